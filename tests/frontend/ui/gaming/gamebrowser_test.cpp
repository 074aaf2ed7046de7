// The game browser's tiles and rows, launching, picker mode, the variant picker and the
// current game, in headless frames over a library filled by the test and a recording machine.
#include "gamingtestsupport.h"

#include <frontend/gamelibrary/gamelibrary.h>
#include <frontend/ui/gaming/coverart.h>
#include <frontend/ui/gaming/gamebrowser.h>
#include <frontend/ui/gaming/gamebrowserstate.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/gaming/touchwidgets.h>
#include <imgui_internal.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uirecord.h>

#include <base/registry.h>
#include <base/settingsfile.h>
#include <base/text.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace gamebrowser_test {

using gamingtest::g_items;

// The recording machine plus the two things this file's tests vary: whether an emulated frame can
// be had, and which hardware extras the title line should name.
class FrameMachine final : public RecordingUIMachine {
public:
    bool GetLastFrame(KQPixmapBuffer& buffer, KQPixmap& px) override {
        // With no frame the out parameters stay untouched and the answer is false. The cover art
        // test uses this to reach the "No emulator frame" message before it switches the flag on.
        if (!mbHasFrame)
            return false;
        buffer.init(8, 4, kKQPixmapFormat_XRGB8888);
        // Rows are found through the pitch, since a row may take more bytes than its eight pixels
        // need. Each column has its own value, from 0xFF8000 at x = 0 to 0xFF8007 at x = 7.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                ((uint32*)((uint8*)buffer.data + buffer.pitch * y))[x] = 0x00FF8000u + (uint32)x;
        px = buffer;
        return true;
    }
    bool IsUltimate1MBEnabled() override { return mbU1MB; }
    bool IsRapidusEnabled() override { return mbRapidus; }
    bool IsVBXEEnabled() override { return mbVBXE; }
    bool mbHasFrame = false;
    bool mbU1MB = false, mbRapidus = false, mbVBXE = false;
};

