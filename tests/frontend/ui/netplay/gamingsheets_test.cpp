// Gaming Mode's online play sheets: the rules as tables (the lobby ping's dot, the hub's
// subtitles and its refresh, the browser's filter, the footer widths and the join progress's
// titles, badges and footers), the screen dispatch, and the sheets in headless Gaming Mode shell
// frames: the hub's row to the browser, the browser's Refresh keeping the scroll position and its
// search resetting the letter, a tile's tap rules, the nickname's Save, the deep-link name field
// filled once and the error sheet's way out.
#include "sessiontestsupport.h"

#include <frontend/ui/gaming/gamebrowser.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/netplay/deeplink.h>
#include <frontend/ui/netplay/gamingbrowse.h>
#include <frontend/ui/netplay/gamingdispatch.h>
#include <frontend/ui/netplay/gamingjoin.h>
#include <frontend/ui/netplay/gamingsheet.h>
#include <frontend/ui/netplay/joinprogress.h>
#include <frontend/ui/netplay/netplayui.h>
#include <frontend/ui/netplay/netplayuistate.h>

#include <cstring>

namespace gamingsheets_test {

using namespace QVNetplayUI;
using netplaysession_test::Fake;
using netplaysession_test::LabelRects;
using netplaysession_test::SessionTest;

// An exact comparison without tolerance: a dot matches only when all four channels equal the
// table's literals.
bool Same(const ImVec4& a, const ImVec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

TEST(GamingSheetTables, PingDotAndTextByRoundTrip) {
    const ImVec4 grey(0.55f, 0.58f, 0.65f, 1), green(0.40f, 0.92f, 0.45f, 1), yellow(0.95f, 0.85f, 0.40f, 1),
        amber(1.0f, 0.78f, 0.30f, 1), red(1.0f, 0.42f, 0.42f, 1);
    // With no samples the round trip is ignored: the first row has 40 ms and is still grey. Each
    // limit is tried on both sides and belongs to the better colour, so 80 is green and 81 yellow,
    // 150 yellow and 151 amber, 300 amber and 301 red. The last row is above the signed 32-bit
    // range, so the time has to be printed as unsigned.
    const struct {
        uint32 samples, rtt;
        ImVec4 dot;
        const char* text;
    } cases[] = {
        {0, 40, grey, "Lobby: pinging\xE2\x80\xA6"},  {1, 0, green, "Lobby: 0 ms"},
        {3, 80, green, "Lobby: 80 ms"},                {3, 81, yellow, "Lobby: 81 ms"},
        {3, 150, yellow, "Lobby: 150 ms"},             {3, 151, amber, "Lobby: 151 ms (relay slow)"},
        {3, 300, amber, "Lobby: 300 ms (relay slow)"}, {3, 301, red, "Lobby: 301 ms (relay poor)"},
        {3, 4000000000u, red, "Lobby: 4000000000 ms (relay poor)"},
    };
    for (const auto& c : cases) {
        const PingLook look = LobbyPingLook(c.samples, c.rtt);
        EXPECT_TRUE(Same(look.dot, c.dot)) << c.rtt;
        EXPECT_STREQ(look.text, c.text);
    }
}

TEST(GamingSheetTables, HubSubtitlesCountGamesAndSessions) {
    State st;
    // The host line counts all games only while none is enabled. Once one is, it counts the
    // enabled ones alone: three games with two enabled read "2 open on the lobby." A count of 1
    // takes the singular, and 0 sessions gives a prompt in place of a number.
    const struct {
        int games, enabled, sessions;
        const char* host;
        const char* browse;
    } cases[] = {
        {0, 0, 0, "Pick games to share with friends.", "See who's hosting right now."},
        {1, 0, 1, "1 game off \xE2\x80\x94 none open.", "1 session available."},
        {2, 0, 2, "2 games off \xE2\x80\x94 none open.", "2 sessions available."},
        {1, 1, 0, "1 open on the lobby.", "See who's hosting right now."},
        {3, 2, 12, "2 open on the lobby.", "12 sessions available."},
    };
    for (const auto& c : cases) {
        // The state is shared by all rows, so the list is replaced whole: no enabled flag is left
        // over from the row before.
        st.hostedGames.assign((size_t)c.games, HostedGame());
        for (int i = 0; i < c.enabled; ++i)
            st.hostedGames[(size_t)i].enabled = true;
        st.sessions.assign((size_t)c.sessions, QVNetplay::LobbySession());
        const HubSubtitles sub = HubRowSubtitles(st);
        EXPECT_STREQ(sub.host, c.host);
        EXPECT_STREQ(sub.browse, c.browse);
    }
}

TEST(GamingSheetTables, HubRefreshesAStaleListOnlyWhenTheLobbyIsFree) {
    const uint64 now = 1000000;
    // A last list time of 0 means no list yet. Otherwise the list must be more than 30 s old: an
    // age of 30000 ms is not enough, 31000 is. A retry time that is set holds the refresh back
    // even at now - 1, when it has already passed. In the last row a plain unsigned now - lastList
    // would wrap to a huge age and look stale.
    const struct {
        uint64 lastList, retryAfter;
        bool busy, refresh;
    } cases[] = {
        {0, 0, false, true},
        {now - 20000, 0, false, false},
        {now - 30000, 0, false, false},
        {now - 31000, 0, false, true},
        {0, now + 5000, false, false},
        {now - 31000, now - 1, false, false},
        {now - 31000, 0, true, false},
        {now + 5000, 0, false, false},  // a clock behind the answer
    };
    for (const auto& c : cases) {
        State st;
        st.lastListMs = c.lastList;
        st.listRetryAfterMs = c.retryAfter;
        st.lobbyBusy = c.busy;
        EXPECT_EQ(HubWantsRefresh(st, now), c.refresh) << c.lastList << " " << c.retryAfter << " " << c.busy;
    }
}

TEST(GamingSheetTables, BrowserFilterFoldsCaseAndTakesTheFirstLetterAfterSpaces) {
    // The handle and the title share no search text used below: "abc" and "xa" are only in the
    // handle, "zax" only in the title. The rows so tell which of the two a search matched.
    QVNetplay::LobbySession s;
    s.hostHandle = "xabcx";
    s.cartName = "  Zaxxon";
    // Letters run from 0 for A to 25 for Z, and -1 takes any. Search and letter must both pass,
    // and the letter looks at the title alone: "xa" is found in the handle, but letter 0 still
    // refuses the session because its title starts with Z.
    const struct {
        const char* search;
        int letter;
        bool passes;
    } cases[] = {
        {"", -1, true},       {"ABC", -1, true}, {"abc", -1, true},  {"zAX", -1, true}, {"abd", -1, false},
        {"", 'z' - 'a', true}, {"", 0, false},   {"ABC", 25, true},  {"xa", 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SessionPassesBrowserFilter(s, c.search, c.letter), c.passes) << c.search << " " << c.letter;
    // A title of spaces has no first letter, so it fails a letter filter and is listed only
    // without one.
    s.cartName = "   ";
    EXPECT_FALSE(SessionPassesBrowserFilter(s, "", 0));
    EXPECT_TRUE(SessionPassesBrowserFilter(s, "", -1));
}

TEST(GamingSheetTables, FooterButtonsShareTheWidthWithTenDpGaps) {
    EXPECT_FLOAT_EQ(SheetButtonWidth(400, 1, 10), 400);
    // The gaps come off before the division: (400 - 10) / 2 = 195 for two buttons and (400 - 20) /
    // 3 for three, while a single button keeps the full width.
    EXPECT_FLOAT_EQ(SheetButtonWidth(400, 2, 10), 195);
    EXPECT_FLOAT_EQ(SheetButtonWidth(400, 3, 10), 380.0f / 3.0f);
}

TEST(GamingSheetTables, JoinProgressTitlesBadgesAndFooters) {
    // While the join is still running the error text has no say in the title, even one that reads
    // "declined". After the end the text picks the title, and an empty one gives the general
    // wording.
    EXPECT_STREQ(JoinProgressTitle(false, "declined"), "Joining session");
    EXPECT_STREQ(JoinProgressTitle(true, "The host declined the request"), "Join request declined");
    EXPECT_STREQ(JoinProgressTitle(true, "The host chose another player"), "Another player was chosen");
    EXPECT_STREQ(JoinProgressTitle(true, ""), "Could not join");
    // Only phases 8, 9 and 10 count as ended. The loop goes one past them to 11, so a rule written
    // as "8 and above" fails here.
    for (uint8 phase = 0; phase <= 11; ++phase)
        EXPECT_EQ(JoinAttemptEnded(phase), phase >= 8 && phase <= 10) << (int)phase;

    // The code flag changes the wording of phase 3, where the host is either checking a code or
    // being asked. An ended join shows its error text, or a fixed sentence when that is empty. The
    // last row must come back character for character: the error is plain text and must not be
    // used as a format string.
    const struct {
        uint8 phase;
        bool code;
        const char* error;
        const char* text;
        int kind;
    } badges[] = {
        {3, true, "", "Verifying join code with host\xE2\x80\xA6", 0},
        {3, false, "", "Asking the host to let you in\xE2\x80\xA6", 0},
        {5, false, "", "Downloading game from host\xE2\x80\xA6", 0},
        {6, false, "", "Starting game\xE2\x80\xA6", 0},
        {2, false, "", "Waiting for host to respond\xE2\x80\xA6", 0},
        {8, false, "", "Connection failed.", 2},
        {10, false, "%s%n timed out", "%s%n timed out", 2},
    };
    for (const auto& b : badges) {
        const JoinBadge badge = JoinProgressBadge(b.phase, b.code, b.error);
        EXPECT_EQ(badge.text, b.text);
        EXPECT_EQ(badge.kind, b.kind);
    }
    // Whole seconds, cut and not rounded: 12999 - 1000 = 11999 ms reads 11 s. A clock behind the
    // start time gives 0 instead of an unsigned wrap to a huge wait.
    EXPECT_EQ(JoinWaitingText(12999, 1000), "(11s waiting)");
    EXPECT_EQ(JoinWaitingText(500, 1000), "(0s waiting)");

    // The WrongCode footer needs all three arguments: the join has ended, the second flag is set
    // and the reason is 7. Changing either of the last two gives Ended, and a join that has not
    // ended stays Running even with both set.
    EXPECT_EQ(JoinProgressFooter(false, true, 7), JoinFooter::Running);
    EXPECT_EQ(JoinProgressFooter(true, true, 7), JoinFooter::WrongCode);
    EXPECT_EQ(JoinProgressFooter(true, false, 7), JoinFooter::Ended);
    EXPECT_EQ(JoinProgressFooter(true, true, 3), JoinFooter::Ended);
}

// Runs each test in Gaming Mode on top of the session fixture's headless frames. The mode, the
// screen, the deep link and the sheets' text buffers are global to the process, so they are reset
// around each test and tests do not depend on their order.
class GamingSheetsTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        QVUISetMode(kQVUIMode_Gaming);
        // Without this flag a deep link stops first to ask for a nickname. The deep-link test
        // below switches it off again for that reason.
        KQRegistryAppKey("Mobile", true, false).setBool("FirstRunComplete", true);
        ResetJoinSheetsForTests();
        ResetDeepLinkForTests();
        ResetWidgetStateForTests();
    }
    void TearDown() override {
        // The sheet is closed while Gaming Mode is still set, and the base class is torn down
        // last, the reverse of SetUp.
        Navigate(Screen::None);
        ClearPendingDeepLink();
        ResetDeepLinkForTests();
        QVUISetMode(kQVUIMode_Desktop);
        SessionTest::TearDown();
    }
    // The names of the windows drawn by a bare frame around the dispatch, and its answer.
    static std::vector<std::string> DispatchAlone(bool* answer) {
        // No shell is drawn around the dispatch in this frame, so the windows found afterwards
        // come from the dispatch itself.
        ImGui::NewFrame();
        *answer = QVNetplayUI_DispatchScreen();
        ImGui::EndFrame();
        std::vector<std::string> names;
        // Child windows are parts of a sheet, and Debug##Default is the fallback window ImGui
        // begins in every NewFrame. Neither is a sheet of its own, so both are left out.
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && !(w->Flags & ImGuiWindowFlags_ChildWindow) && strcmp(w->Name, "Debug##Default") != 0)
                names.push_back(w->Name);
        return names;
    }
    // A waiting session without an entry code, the plain case whose tile leads to the join
    // confirmation. Tests change state or requiresCode to reach the other tap rules.
    static QVNetplay::LobbySession MakeSession(const char* id, const char* title, const char* host) {
        QVNetplay::LobbySession s;
        s.sessionId = id;
        s.cartName = title;
        s.hostHandle = host;
        s.region = "global";
        s.state = "waiting";
        return s;
    }
};

