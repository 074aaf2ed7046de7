// The emulator program's Disk drives window in a real window, driven through the test mode by the
// python client (tests/gui/diskdrivesprogram_check.py): opened by File > Disk Drives... with two
// images attached, both tabs, the window against its reviewed picture, the discard question with
// Cancel focused (keys from xdotool) after Create Disk, closed by OK; and "Side..." swapping the
// disks of a game of the game library (tests/gui/diskvariantprogram_check.py).
#include "guitestsupport.h"

#include <support/testpaths.h>

#include <gtest/gtest.h>

namespace quelvansdl_diskdrives_window_test {

TEST(QuelvanSDLDiskDrives, TheFileMenuOpensTheDiskDrivesWindow) {
    guitest::RunProgramCheck("diskdrivesprogram_check.py", QVTestSourceDir(__FILE__) + "/data", nullptr);
}

// The script writes the settings with the game library's source itself.
TEST(QuelvanSDLDiskDrives, SideMountsAnotherDiskOfALibraryGame) {
    guitest::RunProgramCheck("diskvariantprogram_check.py", QVTestSourceRoot(), nullptr);
}

}  // namespace quelvansdl_diskdrives_window_test
