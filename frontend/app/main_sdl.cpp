// QuelvanSDL: the emulator program. It brings the window, the display back end, the UI shell
// and the emulated machine up in named phases, runs the main loop (events, the machine, the
// frame, the pacer) until a stop is requested, and tears everything down in a fixed order.
// Everything runs on the one thread that owns the window.
#include <frontend/debugger/debuggerui.h>
#include <frontend/ui/netplay/netplayui.h>
#include <netplay/netplayglue.h>
#include <frontend/app/altoutputframe.h>
#include <frontend/app/appcommands.h>
#include <frontend/app/appservices.h>
#include <frontend/app/appdebugger.h>
#include <frontend/app/appnetplay.h>
#include <frontend/ui/netplay/emotes.h>
#include <frontend/ui/gaming/effects.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/input/netplayinput.h>
#include <netplay/netplayprofile.h>
#include <frontend/app/appstatehost.h>
#include <frontend/app/appsteps.h>
#include <frontend/automation/bridge.h>
#include <frontend/automation/testmode.h>
#include <frontend/debugger/debuggerpane.h>
#include <frontend/app/eventrouting.h>
#include <frontend/app/appsignals.h>
#include <frontend/app/appsound.h>
#include <frontend/app/commandline.h>
#include <frontend/app/framepacer.h>
#include <frontend/app/mainwindow.h>
#include <frontend/gamelibrary/gamebrowser.h>
#include <frontend/input/adaptiveinput.h>
#include <frontend/input/inputmanager.h>
#include <frontend/input/joysticksdl.h>
#include <frontend/input/keyboardsdl.h>
#include <frontend/app/picturelayout.h>
#include <frontend/platform/netplaynotify.h>
#include <frontend/platform/uiplatform.h>
#include <frontend/commands/uiaccel.h>
#include <frontend/commands/uiqueue.h>
#include <frontend/shell/appquit.h>
#include <frontend/shell/crashreport.h>
#include <frontend/shell/debuglog.h>
#include <frontend/shell/consoleoutput.h>
#include <frontend/shell/filespec.h>
#include <frontend/shell/uistateaccess.h>

#include <base/cpufeatures.h>
#include <base/exception.h>
#include <base/registry.h>
#include <base/settingsfile.h>
#include <chips/audio/audiooutput.h>
#include <chips/video/gtia.h>
#include <core/configvar.h>
#include <core/deviceuiservices.h>
#include <core/devicedefinitions.h>
#include <core/devicexcmds.h>
#include <core/savestatepackage.h>
#include <core/uirenderer.h>
#include <debugger/debugdevice.h>
#include <devices/audio/sounddevices.h>
#include <devices/cartridge/cartridgedevices.h>
#include <devices/cartridge/cartridgeport.h>
#include <devices/host/hostfs.h>
#include <devices/port/portdevices.h>
#include <devices/printer/printerdevice.h>
#include <devices/serial/interface850.h>
#include <devices/serial/serialdevices.h>
#include <devices/serial/sx212.h>
#include <devices/sio/siodevices.h>
#include <devices/storage/hdvirtdevices.h>
#include <devices/storage/storagedevices.h>
#include <network/hostsockets.h>
#include <network/netserial.h>
#include <frontend/display/displaybackend.h>
#include <frontend/display/displaybackendgl.h>
#include <frontend/display/displaybackendsdlrenderer.h>
#include <frontend/display/glutil.h>
#include <frontend/display/videodisplaysdl.h>
#include <frontend/tools/uidiskmanager.h>
#include <frontend/ui/devices/advancedconfig.h>
#include <frontend/ui/uiexit.h>
#include <frontend/ui/devices/devconfig.h>
#include <frontend/ui/sysconfig/profiles.h>
#include <frontend/ui/uiscreenfx.h>
#include <frontend/ui/uishaderpresets.h>
#include <frontend/ui/sysconfig/sysconfighost.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uiemuerror.h>
#include <frontend/ui/input/uiinputwindows.h>
#include <frontend/ui/input/uivirtualkeyboard.h>
#include <frontend/ui/menus/uiframecapture.h>
#include <frontend/ui/menus/uimenufiles.h>
#include <frontend/ui/menus/uimenus.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uipalettesolver.h>
#include <frontend/ui/uiprogress.h>
#include <frontend/ui/uirecord.h>
#include <frontend/ui/uisimmachine.h>
#include <frontend/ui/uistate.h>
#include <frontend/ui/uiwidgets.h>
#include <frontend/ui/uivirtualscreen.h>
#include <machine/compatengine.h>
#include <machine/options.h>
#include <machine/settings.h>
#include <machine/settingsfrontend.h>
#include <machine/simulator.h>
#include <core/rewind.h>
#include <frontend/ui/menus/uirewind.h>
#include <frontend/ui/menus/uirewindservice.h>
#include <frontend/tools/firmwareaudit.h>
#include <frontend/tools/diskexplorer.h>
#include <frontend/tools/diskexplorerwin.h>
#include <frontend/tools/firmwaremanagerwin.h>
#include <frontend/tools/firmwarescan.h>
#include <frontend/tools/setupwizard.h>
#include <frontend/tools/setupwizardwin.h>
#include <media/disk/diskfsvfs.h>
#include <media/machinemedia.h>
#include <sio/diskdrive/diskdriveservice.h>
#include <sio/loaderservices.h>
#include <sio/cassette/cassette.h>
#include <trace/cpuprofiler.h>
#include <sio/siomanager.h>
#include <sio/cio/ciohook.h>
#include <sio/cio/pbidisk.h>
#include <trace/tracefactory.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// In turbo mode one pass in this many keeps its frame and the others drop theirs. AppLoopPass
// holds the value to 1..100, so a setting of 0 cannot lead to a modulo by zero.
QVConfigVarInt32 g_QVCVEngineTurboFPSDivisor("engine.turbo_fps_divisor", 16);

namespace {

// Points at the QVSimulator on main's stack and is set before AppRun starts. The frame, pacing and
// loop code uses it without a null check.
QVSimulator* g_sim = nullptr;
IQVUIStateHost* g_pStateHost = nullptr;
// Built on the window, and in the fallback on g_pRenderer as well, so AppShutdown destroys it
// ahead of both.
std::unique_ptr<IDisplayBackend> g_pBackend;
// Null while the OpenGL back end runs; AppApplySwapInterval chooses the vsync call by that.
SDL_Renderer* g_pRenderer = nullptr;
std::unique_ptr<KQVideoDisplaySDL3> g_pDisplay;
// Stop request: false while the loop runs (the name reads the other way round); the shell's
// one stop request, which the bridge's QUIT and the UI's exit set too.
bool& g_running = g_QVAppStopRequested;
// Window-inactive flag: true after focus is lost (the name reads the other way round).
bool g_winActive = false;
// Set and cleared by the background and foreground events. While it is set the loop still takes
// events and polls, but neither draws nor advances the machine.
bool g_appSuspended = false;
bool g_headless = false;
// Whether the command line held anything (the switches the start-up takes away included).
bool g_startedWithArguments = false;
// UpdatePacerRate writes it after a frame is shown and AppApplySwapInterval reads it before one,
// so a change takes effect a pass later.
int g_desiredSwapInterval = 0;
// The UI's hold on the keyboard and the mouse in the previous pass, kept so that AppLoopPass can
// act at the moment a hold begins.
bool g_prevImGuiCapture = false;
bool g_prevImGuiMouseCapture = false;
// The last key press went to a shortcut or the window, not to the machine.
bool g_keyDownTaken = false;
// The last key press was a shortcut: its text goes nowhere, not even to the UI.
bool g_shortcutTookKey = false;
uint32 s_turboFrameCounter = 0;
// Starts at 0 because AppRun switches vsync off in either back end. The two must agree, or the
// first change could be skipped as already applied.
int s_lastInterval = 0;
// Becomes true with the first frame PrepareFrame delivers and stays so. Until then
// RenderAndPresent uploads no machine picture.
bool g_frameReady = false;
FramePacer g_pacer;

// What the back end was last given, so that a setting is sent again when it changes and not with
// each frame.
int s_lastAppliedFilter = 255;
int s_lastAppliedSharpness = 0x7FFFFFFF;
QVPictureRect s_loggedRect{};
int s_loggedTexture[2] = {};

// Stands in for a null string, which printf's %s must not be given.
const char* AppOr(const char* s) { return s ? s : "?"; }

void AppReportFatal(const char* phase, const char* message) {
    SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Quelvan: FATAL at phase=%s: %s", AppOr(phase), AppOr(message));
    QVCrashReportWrite(phase, message);
    // Nobody is there to close a box in a headless or test-mode run.
    if (g_headless || g_testModeEnabled)
        return;
    // This can run before a window exists; SDL accepts a null parent for the box. A message too
    // long for the buffer is cut off.
    char text[1024];
    snprintf(text, sizeof text, "Quelvan failed to start.\n\nPhase: %s\n\n%s", AppOr(phase), AppOr(message));
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Quelvan failed to start", text, g_pWindow);
}

void AppPersistAllForSuspend() {
    // Three separate attempts, so that a failure in one does not keep the others from running. The
    // flush comes last, because it is what carries the registry's new values to the disk. Both
    // AppShutdown and the terminating event end up here.
    try {
        QVSaveSettings(kQVSettingsCategory_AllButFullScreen);
    } catch (...) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Quelvan: QVSaveSettings failed during suspend");
    }
    try {
        KQSaveFilespecSystemData();
    } catch (...) {
    }
    try {
        QVRegistryFlushToDisk();
    } catch (...) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Quelvan: registry flush failed during suspend");
    }
}

