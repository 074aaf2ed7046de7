// The desktop UI in a real window (the test host under an X server with a window manager):
// quitting through the window manager, answering with keys, the HUD's pixels, the Program
// Error dialog and cancelling a long operation. Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace ui_window_test {

using guitest::HostProcess;
using guitest::Shell;

class UIWindowTest : public ::testing::Test {
protected:
    QVTestTempDir mDir;
    std::string mWindow;

    void SetUp() override {
        // The host's layout file goes to the test's folder.
        const std::string skip = guitest::PrepareProgramWindows(mDir / "");
        if (!skip.empty())
            GTEST_SKIP() << skip;
    }
    // Starts the host and waits for its window to be mapped and active.
    std::unique_ptr<HostProcess> Start(const std::vector<std::string>& args) {
        auto host = guitest::StartUITestHost(args, mDir / "host.log", &mWindow);
        Settle();
        return host;
    }
    // A few frames for the UI to react.
    static void Settle(int ms = 400) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    void Key(const std::string& keys) {
        // Keys through XTEST to the focused window: SDL ignores events sent to a window.
        Shell("xdotool windowactivate --sync " + mWindow + " key --clearmodifiers " + keys);
        Settle();
    }
    std::string Screenshot(const std::string& name) {
        const std::string path = mDir / (name + ".png");
        Shell("import -window " + mWindow + " " + path);
        return path;
    }
    // The pixel's colour as "r,g,b".
    static std::string Pixel(const std::string& png, int x, int y) {
        std::string out;
        Shell("convert " + png + " -format '%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) +
                  "}.r)],%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) + "}.g)],%[fx:int(255*p{" +
                  std::to_string(x) + "," + std::to_string(y) + "}.b)]' info:",
              &out);
        return out;
    }
    // Differing pixels against a reviewed golden image of tests/gui/data (QV_GUI_UPDATE_GOLDENS=1
    // writes the shot there instead, for review); a missing golden differs everywhere.
    static long Difference(const std::string& png, const std::string& golden, bool mayUpdate = true) {
        const std::string path = QVTestSourceDir(__FILE__) + "/data/" + golden;
        if (mayUpdate && getenv("QV_GUI_UPDATE_GOLDENS"))
            Shell("cp " + png + " " + path);
        std::string out;
        QVTestRunCommand("compare -metric AE -fuzz 10% " + png + " " + path + " null: 2>&1", &out);
        char* end = nullptr;
        const long count = std::strtol(out.c_str(), &end, 10);
        return end != out.c_str() ? count : LONG_MAX;
    }
    void ConfirmExit() {
        Shell("wmctrl -c 'Quelvan UI Test Host'");
        Settle(800);
        Key("Tab");
        Key("Return");
    }
};

TEST_F(UIWindowTest, CloseThroughTheWindowManagerAsksFirst) {
    auto host = Start({"--dirty"});
    // wmctrl -c: the question appears; Escape cancels and the program runs on.
    Shell("wmctrl -c 'Quelvan UI Test Host'");
    Settle(800);
    const std::string asked = Screenshot("asked");
    EXPECT_LT(Difference(asked, "ui_exit_question.png"), 400) << asked;
    Key("Escape");
    EXPECT_EQ(host->Wait(1000), HostProcess::kRunning);

    // Alt+F4 asks again; Tab moves to Exit and Return confirms: the program ends with 0.
    Key("alt+F4");
    Settle(400);
    Key("Tab");
    Key("Return");
    EXPECT_EQ(host->Wait(10000), 0) << host->Output();
    // ImGui wrote its layout through the path kept for the context's life.
    std::ifstream layout(mDir / "quelvan/quelvansdl_imgui.ini");
    std::string text((std::istreambuf_iterator<char>(layout)), {});
    EXPECT_NE(text.find("[Window]"), std::string::npos) << text;
}

