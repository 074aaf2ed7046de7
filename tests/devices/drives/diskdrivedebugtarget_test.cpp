// The drive-CPU base under a drive of the test's own: an 8048 looping through a subroutine on the
// base's scheduler, caught up instruction by instruction as a drive's Sync does it. Drive time
// stays level with the machine's however the catch-ups fall (against the exact clock ratio),
// the periodic and immediate catch-ups, the time skew, stepping into, over and out of the
// subroutine, a breakpoint stopping the drive early, history stamps, the debugger's memory view
// and what the target answers through the device interfaces.
#include <devices/drives/diskdrivedebugtarget.h>

#include <core/scheduler.h>
#include <cpu/coproc/coproc8048.h>
#include <cpu/cpuexecstate.h>
#include <cpu/cpuhistory.h>
#include <cpu/debugtargetbreakpoints.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace diskdrivedebugtarget_test {

constexpr double kDriveHz = 666666.6875;

// 0x000: INC R0; CALL 0x010; JMP 0x000     0x010: INC R1; RET      (8 cycles a pass)
constexpr uint8 kProgram[] = {0x18, 0x14, 0x10, 0x04, 0x00};
constexpr uint8 kSubroutine[] = {0x19, 0x83};

class TestDrive final : public QVDiskDriveDebugTargetControl, public IQVDiskDriveDebugTargetProxy {
public:
    explicit TestDrive(QVScheduler& machine) {
        memcpy(mProgram, kProgram, sizeof kProgram);
        memcpy(mProgram + 0x10, kSubroutine, sizeof kSubroutine);
        memset(mDummy, 0xFF, sizeof mDummy);
        for (uint32 i = 0; i < 256; ++i) {
            mReadPages[i] = i < 8 ? mProgram + i * 256 : i == 0x20 ? mScratch : mDummy;
            mWritePages[i] = i == 0x20 ? mScratch : mDiscard;
        }
        mCore.SetProgramBanks(mProgram, mProgram);
        mBreakpoints.SetBPHandler([this](const bool* flags, IQVCPUBreakpointHandler* handler) {
            mCore.SetBreakpointMap(flags, handler);
        });
        InitScheduling(&machine, nullptr);
        InitTargetControl(*this, kDriveHz, QVDebugDisasmMode::k8048, &mBreakpoints, nullptr);
        mCore.ColdReset();
    }
    ~TestDrive() override { ShutdownTargetControl(); }

    // Catches up as a drive does: instruction-sized slices, never past the stop or the drive's
    // next event.
    void Sync() override {
        ++mSyncs;
        const uint32 stop = AccumSubCycles();
        QVScheduler& s = GetDriveScheduler();
        if (mCore.GetCyclesLeft() > 0) {
            mCore.Run();
            if (mCore.GetCyclesLeft() > 0) {
                ScheduleImmediateResume();
                FlushStepNotifications2();
                return;
            }
        }
        while ((sint32)(stop - s.GetTick()) > 0) {
            uint32 slice = std::max<uint32>(1, mCore.GetNextInsnCycles());
            slice = std::min(slice, s.GetTicksToNextEvent());
            slice = std::min(slice, stop - s.GetTick());
            s.mCountdown += (sint32)slice;
            if (s.mCountdown == 0)
                s.ProcessNextEvent();
            mCore.AddCycles(slice);
            mCore.Run();
            if (mCore.GetCyclesLeft() > 0) {
                ScheduleImmediateResume();
                break;
            }
        }
        FlushStepNotifications2();
    }

    std::pair<const uint8* const*, uint8* const*> GetReadWriteMaps() const override { return {mReadPages, mWritePages}; }
    void SetHistoryBuffer(QVCPUHistoryEntry* ring) override { mCore.SetHistoryBuffer(ring); }
    uint32 GetHistoryCounter() const override { return mCore.GetHistoryCounter(); }
    uint32 GetTime() const override { return mCore.GetTick(); }
    uint32 GetStepStackLevel() const override { return (uint32)(mCore.GetPSW() & 7) << 29; }
    void GetExecState(QVCPUExecState& state) const override { mCore.GetExecState(state); }
    void SetExecState(const QVCPUExecState& state) override { mCore.SetExecState(state); }

