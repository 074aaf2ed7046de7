// Configure System in a real window (the test host under an X server with a window manager):
// every page over a fixed machine against its reviewed screenshot, and clicks on a checkbox and
// a combo reaching the machine. Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace sysconfig_window_test {

using guitest::HostProcess;
using guitest::Shell;

class SysConfigWindowTest : public ::testing::Test {
protected:
    QVTestTempDir mDir;
    std::string mWindow;

    void SetUp() override {
        const std::string skip = guitest::PrepareProgramWindows(mDir / "");
        if (!skip.empty())
            GTEST_SKIP() << skip;
    }
    std::unique_ptr<HostProcess> Start(int category) {
        auto host = guitest::StartUITestHost({"--sysconfig", std::to_string(category)}, mDir / "host.log", &mWindow);
        // The pointer rests outside the dialog (a click there makes the window see it), so that no
        // tooltip shows.
        Xdo("mousemove --window " + mWindow + " 10 590 click 1");
        Pause(600);
        return host;
    }
    static void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    void Xdo(const std::string& command) {
        Shell("xdotool windowactivate --sync " + mWindow + " " + command);
        Pause(400);
    }
    void Quit(HostProcess& host) {
        guitest::RunAndWaitForChange(mWindow, "wmctrl -c 'Quelvan UI Test Host'");
        Xdo("key --clearmodifiers Tab");
        Xdo("key --clearmodifiers Return");
        EXPECT_EQ(host.Wait(60000), 0) << host.Output();
    }
};

// The pages in two halves, each in a host of its own, so that two of the window tests' shards
// share them.
class SysConfigPages : public SysConfigWindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(SysConfigPages, EveryPageMatchesItsScreenshot) {
    const int first = GetParam();
    auto host = Start(first);
    for (int category = first; category < first + 16; ++category) {
        char golden[32];
        snprintf(golden, sizeof golden, "sysconfig_%02d.png", category);
        EXPECT_LT(guitest::WindowDiffersFrom(mWindow, mDir / "shot.png", golden, 200), 200) << golden;
        Xdo("key --clearmodifiers F12");
    }
    Quit(*host);
}

INSTANTIATE_TEST_SUITE_P(Halves, SysConfigPages, ::testing::Values(0, 16));

// The window is 640 x 480 in the middle of the 800 x 600 host: its left edge is at x 80, its
// top at y 60.
TEST_F(SysConfigWindowTest, ClicksReachTheMachine) {
    auto host = Start(3);  // CPU
    // "65C02", the second radio button of the page.
    Xdo("mousemove --window " + mWindow + " 255 141 click 1");
    EXPECT_TRUE(host->WaitForOutput("sysconfig: cpu(1,1)")) << host->Output();
    EXPECT_TRUE(host->WaitForOutput("sysconfig: coldreset")) << host->Output();
    Quit(*host);
}

}  // namespace sysconfig_window_test
