// The front end's options and actions that the emulation core, the settings exchange and the UI
// reach through QVUIGet/QVUISet/QVUI functions: display filtering and stretching, indicators,
// pointer handling, speed and warp, mouse capture, the hardware, memory and OS switches, device
// front-panel buttons and light pen recalibration. The values live in the front end's settings
// record (machine/settingsfrontend.h), which the settings exchange loads and saves; the actions
// reach the machine through the UI's machine (QVUIGetMachine) and IQVUIStateHost. Main thread
// only.
#pragma once

#include <base/function.h>
#include <base/string.h>
#include <base/types.h>
#include <machine/machineconfig.h>
#include <machine/settingsfrontend.h>

#include <vector>

struct SDL_Window;
class IQVAsyncDispatcher;
class IQVDeviceButtons;
class IQVDeviceVideoManager;
class IQVDeviceVideoOutput;
class IQVUIRenderer;

// The light pen/gun port: trigger callbacks get (device kind flag, x, y).
class IQVUILightPenPort {
public:
    using TriggerFn = kqfunction<void(bool kind, sint32 x, sint32 y)>;
    virtual void AddTriggerCallback(const TriggerFn* fn) = 0;
    virtual void RemoveTriggerCallback(const TriggerFn* fn) = 0;
    virtual void ApplyCorrection(sint32 dx, sint32 dy) = 0;

protected:
    ~IQVUILightPenPort() = default;
};

// What the accessors ask of the machine and the services around it.
class IQVUIStateHost {
public:
    virtual bool IsNetplayActive() = 0;
    virtual void SetTurboModeEnabled(bool enable) = 0;
    virtual void SetGTIAVSyncAdaptive(bool enable) = 0;
    virtual void SetVirtualScreenEnabled(bool enable) = 0;
    virtual void PushBreak() = 0;

    // Beside the configuration that the UI's machine (frontend/ui/uimachine.h) reads and sets:
    // the selected OS image, the firmware manager's type of an image (1 800 OS-A ... 6 1200XL
    // OS; false when unknown) and the 5200's default cartridge.
    virtual uint64 GetKernelId() = 0;
    virtual bool GetFirmwareType(uint64 id, uint32& type) = 0;
    virtual void LoadDefault5200Cartridge() = 0;
    virtual void ApplyAdaptiveInputAfterHardwareSwitch() = 0;
    virtual uint32 GetCurrentProfileId() = 0;
    virtual uint32 GetDefaultProfileId(uint32 family) = 0;
    virtual void SwitchProfile(uint32 id) = 0;

    // Devices with front-panel buttons, and the device manager's change count.
    virtual uint32 GetDeviceChangeCount() = 0;
    virtual void GetButtonDevices(std::vector<IQVDeviceButtons*>& devices) = 0;

    virtual bool GetDriveSoundsEnabled(int disk) = 0;
    virtual void SetDriveSoundsEnabled(int disk, bool enable) = 0;
    virtual void ClearPendingHeldKey() = 0;
    virtual void ClearPendingHeldConsoleSwitches() = 0;

    // Mouse capture: an input manager exists, an active mapping uses the mouse (absolutely),
    // the machine runs.
    virtual bool HasInputManager() = 0;
    virtual bool IsMouseMapped() = 0;
    virtual bool IsMouseAbsoluteMapped() = 0;
    virtual bool IsRunning() = 0;
    virtual void SetMouseGrab(SDL_Window* window, bool grab) = 0;
    virtual void SetRelativeMouseMode(SDL_Window* window, bool relative) = 0;

    // Null when absent.
    virtual IQVUILightPenPort* GetLightPenPort() = 0;
    virtual IQVUIRenderer* GetUIRenderer() = 0;
    // The machine's registry of alternate video outputs; null: none.
    virtual IQVDeviceVideoManager* GetVideoManager() { return nullptr; }

protected:
    ~IQVUIStateHost() = default;
};

// Null: the actions that need the machine do nothing.
void QVUISetStateHost(IQVUIStateHost* host);
// The host that the front end's machine provides, from main.
IQVUIStateHost* QVUIGetStateHost();
// Returns every value to its default and ends a light pen recalibration. For tests.
void QVUIResetStateForTests();

