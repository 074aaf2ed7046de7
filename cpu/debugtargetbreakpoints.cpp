/*
 * Edits the flag array in place and keeps its count exact, so a single change needs the installer
 * just when the count leaves or returns to zero. Stepping overrides that choice until it ends.
 * Change callbacks run last, once flags, count and installation agree.
 */
#include <cpu/debugtargetbreakpoints.h>

#include <cstring>

QVDebugTargetBreakpointsBase::QVDebugTargetBreakpointsBase(uint32 n, bool* breakpointFlags, bool* stepFlags)
    : mCount(n), mpBreakpointFlags(breakpointFlags), mpStepFlags(stepFlags) {
    memset(mpBreakpointFlags, 0, n * sizeof(bool));
    // An initialiser on the derived template's arrays would run after this constructor and
    // overwrite these values.
    for (uint32 i = 0; i < n; ++i)
        mpStepFlags[i] = true;
}

void QVDebugTargetBreakpointsBase::Install(bool breakpoints) {
    if (!mInstaller)
        return;
    if (mbStepping)
        mInstaller(mpStepFlags, mpStepHandler);
    else if (breakpoints)
        mInstaller(mpBreakpointFlags, mpBreakpointHandler);
    else
        mInstaller(nullptr, nullptr);
}

void QVDebugTargetBreakpointsBase::SetBreakpoint(uint16 address) {
    if (address >= mCount || mpBreakpointFlags[address])
        return;
    mpBreakpointFlags[address] = true;
    // Setting 5, then 9 takes the count from 0 to 2; the first alone installs.
    if (!mSetCount++ && !mbStepping)
        Install(true);
    Notify(&address);
}

void QVDebugTargetBreakpointsBase::ClearBreakpoint(uint16 address) {
    if (address >= mCount || !mpBreakpointFlags[address])
        return;
    mpBreakpointFlags[address] = false;
    if (!--mSetCount && !mbStepping)
        Install(false);
    Notify(&address);
}

void QVDebugTargetBreakpointsBase::ClearAllBreakpoints() {
    if (!mSetCount)
        return;
    memset(mpBreakpointFlags, 0, mCount * sizeof(bool));
    mSetCount = 0;
    if (!mbStepping)
        Install(false);
    Notify(nullptr);
}

void QVDebugTargetBreakpointsBase::SetAllBreakpoints() {
    if (mSetCount == mCount)
        return;
    for (uint32 i = 0; i < mCount; ++i)
        mpBreakpointFlags[i] = true;
    mSetCount = mCount;
    if (!mbStepping)
        Install(true);
    Notify(nullptr);
}

void QVDebugTargetBreakpointsBase::SetStepActive(bool active) {
    if (mbStepping == active)
        return;
    mbStepping = active;
    // Install reads mbStepping, so the flag changes first; leaving with two breakpoints set
    // installs their flags.
    InstallForCount();
}

template class QVDebugTargetBreakpointsImplT<4096>;
template class QVDebugTargetBreakpointsImplT<65536>;