TEST_F(GamingSheetsTest, DispatchDrawsTheScreensSheetAndNothingForUnusedValues) {
    State& st = GetState();
    bool answer = true;
    st.screen = Screen::None;
    EXPECT_TRUE(DispatchAlone(&answer).empty());
    EXPECT_FALSE(answer);
    // These values have no sheet, so nothing is drawn, but the answer is still true: only
    // Screen::None reports that online play is not showing.
    for (sint32 value : {14, 16, 99}) {
        st.screen = (Screen)value;
        EXPECT_TRUE(DispatchAlone(&answer).empty()) << value;
        EXPECT_TRUE(answer) << value;
    }
    st.screen = Screen::Hub;
    EXPECT_EQ(DispatchAlone(&answer), std::vector<std::string>{"Online Play"});
    EXPECT_TRUE(answer);
    st.screen = Screen::Error;
    DispatchAlone(&answer);  // the hub's window is still active in the frame after its last
    EXPECT_EQ(DispatchAlone(&answer), std::vector<std::string>{"Online Play Error"});

    // The game browser picking a game for the add-game sheet is what the screen shows.
    st.screen = Screen::AddOffer;
    // While the picker is open the dispatch draws no window of its own but still answers true, so
    // online play stays active behind the picker.
    GameBrowser_OpenPicker([](const KQStringW&, int, int, const KQStringW&, const KQStringW&) {}, [] {}, "Pick");
    DispatchAlone(&answer);
    EXPECT_TRUE(DispatchAlone(&answer).empty());
    EXPECT_TRUE(answer);
    GameBrowser_ClosePicker();
    // Closing the picker leaves the screen at AddOffer, so online play is still active.
    EXPECT_TRUE(QVNetplayUI_IsActive());
}

