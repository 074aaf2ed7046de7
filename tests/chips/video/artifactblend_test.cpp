// Frame blending, persistence, scanline gaps, deinterlacing and range conversion: both forms
// against a double-precision model over every byte pair, against each other on random lines,
// and through the engine's choice of form.
#include "artifactingtest.h"

#include <base/cpufeatures.h>
#include <chips/video/artifacting.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace artifactblend_test {

using namespace videotest;

namespace artifactblendtest {

// Byte k counts from the low end of the word: 0 is blue, 1 green, 2 red and 3 the top byte, which
// carries no colour. The tests use byte 3 as a marker to see which form ran or where a word came
// from.
int Byte(uint32 c, int k) {
    return (int)((c >> (8 * k)) & 0xFF);
}

// Aligned rows for the vector forms.
struct Rows {
    // The 16-byte alignment is what lets the rows be handed straight to the vector forms; a test
    // that wants an unaligned row has to step one word into the array.
    alignas(16) uint32 line[912];
    alignas(16) uint32 history[912];
    // One entry for each index from 0 to 1023, the range that a square root of energy scaled by
    // 1023 can reach.
    alignas(16) uint32 ramp[1024];
};

// round(sqrt((a^2 + b^2) / 2)) in double precision.
int SquaredMix(int a, int b) {
    // Equal inputs come back unchanged, and 0 with 255 gives sqrt(32512.5) = 180.3, so 180, where
    // a plain average would give 128.
    return (int)std::lround(std::sqrt((a * a + b * b) / 2.0));
}

// The frame is already begun on return, so Blend can be called at once. Persistence also switches
// the monitor to mono green, because the stored energy belongs to a single-phosphor screen; the
// other modes blend in colour.
std::unique_ptr<QVArtifactingEngine> BlendingEngine(bool linear, bool persistence, bool extended) {
    auto e = MakeEngine(Preset("default_ntsc"), persistence ? QVMonitorMode::kMonoGreen : QVMonitorMode::kColor);
    e->BeginFrame(false, false, false, true, true, linear, persistence, false, false, extended, false);
    return e;
}

}  // namespace artifactblendtest

using namespace artifactblendtest;

// Both forms must agree with (a + b + 1) >> 1 exactly, byte 3 included. The random rows differ
// between passes and forms, so the model is worked out afresh from the saved inputs.
TEST(ArtifactBlendTest, ByteSpaceAveragesEveryByteRoundedUp) {
    ExtensionScope sse(CPUCheckForExtensions());
    auto rows = std::make_unique<Rows>();
    std::mt19937 rng(3);
    for (int form = 0; form < 2; ++form) {
        for (int pass = 0; pass < 20; ++pass) {
            // The exchange overwrites both rows, so the inputs are kept here for the model.
            uint32 in[912], hist[912];
            for (uint32 i = 0; i < 912; ++i) {
                in[i] = rows->line[i] = rng();
                hist[i] = rows->history[i] = rng();
            }
            // Black and white give 128 in every byte.
            rows->line[0] = 0;
            rows->history[0] = 0xFFFFFFFFu;
            in[0] = 0;
            hist[0] = 0xFFFFFFFFu;
            if (form)
                QVArtifactBlendExchange_SSE2(rows->line, rows->history, 912);
            else
                QVArtifactBlendExchange_Scalar(rows->line, rows->history, 912);
            EXPECT_EQ(rows->line[0], 0x80808080u);
            for (uint32 i = 0; i < 912; ++i) {
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(Byte(rows->line[i], k), (Byte(in[i], k) + Byte(hist[i], k) + 1) >> 1) << form;
                // The history receives the line as it was before blending. Storing the blended
                // line instead would let older frames leak into later ones.
                ASSERT_EQ(rows->history[i], in[i]);
            }
        }
    }
}

