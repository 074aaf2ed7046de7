// The emulator program's debugger console in a real window, driven by the python client
// (tests/gui/consoleprogram_check.py) through the test mode and watched through the bridge: a
// breakpoint typed into the Console pane stops the running executable at its loop.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace quelvansdl_console_window_test {

TEST(QuelvanSDLConsole, ATypedBreakpointStopsTheMachine) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string skip = guitest::PrepareProgramWindows(dir / "config");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    std::string workdir = dir / "";
    workdir.pop_back();
    const std::string source = QVTestSourceDir(__FILE__);
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + source + "/consoleprogram_check.py " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " + workdir + " " +
                                            QVTestBuildPath("tests/roms/bridgedebugexe.xex") + " " +
                                            QVTestBuildPath("tests/roms/bridgedebugexe.lbl") + " 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
    printf("%s", out.c_str());
}

}  // namespace quelvansdl_console_window_test