TEST_F(GamingSheetsTest, HubRowPostsTheListAndOpensTheBrowser) {
    State& st = GetState();
    st.nickname = "ann";
    // Both values are cleared first, so the request seen after the frames can only come from
    // opening the hub.
    st.lastListMs = 0;
    st.refreshRequested = false;
    QVNetplayUI_OpenMyHostedGames();
    EXPECT_EQ(st.screen, Screen::Hub);
    Frames(2);
    EXPECT_TRUE(st.refreshRequested);  // no list yet: opening the hub asks for one
    ASSERT_TRUE(HasItem("Host Games"));
    ASSERT_TRUE(HasItem("Preferences"));
    Click("Browse Hosted Games");
    EXPECT_EQ(st.screen, Screen::Browser);
    EXPECT_EQ(st.backStack, std::vector<Screen>{Screen::Hub});
    Frames(2);
    ASSERT_TRUE(Window("Browse Hosted Games"));
    ASSERT_TRUE(HasItem("Refresh"));
    // Back returns to the hub.
    Click("<");
    EXPECT_EQ(st.screen, Screen::Hub);
}

TEST_F(GamingSheetsTest, HubPreferencesSaveAndOpenGamingModesOnlinePlayPage) {
    State& st = GetState();
    st.nickname = "ann";
    // The value is put in the state only. Reading it back from the registry with a default of -1
    // shows that the row saved it before leaving the hub.
    st.inputDelayNet = 8;
    // Starts on another screen than Settings, so the check below sees a real change.
    g_mobileState.screen = kQVMobileScreen_Game;
    Navigate(Screen::Hub);
    Frames(2);
    Click("Preferences");
    EXPECT_EQ(st.screen, Screen::None);
    EXPECT_EQ(KQRegistryAppKey("Netplay", false, false).getInt("InputDelayNet", -1), 8);
    EXPECT_EQ(g_mobileState.screen, (uint32)kQVMobileScreen_Settings);
    EXPECT_TRUE(QVMobileUI_SettingsReturn().returnToNetplayHub);
    // These two globals are not reset by this fixture's TearDown. Left as they are, the return to
    // the hub and the Settings screen would carry over into later tests.
    QVMobileUI_SettingsReturn() = QVMobileSettingsReturn();
    g_mobileState = QVMobileUIState();
}

