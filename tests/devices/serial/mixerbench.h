// A mixer for the modem sound tests whose sample player is real, on a scheduler the test
// advances, with a stand-in for the relay click as stock sample 7.
#pragma once

#include <chips/audio/audiosampleplayer.h>
#include <core/scheduler.h>
#include <devices/serial/modemsound.h>

#include <algorithm>
#include <vector>

namespace mixerbench {

constexpr float kRate = 1789772.5f / 28;  // the mixer's rate, about 63,920 Hz

class MixerBench final : public IQVAudioMixer {
public:
    MixerBench() : mPlayer(mPool, mScheduler) {
        mPlayer.Init();
        mStart = mScheduler.GetTick64();
        mPlayer.SetRates(kRate, 1.0f, 1.0 / 28);
        // A stand-in for the relay click: a constant level over 64 samples.
        mPool.RegisterStockSample(QVModemSoundEngine::kRelaySample, std::vector<sint16>(64, 16384), kRate, 32767.0f);
    }

    void AddSyncAudioSource(IQVSyncAudioSource*) override {}
    void RemoveSyncAudioSource(IQVSyncAudioSource*) override {}
    void AddAsyncAudioSource(IQVAudioAsyncSource&) override {}
    void RemoveAsyncAudioSource(IQVAudioAsyncSource&) override {}
    IQVSyncAudioSamplePlayer* GetSamplePlayer() override { return &mPlayer; }
    IQVSyncAudioSamplePlayer* GetEdgeSamplePlayer() override { return &mPlayer; }
    IQVSyncAudioEdgePlayer* GetEdgePlayer() override { return nullptr; }
    IQVSyncAudioSamplePlayer* GetAsyncSamplePlayer() override { return &mPlayer; }
    void AddInternalAudioTap(IQVInternalAudioTap*) override {}
    void RemoveInternalAudioTap(IQVInternalAudioTap*) override {}
    void BlockInternalAudio() override {}
    void UnblockInternalAudio() override {}

    // The next block, once the machine has run through it.
    std::vector<float> Mix(uint32 count) {
        for (uint32 left = 28 * count; left;) {
            const uint32 step = std::min(left, mScheduler.GetTicksToNextEvent());
            mScheduler.mCountdown += (sint32)step;
            left -= step;
            if (mScheduler.mCountdown == 0)
                mScheduler.ProcessNextEvent();
        }
        std::vector<float> block(count, 0.0f);
        float dcl = 0, dcr = 0;
        const QVSyncAudioMixInfo info{mStart, count, 28 * count, kRate, block.data(), nullptr, mLevels, &dcl, &dcr};
        mPlayer.WriteAudio(info);
        mStart += 28 * count;
        return block;
    }

    QVScheduler mScheduler;
    QVAudioSamplePool mPool;
    QVAudioSamplePlayer mPlayer;
    uint64 mStart = 0;
    float mLevels[kQVAudioMixCount] = {1, 1, 1, 1, 1};
};

inline double Energy(const std::vector<float>& b) {
    double e = 0;
    for (float v : b)
        e += (double)v * v;
    return e;
}

}  // namespace mixerbench
