// Gaming Mode's hosting sheets in bare ImGui frames: the listed-time units, the badge table and
// the art size, the hosted games sheet (the full list's disabled "+ Add Game" and its tooltip,
// Host, Remove, Host all over a mixed list), the add-game sheet (seeding once, duplicates, the
// private code rule, a file pick handed over from the dialog's thread), the host-a-game sheet's
// most recent image and Start rule, and the join requests sheet's answers (the second request of
// a game by its ordinal) and toasts.
#include "sessiontestsupport.h"

#include <frontend/ui/netplay/addgamewindow.h>
#include <frontend/ui/netplay/gaminghostsheets.h>
#include <frontend/ui/netplay/mobilehosting.h>
#include <frontend/ui/netplay/netplayactions.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/uimain.h>

#include <core/logchannel.h>
#include <netplay/netplaylog.h>

#include <cstdarg>
#include <cstdio>
#include <thread>

namespace mobilehosting_test {

using namespace QVNetplayUI;
using netplaysession_test::LabelRects;
using netplaysession_test::ItemRects;

// The online play log's lines while a test runs.
std::string& CapturedLog() {
    static std::string text;
    return text;
}
void CaptureLog(QVLogChannel*, const char* text) { CapturedLog() += text; }
void CaptureLogV(QVLogChannel*, const char* format, va_list args) {
    char line[512];
    vsnprintf(line, sizeof line, format, args);
    CapturedLog() += line;
}

class MobileHostingTest : public netplaysession_test::SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        ResetMobileHostingForTests();
        QVUISetMode(kQVUIMode_Gaming);
        GetState().showBrowserArt = false;
    }
    void TearDown() override {
        QVUISetMode(kQVUIMode_Desktop);
        ResetMobileHostingForTests();
        SessionTest::TearDown();
    }

    static void DrawScreen() {
        switch (GetState().screen) {
            case Screen::MyHostedGames: RenderHostedGamesSheet(); break;
            case Screen::AddOffer: RenderAddGameSheet(); break;
            case Screen::HostSetup: RenderHostSetupSheet(); break;
            case Screen::JoinRequests: RenderJoinRequestsSheet(); break;
            default: break;
        }
    }
    // One frame drawing the current sheet at top level, the left button as given.
    void Draw(bool down = false) {
        ImGui::GetIO().MouseDown[0] = down;
        ItemRects().clear();
        LabelRects().clear();
        ImGui::NewFrame();
        ImGui::GetCurrentContext()->TestEngineHookItems = true;
        DrawScreen();
        ImGui::Render();
    }
    void Draws(int n) {
        for (int i = 0; i < n; ++i)
            Draw();
    }
    // Press and release, then a frame that shows what the press changed.
    void Tap(const char* label) {
        ASSERT_TRUE(HasItem(label)) << label;
        ImGui::GetIO().MousePos = LabelRects()[label].GetCenter();
        Draw();
        Draw(true);
        Draw();
        ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        Draw();
    }
    static HostedGame Game(const char* id, const char* path, bool enabled) {
        HostedGame g;
        g.id = id;
        g.path = path;
        g.name = id;
        g.enabled = enabled;
        return g;
    }
    void OpenAddOffer(const char* path, const char* name) {
        State& st = GetState();
        st.pickPath = path;
        st.pickName = name;
        st.pickSource = 2;
        Navigate(Screen::MyHostedGames);
        Navigate(Screen::AddOffer);
        ConsumeFocusRequest(4003);
        Draws(2);
    }
};

TEST(MobileHostingTables, ListedTimeUnitsAndBadges) {
    const struct {
        uint64 ms;
        const char* text;
    } times[] = {{0, "0s"},        {59900, "59s"},      {60000, "1m"},       {3599999, "59m"},
                 {3600000, "1h"},  {86399999, "23h"},   {86400000, "1d"},    {10 * 86400000ull, "10d"}};
    for (const auto& t : times)
        EXPECT_EQ(ListedTimeText(t.ms), t.text) << t.ms;

    const struct {
        uint8 status;
        const char* text;
        int kind;
        bool pulsing;
    } badges[] = {{0, "Off", 0, false},     {1, "Open", 3, false},   {2, "Connecting\xE2\x80\xA6", 1, true},
                  {3, "Playing", 3, false}, {4, "Paused", 1, false}, {5, "Failed", 2, false},
                  {6, "?", 0, false},       {7, "?", 0, false},      {255, "?", 0, false}};
    for (const auto& b : badges) {
        const HostedGameBadge got = HostedGameStatusBadge(b.status);
        EXPECT_STREQ(got.text, b.text) << (int)b.status;
        EXPECT_EQ(got.kind, b.kind) << (int)b.status;
        EXPECT_EQ(got.pulsing, b.pulsing) << (int)b.status;
    }
}

