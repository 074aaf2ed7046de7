// The printer output rasterizer: its tables, renders of dots and pen strokes read from a
// graphical print-out, the buffer layout, the SIMD and portable variants, and the pixels of an
// independent model of the 8 x 8 sampling.
#include "support/testfiles.h"
#include "support/testpaths.h"

#include <base/cpufeatures.h>
#include <core/printeroutputs.h>
#include <devices/printer/printerrasterizer.h>
#include <pixmap/pngencoder.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace printerrasterizer_test {

// A print-out of single dots: one pin, so each column is one dot at the head position.
class Page {
public:
    // The radius is in page units, and the last value is the pin count, which is why Dot passes a
    // column mask of 1.
    explicit Page(float radius) : mSpec{200.0f, 0.0f, radius, 0.1f, true, 1} {
        mManager = QVCreatePrinterOutputManager();
        mOutput = mManager->CreateGraphicalOutput(L"Test", mSpec);
    }
    // The output is released before the manager that created it.
    ~Page() {
        mOutput->Release();
        mManager->Release();
    }
    // A copy would release the same two objects a second time.
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    // AddColumn takes just the x position, so the head's vertical position has to be set first.
    void Dot(float x, float y) {
        mOutput->SetVerticalPos(y);
        mOutput->AddColumn(x, 1);
    }
    // The colour holds one level per channel in the order red, green, blue. Levels run from 0
    // (full ink) to 64 (no ink), so 0x400000 prints as pure red.
    void Stroke(uint32 colour, float x1, float y1, float x2, float y2) { mOutput->AddVector(colour, x1, y1, x2, y2); }
    QVPrinterGraphicalOutput* operator->() { return mOutput; }
    QVPrinterGraphicalOutput* get() { return mOutput; }

private:
    QVPrinterGraphicsSpec mSpec;
    QVPrinterOutputManager* mManager;
    QVPrinterGraphicalOutput* mOutput;
};

// Ten pixels per page unit, the view's corner at the page origin.
constexpr QVPrinterRasterizer::ViewTransform kView{0.0f, 0.0f, 10.0f, 0.1f};

// The pixels of a render, top row first.
std::vector<uint32> Pixels(const KQPixmap& px) {
    std::vector<uint32> v;
    for (int y = 0; y < px.height; ++y) {
        // The pitch is in bytes and can be negative, hence the signed arithmetic. With 20 pixels a
        // row and a pitch of -80, row 1 starts 80 bytes before data.
        const uint32* row = (const uint32*)((const char*)px.data + (ptrdiff_t)y * px.pitch);
        v.insert(v.end(), row, row + px.width);
    }
    return v;
}

// Runs a test body with the processor flags given, then restores them.
class CPUFlags {
public:
    // The old flags are saved in the initializer, before the body overwrites them. The destructor
    // puts them back even when an ASSERT returns early.
    explicit CPUFlags(long flags) : mSaved(g_lCPUExtensionsEnabled) { g_lCPUExtensionsEnabled = flags; }
    ~CPUFlags() { g_lCPUExtensionsEnabled = mSaved; }

private:
    long mSaved;
};

