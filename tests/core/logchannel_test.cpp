#include <core/consolelog.h>
#include <core/consoleoutput.h>
#include <core/logchannel.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace logchannel_test {

struct Capture {
    int plainCalls = 0;
    int formattedCalls = 0;
    QVLogChannel* lastChannel = nullptr;
    std::string text;
};

Capture g_capture;

void CaptureWrite(QVLogChannel* ch, const char* text) {
    ++g_capture.plainCalls;
    g_capture.lastChannel = ch;
    g_capture.text += text;
}

void CaptureWriteV(QVLogChannel* ch, const char* format, va_list ap) {
    ++g_capture.formattedCalls;
    g_capture.lastChannel = ch;
    char buf[256];
    vsnprintf(buf, sizeof buf, format, ap);
    g_capture.text += buf;
}

void CallWriteV(QVLogChannel* ch, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    QVLogWriteV(ch, format, ap);
    va_end(ap);
}

// Keeps the process-wide list and writers as they were, so that channels living on the stack
// never stay linked.
class LogChannelTest : public testing::Test {
protected:
    void SetUp() override {
        mSavedHead = g_QVLogChannels;
        mSavedWrite = g_pQVLogWrite;
        mSavedWriteV = g_pQVLogWriteV;
        g_QVLogChannels = nullptr;
        g_capture = Capture();
    }

    void TearDown() override {
        g_QVLogChannels = mSavedHead;
        g_pQVLogWrite = mSavedWrite;
        g_pQVLogWriteV = mSavedWriteV;
        QVConsoleLogSetTagSource(nullptr);
        QVConsoleLogSetOutput({});
    }

    QVLogChannel* mSavedHead = nullptr;
    QVLogWriteFn mSavedWrite = nullptr;
    QVLogWriteVFn mSavedWriteV = nullptr;
};

TEST_F(LogChannelTest, RegistrationWalksNewestFirst) {
    EXPECT_EQ(QVLogGetFirstChannel(), nullptr);

    QVLogChannel a(false, 0, "A", "first");
    QVLogChannel b(true, 1, "B", "second");
    QVLogRegisterChannel(&a);
    QVLogRegisterChannel(&b);

    std::vector<std::string> names;
    for (QVLogChannel* ch = QVLogGetFirstChannel(); ch; ch = QVLogGetNextChannel(ch))
        names.push_back(ch->mpName);
    EXPECT_EQ(names, (std::vector<std::string> {"B", "A"}));
}

TEST_F(LogChannelTest, DisabledChannelNeverReachesTheWriters) {
    QVLogSetWriteCallbacks(CaptureWrite, CaptureWriteV);
    QVLogChannel ch(false, 0, "TEST", "test channel");

    // A bad pointer for %s: formatting it would crash, so reaching the end shows nothing was
    // formatted.
    ch("%s %d\n", (const char*)1, 5);
    ch <<= "plain\n";
    EXPECT_EQ(g_capture.formattedCalls, 0);
    EXPECT_EQ(g_capture.plainCalls, 0);

    // The direct calls ignore the enabled flag.
    CallWriteV(&ch, "%d-%s\n", 7, "x");
    QVLogWrite(&ch, "y\n");
    EXPECT_EQ(g_capture.formattedCalls, 1);
    EXPECT_EQ(g_capture.plainCalls, 1);
    EXPECT_EQ(g_capture.text, "7-x\ny\n");
}

TEST_F(LogChannelTest, EnabledChannelPassesChannelAndArguments) {
    QVLogSetWriteCallbacks(CaptureWrite, CaptureWriteV);
    QVLogChannel ch(true, 0, "TEST", "test channel");

    ch("%u:%s:%.1f:%c\n", 42u, "txt", 2.5f, 'z');
    ch <<= "line\n";
    ch("100%%\n");
    EXPECT_EQ(g_capture.formattedCalls, 2);
    EXPECT_EQ(g_capture.plainCalls, 1);
    EXPECT_EQ(g_capture.lastChannel, &ch);
    EXPECT_EQ(g_capture.text, "42:txt:2.5:z\nline\n100%\n");

    ch.mbEnabled = false;
    ch <<= "gone\n";
    EXPECT_EQ(g_capture.plainCalls, 1);
}

TEST_F(LogChannelTest, DefaultAndNullWritersAreSilent) {
    QVLogChannel ch(true, 0, "TEST", "test channel");

    QVLogSetWriteCallbacks(CaptureWrite, CaptureWriteV);
    QVLogSetWriteCallbacks(nullptr, nullptr);
    ch("%d\n", 1);
    ch <<= "x\n";
    QVLogWrite(&ch, "y\n");
    CallWriteV(&ch, "%d\n", 2);
    EXPECT_EQ(g_capture.formattedCalls + g_capture.plainCalls, 0);

    // Only the null one of the two is replaced.
    QVLogSetWriteCallbacks(CaptureWrite, nullptr);
    ch("%d\n", 3);
    ch <<= "z\n";
    EXPECT_EQ(g_capture.formattedCalls, 0);
    EXPECT_EQ(g_capture.plainCalls, 1);
}

