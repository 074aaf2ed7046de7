// The MyIDE adapters: MyIDE, a pair of IDE drives decoded in one I/O page ($D1xx inside the
// computer or $D5xx on a cartridge), and MyIDE-II, a cartridge with one CompactFlash drive
// behind a power and reset control, 512 KB of flash and 512 KB of RAM banked into both
// cartridge windows and a 128-byte keyhole into either at $D580-$D5FF. Emulation thread only.
#pragma once

#include <base/types.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <core/devicesnapshot.h>
#include <core/serialization.h>
#include <devices/drives/chips/flash.h>
#include <devices/storage/idedrive.h>
#include <machine/machinedevices.h>

#include <memory>

class IQVDeviceIndicatorManager;
class QVFirmwareManager;
class QVMemoryLayer;
class QVMemoryManager;
class QVScheduler;

// Snapshot of a plain MyIDE: the drive selection and one state per drive, filled by SaveState and
// read back by LoadState.
class QVSaveStateMyIDE final : public QVSnapExchangeObject<QVSaveStateMyIDE, "QVSaveStateMyIDE"> {
public:
    template<class T>
    void Exchange(T& rw);

    bool mbSelect2 = false;
    kqrefptr<QVSaveStateIDE> mpIDE1;
    kqrefptr<QVSaveStateIDE> mpIDE2;
};

// Snapshot of a MyIDE-II. It stores register values, not bank numbers; LoadState derives the banks
// again by writing the registers.
class QVSaveStateMyIDE2 final : public QVSnapExchangeObject<QVSaveStateMyIDE2, "QVSaveStateMyIDE2"> {
public:
    template<class T>
    void Exchange(T& rw);

    uint8 mLeftPage = 0;
    uint8 mRightPage = 0;
    // The keyhole offset divided by 128, at most 0xFFF.
    uint16 mKeyholePage = 0;
    bool mbCFPower = false;
    bool mbCFReset = false;
    bool mbCFAltReg = false;
    // The last bits 1 and 0 written to the card control, kept for edge detection. They can differ
    // from the power and reset flags, which are stored separately.
    uint8 mCFControl = 0;
    uint8 mBankControl = 0;
    kqrefptr<QVSaveStateMemoryBuffer> mpRAM;
    kqrefptr<QVSaveStateIDE> mpIDE;
};