TEST(PrinterRasterizerTest, Tables) {
    QVPrinterRasterizer r;
    // Pairs of inked samples out of 64 and the grey they give. The values follow the sRGB curve
    // over the share left white: 32 inked leaves 0.5, which encodes to 0.735, or 188 of 255.
    const std::pair<uint32, uint32> intensity[] = {{0, 255}, {16, 225}, {32, 188}, {48, 137},
                                                   {56, 99}, {60, 71},  {63, 34},  {64, 0}};
    // Multiplying by 0x010101 copies the grey into all three channels, so 188 (0xBC) becomes
    // 0xBCBCBC with the top byte zero.
    for (auto [n, v] : intensity)
        EXPECT_EQ(r.GetIntensity(n), v * 0x010101u) << n;
    // More ink may not give a lighter pixel.
    for (uint32 n = 1; n <= 64; ++n)
        EXPECT_LE(r.GetIntensity(n) & 0xFF, r.GetIntensity(n - 1) & 0xFF);

    // Each channel takes the order from its own start; level L leaves 64 - L samples inked.
    const uint32 starts[3] = {0, 7, 14};
    for (uint32 c = 0; c < 3; ++c) {
        // A set mask bit lets ink through: level 0 keeps all 64 samples and level 64 keeps none.
        EXPECT_EQ(r.GetDitherMask(0, c), ~(uint64)0);
        EXPECT_EQ(r.GetDitherMask(64, c), 0u);
        EXPECT_EQ(r.GetDitherMask(1, c), ~((uint64)1 << QVPrinterRasterizer::kDitherOrder[starts[c]]));
        for (uint32 level = 1; level <= 64; ++level) {
            // Going up one level must clear exactly one more bit, the next in the order, wrapping
            // at 64. For channel 2, level 51 looks up (14 + 50) % 64 = 0, the first entry of the
            // order.
            const uint64 cleared = r.GetDitherMask(level - 1, c) & ~r.GetDitherMask(level, c);
            EXPECT_EQ(cleared, (uint64)1 << QVPrinterRasterizer::kDitherOrder[(starts[c] + level - 1) % 64]);
        }
    }
    // The order is read at 64 positions, so if every bit turns up, none is repeated.
    uint64 all = 0;
    for (uint8 bit : QVPrinterRasterizer::kDitherOrder)
        all |= (uint64)1 << bit;
    EXPECT_EQ(all, ~(uint64)0);

    for (int k = 0; k < 8; ++k) {
        // Height of the sample in each of the eight rows, in eighths of a pixel. The offsets
        // measure it from the pixel's middle: row 0 gives (-0.4375 - 3.5) / 8 = -0.4921875. These
        // are binary fractions, so the floats can be compared exactly.
        const float q[8] = {-0.4375f, 1.0625f, 1.8125f, 3.3125f, 3.6875f, 5.1875f, 5.9375f, 7.4375f};
        EXPECT_EQ(QVPrinterRasterizer::kRowOffsets[k], (q[k] - 3.5f) / 8.0f);
        EXPECT_EQ(QVPrinterRasterizer::kRowShifts[k], -QVPrinterRasterizer::kRowShifts[7 - k]);
    }
    // The shift is the sample's distance from its row number: -0.4375 - 0 for row 0 and 3.3125 - 3
    // for row 3.
    EXPECT_EQ(QVPrinterRasterizer::kRowShifts[0], -0.4375f);
    EXPECT_EQ(QVPrinterRasterizer::kRowShifts[3], 0.3125f);
}

TEST(PrinterRasterizerTest, EmptyAndMissingPrintOuts) {
    QVPrinterRasterizer r;
    Page page(0.3f);
    // With the last argument false, a print-out with nothing in view gives a null result. With
    // true it gives a white image.
    EXPECT_FALSE(r.Render(page.get(), kView, 0, 0, 16, 8, false));
    const auto forced = r.Render(page.get(), kView, 0, 0, 16, 8, true);
    ASSERT_TRUE(forced);
    EXPECT_EQ(Pixels(*forced), std::vector<uint32>(16 * 8, 0xFFFFFF));

    // No print-out at all is a different case from an empty one: it gives a white image of the
    // requested size even without the force argument.
    const auto none = r.Render(nullptr, kView, 3, 4, 5, 7, false);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->width, 5);
    EXPECT_EQ(none->height, 7);
    EXPECT_EQ(none->format, kKQPixmapFormat_XRGB8888);
    EXPECT_EQ(Pixels(*none), std::vector<uint32>(5 * 7, 0xFFFFFF));

    // Dots only outside the view count as nothing to show.
    page.Dot(50.0f, 50.0f);
    // At ten pixels per unit the dot is centred at pixel 500 both ways, far outside the 16 x 8
    // view, and the result is null as for an empty page.
    EXPECT_FALSE(r.Render(page.get(), kView, 0, 0, 16, 8, false));
}

