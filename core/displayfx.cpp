/*
 * Computes the small textures and constants behind the display effects: gamma ramps, scanline and
 * screen masks, bicubic weights, curvature mapping and bloom factors. The mask parameter
 * constructors turn dot pitch and openness into output-pixel geometry, which the texture functions
 * then rasterize with fractional coverage, one colour channel at a time, into packed 32-bit
 * pixels. The channel renderers OR into their row, so a row has to be cleared before its first
 * channel. The slot mask reuses the aperture grille renderer for two staggered rows and mixes them
 * for each output line through KQDisplayBlendMasks, which picks the vector or scalar version.
 */
#include <core/displayfx.h>

#include <base/cpufeatures.h>
#include <base/exception.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QV_DISPLAYFX_X86 1
#endif

namespace displayfx {

// Truncates v, caps it at 255 and moves it into the channel: with mask 0x00FF00 the factor is
// 0x100, so 128.7 becomes 0x8000. v must not be negative and must fit a uint32, because the
// conversion comes before the cap.
uint32 ByteToChannel(float v, uint32 channelMask) {
    const uint32 b = std::min<uint32>((uint32)v, 255);
    return b * (channelMask / 0xFF) & channelMask;
}

// The elements are left uninitialized, so callers fill them before reading. A size of 0 still
// allocates one element, and failure is reported as KQAllocationFailedException instead of
// std::bad_alloc.
template<class T>
std::unique_ptr<T[]> AllocateScratch(size_t n) {
    T* p = new (std::nothrow) T[n ? n : 1];
    if (!p)
        throw KQAllocationFailedException();
    return std::unique_ptr<T[]>(p);
}

// The sRGB transfer curve from linear to encoded for x in 0..1, with its straight segment near
// black; 0.5 gives about 0.735.
float SRGBEncode(float x) {
    return x < 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
}

}  // namespace displayfx

// Entry i holds the output for input i / n. With colour correction, a correctionGamma of 0 or less
// selects the sRGB curve and a positive one a plain power. Example without correction: gamma 2, n
// 256, i 64 gives x 0.25, y 0.5 and the byte 128.
void KQDisplayCreateGammaRamp(uint32* dst, uint32 n, bool colourCorrected, float correctionGamma, float gamma) {
    const float e = 1.0f / gamma;
    for (uint32 i = 0; i < n; ++i) {
        const float x = (float)i / (float)n;
        float y;
        if (colourCorrected && correctionGamma <= 0.0f)
            y = std::pow(displayfx::SRGBEncode(x), e);
        else if (colourCorrected)
            y = std::pow(x, e / correctionGamma);
        else
            y = std::pow(x, e);
        const uint32 v = std::min<uint32>((uint32)std::max(0.0f, y * 255.0f + 0.5f), 255);
        // The multiplication copies the byte into all four bytes of the pixel, 0x80 becoming
        // 0x80808080.
        dst[i] = v * 0x01010101u;
    }
}

void KQDisplayCreateScanlineMaskTexture(uint32* dst, ptrdiff_t, uint32 srcH, uint32 n, float offset, uint32 dstH,
                                        uint32 textureRows, float intensity, bool linear) {
    if (!n)
        return;
    auto rows = displayfx::AllocateScratch<float>(n);
    // Source lines per output row. Above 0.5 there are fewer than two rows for each line, too few
    // to show a bright and a dark part, so the mask becomes an even 0.5.
    const float step = (float)srcH / (float)dstH;
    if (step > 0.5f) {
        std::fill(rows.get(), rows.get() + n, 0.5f);
    } else {
        // The quarter turn centres the bright part on the source line. With 240 lines on 960 rows
        // and offset 0, the phases 0.375, 0.625, 0.875 and 1.125 give about 0.85, 0.85, 0.15 and
        // 0.15.
        const float phase = (0.5f - offset) * step + 0.25f;
        for (uint32 i = 0; i < n; ++i) {
            const float p = phase + (float)i * step;
            rows[i] = 0.5f - 0.5f * std::cos(6.2831853f * (p - std::floor(p)));
        }
    }
    // Intensity is taken as a gamma 2.2 value and becomes the floor of the mask in linear light.
    // Without linear output the inverse power below brings the floor back, so intensity 0.5 leaves
    // the darkest possible entry near 128.
    const float k = std::pow(intensity, 2.2f);
    for (uint32 i = 0; i < n; ++i) {
        float m = rows[i] * (1.0f - k) + k;
        if (!linear)
            m = std::pow(m, 0.45454544f);
        const uint32 v = std::min<uint32>((uint32)std::max(0.0f, m * 255.0f + 0.5f), 255);
        dst[i] = v * 0x01010101u;
    }
    // Rows past the used part repeat the last entry, so a read just beyond it sees no jump. The
    // early return for n of 0 keeps the index n - 1 valid.
    for (uint32 i = n; i < textureRows; ++i)
        dst[i] = dst[n - 1];
}

