// The video board's core on a whole 800XL running a bare kernel (roms/vbxekernel.s) that fills
// local memory through window B, reads it back through window A, writes palette entries and
// resets the board through the GTIA page; on a 5200 (roms/vbxe5200.s) through the fixed
// window at $D800-$E7FF; and drawing the frames of a kernel that builds display lists
// (roms/vbxescreen.s).
#include <devices/pbi/vbxe.h>
#include <machine/headlessmachine.h>
#include <machine/machineconfig.h>
#include <machine/simulator.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the kernel on a machine of the hardware mode with a board attached by hand (registers
// at $D640) until it reports done at $0680; local memory starts as $CC.
struct BoardMachine {
    std::vector<uint8> kernel;
    std::unique_ptr<QVHeadlessMachine> machine;
    std::vector<uint8> local = std::vector<uint8>(QVVBXEEmulator::kLocalMemorySize, 0xCC);
    QVVBXEEmulator vbxe;

    // display: the core renders GTIA's lines into the machine's frames; scene: local $7FFFF.
    BoardMachine(const char* rom, QVHardwareMode hardware, QVMemoryMode memory, bool mode5200, bool display = false,
                 uint8 scene = 0xCC) {
        kernel = QVTestReadFile(QVTestBuildPath(rom));
        QVHeadlessMachine::Config config;
        config.mHardwareMode = hardware;
        config.mMemoryMode = memory;
        config.mpKernel = kernel.data();
        config.mKernelSize = kernel.size();
        config.mbAttachDisplay = display;
        machine = std::make_unique<QVHeadlessMachine>(config);
        QVSimulator& sim = machine->Sim();
        local[QVVBXEEmulator::kLocalAddressMask] = scene;
        vbxe.SetMemory(local.data());
        vbxe.SetRegisterBase(0xD6);
        vbxe.Init(sim.GetIRQController(), sim.GetMemoryManager(), &sim.GetScheduler());
        if (mode5200)
            vbxe.Set5200Mode(true);
        if (display)
            sim.GetGTIA().SetVBXE(&vbxe);
        for (int frame = 0; frame < 60 && machine->Peek(0x0680) != 0x42; ++frame)
            machine->RunFrames(1);
    }
    ~BoardMachine() {
        machine->Sim().GetGTIA().SetVBXE(nullptr);
        vbxe.Shutdown();
    }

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

// The screen kernel's scenes with the core drawing the machine's frames: 912-pixel 32-bit rows
// (looked at as PNG files through QV_TEST_PNG_DIR before their hashes became the goldens).
TEST(VBXEMachine, ScreenKernelScenes) {
    struct Scene {
        const char* name;
        uint8 number;
        uint64 golden;
    };
    const Scene scenes[] = {
        {"vbxe_graphics", 0, 0x692dd3577bf9693bull},
        {"vbxe_text", 1, 0x927e8b926dc71badull},
        {"vbxe_map", 2, 0x5d4f12d5c509048full},
    };
    for (const Scene& s : scenes) {
        SCOPED_TRACE(s.name);
        BoardMachine m("tests/roms/vbxescreen.rom", kQVHardwareMode_800XL, kQVMemoryMode_64K, false, true, s.number);
        ASSERT_EQ(m.kernel.size(), 0x4000u);
        ASSERT_EQ(m.Peek(0x0680), 0x42);
        ASSERT_TRUE(m.machine->RunFrames(2));
        KQPixmap px;
        ASSERT_TRUE(m.machine->GetLastFrame(px));
        EXPECT_EQ(px.format, kKQPixmapFormat_XRGB8888);
        EXPECT_EQ(m.vbxe.GetXDLBaseAddress(), 0u);
        EXPECT_TRUE(m.vbxe.IsXDLEnabled());
        if (const char* dir = getenv("QV_TEST_PNG_DIR")) {
            EXPECT_TRUE(m.machine->WriteLastFramePNG((std::string(dir) + "/" + s.name + ".png").c_str()));
        }
        EXPECT_EQ(m.machine->GetLastFrameHash(), s.golden) << "0x" << std::hex << m.machine->GetLastFrameHash();
    }
}

}  // namespace
