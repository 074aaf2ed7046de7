// Gaming Mode's settings screen in a real window (the test host under an X server with a window
// manager): real mouse taps and wheel turns walk the category list into the machine, firmware and
// game library pages, Escape and the virtual game controller's B go back, compared with the
// machine requests and screens the host prints; the list and two pages against reviewed
// screenshots. Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace gaming_settings_window_test {

using guitest::HostProcess;
using guitest::Shell;

class GamingSettingsWindowTest : public guitest::ProgramWindowTest {
protected:
    std::string mWindow;

    std::unique_ptr<HostProcess> Start(int page, const char* script = nullptr) {
        std::vector<std::string> args = {"--gaming", "--gaming-settings", std::to_string(page)};
        if (script) {
            const std::string path = mDir / "script.txt";
            std::ofstream(path) << script;
            args.push_back("--gaming-script");
            args.push_back(path);
        }
        return guitest::StartUITestHost(args, mDir / "host.log", &mWindow);
    }
    static void Settle(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    // The pointer off every row, at the window's bottom-left corner.
    void Rest() {
        Shell("xdotool mousemove --window " + mWindow + " 2 598");
        Settle(1000);
    }
    long DiffersFrom(const std::string& golden) {
        return guitest::WindowDiffersFrom(mWindow, mDir / "shot.png", golden, 200);
    }
    void Key(const char* key) { Shell("xdotool key --window " + mWindow + " " + key); }
    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    // Until the output holds the text n times (bounded).
    static bool WaitForCount(const HostProcess& host, const std::string& text, size_t n) {
        for (int i = 0; i < 200; ++i) {
            if (Count(host.Output(), text) >= n)
                return true;
            Settle(50);
        }
        return false;
    }
    static std::vector<std::string> Reports(const HostProcess& host) {
        std::vector<std::string> lines;
        std::istringstream in(host.Output());
        std::string line;
        while (std::getline(in, line))
            for (const char* prefix : {"machine: ", "screen "})
                if (line.rfind(prefix, 0) == 0)
                    lines.push_back(line);
        return lines;
    }
};

TEST_F(GamingSettingsWindowTest, CategoriesIntoMachineFirmwareAndLibraryPages) {
    auto host = Start(0);
    ASSERT_TRUE(host);
    ASSERT_TRUE(host->WaitForOutput("item: Machine ")) << host->Output();
    Rest();
    EXPECT_LT(DiffersFrom("gaming_settings_list.png"), 200);

    // The hardware cold-resets the machine.
    ASSERT_TRUE(guitest::ClickPrintedItem(*host, mWindow, "Machine")) << host->Output();
    ASSERT_TRUE(host->WaitForOutput("item: title: Machine ")) << host->Output();
    ASSERT_TRUE(guitest::ClickPrintedItem(*host, mWindow, "Hardware: 130XE")) << host->Output();
    ASSERT_TRUE(host->WaitForOutput("machine: coldreset")) << host->Output();
    EXPECT_NE(host->Output().find("machine: hardware(5)\nmachine: coldreset\n"), std::string::npos) << host->Output();
    EXPECT_TRUE(host->WaitForOutput("item: Hardware: 130XE * ")) << host->Output();
    Key("Escape");
    ASSERT_TRUE(host->WaitForOutput("item: summary: 130XE  \xC2\xB7  NTSC ")) << host->Output();

    // The wheel brings the lower cards up (their rectangles are printed again).
    Shell("xdotool mousemove --window " + mWindow + " 400 300");
    for (int i = 0; i < 10; ++i)
        Shell("xdotool click --window " + mWindow + " 5");
    ASSERT_TRUE(WaitForCount(*host, "item: Firmware ", 2)) << host->Output();
    ASSERT_TRUE(guitest::ClickPrintedItem(*host, mWindow, "Firmware")) << host->Output();
    ASSERT_TRUE(host->WaitForOutput("item: XL/XE Kernel | (internal) ")) << host->Output();
    Rest();
    EXPECT_LT(DiffersFrom("gaming_settings_firmware.png"), 200);

    // The XL picker: a registered image reloads the firmware and cold-resets, in that order.
    ASSERT_TRUE(guitest::ClickPrintedItem(*host, mWindow, "XL/XE Kernel | (internal)")) << host->Output();
    ASSERT_TRUE(host->WaitForOutput("item: Built-in HLE (fallback) * ")) << host->Output();
    ASSERT_TRUE(guitest::ClickPrintedItem(*host, mWindow, "Custom XL")) << host->Output();
    ASSERT_TRUE(host->WaitForOutput("item: XL/XE Kernel | Custom XL ")) << host->Output();
    EXPECT_NE(host->Output().find("machine: setdefault(3,65537)\nmachine: loadroms\nmachine: coldreset\n"),
              std::string::npos)
        << host->Output();
    // Escape back to the list, still scrolled; the summary names the images.
    Key("Escape");
    ASSERT_TRUE(host->WaitForOutput("item: summary: Custom XL  \xC2\xB7  BASIC: BASIC rev. C ")) << host->Output();

    ASSERT_TRUE(guitest::ClickPrintedItem(*host, mWindow, "Game Library")) << host->Output();
    ASSERT_TRUE(host->WaitForOutput("item: + Add Folder ")) << host->Output();
    Rest();
    EXPECT_LT(DiffersFrom("gaming_settings_library.png"), 200);
    // The folder picker's back returns to the page.
    ASSERT_TRUE(guitest::ClickPrintedItem(*host, mWindow, "+ Add Folder")) << host->Output();
    ASSERT_TRUE(host->WaitForOutput("screen 2")) << host->Output();
    Key("Escape");
    ASSERT_TRUE(WaitForCount(*host, "screen 3", 2)) << host->Output();
    // Page, list, then the game browser.
    Settle(300);
    Key("Escape");
    Settle(300);
    Key("Escape");
    ASSERT_TRUE(host->WaitForOutput("screen 7")) << host->Output();
    const std::vector<std::string> screens = {"screen 3", "screen 2", "screen 3", "screen 7"};
    std::vector<std::string> seen;
    for (const std::string& line : Reports(*host))
        if (line.rfind("screen ", 0) == 0)
            seen.push_back(line);
    EXPECT_EQ(seen, screens) << host->Output();
}

// The controller's B: the firmware page back to the list, then out to the game browser.
TEST_F(GamingSettingsWindowTest, ControllerBackLeavesThePageThenTheScreen) {
    auto host = Start(7, "40 pad b 1\n44 pad b 0\n80 pad b 1\n84 pad b 0\n120 end\n");
    ASSERT_TRUE(host);
    EXPECT_EQ(host->Wait(60000), 0) << host->Output();
    const std::string out = host->Output();
    EXPECT_NE(out.find("item: title: Firmware "), std::string::npos) << out;
    EXPECT_NE(out.find("item: title: Settings "), std::string::npos) << out;
    EXPECT_EQ(Reports(*host), (std::vector<std::string>{"screen 3", "screen 7"})) << out;
}

}  // namespace gaming_settings_window_test
