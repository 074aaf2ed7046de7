// The search commands' pattern builders and the shared search routine over a fake target, with
// the debugger's own expression evaluator behind the numeric words; then a ca65 image with
// patterns across 4 KB boundaries, whose matches a Python scan of the same bytes confirms.
#include "../debuggertestsupport.h"

#include <base/exception.h>
#include <cpu/cpuconsole.h>
#include <debugger/debuggercore.h>
#include <debugger/search/memorysearch.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace memorysearch_test {

using namespace debuggertest;

struct Words {
    explicit Words(std::vector<std::string> w) : mText(std::move(w)) {
        for (const std::string& s : mText)
            mPtrs.push_back(s.c_str());
    }
    QVCmdWords Make() const { return QVCmdWords((int)mPtrs.size(), mPtrs.data()); }
    std::vector<std::string> mText;
    std::vector<const char*> mPtrs;
};

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

class MemorySearch : public ::testing::Test {
protected:
    void SetUp() override {
        mSymbols.Add(0xE45C, "vimirq");
        mEnv.mEvaluate = [](const char* text) { return QVGetDebuggerObject().EvaluateThrow(text); };
        mEnv.mEvaluateAddress = [](const char* text) {
            // Hexadecimal, "v:" for the VBXE space, else an expression.
            unsigned v = 0;
            int used = 0;
            if (sscanf(text, "v:%x%n", &v, &used) == 1 && !text[used])
                return 0x20000000u | v;
            if (sscanf(text, "%x%n", &v, &used) == 1 && !text[used])
                return (uint32)v;
            return (uint32)QVGetDebuggerObject().EvaluateThrow(text);
        };
        mEnv.mTempString = [this] { return mTemp.c_str(); };
        mEnv.mpTarget = &mTarget;
        mEnv.mAddressText = [](uint32 a) {
            KQStringA s;
            s.sprintf("%s%06X", a >> 28 == 2 ? "v:" : "", a & 0xFFFFFF);
            return s;
        };
        QVConsoleSetOutput([this](const char* s) { mOut += s; });
    }
    void TearDown() override { QVConsoleSetOutput({}); }

    // The pattern a builder makes from the words, or "!message".
    std::string Build(const QVSearchPatternBuilder& builder, const std::vector<std::string>& words) {
        Words w(words);
        QVCmdWords cw = w.Make();
        QVSearchPattern p;
        try {
            builder(cw, mEnv, p);
            cw.CheckEnd();
        } catch (const KQException& e) {
            return std::string("!") + e.c_str();
        }
        return HexBytes(p);
    }

    // What the search prints for a command line's words, or "!message".
    std::string Search(const QVSearchPatternBuilder& builder, const std::string& line) {
        Words w(Split(line));
        QVCmdWords cw = w.Make();
        mOut.clear();
        try {
            QVSearchMemory(cw, mEnv, builder);
        } catch (const KQException& e) {
            return mOut + "!" + e.c_str();
        }
        return mOut;
    }

    FakeSymbols mSymbols;
    FakeTarget mTarget;
    QVSearchEnv mEnv;
    std::string mTemp;
    std::string mOut;
};

TEST_F(MemorySearch, BuildersTurnWordsIntoPatternBytes) {
    mTemp = "BOOT";
    const struct {
        QVSearchPatternBuilder builder;
        std::vector<std::string> words;
        const char* expected;
    } cases[] = {
        {QVSearchBuildBytes, {"00", "04", "A5"}, "00 04 A5"},
        {QVSearchBuildBytes, {"ff"}, "FF"},
        {QVSearchBuildBytes, {"<vimirq", ">vimirq"}, "5C E4"},
        {QVSearchBuildBytes, {"\"<vimirq\""}, "5C"},
        {QVSearchBuildBytes, {"100"}, "!Numeric argument out of range: 256"},
        {QVSearchBuildBytes, {"vimirq"}, "!Numeric argument out of range: 58460"},
        {QVSearchBuildBytes, {}, "!Missing numeric argument."},
        {QVSearchBuildBytes, {"nosuchname"}, "!Unable to parse expression 'nosuchname'"},
        {QVSearchBuildWords, {"1234"}, "34 12"},
        {QVSearchBuildWords, {"vimirq", "0"}, "5C E4 00 00"},
        {QVSearchBuildWords, {"10000"}, "!Numeric argument out of range: 65536"},
        {QVSearchBuildWords, {}, "!Missing numeric argument."},
        {QVSearchBuildATASCII, {"\"BOOT\""}, "42 4F 4F 54"},
        {QVSearchBuildINTERNAL, {"\"BOOT\""}, "22 2F 2F 34"},
        {QVSearchBuildINTERNAL, {"\"boot\""}, "62 6F 6F 74"},
        {QVSearchBuildINTERNAL, {"\"A 0\n\x80\xA0\xC1\xE1\""}, "21 00 10 4A C0 80 A1 E1"},
        {QVSearchBuildINTERNAL, {"@ts"}, "22 2F 2F 34"},
        {QVSearchBuildATASCII, {"\"open"}, "6F 70 65 6E"},
        {QVSearchBuildATASCII, {"word", "\"BOOT\""}, "!Extraneous argument: word"},
        {QVSearchBuildATASCII, {"word"}, "!Quoted string parameter required."},
        {QVSearchBuildINTERNAL, {}, "!Quoted string parameter required."},
    };
    for (const auto& c : cases) {
        const std::string got = Build(c.builder, c.words);
        if (c.expected[0] == '!')
            EXPECT_EQ(got.substr(0, strlen(c.expected)), c.expected) << (c.words.empty() ? "" : c.words[0]);
        else
            EXPECT_EQ(got, c.expected) << (c.words.empty() ? "" : c.words[0]);
    }
}

