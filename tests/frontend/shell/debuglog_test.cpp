/*
 * Drives the debug log's in-memory ring through its entry points: the direct append, the capture
 * functions for finished and formatted text, and the line callback of the debugger's log writer.
 * The ring and the clock behind its time stamps outlive a single test, so the fixture resets them
 * on both sides of each one. The checks read the ring back as plain text with a count of dropped
 * lines, or as a snapshot that puts a notice in front once lines were dropped.
 */
#include "shelltestsupport.h"

#include <core/logchannel.h>
#include <cpu/cpuconsole.h>
#include <debugger/logoutput.h>
#include <frontend/shell/debuglog.h>
#include <frontend/ui/uistate.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <string>
#include <thread>
#include <vector>

namespace debuglog_test {

class DebugLog : public ::testing::Test {
protected:
    void SetUp() override { QVDebugLogResetForTests(); }
    void TearDown() override {
        // Takes FakeClock out again, so that stamps in a later test do not depend on g_now.
        QVDebugLogSetClock(nullptr);
        QVDebugLogResetForTests();
    }
    static std::string Ring() {
        std::string text;
        uint64 dropped;
        QVDebugLogGetRing(text, dropped);
        return text;
    }
    static uint64 Dropped() {
        std::string text;
        uint64 dropped;
        QVDebugLogGetRing(text, dropped);
        return dropped;
    }
};

// Packs its arguments into the va_list that the capture function takes. A null format is passed
// through as it is, which is how the error text is reached.
void WriteV(QVLogChannel* channel, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    QVDebugLogCaptureWriteV(channel, format, ap);
    va_end(ap);
}

// Lines of "[X] " + body + "\n", 64 bytes each, fill the ring exactly; the last line's length
// decides whether the cut point falls on a line feed or inside a line.
TEST_F(DebugLog, TrimKeepsTheTailFromALineBoundaryAndCountsDroppedLines) {
    // After the last append the text is 4096 * 64 + 64 = 262208 bytes, and dropping 1026 lines
    // leaves 196544. With a 63-byte last line it is 262207 bytes, and dropping 1025 lines leaves
    // 196607: one byte less saves a whole line.
    struct Case {
        size_t lastLineBytes;
        uint64 droppedLines;
    } cases[] = {{64, 1026}, {63, 1025}};
    for (const Case& c : cases) {
        QVDebugLogResetForTests();
        const std::string body(59, 'a');
        for (int i = 0; i < 4096; ++i)
            QVDebugLogAppend("X", body.c_str());
        std::string full = Ring();
        ASSERT_EQ(full.size(), kQVDebugLogCapacity);
        EXPECT_EQ(Dropped(), 0u);
        EXPECT_EQ(QVDebugLogSnapshot(), full);

        const std::string last(c.lastLineBytes - 5, 'z');
        QVDebugLogAppend("X", last.c_str());
        full += "[X] " + last + "\n";
        const std::string kept = Ring();
        EXPECT_LE(kept.size(), kQVDebugLogKeepBytes);
        EXPECT_EQ(full.substr(full.size() - kept.size()), kept);
        // The byte in front of the kept tail is a line feed, so the tail starts with a whole line.
        EXPECT_EQ(full[full.size() - kept.size() - 1], '\n');
        EXPECT_EQ(Dropped(), c.droppedLines) << c.lastLineBytes;
        EXPECT_EQ(QVDebugLogSnapshot(),
                  "[debug-log] (" + std::to_string(c.droppedLines) + " earlier lines dropped from ring)\n" + kept);
    }
}

TEST_F(DebugLog, LineFormsAndNames) {
    // An empty ring gives a placeholder, so a snapshot has text even before the first write; the
    // reader thread of the threaded test relies on this.
    EXPECT_EQ(QVDebugLogSnapshot(), "(no log lines captured yet)\n");

    QVLogChannel disk(true, 0, "DISK", "");
    QVDebugLogCaptureWrite(nullptr, "plain");
    QVDebugLogCaptureWrite(&disk, nullptr);
    WriteV(&disk, "sector %d", 720);
    WriteV(nullptr, nullptr);
    // Long enough to show that a formatted line is neither cut nor split at 3000 characters.
    const std::string longText(3000, 'q');
    WriteV(&disk, "%s!", longText.c_str());
    EXPECT_EQ(Ring(), "[?] plain\n[DISK] \n[DISK] sector 720\n[?] (vformat error)\n[DISK] " + longText + "!\n");
}

// Time in milliseconds, moved by hand: 7345 - 5000 gives the stamp T+2.345, and 70001 - 5000 gives
// T+65.001, with no carry into minutes.
uint32 g_now;
uint32 FakeClock() { return g_now; }

TEST_F(DebugLog, NetplayLinesAreStampedFromTheFirstOne) {
    QVDebugLogSetClock(FakeClock);
    QVLogChannel netplay(true, 0, "NETPLAY", "");
    QVLogChannel other(true, 0, "AUDIO", "");
    g_now = 5000;
    QVDebugLogCaptureWrite(&other, "before");
    QVDebugLogCaptureWrite(&netplay, "hello");
    g_now = 7345;
    WriteV(&netplay, "peer %s", "up");
    g_now = 70001;
    QVDebugLogCaptureWrite(&netplay, nullptr);
    EXPECT_EQ(Ring(), "[AUDIO] before\n[NETPLAY] [T+0.000] hello\n[NETPLAY] [T+2.345] peer up\n"
                      "[NETPLAY] [T+65.001] \n");
}

// Lines of the debugger's log writer name their channel themselves: they go into the ring as
// they are, without their line end; online-play lines are stamped.
TEST_F(DebugLog, DebuggerWriterLinesAreCapturedWhole) {
    QVDebugLogSetClock(FakeClock);
    g_now = 1000;
    std::string console;
    QVConsoleSetOutput([&](const char* text) { console += text; });
    QVInitDebuggerLogging([](const char* line) { QVDebugLogCaptureLine(QVDebuggerGetLogWritingChannel(), line); });
    QVLogChannel disk(true, 0, "DISK", "");
    QVLogChannel netplay(true, 0, "NETPLAY", "");
    disk("sector %d\n", 720);
    netplay <<= "hello\n";
    g_now = 2500;
    netplay <<= "again";
    // The console callback holds a reference to the local string, so both outputs are detached
    // before the test returns.
    QVLogSetWriteCallbacks(nullptr, nullptr);
    QVConsoleSetOutput({});
    EXPECT_EQ(console, "DISK: sector 720\nNETPLAY: hello\nNETPLAY: again");
    EXPECT_EQ(Ring(), "DISK: sector 720\n[T+0.000] NETPLAY: hello\n[T+1.500] NETPLAY: again\n");
}

TEST_F(DebugLog, EightWritersKeepEveryLineWhole) {
    // 160000 lines of 29 bytes each are far more than the ring holds, so trimming happens while
    // the writers run.
    constexpr int kThreads = 8, kLines = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            QVLogChannel channel(true, 0, "T", "");
            for (int i = 0; i < kLines; ++i)
                WriteV(&channel, "%d:%06d................", t, i);
        });
    std::thread reader([] {
        for (int i = 0; i < 50; ++i)
            EXPECT_FALSE(QVDebugLogSnapshot().empty());
    });
    for (std::thread& th : threads)
        th.join();
    reader.join();

    const std::string text = Ring();
    const size_t lines = (size_t)std::count(text.begin(), text.end(), '\n');
    EXPECT_EQ(lines + Dropped(), (size_t)kThreads * kLines);
    // Every kept line is one whole line of one writer, and each writer's lines keep their order.
    std::vector<int> lastIndex(kThreads, -1);
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find('\n', pos);
        ASSERT_NE(end, std::string::npos);
        int t, i;
        char dots[64];
        // The width 63 leaves room for the terminator in dots.
        ASSERT_EQ(sscanf(text.c_str() + pos, "[T] %d:%d%63[.]", &t, &i, dots), 3);
        ASSERT_EQ(end - pos, 4 + 2 + 6 + 16u);
        ASSERT_GT(i, lastIndex[t]);
        lastIndex[t] = i;
        pos = end + 1;
    }
    // The writer that finished last has its final line at the end.
    EXPECT_NE(std::find(lastIndex.begin(), lastIndex.end(), kLines - 1), lastIndex.end());
}

TEST_F(DebugLog, WindowShowsTheSnapshotAndEscapeClosesIt) {
    ShellHeadlessImGui ui;
    QVUIState state;
    QVDebugLogAppend("DISK", "one");
    ui.Frame([&] { QVUIRenderDebugLogDialog(state); });
    EXPECT_EQ(ui.FindWindow("Debug Log"), nullptr);

    state.showDebugLog = true;
    ui.Frame([&] { QVUIRenderDebugLogDialog(state); });
    ImGuiWindow* window = ui.FindWindow("Debug Log");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Size.x, 760.0f);
    EXPECT_EQ(window->Size.y, 540.0f);
    EXPECT_TRUE(state.showDebugLog);

    ui.Frame([&] { QVUIRenderDebugLogDialog(state); }, ImGuiKey_Escape);
    EXPECT_FALSE(state.showDebugLog);
}

}  // namespace debuglog_test
