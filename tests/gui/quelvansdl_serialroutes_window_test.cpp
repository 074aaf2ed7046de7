// The serial routing devices inside the emulator program (tests/gui/serialroutesprogram_check.py
// drives it through the bridge): a stored configuration puts a loopback plug on the MIO board's
// serial port and a file writer on its printer port, and the program hears its own bytes and
// prints into the file.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace quelvansdl_serialroutes_window_test {

TEST(QuelvanSDLSerialRoutes, TheMIOBoardsPortsReachTheLoopbackAndTheFileWriter) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string config = dir / "config";
    const std::string skip = guitest::PrepareProgramWindows(config);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    const std::string printed = dir / "printed.txt";
    guitest::WriteProgramSettings(
        config, "\"Devices\" = \"[{\\\"tag\\\":\\\"mio\\\",\\\"buses\\\":{\\\"0\\\":{\\\"children\\\":[{\\\"tag\\\":"
                "\\\"loopback\\\"}]},\\\"2\\\":{\\\"children\\\":[{\\\"tag\\\":\\\"parfilewriter\\\",\\\"params\\\":{"
                "\\\"path\\\":\\\"" +
                    printed + "\\\",\\\"text_mode\\\":true}}]}}}]\"\n");
    std::string workdir = dir / "";
    workdir.pop_back();
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                            "/serialroutesprogram_check.py " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " + workdir + " " + printed +
                                            " 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
    printf("%s", out.c_str());
}

}  // namespace quelvansdl_serialroutes_window_test
