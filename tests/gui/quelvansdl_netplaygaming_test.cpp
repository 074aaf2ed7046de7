// Joining through Gaming Mode's online play sheets in the program's real window, against our own
// lobby (tools/qvlobby) on loopback and a second program that hosts
// (tests/frontend/ui/netplay/gamingjoinprogram_check.py): the hub, the session browser's tile,
// the join confirmation's Join, the host's Allow, lockstep on both sides and the joiner's sheets
// closed.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace quelvansdl_netplaygaming_test {

TEST(QuelvanSDLNetplayGaming, HubBrowserTileAndJoinReachLockstepAndCloseTheSheets) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string skip = guitest::PrepareProgramWindows(dir / "config");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    std::string workdir = dir / "";
    workdir.pop_back();
    const std::string script = QVTestSourceDir(__FILE__) + "/../frontend/ui/netplay/gamingjoinprogram_check.py";
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + script + " " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " +
                                            QVTestBuildPath("tools/qvlobby") + " " +
                                            QVTestBuildPath("tests/roms/bridgeexe.xex") + " " + workdir + " 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
}

}  // namespace quelvansdl_netplaygaming_test
