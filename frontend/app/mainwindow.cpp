/*
 * Switches the main window between windowed and full screen, saves and restores its placement, and
 * composes its title from the simulator's configuration. Window calls go through g_platform, which
 * can be swapped. The last windowed geometry is shared state: restoring and saving refresh it
 * while the window is not full screen, and saving falls back on it when it is. Entering full
 * screen takes two ordered steps, QVApplyFullscreenMode to choose the mode and then SetFullscreen
 * to enter it. The title is rebuilt when the configuration counter or the profile id differs from
 * the last one seen.
 */
#include <frontend/app/mainwindow.h>

#include <base/registry.h>
#include <base/text.h>
#include <core/deviceids.h>
#include <core/devicemanager.h>
#include <cpu/cpu.h>
#include <frontend/ui/uihud.h>
#include <machine/options.h>
#include <machine/settings.h>
#include <machine/settingsfrontend.h>
#include <machine/simulator.h>

#include <SDL.h>

#include <algorithm>
#include <cstdio>

SDL_Window* g_pWindow = nullptr;

namespace mainwindow {

// SDL 2 has no separate "full-screen mode" property: the chosen mode is kept here and applied
// when full screen is entered (exclusive with a display mode, else desktop full screen).
class SDLMainWindowPlatform final : public IQVMainWindowPlatform {
public:
    // SDL_WINDOW_FULLSCREEN_DESKTOP contains the SDL_WINDOW_FULLSCREEN bit, so this one test is
    // true for both kinds of full screen.
    bool IsFullscreen(SDL_Window* w) override { return (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) != 0; }
    void GetPosition(SDL_Window* w, int& x, int& y) override { SDL_GetWindowPosition(w, &x, &y); }
    void GetSize(SDL_Window* w, int& width, int& height) override { SDL_GetWindowSize(w, &width, &height); }
    void SetPosition(SDL_Window* w, int x, int y) override { SDL_SetWindowPosition(w, x, y); }
    void SetSize(SDL_Window* w, int width, int height) override { SDL_SetWindowSize(w, width, height); }
    void SetTitle(SDL_Window* w, const char* utf8) override { SDL_SetWindowTitle(w, utf8); }
    int GetDisplayForWindow(SDL_Window* w) override { return SDL_GetWindowDisplayIndex(w); }

    std::vector<Area> GetUsableAreas() override {
        std::vector<Area> areas;
        const int count = SDL_GetNumVideoDisplays();
        for (int i = 0; i < count; ++i) {
            SDL_Rect r{};
            // A display whose bounds cannot be read still gets an entry, a zero-sized one, because
            // the list is indexed by display number. Such an area holds no point and fails the
            // minimum-size test in QVRestoreWindowPlacement.
            if (SDL_GetDisplayUsableBounds(i, &r) != 0)
                r = SDL_Rect{};
            areas.push_back({r.x, r.y, r.w, r.h});
        }
        return areas;
    }

    bool GetClosestFullscreenMode(int display, int width, int height, float refreshRate,
                                  DisplayMode& mode) override {
        SDL_DisplayMode want{};
        want.w = width;
        want.h = height;
        // SDL 2 takes whole hertz, so the rate is rounded: 59.94 becomes 60. A rate of 0 stays 0,
        // which SDL reads as unspecified.
        want.refresh_rate = (int)(refreshRate + 0.5f);
        SDL_DisplayMode got{};
        if (!SDL_GetClosestDisplayMode(display, &want, &got))
            return false;
        mode.mWidth = got.w;
        mode.mHeight = got.h;
        mode.mRefreshRate = got.refresh_rate;
        // Keeps the whole SDL mode, including the pixel format and driver data that DisplayMode
        // does not carry; SetFullscreenMode then overwrites just the size and rate.
        mSDLMode = got;
        return true;
    }

    // Records the choice without entering full screen. SetFullscreen reads mbExclusive, so this
    // has to run first; a null mode clears the flag and leaves mSDLMode as it was.
    void SetFullscreenMode(SDL_Window* w, const DisplayMode* mode) override {
        mbExclusive = mode != nullptr;
        if (mode) {
            mSDLMode.w = mode->mWidth;
            mSDLMode.h = mode->mHeight;
            mSDLMode.refresh_rate = mode->mRefreshRate;
            SDL_SetWindowDisplayMode(w, &mSDLMode);
        }
    }

