/*
 * Tests the keyboard shortcuts window, where an edit changes the live shortcut tables and the
 * stored settings at once, with no OK step. A rebind starts a capture, the key press goes through
 * the same routing function the main loop uses, and the window picks up the result in a following
 * frame, asking first if another command holds the key. The tests print the tables as text and
 * compare them with an edited copy of their earlier state. Much of the state is global, so the
 * fixture resets it before the window opens.
 */
#include <frontend/commands/uiaccel.h>
#include <frontend/ui/input/uikeyboardshortcuts.h>

#include "inputwindowtest.h"

#include <base/registry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace uikeyboardshortcuts_test {

// Only scancode and modifiers are filled in. The key symbol stays zero, so the routing has to work
// from the scancode.
SDL_KeyboardEvent KeyDown(SDL_Scancode sc, uint16 mod = 0) {
    SDL_KeyboardEvent e{};
    e.type = SDL_KEYDOWN;
    e.keysym.scancode = sc;
    e.keysym.mod = mod;
    return e;
}

// "command=vk/modifiers" for every binding of a table, in table order.
std::vector<std::string> Bindings(const KQAccelTableDefinition& table) {
    std::vector<std::string> out;
    for (size_t i = 0; i < table.GetSize(); ++i) {
        // Both numbers are hex. Ctrl is modifier 1 and Shift 2, so Ctrl+K on Edit.SaveFrame reads
        // "Edit.SaveFrame=4B/1" and Shift+F5 ends in "=74/2".
        char text[128];
        snprintf(text, sizeof text, "%s=%X/%X", table[i].mpCommand, table[i].mAccel.mVirtKey, table[i].mAccel.mModifiers);
        out.push_back(text);
    }
    return out;
}

// Contexts index the tables: 0 is Global, 1 Display and 2 Debugger, the same names that begin the
// row labels.
class KeyboardShortcutsTest : public ::testing::Test {
protected:
    std::optional<KQRegistryProviderMemory> mStore;
    std::optional<InputWindowDriver> mUI;

    void SetUp() override {
        mStore.emplace();
        KQSetRegistryProvider(&*mStore);
        KQRegistryAppKey::setDefaultKey("QuelvanTest");
        QVUIInitDefaultAccelTables();
        QVUIInvalidateShortcutCache();
        // The capture flag, its result and the pending command are globals that an earlier test
        // may have left set; a leftover could start or finish a capture in the first frame.
        g_shortcutCaptureActive = false;
        g_shortcutCaptureResult = QVUIShortcutCaptureResult();
        g_pendingShortcutAssign.clear();
        QVUIKeyboardShortcutsResetState();
        mUI.emplace();
        mUI->mState.showKeyboardShortcuts = true;
        // The window has to be drawn once before it can be placed and sized by name.
        mUI->Frame();
        // Tall enough that every row can be clicked without scrolling.
        ImGui::SetWindowPos("Keyboard Shortcuts", ImVec2(10, 10));
        ImGui::SetWindowSize("Keyboard Shortcuts", ImVec2(700, 1500));
        mUI->Frames(2);
    }
    void TearDown() override {
        mUI.reset();
        g_shortcutCaptureActive = false;
        QVUIInitDefaultAccelTables();
        QVUIInvalidateShortcutCache();
        // The registry must let go of mStore while the store still exists.
        KQSetRegistryProvider(nullptr);
    }
    std::vector<std::string> Live(int context) { return Bindings(QVUIGetAccelTables()[context]); }
    // What a restart would see: the tables read back from the settings (sorted, as a reload
    // puts the stored bindings before the defaults).
    std::vector<std::string> Stored(int context) {
        // Reloading replaces the live tables, and with them their order. Compare Live before
        // calling Stored wherever the order matters.
        QVUILoadAccelTables();
        std::vector<std::string> b = Live(context);
        std::sort(b.begin(), b.end());
        return b;
    }
    static std::vector<std::string> Sorted(std::vector<std::string> b) {
        std::sort(b.begin(), b.end());
        return b;
    }
    // The pair is context and row index within that table; -1 in both means nothing is selected.
    std::pair<sint32, sint32> Selection() {
        sint32 c, i;
        QVUIKeyboardShortcutsGetSelection(c, i);
        return {c, i};
    }
    // A key press as the main loop routes it while a capture runs, then a frame.
    void Press(SDL_Scancode sc, uint16 mod = 0) {
        // A failed ASSERT leaves only this helper, not the test that called it. The routing must
        // return true, meaning that the capture took the key.
        ASSERT_TRUE(g_shortcutCaptureActive);
        EXPECT_TRUE(QVUIRouteAccelKeyEvent(KeyDown(sc, mod), true, false));
        mUI->Frames(2);
    }
    bool PopupOpen(const char* name) {
        ImGuiWindow* w = ImGui::FindWindowByName(name);
        return w && w->Active;
    }
};

