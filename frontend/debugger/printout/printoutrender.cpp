// Rows are rendered one at a time: the dots and strokes that can reach the row are fetched, each
// shape is cut into horizontal spans on four sub-rows (at -0.375, -0.125, +0.125 and +0.375 of
// a pixel from the row centre), the spans add exact horizontal coverage (x 256 per sub-row) and
// the sum over the sub-rows blends the shape colour over the background. The first shape to
// touch a pixel of a row gives it its colour; later ones only add coverage.
#include <frontend/debugger/printout/printoutrender.h>

#include <core/printeroutputs.h>

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr float kSubRowOffsets[4] = {-0.375f, -0.125f, 0.125f, 0.375f};
// Row buffers reach this many columns past the row: narrow dot spans take a block this wide.
constexpr int kSpanBlock = 4;

// A float as an int, saturated (the page may be far outside the view).
int SaturateInt(double v) {
    if (!(v > -2147483648.0))
        return v != v ? 0 : INT32_MIN;
    if (v >= 2147483647.0)
        return INT32_MAX;
    return (int)v;
}

struct ScreenColourTable {
    uint8 mBytes[256];
    ScreenColourTable() {
        for (int c = 0; c < 256; ++c) {
            const double s = c / 64.0;
            const double e = s < 0.0031308 ? 12.92 * s : 1.055 * std::pow(s, 1.0 / 2.4) - 0.055;
            // nearbyint rounds halves to even in the default rounding mode.
            const double b = std::nearbyint(255.0 * e);
            mBytes[c] = (uint8)std::clamp(b, 0.0, 255.0);
        }
    }
};

// Zero outside [mFrom, mTo), the columns spans have touched since the row was composed.
struct RowBuffers {
    std::vector<uint16> mCoverage[4];
    std::vector<uint32> mColour;
    int mFrom = INT32_MAX;
    int mTo = 0;
};

[[gnu::always_inline]] inline void RasteriseSpan(RowBuffers& rows, int s, float a, float b, uint32 colour, const PrinterViewTransform& t,
                   uint32 width) {
    float pa = (a - t.mOriginX) * t.mPixelsPerMM;
    float pb = (b - t.mOriginX) * t.mPixelsPerMM;
    if (!(pb > pa))
        return;
    // Clamped to a column beyond either side, which changes neither the columns nor their
    // coverage; then floor and ceiling by truncation, exact for values from -1 on.
    const float limit = (float)width + 1.0f;
    pa = std::clamp(pa, -1.0f, limit);
    pb = std::clamp(pb, -1.0f, limit);
    const int ta = (int)pa, tb = (int)pb;
    const int from = std::max(0, ta - (pa < (float)ta ? 1 : 0));
    const int to = std::min(tb + (pb > (float)tb ? 1 : 0), (int)std::min<uint32>(width, INT32_MAX));
    if (from >= to)
        return;
    rows.mFrom = std::min(rows.mFrom, from);
    rows.mTo = std::max(rows.mTo, to);
    uint16* coverage = rows.mCoverage[s].data();
    uint32* colours = rows.mColour.data();
    for (int j = from; j < to; ++j) {
        const float fj = (float)j;
        // Within 0..256 already: the column overlaps [pa, pb] by at most one pixel.
        const uint32 ci = (uint32)((std::min(pb, fj + 1.0f) - std::max(pa, fj)) * 256.0f);
        coverage[j] = (uint16)std::min<uint32>(coverage[j] + ci, 256);
        const uint32 old = colours[j];
        colours[j] = old || !ci ? old : colour;
    }
}

