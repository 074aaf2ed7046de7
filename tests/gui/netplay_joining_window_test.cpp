// The desktop joining windows in a real window (the test host under an X server with a window
// manager, over fixed lobby answers and a clock that stands still): the nickname prompt, the
// error box, the entry-code prompt, the join confirmation, the join progress window running and
// after a failed attempt, and the host's join requests (two for one game), each in the dark and
// the light theme, against reviewed screenshots. Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <string>

namespace netplay_joining_window_test {

class NetplayJoiningWindowTest : public guitest::ProgramWindowTest {
protected:
    std::string mWindow;
};

TEST_F(NetplayJoiningWindowTest, JoiningWindowsMatchTheReviewedPicturesInBothThemes) {
    for (const char* window :
         {"nickname", "error", "joinprompt", "joinconfirm", "joining", "joinfailed", "joinrequests"}) {
        for (const char* theme : {"dark", "light"}) {
            const std::string name = std::string("netplay_desk_") + window + "_" + theme;
            SCOPED_TRACE(name);
            auto host = guitest::StartUITestHost({"--netplay-session", std::string("desk-") + window, "--theme", theme},
                                                 mDir / (name + ".log"), &mWindow);
            ASSERT_TRUE(host);
            // The entry-code field's caret does not blink; nothing else moves.
            EXPECT_LT(guitest::WindowDiffersFrom(mWindow, mDir / "shot.png", name + ".png", 200), 200);
        }
    }
}

}  // namespace netplay_joining_window_test
