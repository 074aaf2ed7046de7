// The program's desktop session browser against our own lobby (tools/qvlobby) on loopback, in a
// real window driven through its test-mode server (tests/gui/netplaybrowserprogram_check.py):
// Online > Browse Hosted Games... lists the lobby's sessions, a row lacking its BASIC firmware is
// red with the reason beside Join, double clicks open the join confirmation or the entry-code
// prompt, and a join from the browser reaches lockstep with a second program that hosts. Skipped
// without a display.
#include "guitestsupport.h"

#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace quelvansdl_netplaybrowser_window_test {

void RunBrowserCheck(const std::string& mode) {
    const std::string args = QVTestBuildPath("tools/qvlobby") + " " + QVTestSourceDir(__FILE__) + "/data " + mode;
    guitest::RunProgramCheck("netplaybrowserprogram_check.py", args, nullptr);
}

TEST(QuelvanSDLNetplayBrowser, OnlineBrowseListsTheLobbysSessionsAndDoubleClicksJoin) { RunBrowserCheck(""); }

// A second program hosts; the browser's Join and the host's Allow bring both into lockstep.
TEST(QuelvanSDLNetplayBrowser, JoiningFromTheBrowserReachesLockstep) {
    RunBrowserCheck("join " + QVTestBuildPath("tests/roms/bridgeexe.xex"));
}

}  // namespace quelvansdl_netplaybrowser_window_test