    void SetFullscreen(SDL_Window* w, bool on) override {
        SDL_SetWindowFullscreen(w, on ? (mbExclusive ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP) : 0);
    }

private:
    SDL_DisplayMode mSDLMode{};
    bool mbExclusive = false;
};

SDLMainWindowPlatform g_sdlPlatform;
IQVMainWindowPlatform* g_platform = &g_sdlPlatform;
QVSimulator* g_captionSim = nullptr;

// Last geometry seen while windowed. A size of 0 means none has been recorded, and
// QVSaveWindowPlacement then writes no position or size.
int s_lastWindowedX = 0;
int s_lastWindowedY = 0;
int s_lastWindowedW = 0;
int s_lastWindowedH = 0;
int s_lastConfigCounter = -1;
int s_lastProfileId = -1;

// The value of SDL_WINDOWPOS_CENTERED. It doubles as the default for a missing X or Y entry, and
// SetPosition hands it to SDL, which centres the window.
constexpr int kCentredPosition = 0x2FFF0000;
constexpr const char* kPlacementKey = "Window Placement";

// Indexed by the simulator's numeric mode values, so the order in these tables must follow those
// values.
const char* const kHardwareNames[] = {"800", "XL", "5200", "XEGS", "1200XL", "XE", "1400XL"};
const char* const kVideoNames[] = {"NTSC", "PAL", "SECAM", "PAL-60", "NTSC-50"};
const char* const kMemoryNames[] = {"48K",        "52K",        "64K",        "128K", "320K Rambo",
                                    "576K",       "1088K",      "16K",        "8K",   "24K",
                                    "32K",        "40K",        "320K Compy", "576K Compy",
                                    "256K Rambo"};

template<size_t N>
const char* CaptionName(const char* const (&table)[N], int index) {
    return index >= 0 && (size_t)index < N ? table[index] : nullptr;
}

bool IsMainWindowFullscreen() { return g_pWindow && g_platform->IsFullscreen(g_pWindow); }

void SetMainWindowFullscreen(bool on) {
    // A request for the current state returns early, so a repeated call does not show or hide the
    // notification again.
    if (!g_pWindow || g_platform->IsFullscreen(g_pWindow) == on)
        return;
    if (on) {
        QVApplyFullscreenMode(g_pWindow);
        QVUIShowFullscreenNotification();
    } else {
        // Its advice is over once the window is back.
        QVUIHideFullscreenNotification();
    }
    g_platform->SetFullscreen(g_pWindow, on);
}

}  // namespace mainwindow


void QVSetMainWindowPlatform(IQVMainWindowPlatform* platform) {
    mainwindow::g_platform = platform ? platform : &mainwindow::g_sdlPlatform;
}

void QVMainWindowAttachSimulator(QVSimulator* sim) {
    // The pointer is kept, not owned: the simulator has to outlive its use in
    // QVUpdateWindowCaption or be detached with null first.
    mainwindow::g_captionSim = sim;
    if (sim)
        QVSetFullscreenHandlers(mainwindow::IsMainWindowFullscreen, mainwindow::SetMainWindowFullscreen);
    else
        QVSetFullscreenHandlers(nullptr, nullptr);
}

void QVMainWindowResetState() {
    mainwindow::s_lastWindowedX = mainwindow::s_lastWindowedY = mainwindow::s_lastWindowedW = mainwindow::s_lastWindowedH = 0;
    mainwindow::s_lastConfigCounter = -1;
    mainwindow::s_lastProfileId = -1;
}

void QVApplyFullscreenMode(SDL_Window* window) {
    const QVOptions& o = g_QVOptions;
    // Borderless wins over a configured size, and a size of 0 by 0 also means borderless. One zero
    // dimension alone still goes on to the search for a display mode.
    if (o.mbFullScreenBorderless || (o.mFullScreenWidth == 0 && o.mFullScreenHeight == 0)) {
        mainwindow::g_platform->SetFullscreenMode(window, nullptr);
        return;
    }
    const int display = mainwindow::g_platform->GetDisplayForWindow(window);
    // Without a display there is nothing to match, so the mode chosen by an earlier call stays in
    // force.
    if (display < 0)
        return;
    IQVMainWindowPlatform::DisplayMode mode;
    if (mainwindow::g_platform->GetClosestFullscreenMode(display, o.mFullScreenWidth, o.mFullScreenHeight,
                                             (float)(uint32)o.mFullScreenRefreshRate, mode)) {
        mainwindow::g_platform->SetFullscreenMode(window, &mode);
    } else {
        fprintf(stderr, "[Main] No matching fullscreen mode %ux%u@%u Hz, falling back to borderless\n",
                (unsigned)o.mFullScreenWidth, (unsigned)o.mFullScreenHeight, (unsigned)o.mFullScreenRefreshRate);
        mainwindow::g_platform->SetFullscreenMode(window, nullptr);
    }
}


void QVUpdateWindowedGeometry(SDL_Window* window) {
    if (!window || mainwindow::g_platform->IsFullscreen(window))
        return;
    mainwindow::g_platform->GetPosition(window, mainwindow::s_lastWindowedX, mainwindow::s_lastWindowedY);
    mainwindow::g_platform->GetSize(window, mainwindow::s_lastWindowedW, mainwindow::s_lastWindowedH);
}

