// GTIA's scanline renderer on hand-made layer and hires rows: register changes at their colour
// clock, the GTIA modes and the pixel sequences of mode switches, the defect pairings, SECAM,
// and the fast paths (portable and byte-shuffle) against the general rules.
#include <chips/video/gtiarenderer.h>

#include <base/cpufeatures.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace gtia_renderer_test {

enum : uint8 {
    kCOLPM0 = 0x12,
    kCOLPF0 = 0x16,
    kCOLPF1 = 0x17,
    kCOLPF2 = 0x18,
    kCOLPF3 = 0x19,
    kCOLBK = 0x1A,
    kPRIOR = 0x1B,
};

struct Change {
    uint8 mX;
    uint8 mReg;
    uint8 mValue;
};

// Restores the enabled processor extensions when a test changes them.
class ExtensionScope {
public:
    ExtensionScope() : mSaved(g_lCPUExtensionsEnabled) {}
    ~ExtensionScope() { CPUEnableExtensions(mSaved); }

private:
    long mSaved;
};

class GTIARenderer : public testing::Test {
protected:
    GTIARenderer() {
        // Players 0x10-0x40, playfields 0x50-0x80, background 0x02.
        for (uint8 i = 0; i < 4; ++i) {
            mRenderer->SetRegisterImmediate((uint8)(kCOLPM0 + i), (uint8)(0x10 * (i + 1)));
            mRenderer->SetRegisterImmediate((uint8)(kCOLPF0 + i), (uint8)(0x50 + 0x10 * i));
        }
        mRenderer->SetRegisterImmediate(kCOLBK, 0x02);
        mRenderer->SetVBlank(false);
        memset(mLayerStore, 0, sizeof mLayerStore);
        memset(mHiresStore, 0, sizeof mHiresStore);
    }

    // Renders one line; returns the colour of each colour clock (the first of its two bytes).
    std::vector<uint8> Line(bool hires, const std::vector<Change>& changes, bool sprites = false,
                            bool converted = false) {
        memset(mOut, 0xEE, sizeof mOut);
        mRenderer->BeginScanline(mOut, mLayers, mHires, hires);
        for (const Change& c : changes)
            mRenderer->AddRegisterChange(c.mX, c.mReg, c.mValue);
        mRenderer->RenderScanline(222, true, sprites, converted);
        mRenderer->EndScanline();
        std::vector<uint8> clocks(228);
        for (int x = 0; x < 228; ++x)
            clocks[x] = mOut[2 * x];
        return clocks;
    }

    std::vector<uint8> Slice(const std::vector<uint8>& v, int from, int to) const {
        return std::vector<uint8>(v.begin() + from, v.begin() + to);
    }

    std::unique_ptr<QVGTIARenderer> mRenderer = std::make_unique<QVGTIARenderer>();
    alignas(16) uint8 mLayerStore[16 + 240 + 16];
    alignas(16) uint8 mHiresStore[16 + 240 + 16];
    uint8* const mLayers = mLayerStore + 16;
    uint8* const mHires = mHiresStore + 16;
    uint8 mOut[456];
};
TEST_F(GTIARenderer, ChangesApplyAtTheirColourClockInCallOrder) {
    const std::vector<uint8> line = Line(false, {{100, kCOLBK, 0x21}, {100, kCOLBK, 0x47}, {150, kCOLBK, 0x60}});
    EXPECT_EQ(line[99], 0x02);
    EXPECT_EQ(line[100], 0x46);  // the second write of the clock, bit 0 dropped
    EXPECT_EQ(line[149], 0x46);
    EXPECT_EQ(line[150], 0x60);
    // The right border takes the colour at the line's end; the next line's left border too.
    EXPECT_EQ(mOut[444], 0x60);
    EXPECT_EQ(mOut[455], 0x60);
    const std::vector<uint8> next = Line(false, {});
    EXPECT_EQ(mOut[0], 0x60);
    EXPECT_EQ(next[33], 0x60);
}

