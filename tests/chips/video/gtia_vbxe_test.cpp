// GTIA driving an attached VBXE core (a recording stand-in here): the hand-over of palette and
// registers, the frame and line calls, colour and PRIOR writes at their colour clock, the layer
// and hires bytes the core reads (the same with the line shortcuts on as on the plain path), the
// 32-bit rows, and light sensing through the core.
#include "videotestdisplay.h"
#include "videotestmachine.h"

#include <chips/video/artifacting.h>
#include <chips/video/displayvars.h>
#include <chips/video/gtiavbxe.h>
#include <core/serialization.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <vector>

namespace gtia_vbxe_test {

using namespace videotest;

class RecordingCore final : public IQVGTIAVBXE {
public:
    struct Palette {
        const uint32* mpPalette;
        QVPaletteCorrector* mpCorrector;
        uint32 mFirst;
    };
    struct Change {
        uint32 mLine;
        uint8 mPosition, mReg, mValue;
    };
    struct Line {
        uint32* mpOutput = nullptr;
        const uint8* mpLayers = nullptr;
        const uint8* mpHires = nullptr;
        bool mbHires = false;
        std::vector<std::pair<int, bool>> mRenders;
        bool mbEnded = false;
        // The arrays as the core reads them at the line's full render: 228 layer bytes, then
        // the two bytes before the hires array and its 228.
        std::vector<uint8> mBytes;
    };

    std::vector<Palette> mPalettes;
    std::vector<std::pair<uint8, uint8>> mImmediate;
    std::vector<Change> mChanges;
    std::vector<std::pair<uint32, int>> mFrameCalls;  // (line, colour matching) or (line, -1) for EndFrame
    std::map<uint32, Line> mLines;                    // the last frame's
    std::vector<std::pair<int, int>> mSenses;
    sint32 mSenseAnswer = 0;
    uint32 mLine = 0;

    void SetDefaultPalette(const uint32* palette, QVPaletteCorrector* corrector) override {
        mPalettes.push_back({palette, corrector, palette ? palette[0x84] : 0});
    }
    void SetRegisterImmediate(uint8 reg, uint8 value) override { mImmediate.emplace_back(reg, value); }
    void AddRegisterChange(uint8 position, uint8 reg, uint8 value) override {
        mChanges.push_back({mLine, position, reg, value});
    }
    void BeginFrame(int colourMatching, bool) override { mFrameCalls.emplace_back(mLine + 1, colourMatching); }
    void EndFrame() override { mFrameCalls.emplace_back(mLine + 1, -1); }
    void BeginScanline(uint32 scanline, uint32* output, const uint8* layers, const uint8* hires,
                       bool hiresLine) override {
        mLine = scanline;
        Line& line = mLines[scanline];
        line = Line{output, layers, hires, hiresLine, {}, false, {}};
    }
    void RenderScanline(int x, bool active) override {
        Line& line = mLines[mLine];
        line.mRenders.emplace_back(x, active);
        if (x == 222) {
            line.mBytes.assign(line.mpLayers, line.mpLayers + 228);
            line.mBytes.insert(line.mBytes.end(), line.mpHires - 2, line.mpHires + 228);
        }
    }
    void EndScanline() override { mLines[mLine].mbEnded = true; }
    sint32 SenseScanline(int h0, int h1, const uint8*) const override {
        const_cast<RecordingCore*>(this)->mSenses.emplace_back(h0, h1);
        return mSenseAnswer;
    }
};

enum : uint16 {
    kHPOSP0 = 0xD000,
    kGRAFP0 = 0xD00D,
    kGRAFM = 0xD011,
    kCOLPM0 = 0xD012,
    kCOLPF0 = 0xD016,
    kCOLBK = 0xD01A,
    kPRIOR = 0xD01B,
};

// A machine with a recording core attached.
class GTIAVBXE : public testing::Test {
protected:
    GTIAVBXE() {
        m.SetCPU(&cpu);
        m.mGTIA.SetVBXE(&core);
    }

