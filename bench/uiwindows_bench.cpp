// Whole headless UI frames with one window open (no drawing back end, no GPU work, no present).
// BM_UIFrameInputMappings: Input Mappings over 100 maps, with the test mode's widget capture off
// (capture 0: ImGui's hooks compiled in, not called) and on (capture 1: as with --test-mode;
// "items" counts the widgets captured in a frame). BM_UIFrameVirtualKeyboard: the on-screen
// keyboard at the bottom of a 1920 x 1080 window. BM_UIFramePaletteSolver: the Palette Solver
// idle after a search (arg 0) and while its worker searches (arg 1); the share of timed frames
// that ran during a search is "searching". BM_UIFrameDevicesPage: System Configuration on the
// Devices page over a few dozen devices (arg 0), with the hard-disk settings of one of them open
// on a VHD image (arg 1), and the same with the image probed again every frame as after a path
// edit (arg 2); "io_calls/frame" counts the process's read and write system calls per frame.
#include <frontend/automation/testmode.h>
#include <frontend/automation/testmodeinternal.h>
#include <frontend/input/inputmanager.h>
#include <frontend/input/inputmap.h>
#include <frontend/ui/devices/devconfig.h>
#include <frontend/ui/devices/devicespage.h>
#include <frontend/ui/input/uiinputmappings.h>
#include <frontend/ui/input/uiinputwindows.h>
#include <frontend/ui/input/uivirtualkeyboard.h>
#include <frontend/ui/sysconfig/sysconfighost.h>
#include <frontend/ui/sysconfig/sysconfigpages.h>
#include <frontend/ui/uipalettesolver.h>
#include <frontend/ui/uirecord.h>

#include <base/registry.h>
#include <base/text.h>
#include <chips/video/gtia.h>
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/propertyset.h>
#include <devices/audio/sounddevices.h>
#include <devices/cartridge/cartridgedevices.h>
#include <devices/storage/storagedevices.h>
#include <devices/storage/vhdimage.h>
#include <machine/simulator.h>

#include "benchui.h"

#include <tests/frontend/input/inputfakes.h>
#include <tests/frontend/ui/uitestsupport.h>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace uiwindows_bench {

using benchui::FindRect;
using benchui::MemorySettings;
using benchui::RecordRect;
using benchui::Rects;

// A directory under /tmp, removed with everything in it.
struct TempDir {
    std::string mPath;
    TempDir() {
        char name[] = "/tmp/qvuibenchXXXXXX";
        if (mkdtemp(name))
            mPath = name;
    }
    ~TempDir() {
        std::error_code ec;
        if (!mPath.empty())
            std::filesystem::remove_all(mPath, ec);
    }
};

// The process's read and write system calls so far (/proc/self/io).
double IOCalls() {
    FILE* f = fopen("/proc/self/io", "r");
    if (!f)
        return -1;
    char line[128];
    double total = 0;
    while (fgets(line, sizeof line, f)) {
        unsigned long long n = 0;
        if (sscanf(line, "syscr: %llu", &n) == 1 || sscanf(line, "syscw: %llu", &n) == 1)
            total += (double)n;
    }
    fclose(f);
    return total;
}


// ---- Input Mappings ----

QVInputManager* g_mappingsManager = nullptr;