TEST_F(GTIARenderer, LoresAndHiresPixels) {
    for (int x = 40; x < 60; ++x) {
        mLayers[x] = (uint8)(1 << ((x / 2) & 3));  // PF0-PF3 two clocks each
        mHires[x] = (uint8)(x & 3);
    }
    const std::vector<uint8> lores = Line(false, {});
    EXPECT_EQ(Slice(lores, 40, 48), (std::vector<uint8>{0x50, 0x50, 0x60, 0x60, 0x70, 0x70, 0x80, 0x80}));

    // Hires: playfield bytes are PF2; a set hires bit takes COLPF1's luma over PF2's hue.
    mRenderer->SetRegisterImmediate(kCOLPF1, 0x6A);
    for (int x = 40; x < 60; ++x)
        mLayers[x] = 4;
    Line(true, {});
    EXPECT_EQ(std::vector<uint8>(mOut + 80, mOut + 88), (std::vector<uint8>{0x70, 0x70, 0x70, 0x7A, 0x7A, 0x70, 0x7A, 0x7A}));
}

TEST_F(GTIARenderer, EnteringAndLeavingMode10) {
    // Hires values 0,1,2,3 repeating; no playfield or players. Regular mode 10 pairs clocks
    // (2k-1, 2k) into 4 H(2k-2) + H(2k-1): value 1 (P1) or 11 (background) here.
    for (int x = 0; x < 228; ++x)
        mHires[x] = (uint8)(x & 3);
    const std::vector<uint8> line = Line(false, {{100, kPRIOR, 0x80}, {150, kPRIOR, 0x00}});
    // Entering: the old mode's pixel, then 4 H(x-1) + H(x) twice (value 6, PF2, shown without
    // the playfield mask), then 5 H(x-1), then regular mode 10.
    EXPECT_EQ(Slice(line, 98, 108), (std::vector<uint8>{0x02, 0x02, 0x02, 0x20, 0x70, 0x02, 0x02, 0x20, 0x20, 0x02}));
    // Leaving: two more mode 10 clocks, then normal pixels.
    EXPECT_EQ(Slice(line, 148, 154), (std::vector<uint8>{0x02, 0x20, 0x20, 0x02, 0x02, 0x02}));
}

TEST_F(GTIARenderer, LeavingModes9And11ShowsTwoClocksWithoutPlayfield) {
    for (int x = 34; x < 222; ++x)
        mLayers[x] = 1;  // PF0
    for (uint8 mode : {0x40, 0xC0}) {
        const std::vector<uint8> line = Line(false, {{60, kPRIOR, mode}, {120, kPRIOR, 0x00}});
        EXPECT_EQ(Slice(line, 119, 124), (std::vector<uint8>{line[119], 0x02, 0x02, 0x50, 0x50})) << (int)mode;
    }
}

TEST_F(GTIARenderer, GTIAModePixels) {
    mRenderer->SetRegisterImmediate(kCOLBK, 0x90);
    const uint8 pairs[4][2] = {{0, 0}, {1, 1}, {3, 3}, {2, 1}};  // values 0, 5, 15, 9
    for (int i = 0; i < 4; ++i) {
        mHires[100 + 2 * i] = pairs[i][0];
        mHires[101 + 2 * i] = pairs[i][1];
    }
    // Mode 9: luma ORed into the background colour.
    std::vector<uint8> line = Line(false, {{0, kPRIOR, 0x40}});
    EXPECT_EQ(Slice(line, 100, 108), (std::vector<uint8>{0x90, 0x90, 0x95, 0x95, 0x9F, 0x9F, 0x99, 0x99}));
    // Mode 9 in SECAM drops the low luma bit.
    mRenderer->SetSECAMMode(true);
    for (bool sprites : {false, true}) {
        line = Line(false, {{0, kPRIOR, 0x40}}, sprites);
        EXPECT_EQ(Slice(line, 100, 108), (std::vector<uint8>{0x90, 0x90, 0x94, 0x94, 0x9E, 0x9E, 0x98, 0x98}));
    }
    mRenderer->SetSECAMMode(false);
    // Mode 11: the value as hue over the background's luma; value 0 is luma 0.
    mRenderer->SetRegisterImmediate(kCOLBK, 0x06);
    line = Line(false, {{0, kPRIOR, 0xC0}});
    EXPECT_EQ(Slice(line, 100, 108), (std::vector<uint8>{0x00, 0x00, 0x56, 0x56, 0xF6, 0xF6, 0x96, 0x96}));
    // Mode 9 under a player: the player's colour without the luma.
    mLayers[102] = 0x10;
    line = Line(false, {{0, kPRIOR, 0x40}}, true);
    EXPECT_EQ(line[102], 0x10);
    EXPECT_EQ(line[103], 0x06 | 5);
}