TEST_F(GamingSheetsTest, EntryCodeFollowsTheFieldAndJoinWaitsForOne) {
    State& st = GetState();
    st.session.selectedSession = MakeSession("c", "Zaxxon", "cy");
    st.session.selectedSession.requiresCode = true;
    strcpy(JoinCodeBuffer(), "stale");
    // The browser is opened first so that it lies on the back stack and Cancel has a screen to
    // return to.
    Navigate(Screen::Browser);
    Navigate(Screen::JoinPrompt);
    Frames(2);
    ASSERT_TRUE(Window("Enter Join Code"));
    EXPECT_EQ(st.session.joinCode, "stale");  // the last code typed stays for the next visit
    // The sheet copies its buffer into the session in each frame, an empty one included. If it
    // skipped the empty one, the code "stale" would stay in the session after the field was
    // cleared.
    JoinCodeBuffer()[0] = 0;
    Frames(2);
    EXPECT_EQ(st.session.joinCode, "");
    Click("Join");
    EXPECT_EQ(st.screen, Screen::JoinPrompt);  // disabled without a code
    Click("Cancel");
    EXPECT_EQ(st.screen, Screen::Browser);
}

TEST_F(GamingSheetsTest, JoinProgressMinimiseLeavesTheJoinAndCancelReturnsToTheBrowser) {
    State& st = GetState();
    st.session.selectedSession = MakeSession("e", "Blaster", "eve");
    // The join began 4.5 s before the fake clock's now, so the waiting time is counted from a
    // start in the past.
    st.session.joinStartMs = Fake().now - 4500;
    Navigate(Screen::Hub);
    Navigate(Screen::Browser);
    Navigate(Screen::JoinConfirm);
    Navigate(Screen::Joining);
    Frames(2);
    ASSERT_TRUE(Window("Joining session"));
    ASSERT_TRUE(HasItem("Cancel"));
    Click("Minimise");
    // Minimise closes online play altogether, although the hub, the browser and the confirmation
    // are still beneath the progress sheet.
    EXPECT_EQ(st.screen, Screen::None);
    EXPECT_FALSE(QVNetplayUI_IsActive());

    Navigate(Screen::Browser);
    Navigate(Screen::JoinConfirm);
    Navigate(Screen::Joining);
    Frames(2);
    Click("Cancel");
    // Cancel goes past the confirmation to the browser, and the empty back stack shows that the
    // confirmation is not kept as a step to go back to.
    EXPECT_EQ(st.screen, Screen::Browser);
    EXPECT_EQ(st.backStack, std::vector<Screen>{});
}

