// A window of the desktop UI without the emulator around it: SDL2 with an OpenGL 3.3 context
// (or the SDL renderer), the UI shell, a recording machine and the main-loop pieces the UI needs
// (quit handling, deferred actions, the progress pump). The real-window tests drive it with
// wmctrl and xdotool; --bench measures idle frames.
//
//   qvuitesthost [--dirty] [--hud] [--program-error] [--progress] [--sdl-renderer] [--bench N]
//                [--crash-report] [--debug-log] [--open-dialog DIR] [--path DIRS] [--menus]
//                [--copy-frame] [--sysconfig N] [--picture-window N] [--screen-tool NAME]
//                [--device-config TAG]
//
// --open-dialog opens a file dialog in DIR at the tenth frame and prints what it returns
// ("dialog: PATH", "dialog: cancelled" or "dialog: error", then the thread that called back);
// --path replaces the host's PATH first, so that the desktop's dialog program is found or not.
// --menus adds the menu bar over a machine that was never started, printing each menu item's
// rectangle once ("item: LABEL x0 y0 x1 y1"); --copy-frame copies the twentieth frame to the
// clipboard.
// --sysconfig N opens Configure System on page N over a fixed machine; F12 turns the page.
// --picture-window N opens, over a machine that was never started, Record Video (0), Audio
// Options (1), Display Settings (2), Adjust Colors (3) or Palette Solver (4), printing each of
// its widgets' rectangles once as the menus do.
// --screen-tool NAME opens a display tool window (screenfx, calibrate or setup) over a back end
// with screen effects, printing the rectangles of its widgets ("item: ...", again when one moves)
// and, for screenfx,
// each change of the scanlines ("screenfx: scanlines N"); Calibrate's blink is held.
// --device-config TAG gives that machine a few devices and the device TAG (added when it is not
// among them) and opens its configuration window; the widgets of the Devices page and of the
// window print their rectangles once as the menus do, and "device config: closed" shows when
// the window closes.
//
// Exit status: 0 after a confirmed exit, 3 when the long operation was cancelled, 4 when it
// ran to its end, 2 on a start-up failure.
#include "../ui/sysconfig/sysconfigfakehost.h"
#include "../ui/uitestsupport.h"
#include "../ui/uiscreentoolbackend.h"

#include <frontend/display/displaybackend.h>
#include <frontend/shell/crashreport.h>
#include <frontend/shell/debuglog.h>
#include <frontend/shell/filedialog.h>
#include <frontend/ui/menus/uiframecapture.h>
#include <frontend/ui/menus/uimenus.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uiemuerror.h>
#include <frontend/ui/uihud.h>
#include <frontend/ui/uicalibrate.h>
#include <frontend/ui/uiscreenfx.h>
#include <chips/video/gtia.h>
#include <frontend/ui/devices/devconfig.h>
#include <frontend/ui/sysconfig/sysconfighost.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uipalettesolver.h>
#include <frontend/ui/uirecord.h>
#include <machine/options.h>
#include <frontend/ui/uiprogress.h>
#include <frontend/ui/uiservices.h>
#include <frontend/ui/uiwidgets.h>

#include <base/exception.h>
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/progress.h>
#include <core/propertyset.h>
#include <devices/storage/storagedevices.h>
#include <machine/settings.h>
#include <machine/simulator.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

