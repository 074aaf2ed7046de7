/*
 * Synthesises three SID voices and one shared filter into a buffer of mono samples that the mixer
 * drains. Time moves in CatchUp, which turns the machine cycles elapsed since the previous call
 * into SID cycles for Run. A register write catches up first and then changes voice or filter
 * state, so sound before the write keeps the old settings. WriteAudio catches up too, mixes the
 * buffered samples and keeps the surplus for the next block. The device class at the end stores
 * the machine's pointers and hands them to the engine in Init.
 */
#include <devices/audio/slightsid.h>

#include <core/consoleoutput.h>
#include <core/devicedefinitions.h>
#include <core/scheduler.h>
#include <machine/memorymanager.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The chip's rate-counter periods, in SID cycles, and its exponential decay periods.
constexpr uint32 kSIDRatePeriods[16] = {9,   32,  63,   95,   149,  220,   267,   313,
                                        392, 977, 1954, 3126, 3907, 11720, 19532, 31251};
constexpr uint32 kSIDExpPeriods[6] = {1, 2, 4, 8, 16, 30};

// Increments whose carries out of 32 bits come every period x exponential period SID cycles.
struct SIDPrescalerRates {
    // First index is the decay class, second the 4-bit rate from the register. Row 0 has a
    // multiplier of 1 and also serves the attack.
    uint32 mRates[6][16];

    constexpr SIDPrescalerRates() : mRates() {
        for (int k = 0; k < 6; ++k)
            for (int r = 0; r < 16; ++r) {
                const uint64 d = (uint64)kSIDRatePeriods[r] * kSIDExpPeriods[k];
                // Rounded up so that a counter starting at 0 carries on the intended tick and not
                // one later. For period 9 the rate is 477218589: nine steps give 4294967301, just
                // past 2^32, while the truncated quotient would stop 4 short.
                mRates[k][r] = (uint32)(((uint64)1 << 32) / d + (((uint64)1 << 32) % d ? 1 : 0));
            }
    }
};

constexpr SIDPrescalerRates kPrescalerRates;

// The exponential decay class of each envelope level.
struct SIDLevelClasses {
    // Index into kSIDExpPeriods, so lower levels fall more slowly. Level 100 is class 0 and steps
    // at the plain rate; level 10 is class 4 and takes 16 times as long per step.
    uint8 mClass[256];

    constexpr SIDLevelClasses() : mClass() {
        for (int level = 0; level < 256; ++level)
            mClass[level] = level <= 6 ? 5 : level <= 14 ? 4 : level <= 26 ? 3 : level <= 54 ? 2 : level <= 93 ? 1 : 0;
    }
};

constexpr SIDLevelClasses kLogTable;

constexpr uint32 kSIDBase = 0xD500;
constexpr float kSIDMixingRate = 63920.0f;

// Adds an envelope increment; true on a carry out of 32 bits.
inline bool SIDEnvelopeTick(uint32& counter, uint32 rate) {
    const uint32 before = counter;
    counter += rate;
    return counter < before;
}

}  // namespace

QVSlightSIDEmulator::QVSlightSIDEmulator() = default;

QVSlightSIDEmulator::~QVSlightSIDEmulator() {
    Shutdown();
}

// Null pointers are accepted: without memory the engine stays unmapped, and without a scheduler no
// time passes and no samples are made.
void QVSlightSIDEmulator::Init(QVMemoryManager* memory, QVScheduler* scheduler, IQVAudioMixer* mixer) {
    mpMemory = memory;
    mpScheduler = scheduler;
    mpMixer = mixer;
    if (mixer)
        mixer->AddSyncAudioSource(this);
    ColdReset();
}

// Can run more than once, as the destructor calls it again: the pointers are nulled, so a repeat
// does nothing.
void QVSlightSIDEmulator::Shutdown() {
    if (mpMemory)
        mpMemory->DeleteLayerPtr(&mpLayer);
    mpMemory = nullptr;
    if (mpMixer) {
        mpMixer->RemoveSyncAudioSource(this);
        mpMixer = nullptr;
    }
}

