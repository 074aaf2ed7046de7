// ".help" typed at the console: the built-in document checked by tests/debugger/consolehelp_check.py
// (its grammar, the sections and their order, the groups, the trailer, a section for every
// command), the command's output compared with that script's model of the overview and of every
// section, fixed transcripts, and the display rules on small documents of the tests' own.
#include "debuggercmdtest.h"

#include <core/resources.h>
#include <debugger/commands/cmdhelp.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <unistd.h>

namespace debuggercmdhelp_test {

using debuggercmdtest::Line;
using debuggercmdtest::StoppedCommandMachine;

// The document a test's loader hands out; null: none.
const char* g_pDocument = nullptr;
int g_loads = 0;

bool LoadTestDocument(kqfastvector<uint8>& buffer) {
    ++g_loads;
    if (!g_pDocument)
        return false;
    buffer.assign((const uint8*)g_pDocument, strlen(g_pDocument));
    return true;
}

class DebuggerCmdHelp : public StoppedCommandMachine {
protected:
    void SetUp() override {
        StoppedCommandMachine::SetUp();
        mDir = std::filesystem::temp_directory_path() / ("qv_cmdhelp_" + std::to_string(getpid()));
        std::filesystem::create_directories(mDir);
        kqfastvector<uint8> doc;
        ASSERT_TRUE(QVLoadMiscResource(143, doc));
        std::ofstream(mDir / "help.txt", std::ios::binary).write((const char*)doc.data(), (std::streamsize)doc.size());
    }
    void TearDown() override {
        QVConsoleCmdHelpSetLoader(nullptr);
        g_pDocument = nullptr;
        std::filesystem::remove_all(mDir);
        StoppedCommandMachine::TearDown();
    }

    std::string Script(const std::string& args) {
        int status = 0;
        const std::string out = debuggertest::RunCapture(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                                             "/consolehelp_check.py " + args,
                                                         &status);
        EXPECT_EQ(status, 0) << args;
        return out;
    }
    std::string Doc() { return (mDir / "help.txt").string(); }

    std::filesystem::path mDir;
};

// The built-in document as the checker reads it.
TEST_F(DebuggerCmdHelp, BuiltInDocumentPassesTheChecker) {
    EXPECT_EQ(Script("check " + Doc()), "ok\n");
}

// The checker on copies of the document with one fault each.
TEST_F(DebuggerCmdHelp, CheckerFindsFaults) {
    std::string doc;
    {
        std::ifstream in(Doc(), std::ios::binary);
        doc.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    struct Fault {
        const char* mFind;
        const char* mReplace;
        const char* mReport;
    };
    const Fault faults[] = {
        {"+ gcr ", "+ gcrx ", "section 25: gcrx where gcr belongs"},
        {"+ bsc                 Set breakpoint condition\r\n", "", "bsc has no section"},
        {"+ .echo ", "+ .echo, .error ", "a group needs a \"^\""},
        {"^ wb, wc, wl, ww", "+ wb, wc, wl, ww", "a group needs a \"^\""},
        {"> ww                  Watch word\r\n", "", "overview lines ['wb', 'wc', 'wl']"},
        {"+ .antic              Display ANTIC status\r\n", "+ .antic              Display ANTIC status\r\n    text\r\n",
         ".antic): has detail lines"},
        {"\r\n+ .bank", "\n+ .bank", "a line end other than CR LF"},
        {"    Copies the block;", "  Copies the block;", "indented by four blanks"},
        {".   db 4000 L>5FFF", ".   db 4000 L>5FFE", "the trailer differs"},
        {"+ k    ", "+  k   ", "one space and the names"},
        {"+ .gtia               Display GTIA status", "+ .gtia", "needs a title"},
    };
    for (const Fault& f : faults) {
        std::string copy = doc;
        const size_t at = copy.find(f.mFind);
        ASSERT_NE(at, std::string::npos) << f.mFind;
        copy.replace(at, strlen(f.mFind), f.mReplace);
        std::ofstream(mDir / "fault.txt", std::ios::binary) << copy;
        const std::string report = Script("check " + (mDir / "fault.txt").string());
        EXPECT_NE(report.find(f.mReport), std::string::npos) << f.mFind << "\n" << report;
    }
    // A section for a command the table leaves out, and one for an autotest command.
    for (const char* extra : {"+ .help              Show help\r\n    .help\r\n", "+ .autotest_exit     Exit\r\n    x\r\n"}) {
        std::string copy = doc;
        copy.insert(copy.find("+ .writemem"), extra);
        std::ofstream(mDir / "fault.txt", std::ios::binary) << copy;
        EXPECT_NE(Script("check " + (mDir / "fault.txt").string()), "ok\n") << extra;
    }
}

// The overview and every section the document holds (names as written and in capitals), with
// the model's text.
TEST_F(DebuggerCmdHelp, OutputMatchesTheModelForEverySection) {
    EXPECT_EQ(RunLine(".help"), Script("render " + Doc()));
    const std::string model = Script("sections " + Doc());
    std::istringstream in(model);
    std::string console;
    std::set<std::string> names;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("=== ", 0) != 0)
            continue;
        const std::string name = line.substr(4);
        console += line + "\n" + RunLine(".help " + name);
        std::string lower = name;
        for (char& c : lower)
            c = (char)tolower((unsigned char)c);
        names.insert(lower);
    }
    EXPECT_EQ(console, model);
    // The table's rows with a section, and the three prefixes.
    EXPECT_EQ(names.size(), 179u);
}

