/*
 * Renders a part of a printed page to pixels by 8 x 8 coverage sampling. Render goes pixel row by
 * pixel row: it asks the output for the dots and strokes near the row, turns each into a start and
 * end column for eight sample rows, ORs those spans into mMaskRow and counts the bits into a
 * colour. Output without vectors uses 8 mask bytes a pixel, output with them 24, eight per
 * channel, so mbRGB and mMaskWidth must be set before drawing. The SSE2 and scalar paths share one
 * mask layout and can be mixed.
 */
#include <devices/printer/printerrasterizer.h>

#include <base/cpufeatures.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define QV_RASTERIZER_X86 1
#endif

// The order in which rising light takes sample bits out of a mask. Each number from 0 to 63 occurs
// once, so level n removes exactly n bits and level 64 leaves no ink.
const uint8 QVPrinterRasterizer::kDitherOrder[64] = {
    1,  63, 25, 62, 49, 24, 29, 61, 53, 48, 7,  23, 17, 28, 10, 60, 34, 52, 20, 47, 57, 6,
    41, 22, 43, 16, 14, 27, 31, 9,  12, 59, 36, 33, 45, 51, 3,  19, 55, 46, 37, 56, 4,  5,
    38, 40, 39, 21, 35, 42, 58, 15, 44, 13, 32, 26, 2,  30, 50, 8,  54, 11, 18, 0,
};

// Heights of the eight sample rows from the pixel centre, in pixels, rising and symmetric about 0.
const float QVPrinterRasterizer::kRowOffsets[8] = {-0.4921875f, -0.3046875f, -0.2109375f, -0.0234375f,
                                                   0.0234375f,  0.2109375f,  0.3046875f,  0.4921875f};
// Sideways shifts per sample row, in sample columns and under half a column, so a vertical edge
// need not cross the same column boundary in all rows and gets finer steps of coverage.
const float QVPrinterRasterizer::kRowShifts[8] = {-0.4375f, 0.0625f, -0.1875f, 0.3125f,
                                                  -0.3125f, 0.1875f, -0.0625f, 0.4375f};

namespace {

// ceilf of a value already clamped to 0 .. 8w, without the library call.
inline int CeilClamped(float v, float limit) {
    // Clamping first keeps the cast in range and makes truncation round down; then 2.25 gives 2 +
    // 1 = 3 and 2.0 stays 2.
    v = std::clamp(v, 0.0f, limit);
    const int t = (int)v;
    return t + ((float)t < v);
}

// Channel levels 0..64; anything above reads as full light.
uint32 PenLevel(uint32 colour, int shift) { return std::min<uint32>((colour >> shift) & 0xFF, 64); }

}  // namespace

QVPrinterRasterizer::QVPrinterRasterizer() {
    for (int i = 0; i < 256; ++i)
        mPopCount[i] = (uint8)__builtin_popcount((unsigned)i);

    for (int n = 0; n <= 64; ++n) {
        // n is the number of inked samples, t the light left. The sRGB curve makes half cover 188
        // rather than 128; no ink gives 255 and full ink 0.
        const float t = 1.0f - (float)n / 64.0f;
        const float s = t < 0.0031308f ? 12.92f * t : 1.055f * powf(t, 0.41666666f) - 0.055f;
        const uint32 v = (uint32)lrintf(255.0f * s);
        mIntensity[n] = v * 0x010101u;
    }

    // The channels enter the order at different places, so partly lit channels of equal level
    // don't lose the same bits. Level 16 keeps 48 of 64 bits inked, whatever the start.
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
    // Swapping with an empty vector gives the memory back, which clear would not. A pixmap from
    // Render points into mPixels and is dead after this.
    kqfastvector<uint32>().swap(mPixels);
    kqfastvector<uint8>().swap(mMaskRow);
    mMaskWidth = 0;
}

