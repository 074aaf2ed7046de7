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

#include <vector>

namespace {

TEST(VBXEMachine, KernelDrivesRegistersAndWindows) {
    const std::vector<uint8> kernel = QVTestReadFile(QVTestBuildPath("tests/roms/vbxekernel.rom"));
    ASSERT_EQ(kernel.size(), 0x4000u);

    QVHeadlessMachine::Config config;
    config.mpKernel = kernel.data();
    config.mKernelSize = kernel.size();
    config.mbAttachDisplay = false;
    QVHeadlessMachine machine(config);
    QVSimulator& sim = machine.Sim();

    std::vector<uint8> local(QVVBXEEmulator::kLocalMemorySize, 0xCC);
    QVVBXEEmulator vbxe;
    vbxe.SetMemory(local.data());
    vbxe.SetRegisterBase(0xD6);
    vbxe.Init(sim.GetIRQController(), sim.GetMemoryManager(), &sim.GetScheduler());

    for (int frame = 0; frame < 10 && machine.Peek(0x0680) != 0x42; ++frame)
        machine.RunFrames(1);
    ASSERT_EQ(machine.Peek(0x0680), 0x42);

    const uint8 expected[8] = {0x10, 0x26, 0x48, 0x88, 0x08, 0x40, 0x00, 0x00};
    for (uint16 i = 0; i < 8; ++i)
        EXPECT_EQ(machine.Peek(0x0600 + i), expected[i]) << "result " << i;
    for (uint16 i = 0; i < 8; ++i)
        EXPECT_EQ(machine.Peek(0x0610 + i), 0x10 + i);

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
    vbxe.Shutdown();
}

TEST(VBXEMachine, Kernel5200UsesTheFixedWindow) {
    const std::vector<uint8> kernel = QVTestReadFile(QVTestBuildPath("tests/roms/vbxe5200.rom"));
    ASSERT_EQ(kernel.size(), 0x800u);

    QVHeadlessMachine::Config config;
    config.mHardwareMode = kQVHardwareMode_5200;
    config.mMemoryMode = kQVMemoryMode_16K;
    config.mpKernel = kernel.data();
    config.mKernelSize = kernel.size();
    config.mbAttachDisplay = false;
    QVHeadlessMachine machine(config);
    QVSimulator& sim = machine.Sim();

    std::vector<uint8> local(QVVBXEEmulator::kLocalMemorySize, 0xCC);
    QVVBXEEmulator vbxe;
    vbxe.SetMemory(local.data());
    vbxe.SetRegisterBase(0xD6);
    vbxe.Init(sim.GetIRQController(), sim.GetMemoryManager(), &sim.GetScheduler());
    vbxe.Set5200Mode(true);

    for (int frame = 0; frame < 10 && machine.Peek(0x0680) != 0x42; ++frame)
        machine.RunFrames(1);
    ASSERT_EQ(machine.Peek(0x0680), 0x42);

    EXPECT_EQ(machine.Peek(0x0600), 0x01 ^ 0xA5);
    EXPECT_EQ(machine.Peek(0x0601), 0x3C);
    EXPECT_EQ(machine.Peek(0x0602), 0x05);
    EXPECT_EQ(machine.Peek(0x0603), 0x00);
    for (uint32 i = 0; i < 256; ++i)
        ASSERT_EQ(local[0x5000 + i], i ^ 0xA5);
    EXPECT_EQ(local[0x5FFF], 0x3C);
    EXPECT_EQ(local[0x4FFF], 0xCC);
    EXPECT_EQ(local[0x6000], 0xCC);
    vbxe.Shutdown();
}

}  // namespace
