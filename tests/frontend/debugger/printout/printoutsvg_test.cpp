// The SVG export: the exact text of a blank page, of 9-pin and 7-pin columns and of stroke
// groups; xmllint on a mixed page; and rsvg-convert's rendering at 96 DPI against the 96 DPI PNG
// export (printoutsvgcheck.py): dot centres agree, stroke colours are exact.
#include <frontend/debugger/printout/printoutexport.h>
#include <frontend/debugger/printout/printoutsvg.h>

#include "printoutfixture.h"

#include <gtest/gtest.h>

#include <string>

namespace printoutsvg_test {

using namespace printout_fixture;

const std::string kProlog =
    "<?xml version=\"1.0\" standalone=\"yes\"?>\n"
    "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n";
const std::string kNamespaces = " xmlns=\"http://www.w3.org/2000/svg\" xmlns:l=\"http://www.w3.org/1999/xlink\">\n";

std::string Svg(const Scene& scene) {
    Printout printout(scene);
    std::string svg;
    EncodePrinterOutputSvg(printout.Output(), svg);
    return svg;
}

TEST(PrinterExportSvg, Documents) {
    struct Case {
        const char* mpName;
        Scene mScene;
        std::string mBody;  // after the root element's start
    };
    const uint32 white = 0x404040, red = 0x400000;
    const Case cases[] = {
        {"blank page", {QVPrinterGraphicsSpec::k1025, {}, {}}, ""},
        // Bounds 114.5 x (8 + 8 x 0.403175 + 0.09 + 8) mm; pitch 40.3175 units, radius 9. Byte
        // 1 of the ninth pin lies 8 pitches below byte 0; every disc is centred on its pin.
        {"nine pins",
         {QVPrinterGraphicsSpec::k1020, {{8.0f, {{10.0f, 0x1FF}, {12.345f, 0x003}}}}, {}},
         "<g transform=\"translate(0,800)\">\n<use x=\"1000\" l:href=\"#mFF\"/>\n<use x=\"1235\" l:href=\"#m03\"/>\n"
         "</g>\n<g transform=\"translate(0,1123)\">\n<use x=\"1000\" l:href=\"#m01\"/>\n</g>\n"
         "<defs>\n"
         "<path id=\"m01\" fill=\"black\" stroke=\"none\" d=\"M0,-9 a9,9 0 0 0 0,18 a9,9 0 0 0 0,-18\"/>\n"
         "<path id=\"m03\" fill=\"black\" stroke=\"none\" d=\"M0,-9 a9,9 0 0 0 0,18 a9,9 0 0 0 0,-18 "
         "M0,31 a9,9 0 0 0 0,18 a9,9 0 0 0 0,-18\"/>\n"
         "<path id=\"mFF\" fill=\"black\" stroke=\"none\" d=\"M0,-9 a9,9 0 0 0 0,18 a9,9 0 0 0 0,-18 "
         "M0,31 a9,9 0 0 0 0,18 a9,9 0 0 0 0,-18 M0,72 a9,9 0 0 0 0,18 a9,9 0 0 0 0,-18 "
         "M0,112 a9,9 0 0 0 0,18 a9,9 0 0 0 0,-18 M0,152 a9,9 0 0 0 0,18 a9,9 0 0 0 0,-18 "
         "M0,193 a9,9 0 0 0 0,18 a9,9 0 0 0 0,-18 M0,233 a9,9 0 0 0 0,18 a9,9 0 0 0 0,-18 "
         "M0,273 a9,9 0 0 0 0,18 a9,9 0 0 0 0,-18\"/>\n"
         "</defs>\n"},
        // Pitch 44.704, radius 28: centres at 0, 45, 89, 134, 179, 224 and 268.
        {"seven pins",
         {QVPrinterGraphicsSpec::k1025, {{20.5f, {{0.004f, 0x7F}}}}, {}},
         "<g transform=\"translate(0,2050)\">\n<use x=\"0\" l:href=\"#m7F\"/>\n</g>\n<defs>\n"
         "<path id=\"m7F\" fill=\"black\" stroke=\"none\" d=\"M0,-28 a28,28 0 0 0 0,56 a28,28 0 0 0 0,-56 "
         "M0,17 a28,28 0 0 0 0,56 a28,28 0 0 0 0,-56 M0,61 a28,28 0 0 0 0,56 a28,28 0 0 0 0,-56 "
         "M0,106 a28,28 0 0 0 0,56 a28,28 0 0 0 0,-56 M0,151 a28,28 0 0 0 0,56 a28,28 0 0 0 0,-56 "
         "M0,196 a28,28 0 0 0 0,56 a28,28 0 0 0 0,-56 M0,240 a28,28 0 0 0 0,56 a28,28 0 0 0 0,-56\"/>\n"
         "</defs>\n"},
        // Black first in the list, white drawn first; the two red strokes share a group.
        {"stroke groups",
         {QVPrinterGraphicsSpec::k1025,
          {},
          {{0, 1.0f, 2.0f, 3.0f, 4.0f}, {red, 5.0f, 6.005f, 7.0f, 8.0f}, {white, 9.0f, 10.0f, 11.0f, 12.0f},
           {red, 13.0f, 14.0f, 15.0f, 16.0f}}},
         "<g style=\"stroke:#FFFFFF; stroke-width:56; stroke-linecap:round; fill:none\">\n"
         "<line x1=\"900\" y1=\"1000\" x2=\"1100\" y2=\"1200\"/>\n</g>\n"
         "<g style=\"stroke:#FF0000; stroke-width:56; stroke-linecap:round; fill:none\">\n"
         "<line x1=\"500\" y1=\"601\" x2=\"700\" y2=\"800\"/>\n"
         "<line x1=\"1300\" y1=\"1400\" x2=\"1500\" y2=\"1600\"/>\n</g>\n"
         "<g style=\"stroke:#000000; stroke-width:56; stroke-linecap:round; fill:none\">\n"
         "<line x1=\"100\" y1=\"200\" x2=\"300\" y2=\"400\"/>\n</g>\n"},
    };
    const std::string roots[] = {
        "<svg width=\"10mm\" height=\"10mm\" viewBox=\"0 0 1000 1000\" version=\"1.1\"",
        "<svg width=\"114.5mm\" height=\"19.32mm\" viewBox=\"0 0 11450 1932\" version=\"1.1\"",
        "<svg width=\"215.9mm\" height=\"31.46mm\" viewBox=\"0 0 21590 3146\" version=\"1.1\"",
        "<svg width=\"215.9mm\" height=\"24.28mm\" viewBox=\"0 0 21590 2428\" version=\"1.1\"",
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].mpName);
        EXPECT_EQ(Svg(cases[i].mScene), kProlog + roots[i] + kNamespaces + cases[i].mBody + "</svg>\n");
    }
}