// Values.
int QVUIGetDisplayFilterMode();
void QVUISetDisplayFilterMode(int mode);
int QVUIGetViewFilterSharpness();
void QVUISetViewFilterSharpness(int sharpness);
int QVUIGetDisplayStretchMode();
void QVUISetDisplayStretchMode(int mode);
bool QVUIGetDisplayIndicators();
void QVUISetDisplayIndicators(bool enable);
bool QVUIGetDisplayPadIndicators();
void QVUISetDisplayPadIndicators(bool enable);
bool QVUIGetDrawPadBoundsEnabled();
void QVUISetDrawPadBoundsEnabled(bool enable);
bool QVUIGetDrawPadPointersEnabled();
void QVUISetDrawPadPointersEnabled(bool enable);
bool QVUIGetPointerAutoHide();
void QVUISetPointerAutoHide(bool enable);
bool QVUIGetConstrainMouseFullScreen();
void QVUISetConstrainMouseFullScreen(bool enable);
bool QVUIGetTargetPointerVisible();
void QVUISetTargetPointerVisible(bool enable);
bool QVUIGetMouseAutoCapture();
void QVUISetMouseAutoCapture(bool enable);
bool QVUIGetRawInputEnabled();
void QVUISetRawInputEnabled(bool enable);
float QVUIGetDisplayZoom();
void QVUISetDisplayZoom(float zoom);
void QVUIGetDisplayPanOffset(float& x, float& y);
void QVUISetDisplayPanOffset(float x, float y);
bool QVUIIsMenuAutoHideEnabled();
void QVUISetMenuAutoHideEnabled(bool enable);
const char* QVUIGetCurrentAltOutputName();
void QVUISetCurrentAltOutputName(const char* name);
bool QVUIGetAltViewEnabled();
void QVUISetAltViewEnabled(bool enable);
bool QVUIGetAltViewAutoswitchingEnabled();
void QVUISetAltViewAutoswitchingEnabled(bool enable);
bool QVUIGetShowFPS();
void QVUISetShowFPS(bool enable);
float QVUIGetSpeedModifier();
// Stores 0 during online play.
void QVUISetSpeedModifier(float modifier);
int QVUIGetFrameRateMode();
void QVUISetFrameRateMode(int mode);
bool QVUIGetFrameRateVSyncAdaptive();
// Also tells GTIA, which marks the frames it posts.
void QVUISetFrameRateVSyncAdaptive(bool enable);
bool QVUIGetTurbo();
// Warp is refused during online play; the machine's turbo mode follows warp or pulse warp.
void QVUISetTurbo(bool enable);
bool QVUIGetTurboPulse();
void QVUISetTurboPulse(bool enable);
bool QVUIGetSlowMotion();
// On is refused during online play.
void QVUISetSlowMotion(bool enable);
bool QVUIGetAppActive();
void QVUISetAppActive(bool active);
IQVAsyncDispatcher* QVUIGetDispatcher();
void QVUISetDispatcher(IQVAsyncDispatcher* dispatcher);
bool QVUIIsResetNeeded(uint32 bits);
void QVUIModifyResetFlag(uint32 bits, bool on);

// The one UI manager and its custom screen-effect path.
class QVUIManager {
public:
    const wchar_t* GetCustomEffectPath() const;
    void SetCustomEffectPath(const wchar_t* path);
};
QVUIManager& QVUIGetManager();

// Queries.
bool QVUIGetDisplayFullscreen();
bool QVUIIsMouseCaptured();
bool QVUIGetDriveSoundsEnabled();
void QVUISetDriveSoundsEnabled(bool enable);

// Actions.
void QVUISetMouseCaptureWindow(SDL_Window* window);
void QVUICaptureMouse();
void QVUIReleaseMouse();
void QVUIToggleHoldKeys();
bool QVUIGetHoldKeys();
// Queues Boot Image for the path; null or empty does nothing.
void QVUIBootImage(const wchar_t* path);
// Not on the 5200.
void QVSetVideoStandard(QVVideoStandard standard);
bool QVUISwitchHardwareMode(void* parent, QVHardwareMode mode, bool switchProfile);
void QVUISwitchMemoryMode(void* parent, QVMemoryMode mode);
bool QVUISwitchKernel(void* parent, uint64 firmwareId);
bool QVUIGetDeviceButtonSupported(uint32 button);
bool QVUIGetDeviceButtonDepressed(uint32 button);
void QVUIActivateDeviceButton(uint32 button, bool down);
void QVUIRecalibrateLightPen();
// The recalibration's stage: 0 idle or waiting for the first trigger, 1 or 2 for the second.
int QVUIGetLightPenRecalStage();
bool QVUIIsLightPenRecalActive();

// Fixed answers of what this front end does not have.
bool QVUIIsMenuAutoHideActive();
bool QVUIIsMenuAutoHidden();
bool QVUIIsAltOutputAvailable();
bool QVUIIsXEPViewEnabled();
bool QVUICanManipulateWindows();
bool QVUIIsModalActive();
bool QVUIHandlePortMenuCommand(uint32 id);
int QVUIGetCurrentAltViewIndex();
void QVUISetMenuAutoHidden(bool hidden);
void QVUISetMenuHidden(bool hidden);
void QVUISetMenuFullScreenHidden(bool hidden);
void QVUIToggleAltOutput(const char* name);
void QVUISetXEPViewEnabled(bool enable);
void QVUISetAltViewByIndex(int index);
void QVUISelectPrevAltOutput();
void QVUISelectNextAltOutput();
// The alternate output the window shows instead of the computer's picture: the selected output
// while the alternate view is on and the output is registered, else null.
IQVDeviceVideoOutput* QVUIGetShownAltOutput();
// Once a frame: with automatic switching on, shows the output that the emulated program has
// started to use.
void QVUIPollAltOutputs();
void QVInitPortMenus();
void QVUpdatePortMenus();
void QVShutdownPortMenus();
void QVUIOpenOnScreenKeyboard();
// Ends the program as the bridge's QUIT does: the main loop stops and main returns status.
void QVUIExit(int status);
