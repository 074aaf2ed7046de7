// The emulator program's Cheater window in a real window, driven through the test mode and the
// bridge by the python client (tests/gui/cheaterprogram_check.py): opened from the Cheat menu, a
// search started, a cheat typed into the edit dialog that holds RAM until switched off, deleted.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace quelvansdl_cheater_window_test {

TEST(QuelvanSDLCheater, TheCheatMenuOpensTheCheaterWindow) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string skip = guitest::PrepareProgramWindows(dir / "config");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    std::string workdir = dir / "";
    workdir.pop_back();
    const std::string source = QVTestSourceDir(__FILE__);
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + source + "/cheaterprogram_check.py " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " + workdir + " 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
    printf("%s", out.c_str());
}

}  // namespace quelvansdl_cheater_window_test