void BM_UIFrameInputMappings(benchmark::State& state) {
    const bool capture = state.range(0) != 0;
    MemorySettings settings;
    QVScheduler fast, slow;
    inputfakes::FakePortManager ports;
    ports.mLog.mbEnabled = false;
    QVInputManager manager;
    manager.Init(&fast, &slow, static_cast<IQVInputPokey*>(nullptr), &ports, nullptr);
    // 100 maps of joysticks, paddles and keypads on the four ports, every third one inactive,
    // each with eight buttons and an axis.
    const uint32 types[3] = {kQVInputControllerType_Joystick, kQVInputControllerType_Paddle,
                             kQVInputControllerType_Keypad};
    for (uint32 i = 0; i < 100; ++i) {
        QVInputMap* m = new QVInputMap;
        m->AddRef();
        char name[32];
        snprintf(name, sizeof name, "Map %u", i + 1);
        m->SetName(KQTextU8ToW(name, -1).c_str());
        m->AddController(types[i % 3], i % 4);
        for (uint32 k = 0; k < 8; ++k)
            m->AddMapping(0x10 + (i + k) % 64, 0, ((k % 4) << 16) | (k < 4 ? 0x100 + k : k - 4));
        m->AddMapping(0x2000, 0, 0x00540800);
        manager.AddInputMap(m);
        manager.ActivateInputMap(m, i % 3 != 2);
        m->Release();
    }
    g_mappingsManager = &manager;
    {
        ScopedUIMachine machine;
        HeadlessUI ui(1.0f, 1280, 1024);
        QVUIInstallInputWindows();
        QVUISetWindowRenderer(9, [](QVSimulator*, QVUIState& s) { QVUIRenderInputMappings(*g_mappingsManager, s); });
        QVUIState uiState;
        uiState.showInputMappings = true;
        ui.Frame(uiState);
        ImGui::SetWindowPos("Input Mappings", ImVec2(10, 10));
        ImGui::SetWindowSize("Input Mappings", ImVec2(900, 700));
        g_testModeEnabled = capture;
        if (capture && !QVTestModeInit())
            state.SkipWithError("the test mode did not start");
        for (int i = 0; i < 10; ++i)
            ui.Frame(uiState);
        for (auto _ : state)
            ui.Frame(uiState);
        state.counters["open"] = uiState.showInputMappings ? 1 : 0;
        state.counters["maps"] = (double)manager.GetInputMapCount();
        state.counters["items"] = (double)QVTestMode::GetItems().size();
        QVTestModeShutdown();
        g_testModeEnabled = false;
        uiState.showInputMappings = false;
        ui.Frame(uiState);
    }
    g_mappingsManager = nullptr;
    manager.Shutdown();
}
BENCHMARK(BM_UIFrameInputMappings)->ArgName("capture")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ---- On-screen keyboard ----

// The machine side, counting what reaches it.
struct CountingKeyboardMachine final : public IQVVirtualKeyboardMachine {
    uint32 mCalls = 0;
    bool mbShift = false, mbCtrl = false;
    void RouteRawKeyDown(uint8, bool) override { ++mCalls; }
    void ReleaseRawKey(uint8, bool) override { ++mCalls; }
    void SetShiftKeyState(bool down, bool) override { mbShift = down; }
    void SetControlKeyState(bool down) override { mbCtrl = down; }
    bool GetShiftKeyState() const override { return mbShift; }
    bool GetControlKeyState() const override { return mbCtrl; }
    void RouteConsoleSwitch(uint8, bool) override { ++mCalls; }
    void PushBreak() override { ++mCalls; }
    void WarmReset() override { ++mCalls; }
    bool IsOnlineCaptureActive() const override { return false; }
    void OnLocalShiftCtrlState(bool, bool) override {}
    bool ShouldSuppressBreak() const override { return false; }
    bool ShouldSuppressWarmReset() const override { return false; }
    bool IsFullScan() const override { return false; }
};

CountingKeyboardMachine* g_keyboardMachine = nullptr;

void BM_UIFrameVirtualKeyboard(benchmark::State& state) {
    CountingKeyboardMachine keyboard;
    g_keyboardMachine = &keyboard;
    {
        ScopedUIMachine machine;
        HeadlessUI ui(1.0f, 1920, 1080);
        QVUIGetFrameHooks().mpAfterWindows = [](QVSimulator*, QVUIState& s) {
            if (QVUIRenderVirtualKeyboard(*g_keyboardMachine, s.showVirtualKeyboard, s.virtualKeyboardMode))
                s.showVirtualKeyboard = false;
        };
        QVUIState uiState;
        uiState.showVirtualKeyboard = true;
        uiState.virtualKeyboardMode = 1;
        // The pointer rests over the keyboard (hover, no press).
        float x, y, w, h;
        QVUIVirtualKeyboardComputeRect(1, 1920, 1080, 0, x, y, w, h);
        ImGui::GetIO().MousePos = ImVec2(x + w / 2, y + h / 2);
        for (int i = 0; i < 10; ++i)
            ui.Frame(uiState);
        for (auto _ : state)
            ui.Frame(uiState);
        state.counters["open"] = uiState.showVirtualKeyboard ? 1 : 0;
        uiState.showVirtualKeyboard = false;
        ui.Frame(uiState);
        QVUIGetFrameHooks().mpAfterWindows = nullptr;
        QVUIVirtualKeyboard_Shutdown();
    }
    g_keyboardMachine = nullptr;
}
BENCHMARK(BM_UIFrameVirtualKeyboard)->Unit(benchmark::kMicrosecond);

// ---- Palette Solver ----

QVSimulator* g_solverSim = nullptr;
bool g_solverOpen = false;

