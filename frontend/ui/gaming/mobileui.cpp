/*
 * Holds Gaming Mode's shared state and routes each frame and input event to the screen in front.
 * QVMobileUI_Render works out the scale, picks the first-run screen if needed, decides whether the
 * UI owns the gamepad, then draws one screen, the game browser's overlays and last the modal
 * sheet. Event handlers change the screen between frames and screens may change it while drawing,
 * so the new one appears at the next pass through the switch. The machine is reached through
 * QVUIGetMachine and paused when the menu opens. Settings live under one registry key, which the
 * writers close before flushing.
 */
#include "mobileui.h"

#include <frontend/ui/netplay/netplayui.h>
#include <frontend/ui/netplay/netplaywidgets.h>
#include <frontend/ui/gaming/filebrowser.h>
#include <frontend/ui/gaming/gamebrowser.h>
#include <frontend/ui/gaming/mobileabout.h>
#include <frontend/ui/gaming/mobiledisks.h>
#include <frontend/ui/gaming/mobilemenu.h>
#include <frontend/ui/gaming/mobilesetupwizard.h>
#include <frontend/ui/gaming/settingspages.h>
#include <frontend/ui/gaming/touchtoasts.h>
#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/input/uivirtualkeyboard.h>
#include <frontend/ui/uiemuerror.h>
#include <frontend/ui/uimachine.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uirecord.h>
#include <frontend/ui/uistate.h>

#include <base/registry.h>
#include <base/settingsfile.h>
#include <base/text.h>
#include <machine/settings.h>

#include <SDL.h>
#include <imgui.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

QVMobileUIState g_mobileState;

namespace mobileui {

constexpr const char* kKey = "Mobile";
constexpr int kMaxOwnedFingers = 8;

struct State {
    float mContentScale = 1.0f;
    // What the machine did when the menu was opened from the game; QVMobileUI_CloseMenu resumes it
    // only if this is false.
    bool mbWasPausedBeforeMenu = false;
    // Opened and not closed since (its pages may be showing).
    bool mbMenuOpened = false;
    // Fingers whose press was accepted by a touch control. The first mOwnedCount entries are
    // valid, in no particular order.
    SDL_FingerID mOwnedFingers[kMaxOwnedFingers] = {};
    int mOwnedCount = 0;

    // The info text and the question are stored apart, so both can be open at once. The question
    // is then shown first, and the info text after it is closed.
    std::string mInfoTitle, mInfoBody;
    bool mbInfoOpen = false;
    std::string mConfirmTitle, mConfirmBody;
    std::function<void()> mConfirmAction;
    bool mbConfirmActive = false;

    bool mbGamepadInited = false;
    bool mbUIOwning = false;

