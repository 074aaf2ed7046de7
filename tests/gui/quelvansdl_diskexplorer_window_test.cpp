// The emulator program's Disk Explorer in a real window, driven through the test mode by the
// python client (tests/gui/diskexplorerprogram_check.py): opened by the drive menu's "Explore
// disk..." on a DOS 2 image, a file shown in the viewer, the window against its reviewed picture,
// a file imported through "Import..." and read back from the image file by the layout model,
// closed by Escape; opened empty by Tools > Disk Explorer... and on a mounted drive by its own
// File menu.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace quelvansdl_diskexplorer_window_test {

TEST(QuelvanSDLDiskExplorer, TheDriveMenuOpensTheExplorerOnTheDisk) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string skip = guitest::PrepareProgramWindows(dir / "config");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    // Disks mount "R/W": the explorer's changes reach the image file at once.
    guitest::WriteProgramSettings(dir / "config", "[User\\QuelvanSDL\\Settings]\n\"Media: Default write mode\" = 7\n");
    std::string workdir = dir / "";
    workdir.pop_back();
    const std::string source = QVTestSourceDir(__FILE__);
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + source + "/diskexplorerprogram_check.py " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " + workdir + " " + source +
                                            "/data " + QVTestSourceRoot() + " 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
    printf("%s", out.c_str());
}

}  // namespace quelvansdl_diskexplorer_window_test