TEST_F(MemorySearch, SearchTakesStartAndLengthThenThePatternAndListsMatches) {
    mTarget.Poke(0x1000, {0x41, 0x42, 0x41, 0x42, 0x41});
    mTarget.Poke(0xFFFFFF, {0x41});
    mTarget.Poke(0x000000, {0x42});
    mTarget.Poke(0x20000010, {0x41, 0x42});  // the fake target keeps 24 bits: v:000010 reads here too
    const struct {
        QVSearchPatternBuilder builder;
        const char* line;
        const char* expected;
    } cases[] = {
        {QVSearchBuildBytes, "1000 L5 41 42",
         "Match found at: 001000\nMatch found at: 001002\n"},
        {QVSearchBuildBytes, "1000 L3 41 42 41", "Match found at: 001000\nMatch found at: 001002\n"},
        {QVSearchBuildBytes, "1000 l>1002 41", "Match found at: 001000\nMatch found at: 001002\n"},
        {QVSearchBuildBytes, "1001 L3 42 41 42", "Match found at: 001001\n"},
        {QVSearchBuildBytes, "1001 L2 42 41 42", ""},
        {QVSearchBuildBytes, "1000 L2 41 42 43", ""},
        {QVSearchBuildBytes, "1000 L0 41", ""},
        {QVSearchBuildBytes, "L5 1000 41 42", "!Unable to parse expression 'L5'"},
        {QVSearchBuildBytes, "1000 41 42", "!Length parameter required."},
        {QVSearchBuildBytes, "FFFFFE L2 41 42", "Match found at: FFFFFF\n"},
        {QVSearchBuildBytes, "v:FFFFFE L2 41 42", "Match found at: v:FFFFFF\n"},
        {QVSearchBuildBytes, "v:8 L10 41 42", "Match found at: v:000010\n"},
        {QVSearchBuildWords, "1000 L5 4241", "Match found at: 001000\nMatch found at: 001002\n"},
        {QVSearchBuildATASCII, "1000 L5 \"AB\"", "Match found at: 001000\nMatch found at: 001002\n"},
        {QVSearchBuildATASCII, "1000 \"BA\" L5", "Match found at: 001001\nMatch found at: 001003\n"},
        {QVSearchBuildATASCII, "1000 L5 \"\"", "!Search pattern is empty."},
        {QVSearchBuildINTERNAL, "1000 L5 @ts", "!Search pattern is empty."},
        {QVSearchBuildATASCII, "1000 L5 x \"AB\"", "!Extraneous argument: x"},
    };
    for (const auto& c : cases) {
        const std::string got = Search(c.builder, c.line);
        if (c.expected[0] == '!')
            EXPECT_EQ(got.substr(0, strlen(c.expected)), c.expected) << c.line;
        else
            EXPECT_EQ(got, c.expected) << c.line;
    }
}

TEST_F(MemorySearch, TheBreakRequestIsPolledBeforeEachOffset) {
    mTarget.Poke(0x1000, {0x41, 0x41, 0x41, 0x41});
    int polls = 0;
    mEnv.mCheckBreak = [&] { return ++polls > 2; };
    EXPECT_EQ(Search(QVSearchBuildBytes, "1000 L4 41"), "Match found at: 001000\nMatch found at: 001001\n");
    EXPECT_EQ(polls, 3);
}