TEST_F(KeyboardShortcutsTest, DoubleClickAndAFreeKeyRebindsAtTheTableEndAndStores) {
    const uint32 rebuilds = QVUIGetShortcutCacheRebuildCount();
    std::vector<std::string> expected = Live(1);
    mUI->DoubleClick("Display|Edit.SaveFrame");
    EXPECT_TRUE(g_shortcutCaptureActive);
    EXPECT_TRUE(PopupOpen("Capture Key"));
    Press(SDL_SCANCODE_K, KMOD_LCTRL);
    EXPECT_FALSE(PopupOpen("Capture Key"));
    // The find has to succeed, as erasing the end iterator is undefined. These strings must
    // therefore match the default tables exactly.
    expected.erase(std::find(expected.begin(), expected.end(), "Edit.SaveFrame=79/4"));
    expected.push_back("Edit.SaveFrame=4B/1");
    EXPECT_EQ(Live(1), expected);
    // The rebound entry moves to the end of the table and the selection follows it there.
    EXPECT_EQ(Selection(), std::make_pair(1, (sint32)expected.size() - 1));
    EXPECT_STREQ(QVUIGetShortcutStringForCommand("Edit.SaveFrame"), "Ctrl+K");
    // The window shows cached shortcut texts, so the cache must have been rebuilt. How often
    // doesn't matter here.
    EXPECT_GT(QVUIGetShortcutCacheRebuildCount(), rebuilds);
    EXPECT_EQ(Stored(1), Sorted(expected));
}

TEST_F(KeyboardShortcutsTest, TheCommandsOwnKeyRebindsWithoutAsking) {
    mUI->Click("Display|System.WarmReset");
    mUI->Click("Rebind");
    Press(SDL_SCANCODE_F5);
    // Debug.Run in the Debugger table is on F5 as well (74/0), and that doesn't count as a
    // conflict for a Display row.
    EXPECT_FALSE(PopupOpen("Shortcut Conflict"));
    EXPECT_EQ(Live(1).back(), "System.WarmReset=74/0");
    // The old entry was removed and the new one added, so the table keeps its size even though the
    // key is the same.
    EXPECT_EQ(Live(1).size(), QVUIGetDefaultAccelTables()[1].GetSize());
}

TEST_F(KeyboardShortcutsTest, ConflictCancelKeepsBothAndReplaceTakesTheKeyOver) {
    const std::vector<std::string> before = Live(1);
    // Shift+F5 belongs to System.ColdReset, which lies before the selected row.
    mUI->DoubleClick("Display|Edit.Deselect");
    Press(SDL_SCANCODE_F5, KMOD_LSHIFT);
    ASSERT_TRUE(PopupOpen("Shortcut Conflict"));
    EXPECT_FALSE(PopupOpen("Capture Key"));
    mUI->Click("Cancel");
    EXPECT_FALSE(PopupOpen("Shortcut Conflict"));
    EXPECT_EQ(Live(1), before);
    // Cancel must also drop the captured key, or a later frame could take it up again.
    EXPECT_FALSE(g_shortcutCaptureResult.mbCaptured);

    // The row is still selected after Cancel, so Rebind works without another click on it.
    mUI->Click("Rebind");
    Press(SDL_SCANCODE_F5, KMOD_LSHIFT);
    mUI->Click("Replace");
    std::vector<std::string> expected = before;
    expected.erase(std::find(expected.begin(), expected.end(), "System.ColdReset=74/2"));
    // Removing System.ColdReset moves the rows behind it up by one. The entry that goes must still
    // be Edit.Deselect and not its neighbour, and the table ends up one shorter than before.
    expected.erase(std::find(expected.begin(), expected.end(), "Edit.Deselect=44/6"));
    expected.push_back("Edit.Deselect=74/2");
    EXPECT_EQ(Live(1), expected);
    EXPECT_EQ(Selection(), std::make_pair(1, (sint32)expected.size() - 1));
    EXPECT_EQ(Stored(1), Sorted(expected));
}

TEST_F(KeyboardShortcutsTest, ReplaceRemovesTheOtherCommandsKeyInEveryTable) {
    // Debug.RunStop gets a second binding on F8 in the Debugger table with other modifiers.
    QVUIGetAccelTables()[2].Add(KQAccelTableEntry{"Debug.RunStop", 0, {0x77, kKQUIAccelModifier_Alt}});
    // Taken after the extra binding was added, so that entry is the last one in the copy.
    const std::vector<std::string> debugger = Live(2);
    mUI->Frame();
    mUI->DoubleClick("Display|Audio.ToggleChannel1");
    Press(SDL_SCANCODE_F8);  // Global's Debug.RunStop, found through the Display context
    ASSERT_TRUE(PopupOpen("Shortcut Conflict"));
    mUI->Click("Replace");
    for (const std::string& b : Live(0))
        EXPECT_NE(b, "Debug.RunStop=77/0");
    std::vector<std::string> expected = debugger;
    // Replace removes the other command's bindings on F8 whatever their modifiers, so the added
    // Alt+F8 goes along with Global's plain F8. The rest of the Debugger table stays.
    expected.pop_back();
    EXPECT_EQ(Live(2), expected);
    EXPECT_EQ(Live(1).back(), "Audio.ToggleChannel1=77/0");
}

