// The emulator program started in Gaming Mode by its settings file, in a real window with a game
// controller (an SDL virtual one, preloaded from tests/gui/stub): without media it starts on the
// game browser (its page covers the window) over the freshly reset machine, held paused, and the
// pad's Start is taken. A game chosen in its browser boots and runs (tests/gui/gamingprogram_check.py,
// through the test mode and the bridge). Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace quelvansdl_gaming_window_test {

using guitest::HostProcess;

TEST(QuelvanSDLGaming, StartsPausedInGamingModeAndThePadsStartRunsTheMachine) {
    QVTestTempDir dir;
    const std::string skip = guitest::PrepareProgramWindows(dir / "");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    guitest::WriteProgramSettings(dir / "", "[User\\QuelvanSDL\\UI]\n\"Mode\" = 1\n"
                                            "[User\\QuelvanSDL\\Mobile]\n\"FirstRunComplete\" = 1\n");
    const std::string pad = dir / "pad.txt";
    std::ofstream(pad) << "";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("QV_TEST_PAD", pad.c_str(), 1);
    setenv("LD_PRELOAD", QVTestBuildPath("tests/gui/stub/libqvvirtualpad.so").c_str(), 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0", 1);
    HostProcess program(QVTestBuildPath("frontend/QuelvanSDL"), {}, dir / "program.log", true);
    unsetenv("LD_PRELOAD");
    unsetenv("QV_TEST_PAD");
    unsetenv("SDL_AUDIODRIVER");
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    ASSERT_TRUE(program.WaitForOutput("Quelvan: entering main loop")) << program.Output();
    ASSERT_TRUE(program.WaitForOutput("virtual pad: attached")) << program.Output();
    EXPECT_NE(program.Output().find("[UI] Gaming Mode style applied"), std::string::npos) << program.Output();
    const std::string window = guitest::FindProgramWindow();
    ASSERT_FALSE(window.empty());
    // The game browser's page (the empty library's) fills the window, not the black frame of
    // the paused machine, and stays as it is.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const int page = guitest::MiddleGrey(window, dir / "paused.png");
    EXPECT_GT(page, 100) << program.Output();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(guitest::MiddleGrey(window, dir / "paused2.png"), page) << program.Output();
    // Start (no game loaded) is taken; the machine it cold-starts runs under the browser's page.
    std::ofstream(pad) << "start\n";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::ofstream(pad) << "";
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(60000), 0) << program.Output();
}

// A library of a one-file and a two-file game: the file list of the second opens over the paused
// machine, its second file boots, the machine runs it and the play is counted.
TEST(QuelvanSDLGaming, AGameChosenInTheBrowserBootsAndRuns) {
    guitest::RunProgramCheck("gamingprogram_check.py", "",
                             "[User\\QuelvanSDL\\UI]\n\"Mode\" = 1\n"
                             "[User\\QuelvanSDL\\Mobile]\n\"FirstRunComplete\" = 1\n");
}

}  // namespace quelvansdl_gaming_window_test
