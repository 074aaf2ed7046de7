// The desktop UI shell: owns the Dear ImGui context of the main window and draws every window,
// popup and overlay once per rendered frame, in one fixed order. The main loop enters it at
// start-up (QVUIInit), for every SDL event, when it renders, and at shutdown. It also keeps the
// colour theme, the UI mode (Desktop or Gaming Mode) with its style scale, and the active
// display back end. Main thread only.
#pragma once

#include <base/types.h>

union SDL_Event;
struct SDL_Window;
class IDisplayBackend;
class KQVideoDisplaySDL3;
class QVSimulator;
struct QVUIState;

enum QVUIMode : uint8 {
    kQVUIMode_Desktop = 0,
    kQVUIMode_Gaming = 1,
};

bool QVUIInit(SDL_Window* window, IDisplayBackend* backend);
// The context, theme and fonts without drawing back ends: frames are built but not drawn.
void QVUIInitHeadless(float contentScale);
void QVUIShutdown();
bool QVUIProcessEvent(const SDL_Event* event);
bool QVUIWantCaptureKeyboard();
bool QVUIWantCaptureMouse();
IDisplayBackend* QVUIGetDisplayBackend();
void QVUISetDisplayBackend(IDisplayBackend* backend);

// A display content scale outside 1-4 (or not a number) counts as 1.
float QVUISanitizeContentScale(float scale);
// The scale the desktop asks for (before the 1-4 rule): the window's pixels per point when they
// differ from 1 (a back end that scales windows itself), else GDK_SCALE (a whole number), else
// the X resource Xft.dpi over 96, else 1. xResources is the X server's resource string (lines
// "name:\tvalue"); null arguments are not set. The screen's physical size plays no part.
float QVUIDesktopScale(const char* xResources, const char* gdkScale, float pixelRatio);
float QVUIGetContentScale();
// Where ImGui keeps its layout: the configuration folder's "quelvansdl_imgui.ini".
const char* QVUIGetLayoutFilePath();

void QVUIApplyTheme();
// The system theme, read at start: dark when GTK_THEME names a dark variant.
void QVUIUpdateSystemTheme();
bool QVUIIsDarkTheme();

QVUIMode QVUIGetMode();
void QVUISetMode(QVUIMode mode);
bool QVUIIsGamingMode();
void QVUILoadMode();
void QVUISaveMode();
void QVUIApplyModeStyle(float scale);
float QVUIGetStyleScale();
// The gaming-mode scale unit.
float QVUIGetGamingScale();

void QVUISetShowDiskManager(bool show);
void QVUISetShowSystemConfig(bool show);
void QVUISetShowCheater(bool show);

// One-shot requests consumed by the next frame.
void QVUIOpenCartridgeMapperDialog();
void QVUIRequestTapeEditor();

void QVUIRenderFrame(QVSimulator& sim, KQVideoDisplaySDL3& display, IDisplayBackend* backend, QVUIState& state);
void QVUIRenderFrame(QVSimulator* sim, IDisplayBackend* backend, QVUIState& state);
// True while a frame is being built (progress calls then do not pump another one).
bool QVUIIsInFrame();

// The windows of the fixed order, 1-33; those that do not exist yet are stand-ins that close.
using QVUIWindowFn = void (*)(QVSimulator* sim, QVUIState& state);
constexpr int kQVUIWindowCount = 33;
void QVUISetWindowRenderer(int order, QVUIWindowFn fn);
// Called every frame whether or not the window is shown (results that reach a window while it is
// closed are applied there); before any window is drawn.
void QVUISetWindowPoller(int order, QVUIWindowFn fn);

// Work of other parts of the shell that the frame calls at its fixed points.
struct QVUIFrameHooks {
    void (*mpCopyFramePending)() = nullptr;  // before anything else
    void (*mpMainMenu)(QVSimulator* sim, QVUIState& state) = nullptr;
    void (*mpStatusOverlay)() = nullptr;
    void (*mpAfterWindows)(QVSimulator* sim, QVUIState& state) = nullptr;
    void (*mpPostRender)(QVSimulator* sim, QVUIState& state) = nullptr;
    void (*mpSaveFrame)() = nullptr;  // after Render
    void (*mpRebuildFonts)() = nullptr;  // observed before NewFrame (tests)
};
QVUIFrameHooks& QVUIGetFrameHooks();
