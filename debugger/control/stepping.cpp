// Step into, over and out on the main CPU and on peripheral targets, source-range steps, and
// runs of a number of machine cycles.
#include <debugger/control/stepping.h>

#include <base/exception.h>
#include <core/scheduler.h>
#include <cpu/cpu.h>
#include <cpu/debugtarget.h>
#include <debugger/debuggercore.h>
#include <machine/simulator.h>

#include <algorithm>
#include <array>

namespace {

// Entries not set here stay 0, which StepOver takes as an ordinary instruction. The opcodes under
// c816 are calls and block moves on the 65C816 alone, so the two CPU families need separate
// tables.
constexpr std::array<uint8, 256> MakeOpTable(bool c816) {
    std::array<uint8, 256> t{};
    t[0x20] = 1;  // JSR
    if (c816) {
        t[0x22] = 1;  // JSL
        t[0xFC] = 1;  // JSR (a,X)
        t[0x44] = 2;  // MVP
        t[0x54] = 2;  // MVN
    }
    return t;
}

IQVDebugTargetExecutionControl* StepControl(IQVDebugTarget* target) {
    return target ? static_cast<IQVDebugTargetExecutionControl*>(target->AsInterface(kQVDebugTargetIID_ExecutionControl))
                  : nullptr;
}

bool QVDebuggerStepRangeSort(const QVDebuggerStepRange& a, const QVDebuggerStepRange& b) {
    return a.mStart < b.mStart;
}

}  // namespace

const std::array<uint8, 256> kOpTable6502 = MakeOpTable(false);
const std::array<uint8, 256> kOpTable65C816 = MakeOpTable(true);

// A mode other than Disasm or Source leaves mbSourceMode as the previous step set it.
void QVDebugger::SetSourceMode(QVDebugSrcMode mode) {
    if (mode == QVDebugSrcMode::Disasm)
        mbSourceMode = false;
    else if (mode == QVDebugSrcMode::Source)
        mbSourceMode = true;
}

// ---- peripheral targets ---------------------------------------------------------------------------

void QVDebugger::StepTarget(int kind, QVDebugSrcMode mode, uint32 count) {
    static const char* const kMissing[3] = {
        "Step execution is not available on the current target.",
        "Step Over is not available on the current target.",
        "Step Out is not available on the current target.",
    };
    IQVDebugTargetExecutionControl* ctl = StepControl(mpCurrentTarget);
    if (!ctl)
        throw KQException(kMissing[kind]);
    // Both checks throw before the run conditions are cleared, so a refused step leaves the
    // current run state as it was.
    if (count && kind != 2)
        throw KQException("Range step execution is not available on the current target.");

    ClearRunConditions();
    SetSourceMode(mode);
    mbClientUpdatePending = true;
    // The state must be 10 before the step starts, because a target may call done from inside its
    // step method. OnTargetStepComplete then moves the state to 11, and the test after the switch
    // no longer resumes the machine.
    mRunState = 10;
    if (!mbClientLastRunState)
        UpdateClientSystemState(nullptr);

    const uint32 index = mCurrentTargetIndex;
    const kqfunction<void(bool)> done = [this, index](bool finished) { OnTargetStepComplete(index, finished); };
    switch (kind) {
        case 0: ctl->StepInto(done); break;
        case 1: ctl->StepOver(done); break;
        default: ctl->StepOut(done); break;
    }
    if (mRunState == 10 && mpSim)
        mpSim->ResumeSingleCycle();
}

// A completion counts only while the state is still 10. One that arrives after another command has
// changed the state is dropped, so it cannot suspend an unrelated run.
void QVDebugger::OnTargetStepComplete(uint32, bool finished) {
    if (!finished || mRunState != 10 || !mpSim)
        return;
    mRunState = 11;
    if (mpCurrentTarget)
        mFramePC = FormPC(mpCurrentTarget);
    mpSim->PostInterruptingEvent(kQVSimEvent_AnonymousSuspend);
    mpSim->Suspend();
}

// ---- the main CPU ---------------------------------------------------------------------------------

void QVDebugger::AttachStepCondition() {
    mpSim->GetCPU().AddStepCondition(mStepCondition);
    // OnBreakpointHit tests this flag before it asks the CPU whether the step condition is
    // satisfied.
    mbStepConditionAttached = true;
}

