// The emulator program's Firmware window in a real window, driven through the test mode by the
// python client (tests/gui/firmwaremanagerprogram_check.py): opened from the firmware page of
// Configure System, an image of our own XL/XE operating system added through "Add..." and the
// edit dialog, listed under its type and removed again; the window against its reviewed pictures.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace quelvansdl_firmwaremanager_window_test {

TEST(QuelvanSDLFirmwareManager, TheFirmwarePageOpensTheWindowAndAnImageIsAddedAndRemoved) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string skip = guitest::PrepareProgramWindows(dir / "config");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    std::string workdir = dir / "";
    workdir.pop_back();
    const std::string source = QVTestSourceDir(__FILE__);
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + source + "/firmwaremanagerprogram_check.py " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " + workdir + " " + source +
                                            "/data " + QVTestBuildPath("firmware/osxl.bin") + " 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
    printf("%s", out.c_str());
}

}  // namespace quelvansdl_firmwaremanager_window_test