    KQStringW mFileBrowserDir;
    bool mbFileBrowserNeedsRefresh = false;
    QVMobileSettingsReturn mSettings;
};

State g_state;

void Flush() { QVRegistryFlushToDisk(); }

bool IsOwned(SDL_FingerID id) {
    for (int i = 0; i < g_state.mOwnedCount; ++i)
        if (g_state.mOwnedFingers[i] == id)
            return true;
    return false;
}

// A finger already on the list is not added twice, and a ninth is not recorded. Its later events
// then go through the ordinary checks in QVMobileUI_HandleEvent.
void AddGameOwnedFinger(SDL_FingerID id) {
    if (IsOwned(id) || g_state.mOwnedCount >= kMaxOwnedFingers)
        return;
    g_state.mOwnedFingers[g_state.mOwnedCount++] = id;
}

void RemoveGameOwnedFinger(SDL_FingerID id) {
    for (int i = 0; i < g_state.mOwnedCount; ++i) {
        if (g_state.mOwnedFingers[i] == id) {
            // The last entry fills the gap, so the order changes: removing 7 from 7, 8, 9 leaves
            // 9, 8. Removing the last one copies it onto itself.
            g_state.mOwnedFingers[i] = g_state.mOwnedFingers[--g_state.mOwnedCount];
            return;
        }
    }
}

bool MachinePaused() {
    IQVUIMachine* machine = QVUIGetMachine();
    return machine && machine->IsPaused();
}

void MachinePause() {
    if (IQVUIMachine* machine = QVUIGetMachine())
        machine->Pause();
}

void MachineResume() {
    if (IQVUIMachine* machine = QVUIGetMachine())
        machine->Resume();
}

void MachineColdReset() {
    if (IQVUIMachine* machine = QVUIGetMachine())
        machine->ColdReset();
}

// Tries HOME, then the user's entry in the password database, then "/". An empty value counts as
// missing in both places. The text from getpwuid lies in storage that a later call may overwrite,
// so it is converted before returning.
KQStringW HomeFolder() {
    const char* home = getenv("HOME");
    if (!home || !*home) {
        const passwd* pw = getpwuid(getuid());
        home = pw && pw->pw_dir && *pw->pw_dir ? pw->pw_dir : nullptr;
    }
    return KQTextU8ToW(home ? home : "/", -1);
}

// Drops the action unrun and closes the question. Setting it to null also frees what the action
// had captured.
void DestroyConfirmAction() {
    g_state.mConfirmAction = nullptr;
    g_state.mbConfirmActive = false;
}

// Compares the layout with what it was built from. Nonzero insets count as stale because
// QVMobileUI_Render builds with empty ones. A scale that is not a number equals nothing, so it
// asks for a rebuild too.
bool LayoutNeedsRebuild(const QVTouchLayout& layout, const QVTouchLayoutConfig& config, int w, int h) {
    const QVTouchLayoutInsets& in = layout.insets;
    return layout.width != w || layout.height != h || layout.builtControlSize != config.controlSize || in.top != 0 ||
           in.bottom != 0 || in.left != 0 || in.right != 0 || !(layout.builtContentScale == config.contentScale);
}

// The pad's right face button pressed this frame (no repeat).
bool PadCancelPressed() {
    // ImGui sets the duration to 0 in the frame the button goes down and counts up while it is
    // held, so the exact comparison picks out that first frame.
    const ImGuiIO& io = ImGui::GetIO();
    return io.NavInputs[ImGuiNavInput_Cancel] > 0 && io.NavInputsDownDuration[ImGuiNavInput_Cancel] == 0.0f;
}

}  // namespace mobileui

// ---- settings

void QVMobileUI_LoadConfig(QVMobileUIState& state) {
    KQRegistryAppKey key(mobileui::kKey, false, false);
    if (!key.isOpen())
        return;
    state.config.controlSize = key.getEnumInt("ControlSize", 3, 1);
    // Stored as a percentage and kept within 10 to 100 before dividing: 50 becomes 0.5 and a
    // stored 3 becomes 0.1, so the controls cannot be loaded as invisible.
    state.config.opacity = (float)std::clamp(key.getInt("ControlOpacity", 50), 10, 100) / 100.0f;
    state.config.hapticEnabled = key.getBool("HapticEnabled", true);
    state.autoSaveOnSuspend = key.getBool("AutoSaveOnSuspend", true);
    state.autoRestoreOnStart = key.getBool("AutoRestoreOnStart", true);
    state.fxScanlines = key.getBool("FxScanlines", false);
    state.fxBloom = key.getBool("FxBloom", false);
    state.fxDistortion = key.getBool("FxDistortion", false);
    state.fxApertureGrille = key.getBool("FxApertureGrille", false);
    state.fxVignette = key.getBool("FxVignette", true);
    state.performancePreset = (uint32)key.getEnumInt("PerformancePreset", 4, 1);
    state.config.joystickStyle = key.getEnumInt("JoystickStyle", 3, 0);
    state.interfaceScale = (uint32)key.getEnumInt("InterfaceScale", 3, 1);
    state.showTouchControls = key.getBool("ShowTouchControls", false);
    state.showHamburgerMenu = key.getBool("ShowHamburgerMenu", true);
    state.fullScreenImmersive = key.getBool("FullScreenImmersive", false);
}

