// The online play widget kit in a real window (the test host under an X server with a window
// manager): the lobby banner in both states with its Retry button, session tiles with their
// badges, borders and spec lines, the status badges, a peer chip and a host-side spec line,
// against reviewed screenshots in the dark and the light theme. Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace netplay_widgets_window_test {

using guitest::Shell;

class NetplayWidgetsWindowTest : public ::testing::Test {
protected:
    QVTestTempDir mDir;
    std::string mWindow;

    void SetUp() override {
        const std::string skip = guitest::PrepareProgramWindows(mDir / "");
        if (!skip.empty())
            GTEST_SKIP() << skip;
    }
};

TEST_F(NetplayWidgetsWindowTest, TilesBadgesAndBannerInBothThemes) {
    for (const char* theme : {"dark", "light"}) {
        SCOPED_TRACE(theme);
        auto host = guitest::StartUITestHost({"--netplay-widgets", "--theme", theme}, mDir / "host.log", &mWindow);
        ASSERT_TRUE(host);
        Shell("xdotool mousemove --window " + mWindow + " 2 598");
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        EXPECT_LT(guitest::WindowDiffersFrom(mWindow, mDir / "shot.png", std::string("netplay_widgets_") + theme + ".png",
                                             200),
                  200);
    }
}

}  // namespace netplay_widgets_window_test
