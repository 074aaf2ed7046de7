/*
 * Turns elapsed machine time into a target tick for the drive's own scheduler, and lets a debugger
 * inspect and step the drive CPU. AccumSubCycles moves the target forward, the owner's Sync runs
 * the CPU towards it, and two machine events also call Sync. During a run CheckBreakpoint decides
 * whether a step is over; the result is only recorded there and reaches the debugger through
 * FlushStepNotifications2.
 */
#include <devices/drives/diskdrivedebugtarget.h>

#include <base/text.h>
#include <core/device.h>
#include <cpu/cpuhistory.h>
#include <cpu/debugtargetbreakpoints.h>

#include <cmath>
#include <cstring>

QVLogChannel g_QVLCDiskEmu(false, 0, "DISKEMU", "Disk drive emulation");

QVDiskDriveDebugTargetControl::QVDiskDriveDebugTargetControl() = default;

QVDiskDriveDebugTargetControl::~QVDiskDriveDebugTargetControl() { ShutdownTargetControl(); }

void QVDiskDriveDebugTargetControl::InitTargetControl(IQVDiskDriveDebugTargetProxy& proxy, double clockHz,
                                                      QVDebugDisasmMode mode, QVDebugTargetBreakpointsBase* breakpoints,
                                                      IQVDevice* device) {
    mpProxy = &proxy;
    mClockHz = clockHz > 0 ? clockHz : 1.0;
    mDisasmMode = mode;
    mpBreakpoints = breakpoints;
    if (mpBreakpoints)
        mpBreakpoints->SetStepHandler(this);
    mName = "Device MCU";
    if (device) {
        QVDeviceInfo info;
        device->GetDeviceInfo(info);
        if (info.mpDef && info.mpDef->mpName && *info.mpDef->mpName)
            mName += " (" + std::string(KQTextWToU8(info.mpDef->mpName, -1).c_str()) + ")";
    }
    mDriveScheduler.SetRate((uint32)std::lround(mClockHz), 1);
    // Zeroed rates make the next UpdateClockRatio compute the ratio afresh for the new clock.
    mRateNumerator = mRateDenominator = 0;
    ResetTargetControl();
    StartPeriodicSync();
}

void QVDiskDriveDebugTargetControl::InitScheduling(QVScheduler* fast, QVScheduler*) {
    if (mpMachineScheduler == fast)
        return;
    // The pending events belong to the old scheduler and must be removed there before its pointer
    // is replaced.
    if (mpMachineScheduler) {
        mpMachineScheduler->UnsetEvent(mpPeriodicEvent);
        mpMachineScheduler->UnsetEvent(mpResumeEvent);
    }
    mpMachineScheduler = fast;
    mRateNumerator = mRateDenominator = 0;
    // Without a proxy only the scheduler is noted; InitTargetControl then anchors the time and
    // starts the periodic event, so the two calls may come in either order.
    if (mpProxy) {
        ResetTargetControl();
        StartPeriodicSync();
    }
}

void QVDiskDriveDebugTargetControl::StartPeriodicSync() {
    if (mpMachineScheduler && mpProxy && !mpPeriodicEvent)
        mpMachineScheduler->SetEvent(kSyncPeriod, this, kEventPeriodicSync, mpPeriodicEvent);
}

void QVDiskDriveDebugTargetControl::ShutdownTargetControl() {
    CancelStep();
    if (mpMachineScheduler) {
        mpMachineScheduler->UnsetEvent(mpPeriodicEvent);
        mpMachineScheduler->UnsetEvent(mpResumeEvent);
    }
    // The CPU must let go of the ring before it is freed, or it would go on recording into
    // released memory.
    if (mpProxy && mHistory)
        mpProxy->SetHistoryBuffer(nullptr);
    mHistory.reset();
    if (mpBreakpoints)
        mpBreakpoints->SetStepHandler(nullptr);
    mpBreakpoints = nullptr;
    mpProxy = nullptr;
    mpMachineScheduler = nullptr;
}