// ---- frame presentation ---------------------------------------------------------------------

// The alternate output shown in place of the computer's picture, when one is.
QVAltOutputFrame s_altFrame;
// RenderAndPresent decides this anew for each frame, and must do so before AppLayOutPicture, which
// reads it to choose whose size and pixel shape to lay out.
bool s_altFrameShown = false;

QVPictureRect AppLayOutPicture() {
    const QVFrontEndSettings& fe = QVGetFrontEndSettings();
    QVPictureLayoutInputs in;
    int ww = 0, wh = 0;
    // Window units rather than pixels, since UpdateMousePosition later compares the resulting
    // rectangle with SDL's mouse coordinates.
    SDL_GetWindowSize(g_pWindow, &ww, &wh);
    in.mWindowW = (float)ww;
    in.mWindowH = (float)wh;
    in.mMenuBarHeight = g_menuBarHeight;
    QVUIVirtualKeyboard_GetDisplayInset(g_QVUIState.showVirtualKeyboard, g_QVUIState.virtualKeyboardMode,
                                        in.mInsetBottom, in.mInsetSide);
    in.mStretchMode = fe.mDisplayStretchMode;
    if (s_altFrameShown) {
        const KQPixmap& alt = s_altFrame.GetPixels();
        // Nothing is cropped from an alternate output, so its raw size and its displayed size are
        // the same.
        in.mRawFrameW = in.mFrameW = alt.width;
        in.mRawFrameH = in.mFrameH = alt.height;
        in.mPixelAspectRatio = s_altFrame.GetPixelAspectRatio();
    } else {
        QVGTIAEmulator& gtia = g_sim->GetGTIA();
        bool rgb32 = false;
        gtia.GetRawFrameFormat(in.mRawFrameW, in.mRawFrameH, rgb32);
        in.mPixelAspectRatio = gtia.GetPixelAspectRatio();
        gtia.GetFrameSize(in.mFrameW, in.mFrameH);
    }
    in.mZoom = fe.mDisplayZoom;
    in.mPanX = fe.mDisplayPanX;
    in.mPanY = fe.mDisplayPanY;
    return QVComputePictureLayout(in);
}

void AppApplyFilter() {
    const int filter = QVGetFrontEndSettings().mDisplayFilterMode;
    if (filter != s_lastAppliedFilter) {
        g_pBackend->SetFilterMode(filter);
        s_lastAppliedFilter = filter;
    }
}

void RenderAndPresent() {
    // The progress pump calls this as well as the loop, so it checks for itself that there is
    // something to draw on.
    if (g_appSuspended || !g_pWindow || !g_pBackend)
        return;
    IDisplayBackend& backend = *g_pBackend;
    KQVideoDisplaySDL3& display = *g_pDisplay;
    backend.BeginFrame();
    IQVDeviceVideoOutput* alt = QVUIGetShownAltOutput();
    s_altFrameShown = alt && s_altFrame.Update(*alt);
    if (s_altFrameShown) {
        // The alternate picture brings its own row pitch; the machine's picture below is packed at
        // four bytes a pixel.
        const KQPixmap& px = s_altFrame.GetPixels();
        backend.UploadFrame(px.data, px.width, px.height, (int)px.pitch);
    } else if (g_frameReady && display.GetFrameWidth() > 0 && display.GetFrameHeight() > 0)
        backend.UploadFrame(display.GetPixels(), display.GetFrameWidth(), display.GetFrameHeight(),
                            display.GetFrameWidth() * 4);
    AppApplyFilter();
    if (backend.SupportsScreenFX()) {
        AppApplyFilter();
        const int sharpness = QVGetFrontEndSettings().mViewFilterSharpness;
        if (sharpness != s_lastAppliedSharpness) {
            backend.SetFilterSharpness((float)sharpness);
            s_lastAppliedSharpness = sharpness;
        }
        // With the effects off, a default record is sent rather than nothing, so that values sent
        // for an earlier frame do not linger.
        if (g_QVUIState.screenEffectsMode != 0 && display.HasScreenFX()) {
            backend.UpdateScreenFX(display.GetScreenFX());
        } else {
            backend.UpdateScreenFX(KQVideoDisplayScreenFXInfo());  // every effect off
        }
    }
    // With the debugger open no picture is drawn here, and g_displayRect keeps its last value.
    if (!QVUIDebuggerIsOpen() && backend.HasTexture()) {
        g_displayRect = AppLayOutPicture();
        const QVPictureRect& r = g_displayRect;
        QVUISetMainDisplayRect(r.x, r.y, r.w, r.h);
        // One line when the picture's place or size changes, none a frame.
        const QVPictureRect last = s_loggedRect;
        if (r.x != last.x || r.y != last.y || r.w != last.w || r.h != last.h ||
            backend.GetTextureWidth() != s_loggedTexture[0] || backend.GetTextureHeight() != s_loggedTexture[1]) {
            s_loggedRect = r;
            s_loggedTexture[0] = backend.GetTextureWidth();
            s_loggedTexture[1] = backend.GetTextureHeight();
            fprintf(stderr, "[Main] Picture: rect=(%.1f,%.1f,%.1f,%.1f) tex=(%d,%d)\n", r.x, r.y, r.w, r.h,
                    s_loggedTexture[0], s_loggedTexture[1]);
        }
        backend.RenderFrame(r.x, r.y, r.w, r.h, backend.GetTextureWidth(), backend.GetTextureHeight());
    }
    // The UI is drawn after the picture and so lies over it; Present comes last and shows the two
    // together.
    QVUIRenderFrame(*g_sim, display, g_pBackend.get(), g_QVUIState);
    backend.Present();
}

// ---- pacing -------------------------------------------------------------------------------

