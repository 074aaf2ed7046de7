#include <devices/printer/printerrasterizer.h>

#include <base/cpufeatures.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define QV_RASTERIZER_X86 1
#endif

const uint8 QVPrinterRasterizer::kDitherOrder[64] = {
    1,  63, 25, 62, 49, 24, 29, 61, 53, 48, 7,  23, 17, 28, 10, 60, 34, 52, 20, 47, 57, 6,
    41, 22, 43, 16, 14, 27, 31, 9,  12, 59, 36, 33, 45, 51, 3,  19, 55, 46, 37, 56, 4,  5,
    38, 40, 39, 21, 35, 42, 58, 15, 44, 13, 32, 26, 2,  30, 50, 8,  54, 11, 18, 0,
};

const float QVPrinterRasterizer::kRowOffsets[8] = {-0.4921875f, -0.3046875f, -0.2109375f, -0.0234375f,
                                                   0.0234375f,  0.2109375f,  0.3046875f,  0.4921875f};
const float QVPrinterRasterizer::kRowShifts[8] = {-0.4375f, 0.0625f, -0.1875f, 0.3125f,
                                                  -0.3125f, 0.1875f, -0.0625f, 0.4375f};

namespace {

// Channel levels 0..64; anything above reads as full light.
uint32 PenLevel(uint32 colour, int shift) { return std::min<uint32>((colour >> shift) & 0xFF, 64); }

}  // namespace

QVPrinterRasterizer::QVPrinterRasterizer() {
    for (int i = 0; i < 256; ++i)
        mPopCount[i] = (uint8)__builtin_popcount((unsigned)i);

    for (int n = 0; n <= 64; ++n) {
        const float t = 1.0f - (float)n / 64.0f;
        const float s = t < 0.0031308f ? 12.92f * t : 1.055f * powf(t, 0.41666666f) - 0.055f;
        const uint32 v = (uint32)lrintf(255.0f * s);
        mIntensity[n] = v * 0x010101u;
    }

    static const int kStarts[3] = {0, 7, 14};
    for (int c = 0; c < 3; ++c) {
        uint64 mask = ~(uint64)0;
        mDither[0][c] = mask;
        for (int level = 1; level <= 64; ++level) {
            mask &= ~((uint64)1 << kDitherOrder[(kStarts[c] + level - 1) & 63]);
            mDither[level][c] = mask;
        }
    }
}

QVPrinterRasterizer::~QVPrinterRasterizer() = default;

void QVPrinterRasterizer::TrimBuffers() {
    kqfastvector<uint32>().swap(mPixels);
    kqfastvector<uint8>().swap(mMaskRow);
    mMaskWidth = 0;
}

void QVPrinterRasterizer::ResetMaskRow(uint32 w, bool rgb) {
    const size_t bytes = (size_t)w * (rgb ? 24 : 8);
    if (mMaskRow.size() < bytes)
        mMaskRow.resize(bytes);
    memset(mMaskRow.data(), 0, bytes);
    mMaskWidth = w;
    mbRGB = rgb;
}

std::optional<KQPixmap> QVPrinterRasterizer::Render(QVPrinterGraphicalOutput* output, const ViewTransform& view, int x,
                                                    int y, uint32 w, uint32 h, bool force) {
    const float z = view.mUnitsPerPixel;
    const float left = (float)x * z + view.mX;
    const float right = (float)(x + (sint64)w) * z + view.mX;
    const float top = (float)y * z + view.mY;
    const float bottom = (float)(y + (sint64)h) * z + view.mY;

    bool rgb = false;
    float r = 1.0f;
    QVPrinterGraphicalOutput::CullInfo cull;
    if (output) {
        rgb = output->HasVectors();
        const bool lines = output->PreCull(cull, KQRect<float>(left, top, right, bottom));
        if (!lines && !rgb && !force)
            return std::nullopt;
        r = output->GetGraphicsSpec().mDotRadius;
    }

    const size_t pixels = (size_t)w * h;
    if (mPixels.size() < pixels)
        mPixels.resize(pixels);
    memset(mPixels.data(), 0xFF, pixels * 4);
    ResetMaskRow(w, rgb);

    const float a = 8.0f * view.mPixelsPerUnit;
    const size_t maskBytes = (size_t)w * (rgb ? 24 : 8);
    for (uint32 i = 0; i < h; ++i) {
        const float cy = ((float)i + 0.5f) * z + (float)y * z + view.mY;
        const KQRect<float> row(left - z * 0.5f, cy - z * 0.5f, right + z * 0.5f, cy + z * 0.5f);

        mDots.clear();
        mVectors.clear();
        if (output) {
            output->ExtractNextLineDots(mDots, cull, row);
            if (rgb) {
                output->ExtractVectors(mVectors, row);
                // Dots at the end points round the strokes off.
                for (const auto& v : mVectors) {
                    for (int end = 0; end < 2; ++end) {
                        const float px = end ? v.x2 : v.x1, py = end ? v.y2 : v.y1;
                        if (px >= row.left - r && px < row.right + r && py >= row.top - r && py < row.bottom + r)
                            mDots.push_back({px, py, v.colour});
                    }
                }
            }
        }

        memset(mMaskRow.data(), 0, maskBytes);
        const float reach = z * 0.5f + r;
        for (const auto& dot : mDots) {
            if (fabsf(dot.y - cy) < reach)
                DrawDot(dot, cy, r, left, z, a);
        }
        for (const auto& v : mVectors)
            DrawVector(v, cy, r, left, z, a);

        Downsample8x8(mPixels.data() + (size_t)(h - 1 - i) * w, mMaskRow.data(), w, rgb);
    }

    KQPixmap px{};
    px.data = mPixels.data() + (h ? (size_t)(h - 1) * w : 0);
    px.width = (sint32)w;
    px.height = (sint32)h;
    px.pitch = -(ptrdiff_t)w * 4;
    px.format = kKQPixmapFormat_XRGB8888;
    return px;
}