void KQDisplayCreateScanlineMaskTexture(uint32* dst, ptrdiff_t pitch, uint32 srcH, uint32 n, uint32 textureRows,
                                        float intensity, bool linear) {
    KQDisplayCreateScanlineMaskTexture(dst, pitch, srcH, n, 0.0f, n, textureRows, intensity, linear);
}

// Only the pitch is in output pixels: dot pitch 1 with 320 source pixels on 1920 gives 6. Centres
// and half widths are fractions of that pitch, and at openness 1 each stripe is a third wide and
// touches its neighbours.
KQDisplayApertureGrilleParams::KQDisplayApertureGrilleParams(const KQDScreenMaskParams& mask, float dstW, float srcW) {
    mPitch = dstW * mask.mDotPitch / srcW;
    const float half = mask.mOpenness / 6.0f;
    mRedCenter = 1.0f / 6.0f;
    mGreenCenter = 0.5f;
    mBlueCenter = 5.0f / 6.0f;
    mRedHalfWidth = mGreenHalfWidth = mBlueHalfWidth = half;
}

// Walks the pixels from left to right with the edges e0 and e1 of the current stripe held relative
// to the current pixel, and spreads each covered piece over this pixel and the next three through
// q0 to q3.
void KQDisplayRenderApertureGrilleChannel(uint32* dst, uint32 n, uint32 channelMask, float pitch, float center,
                                          float halfWidth, float offset) {
    // The negated test rejects NaN as well. A zero pitch would never advance the stripe and the
    // inner loop would not end.
    if (!(pitch > 0.0f) || !std::isfinite(pitch))
        return;
    float e0 = (center - halfWidth) * pitch + offset;
    float e1 = (center + halfWidth) * pitch + offset;
    // Moves the stripe by whole pitches until its right edge lies within the first pitch, so
    // drawing starts with the first stripe that can reach pixel 0. Edges 7 and 9 at pitch 6 become
    // 1 and 3.
    const float shift = std::floor(e1 / pitch) * pitch;
    e0 -= shift;
    e1 -= shift;
    float q0 = 0, q1 = 0, q2 = 0, q3 = 0;
    for (uint32 i = 0; i < n; ++i) {
        // Runs more than once for a pixel when several narrow stripes fall into it. A stripe
        // reaching past the right border ends the loop without advancing, so the next pixel goes
        // on with it.
        while (e0 < 1.0f) {
            const float s = std::max(e0, 0.0f);
            const float t = std::max(std::min(e1, 1.0f), 0.0f);
            const float d = t - s;
            const float a = t * t - s * s;
            // The four shares add up to 8 times the covered width. Under full coverage they are 1,
            // 3, 3 and 1, so a pixel collects 8 in total, and 8 * 31.875 is 255.
            q3 += a;
            q2 += 2 * d + a;
            q1 += 4 * d - a;
            q0 += 2 * d - a;
            if (e1 >= 1.0f)
                break;
            e0 += pitch;
            e1 += pitch;
        }
        dst[i] |= displayfx::ByteToChannel(std::max(0.0f, q0 * 31.875f + 0.5f), channelMask);
        q0 = q1;
        q1 = q2;
        q2 = q3;
        q3 = 0;
        e0 -= 1.0f;
        e1 -= 1.0f;
    }
}

void KQDisplayCreateApertureGrilleTexture(uint32* dst, uint32 n, float xOffset,
                                          const KQDisplayApertureGrilleParams& p) {
    std::fill(dst, dst + n, 0u);
    KQDisplayRenderApertureGrilleChannel(dst, n, kKQDisplayChannelRed, p.mPitch, p.mRedCenter, p.mRedHalfWidth, xOffset);
    KQDisplayRenderApertureGrilleChannel(dst, n, kKQDisplayChannelGreen, p.mPitch, p.mGreenCenter, p.mGreenHalfWidth,
                                         xOffset);
    KQDisplayRenderApertureGrilleChannel(dst, n, kKQDisplayChannelBlue, p.mPitch, p.mBlueCenter, p.mBlueHalfWidth,
                                         xOffset);
}

