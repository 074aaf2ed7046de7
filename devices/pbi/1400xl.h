// The 1400XL's built-in parallel-bus hardware, "1400xl": a speech synthesiser (select bit $80,
// reached by V:) modelled for timing only, and a telephone modem built around a 6551 (select
// bit $02, reached by T:) on the modem engine in its host-driven hook mode. One 4 KB handler
// ROM serves both: its first half shows at $D800 while the voice is selected, its second half
// while the modem is. The modem's control register also drives the disk attention line that a
// 1450XLD disk controller listens to. Emulation thread only.
#pragma once

#include <base/function.h>
#include <base/types.h>
#include <core/device.h>
#include <core/logchannel.h>
#include <core/scheduler.h>
#include <devices/drives/chips/acia6551.h>
#include <machine/machinedevices.h>
#include <machine/pbimanager.h>

class IQVAudioMixer;
class QVDevice1400XL;
class QVFirmwareManager;
class QVMemoryLayer;
class QVMemoryManager;
class QVModemEmulator;

extern QVLogChannel g_QVLCVotrax;

// Duration of each speech phoneme from its strobe to the chip's ready, in machine cycles (the
// nominal length in milliseconds times 1,789.7725), with its name, by 6-bit code.
struct QVVotraxPhoneme {
    const char* mpName;
    uint32 mCycles;
};
extern const QVVotraxPhoneme kQVVotraxPhonemes[64];

// Loads up to size bytes of the firmware of the type (built-ins allowed) into dst. The status
// becomes Missing when there is none, Invalid when one was found, OK when its bytes 3 and 11
// carry the bus ROM identification ($80, $91). Without a firmware dst is cleared, so that a
// removed image stops running. Returns whether dst changed.
bool QVLoadPBIHandlerFirmware(QVFirmwareManager* firmware, const char* type, uint8* dst, uint32 size,
                              QVDeviceFirmwareStatus& status);

// What both halves share: the bus registration and the owner.
class QV1400XLPBIDevice : public IQVPBIDevice {
public:
    explicit QV1400XLPBIDevice(QVDevice1400XL& owner) : mOwner(owner) {}

    void Init(IQVDevicePBIManager* pbi);
    void Shutdown();

    bool IsPBIOverlayActive() const override { return mbSelected; }

protected:
    ~QV1400XLPBIDevice() = default;

    QVDevice1400XL& mOwner;
    IQVDevicePBIManager* mpPBI = nullptr;
    bool mbSelected = false;
};

// The speech half: a latch for the next phoneme and its strobe; the chip reports ready a
// phoneme's length after the strobe, through status bit 7 and, when enabled, interrupt $80.
class QV1400XLVDevice final : public QV1400XLPBIDevice, public IQVSchedulerCallback {
public:
    using QV1400XLPBIDevice::QV1400XLPBIDevice;

    void Init(IQVDevicePBIManager* pbi, QVScheduler* scheduler);
    void Shutdown();
    void Reset();

    // Address bit 2 clear: latch and interrupt enable (bit 7); set: strobe.
    void WriteByte(uint32 address, uint8 value);

    void GetPBIDeviceInfo(QVPBIDeviceInfo& info) const override;
    void SelectPBIDevice(bool enable) override;
    uint8 ReadPBIStatus(uint8 busValue, bool debugOnly) override;

    void OnScheduledEvent(uint32 id) override;

    uint64 GetFinishTick() const { return mFinishTick; }
    uint8 GetLatch() const { return mLatch; }
    bool IsInterruptEnabled() const { return mbInterruptEnabled; }

private:
    void SetInterrupt(bool asserted);

    QVScheduler* mpScheduler = nullptr;
    QVEvent* mpEvent = nullptr;
    uint64 mFinishTick = 0;
    bool mbInterruptEnabled = false;
    uint8 mLatch = 0;
};

// The modem half: the 6551 on the modem engine, and a write-only control register for the
// hook, the audio paths and the disk attention line.
class QV1400XLTDevice final : public QV1400XLPBIDevice {
public:
    using QV1400XLPBIDevice::QV1400XLPBIDevice;

