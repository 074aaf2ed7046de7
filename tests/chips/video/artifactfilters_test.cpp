// NTSC and PAL artifacting: the kernel tables (goldens, printouts, parity and range rules), the
// standard and high-quality line kernels, the vector and portable forms against each other on
// random lines, and the NTSC chroma filter's frequency response recomputed with scipy.
#include <support/testpaths.h>
#include "artifactingtest.h"

#include <base/cpufeatures.h>
#include <chips/video/artifacting.h>
#include <core/consoleoutput.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace artifactfilters_test {

using namespace videotest;

struct CapturedOutput final : QVConsoleOutput {
    std::vector<std::string> mLines;
    void WriteLine(const char* line) override { mLines.emplace_back(line); }
};

// A frame with chroma artifacts; bypass leaves the colour correction out, so that the kernels
// are compared on their own.
void BeginArtifactFrame(QVArtifactingEngine& e, bool pal, bool high, bool bypass = false, bool extended = false) {
    e.BeginFrame(pal, true, high, false, false, false, false, bypass, false, extended, false);
}

int Channel(uint32 c, int k) {
    return (int)((c >> (8 * k)) & 0xFF);
}

// Runs of random values (so that solid groups of four occur) mixed with single pixels, and every
// entry of every line hue at full luma somewhere; paired lines repeat each even entry.
std::vector<uint8> RandomLine(uint32 seed, bool hires) {
    std::mt19937 rng(seed);
    std::vector<uint8> line(456);
    for (size_t i = 0; i < line.size();) {
        const uint8 v = (uint8)(rng() % 5 == 0 ? (rng() & 0xF0) | 0x0F : rng());
        size_t run = rng() % 3 == 0 ? 1 + rng() % 12 : 1;
        for (; run > 0 && i < line.size(); --run)
            line[i++] = v;
    }
    if (!hires)
        for (size_t i = 0; i < line.size(); i += 2)
            line[i + 1] = line[i];
    return line;
}

constexpr uint32 kSeeds[] = {1, 7, 42, 1234, 65537, 0xC0FFEE};

// The largest difference of a colour byte between two lines.
int MaxChannelDifference(const uint32* a, const uint32* b, uint32 n) {
    int worst = 0;
    for (uint32 i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k)
            worst = std::max(worst, std::abs(Channel(a[i], k) - Channel(b[i], k)));
    return worst;
}

// The index of a colour in the monochrome ramp (its first occurrence).
int RampIndex(const QVArtifactingEngine& e, uint32 c) {
    const uint32* r = std::find(e.mMonoRamp, e.mMonoRamp + 256, c);
    return r == e.mMonoRamp + 256 ? -1 : (int)(r - e.mMonoRamp);
}

// Colour output: the largest channel difference; monochrome output: the largest difference of
// ramp positions (1000 for a colour that is not on the ramp).
int MaxDifference(const QVArtifactingEngine& e, bool mono, const uint32* a, const uint32* b, uint32 n) {
    if (!mono)
        return MaxChannelDifference(a, b, n);
    int worst = 0;
    for (uint32 i = 0; i < n; ++i) {
        const int x = RampIndex(e, a[i]);
        const int y = RampIndex(e, b[i]);
        worst = std::max(worst, x < 0 || y < 0 ? 1000 : std::abs(x - y));
    }
    return worst;
}

template <class Table>
bool AllZero(const Table& t) {
    const uint8* p = (const uint8*)&t;
    return std::all_of(p, p + sizeof t, [](uint8 b) { return b == 0; });
}

long VectorExtensions() {
    return CPUCheckForExtensions();
}
// ---- NTSC tables ---------------------------------------------------------------------------------

TEST(NTSCArtifactTablesTest, DefaultPresetGoldenAndExtendedRange) {
    ExtensionScope vector(VectorExtensions());
    ASSERT_TRUE(SSE2_enabled);
    auto e = MakeEngine(Preset("default_ntsc"));
    BeginArtifactFrame(*e, false, true);
    ASSERT_TRUE(e->mbNTSCTablesValid);
    const sint16* red18 = e->mKernelTables.mNTSC[0].mNTSCAccumTable[0x18][0];
    EXPECT_EQ(red18[8], 979);
    EXPECT_EQ(red18[9], 852);
    EXPECT_EQ(red18[10], 308);
    EXPECT_EQ(red18[11], -84);

    // Extended range: half the scale, the bias 1032 instead of 8 on samples 0..7 of position 0.
    // Position 0 carries no residue from another position, so each sample is rounded on its own.
    static QVNTSCVectorChannelTables normal[3];
    memcpy(normal, e->mKernelTables.mNTSC, sizeof normal);
    BeginArtifactFrame(*e, false, true, false, true);
    EXPECT_TRUE(e->mbTablesExtendedRange);
    int worst = 0;
    for (int x = 0; x < 3; ++x) {
        for (int v = 0; v < 256; ++v) {
            for (int n = 0; n < 32; ++n) {
                const int ext = e->mKernelTables.mNTSC[x].mNTSCAccumTable[v][0][n] - (n < 8 ? 1032 : 0);
                const int nor = normal[x].mNTSCAccumTable[v][0][n] - (n < 8 ? 8 : 0);
                worst = std::max(worst, std::abs(2 * ext - nor));
            }
        }
    }
    EXPECT_LE(worst, 1);
}