TEST(PrinterRasterizerTest, DotCoverage) {
    // Zero flags choose the portable code, the other value the SSE2 and POPCNT code. Both have to
    // meet the same expectations.
    for (long flags : {0L, (long)(kKQCPUExtSSE2 | kKQCPUExtPOPCNT)}) {
        SCOPED_TRACE(flags);
        CPUFlags cpu(flags);
        QVPrinterRasterizer r;
        {
            // Radius 5 pixels around the centre of pixel (10, 6).
            Page page(0.5f);
            // 1.05 x 10 = 10.5 and 0.65 x 10 = 6.5, the middle of pixel (10, 6).
            page.Dot(1.05f, 0.65f);
            const auto px = r.Render(page.get(), kView, 0, 0, 20, 12, false);
            ASSERT_TRUE(px);
            const std::vector<uint32> v = Pixels(*px);
            // The farthest corner of pixel (8, 6) is about 2.5 pixels from the centre, well inside
            // the radius of 5, so all its samples are inked. Pixel (19, 6) starts 8.5 pixels away
            // and stays white.
            EXPECT_EQ(v[6 * 20 + 10], 0u);
            EXPECT_EQ(v[6 * 20 + 8], 0u);
            EXPECT_EQ(v[0], 0xFFFFFFu);
            EXPECT_EQ(v[6 * 20 + 19], 0xFFFFFFu);
            // The pitch runs upward through the buffer: the top row is stored last.
            EXPECT_EQ(px->pitch, -4 * 20);
            // data points at the top row, the highest address of the twelve. Eleven rows back is
            // the bottom row, and from there row y is found at 11 - y.
            const uint32* bottomRowFirst = (const uint32*)px->data - 11 * 20;
            EXPECT_EQ(bottomRowFirst[(11 - 6) * 20 + 10], 0u);
        }
        {
            // A huge dot whose left edge lies 3.5 samples into pixel 2: half of its samples.
            Page page(1000.0f);
            // With a radius of 1000 units the edge is almost a straight vertical line. It lies at
            // 19.5 samples, and pixel 2 covers samples 16 to 23.
            page.Dot(1000.0f + 19.5f / 80.0f, 0.5f);
            const auto px = r.Render(page.get(), kView, 0, 0, 6, 4, false);
            ASSERT_TRUE(px);
            for (int y = 0; y < 4; ++y) {
                const uint32* row = (const uint32*)((const char*)px->data + y * px->pitch);
                // Four of the eight sample columns are inked, 32 samples of 64, which the
                // intensity table turns into 188, or 0xBC.
                EXPECT_EQ(std::vector<uint32>(row, row + 6),
                          (std::vector<uint32>{0xFFFFFF, 0xFFFFFF, 0xBCBCBC, 0, 0, 0}));
            }
        }
    }
}

TEST(PrinterRasterizerTest, PenColours) {
    struct Case {
        const char* name;
        std::vector<uint32> pens;
        uint32 expected;
    };
    // Ink adds up in each channel by itself. The red pen inks green and blue, the blue pen inks
    // red and green, so together they leave black. A white pen has level 64 in each channel and
    // puts down no ink, but the stroke still counts as something to render.
    const Case cases[] = {
        {"red", {0x400000}, 0xFF0000},
        {"green", {0x004000}, 0x00FF00},
        {"red over blue", {0x400000, 0x000040}, 0},
        {"white", {0x404040}, 0xFFFFFF},
        {"levels past 64 read as 64", {0xFF40C8}, 0xFFFFFF},
    };
    for (long flags : {0L, (long)(kKQCPUExtSSE2 | kKQCPUExtPOPCNT)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (flags ? " simd" : " portable"));
            CPUFlags cpu(flags);
            // Declared after the flags are set and destroyed before they are restored, as is the
            // rasterizer below.
            Page page(0.5f);
            for (uint32 pen : c.pens)
                page.Stroke(pen, 0.2f, 1.0f, 3.8f, 1.0f);
            QVPrinterRasterizer r;
            const auto px = r.Render(page.get(), kView, 0, 0, 40, 20, false);
            ASSERT_TRUE(px);
            const std::vector<uint32> v = Pixels(*px);
            // Rows 8-11 lie within 0.5 of the stroke's axis at y = 1.
            for (int y = 7; y <= 12; ++y) {
                // The stroke covers y from 5 to 15 and x from 2 to 38 in pixels, plus its round
                // ends. Columns 5 to 34 of rows 7 to 12 lie well inside, so they must have the
                // full colour with no edge shades.
                for (int x = 5; x < 35; ++x)
                    EXPECT_EQ(v[(size_t)y * 40 + x], c.expected) << x << "," << y;
            }
            // Rows 2 and 18 are beyond the five-pixel radius around y = 10.
            EXPECT_EQ(v[2 * 40 + 20], 0xFFFFFFu);
            EXPECT_EQ(v[18 * 40 + 20], 0xFFFFFFu);
        }
    }
}