void UpdatePacerRate() {
    const QVFrontEndSettings& fe = QVGetFrontEndSettings();
    QVPacerRateInputs in;
    in.mVideoStandard = g_sim->GetVideoStandard();
    // Gaming mode uses the integral rate whatever the setting says.
    in.mRateMode = QVUIIsGamingMode() ? 2 : fe.mFrameRateMode;
    in.mbTurbo = g_sim->IsTurboModeEnabled();
    in.mSpeedModifier = fe.mSpeedModifier;
    in.mbSlowMotion = QVUIGetSlowMotion();
    SDL_DisplayMode mode;
    const int displayIndex = SDL_GetWindowDisplayIndex(g_pWindow);
    // If the display or its mode cannot be read, mRefreshPeriod stays 0 and QVComputePacerRate
    // leaves the swap interval at 0.
    if (displayIndex >= 0 && SDL_GetCurrentDisplayMode(displayIndex, &mode) == 0 && mode.refresh_rate > 0)
        in.mRefreshPeriod = 1.0 / mode.refresh_rate;
    in.mbVSync = g_sim->GetGTIA().IsVSyncEnabled();
    in.mbVSyncAdaptive = fe.mbFrameRateVSyncAdaptive;
    // The scale was worked out in the wait after the previous frame, so the audio correction
    // trails the buffer level by one frame.
    in.mAudioClockScale = g_pacer.GetAudioClockScale();
    const QVPacerRate rate = QVComputePacerRate(in);
    g_desiredSwapInterval = rate.mSwapInterval;
    // UpdateRate takes frames per second and inverts them: a period of 0.02 s goes in as 50 and is
    // stored as 0.02 again. The period cannot be 0 here, because the speed behind it is clamped.
    g_pacer.UpdateRate(1.0 / rate.mPeriod);
    if (IQVAudioOutput* audio = g_sim->GetAudioOutput())
        audio->SetCyclesPerSecond(rate.mCyclesPerSecond, rate.mRateFactor);
}

// ---- events -------------------------------------------------------------------------------

QVInputManager* AppInputManager() { return dynamic_cast<QVInputManager*>(g_sim->GetInputManager()); }

void AppRouteMouseEvent(const SDL_Event& e) {
    // A new snapshot for each event: an earlier event in the same batch may have captured or
    // released the mouse, and the next one must be judged by the new state.
    QVMouseRouteState state;
    state.mbUIWantsMouse = QVUIWantCaptureMouse();
    state.mbCaptured = QVUIIsMouseCaptured();
    state.mbAutoCapture = QVUIGetMouseAutoCapture();
    state.mScanArea = g_sim->GetGTIA().GetFrameScanArea();
    SDL_GetWindowSize(g_pWindow, &state.mWindowW, &state.mWindowH);
    // A wheel event is handled by where the pointer is, so the position is asked for separately
    // and in window units.
    int px = 0, py = 0;
    SDL_GetMouseState(&px, &py);
    state.mPointerX = (float)px;
    state.mPointerY = (float)py;
    state.mModState = (uint16)SDL_GetModState();
    QVRouteMouseEvent(e, QVGetMouseInputSink(AppInputManager()), state);
}

void AppOnFocusLost() {
    // Once the focus is gone, the releases of held keys and buttons go to another window. Whatever
    // the machine may still see as pressed is therefore let go here, for the keyboard, the mouse,
    // the touch controls and the on-screen keyboard alike.
    g_winActive = true;
    QVInputManager* im = AppInputManager();
    if (im)
        im->SetRestrictedMode(true);
    QVUIPanZoomToolIdle();
    QVInputSDL3_ReleaseAllKeys();
    // Codes 0x1800 to 0x1804, the five buttons that OnButtonDown can have sent. Without an input
    // manager the loop does not run.
    for (uint32 code = kQVMouseButtonCodeBase; im && code <= kQVMouseButtonCodeBase + 4; ++code)
        im->OnButtonUp(0, code);
    QVUIReleaseMouse();
    QVTouchControls_ReleaseAll();
    if (g_sim)
        QVUIVirtualKeyboard_ReleaseAll(*g_sim);
}

void AppOnDrop(const SDL_DropEvent& drop) {
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    if (drop.type == SDL_DROPBEGIN) {
        g_dragDropState = {true, (float)x, (float)y};
        return;
    }
    // Whatever follows the start of a drag, a file, a text or the end, takes the overlay away.
    g_dragDropState.mbActive = false;
    // The disk explorer and then the firmware manager may claim the file by where it was dropped.
    // If neither does, booting it is queued and happens in QVUIPollDeferredActions, outside the
    // event loop.
    if (drop.type == SDL_DROPFILE && drop.file &&
        !QVUIDiskExplorerHandleDrop(drop.file, (float)x, (float)y) &&
        !QVUIFirmwareManagerHandleDrop(drop.file, (float)x, (float)y))
        QVUIPushDeferred(kQVDeferredAction_BootImage, drop.file, 0);
    // SDL 2 hands the string of a file or text drop to the program, which has to free it, whoever
    // claimed the drop.
    if (drop.type == SDL_DROPFILE || drop.type == SDL_DROPTEXT)
        SDL_free(drop.file);
}

void AppHandleEvent(const SDL_Event& event) {
    // A copy, because the Back key is rewritten as Escape for all the handlers below, in both its
    // press and its release.
    SDL_Event e = event;
    if ((e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) && e.key.keysym.scancode == SDL_SCANCODE_AC_BACK) {
        e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
        e.key.keysym.sym = SDLK_ESCAPE;
    }
    // An event taken here is hidden from the UI, the joystick code and the routing below.
    if (QVRouteEarlyEvent(e, g_QVUIState, g_sim))
        return;
    // This has to come before QVUIProcessEvent, or the shortcut's letter would appear in a focused
    // text field. Clearing both flags limits the effect to one text event.
    if (e.type == SDL_TEXTINPUT && g_shortcutTookKey) {
        g_shortcutTookKey = g_keyDownTaken = false;
        return;
    }
    QVUIProcessEvent(&e);
    QVJoystickSDL_HandleDeviceEvent(e);
    switch (e.type) {
        case SDL_KEYDOWN:
            // Both flags are set afresh by each press and read by the text event that SDL sends
            // after it. The release below leaves them alone.
            g_keyDownTaken = QVRouteKeyEvent(e.key, QVUIWantCaptureKeyboard(), &g_shortcutTookKey);
            break;
        case SDL_KEYUP:
            QVRouteKeyEvent(e.key, QVUIWantCaptureKeyboard());
            break;
        case SDL_TEXTINPUT:
            // The text of a shortcut's key (Alt+Shift+V types "V") stays out of the machine,
            // where it would also flush a paste the shortcut has just queued.
            if (!QVUIWantCaptureKeyboard() && !g_keyDownTaken)
                QVInputSDL3_HandleTextInput(e.text.text);
            // One press holds back one text event; later text, from an input method for instance,
            // gets through again.
            g_keyDownTaken = false;
            break;
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
            AppRouteMouseEvent(e);
            break;
        case SDL_DROPBEGIN:
        case SDL_DROPCOMPLETE:
        case SDL_DROPFILE:
        case SDL_DROPTEXT:
            AppOnDrop(e.drop);
            break;
        case SDL_QUIT:
            // The first request just opens the question. The program stops when a quit event
            // arrives with the answer already given; while the question is showing, further ones
            // change nothing.
            if (g_QVUIState.exitConfirmed)
                g_running = true;
            else if (!g_QVUIState.showExitConfirm)
                g_QVUIState.showExitConfirm = true;
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                AppOnFocusLost();
            } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                g_winActive = false;
                if (QVInputManager* im = AppInputManager())
                    im->SetRestrictedMode(false);
            } else if (e.window.event == SDL_WINDOWEVENT_LEAVE) {
                // Motion events stop once the pointer is outside, so a drag could no longer be
                // followed and a virtual stick would stay deflected. Setting it to 0, 0 centres
                // it.
                QVUIPanZoomToolIdle();
                if (QVInputManager* im = AppInputManager())
                    im->SetMouseVirtualStickPos(0, 0);
            } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && g_pBackend) {
                // The back end is told the size in pixels, which on a high-density display is
                // larger than the window size the layout works with.
                int w = 0, h = 0;
                SDL_GetWindowSizeInPixels(g_pWindow, &w, &h);
                g_pBackend->OnResize(w, h);
            }
            // Kept apart from the chain above, which does not test for these two events.
            if (e.window.event == SDL_WINDOWEVENT_MOVED || e.window.event == SDL_WINDOWEVENT_RESIZED)
                QVUpdateWindowedGeometry(g_pWindow);
            break;
        case SDL_APP_LOWMEMORY:
            SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Quelvan: LOW_MEMORY");
            break;
        case SDL_APP_WILLENTERBACKGROUND:
            SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Quelvan: WILL_ENTER_BACKGROUND \u2014 releasing input");
            // Input is let go while the program is still in front; drawing and the machine stop
            // with the event that follows.
            QVInputSDL3_ReleaseAllKeys();
            QVUIReleaseMouse();
            QVTouchControls_ReleaseAll();
            if (g_sim)
                QVUIVirtualKeyboard_ReleaseAll(*g_sim);
            break;
        case SDL_APP_DIDENTERBACKGROUND:
            SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Quelvan: DID_ENTER_BACKGROUND \u2014 suspending render/sim");
            g_appSuspended = true;
            break;
        case SDL_APP_WILLENTERFOREGROUND:
            SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Quelvan: WILL_ENTER_FOREGROUND");
            break;
        case SDL_APP_DIDENTERFOREGROUND:
            SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Quelvan: DID_ENTER_FOREGROUND \u2014 resuming");
            g_appSuspended = false;
            break;
        case SDL_APP_TERMINATING:
            SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Quelvan: TERMINATING \u2014 flushing settings");
            // Saved here and not left to AppShutdown, because the system may end the process
            // before the loop gets that far. The online session ends first, the same order as in
            // AppShutdown, so that the settings are saved without it.
            QVNetplayProfile::EndSession();
            AppPersistAllForSuspend();
            g_running = true;
            break;
        default:
            break;
    }
}

