// ANTIC and GTIA with a CPU: whole frames under every processor-extension mask, and the main
// CPU running a display-list interrupt that waits for WSYNC before it changes a colour.
#include "videotestmachine.h"
#include "videotestpixels.h"

#include <base/cpufeatures.h>
#include <chips/video/gtiarenderer.h>
#include <chips/video/videosavestate.h>

#include <gtest/gtest.h>

#include <random>

namespace video_machine_test {

using namespace videotest;

// What the script's CPU read from the chips, then GTIA's read registers, after out.
void AppendChipReads(std::vector<uint8>& out, Machine& m, const ScriptCPU& cpu) {
    for (const ScriptCPU::Done& d : cpu.mDone) {
        if (!d.mOp.mWrite && d.mOp.mAddress >= 0xD000)
            out.push_back(d.mValue);
    }
    for (uint8 reg = 0; reg < 16; ++reg)
        out.push_back(m.mGTIA.ReadByte(reg));
}

// Text, bitmap and scrolled mode lines over random memory with player and missile DMA on, and
// random GTIA registers. sparseObjects: three of four player and missile bytes are 0.
void StartBusyScreen(Machine& m, std::mt19937& rng, bool sparseObjects) {
    for (uint32 a = 0x4000; a < 0x6000; ++a)
        m.mRAM[a] = (uint8)rng();
    for (uint32 a = 0x8000; a < 0x8800; ++a)
        m.mRAM[a] = (uint8)(sparseObjects && rng() % 4 ? 0 : rng());
    for (uint32 a = 0xE000; a < 0xE400; ++a)
        m.mRAM[a] = (uint8)rng();

    StartDisplayList(m, {0x70, 0x42, 0x00, 0x40, 0x02, 0x02, 0x03, 0x4F, 0x00, 0x50, 0x0F, 0x0F, 0x0F, 0x0F,
                         0x0F, 0x0F, 0x0F, 0x44, 0x00, 0x40, 0x04, 0x04, 0x52, 0x00, 0x40, 0x12, 0x16, 0x1A,
                         0x0D, 0x0D, 0x06, 0x08, 0x41, 0x00, 0x30},
                     0x2E);
    m.mAntic.WriteByte(0x09, 0xE0);
    m.mAntic.WriteByte(0x07, 0x80);
    m.mAntic.WriteByte(0x04, 0x05);
    m.mAntic.WriteByte(0x01, 0x02);
    m.Write(0xD01D, 0x03);
    for (uint16 reg = 0xD000; reg < 0xD01B; ++reg)
        m.Write(reg, (uint8)rng());
}

// Text, bitmap and scrolled mode lines with players, missiles and a CPU that keeps writing
// colours, PRIOR (GTIA modes included), positions and graphics in mid-line.
std::vector<uint8> RenderBusyFrames(long extensions) {
    const long saved = g_lCPUExtensionsEnabled;
    CPUEnableExtensions(extensions);

    Machine m;
    ScriptCPU cpu;
    m.SetCPU(&cpu);
    std::mt19937 rng(2024);
    StartBusyScreen(m, rng, false);

    static const uint16 kTargets[] = {0xD01A, 0xD012, 0xD016, 0xD017, 0xD018, 0xD000, 0xD001, 0xD004,
                                      0xD008, 0xD00C, 0xD00D, 0xD011, 0xD01B, 0xD01B};
    for (int i = 0; i < 80000; ++i) {
        const uint16 target = kTargets[rng() % (sizeof kTargets / sizeof kTargets[0])];
        uint8 value = (uint8)rng();
        if (target == 0xD01B)
            value = (uint8)((value & 0xC0) | (value & 0x2F));
        cpu.Write(target, value);
    }
    m.RunFrames(cpu, 3);

    std::vector<uint8> frame(m.Row(0), m.Row(0) + Machine::kRowBytes * 262);
    for (uint8 reg = 0; reg < 16; ++reg)
        frame.push_back(m.mGTIA.ReadByte(reg));
    CPUEnableExtensions(saved);
    return frame;
}
TEST(VideoMachine, FramesAreTheSameWithAndWithoutVectorPaths) {
    const std::vector<uint8> portable = RenderBusyFrames(0);
    bool seen[256] = {};
    uint32 distinct = 0;
    for (uint8 v : portable)
        distinct += !seen[v] && (seen[v] = true);
    EXPECT_GT(distinct, 64u);
    EXPECT_EQ(RenderBusyFrames(kKQCPUExtSSE2), portable);
    EXPECT_EQ(RenderBusyFrames(kKQCPUExtSSE2 | kKQCPUExtSSSE3), portable);
    constexpr long kWide = kKQCPUExtSSE2 | kKQCPUExtSSSE3 | kKQCPUExtAVX | kKQCPUExtAVX2;
    if ((CPUCheckForExtensions() & kWide) == kWide) {
        EXPECT_EQ(RenderBusyFrames(kWide), portable);
    }
}

// GTIA's line shortcuts (a line start with no change queued leaves the catch-up of its first
// clocks to the next one) against the plain path: text, bitmap and scrolled lines with player
// and missile DMA, a CPU that writes positions (also left of the window), sizes, graphics,
// VDELAY, PRIOR (GTIA modes included), colours and HITCLR and reads the collisions, every cycle
// in some rounds and now and then in others. Rows, the bytes the CPU read and the collision
// registers at the end are the same.
std::vector<uint8> RunLineShortcutFrames(bool shortcuts, uint32 seed, uint32 busyPercent) {
    Machine m;
    ScriptCPU cpu;
    m.SetCPU(&cpu);
    m.mGTIA.SetLineShortcutsEnabled(shortcuts);
    std::mt19937 rng(seed);
    StartBusyScreen(m, rng, true);

    static const uint16 kTargets[] = {0xD000, 0xD001, 0xD002, 0xD003, 0xD004, 0xD005, 0xD006, 0xD007, 0xD008,
                                      0xD009, 0xD00C, 0xD00D, 0xD00E, 0xD011, 0xD012, 0xD016, 0xD01A, 0xD01B,
                                      0xD01B, 0xD01C, 0xD01E};
    for (int i = 0; i < 100000; ++i) {
        const uint32 roll = rng() % 100;
        if (roll >= busyPercent) {
            cpu.Read(0x0000);
        } else if (roll % 8 == 0) {
            cpu.Read((uint16)(0xD000 + rng() % 16));
        } else {
            const uint16 target = kTargets[rng() % (sizeof kTargets / sizeof kTargets[0])];
            uint8 value = (uint8)rng();
            if (target < 0xD008)
                value = (uint8)(rng() % 3 ? value : value % 40);  // left of the window too
            if (target == 0xD01B)
                value = (uint8)((rng() % 4 ? value & 0x3F : value & 0xC0) | (value & 0x0F));
            cpu.Write(target, value);
        }
    }
    m.RunFrames(cpu, 3);

    std::vector<uint8> out(m.Row(0), m.Row(0) + Machine::kRowBytes * 262);
    AppendChipReads(out, m, cpu);
    return out;
}

TEST(GTIALineShortcuts, MatchThePlainPath) {
    uint32 seed = 300;
    for (uint32 busy : {1u, 5u, 30u, 100u}) {
        for (int round = 0; round < 2; ++round, ++seed) {
            SCOPED_TRACE(seed);
            const std::vector<uint8> plain = RunLineShortcutFrames(false, seed, busy);
            EXPECT_EQ(RunLineShortcutFrames(true, seed, busy), plain) << "busy " << busy;
        }
    }
}

// GTIA's display lines start rendering at clock 34 while nothing reaches clocks 0-33 (the
// renderer's left-border skip) against the plain path: narrow, normal and wide playfields with
// horizontal scrolling, GTIA modes, and a CPU that writes colours, PRIOR and HSCROL at any
// cycle, early in the line as well; colours set at once, the analysis view switched and a cold
// reset early in lines. Rows, the collision registers and the renderer's saved state at points
// in mid-line are the same.
std::vector<uint8> RunLeftBorderFrames(bool skip, uint32 seed, uint8 dmactl) {
    Machine m;
    ScriptCPU cpu;
    m.SetCPU(&cpu);
    m.mGTIA.GetRenderer()->SetLeftBorderSkipEnabled(skip);
    std::mt19937 rng(seed);
    StartBusyScreen(m, rng, true);
    m.mAntic.WriteByte(0x00, dmactl);
    static const uint16 kTargets[] = {0xD01A, 0xD016, 0xD017, 0xD018, 0xD019, 0xD012, 0xD01B, 0xD404};
    for (int i = 0; i < 60000; ++i) {
        if (rng() % 100 >= 3) {
            cpu.Read(0x0000);
            continue;
        }
        const uint16 target = kTargets[rng() % (sizeof kTargets / sizeof kTargets[0])];
        uint8 value = (uint8)rng();
        if (target == 0xD01B)
            value = (uint8)((rng() % 4 ? value & 0x3F : value & 0xC0) | (value & 0x0F));
        cpu.Write(target, value);
    }
    std::vector<uint8> out;
    for (uint32 frame = 0; frame < 2; ++frame) {
        for (uint32 y = 0; y < 262; ++y) {
            m.RunUntilAfter(cpu, y, 8 + (y * 37) % 100);
            if (frame == 1 && y == 60)
                m.mGTIA.GetRenderer()->SetRegisterImmediate(0x1A, (uint8)rng());
            if (frame == 1 && y == 101)
                m.mGTIA.SetAnalysisMode(QVGTIAEmulator::AnalysisMode::kLayers);
            if (frame == 1 && y == 140)
                m.mGTIA.SetAnalysisMode(QVGTIAEmulator::AnalysisMode::kNone);
            if (frame == 1 && y == 180)
                m.mGTIA.ColdReset();
            IQVObjectState* state = nullptr;
            m.mGTIA.GetRenderer()->SaveState(&state);
            const QVSaveStateGtiaRenderer& r = *static_cast<QVSaveStateGtiaRenderer*>(state);
            out.insert(out.end(), r.internal_state.begin(), r.internal_state.end());
            out.push_back(r.active_prior);
            out.push_back(r.hires_mode);
            out.push_back(r.render_x);
            state->Release();
        }
    }
    m.RunFrames(cpu, 1);
    out.insert(out.end(), m.Row(0), m.Row(0) + Machine::kRowBytes * 262);
    for (uint8 reg = 0; reg < 16; ++reg)
        out.push_back(m.mGTIA.ReadByte(reg));
    return out;
}

TEST(GTIALeftBorder, MatchesThePlainPath) {
    uint32 seed = 500;
    for (uint8 dmactl : {0x2D, 0x2E, 0x2F}) {
        for (int round = 0; round < 2; ++round, ++seed) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " DMACTL " << (int)dmactl);
            const std::vector<uint8> plain = RunLeftBorderFrames(false, seed, dmactl);
            EXPECT_TRUE(RunLeftBorderFrames(true, seed, dmactl) == plain);
        }
    }
}