void QVPrinterRasterizer::DrawDot(const QVPrinterGraphicalOutput::RenderDot& dot, float cy, float r, float x0, float z,
                                  float a) {
    const float limit = (float)mMaskWidth * 8.0f;
    const auto clampUp = [&](float v) { return (int)ceilf(std::clamp(v, 0.0f, limit)); };
    int bounds[2][8];
    for (int k = 0; k < 8; ++k) {
        const float v = dot.y - (cy + kRowOffsets[k] * z);
        const float half = sqrtf(std::max(r * r - v * v, 0.0f)) * a;
        const float u = (dot.x - x0) * a + kRowShifts[k];
        bounds[0][k] = clampUp(u - half);
        bounds[1][k] = clampUp(u + half);
    }
    RenderTrapezoid(bounds, dot.colour, mbRGB);
}

void QVPrinterRasterizer::DrawVector(const QVPrinterGraphicalOutput::RenderVector& v, float cy, float r, float x0,
                                     float z, float a) {
    const float dx = v.x2 - v.x1, dy = v.y2 - v.y1;
    const float len2 = dx * dx + dy * dy;
    if (len2 < 0.0001f)
        return;
    const float s = len2 <= 0.000001f ? 0.0f : r / sqrtf(len2);
    const float nx = -dy * s, ny = dx * s;
    const float limit = (float)mMaskWidth * 8.0f;
    const float y0 = cy + kRowOffsets[0] * z;
    const float rowStep = z * 0.125f * a;

    float start[8], end[8];
    bool emptied[8];
    for (int k = 0; k < 8; ++k) {
        start[k] = -1.0f;
        end[k] = limit + 1.0f;
        emptied[k] = false;
    }

    // An edge through (xe, ye) with x change g per unit of y narrows every row from one side.
    const auto slanted = [&](float xe, float ye, float g, bool leftEdge) {
        const float base = ((y0 - ye) * g + (xe - x0)) * a - 0.5f;
        for (int k = 0; k < 8; ++k) {
            const float u = base + (float)k * rowStep * g;
            if (leftEdge)
                start[k] = std::max(start[k], u);
            else
                end[k] = std::min(end[k], u);
        }
    };
    // A horizontal edge keeps the rows on one side of it.
    const auto level = [&](float ye, bool keepBelow) {
        for (int k = 0; k < 8; ++k) {
            const float ry = cy + kRowOffsets[k] * z;
            if (keepBelow ? !(ry >= ye) : !(ry < ye))
                emptied[k] = true;
        }
    };

    if (fabsf(dy) >= 0.0001f) {
        const float g = dx / dy;
        slanted(v.x1 + nx, v.y1 + ny, g, dy > 0);
        slanted(v.x1 - nx, v.y1 - ny, g, dy < 0);
    } else {
        level(v.y1 + ny, dx < 0);
        level(v.y1 - ny, dx > 0);
    }
    if (fabsf(dx) >= 0.0001f) {
        const float g = -dy / dx;
        slanted(v.x2, v.y2, g, dx < 0);
        slanted(v.x1, v.y1, g, dx > 0);
    } else {
        level(v.y2, dy < 0);
        level(v.y1, dy > 0);
    }

    // An emptied row stays empty: an end of 0 moved by a positive shift would ink column 0.
    int bounds[2][8];
    for (int k = 0; k < 8; ++k) {
        bounds[0][k] = emptied[k] ? 0 : (int)ceilf(std::clamp(start[k] + kRowShifts[k], 0.0f, limit));
        bounds[1][k] = emptied[k] ? 0 : (int)ceilf(std::clamp(end[k] + kRowShifts[k], 0.0f, limit));
    }
    RenderTrapezoid(bounds, v.colour, true);
}