TEST(NTSCArtifactTablesTest, TwinAndSolidEntriesSumThePositions) {
    ExtensionScope vector(VectorExtensions());
    auto e = MakeEngine(Preset("default_ntsc"));
    BeginArtifactFrame(*e, false, true);
    for (int x = 0; x < 3; ++x) {
        const QVNTSCVectorChannelTables& t = e->mKernelTables.mNTSC[x];
        for (int v : {0x00, 0x18, 0x9F, 0xF3}) {
            for (int n = 0; n < 32; ++n) {
                const sint16(&a)[4][32] = t.mNTSCAccumTable[v];
                EXPECT_EQ(t.mNTSCTwinTable[v][0][n], (sint16)(a[0][n] + a[1][n]));
                EXPECT_EQ(t.mNTSCTwinTable[v][1][n], (sint16)(a[2][n] + a[3][n]));
                EXPECT_EQ(t.mNTSCSolidTable[v][n], (sint16)(a[0][n] + a[1][n] + a[2][n] + a[3][n]));
            }
            // An odd position carries only luma, which reaches no further than 24 samples.
            for (int n = 26; n < 32; ++n)
                EXPECT_EQ(t.mNTSCAccumTable[v][1][n], 0) << n;
        }
    }
}

TEST(NTSCArtifactTablesTest, PortableWordsAreTwosComplementSums) {
    ExtensionScope portable(0);
    auto e = MakeEngine(Preset("default_ntsc"));
    BeginArtifactFrame(*e, false, true);
    ASSERT_TRUE(e->mbNTSCTablesValid);
    // Low -5 and high 2 as one word.
    EXPECT_EQ((uint32)2 * 65536u + (uint32)-5, 0x1FFFBu);

    int negativeLows = 0;
    for (int x = 0; x < 3; ++x) {
        const QVNTSCPortableChannelTables& t = e->mKernelTables.mNTSCPortable[x];
        for (int v = 0; v < 256; ++v) {
            // The odd pixel's kernel starts one word later; the unused words stay zero.
            EXPECT_EQ(t.mNTSCPortableTable[v][0][10], 0u);
            EXPECT_EQ(t.mNTSCPortableTable[v][0][11], 0u);
            EXPECT_EQ(t.mNTSCPortableTable[v][1][0], 0u);
            EXPECT_EQ(t.mNTSCPortableTable[v][1][11], 0u);
            for (int j = 0; j < 12; ++j) {
                const uint32 w0 = t.mNTSCPortableTable[v][0][j];
                const uint32 w1 = t.mNTSCPortableTable[v][1][j];
                EXPECT_EQ(t.mNTSCPortableTwinTable[v][j], w0 + w1);
                negativeLows += (sint16)(w0 & 0xFFFF) < 0;
            }
        }
    }
    EXPECT_GT(negativeLows, 0);

    // The same kernels as the vector form: on a hue-0 value the odd pixel's entry is its
    // phase-1 luma in both forms (the vector form's rounding carries residues, so within one).
    auto samples = [&](int x, int v) {
        std::vector<int> s(24);
        const uint32* row = e->mKernelTables.mNTSCPortable[x].mNTSCPortableTable[v][1];
        for (int j = 0; j < 12; ++j) {
            const sint32 lo = (sint16)(row[j] & 0xFFFF);
            s[2 * j] = lo;
            s[2 * j + 1] = (sint32)(row[j] - (uint32)lo) >> 16;  // undo the borrow
        }
        return s;
    };
    std::vector<std::vector<int>> portableRows;
    for (int x = 0; x < 3; ++x)
        for (int v = 0; v < 16; ++v)
            portableRows.push_back(samples(x, v));
    ExtensionScope vector(VectorExtensions());
    BeginArtifactFrame(*e, false, true);
    for (int x = 0; x < 3; ++x) {
        for (int v = 0; v < 16; ++v) {
            const std::vector<int>& s = portableRows[(size_t)(16 * x + v)];
            for (int n = 0; n < 24; ++n)
                EXPECT_NEAR(e->mKernelTables.mNTSC[x].mNTSCAccumTable[v][1][n], s[(size_t)n], 1)
                    << "channel " << x << " value " << v << " sample " << n;
        }
    }
}