TEST_F(GamingSheetsTest, RefreshKeepsTheScrollPositionAndTypingResetsTheLetter) {
    State& st = GetState();
    st.showBrowserArt = false;
    // Forty tiles make the body taller than its window, so it can scroll. Every title starts with
    // Z, so the search "z" and the letter Z used later still match them.
    for (int i = 0; i < 40; ++i) {
        const std::string id = "s" + std::to_string(i);
        st.sessions.push_back(MakeSession(id.c_str(), "Zone Ranger", "bob"));
    }
    Navigate(Screen::Browser);
    Frames(2);
    ImGuiWindow* body = nullptr;
    // ImGui puts the parent's name into a child window's name, so the body is found by the part it
    // is known by. The pointer can be kept across frames because ImGui holds on to its window
    // objects.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (strstr(w->Name, "##netplayBody") && w->Active)
            body = w;
    ASSERT_TRUE(body);
    // With too little room to scroll, the 20 set below would be clamped and the test would prove
    // nothing.
    ASSERT_GT(body->ScrollMax.y, 100.0f);
    // ImGui applies a scroll target when the window is next begun, so frames have to run before
    // the position can be read.
    ImGui::SetScrollY(body, 20.0f);
    Frames(2);
    ASSERT_FLOAT_EQ(body->Scroll.y, 20.0f);
    // The toolbar scrolled with the body: Refresh is pressed in the part still in view.
    ASSERT_TRUE(HasItem("Refresh"));
    const ImRect refresh = LabelRects()["Refresh"];
    ImGui::GetIO().MousePos = ImVec2(refresh.GetCenter().x, refresh.Max.y - 4.0f);
    // Three frames make one click: the pointer rests on the button, the mouse goes down, then it
    // is released. The click is done by hand because the point must be near the button's lower
    // edge.
    Frame();
    Frame(true);
    Frame();
    // This is ImGui's value for no mouse, so the button is not hovered in the frames that follow.
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    EXPECT_FLOAT_EQ(st.browserSavedScroll, 20.0f);
    EXPECT_FALSE(st.browserRestoreScroll);  // restored in the frame of the press
    EXPECT_TRUE(st.refreshRequested);
    Frame();
    EXPECT_FLOAT_EQ(body->Scroll.y, 20.0f);

    // Back to the top, so the search field and the letter row are in view for the clicks.
    ImGui::SetScrollY(body, 0.0f);
    Frames(2);
    // The letter is set directly, so the -1 after typing can only come from the change of the
    // search text.
    st.browserLetter = 25;
    Click("##browsersearch");
    ImGui::GetIO().AddInputCharactersUTF8("z");
    Frames(2);
    EXPECT_STREQ(st.browserSearch, "z");
    EXPECT_EQ(st.browserLetter, -1);
    Click("Z##browserL25");
    EXPECT_EQ(st.browserLetter, 25);
    Click("Clear##browser");
    EXPECT_STREQ(st.browserSearch, "");
    EXPECT_EQ(st.browserLetter, -1);
}

