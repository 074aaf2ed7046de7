// The desktop online play windows in a real window (the test host under an X server with a
// window manager, over scripted online play state whose clock stands still): the session browser
// with a private session, one in play and one lacking its BASIC firmware (selected), and My
// Hosted Games with games open, off, failed and playing, in both themes, against reviewed
// screenshots. Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <string>

namespace netplay_desktop_window_test {

class NetplayDesktopWindowTest : public guitest::ProgramWindowTest {
protected:
    std::string mWindow;
};

TEST_F(NetplayDesktopWindowTest, BrowserAndHostedGamesMatchTheReviewedPictures) {
    for (const char* mode : {"browser", "hosted"}) {
        for (const char* theme : {"dark", "light"}) {
            const std::string name = std::string("netplay_desktop_") + mode + "_" + theme;
            SCOPED_TRACE(name);
            auto host = guitest::StartUITestHost({"--netplay-session", mode, "--theme", theme},
                                                 mDir / (name + ".log"), &mWindow);
            ASSERT_TRUE(host);
            EXPECT_LT(guitest::WindowDiffersFrom(mWindow, mDir / "shot.png", name + ".png", 200), 200);
        }
    }
}

}  // namespace netplay_desktop_window_test