TEST(NTSCArtifactTablesTest, MonochromeKernelsAreGrey) {
    for (long ext : {0L, VectorExtensions()}) {
        ExtensionScope scope(ext);
        auto e = MakeEngine(Preset("default_ntsc"), QVMonitorMode::kMonoWhite);
        BeginArtifactFrame(*e, false, true);
        if (SSE2_enabled) {
            const auto& t = e->mKernelTables.mNTSC;
            EXPECT_EQ(0, memcmp(&t[0], &t[1], sizeof t[0]));
            EXPECT_EQ(0, memcmp(&t[0], &t[2], sizeof t[0]));
        } else {
            const auto& t = e->mKernelTables.mNTSCPortable;
            EXPECT_EQ(0, memcmp(&t[0], &t[1], sizeof t[0]));
            EXPECT_EQ(0, memcmp(&t[0], &t[2], sizeof t[0]));
        }
    }
}

TEST(NTSCArtifactTablesTest, DumpPrintsTheChromaKernels) {
    CapturedOutput none;
    auto e = MakeEngine(Preset("default_ntsc"));
    e->DumpHighArtifactingFilters(none);
    ASSERT_EQ(none.mLines.size(), 1u);
    EXPECT_EQ(none.mLines[0], "High artifacting tables not initialized.");

    for (long ext : {0L, VectorExtensions()}) {
        ExtensionScope scope(ext);
        BeginArtifactFrame(*e, false, true);
        static QVArtifactKernelTables before;
        memcpy(&before, &e->mKernelTables, sizeof before);
        CapturedOutput out;
        e->DumpHighArtifactingFilters(out);
        ASSERT_EQ(out.mLines.size(), 144u);
        // Rebuilt from the same parameters.
        EXPECT_EQ(0, memcmp(&before, &e->mKernelTables, sizeof before));
        EXPECT_TRUE(e->mbNTSCTablesValid);

        std::string zeros;
        for (int t = 0; t < 24; ++t)
            zeros += ",  0.000";
        EXPECT_EQ(out.mLines[0], "chroma_0_r0" + zeros);  // hue 0 has no chroma
        EXPECT_EQ(out.mLines[16].rfind("chroma_1_r0, ", 0), 0u);
        EXPECT_EQ(out.mLines[32], "chroma_r0  " + zeros);
        EXPECT_EQ(out.mLines[48 + 15].rfind("chroma_0_gF, ", 0), 0u);
        EXPECT_EQ(out.mLines[143].rfind("chroma_bF  , ", 0), 0u);
        // Colour monitor: both phases alike; taps 22 and 23 are zero.
        EXPECT_EQ(out.mLines[1].substr(11), out.mLines[17].substr(11));
        EXPECT_EQ(out.mLines[1].substr(out.mLines[1].size() - 2 * 8), zeros.substr(0, 2 * 8));
    }
}

TEST(NTSCArtifactTablesTest, ArtifactColorsFollowTheStrengthTables) {
    for (bool matrix : {false, true}) {
        SCOPED_TRACE(matrix);
        QVColorParams p = Preset("default_ntsc");
        p.gamma = 1.2f;
        auto e = MakeEngine(p);
        if (!matrix)
            e->SetColorParams(p, nullptr, nullptr, QVMonitorMode::kColor, 0);
        ASSERT_EQ(e->mbHasColorMatrix, matrix);
        ASSERT_FALSE(e->mbGammaIsIdentity);

        uint32 expected[2] = {};
        const int index[2] = {30, 0};
        for (int i = 0; i < 2; ++i) {
            for (int lane = 0; lane < 3; ++lane) {
                const int x = e->mLumaTable[7] + e->mArtifactTable[index[i]][lane];
                int byte = std::clamp(x >> 6, 0, 255);
                if (!matrix)
                    byte = e->mGammaTable[byte];
                expected[i] |= (uint32)byte << (8 * lane);
            }
        }
        if (matrix)
            e->ColorCorrect((uint8*)expected, 2);
        uint32 colors[2];
        e->GetNTSCArtifactColors(colors);
        EXPECT_EQ(colors[0], expected[0]);
        EXPECT_EQ(colors[1], expected[1]);
        EXPECT_NE(colors[0], colors[1]);
    }
}

// ---- standard NTSC kernel ------------------------------------------------------------------------

TEST(NTSCArtifactKernelTest, ConstantLumaAndEdgesGiveThePaletteColours) {
    auto e = MakeEngine(Preset("default_ntsc"));
    BeginArtifactFrame(*e, false, false);
    uint8 src[456];
    uint32 dst[456];
    uint32 plain[456];
    // Every hue at luma 6: no luma detail, no artifacts.
    for (int i = 0; i < 456; ++i)
        src[i] = (uint8)(((i * 7) & 0xF0) | 6);
    e->Artifact8(0, dst, src, true, false, false);
    e->BlitNoArtifacts(plain, src, true);
    EXPECT_EQ(0, memcmp(dst, plain, sizeof dst));

    // Bright entries at both ends compare against themselves there: still no artifacts.
    memset(src, 0x00, sizeof src);
    src[0] = src[455] = 0x0F;
    e->Artifact8(0, dst, src, true, false, false);
    e->BlitNoArtifacts(plain, src, true);
    EXPECT_EQ(0, memcmp(dst, plain, sizeof dst));
}

