// The video board's blitter on a core over 512 KB of local memory with a scheduler of its own:
// scanlines begin every 114 cycles with no display fetches, so each line gives the blitter 912
// memory cycles. Random lists are checked against the model blitter_model.py.
#include "vbxeblitboard.h"
#include "vbxetestboard.h"

#include <base/string.h>
#include <core/consolelog.h>
#include <cpu/cpuconsole.h>
#include <devices/pbi/vbxe.h>
#include <machine/headlessmachine.h>
#include <machine/irqcontroller.h>
#include <machine/machineconfig.h>
#include <machine/simservices.h>
#include <machine/simulator.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vbxetest::BCB;
using vbxetest::BlitBoard;
using vbxetest::Cat;
using vbxetest::Fill;
using vbxetest::HexBytes;
using vbxetest::kLine;

// The recording's rows as the board sees them; the label is the one the "Blitter" row gives.
struct TraceRecorder final : IQVVBXETraceRows {
    struct Blit {
        uint64 start;
        uint64 end;
        uint32 colour;
        std::wstring label;
    };
    std::vector<Blit> blits;
    void AddOverlayEvent(uint64, uint64, const wchar_t*, uint32) override {}
    void AddBlitEvent(uint64 start, uint64 end, uint32 width, uint32 height, uint32 colour) override {
        KQStringW label;
        label.sprintf(L"%ux%u", width, height);
        blits.push_back({start, end, colour, label.c_str()});
    }
};

TEST(VBXEBlitter, DecodesEveryField) {
    // Negative 13-bit steps, high bits of the step and width bytes ignored, zooms 8, pattern.
    const uint8 raw[21] = {0x34, 0x12, 0xFD, 0x00, 0xFF, 0xFE, 0xFF, 0xFF, 0x07, 0xFF, 0xEF,
                           0x80, 0xFF, 0xFF, 0xFF, 0x0F, 0x55, 0x02, 0x77, 0x83, 0xFE};
    const QVVBXEEmulator::BlitControlBlock b = QVVBXEEmulator::DecodeBCB(raw);
    EXPECT_EQ(b.mSrcAddr, 0x51234u);
    EXPECT_EQ(b.mSrcRowStep, -256);
    EXPECT_EQ(b.mSrcColStep, -2);
    EXPECT_EQ(b.mDstAddr, 0x7FFFFu);
    EXPECT_EQ(b.mDstRowStep, 4095);
    EXPECT_EQ(b.mDstColStep, -128);
    EXPECT_EQ(b.mWidth, 512u);
    EXPECT_EQ(b.mHeight, 256u);
    EXPECT_EQ(b.mAndMask, 0x0F);
    EXPECT_EQ(b.mXorMask, 0x55);
    EXPECT_EQ(b.mCollisionMask, 0x02);
    EXPECT_EQ(b.mZoomX, 8);
    EXPECT_EQ(b.mZoomY, 8);
    EXPECT_EQ(b.mPattern, 0x83);
    EXPECT_EQ(b.mMode, 6);
    EXPECT_TRUE(b.mbNext);
}

TEST(VBXEBlitter, FillCostsAndBusyStates) {
    BlitBoard b;
    std::fill(b.local.begin() + 0x1000, b.local.begin() + 0x1200, 0x11);
    b.Poke(0x40000, Fill(0x1000, 0x100, 4, 2, 0x55).Bytes());
    b.Run(14);  // 100 cycles left on the line: 800 memory cycles
    b.Start(0x40000);

    for (uint32 a = 0x1000; a < 0x1200; ++a)
        ASSERT_EQ(b.local[a], (a & 0xFF) < 4 ? 0x55 : 0x11) << std::hex << a;
    EXPECT_EQ(b.vbxe.GetBlitRowCost(), 4u);
    // Load 22, two rows of 4: 30 of 800 used; the stop time is 800 - 30 = 770 / 8 = 96 cycles
    // before the line's end, 4 cycles from now.
    EXPECT_EQ(b.vbxe.GetBlitterState(), QVVBXEEmulator::kBlitState_Stopping);
    EXPECT_EQ(b.Busy(), 2);
    EXPECT_EQ(b.vbxe.ReadControl(0x54), 0);
    // Starting again before the stop time does nothing.
    b.local[0x1000] = 0;
    b.vbxe.WriteControl(0x53, 1);
    EXPECT_EQ(b.local[0x1000], 0);
    EXPECT_EQ(b.RunUntilIdle(), 4u);
    EXPECT_EQ(b.vbxe.ReadControl(0x54), 1);
    EXPECT_FALSE(b.irq.IsAsserted(QVVBXEEmulator::kIRQMask));  // not enabled
}

