// The emulator program started in Gaming Mode by its settings file, in a real window with a game
// controller (an SDL virtual one, preloaded from tests/gui/stub): without media it starts on the
// game browser over the freshly reset machine, held paused (a black picture), until the pad's
// Start cold-starts it and the built-in OS draws its screen. Skipped without a display.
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
    // Gaming Mode is entered only with its expert setting on until its pages lead back.
    guitest::WriteProgramSettings(dir / "", "[User\\QuelvanSDL\\Config Vars]\n\"ui.gaming_mode_preview\" = 1\n"
                                            "[User\\QuelvanSDL\\UI]\n\"Mode\" = 1\n"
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
    // The machine stays paused: nothing is drawn for a while.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_LT(guitest::MiddleGrey(window, dir / "paused.png"), 10) << program.Output();
    // Start (no game loaded): a cold start that runs.
    std::ofstream(pad) << "start\n";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::ofstream(pad) << "";
    int grey = 0;
    for (int i = 0; i < 60 && grey < 30; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        grey = guitest::MiddleGrey(window, dir / "running.png");
    }
    EXPECT_GE(grey, 30) << program.Output();
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(60000), 0) << program.Output();
}

}  // namespace quelvansdl_gaming_window_test
