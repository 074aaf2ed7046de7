/*
 * Runs the ImGui shell: it creates the context, connects it to the window and display back end,
 * and builds and draws one UI frame at a time. One ShellState carries the mode, the scales, the
 * hooks and the pending requests between calls. QVUIInit or QVUIInitHeadless has to come before
 * the first frame and QVUIShutdown after the last. QVUIProcessEvent feeds input between frames,
 * and QVUIRenderFrame turns it into a frame through ShellBuildFrame. That walks a table of
 * windows, where a flag in QVUIState opens each window and a replaceable function draws it.
 */
#include <frontend/ui/uimain.h>

#include <frontend/input/adaptiveinput.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>
#include <dlfcn.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <base/registry.h>
#include <base/settingsfile.h>
#include <frontend/automation/testmode.h>
#include <frontend/debugger/debuggerui.h>
#include <frontend/debugger/docklayout.h>
#include <frontend/debugger/sourcepane.h>
#include <frontend/debugger/verifierdialog.h>
#include <frontend/display/displaybackend.h>
#include <frontend/shell/crashreport.h>
#include <frontend/shell/debuglog.h>
#include <frontend/shell/filedialog.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/gaming/touchtoasts.h>
#include <frontend/ui/uiconfirm.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uiemuerror.h>
#include <frontend/ui/uiexit.h>
#include <frontend/ui/uifonts.h>
#include <frontend/ui/help/helpwindow.h>
#include <frontend/ui/netplay/netplayui.h>
#include <frontend/ui/netplay/netplayframe.h>
#include <frontend/ui/uihud.h>
#include <frontend/ui/uimachine.h>
#include <frontend/ui/uishaderpresets.h>
#include <machine/options.h>
#include <frontend/ui/uiprogress.h>
#include <frontend/ui/uistate.h>
#include <frontend/ui/tapeeditorrequest.h>

