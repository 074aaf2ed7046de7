// The program's online play against our own lobby (tools/qvlobby) on loopback, driven through
// its bridge (tests/frontend/ui/netplay/netplayprogram_check.py): automatic hosting of the game
// booted after the start, its registration and heartbeats, a second program joining it by
// --join-session (the host asked, its machine paused), and the withdrawal at exit.
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace quelvansdl_netplay_test {

TEST(QuelvanSDLNetplay, HostSessionPublishesTheBootedGameAndADeepLinkAsksToJoin) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string workdir = dir / "";
    workdir.pop_back();
    const std::string script = QVTestSourceDir(__FILE__) + "/../frontend/ui/netplay/netplayprogram_check.py";
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + script + " " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " +
                                            QVTestBuildPath("tools/qvlobby") + " " +
                                            QVTestBuildPath("tests/roms/bridgeexe.xex") + " " + workdir + " 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
}

}  // namespace quelvansdl_netplay_test