TEST(VBXEBlitter, LongListBusyAndInterrupt) {
    BlitBoard b;
    b.vbxe.WriteControl(0x54, 1);
    // Three blocks of 64 x 16 copies (row cost 128, 2048 a block): about 7 lines.
    std::vector<uint8> list;
    for (uint32 i = 0; i < 3; ++i) {
        BCB c;
        c.src = 0x10000 + i * 0x400;
        c.srcY = 64;
        c.dst = 0x20000 + i * 0x400;
        c.dstY = 64;
        c.w = 64;
        c.h = 16;
        c.control = i < 2 ? 8 : 0;
        list = Cat({list, c.Bytes()});
    }
    for (uint32 i = 0; i < 0x3000; ++i)
        b.local[0x10000 + i] = (uint8)(i * 7 + 1);
    b.Poke(0x300, list);
    b.Start(0x300);
    EXPECT_EQ(b.Busy(), 2);
    b.vbxe.WriteControl(0x53, 1);  // ignored while running
    EXPECT_EQ(b.vbxe.GetBlitListCurrentAddress(), 0x300u + 21);

    uint32 busyCycles = 0;
    std::set<uint8> seen;
    while (b.Busy() && busyCycles < 10000) {
        seen.insert(b.Busy());
        EXPECT_FALSE(b.irq.IsAsserted(QVVBXEEmulator::kIRQMask));
        b.Tick();
        ++busyCycles;
    }
    // 3 x (21 + 2048) = 6207 memory cycles at 8 a machine cycle, the first line giving the
    // whole 912.
    EXPECT_EQ(busyCycles, (6207u + 7) / 8);
    EXPECT_EQ(seen, (std::set<uint8>{2}));
    for (uint32 i = 0; i < 0xC01; ++i)
        ASSERT_EQ(b.local[0x20000 + i], i < 0xC00 ? (uint8)(i * 7 + 1) : 0);
    EXPECT_EQ(b.vbxe.ReadControl(0x54), 1);
    EXPECT_TRUE(b.irq.IsAsserted(QVVBXEEmulator::kIRQMask));
    // The IRQ_CONTROL write clears it.
    b.vbxe.WriteControl(0x54, 1);
    EXPECT_EQ(b.vbxe.ReadControl(0x54), 0);
    EXPECT_FALSE(b.irq.IsAsserted(QVVBXEEmulator::kIRQMask));
}

// The block is read once, when it is loaded: rewriting it while it runs changes nothing.
TEST(VBXEBlitter, BlockRewrittenWhileRunning) {
    BlitBoard b;
    const BCB c = Fill(0x8000, 512, 512, 16, 0x3C);
    b.Poke(0x300, c.Bytes());
    b.Start(0x300);
    ASSERT_EQ(b.vbxe.GetBlitterState(), QVVBXEEmulator::kBlitState_Running);
    BCB other = c;
    other.xorMask = 0x99;
    other.dst = 0x20000;
    other.h = 100;
    b.Poke(0x300, other.Bytes());
    b.RunUntilIdle();
    for (uint32 a = 0x8000; a < 0x8000 + 512 * 16; ++a)
        ASSERT_EQ(b.local[a], 0x3C) << std::hex << a;
    EXPECT_EQ(b.local[0x8000 + 512 * 16], 0);
    EXPECT_EQ(b.local[0x20000], 0);
}