void QVSlightSIDEmulator::ColdReset() {
    mCycleRemainder = 0;
    // Cycles before the reset are skipped, not rendered. This must precede WarmReset, whose
    // register writes call CatchUp.
    mLastCatchUp = mpScheduler ? mpScheduler->GetTick() : 0;

    if (mpMemory) {
        // Dropping the old layer first keeps repeated cold resets from stacking layers on the
        // page.
        mpMemory->DeleteLayerPtr(&mpLayer);
        QVMemoryHandlerTable handlers;
        handlers.mbPassReads = true;
        handlers.mbPassAnticReads = true;
        handlers.mbPassWrites = true;
        handlers.mpThis = this;
        handlers.BindReadHandler<&QVSlightSIDEmulator::OnRead>();
        handlers.BindDebugReadHandler<&QVSlightSIDEmulator::OnRead>();
        handlers.BindWriteHandler<&QVSlightSIDEmulator::OnWrite>();
        mpLayer = mpMemory->CreateLayer(57, handlers, kSIDBase >> 8, 1);
        mpMemory->SetLayerName(mpLayer, "SlightSID");
        mpMemory->EnableLayer(mpLayer, true);
    }
    WarmReset();
}

void QVSlightSIDEmulator::WarmReset() {
    // Gates closed: the envelopes rest in release at level 0 until a gate opens.
    for (Voice& v : mVoices) {
        v = Voice();
        // The noise register needs a non-zero seed, because its XOR feedback would keep an
        // all-zero register at zero.
        v.mNoise = 1;
        v.mEnvelopeState = 2;
    }
    mX1 = mX2 = mY1 = mY2 = 0;
    mFilter = {};
    mDirectAccum = mFilterAccum = 0;
    mGain = 0;
    mSamplePosition = 0;
    mBufferedSamples = 0;

    // WriteRegister ignores a value equal to the stored one. Filling with $FF first makes the zero
    // writes below take effect, which also rebuilds the voice masks and the filter just cleared.
    memset(mRegisters, 0xFF, sizeof mRegisters);
    for (uint32 n = 0; n < 32; ++n)
        WriteRegister(n, 0);
    // The first write above may have rendered the cycles since the last catch-up, so those samples
    // are discarded here.
    mBufferedSamples = 0;
    memset(mBuffer, 0, sizeof mBuffer);
}

sint32 QVSlightSIDEmulator::OnRead(uint32 address) const {
    return (address & 0xFF) < 32 ? 0x33 : -1;
}

bool QVSlightSIDEmulator::OnWrite(uint32 address, uint8 value) {
    if ((address & 0xFF) >= 32)
        return false;
    WriteRegister(address & 0xFF, value);
    return true;
}

void QVSlightSIDEmulator::CatchUp() {
    if (!mpScheduler)
        return;
    const uint32 now = mpScheduler->GetTick();
    // Unsigned subtraction stays right when the tick counter wraps: from $FFFFFFF0 to $10 is 32
    // cycles.
    const uint32 cycles = now - mLastCatchUp;
    mLastCatchUp = now;
    Run(cycles);
}

void QVSlightSIDEmulator::WriteRegister(uint32 n, uint8 value) {
    // Rewriting the same value would change no state, so it is dropped before the catch-up.
    // Registers 25 to 31 have no effect.
    if (n > 24 || mRegisters[n] == value)
        return;
    CatchUp();
    mRegisters[n] = value;

    if (n < 21) {
        Voice& v = mVoices[n / 7];
        // Start of the voice's block of seven registers. For n = 11, that is voice index 1, block
        // start 7 and case 4.
        const uint8* r = &mRegisters[n - n % 7];
        switch (n % 7) {
            case 0:
            case 1:
                // The 24-bit phase sits in the top bits of a uint32, so its wrap is plain integer
                // overflow. Frequency $1000 gives an increment of $100000 and a wrap every 4096
                // SID cycles.
                v.mIncrement = (uint32)(r[0] | r[1] << 8) << 8;
                break;
            case 2:
            case 3:
                // The 12-bit width is aligned with the top of the phase: $800 becomes $80000000,
                // half a period.
                v.mPulseThreshold = (uint32)(r[3] & 15) << 28 | (uint32)r[2] << 20;
                break;
            case 4: {
                v.mWaveform = value >> 4;
                const bool gate = (value & 1) != 0;
                // Only a change of the gate moves the envelope; other control bits can be
                // rewritten without retriggering it. The level is kept, so a new attack climbs
                // from wherever the release had got to.
                if (gate != v.mbGate) {
                    v.mbGate = gate;
                    if (gate)
                        v.mEnvelopeState = v.mEnvelopeLevel == 255 ? 1 : 0;
                    else
                        v.mEnvelopeState = 2;
                }
                v.mbSync = (value & 2) != 0;
                v.mbRing = (value & 4) != 0;
                v.mbTest = (value & 8) != 0;
                break;
            }
            case 5:
                v.mAttack = value >> 4;
                v.mDecay = value & 15;
                break;
            case 6:
                // Spreads the nibble over the full level range: 10 becomes 170 and 15 becomes 255.
                v.mSustainLevel = (uint8)((value >> 4) * 17);
                v.mRelease = value & 15;
                break;
        }
        return;
    }
    UpdateFilter();
}