// Here all sizes are in output pixels. With p 6 and openness 0.5 a slot has half width 0.5 and
// half height 2.5; at openness 1 the half height is p / 2, which closes the vertical gaps.
KQDisplaySlotMaskParams::KQDisplaySlotMaskParams(const KQDScreenMaskParams& mask, float dstW, float srcW) {
    const float p = dstW * mask.mDotPitch / srcW;
    const float o = mask.mOpenness;
    mPitchX = p;
    mPitchY = p;
    mRedCenterX = p / 6.0f;
    mGreenCenterX = p / 2.0f;
    mBlueCenterX = 5.0f * p / 6.0f;
    mRedHalfWidth = mGreenHalfWidth = mBlueHalfWidth = o * p / 6.0f;
    mRedHalfHeight = mGreenHalfHeight = mBlueHalfHeight = (2.0f + o) * p / 6.0f;
}

void KQDisplayCreateSlotMaskTexture(uint32* dst, ptrdiff_t pitch, uint32 w, uint32 h, float xOffset, float yOffset,
                                    float, float, const KQDisplaySlotMaskParams& p) {
    if (!w || !h)
        return;
    auto rowA = displayfx::AllocateScratch<uint32>(w);
    auto rowB = displayfx::AllocateScratch<uint32>(w);
    std::fill(rowA.get(), rowA.get() + w, 0u);
    std::fill(rowB.get(), rowB.get() + w, 0u);
    // Row A holds the triad in the first half of each double pitch, row B in the second.
    const float pitch2 = 2.0f * p.mPitchX;
    // The grille renderer expects fractions of its pitch, here the double one. A pitch of 0 gives
    // width 0 instead of a division by zero, and the renderer then returns without drawing.
    const float halfWidth = p.mPitchX > 0.0f ? p.mRedHalfWidth / pitch2 : 0.0f;
    const float centres[3] = {1.0f / 12.0f, 0.25f, 5.0f / 12.0f};
    const uint32 channels[3] = {kKQDisplayChannelRed, kKQDisplayChannelGreen, kKQDisplayChannelBlue};
    for (int c = 0; c < 3; ++c) {
        KQDisplayRenderApertureGrilleChannel(rowA.get(), w, channels[c], pitch2, centres[c], halfWidth, xOffset);
        KQDisplayRenderApertureGrilleChannel(rowB.get(), w, channels[c], pitch2, centres[c] + 0.5f, halfWidth, xOffset);
    }
    const float vp = p.mPitchY;
    // Distance from s to the nearest multiple of the vertical pitch: pitch 6 and s 7 give 1. From
    // 2^24 on floats have no fraction left to round. A zero pitch yields NaN, which fails the
    // comparisons below and leaves both weights 0.
    auto distance = [vp](float s) {
        float r = s / vp;
        if (std::fabs(r) <= 16777216.0f)
            r = std::nearbyint(r);
        return std::fabs(s - r * vp);
    };
    for (uint32 y = 0; y < h; ++y) {
        float wa = 0, wb = 0;
        for (int j = 0; j < 16; ++j) {
            const float s = (float)y + yOffset + ((float)j + 0.5f) / 16.0f;
            if (distance(s) < p.mRedHalfHeight)
                wa += 1.0f / 16.0f;
            if (distance(s - vp * 0.5f) < p.mRedHalfHeight)
                wb += 1.0f / 16.0f;
        }
        KQDisplayBlendMasks((uint32*)((char*)dst + (ptrdiff_t)y * pitch), rowA.get(), rowB.get(), w, wa, wb);
    }
}

// Weights become 1/256 steps, and adding 128 rounds the shifted sum to nearest. The three low
// bytes are blended and the top byte stays 0.
void KQDisplayBlendMasks_Scalar(uint32* dst, const uint32* a, const uint32* b, uint32 n, float weightA,
                                float weightB) {
    const uint32 wa = (uint32)std::nearbyint(weightA * 256.0f);
    const uint32 wb = (uint32)std::nearbyint(weightB * 256.0f);
    for (uint32 i = 0; i < n; ++i) {
        uint32 out = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32 v = (wa * ((a[i] >> shift) & 0xFF) + wb * ((b[i] >> shift) & 0xFF) + 128) >> 8;
            out |= std::min<uint32>(v, 255) << shift;
        }
        dst[i] = out;
    }
}

