// The desktop My Hosted Games window: the sentence by session mode and games switched on, the
// state labels and colours by theme, the minute-old lobby refresh, and in headless shell frames
// the count line, "Host all" (faded when some are on), the toggle and remove clicks, the port's
// dash and the full list's Add Game.
#include "sessiontestsupport.h"

#include <frontend/ui/netplay/desktophostedgames.h>
#include <frontend/ui/netplay/netplayactions.h>
#include <frontend/ui/netplay/netplayuistate.h>

namespace netplaysession_test {

using namespace QVNetplayUI;

// The activity is checked before the list, so single-player shows its sentence even with no games.
// After that come the empty list, then none on, exactly one on, and two or more, which share a
// sentence without a count.
TEST(NetplayDesktopHostedGamesTables, SentenceByModeAndGamesOn) {
    const std::string amber = "0.95 0.75 0.4", plain = "0.85 0.85 0.85", green = "0.55 0.85 0.55";
    const struct {
        uint8 activity;
        size_t games, on;
        const char* text;
        // Refers to one of the three strings above, which outlive the table.
        const std::string& color;
    } cases[] = {
        {1, 3, 2, "You're playing single-player \xE2\x80\x94 hosted games are paused until you stop.", amber},
        {1, 0, 0, "You're playing single-player \xE2\x80\x94 hosted games are paused until you stop.", amber},
        {2, 3, 1, "An online match is in progress \xE2\x80\x94 your other hosted games are paused while you play.",
         amber},
        {0, 0, 0, "Add a game to start hosting.", plain},
        {0, 3, 0, "All your games are off \xE2\x80\x94 toggle Host to open one on the lobby.", plain},
        {0, 3, 1, "1 game open on the lobby.", green},
        {0, 3, 2, "Open on the lobby \xE2\x80\x94 peers can see and join.", green},
        {0, 9, 5, "Open on the lobby \xE2\x80\x94 peers can see and join.", green},
    };
    for (const auto& c : cases) {
        const HostedGamesSentence s = HostedGamesSentenceFor(c.activity, c.games, c.on);
        EXPECT_STREQ(s.text, c.text);
        char rgb[64];
        // Comparing the colour as text hides float rounding: %g prints six significant digits
        // without trailing zeros, so 0.95f, 0.75f, 0.4f becomes "0.95 0.75 0.4". Alpha is not
        // compared.
        snprintf(rgb, sizeof rgb, "%g %g %g", s.color.x, s.color.y, s.color.z);
        EXPECT_EQ(rgb, c.color) << c.text;
    }
}

// States 0 to 5 have their own label and a colour for each theme. Any other value must give "?" in
// white on dark or black on light, which 7 and 255 check just past the range and at the top of the
// byte.
TEST(NetplayDesktopHostedGamesTables, StateLabelsAndColoursByTheme) {
    const struct {
        uint8 state;
        const char* label;
        ImVec4 dark, light;
    } cases[] = {
        {0, "Off", {0.7f, 0.7f, 0.7f, 1}, {0.45f, 0.45f, 0.45f, 1}},
        {1, "Open", {0.55f, 0.85f, 0.55f, 1}, {0.1f, 0.55f, 0.15f, 1}},
        {2, "Connecting", {0.95f, 0.85f, 0.4f, 1}, {0.7f, 0.5f, 0.05f, 1}},
        {3, "Playing", {0.4f, 0.85f, 1, 1}, {0.1f, 0.4f, 0.7f, 1}},
        {4, "Paused", {0.85f, 0.7f, 0.4f, 1}, {0.6f, 0.4f, 0.1f, 1}},
        {5, "Failed", {1, 0.55f, 0.45f, 1}, {0.8f, 0.1f, 0.1f, 1}},
        {7, "?", {1, 1, 1, 1}, {0, 0, 0, 1}},
        {255, "?", {1, 1, 1, 1}, {0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(HostedGameStateLabel(c.state), c.label);
        for (bool dark : {true, false}) {
            const ImVec4 got = HostedGameStateColor(c.state, dark), want = dark ? c.dark : c.light;
            // The comparison is exact, without tolerance, so a colour changed in the window has to
            // be changed to the same literal in the table.
            EXPECT_TRUE(got.x == want.x && got.y == want.y && got.z == want.z && got.w == want.w)
                << (int)c.state << (dark ? " dark" : " light");
        }
    }
}

// A busy lobby or a retry time still ahead blocks the refresh; a retry time equal to now does not.
// Otherwise the later contact must be at least 60000 ms old. In the last case 70000 - 90000 would
// wrap to a huge unsigned age, yet the answer must be false.
TEST(NetplayDesktopHostedGamesTables, RefreshWhenTheLastContactIsAMinuteOld) {
    // A state of its own is enough, because the rule reads only its arguments; the shared one
    // stays untouched.
    State st;
    const struct {
        uint64 ok, fail, retry;
        bool busy;
        uint64 now;
        bool due;
    } cases[] = {
        {0, 0, 0, false, 1000, true},           // never asked
        {10000, 0, 0, false, 69000, false},     // 59 s
        {10000, 0, 0, false, 70000, true},      // 60 s
        {0, 10000, 0, false, 70000, true},      // a failure counts as contact
        {10000, 30000, 0, false, 70000, false}, // the later of the two
        {10000, 0, 80000, false, 70000, false}, // a retry time ahead
        {10000, 0, 70000, false, 70000, true},
        {10000, 0, 0, true, 70000, false},      // a request in flight
        {90000, 0, 0, false, 70000, false},     // the clock behind the contact
    };
    for (const auto& c : cases) {
        st.lobbyLastOkMs = c.ok;
        st.lobbyLastFailMs = c.fail;
        st.listRetryAfterMs = c.retry;
        st.lobbyBusy = c.busy;
        EXPECT_EQ(HostedGamesRefreshDue(st, c.now), c.due) << c.ok << " " << c.fail << " " << c.now;
    }
}

class NetplayDesktopHostedGamesTest : public SessionTest {
protected:
    static constexpr const char* kWindow = "Online Play \xE2\x80\x94 Host Games##netplay";

    // Adds straight to the state, past the window and its limit on the number of games. The result
    // refers to the stored copy, not to the local one.
    static HostedGame& AddGame(const char* id, bool enabled, uint16 port = 0) {
        HostedGame g;
        g.id = id;
        g.name = std::string("Game ") + id;
        g.enabled = enabled;
        g.boundPort = port;
        GetState().hostedGames.push_back(g);
        return GetState().hostedGames.back();
    }
    // Counts in the state rather than on screen, so the tests see what a click really changed.
    static size_t EnabledGames() {
        size_t n = 0;
        for (const HostedGame& g : GetState().hostedGames)
            n += g.enabled ? 1 : 0;
        return n;
    }
    // Add games first if the window should list them. Setting the last contact to the fake clock's
    // present makes its age zero, well short of the minute at which HostedGamesRefreshDue asks for
    // a new list.
    void Open() {
        GetState().nickname = "me";
        // No automatic refresh in the way.
        GetState().lobbyLastOkMs = Fake().now;
        Navigate(Screen::MyHostedGames);
        Frames(2);
        ASSERT_TRUE(Window(kWindow));
    }
};

// Starts from the hub instead of using Open, because the step from there to this window is what is
// tested. A single frame must both change the screen and draw the window.
TEST_F(NetplayDesktopHostedGamesTest, WithoutGamesNoHostAllAndTheHubShowsTheWindow) {
    GetState().nickname = "me";
    Navigate(Screen::Hub);
    Frame();
    EXPECT_EQ(GetState().screen, Screen::MyHostedGames);
    EXPECT_TRUE(Window(kWindow));  // drawn in the frame that left the hub
    EXPECT_TRUE(HasItem("Add Game..."));
    EXPECT_TRUE(HasItem("Close"));
    EXPECT_FALSE(HasItem("Host all"));
    Click("Browse Hosted Games...");
    EXPECT_EQ(GetState().screen, Screen::Browser);
}

// "Host all" switches everything off only when all games are already on; with none or some on it
// switches the rest on. The clicks walk through all three situations: 0 to 3, 3 to 0, then 1 to 3.
TEST_F(NetplayDesktopHostedGamesTest, HostAllTogglesAndRemoves) {
    AddGame("a", false, 0);
    AddGame("b", false, 4321);
    AddGame("c", false, 0);
    Open();
    ImGuiWindow* w = Window(kWindow);
    ASSERT_TRUE(w);
    ASSERT_TRUE(HasItem("Host all"));
    EXPECT_TRUE(HasItem("##en"));
    EXPECT_TRUE(HasItem("Remove"));

    Click("Host all");
    EXPECT_EQ(EnabledGames(), 3u);
    Click("Host all");  // all on: all off
    EXPECT_EQ(EnabledGames(), 0u);

    // The checkboxes and Remove buttons share their labels; the last drawn (game c) is clicked.
    Click("##en");
    EXPECT_TRUE(FindHostedGame("c")->enabled);
    EXPECT_EQ(EnabledGames(), 1u);
    Click("Host all");  // some on: the rest on
    EXPECT_EQ(EnabledGames(), 3u);
    // Removes game c, the last one drawn, so two are left and looking up its id finds nothing.
    Click("Remove");
    EXPECT_EQ(GetState().hostedGames.size(), 2u);
    EXPECT_FALSE(FindHostedGame("c"));
    Click("Close");
    EXPECT_EQ(GetState().screen, Screen::None);
}

// Starts one game below the limit, where Add Game still opens its screen, then fills the last
// place.
TEST_F(NetplayDesktopHostedGamesTest, FullListDisablesAddGame) {
    for (size_t i = 0; i < kMaxSavedHostedGames - 1; ++i)
        AddGame(("g" + std::to_string(i)).c_str(), false);
    Open();
    Click("Add Game...");
    EXPECT_EQ(GetState().screen, Screen::AddOffer);
    Back();
    AddGame("last", false);
    // The window has to be drawn with the full list before the click, so that the button is
    // already disabled. The screen staying the same is the proof that the click did nothing.
    Frames(2);
    Click("Add Game...");
    EXPECT_EQ(GetState().screen, Screen::MyHostedGames);
}

}  // namespace netplaysession_test
