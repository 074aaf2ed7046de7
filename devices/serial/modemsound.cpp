/*
 * Synthesizes the modem's tones and carriers and decides which of them play. The sources add their
 * samples to the mixer's buffer, while the engine starts and stops them as looping sounds on two
 * channels, so that both ends of a line can be heard at once. Channel sounds need a mixer, the
 * speaker and the call phase all enabled; the hook and relay clicks need only the mixer and its
 * group. InitAudioOutput must run before anything can sound.
 */
#include <devices/serial/modemsound.h>

#include <cmath>

QVConfigVarFloat g_QVCVModem1030RelayVolume("modem.audio.volumes.1030relay", 0.15f);

namespace {

// Adds A cos(2 pi f (offset + n) / rate) for each of the tones, by one complex step per sample.
template<int N>
void MixTones(float* dst, uint32 count, float volume, uint64 offset, float mixingRate, const float (&freqs)[N]) {
    // Each tone gets half the volume, so two tones that peak together reach 0.5 + 0.5 = 1 at
    // volume 1.
    const float amp = 0.5f * volume;
    const double omega = 2.0 * M_PI / mixingRate;
    float zr[N], zi[N], sr[N], si[N];
    for (int k = 0; k < N; ++k) {
        // The start phase comes from the running offset in double precision, so a tone continues
        // smoothly from block to block and the rounding error of the float steps below is dropped
        // at each call.
        const double phase = omega * freqs[k] * (double)offset;
        const double step = omega * freqs[k];
        zr[k] = amp * (float)cos(phase);
        zi[k] = amp * (float)sin(phase);
        sr[k] = (float)cos(step);
        si[k] = (float)sin(step);
    }
    for (uint32 n = 0; n < count; ++n) {
        float sum = 0;
        for (int k = 0; k < N; ++k) {
            sum += zr[k];
            // The old real part is still needed for the imaginary part, so the new one waits in r.
            const float r = zr[k] * sr[k] - zi[k] * si[k];
            zi[k] = zr[k] * si[k] + zi[k] * sr[k];
            zr[k] = r;
        }
        dst[n] += sum;
    }
}

// A carrier stepped by quarter turns at each symbol: Step(s) returns the two-bit phase step and
// advances the scrambler.
template<class Step>
void MixCarrier(float* dst, uint32 count, float volume, float mixingRate, float carrier, const float* phaseR,
                const float* phaseI, sint32 increment, sint32& quadrant, sint32& clock, uint32& scrambler, Step step) {
    const float amp = 0.5f * volume;
    const float theta = (float)(2.0 * M_PI / mixingRate) * carrier;
    const float sr = cosf(theta);
    const float si = sinf(theta);
    float zr = amp * phaseR[quadrant & 3];
    float zi = amp * phaseI[quadrant & 3];
    uint32 c = (uint32)clock;
    for (uint32 n = 0; n < count; ++n) {
        dst[n] += zr;
        const float r = zr * sr - zi * si;
        zi = zr * si + zi * sr;
        zr = r;
        // The clock counts a symbol as 2^31, and bit 31 marks its end. Clearing only that bit
        // keeps the remainder, so the symbol rate does not drift: with the increment 0x13395A1 a
        // symbol lasts about 106.5 samples, thus 106 or 107 at a time. The sum is unsigned because
        // it passes the signed range.
        c += (uint32)increment;
        if (c & 0x80000000u) {
            c &= 0x7FFFFFFFu;
            // The result indexes both phase tables, so step must return 0 to 3. The table entries
            // have unit length, so the turn leaves the amplitude alone.
            const uint32 k = step(scrambler, quadrant);
            const float pr = zr * phaseR[k] - zi * phaseI[k];
            zi = zr * phaseI[k] + zi * phaseR[k];
            zr = pr;
        }
    }
    clock = (sint32)c;
}

}  // namespace

void QVSoundSourceSingleTone::MixAudio(float* dst, uint32 count, float volume, uint64 offset, float mixingRate) {
    const float f[1] = {mFrequency};
    MixTones(dst, count, volume, offset, mixingRate, f);
}

void QVSoundSourceDualTone::MixAudio(float* dst, uint32 count, float volume, uint64 offset, float mixingRate) {
    const float f[2] = {mFrequency1, mFrequency2};
    MixTones(dst, count, volume, offset, mixingRate, f);
}

void QVSoundSourceModemDataV22::MixAudio(float* dst, uint32 count, float volume, uint64, float mixingRate) {
    MixCarrier(dst, count, volume, mixingRate, mCarrier, kPhaseR, kPhaseI, kSymbolIncrement, mQuadrant, mSymbolClock,
               mScrambler, [](uint32& s, sint32& d) {
                   // Two bits leave the register per symbol and are fed back at bits 14 and 17
                   // before the shift. From 1, r is 1 and the register becomes 0x24001 >> 2 =
                   // 0x9000; from 0 it stays 0 for good.
                   const uint32 r = s & 3;
                   d += (sint32)r;
                   s = (s ^ (r * 0x24000)) >> 2;
                   return r;
               });
}

