// The VBXE board as the device "vbxe": its settings, blurb and register page (with the
// Ultimate1MB's override), local memory of its own or shared, and on whole machines: made by
// the device manager it becomes GTIA's renderer, runs the register kernel (roms/vbxekernel.s)
// as a board attached by hand does, has its memory cleared or randomised on every cold reset,
// follows the 5200 mode, and lets GTIA go when removed.
#include <devices/pbi/vbxedevice.h>

#include <base/string.h>
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/propertyset.h>
#include <core/randomfill.h>
#include <devices/port/portdevices.h>
#include <machine/headlessmachine.h>
#include <machine/machineconfig.h>
#include <machine/simservices.h>
#include <machine/simulator.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vbxedevice_test {

kqrefptr<QVVBXEDevice> MakeBoard(const QVPropertySet& settings) {
    IQVDevice* raw = nullptr;
    EXPECT_TRUE(QVCreateDeviceVBXE(settings, &raw));
    kqrefptr<QVVBXEDevice> device(static_cast<QVVBXEDevice*>(raw));
    raw->Release();
    device->SetSettings(settings);
    return device;
}

std::string Blurb(IQVDevice& device) {
    KQStringW text;
    device.GetSettingsBlurb(text);
    return std::string(text.begin(), text.end());
}

std::string SettingsText(IQVDevice& device) {
    QVPropertySet s;
    device.GetSettings(s);
    uint32 version = 0;
    s.TryGetUint32("version", version);
    return std::string(s.GetBool("shared_mem", true) ? "shared " : "") + (s.GetBool("alt_page", true) ? "alt " : "") +
           std::to_string(version);
}

TEST(VBXEDevice, SettingsBlurbAndPage) {
    struct Case {
        bool shared, alt;
        sint32 version;  // -1: absent
        const char* settings;
        const char* blurb;
        uint32 start;
    };
    const Case cases[] = {
        {false, false, -1, "120", "FX1.20 at $D600", 0xD600},
        {false, false, 126, "126", "FX1.26 at $D600", 0xD600},
        {false, true, 200, "alt 126", "FX1.26 at $D700", 0xD700},
        {true, false, 125, "shared 124", "FX1.24 at $D600, shared mem", 0xD600},
        {false, false, 124, "124", "FX1.24 at $D600", 0xD600},
        {true, true, 123, "shared alt 120", "FX1.20 at $D700, shared mem", 0xD700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blurb);
        QVPropertySet s;
        if (c.shared)
            s.SetBool("shared_mem", true);
        if (c.alt)
            s.SetBool("alt_page", true);
        if (c.version >= 0)
            s.SetUint32("version", (uint32)c.version);
        kqrefptr<QVVBXEDevice> board = MakeBoard(s);
        EXPECT_EQ(SettingsText(*board), c.settings);
        EXPECT_EQ(Blurb(*board), c.blurb);
        EXPECT_EQ(board->GetSharedMemoryMode(), c.shared);
        EXPECT_EQ(board->GetAltPageEnabled(), c.alt);
        uint32 start = 0, end = 0;
        ASSERT_TRUE(board->GetMappedRange(0, start, end));
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.start + 256);
        EXPECT_FALSE(board->GetMappedRange(1, start, end));
    }

    // The interfaces the machine asks for, the core among them.
    kqrefptr<QVVBXEDevice> board = MakeBoard(QVPropertySet());
    QVDeviceInfo info;
    board->GetDeviceInfo(info);
    ASSERT_NE(info.mpDef, nullptr);
    EXPECT_STREQ(info.mpDef->mpTag, "vbxe");
    EXPECT_EQ(board->AsInterface(IQVVBXECore::kTypeID), static_cast<IQVVBXECore*>(&board->GetCore()));
    for (uint32 id : {IQVVBXEDevice::kTypeID, IQVDeviceScheduling::kTypeID, IQVDeviceMemMap::kTypeID,
                      IQVDeviceIRQSource::kTypeID, IQVDeviceU1MBControllable::kTypeID})
        EXPECT_NE(board->AsInterface(id), nullptr) << std::hex << id;
}

