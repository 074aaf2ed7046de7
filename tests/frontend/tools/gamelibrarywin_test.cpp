// The Game Library window over a library scanned from a game tree tests/frontend/tools/
// gamelibmodel.py writes: the filter and every sort key against the python model's order, a
// double click and "Launch" booting a game through the deferred queue (the variant picker for
// two disks, a variant without label listed by its path), sources added through the dialogs and
// removed, "Clear" deleting only the cache's backup and temporary files, and the "ago" texts.
#include "../shell/shelltestsupport.h"
#include "../ui/uiwindowtest.h"

#include <frontend/tools/gamelibrarywin.h>

#include <base/text.h>
#include <frontend/app/appservices.h>
#include <frontend/gamelibrary/gamebrowser.h>
#include <frontend/ui/uideferred.h>
#include <machine/simservices.h>
#include <support/testpaths.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace gamelibrarywin_test {

using uiwindowtest::Items;
namespace fs = std::filesystem;

std::string U8(const KQStringW& s) { return KQTextWToU8(s.c_str(), (int)s.size()).c_str(); }

class GameLibraryWinTest : public uiwindowtest::WindowTest {
protected:
    IQVSimulatorServiceFactory& Factory() override { return QVAppGetServiceFactory(); }
    ShellScopedConfigDir mConfig;
    std::string mGames;

    void SetUp() override {
        gamelibwin::ResetGameLibraryWindowState();
        WindowTest::SetUp();
        QVSetSimulatorServiceFactory(&QVAppGetServiceFactory());
        mGames = mDir / "games";
        ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " '" + QVTestSourceDir(__FILE__) +
                                   "/gamelibmodel.py' tree '" + mGames + "'"),
                  0);
        Open();
        ASSERT_TRUE(Lib());
        gamelibwin::CommitSources(*Lib(), {{KQTextU8ToW(mGames.c_str(), -1), false, false}});
        WaitForScan();
        ASSERT_EQ(Lib()->GetGames().size(), 6u);
    }
    void TearDown() override {
        mState.showGameLibrary = false;
        Frame();
        QVUIPollDeferredActions();
        GameBrowser_Shutdown();
        WindowTest::TearDown();
        QVSetSimulatorServiceFactory(nullptr);
        gamelibwin::ResetGameLibraryWindowState();
    }
    QVGameLibrary* Lib() { return GetGameLibrary(); }
    void Open() {
        mState.showGameLibrary = true;
        Settle();
    }
    bool Shows(const std::string& label) { return Items().count(label) > 0; }
    // Frames until the window has taken the scan's results over (bounded).
    void WaitForScan() {
        for (int i = 0; i < 1000 && (Lib()->IsScanning() || Lib()->HasScanResults()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            Frame();
        }
        ASSERT_FALSE(Lib()->IsScanning());
        Settle();
    }
    int Find(const char* name) {
        const auto& games = Lib()->GetGames();
        for (size_t i = 0; i < games.size(); ++i)
            if (U8(games[i].displayName) == name)
                return (int)i;
        return -1;
    }
    const IQVDiskInterface* Drive() { return Sim().GetDiskInterface(0); }
};

