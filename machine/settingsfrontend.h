// Values the settings categories exchange that belong to parts of the program built later (the
// application shell's display, input and pacing, the host audio output, the cassette deck's
// decoder options, the debugger's preferences, the disk drives' emulation modes and sounds).
// Until those parts exist the values live in one plain record behind the getters and setters
// the settings exchanges call; the parts take them over from here.
#pragma once

#include <base/function.h>
#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>

class KQRegistryKey;

inline constexpr int kQVFrontEndDiskCount = 15;

struct QVFrontEndKeyboardOptions {
    bool mbRawKeys = true;
    bool mbFullRawKeys = false;
    int mArrowKeyMode = 0;  // 0-2
    int mLayoutMode = 0;    // 0-2
    bool mbAllowShiftOnColdReset = false;
    bool mbEnableFunctionKeys = false;
    bool mbAllowInputMapOverlap = false;
    bool mbAllowInputMapModifierOverlap = false;
};

struct QVFrontEndSettings {
    // environment
    bool mbPauseWhenInactive = true;
    uint32 mResetFlags = 1;
    KQStringA mWindowCaptionTemplate;

    // view
    int mDisplayFilterMode = 3;  // 0 point, 1 bilinear, 2 bicubic, 3 default, 4 sharp bilinear
    int mViewFilterSharpness = 0;
    int mDisplayStretchMode = 1;  // 0 fit, 1 aspect, 2 square, 3 integral square, 4 integral aspect
    bool mbDisplayIndicators = true;
    bool mbDisplayPadIndicators = false;
    bool mbPointerAutoHide = true;
    bool mbConstrainMouseFullScreen = false;
    bool mbTargetPointerVisible = false;
    bool mbDrawPadBounds = false;
    bool mbDrawPadPointers = false;
    KQStringW mCustomEffectPath;
    float mDisplayZoom = 1.0f;
    float mDisplayPanX = 0.0f;
    float mDisplayPanY = 0.0f;
    bool mbMenuAutoHide = false;
    bool mbShowFPS = false;
    KQStringA mAltOutputName;
    bool mbAltViewEnabled = false;
    bool mbAltViewAutoswitching = true;
    int mEnhancedTextMode = 0;  // 0-2
    // Called by QVUISetEnhancedTextMode after a change: the front end switches the machine's
    // virtual text screen.
    void (*mpEnhancedTextModeChanged)(int mode) = nullptr;
    // The screen mask of the display's effects.
    uint8 mScreenMaskType = 0;  // "none", "aperture_grille", "dot_triad", "slot_mask"
    float mScreenMaskColorClocksPerDot = 1.0f;  // 0.01-10
    float mScreenMaskOpenness = 0.5f;  // 0.25-1
    bool mbScreenMaskIntensityCompensation = true;

    // input
    bool mbMouseAutoCapture = true;
    bool mbRawInput = false;
    int mLightGunOffsetX = 0;
    int mLightGunOffsetY = 0;
    int mLightPenOffsetX = 0;
    int mLightPenOffsetY = 0;
    uint8 mLightPenNoiseMode = 0;  // "none", "low", "high"
    kqfastvector<uint32> mCustomKeyMap;
    QVFrontEndKeyboardOptions mKeyboard;
    // Called by QVUIInitVirtualKeyMap: the front end takes the options and the custom layout over.
    void (*mpKeyboardOptionsChanged)(const QVFrontEndKeyboardOptions& options) = nullptr;
    // Stick analog dead zone, stick digital dead zone, stick analog power, trigger analog dead
    // zone, trigger digital dead zone, trigger analog power; the powers as the bit patterns of
    // their floats (1065353216 is 1.0).
    int mJoystickTransforms[6] = {9830, 29491, 1065353216, 3276, 13107, 1065353216};
    // The joystick manager's transforms into the record (true) or out of it (false).
    void (*mpJoystickTransformsSync)(bool toSettings) = nullptr;
    // The input manager's maps and selections, stored in the keys handed over; empty: nothing.
    kqfunction<void(KQRegistryKey&, bool write)> mInputMapsExchange;
    kqfunction<void(KQRegistryKey&, bool write, uint32 controllerType)> mInputSelectionsExchange;

    // speed
    float mSpeedModifier = 0.0f;  // 0 = normal speed
    int mFrameRateMode = 0;       // 0-2
    bool mbFrameRateVSyncAdaptive = true;
    bool mbTurbo = false;
    bool mbRewindEnabled = true;

    bool mbFullScreen = false;

    // sound: the host output
    float mVolume = 0.5f;
    bool mbMute = false;
    int mLatency = 80;       // ms
    int mExtraBuffer = 100;  // ms
    int mAudioApi = 0;       // 0-4
    float mMixLevels[2] = {0.8f, 1.0f};  // drive sounds, Covox

    // the cassette deck's decoder
    uint8 mCassetteTurboMode = 0;
    uint8 mCassettePolarityMode = 0;
    uint8 mCassetteTurboDecodeMode = 0;
    uint8 mCassetteDirectSenseMode = 0;
    bool mbCassetteFSKSpeedCompensation = false;
    bool mbCassetteCrosstalkReduction = false;
    bool mbCassetteVBIAvoidance = false;
    bool mbCassetteLoadDataAsAudio = false;

    // disk drives D1: to D15:
    int mDiskEmulationMode[kQVFrontEndDiskCount] = {};  // 0-11
    bool mbDriveSounds[kQVFrontEndDiskCount] = {};

    // boot
    uint32 mBootUnloadMask = 7;  // bit 0 disks, bit 1 cartridges, bit 2 tapes
    bool mbRandomizeLaunchDelay = true;

    // the debugger's preferences, exchanged only while a debugger exists
    bool mbDebuggerPresent = false;
    bool mbBreakOnEXERunAddr = false;
    uint8 mSymbolLoadMode[2] = {};  // before and after start: "default", "disabled", "deferred", "enabled"
    uint8 mScriptAutoLoadMode = 0;  // "default", "disabled", "asktoload", "enabled"
    bool mbAutoLoadSystemSymbols = true;
    bool mbDebugLinkEnabled = false;

    // Counters of the refresh requests the settings make of the front end.
    uint32 mPortMenuReloads = 0;
    uint32 mSpeedTimingUpdates = 0;
    uint32 mDisplayResizes = 0;
    uint32 mVirtualKeyMapInits = 0;
    uint32 mCPUHistorySyncs = 0;
};

QVFrontEndSettings& QVGetFrontEndSettings();

// The front end's refresh requests.
void QVReloadPortMenus();
void QVUIUpdateSpeedTiming();
void QVUIResizeDisplay();
void QVSyncCPUHistoryState();
void QVUIInitVirtualKeyMap(const QVFrontEndKeyboardOptions& options);

bool QVUIGetPauseWhenInactive();
void QVUISetPauseWhenInactive(bool enable);
uint32 QVUIGetResetFlags();
void QVUISetResetFlags(uint32 flags);
const char* QVUIGetWindowCaptionTemplate();
void QVUISetWindowCaptionTemplate(const char* text);
int QVUIGetEnhancedTextMode();
void QVUISetEnhancedTextMode(int mode);
uint32 QVUIGetBootUnloadStorageMask();
void QVUISetBootUnloadStorageMask(uint32 mask);
// Full screen: the window's own state once the front end has installed its handlers (null
// handlers remove them); until then the value is only kept.
bool QVUIGetFullscreen();
void QVSetFullscreen(bool enable);
void QVSetFullscreenHandlers(bool (*get)(), void (*set)(bool));