// The outer loop and the groups of four cover all 65536 byte pairs; b advances by four because the
// vector form works on four pixels at a time. The portable form must match the model exactly,
// while the vector form may be off by one.
TEST(ArtifactBlendTest, SquaredSpaceMatchesTheModelForEveryPair) {
    ExtensionScope sse(CPUCheckForExtensions());
    auto rows = std::make_unique<Rows>();
    int worstVector = 0;
    for (int a = 0; a < 256; ++a) {
        for (int b0 = 0; b0 < 256; b0 += 4) {
            uint32 in[4], hist[4];
            for (int j = 0; j < 4; ++j) {
                const int b = b0 + j;
                // Blue a/b, green b/a, red a/a; byte 3 marks the line.
                in[j] = 0x5A000000u | (uint32)a << 16 | (uint32)b << 8 | (uint32)a;
                // Blue and green hold the pair in opposite order, so a form that treats line and
                // history differently shows up. Byte 3 differs from the line's 0x5A to reveal
                // which of the two survives.
                hist[j] = 0xC3000000u | (uint32)a << 16 | (uint32)a << 8 | (uint32)b;
            }
            memcpy(rows->line, in, sizeof in);
            memcpy(rows->history, hist, sizeof hist);
            QVArtifactBlendExchangeLinear_Reference<true>(rows->line, rows->history, 4, false);
            for (int j = 0; j < 4; ++j) {
                const int b = b0 + j;
                const uint32 expect = 0x5A000000u | (uint32)a << 16 | (uint32)SquaredMix(b, a) << 8 |
                                      (uint32)SquaredMix(a, b);
                // The whole word is compared, so this also requires byte 3 to come through from
                // the line.
                ASSERT_EQ(rows->line[j], expect) << a << " " << b;
                ASSERT_EQ(rows->history[j], in[j]);
            }

            // The exchange above replaced both rows, so they are loaded again before the vector
            // form runs on the same pairs.
            memcpy(rows->line, in, sizeof in);
            memcpy(rows->history, hist, sizeof hist);
            const uint32 refLine[4] = {rows->line[0], rows->line[1], rows->line[2], rows->line[3]};
            QVArtifactBlendLinear_SSE2(rows->line, rows->history, 4, false);
            EXPECT_EQ(0, memcmp(rows->history, hist, sizeof hist));  // read-only form
            for (int j = 0; j < 4; ++j) {
                const int b = b0 + j;
                // The vector form leaves zero in byte 3, unlike the portable form. The engine test
                // further down relies on this difference to tell them apart.
                EXPECT_EQ(Byte(rows->line[j], 3), 0);
                const int want[3] = {SquaredMix(a, b), SquaredMix(b, a), a};
                for (int k = 0; k < 3; ++k)
                    worstVector = std::max(worstVector, std::abs(Byte(rows->line[j], k) - want[k]));
            }
            (void)refLine;
        }
    }
    // The worst error is gathered over every pair and checked once, which reports the size of the
    // deviation instead of stopping at the first one.
    EXPECT_LE(worstVector, 1);

    // Black and white give 180 in both forms.
    rows->line[0] = rows->line[1] = rows->line[2] = rows->line[3] = 0;
    for (int j = 0; j < 4; ++j)
        rows->history[j] = 0xFFFFFF;
    QVArtifactBlendLinear_SSE2(rows->line, rows->history, 4, false);
    EXPECT_EQ(rows->line[0], 0xB4B4B4u);
    rows->line[0] = 0;
    QVArtifactBlendExchangeLinear_Reference<false>(rows->line, rows->history, 1, false);
    EXPECT_EQ(rows->line[0], 0xB4B4B4u);
}