TEST(MobileHostingTables, SubtitleNamesPlayersAndTimeOnlyWhenBothAreKnown) {
    HostedGame g;
    g.isPrivate = true;
    g.maxPlayers = 2;
    g.playerCount = 1;
    g.listedSinceMs = 1000;
    const std::string spec = SpecLineJoin(BuildSpecLineFromConfig(g.config));
    EXPECT_EQ(HostedGameSubtitle(g, 1000 + 90000), spec + " \xC2\xB7 Private \xC2\xB7 1/2 players \xC2\xB7 up 1m");
    // A clock behind the listing counts as no time.
    EXPECT_EQ(HostedGameSubtitle(g, 500), spec + " \xC2\xB7 Private \xC2\xB7 1/2 players \xC2\xB7 up 0s");
    g.isPrivate = false;
    g.listedSinceMs = 0;
    EXPECT_EQ(HostedGameSubtitle(g, 90000), spec + " \xC2\xB7 Public");
    g.listedSinceMs = 1000;
    g.maxPlayers = 0;
    EXPECT_EQ(HostedGameSubtitle(g, 90000), spec + " \xC2\xB7 Public");
}

TEST_F(MobileHostingTest, ArtIsFortyFourDpHighAndAtMostSeventyTwoWide) {
    const float dp = Dp(1);
    ASSERT_GT(dp, 0.0f);
    const struct {
        int w, h;
        float wantW, wantH;
    } cases[] = {{100, 100, 44, 44}, {50, 100, 22, 44}, {144, 88, 72, 44}, {400, 100, 72, 44}, {0, 10, 0, 0}, {10, 0, 0, 0}};
    for (const auto& c : cases) {
        const ImVec2 size = HostedGameArtSize(c.w, c.h);
        EXPECT_FLOAT_EQ(size.x, c.wantW * dp) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(size.y, c.wantH * dp) << c.w << "x" << c.h;
    }
}

TEST_F(MobileHostingTest, FullListDisablesAddGameWithItsTooltip) {
    State& st = GetState();
    for (size_t i = 0; i < kMaxSavedHostedGames; ++i)
        st.hostedGames.push_back(Game(("g" + std::to_string(i)).c_str(), "/x.atr", false));
    Navigate(Screen::MyHostedGames);
    ConsumeFocusRequest(4004);
    Draws(2);
    Tap("+ Add Game");
    EXPECT_EQ(st.screen, Screen::MyHostedGames);
    // Hovered while disabled: the tooltip shows.
    ImGui::GetIO().MousePos = LabelRects()["+ Add Game"].GetCenter();
    Draws(3);
    ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->Active);

    st.hostedGames.pop_back();
    Draws(1);
    Tap("+ Add Game");
    EXPECT_EQ(st.screen, Screen::AddOffer);
}

TEST_F(MobileHostingTest, HostStopRemoveAndHostAllOverAMixedList) {
    State& st = GetState();
    st.hostedGames.push_back(Game("a", "/a.atr", true));
    st.hostedGames.push_back(Game("b", "/b.atr", true));
    st.hostedGames.push_back(Game("c", "/c.atr", false));
    Navigate(Screen::MyHostedGames);
    ConsumeFocusRequest(4004);
    Draws(2);
    // Two of three on: the switch is off; flipping it switches on the third only.
    Tap("Host all");
    EXPECT_TRUE(st.hostedGames[0].enabled);
    EXPECT_TRUE(st.hostedGames[1].enabled);
    EXPECT_TRUE(st.hostedGames[2].enabled);
    // All on: flipping switches every game off.
    Tap("Host all");
    for (const HostedGame& g : st.hostedGames)
        EXPECT_FALSE(g.enabled) << g.id;

    // Rows are drawn in list order: the last row's buttons are the labels' last rectangles.
    Tap("Host");
    EXPECT_TRUE(st.hostedGames[2].enabled);
    Tap("Stop");
    EXPECT_FALSE(st.hostedGames[2].enabled);
    Tap("Remove");
    ASSERT_EQ(st.hostedGames.size(), 2u);
    EXPECT_EQ(st.hostedGames[1].id, "b");
}