class HostBackend final : public IDisplayBackend {
public:
    HostBackend(SDL_Window* window, SDL_GLContext gl, SDL_Renderer* renderer)
        : mpWindow(window), mGL(gl), mpRenderer(renderer) {}
    int GetType() const override { return mGL ? kDisplayBackendOpenGL : kDisplayBackendSDLRenderer; }
    void Present() override {
        if (mGL) {
            SDL_GL_SwapWindow(mpWindow);
        } else {
            SDL_RenderPresent(mpRenderer);
        }
    }
    // The picture the emulator would draw: a plain dark background.
    void Clear() {
        if (mGL) {
            int w, h;
            SDL_GL_GetDrawableSize(mpWindow, &w, &h);
            glViewport(0, 0, w, h);
            glClearColor(0.1f, 0.1f, 0.3f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        } else {
            SDL_SetRenderDrawColor(mpRenderer, 26, 26, 77, 255);
            SDL_RenderClear(mpRenderer);
        }
    }
    SDL_Renderer* GetSDLRenderer() override { return mpRenderer; }
    SDL_Window* GetWindow() override { return mpWindow; }

    // The host shows no emulated picture: the drawing operations have nothing to do.
    void UploadFrame(const void*, int, int, int) override {}
    void BeginFrame() override {}
    void RenderFrame(float, float, float, float, int, int) override {}
    // The window's framebuffer, top row first, as RGBA bytes (as the program's GL back end).
    bool ReadPixels(void* dst, int pitch, int x, int y, int w, int h) override {
        if (!mGL)
            return false;
        int ww, wh;
        SDL_GL_GetDrawableSize(mpWindow, &ww, &wh);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        std::vector<uint8> rows((size_t)w * (size_t)h * 4);
        glReadPixels(x, wh - y - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        for (int r = 0; r < h; ++r)
            memcpy((uint8*)dst + (size_t)r * (size_t)pitch, &rows[(size_t)(h - 1 - r) * (size_t)w * 4], (size_t)w * 4);
        return glGetError() == GL_NO_ERROR;
    }
    void OnResize(int, int) override {}
    bool SupportsScreenFX() const override { return false; }
    void UpdateScreenFX(const KQVideoDisplayScreenFXInfo&) override {}
    void SetFilterMode(int) override {}
    void SetFilterSharpness(float) override {}
    bool SupportsExternalShaders() const override { return false; }
    bool LoadShaderPreset(const char*) override { return false; }
    void ClearShaderPreset() override {}
    std::string GetShaderPresetPath() const override { return {}; }
    bool HasShaderPreset() const override { return false; }
    std::vector<LibrashaderParam> GetShaderParameters() const override { return {}; }
    bool SetShaderParameter(const char*, float) override { return false; }
    bool HasTexture() const override { return false; }
    int GetTextureWidth() const override { return 0; }
    int GetTextureHeight() const override { return 0; }
    uintptr_t GetImGuiTextureID() const override { return 0; }

private:
    SDL_Window* mpWindow;
    SDL_GLContext mGL;
    SDL_Renderer* mpRenderer;
};

HostBackend* g_hostBackend = nullptr;
bool g_hostQuitKept = false;
QVSimulator* g_hostSim = nullptr;  // with --menus

void HostDrawFrame() {
    g_hostBackend->Clear();
    QVUIRenderFrame(g_hostSim, g_hostBackend, g_QVUIState);
    g_hostBackend->Present();
}

// A virtual X server has no display refresh to wait for, so the loop would draw as fast as the
// CPU allows and take a core from the test that drives it: frames are held to about 60 a second.
void HostDrawPacedFrame() {
    static Uint64 last = 0;
    HostDrawFrame();
    const Uint64 period = SDL_GetPerformanceFrequency() / 60;
    const Uint64 elapsed = SDL_GetPerformanceCounter() - last;
    if (last && elapsed < period)
        SDL_Delay((Uint32)((period - elapsed) * 1000 / SDL_GetPerformanceFrequency()));
    last = SDL_GetPerformanceCounter();
}

std::vector<std::string> g_hostItemsSeen;
void HostRecordMenuItem(const char* label, float x0, float y0, float x1, float y1) {
    if (std::find(g_hostItemsSeen.begin(), g_hostItemsSeen.end(), label) != g_hostItemsSeen.end())
        return;
    g_hostItemsSeen.push_back(label);
    printf("item: %s %d %d %d %d\n", label, (int)x0, (int)y0, (int)x1, (int)y1);
}

// The progress pump of the main loop: events to the UI and one frame; the machine is not
// advanced, deferred actions wait, and a quit stays for the loop.
void HostProgressPump() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        QVUIProcessEvent(&e);
        if (e.type == SDL_QUIT)
            g_hostQuitKept = true;
    }
    HostDrawPacedFrame();
}

