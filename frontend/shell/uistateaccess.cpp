/*
 * Answers and changes the front end's options, and carries out the actions that touch the emulated
 * machine. Lasting options are read and written directly in the settings record behind FE(), while
 * session values such as pulse warp and mouse capture sit in g_state. Actions go to the UI's
 * machine or to the host in g_pHost, and their functions test for a missing one before acting.
 * QVUISetStateHost therefore comes first, and it also hooks the text mode callback into the
 * settings record. Nothing here locks, so the shared state relies on calls coming from one thread.
 */
#include <frontend/shell/uistateaccess.h>

#include <base/text.h>
#include <core/devicecapabilities.h>
#include <core/uirenderer.h>
#include <frontend/shell/appquit.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uimachine.h>
#include <machine/machinedevices.h>
#include <machine/videomanager.h>

#include <cstring>
#include <string>

namespace uistateaccess {

// Borrowed, not owned: it is replaced by QVUISetStateHost and not deleted here, so the host must
// outlive its registration.
IQVUIStateHost* g_pHost = nullptr;

IQVDeviceVideoManager* VideoManager() { return g_pHost ? g_pHost->GetVideoManager() : nullptr; }

// Values that no setting keeps.
struct Transient {
    // Kept apart from the stored warp option, so that ending a pulse falls back to whatever
    // FE().mbTurbo says.
    bool mbTurboPulse = false;
    bool mbSlowMotion = false;
    bool mbAppActive = true;
    IQVAsyncDispatcher* mpDispatcher = nullptr;
    SDL_Window* mpCaptureWindow = nullptr;
    bool mbMouseCaptured = false;
    bool mbHoldKeys = false;
    // Union of the buttons the devices support, one bit per button, as of the device change count
    // stored in mButtonChangeCount.
    uint32 mButtonMask = 0;
    uint32 mButtonChangeCount = 0;
};
Transient g_state;

// The light pen recalibration: the first trigger remembers where the pen pointed at the
// reference point, the second one of the same kind where the program showed it.
struct LightPenRecal {
    // Besides the progress, the stage records the kind of the first trigger: 1 for true, 2 for
    // false.
    int mStage = 0;
    sint32 mX = 0;
    sint32 mY = 0;
    bool mbActive = false;
    IQVUILightPenPort* mpPort = nullptr;
    // The port is given this member's address, so it must stay in place and callable until
    // RemoveTriggerCallback has run.
    IQVUILightPenPort::TriggerFn mTrigger;
};
LightPenRecal g_lightPenRecal;

QVFrontEndSettings& FE() { return QVGetFrontEndSettings(); }

bool NetplayActive() { return g_pHost && g_pHost->IsNetplayActive(); }

// Works out the machine's turbo mode from both sources. Call it after changing either one: with
// warp on, ending a pulse still gives true || false, so turbo stays on.
void UpdateTurbo() {
    if (g_pHost)
        g_pHost->SetTurboModeEnabled(FE().mbTurbo || g_state.mbTurboPulse);
}

// Called through the settings record's callback. Modes 0 and 1 drop the virtual screen, 2 turns it
// on, and another value leaves it as it is.
void OnEnhancedTextModeChanged(int mode) {
    if (!g_pHost)
        return;
    if (mode == 0 || mode == 1) {
        g_pHost->SetVirtualScreenEnabled(false);
    } else if (mode == 2) {
        g_pHost->SetVirtualScreenEnabled(true);
        g_pHost->PushBreak();  // the emulated OS reopens its screen
    }
}

// Null clears the high-priority status line, which the recalibration prompts share. Without a host
// or renderer the text is dropped.
void SetMessage(const wchar_t* text) {
    if (IQVUIRenderer* r = g_pHost ? g_pHost->GetUIRenderer() : nullptr) {
        if (text)
            r->SetMessage(IQVUIRenderer::kStatusPriority_High, text);
        else
            r->ClearMessage(IQVUIRenderer::kStatusPriority_High);
    }
}

// May be called at any time: the active flag makes a second call do nothing. The callback is
// removed while mpPort is still known, and the prompt is cleared along with it.
void EndLightPenRecal() {
    LightPenRecal& r = g_lightPenRecal;
    if (!r.mbActive)
        return;
    if (r.mpPort)
        r.mpPort->RemoveTriggerCallback(&r.mTrigger);
    SetMessage(nullptr);
    r.mbActive = false;
    r.mStage = 0;
    r.mpPort = nullptr;
}

// The correction is the first position minus the second. If the pen pointed at (100, 50) for the
// reference point and the program showed it at (96, 53), the port gets (4, -3).
void OnLightPenRecalTrigger(bool kind, sint32 x, sint32 y) {
    LightPenRecal& r = g_lightPenRecal;
    if (r.mStage == 0) {
        SetMessage(L"Recalibrate light pen/gun: Click/fire where reference point was shown by running program");
        r.mX = x;
        r.mY = y;
        r.mStage = kind ? 1 : 2;
        return;
    }
    // A trigger of the other kind is ignored, and the recalibration goes on waiting for a matching
    // one.
    if ((kind ? 1 : 2) != r.mStage)
        return;
    if (r.mpPort)
        r.mpPort->ApplyCorrection(r.mX - x, r.mY - y);
    // This runs inside the trigger callback itself. Only the registration is taken away; mTrigger
    // keeps its function, so the call in progress can finish.
    EndLightPenRecal();
    r.mStage = 0;
}

// The machines that can keep an XL type OS image. QVUISwitchHardwareMode and QVUISwitchKernel both
// use this test, so a new model has to be placed here for the two to agree.
bool IsXLClass(QVHardwareMode mode) {
    switch (mode) {
        case kQVHardwareMode_800XL:
        case kQVHardwareMode_XEGS:
        case kQVHardwareMode_1200XL:
        case kQVHardwareMode_130XE:
        case kQVHardwareMode_1400XL:
            return true;
        default:
            return false;
    }
}

// Maps a model to the family number that GetDefaultProfileId expects. The 800XL, 130XE and 1400XL
// have no case of their own and share family 2.
uint32 DefaultProfileFamily(QVHardwareMode mode) {
    switch (mode) {
        case kQVHardwareMode_800: return 0;     // 800
        case kQVHardwareMode_5200: return 4;    // 5200
        case kQVHardwareMode_XEGS: return 3;    // XEGS
        case kQVHardwareMode_1200XL: return 1;  // 1200XL
        default: return 2;                      // XL
    }
}

// The 800 takes every size and the 5200 only 16K. The 800XL refuses just the sizes the shared
// predicate rejects, while the remaining models refuse 16K as well.
bool HardwareTakesMemory(QVHardwareMode hw, QVMemoryMode mem) {
    switch (hw) {
        case kQVHardwareMode_800:
            return true;
        case kQVHardwareMode_5200:
            return mem == kQVMemoryMode_16K;
        case kQVHardwareMode_800XL:
            return !QVIsMemoryModeBelow64KNot16K(mem);
        default:
            return !QVIsMemoryModeBelow64KNot16K(mem) && mem != kQVMemoryMode_16K;
    }
}

void RefreshButtonMask() {
    if (!g_pHost)
        return;
    // The devices are enumerated again only when the change count has moved, which keeps repeated
    // button queries cheap.
    const uint32 count = g_pHost->GetDeviceChangeCount();
    if (count == g_state.mButtonChangeCount)
        return;
    std::vector<IQVDeviceButtons*> devices;
    g_pHost->GetButtonDevices(devices);
    uint32 mask = 0;
    // Masks are merged: devices supporting 0x3 and 0x4 give 0x7.
    for (IQVDeviceButtons* d : devices)
        mask |= d->GetSupportedButtons();
    g_state.mButtonMask = mask;
    g_state.mButtonChangeCount = count;
}

}  // namespace uistateaccess

