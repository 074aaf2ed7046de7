// The virtual text screen's view in the emulator program's real window: with enhanced text mode
// "Software" BASIC's READY shows in the view over the display area, a line typed into its
// input reaches BASIC (Shift lock turns it to upper case) and BASIC's answer shows below it.
// Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace quelvansdl_vscreen_window_test {

using guitest::HostProcess;
using guitest::Shell;

class QuelvanSDLVirtualScreenTest : public guitest::ProgramWindowTest {};

TEST_F(QuelvanSDLVirtualScreenTest, ViewShowsTheTextAndTakesALine) {
    guitest::WriteProgramSettings(mDir / "", "\"Video: Enhanced text mode\" = 2\n");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    HostProcess program(QVTestBuildPath("frontend/QuelvanSDL"), {"--basic"}, mDir / "program.log", true);
    unsetenv("SDL_AUDIODRIVER");
    const std::string window = guitest::WaitForProgramWindow(program);
    ASSERT_FALSE(window.empty());
    const std::string ready = mDir / "vscreen_ready.png";
    ASSERT_LT(guitest::WindowDiffersFrom(window, ready, "quelvansdl_vscreen_ready.png", 40, {60000, 8000}), 40)
        << ready;
    Shell("xdotool windowactivate --sync " + window + " type --delay 100 'print 6*7'");
    Shell("xdotool key Return");
    const std::string shot = mDir / "vscreen_answer.png";
    EXPECT_LT(guitest::WindowDiffersFrom(window, shot, "quelvansdl_vscreen_answer.png", 40, {30000, 8000}), 40)
        << shot;
}

}  // namespace quelvansdl_vscreen_window_test
