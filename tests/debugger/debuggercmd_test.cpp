// Console commands on a whole machine: the argument records of the command parser, the text
// commands (".printf", ".sprintf", ".echo", ".error", "?") as transcripts of console lines, and
// the formatted output against an independent model over random formats.
#include "debuggercmdtest.h"

#include <debugger/commands/cmdargs.h>
#include <debugger/commands/cmdexpr.h>
#include <debugger/commands/cmdtext.h>
#include <debugger/expression.h>
#include <machine/errortexts.h>

#include <base/text.h>
#include <support/testpaths.h>

#include <functional>
#include <sstream>

namespace debuggercmd_test {

using debuggercmdtest::CommandMachine;
using debuggercmdtest::Line;

// ---- the argument parser ------------------------------------------------------------------------

class DebuggerCmdParser : public CommandMachine {
protected:
    // Runs the extractions over the words; answers what they describe, "error: <message>" for
    // a KQException, "cancel" for a cancelled file request.
    std::string Extract(std::vector<std::string> words, const std::function<std::string(QVDebuggerCmdParser&)>& fn) {
        // The words move into the member before argv is built, since argv holds pointers into
        // these strings. They must stay unchanged for as long as the parser runs.
        mWords = std::move(words);
        std::vector<const char*> argv;
        for (const std::string& w : mWords)
            argv.push_back(w.c_str());
        // The words are passed without a command name, so argv[0] is already the first argument.
        QVDebuggerCmdParser parser((int)argv.size(), argv.data());
        try {
            return fn(parser);
        } catch (const KQUserCancelException&) {
            // The first matching handler wins, so with this one in front a cancelled request can't
            // come out as an "error: " text.
            return "cancel";
        } catch (const KQException& e) {
            return std::string("error: ") + e.c_str();
        }
    }

    // Writes out the words the parser still holds, joined by spaces. An extraction removes the
    // word it takes, so a case proves both what was taken and what was left alone.
    static std::string Left(const QVDebuggerCmdParser& p) {
        KQStringA s;
        QVDebuggerSerializeArgv(s, p);
        return s.c_str();
    }