using uistateaccess::FE;

void QVUISetStateHost(IQVUIStateHost* host) {
    uistateaccess::g_pHost = host;
    // The callback is a field of the settings record, so assigning a fresh record loses it and
    // this function has to run again.
    FE().mpEnhancedTextModeChanged = uistateaccess::OnEnhancedTextModeChanged;
}

IQVUIStateHost* QVUIGetStateHost() { return uistateaccess::g_pHost; }

void QVUIResetStateForTests() {
    // Comes before the reset of the values, while the host and its renderer can still clear the
    // prompt and the port can still drop the callback.
    uistateaccess::EndLightPenRecal();
    uistateaccess::g_state = {};
    IQVUIStateHost* host = uistateaccess::g_pHost;
    FE() = QVFrontEndSettings();
    // Puts back the text mode callback that the default record has just overwritten; the host
    // itself stays the same.
    QVUISetStateHost(host);
}

// The plain accessors from here on pass values straight through to the settings record. They check
// no range and notify nobody, so a reader sees a change at its next call.
int QVUIGetDisplayFilterMode() { return FE().mDisplayFilterMode; }
void QVUISetDisplayFilterMode(int mode) { FE().mDisplayFilterMode = mode; }
int QVUIGetViewFilterSharpness() { return FE().mViewFilterSharpness; }
void QVUISetViewFilterSharpness(int sharpness) { FE().mViewFilterSharpness = sharpness; }
int QVUIGetDisplayStretchMode() { return FE().mDisplayStretchMode; }
void QVUISetDisplayStretchMode(int mode) { FE().mDisplayStretchMode = mode; }
bool QVUIGetDisplayIndicators() { return FE().mbDisplayIndicators; }
void QVUISetDisplayIndicators(bool enable) { FE().mbDisplayIndicators = enable; }
bool QVUIGetDisplayPadIndicators() { return FE().mbDisplayPadIndicators; }
void QVUISetDisplayPadIndicators(bool enable) { FE().mbDisplayPadIndicators = enable; }
bool QVUIGetDrawPadBoundsEnabled() { return FE().mbDrawPadBounds; }
void QVUISetDrawPadBoundsEnabled(bool enable) { FE().mbDrawPadBounds = enable; }
bool QVUIGetDrawPadPointersEnabled() { return FE().mbDrawPadPointers; }
void QVUISetDrawPadPointersEnabled(bool enable) { FE().mbDrawPadPointers = enable; }
bool QVUIGetPointerAutoHide() { return FE().mbPointerAutoHide; }
void QVUISetPointerAutoHide(bool enable) { FE().mbPointerAutoHide = enable; }
bool QVUIGetConstrainMouseFullScreen() { return FE().mbConstrainMouseFullScreen; }
void QVUISetConstrainMouseFullScreen(bool enable) { FE().mbConstrainMouseFullScreen = enable; }
bool QVUIGetTargetPointerVisible() { return FE().mbTargetPointerVisible; }
void QVUISetTargetPointerVisible(bool enable) { FE().mbTargetPointerVisible = enable; }
bool QVUIGetMouseAutoCapture() { return FE().mbMouseAutoCapture; }
void QVUISetMouseAutoCapture(bool enable) { FE().mbMouseAutoCapture = enable; }
bool QVUIGetRawInputEnabled() { return FE().mbRawInput; }
void QVUISetRawInputEnabled(bool enable) { FE().mbRawInput = enable; }
float QVUIGetDisplayZoom() { return FE().mDisplayZoom; }
void QVUISetDisplayZoom(float zoom) { FE().mDisplayZoom = zoom; }

