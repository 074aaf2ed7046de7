// A mixer for the modem sound tests whose sample player is real, on a scheduler the test
// advances, with a stand-in for the relay click as stock sample 7.
#pragma once

#include "support/samplemixer.h"

#include <devices/serial/modemsound.h>

#include <vector>

namespace mixerbench {

constexpr float kRate = QVTestSampleMixer::kRate;  // the mixer's rate, about 63,920 Hz

class MixerBench final : public IQVAudioMixer, public QVTestSampleMixer {
public:
    MixerBench() {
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
};

inline double Energy(const std::vector<float>& b) {
    double e = 0;
    for (float v : b)
        e += (double)v * v;
    return e;
}

}  // namespace mixerbench
