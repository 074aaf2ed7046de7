// Stepping and cycle runs over whole machines running stepprog.s (6502) and step816.s (65C816),
// with addresses from ld65's label files, and over a peripheral target with an execution
// control of the test's.
#include <debugger/control/stepping.h>
#include <debugger/debuggercore.h>

#include <base/exception.h>

#include "debuggermachine.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace stepping_test {

// A target whose step takes a number of StepUpdate calls.
class SteppedTarget final : public debuggertest::FakeTarget, public IQVDebugTargetExecutionControl {
public:
    void* AsInterface(uint32 id) override {
        return id == kQVDebugTargetIID_ExecutionControl && mbControl ? static_cast<IQVDebugTargetExecutionControl*>(this)
                                                                     : nullptr;
    }
    void Break() override { mLog.push_back("break"); }
    void StepInto(const kqfunction<void(bool)>& done) override { Begin("into", done); }
    void StepOver(const kqfunction<void(bool)>& done) override { Begin("over", done); }
    void StepOut(const kqfunction<void(bool)>& done) override { Begin("out", done); }
    void StepUpdate() override {
        if (mDone && ++mUpdates == 3) {
            mState.mPC = 0x1234;
            mDone(false);
            mLog.push_back("state " + std::to_string(QVGetDebuggerObject().GetRunState()));
            mDone(true);
            mLog.push_back("state " + std::to_string(QVGetDebuggerObject().GetRunState()));
        }
    }
    void RunUntilSynced() override {}

    void Begin(const char* what, const kqfunction<void(bool)>& done) {
        mLog.push_back(what);
        mDone = done;
        mUpdates = 0;
    }

    bool mbControl = true;
    int mUpdates = 0;
    kqfunction<void(bool)> mDone;
    std::vector<std::string> mLog;
};

class Stepping : public debuggertest::DebuggerMachineTest {
protected:
    void Start(const char* name, bool c816 = false) {
        DebuggerMachineTest::Start(name, nullptr, c816);
        ASSERT_TRUE(mLabels.count("main"));
    }

    std::unique_ptr<SteppedTarget> mpStepped = std::make_unique<SteppedTarget>();
};

TEST(SteppingTables, CallsAndBlockMovesOfEachFamily) {
    for (int op = 0; op < 256; ++op) {
        const uint8 expect6502 = op == 0x20 ? 1 : 0;
        const uint8 expect816 = (op == 0x20 || op == 0x22 || op == 0xFC) ? 1 : (op == 0x44 || op == 0x54) ? 2 : 0;
        EXPECT_EQ(kOpTable6502[op], expect6502) << op;
        EXPECT_EQ(kOpTable65C816[op], expect816) << op;
    }
}

TEST_F(Stepping, StepIntoEntersCallsAndStepOverRunsThemWhole) {
    Start("stepprog");
    StopAt(mLabels["main"]);
    const uint8 s = CPU().GetS();

    Dbg().StepInto(QVDebugSrcMode::Disasm, nullptr, 0);
    EXPECT_EQ(Dbg().GetRunState(), 1);
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(CPU().GetPC(), mLabels["plain"]);
    EXPECT_EQ(CPU().GetS(), (uint8)(s - 2));
    EXPECT_EQ(Dbg().GetRunState(), 0);

    // Out again, and over the next two calls: the second returns through an address it pushed.
    Dbg().StepOut(QVDebugSrcMode::Same);
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(CPU().GetPC(), mLabels["after1"]);
    Dbg().StepOver(QVDebugSrcMode::Same, nullptr, 0);
    EXPECT_EQ(Dbg().GetRunState(), 2);
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(CPU().GetPC(), mLabels["after2"]) << mOut;
    EXPECT_EQ(mpMachine->Peek(0x81), 3) << "the handler ran";
    EXPECT_EQ(CPU().GetS(), s);

    // A step over something that is no call is a single step.
    StopAt(mLabels["line2"]);
    Dbg().StepOver(QVDebugSrcMode::Same, nullptr, 0);
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(CPU().GetPC(), mLabels["loop"]);

    // With ranges in disassembly mode a step into is still a single step.
    const QVDebuggerStepRange line{mLabels["loop"], 3};
    Dbg().StepInto(QVDebugSrcMode::Disasm, &line, 1);
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(CPU().GetPC(), mLabels["loop"] + 1);
}