TEST_F(UIWindowTest, ReturnOnTheDefaultAnswerAndTheCloseBoxCancel) {
    auto host = Start({});
    Key("alt+F4");
    Key("Return");
    EXPECT_EQ(host->Wait(1000), HostProcess::kRunning);
    // The close box counts as Cancel.
    Key("alt+F4");
    EXPECT_NE(Pixel(Screenshot("open"), 400, 300), "26,26,76");  // the question over the picture
    Shell("xdotool mousemove --window " + mWindow + " 547 252 click 1");
    Settle();
    EXPECT_EQ(Pixel(Screenshot("closed"), 400, 300), "26,26,76");
    EXPECT_EQ(host->Wait(1000), HostProcess::kRunning);
    Key("alt+F4");
    Key("Left");
    Key("Return");
    EXPECT_EQ(host->Wait(10000), 0);
}

// The status row and the overlay at the pixels the layout computes for an 800 x 600 window.
TEST_F(UIWindowTest, HUDAtItsPixels) {
    auto host = Start({"--hud"});
    const std::string shot = Screenshot("hud");
    const int B = 600 - 8;
    EXPECT_EQ(Pixel(shot, 12, B - 10), "0,200,0") << shot;                // D1: lit
    EXPECT_EQ(Pixel(shot, 52, B - 10), "80,80,80");                       // D2: motor only
    EXPECT_EQ(Pixel(shot, 92, B - 10), "255,180,0");                      // D3: negative state
    EXPECT_EQ(Pixel(shot, 132, B - 10), "255,60,60");                     // D4: error
    EXPECT_EQ(Pixel(shot, 8 + 4 * 40 + 24 + 4, B - 10), "255,0,255");     // cartridge after H:
    EXPECT_EQ(Pixel(shot, 8 + 4 * 40 + 24 + 4, B - 16), "26,26,76");      // the picture above it
    EXPECT_LT(Difference(shot, "ui_hud.png"), 400) << shot;
    ConfirmExit();
    EXPECT_EQ(host->Wait(10000), 0);
}

TEST_F(UIWindowTest, ProgramErrorFromTheDebuggerEvent) {
    auto host = Start({"--program-error"});
    ASSERT_TRUE(host->WaitForOutput("program error raised"));
    Settle(600);
    const std::string shot = Screenshot("error");
    EXPECT_LT(Difference(shot, "ui_program_error.png"), 400) << shot;
    // Tick "Change memory to 320K" and restart: the remedy, a cold reset, the machine runs.
    Shell("xdotool mousemove --window " + mWindow + " 280 275 click 1");
    Settle();
    Shell("xdotool mousemove --window " + mWindow + " 453 431 click 1");
    ASSERT_TRUE(host->WaitForOutput("machine: resume", 5000)) << host->Output();
    const std::string out = host->Output();
    EXPECT_NE(out.find("machine: pause\nmachine: memory(4)\nmachine: coldreset\nmachine: resume"), std::string::npos)
        << out;
    const std::string after = Screenshot("after");
    EXPECT_GT(Difference(after, "ui_program_error.png", false), 1000);
    ConfirmExit();
    EXPECT_EQ(host->Wait(10000), 0);
}

// A long operation inside one loop turn: the window shows through the progress pump, and its
// Cancel button ends the operation.
TEST_F(UIWindowTest, TheProgressWindowsCancelEndsTheOperation) {
    auto host = Start({"--progress"});
    Settle(1500);
    const std::string shot = Screenshot("progress");
    EXPECT_LT(Difference(shot, "ui_progress.png"), 800) << shot;
    // The Cancel button: the popup's last row, at the left of the 400-wide popup centred in
    // the 800 x 600 window (the golden above shows where).
    Shell("xdotool mousemove --window " + mWindow + " 268 351 click 1");
    EXPECT_EQ(host->Wait(10000), 3) << host->Output();
    EXPECT_NE(host->Output().find("operation cancelled"), std::string::npos);
}

}  // namespace ui_window_test
