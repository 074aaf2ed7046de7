// The SIDE 3 cartridge: 8 MB of flash and up to 8 MB of RAM through the two cartridge windows,
// a register file at $D5F0-$D5FF with a 128-byte RAM window at $D500, cartridge emulation
// (standard, Williams, XEGS/Bounty Bob, MegaCart banking of images copied into flash or RAM),
// an SPI port to an SD card and an MCP7951x clock, and a DMA engine inside the cartridge RAM and
// between it and the card. side3.cpp holds the shell, registers and windows; side3sd.cpp the
// SPI port and the card; side3dma.cpp the DMA engine, save state and status dump.
// Emulation thread only.
#pragma once

#include <base/types.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <core/devicesnapshot.h>
#include <core/scheduler.h>
#include <core/serialization.h>
#include <devices/drives/chips/flash.h>
#include <devices/drives/chips/rtcmcp7951x.h>
#include <machine/machinedevices.h>

#include <initializer_list>
#include <memory>

class IQVBlockDevice;
class IQVDeviceIndicatorManager;
class QVFirmwareManager;
class QVMemoryLayer;
class QVMemoryManager;

class QVSaveStateSIDE3 final : public QVSnapExchangeObject<QVSaveStateSIDE3, "QVSaveStateSIDE3"> {
public:
    template<class T>
    void Exchange(T& rw);

    uint8 mPrimary[12] = {};
    uint8 mDMA[12] = {};
    uint8 mEmu[12] = {};
    uint8 mCommon[4] = {};
    uint8 mFlashBankLatch = 0;
    kqrefptr<QVSaveStateMemoryBuffer> mpRAM;
    uint32 mDMACyclesPending = 0;
    uint32 mDMASource = 0;
    uint32 mDMADestination = 0;
    uint32 mDMALengthLeft = 0;
    uint32 mDMAState = 0;
    bool mbSDSPIMode = false;
    bool mbSDCRCEnabled = false;
    bool mbSDAppCommand = false;
};