#ifdef QV_DISPLAYFX_X86
// Enables the instruction set for this function alone, so the caller has to check the processor
// first, as KQDisplayBlendMasks does.
__attribute__((target("ssse3")))
#endif
void KQDisplayBlendMasks_SSSE3(uint32* dst, const uint32* a, const uint32* b, uint32 n, float weightA,
                               float weightB) {
    // Weights use 1/128 steps so that the sums fit unsigned 16-bit lanes: two weights of 1 on
    // bytes of 255 give 65280, plus 64 for rounding. Larger weights could overflow. The slot
    // mask's sixteenths are exact in these steps and in the scalar 1/256 steps.
    const int wa = (int)std::nearbyint(weightA * 128.0f);
    const int wb = (int)std::nearbyint(weightB * 128.0f);
    uint32 i = 0;
#ifdef QV_DISPLAYFX_X86
    const __m128i zero = _mm_setzero_si128();
    const __m128i va = _mm_set1_epi16((short)wa);
    const __m128i vb = _mm_set1_epi16((short)wb);
    const __m128i round = _mm_set1_epi16(64);
    for (; i + 4 <= n; i += 4) {
        const __m128i pa = _mm_loadu_si128((const __m128i*)(a + i));
        const __m128i pb = _mm_loadu_si128((const __m128i*)(b + i));
        __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), va),
                                   _mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), vb));
        __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pa, zero), va),
                                   _mm_mullo_epi16(_mm_unpackhi_epi8(pb, zero), vb));
        // The shift has to be logical because sums above 32767 have the top bit set. The pack then
        // caps results up to 510 at 255.
        lo = _mm_srli_epi16(_mm_add_epi16(lo, round), 7);
        hi = _mm_srli_epi16(_mm_add_epi16(hi, round), 7);
        _mm_storeu_si128((__m128i*)(dst + i), _mm_packus_epi16(lo, hi));
    }
#endif
    // Finishes the last n % 4 pixels, or the whole row where the vector loop is not compiled in.
    for (; i < n; ++i) {
        uint32 out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const int v = (wa * (int)((a[i] >> shift) & 0xFF) + wb * (int)((b[i] >> shift) & 0xFF) + 64) >> 7;
            out |= (uint32)std::clamp(v, 0, 255) << shift;
        }
        dst[i] = out;
    }
}

void KQDisplayBlendMasks(uint32* dst, const uint32* a, const uint32* b, uint32 n, float weightA, float weightB) {
    const long need = kKQCPUExtSSE2 | kKQCPUExtSSSE3;
    if ((g_lCPUExtensionsEnabled & need) == need)
        KQDisplayBlendMasks_SSSE3(dst, a, b, n, weightA, weightB);
    else
        KQDisplayBlendMasks_Scalar(dst, a, b, n, weightA, weightB);
}

// a is the distance between neighbouring dots, which form a triangular grid: rows lie 0.866a apart
// and each colour has two dots per period of 3a by 1.732a. A radius of a / 2 at openness 1 makes
// the dots touch. Dot pitch 1 at six output pixels per source pixel gives a = 4.
KQDisplayTriadDotMaskParams::KQDisplayTriadDotMaskParams(const KQDScreenMaskParams& mask, float dstW, float srcW) {
    const float a = (mask.mDotPitch / 1.5f) * dstW / srcW;
    const float r = 0.5f * a * mask.mOpenness;
    const float y2 = 1.3660254f * a;
    mPeriodX = 3.0f * a;
    mPeriodY = 2.0f * 0.8660254f * a;
    mRedX1 = 0.5f * a, mRedY1 = 0.5f * a, mRedX2 = 2.0f * a, mRedY2 = y2, mRedRadius = r;
    mGreenX1 = 1.5f * a, mGreenY1 = 0.5f * a, mGreenX2 = 3.0f * a, mGreenY2 = y2, mGreenRadius = r;
    mBlueX1 = a, mBlueY1 = y2, mBlueX2 = 2.5f * a, mBlueY2 = 0.5f * a, mBlueRadius = r;
}

