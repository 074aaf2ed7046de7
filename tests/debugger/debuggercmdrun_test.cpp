// The console's run commands on a whole machine: g and its modes, gt, gf, gs by video standard
// and the continuation address, gv, and a handing the console to an active command; t, o, gr,
// gcr and k on the stepping kernel with ld65's labels.
#include "debuggercmdtest.h"

#include "control/debuggermachine.h"

#include <debugger/commands/cmdrun.h>

#include <cpu/cpu.h>

#include <map>

namespace debuggercmdrun_test {

using debuggercmdtest::CommandMachine;
using debuggercmdtest::Line;

class DebuggerCmdRun : public CommandMachine {
protected:
    void SetUp() override {
        CommandMachine::SetUp();
        Stop();
    }
    void Stop() {
        Dbg().Break();
        TakeOut();
    }
};

TEST_F(DebuggerCmdRun, GoTakesItsModeFromItsSwitches) {
    struct Case {
        const char* line;
        bool sourceBefore;
        bool sourceAfter;
    } cases[] = {
        {"g", true, false},
        {"g -s", false, true},
        {"g -n", true, true},
        {"g -n", false, false},
        {"g -s -n", false, false},
        {"g -n -s", true, true},
    };
    for (const Case& c : cases) {
        // Run(mode) sets the source-mode flag for modes 1 and 2 and leaves it for mode 0.
        Dbg().Run(c.sourceBefore ? QVDebugSrcMode::Source : QVDebugSrcMode::Disasm);
        Stop();
        EXPECT_EQ(RunLine(c.line), "") << c.line;
        EXPECT_TRUE(Sim().IsRunning()) << c.line;
        EXPECT_EQ(Dbg().IsSourceMode(), c.sourceAfter) << c.line;
        Stop();
    }

    RunTranscript({{"g x", "Extraneous argument: x\n"}, {"g -gx", "Extraneous argument: -gx\n"}, {"g -s -s", "Extraneous argument: -s\n"}});
    EXPECT_FALSE(Sim().IsRunning());
}

TEST_F(DebuggerCmdRun, TracedAndVerticalBlankRunsIgnoreTheirWords) {
    EXPECT_EQ(RunLine("gt any words"), "");
    EXPECT_TRUE(Sim().IsRunning());
    EXPECT_TRUE(Sim().GetCPU().IsTracingEnabled());
    Sim().GetCPU().SetTracingEnabled(false);
    Stop();

    EXPECT_EQ(RunLine("gv 1 2"), "");
    EXPECT_EQ(Dbg().GetRunState(), 6);
    EXPECT_EQ(Sim().GetBreakOnScanline(), 248);
    EXPECT_FALSE(mpMachine->RunFrames(2));
    EXPECT_NE(TakeOut().find("Scanline breakpoint reached.\n"), std::string::npos);
}

TEST_F(DebuggerCmdRun, FrameEndSaysSoUnlessQuiet) {
    RunTranscript({{"gf x", "Extraneous argument: x\n"}});
    for (const char* line : {"gf", "gf -q"}) {
        EXPECT_EQ(RunLine(line), "");
        EXPECT_EQ(Dbg().GetRunState(), 8) << line;
        EXPECT_FALSE(mpMachine->RunFrames(3)) << line;
        EXPECT_EQ(TakeOut(), line[2] ? "" : "End of frame reached.\n") << line;
        EXPECT_FALSE(Sim().IsRunning()) << line;
    }
}

// What a session sets belongs to its machine: a quiet frame-end run cut short, the source mode
// and the named breakpoint groups are gone when the debugger starts on the next one.
TEST_F(DebuggerCmdRun, SessionStateEndsWithItsMachine) {
    EXPECT_EQ(RunLine("gf -q"), "");
    Dbg().Break();
    EXPECT_EQ(RunLine(".sourcemode on"), "Source debugging mode is now on.\n");
    RunLine("bp -g directives $C012");
    ASSERT_EQ(Dbg().GetBreakpointGroups().size(), 2u);

    QVShutdownDebugger();
    QVInitDebugger(Sim());
    QVDebuggerInitCommands();
    TakeOut();
    Dbg().OnSimulatorEvent(kQVSimEvent_EndOfFrame);
    EXPECT_EQ(TakeOut().rfind("End of frame reached.\n", 0), 0u);
    EXPECT_FALSE(Dbg().IsSourceMode());
    ASSERT_EQ(Dbg().GetBreakpointGroups().size(), 1u);
    EXPECT_EQ(Dbg().GetBreakpointGroups()[0], "");
}

TEST_F(DebuggerCmdRun, ScanlineRunsCheckTheFrameAndKeepTheLine) {
    RunTranscript({{"gs 262", "Invalid scanline.\n"}, {"gs -1", "Invalid scanline.\n"}, {"gs 1 2", "Extraneous argument: 2\n"}});
    EXPECT_FALSE(Sim().IsRunning());

    // Without an argument the continuation address is the line, and it stays as it was.
    Dbg().SetContinuationAddress(0x2014);
    RunTranscript({{"gs", "Invalid scanline.\n"}});
    EXPECT_EQ(Dbg().GetContinuationAddress(), 0x2014u);
    EXPECT_FALSE(Sim().IsRunning());

    EXPECT_EQ(RunLine("gs 100"), "");
    EXPECT_EQ(Dbg().GetContinuationAddress(), 100u);
    EXPECT_EQ(Sim().GetBreakOnScanline(), 100);
    EXPECT_FALSE(mpMachine->RunFrames(2));
    const std::string out = TakeOut();
    EXPECT_EQ(out.rfind("Scanline breakpoint reached.\n", 0), 0u) << out;
    EXPECT_EQ((int)Sim().GetAntic().GetBeamY(), 100);

    Dbg().SetContinuationAddress(261);
    EXPECT_EQ(RunLine("gs"), "");
    EXPECT_EQ(Sim().GetBreakOnScanline(), 261);
    EXPECT_EQ(Dbg().GetContinuationAddress(), 261u);
}

class DebuggerCmdRunPAL : public DebuggerCmdRun {
protected:
    void SetUp() override {
        QVHeadlessMachine::Config c;
        c.mVideoStandard = kQVVideoStandard_PAL;
        Start("tests/roms/bpprog.rom", c);
        Stop();
    }
};

TEST_F(DebuggerCmdRunPAL, ScanlinesGoTo311) {
    RunTranscript({{"gs 312", "Invalid scanline.\n"}, {"gs -1", "Invalid scanline.\n"}});
    EXPECT_EQ(RunLine("gs 262"), "");
    EXPECT_EQ(Sim().GetBreakOnScanline(), 262);
    EXPECT_FALSE(mpMachine->RunFrames(2));
    EXPECT_EQ((int)Sim().GetAntic().GetBeamY(), 262);
}

// ---- a -----------------------------------------------------------------------------------------

TEST_F(DebuggerCmdRun, AssembleHandsTheFollowingLinesToTheAssembler) {
    RunTranscript({{"a", "Missing numeric argument.\n"}, {"a $2000 1", "Extraneous argument: 1\n"}});
    EXPECT_EQ(RunLine("a *").rfind("Unable to parse expression '*': ", 0), 0u);
    EXPECT_STREQ(Dbg().GetPrompt(), "Quelvan");

    Sim().DebugGlobalWriteByte(0x2001, 0);
    EXPECT_EQ(RunLine("a $2000+1"), "");
    EXPECT_STREQ(Dbg().GetPrompt(), "2001");
    RunTranscript({{"lda #1", "2001: A9 01          lda #1\n"}, {"", "2003: end\n"}});
    EXPECT_STREQ(Dbg().GetPrompt(), "Quelvan");
    EXPECT_EQ(mpMachine->Peek(0x2001), 0xA9);
    EXPECT_EQ(mpMachine->Peek(0x2002), 0x01);
}

// ---- t, o, gr, gcr, k ----------------------------------------------------------------------------

class DebuggerCmdStep : public DebuggerCmdRun {
protected:
    void SetUp() override {
        Start("tests/roms/stepprog.rom", {});
        mLabels = debuggertest::ReadLabels(QVTestBuildPath("tests/roms/stepprog.lbl"));
        ASSERT_TRUE(mLabels.count("inner"));
        Stop();
    }