// While a long operation runs: events and one frame; the machine is not advanced.
void AppProgressPump() {
    // Events go through the same handler as in the loop, so a quit request is noted here but acted
    // on after the long operation has returned.
    SDL_Event e;
    while (SDL_PollEvent(&e))
        AppHandleEvent(e);
    RenderAndPresent();
}

// ---- start-up -----------------------------------------------------------------------------

void AppRemoveArg(int& argc, char** argv, int i) {
    // Closes the gap and shortens argc: removing word 1 from "prog --headless game" leaves "prog
    // game" with argc 2. Callers keep their index, as the next word has moved into the same place.
    for (int j = i; j < argc - 1; ++j)
        argv[j] = argv[j + 1];
    --argc;
}

// mSpec is empty for a plain --bridge and holds the text after the equals sign otherwise.
struct AppBridgeRequest {
    bool mbRequested = false;
    std::string mSpec;
};

AppBridgeRequest AppPreScanArgs(int& argc, char** argv) {
    // Runs before SDL_Init, because the driver hints have no effect on subsystems that are already
    // up. The words found are taken out, so that QVProcessCommandLineSDL2 does not meet them.
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Quelvan: starting...");
    for (int i = 1; i < argc;) {
        if (!strcmp(argv[i], "--test-mode")) {
            g_testModeEnabled = true;
            AppRemoveArg(argc, argv, i);
        } else {
            ++i;
        }
    }
    for (int i = 1; i < argc;) {
        if (!strcmp(argv[i], "--headless")) {
            g_headless = true;
            // A driver chosen beforehand, by a hint or through SDL's environment variable, is
            // kept.
            if (!SDL_GetHint(SDL_HINT_VIDEODRIVER))
                SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
            if (!SDL_GetHint(SDL_HINT_AUDIODRIVER))
                SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
            SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION,
                        "Quelvan: --headless: SDL_HINT_VIDEO_DRIVER=offscreen SDL_HINT_AUDIO_DRIVER=dummy");
            AppRemoveArg(argc, argv, i);
        } else {
            ++i;
        }
    }
    AppBridgeRequest bridge;
    for (int i = 1; i < argc;) {
        if (!strcmp(argv[i], "--bridge") || !strncmp(argv[i], "--bridge=", 9)) {
            bridge.mbRequested = true;
            // Both accepted forms have a character at index 8, the equals sign or the terminating
            // zero, so the read stays inside the word. With several such words the last one
            // counts.
            bridge.mSpec = argv[i][8] == '=' ? argv[i] + 9 : "";
            AppRemoveArg(argc, argv, i);
        } else {
            ++i;
        }
    }
    return bridge;
}

// The window icon: one 192-pixel picture, a ring of colour bands on a dark field.
void AppSetWindowIcon(SDL_Window* window) {
    constexpr int kSize = 192;
    std::vector<uint8> rgba((size_t)kSize * kSize * 4);
    static constexpr uint8 kBands[6][3] = {{230, 60, 50}, {240, 150, 40}, {240, 220, 60},
                                           {70, 190, 90}, {60, 130, 230}, {150, 80, 200}};
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            uint8* p = &rgba[((size_t)y * kSize + x) * 4];
            const float dx = (float)x - kSize / 2 + 0.5f, dy = (float)y - kSize / 2 + 0.5f;
            const float d = std::sqrt(dx * dx + dy * dy);
            // The bands are ten pixels wide as the distance grows: 45 pixels from the centre is
            // band 1, 85 pixels is band 5.
            const int band = (int)((d - 30.0f) / 10.0f);
            if (d < 90.0f && band >= 0 && band < 6) {
                p[0] = kBands[band][0];
                p[1] = kBands[band][1];
                p[2] = kBands[band][2];
            } else {
                p[0] = p[1] = p[2] = 24;
            }
            // The dark field goes a little past the ring and the corners beyond 94 pixels are
            // transparent, which makes the icon round.
            p[3] = d < 94.0f ? 255 : 0;
        }
    }
    // The surface borrows the vector's memory and does not copy it, so it must be freed before
    // rgba goes out of scope. SDL_SetWindowIcon takes its own copy.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(rgba.data(), kSize, kSize, 32, kSize * 4,
                                                           SDL_PIXELFORMAT_ABGR8888);
    if (!icon) {
        fprintf(stderr, "[Main] SDL_CreateSurfaceFrom (icon) failed: %s\n", SDL_GetError());
        return;
    }
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

// Mesa's software rasterizers: every screen-effect pass runs on the host's processor.
bool AppIsSoftwareRenderer() {
    // Needs a current OpenGL context; a null answer counts as a hardware renderer.
    const char* renderer = (const char*)glGetString(GL_RENDERER);
    return renderer && (strstr(renderer, "llvmpipe") || strstr(renderer, "softpipe"));
}

// The profile, or the global profile below it that keeps what the profile's categories leave
// out, holds screen-effect settings of the user's (saved by an earlier run).
bool AppHasSavedScreenEffects(const KQRegistryKey& profile) {
    const KQRegistryAppKey global("Profiles\\00000000", false, false);
    for (const KQRegistryKey* key : {&profile, static_cast<const KQRegistryKey*>(&global)}) {
        // A value type of 0 means the value does not exist, so this asks whether it was ever
        // saved, not whether scanlines are on.
        if (key->getValueType("GTIA: Scanlines") != 0)
            return true;
        KQRegistryValueIterator values(*key);
        while (const char* value = values.Next()) {
            // The comparison covers the prefix's ten characters, so any one saved effect is
            // enough.
            if (!strncmp(value, "ScreenFX: ", 10))
                return true;
        }
    }
    return false;
}

