// Gaming Mode's game browser in a real window (the test host under an X server with a window
// manager) over a folder of eighteen games with covers made by PIL (gaminglibrary.py): the grid and
// the list, the letter sheet and the file list of a game with three disks, each against a
// reviewed screenshot; real mouse taps switch the view, pick a letter and boot a disk, and the
// virtual game controller's B steps back out of the letter and the sheet. What the browser does
// is read from the state lines and machine requests the host prints. The grid and list again on the
// SDL renderer (streaming textures for the covers). Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace gaming_library_window_test {

using guitest::HostProcess;

class GamingLibraryWindowTest : public ::testing::Test {
protected:
    QVTestTempDir mDir;
    std::string mWindow;
    std::unique_ptr<HostProcess> mHost;

    void SetUp() override {
        const std::string skip = guitest::PrepareProgramWindows(mDir / "");
        if (!skip.empty())
            GTEST_SKIP() << skip;
    }

    // The last state line the host printed ("browser: ..."), waited for until it is the wanted
    // one (up to 20 s); the last one seen.
    std::string WaitForBrowser(const std::string& wanted) {
        std::string last;
        for (int waited = 0; waited < 20000; waited += 100) {
            const std::string out = mHost->Output();
            const size_t at = out.rfind("browser: ");
            if (at != std::string::npos)
                last = out.substr(at, out.find('\n', at) - at);
            if (last == "browser: " + wanted)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return last;
    }
    // The pad's buttons held (words as --gaming-pad reads them) for a moment, then let go.
    void Pad(const std::string& words) {
        std::ofstream(mDir / "pad.txt") << words << "\n";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::ofstream(mDir / "pad.txt") << "";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // The folder of games made, the host started on it with the extra arguments, and the scan's
    // eighteen games in the grid (the library's default view); the folder.
    std::string StartOnLibrary(const std::vector<std::string>& extra) {
        const std::string games = mDir / "games";
        EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/gaminglibrary.py '" +
                                   games + "'"),
                  0);
        std::vector<std::string> args = extra;
        args.insert(args.end(), {"--gaming", "--gaming-library", games});
        mHost = guitest::StartUITestHost(args, mDir / "host.log", &mWindow);
        if (!mHost)
            return games;
        EXPECT_EQ(WaitForBrowser("games 18 letter -1 view 1 sheet 0 variants 0"),
                  "browser: games 18 letter -1 view 1 sheet 0 variants 0")
            << mHost->Output();
        return games;
    }
    // The pointer out of the way, then the window against its golden.
    long Shot(const std::string& golden) {
        guitest::Shell("xdotool mousemove --window " + mWindow + " 2 598");
        return guitest::WindowDiffersFrom(mWindow, mDir / "shot.png", golden, 300);
    }
};

TEST_F(GamingLibraryWindowTest, GridListLettersAndTheFileList) {
    std::ofstream(mDir / "pad.txt") << "";
    const std::string games = StartOnLibrary({"--gaming-pad", mDir / "pad.txt"});
    ASSERT_TRUE(mHost);
    ASSERT_FALSE(HasFailure());
    EXPECT_LT(Shot("gaming_library_grid.png"), 300);

    ASSERT_TRUE(guitest::ClickPrintedItem(*mHost, mWindow, "List##view")) << mHost->Output();
    EXPECT_EQ(WaitForBrowser("games 18 letter -1 view 0 sheet 0 variants 0"),
              "browser: games 18 letter -1 view 0 sheet 0 variants 0");
    EXPECT_LT(Shot("gaming_library_list.png"), 300);

    // The sheet offers the letters that have games, and "$" for the names that start otherwise.
    ASSERT_TRUE(guitest::ClickPrintedItem(*mHost, mWindow, "##letterpill")) << mHost->Output();
    EXPECT_EQ(WaitForBrowser("games 18 letter -1 view 0 sheet 1 variants 0"),
              "browser: games 18 letter -1 view 0 sheet 1 variants 0");
    EXPECT_LT(Shot("gaming_library_letters.png"), 300);
    ASSERT_TRUE(mHost->WaitForOutput("item: $##Ltp26")) << mHost->Output();
    EXPECT_EQ(mHost->Output().find("item: E##Ltp4 "), std::string::npos);
    ASSERT_TRUE(guitest::ClickPrintedItem(*mHost, mWindow, "Z##Ltp25")) << mHost->Output();
    EXPECT_EQ(WaitForBrowser("games 3 letter 25 view 0 sheet 0 variants 0"),
              "browser: games 3 letter 25 view 0 sheet 0 variants 0");

    // The pad's B: the letter goes; the sheet opened again closes with it too.
    Pad("b");
    EXPECT_EQ(WaitForBrowser("games 18 letter -1 view 0 sheet 0 variants 0"),
              "browser: games 18 letter -1 view 0 sheet 0 variants 0");
    ASSERT_TRUE(guitest::ClickPrintedItem(*mHost, mWindow, "##letterpill")) << mHost->Output();
    EXPECT_EQ(WaitForBrowser("games 18 letter -1 view 0 sheet 1 variants 0"),
              "browser: games 18 letter -1 view 0 sheet 1 variants 0");
    Pad("b");
    EXPECT_EQ(WaitForBrowser("games 18 letter -1 view 0 sheet 0 variants 0"),
              "browser: games 18 letter -1 view 0 sheet 0 variants 0");

    // Bridge Run's row opens the list of its three disks (the highest first); the middle one
    // boots.
    const std::string out = mHost->Output();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("game (\\d+): Bridge Run \\(3\\)"))) << out;
    ASSERT_TRUE(guitest::ClickPrintedItem(*mHost, mWindow, "##game_" + m[1].str())) << mHost->Output();
    EXPECT_EQ(WaitForBrowser("games 18 letter -1 view 0 sheet 0 variants 1"),
              "browser: games 18 letter -1 view 0 sheet 0 variants 1");
    EXPECT_LT(Shot("gaming_library_variants.png"), 300);
    ASSERT_TRUE(guitest::ClickPrintedItem(*mHost, mWindow, "Disk 2, ATR    1 KB##var1")) << mHost->Output();
    ASSERT_TRUE(mHost->WaitForOutput("screen 0")) << mHost->Output();
    ASSERT_TRUE(mHost->WaitForOutput("machine: load(" + games + "/Bridge Run - Disk 2.atr probe=0"))
        << mHost->Output();
    EXPECT_EQ(mHost->Output().find("Disk 1.atr"), std::string::npos);
    EXPECT_EQ(mHost->Output().find("Disk 3.atr"), std::string::npos);
}

// The covers as streaming SDL textures: the SDL renderer draws the grid and the list (its own
// reviewed screenshots: it samples textures and glyphs a little differently).
TEST_F(GamingLibraryWindowTest, CoversOnTheSDLRenderer) {
    StartOnLibrary({"--sdl-renderer"});
    ASSERT_TRUE(mHost);
    ASSERT_FALSE(HasFailure());
    EXPECT_LT(Shot("gaming_library_grid_sdlrenderer.png"), 300);
    ASSERT_TRUE(guitest::ClickPrintedItem(*mHost, mWindow, "List##view")) << mHost->Output();
    EXPECT_EQ(WaitForBrowser("games 18 letter -1 view 0 sheet 0 variants 0"),
              "browser: games 18 letter -1 view 0 sheet 0 variants 0");
    EXPECT_LT(Shot("gaming_library_list_sdlrenderer.png"), 300);
}

}  // namespace gaming_library_window_test