void QVDiskDriveDebugTargetControl::UpdateClockRatio() {
    const uint32 num = mpMachineScheduler->GetRateNumerator();
    const uint32 den = mpMachineScheduler->GetRateDenominator();
    if (num == mRateNumerator && den == mRateDenominator)
        return;
    mRateNumerator = num;
    mRateDenominator = den;
    // Machine cycles per second = num / den; drive ticks per machine cycle = clock × den / num.
    const double machineHz = num && den ? (double)num / (double)den : 1.0;
    // A 1 MHz drive on a 2 MHz machine gives 0.5 × 2^32 = 0x80000000, half a drive tick per
    // machine cycle.
    mClockRatio = (uint64)std::llround(mClockHz / machineHz * 4294967296.0);
}

void QVDiskDriveDebugTargetControl::ResetTargetControl() {
    mSubCycleFraction = 0;
    mDriveTarget = mDriveScheduler.GetTick();
    mLastMachineTick = mpMachineScheduler ? mpMachineScheduler->GetTick64() : 0;
    if (mpMachineScheduler) {
        UpdateClockRatio();
        mpMachineScheduler->UnsetEvent(mpResumeEvent);
    }
}

uint32 QVDiskDriveDebugTargetControl::AccumSubCycles() {
    if (!mpMachineScheduler)
        return mDriveTarget;
    UpdateClockRatio();
    const uint64 now = mpMachineScheduler->GetTick64();
    uint64 elapsed = now - mLastMachineTick;
    mLastMachineTick = now;
    // A gap of more than 2^31 machine cycles (a debugger that held the drive) is not owed.
    if (elapsed > 0x80000000u)
        elapsed = 0x80000000u;
    // The product can exceed 64 bits: 2^31 cycles at a ratio of 2.0 already make 2^64. The low 32
    // bits carry over to the next call. At ratio 0x80000000, 3 cycles give 1 tick and leave half a
    // tick; 1 more cycle then gives the second tick.
    const unsigned __int128 owed = (unsigned __int128)elapsed * mClockRatio + mSubCycleFraction;
    mSubCycleFraction = (uint32)owed;
    mDriveTarget += (uint32)(owed >> 32);
    return mDriveTarget;
}

void QVDiskDriveDebugTargetControl::ScheduleImmediateResume() {
    if (mpMachineScheduler && !mpResumeEvent)
        mpResumeEvent = mpMachineScheduler->AddEvent(1, this, kEventImmediateResume);
}

void QVDiskDriveDebugTargetControl::OnScheduledEvent(uint32 id) {
    if (id == kEventPeriodicSync) {
        // Cleared first, because StartPeriodicSync does nothing while the pointer is set and the
        // periodic catch-up would end here.
        mpPeriodicEvent = nullptr;
        StartPeriodicSync();
        Sync();
    } else if (id == kEventImmediateResume) {
        // Cleared before Sync so that a run stopped early again can schedule another resume.
        mpResumeEvent = nullptr;
        Sync();
    }
}

void* QVDiskDriveDebugTargetControl::AsInterface(uint32 id) {
    switch (id) {
        case kQVDeviceIID_DebugTarget: return static_cast<IQVDeviceDebugTarget*>(this);
        case kQVDeviceIID_Scheduling: return static_cast<IQVDeviceScheduling*>(this);
        case kQVDebugTargetIID_Breakpoints:
            return mpBreakpoints ? static_cast<IQVDebugTargetBreakpoints*>(mpBreakpoints) : nullptr;
        case kQVDebugTargetIID_History: return static_cast<IQVDebugTargetHistory*>(this);
        case kQVDebugTargetIID_ExecutionControl: return static_cast<IQVDebugTargetExecutionControl*>(this);
        default: return nullptr;
    }
}

void QVDiskDriveDebugTargetControl::GetExecState(QVCPUExecState& state) {
    if (mpProxy)
        mpProxy->GetExecState(state);
}

