// The per-address execution breakpoint table of a peripheral CPU's debug target. The table
// keeps one flag per address and the count of set flags, and tells the CPU core which flag
// array and handler to check through an installer that the owning device provides (the core's
// SetBreakpointMap). Three states are installed: none (no breakpoints, not stepping), the
// breakpoint flags (some set, not stepping) and the step flags (every address, while stepping).
// Changes made while stepping only update the flags; leaving stepping installs what the count
// calls for.
#pragma once

#include <base/function.h>
#include <base/types.h>
#include <cpu/debugtarget.h>

class QVDebugTargetBreakpointsBase : public IQVDebugTargetBreakpoints {
public:
    // Hands the core the flags to check and the handler to call; (null, null) ends the checks.
    using Installer = kqfunction<void(const bool* flags, IQVCPUBreakpointHandler* handler)>;
    // After every change: the changed address, or null when all addresses changed.
    using ChangeCallback = kqfunction<void(const uint16* address)>;

    // The two arrays hold n flags each and stay the owner's; the breakpoint flags are cleared,
    // the step flags set.
    QVDebugTargetBreakpointsBase(uint32 n, bool* breakpointFlags, bool* stepFlags);

    QVDebugTargetBreakpointsBase(const QVDebugTargetBreakpointsBase&) = delete;
    QVDebugTargetBreakpointsBase& operator=(const QVDebugTargetBreakpointsBase&) = delete;

    void SetBPHandler(Installer installer) { mInstaller = std::move(installer); }
    void SetBPsChangedHandler(ChangeCallback callback) { mChanged = std::move(callback); }

    // Takes effect at the next installation.
    void SetBreakpointHandler(IQVCPUBreakpointHandler* handler) override { mpBreakpointHandler = handler; }
    IQVCPUBreakpointHandler* GetBreakpointHandler() const { return mpBreakpointHandler; }
    // The handler the core calls at every address while stepping.
    void SetStepHandler(IQVCPUBreakpointHandler* handler) { mpStepHandler = handler; }

    // Addresses at or above n are ignored without notice.
    void ClearBreakpoint(uint16 address) override;
    void SetBreakpoint(uint16 address) override;
    void ClearAllBreakpoints() override;
    void SetAllBreakpoints() override;

    void SetStepActive(bool active);
    bool IsStepActive() const { return mbStepping; }

    bool IsBreakpointSet(uint32 address) const { return address < mCount && mpBreakpointFlags[address]; }
    uint32 GetBreakpointCount() const { return mSetCount; }
    uint32 GetAddressCount() const { return mCount; }

private:
    void Install(bool breakpoints);
    void InstallForCount() { Install(mSetCount > 0); }
    void Notify(const uint16* address) {
        if (mChanged)
            mChanged(address);
    }

    Installer mInstaller;
    ChangeCallback mChanged;
    uint32 mCount;
    uint32 mSetCount = 0;
    bool mbStepping = false;
    bool* mpBreakpointFlags;
    bool* mpStepFlags;
    IQVCPUBreakpointHandler* mpBreakpointHandler = nullptr;
    IQVCPUBreakpointHandler* mpStepHandler = nullptr;
};

// The table with its two flag arrays inside, for address spaces of 4,096 and 65,536 bytes.
template<uint32 N>
class QVDebugTargetBreakpointsImplT : public QVDebugTargetBreakpointsBase {
public:
    QVDebugTargetBreakpointsImplT() : QVDebugTargetBreakpointsBase(N, mBreakpointFlags, mStepFlags) {}

private:
    bool mBreakpointFlags[N];
    bool mStepFlags[N];
};

extern template class QVDebugTargetBreakpointsImplT<4096>;
extern template class QVDebugTargetBreakpointsImplT<65536>;