void KQDisplayRenderDotMaskChannel(uint32* dst, uint32 n, uint32 channelMask, float periodX, float periodY,
                                   float x1, float y1, float x2, float y2, float radius, float xOffset, float rowPos) {
    if (!n || !(periodX > 0.0f) || !(periodY > 0.0f) || !(radius > 0.0f))
        return;
    // The buffer is kept per thread to avoid an allocation for each row and channel. Its extra
    // element takes the share that the last pixel passes to the right.
    thread_local std::vector<float> sums;
    sums.assign(n + 1, 0.0f);
    const float centres[2][2] = {{x1, y1}, {x2, y2}};
    for (int k = 0; k < 8; ++k) {
        const float sy = rowPos + ((float)k + 0.5f) / 8.0f;
        for (const auto& c : centres) {
            // Takes the vertical distance to the nearest repeat of the dot; h is then half the
            // chord that the sample line cuts through it, 0 when the line misses.
            float dy = c[1] - sy;
            dy -= std::round(dy / periodY) * periodY;
            const float h = std::sqrt(std::max(radius * radius - dy * dy, 0.0f));
            if (h <= 0.0f)
                continue;
            // Wraps the right edge of the dot into the first period, so the loop starts with the
            // leftmost repeat that can touch pixel 0. fmod keeps the sign of its argument, hence
            // the correction.
            float right = std::fmod(c[0] + xOffset + radius, periodX);
            if (right < 0.0f)
                right += periodX;
            const float limit = (float)n;
            float* acc = sums.data();
            for (float cx = right - radius; cx - h < limit; cx += periodX) {
                const float left = std::max(cx - h, 0.0f);
                const float end = std::min(cx + h, limit);
                if (end <= left)
                    continue;
                const int first = (int)left;
                const int last = std::min((int)end, (int)n - 1);
                float s = left - (float)first;
                for (int j = first; j <= last; ++j) {
                    // The chord's part [s, t] of pixel j, in pixel-relative units.
                    const float t = j == last ? end - (float)j : 1.0f;
                    if (t > s) {
                        // Splits the piece between pixel j and the one after it, more to the right
                        // the further right it lies; together they get 2d. Eight fully covered
                        // sample lines add up to 16, and 16 * 15.9375 is 255.
                        const float d = t - s;
                        const float a = d * (t + s);
                        acc[j] += 2.0f * d - a;
                        acc[j + 1] += a;
                    }
                    s = 0.0f;
                }
            }
        }
    }
    for (uint32 j = 0; j < n; ++j)
        dst[j] |= displayfx::ByteToChannel(sums[j] * 15.9375f + 0.5f, channelMask);
}

void KQDisplayCreateTriadDotMaskTexture(uint32* dst, ptrdiff_t pitch, uint32 w, uint32 h, float xOffset,
                                        float yOffset, float, float, const KQDisplayTriadDotMaskParams& p) {
    for (uint32 y = 0; y < h; ++y) {
        uint32* row = (uint32*)((char*)dst + (ptrdiff_t)y * pitch);
        std::fill(row, row + w, 0u);
        const float pos = (float)y + yOffset;
        KQDisplayRenderDotMaskChannel(row, w, kKQDisplayChannelRed, p.mPeriodX, p.mPeriodY, p.mRedX1, p.mRedY1,
                                      p.mRedX2, p.mRedY2, p.mRedRadius, xOffset, pos);
        KQDisplayRenderDotMaskChannel(row, w, kKQDisplayChannelGreen, p.mPeriodX, p.mPeriodY, p.mGreenX1, p.mGreenY1,
                                      p.mGreenX2, p.mGreenY2, p.mGreenRadius, xOffset, pos);
        KQDisplayRenderDotMaskChannel(row, w, kKQDisplayChannelBlue, p.mPeriodX, p.mPeriodY, p.mBlueX1, p.mBlueY1,
                                      p.mBlueX2, p.mBlueY2, p.mBlueRadius, xOffset, pos);
    }
}