TEST(PrinterRasterizerTest, ShortStrokeDrawsOnlyItsEnds) {
    QVPrinterRasterizer r;
    std::vector<uint32> shortStroke, ends;
    {
        Page page(0.3f);
        // 0.007 units is 0.07 of a pixel, about half the width of one sample.
        page.Stroke(0, 1.0f, 1.0f, 1.007f, 1.0f);
        shortStroke = Pixels(*r.Render(page.get(), kView, 0, 0, 20, 20, false));
    }
    {
        Page page(0.3f);
        // The reference image: two strokes of zero length, each of which draws a single dot at one
        // end of the short stroke.
        page.Stroke(0, 1.0f, 1.0f, 1.0f, 1.0f);
        page.Stroke(0, 1.007f, 1.0f, 1.007f, 1.0f);
        ends = Pixels(*r.Render(page.get(), kView, 0, 0, 20, 20, false));
    }
    EXPECT_EQ(shortStroke, ends);
    // Pixel (10, 10) touches the stroke's start and lies within the three-pixel radius. Pixel (14,
    // 10) begins four pixels to the right of it.
    EXPECT_EQ(shortStroke[10 * 20 + 10], 0u);
    EXPECT_EQ(shortStroke[10 * 20 + 14], 0xFFFFFFu);
}

TEST(PrinterRasterizerTest, SameImageAfterTrimBuffers) {
    Page page(0.25f);
    // Thirty dots that step right and cycle through nine heights, so many of them overlap. The
    // stroke after them has a different level in each channel: 16, 32 and 48.
    for (int i = 0; i < 30; ++i)
        page.Dot(0.3f + 0.11f * (float)i, 0.4f + 0.07f * (float)(i % 9));
    page.Stroke(0x102030, 0.1f, 0.2f, 3.0f, 2.1f);
    QVPrinterRasterizer r;
    const std::vector<uint32> first = Pixels(*r.Render(page.get(), kView, 0, 0, 36, 28, false));
    // The next render has to work again from trimmed buffers and reach the same pixels.
    r.TrimBuffers();
    EXPECT_EQ(Pixels(*r.Render(page.get(), kView, 0, 0, 36, 28, false)), first);
    // A smaller view reuses the larger buffers.
    const std::vector<uint32> part = Pixels(*r.Render(page.get(), kView, 4, 3, 10, 9, false));
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(part[(size_t)y * 10 + x], first[(size_t)(y + 3) * 36 + x + 4]);
    }
}