TEST(VBXEBlitter, LoadingStateBetweenBlocks) {
    // The first block takes the line's 912 memory cycles exactly (22 + 2 x 445): the blitter
    // waits in "loading" for the next line, which loads and runs the second.
    BlitBoard b;
    b.Poke(0x200, Cat({Fill(0x5000, 445, 445, 2, 1, 8).Bytes(), Fill(0x6000, 0, 1, 1, 1).Bytes()}));
    b.Start(0x200);
    EXPECT_EQ(b.Busy(), 1);
    EXPECT_EQ(b.vbxe.GetBlitCycleBudget(), 0);
    EXPECT_EQ(b.local[0x5000 + 889], 1);
    EXPECT_EQ(b.local[0x6000], 0);
    b.Run(kLine - 1);
    EXPECT_EQ(b.Busy(), 1);
    b.Tick();
    // 23 of 912: stopping (912 - 23) / 8 = 111 cycles before the line's end.
    EXPECT_EQ(b.local[0x6000], 1);
    EXPECT_EQ(b.Busy(), 2);
    EXPECT_EQ(b.RunUntilIdle(), 3u);
    EXPECT_EQ(b.vbxe.ReadControl(0x54), 1);
}

TEST(VBXEBlitter, StopWriteEndsAtOnceWithoutInterrupt) {
    BlitBoard b;
    b.vbxe.WriteControl(0x54, 1);
    b.Poke(0x100, Fill(0x5000, 512, 512, 64, 0x77).Bytes());
    b.Start(0x100);
    b.Run(kLine * 4);
    EXPECT_EQ(b.Busy(), 2);
    b.vbxe.WriteControl(0x53, 0);
    EXPECT_EQ(b.Busy(), 0);
    const std::vector<uint8> before = b.local;
    b.Run(kLine * 100);
    EXPECT_EQ(b.local, before);
    EXPECT_EQ(b.vbxe.ReadControl(0x54), 0);
    EXPECT_FALSE(b.irq.IsAsserted(QVVBXEEmulator::kIRQMask));
    // A new start runs the list from its base; a warm reset stops it too.
    b.Start(0x100);
    EXPECT_EQ(b.vbxe.GetBlitListCurrentAddress(), 0x100u + 21);
    EXPECT_EQ(b.Busy(), 2);
    b.vbxe.WarmReset();
    EXPECT_EQ(b.Busy(), 0);
    EXPECT_EQ(b.vbxe.ReadControl(0x50), 0);
    b.Run(kLine * 100);
    EXPECT_EQ(b.vbxe.ReadControl(0x54), 0);
}

