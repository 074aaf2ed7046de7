// The emulator program's Disk drives window in a real window, driven through the test mode by the
// python client (tests/gui/diskdrivesprogram_check.py): opened by File > Disk Drives... with two
// images attached, both tabs, the window against its reviewed picture, the discard question with
// Cancel focused (keys from xdotool) after Create Disk, closed by OK; and "Side..." swapping the
// disks of a game of the game library (tests/gui/diskvariantprogram_check.py).
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace quelvansdl_diskdrives_window_test {

TEST(QuelvanSDLDiskDrives, TheFileMenuOpensTheDiskDrivesWindow) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string skip = guitest::PrepareProgramWindows(dir / "config");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    std::string workdir = dir / "";
    workdir.pop_back();
    const std::string source = QVTestSourceDir(__FILE__);
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + source + "/diskdrivesprogram_check.py " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " + workdir + " " + source +
                                            "/data 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
    printf("%s", out.c_str());
}

TEST(QuelvanSDLDiskDrives, SideMountsAnotherDiskOfALibraryGame) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string skip = guitest::PrepareProgramWindows(dir / "config");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    std::string workdir = dir / "";
    workdir.pop_back();
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                            "/diskvariantprogram_check.py " + QVTestBuildPath("frontend/QuelvanSDL") +
                                            " " + workdir + " " + QVTestSourceRoot() + " 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
    printf("%s", out.c_str());
}

}  // namespace quelvansdl_diskdrives_window_test