// The angle is in degrees. k is chosen so that, on the axis with the smaller sine, the middle of
// the screen edge maps exactly to the image edge. Angle 0 gives scales 0 and squared radius 1,
// which leaves points unchanged. m must stay below 1.
void KQDisplayDistortionMapping::Init(float viewAngleX, float yRatio, float aspect) {
    const float s = std::sin(viewAngleX * 3.14159265f / 180.0f * 0.5f);
    const float t = yRatio * s / aspect;
    const float m = std::min(s, t);
    const float k = 2.0f / std::sqrt(1.0f - m * m);
    mScaleX = k * s;
    mScaleY = k * t;
    mSqRadius = k * k / 4.0f;
}

bool KQDisplayDistortionMapping::MapScreenToImage(kqfloat2& pt) const {
    const float vx = pt.x - 0.5f, vy = pt.y - 0.5f;
    // The lower bound keeps the root real and the division finite for points beyond the curved
    // surface.
    const float d = std::max(mSqRadius - (mScaleX * vx) * (mScaleX * vx) - (mScaleY * vy) * (mScaleY * vy), 1e-5f);
    const float r = std::sqrt(d);
    float qx = vx / r, qy = vy / r;
    const float m = std::max(std::fabs(qx), std::fabs(qy));
    bool inside = true;
    // Points outside the image are pulled towards the centre until the larger coordinate meets the
    // border: (1, 0.25) from the centre becomes (0.5, 0.125), and the result is false.
    if (m > 0.5f) {
        qx *= 1.0f / (2.0f * m);
        qy *= 1.0f / (2.0f * m);
        inside = false;
    }
    pt = {qx + 0.5f, qy + 0.5f};
    return inside;
}

bool KQDisplayDistortionMapping::MapImageToScreen(kqfloat2& pt) const {
    const bool inside = pt.x >= 0.0f && pt.x <= 1.0f && pt.y >= 0.0f && pt.y <= 1.0f;
    const float vx = std::clamp(pt.x, 0.0f, 1.0f) - 0.5f;
    const float vy = std::clamp(pt.y, 0.0f, 1.0f) - 0.5f;
    // Inverts the other mapping by solving r * r = mSqRadius - (scaled image point * r)^2 for r.
    // Points outside the image are first clamped to its border and reported as false.
    const float f = std::sqrt(mSqRadius / (1.0f + (mScaleX * vx) * (mScaleX * vx) + (mScaleY * vy) * (mScaleY * vy)));
    pt = {vx * f + 0.5f, vy * f + 0.5f};
    return inside;
}

