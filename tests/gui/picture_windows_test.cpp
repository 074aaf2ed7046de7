// Record Video, Audio Options, Display Settings, Adjust Colors and Palette Solver in a real
// window (the test host under an X server with a window manager) against their reviewed
// screenshots, and a click at the rectangle the host reports for a widget opening Adjust Colors'
// confirmation. Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <chrono>
#include <sstream>
#include <thread>
#include <string>

namespace picture_windows_test {

using guitest::HostProcess;
using guitest::Shell;

class PictureWindowsTest : public ::testing::Test {
protected:
    QVTestTempDir mDir;
    std::string mWindow;

    void SetUp() override {
        const std::string skip = guitest::PrepareProgramWindows(mDir / "");
        if (!skip.empty())
            GTEST_SKIP() << skip;
    }
    std::unique_ptr<HostProcess> Start(int which) {
        auto host = guitest::StartUITestHost({"--picture-window", std::to_string(which)}, mDir / "host.log", &mWindow);
        // The pointer rests in the host's bottom left corner, away from every window.
        guitest::XdoInWindow(mWindow, "mousemove --window " + mWindow + " 10 590");
        // The window has been laid out once its widgets are reported; a loaded machine may need
        // a few more frames before the auto-sized window settles.
        EXPECT_TRUE(host->WaitForOutput("item: ")) << host->Output();
        Settle();
        return host;
    }
    // Waits until two screenshots 200 ms apart are equal (at most about 3 s).
    void Settle() {
        std::string previous = mDir / "settle0.png", current = mDir / "settle1.png";
        guitest::Shell("import -window " + mWindow + " " + previous);
        for (int i = 0; i < 15; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            guitest::Shell("import -window " + mWindow + " " + current);
            // compare reports the count on its standard error, which Shell drops.
            std::string out;
            QVTestRunCommand("compare -metric AE " + previous + " " + current + " null: 2>&1", &out);
            if (out.rfind("0", 0) == 0)
                return;
            std::swap(previous, current);
        }
    }
    long DiffersFrom(const std::string& golden) {
        return guitest::WindowDiffersFrom(mWindow, mDir / "shot.png", golden, 200);
    }
    // The centre of the rectangle the host printed for the widget ("item: LABEL x0 y0 x1 y1").
    static bool ItemCentre(const std::string& output, const std::string& label, int& x, int& y) {
        std::istringstream lines(output);
        std::string line;
        const std::string prefix = "item: " + label + " ";
        while (std::getline(lines, line)) {
            int x0, y0, x1, y1;
            if (line.rfind(prefix, 0) == 0 &&
                sscanf(line.c_str() + prefix.size(), "%d %d %d %d", &x0, &y0, &x1, &y1) == 4) {
                x = (x0 + x1) / 2;
                y = (y0 + y1) / 2;
                return true;
            }
        }
        return false;
    }
    void Quit(HostProcess& host) { EXPECT_EQ(guitest::QuitUITestHost(host, mWindow), 0) << host.Output(); }
};

// One case per window (each starts the host of its own), so that the window tests' shards share them.
class PictureWindowEach : public PictureWindowsTest, public ::testing::WithParamInterface<int> {};

TEST_P(PictureWindowEach, MatchesItsScreenshot) {
    auto host = Start(GetParam());
    char golden[40];
    snprintf(golden, sizeof golden, "picture_window_%d.png", GetParam());
    EXPECT_LT(DiffersFrom(golden), 200) << golden;
    Quit(*host);
}

INSTANTIATE_TEST_SUITE_P(Windows, PictureWindowEach, ::testing::Range(0, 5));

TEST_F(PictureWindowsTest, SharingAsksForConfirmation) {
    auto host = Start(3);
    ASSERT_TRUE(host->WaitForOutput("item: Share NTSC/PAL settings ")) << host->Output();
    int x = 0, y = 0;
    ASSERT_TRUE(ItemCentre(host->Output(), "Share NTSC/PAL settings", x, y)) << host->Output();
    guitest::XdoInWindow(mWindow, "mousemove --window " + mWindow + " " + std::to_string(x) + " " + std::to_string(y) +
                                      " click 1");
    guitest::XdoInWindow(mWindow, "mousemove --window " + mWindow + " 10 590");
    EXPECT_LT(DiffersFrom("picture_window_share.png"), 200);
    Quit(*host);
}

}  // namespace picture_windows_test