    // Backing store for the argv of the current Extract call; the next call replaces it.
    std::vector<std::string> mWords;
};

TEST_F(DebuggerCmdParser, SwitchesMatchTheirWholeNameOnceWithAValueInlineOrNext) {
    // The result reads presence, value, "|", leftover words. "-m:6502 x" gives "+6502|x", while
    // "-mx -m-" matches nothing, so the default appears with a minus: "-dflt|-mx -m-".
    const auto str = [](QVDebuggerCmdParser& p) {
        QVDebuggerCmdSwitchStrArg m("m", "dflt");
        p >> m;
        return std::string(m.mbPresent ? "+" : "-") + m.mValue.c_str() + "|" + Left(p);
    };
    // Takes a plain number from -5 to 100. A negative value may stand in the next word: "-n -3"
    // reads -3 rather than treating it as another switch.
    const auto num = [](QVDebuggerCmdParser& p) {
        QVDebuggerCmdSwitchNumArg n("n", -5, 100, 7);
        p >> n;
        return std::string(n.mbPresent ? "+" : "-") + std::to_string(n.mValue) + "|" + Left(p);
    };
    // The value is an expression whose result must lie in 0 to 255. $10+1 gives 17; $200 fails,
    // and the message shows the evaluated 512 instead of the text that was typed.
    const auto expr = [](QVDebuggerCmdParser& p) {
        QVDebuggerCmdSwitchExprNumArg e("e", 0, 255);
        p >> e;
        return std::string(e.mbPresent ? "+" : "-") + std::to_string(e.mValue) + "|" + Left(p);
    };
    const auto flag = [](QVDebuggerCmdParser& p) {
        QVDebuggerCmdSwitch g("g");
        p >> g;
        // The leftovers are recorded before ">> 0", which throws if a word remains. With "-g -g"
        // the first is taken and the second is reported as extraneous.
        const std::string left = Left(p);
        p >> 0;
        return std::string(g.mbPresent ? "+" : "-") + "|" + left;
    };

    struct Case {
        std::vector<std::string> words;
        std::function<std::string(QVDebuggerCmdParser&)> fn;
        const char* expected;
    } cases[] = {
        {{"-m:6502", "x"}, str, "+6502|x"},
        {{"-m", "6502", "x"}, str, "+6502|x"},
        {{"x", "-m"}, str, "error: Switch -m requires an argument."},
        {{"-m:\"a b\""}, str, "+a b|"},
        {{"-m:ab\""}, str, "+ab|"},
        {{"-m:\""}, str, "+|"},
        {{"-mx", "-m-"}, str, "-dflt|-mx -m-"},
        {{"-m:1", "-m:2"}, str, "+1|-m:2"},
        {{"-n", "-3"}, num, "+-3|"},
        {{"-n:12x"}, num, "error: Invalid numeric switch argument: -n:12x"},
        {{"-n:500"}, num, "error: Numeric switch argument out of range: -n:500"},
        {{"-n"}, num, "error: Switch -n requires a numeric argument."},
        {{"-e:$10+1"}, expr, "+17|"},
        {{"-e:$200"}, expr, "error: Numeric switch argument out of range: -e:512"},
        {{"-e", "1/0"}, expr, "error: Cannot evaluate '1/0' in this context."},
        {{"-g"}, flag, "+|"},
        {{"-gx"}, flag, "error: Extraneous argument: -gx"},
        {{"-g", "-g"}, flag, "error: Extraneous argument: -g"},
        {{"-g:1"}, flag, "error: Extraneous argument: -g:1"},
    };
    // No row here has an empty word list, so words[0] can label a failure directly; the tables
    // with empty rows need a guard.
    for (const Case& c : cases)
        EXPECT_EQ(Extract(c.words, c.fn), c.expected) << c.words[0];
}

TEST_F(DebuggerCmdParser, EachKindTakesItsOwnWordWhereverItStands) {
    // Leftover words keep their order, whatever position the record took its word from. In the
    // two-length row the first record takes "L10" (16) and the second "l4" (4), although $1000
    // stands before both.
    struct Case {
        std::vector<std::string> words;
        std::function<std::string(QVDebuggerCmdParser&)> fn;
        const char* expected;
    } cases[] = {
        // kind A: the first word, even a switch-like one
        {{"-5", "7"}, [](QVDebuggerCmdParser& p) {
             QVDebuggerCmdNumber n(true, -10, 10);
             p >> n;
             return std::to_string(n.mValue) + "|" + Left(p);
         }, "-5|7"},
        // kind B: skips words that start with '-'
        {{"-x", "$2000", "y"}, [](QVDebuggerCmdParser& p) {
             QVDebuggerCmdAddress a(false, true);
             p >> a;
             return std::to_string(a.mAddress) + "|" + Left(p);
         }, "8192|-x y"},
        {{"-x", "zz"}, [](QVDebuggerCmdParser& p) {
             QVDebuggerCmdName n(true);
             p >> n;
             return std::string(n.mName.c_str()) + "|" + Left(p);
         }, "zz|-x"},
        // kind C: a quoted word or "@ts" anywhere
        {{"abc", "\"hi there\"", "z"}, [](QVDebuggerCmdParser& p) {
             QVDebuggerCmdQuotedString q(true);
             p >> q;
             return std::string(q.mName.c_str()) + "|" + Left(p);
         }, "hi there|abc z"},
        {{"abc", "@ts"}, [](QVDebuggerCmdParser& p) {
             QVDebuggerCmdQuotedString q(true);
             p >> q;
             return "[" + std::string(q.mName.c_str()) + "]|" + Left(p);
         }, "[]|abc"},
        {{"abc"}, [](QVDebuggerCmdParser& p) {
             QVDebuggerCmdQuotedString q(true);
             p >> q;
             return std::string("taken");
         }, "error: Quoted string parameter required."},
        // kind D: L or l, also after a quote; a bare number is hexadecimal
        {{"$1000", "\"L10\"", "l4"}, [](QVDebuggerCmdParser& p) {
             QVDebuggerCmdLength a(0, true), b(0, true);
             p >> a >> b;
             return std::to_string(a.mLength) + "," + std::to_string(b.mLength) + "|" + Left(p);
         }, "16,4|$1000"},
        {{"L10"}, [](QVDebuggerCmdParser& p) {
             QVDebuggerCmdLength a(0, true);
             p >> a;
             return std::to_string(a.mLength);
         }, "16"},
        {{"\"L\"", "x"}, [](QVDebuggerCmdParser& p) {
             QVDebuggerCmdLength a(0, true);
             p >> a;
             return std::string("taken");
         }, "error: Unable to parse expression '': "},
    };
    for (const Case& c : cases) {
        const std::string got = Extract(c.words, c.fn);
        // Only as many characters as the row expects are compared, because the parse error row
        // stops where the expression parser's own message begins.
        EXPECT_EQ(got.substr(0, strlen(c.expected)), c.expected) << c.words[0];
    }
}

TEST_F(DebuggerCmdParser, NumbersFollowTheRecordsBaseAndRange) {
    // The first flag sets the base of untagged numbers in expressions: with it true "10+0" is 16,
    // with it false, as at the end of this test, it is 10.
    QVDebuggerExprParseOpts hex{true, true};
    Dbg().SetExprOpts(hex);

    // This record ignores the console's base: "1F" is refused without its "$", although untagged
    // numbers are hexadecimal here. The argument is required, so a missing word is an error and
    // the default 99 is not used.
    const auto number = [](QVDebuggerCmdParser& p) {
        QVDebuggerCmdNumber n(true, -10, 255, 99);
        p >> n >> 0;
        return std::to_string(n.mValue);
    };
    // Shows the star, the value and the original text, which keeps its quotes. 4294967306 is 2^32
    // + 10, so a value cut to 32 bits would pass as 10; the row demands a range error instead.
    // -101 lies just below the lower limit.
    const auto decimal = [](QVDebuggerCmdParser& p) {
        QVDebuggerCmdExprNum n(true, false, -100, 255, 0, true);
        p >> n >> 0;
        return std::string(n.mbStar ? "*" : "") + std::to_string(n.mValue) + "|" + n.mOriginalText.c_str();
    };
    // The second argument makes the whole-word shortcut hexadecimal: "10" gives 16 here and 10 in
    // the record above.
    const auto hexrec = [](QVDebuggerCmdParser& p) {
        QVDebuggerCmdExprNum n(true, true, 0, 0x7FFFFFFF);
        p >> n >> 0;
        return std::to_string(n.mValue);
    };
    struct Case {
        std::vector<std::string> words;
        std::function<std::string(QVDebuggerCmdParser&)> fn;
        const char* expected;
    } cases[] = {
        {{"$1F"}, number, "31"},
        {{"1F"}, number, "error: Invalid numeric argument: 1F"},
        {{"-5"}, number, "-5"},
        {{"300"}, number, "error: Numeric argument out of range: 300"},
        {{"$"}, number, "error: Invalid numeric argument: $"},
        {{}, number, "error: Missing numeric argument."},
        // the whole-word shortcut ignores the console's base; an expression follows it
        {{"10"}, decimal, "10|10"},
        {{"10+0"}, decimal, "16|10+0"},
        {{"\"10+0\""}, decimal, "16|\"10+0\""},
        {{"*"}, decimal, "*0|*"},
        {{"4294967306"}, decimal, "error: Numeric argument out of range: 4294967306"},
        {{"-101"}, decimal, "error: Numeric argument out of range: -101"},
        {{"1/0"}, decimal, "error: Cannot evaluate '1/0' in this context."},
        {{"10"}, hexrec, "16"},
        {{"0x10"}, hexrec, "16"},
        {{}, hexrec, "error: Missing numeric argument."},
    };
    // Rows with no words are legal here, and words[0] on an empty vector is undefined, hence the
    // guard in the label.
    for (const Case& c : cases)
        EXPECT_EQ(Extract(c.words, c.fn), c.expected) << (c.words.empty() ? "" : c.words[0]);

    // The expression path of a decimal record reads a bare word as an expression, not as a
    // hexadecimal address, even when the console takes untagged numbers as addresses.
    Dbg().SetExprOpts({false, true});
    EXPECT_EQ(Extract({"10+0"}, decimal), "10|10+0");
    // An opening quote without its partner is accepted: the value is 1, and the original text
    // still has the quote.
    EXPECT_EQ(Extract({"\"1"}, decimal), "1|\"1");
}

TEST_F(DebuggerCmdParser, BoolsAddressesLengthsStringsPathsAndExpressions) {
    // Both settings must be in place before the table runs: the "@ts" row reads the temporary
    // string, and the "?" path row receives the host's file answer.
    Dbg().SetTempString("temp text");
    mHost.mFileAnswer = L"/tmp/chosen.bin";

    const auto boolean = [](QVDebuggerCmdParser& p) {
        QVDebuggerCmdBool b(true, true);
        p >> b >> 0;
        return std::string(b.mbPresent ? "+" : "-") + (b.mbValue ? "1" : "0");
    };
    // The length record holds a pointer to the start record, so start has to be extracted first.
    // "L>" names an inclusive end: $1FFF - $1000 + 1 = 4096, and an end equal to the start gives
    // 1. A "*" start supplies no address to count from, so it is an error.
    const auto range = [](QVDebuggerCmdParser& p) {
        QVDebuggerCmdExprAddr start(true, true);
        QVDebuggerCmdLength len(-1, true, &start);
        p >> start >> len >> 0;
        return std::to_string(len.mLength);
    };
    // There is no ">> 0" here, so skipped words such as "-x" show up in the result. An opening
    // quote is removed even when unclosed, but a closing quote without an opener stays part of the
    // string.
    const auto string = [](QVDebuggerCmdParser& p) {
        QVDebuggerCmdString s(true);
        p >> s;
        return "[" + std::string(s.mName.c_str()) + "]" + Left(p);
    };
    // The path is converted to UTF-8 for comparison. The single byte $E9 comes back as $C3 $A9, so
    // a word is not read as UTF-8 on its way in.
    const auto path = [](QVDebuggerCmdParser& p) {
        QVDebuggerCmdPath path(true, true);
        p >> path >> 0;
        return std::string(KQTextWToU8(KQStringSpanW(path.mPath)).c_str());
    };
    // mpExpr is dereferenced only after a successful extraction, because a missing or unparsable
    // expression throws first. ToString writes the parsed tree, which has no quotes.
    const auto expr = [](QVDebuggerCmdParser& p) {
        QVDebuggerCmdExpr e(true);
        p >> e >> 0;
        KQStringA s;
        e.mpExpr->ToString(s);
        return std::string(s.c_str());
    };
    // The table stores a pointer into this string, so it has to be a named variable that outlives
    // the loop over the cases.
    const std::string pc = std::to_string(Dbg().GetPC());
    // "*" sets mbStar and yields the default address 77. An untagged "c003" is read as
    // hexadecimal, 49155. "-1" looks like a switch and is skipped, so the error is about a missing
    // address, not a bad one.
    const auto address = [](QVDebuggerCmdParser& p) {
        QVDebuggerCmdAddress a(false, true, true, 77);
        p >> a >> 0;
        return std::string(a.mbStar ? "*" : "") + std::to_string(a.mAddress);
    };
    struct Case {
        std::vector<std::string> words;
        std::function<std::string(QVDebuggerCmdParser&)> fn;
        const char* expected;
    } cases[] = {
        {{"on"}, boolean, "+1"},
        {{"off"}, boolean, "+0"},
        {{"false"}, boolean, "+0"},
        {{"yes"}, boolean, "+1"},
        {{"ON"}, boolean, "+1"},
        {{}, boolean, "error: Missing boolean argument."},
        {{"$1000", "L>$1FFF"}, range, "4096"},
        {{"$1000", "L>$1000"}, range, "1"},
        {{"$1000", "L>$0FFF"}, range, "error: End address is prior to start address."},
        {{"$1000", "L>-1"}, range, "error: End address is prior to start address."},
        {{"*", "L>$1FFF"}, range, "error: Address end syntax cannot be used in this context."},
        {{"$1000", "L-1"}, range, "error: Invalid length: -1"},
        {{"$1000"}, range, "error: Length parameter required."},
        {{"-x", "@ts"}, string, "[temp text]-x"},
        {{"\"a b\""}, string, "[a b]"},
        {{"\"\""}, string, "[]"},
        {{"\"open"}, string, "[open]"},
        {{"plain\""}, string, "[plain\"]"},
        {{"-x"}, string, "error: String parameter required."},
        {{"\"/tmp/a b\""}, path, "/tmp/a b"},
        {{"\xE9"}, path, "\xC3\xA9"},
        {{"?"}, path, "/tmp/chosen.bin"},
        {{}, path, "error: Path parameter required."},
        {{"\"@a+1\""}, expr, "@a+1"},
        {{}, expr, "error: Missing expression argument."},
        {{"1+"}, expr, "error: Unable to parse expression '1+': "},
        {{"*"}, address, "*77"},
        {{"zz"}, address, "error: Unable to evaluate: zz"},
        {{"$1000000"}, address, "error: Unable to evaluate: $1000000"},
        {{"c003"}, address, "49155"},
        {{"PC"}, address, pc.c_str()},
        {{"-1"}, address, "error: Address parameter required."},
    };
    for (const Case& c : cases) {
        const std::string got = Extract(c.words, c.fn);
        EXPECT_EQ(got.substr(0, strlen(c.expected)), c.expected) << (c.words.empty() ? "" : c.words[0]);
    }

    // A parse error keeps the parser's own message and ends with a line break.
    const std::string parseError = Extract({"1+"}, expr);
    // Strictly longer than prefix plus line break means that at least one character of the
    // parser's message lies between them.
    EXPECT_GT(parseError.size(), strlen("error: Unable to parse expression '1+': \n"));
    EXPECT_EQ(parseError.back(), '\n');

    // An empty answer stands for a cancelled request.
    mHost.mFileAnswer.clear();
    EXPECT_EQ(Extract({"?"}, path), "cancel");
    // Two requests in all, one from the "?" row and one from the cancelled call, so the paths
    // given as words never asked the host.
    EXPECT_EQ(mHost.mRequests, (std::vector<std::string>{"save", "save"}));
}

void CmdTakePath(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdPath path(true, false);
    // ">> 0" comes before the output, so an extra word stops the command with nothing printed,
    // even after the path itself was accepted.
    parser >> path >> 0;
    QVConsolePrintfImpl("path %ls\n", path.mPath.c_str());
}

TEST_F(DebuggerCmdParser, AQueuedCommandEndsSilentlyWhenTheFileRequestIsCancelled) {
    const QVDebuggerCmdDef def{"takepath", CmdTakePath};
    Dbg().DefineCommands(&def, 1);
    Dbg().Break();
    // Discards what has been printed so far, so that the final comparison sees only the queued
    // commands.
    TakeOut();
    mHost.mFileAnswer = L"/tmp/f";
    for (const char* line : {"takepath ?", "takepath", "takepath ? x"})
        Dbg().QueueCommand(line, false);
    // Ticks until there is no more work. The limit of 100 turns a queue that never drains into a
    // failed comparison instead of a hang. The queue has to be empty before the answer is cleared,
    // or the first "?" would be cancelled too.
    for (int i = 0; i < 100 && Dbg().Tick(); ++i) {
    }
    mHost.mFileAnswer.clear();
    Dbg().QueueCommand("takepath ?", false);
    for (int i = 0; i < 100 && Dbg().Tick(); ++i) {
    }
    // Four commands leave three lines: the cancelled one adds nothing, and neither error keeps the
    // commands after it from running.
    EXPECT_EQ(TakeOut(), "path /tmp/f\nPath parameter required.\nExtraneous argument: x\n");
}

// ---- the text commands ----------------------------------------------------------------------------

using DebuggerCmdText = CommandMachine;

TEST_F(DebuggerCmdText, PrintfTranscript) {
    // 3.14159265 as a decimal float at $0600, and "AB" then $C3 (a C with bit 7) at $0610.
    const uint8 pi[] = {0x40, 0x03, 0x14, 0x15, 0x92, 0x65};
    Dbg().WriteMemoryCPU(0x600, pi, sizeof pi);
    // The bytes separate the string modes. %s writes $C3, $80 and $1F as dots but passes $7F
    // through, whereas %c turns $7F into a dot. %S ends with the first byte that has bit 7 set and
    // strips that bit, so even %.8S gives just "ABC".
    const uint8 text[] = {0x41, 0x42, 0xC3, 0x44, 0x7F, 0x80, 0x1F, 0x20};
    Dbg().WriteMemoryCPU(0x610, text, sizeof text);
    // Only the bare word @ts is replaced by this text; the quoted "@ts" prints literally.
    Dbg().SetTempString("t=%d");

    // A value is fetched before the mode is checked: "%5%" without arguments reports a missing
    // value, and "%q" uses up the 2, so the next %d prints 3. Width stops at 100 when written in
    // the format (99 spaces and the digit) and at 128 when given by "*"; a negative "*" width adds
    // no padding. Zero fill goes before the sign, "00-42", and also on the right with "-",
    // "42000". Untagged 12 is hexadecimal and prints 18, but +300 is decimal: %hhu keeps 300 - 256
    // = 44.
    const Line lines[] = {
        {".printf", "\n"},
        {".printf \"a%%b\"", "a%b\n"},
        {".printf \"%5%\" 1 2", "<invalid format mode>\n"},
        {".printf \"%5%\"", "<error: value missing>\n"},
        {".printf \"%d %d\" 1", "1 <error: value missing>\n"},
        {".printf \"%*d\"", "<error: width value missing>\n"},
        {".printf \"%.*d\"", "<error: precision value missing>\n"},
        {".printf \"%.*d\" 3", "<error: value missing>\n"},
        {".printf \"%d|%d\" 1/0 2", "<evaluation error>\n"},
        {".printf \"%05d|%#06x|%-05u\" -42 $1f +42", "00-42|000x1f|42000\n"},
        {".printf \"%x %hx %hhu\" -1 -1 +300", "ffffffff ffff 44\n"},
        {".printf \"%b %b\" 5 0", "00000000000000000000000000000101 0\n"},
        {".printf \"%d %d %u\" +1234567890 -2147483647-1 -1", "1234567890 -2147483648 4294967295\n"},
        {".printf \"[%500d]\" 1", "[" + std::string(99, ' ') + "1]\n"},
        {".printf \"[%*d][%*d]\" 500 1 -3 2", "[" + std::string(127, ' ') + "1][2]\n"},
        {".printf \"[%.d][%.0d][%5.3d]\" 7 8 9", "[7][8][  009]\n"},
        {".printf \"%c%c%c|%-4c|%4c\" $41 $7f $80 $41 $41", "A..|A   |   A\n"},
        {".printf \"[%s][%.0s][%3.0s][%.3S][%.8S]\" $610 $610 $610 $610 $610",
         "[AB.D\x7F.. ][][   ][ABC][ABC]\n"},
        {".printf \"%f|%.2e|%g\" $600 $600 $600", "3.1415926500|3.14e+00|3.14159265\n"},
        {".printf @ts 5", "t=5\n"},
        {".printf \"@ts\"", "@ts\n"},
        {".printf %d 12 13", "18\n"},
        {".printf \"%d%", "<error: value missing>\n"},
        {".printf \"x%d\" 3 4", "x3\n"},
        {".printf \"%ld %q %d\" 1 2 3", "1 <invalid format mode> 3\n"},
    };
    RunTranscript(lines);

    // ".sprintf" writes the temporary string and prints nothing; with no words it empties it.
    RunTranscript({{".sprintf \"%d-%d\" 1 2", ""}, {".printf @ts", "1-2\n"}, {".sprintf", ""}, {".printf @ts", "\n"}});
}

TEST_F(DebuggerCmdText, SymbolsInPrintfAndTheLineSink) {
    debuggertest::FakeSymbols symbols;
    symbols.Add(0x2000, "start", true);
    // Untagged numbers are decimal from here on, so 8192 means $2000, the address of "start".
    Dbg().SetExprOpts({false, false});

    // 4096 lies below the only symbol and prints as an address. Precision cuts the finished name
    // ("sta") and width pads it. An offset of 10 prints as "+10", 11 as "+B" and 16 as "+10".
    RunTranscript({
        {".printf \"%y|%y|%y|%y|%.3y|%-8y|\" 8192 8195 8208 4096 8208 8192", "start|start+3|start+10|$1000|sta|start   |\n"},
        {".printf \"%y\" 8202", "start+10\n"},
        {".printf \"%y\" 8203", "start+B\n"},
    });

    QVDebuggerConsoleOutput out;
    out.WriteLine("one");
    // The call operator formats like printf and, like WriteLine, ends the line itself.
    out("%s=%d", "two", 2);
    EXPECT_EQ(TakeOut(), "one\ntwo=2\n");
}

TEST_F(DebuggerCmdText, EchoErrorAndEvaluationTranscript) {
    // The expected text is built from the decoder's own entries, so rewording a message doesn't
    // break this test. 138 is $8A.
    std::string known = "Error code 138 / $8A:\n";
    for (const QVErrorMeaning& m : QVDecodeError(138))
        known += std::string(KQTextWToU8(KQStringSpanW(m.mpSource)).c_str()) + ": " +
                 KQTextWToU8(KQStringSpanW(m.mpMessage)).c_str() + "\n";
    // Without any entries the ".error" lines would be checked against the heading alone.
    ASSERT_FALSE(QVDecodeError(138).empty());

    // ".error" reads untagged numbers as hexadecimal, so 100 is 256 and out of range, while "?"
    // reads 16 as decimal. "?" drops blanks before the expression but keeps those inside and after
    // it. Results up to $FFFF get four digits; $10000 and -1 get eight.
    RunTranscript({
        {".echo", "\n"},
        {".echo \"a  b\"", "a  b\n"},
        {".echo one two", "one two\n"},
        {".echo \"\" x", "x\n"},
        {".echo \\\"say \\\"hi\\\"\"", "say \"hi\"\n"},
        {".error 8a", known},
        {".error $8a", known},
        {".error 100", "Numeric argument out of range: 256\n"},
        {".error", "Missing numeric argument.\n"},
        {".error 1 2", "Extraneous argument: 2\n"},
        {"?", "Missing expression. (Use .help if you want command help.)\n"},
        {"? 16", "16 = 16 ($0010)\n"},
        {"?  1 +  2 ", "1 +  2  = 3 ($0003)\n"},
        {"? $10000", "$10000 = 65536 ($00010000)\n"},
        {"? -1", "-1 = -1 ($FFFFFFFF)\n"},
        {"? 1/0", "1/0 = (evaluation error)\n"},
        {"? n:$1234", "n:$1234 = 268440116 ($10001234)\n"},
        {"? $10000000", "$10000000 = 268435456 ($10000000)\n"},
    });

    // A space prefix over a register stays an address and is written as one.
    QVCPUExecState state{};
    Dbg().GetTarget()->GetExecState(state);
    char expected[64];
    // The register's value depends on the machine, so the line is composed from the state just
    // read. The n: space starts at $10000000: with A = 5 the line would be "n:@a = 268435461
    // (n:$0005)".
    snprintf(expected, sizeof expected, "n:@a = %d (n:$%04X)\n", 0x10000000 + state.mA, state.mA);
    RunTranscript({{"? n:@a", expected}});

    // With a symbol lookup a bare hexadecimal word is an address to the console, but not to "?".
    debuggertest::FakeSymbols symbols;
    RunTranscript({{"? 10", "10 = 10 ($000A)\n"}});
    const std::string error = RunLine("? 1+");
    // rfind with position 0 matches only at the start, which makes this a prefix test.
    EXPECT_EQ(error.rfind("Unable to parse expression: ", 0), 0u) << error;
    EXPECT_EQ(error.find(" = "), std::string::npos) << error;
}

TEST_F(DebuggerCmdText, AddressTextBySpaceWithTheNearestSymbol) {
    // The top four bits choose the space and its prefix: 1 is "n:", 2 is "v:", and 9 has no text
    // at all. In the plain space a nonzero bank is written in front, so $051234 becomes
    // "$05:1234". The second field controls only the "$".
    struct Case {
        uint32 address;
        bool dollar;
        const char* expected;
    } cases[] = {
        {0x1234, true, "$1234"},          {0x051234, true, "$05:1234"},   {0x10001234, true, "n:$1234"},
        {0x20012345, false, "v:12345"},   {0x300ABCDE, true, "x:$ABCDE"}, {0x40000012, true, "r:$0012"},
        {0x5000E000, true, "rom:$E000"},  {0x60123456, true, "cart:$123456"}, {0x70051234, true, "$05'1234"},
        {0x80051234, false, "t:05'1234"}, {0x90001234, true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Dbg().GetAddressText(c.address, c.dollar, false).c_str(), std::string(c.expected)) << std::hex
                                                                                                       << c.address;

    // The user's own symbols name addresses, and "?" resolves them.
    Dbg().AddCustomSymbol(0x2000, 0x20, "start", kQVSymbolRead | kQVSymbolWrite, 0);
    EXPECT_EQ(std::string(Dbg().GetAddressText(0x2000, true, true).c_str()), "$2000 (start)");
    EXPECT_EQ(std::string(Dbg().GetAddressText(0x2011, true, true).c_str()), "$2011 (start+17)");
    EXPECT_EQ(std::string(Dbg().GetAddressText(0x1FFF, true, true).c_str()), "$1FFF");
    RunTranscript({{"? start", "start = 8192 ($2000)\n"}});
}

// ---- the formatted output against its model -------------------------------------------------------

uint8 ModelMemory(uint32 a) { return (uint8)(((a ^ (a >> 8) ^ (a >> 24)) * 37 + 11) & 0xFF); }

// Turns pairs of hex digits into bytes: "4869" becomes "Hi". Hex keeps tabs and line breaks inside
// a text from being taken for separators. Writing the bound as i + 1 < size handles an empty field
// and skips an odd last digit.
std::string Unhex(const std::string& hex) {
    std::string s;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        s += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
    return s;
}

TEST_F(DebuggerCmdText, PrintfAgreesWithTheModelOverRandomFormats) {
    debuggertest::FakeSymbols symbols;
    // Names and addresses must agree with those the model assumes, or the symbol formats will
    // differ.
    symbols.Add(0x2000, "start", true);
    symbols.Add(0x2040, "loop", true);
    symbols.Add(0x3000, "table", true);
    // From here on memory reads in the formats are answered by ModelMemory instead of the machine.
    QVDebuggerCmdSetGlobalReader(ModelMemory);
    Dbg().SetExprOpts({false, false});

    int status = 0;
    const std::string cases = debuggertest::RunCapture(
        std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/printf_model.py 1031 5000", &status);
    ASSERT_EQ(status, 0) << cases;

    std::istringstream in(cases);
    std::string line;
    int n = 0, failures = 0;
    while (std::getline(in, line)) {
        // A line holds the format in hex, the arguments as plain text and the expected output in
        // hex, separated by tabs. With no tab at all, t1 + 1 wraps to 0 and the second search
        // fails as well, so the one check on t2 covers both missing tabs.
        const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
        ASSERT_NE(t2, std::string::npos) << line;
        const std::string format = Unhex(line.substr(0, t1));
        const std::string expected = Unhex(line.substr(t2 + 1));
        // The quotes make the parser take the format as one quoted string, even when it starts
        // with "-" or equals "@ts".
        std::vector<std::string> words{"\"" + format + "\""};
        std::istringstream args(line.substr(t1 + 1, t2 - t1 - 1));
        for (std::string w; args >> w;)
            words.push_back(w);
        // The pointers are collected only once words is complete, since a push_back that
        // reallocates would invalidate earlier c_str() results.
        std::vector<const char*> argv;
        for (const std::string& w : words)
            argv.push_back(w.c_str());
        QVDebuggerCmdParser parser((int)argv.size(), argv.data());
        const std::string got = QVConsoleCmdPrintfCore(parser).c_str();
        ++n;
        // Every mismatch is counted, but only the first ten are printed in full, which keeps a
        // broad failure readable.
        if (got != expected && ++failures <= 10)
            ADD_FAILURE() << "format [" << format << "] args [" << line.substr(t1 + 1, t2 - t1 - 1) << "]\n  got ["
                          << got << "]\n want [" << expected << "]";
    }
    // Guards against a truncated or empty case list, which would otherwise end with zero failures
    // and pass.
    EXPECT_EQ(n, 5000);
    EXPECT_EQ(failures, 0);
}

}  // namespace debuggercmd_test
