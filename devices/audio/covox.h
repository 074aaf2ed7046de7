// The Covox: a memory-mapped 8-bit DAC with four channels. Channels 0 and 3 feed the left
// side, 1 and 2 the right; each side's level is the sum of its two channel bytes, heard at
// 1/256. Every change of a level becomes a level edge stamped with the machine cycle of the
// write and is rendered by the mixer's edge player once per mixing block.
//
// One engine serves three forms: the "covox" device (mapped at a configurable range of the
// CPU's write space), the "simcovox" device (fed from PIA port A) and storage cartridges that
// drive the engine directly through WriteMono.
#pragma once

#include <base/function.h>
#include <base/refcount.h>
#include <base/types.h>
#include <base/vector.h>
#include <chips/audio/audiooutput.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <core/devicesnapshot.h>
#include <core/serialization.h>
#include <machine/machinedevices.h>

class QVConsoleOutput;
class QVMemoryLayer;
class QVMemoryManager;
class QVScheduler;
class IQVCovoxController;
class IQVDevicePIA;

class QVSaveStateCovox final : public QVSnapExchangeObject<QVSaveStateCovox, "QVSaveStateCovox"> {
public:
    template<class T>
    void Exchange(T& rw);

    // The channel levels: 1 byte in mono mode, 4 in four-channel mode (channel 0 first).
    kqfastvector<uint8> volumes;
};

class QVCovoxEmulator final : public IQVSyncAudioSource {
public:
    static constexpr uint32 kDefaultFirst = 0xD600;
    static constexpr uint32 kDefaultLast = 0xD6FF;

    QVCovoxEmulator();
    ~QVCovoxEmulator();

    QVCovoxEmulator(const QVCovoxEmulator&) = delete;
    QVCovoxEmulator& operator=(const QVCovoxEmulator&) = delete;

    // A null memory manager leaves the engine unmapped, for callers that drive it directly.
    void Init(QVMemoryManager* memory, QVScheduler* scheduler, IQVAudioMixer* mixer);
    void Shutdown();

    // Re-maps when anything changed. The range is inclusive and must lie below $10000.
    void SetAddressRange(uint32 first, uint32 last, bool passWrites);
    uint32 GetFirstAddress() const { return mFirst; }
    uint32 GetLastAddress() const { return mLast; }
    bool IsPassWritesEnabled() const { return mbPassWrites; }

    // While disabled the mapped range takes no CPU writes.
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return mbEnabled; }

    void SetFourChannels(bool fourChannels) { mbFourChannels = fourChannels; }
    bool IsFourChannels() const { return mbFourChannels; }

    // Levels to $80 (no edge for the jump), edges dropped, flags cleared.
    void ColdReset();
    // Edges dropped and flags cleared; the levels stay.
    void WarmReset();

    // One channel write: the low two bits of the address select the channel.
    void WriteControl(uint8 address, uint8 value);
    // All four channels at once.
    void WriteMono(uint8 value);

    uint8 GetLevel(uint32 channel) const { return mLevels[channel & 3]; }
    QVSyncAudioEdgeBuffer& GetEdgeBuffer(bool right) { return right ? *mpRightEdges : *mpLeftEdges; }

    void DumpStatus(QVConsoleOutput& output) const;

    kqrefptr<IQVObjectState> SaveState() const;
    // Null or an empty record resets the levels to $80; a record of another type throws
    // QVSerializationCastException, a level count that does not fit the mode
    // QVInvalidSaveStateException.
    void LoadState(const IQVObjectState* state);

    bool RequiresStereoMixingNow() const override { return mbStereoNow; }
    void WriteAudio(const QVSyncAudioMixInfo& mixInfo) override;