TEST_F(MobileHostingTest, AddGameAddsEnablesAndRefusesTheSameConfigurationTwice) {
    State& st = GetState();
    st.lastAddConfig.kernelCRC = 0x12345678;
    st.lastAddConfig.hardwareMode = 5;
    OpenAddOffer("/games/blocks.atr", "blocks.atr");
    ASSERT_TRUE(HasItem("Add to Hosted"));
    Tap("Add to Hosted");
    ASSERT_EQ(st.hostedGames.size(), 1u);
    const HostedGame& added = st.hostedGames[0];
    EXPECT_EQ(added.path, "/games/blocks.atr");
    EXPECT_EQ(added.name, "blocks.atr");
    EXPECT_TRUE(added.enabled);
    EXPECT_FALSE(added.isPrivate);
    // Seeded from the last configuration (its BASIC turned off by the hosting defaults).
    EXPECT_EQ(added.config.kernelCRC, 0x12345678u);
    EXPECT_EQ(added.config.hardwareMode, 5);
    EXPECT_EQ(st.lastAddConfig.kernelCRC, 0x12345678u);
    EXPECT_EQ(st.screen, Screen::MyHostedGames);
    EXPECT_TRUE(st.pickPath.empty());
    EXPECT_TRUE(st.pickName.empty());
    EXPECT_EQ(st.pickSource, 0);
    EXPECT_EQ(st.pickLibraryEntry, -1);

    // The same file on the same machine: the error sheet, nothing added.
    OpenAddOffer("/games/blocks.atr", "blocks.atr");
    Tap("Add to Hosted");
    EXPECT_EQ(st.screen, Screen::Error);
    EXPECT_NE(st.session.errorText.find("already added to hosting with this configuration"), std::string::npos);
    EXPECT_EQ(st.hostedGames.size(), 1u);
    EXPECT_EQ(st.pickPath, "/games/blocks.atr");  // the pick stays for the way back

    // The entry on another video standard: the same file adds as a second entry.
    st.hostedGames[0].config.videoStandard = 1;
    OpenAddOffer("/games/blocks.atr", "blocks.atr");
    Tap("Add to Hosted");
    EXPECT_EQ(st.hostedGames.size(), 2u);
}

TEST_F(MobileHostingTest, SeedingHappensOncePerRunFromTheFirstHostedGame) {
    State& st = GetState();
    HostedGame first = Game("a", "/a.atr", false);
    first.config.hardwareMode = 3;
    first.config.kernelCRC = 0xAABBCCDD;
    st.hostedGames.push_back(first);
    OpenAddOffer("/b.atr", "b.atr");
    st.hostedGames[0].config.hardwareMode = 0;  // seeded already: later changes are not taken
    Draws(1);
    Tap("Add to Hosted");
    ASSERT_EQ(st.hostedGames.size(), 2u);
    EXPECT_EQ(st.hostedGames[1].config.hardwareMode, 3);
    EXPECT_EQ(st.hostedGames[1].config.kernelCRC, 0xAABBCCDDu);
}

TEST_F(MobileHostingTest, PrivateNeedsACodeToAdd) {
    State& st = GetState();
    ImGui::GetIO().DisplaySize = ImVec2(1280, 1600);  // the privacy switch in view
    OpenAddOffer("/a.atr", "a.atr");
    Tap("Private (require entry code)");
    Tap("Add to Hosted");  // disabled: no code
    EXPECT_TRUE(st.hostedGames.empty());
    EXPECT_EQ(st.screen, Screen::AddOffer);
    Tap("##code");
    ImGui::GetIO().AddInputCharactersUTF8("k3y");
    Draws(2);
    Tap("Add to Hosted");
    ASSERT_EQ(st.hostedGames.size(), 1u);
    EXPECT_TRUE(st.hostedGames[0].isPrivate);
    EXPECT_EQ(st.hostedGames[0].entryCode, "k3y");
    // Cleared for the next game.
    OpenAddOffer("/b.atr", "b.atr");
    Tap("Add to Hosted");
    ASSERT_EQ(st.hostedGames.size(), 2u);
    EXPECT_FALSE(st.hostedGames[1].isPrivate);
}

TEST_F(MobileHostingTest, FilePickFromTheDialogThreadIsStoredOnTheMainThread) {
    State& st = GetState();
    OpenAddOffer("", "");
    st.pickSource = 0;
    const char* const picked[] = {"C:\\games\\blocks.atr", nullptr};
    std::thread([&] { MobileAddOfferFileCallback(nullptr, picked, 0); }).join();
    // Not written by the dialog's thread.
    EXPECT_TRUE(st.pickPath.empty());
    EXPECT_EQ(st.pickSource, 0);
    Draws(1);
    EXPECT_EQ(st.pickPath, "C:\\games\\blocks.atr");
    EXPECT_EQ(st.pickName, "blocks.atr");
    EXPECT_EQ(st.pickSource, 2);
    EXPECT_EQ(st.pickLibraryEntry, -1);

    // A cancelled dialog (an empty list, or none) changes nothing.
    const char* const none[] = {nullptr};
    std::thread([&] {
        MobileAddOfferFileCallback(nullptr, none, -1);
        MobileAddOfferFileCallback(nullptr, nullptr, -1);
    }).join();
    EXPECT_FALSE(ApplyHandedOverFilePick());
    EXPECT_EQ(st.pickPath, "C:\\games\\blocks.atr");

    // A bare name is its own title.
    const char* const bare[] = {"game.xex", nullptr};
    MobileAddOfferFileCallback(nullptr, bare, 0);
    EXPECT_TRUE(ApplyHandedOverFilePick());
    EXPECT_EQ(st.pickName, "game.xex");
}