// The Ultimate1MB's page wins while it has one: $D6 keeps an alt-page board at $D6, and the
// configured page comes back with -1. Other controls change nothing.
TEST(VBXEDevice, UltimateOverride) {
    QVPropertySet s;
    s.SetBool("alt_page", true);
    kqrefptr<QVVBXEDevice> board = MakeBoard(s);
    const auto start = [&] {
        uint32 a = 0, b = 0;
        board->GetMappedRange(0, a, b);
        return a;
    };
    board->SetU1MBControl(1, 0xD6);
    EXPECT_EQ(start(), 0xD600u);
    EXPECT_EQ(board->GetCore().GetRegisterBase(), 0xD6);
    board->SetU1MBControl(0, 0xD2C0);
    EXPECT_EQ(start(), 0xD600u);
    board->SetU1MBControl(1, 0);
    EXPECT_EQ(board->GetCore().GetRegisterBase(), 0);
    board->SetU1MBControl(1, -1);
    EXPECT_EQ(start(), 0xD700u);
    EXPECT_EQ(board->GetCore().GetRegisterBase(), 0xD7);
    EXPECT_EQ(Blurb(*board), "FX1.20 at $D700");
}

// Shared mode reads the machine's block; leaving it gives the board a zeroed block of its own.
TEST(VBXEDevice, SharedMemory) {
    std::vector<uint8> shared(QVVBXEEmulator::kLocalMemorySize, 0x5A);
    QVPropertySet s;
    s.SetUint32("version", 126);
    kqrefptr<QVVBXEDevice> board = MakeBoard(s);
    board->SetSharedMemory(shared.data());
    QVVBXEEmulator& core = board->GetCore();
    ASSERT_NE(core.GetMemory(), nullptr);
    EXPECT_NE(core.GetMemory(), shared.data());
    EXPECT_FALSE(core.IsSharedMemoryMode());

    board->SetSharedMemoryMode(true);
    EXPECT_EQ(core.GetMemory(), shared.data());
    EXPECT_EQ(core.GetLocalMemory(), shared.data());
    EXPECT_TRUE(core.IsSharedMemoryMode());
    EXPECT_EQ(core.ReadControl(0x41), 0x80 | 0x26);  // MINOR_REVISION tells of it

    board->SetSharedMemoryMode(false);
    ASSERT_NE(core.GetMemory(), shared.data());
    EXPECT_TRUE(std::all_of(core.GetMemory(), core.GetMemory() + QVVBXEEmulator::kLocalMemorySize,
                            [](uint8 v) { return v == 0; }));
    EXPECT_EQ(core.ReadControl(0x41), 0x26);
}

// ---- whole machines -----------------------------------------------------------------------

struct DeviceMachine {
    std::vector<uint8> kernel;
    std::unique_ptr<QVHeadlessMachine> machine;

    DeviceMachine(const char* rom, QVHardwareMode hardware, QVMemoryMode memory, bool display = false) {
        QVBindPortDeviceFactories();
        kernel = QVTestReadFile(QVTestBuildPath(rom));
        QVHeadlessMachine::Config config;
        config.mHardwareMode = hardware;
        config.mMemoryMode = memory;
        config.mpKernel = kernel.data();
        config.mKernelSize = kernel.size();
        config.mbAttachDisplay = display;
        machine = std::make_unique<QVHeadlessMachine>(config);
        QVRegisterDevices(*Sim().GetDeviceManager());
    }

    QVSimulator& Sim() { return machine->Sim(); }
    QVVBXEDevice* Add(const QVPropertySet& settings = QVPropertySet()) {
        return dynamic_cast<QVVBXEDevice*>(Sim().GetDeviceManager()->AddDevice("vbxe", settings, false));
    }
    void RunKernel() {
        for (int frame = 0; frame < 60 && machine->Peek(0x0680) != 0x42; ++frame)
            machine->RunFrames(1);
    }
};