size_t QVPrinterRasterizer::GetBufferBytes() const {
    return mDots.capacity() * sizeof(mDots[0]) + mVectors.capacity() * sizeof(mVectors[0]) + mMaskRow.capacity() +
           mPixels.capacity() * sizeof(uint32);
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
    // The sint64 keeps the sum signed: x = -10 and w = 5 would otherwise make a huge unsigned
    // number.
    const float right = (float)(x + (sint64)w) * z + view.mX;
    const float top = (float)y * z + view.mY;
    const float bottom = (float)(y + (sint64)h) * z + view.mY;

    bool rgb = false;
    float r = 1.0f;
    QVPrinterGraphicalOutput::CullInfo cull;
    if (output) {
        rgb = output->HasVectors();
        const bool lines = output->PreCull(cull, KQRect<float>(left, top, right, bottom));
        // nullopt tells the caller that there is nothing to draw here; force asks for the blank
        // picture anyway. Output with vectors goes on regardless, as the PreCull result is used
        // for line dots alone.
        if (!lines && !rgb && !force)
            return std::nullopt;
        r = output->GetGraphicsSpec().mDotRadius;
    }

    const size_t pixels = (size_t)w * h;
    // The buffer is reused by the next call, so a returned pixmap lasts only until then.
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
            // Each row narrows the view's cull to its own lines, so a row costs what it shows.
            QVPrinterGraphicalOutput::CullInfo rowCull;
            if (output->PreCull(rowCull, row))
                output->ExtractNextLineDots(mDots, rowCull, row);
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
        // A dot further than its radius plus half a pixel from the row's centre misses the sample
        // rows, which lie within 0.4921875 pixel of it.
        const float reach = z * 0.5f + r;
        for (const auto& dot : mDots) {
            if (fabsf(dot.y - cy) < reach)
                DrawDot(dot, cy, r, left, z, a);
        }
        for (const auto& v : mVectors)
            DrawVector(v, cy, r, left, z, a);

        // Rows go into the buffer from its end: with h = 3, row 0 is stored at 2w. The pixmap
        // starts there and its negative pitch steps back to rows 1 and 2.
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
    // bounds[0] holds each sample row's first column and bounds[1] the column after its last;
    // equal values mean an empty row.
    alignas(16) int bounds[2][8];
#if QV_RASTERIZER_X86
    // The same single-precision steps as below, four sample rows at a time.
    const __m128 vy = _mm_set1_ps(dot.y), vcy = _mm_set1_ps(cy), vz = _mm_set1_ps(z), vr2 = _mm_set1_ps(r * r);
    const __m128 va = _mm_set1_ps(a), vu = _mm_set1_ps(dot.x - x0), zero = _mm_setzero_ps();
    const __m128 vlimit = _mm_set1_ps(limit);
    const auto ceilClamped = [&](__m128 v) {
        v = _mm_min_ps(_mm_max_ps(v, zero), vlimit);
        const __m128i t = _mm_cvttps_epi32(v);
        // The comparison yields -1 where truncation lost a fraction, so subtracting it adds 1.
        return _mm_sub_epi32(t, _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(t), v)));
    };
    for (int h = 0; h < 8; h += 4) {
        const __m128 v = _mm_sub_ps(vy, _mm_add_ps(vcy, _mm_mul_ps(_mm_loadu_ps(&kRowOffsets[h]), vz)));
        // Half the dot's width at height v: with r = 5 and v = 3 it is 4 units, times a. Beyond
        // the radius the maximum turns a negative square into 0, start and end meet and the row
        // stays empty.
        const __m128 half = _mm_mul_ps(_mm_sqrt_ps(_mm_max_ps(_mm_sub_ps(vr2, _mm_mul_ps(v, v)), zero)), va);
        const __m128 u = _mm_add_ps(_mm_mul_ps(vu, va), _mm_loadu_ps(&kRowShifts[h]));
        _mm_store_si128((__m128i*)&bounds[0][h], ceilClamped(_mm_sub_ps(u, half)));
        _mm_store_si128((__m128i*)&bounds[1][h], ceilClamped(_mm_add_ps(u, half)));
    }
#else
    for (int k = 0; k < 8; ++k) {
        const float v = dot.y - (cy + kRowOffsets[k] * z);
        const float half = sqrtf(std::max(r * r - v * v, 0.0f)) * a;
        const float u = (dot.x - x0) * a + kRowShifts[k];
        bounds[0][k] = CeilClamped(u - half, limit);
        bounds[1][k] = CeilClamped(u + half, limit);
    }
#endif
    RenderTrapezoid(bounds, dot.colour, mbRGB);
}

