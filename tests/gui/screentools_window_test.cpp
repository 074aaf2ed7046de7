// The display tool windows in a real window (the test host under an X server with a window
// manager): Adjust Screen Effects, Calibrate and Shader Setup against their reviewed
// screenshots, clicked by xdotool at the rectangles the host prints. Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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
    // The host ends with the returned object (killed by its process id).
    std::unique_ptr<HostProcess> Start(const char* tool) {
        auto host = guitest::StartUITestHost({"--screen-tool", tool}, mDir / "host.log", &mWindow);
        Settle(800);
        return host;
    }
    static void Settle(int ms = 500) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    // Clicks the widget at the rectangle the host printed last, then rests the pointer.
    void Click(HostProcess& host, const std::string& label) {
        ASSERT_TRUE(guitest::ClickPrintedItem(host, mWindow, label)) << host.Output();
        Settle(1000);
        Rest();
    }
    // The pointer at the host's bottom-left corner, away from every widget (no hover colours, no
    // tooltips); llvmpipe on a busy machine may take a while to draw the next frames.
    void Rest() {
        Shell("xdotool mousemove --window " + mWindow + " 2 598");
        Settle(1500);
    }
    long DiffersFrom(const std::string& golden) {
        return guitest::WindowDiffersFrom(mWindow, mDir / "shot.png", golden, 200);
    }
};

TEST_F(ScreenToolsWindowTest, AdjustScreenEffectsSwitchesTheChipsScanlines) {
    auto host = Start("screenfx");
    Rest();
    EXPECT_LT(DiffersFrom("screenfx_main.png"), 200);
    Click(*host, "Enable Scanlines");
    EXPECT_TRUE(host->WaitForOutput("screenfx: scanlines 1")) << host->Output();
}

TEST_F(ScreenToolsWindowTest, CalibrateShowsBothPages) {
    auto host = Start("calibrate");
    Rest();
    EXPECT_LT(DiffersFrom("calibrate_levels.png"), 200);
    Click(*host, "Gradient");
    EXPECT_LT(DiffersFrom("calibrate_gradient.png"), 200);
}

TEST_F(ScreenToolsWindowTest, ShaderSetupWithoutRuntimeOrPack) {
    auto host = Start("setup");
    Rest();
    EXPECT_LT(DiffersFrom("shadersetup.png"), 200);
}

}  // namespace screentools_window_test