// Extended range stores colours with 64 added. The line is decoded before mixing, but the history
// byte is used as it is, since it was decoded when it was stored.
TEST(ArtifactBlendTest, ExtendedSquaredSpaceDecodesTheLineAndKeepsDecodedHistory) {
    ExtensionScope sse(CPUCheckForExtensions());
    auto rows = std::make_unique<Rows>();
    // (line byte, history byte) -> output byte: decode max(c - 64, 0), encode x + 64, 255 from
    // x >= 192.
    struct Case {
        // c is the line byte with its offset, b the history byte without one, out the blended byte
        // with the offset back on, and decoded what the history must hold afterwards.
        int c, b, out, decoded;
    };
    const Case cases[] = {
        {64, 0, 64, 0},       {0, 0, 64, 0},        {63, 0, 64, 0},        {255, 255, 255, 191},
        {192, 0, 155, 128},   {255, 0, 199, 191},   {128, 128, 165, 64},   {191, 191, 226, 127},
        {255, 193, 255, 191}, {255, 188, 254, 191},
    };
    for (const Case& t : cases) {
        // Checks the table against the model before the forms are run. For c = 192 and b = 0 the
        // decoded value is 128, sqrt(128 * 128 / 2) = 90.5 rounds to 91, and 91 + 64 = 155.
        const int x = SquaredMix(t.decoded, t.b);
        ASSERT_EQ(t.out, x >= 192 ? 255 : x + 64) << "table entry " << t.c;
        for (int form = 0; form < 2; ++form) {
            for (int j = 0; j < 4; ++j) {
                // Multiplying by 0x10101 copies the byte into blue, green and red.
                rows->line[j] = 0x11000000u | (uint32)t.c * 0x10101u;
                // Byte 3 is zero here, so the 0x11 found in the history afterwards can only have
                // come from the line.
                rows->history[j] = (uint32)t.b * 0x10101u;
            }
            if (form)
                QVArtifactBlendExchangeLinear_SSE2(rows->line, rows->history, 4, true);
            else
                QVArtifactBlendExchangeLinear_Reference<true>(rows->line, rows->history, 4, true);
            for (int k = 0; k < 3; ++k) {
                // The form number doubles as the tolerance: 0 for the portable form, 1 for the
                // vector form.
                EXPECT_NEAR(Byte(rows->line[0], k), t.out, form) << t.c << "," << t.b;
                EXPECT_EQ(Byte(rows->history[0], k), t.decoded) << t.c;
            }
            if (!form) {
                EXPECT_EQ(Byte(rows->line[0], 3), 0x11);
                EXPECT_EQ(Byte(rows->history[0], 3), 0x11);
            }
        }
    }
}