TEST_F(Stepping, StepOutOfANestedCallStopsAtTheCaller) {
    Start("stepprog");
    StopAt(mLabels["inner"]);
    const uint8 s = CPU().GetS();
    const uint8 count = mpMachine->Peek(0x83);
    Dbg().StepOut(QVDebugSrcMode::Same);
    EXPECT_EQ(Dbg().GetRunState(), 3);
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(CPU().GetPC(), mLabels["outret"]);
    EXPECT_EQ(CPU().GetS(), (uint8)(s + 2));
    EXPECT_EQ(mpMachine->Peek(0x83), (uint8)(count + 1));

    Dbg().StepOut(QVDebugSrcMode::Same);
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(CPU().GetPC(), mLabels["line"]);
}

TEST_F(Stepping, SourceStepsRunUntilThePCLeavesTheLine) {
    Start("stepprog");
    StopAt(mLabels["line"]);
    // The line calls a subroutine in its middle: the step comes back into the line after the
    // call and stops only at the next line.
    const QVDebuggerStepRange line{mLabels["line"], mLabels["line2"] - mLabels["line"]};
    Dbg().StepOver(QVDebugSrcMode::Source, &line, 1);
    EXPECT_TRUE(Dbg().IsSourceMode());
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(CPU().GetPC(), mLabels["line2"]);
    EXPECT_EQ(mpMachine->Peek(0x82), 1) << "the line stored what the call left in A";

    // A line that loops onto its own first byte stops there: one pass of DEX and BNE.
    Dbg().StepOver(QVDebugSrcMode::Same, nullptr, 0);
    ASSERT_TRUE(RunToStop());
    ASSERT_EQ(CPU().GetPC(), mLabels["loop"]);
    const uint8 x = CPU().GetX();
    const QVDebuggerStepRange loop{mLabels["loop"], 3};
    Dbg().StepOver(QVDebugSrcMode::Same, &loop, 1);
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(CPU().GetPC(), mLabels["loop"]);
    EXPECT_EQ(CPU().GetX(), (uint8)(x - 1));

    // Ranges given out of order, with an empty one: the loop line and the one before it are one
    // step, which runs the loop out and ends at the line after it.
    const QVDebuggerStepRange both[] = {{0xF000, 4}, {0x1234, 0}, {mLabels["loop"], 3}, {mLabels["line2"], 2}};
    Dbg().StepOver(QVDebugSrcMode::Same, both, 4);
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(CPU().GetPC(), mLabels["loop"] + 3);
    EXPECT_EQ(CPU().GetX(), 0);

    // A source-mode step into the line with the call stops inside the called subroutine.
    StopAt(mLabels["line"]);
    Dbg().StepInto(QVDebugSrcMode::Source, &line, 1);
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(CPU().GetPC(), mLabels["plain"]);
}