void QVMobileUI_SaveConfig(const QVMobileUIState& state) {
    {
        // The inner block closes the key before the flush, and a key that cannot be opened leaves
        // without one.
        KQRegistryAppKey key(mobileui::kKey, true, false);
        if (!key.isOpen())
            return;
        // Percent rounded to nearest, 10-100 (an opacity that is not a number writes the least).
        const float percent = state.config.opacity * 100.0f + 0.5f;
        // Adding a half and cutting off the fraction rounds: 0.256 gives 26.1 and then 26. The
        // limits are tested on the float, so a huge opacity is never cast to int.
        const int opacity = percent >= 10.0f ? (percent < 100.0f ? (int)percent : 100) : 10;
        key.setInt("ControlSize", state.config.controlSize);
        key.setInt("ControlOpacity", opacity);
        key.setBool("HapticEnabled", state.config.hapticEnabled);
        key.setBool("AutoSaveOnSuspend", state.autoSaveOnSuspend);
        key.setBool("AutoRestoreOnStart", state.autoRestoreOnStart);
        key.setBool("FxScanlines", state.fxScanlines);
        key.setBool("FxBloom", state.fxBloom);
        key.setBool("FxDistortion", state.fxDistortion);
        key.setBool("FxApertureGrille", state.fxApertureGrille);
        key.setBool("FxVignette", state.fxVignette);
        key.setInt("PerformancePreset", (int)state.performancePreset);
        key.setInt("JoystickStyle", state.config.joystickStyle);
        key.setInt("InterfaceScale", (int)state.interfaceScale);
        key.setBool("ShowTouchControls", state.showTouchControls);
        key.setBool("ShowHamburgerMenu", state.showHamburgerMenu);
        key.setBool("FullScreenImmersive", state.fullScreenImmersive);
    }
    mobileui::Flush();
}

// Saves the folder only; the one in use is changed by QVMobileUI_SetFileBrowserDir, which in turn
// saves nothing.
void SaveFileBrowserDir(const KQStringW& dir) {
    {
        KQRegistryAppKey key(mobileui::kKey, true, false);
        if (!key.isOpen())
            return;
        key.setString("FileBrowserDir", dir.c_str());
    }
    mobileui::Flush();
}

namespace mobileui {
bool ReadMobileFlag(const char* name) {
    KQRegistryAppKey key(mobileui::kKey, false, false);
    return key.isOpen() && key.getBool(name, false);
}

void WriteMobileFlag(const char* name) {
    {
        KQRegistryAppKey key(mobileui::kKey, true, false);
        if (!key.isOpen())
            return;
        key.setBool(name, true);
    }
    mobileui::Flush();
}
}  // namespace mobileui

bool IsFirstRunComplete() { return mobileui::ReadMobileFlag("FirstRunComplete"); }
bool IsPermissionAsked() { return mobileui::ReadMobileFlag("PermissionAsked"); }
void SetFirstRunComplete() { mobileui::WriteMobileFlag("FirstRunComplete"); }
void SetPermissionAsked() { mobileui::WriteMobileFlag("PermissionAsked"); }
bool QVMobileUI_IsFirstRun() { return !IsFirstRunComplete(); }

KQStringW QuickSaveStatePath() {
    std::string path = QVGetConfigDir().c_str();
    path += "/quicksave.qvstate2";
    return KQTextU8ToW(path.c_str(), -1);
}

// ---- start-up

void QVMobileUI_Init() {
    QVMobileGamepad_Init();
    QVTouchSetInfoModalPresenter(&ShowInfoModal);
    KQStringW dir;
    {
        KQRegistryAppKey key(mobileui::kKey, false, false);
        if (key.isOpen())
            key.getString("FileBrowserDir", dir);
    }
    // No saved folder, or no key yet, means the home folder. The refresh flag asks for a first
    // listing.
    mobileui::g_state.mFileBrowserDir = !dir.empty() ? dir : mobileui::HomeFolder();
    mobileui::g_state.mbFileBrowserNeedsRefresh = true;
}

const KQStringW& QVMobileUI_GetFileBrowserDir() { return mobileui::g_state.mFileBrowserDir; }
void QVMobileUI_SetFileBrowserDir(const KQStringW& dir) { mobileui::g_state.mFileBrowserDir = dir; }