// The text the last frame drew, read back from its glyph quads (each glyph's top-left texture
// coordinate names it): one string per run of glyphs on a line, spaces left out.
std::vector<std::string> DrawnTexts() {
    // Keyed by exact float equality, which works because the text renderer copies a glyph's
    // texture coordinates unchanged into its vertices. Glyphs that are not visible, such as the
    // space, have no quad and are left out, which is why the runs hold no spaces.
    std::map<std::pair<float, float>, unsigned> glyphs;
    // The largest loaded font sets the tolerances used below, so text in a smaller font is judged
    // by the same, more generous distances.
    float fontSize = 0;
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts) {
        fontSize = std::max(fontSize, font->FontSize);
        for (const ImFontGlyph& g : font->Glyphs)
            if (g.Visible)
                glyphs[{g.U0, g.V0}] = g.Codepoint;
    }
    std::vector<std::string> runs;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data && l < data->CmdListsCount; ++l) {
        const ImDrawList* dl = data->CmdLists[l];
        // Far outside any window, so the first glyph of every draw list starts a new run and text
        // of two windows is not joined.
        float lastX = -1e9f, lastY = -1e9f;
        int lastVertex = -1;
        for (const ImDrawCmd& cmd : dl->CmdBuffer) {
            for (unsigned e = 0; e + 2 < cmd.ElemCount; e += 3) {
                // Indices count from the command's own vertex offset, so that offset has to be
                // added before looking into the list's shared vertex buffer.
                const int v = dl->IdxBuffer[(int)(cmd.IdxOffset + e)] + (int)cmd.VtxOffset;
                // A glyph's quad is indexed 0,1,2 and 0,2,3. Both triangles start at the top-left
                // vertex, so without this check every character would be read twice.
                if (v == lastVertex)
                    continue;  // the quad's second triangle
                const ImDrawVert& vert = dl->VtxBuffer[v];
                const auto it = glyphs.find({vert.uv.x, vert.uv.y});
                // Boxes, lines and pictures match no glyph and are passed over without ending the
                // run, so text keeps together even when a shape is drawn in the middle of it.
                if (it == glyphs.end())
                    continue;
                lastVertex = v;
                // A run ends on a jump in height, a step back to the left or a wide gap. With a
                // font size of 20, tops may differ by 12, because small and capital letters start
                // at different heights, and the next glyph may start up to 40 to the right, which
                // leaves room for a few spaces.
                if (runs.empty() || std::abs(vert.pos.y - lastY) > fontSize * 0.6f || vert.pos.x < lastX - 1 ||
                    vert.pos.x > lastX + fontSize * 2)
                    runs.emplace_back();
                lastX = vert.pos.x;
                lastY = vert.pos.y;
                // ASCII is appended directly. Other characters go through UTF-8, so a run can be
                // compared with the UTF-8 strings of the tests.
                if (it->second < 0x80)
                    runs.back() += (char)it->second;
                else
                    runs.back() += KQTextWToU8(std::wstring(1, (wchar_t)it->second).c_str(), 1).c_str();
            }
        }
    }
    return runs;
}
// Looks for the text inside a single run, with its spaces removed to match how runs are built:
// "ALL GAMES (2)" is sought as "ALLGAMES(2)". A part of a run is enough, so a negative check
// should use text that occurs in no longer string on the screen.
bool Drew(const std::string& text) {
    std::string compact;
    for (char ch : text)
        if (ch != ' ')
            compact += ch;
    for (const std::string& run : DrawnTexts())
        if (run.find(compact) != std::string::npos)
            return true;
    // A help for failing tests: with this variable set, each text that was not found is followed
    // by a list of what was drawn. It also prints for checks that expect the text to be absent.
    if (getenv("QV_TEST_SHOW_TEXT"))
        for (const std::string& run : DrawnTexts())
            printf("drawn: %s\n", run.c_str());
    return false;
}
// Whether a filled shape of that colour was drawn in the last frame.
bool DrewColour(ImU32 colour) {
    const ImDrawData* data = ImGui::GetDrawData();
    // Compares vertex colours exactly, alpha included. The smoothed edge of a shape has vertices
    // of another alpha, but its inner vertices keep the requested colour, and one match suffices.
    // The draw data is null until a first frame has been rendered.
    for (int l = 0; data && l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
            if (v.col == colour)
                return true;
    return false;
}

// Hands out texture numbers without a graphics device. The first is 1001, so a test can tell from
// mNext still being 1000 that nothing was uploaded. Numbers are not reused after a destroy, so an
// old number cannot be mistaken for a new picture.
class FakeTextures final : public IQVArtTextureBackend {
public:
    uint64 CreateTexture(const KQPixmap&, bool& gl) override {
        gl = false;
        return ++mNext;
    }
    void DestroyTexture(uint64, bool) override {}
    uint64 mNext = 1000;
};

// Builds a library file entry from plain values. Nothing is looked up on disk, so tests can name
// paths that do not exist and choose sizes that give a wanted label.
GameVariant Variant(const wchar_t* path, GameVariantType type, uint64 size, const wchar_t* label) {
    GameVariant v;
    v.path = path;
    v.type = type;
    v.fileSize = size;
    v.label = label;
    return v;
}

// Base fixture with two games whose indices the tests rely on: 0 is a game of one file, which
// launches on a tap, and 1 is a game of three files, which needs the variant picker.
class GameBrowserTest : public ::testing::Test {
protected:
    QVTestTempDir mDir;
    // Optional, like mUI, so that SetUp and TearDown decide when it starts and ends and not the
    // order of the members. mDir is a plain member declared first and so outlives both.
    std::optional<ScopedTestSettings> mSettings;
    FrameMachine mMachine;
    FakeTextures mTextures;
    std::optional<HeadlessUI> mUI;
    // A reference to the global state, so assigning a fresh QVMobileUIState to the global also
    // resets what the tests see through this name.
    QVMobileUIState& mMobile = g_mobileState;

    void SetUp() override {
        // Comes first, so that the steps after it already work with settings kept in the test's
        // own folder.
        mSettings.emplace(mDir / "");
        QVUISetMachine(&mMachine);
        mUI.emplace(1.0f, 800, 600);
        g_mobileState = QVMobileUIState();
        QVMobileUI_ResetForTests();
        QVTouchResetKitState();
        GameBrowser_ResetForTests();
        GameBrowser_SetArtTextureBackend(&mTextures);
        // A fatal failure in a helper returns from the helper alone. The wrapper makes SetUp stop
        // too, so the lines below do not run without a library.
        ASSERT_NO_FATAL_FAILURE(gamingtest::StartEmptyLibrary());
        auto& games = GetGameLibrary()->GetGames();
        GameEntry one;
        one.displayName = L"Pac-Man";
        one.variants.push_back(Variant(L"/games/Pac-Man.xex", kGameVariant_Executable, 512, L"XEX"));
        games.push_back(one);
        GameEntry three;
        three.displayName = L"Zork";
        three.variants.push_back(Variant(L"/games/Zork (Side A).atr", kGameVariant_Disk, 92160, L"Side A ATR"));
        // The 100 extra bytes vanish in the label: 92260 / 1024 is 90.1 and is shown as 90 KB, the
        // same as side A. Tests therefore tell the two sides apart by label and index, not by
        // size.
        three.variants.push_back(Variant(L"/games/Zork (Side B).atr", kGameVariant_Disk, 92160 + 100, L"Side B ATR"));
        three.variants.push_back(Variant(L"/games/Zork.car", kGameVariant_Cartridge, 1468006, L"CAR"));
        games.push_back(three);
        // From here on drawn items leave their rectangles in g_items under their full label,
        // including the part after "##". Click depends on it.
        gamingtest::RecordItems();
        mMobile.screen = kQVMobileScreen_GameBrowser;
    }
    void TearDown() override {
        QVUISetRecordItemRecorder(nullptr);
        // The browser goes down while the fake texture backend and the machine are still in place;
        // both are taken away in later steps.
        GameBrowser_Shutdown();
        GameBrowser_SetArtTextureBackend(nullptr);
        GameBrowser_ResetForTests();
        // Launches are queued and not run at once. Whatever a test left in the queue runs here,
        // while mMachine is still set, and so cannot boot something in the next test.
        QVUIPollDeferredActions();
        mUI.reset();
        QVUISetMachine(nullptr);
        g_mobileState = QVMobileUIState();
        // Released last, so the steps above still run under the test's settings and not those of
        // the user running the tests.
        mSettings.reset();
    }

    // One frame: the two games as tiles (or rows), then the overlays; or, for the screen's
    // tests, a frame of the whole shell.
    QVUIState mShellState;
    // Chooses between the two ways to draw a frame below. GameBrowserScreenTest switches it on, so
    // that the inherited Click drives the whole shell there.
    bool mUseShell = false;
    void Frame(bool rows = false) {
        if (mUseShell) {
            mUI->Frame(mShellState);
            return;
        }
        ImGui::NewFrame();
        // Finished covers are taken in before the tiles are drawn, so a cover that has just loaded
        // shows in this same frame.
        if (GameArtCache* cache = GetGameArtCache())
            cache->ProcessPending();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("##test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        // Draws games 0 and 1 directly, with no filter, search or scrolling. Both must exist in
        // the library.
        for (size_t i = 0; i < 2; ++i) {
            if (rows)
                RenderGameRow(mMobile, i, true);
            else
                RenderGameTile(mMobile, i, 160, 36 + 120);
        }
        ImGui::End();
        // After the window has ended, so the variant picker is an overlay of its own and not part
        // of the test window.
        GameBrowser_RenderOverlays(mMobile);
        ImGui::Render();
    }
    void Click(const char* label, bool rows = false) {
        // The item must have been drawn by an earlier frame. Checking with count also keeps
        // operator[] from quietly adding an empty rectangle. This assertion leaves Click but not
        // the calling test.
        ASSERT_TRUE(g_items.count(label)) << label;
        gamingtest::PressInRect(g_items[label], [&] { Frame(rows); });
        // Moves the pointer off the item and draws once more, so no hover is left to affect the
        // next step and any overlay opened by the tap is drawn.
        ImGui::GetIO().MousePos = ImVec2(-1, -1);
        Frame(rows);
    }
    // Runs the queued actions and returns the paths really loaded. The log is emptied first, so a
    // load made before this call is not counted, and a second call gives nothing unless something
    // new was queued.
    std::vector<std::string> Boots() {
        mMachine.mLog.clear();
        QVUIPollDeferredActions();
        std::vector<std::string> loads;
        // The boot's real load, after its probe.
        for (const std::string& line : mMachine.mLog)
            if (line.rfind("load(", 0) == 0 && line.find(" probe=0") != std::string::npos)
                loads.push_back(line.substr(5, line.find(" probe=") - 5));
        return loads;
    }
};

TEST(GameTiles, RelativeTimes) {
    // A fixed present, so the results do not depend on when the test runs.
    const uint64 now = 2000000000;
    struct Case {
        uint64 ago;
        // The cases sit at the edges of each unit, and values round down: 90 s is 1m, 3599 s is
        // still 59m and 3600 s is 1h. 25 hours and one second short of two days are both
        // "yesterday", and one second short of seven days is 6d.
        const char* text;
    } cases[] = {{0, "just now"},         {59, "59s ago"},          {90, "1m ago"},   {3599, "59m ago"},
                 {3600, "1h ago"},        {86399, "23h ago"},        {25 * 3600, "yesterday"},
                 {172799, "yesterday"},   {2 * 86400, "2d ago"},    {604799, "6d ago"}};
    for (const Case& c : cases)
        EXPECT_STREQ(RelativeTimeStrAt(now - c.ago, now), c.text) << c.ago;
    // A time in the future, as after the clock was set back. Subtracted without a check, the
    // unsigned difference would wrap to a huge age.
    EXPECT_STREQ(RelativeTimeStrAt(now + 100, now), "just now");
    // From seven days on the age gives way to a date of month and day.
    for (uint64 days : {7, 10}) {
        const std::string text = RelativeTimeStrAt(now - days * 86400, now);
        const time_t t = (time_t)(now - days * 86400);
        struct tm local {};
        // The expected day is worked out in local time too, so the test holds in any time zone. In
        // UTC, seven days before this moment is May 11.
        localtime_r(&t, &local);
        char day[4];
        snprintf(day, sizeof day, "%02d", local.tm_mday);
        EXPECT_TRUE(std::regex_match(text, std::regex("[A-Z][a-z][a-z] [0-9][0-9]"))) << text;
        // Skips the three letters of the month and the space, leaving the two digits, which are
        // zero-padded.
        EXPECT_EQ(text.substr(4), day);
    }
}

TEST(GameTiles, BadgesSizesAndRowHeights) {
    // Types 0 to 3 have a badge. The values just outside on both sides, 4 and -1, must give the
    // placeholder and not read past the table.
    EXPECT_STREQ(GameTypeBadge(0), "ATR");
    EXPECT_STREQ(GameTypeBadge(3), "CAS");
    EXPECT_STREQ(GameTypeBadge(4), "???");
    EXPECT_STREQ(GameTypeBadge(-1), "???");
    EXPECT_EQ(GameTypeColor(4, false), IM_COL32(90, 96, 108, 255));
    EXPECT_EQ(GameTypeColor(2, true), IM_COL32(232, 168, 56, 255));
    // Below 1024 the size is in bytes. 92160 / 1024 is exactly 90 KB, and 1468006 / 1048576 is 1.4
    // MB with one decimal.
    EXPECT_EQ(GameBrowser_FormatFileSize(512), "512 B");
    EXPECT_EQ(GameBrowser_FormatFileSize(92160), "90 KB");
    EXPECT_EQ(GameBrowser_FormatFileSize(1468006), "1.4 MB");
    // Size 2 is 96 high and grows with the scale: 96 * 1.5 = 144. Size 3 lies beyond the largest
    // used here and gives 52, not a bigger row.
    EXPECT_EQ(GameBrowser_RowHeight(2, 1.5f), 144.0f);
    EXPECT_EQ(GameBrowser_RowHeight(3, 1.0f), 52.0f);
}

TEST_F(GameBrowserTest, ATapLaunchesAOneFileGame) {
    Frame();
    // Letter 15 is P, counting from A = 0. The tiles of this Frame ignore the filter, so it is set
    // just to see that a launch clears it to -1.
    GameBrowser_SetLetterFilter(15);
    Click("##tile_0");
    // Boots has to run before the checks below, because the launch itself waits in the queue until
    // it is polled.
    EXPECT_EQ(Boots(), (std::vector<std::string>{"/games/Pac-Man.xex"}));
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Game);
    EXPECT_TRUE(mMobile.gameLoaded);
    EXPECT_EQ(GetGameLibrary()->GetGames()[0].playCount, 1u);
    EXPECT_NE(GetGameLibrary()->GetGames()[0].lastPlayed, 0);
    EXPECT_EQ(GameBrowser_GetLetterFilter(), -1);
    EXPECT_FALSE(mMachine.mbPaused);
    // The current game is found again by the path that was booted. It has no artPath, so it counts
    // as needing art.
    EXPECT_EQ(GameBrowser_FindCurrentEntry(), 0);
    EXPECT_TRUE(GameBrowser_CurrentEntryNeedsArt());
}

TEST_F(GameBrowserTest, ATapOnASeveralFileGameOpensTheVariantPickerWhichLaunches) {
    Frame(true);
    Click("##game_1", true);
    EXPECT_TRUE(GameBrowser_IsVariantPickerOpen());
    // Opening the picker must not queue a launch or count as a play; that waits for the choice of
    // a file.
    EXPECT_TRUE(Boots().empty());
    // The files with their sizes.
    EXPECT_TRUE(g_items.count("Side A ATR    90 KB##var0"));
    // A row's label is the variant's label, four spaces, the size, and "##var" with the variant's
    // index. The index keeps rows apart even when label and size are equal.
    EXPECT_TRUE(g_items.count("Side B ATR    90 KB##var1"));
    EXPECT_TRUE(g_items.count("CAR    1.4 MB##var2"));
    Click("Side B ATR    90 KB##var1", true);
    EXPECT_FALSE(GameBrowser_IsVariantPickerOpen());
    EXPECT_EQ(Boots(), (std::vector<std::string>{"/games/Zork (Side B).atr"}));
    // Plays are counted for the game as a whole, whichever of its files was chosen.
    EXPECT_EQ(GetGameLibrary()->GetGames()[1].playCount, 1u);
}

TEST_F(GameBrowserTest, PickerModeHandsThePickOverAfterReturning) {
    // The screen showing when the picker opens is the one it goes back to, so it must be set
    // before OpenPicker and changed to the browser after it.
    mMobile.screen = kQVMobileScreen_Settings;
    std::vector<std::string> picks;
    int cancels = 0;
    GameBrowser_OpenPicker(
        [&](const KQStringW& path, int entry, int variant, const KQStringW& name, const KQStringW& label) {
            // The screen is read inside the callback. "screen 3" in the result is the settings
            // screen, which shows that the browser had already gone back when it handed over the
            // pick; a callback may therefore move to a further screen without being overridden.
            picks.push_back(std::string(KQTextWToU8(path.c_str(), -1).c_str()) + "|" + std::to_string(entry) + "|" +
                            std::to_string(variant) + "|" + KQTextWToU8(name.c_str(), -1).c_str() + "|" +
                            KQTextWToU8(label.c_str(), -1).c_str() + "|screen " + std::to_string(mMobile.screen));
        },
        [&] { ++cancels; }, "Pick a game to host");
    EXPECT_TRUE(GameBrowser_IsPickerActive());
    EXPECT_EQ(GameBrowser_GetPickerBanner(), "Pick a game to host");
    mMobile.screen = kQVMobileScreen_GameBrowser;

    Frame();
    Click("##tile_0");
    EXPECT_EQ(picks, (std::vector<std::string>{"/games/Pac-Man.xex|0|0|Pac-Man|XEX|screen 3"}));
    EXPECT_FALSE(GameBrowser_IsPickerActive());
    // A pick is no launch: nothing is booted and the play count stays at 0.
    EXPECT_TRUE(Boots().empty());
    EXPECT_EQ(GetGameLibrary()->GetGames()[0].playCount, 0u);
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Settings);

    // A several-file game through the variant picker: the second file is variant 1.
    picks.clear();
    // The first pick returned to the settings, so this second picker starts from there again. A
    // null banner is stored as an empty text.
    GameBrowser_OpenPicker(
        [&](const KQStringW&, int entry, int variant, const KQStringW&, const KQStringW&) {
            picks.push_back(std::to_string(entry) + "/" + std::to_string(variant));
        },
        [&] { ++cancels; }, nullptr);
    EXPECT_EQ(GameBrowser_GetPickerBanner(), "");
    mMobile.screen = kQVMobileScreen_GameBrowser;
    Frame();
    Click("##tile_1");
    Frame();
    Click("Side B ATR    90 KB##var1");
    // Entry 1 and variant 1, both counted from 0: Zork's side B. The index is that of the file in
    // the game, not of the game's first file.
    EXPECT_EQ(picks, (std::vector<std::string>{"1/1"}));
    EXPECT_TRUE(Boots().empty());
    EXPECT_EQ(cancels, 0);
}