void QVSoundSourceModemData::MixAudio(float* dst, uint32 count, float volume, uint64, float mixingRate) {
    MixCarrier(dst, count, volume, mixingRate, 1800.0f, kPhaseR, kPhaseI, kSymbolIncrement, mQuadrant, mSymbolClock,
               mScrambler, [](uint32& s, sint32& d) {
                   // Five bits are shifted out per symbol, but only the lowest two choose the
                   // phase. All five are fed back at bits 18 and 23: from 1 the register becomes
                   // 0x840001 >> 5 = 0x42000. A zero seed would never leave zero.
                   const uint32 r = s & 3;
                   s = (s ^ ((s & 0x1F) * 0x840000)) >> 5;
                   d += (sint32)r;
                   return r;
               });
}

void QVSoundSourceOnOffHook::MixAudio(float* dst, uint32 count, float volume, uint64 offset, float) {
    // The peak falls on sample 50. The wave turns negative after sample 100, so the player must be
    // given a length of 100.
    for (uint32 n = 0; n < count; ++n)
        dst[n] += volume * sinf((float)M_PI * (float)(offset + n) / 100.0f);
}

QVModemSoundEngine::QVModemSoundEngine()
    : mpSingleTone(new QVSoundSourceSingleTone), mpDualTone(new QVSoundSourceDualTone),
      mpHookClick(new QVSoundSourceOnOffHook) {}

QVModemSoundEngine::~QVModemSoundEngine() = default;

void QVModemSoundEngine::InitAudioOutput(IQVAudioMixer* mixer) {
    // A mixer without a sample player (a machine with no audio output) plays nothing.
    if (mixer && !mixer->GetSamplePlayer())
        mixer = nullptr;
    mpMixer = mixer;
    mpGroup = nullptr;
    if (mixer) {
        QVAudioGroupDesc desc;
        desc.mMix = kQVAudioMix_Modem;
        desc.mbSupersede = false;
        mpGroup = mixer->GetSamplePlayer()->CreateGroup(desc);
    } else {
        // With no player left to stop them on, the sounds' ids are simply forgotten.
        mChannel1 = 0;
        mChannel2 = 0;
    }
    UpdateAudioEnabled();
}

void QVModemSoundEngine::Shutdown() {
    // This must run while mpMixer is still set, since StopChannel reaches the player through it.
    StopAll();
    mpGroup = nullptr;
    mpMixer = nullptr;
    mbAudioEnabled = false;
}

void QVModemSoundEngine::SetAudioEnabledByPhase(bool enabled) {
    if (mbEnabledByPhase == enabled)
        return;
    mbEnabledByPhase = enabled;
    UpdateAudioEnabled();
}

void QVModemSoundEngine::SetSpeakerEnabled(bool enabled) {
    if (mbSpeakerEnabled == enabled)
        return;
    mbSpeakerEnabled = enabled;
    UpdateAudioEnabled();
}

void QVModemSoundEngine::UpdateAudioEnabled() {
    // Losing one condition silences both channels at once. Regaining it restarts nothing; the next
    // Play call does.
    mbAudioEnabled = mpMixer && mbSpeakerEnabled && mbEnabledByPhase;
    if (!mbAudioEnabled)
        StopAll();
}

void QVModemSoundEngine::StopAll() {
    StopChannel(mChannel1);
    StopChannel(mChannel2);
}

void QVModemSoundEngine::StopChannel(QVSoundId& channel) {
    if (channel && mpMixer)
        mpMixer->GetSamplePlayer()->StopSound(channel);
    channel = 0;
}

// Callers must have checked mbAudioEnabled, which guarantees the mixer used here.
QVSoundId QVModemSoundEngine::PlayShared(IQVAudioSampleSource* source, IKQRefCount* owner, float volume) {
    return mpMixer->GetSamplePlayer()->AddLoopingSound(*mpGroup, 0, source, owner, volume);
}

template<class T>
QVSoundId QVModemSoundEngine::PlayNew(T* source, float volume) {
    // The sound takes its own reference; ours goes at once.
    kqrefptr<T> p(source);
    return mpMixer->GetSamplePlayer()->AddLoopingSound(*mpGroup, 0, p.get(), p.get(), volume);
}