private:
    void UpdateMapping();
    bool OnWrite(uint32 address, uint8 value);
    sint32 OnRead(uint32 address) const;
    void AddEdge(QVSyncAudioEdgeBuffer& buffer, uint32 time, float delta);

    QVMemoryLayer* mpLayer = nullptr;
    QVScheduler* mpScheduler = nullptr;
    QVMemoryManager* mpMemory = nullptr;
    IQVAudioMixer* mpMixer = nullptr;
    uint8 mLevels[4] = {0x80, 0x80, 0x80, 0x80};
    bool mbUnbalanced = false;
    bool mbStereoNow = false;
    bool mbEnabled = true;
    uint32 mFirst = kDefaultFirst;
    uint32 mLast = kDefaultLast;
    bool mbFourChannels = false;
    bool mbPassWrites = true;
    kqrefptr<QVSyncAudioEdgeBuffer> mpLeftEdges;
    kqrefptr<QVSyncAudioEdgeBuffer> mpRightEdges;
};

// The "covox" device. Settings: "base" (first address, default $D600), "size" (bytes, default
// 0 = 256; at base $D280 up to 128) and "channels" (default 4; 1 = mono).
class QVDeviceCovox final
    : public QVDeviceT<IQVDeviceMemMap, IQVDeviceScheduling, IQVDeviceAudioOutput, IQVDeviceDiagnostics,
                       IQVDeviceCovoxControl, IQVDeviceSnapshot> {
public:
    QVDeviceCovox();

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettingsBlurb(KQStringW& text) override;
    void GetSettings(QVPropertySet& settings) override;
    // Throws KQException for a range that leaves the 16-bit address space.
    bool SetSettings(const QVPropertySet& settings) override;
    void Init() override;
    void Shutdown() override;
    void ColdReset() override { mEngine.ColdReset(); }
    void WarmReset() override { mEngine.WarmReset(); }

    void InitMemMap(QVMemoryManager* memory) override { mpMemory = memory; }
    bool GetMappedRange(uint32 index, uint32& start, uint32& end) const override;
    void InitScheduling(QVScheduler* fast, QVScheduler*) override { mpScheduler = fast; }
    void InitAudioOutput(IQVAudioMixer* mixer) override { mpMixer = mixer; }
    void DumpStatus(QVConsoleOutput& output) override { mEngine.DumpStatus(output); }
    void InitCovoxControl(IQVCovoxController* controller) override;

    void GetSnapshotStatus(QVSnapshotStatus&) const override {}
    void LoadState(const IQVObjectState* state, QVSnapshotContext&) override { mEngine.LoadState(state); }
    kqrefptr<IQVObjectState> SaveState(QVSnapshotContext&) const override { return mEngine.SaveState(); }

    QVCovoxEmulator& GetEngine() { return mEngine; }

private:
    QVMemoryManager* mpMemory = nullptr;
    QVScheduler* mpScheduler = nullptr;
    IQVAudioMixer* mpMixer = nullptr;
    uint32 mFirst = QVCovoxEmulator::kDefaultFirst;
    uint32 mLast = QVCovoxEmulator::kDefaultLast;
    IQVCovoxController* mpController = nullptr;
    kqfunction<void(bool)> mEnableFn;  // registered by address in the controller's list
    QVCovoxEmulator mEngine;
};

// The "simcovox" device: a DAC on joystick ports 1 and 2, fed from PIA port A's outputs.
class QVDeviceSimCovox final : public QVDeviceT<IQVDeviceDiagnostics> {
public:
    QVDeviceSimCovox();

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void Init() override;
    void Shutdown() override;
    void ColdReset() override { mEngine.ColdReset(); }
    void WarmReset() override { mEngine.WarmReset(); }
    void DumpStatus(QVConsoleOutput& output) override { mEngine.DumpStatus(output); }

    QVCovoxEmulator& GetEngine() { return mEngine; }

private:
    static void OnPIAOutput(void* data, uint32 outputState);

    IQVDevicePIA* mpPIA = nullptr;
    int mPIAOutput = -1;
    QVCovoxEmulator mEngine;
};

bool QVCreateDeviceCovox(const QVPropertySet& settings, IQVDevice** device);
bool QVCreateDeviceSimCovox(const QVPropertySet& settings, IQVDevice** device);
