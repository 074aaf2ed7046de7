// The emulator program's performance analyzer in a real window, driven by the python client
// (tests/gui/perfanalyzerprogram_check.py) through the test mode and xdotool: opened from the
// Debug menu, it records a trace of the running machine and shows it on its timeline, which
// zooms, pans and selects as measured in screenshots; the CPU Profile tab copies the selection's
// profile as CSV; a native trace, a trace with the video row and one of a tape boot, whose tape
// rows open the tape editor, follow.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace quelvansdl_perfanalyzer_window_test {

TEST(QuelvanSDLPerfAnalyzer, RecordsATraceFromTheDebugMenu) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string skip = guitest::PrepareProgramWindows(dir / "config");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    std::string workdir = dir / "";
    workdir.pop_back();
    const std::string source = QVTestSourceDir(__FILE__);
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + source + "/perfanalyzerprogram_check.py " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " + workdir + " 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
    // Kept for a look when asked for.
    if (const char* keep = getenv("QV_GUI_KEEP_SHOTS"))
        QVTestRunCommand("cp " + (dir / "perfanalyzer.png") + " " + keep);
    printf("%s", out.c_str());
}

}  // namespace quelvansdl_perfanalyzer_window_test
