// The desktop Host a Game window in headless shell frames: the game from the recently-used list
// (its file name after either kind of separator), Start Hosting disabled without a game and while
// private without a code, the code seeded once from the last one used and remembered by a private
// start only, and starting hosting the shown game; Cancel goes back.
#include "sessiontestsupport.h"

#include <base/registry.h>
#include <frontend/ui/netplay/hostsetup.h>
#include <frontend/ui/netplay/netplayuistate.h>

namespace netplaysession_test {

using namespace QVNetplayUI;

namespace hostsetup_test {

// The recently-used list with one path under the value name 'C'.
void SetRecent(const wchar_t* path) {
    KQRegistryAppKey key("MRU List", true, false);
    key.setString("Order", L"C");
    key.setString("C", path);
}

}  // namespace hostsetup_test

TEST(HostSetupTables, TheMostRecentPathAndItsFileName) {
    netplayui_test::ScopedNetplaySettings settings;
    EXPECT_EQ(MostRecentImagePath(), "");
    {
        KQRegistryAppKey key("MRU List", true, false);
        key.setString("Order", L"DC");
        key.setString("C", L"/games/older.atr");
    }
    EXPECT_EQ(MostRecentImagePath(), "");  // the first letter names a value that is missing
    hostsetup_test::SetRecent(L"/games/disks\\Sub\\Rally \u00C9t\u00E9.xex");
    EXPECT_EQ(MostRecentImagePath(), "/games/disks\\Sub\\Rally \xC3\x89t\xC3\xA9.xex");
    const struct {
        const char* path;
        const char* name;
    } names[] = {{"/a/b/c.atr", "c.atr"}, {"C:\\games\\d.xex", "d.xex"}, {"/x\\y/z.car", "z.car"},
                 {"bare.atr", "bare.atr"}, {"/games/", ""}, {"", ""}};
    for (const auto& c : names)
        EXPECT_EQ(PathFileName(c.path), c.name) << c.path;
}

class HostSetupTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        ResetHostSetupForTests();
        State& st = GetState();
        st.nickname = "Ann";
        st.hostedGames.clear();
        st.session = QVNetplayUI::Session();
    }
    void TearDown() override {
        Navigate(Screen::None);
        GetState().hostedGames.clear();
        SessionTest::TearDown();
    }
    void Open() {
        Navigate(Screen::HostSetup);
        Frames(2);
        ASSERT_TRUE(Window("Host a Game##netplay"));
    }
};

TEST_F(HostSetupTest, StartingPrivatelyRemembersTheCode) {
    State& st = GetState();
    st.lastEntryCode = "frog";
    hostsetup_test::SetRecent(L"/games/Maze.xex");
    ASSERT_NO_FATAL_FAILURE(Open());
    Click("Private");
    st.lastEntryCode = "old";
    Click("Start Hosting");
    EXPECT_EQ(st.lastEntryCode, "frog");
    ASSERT_EQ(st.hostedGames.size(), 1u);
    EXPECT_TRUE(st.hostedGames[0].isPrivate);
    EXPECT_EQ(st.hostedGames[0].entryCode, "frog");
    EXPECT_EQ(st.hostedGames[0].name, "Maze.xex");
}

TEST_F(HostSetupTest, NoRecentGameLeavesStartHostingDisabledAndCancelGoesBack) {
    Navigate(Screen::MyHostedGames);
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_TRUE(HasItem("Boot a Game..."));
    Click("Start Hosting");
    EXPECT_EQ(GetState().screen, Screen::HostSetup);
    EXPECT_TRUE(GetState().hostedGames.empty());
    Click("Cancel");
    EXPECT_EQ(GetState().screen, Screen::MyHostedGames);
}

TEST_F(HostSetupTest, PrivateNeedsACodeSeededOnceAndStartHostsTheRecentGame) {
    State& st = GetState();
    st.lastEntryCode = "frog";
    hostsetup_test::SetRecent(L"C:\\games\\Rally Racer.atr");
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_FALSE(HasItem("##code"));
    Click("Private");
    EXPECT_EQ(st.session.setupVisibility, 1);
    EXPECT_EQ(st.session.setupCode, "frog");  // seeded from the last code used
    // Emptied, the code keeps Start Hosting disabled; the seed does not come back.
    ResetHostSetupForTests();
    st.lastEntryCode.clear();
    Frames(1);
    EXPECT_EQ(st.session.setupCode, "");
    Click("Start Hosting");
    EXPECT_EQ(st.screen, Screen::HostSetup);
    st.lastEntryCode = "toad";
    Frames(1);
    EXPECT_EQ(st.session.setupCode, "");

    Click("Public");
    EXPECT_EQ(st.session.setupVisibility, 0);
    EXPECT_FALSE(HasItem("##code"));
    Click("Start Hosting");
    EXPECT_EQ(st.lastEntryCode, "toad");  // a public session keeps the last code
    ASSERT_EQ(st.hostedGames.size(), 1u);
    EXPECT_EQ(st.hostedGames[0].path, "C:\\games\\Rally Racer.atr");
    EXPECT_EQ(st.hostedGames[0].name, "Rally Racer.atr");
    EXPECT_FALSE(st.hostedGames[0].isPrivate);
    EXPECT_TRUE(st.hostedGames[0].enabled);
    EXPECT_EQ(st.session.setupName, "Rally Racer.atr");
    EXPECT_EQ(st.screen, Screen::MyHostedGames);
}

}  // namespace netplaysession_test