TEST(PrinterRasterizerTest, SpanFillVariantsAgree) {
    // A half-open run of sample columns in one sample row, eight columns to a pixel. An end at or
    // before first means an empty run.
    struct Span {
        int first, end;
    };
    // Mid-pixel starts and ends, one-sample and empty spans, and spans clamped at 0 and 8w.
    const std::vector<std::vector<Span>> cases = {
        {{3, 13}, {0, 1}, {7, 8}, {8, 9}, {5, 5}, {9, 4}, {0, 80}, {79, 80}},
        {{0, 0}, {1, 79}, {17, 40}, {40, 41}, {23, 57}, {64, 72}, {72, 80}, {31, 33}},
        {{2, 2}, {2, 3}, {12, 12}, {0, 8}, {8, 16}, {63, 65}, {15, 17}, {6, 74}},
    };
    QVPrinterRasterizer r;
    std::mt19937 rng(7);
    for (size_t i = 0; i < cases.size() + 200; ++i) {
        // bounds[0] has the first column of each of the eight sample rows and bounds[1] the end
        // column.
        int bounds[2][8];
        for (int k = 0; k < 8; ++k) {
            if (i < cases.size()) {
                bounds[0][k] = cases[i][(size_t)k].first;
                bounds[1][k] = cases[i][(size_t)k].end;
            } else {
                // Values from 0 to 80 cover both edges of a ten-pixel row. Many random pairs come
                // out reversed and must draw nothing.
                bounds[0][k] = (int)(rng() % 81);
                bounds[1][k] = (int)(rng() % 81);
            }
        }
        // The listed cases use levels 32, 5 and 16. The random ones take any level from 0 to 64 in
        // each channel.
        const uint32 colour = i < cases.size() ? 0x200510 : (uint32)(rng() % 65) << 16 | (rng() % 65) << 8 | rng() % 65;
        for (bool rgb : {false, true}) {
            SCOPED_TRACE(std::to_string(i) + (rgb ? " rgb" : " mono"));
            // A pixel takes one 64-bit mask in mono, and three in a row, red, green and blue, in
            // colour.
            const size_t bytes = 10 * (rgb ? 24 : 8);
            // Each variant starts from an empty row, otherwise it would show the other's ink.
            r.ResetMaskRow(10, rgb);
            rgb ? r.RenderTrapezoidRGB_Scalar(bounds, colour) : r.RenderTrapezoid_Scalar(bounds);
            // Copied out because the next variant draws into the same mask row.
            const std::vector<uint8> scalar(r.GetMaskRow(), r.GetMaskRow() + bytes);
            r.ResetMaskRow(10, rgb);
            // The mono fill has no use for a colour, so it is given 0.
            rgb ? r.RenderTrapezoid_SSE2<true>(bounds, colour) : r.RenderTrapezoid_SSE2<false>(bounds, 0);
            const std::vector<uint8> sse2(r.GetMaskRow(), r.GetMaskRow() + bytes);
            EXPECT_EQ(scalar, sse2);

            // Against the definition: row k of pixel p has bit 7 - c for each inked column.
            const uint64 dither[3] = {r.GetDitherMask((colour >> 16) & 0xFF, 0), r.GetDitherMask((colour >> 8) & 0xFF, 1),
                                      r.GetDitherMask(colour & 0xFF, 2)};
            for (int p = 0; p < 10; ++p) {
                for (int c = 0; c < (rgb ? 3 : 1); ++c) {
                    // Builds the mask sample by sample. A run of 3 to 13 in row 0 sets bits 4 to 0
                    // of pixel 0 (0x1F) and bits 7 to 3 of pixel 1 (0xF8).
                    uint64 expected = 0;
                    for (int k = 0; k < 8; ++k)
                        for (int col = 0; col < 8; ++col)
                            if (8 * p + col >= bounds[0][k] && 8 * p + col < bounds[1][k])
                                expected |= (uint64)1 << (8 * k + 7 - col);
                    if (rgb)
                        expected &= dither[c];
                    uint64 got;
                    // Row k is byte k of the pixel's mask, which on a little-endian machine makes
                    // it bits 8k to 8k + 7 of the word.
                    memcpy(&got, scalar.data() + (size_t)p * (rgb ? 24 : 8) + 8 * c, 8);
                    EXPECT_EQ(got, expected) << p << " " << c;
                }
            }
        }
    }
}