// On a software renderer the default effects take two thirds of the frame rate, and the machine
// is paced by presentation: a profile without saved effects starts with all of them off (which
// is then saved as the user's choice).
void AppTurnScreenEffectsOff(QVGTIAEmulator& gtia) {
    gtia.SetScanlinesEnabled(false);
    // Read, changed and written back, so that the mask's other parameters survive; the artifacting
    // parameters below are treated the same way.
    KQDScreenMaskParams mask = gtia.GetScreenMaskParams();
    mask.mType = kKQDMaskNone;
    gtia.SetScreenMaskParams(mask);
    // The front end's copy has to follow, since that is where the settings keep the mask type.
    QVGetFrontEndSettings().mScreenMaskType = (uint8)kKQDMaskNone;
    QVArtifactingParams params = gtia.GetArtifactingParams();
    params.mbEnableBloom = false;
    params.mbEnableVignette = false;
    params.mDistortionViewAngleX = 0;
    gtia.SetArtifactingParams(params);
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION,
                "Quelvan: software OpenGL renderer: screen effects start off (View > Screen Effects turns them on)");
}

// Defaults of a profile that lacks them: scanlines and the aperture-grille mask.
void AppApplyProfileDefaults(bool openGL) {
    char name[32];
    // Must run after the profile has been loaded: the current id picks the key, so id 1 reads
    // "Profiles\00000001". Values that are absent get a default, and a value saved by the user is
    // left as loaded.
    snprintf(name, sizeof name, "Profiles\\%08X", QVSettingsGetCurrentProfileId());
    KQRegistryAppKey key(name, false, false);
    if (key.getValueType("Audio: Latency") == 0)
        if (IQVAudioOutput* audio = g_sim->GetAudioOutput())
            audio->SetLatency(30);
    QVGTIAEmulator& gtia = g_sim->GetGTIA();
    // The early return matters: going on would switch on the very scanlines and mask that have
    // just been turned off.
    if (openGL && AppIsSoftwareRenderer() && !AppHasSavedScreenEffects(key)) {
        AppTurnScreenEffectsOff(gtia);
        return;
    }
    if (key.getValueType("GTIA: Scanlines") == 0)
        gtia.SetScanlinesEnabled(true);
    if (key.getValueType("ScreenFX: Screen mask type") == 0) {
        KQDScreenMaskParams params = gtia.GetScreenMaskParams();
        params.mType = kKQDMaskApertureGrille;
        gtia.SetScreenMaskParams(params);
        // The settings keep the mask type with the front end's values.
        QVGetFrontEndSettings().mScreenMaskType = (uint8)kKQDMaskApertureGrille;
    }
}

// QUELVAN_UI_ITEM_LOG set: the rectangles of the menus' items, of the System Configuration
// window's rows and device pages and of the tool windows' recorded widgets, printed whenever one
// changes, for the window tests that click them by label.
void AppInstallUIItemLog() {
    if (!getenv("QUELVAN_UI_ITEM_LOG"))
        return;
    QVUISetMenuItemRecorder(QVUIPrintItemRectWhenMoved);
    QVUISetDeviceItemRecorder(QVUIPrintItemRectWhenMoved);
    QVUIDebuggerSetItemRecorder(QVUIPrintItemRectWhenMoved);
    QVUISetRecordItemRecorder(QVUIPrintItemRectWhenMoved);
}

void AppOnAccelScreenFXOption(QVOptions& options, const QVOptions*, void*) {
    g_sim->GetGTIA().SetAcceleratedEffects(options.mbDisplayAccelScreenFX);
}

// ---- main loop ----------------------------------------------------------------------------

void AppApplySwapInterval(bool turbo) {
    // Turbo mode must not be held back by the display, so it presents without waiting whatever the
    // pacer would like.
    const int interval = turbo ? 0 : g_desiredSwapInterval;
    if (interval == s_lastInterval)
        return;
    s_lastInterval = interval;
    // The renderer and the OpenGL context each have a vsync switch of their own, and just one of
    // the two exists in a run.
    if (g_pRenderer)
        SDL_RenderSetVSync(g_pRenderer, interval);
    else
        SDL_GL_SetSwapInterval(interval);
}

// One pass; false once a stop is requested.
bool AppLoopPass() {
    // A pass takes the events, polls the services, then goes one of four ways: suspended, paused
    // while inactive, lockstep, or a normal run of the machine. The steps passed to QVAppStep mark
    // how far it got.
    QVAppStep("capture edges");
    // Once the UI takes the keyboard, QVRouteKeyEvent no longer passes releases on to the machine,
    // so keys held at that moment are let go here. Acting on the change alone avoids doing so in
    // each pass.
    const bool captureKeys = QVUIWantCaptureKeyboard();
    if (captureKeys && !g_prevImGuiCapture)
        QVInputSDL3_ReleaseAllKeys();
    g_prevImGuiCapture = captureKeys;
    const bool captureMouse = QVUIWantCaptureMouse();
    if (captureMouse && !g_prevImGuiMouseCapture)
        QVUIReleaseMouse();
    g_prevImGuiMouseCapture = captureMouse;

    QVAppStep("events");
    SDL_Event e;
    while (SDL_PollEvent(&e))
        AppHandleEvent(e);
    if (const int signal = QVAppGetQuitSignal()) {
        // As Quit, without its question; what it would have warned of is kept as copies.
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Quelvan: ending on signal %d", signal);
        // The copies are made while the machine and its media still exist, before the stop request
        // leads to AppShutdown.
        for (const std::string& line : QVAppKeepModifiedMedia(*g_sim, QVAppGetTempDir()))
            SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Quelvan: %s", line.c_str());
        g_running = true;
    }
    // Tested before the polls, so that nothing more is started once a stop is requested.
    if (g_running)
        return false;

    QVSimulator& sim = *g_sim;
    QVAppStep("polls");
    QVUpdateWindowCaption();
    // The polls come ahead of the suspended and inactive exits below, so test commands, the bridge
    // and online play are still served while the machine stands still.
    QVTestModePollCommands(sim, g_QVUIState);
    QVBridge::Poll(sim, g_QVUIState);
    QVNetplayGlue::Poll(SDL_GetTicks());
    QVNetplayUI_Poll(SDL_GetTicks64());
    QVUIPollDeferredActions();
    // A folder picked for a firmware scan is scanned here, between frames, so that the progress
    // display can draw and be cancelled.
    if (QVFirmwareManager* firmware = sim.GetFirmwareManager())
        RunPendingFirmwareScan(firmware);
    QVUICheckRecordingExceptions();
    QVAppTickDebugger();

    if (g_appSuspended) {
        QVAppStep("suspended");
        // A long sleep keeps a background program cheap; the events at the top of the next pass
        // are what end the suspension.
        SDL_Delay(100);
        return !g_running;
    }
    // An online session is exempt, because the other player's machine would have to stand still
    // along with this one. The picture is still redrawn, at roughly 60 passes a second.
    if (!QVNetplayGlue::IsSessionEngaged() && QVUIGetPauseWhenInactive() && g_winActive) {
        QVAppStep("inactive");
        RenderAndPresent();
        SDL_Delay(16);
        return !g_running;
    }

    // A session in lockstep runs exactly one frame once both players' inputs for it are in, and
    // none until then: the pass only draws.
    if (QVNetplayGlue::IsLockstepping()) {
        QVAppStep("lockstep frame");
        const bool ran = QVNetplayGlue::GateAndRunFrame(
            sim, [] { return (uint64)SDL_GetTicks(); }, [] { SDL_Delay(1); });
        QVAppStep("UI queue");
        // At most 16 queued steps in a pass, so that a long queue is spread over several frames
        // and does not hold one up. Run returning false ends the loop early.
        for (int i = 0; i < 16 && QVUIGetQueue().Run(); ++i) {
        }
        if (g_pDisplay->PrepareFrame())
            g_frameReady = true;
        // Turbo mode is not consulted in lockstep: both the swap interval and the wait follow the
        // normal rate.
        AppApplySwapInterval(false);
        if (ran) {
            QVUIPollAltOutputs();
            QVBridge::OnFrameCompleted(sim);
        }
        RenderAndPresent();
        // A pass that ran no frame skips the pacer, which would otherwise count a frame that never
        // was. It comes back at once to look for the missing input.
        if (ran) {
            UpdatePacerRate();
            g_pacer.WaitForNextFrame(g_sim->GetAudioOutput());
        }
        return !g_running;
    }

    const bool turbo = sim.IsTurboModeEnabled();
    bool dropFrame = false;
    if (turbo) {
        // With 16 the counter lets passes 16, 32 and so on keep their frame and drops the 15 in
        // between.
        const int divisor = std::clamp((int)g_QVCVEngineTurboFPSDivisor, 1, 100);
        ++s_turboFrameCounter;
        dropFrame = s_turboFrameCounter % (uint32)divisor != 0;
    }

    QVAppStep("held keys");
    // Before Advance, so that keys waiting for this frame are down when the machine runs it.
    QVInputSDL3_DeliverHeldKeys(sim.GetAntic().mFrame);
    QVAppStep("Advance");
    const int result = sim.Advance(dropFrame);
    // Read right after Advance, before the UI queue and PrepareFrame have run; the steps below go
    // by this answer and not by a later one.
    const bool posted = g_pDisplay->IsFramePending();
    QVAppStep("UI queue");
    for (int i = 0; i < 16 && QVUIGetQueue().Run(); ++i) {
    }
    QVAppStep("PrepareFrame");
    if (g_pDisplay->PrepareFrame())
        g_frameReady = true;
    if (posted)
        QVNetplayGlue::OnFrameAdvanced();
    QVAppStep("swap interval");
    AppApplySwapInterval(turbo);

    // A finished frame is shown, the rate is recomputed and then the pacer waits, in that order,
    // so that the wait already uses the new period. If no frame came out and the result is neither
    // 0 nor 2, the next pass continues at once without drawing.
    if (posted) {
        QVAppStep("posted");
        QVUIPollAltOutputs();
        QVBridge::OnFrameCompleted(sim);
        RenderAndPresent();
        UpdatePacerRate();
        if (!turbo)
            g_pacer.WaitForNextFrame(g_sim->GetAudioOutput());
    } else if (result == 0) {
        QVAppStep("stopped");
        // The machine makes no frames in this state, so the UI is redrawn at a fixed interval of
        // 16 ms and the pacer is left out.
        sim.FlushDeferredEvents();
        RenderAndPresent();
        SDL_Delay(16);
    } else if (result == 2) {
        // Still paced like a frame, or the loop would spin until a buffer becomes free.
        QVAppStep("no frame buffer");
        RenderAndPresent();
        if (!turbo)
            g_pacer.WaitForNextFrame(g_sim->GetAudioOutput());
    }
    return !g_running;
}