// A script of `count` bus cycles: mostly idle reads, now and then a chip register read, and in
// `writePercent` - 1 of 100 a write of a random value, shaped by shape(target, value), to one of
// the targets.
template<size_t N, class Shape>
void ScriptChipWrites(ScriptCPU& cpu, std::mt19937& rng, int count, uint32 writePercent, const uint16 (&targets)[N],
                      Shape shape) {
    for (int i = 0; i < count; ++i) {
        const uint32 roll = rng() % 100;
        if (roll >= writePercent) {
            cpu.Read(0x0000);
        } else if (roll == 0) {
            cpu.Read((uint16)(0xD000 + rng() % 16));
        } else {
            const uint16 target = targets[rng() % N];
            const uint8 value = (uint8)rng();
            cpu.Write(target, shape(target, value));
        }
    }
}

// GTIA's state saved and loaded again where it stands.
void RoundTripGTIAState(Machine& m) {
    IQVObjectState* state = nullptr;
    m.mGTIA.SaveState(&state);
    m.mGTIA.LoadState(state);
    m.mGTIA.PostLoadState();
    state->Release();
}

// The rest of the frame run, then its rows.
void AppendFrameRows(std::vector<uint8>& out, Machine& m, ScriptCPU& cpu) {
    m.RunFrames(cpu, 1);
    out.insert(out.end(), m.Row(0), m.Row(0) + Machine::kRowBytes * 262);
}

