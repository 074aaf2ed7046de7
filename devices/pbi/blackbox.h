// The Black Box on the parallel bus: a SCSI host port for up to eight hard disks, battery-backed
// static RAM seen a page at a time at $D600 (8, 32 or 64 KB), a parallel printer port, a 6551
// serial port, a port for its floppy board, two front-panel buttons and eight DIP switches, all
// driven by its own banked ROM (2 KB at a time at $D800). Its registers fill page $D1: the ACIA,
// the floppy board's VIA, its own VIA (SCSI and printer), its own PIA (RAM page, ROM half, DIP
// switches, serial handshake lines) and the status/ROM bank register. It takes no part in the
// parallel bus's device selection: the page and the windows are always there, and its interrupt
// goes straight to the machine's interrupt line. Four child buses: 0 serial port, 1 SCSI,
// 2 printer, 3 floppy board. Emulation thread only.
#pragma once

#include <base/types.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <core/devicesnapshot.h>
#include <core/scheduler.h>
#include <core/serialization.h>
#include <devices/drives/chips/acia6551.h>
#include <devices/drives/chips/scsi.h>
#include <devices/drives/chips/via6522.h>
#include <devices/printer/portprintout.h>
#include <devices/storage/scsidisklist.h>
#include <machine/machinedevices.h>
#include <machine/pia.h>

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

// What the Black Box reaches of a floppy board on its floppy port: the board's VIA, by the low
// byte of the register address (the board catches up with the computer first).
class IQVBlackBoxFloppyPort {
public:
    static constexpr uint32 kTypeID = 0x95261C0D;

    virtual uint8 ReadByteVIA(uint8 address) = 0;
    virtual void WriteByteVIA(uint8 address, uint8 value) = 0;
    virtual uint8 DebugReadByteVIA(uint8 address) = 0;

protected:
    ~IQVBlackBoxFloppyPort() = default;
};

class QVSaveStateBlackBox final : public QVSnapExchangeObject<QVSaveStateBlackBox, "QVSaveStateBlackBox"> {
public:
    template<class T>
    void Exchange(T& rw);

    uint8 mROMLowBank = 0;
    kqrefptr<QVSaveStatePia> mpPIA;
    kqrefptr<QVSaveStateSCSIBus> mpSCSIBus;
    kqrefptr<QVSaveStateMemoryBuffer> mpRAM;
};

