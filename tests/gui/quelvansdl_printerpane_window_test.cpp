// The printer output pane in the emulator program's real window: BASIC prints a line to P:
// (the printer device routes it to a text print-out), the debugger opens, View > Printer Output
// (its shortcut Alt+8) opens the pane, which follows the print-out and shows the line. Both
// display back ends. Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace quelvansdl_printerpane_window_test {

using guitest::HostProcess;
using guitest::Shell;

struct BackendCase {
    const char* mpName;
    bool mbBreakGL;
};

class QuelvanSDLPrinterPaneTest : public guitest::ProgramWindowTest,
                                  public ::testing::WithParamInterface<BackendCase> {};

TEST_P(QuelvanSDLPrinterPaneTest, ShowsWhatBasicPrinted) {
    const BackendCase& c = GetParam();
    guitest::WriteProgramSettings(mDir / "");
    if (c.mbBreakGL)
        setenv("SDL_OPENGL_LIBRARY", (mDir / "missing-libGL.so").c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    HostProcess program(QVTestBuildPath("frontend/QuelvanSDL"),
                        {"--basic", "--adddevice", "printer", "--type", "LPRINT `PRINTED BY BASIC 42`~", "--debug"},
                        mDir / "program.log", true);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_OPENGL_LIBRARY");
    const std::string window = guitest::WaitForProgramWindow(program);
    ASSERT_FALSE(window.empty());
    guitest::XdoInWindow(window, "key alt+8");
    // Until BASIC has run the typed line the pane says it has nothing; the shot is retaken.
    const std::string shot = mDir / "printerpane_text.png";
    EXPECT_LT(guitest::WindowDiffersFrom(window, shot, std::string("quelvansdl_printerpane_") + c.mpName + ".png", 400,
                                         {30000, 12000}),
              400)
        << shot;
    Shell("xdotool windowclose " + window);
    program.Wait(3000);
}

INSTANTIATE_TEST_SUITE_P(Backends, QuelvanSDLPrinterPaneTest,
                         ::testing::Values(BackendCase{"opengl", false}, BackendCase{"sdlrenderer", true}),
                         [](const ::testing::TestParamInfo<BackendCase>& info) {
                             return std::string(info.param.mpName);
                         });

}  // namespace quelvansdl_printerpane_window_test
