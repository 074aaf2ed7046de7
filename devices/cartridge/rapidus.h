// The Rapidus accelerator on the parallel bus: a 65C816 at 11 (or 23) times the machine clock in
// place of the 6502, 512 KB of fast SRAM shadowing the low 64 KB and filling banks 1-7, 31 MB
// of SDRAM, a 512 KB flash with its own OS and boot code, a 2 KB core PBI firmware, a 256-byte
// I2C EEPROM and a trap on the hardware page. It starts in 6502 mode offering only its boot
// firmware and its FPGA registers ($D190-$D193); software configures it and switches to the
// 65C816, after which its registers live at $FF0000. Emulation thread only.
#pragma once

#include <base/types.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <devices/drives/chips/flash.h>
#include <machine/machinedevices.h>
#include <machine/pbimanager.h>

#include <memory>

class IQVDeviceIndicatorManager;
class IQVDevicePIA;
class IQVSystemController;
class QVFirmwareManager;
class QVMemoryLayer;
class QVMemoryManager;
class QVScheduler;

// The inline Init methods just store the service they are given, and those pointers start out
// null, so a service is unavailable until its call has come. IQVPBIDevice is a base of its own
// beside the interfaces listed in QVDeviceT, so a pointer to it comes from a proper conversion or
// AsInterface, not from a reinterpreted device pointer.
class QVRapidusDevice final
    : public QVDeviceT<IQVDeviceScheduling, IQVDeviceMemMap, IQVDeviceFirmware, IQVDeviceIndicators,
                       IQVDevicePBIConnection, IQVDeviceSystemControl, IQVDeviceDiagnostics>,
      public IQVPBIDevice {
public:
    static constexpr uint32 kFlashSize = 0x80000;
    // Eight banks of 64 KB: 0x80000 / 0x10000 = 8, so bank 7 ends exactly at the end of the array.
    static constexpr uint32 kSRAMSize = 0x80000;
    // 31 times 0x100000 bytes. A 65C816 addresses 16 MB in total, so this memory cannot all be
    // visible at once.
    static constexpr uint32 kSDRAMSize = 0x1F00000;
    static constexpr uint32 kCoreFirmwareSize = 0x800;
    static constexpr uint32 kEEPROMSize = 256;
    // Sizes both mpSRAMWindows and mpWriteThrough, so changing it changes the two arrays together.
    static constexpr uint32 kSRAMWindowCount = 6;
    static constexpr const char* kEEPROMName = "Rapidus EEPROM";

    QVRapidusDevice();
    ~QVRapidusDevice() override;

    void* AsInterface(uint32 id) override;
    void GetDeviceInfo(QVDeviceInfo& info) override;
    void Init() override;
    void Shutdown() override;
    void ColdReset() override;
    void WarmReset() override;

    void InitScheduling(QVScheduler* fast, QVScheduler* slow) override;
    // Stores the pointer and creates no layers, so the layer pointers below are still null when
    // this returns.
    void InitMemMap(QVMemoryManager* memory) override { mpMemory = memory; }
    bool GetMappedRange(uint32 index, uint32& start, uint32& end) const override;
    void InitIndicators(void* indicatorManager) override;

    void InitFirmware(QVFirmwareManager* firmware) override { mpFirmware = firmware; }
    bool ReloadFirmware() override;
    bool GetWritableFirmwareDesc(uint32 index, KQStringW& desc) const override;
    bool IsWritableFirmwareDirty(uint32 index) const override;
    void SaveWritableFirmware(uint32 index, IKQStream& stream) override;
    // There are just two answers: a false mbFirmwareUsable, which is also its initial value,
    // reports Missing, so an image that is present but unusable is not told apart from an absent
    // one.
    QVDeviceFirmwareStatus GetFirmwareStatus() const override {
        return mbFirmwareUsable ? kQVDeviceFirmwareStatus_OK : kQVDeviceFirmwareStatus_Missing;
    }

    void InitPBI(IQVDevicePBIManager* pbi) override { mpPBI = pbi; }
    void GetPBIDeviceInfo(QVPBIDeviceInfo& info) const override;
    void SelectPBIDevice(bool enable) override;
    // Follows the selection flag directly, so the overlay state has no copy of its own that could
    // drift from IsSelected().
    bool IsPBIOverlayActive() const override { return mbSelected; }
    // Returns the bus value untouched, so this device contributes no status bits of its own,
    // whatever the second argument says.
    uint8 ReadPBIStatus(uint8 busValue, bool) override { return busValue; }

    void InitSystemControl(IQVSystemController* controller) override { mpController = controller; }
    void SetROMLayers(QVMemoryLayer*, QVMemoryLayer*, QVMemoryLayer*, QVMemoryLayer*, QVMemoryLayer*,
                      const void*) override;
    void OnU1MBConfigPreLocked(bool) override;

    void DumpStatus(QVConsoleOutput& output) override;

    // Bit 6 set means the 6502 is in charge. The initial 0x40 gives 0x40 & 0x40, which is nonzero,
    // so a new device starts in that mode; a value of 0x80 or 0x00 would mean the 65C816.
    bool Is6502Mode() const { return (mFPGAConfig & 0x40) != 0; }
    uint8 GetFPGAConfig() const { return mFPGAConfig; }
    uint8 GetMCR() const { return mMCR; }
    uint8 GetHPCR() const { return mHPCR; }
    uint8* GetEEPROM() { return mEEPROM; }
    // This getter and the next two lend out a buffer the device owns: the caller must not free it
    // or keep it beyond the device, and gets null while the buffer is not allocated. GetEEPROM
    // differs, as its array lives inside the object.
    uint8* GetSRAM() { return mSRAM.get(); }
    uint8* GetSDRAM() { return mSDRAM.get(); }
    uint8* GetFlash() { return mFlashImage.get(); }
    bool IsSelected() const { return mbSelected; }

private:
    sint32 OnLowRead(uint32 address);
    sint32 OnLowDebugRead(uint32 address);
    bool OnLowWrite(uint32 address, uint8 value);
    sint32 OnHighRead(uint32 address);
    sint32 OnHighDebugRead(uint32 address);
    bool OnHighWrite(uint32 address, uint8 value);
    sint32 OnProtectRead(uint32 address);
    sint32 OnProtectDebugRead(uint32 address);
    bool OnProtectWrite(uint32 address, uint8 value);
    sint32 OnMirrorRead(uint32 address);
    sint32 OnMirrorDebugRead(uint32 address);
    bool OnMirrorWrite(uint32 address, uint8 value);
    bool OnWriteThrough(uint32 address, uint8 value);
    sint32 OnLowFlashRead(uint32 address);
    sint32 OnLowFlashDebugRead(uint32 address);
    bool OnLowFlashWrite(uint32 address, uint8 value);
    bool OnHighFlashWrite(uint32 address, uint8 value);
    void AfterFlashAccess(bool stateChanged, bool write);

    // Static, so it has no object of its own; the data pointer is its only route to a particular
    // device.
    static void OnPIAOutput(void* data, uint32 outputState);

    void WriteMCR(uint8 value);
    void WriteI2CCommand(uint8 value);
    void SwitchCPU();
    void UpdateSRAMWindows(uint32 mask);
    void UpdateLowFlashWindow();
    void UpdatePBIFirmwareWindow();
    void UpdateBankedSDRAMWindow();
    void UpdateKernel();
    void UpdateHardwareProtect();
    void UpdateCPUMode();
    void UpdateSelectionLayers();

    // The four large buffers live on the heap and start null, while the EEPROM is part of the
    // object and starts as zeros. They are freed with the device.
    std::unique_ptr<uint8[]> mFlashImage;
    std::unique_ptr<uint8[]> mSRAM;
    std::unique_ptr<uint8[]> mSDRAM;
    std::unique_ptr<uint8[]> mCoreFirmware;
    uint8 mEEPROM[kEEPROMSize] = {};
    QVFlashEmulator mFlash;

    // Just bit 6 is set at construction, which is the bit Is6502Mode() tests.
    uint8 mFPGAConfig = 0x40;
    uint8 mLowFlashBank = 0;
    uint8 mMCR = 0xFF;
    uint8 mCMCR = 0;
    uint8 mSDRAMControl = 0xFF;
    uint8 mAddOnControl = 0;
    uint8 m6502Control = 0;
    uint8 mHPCR = 0;
    uint8 mI2CState = 0;
    uint8 mI2CData = 0;
    uint8 mEEPROMAddress = 0;
    bool mbSelected = false;
    uint32 mLowFlashOffset = 0;
    bool mbFirmwareUsable = false;
    int mPIAOutput = -1;

    // Plain pointers carry no ownership by themselves; destroying these members releases nothing.
    QVScheduler* mpScheduler = nullptr;
    QVMemoryManager* mpMemory = nullptr;
    QVFirmwareManager* mpFirmware = nullptr;
    IQVDeviceIndicatorManager* mpIndicators = nullptr;
    IQVDevicePBIManager* mpPBI = nullptr;
    bool mbOnPBI = false;
    IQVSystemController* mpController = nullptr;
    IQVDevicePIA* mpPIA = nullptr;
    QVDeviceVirtualStorage mStorage;

    // Entries in this array and the next share an index range of 0 to kSRAMWindowCount - 1, and
    // all start null.
    QVMemoryLayer* mpSRAMWindows[kSRAMWindowCount] = {};
    QVMemoryLayer* mpWriteThrough[kSRAMWindowCount] = {};
    QVMemoryLayer* mpSRAMLayer = nullptr;
    QVMemoryLayer* mpSDRAMLayer = nullptr;
    QVMemoryLayer* mpBankedSDRAMLayer = nullptr;
    QVMemoryLayer* mpLowFlashLayer = nullptr;
    QVMemoryLayer* mpLowFlashControl = nullptr;
    QVMemoryLayer* mpHighFlashLayer = nullptr;
    QVMemoryLayer* mpHighFlashControl = nullptr;
    QVMemoryLayer* mpPBIFirmwareLayer = nullptr;
    QVMemoryLayer* mpProtectLayer = nullptr;
    QVMemoryLayer* mpLowRegisters = nullptr;
    QVMemoryLayer* mpHighRegisters = nullptr;
    QVMemoryLayer* mpMirrorLayer = nullptr;
};

bool QVCreateDeviceRapidus(const QVPropertySet& settings, IQVDevice** device);