void QVUIGetDisplayPanOffset(float& x, float& y) {
    x = FE().mDisplayPanX;
    y = FE().mDisplayPanY;
}

void QVUISetDisplayPanOffset(float x, float y) {
    FE().mDisplayPanX = x;
    FE().mDisplayPanY = y;
}

bool QVUIIsMenuAutoHideEnabled() { return FE().mbMenuAutoHide; }
void QVUISetMenuAutoHideEnabled(bool enable) { FE().mbMenuAutoHide = enable; }
// The pointer reaches into the settings record and is good only until the name is next changed.
const char* QVUIGetCurrentAltOutputName() { return FE().mAltOutputName.c_str(); }
void QVUISetCurrentAltOutputName(const char* name) { FE().mAltOutputName = name ? name : ""; }
bool QVUIGetAltViewEnabled() { return FE().mbAltViewEnabled; }
void QVUISetAltViewEnabled(bool enable) { FE().mbAltViewEnabled = enable; }
bool QVUIGetAltViewAutoswitchingEnabled() { return FE().mbAltViewAutoswitching; }
void QVUISetAltViewAutoswitchingEnabled(bool enable) { FE().mbAltViewAutoswitching = enable; }

// ---- alternate video outputs ------------------------------------------------------------------
//
// The selection is the output's short name, so that it survives outputs being added, removed
// and re-created; the list order is the manager's.

