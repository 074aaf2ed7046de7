// The game library settings page in headless frames over the real game library (a settings
// folder and a game tree of the library's python model in a temporary folder): sources added
// through the file browser's pickers, removed with their games, the options stored, the last
// scan's wording, and clearing the library without touching the game files.
#include "gamingtestsupport.h"

#include <frontend/gamelibrary/gamebrowser.h>
#include <frontend/gamelibrary/gamelibrary.h>
#include <frontend/ui/gaming/filebrowser.h>
#include <frontend/ui/gaming/gamebrowser.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/gaming/settingslibrary.h>
#include <frontend/ui/gaming/touchtoasts.h>
#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/uirecord.h>

#include <base/registry.h>
#include <base/settingsfile.h>
#include <base/text.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace settingslibrary_test {

namespace fs = std::filesystem;

using gamingtest::g_items;
uint64 g_now = 0;

std::string U8(const KQStringW& s) { return KQTextWToU8(s.c_str(), -1).c_str(); }

TEST(SettingsLibraryLastScan, Wording) {
    for (auto [seconds, want] : {std::pair<uint64, const char*>{0, "Last scan: just now"},
                                 {59, "Last scan: just now"},
                                 {60, "Last scan: 1 min ago"},
                                 {3599, "Last scan: 59 min ago"},
                                 {3600, "Last scan: 1 hours ago"},
                                 {7200, "Last scan: 2 hours ago"}}) {
        char text[64];
        QVSettingsLibrary_FormatLastScan(seconds, text, sizeof text);
        EXPECT_STREQ(text, want) << seconds;
    }
}

class SettingsLibraryTest : public gamingtest::GamingTest {
protected:
    SettingsLibraryTest() : GamingTest(3000, "qvsettingslib", "config") {}
    std::string mGames;

    void SetUp() override {
        GamingTest::SetUp();
        QVFileBrowser_ResetForTests();
        QVTouchResetKitState();
        gamingtest::MarkFirstRunDone();
        QVMobileUI_Init();
        mGames = mDir / "games";
        ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " '" + QVTestSourceDir(__FILE__) +
                                   "/../../tools/gamelibmodel.py' tree '" + mGames + "'"),
                  0);
        gamingtest::RecordItems();
        g_now = 0;
        QVSettingsLibrary_SetClock([] { return g_now; });
        mMobile.screen = kQVMobileScreen_Settings;
    }
    void TearDown() override {
        QVSettingsLibrary_SetClock(nullptr);
        GameBrowser_Shutdown();
        QVTouchSetInfoModalPresenter(nullptr);
        QVFileBrowser_ResetForTests();
        GamingTest::TearDown();
    }

    // The settings screen has its page frame elsewhere: here the page draws in a window of its
    // own, then the modal sheet; the file browser is drawn by the shell's frame.
    void Frame() {
        gamingtest::SettingsPageFrame(mUI, mState, mMobile, [this] { RenderSettingsPage_GameLibrary(mMobile); },
                                      [this] { RenderMobileModalSheet(mMobile); });
    }
    void Click(const std::string& label) {
        ASSERT_TRUE(g_items.count(label)) << label;
        ClickInRect(g_items[label], [this] { Frame(); });
        g_items.clear();
        Frame();
        Frame();
    }
    QVGameLibrary* Lib() { return GetGameLibrary(); }
    // Until the scan's results are taken over (bounded).
    void WaitForScan() {
        for (int i = 0; i < 2000 && (Lib()->IsScanning() || Lib()->HasScanResults()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            Lib()->ConsumeScanResults();
        }
        ASSERT_FALSE(Lib()->IsScanning());
        g_items.clear();
        Frame();
        Frame();
    }
    // Picks a folder (or an archive) through the file browser the page opened.
    void Pick(const std::string& label, const std::string& folder, const std::string& row) {
        Click(label);
        ASSERT_EQ(mMobile.screen, (uint32)kQVMobileScreen_FileBrowser);
        JumpToDirectory(folder.c_str());
        g_items.clear();
        Frame();
        Frame();
        Click(row);
        EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Settings);
        EXPECT_EQ(QVMobileUI_SettingsReturn().page, kQVSettingsPage_GameLibrary);
        WaitForScan();
    }
    size_t Count(bool archive) {
        size_t n = 0;
        for (const GameSource& s : Lib()->GetSources())
            n += s.isArchive == archive && !s.isFile;
        return n;
    }
};