// The spans of one sub-row of a row at each x +- h: RasteriseSpan over many dots of one size
// and colour, with the ends in pixels worked out for all of them first.
void RasteriseDotSpans(RowBuffers& rows, int s, const float* xs, size_t n, float h, uint32 colour,
                       const PrinterViewTransform& t, uint32 width, std::vector<float>& ends) {
    ends.resize(2 * n);
    float* pa = ends.data();
    float* pb = pa + n;
    const float ox = t.mOriginX, ppm = t.mPixelsPerMM;
    for (size_t i = 0; i < n; ++i) {
        pa[i] = ((xs[i] - h) - ox) * ppm;
        pb[i] = ((xs[i] + h) - ox) * ppm;
    }
    const float limit = (float)width + 1.0f;
    const int w = (int)std::min<uint32>(width, INT32_MAX);
    uint16* coverage = rows.mCoverage[s].data();
    uint32* colours = rows.mColour.data();
    int rowFrom = rows.mFrom, rowTo = rows.mTo;
    for (size_t i = 0; i < n; ++i) {
        if (!(pb[i] > pa[i]))
            continue;
        const float a = std::clamp(pa[i], -1.0f, limit), b = std::clamp(pb[i], -1.0f, limit);
        const int ta = (int)a, tb = (int)b;
        const int from = std::max(0, ta - (a < (float)ta ? 1 : 0));
        const int to = std::min(tb + (b > (float)tb ? 1 : 0), w);
        if (from >= to)
            continue;
        rowFrom = std::min(rowFrom, from);
        rowTo = std::max(rowTo, to);
#if defined(__SSE2__)
        if (to - from <= kSpanBlock) {
            // Four columns at once, the same arithmetic lane by lane; the columns past the span
            // get max(0, ...) = 0, which changes nothing (the buffers reach past the row for it).
            const __m128i zero = _mm_setzero_si128();
            const __m128 fj = _mm_add_ps(_mm_set1_ps((float)from), _mm_setr_ps(0, 1, 2, 3));
            const __m128 left = _mm_max_ps(_mm_set1_ps(a), fj);
            const __m128 right = _mm_min_ps(_mm_add_ps(fj, _mm_set1_ps(1.0f)), _mm_set1_ps(b));
            const __m128 part = _mm_max_ps(_mm_sub_ps(right, left), _mm_setzero_ps());
            const __m128i ci = _mm_cvttps_epi32(_mm_mul_ps(part, _mm_set1_ps(256.0f)));
            __m128i* cov = (__m128i*)(coverage + from);
            const __m128i sum = _mm_add_epi16(_mm_loadl_epi64(cov), _mm_packs_epi32(ci, ci));
            _mm_storel_epi64(cov, _mm_min_epi16(sum, _mm_set1_epi16(256)));
            __m128i* col = (__m128i*)(colours + from);
            const __m128i old = _mm_loadu_si128(col);
            const __m128i keep = _mm_or_si128(_mm_xor_si128(_mm_cmpeq_epi32(old, zero), _mm_set1_epi32(-1)),
                                              _mm_cmpeq_epi32(ci, zero));
            _mm_storeu_si128(col, _mm_or_si128(_mm_and_si128(keep, old),
                                               _mm_andnot_si128(keep, _mm_set1_epi32((int)colour))));
            continue;
        }
#endif
        for (int j = from; j < to; ++j) {
            const float fj = (float)j;
            const uint32 ci = (uint32)((std::min(b, fj + 1.0f) - std::max(a, fj)) * 256.0f);
            coverage[j] = (uint16)std::min<uint32>(coverage[j] + ci, 256);
            const uint32 old = colours[j];
            colours[j] = old || !ci ? old : colour;
        }
    }
    rows.mFrom = rowFrom;
    rows.mTo = rowTo;
}

// Printed dots are drawn a band of rows at a time: one query for the band's lines, and for
// each pin of a line the rows and sub-rows its dots cross and their half-widths there, shared by
// every column that fires the pin. A row gets the spans a query of its own would give.
// Printed dots are all black, and a pixel's coverage is a saturating sum, so the order of the
// dots within a band changes nothing; the strokes of each row come after them as before.
constexpr uint32 kBandRows = 16;

float RowCentre(const PrinterViewTransform& t, uint32 i) { return t.mOriginY + ((float)i + 0.5f) * t.mMMPerPixel; }

struct SpanProfile {
    uint32 mRow;  // within the band
    int mSubRow;
    float mHalfWidth;
};

