// Gaming Mode's hosting sheets in the program's real window, driven through its test-mode server
// (tests/frontend/ui/netplay/gaminghostprogram_check.py): a host left in Gaming Mode admits a
// joiner on its join requests sheet and both programs play in lockstep, or leaves it unanswered
// and the sheet declines it after 20 s (our own lobby, tools/qvlobby, on loopback); a game picked in the game browser and a file picked through the file
// dialog are added to the hosted games from the add-game sheet.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace quelvansdl_gaminghost_test {

class QuelvanSDLGamingHost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mDir.ok());
        const std::string skip = guitest::PrepareProgramWindows(mDir / "config");
        if (!skip.empty())
            GTEST_SKIP() << skip;
    }
    // The check script's mode and arguments, then the work folder; its exit status.
    void RunCheck(const std::string& args) {
        std::string workdir = mDir / "";
        workdir.pop_back();
        const std::string script = QVTestSourceDir(__FILE__) + "/../frontend/ui/netplay/gaminghostprogram_check.py";
        std::string out;
        const int status =
            QVTestRunCommand(std::string(QV_PYTHON3) + " " + script + " " + args + " " + workdir + " 2>&1", &out);
        EXPECT_EQ(status, 0) << out;
    }

    QVTestTempDir mDir;
};

TEST_F(QuelvanSDLGamingHost, AllowOnTheJoinRequestsSheetStartsLockstep) {
    RunCheck("join " + QVTestBuildPath("frontend/QuelvanSDL") + " " + QVTestBuildPath("tools/qvlobby") + " " +
             QVTestBuildPath("tests/roms/bridgeexe.xex"));
}

TEST_F(QuelvanSDLGamingHost, AnUnansweredRequestIsDeclinedAfterTwentySeconds) {
    RunCheck("timeout " + QVTestBuildPath("frontend/QuelvanSDL") + " " + QVTestBuildPath("tools/qvlobby") + " " +
             QVTestBuildPath("tests/roms/bridgeexe.xex"));
}

TEST_F(QuelvanSDLGamingHost, LibraryAndFilePicksAreAddedToTheHostedGames) {
    RunCheck("addgame " + QVTestBuildPath("frontend/QuelvanSDL"));
}

}  // namespace quelvansdl_gaminghost_test