bool QVMobileUI_TakeFileBrowserRefresh() {
    // Reads and clears in one step, so a request is answered once; a caller that takes it must do
    // the refresh.
    return std::exchange(mobileui::g_state.mbFileBrowserNeedsRefresh, false);
}

// ---- screens

void QVMobileUI_OpenMenu(QVMobileUIState& state) {
    // Back to the menu from one of its pages keeps what the machine did before the menu opened.
    if (state.screen == kQVMobileScreen_Game || !mobileui::g_state.mbMenuOpened)
        mobileui::g_state.mbWasPausedBeforeMenu = mobileui::MachinePaused();
    // Say a running game opens the menu: false is recorded and the machine is paused. On the way
    // back from a page the machine is still paused by the menu itself; recording that would store
    // true, and closing the menu would leave the game stopped. The flag set here is what blocks
    // that.
    mobileui::g_state.mbMenuOpened = true;
    mobileui::MachinePause();
    QVTouchControls_ReleaseAll();
    state.screen = kQVMobileScreen_Menu;
}

void QVMobileUI_CloseMenu(QVMobileUIState& state) {
    state.screen = kQVMobileScreen_Game;
    mobileui::g_state.mbMenuOpened = false;
    if (!mobileui::g_state.mbWasPausedBeforeMenu)
        mobileui::MachineResume();
}

void QVMobileUI_SwitchToGameBrowser() { g_mobileState.screen = kQVMobileScreen_GameBrowser; }

void QVMobileUI_OpenFileBrowser(QVMobileUIState& state) {
    state.screen = kQVMobileScreen_FileBrowser;
    mobileui::g_state.mbFileBrowserNeedsRefresh = true;
}

void QVMobileUI_OpenSettings(QVMobileUIState& state) { state.screen = kQVMobileScreen_Settings; }

void QVMobileUI_OpenOnlinePlaySettings() {
    QVMobileSettingsReturn& s = mobileui::g_state.mSettings;
    // Read before the screen is overwritten below, otherwise the settings would be their own way
    // back.
    s.returnScreen = g_mobileState.screen;
    s.returnToNetplayHub = true;
    s.page = 9;
    g_mobileState.screen = kQVMobileScreen_Settings;
}

void QVMobileUI_InvalidateFileBrowser() { mobileui::g_state.mbFileBrowserNeedsRefresh = true; }

QVMobileSettingsReturn& QVMobileUI_SettingsReturn() { return mobileui::g_state.mSettings; }

float QVMobileUI_GetContentScale() { return mobileui::g_state.mContentScale; }

// Starts a full-screen page inside the insets. QVMobileUI_EndPage must follow even when this
// returns false, since both the window and the pushed colour are still open.
bool QVMobileUI_BeginPage(const char* name, const QVMobileUIState& state) {
    const QVMobilePalette& pal = QVMobileGetPalette();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), display, QVMobileColorU32(pal.background));
    const QVTouchLayoutInsets& in = state.layout.insets;
    ImGui::SetNextWindowPos(ImVec2((float)in.left, (float)in.top));
    ImGui::SetNextWindowSize(ImVec2(std::max(0.0f, display.x - (float)in.left - (float)in.right),
                                    std::max(0.0f, display.y - (float)in.top - (float)in.bottom)));
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::ColorConvertU32ToFloat4(QVMobileColorU32(pal.background)));
    return ImGui::Begin(name, nullptr, kFlags);
}

void QVMobileUI_EndPage() {
    ImGui::End();
    ImGui::PopStyleColor();
}

const char* const kQVMobileSessionDiskText =
    "Disks cannot be changed while an online session is running: the other machine would no longer "
    "match.";

// True means refused: the explanation has been put up and the caller should drop its command.
// Without a machine or a session nothing is shown.
bool QVMobileUI_RefuseDuringSession(const char* text) {
    IQVUIMachine* m = QVUIGetMachine();
    if (!m || !m->IsNetplaySessionEngaged())
        return false;
    ShowInfoModal("Online Session", text);
    return true;
}

