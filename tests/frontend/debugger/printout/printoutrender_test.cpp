// The page rasteriser against an independent numpy model (printoutmodel.py) on a table of views
// of printed dots and pen strokes, and the whole-page sizes: a blank page, a long page scaled
// under the pixel cap.
#include <frontend/debugger/printout/printoutrender.h>

#include "printoutfixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace printoutrender_test {

using namespace printout_fixture;

constexpr float k96 = 96 * 0.03937008f;

int ChannelDiff(uint32 a, uint32 b) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF)));
    return worst;
}

TEST(PrinterRender, MatchesTheModel) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    Scene pin0Bottom{{60.0f, 8.0f, 0.3f, 0.5f, false, 9}, {}, {}};
    pin0Bottom.mLines = {{5.0f, {{2.0f, 0x1FF}, {2.6f, 0x101}, {3.2f, 0x0F0}}}};
    pin0Bottom.mStrokes = {{0x004040, 1.0f, 4.0f, 6.0f, 9.5f}, {0x400040, 6.0f, 4.0f, 1.0f, 9.5f}};
    // Text lines of overlapping columns (0.42 mm apart, dots 0.56 mm wide) over several bands of
    // rows, one of them crossed by a stroke, at 96 DPI and zoomed in.
    Scene text{QVPrinterGraphicsSpec::k1025, {}, {}};
    uint32 seed = 7;
    for (int line = 0; line < 3; ++line) {
        Line l{8.0f + 4.2333f * (float)line, {}};
        for (int c = 0; c < 36; ++c) {
            seed = seed * 1103515245u + 12345u;
            l.mColumns.push_back({3.0f + 0.42333f * (float)c, c % 6 == 5 ? 0u : (seed >> 16) & 0x7F});
        }
        text.mLines.push_back(l);
    }
    text.mStrokes = {{0x400000, 2.0f, 9.0f, 20.0f, 13.0f}};
    struct Case {
        const char* mpName;
        Scene mScene;
        PrinterViewTransform mView;
        uint32 mWidth, mHeight;
    };
    const Case cases[] = {
        {"top left corner at 96 DPI", MixedScene(), View(-5.0f, -3.0f, k96), 140, 80},
        {"right paper edge, zoomed", MixedScene(), View(203.0f, 1.0f, 8.0f), 140, 120},
        {"crossing strokes, close up", MixedScene(), View(13.0f, 2.5f, 20.0f), 280, 150},
        {"left of the paper", MixedScene(), View(-100.0f, 0.0f, k96), 60, 40},
        {"right of the paper", MixedScene(), View(230.0f, 0.0f, k96), 60, 40},
        {"above the paper", MixedScene(), View(0.0f, -50.0f, k96), 60, 40},
        {"pin 0 at the bottom, 9 pins", pin0Bottom, View(0.0f, 3.0f, 12.0f), 100, 90},
        {"text lines at 96 DPI", text, View(1.5f, 6.0f, k96), 70, 50},
        {"text lines close up", text, View(2.5f, 7.3f, 13.0f), 200, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        Printout printout(c.mScene);
        std::vector<uint32> pixels(c.mWidth * c.mHeight, 0x12345678);
        RenderPrinterOutput(printout.Output(), c.mView, pixels.data(), c.mWidth, c.mHeight,
                            c.mScene.mSpec.mDotRadius, c.mScene.mSpec.mPageWidth);
        const std::vector<uint32> model = ModelRender(dir, c.mScene, c.mView, c.mWidth, c.mHeight);
        ASSERT_EQ(model.size(), pixels.size());
        size_t wrong = 0, inked = 0;
        int worst = 0;
        for (size_t i = 0; i < pixels.size(); ++i) {
            const int d = ChannelDiff(pixels[i], model[i]);
            wrong += d != 0;
            worst = std::max(worst, d);
            inked += model[i] != kPrinterPaperColour && model[i] != kPrinterSurroundColour;
        }
        EXPECT_EQ(wrong, 0u) << "worst channel difference " << worst;
        // The inked views show something; the views off the paper are wholly grey.
        if (c.mView.mOriginX < -50 || c.mView.mOriginX > 220 || c.mView.mOriginY < -20)
            EXPECT_EQ(inked, 0u);
        else
            EXPECT_GT(inked, 20u);
    }
}

