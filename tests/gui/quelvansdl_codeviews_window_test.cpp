// The debugger's code views in the emulator program's real window, driven through the test mode
// by the python client (tests/gui/codeviewsprogram_check.py): a C program built by cc65 with its
// debug file, its source pane opened from the Source File List, steps by source line, the
// disassembly pane following the PC, context-menu actions of the three code views and the
// History pane's lines copied to the clipboard and read back with xclip.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace quelvansdl_codeviews_window_test {

using guitest::Shell;

TEST(QuelvanSDLCodeViews, SourceStepsDisassemblyFollowsAndMenusAct) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string skip = guitest::PrepareProgramWindows(dir / "config");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    if (Shell("command -v xclip >/dev/null && command -v cc65 >/dev/null && command -v ld65 >/dev/null") != 0)
        GTEST_SKIP() << "xclip or cc65 is not installed";
    guitest::WriteProgramSettings(dir / "config", "\"CPU: History enabled\" = 1\n");
    std::string workdir = dir / "";
    workdir.pop_back();
    const std::string source = QVTestSourceDir(__FILE__);
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + source + "/codeviewsprogram_check.py " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " + workdir + " " + source +
                                            "/data " + source + "/codeviews 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
    // Kept for a look when asked for.
    if (const char* keep = getenv("QV_GUI_KEEP_SHOTS"))
        QVTestRunCommand("cp " + (dir / "codeviews_*.png") + " " + keep);
    printf("%s", out.c_str());
}

}  // namespace quelvansdl_codeviews_window_test