bool QVUIIsAltOutputAvailable() {
    IQVDeviceVideoManager* manager = uistateaccess::VideoManager();
    return manager && manager->GetOutputCount() > 0;
}

// Gives -1 while the alternate view is off or there is no manager. The name is looked up on each
// call, so the index follows the list when outputs come and go.
int QVUIGetCurrentAltViewIndex() {
    IQVDeviceVideoManager* manager = uistateaccess::VideoManager();
    if (!manager || !FE().mbAltViewEnabled)
        return -1;
    return manager->IndexOfOutput(manager->GetOutputByName(FE().mAltOutputName.c_str()));
}

IQVDeviceVideoOutput* QVUIGetShownAltOutput() {
    const int index = QVUIGetCurrentAltViewIndex();
    // An index of 0 or more implies that the manager exists, so it needs no second test.
    return index < 0 ? nullptr : uistateaccess::VideoManager()->GetOutput((uint32)index);
}

// A negative index stands for the computer's own picture. Turning the view off leaves the stored
// name alone, so the last selection is still known.
void QVUISetAltViewByIndex(int index) {
    IQVDeviceVideoManager* manager = uistateaccess::VideoManager();
    IQVDeviceVideoOutput* output = manager && index >= 0 ? manager->GetOutput((uint32)index) : nullptr;
    if (!output) {
        FE().mbAltViewEnabled = false;
        return;
    }
    FE().mAltOutputName = output->GetName();
    FE().mbAltViewEnabled = true;
}

// The computer's output and the alternate ones form one ring: computer, output 0, 1, ...
void QVUISelectNextAltOutput() {
    IQVDeviceVideoManager* manager = uistateaccess::VideoManager();
    if (!manager)
        return;
    const int index = QVUIGetCurrentAltViewIndex();
    // With two outputs the steps are -1, 0, 1 and back to -1. With none, 0 < 0 fails and the
    // computer's picture stays.
    QVUISetAltViewByIndex(index + 1 < (int)manager->GetOutputCount() ? index + 1 : -1);
}

void QVUISelectPrevAltOutput() {
    IQVDeviceVideoManager* manager = uistateaccess::VideoManager();
    if (!manager)
        return;
    const int index = QVUIGetCurrentAltViewIndex();
    // Runs the ring backwards: with two outputs -1 goes to 1, then 0, then -1. With none, 0 - 1 is
    // again -1.
    QVUISetAltViewByIndex(index < 0 ? (int)manager->GetOutputCount() - 1 : index - 1);
}

// Naming the output that is already shown returns to the computer's picture, and so does a null or
// unregistered name.
void QVUIToggleAltOutput(const char* name) {
    IQVDeviceVideoManager* manager = uistateaccess::VideoManager();
    IQVDeviceVideoOutput* output = manager && name ? manager->GetOutputByName(name) : nullptr;
    if (!output || QVUIGetShownAltOutput() == output) {
        FE().mbAltViewEnabled = false;
        return;
    }
    QVUISetAltViewByIndex(manager->IndexOfOutput(output));
}

void QVUISetXEPViewEnabled(bool enable) {
    // The comparison is needed because the toggle would switch off a view that is already shown.
    if (enable != QVUIIsXEPViewEnabled())
        QVUIToggleAltOutput("xep80");
}

