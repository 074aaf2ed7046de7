// Lends an audio log to one POKEY and hands it, with the POKEY's register state, to the UI
// renderer's audio display: 312 records of one scan line each and an optional buffer of
// mixed samples.
#pragma once

#include <base/types.h>
#include <base/vector.h>
#include <chips/audio/pokeyinterfaces.h>
#include <chips/audio/pokeyrenderer.h>

class QVPokeyEmulator;
class IQVUIRenderer;

class QVAudioMonitor {
public:
    static constexpr uint32 kRecords = 312;
    static constexpr uint32 kCyclesPerRecord = 114;

    QVAudioMonitor() = default;
    ~QVAudioMonitor();
    QVAudioMonitor(const QVAudioMonitor&) = delete;
    QVAudioMonitor& operator=(const QVAudioMonitor&) = delete;

    void Init(QVPokeyEmulator* pokey, IQVUIRenderer* renderer, bool secondary);
    void Shutdown();

    void SetMixedSampleCount(uint32 n);
    // Mask of audible channels (bit k for channel k).
    uint8 Update(QVPokeyAudioLog** log, QVPokeyRegisterState** state);

private:
    QVPokeyEmulator* mpPokey = nullptr;
    IQVUIRenderer* mpUIRenderer = nullptr;
    bool mbSecondary = false;
    QVPokeyAudioLog mLog;
    QVPokeyRegisterState mRegisterState = {};
    uint32 mRecords[kRecords][4] = {};
    kqfastvector<float> mMixedSamples;
};
