// The emulator program in a real window around a dialog: a game controller (an SDL virtual one,
// preloaded from tests/gui/stub) drives the emulated joystick only, so that while System
// Configuration (Alt+S) is open its D-pad and button move no focus in it and choose nothing;
// once the dialog is closed (Escape), a line typed at once shows in BASIC, and the pad held left
// with its button down reads as such in the machine while the UI shows nothing of it. Screens are
// compared with reviewed goldens (skipped without a display).
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace quelvansdl_focus_window_test {

using guitest::HostProcess;
using guitest::Shell;

// BASIC's READY alone differs from the empty screen in about 1,500 pixels, a typed line in more.
constexpr long kReadyLimit = 300;
constexpr long kLineLimit = 2000;

void Settle(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(QuelvanSDLFocus, KeysAndJoystickReachTheMachineAfterADialog) {
    QVTestTempDir dir;
    const std::string skip = guitest::PrepareProgramWindows(dir / "");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    // Cooked keyboard mode, the Natural layout.
    guitest::WriteProgramSettings(dir / "", "\"Keyboard: Raw mode\" = 0\n"
                                            "\"Keyboard: Layout mode\" = 0\n");
    const std::string pad = dir / "pad.txt";
    std::ofstream(pad) << "";
    // The preloaded pad comes before the sanitizer's runtime in the program's library list.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("QV_TEST_PAD", pad.c_str(), 1);
    setenv("LD_PRELOAD", QVTestBuildPath("tests/gui/stub/libqvvirtualpad.so").c_str(), 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0", 1);
    HostProcess program(QVTestBuildPath("frontend/QuelvanSDL"), {"--basic"}, dir / "program.log", true);
    unsetenv("LD_PRELOAD");
    unsetenv("QV_TEST_PAD");
    unsetenv("SDL_AUDIODRIVER");
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    ASSERT_TRUE(program.WaitForOutput("Quelvan: entering main loop")) << program.Output();
    ASSERT_TRUE(program.WaitForOutput("virtual pad: attached")) << program.Output();
    const std::string window = guitest::FindProgramWindow();
    ASSERT_FALSE(window.empty());
    Shell("setxkbmap us");

    const std::string ready = dir / "ready.png";
    ASSERT_LT(guitest::WindowDiffersFrom(window, ready, "quelvansdl_ready.png", kReadyLimit, {30000, 8000}), kReadyLimit)
        << ready;
    // System Configuration opens over the screen and has the focus. The pad pressed down twice
    // and then its button, as a player would while the dialog is open, moves no focus and
    // chooses nothing in it.
    Shell("xdotool windowactivate --sync " + window + " key --clearmodifiers alt+s");
    const std::string dialog = dir / "dialog.png";
    ASSERT_LT(guitest::WindowDiffersFrom(window, dialog, "quelvansdl_sysconfig.png", kLineLimit), kLineLimit) << dialog;
    for (const char* press : {"down", "down", "a"}) {
        std::ofstream(pad) << press << "\n";
        Settle(400);
        std::ofstream(pad) << "";
        Settle(400);
    }
    EXPECT_LT(guitest::WindowDiffersFrom(window, dialog, "quelvansdl_sysconfig.png", kLineLimit, {3000, 1500}),
              kLineLimit)
        << dialog;
    // Escape closes it again.
    Shell("xdotool windowactivate --sync " + window + " key --clearmodifiers Escape");
    ASSERT_LT(guitest::WindowDiffersFrom(window, dir / "closed.png", "quelvansdl_ready.png", kReadyLimit), kReadyLimit);

    // A line typed one key at a time (keys within one emulated frame replace each other) and
    // Return; the machine may still be taking the last keys, so the shot is retaken for 20 s.
    const auto typeLine = [&](const std::string& line, const std::string& golden) {
        Shell("xdotool windowactivate --sync " + window + " type --delay 900 '" + line + "'");
        Shell("xdotool key --delay 900 Return");
        const std::string shot = dir / golden;
        EXPECT_LT(guitest::WindowDiffersFrom(window, shot, golden, kLineLimit, {20000, 5000}), kLineLimit) << shot;
    };
    // Typed at once.
    typeLine("PRINT 7*6;\"ZY;\"", "quelvansdl_typed_natural.png");
    // The pad held left with its button down while the machine reads the stick and trigger:
    // 11 (left) and 0 (pressed); the UI shows nothing of it.
    std::ofstream(pad) << "left a\n";
    typeLine("PRINT STICK(0),STRIG(0)", "quelvansdl_stick_left.png");
    std::ofstream(pad) << "";
}

}  // namespace quelvansdl_focus_window_test