    Machine m;
    ScriptCPU cpu;
    RecordingCore core;
};

TEST(GTIAVBXEAttach, HandsOverPaletteCorrectorAndRegisters) {
    Machine m;
    m.mGTIA.WriteByte(0x16, 0x35);
    m.mGTIA.WriteByte(0x1A, 0x93);
    m.mGTIA.WriteByte(0x1B, 0x21);
    m.mGTIA.WriteByte(0x00, 0x80);

    RecordingCore core;
    m.mGTIA.SetVBXE(&core);
    EXPECT_EQ(m.mGTIA.GetVBXE(), &core);
    // The uncorrected palette (the core corrects it) and the video chip's corrector.
    ASSERT_EQ(core.mPalettes.size(), 1u);
    EXPECT_EQ(core.mPalettes[0].mpPalette, m.mGTIA.GetPalette(2));
    EXPECT_EQ(core.mPalettes[0].mpCorrector, static_cast<QVPaletteCorrector*>(m.mGTIA.GetArtifactingEngine()));
    // All 32 registers in order, colours with their bit 0.
    ASSERT_EQ(core.mImmediate.size(), 32u);
    for (uint8 r = 0; r < 32; ++r)
        EXPECT_EQ(core.mImmediate[r].first, r);
    EXPECT_EQ(core.mImmediate[0x16].second, 0x35);
    EXPECT_EQ(core.mImmediate[0x1A].second, 0x93);
    EXPECT_EQ(core.mImmediate[0x1B].second, 0x21);
    EXPECT_EQ(core.mImmediate[0x00].second, 0x80);

    // Every palette recompute hands the new one over.
    QVColorSettings settings = m.mGTIA.GetColorSettings();
    settings.mNTSCParams.brightness += 0.25f;
    m.mGTIA.SetColorSettings(settings);
    ASSERT_EQ(core.mPalettes.size(), 2u);
    EXPECT_NE(core.mPalettes[1].mFirst, core.mPalettes[0].mFirst);

    // A cold reset zeroes the core's colours and PRIOR with GTIA's.
    core.mImmediate.clear();
    m.mGTIA.ColdReset();
    ASSERT_EQ(core.mImmediate.size(), 10u);
    for (uint8 i = 0; i < 10; ++i)
        EXPECT_EQ(core.mImmediate[i], std::make_pair((uint8)(0x12 + i), (uint8)0));

    // Replaced: the old core lets go of the palette; detached: GTIA renders again.
    RecordingCore other;
    m.mGTIA.SetVBXE(&other);
    ASSERT_EQ(core.mPalettes.size(), 3u);
    EXPECT_EQ(core.mPalettes[2].mpPalette, nullptr);
    EXPECT_EQ(core.mPalettes[2].mpCorrector, nullptr);
    m.mGTIA.SetVBXE(nullptr);
    ASSERT_EQ(other.mPalettes.size(), 2u);
    EXPECT_EQ(other.mPalettes[1].mpPalette, nullptr);
    EXPECT_EQ(m.mGTIA.GetVBXE(), nullptr);
}

// A loaded state hands its colours and PRIOR to the core already attached, which draws with them.
TEST(GTIAVBXEAttach, ALoadedStateReachesTheCore) {
    Machine m;
    const std::vector<std::pair<uint8, uint8>> saved = {{0x12, 0x44}, {0x13, 0x46}, {0x14, 0x48}, {0x15, 0x4A},
                                                         {0x16, 0x35}, {0x17, 0x37}, {0x18, 0x39}, {0x19, 0x3B},
                                                         {0x1A, 0x93}, {0x1B, 0x21}};
    for (const auto& [reg, value] : saved)
        m.mGTIA.WriteByte(reg, value);
    IQVObjectState* raw = nullptr;
    m.mGTIA.SaveState(&raw);
    ASSERT_NE(raw, nullptr);
    kqrefptr<IQVObjectState> state(raw);
    raw->Release();
    for (const auto& [reg, value] : saved)
        m.mGTIA.WriteByte(reg, (uint8)(value ^ 0x0E));

    RecordingCore core;
    m.mGTIA.SetVBXE(&core);
    core.mImmediate.clear();
    m.mGTIA.LoadState(state.get());
    // Colours as GTIA's record keeps them, without bit 0 (which only the board's own record
    // carries); PRIOR whole.
    std::vector<std::pair<uint8, uint8>> expected = saved;
    for (auto& [reg, value] : expected)
        value = reg == 0x1B ? value : (uint8)(value & 0xFE);
    EXPECT_EQ(core.mImmediate, expected);
}

TEST(GTIAVBXEFrames, StartOnLineEightOrNine) {
    struct Case {
        bool pal;
        bool offset;
        uint32 first;
    };
    const bool saved = g_QVCVVBXENTSCVerticalOffset;
    for (const Case& c : {Case{false, true, 9}, Case{false, false, 8}, Case{true, true, 8}}) {
        SCOPED_TRACE(testing::Message() << c.pal << c.offset);
        g_QVCVVBXENTSCVerticalOffset = c.offset;
        Machine m;
        ScriptCPU cpu;
        m.SetCPU(&cpu);
        m.mGTIA.SetPALMode(c.pal);
        m.mAntic.SetPALMode(c.pal);
        RecordingCore core;
        m.mGTIA.SetVBXE(&core);
        m.RunFrames(cpu, 3);
        ASSERT_GE(core.mFrameCalls.size(), 4u);
        for (const auto& [line, arg] : core.mFrameCalls)
            EXPECT_EQ(line, arg < 0 ? 248u : c.first);
        EXPECT_NE(core.mFrameCalls[0].second, -1);
        EXPECT_EQ(core.mFrameCalls[1].second, -1);
    }
    g_QVCVVBXENTSCVerticalOffset = saved;
}

TEST_F(GTIAVBXE, LinesGetGTIAsBuffersAndAreRenderedWhole) {
    // Mode 2 (hires) lines at 24-31, mode E lines at 32-33.
    m.mRAM[0x4000] = 0x40;
    StartDisplayList(m, {0x70, 0x70, 0x42, 0x00, 0x40, 0x0E, 0x0E, 0x41, 0x00, 0x30}, 0x22);
    m.Write(kCOLBK, 0x46);
    m.RunFrames(cpu, 2);
    ASSERT_EQ(core.mLines.size(), 262u);
    for (const auto& [y, line] : core.mLines) {
        SCOPED_TRACE(y);
        EXPECT_EQ(line.mpLayers, m.mGTIA.GetLayerBuffer());
        EXPECT_EQ(line.mpHires, m.mGTIA.GetHiresBuffer());
        // The scan target has 8-bit rows: no row for the core, but the line is rendered whole.
        EXPECT_EQ(line.mpOutput, nullptr);
        ASSERT_EQ(line.mRenders.size(), 1u);
        EXPECT_EQ(line.mRenders[0].first, 222);
        if (y >= 24 && y < 34) {
            EXPECT_TRUE(line.mRenders[0].second);
        }
        EXPECT_TRUE(line.mbEnded);
        EXPECT_EQ(line.mbHires, y >= 24 && y < 32);
        EXPECT_EQ(line.mBytes[228], 0);
        EXPECT_EQ(line.mBytes[229], 0);
    }
    // GTIA's own renderer drew nothing into the scan target.
    for (uint32 x = 0; x < Machine::kRowBytes; ++x)
        ASSERT_EQ(m.Row(36)[x], 0) << x;
}

TEST_F(GTIAVBXE, ColourAndPriorWritesQueueAtTheirColourClock) {
    m.RunUntilAfter(cpu, 100, 38);
    cpu.Write(kCOLBK, 0x35);
    cpu.Write(kPRIOR, 0x41);
    cpu.Write(kHPOSP0, 0x60);  // not a colour: not passed on
    cpu.Write(kCOLPM0, 0x17);
    m.RunUntilAfter(cpu, 101, 0);
    ASSERT_EQ(cpu.mDone.size(), 4u);
    ASSERT_EQ(core.mChanges.size(), 3u);
    const uint8 regs[3] = {0x1A, 0x1B, 0x12};
    const uint8 values[3] = {0x35, 0x41, 0x17};
    const uint32 done[3] = {0, 1, 3};
    for (uint32 i = 0; i < 3; ++i) {
        EXPECT_EQ(core.mChanges[i].mLine, 100u);
        EXPECT_EQ(core.mChanges[i].mReg, regs[i]);
        EXPECT_EQ(core.mChanges[i].mValue, values[i]);
        EXPECT_EQ(core.mChanges[i].mPosition, 2 * cpu.mDone[done[i]].mX + 1) << i;
    }
}

// Players, missiles, lores and hires playfield and a GTIA mode line, with the line shortcuts on
// or on the plain path: the bytes the core reads at each line's render.
std::map<uint32, std::vector<uint8>> SceneBytes(bool shortcuts) {
    Machine m;
    ScriptCPU cpu;
    m.SetCPU(&cpu);
    if (!shortcuts) {
        m.mGTIA.SetLineShortcutsEnabled(false);
        m.mGTIA.SetBlankLineShortcutsEnabled(false);
        m.mGTIA.SetObjectShortcutsEnabled(false);
        m.mGTIA.SetAheadRunMergeEnabled(false);
    }
    for (uint32 i = 0; i < 40; ++i) {
        m.mRAM[0x4000 + i] = (uint8)(0x1B * i + 0x40);
        m.mRAM[0x4100 + i] = (uint8)(0x35 * i + 7);
    }
    // Mode 2, E and F lines, then blank lines.
    StartDisplayList(m, {0x70, 0x70, 0x42, 0x00, 0x40, 0x4E, 0x00, 0x41, 0x0E, 0x4F, 0x00, 0x41, 0x0F, 0x70, 0x41,
                         0x00, 0x30},
                     0x22);
    for (uint8 i = 0; i < 4; ++i) {
        m.Write((uint16)(kHPOSP0 + i), (uint8)(60 + 30 * i));
        m.Write((uint16)(kGRAFP0 + i), (uint8)(0x81 << (i & 1)));
        m.Write((uint16)(kHPOSP0 + 4 + i), (uint8)(100 + 9 * i));
    }
    m.Write(kGRAFM, 0xCC);
    for (uint8 i = 0; i < 9; ++i)
        m.Write((uint16)(kCOLPM0 + i), (uint8)(0x16 + 0x10 * i));
    RecordingCore core;
    m.mGTIA.SetVBXE(&core);
    m.RunFrames(cpu, 1);
    // Mode 9 on the mode F lines (34-35) from colour clock 102 of the first.
    m.RunUntilAfter(cpu, 34, 50);
    cpu.Write(kPRIOR, 0x41);
    m.RunUntilAfter(cpu, 35, 50);
    cpu.Write(kPRIOR, 0x01);
    m.RunFrames(cpu, 1);
    std::map<uint32, std::vector<uint8>> bytes;
    for (const auto& [y, line] : core.mLines)
        bytes[y] = line.mBytes;
    return bytes;
}

TEST(GTIAVBXEShortcuts, StillFillTheBuffersTheCoreReads) {
    const auto fast = SceneBytes(true);
    const auto plain = SceneBytes(false);
    ASSERT_EQ(fast.size(), 262u);
    ASSERT_EQ(plain.size(), 262u);
    bool players = false, playfield = false, hires = false;
    for (const auto& [y, bytes] : plain) {
        ASSERT_EQ(fast.at(y), bytes) << "line " << y;
        for (uint32 x = 0; x < 228; ++x) {
            players |= (bytes[x] & 0xF0) != 0;
            playfield |= (bytes[x] & 0x0F) != 0;
            hires |= bytes[230 + x] != 0;
        }
    }
    EXPECT_TRUE(players && playfield && hires);
}

TEST(GTIAVBXEFrames, WideRowsForTheCoreAndAStopShowsTheLineSoFar) {
    FakeDisplay display;
    Machine m;
    ScriptCPU cpu;
    m.SetCPU(&cpu);
    m.mGTIA.SetVideoOutput(&display);
    RecordingCore core;
    m.mGTIA.SetVBXE(&core);
    m.mbDriveFrames = true;
    m.RunUntilAfter(cpu, 248, 20);
    m.RunUntilAfter(cpu, 100, 49);
    ASSERT_TRUE(m.mGTIA.IsFrameInFlight());
    const RecordingCore::Line& line = core.mLines[100];
    ASSERT_NE(line.mpOutput, nullptr);
    EXPECT_NE(core.mLines[99].mpOutput, nullptr);
    EXPECT_EQ((const uint8*)core.mLines[100].mpOutput - (const uint8*)core.mLines[99].mpOutput, 912 * 4);
    // The machine stopped mid-line: the core draws up to the beam.
    m.mGTIA.UpdateScreen(true, false);
    ASSERT_EQ(line.mRenders.size(), 1u);
    EXPECT_EQ(line.mRenders[0], std::make_pair(98, true));
}

TEST_F(GTIAVBXE, LightSensorsReadTheCoresRow) {
    std::array<uint8, 20 * 2> weights;
    weights.fill(1);
    std::vector<int> fired;
    // A threshold of 1,500: two lines of the core's answer reach it.
    QVGTIALightSensor* sensor = m.mGTIA.RegisterLightSensor(20, 2, weights.data(), std::sqrt(1500.0f / 65025 / 40),
                                                            [&](int y) { fired.push_back(y); });
    m.mGTIA.SetLightSensorPosition(sensor, 60, 120);
    core.mSenseAnswer = 1000;
    m.RunFrames(cpu, 1);
    ASSERT_EQ(core.mSenses.size(), 2u);
    EXPECT_EQ(core.mSenses[0], std::make_pair(60, 80));
    EXPECT_EQ(fired, std::vector<int>{121});
    m.mGTIA.UnregisterLightSensor(sensor);
}

}  // namespace gtia_vbxe_test
