// The program's online play against our own lobby (tools/qvlobby) on loopback, driven through
// its bridge (tests/frontend/ui/netplay/netplayprogram_check.py): automatic hosting of the game
// booted after the start, its registration and heartbeats, a second program joining it by
// --join-session (the host asked, its machine paused), and the withdrawal at exit. In a real
// window the host's join requests window admits the joiner and both programs play in lockstep;
// a program under the host's own nickname refuses to join the host's session. A private game of
// tests/qvnetpeer refuses the program's wrong entry code (reason 7) and lets the right one in.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace quelvansdl_netplay_test {

void RunNetplayCheck(const std::string& workdir, const char* mode) {
    const std::string script = QVTestSourceDir(__FILE__) + "/../frontend/ui/netplay/netplayprogram_check.py";
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + script + " " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " +
                                            QVTestBuildPath("tools/qvlobby") + " " +
                                            QVTestBuildPath("tests/roms/bridgeexe.xex") + " " + workdir + " " + mode +
                                            " 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
}

// The check in a work folder of its own; in a window (the X display of the gui runner) when asked.
void RunNetplayCheckIn(const char* mode, bool window) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    if (window) {
        const std::string skip = guitest::PrepareProgramWindows(dir / "config");
        if (!skip.empty())
            GTEST_SKIP() << skip;
    }
    std::string workdir = dir / "";
    workdir.pop_back();
    RunNetplayCheck(workdir, mode);
}

TEST(QuelvanSDLNetplay, HostSessionPublishesTheBootedGameAndADeepLinkAsksToJoin) { RunNetplayCheckIn("", false); }

TEST(QuelvanSDLNetplay, AllowInTheJoinRequestsWindowStartsLockstep) { RunNetplayCheckIn("window", true); }

TEST(QuelvanSDLNetplay, AWrongEntryCodeIsRefusedAndTheRightOneLetIn) { RunNetplayCheckIn("code", false); }

TEST(QuelvanSDLNetplay, ASecondProgramUnderTheHostsNicknameRefusesToJoinItsOwnSession) {
    RunNetplayCheckIn("own", true);
}

}  // namespace quelvansdl_netplay_test
