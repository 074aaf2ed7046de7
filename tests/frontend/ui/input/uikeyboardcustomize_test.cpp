/*
 * Runs the keyboard customize window against an in-memory registry and a small custom key map. The
 * window edits a working copy: adding, removing, clearing and importing change the rows on screen,
 * while the custom map and the active lookup follow only on OK. The tests therefore compare two
 * views, the rows as drawn and the map as stored. Helpers type a search, pick an emulated key and
 * simulate the press of a host key, which is the sequence an Add needs.
 */
#include <frontend/commands/uiaccel.h>
#include <frontend/input/keymap.h>
#include <frontend/ui/input/uikeyboardcustomize.h>

#include "inputwindowtest.h"

#include <support/testfiles.h>

#include <base/registry.h>
#include <gtest/gtest.h>
#include <machine/settingsfrontend.h>

#include <SDL.h>

#include <optional>
#include <string>
#include <vector>

namespace uikeyboardcustomize_test {

// Packs one binding: the host key from bit 9 upwards, the emulated key in the nine bits below.
// VK(0x75, 0x3F) is 0xEA00 | 0x3F = 0xEA3F, and VK('Q', 0x100) is 0xA300. A result above 0x1FF
// would spill into the host key.
uint32 VK(uint32 vk, uint32 result, uint32 mods = 0) { return (vk << 9) | result | mods; }

// Each test starts with the window open on two bindings. The global options, key map and shortcut
// tables are put back afterwards, since they outlive the fixture.
class KeyboardCustomizeTest : public ::testing::Test {
protected:
    std::optional<KQRegistryProviderMemory> mStore;
    std::optional<InputWindowDriver> mUI;
    QVUIKeyboardOptions mSavedOptions;

    void SetUp() override {
        mStore.emplace();
        // The registry keeps a pointer into mStore, so TearDown has to unset it before the member
        // is destroyed.
        KQSetRegistryProvider(&*mStore);
        KQRegistryAppKey::setDefaultKey("QuelvanTest");
        QVUIInitDefaultAccelTables();
        mSavedOptions = g_kbdOpts;
        // Set before SetCustom, which builds the virtual key map from these options.
        g_kbdOpts.layoutMode = 2;
        SetCustom({VK(0x75, 0x3F), VK('Q', 0x100)});  // F6 -> A, Q -> Start
        mUI.emplace();
        Open();
    }
    void TearDown() override {
        if (mUI->mState.showKeyboardCustomize)
            mUI->Click("Cancel");
        EXPECT_FALSE(mUI->mState.showKeyboardCustomize);
        mUI.reset();
        // Restored before SetCustom({}), so that the rebuild uses the saved options.
        g_kbdOpts = mSavedOptions;
        SetCustom({});
        // OK also copies the bindings into the front-end settings, so they are emptied separately.
        QVGetFrontEndSettings().mCustomKeyMap.clear();
        QVUIInitDefaultAccelTables();
        KQSetRegistryProvider(nullptr);
    }
    static void SetCustom(std::vector<uint32> map) {
        QVUISetCustomKeyMap(map.data(), map.size());
        QVUIInitVirtualKeyMap(g_kbdOpts);
    }
    void Open() {
        mUI->mState.showKeyboardCustomize = true;
        // ImGui's calls that move or size a window by name do nothing until that window exists, so
        // one frame is drawn first. The height leaves room for the rows the tests read and click.
        mUI->Frame();
        ImGui::SetWindowPos("Keyboard Customize", ImVec2(10, 10));
        ImGui::SetWindowSize("Keyboard Customize", ImVec2(900, 1500));
        mUI->Frames(2);
    }
    static std::vector<uint32> Custom() {
        kqfastvector<uint32> m;
        QVUIGetCustomKeyMap(m);
        return std::vector<uint32>(m.begin(), m.end());
    }
    // The bindings rows as drawn, in order.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        for (const std::string& label : mUI->Drawn())
            if (label.rfind("bind|", 0) == 0)
                rows.push_back(label.substr(5));
        return rows;
    }
    // Compares the whole label, so a key that still carries " [not mapped]" isn't found under its
    // bare name.
    bool Listed(const std::string& emuRow) {
        for (const std::string& label : mUI->Drawn())
            if (label == "emu|" + emuRow)
                return true;
        return false;
    }
    // Starts a capture and presses a host key (SDL scancode).
    void CaptureKey(int scancode, bool shift = false) {
        mUI->Click("##HostKey");
        // Shift is held just for the frame that delivers the key, and released before the next one
        // so it can't affect later clicks.
        ImGui::GetIO().KeyShift = shift;
        mUI->Frame({scancode});
        ImGui::GetIO().KeyShift = false;
        mUI->Frame();
    }
    // The search narrows the list until the row is drawn and can be clicked. The row has to be the
    // full label, suffix included.
    void ChooseEmuKey(const char* search, const std::string& row) {
        mUI->Type("##Search", search);
        mUI->Click("emu|" + row);
    }
    bool PopupOpen(const char* name) {
        ImGuiWindow* w = ImGui::FindWindowByName(name);
        // ImGui keeps the window object after a popup closes, so finding it isn't enough; Active
        // tells whether it is still being drawn.
        return w && w->Active;
    }
    static uint32 Lookup(uint32 vk, bool shift, bool extended) {
        uint32 result = 0;
        // 0xFFFF means no binding. It doesn't fit in the nine result bits, so it can't be mistaken
        // for an emulated key.
        return QVUIGetScanCodeForVirtualKey(vk, false, false, shift, extended, result) ? result : 0xFFFF;
    }
};