TEST_F(Stepping, AnInterruptBeforeTheLinesFirstInstructionDoesNotEndTheSourceStep) {
    Start("stepprog");
    // Stops at the address with an NMI due there: it came during the instruction before.
    const auto stopWithNMIDue = [&](uint32 before, uint32 at) {
        StopAt(before);
        CPU().AssertNMI();
        Dbg().StepInto(QVDebugSrcMode::Disasm, nullptr, 0);
        ASSERT_TRUE(RunToStop());
        ASSERT_EQ(CPU().GetPC(), at);
    };
    const QVDebuggerStepRange next{mLabels["line2"], 2};
    const QVDebuggerStepRange loop{mLabels["loop"], 3};

    // The handler runs before LDX and returns to where the step began; the step goes on over
    // the line.
    stopWithNMIDue(mLabels["line2"] - 2, mLabels["line2"]);
    Dbg().StepOver(QVDebugSrcMode::Source, &next, 1);
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(CPU().GetPC(), mLabels["loop"]);
    EXPECT_EQ(CPU().GetX(), 100);

    // The same before a line that loops onto its own start: one pass still ends there.
    stopWithNMIDue(mLabels["line2"], mLabels["loop"]);
    Dbg().StepOver(QVDebugSrcMode::Source, &loop, 1);
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(CPU().GetPC(), mLabels["loop"]);
    EXPECT_EQ(CPU().GetX(), 99);

    // A step into enters the handler, as it enters calls.
    stopWithNMIDue(mLabels["line2"] - 2, mLabels["line2"]);
    Dbg().StepInto(QVDebugSrcMode::Source, &next, 1);
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(CPU().GetPC(), mLabels["nmi"]);
}

// Asserts an NMI when its event comes.
struct NMIAtCycle final : IQVSchedulerCallback {
    explicit NMIAtCycle(QVCPUEmulator& cpu) : mCPU(cpu) {}
    void OnScheduledEvent(uint32) override {
        mpEvent = nullptr;
        mCPU.AssertNMI();
    }
    QVCPUEmulator& mCPU;
    QVEvent* mpEvent = nullptr;
};

TEST_F(Stepping, AnInterruptDuringASourceStepOverRunsWhole) {
    Start("stepprog");
    // The NMI comes at each of the line's first six cycles, before its last instruction (the line
    // is 10 cycles), so that it is taken inside the line; the handler runs whole, and its count in
    // $84 moves on.
    NMIAtCycle nmi(CPU());
    const uint32 start = mLabels["plainln"];
    const QVDebuggerStepRange line{start, 8};
    for (uint32 delay = 1; delay <= 6; ++delay) {
        StopAt(start);
        Sim().DebugGlobalWriteByte(0x86, 0);
        const uint8 taken = mpMachine->Peek(0x84);
        Dbg().StepOver(QVDebugSrcMode::Source, &line, 1);
        Sim().GetScheduler().SetEvent(delay, &nmi, 1, nmi.mpEvent);
        ASSERT_TRUE(RunToStop());
        EXPECT_EQ(CPU().GetPC(), start + 8) << "NMI after " << delay << " cycles";
        EXPECT_EQ(mpMachine->Peek(0x86), 5) << delay;
        EXPECT_EQ(mpMachine->Peek(0x84), (uint8)(taken + 1)) << "the handler ran, after " << delay;
    }
}

TEST_F(Stepping, A65C816StepOverRunsJSLAndMVNWhole) {
    Start("step816", true);
    StopAt(mLabels["main"]);
    const uint8 s = CPU().GetS();
    Dbg().StepOver(QVDebugSrcMode::Same, nullptr, 0);
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(CPU().GetPC(), mLabels["afterjsl"]);
    EXPECT_EQ(CPU().GetS(), s);

    StopAt(mLabels["block"]);
    Dbg().StepOver(QVDebugSrcMode::Same, nullptr, 0);
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(CPU().GetPC(), mLabels["afterblock"]);
    for (uint16 i = 0; i < 0x100; ++i)
        ASSERT_EQ(mpMachine->Peek(0x700 + i), mpMachine->Peek(0x600 + i)) << i;

    // A plain step into MVN moves one byte and stays on it.
    StopAt(mLabels["block"]);
    Dbg().StepInto(QVDebugSrcMode::Same, nullptr, 0);
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(CPU().GetPC(), mLabels["block"]);
}

