// The emulator program's Game Library window in a real window, driven through the test mode and
// the bridge by the python client (tests/gui/gamelibraryprogram_check.py): opened from the View
// menu, a folder of two boot disks added through a stand-in zenity and scanned, the list filtered,
// and a game launched, which closes the window and runs.
#include "guitestsupport.h"

#include <gtest/gtest.h>

namespace quelvansdl_gamelibrary_window_test {

TEST(QuelvanSDLGameLibrary, TheViewMenuOpensTheLibraryAndLaunchesAGame) {
    guitest::RunProgramCheck("gamelibraryprogram_check.py", "", "");
}

}  // namespace quelvansdl_gamelibrary_window_test
