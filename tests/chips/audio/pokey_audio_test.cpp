// What POKEY hands to its renderer and the audio output: the mixing table, the frame's block,
// and the reported register, init-mode, timer-reset and serial-noise changes.
#include "audiotestutil.h"
#include "pokeybench.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pokey_audio_test {

constexpr uint8 AUDC1 = 1, AUDC4 = 7, AUDCTL = 8, STIMER = 9, SKCTL = 15;

// Linear mixing: each channel weighs its volume bits 1, 2, 4, 8 over 60; non-linear mixing
// compresses the sum through the output stage's curve.
TEST(PokeyMixTable, LinearAndNonLinearLevels) {
    PokeyBench bench;
    const QVPokeyTables& t = *bench.mTables;
    EXPECT_FLOAT_EQ(t.mHighPassCoefficient, 0.0060063004f);
    EXPECT_FLOAT_EQ(t.mMinLevel, -0.65f);
    EXPECT_FLOAT_EQ(t.mMaxLevel, 0.5f);
    EXPECT_FLOAT_EQ(t.mMix[0], 0.0f);
    // Index 25 (one channel with volume bit 2): x = 28/412, below the knee.
    EXPECT_FLOAT_EQ(t.mMix[25], -2.1f * 28.0f / 412.0f);
    const float xFull = (6 * 4 + 13 * 4 + 28 * 12) / 412.0f;
    EXPECT_FLOAT_EQ(t.mMix[324], -2.1f * ((1.0f - std::exp(-2.85f * (xFull - 0.14f))) / 2.85f + 0.14f));
    EXPECT_FLOAT_EQ(t.mSpeakerLevel, t.mMix[30]);

    bench.mPokey->SetNonlinearMixingEnabled(false);
    EXPECT_FLOAT_EQ(t.mMix[81], -0.25f);  // one channel at volume 15
    EXPECT_FLOAT_EQ(t.mMix[324], -1.0f);  // all four
    EXPECT_FLOAT_EQ(t.mHighPassCoefficient, 0.0f);
    EXPECT_FLOAT_EQ(t.mMinLevel, -1.0f);
    bench.mPokey->SetSpeakerVolumeOverride(0.3f);
    EXPECT_FLOAT_EQ(t.mSpeakerLevel, 0.3f);

    // The second chip of a pair never writes the shared table.
    bench.mSecondary->SetNonlinearMixingEnabled(true);
    EXPECT_FLOAT_EQ(t.mMix[81], -0.25f);
}

TEST(PokeyAudio, FrameBlocksReachTheOutput) {
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        PokeyBench bench(mode > 0);
        CaptureAudioOutput out;
        bench.mPokey->Init(&bench.mMachine, &bench.mScheduler, &out, bench.mTables.get());
        if (mode > 0)
            bench.mPokey->SetSlave(bench.mSecondary.get());
        if (mode == 2)
            bench.mPokey->SetStereoSoftEnable(false);
        bench.mPokey->SetNonlinearMixingEnabled(false);
        EXPECT_EQ(out.mFilters, std::vector<bool>{false});

        bench.Run(5 * 262 * 114);
        ASSERT_EQ(out.mBlocks.size(), 5u);
        // Nothing plays: every channel is at volume 0.
        for (float v : out.mLeft)
            EXPECT_EQ(v, 0.0f);
        for (size_t i = 0; i < out.mBlocks.size(); ++i) {
            EXPECT_EQ(out.mBlocks[i].right, mode == 1);
            EXPECT_NEAR(out.mBlocks[i].count, 262.0 * 114 / 28, 1.0);
            if (i) {
                EXPECT_EQ(out.mBlocks[i].timestamp, out.mBlocks[i - 1].timestamp + 28 * out.mBlocks[i - 1].count);
            }
        }
        EXPECT_LE(out.mBlocks.back().timestamp + 28 * out.mBlocks.back().count, bench.Now64());
        EXPECT_GT(out.mBlocks.back().timestamp + 28 * out.mBlocks.back().count + 28, bench.Now64());
    }
}

TEST(PokeyAudio, RendererHearsRegistersInitModeResetsAndNoise) {
    PokeyBench bench;
    QVPokeyRenderer& r = bench.mPokey->GetRenderer();
    r.SetCallRecording(true);
    bench.Write(AUDC1, 0xA8);
    bench.Write(AUDC1, 0xA8);  // unchanged: not reported
    bench.Write(AUDC4, 0x24);
    bench.Write(AUDCTL, 0x04);
    bench.Write(SKCTL, 0x13);
    const uint32 stimer = bench.Now();
    bench.Write(STIMER, 0);
    bench.Run(4);
    bench.mPokey->ReceiveSIOByte(0x55, 94, false, false, false, false);
    const uint32 t = bench.Now();

    std::vector<std::pair<QVPokeyRendererCall, uint32>> calls;
    std::vector<uint32> noise;
    for (const QVPokeyRendererCallRecord& c : r.GetCalls()) {
        if (c.mCall == QVPokeyRendererCall::kSerialNoise)
            noise.push_back(c.mValue - t);
        else if (c.mCall != QVPokeyRendererCall::kDeferred && c.mCall != QVPokeyRendererCall::kClearDeferred &&
                 c.mCall != QVPokeyRendererCall::kDeferredLinked)
            calls.push_back({c.mCall, c.mChannel * 256u + c.mValue});
    }
    const std::vector<std::pair<QVPokeyRendererCall, uint32>> expected = {
        {QVPokeyRendererCall::kAUDC, 0xA8},       {QVPokeyRendererCall::kAUDC, 3 * 256 + 0x24},
        {QVPokeyRendererCall::kAUDCTL, 0x04},     {QVPokeyRendererCall::kInitMode, 0},
        {QVPokeyRendererCall::kResetTimers, 0},
    };
    EXPECT_EQ(calls, expected);
    // $55 in a frame (start 0, bits LSB first, stop 1) changes level at every bit.
    EXPECT_EQ(noise, (std::vector<uint32>{0, 94, 188, 282, 376, 470, 564, 658, 752, 846}));
    for (const QVPokeyRendererCallRecord& c : r.GetCalls()) {
        if (c.mCall == QVPokeyRendererCall::kResetTimers) {
            EXPECT_EQ(c.mTime, stimer + 4) << "the restart shows 4 cycles after STIMER";
        }
    }
}

}  // namespace pokey_audio_test
