// Gaming Mode's hosting sheets in the program's real window, driven through its test-mode server
// (tests/frontend/ui/netplay/gaminghostprogram_check.py): a host left in Gaming Mode admits a
// joiner on its join requests sheet and both programs play in lockstep (our own lobby, tools/
// qvlobby, on loopback); a game picked in the game browser and a file picked through the file
// dialog are added to the hosted games from the add-game sheet.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace quelvansdl_gaminghost_test {

std::string Workdir(QVTestTempDir& dir) {
    std::string workdir = dir / "";
    workdir.pop_back();
    return workdir;
}

int RunGamingHostCheck(const std::string& args, std::string& out) {
    const std::string script = QVTestSourceDir(__FILE__) + "/../frontend/ui/netplay/gaminghostprogram_check.py";
    return QVTestRunCommand(std::string(QV_PYTHON3) + " " + script + " " + args + " 2>&1", &out);
}

TEST(QuelvanSDLGamingHost, AllowOnTheJoinRequestsSheetStartsLockstep) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string skip = guitest::PrepareProgramWindows(dir / "config");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    std::string out;
    EXPECT_EQ(RunGamingHostCheck("join " + QVTestBuildPath("frontend/QuelvanSDL") + " " +
                                     QVTestBuildPath("tools/qvlobby") + " " +
                                     QVTestBuildPath("tests/roms/bridgeexe.xex") + " " + Workdir(dir),
                                 out),
              0)
        << out;
}

TEST(QuelvanSDLGamingHost, LibraryAndFilePicksAreAddedToTheHostedGames) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string skip = guitest::PrepareProgramWindows(dir / "config");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    std::string out;
    EXPECT_EQ(RunGamingHostCheck("addgame " + QVTestBuildPath("frontend/QuelvanSDL") + " " + Workdir(dir), out), 0)
        << out;
}

}  // namespace quelvansdl_gaminghost_test
