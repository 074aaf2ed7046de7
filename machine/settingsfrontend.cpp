#include <machine/settingsfrontend.h>

QVFrontEndSettings& QVGetFrontEndSettings() {
    static QVFrontEndSettings settings;
    return settings;
}

void QVReloadPortMenus() { ++QVGetFrontEndSettings().mPortMenuReloads; }
void QVUIUpdateSpeedTiming() { ++QVGetFrontEndSettings().mSpeedTimingUpdates; }
void QVUIResizeDisplay() { ++QVGetFrontEndSettings().mDisplayResizes; }
void QVSyncCPUHistoryState() { ++QVGetFrontEndSettings().mCPUHistorySyncs; }
void QVUIInitVirtualKeyMap(const QVFrontEndKeyboardOptions& options) {
    QVFrontEndSettings& fe = QVGetFrontEndSettings();
    ++fe.mVirtualKeyMapInits;
    if (fe.mpKeyboardOptionsChanged)
        fe.mpKeyboardOptionsChanged(options);
}

bool QVUIGetPauseWhenInactive() { return QVGetFrontEndSettings().mbPauseWhenInactive; }
void QVUISetPauseWhenInactive(bool enable) { QVGetFrontEndSettings().mbPauseWhenInactive = enable; }
uint32 QVUIGetResetFlags() { return QVGetFrontEndSettings().mResetFlags; }
void QVUISetResetFlags(uint32 flags) { QVGetFrontEndSettings().mResetFlags = flags; }
const char* QVUIGetWindowCaptionTemplate() { return QVGetFrontEndSettings().mWindowCaptionTemplate.c_str(); }
void QVUISetWindowCaptionTemplate(const char* text) { QVGetFrontEndSettings().mWindowCaptionTemplate = text ? text : ""; }
int QVUIGetEnhancedTextMode() { return QVGetFrontEndSettings().mEnhancedTextMode; }
void QVUISetEnhancedTextMode(int mode) {
    QVFrontEndSettings& fe = QVGetFrontEndSettings();
    if (fe.mEnhancedTextMode == mode)
        return;
    fe.mEnhancedTextMode = mode;
    if (fe.mpEnhancedTextModeChanged)
        fe.mpEnhancedTextModeChanged(mode);
}
uint32 QVUIGetBootUnloadStorageMask() { return QVGetFrontEndSettings().mBootUnloadMask; }
void QVUISetBootUnloadStorageMask(uint32 mask) { QVGetFrontEndSettings().mBootUnloadMask = mask; }
namespace settingsfrontend {
bool (*g_getFullscreen)() = nullptr;
void (*g_setFullscreen)(bool) = nullptr;
}  // namespace settingsfrontend

bool QVUIGetFullscreen() {
    return settingsfrontend::g_getFullscreen ? settingsfrontend::g_getFullscreen() : QVGetFrontEndSettings().mbFullScreen;
}

void QVSetFullscreen(bool enable) {
    QVGetFrontEndSettings().mbFullScreen = enable;
    if (settingsfrontend::g_setFullscreen)
        settingsfrontend::g_setFullscreen(enable);
}

void QVSetFullscreenHandlers(bool (*get)(), void (*set)(bool)) {
    settingsfrontend::g_getFullscreen = get;
    settingsfrontend::g_setFullscreen = set;
}
