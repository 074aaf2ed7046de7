// The main window after its creation: full screen on and off with the configured display mode,
// its placement remembered across runs under "Window Placement" (and brought back only within
// the usable area of a display), and a title that names the emulated machine. Everything acts on g_pWindow on the main thread. The window system is
// reached through IQVMainWindowPlatform (SDL by default) so that the rules can be checked
// without a display.
#pragma once

#include <base/types.h>

#include <string>
#include <vector>

struct SDL_Window;
class QVSimulator;

extern SDL_Window* g_pWindow;

// The few window-system calls the main window makes. The SDL one maps exclusive and desktop
// full screen onto SDL's window flags and display modes.
class IQVMainWindowPlatform {
public:
    struct DisplayMode {
        int mWidth = 0;
        int mHeight = 0;
        int mRefreshRate = 0;
    };
    struct Area {
        int mX = 0;
        int mY = 0;
        int mWidth = 0;
        int mHeight = 0;
    };
    virtual ~IQVMainWindowPlatform() = default;
    virtual bool IsFullscreen(SDL_Window* w) = 0;
    virtual void GetPosition(SDL_Window* w, int& x, int& y) = 0;
    virtual void GetSize(SDL_Window* w, int& width, int& height) = 0;
    virtual void SetPosition(SDL_Window* w, int x, int y) = 0;
    virtual void SetSize(SDL_Window* w, int width, int height) = 0;
    virtual void SetTitle(SDL_Window* w, const char* utf8) = 0;
    // The display the window is on, -1 for none.
    virtual int GetDisplayForWindow(SDL_Window* w) = 0;
    // The usable area of each display (the desktop less its panels and docks), by display
    // index; empty when none can be read.
    virtual std::vector<Area> GetUsableAreas() = 0;
    virtual bool GetClosestFullscreenMode(int display, int width, int height, float refreshRate,
                                          DisplayMode& mode) = 0;
    // The mode full screen will use: a display mode, or null for desktop full screen.
    virtual void SetFullscreenMode(SDL_Window* w, const DisplayMode* mode) = 0;
    virtual void SetFullscreen(SDL_Window* w, bool on) = 0;
};

// Null restores the SDL platform.
void QVSetMainWindowPlatform(IQVMainWindowPlatform* platform);

// Ties the window to the program: the simulator whose configuration the title shows, and the
// full-screen switch behind QVSetFullscreen and QVUIGetFullscreen (machine/settingsfrontend.h),
// which the menus, commands, settings and debugger call. Null undoes it.
void QVMainWindowAttachSimulator(QVSimulator* sim);

void QVApplyFullscreenMode(SDL_Window* window);
void QVUpdateWindowedGeometry(SDL_Window* window);
void QVSaveWindowPlacement(SDL_Window* window);
// Puts the window where the last run left it, clamped to the usable area of the display that
// held its centre (or of its own display): a saved size larger than the area shrinks to it, a
// position off the area moves onto it. A saved size that is not positive, or an area smaller
// than kQVMinWindowSize, leaves the window as it was created.
void QVRestoreWindowPlacement(SDL_Window* window);
inline constexpr int kQVMinWindowSize = 64;
void QVUpdateWindowCaption();

// The title's pieces. The indices are the simulator's hardware, video and memory modes; names
// outside the tables are left out.
struct QVWindowCaptionInfo {
    int mHardwareMode = 0;
    int mVideoStandard = 0;
    int mMemoryMode = 0;
    bool mbU1MB = false;
    bool mbVBXE = false;
    bool mbRapidus = false;
    bool mbBASIC = false;
    // 0 6502, 1 65C02, 2 65C816.
    int mCPUKind = 0;
    uint32 mCPUSubCycles = 1;
};
QVWindowCaptionInfo QVGetWindowCaptionInfo(QVSimulator& sim);
std::string QVComposeWindowCaption(const QVWindowCaptionInfo& info, const std::string& profileName);
void AppendSegment(std::string& text, const char* segment);

// Forgets the remembered windowed geometry and the caption's last configuration (start-up state).
void QVMainWindowResetState();

// The mobile platforms' hooks; on this platform they do nothing or give fixed answers.
struct QVAndroidSafeInsets {
    float mLeft = 0;
    float mTop = 0;
    float mRight = 0;
    float mBottom = 0;
};
struct QVAndroidVolume {
    std::string mPath;
    std::string mLabel;
    uint32 mFlags = 0;
};
QVAndroidSafeInsets QVAndroid_GetSafeInsets();
void QVAndroid_InvalidateSafeInsets();
bool QVAndroid_RequestStoragePermission();
bool QVAndroid_HasStoragePermission();
std::string QVAndroid_GetPublicDownloadsDir();
bool QVAndroid_OpenManageStorageSettings();
void QVAndroid_Vibrate(int milliseconds);
void QVAndroid_SetImmersiveMode(bool on);
const std::vector<QVAndroidVolume>& QVAndroid_GetStorageVolumes();
void QVAndroid_InvalidateStorageVolumes();