TEST(PrinterExportSvg, RealToolsAgree) {
    const bool haveRsvg = QVTestRunCommand("command -v rsvg-convert >/dev/null 2>&1") == 0;
    const bool haveXmllint = QVTestRunCommand("command -v xmllint >/dev/null 2>&1") == 0;
    if (!haveRsvg || !haveXmllint)
        GTEST_SKIP() << "rsvg-convert or xmllint missing (scripts/setup.sh installs librsvg2-bin, libxml2-utils)";
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    // Lone dots of every pin on lines at several heights and columns, and thick horizontal
    // strokes whose middle row covers whole pixels.
    const float pixel = 25.4f / 96;
    Scene s{QVPrinterGraphicsSpec::k1025, {}, {}};
    std::string dots;
    for (int line = 0; line < 3; ++line) {
        const float y = 10.0f + 7.3f * (float)line;
        Line l{y, {}};
        for (int pin = 0; pin < 7; ++pin) {
            const float x = 5.0f + 9.1f * (float)pin + 2.7f * (float)line;
            l.mColumns.push_back({x, 1u << pin});
            dots += std::to_string(x / pixel) + "," + std::to_string((y + 0.44704f * (float)pin) / pixel) + ";";
        }
        s.mLines.push_back(l);
    }
    std::string strokes;
    const uint32 colours[] = {0x400000, 0x002A10, 0x101040};
    for (int i = 0; i < 3; ++i) {
        const float y = (120.5f + 20.0f * (float)i) * pixel;
        s.mStrokes.push_back({colours[i], 20.0f, y, 60.0f, y});
        char item[40];
        snprintf(item, sizeof item, "%d,%d,%06X;", (int)(40.0f / pixel), 120 + 20 * i,
                 PrinterScreenColour(colours[i]) & 0xFFFFFF);
        strokes += item;
    }
    Printout printout(s);
    const std::string svg = dir / "page.svg", ours = dir / "ours.png", theirs = dir / "theirs.png";
    ASSERT_TRUE(SavePrinterOutputAsSVG(printout.Output(), svg.c_str()));
    std::vector<uint32> pixels;
    int w = 0, h = 0;
    RenderPrinterPage(printout.Output(), 96.0f, 0.28f, 215.9f, pixels, w, h);
    ASSERT_TRUE(SaveFramebufferAsPNG(pixels.data(), w, h, ours.c_str()));

    std::string out;
    EXPECT_EQ(QVTestRunCommand("xmllint --noout " + svg + " 2>&1", &out), 0) << out;
    EXPECT_EQ(out, "");
    ASSERT_EQ(QVTestRunCommand("rsvg-convert -d 96 -p 96 -b white -o " + theirs + " " + svg + " 2>&1", &out), 0)
        << out;
    out.clear();
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/printoutsvgcheck.py " +
                                   ours + " " + theirs + " '" + dots + "' '" + strokes + "' 2>&1",
                               &out),
              0)
        << out;
    float worst = 99;
    char colours_ok[32] = {};
    ASSERT_EQ(sscanf(out.c_str(), "%f\n%31[^\n]", &worst, colours_ok), 2) << out;
    // The centres lie within half a pixel of each other and of the dot's place (a disc drawn
    // from its top at the pin would be a whole radius, 1.06 pixels, low).
    EXPECT_LE(worst, 0.5f) << out;
    EXPECT_STREQ(colours_ok, "colours ok") << out;

    EXPECT_FALSE(SavePrinterOutputAsSVG(printout.Output(), (dir / "missing/page.svg").c_str()));
}

}  // namespace printoutsvg_test
