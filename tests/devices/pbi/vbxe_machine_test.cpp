// The video board's core on a whole 800XL running a bare kernel (roms/vbxekernel.s) that fills
// local memory through window B, reads it back through window A, writes palette entries and
// resets the board through the GTIA page; and on a 5200 (roms/vbxe5200.s) through the fixed
// window at $D800-$E7FF.
#include <devices/pbi/vbxe.h>
#include <machine/headlessmachine.h>
#include <machine/machineconfig.h>
#include <machine/simulator.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Runs the kernel on a machine of the hardware mode with a board attached by hand (registers
// at $D640) until it reports done at $0680; local memory starts as $CC.
struct BoardMachine {
    std::vector<uint8> kernel;
    std::unique_ptr<QVHeadlessMachine> machine;
    std::vector<uint8> local = std::vector<uint8>(QVVBXEEmulator::kLocalMemorySize, 0xCC);
    QVVBXEEmulator vbxe;

    BoardMachine(const char* rom, QVHardwareMode hardware, QVMemoryMode memory, bool mode5200) {
        kernel = QVTestReadFile(QVTestBuildPath(rom));
        QVHeadlessMachine::Config config;
        config.mHardwareMode = hardware;
        config.mMemoryMode = memory;
        config.mpKernel = kernel.data();
        config.mKernelSize = kernel.size();
        config.mbAttachDisplay = false;
        machine = std::make_unique<QVHeadlessMachine>(config);
        QVSimulator& sim = machine->Sim();
        vbxe.SetMemory(local.data());
        vbxe.SetRegisterBase(0xD6);
        vbxe.Init(sim.GetIRQController(), sim.GetMemoryManager(), &sim.GetScheduler());
        if (mode5200)
            vbxe.Set5200Mode(true);
        for (int frame = 0; frame < 10 && machine->Peek(0x0680) != 0x42; ++frame)
            machine->RunFrames(1);
    }
    ~BoardMachine() { vbxe.Shutdown(); }

    uint8 Peek(uint16 address) const { return machine->Peek(address); }
};

TEST(VBXEMachine, KernelDrivesRegistersAndWindows) {
    BoardMachine m("tests/roms/vbxekernel.rom", kQVHardwareMode_800XL, kQVMemoryMode_64K, false);
    ASSERT_EQ(m.kernel.size(), 0x4000u);
    ASSERT_EQ(m.Peek(0x0680), 0x42);
    const std::vector<uint8>& local = m.local;
    QVVBXEEmulator& vbxe = m.vbxe;

    const uint8 expected[8] = {0x10, 0x26, 0x48, 0x88, 0x08, 0x40, 0x00, 0x00};
    for (uint16 i = 0; i < 8; ++i)
        EXPECT_EQ(m.Peek(0x0600 + i), expected[i]) << "result " << i;
    for (uint16 i = 0; i < 8; ++i)
        EXPECT_EQ(m.Peek(0x0610 + i), 0x10 + i);

    // Local memory holds what went through the windows, and nothing outside them changed.
    for (uint32 i = 0; i < 256; ++i)
        ASSERT_EQ(local[0x8000 + i], i);
    EXPECT_EQ(local[0x8100], 0x5A);
    EXPECT_EQ(local[0x7FFF], 0xCC);
    EXPECT_EQ(local[0x8101], 0xCC);

    std::vector<uint32> pal(1024);
    EXPECT_EQ(vbxe.GetRawPaletteAndSEL(pal.data()), 0x122u);
    EXPECT_EQ(pal[0x120], 0xFF8102u);
    EXPECT_EQ(pal[0x121], 0x101010u);
}

TEST(VBXEMachine, Kernel5200UsesTheFixedWindow) {
    BoardMachine m("tests/roms/vbxe5200.rom", kQVHardwareMode_5200, kQVMemoryMode_16K, true);
    ASSERT_EQ(m.kernel.size(), 0x800u);
    ASSERT_EQ(m.Peek(0x0680), 0x42);
    const std::vector<uint8>& local = m.local;
    EXPECT_EQ(m.Peek(0x0600), 0x01 ^ 0xA5);
    EXPECT_EQ(m.Peek(0x0601), 0x3C);
    EXPECT_EQ(m.Peek(0x0602), 0x05);
    EXPECT_EQ(m.Peek(0x0603), 0x00);
    for (uint32 i = 0; i < 256; ++i)
        ASSERT_EQ(local[0x5000 + i], i ^ 0xA5);
    EXPECT_EQ(local[0x5FFF], 0x3C);
    EXPECT_EQ(local[0x4FFF], 0xCC);
    EXPECT_EQ(local[0x6000], 0xCC);
}

}  // namespace
