// Gaming Mode's online play sheets in a real window (the test host under an X server with a
// window manager, over fixed lobby answers and a clock that stands still): the hub, the session
// browser with its tiles and without sessions, the nickname, deep-link, entry-code, confirmation,
// progress and error sheets, each in the dark and the light palette, against reviewed
// screenshots. Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <string>

namespace netplay_sheets_window_test {

class NetplaySheetsWindowTest : public guitest::ProgramWindowTest {
protected:
    std::string mWindow;
};

TEST_F(NetplaySheetsWindowTest, SheetsMatchTheReviewedPicturesInBothPalettes) {
    for (const char* sheet : {"hub", "browser", "browser-empty", "nickname", "deeplink", "joinprompt", "joinconfirm",
                              "joining", "error"}) {
        for (const char* theme : {"dark", "light"}) {
            SCOPED_TRACE(std::string(sheet) + " " + theme);
            const std::string name = std::string(sheet) + "_" + theme;
            auto host = guitest::StartUITestHost({"--netplay-session", std::string("sheet-") + sheet, "--theme", theme},
                                                 mDir / (name + ".log"), &mWindow);
            ASSERT_TRUE(host);
            // The progress sheet's badge pulses: its three dots may differ.
            EXPECT_LT(guitest::WindowDiffersFrom(mWindow, mDir / "shot.png", "netplay_sheet_" + name + ".png", 200),
                      200);
        }
    }
}

}  // namespace netplay_sheets_window_test