// The register kernel gives what it gives with a board attached by hand: registers at $D640,
// the windows onto local memory, palette writes and the reset through the GTIA page.
TEST(VBXEDevice, MachineRunsTheKernelThroughTheDevice) {
    DeviceMachine m("tests/roms/vbxekernel.rom", kQVHardwareMode_800XL, kQVMemoryMode_64K);
    QVVBXEDevice* board = m.Add();
    ASSERT_NE(board, nullptr);
    QVVBXEEmulator& core = board->GetCore();
    EXPECT_EQ(m.Sim().GetGTIA().GetVBXE(), static_cast<IQVGTIAVBXE*>(&core));
    EXPECT_FALSE(core.Is5200Mode());

    m.Sim().ColdReset();
    m.RunKernel();
    ASSERT_EQ(m.machine->Peek(0x0680), 0x42);
    const uint8 expected[8] = {0x10, 0x20, 0x48, 0x88, 0x08, 0x40, 0x00, 0x00};
    for (uint16 i = 0; i < 8; ++i)
        EXPECT_EQ(m.machine->Peek(0x0600 + i), expected[i]) << "result " << i;
    const uint8* local = core.GetMemory();
    for (uint32 i = 0; i < 256; ++i)
        ASSERT_EQ(local[0x8000 + i], i);
    EXPECT_EQ(local[0x8100], 0x5A);
    EXPECT_EQ(local[0x7FFF], 0x00);  // cleared by the cold reset
}

// The screen kernel's scenes drawn through the device give the frames of the core attached by
// hand (the goldens of VBXEMachine.ScreenKernelScenes, same local memory to start with).
TEST(VBXEDevice, MachineDrawsTheScreenKernelScenes) {
    const std::pair<uint8, uint64> scenes[] = {
        {0, 0x692dd3577bf9693bull}, {1, 0x927e8b926dc71badull}, {2, 0x5d4f12d5c509048full}};
    for (const auto& [scene, golden] : scenes) {
        SCOPED_TRACE(scene);
        DeviceMachine m("tests/roms/vbxescreen.rom", kQVHardwareMode_800XL, kQVMemoryMode_64K, true);
        QVPropertySet s;
        s.SetUint32("version", 126);
        QVVBXEDevice* board = m.Add(s);
        ASSERT_NE(board, nullptr);
        uint8* local = board->GetCore().GetMemory();
        std::fill(local, local + QVVBXEEmulator::kLocalMemorySize, 0xCC);
        local[QVVBXEEmulator::kLocalAddressMask] = scene;
        m.RunKernel();
        ASSERT_EQ(m.machine->Peek(0x0680), 0x42);
        ASSERT_TRUE(m.machine->RunFrames(2));
        EXPECT_EQ(m.machine->GetLastFrameHash(), golden) << "0x" << std::hex << m.machine->GetLastFrameHash();
    }
}

TEST(VBXEDevice, MachineColdResetFillsLocalMemory) {
    DeviceMachine m("tests/roms/vbxekernel.rom", kQVHardwareMode_800XL, kQVMemoryMode_64K);
    QVVBXEDevice* board = m.Add();
    ASSERT_NE(board, nullptr);
    uint8* local = board->GetCore().GetMemory();
    const auto filled = [&](uint8 v) {
        return std::all_of(local, local + QVVBXEEmulator::kLocalMemorySize, [v](uint8 b) { return b == v; });
    };

    std::fill(local, local + QVVBXEEmulator::kLocalMemorySize, 0xCC);
    m.Sim().SetMemoryClearMode(kQVMemoryClearMode_DRAM1);
    m.Sim().ColdReset();
    EXPECT_TRUE(filled(0x00));

    m.Sim().SetMemoryClearMode(kQVMemoryClearMode_Random);
    m.Sim().ColdReset();
    std::vector<uint8> want(QVVBXEEmulator::kLocalMemorySize);
    QVRandomizeMemory(want.data(), want.size(), g_QVRandomizationSeeds[3]);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), local));
    EXPECT_FALSE(filled(want[0]));
}

