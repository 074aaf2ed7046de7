/*
 * Captures the local player's input during an online session and applies both players' frame
 * inputs to the machine. Keys go into a ring, while stick, trigger, modifiers and console switches
 * are kept as current state; PollLocal packs all of it into one word, and ApplyFrameInputs hands
 * the two players' inputs to the applier. Everything shares g_capture, whose active flag decides
 * whether the Route functions capture or pass through. Attach must come before BeginSession,
 * because the session takes its input manager, CPU and ports from the attached machine.
 */
#include <frontend/input/netplayinput.h>

#include <chips/audio/pokey.h>
#include <chips/video/gtia.h>
#include <frontend/input/inputmanager.h>
#include <machine/portmanager.h>
#include <machine/simulator.h>
#include <netplay/inputword.h>

namespace {

// Controller port 1's controllers, redirected here while capturing: only the joystick lines
// and the trigger are recorded (paddles and light pens are not captured).
class NetplayCapturePort final : public IQVDeviceControllerPort {
public:
    int AddRef() override { return ++mRefCount; }
    int Release() override { return --mRefCount; }  // static: never deleted
    bool IsPotNoiseEnabled() const override { return false; }
    void SetEnabled(bool) override {}
    void SetDirOutputMask(uint8) override {}
    void SetDirInput(uint8 lines) override { mDirInput = lines; }
    // Changes only the lines named in mask: with mDirInput at 15, bits 0 and mask 1 give 14.
    void SetDirInputBits(uint8 bits, uint8 mask) override {
        mDirInput = (uint8)((bits & mask) | (mDirInput & ~mask));
    }
    void SetOnDirOutputChanged(uint8, const kqfunction<void()>&, bool) override {}
    uint8 GetCurrentDirOutput() const override { return 15; }
    void SetTriggerDown(bool down) override { mbTriggerDown = down; }
    void ResetPotPosition(bool) override {}
    void SetPotPosition(bool, int) override {}
    void SetPotHiresPosition(bool, int, bool) override {}
    uint32 GetCyclesToBeamPosition(int, int) const override { return 1; }

    void Reset() {
        // The lines are active low, so 15 means that no direction is pressed.
        mDirInput = 15;
        mbTriggerDown = false;
    }
    uint8 DirInput() const { return mDirInput; }
    bool TriggerDown() const { return mbTriggerDown; }

private:
    int mRefCount = 1;
    uint8 mDirInput = 15;
    bool mbTriggerDown = false;
};

constexpr int kKeyRingSize = 16;

struct CaptureState {
    QVSimulator* mpSim = nullptr;
    void (*mpReleaseHostKeys)() = nullptr;
    bool mbActive = false;
    NetplayCapturePort mCapturePort;
    QVNetplay::InputApplier mApplier;
    // The head is the oldest key and the tail the next free slot. They are equal both when the
    // ring is empty and when it is full, so mKeyCount tells the two apart.
    uint8 mKeyQueue[kKeyRingSize] = {};
    int mKeyHead = 0;
    int mKeyTail = 0;
    int mKeyCount = 0;
    bool mbShiftHeld = false;
    bool mbCtrlHeld = false;
    uint8 mLocalConsoleMask = 0;
};

CaptureState g_capture;

// Null without a machine, or when its input manager is of another type; callers must check.
QVInputManager* InputManager() {
    return g_capture.mpSim ? dynamic_cast<QVInputManager*>(g_capture.mpSim->GetInputManager()) : nullptr;
}

void ClearKeyRing() {
    g_capture.mKeyHead = g_capture.mKeyTail = g_capture.mKeyCount = 0;
}

void QueueKey(uint8 code) {
    CaptureState& s = g_capture;
    if (s.mKeyCount == kKeyRingSize) {  // full: the oldest goes
        // With 16 keys queued and head and tail both at 3, the head moves to 4 and the new key
        // overwrites slot 3.
        s.mKeyHead = (s.mKeyHead + 1) % kKeyRingSize;
        --s.mKeyCount;
    }
    s.mKeyQueue[s.mKeyTail] = code;
    s.mKeyTail = (s.mKeyTail + 1) % kKeyRingSize;
    ++s.mKeyCount;
}

}  // namespace

