// Gaming Mode's file browser in a real window (the test host under an X server with a window
// manager): real mouse taps walk a folder, open a zip archive made by python's zipfile and mount
// a member into a drive, compared with the machine requests and screens the host prints; the
// browser against a reviewed screenshot. Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace gaming_browser_window_test {

using guitest::HostProcess;

class GamingBrowserWindowTest : public ::testing::Test {
protected:
    QVTestTempDir mDir;
    std::string mWindow;

    void SetUp() override {
        const std::string skip = guitest::PrepareProgramWindows(mDir / "");
        if (!skip.empty())
            GTEST_SKIP() << skip;
    }
};

TEST_F(GamingBrowserWindowTest, FolderArchiveAndMount) {
    const std::string root = mDir / "lib/Games";
    std::filesystem::create_directories(root + "/Sub");
    for (const char* name : {"Adventure.atr", "Blaster.xex", "notes.txt", "Sub/inner.atr"})
        std::ofstream(root + "/" + name) << "x";
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) +
                               " -c \"import zipfile,sys\nwith zipfile.ZipFile(sys.argv[1],'w') as z:\n"
                               "    z.writestr('Disks/', b'')\n    z.writestr('Disks/Side A.atr', b'data')\n"
                               "    z.writestr('readme.txt', b'text')\" '" +
                               root + "/Collection.zip'"),
              0);
    auto host = guitest::StartUITestHost({"--gaming", "--gaming-browser", root, "--gaming-mount", "1"},
                                         mDir / "host.log", &mWindow);
    ASSERT_TRUE(host);
    ASSERT_TRUE(host->WaitForOutput("item: [ZIP] Collection.zip")) << host->Output();
    guitest::Shell("xdotool mousemove --window " + mWindow + " 2 598");
    EXPECT_LT(guitest::WindowDiffersFrom(mWindow, mDir / "shot.png", "gaming_browser_mount.png", 200), 200);

    ASSERT_TRUE(guitest::ClickPrintedItem(*host, mWindow, "[ZIP] Collection.zip")) << host->Output();
    ASSERT_TRUE(host->WaitForOutput("item: ZipBanner")) << host->Output();
    ASSERT_TRUE(guitest::ClickPrintedItem(*host, mWindow, "[DIR] Disks")) << host->Output();
    ASSERT_TRUE(guitest::ClickPrintedItem(*host, mWindow, "      Side A.atr")) << host->Output();
    ASSERT_TRUE(host->WaitForOutput("screen 6")) << host->Output();
    const std::string out = host->Output();
    // The member by its virtual path, in the default write mode (the drive is not in use).
    const std::string member = "zip://" + root + "/Collection.zip!Disks/Side A.atr";
    EXPECT_NE(out.find("machine: mount(1," + member + ",1)\nmachine: mru(" + member + ")"), std::string::npos)
        << out;
}

}  // namespace gaming_browser_window_test
