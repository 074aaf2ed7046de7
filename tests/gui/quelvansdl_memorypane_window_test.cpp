// The first memory pane in the emulator program's real window: its settings (read from the
// settings file) put it on the OS ROM's font at $E000, 8 columns in the 1-bpp font mode (a row
// of 8 bytes and its glyph fit the pane's leaf of the debugger's default layout); F8
// stops the machine and the pane shows the bytes with their glyphs beside them, drawn through
// the OpenGL and the SDL renderer back ends. The console is closed, since the stop's register
// line differs from run to run. Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace quelvansdl_memorypane_window_test {

using guitest::HostProcess;

struct BackendCase {
    const char* mpName;
    bool mbBreakGL;
};

class QuelvanSDLMemoryPaneTest : public guitest::ProgramWindowTest,
                                 public ::testing::WithParamInterface<BackendCase> {};

TEST_P(QuelvanSDLMemoryPaneTest, ShowsTheFontAsGlyphs) {
    const BackendCase& c = GetParam();
    guitest::WriteProgramSettings(mDir / "", "[User\\QuelvanSDL\\Debugger\\Memory 0]\n\"ViewStart\" = 57344\n"
                                             "\"Columns\" = 8\n\"InterpretMode\" = 3\n");
    if (c.mbBreakGL)
        setenv("SDL_OPENGL_LIBRARY", (mDir / "missing-libGL.so").c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    HostProcess program(QVTestBuildPath("frontend/QuelvanSDL"), {"--debug"}, mDir / "program.log", true);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_OPENGL_LIBRARY");
    const std::string window = guitest::WaitForProgramWindow(program);
    ASSERT_FALSE(window.empty());
    // The pane says the machine runs until F8 stops it; then the console's close box. The OS's
    // self-test screen has settled before the stop (it takes a few seconds to fill).
    std::this_thread::sleep_for(std::chrono::seconds(15));
    guitest::XdoInWindow(window, "key F8");
    for (const char* closeBox : {"1268 596", "1268 29", "1268 381", "1268 381"})
        guitest::XdoInWindow(window, "mousemove --window " + window + " " + closeBox + " click 1");
    guitest::XdoInWindow(window, "mousemove --window " + window + " 900 500");
    const std::string shot = mDir / "memorypane_font.png";
    EXPECT_LT(guitest::WindowDiffersFrom(window, shot, std::string("quelvansdl_memorypane_font_") + c.mpName + ".png",
                                         200, {30000, 6000}),
              200)
        << shot;
}

INSTANTIATE_TEST_SUITE_P(Backends, QuelvanSDLMemoryPaneTest,
                         ::testing::Values(BackendCase{"opengl", false}, BackendCase{"sdlrenderer", true}),
                         [](const ::testing::TestParamInfo<BackendCase>& info) {
                             return std::string(info.param.mpName);
                         });

}  // namespace quelvansdl_memorypane_window_test
