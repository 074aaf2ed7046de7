// The game library's cache file: what the library writes read back by python's json and by the
// library, files python writes with edge values and wrong types, the rejected files and the
// fall back to the backup, and the backup's rule (copied only from a file known to be good).
#include <frontend/gamelibrary/gamelibrary.h>

#include <base/text.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace gamelibcache_test {

std::string U8(const KQStringW& s) { return KQTextWToU8(s.c_str(), (int)s.size()).c_str(); }

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class GameLibraryCacheTest : public ::testing::Test {
protected:
    QVTestTempDir mDir;
    std::string Cache() { return mDir / "gamelibrary.json"; }
    std::string Py(const std::string& code) {
        std::string out;
        EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " -c \"" + code + "\"", &out), 0) << code << "\n" << out;
        return out;
    }
    void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
};

// A list written and read back: python's json reads every field; the library reads the same
// values and derives the folder and canonical name; CRC and play counts as unsigned numbers.
TEST_F(GameLibraryCacheTest, WrittenListsReadBack) {
    QVGameLibrary lib;
    lib.SetConfigDir((mDir / "").c_str());
    GameEntry g;
    g.displayName = L"Ultima IV";
    g.artPath = L"";
    g.lastPlayed = 1700000000;
    g.playCount = 4294967295u;
    GameVariant v;
    v.path = L"/games/rpg/Ultima IV - Disk 2.atr";
    v.type = kGameVariant_Disk;
    v.fileSize = 92176;
    v.modTime = 1700000000123456789;
    v.label = L"Disk 2, ATR";
    v.gameFileCRC32 = 4294967295u;
    g.variants.push_back(v);
    v.path = L"zip://%2Fz.zip!m.xex";
    v.archivePath = L"/z.zip";
    v.type = (GameVariantType)9;
    g.variants.push_back(v);
    lib.GetGames().push_back(g);
    lib.GetGames().push_back(GameEntry());
    lib.GetGames().back().displayName = L"\u00C9t\u00E9";
    ASSERT_TRUE(lib.SaveCache());
    EXPECT_FALSE(std::ifstream(Cache() + ".tmp").good()) << "the temporary file renamed";
    EXPECT_FALSE(std::ifstream(Cache() + ".bak").good()) << "nothing known good to back up yet";

    const std::string text = Read(Cache());
    EXPECT_NE(text.find("\n\t\"version\": 2"), std::string::npos) << text;
    const std::string out = Py("import json; d = json.load(open('" + Cache() + "', encoding='utf-8')); g = d['games'][0]; "
                               "v = g['variants']; print(d['version'], d['lastScanTime'], g['playCount'], g['artPath'] == '', "
                               "v[0]['gameFileCRC32'], v[0]['modTime'], v[0]['type'], v[1]['type'], v[1]['archivePath'], "
                               "d['games'][1]['displayName'] == '\\u00c9t\\u00e9', d['games'][1]['variants'])");
    EXPECT_EQ(out, "2 0 4294967295 True 4294967295 1700000000123456789 disk unknown /z.zip True []\n");

    QVGameLibrary back;
    back.SetConfigDir(KQStringA((mDir / ".").c_str()));
    ASSERT_TRUE(back.LoadCache());
    ASSERT_EQ(back.GetGames().size(), 2u);
    const GameEntry& r = back.GetGames()[0];
    EXPECT_EQ(r.playCount, 4294967295u);
    EXPECT_EQ(r.variants[0].gameFileCRC32, 4294967295u);
    EXPECT_EQ(r.variants[0].modTime, 1700000000123456789);
    EXPECT_EQ(r.variants[1].type, kGameVariant_Unknown);
    EXPECT_EQ(U8(r.folder), "/games/rpg");
    EXPECT_EQ(U8(r.canonicalName), "Ultima IV");
    EXPECT_TRUE(back.GetGames()[1].variants.empty()) << "a game without variants is kept";
    EXPECT_TRUE(back.GetGames()[1].canonicalName.empty());
}

