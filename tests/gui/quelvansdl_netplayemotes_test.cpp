// Emotes between two programs in one online match against our own lobby (tools/qvlobby) on
// loopback (tests/frontend/ui/netplay/netplayemotes_check.py, which stops itself after 300 s):
// F1 and a letter on one side show the picture on the other, a repeat within 4 s is not shown,
// and with receiving switched off (in the settings file or the preferences window) nothing
// shows. Both programs run in the current X display with their test mode.
#include "guitestsupport.h"

#include <support/testpaths.h>

#include <gtest/gtest.h>

namespace quelvansdl_netplayemotes_test {

TEST(QuelvanSDLNetplayEmotes, F1AndALetterShowTheEmoteOnTheOtherSideDampedAndSwitchable) {
    guitest::RunProgramCheck("../frontend/ui/netplay/netplayemotes_check.py",
                             QVTestBuildPath("tools/qvlobby") + " " + QVTestBuildPath("tests/roms/bridgeexe.xex"),
                             nullptr);
}

}  // namespace quelvansdl_netplayemotes_test
