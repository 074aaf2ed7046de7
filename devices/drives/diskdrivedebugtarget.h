// What every drive or board with a CPU of its own shares: the CPU runs on a scheduler of its own
// (drive ticks = the drive CPU's cycles) and catches up with the computer lazily. The drive's
// time follows the machine's through a 32.32 fixed-point ratio of drive ticks per machine cycle,
// so that no drive tick is lost or gained however the catch-ups fall. The owner calls Sync
// whenever the computer touches the drive; the base also calls it from a periodic machine event
// (every kSyncPeriod machine cycles, so the drive never lags by more than that) and, after a run
// that a breakpoint or a finished debugger step stopped early, on the next machine cycle. The
// same object is the drive CPU's debug target: memory through the owner's page maps, history,
// breakpoints and stepping. Emulation thread only.
#pragma once

#include <base/function.h>
#include <base/types.h>
#include <core/devicecapabilities.h>
#include <core/devicedebugtarget.h>
#include <core/logchannel.h>
#include <core/scheduler.h>
#include <cpu/cpubreakpointhandler.h>
#include <cpu/debugtarget.h>

#include <memory>
#include <string>
#include <utility>

class IQVDevice;
class QVDebugTargetBreakpointsBase;

// "DISKEMU": what the full drives report of their emulation.
extern QVLogChannel g_QVLCDiskEmu;

// The drive CPU as the base needs it; the owner implements it over its core.
class IQVDiskDriveDebugTargetProxy {
public:
    // The debugger's view of the drive's 64 KB: 256 read pages and 256 write pages of 256 bytes.
    virtual std::pair<const uint8* const*, uint8* const*> GetReadWriteMaps() const = 0;
    // A ring of kHistoryLength records, or null.
    virtual void SetHistoryBuffer(QVCPUHistoryEntry* ring) = 0;
    virtual uint32 GetHistoryCounter() const = 0;
    // Drive cycles the CPU has executed (wrapping); the cycle stamps of its history records.
    virtual uint32 GetTime() const = 0;
    // The CPU's call depth, placed in the top bits so that differences compare as signed
    // 32-bit values: a call or interrupt makes it larger, a return smaller.
    virtual uint32 GetStepStackLevel() const = 0;
    virtual void GetExecState(QVCPUExecState& state) const = 0;
    virtual void SetExecState(const QVCPUExecState& state) = 0;

protected:
    ~IQVDiskDriveDebugTargetProxy() = default;
};

