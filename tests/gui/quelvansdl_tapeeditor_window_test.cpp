// The emulator program's tape editor in a real window, driven through the test mode by the
// python client (tests/gui/tapeeditorprogram_check.py): opened from File > Cassette with a CAS
// tape mounted, its title, menus and tools, a mouse drag of the Analyze tool over the strip,
// and the strip against its reviewed picture.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace quelvansdl_tapeeditor_window_test {

TEST(QuelvanSDLTapeEditor, TheTapeEditorOpensFromTheMenuAndAnalyzesADraggedRange) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string skip = guitest::PrepareProgramWindows(dir / "config");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    std::string workdir = dir / "";
    workdir.pop_back();
    const std::string source = QVTestSourceDir(__FILE__);
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + source + "/tapeeditorprogram_check.py " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " + workdir + " " + source +
                                            "/data 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
    printf("%s", out.c_str());
}

}  // namespace quelvansdl_tapeeditor_window_test