    uint16 PC() const { return mCore.GetPC(); }
    uint8 R(uint32 r) const { return mCore.ReadByte((uint8)r); }

    QVCoProc8048 mCore;
    QVDebugTargetBreakpointsImplT<4096> mBreakpoints;
    uint8 mProgram[2048] = {};
    uint8 mScratch[256] = {};
    uint8 mDummy[256];
    uint8 mDiscard[256] = {};
    const uint8* mReadPages[256];
    uint8* mWritePages[256];
    int mSyncs = 0;
};

// The debugger's side of a breakpoint: counts the hits and stops.
struct StopHandler final : IQVCPUBreakpointHandler {
    std::vector<uint32> mHits;
    bool CheckBreakpoint(uint32 pc) override {
        mHits.push_back(pc);
        return true;
    }
};

class DiskDriveDebugTarget : public ::testing::Test {
protected:
    DiskDriveDebugTarget() { mMachine.SetRate(3579545, 2); }

    void Advance(uint64 cycles) {
        for (uint64 i = 0; i < cycles; ++i)
            if (++mMachine.mCountdown == 0)
                mMachine.ProcessNextEvent();
        mMachine.UpdateTick64();
    }
    // The drive ticks owed for machine cycles, from the exact ratio.
    static uint64 ExpectedTicks(uint64 cycles) {
        const uint64 ratio = (uint64)llround(kDriveHz / (3579545.0 / 2.0) * 4294967296.0);
        return (uint64)(((unsigned __int128)cycles * ratio) >> 32);
    }
    // Steps and returns what the step's function heard (-1: not called).
    int Step(TestDrive& drive, int kind) {
        int heard = -1;
        const kqfunction<void(bool)> done = [&heard](bool completed) { heard = completed ? 1 : 0; };
        if (kind == 0)
            drive.StepInto(done);
        else if (kind == 1)
            drive.StepOver(done);
        else
            drive.StepOut(done);
        // As the debugger does: single machine cycles, the target caught up between them.
        for (int i = 0; i < 100 && heard < 0; ++i) {
            Advance(1);
            if (heard < 0)
                drive.StepUpdate();
        }
        return heard;
    }

    QVScheduler mMachine;
};

TEST_F(DiskDriveDebugTarget, DriveTimeStaysLevelWithTheMachineWhateverTheCatchUps) {
    TestDrive drive(mMachine);
    const uint32 start = drive.GetDriveScheduler().GetTick();
    std::mt19937 rng(7);
    uint64 total = 0;
    while (total < 2 * 1789773) {
        const uint64 chunk = 1 + rng() % 3000;
        Advance(chunk);
        total += chunk;
        if (rng() & 1)
            drive.Sync();
        const uint32 ran = drive.GetDriveScheduler().GetTick() - start;
        ASSERT_LE(ran, ExpectedTicks(total));
        ASSERT_LE(ExpectedTicks(total) - ran, ExpectedTicks(QVDiskDriveDebugTargetControl::kSyncPeriod + 1));
    }
    drive.Sync();
    EXPECT_EQ(drive.GetDriveScheduler().GetTick() - start, ExpectedTicks(total));
    // Two seconds of the NTSC machine are 1,333,333 cycles of the drive.
    EXPECT_NEAR((double)ExpectedTicks(total), 2 * kDriveHz, 2.0);
    // The core ran every tick it was given: a pass of the loop starts every 8 cycles with its
    // one-cycle INC R0.
    EXPECT_LE(drive.GetTime() - (drive.GetDriveScheduler().GetTick() - start), 2u);
    EXPECT_EQ(drive.R(0), (uint8)((ExpectedTicks(total) - 1) / 8 + 1));
    EXPECT_EQ(drive.GetTimeSkew(), 0);
}

