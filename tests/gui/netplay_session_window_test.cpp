// The online play in-session display in a real window (the test host under an X server with a
// window manager, over a scripted lockstepping session whose clock stands still): the desktop
// status window with the peer's phase banner, the quality glyph and two emotes mid-slide, the
// same in Gaming Mode, the emote picker (key C sends icon 2), the preferences as desktop
// window and Gaming Mode sheet, and Gaming Mode's hosting sheets in both palettes, against
// reviewed screenshots. Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <string>

namespace netplay_session_window_test {

class NetplaySessionWindowTest : public ::testing::Test {
protected:
    QVTestTempDir mDir;
    std::string mWindow;

    void SetUp() override {
        const std::string skip = guitest::PrepareProgramWindows(mDir / "");
        if (!skip.empty())
            GTEST_SKIP() << skip;
    }
};

TEST_F(NetplaySessionWindowTest, StatusOverlayAndPreferencesMatchTheReviewedPictures) {
    for (const char* mode : {"hud", "gaming", "prefs", "prefs-gaming"}) {
        SCOPED_TRACE(mode);
        auto host = guitest::StartUITestHost({"--netplay-session", mode, "--theme", "dark"},
                                             mDir / (std::string(mode) + ".log"), &mWindow);
        ASSERT_TRUE(host);
        EXPECT_LT(guitest::WindowDiffersFrom(mWindow, mDir / "shot.png", std::string("netplay_session_") + mode + ".png",
                                             200),
                  200);
    }
}

TEST_F(NetplaySessionWindowTest, HostingSheetsMatchTheReviewedPicturesInBothPalettes) {
    for (const char* theme : {"dark", "light"}) {
        for (const char* mode : {"hosted", "addgame", "hostsetup", "joinrequests"}) {
            const std::string name = std::string(mode) + "_" + theme;
            SCOPED_TRACE(name);
            auto host = guitest::StartUITestHost({"--netplay-session", std::string("sheet-") + mode, "--theme", theme},
                                                 mDir / (name + ".log"), &mWindow);
            ASSERT_TRUE(host);
            EXPECT_LT(guitest::WindowDiffersFrom(mWindow, mDir / "shot.png", "netplay_hosting_" + name + ".png", 200),
                      200);
        }
    }
}

TEST_F(NetplaySessionWindowTest, PickerShowsTheSixteenAndKeyCSendsIconTwo) {
    auto host = guitest::StartUITestHost({"--netplay-session", "picker", "--theme", "dark"}, mDir / "picker.log",
                                         &mWindow);
    ASSERT_TRUE(host);
    ASSERT_TRUE(host->WaitForOutput("picker: open"));
    EXPECT_LT(guitest::WindowDiffersFrom(mWindow, mDir / "shot.png", "netplay_session_picker.png", 200), 200);
    guitest::XdoInWindow(mWindow, "key c");
    ASSERT_TRUE(host->WaitForOutput("emote: sent 2"));
    // Once: the picker closed with the send.
    guitest::XdoInWindow(mWindow, "key d");
    EXPECT_EQ(host->Output().find("emote: sent 3"), std::string::npos);
    EXPECT_EQ(host->Output().find("emote: sent"), host->Output().rfind("emote: sent"));
}

}  // namespace netplay_session_window_test
