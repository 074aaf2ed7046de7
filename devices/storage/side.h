// The SIDE and SIDE 2 cartridges: 512 KB of flash in the left window (SIDE 2 also a 16 KB pair
// over both windows), banked by an SDX register and a top register, a CompactFlash slot with its
// ATA registers at $D5F0-$D5F7, card change detection (SIDE 2) and a DS1305 clock on three bit
// lines. Emulation thread only.
#pragma once

#include <base/types.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <core/devicesnapshot.h>
#include <core/serialization.h>
#include <devices/drives/chips/flash.h>
#include <devices/drives/chips/rtcds1305.h>
#include <devices/storage/idedrive.h>
#include <machine/machinedevices.h>

#include <memory>

class IQVDeviceIndicatorManager;
class QVFirmwareManager;
class QVMemoryLayer;
class QVMemoryManager;
class QVScheduler;

class QVSaveStateSIDE final : public QVSnapExchangeObject<QVSaveStateSIDE, "QVSaveStateSIDE"> {
public:
    template<class T>
    void Exchange(T& rw);

    uint8 mSDXBank = 0;
    uint8 mTopBank = 0;
    uint8 mCFControl = 0;
    bool mbCFRemoved = false;
    bool mbCFPresent = false;
    kqrefptr<QVSaveStateIDE> mpIDE;
};

class QVSIDEEmulator final
    : public QVDeviceT<IQVDeviceScheduling, IQVDeviceMemMap, IQVDeviceCartridge, IQVDeviceIndicators,
                       IQVDeviceFirmware, IQVDeviceParent, IQVDeviceDiagnostics, IQVDeviceButtons, IQVDeviceSnapshot>,
      public QVDeviceBus {
public:
    static constexpr uint32 kFlashSize = 524288;
    static constexpr uint32 kButtonReset = 2;
    static constexpr uint32 kButtonSDX = 3;

    explicit QVSIDEEmulator(bool side2);
    ~QVSIDEEmulator() override;

    void* AsInterface(uint32 id) override;
    void GetDeviceInfo(QVDeviceInfo& info) override;
    void Init() override;
    void Shutdown() override;
    void ColdReset() override;

    void InitScheduling(QVScheduler* fast, QVScheduler* slow) override;
    void InitMemMap(QVMemoryManager* memory) override;
    bool GetMappedRange(uint32 index, uint32& start, uint32& end) const override;
    void InitIndicators(void* indicatorManager) override;

    void InitCartridge(IQVDeviceCartridgePort* port) override { mpPort = port; }
    bool IsLeftCartActive() const override;
    void SetCartEnables(bool leftEnable, bool rightEnable, bool cctlEnable) override;
    void UpdateCartSense(bool) override {}

    void InitFirmware(QVFirmwareManager* firmware) override { mpFirmware = firmware; }
    bool ReloadFirmware() override;
    bool GetWritableFirmwareDesc(uint32 index, KQStringW& desc) const override;
    bool IsWritableFirmwareDirty(uint32 index) const override { return !index && mFlashChip.mbDirty; }
    void SaveWritableFirmware(uint32 index, IKQStream& stream) override;
    bool IsFirmwarePresent() const { return mbFirmwarePresent; }
    QVDeviceFirmwareStatus GetFirmwareStatus() const override {
        return mbFirmwarePresent ? kQVDeviceFirmwareStatus_OK : kQVDeviceFirmwareStatus_Missing;
    }

    IQVDeviceBus* GetDeviceBusById(sint32 id) override { return id == 0 ? this : nullptr; }
    sint32 GetDeviceBusIdByIndex(uint32 index) override { return index == 0 ? 0 : -1; }
    const wchar_t* GetBusName() const override { return L"CompactFlash Bus"; }
    const char* GetBusTag() const override { return "idebus"; }
    const char* GetSupportedType(uint32 index) const override { return index ? nullptr : "harddisk"; }
    void GetChildDevices(kqfastvector<IQVDevice*>& devices) override;
    void AddChildDevice(IQVDevice* device) override;
    void RemoveChildDevice(IQVDevice* device) override;

    void DumpStatus(QVConsoleOutput& output) override;

    uint32 GetSupportedButtons() const override { return (1u << kButtonReset) | (1u << kButtonSDX); }
    bool IsButtonDepressed(uint32 button) const override { return button == kButtonSDX && mbSDXSwitch; }
    void ActivateButton(uint32 button, bool down) override;
    void SetSDXEnabled(bool enabled) { ActivateButton(kButtonSDX, enabled); }

    void GetSnapshotStatus(QVSnapshotStatus& status) const override;
    void LoadState(const IQVObjectState* state, QVSnapshotContext& context) override;
    kqrefptr<IQVObjectState> SaveState(QVSnapshotContext& context) const override;

    uint8* GetFlash() { return mFlash.get(); }
    QVIDEEmulator& GetDrive() { return mDrive; }
    QVRTCDS1305Emulator& GetClock() { return mClock; }
    uint32 GetLeftOffset() const { return mLeftOffset; }

private:
    sint32 OnRead(uint32 address);
    sint32 OnDebugRead(uint32 address);
    sint32 ReadRegister(uint32 address, bool debug);
    bool OnWrite(uint32 address, uint8 value);
    sint32 OnFlashRead(uint32 address);
    sint32 OnFlashDebugRead(uint32 address);
    bool OnFlashWrite(uint32 address, uint8 value);
    uint32 FlashOffset(uint32 address) const;
    void WriteSDX(uint8 value);
    void WriteTop(uint8 value);
    void WriteCFControl(uint32 address, uint8 value);
    void ResetBanks();
    void UpdateLayers();
    void NotifyPort();

    const bool mbSide2;
    std::unique_ptr<uint8[]> mFlash;
    QVFlashEmulator mFlashChip;
    QVIDEEmulator mDrive;
    QVRTCDS1305Emulator mClock;
    QVDeviceVirtualStorage mClockStorage;
    IQVDevice* mpCard = nullptr;  // one reference
    IQVBlockDevice* mpCardBlock = nullptr;

    bool mbSDXSwitch = true;
    sint32 mSDXBank = 0;
    bool mbSDXWindow = true;
    sint32 mTopBank = 0x20;
    bool mbTopWindow = true;
    bool mbPair = false;
    uint8 mSDXRegister = 0;
    uint8 mTopRegister = 0;
    bool mbIDEEnabled = true;
    bool mbIDEReset = true;
    bool mbCFChanged = false;
    uint32 mLeftOffset = 0;
    uint32 mRightOffset = 0;
    bool mbLeftEnabled = true;
    bool mbRightEnabled = true;
    bool mbCCTLEnabled = true;
    bool mbFirmwarePresent = false;

    IQVDeviceCartridgePort* mpPort = nullptr;
    uint32 mPortSlot = 0;
    bool mbOnPort = false;
    QVFirmwareManager* mpFirmware = nullptr;
    IQVDeviceIndicatorManager* mpIndicators = nullptr;
    QVMemoryManager* mpMemory = nullptr;
    QVScheduler* mpScheduler = nullptr;
    QVMemoryLayer* mpRegisters = nullptr;
    QVMemoryLayer* mpLeftWindow = nullptr;
    QVMemoryLayer* mpRightWindow = nullptr;
    QVMemoryLayer* mpLeftFlash = nullptr;
    QVMemoryLayer* mpRightFlash = nullptr;
};

bool QVCreateDeviceSIDE(const QVPropertySet& settings, IQVDevice** device);
bool QVCreateDeviceSIDE2(const QVPropertySet& settings, IQVDevice** device);