TEST_F(DiskDriveDebugTarget, PeriodicAndImmediateCatchUps) {
    TestDrive drive(mMachine);
    Advance(QVDiskDriveDebugTargetControl::kSyncPeriod * 10);
    EXPECT_EQ(drive.mSyncs, 10);
    EXPECT_EQ(drive.GetTimeSkew(), 0);
    Advance(1000);
    EXPECT_EQ(drive.GetTimeSkew(), -1000);
    drive.ScheduleImmediateResume();
    drive.ScheduleImmediateResume();
    Advance(1);
    EXPECT_EQ(drive.mSyncs, 11);
    // Re-anchoring forgets the time owed.
    Advance(500);
    drive.ResetTargetControl();
    const uint32 before = drive.GetDriveScheduler().GetTick();
    drive.Sync();
    EXPECT_EQ(drive.GetDriveScheduler().GetTick(), before);
    // After shutting down nothing runs any more.
    drive.ShutdownTargetControl();
    const int syncs = drive.mSyncs;
    Advance(QVDiskDriveDebugTargetControl::kSyncPeriod * 3);
    EXPECT_EQ(drive.mSyncs, syncs);
}

TEST_F(DiskDriveDebugTarget, StepsIntoOverAndOutOfTheSubroutine) {
    TestDrive drive(mMachine);
    EXPECT_EQ(drive.PC(), 0);
    ASSERT_EQ(Step(drive, 0), 1);
    EXPECT_EQ(drive.PC(), 1);  // INC R0 done, at the CALL
    EXPECT_EQ(drive.R(0), 1);
    ASSERT_EQ(Step(drive, 1), 1);
    EXPECT_EQ(drive.PC(), 3);  // over the call: the subroutine ran
    EXPECT_EQ(drive.R(1), 1);
    ASSERT_EQ(Step(drive, 0), 1);
    EXPECT_EQ(drive.PC(), 0);
    ASSERT_EQ(Step(drive, 0), 1);
    ASSERT_EQ(Step(drive, 0), 1);
    EXPECT_EQ(drive.PC(), 0x10);  // into the subroutine
    ASSERT_EQ(Step(drive, 2), 1);
    EXPECT_EQ(drive.PC(), 3);  // out of it
    EXPECT_EQ(drive.R(1), 2);
    EXPECT_FALSE(drive.IsStepping());

    // A step that is broken off hears false; the drive runs on freely.
    int heard = -1;
    drive.StepOver([&heard](bool completed) { heard = completed; });
    drive.Break();
    EXPECT_EQ(heard, 0);
    const uint8 passes = drive.R(0);
    Advance(8000);
    drive.Sync();
    EXPECT_NE(drive.R(0), passes);
}

TEST_F(DiskDriveDebugTarget, ABreakpointStopsTheDriveAndEndsAStep) {
    TestDrive drive(mMachine);
    StopHandler debugger;
    drive.mBreakpoints.SetBreakpointHandler(&debugger);
    auto* breakpoints = static_cast<IQVDebugTargetBreakpoints*>(drive.AsInterface(kQVDebugTargetIID_Breakpoints));
    ASSERT_EQ(breakpoints, &drive.mBreakpoints);
    breakpoints->SetBreakpoint(0x10);
    Advance(200);
    drive.Sync();
    ASSERT_EQ(debugger.mHits, std::vector<uint32>{0x10});
    EXPECT_EQ(drive.PC(), 0x10);
    EXPECT_GT(drive.mCore.GetCyclesLeft(), 0);  // stopped with time left: resumed next cycle
    EXPECT_EQ(drive.R(1), 0);

    // Stepping over the CALL at 1 with the breakpoint inside stops there, as a breakpoint.
    breakpoints->ClearBreakpoint(0x10);
    drive.mCore.SetExecState([&] {
        QVCPUExecState s;
        drive.mCore.GetExecState(s);
        s.mPC = 1;
        return s;
    }());
    breakpoints->SetBreakpoint(0x10);
    debugger.mHits.clear();
    EXPECT_EQ(Step(drive, 1), 0);
    EXPECT_EQ(drive.PC(), 0x10);
    EXPECT_EQ(debugger.mHits, std::vector<uint32>{0x10});
}