void QVDebugger::StepInto(QVDebugSrcMode mode, const QVDebuggerStepRange* ranges, uint32 count) {
    if (!mpSim || mpSim->IsRunning())
        return;
    if (mCurrentTargetIndex) {
        StepTarget(0, mode, count);
        return;
    }

    ClearRunConditions();
    SetSourceMode(mode);
    // Ranges given in disassembly mode are ignored, and the step is one instruction.
    if (count && mbSourceMode) {
        SetupRangeStep(true, ranges, count, false);
    } else {
        mStepCondition.CreateSingleStep();
        AttachStepCondition();
    }
    mRunState = 1;
    mpSim->Resume();
}

void QVDebugger::StepOver(QVDebugSrcMode mode, const QVDebuggerStepRange* ranges, uint32 count) {
    if (!mpSim || mpSim->IsRunning())
        return;
    if (mCurrentTargetIndex) {
        StepTarget(1, mode, count);
        return;
    }

    ClearRunConditions();
    SetSourceMode(mode);
    QVCPUEmulator& cpu = mpSim->GetCPU();
    const uint16 pc = cpu.GetPC();
    // The bank goes above the 16-bit PC: K = $01 and PC = $8000 read the opcode at $018000.
    const uint8 opcode = mpSim->DebugExtReadByte(((uint32)cpu.GetK() << 16) + pc);
    const uint8 kind = cpu.GetCPUMode() == QVCPUMode::k65C816 ? kOpTable65C816[opcode] : kOpTable6502[opcode];

    if (kind & 1) {
        // S is taken before the call pushes its return address, so it is the depth the stack has
        // again once the subroutine has returned.
        mStepCondition.CreateAtStackLevel(cpu.GetS());
        AttachStepCondition();
    } else if ((kind & 2) && !count) {
        // A block move repeats at its own address until it is done.
        const QVDebuggerStepRange self{pc, 1};
        // The range must stay unadjusted: moving its start by one would turn {pc, 1} into {pc + 1,
        // 0}, which is dropped as empty, and the step would end after one pass of the move.
        SetupRangeStep(false, &self, 1, true);
    } else {
        // With a count of 0 the range list is empty and the callback finds nothing to stay inside,
        // so this becomes a step of one instruction.
        SetupRangeStep(false, ranges, count, false);
    }
    mRunState = 2;
    mpSim->Resume();
}

void QVDebugger::StepOut(QVDebugSrcMode mode) {
    if (!mpSim || mpSim->IsRunning())
        return;
    if (mCurrentTargetIndex) {
        StepTarget(2, mode, 0);
        return;
    }

    ClearRunConditions();
    SetSourceMode(mode);
    QVCPUEmulator& cpu = mpSim->GetCPU();
    const uint8 s = cpu.GetS();
    QVCallStackFrame frames[2];
    const uint32 n = GetCallStack(frames, 2);
    // The second frame is the caller and gives the stack level to reach. Without one, the level is
    // one above the current S, so something must be pulled first.
    const uint8 level = n >= 2 ? (uint8)frames[1].mSP : (uint8)(s + 1);

    mStepCondition = QVCPUStepCondition();
    // The window is the 128 values just below the level, in 8-bit wrapping arithmetic. A level of
    // $F4 gives a base of $74 and covers $74 to $F3, leaving $F4 itself outside.
    mStepCondition.mStackBase = (uint8)(level - 128);
    mStepCondition.mStackRange = 128;
    cpu.SetTracingEnabled(false);
    AttachStepCondition();
    mRunState = 3;
    mpSim->Resume();
}

