#include <chips/audio/music/audiomonitor.h>

#include "../pokeybench.h"

#include <gtest/gtest.h>

namespace audiomonitor_test {

TEST(AudioMonitor, LendsTheLogAndReportsTheRegisters) {
    PokeyBench b;
    QVAudioMonitor mon;
    mon.Init(b.mPokey.get(), nullptr, false);

    b.mPokey->WriteByte(0x01, 0xA8);
    b.mPokey->WriteByte(0x08, 0x01);
    QVPokeyAudioLog* log = nullptr;
    QVPokeyRegisterState* state = nullptr;
    EXPECT_EQ(mon.Update(&log, &state), 0x0F);
    ASSERT_TRUE(log && state);
    EXPECT_EQ(log->mMaxRecords, 312u);
    EXPECT_EQ(log->mCyclesPerRecord, 114u);
    EXPECT_EQ(log->mpMixedSamples, nullptr);
    EXPECT_EQ(state->mReg[1], 0xA8);
    EXPECT_EQ(state->mReg[8], 0x01);

    // The POKEY's renderer took the log: it set up the record timing.
    EXPECT_EQ(log->mHalfCyclesPerRecord, 228u);
    EXPECT_EQ(log->mFrameLength, 30u * 114u);

    // The mixed-sample buffer grows on demand and pulls the write position back in.
    mon.SetMixedSampleCount(1000);
    EXPECT_EQ(log->mMaxMixedSamples, 1000u);
    ASSERT_NE(log->mpMixedSamples, nullptr);
    log->mMixedSamplePos = 800;
    mon.SetMixedSampleCount(500);
    EXPECT_EQ(log->mMaxMixedSamples, 500u);
    EXPECT_EQ(log->mMixedSamplePos, 500u);

    mon.Shutdown();
    mon.Shutdown();  // twice is harmless
}

}  // namespace audiomonitor_test