void QVPrinterRasterizer::DrawVector(const QVPrinterGraphicalOutput::RenderVector& v, float cy, float r, float x0,
                                     float z, float a) {
    const float dx = v.x2 - v.x1, dy = v.y2 - v.y1;
    const float len2 = dx * dx + dy * dy;
    // A stroke this short has no usable direction; the end dots added in Render show it.
    if (len2 < 0.0001f)
        return;
    const float s = len2 <= 0.000001f ? 0.0f : r / sqrtf(len2);
    // The stroke is a rectangle: (nx, ny) is its normal of length r, so the long edges run r to
    // either side of the line and the short ones pass through its end points.
    const float nx = -dy * s, ny = dx * s;
    const float limit = (float)mMaskWidth * 8.0f;
    const float y0 = cy + kRowOffsets[0] * z;
    const float rowStep = z * 0.125f * a;

    float start[8], end[8];
    bool emptied[8];
    for (int k = 0; k < 8; ++k) {
        // Starts just outside the visible columns, so edges can only narrow a row and untouched
        // sides are clamped to the border.
        start[k] = -1.0f;
        end[k] = limit + 1.0f;
        emptied[k] = false;
    }

    // An edge through (xe, ye) with x change g per unit of y narrows every row from one side.
    const auto slanted = [&](float xe, float ye, float g, bool leftEdge) {
        // The 0.5 compares with column centres: an edge at 2.3 becomes 1.8, rounds up to 2, and
        // column 2 has its centre at 2.5.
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
            // One side takes >= and the other <, so a sample row on the border of two abutting
            // strokes is inked by just one of them.
            if (keepBelow ? !(ry >= ye) : !(ry < ye))
                emptied[k] = true;
        }
    };

    // The long edges. With dy > 0, nx is negative, so the +n edge is the left one; with dy < 0 it
    // is the right one. For a nearly flat stroke dx / dy would explode, so rows are kept or
    // dropped by height instead.
    if (fabsf(dy) >= 0.0001f) {
        const float g = dx / dy;
        slanted(v.x1 + nx, v.y1 + ny, g, dy > 0);
        slanted(v.x1 - nx, v.y1 - ny, g, dy < 0);
    } else {
        level(v.y1 + ny, dx < 0);
        level(v.y1 - ny, dx > 0);
    }
    // The short edges stand at right angles to the stroke, hence the slope -dy / dx; with dx < 0
    // the second end point is the left one.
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
        bounds[0][k] = emptied[k] ? 0 : CeilClamped(start[k] + kRowShifts[k], limit);
        bounds[1][k] = emptied[k] ? 0 : CeilClamped(end[k] + kRowShifts[k], limit);
    }
    // Vectors are extracted only when Render works in colour, so the mask has 24 bytes a pixel
    // here.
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
    // Bit 7 is a pixel's leftmost column. For columns 5 to 17 (end 18) head is $07, pixel 1 gets
    // the whole filter and tail is $C0, columns 16 and 17. When both ends fall in one pixel the
    // two are combined: first 2, end 5 gives $38.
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
    // A set bit is ink, so a bright channel passes few bits: level 64 passes none and level 0 all.
    const uint64 dither[3] = {mDither[PenLevel(colour, 16)][0], mDither[PenLevel(colour, 8)][1], mDither[PenLevel(colour, 0)][2]};
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 8; ++k)
            FillSampleRow(mMaskRow.data() + 8 * c + k, 24, bounds[0][k], bounds[1][k], (uint8)(dither[c] >> (8 * k)));
    }
}