// Filters (upper and lower case, accented letters matched exactly) and every sort key in both
// directions, with some history so that plays and last-played differ: the keys of the rows the
// window shows come in the model's order, and the rows drawn are the shown games.
TEST_F(GameLibraryWinTest, FilterAndSortFollowTheModel) {
    auto& games = Lib()->GetGames();
    for (size_t i = 0; i < games.size(); ++i) {
        games[i].playCount = (uint32)((i * 7) % 4);
        games[i].lastPlayed = games[i].playCount ? 1700000000 + (sint64)((i * 13) % 5) * 3600 : 0;
    }
    const char* filters[] = {"", "zork", "ZORK", "a", "\xC3\xA9", "\xC3\x89", "eclair", "nothing"};
    std::ostringstream file;
    for (const char* f : filters)
        for (int column = 0; column < 5; ++column)
            for (int descending = 0; descending < 2; ++descending)
                file << "# " << f << "\t" << column << "\t" << descending << "\n";
    for (const GameEntry& g : games)
        file << U8(g.displayName) << "\t" << (g.variants.empty() ? 4 : (int)g.variants[0].type) << "\t"
             << g.lastPlayed << "\t" << g.playCount << "\t" << g.variants.size() << "\n";
    std::ofstream(mDir / "games.txt", std::ios::binary) << file.str();
    std::string out;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " '" + QVTestSourceDir(__FILE__) + "/gamelibmodel.py' order '" +
                                   (mDir / "games.txt") + "'",
                               &out),
              0)
        << out;
    std::istringstream expected(out);
    size_t nonEmpty = 0;
    for (const char* f : filters) {
        for (int column = 0; column < 5; ++column) {
            for (int descending = 0; descending < 2; ++descending) {
                snprintf(gamelibwin::g_filterBuf, sizeof gamelibwin::g_filterBuf, "%s", f);
                gamelibwin::g_sortColumn = column;
                gamelibwin::g_sortDescending = descending != 0;
                Frame();
                const std::vector<size_t> shown = gamelibwin::ShownOrder(games);
                std::string keys;
                for (size_t idx : shown) {
                    const GameEntry& g = games[idx];
                    std::string k;
                    if (column == 0) {
                        for (char c : U8(g.displayName)) {
                            char hex[3];
                            snprintf(hex, sizeof hex, "%02x", (unsigned char)(c >= 'A' && c <= 'Z' ? c + 32 : c));
                            k += hex;
                        }
                    } else {
                        const long long v = column == 1 ? (g.variants.empty() ? 4 : (int)g.variants[0].type)
                                            : column == 2 ? (long long)g.lastPlayed
                                            : column == 3 ? (long long)g.playCount
                                                          : -(long long)g.variants.size();
                        k = std::to_string(v);
                    }
                    keys += (keys.empty() ? "" : " ") + k;
                    EXPECT_TRUE(Shows(U8(g.displayName))) << U8(g.displayName);
                }
                std::string want;
                std::getline(expected, want);
                EXPECT_EQ(keys, want) << "filter '" << f << "' column " << column << " descending " << descending;
                nonEmpty += !shown.empty();
                if (shown.empty()) {
                    for (const GameEntry& g : games)
                        EXPECT_FALSE(Shows(U8(g.displayName)));
                }
            }
        }
    }
    EXPECT_GT(nonEmpty, 50u);
    // The accented capital finds its own name only, the folded text both names.
    snprintf(gamelibwin::g_filterBuf, sizeof gamelibwin::g_filterBuf, "\xC3\x89");
    EXPECT_EQ(gamelibwin::ShownOrder(games).size(), 1u);
    snprintf(gamelibwin::g_filterBuf, sizeof gamelibwin::g_filterBuf, "ECLAIR");
    EXPECT_EQ(gamelibwin::ShownOrder(games).size(), 1u) << "\"\xC3\x89" "clair\" does not fold to \"eclair\"";
}

// A double click on the game of two disks opens the picker; picking one boots that disk, counts
// the play and closes the window. A variant without label is listed by its path. "Launch" boots
// a game of one variant at once.
TEST_F(GameLibraryWinTest, LaunchBootsThroughThePicker) {
    const int zork = Find("Zork");
    ASSERT_GE(zork, 0);
    GameEntry& game = Lib()->GetGames()[(size_t)zork];
    ASSERT_EQ(game.variants.size(), 2u);
    game.variants[1].label.clear();
    const std::string second = U8(game.variants[1].path);
    Click("Zork");
    EXPECT_EQ(gamelibwin::g_selectedEntry, zork);
    EXPECT_FALSE(Shows(second)) << "one click only selects";
    Click("Zork");
    EXPECT_TRUE(Shows(U8(game.variants[0].label)));
    ASSERT_TRUE(Shows(second)) << "listed by its path";
    Click(second.c_str());
    EXPECT_FALSE(mState.showGameLibrary);
    EXPECT_EQ(Lib()->GetGames()[(size_t)zork].playCount, 1u);
    EXPECT_GT(Lib()->GetGames()[(size_t)zork].lastPlayed, 0);
    QVUIPollDeferredActions();
    ASSERT_TRUE(Drive() && Drive()->IsDiskLoaded());
    EXPECT_EQ(KQTextWToU8(Drive()->GetPath(), -1).c_str(), second);

    Open();
    const int alpha = Find("Alpha Run");
    ASSERT_GE(alpha, 0);
    Click("Alpha Run");
    Click("Launch");
    EXPECT_FALSE(mState.showGameLibrary);
    QVUIPollDeferredActions();
    EXPECT_EQ(KQTextWToU8(Drive()->GetPath(), -1).c_str(), U8(Lib()->GetGames()[(size_t)alpha].variants[0].path));
    EXPECT_EQ(Lib()->GetGames()[(size_t)alpha].playCount, 1u);

    // Out of range: nothing queued, nothing counted, the window stays.
    Open();
    gamelibwin::BootVariant(*Lib(), (size_t)alpha, 1);
    gamelibwin::BootVariant(*Lib(), Lib()->GetGames().size(), 0);
    Settle();
    EXPECT_TRUE(mState.showGameLibrary);
    EXPECT_EQ(Lib()->GetGames()[(size_t)alpha].playCount, 1u);
}

