// Gaming Mode's First Time Setup and About screen in real windows. The emulator program's very
// first run in Gaming Mode opens the wizard as a full-screen page: a user walks it from the
// welcome to "Done" with the mouse (xdotool, on the rectangles the program prints under
// QUELVAN_UI_ITEM_LOG) and picks PAL on the way, which the settings the program leaves keep;
// another first run is walked to "Done" with the game controller alone (an SDL virtual pad
// preloaded from tests/gui/stub: the D-pad and A) and a third is ended with its B. The UI test host shows the About screen, whose pad B leads to the menu. The
// welcome and system pages and About against reviewed pictures. Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace quelvansdl_gamingwizard_window_test {

using guitest::HostProcess;
using guitest::Shell;

void Settle(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class GamingWizardWindowTest : public guitest::ProgramWindowTest {
protected:
    std::unique_ptr<HostProcess> mProgram;
    std::string mWindow;
    std::string mPad;

    // A first run (the wizard never shown) in Gaming Mode, with the virtual pad.
    void Start(const std::string& config) {
        std::filesystem::create_directories(config + "/quelvan");
        std::ofstream(config + "/quelvan/settings.ini")
            << "[User\\QuelvanSDL\\UI]\n\"Mode\" = 1\n"
               "[User\\QuelvanSDL\\Profiles\\00000000]\n\"ScreenFX: Bloom enable\" = 0\n";
        mPad = mDir / "pad.txt";
        std::ofstream(mPad) << "";
        Shell("xdotool mousemove 1919 1079");
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("QUELVAN_UI_ITEM_LOG", "1", 1);
        setenv("QV_TEST_PAD", mPad.c_str(), 1);
        setenv("LD_PRELOAD", QVTestBuildPath("tests/gui/stub/libqvvirtualpad.so").c_str(), 1);
        setenv("ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0", 1);
        mProgram = std::make_unique<HostProcess>(QVTestBuildPath("frontend/QuelvanSDL"), std::vector<std::string>{},
                                                 config + "/program.log", true);
        unsetenv("LD_PRELOAD");
        unsetenv("QV_TEST_PAD");
        unsetenv("QUELVAN_UI_ITEM_LOG");
        unsetenv("SDL_AUDIODRIVER");
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        mWindow = guitest::WaitForProgramWindow(*mProgram);
        ASSERT_FALSE(mWindow.empty());
        Shell("xdotool windowactivate --sync " + mWindow);
        ASSERT_TRUE(mProgram->WaitForOutput("virtual pad: attached")) << mProgram->Output();
    }
    int Stop() {
        mProgram->Signal(SIGTERM);
        const int status = mProgram->Wait(60000);
        mProgram.reset();
        return status;
    }
    void Click(const std::string& label) {
        ASSERT_TRUE(guitest::ClickPrintedItem(*mProgram, mWindow, label)) << label << "\n" << mProgram->Output();
        Settle(700);
    }
    void WaitForPage(const char* step) {
        ASSERT_TRUE(mProgram->WaitForOutput(std::string("item: Step: ") + step)) << step << "\n"
                                                                                << mProgram->Output();
    }
    // The pad's button held for a moment (the pad follows its file every 50 ms).
    void Press(const char* button) {
        std::ofstream(mPad) << button << "\n";
        Settle(300);
        std::ofstream(mPad) << "";
        Settle(500);
    }
    // The game browser's page has drawn (its header's settings button printed).
    bool GameBrowserShown() { return mProgram->WaitForOutput("item: Settings##chrome"); }
    static std::string Read(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), {});
    }
};

