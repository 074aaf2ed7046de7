// The display tool windows in a real window (the test host under an X server with a window
// manager): Adjust Screen Effects, Calibrate and Shader Setup against their reviewed
// screenshots, clicked by xdotool at the rectangles the host prints. Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

namespace screentools_window_test {

using guitest::HostProcess;
using guitest::Shell;

class ScreenToolsWindowTest : public ::testing::Test {
protected:
    QVTestTempDir mDir;
    std::string mWindow;

    void SetUp() override {
        const std::string skip = guitest::PrepareProgramWindows(mDir / "");
        if (!skip.empty())
            GTEST_SKIP() << skip;
        // An empty shader folder: no pack installed.
        setenv("XDG_DATA_HOME", (mDir / "data").c_str(), 1);
    }
    void TearDown() override { unsetenv("XDG_DATA_HOME"); }
    std::unique_ptr<HostProcess> Start(const char* tool) {
        auto host = guitest::StartUITestHost({"--screen-tool", tool}, mDir / "host.log", &mWindow);
        Settle(800);
        return host;
    }
    static void Settle(int ms = 500) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    // Clicks the middle of the widget at the rectangle the host printed last, then moves the pointer
    // to the host's bottom-left corner, away from every widget (no hover colours, no tooltips).
    void Click(HostProcess& host, const std::string& label) {
        ASSERT_TRUE(host.WaitForOutput("item: " + label + " ", 10000)) << host.Output();
        const std::string out = host.Output();
        std::istringstream in(out.substr(out.rfind("item: " + label + " ") + 7 + label.size()));
        int x0, y0, x1, y1;
        in >> x0 >> y0 >> x1 >> y1;
        Shell("xdotool mousemove --window " + mWindow + " " + std::to_string((x0 + x1) / 2) + " " +
              std::to_string((y0 + y1) / 2) + " click 1");
        Settle(1000);
        Rest();
    }
    // The pointer at the host's bottom-left corner; llvmpipe on a busy machine may take a while
    // to draw the next frames.
    void Rest() {
        Shell("xdotool mousemove --window " + mWindow + " 2 598");
        Settle(1500);
    }
    // Differing pixels against tests/gui/data/<golden> (QV_GUI_UPDATE_GOLDENS=1 writes it).
    long DiffersFrom(const std::string& golden) {
        const std::string shot = mDir / "shot.png";
        Shell("import -window " + mWindow + " " + shot);
        const std::string path = QVTestSourceDir(__FILE__) + "/data/" + golden;
        if (getenv("QV_GUI_UPDATE_GOLDENS"))
            Shell("cp " + shot + " " + path);
        std::string out;
        QVTestRunCommand("compare -metric AE -fuzz 10% " + shot + " " + path + " null: 2>&1", &out);
        char* end = nullptr;
        const long count = std::strtol(out.c_str(), &end, 10);
        return end != out.c_str() ? count : LONG_MAX;
    }
    static void Quit() { Shell("pkill -x -n qvuitesthost"); }
};

TEST_F(ScreenToolsWindowTest, AdjustScreenEffectsSwitchesTheChipsScanlines) {
    auto host = Start("screenfx");
    Rest();
    EXPECT_LT(DiffersFrom("screenfx_main.png"), 200);
    Click(*host, "Enable Scanlines");
    EXPECT_TRUE(host->WaitForOutput("screenfx: scanlines 1", 10000)) << host->Output();
    Quit();
}

TEST_F(ScreenToolsWindowTest, CalibrateShowsBothPages) {
    auto host = Start("calibrate");
    Rest();
    EXPECT_LT(DiffersFrom("calibrate_levels.png"), 200);
    Click(*host, "Gradient");
    EXPECT_LT(DiffersFrom("calibrate_gradient.png"), 200);
    Quit();
}

TEST_F(ScreenToolsWindowTest, ShaderSetupWithoutRuntimeOrPack) {
    auto host = Start("setup");
    Rest();
    EXPECT_LT(DiffersFrom("shadersetup.png"), 200);
    Quit();
}

}  // namespace screentools_window_test