class QVDiskDriveDebugTargetControl : public IQVDebugTarget,
                                      public IQVDebugTargetHistory,
                                      public IQVDebugTargetExecutionControl,
                                      public IQVDeviceDebugTarget,
                                      public IQVDeviceScheduling,
                                      public IQVSchedulerCallback,
                                      public IQVCPUBreakpointHandler {
public:
    static constexpr uint32 kHistoryLength = 131072;
    // Machine cycles between the periodic catch-ups.
    static constexpr uint32 kSyncPeriod = 8192;

    QVDiskDriveDebugTargetControl();
    virtual ~QVDiskDriveDebugTargetControl();

    QVDiskDriveDebugTargetControl(const QVDiskDriveDebugTargetControl&) = delete;
    QVDiskDriveDebugTargetControl& operator=(const QVDiskDriveDebugTargetControl&) = delete;

    // Binds the CPU (through its proxy), its clock, its disassembler, its breakpoint table
    // (may be null: no breakpoints or stepping) and the owning device (for the target's name,
    // may be null); anchors drive time to the machine's and starts the periodic catch-up once
    // the machine scheduler is known.
    void InitTargetControl(IQVDiskDriveDebugTargetProxy& proxy, double clockHz, QVDebugDisasmMode mode,
                           QVDebugTargetBreakpointsBase* breakpoints, IQVDevice* device);
    // The clock shown to the user is the CPU clock times this (a drive whose crystal the CPU
    // divides).
    void ApplyDisplayCPUClockMultiplier(double multiplier) { mDisplayMultiplier = multiplier; }
    // Drive time restarts from the machine's present: nothing owed, nothing pending.
    void ResetTargetControl();
    // Cancels the events, any step (its function is told it was cancelled) and the history.
    void ShutdownTargetControl();

    // Adds the machine cycles since the last call, converted, to the drive's owed time and
    // returns the drive tick the drive must reach to be level with the computer.
    uint32 AccumSubCycles();
    // Sync runs again on the next machine cycle (once, however often asked before then).
    void ScheduleImmediateResume();
    // Delivers a debugger step that finished during the last run.
    void FlushStepNotifications2();

    // The drive's own clock domain.
    QVScheduler& GetDriveScheduler() { return mDriveScheduler; }
    QVScheduler* GetMachineScheduler() const { return mpMachineScheduler; }
    double GetClockHz() const { return mClockHz; }
    // 32.32 drive ticks per machine cycle.
    uint64 GetClockRatio() const { return mClockRatio; }

    // Brings the drive up to the computer's time; the owner's catch-up.
    virtual void Sync() = 0;

    // The debug target and scheduling ids ('qddt', 'qdsc', 'qdtb', 'qdth', 'qdtx'), else null.
    void* AsInterface(uint32 id) override;
    void OnScheduledEvent(uint32 id) override;
    void InitScheduling(QVScheduler* fast, QVScheduler* slow) override;

    // IQVDeviceDebugTarget
    IQVDebugTarget* GetDebugTarget(uint32 index) override { return index == 0 && mpProxy ? this : nullptr; }

    // IQVDebugTarget
    const char* GetName() override { return mName.c_str(); }
    QVDebugDisasmMode GetDisasmMode() override { return mDisasmMode; }
    float GetDisplayCPUClock() const override { return (float)(mClockHz * mDisplayMultiplier); }
    void GetExecState(QVCPUExecState& state) override;
    void SetExecState(const QVCPUExecState& state) override;
    sint32 GetTimeSkew() override;
    uint8 ReadByte(uint32 address) override { return DebugReadByte(address); }
    void ReadMemory(uint32 address, void* dst, uint32 n) override { DebugReadMemory(address, dst, n); }
    uint8 DebugReadByte(uint32 address) const override;
    void DebugReadMemory(uint32 address, void* dst, uint32 n) const override;
    void WriteByte(uint32 address, uint8 value) override;
    void WriteMemory(uint32 address, const void* src, uint32 n) override;

    // IQVDebugTargetHistory
    bool GetHistoryEnabled() const override { return mHistory != nullptr; }
    void SetHistoryEnabled(bool enable) override;
    std::pair<uint32, uint32> GetHistoryRange() const override;
    uint32 ExtractHistory(const QVCPUHistoryEntry** out, uint32 start, uint32 n) const override;
    uint32 ConvertRawTimestamp(uint32 rawTimestamp) const override;
    double GetTimestampFrequency() const override { return mClockHz; }

    // IQVDebugTargetExecutionControl
    void Break() override { CancelStep(); }
    void StepInto(const kqfunction<void(bool)>& done) override { BeginStep(done, StepKind::kInto); }
    void StepOver(const kqfunction<void(bool)>& done) override { BeginStep(done, StepKind::kOver); }
    void StepOut(const kqfunction<void(bool)>& done) override { BeginStep(done, StepKind::kOut); }
    void StepUpdate() override { Sync(); }
    void RunUntilSynced() override;

    // The step handler: called at every instruction while a step runs.
    bool CheckBreakpoint(uint32 pc) override;

    bool IsStepping() const { return mStepKind != StepKind::kNone; }

private:
    enum class StepKind : uint8 { kNone, kInto, kOver, kOut };
    enum : uint32 { kEventPeriodicSync = 1, kEventImmediateResume = 2 };

    void BeginStep(const kqfunction<void(bool)>& done, StepKind kind);
    // Ends a step in progress; its function hears false.
    void CancelStep();
    void EndStep(bool completed);
    void UpdateClockRatio();
    void StartPeriodicSync();

    IQVDiskDriveDebugTargetProxy* mpProxy = nullptr;
    QVDebugTargetBreakpointsBase* mpBreakpoints = nullptr;
    QVScheduler* mpMachineScheduler = nullptr;
    QVScheduler mDriveScheduler;
    QVEvent* mpPeriodicEvent = nullptr;
    QVEvent* mpResumeEvent = nullptr;

    std::string mName = "Device MCU";
    QVDebugDisasmMode mDisasmMode = QVDebugDisasmMode::k6502;
    double mClockHz = 1.0;
    double mDisplayMultiplier = 1.0;
    uint64 mClockRatio = 0;
    uint32 mRateNumerator = 0;
    uint32 mRateDenominator = 0;

    uint64 mLastMachineTick = 0;  // machine time of the last AccumSubCycles
    uint32 mSubCycleFraction = 0;  // the fraction of a drive tick owed
    uint32 mDriveTarget = 0;       // the drive tick level with mLastMachineTick

    std::unique_ptr<QVCPUHistoryEntry[]> mHistory;

    StepKind mStepKind = StepKind::kNone;
    kqfunction<void(bool)> mStepDone;
    uint32 mStepStartTime = 0;
    uint32 mStepLevel = 0;
    bool mbStepFinished = false;
    bool mbStepCompleted = false;
};
