// The sounds a modem lets the user hear through its speaker: hook and relay clicks, the
// telephone network's dial and ringing tones, DTMF digits, and stylised handshake and data
// carriers. The engine keeps no time of its own: each sound plays until the next operation
// replaces or stops it. All of it goes through the mixer's sample player, in one group.
#pragma once

#include <base/refcount.h>
#include <base/types.h>
#include <chips/audio/audiooutput.h>
#include <core/configvar.h>

extern QVConfigVarFloat g_QVCVModem1030RelayVolume;  // "modem.audio.volumes.1030relay"

// Generated sounds; they own nothing but their synthesis state.
class QVSoundSourceSingleTone final : public IQVAudioSampleSource, public kqrefcounted<IKQRefCount> {
public:
    void MixAudio(float* dst, uint32 count, float volume, uint64 offset, float mixingRate) override;
    float mFrequency = 1.0f;
};

class QVSoundSourceDualTone final : public IQVAudioSampleSource, public kqrefcounted<IKQRefCount> {
public:
    void MixAudio(float* dst, uint32 count, float volume, uint64 offset, float mixingRate) override;
    float mFrequency1 = 1.0f;
    float mFrequency2 = 1.0f;
};

// A carrier whose phase steps by quarter turns at 600 symbols per second, driven by the V.22
// scrambler.
class QVSoundSourceModemDataV22 final : public IQVAudioSampleSource, public kqrefcounted<IKQRefCount> {
public:
    static constexpr float kPhaseR[4] = {0, 1, 0, -1};
    static constexpr float kPhaseI[4] = {-1, 0, 1, 0};
    static constexpr sint32 kSymbolIncrement = 0x13395A1;

    void MixAudio(float* dst, uint32 count, float volume, uint64 offset, float mixingRate) override;
    float mCarrier = 1.0f;
    sint32 mQuadrant = 0;
    sint32 mSymbolClock = 0;
    uint32 mScrambler = 0;
};

// The same at 2400 symbols per second on 1800 Hz, with the V.32 scrambler.
class QVSoundSourceModemData final : public IQVAudioSampleSource, public kqrefcounted<IKQRefCount> {
public:
    static constexpr float kPhaseR[4] = {1, 0, -1, 0};
    static constexpr float kPhaseI[4] = {0, 1, 0, -1};
    static constexpr sint32 kSymbolIncrement = 0x4CE5682;

    void MixAudio(float* dst, uint32 count, float volume, uint64 offset, float mixingRate) override;
    sint32 mQuadrant = 0;
    sint32 mSymbolClock = 0;
    uint32 mScrambler = 1;
};

// One positive half sine over 100 samples.
class QVSoundSourceOnOffHook final : public IQVAudioSampleSource, public kqrefcounted<IKQRefCount> {
public:
    void MixAudio(float* dst, uint32 count, float volume, uint64 offset, float mixingRate) override;
};

class QVModemSoundEngine final : public IQVSyncAudioSource {
public:
    static constexpr float kTones[12][2] = {
        {941, 1336}, {697, 1209}, {697, 1336}, {697, 1477}, {770, 1209}, {770, 1336},
        {770, 1477}, {852, 1209}, {852, 1336}, {852, 1477}, {941, 1209}, {941, 1477},
    };
    static constexpr QVAudioSampleId kRelaySample = 7;

    QVModemSoundEngine();
    ~QVModemSoundEngine();

    bool RequiresStereoMixingNow() const override { return false; }
    void WriteAudio(const QVSyncAudioMixInfo&) override {}

    void InitAudioOutput(IQVAudioMixer* mixer);
    void Shutdown();

    void Reset() { StopAll(); }
    void Stop() { StopAll(); }
    void Stop1() { StopChannel(mChannel1); }

    void SetAudioEnabledByPhase(bool enabled);
    void SetSpeakerEnabled(bool enabled);
    bool IsAudioEnabled() const { return mbAudioEnabled; }

    void PlayOnOffHookSound();
    void Play1030RelaySound();
    void PlayDialTone();
    void PlayRingingTone();
    void PlayDTMFTone(uint32 code);  // 0-9, 10 '*', 11 '#'; others are ignored
    void PlayEchoSuppressionTone();
    void PlayOriginatingToneBell103();
    void PlayOriginatingToneV32();
    void PlayAnswerTone(bool bell);
    void PlayTrainingToneV32();
    void PlayModemDataV22(bool answering, bool scrambled);
    void PlayModemData(float volume);

    QVSoundId GetChannel1() const { return mChannel1; }
    QVSoundId GetChannel2() const { return mChannel2; }

private:
    void UpdateAudioEnabled();
    void StopAll();
    void StopChannel(QVSoundId& channel);
    QVSoundId PlayShared(IQVAudioSampleSource* source, IKQRefCount* owner, float volume);
    template<class T>
    QVSoundId PlayNew(T* source, float volume);

    IQVAudioMixer* mpMixer = nullptr;
    QVSoundId mChannel1 = 0;
    QVSoundId mChannel2 = 0;
    bool mbSpeakerEnabled = true;
    bool mbAudioEnabled = false;
    bool mbEnabledByPhase = false;
    kqrefptr<QVSoundSourceSingleTone> mpSingleTone;
    kqrefptr<QVSoundSourceDualTone> mpDualTone;
    kqrefptr<QVSoundSourceOnOffHook> mpHookClick;
    kqrefptr<IQVAudioSoundGroup> mpGroup;
};
