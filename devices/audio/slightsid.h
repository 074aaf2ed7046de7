// The SlightSID: a cartridge-port board carrying a SID sound chip at $D500-$D51F. The engine
// runs the chip at 9/5 machine cycles a SID cycle (about 994 kHz): three voices with 24-bit
// phase accumulators, triangle, sawtooth, pulse and noise combined by AND, ring modulation and
// hard sync, ADSR envelopes on the chip's rate periods with its exponential decay classes, and
// one resonant filter computed as a biquad at the mixing rate. It catches up lazily, at every
// register write and once per mixing block, and mixes mono samples (one per 28 machine cycles).
#pragma once

#include <base/types.h>
#include <chips/audio/audiooutput.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <core/deviceids.h>
#include <machine/machinedevices.h>

class QVConsoleOutput;
class QVMemoryLayer;
class QVMemoryManager;
class QVScheduler;

inline constexpr uint32 kQVDeviceIID_SlightSID = QVDeviceInterfaceId("ssid");

// Filter coefficients: y = b0 x + b1 x1 + b2 x2 + a1 y1 + a2 y2 (feedback signs folded in).
struct QVSlightSIDFilterCoefficients {
    float mB0, mB1, mB2;
    float mInvA0;
    float mA1, mA2;
};

class QVSlightSIDEmulator final : public IQVSyncAudioSource {
public:
    static constexpr uint32 kBufferSize = 1536;
    static constexpr uint32 kUnitsPerSIDCycle = 9;    // fifths of a machine cycle
    static constexpr uint32 kUnitsPerSample = 140;    // 28 machine cycles
    static constexpr float kGainPerVolumeStep = 1.458917e-8f;

    struct Voice {
        uint32 mPrevPhase;
        uint32 mPhase;
        uint32 mIncrement;        // frequency << 8
        uint32 mPulseThreshold;
        uint32 mEnvelopeCounter;
        bool mbSync, mbRing, mbTest, mbGate;
        uint8 mEnvelopeState;     // 0 attack, 1 decay/sustain, 2 release
        uint8 mEnvelopeLevel;
        uint8 mWaveform;          // bit 0 triangle, 1 sawtooth, 2 pulse, 3 noise
        uint8 mAttack, mDecay, mSustainLevel, mRelease;
        uint32 mFilteredMask, mDirectMask;
        uint32 mNoise;            // 23-bit shift register
    };

    QVSlightSIDEmulator();
    ~QVSlightSIDEmulator();

    QVSlightSIDEmulator(const QVSlightSIDEmulator&) = delete;
    QVSlightSIDEmulator& operator=(const QVSlightSIDEmulator&) = delete;

    void Init(QVMemoryManager* memory, QVScheduler* scheduler, IQVAudioMixer* mixer);
    void Shutdown();
    // Re-creates the layer and restarts the cycle bookkeeping, then WarmReset.
    void ColdReset();
    // Clears the voices, the filter and the buffered samples and writes 0 to every register.
    void WarmReset();

    // Register n (0-31) as written at the current cycle.
    void WriteRegister(uint32 n, uint8 value);
    // Runs the chip up to the current cycle.
    void CatchUp();

    void DumpStatus(QVConsoleOutput& output) const;

    const Voice& GetVoice(uint32 index) const { return mVoices[index]; }
    const QVSlightSIDFilterCoefficients& GetFilterCoefficients() const { return mFilter; }
    uint32 GetBufferedSampleCount() const { return mBufferedSamples; }
    const float* GetBufferedSamples() const { return mBuffer; }

    bool RequiresStereoMixingNow() const override { return false; }
    void WriteAudio(const QVSyncAudioMixInfo& mixInfo) override;

private:
    sint32 OnRead(uint32 address) const;
    bool OnWrite(uint32 address, uint8 value);
    void Run(uint32 cycles);
    void UpdateFilter();

    QVMemoryLayer* mpLayer = nullptr;
    QVScheduler* mpScheduler = nullptr;
    QVMemoryManager* mpMemory = nullptr;
    IQVAudioMixer* mpMixer = nullptr;
    float mGain = 0;
    float mX1 = 0, mX2 = 0, mY1 = 0, mY2 = 0;
    QVSlightSIDFilterCoefficients mFilter = {};
    float mDirectAccum = 0;
    float mFilterAccum = 0;
    uint32 mSamplePosition = 0;
    uint32 mBufferedSamples = 0;
    uint32 mLastCatchUp = 0;
    uint32 mCycleRemainder = 0;
    uint8 mRegisters[32] = {};
    Voice mVoices[3] = {};
    float mBuffer[kBufferSize] = {};
};

// The "slightsid" device. It answers 'ssid' with its engine.
class QVDeviceSlightSID final
    : public QVDeviceT<IQVDeviceMemMap, IQVDeviceScheduling, IQVDeviceAudioOutput, IQVDeviceDiagnostics> {
public:
    void* AsInterface(uint32 id) override;
    void GetDeviceInfo(QVDeviceInfo& info) override;
    void Init() override;
    void Shutdown() override;
    void ColdReset() override { mEngine.ColdReset(); }
    void WarmReset() override { mEngine.WarmReset(); }

    void InitMemMap(QVMemoryManager* memory) override { mpMemory = memory; }
    bool GetMappedRange(uint32 index, uint32& start, uint32& end) const override;
    void InitScheduling(QVScheduler* fast, QVScheduler*) override { mpScheduler = fast; }
    void InitAudioOutput(IQVAudioMixer* mixer) override { mpMixer = mixer; }
    void DumpStatus(QVConsoleOutput& output) override { mEngine.DumpStatus(output); }

    QVSlightSIDEmulator& GetEngine() { return mEngine; }

private:
    QVMemoryManager* mpMemory = nullptr;
    QVScheduler* mpScheduler = nullptr;
    IQVAudioMixer* mpMixer = nullptr;
    QVSlightSIDEmulator mEngine;
};

bool QVCreateDeviceSlightSID(const QVPropertySet& settings, IQVDevice** device);
