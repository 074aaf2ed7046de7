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
    guitest::RunProgramCheck("addgameprogram_check.py",
                             QVTestBuildPath("tests/roms/bridgeexe.xex") + " " + QVTestSourceDir(__FILE__) + "/data",
                             "[User\\QuelvanSDL\\Netplay]\n\"Handle\" = \"Tester\"\n");
}

}  // namespace quelvansdl_addgame_window_test
