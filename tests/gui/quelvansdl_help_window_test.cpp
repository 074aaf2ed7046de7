// The emulator program's help window in a real window, driven through the test mode by the python
// client (tests/gui/helpprogram_check.py): opened by Help > Contents at its first size, the
// contents walked with Back, Forward and Home, a link followed, a find stepped with Next and
// wrapped, Escape with and without the focus, and a topic of every block kind against its
// reviewed pictures in the light and the dark theme.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace quelvansdl_help_window_test {

TEST(QuelvanSDLHelp, TheHelpWindowNavigatesFindsAndDrawsItsTopics) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string skip = guitest::PrepareProgramWindows(dir / "config");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    std::string workdir = dir / "";
    workdir.pop_back();
    const std::string source = QVTestSourceDir(__FILE__);
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + source + "/helpprogram_check.py " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " + workdir + " " + source +
                                            "/data 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
    printf("%s", out.c_str());
}

}  // namespace quelvansdl_help_window_test