struct DotBand {
    RowBuffers mRows[kBandRows];
    kqfastvector<QVPrinterGraphicalOutput::RenderColumn> mColumns;
    std::vector<SpanProfile> mProfile;
    std::vector<float> mXs;
    std::vector<float> mEnds;
};

void DrawBandDots(const QVPrinterGraphicalOutput& output, const PrinterViewTransform& t, float viewRight, uint32 first,
                  uint32 last, float R, uint32 black, uint32 width, DotBand& band) {
    const float half = 0.5f * t.mMMPerPixel;
    const KQRect<float> rect{t.mOriginX - half, RowCentre(t, first) - half, viewRight + half,
                             RowCentre(t, last - 1) + half};
    QVPrinterGraphicalOutput::CullInfo cull;
    if (!output.PreCull(cull, rect))
        return;
    const QVPrinterGraphicsSpec& spec = output.GetGraphicsSpec();
    const float cullTop = rect.top - spec.mDotRadius, cullBottom = rect.bottom + spec.mDotRadius;
    const uint32 pins = std::min<uint32>(spec.mPinCount, 32);
    const float reach = half + R;
    const double span = (double)reach * t.mPixelsPerMM;
    float lineY = 0;
    band.mColumns.clear();
    while (output.ExtractNextLine(band.mColumns, lineY, cull, rect)) {
        uint32 fired = 0;
        for (const auto& c : band.mColumns)
            fired |= c.pinMask;
        for (uint32 k = 0; k < pins; ++k) {
            if (!(fired & (1u << k)))
                continue;
            const float dy = lineY + output.PinOffset(k);
            if (!(dy >= cullTop && dy <= cullBottom))
                continue;
            // The rows whose centre may lie within reach, one more each way for rounding; the
            // test itself is exact.
            const double centre = ((double)dy - t.mOriginY) * t.mPixelsPerMM - 0.5;
            const double lo = std::max(std::floor(centre - span) - 1, (double)first);
            const double hi = std::min(std::ceil(centre + span) + 1, (double)last - 1);
            band.mProfile.clear();
            for (double r = lo; r <= hi; ++r) {
                const uint32 i = (uint32)r;
                const float y = RowCentre(t, i);
                if (!(std::fabs(dy - y) < reach))
                    continue;
                for (int s = 0; s < 4; ++s) {
                    const float d = (y + kSubRowOffsets[s] * t.mMMPerPixel) - dy;
                    const float h2 = R * R - d * d;
                    if (h2 > 0)
                        band.mProfile.push_back({i - first, s, std::sqrt(h2)});
                }
            }
            if (band.mProfile.empty())
                continue;
            band.mXs.clear();
            for (const auto& c : band.mColumns)
                if (c.pinMask & (1u << k))
                    band.mXs.push_back(c.x);
            for (const SpanProfile& p : band.mProfile)
                RasteriseDotSpans(band.mRows[p.mRow], p.mSubRow, band.mXs.data(), band.mXs.size(), p.mHalfWidth,
                                  black, t, width, band.mEnds);
        }
        band.mColumns.clear();
    }
}

// The blend of one pixel: o + (n - o) x min(total / 1024, 1) per channel, truncated towards
// zero, exact in integers; n is the first shape's colour (black when none gave one).
inline uint32 BlendPixel(uint32 old, uint32 colour, uint32 total) {
    const int a = (int)std::min<uint32>(total, 1024);
    const uint32 src = colour ? colour : 0xFF000000;
    uint32 out = 0xFF000000;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int o = (int)((old >> shift) & 0xFF), n = (int)((src >> shift) & 0xFF);
        const int d = n - o;
        out |= (uint32)(o + (d >= 0 ? (d * a) >> 10 : -((-d * a) >> 10))) << shift;
    }
    return out;
}

