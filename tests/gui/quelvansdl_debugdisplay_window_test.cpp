// The debug display pane and the Verifier window of the emulator program in a real window, driven
// through the test mode by the python client (tests/gui/debugdisplayprogram_check.py), with the
// OpenGL and the SDL renderer back ends: the pane's picture at a stop against the machine's own
// frame, its playfield field and palette menu, and the verifier the window attaches stopping a
// program whose stack runs over.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace quelvansdl_debugdisplay_window_test {

class QuelvanSDLDebugDisplayTest : public ::testing::TestWithParam<const char*> {};

TEST_P(QuelvanSDLDebugDisplayTest, PictureMatchesTheFrameAndTheVerifierStopsAnOverflow) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string skip = guitest::PrepareProgramWindows(dir / "config");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    std::string workdir = dir / "";
    workdir.pop_back();
    const std::string source = QVTestSourceDir(__FILE__);
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + source + "/debugdisplayprogram_check.py " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " + workdir + " " + source +
                                            "/data " + QVTestBuildPath("tests/roms/dbgpanes.xex") + " " +
                                            QVTestBuildPath("tests/roms/dbgpanes.lbl") + " " + GetParam() + " 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
    // Kept for a look when asked for.
    if (const char* keep = getenv("QV_GUI_KEEP_SHOTS"))
        QVTestRunCommand("cp " + (dir / (std::string("debugdisplay_") + GetParam() + ".png")) + " " + keep);
    printf("%s", out.c_str());
}

INSTANTIATE_TEST_SUITE_P(Backends, QuelvanSDLDebugDisplayTest, ::testing::Values("opengl", "sdlrenderer"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace quelvansdl_debugdisplay_window_test