// History words hold the bits of a float, not a colour. The copy form seeds them from a first
// frame, the exchange form emits light and stores what is left, and the third form emits without
// storing.
TEST(ArtifactBlendTest, PersistenceDecaysStoredEnergyAndLooksUpTheRamp) {
    ExtensionScope sse(CPUCheckForExtensions());
    auto rows = std::make_unique<Rows>();
    for (uint32 i = 0; i < 1024; ++i)
        rows->ramp[i] = i;  // the pixel shows the ramp index
    const float k1 = 0.05f, k2 = 0.0652f;
    // The positive root of k2 g^2 + k1 g = 1, about 3.55 here: the energy at which one frame emits
    // exactly full intensity. Anything above it would index past the end of the ramp.
    const float limit = (std::sqrt(k1 * k1 + 4 * k2) - k1) / (2 * k2);

    // The portable run leaves its seed line and its final history here for the vector run to start
    // from and be compared with.
    std::vector<uint32> scalarLine(912), scalarHist(912);
    std::mt19937 rng(5);
    for (int form = 0; form < 2; ++form) {
        // Seed: white, black and grey pixels.
        for (uint32 i = 0; i < 912; ++i)
            rows->line[i] = i % 3 == 0 ? 0xFF : i % 3 == 1 ? 0 : (rng() & 0xFF);
        // The generator has moved on by the second pass, so the vector run takes over the first
        // seed; otherwise the final histories could not be compared.
        if (form == 0)
            memcpy(scalarLine.data(), rows->line, 912 * 4);
        else
            memcpy(rows->line, scalarLine.data(), 912 * 4);
        if (form)
            QVArtifactBlendCopyMonoPersistence_SSE2(rows->line, rows->history, rows->ramp, 912);
        else
            QVArtifactBlendCopyMonoPersistence_Scalar(rows->line, rows->history, rows->ramp, 912);
        float f;
        memcpy(&f, &rows->history[0], 4);
        // The stored word reads as one plus the energy, so white, with energy 1, is 2.0. The decay
        // check below subtracts that one again.
        EXPECT_EQ(f, 2.0f);
        EXPECT_EQ(rows->line[0], 1023u);
        EXPECT_EQ(rows->line[1], 0u);

        // Black frames: the stored energy g decays to g - (K2 g + K1) g.
        float g = 1.0f;
        for (int frame = 0; frame < 30; ++frame) {
            // The call replaces the line with ramp entries, so it must be blackened before each
            // frame or the last output would count as new light.
            for (uint32 i = 0; i < 912; ++i)
                rows->line[i] = 0;
            if (form)
                QVArtifactBlendExchangeMonoPersistence_SSE2(rows->line, rows->history, rows->ramp, k1, k2, limit,
                                                            912);
            else
                QVArtifactBlendExchangeMonoPersistence_Scalar(rows->line, rows->history, rows->ramp, k1, k2, limit,
                                                              912);
            // In the first frame g = 1, so h = 0.0652 + 0.05 = 0.1152, sqrt(h) * 1023 = 347.2 and
            // the index is 347; the energy left is 0.8848.
            const float h = (k2 * g + k1) * g;
            const uint32 index = (uint32)(std::fmin(std::sqrt(h) * 1023.0f, 1023.0f) + 0.5f);
            g = g - h;
            memcpy(&f, &rows->history[0], 4);
            ASSERT_NEAR(f - 1.0f, g, 1e-6f) << frame;
            ASSERT_NEAR((double)rows->line[0], (double)index, form ? 1.0 : 0.0) << frame;
            ASSERT_EQ(rows->line[1], 0u);
            if (form == 0) {
                if (frame == 29)
                    memcpy(scalarHist.data(), rows->history, 912 * 4);
            } else if (frame == 29) {
                // The model follows only the white pixel 0. Comparing the whole row after 30
                // frames covers the grey pixels too, where small errors could have built up.
                for (uint32 i = 0; i < 912; ++i) {
                    float a, b;
                    memcpy(&a, &rows->history[i], 4);
                    memcpy(&b, &scalarHist[i], 4);
                    ASSERT_NEAR(a, b, 1e-5f) << i;
                }
            }
        }
    }

    // Energy above the limit is cut to it; the read-only form leaves the history alone; a
    // history word that is not a number counts as no energy.
    const float big = 50.0f, nan = std::nanf("");
    float f;
    for (int form = 0; form < 2; ++form) {
        // The values go in by memcpy because the row is an array of integers and the bit pattern
        // has to be kept.
        memcpy(&rows->history[0], &big, 4);
        memcpy(&rows->history[1], &nan, 4);
        rows->history[2] = rows->history[3] = 0;
        for (int j = 0; j < 4; ++j)
            rows->line[j] = 0;
        if (form)
            QVArtifactBlendMonoPersistence_SSE2(rows->line, rows->history, rows->ramp, k1, k2, limit, 4);
        else
            QVArtifactBlendMonoPersistence_Scalar(rows->line, rows->history, rows->ramp, k1, k2, limit, 4);
        EXPECT_NEAR((double)rows->line[0], 1023.0, 1.0);  // the limit emits full intensity
        // A NaN must be replaced before the index is formed, since converting it to an integer is
        // undefined in C++.
        EXPECT_EQ(rows->line[1], 0u);
        memcpy(&f, &rows->history[0], 4);
        // Not even the cut to the limit is written back.
        EXPECT_EQ(f, big);
    }
}