TEST_F(DebuggerCmdHelp, Transcripts) {
    const std::string overview = RunLine(".help");
    EXPECT_EQ(overview.rfind("`                   Run a command without alias expansion\n"
                             "~                   List or switch debug targets\n"
                             "?                   Evaluate an expression\n"
                             "a                   Assemble\n"
                             "a8                  Set aliases for the Atari800 monitor's commands\n"
                             "ac                  Clear all command aliases\n"
                             "al                  List command aliases\n"
                             "as                  Set a command alias\n"
                             "ap                  Set a command alias pattern\n",
                             0),
              0u);
    EXPECT_EQ(overview.find("ac, al, as"), std::string::npos);  // group headings stay out
    EXPECT_EQ(overview.find("Removes every command alias"), std::string::npos);
    const char* trailer = "Commands taking <path> also accept ? to interactively select the file.\n"
                          "\n"
                          "Use .help <command> for detailed help on that command.\n";
    ASSERT_GT(overview.size(), strlen(trailer));
    EXPECT_EQ(overview.substr(overview.size() - strlen(trailer)), trailer);

    const Line lines[] = {
        {".help g",
         "g                   Go\n"
         "  g [-s] [-n]\n"
         "\n"
         "  Resumes execution; a later stop shows the disassembly.\n"
         "  -s  Show the source at the next stop.\n"
         "  -n  Leave the current display mode as it is.\n"},
        {".help nosuch", "\n  No detailed help available for command: nosuch.\n"},
        {".help .antic", ".antic              Display ANTIC status\n\n  No detailed help available for command: .antic.\n"},
        {".help .Antic extra words", ".antic              Display ANTIC status\n\n  No detailed help available for command: .Antic.\n"},
        // A group by one of its names: the heading and the detail, none of its overview lines.
        {".help AS",
         "ac, al, as          Command aliases\n"
         "  ac                Removes every command alias.\n"
         "  al                Lists the aliases, sorted by name.\n"
         "  as <name> [command]\n"
         "                    Makes <name> run <command> with all of its arguments;\n"
         "                    without a command the alias is removed.\n"
         "\n"
         "  An alias is looked up before the command table; start a line with a\n"
         "  back-quote to bypass aliases.\n"},
        {".help .help", "\n  No detailed help available for command: .help.\n"},
        {".help .autotest_exit", "\n  No detailed help available for command: .autotest_exit.\n"},
        {".help db", RunLine(".help dw")},
    };
    RunTranscript(lines);

    // The last section goes on into the trailer.
    const std::string last = RunLine(".help .writemem");
    EXPECT_EQ(last.rfind(".writemem           Write memory to file\n  .writemem <path> <address> L<length>\n", 0), 0u);
    EXPECT_EQ(last.substr(last.size() - strlen(trailer)), trailer);
    EXPECT_NE(last.find("\nCommands <xaddress> accept extended addresses:\n  $0000      CPU view of primary memory\n"),
              std::string::npos);
}

