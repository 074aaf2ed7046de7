// The machine's sample player on a scheduler of its own, mixed block by block as the audio
// output mixes a frame at its end: 28 cycles per sample, mono, every mix category at level 1
// unless the test sets mLevels.
#pragma once

#include <chips/audio/audiosampleplayer.h>
#include <core/scheduler.h>

#include <algorithm>
#include <vector>

class QVTestSampleMixer {
public:
    static constexpr float kRate = 1789772.5f / 28;

    QVTestSampleMixer() : mPlayer(mPool, mScheduler) {
        mPlayer.Init();
        mBlockStart = mScheduler.GetTick64();
        mPlayer.SetRates(kRate, 1.0f, 1.0 / 28);
    }

    // The next count samples, mixed once the machine has run through them.
    std::vector<float> Mix(uint32 count) {
        for (uint32 left = 28 * count; left;) {
            const uint32 step = std::min(left, mScheduler.GetTicksToNextEvent());
            mScheduler.mCountdown += (sint32)step;
            left -= step;
            if (mScheduler.mCountdown == 0)
                mScheduler.ProcessNextEvent();
        }
        std::vector<float> left(count, 0.0f);
        float dcl = 0, dcr = 0;
        const QVSyncAudioMixInfo info{mBlockStart, count, 28 * count, kRate, left.data(), nullptr, mLevels, &dcl, &dcr};
        mPlayer.WriteAudio(info);
        mBlockStart += 28 * count;
        for (float& v : left)
            v += dcl;
        return left;
    }

    QVScheduler mScheduler;
    QVAudioSamplePool mPool;
    QVAudioSamplePlayer mPlayer;
    uint64 mBlockStart = 0;
    float mLevels[kQVAudioMixCount] = {1, 1, 1, 1, 1};
};