// The intensity is rounded to eighths: 0.3 gives 2.9, cut to level 2, and 0.6 gives 5.3, cut to
// level 5. The two forms must agree bit for bit; only the comparison with the ideal value has
// slack.
TEST(ArtifactBlendTest, ScanlineLevelsFollowTheIntensity) {
    ExtensionScope sse(CPUCheckForExtensions());
    auto rows = std::make_unique<Rows>();
    alignas(16) uint32 below[912], vec[912], scalar[912];
    std::mt19937 rng(7);
    for (uint32 i = 0; i < 912; ++i) {
        rows->line[i] = rng();
        below[i] = rng();
    }
    for (float intensity : {0.0f, 0.05f, 0.1f, 0.2f, 0.3f, 0.45f, 0.5f, 0.6f, 0.7f, 0.75f, 0.9f, 0.95f, 1.0f}) {
        // 910 is 227 groups of four and two pixels over, so the remainder path runs as well.
        QVArtifactBlendScanlines_SSE2(vec, rows->line, below, 910, intensity);  // a tail of two
        QVArtifactBlendScanlines_Scalar(scalar, rows->line, below, 910, intensity);
        ASSERT_EQ(0, memcmp(vec, scalar, 910 * 4)) << intensity;
        const int level = (int)(intensity * 8 + 0.5f);
        for (uint32 i = 0; i < 910; ++i) {
            for (int k = 0; k < 4; ++k) {
                // The two neighbouring lines are averaged first, rounding up, and the level is
                // applied to that average. With m = 7 at 0.75 the result is 7 - 1 = 6.
                const int m = (Byte(rows->line[i], k) + Byte(below[i], k) + 1) >> 1;
                const int got = Byte(vec[i], k);
                // level / 8 of the average; the chains of rounded-up halvings stay within 1.5.
                double want = m * level / 8.0, slack = 1.5;
                if (intensity == 0.05f || intensity == 0.0f)
                    want = 0, slack = 0;
                else if (intensity >= 0.95f)
                    want = m, slack = 0;
                else if (intensity == 0.5f)
                    want = (m + 1) >> 1, slack = 0;
                else if (intensity == 0.75f)
                    want = m - (m >> 2), slack = 0;  // three quarters rounded up: m - ((m >> 2) & 0x3F)
                ASSERT_NEAR(got, want, slack) << intensity;
            }
        }
    }
}