TEST_F(Stepping, CycleRunsEndAtTheTimestamp) {
    Start("stepprog");
    StopAt(mLabels["main"]);
    for (uint32 n : {1u, 114u, 5000u, 40000u}) {
        const uint32 t0 = Sim().GetTimestamp();
        mOut.clear();
        Dbg().RunCycles(n);
        EXPECT_EQ(Dbg().GetRunState(), 9);
        ASSERT_TRUE(RunToStop());
        EXPECT_EQ(Sim().GetTimestamp() - t0, n);
        EXPECT_EQ(Dbg().GetRunState(), 0);
        EXPECT_FALSE(mOut.empty()) << "the registers are shown";
    }

    // A cycle run cancels a step in progress; 0 stops at once.
    Dbg().StepOut(QVDebugSrcMode::Same);
    Dbg().RunCycles(10);
    EXPECT_EQ(Dbg().GetRunState(), 9);
    Dbg().RunCycles(0);
    EXPECT_EQ(Dbg().GetRunState(), 0);
    EXPECT_FALSE(Sim().IsRunning());
}

// ---- peripheral targets ---------------------------------------------------------------------------

TEST_F(Stepping, PeripheralStepsGoThroughTheTargetsExecutionControl) {
    Start("stepprog");
    StopAt(mLabels["main"]);
    SteppedTarget& t = *mpStepped;
    t.mMode = QVDebugDisasmMode::kZ80;
    AddTarget(&t);
    ASSERT_TRUE(Dbg().SetTarget(1));

    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        mOut.clear();
        if (kind == 0)
            Dbg().StepInto(QVDebugSrcMode::Same, nullptr, 0);
        else if (kind == 1)
            Dbg().StepOver(QVDebugSrcMode::Same, nullptr, 0);
        else
            Dbg().StepOut(QVDebugSrcMode::Same);
        EXPECT_EQ(Dbg().GetRunState(), 10);
        for (int i = 0; i < 50 && Dbg().GetRunState() == 10; ++i) {
            Dbg().Tick();
            Sim().Advance(false);
        }
        // The step finished inside a Tick, which then showed the registers.
        EXPECT_EQ(Dbg().GetRunState(), 0);
        EXPECT_FALSE(Sim().IsRunning());
        EXPECT_EQ(Dbg().GetFrameExtPC(), 0x1234u);
        EXPECT_EQ(t.mUpdates, 3);
        EXPECT_NE(mOut.find("BC="), std::string::npos) << "the target's registers are shown: " << mOut;
    }
    EXPECT_EQ(t.mLog, (std::vector<std::string>{"into", "state 10", "state 11", "over", "state 10", "state 11", "out",
                                                "state 10", "state 11"}));

    const QVDebuggerStepRange r{0x1000, 4};
    const std::pair<std::function<void()>, const char*> errors[] = {
        {[&] { Dbg().StepInto(QVDebugSrcMode::Same, &r, 1); }, "Range step execution is not available on the current target."},
        {[&] { Dbg().StepOver(QVDebugSrcMode::Same, &r, 1); }, "Range step execution is not available on the current target."},
        {[&] { Dbg().RunCycles(5); }, "Cycle stepping is not supported on the current target."},
        {[&] { t.mbControl = false, Dbg().StepInto(QVDebugSrcMode::Same, nullptr, 0); },
         "Step execution is not available on the current target."},
        {[&] { Dbg().StepOver(QVDebugSrcMode::Same, nullptr, 0); }, "Step Over is not available on the current target."},
        {[&] { Dbg().StepOut(QVDebugSrcMode::Same); }, "Step Out is not available on the current target."},
    };
    for (const auto& [call, message] : errors) {
        try {
            call();
            ADD_FAILURE() << message;
        } catch (const KQException& e) {
            EXPECT_STREQ(e.what(), message);
        }
        EXPECT_EQ(Dbg().GetRunState(), 0);
    }
    EXPECT_EQ(t.mLog.size(), 9u) << "no step was started";
}

}  // namespace stepping_test
