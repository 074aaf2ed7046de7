// Cover-art matching: the canonical key before the display key, the image in the game's folder
// before one below it before one anywhere (only with CrossFolderArt), folder prefixes that are
// not parents, letter case, games that already have art, image keys, and archive images.
#include <frontend/gamelibrary/gamelibrary.h>

#include <base/text.h>

#include <gtest/gtest.h>

#include <vector>

namespace gamelibart_test {

// The std::string return value copies the characters before the temporary made by KQTextWToU8 is
// destroyed, so the result may outlive it. Comparing in UTF-8 also lets a failed expectation print
// readable text.
std::string U8(const KQStringW& s) { return KQTextWToU8(s.c_str(), (int)s.size()).c_str(); }

// The folder is handed in directly, and the entry gets no variants, so a row can pair any names
// with any folder without inventing a game file. Leaving out the last argument gives an empty
// artPath, the state of a game that still needs art.
GameEntry Game(const wchar_t* canonical, const wchar_t* display, const wchar_t* folder, const wchar_t* art = L"") {
    GameEntry g;
    g.canonicalName = canonical;
    g.displayName = display;
    g.folder = folder;
    g.artPath = art;
    return g;
}

TEST(GameLibraryArt, Table) {
    struct Case {
        const char* mWhat;
        GameEntry mGame;
        // Order matters when several images rank equally, since the first listed is taken: for
        // folder /g/a, b/c/archon.png and d/archon.png are both below it, and the row expects the
        // one under b/c.
        std::vector<KQStringW> mImages;
        bool mCrossFolder;
        // The expected path is spelled exactly as in mImages, because letter case is folded for
        // matching only; an empty string means the game must end without art.
        const wchar_t* mArt;
    } cases[] = {
        {"canonical key", Game(L"Star_Raiders", L"Star Raiders", L"/g"), {L"/g/star_raiders.png"}, false,
         L"/g/star_raiders.png"},
        {"display key", Game(L"Star_Raiders", L"Star Raiders", L"/g"), {L"/g/Star Raiders.jpg"}, false,
         L"/g/Star Raiders.jpg"},
        {"canonical key before the display key, whatever the place",
         Game(L"Star_Raiders", L"Star Raiders", L"/g"), {L"/g/Star Raiders.jpg", L"/g/sub/Star_Raiders.png"}, false,
         L"/g/sub/Star_Raiders.png"},
        {"same folder before a subfolder before anywhere", Game(L"Archon", L"Archon", L"/g/a"),
         {L"/x/archon.png", L"/g/a/b/c/archon.png", L"/g/a/archon.bmp", L"/g/a/d/archon.png"}, true,
         L"/g/a/archon.bmp"},
        {"a subfolder at any depth before anywhere", Game(L"Archon", L"Archon", L"/g/a"),
         {L"/x/archon.png", L"/g/a/b/c/archon.png", L"/g/a/d/archon.png"}, true, L"/g/a/b/c/archon.png"},
        {"a folder that only begins with the game's is not below it", Game(L"Archon", L"Archon", L"/games/Archon"),
         {L"/games/Archon2/archon.png"}, false, L""},
        {"... but the anywhere pass takes it", Game(L"Archon", L"Archon", L"/games/Archon"),
         {L"/games/Archon2/archon.png", L"/other/archon.png"}, true, L"/games/Archon2/archon.png"},
        {"the game's parent folder is not below it", Game(L"Archon", L"Archon", L"/games/Archon"),
         {L"/games/archon.png"}, false, L""},
        {"disambiguated display name: the canonical key still finds it",
         Game(L"Name", L"Folder \u2014 Name", L"/g/Folder"), {L"/g/Folder/name.png"}, false, L"/g/Folder/name.png"},
        {"folders compare with their case", Game(L"Archon", L"Archon", L"/g/a"), {L"/G/A/ARCHON.PNG"}, false, L""},
        {"names fold only ASCII letters", Game(L"\u00C9t\u00E9", L"\u00C9t\u00E9", L"/g"),
         {L"/g/\u00E9t\u00E9.png", L"/g/\u00C9T\u00E9.png"}, false, L"/g/\u00C9T\u00E9.png"},
        {"a game with art keeps it", Game(L"Archon", L"Archon", L"/g", L"/far/away.png"), {L"/g/archon.png"}, true,
         L"/far/away.png"},
        {"an image without an extension", Game(L"Cover", L"Cover", L"/g"), {L"/g/cover"}, false, L"/g/cover"},
        {"only the last dot cuts the key", Game(L"a.b", L"a.b", L"/g"), {L"/g/a.png", L"/g/a.b.png"}, false,
         L"/g/a.b.png"},
        {"an image path without a folder matches a game without one", Game(L"Solo", L"Solo", L""),
         {L"solo.png"}, false, L"solo.png"},
        {"an archive image is not in the archive's folder", Game(L"Game", L"Game", L"/g/set.zip!/Disks"),
         {L"zip://%2Fg%2Fset.zip!Disks/game.png"}, false, L""},
        {"... and is taken only by the anywhere pass", Game(L"Game", L"Game", L"/g/set.zip!/Disks"),
         {L"zip://%2Fg%2Fset.zip!Disks/game.png"}, true, L"zip://%2Fg%2Fset.zip!Disks/game.png"},
        {"no image of the name", Game(L"Archon", L"Archon", L"/g"), {L"/g/archon2.png"}, true, L""},
    };
    for (Case& c : cases) {
        // A new library for each row keeps one row's CrossFolderArt setting from reaching the
        // next.
        QVGameLibrary lib;
        GameLibrarySettings s;
        s.CrossFolderArt = c.mCrossFolder;
        lib.SetSettings(s);
        // The vector holds a copy of the row's game. MatchArt changes that copy in place, so
        // c.mGame still has the original names to compare with afterwards.
        std::vector<GameEntry> games{c.mGame};
        lib.MatchArt(games, c.mImages);
        EXPECT_EQ(U8(games[0].artPath), U8(c.mArt)) << c.mWhat;
        // The display name serves as a matching key and must come out unchanged, also in the row
        // where it carries a folder prefix.
        EXPECT_EQ(U8(games[0].displayName), U8(c.mGame.displayName)) << c.mWhat;
    }
}

// Several games in one call: each takes its own image; one image may serve two games; the
// list of games keeps its order and games without a match stay without art.
TEST(GameLibraryArt, ManyGamesOneCall) {
    QVGameLibrary lib;
    GameLibrarySettings s;
    // With this true, the last game, in /h, would take /g/c.png from the anywhere pass instead of
    // staying without art.
    s.CrossFolderArt = false;
    lib.SetSettings(s);
    std::vector<GameEntry> games{Game(L"B", L"B", L"/g"), Game(L"A", L"A", L"/g"), Game(L"A", L"A", L"/g/sub"),
                                 Game(L"C", L"C", L"/h")};
    // The two games named A show the ranking from both sides. For the one in /g, both a.png and
    // sub/x/A.jpeg are within reach, and the image directly in its folder wins. For the one in
    // /g/sub, a.png lies in the parent folder and does not count, so the image below it is taken.
    lib.MatchArt(games, {L"/g/a.png", L"/g/b.webp", L"/g/sub/x/A.jpeg", L"/g/c.png"});
    EXPECT_EQ(U8(games[0].artPath), "/g/b.webp");
    EXPECT_EQ(U8(games[1].artPath), "/g/a.png");
    EXPECT_EQ(U8(games[2].artPath), "/g/sub/x/A.jpeg");
    EXPECT_EQ(U8(games[3].artPath), "");
    // B was put in first, ahead of A, so finding it still at index 0 shows that the list was not
    // sorted by name.
    EXPECT_EQ(U8(games[0].canonicalName), "B");
}

}  // namespace gamelibart_test
