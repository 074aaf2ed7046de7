// The 80-column cards' pictures in the emulator program's window
// (tests/gui/videooutputsprogram_check.py drives it): a stored configuration holds the card and
// our own firmware for it; the OS's bus scan runs the firmware, which signs on, and View > Video
// Outputs switches the window to the card's picture and back.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace quelvansdl_videooutputs_window_test {

class QuelvanSDLVideoOutputs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mDir.ok());
        mConfig = mDir / "config";
        const std::string skip = guitest::PrepareProgramWindows(mConfig);
        if (!skip.empty())
            GTEST_SKIP() << skip;
        mWorkdir = mDir / "";
        mWorkdir.pop_back();
    }

    // The settings: the device tree and one firmware image registered for the card.
    void Check(const std::string& tag, const std::string& firmwareType, const std::string& firmware,
               const std::string& golden) {
        guitest::WriteProgramSettings(
            mConfig, "\"Devices\" = \"[{\\\"tag\\\":\\\"" + tag + "\\\"}]\"\n"
                     "[User\\QuelvanSDL\\Firmware\\Available\\8000000000000080]\n"
                     "\"Name\" = \"Test firmware\"\n"
                     "\"Path\" = \"" + QVTestBuildPath(firmware) + "\"\n"
                     "\"Type\" = \"" + firmwareType + "\"\n");
        std::string out;
        const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                                "/videooutputsprogram_check.py " +
                                                QVTestBuildPath("frontend/QuelvanSDL") + " " + mWorkdir + " " +
                                                QVTestSourceDir(__FILE__) + "/data/" + golden + " 2>&1",
                                            &out);
        EXPECT_EQ(status, 0) << out;
        printf("%s", out.c_str());
    }

    QVTestTempDir mDir;
    std::string mConfig, mWorkdir;
};

TEST_F(QuelvanSDLVideoOutputs, The1090CardsSignOnShowsThroughVideoOutputs) {
    Check("1090", "1090firmware", "tests/roms/card1090pbi.rom", "videooutputs_1090.png");
}

}  // namespace quelvansdl_videooutputs_window_test