TEST_F(GTIARenderer, DefectType1ORsTheFirstValueIntoOddClocks) {
    mRenderer->SetDefectMode(QVGTIADefectMode::kType1);
    mRenderer->SetRegisterImmediate(kCOLBK, 0x90);
    mRenderer->SetRegisterImmediate(kPRIOR, 0x40);
    mHires[110] = 1;
    mHires[111] = 2;
    const std::vector<uint8> line = Line(false, {});
    EXPECT_EQ(line[110], 0x90 | (4 * 1 + 2));        // even clock: the ordinary pair
    EXPECT_EQ(line[111], 0x90 | (4 * (2 | 1) + 2));  // odd clock: 4 (H(x) | H(x-1)) + H(x)
}

TEST_F(GTIARenderer, DefectType2ShiftsThePairingOnlyAfterAMidLineSwitch) {
    mRenderer->SetDefectMode(QVGTIADefectMode::kType2);
    mRenderer->SetRegisterImmediate(kCOLBK, 0x90);
    for (int x = 0; x < 228; ++x)
        mHires[x] = (uint8)((x * 7) & 3);
    // Ordinary pairing (4 H(110) + H(111)) when PRIOR was set before the line.
    mRenderer->SetRegisterImmediate(kPRIOR, 0x40);
    std::vector<uint8> line = Line(false, {});
    EXPECT_EQ(line[110], 0x90 | (4 * mHires[110] + mHires[111]));
    // Pairs start at odd clocks after a switch at clock 100.
    mRenderer->SetRegisterImmediate(kPRIOR, 0x00);
    line = Line(false, {{100, kPRIOR, 0x40}});
    EXPECT_EQ(line[110], 0x90 | (4 * mHires[109] + mHires[110]));
    // A switch left of clock 34 does not arm it.
    mRenderer->SetRegisterImmediate(kPRIOR, 0x00);
    line = Line(false, {{20, kPRIOR, 0x40}});
    EXPECT_EQ(line[110], 0x90 | (4 * mHires[110] + mHires[111]));
}

TEST_F(GTIARenderer, CTIAModeDropsPendingGTIAModes) {
    for (int x = 0; x < 228; ++x)
        mLayers[x] = 2;  // PF1
    memset(mOut, 0, sizeof mOut);
    mRenderer->BeginScanline(mOut, mLayers, mHires, false);
    mRenderer->AddRegisterChange(100, kPRIOR, 0x41);
    mRenderer->SetCTIAMode();
    mRenderer->RenderScanline(222, true, false, false);
    mRenderer->EndScanline();
    EXPECT_EQ(mOut[2 * 150], 0x60);
    EXPECT_EQ(mRenderer->GetActivePRIOR(), 0x01);
}

TEST_F(GTIARenderer, AnalysisColours) {
    mLayers[100] = 0x01;
    mLayers[101] = 0x10;
    mRenderer->SetAnalysisMode(true);
    const std::vector<uint8> line = Line(false, {}, true);
    EXPECT_EQ(line[100], kQVAnalysisColorTable[4]);
    EXPECT_EQ(line[101], kQVAnalysisColorTable[0]);
    EXPECT_EQ(line[102], kQVAnalysisColorTable[8]);
}

TEST_F(GTIARenderer, LightSensingWeighsTheLumaOfTheRenderedPixels) {
    mRenderer->SetRegisterImmediate(kCOLBK, 0x0A);  // grey: f = 10
    mRenderer->SetRegisterImmediate(kCOLPF0, 0x26);  // colour: f = 6 + 2
    for (int x = 40; x < 48; ++x)
        mLayers[x] = 1;
    memset(mOut, 0, sizeof mOut);
    mRenderer->BeginScanline(mOut, mLayers, mHires, false);
    mRenderer->RenderScanline(222, true, false, false);
    std::vector<uint8> weights(64, 1);
    // Hires pixels 60..99: the window starts left of 68, so the weights start at offset 8.
    weights[8] = 3;
    const sint32 response = mRenderer->SenseScanline(60, 100, weights.data());
    // Pixels 68..79 background (one of weight 3), 80..95 PF0, 96..99 background.
    EXPECT_EQ(response, 289 * (3 * 100 + 11 * 100 + 16 * 64 + 4 * 100));
    mRenderer->EndScanline();
    EXPECT_EQ(mRenderer->SenseScanline(60, 100, weights.data()), 0);
}