// GTIA's blank-line shortcuts (zero lores bytes into line buffers that hold nothing but 0 are
// not written, such a line is filled with layer 0's colour, and the next line start skips the
// clear) against the plain path: blank lines of every height, lores text and bitmap lines over
// zero and random memory (also scrolled, with the odd scroll's byte-by-byte hand-off), hires
// lines, players and missiles on some lines only, and a CPU that writes colours, PRIOR (GTIA
// modes included), positions, graphics, GRACTL, HITCLR, DMACTL (widths, playfield DMA off) and
// HSCROL and reads the collisions; colours set at once, the analysis view, a cold reset and a
// state saved and loaded again in mid-line. Rows (over a pattern left in them before each
// frame), the bytes read and the collision registers are the same.
std::vector<uint8> RunBlankLineFrames(bool shortcuts, uint32 seed) {
    Machine m;
    ScriptCPU cpu;
    m.SetCPU(&cpu);
    m.mGTIA.SetBlankLineShortcutsEnabled(shortcuts);
    std::mt19937 rng(seed);
    for (uint32 a = 0x5000; a < 0x6000; ++a)
        m.mRAM[a] = (uint8)rng();
    // Bitmap rows that are 0 but for their first bytes or a byte in their middle and their last
    // (LMS $4FF0, whose row wraps to $4000, and $4FD8), or but for their last (LMS $4FC8).
    m.mRAM[0x4FF0] = 0x5A;
    m.mRAM[0x4FF1] = 0xA5;
    m.mRAM[0x4FFF] = 0x81;
    m.mRAM[0x4FEF] = 0x18;
    // Characters: code 0 has no lit pixel, so a text line over zero memory decodes to 0.
    for (uint32 a = 0xE008; a < 0xE400; ++a)
        m.mRAM[a] = (uint8)rng();
    // Players on rows 40-70 (lines 80-141), missiles on rows 30-50.
    for (uint32 row = 40; row < 71; ++row) {
        for (uint32 p = 0; p < 4; ++p)
            m.mRAM[0x8200 + 128 * p + row] = (uint8)rng();
    }
    for (uint32 row = 30; row < 51; ++row)
        m.mRAM[0x8180 + row] = (uint8)rng();

    StartDisplayList(m, {0x70, 0x00, 0x10, 0x46, 0x00, 0x40, 0x00, 0x47, 0x00, 0x50, 0x30, 0x48, 0x00, 0x40,
                         0x08, 0x4D, 0x00, 0x4F, 0x0D, 0x20, 0x5D, 0x00, 0x50, 0x54, 0x00, 0x40, 0x54, 0x00,
                         0x50, 0x60, 0x42, 0x00, 0x50, 0x4F, 0x00, 0x40, 0x0F, 0x50, 0x46, 0x00, 0x40, 0x06,
                         0x70, 0x4D, 0x00, 0x40, 0x0D, 0x0D, 0x4D, 0xF0, 0x4F, 0x0D, 0x4D, 0xD8, 0x4F, 0x0D,
                         0x4D, 0xC8, 0x4F, 0x41, 0x00, 0x30},
                     0x2E);
    m.mAntic.WriteByte(0x09, 0xE0);
    m.mAntic.WriteByte(0x07, 0x80);
    m.Write(0xD01D, 0x03);
    for (uint16 reg = 0xD000; reg < 0xD01B; ++reg)
        m.Write(reg, (uint8)rng());
    m.Write(0xD01B, 0x00);

    static const uint16 kTargets[] = {0xD01A, 0xD01A, 0xD016, 0xD018, 0xD01B, 0xD000, 0xD001, 0xD004, 0xD00D,
                                      0xD011, 0xD01D, 0xD01E, 0xD400, 0xD404, 0xD404};
    ScriptChipWrites(cpu, rng, 90000, 4, kTargets, [&](uint16 target, uint8 value) {
        if (target == 0xD01B)
            value = (uint8)((rng() % 4 ? value & 0x3F : value & 0xC0) | (value & 0x0F));
        if (target == 0xD01D)
            value &= 3;
        if (target == 0xD400)  // the display list's DMA stays on
            value = (uint8)(0x20 | (value & 0x1F));
        return value;
    });

    std::vector<uint8> out;
    for (uint32 frame = 0; frame < 3; ++frame) {
        // The rows of the last frame must not hide pixels this one leaves out.
        m.ScribbleRows((uint8)(frame * 85 + 1));
        for (uint32 y = 0; y < 262; y += 7) {
            m.RunUntilAfter(cpu, y, 5 + (y * 29) % 105);
            if (frame == 1 && y == 14)
                m.mGTIA.GetRenderer()->SetRegisterImmediate(0x1A, (uint8)rng());
            if (frame == 1 && y == 42)
                m.mGTIA.SetAnalysisMode(QVGTIAEmulator::AnalysisMode::kLayers);
            if (frame == 1 && y == 70)
                m.mGTIA.SetAnalysisMode(QVGTIAEmulator::AnalysisMode::kNone);
            if (frame == 2 && y == 231)
                m.mGTIA.ColdReset();
            if (y % 3 == 0)
                RoundTripGTIAState(m);
        }
        AppendFrameRows(out, m, cpu);
    }
    AppendChipReads(out, m, cpu);
    return out;
}