TEST_F(GameBrowserTest, CancelCallsItsCallbackOnceAfterTheReturnAndCloseCallsNeither) {
    mMobile.screen = kQVMobileScreen_About;
    int picks = 0;
    // Records the screen at the moment of each call, so one vector shows both how often cancel was
    // called and that the return came before it.
    std::vector<uint32> cancelScreens;
    GameBrowser_OpenPicker([&](const KQStringW&, int, int, const KQStringW&, const KQStringW&) { ++picks; },
                           [&] { cancelScreens.push_back(mMobile.screen); }, "x");
    mMobile.screen = kQVMobileScreen_GameBrowser;
    GameBrowser_CancelPicker();
    // The second cancel finds no active picker and must do nothing, hence the single entry
    // expected below.
    GameBrowser_CancelPicker();
    EXPECT_EQ(cancelScreens, (std::vector<uint32>{kQVMobileScreen_About}));
    EXPECT_FALSE(GameBrowser_IsPickerActive());

    GameBrowser_OpenPicker([&](const KQStringW&, int, int, const KQStringW&, const KQStringW&) { ++picks; },
                           [&] { cancelScreens.push_back(99); }, "x");
    // Closing drops both callbacks unused: picks stays 0, and 99 is not added to the list.
    GameBrowser_ClosePicker();
    EXPECT_EQ(picks, 0);
    EXPECT_EQ(cancelScreens.size(), 1u);
}

TEST_F(GameBrowserTest, TheSwapListHandsThePathOverAndBootsNothing) {
    // Any file of a game finds the game, but the path must match exactly. The same path in lower
    // case is another file, and an empty path matches nothing.
    EXPECT_EQ(GameBrowser_FindEntryForPath(L"/games/Zork (Side A).atr"), 1);
    EXPECT_EQ(GameBrowser_FindEntryForPath(L"/games/zork (side a).atr"), -1);
    EXPECT_EQ(GameBrowser_FindEntryForPath(L""), -1);
    EXPECT_EQ(GameBrowser_GetVariantCount(1), 3);
    // The library has entries 0 and 1, so 2 is one past the end. Indices outside the list give 0
    // files and not an error.
    EXPECT_EQ(GameBrowser_GetVariantCount(2), 0);
    EXPECT_EQ(GameBrowser_GetVariantCount(-1), 0);
    // There is no entry 7, so no sheet opens and the callback is dropped.
    GameBrowser_ShowVariantPickerForSwap(7, [](const KQStringW&) {});
    EXPECT_FALSE(GameBrowser_IsVariantPickerOpen());

    std::vector<std::string> swaps;
    // The callback gets the path of the chosen file and nothing is booted, so the caller decides
    // what to do with the disk.
    GameBrowser_ShowVariantPickerForSwap(1, [&](const KQStringW& path) { swaps.push_back(KQTextWToU8(path.c_str(), -1).c_str()); });
    Frame();
    Frame();
    Click("CAR    1.4 MB##var2");
    EXPECT_EQ(swaps, (std::vector<std::string>{"/games/Zork.car"}));
    EXPECT_FALSE(GameBrowser_IsVariantPickerOpen());
    EXPECT_TRUE(Boots().empty());

    // Cancel closes it without a call.
    GameBrowser_ShowVariantPickerForSwap(1, [&](const KQStringW&) { swaps.push_back("again"); });
    Frame();
    Frame();
    Click("Cancel##variant");
    EXPECT_FALSE(GameBrowser_IsVariantPickerOpen());
    // Still the one swap from before, so "again" was not added by cancelling.
    EXPECT_EQ(swaps.size(), 1u);
}

