// The desktop session browser in headless shell frames: the lobby summary's rule, the blocked
// rows and their texts, selection, double clicks by entry code, and the rows clipped to the
// view; and the lobby status line the desktop windows share.
#include "sessiontestsupport.h"

#include <frontend/ui/netplay/desktopbrowser.h>
#include <frontend/ui/netplay/desktoplines.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <machine/settings.h>
#include <machine/simulator.h>

#include <memory>

namespace netplaysession_test {

using namespace QVNetplayUI;

// The cases are ranked: a status that reads as an error wins even when stats exist (kind 0), then
// stats (1), then any other non-empty status (2), then the busy text or nothing (3). So "3
// sessions" is shown while a request is running, and "Refreshing..." appears only when there is no
// status at all.
TEST(NetplayDesktopBrowserTables, LobbySummaryTakesTheFirstRuleThatApplies) {
    netplayui_test::ScopedNetplaySettings settings;
    State& st = GetState();
    const struct {
        const char* status;
        bool stats;
        bool busy;
        int kind;
        const char* text;
    } cases[] = {
        {"Lobby unreachable", true, false, 0, "Lobby unreachable"},
        {"List failed", true, false, 0, "List failed"},
        {"HTTP 503 from lobby", true, false, 0, "HTTP 503 from lobby"},
        {"http 503", false, false, 2, "http 503"},  // case-sensitive
        {"Unreachable", false, false, 2, "Unreachable"},
        {"HTTP/1.1 error", false, false, 2, "HTTP/1.1 error"},  // "HTTP " with its blank only
        {"3 sessions", true, false, 1, "4 sessions  \xC2\xB7  1 in play  \xC2\xB7  2 hosts"},
        {"3 sessions", false, true, 2, "3 sessions"},
        {"", false, true, 3, "Refreshing..."},
        {"", false, false, 3, ""},
    };
    for (const auto& c : cases) {
        st.browserStatus = c.status;
        // The timestamp alone says whether stats have arrived; zero means none. The numbers set
        // next stay filled in for each case, so a summary that looked at them instead would fail
        // the cases without stats.
        st.statsUpdatedMs = c.stats ? 5000 : 0;
        // Three of the four numbers reach the text: 4 sessions, 1 in play, 2 hosts. The second
        // one, 3, does not appear in it.
        st.stats = {4, 3, 1, 2};
        st.lobbyBusy = c.busy;
        std::string text;
        EXPECT_EQ(BrowserLobbySummary(text), c.kind) << c.status;
        EXPECT_EQ(text, c.text) << c.status;
    }
}

TEST(NetplayDesktopBrowserTables, BlockedRowsTooltipsAndJoinReasons) {
    // The last case shows that the two texts rank their causes differently: with firmware missing
    // and the session in play, the tooltip speaks of the firmware while the reason beside the
    // button says "(in play)" and is not red. The tooltips for a single missing firmware are
    // format strings whose %s is still unfilled here.
    const struct {
        JoinCompat compat;
        bool inPlay;
        bool blocked;
        const char* tooltip;
        const char* reason;
        bool red;
    } cases[] = {
        {JoinCompat::Unknown, false, false, nullptr, nullptr, false},
        {JoinCompat::Ok, false, false, nullptr, nullptr, false},
        {JoinCompat::Ok, true, true, "This session is in play \xE2\x80\x94 wait for it to end or pick another.",
         "(in play)", false},
        {JoinCompat::MissingOS, false, true,
         "Missing OS firmware [%s] \xE2\x80\x94 install it in System \xE2\x86\x92 Firmware to join.",
         "(missing OS firmware)", true},
        {JoinCompat::MissingBasic, false, true,
         "Missing BASIC firmware [%s] \xE2\x80\x94 install it in System \xE2\x86\x92 Firmware to join.",
         "(missing BASIC firmware)", true},
        {JoinCompat::MissingBoth, true, true,
         "Missing OS and BASIC firmware \xE2\x80\x94 install both in System \xE2\x86\x92 Firmware to join.",
         "(in play)", false},
    };
    for (const auto& c : cases) {
        // The trace number packs both inputs: the last digit is 1 for a session in play, the
        // digits before it are the compat value.
        SCOPED_TRACE((int)c.compat * 10 + c.inPlay);
        EXPECT_EQ(BrowserRowBlocked(c.compat, c.inPlay), c.blocked);
        const char* tip = BrowserRowTooltip(c.compat, c.inPlay);
        EXPECT_STREQ(tip ? tip : "", c.tooltip ? c.tooltip : "");
        // Starts as the opposite of the expected value, so the function has to write the flag in
        // each case, even when it returns no reason. For a joinable row it starts true and must
        // come back false.
        bool red = !c.red;
        const char* reason = BrowserJoinDisabledReason(c.compat, c.inPlay, &red);
        EXPECT_STREQ(reason ? reason : "", c.reason ? c.reason : "");
        EXPECT_EQ(red, c.red);
    }
}

class NetplayDesktopBrowserTest : public SessionTest {
protected:
    static constexpr const char* kWindow = "Online Play \xE2\x80\x94 Browse Hosted Games##netplay";