TEST(NTSCArtifactKernelTest, EvenAndOddPixelsGetOppositeStrengths) {
    auto e = MakeEngine(Preset("default_ntsc"));
    // Uncorrected output: the general path with the active tables and nothing after it.
    BeginArtifactFrame(*e, false, false, true);
    uint8 src[456] = {};
    src[100] = 0x0F;  // strength +15
    src[201] = 0x0F;  // strength -15
    src[301] = 0x03;  // a dark dip between brighter neighbours: strength -(3 - 9) = +6
    src[300] = src[302] = 0x09;
    uint32 dst[456];
    e->Artifact8(0, dst, src, true, false, false);

    auto expected = [&](int luma, int strength, int hue) {
        uint32 c = 0;
        for (int k = 0; k < 3; ++k) {
            const int sum = e->mActiveChromaTable[hue][k] + e->mActiveLumaTable[luma] +
                            e->mActiveArtifactTable[strength + 15][k];
            c |= (uint32)std::clamp(sum >> 6, 0, 255) << (8 * k);
        }
        return c;
    };
    // The luma of an artifact pixel is (a + 2b + c + 2) >> 2.
    EXPECT_EQ(dst[100], expected(8, 15, 0));
    EXPECT_EQ(dst[201], expected(8, -15, 0));
    EXPECT_EQ(dst[301], expected((9 + 6 + 9 + 2) >> 2, 6, 0));
    EXPECT_NE(dst[100], dst[201]);
    // Their neighbours are plain.
    for (int i : {99, 101, 200, 202, 250})
        EXPECT_EQ(dst[i], e->mActivePalette[src[i]]) << i;

    // Lo-res lines have no hires detail: pairs of the even entries.
    e->Artifact8(0, dst, src, false, false, false);
    EXPECT_EQ(dst[101], e->mActivePalette[src[100]]);
    EXPECT_EQ(dst[201], e->mActivePalette[0]);
}

TEST(NTSCArtifactKernelTest, DirectGammaPathMatchesTheGeneralPathThroughGamma) {
    QVColorParams p = Preset("default_ntsc");
    p.gamma = 1.3f;
    auto e = MakeEngine(p);
    e->SetColorParams(p, nullptr, nullptr, QVMonitorMode::kColor, 0);
    ASSERT_FALSE(e->mbGammaIsIdentity);
    const std::vector<uint8> src = RandomLine(5, true);
    uint32 direct[456];
    uint32 general[456];
    BeginArtifactFrame(*e, false, false);
    e->Artifact8(0, direct, src.data(), true, false, false);
    BeginArtifactFrame(*e, false, false, true);
    e->Artifact8(0, general, src.data(), true, false, false);
    int artifacts = 0;
    for (int i = 0; i < 456; ++i) {
        // Plain pixels come from the corrected palette, artifact pixels through the gamma table.
        if (general[i] == e->mActivePalette[src[(size_t)i]]) {
            EXPECT_EQ(direct[i], e->mPaletteCorrected[src[(size_t)i]]) << i;
            continue;
        }
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(Channel(direct[i], k), e->mGammaTable[Channel(general[i], k)]) << i;
        ++artifacts;
    }
    EXPECT_GT(artifacts, 50);
}

// ---- high-quality NTSC kernel --------------------------------------------------------------------

TEST(NTSCArtifactKernelTest, HighQualityFormsAgreeOnRandomLines) {
    for (bool mono : {false, true}) {
        auto e = MakeEngine(Preset("default_ntsc"), mono ? QVMonitorMode::kMonoGreen : QVMonitorMode::kColor);
        for (bool extended : {false, true}) {
            for (uint32 seed : kSeeds) {
                for (bool hires : {true, false}) {
                    SCOPED_TRACE(testing::Message() << "mono " << mono << " extended " << extended << " seed "
                                                    << seed << " hires " << hires);
                    // The vector tables give a colour clock the even pixel's hue; both forms
                    // agree where the two pixels of a clock share it, as in hires playfield lines.
                    std::vector<uint8> src = RandomLine(seed, hires);
                    for (size_t i = 0; i < src.size(); i += 2)
                        src[i + 1] = (uint8)((src[i] & 0xF0) | (src[i + 1] & 0x0F));
                    uint32 out[2][912];
                    for (int form = 0; form < 2; ++form) {
                        ExtensionScope scope(form ? VectorExtensions() : 0);
                        BeginArtifactFrame(*e, false, true, true, extended);
                        e->ArtifactNTSCHi(out[form], src.data(), hires, true);
                    }
                    EXPECT_LE(MaxDifference(*e, mono, out[0], out[1], 912), 1);
                }
            }
        }
    }
}