namespace {

// The shell's only instance lives in GetShell and outlasts the ImGui context, so whatever
// describes the context has to be reset when the context goes.
struct ShellState {
    IDisplayBackend* mpBackend = nullptr;
    // The program's window: Gaming Mode's pages restyle at its display's scale and parent their
    // dialogs on it.
    SDL_Window* mpWindow = nullptr;
    bool mbOpenGL = false;
    // Set once both the platform and the renderer back end are up. Headless use leaves it false,
    // and events, new-frame calls and drawing are then skipped.
    bool mbBackendsInitialized = false;
    bool mbSystemDark = false;
    QVUIMode mMode = kQVUIMode_Desktop;
    // The factor the style's sizes are multiplied by at present. QVUIApplyModeStyle divides by it
    // before applying another, so it must match the live style.
    float mStyleScale = 1.0f;
    float mContentScale = 1.0f;
    bool mbInFrame = false;
    bool mbCartridgeMapperPending = false;
    bool mbTapeEditorRequest = false;
    QVUIFrameHooks mHooks;
    // ImGui 1.86 samples key state once per frame: a key pressed and released between two
    // frames (a quick tap, a synthetic key) would never be seen. Its release waits a frame.
    std::vector<int> mKeysDownThisFrame;
    std::vector<SDL_Event> mDeferredKeyUps;
};

// Built on the first call, so it does not depend on the order in which other globals are
// initialized.
ShellState& GetShell() {
    static ShellState shell;
    return shell;
}

// ImGui keeps a pointer to the file name for the context's life: a process-wide string.
std::string& GetLayoutPath() {
    static std::string path;
    return path;
}

// What the windows are called in the notice of a window that is not built yet.
struct ShellWindowName {
    bool QVUIState::*mpFlag;
    const char* mpName;
};
// Only windows whose name is worth showing are listed; ShellStandInWindow calls the others "This
// window".
constexpr ShellWindowName kShellWindowNames[] = {
    {&QVUIState::showDiskManager, "The Disk Drives window"},
    {&QVUIState::showGameLibrary, "The game library"},
    {&QVUIState::showCassetteControl, "The Cassette Tape Control window"},
    {&QVUIState::showCartridgeMapper, "The cartridge mapper window"},
    {&QVUIState::showDiskExplorer, "The disk explorer"},
    {&QVUIState::showSetupWizard, "The setup wizard"},
    {&QVUIState::showCompatDB, "The compatibility database editor"},
    {&QVUIState::showCheater, "The Cheater window"},
    {&QVUIState::showTapeEditor, "The Tape Editor window"},
};

// Windows not built yet: they close at once, so that a flag set for them does not stay set,
// and say that they are not available yet.
template<bool QVUIState::*Flag>
void ShellStandInWindow(QVSimulator*, QVUIState& state) {
    // Cleared before the notice is raised, so one request gives one notice instead of one per
    // frame.
    state.*Flag = false;
    const char* name = "This window";
    for (const ShellWindowName& w : kShellWindowNames) {
        if (w.mpFlag == Flag)
            name = w.mpName;
    }
    QVUIShowNotAvailableYet(name);
}

void ShellRenderExitConfirm(QVSimulator* sim, QVUIState& state) { QVUIRenderExitConfirm(sim, state); }
void ShellRenderCustomizeHud(QVSimulator*, QVUIState& state) { QVUIRenderCustomizeHudDialog(state); }
void ShellRenderDebugLog(QVSimulator*, QVUIState& state) { QVUIRenderDebugLogDialog(state); }
void ShellRenderHelp(QVSimulator*, QVUIState& state) { QVUIRenderHelpContents(state); }

// One row of the window table. mpRender runs only while the flag is set; mpPoll, when there is
// one, runs every frame whether the window is open or not. Rows marked desktop-only are skipped in
// Gaming Mode.
struct ShellWindow {
    bool QVUIState::*mpFlag;
    QVUIWindowFn mpRender;
    bool mbDesktopOnly;
    QVUIWindowFn mpPoll = nullptr;
};

#define QV_SHELL_STAND_IN(flag) {&QVUIState::flag, &ShellStandInWindow<&QVUIState::flag>, false}
// The position of a row is its public order number minus one, used by QVUISetWindowRenderer and
// QVUISetWindowPoller, so rows must not be moved on their own. A row left out would be
// zero-filled, and the frame loop would then read through a null flag pointer.
ShellWindow g_shellWindows[kQVUIWindowCount] = {
    QV_SHELL_STAND_IN(showSystemConfig),
    QV_SHELL_STAND_IN(showDiskManager),
    QV_SHELL_STAND_IN(showGameLibrary),
    QV_SHELL_STAND_IN(showCassetteControl),
    QV_SHELL_STAND_IN(showAdjustColors),
    QV_SHELL_STAND_IN(showDisplaySettings),
    QV_SHELL_STAND_IN(showCartridgeMapper),
    QV_SHELL_STAND_IN(showAudioOptions),
    QV_SHELL_STAND_IN(showInputMappings),
    QV_SHELL_STAND_IN(showInputSetup),
    QV_SHELL_STAND_IN(showAbout),
    {&QVUIState::showDebugLog, &ShellRenderDebugLog, false},
    QV_SHELL_STAND_IN(showProfiles),
    QV_SHELL_STAND_IN(showCommandLineHelp),
    QV_SHELL_STAND_IN(showChangeLog),
    QV_SHELL_STAND_IN(showCompatWarning),
    {&QVUIState::showHelpContents, &ShellRenderHelp, true},
    {&QVUIState::showExitConfirm, &ShellRenderExitConfirm, false},
    QV_SHELL_STAND_IN(showDiskExplorer),
    {&QVUIState::showSetupWizard, &ShellStandInWindow<&QVUIState::showSetupWizard>, true},
    QV_SHELL_STAND_IN(showKeyboardShortcuts),
    QV_SHELL_STAND_IN(showKeyboardCustomize),
    QV_SHELL_STAND_IN(showCompatDB),
    QV_SHELL_STAND_IN(showAdvancedConfig),
    QV_SHELL_STAND_IN(showCheater),
    QV_SHELL_STAND_IN(showRewind),
    QV_SHELL_STAND_IN(showLightPen),
    QV_SHELL_STAND_IN(showTapeEditor),
    QV_SHELL_STAND_IN(showScreenEffects),
    QV_SHELL_STAND_IN(showShaderParameters),
    QV_SHELL_STAND_IN(showShaderSetupHelp),
    QV_SHELL_STAND_IN(showCalibration),
    {&QVUIState::showCustomizeHud, &ShellRenderCustomizeHud, false},
};
#undef QV_SHELL_STAND_IN

// Only the text is lowered, so the word must be given in lower case. The cast to unsigned char
// keeps bytes above 127 within what tolower accepts.
bool ShellContainsNoCase(const char* text, const char* word) {
    std::string a(text);
    std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return (char)std::tolower(c); });
    return a.find(word) != std::string::npos;
}