bool QVMobileUI_BackPressed() {
    using namespace mobileui;
    // An open sheet handles back itself, so the page under it must not act on the same press.
    if (g_state.mbInfoOpen || g_state.mbConfirmActive)
        return false;
    // Escape and Backspace are left alone while a widget is active, as Backspace may be editing
    // text. The pad's button has no such second use and is tested without that condition.
    return PadCancelPressed() ||
           (!ImGui::IsAnyItemActive() && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) ||
                                          ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), false)));
}

// ---- frame

void QVMobileUI_Render(QVUIState& ui, QVMobileUIState& state, SDL_Window* window) {
    using namespace mobileui;
    ImGuiIO& io = ImGui::GetIO();
    // An interface size outside the table falls back to entry 1.
    const float factor = kInterfaceScaleFactors[state.interfaceScale < 3 ? state.interfaceScale : 1];
    g_state.mContentScale = state.config.contentScale * factor;
    // Fonts are rasterised at the desktop's content scale and drawn at its inverse; the interface
    // factor multiplies that.
    io.FontGlobalScale = factor / QVUIGetContentScale();

    const int w = (int)io.DisplaySize.x, h = (int)io.DisplaySize.y;
    if (LayoutNeedsRebuild(state.layout, state.config, w, h))
        QVTouchLayout_Update(state.layout, w, h, state.config, QVTouchLayoutInsets());

    // Tested while the game screen is in front, until the flag is set. A setup wizard already
    // shown counts as the first run, so that user goes straight on; others are sent to the
    // first-run screen before the switch below is reached.
    if (state.screen == kQVMobileScreen_Game && !IsFirstRunComplete()) {
        bool shownWizard = false;
        {
            KQRegistryAppKey root;
            shownWizard = root.isOpen() && root.getBool("ShownSetupWizard", false);
        }
        if (shownWizard)
            SetFirstRunComplete();
        else
            state.screen = kQVMobileScreen_FirstRun;
    }

    // The tap is taken first, on whichever screen, and the screen is tested second. In the other
    // order a tap left over from the game could wait and open the menu later.
    if (QVTouchControls_TakeMenuTap() && state.screen == kQVMobileScreen_Game)
        QVMobileUI_OpenMenu(state);

    QVMobileGamepad_SetUIOwning(state.screen != kQVMobileScreen_Game || g_state.mbInfoOpen || g_state.mbConfirmActive ||
                                QVUIIsEmuErrorDialogOpen() || QVNetplayUI_IsActive());

    // An online screen ends the frame unless it asked the game browser to pick a game.
    if (QVNetplayUI_IsActive() && !GameBrowser_IsPickerActive()) {
        QVNetplayUI::QVNetplayUI_SetSafeAreaInsets(0, 0, 0, 0);
        QVNetplayUI_RenderMobile(ui, state);
        GameBrowser_RenderOverlays(state);
        return;
    }
    QVNetplayUI_RenderMobile(ui, state);

    switch (state.screen) {
        case kQVMobileScreen_Game:
            // Without a loaded game there is nothing to show, and the game browser takes over at
            // the next frame. The touch controls also stay away while the on-screen keyboard or
            // the error dialog is up.
            if (!state.gameLoaded)
                state.screen = kQVMobileScreen_GameBrowser;
            else if (ui.showVirtualKeyboard || QVUIIsEmuErrorDialogOpen())
                break;
            else if (state.showTouchControls || state.showHamburgerMenu)
                QVTouchControls_Render(state.layout, state.config, state.showTouchControls, state.showHamburgerMenu);
            break;
        case kQVMobileScreen_FileBrowser:
            RenderFileBrowser(ui, state);
            break;
        case kQVMobileScreen_GameBrowser:
            RenderGameBrowser(ui, state, window);
            break;
        case kQVMobileScreen_FirstRun:
            RenderFirstRunWizard(ui, state, window);
            break;
        case kQVMobileScreen_About:
            RenderMobileAbout(ui, state, window);
            break;
        case kQVMobileScreen_SetupWizard:
            // The wizard works on the machine itself: nothing is drawn without one.
            if (QVSimulator* sim = QVSettingsGetSimulator())
                RenderMobileSetupWizard(*sim, ui, state, window);
            break;
        case kQVMobileScreen_Settings:
            RenderSettings(ui, state, window);
            break;
        case kQVMobileScreen_Menu:
            RenderHamburgerMenu(ui, state, window);
            break;
        case kQVMobileScreen_DiskManager:
            RenderMobileDiskManager(ui, state, window);
            break;
        default:
            // No other screen has a page.
            break;
    }
    // The game browser's variant picker, over whichever screen opened it.
    GameBrowser_RenderOverlays(state);
    RenderMobileModalSheet(state);
}