// Runs once without extensions and once with those of the machine. Fields alternate until each gap
// line holds the other field, then one pixel is changed to see which gap pixels are rebuilt.
TEST(ArtifactBlendTest, DeinterlaceWeavesStillPixelsAndBobsMovingOnes) {
    for (long ext : {0L, CPUCheckForExtensions()}) {
        ExtensionScope scope(ext);
        auto e = MakeEngine(Preset("default_ntsc"));
        constexpr uint32 n = 16;
        constexpr uint32 kLines = 8;  // per field
        uint32 frame[2 * kLines][n];
        for (uint32 l = 0; l < 2 * kLines; ++l)
            for (uint32 i = 0; i < n; ++i)
                frame[l][i] = 0x010203u * (l + 1) + i;

        // Renders one field: line j of field f is interlaced line 2j + f; the gap line above it
        // belongs to the other field.
        uint32 out[2 * kLines][n];
        // Only this field's own lines are copied in. The first line has nothing above it and
        // passes null pointers; later ones pass the gap line, which the call may rewrite, and the
        // previous line of the same field.
        auto field = [&](uint32 f) {
            for (uint32 j = 0; j < kLines; ++j) {
                const uint32 fl = 2 * j + f;
                memcpy(out[fl], frame[fl], sizeof out[fl]);
                if (j == 0)
                    e->Deinterlace(fl, nullptr, nullptr, out[fl], n);
                else
                    e->Deinterlace(fl, out[fl - 1], out[fl - 2], out[fl], n);
            }
        };
        // Every line rendered twice with the same content: the gap lines keep the other field.
        for (int pass = 0; pass < 4; ++pass)
            field(pass & 1);
        for (uint32 l = 0; l < 2 * kLines; ++l)
            ASSERT_EQ(0, memcmp(out[l], frame[l], sizeof out[l])) << l;

        // One changed pixel on even line 6 (field 0, j = 3): pixel 5 of the gap lines above
        // (line 5) and below (line 7) is repaired with the average of their neighbours.
        frame[6][5] = 0xFFFFFF;
        field(0);
        // Averages each byte rounding up without a carry between bytes: a | b minus half of a ^ b.
        // For 3 and 6 that is 7 - 2 = 5. The mask drops the bits that the shift moves into the
        // byte below.
        const uint32 avg = (out[4][5] | out[6][5]) - (((out[4][5] ^ out[6][5]) >> 1) & 0x7F7F7F7F);
        EXPECT_EQ(out[5][5], avg);
        for (uint32 i = 0; i < n; ++i) {
            if (i != 5) {
                EXPECT_EQ(out[5][i], frame[5][i]) << i;
            }
        }
        // Line 7's gap sees the motion of line 6 (two field lines back): bob there too.
        const uint32 avg2 = (out[6][5] | out[8][5]) - (((out[6][5] ^ out[8][5]) >> 1) & 0x7F7F7F7F);
        EXPECT_EQ(out[7][5], avg2);
        // Motion is judged pixel by pixel, so the neighbour keeps the other field's content.
        EXPECT_EQ(out[7][4], frame[7][4]);
        // The mask holds the exclusive or of the new pixel and the one before it, without byte 3;
        // zero means the pixel stood still.
        EXPECT_EQ(e->mMotionMask[6][5], (0xFFFFFFu ^ (0x010203u * 7 + 5)) & 0xFFFFFF);

        // Out of range: nothing at all.
        const uint32 before = e->mMotionMask[623][0];
        // Both arrays have 913 words, so the call with the width of 913 stays inside them.
        uint32 gap[913] = {};
        uint32 wide[913];
        for (uint32& w : wide)
            w = 0xABCDEF;
        e->Deinterlace(624, gap, wide, wide, 16);
        e->Deinterlace(10, gap, wide, wide, 913);
        EXPECT_EQ(e->mMotionMask[623][0], before);
        EXPECT_NE(e->mHistory[10][0], 0xABCDEFu);
        EXPECT_EQ(gap[0], 0u);
    }
}

// The expected value is (c - 64) * 2 held to 0..255: 65 gives 2, 191 gives 254, and 192 would give
// 256 and is cut to 255.
TEST(ArtifactBlendTest, RangeCompression) {
    const int cases[][2] = {{0, 0}, {63, 0}, {64, 0}, {65, 2}, {127, 126}, {128, 128}, {191, 254}, {192, 255}, {255, 255}};
    for (const auto& c : cases) {
        uint32 scalar[5], vec[5];
        // Five pixels make one group of four and one left over, which the vector form does not
        // convert.
        for (int j = 0; j < 5; ++j)
            scalar[j] = vec[j] = 0x7E000000u | (uint32)c[0] * 0x10101u;
        ArtifactCompressRange_Scalar(scalar, 5);
        ArtifactCompressRange_SSE2(vec, 5);
        EXPECT_EQ(scalar[0], 0x7E000000u | (uint32)c[1] * 0x10101u) << c[0];
        EXPECT_EQ(vec[0] & 0xFFFFFF, scalar[0] & 0xFFFFFF);
        // The same formula applied to 0x7E: 252 - 128 = 124.
        EXPECT_EQ(Byte(vec[0], 3), 0x7E + 0x7E - 128);  // the vector form converts byte 3 too
        EXPECT_EQ(vec[4], 0x7E000000u | (uint32)c[0] * 0x10101u);  // remainder untouched
    }
}

