// A synchronous audio source for a device's speaker line: level changes at machine cycles
// become edges for the mixer's edge player, merged when they share a cycle and handed over
// block by block.
#pragma once

#include <base/types.h>
#include <base/vector.h>
#include <chips/audio/audiooutput.h>

class QVAudioRawSource final : public IQVSyncAudioSource {
public:
    QVAudioRawSource() = default;
    ~QVAudioRawSource();
    QVAudioRawSource(const QVAudioRawSource&) = delete;
    QVAudioRawSource& operator=(const QVAudioRawSource&) = delete;

    void Init(IQVAudioMixer* mixer);
    void Shutdown();

    void SetOutput(uint32 time, float level);

    bool RequiresStereoMixingNow() const override { return false; }
    void WriteAudio(const QVSyncAudioMixInfo& mixInfo) override;

    // Edges not yet handed to the mixer.
    size_t GetPendingCount() const { return mEdges.size() - mReadIndex; }

private:
    IQVAudioMixer* mpMixer = nullptr;
    float mLevel = 0.0f;
    uint32 mReadIndex = 0;
    kqfastvector<QVSyncAudioEdge> mEdges;
};
