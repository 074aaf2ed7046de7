// The KMK/JZ IDE interface for the parallel bus: v1, and v2 (IDEPlus 2.0, board revisions c, d,
// s and e). Two IDE drives behind a 16-bit data latch in $D1xx, a V3021 clock on one bit, a
// firmware flash window at $D800-$DDFF and RAM at $DE00-$DFFF while the device is selected;
// v2 adds banking of both, a SpartaDOS X flash in the left cartridge window with control of the
// external cartridge, an interrupt, front-panel buttons and (revision s) a Covox. Emulation
// thread only.
#pragma once

#include <base/types.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <devices/audio/covox.h>
#include <devices/drives/chips/flash.h>
#include <devices/drives/chips/rtcv3021.h>
#include <devices/storage/idedrive.h>
#include <machine/machinedevices.h>
#include <machine/pbimanager.h>

#include <memory>

class IQVAudioMixer;
class IQVDeviceIndicatorManager;
class QVFirmwareManager;
class QVIRQController;
class QVMemoryLayer;
class QVMemoryManager;
class QVScheduler;

// The host supplies services through the Init* methods, then calls Init; Shutdown undoes the
// registrations and drops the pointers to the memory, port and bus. The device is also the one bus
// its disks plug into.
class QVKMKJZIDE final
    : public QVDeviceT<IQVDeviceScheduling, IQVDeviceIndicators, IQVDeviceFirmware, IQVDeviceMemMap,
                       IQVDevicePBIConnection, IQVDeviceParent, IQVDeviceCartridge, IQVDeviceDiagnostics,
                       IQVDeviceIRQSource, IQVDeviceButtons, IQVDeviceAudioOutput>,
      public IQVPBIDevice,
      public QVDeviceBus {
public:
    // The values index the revision name tables in GetSettings and GetSettingsBlurb, so their
    // order must match.
    enum Revision : uint8 { kRevV1 = 0, kRevC = 1, kRevD = 2, kRevS = 3, kRevE = 4 };
    // Button numbers double as bit positions in the GetSupportedButtons mask: 4, 5 and 6 give
    // 0x70.
    static constexpr uint32 kButtonSwitchDisks = 4;
    static constexpr uint32 kButtonWriteProtect = 5;
    static constexpr uint32 kButtonSDXEnable = 6;
    // 64 banks of 8K, the full range of the six bank bits in $D1FE.
    static constexpr uint32 kSDXSize = 524288;
    // 64 banks of 512 bytes, the full range of the six bank bits in $D1FD.
    static constexpr uint32 kRAMSize = 32768;

    explicit QVKMKJZIDE(bool v2);
    ~QVKMKJZIDE() override;

    void* AsInterface(uint32 id) override;
    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettingsBlurb(KQStringW& text) override;
    void GetSettings(QVPropertySet& settings) override;
    bool SetSettings(const QVPropertySet& settings) override;
    void Init() override;
    void Shutdown() override;
    void WarmReset() override;
    void ColdReset() override;

    void InitScheduling(QVScheduler* fast, QVScheduler* slow) override;
    void InitIndicators(void* indicatorManager) override;
    void InitMemMap(QVMemoryManager* memory) override;
    bool GetMappedRange(uint32 index, uint32& start, uint32& end) const override;
    void InitAudioOutput(IQVAudioMixer* mixer) override { mpMixer = mixer; }
    void InitIRQSource(QVIRQController* irq) override;

    void InitFirmware(QVFirmwareManager* firmware) override { mpFirmware = firmware; }
    bool ReloadFirmware() override;
    bool GetWritableFirmwareDesc(uint32 index, KQStringW& desc) const override;
    bool IsWritableFirmwareDirty(uint32 index) const override;
    void SaveWritableFirmware(uint32 index, IKQStream& stream) override;
    bool IsFirmwarePresent() const { return mbFirmwarePresent; }
    // Reflects the main firmware alone, on v2 as well; it also becomes OK once software programs
    // the main flash.
    QVDeviceFirmwareStatus GetFirmwareStatus() const override {
        return mbFirmwarePresent ? kQVDeviceFirmwareStatus_OK : kQVDeviceFirmwareStatus_Missing;
    }

    // ---- parallel bus ---------------------------------------------------------------------------
    void InitPBI(IQVDevicePBIManager* pbi) override;
    void GetPBIDeviceInfo(QVPBIDeviceInfo& info) const override;
    void SelectPBIDevice(bool enable) override;
    bool IsPBIOverlayActive() const override { return mbSelected; }
    // The debug flag makes no difference, since reading the status changes nothing.
    uint8 ReadPBIStatus(uint8 busValue, bool debugOnly) override;

    // ---- cartridge port ------------------------------------------------------------------------
    void InitCartridge(IQVDeviceCartridgePort* port) override { mpPort = mbV2 ? port : nullptr; }
    // Reports what the software asked for, even while a cartridge ahead of this one holds the left
    // window off.
    bool IsLeftCartActive() const override { return mbSDXEnabled; }
    void SetCartEnables(bool leftEnable, bool rightEnable, bool cctlEnable) override;
    void UpdateCartSense(bool) override {}

    IQVDeviceBus* GetDeviceBusById(sint32 id) override { return id == 0 ? this : nullptr; }
    sint32 GetDeviceBusIdByIndex(uint32 index) override { return index == 0 ? 0 : -1; }
    const wchar_t* GetBusName() const override { return L"IDE/CF Bus"; }
    const char* GetBusTag() const override { return "idebus"; }
    const char* GetSupportedType(uint32 index) const override { return index ? nullptr : "harddisk"; }
    void GetChildDevices(kqfastvector<IQVDevice*>& devices) override;
    void AddChildDevice(IQVDevice* device) override;
    void RemoveChildDevice(IQVDevice* device) override;

    void DumpStatus(QVConsoleOutput& output) override;

    uint32 GetSupportedButtons() const override;
    bool IsButtonDepressed(uint32 button) const override;
    void ActivateButton(uint32 button, bool down) override;

    // The index is reduced to its lowest bit, so it cannot leave the array.
    QVIDEEmulator& GetDrive(int index) { return mDrives[index & 1]; }
    QVRTCV3021Emulator& GetClock() { return mClock; }
    uint8* GetFirmware() { return mFirmware.get(); }
    // Null on v1, which has no SDX chip.
    uint8* GetSDX() { return mSDX.get(); }
    uint8* GetRAM() { return mRAM.get(); }
    bool IsSDXEnabled() const { return mbSDXEnabled; }
    bool IsExternalCartEnabled() const { return mbExternalCart; }
    bool IsIRQAsserted() const { return mbIRQAsserted; }
    // Revision s: the last byte written to the Covox.
    uint8 GetCovoxValue() const { return mCovoxValue; }

private:
    sint32 OnRead(uint32 address);
    sint32 OnDebugRead(uint32 address);
    sint32 ReadRegister(uint32 address, bool debug);
    bool OnWrite(uint32 address, uint8 value);
    sint32 OnFlashRead(uint32 address);
    sint32 OnFlashDebugRead(uint32 address);
    bool OnFlashWrite(uint32 address, uint8 value);
    sint32 OnSDXRead(uint32 address);
    sint32 OnSDXDebugRead(uint32 address);
    bool OnSDXWrite(uint32 address, uint8 value);
    QVIDEEmulator* SelectedDrive();
    // v2 has a 128K chip; v1 has two 1,536-byte banks.
    uint32 FirmwareSize() const { return mbV2 ? 131072 : 3072; }
    void SetFlashWindow(uint32 offset);
    void SetRAMWindow(uint32 offset);
    void SyncFlashControl();
    void UpdateSDXLayers();
    void TellPort();
    void SetIRQEnabled(bool enabled);
    void AssertIRQ(bool asserted);
    void SignalFlashWrite(QVFlashEmulator& chip, bool firmware);
    // Revision c is a v2 board without the front-panel buttons.
    bool HasButtons() const { return mbV2 && mRevision != kRevC; }
    void SetupCovox();

    const bool mbV2;
    // Stays kRevV1 on a v1 device, because SetSettings reads the revision only on v2. Revision
    // tests thus exclude v1 by themselves.
    uint8 mRevision;
    uint8 mId = 0;
    // Each occupied slot holds one reference. Index 0 is the first drive's disk, index 1 the
    // second's.
    IQVDevice* mpSlots[2] = {};
    QVIDEEmulator mDrives[2];
    // Follows bit 4 of the last Device/Head write; a warm reset leaves it unchanged.
    bool mbSelect2 = false;
    // One latch for both directions: the high byte of the last word read, or the one waiting to be
    // written.
    uint8 mDataLatch = 0;
    bool mbSelected = false;
    // The three buffers are mapped directly into memory layers, so they must not be reallocated
    // while the layers exist. They are declared before the flash chips that point at them and so
    // outlive them.
    std::unique_ptr<uint8[]> mRAM;
    std::unique_ptr<uint8[]> mFirmware;
    std::unique_ptr<uint8[]> mSDX;
    QVFlashEmulator mMainFlash;
    QVFlashEmulator mSDXFlash;
    uint32 mFlashWindowOffset = 0;  // firmware offset shown at $D800
    // A bank number from 0 to 63, not a byte offset; users multiply it by 0x2000.
    uint32 mSDXBank = 0;
    // The switch position, from the settings or the button. A cold reset copies it to
    // mbSDXEnabled, which $D1FE can then change.
    bool mbSDXSetting = true;
    bool mbSDXEnabled = true;
    // The port's permission for the left window, separate from the software's choice in
    // mbSDXEnabled.
    bool mbLeftEnabled = true;
    bool mbExternalCart = true;
    // Software reads this switch at $D1FC on revisions d and s, and at $D1FA on revision e.
    bool mbWriteProtect = false;
    bool mbNVRAMGuard = true;
    bool mbIRQEnabled = false;
    // Can become true only while mbIRQEnabled is set, and is dropped when that is cleared.
    bool mbIRQAsserted = false;
    bool mbFirmwarePresent = false;
    uint8 mCovoxValue = 0;
    QVRTCV3021Emulator mClock;
    QVDeviceVirtualStorage mClockStorage;
    std::unique_ptr<QVCovoxEmulator> mpCovox;

    IQVDevicePBIManager* mpPBI = nullptr;
    // Guards against leaving the bus twice, and tells SetSettings whether an id change needs a new
    // registration.
    bool mbOnPBI = false;
    IQVDeviceCartridgePort* mpPort = nullptr;
    uint32 mPortSlot = 0;
    bool mbOnPort = false;
    QVIRQController* mpIRQ = nullptr;
    // Zero means that no interrupt is allocated.
    uint32 mIRQMask = 0;
    IQVAudioMixer* mpMixer = nullptr;
    QVFirmwareManager* mpFirmware = nullptr;
    IQVDeviceIndicatorManager* mpIndicators = nullptr;
    QVMemoryManager* mpMemory = nullptr;
    QVScheduler* mpScheduler = nullptr;
    QVMemoryLayer* mpControl = nullptr;
    QVMemoryLayer* mpFlashLayer = nullptr;
    QVMemoryLayer* mpFlashControl = nullptr;
    QVMemoryLayer* mpRAMLayer = nullptr;
    // The two SDX layers stay null on v1, which UpdateSDXLayers uses as its test.
    QVMemoryLayer* mpSDXLayer = nullptr;
    QVMemoryLayer* mpSDXControl = nullptr;
};

bool QVCreateDeviceKMKJZIDE(const QVPropertySet& settings, IQVDevice** device);
bool QVCreateDeviceKMKJZIDE2(const QVPropertySet& settings, IQVDevice** device);