TEST_F(GameBrowserTest, CoverArtIsFittedInsideTheTile) {
    // 4:3 fills the art area; square is centred with bands left and right; wide with bands above
    // and below.
    struct Case {
        int w, h;
        float x0, y0, x1, y1;
    } cases[] = {{64, 48, 0, 0, 160, 120}, {50, 50, 20, 0, 140, 120}, {160, 40, 0, 40, 160, 80}};
    for (const Case& c : cases) {
        KQPixmapBuffer px;
        px.init(c.w, c.h, kKQPixmapFormat_XRGB8888);
        memset(px.data, 0x80, px.size());
        const std::string file = mDir / ("art" + std::to_string(c.w) + ".png");
        QVArtWritePNG(px, KQTextU8ToW(file.c_str(), -1).c_str());
        GetGameLibrary()->GetGames()[0].artPath = KQTextU8ToW(file.c_str(), -1);
        // Drops the previous case's cover, so the texture number found below belongs to this
        // picture.
        GetGameArtCache()->Clear();
        uint64 id = 0;
        // Decoding happens off the frame, and the result is taken in by a later one. The loop
        // draws, waits up to 20 ms and asks again, with a limit so that a cover that does not load
        // fails the test and does not hang it.
        for (int i = 0; i < 200 && !id; ++i) {
            Frame();
            GetGameArtCache()->WaitLoaderIdle(20);
            id = GetGameArtCache()->GetTexture(GetGameLibrary()->GetGames()[0].artPath);
        }
        ASSERT_NE(id, 0u);
        // The number was found after the last frame was drawn, so one more frame is needed for the
        // picture to be in the draw data for certain.
        Frame();
        // The image's quad among the frame's draw commands.
        ImVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l) {
            const ImDrawList* dl = data->CmdLists[l];
            for (const ImDrawCmd& cmd : dl->CmdBuffer) {
                // Shapes and text use the font texture. Commands with the cover's number hold the
                // picture alone, so the box around their vertices is the picture's place.
                if ((uint64)(uintptr_t)cmd.TextureId != id)
                    continue;
                for (unsigned e = 0; e < cmd.ElemCount; ++e) {
                    const ImDrawVert& v = dl->VtxBuffer[dl->IdxBuffer[(int)(cmd.IdxOffset + e)] + (int)cmd.VtxOffset];
                    lo = ImVec2(std::min(lo.x, v.pos.x), std::min(lo.y, v.pos.y));
                    hi = ImVec2(std::max(hi.x, v.pos.x), std::max(hi.y, v.pos.y));
                }
            }
        }
        // The selectable's rectangle reaches half the item spacing beyond the tile.
        const ImVec2 half(ImGui::GetStyle().ItemSpacing.x * 0.5f, ImGui::GetStyle().ItemSpacing.y * 0.5f);
        const ImVec4 item = g_items["##tile_0"];
        const ImVec2 tile(item.x + half.x, item.y + half.y);
        EXPECT_NEAR(lo.x - tile.x, c.x0, 0.01f) << c.w;
        EXPECT_NEAR(lo.y - tile.y, c.y0, 0.01f) << c.w;
        EXPECT_NEAR(hi.x - tile.x, c.x1, 0.01f) << c.w;
        EXPECT_NEAR(hi.y - tile.y, c.y1, 0.01f) << c.w;
    }
}

TEST_F(GameBrowserTest, PlaceholdersBadgesAndNamesAsTheyAre) {
    const bool dark = QVMobileGetPalette().isDark;
    auto& games = GetGameLibrary()->GetGames();
    // Names and labels with printf directives are shown as they are.
    games[1].displayName = L"%s%n%d 100%";
    // The same for a file's label, which is joined with the size to make the row's label.
    games[1].variants[0].label = L"Side %d";
    Frame();
    EXPECT_TRUE(Drew("XEX"));
    EXPECT_TRUE(Drew("ATR"));
    // The badge shows the number of files, here Zork's three.
    EXPECT_TRUE(Drew("x3"));
    EXPECT_TRUE(Drew("%s%n%d 100%"));
    EXPECT_TRUE(DrewColour(IM_COL32(0, 0, 0, 180)));  // the count badge's box
    EXPECT_TRUE(DrewColour(GameTypeColor(1, dark)));
    Click("##tile_1");
    Frame();
    EXPECT_TRUE(g_items.count("Side %d    90 KB##var0"));
    EXPECT_TRUE(Drew("%s%n%d 100%"));
    // The picker is closed before the list it shows is cut down to one file.
    GameBrowser_CloseVariantPicker();

    // A one-file game has no count badge; an unknown type is "???" on grey.
    games[1].variants.resize(1);
    // A value outside the known types, as the badge table ends at 3.
    games[1].variants[0].type = (GameVariantType)4;
    Frame();
    EXPECT_FALSE(Drew("x1"));
    // The same colour was found above while the badge was shown, so its absence now means the box
    // is gone as well as its text.
    EXPECT_FALSE(DrewColour(IM_COL32(0, 0, 0, 180)));
    EXPECT_TRUE(Drew("???"));
    EXPECT_TRUE(DrewColour(GameTypeColor(4, dark)));

    // Undecodable and truncated covers end failed and keep the placeholder.
    const std::string broken = mDir / "broken.png", cut = mDir / "cut.png";
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the loader opens the file.
    std::ofstream(broken) << "not a picture at all";
    KQPixmapBuffer px;
    px.init(64, 48, kKQPixmapFormat_XRGB8888);
    memset(px.data, 0x40, px.size());
    QVArtWritePNG(px, KQTextU8ToW(cut.c_str(), -1).c_str());
    // The first half keeps a valid start, so the file looks like a picture and decoding breaks off
    // later. This is another path through the decoder than the file that is no picture from its
    // first byte.
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
    games[0].artPath = KQTextU8ToW(broken.c_str(), -1);
    games[1].artPath = KQTextU8ToW(cut.c_str(), -1);
    for (int i = 0; i < 200; ++i) {
        Frame();
        const GameArtCache::CacheEntry* a = GetGameArtCache()->FindEntry(games[0].artPath);
        const GameArtCache::CacheEntry* b = GetGameArtCache()->FindEntry(games[1].artPath);
        // An entry exists once a tile has asked for its cover, so the first rounds may find none.
        // The wait ends when both have failed, not when the first has.
        if (a && b && a->state == GameArtCache::kFailed && b->state == GameArtCache::kFailed)
            break;
        GetGameArtCache()->WaitLoaderIdle(20);
    }
    EXPECT_EQ(GetGameArtCache()->FindEntry(games[0].artPath)->state, GameArtCache::kFailed);
    EXPECT_EQ(GetGameArtCache()->FindEntry(games[1].artPath)->state, GameArtCache::kFailed);
    Frame();
    EXPECT_TRUE(Drew("XEX"));
    EXPECT_TRUE(Drew("???"));
    EXPECT_EQ(mTextures.mNext, 1000u);  // no texture was made
}