    // The base fixture is set up first. The selected row is kept outside the fixture, so it is
    // cleared here and again in TearDown to keep one test's selection out of the next.
    void SetUp() override {
        SessionTest::SetUp();
        SetBrowserSelectedRow(-1);
        // A machine without firmware: a BASIC CRC is never installed.
        mSim = std::make_unique<QVSimulator>();
        mSim->Init();
        QVSettingsSetSimulator(mSim.get());
    }
    // Undoes SetUp in reverse. The settings must let go of the raw pointer before the simulator is
    // shut down and destroyed, or they would be left pointing at a dead object.
    void TearDown() override {
        QVSettingsSetSimulator(nullptr);
        mSim->Shutdown();
        mSim.reset();
        SetBrowserSelectedRow(-1);
        SessionTest::TearDown();
    }
    // Sessions are appended, so a row's index is the order of the calls, starting at 0. The title
    // also serves as the label that clicks look up and as the tail of the session id, so it should
    // be unique within a test.
    static void AddSession(const char* title, bool code, const char* state, const char* basic = "") {
        QVNetplay::LobbySession s;
        s.sessionId = std::string("id-") + title;
        s.cartName = title;
        s.hostHandle = "ann";
        s.region = "eu";
        s.requiresCode = code;
        s.state = state;
        s.basicCRC32 = basic;
        GetState().sessions.push_back(s);
    }
    // Plays press, release, press, release over the item, after one frame with the button up so
    // that the new position is known before the first press. The label must have been drawn
    // already, since its rectangle comes from drawn frames. A failed ASSERT leaves only this
    // helper; the calling test goes on.
    void DoubleClick(const char* label) {
        ASSERT_TRUE(HasItem(label)) << label;
        ImGui::GetIO().MousePos = LabelRects()[label].GetCenter();
        Frame();
        Frame(true);
        Frame();
        Frame(true);
        Frame();
        // This is ImGui's position for "no mouse". Without it the pointer would keep hovering the
        // row and its tooltip could show in later frames.
        ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }
    // Add the sessions before calling this: the frames run here draw the rows and record the
    // rectangles that the clicks need.
    void OpenBrowser() {
        GetState().nickname = "me";
        Navigate(Screen::Browser);
        Frames(2);
        ASSERT_TRUE(Window(kWindow));
    }

