// The first memory pane's bitmap column and its access breakpoint items in the emulator
// program's real window, driven by the python client (tests/gui/memorypaneprogram_check.py)
// through the test mode, with the OpenGL and the SDL renderer back ends: each interpretation's
// picture of bytes the client loaded against its own drawing with the three palettes, and the
// read and write breakpoints of the context menu stopping the program.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace quelvansdl_memorypanebitmap_window_test {

class QuelvanSDLMemoryPaneBitmapTest : public ::testing::TestWithParam<const char*> {};

TEST_P(QuelvanSDLMemoryPaneBitmapTest, PalettesMatchAModelAndAccessBreakpointsStop) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string skip = guitest::PrepareProgramWindows(dir / "config");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    // $5000 in 8 columns as 2-bpp graphics.
    guitest::WriteProgramSettings(dir / "config", "[User\\QuelvanSDL\\Debugger\\Memory 0]\n\"ViewStart\" = 20480\n"
                                                  "\"Columns\" = 8\n\"InterpretMode\" = 6\n");
    std::string workdir = dir / "";
    workdir.pop_back();
    const std::string source = QVTestSourceDir(__FILE__);
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + source + "/memorypaneprogram_check.py " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " + workdir + " " +
                                            QVTestBuildPath("tests/roms/dbgpanes.xex") + " " +
                                            QVTestBuildPath("tests/roms/dbgpanes.lbl") + " " + GetParam() + " 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
    // Kept for a look when asked for.
    if (const char* keep = getenv("QV_GUI_KEEP_SHOTS"))
        QVTestRunCommand("cp " + (dir / "memorypane_") + "*.png " + keep);
    printf("%s", out.c_str());
}

INSTANTIATE_TEST_SUITE_P(Backends, QuelvanSDLMemoryPaneBitmapTest, ::testing::Values("opengl", "sdlrenderer"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace quelvansdl_memorypanebitmap_window_test