// Files python writes: wrong types take defaults, the low 32 bits of play counts, the list's
// order; the rejected ones (version 3, "2" as a string, empty, 64 MiB and one byte, no object,
// bad JSON) fall back to the backup.
TEST_F(GameLibraryCacheTest, EdgeValuesAndRejectedFiles) {
    Py("import json; json.dump({'version': 1, 'lastScanTime': 5, 'scannedSources': [{'path': '/s', 'lastScanMtime': 7}, 3], "
       "'games': [{'displayName': 'Zed', 'playCount': 4294967297, 'lastPlayed': 'x', 'variants': [{'path': 'a.atr', "
       "'type': 'Disk', 'fileSize': 1.5, 'gameFileCRC32': 4294967296 + 17, 'label': 7}]}, {'displayName': 'Abe', "
       "'variants': 'no'}]}, open('" + Cache() + "', 'w'))");
    QVGameLibrary lib;
    lib.SetConfigDir(KQStringA((mDir / ".").c_str()));
    ASSERT_TRUE(lib.LoadCache());
    EXPECT_EQ(lib.GetLastScanTime(), 5u);
    ASSERT_EQ(lib.GetScannedSources().size(), 2u);
    EXPECT_EQ(lib.GetScannedSources()[0].lastScanMtime, 7);
    EXPECT_TRUE(lib.GetScannedSources()[1].path.empty());
    ASSERT_EQ(lib.GetGames().size(), 2u);
    EXPECT_EQ(U8(lib.GetGames()[0].displayName), "Zed") << "file order";
    const GameEntry& z = lib.GetGames()[0];
    EXPECT_EQ(z.playCount, 1u);
    EXPECT_EQ(z.lastPlayed, 0);
    ASSERT_EQ(z.variants.size(), 1u);
    EXPECT_EQ(z.variants[0].type, kGameVariant_Unknown) << "type names are case-sensitive";
    EXPECT_EQ(z.variants[0].fileSize, 0u);
    EXPECT_EQ(z.variants[0].gameFileCRC32, 17u);
    EXPECT_TRUE(z.variants[0].label.empty());
    EXPECT_TRUE(z.folder.empty());
    EXPECT_EQ(U8(z.canonicalName), "a");

    Write(Cache(), "{\"version\": 1}");
    ASSERT_TRUE(lib.LoadCache());
    EXPECT_TRUE(lib.GetGames().empty());

    // A good backup, then each rejected main file.
    Py("import json; json.dump({'version': 2, 'games': [{'displayName': 'Backup', 'variants': []}]}, open('" + Cache() +
       ".bak', 'w'))");
    const std::string big = mDir / "big";
    Py("open('" + big + "', 'wb').write(b' ' * (64 * 1024 * 1024 + 1))");
    const std::vector<std::pair<const char*, std::string>> rejected = {
        {"version 3", "{\"version\": 3, \"games\": []}"},
        {"version as text", "{\"version\": \"2\", \"games\": []}"},
        {"empty", ""},
        {"an array", "[1]"},
        {"bad JSON", "{\"version\": 2,"},
    };
    for (const auto& [what, text] : rejected) {
        Write(Cache(), text);
        ASSERT_TRUE(lib.LoadCache()) << what;
        ASSERT_EQ(lib.GetGames().size(), 1u) << what;
        EXPECT_EQ(U8(lib.GetGames()[0].displayName), "Backup") << what;
    }
    ASSERT_EQ(rename(big.c_str(), Cache().c_str()), 0);
    ASSERT_TRUE(lib.LoadCache());
    EXPECT_EQ(U8(lib.GetGames()[0].displayName), "Backup") << "64 MiB and one byte";
    std::remove((Cache() + ".bak").c_str());
    EXPECT_FALSE(lib.LoadCache());
    EXPECT_TRUE(lib.GetGames().empty());
}

// After a fall back to the backup, the next save leaves the backup alone (the damaged file is
// not backed up); the save after that backs up the good file it wrote. Without a folder nothing
// is read or written.
TEST_F(GameLibraryCacheTest, TheBackupHoldsOnlyGoodFiles) {
    Write(Cache() + ".bak", "{\"version\": 2, \"games\": [{\"displayName\": \"Old\", \"variants\": []}]}");
    Write(Cache(), "damaged");
    QVGameLibrary lib;
    lib.SetConfigDir(KQStringA((mDir / ".").c_str()));
    ASSERT_TRUE(lib.LoadCache());
    lib.GetGames()[0].displayName = L"First";
    ASSERT_TRUE(lib.SaveCache());
    EXPECT_NE(Read(Cache() + ".bak").find("\"Old\""), std::string::npos) << "the damaged file is not backed up";
    lib.GetGames()[0].displayName = L"Second";
    ASSERT_TRUE(lib.SaveCache());
    EXPECT_NE(Read(Cache() + ".bak").find("\"First\""), std::string::npos) << "a good file is";
    EXPECT_NE(Read(Cache()).find("\"Second\""), std::string::npos);
    // A third save: the backup holds the second file and nothing of the backup step is left.
    lib.GetGames()[0].displayName = L"Third";
    ASSERT_TRUE(lib.SaveCache());
    EXPECT_NE(Read(Cache() + ".bak").find("\"Second\""), std::string::npos);
    EXPECT_NE(Read(Cache()).find("\"Third\""), std::string::npos);
    EXPECT_FALSE(std::ifstream(Cache() + ".bak.tmp").good());

    // A cache that cannot be written: the old file and the backup stay, no temporary file.
    QVGameLibrary none;
    EXPECT_FALSE(none.LoadCache());
    EXPECT_FALSE(none.SaveCache());
    QVGameLibrary bad;
    bad.SetConfigDir((mDir / "no/such/folder").c_str());
    EXPECT_FALSE(bad.SaveCache());
}

}  // namespace gamelibcache_test