int HostRunLongOperation() {
    try {
        QVBeginProgress(600, L"Step %u of %u", L"Scanning the test host's media");
        for (uint32 i = 1; i <= 600; ++i) {
            SDL_Delay(50);
            QVUpdateProgress(i);
        }
        QVEndProgress();
    } catch (const KQUserCancelException&) {
        QVEndProgress();
        printf("operation cancelled\n");
        return 3;
    }
    printf("operation complete\n");
    return 4;
}

SDL_threadID g_hostMainThread;

void HostDialogDone(void*, const char* const* list, int filter) {
    if (!list)
        printf("dialog: error\n");
    else if (!*list)
        printf("dialog: cancelled\n");
    for (; list && *list; ++list)
        printf("dialog: %s\n", *list);
    printf("dialog filter: %d\ndialog thread: %s\n", filter, SDL_ThreadID() == g_hostMainThread ? "main" : "worker");
}

void HostOpenDialog(const char* folder) {
    static const QVUIDialogFileFilter filters[] = {{"Disk images", "atr;xfd"}, {"All files", "*"}};
    QVUIShowOpenFileDialog(0x6C6F6164, HostDialogDone, nullptr, nullptr, filters, 2, false, folder);
    printf("dialog opened\n");
}

void HostSetHUD() {
    IQVDeviceIndicatorManager* ind = g_pRendererImGui;
    ind->SetDiskLEDState(0, 1);
    ind->SetDiskMotorActivity(1, true);
    ind->SetDiskLEDState(2, -1);
    ind->SetDiskLEDState(3, 1);
    ind->SetDiskErrorState(3, true);
    ind->SetHActivity(true);
    ind->SetCartridgeActivity(0xFF00FF, -1);
    ind->SetCassetteIndicatorVisible(true);
    ind->SetCassettePosition(75.9f, 3600.0f, false, true);
    ind->SetStatusMessage(L"Status message");
    ind->ReportError(ind->AllocateErrorSourceId(), L"Error message");
    g_pRendererImGui->SetWatchedValue(0, 0x1234, IQVUIRenderer::kWatchFormat_Hex16);
    g_pRendererImGui->SetFpsIndicator(59.9f);
    g_pRendererImGui->SetPaused(true);
}

// The display tool windows' widgets, printed again whenever a rectangle moves (a tab bar lays
// its tabs out only from its second frame on).
void HostRecordScreenToolItem(const char* label, float x0, float y0, float x1, float y1) {
    QVUIPrintItemRectWhenMoved(label, x0, y0, x1, y1);
}

}  // namespace

// The Configure System window over a fixed machine; F12 shows the next page. Every change the
// window makes is printed as "sysconfig: ...".
QVTestSysConfigHost* g_hostSysConfig = nullptr;

void HostSetSysConfig(int category) {
    static QVTestSysConfigHost host;
    host.mHardware = kQVHardwareMode_130XE;
    host.mMemory = kQVMemoryMode_128K;
    host.mFirmware = {QVTestSysConfigFirmware(0x10001, L"XL OS rev. 2", kQVFirmwareType_KernelXL),
                      QVTestSysConfigFirmware(0x10002, L"BASIC rev. C", kQVFirmwareType_Basic)};
    host.mActualKernel = 0x10001;
    host.mDevices = {"Host device (H:)"};
    host.mMedia = {{false, "/games/demo.atr", 0x12345678u}};
    host.mFlags[(int)QVSysConfigFlag::IllegalInsns] = true;
    host.mFlags[(int)QVSysConfigFlag::DualPokeys] = true;
    host.mModes = {{1920, 1080, 60.0f}, {1280, 720, 60.0f}};
    g_hostSysConfig = &host;
    QVUISetWindowRenderer(1, [](QVSimulator*, QVUIState& state) { QVUIRenderSystemConfig(*g_hostSysConfig, state); });
    g_QVUIState.showSystemConfig = true;
    g_QVUIState.systemConfigCategory = category;
}

