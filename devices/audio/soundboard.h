// The SoundBoard: a memory-mapped sample-playback board. The CPU fills sample memory through a
// data port; up to 32 channels step through it at programmable rates with volume and pan, and
// their levels reach the mix in stereo as level edges. Three revisions: 1.1 and 1.2 (512 KB,
// 8 channels stepped every 6 machine cycles, a multiply/divide unit; 1.2 reads its result back)
// and 2.0 Preview (2 MB, up to 32 channels stepped every c cycles for c active channels, 21-bit
// addresses, loop end, 2-byte length units, sign flip, per-channel interrupts).
//
// Channels are stepped lazily, at register writes and once per mixing block. Sample memory is
// doubled (each byte written also lands one memory size higher), so a channel reads past the top
// without wrapping.
#pragma once

#include <base/refcount.h>
#include <base/types.h>
#include <chips/audio/audiooutput.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <core/scheduler.h>
#include <machine/machinedevices.h>

#include <memory>

class QVIRQController;
class QVMemoryLayer;
class QVMemoryManager;

class QVSoundBoardEmulator final
    : public QVDeviceT<IQVDeviceAudioOutput, IQVDeviceMemMap, IQVDeviceScheduling, IQVDeviceU1MBControllable>,
      public IQVSyncAudioSource,
      public IQVSchedulerCallback {
public:
    enum Version : uint8 { kVersion11 = 0, kVersion12 = 1, kVersion20 = 2 };

    static constexpr uint32 kMemorySize = 0x400000;
    static constexpr uint64 kNoDeadline = ~(uint64)0;
    // 1 / (508 x 255 x 255): full scale of the sum of the channels.
    static constexpr float kOutputScale = 3.0273036e-08f;

    struct Channel {
        uint64 mPosition;  // bytes x 2^47
        uint32 mStart;
        uint32 mEnd;
        uint32 mRepeat;
        uint32 mFrequency;
        uint8 mVolume;
        uint8 mPan;
        uint8 mSpare[4];
        uint8 mControl;
        uint8 mLooped;
        uint32 mLoopEnd;
        uint32 mKeyOffPosition;
        float mLastLeft;
        float mLastRight;
    };

    QVSoundBoardEmulator();
    ~QVSoundBoardEmulator();

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettingsBlurb(KQStringW& text) override;
    void GetSettings(QVPropertySet& settings) override;
    bool SetSettings(const QVPropertySet& settings) override;
    void Init() override;
    void Shutdown() override;
    void ColdReset() override;
    void WarmReset() override;

    void InitAudioOutput(IQVAudioMixer* mixer) override;
    void InitMemMap(QVMemoryManager* memory) override { mpMemory = memory; }
    bool GetMappedRange(uint32 index, uint32& start, uint32& end) const override;
    void InitScheduling(QVScheduler* fast, QVScheduler*) override { mpScheduler = fast; }
    void SetU1MBControl(int control, sint32 value) override;

    void SetMemBase(uint32 base);

    bool RequiresStereoMixingNow() const override { return true; }
    void WriteAudio(const QVSyncAudioMixInfo& mixInfo) override;

    void OnScheduledEvent(uint32 id) override;

    // Register access by window offset, as the memory layer makes it.
    sint32 ReadRegister(uint32 offset);
    sint32 DebugReadRegister(uint32 offset);
    void WriteRegister(uint32 offset, uint8 value);

    Version GetVersion() const { return mVersion; }
    const Channel& GetChannel(uint32 index) const { return mChannels[index]; }
    uint64 GetDeadline(uint32 index) const { return mDeadlines[index]; }
    const uint8* GetSampleMemory() const { return mpSampleMemory.get(); }
    uint32 GetMemoryAddress() const { return mMemoryAddress; }
    uint8 GetActiveChannelCount() const { return mActiveCount; }
    bool IsIRQAsserted() const;
    QVSyncAudioEdgeBuffer& GetEdgeBuffer(bool right) { return right ? *mpRightEdges : *mpLeftEdges; }

private:
    uint32 GetEffectiveBase() const;
    void UpdateControlLayer();
    void ApplyCoreLimitations();
    void InitRegisters();
    void ResetChannels();
    void Flush();
    void StepChannel1x(Channel& ch, uint32 steps, uint32 t0);
    void StepChannel20(Channel& ch, uint32 steps, uint32 t0, bool oneShot);
    void OutputSample(Channel& ch, uint8 sample, uint32 time);
    uint64 ComputeDeadline(const Channel& ch) const;
    void UpdateNearestDeadline();
    void UpdateIrq();
    void UpdateAllIrqDeadlines();
    void RunMath();
    uint64 Now() const;

    sint32 ReadRegister1x(uint32 offset, bool debug);
    sint32 ReadRegister20(uint32 offset, bool debug);
    void WriteRegister1x(uint32 offset, uint8 value);
    void WriteRegister20(uint32 offset, uint8 value);
    uint8 ReadDataPort(bool debug);
    void WriteDataPort(uint8 value);
    // The window offset of an address, or the window size when outside.
    uint32 WindowOffset(uint32 address) const;

    sint32 OnDebugRead(uint32 address);
    sint32 OnRead(uint32 address);
    bool OnWrite(uint32 address, uint8 value);

    QVMemoryLayer* mpLayer = nullptr;
    QVScheduler* mpScheduler = nullptr;
    QVMemoryManager* mpMemory = nullptr;
    IQVAudioMixer* mpMixer = nullptr;
    QVIRQController* mpIRQ = nullptr;
    QVEvent* mpEvent = nullptr;
    std::unique_ptr<uint8[]> mpSampleMemory;
    Version mVersion = kVersion12;
    uint32 mBase = 0xD2C0;
    sint32 mU1MBOverride = -1;
    uint32 mWindowSize = 64;
    uint32 mMemoryAddress = 0;  // only the low 19 (1.x) or 21 (2.0) bits address memory
    uint8 mChannelIndex = 0;
    uint8 mActiveCount = 1;
    uint8 mGlobalControl = 0;
    uint64 mLastRunTime = 0;
    uint64 mNearestDeadline = kNoDeadline;
    uint32 mIRQLine = 0;
    uint8 mMathOp = 0;
    sint16 mMathA = -1;
    sint16 mMathB = -1;
    uint32 mMathResult = 0xFFFFFFFF;
    Channel mChannels[32] = {};
    uint64 mDeadlines[32];
    kqrefptr<QVSyncAudioEdgeBuffer> mpLeftEdges;
    kqrefptr<QVSyncAudioEdgeBuffer> mpRightEdges;
};

bool QVCreateDeviceSoundBoard(const QVPropertySet& settings, IQVDevice** device);
