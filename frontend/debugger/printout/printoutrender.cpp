// Rows are rendered one at a time: the dots and strokes that can reach the row are fetched, each
// shape is cut into horizontal spans on four sub-rows (at -0.375, -0.125, +0.125 and +0.375 of
// a pixel from the row centre), the spans add exact horizontal coverage (x 256 per sub-row) and
// the sum over the sub-rows blends the shape colour over the background. The first shape to
// touch a pixel of a row gives it its colour; later ones only add coverage.
#include <frontend/debugger/printout/printoutrender.h>

#include <core/printeroutputs.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kSubRowOffsets[4] = {-0.375f, -0.125f, 0.125f, 0.375f};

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

// The printed dots of a band of rows, fetched with one query and sorted to the rows they can
// reach (|centre y - row centre| < half a pixel + the radius), each row's in the print-out's
// order. A row of the band gets the dots a query of its own would give.
constexpr uint32 kBandRows = 16;

struct DotBand {
    kqfastvector<QVPrinterGraphicalOutput::RenderDot> mFetched;
    kqfastvector<QVPrinterGraphicalOutput::RenderDot> mRows[kBandRows];
};

float RowCentre(const PrinterViewTransform& t, uint32 i) { return t.mOriginY + ((float)i + 0.5f) * t.mMMPerPixel; }

void FetchBand(const QVPrinterGraphicalOutput& output, const PrinterViewTransform& t, float viewRight, uint32 first,
               uint32 height, float R, DotBand& band, uint32& bandEnd) {
    const uint32 last = std::min(height, first + kBandRows);
    bandEnd = last;
    for (auto& row : band.mRows)
        row.clear();
    const float half = 0.5f * t.mMMPerPixel;
    const KQRect<float> rect{t.mOriginX - half, RowCentre(t, first) - half, viewRight + half,
                             RowCentre(t, last - 1) + half};
    QVPrinterGraphicalOutput::CullInfo cull;
    band.mFetched.clear();
    if (!output.PreCull(cull, rect))
        return;
    output.ExtractNextLineDots(band.mFetched, cull, rect);
    const float reach = half + R;
    for (const auto& d : band.mFetched) {
        // The rows whose centre may lie within reach, one more each way for rounding; the test
        // itself is the renderer's own.
        const double centre = ((double)d.y - t.mOriginY) * t.mPixelsPerMM - 0.5;
        const double span = (double)reach * t.mPixelsPerMM;
        const double lo = std::max(std::floor(centre - span) - 1, (double)first);
        const double hi = std::min(std::ceil(centre + span) + 1, (double)last - 1);
        for (double r = lo; r <= hi; ++r) {
            const uint32 i = (uint32)r;
            if (std::fabs(d.y - RowCentre(t, i)) < reach)
                band.mRows[i % kBandRows].push_back(d);
        }
    }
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

    RowBuffers rows;
    for (auto& c : rows.mCoverage)
        c.resize(width);
    rows.mColour.resize(width);
    kqfastvector<QVPrinterGraphicalOutput::RenderDot> dots;
    kqfastvector<QVPrinterGraphicalOutput::RenderVector> strokes;
    const float R = dotRadius;
    const float half = 0.5f * t.mMMPerPixel;
    DotBand band;
    uint32 bandEnd = 0;
    uint32 lastLinear = 0, lastScreen = PrinterScreenColour(0);

    for (uint32 i = 0; i < height; ++i) {
        const float y = RowCentre(t, i);
        const KQRect<float> rowRect{t.mOriginX - half, y - half, viewRight + half, y + half};

        // The printed dots, then the strokes' end points: two lists walked in that order.
        const kqfastvector<QVPrinterGraphicalOutput::RenderDot>* printed = nullptr;
        if (linesInView) {
            if (i >= bandEnd)
                FetchBand(output, t, viewRight, i, height, R, band, bandEnd);
            printed = &band.mRows[i % kBandRows];
        }
        dots.clear();
        strokes.clear();
        if (strokesExist) {
            output.ExtractVectors(strokes, rowRect);
            // Each end point near the row becomes a dot: the stroke's round ends.
            for (const auto& v : strokes) {
                const float ex[2] = {v.x1, v.x2}, ey[2] = {v.y1, v.y2};
                for (int e = 0; e < 2; ++e) {
                    if (ex[e] >= rowRect.left - R && ex[e] < rowRect.right + R && ey[e] >= rowRect.top - R &&
                        ey[e] < rowRect.bottom + R)
                        dots.push_back({ex[e], ey[e], v.colour});
                }
            }
        }
        if ((!printed || printed->empty()) && dots.empty() && strokes.empty())
            continue;

        float ys[4];
        for (int s = 0; s < 4; ++s)
            ys[s] = y + kSubRowOffsets[s] * t.mMMPerPixel;

        const kqfastvector<QVPrinterGraphicalOutput::RenderDot>* lists[2] = {printed, &dots};
        for (const auto* list : lists) {
            if (!list)
                continue;
            for (const auto& d : *list) {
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

        uint32* row = pixels + (size_t)i * width;
        for (int j = rows.mFrom; j < rows.mTo; ++j) {
            const uint32 total = (uint32)rows.mCoverage[0][j] + rows.mCoverage[1][j] + rows.mCoverage[2][j] +
                                 rows.mCoverage[3][j];
            if (!total)
                continue;
            const float a = std::min((float)total / 1024.0f, 1.0f);
            const uint32 src = rows.mColour[j] ? rows.mColour[j] : 0xFF000000;
            const uint32 old = row[j];
            uint32 out = 0xFF000000;
            for (int shift = 0; shift <= 16; shift += 8) {
                const int o = (int)((old >> shift) & 0xFF), n = (int)((src >> shift) & 0xFF);
                out |= (uint32)(o + (int)((float)(n - o) * a)) << shift;
            }
            row[j] = out;
        }
        if (rows.mFrom < rows.mTo) {
            for (auto& c : rows.mCoverage)
                std::fill(c.begin() + rows.mFrom, c.begin() + rows.mTo, (uint16)0);
            std::fill(rows.mColour.begin() + rows.mFrom, rows.mColour.begin() + rows.mTo, 0u);
        }
        rows.mFrom = INT32_MAX;
        rows.mTo = 0;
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