TEST_F(GameBrowserTest, SetFrameAsArtWritesTheCustomArtAndDropsStaleThumbnails) {
    // Nothing has been booted yet. The game is checked before the frame, so this message comes
    // although there is no frame either.
    EXPECT_EQ(GameBrowser_SetCurrentFrameAsArt(), "No currently-booted game is in the library.");
    // A booted file that is not in the library (and cannot be read, so it is not added).
    GameBrowser_OnBootedGame(L"/elsewhere/Other.xex");
    // A booted file is remembered as the current game even when no entry belongs to it; the two
    // questions are answered separately.
    EXPECT_TRUE(GameBrowser_HasCurrentGame());
    EXPECT_EQ(GameBrowser_FindCurrentEntry(), -1);
    EXPECT_EQ(GameBrowser_SetCurrentFrameAsArt(), "No currently-booted game is in the library.");
    GameBrowser_OnBootedGame(L"/games/Zork (Side B).atr");
    ASSERT_EQ(GameBrowser_FindCurrentEntry(), 1);
    // The game is known now, and the machine still has no frame to give.
    EXPECT_EQ(GameBrowser_SetCurrentFrameAsArt(), "No emulator frame is available yet.");

    mMachine.mbHasFrame = true;
    // The picture cannot be written (a file stands where its folder goes): the write's message,
    // and the game keeps its art.
    const std::string customArt = std::string(QVGetConfigDir().c_str()) + "/custom_art";
    std::ofstream(customArt) << "x";
    GetGameLibrary()->GetGames()[1].artPath = L"/old/art.png";
    const std::string failed = GameBrowser_SetCurrentFrameAsArt();
    // The exact text depends on the failed write, so the test asks for some message that is not
    // the one for a missing frame, which would mean that the write was not reached.
    EXPECT_FALSE(failed.empty());
    EXPECT_NE(failed, "No emulator frame is available yet.");
    EXPECT_EQ(std::string(KQTextWToU8(GetGameLibrary()->GetGames()[1].artPath.c_str(), -1).c_str()), "/old/art.png");
    // Clears the way, so the next call can make the folder.
    std::filesystem::remove(customArt);

    // The picture is named after the game's first file although side B is the one booted. A game
    // thus has one custom picture, whichever of its files is running.
    const KQStringW first = GetGameLibrary()->GetGames()[1].variants[0].path;
    const std::string art = std::string(QVGetConfigDir().c_str()) + "/custom_art/" + QVArtThumbName(first).c_str();
    const std::string thumbs = std::string(QVGetConfigDir().c_str()) + "/thumbnails/";
    // Thumbnails are named after the path of the full picture. Two can be out of date: the one for
    // the new picture's path and the one for the art it replaces.
    const std::string staleNew = thumbs + QVArtThumbName(KQTextU8ToW(art.c_str(), -1)).c_str();
    const std::string staleOld = thumbs + QVArtThumbName(L"/old/art.png").c_str();
    GetGameLibrary()->GetGames()[1].artPath = L"/old/art.png";
    for (const std::string& f : {staleNew, staleOld})
        std::ofstream(f) << "x";
    // An empty string means success; any other result is a message to show.
    EXPECT_EQ(GameBrowser_SetCurrentFrameAsArt(), "");
    EXPECT_EQ(std::string(KQTextWToU8(GetGameLibrary()->GetGames()[1].artPath.c_str(), -1).c_str()), art);
    EXPECT_FALSE(std::filesystem::exists(staleNew));
    EXPECT_FALSE(std::filesystem::exists(staleOld));
    // An outside check that the file is a complete PNG. The pngcheck tool must be installed where
    // the tests run.
    EXPECT_EQ(QVTestRunCommand("pngcheck -q '" + art + "' >/dev/null"), 0);
    // Twice: the same file again, and its thumbnail goes again.
    std::ofstream(staleNew) << "x";
    // The art path does not change the second time, so a thumbnail left under the same name would
    // go on showing the old picture.
    EXPECT_EQ(GameBrowser_SetCurrentFrameAsArt(), "");
    EXPECT_FALSE(std::filesystem::exists(staleNew));
    EXPECT_TRUE(std::filesystem::exists(art));
}

TEST_F(GameBrowserTest, WithoutALibraryTheQueriesAnswerNothing) {
    // The fixture has already made a library. It is taken down first, so that Init tries to create
    // one again and meets the refusal.
    GameBrowser_Shutdown();
    GameBrowser_SetCreationRefused(true);
    ::testing::internal::CaptureStderr();
    GameBrowser_Init();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[gamebrowser] Init caught KQException: the library could not be created \u2014 continuing with empty "
              "library\n");
    // A message of its own, different from the one for a game that is not in the library.
    EXPECT_EQ(GameBrowser_SetCurrentFrameAsArt(), "Game library is not initialised.");
    EXPECT_EQ(GameBrowser_FindEntryForPath(L"/games/Pac-Man.xex"), -1);
    EXPECT_FALSE(GameBrowser_CurrentEntryNeedsArt());
    // Booting must work without a library: the game is remembered, and the lookup of its entry
    // gives -1.
    GameBrowser_OnBootedGame(L"/games/x.xex");
    EXPECT_TRUE(GameBrowser_HasCurrentGame());
    EXPECT_EQ(GameBrowser_FindCurrentEntry(), -1);
    // The art cache exists even when the library could not be made.
    EXPECT_NE(GetGameArtCache(), nullptr);
    // The refusal is global and would otherwise keep later tests from getting a library.
    GameBrowser_SetCreationRefused(false);
}

// The screen through Gaming Mode's renderer over a library of 200 games made by the test.
class GameBrowserScreenTest : public GameBrowserTest {
protected:
    void SetUp() override {
        GameBrowserTest::SetUp();
        // After the base SetUp, so that from the first frame of a test on the whole shell is drawn
        // and not the two loose tiles.
        mUseShell = true;
        GameBrowser_ResetScreenForTests();
        QVUISetMode(kQVUIMode_Gaming);
        gamingtest::MarkFirstRunDone();
        auto& games = GetGameLibrary()->GetGames();
        games.clear();
        // Chosen for the filters: one name in two spellings, a third with the same start, a digit,
        // a bracket, an empty name, an accented letter and a single Z. The other 192 are "Game 8"
        // to "Game 199".
        const wchar_t* names[] = {L"Pac-Man", L"PAC-MAN", L"pacific", L"1942", L"(Demo)", L"", L"\u00e9clair", L"Zaxxon"};
        for (int i = 0; i < 200; ++i) {
            GameEntry g;
            g.displayName = i < 8 ? KQStringW(names[i]) : KQStringW(KQTextU8ToW(("Game " + std::to_string(i)).c_str(), -1));
            // The games share one path, so a launch in these tests boots "/g/x.xex" whichever tile
            // was tapped.
            g.variants.push_back(Variant(L"/g/x.xex", kGameVariant_Executable, 1, L"XEX"));
            // Games 0 to 6 were played at 1000, 1010 and so on to 1060, so game 6 is the latest.
            // Game 7 and those after it have 0, which means not played.
            g.lastPlayed = i < 7 ? 1000 + i * 10 : 0;
            games.push_back(g);
        }
        // The list was changed directly, so the browser must be told to build its filtered lists
        // and letters anew.
        GameBrowser_Invalidate();
    }
    void TearDown() override {
        // Screen state and mode are global. They are put back before the base fixture takes down
        // the library and the UI.
        GameBrowser_ResetScreenForTests();
        QVUISetMode(kQVUIMode_Desktop);
        GameBrowserTest::TearDown();
    }
    // Draws one frame of the shell with a key pressed in it; ImGuiKey_COUNT stands for no key.
    void ScreenFrame(int key = ImGuiKey_COUNT) { mUI->Frame(mShellState, key); }
    std::vector<std::string> Names(const std::vector<size_t>& list) {
        std::vector<std::string> out;
        // Turns indices into names, so an expected list can be read and also checks the order.
        for (size_t i : list)
            out.push_back(KQTextWToU8(GetGameLibrary()->GetGames()[i].displayName.c_str(), -1).c_str());
        return out;
    }
};

