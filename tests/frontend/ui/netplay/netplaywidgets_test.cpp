// The online play widget kit in headless frames: focus requests, sheets, the tile grid, tile
// borders, badge pulses, the lobby banner and its Retry cooldown (pressed with the mouse), the
// cover-art look-up over a library the test fills (against a linear walk of the library), and
// the canonical base names.
#include "../uitestsupport.h"
#include "netplaytestsupport.h"

#include <frontend/gamelibrary/gamelibrary.h>
#include <frontend/ui/gaming/coverart.h>
#include <frontend/ui/gaming/gamebrowser.h>
#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/netplay/netplaywidgets.h>
#include <frontend/ui/uimain.h>

#include <base/text.h>
#include <pixmap/pixmap.h>

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace netplayui_test {

using namespace QVNetplayUI;

// The clock handed to the widget kit. No frame moves it, so ages and cooldowns depend only on what
// a test assigns here or passes in as the time.
uint64 g_now = 0;
uint64 TestNow() { return g_now; }

class NetplayWidgetsTest : public testing::Test {
protected:
    void SetUp() override {
        ResetWidgetStateForTests();
        SetNetplayClockForTests(TestNow);
        g_now = 100000;
        // The UI context is made after the kit's state is reset and its clock replaced, so nothing
        // a former test left behind reaches the first frame. The viewport of 1280 x 800 is what
        // the sheet tests compute their positions from.
        mUI.emplace(1.0f, 1280, 800);
        // One dp is one pixel, so that sizes read as the widgets' dp values.
        ImGuiIO& io = ImGui::GetIO();
        // Scales whatever size the font was baked at to 16 pixels: a 20 pixel font gets 0.8.
        io.FontGlobalScale = 16.0f / io.Fonts->Fonts[0]->FontSize;
    }
    // The clock and the kit's state go back to their defaults while the ImGui context still
    // exists; the context goes last.
    void TearDown() override {
        SetNetplayClockForTests(nullptr);
        ResetWidgetStateForTests();
        mUI.reset();
    }
    // One frame with `body` inside a window without padding whose content is `width` wide.
    void Frame(float width, const std::function<void()>& body) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(width, 760));
        // A window takes its padding from the style at Begin, so the push need only span that
        // call. It is popped before the body runs, and the widgets under test see the ordinary
        // style.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        // Without decoration there is no scroll bar to take away from the content width, and
        // without saved settings no earlier size can replace the one asked for.
        ImGui::Begin("##netplaytest", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::PopStyleVar();
        body();
        ImGui::End();
        ImGui::Render();
    }

    ScopedNetplaySettings mSettings;
    std::optional<HeadlessUI> mUI;
};

TEST_F(NetplayWidgetsTest, FocusRequestsAreConsumedOnce) {
    EXPECT_FALSE(ConsumeFocusRequest(5001));
    // Two requests for one id leave a single one to consume, and a different id does not see it.
    FocusOnceNextFrame(5001);
    FocusOnceNextFrame(5001);
    EXPECT_TRUE(ConsumeFocusRequest(5001));
    EXPECT_FALSE(ConsumeFocusRequest(5001));
    EXPECT_FALSE(ConsumeFocusRequest(4001));
}