// Serves both variants; mbVersion2 decides which members matter. Bank, keyhole, flash and card
// state belong to MyIDE-II, and mbSelect2 to plain MyIDE. The object is also the bus its drives
// hang on.
class QVMyIDEEmulator final
    : public QVDeviceT<IQVDeviceScheduling, IQVDeviceMemMap, IQVDeviceCartridge, IQVDeviceIndicators,
                       IQVDeviceFirmware, IQVDeviceParent, IQVDeviceSnapshot>,
      public QVDeviceBus {
public:
    // Size of the flash and of the RAM. It has to stay a power of two, since offsets are wrapped
    // with kMemorySize - 1.
    static constexpr uint32 kMemorySize = 524288;

    QVMyIDEEmulator(bool version2, bool cartridgePage);
    ~QVMyIDEEmulator() override;

    void* AsInterface(uint32 id) override;
    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettings(QVPropertySet& settings) override;
    bool SetSettings(const QVPropertySet& settings) override;
    void Init() override;
    void Shutdown() override;
    void ColdReset() override;

    void InitScheduling(QVScheduler* fast, QVScheduler* slow) override;
    void InitMemMap(QVMemoryManager* memory) override;
    bool GetMappedRange(uint32 index, uint32& start, uint32& end) const override;
    void InitIndicators(void* indicatorManager) override;

    void InitCartridge(IQVDeviceCartridgePort* port) override;
    // Looks at the selected bank alone; a left window turned off through SetCartEnables still
    // counts as active here.
    bool IsLeftCartActive() const override { return mLeftBank >= 0; }
    void SetCartEnables(bool leftEnable, bool rightEnable, bool cctlEnable) override;
    void UpdateCartSense(bool) override {}

    void InitFirmware(QVFirmwareManager* firmware) override;
    bool ReloadFirmware() override;
    bool GetWritableFirmwareDesc(uint32 index, KQStringW& desc) const override;
    bool IsWritableFirmwareDirty(uint32 index) const override;
    void SaveWritableFirmware(uint32 index, IKQStream& stream) override;
    bool IsFirmwarePresent() const { return mbFirmwarePresent; }
    QVDeviceFirmwareStatus GetFirmwareStatus() const override {
        return mbFirmwarePresent ? kQVDeviceFirmwareStatus_OK : kQVDeviceFirmwareStatus_Missing;
    }

    // There is a single bus with id 0; other ids give null, and other indexes give -1.
    IQVDeviceBus* GetDeviceBusById(sint32 id) override { return id == 0 ? this : nullptr; }
    sint32 GetDeviceBusIdByIndex(uint32 index) override { return index == 0 ? 0 : -1; }
    const wchar_t* GetBusName() const override { return L"IDE/CompactFlash Bus"; }
    const char* GetBusTag() const override { return "idebus"; }
    const char* GetSupportedType(uint32 index) const override { return index ? nullptr : "harddisk"; }
    void GetChildDevices(kqfastvector<IQVDevice*>& devices) override;
    void AddChildDevice(IQVDevice* device) override;
    void RemoveChildDevice(IQVDevice* device) override;

    void GetSnapshotStatus(QVSnapshotStatus& status) const override;
    void LoadState(const IQVObjectState* state, QVSnapshotContext& context) override;
    kqrefptr<IQVObjectState> SaveState(QVSnapshotContext& context) const override;

    // The mask keeps the index within the two drives, so 2 gives the first drive again.
    QVIDEEmulator& GetDrive(int index) { return mDrives[index & 1]; }
    // Null on a plain MyIDE, as is GetRAM.
    uint8* GetFlash() { return mFlash.get(); }
    uint8* GetRAM() { return mRAM.get(); }
    sint32 GetLeftBank() const { return mLeftBank; }
    sint32 GetRightBank() const { return mRightBank; }

private:
    sint32 OnRead(uint32 address);
    sint32 OnDebugRead(uint32 address);
    bool OnWrite(uint32 address, uint8 value);
    sint32 OnRead2(uint32 address);
    sint32 OnDebugRead2(uint32 address);
    bool OnWrite2(uint32 address, uint8 value);
    sint32 ReadRegisters2(uint32 address, bool debug);
    void WriteCFControl(uint8 value);
    sint32 OnFlashRead(uint32 address);
    sint32 OnFlashDebugRead(uint32 address);
    bool OnFlashWrite(uint32 address, uint8 value);
    uint32 FlashOffset(uint32 address) const;
    void AfterFlashWrite();
    void SetLeftBank(sint32 bank);
    void SetRightBank(sint32 bank);
    void UpdateWindow(bool left);
    void UpdateResetLines();
    QVIDEEmulator* ReadDrive();

    const bool mbVersion2;
    const bool mbCartridgePage;
    bool mbCPLDv2 = false;
    // Slot i belongs to mDrives[i]. The drives always exist, so a null slot is what marks one as
    // absent.
    IQVDevice* mpSlots[2] = {};  // one reference each
    QVIDEEmulator mDrives[2];
    bool mbSelect2 = false;
    bool mbCFPower = true;
    bool mbCFReset = false;
    bool mbCFAltReg = false;
    // Levels from the latest card control write. WriteCFControl compares against them to find
    // rising edges.
    bool mbLastBit1 = false;
    bool mbLastBit0 = false;
    // Six-bit bank registers as last written. They hold their value while the window is off, when
    // the bank below is -1.
    uint8 mLeftRegister = 0;
    uint8 mRightRegister = 0;
    uint8 mBankControl = 0x30;
    // Window bank: the class in bits 9-8 and the 8 KB bank in bits 5-0, or -1 when off. 0x105 is
    // class 1, bank 5, which starts at RAM offset 0xA000.
    sint32 mLeftBank = 0;
    sint32 mRightBank = -1;
    // Start of the 128-byte keyhole within RAM or flash; a multiple of 128, up to 0x7FF80.
    uint32 mKeyholeOffset = 0;
    // Enables received through SetCartEnables. A window is visible only if its enable is set and
    // its bank is not negative.
    bool mbLeftEnabled = true;
    bool mbRightEnabled = true;
    bool mbCCTLEnabled = true;
    bool mbFirmwarePresent = false;
    // Allocated once in the constructor and never replaced, because the memory layers and the
    // flash chip hold raw pointers into it.
    std::unique_ptr<uint8[]> mFlash;
    std::unique_ptr<uint8[]> mRAM;
    // Works on the memory of mFlash. Being declared after it, the chip is destroyed first.
    QVFlashEmulator mFlashChip;

    IQVDeviceCartridgePort* mpPort = nullptr;
    uint32 mPortSlot = 0;
    // True between AddCartridge and RemoveCartridge; mPortSlot has meaning only during that time.
    bool mbOnPort = false;
    QVFirmwareManager* mpFirmware = nullptr;
    IQVDeviceIndicatorManager* mpIndicators = nullptr;
    QVMemoryManager* mpMemory = nullptr;
    QVScheduler* mpScheduler = nullptr;
    // The layers are created in Init and deleted in Shutdown. On a plain MyIDE just mpControl is
    // set, and UpdateWindow relies on the null window pointers to stop early.
    QVMemoryLayer* mpControl = nullptr;
    QVMemoryLayer* mpLeftWindow = nullptr;
    QVMemoryLayer* mpRightWindow = nullptr;
    QVMemoryLayer* mpLeftFlash = nullptr;
    QVMemoryLayer* mpRightFlash = nullptr;
};

bool QVCreateDeviceMyIDED1xx(const QVPropertySet& settings, IQVDevice** device);
bool QVCreateDeviceMyIDED5xx(const QVPropertySet& settings, IQVDevice** device);
bool QVCreateDeviceMyIDE2(const QVPropertySet& settings, IQVDevice** device);
