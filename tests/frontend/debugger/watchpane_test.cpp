// The watch panes on the debugger kernel: values at each stop, parse and evaluation failures,
// rows added from other panes, and in headless frames a typed letter starting a watch and an
// emptied row going.
#include "../ui/uitestsupport.h"
#include "panemachine.h"

#include <base/exception.h>
#include <debugger/symbollookup.h>
#include <frontend/debugger/watchpane.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using WatchPaneTest = PaneMachineTest;

std::string Value(const QVImGuiWatchPane& pane, size_t row) { return pane.GetEntries().at(row).mValue.c_str(); }

TEST_F(WatchPaneTest, ValuesFollowTheStopsAndFailuresSaySo) {
    Dbg().ToggleBreakpoint(Label("inner"));
    ASSERT_TRUE(RunToStop());
    // Added from elsewhere: Watch 1 is made, takes the row above its entry row and the focus.
    ASSERT_FALSE(QVUIDebuggerGetPane(kQVPaneId_Watch1 + 1));
    QVUIDebuggerAddToWatch("db $80");
    auto* pane = dynamic_cast<QVImGuiWatchPane*>(QVUIDebuggerGetPane(kQVPaneId_Watch1));
    ASSERT_TRUE(pane);
    EXPECT_STREQ(pane->GetTitle(), "Watch 1");
    EXPECT_TRUE(pane->mbVisible && pane->mbFocusRequested);
    QVUIDebuggerAddToWatch("-1");
    QVUIDebuggerAddToWatch("x");
    QVUIDebuggerAddToWatch("1 +");
    ASSERT_EQ(pane->GetEntries().size(), 5u);
    EXPECT_EQ(pane->GetEntries()[0].mExpr, "db $80");
    EXPECT_EQ(pane->GetEntries()[3].mExpr, "1 +");
    EXPECT_TRUE(pane->GetEntries()[4].mExpr.empty());

    // The first pass: the count is 1, X still the 2 the start left.
    EXPECT_EQ(Value(*pane, 0), "1 ($0001)");
    EXPECT_EQ(Value(*pane, 1), "-1 ($ffffffff)");
    EXPECT_EQ(Value(*pane, 2), "2 ($0002)");
    std::string message;
    try {
        delete QVDebuggerParseExpression("1 +", QVGetDebuggerSymbolLookup(), Dbg().GetExprOpts(), nullptr);
    } catch (const KQException& e) {
        message = e.c_str();
    }
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(Value(*pane, 3), "<Evaluation error: " + message + ">");
    EXPECT_EQ(Value(*pane, 4), "");

    // The next stop: evaluated again before the next frame draws.
    ASSERT_TRUE(RunToStop());
    EXPECT_TRUE(pane->IsDirty());
    pane->UpdateAllWatches();
    EXPECT_EQ(Value(*pane, 0), "2 ($0002)");
    EXPECT_EQ(Value(*pane, 2), "18 ($0012)");
    EXPECT_TRUE(pane->GetEntries()[2].mbChanged);
    EXPECT_EQ(Value(*pane, 3), "<Evaluation error: " + message + ">");

    // A value the context has none of (no access is being reported).
    QVUIDebuggerAddToWatch("@write");
    EXPECT_EQ(Value(*pane, pane->GetEntries().size() - 2), "<Unable to evaluate>");

    // A symbol change asks for evaluation too; other events do not.
    pane->UpdateAllWatches();
    pane->OnDebuggerEvent(kQVDebugEvent_MemoryChanged);
    EXPECT_FALSE(pane->IsDirty());
    pane->OnDebuggerEvent(kQVDebugEvent_SymbolsChanged);
    EXPECT_TRUE(pane->IsDirty());
}

TEST_F(WatchPaneTest, ATypedLetterStartsAWatchAndAnEmptiedRowGoes) {
    HeadlessUI ui(1.0f, 1280, 720);
    QVUIState state;
    Dbg().ToggleBreakpoint(Label("inner"));
    ASSERT_TRUE(RunToStop());
    QVUIDebuggerClosePaneById(kQVPaneId_Console);
    auto* pane = Get<QVImGuiWatchPane>(kQVPaneId_Watch1 + 1);
    ASSERT_TRUE(pane);
    EXPECT_STREQ(pane->GetTitle(), "Watch 2");
    // The panes docked by the opening take the focus as they first appear (on the second
    // frame, once laid out): asked for again after them.
    for (int i = 0; i < 3; ++i)
        ui.Frame(state);
    for (int i = 0; i < 6 && !pane->mbHasFocus; ++i) {
        QVActivateUIPane(kQVPaneId_Watch1 + 1, true, true, 0, 0);
        ui.Frame(state);
    }
    ASSERT_TRUE(pane->mbHasFocus);
    ASSERT_EQ(pane->GetEditRow(), -1);

    // A letter in the focused pane begins a new watch with it (the character typed with the
    // key); what is typed before the field takes the keys, and after, follows it.
    ImGui::GetIO().AddInputCharacter('x');
    ui.Frame(state, SDL_SCANCODE_X);
    EXPECT_EQ(pane->GetEditRow(), 0);
    EXPECT_STREQ(pane->GetEditBuffer(), "x");
    ImGui::GetIO().AddInputCharacter('+');
    ui.Frame(state);
    for (int i = 0; i < 4 && !ImGui::GetIO().WantTextInput; ++i)
        ui.Frame(state);
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    ImGui::GetIO().AddInputCharacter('1');
    ui.Frame(state);
    ui.Press(state, ImGuiKey_Enter);
    ASSERT_EQ(pane->GetEntries().size(), 2u);
    EXPECT_EQ(pane->GetEntries()[0].mExpr, "x+1");
    EXPECT_EQ(Value(*pane, 0), "3 ($0003)");
    EXPECT_EQ(pane->GetEditRow(), -1);

    // Without a character from the platform: the key's letter, upper case with Shift.
    ui.Frame(state);
    ImGui::GetIO().KeyShift = true;
    ui.Frame(state, SDL_SCANCODE_Y);
    ImGui::GetIO().KeyShift = false;
    EXPECT_STREQ(pane->GetEditBuffer(), "Y");
    EXPECT_EQ(pane->GetEditRow(), 1);
    for (int i = 0; i < 4 && !ImGui::GetIO().WantTextInput; ++i)
        ui.Frame(state);
    ui.Press(state, ImGuiKey_Escape);
    ui.Frame(state);
    EXPECT_EQ(pane->GetEditRow(), -1);
    EXPECT_EQ(pane->GetEntries().size(), 2u);

    // Emptying the first row and committing deletes it; on the entry row it does nothing.
    const struct {
        int mRow;
        size_t mRowsAfter;
    } kCases[] = {{0, 1}, {0, 1}};
    for (const auto& c : kCases) {
        pane->StartEdit(c.mRow, pane->GetEntries()[(size_t)c.mRow].mExpr.c_str());
        for (int i = 0; i < 4 && !ImGui::GetIO().WantTextInput; ++i)
            ui.Frame(state);
        ASSERT_TRUE(ImGui::GetIO().WantTextInput);
        ui.Press(state, ImGuiKey_Backspace);
        ui.Press(state, ImGuiKey_Enter);
        ui.Frame(state);
        EXPECT_EQ(pane->GetEntries().size(), c.mRowsAfter) << c.mRow;
        EXPECT_TRUE(pane->GetEntries().back().mExpr.empty());
    }
}

}  // namespace
