// The desktop online play windows in headless shell frames: the nickname prompt's Save rule, the
// error box's way back, the join requests window (ordinals per game, the countdown, "Deny all"
// only from two requests, Allow resuming only what the question paused) and the join progress
// window's Minimise.
#include "sessiontestsupport.h"

#include <frontend/ui/netplay/netplaydesktop.h>
#include <frontend/ui/netplay/netplayuistate.h>

namespace netplaysession_test {

using namespace QVNetplayUI;

class NetplayDesktopTest : public SessionTest {
protected:
    static void AddRequest(const char* game, const char* handle, uint64 at) {
        GetState().session.pendingJoinRequests.push_back({game, std::string("Game ") + game, handle, at});
    }
};

TEST(NetplayDesktopTables, CountdownRoundsUpAndOrdinalsCountPerGame) {
    const struct {
        uint64 age;
        uint64 left;
    } cases[] = {{0, 20}, {500, 20}, {1000, 19}, {18999, 2}, {19001, 1}, {19500, 1}, {20000, 0}, {90000, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(JoinRequestSecondsLeft(c.age), c.left) << c.age;

    Session s;
    for (const char* id : {"a", "b", "a", "a", "b"})
        s.pendingJoinRequests.push_back({id, "", "", 0});
    const size_t want[] = {0, 0, 1, 2, 1};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(JoinRequestOrdinal(s, i), want[i]) << i;
    EXPECT_EQ(JoinRequestOrdinal(s, 9), 0u);
}

TEST_F(NetplayDesktopTest, NicknameSaveNeedsANameOrAnonymousThenOpensTheBrowser) {
    State& st = GetState();
    st.nickname.clear();
    st.anonymous = false;
    Navigate(Screen::Nickname);
    Frames(2);
    ASSERT_TRUE(Window("Choose a Nickname##netplay"));
    Click("Save");
    EXPECT_EQ(st.screen, Screen::Nickname);  // disabled: empty and not anonymous
    Click("Anonymous (random nickname each session)");
    EXPECT_TRUE(st.anonymous);
    st.refreshRequested = false;
    Click("Save");
    EXPECT_EQ(st.screen, Screen::Browser);
    EXPECT_TRUE(st.refreshRequested);
}

TEST_F(NetplayDesktopTest, ErrorBoxOkGoesBackOrToTheBrowser) {
    State& st = GetState();
    st.session.errorText = "the host went away";
    Navigate(Screen::Error);
    Frames(2);
    ASSERT_TRUE(Window("Online Play Error##netplay"));
    Click("OK");
    EXPECT_EQ(st.screen, Screen::Browser);  // nothing to go back to
    EXPECT_TRUE(st.session.errorText.empty());

    Navigate(Screen::MyHostedGames);
    Navigate(Screen::Error);
    Frames(2);
    Click("OK");
    EXPECT_EQ(st.screen, Screen::MyHostedGames);  // back to where it came from
}

TEST_F(NetplayDesktopTest, JoinRequestsOfferDenyAllFromTwoAndAllowResumesWhatThePromptPaused) {
    ScopedUIMachine machine;
    State& st = GetState();
    const uint64 now = Fake().now;
    AddRequest("g1", "ann", now - 1500);
    Navigate(Screen::JoinRequests);
    Frames(2);
    ASSERT_TRUE(Window("Join requests##netplay"));
    EXPECT_TRUE(HasItem("Allow"));
    EXPECT_TRUE(HasItem("Deny"));
    EXPECT_FALSE(HasItem("Deny all"));
    AddRequest("g1", "bob", now);
    Frames(1);
    EXPECT_TRUE(HasItem("Deny all"));

    // Allow resumes the machine only when the question paused it.
    machine->mbPaused = true;
    st.session.pausedForPrompt = false;
    st.session.promptOpen = true;
    Click("Allow");
    EXPECT_TRUE(machine->mbPaused);
    EXPECT_FALSE(st.session.promptOpen);
    st.session.pausedForPrompt = true;
    Click("Allow");
    EXPECT_FALSE(machine->mbPaused);
    EXPECT_FALSE(st.session.pausedForPrompt);

    // Without requests the window leaves for My Hosted Games.
    st.session.pendingJoinRequests.clear();
    Frames(1);
    EXPECT_EQ(st.screen, Screen::MyHostedGames);
}

TEST_F(NetplayDesktopTest, JoinProgressMinimiseHidesTheWindow) {
    State& st = GetState();
    st.session.selectedSession.hostHandle = "ann";
    st.session.selectedSession.cartName = "Game";
    Navigate(Screen::Joining);
    Frames(2);
    ASSERT_TRUE(Window("Joining session##netplay"));
    Click("Minimise");
    EXPECT_EQ(st.screen, Screen::None);
}

}  // namespace netplaysession_test
