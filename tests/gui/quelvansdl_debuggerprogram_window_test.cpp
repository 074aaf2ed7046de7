// The debugger's picture panes and the Verifier window of the emulator program in a real window,
// driven through the test mode by python clients (tests/gui/*program_check.py over
// tests/gui/debuggerprogram.py and the executable tests/gui/roms/dbgpanes.s), with the OpenGL
// and the SDL renderer back ends: the debug display pane's picture at a stop against the
// machine's own frame, its playfield field and palette menu, and the verifier the window
// attaches stopping a program whose stack runs over (debugdisplayprogram_check.py); the first
// memory pane's bitmap interpretations of bytes the client loaded against its own drawing with
// the three palettes, and the read and write breakpoints of the pane's context menu stopping the
// program (memorypaneprogram_check.py).
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace quelvansdl_debuggerprogram_window_test {

class QuelvanSDLDebuggerProgramTest : public ::testing::TestWithParam<const char*> {
protected:
    // Runs the check with the program, the work folder, the arguments given, the executable,
    // its labels and the back end; the pictures it leaves whose names match the pattern are
    // kept in $QV_GUI_KEEP_SHOTS when that is set.
    void RunCheck(const std::string& script, const std::string& arguments, const std::string& shots) {
        const std::string skip = guitest::PrepareProgramWindows(mDir / "config");
        if (!skip.empty())
            GTEST_SKIP() << skip;
        std::string workdir = mDir / "";
        workdir.pop_back();
        const std::string source = QVTestSourceDir(__FILE__);
        std::string out;
        const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + source + "/" + script + " " +
                                                QVTestBuildPath("frontend/QuelvanSDL") + " " + workdir + " " +
                                                arguments + QVTestBuildPath("tests/roms/dbgpanes.xex") + " " +
                                                QVTestBuildPath("tests/roms/dbgpanes.lbl") + " " + GetParam() +
                                                " 2>&1",
                                            &out);
        EXPECT_EQ(status, 0) << out;
        if (const char* keep = getenv("QV_GUI_KEEP_SHOTS"))
            QVTestRunCommand("cp " + (mDir / shots) + " " + keep);
        printf("%s", out.c_str());
    }

    QVTestTempDir mDir;
};

TEST_P(QuelvanSDLDebuggerProgramTest, DebugDisplayMatchesTheFrameAndTheVerifierStopsAnOverflow) {
    ASSERT_TRUE(mDir.ok());
    RunCheck("debugdisplayprogram_check.py", QVTestSourceDir(__FILE__) + "/data ",
             std::string("debugdisplay_") + GetParam() + ".png");
}

TEST_P(QuelvanSDLDebuggerProgramTest, MemoryPanePalettesMatchAModelAndAccessBreakpointsStop) {
    ASSERT_TRUE(mDir.ok());
    // $5000 in 8 columns as 2-bpp graphics.
    guitest::WriteProgramSettings(mDir / "config", "[User\\QuelvanSDL\\Debugger\\Memory 0]\n\"ViewStart\" = 20480\n"
                                                   "\"Columns\" = 8\n\"InterpretMode\" = 6\n");
    RunCheck("memorypaneprogram_check.py", "", "memorypane_*.png");
}

INSTANTIATE_TEST_SUITE_P(Backends, QuelvanSDLDebuggerProgramTest, ::testing::Values("opengl", "sdlrenderer"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace quelvansdl_debuggerprogram_window_test