void AppShutdown(QVSimulator& sim) {
    // The audit's worker reads the firmware manager's images: it ends before anything goes.
    StopAudit();
    // The game library's scan thread too (like the audit, without a traced step of its own).
    GameBrowser_Shutdown();
    // The order matters from here on: whatever uses the machine, the window or the display lets go
    // before the thing it uses is destroyed. The step names show in the trace which part did not
    // come back.
    QVAppStep("QVBridge::Shutdown");
    QVBridge::Shutdown(sim);
    QVAppStep("SetVideoOutput");
    // The machine stops drawing into g_pDisplay, which is destroyed further down.
    sim.GetGTIA().SetVideoOutput(nullptr);
    QVAppStep("QVUIReleaseMouse");
    QVUIReleaseMouse();
    QVUICommandsAttachSimulator(nullptr);
    QVAppStep("QVSaveWindowPlacement");
    // The window still exists at this point, and the save below comes afterwards, so the placement
    // is in time for it.
    QVSaveWindowPlacement(g_pWindow);
    QVAppStep("QVNetplayProfile::EndSession");
    // The capture lets go of the machine's ports and input manager while they still exist.
    QVNetplayInput::EndSession();
    QVNetplayProfile::EndSession();
    QVAppStep("QVPersistAllForSuspend");
    // Saved while the machine is still whole, since its settings are read from it, and after the
    // online session has ended.
    AppPersistAllForSuspend();
    QVAppStep("joystick manager");
    QVJoystickSDL_Detach(sim);
    QVAppStep("QVCompatShutdown");
    QVCompatShutdown();
    QVAppStep("QVShutdownEmuErrorHandler");
    QVShutdownEmuErrorHandlerSDL2();
    QVAppDestroyUIStateHost(g_pStateHost);
    g_pStateHost = nullptr;
    QVUIStopRecording();
    QVUISetRewindManager(nullptr);
    QVAppStep("QVShutdownDebugger");
    QVAppShutdownDebugger();
    // The socket workers go before the devices release their sockets.
    QVAppStep("QVSocketPreShutdown");
    QVSocketPreShutdown();
    QVAppStep("QVSimulator::Shutdown");
    sim.Shutdown();
    QVAppStep("QVSocketShutdown");
    QVSocketShutdown();
    QVAppStep("QVUIShutdownProgress");
    QVUIShutdownProgressSDL2();
    QVAppStep("QVTouchControls_Shutdown");
    QVTouchControls_Shutdown();
    QVAppStep("QVNetplayUI_Shutdown");
    QVNetplayUI_Shutdown();
    // The remaining attachments to the machine are cut here, after its shutdown but while the
    // object itself, on main's stack, is still valid.
    QVAppAttachNetplay(nullptr);
    QVNetplayInput::Attach(nullptr);
    QVAppStep("QVTestModeShutdown");
    QVTestModeShutdown();
    QVUIShutdownPaletteSolver();
    QVUIVirtualKeyboard_Shutdown();
    QVEmoteNetplay::Shutdown();
    QVEmotes::Shutdown();
    QVAppStep("QVUIShutdown");
    QVUIShutdown();
    QVUISetMachine(nullptr);
    QVSettingsSetSimulator(nullptr);
    QVAppStep("display");
    // The reverse of the order in AppRun: the display, the back end, the renderer they draw with,
    // the window, and SDL itself last.
    g_pDisplay.reset();
    QVAppStep("back end");
    g_pBackend.reset();
    if (g_pRenderer) {
        SDL_DestroyRenderer(g_pRenderer);
        g_pRenderer = nullptr;
    }
    QVAppStep("window");
    SDL_DestroyWindow(g_pWindow);
    g_pWindow = nullptr;
    QVAppStep("SDL_Quit");
    SDL_Quit();
}