void QVSlightSIDEmulator::UpdateFilter() {
    const uint8* r = mRegisters;
    // An 11-bit value, 0 to 2047, mapped linearly to 30 to 12000 Hz on the next line.
    const uint32 cutoff = (uint32)r[22] * 8 + (r[21] & 7);
    const float fc = (float)cutoff * 11970.0f / 2047.0f + 30.0f;
    const float w = fc * 2.0f * 3.14159265f / kSIDMixingRate;
    const float q = (float)(r[23] >> 4) / 15.0f + 0.71f;
    const float sw = sinf(w);
    const float cw = cosf(w);
    const float alpha = sw / (2.0f * q);

    // Selected modes add their numerators over a shared denominator, so low-pass plus high-pass
    // gives a notch. With none selected the numerator is zero and filtered voices add no new
    // signal.
    float b0 = 0, b1 = 0, b2 = 0;
    if (r[24] & 0x10) {  // low-pass
        b0 += (1.0f - cw) * 0.5f;
        b1 += 1.0f - cw;
        b2 += (1.0f - cw) * 0.5f;
    }
    if (r[24] & 0x20) {  // band-pass
        b0 += sw * 0.5f;
        b2 -= sw * 0.5f;
    }
    if (r[24] & 0x40) {  // high-pass
        b0 += (1.0f + cw) * 0.5f;
        b1 -= 1.0f + cw;
        b2 += (1.0f + cw) * 0.5f;
    }
    const float invA0 = 1.0f / (1.0f + alpha);
    mFilter.mInvA0 = invA0;
    mFilter.mB0 = b0 * invA0;
    mFilter.mB1 = b1 * invA0;
    mFilter.mB2 = b2 * invA0;
    // The factor just below 1 shrinks the feedback slightly, keeping the poles a little further
    // inside the unit circle.
    mFilter.mA1 = 0.99999f * 2.0f * cw * invA0;
    mFilter.mA2 = -0.99999f * (1.0f - alpha) * invA0;

    for (uint32 i = 0; i < 3; ++i) {
        const bool filtered = (r[23] >> i) & 1;
        // The masks are ANDed with the voice's signed output in Run, passing it whole or giving 0,
        // so routing needs no branch there.
        mVoices[i].mFilteredMask = filtered ? ~0u : 0u;
        mVoices[i].mDirectMask = filtered ? 0u : ~0u;
    }
    // Voice 3 off leaves the direct path only.
    if (r[24] & 0x80)
        mVoices[2].mDirectMask = 0;

    mGain = (float)(r[24] & 15) * kGainPerVolumeStep;
}

