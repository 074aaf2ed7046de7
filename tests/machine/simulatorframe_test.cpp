// Frames of the test kernel "display" (its own display list, font, players and a VBI), hashed
// and compared with goldens that were checked by eye as PNG files. With QV_TEST_PNG_DIR set the
// frames are written there.
#include "simtesthelpers.h"

#include <cstdlib>
#include <string>

namespace simulatorframe_test {

TEST(SimulatorFrame, DisplayKernelFramesMatchTheirGoldens) {
    struct Case {
        const char* mpName;
        QVVideoStandard mStandard;
        uint32 mFrames;
        uint64 mHash;
    };
    const Case cases[] = {
        {"display_ntsc", kQVVideoStandard_NTSC, 60, 0x6cad181cf7ce357aull},
        {"display_pal", kQVVideoStandard_PAL, 50, 0x2bff79bacfe9bc42ull},
    };
    const std::vector<uint8> rom = SimTestRom("display");
    for (const Case& c : cases) {
        QVHeadlessMachine::Config config = SimTestConfig(rom);
        config.mVideoStandard = c.mStandard;
        QVHeadlessMachine m(config);
        ASSERT_TRUE(m.RunFrames(c.mFrames));
        if (const char* dir = getenv("QV_TEST_PNG_DIR")) {
            EXPECT_TRUE(m.WriteLastFramePNG((std::string(dir) + "/" + c.mpName + ".png").c_str()));
        }
        KQPixmap px;
        ASSERT_TRUE(m.GetLastFrame(px));
        EXPECT_EQ(m.GetLastFrameHash(), c.mHash) << c.mpName << " " << std::hex << m.GetLastFrameHash();
        // The same run again gives the same frame.
        QVHeadlessMachine again(config);
        ASSERT_TRUE(again.RunFrames(c.mFrames));
        EXPECT_EQ(again.GetLastFrameHash(), m.GetLastFrameHash());
    }
}

}  // namespace simulatorframe_test