void QVDiskDriveDebugTargetControl::SetExecState(const QVCPUExecState& state) {
    if (mpProxy)
        mpProxy->SetExecState(state);
}

sint32 QVDiskDriveDebugTargetControl::GetTimeSkew() {
    if (!mpMachineScheduler || !mpProxy || !mClockRatio)
        return 0;
    // Behind by the machine cycles not yet converted plus the drive ticks owed but not run.
    const sint64 unconverted = (sint64)(mpMachineScheduler->GetTick64() - mLastMachineTick);
    const sint32 owedTicks = (sint32)(mDriveTarget - mDriveScheduler.GetTick());
    // Rounded up to whole machine cycles; a drive that ran past its target counts as owing
    // nothing. With ratio 0x80000000, 3 owed ticks are 6 cycles, and 10 unconverted cycles then
    // make the skew -16.
    const sint64 owedCycles =
        owedTicks > 0 ? (sint64)((((unsigned __int128)(uint32)owedTicks << 32) + mClockRatio - 1) / mClockRatio) : 0;
    return (sint32)-(unconverted + owedCycles);
}

uint8 QVDiskDriveDebugTargetControl::DebugReadByte(uint32 address) const {
    if (!mpProxy || address > 0xFFFF)
        return 0;
    const uint8* page = mpProxy->GetReadWriteMaps().first[address >> 8];
    return page ? page[address & 0xFF] : 0;
}

void QVDiskDriveDebugTargetControl::DebugReadMemory(uint32 address, void* dst, uint32 n) const {
    auto* out = static_cast<uint8*>(dst);
    // Bits 24-27 stay fixed while the offset wraps within 24 bits. There is no wrap at 64 KB: the
    // byte after 0xFFFF is 0x10000, which reads as 0.
    for (uint32 i = 0; i < n; ++i)
        out[i] = DebugReadByte((address & 0xF000000) | ((address + i) & 0xFFFFFF));
}

void QVDiskDriveDebugTargetControl::WriteByte(uint32 address, uint8 value) {
    if (!mpProxy || address > 0xFFFF)
        return;
    uint8* page = mpProxy->GetReadWriteMaps().second[address >> 8];
    if (page)
        page[address & 0xFF] = value;
}

void QVDiskDriveDebugTargetControl::WriteMemory(uint32 address, const void* src, uint32 n) {
    const auto* in = static_cast<const uint8*>(src);
    for (uint32 i = 0; i < n; ++i)
        WriteByte((address & 0xF000000) | ((address + i) & 0xFFFFFF), in[i]);
}

void QVDiskDriveDebugTargetControl::SetHistoryEnabled(bool enable) {
    if (enable == (mHistory != nullptr) || !mpProxy)
        return;
    if (enable) {
        mHistory.reset(new QVCPUHistoryEntry[kHistoryLength]);
        memset((void*)mHistory.get(), 0, sizeof(QVCPUHistoryEntry) * kHistoryLength);
        mpProxy->SetHistoryBuffer(mHistory.get());
    } else {
        mpProxy->SetHistoryBuffer(nullptr);
        mHistory.reset();
    }
}

std::pair<uint32, uint32> QVDiskDriveDebugTargetControl::GetHistoryRange() const {
    const uint32 end = mpProxy ? mpProxy->GetHistoryCounter() : 0;
    // The start wraps below zero while fewer than kHistoryLength records exist. At counter 5 it is
    // 0xFFFE0005, which ExtractHistory maps to slot 5; this works because kHistoryLength divides
    // 2^32.
    return {end - kHistoryLength, end};
}

uint32 QVDiskDriveDebugTargetControl::ExtractHistory(const QVCPUHistoryEntry** out, uint32 start, uint32 n) const {
    if (!mHistory)
        return 0;
    for (uint32 i = 0; i < n; ++i)
        out[i] = &mHistory[(start + i) % kHistoryLength];
    return n;
}