TEST(GTIABlankLines, MatchThePlainPath) {
    const long saved = g_lCPUExtensionsEnabled;
    constexpr long kWide = kKQCPUExtSSE2 | kKQCPUExtSSSE3 | kKQCPUExtAVX | kKQCPUExtAVX2;
    std::vector<long> masks = {0, kKQCPUExtSSE2 | kKQCPUExtSSSE3};
    if ((CPUCheckForExtensions() & kWide) == kWide)
        masks.push_back(kWide);
    uint32 seed = 700;
    for (long mask : masks) {
        CPUEnableExtensions(mask);
        for (int round = 0; round < 2; ++round, ++seed) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " extensions " << mask);
            const std::vector<uint8> plain = RunBlankLineFrames(false, seed);
            EXPECT_TRUE(RunBlankLineFrames(true, seed) == plain);
        }
    }
    CPUEnableExtensions(saved);
}

// GTIA's held hires hand-off (a whole normal-width text line into clean buffers on a line
// without object data, rendered at the line end straight from ANTIC's bytes) against the plain
// path (the blank-line shortcuts off, which hold nothing), with the 32-byte forms on: text rows
// (one scrolled), players and missiles on some rows only, and a CPU that writes the colours,
// PRIOR (GTIA modes included), CHACTL, HSCROL, DMACTL (widths), positions, graphics (object
// data arriving on a held line) and HITCLR and reads the collisions; the line buffers read now
// and then in mid-line and a state saved and loaded. Rows, buffers, the bytes read and the
// collision registers are the same.
std::vector<uint8> RunHeldHiresFrames(bool shortcuts, uint32 seed) {
    Machine m;
    ScriptCPU cpu;
    m.SetCPU(&cpu);
    m.mGTIA.SetBlankLineShortcutsEnabled(shortcuts);
    std::mt19937 rng(seed);
    for (uint32 a = 0x4000; a < 0x5000; ++a)
        m.mRAM[a] = (uint8)rng();
    for (uint32 a = 0xE000; a < 0xE400; ++a)
        m.mRAM[a] = (uint8)rng();
    for (uint32 row = 50; row < 71; ++row) {
        for (uint32 p = 0; p < 4; ++p)
            m.mRAM[0x8200 + 128 * p + row] = (uint8)rng();
    }
    for (uint32 row = 90; row < 101; ++row)
        m.mRAM[0x8180 + row] = (uint8)rng();
    StartDisplayList(m, {0x70, 0x70, 0x42, 0x00, 0x40, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x52,
                         0x00, 0x41, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x41,
                         0x00, 0x30},
                     0x2E);
    m.mAntic.WriteByte(0x09, 0xE0);
    m.mAntic.WriteByte(0x07, 0x80);
    m.mAntic.WriteByte(0x04, 0x03);
    m.Write(0xD01D, 0x03);
    for (uint16 reg = 0xD000; reg < 0xD01B; ++reg)
        m.Write(reg, (uint8)rng());
    m.Write(0xD01B, 0x00);

    static const uint16 kTargets[] = {0xD017, 0xD018, 0xD01A, 0xD01B, 0xD000, 0xD00D, 0xD01E,
                                      0xD400, 0xD401, 0xD404, 0xD017, 0xD018};
    ScriptChipWrites(cpu, rng, 60000, 3, kTargets, [&](uint16 target, uint8 value) {
        if (target == 0xD01B)
            value = (uint8)((rng() % 4 ? value & 0x3F : value & 0xC0) | (value & 0x0F));
        if (target == 0xD00D)
            value = (uint8)(rng() % 4 ? 0 : value);
        if (target == 0xD400)  // the display list's DMA stays on, the width mostly normal
            value = (uint8)(0x20 | (value & 0x1C) | (rng() % 4 ? 2 : value & 3));
        return value;
    });

    std::vector<uint8> out;
    for (uint32 frame = 0; frame < 3; ++frame) {
        m.ScribbleRows((uint8)(frame * 85 + 1));
        for (uint32 y = 0; y < 262; y += 5) {
            m.RunUntilAfter(cpu, y, 3 + (y * 31) % 110);
            if (y % 4 == 0) {
                const uint8* layers = m.mGTIA.GetLayerBuffer();
                const uint8* hires = m.mGTIA.GetHiresBuffer();
                out.insert(out.end(), layers, layers + 228);
                out.insert(out.end(), hires, hires + 228);
            }
            if (y % 3 == 0)
                RoundTripGTIAState(m);
        }
        AppendFrameRows(out, m, cpu);
    }
    AppendChipReads(out, m, cpu);
    return out;
}