// The fast paths read only the layer nibble (and the hires bits); without objects they must
// give exactly the bytes of the general rules, in their portable and byte-shuffle forms.
TEST_F(GTIARenderer, FastPathsMatchTheGeneralRules) {
    ExtensionScope scope;
    std::mt19937 rng(104);
    // The 32-clock forms only where the processor has AVX2.
    constexpr long kWide = kKQCPUExtSSE2 | kKQCPUExtSSSE3 | kKQCPUExtAVX | kKQCPUExtAVX2;
    std::vector<long> masks = {0, kKQCPUExtSSE2, kKQCPUExtSSE2 | kKQCPUExtSSSE3};
    if ((CPUCheckForExtensions() & kWide) == kWide)
        masks.push_back(kWide);

    for (int round = 0; round < 200; ++round) {
        uint8 colors[9];
        for (uint8& c : colors)
            c = (uint8)rng();
        // GTIA modes without objects come from hires lines (or lores lines that GTIA
        // converted, which take the general paths): their layer bytes are 0 or PF2.
        const uint8 mode = (uint8)((round % 4) << 6);
        const bool hires = mode != 0 || (round & 4) != 0;
        const uint8 prior = (uint8)(mode | (rng() & 0x2F));
        for (int x = -2; x < 230; ++x) {
            static const uint8 kLores[5] = {0, 1, 2, 4, 8};
            mLayers[x] = hires ? (uint8)((rng() & 1) * 4) : kLores[rng() % 5];
            mHires[x] = (uint8)(rng() & 3);
        }
        if (mode == 0x80) {
            // GTIA's merge leaves the mode 10 pixel's playfield bit in both of its clocks.
            static const uint8 kPF[16] = {0, 0, 0, 0, 1, 2, 4, 8, 0, 0, 0, 0, 1, 2, 4, 8};
            for (int x = 0; x < 229; ++x) {
                const int p = (x - 1) & ~1;
                mLayers[x] = kPF[4 * mHires[p] + mHires[p + 1]];
            }
        }
        std::vector<Change> changes;
        for (int c = 0; c < 3; ++c)
            changes.push_back({(uint8)(rng() % 222), (uint8)(kCOLPM0 + rng() % 9), (uint8)rng()});
        // In the normal modes a change of the priority bits mid-line switches the colour rows.
        if (mode == 0)
            changes.push_back({(uint8)(34 + rng() % 188), kPRIOR, (uint8)(rng() & 0x3F)});
        std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.mX < b.mX; });

        auto render = [&](bool sprites) {
            for (uint8 i = 0; i < 9; ++i)
                mRenderer->SetRegisterImmediate((uint8)(kCOLPM0 + i), colors[i]);
            mRenderer->SetRegisterImmediate(kPRIOR, prior);
            Line(hires, changes, sprites);
            return std::vector<uint8>(mOut, mOut + 456);
        };
        CPUEnableExtensions(0);
        const std::vector<uint8> general = render(true);
        for (long mask : masks) {
            CPUEnableExtensions(mask);
            ASSERT_EQ(render(false), general) << "round " << round << " PRIOR " << (int)prior << " extensions " << mask;
        }

        // With objects on some clocks only the general rules apply; the shuffle form takes the
        // groups of 16 clocks without them.
        for (int x = 34; x < 222; ++x) {
            if (rng() % 24 == 0)
                mLayers[x] |= (uint8)(0x10 << (rng() & 3));
        }
        CPUEnableExtensions(0);
        const std::vector<uint8> withObjects = render(true);
        for (long mask : masks) {
            CPUEnableExtensions(mask);
            ASSERT_EQ(render(true), withObjects) << "round " << round << " PRIOR " << (int)prior << " extensions " << mask;
        }

        // Dense objects of every combination: groups of 16 clocks carry several at once.
        for (int x = 34; x < 222; ++x) {
            if (rng() % 3 == 0)
                mLayers[x] = (uint8)((mLayers[x] & 0x0F) | (rng() & 0xF0));
        }
        CPUEnableExtensions(0);
        const std::vector<uint8> denseObjects = render(true);
        for (long mask : masks) {
            CPUEnableExtensions(mask);
            ASSERT_EQ(render(true), denseObjects) << "round " << round << " PRIOR " << (int)prior << " extensions " << mask;
        }
    }
}

