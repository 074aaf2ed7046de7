// The XEP80 inside the emulator program (tests/gui/xep80program_check.py drives it through the
// test mode and the bridge): a stored configuration puts the device "xep80" on port 2, a boot
// disk writes a page of text to it, and View > Video Outputs shows its screen in the window and
// returns to the computer's; both pictures against reviewed ones, without the drive's light.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace quelvansdl_xep80_window_test {

TEST(QuelvanSDLXEP80, VideoOutputsShowTheXEP80sScreen) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string config = dir / "config";
    const std::string skip = guitest::PrepareProgramWindows(config);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    // The drive's light goes out three seconds of machine time after the boot's last sector,
    // somewhere among the pictures on a loaded machine: the light is left out of them.
    guitest::WriteProgramSettings(config, R"("Devices" = "[{\"tag\":\"xep80\",\"params\":{\"port\":2}}]")" "\n"
                                          "[User\\QuelvanSDL\\HUD]\n\"ShowDiskLEDs\" = 0\n");
    std::string workdir = dir / "";
    workdir.pop_back();
    const std::string source = QVTestSourceDir(__FILE__);
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + source + "/xep80program_check.py " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " + workdir + " " +
                                            QVTestBuildPath("tests/roms/xep80text.rom") + " " + source +
                                            "/data 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
    printf("%s", out.c_str());
}

}  // namespace quelvansdl_xep80_window_test