TEST(NTSCArtifactKernelTest, HighQualitySolidGreyIsTheTablesGrey) {
    for (long ext : {0L, VectorExtensions()}) {
        ExtensionScope scope(ext);
        auto e = MakeEngine(Preset("default_ntsc"));
        for (bool extended : {false, true}) {
            BeginArtifactFrame(*e, false, true, true, extended);
            for (int luma : {0, 4, 9, 15}) {
                SCOPED_TRACE(testing::Message() << "vector " << ext << " extended " << extended << " luma " << luma);
                uint8 src[456];
                memset(src, luma, sizeof src);
                uint32 dst[912];
                e->ArtifactNTSCHi(dst, src, true, true);
                // Extended range keeps what lies below black.
                const int y = e->mLumaTable[luma];
                const int want = std::clamp(extended ? 64 + (y >> 7) : y >> 6, 0, 255);
                for (int j = 100; j < 800; ++j)
                    for (int k = 0; k < 3; ++k)
                        ASSERT_NEAR(Channel(dst[j], k), want, 1) << j;
            }
        }
    }
}

TEST(NTSCArtifactKernelTest, HighQualityVisibleSpanOnly) {
    for (long ext : {0L, VectorExtensions()}) {
        ExtensionScope scope(ext);
        QVColorParams p = Preset("default_ntsc");
        p.gamma = 1.5f;
        auto e = MakeEngine(p);
        e->SetColorParams(p, nullptr, nullptr, QVMonitorMode::kColor, 0);
        const std::vector<uint8> src = RandomLine(3, true);
        uint32 full[912];
        uint32 part[912];
        BeginArtifactFrame(*e, false, true);
        e->ArtifactNTSCHi(full, src.data(), true, true);
        std::fill(part, part + 912, 0xDEADBEEFu);
        e->ArtifactNTSCHi(part, src.data(), true, false);
        for (int j = 0; j < 912; ++j) {
            if (j < 128 || j >= 896) {
                ASSERT_EQ(part[j], 0xDEADBEEFu) << j;
            } else if (j >= 136 && j < 888) {  // the gamma-corrected span
                ASSERT_EQ(part[j] & 0xFFFFFF, full[j] & 0xFFFFFF) << j;
            }
        }
        // Pixels 128..135 were written but not corrected.
        BeginArtifactFrame(*e, false, true, true);
        uint32 raw[912];
        e->ArtifactNTSCHi(raw, src.data(), true, false);
        for (int j = 128; j < 136; ++j)
            EXPECT_EQ(part[j] & 0xFFFFFF, raw[j] & 0xFFFFFF) << j;
    }
}

TEST(NTSCArtifactKernelTest, ChromaFilterResponseMatchesTheDesign) {
    const float impulse[3] = {1.0f, 0.0f, 0.0f};
    float response[11];
    QVFilterNTSCChromaBurst(impulse, response);
    std::string script = QVTestSourceDir(__FILE__) + "/ntscchromafilter.py";
    std::string command = std::string(QV_PYTHON3) + " '" + script + "'";
    for (float t : response) {
        char word[32];
        snprintf(word, sizeof word, " %.9g", t);
        command += word;
    }
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char text[256] = {};
    const size_t n = fread(text, 1, sizeof text - 1, pipe);
    ASSERT_EQ(pclose(pipe), 0) << "scipy did not run (" << QV_PYTHON3 << ")";
    ASSERT_GT(n, 0u);
    std::istringstream words(text);
    double deviation, dc, nyquist, halfPower, null, lobe;
    ASSERT_TRUE(words >> deviation >> dc >> nyquist >> halfPower >> null >> lobe);
    EXPECT_LT(deviation, 1e-6);  // the built filter is the designed one
    EXPECT_NEAR(dc, 0.25, 1e-6);  // normalised by the DC gain 4.5249367
    EXPECT_LT(nyquist, 1e-6);     // the symmetric FIR has a zero at Nyquist
    // Half power at 0.216 of Nyquist, a null at half of it and a stopband lobe between the two
    // zeros 13 dB down.
    EXPECT_NEAR(halfPower, 0.216, 0.002);
    EXPECT_NEAR(null, 0.496, 0.002);
    EXPECT_NEAR(lobe, 0.2256, 0.001);
}

// ---- PAL tables ------------------------------------------------------------------------------------