// A mouse press and release on a widget the solver reported.
bool SolverClick(HeadlessUI& ui, QVUIState& uiState, const char* label) {
    const ImVec4* r = FindRect(label);
    if (!r)
        return false;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((r->x + r->z) / 2, (r->y + r->w) / 2);
    ui.Frame(uiState);
    io.MouseDown[0] = true;
    ui.Frame(uiState);
    io.MouseDown[0] = false;
    ui.Frame(uiState);
    // Away from the window, so that hovering costs the same in both runs.
    io.MousePos = ImVec2(5, 5);
    ui.Frame(uiState);
    return true;
}

void BM_UIFramePaletteSolver(benchmark::State& state) {
    const bool search = state.range(0) != 0;
    TempDir dir;
    QVSimulator sim;
    sim.Init();
    sim.GetGTIA().SetColorSettings(QVGTIAEmulator::GetDefaultColorSettings());
    // The reference: the machine's own palette with every channel shifted, far from any fit.
    uint32 reference[256];
    sim.GetGTIA().GetPalette(reference);
    std::vector<uint8> pal;
    for (uint32 c : reference) {
        c ^= 0x203040;
        pal.push_back((uint8)(c >> 16));
        pal.push_back((uint8)(c >> 8));
        pal.push_back((uint8)c);
    }
    const std::string palPath = dir.mPath + "/reference.pal";
    if (FILE* f = fopen(palPath.c_str(), "wb")) {
        fwrite(pal.data(), 1, pal.size(), f);
        fclose(f);
    }
    g_solverSim = &sim;
    g_solverOpen = true;
    uint64 frames = 0, searching = 0, restarts = 0;
    {
        ScopedUIMachine machine;
        HeadlessUI ui(1.0f, 1280, 720);
        QVUISetRecordItemRecorder(RecordRect);
        QVUIGetFrameHooks().mpAfterWindows = [](QVSimulator*, QVUIState&) {
            if (g_solverOpen)
                QVUIRenderPaletteSolver(*g_solverSim, g_solverOpen);
        };
        QVUIPaletteSolverSetSeedForTest(7);
        QVUIState uiState;
        const char* const paths[] = {palPath.c_str(), nullptr};
        PaletteSolverLoadCallback(nullptr, paths, 0);
        for (int i = 0; i < 5; ++i)
            ui.Frame(uiState);
        // Both runs show the computed palette: the idle one after a search that was stopped, the
        // other once the running search has applied its first result (applying clears the preset
        // tag of the colour set).
        bool ok = SolverClick(ui, uiState, "Match");
        if (ok && !search) {
            ui.Frame(uiState);
            ok = SolverClick(ui, uiState, "Stop");
        }
        const QVColorSettings& colors = sim.GetGTIA().GetColorSettings();
        for (int i = 0; i < 2000 && !colors.mNTSCParams.mPresetTag.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ui.Frame(uiState);
        }
        if (!ok || QVUIPaletteSolverIsRunning() != search || !colors.mNTSCParams.mPresetTag.empty()) {
            state.SkipWithError("the solver did not start, stop or apply a result");
        } else {
            for (auto _ : state) {
                if (search && !QVUIPaletteSolverIsRunning()) {
                    // The search ended: the next one starts outside the timing.
                    state.PauseTiming();
                    SolverClick(ui, uiState, "Match");
                    ++restarts;
                    state.ResumeTiming();
                }
                const bool running = QVUIPaletteSolverIsRunning();
                ui.Frame(uiState);
                ++frames;
                searching += running && QVUIPaletteSolverIsRunning() ? 1 : 0;
            }
        }
        state.counters["searching"] = frames ? (double)searching / (double)frames : 0;
        state.counters["restarts"] = (double)restarts;
        QVUIShutdownPaletteSolver();
        QVUIPaletteSolverSetSeedForTest(0);
        g_solverOpen = false;
        ui.Frame(uiState);
        QVUIGetFrameHooks().mpAfterWindows = nullptr;
        QVUISetRecordItemRecorder(nullptr);
        Rects().clear();
    }
    g_solverSim = nullptr;
    sim.Shutdown();
}
BENCHMARK(BM_UIFramePaletteSolver)->ArgName("searching")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ---- Devices page ----

// A parent device and the hard disks it gets on its first bus (VHD images made for the run).
struct DevicesBenchParent {
    const char* mpTag;
    int mDisks;
};

