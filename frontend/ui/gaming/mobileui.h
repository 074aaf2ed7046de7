// Gaming Mode's spine: the one state record (g_mobileState) with the settings kept under
// "Mobile", the per-frame choice of the screen that is drawn, the routing of touch and mouse
// events to the on-screen controls and the virtual keyboard (fingers the controls took keep
// reaching them whatever the screen), the menu that pauses the machine, the gamepad's Back and
// Start, and the information modal and confirmation dialog every Gaming Mode page uses. The
// machine is reached through the UI's IQVUIMachine. UI thread only.
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <frontend/ui/gaming/touchcontrols.h>

#include <functional>
#include <string>

union SDL_Event;
struct SDL_Window;
class QVSimulator;
struct QVUIState;

enum QVMobileScreen : uint32 {
    kQVMobileScreen_Game = 0,
    kQVMobileScreen_Menu = 1,
    kQVMobileScreen_FileBrowser = 2,
    kQVMobileScreen_Settings = 3,
    kQVMobileScreen_FirstRun = 4,
    kQVMobileScreen_About = 5,
    kQVMobileScreen_DiskManager = 6,
    kQVMobileScreen_GameBrowser = 7,
    kQVMobileScreen_SetupWizard = 8,
};

struct QVMobileUIState {
    uint32 screen = kQVMobileScreen_Game;  // QVMobileScreen
    // Its insets are also the safe area the pages and the modal sheet keep clear.
    QVTouchLayout layout;
    QVTouchLayoutConfig config;
    sint32 fileBrowserSelection = -1;
    bool audioMuted = false;
    // A game was started in Gaming Mode (by the pages that boot media, or a restored state).
    bool gameLoaded = false;
    bool autoSaveOnSuspend = true;
    bool autoRestoreOnStart = true;
    bool fxScanlines = false;
    bool fxBloom = false;
    bool fxDistortion = false;
    bool fxApertureGrille = false;
    bool fxVignette = true;
    uint32 performancePreset = 1;  // 0 Efficient, 1 Balanced, 2 Quality, 3 Custom
    uint32 interfaceScale = 1;     // index into kInterfaceScaleFactors
    bool showTouchControls = false;
    bool showHamburgerMenu = true;
    bool fullScreenImmersive = false;
};

extern QVMobileUIState g_mobileState;

// Small, Standard, Large.
inline constexpr float kInterfaceScaleFactors[3] = {0.75f, 1.0f, 1.25f};

// ---- settings ("Mobile")
// Nothing changes when the key does not exist; out-of-range or wrongly typed values load as
// their defaults or limits. The file browser folder and the two flags are not read here.
void QVMobileUI_LoadConfig(QVMobileUIState& state);
// Writes the sixteen settings in their fixed order and flushes the settings file once; nothing
// when the key cannot be created.
void QVMobileUI_SaveConfig(const QVMobileUIState& state);
void SaveFileBrowserDir(const KQStringW& dir);
bool IsFirstRunComplete();
bool IsPermissionAsked();
void SetFirstRunComplete();
void SetPermissionAsked();
bool QVMobileUI_IsFirstRun();
// The quick-save file of the settings folder ("quicksave.qvstate2").
KQStringW QuickSaveStatePath();

// ---- start-up
// The gamepad's navigation, then the file browser's start folder: the stored one, else the
// home folder ($HOME, else the password database), else "/".
void QVMobileUI_Init();
const KQStringW& QVMobileUI_GetFileBrowserDir();
void QVMobileUI_SetFileBrowserDir(const KQStringW& dir);
// Set when the file browser must list its folder again; taken (and cleared) by the browser.
bool QVMobileUI_TakeFileBrowserRefresh();