TEST(GTIAHeldHires, MatchesThePlainPath) {
    constexpr long kWide = kKQCPUExtSSE2 | kKQCPUExtSSSE3 | kKQCPUExtAVX | kKQCPUExtAVX2;
    if ((CPUCheckForExtensions() & kWide) != kWide)
        GTEST_SKIP() << "the held hand-off needs AVX2";
    const long saved = g_lCPUExtensionsEnabled;
    CPUEnableExtensions(kWide);
    for (uint32 seed = 900; seed < 908; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const std::vector<uint8> plain = RunHeldHiresFrames(false, seed);
        EXPECT_TRUE(RunHeldHiresFrames(true, seed) == plain);
    }
    CPUEnableExtensions(saved);
}

TEST(VideoMachine, DLIWaitsForWSYNCThenChangesTheBackground) {
    Machine m;
    RealCPU cpu(m);
    // Main program: JMP *. DLI: PHA, LDA #$46, STA WSYNC, STA COLBK, PLA, RTI.
    m.Load(0x2000, {0x4C, 0x00, 0x20});
    m.Load(0x2100, {0x48, 0xA9, 0x46, 0x8D, 0x0A, 0xD4, 0x8D, 0x1A, 0xD0, 0x68, 0x40});
    m.Load(0xFFFA, {0x00, 0x21});
    cpu.CPU().SetPC(0x2000);
    // A DLI on line 24.
    StartDisplayList(m, {0x70, 0x70, 0x80, 0x70, 0x41, 0x00, 0x30}, 0x20);
    m.mAntic.WriteByte(0x0E, 0x80);
    m.RunUntilAfter(cpu, 26, 0);

    ASSERT_EQ(m.EventsOf(Event::kDLI).size(), 1u);
    ASSERT_EQ(m.EventsOf(Event::kRDYNegate).size(), 1u);
    EXPECT_EQ(m.EventsOf(Event::kRDYNegate)[0].mY, 24u);
    // STA COLBK fetches its opcode before the halt and its operands at 105 and 106, and writes
    // in cycle 107: colour clock 215.
    EXPECT_EQ(m.Row(23)[200], 0x00);
    EXPECT_EQ(m.Row(24)[2 * 214], 0x00);
    EXPECT_EQ(m.Row(24)[2 * 215], 0x46);
    EXPECT_EQ(m.Row(24)[455], 0x46);
    EXPECT_EQ(m.Row(25)[0], 0x46);
    EXPECT_EQ(cpu.CPU().GetPC() & 0xFF00, 0x2000);
}

}  // namespace video_machine_test