TEST_F(GamingSheetsTest, TileTapRulesInOrder) {
    State& st = GetState();
    st.nickname = "Ann";
    // The host name " ANN " counts as the nickname "Ann": spaces at the ends and case make no
    // difference.
    st.sessions = {MakeSession("own", "Rock Run", " ANN "), MakeSession("p", "Star Raiders", "bob"),
                   MakeSession("c", "Zaxxon", "cy"), MakeSession("d", "Blaster", "dee")};
    st.sessions[1].state = "playing";
    st.sessions[2].requiresCode = true;
    // Session d is hosted by "dee", not by the user's nickname. It is known as the user's own only
    // by its id among a hosted game's registrations.
    HostedGame g;
    g.registrations.push_back({"test", "d", "token"});
    st.hostedGames.push_back(g);
    Navigate(Screen::Browser);

    // The second argument says that firmware is missing. The first rule that fits wins: own
    // session, then missing firmware, then in play, then the entry code. Session 0 is therefore
    // own even with firmware missing, and the session in play reports the firmware first.
    EXPECT_EQ(BrowserTileTapRule(st.sessions[0], true), TileTap::OwnSession);
    EXPECT_EQ(BrowserTileTapRule(st.sessions[3], false), TileTap::OwnSession);  // registered by a hosted game
    EXPECT_EQ(BrowserTileTapRule(st.sessions[1], true), TileTap::MissingFirmware);
    EXPECT_EQ(BrowserTileTapRule(st.sessions[1], false), TileTap::InPlay);
    EXPECT_EQ(BrowserTileTapRule(st.sessions[2], false), TileTap::JoinPrompt);

    TapBrowserTile(0, false);
    EXPECT_EQ(st.browserLastTappedTile, 0);
    // The same tile is tapped twice, first with firmware missing and then without, to get both
    // messages. Refused taps only add a toast and leave the browser open.
    TapBrowserTile(1, true);
    TapBrowserTile(1, false);
    EXPECT_EQ(st.screen, Screen::Browser);
    EXPECT_EQ(ToastTexts(), (std::vector<std::string>{
                                "That's your own hosted session \xE2\x80\x94 open My Hosted Games to manage it.",
                                "Install the required firmware in System \xE2\x86\x92 Firmware to join.",
                                "This session is in play \xE2\x80\x94 wait for it to end or pick another."}));
    TapBrowserTile(2, false);
    EXPECT_EQ(st.browserLastTappedTile, 2);
    EXPECT_EQ(st.screen, Screen::JoinPrompt);
    EXPECT_EQ(st.session.selectedSession.sessionId, "c");

    // A public session through the grid: its one tile opens the confirmation.
    Navigate(Screen::None);
    st.hostedGames.clear();
    // With a single session the label ##tile_btn can only mean this tile.
    st.sessions = {MakeSession("e", "Blaster", "eve")};
    Navigate(Screen::Browser);
    Frames(2);
    Click("##tile_btn");
    EXPECT_EQ(st.screen, Screen::JoinConfirm);
    EXPECT_EQ(st.session.selectedSession.sessionId, "e");
    Frames(2);
    ASSERT_TRUE(Window("Join Session"));
    Click("Cancel");
    EXPECT_EQ(st.screen, Screen::Browser);
}