TEST_F(GamingWizardWindowTest, FirstRunWalksTheWizardToDoneAndThePadEndsIt) {
    const std::string config = mDir / "config";
    Start(config);
    WaitForPage("Welcome");
    const std::string shot = mDir / "shot.png";
    EXPECT_LT(guitest::WindowDiffersFrom(mWindow, shot, "gaming_wizard_welcome.png", 3000, {30000, 3000}), 3000)
        << shot;
    for (const char* step : {"Interface mode", "Game Library", "Appearance", "Firmware"}) {
        Click("Next >");
        WaitForPage(step);
    }
    Click("Next >");  // the firmware summary
    Click("Next >");
    ASSERT_TRUE(mProgram->WaitForOutput("item: Computer (XL/XE) *")) << mProgram->Output();
    Shell("xdotool mousemove 1919 1079");
    EXPECT_LT(guitest::WindowDiffersFrom(mWindow, shot, "gaming_wizard_system.png", 3000, {30000, 3000}), 3000)
        << shot;
    Click("Next >");
    ASSERT_TRUE(mProgram->WaitForOutput("item: NTSC (60 Hz) *")) << mProgram->Output();
    Click("PAL (50 Hz)");
    ASSERT_TRUE(mProgram->WaitForOutput("item: PAL (50 Hz) *")) << mProgram->Output();
    for (const char* step : {"Experience", "Joystick", "Finish"}) {
        Click("Next >");
        WaitForPage(step);
    }
    Click("Done");
    // The wizard has gone: the game browser's page is shown.
    EXPECT_GT(guitest::WindowDiffersMoreThan(mWindow, shot, "gaming_wizard_system.png", 20000), 20000) << shot;
    EXPECT_TRUE(GameBrowserShown());
    EXPECT_EQ(Stop(), 0);
    const std::string settings = Read(config + "/quelvan/settings.ini");
    EXPECT_NE(settings.find("\"ShownSetupWizard\" = 1"), std::string::npos) << settings;
    EXPECT_NE(settings.find("\"PAL mode\" = 1"), std::string::npos) << settings;
    EXPECT_NE(settings.find("\"Mode\" = 1"), std::string::npos) << settings;

    // Another first run with the game controller alone: the D-pad takes the focus to "Next >",
    // A walks every page and presses "Done" (the same button) on the last.
    const std::string second = mDir / "second";
    Start(second);
    WaitForPage("Welcome");
    Press("down");
    for (const char* step : {"Interface mode", "Game Library", "Appearance", "Firmware", "Firmware", "System",
                             "System", "Experience", "Joystick", "Finish"}) {
        Press("a");
        WaitForPage(step);
    }
    Press("a");
    EXPECT_TRUE(GameBrowserShown());
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(Read(second + "/quelvan/settings.ini").find("\"PAL mode\" = 1"), std::string::npos);

    // And a third, left with the pad's B on the welcome page.
    const std::string third = mDir / "third";
    Start(third);
    WaitForPage("Welcome");
    EXPECT_LT(guitest::WindowDiffersFrom(mWindow, shot, "gaming_wizard_welcome.png", 3000, {30000, 3000}), 3000)
        << shot;
    EXPECT_EQ(mProgram->Output().find("item: Settings##chrome"), std::string::npos);
    Press("b");
    EXPECT_TRUE(GameBrowserShown());
    EXPECT_EQ(Stop(), 0);
}

// About over the test host: the reviewed picture, then the pad's B back to the menu.
TEST_F(GamingWizardWindowTest, AboutScreenAndThePadsB) {
    const std::string script = mDir / "script.txt";
    std::ofstream(script) << "60 pad b 1\n64 pad b 0\n90 end\n";
    std::string window;
    auto host = guitest::StartUITestHost({"--gaming", "--gaming-screen", "5"}, mDir / "host.log", &window);
    ASSERT_TRUE(host);
    EXPECT_LT(guitest::WindowDiffersFrom(window, mDir / "about.png", "gaming_about.png", 200), 200);
    host.reset();
    host = guitest::StartUITestHost({"--gaming", "--gaming-screen", "5", "--gaming-script", script}, mDir / "host2.log",
                                    &window);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->Wait(60000), 0) << host->Output();
    const std::string out = host->Output();
    const size_t about = out.find("screen 5\n");
    ASSERT_NE(about, std::string::npos) << out;
    EXPECT_NE(out.find("screen 1\n", about), std::string::npos) << out;
}

}  // namespace quelvansdl_gamingwizard_window_test