// A second board leaves GTIA with the first; removing the first lets GTIA go; the 5200 mode
// reaches every board.
TEST(VBXEDevice, MachineRendererAndHardwareMode) {
    DeviceMachine m("tests/roms/vbxekernel.rom", kQVHardwareMode_800XL, kQVMemoryMode_64K);
    QVVBXEDevice* first = m.Add();
    QVPropertySet alt;
    alt.SetBool("alt_page", true);
    QVVBXEDevice* second = m.Add(alt);
    ASSERT_TRUE(first && second);
    QVGTIAEmulator& gtia = m.Sim().GetGTIA();
    EXPECT_EQ(gtia.GetVBXE(), static_cast<IQVGTIAVBXE*>(&first->GetCore()));

    m.Sim().SetHardwareMode(kQVHardwareMode_5200);
    EXPECT_TRUE(first->GetCore().Is5200Mode());
    EXPECT_TRUE(second->GetCore().Is5200Mode());

    m.Sim().GetDeviceManager()->RemoveDevice(second);
    EXPECT_EQ(gtia.GetVBXE(), static_cast<IQVGTIAVBXE*>(&first->GetCore()));
    m.Sim().GetDeviceManager()->RemoveDevice(first);
    EXPECT_EQ(gtia.GetVBXE(), nullptr);

    // A board added to a 5200 starts in its mode.
    QVVBXEDevice* board = m.Add();
    ASSERT_NE(board, nullptr);
    EXPECT_TRUE(board->GetCore().Is5200Mode());
    EXPECT_EQ(gtia.GetVBXE(), static_cast<IQVGTIAVBXE*>(&board->GetCore()));
}

// The Ultimate1MB-free machine sends -1; the page moves the control registers on the bus.
TEST(VBXEDevice, MachineRegisterPage) {
    DeviceMachine m("tests/roms/vbxekernel.rom", kQVHardwareMode_800XL, kQVMemoryMode_64K);
    QVPropertySet alt;
    alt.SetBool("alt_page", true);
    QVVBXEDevice* board = m.Add(alt);
    ASSERT_NE(board, nullptr);
    m.Sim().UpdateVBXEPage();
    EXPECT_EQ(m.machine->Peek(0xD740), 0x10);  // CORE_VERSION
    EXPECT_NE(m.machine->Peek(0xD640), 0x10);
    board->SetAltPageEnabled(false);
    EXPECT_EQ(m.machine->Peek(0xD640), 0x10);
    EXPECT_NE(m.machine->Peek(0xD740), 0x10);
}

// A recording hands the board rows of the trace factory's making, and the display list's
// overlay spans go there: one per entry with an overlay, as long as the entry's lines.
class RecordingTraceFactory final : public IQVSimulatorTraceFactory {
public:
    struct Rows final : IQVVBXETraceRows {
        explicit Rows(RecordingTraceFactory& f) : mFactory(f) {}
        ~Rows() override { ++mFactory.mDestroyed; }
        void AddOverlayEvent(uint64 start, uint64 end, const wchar_t* label, uint32 colour) override {
            mFactory.mEvents.push_back(std::string(label, label + wcslen(label)) + " " + std::to_string(end - start) +
                                       " " + std::to_string(colour));
        }
        void AddBlitEvent(uint64, uint64, uint32, uint32, uint32) override {}
        RecordingTraceFactory& mFactory;
    };
    IQVVBXETraceRows* CreateVBXETraceRows(QVTraceContext&) override {
        ++mCreated;
        return new Rows(*this);
    }
    int mCreated = 0;
    int mDestroyed = 0;
    std::vector<std::string> mEvents;
};

TEST(VBXEDevice, MachineTraceRows) {
    RecordingTraceFactory factory;
    DeviceMachine m("tests/roms/vbxekernel.rom", kQVHardwareMode_800XL, kQVMemoryMode_64K);
    QVVBXEDevice* board = m.Add();
    ASSERT_NE(board, nullptr);
    QVVBXEEmulator& core = board->GetCore();
    EXPECT_EQ(core.GetTraceRows(), nullptr);

    // The device only passes the context on, and this factory never looks into it.
    QVTraceContext* context = reinterpret_cast<QVTraceContext*>(&factory);
    QVSetSimulatorTraceFactory(&factory);
    board->SetTraceContext(context);
    QVSetSimulatorTraceFactory(nullptr);
    EXPECT_EQ(factory.mCreated, 1);
    ASSERT_NE(core.GetTraceRows(), nullptr);

    // SR at normal width for 3 lines, nothing for 2, wide text for 1, HR narrow, then the end.
    const uint8 xdl[] = {0x22, 0x00, 0x02, 0x24, 0x20, 0x01, 0x01, 0x08, 0x02, 0x00, 0x02, 0x98, 0x03, 0xFF};
    std::copy(xdl, xdl + sizeof xdl, core.GetMemory() + 0x100);
    core.WriteControl(0x41, 0x00);
    core.WriteControl(0x42, 0x01);
    core.WriteControl(0x40, 0x01);
    m.machine->RunFrames(2);
    core.WriteControl(0x40, 0x00);
    m.machine->RunFrames(2);
    const std::string colour = std::to_string(0xA0FFC0);
    ASSERT_GE(factory.mEvents.size(), 3u);
    const std::vector<std::string> frame = {"SR320 342 " + colour, "Wide Text 114 " + colour,
                                            "HR512 114 " + colour};
    EXPECT_EQ(std::vector<std::string>(factory.mEvents.begin(), factory.mEvents.begin() + 3), frame);
    EXPECT_EQ(factory.mEvents.size() % 3, 0u);

    board->SetTraceContext(nullptr);
    EXPECT_EQ(core.GetTraceRows(), nullptr);
    EXPECT_EQ(factory.mDestroyed, 1);
}