#if defined(__SSE2__)
// BlendPixel on eight pixels. |d| x a / 1024 is the high half of |d| x (a x 64) for a below
// 1024; a = 1024 gives |d|. Pixels without coverage blend to themselves (the rows are opaque).
inline void BlendEight(uint32* row, const uint16* const* coverage, const uint32* colours, int j) {
    const __m128i zero = _mm_setzero_si128();
    __m128i total = _mm_loadu_si128((const __m128i*)(coverage[0] + j));
    for (int s = 1; s < 4; ++s)
        total = _mm_add_epi16(total, _mm_loadu_si128((const __m128i*)(coverage[s] + j)));
    const __m128i full = _mm_set1_epi16(1024);
    const __m128i a = _mm_min_epi16(total, full);
    const __m128i isFull = _mm_cmpeq_epi16(a, full);
    const __m128i scale = _mm_slli_epi16(a, 6);
    const __m128i black = _mm_set1_epi32((int)0xFF000000);
    __m128i src[2], old[2];
    for (int h = 0; h < 2; ++h) {
        const __m128i c = _mm_loadu_si128((const __m128i*)(colours + j + 4 * h));
        const __m128i none = _mm_cmpeq_epi32(c, zero);
        src[h] = _mm_or_si128(_mm_andnot_si128(none, c), _mm_and_si128(none, black));
        old[h] = _mm_loadu_si128((const __m128i*)(row + j + 4 * h));
    }
    const __m128i byte = _mm_set1_epi32(0xFF);
    __m128i out[2] = {black, black};
    for (int shift = 0; shift <= 16; shift += 8) {
        const __m128i o = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(old[0], shift), byte),
                                          _mm_and_si128(_mm_srli_epi32(old[1], shift), byte));
        const __m128i n = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(src[0], shift), byte),
                                          _mm_and_si128(_mm_srli_epi32(src[1], shift), byte));
        const __m128i d = _mm_sub_epi16(n, o);
        const __m128i ad = _mm_max_epi16(d, _mm_sub_epi16(zero, d));
        __m128i r = _mm_mulhi_epu16(ad, scale);
        r = _mm_or_si128(_mm_andnot_si128(isFull, r), _mm_and_si128(isFull, ad));
        const __m128i neg = _mm_cmplt_epi16(d, zero);
        r = _mm_sub_epi16(_mm_xor_si128(r, neg), neg);
        const __m128i v = _mm_add_epi16(o, r);
        out[0] = _mm_or_si128(out[0], _mm_slli_epi32(_mm_unpacklo_epi16(v, zero), shift));
        out[1] = _mm_or_si128(out[1], _mm_slli_epi32(_mm_unpackhi_epi16(v, zero), shift));
    }
    _mm_storeu_si128((__m128i*)(row + j), out[0]);
    _mm_storeu_si128((__m128i*)(row + j + 4), out[1]);
}
#endif

// Blends the row's shapes over the pixels and empties the buffers.
void ComposeRow(RowBuffers& rows, uint32* row) {
    int j = rows.mFrom;
#if defined(__SSE2__)
    const uint16* const coverage[4] = {rows.mCoverage[0].data(), rows.mCoverage[1].data(), rows.mCoverage[2].data(),
                                       rows.mCoverage[3].data()};
    for (; rows.mTo - j >= 8; j += 8)
        BlendEight(row, coverage, rows.mColour.data(), j);
#endif
    for (; j < rows.mTo; ++j) {
        const uint32 total =
            (uint32)rows.mCoverage[0][j] + rows.mCoverage[1][j] + rows.mCoverage[2][j] + rows.mCoverage[3][j];
        if (total)
            row[j] = BlendPixel(row[j], rows.mColour[j], total);
    }
    if (rows.mFrom < rows.mTo) {
        for (auto& c : rows.mCoverage)
            std::fill(c.begin() + rows.mFrom, c.begin() + rows.mTo, (uint16)0);
        std::fill(rows.mColour.begin() + rows.mFrom, rows.mColour.begin() + rows.mTo, 0u);
    }
    rows.mFrom = INT32_MAX;
    rows.mTo = 0;
}

}  // namespace

uint32 PrinterScreenColour(uint32 linear) {
    static const ScreenColourTable table;
    uint32 out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= (uint32)table.mBytes[(linear >> shift) & 0xFF] << shift;
    return out | 0xFF000000;
}

