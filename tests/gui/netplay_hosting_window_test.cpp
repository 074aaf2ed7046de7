// The online play Host a Game window and the library picker in a real window (the test host
// under an X server with a window manager), in the dark and the light theme, against reviewed
// screenshots: Host a Game with a recent game and a private code, and without a recent game; the
// picker's desktop table, its variant chooser and Gaming Mode's grid over a folder of ca65-built
// disks and executables (one with a cover). Clicks: Start Hosting hosts the recent game, a table row picks its game
// and the chooser's second button the second variant. Skipped without a display.
#include "guitestsupport.h"
#include "../frontend/ui/netplay/pickergames.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace netplay_hosting_window_test {

class NetplayHostingWindowTest : public guitest::ProgramWindowTest {
protected:
    std::string mWindow;
    std::string mGames;

    void SetUp() override {
        guitest::ProgramWindowTest::SetUp();
        if (IsSkipped())
            return;
        // The table shows the games' paths below the host's working folder: "games/...".
        mGames = mDir / "games";
        pickergames::CopyPickerGames(mGames, QVTestBuildPath("tests/roms/writeboot.atr"),
                                     QVTestBuildPath("tests/roms/bridgeexe.xex"));
        // A cover beside one game: the grid fits it into the tile's art box.
        std::filesystem::copy_file(QVTestSourceDir(__FILE__) + "/data/card_336x240.png",
                                   mGames + "/Mixed Case Quest.png");
    }

    std::unique_ptr<guitest::HostProcess> Start(const char* mode, const char* theme) {
        return guitest::StartUITestHost({"--netplay-session", mode, "--netplay-games", mGames, "--theme", theme},
                                        mDir / (std::string(mode) + "_" + theme + ".log"), &mWindow);
    }
    long Shot(const std::string& golden) {
        guitest::Shell("xdotool mousemove --window " + mWindow + " 2 598");
        return guitest::WindowDiffersFrom(mWindow, mDir / "shot.png", golden, 200);
    }
};

TEST_F(NetplayHostingWindowTest, WindowsMatchTheReviewedPicturesInBothThemes) {
    for (const char* theme : {"dark", "light"}) {
        for (const char* mode : {"host-setup", "host-setup-empty", "library", "library-variants", "library-gaming"}) {
            SCOPED_TRACE(std::string(mode) + " " + theme);
            auto host = Start(mode, theme);
            ASSERT_TRUE(host);
            EXPECT_LT(Shot(std::string("netplay_") + mode + "_" + theme + ".png"), 200);
        }
    }
}

TEST_F(NetplayHostingWindowTest, StartHostingHostsTheRecentGameAndClicksPick) {
    {
        auto host = Start("host-setup", "dark");
        ASSERT_TRUE(host);
        ASSERT_TRUE(guitest::ClickPrintedItem(*host, mWindow, "Start Hosting"));
        EXPECT_TRUE(host->WaitForOutput("hosted: Rally Racer.atr")) << host->Output();
        EXPECT_TRUE(host->WaitForOutput("netplay screen 5")) << host->Output();
    }
    {
        auto host = Start("library", "dark");
        ASSERT_TRUE(host);
        ASSERT_TRUE(guitest::ClickPrintedItem(*host, mWindow, "3D Maze"));
        EXPECT_TRUE(host->WaitForOutput("pick: 3D Maze (entry ")) << host->Output();
        EXPECT_TRUE(host->WaitForOutput("netplay screen 5")) << host->Output();
    }
    {
        auto host = Start("library-variants", "dark");
        ASSERT_TRUE(host);
        ASSERT_TRUE(guitest::ClickPrintedItem(*host, mWindow, "NTSC, XEX    61 B##vpv1"));
        EXPECT_TRUE(host->WaitForOutput("pick: Rally Racer (entry ")) << host->Output();
        EXPECT_NE(host->Output().find("variant 1)"), std::string::npos) << host->Output();
    }
}

}  // namespace netplay_hosting_window_test