    void Init(IQVDevicePBIManager* pbi, QVModemEmulator& modem, IQVAudioMixer* mixer, QVScheduler* fast,
              QVScheduler* slow);
    void Shutdown();
    void Reset();

    // Address bit 2 clear: control register; set: the 6551 register of the low two bits.
    void WriteByte(uint32 address, uint8 value);
    uint8 ReadACIA(uint32 address) { return mACIA.ReadByte((uint8)(address & 3)); }
    uint8 DebugReadACIA(uint32 address) const { return mACIA.DebugReadByte((uint8)(address & 3)); }

    void GetPBIDeviceInfo(QVPBIDeviceInfo& info) const override;
    void SelectPBIDevice(bool enable) override;
    uint8 ReadPBIStatus(uint8 busValue, bool debugOnly) override;

    QVACIA6551Emulator& GetACIA() { return mACIA; }
    uint8 GetControl() const { return mControl; }
    bool IsInternalAudioBlocked() const { return mbAudioBlocked; }

private:
    void TryReceive();
    void SetAudioBlocked(bool blocked);

    bool mbInterruptOut = false;
    uint8 mControl = 0;
    IQVAudioMixer* mpAudioMixer = nullptr;
    bool mbAudioBlocked = false;
    QVModemEmulator* mpModem = nullptr;  // one reference while initialised
    QVACIA6551Emulator mACIA;
};

class QVDevice1400XL final : public QVDeviceT<IQVDeviceFirmware, IQVDeviceMemMap, IQV1400XLDevice> {
public:
    static constexpr uint32 kFirmwareSize = 0x1000;

    QVDevice1400XL();
    ~QVDevice1400XL() override;

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void Init() override;
    void Shutdown() override;
    void ColdReset() override;
    void WarmReset() override;
    void GetSettings(QVPropertySet& settings) override;
    bool SetSettings(const QVPropertySet& settings) override;

    void InitFirmware(QVFirmwareManager* firmware) override;
    bool ReloadFirmware() override;
    QVDeviceFirmwareStatus GetFirmwareStatus() const override { return mFirmwareStatus; }

    void InitMemMap(QVMemoryManager* memory) override;
    bool GetMappedRange(uint32, uint32&, uint32&) const override { return false; }

    void SetOnDiskAttn(kqfunction<void(bool)> fn) override;
    bool GetDiskAttnState() const { return mbDiskAttn; }

    QV1400XLVDevice& GetVoice() { return mVoice; }
    QV1400XLTDevice& GetModemDevice() { return mModemDevice; }
    QVModemEmulator& GetModem() { return *mpModem; }

    // For the two halves.
    void OnSelect(uint32 firmwareOffset, uint8 registerSelect, bool enable);
    void SetDiskAttn(bool asserted);
    QVScheduler* GetMachineScheduler() const { return mpScheduler; }
    void AssertIRQ(uint8 bit);
    void NegateIRQ(uint8 bit);

private:
    sint32 OnDebugRead(uint32 address);
    sint32 OnRead(uint32 address);
    bool OnWrite(uint32 address, uint8 value);

    QVFirmwareManager* mpFirmwareManager = nullptr;
    QVDeviceFirmwareStatus mFirmwareStatus = kQVDeviceFirmwareStatus_Missing;
    QVMemoryManager* mpMemory = nullptr;
    QVMemoryLayer* mpFirmwareLayer = nullptr;
    QVMemoryLayer* mpHardwareLayer = nullptr;
    uint8 mRegisterSelect = 0;  // 0: voice selected, 8: modem selected (address bit 3)
    kqfunction<void(bool)> mDiskAttnFn;
    bool mbDiskAttn = false;
    QVModemEmulator* mpModem = nullptr;  // one reference
    IQVDevicePBIManager* mpPBI = nullptr;
    QVScheduler* mpScheduler = nullptr;
    QV1400XLTDevice mModemDevice{*this};
    QV1400XLVDevice mVoice{*this};
    uint8 mFirmware[kFirmwareSize] = {};
};

bool QVCreateDevice1400XL(const QVPropertySet& settings, IQVDevice** device);