// One block per case at a line's start, with the source bytes at $1000 and the destination
// bytes at $2000 (row step 16 on both unless the case says otherwise).
TEST(VBXEBlitter, ModesZoomPatternAndCollisions) {
    struct Case {
        const char* name;
        BCB bcb;
        std::vector<uint8> src;
        std::vector<uint8> dst;
        std::vector<uint8> expected;  // from $2000
        uint8 code;
        sint32 used;  // memory cycles, the load included
    };
    const auto Make = [](uint8 mode, uint32 w, uint8 coll = 0, uint8 andMask = 0xFF, uint8 xorMask = 0) {
        BCB c;
        c.src = 0x1000;
        c.dst = 0x2000;
        c.srcY = 16;
        c.dstY = 16;
        c.w = w;
        c.control = mode;
        c.coll = coll;
        c.andMask = andMask;
        c.xorMask = xorMask;
        return c;
    };
    BCB zoom = Make(0, 2);
    zoom.h = 2;
    zoom.dstY = 4;
    zoom.zoom = 0x21;
    BCB pattern = Make(0, 10);
    pattern.pattern = 0x83;
    BCB wrap = Make(0, 4);
    wrap.dst = 0x7FFFE;
    BCB overlap = Make(0, 8);
    overlap.dst = 0x1001;
    BCB reverse = Make(0, 4);
    reverse.srcX = -1;
    reverse.src = 0x1003;
    BCB stride = Make(1, 3);
    stride.srcX = 2;
    stride.dstX = 3;
    BCB zoomSkip = Make(1, 3, 0x02);
    zoomSkip.zoom = 0x01;
    const Case cases[] = {
        // Copy: w + w reads with AND; row cost 4 + 4.
        {"copy", Make(0, 4), {1, 0, 3, 4}, {9, 9, 9, 9, 9}, {1, 0, 3, 4, 9}, 0, 21 + 8},
        {"copy masked", Make(0, 3, 0, 0x0F, 0x80), {0x31, 0x00, 0xFF}, {}, {0x81, 0x80, 0x8F}, 0, 21 + 6},
        {"reserved copies", Make(7, 2), {5, 6}, {}, {5, 6}, 0, 21 + 2 + 2 + 2},
        // Overlay without collisions: no destination reads, zx back per skipped pixel.
        {"overlay", Make(1, 4), {0, 5, 0, 7}, {9, 9, 9, 9}, {9, 5, 9, 7}, 0, 21 + 8 - 2},
        // With a collision mask: reads, 2 zx back; the first hit in $20-$3F only.
        {"overlay collision", Make(1, 4, 0x02), {0, 0x11, 0x11, 0x11}, {0x25, 0x30, 0x27, 0x40},
         {0x25, 0x11, 0x11, 0x11}, 0x30, 21 + 12 - 2},
        {"overlay collision groups", Make(1, 3, 0x80), {1, 1, 1}, {0x10, 0xE0, 0xF0}, {1, 1, 1}, 0xE0, 21 + 9},
        {"add", Make(2, 3), {0x80, 0, 1}, {0x90, 5, 0xFF}, {0x10, 5, 0x00}, 0, 21 + 9 - 2},
        {"or", Make(3, 3), {0x0F, 0, 0x40}, {0xF0, 5, 0x01}, {0xFF, 5, 0x41}, 0, 21 + 9 - 2},
        // And: a zero source pixel clears without reading and counts as skipped.
        {"and", Make(4, 3, 0x01), {0, 0x0F, 0x0F}, {0x15, 0xF3, 0x13}, {0x00, 0x03, 0x03}, 0x13, 21 + 9 - 2},
        {"xor", Make(5, 3), {0xFF, 0, 0x0F}, {0x0F, 5, 0x0F}, {0xF0, 5, 0x00}, 0, 21 + 9 - 2},
        // HR overlay by nibbles.
        {"hr overlay", Make(6, 4), {0x50, 0x07, 0x67, 0}, {0x3A, 0x3A, 0x3A, 0x3A}, {0x5A, 0x37, 0x67, 0x3A}, 0,
         21 + 12 - 2},
        // Low nibble $A of $3A is group (($3A >> 1) AND 7) = 5; the high check finds the mask
        // cleared.
        {"hr low nibble", Make(6, 1, 0x22), {0x77}, {0x3A}, {0x77}, 0x0A, 21 + 3},
        // A zero low nibble in the source: only the high nibble ($20 -> group 1).
        {"hr high nibble", Make(6, 1, 0x02), {0x70}, {0x2A}, {0x7A}, 0x20, 21 + 3},
        // Both nibbles in one pixel: low first, the mask then cleared; the next pixel's high
        // nibble is not recorded.
        {"hr first only", Make(6, 2, 0xFF), {0x11, 0x10}, {0x05, 0xE0}, {0x11, 0x10}, 0x05, 21 + 6},
        // AND 0, XOR 0: nothing is read, every pixel skipped without refund.
        {"overlay of nothing", Make(1, 3, 0, 0, 0), {1, 2, 3}, {4, 5, 6}, {4, 5, 6}, 0, 22 + 3},
        {"and of nothing", Make(4, 2, 0, 0, 0), {1, 2}, {4, 5}, {0, 0}, 0, 22 + 2},
        // Zoom 2 x 3: each source pixel twice, each source row three times (row step 4).
        {"zoom", zoom, {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 4}, {},
         {1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4, 3, 3, 4, 4}, 0, 21 + 6 * (4 + 2)},
        {"zoomed skip", zoomSkip, {0, 1, 0}, {7, 7, 7, 7, 7, 7, 7}, {7, 7, 1, 1, 7, 7, 7}, 0, 21 + 3 * 5 - 2 * 4},
        {"pattern", pattern, {1, 2, 3, 4, 5, 6, 7, 8}, {}, {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 0}, 0, 21 + 20},
        {"stride", stride, {1, 0, 2, 0, 3}, {}, {1, 0, 0, 2, 0, 0, 3}, 0, 21 + 6},
        {"reverse", reverse, {1, 2, 3, 4}, {}, {4, 3, 2, 1}, 0, 21 + 8},
        // The destination one byte into the source: every byte copies the first.
        {"overlap", overlap, {7, 1, 2, 3, 4, 5, 6, 8, 9}, {}, {}, 0, 21 + 16},
        {"wrap", wrap, {1, 2, 3, 4}, {}, {}, 0, 21 + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlitBoard b;
        b.Poke(0x1000, c.src);
        b.Poke(0x2000, c.dst);
        b.Poke(0x300, c.bcb.Bytes());
        b.Start(0x300);
        EXPECT_EQ(912 - b.vbxe.GetBlitCycleBudget(), c.used);
        EXPECT_EQ(b.vbxe.ReadControl(0x50), c.code);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(b.local[0x2000 + i], c.expected[i]) << "byte " << i;
        if (std::string(c.name) == "overlap") {
            for (uint32 i = 0; i < 10; ++i)
                EXPECT_EQ(b.local[0x1000 + i], i == 9 ? 0 : 7) << "byte " << i;
        }
        if (std::string(c.name) == "wrap") {
            EXPECT_EQ(b.local[0x7FFFE], 1);
            EXPECT_EQ(b.local[0x7FFFF], 2);
            EXPECT_EQ(b.local[0], 3);
            EXPECT_EQ(b.local[1], 4);
        }
    }
}

uint8 ModelFill(uint32 seed, uint32 a) {
    uint32 x = a * 0x9E3779B1u + seed * 0x85EBCA77u;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return (x & 3) == 0 ? 0 : (uint8)(x >> 16);
}

// Random lists over random memory: every byte of local memory, the collision code and the
// cycles from the start write until BLITTER_BUSY reads 0 equal the model's.
TEST(VBXEBlitter, RandomListsMatchTheModel) {
    std::string output;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/blitter_model.py 131 80",
                               &output),
              0);
    std::istringstream in(output);
    std::string c, l, r, w;
    int cases = 0;
    std::set<uint32> modes;
    uint32 collisions = 0, multiLine = 0;
    while (std::getline(in, c) && std::getline(in, l) && std::getline(in, r) && std::getline(in, w)) {
        SCOPED_TRACE(c);
        std::istringstream head(c);
        std::string tag;
        uint32 seed = 0, list = 0, offset = 0, entries = 0;
        head >> tag >> seed >> std::hex >> list >> std::dec >> offset >> entries;
        ASSERT_EQ(tag, "C");
        std::istringstream result(r);
        uint32 cycles = 0, code = 0, changes = 0;
        result >> tag >> cycles >> std::hex >> code >> std::dec >> changes;
        ASSERT_EQ(tag, "R");
        const std::vector<uint8> bytes = HexBytes(l.substr(2));
        ASSERT_EQ(bytes.size(), entries * 21);
        for (uint32 e = 0; e < entries; ++e)
            modes.insert(bytes[e * 21 + 20] & 7);

        BlitBoard b;
        for (uint32 a = 0; a < QVVBXEEmulator::kLocalMemorySize; ++a)
            b.local[a] = ModelFill(seed, a);
        // The changes are from the filled memory, the list's bytes among them.
        std::vector<uint8> expected = b.local;
        b.Poke(list, bytes);
        ASSERT_EQ(w.size(), 2 + changes * 7);
        for (uint32 i = 0; i < changes; ++i) {
            const uint32 a = (uint32)std::stoul(w.substr(2 + i * 7, 5), nullptr, 16);
            expected[a] = (uint8)std::stoul(w.substr(2 + i * 7 + 5, 2), nullptr, 16);
        }

        b.Run(offset);
        b.Start(list);
        EXPECT_EQ(b.RunUntilIdle(), cycles);
        EXPECT_EQ(b.vbxe.ReadControl(0x50), (sint32)code);
        EXPECT_EQ(b.vbxe.ReadControl(0x54), 1);
        for (uint32 a = 0; a < QVVBXEEmulator::kLocalMemorySize; ++a)
            ASSERT_EQ(b.local[a], expected[a]) << "local $" << std::hex << a;
        collisions += code != 0;
        multiLine += cycles >= kLine;
        ++cases;
    }
    EXPECT_EQ(cases, 80);
    EXPECT_EQ(modes.size(), 8u);
    EXPECT_GT(collisions, 5u);
    EXPECT_GT(multiLine, 5u);
}