void QVSaveWindowPlacement(SDL_Window* window) {
    if (!window)
        return;
    const bool fullscreen = mainwindow::g_platform->IsFullscreen(window);
    // In full screen the window's position and size describe the full-screen window, so the values
    // remembered from windowed use are saved instead.
    if (!fullscreen)
        QVUpdateWindowedGeometry(window);
    KQRegistryAppKey key(mainwindow::kPlacementKey, true, false);
    key.setBool("Fullscreen", fullscreen);
    if (mainwindow::s_lastWindowedW > 0 && mainwindow::s_lastWindowedH > 0) {
        key.setInt("X", mainwindow::s_lastWindowedX);
        key.setInt("Y", mainwindow::s_lastWindowedY);
        key.setInt("Width", mainwindow::s_lastWindowedW);
        key.setInt("Height", mainwindow::s_lastWindowedH);
    }
}

void QVRestoreWindowPlacement(SDL_Window* window) {
    if (!window)
        return;
    KQRegistryAppKey key(mainwindow::kPlacementKey, false, false);
    int w = key.getInt("Width", 0);
    int h = key.getInt("Height", 0);
    int x = key.getInt("X", mainwindow::kCentredPosition);
    int y = key.getInt("Y", mainwindow::kCentredPosition);
    // One missing coordinate is enough to centre both axes; the other saved value is then ignored.
    const bool centred = x == mainwindow::kCentredPosition || y == mainwindow::kCentredPosition;
    if (w > 0 && h > 0) {
        // The area that held the window's centre; else that of the window's own display.
        const std::vector<IQVMainWindowPlatform::Area> areas = mainwindow::g_platform->GetUsableAreas();
        const IQVMainWindowPlatform::Area* area = nullptr;
        // The 64-bit sums keep an extreme saved coordinate from overflowing int. Example: X 1800
        // with width 800 has its centre at 2200, so an area spanning 1920 to 3840 is chosen, and
        // the clamp below moves X to 1920.
        const sint64 cx = (sint64)x + w / 2, cy = (sint64)y + h / 2;
        for (const IQVMainWindowPlatform::Area& a : areas) {
            if (!centred && cx >= a.mX && cx < (sint64)a.mX + a.mWidth && cy >= a.mY && cy < (sint64)a.mY + a.mHeight)
                area = &a;
        }
        const int own = mainwindow::g_platform->GetDisplayForWindow(window);
        // An own display index of -1 or beyond the list falls back to the first area.
        if (!area && !areas.empty())
            area = &areas[own >= 0 && (size_t)own < areas.size() ? (size_t)own : 0];
        // std::clamp needs a low bound that is not above its high one, so an area smaller than
        // kQVMinWindowSize in either direction is refused before the clamps.
        if (area && area->mWidth >= kQVMinWindowSize && area->mHeight >= kQVMinWindowSize) {
            w = std::clamp(w, kQVMinWindowSize, area->mWidth);
            h = std::clamp(h, kQVMinWindowSize, area->mHeight);
            if (!centred) {
                // The size is already limited to the area here, which keeps the upper bound at or
                // above the lower one. An area starting at 1920 and 1920 wide lets a window 800
                // wide have X from 1920 to 3040.
                x = (int)std::clamp<sint64>(x, area->mX, (sint64)area->mX + area->mWidth - w);
                y = (int)std::clamp<sint64>(y, area->mY, (sint64)area->mY + area->mHeight - h);
            } else {
                x = y = mainwindow::kCentredPosition;
            }
            // The size goes first because SDL computes a centred position from the window's
            // current size.
            mainwindow::g_platform->SetSize(window, w, h);
            mainwindow::g_platform->SetPosition(window, x, y);
        } else {
            fprintf(stderr, "[Main] The saved window placement %dx%d fits no display; the window keeps its size\n", w,
                    h);
        }
    }
    // Records the windowed geometry before full screen is entered below, so a run that ends in
    // full screen still has values to save.
    if (!mainwindow::g_platform->IsFullscreen(window))
        QVUpdateWindowedGeometry(window);
    if (key.getBool("Fullscreen", false)) {
        QVApplyFullscreenMode(window);
        mainwindow::g_platform->SetFullscreen(window, true);
        QVUIShowFullscreenNotification();
    }
}

// The separator goes in front of a segment when the text already holds something, so the first
// segment starts without one.
void AppendSegment(std::string& text, const char* segment) {
    if (!text.empty())
        text += " / ";
    if (segment && *segment)
        text += segment;
}