void QVUIPollAltOutputs() {
    IQVDeviceVideoManager* manager = uistateaccess::VideoManager();
    if (!manager)
        return;
    // Checked with the switch off too, so that turning it on does not act on old activity.
    const int index = manager->CheckForNewlyActiveOutputs();
    if (index >= 0 && FE().mbAltViewAutoswitching)
        QVUISetAltViewByIndex(index);
}
bool QVUIGetShowFPS() { return FE().mbShowFPS; }
void QVUISetShowFPS(bool enable) { FE().mbShowFPS = enable; }
float QVUIGetSpeedModifier() { return FE().mSpeedModifier; }
void QVUISetSpeedModifier(float modifier) { FE().mSpeedModifier = uistateaccess::NetplayActive() ? 0.0f : modifier; }
int QVUIGetFrameRateMode() { return FE().mFrameRateMode; }
void QVUISetFrameRateMode(int mode) { FE().mFrameRateMode = mode; }
bool QVUIGetFrameRateVSyncAdaptive() { return FE().mbFrameRateVSyncAdaptive; }

void QVUISetFrameRateVSyncAdaptive(bool enable) {
    // Stored even without a host; only the notification is skipped then.
    FE().mbFrameRateVSyncAdaptive = enable;
    if (uistateaccess::g_pHost)
        uistateaccess::g_pHost->SetGTIAVSyncAdaptive(enable);
}

bool QVUIGetTurbo() { return FE().mbTurbo; }

void QVUISetTurbo(bool enable) {
    // During online play any request is stored as off, so a warp that was on before also ends with
    // the next call.
    FE().mbTurbo = enable && !uistateaccess::NetplayActive();
    uistateaccess::UpdateTurbo();
}

bool QVUIGetTurboPulse() { return uistateaccess::g_state.mbTurboPulse; }

void QVUISetTurboPulse(bool enable) {
    uistateaccess::g_state.mbTurboPulse = enable && !uistateaccess::NetplayActive();
    uistateaccess::UpdateTurbo();
}

bool QVUIGetSlowMotion() { return uistateaccess::g_state.mbSlowMotion; }
void QVUISetSlowMotion(bool enable) { uistateaccess::g_state.mbSlowMotion = enable && !uistateaccess::NetplayActive(); }
bool QVUIGetAppActive() { return uistateaccess::g_state.mbAppActive; }
void QVUISetAppActive(bool active) { uistateaccess::g_state.mbAppActive = active; }
IQVAsyncDispatcher* QVUIGetDispatcher() { return uistateaccess::g_state.mpDispatcher; }
void QVUISetDispatcher(IQVAsyncDispatcher* dispatcher) { uistateaccess::g_state.mpDispatcher = dispatcher; }
// True as soon as one of the given bits is set: flags 0x4 asked with 0x6 answer true.
bool QVUIIsResetNeeded(uint32 bits) { return (FE().mResetFlags & bits) != 0; }

// Bits outside the mask are kept: flags 0x5 with 0x4 switched off become 0x1.
void QVUIModifyResetFlag(uint32 bits, bool on) {
    if (on)
        FE().mResetFlags |= bits;
    else
        FE().mResetFlags &= ~bits;
}

const wchar_t* QVUIManager::GetCustomEffectPath() const { return FE().mCustomEffectPath.c_str(); }
void QVUIManager::SetCustomEffectPath(const wchar_t* path) { FE().mCustomEffectPath = path ? path : L""; }

QVUIManager& QVUIGetManager() {
    // The object holds no data of its own; the effect path lives in the settings record, so it is
    // loaded and saved with the other options.
    static QVUIManager manager;
    return manager;
}

bool QVUIGetDisplayFullscreen() { return QVUIGetFullscreen(); }
bool QVUIIsMouseCaptured() { return uistateaccess::g_state.mbMouseCaptured; }

bool QVUIGetDriveSoundsEnabled() {
    // Drive 0 answers for all of them, which fits because the setter gives every drive the same
    // value.
    return uistateaccess::g_pHost && uistateaccess::g_pHost->GetDriveSoundsEnabled(0);
}