void ShellCreateContext(float contentScale, bool layoutFile) {
    ShellState& shell = GetShell();
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    // The handler has to be registered before the first NewFrame, which is when ImGui loads the
    // layout file.
    QVDockInstallSettingsHandler();
    ImGuiIO& io = ImGui::GetIO();
    // ImGui would otherwise use its default imgui.ini in the working directory. With null, a
    // headless context neither reads nor writes a layout.
    io.IniFilename = nullptr;
    if (layoutFile) {
        std::string& layout = GetLayoutPath();
        layout = std::string(QVGetConfigDir().c_str()) + "/quelvansdl_imgui.ini";
        io.IniFilename = layout.c_str();
    }

    QVUIUpdateSystemTheme();
    QVUIApplyTheme();

    // The raw scale may be anything the desktop reports; from here on the stored one lies between
    // 1 and 4, so the division below is sound.
    shell.mContentScale = QVUISanitizeContentScale(contentScale);
    QVUIApplyModeStyle(shell.mContentScale);
    // Cancels the content scale in the drawn font size: at a scale of 2 the factor is 0.5.
    io.FontGlobalScale = 1.0f / shell.mContentScale;
}

// The X server's resource string (what xrdb loaded) while SDL draws on X11, else empty. Xlib
// is the one SDL's X11 driver has loaded; the program does not link it.
std::string ShellXResources() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || strcmp(driver, "x11") != 0)
        return {};
    // RTLD_NOLOAD yields a handle only if the library is already in the process. It still takes a
    // reference, which the dlclose at the end gives back.
    void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!xlib)
        return {};
    using OpenFn = void* (*)(const char*);
    using ResourcesFn = char* (*)(void*);
    using CloseFn = int (*)(void*);
    const auto open = (OpenFn)dlsym(xlib, "XOpenDisplay");
    const auto resources = (ResourcesFn)dlsym(xlib, "XResourceManagerString");
    const auto close = (CloseFn)dlsym(xlib, "XCloseDisplay");
    std::string text;
    // Opens a connection of its own to the default display, and only if all three functions were
    // found.
    if (void* display = open && resources && close ? open(nullptr) : nullptr) {
        // The string belongs to the display connection, so it is copied before the connection is
        // closed.
        if (const char* r = resources(display))
            text = r;
        close(display);
    }
    dlclose(xlib);
    return text;
}

// The ratio is pixels per window unit: a window 1440 units wide with 2880 pixels gives 2. Without
// a window, or with a zero width, it stays 1 and QVUIDesktopScale turns to the other sources.
float ShellReadContentScale(SDL_Window* window) {
    float ratio = 1.0f;
    int w = 0, h = 0, pw = 0, ph = 0;
    if (window) {
        SDL_GetWindowSize(window, &w, &h);
        SDL_GetWindowSizeInPixels(window, &pw, &ph);
        if (w > 0 && pw > 0)
            ratio = (float)pw / (float)w;
    }
    const std::string resources = ShellXResources();
    return QVUIDesktopScale(resources.c_str(), getenv("GDK_SCALE"), ratio);
}