TEST(PALArtifactTablesTest, PrintoutGoldenAndLineCount) {
    ExtensionScope vector(VectorExtensions());
    auto e = MakeEngine(Preset("default_pal"));
    BeginArtifactFrame(*e, true, true);
    ASSERT_TRUE(e->mbPALTablesValid);
    CapturedOutput out;
    e->DumpHighArtifactingFilters(out);
    ASSERT_EQ(out.mLines.size(), 768u);
    EXPECT_TRUE(e->mbPALTablesValid);
    EXPECT_FALSE(e->mbNTSCTablesValid);
    std::string golden = "y_0_0_2  ,  0.000,  0.000,  0.009,  0.054,  0.090,  0.087,  0.045,  0.003";
    for (int i = 0; i < 8; ++i)
        golden += ",  0.000";
    EXPECT_EQ(out.mLines[8 * 2], golden);
    EXPECT_EQ(out.mLines[8 * 15].rfind("y_0_0_F  , ", 0), 0u);
    EXPECT_EQ(out.mLines[8 * 15 + 1].rfind("u_0_0_0  , ", 0), 0u);
    EXPECT_EQ(out.mLines[8 * 15 + 2].rfind("v_0_0_0  , ", 0), 0u);
    EXPECT_EQ(out.mLines.back().rfind("v_1_7_F  , ", 0), 0u);

    // The portable form prints nothing but still rebuilds.
    ExtensionScope portable(0);
    BeginArtifactFrame(*e, true, true);
    CapturedOutput quiet;
    e->DumpHighArtifactingFilters(quiet);
    EXPECT_TRUE(quiet.mLines.empty());
    EXPECT_TRUE(e->mbPALTablesValid);
}

TEST(PALArtifactTablesTest, OddPhaseSwapsTheParities) {
    for (long ext : {0L, VectorExtensions()}) {
        ExtensionScope scope(ext);
        auto even = MakeEngine(Preset("default_pal"), QVMonitorMode::kColor, 0);
        auto odd = MakeEngine(Preset("default_pal"), QVMonitorMode::kColor, 3);
        BeginArtifactFrame(*even, true, true);
        BeginArtifactFrame(*odd, true, true);
        for (int k = 0; k < 2; ++k) {
            if (SSE2_enabled) {
                const QVPALVectorTables& a = even->mKernelTables.mPAL;
                const QVPALVectorTables& b = odd->mKernelTables.mPAL;
                EXPECT_EQ(0, memcmp(a.mPALLumaTable[k], b.mPALLumaTable[1 - k], sizeof a.mPALLumaTable[0]));
                EXPECT_EQ(0, memcmp(a.mPALChromaUTable[k], b.mPALChromaUTable[1 - k], sizeof a.mPALChromaUTable[0]));
                EXPECT_EQ(0, memcmp(a.mPALChromaVTwinTable[k], b.mPALChromaVTwinTable[1 - k],
                                    sizeof a.mPALChromaVTwinTable[0]));
                EXPECT_NE(0, memcmp(a.mPALChromaVTable[0], a.mPALChromaVTable[1], sizeof a.mPALChromaVTable[0]));
            } else {
                const QVPALPortableTables& a = even->mKernelTables.mPALPortable;
                const QVPALPortableTables& b = odd->mKernelTables.mPALPortable;
                EXPECT_EQ(0, memcmp(a.mPALLumaPortableTable[k], b.mPALLumaPortableTable[1 - k],
                                    sizeof a.mPALLumaPortableTable[0]));
                EXPECT_EQ(0, memcmp(a.mPALChromaVPortableTable[k], b.mPALChromaVPortableTable[1 - k],
                                    sizeof a.mPALChromaVPortableTable[0]));
            }
        }
    }
}

TEST(PALArtifactTablesTest, BiasesAndMonochromeEntries) {
    QVColorParams p = Preset("default_pal");
    p.brightness = 0.0f;
    for (bool extended : {false, true}) {
        ExtensionScope vector(VectorExtensions());
        auto e = MakeEngine(p);
        BeginArtifactFrame(*e, true, true, false, extended);
        // Black: only the rounding bias (and black level), on the phase's own two samples.
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < 8; ++i)
                for (int n = 0; n < 16; ++n)
                    ASSERT_EQ(e->mKernelTables.mPAL.mPALLumaTable[k][0][i][n],
                              n / 2 == (i & 3) ? (extended ? 4128 : 32) : 0)
                        << k << " " << i << " " << n;

        ExtensionScope portable(0);
        BeginArtifactFrame(*e, true, true, false, extended);
        for (int i = 0; i < 8; ++i) {
            const uint32* w = e->mKernelTables.mPALPortable.mPALLumaPortableTable[1][0][i];
            EXPECT_EQ(w[0] | w[1] | w[2], 0u);
            EXPECT_EQ(w[3], extended ? 0x50005000u : 0x40004000u);
        }
    }

    // Monochrome: no decoded colour; the chroma waveform shows in the luma of coloured values.
    for (long ext : {0L, VectorExtensions()}) {
        ExtensionScope scope(ext);
        auto e = MakeEngine(p, QVMonitorMode::kMonoAmber);
        BeginArtifactFrame(*e, true, true);
        if (SSE2_enabled) {
            const QVPALVectorTables& t = e->mKernelTables.mPAL;
            EXPECT_TRUE(AllZero(t.mPALChromaUTable));
            EXPECT_TRUE(AllZero(t.mPALChromaVTwinTable));
            EXPECT_NE(0, memcmp(t.mPALLumaTable[0][0x48], t.mPALLumaTable[0][0x08], sizeof t.mPALLumaTable[0][0]));
        } else {
            const QVPALPortableTables& t = e->mKernelTables.mPALPortable;
            EXPECT_TRUE(AllZero(t.mPALChromaVPortableTable));
            EXPECT_NE(0, memcmp(t.mPALLumaPortableTable[0][0x48], t.mPALLumaPortableTable[0][0x08],
                                sizeof t.mPALLumaPortableTable[0][0]));
        }
    }
}