TEST(PrinterRasterizerTest, ReductionVariantsAgree) {
    QVPrinterRasterizer r;
    std::mt19937_64 rng(11);
    // The same 1536 bytes serve both formats: 192 mono pixels of 8 bytes or 64 colour pixels of
    // 24.
    std::vector<uint8> mask(24 * 64);
    for (size_t i = 0; i < mask.size(); i += 8) {
        // Whole, empty and random pixels.
        const uint64 v = (i / 8) % 5 == 0 ? ~(uint64)0 : (i / 8) % 5 == 1 ? 0 : rng() & rng();
        memcpy(&mask[i], &v, 8);
    }
    for (bool rgb : {false, true}) {
        const size_t count = rgb ? 64 : 192;
        std::vector<uint32> a(count), b(count);
        rgb ? r.DownsampleRGB8x8_Scalar(a.data(), mask.data(), count) : r.Downsample8x8_Scalar(a.data(), mask.data(), count);
        rgb ? r.DownsampleRGB8x8_POPCNT64(b.data(), mask.data(), count)
            : r.Downsample8x8_POPCNT64(b.data(), mask.data(), count);
        EXPECT_EQ(a, b);
        for (size_t p = 0; p < count; ++p) {
            uint32 expected = 0;
            for (int c = 0; c < (rgb ? 3 : 1); ++c) {
                uint64 v;
                memcpy(&v, &mask[p * (rgb ? 24 : 8) + 8 * (size_t)c], 8);
                // The reference result: count the inked samples and look the grey up. In colour,
                // each channel keeps just its own byte of that grey, for example 0x00FF00 for
                // green.
                const uint32 grey = r.GetIntensity((uint32)__builtin_popcountll(v));
                expected |= rgb ? grey & (0xFF0000u >> (8 * c)) : grey;
            }
            EXPECT_EQ(a[p], expected) << p;
        }
    }
}

// What one comparison draws, passed to the rasterizer through a Page and to the Python scripts as
// a text file.
struct Scene {
    std::vector<std::pair<float, float>> dots;
    std::vector<QVPrinterGraphicalOutput::RenderVector> strokes;
};

// The rasterizer's pixels of a scene and the model's, top row first.
// With blackOnly, also librsvg's rendering of the scene as circles and round-capped lines.
void CompareWithModel(const Scene& scene, float radius, const QVPrinterRasterizer::ViewTransform& view, int x, int y,
                      uint32 w, uint32 h, bool blackOnly) {
    Page page(radius);
    for (auto [dx, dy] : scene.dots)
        page.Dot(dx, dy);
    for (const auto& v : scene.strokes)
        page.Stroke(v.colour, v.x1, v.y1, v.x2, v.y2);
    QVPrinterRasterizer r;
    const auto px = r.Render(page.get(), view, x, y, w, h, false);
    ASSERT_TRUE(px);
    const std::vector<uint32> ours = Pixels(*px);

    QVTestTempDir dir("qvraster");
    ASSERT_TRUE(dir.ok());
    FILE* fp = fopen((dir / "scene.txt").c_str(), "w");
    ASSERT_TRUE(fp);
    // %a writes the floats in hexadecimal without rounding, so the model works from exactly the
    // same numbers.
    fprintf(fp, "view %a %a %a %a %d %d %u %u %a\n", view.mX, view.mY, view.mPixelsPerUnit, view.mUnitsPerPixel, x, y,
            w, h, radius);
    for (auto [dx, dy] : scene.dots)
        fprintf(fp, "dot %a %a\n", dx, dy);
    for (const auto& v : scene.strokes)
        fprintf(fp, "vec %x %a %a %a %a\n", v.colour, v.x1, v.y1, v.x2, v.y2);
    fclose(fp);
    std::string out;
    // 2>&1 also catches the error stream, so a Python traceback shows up in the failure message.
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/rastermodel.py " +
                                   (dir / "scene.txt") + " " + (dir / "model.txt") + " 2>&1",
                               &out),
              0)
        << out;
    fp = fopen((dir / "model.txt").c_str(), "r");
    ASSERT_TRUE(fp);
    std::vector<uint32> model;
    unsigned v;
    // Reads hexadecimal pixels until the text ends. The size check below comes before the
    // comparison, which indexes both lists together.
    while (fscanf(fp, "%x", &v) == 1)
        model.push_back(v);
    fclose(fp);
    ASSERT_EQ(model.size(), ours.size());
    size_t mismatches = 0, inked = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        // Counts the pixels that are not white. More than a twentieth must be, 240 of an 80 x 60
        // image, so two blank images cannot pass as equal.
        inked += ours[i] != 0xFFFFFF;
        // The counter goes up for every differing pixel, but just the first ten are reported one
        // by one.
        if (ours[i] != model[i] && ++mismatches <= 10)
            ADD_FAILURE() << "pixel " << i % w << "," << i / w << ": " << std::hex << ours[i] << " vs " << model[i];
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GT(inked, ours.size() / 20);

    if (!blackOnly)
        return;
    fp = fopen((dir / "ours.txt").c_str(), "w");
    ASSERT_TRUE(fp);
    // One image row per line of text, six hexadecimal digits for each pixel.
    for (size_t i = 0; i < ours.size(); ++i)
        fprintf(fp, "%06x%c", ours[i], (i + 1) % w ? ' ' : '\n');
    fclose(fp);
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/svgcheck.py " +
                                   (dir / "scene.txt") + " " + (dir / "ours.txt") + " " + (dir / "") + " 2>&1",
                               &out),
              0)
        << out;
    // A zero exit code is not enough: the last line of the output has to be "ok", with some line
    // before it.
    EXPECT_TRUE(out.ends_with("\nok\n")) << out;
}

