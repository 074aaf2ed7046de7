// The emulator program's Game Library window in a real window, driven through the test mode and
// the bridge by the python client (tests/gui/gamelibraryprogram_check.py): opened from the View
// menu, a folder of two boot disks added through a stand-in zenity and scanned, the list filtered,
// and a game launched, which closes the window and runs.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace quelvansdl_gamelibrary_window_test {

TEST(QuelvanSDLGameLibrary, TheViewMenuOpensTheLibraryAndLaunchesAGame) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string skip = guitest::PrepareProgramWindows(dir / "config");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    guitest::WriteProgramSettings(dir / "config", "");
    std::string workdir = dir / "";
    workdir.pop_back();
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                            "/gamelibraryprogram_check.py " + QVTestBuildPath("frontend/QuelvanSDL") +
                                            " " + workdir + " 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
    printf("%s", out.c_str());
}

}  // namespace quelvansdl_gamelibrary_window_test
