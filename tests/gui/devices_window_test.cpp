// The Devices page and the device configuration window in a real window (the test host under an
// X server with a window manager): one page of each family over a small device tree, against its
// reviewed screenshot. Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace devices_window_test {

using guitest::Shell;

class DevicesWindowTest : public ::testing::Test {
protected:
    QVTestTempDir mDir;
    std::string mWindow;

    void SetUp() override {
        const std::string skip = guitest::PrepareProgramWindows(mDir / "");
        if (!skip.empty())
            GTEST_SKIP() << skip;
    }
    static void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    void Xdo(const std::string& command) {
        Shell("xdotool windowactivate --sync " + mWindow + " " + command);
        Pause(400);
    }
};

// One case per page family (each starts the host of its own), so that the window tests' shards
// share them: hard disk, serial, modem, drive, sound, storage board, host, network, printer,
// generic.
class DevicesWindowEach : public DevicesWindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DevicesWindowEach, PageMatchesItsScreenshot) {
    const std::string tag = GetParam();
    auto host = guitest::StartUITestHost({"--sysconfig", "12", "--device-config", tag}, mDir / "host.log", &mWindow);
    // The pointer rests in a corner, so that no tooltip shows.
    Xdo("mousemove --window " + mWindow + " 2 598");
    EXPECT_LT(guitest::WindowDiffersFrom(mWindow, mDir / "shot.png", "devices_" + tag + ".png", 200), 200) << tag;
    guitest::RunAndWaitForChange(mWindow, "wmctrl -c 'Quelvan UI Test Host'");
    Xdo("key --clearmodifiers Tab");
    Xdo("key --clearmodifiers Return");
    EXPECT_EQ(host->Wait(60000), 0) << host->Output();
}

// The hard disk's window is open when its adapter is removed from the list: the window closes
// with it, and OK clicked where it was applies nothing. The host runs under AddressSanitizer,
// which would stop it if the window reconfigured the disk after it went.
TEST_F(DevicesWindowTest, RemovingTheParentClosesTheWindow) {
    auto host = guitest::StartUITestHost({"--sysconfig", "12", "--device-config", "hdrawimage"}, mDir / "host.log",
                                         &mWindow);
    Xdo("mousemove --window " + mWindow + " 2 598");
    ASSERT_LT(guitest::WindowDiffersFrom(mWindow, mDir / "open.png", "devices_hdrawimage.png", 200), 200);
    ASSERT_TRUE(guitest::ClickPrintedItem(*host, mWindow, "Remove##row0"));
    EXPECT_TRUE(host->WaitForOutput("device config: closed", 15000)) << host->Output();
    ASSERT_TRUE(guitest::ClickPrintedItem(*host, mWindow, "OK"));
    Xdo("mousemove --window " + mWindow + " 2 598");
    EXPECT_LT(guitest::WindowDiffersFrom(mWindow, mDir / "shot.png", "devices_parent_removed.png", 200), 200);
    EXPECT_EQ(guitest::QuitUITestHost(*host, mWindow), 0) << host->Output();
}

INSTANTIATE_TEST_SUITE_P(Families, DevicesWindowEach,
                         ::testing::Values("hdrawimage", "850full", "sx212", "diskdriveatr8000", "covox", "kmkjzide2",
                                           "hostfs", "dragoncart", "1020", "mio"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace devices_window_test