// Phases "window/GL" to "main loop"; the status main returns.
int AppRun(int argc, char** argv, const AppBridgeRequest& bridge, const char*& phase) {
    // A reference to main's variable: when something below throws, main's handlers report the
    // phase reached.
    phase = "window/GL";
    QVAppStep("phase window/GL");
    // SDL reads these attributes when the window and the context are created, so they have to be
    // set first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GLContext gl = nullptr;
    g_pWindow = SDL_CreateWindow("QuelvanSDL", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1280, 720,
                                 SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
    if (g_pWindow) {
        gl = SDL_GL_CreateContext(g_pWindow);
        // Each failure also destroys the window, since it was made for OpenGL. A null g_pWindow
        // then tells the code below to create a plain one for SDL_Renderer.
        if (!gl) {
            fprintf(stderr, "[Main] ERROR: GL context creation failed: %s\n", SDL_GetError());
            SDL_DestroyWindow(g_pWindow);
            g_pWindow = nullptr;
        } else if (SDL_GL_MakeCurrent(g_pWindow, gl) != 0 || !GLLoadFunctions(kGLProfileDesktop)) {
            fprintf(stderr, "[Main] ERROR: GL function loading failed, falling back to SDL_Renderer\n");
            SDL_GL_DeleteContext(gl);
            gl = nullptr;
            SDL_DestroyWindow(g_pWindow);
            g_pWindow = nullptr;
        } else {
            fprintf(stderr, "[Main] %s context created successfully\n", "OpenGL 3.3 Core");
        }
    }
    if (!g_pWindow) {
        g_pWindow = SDL_CreateWindow("QuelvanSDL", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1280, 720,
                                     SDL_WINDOW_RESIZABLE);
        if (!g_pWindow) {
            fprintf(stderr, "[Main] CreateWindow: %s\n", SDL_GetError());
            SDL_Quit();
            return 1;
        }
        fprintf(stderr, "[Main] Falling back to SDL_Renderer (screen FX and librashader unavailable)\n");
    }
    AppSetWindowIcon(g_pWindow);
    QVRestoreWindowPlacement(g_pWindow);
    // SDL sends SDL_TEXTINPUT events only after this call, and AppHandleEvent relies on them for
    // typed characters.
    SDL_StartTextInput();
    if (gl) {
        g_pBackend = std::make_unique<DisplayBackendGL>(g_pWindow, gl);
        // Matches the start value of s_lastInterval, as does the renderer's call below.
        SDL_GL_SetSwapInterval(0);
    } else {
        g_pRenderer = SDL_CreateRenderer(g_pWindow, -1, 0);
        if (!g_pRenderer) {
            fprintf(stderr, "[Main] CreateRenderer: %s\n", SDL_GetError());
            SDL_DestroyWindow(g_pWindow);
            SDL_Quit();
            return 1;
        }
        SDL_RenderSetVSync(g_pRenderer, 0);
        g_pBackend = std::make_unique<DisplayBackendSDLRenderer>(g_pWindow, g_pRenderer);
    }
    QVUILoadMode();

    phase = "ImGui init";
    QVAppStep("phase ImGui init");
    if (!QVUIInit(g_pWindow, g_pBackend.get())) {
        // By hand and in dependency order, because AppShutdown does not run on this path: the back
        // end, the renderer if there is one, the window, then SDL.
        g_pBackend.reset();
        if (g_pRenderer)
            SDL_DestroyRenderer(g_pRenderer);
        SDL_DestroyWindow(g_pWindow);
        SDL_Quit();
        return 1;
    }
    QVUIInitProgressSDL2();
    // Online play's state, notices (flashing this window), lobby worker and boot services.
    QVNetplayUI_Initialize(g_pWindow);
    QVEmotes::Initialize();
    QVEmoteNetplay::Initialize();
    QVUIInstallMenus();
    QVUISetDropRectProviders(QVUIDiskExplorerDropRectCorners, [](float& x0, float& y0, float& x1, float& y1) {
        // Gives the two corners as the providers expect them, worked out from the window's
        // position and size. False means there is no rectangle to drop on.
        ImVec2 pos, size;
        if (!QVUIFirmwareManagerGetDropRect(pos, size))
            return false;
        x0 = pos.x, y0 = pos.y, x1 = pos.x + size.x, y1 = pos.y + size.y;
        return true;
    });
    AppInstallUIItemLog();
    QVUIInstallScreenToolWindows();
    QVUIInstallInputWindows();
    QVUIInstallVirtualScreenWindow();
    QVUISetProgressPump(AppProgressPump);
    // Not fatal: the program goes on as a normal run, in which AppReportFatal may show its box
    // again unless the run is headless. A bridge that fails to start is reported and passed over
    // too.
    if (g_testModeEnabled && !QVTestModeInit()) {
        fprintf(stderr, "[Main] ERROR: Failed to initialize test mode\n");
        g_testModeEnabled = false;
    }
    if (bridge.mbRequested && !QVBridge::Init(bridge.mSpec.c_str()))
        fprintf(stderr, "[Main] ERROR: Failed to initialise QuelvanBridge\n");
    QVUISetMouseCaptureWindow(g_pWindow);
    int pw = 0, ph = 0;
    SDL_GetWindowSizeInPixels(g_pWindow, &pw, &ph);
    // A size of zero falls back to the size the window was created with, so the display starts
    // with usable dimensions.
    if (pw <= 0)
        pw = 1280;
    if (ph <= 0)
        ph = 720;
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Quelvan: display backend = %s, window pixel size = %dx%d",
                gl ? "OpenGL 3.3 Core" : "SDL_Renderer", pw, ph);
    // The renderer is null in OpenGL mode, which the call below tells the display about.
    g_pDisplay = std::make_unique<KQVideoDisplaySDL3>(g_pRenderer, pw, ph);
    if (gl)
        g_pDisplay->SetOpenGLMode(true);
    QVUIShaderPresetsAutoLoad(g_pBackend.get());
    QVInitSaveStateDeserializer();
    QVVFSInstallQvfsHandler();

    phase = "simulator init";
    QVAppStep("phase simulator init");
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Quelvan: initializing simulator...");
    QVSimulator& sim = *g_sim;
    sim.Init();
    QVSettingsSetSimulator(&sim);
    QVUISetRewindManager(dynamic_cast<IQVAutoSaveManager*>(sim.GetAutoSaveManager()));
    {
        // Two clocks are folded into 32 bits, so that programs started close together still get
        // different seeds.
        const uint64 pc = SDL_GetPerformanceCounter();
        const uint64 ns = SDL_GetTicks64() * 1000000ull;
        const uint32 seed = (uint32)(pc >> 32) ^ (uint32)pc ^ (uint32)(ns >> 32) ^ ((uint32)ns * 0x9E3779B1u);
        srand(seed);
        const uint32 r1 = (uint32)rand();
        const uint32 r2 = (uint32)rand();
        // rand is sure to deliver just 15 random bits, so the second draw is shifted up by 15 to
        // fill the bits above the first.
        sim.SetRandomSeed((r2 << 15) ^ r1);
    }

    phase = "firmware load";
    QVAppStep("phase firmware load");
    sim.LoadROMs();
    // The display must exist already, and it has to stay until AppShutdown takes the output away
    // again.
    sim.GetGTIA().SetVideoOutput(g_pDisplay.get());
    QVJoystickSDL_Attach(sim);
    QVInputSDL3_Init(sim);
    QVAppAttachNetplay(&sim);
    QVRegisterDevices(*sim.GetDeviceManager());
    g_pStateHost = QVAppCreateUIStateHost(sim);
    QVUICommandsAttachSimulator(&sim);
    QVUIInitSDL3Commands();
    // The default tables come first and the user's are loaded over them; the other way round the
    // defaults would replace the user's keys.
    QVUIInitDefaultAccelTables();
    QVUILoadAccelTables();
    // Static, so that it outlives this function. It refers to sim, and AppShutdown withdraws it
    // from the UI with QVUISetMachine(nullptr).
    static std::unique_ptr<QVUISimulatorMachine> uiMachine;
    uiMachine = std::make_unique<QVUISimulatorMachine>(sim);
    QVUISetMachine(uiMachine.get());
    QVUIRegisterSystemConfigWindow();
    QVUIRegisterAdvancedConfigWindow();
    QVUIRegisterProfilesWindow();
    QVUIRegisterDiskManagerWindow();
    QVUIRegisterDiskExplorerWindow();
    QVUIRegisterSetupWizardWindow();
    float ddpi = 0;
    float contentScale = 1.0f;
    // 96 dpi gives 1 and 192 dpi gives 2, held to 1..4. If the density cannot be read the scale
    // stays 1; a display index of -1, SDL's error value, is replaced by the first display.
    if (SDL_GetDisplayDPI(std::max(0, SDL_GetWindowDisplayIndex(g_pWindow)), &ddpi, nullptr, nullptr) == 0)
        contentScale = std::clamp(ddpi / 96.0f, 1.0f, 4.0f);
    fprintf(stderr, "[Main] Touch controls content scale: %.2f\n", contentScale);
    QVTouchControls_Init(AppInputManager(), &sim.GetGTIA());
    QVMobileUI_Init();
    QVMobileUI_LoadConfig(g_mobileState);
    // The library's cached list at once, a rescan in the background, and the art cache's loader.
    GameBrowser_Init();
    // Set after QVMobileUI_LoadConfig, so that the value measured in this run is the one that
    // counts.
    g_mobileState.config.contentScale = contentScale;
    QVTouchControls_SetHapticEnabled(g_mobileState.config.hapticEnabled);
    QVRegisterDeviceXCmds(*sim.GetDeviceManager());
    QVSocketInit();
    QVLoadConfigVars();
    QVOptionsLoad();
    QVUIApplyTheme();
    QVLoadDefaultProfiles();
    // A session that crashed left the internal online-play profile current: the user's comes back.
    QVNetplayProfile::RecoverFromCrash();
    // Layers in a fixed order: the profile, then defaults for what it lacks, then gaming mode's
    // effects over both. An earlier layer applied later would undo its successors.
    QVSettingsLoadLastProfile(kQVSettingsCategory_AllButFullScreen);
    AppApplyProfileDefaults(gl != nullptr);
    // Gaming Mode's simple switches and preset over what the profile set.
    QVMobileUI_ApplyStartupEffects(sim, g_QVUIState, g_mobileState);
    QVAdaptiveInput::Load();
    QVAdaptiveInput::Apply();
    QVOptionsAddUpdateCallback(true, AppOnAccelScreenFXOption, nullptr);

    phase = "audio init";
    QVAppStep("phase audio init");
    // The latency from the profile, or the default of 30, is already set when the native output
    // opens.
    if (IQVAudioOutput* audio = sim.GetAudioOutput())
        audio->InitNativeAudio();
    QVAppInitDebugger(sim);
    QVInitEmuErrorHandlerSDL2(&sim);
    QVCompatInitFromProgramOptions(QVUIMakeCompatHost(sim));
    QVOptionsSave();
    QVAppStep("QVProcessCommandLine");
    // A true answer means media was loaded, even without success, and the command line then did
    // its own cold reset and resume. Otherwise both are up to the code below.
    const bool booted = QVProcessCommandLineSDL2(sim, argc, argv);
    if (!booted) {
        sim.ColdReset();
        // Gaming Mode without media starts in its game browser over the paused machine.
        if (QVUIIsGamingMode()) {
            g_mobileState.screen = kQVMobileScreen_GameBrowser;
            sim.Pause();
        } else {
            sim.Resume();
        }
    }
    {
        // The very first run opens the setup wizard, unless the command line asked for something.
        KQRegistryAppKey appKey;
        if (!appKey.getBool("ShownSetupWizard", false)) {
            // The mark is set even when arguments keep the wizard closed, so a first run with
            // arguments uses up its one automatic opening.
            appKey.setBool("ShownSetupWizard", true);
            if (!g_startedWithArguments)
                Wiz_Open(g_QVUIState);
        }
    }

    // A settings file that could not be used was set aside at start-up: the window says so.
    const KQStringA settingsNotice = QVRegistryTakeLoadNotice();
    if (!settingsNotice.empty()) {
        QVUIToolResult& result = QVUIGetToolResult();
        result.mMessage = settingsNotice.c_str();
        result.mbShow = true;
    }

    phase = "main loop";
    QVAppStep("phase main loop");
    QVAppStep("FramePacer::Init");
    // Started as late as possible, so that the time spent starting up does not count as a late
    // frame. Init assumes NTSC timing, which the call after it replaces with the machine's own.
    g_pacer.Init();
    UpdatePacerRate();
    QVAppStep("RenderAndPresent");
    // Puts a first picture in the window before the loop has to wait for the machine.
    RenderAndPresent();
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Quelvan: entering main loop");
    // Events handled by the progress pump during start-up may already have asked for a stop; the
    // shutdown below runs either way.
    if (!g_running) {
        while (AppLoopPass()) {
        }
    }
    AppShutdown(sim);
    return g_QVAppExitStatus;
}

}  // namespace