TEST_F(NetplayWidgetsTest, GridSizesAndTileAdvance) {
    EXPECT_FLOAT_EQ(Dp(10), 10.0f);
    struct Case {
        float width;
        int maxColumns;
        float minWidth, ratio;
        int columns;
        float tileW, tileH;
    };
    // The gap is 10, so 1000 pixels hold four tiles of at least 240 (4 x 240 + 3 x 10 = 990) but
    // not five (1240), and each gets (1000 - 30) / 4 = 242.5. A cap of 2 gives (1000 - 10) / 2 =
    // 495. There is at least one column, even if the width is below the minimum or the cap is 0.
    // Height is width times ratio, with 0.75 standing in for a ratio of zero or less.
    const Case cases[] = {
        {1000, 8, 240, 0.5f, 4, 242.5f, 121.25f},
        {1000, 2, 240, 0.5f, 2, 495, 247.5f},
        {1000, 8, 240, 0, 4, 242.5f, 242.5f * 0.75f},
        {1000, 8, 240, -1, 4, 242.5f, 242.5f * 0.75f},
        {100, 8, 240, 1, 1, 100, 100},
        {1000, 0, 100, 1, 1, 1000, 1000},
    };
    for (const Case& c : cases) {
        Frame(c.width, [&] {
            const ImVec2 size = BeginScreenGrid(c.maxColumns, c.minWidth, c.ratio);
            EXPECT_EQ(GetGridColumns(), c.columns) << c.width << " " << c.maxColumns;
            EXPECT_FLOAT_EQ(size.x, c.tileW);
            EXPECT_FLOAT_EQ(size.y, c.tileH);
            EXPECT_FLOAT_EQ(GetGridGap(), 10.0f);
            EndScreenGrid();
        });
    }
    // Four columns: tiles 0-3 on one line, tile 4 on the next; ids by position only.
    Frame(1000, [&] {
        const ImVec2 size = BeginScreenGrid(4, 240, 0.75f);
        std::vector<ImVec2> at;
        for (int i = 0; i < 5; ++i) {
            TileInfo t;
            t.title = "%s%n";  // a lobby's text: drawn, never formatted
            t.id = "same-id";
            // Read before the tile is drawn, so each entry is where the previous tile left the
            // cursor; the last one shows the wrap after the fourth tile.
            at.push_back(ImGui::GetCursorScreenPos());
            SessionTile(t, size);
            EXPECT_EQ(GetGridItemIndex(), i + 1);
        }
        // One tile and one gap to the right: 252.5 pixels.
        EXPECT_FLOAT_EQ(at[1].x, at[0].x + 242.5f + 10.0f);
        EXPECT_FLOAT_EQ(at[3].y, at[0].y);
        EXPECT_FLOAT_EQ(at[4].x, at[0].x);
        // Strictly more than a tile's height, so the rows have space between them as well.
        EXPECT_GT(at[4].y, at[0].y + size.y);
        EndScreenGrid();
        // Outside a grid the kit reports one column and index 0, so ending a grid must clear both.
        EXPECT_EQ(GetGridColumns(), 1);
        EXPECT_EQ(GetGridItemIndex(), 0);
    });
}