// The kernel roms/vbxeblit.s on an 800XL with the board at $D640 drawing GTIA's lines: it starts
// a list the model wrote three times, polling BLITTER_BUSY and counting the interrupts.
TEST(VBXEBlitter, KernelRunsTheModelsList) {
    std::string output;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                   "/blitter_model.py list 7 40000 3",
                               &output),
              0);
    std::istringstream in(output);
    std::string c, l, r, w;
    ASSERT_TRUE(std::getline(in, c) && std::getline(in, l) && std::getline(in, r) && std::getline(in, w));
    std::istringstream result(r);
    std::string tag;
    uint32 cycles = 0, code = 0, changes = 0;
    result >> tag >> cycles >> std::hex >> code >> std::dec >> changes;
    ASSERT_EQ(tag, "R");

    const std::vector<uint8> kernel = QVTestReadFile(QVTestBuildPath("tests/roms/vbxeblit.rom"));
    ASSERT_EQ(kernel.size(), 0x4000u);
    QVHeadlessMachine::Config config;
    config.mHardwareMode = kQVHardwareMode_800XL;
    config.mMemoryMode = kQVMemoryMode_64K;
    config.mpKernel = kernel.data();
    config.mKernelSize = kernel.size();
    config.mbAttachDisplay = true;
    QVHeadlessMachine machine(config);
    QVSimulator& sim = machine.Sim();
    std::vector<uint8> local(QVVBXEEmulator::kLocalMemorySize);
    for (uint32 a = 0; a < local.size(); ++a)
        local[a] = ModelFill(7, a);
    std::vector<uint8> expected = local;
    for (uint32 i = 0; i < changes; ++i)
        expected[std::stoul(w.substr(2 + i * 7, 5), nullptr, 16)] =
            (uint8)std::stoul(w.substr(2 + i * 7 + 5, 2), nullptr, 16);
    const std::vector<uint8> list = HexBytes(l.substr(2));
    std::copy(list.begin(), list.end(), local.begin() + 0x40000);

    QVVBXEEmulator vbxe;
    vbxe.SetMemory(local.data());
    vbxe.SetRegisterBase(0xD6);
    vbxe.Init(sim.GetIRQController(), sim.GetMemoryManager(), &sim.GetScheduler());
    sim.GetGTIA().SetVBXE(&vbxe);
    for (int frame = 0; frame < 60 && machine.Peek(0x0680) != 0x42; ++frame)
        machine.RunFrames(1);
    sim.GetGTIA().SetVBXE(nullptr);
    vbxe.Shutdown();

    ASSERT_EQ(machine.Peek(0x0680), 0x42);
    EXPECT_EQ(machine.Peek(0x0600), 3);
    EXPECT_EQ(machine.Peek(0x0604), 3);  // each run's interrupt came by the time BUSY read 0
    EXPECT_EQ(machine.Peek(0x0605), 0);
    EXPECT_EQ(machine.Peek(0x0603), code);
    EXPECT_NE(code, 0u);
    // A poll takes 15 or 16 cycles; the runs start anywhere on a line.
    const uint32 polls = machine.Peek(0x0601) | machine.Peek(0x0602) << 8;
    EXPECT_GE(polls * 16 + 3 * 16, cycles - 3 * kLine);
    EXPECT_LE(polls * 15, cycles + 3 * kLine);
    for (uint32 a = 0; a < local.size(); ++a)
        ASSERT_EQ(local[a], expected[a]) << "local $" << std::hex << a;
}