uint32 QVDiskDriveDebugTargetControl::ConvertRawTimestamp(uint32 rawTimestamp) const {
    if (!mpProxy || !mClockRatio)
        return (uint32)mLastMachineTick;
    // The CPU's present drive cycle is level with the machine time its owed ticks stand for.
    const sint32 owedTicks = (sint32)(mDriveTarget - mDriveScheduler.GetTick());
    const uint32 ago = mpProxy->GetTime() - rawTimestamp + (uint32)(owedTicks > 0 ? owedTicks : 0);
    // Rounded to the nearest machine cycle. With ratio 0x80000000, a record 10 drive cycles old
    // and 2 ticks owed give 12 ticks, so 24 machine cycles before mLastMachineTick.
    const uint64 agoCycles = (uint64)((((unsigned __int128)ago << 32) + mClockRatio / 2) / mClockRatio);
    return (uint32)(mLastMachineTick - agoCycles);
}

void QVDiskDriveDebugTargetControl::BeginStep(const kqfunction<void(bool)>& done, StepKind kind) {
    CancelStep();
    if (!mpProxy || !mpBreakpoints) {
        if (done)
            done(false);
        return;
    }
    mStepDone = done;
    mStepKind = kind;
    mStepStartTime = mpProxy->GetTime();
    mStepLevel = mpProxy->GetStepStackLevel();
    mbStepFinished = false;
    mpBreakpoints->SetStepActive(true);
    ScheduleImmediateResume();
}

// Only records the outcome, because CheckBreakpoint calls this in the middle of a CPU run;
// FlushStepNotifications2 calls the step's function later.
void QVDiskDriveDebugTargetControl::EndStep(bool completed) {
    mStepKind = StepKind::kNone;
    if (mpBreakpoints)
        mpBreakpoints->SetStepActive(false);
    mbStepFinished = true;
    mbStepCompleted = completed;
}

void QVDiskDriveDebugTargetControl::CancelStep() {
    if (mStepKind == StepKind::kNone && !mbStepFinished)
        return;
    if (mStepKind != StepKind::kNone)
        EndStep(false);
    // A step that had completed but was not yet delivered is reported as cancelled too.
    mbStepCompleted = false;
    FlushStepNotifications2();
}

void QVDiskDriveDebugTargetControl::FlushStepNotifications2() {
    if (!mbStepFinished)
        return;
    // The flag and the function are cleared before the call, since the function may begin another
    // step, which sets mStepDone and the step state anew.
    mbStepFinished = false;
    kqfunction<void(bool)> done = std::move(mStepDone);
    mStepDone = nullptr;
    if (done)
        done(mbStepCompleted);
}

bool QVDiskDriveDebugTargetControl::CheckBreakpoint(uint32 pc) {
    if (mStepKind == StepKind::kNone || !mpProxy)
        return false;
    // The instruction the step starts on always runs.
    if (mpProxy->GetTime() == mStepStartTime)
        return false;
    // A breakpoint on the way ends the step as the breakpoint's stop.
    if (mpBreakpoints && mpBreakpoints->IsBreakpointSet(pc)) {
        // A handler may turn the breakpoint down, and the step then goes on to the depth test;
        // without a handler the breakpoint ends it.
        IQVCPUBreakpointHandler* handler = mpBreakpoints->GetBreakpointHandler();
        if (!handler || handler->CheckBreakpoint(pc)) {
            EndStep(false);
            return true;
        }
    }
    // The subtraction holds across wraparound: from 0xFF000000 to 0x01000000 is +0x02000000, which
    // is deeper. kOver waits until depth is back to 0 or below, kOut until it is negative, and
    // kInto stops at the first instruction after the start.
    const sint32 depth = (sint32)(mpProxy->GetStepStackLevel() - mStepLevel);
    if ((mStepKind == StepKind::kOver && depth > 0) || (mStepKind == StepKind::kOut && depth >= 0))
        return false;
    EndStep(true);
    return true;
}

void QVDiskDriveDebugTargetControl::RunUntilSynced() {
    // A step left active could stop the CPU before it reaches the target.
    CancelStep();
    Sync();
}