// Sources through the dialogs: the folder already there changes nothing and starts no scan, a
// file that is no game is ignored, a game file and a zip archive come as their types; "Remove"
// drops one, deselects the game and its games go.
TEST_F(GameLibraryWinTest, SourcesAddedAndRemoved) {
    Click("Sources");
    ASSERT_TRUE(Shows("Remove " + mGames));
    Click("Add Folder...");
    ASSERT_EQ(mRequests.size(), 1u);
    Answer(mGames);
    Frame();
    EXPECT_EQ(Lib()->GetSources().size(), 1u);
    EXPECT_FALSE(Lib()->IsScanning());

    Click("Add File or Archive...");
    ASSERT_EQ(mRequests.size(), 2u);
    Answer(mGames + "/notes.txt");
    Frame();
    EXPECT_EQ(Lib()->GetSources().size(), 1u);

    const std::string extra = mDir / "extra";
    fs::create_directories(extra);
    std::ofstream(extra + "/Solo.xex", std::ios::binary) << std::string("\xFF\xFF\x00\x20\x00\x20\x60", 7);
    std::ofstream(extra + "/Pack.ZIP", std::ios::binary) << std::string("PK\x05\x06", 4) << std::string(18, '\0');
    gamelibwin::AddFileCallback(nullptr, nullptr, 0);
    const char* none[] = {nullptr};
    gamelibwin::AddFileCallback(nullptr, none, 0);
    Frame();
    EXPECT_EQ(Lib()->GetSources().size(), 1u) << "an empty choice";
    const std::string solo = extra + "/Solo.xex", pack = extra + "/Pack.ZIP";
    const char* files[] = {solo.c_str(), nullptr};
    gamelibwin::AddFileCallback(nullptr, files, 0);
    Frame();
    gamelibwin::AddFileCallback(nullptr, files, 0);
    Frame();
    const char* archives[] = {pack.c_str(), nullptr};
    gamelibwin::AddFileCallback(nullptr, archives, 0);
    WaitForScan();
    const auto& sources = Lib()->GetSources();
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_TRUE(sources[1].isFile && !sources[1].isArchive);
    EXPECT_TRUE(sources[2].isArchive && !sources[2].isFile);
    EXPECT_GE(Find("Solo"), 0);
    EXPECT_EQ(Lib()->GetGames().size(), 7u);

    Click("Games");
    Click("Zork");
    ASSERT_GE(gamelibwin::g_selectedEntry, 0);
    Click("Sources");
    Click(("Remove " + mGames).c_str());
    EXPECT_EQ(gamelibwin::g_selectedEntry, -1);
    WaitForScan();
    ASSERT_EQ(Lib()->GetSources().size(), 2u);
    EXPECT_EQ(U8(Lib()->GetSources()[0].path), solo);
    EXPECT_EQ(Lib()->GetGames().size(), 1u);
}