// ---- PAL kernels -----------------------------------------------------------------------------------

TEST(PALArtifactKernelTest, HighQualityFormsAgreeOnRandomFrames) {
    for (bool mono : {false, true}) {
        auto e = MakeEngine(Preset("default_pal"), mono ? QVMonitorMode::kMonoWhite : QVMonitorMode::kColor, 1);
        for (bool extended : {false, true}) {
            for (bool hires : {true, false}) {
                SCOPED_TRACE(testing::Message() << "mono " << mono << " extended " << extended << " hires " << hires);
                // A frame of a few lines per form, so that the delay line takes part.
                uint32 out[2][std::size(kSeeds)][912];
                for (int form = 0; form < 2; ++form) {
                    ExtensionScope scope(form ? VectorExtensions() : 0);
                    BeginArtifactFrame(*e, true, true, true, extended);
                    for (size_t y = 0; y < std::size(kSeeds); ++y)
                        e->ArtifactPALHi(out[form][y], RandomLine(kSeeds[y], hires).data(), hires, (y & 1) != 0);
                }
                for (size_t y = 0; y < std::size(kSeeds); ++y) {
                    SCOPED_TRACE(y);
                    EXPECT_LE(MaxDifference(*e, mono, out[0][y], out[1][y], 912), 1);
                }
            }
        }
    }
}

TEST(PALArtifactKernelTest, HighQualityFramesStartWithAnEmptyDelayLine) {
    for (long ext : {0L, VectorExtensions()}) {
        ExtensionScope scope(ext);
        auto e = MakeEngine(Preset("default_pal"));
        const std::vector<uint8> a = RandomLine(11, true);
        const std::vector<uint8> b = RandomLine(12, true);
        uint32 first[912];
        uint32 again[912];
        uint32 scratch[912];
        BeginArtifactFrame(*e, true, true, true);
        e->ArtifactPALHi(first, a.data(), true, false);
        e->ArtifactPALHi(scratch, b.data(), true, true);
        BeginArtifactFrame(*e, true, true, true);
        e->ArtifactPALHi(again, a.data(), true, false);
        EXPECT_EQ(0, memcmp(first, again, sizeof first));

        // A solid grey line: the tables' grey. (The first line sees no colour above it either.)
        for (int luma : {2, 8, 15}) {
            uint8 src[456];
            memset(src, luma, sizeof src);
            BeginArtifactFrame(*e, true, true, true);
            e->ArtifactPALHi(scratch, src, true, false);
            const int want = std::clamp(e->mLumaTable[luma] >> 6, 0, 255);
            for (int j = 100; j < 800; ++j)
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(Channel(scratch[j], k), want, 1) << "vector " << ext << " luma " << luma << " " << j;
        }
    }
}

TEST(PALArtifactKernelTest, SimpleKernelAveragesTheHueWithTheLineAbove) {
    auto e = MakeEngine(Preset("default_pal"));
    BeginArtifactFrame(*e, true, false);
    const std::vector<uint8> src = RandomLine(21, true);
    uint32 first[456];
    uint32 second[456];
    e->Artifact8(0, first, src.data(), true, false, false);
    e->Artifact8(1, second, src.data(), true, false, false);
    auto average = [](uint32 c, uint32 d) {
        uint32 r = 0;
        for (int k = 0; k < 3; ++k)
            r |= (uint32)((Channel(c, k) + Channel(d, k) + 1) >> 1) << (8 * k);
        return r;
    };
    for (int i = 0; i < 456; ++i) {
        const uint8 v = src[(size_t)i];
        // The first line is averaged with hue 0 at its own luma; a repeated line is unchanged.
        ASSERT_EQ(first[i], average(e->mPaletteCorrected[v], e->mPaletteCorrected[v & 0x0F])) << i;
        ASSERT_EQ(second[i], e->mPaletteCorrected[v]) << i;
    }
    EXPECT_EQ(0, memcmp(e->mPALDelayLine, src.data(), 456));
}

