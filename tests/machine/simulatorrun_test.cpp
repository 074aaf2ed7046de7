#include "simtesthelpers.h"

#include <machine/memorymanager.h>

TEST(SimulatorRun, VBICounterCountsOneInterruptPerFrame) {
    struct Case {
        QVHardwareMode mHardware;
        const char* mpRom;
        QVVideoStandard mStandard;
        uint32 mCyclesPerFrame;
    };
    const Case cases[] = {
        {kQVHardwareMode_800XL, "vbicount", kQVVideoStandard_NTSC, 29868},
        {kQVHardwareMode_800XL, "vbicount", kQVVideoStandard_PAL, 35568},
        {kQVHardwareMode_800, "vbicount_800", kQVVideoStandard_NTSC, 29868},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpRom);
        const std::vector<uint8> rom = SimTestRom(c.mpRom);
        QVHeadlessMachine::Config config = SimTestConfig(rom, c.mHardware);
        config.mVideoStandard = c.mStandard;
        QVHeadlessMachine m(config);
        const uint32 t0 = m.Sim().GetTimestamp();
        ASSERT_TRUE(m.RunFrames(100));
        EXPECT_EQ(m.PeekWord(0x80), 100);
        EXPECT_EQ(m.Peek(0x84), 1);
        EXPECT_EQ(m.Sim().GetTimestamp() - t0, 100 * c.mCyclesPerFrame);
    }
}
