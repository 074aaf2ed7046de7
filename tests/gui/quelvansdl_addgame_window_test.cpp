// The program's desktop Add Game to Host window in a real window driven through its test-mode
// server (tests/gui/addgameprogram_check.py): Online > Host Games..., Add Game..., the hardware
// set, a file picked through the desktop's dialog (a stand-in zenity, answering on the dialog's
// worker thread), the game added and listed in My Hosted Games and saved in the settings, and a
// second add of the same game refused. Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace quelvansdl_addgame_window_test {

TEST(QuelvanSDLAddGame, AFilePickedInTheAddGameWindowIsListedInMyHostedGames) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string skip = guitest::PrepareProgramWindows(dir / "config");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    std::string workdir = dir / "";
    workdir.pop_back();
    const std::string source = QVTestSourceDir(__FILE__);
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + source + "/addgameprogram_check.py " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " + workdir + " " +
                                            QVTestBuildPath("tests/roms/bridgeexe.xex") + " " + source +
                                            "/data 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
}

}  // namespace quelvansdl_addgame_window_test
