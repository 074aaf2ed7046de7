// Gaming Mode's menu and disk drives in the emulator program's real window, driven through the
// test mode by the python client (tests/gui/gamingmenuprogram_check.py): a game booted from the
// game browser's file browser, the menu by Escape, the disk drives with "Side" changing the disk
// of a library game, "Resume", and "Switch to Desktop Mode" with the disk read back there.
#include "guitestsupport.h"

#include <support/testpaths.h>

#include <gtest/gtest.h>

namespace quelvansdl_gamingmenu_window_test {

// The script writes the settings (Gaming Mode, the game library's source) itself.
TEST(QuelvanSDLGamingMenu, MenuDiskDrivesAndTheWayBackToTheDesktop) {
    guitest::RunProgramCheck("gamingmenuprogram_check.py", QVTestSourceRoot(), nullptr);
}

}  // namespace quelvansdl_gamingmenu_window_test
