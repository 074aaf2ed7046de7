// The Devices page and the device configuration window in a real window (the test host under an
// X server with a window manager): one page of each family over a small device tree, against its
// reviewed screenshot. Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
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
};

TEST_F(DevicesWindowTest, EachPageFamilyMatchesItsScreenshot) {
    // Hard disk, serial, modem, drive, sound, storage board, host, network, printer, generic.
    for (const char* tag : {"hdrawimage", "850full", "sx212", "diskdriveatr8000", "covox", "kmkjzide2", "hostfs",
                            "dragoncart", "1020", "mio"}) {
        auto host = guitest::StartUITestHost({"--sysconfig", "12", "--device-config", tag}, mDir / "host.log", &mWindow);
        // The pointer rests in a corner, so that no tooltip shows.
        Xdo("mousemove --window " + mWindow + " 2 598");
        // A loaded machine may take a while to draw the page: shots are retaken for up to 15 s.
        long differing = LONG_MAX;
        for (int tries = 0; tries < 25 && differing >= 200; ++tries) {
            Pause(600);
            differing = DiffersFrom(std::string("devices_") + tag + ".png");
        }
        EXPECT_LT(differing, 200) << tag;
        Shell("wmctrl -c 'Quelvan UI Test Host'");
        Pause(800);
        Xdo("key --clearmodifiers Tab");
        Xdo("key --clearmodifiers Return");
        EXPECT_EQ(host->Wait(10000), 0) << host->Output();
    }
}

}  // namespace devices_window_test