void QVUISetDriveSoundsEnabled(bool enable) {
    if (!uistateaccess::g_pHost)
        return;
    for (int i = 0; i < kQVFrontEndDiskCount; ++i)
        uistateaccess::g_pHost->SetDriveSoundsEnabled(i, enable);
}

void QVUISetMouseCaptureWindow(SDL_Window* window) { uistateaccess::g_state.mpCaptureWindow = window; }

// Starts a capture only when a window is set, the input manager exists, a mapping uses the mouse
// and the machine runs. An unmet condition makes the call do nothing, and so does an existing
// capture.
void QVUICaptureMouse() {
    uistateaccess::Transient& s = uistateaccess::g_state;
    IQVUIStateHost* host = uistateaccess::g_pHost;
    if (s.mbMouseCaptured || !s.mpCaptureWindow || !host || !host->HasInputManager() || !host->IsMouseMapped() ||
        !host->IsRunning())
        return;
    s.mbMouseCaptured = true;
    // An absolute mapping needs pointer positions, so the pointer is merely kept inside the
    // window. Other mappings work from movement and use relative mode.
    if (host->IsMouseAbsoluteMapped())
        host->SetMouseGrab(s.mpCaptureWindow, true);
    else
        host->SetRelativeMouseMode(s.mpCaptureWindow, true);
}

void QVUIReleaseMouse() {
    uistateaccess::Transient& s = uistateaccess::g_state;
    if (!s.mbMouseCaptured || !s.mpCaptureWindow)
        return;
    s.mbMouseCaptured = false;
    if (IQVUIStateHost* host = uistateaccess::g_pHost) {
        // Both modes are switched off, since the mapping may have changed since the capture and no
        // longer tells which one was used.
        host->SetRelativeMouseMode(s.mpCaptureWindow, false);
        host->SetMouseGrab(s.mpCaptureWindow, false);
    }
}

void QVUIToggleHoldKeys() {
    uistateaccess::Transient& s = uistateaccess::g_state;
    s.mbHoldKeys = !s.mbHoldKeys;
    // Leaving hold mode drops the keys and console switches that were waiting to be held; entering
    // it needs no action.
    if (!s.mbHoldKeys && uistateaccess::g_pHost) {
        uistateaccess::g_pHost->ClearPendingHeldKey();
        uistateaccess::g_pHost->ClearPendingHeldConsoleSwitches();
    }
}

bool QVUIGetHoldKeys() { return uistateaccess::g_state.mbHoldKeys; }

void QVUIBootImage(const wchar_t* path) {
    if (!path || !*path)
        return;
    QVUIPushDeferred(kQVDeferredAction_BootImage, KQTextWToHost(path, -1).c_str(), 0);
}

void QVSetVideoStandard(QVVideoStandard standard) {
    IQVUIMachine* m = QVUIGetMachine();
    // QVUISwitchHardwareMode sets the 5200 to NTSC, and this test keeps it there.
    if (m && m->GetHardwareMode() != kQVHardwareMode_5200)
        m->SetVideoStandard(standard);
}