// Example: modes 1, 1 and 2 with BASIC on and CPU kind 1 give the segments "XL / PAL / 64K / BASIC
// / 65C02", placed after " - " behind the profile name in brackets.
std::string QVComposeWindowCaption(const QVWindowCaptionInfo& info, const std::string& profileName) {
    std::string title = "QuelvanSDL/Linux/x64 dev [prerelease]";
    if (!profileName.empty())
        title += " [" + profileName + "]";

    std::string segments;
    for (const char* name : {mainwindow::CaptionName(mainwindow::kHardwareNames, info.mHardwareMode), mainwindow::CaptionName(mainwindow::kVideoNames, info.mVideoStandard),
                             mainwindow::CaptionName(mainwindow::kMemoryNames, info.mMemoryMode)})
        if (name)
            AppendSegment(segments, name);
    if (info.mbU1MB)
        AppendSegment(segments, "U1MB");
    if (info.mbVBXE)
        AppendSegment(segments, "VBXE");
    if (info.mbRapidus)
        AppendSegment(segments, "Rapidus");
    if (info.mbBASIC)
        AppendSegment(segments, "BASIC");
    // Kind 0 matches neither branch, so a plain 6502 adds no segment.
    if (info.mCPUKind == 2) {
        char cpu[48] = "65C816";
        // Each subcycle counts for 1.79 MHz and three significant digits are printed: 4 gives
        // 7.16MHz, 12 gives 21.5MHz. A count below 2 leaves the bare CPU name.
        if (info.mCPUSubCycles >= 2)
            snprintf(cpu, sizeof cpu, "65C816 @ %.3gMHz", info.mCPUSubCycles * 1.79);
        AppendSegment(segments, cpu);
    } else if (info.mCPUKind == 1) {
        AppendSegment(segments, "65C02");
    }
    if (!segments.empty())
        title += " - " + segments;
    return title;
}

QVWindowCaptionInfo QVGetWindowCaptionInfo(QVSimulator& sim) {
    QVWindowCaptionInfo info;
    info.mHardwareMode = (int)sim.GetHardwareMode();
    info.mVideoStandard = (int)sim.GetVideoStandard();
    info.mMemoryMode = (int)sim.GetMemoryMode();
    info.mbU1MB = sim.IsUltimate1MBEnabled();
    // VBXE is recognised by a device offering its interface, not by a simulator flag; a null
    // device manager counts as no VBXE.
    info.mbVBXE = sim.GetDeviceManager() && sim.GetDeviceManager()->GetInterface(kQVDeviceIID_VBXEDevice);
    info.mbRapidus = sim.IsRapidusEnabled();
    info.mbBASIC = sim.IsBASICEnabled();
    info.mCPUKind = (int)sim.GetCPUMode();
    info.mCPUSubCycles = sim.GetCPUSubCycles();
    return info;
}

void QVUpdateWindowCaption() {
    if (!g_pWindow || !mainwindow::g_captionSim)
        return;
    const int counter = (int)mainwindow::g_captionSim->GetConfigChangeCounter();
    const int profile = (int)QVSettingsGetCurrentProfileId();
    // Keeps repeated calls cheap, as the title is composed again just after a change.
    // QVMainWindowResetState puts both remembered values back to -1, which makes the next call
    // rebuild unless the current values are -1 themselves.
    if (counter == mainwindow::s_lastConfigCounter && profile == mainwindow::s_lastProfileId)
        return;
    mainwindow::s_lastConfigCounter = counter;
    mainwindow::s_lastProfileId = profile;

    // The profile name is wide text, while SetTitle takes UTF-8.
    const KQStringA name = KQTextWToU8(QVSettingsProfileGetName((uint32)profile));
    const std::string title =
        QVComposeWindowCaption(QVGetWindowCaptionInfo(*mainwindow::g_captionSim), std::string(name.c_str(), name.size()));
    mainwindow::g_platform->SetTitle(g_pWindow, title.c_str());
}

QVAndroidSafeInsets QVAndroid_GetSafeInsets() { return {}; }
void QVAndroid_InvalidateSafeInsets() {}
bool QVAndroid_RequestStoragePermission() { return false; }
// Permission counts as held from the start here, although a request for it reports false.
bool QVAndroid_HasStoragePermission() { return true; }
std::string QVAndroid_GetPublicDownloadsDir() { return {}; }
bool QVAndroid_OpenManageStorageSettings() { return false; }
void QVAndroid_Vibrate(int) {}
void QVAndroid_SetImmersiveMode(bool) {}

const std::vector<QVAndroidVolume>& QVAndroid_GetStorageVolumes() {
    // Static because the function returns a reference, which has to stay valid after the call.
    static const std::vector<QVAndroidVolume> volumes;
    return volumes;
}

void QVAndroid_InvalidateStorageVolumes() {}