void QVPrinterRasterizer::RenderTrapezoid(const int bounds[2][8], uint32 colour, bool rgb) {
#if QV_RASTERIZER_X86
    if (g_lCPUExtensionsEnabled & kKQCPUExtSSE2) {
        if (rgb)
            RenderTrapezoid_SSE2<true>(bounds, colour);
        else
            RenderTrapezoid_SSE2<false>(bounds, colour);
        return;
    }
#endif
    if (rgb)
        RenderTrapezoidRGB_Scalar(bounds, colour);
    else
        RenderTrapezoid_Scalar(bounds);
}

namespace {

// Sets the bits of columns first .. end - 1 in one sample row of a mask with the given stride
// between pixels, keeping only those in the per-pixel byte filter.
void FillSampleRow(uint8* row, size_t stride, int first, int end, uint8 filter) {
    if (first >= end)
        return;
    int p = first >> 3;
    const int lastPixel = (end - 1) >> 3;
    const uint8 head = (uint8)(0xFFu >> (first & 7));
    const uint8 tail = (uint8)(0xFFu << (7 - ((end - 1) & 7)));
    if (p == lastPixel) {
        row[(size_t)p * stride] |= head & tail & filter;
        return;
    }
    row[(size_t)p * stride] |= head & filter;
    for (++p; p < lastPixel; ++p)
        row[(size_t)p * stride] |= filter;
    row[(size_t)p * stride] |= tail & filter;
}

}  // namespace

void QVPrinterRasterizer::RenderTrapezoid_Scalar(const int bounds[2][8]) {
    for (int k = 0; k < 8; ++k)
        FillSampleRow(mMaskRow.data() + k, 8, bounds[0][k], bounds[1][k], 0xFF);
}

void QVPrinterRasterizer::RenderTrapezoidRGB_Scalar(const int bounds[2][8], uint32 colour) {
    const uint64 dither[3] = {mDither[PenLevel(colour, 16)][0], mDither[PenLevel(colour, 8)][1], mDither[PenLevel(colour, 0)][2]};
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 8; ++k)
            FillSampleRow(mMaskRow.data() + 8 * c + k, 24, bounds[0][k], bounds[1][k], (uint8)(dither[c] >> (8 * k)));
    }
}

#if QV_RASTERIZER_X86
template<bool T_RGB>
void QVPrinterRasterizer::RenderTrapezoid_SSE2(const int bounds[2][8], uint32 colour) {
    int lo = 0x7FFFFFFF, hi = 0;
    for (int k = 0; k < 8; ++k) {
        if (bounds[0][k] < bounds[1][k]) {
            lo = std::min(lo, bounds[0][k]);
            hi = std::max(hi, bounds[1][k]);
        }
    }
    if (lo >= hi)
        return;

    uint64 dither[3] = {};
    if constexpr (T_RGB) {
        dither[0] = mDither[PenLevel(colour, 16)][0];
        dither[1] = mDither[PenLevel(colour, 8)][1];
        dither[2] = mDither[PenLevel(colour, 0)][2];
    }

    // Rows 0-3 and 4-7 in 32-bit lanes; column b of a pixel is inked when first <= 8p + b < end.
    const __m128i first0 = _mm_loadu_si128((const __m128i*)&bounds[0][0]);
    const __m128i first1 = _mm_loadu_si128((const __m128i*)&bounds[0][4]);
    const __m128i end0 = _mm_loadu_si128((const __m128i*)&bounds[1][0]);
    const __m128i end1 = _mm_loadu_si128((const __m128i*)&bounds[1][4]);
    uint8* mask = mMaskRow.data();
    const int lastPixel = (hi - 1) >> 3;
    for (int p = lo >> 3; p <= lastPixel; ++p) {
        __m128i acc0 = _mm_setzero_si128(), acc1 = _mm_setzero_si128();
        for (int b = 0; b < 8; ++b) {
            const __m128i col = _mm_set1_epi32(8 * p + b);
            const __m128i bit = _mm_set1_epi32(0x80 >> b);
            const __m128i in0 = _mm_andnot_si128(_mm_cmpgt_epi32(first0, col), _mm_cmpgt_epi32(end0, col));
            const __m128i in1 = _mm_andnot_si128(_mm_cmpgt_epi32(first1, col), _mm_cmpgt_epi32(end1, col));
            acc0 = _mm_or_si128(acc0, _mm_and_si128(in0, bit));
            acc1 = _mm_or_si128(acc1, _mm_and_si128(in1, bit));
        }
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(acc0, acc1), _mm_setzero_si128());
        if constexpr (T_RGB) {
            uint8* px = mask + (size_t)p * 24;
            for (int c = 0; c < 3; ++c) {
                const __m128i d = _mm_loadl_epi64((const __m128i*)&dither[c]);
                const __m128i old = _mm_loadl_epi64((const __m128i*)(px + 8 * c));
                _mm_storel_epi64((__m128i*)(px + 8 * c), _mm_or_si128(old, _mm_and_si128(bytes, d)));
            }
        } else {
            uint8* px = mask + (size_t)p * 8;
            const __m128i old = _mm_loadl_epi64((const __m128i*)px);
            _mm_storel_epi64((__m128i*)px, _mm_or_si128(old, bytes));
        }
    }
}

