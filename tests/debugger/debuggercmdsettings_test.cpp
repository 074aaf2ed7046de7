// The console's script, program-load list, source mode and number base commands typed on a
// whole machine, and lines the console pane queues.
#include "debuggercmdtest.h"

#include <fstream>

namespace debuggercmdsettings_test {

using debuggercmdtest::StoppedCommandMachine;
using debuggercmdtest::Line;

class DebuggerCmdSettings : public StoppedCommandMachine {
protected:
    void TearDown() override {
        Dbg().OnExeClear();
        Dbg().SetSourceMode(QVDebugSrcMode::Disasm);
        StoppedCommandMachine::TearDown();
    }

    // Runs the queue dry (a bounded number of ticks) and returns what it printed.
    std::string RunQueue() {
        TakeOut();
        for (int i = 0; i < 100 && !Dbg().GetCommandQueue().empty(); ++i)
            Dbg().Tick();
        EXPECT_TRUE(Dbg().GetCommandQueue().empty());
        return TakeOut();
    }

    QVTestTempDir mDir{"qvcmdset"};
};

TEST_F(DebuggerCmdSettings, OnExeListsKeepTheLinesAsTyped) {
    const Line lines[] = {
        {".onexeload .printf \"a b\" 1", ""},
        {".onexeload -x \\\"say \\\"hi\\\"\"", ""},
        {".onexerun g", ""},
        {".onexelist",
         "Executed prior to EXE load:\n    .printf \"a b\" 1\n    -x \\\"say \\\"hi\\\"\"\n\n"
         "Executed prior to EXE run:\n    g\n\n"},
        {".onexelist x", "Extraneous argument: x\n"},
        {".onexeclear anything", "On-EXE commands cleared.\n"},
        {".onexelist", "Executed prior to EXE load:\n\nExecuted prior to EXE run:\n\n"},
    };
    RunTranscript(lines);
}

TEST_F(DebuggerCmdSettings, SourceModeAndNumberBase) {
    const Line lines[] = {
        {".sourcemode", "Source debugging mode is now off.\n"},
        {".sourcemode on", "Source debugging mode is now on.\n"},
        {".sourcemode ON", "Unknown source mode: ON\n\n"},
        {".sourcemode", "Source debugging mode is now on.\n"},
        {".sourcemode off", "Source debugging mode is now off.\n"},
        {".sourcemode on off", "Extraneous argument: off\n"},
        {".base", "Numeric base is set to mixed.\n"},
        {".base 16", "Numeric base is set to hex.\n"},
        {".base", "Numeric base is set to hex.\n"},
        {"? 10", "10 = 16 ($0010)\n"},
        {".base dec", "Numeric base is set to decimal.\n"},
        {"? 10", "10 = 10 ($000A)\n"},
        {".base hex", "Numeric base is set to hex.\n"},
        {".base 10", "Numeric base is set to decimal.\n"},
        {".base mixed", "Numeric base is set to mixed.\n"},
        {".base Hex", "Unrecognized number base mode: Hex.\n"},
        {".base", "Numeric base is set to mixed.\n"},
    };
    RunTranscript(lines);
    EXPECT_FALSE(Dbg().IsSourceMode());
    RunLine(".sourcemode on");
    EXPECT_TRUE(Dbg().IsSourceMode());
}

TEST_F(DebuggerCmdSettings, BatchFilesGoInFrontOfTheQueueInFileOrder) {
    const std::string script = mDir / "s.txt";
    std::ofstream(script) << ".echo one\n# a comment\n  .echo two\n.base 16\n";
    QVConsoleQueueCommand(".echo last");
    EXPECT_EQ(RunLine(".batch \"" + script + "\""), "");
    // The script's lines run silently, the typed line echoed after them.
    EXPECT_EQ(RunQueue(), "one\ntwo\nNumeric base is set to hex.\n" + std::string(Dbg().GetPrompt()) +
                              "> .echo last\nlast\n");
    EXPECT_EQ(std::string(Dbg().GetPrompt()), "Quelvan");

    const std::string missing = RunLine(".batch \"" + (mDir / "none.txt") + "\"");
    EXPECT_FALSE(missing.empty());
    EXPECT_TRUE(Dbg().GetCommandQueue().empty());
    RunTranscript({{".batch", "Path parameter required.\n"},
                   {".batch \"" + script + "\" x", "Extraneous argument: x\n"}});
}

}  // namespace debuggercmdsettings_test