KQDBloomV2Params KQDComputeBloomV2Parameters(const KQDBloomV2ControlParams& control) {
    KQDBloomV2Params r{};
    const float t = std::log2(std::max(control.mRadius * control.mScale / 2.2f, 0.001f));
    float w[8];
    float sum = 0;
    for (int k = 0; k < 8; ++k) {
        const float u = (float)k - t;
        // Levels less than one step above t get nothing, the weight rises to 1 at two steps and
        // then decays. For t = 0 the weights from level 0 are 0, 0, 1, 0.354, 0.125 and so on.
        w[k] = u >= 2.0f ? std::exp2(-1.5f * (u - 2.0f)) : u >= 1.0f ? u - 1.0f : 0.0f;
        sum += w[k];
    }
    // A radius beyond the coarsest level leaves every weight 0: no indirect glow.
    const float g = sum > 0.0f ? control.mIndirectIntensity / sum : 0.0f;
    float gk[8];
    for (int k = 0; k < 8; ++k)
        gk[k] = w[k] * g;
    // Levels 7 down to 2 are combined pairwise, coarse to fine, with factors relative to the
    // running sum; mTotalScale restores the magnitude at the end. A sum of 0.2 joined by a level
    // of 0.2 gives factors 0.5 and 0.5. The limits prevent division by zero.
    auto limit = [](float v) { return v < 0.01f ? 0.01f : std::min(v, 100.0f); };
    float acc = limit(gk[7] + gk[6]);
    r.mBlendFactors[0] = {gk[7] / acc, gk[6] / acc};
    for (int i = 1; i < 5; ++i) {
        const float level = gk[6 - i];
        const float next = limit(acc + level);
        r.mBlendFactors[i] = {acc / next, level / next};
        acc = next;
    }
    r.mTotalScale = acc;

    const float v = gk[0] + gk[1];
    r.mBaseTapDistance = 1.0f + 0.2f * gk[1] / std::max(v, 1e-5f);
    // Levels 0 and 1 share one nine-tap pattern: four corners of 25, four sides of 30 and a centre
    // of 36 make 256, so the taps sum to v. The direct image is added to the centre alone.
    r.mCornerWeight = 25.0f * v / 256.0f;
    r.mSideWeight = 30.0f * v / 256.0f;
    r.mCenterWeight = 36.0f * v / 256.0f + control.mDirectIntensity;

    const KQDBloomV2Settings& st = KQDGetBloomV2Settings();
    const float limitX = std::max(0.1f, st.mLimitX);
    const float sx = st.mShoulderX < 0.0f ? 0.0f : std::min(limitX, st.mShoulderX);
    const float sy = st.mShoulderY < 0.0f ? 0.0f : std::min(1.0f, st.mShoulderY);
    // Slope of the straight part from the origin to the shoulder point (sx, sy); with the shoulder
    // at 0 it is taken as 1.
    const float midSlope = sx > 0.0f ? sy / sx : 1.0f;
    r.mMidSlope = midSlope;
    if (control.mbShoulderEnabled) {
        r.mShoulderX = sx;
        r.mLimitX = limitX;
        const float h = limitX - sx;
        // With almost no room between shoulder and limit the curve is the constant sy, which
        // avoids dividing by h; the other coefficients keep their initial zeros.
        if (h < 1e-5f) {
            r.mShoulder[3] = sy;
        } else {
            const float W = 1.0f / h;
            const float X = h * midSlope;
            const float ls = st.mLimitSlope;
            // The cubic leaves (sx, sy) with the slope of the straight part and reaches (limitX,
            // 1) with slope ls. The coefficients are expanded in x itself, highest power first.
            // Shoulder (0, 0), limit 1 and end slope 0 give -1, 1, 1, 0.
            const float Y = W * W * W * (2.0f * (sy - 1.0f) + ls * h + X);
            const float Q = W * W * (3.0f * (1.0f - sy) - 2.0f * X - ls * h);
            r.mShoulder[0] = Y;
            r.mShoulder[1] = Q - 3.0f * Y * sx;
            r.mShoulder[2] = W * X + 3.0f * Y * sx * sx - 2.0f * Q * sx;
            r.mShoulder[3] = sy - W * X * sx + Q * sx * sx - Y * sx * sx * sx;
        }
    } else {
        r.mShoulderX = 100.0f;
        r.mLimitX = 100.0f;
    }
    return r;
}

void KQDisplayCreateBicubicTexture(uint32* dst, uint32 n, uint32 srcSize, float offset, uint32 dstSize) {
    const double size = (double)srcSize;
    const double step = size / (double)dstSize;
    double u = ((double)offset + 0.5) * step;
    auto toByte = [](double v) {
        const float f = (float)v * 255.0f + 0.5f;
        return (uint32)std::clamp(f, 0.0f, 255.0f);
    };
    for (uint32 i = 0; i < n; ++i, u += step) {
        // Keeps the position between the first and last texel centres. The inner max keeps the
        // clamp bounds in order when srcSize is 0.
        const double x = std::clamp(u, 0.5, std::max(0.5, size - 0.5));
        // Closer than 1.5 texels to either end the four-texel kernel would reach past the source,
        // so these entries are 0.
        if (x < 1.5 || x > size - 1.5) {
            dst[i] = 0;
            continue;
        }
        const double t = x - (std::floor(x - 0.5) + 0.5);
        // a and b are the two inner weights of the cubic kernel with parameter -0.75. Their sum is
        // 1 + outer, outer being the total that the two outer texels subtract.
        const double a = (1.25 * t - 2.25) * t * t + 1.0;
        const double b = ((-1.25 * t + 1.5) * t + 0.75) * t;
        const double outer = 0.75 * t * (1.0 - t);
        const double centre = (t < 0.5 ? a : b) / (a + b) - (t < 0.5 ? 1.0 - t : t);
        const double lerp = 1.0 - t;
        // The factors 4 and 16 make better use of the byte range, so a reader has to divide by
        // them. For t = 0.25 the bytes are 143, 84 and 191, giving 0x8F54BF.
        dst[i] = toByte(4.0 * outer) << 16 | toByte(16.0 * centre) << 8 | toByte(lerp);
    }
}

void KQDisplayCreateBicubicTexture(uint32* dst, uint32 n, uint32 srcSize) {
    KQDisplayCreateBicubicTexture(dst, n, srcSize, 0.0f, n);
}

#undef QV_DISPLAYFX_X86