void QVSlightSIDEmulator::Run(uint32 cycles) {
    // Time is counted in fifths of a machine cycle. Ten machine cycles give 50 units: five SID
    // cycles of 9, with 5 units left in mCycleRemainder for the next call.
    uint32 units = cycles * 5 + mCycleRemainder;
    const float gain = mGain;

    while (units >= kUnitsPerSIDCycle) {
        units -= kUnitsPerSIDCycle;

        sint32 direct = 0;
        sint32 filtered = 0;
        for (uint32 i = 0; i < 3; ++i) {
            Voice& v = mVoices[i];
            // Voice 1 is synced by voice 3 (as of the previous SID cycle), 2 by 1, 3 by 2.
            const Voice& src = mVoices[(i + 2) % 3];

            const uint32 old = v.mPhase;
            uint32 phase = old + v.mIncrement;
            // A source phase lower than its previous one means it wrapped, which restarts this
            // voice.
            if (v.mbSync && src.mPhase < src.mPrevPhase)
                phase = 0;
            v.mPrevPhase = old;
            v.mPhase = phase;

            uint32 w = 0;
            if (!v.mbTest) {
                // Starts at all ones so that each selected waveform can be ANDed in. Noise assigns
                // instead, so it has to come first.
                w = 0xFF;
                if (v.mWaveform & 8) {
                    if (phase < old)
                        v.mNoise = ((v.mNoise << 1) | (((v.mNoise >> 22) ^ (v.mNoise >> 17)) & 1)) & 0x7FFFFF;
                    w = v.mNoise & 0xFF;
                }
                if ((v.mWaveform & 4) && phase < v.mPulseThreshold)
                    w = 0;
                if (v.mWaveform & 2)
                    w &= phase >> 24;
                if (v.mWaveform & 1) {
                    // The top bit inverts the rising ramp; ring modulation flips it with the
                    // source's top bit.
                    uint32 msb = phase >> 31;
                    if (v.mbRing)
                        msb ^= src.mPhase >> 31;
                    // Nine phase bits fold into a triangle: phase $C0000000 gives $180, inverted
                    // to $7F. Ring modulation can leave bit 8 set, but w is at most $FF, so the
                    // AND removes it.
                    w &= (phase >> 23) ^ ((0u - msb) & 0x1FF);
                }
            }

            switch (v.mEnvelopeState) {
                case 0:
                    // Testing for 255 before stepping keeps the 8-bit level from wrapping to 0.
                    if (v.mEnvelopeLevel == 255)
                        v.mEnvelopeState = 1;
                    else if (SIDEnvelopeTick(v.mEnvelopeCounter, kPrescalerRates.mRates[0][v.mAttack]))
                        ++v.mEnvelopeLevel;
                    break;
                case 1:
                    // The level holds once it is at or below the sustain level. Raising sustain
                    // later does not lift it.
                    if (v.mEnvelopeLevel > v.mSustainLevel &&
                        SIDEnvelopeTick(v.mEnvelopeCounter,
                                        kPrescalerRates.mRates[kLogTable.mClass[v.mEnvelopeLevel]][v.mDecay]))
                        --v.mEnvelopeLevel;
                    break;
                default:
                    if (v.mEnvelopeLevel > 0 &&
                        SIDEnvelopeTick(v.mEnvelopeCounter,
                                        kPrescalerRates.mRates[kLogTable.mClass[v.mEnvelopeLevel]][v.mRelease]))
                        --v.mEnvelopeLevel;
                    break;
            }

            const sint32 c = ((sint32)w - 128) * (sint32)v.mEnvelopeLevel;
            direct += c & (sint32)v.mDirectMask;
            filtered += c & (sint32)v.mFilteredMask;
        }

        const float eDirect = (float)direct * gain;
        const float eFiltered = (float)filtered * gain;
        // Taken while the whole SID cycle fits with room to spare; this keeps mSamplePosition
        // below kUnitsPerSample.
        if (kUnitsPerSample - mSamplePosition > kUnitsPerSIDCycle) {
            mDirectAccum += eDirect;
            mFilterAccum += eFiltered;
            mSamplePosition += kUnitsPerSIDCycle;
            continue;
        }

        // This SID cycle completes the sample: its part up to the boundary joins it.
        const float f = (float)(kUnitsPerSample - mSamplePosition) / (float)kUnitsPerSIDCycle;
        const float x = mFilterAccum + f * eFiltered;
        const QVSlightSIDFilterCoefficients& k = mFilter;
        const float y = k.mB0 * x + k.mB1 * mX1 + k.mB2 * mX2 + k.mA1 * mY1 + k.mA2 * mY2;
        mX2 = mX1;
        mX1 = x;
        mY2 = mY1;
        mY1 = (y + 1e-10f) - 1e-10f;  // no denormals in the feedback
        // When the buffer is full the sample is dropped, but the filter history and position still
        // advance.
        if (mBufferedSamples < kBufferSize)
            mBuffer[mBufferedSamples++] = mDirectAccum + f * eDirect + y;
        mDirectAccum = (1.0f - f) * eDirect;
        mFilterAccum = (1.0f - f) * eFiltered;
        mSamplePosition -= kUnitsPerSample - kUnitsPerSIDCycle;
    }
    mCycleRemainder = units;
}