TEST_F(NetplayWidgetsTest, BordersBadgesAndSheets) {
    const QVMobilePalette& p = QVMobileGetPalette();
    struct Case {
        bool missing, focused, selected;
        QVMobileColor color;
        float thickness;
    };
    // The rows pin the precedence: missing firmware beats focus, focus beats selection, and only a
    // tile with none of them gets the thin plain border.
    const Case cases[] = {
        {true, true, true, p.error, 2}, {false, true, true, p.focusRing, 2}, {false, false, true, p.accent, 2},
        {false, false, false, p.border, 1}, {true, false, false, p.error, 2},
    };
    for (const Case& c : cases) {
        TileInfo t;
        t.missingFirmware = c.missing;
        t.selected = c.selected;
        ImU32 color;
        float thickness;
        TileBorder(t, c.focused, color, thickness);
        EXPECT_EQ(color, QVMobileColorU32(c.color));
        EXPECT_FLOAT_EQ(thickness, c.thickness);
    }
    // ⌊((sin(3t + phase) × 0.5 + 0.5) × 0.65 + 0.35) × 255⌋
    EXPECT_EQ(BadgePulseAlpha(0, 0), 172);
    // The sine peaks at 3t = π/2, giving (1 x 0.65 + 0.35) x 255 = 255.
    EXPECT_EQ(BadgePulseAlpha(M_PI / 6, 0), 255);
    // The sine's low point at 3t = 3π/2 leaves 0.35 x 255 = 89.25, cut to 89, so a badge never
    // fades out fully.
    EXPECT_EQ(BadgePulseAlpha(M_PI / 2, 0), 89);
    // The phase is added after the time is tripled: 3 x 0.15 - 0.45 = 0, the same value as at time
    // zero.
    EXPECT_EQ(BadgePulseAlpha(0.15, -0.45), 172);

    Frame(800, [&] {
        const ImVec2 before = ImGui::GetCursorScreenPos();
        StatusBadge("Open", 3, false);
        const ImVec2 plain = ImGui::GetItemRectSize();
        StatusBadge("Open", 0, true);
        // Passing true widens the badge by 22 pixels over the plain one, whose size is its text
        // plus 20 by 12.
        EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, plain.x + 22);
        EXPECT_FLOAT_EQ(plain.x, ImGui::CalcTextSize("Open").x + 20);
        EXPECT_FLOAT_EQ(plain.y, ImGui::CalcTextSize("Open").y + 12);
        EXPECT_GT(ImGui::GetCursorScreenPos().y, before.y);
    });

    // A sheet opens its own window, so this frame is built by hand and not through Frame().
    ImGui::NewFrame();
    bool open = true;
    EXPECT_TRUE(BeginSheet("Sheet##netplay", &open, ImVec2(400, 300), ImVec2(0, 0)));
    // The kind tells EndSheet what to end: 2 is the desktop's window, 3 the full-screen sheet of
    // gaming mode and 0 no sheet.
    EXPECT_EQ(GetSheetKind(), 2);
    // Size and position are read between begin and end, while the sheet is ImGui's current window.
    const ImVec2 size = ImGui::GetWindowSize();
    const ImVec2 pos = ImGui::GetWindowPos();
    EndSheet();
    EXPECT_EQ(GetSheetKind(), 0);
    EndSheet();  // nothing open: nothing ended
    ImGui::Render();
    EXPECT_FLOAT_EQ(size.x, 400);  // the minimum is the first size
    EXPECT_FLOAT_EQ(size.y, 300);
    EXPECT_FLOAT_EQ(pos.x + size.x * 0.5f, 640);  // centred on the viewport
    EXPECT_FLOAT_EQ(pos.y + size.y * 0.5f, 400);
}

TEST_F(NetplayWidgetsTest, GamingModeSheetCoversTheSafeArea) {
    QVUISetMode(kQVUIMode_Gaming);
    // The insets come in the order top, bottom, left, right, each with a different value so that a
    // mix-up would show in the position or size below.
    QVNetplayUI_SetSafeAreaInsets(20, 30, 40, 50);
    ImGui::NewFrame();
    bool open = true;
    // The vertex count of the background list is the only trace of the screen background, which is
    // painted behind the sheet and not in its window.
    const int before = ImGui::GetBackgroundDrawList()->VtxBuffer.Size;
    EXPECT_TRUE(BeginSheet("Sheet##netplay", &open, ImVec2(400, 300), ImVec2(500, 400)));
    EXPECT_EQ(GetSheetKind(), 3);
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    const float top = ImGui::GetCursorPosY();
    EXPECT_FALSE(ScreenHeader("Title"));  // nothing pressed
    EXPECT_GT(ImGui::GetCursorPosY(), top);  // the header was drawn
    EndSheet();
    EXPECT_GT(ImGui::GetBackgroundDrawList()->VtxBuffer.Size, before);  // the screen background
    ImGui::Render();
    // Back to the desktop before the last frame, which checks that the header takes no space
    // there.
    QVUISetMode(kQVUIMode_Desktop);
    QVTouchSetSafeAreaInsets(0, 0, 0, 0);
    EXPECT_FLOAT_EQ(pos.x, 40);
    EXPECT_FLOAT_EQ(pos.y, 20);
    // The sheet fills what the insets leave, 1190 x 730, and ignores the 500 x 400 given as its
    // maximum.
    EXPECT_FLOAT_EQ(size.x, 1280 - 40 - 50);
    EXPECT_FLOAT_EQ(size.y, 800 - 20 - 30);
    Frame(800, [] {
        const float top = ImGui::GetCursorPosY();
        EXPECT_FALSE(ScreenHeader("Title"));
        EXPECT_EQ(ImGui::GetCursorPosY(), top);  // the desktop draws no header
    });
}