TEST_F(KeyboardShortcutsTest, EscapeEndsACaptureFirstAndThenClosesTheWindow) {
    const std::vector<std::string> before = Live(0);
    mUI->DoubleClick("Global|File.BootImage");
    ASSERT_TRUE(g_shortcutCaptureActive);
    QVUIRouteAccelKeyEvent(KeyDown(SDL_SCANCODE_ESCAPE), true, false);
    // One press of Escape reaches both the key routing and ImGui. The window must not take the
    // press that ended the capture as its own signal to close.
    mUI->Frame({ImGuiKey_Escape});
    mUI->Frame();
    EXPECT_FALSE(PopupOpen("Capture Key"));
    EXPECT_TRUE(mUI->mState.showKeyboardShortcuts);
    EXPECT_EQ(Live(0), before);
    mUI->Frame({ImGuiKey_Escape});
    EXPECT_FALSE(mUI->mState.showKeyboardShortcuts);
}

TEST_F(KeyboardShortcutsTest, FilterMatchesShortcutTextWithoutCaseAndReleaseBindingsNeverShow) {
    bool sawWarp = false;
    for (const std::string& row : mUI->Drawn()) {
        EXPECT_NE(row, "Display|System.PulseWarpOff");
        // The matching PulseWarpOn row must be there, which shows that the Off row is missing
        // because of its kind and not because of scrolling.
        sawWarp |= row == "Display|System.PulseWarpOn";
    }
    EXPECT_TRUE(sawWarp);
    mUI->Type("##filter", "ctrl+");
    std::vector<std::string> rows;
    for (const std::string& row : mUI->Drawn())
        if (row.find('|') != std::string::npos)
            rows.push_back(row);
    // None of these commands has "ctrl+" in its name, so the match comes from the shortcut text:
    // Debug.NewBreakpoint is 42/1, which reads Ctrl+B.
    EXPECT_EQ(rows, (std::vector<std::string>{"Global|Debug.Break", "Display|Video.ToggleStandardNTSCPAL",
                                              "Display|View.NextGTIAVisMode", "Debugger|Debug.NewBreakpoint"}));
}

TEST_F(KeyboardShortcutsTest, RemoveAndResetToDefaultsStoreAtOnce) {
    // Button 1 is the right mouse button in ImGui and opens the row's context menu.
    // "##row_ctx|Remove" then picks the menu entry, not the window's button of the same name.
    mUI->Click("Debugger|Debug.ToggleBreakpoint", 1);
    ASSERT_TRUE(mUI->Has("Remove"));
    mUI->Click("##row_ctx|Remove");
    EXPECT_EQ(Live(2), (std::vector<std::string>{"Debug.Run=74/0", "Debug.NewBreakpoint=42/1"}));
    // The selection is cleared after a removal, so it can't point at whichever row moved into the
    // gap.
    EXPECT_EQ(Selection(), std::make_pair(-1, -1));
    mUI->Click("Global|Cheat.CheatDialog");
    mUI->Click("Remove");  // the button
    EXPECT_EQ(Live(0).size(), QVUIGetDefaultAccelTables()[0].GetSize() - 1);
    EXPECT_EQ(Stored(0).size(), QVUIGetDefaultAccelTables()[0].GetSize() - 1);
    EXPECT_EQ(Stored(2).size(), 2u);
    mUI->Click("Reset to Defaults");
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(Live(c), Bindings(QVUIGetDefaultAccelTables()[c]));
        // Stored reloads all three tables, so the next pass also shows that the default order
        // survives a reload.
        EXPECT_EQ(Stored(c), Sorted(Bindings(QVUIGetDefaultAccelTables()[c])));
    }
}

TEST_F(KeyboardShortcutsTest, OpenShortcutEditorSelectsTheCommandOrNothing) {
    mUI->mState.showKeyboardShortcuts = false;
    mUI->Frame();
    QVUIOpenShortcutEditor("Edit.CopyText");
    // The editor is opened through the global state, while the driver draws from its own copy, so
    // the flag has to be carried over.
    mUI->mState = g_QVUIState;
    mUI->Frames(2);
    EXPECT_TRUE(g_pendingShortcutAssign.empty());
    // Index 19 is the place of Edit.CopyText in the default Display table, counted from 0. It
    // changes if a default binding is added or removed ahead of it.
    EXPECT_EQ(Selection(), std::make_pair(1, 19));
    EXPECT_TRUE(g_shortcutCaptureActive);
    QVUIRouteAccelKeyEvent(KeyDown(SDL_SCANCODE_ESCAPE), true, false);
    mUI->Frames(2);
    mUI->Click("Reset to Defaults");  // clears the selection
    QVUIOpenShortcutEditor("No.SuchCommand");
    mUI->Frames(2);
    // An unknown command must be cleared as well, or the window would look for it again in each
    // frame.
    EXPECT_TRUE(g_pendingShortcutAssign.empty());
    EXPECT_EQ(Selection(), std::make_pair(-1, -1));
    EXPECT_FALSE(g_shortcutCaptureActive);
    // The fixture doesn't reset the global state, so the flag is cleared here for the tests that
    // follow.
    g_QVUIState.showKeyboardShortcuts = false;
}

}  // namespace uikeyboardshortcuts_test
