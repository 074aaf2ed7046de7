// The emulator program's Disk Explorer in a real window, driven through the test mode by the
// python client (tests/gui/diskexplorerprogram_check.py): opened by the drive menu's "Explore
// disk..." on a DOS 2 image, a file shown in the viewer, the window against its reviewed picture,
// a file imported through "Import..." and one dropped on the window (XDND, served here) read back
// from the image file by the layout model, closed by Escape; opened empty by Tools > Disk Explorer... and on a mounted drive by its own
// File menu.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace quelvansdl_diskexplorer_window_test {

// The script asks for one drop by writing WORKDIR/drop-request ("pid path"); the file is then
// dropped on that process's window as a file manager does and WORKDIR/drop-done written.
void ServeOneDrop(const std::string& workdir, const std::atomic<bool>& finished) {
    const std::string request = workdir + "/drop-request";
    for (int i = 0; i < 1200 && !finished; ++i) {
        std::ifstream in(request);
        long pid = 0;
        std::string path;
        if (in >> pid >> path) {
            std::string ids;
            guitest::Shell("xdotool search --onlyvisible --pid " + std::to_string(pid), &ids);
            const std::string window = ids.substr(0, ids.find('\n'));
            const bool dropped = !window.empty() && guitest::DropFileOnWindow(window, path);
            std::ofstream(workdir + "/drop-done") << (dropped ? "dropped" : "failed");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

TEST(QuelvanSDLDiskExplorer, TheDriveMenuOpensTheExplorerOnTheDisk) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string skip = guitest::PrepareProgramWindows(dir / "config");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    // Disks mount "R/W": the explorer's changes reach the image file at once.
    guitest::WriteProgramSettings(dir / "config", "[User\\QuelvanSDL\\Settings]\n\"Media: Default write mode\" = 7\n");
    std::string workdir = dir / "";
    workdir.pop_back();
    const std::string source = QVTestSourceDir(__FILE__);
    std::string out;
    std::atomic<bool> finished{false};
    std::thread drops(ServeOneDrop, workdir, std::cref(finished));
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + source + "/diskexplorerprogram_check.py " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " + workdir + " " + source +
                                            "/data " + QVTestSourceRoot() + " 2>&1",
                                        &out);
    finished = true;
    drops.join();
    EXPECT_EQ(status, 0) << out;
    printf("%s", out.c_str());
}

}  // namespace quelvansdl_diskexplorer_window_test