// What the console receives while installed, without a tag source (no beam prefix).
struct ConsoleCapture {
    std::string text;
    ConsoleCapture() {
        QVConsoleSetTagSource(nullptr);
        QVConsoleSetPrintfGate(nullptr);
        QVConsoleSetOutput([this](const char* t) { text += t; });
    }
    ~ConsoleCapture() { QVConsoleSetOutput({}); }
};

std::vector<uint8> LogList() {
    const BCB fill = Fill(0x1000, 256, 4, 2, 0x55, 8);
    BCB copy;
    copy.src = 0x2000;
    copy.srcY = 3;
    copy.dst = 0x3000;
    copy.dstY = 3;
    copy.w = 3;
    copy.h = 2;
    copy.coll = 0x40;
    return Cat({fill.Bytes(), copy.Bytes()});
}

TEST(VBXEBlitter, TraceEventsPerFinishedBlock) {
    BlitBoard b;
    TraceRecorder trace;
    b.vbxe.SetTraceRows(&trace);
    b.Poke(0x300, LogList());
    const uint64 t0 = b.scheduler.GetTick64();
    b.Start(0x300);
    b.RunUntilIdle();
    ASSERT_EQ(trace.blits.size(), 2u);
    // Blitter time is the line's end less the budget left / 8: the fill loads at 890 left
    // (114 - 111) and ends at 882 (114 - 110); the copy loads at 861 and ends at 849.
    EXPECT_EQ(trace.blits[0].start, t0 + 3);
    EXPECT_EQ(trace.blits[0].end, t0 + 4);
    EXPECT_EQ(trace.blits[0].label, L"4x2");
    EXPECT_EQ(trace.blits[1].start, t0 + 7);
    EXPECT_EQ(trace.blits[1].end, t0 + 8);
    EXPECT_EQ(trace.blits[1].label, L"3x2");
    for (const auto& e : trace.blits)
        EXPECT_EQ(e.colour, 0xA0FFC0u);
    // Without the channel nothing is reported.
    b.vbxe.SetTraceRows(nullptr);
    b.Start(0x300);
    b.RunUntilIdle();
    EXPECT_EQ(trace.blits.size(), 2u);
}