class QVBlackBoxEmulator final
    : public QVDeviceT<IQVDeviceMemMap, IQVDeviceFirmware, IQVDeviceIRQSource, IQVDeviceScheduling,
                       IQVDeviceButtons, IQVDeviceParent, IQVDeviceIndicators, IQVDeviceSnapshot>,
      public QVDeviceBus,
      public IQVSCSIBusMonitor,
      public IQVSchedulerCallback {
public:
    static constexpr uint32 kROMSize = 0x10000;
    static constexpr uint32 kRAMSize = 0x10000;
    static constexpr uint32 kMaxDisks = QVSCSIDiskList::kMaxDisks;
    static constexpr uint32 kButtonCycles = 170000;
    // The PIA's registers by the low two address bits.
    static constexpr uint8 kPIAAddressSwap[4] = {0, 2, 1, 3};

    QVBlackBoxEmulator();
    ~QVBlackBoxEmulator() override;

    void* AsInterface(uint32 id) override;
    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettings(QVPropertySet& settings) override;
    bool SetSettings(const QVPropertySet& settings) override;
    void Init() override;
    void Shutdown() override;
    void ColdReset() override;
    void WarmReset() override;

    void InitMemMap(QVMemoryManager* memory) override;
    bool GetMappedRange(uint32 index, uint32& start, uint32& end) const override;

    void InitFirmware(QVFirmwareManager* firmware) override;
    bool ReloadFirmware() override;
    QVDeviceFirmwareStatus GetFirmwareStatus() const override {
        return mbFirmwarePresent ? kQVDeviceFirmwareStatus_OK : kQVDeviceFirmwareStatus_Missing;
    }

    void InitIRQSource(QVIRQController* irq) override;
    void InitScheduling(QVScheduler* fast, QVScheduler* slow) override;
    void InitIndicators(void* indicatorManager) override;

    // Buttons 0 "Dump Screen" and 1 "Menu": a press holds the line for kButtonCycles.
    uint32 GetSupportedButtons() const override { return 3; }
    bool IsButtonDepressed(uint32) const override { return false; }
    void ActivateButton(uint32 button, bool down) override;

    // ---- child buses: 0 serial port, 1 SCSI (this), 2 printer, 3 floppy board ------------------
    IQVDeviceBus* GetDeviceBusById(sint32 id) override;
    sint32 GetDeviceBusIdByIndex(uint32 index) override { return index < 4 ? (sint32)index : -1; }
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
    uint8 GetRAMPage() const { return mRAMPage; }
    uint8 GetStatus() const { return mStatus; }
    uint8 GetDIPSwitches() const { return mDIPSwitches; }
    bool IsLargeFirmware() const { return mbLargeFirmware; }
    uint32 GetDiskCount() const { return mDisks.GetCount(); }
    IQVDevice* GetDiskDevice(uint32 id) const { return mDisks.GetDevice(id); }
    IQVSCSIDiskDevice* GetDiskTarget(uint32 id) const { return mDisks.GetTarget(id); }
    const uint8* GetROM() const { return mROM.get(); }
    uint8* GetRAM() { return mRAM.get(); }
    QVPIAEmulator& GetPIA() { return mPIA; }
    QVVIA6522Emulator& GetVIA() { return mVIA; }
    QVSCSIBusEmulator& GetSCSIBus() { return mSCSIBus; }

private:
    sint32 OnRead(uint32 address);
    sint32 OnDebugRead(uint32 address);
    bool OnWrite(uint32 address, uint8 value);
    void SetROMBank(uint8 bank);
    void UpdateRAMWindow();
    void UpdateDIPSwitches();
    static void OnPIAOutput(void* data, uint32 output);
    void PIAOutputChanged(uint32 output);
    static void OnVIAOutput(void* context, uint32 output);
    void VIAOutputChanged(uint32 output);
    void UpdateStatusInterrupt(uint8 bit, bool active);
    void SendTerminalState();
    void OnSerialAttach();
    void OnSerialDetach();
    void OnSerialStatus(const QVDeviceSerialStatus& status);
    void OnACIAReceiveReady();
    void PrintByte(uint8 value);
    void OnFloppyAttach();
    void OnFloppyDetach();

    std::unique_ptr<uint8[]> mROM;
    std::unique_ptr<uint8[]> mRAM;
    uint8 mROMBank = 0x10;
    uint8 mRAMPage = 0;
    uint8 mStatus = 12;
    uint8 mDIPSwitches = 15;
    uint32 mRAMSizeKB = 8;  // the setting; the page mask and 64 KB option follow at the next page change
    bool mb64K = false;
    uint8 mRAMPageMask = 31;
    bool mbLargeFirmware = false;
    bool mb256Blocks = false;
    bool mbFirmwarePresent = false;
    uint8 mSerialLines = 0;
    bool mbDTR = false;
    bool mbRTS = false;
    bool mbPrinterStrobe = true;
    uint32 mPIAOutput = 0;
    bool mbIRQAsserted = false;

    QVPIAEmulator mPIA;
    int mPIAInput = -1;
    int mPIAOutputIndex = -1;
    QVVIA6522Emulator mVIA;
    QVACIA6551Emulator mACIA;
    QVSCSIBusEmulator mSCSIBus;
    QVSCSIDiskList mDisks;
    QVDeviceBusSingleChild mSerialBus;
    QVDeviceBusSingleChild mParallelBus;
    QVDeviceBusSingleChild mFloppyBus;
    IQVDeviceSerial* mpSerial = nullptr;  // holds one reference
    QVPortPrintout mPrintout;
    IQVBlackBoxFloppyPort* mpFloppy = nullptr;

    QVFirmwareManager* mpFirmware = nullptr;
    IQVDeviceIndicatorManager* mpIndicators = nullptr;
    QVIRQController* mpIRQ = nullptr;
    uint32 mIRQMask = 0;
    QVScheduler* mpScheduler = nullptr;
    QVEvent* mpButtonEvents[2] = {};
    QVMemoryManager* mpMemory = nullptr;
    QVMemoryLayer* mpIOLayer = nullptr;
    QVMemoryLayer* mpRAMLayer = nullptr;
    QVMemoryLayer* mpROMLayer = nullptr;
};

bool QVCreateDeviceBlackBoxEmulator(const QVPropertySet& settings, IQVDevice** device);