// Each of the three popups follows the same pattern: a request flag is consumed to open the popup
// once, and ImGui then keeps it open until a button closes it. The texts stay in the shared
// result, because they are read again in every frame the popup is up.
void ShellRenderToolResult() {
    QVUIToolResult& result = QVUIGetToolResult();
    // Gaming Mode has no modal of its own yet; both modes use the desktop popup.
    if (result.mbShow) {
        ImGui::OpenPopup("Tool Result");
        result.mbShow = false;
    }
    if (ImGui::BeginPopupModal("Tool Result", nullptr,
                               ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
        // Load errors name files and paths: long lines wrap instead of running off the window.
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 40.0f);
        ImGui::TextUnformatted(result.mMessage.c_str());
        ImGui::PopTextWrapPos();
        ImGui::Spacing();
        if (ImGui::Button("OK", ImVec2(120, 0)))
            ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    if (result.mbShowNotice) {
        ImGui::OpenPopup("Notice");
        result.mbShowNotice = false;
    }
    if (ImGui::BeginPopupModal("Notice", nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::TextUnformatted(result.mNotice.c_str());
        ImGui::Spacing();
        // Return or Escape answers it as OK does.
        if (ImGui::Button("OK", ImVec2(120, 0)) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
            ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
            ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    if (result.mbShowOverwrite) {
        ImGui::OpenPopup("Overwrite Existing Files?");
        result.mbShowOverwrite = false;
    }
    if (ImGui::BeginPopupModal("Overwrite Existing Files?", nullptr,
                               ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::TextUnformatted("There are existing files with the same names that will be overwritten.\nAre you sure?");
        ImGui::Spacing();
        if (ImGui::Button("Yes", ImVec2(120, 0))) {
            // The popup is closed first; the export runs inside this frame, so the UI waits until
            // it returns.
            ImGui::CloseCurrentPopup();
            QVUIDoExportROMSet(result.mExportFolder);
        }
        ImGui::SameLine();
        if (ImGui::Button("No", ImVec2(120, 0)))
            ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

// Submits everything between NewFrame and Render. Requests become window flags first, then pollers
// run, then windows draw, so a request or a poller can open a window in the same frame.
void ShellBuildFrame(QVSimulator* sim, QVUIState& state) {
    ShellState& shell = GetShell();
    const QVUIFrameHooks& hooks = shell.mHooks;
    if (hooks.mpMainMenu && shell.mMode == kQVUIMode_Desktop)
        hooks.mpMainMenu(sim, state);
    if (hooks.mpStatusOverlay)
        hooks.mpStatusOverlay();
    QVUIDebuggerRenderPanes();
    QVUIDebuggerRenderSourceListDialog();
    QVUIRenderVerifierDialog();

    // Requests are kept outside QVUIState because the functions that raise them are not handed
    // one. One raised after this point waits for the next frame.
    if (shell.mbCartridgeMapperPending) {
        shell.mbCartridgeMapperPending = false;
        state.showCartridgeMapper = true;
    }
    QVUIServeTapeEditorRequest();
    if (shell.mbTapeEditorRequest) {
        shell.mbTapeEditorRequest = false;
        state.showTapeEditor = true;
    }
    QVUICompatWarningState& compat = QVUIGetCompatWarningState();
    // Consumed at once, so a check is answered a single time: by opening the warning, or by
    // resuming the machine if the title or all warnings are muted.
    if (compat.mbCheckPending) {
        compat.mbCheckPending = false;
        if (!compat.mbTitleMuted && !compat.mbAllMuted)
            state.showCompatWarning = true;
        else if (IQVUIMachine* machine = QVUIGetMachine())
            machine->Resume();  // a muted warning is answered as "Boot anyway": the boot goes on
    }

    // A separate pass before any window is drawn, so that a flag set by a poller counts for every
    // row, including rows earlier in the table.
    for (const ShellWindow& w : g_shellWindows) {
        if (w.mpPoll)
            w.mpPoll(sim, state);
    }
    const bool gaming = shell.mMode == kQVUIMode_Gaming;
    for (const ShellWindow& w : g_shellWindows) {
        // A desktop-only window keeps its flag in Gaming Mode, so it shows up once the mode goes
        // back to the desktop.
        if (state.*w.mpFlag && !(w.mbDesktopOnly && gaming))
            w.mpRender(sim, state);
    }
    if (hooks.mpAfterWindows)
        hooks.mpAfterWindows(sim, state);
    if (gaming)
        QVMobileUI_Render(state, g_mobileState, shell.mpWindow);
    else
        QVNetplayUI_RenderDesktop(sim, state, shell.mpWindow);
    QVNetplayUI_RenderSessionLayer(gaming);
    QVCrashReportRender();
    QVUIRenderFileDialogs();

    QVUIRenderHUDOverlay();
    QVUIRenderFullscreenNotification();
    ShellRenderToolResult();
    QVUIRenderProgress();
    QVUIRenderEmuErrorDialog(sim);
    QVUIRenderDragDropOverlay();
    QVUIRenderConfirmDialogs();
    QVTouchRenderToasts();
}

}  // namespace

// A value out of range becomes 1 instead of being clamped: 5 gives 1, not 4. NaN fails both
// comparisons and gives 1 too.
float QVUISanitizeContentScale(float scale) { return scale >= 1.0f && scale <= 4.0f ? scale : 1.0f; }

float QVUIDesktopScale(const char* xResources, const char* gdkScale, float pixelRatio) {
    // A ratio of exactly 1 is taken as no information, since a desktop may scale by the other two
    // settings while window units equal pixels.
    if (std::isfinite(pixelRatio) && pixelRatio > 0.0f && pixelRatio != 1.0f)
        return pixelRatio;
    if (gdkScale && *gdkScale) {
        char* end = nullptr;
        const long scale = strtol(gdkScale, &end, 10);
        // The whole string must be a number. "2" returns 2 and "1" returns 1 without looking at
        // the resources, while "2x" or "1.5" is passed over.
        if (*end == 0 && scale > 0 && scale <= 64)
            return (float)scale;
    }
    static constexpr char kDpi[] = "Xft.dpi:";
    // Walks the resource text line by line and also ends cleanly on null or empty text. The key
    // must stand at the very start of a line.
    for (const char* line = xResources; line && *line;) {
        const char* next = strchr(line, '\n');
        if (!strncmp(line, kDpi, sizeof kDpi - 1)) {
            // The value alone, so that the number is never read from the next line.
            const char* from = line + sizeof kDpi - 1;
            const std::string value(from, next ? (size_t)(next - from) : strlen(from));
            char* end = nullptr;
            const double dpi = strtod(value.c_str(), &end);
            while (*end == ' ' || *end == '\t')
                ++end;
            // Requires a number with nothing but blanks after it: 144 gives 144 / 96 = 1.5. A line
            // that fails does not end the search, so a later one can still supply the value.
            if (end != value.c_str() && *end == 0 && std::isfinite(dpi) && dpi > 0)
                return (float)(dpi / 96.0);
        }
        line = next ? next + 1 : nullptr;
    }
    return 1.0f;
}
float QVUIGetContentScale() { return GetShell().mContentScale; }
const char* QVUIGetLayoutFilePath() { return GetLayoutPath().c_str(); }

// The context comes first because the fonts and both back ends work on it. On failure it returns
// false with the context still in place, and QVUIShutdown destroys that.
bool QVUIInit(SDL_Window* window, IDisplayBackend* backend) {
    ShellState& shell = GetShell();
    ShellCreateContext(ShellReadContentScale(window), true);
    shell.mpBackend = backend;
    shell.mpWindow = window;
    // Decides which renderer back end is used for every later new-frame, draw and shutdown call. A
    // null back end counts as not OpenGL and then fails below for want of a renderer.
    shell.mbOpenGL = backend && backend->GetType() == kDisplayBackendOpenGL;
    QVUIFontsInit(shell.mContentScale, shell.mbOpenGL);
    if (shell.mbOpenGL) {
        if (!ImGui_ImplSDL2_InitForOpenGL(window, SDL_GL_GetCurrentContext())) {
            fprintf(stderr, "[UI] ERROR: ImGui SDL2/OpenGL init failed\n");
            return false;
        }
        int profile = 0;
        // The shader version has to suit the context that is current: an ES context does not take
        // desktop GLSL 3.30.
        SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
        const bool es = profile == SDL_GL_CONTEXT_PROFILE_ES;
        if (!ImGui_ImplOpenGL3_Init(es ? "#version 300 es" : "#version 330 core")) {
            fprintf(stderr, "[UI] ERROR: ImGui OpenGL3 init failed\n");
            return false;
        }
        fprintf(stderr, "[UI] ImGui initialized (%s)\n", es ? "OpenGL ES 3.0" : "OpenGL 3.3 Core");
    } else {
        SDL_Renderer* renderer = backend ? backend->GetSDLRenderer() : nullptr;
        if (!ImGui_ImplSDL2_InitForSDLRenderer(window)) {
            fprintf(stderr, "[UI] ERROR: ImGui SDL2 init failed\n");
            return false;
        }
        if (!renderer || !ImGui_ImplSDLRenderer_Init(renderer)) {
            fprintf(stderr, "[UI] ERROR: ImGui SDLRenderer init failed\n");
            return false;
        }
        fprintf(stderr, "[UI] ImGui initialized (SDL_Renderer)\n");
    }
    // Set last, as it is what lets events and frames reach the back ends.
    shell.mbBackendsInitialized = true;
    return true;
}

// Frames are built and rendered into ImGui's draw data as usual, but no back end supplies input or
// draws the result.
void QVUIInitHeadless(float contentScale) {
    ShellState& shell = GetShell();
    ShellCreateContext(contentScale, false);
    shell.mpBackend = nullptr;
    shell.mbOpenGL = false;
    QVUIFontsInit(shell.mContentScale, false);
}

void QVUIShutdown() {
    ShellState& shell = GetShell();
    // Makes a second call, or one without an init before it, do nothing.
    if (!ImGui::GetCurrentContext())
        return;
    // The help's picture textures belong to the back end that is about to go.
    QVUIHelpShutdown();
    if (shell.mbBackendsInitialized) {
        if (shell.mbOpenGL)
            ImGui_ImplOpenGL3_Shutdown();
        else
            ImGui_ImplSDLRenderer_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        shell.mbBackendsInitialized = false;
    }
    // Goes after the back ends, whose shutdown functions still need the context.
    ImGui::DestroyContext();
    // The next context starts with an unscaled style. An old scale left here would make
    // QVUIApplyModeStyle shrink sizes that had not been enlarged.
    shell.mStyleScale = 1.0f;
    shell.mpWindow = nullptr;
}

// Returns true for a release it holds back as well, since the event has been taken even though
// ImGui gets it later.
bool QVUIProcessEvent(const SDL_Event* event) {
    ShellState& shell = GetShell();
    if (!shell.mbBackendsInitialized)
        return false;
    if (event->type == SDL_KEYDOWN) {
        // Key repeats may add the same scancode again; that is harmless, as the list is only
        // searched and then emptied after the frame.
        shell.mKeysDownThisFrame.push_back(event->key.keysym.scancode);
    } else if (event->type == SDL_KEYUP &&
               std::find(shell.mKeysDownThisFrame.begin(), shell.mKeysDownThisFrame.end(),
                         (int)event->key.keysym.scancode) != shell.mKeysDownThisFrame.end()) {
        // Stored as a copy because it is replayed after the call has returned.
        shell.mDeferredKeyUps.push_back(*event);
        return true;
    }
    return ImGui_ImplSDL2_ProcessEvent(event);
}

bool QVUIWantCaptureKeyboard() { return ImGui::GetIO().WantCaptureKeyboard; }
bool QVUIWantCaptureMouse() { return ImGui::GetIO().WantCaptureMouse; }
IDisplayBackend* QVUIGetDisplayBackend() { return GetShell().mpBackend; }
void QVUISetDisplayBackend(IDisplayBackend* backend) { GetShell().mpBackend = backend; }

// Looks for "dark" anywhere in the GTK_THEME variable, so "Adwaita:dark" and "Adwaita-Dark" both
// count. Without the variable the system theme is taken as light.
void QVUIUpdateSystemTheme() {
    const char* gtk = getenv("GTK_THEME");
    GetShell().mbSystemDark = gtk && ShellContainsNoCase(gtk, "dark");
}

bool QVUIIsDarkTheme() {
    const int mode = g_QVOptions.mThemeMode;
    // Mode 2 is dark and mode 0 follows the system; any other value is light.
    return mode == 2 || (mode == 0 && GetShell().mbSystemDark);
}

// Can be called again at any time: the colours are reloaded first, so the changes below do not
// pile up. Only colours, rounding and opacity are set.
void QVUIApplyTheme() {
    const bool dark = QVUIIsDarkTheme();
    ImGuiStyle& style = ImGui::GetStyle();
    if (dark)
        ImGui::StyleColorsDark(&style);
    else
        ImGui::StyleColorsLight(&style);
    style.WindowRounding = 4.0f;
    style.FrameRounding = 2.0f;
    style.GrabRounding = 2.0f;
    // The floor of 0.2 keeps the UI visible whatever the option holds.
    const float alpha = std::clamp(g_QVOptions.mWindowOpacity, 0.2f, 1.0f);
    if (alpha >= 1.0f) {
        // ImGui's stock colours leave window and popup backgrounds slightly transparent, so full
        // opacity has to be set explicitly.
        style.Colors[ImGuiCol_WindowBg].w = 1.0f;
        style.Colors[ImGuiCol_PopupBg].w = 1.0f;
        style.Alpha = 1.0f;
    } else {
        style.Alpha = alpha;
    }
    if (!dark) {
        style.Colors[ImGuiCol_WindowBg] = ImVec4(0.94f, 0.94f, 0.94f, alpha >= 1.0f ? 1.0f : 0.94f);
        style.Colors[ImGuiCol_MenuBarBg] = ImVec4(0.86f, 0.86f, 0.86f, 1.0f);
    }
    style.Colors[ImGuiCol_NavHighlight] = dark ? ImVec4(102 / 255.0f, 180 / 255.0f, 255 / 255.0f, 1.0f)
                                               : ImVec4(28 / 255.0f, 98 / 255.0f, 196 / 255.0f, 1.0f);
}

QVUIMode QVUIGetMode() { return GetShell().mMode; }

void QVUISetMode(QVUIMode mode) {
    // The adaptive input configuration follows the mode; the style does not.
    GetShell().mMode = mode;
    QVAdaptiveInput::Apply();
}

bool QVUIIsGamingMode() { return GetShell().mMode == kQVUIMode_Gaming; }

void QVUILoadMode() {
    KQRegistryAppKey key("UI", false, false);
    const int mode = key.getInt("Mode", 0);
    // Any stored value other than 1, or none, means the desktop. Only the mode is set; the style
    // needs QVUIApplyModeStyle.
    GetShell().mMode = mode == 1 ? kQVUIMode_Gaming : kQVUIMode_Desktop;
}

void QVUISaveMode() {
    {
        // The inner block ends the key's life before the settings are flushed to disk.
        KQRegistryAppKey key("UI", true, false);
        key.setInt("Mode", (int)GetShell().mMode);
    }
    QVRegistryFlushToDisk();
}

// Brings the style in line with the current mode, so the mode has to be set first. The scale is
// used for Gaming Mode only; the desktop keeps the sizes unscaled.
void QVUIApplyModeStyle(float scale) {
    ShellState& shell = GetShell();
    ImGuiStyle& style = ImGui::GetStyle();
    if (shell.mStyleScale != 1.0f)
        style.ScaleAllSizes(1.0f / shell.mStyleScale);
    // Keyboard and gamepad navigation belong to Gaming Mode. On the desktop a focused window
    // would claim the keyboard (ImGui then wants it while navigation is active), and the first
    // game controller would move the UI's focus while it plays the emulated joystick.
    constexpr ImGuiConfigFlags kNavigation = ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    if (shell.mMode == kQVUIMode_Gaming) {
        ImGui::GetIO().ConfigFlags |= kNavigation;
        style.ScaleAllSizes(scale);
        shell.mStyleScale = scale;
        ImGui::GetIO().MouseDragThreshold = 8.0f * scale;
        SDL_DisableScreenSaver();
        fprintf(stderr, "[UI] Gaming Mode style applied (scale=%.2f)\n", scale);
    } else {
        ImGui::GetIO().ConfigFlags &= ~kNavigation;
        // Gaming Mode's interface scale leaves the fonts drawn at the desktop's own size again.
        ImGui::GetIO().FontGlobalScale = 1.0f / shell.mContentScale;
        shell.mStyleScale = 1.0f;
        SDL_EnableScreenSaver();
        fprintf(stderr, "[UI] Desktop Mode style applied\n");
    }
}

float QVUIGetStyleScale() { return GetShell().mStyleScale; }
float QVUIGetGamingScale() { return GetShell().mStyleScale; }


// Only leaves a request, so it needs no QVUIState and may be called outside a frame;
// ShellBuildFrame opens the window.
void QVUIOpenCartridgeMapperDialog() { GetShell().mbCartridgeMapperPending = true; }
void QVUIRequestTapeEditor() { GetShell().mbTapeEditorRequest = true; }

void QVUIRenderFrame(QVSimulator& sim, KQVideoDisplaySDL3&, IDisplayBackend* backend, QVUIState& state) {
    QVUIRenderFrame(&sim, backend, state);
}

// While a button is held the back end reads the pointer through SDL's global mouse state,
// which on X11 follows the raw pointer events and misses those of synthetic devices during
// the capture that the press starts (a drag made with XTest never moved). SDL's own mouse
// state follows the motion events the capture delivers, inside the window and beyond it.
static void ShellTrackHeldMouse() {
    ImGuiIO& io = ImGui::GetIO();
    // ImGui marks a missing pointer position with -FLT_MAX, and that must not be replaced by a
    // real one.
    if (io.MousePos.x == -FLT_MAX || !ImGui::IsAnyMouseDown())
        return;
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    io.MousePos = ImVec2((float)x, (float)y);
}

// Draws one frame in a fixed order: fonts, input, windows, drawing, hooks, and finally the
// held-back key releases. A null simulator is passed on to the windows and skips the test mode
// step.
void QVUIRenderFrame(QVSimulator* sim, IDisplayBackend* backend, QVUIState& state) {
    ShellState& shell = GetShell();
    const QVUIFrameHooks& hooks = shell.mHooks;
    shell.mbInFrame = true;
    if (hooks.mpCopyFramePending)
        hooks.mpCopyFramePending();
    if (hooks.mpRebuildFonts && QVUIFontsIsDirty())
        hooks.mpRebuildFonts();
    // Must happen before NewFrame, because ImGui locks the font atlas from there until the frame
    // has ended.
    QVUIFontsRebuildIfDirty();
    if (shell.mbBackendsInitialized) {
        if (shell.mbOpenGL)
            ImGui_ImplOpenGL3_NewFrame();
        else
            ImGui_ImplSDLRenderer_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        // Placed between the back end's update, whose position it corrects, and ImGui::NewFrame,
        // which reads that position.
        ShellTrackHeldMouse();
    }
    ImGui::NewFrame();
    QVUIShaderPresetsPoll(QVUIGetDisplayBackend());
    ShellBuildFrame(sim, state);
    ImGui::Render();
    if (shell.mbBackendsInitialized) {
        if (shell.mbOpenGL)
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        else if (backend)
            ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    }
    if (hooks.mpPostRender)
        hooks.mpPostRender(sim, state);
    if (hooks.mpSaveFrame)
        hooks.mpSaveFrame();
    // A key pressed and released before this frame was seen as down in it; its release goes in now
    // and shows in the next frame. Emptying the list first means that later releases of keys
    // pressed earlier pass straight through.
    shell.mKeysDownThisFrame.clear();
    for (const SDL_Event& e : shell.mDeferredKeyUps)
        ImGui_ImplSDL2_ProcessEvent(&e);
    shell.mDeferredKeyUps.clear();
    shell.mbInFrame = false;
    // The test mode's clicks and waits move on once the frame is drawn.
    if (sim)
        QVTestModePostRender(*sim, state);
}

bool QVUIIsInFrame() { return GetShell().mbInFrame; }

void QVUISetWindowRenderer(int order, QVUIWindowFn fn) {
    // The order counts from 1. A null function is ignored, because the frame loop calls mpRender
    // without checking it.
    if (order >= 1 && order <= kQVUIWindowCount && fn)
        g_shellWindows[order - 1].mpRender = fn;
}

void QVUISetWindowPoller(int order, QVUIWindowFn fn) {
    // Here null is accepted and removes the poller, as the loop tests mpPoll before calling it.
    if (order >= 1 && order <= kQVUIWindowCount)
        g_shellWindows[order - 1].mpPoll = fn;
}

QVUIFrameHooks& QVUIGetFrameHooks() { return GetShell().mHooks; }

QVUIState g_QVUIState;

// These setters act on the global state, so they affect a frame only if that same state is passed
// to QVUIRenderFrame.
void QVUISetShowDiskManager(bool show) { g_QVUIState.showDiskManager = show; }
void QVUISetShowSystemConfig(bool show) { g_QVUIState.showSystemConfig = show; }
void QVUISetShowCheater(bool show) { g_QVUIState.showCheater = show; }