void HostOpenPictureWindow(int which) {
    static bool solverOpen = true;
    switch (which) {
        case 0: QVUIShowVideoRecordingDialog(); break;
        case 1: g_QVUIState.showAudioOptions = true; break;
        case 2: g_QVUIState.showDisplaySettings = true; break;
        case 3: g_QVUIState.showAdjustColors = true; break;
        default:
            QVUISetWindowRenderer(5, [](QVSimulator* sim, QVUIState&) {
                if (sim && solverOpen)
                    QVUIRenderPaletteSolver(*sim, solverOpen);
            });
            g_QVUIState.showAdjustColors = true;
            break;
    }
}

// Makes path an empty (zeroed) file of the size in one step: a new file of this process's own,
// renamed over the path.
void HostReplaceDiskImage(const char* path, off_t size) {
    std::string own = std::string(path) + ".XXXXXX";
    const int fd = mkstemp(own.data());
    if (fd < 0)
        return;
    const bool made = ftruncate(fd, size) == 0;
    close(fd);
    if (!made || rename(own.c_str(), path) != 0)
        unlink(own.c_str());
}

// A device manager with a small tree: an IDE adapter with a hard disk, an 850 and a modem, and
// the configuration window of the device with the tag.
void HostOpenDeviceConfig(const char* tag) {
    static QVDeviceManager manager;
    QVBindStorageDeviceFactories();
    QVRegisterDevices(manager);
    IQVDevice* adapter = manager.AddDevice("xelcf", QVPropertySet(), false);
    auto* parent = static_cast<IQVDeviceParent*>(adapter->AsInterface(IQVDeviceParent::kTypeID));
    // An empty 8 MB image behind the disk. Its path shows on the reviewed screenshot, so it is
    // the same for every host; hosts of other test shards run at the same time, so each one
    // builds an image of its own and renames it over that path: a host opening the path sees a
    // whole image, never one that another host is rewriting.
    HostReplaceDiskImage("/tmp/qvuitesthost-disk.img", 8 * 1024 * 1024);
    QVPropertySet disk;
    disk.SetString("path", L"/tmp/qvuitesthost-disk.img");
    disk.SetUint32("sectors", 16384);
    disk.SetBool("write_enabled", false);
    if (IQVDevice* hd = manager.AddDevice("hdrawimage", disk, true))
        parent->GetDeviceBusById(0)->AddChildDevice(hd);
    manager.AddDevice("850", QVPropertySet(), false);
    manager.AddDevice("modem", QVPropertySet(), false);
    g_hostSysConfig->mpDeviceManager = &manager;
    IQVDevice* device = manager.GetDeviceByTag(tag, 0, false, false);
    if (!device)
        device = manager.AddDevice(tag, QVPropertySet(), false);
    QVUIOpenDeviceConfig(device, &manager);
    QVUISetDeviceItemRecorder(HostRecordMenuItem);
}