// Returns false only without a host or machine. Asking for the current mode succeeds without a
// reset; otherwise profile, media, memory, hardware, OS image and video standard are settled in
// that order before the cold reset.
bool QVUISwitchHardwareMode(void*, QVHardwareMode mode, bool switchProfile) {
    IQVUIStateHost* host = uistateaccess::g_pHost;
    IQVUIMachine* m = QVUIGetMachine();
    if (!host || !m)
        return false;
    const QVHardwareMode old = m->GetHardwareMode();
    if (mode == old)
        return true;

    if (switchProfile) {
        // The profile is switched first, so that the steps below have the last word on the
        // machine. The old mode was read earlier and still describes the state before the call.
        const uint32 id = host->GetDefaultProfileId(uistateaccess::DefaultProfileFamily(mode));
        if (id != 0xFFFFFFFF && id != host->GetCurrentProfileId())
            host->SwitchProfile(id);
    }

    const bool to5200 = mode == kQVHardwareMode_5200;
    const bool from5200 = old == kQVHardwareMode_5200;
    // Only crossing between the 5200 and the computers unloads the media: 800 to 800XL keeps them,
    // 800 to 5200 does not. The default cartridge is loaded after the unloading, which would
    // otherwise remove it again.
    if (to5200 != from5200) {
        m->UnloadAll(~0u);
        if (to5200) {
            host->LoadDefault5200Cartridge();
            m->SetMemoryMode(kQVMemoryMode_16K);
        }
    }

    m->SetHardwareMode(mode);

    // Falls back to image 0 when the active OS does not fit the new model. These kinds are
    // numbered differently from the firmware types in QVUISwitchKernel: here 4 belongs to the
    // 5200, there 5 does.
    const uint32 kind = m->GetActiveKernelKind();
    if ((kind == 3 && !uistateaccess::IsXLClass(mode)) || (kind == 4 && !to5200) ||
        ((kind == 1 || kind == 2) && to5200))
        m->SetKernel(0);

    if (to5200) {
        if (m->GetVideoStandard() != kQVVideoStandard_NTSC)
            m->SetVideoStandard(kQVVideoStandard_NTSC);
        m->ColdReset();
        host->ApplyAdaptiveInputAfterHardwareSwitch();
    } else {
        m->ColdReset();
        // Input is adapted again only when the 5200 is on one side of the switch; a change between
        // two computers leaves it alone.
        if (from5200)
            host->ApplyAdaptiveInputAfterHardwareSwitch();
    }
    return true;
}

void QVUISwitchMemoryMode(void*, QVMemoryMode mode) {
    IQVUIMachine* m = QVUIGetMachine();
    // A size the current model cannot have is ignored without a message: 64K on a 5200 returns
    // here, and the machine keeps running without a reset.
    if (!m || m->GetMemoryMode() == mode || !uistateaccess::HardwareTakesMemory(m->GetHardwareMode(), mode))
        return;
    m->SetMemoryMode(mode);
    m->ColdReset();
}

// Selects an OS image and, where needed, first changes to a model that can run it. Id 0 has no
// type to look up and goes straight to SetKernel. True is also returned when the image is already
// selected, without a reset.
bool QVUISwitchKernel(void*, uint64 firmwareId) {
    IQVUIStateHost* host = uistateaccess::g_pHost;
    IQVUIMachine* m = QVUIGetMachine();
    if (!host || !m)
        return false;
    if (firmwareId == host->GetKernelId())
        return true;

    if (firmwareId != 0) {
        uint32 type = 0;
        // An unknown image is turned down before anything on the machine has changed.
        if (!host->GetFirmwareType(firmwareId, type))
            return false;
        const QVHardwareMode hw = m->GetHardwareMode();
        const bool xl = uistateaccess::IsXLClass(hw);
        // The model changes only if the present one does not suit the image. An XL image leaves a
        // 130XE as it is but turns an 800 into an 800XL, and an 800 image moves only a 5200.
        switch (type) {
            case 1:  // 800 OS-A
            case 2:  // 800 OS-B
                if (hw == kQVHardwareMode_5200)
                    QVUISwitchHardwareMode(nullptr, kQVHardwareMode_800, true);
                break;
            case 3:  // XL
                if (!xl)
                    QVUISwitchHardwareMode(nullptr, kQVHardwareMode_800XL, true);
                break;
            case 4:  // XEGS
                if (!xl)
                    QVUISwitchHardwareMode(nullptr, kQVHardwareMode_XEGS, true);
                break;
            case 5:  // 5200
                if (hw != kQVHardwareMode_5200)
                    QVUISwitchHardwareMode(nullptr, kQVHardwareMode_5200, true);
                break;
            case 6:  // 1200XL
                if (!xl)
                    QVUISwitchHardwareMode(nullptr, kQVHardwareMode_1200XL, true);
                break;
            default:
                break;
        }
        // The memory mode is read after the possible hardware switch, so the check applies to the
        // model that will run the image.
        if ((type == 3 || type == 6) && QVIsMemoryModeBelow64KNot16K(m->GetMemoryMode()))
            m->SetMemoryMode(kQVMemoryMode_64K);
    }

    // Must follow the hardware switch, which may itself call SetKernel(0) and would undo this
    // choice.
    m->SetKernel(firmwareId);
    m->ColdReset();
    return true;
}