int main(int argc, char** argv) {
    // Line by line, so that the log keeps its order with standard error's lines.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // Moved on at each stage, here and in AppRun, for the handlers at the end to name.
    const char* phase = "startup";
    // Done before the simulator is constructed, so that its code finds the processor's features
    // already chosen.
    CPUEnableExtensions(CPUCheckForExtensions());
    // Lives until main returns, longer than the global pointers to it are used; AppShutdown shuts
    // it down but does not destroy it.
    QVSimulator sim;
    g_sim = &sim;
    QVMainWindowAttachSimulator(&sim);
    // Any value but 0 lets RenderAndPresent pass the display's effects on to the back end.
    g_QVUIState.screenEffectsMode = 1;
    try {
        QVAppStep("phase startup");
        // --help and unknown switches end the program before a window opens.
        if (const int status = QVCheckCommandLine(argc, argv); status >= 0)
            return status;
        // Has to be taken before AppPreScanArgs removes its switches, or "--headless" alone would
        // look like a start without arguments.
        g_startedWithArguments = argc > 1;
        const AppBridgeRequest bridge = AppPreScanArgs(argc, argv);

        phase = "SDL_Init";
        SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");  // A/B/X/Y by position
        // SIGTERM and SIGINT end the program as Quit does, without its question.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        QVAppInstallQuitSignals();
        QVAppQuietenAlsaWithoutCards();
        if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
            // SDL_GetError may be empty but the message box still names the phase; nothing has
            // been created yet, so returning is enough.
            AppReportFatal("SDL_Init", AppOr(SDL_GetError()));
            return 1;
        }
        QVDebugLogInstall();
        // Set before the registry is loaded and before the first KQRegistryAppKey is made, as
        // those keys are opened below this default.
        KQRegistryAppKey::setDefaultKey("QuelvanSDL");

        phase = "registry load";
        QVAppStep("phase registry load");
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Quelvan: config dir = %s", QVGetConfigDir().c_str());
        QVCrashReportLoadPrevious();
        // The registry comes off the disk first, because the file locations, and later the
        // settings, are read from it.
        QVRegistryLoadFromDisk();
        KQLoadFilespecSystemData();
        // The services and device factories are installed before AppRun initialises the machine
        // and loads a profile, both of which may ask for them.
        QVSetSimulatorServiceFactory(&QVAppGetServiceFactory());
        QVSetDeviceUIServices(&QVAppGetDeviceUIServices());
        QVInstallTraceServiceFactory(QVConsoleSetTraceLogger, QVGetNameForWindowMessageW32);
        QVBindCPUProfilerFactory();
        QVBindCartridgeDeviceFactories();
        QVBindSoundDeviceFactories();
        QVBindPrinterDeviceFactories();
        QVBindSerialDeviceFactories();
        QVBindNetworkDeviceFactories();
        QVBindModemDeviceFactories();
        QVBindStorageDeviceFactories();
        QVBindVirtualHardDiskFactories();
        QVBindCIODeviceFactories();
        QVBindHostDeviceFactories();
        QVBindSerialInterfaceFactories();
        QVBindSIODeviceFactories();
        QVBindPortDeviceFactories();
        QVBindDebugDeviceFactory();
        QVBindCassetteImageLoader();
        return AppRun(argc, argv, bridge, phase);
    } catch (const KQException& e) {
        AppReportFatal(phase, e.c_str());
    } catch (const std::exception& e) {
        AppReportFatal(phase, e.what());
    } catch (...) {
        AppReportFatal(phase, "unknown exception");
    }
    return 1;
}
