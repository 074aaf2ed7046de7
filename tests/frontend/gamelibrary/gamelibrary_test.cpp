// The game library's model: file classification, settings and sources under "GameLibrary" (read
// back through the settings file), the cache path, the purge of games without a source, the
// list order, and the naming and grouping rules against tests/frontend/gamelibrary/naming_model.py
// on the rules' examples and on generated names.
#include <frontend/gamelibrary/gamelibrary.h>

#include <base/registry.h>
#include <base/settingsfile.h>
#include <base/text.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <random>
#include <sstream>

namespace gamelibrary_test {

// The narrow string is copied out of the temporary's c_str() before that temporary dies at the end
// of the statement, so the result owns its bytes. It also ends at the first NUL, if the wide text
// holds one.
std::string U8(const KQStringW& s) { return KQTextWToU8(s.c_str(), (int)s.size()).c_str(); }
KQStringW W(const std::string& s) { return KQTextU8ToW(s.c_str(), (int)s.size()); }

TEST(GameLibraryFiles, ExtensionsByTheLastDot) {
    struct Case {
        // Directory names with a dot are in the table on purpose: in "dir.atr/file" the last dot
        // belongs to the folder, so the file has no extension and must count as nothing.
        const wchar_t* mName;
        bool mGame, mArchive, mImage;
        // Playable and typed are separate answers: "m.sap" and "z.zip" are accepted as game files
        // but expect kGameVariant_Unknown. The last row checks that an accented capital does not
        // fold to a plain "a" and pass for "atr".
        GameVariantType mType;
    } cases[] = {
        {L"a.ATR", true, false, false, kGameVariant_Disk},      {L"dir.x/file", false, false, false, kGameVariant_Unknown},
        {L"dir.atr/file", false, false, false, kGameVariant_Unknown}, {L"g.Xex", true, false, false, kGameVariant_Executable},
        {L"g.a52", true, false, false, kGameVariant_Cartridge},  {L"g.flac", true, false, false, kGameVariant_Cassette},
        {L"m.sap", true, false, false, kGameVariant_Unknown},    {L"m.VGZ", true, false, false, kGameVariant_Unknown},
        {L"z.zip", true, true, false, kGameVariant_Unknown},     {L"z.atz", true, true, false, kGameVariant_Unknown},
        {L"z.arc", true, true, false, kGameVariant_Unknown},     {L"z.gz", true, true, false, kGameVariant_Unknown},
        {L"p.JPEG", false, false, true, kGameVariant_Unknown},   {L"p.webp", false, false, true, kGameVariant_Unknown},
        {L"noext", false, false, false, kGameVariant_Unknown},   {L"trail.", false, false, false, kGameVariant_Unknown},
        {L"x.\u00C5TR", false, false, false, kGameVariant_Unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSupportedGameExtension(c.mName), c.mGame) << U8(c.mName);
        EXPECT_EQ(IsArchiveExtension(c.mName), c.mArchive) << U8(c.mName);
        EXPECT_EQ(IsSupportedImageExtension(c.mName), c.mImage) << U8(c.mName);
        // ClassifyExtension takes the text after the dot, not a path. This plain search does not
        // stop at a slash, so "dir.x/file" hands over "x/file", which must come back as unknown; a
        // name without a dot hands over an empty string.
        const wchar_t* dot = wcsrchr(c.mName, L'.');
        EXPECT_EQ(ClassifyExtension(dot ? dot + 1 : L""), c.mType) << U8(c.mName);
    }
    int games = 0;
    // The functions accept any case, so one lower-case spelling of each extension is enough here.
    // Each accepted one adds 1; a total below 25 means that some extension of the list was
    // refused.
    for (const wchar_t* e : {L"atr", L"atx", L"xfd", L"dcm", L"pro", L"xex", L"obx", L"com", L"exe", L"bas", L"car",
                             L"rom", L"bin", L"a52", L"cas", L"wav", L"flac", L"ogg", L"atz", L"zip", L"gz", L"sap",
                             L"vgm", L"vgz", L"arc"})
        games += IsSupportedGameExtension((std::wstring(L"f.") + e).c_str());
    EXPECT_EQ(games, 25);
}

class GameLibrarySettingsTest : public ::testing::Test {
protected:
    // Held in an optional so that emplace() can replace the store with an empty one, both for each
    // test and in the middle of one.
    std::optional<KQRegistryProviderMemory> mStore;
    void SetUp() override {
        mStore.emplace();
        KQSetRegistryProvider(&*mStore);
    }
    // The provider is unhooked here because mStore is destroyed with the fixture, after TearDown,
    // and the registry must not keep pointing at it.
    void TearDown() override { KQSetRegistryProvider(nullptr); }
};

// Stored ranges, a missing source path skipped, the save order and stale indices, a missing key
// changing nothing; what the library writes reads back through the settings file.
TEST_F(GameLibrarySettingsTest, RegistryValues) {
    QVGameLibrary lib;
    GameLibrarySettings custom;
    custom.Recursive = false;
    custom.ViewMode = 0;
    lib.SetSettings(custom);
    // The braces of a source are path, isArchive, isFile, in that order; with both flags false it
    // is a folder.
    lib.SetSources({{L"/keep", false, false}});
    lib.LoadSettingsFromRegistry();
    EXPECT_FALSE(lib.GetSettings().Recursive) << "no key: nothing changes";
    EXPECT_EQ(lib.GetSources().size(), 1u);

    {
        // The block ends the key's lifetime before the library reads the same values back.
        KQRegistryAppKey key("GameLibrary", true, false);
        // The sizes here are outside what the library accepts, and the results are not the nearest
        // bound: -1 and, further down, 7 both give a GridSize of 1, while a ListSize of 3 gives 0
        // although 2 is accepted. ViewMode has no such check, so 5 is kept.
        key.setInt("GridSize", -1);
        key.setInt("ListSize", 3);
        key.setInt("ViewMode", 5);
        // Three sources are announced but Source1 has no path. It is skipped rather than ending
        // the loop, so Source2 lands at index 1 of the loaded list.
        key.setInt("SourceCount", 3);
        key.setString("Source0.Path", L"/games");
        key.setString("Source2.Path", L"/one.atr");
        key.setBool("Source2.IsFile", true);
        key.setBool("Recursive", false);
    }
    lib.LoadSettingsFromRegistry();
    GameLibrarySettings s = lib.GetSettings();
    EXPECT_EQ(s.GridSize, 1);
    EXPECT_EQ(s.ListSize, 0);
    EXPECT_EQ(s.ViewMode, 5);
    EXPECT_FALSE(s.Recursive);
    // No value was stored for this setting, so the load must leave it on.
    EXPECT_TRUE(s.CrossFolderArt);
    ASSERT_EQ(lib.GetSources().size(), 2u);
    EXPECT_EQ(U8(lib.GetSources()[0].path), "/games");
    EXPECT_TRUE(lib.GetSources()[1].isFile);
    {
        KQRegistryAppKey key("GameLibrary", true, false);
        key.setInt("GridSize", 7);
        key.setInt("ListSize", 2);
    }
    lib.LoadSettingsFromRegistry();
    EXPECT_EQ(lib.GetSettings().GridSize, 1);
    EXPECT_EQ(lib.GetSettings().ListSize, 2);

    // Saved into an empty store with three sources, then with one: the values in the tabled
    // order, the third source's left behind.
    mStore.emplace();
    // emplace() has destroyed the earlier store and built an empty one, so the new object is
    // registered before the library writes anything. Values from the first half of the test can
    // then not show up in the file.
    KQSetRegistryProvider(&*mStore);
    lib.SetSources({{L"/s0", false, false}, {L"/s1", false, false}, {L"/one.atr", false, true}});
    s.GridSize = 2;
    lib.SetSettings(s);
    lib.SaveSettingsToRegistry();
    // The second save overwrites the Source0 values and sets SourceCount to 1, but does not delete
    // the values of indices 1 and 2. The file is expected to still contain "/one.atr" under
    // Source2.
    lib.SetSources({{L"/zip/a.zip", true, false}});
    lib.SaveSettingsToRegistry();
    QVTestTempDir dir;
    const std::string file = dir / "settings.ini";
    QVUISaveRegistry(W(file).c_str());
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string written = text.str();
    // The quotes are part of the search text, so a name cannot match inside a longer one. Entries
    // with a value check the content as well as the place; "Source1.Path" is checked for presence
    // alone.
    const char* order[] = {"\"Recursive\"", "\"CrossFolderArt\"", "\"ShowOnStartup\"", "\"AddBootedToLibrary\"",
                           "\"ViewMode\"",  "\"GridSize\"",       "\"ListSize\"",      "\"SourceCount\" = 1",
                           "\"Source0.Path\" = \"/zip/a.zip\"", "\"Source0.IsArchive\" = 1", "\"Source0.IsFile\" = 0",
                           "\"Source1.Path\"", "\"Source2.Path\" = \"/one.atr\"", "\"Source2.IsFile\" = 1"};
    size_t at = 0;
    for (const char* v : order) {
        // Each search starts at the beginning of the text and finds the first occurrence, which
        // must lie after the previous one. As the position starts at 0, even the first value needs
        // something in front of it.
        const size_t found = written.find(v);
        ASSERT_NE(found, std::string::npos) << v << "\n" << written;
        EXPECT_GT(found, at) << v << " out of order\n" << written;
        at = found;
    }

    // Read back by a fresh store through the settings file.
    KQRegistryProviderMemory fresh;
    // Reading into a second, empty store proves that the values come from the file and not from
    // what the save left in memory.
    KQSetRegistryProvider(&fresh);
    QVUILoadRegistry(W(file).c_str());
    QVGameLibrary back;
    back.LoadSettingsFromRegistry();
    // SourceCount was saved as 1, so the loop over the sources stops before the leftover Source1
    // and Source2 values.
    ASSERT_EQ(back.GetSources().size(), 1u) << "the stale third source is unreachable";
    EXPECT_TRUE(back.GetSources()[0].isArchive);
    EXPECT_EQ(back.GetSettings().GridSize, 2);
    EXPECT_FALSE(back.GetSettings().Recursive);
    // The fresh store is a local of this test, so the provider goes back to the fixture's store
    // before the local is destroyed.
    KQSetRegistryProvider(&*mStore);
}

TEST(GameLibraryModel, CachePathAndListOrder) {
    QVGameLibrary lib;
    // The separator is added when it is missing and not doubled when it is there. With an empty
    // directory none is added, since "/gamelibrary.json" would point at the root instead of a
    // relative file.
    for (const char* dir : {"/a/b/", "/a/b"}) {
        lib.SetConfigDir(dir);
        EXPECT_STREQ(lib.GetCachePath().c_str(), "/a/b/gamelibrary.json");
    }
    lib.SetConfigDir("");
    EXPECT_STREQ(lib.GetCachePath().c_str(), "gamelibrary.json");

    std::vector<GameEntry> list(5);
    // The names separate a plain comparison by character code from one that ignores case: by code
    // "B" comes before "a", a prefix such as "a" comes before "ab", and the accented letter
    // follows all ASCII letters.
    const wchar_t* names[] = {L"b", L"B", L"ab", L"a", L"\u00E9"};
    for (size_t i = 0; i < list.size(); ++i)
        list[i].displayName = names[i];
    QVGameLibrary::SortEntries(list);
    std::string order;
    for (const GameEntry& g : list)
        order += U8(g.displayName) + " ";
    EXPECT_EQ(order, "B a ab b \xC3\xA9 ");
}

// Each pair is a variant's path and its archive path, the latter empty for a plain file. An empty
// list gives a game without variants, which no source can cover.
GameEntry Game(std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> variants) {
    GameEntry g;
    for (const auto& [path, archive] : variants) {
        GameVariant v;
        v.path = path;
        v.archivePath = archive;
        g.variants.push_back(v);
    }
    return g;
}

// Which games a purge keeps, source kind by kind; a folder typed with a final separator covers
// what it names; archive members found in a folder stay with it.
TEST(GameLibraryModel, PurgeKeepsTheGamesASourceCovers) {
    // A file source needs the exact path, including case. A folder source covers what lies below
    // it at any depth, so "/g" covers neither "/games/y.xex" nor the path "/g" itself. Archive
    // members are matched by their archivePath, not by the encoded path: "/g" keeps a member of
    // "/g/a.zip", while an archive source does not keep a plain variant whose own path is the
    // archive. One covered variant is enough to keep the whole game.
    struct Case {
        GameSource mSource;
        GameEntry mGame;
        bool mKept;
    } cases[] = {
        {{L"/g/x.atr", false, true}, Game({{L"/g/x.atr", L""}}), true},
        {{L"/g/x.atr", false, true}, Game({{L"/g/X.atr", L""}}), false},
        {{L"/g", false, false}, Game({{L"/g/sub/deep/y.xex", L""}}), true},
        {{L"/g", false, false}, Game({{L"/games/y.xex", L""}}), false},
        {{L"/g", false, false}, Game({{L"/g", L""}}), false},
        {{L"/g/", false, false}, Game({{L"/g/y.xex", L""}}), true},
        {{L"/g//", false, false}, Game({{L"/g\\y.xex", L""}}), true},
        {{L"/", false, false}, Game({{L"/y.xex", L""}}), true},
        {{L"/g", false, false}, Game({{L"zip://%2Fg%2Fa.zip!y.xex", L"/g/a.zip"}}), true},
        {{L"/h", false, false}, Game({{L"zip://%2Fg%2Fa.zip!y.xex", L"/g/a.zip"}}), false},
        {{L"/g/a.zip", true, false}, Game({{L"zip://%2Fg%2Fa.zip!y.xex", L"/g/a.zip"}}), true},
        {{L"/g/a.zip", true, false}, Game({{L"/g/a.zip", L""}}), false},
        {{L"/g", false, false}, Game({}), false},
        {{L"/g", false, false}, Game({{L"/other/a.atr", L""}, {L"/g/b.atr", L""}}), true},
    };
    for (const Case& c : cases) {
        QVGameLibrary lib;
        // GetGames() hands out the library's own list, so the game is put in directly, with no
        // scan or cache involved.
        lib.GetGames().push_back(c.mGame);
        lib.SetSources({c.mSource});
        lib.PurgeRemovedSourceEntries();
        EXPECT_EQ(lib.GetGames().size(), c.mKept ? 1u : 0u)
            << U8(c.mSource.path) << " " << (c.mGame.variants.empty() ? "" : U8(c.mGame.variants[0].path));
    }
    QVGameLibrary lib;
    lib.GetGames() = {Game({{L"/g/a.atr", L""}}), Game({{L"/h/b.atr", L""}}), Game({{L"/g/c.atr", L""}})};
    lib.SetSources({{L"/g", false, false}});
    lib.PurgeRemovedSourceEntries();
    ASSERT_EQ(lib.GetGames().size(), 2u);
    EXPECT_EQ(U8(lib.GetGames()[1].variants[0].path), "/g/c.atr") << "order kept";
    // Having no sources is a valid state that empties the list; it does not mean that the purge is
    // skipped.
    lib.SetSources({});
    lib.PurgeRemovedSourceEntries();
    EXPECT_TRUE(lib.GetGames().empty());
}

// The rules' own examples.
TEST(GameLibraryNames, TheRulesExamples) {
    // The results fit a single pass: disk suffix first, then round brackets, then square ones.
    // "Game - Disk 1 (PAL)" keeps its disk part because the name did not yet end with it, and
    // "Game (1983) [a]" keeps the year, yet "Game [a] (PAL)" loses both. The disk suffix must
    // match in case and have a number; tags ignore case. An unknown tag such as "USA" blocks the
    // year before it too, and a name that would become empty or blank stays whole.
    const std::pair<const char*, const char*> canonical[] = {
        {"Ultima IV - Disk 2", "Ultima IV"},      {"Ultima IV - disk 2", "Ultima IV - disk 2"},
        {"Ultima IV -Disk 2", "Ultima IV -Disk 2"}, {"Ultima IV - Disk ", "Ultima IV - Disk "},
        {"Game - Disk 1 (PAL)", "Game - Disk 1"}, {"Archon (1983)(Demo)", "Archon"},
        {"Archon (1983) (USA)", "Archon (1983) (USA)"}, {"Game (PAL, V2)", "Game"},
        {"Game (NTSC,)", "Game"},                 {"Game (PAL,,NTSC)", "Game (PAL,,NTSC)"},
        {"Game ( , PAL)", "Game ( , PAL)"},       {"Game ()", "Game"},
        {"(Demo)", "(Demo)"},                     {"   (Demo)", "   (Demo)"},
        {"Game (1983) [a]", "Game (1983)"},       {"Game [a] (PAL)", "Game"},
        {"Game (DEMO)", "Game"},                  {"Game (Pal)", "Game"},
        {"Game (p)", "Game (p)"},                 {"Game (v)", "Game (v)"},
        {"Game (12345)", "Game (12345)"},         {"Game  ", "Game  "},
    };
    for (const auto& [in, out] : canonical)
        EXPECT_EQ(U8(ExtractCanonicalName(W(in))), out) << in;
    // Underscores become spaces, and a letter starts a new word after a space or hyphen but not
    // after an apostrophe or digit, hence "Do's" and "3d".
    const std::pair<const char*, const char*> display[] = {
        {"PAC-MAN", "Pac-Man"},         {"star_raiders", "Star Raiders"}, {"MR. DO'S CASTLE", "Mr. Do's Castle"},
        {"Ms_Pac-Man", "Ms Pac-Man"},   {"1942", "1942"},                 {"3D_TIC-TAC-TOE", "3d Tic-Tac-Toe"},
    };
    for (const auto& [in, out] : display)
        EXPECT_EQ(U8(CleanDisplayName(W(in))), out) << in;
    // The label is what the stem has beyond the canonical name, with separators and brackets
    // trimmed at its two ends, then the upper-case extension. " (1983)(Demo)" therefore keeps its
    // inner brackets and becomes "1983)(Demo". With nothing left over, the extension stands alone.
    EXPECT_EQ(U8(BuildVariantLabel(L"Ultima IV - Disk 2", L"Ultima IV", L"atr")), "Disk 2, ATR");
    EXPECT_EQ(U8(BuildVariantLabel(L"Archon (1983)(Demo)", L"Archon", L"xex")), "1983)(Demo, XEX");
    EXPECT_EQ(U8(BuildVariantLabel(L"Archon", L"Archon", L"xex")), "XEX");
}

// Makes a game of a single file with the naming functions under test, giving GroupVariants its
// ungrouped input. An empty extension leaves out the dot.
GameEntry OneFile(const std::wstring& folder, const std::wstring& stem, const std::wstring& ext) {
    GameEntry g;
    g.folder = KQStringW(folder.c_str(), folder.size());
    const KQStringW stemW(stem.c_str(), stem.size());
    g.canonicalName = ExtractCanonicalName(stemW);
    g.displayName = CleanDisplayName(g.canonicalName);
    GameVariant v;
    const std::wstring path = folder + L"/" + stem + (ext.empty() ? L"" : L"." + ext);
    v.path = KQStringW(path.c_str(), path.size());
    v.type = ClassifyExtension(ext.c_str());
    // The label is made from the untouched stem, since the canonical name has already lost the
    // tags that tell the variants apart.
    v.label = BuildVariantLabel(stemW, g.canonicalName, ext.c_str());
    g.variants.push_back(v);
    return g;
}

// Grouping: one folder, two tags, one game; two folders, two games; a file found twice, one
// variant; the first entry's art and history; names made distinct by the folders' names.
TEST(GameLibraryNames, GroupingAndDisambiguation) {
    // The stems differ in case as well as in tag: "Game" and "game" are one game within a folder,
    // so the six entries come down to three.
    std::vector<GameEntry> list = {OneFile(L"/g", L"Game (PAL)", L"atr"), OneFile(L"/g", L"game (ntsc)", L"atr"),
                                   OneFile(L"/h", L"Game (PAL)", L"atr"), OneFile(L"/h", L"game (ntsc)", L"atr"),
                                   OneFile(L"/d", L"Dup - Disk 1", L"atr"), OneFile(L"/d", L"Dup - Disk 1", L"atr")};
    list[0].artPath = L"/g/art.png";
    list[0].playCount = 3;
    list[1].playCount = 9;
    QVGameLibrary::GroupVariants(list);
    ASSERT_EQ(list.size(), 3u);
    ASSERT_EQ(list[0].variants.size(), 2u);
    // Variants are ordered by label without regard to case. By character code "PAL" would come
    // before "ntsc", as capitals have lower codes.
    EXPECT_EQ(U8(list[0].variants[0].label), "ntsc, ATR");
    EXPECT_EQ(U8(list[0].variants[1].label), "PAL, ATR");
    EXPECT_EQ(U8(list[0].artPath), "/g/art.png");
    // The counts 3 and 9 are neither added nor compared; the value of the first entry stays.
    EXPECT_EQ(list[0].playCount, 3u);
    // Both entries have the same path, so one is dropped. The survivor then loses "Disk 1" from
    // its label, because there is no other variant to tell it from.
    ASSERT_EQ(list[2].variants.size(), 1u);
    EXPECT_EQ(U8(list[2].variants[0].label), "ATR") << "one variant left shows its extension";

    std::vector<GameEntry> games(3);
    const wchar_t* folders[] = {L"/roms/ARCADE_CLASSICS", L"/backup/demos", L"/other/demos"};
    for (size_t i = 0; i < 3; ++i) {
        games[i].displayName = L"Game";
        games[i].folder = folders[i];
    }
    games.emplace_back();
    games.back().displayName = L"Alone";
    games.back().folder = L"/x/y";
    // A shared name gets the last part of its folder, cleaned like a display name, in front. The
    // two "demos" folders give the same prefix, so those games still share a name afterwards; a
    // name that occurs once is left alone.
    QVGameLibrary::DisambiguateNames(games);
    EXPECT_EQ(U8(games[0].displayName), "Arcade Classics \u2014 Game");
    EXPECT_EQ(U8(games[1].displayName), "Demos \u2014 Game");
    EXPECT_EQ(U8(games[2].displayName), "Demos \u2014 Game") << "one pass only";
    EXPECT_EQ(U8(games[3].displayName), "Alone");
}

// EXPECT is used because the fatal ASSERT macros need a function returning void. After a failed
// command the test goes on with whatever was printed, and the caller's line counts fail as well.
std::string RunModel(const std::string& cmd) {
    std::string out;
    EXPECT_EQ(QVTestRunCommand(cmd, &out), 0) << cmd << "\n" << out;
    return out;
}

std::string Model() { return std::string(QV_PYTHON3) + " '" + QVTestSourceDir(__FILE__) + "/naming_model.py'"; }

// Generated names: tags, commas, brackets, disk suffixes, cases and separators in random
// orders, against the model: 10,000 names through the three naming functions, then 3,000 files
// in 40 folders grouped.
TEST(GameLibraryNames, GeneratedNamesAgreeWithTheModel) {
    // The fixed seed makes a build produce the same names on every run, so a failure can be
    // repeated. The order of the draws within one + expression is left to the compiler, so another
    // compiler may get other names; both sides still see the same ones through the input file.
    std::mt19937 rng(2612);
    const std::vector<std::wstring> words = {L"Star", L"RAIDERS", L"pac_man", L"Mr. Do's", L"3d", L"ultima", L"Game",
                                             L"x", L"\u00C9t\u00E9", L"-", L"Zork II"};
    // Recognised tags are mixed with near misses such as "p" and "12345", and with empty and blank
    // ones, so that stripping is often stopped partway.
    const std::vector<std::wstring> tags = {L"PAL", L"ntsc", L"1983", L"Demo", L"v2", L"S12", L"p", L"USA", L"osb",
                                            L"", L" ", L"128", L"cload", L"Source", L"mj", L"12345", L"b", L"G"};
    const auto pick = [&](const std::vector<std::wstring>& v) { return v[rng() % v.size()]; };
    // Joins one to three words, adds a disk suffix to about a third of the names and then up to
    // three groups of tags, for example "Star_RAIDERS - Disk 2 (PAL, v2)".
    const auto name = [&] {
        std::wstring s;
        const int n = 1 + (int)(rng() % 3);
        for (int i = 0; i < n; ++i)
            s += (i ? (rng() % 4 ? L" " : L"_") : L"") + pick(words);
        if (rng() % 3 == 0)
            s += L" - Disk " + std::to_wstring(rng() % 4);
        for (int g = (int)(rng() % 4); g > 0; --g) {
            switch (rng() % 4) {
                case 0: s += (rng() % 2 ? L" (" : L"(") + pick(tags) + L")"; break;
                // About one group in five ends with a comma before the bracket, the form that is
                // still accepted in "Game (NTSC,)".
                case 1: s += L" (" + pick(tags) + L"," + (rng() % 2 ? L" " : L"") + pick(tags) + (rng() % 5 ? L")" : L",)"); break;
                case 2: s += L" [" + pick(tags) + L"]"; break;
                default: s += (rng() % 2 ? L"  " : L""); break;
            }
        }
        return s;
    };
    // "atr" and "ATR" give the same label but different paths, so grouping also meets variants
    // whose labels are equal.
    const std::vector<std::wstring> exts = {L"atr", L"xex", L"car", L"cas", L"ATR", L"rom"};
    QVTestTempDir dir;
    {
        std::ofstream names(dir / "names.txt", std::ios::binary);
        std::vector<std::string> expected;
        std::vector<std::pair<std::wstring, std::wstring>> inputs;
        for (int i = 0; i < 10000; ++i) {
            inputs.push_back({name(), pick(exts)});
            names << U8(KQStringW(inputs.back().first.c_str())) << "\t" << U8(KQStringW(inputs.back().second.c_str())) << "\n";
        }
        // Closing flushes the buffered lines; the model is a separate process and must find the
        // complete file.
        names.close();
        std::istringstream model(RunModel(Model() + " names '" + (dir / "names.txt") + "'"));
        std::string line;
        int i = 0, differ = 0;
        // Line i of the model's output belongs to input i. The loop ends with the shorter side,
        // and the count checked after it shows when the model printed too few lines.
        for (; std::getline(model, line) && i < (int)inputs.size(); ++i) {
            const KQStringW stem(inputs[i].first.c_str());
            const KQStringW canon = ExtractCanonicalName(stem);
            const std::string ours =
                U8(canon) + "\t" + U8(CleanDisplayName(canon)) + "\t" + U8(BuildVariantLabel(stem, canon, inputs[i].second.c_str()));
            // The counter moves for every differing line, but only the first ten are printed, so a
            // broad mismatch does not flood the log.
            if (ours != line && differ++ < 10)
                ADD_FAILURE() << "name " << U8(stem) << "\n ours  " << ours << "\n model " << line;
        }
        EXPECT_EQ(i, 10000);
        EXPECT_EQ(differ, 0);
    }

    std::ofstream files(dir / "files.txt", std::ios::binary);
    std::vector<GameEntry> list;
    for (int i = 0; i < 3000; ++i) {
        const std::wstring folder = L"/lib/f" + std::to_wstring(rng() % 40);
        const std::wstring ext = pick(exts);
        // A third of the files are called "Game". That makes about 1,000 of them on at most 240
        // paths (40 folders, 6 extensions), so repeated paths and large groups are certain to
        // occur.
        const std::wstring stem = rng() % 3 ? name() : L"Game";
        list.push_back(OneFile(folder, stem, ext));
        // The variant type goes along as a number, so the model receives the library's
        // classification together with each file.
        files << U8(KQStringW(folder.c_str())) << "\t" << U8(KQStringW(stem.c_str())) << "\t" << U8(KQStringW(ext.c_str()))
              << "\t" << (int)ClassifyExtension(ext.c_str()) << "\n";
    }
    files.close();
    // Grouping shortens the list in place. The input file was written beforehand, in the original
    // order, which matters because the first entry of a group decides what is kept.
    QVGameLibrary::GroupVariants(list);
    std::istringstream model(RunModel(Model() + " group '" + (dir / "files.txt") + "'"));
    std::string line;
    size_t g = 0;
    int differ = 0;
    for (; std::getline(model, line) && g < list.size(); ++g) {
        // A line holds the folder, the canonical name and then a label and path for each variant.
        // Comparing whole lines by position checks the order of games and variants as well as
        // their content.
        std::string ours = U8(list[g].folder) + "\t" + U8(list[g].canonicalName);
        for (const GameVariant& v : list[g].variants)
            ours += "\t" + U8(v.label) + "\t" + U8(v.path);
        if (ours != line && differ++ < 10)
            ADD_FAILURE() << "game " << g << "\n ours  " << ours << "\n model " << line;
    }
    // Fails when the model reports fewer games than the library made, which the loop would
    // otherwise pass over.
    EXPECT_EQ(g, list.size());
    EXPECT_EQ(differ, 0);
}

}  // namespace gamelibrary_test