TEST_F(DebuggerCmdHelp, WithoutTheDocument) {
    QVConsoleCmdHelpSetLoader(LoadTestDocument);
    g_pDocument = nullptr;
    RunTranscript({{".help", "Unable to load help.\n"}, {".help g", "Unable to load help.\n"}});
    QVConsoleCmdHelpSetLoader(nullptr);
    EXPECT_EQ(RunLine(".help nosuch"), "\n  No detailed help available for command: nosuch.\n");
}

// The line rules on documents of the tests' own: every line end the reader accepts, overview-only
// and trailer lines, empty lines that do not count as detail, markers without a space, name
// lists, and only the first matching section.
TEST_F(DebuggerCmdHelp, DisplayRules) {
    QVConsoleCmdHelpSetLoader(LoadTestDocument);
    g_pDocument = "+ one      First\r\n"
                  "    one's text\n"
                  "!overview only\n\r"
                  "^ Two,  three,four  Group\r"
                  "> two     Second\n"
                  "\n"
                  "    group text\n"
                  ". mid trailer\n"
                  "+ five,six Fifth\n"
                  "\n"
                  ". dot\n"
                  "+ one      Again\n"
                  "    not shown\n"
                  "+ seven, Seven\n"
                  "+ eight(x) nine, ten  Odd list\n"
                  "    eight\n"
                  "xno blank after the marker\n";
    const Line lines[] = {
        {".help",
         "one      First\n"
         "overview only\n"
         "two     Second\n"
         "mid trailer\n"
         "five,six Fifth\n"
         "dot\n"
         "one      Again\n"
         "seven, Seven\n"
         "eight(x) nine, ten  Odd list\n"},
        {".help ONE", "one      First\n  one's text\n"},
        {".help two", "Two,  three,four  Group\n\n  group text\nmid trailer\n"},
        {".help four", "Two,  three,four  Group\n\n  group text\nmid trailer\n"},
        {".help fou", "\n  No detailed help available for command: fou.\n"},
        {".help fours", "\n  No detailed help available for command: fours.\n"},
        // Empty and trailer lines are shown but are no detail.
        {".help six", "five,six Fifth\n\ndot\n\n  No detailed help available for command: six.\n"},
        // A heading alone.
        {".help Seven", "seven, Seven\n\n  No detailed help available for command: Seven.\n"},
        // A name ends at a blank or a comma only, and a blank ends the list: "eight(x)" is the
        // one name, and a marker without a blank after it loses only itself.
        {".help eight", "\n  No detailed help available for command: eight.\n"},
        {".help eight(x)", "eight(x) nine, ten  Odd list\n  eight\nno blank after the marker\n"},
        {".help nine", "\n  No detailed help available for command: nine.\n"},
        {".help ten", "\n  No detailed help available for command: ten.\n"},
    };
    RunTranscript(lines);

    // Loaded again for every call: a changed document shows at once.
    g_loads = 0;
    g_pDocument = "+ one  Replaced\n    new text\n";
    RunTranscript({{".help one", "one  Replaced\n  new text\n"}, {".help", "one  Replaced\n"}});
    EXPECT_EQ(g_loads, 2);
}

}  // namespace debuggercmdhelp_test
