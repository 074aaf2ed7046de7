// The emulator program in a real window driven through its test-mode server by the python client
// (tests/gui/testmodeclient.py, the checks in tests/gui/testmodeprogram_check.py): dialogs, check
// boxes clicked, waits counted in UI frames, a screenshot against its reviewed image, a client
// leaving during a wait, and the exit question answered by a click; with the bridge running too,
// System > Cold Reset clicked through the test mode and seen through the bridge's REGS and PEEK
// (the bridge's python client, tests/frontend/automation/bridgeclient.py).
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace quelvansdl_testmode_test {

class QuelvanSDLTestMode : public ::testing::TestWithParam<const char*> {};

TEST_P(QuelvanSDLTestMode, PythonClientDrivesTheProgram) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string skip = guitest::PrepareProgramWindows(dir / "config");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    // The OpenGL bloom pass draws nothing on this driver yet (as in the boot test's settings).
    guitest::WriteProgramSettings(dir / "config", "\"ScreenFX: Bloom enable\" = 0\n");
    std::string workdir = dir / "";
    workdir.pop_back();
    const std::string source = QVTestSourceDir(__FILE__);
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + source + "/testmodeprogram_check.py " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " + workdir + " " + source +
                                            "/data/testmode_about.png " + GetParam() + " 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
}

INSTANTIATE_TEST_SUITE_P(Runs, QuelvanSDLTestMode, ::testing::Values("ui", "bridge"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace quelvansdl_testmode_test
