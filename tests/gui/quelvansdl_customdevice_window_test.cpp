// A custom device in the emulator program's window (tests/gui/customdeviceprogram_check.py
// drives it): a stored device tree holds the device with unsafe calls allowed; its video
// output's picture shows through View > Video Outputs, and writes of the machine's memory start
// script threads whose emulator commands the program runs.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace quelvansdl_customdevice_window_test {

TEST(QuelvanSDLCustomDevice, ScriptsShowAPictureAndRunEmulatorCommands) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string config = dir / "config";
    const std::string skip = guitest::PrepareProgramWindows(config);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    std::string workdir = dir / "";
    workdir.pop_back();
    guitest::WriteProgramSettings(config, "\"Devices\" = \"[{\\\"tag\\\":\\\"custom\\\",\\\"params\\\":{\\\"path\\\":\\\"" +
                                              workdir + "/commands.qvdevice\\\",\\\"allowunsafe\\\":true}}]\"\n"
                                              "[User\\QuelvanSDL\\HUD]\n\"ShowDiskLEDs\" = 0\n");
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                            "/customdeviceprogram_check.py " + QVTestBuildPath("frontend/QuelvanSDL") +
                                            " " + workdir + " 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
    printf("%s", out.c_str());
}

}  // namespace quelvansdl_customdevice_window_test