// True means the event was used up here. Finger events go to the touch controls or the on-screen
// keyboard; on the other screens a finger that owns no control is handed back with false.
bool QVMobileUI_HandleEvent(const SDL_Event& event, QVUIState& ui, QVMobileUIState& state, QVSimulator* sim) {
    using namespace mobileui;
    switch (event.type) {
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION: {
            QVTouchNotifyFingerEvent();
            const SDL_FingerID id = event.tfinger.fingerId;
            // Owned fingers come before the screen tests. If a finger holds a control and the menu
            // opens, its release must still reach the control, and both control groups are passed
            // as shown for the same reason.
            if (IsOwned(id)) {
                QVTouchControls_HandleEvent(event, state.layout, state.config, true, true);
                if (event.type == SDL_FINGERUP)
                    RemoveGameOwnedFinger(id);
                return true;
            }
            if (state.screen != kQVMobileScreen_Game)
                return false;
            // The keyboard takes each finger that owns no control, even when there is no simulator
            // to type into, so nothing falls through to the controls it replaces.
            if (ui.showVirtualKeyboard) {
                if (sim)
                    QVUIVirtualKeyboard_HandleEvent(event, *sim, true);
                return true;
            }
            if (!state.showTouchControls && !state.showHamburgerMenu)
                return false;
            const bool used = QVTouchControls_HandleEvent(event, state.layout, state.config, state.showTouchControls,
                                                          state.showHamburgerMenu);
            if (used && event.type == SDL_FINGERDOWN)
                AddGameOwnedFinger(id);
            return used;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // For the mouse it matters whether the menu button is shown, not whether the touch
            // controls are. With a sheet, the error dialog or the on-screen keyboard open, the
            // click is handed back unused.
            if (state.screen != kQVMobileScreen_Game || !state.showHamburgerMenu || ui.showVirtualKeyboard ||
                g_state.mbInfoOpen || g_state.mbConfirmActive || QVUIIsEmuErrorDialogOpen())
                return false;
            return QVTouchControls_HandleEvent(event, state.layout, state.config, state.showTouchControls,
                                               state.showHamburgerMenu);
        default:
            return false;
    }
}

// ---- modals

void ShowInfoModal(const char* title, const char* text) {
    // Null becomes an empty text, and a second call replaces the first: there is no queue.
    mobileui::g_state.mInfoTitle = title ? title : "";
    mobileui::g_state.mInfoBody = text ? text : "";
    mobileui::g_state.mbInfoOpen = true;
}

void QVMobileUI_ShowInfoModal(const char* title, const char* text) { ShowInfoModal(title, text); }

void ShowConfirmDialog(const char* title, const char* text, std::function<void()> action) {
    mobileui::g_state.mConfirmTitle = title ? title : "";
    mobileui::g_state.mConfirmBody = text ? text : "";
    // A question still open is replaced and its action dropped unrun.
    mobileui::g_state.mConfirmAction = nullptr;
    mobileui::g_state.mConfirmAction = std::move(action);
    mobileui::g_state.mbConfirmActive = true;
}

void QVMobileUI_ShowConfirmDialog(const char* title, const char* text, std::function<void()>&& action) {
    ShowConfirmDialog(title, text, std::move(action));
}

bool QVMobileUI_IsInfoModalOpen() { return mobileui::g_state.mbInfoOpen; }
const std::string& QVMobileUI_GetInfoModalTitle() { return mobileui::g_state.mInfoTitle; }
const std::string& QVMobileUI_GetInfoModalText() { return mobileui::g_state.mInfoBody; }
bool QVMobileUI_IsConfirmDialogOpen() { return mobileui::g_state.mbConfirmActive; }
const std::string& QVMobileUI_GetConfirmDialogTitle() { return mobileui::g_state.mConfirmTitle; }
const std::string& QVMobileUI_GetConfirmDialogText() { return mobileui::g_state.mConfirmBody; }

void RenderMobileModalSheet(const QVMobileUIState& state) {
    using namespace mobileui;
    // Read once, so the whole frame draws the same kind of sheet even if a key below closes it.
    const bool confirm = g_state.mbConfirmActive;
    if (!confirm && !g_state.mbInfoOpen)
        return;
    const QVMobilePalette& pal = QVMobileGetPalette();
    const float c = g_state.mContentScale;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), display, QVMobileColorU32(pal.scrim));

    const QVTouchLayoutInsets& in = state.layout.insets;
    // As wide as the display less 32 units, within 260 to 520: at scale 1 and without insets, 400
    // pixels give 368, 1000 give 520 and 200 give 260.
    const float w = std::max(260 * c, std::min(display.x - (float)in.left - (float)in.right - 32 * c, 520 * c));
    const float x = (display.x - w) / 2;
    // The height is not known yet, so 260 units are assumed for centring: 800 pixels at scale 1
    // give a top of 270. On a low display the top stays 16 units below the inset.
    const float y = std::max((float)in.top + 16 * c, (float)in.top + (display.y - (float)in.top - (float)in.bottom - 260 * c) / 2);
    ImGui::SetNextWindowPos(ImVec2(x, y));
    ImGui::SetNextWindowSize(ImVec2(w, 0));
    // Focus is taken each frame, which keeps the sheet in front and the pad's navigation in it.
    ImGui::SetNextWindowFocus();

    ImGuiStyle& style = ImGui::GetStyle();
    // These two values are changed in the style itself and not on a stack, so they must be put
    // back after End.
    const float savedRounding = style.WindowRounding, savedBorder = style.WindowBorderSize;
    style.WindowRounding = 14 * c;
    style.WindowBorderSize = c;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::ColorConvertU32ToFloat4(QVMobileColorU32(pal.sheetBottom)));
    ImGui::PushStyleColor(ImGuiCol_Border, ImGui::ColorConvertU32ToFloat4(QVMobileColorU32(pal.sheetBorder)));
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                        ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin(confirm ? "##MobileConfirm" : "##MobileInfo", nullptr, kFlags)) {
        const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
        QVMobileDrawGradientRect(pos, ImVec2(pos.x + size.x, pos.y + size.y), QVMobileColorU32(pal.sheetTop),
                                 QVMobileColorU32(pal.sheetBottom), style.WindowRounding);
        const std::string& title = confirm ? g_state.mConfirmTitle : g_state.mInfoTitle;
        const std::string& body = confirm ? g_state.mConfirmBody : g_state.mInfoBody;
        ImGui::Dummy(ImVec2(0, 8 * c));
        if (!title.empty()) {
            ImGui::SetWindowFontScale(1.25f);
            ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(QVMobileColorU32(pal.titleText)));
            ImGui::TextUnformatted(title.c_str());
            ImGui::PopStyleColor();
            ImGui::SetWindowFontScale(1.0f);
            ImGui::Spacing();
            ImGui::Separator();
            ImGui::Spacing();
        }
        ImGui::PushTextWrapPos(w - 24 * c);
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(QVMobileColorU32(pal.text)));
        ImGui::TextUnformatted(body.c_str());
        ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
        ImGui::Dummy(ImVec2(0, 16 * c));
        ImGui::Separator();
        ImGui::Dummy(ImVec2(0, 8 * c));

        // Back is the same as Cancel for a question, so its action is not run.
        if (PadCancelPressed() ||
            (!ImGui::IsAnyItemActive() && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) ||
                                           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), false)))) {
            if (confirm)
                DestroyConfirmAction();
            else
                g_state.mbInfoOpen = false;
        }

        const float buttonH = 56 * c;
        if (confirm) {
            const float bw = (ImGui::GetContentRegionAvail().x - 12 * c) / 2;
            const bool cancel = QVTouchButton("Cancel", ImVec2(bw, buttonH), kQVTouchButtonStyle_Plain);
            QVUIRecordItemRect("Cancel");
            if (cancel)
                DestroyConfirmAction();
            ImGui::SameLine(0, 12 * c);
            const bool ok = QVTouchButton("Confirm", ImVec2(bw, buttonH), kQVTouchButtonStyle_Accent);
            QVUIRecordItemRect("Confirm");
            // Cancel or back may have closed the question earlier in this frame while the buttons
            // are still drawn; testing the flag keeps a dropped action from being run.
            if (ok && g_state.mbConfirmActive) {
                // The action is moved out and the question closed before the call, so an action
                // that asks another question does not have it wiped out afterwards. An empty
                // action just closes the sheet.
                std::function<void()> action = std::move(g_state.mConfirmAction);
                g_state.mConfirmAction = nullptr;
                g_state.mbConfirmActive = false;
                if (action)
                    action();
            }
        } else {
            const bool ok = QVTouchButton("OK", ImVec2(-1, buttonH), kQVTouchButtonStyle_Accent);
            QVUIRecordItemRect("OK");
            if (ok)
                g_state.mbInfoOpen = false;
        }
    }
    ImGui::End();
    ImGui::PopStyleColor(2);
    style.WindowRounding = savedRounding;
    style.WindowBorderSize = savedBorder;
}

