// The desktop UI in a real window (the test host under an X server with a window manager):
// quitting through the window manager, answering with keys, the HUD's pixels, the Program
// Error dialog and cancelling a long operation. Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <chrono>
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
    // The pixel's colour in screenshots retaken every 500 ms, for up to 15 s, until it is (or,
    // with !equal, is not) the colour: a loaded machine may take a while to draw.
    std::string PixelUntil(const std::string& name, int x, int y, const std::string& colour, bool equal) {
        for (const auto start = std::chrono::steady_clock::now();
             (Pixel(Screenshot(name), x, y) == colour) != equal &&
             std::chrono::steady_clock::now() - start < std::chrono::seconds(15);)
            Settle(500);
        return Pixel(mDir / (name + ".png"), x, y);
    }
    // Pixels of the screenshot (taken into mDir/<name>.png) differing from a reviewed golden image
    // of tests/gui/data, retaken until under the limit; a missing golden differs everywhere.
    long Difference(const std::string& name, const std::string& golden, long limit) {
        return guitest::WindowDiffersFrom(mWindow, mDir / (name + ".png"), golden, limit);
    }
    // Asks to close (through the window manager, or with keys) and waits for the question.
    void AskToClose(const std::string& keys = "") {
        guitest::RunAndWaitForChange(mWindow, keys.empty() ? "wmctrl -c 'Quelvan UI Test Host'"
                                                            : "xdotool windowactivate --sync " + mWindow +
                                                                  " key --clearmodifiers " + keys);
    }
    void ConfirmExit() {
        AskToClose();
        Key("Tab");
        Key("Return");
    }
};

TEST_F(UIWindowTest, CloseThroughTheWindowManagerAsksFirst) {
    auto host = Start({"--dirty"});
    // wmctrl -c: the question appears; Escape cancels and the program runs on.
    AskToClose();
    EXPECT_LT(Difference("asked", "ui_exit_question.png", 400), 400) << (mDir / "asked.png");
    Key("Escape");
    EXPECT_EQ(host->Wait(1000), HostProcess::kRunning);

    // Alt+F4 asks again; Tab moves to Exit and Return confirms: the program ends with 0.
    AskToClose("alt+F4");
    Key("Tab");
    Key("Return");
    EXPECT_EQ(host->Wait(60000), 0) << host->Output();
    // ImGui wrote its layout through the path kept for the context's life.
    std::ifstream layout(mDir / "quelvan/quelvansdl_imgui.ini");
    std::string text((std::istreambuf_iterator<char>(layout)), {});
    EXPECT_NE(text.find("[Window]"), std::string::npos) << text;
}

TEST_F(UIWindowTest, ReturnOnTheDefaultAnswerAndTheCloseBoxCancel) {
    auto host = Start({});
    AskToClose("alt+F4");
    Key("Return");
    EXPECT_EQ(host->Wait(1000), HostProcess::kRunning);
    // The close box counts as Cancel.
    AskToClose("alt+F4");
    EXPECT_NE(PixelUntil("open", 400, 300, "26,26,76", false), "26,26,76");  // the question over the picture
    Shell("xdotool mousemove --window " + mWindow + " 547 252 click 1");
    Settle();
    EXPECT_EQ(PixelUntil("closed", 400, 300, "26,26,76", true), "26,26,76");
    EXPECT_EQ(host->Wait(1000), HostProcess::kRunning);
    AskToClose("alt+F4");
    Key("Left");
    Key("Return");
    EXPECT_EQ(host->Wait(60000), 0);
}

// The status row and the overlay at the pixels the layout computes for an 800 x 600 window.
TEST_F(UIWindowTest, HUDAtItsPixels) {
    auto host = Start({"--hud"});
    // The pixels are read from the shot that matched the golden, once the window has drawn.
    const std::string shot = mDir / "hud.png";
    EXPECT_LT(Difference("hud", "ui_hud.png", 400), 400) << shot;
    const int B = 600 - 8;
    EXPECT_EQ(Pixel(shot, 12, B - 10), "0,200,0") << shot;                // D1: lit
    EXPECT_EQ(Pixel(shot, 52, B - 10), "80,80,80");                       // D2: motor only
    EXPECT_EQ(Pixel(shot, 92, B - 10), "255,180,0");                      // D3: negative state
    EXPECT_EQ(Pixel(shot, 132, B - 10), "255,60,60");                     // D4: error
    EXPECT_EQ(Pixel(shot, 8 + 4 * 40 + 24 + 4, B - 10), "255,0,255");     // cartridge after H:
    EXPECT_EQ(Pixel(shot, 8 + 4 * 40 + 24 + 4, B - 16), "26,26,76");      // the picture above it
    ConfirmExit();
    EXPECT_EQ(host->Wait(60000), 0);
}

TEST_F(UIWindowTest, ProgramErrorFromTheDebuggerEvent) {
    auto host = Start({"--program-error"});
    ASSERT_TRUE(host->WaitForOutput("program error raised"));
    EXPECT_LT(Difference("error", "ui_program_error.png", 400), 400) << (mDir / "error.png");
    // Tick "Change memory to 320K" and restart: the remedy, a cold reset, the machine runs.
    Shell("xdotool mousemove --window " + mWindow + " 280 275 click 1");
    Settle();
    Shell("xdotool mousemove --window " + mWindow + " 453 431 click 1");
    ASSERT_TRUE(host->WaitForOutput("machine: resume")) << host->Output();
    const std::string out = host->Output();
    EXPECT_NE(out.find("machine: pause\nmachine: memory(4)\nmachine: coldreset\nmachine: resume"), std::string::npos)
        << out;
    EXPECT_GT(guitest::WindowDiffersMoreThan(mWindow, mDir / "after.png", "ui_program_error.png", 1000), 1000);
    ConfirmExit();
    EXPECT_EQ(host->Wait(60000), 0);
}

// A long operation inside one loop turn: the window shows through the progress pump, and its
// Cancel button ends the operation.
TEST_F(UIWindowTest, TheProgressWindowsCancelEndsTheOperation) {
    auto host = Start({"--progress"});
    Settle(1500);
    EXPECT_LT(Difference("progress", "ui_progress.png", 800), 800) << (mDir / "progress.png");
    // The Cancel button: the popup's last row, at the left of the 400-wide popup centred in
    // the 800 x 600 window (the golden above shows where).
    Shell("xdotool mousemove --window " + mWindow + " 268 351 click 1");
    EXPECT_EQ(host->Wait(60000), 3) << host->Output();
    EXPECT_NE(host->Output().find("operation cancelled"), std::string::npos);
}

}  // namespace ui_window_test