TEST(VBXEBlitter, BlitLogForms) {
    BlitBoard b;
    b.Poke(0x300, LogList());
    BCB odd;
    odd.src = 0x12345;
    odd.srcX = -2;
    odd.srcY = -320;
    odd.dst = 0x7FFFF;
    odd.dstX = -1;
    odd.dstY = -1;
    odd.andMask = 0x0F;
    odd.xorMask = 0x80;
    odd.zoom = 0x21;
    odd.pattern = 0x83;
    odd.control = 6;
    b.Poke(0x400, odd.Bytes());
    {
        ConsoleCapture console;
        b.vbxe.SetBlitLoggingEnabled(true, true);
        b.Start(0x300);
        b.RunUntilIdle();
        EXPECT_EQ(console.text,
                  "VBXE: Starting new blit at $00300:       Copy    4x2                    $55          ->  "
                  "[$01000,  +1, +256]\n"
                  "VBXE: Starting new blit at $00315:       Copy    3x2    [$02000-$02005]              ->  "
                  "[$03000-$03005] [coll $40]\n"
                  "VBXE: Blit list completed\n");
    }
    {
        ConsoleCapture console;
        b.vbxe.SetBlitLoggingEnabled(true, false);
        b.Start(0x315);
        b.RunUntilIdle();
        EXPECT_EQ(console.text,
                  "VBXE: Starting new blit at $00315:\n"
                  "  Source: $02000 Xinc=+1 Yinc=+3\n"
                  "  Dest:   $03000 Xinc=+1 Yinc=+3\n"
                  "  Size:   3 x 2\n"
                  "  Masks:  AND=$FF, XOR=$00, COLL=$40\n"
                  "  Zoom:   1 x 1\n"
                  "  Patt:   disabled\n"
                  "  Mode:   0 (Copy)\n"
                  "VBXE: Blit list completed\n");
    }
    {
        ConsoleCapture console;
        b.vbxe.SetBlitLoggingEnabled(false, false);
        EXPECT_TRUE(b.vbxe.DumpBlitListEntry(0x300, true, false));
        EXPECT_FALSE(b.vbxe.DumpBlitListEntry(0x400, true, false));
        EXPECT_FALSE(b.vbxe.DumpBlitListEntry(0x400, false, false));
        b.Start(0x400);
        b.RunUntilIdle();
        EXPECT_EQ(console.text,
                  "$00300:       Copy    4x2                    $55          ->  [$01000,  +1, +256]\n"
                  "$00400: HR Overlay    1x1    [$12345]            &$0F^$80 pattern: 3 zoom:2x3 ->  "
                  "[$7FFFF,  -1,   -1]\n"
                  "  Source: $12345 Xinc=-2 Yinc=-320\n"
                  "  Dest:   $7FFFF Xinc=-1 Yinc=-1\n"
                  "  Size:   1 x 1\n"
                  "  Masks:  AND=$0F, XOR=$80, COLL=$00\n"
                  "  Zoom:   2 x 3\n"
                  "  Patt:   repeat every 4\n"
                  "  Mode:   6 (HR Overlay)\n");
    }
}

}  // namespace