TEST(PrinterRasterizerTest, MatchesSamplingModel) {
    std::mt19937 rng(5);
    // Picks one of 100000 even steps from lo up to just below hi. The fixed seed gives the same
    // scenes on each run.
    const auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * (float)(rng() % 100000) / 100000.0f; };
    Scene dots;
    for (int i = 0; i < 60; ++i)
        dots.dots.push_back({uniform(0.5f, 7.0f), uniform(0.5f, 5.0f)});
    // A view shifted by whole pixels over a page offset, 12.5 pixels per unit.
    const QVPrinterRasterizer::ViewTransform view{0.3f, -0.2f, 12.5f, 0.08f};
    {
        SCOPED_TRACE("dots");
        CompareWithModel(dots, 0.22f, view, 3, 2, 80, 60, false);
    }

    Scene pens = dots;
    // Keeps the first twenty dots and mixes them with the strokes. A stroke has its own colour, so
    // this scene covers dots and pens together.
    pens.dots.resize(20);
    const uint32 colours[] = {0x400000, 0x004000, 0x000040, 0x202020, 0x401008, 0};
    // Horizontal, vertical and slanted strokes, some drawn leftwards or upwards. The one from 4.0
    // to 4.005 is 0.0625 of a pixel long, half a sample, and takes the short-stroke path.
    const float ends[][4] = {{0.5f, 1.0f, 6.5f, 1.0f}, {1.0f, 0.4f, 1.0f, 5.0f},  {0.7f, 0.7f, 6.0f, 4.5f},
                             {6.3f, 0.6f, 1.2f, 4.8f}, {4.0f, 4.0f, 4.005f, 4.0f}, {2.0f, 5.0f, 5.5f, 0.3f},
                             {3.0f, 3.0f, 3.0f, 1.0f}, {7.0f, 2.5f, 0.2f, 2.5f}};
    size_t i = 0;
    for (const auto& e : ends) {
        // Eight strokes share six colours, so the last two use the first two colours again.
        pens.strokes.push_back({colours[i % 6], e[0], e[1], e[2], e[3]});
        ++i;
    }
    {
        SCOPED_TRACE("pens");
        CompareWithModel(pens, 0.3f, view, 3, 2, 80, 60, false);
    }
    // librsvg blends overlapping anti-aliased shapes one over the other, so its scenes keep them
    // apart: a grid of dots at scattered offsets, and separate strokes of one pen.
    Scene apart;
    // Dots are spaced 0.9 apart and moved by less than 0.2, so their centres stay at least 0.7
    // apart. That is more than two radii (0.6), and no two dots overlap.
    for (int row = 0; row < 5; ++row) {
        for (int col = 0; col < 7; ++col)
            apart.dots.push_back({0.8f + (float)col * 0.9f + uniform(0.0f, 0.2f), 0.6f + (float)row * 0.9f + uniform(0.0f, 0.2f)});
    }
    {
        SCOPED_TRACE("dots apart");
        CompareWithModel(apart, 0.3f, view, 3, 2, 80, 60, true);
    }
    Scene strokes;
    // Colour 0 inks all channels, which gives the black that svgcheck.py is run for. The last
    // stroke, 0.003 units long, brings in a near-zero length.
    const float apartEnds[][4] = {{0.7f, 0.6f, 6.8f, 0.9f}, {0.8f, 1.8f, 3.0f, 4.9f}, {6.6f, 1.9f, 4.2f, 4.8f},
                                  {3.6f, 1.7f, 3.6f, 3.2f}, {4.0f, 5.2f, 4.003f, 5.2f}};
    for (const auto& e : apartEnds)
        strokes.strokes.push_back({0, e[0], e[1], e[2], e[3]});
    {
        SCOPED_TRACE("one pen");
        CompareWithModel(strokes, 0.3f, view, 3, 2, 80, 60, true);
    }
}

