// Frames of the test kernel "display" (its own display list, font, players and a VBI), hashed
// and compared with goldens that were checked by eye as PNG files. With QV_TEST_PNG_DIR set the
// frames are written there.
#include "machinecompare.h"
#include "simtesthelpers.h"

#include <base/cpufeatures.h>
#include <machine/memorymanager.h>

#include <cstdlib>
#include <string>

namespace simulatorframe_test {

TEST(SimulatorFrame, DisplayKernelFramesMatchTheirGoldens) {
    struct Case {
        const char* mpName;
        QVVideoStandard mStandard;
        uint32 mFrames;
        uint64 mHash;
    };
    const Case cases[] = {
        {"display_ntsc", kQVVideoStandard_NTSC, 60, 0x6cad181cf7ce357aull},
        {"display_pal", kQVVideoStandard_PAL, 50, 0x2bff79bacfe9bc42ull},
    };
    const std::vector<uint8> rom = SimTestRom("display");
    for (const Case& c : cases) {
        QVHeadlessMachine::Config config = SimTestConfig(rom);
        config.mVideoStandard = c.mStandard;
        QVHeadlessMachine m(config);
        ASSERT_TRUE(m.RunFrames(c.mFrames));
        if (const char* dir = getenv("QV_TEST_PNG_DIR")) {
            EXPECT_TRUE(m.WriteLastFramePNG((std::string(dir) + "/" + c.mpName + ".png").c_str()));
        }
        KQPixmap px;
        ASSERT_TRUE(m.GetLastFrame(px));
        EXPECT_EQ(m.GetLastFrameHash(), c.mHash) << c.mpName << " " << std::hex << m.GetLastFrameHash();
        // The same run again gives the same frame.
        QVHeadlessMachine again(config);
        ASSERT_TRUE(again.RunFrames(c.mFrames));
        EXPECT_EQ(again.GetLastFrameHash(), m.GetLastFrameHash());
    }
}

// Runs the same kernel twice from power-on, one run at full speed and the other one cycle per
// pass, for 12 frames (dmamix first fetches its font from the chip registers in the tenth), and
// compares the two machines after every frame: memory, registers, ANTIC's position and stolen
// cycles, the data bus and the frame.
void ExpectFastRunMatchesSingleCycleRun(const char* name, QVCPUMode mode, uint32 multiplier,
                                        QVHardwareMode hardware = kQVHardwareMode_800XL) {
    SCOPED_TRACE(name);
    const std::vector<uint8> rom = SimTestRom(name);
    QVHeadlessMachine::Config config = SimTestConfig(rom, hardware);
    if (hardware == kQVHardwareMode_800)
        config.mMemoryMode = kQVMemoryMode_48K;
    config.mbVectorExtensions = false;  // the processor's extensions as the test set them
    QVHeadlessMachine fast(config);
    QVHeadlessMachine single(config);
    for (QVHeadlessMachine* m : {&fast, &single}) {
        m->Sim().SetCPUMode(mode, multiplier);
        m->Sim().ColdReset();
    }
    const uint32 start = fast.Sim().GetTimestamp();
    ASSERT_EQ(single.Sim().GetTimestamp(), start);
    for (uint32 frame = 0; frame < 12; ++frame) {
        SCOPED_TRACE(frame);
        const uint32 before = fast.Sim().GetTimestamp();
        ASSERT_TRUE(fast.RunFrames(1));
        const uint32 cycles = fast.Sim().GetTimestamp() - before;
        ASSERT_GT(cycles, 0u);
        ASSERT_TRUE(single.RunCycles(cycles));
        ASSERT_EQ(QVTestMachineDifference(fast, single), "");
    }
    EXPECT_GT(fast.Sim().GetTimestamp() - start, 7u * 29868u);
}

// The 6502's loop runs the CPU in stretches across free cycles, refresh cycles, screen-data and
// character fetches (which follow the stretch; the CPU may not write the font or the screen
// block in it) and runs the ordinary cycles between special cycles and events on a short path;
// single-cycle mode stops after every cycle and so takes neither. "display" fetches its font
// from ROM; "dmamix" adds WSYNC halts, mid-line DMACTL changes, scrolling, a font and screen in
// RAM that the CPU rewrites while ANTIC fetches them, every other frame a font on the chip
// registers' pages and a line of screen data next to them (fetches a stretch cannot take);
// "players" has player and missile DMA (the players' fetches run after a stretch that starts
// with the display-list cycle) from pages the CPU keeps writing, in both resolutions, every
// fourth frame from the chip registers' pages, and lines with missile DMA alone and none;
// "linemix" has lines in turn that differ from the line before only in a screen address, a DLI
// or the playfield's width, and timer interrupts at a different cycle of each line (the loop
// keeps what it found for a line's stretch while all it was found from stays); "fontswap" moves
// its font between two copies in mid-screen under player DMA that stays as it is, and rewrites
// the font in use while it is fetched (a stretch from the line's start across the players'
// fetches must keep the CPU from the font that is fetched now, not from the one before).
TEST(SimulatorFrame, StretchedRunMatchesSingleCycleRun) {
    // Without the processor's extensions and with them (the stretches count cycles with its
    // popcount instruction and fetch a whole text line's characters with SSE4.1).
    const long saved = g_lCPUExtensionsEnabled;
    for (const long extensions : {0L, CPUCheckForExtensions()}) {
        SCOPED_TRACE(extensions);
        CPUEnableExtensions(extensions);
        for (const char* name : {"display", "dmamix", "players", "linemix", "fontswap"})
            ExpectFastRunMatchesSingleCycleRun(name, QVCPUMode::k6502, 1);
    }
    CPUEnableExtensions(saved);
}

// On the 800 the open bus returns the last byte driven on the data bus: by the CPU or by
// ANTIC's last character fetch, which a stretch runs only after the CPU's cycles. The kernel
// reads the open bus right after both kinds of cycle; "players" also after the players' fetches.
TEST(SimulatorFrame, StretchedRunLeavesTheDataBusAsSingleCycleRun) {
    ExpectFastRunMatchesSingleCycleRun("busfloat_800", QVCPUMode::k6502, 1, kQVHardwareMode_800);
    ExpectFastRunMatchesSingleCycleRun("players_800", QVCPUMode::k6502, 1, kQVHardwareMode_800);

    const std::vector<uint8> rom = SimTestRom("busfloat_800");
    QVHeadlessMachine::Config config = SimTestConfig(rom, kQVHardwareMode_800);
    config.mMemoryMode = kQVMemoryMode_48K;
    QVHeadlessMachine m(config);
    ASSERT_TRUE(m.RunFrames(4));
    // The operand's high byte ($C0) after a cycle of the CPU, font bytes after fetches.
    uint32 cpuDriven = 0;
    uint32 fetchDriven = 0;
    for (uint32 address = 0x600; address < 0x900; ++address)
        ++(m.Peek((uint16)address) == 0xC0 ? cpuDriven : fetchDriven);
    EXPECT_GT(cpuDriven, 64u);
    EXPECT_GT(fetchDriven, 64u);
}

// The 65C816's loops: at machine speed the short path of the ordinary cycles, at a higher
// speed (the CPU runs in DMA cycles too) the general path alone.
TEST(SimulatorFrame, FastRunMatchesSingleCycleRunOn65C816) {
    for (const uint32 multiplier : {1u, 2u})
        ExpectFastRunMatchesSingleCycleRun("dmamix", QVCPUMode::k65C816, multiplier);
}

}  // namespace simulatorframe_test