void QVModemSoundEngine::PlayOnOffHookSound() {
    // The click plays once and is not kept in a channel, so StopAll does not cut it off.
    if (mpMixer && mpGroup)
        mpMixer->GetSamplePlayer()->AddSound(*mpGroup, 0, mpHookClick.get(), mpHookClick.get(), 100, 1.0f);
}

void QVModemSoundEngine::Play1030RelaySound() {
    if (mpMixer && mpGroup)
        mpMixer->GetSamplePlayer()->AddSound(*mpGroup, 0, kRelaySample, (float)g_QVCVModem1030RelayVolume);
}

void QVModemSoundEngine::PlayDialTone() {
    if (!mbAudioEnabled)
        return;
    StopAll();
    mpDualTone->mFrequency1 = 350.0f;
    mpDualTone->mFrequency2 = 440.0f;
    mChannel1 = PlayShared(mpDualTone.get(), mpDualTone.get(), 1.0f);
}

void QVModemSoundEngine::PlayRingingTone() {
    if (!mbAudioEnabled)
        return;
    StopAll();
    mpDualTone->mFrequency1 = 440.0f;
    mpDualTone->mFrequency2 = 480.0f;
    mChannel1 = PlayShared(mpDualTone.get(), mpDualTone.get(), 1.0f);
}

void QVModemSoundEngine::PlayDTMFTone(uint32 code) {
    // A code out of range returns before StopAll, so the current sound goes on. Code 5 gives 770
    // and 1336 Hz.
    if (!mbAudioEnabled || code >= 12)
        return;
    // The dual tone object is shared, so its old sound is stopped before the frequencies change.
    StopAll();
    mpDualTone->mFrequency1 = kTones[code][0];
    mpDualTone->mFrequency2 = kTones[code][1];
    mChannel1 = PlayShared(mpDualTone.get(), mpDualTone.get(), 1.0f);
}

void QVModemSoundEngine::PlayEchoSuppressionTone() {
    if (!mbAudioEnabled)
        return;
    StopChannel(mChannel1);
    mpSingleTone->mFrequency = 2100.0f;
    mChannel1 = PlayShared(mpSingleTone.get(), mpSingleTone.get(), 1.0f);
}

void QVModemSoundEngine::PlayOriginatingToneBell103() {
    if (!mbAudioEnabled)
        return;
    // Only channel 1 is replaced, which lets an answer tone on channel 2 sound along with this
    // one. PlayAnswerTone stops both channels, so it has to come first.
    StopChannel(mChannel1);
    auto* s = new QVSoundSourceSingleTone;
    s->mFrequency = 1270.0f;
    mChannel1 = PlayNew(s, 0.5f);
}

void QVModemSoundEngine::PlayOriginatingToneV32() {
    if (!mbAudioEnabled)
        return;
    // This takes channel 2, replacing an answer tone there and leaving channel 1 playing.
    StopChannel(mChannel2);
    auto* s = new QVSoundSourceSingleTone;
    s->mFrequency = 1800.0f;
    mChannel2 = PlayNew(s, 0.5f);
}

void QVModemSoundEngine::PlayAnswerTone(bool bell) {
    if (!mbAudioEnabled)
        return;
    StopAll();
    auto* s = new QVSoundSourceSingleTone;
    s->mFrequency = bell ? 2225.0f : 2100.0f;
    mChannel2 = PlayNew(s, 0.5f);
}

void QVModemSoundEngine::PlayTrainingToneV32() {
    if (!mbAudioEnabled)
        return;
    // Three tones, 600, 1800 and 3000 Hz, are spread over both channels, so both must be free.
    StopAll();
    auto* s = new QVSoundSourceSingleTone;
    s->mFrequency = 1800.0f;
    mChannel1 = PlayNew(s, 0.5f);
    auto* d = new QVSoundSourceDualTone;
    d->mFrequency1 = 600.0f;
    d->mFrequency2 = 3000.0f;
    mChannel2 = PlayNew(d, 0.5f);
}

void QVModemSoundEngine::PlayModemDataV22(bool answering, bool scrambled) {
    if (!mbAudioEnabled)
        return;
    // Each end has its own channel and carrier, so starting one leaves the other's data playing.
    QVSoundId& channel = answering ? mChannel2 : mChannel1;
    StopChannel(channel);
    auto* s = new QVSoundSourceModemDataV22;
    s->mCarrier = answering ? 2400.0f : 1200.0f;
    // Seed 0 keeps the scrambler at 0, so every symbol makes the same phase step; seed 1 gives a
    // varying pattern.
    s->mScrambler = scrambled ? 1 : 0;
    channel = PlayNew(s, 0.5f);
}

void QVModemSoundEngine::PlayModemData(float volume) {
    if (!mbAudioEnabled)
        return;
    StopAll();
    mChannel1 = PlayNew(new QVSoundSourceModemData, volume);
}
