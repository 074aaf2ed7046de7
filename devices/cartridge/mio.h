// The MIO board on the parallel bus: a SCSI host adapter for up to eight hard disks (256-byte
// blocks), a 6551 serial port, a parallel printer port, 1 MB of RAM seen a page at a time at
// $D600 and 8 KB of firmware ROM seen 2 KB at a time at $D800. Its registers sit at
// $D1C0-$D1FF (the ACIA at $D1C0-$D1DF, the board's four registers repeated every four bytes
// from $D1E0); it takes no part in the parallel bus's device selection. Three child buses:
// 0 serial port, 1 SCSI, 2 printer. Emulation thread only.
#pragma once

#include <base/types.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <core/devicesnapshot.h>
#include <core/scheduler.h>
#include <core/serialization.h>
#include <devices/drives/chips/acia6551.h>
#include <devices/drives/chips/scsi.h>
#include <devices/printer/portprintout.h>
#include <devices/storage/scsidisklist.h>
#include <machine/machinedevices.h>

#include <memory>
#include <vector>

class IQVBlockDevice;
class IQVDeviceIndicatorManager;
class IQVDeviceSerial;
class IQVPrinterOutput;
class IQVSCSIDiskDevice;
class QVFirmwareManager;
class QVIRQController;
class QVMemoryLayer;
class QVMemoryManager;
struct QVDeviceSerialStatus;

class QVSaveStateMIO final : public QVSnapExchangeObject<QVSaveStateMIO, "QVSaveStateMIO"> {
public:
    template<class T>
    void Exchange(T& rw);

    uint8 mDataOut = 0;
    uint8 mRAMPage = 0;    // RAM page bits 0-7
    uint8 mControl1 = 0;   // the $D1E2 value
    uint8 mControl2 = 0;   // the $D1E3 value: 4 << ROM bank, 0 with the window off
    kqrefptr<QVSaveStateACIA6551> mpACIA;
    kqrefptr<QVSaveStateMemoryBuffer> mpRAM;
};