// The 32-clock forms on lines with objects reuse the colours of groups whose layer bytes the
// last such line had at the same clocks. Two renderers, one with the reuse and one without, get
// the same lines: repeated exactly, with a few bytes changed, objects moved or replaced, lores
// and hires (also the same bytes as the other kind of line), rendered from clock 0 or from the
// display window, colour and PRIOR writes between lines and within them; every row must be the
// same.
TEST(GTIARendererLineReuse, MatchesThePlainPath) {
    constexpr long kWide = kKQCPUExtSSE2 | kKQCPUExtSSSE3 | kKQCPUExtAVX | kKQCPUExtAVX2;
    if ((CPUCheckForExtensions() & kWide) != kWide)
        GTEST_SKIP() << "the reusing forms need AVX2";
    ExtensionScope scope;
    CPUEnableExtensions(kWide);

    QVGTIARenderer renderers[2];
    renderers[1].SetLineReuseEnabled(false);
    alignas(16) uint8 layerStore[16 + 240 + 16] = {};
    alignas(16) uint8 hiresStore[16 + 240 + 16] = {};
    uint8* const layers = layerStore + 16;
    uint8* const hires = hiresStore + 16;
    uint8 rows[2][456];
    std::mt19937 rng(271);
    static const uint8 kLores[5] = {0, 1, 2, 4, 8};
    bool hiresLine = false;
    uint32 reusedLines = 0;

    for (int line = 0; line < 3000; ++line) {
        const uint32 what = rng() % 16;
        if (what == 0 || line == 0) {
            // A new picture: playfield and objects anywhere.
            hiresLine = (rng() & 1) != 0;
            for (int x = 0; x < 228; ++x) {
                layers[x] = hiresLine ? (uint8)((rng() & 1) * 4) : kLores[rng() % 5];
                if (rng() % 4 == 0)
                    layers[x] |= (uint8)(rng() & 0xF0);
                hires[x] = (uint8)(rng() & 3);
            }
        } else if (what < 4) {
            // A few layer bytes change (an object's data, a playfield byte).
            for (uint32 n = 1 + rng() % 3; n; --n) {
                uint8& b = layers[rng() % 228];
                b = rng() % 2 ? (uint8)(b ^ (rng() & 0xF0)) : (uint8)((b & 0xF0) | kLores[rng() % 5]);
            }
        } else if (what == 4) {
            // An object moves: a run of its bit slides.
            const uint8 bit = (uint8)(0x10 << (rng() & 3));
            const int from = (int)(rng() % 200);
            for (int x = from; x < from + 16; ++x)
                layers[x] = (uint8)((layers[x] & ~bit) | (((x + line) & 3) ? bit : 0));
        } else if (what == 5) {
            // Only the hires bits change: the colours stay, the pixels do not.
            for (int x = 0; x < 228; ++x)
                hires[x] = (uint8)(rng() & 3);
        } else if (what == 6) {
            // The same bytes as the other kind of line.
            hiresLine = !hiresLine;
        }
        // Otherwise the line repeats.
        std::vector<Change> changes;
        const uint32 regs = rng() % 32;
        if (regs == 0) {
            const uint8 reg = (uint8)(kCOLPM0 + rng() % 9);
            const uint8 value = (uint8)rng();
            for (QVGTIARenderer& r : renderers)
                r.SetRegisterImmediate(reg, value);
        } else if (regs == 1) {
            const uint8 value = (uint8)(rng() & 0x3F);
            for (QVGTIARenderer& r : renderers)
                r.SetRegisterImmediate(kPRIOR, value);
        } else if (regs == 2) {
            changes.push_back({(uint8)(rng() % 228), (uint8)(kCOLPM0 + rng() % 9), (uint8)rng()});
        } else if (regs == 3) {
            changes.push_back({(uint8)(34 + rng() % 188), kPRIOR, (uint8)(rng() & 0x3F)});
        }
        // From the display window on about every other line (clocks 0-33 background, as on
        // GTIA's lines while nothing reaches them; a change there puts the start back at 0).
        const bool skipLeftBorder = (rng() & 1) != 0;
        for (int i = 0; i < 2; ++i) {
            memset(rows[i], 0xEE, sizeof rows[i]);
            renderers[i].SetVBlank(line % 262 >= 240);
            renderers[i].BeginScanline(rows[i], layers, hires, hiresLine, skipLeftBorder);
            for (const Change& c : changes)
                renderers[i].AddRegisterChange(c.mX, c.mReg, c.mValue);
            renderers[i].RenderScanline(222, true, true, false);
            renderers[i].EndScanline();
        }
        reusedLines += what >= 5 && regs > 1;
        ASSERT_EQ(0, memcmp(rows[0], rows[1], sizeof rows[0])) << "line " << line << " what " << what << " regs " << regs;
    }
    EXPECT_GT(reusedLines, 1000u);
}

}  // namespace gtia_renderer_test
