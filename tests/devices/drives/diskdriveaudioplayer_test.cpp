// The drive sound player on the machine's real stock-sample player: the spindle loop follows
// the rotation switch, step clicks start at their delay with their volume (negative inverts),
// and a later click cuts off those queued after it.
#include "support/samplemixer.h"

#include <chips/audio/audionulloutput.h>
#include <devices/drives/diskdriveaudioplayer.h>

#include <gtest/gtest.h>

#include <vector>

namespace diskdriveaudioplayer_test {

class Bench : public QVNullAudioOutput, public QVTestSampleMixer {
public:
    Bench() {
        // A spindle of constant level and a step click that ramps.
        std::vector<sint16> flat(64, 1000), ramp(40);
        for (size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = (sint16)(100 * (i + 1));
        QVTestSampleMixer::mPool.RegisterStockSample(QVDiskDriveAudioPlayer::kSampleSpindle, flat, kRate, 32767.0f);
        QVTestSampleMixer::mPool.RegisterStockSample(QVDiskDriveAudioPlayer::kSampleStep, ramp, kRate, 32767.0f);
    }

    IQVSyncAudioSamplePlayer* GetSamplePlayer() override { return &mPlayer; }
};

TEST(DiskDriveAudioPlayer, RotationLoopFollowsTheSwitch) {
    Bench b;
    QVDiskDriveAudioPlayer player;
    player.InitAudioOutput(&b);
    EXPECT_EQ(b.Mix(100), std::vector<float>(100, 0.0f));

    player.SetRotationSoundEnabled(true);
    player.SetRotationSoundEnabled(true);  // once only: the level does not double
    const std::vector<float> on = b.Mix(200);
    for (size_t i = 0; i < on.size(); ++i)
        ASSERT_NEAR(on[i], 1000.0f, 1.0f) << i;  // looped past its 64 samples
    EXPECT_TRUE(player.IsRotationSoundEnabled());

    player.SetRotationSoundEnabled(false);
    b.Mix(2);
    EXPECT_EQ(b.Mix(50), std::vector<float>(50, 0.0f));

    player.SetRotationSoundEnabled(true);
    b.Mix(2);
    EXPECT_NEAR(b.Mix(10)[5], 1000.0f, 1.0f);
    player.Shutdown();
    b.Mix(2);
    EXPECT_EQ(b.Mix(50), std::vector<float>(50, 0.0f));
    EXPECT_FALSE(player.IsRotationSoundEnabled());
}

TEST(DiskDriveAudioPlayer, StepClicksAtTheirDelayAndVolume) {
    const struct {
        float volume;
    } cases[] = {{1.0f}, {0.3f}, {-0.4f}};
    for (const auto& c : cases) {
        Bench b;
        QVDiskDriveAudioPlayer player;
        player.InitAudioOutput(&b);
        player.PlayStepSound(QVDiskDriveAudioPlayer::kSampleStep, c.volume, 28 * 10);
        const std::vector<float> mix = b.Mix(60);
        for (size_t i = 0; i < 10; ++i)
            EXPECT_EQ(mix[i], 0.0f) << i;
        for (size_t i = 0; i < 40; ++i)
            EXPECT_NEAR(mix[10 + i], 100.0f * (float)(i + 1) * c.volume, 0.5f) << c.volume << " " << i;
        EXPECT_EQ(mix[55], 0.0f);
    }
}

// A click cuts off the clicks that start at or after it; those before it play on.
TEST(DiskDriveAudioPlayer, LaterStepSupersedesQueuedOnes) {
    Bench b;
    QVDiskDriveAudioPlayer player;
    player.InitAudioOutput(&b);
    player.PlayStepSound(QVDiskDriveAudioPlayer::kSampleStep, 1.0f, 28 * 100);
    player.PlayStepSound(QVDiskDriveAudioPlayer::kSampleStep, -1.0f, 28 * 20);
    const std::vector<float> mix = b.Mix(200);
    EXPECT_NEAR(mix[20], -100.0f, 0.5f);
    EXPECT_NEAR(mix[59], -4000.0f, 0.5f);
    for (size_t i = 60; i < 200; ++i)
        ASSERT_EQ(mix[i], 0.0f) << i;
}

}  // namespace diskdriveaudioplayer_test
