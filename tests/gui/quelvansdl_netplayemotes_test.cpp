// Emotes between two programs in one online match against our own lobby (tools/qvlobby) on
// loopback (tests/frontend/ui/netplay/netplayemotes_check.py): F1 and a letter on one side show
// the picture on the other, a repeat within 4 s is not shown, and with receiving switched off
// (in the settings file or the preferences window) nothing shows. Both programs run in the
// current X display with their test mode; the check is stopped after 300 s.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace quelvansdl_netplayemotes_test {

TEST(QuelvanSDLNetplayEmotes, F1AndALetterShowTheEmoteOnTheOtherSideDampedAndSwitchable) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string skip = guitest::PrepareProgramWindows(dir / "config");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    std::string workdir = dir / "";
    workdir.pop_back();
    const std::string script = QVTestSourceDir(__FILE__) + "/../frontend/ui/netplay/netplayemotes_check.py";
    std::string out;
    const int status = QVTestRunCommand("timeout -k 10 300 " + std::string(QV_PYTHON3) + " " + script + " " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " +
                                            QVTestBuildPath("tools/qvlobby") + " " +
                                            QVTestBuildPath("tests/roms/bridgeexe.xex") + " " + workdir + " 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
}

}  // namespace quelvansdl_netplayemotes_test
