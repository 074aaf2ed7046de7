// The palette generator against a double-precision numpy model of the same definitions, and
// the invariants that hold whatever the parameters.
#include "colormodel.h"

#include <chips/video/displayvars.h>
#include <chips/video/gtia.h>
#include <chips/video/palettegen.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

namespace palettegen_test {

using namespace videotest;
using nsKQVecMath::kqfloat32x3;

// Returned by value, so a test can change fields of the result without altering the built-in
// preset.
QVColorParams Preset(const char* tag) {
    return QVGetColorPresetByIndex(QVGetColorPresetIndexByTag(tag));
}

QVMonitorMode ParseMonitor(const std::string& s) {
    return QVParseEnum<QVMonitorMode>(KQStringSpanA(s.c_str())).mValue;
}

// Shift 0 picks blue, 8 green and 16 red: 0x123456 with shift 8 gives 0x34. The result is signed
// so that differences of two channels can go negative.
int Channel(uint32 c, int shift) {
    return (int)((c >> shift) & 0xFF);
}

// Largest per-channel difference of two 0x??RRGGBB colours.
int MaxChannelDiff(uint32 a, uint32 b) {
    // The top byte takes no part, so the luma byte of the uncorrected palettes is not compared
    // here. 0x102030 against 0x11202E gives 2, from blue.
    int d = 0;
    for (int s : {0, 8, 16})
        d = std::max(d, std::abs(Channel(a, s) - Channel(b, s)));
    return d;
}

QVColorPaletteGenerator Generate(const QVColorParams& p, QVMonitorMode mode = QVMonitorMode::kColor) {
    QVColorPaletteGenerator g;
    g.Generate(p, mode);
    return g;
}
TEST(PaletteGenTest, MatchingMatricesAgreeWithTheModel) {
    // An empty model would let the loop below pass without a single comparison, so it has to fail
    // here.
    const std::vector<ModelLine> model = RunColorModel();
    ASSERT_FALSE(model.empty()) << "the numpy model did not run (" << QV_PYTHON3 << ")";

    int matrices = 0;
    for (const ModelLine& line : model) {
        if (line.mWords[0] != "matrix")
            continue;
        SCOPED_TRACE(line.mWords[1] + " from " + line.mWords[2]);
        // The preset selects the source primaries, and the correction mode set next selects the
        // target space. Together they decide the matrix.
        QVColorParams p = Preset(line.mWords[2] == "ebu" ? "default_pal" : "default_ntsc");
        p.color_correction = line.mWords[1] == "srgb" ? QVColorMatchingMode::kSRGB : QVColorMatchingMode::kAdobeRGB;
        const QVColorPaletteGenerator g = Generate(p);
        ASSERT_TRUE(g.mbHasColorMatchingMatrix);
        // Words 3 to 11 hold the matrix row by row: i = 5 compares m[1][2] with word 8.
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(g.mColorMatchingMatrix.m[i / 3][i % 3], std::strtod(line.mWords[3 + i].c_str(), nullptr), 2e-6);
        ++matrices;

        // The EBU primaries almost coincide with sRGB's; NTSC 1953 red lies well outside them.
        const kqfloat3x3& m = g.mColorMatchingMatrix;
        if (line.mWords[1] == "srgb" && line.mWords[2] == "ebu") {
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(m.m[j][k], j == k ? 1.0 : 0.0, 0.05);
        }
        if (line.mWords[1] == "srgb" && line.mWords[2] == "ntsc1953") {
            EXPECT_NEAR(m.m[0][0], 1.51, 0.01);
        }
    }
    // Two target spaces times two sets of primaries. The count catches a model run that printed
    // only some of them.
    EXPECT_EQ(matrices, 4);
}

TEST(PaletteGenTest, PalettesAgreeWithTheModelWithinOneStep) {
    const std::vector<ModelLine> model = RunColorModel();
    ASSERT_FALSE(model.empty());

    int palettes = 0;
    for (const ModelLine& line : model) {
        if (line.mWords[0] != "palette")
            continue;
        SCOPED_TRACE(line.mWords[1] + " " + line.mWords[2]);
        // Three leading words and four blocks of 256 colours make 1027 words. This must stop the
        // test on a mismatch, since the loops below index the words unchecked.
        ASSERT_EQ(line.mWords.size(), 3u + 4 * 256);
        const QVColorPaletteGenerator g = Generate(Preset(line.mWords[1].c_str()), ParseMonitor(line.mWords[2]));
        // The order has to match the blocks of the model line: entry 10 of block 2, the
        // uncorrected palette, is word 3 + 512 + 10 = 525.
        const uint32* ours[4] = {g.mPalette, g.mExtendedPalette, g.mUncorrectedPalette, g.mUncorrectedExtendedPalette};
        int exact = 0;
        for (int k = 0; k < 4; ++k) {
            for (int i = 0; i < 256; ++i) {
                const uint32 want = (uint32)std::strtoul(line.mWords[3 + 256 * k + i].c_str(), nullptr, 16);
                const int diff = MaxChannelDiff(ours[k][i], want);
                EXPECT_LE(diff, 1) << "palette " << k << " entry " << i;
                // Adds 1 for an identical colour. Of the 1024 entries at most 24 may then be a
                // step off.
                exact += diff == 0;
            }
        }
        // Single against double precision: a step apart only where a value lands on a boundary.
        EXPECT_GE(exact, 1000);
        ++palettes;
    }
    EXPECT_EQ(palettes, 12 + 5);
}

TEST(PaletteGenTest, EntryZeroAndTheExtendedForms) {
    const QVColorPaletteGenerator g = Generate(Preset("default_ntsc"));
    EXPECT_EQ(g.mPalette[0], 0x000000u);
    // The extended form puts black at 64 and leaves room below it: 64 - 0.04 * 127 = 58.92. The
    // displayed colour is already clamped to 0, so it gives exactly 64, or 0x40.
    EXPECT_EQ(g.mExtendedPalette[0], 0x404040u);
    // A luma of -0.04 gives 58.92 in the extended form: 59.
    EXPECT_EQ(g.mUncorrectedExtendedPalette[0], 0x3B3B3Bu);
    EXPECT_EQ(g.mUncorrectedPalette[0] >> 24, 0u);
    EXPECT_EQ(g.mOutputGamma, 0.0f);
    EXPECT_FALSE(g.mbHasMonoTint);
}

TEST(PaletteGenTest, HueRangeZeroGivesOneHueAndSaturationZeroGivesGreys) {
    QVColorParams p = Preset("default_ntsc");
    p.hue_range = 0;
    QVColorPaletteGenerator g = Generate(p);
    // Row 1 is the reference. Row 0 is left out because it carries no hue, and the check after the
    // loop shows that the other rows still do.
    for (int n = 2; n < 16; ++n)
        for (int m = 0; m < 16; ++m)
            EXPECT_EQ(g.mPalette[n * 16 + m], g.mPalette[16 + m]);
    EXPECT_NE(g.mPalette[16 + 8], g.mPalette[8]);

    p = Preset("default_pal");
    p.saturation = 0;
    g = Generate(p);
    for (int i = 0; i < 256; ++i) {
        const uint32 c = g.mPalette[i];
        // With no chroma left, only the low four bits, the luma step, may decide the colour.
        EXPECT_EQ(c, g.mPalette[i & 15]);
        EXPECT_EQ(Channel(c, 0), Channel(c, 8));
        EXPECT_EQ(Channel(c, 8), Channel(c, 16));
    }
}

TEST(PaletteGenTest, WithoutCorrectionThePaletteIsTheUncorrectedOne) {
    for (const char* tag : {"default_pal", "ntsc_xl_1702", "orvane"}) {
        SCOPED_TRACE(tag);
        const QVColorPaletteGenerator g = Generate(Preset(tag));
        EXPECT_FALSE(g.mbHasColorMatchingMatrix);
        // (The extended forms differ below black, where the displayed one is clamped.)
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ(g.mPalette[i], g.mUncorrectedPalette[i] & 0xFFFFFF);
    }
}

TEST(PaletteGenTest, QuantisationRoundsTiesToEven) {
    // A brightness whose product with 255 is exactly k + 0.5 in single precision.
    auto tie = [](float target) {
        float b = target / 255.0f;
        // The division may round to a neighbour of the wanted value, so b moves one representable
        // float at a time until the product is exact. The walk is bounded; the ASSERT_EQ below
        // catches a target it did not reach.
        for (int i = 0; i < 64 && b * 255.0f != target; ++i)
            b = std::nextafter(b, b * 255.0f < target ? 1.0f : 0.0f);
        return b;
    };
    QVColorParams p = Preset("default_pal");
    // Without contrast and saturation every entry depends on brightness alone, so the entry tested
    // below is an arbitrary one.
    p.contrast = 0;
    p.saturation = 0;
    // Rounding halves up would give 3 and 101 for the first and last target, and truncation would
    // give 3 for the middle one.
    for (const auto& [target, expected] : {std::pair{2.5f, 2}, std::pair{3.5f, 4}, std::pair{100.5f, 100}}) {
        p.brightness = tie(target);
        ASSERT_EQ(p.brightness * 255.0f, target);
        const QVColorPaletteGenerator g = Generate(p);
        EXPECT_EQ(g.mPalette[0x37], (uint32)expected * 0x010101u) << target;
    }
}

TEST(PaletteGenTest, LumaByteOfTheUncorrectedPalette) {
    QVColorParams p = Preset("default_pal");
    p.saturation = 0;
    p.contrast = 0;
    p.brightness = 1.0f;
    EXPECT_EQ(Generate(p).mUncorrectedPalette[5], 0xFFFFFFFFu);
    p.brightness = -0.5f;
    // Negative light is clamped in all four bytes, luma included.
    EXPECT_EQ(Generate(p).mUncorrectedPalette[5], 0x00000000u);
    // 54 R + 183 G + 19 B: green weighs most.
    p = Preset("default_ntsc");
    const QVColorPaletteGenerator g = Generate(p);
    for (int i = 0; i < 256; ++i) {
        const uint32 c = g.mUncorrectedPalette[i];
        // The weights add up to 256 and the 128 rounds to nearest: pure red 255 gives (13770 +
        // 128) >> 8 = 54, and white gives 255.
        EXPECT_EQ(c >> 24, (54u * Channel(c, 16) + 183u * Channel(c, 8) + 19u * Channel(c, 0) + 128u) >> 8);
    }
}

TEST(PaletteGenTest, MonochromeMonitorsHaveTwoHueRowsAndNoMatrix) {
    for (QVMonitorMode mode : {QVMonitorMode::kMonoGreen, QVMonitorMode::kMonoAmber, QVMonitorMode::kMonoBluishWhite,
                               QVMonitorMode::kMonoWhite}) {
        SCOPED_TRACE((int)mode);
        const QVColorPaletteGenerator g = Generate(Preset("default_ntsc"), mode);
        EXPECT_FALSE(g.mbHasColorMatchingMatrix);
        EXPECT_TRUE(g.mbHasMonoTint);
        std::set<uint32> colors(g.mPalette, g.mPalette + 256);
        // Row 0 and one shared row for hues 1 to 15 give at most 32 colours. There may be fewer,
        // as entries can coincide.
        EXPECT_LE(colors.size(), 32u);
        for (int i = 32; i < 256; ++i)
            EXPECT_EQ(g.mPalette[i], g.mPalette[16 + (i & 15)]);

        // The linear tint is scaled to unit luminance.
        kqfloat32x3 tint;
        ASSERT_TRUE(QVColorPaletteGenerator::GetMonoColorLinear(mode, tint));
        EXPECT_NEAR(QVLinearLuminance(tint), 1.0f, 1e-5f);
    }
    kqfloat32x3 tint;
    EXPECT_FALSE(QVColorPaletteGenerator::GetMonoColor(QVMonitorMode::kColor, tint));
    EXPECT_FALSE(QVColorPaletteGenerator::GetMonoColor(QVMonitorMode::kPeritel, tint));

    // A green phosphor: green dominates every lit entry.
    const QVColorPaletteGenerator g = Generate(Preset("default_ntsc"), QVMonitorMode::kMonoGreen);
    EXPECT_GT(Channel(g.mPalette[0x0A], 8), Channel(g.mPalette[0x0A], 16));
    EXPECT_GT(Channel(g.mPalette[0x0A], 8), Channel(g.mPalette[0x0A], 0));
}

TEST(PaletteGenTest, PeritelColoursComeFromTheLumaBits) {
    const QVColorPaletteGenerator g = Generate(Preset("default_pal"), QVMonitorMode::kPeritel);
    EXPECT_FALSE(g.mbHasColorMatchingMatrix);
    // The tint flag is set here although GetMonoColor refuses this mode, so the flag alone does
    // not mean a phosphor colour exists.
    EXPECT_TRUE(g.mbHasMonoTint);
    EXPECT_EQ(g.mMonoTint, kqfloat32x3());
    EXPECT_EQ(g.mPalette[0], g.mPalette[1]);
    EXPECT_EQ(g.mPalette[2], 0xFF0000u);
    EXPECT_EQ(g.mPalette[4], (uint32)((28 << 16) | (120 << 8) | 252));  // 0.11, 0.47, 0.99
    // The hue bits are ignored: each row repeats row 0.
    for (int i = 16; i < 256; ++i)
        EXPECT_EQ(g.mPalette[i], g.mPalette[i & 15]);
    EXPECT_EQ(g.mUncorrectedPalette[2] & 0xFFFFFF, g.mPalette[2]);
}

TEST(PaletteGenTest, TheWhitePhosphorFollowsItsVariable) {
    QVGTIAEmulator gtia;
    gtia.SetMonitorMode(QVMonitorMode::kMonoWhite);
    // Kept as a value, not a pointer, because it is compared again after the variable has changed
    // the palette.
    const uint32 white = gtia.GetPalette(0)[0x0F];
    EXPECT_EQ(Channel(white, 16), Channel(white, 8));

    // A green phosphor: green at mid intensity (near white the picture desaturates to white).
    g_QVCVDisplayMonoColorWhite = 0x00FF00;
    // The palette is fetched anew after each change of the variable; no second SetMonitorMode call
    // is needed for it to follow.
    const uint32 green = gtia.GetPalette(0)[0x06];
    EXPECT_GT(Channel(green, 8), 2 * Channel(green, 16));
    EXPECT_GT(Channel(green, 8), 2 * Channel(green, 0));

    g_QVCVDisplayMonoColorWhite = 0;
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(gtia.GetPalette(0)[i], 0u);
    g_QVCVDisplayMonoColorWhite = 0xFFFFFF;
    EXPECT_EQ(gtia.GetPalette(0)[0x0F], white);
    // The variable is global, so the override must go before other tests run.
    g_QVCVDisplayMonoColorWhite.Unset();
}

TEST(PaletteGenTest, PALHuesComeFromTheTwoLinePhaseTable) {
    // Hue 1 in PAL sits at the base angle on both lines; hue 8 has the same phases with both
    // amplitudes inverted, which puts it opposite hue 1.
    QVColorParams p = Preset("default_pal");
    // A fixed mid-level luma leaves chroma room to swing both ways without clamping, which would
    // spoil the symmetry checked below.
    p.brightness = 0.5f;
    p.contrast = 0;
    const QVColorPaletteGenerator g = Generate(p);
    const uint32 h1 = g.mPalette[0x10];
    const uint32 h8 = g.mPalette[0x80];
    const uint32 grey = g.mPalette[0x00];
    // Opposite hues lie equally far from grey on either side, give or take rounding: with grey at
    // 128 and hue 1 at 150, hue 8 may be 105 to 107.
    for (int s : {0, 8, 16})
        EXPECT_NEAR(Channel(h1, s) - Channel(grey, s), Channel(grey, s) - Channel(h8, s), 1);
    // Hue 15 repeats hue 1's phases.
    EXPECT_EQ(g.mPalette[0xF0], h1);
}

}  // namespace palettegen_test
