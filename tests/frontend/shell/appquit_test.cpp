// The main loop's stop request: the UI's exit asks for it as the bridge's QUIT does, with the
// status main is to return.
#include <frontend/shell/appquit.h>
#include <frontend/shell/uistateaccess.h>

#include <gtest/gtest.h>

namespace appquit_test {

TEST(AppQuit, UIExitRequestsTheStopWithItsStatus) {
    const bool savedStop = g_QVAppStopRequested;
    const int savedStatus = g_QVAppExitStatus;
    g_QVAppStopRequested = false;
    QVUIExit(3);
    EXPECT_TRUE(g_QVAppStopRequested);
    EXPECT_EQ(g_QVAppExitStatus, 3);
    QVBridgeRequestAppQuit(0);
    EXPECT_EQ(g_QVAppExitStatus, 0);
    g_QVAppStopRequested = savedStop;
    g_QVAppExitStatus = savedStatus;
}

}  // namespace appquit_test
