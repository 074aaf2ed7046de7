// The library picker: its size texts, letter buckets, match rule and grid columns as tables, and
// the picker in headless shell frames over a game library scanned from a folder of ca65-built
// disks and executables (two variants of one game, names starting with a digit and with two
// spaces): the desktop table, the variant chooser, the search and letter filters, leaving
// without a pick, and the Gaming Mode grid with its letter bar and a drag that is no tap.
#include "pickergames.h"
#include "sessiontestsupport.h"
#include "../gaming/gamingtestsupport.h"

#include <base/text.h>
#include <frontend/gamelibrary/gamelibrary.h>
#include <frontend/ui/gaming/gamebrowser.h>
#include <frontend/ui/netplay/librarypicker.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/uimain.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace netplaysession_test {

using namespace QVNetplayUI;

namespace librarypicker_test {

GameEntry Entry(const wchar_t* name, size_t variants) {
    GameEntry e;
    e.displayName = name;
    for (size_t i = 0; i < variants; ++i)
        e.variants.emplace_back();
    return e;
}

}  // namespace librarypicker_test

TEST(LibraryPickerTables, SizeTextsBucketsMatchesAndColumns) {
    const struct {
        uint64 bytes;
        const char* text;
    } sizes[] = {{0, "0 B"},          {512, "512 B"},         {1023, "1023 B"},      {1024, "1 KB"},
                 {1536, "1 KB"},      {1048575, "1023 KB"},   {1048576, "1.0 MB"},   {2621440, "2.5 MB"}};
    for (const auto& c : sizes)
        EXPECT_EQ(LibPickSizeText(c.bytes), c.text) << c.bytes;

    const struct {
        const wchar_t* name;
        int bucket;
    } buckets[] = {{L"Alpha", 0},   {L"alpha", 0},   {L"  zed", 25},        {L"\t Mule", 12}, {L"3D Maze", 26},
                   {L"", 26},       {L"   ", 26},    {nullptr, 26},         {L"\u00C9clair", 26}, {L"_Z", 26}};
    for (const auto& c : buckets)
        EXPECT_EQ(LibPickLetterBucket(c.name), c.bucket) << (c.name ? KQTextWToU8(c.name, -1).c_str() : "(null)");

    using librarypicker_test::Entry;
    const struct {
        GameEntry entry;
        const char* search;
        int letter;
        bool listed;
    } matches[] = {
        {Entry(L"Mixed Case Quest", 1), "", -1, true},
        {Entry(L"Mixed Case Quest", 1), "case q", -1, true},  // the caller folded "CASE Q"
        {Entry(L"Mixed Case Quest", 1), "Case", -1, false},   // the search text is the caller's to fold
        {Entry(L"Mixed Case Quest", 0), "", -1, false},       // no variants: never listed
        {Entry(L"Mixed Case Quest", 1), "", 12, true},
        {Entry(L"Mixed Case Quest", 1), "", 13, false},
        {Entry(L"  zed", 2), "zed", 25, true},
        {Entry(L"3D Maze", 1), "3d", 26, true},
        {Entry(L"\u00C9CLAIR", 1), "\xC3\xA9", -1, false},  // accented letters are not folded
        {Entry(L"\u00E9clair", 1), "\xC3\xA9", -1, true},
    };
    for (const auto& c : matches)
        EXPECT_EQ(LibPickEntryMatches(c.entry, c.search, c.letter), c.listed)
            << KQTextWToU8(c.entry.displayName.c_str(), -1).c_str() << " / " << c.search << " / " << c.letter;

    const struct {
        float width, dp;
        int columns;
    } grids[] = {{700, 1, 5}, {100, 1, 1}, {2000, 1, 6}, {1400, 2, 5}, {279, 1, 1}, {280, 1, 2}, {0, 1, 1}};
    for (const auto& c : grids)
        EXPECT_EQ(LibPickGridColumns(c.width, c.dp), c.columns) << c.width << " at " << c.dp;
}

class LibraryPickerTest : public SessionTest {
protected:
    QVTestTempDir mGames;