// ---------------------------------------------------------------------------------------------
// Console output

class LineCollector final : public QVConsoleOutput {
public:
    void WriteLine(const char* line) override { mLines.emplace_back(line); }

    std::vector<std::string> mLines;
};

TEST(ConsoleOutputTest, LineLimit) {
    LineCollector out;
    const std::string fill(3060, 'a');

    out("%s%11d", fill.c_str(), 7);  // 3,071 characters: fits with its NUL
    ASSERT_EQ(out.mLines.size(), 1u);
    EXPECT_EQ(out.mLines[0].size(), 3071u);
    EXPECT_EQ(out.mLines[0].substr(3060), "          7");

    out("%s%12d", fill.c_str(), 7);  // 3,072: dropped whole
    out("%s", std::string(10000, 'b').c_str());
    EXPECT_EQ(out.mLines.size(), 1u);

    out("%s=%d", "ok", 3);
    ASSERT_EQ(out.mLines.size(), 2u);
    EXPECT_EQ(out.mLines[1], "ok=3");
}

TEST(ConsoleOutputTest, FormatErrorWritesNothing) {
    LineCollector out;
    const char* bad = "%1$d";  // positional arguments are a format error
    out(bad, 1);
    EXPECT_TRUE(out.mLines.empty());

    QVConsoleOutputNull null;
    null("%d", 1);  // must simply do nothing
}

// ---------------------------------------------------------------------------------------------
// Tagged writer

class FakeTagSource final : public IQVLogTagSource {
public:
    void GetBeamPosition(sint32& frame, sint32& scanLine, sint32& cycle) override {
        frame = mFrame;
        scanLine = mScanLine;
        cycle = mCycle;
    }

    bool GetCassettePosition(double& seconds) override {
        seconds = mTapeSeconds;
        return mTapeLoaded;
    }

    double GetSecondsSinceColdReset() override { return mSeconds; }
    uint32 GetFastSchedulerTick() override { return mTick; }

    sint32 mFrame = 12;
    sint32 mScanLine = 105;
    sint32 mCycle = 7;
    bool mTapeLoaded = true;
    double mTapeSeconds = 125.25;
    double mSeconds = 3.5;
    uint32 mTick = 0xABC123;
};

void CallTagV(QVLogChannel* ch, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    QVConsoleLogWriteTagV(ch, format, ap);
    va_end(ap);
}

TEST_F(LogChannelTest, TagWriterPrefixes) {
    std::vector<std::string> lines;
    QVConsoleLogSetOutput([&lines](const char* text) { lines.emplace_back(text); });
    FakeTagSource src;
    QVConsoleLogSetTagSource(&src);

    struct Case {
        uint32 flags;
        bool tape;
        const char* expected;
    };
    const Case cases[] = {
        {0, true, "CH: msg\n"},
        {1, true, "( 12:105,  7) CH: msg\n"},
        {2, true, "(  2:05.250) CH: msg\n"},
        {2, false, "(---:--.---) CH: msg\n"},
        {4, true, "( 3.500000) CH: msg\n"},
        {8, true, "00ABC123 | CH: msg\n"},
        {15, true, "( 12:105,  7) (  2:05.250) ( 3.500000) 00ABC123 | CH: msg\n"},
    };

    for (const Case& c : cases) {
        lines.clear();
        src.mTapeLoaded = c.tape;
        QVLogChannel ch(true, c.flags, "CH", "tagged");
        QVConsoleLogWriteTag(&ch, "msg\n");
        CallTagV(&ch, "%s\n", "msg");
        EXPECT_EQ(lines, (std::vector<std::string> {c.expected, c.expected})) << "flags " << c.flags;
    }
}

TEST_F(LogChannelTest, TagWriterAsInstalledWriter) {
    std::string out;
    QVConsoleLogSetOutput([&out](const char* text) { out += text; });
    QVLogSetWriteCallbacks(QVConsoleLogWriteTag, QVConsoleLogWriteTagV);

    // No source: the time tags are left out. A channel without a name keeps the separator.
    QVLogChannel ch(true, 15, "NETPLAY", "online play");
    ch("frame %u\n", 9u);
    QVLogChannel unnamed(true, 0, nullptr, nullptr);
    unnamed <<= "x\n";
    EXPECT_EQ(out, "NETPLAY: frame 9\n: x\n");

    // No output: nothing happens.
    QVConsoleLogSetOutput({});
    ch("frame %u\n", 10u);
    EXPECT_EQ(out, "NETPLAY: frame 9\n: x\n");
}

}  // namespace logchannel_test