// ---- screens
// Pauses the machine (remembering whether it was paused already), lets go of the on-screen
// controls and shows the menu.
void QVMobileUI_OpenMenu(QVMobileUIState& state);
// Back to the game; the machine resumes unless it was paused before the menu opened.
void QVMobileUI_CloseMenu(QVMobileUIState& state);
void QVMobileUI_SwitchToGameBrowser();
void QVMobileUI_OpenFileBrowser(QVMobileUIState& state);
void QVMobileUI_OpenSettings(QVMobileUIState& state);
// The settings on their online-play page, returning to the screen shown now.
void QVMobileUI_OpenOnlinePlaySettings();
void QVMobileUI_InvalidateFileBrowser();
// The settings pages' place: the page shown, the screen Back returns to and whether it returns to
// the online-play screens.
struct QVMobileSettingsReturn {
    sint32 page = 0;
    uint32 returnScreen = kQVMobileScreen_GameBrowser;
    bool returnToNetplayHub = false;
};
QVMobileSettingsReturn& QVMobileUI_SettingsReturn();

// A full-screen page: the display filled with the palette's background and the borderless,
// immovable window `name` over it inside the safe area. False when the window is hidden; end it
// with QVMobileUI_EndPage either way.
bool QVMobileUI_BeginPage(const char* name, const QVMobileUIState& state);
void QVMobileUI_EndPage();
// The pages' back keys this frame: none while the information modal or the confirmation dialog
// is open; else the pad's right face button, or Escape or Backspace while no widget is active
// (presses only, no key repeat).
bool QVMobileUI_BackPressed();

// While an online session runs (`IQVUIMachine::IsNetplaySessionEngaged`) a change to one machine
// would leave the other behind: the information modal "Online Session" with the text, and true.
bool QVMobileUI_RefuseDuringSession(const char* text);
// The refusal's text for a change of disks.
extern const char* const kQVMobileSessionDiskText;

// The content scale every Gaming Mode page multiplies its sizes by (the display's content scale
// times the interface scale factor), as of the last frame.
float QVMobileUI_GetContentScale();

// ---- frame and events
// Between the UI frame's begin and end: the screen's page, the overlays, then the modal sheet.
// The window size is the UI's display size.
void QVMobileUI_Render(QVUIState& ui, QVMobileUIState& state, SDL_Window* window);
// True when consumed. The simulator drives the virtual keyboard (may be null: then the keyboard
// takes the event without acting on it).
bool QVMobileUI_HandleEvent(const SDL_Event& event, QVUIState& ui, QVMobileUIState& state, QVSimulator* sim);

// ---- modals
// Null texts count as empty. A second call replaces the texts of an open modal.
void ShowInfoModal(const char* title, const char* text);
void QVMobileUI_ShowInfoModal(const char* title, const char* text);
// Replaces any waiting action (destroyed unrun). Confirm closes the dialog before the action
// runs, so that the action may open a new one; Cancel, B, Escape and Backspace destroy it.
void ShowConfirmDialog(const char* title, const char* text, std::function<void()> action);
void QVMobileUI_ShowConfirmDialog(const char* title, const char* text, std::function<void()>&& action);
bool QVMobileUI_IsInfoModalOpen();
// The texts of the information modal last shown.
const std::string& QVMobileUI_GetInfoModalTitle();
const std::string& QVMobileUI_GetInfoModalText();
bool QVMobileUI_IsConfirmDialogOpen();
// The texts of the confirmation dialog last shown.
const std::string& QVMobileUI_GetConfirmDialogTitle();
const std::string& QVMobileUI_GetConfirmDialogText();
void RenderMobileModalSheet(const QVMobileUIState& state);

// ---- gamepad
void QVMobileGamepad_Init();
void QVMobileGamepad_SetUIOwning(bool owning);
// While Gaming Mode is active and this is set, the joystick manager's poll feeds no gamepad to
// the machine.
bool QVMobileGamepad_IsUIOwning();
// Back (4) and Start (6).
bool QVMobileGamepad_IsReservedButton(int button);
// Back and Start: menu, game browser, pause and resume, a cold start without a game.
bool QVMobileGamepad_HandleEvent(const SDL_Event& event, QVMobileUIState& state);

// Forgets the modals, the owned fingers, the menu's pause and the gamepad's flags (tests).
void QVMobileUI_ResetForTests();