TEST_F(GameBrowserScreenTest, FiltersBySearchAndLetter) {
    // The search ignores case and finds the text within a name: both spellings of Pac-Man and
    // "pacific" contain it.
    GameBrowser_SetSearch("pac");
    RebuildFilteredIndices();
    EXPECT_EQ(Names(GameBrowser_GetFilteredGames()), (std::vector<std::string>{"Pac-Man", "PAC-MAN", "pacific"}));
    // Only ASCII folds: a lower-case accented letter does not find the upper-case one.
    GameBrowser_SetSearch("\xC3\x89");
    RebuildFilteredIndices();
    EXPECT_TRUE(GameBrowser_GetFilteredGames().empty());
    // A letter ignores the stored search; digits and punctuation are "$"; the empty name is in
    // no letter.
    GameBrowser_SetSearch("zzz");
    // Letters are 0 to 25 for A to Z, and 26 is the "$" group.
    GameBrowser_SetLetterFilter(26);
    RebuildFilteredIndices();
    // The literal is split because a hex escape takes in every hex digit that follows, and the c
    // of "clair" is one. The accented name is in the "$" group since it does not start with A to
    // Z.
    EXPECT_EQ(Names(GameBrowser_GetFilteredGames()), (std::vector<std::string>{"1942", "(Demo)", "\xC3\xA9" "clair"}));
    GameBrowser_SetLetterFilter(25);
    RebuildFilteredIndices();
    EXPECT_EQ(Names(GameBrowser_GetFilteredGames()), (std::vector<std::string>{"Zaxxon"}));
    // At most five played games, most recent first, only those the filter lets through.
    GameBrowser_SetLetterFilter(-1);
    GameBrowser_ResetScreenForTests();
    // The reset also dropped the stored "zzz", so the list holds 200 games again.
    RebuildFilteredIndices();
    EXPECT_EQ(GameBrowser_GetFilteredGames().size(), 200u);
    // Seven games were played. The five latest are those at 1060 down to 1020, which are indices 6
    // to 2.
    EXPECT_EQ(GameBrowser_GetLastPlayedGames(), (std::vector<size_t>{6, 5, 4, 3, 2}));
    GameBrowser_SetLetterFilter(15);
    RebuildFilteredIndices();
    // Under P there are three played games, fewer than five, and none from other letters fills the
    // places.
    EXPECT_EQ(GameBrowser_GetLastPlayedGames(), (std::vector<size_t>{2, 1, 0}));
}

TEST_F(GameBrowserScreenTest, GridColumns) {
    // The arguments are width, tile size and scale. Size 0 gives the most columns and size 2 the
    // fewest, and there is at least one column in these cases.
    EXPECT_EQ(GameBrowser_GridColumns(300, 0, 1), 3);
    EXPECT_EQ(GameBrowser_GridColumns(300, 2, 1), 1);
    EXPECT_EQ(GameBrowser_GridColumns(300, 1, 1), 2);
    EXPECT_EQ(GameBrowser_GridColumns(1180, 0, 1), 10);
    EXPECT_EQ(GameBrowser_GridColumns(1180, 1, 1), 7);
    // Size 3 is out of range and is treated like size 1.
    EXPECT_EQ(GameBrowser_GridColumns(1180, 3, 1), 7);
    EXPECT_EQ(GameBrowser_GridColumns(1180, 2, 1), 4);
    // 600 at scale 2 holds as many columns as 300 at scale 1, so touch targets keep their real
    // size.
    EXPECT_EQ(GameBrowser_GridColumns(600, 0, 2), 3);
}

TEST_F(GameBrowserScreenTest, TheScreenDrawsTheVisibleRowsAndCountsTheFilteredGames) {
    mMobile.screen = kQVMobileScreen_GameBrowser;
    ScreenFrame();
    ScreenFrame();
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_GameBrowser);
    // Grid (the default view): only the rows on screen; a tile is 36 + 3/4 of its width high.
    const int gridDrawn = GameBrowser_GetDrawnCount();
    EXPECT_GT(gridDrawn, 0);
    // Far fewer than the 200 games, which shows that rows outside the view are skipped.
    EXPECT_LT(gridDrawn, 60);
    const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
    const ImVec4 tile = g_items["##tile_0"];
    // The recorded rectangle is larger than the tile by one item spacing each way, so the spacing
    // is taken off both width and height. A tile 160 wide would have to be 36 + 120 = 156 high.
    EXPECT_NEAR(tile.w - tile.y - spacing.y, 36 + 0.75f * (tile.z - tile.x - spacing.x), 0.01f);
    Click("List##view");
    ScreenFrame();
    // View mode 0 is the list, and the switch is written to the library's settings and not just
    // kept by the screen.
    EXPECT_EQ(GetGameLibrary()->GetSettings().ViewMode, 0);
    EXPECT_GT(GameBrowser_GetDrawnCount(), 0);
    EXPECT_LT(GameBrowser_GetDrawnCount(), 20);
    // Rows of list size 2 are 96 high, and fewer of them are drawn.
    const int smallRows = GameBrowser_GetDrawnCount();
    // The settings are copied, changed and handed back through SetSettings, so the library sees
    // the change as it would from the settings screen.
    GameLibrarySettings settings = GetGameLibrary()->GetSettings();
    settings.ListSize = 2;
    GetGameLibrary()->SetSettings(settings);
    ScreenFrame();
    ScreenFrame();
    ASSERT_TRUE(g_items.count("##game_6"));  // the first of the last played
    const ImVec4 row = g_items["##game_6"];
    EXPECT_NEAR(row.w - row.y - spacing.y, 96, 0.01f);
    EXPECT_LT(GameBrowser_GetDrawnCount(), smallRows);
    // One game and two games in the title.
    GameBrowser_SetSearch("zaxxon");
    ScreenFrame();
    EXPECT_EQ(GameBrowser_GetFilteredGames().size(), 1u);
    // With the hyphen "pacific" no longer matches, which leaves the two spellings of Pac-Man.
    GameBrowser_SetSearch("pac-");
    ScreenFrame();
    EXPECT_EQ(GameBrowser_GetFilteredGames().size(), 2u);
}

TEST_F(GameBrowserScreenTest, KeysStartTheSearchAndTheBackCascade) {
    mMobile.screen = kQVMobileScreen_GameBrowser;
    // The last step of the back cascade goes to the running game, so there has to be one.
    mMobile.gameLoaded = true;
    ScreenFrame();
    // A letter key starts a search with that letter typed.
    ScreenFrame('Z');
    ScreenFrame();
    EXPECT_TRUE(GameBrowser_IsSearchActive());
    // The key came without Shift, so the letter typed is a small one.
    EXPECT_STREQ(GameBrowser_GetSearchText(), "z");
    ScreenFrame();
    EXPECT_EQ(Names(GameBrowser_GetFilteredGames()), (std::vector<std::string>{"Zaxxon"}));
    // Backspace in the field edits it and is no back action.
    ScreenFrame(ImGuiKey_Backspace);
    ScreenFrame();
    EXPECT_TRUE(GameBrowser_IsSearchActive());
    EXPECT_STREQ(GameBrowser_GetSearchText(), "");
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_GameBrowser);
    // The pad's B: the search, then the letter, then back to the game.
    GameBrowser_SetSearch("pac");
    // Pressed for one frame and released in the next, so each call is a single press. Held down,
    // it could not start a second one.
    auto padB = [&] {
        ImGui::GetIO().NavInputs[ImGuiNavInput_Cancel] = 1;
        ScreenFrame();
        ImGui::GetIO().NavInputs[ImGuiNavInput_Cancel] = 0;
        ScreenFrame();
    };
    padB();
    EXPECT_FALSE(GameBrowser_IsSearchActive());
    // The search is gone by now, so the next press has the letter to clear and must stop there
    // without leaving the screen.
    GameBrowser_SetLetterFilter(3);
    padB();
    EXPECT_EQ(GameBrowser_GetLetterFilter(), -1);
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_GameBrowser);
    padB();
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Game);
}

TEST_F(GameBrowserScreenTest, TheLetterSheetFilters) {
    mMobile.screen = kQVMobileScreen_GameBrowser;
    ScreenFrame();
    Click("##letterpill");
    ASSERT_TRUE(GameBrowser_IsLetterPickerOpen());
    ScreenFrame();
    EXPECT_TRUE(g_items.count("$##Ltp26"));
    // No game starts with Q, so the sheet does not offer it. The index in a label still counts
    // from A, so Z is 25 however many letters are shown.
    EXPECT_FALSE(g_items.count("Q##Ltp16"));
    Click("Z##Ltp25");
    EXPECT_FALSE(GameBrowser_IsLetterPickerOpen());
    EXPECT_EQ(GameBrowser_GetLetterFilter(), 25);
    ScreenFrame();
    EXPECT_EQ(Names(GameBrowser_GetFilteredGames()), (std::vector<std::string>{"Zaxxon"}));
}