void RenderPrinterOutput(const QVPrinterGraphicalOutput& output, const PrinterViewTransform& t, uint32* pixels,
                         uint32 width, uint32 height, float dotRadius, float pageWidth) {
    if (!width || !height)
        return;

    // The background: grey around the paper and above its top edge, white on it.
    const int p = SaturateInt(std::ceil(-t.mOriginX * t.mPixelsPerMM));
    const int q = SaturateInt(std::ceil((pageWidth - t.mOriginX) * t.mPixelsPerMM));
    const int r = SaturateInt(std::ceil(-t.mOriginY * t.mPixelsPerMM));
    const int w = (int)std::min<uint32>(width, INT32_MAX);
    const int paperFrom = std::max(p, 0), paperTo = std::min(q, w);
    for (uint32 i = 0; i < height; ++i) {
        uint32* row = pixels + (size_t)i * width;
        if (paperFrom < paperTo && (int64)i >= (int64)r) {
            std::fill(row, row + paperFrom, kPrinterSurroundColour);
            std::fill(row + paperFrom, row + paperTo, kPrinterPaperColour);
            std::fill(row + paperTo, row + width, kPrinterSurroundColour);
        } else {
            std::fill(row, row + width, kPrinterSurroundColour);
        }
    }

    const bool strokesExist = output.HasVectors();
    const float viewRight = t.mOriginX + (float)width * t.mMMPerPixel;
    const KQRect<float> view{t.mOriginX, t.mOriginY, viewRight, t.mOriginY + (float)height * t.mMMPerPixel};
    QVPrinterGraphicalOutput::CullInfo cull;
    const bool linesInView = output.PreCull(cull, view);
    if (!linesInView && !strokesExist)
        return;

    DotBand band;
    for (RowBuffers& rows : band.mRows) {
        for (auto& c : rows.mCoverage)
            c.resize((size_t)width + kSpanBlock);
        rows.mColour.resize((size_t)width + kSpanBlock);
    }
    kqfastvector<QVPrinterGraphicalOutput::RenderDot> dots;
    kqfastvector<QVPrinterGraphicalOutput::RenderVector> strokes;
    const float R = dotRadius;
    const float half = 0.5f * t.mMMPerPixel;
    const uint32 black = PrinterScreenColour(0);
    uint32 lastLinear = 0, lastScreen = black;

    for (uint32 bandFirst = 0; bandFirst < height; bandFirst += kBandRows) {
        const uint32 bandLast = std::min(height, bandFirst + kBandRows);
        if (linesInView)
            DrawBandDots(output, t, viewRight, bandFirst, bandLast, R, black, width, band);

        for (uint32 i = bandFirst; i < bandLast; ++i) {
            RowBuffers& rows = band.mRows[i - bandFirst];
            const float y = RowCentre(t, i);
            const KQRect<float> rowRect{t.mOriginX - half, y - half, viewRight + half, y + half};

            // The strokes' end points become dots: the strokes' round ends.
            dots.clear();
            strokes.clear();
            if (strokesExist) {
                output.ExtractVectors(strokes, rowRect);
                for (const auto& v : strokes) {
                    const float ex[2] = {v.x1, v.x2}, ey[2] = {v.y1, v.y2};
                    for (int e = 0; e < 2; ++e) {
                        if (ex[e] >= rowRect.left - R && ex[e] < rowRect.right + R && ey[e] >= rowRect.top - R &&
                            ey[e] < rowRect.bottom + R)
                            dots.push_back({ex[e], ey[e], v.colour});
                    }
                }
            }
            if (rows.mFrom >= rows.mTo && dots.empty() && strokes.empty())
                continue;

            float ys[4];
            for (int s = 0; s < 4; ++s)
                ys[s] = y + kSubRowOffsets[s] * t.mMMPerPixel;

            for (const auto& d : dots) {
                if (!(std::fabs(d.y - y) < half + R))
                    continue;
                if (d.colour != lastLinear) {
                    lastLinear = d.colour;
                    lastScreen = PrinterScreenColour(d.colour);
                }
                const uint32 colour = lastScreen;
                for (int s = 0; s < 4; ++s) {
                    const float dy = ys[s] - d.y;
                    const float h2 = R * R - dy * dy;
                    if (h2 > 0) {
                        const float h = std::sqrt(h2);
                        RasteriseSpan(rows, s, d.x - h, d.x + h, colour, t, width);
                    }
                }
            }

            for (const auto& v : strokes) {
                const float dx = v.x2 - v.x1, dy = v.y2 - v.y1;
                const float len2 = dx * dx + dy * dy;
                if (len2 < 1e-6f)
                    continue;  // its end-point dots draw it
                const uint32 colour = PrinterScreenColour(v.colour);
                const float scale = R / std::sqrt(len2);
                const float nx = -dy * scale, ny = dx * scale;
                const float cx[4] = {v.x1 + nx, v.x1 - nx, v.x2 - nx, v.x2 + nx};
                const float cy[4] = {v.y1 + ny, v.y1 - ny, v.y2 - ny, v.y2 + ny};
                for (int s = 0; s < 4; ++s) {
                    float lo = 1e10f, hi = -1e10f;
                    for (int e = 0; e < 4; ++e) {
                        const int f = (e + 1) & 3;
                        const float y0 = cy[e], y1 = cy[f];
                        if (ys[s] < std::min(y0, y1) || ys[s] > std::max(y0, y1))
                            continue;
                        const float x = y0 == y1 ? 0.5f * (cx[e] + cx[f])
                                                 : cx[e] + (ys[s] - y0) / (y1 - y0) * (cx[f] - cx[e]);
                        lo = std::min(lo, x);
                        hi = std::max(hi, x);
                    }
                    if (hi > lo)
                        RasteriseSpan(rows, s, lo, hi, colour, t, width);
                }
            }

            ComposeRow(rows, pixels + (size_t)i * width);
        }
    }
}