// ---- gamepad

void QVMobileGamepad_Init() {
    if (mobileui::g_state.mbGamepadInited)
        return;
    mobileui::g_state.mbGamepadInited = true;
    // Navigation belongs to Gaming Mode (the shell's mode style keeps it in step afterwards): on
    // the desktop a focused window would take the keyboard from the machine.
    if (QVUIIsGamingMode())
        ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
}

void QVMobileGamepad_SetUIOwning(bool owning) { mobileui::g_state.mbUIOwning = owning; }
bool QVMobileGamepad_IsUIOwning() { return mobileui::g_state.mbUIOwning; }

bool QVMobileGamepad_IsReservedButton(int button) {
    return button == SDL_CONTROLLER_BUTTON_BACK || button == SDL_CONTROLLER_BUTTON_START;
}

// Works on presses only and returns true for Back and Start in all cases, so the two count as used
// even when nothing happens, as with Back in the game browser without a game.
bool QVMobileGamepad_HandleEvent(const SDL_Event& event, QVMobileUIState& state) {
    using namespace mobileui;
    if (event.type != SDL_CONTROLLERBUTTONDOWN)
        return false;
    switch (event.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_BACK:
            switch (state.screen) {
                case kQVMobileScreen_GameBrowser:
                    if (state.gameLoaded) {
                        state.screen = kQVMobileScreen_Game;
                        MachineResume();
                        // Set at once, because QVMobileUI_Render updates it only at the next frame
                        // and the UI would count as the pad's owner until then.
                        g_state.mbUIOwning = false;
                    }
                    break;
                case kQVMobileScreen_Menu:
                    QVMobileUI_CloseMenu(state);
                    g_state.mbUIOwning = false;
                    break;
                case kQVMobileScreen_Game:
                    if (state.gameLoaded)
                        QVMobileUI_OpenMenu(state);
                    else
                        state.screen = kQVMobileScreen_GameBrowser;
                    g_state.mbUIOwning = true;
                    break;
                default:
                    QVMobileUI_OpenMenu(state);
                    break;
            }
            return true;
        case SDL_CONTROLLER_BUTTON_START:
            // Without a game Start runs the bare machine: a cold reset and then resume. With one
            // it toggles the pause. The screen stays as it is either way.
            if (!state.gameLoaded) {
                MachineColdReset();
                MachineResume();
            } else if (MachinePaused()) {
                MachineResume();
            } else {
                MachinePause();
            }
            return true;
        default:
            return false;
    }
}

void QVMobileUI_ResetForTests() {
    // Leaves g_mobileState as it is. The gamepad set-up may run again afterwards, since its flag
    // is cleared too.
    mobileui::g_state = mobileui::State();
}