TEST_F(MobileHostingTest, HostSetupTakesTheMostRecentImageAndNeedsACodeWhenPrivate) {
    State& st = GetState();
    {
        KQRegistryAppKey mru("MRU List", true, false);
        mru.setString("Order", L"CA");
        mru.setString("C", L"C:\\games\\blocks.atr");
        mru.setString("A", L"/older.atr");
    }
    Navigate(Screen::MyHostedGames);
    Navigate(Screen::HostSetup);
    Draws(2);
    EXPECT_EQ(st.session.setupName, "blocks.atr");
    EXPECT_EQ(st.session.setupPath, "C:\\games\\blocks.atr");

    st.session.setupVisibility = 1;
    Draws(1);
    ASSERT_TRUE(HasItem("##code"));
    Tap("##code");
    ImGui::GetIO().AddInputCharactersUTF8("abc");
    Draws(2);
    EXPECT_EQ(st.session.setupCode, "abc");  // taken every frame

    Tap("Cancel");
    EXPECT_EQ(st.screen, Screen::MyHostedGames);
}

TEST_F(MobileHostingTest, HostSetupWithoutARecentImageCannotStart) {
    State& st = GetState();
    Navigate(Screen::MyHostedGames);
    Navigate(Screen::HostSetup);
    Draws(2);
    EXPECT_TRUE(st.session.setupName.empty());
    // Disabled: pressing it starts nothing and leaves the sheet.
    Tap("Start Hosting");
    EXPECT_EQ(st.screen, Screen::HostSetup);
    EXPECT_TRUE(st.lastEntryCode.empty());
}

TEST_F(MobileHostingTest, JoinRequestAnswersAndTheirToasts) {
    ScopedUIMachine machine;
    State& st = GetState();
    const uint64 now = netplaysession_test::Fake().now;
    st.session.pendingJoinRequests.push_back({"g1", "Blocks", "ann", now - 1500});
    Navigate(Screen::MyHostedGames);
    Navigate(Screen::JoinRequests);
    ConsumeFocusRequest(4005);
    Draws(2);
    EXPECT_TRUE(HasItem("Allow"));
    EXPECT_FALSE(HasItem("Deny all"));

    machine->mbPaused = true;
    st.session.pausedForPrompt = true;
    st.session.promptOpen = true;
    Tap("Allow");
    EXPECT_FALSE(machine->mbPaused);
    EXPECT_FALSE(st.session.promptOpen);
    EXPECT_FALSE(st.session.pausedForPrompt);
    EXPECT_TRUE(ToastTexts().empty());

    Tap("Deny");
    EXPECT_EQ(ToastTexts(), std::vector<std::string>{"Join request declined."});

    QVTouchClearToasts();
    st.session.pendingJoinRequests.push_back({"g1", "Blocks", "", now});
    Draws(1);
    EXPECT_TRUE(HasItem("Deny all"));
    Tap("Deny all");
    EXPECT_EQ(ToastTexts(), std::vector<std::string>{"All join requests declined."});

    // Two requests of one game: the second is addressed by its ordinal 1.
    CapturedLog().clear();
    const bool wasEnabled = g_QVLCNetplay.mbEnabled;
    g_QVLCNetplay.mbEnabled = true;
    QVLogSetWriteCallbacks(CaptureLog, CaptureLogV);
    Tap("Allow");  // the last row's
    QVLogSetWriteCallbacks(nullptr, nullptr);
    g_QVLCNetplay.mbEnabled = wasEnabled;
    EXPECT_NE(CapturedLog().find("allowed a joiner of \"g1\" (#1)"), std::string::npos) << CapturedLog();

    // Back declines every request with one toast.
    QVTouchClearToasts();
    Tap("<");
    EXPECT_EQ(ToastTexts(), std::vector<std::string>{"All join requests declined."});

    // Answered by the engine: the sheet goes back by itself.
    st.session.pendingJoinRequests.clear();
    Draws(1);
    EXPECT_EQ(st.screen, Screen::MyHostedGames);
}

}  // namespace mobilehosting_test