TEST_F(KeyboardCustomizeTest, OpensInDisplayOrderAndSearchIgnoresCase) {
    // SetUp passes F6 first, yet Start comes out on top: the rows follow the display order, not
    // the order of the map.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Start|Q", "A|F6"}));
    mUI->Type("##Search", "shift+1");
    std::vector<std::string> emu;
    for (const std::string& label : mUI->Drawn())
        if (label.rfind("emu|", 0) == 0)
            emu.push_back(label.substr(4));
    EXPECT_EQ(emu, (std::vector<std::string>{"Shift+1 (!) [not mapped]", "Ctrl+Shift+1 [not mapped]"}));
}

TEST_F(KeyboardCustomizeTest, AddReplacesTheHostKeysBindingAndOKRebuildsTheActiveMap) {
    ChooseEmuKey("shift+1", "Shift+1 (!) [not mapped]");
    CaptureKey(SDL_SCANCODE_F6);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Start|Q", "A|F6"}));  // capture selects, adds nothing
    mUI->Click("Add");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Start|Q", "Shift+1 (!)|F6"}));
    // The map too comes back with Q (0xA300) ahead of F6 (0xEA3F), whatever order SetUp used.
    EXPECT_EQ(Custom(), (std::vector<uint32>{VK('Q', 0x100), VK(0x75, 0x3F)}));  // nothing applied yet
    mUI->Click("OK");
    EXPECT_FALSE(mUI->mState.showKeyboardCustomize);
    EXPECT_EQ(Custom(), (std::vector<uint32>{VK('Q', 0x100), VK(0x75, 0x5F)}));
    EXPECT_EQ(std::vector<uint32>(QVGetFrontEndSettings().mCustomKeyMap.begin(),
                                  QVGetFrontEndSettings().mCustomKeyMap.end()),
              Custom());
    // Asks the active lookup, which shows that OK rebuilt it and didn't just store the list.
    EXPECT_EQ(Lookup(0x75, false, false), 0x5Fu);
}

TEST_F(KeyboardCustomizeTest, TheKeyThatLostItsOnlyBindingShowsNotMapped) {
    ChooseEmuKey("Ctrl+Shift+Caps", "Ctrl+Shift+Caps [not mapped]");
    CaptureKey(SDL_SCANCODE_F6);
    mUI->Click("Add");
    mUI->Type("##Search", "Invert");
    EXPECT_TRUE(Listed("Invert (Fuji) [not mapped]"));
    mUI->Type("##Search", "Ctrl+Shift+Caps");
    // The suffix goes as soon as the binding is in the working copy, without OK. Invert and Break
    // were not bound and keep theirs.
    EXPECT_TRUE(Listed("Ctrl+Shift+Caps"));
    mUI->Type("##Search", "Break");
    EXPECT_TRUE(Listed("Break [not mapped]"));
}

TEST_F(KeyboardCustomizeTest, AShortcutKeyAsksFirst) {
    ChooseEmuKey("Break", "Break [not mapped]");
    CaptureKey(SDL_SCANCODE_F5, true);  // Shift+F5: System.ColdReset in the Display table
    mUI->Click("Add");
    ASSERT_TRUE(PopupOpen("ShortcutConflict"));
    mUI->Click("ShortcutConflict|No");
    EXPECT_FALSE(PopupOpen("ShortcutConflict"));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Start|Q", "A|F6"}));
    // No new capture is needed: answering No leaves the chosen emulated key and host key in place.
    mUI->Click("Add");
    mUI->Click("ShortcutConflict|Yes");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Start|Q", "Break|Shift+F5", "A|F6"}));
}