// "Clear" empties sources and games and writes the empty cache; of the files beside it only the
// backup and the temporary cache go, the game files stay.
TEST_F(GameLibraryWinTest, ClearDeletesOnlyTheBackupAndTemporaryCache) {
    const std::string dir = mConfig.Path();
    for (const char* name : {"gamelibrary.json.bak", "gamelibrary.json.tmp", "gamelibrary.json.old", "other.json"})
        std::ofstream(dir + "/" + name) << "x";
    Click("Options");
    Click("Clear Entire Library...");
    ASSERT_TRUE(Shows("Clear"));
    Click("Cancel");
    EXPECT_EQ(Lib()->GetGames().size(), 6u);
    Click("Clear Entire Library...");
    Click("Clear");
    EXPECT_TRUE(Lib()->GetSources().empty());
    EXPECT_TRUE(Lib()->GetGames().empty());
    EXPECT_FALSE(fs::exists(dir + "/gamelibrary.json.bak"));
    EXPECT_FALSE(fs::exists(dir + "/gamelibrary.json.tmp"));
    EXPECT_TRUE(fs::exists(dir + "/gamelibrary.json.old"));
    EXPECT_TRUE(fs::exists(dir + "/other.json"));
    EXPECT_TRUE(fs::exists(dir + "/gamelibrary.json"));
    EXPECT_TRUE(fs::exists(mGames + "/Zork - Disk 1.atr"));
    EXPECT_TRUE(fs::exists(mGames + "/sub/Mixed Case Quest.car"));
    std::vector<GameEntry> games;
    std::vector<CachedSourceInfo> cached;
    uint64 scanTime = 0;
    ASSERT_TRUE(TryLoadCacheFile(KQTextU8ToW((dir + "/gamelibrary.json").c_str(), -1), games, cached, scanTime));
    EXPECT_TRUE(games.empty());
}

// The options are stored as soon as one changes; the history clears.
TEST_F(GameLibraryWinTest, OptionsAndHistory) {
    Lib()->RecordPlay(0);
    Click("Options");
    ASSERT_TRUE(Lib()->GetSettings().Recursive);
    Click("Scan subfolders recursively");
    EXPECT_FALSE(Lib()->GetSettings().Recursive);
    GameBrowser_Shutdown();
    Open();
    ASSERT_TRUE(Lib());
    EXPECT_FALSE(Lib()->GetSettings().Recursive) << "read back from the settings";
    WaitForScan();
    EXPECT_EQ(Find("Mixed Case Quest"), -1) << "not recursive any more";
    ASSERT_GE(Find("Zork"), 0);
    Click("Options");
    Click("Clear Play History");
    for (const GameEntry& g : Lib()->GetGames())
        EXPECT_EQ(g.playCount, 0u);
}

// A window over a library that cannot be created.
class GameLibraryWinMissingTest : public uiwindowtest::WindowTest {
protected:
    ShellScopedConfigDir mConfig;
    void SetUp() override {
        gamelibwin::ResetGameLibraryWindowState();
        WindowTest::SetUp();
        GameBrowser_Shutdown();
        GameBrowser_SetCreationRefused(true);
    }
    void TearDown() override {
        GameBrowser_SetCreationRefused(false);
        mState.showGameLibrary = false;
        Frame();
        GameBrowser_Shutdown();
        WindowTest::TearDown();
    }
};

// The window says so and shows no tabs; the failure is final (creating is tried once).
TEST_F(GameLibraryWinMissingTest, SaysTheLibraryIsNotAvailable) {
    testing::internal::CaptureStderr();
    mState.showGameLibrary = true;
    Settle();
    const std::string log = testing::internal::GetCapturedStderr();
    GameBrowser_SetCreationRefused(false);
    EXPECT_EQ(GetGameLibrary(), nullptr);
    EXPECT_NE(log.find("[gamebrowser] Init caught KQException: the library could not be created \xE2\x80\x94 continuing with empty library\n"), std::string::npos) << log;
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_TRUE(mState.showGameLibrary);
        EXPECT_TRUE(Items().count("Game Library is not available.")) << pass;
        for (const char* tab : {"Games", "Sources", "Options"})
            EXPECT_FALSE(Items().count(tab)) << tab;
        Settle();
    }
    EXPECT_EQ(GetGameLibrary(), nullptr);
}

// "ago" texts by whole units before now, a time to come reading "just now".
TEST(GameLibraryFormatAgo, Texts) {
    const uint64 now = (uint64)time(nullptr);
    const struct {
        uint64 t;
        const char* text;
    } cases[] = {
        {0, ""},
        {now + 1000, "just now"},
        {now - 58, "just now"},
        {now - 60, "1 min ago"},
        {now - 3598, "59 min ago"},
        {now - 3600, "1 hours ago"},
        {now - 86398, "23 hours ago"},
        {now - 86400, "1 days ago"},
        {now - 86400 * 40 - 5, "40 days ago"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gamelibwin::FormatAgo(c.t), c.text) << now - c.t;
}

}  // namespace gamelibrarywin_test
