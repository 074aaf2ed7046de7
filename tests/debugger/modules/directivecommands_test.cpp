// The console lines that symbol-file directives become, and the splitting of a breakpoint's
// command text at semicolons: whatever a directive holds, it makes exactly one line.
#include <debugger/modules/directivecommands.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace directivecommands_test {

// Copies the parts into standard strings, so that they can be compared and printed by the test
// macros.
std::vector<std::string> Split(const char* text) {
    kqvector<KQStringA> parts;
    QVDebuggerSplitCommands(text, parts);
    std::vector<std::string> out;
    for (const KQStringA& p : parts)
        out.emplace_back(p.c_str());
    return out;
}

TEST(DirectiveCommands, TraceArgumentsAreWrittenAsOneLine) {
    // Text that is not quoted stays as it is until it holds a semicolon: "x y" passes through, but
    // "a;b" is put into an escaped quoted section, as the bare semicolon would end the command
    // there.
    const struct {
        const char* mpArguments;
        const char* mpCommand;
    } kCases[] = {
        {"\"Value %d\" x", "`.printf \\\"Value %d\" x "},
        {"x y", "`.printf x y "},
        {"", "`.printf "},
        {"a;b", "`.printf \\\"a;b\" "},
        {"\"", "`.printf \\\"\" "},
        // Backslashes and quotes inside the text are escaped for the escaped section.
        {"\"c:\\dir\"", "`.printf \\\"c:\\\\dir\" "},
        {"\\\"a\\\"b;c\\\"", "`.printf \\\"a\\\"b;c\\\"\" "},
        {"x\" \"a;b\"", "`.printf \\\"x\\\"\" \\\"a;b\" "},
    };
    for (const auto& c : kCases) {
        const KQStringA cmd = QVDebuggerMakeTraceCommand(c.mpArguments);
        EXPECT_STREQ(cmd.c_str(), c.mpCommand) << c.mpArguments;
        // The text alone does not prove the rule, so the finished command also goes through the
        // splitter, which must find one part.
        EXPECT_EQ(Split(cmd.c_str()).size(), 1u) << c.mpArguments;
    }
}

TEST(DirectiveCommands, AssertMessagesEscapeTheTextAndDropControlBytes) {
    EXPECT_STREQ(QVDebuggerMakeAssertCommand(0x2E00, "prog.s", 12, "x = 1").c_str(),
                 ".printf \\\"Assert failed at $2E00 (prog.s:12): x = 1\"");
    // A null file name leaves out the whole place, and the address is padded to four digits. The
    // percent sign is doubled because the text becomes a printf format; the tab, $85 and $7F
    // vanish.
    EXPECT_STREQ(QVDebuggerMakeAssertCommand(0x80, nullptr, 0, "a\t\"%\"\\\x85\x7F").c_str(),
                 ".printf \\\"Assert failed at $0080: a\\\"%%\\\"\\\\\"");
    // An empty file name counts as none even with a line number, and a larger address keeps its
    // fifth digit.
    EXPECT_STREQ(QVDebuggerMakeAssertCommand(0x12345, "", 3, "y").c_str(),
                 ".printf \\\"Assert failed at $12345: y\"");
    // A file name is outside text too.
    const KQStringA odd = QVDebuggerMakeAssertCommand(0x600, "a\";%s.s", 7, "1");
    EXPECT_STREQ(odd.c_str(), ".printf \\\"Assert failed at $0600 (a\\\";%%s.s:7): 1\"");
    EXPECT_EQ(Split(odd.c_str()).size(), 1u);
}

TEST(DirectiveCommands, SplittingKeepsQuotedSemicolons) {
    // Leading blanks and empty parts are dropped, but trailing blanks stay, as in "a ". In a
    // section opened by a backslash and a quote, an escaped quote does not close it; in a plain
    // quoted section the backslash is ordinary, so the next quote closes it and the semicolon
    // after it splits.
    const struct {
        const char* mpText;
        std::vector<std::string> mParts;
    } kCases[] = {
        {"a;b", {"a", "b"}},
        {"  a ;; b;", {"a ", "b"}},
        {"\"x;y\";z", {"\"x;y\"", "z"}},
        {"\\\"x\\\";y\";z", {"\\\"x\\\";y\"", "z"}},
        {"\"x\\\";y", {"\"x\\\"", "y"}},
        {"\\\"unclosed;still", {"\\\"unclosed;still"}},
        {"", {}},
        {" ; ", {}},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(Split(c.mpText), c.mParts) << c.mpText;
}

}  // namespace directivecommands_test