    void SetUp() override {
        SessionTest::SetUp();
        ResetLibraryPickerForTests();
        pickergames::CopyPickerGames(mGames / "", QVTestBuildPath("tests/roms/pickerdisk.atr"),
                                     QVTestBuildPath("tests/roms/bridgeexe.xex"));
        ASSERT_NO_FATAL_FAILURE(gamingtest::StartEmptyLibrary());
        QVGameLibrary* library = GetGameLibrary();
        GameSource source;
        source.path = KQTextU8ToW((mGames / "").c_str(), -1);
        library->SetSources({source});
        library->StartScan();
        for (int i = 0; i < 1000 && !library->HasScanResults(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(library->HasScanResults());
        State& st = GetState();
        st.pickPath = "/earlier/pick.atr";
        st.pickName = "Earlier Pick";
        st.pickSource = 2;
        st.pickVariantLabel.clear();
        st.pickLibraryEntry = st.pickLibraryVariant = -1;
    }
    void TearDown() override {
        Navigate(Screen::None);
        GameBrowser_Shutdown();
        QVUISetMode(kQVUIMode_Desktop);
        SessionTest::TearDown();
    }

    static const std::vector<GameEntry>& Games() {
        return static_cast<const QVGameLibrary*>(GetGameLibrary())->GetGames();
    }
    static int IndexOf(const char* name) {
        const std::vector<GameEntry>& games = Games();
        for (size_t i = 0; i < games.size(); ++i)
            if (KQTextWToU8(games[i].displayName.c_str(), -1) == name)
                return (int)i;
        return -1;
    }
    static std::string U8(const KQStringW& w) { return KQTextWToU8(w.c_str(), (int)w.size()).c_str(); }
    void ExpectEarlierPick() {
        const State& st = GetState();
        EXPECT_EQ(st.pickPath, "/earlier/pick.atr");
        EXPECT_EQ(st.pickName, "Earlier Pick");
        EXPECT_EQ(st.pickSource, 2);
    }
    // The picker opened over My Hosted Games, drawn twice (the first frame takes the scan over).
    void OpenPicker() {
        Navigate(Screen::MyHostedGames);
        Navigate(Screen::LibraryPicker);
        Frames(2);
        ASSERT_TRUE(Window("Pick a Game to Host"));
    }
    // One frame of the picker alone, in Gaming Mode, as Gaming Mode's dispatcher draws it.
    void GamingFrame(bool down = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.MouseDown[0] = down;
        ItemRects().clear();
        LabelRects().clear();
        ImGui::GetCurrentContext()->TestEngineHookItems = true;
        ImGui::NewFrame();
        RenderLibraryPicker();
        ImGui::EndFrame();
    }
};

TEST_F(LibraryPickerTest, TheTablePicksOneVariantAtOnceAndOffersTheChooserForSeveral) {
    ASSERT_NO_FATAL_FAILURE(OpenPicker());
    // Every game of the folder, the two variants of one as one row.
    const int maze = IndexOf("3D Maze"), rally = IndexOf("Rally Racer");
    ASSERT_GE(maze, 0);
    ASSERT_GE(rally, 0);
    EXPECT_EQ(Games().size(), 4u);
    ASSERT_EQ(Games()[(size_t)rally].variants.size(), 2u);
    for (const GameEntry& g : Games())
        EXPECT_TRUE(HasItem(U8(g.displayName).c_str())) << U8(g.displayName);

    // One variant: picked at once, and the picker goes back to where it came from.
    Click("3D Maze");
    State& st = GetState();
    EXPECT_EQ(st.screen, Screen::MyHostedGames);
    EXPECT_EQ(st.pickName, "3D Maze");
    EXPECT_EQ(st.pickPath, U8(Games()[(size_t)maze].variants[0].path));
    EXPECT_EQ(st.pickPath.substr(st.pickPath.size() - 11), "3D Maze.xex");
    EXPECT_EQ(st.pickSource, 1);
    EXPECT_EQ(st.pickLibraryEntry, maze);
    EXPECT_EQ(st.pickLibraryVariant, 0);
    EXPECT_EQ(st.pickVariantLabel, U8(Games()[(size_t)maze].variants[0].label));

    // Two variants: the chooser, with each variant's label and size; Cancel keeps the pick.
    ASSERT_NO_FATAL_FAILURE(OpenPicker());
    Click("Rally Racer");
    Frames(1);
    ASSERT_TRUE(Window("###libpickvariant"));
    const std::vector<GameVariant>& variants = Games()[(size_t)rally].variants;
    std::vector<std::string> labels;
    for (size_t i = 0; i < variants.size(); ++i) {
        labels.push_back(U8(variants[i].label) + "    " + LibPickSizeText(variants[i].fileSize) + "##vpv" +
                         std::to_string(i));
        EXPECT_TRUE(HasItem(labels.back().c_str())) << labels.back();
    }
    // The 92176-byte disk and the 61-byte executable.
    for (size_t i = 0; i < variants.size(); ++i) {
        const bool disk = variants[i].type == kGameVariant_Disk;
        EXPECT_NE(labels[i].find(disk ? "    90 KB##" : "    61 B##"), std::string::npos) << labels[i];
    }
    Click("Cancel");
    EXPECT_EQ(GetLibraryPickerState().variantEntry, -1);
    Frames(1);
    EXPECT_FALSE(Window("###libpickvariant"));
    EXPECT_EQ(st.screen, Screen::LibraryPicker);
    EXPECT_EQ(st.pickName, "3D Maze");

    Click("Rally Racer");
    Frames(1);
    Click(labels[1].c_str());
    EXPECT_EQ(st.screen, Screen::MyHostedGames);
    EXPECT_EQ(st.pickName, "Rally Racer");
    EXPECT_EQ(st.pickPath, U8(variants[1].path));
    EXPECT_EQ(st.pickVariantLabel, U8(variants[1].label));
    EXPECT_EQ(st.pickLibraryEntry, rally);
    EXPECT_EQ(st.pickLibraryVariant, 1);
    EXPECT_EQ(GetLibraryPickerState().variantEntry, -1);
}

TEST_F(LibraryPickerTest, EnterOnTheFocusedRowOpensTheChooserAndHoldingItPicksNothing) {
    ASSERT_NO_FATAL_FAILURE(OpenPicker());
    const int rally = IndexOf("Rally Racer");
    ASSERT_GE(rally, 0);
    // A press on the row let go elsewhere leaves it focused and chosen by nothing.
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = LabelRects()["Rally Racer"].GetCenter();
    Frame();
    Frame(true);
    io.MousePos = ImVec2(4, 4);
    Frame(true);
    Frame();
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    EXPECT_EQ(GetLibraryPickerState().variantEntry, -1);
    // Enter held well past the key repeat's delay: the chooser opens, and no variant is picked.
    for (int i = 0; i < 60; ++i)
        mUI->Frame(mState, ImGuiKey_Enter);
    Frames(2);
    EXPECT_EQ(GetLibraryPickerState().variantEntry, rally);
    EXPECT_TRUE(Window("###libpickvariant"));
    EXPECT_EQ(GetState().screen, Screen::LibraryPicker);
    ExpectEarlierPick();
}

TEST_F(LibraryPickerTest, FiltersPersistAndLeavingKeepsTheEarlierPick) {
    ASSERT_NO_FATAL_FAILURE(OpenPicker());
    LibraryPickerState& s = GetLibraryPickerState();
    // The letters of the scanned names: R, M, Z (after two spaces) and the digit's "#".
    for (int i = 0; i < 27; ++i)
        EXPECT_EQ(s.letterAvailable[i], i == 'R' - 'A' || i == 'M' - 'A' || i == 'Z' - 'A' || i == 26) << i;

    strcpy(s.search, "CASE q");  // folded by the picker
    Frames(1);
    EXPECT_TRUE(HasItem("Mixed Case Quest"));
    EXPECT_FALSE(HasItem("3D Maze"));
    EXPECT_FALSE(HasItem("Rally Racer"));
    // A name changed in the library is searched as it is now.
    GetGameLibrary()->GetGames()[(size_t)IndexOf("3D Maze")].displayName = L"3D Case Quest";
    Frames(1);
    EXPECT_TRUE(HasItem("3D Case Quest"));
    EXPECT_TRUE(HasItem("Mixed Case Quest"));
    GetGameLibrary()->GetGames()[(size_t)IndexOf("3D Case Quest")].displayName = L"3D Maze";
    s.search[0] = 0;
    s.letter = 26;
    Frames(1);
    EXPECT_TRUE(HasItem("3D Maze"));
    EXPECT_FALSE(HasItem("Mixed Case Quest"));

    // Close leaves without a pick; the filter is there on the next visit; Clear drops it.
    Click("Close");
    EXPECT_EQ(GetState().screen, Screen::MyHostedGames);
    ExpectEarlierPick();
    ASSERT_NO_FATAL_FAILURE(OpenPicker());
    EXPECT_EQ(s.letter, 26);
    EXPECT_FALSE(HasItem("Mixed Case Quest"));
    strcpy(s.search, "zzz");
    Click("Clear##libpick");
    EXPECT_EQ(s.letter, -1);
    EXPECT_EQ(s.search[0], 0);
    EXPECT_TRUE(HasItem("Mixed Case Quest"));

    // Escape leaves as well.
    mUI->Press(mState, ImGuiKey_Escape);
    EXPECT_EQ(GetState().screen, Screen::MyHostedGames);
    ExpectEarlierPick();
}

TEST_F(LibraryPickerTest, TheGamingModeGridHasTheLetterBarAndADragIsNoTap) {
    QVUISetMode(kQVUIMode_Gaming);
    Navigate(Screen::MyHostedGames);
    Navigate(Screen::LibraryPicker);
    GamingFrame();
    GamingFrame();
    const int maze = IndexOf("3D Maze"), zebra = IndexOf("Zebra Hunt");
    ASSERT_GE(maze, 0);
    // The two spaces before the name do not count for its letter.
    if (zebra < 0) {
        ASSERT_GE(IndexOf("  zebra Hunt"), 0);
    }
    EXPECT_TRUE(HasItem("All##libpickL"));
    EXPECT_TRUE(HasItem("#"));
    for (int i = 0; i < 26; ++i) {
        char label[24];
        snprintf(label, sizeof label, "%c##libpickL%d", 'A' + i, i);
        ASSERT_TRUE(HasItem(label)) << label;
    }
    const std::string mazeTile = "##ltile_" + std::to_string(maze);
    for (size_t i = 0; i < Games().size(); ++i)
        EXPECT_TRUE(HasItem(("##ltile_" + std::to_string(i)).c_str())) << i;

    // A press on a tile dragged beyond the slop before it is let go picks nothing.
    const ImRect r = LabelRects()[mazeTile];
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = r.GetCenter();
    GamingFrame();
    GamingFrame(true);
    for (int step = 1; step <= 6; ++step) {
        io.MousePos = ImVec2(r.GetCenter().x, r.GetCenter().y - 8.0f * (float)step);
        GamingFrame(true);
    }
    GamingFrame();
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    GamingFrame();
    EXPECT_EQ(GetState().screen, Screen::LibraryPicker);
    ExpectEarlierPick();

    // The "#" button lists the digit's game alone; a tap on its tile picks it.
    ASSERT_TRUE(HasItem("#"));
    const auto tap = [&](const std::string& label) {
        ASSERT_TRUE(HasItem(label.c_str())) << label;
        io.MousePos = LabelRects()[label].GetCenter();
        GamingFrame();
        GamingFrame(true);
        GamingFrame();
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    };
    tap("#");
    EXPECT_EQ(GetLibraryPickerState().letter, 26);
    GamingFrame();
    EXPECT_TRUE(HasItem(mazeTile.c_str()));
    for (size_t i = 0; i < Games().size(); ++i)
        if ((int)i != maze) {
            EXPECT_FALSE(HasItem(("##ltile_" + std::to_string(i)).c_str())) << i;
        }
    tap(mazeTile);
    EXPECT_EQ(GetState().screen, Screen::MyHostedGames);
    EXPECT_EQ(GetState().pickName, "3D Maze");
    EXPECT_EQ(GetState().pickLibraryEntry, maze);
}

}  // namespace netplaysession_test