TEST_F(KeyboardCustomizeTest, KeypadEnterIsBoundAsTheRoutingLooksItUp) {
    ChooseEmuKey("Option", "Option [not mapped]");
    CaptureKey(SDL_SCANCODE_KP_ENTER);
    mUI->Click("Add");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Start|Q", "Option|Numpad Enter", "A|F6"}));
    mUI->Click("OK");
    // Both Enter keys share the virtual key 0x0D and differ only in the extended flag, so the
    // binding must be found with it and not without it.
    EXPECT_EQ(Lookup(0x0D, false, true), 0x102u);
    EXPECT_NE(Lookup(0x0D, false, false), 0x102u);
}

TEST_F(KeyboardCustomizeTest, EscapeCancelsTheCaptureThenClosesAndDiscards) {
    ChooseEmuKey("Start", "Start");  // selects its binding, Q
    mUI->Click("Remove");
    mUI->Click("##HostKey");
    // The first Escape belongs to the capture and must leave the window open; the one further down
    // closes it.
    mUI->Frame({ImGuiKey_Escape});
    mUI->Frame();
    EXPECT_TRUE(mUI->mState.showKeyboardCustomize);
    mUI->Frame({SDL_SCANCODE_F7});  // no longer capturing: nothing is taken
    // With no host key captured, Add has nothing to bind, and the removed Start row stays away.
    mUI->Click("Add");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"A|F6"}));
    mUI->Frame({ImGuiKey_Escape});
    EXPECT_FALSE(mUI->mState.showKeyboardCustomize);
    EXPECT_EQ(Custom(), (std::vector<uint32>{VK('Q', 0x100), VK(0x75, 0x3F)}));
    Open();  // starts again from the custom map
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Start|Q", "A|F6"}));
}

TEST_F(KeyboardCustomizeTest, ExportClearImportGivesEveryBindingBack) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "mine.qvkmap";
    ChooseEmuKey("Shift+1", "Shift+1 (!) [not mapped]");
    mUI->Click("Character");
    mUI->Click("##HostKey");
    // In Character mode the capture takes typed text instead of a key press. ImGui queues the
    // character and hands it over in the next frame.
    ImGui::GetIO().AddInputCharacter('!');
    mUI->Frames(2);
    mUI->Click("Add");
    const std::vector<std::string> edited = Rows();
    EXPECT_EQ(edited, (std::vector<std::string>{"Start|Q", "A|F6", "Shift+1 (!)|Char '!'"}));

    // Exports the edited working copy, as OK hasn't been pressed yet. The request is followed by a
    // frame before the file is read.
    QVUIKeyboardCustomizeRequestExport(path.c_str());
    mUI->Frame();
    EXPECT_FALSE(QVTestReadFile(path).empty());
    mUI->Click("Clear");
    mUI->Click("ConfirmClear|OK");
    EXPECT_TRUE(Rows().empty());
    QVUIKeyboardCustomizeRequestImport(path.c_str());
    mUI->Frames(2);
    EXPECT_EQ(Rows(), edited);
    mUI->Click("OK");
    // A character binding keeps the character code where the virtual key would be, and
    // kQVKeyMap_Char tells the two apart: '!' is 0x21, giving 0x4200 | 0x5F plus the flag.
    EXPECT_EQ(Custom(), (std::vector<uint32>{VK('Q', 0x100), VK(0x75, 0x3F), ('!' << 9) | 0x5F | kQVKeyMap_Char}));
}

TEST_F(KeyboardCustomizeTest, AFailedImportOrExportSaysSoAndKeepsTheWorkingCopy) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string bad = dir / "bad.qvkmap";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // import. It is well-formed JSON, which leaves the content as the reason for the failure.
    std::ofstream(bad) << "{\".type\":\"keymap\",\"mappings\":[{\"scancode\":63,\"vk\":\"a\"}]}";
    testing::internal::CaptureStderr();
    QVUIKeyboardCustomizeRequestImport(bad.c_str());
    mUI->Frames(2);
    // The folder "no" doesn't exist in the fresh temporary directory, so the file can't be
    // created.
    QVUIKeyboardCustomizeRequestExport((dir / "no/folder.qvkmap").c_str());
    mUI->Frames(2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[input] Keyboard map import failed"), std::string::npos) << err;
    EXPECT_NE(err.find("[input] Keyboard map export failed"), std::string::npos) << err;
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Start|Q", "A|F6"}));
}

}  // namespace uikeyboardcustomize_test