TEST_F(GamingSheetsTest, NicknameSaveWithAnonymousClearsTheNameAndOpensTheHub) {
    State& st = GetState();
    // The sheet does not fill its field from the stored name, so Save is disabled at first
    // although a nickname exists.
    st.nickname = "old";
    st.anonymous = false;
    Navigate(Screen::Nickname);
    Frames(2);
    ASSERT_TRUE(Window("Choose a Nickname"));
    Click("Save");
    EXPECT_EQ(st.screen, Screen::Nickname);  // disabled: empty field, not anonymous
    Click("Anonymous (random nickname each session)");
    EXPECT_TRUE(st.anonymous);
    // Cleared right before Save, so the request checked below comes from Save and not from an
    // earlier step.
    st.refreshRequested = false;
    Click("Save");
    EXPECT_EQ(st.screen, Screen::Hub);
    EXPECT_TRUE(st.nickname.empty());
    EXPECT_TRUE(st.refreshRequested);

    // A typed name is stored cut to 24 bytes at a character boundary.
    st.anonymous = false;
    Navigate(Screen::Nickname);
    Frames(2);
    Click("##handle");
    std::string long_name;
    for (int i = 0; i < 15; ++i)
        long_name += "\xC3\xA9";  // 30 bytes
    ImGui::GetIO().AddInputCharactersUTF8(long_name.c_str());
    Frames(2);
    Click("Save");
    // Each character takes two bytes, so 24 bytes hold exactly twelve of the fifteen and the cut
    // splits none.
    EXPECT_EQ(st.nickname, long_name.substr(0, 24));
}

TEST_F(GamingSheetsTest, DeepLinkNameFieldIsFilledOnlyWhenTheStateBecomesOne) {
    State& st = GetState();
    st.nickname = "ann";
    // With the first run unfinished, the deep link stops in state 1 to ask for a name instead of
    // looking the session up at once.
    KQRegistryAppKey("Mobile", true, false).setBool("FirstRunComplete", false);
    SetPendingDeepLinkSessionId("abc");
    DriveDeepLinkJoin();
    ASSERT_EQ(GetDeepLinkUiState(), 1);
    EXPECT_EQ(st.screen, Screen::DeepLinkPrep);
    Frames(2);
    ASSERT_TRUE(Window("Joining online game"));
    EXPECT_STREQ(DeepLinkNicknameBuffer(), "ann");
    // The field has the focus with the name selected: typing replaces it, and what is typed
    // stays while the state stays 1.
    ImGui::GetIO().AddInputCharactersUTF8("bo");
    // Several frames run on purpose: a sheet that refilled the field in each frame would bring
    // "ann" back over the typed text.
    Frames(3);
    EXPECT_STREQ(DeepLinkNicknameBuffer(), "bo");
    // An empty field disables Continue.
    for (int i = 0; i < 2; ++i)
        mUI->Press(mState, ImGuiKey_Backspace);
    Frame();
    EXPECT_STREQ(DeepLinkNicknameBuffer(), "");
    Click("Continue");
    EXPECT_EQ(GetDeepLinkUiState(), 1);
    // The click on Continue took the focus from the field, so it has to be clicked again before
    // typing.
    Click("##dlhandle");
    ImGui::GetIO().AddInputCharactersUTF8("cy");
    Frames(2);
    EXPECT_STREQ(DeepLinkNicknameBuffer(), "cy");
    // Continue hands the typed name over as the nickname and moves the deep link out of state 1,
    // which is what lets the sheet close.
    Click("Continue");
    EXPECT_EQ(st.nickname, "cy");
    EXPECT_EQ(GetDeepLinkUiState(), 0);
    // State 0: the sheet closes itself.
    Frames(2);
    EXPECT_EQ(st.screen, Screen::None);
}

TEST_F(GamingSheetsTest, ErrorOkWithAnEmptyBackStackClosesOnlinePlay) {
    State& st = GetState();
    // The sheet opens even when there is no error text to show.
    st.session.errorText = "";
    Navigate(Screen::Error);
    Frames(2);
    ASSERT_TRUE(Window("Online Play Error"));
    Click("OK");
    EXPECT_EQ(st.screen, Screen::None);
    EXPECT_FALSE(QVNetplayUI_IsActive());

    // This time the hub lies beneath the error, so leaving the sheet returns there instead of
    // closing online play.
    Navigate(Screen::Hub);
    st.session.errorText = "the lobby went away";
    Navigate(Screen::Error);
    Frames(2);
    Click("<");
    EXPECT_EQ(st.screen, Screen::Hub);
    // Leaving the sheet also empties the error text, so an old message is not carried into a later
    // error.
    EXPECT_TRUE(st.session.errorText.empty());
}

}  // namespace gamingsheets_test