TEST_F(MemorySearch, ResumingAtTheFailedIndexFindsWhatAPlainCompareFinds) {
    std::mt19937 rng(104);
    const uint32 base = 0xFFF000;  // runs over the wrap of the 24-bit offset
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8> mem(0x300);
        for (uint8& b : mem)
            b = (uint8)(rng() % 3);
        for (uint32 i = 0; i < mem.size(); ++i)
            mTarget.mMemory[(base + 0xE00 + i) & 0xFFFFFF] = mem[i];
        QVSearchPattern pattern;
        const uint32 n = 1 + rng() % 5;
        for (uint32 i = 0; i < n; ++i)
            pattern.push_back((uint8)(rng() % 3));
        const uint32 start = base + 0xE00 + rng() % 16, length = 0x2F0 - rng() % 16;
        std::vector<uint32> got, plain;
        QVSearchScan(mTarget, start, length, pattern, {}, [&](uint32 a) { got.push_back(a); });
        for (uint32 i = 0; i < length; ++i) {
            uint32 k = 0;
            while (k < n && mTarget.mMemory[(start + i + k) & 0xFFFFFF] == pattern[k])
                ++k;
            if (k == n)
                plain.push_back((start + i) & 0xFFFFFF);
        }
        ASSERT_EQ(got, plain) << round;
    }
}

TEST_F(MemorySearch, MatchesInACa65ImageAgreeWithAPythonScan) {
    if (!HaveTool("ca65"))
        GTEST_SKIP() << "ca65 (cc65) is not installed";
    // Patterns straddling $3000 and $4000, and the screen codes of BOOT before $5000.
    const std::vector<uint8> image = Ca65Image(".byte $A9, $00, $8D, $00, $D4\n"
                                               ".res $3000 - $2000 - 5 - 1\n"
                                               ".byte $A9, $00, $A9, $00, $A9\n"
                                               ".res $4000 - $3000 - 4 - 3\n"
                                               ".byte \"BOOT\", \"BOOT\"\n"
                                               ".res $5000 - $4000 - 4 - 2\n"
                                               ".byte $22, $2F, $2F, $34, $5C, $E4\n");
    ASSERT_EQ(image.size(), 0x3005u);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qv_memsearch_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "p.bin", std::ios::binary).write((const char*)image.data(), (std::streamsize)image.size());
    int status = 0;
    for (uint32 i = 0; i < image.size(); ++i)
        mTarget.mMemory[0x2000 + i] = image[i];

    const struct {
        QVSearchPatternBuilder builder;
        const char* line;
        const char* pattern;  // hex, for the Python scan
    } cases[] = {
        {QVSearchBuildBytes, "2000 L3005 A9 00", "a900"},
        {QVSearchBuildWords, "2000 L3005 00A9", "a900"},
        {QVSearchBuildATASCII, "2000 L3005 \"BOOT\"", "424f4f54"},
        {QVSearchBuildINTERNAL, "2000 L3005 \"BOOT\"", "222f2f34"},
        {QVSearchBuildBytes, "2FFE L3 00 A9 00", "00a900"},
        {QVSearchBuildBytes, "2000 L3005 <vimirq >vimirq", "5ce4"},
    };
    for (const auto& c : cases) {
        const std::string ours = Search(c.builder, c.line);
        const std::string script = "import sys\n"
                                   "data = open(sys.argv[1], 'rb').read()\n"
                                   "pat = bytes.fromhex(sys.argv[2]); first = int(sys.argv[3], 16); n = int(sys.argv[4], 16)\n"
                                   "for i in range(first - 0x2000, first - 0x2000 + n):\n"
                                   "    if data[i:i + len(pat)] == pat: print('Match found at: %06X' % (i + 0x2000))\n";
        std::ofstream(dir / "scan.py") << script;
        unsigned first = 0, n = 0;
        sscanf(c.line, "%x L%x", &first, &n);
        char args[64];
        snprintf(args, sizeof args, " %s %X %X", c.pattern, first, n);
        const std::string theirs = RunCapture(std::string(QV_PYTHON3) + " " + (dir / "scan.py").string() + " " +
                                                  (dir / "p.bin").string() + args,
                                              &status);
        ASSERT_EQ(status, 0);
        EXPECT_FALSE(theirs.empty()) << c.line;
        EXPECT_EQ(ours, theirs) << c.line;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace memorysearch_test
