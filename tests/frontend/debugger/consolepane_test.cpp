// The console pane: trimming of the shared text, the command line's history, and the pane in a
// headless frame showing what the console writes and queueing what is typed.
#include "../ui/uitestsupport.h"
#include "debuggeruitest.h"

#include <cpu/cpuconsole.h>
#include <debugger/debugger.h>
#include <frontend/app/appservices.h>
#include <frontend/debugger/consolepane.h>
#include <frontend/debugger/consoleservices.h>
#include <frontend/debugger/debuggerpane.h>
#include <frontend/debugger/debuggerui.h>
#include <frontend/debugger/docklayout.h>
#include <frontend/shell/consoleoutput.h>

#include <support/osmachine.h>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

namespace {

TEST(ConsoleText, IsTrimmedAfterTheFirstLineFeedOfItsLastPart) {
    const std::string tail(kQVConsoleKeepBytes - 10, 'b');
    const struct {
        std::string mText;
        size_t mWantSize;
    } kCases[] = {
        // At the limit: untouched.
        {std::string(kQVConsoleTrimBytes, 'a'), kQVConsoleTrimBytes},
        // One byte over, no line feed in the last part: untouched.
        {std::string(kQVConsoleTrimBytes + 1, 'a'), kQVConsoleTrimBytes + 1},
        // A line feed 10 bytes into the last part: cut after it.
        {std::string(kQVConsoleTrimBytes + 1 - kQVConsoleKeepBytes, 'a') + "123456789\n" + tail, tail.size()},
        // The line feed is the last byte: untouched.
        {std::string(kQVConsoleTrimBytes, 'a') + "\n", kQVConsoleTrimBytes + 1},
    };
    for (const auto& c : kCases) {
        std::string text = c.mText;
        QVConsoleTrimText(text);
        EXPECT_EQ(text.size(), c.mWantSize);
    }
}

TEST(ConsoleHistory, UpAndDownFollowTheirRules) {
    std::vector<std::string> history;
    int pos = -1;
    // Empty: Up leaves the line alone.
    EXPECT_EQ(QVConsoleHistoryStep(history, pos, true), nullptr);
    EXPECT_EQ(pos, -1);
    // One entry: Up shows it, Down an empty line and stops browsing; Down then does nothing.
    history = {"r"};
    EXPECT_STREQ(QVConsoleHistoryStep(history, pos, true), "r");
    EXPECT_EQ(QVConsoleHistoryStep(history, pos, true), nullptr);
    EXPECT_STREQ(QVConsoleHistoryStep(history, pos, false), "");
    EXPECT_EQ(pos, -1);
    EXPECT_EQ(QVConsoleHistoryStep(history, pos, false), nullptr);
    history = {"a", "b", "c"};
    EXPECT_STREQ(QVConsoleHistoryStep(history, pos, true), "c");
    EXPECT_STREQ(QVConsoleHistoryStep(history, pos, true), "b");
    EXPECT_STREQ(QVConsoleHistoryStep(history, pos, true), "a");
    EXPECT_EQ(QVConsoleHistoryStep(history, pos, true), nullptr);
    EXPECT_STREQ(QVConsoleHistoryStep(history, pos, false), "b");
}

using ConsolePaneTest = DebuggerUITest;

TEST_F(ConsolePaneTest, OpeningMakesOnePaneThatTakesTheConsoleAndQueuesTypedLines) {
    HeadlessUI ui(1.0f, 1280, 720);
    QVUIState state;
    // The console's requests reach the debugger UI.
    EXPECT_FALSE(QVIsDebugConsoleActive());
    QVOpenConsole();
    EXPECT_TRUE(QVIsDebugConsoleActive());
    QVImGuiDebuggerPane* console = QVUIDebuggerGetPane(kQVPaneId_Console);
    ASSERT_TRUE(console);
    QVUIDebuggerEnsureConsolePane();
    QVActivateUIPane(kQVPaneId_Console, true, true, 0, 0);
    EXPECT_EQ(QVUIDebuggerGetPane(kQVPaneId_Console), console);
    ui.Frame(state);

    QVConsoleWrite("marker 1234\n");
    ui.Frame(state);
    {
        QVConsoleText& t = QVConsoleGetText();
        std::lock_guard lock(t.mMutex);
        EXPECT_NE(t.mText.find("marker 1234\n"), std::string::npos);
    }
    EXPECT_FALSE(QVConsoleGetText().mbTextChanged.load());

    // While the machine runs the input line is disabled; once stopped it takes the focus.
    ASSERT_TRUE(QVGetDebugger()->IsRunning());
    for (int i = 0; i < 4; ++i)
        ui.Frame(state);
    EXPECT_FALSE(ImGui::GetIO().WantTextInput);
    QVGetDebugger()->Break();
    QVUIDebuggerTick();
    EXPECT_FALSE(QVGetDebugger()->IsRunning());
    for (int i = 0; i < 4 && !ImGui::GetIO().WantTextInput; ++i)
        ui.Frame(state);
    EXPECT_TRUE(ImGui::GetIO().WantTextInput);

    // A typed line goes to the debugger's queue (after a click on the input line).
    ImGuiWindow* window = ImGui::FindWindowByName("Console");
    ASSERT_TRUE(window);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(window->Pos.x + window->Size.x * 0.5f, window->Pos.y + window->Size.y - 12);
    io.MouseDown[0] = true;
    ui.Frame(state);
    io.MouseDown[0] = false;
    ui.Frame(state);
    ui.Frame(state);
    ASSERT_TRUE(io.WantTextInput);
    for (const char* c = ".echo typed"; *c; ++c)
        ImGui::GetIO().AddInputCharacter((unsigned)*c);
    ui.Frame(state);
    ui.Press(state, ImGuiKey_Enter);
    EXPECT_TRUE(QVGetDebugger()->AreCommandsQueued());

    // Closing the UI through the console's request disables the debugger; the pane stays.
    QVCloseConsole();
    EXPECT_FALSE(QVIsDebugConsoleActive());
    EXPECT_FALSE(QVGetDebugger()->IsEnabled());
    EXPECT_EQ(QVUIDebuggerGetPane(kQVPaneId_Console), console);
}

}  // namespace
