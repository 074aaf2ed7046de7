// The game browser's Online Play button in the emulator program's real window, driven through the
// test mode by the python client (tests/gui/netplayhostingprogram_check.py): without a nickname
// it opens the online play screens on the nickname question, shown on the desktop as its window.
#include "guitestsupport.h"

#include <gtest/gtest.h>

namespace quelvansdl_netplayhosting_window_test {

// The script writes the settings (Gaming Mode, the game library's source) itself.
TEST(QuelvanSDLNetplayHosting, GameBrowserOnlinePlayAsksForTheNicknameFirst) {
    guitest::RunProgramCheck("netplayhostingprogram_check.py", "", nullptr);
}

}  // namespace quelvansdl_netplayhosting_window_test