TEST_F(NetplayWidgetsTest, BannerStatesAndRetryCooldown) {
    State& st = GetState();
    const QVMobilePalette& p = QVMobileGetPalette();
    BannerLook look = LobbyBannerLook(g_now);
    EXPECT_EQ(look.text, "Connecting to the lobby...");
    EXPECT_EQ(look.fill, QVMobileColorU32(p.segment));
    // Equal stamps for the last success and the last failure count as reachable; only a later
    // failure turns the banner. The age is (100000 - 90000) / 1000 = 10 seconds.
    st.lobbyLastOkMs = 90000;
    st.lobbyLastFailMs = 90000;
    look = LobbyBannerLook(g_now);
    EXPECT_TRUE(look.reachable);
    EXPECT_EQ(look.text, "Lobby reachable \xE2\x80\x94 listed  (checked 10s ago)");
    EXPECT_EQ(look.fill, QVMobileColorU32(p.success));
    // A time before the last success reads as 0 seconds; an unsigned difference would otherwise
    // wrap to a huge age.
    EXPECT_EQ(LobbyBannerLook(80000).text, "Lobby reachable \xE2\x80\x94 listed  (checked 0s ago)");
    // The failure is now newer than the success. With no error text stored, the banner fills in
    // the word "unreachable".
    st.lobbyLastFailMs = 95000;
    look = LobbyBannerLook(g_now);
    EXPECT_EQ(look.text, "Lobby unreachable \xE2\x80\x94 unreachable");
    EXPECT_EQ(look.fill, QVMobileColorU32(p.error));
    // The error may hold a percent sign and has to come out unchanged, not be taken as a format.
    st.lobbyError = "Lobby server timed out %s";
    EXPECT_EQ(LobbyBannerLook(g_now).text, "Lobby unreachable \xE2\x80\x94 Lobby server timed out %s");

    // Press Retry with the mouse.
    ImVec2 button;
    // This frame only measures: the Retry button is the last item the banner submits, so ImGui's
    // item rectangle afterwards is the button's.
    Frame(800, [&] {
        LobbyStatusBanner(true);
        button = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) * 0.5f,
                        (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) * 0.5f);
    });
    EXPECT_EQ(RetryLabel(g_now, nullptr), "Retry");
    st.refreshRequested = false;
    // Any value but zero will do; the press has to clear it, so that a pending wait does not hold
    // back the new request.
    st.listRetryAfterMs = 123;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = button;
    // One frame with the mouse over the button, one with it down and one with it up: ImGui's
    // button fires on release and needs to have seen the press on itself first.
    Frame(800, [] { LobbyStatusBanner(true); });
    io.MouseDown[0] = true;
    Frame(800, [] { LobbyStatusBanner(true); });
    io.MouseDown[0] = false;
    Frame(800, [] { LobbyStatusBanner(true); });
    EXPECT_TRUE(st.refreshRequested);
    EXPECT_EQ(st.listRetryAfterMs, 0u);
    bool cooling = false;
    // The cooldown is 5000 ms and the remainder is rounded up: 999 ms left after 4001 and 1 ms
    // left after 4999 both read as 1s, and at exactly 5000 the label is plain again.
    EXPECT_EQ(RetryLabel(g_now, &cooling), "Retry (5s)");
    EXPECT_TRUE(cooling);
    EXPECT_EQ(RetryLabel(g_now + 4001, &cooling), "Retry (1s)");
    EXPECT_EQ(RetryLabel(g_now + 4999, &cooling), "Retry (1s)");
    EXPECT_EQ(RetryLabel(g_now + 5000, &cooling), "Retry");
    EXPECT_FALSE(cooling);
    // Disabled while cooling: another press does nothing.
    st.refreshRequested = false;
    // The mouse still rests on the button and the clock has not moved since the first press, so
    // the whole cooldown is left.
    io.MouseDown[0] = true;
    Frame(800, [] { LobbyStatusBanner(true); });
    io.MouseDown[0] = false;
    Frame(800, [] { LobbyStatusBanner(true); });
    EXPECT_FALSE(st.refreshRequested);
}