bool QVUIGetDeviceButtonSupported(uint32 button) {
    uistateaccess::RefreshButtonMask();
    // The range test comes first because shifting a 32-bit value by 32 or more is undefined. With
    // mask 0x5, button 2 gives 1 and button 1 gives 0.
    return button < 32 && (uistateaccess::g_state.mButtonMask >> button & 1);
}

// The first device that supports the button decides the answer; later ones with the same button
// are not asked.
bool QVUIGetDeviceButtonDepressed(uint32 button) {
    if (!uistateaccess::g_pHost || button >= 32)
        return false;
    std::vector<IQVDeviceButtons*> devices;
    uistateaccess::g_pHost->GetButtonDevices(devices);
    for (IQVDeviceButtons* d : devices) {
        if (d->GetSupportedButtons() >> button & 1)
            return d->IsButtonDepressed(button);
    }
    return false;
}

void QVUIActivateDeviceButton(uint32 button, bool down) {
    if (!QVUIGetDeviceButtonSupported(button))
        return;
    std::vector<IQVDeviceButtons*> devices;
    uistateaccess::g_pHost->GetButtonDevices(devices);
    // The press or release goes to all button devices, including those that do not list this
    // button.
    for (IQVDeviceButtons* d : devices)
        d->ActivateButton(button, down);
}

void QVUIRecalibrateLightPen() {
    IQVUILightPenPort* port = uistateaccess::g_pHost ? uistateaccess::g_pHost->GetLightPenPort() : nullptr;
    if (!port)
        return;
    uistateaccess::LightPenRecal& r = uistateaccess::g_lightPenRecal;
    // Ends a running recalibration first, so the callback is not registered twice and the old
    // prompt is gone before the new one is set.
    uistateaccess::EndLightPenRecal();
    r.mStage = 0;
    r.mpPort = port;
    r.mTrigger = uistateaccess::OnLightPenRecalTrigger;
    // The same address is handed to RemoveTriggerCallback later, which is how the port finds the
    // entry again.
    port->AddTriggerCallback(&r.mTrigger);
    uistateaccess::SetMessage(L"Recalibrate light pen/gun: Click/fire on reference point");
    // EndLightPenRecal does nothing until this is set, so without it the callback would stay
    // registered.
    r.mbActive = true;
}

int QVUIGetLightPenRecalStage() { return uistateaccess::g_lightPenRecal.mStage; }
bool QVUIIsLightPenRecalActive() { return uistateaccess::g_lightPenRecal.mbActive; }

bool QVUIIsMenuAutoHideActive() { return false; }
bool QVUIIsMenuAutoHidden() { return false; }
bool QVUIIsXEPViewEnabled() {
    // Looks at what is shown, not at what is selected: with the alternate view off this is false
    // even if the stored name is "xep80".
    IQVDeviceVideoOutput* output = QVUIGetShownAltOutput();
    return output && !std::strcmp(output->GetName(), "xep80");
}
bool QVUICanManipulateWindows() { return false; }
bool QVUIIsModalActive() { return false; }
bool QVUIHandlePortMenuCommand(uint32) { return false; }
// The menu setters keep no state, so QVUIIsMenuAutoHidden still answers false after a call with
// true.
void QVUISetMenuAutoHidden(bool) {}
void QVUISetMenuHidden(bool) {}
void QVUISetMenuFullScreenHidden(bool) {}
void QVInitPortMenus() {}
void QVUpdatePortMenus() {}
void QVShutdownPortMenus() {}
void QVUIOpenOnScreenKeyboard() {}
void QVUIExit(int status) { QVBridgeRequestAppQuit(status); }
