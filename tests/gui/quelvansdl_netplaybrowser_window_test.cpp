// The program's desktop session browser against our own lobby (tools/qvlobby) on loopback, in a
// real window driven through its test-mode server (tests/gui/netplaybrowserprogram_check.py):
// Online > Browse Hosted Games... lists the lobby's sessions, a row lacking its BASIC firmware is
// red with the reason beside Join, and double clicks open the join confirmation or the entry-code
// prompt. Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace quelvansdl_netplaybrowser_window_test {

TEST(QuelvanSDLNetplayBrowser, OnlineBrowseListsTheLobbysSessionsAndDoubleClicksJoin) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string skip = guitest::PrepareProgramWindows(dir / "config");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    std::string workdir = dir / "";
    workdir.pop_back();
    const std::string source = QVTestSourceDir(__FILE__);
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + source + "/netplaybrowserprogram_check.py " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " +
                                            QVTestBuildPath("tools/qvlobby") + " " + workdir + " " + source +
                                            "/data 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
}

}  // namespace quelvansdl_netplaybrowser_window_test