TEST_F(DiskDriveDebugTarget, TheTargetAsTheDebuggerSeesIt) {
    TestDrive drive(mMachine);
    auto* device = static_cast<IQVDeviceDebugTarget*>(drive.AsInterface(kQVDeviceIID_DebugTarget));
    ASSERT_NE(device, nullptr);
    IQVDebugTarget* target = device->GetDebugTarget(0);
    ASSERT_EQ(target, static_cast<IQVDebugTarget*>(&drive));
    EXPECT_EQ(device->GetDebugTarget(1), nullptr);
    EXPECT_EQ(drive.AsInterface(kQVDeviceIID_Scheduling), static_cast<IQVDeviceScheduling*>(&drive));
    EXPECT_NE(drive.AsInterface(kQVDebugTargetIID_ExecutionControl), nullptr);
    EXPECT_EQ(drive.AsInterface(QVDeviceInterfaceId("qdev")), nullptr);
    EXPECT_STREQ(target->GetName(), "Device MCU");
    EXPECT_EQ(target->GetDisasmMode(), QVDebugDisasmMode::k8048);
    drive.ApplyDisplayCPUClockMultiplier(15);
    EXPECT_NEAR(target->GetDisplayCPUClock(), 10000000.0, 1.0);

    // Memory through the page maps: the program, a writable page, a dummy page that keeps
    // nothing, nothing above 64 KB.
    uint8 bytes[5];
    target->DebugReadMemory(0, bytes, 5);
    EXPECT_EQ(0, memcmp(bytes, kProgram, 5));
    target->WriteByte(0x2005, 0x5A);
    EXPECT_EQ(drive.mScratch[5], 0x5A);
    target->WriteByte(0x3000, 0x12);
    EXPECT_EQ(target->ReadByte(0x3000), 0xFF);
    EXPECT_EQ(target->DebugReadByte(0x12000), 0);
    target->WriteByte(0x12005, 0x77);
    EXPECT_EQ(drive.mScratch[5], 0x5A);

    // History: one record per instruction, stamped in machine cycles that end at the present.
    auto* history = static_cast<IQVDebugTargetHistory*>(target->AsInterface(kQVDebugTargetIID_History));
    ASSERT_NE(history, nullptr);
    history->SetHistoryEnabled(true);
    Advance(1790);  // about 667 drive cycles: 83 passes of 5 instructions
    drive.Sync();
    const auto [first, end] = history->GetHistoryRange();
    EXPECT_EQ(end - first, QVDiskDriveDebugTargetControl::kHistoryLength);
    const uint32 n = end;
    ASSERT_GE(n, 400u);
    std::vector<const QVCPUHistoryEntry*> records(n);
    ASSERT_EQ(history->ExtractHistory(records.data(), 0, n), n);
    const uint32 now = (uint32)mMachine.GetTick64();
    const uint32 firstStamp = history->ConvertRawTimestamp(records[0]->mCycle);
    const uint32 lastStamp = history->ConvertRawTimestamp(records[n - 1]->mCycle);
    EXPECT_LE(now - lastStamp, 6u);
    EXPECT_NEAR((double)(lastStamp - firstStamp), (records[n - 1]->mCycle - records[0]->mCycle) * 3579545.0 / 2.0 / kDriveHz, 2.0);
    EXPECT_NEAR(history->GetTimestampFrequency(), kDriveHz, 1e-6);
    history->SetHistoryEnabled(false);
    EXPECT_EQ(history->ExtractHistory(records.data(), 0, 1), 0u);
}

}  // namespace diskdrivedebugtarget_test