KQRect<float> PrinterPageRect(const QVPrinterGraphicalOutput& output) {
    KQRect<float> b = output.GetDocumentBounds();
    if (!(b.right - b.left >= 1))
        b.right = b.left + 10;
    if (!(b.bottom - b.top >= 1))
        b.bottom = b.top + 10;
    return b;
}

void PrinterPageSize(const QVPrinterGraphicalOutput& output, float dpi, int& width, int& height) {
    const KQRect<float> b = PrinterPageRect(output);
    double w = std::max(1.0, std::ceil((double)((b.right - b.left) * kPrinterInchesPerMM * dpi)));
    double h = std::max(1.0, std::ceil((double)((b.bottom - b.top) * kPrinterInchesPerMM * dpi)));
    if (!(w * h <= kPrinterPageMaxPixels)) {
        const double f = std::sqrt(kPrinterPageMaxPixels / (w * h));
        w = std::floor(w * f);
        h = std::floor(h * f);
    }
    // A page so narrow or so long that one side scales to nothing (or bounds that are no
    // numbers) gives no picture.
    if (!(w >= 1 && h >= 1 && w * h <= kPrinterPageMaxPixels)) {
        width = height = 0;
        return;
    }
    width = (int)w;
    height = (int)h;
}

void RenderPrinterPage(const QVPrinterGraphicalOutput& output, float dpi, float dotRadius, float pageWidth,
                       std::vector<uint32>& pixels, int& width, int& height) {
    PrinterPageSize(output, dpi, width, height);
    pixels.resize((size_t)width * (size_t)height);
    if (!width)
        return;
    const KQRect<float> b = PrinterPageRect(output);
    PrinterViewTransform t;
    t.mOriginX = b.left;
    t.mOriginY = b.top;
    t.mPixelsPerMM = dpi * kPrinterInchesPerMM;
    t.mMMPerPixel = 1.0f / t.mPixelsPerMM;
    RenderPrinterOutput(output, t, pixels.data(), (uint32)width, (uint32)height, dotRadius, pageWidth);
}