void QVDebugger::SetupRangeStep(bool stepInto, const QVDebuggerStepRange* ranges, uint32 count, bool noAdjust) {
    mStepRanges.clear();
    for (uint32 i = 0; i < count; ++i)
        mStepRanges.push_back(ranges[i]);
    // The first byte is cut from the first range so that a jump back to the start of the line ends
    // the step: {$2000, 6} becomes {$2001, 5}. This comes before the sort, as it concerns the
    // caller's first range and not the lowest one.
    if (!noAdjust && count && mStepRanges[0].mLength) {
        ++mStepRanges[0].mStart;
        --mStepRanges[0].mLength;
    }
    // The callback's binary search relies on this order by start address.
    std::sort(mStepRanges.begin(), mStepRanges.end(), QVDebuggerStepRangeSort);
    mStepRanges.erase(std::remove_if(mStepRanges.begin(), mStepRanges.end(),
                                     [](const QVDebuggerStepRange& r) { return r.mLength == 0; }),
                      mStepRanges.end());

    QVCPUEmulator& cpu = mpSim->GetCPU();
    const uint32 pc = cpu.GetPC();
    const QVDebuggerStepRange* found =
        std::find_if(mStepRanges.begin(), mStepRanges.end(),
                     [pc](const QVDebuggerStepRange& r) { return r.mStart + r.mLength > pc; });

    ClearRunConditions();
    mStepCondition = QVCPUStepCondition();
    mStepCondition.mpCallback = CPUSourceStepCallback;
    mStepCondition.mpUserData = this;
    mStepCondition.mbWatchReturns = !stepInto;
    if (found != mStepRanges.begin() && found != mStepRanges.end()) {
        const QVDebuggerStepRange& before = found[-1];
        mStepCondition.mPCStart = (uint16)before.mStart;
        mStepCondition.mPCLength = (uint16)before.mLength;
    }
    AttachStepCondition();
    mRangeStepPC = (uint16)pc;
    mRangeStepS = cpu.GetS();
    mbRangeStepInto = stepInto;
    mbRangeStepFresh = true;
    mbRangeStepCalled = false;
}

uint8 QVDebugger::CPUSourceStepCallback(QVCPUEmulator* cpu, uint16 pc, bool onCall, void* data) {
    QVDebugger& d = *static_cast<QVDebugger*>(data);
    if (onCall) {
        // Only a call seen before the first instruction boundary is recorded, since that is how an
        // interrupt at the very start of the step shows up.
        d.mbRangeStepCalled |= d.mbRangeStepFresh;
        return kQVStepRaiseStackWindow;
    }

    // An interrupt taken before the line's first instruction returns to where the step began:
    // the line has not run yet, so that is no pass over its start. Asked again at the next
    // boundary.
    if (d.mbRangeStepFresh) {
        d.mbRangeStepFresh = false;
        // The same PC and the same S mean the interrupt has returned. The start address was cut
        // from the range, so without this case the step would stop before the line had run. The
        // emptied filter makes the CPU ask again.
        if (d.mbRangeStepCalled && pc == d.mRangeStepPC && cpu && cpu->GetS() == d.mRangeStepS) {
            d.mStepCondition.mPCStart = 0;
            d.mStepCondition.mPCLength = 0;
            return kQVStepContinue;
        }
    }

    const kqfastvector<QVDebuggerStepRange>& ranges = d.mStepRanges;
    // The last range starting at or below the PC.
    const QVDebuggerStepRange* after =
        std::upper_bound(ranges.begin(), ranges.end(), pc,
                         [](uint32 v, const QVDebuggerStepRange& r) { return v < r.mStart; });
    if (after == ranges.begin())
        return kQVStepStop;
    const QVDebuggerStepRange& r = after[-1];
    // The start is at or below the PC, so the subtraction cannot wrap. With {$2001, 5} and {$2010,
    // 4}, PC $2012 is 2 into the second range and runs on, while $2008 is 7 past the first start
    // and stops.
    if (pc - r.mStart >= r.mLength)
        return kQVStepStop;

    // The CPU recomputes its filter after the callback; until the PC leaves this range it runs
    // without asking again.
    d.mStepCondition.mPCStart = (uint16)r.mStart;
    d.mStepCondition.mPCLength = (uint16)r.mLength;
    return kQVStepContinue;
}

// ---- cycle runs -----------------------------------------------------------------------------------

void QVDebugger::RunCycles(uint32 cycles) {
    if (mCurrentTargetIndex)
        throw KQException("Cycle stepping is not supported on the current target.");
    if (!mpSim)
        return;

    // Zero cycles interrupts the current run and starts no new one.
    if (!cycles) {
        InterruptRun(false);
        return;
    }
    if (mRunState != 0)
        InterruptRun(true);
    mRunState = 9;
    mpSim->GetScheduler().SetEvent(cycles, this, 1, mpCycleRunEvent);
    mpSim->Resume();
}

void QVDebugger::OnScheduledEvent(uint32) {
    mpCycleRunEvent = nullptr;
    // If another command has changed the state since the event was set, the event must not stop
    // that run.
    if (mRunState != 9)
        return;
    mRunState = 0;
    ClearRunConditions();
    mpSim->Suspend();
    mpSim->PostInterruptingEvent(kQVSimEvent_AnonymousSuspend);
    DumpState(false, nullptr);
    mbClientUpdatePending = true;
}
