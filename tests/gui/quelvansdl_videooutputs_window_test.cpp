// The 80-column cards' pictures in the emulator program's window
// (tests/gui/videooutputsprogram_check.py drives it): a stored configuration holds a card and an
// image of our own for it, something programs the card, and View > Video Outputs switches the
// window to the card's picture and back.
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

    // The settings: the device tree and one firmware image registered for the card, and no
    // drive lights (a boot disk's goes out three seconds of machine time after its last sector,
    // close to when the card's picture is taken); arguments follow the check script's golden.
    void Check(const std::string& tag, const std::string& firmwareType, const std::string& firmware,
               const std::string& golden, const std::string& arguments = "") {
        guitest::WriteProgramSettings(
            mConfig, "\"Devices\" = \"[{\\\"tag\\\":\\\"" + tag + "\\\"}]\"\n"
                     "[User\\QuelvanSDL\\Firmware\\Available\\8000000000000080]\n"
                     "\"Name\" = \"Test firmware\"\n"
                     "\"Path\" = \"" + firmware + "\"\n"
                     "\"Type\" = \"" + firmwareType + "\"\n"
                     "[User\\QuelvanSDL\\HUD]\n\"ShowDiskLEDs\" = 0\n");
        std::string out;
        const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                                "/videooutputsprogram_check.py " +
                                                QVTestBuildPath("frontend/QuelvanSDL") + " " + mWorkdir + " " +
                                                QVTestSourceDir(__FILE__) + "/data/" + golden + " " + arguments +
                                                " 2>&1",
                                            &out);
        EXPECT_EQ(status, 0) << out;
        printf("%s", out.c_str());
    }

    QVTestTempDir mDir;
    std::string mConfig, mWorkdir;
};

// The OS's bus scan runs our firmware for the 1090, which signs on.
TEST_F(QuelvanSDLVideoOutputs, The1090CardsSignOnShowsThroughVideoOutputs) {
    Check("1090", "1090firmware", QVTestBuildPath("tests/roms/card1090pbi.rom"), "videooutputs_1090.png");
}

// The Bit 3 card with a character set of our own: a boot disk programs 80 x 24 and writes its
// text through the transparent port.
TEST_F(QuelvanSDLVideoOutputs, TheBit3CardsScreenShowsThroughVideoOutputs) {
    const std::string charset = mDir / "bit3charset.bin";
    Check("bit3", "bit3charset", charset, "videooutputs_bit3.png",
          "--bit3-charset " + QVTestBuildPath("firmware/osxl.bin") + " " + charset + " --boot " +
              QVTestBuildPath("tests/roms/bit3boot.rom"));
}

}  // namespace quelvansdl_videooutputs_window_test