#if QV_RASTERIZER_X86
template<bool T_RGB>
void QVPrinterRasterizer::RenderTrapezoid_SSE2(const int bounds[2][8], uint32 colour) {
    // Positions relative to a pixel are taken in 16-bit lanes.
    if (mMaskWidth > 4000) {
        if constexpr (T_RGB)
            RenderTrapezoidRGB_Scalar(bounds, colour);
        else
            RenderTrapezoid_Scalar(bounds);
        return;
    }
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

    const __m128i first16 = _mm_packs_epi32(_mm_loadu_si128((const __m128i*)&bounds[0][0]),
                                            _mm_loadu_si128((const __m128i*)&bounds[0][4]));
    const __m128i end16 = _mm_packs_epi32(_mm_loadu_si128((const __m128i*)&bounds[1][0]),
                                          _mm_loadu_si128((const __m128i*)&bounds[1][4]));
    // Byte lane 8j + l of a register stands for column 7 - l of sample row 2j or 2j + 1, so that
    // the lanes' sign bits gathered in order are the mask bytes of two sample rows.
    const __m128i columns = _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0);
    const auto rowPairs = [](__m128i v16, __m128i out[4]) {
        const __m128i b = _mm_packs_epi16(v16, v16);  // saturated: the order against 0..7 holds
        // Each unpack step doubles the copies, 2, 4, then 8, so out[j] holds eight copies of row
        // 2j followed by eight of row 2j + 1.
        const __m128i b2 = _mm_unpacklo_epi8(b, b);
        const __m128i lo4 = _mm_unpacklo_epi16(b2, b2), hi4 = _mm_unpackhi_epi16(b2, b2);
        out[0] = _mm_unpacklo_epi32(lo4, lo4);
        out[1] = _mm_unpackhi_epi32(lo4, lo4);
        out[2] = _mm_unpacklo_epi32(hi4, hi4);
        out[3] = _mm_unpackhi_epi32(hi4, hi4);
    };

    // Within a pass the byte lanes step 8 columns a pixel with saturation; 15 pixels keep a
    // lane saturated at 127 above column 7.
    const __m128i step = _mm_set1_epi8(8);
    uint8* mask = mMaskRow.data();
    const int lastPixel = (hi - 1) >> 3;
    __m128i s[4], e[4];
    for (int p = lo >> 3, pass = 0; p <= lastPixel; ++p, --pass) {
        // The 16-bit bounds are taken afresh every 15 pixels. A lane saturated at 127 is 127 - 14
        // * 8 = 15 at the fifteenth pixel, still above column 7; one more step would make it 7 and
        // end the span too early.
        if (pass == 0) {
            const __m128i origin = _mm_set1_epi16((short)(8 * p));
            rowPairs(_mm_sub_epi16(first16, origin), s);
            rowPairs(_mm_sub_epi16(end16, origin), e);
            pass = 15;
        }
        uint64 bits = 0;
        for (int j = 0; j < 4; ++j) {
            // Not (start > column) and end > column: the column lies in start .. end - 1.
            const __m128i in = _mm_andnot_si128(_mm_cmpgt_epi8(s[j], columns), _mm_cmpgt_epi8(e[j], columns));
            // Each movemask gives 16 bits, so the four parts make 64, with sample row k in byte k
            // as in the scalar mask.
            bits |= (uint64)(uint32)_mm_movemask_epi8(in) << (16 * j);
            s[j] = _mm_subs_epi8(s[j], step);
            e[j] = _mm_subs_epi8(e[j], step);
        }
        if constexpr (T_RGB) {
            uint8* px = mask + (size_t)p * 24;
            for (int c = 0; c < 3; ++c) {
                uint64 old;
                memcpy(&old, px + 8 * c, 8);
                old |= bits & dither[c];
                memcpy(px + 8 * c, &old, 8);
            }
        } else {
            uint8* px = mask + (size_t)p * 8;
            uint64 old;
            memcpy(&old, px, 8);
            old |= bits;
            memcpy(px, &old, 8);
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
    // The POPCNT functions contain an instruction older processors lack, hence the check before
    // the call.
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
        // Each channel's count picks a grey, of which only that channel's byte is kept: counts 0,
        // 64 and 32 give $FF00BC.
        dst[i] = (mIntensity[n[0]] & 0xFF0000) | (mIntensity[n[1]] & 0xFF00) | (mIntensity[n[2]] & 0xFF);
    }
}

QV_RASTERIZER_POPCNT void QVPrinterRasterizer::DownsampleRGB8x8_POPCNT64(uint32* dst, const uint8* mask, size_t count) const {
    for (size_t i = 0; i < count; ++i, mask += 24) {
        dst[i] = (mIntensity[PopCount64(LoadMask64(mask))] & 0xFF0000) | (mIntensity[PopCount64(LoadMask64(mask + 8))] & 0xFF00) |
                 (mIntensity[PopCount64(LoadMask64(mask + 16))] & 0xFF);
    }
}