void QVSlightSIDEmulator::WriteAudio(const QVSyncAudioMixInfo& mixInfo) {
    CatchUp();
    // The cap keeps the padding and the mixing loop inside mBuffer.
    const uint32 mixed = std::min(mixInfo.mCount, kBufferSize);
    // Short: the rest of the block is silence.
    if (mBufferedSamples < mixed)
        memset(mBuffer + mBufferedSamples, 0, sizeof(float) * (mixed - mBufferedSamples));
    const float level = mixInfo.mpMixLevels[kQVAudioMix_Other];
    for (uint32 i = 0; i < mixed; ++i)
        mixInfo.mpLeft[i] += mBuffer[i] * level;

    if (mBufferedSamples > mixed) {
        // Samples beyond this block move to the front and are played first next time. The ranges
        // may overlap, hence memmove.
        memmove(mBuffer, mBuffer + mixed, sizeof(float) * (mBufferedSamples - mixed));
        mBufferedSamples -= mixed;
    } else {
        mBufferedSamples = 0;
    }
}

void QVSlightSIDEmulator::DumpStatus(QVConsoleOutput& output) const {
    output("CH  Freq  Phase   Wfrm  ADSR  Env-M");
    for (uint32 i = 0; i < 3; ++i) {
        const Voice& v = mVoices[i];
        const uint32 freq = mRegisters[i * 7] | (uint32)mRegisters[i * 7 + 1] << 8;
        char mode = "ADR"[v.mEnvelopeState];
        // State 1 covers both decay and sustain; the level tells them apart.
        if (v.mEnvelopeState == 1 && v.mEnvelopeLevel <= v.mSustainLevel)
            mode = 'S';
        output("%2u  %04X  %06X  %c%c%c%c  %X%X%X%X  %02X-%c", i + 1, freq, v.mPhase >> 8,
               v.mWaveform & 8 ? 'N' : ' ', v.mWaveform & 4 ? 'P' : ' ', v.mWaveform & 2 ? 'S' : ' ',
               v.mWaveform & 1 ? 'T' : ' ', v.mAttack, v.mDecay, v.mSustainLevel / 17, v.mRelease,
               v.mEnvelopeLevel, mode);
    }
}

// ---------------------------------------------------------------------------------------------
// Device

void* QVDeviceSlightSID::AsInterface(uint32 id) {
    // The pointer refers to a member, so it is valid only as long as the device lives.
    if (id == kQVDeviceIID_SlightSID)
        return &mEngine;
    return QVDeviceT::AsInterface(id);
}

void QVDeviceSlightSID::GetDeviceInfo(QVDeviceInfo& info) {
    info.mpDef = QVGetBuiltInDeviceDefinition("slightsid");
}

// The InitMemMap, InitScheduling and InitAudioOutput calls must come first, because the engine
// copies the pointers here.
void QVDeviceSlightSID::Init() {
    mEngine.Init(mpMemory, mpScheduler, mpMixer);
}

void QVDeviceSlightSID::Shutdown() {
    mEngine.Shutdown();
    mpMemory = nullptr;
    mpScheduler = nullptr;
    mpMixer = nullptr;
}

// Reports one range, the full page with an exclusive end, although OnRead and OnWrite answer only
// its first 32 addresses.
bool QVDeviceSlightSID::GetMappedRange(uint32 index, uint32& start, uint32& end) const {
    if (index)
        return false;
    start = kSIDBase;
    end = kSIDBase + 0x100;
    return true;
}

bool QVCreateDeviceSlightSID(const QVPropertySet&, IQVDevice** device) {
    *device = new QVDeviceSlightSID;
    (*device)->AddRef();
    return true;
}