class QVMIOEmulator final
    : public QVDeviceT<IQVDeviceMemMap, IQVDeviceFirmware, IQVDeviceIRQSource, IQVDeviceScheduling,
                       IQVDeviceParent, IQVDeviceIndicators, IQVDeviceSnapshot>,
      public QVDeviceBus,
      public IQVSCSIBusMonitor,
      public IQVSchedulerCallback {
public:
    static constexpr uint32 kROMSize = 0x2000;
    static constexpr uint32 kRAMSize = 0x100000;
    static constexpr uint32 kMaxDisks = QVSCSIDiskList::kMaxDisks;
    static constexpr uint8 kROMWindowOff = 0xFF;

    QVMIOEmulator();
    ~QVMIOEmulator() override;

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void Init() override;
    void Shutdown() override;
    void ColdReset() override;
    void WarmReset() override;

    void InitMemMap(QVMemoryManager* memory) override;
    bool GetMappedRange(uint32 index, uint32& start, uint32& end) const override;

    void InitFirmware(QVFirmwareManager* firmware) override;
    bool ReloadFirmware() override;
    QVDeviceFirmwareStatus GetFirmwareStatus() const override {
        return mbFirmwareUsable ? kQVDeviceFirmwareStatus_OK : kQVDeviceFirmwareStatus_Missing;
    }

    void InitIRQSource(QVIRQController* irq) override;
    void InitScheduling(QVScheduler* fast, QVScheduler* slow) override;
    void InitIndicators(void* indicatorManager) override;

    // ---- child buses: 0 serial port, 1 SCSI (this), 2 printer ----------------------------------
    IQVDeviceBus* GetDeviceBusById(sint32 id) override;
    sint32 GetDeviceBusIdByIndex(uint32 index) override { return index < 3 ? (sint32)index : -1; }
    const wchar_t* GetBusName() const override { return L"SCSI Bus"; }
    const char* GetBusTag() const override { return "scsibus"; }
    const char* GetSupportedType(uint32 index) const override { return index ? nullptr : "harddisk"; }
    void GetChildDevices(kqfastvector<IQVDevice*>& devices) override;
    void GetChildDevicePrefix(uint32 index, KQStringW& text) override;
    void AddChildDevice(IQVDevice* device) override;
    void RemoveChildDevice(IQVDevice* device) override;

    // ---- save states ----------------------------------------------------------------------------
    void GetSnapshotStatus(QVSnapshotStatus& status) const override;
    void LoadState(const IQVObjectState* state, QVSnapshotContext& context) override;
    kqrefptr<IQVObjectState> SaveState(QVSnapshotContext& context) const override;

    void OnSCSIControlStateChanged(uint32 state) override;
    void OnScheduledEvent(uint32 id) override;

    uint8 GetROMBank() const { return mROMBank; }
    uint32 GetRAMPage() const { return mRAMPage; }
    bool IsRAMWindowEnabled() const { return mbRAMWindow; }
    uint8 GetSCSIStatus() const { return mSCSIStatus; }
    uint8 GetIRQStatus() const { return mIRQStatus; }
    uint32 GetDiskCount() const { return mDisks.GetCount(); }
    // The SCSI target at an id, null when none.
    IQVSCSIDiskDevice* GetDiskTarget(uint32 id) const { return mDisks.GetTarget(id); }
    IQVDevice* GetDiskDevice(uint32 id) const { return mDisks.GetDevice(id); }
    const uint8* GetROM() const { return mROM.get(); }
    uint8* GetRAM() { return mRAM.get(); }
    QVSCSIBusEmulator& GetSCSIBus() { return mSCSIBus; }
    QVACIA6551Emulator& GetACIA() { return mACIA; }

private:
    sint32 OnRead(uint32 address);
    sint32 OnDebugRead(uint32 address);
    bool OnWrite(uint32 address, uint8 value);
    void WriteControl1(uint8 value);
    void WriteControl2(uint8 value);
    void SetDataLines(bool drive);
    void SetSCSILine(uint32 line, bool asserted);
    void UpdateSCSIStatus(uint32 state);
    void UpdateRAMWindow();
    void SetIRQ(bool asserted);
    void OnACIAInterrupt(bool asserted);
    void OnACIAReceiveReady();
    void OnACIATransmit(uint8 value, uint32 baudRate);
    void OnACIAControl(bool rts, bool dtr);
    void OnSerialAttach();
    void OnSerialDetach();
    void OnSerialStatus(const QVDeviceSerialStatus& status);
    void PrintByte(uint8 value);

    std::unique_ptr<uint8[]> mROM;
    std::unique_ptr<uint8[]> mRAM;
    uint8 mROMBank = kROMWindowOff;
    uint32 mRAMPage = 0;  // 12 bits
    uint8 mDataIn = 0xFF;
    uint8 mDataOut = 0xFF;
    uint8 mSCSIStatus = 0xBF;
    uint8 mIRQStatus = 0x07;
    uint32 mSCSIState = 0;  // the bus's lines as last reported
    bool mbRAMWindow = false;
    bool mbSEL = false;
    bool mbPrinterIRQEnabled = false;
    bool mbACIAInterrupt = false;
    bool mbStrobe = true;
    bool mbLastRTS = false;
    bool mbLastDTR = false;
    bool mbFirmwareUsable = false;
    bool mbIRQAsserted = false;

    QVACIA6551Emulator mACIA;
    QVSCSIBusEmulator mSCSIBus;
    QVSCSIDiskList mDisks;
    QVDeviceBusSingleChild mSerialBus;
    QVDeviceBusSingleChild mParallelBus;
    IQVDeviceSerial* mpSerial = nullptr;
    QVPortPrintout mPrintout;

    QVFirmwareManager* mpFirmware = nullptr;
    IQVDeviceIndicatorManager* mpIndicators = nullptr;
    QVIRQController* mpIRQ = nullptr;
    uint32 mIRQMask = 0;
    QVScheduler* mpScheduler = nullptr;
    QVScheduler* mpSlowScheduler = nullptr;
    QVEvent* mpEvent = nullptr;
    QVMemoryManager* mpMemory = nullptr;
    QVMemoryLayer* mpIOLayer = nullptr;
    QVMemoryLayer* mpRAMLayer = nullptr;
    QVMemoryLayer* mpROMLayer = nullptr;
};

bool QVCreateDeviceMIO(const QVPropertySet& settings, IQVDevice** device);