class QVSIDE3Emulator final
    : public QVDeviceT<IQVDeviceScheduling, IQVDeviceMemMap, IQVDeviceCartridge, IQVDeviceIndicators,
                       IQVDeviceFirmware, IQVDeviceParent, IQVDeviceDiagnostics, IQVDeviceButtons, IQVDeviceSnapshot>,
      public QVDeviceBus,
      public IQVSchedulerCallback {
public:
    static constexpr uint32 kFlashSize = 8388608;
    static constexpr uint32 kRAMSize = 8388608;
    static constexpr uint32 kButtonMenu = 2;
    static constexpr uint32 kButtonSDX = 3;
    static constexpr uint32 kActivityCycles = 65536;

    QVSIDE3Emulator();
    ~QVSIDE3Emulator() override;

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettingsBlurb(KQStringW& text) override;
    void GetSettings(QVPropertySet& settings) override;
    bool SetSettings(const QVPropertySet& settings) override;
    void Init() override;
    void Shutdown() override;
    void ColdReset() override;

    void InitScheduling(QVScheduler* fast, QVScheduler* slow) override;
    void InitMemMap(QVMemoryManager* memory) override { mpMemory = memory; }
    bool GetMappedRange(uint32 index, uint32& start, uint32& end) const override;
    void InitIndicators(void* indicatorManager) override;

    void InitCartridge(IQVDeviceCartridgePort* port) override;
    bool IsLeftCartActive() const override { return mbLeftActive; }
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
    const wchar_t* GetBusName() const override { return L"SD Card Bus"; }
    const char* GetBusTag() const override { return "sdbus"; }
    const char* GetSupportedType(uint32 index) const override { return index ? nullptr : "harddisk"; }
    void GetChildDevices(kqfastvector<IQVDevice*>& devices) override;
    void AddChildDevice(IQVDevice* device) override;
    void RemoveChildDevice(IQVDevice* device) override;

    void DumpStatus(QVConsoleOutput& output) override;

    uint32 GetSupportedButtons() const override { return (1u << kButtonMenu) | (1u << kButtonSDX); }
    bool IsButtonDepressed(uint32 button) const override { return button == kButtonSDX && mbSDXSwitch; }
    void ActivateButton(uint32 button, bool down) override;
    void SetSDXEnabled(bool enabled) { ActivateButton(kButtonSDX, enabled); }

    void GetSnapshotStatus(QVSnapshotStatus&) const override {}
    void LoadState(const IQVObjectState* state, QVSnapshotContext& context) override;
    kqrefptr<IQVObjectState> SaveState(QVSnapshotContext& context) const override;

    void OnScheduledEvent(uint32 id) override;

    uint8* GetFlash() { return mFlash.get(); }
    uint8* GetRAM() { return mRAM.get(); }
    QVRTCMCP7951XEmulator& GetClock() { return mClock; }
    bool IsVersion31() const { return mbVersion31; }
    // How many times the DMA progress event has fired since construction.
    uint32 GetDMAWakeCount() const { return mDMAWakeCount; }
    // The colour the green LED shows for a brightness (R * 65536 + G * 256 + B).
    static uint32 ComputeLEDColour(uint8 brightness);

private:
    enum : uint32 { kEventDMA = 1, kEventActivity = 2 };

    // ---- registers and windows (side3.cpp)
    sint32 OnRegisterRead(uint32 address);
    sint32 OnRegisterDebugRead(uint32 address);
    sint32 ReadRegister(uint32 address, bool debug);
    bool OnRegisterWrite(uint32 address, uint8 value);
    void WriteRegister(uint32 low, uint8 value);
    void WritePrimary(uint32 index, uint8 value);
    void WriteEmulation(uint32 index, uint8 value);
    void WriteCommon(uint8 value);
    void WriteWriteProtect(uint8 value);
    void WriteControl(uint8 value);
    uint8 ReadPrimary(uint32 index, bool debug);
    uint8 ReadCommon() const;
    void BankingAccess(uint32 address, sint32 value);
    bool IsEmulationOn() const { return (mEmu[7] & 0x80) != 0; }
    void BankReset();
    void UpdateWindows() {
        UpdateWindowA();
        UpdateWindowB();
    }
    void UpdateWindowA();
    void UpdateWindowB();
    void SwitchWindowAOff();
    uint32 WindowAFlashOffset(uint32 address) const;
    sint32 OnFlashRead(uint32 address);
    sint32 OnFlashDebugRead(uint32 address);
    bool OnFlashWrite(uint32 address, uint8 value);
    void OnFlashStateChange();
    sint32 OnSpecialRead(uint32 address);
    sint32 OnSpecialDebugRead(uint32 address);
    bool OnSpecialWrite(uint32 address, uint8 value);
    uint32 SpecialOffset(uint32 address) const;
    void UpdateLEDs();
    void StartActivity();

    // ---- SPI port and SD card (side3sd.cpp)
    uint8 ReadSPIData(bool debug);
    void WriteSDControl(uint8 value);
    void SPITransfer(uint8 value, bool timed);
    uint8 SDExchange(uint8 value);
    void SDResetProtocol();
    void SDProcessCommand();
    void SDNextReadBlock();
    bool SDReadSector(uint32 sector, uint8* dst);
    void SDWriteData(uint8 value);
    void SDWriteBlock();
    uint8 SDAddressCheck();
    void SDRespond(std::initializer_list<uint8> bytes);
    void SDAppendRegister(const uint8 (&reg)[16]);
    uint32 SDSectorCount() const;

    // ---- DMA engine (side3dma.cpp)
    uint8 ReadDMA(uint32 index) const;
    void WriteDMA(uint32 index, uint8 value);
    void DMAAdvance();
    void DMAStart();
    void DMAReschedule();
    void DMAStepSDToRAM();
    void DMAStepRAMToSD();
    void DMALogStart() const;

    std::unique_ptr<uint8[]> mFlash;
    std::unique_ptr<uint8[]> mRAM;
    QVFlashEmulator mFlashChip;
    QVRTCMCP7951XEmulator mClock;
    QVDeviceVirtualStorage mClockStorage;

    // Settings and switches.
    bool mbVersion31 = true;
    bool mbLEDEnable = true;
    bool mbRecovery = false;
    bool mbSDXSwitch = true;
    bool mbMenuLatch = false;
    bool mbButtonLock = false;
    bool mbColdStart = false;
    bool mbEmuForce = false;
    bool mbEmuEnable = false;
    uint8 mRegisterSet = 0;
    bool mbD500RAM = false;
    bool mbFirmwarePresent = false;
    bool mbInitialised = false;

    // Primary registers and windows.
    uint8 mLEDBrightness = 80;
    uint32 mLEDColour = 0;
    bool mbGreenControl = false;
    uint32 mRAMBankA = 0;
    uint32 mRAMBankB = 0;
    uint8 mFlashBankALow = 0;
    uint8 mFlashBankBLow = 0;
    uint32 mFlashOffsetA = 0;
    uint32 mFlashOffsetB = 0;
    uint8 mWindowControl = 0x28;
    uint8 mWriteProtect = 0x0F;

    // Cartridge emulation: 0 CCTL match, 1 CCTL mask, 2 address mask, 3 data mask, 4-5 disable
    // masks, 6 feature, 7 control, 8-9 initial banks, 10 control 2, 11 loader state.
    uint8 mEmu[12] = {};
    uint8 mVariableBank = 0;
    bool mbWindowADisabled = false;
    bool mbWindowBDisabled = false;
    bool mbRegistersHidden = false;

    uint32 mWindowALow = 0;
    uint32 mWindowAHigh = 0x1000;
    uint32 mWindowBOffset = 0;
    bool mbWindowAFlash = false;
    bool mbLeftActive = false;
    bool mbLeftEnable = true;
    bool mbRightEnable = true;
    bool mbCCTLEnable = true;

    // LEDs.
    uint32 mActivityEnd = 0;
    sint32 mReportedGreen = -2;
    sint32 mReportedRed = -2;

    // SPI port.
    uint8 mSDControl = 0x05;
    uint8 mSPIData = 0xFF;
    uint8 mSPILatched = 0xFF;
    uint8 mCRC7 = 0;
    uint64 mSPIBusyUntil = 0;
    bool mbHalfSpeed = false;

    // SD card.
    bool mbSPIMode = false;
    bool mbCRCCheck = true;
    bool mbAppCommand = false;
    uint8 mFrame[6] = {};
    uint32 mFrameCount = 0;
    uint8 mResponse[517] = {};
    uint32 mResponsePos = 0;
    uint32 mResponseLen = 0;
    uint8 mDataState = 0;
    uint32 mCurrentBlock = 0;
    uint8 mWriteBuffer[514] = {};
    uint32 mWritePos = 0;
    bool mbWriteBlockStarted = false;
    IQVDevice* mpCard = nullptr;  // one reference
    IQVBlockDevice* mpCardBlock = nullptr;

    // DMA engine.
    bool mbDMARunning = false;
    uint8 mDMAMode = 0;
    uint32 mDMASource = 0;
    uint32 mDMADestination = 0;
    uint16 mDMALength = 0;
    sint32 mDMASourceStep = 1;
    sint32 mDMADestinationStep = 1;
    uint8 mDMAAnd = 0xFF;
    uint8 mDMAXor = 0;
    uint32 mDMACurrentSource = 0;
    uint32 mDMACurrentDestination = 0;
    uint32 mDMARemaining = 0;
    uint32 mDMATimeBase = 0;
    uint32 mDMASDCounter = 0;
    uint8 mDMASDStatus = 0;
    uint32 mDMAWakeCount = 0;

    IQVDeviceCartridgePort* mpPort = nullptr;
    uint32 mPortSlot = 0;
    bool mbOnPort = false;
    QVFirmwareManager* mpFirmware = nullptr;
    IQVDeviceIndicatorManager* mpIndicators = nullptr;
    QVMemoryManager* mpMemory = nullptr;
    QVScheduler* mpScheduler = nullptr;
    QVEvent* mpDMAEvent = nullptr;
    QVEvent* mpActivityEvent = nullptr;
    QVMemoryLayer* mpRegisters = nullptr;
    QVMemoryLayer* mpWindowA = nullptr;
    QVMemoryLayer* mpWindowAHigh = nullptr;
    QVMemoryLayer* mpWindowB = nullptr;
    QVMemoryLayer* mpFlashA = nullptr;
    QVMemoryLayer* mpFlashB = nullptr;
    QVMemoryLayer* mpSpecialA = nullptr;
    QVMemoryLayer* mpSpecialB = nullptr;
};

bool QVCreateDeviceSIDE3(const QVPropertySet& settings, IQVDevice** device);