    // Runs until the machine stops (bounded); false when it never did.
    bool RunToStop() {
        for (int i = 0; i < 20; ++i) {
            if (!mpMachine->RunFrames(1))
                return true;
        }
        return false;
    }

    // Stops at the label's address through a breakpoint the test clears again.
    void StopAt(const char* label) {
        QVDebuggerBreakpointInfo info;
        info.mbBreakOnPC = true;
        info.mAddress = mLabels.at(label);
        const uint32 slot = Dbg().SetBreakpoint(-1, info);
        Dbg().Run(QVDebugSrcMode::Same);
        ASSERT_TRUE(RunToStop());
        ASSERT_EQ(Sim().GetCPU().GetPC(), mLabels.at(label));
        Dbg().ClearUserBreakpoint(slot, false);
        TakeOut();
    }

    // The line runs, prints nothing itself, and the machine stops at the address.
    void ExpectStopAt(const char* line, uint32 address) {
        EXPECT_EQ(RunLine(line), "") << line;
        EXPECT_TRUE(Sim().IsRunning()) << line;
        ASSERT_TRUE(RunToStop()) << line;
        EXPECT_EQ(Sim().GetCPU().GetPC(), address) << line;
        EXPECT_FALSE(Dbg().IsSourceMode()) << line << ": steps go by instruction";
        TakeOut();
    }

