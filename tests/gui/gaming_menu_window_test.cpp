// Gaming Mode's menu and disk drives in a real window (the test host under an X server with a
// window manager): the virtual game controller's Back opens the menu, real mouse clicks walk to
// the disk drives, mount a file through the file browser and come back, compared with the
// machine requests and screens the host prints; the menu and the disk drives against reviewed
// screenshots. Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace gaming_menu_window_test {

using guitest::HostProcess;

class GamingMenuWindowTest : public ::testing::Test {
protected:
    QVTestTempDir mDir;
    std::string mWindow;

    void SetUp() override {
        const std::string skip = guitest::PrepareProgramWindows(mDir / "");
        if (!skip.empty())
            GTEST_SKIP() << skip;
    }
    void Rest() { guitest::Shell("xdotool mousemove --window " + mWindow + " 2 598"); }
};

TEST_F(GamingMenuWindowTest, MenuDiskDrivesAndMount) {
    const std::string folder = mDir / "disks";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/Adventure.atr") << "x";
    const std::string script = mDir / "script.txt";
    std::ofstream(script) << "20 pad back 1\n22 pad back 0\n";
    auto host = guitest::StartUITestHost(
        {"--gaming", "--gaming-drives", "--gaming-folder", folder, "--gaming-script", script}, mDir / "host.log",
        &mWindow);
    ASSERT_TRUE(host);
    ASSERT_TRUE(host->WaitForOutput("item: Switch to Desktop Mode")) << host->Output();
    // The screen's change is printed after the frame that drew the menu's items.
    ASSERT_TRUE(host->WaitForOutput("screen 1\n")) << host->Output();
    EXPECT_NE(host->Output().find("machine: pause\nscreen 1\n"), std::string::npos) << host->Output();
    Rest();
    EXPECT_LT(guitest::WindowDiffersFrom(mWindow, mDir / "shot.png", "gaming_menu.png", 200), 200);

    ASSERT_TRUE(guitest::ClickPrintedItem(*host, mWindow, "Disk Drives")) << host->Output();
    ASSERT_TRUE(host->WaitForOutput("screen 6")) << host->Output();
    ASSERT_TRUE(host->WaitForOutput("item: Drive type: Happy")) << host->Output();
    Rest();
    EXPECT_LT(guitest::WindowDiffersFrom(mWindow, mDir / "shot.png", "gaming_disks.png", 200), 200);

    ASSERT_TRUE(guitest::ClickPrintedItem(*host, mWindow, "D2: Mount")) << host->Output();
    ASSERT_TRUE(host->WaitForOutput("screen 2")) << host->Output();
    ASSERT_TRUE(host->WaitForOutput("item:       Adventure.atr")) << host->Output();
    ASSERT_TRUE(guitest::ClickPrintedItem(*host, mWindow, "      Adventure.atr")) << host->Output();
    ASSERT_TRUE(host->WaitForOutput("item: D2: image Adventure.atr")) << host->Output();
    const std::string out = host->Output();
    EXPECT_NE(out.find("machine: mount(1," + folder + "/Adventure.atr,"), std::string::npos) << out;
    EXPECT_NE(out.find("screen 2\n"), std::string::npos) << out;

    // Back to the menu, and "Resume" back to the game with the machine running again.
    ASSERT_TRUE(guitest::ClickPrintedItem(*host, mWindow, "<##disks")) << host->Output();
    ASSERT_TRUE(guitest::ClickPrintedItem(*host, mWindow, "Resume")) << host->Output();
    ASSERT_TRUE(host->WaitForOutput("screen 0")) << host->Output();
    std::vector<std::string> screens;
    std::istringstream lines(host->Output());
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("screen ", 0) == 0 || line == "machine: resume")
            screens.push_back(line);
    const std::vector<std::string> want = {"screen 1", "screen 6", "screen 2", "screen 6",
                                           "screen 1", "machine: resume", "screen 0"};
    EXPECT_EQ(screens, want) << host->Output();
}

}  // namespace gaming_menu_window_test