// The parent's bus that takes hard disks.
IQVDeviceBus* DevicesBenchDiskBus(IQVDeviceParent& parent) {
    for (uint32 index = 0;; ++index) {
        const sint32 id = parent.GetDeviceBusIdByIndex(index);
        if (id < 0)
            return nullptr;
        if (IQVDeviceBus* bus = parent.GetDeviceBusById(id))
            for (uint32 t = 0; const char* type = bus->GetSupportedType(t); ++t)
                if (!strcmp(type, "harddisk"))
                    return bus;
    }
}

void BM_UIFrameDevicesPage(benchmark::State& state) {
    const int mode = (int)state.range(0);
    MemorySettings settings;
    TempDir dir;
    QVBindCartridgeDeviceFactories();
    QVBindSoundDeviceFactories();
    QVBindStorageDeviceFactories();
    QVSimulator sim;
    sim.Init();
    QVDeviceManager& manager = *sim.GetDeviceManager();
    QVRegisterDevices(manager);

    static const char* const kLeaves[] = {"covox", "soundboard", "slightsid", "simcovox", "rtime8", "thepill",
                                          "warpos", "veronica", "rapidus", "sdrive", "sio2sd", "side3"};
    static const DevicesBenchParent kParents[] = {{"xelcf", 1},    {"myide2", 1}, {"myide-d5xx", 1},
                                                  {"kmkjzide", 1}, {"side2", 1},  {"mio", 7}};
    IQVDevice* firstDisk = nullptr;
    int diskNumber = 0;
    std::string error;
    try {
        for (const char* tag : kLeaves)
            if (!manager.AddDevice(tag, QVPropertySet(), false))
                error = tag;
        for (const DevicesBenchParent& p : kParents) {
            IQVDevice* parentDevice = manager.AddDevice(p.mpTag, QVPropertySet(), false);
            void* parent = parentDevice ? parentDevice->AsInterface(IQVDeviceParent::kTypeID) : nullptr;
            IQVDeviceBus* bus = parent ? DevicesBenchDiskBus(*static_cast<IQVDeviceParent*>(parent)) : nullptr;
            if (!bus) {
                error = p.mpTag;
                continue;
            }
            for (int i = 0; i < p.mDisks; ++i) {
                const std::string path = dir.mPath + "/disk" + std::to_string(++diskNumber) + ".vhd";
                kqrefptr<QVIDEVHDImage> image(new QVIDEVHDImage);
                image->InitNew(KQTextU8ToW(path.c_str(), -1).c_str(), 16, 63, 65536, true, nullptr);
                image->Flush();
                image->Shutdown();
                QVPropertySet props;
                props.SetString("path", KQTextU8ToW(path.c_str(), -1).c_str());
                IQVDevice* disk = manager.AddDevice("harddisk", props, true);
                if (!disk) {
                    error = path;
                    continue;
                }
                bus->AddChildDevice(disk);
                if (!firstDisk)
                    firstDisk = disk;
            }
        }
    } catch (const KQException& e) {
        error = e.c_str();
    }
    if (!error.empty() || !firstDisk) {
        state.SkipWithError(("device setup failed: " + error).c_str());
        sim.Shutdown();
        return;
    }
    {
        ScopedUIMachine machine;
        HeadlessUI ui(1.0f, 1280, 1080);
        QVUIRegisterSystemConfigWindow();
        QVUIState uiState;
        uiState.showSystemConfig = true;
        uiState.systemConfigCategory = kQVSysConfig_Devices;
        QVUIDevicesSelectedIndex() = -1;
        if (mode != 0)
            QVUIOpenDeviceConfig(firstDisk, &manager);
        // The window needs the simulator (HeadlessUI's frames pass none).
        const auto frame = [&] { QVUIRenderFrame(&sim, nullptr, uiState); };
        for (int i = 0; i < 10; ++i)
            frame();
        std::string& probedPath = QVUIGetDeviceConfigState().mProbedPath;
        const double ioBefore = IOCalls();
        for (auto _ : state) {
            if (mode == 2)
                probedPath.clear();
            frame();
        }
        const double ioAfter = IOCalls();
        state.counters["io_calls/frame"] = (ioAfter - ioBefore) / (double)state.iterations();
        state.counters["rows"] = (double)QVUIBuildDeviceTree(manager).size();
        state.counters["open"] = uiState.showSystemConfig ? 1 : 0;
        state.counters["config_open"] = QVUIIsDeviceConfigOpen() ? 1 : 0;
        DevConfigCloseWindow();
        uiState.showSystemConfig = false;
        frame();
    }
    manager.RemoveAllDevices(false);
    sim.Shutdown();
}
BENCHMARK(BM_UIFrameDevicesPage)->ArgName("config")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace uiwindows_bench