TEST(NetplayCanonicalBasename, Table) {
    // The last extension and the bracketed groups at the end are dropped, then spaces are trimmed
    // and letters folded: "Rock Run (1984)(Maker).atr" becomes "rock run". Only one extension goes
    // ("a.b.c" keeps "a.b"), and a group that is the whole name stays, since "(Demo)" would
    // otherwise have an empty key.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"Sky Race (1979) (Maker) ", L"sky race"},
        {L"Game (Rev B)", L"game"},
        {L"(Demo)", L"(demo)"},
        {L"(Demo).atr", L"(demo)"},
        {L"a.b.c", L"a.b"},
        {L".atr", L""},
        {L"Rock Run (1984)(Maker).atr", L"rock run"},
        {L"rock run.xex", L"rock run"},
        {L"Rock Run", L"rock run"},
        {L"X (a) b)", L"x"},
        {L"\u00c9T\u00c9", L"\u00c9t\u00c9"},  // the C locale folds A-Z only
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(std::wstring(CanonicalBasename(KQStringW(in)).c_str()), out) << KQTextWToU8(KQStringW(in)).c_str();
}

// Stands in for the renderer. Handles count up from 501, so none is 0, the look-up's answer for no
// art.
class FakeTextures final : public IQVArtTextureBackend {
public:
    uint64 CreateTexture(const KQPixmap&, bool& gl) override {
        gl = false;
        return ++mNext;
    }
    void DestroyTexture(uint64, bool) override {}
    uint64 mNext = 500;
};

// The look-up as a linear walk of the library, as the widgets' rule states it.
sint64 LinearMatch(const QVGameLibrary& library, const std::string& name) {
    const KQStringW key = CanonicalBasename(KQTextU8ToW(name.c_str(), (int)name.size()));
    // An empty key matches nothing: ".atr" reduces to one, and so could the file name of some
    // game.
    if (name.empty() || key.empty())
        return -1;
    const std::vector<GameEntry>& games = library.GetGames();
    for (size_t i = 0; i < games.size(); ++i) {
        const GameEntry& g = games[i];
        // Skipped even when the name fits, so a later game with the same name and a cover can
        // still be found.
        if (g.artPath.empty())
            continue;
        std::vector<KQStringW> names = {g.canonicalName, g.displayName};
        for (const GameVariant& v : g.variants) {
            std::wstring p(v.path.c_str());
            // Both separators count on every platform, so "C:\\g\\sky.xex" yields "sky.xex"; a
            // path without any is taken whole.
            const size_t slash = p.find_last_of(L"/\\");
            names.push_back(KQStringW(p.substr(slash == std::wstring::npos ? 0 : slash + 1).c_str()));
        }
        for (const KQStringW& n : names)
            if (CanonicalBasename(n) == key)
                return (sint64)i;
    }
    return -1;
}

