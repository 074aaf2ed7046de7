// The debugger's pane registry and its host: activation by id, attachment to the debugger as
// it opens and closes, focus and pane cycling.
#include "../ui/uitestsupport.h"
#include "debuggeruitest.h"

#include <debugger/debugger.h>
#include <frontend/app/appservices.h>
#include <frontend/debugger/debuggerpane.h>
#include <frontend/debugger/debuggerui.h>
#include <frontend/debugger/docklayout.h>

#include <support/osmachine.h>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>

namespace {

struct PaneLog {
    int mStates = 0;
    bool mbDestroyed = false;
};

class TestPane final : public QVImGuiDebuggerPane {
public:
    TestPane(uint32 id, const char* title, PaneLog& log) : QVImGuiDebuggerPane(id, title), mLog(log) {}
    ~TestPane() override { mLog.mbDestroyed = true; }
    bool Render() override {
        bool open = true;
        if (BeginPane(open))
            ImGui::TextUnformatted(GetTitle());
        return EndPane(open);
    }
    void OnDebuggerSystemStateUpdate(const QVDebuggerSystemState& state) override {
        QVImGuiDebuggerPane::OnDebuggerSystemStateUpdate(state);
        ++mLog.mStates;
    }
    PaneLog& mLog;
};

class DebuggerPaneTest : public DebuggerUITest {
protected:
    // Outlive the panes, which go at the registry's shutdown.
    PaneLog mLogs[4];
};

TEST_F(DebuggerPaneTest, ActivationCreatesOnlyTheIdsOfTheTable) {
    // Ids 0x200-0x203 and 0x100-0x103 go to the watch and memory creators and 2-6, 8-12 to
    // their own; the rest are refused with a message (source panes open only by their path).
    const struct {
        uint32 mId;
        bool mbRefused;
    } kCases[] = {{0x203, false}, {0x204, true}, {7, true},     {0x10000, true}, {0x103, false},
                  {0x104, true},  {12, false},   {0x13, true}, {1, true},       {2, false}};
    for (const auto& c : kCases) {
        testing::internal::CaptureStderr();
        QVActivateUIPane(c.mId, true, true, 0, 0);
        const std::string log = testing::internal::GetCapturedStderr();
        char want[96];
        snprintf(want, sizeof want, "[Debugger] QVActivateUIPane(0x%x) \xE2\x80\x94 no ImGui pane implemented yet\n", c.mId);
        EXPECT_EQ(log == want, c.mbRefused) << std::hex << c.mId << ": " << log;
    }
}

TEST_F(DebuggerPaneTest, VisibilityFocusAndAttachmentFollowTheDebugger) {
    IQVDebugger* debugger = QVGetDebugger();
    ASSERT_FALSE(debugger->IsEnabled());
    PaneLog &first = mLogs[0], &second = mLogs[1], &third = mLogs[2];
    QVUIDebuggerRegisterPane(new TestPane(3, "Registers", first));
    QVImGuiDebuggerPane* pane = QVUIDebuggerGetPane(3);
    ASSERT_TRUE(pane);
    // Registered while the debugger is off: no client call.
    EXPECT_EQ(first.mStates, 0);

    QVActivateUIPane(3, false, false, 0, 0);
    EXPECT_FALSE(pane->mbVisible);
    EXPECT_FALSE(QVUIDebuggerHasVisiblePanes());
    QVActivateUIPane(3, true, true, 0, 0);
    EXPECT_TRUE(pane->mbVisible && pane->mbFocusRequested);
    // Without focus asked for, an earlier request stands.
    QVActivateUIPane(3, false, true, 0, 0);
    EXPECT_TRUE(pane->mbFocusRequested);

    // Opening attaches it and fills it at once.
    QVUIDebuggerOpen();
    EXPECT_TRUE(debugger->IsEnabled());
    EXPECT_EQ(first.mStates, 1);
    EXPECT_TRUE(pane->mbStateValid);

    // A pane of the same id replaces it: the old one is detached before it goes, the new one
    // is filled at once while the debugger is on.
    const size_t opened = QVUIDebuggerGetPaneCount();
    QVUIDebuggerRegisterPane(new TestPane(3, "Registers", second));
    EXPECT_TRUE(first.mbDestroyed);
    EXPECT_EQ(second.mStates, 1);
    // Beside the panes the opening made.
    EXPECT_EQ(QVUIDebuggerGetPaneCount(), opened);
    EXPECT_TRUE(QVUIDebuggerGetPane(kQVPaneId_Console));
    debugger->RequestClientUpdate(nullptr);
    for (int i = 0; i < 4; ++i)
        QVUIDebuggerTick();

    // Closing detaches and disables; the pane and its visibility stay.
    QVUIDebuggerRegisterPane(new TestPane(4, "Call Stack", third));
    QVUIDebuggerClosePaneById(4);
    QVUIDebuggerClose();
    EXPECT_FALSE(debugger->IsEnabled());
    ASSERT_TRUE(QVUIDebuggerGetPane(4));
    EXPECT_FALSE(QVUIDebuggerGetPane(4)->mbVisible);
    EXPECT_TRUE(QVUIDebuggerGetPane(3)->mbVisible);
    const int before = second.mStates;
    debugger->RequestClientUpdate(nullptr);
    for (int i = 0; i < 4; ++i)
        QVUIDebuggerTick();
    EXPECT_EQ(second.mStates, before);
    QVUIDebuggerUnregisterPane(4);
    EXPECT_TRUE(third.mbDestroyed);
    EXPECT_FALSE(QVUIDebuggerGetPane(4));
}

TEST_F(DebuggerPaneTest, FocusIsRecomputedEachFrameAndCyclingWraps) {
    HeadlessUI ui(1.0f, 1280, 720);
    QVUIState state;
    PaneLog* logs = mLogs;
    QVUIDebuggerRegisterPane(new TestPane(3, "Registers", logs[0]));
    QVUIDebuggerRegisterPane(new TestPane(5, "Disassembly", logs[1]));
    QVUIDebuggerRegisterPane(new TestPane(4, "Call Stack", logs[2]));
    QVUIDebuggerRegisterPane(new TestPane(0x10000, "a.s###src_65536", logs[3]));
    QVUIDebuggerOpen();
    // The opening's console, watch 1, memory pane and History pane are left out of the cycle.
    QVUIDebuggerClosePaneById(kQVPaneId_Console);
    QVUIDebuggerClosePaneById(kQVPaneId_Watch1);
    QVUIDebuggerClosePaneById(kQVPaneId_Memory1);
    QVUIDebuggerClosePaneById(kQVPaneId_History);
    ui.Frame(state);
    ui.Frame(state);

    // With nothing focused, +1 takes the second visible pane, -1 the last.
    ImGui::FocusWindow(nullptr);
    ui.Frame(state);
    EXPECT_EQ(QVUIDebuggerGetFocusedPaneId(), 0u);
    QVUIDebuggerCyclePane(1);
    EXPECT_EQ(QVUIDebuggerGetFocusedPaneId(), 5u);
    EXPECT_EQ(QVUIDebuggerGetSourceMode(), 1);
    ui.Frame(state);
    EXPECT_EQ(QVUIDebuggerGetFocusedPaneId(), 5u);
    // The hidden pane is skipped.
    QVUIDebuggerClosePaneById(4);
    QVUIDebuggerCyclePane(1);
    EXPECT_EQ(QVUIDebuggerGetFocusedPaneId(), 0x10000u);
    EXPECT_EQ(QVUIDebuggerGetSourceMode(), 2);
    QVUIDebuggerCyclePane(1);
    EXPECT_EQ(QVUIDebuggerGetFocusedPaneId(), 3u);
    EXPECT_EQ(QVUIDebuggerGetSourceMode(), 0);
    QVUIDebuggerCyclePane(-1);
    EXPECT_EQ(QVUIDebuggerGetFocusedPaneId(), 0x10000u);
    ui.Frame(state);
    EXPECT_EQ(QVUIDebuggerGetFocusedPaneId(), 0x10000u);

    // Closing the focused pane clears the focus until the next frame.
    QVUIDebuggerCloseActivePane();
    EXPECT_EQ(QVUIDebuggerGetFocusedPaneId(), 0u);
    EXPECT_FALSE(QVUIDebuggerGetPane(0x10000)->mbVisible);
    QVUIDebuggerCyclePane(-1);
    EXPECT_EQ(QVUIDebuggerGetFocusedPaneId(), 5u);
}

TEST_F(DebuggerPaneTest, CyclingBringsAPaneBehindAnotherTabForward) {
    HeadlessUI ui(1.0f, 1280, 720);
    QVUIState state;
    QVUIDebuggerRegisterPane(new TestPane(3, "Registers", mLogs[0]));
    QVUIDebuggerRegisterPane(new TestPane(4, "Call Stack", mLogs[1]));
    QVUIDebuggerOpen();
    QVUIDebuggerClosePaneById(kQVPaneId_Console);
    QVUIDebuggerClosePaneById(kQVPaneId_Watch1);
    ui.Frame(state);
    // Both in the registers' leaf: one tab shows at a time.
    const uint32 leaf = QVDockGetWindowNode("Registers");
    ASSERT_NE(leaf, 0u);
    QVDockBuilderDockWindow("Call Stack", leaf);
    QVActivateUIPane(3, true, true, 0, 0);
    for (int i = 0; i < 3; ++i)
        ui.Frame(state);
    ASSERT_EQ(QVUIDebuggerGetFocusedPaneId(), 3u);
    ImGuiWindow* registers = ImGui::FindWindowByName("Registers");
    ASSERT_TRUE(registers);
    ASSERT_TRUE(registers->Active);
    ImGuiWindow* callStack = ImGui::FindWindowByName("Call Stack");
    ASSERT_FALSE(callStack && callStack->Active);

    // The next pane is the hidden tab: its tab comes forward and it keeps the focus.
    QVUIDebuggerCyclePane(1);
    EXPECT_EQ(QVUIDebuggerGetFocusedPaneId(), 4u);
    for (int i = 0; i < 2; ++i)
        ui.Frame(state);
    EXPECT_EQ(QVUIDebuggerGetFocusedPaneId(), 4u);
    callStack = ImGui::FindWindowByName("Call Stack");
    ASSERT_TRUE(callStack);
    EXPECT_TRUE(callStack->Active);
    EXPECT_FALSE(registers->Active);
    EXPECT_TRUE(QVUIDebuggerGetPane(4)->mbHasFocus);
}

}  // namespace
