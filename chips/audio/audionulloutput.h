// An audio output that takes POKEY's blocks and drops them: it mixes nothing and opens no host
// device. The machine uses it until the host's output is installed; tests derive from it to
// keep what they need.
#pragma once

#include <chips/audio/audiooutput.h>
#include <chips/audio/audiosampleplayer.h>

// Implements the output and the mixer in one object whose setters, registrations and block writes
// have empty bodies and whose getters return fixed values. Nothing that is set can therefore be
// read back, and registered sources and taps are not called. AsMixer hands out the object itself,
// so it must outlive the users of that mixer reference.
class QVNullAudioOutput : public IQVAudioOutput, public IQVAudioMixer {
public:
    void Init(QVScheduler&) override {}
    void InitNativeAudio() override {}
    int GetApi() override { return 0; }
    void SetApi(int) override {}
    void SetAudioTap(IQVAudioTap*) override {}
    QVUIAudioStatus GetAudioStatus() const override { return {}; }
    IQVAudioMixer& AsMixer() override { return *this; }
    // The pool is a real object because the interface returns a reference; there is no player here
    // to play its samples.
    QVAudioSamplePool& GetPool() override { return mPool; }
    void SetCyclesPerSecond(double, double) override {}
    bool GetMute() override { return false; }
    void SetMute(bool) override {}
    float GetVolume() override { return 1.0f; }
    void SetVolume(float) override {}
    float GetMixLevel(QVAudioMix) override { return 1.0f; }
    void SetMixLevel(QVAudioMix, float) override {}
    // The lower end of the 10 to 500 ms range that the interface states.
    int GetLatency() override { return 10; }
    void SetLatency(int) override {}
    int GetExtraBuffer() override { return 0; }
    void SetExtraBuffer(int) override {}
    void SetFiltersEnabled(bool) override {}
    void Pause() override {}
    void Resume() override {}
    void WriteAudio(const float*, const float*, uint32, bool, bool, uint64) override {}
    uint32 GetPipelineLatencyBytes() override { return 0; }

    void AddSyncAudioSource(IQVSyncAudioSource*) override {}
    void RemoveSyncAudioSource(IQVSyncAudioSource*) override {}
    void AddAsyncAudioSource(IQVAudioAsyncSource&) override {}
    void RemoveAsyncAudioSource(IQVAudioAsyncSource&) override {}
    // The player getters return null, so code that runs against this output has to test them
    // before use.
    IQVSyncAudioSamplePlayer* GetSamplePlayer() override { return nullptr; }
    IQVSyncAudioSamplePlayer* GetEdgeSamplePlayer() override { return nullptr; }
    IQVSyncAudioEdgePlayer* GetEdgePlayer() override { return nullptr; }
    IQVSyncAudioSamplePlayer* GetAsyncSamplePlayer() override { return nullptr; }
    void AddInternalAudioTap(IQVInternalAudioTap*) override {}
    void RemoveInternalAudioTap(IQVInternalAudioTap*) override {}
    void BlockInternalAudio() override {}
    void UnblockInternalAudio() override {}

private:
    QVAudioSamplePool mPool;
};