TEST_F(GameBrowserScreenTest, TheTitleLineSummarisesTheMachineAndCountsTheFilteredGames) {
    mMobile.screen = kQVMobileScreen_GameBrowser;
    struct Case {
        // The numbers are cast to the machine's own enumerations below. The last row has a
        // hardware mode and a memory mode beyond the tables, so its line starts with the video
        // standard.
        int hardware, video, memory;
        bool u1mb, vbxe, rapidus, basic;
        const char* summary;
    } cases[] = {
        {0, 0, 0, false, false, false, false, "800 / NTSC / 48K"},
        {4, 3, 12, true, true, true, true, "1200XL / PAL-60 / 320K Compy / U1MB / VBXE / Rapidus / BASIC"},
        {5, 4, 14, false, false, false, true, "XE / NTSC-50 / 256K Rambo / BASIC"},
        {2, 2, 7, false, true, false, false, "5200 / SECAM / 16K / VBXE"},
        // Values outside the tables add nothing, not even a separator.
        {9, 1, 20, false, false, true, false, "PAL / Rapidus"},
    };
    // Leaves one game, so the line must use the singular.
    GameBrowser_SetSearch("zaxxon");
    for (const Case& c : cases) {
        mMachine.mHardware = (QVHardwareMode)c.hardware;
        mMachine.mVideo = (QVVideoStandard)c.video;
        mMachine.mMemory = (QVMemoryMode)c.memory;
        mMachine.mbU1MB = c.u1mb;
        mMachine.mbVBXE = c.vbxe;
        mMachine.mbRapidus = c.rapidus;
        mMachine.mbBASIC = c.basic;
        ScreenFrame();
        ScreenFrame();
        // The title, summary and count are looked for as one piece, so a missing part or an extra
        // separator anywhere between them fails.
        EXPECT_TRUE(Drew(std::string("QUELVAN  ") + c.summary + "  (1 game)")) << c.summary;
    }
    GameBrowser_SetSearch("pac-");
    ScreenFrame();
    ScreenFrame();
    // The machine still has the values of the last case; the count alone changes, now with the
    // plural.
    EXPECT_TRUE(Drew("QUELVAN  PAL / Rapidus  (2 games)"));
    EXPECT_TRUE(Drew("ALL GAMES (2)"));

    // In picker mode the banner (or "Pick a game") and Cancel replace the title and the actions.
    int cancels = 0;
    mMobile.screen = kQVMobileScreen_Settings;
    GameBrowser_OpenPicker([](const KQStringW&, int, int, const KQStringW&, const KQStringW&) {}, [&] { ++cancels; },
                           nullptr);
    mMobile.screen = kQVMobileScreen_GameBrowser;
    // Forgets the rectangles of earlier frames. Otherwise "Boot Game" would still be listed from
    // before the picker opened.
    g_items.clear();
    ScreenFrame();
    EXPECT_TRUE(Drew("Pick a game"));
    EXPECT_FALSE(Drew("QUELVAN"));
    EXPECT_FALSE(g_items.count("Boot Game"));
    Click("Cancel##pickchrome");
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(GameBrowser_IsPickerActive());
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Settings);
}

TEST_F(GameBrowserScreenTest, TheButtonsOfTheTitleAndActionRowsAndTheEmptyLibrary) {
    struct Case {
        bool empty;
        const char* button;
        uint32 screen;
        sint32 settingsPage;  // -1: not the settings
        const char* machine;  // what the machine was asked, "" nothing
    } cases[] = {
        {false, "Boot Game", kQVMobileScreen_FileBrowser, -1, ""},
        {false, "Boot Empty", kQVMobileScreen_Game, -1, "coldreset resume"},
        {false, "Settings##chrome", kQVMobileScreen_Settings, 0, ""},
        {true, "Open Settings", kQVMobileScreen_Settings, 8, ""},
        {true, "Boot Atari without game", kQVMobileScreen_Game, -1, "coldreset resume"},
    };
    // The cases with an empty library come last, because the games are cleared and not put back
    // between cases.
    for (const Case& c : cases) {
        if (c.empty)
            GetGameLibrary()->GetGames().clear();
        GameBrowser_Invalidate();
        mMobile.screen = kQVMobileScreen_GameBrowser;
        // Cleared for each case, so that a loaded game afterwards is the work of the button just
        // pressed.
        mMobile.gameLoaded = false;
        // Likewise the settings page and return screen, so they cannot be left over from the case
        // before.
        QVMobileUI_SettingsReturn() = QVMobileSettingsReturn();
        g_items.clear();
        ScreenFrame();
        ScreenFrame();
        if (c.empty) {
            EXPECT_TRUE(Drew("No games in your library yet."));
            EXPECT_TRUE(Drew("Add a folder containing Atari games"));
            EXPECT_TRUE(Drew("in Settings > Game Library."));
            EXPECT_FALSE(Drew("ALL GAMES"));
        }
        mMachine.mLog.clear();
        Click(c.button);
        EXPECT_EQ(mMobile.screen, c.screen) << c.button;
        std::string asked;
        // Joins the requests in the order the machine got them, so "coldreset resume" also checks
        // that the reset comes before the resume.
        for (const std::string& line : mMachine.mLog)
            asked += (asked.empty() ? "" : " ") + line;
        EXPECT_EQ(asked, c.machine) << c.button;
        EXPECT_EQ(mMobile.gameLoaded, c.screen == kQVMobileScreen_Game) << c.button;
        if (c.settingsPage >= 0) {
            // "Settings" opens the first page, while the button of the empty library goes straight
            // to page 8. Both must come back to the browser.
            EXPECT_EQ(QVMobileUI_SettingsReturn().page, c.settingsPage) << c.button;
            EXPECT_EQ(QVMobileUI_SettingsReturn().returnScreen, (uint32)kQVMobileScreen_GameBrowser) << c.button;
        }
    }
    // Exit Gaming Mode: the desktop mode, stored.
    GetGameLibrary()->GetGames().push_back(GameEntry());
    GameBrowser_Invalidate();
    mMobile.screen = kQVMobileScreen_GameBrowser;
    ScreenFrame();
    Click("Exit Gaming Mode##chrome");
    EXPECT_EQ(QVUIGetMode(), kQVUIMode_Desktop);
    // Sets the mode in memory and loads it again. That Desktop comes back shows that the button
    // stored it and that QVUISetMode alone does not store anything.
    QVUISetMode(kQVUIMode_Gaming);
    QVUILoadMode();
    EXPECT_EQ(QVUIGetMode(), kQVUIMode_Desktop);
}

TEST_F(GameBrowserScreenTest, OnlinePlayOpensTheHostedGamesOrFirstAsksForANickname) {
    QVNetplayUI::State& st = QVNetplayUI::GetState();
    // The netplay state is global, so nickname and anonymity are kept here and put back at the
    // end.
    const std::string nickname = st.nickname;
    const bool anonymous = st.anonymous;
    // First without a nickname, then with one. Anonymous play is off in both rounds, so an empty
    // nickname has to be asked for.
    for (const char* name : {"", "Ann"}) {
        st.nickname = name;
        st.anonymous = false;
        // Starts each round from no netplay screen, so the screen checked below was opened by the
        // click.
        QVNetplayUI::Navigate(QVNetplayUI::Screen::None);
        mMobile.screen = kQVMobileScreen_GameBrowser;
        ScreenFrame();
        ScreenFrame();
        Click("Online Play");
        // In Gaming Mode the hosted games are the hub's.
        EXPECT_EQ(st.screen, *name ? QVNetplayUI::Screen::Hub : QVNetplayUI::Screen::Nickname) << name;
    }
    QVNetplayUI::Navigate(QVNetplayUI::Screen::None);
    st.nickname = nickname;
    st.anonymous = anonymous;
}

