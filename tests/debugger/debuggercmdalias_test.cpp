// The console's alias commands typed on a whole machine: the built-in set and lines typed after
// it, plain aliases, single patterns, their messages and the name rule.
#include "debuggercmdtest.h"

namespace debuggercmdalias_test {

using debuggercmdtest::StoppedCommandMachine;
using debuggercmdtest::Line;

class DebuggerCmdAlias : public StoppedCommandMachine {
protected:
    void TearDown() override {
        Dbg().ClearCommandAliases();
        StoppedCommandMachine::TearDown();
    }
    // What a line prints when typed with its alias bypassed.
    std::string Direct(const std::string& line) { return RunLine("`" + line); }
};

TEST_F(DebuggerCmdAlias, TheAtari800SetRunsTheCommandsItNames) {
    EXPECT_EQ(RunLine("a8"), "Atari800-compatible command aliases set.\n");
    // Each typed line prints what the command it stands for prints.
    const struct {
        const char* typed;
        const char* runs;
    } cases[] = {
        {"setn", "r p.n 1"},     {"setn 0", "r p.n 0"}, {"clrc", "r p.c 0"},      {"seta 42", "r a 42"},
        {"setpc 2000", "r pc 2000"}, {"show", "r"},     {"b ?", ".help bp"},      {"d 2000", "u 2000"},
        {"m 2000 2003", "db 2000 L>2003"}, {"sum 2000 20FF", ".sum 2000 L>20FF"}, {"? 1+2", "? 1+2"},
    };
    for (const auto& c : cases) {
        const std::string expected = Direct(c.runs);
        EXPECT_EQ(RunLine(c.typed), expected) << c.typed;
    }
    // The registers changed as the aliases said.
    QVCPUExecState state{};
    Dbg().GetTarget()->GetExecState(state);
    EXPECT_EQ(state.mA, 0x42);
    EXPECT_EQ(state.mP & 0x01, 0);
    EXPECT_EQ(state.mPC, 0x2000);
    EXPECT_EQ(RunLine("setn 1 2"), "Incorrect parameters for alias 'setn'.\n");

    // The list: 56 patterns in name order, each alias's in the order set; a8 again adds nothing.
    const std::string list = RunLine("al");
    EXPECT_EQ(RunLine("a8"), "Atari800-compatible command aliases set.\n");
    EXPECT_EQ(RunLine("al"), list);
    const std::vector<std::string> lines = debuggertest::SplitLines(list);
    ASSERT_EQ(lines.size(), 57u);
    EXPECT_EQ(lines[0], "Current command aliases:");
    EXPECT_EQ(lines[1], "?          -> .help");
    EXPECT_EQ(lines[2], "? %*       -> ? %*");
    EXPECT_EQ(lines[3], "antic      -> .antic");
    EXPECT_EQ(lines[4], "b          -> bl");
    EXPECT_EQ(lines[5], "b ?        -> .help bp");
    EXPECT_EQ(lines[8], "b pc=%1    -> bp %1");
    EXPECT_EQ(lines[56], "warmstart  -> .warmreset");
    EXPECT_EQ(RunLine("a8 x"), "Extraneous argument: x\n");
    EXPECT_EQ(RunLine("ac"), "Command aliases cleared.\n");
    EXPECT_EQ(RunLine("al"), "No command aliases defined.\n");
    EXPECT_EQ(RunLine("setn"), "Unrecognized command 'setn'. \".help\" for help\n");
}

TEST_F(DebuggerCmdAlias, PlainAliasesAndPatterns) {
    const Line lines[] = {
        {"as 1x g", "Invalid alias name: 1x\n\n"},
        {"as . g", "Invalid alias name: .\n\n"},
        {"as a-b g", "Invalid alias name: a-b\n\n"},
        {"as .go g", "Defined alias: .go.\n"},
        {"as go g", "Defined alias: go.\n"},
        {"as go .echo", "Redefined alias: go.\n"},
        {"go hello there", "hello there\n"},
        {"as nosuch", "Unknown alias: nosuch.\n"},
        {"as .go", "Deleted alias: .go.\n"},
        {"as go", "Deleted alias: go.\n"},
        {"go", "Unrecognized command 'go'. \".help\" for help\n"},
        {"as foo bar baz", "Extraneous argument: baz\n"},
        {"as", "Name parameter required.\n"},
        // Patterns: the empty one, one redefined in place, one deleted.
        {"ap foo .echo", "Defined alias: foo .\n"},
        {"ap \"foo x\" \".echo y\"", "Defined alias: foo x.\n"},
        {"ap \"foo %1\" \".echo any %1\"", "Defined alias: foo %1.\n"},
        {"ap \"foo x\" \".echo z\"", "Redefined alias: foo x.\n"},
        {"foo", "\n"},
        {"foo x", "z\n"},
        {"foo q", "any q\n"},
        {"al", "Current command aliases:\nfoo        -> .echo\nfoo x      -> .echo z\nfoo %1     -> .echo any %1\n"},
        {"ap \"foo x\"", "Deleted alias: foo x.\n"},
        {"ap \"foo x\"", "Unknown alias: foo x.\n"},
        {"foo x", "any x\n"},
        {"ap \"9 x\" y", "Invalid alias name: 9\n\n"},
        {"ap a b c", "Extraneous argument: c\n"},
        {"ap foo", "Deleted alias: foo .\n"},
        {"ap \"foo %1\"", "Deleted alias: foo %1.\n"},
        {"al", "No command aliases defined.\n"},
    };
    RunTranscript(lines);
}

}  // namespace debuggercmdalias_test
