// The emulator program in Gaming Mode with its settings screen, in a real window: the game
// browser's Settings button opens the category list, the Machine page switches the real machine
// to the 130XE (the page reads the machine back, the settings file has it at once), the Save
// State page writes the quick-save file, and the Firmware page lists the firmware manager's slots;
// the mouse clicks the rectangles the program prints under QUELVAN_UI_ITEM_LOG. Skipped without
// a display.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace quelvansdl_gamingsettings_window_test {

using guitest::HostProcess;
using guitest::Shell;

void Settle(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
}

// Whether the condition held within the time (polled every 50 ms).
template <class Condition>
bool WaitUntil(Condition condition, int ms = 20000) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (condition())
            return true;
        Settle(50);
    }
    return condition();
}

TEST(QuelvanSDLGamingSettings, MachineSaveStateAndFirmwarePagesWorkOnTheProgramsMachine) {
    QVTestTempDir dir;
    const std::string skip = guitest::PrepareProgramWindows(dir / "");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    guitest::WriteProgramSettings(dir / "", "[User\\QuelvanSDL\\UI]\n\"Mode\" = 1\n"
                                            "[User\\QuelvanSDL\\Mobile]\n\"FirstRunComplete\" = 1\n");
    Shell("xdotool mousemove 1919 1079");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("QUELVAN_UI_ITEM_LOG", "1", 1);
    HostProcess program(QVTestBuildPath("frontend/QuelvanSDL"), {}, dir / "program.log", true);
    unsetenv("QUELVAN_UI_ITEM_LOG");
    unsetenv("SDL_AUDIODRIVER");
    const std::string window = guitest::WaitForProgramWindow(program);
    ASSERT_FALSE(window.empty()) << program.Output();
    Shell("xdotool windowactivate --sync " + window);
    auto click = [&](const std::string& label) {
        ASSERT_TRUE(guitest::ClickPrintedItem(program, window, label)) << label << "\n" << program.Output();
        Settle(500);
    };

    click("Settings##chrome");
    ASSERT_TRUE(program.WaitForOutput("item: title: Settings ")) << program.Output();
    click("Machine");
    ASSERT_TRUE(program.WaitForOutput("item: Hardware: 600/800XL * ")) << program.Output();
    click("Hardware: 130XE");
    // The machine itself answers 130XE now, and the settings file has it already.
    EXPECT_TRUE(program.WaitForOutput("item: Hardware: 130XE * ")) << program.Output();
    const std::string settings = dir / "quelvan/settings.ini";
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(settings).find("\"Hardware mode\" = 5") != std::string::npos; }))
        << ReadFile(settings);
    Shell("xdotool key --window " + window + " Escape");
    EXPECT_TRUE(program.WaitForOutput("item: summary: 130XE  \xC2\xB7  NTSC ")) << program.Output();

    click("Save State");
    ASSERT_TRUE(program.WaitForOutput("item: Save State Now ")) << program.Output();
    click("Save State Now");
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(dir / "quelvan/quicksave.qvstate2"); }))
        << program.Output();
    Shell("xdotool key --window " + window + " Escape");
    Settle(500);

    click("Firmware");
    EXPECT_TRUE(program.WaitForOutput("item: XL/XE Kernel | ")) << program.Output();
    EXPECT_TRUE(program.WaitForOutput("item: Select Firmware Folder ")) << program.Output();

    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(60000), 0) << program.Output();
}

}  // namespace quelvansdl_gamingsettings_window_test