template void QVPrinterRasterizer::RenderTrapezoid_SSE2<false>(const int[2][8], uint32);
template void QVPrinterRasterizer::RenderTrapezoid_SSE2<true>(const int[2][8], uint32);
#else
template<bool T_RGB>
void QVPrinterRasterizer::RenderTrapezoid_SSE2(const int bounds[2][8], uint32 colour) {
    if (T_RGB)
        RenderTrapezoidRGB_Scalar(bounds, colour);
    else
        RenderTrapezoid_Scalar(bounds);
}

template void QVPrinterRasterizer::RenderTrapezoid_SSE2<false>(const int[2][8], uint32);
template void QVPrinterRasterizer::RenderTrapezoid_SSE2<true>(const int[2][8], uint32);
#endif

void QVPrinterRasterizer::Downsample8x8(uint32* dst, const uint8* mask, size_t count, bool rgb) const {
    if (g_lCPUExtensionsEnabled & kKQCPUExtPOPCNT) {
        if (rgb)
            DownsampleRGB8x8_POPCNT64(dst, mask, count);
        else
            Downsample8x8_POPCNT64(dst, mask, count);
    } else if (rgb) {
        DownsampleRGB8x8_Scalar(dst, mask, count);
    } else {
        Downsample8x8_Scalar(dst, mask, count);
    }
}

namespace {

uint64 LoadMask64(const uint8* p) {
    uint64 v;
    memcpy(&v, p, 8);
    return v;
}

#if QV_RASTERIZER_X86
#define QV_RASTERIZER_POPCNT __attribute__((target("popcnt")))
#else
#define QV_RASTERIZER_POPCNT
#endif

QV_RASTERIZER_POPCNT inline uint32 PopCount64(uint64 v) { return (uint32)__builtin_popcountll(v); }

}  // namespace

void QVPrinterRasterizer::Downsample8x8_Scalar(uint32* dst, const uint8* mask, size_t count) const {
    for (size_t i = 0; i < count; ++i, mask += 8) {
        uint32 n = 0;
        for (int k = 0; k < 8; ++k)
            n += mPopCount[mask[k]];
        dst[i] = mIntensity[n];
    }
}

QV_RASTERIZER_POPCNT void QVPrinterRasterizer::Downsample8x8_POPCNT64(uint32* dst, const uint8* mask, size_t count) const {
    for (size_t i = 0; i < count; ++i, mask += 8)
        dst[i] = mIntensity[PopCount64(LoadMask64(mask))];
}

void QVPrinterRasterizer::DownsampleRGB8x8_Scalar(uint32* dst, const uint8* mask, size_t count) const {
    for (size_t i = 0; i < count; ++i, mask += 24) {
        uint32 n[3] = {};
        for (int c = 0; c < 3; ++c) {
            for (int k = 0; k < 8; ++k)
                n[c] += mPopCount[mask[8 * c + k]];
        }
        dst[i] = (mIntensity[n[0]] & 0xFF0000) | (mIntensity[n[1]] & 0xFF00) | (mIntensity[n[2]] & 0xFF);
    }
}

QV_RASTERIZER_POPCNT void QVPrinterRasterizer::DownsampleRGB8x8_POPCNT64(uint32* dst, const uint8* mask, size_t count) const {
    for (size_t i = 0; i < count; ++i, mask += 24) {
        dst[i] = (mIntensity[PopCount64(LoadMask64(mask))] & 0xFF0000) | (mIntensity[PopCount64(LoadMask64(mask + 8))] & 0xFF00) |
                 (mIntensity[PopCount64(LoadMask64(mask + 16))] & 0xFF);
    }
}