// The bottom-up image goes through the PNG writer as it is: pngcheck accepts the file and its
// pixels read back top row first.
TEST(PrinterRasterizerTest, ImageWritesAsPNG) {
    Page page(0.3f);
    page.Dot(0.5f, 0.4f);
    page.Stroke(0x400000, 0.2f, 1.2f, 2.8f, 1.6f);
    QVPrinterRasterizer r;
    const auto px = r.Render(page.get(), kView, 0, 0, 30, 20, false);
    ASSERT_TRUE(px);
    std::unique_ptr<IKQImageEncoderPNG> encoder(KQCreateImageEncoderPNG());
    const void* data = nullptr;
    uint32 size = 0;
    // Returns the encoded file through data and size. The encoder stays in scope until the bytes
    // are on disk.
    encoder->Encode(*px, data, size, false);
    QVTestTempDir dir("qvrasterpng");
    ASSERT_TRUE(dir.ok());
    FILE* fp = fopen((dir / "page.png").c_str(), "wb");
    ASSERT_TRUE(fp);
    ASSERT_EQ(fwrite(data, 1, size, fp), size);
    fclose(fp);
    std::string out;
    EXPECT_EQ(QVTestRunCommand("pngcheck " + (dir / "page.png") + " 2>&1", &out), 0) << out;
    std::string decoded;
    // Pillow lists the decoded pixels from the top row down, the order in which Pixels reads the
    // bottom-up image. print ends its line with a newline, which the comparison adds to expected.
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) +
                                   " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert('RGB'); "
                                   "print(' '.join('%02x%02x%02x' % p for p in im.getdata()))\" " +
                                   (dir / "page.png"),
                               &decoded),
              0);
    std::string expected;
    for (uint32 v : Pixels(*px)) {
        char hex[8];
        // Six digits and the terminator fit because the top byte of a pixel is zero.
        snprintf(hex, sizeof hex, "%06x", v);
        expected += (expected.empty() ? "" : " ") + std::string(hex);
    }
    EXPECT_EQ(decoded, expected + "\n");
    // The red stroke and the black dot must both be there, so a blank page would not pass.
    EXPECT_NE(expected.find("ff0000"), std::string::npos);
    EXPECT_NE(expected.find("000000"), std::string::npos);
}

}  // namespace printerrasterizer_test
