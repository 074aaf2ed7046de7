// The background scan on folder trees and zip archives that tests/frontend/gamelibrary/
// make_scan_tree.py builds (folder entries, a nested zip, UTF-8 and code-page-437 member names,
// a .gz that is no zip, a symbolic-link loop, links to files, a deep chain of folders): results
// against tables written by hand. Then the kinds of sources, the hand-over with its history
// merge and cache save, cancelling and restarting, and sources replaced under a running scan.
#include <frontend/gamelibrary/gamelibrary.h>

#include <base/text.h>
#include <base/vfspath.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace gamelibscan_test {

std::string U8(const KQStringW& s) { return KQTextWToU8(s.c_str(), (int)s.size()).c_str(); }
KQStringW W(const std::string& s) { return KQTextU8ToW(s.c_str(), (int)s.size()); }

// One line per game: name | folder | art, then per variant path | archive | type | size | time | label.
std::vector<std::string> Describe(const std::vector<GameEntry>& games) {
    std::vector<std::string> out;
    for (const GameEntry& g : games) {
        std::string line = U8(g.displayName) + " | " + U8(g.folder) + " | " + U8(g.artPath);
        for (const GameVariant& v : g.variants)
            line += "\n  " + U8(v.path) + " | " + U8(v.archivePath) + " | " + std::to_string((int)v.type) + " | " +
                    std::to_string(v.fileSize) + " | " + std::to_string(v.modTime) + " | " + U8(v.label);
        out.push_back(line);
    }
    return out;
}

class GameLibraryScanTest : public ::testing::Test {
protected:
    QVTestTempDir mDir;
    std::string mTreeMtime;

