/*
 * Drives the console output functions through fakes and compares what reaches the console text,
 * the pane, the trace logger and the log file. The fakes record their calls as strings, so a test
 * can compare a whole sequence of calls at once. Console state is global: the fixture attaches the
 * services and empties the text before a test, and detaches what the test attached afterwards.
 * Tests without a pane read the output back through Take.
 */
#include <support/testfiles.h>

#include <base/exception.h>
#include <base/text.h>
#include <cpu/cpuconsole.h>
#include <frontend/shell/consoleoutput.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace consoleoutput_test {

// The public fields set the answers and mLog keeps the order of the recorded calls, so a test can
// switch to a missing line, an empty path or an open history between two console calls.
class RecordingServices final : public IQVConsoleServices {
public:
    std::vector<std::string> mLog;
    bool mbHistoryOpen = false;
    bool mbHasLine = true;
    uint32 mLine = 10;
    std::wstring mPath = L"/src/main.s";

    // Wider than 32 bits, so a tick truncated on its way to the trace logger would show. In
    // decimal it is 4886718345, the number in the expected log.
    uint64 GetSchedulerTick64() override { return 0x123456789ull; }
    // The base lies 256 below 2^32, so adding a frame or two of 29868 cycles wraps around.
    void GetTimestampDecoder(uint32& base, uint32& baseFrame, uint32& cyclesPerFrame) override {
        base = 0xFFFFFF00u;
        baseFrame = 7;
        cyclesPerFrame = 114 * 262;
    }
    // The outputs are filled in even when the result is false, so a caller that ignored the result
    // would carry on with a plausible line.
    bool LookupLine(uint32 address, uint32& moduleId, uint32& fileId, uint32& line) override {
        mLog.push_back("lookup " + std::to_string(address));
        moduleId = 1;
        fileId = 2;
        line = mLine;
        return mbHasLine;
    }
    bool GetSourceFilePath(uint32, uint32, KQStringW& path) override {
        path = mPath.c_str();
        return !mPath.empty();
    }
    bool IsDebuggerUIOpen() override { return false; }
    void OpenDebuggerUI() override { mLog.push_back("open ui"); }
    void CloseDebuggerUI() override { mLog.push_back("close ui"); }
    bool OpenSourcePane(const wchar_t* path) override {
        mLog.push_back("source " + std::string(KQTextWToU8(path, -1).c_str()));
        return true;
    }
    bool IsSourcePaneOpen(const wchar_t*) override { return false; }
    void FocusSourcePaneOnLine(const wchar_t*, int line) override { mLog.push_back("line " + std::to_string(line)); }
    void ShowSourceListDialog() override {}
    bool HistoryPaneJumpToCycle(uint32 cycle) override {
        mLog.push_back("jump " + std::to_string(cycle));
        return mbHistoryOpen;
    }
    void OpenPane(uint32 id) override { mLog.push_back("pane " + std::to_string(id)); }
    void ClosePane(uint32) override {}
};

class RecordingPane final : public IQVUIDebuggerConsoleWindow {
public:
    explicit RecordingPane(std::vector<std::string>& log) : mLog(log) {}
    void Write(const char* text) override { mLog.push_back(std::string("pane ") + text); }
    void ShowEnd() override { mLog.push_back("end"); }
    // A reference, because the trace logger appends to the same vector and the test checks how the
    // two interleave. The vector must outlive the pane.
    std::vector<std::string>& mLog;
};

class ConsoleOutput : public ::testing::Test {
protected:
    void SetUp() override {
        QVConsoleSetServices(&mServices);
        Take();
    }
    // The pane and whatever the trace logger captured are locals of the test body and are already
    // gone here, so both are detached before anything else can write. The services go while
    // mServices still exists.
    void TearDown() override {
        QVConsoleSetWindow(nullptr);
        QVConsoleSetTraceLogger({});
        QVConsoleCloseLogFileNT();
        QVConsoleSetServices(nullptr);
        // Reading a break request clears it, so none leaks into the next test.
        QVConsoleCheckBreak();
        Take();
    }
    // The console text written since the last call.
    static std::string Take() {
        QVConsoleText& t = QVConsoleGetText();
        std::lock_guard lock(t.mMutex);
        std::string s = std::move(t.mText);
        // A moved-from string has an unspecified value, so it is emptied explicitly.
        t.mText.clear();
        t.mbTextChanged = false;
        return s;
    }
    static std::string Slurp(const std::string& path) {
        const std::vector<uint8> d = QVTestReadFile(path);
        return std::string(d.begin(), d.end());
    }

    RecordingServices mServices;
    QVTestTempDir mDir;
};