TEST(PALArtifactKernelTest, ThirtyTwoBitBlending) {
    std::mt19937 rng(77);
    std::vector<uint32> line(912);
    for (uint32& c : line)
        c = rng();
    for (bool expand : {false, true}) {
        std::vector<uint32> out[2];
        for (int form = 0; form < 2; ++form) {
            ExtensionScope scope(form ? VectorExtensions() : 0);
            auto e = MakeEngine(Preset("default_pal"));
            e->BeginFrame(true, true, false, false, false, false, false, true, expand, false, false);
            std::vector<uint32> a = line;
            e->Artifact32(0, a.data(), 911, false, false);
            // The same line again: unchanged apart from the range expansion.
            std::vector<uint32> b = line;
            e->Artifact32(1, b.data(), 911, false, false);
            for (int i = 0; i < 911; ++i) {
                for (int k = 0; k < 3; ++k) {
                    const int x = Channel(line[(size_t)i], k);
                    ASSERT_EQ(Channel(b[(size_t)i], k), expand ? std::clamp(2 * (x - 64), 0, 255) : x) << i;
                }
            }
            // Each pixel keeps its luma against the zero line above (the cleared part of the
            // delay line): the average colour plus half the luma, within the forms' rounding.
            for (int i = 0; i < 2736 / 4; ++i) {
                const uint32 c = line[(size_t)i];
                for (int k = 0; k < 3; ++k) {
                    const int s = Channel(c, k) + (int)(c >> 24);
                    const int want = expand ? std::clamp(s - 128, 0, 255) : std::clamp((s + 1) >> 1, 0, 255);
                    ASSERT_NEAR(Channel(a[(size_t)i], k), want, 1) << i;
                }
            }
            out[form] = a;

            // A line wider than the delay line is converted without writing past it.
            static uint32 history[912];
            memcpy(history, e->mHistory[0], sizeof history);
            std::vector<uint32> wide(1000, 0x80808080u);
            e->Artifact32(400, wide.data(), 1000, false, false);
            EXPECT_EQ(0, memcmp(history, e->mHistory[0], sizeof history));
        }
        // One step apart, which expansion doubles.
        EXPECT_LE(MaxChannelDifference(out[0].data(), out[1].data(), 911), expand ? 2 : 1);
    }
}

// ---- frame flow ------------------------------------------------------------------------------------

TEST(ArtifactFilterFrameTest, TablesFollowParametersRangeAndForm) {
    auto e = MakeEngine(Preset("default_ntsc"));
    {
        ExtensionScope vector(VectorExtensions());
        BeginArtifactFrame(*e, false, true);
        EXPECT_TRUE(e->mbNTSCTablesValid);
        EXPECT_TRUE(e->mbTablesVectorForm);
    }
    // The portable kernels need tables in their own layout.
    ExtensionScope portable(0);
    BeginArtifactFrame(*e, false, true);
    EXPECT_FALSE(e->mbTablesVectorForm);
    // A table-less frame keeps them; colour parameters invalidate both sets.
    BeginArtifactFrame(*e, false, false);
    EXPECT_TRUE(e->mbNTSCTablesValid);
    e->SetColorParams(Preset("default_ntsc"), nullptr, nullptr, QVMonitorMode::kColor, 0);
    EXPECT_FALSE(e->mbNTSCTablesValid);
    EXPECT_FALSE(e->mbPALTablesValid);
    BeginArtifactFrame(*e, true, true);
    EXPECT_TRUE(e->mbPALTablesValid);
    EXPECT_FALSE(e->mbNTSCTablesValid);
}

TEST(PALArtifactKernelTest, BrightSaturatedColoursStayBright) {
    // Full luma and strong chroma: sums beyond the 16-bit range saturate in the vector form,
    // as the portable form's 32-bit arithmetic does, instead of wrapping to black (hue 6 at
    // luma 15 loses its blue). The portable form's chroma lanes start at 0x2000, which these
    // settings exceed from hue 12 on; the comparison stops before.
    QVColorParams p = Preset("default_pal");
    p.saturation *= 1.75f;
    auto e = MakeEngine(p);
    for (int hue = 1; hue < 12; ++hue) {
        uint8 src[456];
        memset(src, hue << 4 | 15, sizeof src);
        uint32 out[2][2][912];
        for (int form = 0; form < 2; ++form) {
            ExtensionScope scope(form ? VectorExtensions() : 0);
            BeginArtifactFrame(*e, true, true, true);
            e->ArtifactPALHi(out[form][0], src, true, false);
            e->ArtifactPALHi(out[form][1], src, true, true);
        }
        EXPECT_LE(MaxChannelDifference(out[0][0], out[1][0], 912), 1) << hue;
        EXPECT_LE(MaxChannelDifference(out[0][1], out[1][1], 912), 1) << hue;
    }
}

}  // namespace artifactfilters_test
