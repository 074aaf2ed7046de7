// Gaming Mode in a real window (the test host under an X server with a window manager): scripts
// of frame-stamped finger events and presses of an SDL virtual game controller, compared with
// the presses, console switches, warp, machine requests and screens the host prints; a click of
// the real mouse on the menu button; the on-screen controls and both dialogs against reviewed
// screenshots in the dark and the light theme. Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace gaming_window_test {

using guitest::HostProcess;
using guitest::Shell;

// The host's window is 800 x 600 with medium controls: the top bar's START at 16-112 and warp at
// 328-424 (y 8-60), the menu button 728-784 x 6-62, the stick's zone x 0-240 below y 68 (the
// d-pad's centre at 80, 520), fire A 704-776 x 480-552 and, on the 5200, B 708-772 x 400-464.
class GamingWindowTest : public ::testing::Test {
protected:
    QVTestTempDir mDir;
    std::string mWindow;

    void SetUp() override {
        const std::string skip = guitest::PrepareProgramWindows(mDir / "");
        if (!skip.empty())
            GTEST_SKIP() << skip;
    }
    std::unique_ptr<HostProcess> Start(std::vector<std::string> args, const char* script = nullptr) {
        args.insert(args.begin(), "--gaming");
        if (script) {
            const std::string path = mDir / "script.txt";
            std::ofstream(path) << script;
            args.push_back("--gaming-script");
            args.push_back(path);
        }
        return guitest::StartUITestHost(args, mDir / "host.log", &mWindow);
    }
    static void Settle(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    // The pointer at the host's bottom-left corner: the mouse plays no control there.
    void Rest() {
        Shell("xdotool mousemove --window " + mWindow + " 2 598");
        Settle(1500);
    }
    long DiffersFrom(const std::string& golden) {
        return guitest::WindowDiffersFrom(mWindow, mDir / "shot.png", golden, 200);
    }
    // What the host reported of the controls, the machine, the screens and the dialogs.
    static std::vector<std::string> Reports(const HostProcess& host) {
        std::vector<std::string> lines;
        std::istringstream in(host.Output());
        std::string line;
        while (std::getline(in, line)) {
            for (const char* prefix : {"touch: ", "machine: ", "screen ", "info: ", "confirm: "})
                if (line.rfind(prefix, 0) == 0)
                    lines.push_back(line);
        }
        return lines;
    }
};

// The analog stick's sectors, fire A sliding onto B on the 5200, a fire finger held while the
// pad's Back opens the menu (its button is let go, its later moves press nothing), Back again
// back to the game, Start pausing, the console keys and warp.
TEST_F(GamingWindowTest, ScriptedFingersAndPadReachTheInputManagerAsExpected) {
    auto host = Start({"--gaming-5200"},
                      "20 finger down 1 100 300\n"
                      "22 finger motion 1 100 250\n"
                      "24 finger motion 1 150 250\n"
                      "26 finger up 1 150 250\n"
                      "30 finger down 2 740 516\n"
                      "32 finger motion 2 740 432\n"
                      "34 pad back 1\n"
                      "36 pad back 0\n"
                      "38 finger motion 2 740 516\n"
                      "40 finger up 2 740 516\n"
                      "42 pad back 1\n"
                      "44 pad back 0\n"
                      "46 pad start 1\n"
                      "48 pad start 0\n"
                      "50 finger down 3 50 30\n"
                      "52 finger up 3 50 30\n"
                      "54 finger down 4 350 30\n"
                      "56 finger up 4 350 30\n"
                      "60 end\n");
    ASSERT_TRUE(host);
    EXPECT_EQ(host->Wait(60000), 0) << host->Output();
    const std::vector<std::string> want = {
        "touch: down 2102", "touch: down 2101", "touch: up 2101", "touch: up 2102",     // up, up-right, let go
        "touch: down 2800", "touch: up 2800",   "touch: down 2801",                      // A, then onto B
        "touch: up 2801",   "machine: pause",   "screen 1",                              // Back: the menu
        "machine: resume",  "screen 0",                                                  // Back: the game
        "machine: pause",                                                                // Start: pause
        "touch: console 1 1", "touch: console 1 0", "touch: warp 1", "touch: warp 0"};
    EXPECT_EQ(Reports(*host), want) << host->Output();
}

// D-pad 4 ties go vertical (points whose window fractions are exact); the real mouse on the menu
// button opens the menu.
TEST_F(GamingWindowTest, DPadFourTiesAndTheMouseOnTheMenuButton) {
    auto host = Start({"--gaming-style", "2"},
                      "20 finger down 1 37.5 562.5\n"
                      "22 finger motion 1 112.5 487.5\n"
                      "24 finger up 1 112.5 487.5\n");
    ASSERT_TRUE(host);
    ASSERT_TRUE(host->WaitForOutput("touch: up 2102")) << host->Output();
    Shell("xdotool mousemove --window " + mWindow + " 756 34 click 1");
    ASSERT_TRUE(host->WaitForOutput("screen 1")) << host->Output();
    const std::vector<std::string> want = {"touch: down 2103", "touch: down 2102", "touch: up 2103", "touch: up 2102",
                                           "machine: pause", "screen 1"};
    EXPECT_EQ(Reports(*host), want) << host->Output();
}

TEST_F(GamingWindowTest, ControlsPictures) {
    struct Case {
        std::vector<std::string> args;
        const char* script;
        const char* golden;
    };
    const Case cases[] = {
        {{}, nullptr, "gaming_analog.png"},
        // A 5200 with a finger holding up and right on the D-pad.
        {{"--gaming-style", "1", "--gaming-5200"}, "20 finger down 1 110 490\n", "gaming_dpad8.png"},
        {{"--gaming-style", "2"}, nullptr, "gaming_dpad4.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        auto host = Start(c.args, c.script);
        ASSERT_TRUE(host);
        if (c.script) {
            ASSERT_TRUE(host->WaitForOutput("touch: down 2102")) << host->Output();
        }
        Rest();
        EXPECT_LT(DiffersFrom(c.golden), 200);
    }
}

// Both dialogs in both themes; OK and Confirm clicked, Cancel and the pad's B dismissing.
TEST_F(GamingWindowTest, DialogsInBothThemes) {
    for (const char* theme : {"dark", "light"}) {
        SCOPED_TRACE(theme);
        const bool dark = std::string(theme) == "dark";
        {
            auto host = Start({"--gaming-dialog", "info", "--theme", theme});
            ASSERT_TRUE(host);
            ASSERT_TRUE(host->WaitForOutput("info: open")) << host->Output();
            Rest();
            EXPECT_LT(DiffersFrom(std::string("gaming_info_") + theme + ".png"), 200);
            ASSERT_TRUE(guitest::ClickPrintedItem(*host, mWindow, "OK")) << host->Output();
            EXPECT_TRUE(host->WaitForOutput("info: closed")) << host->Output();
        }
        {
            auto host = Start({"--gaming-dialog", "confirm", "--theme", theme});
            ASSERT_TRUE(host);
            ASSERT_TRUE(host->WaitForOutput("confirm: open")) << host->Output();
            Rest();
            EXPECT_LT(DiffersFrom(std::string("gaming_confirm_") + theme + ".png"), 200);
            ASSERT_TRUE(guitest::ClickPrintedItem(*host, mWindow, dark ? "Confirm" : "Cancel")) << host->Output();
            ASSERT_TRUE(host->WaitForOutput("confirm: closed")) << host->Output();
            Settle(500);
            EXPECT_EQ(host->Output().find("confirm: action") != std::string::npos, dark) << host->Output();
        }
    }
    // The pad's right face button dismisses without running the action.
    auto host = Start({"--gaming-dialog", "confirm"}, "40 pad b 1\n44 pad b 0\n60 end\n");
    ASSERT_TRUE(host);
    EXPECT_EQ(host->Wait(60000), 0) << host->Output();
    const std::vector<std::string> want = {"confirm: open", "confirm: closed"};
    EXPECT_EQ(Reports(*host), want) << host->Output();
}

}  // namespace gaming_window_test