    void SetUp() override {
        ASSERT_TRUE(mDir.ok());
        std::string out;
        ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " '" + QVTestSourceDir(__FILE__) +
                                       "/make_scan_tree.py' '" + mDir / "" + "'",
                                   &out),
                  0)
            << out;
        mTreeMtime = out.substr(0, out.find('\n'));
        std::filesystem::create_directories(mDir / "config");
    }

    std::string P(const std::string& rel) { return mDir / rel; }
    std::string Zip(const std::string& archive, const std::string& member) {
        return U8(QVMakeVFSPathForZipFile(W(P(archive)).c_str(), W(member).c_str()));
    }
    std::string Game(const std::string& name, const std::string& folder, const std::string& art) {
        return name + " | " + folder + " | " + art;
    }
    std::string Plain(const std::string& rel, int type, uint64 size, sint64 time, const std::string& label) {
        return "\n  " + P(rel) + " |  | " + std::to_string(type) + " | " + std::to_string(size) + " | " +
               std::to_string(time) + " | " + label;
    }
    std::string Member(const std::string& archive, const std::string& member, int type, uint64 size,
                       const std::string& label) {
        return "\n  " + Zip(archive, member) + " | " + P(archive) + " | " + std::to_string(type) + " | " +
               std::to_string(size) + " | 0 | " + label;
    }

    // The tree's games, Recursive on or off, CrossFolderArt on.
    std::vector<std::string> TreeGames(bool recursive) {
        const std::string zip = "tree/set.zip";
        std::vector<std::string> games{
            Game("Dos\u00fc", P(zip), "") + Member(zip, "Dos\u00fc.rom", kGameVariant_Cartridge, 16, "ROM"),
            Game("Game", P("tree"), P("tree/Game.png")) +
                Plain("tree/Game.atr", kGameVariant_Disk, 92176, 1700000000123456789, "ATR"),
            Game("Game (Side A)", P(zip) + "!/Disks", "") +
                Member(zip, "Disks/Game (Side A).atr", kGameVariant_Disk, 1234, "ATR"),
            Game("Linked", P("tree"), "") +
                Plain("tree/Linked.xex", kGameVariant_Executable, 300, 1600000000000000300, "XEX"),
        };
        if (recursive) {
            games.push_back(Game("Mule", P("tree/sub/deeper"), "") +
                            Plain("tree/sub/deeper/Mule - Disk 2.atr", kGameVariant_Disk, 222, 1600000000000000002,
                                  "Disk 2, ATR") +
                            Plain("tree/sub/deeper/Mule - Disk 1.atr", kGameVariant_Disk, 111, 1600000000000000001,
                                  "Disk 1, ATR"));
            // Only the anywhere pass reaches a picture inside an archive.
            games.push_back(Game("Other", P("tree/sub"), Zip(zip, "Disks/Other.png")) +
                            Plain("tree/sub/Other.xex", kGameVariant_Executable, 300, 1600000000000000300, "XEX"));
        }
        games.push_back(Game("Star Raiders", P("tree"), "") +
                        Plain("tree/Star_Raiders (1980).car", kGameVariant_Cartridge, 8192, 1600000000000000003,
                              "CAR"));
        games.push_back(Game("\u00dcnic\u00f6de", P(zip), "") +
                        Member(zip, "\u00dcnic\u00f6de.xex", kGameVariant_Executable, 77, "XEX"));
        return games;
    }

    // A scan of these sources taken over; false when it does not finish in time.
    static bool Scan(QVGameLibrary& lib) {
        lib.StartScan();
        if (!WaitForResults(lib))
            return false;
        lib.ConsumeScanResults();
        return true;
    }
    static bool WaitForResults(QVGameLibrary& lib) {
        for (int i = 0; i < 6000 && !lib.HasScanResults(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return lib.HasScanResults();
    }
    void Configure(QVGameLibrary& lib, std::vector<GameSource> sources, bool recursive = true,
                   bool crossFolderArt = true) {
        lib.SetConfigDir((mDir / "config").c_str());
        GameLibrarySettings s;
        s.Recursive = recursive;
        s.CrossFolderArt = crossFolderArt;
        lib.SetSettings(s);
        lib.SetSources(std::move(sources));
    }
};

// A folder tree with links, a loop and an archive, Recursive on and off: the hidden names, the
// .bak, the music formats, the dangling link, the .gz that is no zip, the folder entry, the
// nested zip and the text member yield nothing; the loop is entered once.
TEST_F(GameLibraryScanTest, FolderTree) {
    for (const bool recursive : {true, false}) {
        QVGameLibrary lib;
        Configure(lib, {{W(P("tree")), false, false}}, recursive);
        ASSERT_TRUE(Scan(lib));
        EXPECT_EQ(Describe(lib.GetGames()), TreeGames(recursive)) << "recursive " << recursive;
        EXPECT_EQ(lib.GetScanFileCount(), recursive ? 9 : 6);
        EXPECT_FALSE(lib.IsScanning());
        EXPECT_FALSE(lib.HasScanResults());
        EXPECT_EQ(std::string(lib.GetScanStatus().c_str()), "");
    }
}

// The kinds of sources one at a time, and a folder typed with a final '/'.
TEST_F(GameLibraryScanTest, Sources) {
    const std::string zip = "tree/set.zip";
    struct Case {
        const char* mWhat;
        GameSource mSource;
        std::vector<std::string> mGames;
    } cases[] = {
        {"a single file takes the picture of its name beside it",
         {W(P("single/Game.ATR")), false, true},
         {Game("Game", P("single"), P("single/GAME.PNG")) + Plain("single/Game.ATR", kGameVariant_Disk, 720, -1, "ATR")}},
        {"the same pair in a folder: art matching, the same folder first",
         {W(P("single")), false, false},
         {Game("Game", P("single"), P("single/GAME.PNG")) + Plain("single/Game.ATR", kGameVariant_Disk, 720, -1, "ATR")}},
        {"both flags: a single file",
         {W(P("single/Game.ATR")), true, true},
         {Game("Game", P("single"), P("single/GAME.PNG")) + Plain("single/Game.ATR", kGameVariant_Disk, 720, -1, "ATR")}},
        {"an archive source",
         {W(P(zip)), true, false},
         {Game("Dos\u00fc", P(zip), "") + Member(zip, "Dos\u00fc.rom", kGameVariant_Cartridge, 16, "ROM"),
          Game("Game (Side A)", P(zip) + "!/Disks", "") +
              Member(zip, "Disks/Game (Side A).atr", kGameVariant_Disk, 1234, "ATR"),
          Game("\u00dcnic\u00f6de", P(zip), "") + Member(zip, "\u00dcnic\u00f6de.xex", kGameVariant_Executable, 77, "XEX")}},
        {"a .gz archive source that is no zip", {W(P("tree/fake.gz")), true, false}, {}},
        {"a missing single file", {W(P("tree/none.atr")), false, true}, {}},
        {"a single file of no game type", {W(P("tree/Tune.sap")), false, true}, {}},
        {"a folder as a single file", {W(P("tree/sub")), false, true}, {}},
        {"a dangling link as a single file", {W(P("tree/Dangling.atr")), false, true}, {}},
        {"a missing folder", {W(P("nowhere")), false, false}, {}},
        {"64 folders deep at most",
         {W(P("deep")), false, false},
         {Game("Level64", P("deep/d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/d11/d12/d13/d14/d15/d16/d17/d18/d19/d20/d21/d22/d23/"
                            "d24/d25/d26/d27/d28/d29/d30/d31/d32/d33/d34/d35/d36/d37/d38/d39/d40/d41/d42/d43/d44/d45/"
                            "d46/d47/d48/d49/d50/d51/d52/d53/d54/d55/d56/d57/d58/d59/d60/d61/d62/d63/d64"),
               "") +
          Plain("deep/d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/d11/d12/d13/d14/d15/d16/d17/d18/d19/d20/d21/d22/d23/d24/d25/d26/"
                "d27/d28/d29/d30/d31/d32/d33/d34/d35/d36/d37/d38/d39/d40/d41/d42/d43/d44/d45/d46/d47/d48/d49/d50/d51/"
                "d52/d53/d54/d55/d56/d57/d58/d59/d60/d61/d62/d63/d64/Level64.xex",
                kGameVariant_Executable, 5, -1, "XEX")}},
        {"a folder typed with a final '/'",
         {W(P("single/")), false, false},
         {Game("Game", P("single"), P("single/GAME.PNG")) + Plain("single/Game.ATR", kGameVariant_Disk, 720, -1, "ATR")}},
    };
    for (const Case& c : cases) {
        QVGameLibrary lib;
        Configure(lib, {c.mSource});
        ASSERT_TRUE(Scan(lib)) << c.mWhat;
        std::vector<GameEntry> games = lib.GetGames();
        // Times the tree maker did not set are those of the file; compared apart.
        for (GameEntry& g : games) {
            for (GameVariant& v : g.variants) {
                if (v.archivePath.empty()) {
                    EXPECT_GT(v.modTime, (sint64)1000000000 * 1600000000) << c.mWhat;
                    v.modTime = -1;
                }
            }
        }
        EXPECT_EQ(Describe(games), c.mGames) << c.mWhat;
        // What a source yields it also covers: a purge keeps it.
        lib.PurgeRemovedSourceEntries();
        EXPECT_EQ(lib.GetGames().size(), c.mGames.size()) << c.mWhat;
    }
}

// Sources in order, each scanned in full, one list grouped across them; status empty at the end.
TEST_F(GameLibraryScanTest, SeveralSources) {
    QVGameLibrary lib;
    Configure(lib, {{W(P("single/Game.ATR")), false, true}, {W(P("tree")), false, false}}, false, false);
    ASSERT_TRUE(Scan(lib));
    std::vector<std::string> names;
    for (const GameEntry& g : lib.GetGames())
        names.push_back(U8(g.displayName) + " " + U8(g.artPath));
    // Two games named Game in two folders: each shown with its folder's name.
    const std::vector<std::string> expected{"Dos\u00fc ", "Game (Side A) ", "Linked ", "Single \u2014 Game " + P("single/GAME.PNG"),
                                            "Star Raiders ", "Tree \u2014 Game " + P("tree/Game.png"), "\u00dcnic\u00f6de "};
    EXPECT_EQ(names, expected);
}

// The hand-over: history by exact variant path, the user's own art kept, matched art replaced,
// the scan time and the sources' times recorded, the cache saved and read back.
TEST_F(GameLibraryScanTest, HandOver) {
    QVGameLibrary lib;
    Configure(lib, {{W(P("tree")), false, false}, {W(P("gone")), false, false}});
    std::vector<GameEntry>& old = lib.GetGames();
    const auto oldGame = [&](const std::string& path, uint32 plays, const std::string& art) {
        GameEntry g;
        g.displayName = L"old";
        g.playCount = plays;
        g.lastPlayed = 1000 + plays;
        g.artPath = W(art);
        GameVariant v;
        v.path = W(path);
        g.variants.push_back(v);
        old.push_back(g);
    };
    oldGame(P("tree/Game.atr"), 3, P("custom_art/Game.png"));
    oldGame(P("tree/sub/deeper/Mule - Disk 1.atr"), 5, P("tree/elsewhere.png"));
    oldGame(P("tree/sub/deeper/Mule - Disk 1.atr"), 7, "");  // the same path later: this one counts
    oldGame(Zip("tree/set.zip", "Disks/Game (Side A).atr"), 9, "");
    oldGame(P("tree/linked.xex"), 11, "");  // another case: no match
    const uint64 before = (uint64)time(nullptr);
    ASSERT_TRUE(Scan(lib));
    const uint64 after = (uint64)time(nullptr);

    std::vector<std::string> history;
    for (const GameEntry& g : lib.GetGames())
        history.push_back(U8(g.displayName) + " " + std::to_string(g.playCount) + " " + std::to_string(g.lastPlayed) +
                          " " + U8(g.artPath));
    const std::vector<std::string> expected{
        "Dos\u00fc 0 0 ",
        "Game 3 1003 " + P("custom_art/Game.png"),
        "Game (Side A) 9 1009 ",
        "Linked 0 0 ",
        "Mule 7 1007 ",
        "Other 0 0 " + Zip("tree/set.zip", "Disks/Other.png"),
        "Star Raiders 0 0 ",
        "\u00dcnic\u00f6de 0 0 ",
    };
    EXPECT_EQ(history, expected);
    EXPECT_GE(lib.GetLastScanTime(), before);
    EXPECT_LE(lib.GetLastScanTime(), after);
    ASSERT_EQ(lib.GetScannedSources().size(), 2u);
    EXPECT_EQ(U8(lib.GetScannedSources()[0].path), P("tree"));
    EXPECT_EQ(std::to_string(lib.GetScannedSources()[0].lastScanMtime), mTreeMtime);
    EXPECT_EQ(U8(lib.GetScannedSources()[1].path), P("gone"));
    EXPECT_EQ(lib.GetScannedSources()[1].lastScanMtime, 0);

    QVGameLibrary reader;
    reader.SetConfigDir((mDir / "config").c_str());
    ASSERT_TRUE(reader.LoadCache());
    std::vector<std::string> cached;
    for (const GameEntry& g : reader.GetGames())
        cached.push_back(U8(g.displayName) + " " + std::to_string(g.playCount) + " " + std::to_string(g.lastPlayed) +
                         " " + U8(g.artPath));
    EXPECT_EQ(cached, expected);
    EXPECT_EQ(reader.GetLastScanTime(), lib.GetLastScanTime());
    ASSERT_EQ(reader.GetScannedSources().size(), 2u);
    EXPECT_EQ(std::to_string(reader.GetScannedSources()[0].lastScanMtime), mTreeMtime);

    // No sources: an empty list is published and the hand-over empties the game list.
    lib.SetSources({});
    ASSERT_TRUE(Scan(lib));
    EXPECT_TRUE(lib.GetGames().empty());
    EXPECT_TRUE(lib.GetScannedSources().empty());
}

// History carried over by exact variant path, the first variant of a new game that has one.
TEST(GameLibraryMerge, Table) {
    const auto game = [](std::vector<const wchar_t*> paths, uint32 plays, const wchar_t* art) {
        GameEntry g;
        for (const wchar_t* p : paths) {
            GameVariant v;
            v.path = p;
            g.variants.push_back(v);
        }
        g.playCount = plays;
        g.lastPlayed = plays ? 100 + plays : 0;
        g.artPath = art;
        return g;
    };
    const std::vector<GameEntry> old{game({L"/g/a.atr", L"/g/b.atr"}, 5, L"/g/a.png"),
                                     game({L"/g/c.atr"}, 6, L"/cfg/custom_art/c.png"),
                                     game({L"/g/d.atr"}, 1, L"/cfg/custom_art/d1.png"),
                                     game({L"/g/d.atr"}, 2, L""), game({L"/g/e.atr"}, 3, L"/cfg/custom_art_x/e.png")};
    std::vector<GameEntry> fresh{game({L"/g/b.atr"}, 0, L""),          game({L"/g/x.atr", L"/g/a.atr"}, 0, L"/g/new.png"),
                                 game({L"/g/c.atr"}, 0, L"/g/c.png"),   game({L"/g/d.atr"}, 0, L""),
                                 game({L"/g/e.atr"}, 0, L"/g/e2.png"),  game({L"/G/A.ATR"}, 0, L""),
                                 game({L"/g/c.atr", L"/g/b.atr"}, 0, L""), game({L"/g/y.atr"}, 0, L"")};
    QVGameLibrary::MergePlayHistory(fresh, old);
    const struct {
        uint32 mPlays;
        sint64 mLast;
        const wchar_t* mArt;
    } expected[] = {
        {5, 105, L""},                        // b.atr now alone
        {5, 105, L"/g/new.png"},              // a.atr in another game; matched art is not carried
        {6, 106, L"/cfg/custom_art/c.png"},   // the user's own art replaces the matched one
        {2, 102, L""},                        // the last old game of a path wins
        {3, 103, L"/g/e2.png"},               // "/custom_art/" exactly
        {0, 0, L""},                          // paths compare with their case
        {6, 106, L"/cfg/custom_art/c.png"},   // the first variant with a match decides
        {0, 0, L""},
    };
    for (size_t i = 0; i < fresh.size(); ++i) {
        EXPECT_EQ(fresh[i].playCount, expected[i].mPlays) << i;
        EXPECT_EQ(fresh[i].lastPlayed, expected[i].mLast) << i;
        EXPECT_EQ(U8(fresh[i].artPath), U8(expected[i].mArt)) << i;
    }
}

// Cancelling a running scan drops it and leaves the list alone; a list published before the
// cancel can still be taken over; a new scan restarts the count.
TEST_F(GameLibraryScanTest, CancelAndRestart) {
    QVGameLibrary lib;
    // Enough sources that the scan is still going when the cancel comes.
    std::vector<GameSource> many(200000, GameSource{W(P("tree/none.atr")), false, true});
    many.push_back({W(P("tree")), false, false});
    Configure(lib, many);
    lib.GetGames().push_back(GameEntry());
    lib.GetGames().back().displayName = L"kept";
    lib.StartScan();
    EXPECT_TRUE(lib.IsScanning());
    for (int i = 0; i < 2000 && lib.GetScanStatus().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(std::string(lib.GetScanStatus().c_str()), "none.atr");
    lib.CancelScan();
    EXPECT_FALSE(lib.IsScanning());
    EXPECT_FALSE(lib.HasScanResults());
    lib.ConsumeScanResults();
    ASSERT_EQ(lib.GetGames().size(), 1u);
    EXPECT_EQ(U8(lib.GetGames()[0].displayName), "kept");
    EXPECT_EQ(lib.GetLastScanTime(), 0u);

    // Restarted while running: the old thread stops, the count starts again, and the list
    // comes from the sources as they were when the scan started, whatever replaces them.
    lib.StartScan();
    lib.StartScan();
    lib.SetSources({{W(P("single")), false, false}});
    ASSERT_TRUE(WaitForResults(lib));
    EXPECT_TRUE(lib.IsScanning()) << "results waiting";
    EXPECT_EQ(lib.GetScanFileCount(), 9);
    // A cancel after the list is published leaves it to be taken over.
    lib.CancelScan();
    EXPECT_FALSE(lib.IsScanning());
    EXPECT_TRUE(lib.HasScanResults());
    lib.ConsumeScanResults();
    EXPECT_EQ(Describe(lib.GetGames()), TreeGames(true));

    // A library destroyed while its scan runs stops and joins it first.
    {
        QVGameLibrary busy;
        Configure(busy, many);
        busy.StartScan();
        EXPECT_TRUE(busy.IsScanning());
    }
}

}  // namespace gamelibscan_test