int main(int argc, char** argv) {
    bool dirty = false, hud = false, programError = false, progress = false, sdlRenderer = false;
    int benchFrames = 0;
    bool crashReport = false, debugLog = false, menus = false, copyFrame = false;
    const char* dialogFolder = nullptr;
    int sysConfigCategory = -1;
    int pictureWindow = -1;
    const char* screenTool = nullptr;
    const char* deviceConfig = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--dirty"))
            dirty = true;
        else if (!strcmp(argv[i], "--hud"))
            hud = true;
        else if (!strcmp(argv[i], "--program-error"))
            programError = true;
        else if (!strcmp(argv[i], "--progress"))
            progress = true;
        else if (!strcmp(argv[i], "--sdl-renderer"))
            sdlRenderer = true;
        else if (!strcmp(argv[i], "--bench") && i + 1 < argc)
            benchFrames = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--crash-report"))
            crashReport = true;
        else if (!strcmp(argv[i], "--debug-log"))
            debugLog = true;
        else if (!strcmp(argv[i], "--open-dialog") && i + 1 < argc)
            dialogFolder = argv[++i];
        else if (!strcmp(argv[i], "--path") && i + 1 < argc)
            setenv("PATH", argv[++i], 1);
        else if (!strcmp(argv[i], "--menus"))
            menus = true;
        else if (!strcmp(argv[i], "--copy-frame"))
            copyFrame = true;
        else if (!strcmp(argv[i], "--sysconfig") && i + 1 < argc)
            sysConfigCategory = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--picture-window") && i + 1 < argc)
            pictureWindow = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--screen-tool") && i + 1 < argc)
            screenTool = argv[++i];
        else if (!strcmp(argv[i], "--device-config") && i + 1 < argc)
            deviceConfig = argv[++i];
    }
    g_hostMainThread = SDL_ThreadID();
    setvbuf(stdout, nullptr, _IONBF, 0);
    // The layout file goes to the caller's folder (the tests set one), never to the user's.
    if (!getenv("XDG_CONFIG_HOME"))
        setenv("XDG_CONFIG_HOME", "/tmp/qvuitesthost", 1);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 2;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow("Quelvan UI Test Host", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 800,
                                          600, (sdlRenderer ? 0 : SDL_WINDOW_OPENGL) | SDL_WINDOW_SHOWN);
    if (!window) {
        fprintf(stderr, "SDL_CreateWindow: %s\n", SDL_GetError());
        return 2;
    }
    SDL_GLContext gl = sdlRenderer ? nullptr : SDL_GL_CreateContext(window);
    SDL_Renderer* renderer = gl ? nullptr : SDL_CreateRenderer(window, -1, 0);
    if (gl)
        SDL_GL_SetSwapInterval(benchFrames ? 0 : 1);
    HostBackend backend(window, gl, renderer);
    g_hostBackend = &backend;

    ScopedUIMachine machine;
    if (dirty) {
        machine->mDirty = {0x100, 0x102, 0x201};
    }
    QVUIInstallServiceFactory();
    IQVUIRenderer* status = nullptr;
    QVCreateUIRenderer(&status);
    if (!QVUIInit(window, &backend))
        return 2;
    QVUIInitProgressSDL2();
    QVUISetProgressPump(HostProgressPump);
    QVInitEmuErrorHandlerSDL2(nullptr);
    if (hud)
        HostSetHUD();
    QVUIInstallMenus();
    std::unique_ptr<QVSimulator> sim;
    if (menus) {
        sim = std::make_unique<QVSimulator>();
        sim->Init();
        QVSettingsSetSimulator(sim.get());
        g_hostSim = sim.get();
        QVUISetMenuItemRecorder(HostRecordMenuItem);
    }
    if (pictureWindow >= 0) {
        if (!sim) {
            sim = std::make_unique<QVSimulator>();
            sim->Init();
            QVSettingsSetSimulator(sim.get());
            g_hostSim = sim.get();
        }
        QVUISetRecordItemRecorder(HostRecordMenuItem);
        HostOpenPictureWindow(pictureWindow);
    }
    if (crashReport)
        QVCrashReportShowNow("main loop", "The test host's fatal error.");
    if (debugLog) {
        QVDebugLogAppend("DISK", "Drive 1: sector 1 read");
        QVDebugLogAppend(nullptr, "A line without a channel");
        QVDebugLogAppend("NETPLAY", "[T+0.000] Session started");
        g_QVUIState.showDebugLog = true;
    }
    if (sysConfigCategory >= 0) {
        HostSetSysConfig(sysConfigCategory);
        if (deviceConfig)
            HostOpenDeviceConfig(deviceConfig);
    }

    // The display tool windows see a back end with screen effects and no shader runtime.
    std::unique_ptr<ScreenToolBackend> screenToolBackend;
    bool screenToolScanlines = false;
    if (screenTool) {
        if (!sim) {
            sim = std::make_unique<QVSimulator>();
            sim->Init();
            QVSettingsSetSimulator(sim.get());
            g_hostSim = sim.get();
        }
        screenToolBackend = std::make_unique<ScreenToolBackend>();
        screenToolBackend->mbExternal = false;
        QVUISetDisplayBackend(screenToolBackend.get());
        QVUIInstallScreenToolWindows();
        QVUISetScreenToolRecorder(HostRecordScreenToolItem);
        QVUICalibrationFreezeBlink(true);
        screenToolScanlines = sim->GetGTIA().AreScanlinesEnabled();
        g_QVUIState.showScreenEffects = !strcmp(screenTool, "screenfx");
        g_QVUIState.showCalibration = !strcmp(screenTool, "calibrate");
        g_QVUIState.showShaderSetupHelp = !strcmp(screenTool, "setup");
    }

    if (benchFrames > 0) {
        for (int i = 0; i < 10; ++i)
            HostDrawFrame();
        double uiSeconds = 0;
        for (int i = 0; i < benchFrames; ++i) {
            SDL_Event e;
            while (SDL_PollEvent(&e))
                QVUIProcessEvent(&e);
            g_hostBackend->Clear();
            const auto t0 = std::chrono::steady_clock::now();
            QVUIRenderFrame((QVSimulator*)nullptr, g_hostBackend, g_QVUIState);
            uiSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            g_hostBackend->Present();
        }
        printf("idle UI frame: %.3f ms over %d frames\n", uiSeconds * 1000.0 / benchFrames, benchFrames);
    }

    int status_code = 0;
    int frame = 0;
    bool deviceConfigOpen = false;
    bool running = benchFrames == 0;
    printf("ready\n");
    while (running) {
        SDL_Event e;
        bool quit = g_hostQuitKept;
        g_hostQuitKept = false;
        while (SDL_PollEvent(&e)) {
            QVUIProcessEvent(&e);
            if (e.type == SDL_QUIT)
                quit = true;
            if (g_hostSysConfig && e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_F12) {
                ++g_QVUIState.systemConfigCategory;
                printf("category %d\n", g_QVUIState.systemConfigCategory);
            }
        }
        if (quit) {
            if (g_QVUIState.exitConfirmed)
                break;
            g_QVUIState.showExitConfirm = true;
        }
        QVUIPollDeferredActions();
        if (copyFrame && frame == 19)
            QVUIRequestCopyFrame();
        if (++frame == 10) {
            if (dialogFolder)
                HostOpenDialog(dialogFolder);
            if (programError) {
                g_QVOptions.mErrorMode = 0;
                QVDebuggerOpenEvent event;
                QVGetEmuErrorHandler().OnDebuggerOpen(&event);
                printf("program error raised\n");
            }
            if (progress) {
                status_code = HostRunLongOperation();
                running = false;
            }
        }
        if (deviceConfig && deviceConfigOpen && !QVUIIsDeviceConfigOpen())
            printf("device config: closed\n");
        deviceConfigOpen = deviceConfig && QVUIIsDeviceConfigOpen();
        if (g_hostSysConfig) {
            for (const std::string& line : g_hostSysConfig->mLog)
                printf("sysconfig: %s\n", line.c_str());
            g_hostSysConfig->mLog.clear();
        }
        if (screenTool && sim->GetGTIA().AreScanlinesEnabled() != screenToolScanlines) {
            screenToolScanlines = !screenToolScanlines;
            printf("screenfx: scanlines %d\n", screenToolScanlines ? 1 : 0);
        }
        if (programError && !machine->mLog.empty()) {
            for (const std::string& line : machine->mLog)
                printf("machine: %s\n", line.c_str());
            machine->mLog.clear();
        }
        HostDrawPacedFrame();
    }

    QVShutdownEmuErrorHandlerSDL2();
    QVUIShutdownProgressSDL2();
    QVUIShutdown();
    QVUISetScreenToolRecorder(nullptr);
    QVUISetDeviceItemRecorder(nullptr);
    if (sim) {
        g_hostSim = nullptr;
        QVSettingsSetSimulator(nullptr);
        sim->Shutdown();
    }
    status->Release();
    if (gl)
        SDL_GL_DeleteContext(gl);
    if (renderer)
        SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return status_code;
}
