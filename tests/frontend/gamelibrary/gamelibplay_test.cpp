// Play history and booted files: plays recorded and saved, history cleared, the lookup by
// variant path, and booted plain files and archive members added with the source that finds
// them again, around a stand-in for the background scan that logs what booting asks of it.
#include <frontend/gamelibrary/gamelibrary.h>

#include <base/registry.h>
#include <base/settingsfile.h>
#include <base/text.h>
#include <base/vfspath.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace gamelibplay_test {

std::string U8(const KQStringW& s) { return KQTextWToU8(s.c_str(), (int)s.size()).c_str(); }
KQStringW W(const std::string& s) { return KQTextU8ToW(s.c_str(), (int)s.size()); }

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

GameEntry Game(const wchar_t* name, std::initializer_list<const wchar_t*> paths) {
    GameEntry g;
    g.displayName = name;
    g.canonicalName = name;
    for (const wchar_t* p : paths) {
        GameVariant v;
        v.path = p;
        v.type = kGameVariant_Disk;
        g.variants.push_back(v);
    }
    return g;
}

// The game of one plain file as a scan builds it: a regular file of a known game type, one
// variant labelled with its extension.
bool BuildPlainFile(const KQStringW& path, GameEntry& entry) {
    struct stat st;
    const std::string host = U8(path);
    if (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const size_t slash = host.rfind('/');
    const std::string name = host.substr(slash == std::string::npos ? 0 : slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    const KQStringW ext = W(name.substr(dot + 1));
    const GameVariantType type = ClassifyExtension(ext.c_str());
    if (type == kGameVariant_Unknown)
        return false;
    entry = GameEntry();
    entry.canonicalName = ExtractCanonicalName(W(name.substr(0, dot)));
    entry.displayName = CleanDisplayName(entry.canonicalName);
    entry.folder = W(host.substr(0, slash == std::string::npos ? 0 : slash));
    GameVariant v;
    v.path = path;
    v.type = type;
    v.fileSize = (uint64)st.st_size;
    for (char c : name.substr(dot + 1))
        v.label.push_back((wchar_t)toupper(c));
    entry.variants.push_back(v);
    return true;
}

// A scan that is idle, running or holding finished results, logging the calls booting makes
// and the list's length at each.
struct FakeScan {
    bool running = false;
    bool waiting = false;
    std::vector<GameEntry> results;
    std::string log;

    void Install(QVGameLibrary& lib) {
        QVGameLibrary::BootScanHooks hooks;
        hooks.resultsWaiting = [this] { return waiting; };
        hooks.scanning = [this] { return running; };
        hooks.consumeResults = [this, &lib] {
            log += "consume" + std::to_string(lib.GetGames().size()) + " ";
            lib.GetGames() = std::move(results);
            waiting = running = false;
        };
        hooks.cancelScan = [this, &lib] {
            log += "cancel" + std::to_string(lib.GetGames().size()) + " ";
            running = false;
        };
        hooks.startScan = [this, &lib] {
            log += "start" + std::to_string(lib.GetGames().size()) + " ";
            running = true;
        };
        hooks.buildEntryForFile = BuildPlainFile;
        lib.SetBootScanHooks(std::move(hooks));
    }
};

class GameLibraryPlayTest : public ::testing::Test {
protected:
    QVTestTempDir mDir;
    std::optional<KQRegistryProviderMemory> mStore;
    std::optional<std::string> mOldXdg;
    QVGameLibrary mLib;
    FakeScan mScan;

    void SetUp() override {
        ASSERT_TRUE(mDir.ok());
        if (const char* old = getenv("XDG_CONFIG_HOME"))
            mOldXdg = old;
        setenv("XDG_CONFIG_HOME", (mDir / "config").c_str(), 1);
        QVResetConfigDirCache();
        mStore.emplace();
        KQSetRegistryProvider(&*mStore);
        mLib.SetConfigDir((mDir / "").c_str());
        mScan.Install(mLib);
    }
    void TearDown() override {
        KQSetRegistryProvider(nullptr);
        if (mOldXdg)
            setenv("XDG_CONFIG_HOME", mOldXdg->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        QVResetConfigDirCache();
    }

    std::string Cache() { return mDir / "gamelibrary.json"; }
    bool CacheExists() { return std::ifstream(Cache()).good(); }
    std::string SettingsFile() { return mDir / "config/quelvan/settings.ini"; }
    std::string MakeFile(const std::string& rel) {
        const std::string path = mDir / rel;
        const size_t slash = path.rfind('/');
        std::filesystem::create_directories(path.substr(0, slash));
        std::ofstream(path, std::ios::binary) << "payload";
        return path;
    }
    // The saved list read back.
    std::vector<GameEntry> Saved() {
        QVGameLibrary back;
        back.SetConfigDir((mDir / "").c_str());
        EXPECT_TRUE(back.LoadCache());
        return back.GetGames();
    }
};

// The first game in list order with exactly that variant path; plays counted and saved, an
// index past the end ignored without a save; history cleared and saved, also for an empty list.
TEST_F(GameLibraryPlayTest, PlaysAndHistory) {
    EXPECT_EQ(mLib.FindEntryByVariantPath(L"/g/a.atr"), -1);
    mLib.RecordPlay(0);
    EXPECT_FALSE(CacheExists()) << "an index past the end saves nothing";
    mLib.ClearHistory();
    EXPECT_TRUE(CacheExists()) << "an empty list is still written";
    EXPECT_TRUE(Saved().empty());

    mLib.GetGames() = {Game(L"A", {L"/g/a.atr", L"/g/b.atr"}), Game(L"B", {L"/g/b.atr"}), Game(L"C", {L""})};
    const struct {
        const wchar_t* path;
        int index;
    } finds[] = {{L"/g/b.atr", 0}, {L"/g/a.atr", 0}, {L"/g/A.atr", -1}, {L"/g/b.atr ", -1}, {L"", -1}, {L"/g", -1}};
    for (const auto& f : finds)
        EXPECT_EQ(mLib.FindEntryByVariantPath(f.path), f.index) << U8(f.path);

    const sint64 before = (sint64)time(nullptr);
    mLib.RecordPlay(1);
    mLib.RecordPlay(1);
    std::vector<GameEntry> saved = Saved();
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[1].playCount, 2u);
    EXPECT_GE(saved[1].lastPlayed, before);
    EXPECT_LE(saved[1].lastPlayed, (sint64)time(nullptr));
    EXPECT_EQ(saved[0].playCount, 0u);
    EXPECT_EQ(saved[0].lastPlayed, 0);
    std::remove(Cache().c_str());
    mLib.RecordPlay(3);
    mLib.RecordPlay((size_t)-1);
    EXPECT_FALSE(CacheExists()) << "an index past the end saves nothing";

    mLib.ClearHistory();
    saved = Saved();
    EXPECT_EQ(saved[1].playCount, 0u);
    EXPECT_EQ(saved[1].lastPlayed, 0);
    EXPECT_TRUE(mScan.log.empty()) << mScan.log;
}

// A file of the list booted twice: two more plays, the same index, the scan left alone; a file
// not in the list without adding: -1, nothing saved, a running scan left running.
TEST_F(GameLibraryPlayTest, BootingWhatIsThereOrNotAdding) {
    mLib.GetGames() = {Game(L"Alpha", {L"/g/alpha.atr"}), Game(L"Zed", {L"/g/zed.xex"})};
    mLib.GetGames()[1].playCount = 7;
    mScan.running = true;
    EXPECT_EQ(mLib.AddBootedGame(L"/g/zed.xex", true), 1);
    mLib.GetGames()[1].lastPlayed = 5;
    EXPECT_EQ(mLib.AddBootedGame(L"/g/zed.xex", false), 1);
    EXPECT_EQ(mLib.GetGames()[1].playCount, 9u);
    EXPECT_GE(mLib.GetGames()[1].lastPlayed, (sint64)time(nullptr) - 5) << "the second boot's time";
    EXPECT_EQ(Saved()[1].playCount, 9u);
    EXPECT_TRUE(mScan.log.empty()) << mScan.log;

    std::remove(Cache().c_str());
    const std::string file = MakeFile("g/Other.atr");
    EXPECT_EQ(mLib.AddBootedGame(W(file), false), -1);
    EXPECT_EQ(mLib.AddBootedGame(L"", true), -1);
    EXPECT_FALSE(CacheExists());
    EXPECT_TRUE(mLib.GetSources().empty());
    EXPECT_EQ(mLib.GetGames().size(), 2u);
    EXPECT_TRUE(mScan.log.empty()) << mScan.log;
    EXPECT_TRUE(mScan.running);
}

// Booted plain files not in the list: added at once in name order with one play and the
// extension as label; a source of their own unless a folder source takes them in (directly, or
// below it when Recursive is on; a final '/' of the source does not count) or a file source is
// that file; a new source saved and the settings file written.
TEST_F(GameLibraryPlayTest, BootedPlainFiles) {
    const std::string g = mDir / "g";
    const std::string h = mDir / "h";
    const struct {
        const char* file;
        std::vector<GameSource> sources;
        bool recursive;
        bool addsSource;
    } cases[] = {
        {"g/Game.atr", {{W(g)}}, false, false},
        {"g/Game.atr", {{W(g + "/")}}, false, false},
        {"g/Game.atr", {{W(g + "//")}}, false, false},
        {"h/sub/Game.atr", {{W(h)}}, true, false},
        {"h/sub/Game.atr", {{W(h)}}, false, true},
        {"h/sub/Game.atr", {{W(h + "/s")}}, true, true},
        {"h/sub/Game.atr", {{W(h + "/sub/Game.atr"), false, true}}, false, false},
        {"h/sub/Game.atr", {{W(h + "/sub/Game.atr"), true, false}}, true, true},
        {"g/Game.atr", {{W(mDir / "")}}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " under " + U8(c.sources[0].path) + (c.recursive ? " recursive" : ""));
        QVGameLibrary lib;
        lib.SetConfigDir((mDir / "").c_str());
        FakeScan scan;
        scan.Install(lib);
        lib.GetGames() = {Game(L"Alpha", {L"/a.atr"}), Game(L"Zed", {L"/z.atr"})};
        lib.SetSources(c.sources);
        GameLibrarySettings settings;
        settings.Recursive = c.recursive;
        lib.SetSettings(settings);
        std::remove(SettingsFile().c_str());
        std::remove(Cache().c_str());
        const std::string file = MakeFile(c.file);

        ASSERT_EQ(lib.AddBootedGame(W(file), true), 1) << "the game's place in name order";
        const GameEntry& game = lib.GetGames()[1];
        EXPECT_EQ(U8(game.displayName), "Game");
        EXPECT_EQ(game.playCount, 1u);
        EXPECT_GE(game.lastPlayed, (sint64)time(nullptr) - 5);
        ASSERT_EQ(game.variants.size(), 1u);
        EXPECT_EQ(U8(game.variants[0].label), "ATR");
        EXPECT_EQ(game.variants[0].fileSize, 7u);
        ASSERT_EQ(Saved().size(), 3u);
        EXPECT_EQ(Saved()[1].playCount, 1u);
        EXPECT_EQ(scan.log, "cancel2 ") << "no scan to start again";

        ASSERT_EQ(lib.GetSources().size(), c.sources.size() + c.addsSource);
        EXPECT_EQ(std::ifstream(SettingsFile()).good(), c.addsSource);
        if (c.addsSource) {
            const GameSource& added = lib.GetSources().back();
            EXPECT_EQ(U8(added.path), file);
            EXPECT_TRUE(added.isFile);
            EXPECT_FALSE(added.isArchive);
            const std::string text = Read(SettingsFile());
            EXPECT_NE(text.find("\"" + file + "\""), std::string::npos) << text;
        }
        // Booted again: found, no second source.
        EXPECT_EQ(lib.AddBootedGame(W(file), true), 1);
        EXPECT_EQ(lib.GetGames()[1].playCount, 2u);
        EXPECT_EQ(lib.GetSources().size(), c.sources.size() + c.addsSource);
    }
}

// A zip member booted: an archive source unless one is there, saved to the settings; the game
// named from the member's file name, size 0, the extension in upper case as label, in the
// archive's folder; and always a scan to find the archive's other members. Members of no game
// type and gzip paths (no member name) add nothing.
TEST_F(GameLibraryPlayTest, BootedArchiveMembers) {
    const KQStringW pack = W(mDir / "g/pack.zip");
    const KQStringW first = QVMakeVFSPathForZipFile(pack.c_str(), L"Game.xex");
    ASSERT_EQ(mLib.AddBootedGame(first, true), 0);
    ASSERT_EQ(mLib.GetSources().size(), 1u);
    EXPECT_EQ(mLib.GetSources()[0].path, pack);
    EXPECT_TRUE(mLib.GetSources()[0].isArchive);
    EXPECT_FALSE(mLib.GetSources()[0].isFile);
    {
        KQRegistryAppKey key("GameLibrary", false, false);
        KQStringW stored;
        EXPECT_TRUE(key.getString("Source0.Path", stored));
        EXPECT_EQ(stored, pack);
        EXPECT_TRUE(key.getBool("Source0.IsArchive", false));
    }
    const GameEntry& game = mLib.GetGames()[0];
    EXPECT_EQ(U8(game.displayName), "Game");
    EXPECT_EQ(game.folder, pack);
    EXPECT_EQ(game.playCount, 1u);
    ASSERT_EQ(game.variants.size(), 1u);
    EXPECT_EQ(game.variants[0].path, first);
    EXPECT_EQ(game.variants[0].archivePath, pack);
    EXPECT_EQ(game.variants[0].type, kGameVariant_Executable);
    EXPECT_EQ(game.variants[0].fileSize, 0u);
    EXPECT_EQ(U8(game.variants[0].label), "XEX");
    EXPECT_EQ(Saved().size(), 1u);
    EXPECT_EQ(mScan.log, "cancel0 start1 ") << "always a scan";

    // A second member of the same archive while that scan runs: stopped, no second source,
    // started again.
    mScan.log.clear();
    const KQStringW second = QVMakeVFSPathForZipFile(pack.c_str(), L"sub/3D_TIC-TAC-TOE (1983)(Demo).Atr");
    ASSERT_EQ(mLib.AddBootedGame(second, true), 0);
    EXPECT_EQ(U8(mLib.GetGames()[0].displayName), "3d Tic-Tac-Toe");
    EXPECT_EQ(U8(mLib.GetGames()[0].variants[0].label), "ATR");
    EXPECT_EQ(mLib.GetSources().size(), 1u);
    EXPECT_EQ(mScan.log, "cancel1 start2 ");

    mScan.log.clear();
    const struct {
        KQStringW path;
        bool running;
        const char* log;
    } refused[] = {
        {QVMakeVFSPathForZipFile(pack.c_str(), L"readme.txt"), true, "cancel2 start2 "},
        {QVMakeVFSPathForZipFile(pack.c_str(), L"docs/README"), false, "cancel2 "},
        {QVMakeVFSPathForZipFile(W(mDir / "other.zip").c_str(), L"tune.sap"), true, "cancel2 start2 "},
        {QVMakeVFSPathForGZipFile(W(mDir / "game.atr.gz").c_str()), false, "cancel2 "},
    };
    for (const auto& r : refused) {
        mScan.log.clear();
        mScan.running = r.running;
        std::remove(Cache().c_str());
        EXPECT_EQ(mLib.AddBootedGame(r.path, true), -1) << U8(r.path);
        EXPECT_EQ(mScan.log, r.log) << U8(r.path);
        EXPECT_FALSE(CacheExists());
        EXPECT_EQ(mLib.GetSources().size(), 1u);
        EXPECT_EQ(mLib.GetGames().size(), 2u);
    }
}

// The scan brought to rest first: waiting results taken over (the booted file found in them,
// its history kept, no new scan); a running scan stopped before the list changes and started
// again after, also when the file cannot be added.
TEST_F(GameLibraryPlayTest, BootingAroundTheScan) {
    const std::string file = MakeFile("g/Game.atr");
    mLib.SetSources({{W(mDir / "g")}});
    mLib.GetGames() = {Game(L"Old", {L"/old.atr"})};
    GameEntry scanned = Game(L"Game", {});
    GameVariant v;
    v.path = W(file);
    v.label = L"ATR";
    scanned.variants.push_back(v);
    scanned.playCount = 4;
    mScan.results = {Game(L"Alpha", {L"/a.atr"}), scanned};
    mScan.waiting = true;
    mScan.running = true;
    EXPECT_EQ(mLib.AddBootedGame(W(file), true), 1);
    EXPECT_EQ(mScan.log, "consume1 cancel2 ");
    EXPECT_EQ(mLib.GetGames()[1].playCount, 5u);
    EXPECT_EQ(Saved()[1].playCount, 5u);

    mScan.log.clear();
    mScan.running = true;
    const std::string other = MakeFile("g/Other.xex");
    EXPECT_EQ(mLib.AddBootedGame(W(other), true), 2);
    EXPECT_EQ(mScan.log, "cancel2 start3 ") << "stopped before the list changed, started again after";

    mScan.log.clear();
    std::remove(Cache().c_str());
    const struct {
        std::string path;
        bool running;
        const char* log;
    } refused[] = {
        {mDir / "g/Missing.atr", true, "cancel3 start3 "},
        {mDir / "g", false, "cancel3 "},
        {MakeFile("g/notes.txt"), true, "cancel3 start3 "},
        {"file://" + mDir / "g/Game.xex", true, "cancel3 start3 "},
    };
    for (const auto& r : refused) {
        mScan.log.clear();
        mScan.running = r.running;
        EXPECT_EQ(mLib.AddBootedGame(W(r.path), true), -1) << r.path;
        EXPECT_EQ(mScan.log, r.log) << r.path;
    }
    EXPECT_FALSE(CacheExists());
    EXPECT_EQ(mLib.GetGames().size(), 3u);
    EXPECT_EQ(mLib.GetSources().size(), 1u);
}

}  // namespace gamelibplay_test

namespace gamelibplay_test {

// With the library's own scan: a booted archive member takes its archive as a source and the
// rescan that follows finds the archive's other games; a booted plain file becomes a game built
// the way the scan builds it.
TEST_F(GameLibraryPlayTest, BootingWithTheRealScan) {
    QVGameLibrary lib;
    lib.SetConfigDir((mDir / "real/").c_str());
    std::filesystem::create_directories(mDir / "real");
    const std::string plain = MakeFile("games/Star Raiders (PAL).atr");
    EXPECT_EQ(lib.AddBootedGame(W(plain), true), 0);
    ASSERT_EQ(lib.GetGames().size(), 1u);
    EXPECT_EQ(U8(lib.GetGames()[0].displayName), "Star Raiders");
    EXPECT_EQ(U8(lib.GetGames()[0].variants[0].label), "ATR");
    EXPECT_EQ(lib.GetGames()[0].playCount, 1u);
    ASSERT_EQ(lib.GetSources().size(), 1u);
    EXPECT_TRUE(lib.GetSources()[0].isFile);

    const std::string zip = mDir / "games/pack.zip";
    std::string out;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " -c \"import zipfile, sys; z = zipfile.ZipFile(sys.argv[1], 'w'); "
                                   "z.writestr('Alpha.xex', b'x' * 40); z.writestr('Beta.atr', b'y' * 40); z.close()\" '" +
                                   zip + "'",
                               &out),
              0)
        << out;
    const KQStringW member = QVMakeVFSPathForZipFile(W(zip).c_str(), L"Alpha.xex");
    EXPECT_GE(lib.AddBootedGame(member, true), 0);
    for (int i = 0; i < 500 && !lib.HasScanResults(); ++i)
        usleep(10000);
    ASSERT_TRUE(lib.HasScanResults()) << "the rescan after an archive member";
    lib.ConsumeScanResults();
    std::vector<std::string> names;
    for (const GameEntry& g : lib.GetGames())
        names.push_back(U8(g.displayName));
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta", "Star Raiders"}));
    EXPECT_EQ(lib.GetGames()[0].playCount, 1u) << "the booted member's play survives the rescan";
}

}  // namespace gamelibplay_test
