// The emulator program's First Time Setup in a real window: the very first run without
// command-line arguments opens it; a user walks it with the mouse (xdotool, on the rectangles
// the program prints under QUELVAN_UI_ITEM_LOG), picks the dark theme and PAL, and finishes on
// the computer's last page; the settings the program leaves say so, and the next start shows no
// wizard. The welcome and the finish page against their reviewed pictures. Skipped without a
// display.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace quelvansdl_setupwizard_window_test {

using guitest::HostProcess;
using guitest::Shell;

void Settle(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class QuelvanSDLSetupWizardTest : public guitest::ProgramWindowTest {
protected:
    std::unique_ptr<HostProcess> mProgram;
    std::string mWindow;
    int mRuns = 0;

    void Start() {
        Shell("mkdir -p " + (mDir / "quelvan"));
        Shell("xdotool mousemove 1919 1079");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("QUELVAN_UI_ITEM_LOG", "1", 1);
        mProgram = std::make_unique<HostProcess>(QVTestBuildPath("frontend/QuelvanSDL"), std::vector<std::string>{},
                                                 mDir / ("program" + std::to_string(++mRuns) + ".log"), true);
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("QUELVAN_UI_ITEM_LOG");
        mWindow = guitest::WaitForProgramWindow(*mProgram);
        ASSERT_FALSE(mWindow.empty());
        Shell("xdotool windowactivate --sync " + mWindow);
    }
    // Closing asks first; Tab moves to Exit and Return confirms.
    int Quit() {
        guitest::RunAndWaitForChange(mWindow, "wmctrl -c QuelvanSDL");
        for (const char* key : {"Tab", "Return"}) {
            Shell("xdotool windowactivate --sync " + mWindow + " key --clearmodifiers " + key);
            Settle(400);
        }
        const int status = mProgram->Wait(60000);
        mProgram.reset();
        return status;
    }
    void Click(const std::string& label) {
        ASSERT_TRUE(guitest::ClickPrintedItem(*mProgram, mWindow, label)) << label << "\n" << mProgram->Output();
        Settle(700);
    }
    bool Printed(const std::string& label) { return mProgram->Output().find("item: " + label + " ") != std::string::npos; }
    // A page a click has just asked for: a loaded host may take longer than the settling time
    // to draw it.
    bool Shows(const std::string& label) { return mProgram->WaitForOutput("item: " + label + " ", 20000); }
    std::string Settings() {
        std::ifstream f(mDir / "quelvan/settings.ini", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), {});
    }
};

TEST_F(QuelvanSDLSetupWizardTest, TheFirstRunWalksTheWizardToFinish) {
    Start();
    // The wizard is centred in the default 1280 x 720 window over the booting machine.
    const std::string shot = mDir / "shot.png";
    EXPECT_LT(guitest::WindowDiffersFrom(mWindow, shot, "quelvansdl_setupwizard_welcome.png", 3000, {30000, 15000}),
              3000)
        << shot;
    Click("Next >");  // interface mode
    ASSERT_TRUE(Shows("Desktop Mode")) << mProgram->Output();
    Click("Next >");  // game library
    ASSERT_TRUE(Shows("Add Folder...")) << mProgram->Output();
    Click("Next >");  // appearance
    Click("Theme");
    Click("Dark");
    Click("Next >");  // screen effects where the display supports them, else firmware
    for (int waited = 0; waited < 20000 && !Printed("Basic Shaders") && !Printed("Scan for firmware..."); waited += 100)
        Settle(100);
    if (!Printed("Scan for firmware..."))
        Click("Next >");
    ASSERT_TRUE(Shows("Scan for firmware...")) << mProgram->Output();
    Click("Next >");  // firmware done
    Click("Next >");  // system
    ASSERT_TRUE(Shows("Computer (XL/XE)")) << mProgram->Output();
    Click("Next >");  // video standard
    Click("PAL (50 Hz)");
    Click("Next >");  // experience
    ASSERT_TRUE(Shows("Authentic")) << mProgram->Output();
    Click("Next >");  // joystick
    ASSERT_TRUE(Shows("Adaptive input (recommended)")) << mProgram->Output();
    Click("Next >");  // finish
    Shell("xdotool mousemove 1919 1079");
    EXPECT_LT(guitest::WindowDiffersFrom(mWindow, shot, "quelvansdl_setupwizard_finish.png", 3000, {30000, 15000}),
              3000)
        << shot;
    Click("Finish");
    // The wizard has gone: the dark theme stays on the machine's picture alone.
    EXPECT_GT(guitest::WindowDiffersMoreThan(mWindow, shot, "quelvansdl_setupwizard_finish.png", 20000), 20000)
        << shot;
    ASSERT_EQ(Quit(), 0);

    const std::string settings = Settings();
    EXPECT_NE(settings.find("\"ShownSetupWizard\" = 1"), std::string::npos) << settings;
    EXPECT_NE(settings.find("\"UI: Theme mode\" = 2"), std::string::npos) << settings;
    EXPECT_NE(settings.find("\"PAL mode\" = 1"), std::string::npos) << settings;

    // The next start goes straight to the machine.
    Start();
    Settle(3000);
    EXPECT_FALSE(Printed("Next >")) << mProgram->Output();
    EXPECT_EQ(Quit(), 0);
}

}  // namespace quelvansdl_setupwizard_window_test