// Black over white gives 180 in either form, so byte 3 alone shows which one Blend chose.
TEST(ArtifactBlendTest, TheEngineTakesTheVectorFormOnlyForAlignedWholeGroups) {
    ExtensionScope sse(CPUCheckForExtensions());
    auto rows = std::make_unique<Rows>();
    auto e = BlendingEngine(true, false, false);
    // Both rows are refilled on every call because Blend may overwrite them.
    auto run = [&](uint32* line, uint32* hist, uint32 n) {
        for (uint32 j = 0; j < n; ++j) {
            line[j] = 0x99000000u;
            hist[j] = 0xFFFFFF;
        }
        e->Blend(line, hist, n);
    };
    // The vector form clears byte 3, the portable form keeps it.
    run(rows->line, rows->history, 8);
    EXPECT_EQ(rows->line[0], 0x00B4B4B4u);
    // Six pixels are not a whole number of groups, so the entire row goes to the portable form.
    run(rows->line, rows->history, 6);
    EXPECT_EQ(rows->line[0], 0x99B4B4B4u);
    // One word in, both rows are 4 bytes off a 16-byte boundary.
    run(rows->line + 1, rows->history + 1, 8);
    EXPECT_EQ(rows->line[1], 0x99B4B4B4u);
    {
        ExtensionScope off(0);
        run(rows->line, rows->history, 8);
        EXPECT_EQ(rows->line[0], 0x99B4B4B4u);
    }

    // A whole frame through Artifact32: recorded first, then blended with the next one.
    auto f = BlendingEngine(false, false, false);
    // The fourth argument is false for this frame, which has nothing to blend with yet, so the
    // line is only recorded. It is true for the second frame.
    f->BeginFrame(false, false, false, false, true, false, false, true, false, false, false);
    uint32 white[456], black[456];
    for (uint32 i = 0; i < 456; ++i) {
        white[i] = 0xFFFFFF;
        black[i] = 0;
    }
    f->Artifact32(3, white, 456, false, true);
    f->BeginFrame(false, false, false, true, true, false, false, true, false, false, false);
    f->Artifact32(3, black, 456, false, true);
    // (0 + 255 + 1) >> 1 = 128 in each colour, and the history has moved on to the black line.
    EXPECT_EQ(black[100], 0x808080u);
    EXPECT_EQ(f->mHistory[3][100], 0u);
}

// Mixing equal values gives the same value, so a repeated line must come out unchanged. If
// extended recording kept the offset, a line byte of 64 would decode to 0 and mix with 64 to give
// 45, showing 109 instead of 64.
TEST(ArtifactBlendTest, AStillPictureStaysStillThroughRecordingAndSquaredBlending) {
    // In extended range the squared-space blend keeps decoded values in the history, so the
    // recording frame stores them decoded too.
    for (long ext : {0L, CPUCheckForExtensions()}) {
        ExtensionScope scope(ext);
        for (bool extended : {false, true}) {
            auto e = MakeEngine(Preset("default_ntsc"));
            alignas(16) uint32 line[456];
            auto fill = [&] {
                // The ramp stops at 127, so with the offset of 64 the largest byte is 191 and
                // nothing spills into the next channel.
                for (uint32 i = 0; i < 456; ++i)
                    line[i] = (extended ? 0x40404040u : 0) + (uint32)(i % 128) * 0x10101u;
            };
            e->BeginFrame(false, false, false, false, true, true, false, true, false, extended, false);
            fill();
            e->Artifact32(5, line, 456, false, false);
            e->BeginFrame(false, false, false, true, true, true, false, true, false, extended, false);
            // Artifact32 works in place, so the line is built again before the second frame.
            fill();
            e->Artifact32(5, line, 456, false, false);
            for (uint32 i = 0; i < 456; ++i) {
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(Byte(line[i], k), (extended ? 0x40 : 0) + (int)(i % 128), ext ? 1 : 0)
                        << i << " " << extended;
            }
        }
    }
}

}  // namespace artifactblend_test
