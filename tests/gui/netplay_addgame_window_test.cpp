// Adding a game to host in a real window (the test host under an X server with a window
// manager): the desktop Add Game to Host window with a file picked, the game private and an OS
// firmware that is not installed, and Gaming Mode's machine section of a 5200 (video standard
// and BASIC greyed) whose hardware card opens its list picker, which Escape closes (the card
// keeping the focus), in the dark and the light theme against reviewed screenshots. Skipped
// without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <string>

namespace netplay_addgame_window_test {

class NetplayAddGameWindowTest : public guitest::ProgramWindowTest {
protected:
    std::string mWindow;
};

TEST_F(NetplayAddGameWindowTest, DesktopWindowMatchesTheReviewedPictures) {
    for (const char* theme : {"dark", "light"}) {
        SCOPED_TRACE(theme);
        auto host = guitest::StartUITestHost({"--netplay-session", "addgame", "--theme", theme},
                                             mDir / (std::string("addgame-") + theme + ".log"), &mWindow);
        ASSERT_TRUE(host);
        EXPECT_LT(guitest::WindowDiffersFrom(mWindow, mDir / "shot.png",
                                             std::string("netplay_addgame_") + theme + ".png", 200),
                  200);
    }
}

TEST_F(NetplayAddGameWindowTest, GamingCardOpensItsPickerAndEscapeClosesIt) {
    for (const char* theme : {"dark", "light"}) {
        SCOPED_TRACE(theme);
        auto host = guitest::StartUITestHost({"--netplay-session", "addgame-gaming", "--theme", theme},
                                             mDir / (std::string("gaming-") + theme + ".log"), &mWindow);
        ASSERT_TRUE(host);
        const std::string closed = std::string("netplay_addgame_gaming_") + theme + ".png";
        EXPECT_LT(guitest::WindowDiffersFrom(mWindow, mDir / "shot.png", closed, 200), 200);
        ASSERT_TRUE(guitest::ClickPrintedItem(*host, mWindow, "Hardware:  Atari 5200"));
        ASSERT_TRUE(host->WaitForOutput("item: Atari XEGS "));
        EXPECT_LT(guitest::WindowDiffersFrom(mWindow, mDir / "shot.png",
                                             std::string("netplay_addgame_picker_") + theme + ".png", 200),
                  200);
        guitest::XdoInWindow(mWindow, "key Escape");
        // Closed again, the card that opened it keeping the focus.
        EXPECT_LT(guitest::WindowDiffersFrom(mWindow, mDir / "shot.png",
                                             std::string("netplay_addgame_closed_") + theme + ".png", 200),
                  200);
    }
}

}  // namespace netplay_addgame_window_test