    std::unique_ptr<QVSimulator> mSim;
};

// The rows are 0 public, 1 private, 2 in play and 3 with a BASIC CRC that the machine lacks. Rows
// 2 and 3 are blocked for different reasons but must behave alike.
TEST_F(NetplayDesktopBrowserTest, DoubleClicksJoinByEntryCodeAndBlockedRowsStay) {
    AddSession("Public Game", false, "waiting");
    AddSession("Private Game", true, "waiting");
    AddSession("Busy Game", false, "playing");
    AddSession("Basic Game", false, "waiting", "DEADBEEF");
    OpenBrowser();
    for (const char* title : {"Public Game", "Private Game", "Busy Game", "Basic Game", "in play", "Refresh",
                              "Host Games...", "Preferences...", "Close"})
        EXPECT_TRUE(HasItem(title)) << title;

    // A blocked row explains itself while hovered; one that can be joined has nothing to say.
    for (const auto& [title, tip] : {std::pair{"Basic Game", true}, {"Busy Game", true}, {"Public Game", false}}) {
        ImGui::GetIO().MousePos = LabelRects()[title].GetCenter();
        Frames(2);
        // ImGui gives its first tooltip window this name. The joinable row is hovered last, so
        // this also checks that the tooltip of the rows before it has gone.
        EXPECT_EQ(Window("##Tooltip_00") != nullptr, tip) << title;
    }
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    Frames(1);

    // Blocked rows: a click selects them, a double click does not join.
    Click("Busy Game");
    EXPECT_EQ(BrowserSelectedRow(), 2);
    DoubleClick("Busy Game");
    DoubleClick("Basic Game");
    // A double click on a blocked row still selects it, so the selection moved from 2 to 3 while
    // the screen stayed the same.
    EXPECT_EQ(BrowserSelectedRow(), 3);
    EXPECT_EQ(GetState().screen, Screen::Browser);
    Click("Join");  // the bottom one, disabled for the selected row
    EXPECT_EQ(GetState().screen, Screen::Browser);

    DoubleClick("Public Game");
    EXPECT_EQ(GetState().screen, Screen::JoinConfirm);
    EXPECT_EQ(GetState().session.selectedSession.sessionId, "id-Public Game");
    Frames(2);
    EXPECT_TRUE(Window("Join Session##netplay"));
    Back();
    // Redraws the browser after going back, so that the next double click finds the row's
    // rectangle.
    Frames(2);
    DoubleClick("Private Game");
    EXPECT_EQ(GetState().screen, Screen::JoinPrompt);
    EXPECT_EQ(GetState().session.selectedSession.sessionId, "id-Private Game");
    Frames(2);
    EXPECT_TRUE(Window("Enter Join Code##netplay"));
    Back();
    Frames(2);
    // The selected public row joins from the bottom button too.
    Click("Public Game");
    Click("Join");
    EXPECT_EQ(GetState().screen, Screen::JoinConfirm);
    Back();
    Frames(2);
    // Cleared first, so that a true value afterwards can only come from the click and not from an
    // earlier request.
    GetState().refreshRequested = false;
    Click("Refresh");
    EXPECT_TRUE(GetState().refreshRequested);
    Click("Close");
    EXPECT_EQ(GetState().screen, Screen::None);
}

TEST_F(NetplayDesktopBrowserTest, OnlyTheRowsInViewAreDrawn) {
    for (int i = 0; i < 500; ++i)
        AddSession(("Game " + std::to_string(i)).c_str(), false, "waiting");
    OpenBrowser();
    EXPECT_TRUE(HasItem("Game 0"));
    // Rows outside the view never become items, so a test can click only rows that are scrolled
    // into view.
    EXPECT_FALSE(HasItem("Game 499"));
    // The match notice and its button while an online match runs.
    EXPECT_FALSE(HasItem("Open Host Games"));
    // Activity 2 is an online match. The button appears only once a frame has been drawn with it,
    // and the value is put back at the end because the state is shared.
    GetState().activity = 2;
    Frames(1);
    Click("Open Host Games");
    EXPECT_EQ(GetState().screen, Screen::MyHostedGames);
    GetState().activity = 0;
}

// The later of the two contacts decides, and a tie counts as reachable. The age is cut to whole
// seconds: 12500 - 5000 = 7500 ms gives 7s. A success later than now gives 0s instead of wrapping
// the unsigned difference, and two zeros mean no answer yet.
TEST_F(NetplayDesktopBrowserTest, LobbyStatusLine) {
    State& st = GetState();
    const struct {
        uint64 ok, fail, now;
        const char* error;
        int kind;
        const char* text;
    } cases[] = {
        {5000, 0, 12500, "", 0, "Lobby reachable  (checked 7s ago)"},
        {5000, 5000, 5999, "", 0, "Lobby reachable  (checked 0s ago)"},
        {20000, 0, 10000, "", 0, "Lobby reachable  (checked 0s ago)"},  // the clock behind
        {0, 0, 10000, "", 1, "Connecting to the lobby..."},
        {1000, 2000, 10000, "", 2, "Lobby: unreachable"},
        {0, 1, 10000, "HTTP 503", 2, "Lobby: HTTP 503"},
    };
    for (const auto& c : cases) {
        st.lobbyLastOkMs = c.ok;
        st.lobbyLastFailMs = c.fail;
        st.lobbyError = c.error;
        const LobbyStatusLook look = LobbyStatusLookAt(c.now);
        EXPECT_EQ(look.kind, c.kind) << c.text;
        EXPECT_STREQ(look.text, c.text);
    }
    // The last case left a failure newer than any success, so the error text is used. The whole
    // line is cut to 127 characters, "Lobby: " included, which leaves 120 of the 300 letters.
    st.lobbyError = std::string(300, 'e');
    EXPECT_EQ(strlen(LobbyStatusLookAt(0).text), 127u);
    const ImVec4 dot = LobbyStatusLookAt(0).dot;
    EXPECT_FLOAT_EQ(dot.x, 0.95f);
    EXPECT_FLOAT_EQ(dot.y, 0.45f);
}

}  // namespace netplaysession_test