TEST_F(GameBrowserScreenTest, FrameStartTakesScanResultsAndServesTheArtCacheFirst) {
    mMobile.screen = kQVMobileScreen_GameBrowser;
    // Covers asked for in a frame are marked used in that frame: the cache advanced its frame
    // before the tiles asked.
    auto& games = GetGameLibrary()->GetGames();
    for (int i = 0; i < 4; ++i)
        games[i].artPath = KQTextU8ToW((mDir / ("none" + std::to_string(i) + ".png")).c_str(), -1);
    ScreenFrame();
    ScreenFrame();
    GameArtCache& cache = *GetGameArtCache();
    // The files do not exist, but asking for a cover still makes an entry, one for each path.
    // These four are the games with art among the tiles drawn.
    ASSERT_EQ(cache.GetEntries().size(), 4u);
    for (const auto& e : cache.GetEntries())
        EXPECT_EQ(e.lastUsed, cache.GetFrameCounter());

    // A finished scan of a folder of two games replaces the list: letters, lists, the variant
    // picker and the art cache follow at the next frame's start.
    const std::string folder = mDir / "scan";
    std::filesystem::create_directories(folder);
    for (const char* name : {"Kangaroo.xex", "Joust.atr"})
        std::ofstream(folder + "/" + name) << std::string(2048, 'x');
    GameSource source;
    source.path = KQTextU8ToW(folder.c_str(), -1);
    GetGameLibrary()->SetSources({source});
    // The picker is open on entry 3 of the old list. The new list has two games, so the index
    // would point past its end if the picker stayed open.
    GameBrowser_OpenVariantPicker(3);
    ASSERT_TRUE(GameBrowser_IsVariantPickerOpen());
    GetGameLibrary()->StartScan();
    // The scan runs in the background. The wait is at most 1000 steps of 10 ms, about ten seconds,
    // and the assertion after it tells a scan that was too slow from a wrong result.
    for (int i = 0; i < 1000 && !GetGameLibrary()->HasScanResults(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(GetGameLibrary()->HasScanResults());
    ScreenFrame();
    // The frame took the results, so the next frame does not apply them a second time.
    EXPECT_FALSE(GetGameLibrary()->HasScanResults());
    EXPECT_FALSE(GameBrowser_IsVariantPickerOpen());
    // The same cache object is still there, emptied, so covers of the old list are forgotten.
    EXPECT_TRUE(cache.GetEntries().empty());
    // The files were made in the other order, so the list is sorted by name, with the extensions
    // removed.
    EXPECT_EQ(Names(GameBrowser_GetFilteredGames()), (std::vector<std::string>{"Joust", "Kangaroo"}));
    const bool* letters = gamebrowser::State().availableLetters;
    // 26 letters and the "$" group. J is 9 and K is 10, and every other flag of the old list must
    // be off.
    for (int i = 0; i < 27; ++i)
        EXPECT_EQ(letters[i], i == 'J' - 'A' || i == 'K' - 'A') << i;
}

TEST_F(GameBrowserScreenTest, ATypedLetterIsKeptAndCtrlFStartsAnEmptySearch) {
    mMobile.screen = kQVMobileScreen_GameBrowser;
    ScreenFrame();
    // A letter key: the letter typed and the cursor after it, so the next key adds to it.
    ImGuiIO& io = ImGui::GetIO();
    ScreenFrame('P');
    // A few frames without a key, so the search field has taken the focus before more is typed.
    ScreenFrame();
    ScreenFrame();
    ScreenFrame();
    io.AddInputCharacter('a');
    ScreenFrame();
    ScreenFrame();
    // Had the first letter been left selected, as a field may do on getting the focus, the a would
    // have replaced it and the text would be "a".
    EXPECT_STREQ(GameBrowser_GetSearchText(), "pa");
    EXPECT_EQ(Names(GameBrowser_GetFilteredGames()), (std::vector<std::string>{"Pac-Man", "PAC-MAN", "pacific"}));
    // Escape in the field ends the search.
    ScreenFrame(ImGuiKey_Escape);
    ScreenFrame();
    EXPECT_FALSE(GameBrowser_IsSearchActive());
    EXPECT_EQ(GameBrowser_GetFilteredGames().size(), 200u);

    // Ctrl is down for the one frame with the F. The text stays empty, so the F is taken as a
    // command and not typed.
    io.KeyCtrl = true;
    ScreenFrame('F');
    io.KeyCtrl = false;
    ScreenFrame();
    EXPECT_TRUE(GameBrowser_IsSearchActive());
    EXPECT_STREQ(GameBrowser_GetSearchText(), "");
    EXPECT_EQ(GameBrowser_GetFilteredGames().size(), 200u);
}

TEST_F(GameBrowserScreenTest, UpOnTheFirstRowFocusesTheLetterButtonNextFrame) {
    mMobile.screen = kQVMobileScreen_GameBrowser;
    QVUIApplyModeStyle(1.0f);  // keyboard navigation on
    // Without played games there is no row above the main list, so its first row is the first stop
    // below the letter button.
    GetGameLibrary()->GetGames().resize(40);
    for (auto& g : GetGameLibrary()->GetGames())
        g.lastPlayed = 0;
    GameBrowser_Invalidate();
    ScreenFrame();
    // The letter sheet cancelled: the letter button has the focus; Down goes to the list.
    Click("##letterpill");
    Click("Cancel##letters");
    ScreenFrame();
    // The focused item's ID is in the internal context, which is why this file includes
    // imgui_internal.h.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ScreenFrame(ImGuiKey_DownArrow);
    // A move asked for by a key is settled in later frames, so the focus is read after a few more.
    ScreenFrame();
    ScreenFrame();
    const ImGuiID first = g.NavId;
    ASSERT_NE(first, 0u);
    ASSERT_FALSE(GameBrowser_TakeLetterButtonFocus());
    // Down once more, then Up: the focus moves within the list, the letter button is left alone.
    ScreenFrame(ImGuiKey_DownArrow);
    ScreenFrame();
    ScreenFrame();
    ScreenFrame();
    // A check on the test itself: if Down had not moved the focus, Up would start from the first
    // row and test the wrong case.
    ASSERT_NE(g.NavId, first);
    ScreenFrame(ImGuiKey_UpArrow);
    ScreenFrame();
    EXPECT_FALSE(GameBrowser_TakeLetterButtonFocus());
    ScreenFrame();
    EXPECT_EQ(g.NavId, first);
    // Up on the first row cannot move: the next frame asks the letter button to take the focus.
    ScreenFrame(ImGuiKey_UpArrow);
    // Whether Up found a target is known after the frame with the key, so the request appears one
    // frame later and is checked at once here.
    ScreenFrame();
    EXPECT_TRUE(GameBrowser_TakeLetterButtonFocus());
    ScreenFrame();
    // The request was taken by the check above, so it must be gone and must not pull the focus to
    // the button again.
    EXPECT_FALSE(GameBrowser_TakeLetterButtonFocus());
}

TEST_F(GameBrowserScreenTest, ADragBeyondTheSlopDoesNotLaunch) {
    mMobile.screen = kQVMobileScreen_GameBrowser;
    mMobile.gameLoaded = false;
    ScreenFrame();
    ScreenFrame();
    // Game 6 is the most recently played and so stands at the top, where it is sure to be on
    // screen.
    ASSERT_TRUE(g_items.count("##tile_6"));
    const ImVec4 r = g_items["##tile_6"];
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((r.x + r.z) / 2, (r.y + r.w) / 2);
    ScreenFrame();
    io.MouseDown[0] = true;
    ScreenFrame();
    // Eight steps of 5 make 40 pixels upwards, one step per frame, so the movement is seen as a
    // drag while the button is held and not as a jump.
    for (int i = 1; i <= 8; ++i) {
        io.MousePos.y -= 5;
        ScreenFrame();
    }
    io.MouseDown[0] = false;
    ScreenFrame();
    io.MousePos = ImVec2(-1, -1);
    ScreenFrame();
    // Checked through Boots, since a launch would be waiting in the queue and would not show in
    // the log yet.
    EXPECT_TRUE(Boots().empty());
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_GameBrowser);
    // The same tile tapped in place launches.
    Click("##tile_6");
    // Shows that the drag left nothing behind that blocks a later tap on the same tile.
    EXPECT_EQ(Boots(), (std::vector<std::string>{"/g/x.xex"}));
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Game);
}

}  // namespace gamebrowser_test
