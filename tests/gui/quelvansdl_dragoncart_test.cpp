// The Ethernet cartridge in the emulator program, added from the command line and driven through
// its bridge by the python client (tests/frontend/automation/dragoncartprogram_check.py), without
// any display: the chip's product id at $D50E, an ARP request for the gateway written with CPU
// stores and the gateway's reply loaded by the chip.
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace quelvansdl_dragoncart_test {

TEST(QuelvanSDLDragonCart, TheCartridgeAnswersAProgram) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string workdir = dir / "";
    workdir.pop_back();
    const std::string source = QVTestSourceDir(__FILE__) + "/..";
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + source +
                                            "/frontend/automation/dragoncartprogram_check.py " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " + workdir + " 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
}

}  // namespace quelvansdl_dragoncart_test