namespace QVNetplayInput {

void Attach(QVSimulator* sim) {
    // The old session ends while mpSim still points to its machine, so the redirect and the
    // applier are undone there and not on the new one.
    if (g_capture.mbActive && sim != g_capture.mpSim)
        EndSession();
    g_capture.mpSim = sim;
}

void SetHostKeyRelease(void (*releaseAll)()) { g_capture.mpReleaseHostKeys = releaseAll; }

void BeginSession() {
    CaptureState& s = g_capture;
    if (s.mbActive)
        return;
    if (s.mpReleaseHostKeys)
        s.mpReleaseHostKeys();
    if (QVInputManager* im = InputManager()) {
        im->ReleaseButtons(0x2000, 0xFFFF);
        im->SetRestrictedMode(true);
        // Reset before the redirect, so controllers start from idle lines and nothing is left from
        // an earlier session.
        s.mCapturePort.Reset();
        im->SetPortRedirect(0, &s.mCapturePort);
    } else {
        s.mCapturePort.Reset();
    }
    IQVDevicePortManager* ports = s.mpSim ? s.mpSim->GetPortManager() : nullptr;
    s.mApplier.Begin(s.mpSim ? &s.mpSim->GetCPU() : nullptr, ports);
    ClearKeyRing();
    s.mbShiftHeld = s.mbCtrlHeld = false;
    s.mLocalConsoleMask = 0;
    // Set last: a release that the steps above route back through this file still reaches the
    // machine instead of being captured.
    s.mbActive = true;
}

void EndSession() {
    CaptureState& s = g_capture;
    if (!s.mbActive)
        return;
    if (s.mpSim) {
        QVNetplay::SimInputTarget target(*s.mpSim);
        s.mApplier.End(&s.mpSim->GetCPU(), &target);
    } else {
        s.mApplier.End(nullptr, nullptr);
    }
    if (QVInputManager* im = InputManager()) {
        // The redirect is lifted before the buttons are released, so the releases are not aimed at
        // the capture port.
        im->SetPortRedirect(0, nullptr);
        im->ReleaseButtons(0, 0xFFFFFFFF);
        im->SetRestrictedMode(false);
    }
    s.mCapturePort.Reset();
    ClearKeyRing();
    s.mbShiftHeld = s.mbCtrlHeld = false;
    // Cleared last: keys that arrive during the steps above are still captured, and those queued
    // before ClearKeyRing are dropped there.
    s.mbActive = false;
}

bool IsActive() { return g_capture.mbActive; }
bool IsSuppressingLocalInput() { return g_capture.mbActive; }
bool ShouldSuppressWarmReset() { return g_capture.mbActive; }
bool ShouldSuppressBreak() { return g_capture.mbActive; }

void OnLocalKeyDown(uint8 code) {
    // Code 0 is not queued because PollLocal uses 0 to say that no key was pressed.
    if (g_capture.mbActive && code != 0)
        QueueKey(code);
}

// While capturing, immediate has no effect, since every key waits its turn in the ring. Outside a
// session code 0 is passed on like any other.
void RouteRawKeyDown(QVPokeyEmulator* pokey, uint8 code, bool immediate) {
    if (g_capture.mbActive) {
        if (code != 0)
            QueueKey(code);
    } else if (pokey) {
        pokey->PushRawKey(code, immediate);
    }
}

void OnLocalShiftCtrlState(bool shift, bool ctrl) {
    if (g_capture.mbActive) {
        g_capture.mbShiftHeld = shift;
        g_capture.mbCtrlHeld = ctrl;
    }
}

void OnLocalConsoleSwitch(uint8 bits, bool down) {
    if (!g_capture.mbActive)
        return;
    // Keeps three switch bits. Pressing 1 and then 4 makes the mask 5, and releasing 1 leaves 4.
    bits &= 7;
    if (down)
        g_capture.mLocalConsoleMask |= bits;
    else
        g_capture.mLocalConsoleMask &= (uint8)~bits;
}

void RouteConsoleSwitch(QVGTIAEmulator* gtia, uint8 bits, bool down) {
    if (g_capture.mbActive)
        OnLocalConsoleSwitch(bits, down);
    else if (gtia)
        gtia->SetConsoleSwitch(bits, down);
}

uint64 PollLocal() {
    CaptureState& s = g_capture;
    if (!s.mbActive)
        return 0;
    uint8 key = 0;
    // One key leaves per call, so three keys typed within a frame go out over three frames. A
    // second call in the same frame would use up the next key.
    if (s.mKeyCount > 0) {
        key = s.mKeyQueue[s.mKeyHead];
        s.mKeyHead = (s.mKeyHead + 1) % kKeyRingSize;
        --s.mKeyCount;
    }
    return QVNetplay::PackInputWord(s.mCapturePort.DirInput(), s.mCapturePort.TriggerDown(), s.mLocalConsoleMask, key,
                                    s.mbShiftHeld, s.mbCtrlHeld);
}

void ApplyFrameInputs(const QVNetplay::NetInput& player1, const QVNetplay::NetInput& player2) {
    CaptureState& s = g_capture;
    if (!s.mbActive || !s.mpSim)
        return;
    QVNetplay::SimInputTarget target(*s.mpSim);
    s.mApplier.Apply(player1, player2, target);
}

void AttachEventLogger() {}
void DetachEventLogger() {}

}  // namespace QVNetplayInput