TEST_F(SettingsLibraryTest, SourcesAddedThroughThePickersAndRemoved) {
    Frame();
    ASSERT_TRUE(Lib());
    WaitForScan();
    EXPECT_TRUE(Lib()->GetSources().empty());
    EXPECT_TRUE(g_items.count("Games found: 0"));

    // A folder twice is listed twice.
    Pick("+ Add Folder", mGames, "Select This Folder");
    ASSERT_EQ(Count(false), 1u);
    EXPECT_EQ(U8(Lib()->GetSources()[0].path), mGames);
    EXPECT_EQ(Lib()->GetGames().size(), 6u);
    EXPECT_TRUE(g_items.count("Games found: 6"));
    Pick("+ Add Folder", mGames, "Select This Folder");
    EXPECT_EQ(Count(false), 2u);
    fs::create_directories(mDir / "zips");
    ASSERT_EQ(QVTestRunCommand("cd '" + mGames + "' && zip -q -r '" + (mDir / "zips/set.zip") + "' ."), 0);

    // An archive twice is listed once.
    Pick("+ Add Archive (ZIP)", mDir / "zips", "      set.zip");
    Pick("+ Add Archive (ZIP)", mDir / "zips", "      set.zip");
    EXPECT_EQ(Count(true), 1u);
    EXPECT_TRUE(g_items.count("X " + (mDir / "zips/set.zip")));

    // Backing out of the picker adds nothing.
    Click("+ Add Folder");
    ImGui::GetIO().NavInputs[ImGuiNavInput_Cancel] = 1;
    Frame();
    ImGui::GetIO().NavInputs[ImGuiNavInput_Cancel] = 0;
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Settings);
    Frame();
    EXPECT_EQ(Lib()->GetSources().size(), 3u);

    // Removing sources: the games of a source no longer listed go, the rest is scanned again.
    Click("X " + (mDir / "zips/set.zip"));
    WaitForScan();
    EXPECT_EQ(Count(true), 0u);
    EXPECT_EQ(Count(false), 2u);
    Click("X " + mGames);
    WaitForScan();
    EXPECT_EQ(Count(false), 1u);
    EXPECT_EQ(Lib()->GetGames().size(), 6u);
    Click("X " + mGames);
    WaitForScan();
    EXPECT_TRUE(Lib()->GetSources().empty());
    EXPECT_TRUE(Lib()->GetGames().empty());
    // Stored: the library reads its sources back.
    GameBrowser_Shutdown();
    Frame();
    ASSERT_TRUE(Lib());
    EXPECT_TRUE(Lib()->GetSources().empty());
}

TEST_F(SettingsLibraryTest, OptionsLastScanAndClearingTheLibrary) {
    Frame();
    ASSERT_TRUE(Lib());
    Lib()->SetSources({{KQTextU8ToW(mGames.c_str(), -1), false, false}});
    Lib()->StartScan();
    WaitForScan();
    ASSERT_EQ(Lib()->GetGames().size(), 6u);
    ASSERT_NE(Lib()->GetLastScanTime(), 0u);
    EXPECT_TRUE(g_items.count("Rescan Now"));
    EXPECT_FALSE(g_items.count("Scanning..."));
    EXPECT_TRUE(g_items.count("Save Screenshot as Game Art"));

    g_now = Lib()->GetLastScanTime() + 7200;
    Frame();
    EXPECT_TRUE(g_items.count("Last scan: 2 hours ago"));

    // The current frame as cover art: disabled until a game of the library is running.
    Click("Save Screenshot as Game Art");
    EXPECT_FALSE(QVMobileUI_IsInfoModalOpen());
    GameBrowser_OnBootedGame(Lib()->GetGames()[0].variants[0].path);
    Click("Save Screenshot as Game Art");
    EXPECT_FALSE(QVMobileUI_IsInfoModalOpen());
    mMobile.gameLoaded = true;
    Click("Save Screenshot as Game Art");
    ASSERT_TRUE(QVMobileUI_IsInfoModalOpen());
    EXPECT_EQ(QVMobileUI_GetInfoModalTitle(), "Save Game Art Failed");
    EXPECT_EQ(QVMobileUI_GetInfoModalText(), "No emulator frame is available yet.");
    Click("OK");
    GameBrowser_ResetForTests();

    // An option is stored as soon as it changes.
    ASSERT_TRUE(Lib()->GetSettings().Recursive);
    Click("Scan subfolders recursively");
    EXPECT_FALSE(Lib()->GetSettings().Recursive);
    GameBrowser_Shutdown();
    Frame();
    ASSERT_TRUE(Lib());
    EXPECT_FALSE(Lib()->GetSettings().Recursive);
    WaitForScan();

    // History: cleared.
    Lib()->RecordPlay(0);
    Click("Clear Play History");
    for (const GameEntry& g : Lib()->GetGames())
        EXPECT_EQ(g.playCount, 0u);

    // Clearing asks first; the game files stay.
    const std::string config = U8(KQTextU8ToW(QVGetConfigDir().c_str(), -1));
    for (const char* name : {"gamelibrary.json.bak", "gamelibrary.json.tmp", "other.json"})
        std::ofstream(config + "/" + name) << "x";
    Click("Clear Entire Library");
    ASSERT_TRUE(QVMobileUI_IsConfirmDialogOpen());
    Click("Cancel");
    EXPECT_FALSE(Lib()->GetSources().empty());
    Click("Clear Entire Library");
    Click("Confirm");
    EXPECT_TRUE(Lib()->GetSources().empty());
    EXPECT_TRUE(Lib()->GetGames().empty());
    EXPECT_TRUE(g_items.count("Games found: 0"));
    EXPECT_FALSE(fs::exists(config + "/gamelibrary.json.bak"));
    EXPECT_FALSE(fs::exists(config + "/gamelibrary.json.tmp"));
    EXPECT_TRUE(fs::exists(config + "/other.json"));
    EXPECT_TRUE(fs::exists(config + "/gamelibrary.json"));
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(mGames))
        files += e.is_regular_file();
    EXPECT_GT(files, 5u);
}

}  // namespace settingslibrary_test
