// The emulator program's machine verbs driven through its bridge by the python client
// (tests/frontend/automation/bridgemachine_check.py), without any display, on the built-in
// system: the bare boot, an executable booted and profiled, save states, a disk mounted and
// booted, machine and memory changes, a cartridge, and the screen captures against independent
// decoders.
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace quelvansdl_bridgemachine_test {

TEST(QuelvanSDLBridgeMachine, PythonClientDrivesTheMachineVerbs) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string workdir = dir / "";
    workdir.pop_back();
    const std::string source = QVTestSourceDir(__FILE__) + "/..";
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + source +
                                            "/frontend/automation/bridgemachine_check.py " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " + workdir + " " +
                                            QVTestBuildPath("tests/roms/bridgeexe.xex") + " " + source +
                                            "/sio/diskdrive/make_boot_atr.py 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("BOOT_BARE settle_frames "), std::string::npos) << out;
}

}  // namespace quelvansdl_bridgemachine_test
