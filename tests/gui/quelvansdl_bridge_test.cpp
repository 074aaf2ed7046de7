// The emulator program driven through its bridge by the python client
// (tests/frontend/automation/bridgeclient.py), on a Unix socket and on loopback TCP, without any
// display: token file, authentication, pipelining, frame stepping, the single client slot, the
// inbound cap, a disconnect releasing a held stick, and QUIT ending the program with status 0.
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace quelvansdl_bridge_test {

class QuelvanSDLBridge : public ::testing::TestWithParam<const char*> {};

TEST_P(QuelvanSDLBridge, PythonClientDrivesTheHeadlessProgram) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string workdir = dir / "";
    workdir.pop_back();
    const std::string script = QVTestSourceDir(__FILE__) + "/../frontend/automation/bridgeprogram_check.py";
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + script + " " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " + workdir + " " +
                                            GetParam() + " 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
}

INSTANTIATE_TEST_SUITE_P(Transports, QuelvanSDLBridge, ::testing::Values("unix", "tcp"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace quelvansdl_bridge_test