    std::map<std::string, uint32> mLabels;
};

TEST_F(DebuggerCmdStep, TraceEntersCallsStepOverRunsThemAndGoReturnLeavesThem) {
    StopAt("main");
    ExpectStopAt("t", mLabels["plain"]);
    ExpectStopAt("t", mLabels["plain"] + 2);  // past lda #1

    StopAt("after2");
    ExpectStopAt("o", mLabels["line"]);

    StopAt("inner");
    // Words after gr are ignored.
    ExpectStopAt("gr to the caller", mLabels["outret"]);
}

TEST_F(DebuggerCmdStep, CallStackNamesEachFrame) {
    StopAt("inner");
    // The stack since the reset: main called outer, which called inner; I is set throughout.
    const uint32 sp = 0x100 + Sim().GetCPU().GetS();
    ASSERT_EQ(sp, 0x1FBu);
    Dbg().LoadSymbols(KQTextAToW(QVTestBuildPath("tests/roms/stepprog.lbl").c_str()).c_str(), false, nullptr, true);
    char expected[256];
    snprintf(expected, sizeof expected,
             "I SP    PC\n"
             "----------------------\n"
             "* 01FB  %04X (inner)\n"
             "* 01FD  %04X (outret)\n"
             "* 01FF  %04X (line)\n"
             "End of stack trace.\n",
             mLabels["inner"], mLabels["outret"], mLabels["line"]);
    EXPECT_EQ(RunLine("k"), expected);
}

TEST_F(DebuggerCmdStep, CycleRunsCountInDecimalAndZeroStops) {
    StopAt("main");
    const uint32 t0 = Sim().GetTimestamp();
    // Decimal even where a bare word would otherwise be hexadecimal.
    EXPECT_EQ(RunLine("gcr 100"), "");
    EXPECT_EQ(Dbg().GetRunState(), 9);
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(Sim().GetTimestamp() - t0, 100u);

    EXPECT_EQ(RunLine("gcr 0"), "");
    EXPECT_EQ(Dbg().GetRunState(), 0);
    EXPECT_FALSE(Sim().IsRunning());
}

TEST_F(DebuggerCmdStep, ArgumentErrorsLeaveTheMachineStopped) {
    StopAt("main");
    RunTranscript({
        {"t x", "Extraneous argument: x\n"},
        {"o 1", "Extraneous argument: 1\n"},
        {"k -q", "Extraneous argument: -q\n"},
        {"gcr", "Missing numeric argument.\n"},
        {"gcr 1 2", "Extraneous argument: 2\n"},
        {"gcr 2147483648", "Numeric argument out of range: 2147483648\n"},
        {"gcr -2147483649", "Numeric argument out of range: -2147483649\n"},
    });
    EXPECT_FALSE(Sim().IsRunning());
    EXPECT_EQ(Dbg().GetRunState(), 0);
    EXPECT_EQ(Sim().GetCPU().GetPC(), mLabels["main"]);
}

}  // namespace debuggercmdrun_test
