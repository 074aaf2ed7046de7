// A dot is drawn where the rasteriser draws it: its centre at the line's position plus its pin's
// offset (pin 0 at the top, or at the bottom when the head is mounted the other way), so a dot
// pattern's discs are centred on multiples of the pin pitch. Strokes are grouped by colour, the
// brightest group first so that darker strokes lie on top.
#include <frontend/debugger/printout/printoutsvg.h>

#include <core/printeroutputs.h>
#include <frontend/debugger/printout/printoutexport.h>
#include <frontend/debugger/printout/printoutrender.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Half away from zero, as an integer for %d.
int RoundUnit(double v) {
    const double r = std::round(v);
    if (!(r > -2147483648.0))
        return r != r ? 0 : INT32_MIN;
    return r >= 2147483647.0 ? INT32_MAX : (int)r;
}

float RoundToHundredth(float v) { return (float)(std::round((double)v * 100.0) / 100.0); }

struct ColourGroup {
    uint32 mColour;  // as stored in the print-out
    uint32 mScreen;  // 0xRRGGBB
};

}  // namespace

void EncodePrinterOutputSvg(const QVPrinterGraphicalOutput& output, std::string& out) {
    KQRect<float> doc = output.GetDocumentBounds();
    doc = {RoundToHundredth(doc.left), RoundToHundredth(doc.top), RoundToHundredth(doc.right),
           RoundToHundredth(doc.bottom)};
    doc.right = std::max(doc.left + 10.0f, doc.right);
    doc.bottom = std::max(doc.top + 10.0f, doc.bottom);
    const float W = doc.right - doc.left, H = doc.bottom - doc.top;

    const QVPrinterGraphicsSpec& spec = output.GetGraphicsSpec();
    const double p = (double)spec.mPinPitch * 100.0 * (spec.mbPin0Top ? 1.0 : -1.0);
    // With pin 0 at the bottom the lowest pin number sits the head's height below the line.
    const double pinBase =
        spec.mbPin0Top || !spec.mPinCount ? 0.0 : (double)(spec.mPinCount - 1) * spec.mPinPitch * 100.0;
    const int r = RoundUnit((double)spec.mDotRadius * 100.0);

    out.clear();
    out += "<?xml version=\"1.0\" standalone=\"yes\"?>\n";
    out += "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n";
    PrinterAppendFormat(out, "<svg width=\"%gmm\" height=\"%gmm\" viewBox=\"0 0 %d %d\" version=\"1.1\"", W, H,
                 RoundUnit((double)W * 100.0), RoundUnit((double)H * 100.0));
    out += " xmlns=\"http://www.w3.org/2000/svg\" xmlns:l=\"http://www.w3.org/1999/xlink\">\n";

    bool used[256] = {};
    QVPrinterGraphicalOutput::CullInfo cull;
    if (output.PreCull(cull, doc)) {
        kqfastvector<QVPrinterGraphicalOutput::RenderColumn> columns;
        float lineY = 0;
        for (;;) {
            columns.clear();
            if (!output.ExtractNextLine(columns, lineY, cull, doc))
                break;
            if (columns.empty())
                continue;
            uint32 mask = 0;
            for (const auto& c : columns)
                mask |= c.pinMask;
            const double y0 = ((double)lineY - doc.top) * 100.0 + pinBase;
            for (int g = 0; g < 4; ++g) {
                if (!((mask >> (8 * g)) & 0xFF))
                    continue;
                PrinterAppendFormat(out, "<g transform=\"translate(0,%d)\">\n", RoundUnit(y0 + 8.0 * g * p));
                for (const auto& c : columns) {
                    const uint32 byte = (c.pinMask >> (8 * g)) & 0xFF;
                    if (!byte)
                        continue;
                    PrinterAppendFormat(out, "<use x=\"%d\" l:href=\"#m%02X\"/>\n",
                                 RoundUnit(((double)c.x - doc.left) * 100.0), byte);
                    used[byte] = true;
                }
                out += "</g>\n";
            }
        }
    }

    kqfastvector<QVPrinterGraphicalOutput::RenderVector> strokes;
    output.ExtractVectors(strokes, doc);
    std::vector<ColourGroup> groups;
    for (const auto& v : strokes) {
        if (std::none_of(groups.begin(), groups.end(), [&](const ColourGroup& g) { return g.mColour == v.colour; }))
            groups.push_back({v.colour, PrinterScreenColour(v.colour) & 0xFFFFFF});
    }
    const auto brightness = [](uint32 c) { return (c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF); };
    std::stable_sort(groups.begin(), groups.end(), [&](const ColourGroup& a, const ColourGroup& b) {
        return brightness(a.mScreen) > brightness(b.mScreen);
    });
    for (const ColourGroup& g : groups) {
        PrinterAppendFormat(out, "<g style=\"stroke:#%06X; stroke-width:%d; stroke-linecap:round; fill:none\">\n",
                     g.mScreen, 2 * r);
        for (const auto& v : strokes) {
            if (v.colour != g.mColour)
                continue;
            PrinterAppendFormat(out, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>\n",
                         RoundUnit(((double)v.x1 - doc.left) * 100.0), RoundUnit(((double)v.y1 - doc.top) * 100.0),
                         RoundUnit(((double)v.x2 - doc.left) * 100.0), RoundUnit(((double)v.y2 - doc.top) * 100.0));
        }
        out += "</g>\n";
    }

    if (std::find(used + 1, used + 256, true) != used + 256) {
        out += "<defs>\n";
        for (uint32 v = 1; v < 256; ++v) {
            if (!used[v])
                continue;
            PrinterAppendFormat(out, "<path id=\"m%02X\" fill=\"black\" stroke=\"none\" d=\"", v);
            bool first = true;
            for (int i = 0; i < 8; ++i) {
                if (!(v & (1u << i)))
                    continue;
                if (!first)
                    out += ' ';
                first = false;
                // From the top of the disc down to its bottom and back.
                PrinterAppendFormat(out, "M0,%d a%d,%d 0 0 0 0,%d a%d,%d 0 0 0 0,%d", RoundUnit(i * p) - r, r, r, 2 * r, r,
                             r, -2 * r);
            }
            out += "\"/>\n";
        }
        out += "</defs>\n";
    }
    out += "</svg>\n";
}

bool SavePrinterOutputAsSVG(const QVPrinterGraphicalOutput& output, const char* path) {
    std::string svg;
    EncodePrinterOutputSvg(output, svg);
    return WritePrinterExportFile(path, svg.data(), svg.size());
}
