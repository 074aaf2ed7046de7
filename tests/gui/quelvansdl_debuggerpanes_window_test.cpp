// The debugger's panes of the emulator program in a real window, driven through the test mode by
// the python client (tests/gui/debuggerpanes_check.py): the panes opened from Debug > Window, a
// breakpoint set on a label through the breakpoint dialog stopping the program there, and the
// call stack pane at that stop.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace quelvansdl_debuggerpanes_window_test {

TEST(QuelvanSDLDebuggerPanes, PanesOpenFromTheMenuAndADialogBreakpointStops) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string skip = guitest::PrepareProgramWindows(dir / "config");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    std::string workdir = dir / "";
    workdir.pop_back();
    const std::string source = QVTestSourceDir(__FILE__);
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + source + "/debuggerpanes_check.py " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " + workdir + " " + source +
                                            "/data " + QVTestBuildPath("tests/roms/bridgedebugexe.xex") + " " +
                                            QVTestBuildPath("tests/roms/bridgedebugexe.lbl") + " 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
    printf("%s", out.c_str());
}

}  // namespace quelvansdl_debuggerpanes_window_test