// The board's benchmark workload (bench/roms/vbxebench.s) through the device, after 80 frames:
// the blitter has drawn the picture from the tile, every VBI found the last list done and
// started the next, and once that one is done the overlay holds the picture from the frame's
// offset with the masked sprite over it on line 160, whose first collision is the first picture
// byte it met. The frame was looked at as a PNG (QV_TEST_PNG_DIR) before its hash became the golden.
TEST(VBXEDevice, MachineRunsTheBenchWorkload) {
    DeviceMachine m("tests/roms/vbxebench.rom", kQVHardwareMode_800XL, kQVMemoryMode_64K, true);
    QVVBXEDevice* board = m.Add();
    ASSERT_NE(board, nullptr);
    m.Sim().ColdReset();
    ASSERT_TRUE(m.machine->RunFrames(80));
    if (const char* dir = getenv("QV_TEST_PNG_DIR")) {
        EXPECT_TRUE(m.machine->WriteLastFramePNG((std::string(dir) + "/vbxe_bench.png").c_str()));
    }
    EXPECT_EQ(m.machine->GetLastFrameHash(), 0xf66938cd32ba7b63ull) << "0x" << std::hex << m.machine->GetLastFrameHash();

    QVVBXEEmulator& core = board->GetCore();
    const auto frames = [&] { return m.machine->PeekWord(0x80); };
    for (int i = 0; i < 20000 && (core.ReadControl(0x53) != 0 || m.machine->PeekWord(0x84) != frames()); ++i)
        ASSERT_TRUE(m.machine->RunCycles(8));
    ASSERT_EQ(core.ReadControl(0x53), 0);
    const uint16 f = frames();
    EXPECT_GT(f, 40);
    EXPECT_EQ(m.machine->PeekWord(0x84), f);
    EXPECT_EQ(m.machine->PeekWord(0x86), 0);

    const auto tile = [](uint32 x, uint32 y) { return (uint8)(((x ^ y) & 0x10) ? ((x + y * 2) | 1) : 0); };
    const auto sprite = [](uint32 x, uint32 y) { return (uint8)(((x ^ y) & 4) ? 0 : ((x + y * 8) | 0xC0)); };
    const uint8* local = core.GetMemory();
    std::vector<uint8> picture(320 * 256), overlay(320 * 192);
    for (uint32 i = 0; i < picture.size(); ++i)
        picture[i] = tile(i % 320 % 64, i / 320 % 64);
    ASSERT_TRUE(std::equal(picture.begin(), picture.end(), local + 0x20000));
    std::copy_n(picture.begin() + (f & 63), overlay.size(), overlay.begin());
    sint32 collision = -1;
    for (uint32 y = 0; y < 32; ++y) {
        for (uint32 x = 0; x < 32; ++x) {
            uint8& old = overlay[(160 + y) * 320 + (f & 127) + x];
            const uint8 v = sprite(x, y) & 0x7F;
            if (!v)
                continue;
            if (old && collision < 0)
                collision = old;
            old = v;
        }
    }
    ASSERT_GT(collision, 0);
    for (uint32 i = 0; i < overlay.size(); ++i)
        ASSERT_EQ(local[0x10000 + i], overlay[i]) << "row " << i / 320 << " column " << i % 320;
    EXPECT_EQ(core.ReadControl(0x50), collision);
}

}  // namespace vbxedevice_test