// Where a red and a blue stroke cross, the pixel is the colour of the first one in list order,
// at full strength; a zero-length stroke leaves a disc of its dot radius.
TEST(PrinterRender, FirstShapeGivesTheColour) {
    Printout printout(MixedScene());
    const float ppm = 20.0f;
    const PrinterViewTransform t = View(13.0f, 2.5f, ppm);
    const uint32 w = 280, h = 150;
    std::vector<uint32> pixels(w * h);
    RenderPrinterOutput(printout.Output(), t, pixels.data(), w, h, 0.28f, 215.9f);
    const auto at = [&](float x, float y) {
        return pixels[(size_t)((y - t.mOriginY) * ppm) * w + (size_t)((x - t.mOriginX) * ppm)];
    };
    EXPECT_EQ(at(19.0f, 6.0f), 0xFFFF0000u);   // red first, blue second
    EXPECT_EQ(at(19.0f, 8.0f), 0xFF0000FFu);   // blue alone
    EXPECT_EQ(at(16.0f, 6.0f), 0xFFFF0000u);
    EXPECT_EQ(at(26.0f, 7.0f), PrinterScreenColour(0x002A00));
    EXPECT_EQ(at(26.0f, 7.4f), kPrinterPaperColour);  // beyond the disc's radius
}

TEST(PrinterRender, ScreenColours) {
    struct Case {
        uint32 mLinear, mScreen;
    };
    // 255 x the sRGB transfer of c / 64, rounded: 1 -> 33.53 -> 34 (the table is python's).
    const Case cases[] = {
        {0x000000, 0xFF000000}, {0x404040, 0xFFFFFFFF}, {0x200000, 0xFFBC0000}, {0x000100, 0xFF002200},
        {0x000010, 0xFF000089}, {0xFF0080, 0xFFFF00FF},  // above 64 saturates
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrinterScreenColour(c.mLinear), c.mScreen) << std::hex << c.mLinear;
}

TEST(PrinterRender, WholePageSizes) {
    {
        Scene blank{QVPrinterGraphicsSpec::k1025, {}, {}};
        Printout printout(blank);
        std::vector<uint32> pixels;
        int w = -1, h = -1;
        RenderPrinterPage(printout.Output(), 96.0f, 0.28f, 215.9f, pixels, w, h);
        EXPECT_EQ(w, 38);
        EXPECT_EQ(h, 38);
        ASSERT_EQ(pixels.size(), 38u * 38u);
        for (uint32 p : pixels)
            ASSERT_EQ(p, kPrinterPaperColour);
    }
    struct Case {
        float mLineY, mDpi;
        int mWidth, mHeight;
    };
    // 215.9 mm wide; the height is the lowest dot + radius + the 8 mm margin. The scaled sizes
    // come from sqrt(2^26 / (w x h)) applied to the ceilings, whole parts kept.
    const Case cases[] = {
        {8.0f, 96.0f, 816, 72},            // one line: 8 + 6 x 0.44704 + 0.28 + 8 = 18.96 mm
        {5000.0f, 300.0f, 1700, 39466},    // 2550 x 59185 scaled by 0.6668
        {100000.0f, 300.0f, 380, 176314},  // 2550 x 1181232 scaled by 0.1493
        {1e9f, 300.0f, 3, 17630459},       // 2550 x 11811023620 scaled to three columns
        {1e11f, 300.0f, 0, 0},             // the width would scale below one pixel: no picture
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLineY);
        Scene s{QVPrinterGraphicsSpec::k1025, {{c.mLineY, {{10.0f, 0x7F}}}}, {}};
        Printout printout(s);
        int w = 0, h = 0;
        PrinterPageSize(printout.Output(), c.mDpi, w, h);
        EXPECT_EQ(w, c.mWidth);
        EXPECT_EQ(h, c.mHeight);
        EXPECT_LE((double)w * h, 67108864.0);
        EXPECT_EQ(w == 0, h == 0);
    }
}

}  // namespace printoutrender_test