TEST_F(ConsoleOutput, PrintfNeedsAReaderWhileWriteAlwaysReachesTheText) {
    QVConsolePrintfImpl("%s", "dropped");
    QVConsoleTaggedPrintfImpl("%s", "dropped");
    EXPECT_EQ(Take(), "");
    QVConsoleWrite("kept\n");
    EXPECT_TRUE(QVConsoleGetText().mbTextChanged);
    EXPECT_TRUE(QVConsoleGetText().mbScrollToEnd);
    EXPECT_EQ(Take(), "kept\n");

    std::vector<std::string> seen;
    QVConsoleSetTraceLogger([&](const char* text, uint64) { seen.push_back(text); });
    // 3071 characters is the longest formatted text accepted. One more and the text is dropped
    // whole, not cut, so the logger is called once for the two lengths.
    for (size_t len : {3071u, 3072u})
        QVConsolePrintfImpl("%s", std::string(len, 'x').c_str());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].size(), 3071u);
    EXPECT_EQ(Take().size(), 3071u);
}

TEST_F(ConsoleOutput, AppendGoesToLoggerThenPaneThenLogWithCRLF) {
    std::vector<std::string> log;
    RecordingPane pane(log);
    QVConsoleSetTraceLogger([&](const char* text, uint64 tick) {
        log.push_back("trace " + std::string(text) + " " + std::to_string(tick));
    });
    QVConsoleSetWindow(&pane);
    const std::string path = mDir / "console.log";
    QVConsoleOpenLogFile(KQTextU8ToW(path.c_str(), -1).c_str());
    EXPECT_TRUE(QVConsoleIsLogFileOpen());

    QVConsoleWrite("a\nb");
    QVConsolePrintfImpl("%c\n", 'c');
    QVConsoleWrite("\n\nd");
    EXPECT_EQ(log, (std::vector<std::string>{"trace a\nb 4886718345", "pane a\nb", "end", "trace c\n 4886718345",
                                             "pane c\n", "end", "trace \n\nd 4886718345", "pane \n\nd", "end"}));
    // With a pane attached the output goes there, and the console text stays empty.
    EXPECT_EQ(Take(), "");
    QVConsoleCloseLogFile();
    EXPECT_FALSE(QVConsoleIsLogFileOpen());
    // Line feeds become CR LF in the file only; the logger and the pane got them unchanged. The
    // three writes join without separators: "a\nb", "c\n" and "\n\nd".
    EXPECT_EQ(Slurp(path), "a\r\nbc\r\n\r\n\r\nd");
}

TEST_F(ConsoleOutput, OpeningALogClosesTheOldOneAndAFailedOpenLeavesNone) {
    const std::string first = mDir / "first.log", second = mDir / "second.log";
    QVConsoleOpenLogFile(KQTextU8ToW(first.c_str(), -1).c_str());
    QVConsoleWrite("one\n");
    QVConsoleOpenLogFile(KQTextU8ToW(second.c_str(), -1).c_str());
    // The first file is read while the second is open, so its contents must already have been
    // written out.
    EXPECT_EQ(Slurp(first), "one\r\n");
    QVConsoleWrite("two");
    // The directory does not exist, so the open throws. The second log has been closed by then,
    // which leaves no log open.
    EXPECT_THROW(QVConsoleOpenLogFile(KQTextU8ToW((mDir / "missing/x.log").c_str(), -1).c_str()), KQException);
    EXPECT_FALSE(QVConsoleIsLogFileOpen());
    EXPECT_EQ(Slurp(second), "two");
    Take();
}

TEST_F(ConsoleOutput, BreakRequestIsReadOnce) {
    EXPECT_FALSE(QVConsoleCheckBreak());
    QVConsoleRequestBreak();
    EXPECT_TRUE(QVConsoleCheckBreak());
    EXPECT_FALSE(QVConsoleCheckBreak());
}

// The sum is 71141 - 256 = 70885 after wrapping. With the history closed the jump fails and pane 6
// is opened, without a second jump; with it open the jump alone is enough.
TEST_F(ConsoleOutput, PingBeamPositionWrapsIn32BitsAndOpensAClosedHistory) {
    // 5 + 100*114 + 0xFFFFFF00 + (9 - 7) * 29868, modulo 2^32.
    const uint32 expected = (uint32)(5u + 11400u + 0xFFFFFF00u + 2u * 29868u);
    QVConsolePingBeamPosition(9, 100, 5);
    mServices.mbHistoryOpen = true;
    QVConsolePingBeamPosition(9, 100, 5);
    EXPECT_EQ(mServices.mLog, (std::vector<std::string>{"jump " + std::to_string(expected), "pane 6",
                                                         "jump " + std::to_string(expected)}));
}

TEST_F(ConsoleOutput, ShowSourceNeedsALineAndAPath) {
    EXPECT_TRUE(QVConsoleShowSource(0x2000));
    EXPECT_EQ(mServices.mLog, (std::vector<std::string>{"lookup 8192", "source /src/main.s", "line 9"}));

    mServices.mLog.clear();
    mServices.mPath.clear();
    mServices.mLine = 0;
    EXPECT_FALSE(QVConsoleShowSource(0x2000));
    mServices.mbHasLine = false;
    EXPECT_FALSE(QVConsoleShowSource(0x2000));
    // Both refusals stop after the lookup: no source pane is opened and no line is focused.
    EXPECT_EQ(mServices.mLog, (std::vector<std::string>{"lookup 8192", "lookup 8192"}));
}

}  // namespace consoleoutput_test