TEST_F(NetplayWidgetsTest, ArtByGameNameMatchesALinearWalkAndFollowsChanges) {
    // A library left open by an earlier test would spoil the check of the look-up without one.
    GameBrowser_Shutdown();
    // Start values other than zero, so that a miss is seen to clear both.
    int w = 7, h = 7;
    EXPECT_EQ(LookupArtByGameName("Anything", &w, &h), 0u);  // no library yet
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    FakeTextures textures;
    GameBrowser_SetArtTextureBackend(&textures);
    GameBrowser_Init();
    QVGameLibrary* library = GetGameLibrary();
    ASSERT_NE(library, nullptr);
    // Stops a scan begun at start-up and takes any results it has, so that they cannot arrive
    // later over the list filled in below.
    library->CancelScan();
    if (library->HasScanResults())
        library->ConsumeScanResults();

    KQPixmapBuffer px;
    // Width and height differ, so swapped results would be noticed.
    px.init(40, 20, kKQPixmapFormat_XRGB8888);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            ((uint32*)((uint8*)px.data + px.pitch * y))[x] = 0x00336699u;
    const std::string art = mSettings.ConfigDir() + "/cover.png";
    const KQStringW artW = KQTextU8ToW(art.c_str(), -1);
    QVArtWritePNG(px, artW.c_str());

    auto& games = library->GetGames();
    games.clear();
    const auto add = [&](const wchar_t* display, const wchar_t* canonical, const wchar_t* file, bool withArt) {
        GameEntry g;
        g.displayName = display;
        g.canonicalName = canonical;
        GameVariant v;
        v.path = file;
        g.variants.push_back(v);
        if (withArt)
            g.artPath = artW;
        games.push_back(g);
    };
    add(L"Rock Run", L"Rock Run", L"/g/Rock Run (1984)(Maker).atr", false);  // no art: skipped
    add(L"Rock Run!", L"Rock Run", L"/g/rr.atr", true);
    add(L"Sky Race", L"Sky Race (1979)", L"C:\\g\\sky.xex", true);
    add(L"Other", L"Other", L"/g/Star Raiders (Demo).car", true);

    // The names reach games by different ways: "sky" and "rr" by file name only, "Rock Run!" by
    // display name, "Star Raiders" by a file name whose group and extension are dropped.
    // "Nothing", "" and ".atr" match none.
    const char* names[] = {"Rock Run", "rock run.xex", "Sky Race (USA)", "sky", "Star Raiders", "Nothing", "",
                           ".atr", "Other.zip", "rr", "Rock Run!"};
    for (const char* n : names) {
        const sint64 want = LinearMatch(*library, n);
        // The first request queues the image; it is ready once the loader delivered it.
        uint64 texture = 0;
        // Polls for up to 300 x 5 ms = 1.5 seconds, as the image is decoded in the background and
        // PumpArtCache hands over what is finished. Names without a match skip the wait.
        for (int i = 0; i < 300 && want >= 0 && !texture; ++i) {
            PumpArtCache();
            texture = LookupArtByGameName(n, &w, &h);
            if (!texture)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (want < 0) {
            EXPECT_EQ(LookupArtByGameName(n, &w, &h), 0u) << n;
            EXPECT_EQ(w, 0) << n;
        } else {
            EXPECT_NE(texture, 0u) << n;
            EXPECT_EQ(w, 40) << n;
            EXPECT_EQ(h, 20) << n;
        }
    }
    // Fixed indices for two names, so that the walk itself is checked and both searches cannot
    // agree on a wrong answer.
    EXPECT_EQ(LinearMatch(*library, "Rock Run"), 1);
    EXPECT_EQ(LinearMatch(*library, "Star Raiders"), 3);

    // The library changes: the keys follow.
    EXPECT_NE(LookupArtByGameName("Sky Race", nullptr, nullptr), 0u);
    // Only a field changes and the number of games stays the same, so keys rebuilt on a change of
    // the list's length alone would still find this cover.
    library->GetGames()[2].artPath.clear();
    EXPECT_EQ(LookupArtByGameName("Sky Race", nullptr, nullptr), 0u);
    EXPECT_EQ(LinearMatch(*library, "Sky Race"), -1);
    // The browser shuts down before the backend is taken away, and both happen before the local
    // `textures` goes out of scope.
    GameBrowser_Shutdown();
    GameBrowser_SetArtTextureBackend(nullptr);
    EXPECT_EQ(LookupArtByGameName("Rock Run", nullptr, nullptr), 0u);
}

}  // namespace netplayui_test
