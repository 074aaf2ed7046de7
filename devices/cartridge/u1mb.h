// The Ultimate1MB upgrade of XL/XE machines: 512 KB of flash holding the OS kernels, BASIC and
// game images, a cartridge bank area and the parallel-bus firmware; up to 1 MB of RAM through
// the MMU; a DS1305 clock; decoders for a VBXE and a SoundBoard; control over the external
// cartridge slot. Not a device of the device tree: the simulator makes one when the option is
// on. Its control registers at $D380-$D3FF stay writable until software locks them; only a
// reset unlocks them again. Emulation thread only.
#pragma once

#include <base/function.h>
#include <base/types.h>
#include <core/bussignal.h>
#include <core/device.h>
#include <core/devicesnapshot.h>
#include <core/serialization.h>
#include <devices/drives/chips/flash.h>
#include <devices/drives/chips/rtcds1305.h>
#include <machine/machinedevices.h>
#include <machine/pbimanager.h>
#include <machine/simservices.h>

#include <memory>

class QVConsoleOutput;
class QVCPUHookManager;
class QVMemoryLayer;

// Register bytes rather than decoded state: the emulator's loader feeds them through the same
// setters the register handlers use. Bank numbers, the lock and the PBI selection have no fields
// here, so a new piece of state that these bytes cannot reproduce needs its own field, with a way
// to recognise older records.
class QVSaveStateUltimate1MB final : public QVSnapExchangeObject<QVSaveStateUltimate1MB, "QVSaveStateUltimate1MB"> {
public:
    template<class T>
    void Exchange(T& rw);

    uint8 mUCTL = 0;
    uint8 mUAUX = 0;
    uint8 mUPBI = 0;
    uint8 mColdFlag = 0;
    uint8 mSDXCTL = 0;
    // The cartridge module switch (UCTL bit 4 as the CPU wrote it). Records written before it
    // was kept lack it; loading them leaves the switch as it is.
    bool mbHasSDXModule = false;
    // Meaningful only together with mbHasSDXModule; on its own, true cannot be told apart from
    // this default.
    bool mbSDXModuleEnabled = true;
};

// Register state is decoded into small byte and bool fields, and the inline getters answer
// straight from those without going through the memory manager. The machine's own objects and
// memory layers are held as raw pointers that stay null until they are handed over or set up.
class QVUltimate1MBEmulator final : public IQVUltimate1MB,
                                    public IKQUnknown,
                                    public IQVPBIDevice,
                                    public IQVDeviceCartridge,
                                    public IQVDeviceSystemControl,
                                    public IQVDeviceSnapshot {
public:
    // 0x80000 is 524288 bytes, which divides into 32 images of 16 KB, the size of one kernel
    // image.
    static constexpr uint32 kFlashSize = 0x80000;
    static constexpr const char* kClockStorageName = "Ultimate1MB clock";

    QVUltimate1MBEmulator();
    ~QVUltimate1MBEmulator() override;

    // A copy would carry the same raw layer pointers and the same mbROMMappingHookAdded flag, so
    // two objects would act on one set of layers and hooks.
    QVUltimate1MBEmulator(const QVUltimate1MBEmulator&) = delete;
    QVUltimate1MBEmulator& operator=(const QVUltimate1MBEmulator&) = delete;

    // The result must be the address of the requested base, converted before it becomes void*.
    // With several base classes their subobjects lie at different addresses, so returning plain
    // this for each id would hand out wrong pointers.
    void* AsInterface(uint32 id) override;

    // IQVUltimate1MB
    IKQUnknown& GetUnknown() override { return *this; }
    // The objects passed in are not owned and must outlive their use here. The cartridge port and
    // the system controller arrive separately, through InitCartridge() and InitSystemControl(), so
    // either may still be null after this call.
    void Init(void* ram, QVMMUEmulator* mmu, QVPBIManager* pbi, QVMemoryManager* memory, IQVUIRenderer* ui,
              QVScheduler* scheduler, QVCPUHookManager* hooks, QVDeviceManager* devices) override;
    void Shutdown() override;
    void ColdReset() override;
    void WarmReset() override;
    bool LoadFirmware(QVFirmwareManager& firmware, uint64 id) override;
    bool LoadFirmware(const void* data, uint32 length) override;
    void SaveFirmware(const wchar_t* path) override;
    bool IsFirmwareDirty() const override { return mFlash.mbDirty; }
    // Holds a single callback, so a second call replaces the first. Setting it does not invoke it;
    // read GetVBXEPage() for the page in force at that moment.
    void SetOnVBXEPageChanged(kqfunction<void()> fn) override { mOnVBXEPageChanged = std::move(fn); }
    void SetOnSoundBoardPageChanged(kqfunction<void()> fn) override { mOnSoundBoardChanged = std::move(fn); }
    bool IsIORAMEnabled() const override { return mbIORAMEnabled; }
    bool IsPBIOverlayActive() const override { return mbPBISelected; }
    bool IsSoundBoardEnabled() const override { return mbSoundBoardEnabled; }
    uint8 GetVBXEPage() const override { return mVBXEPage; }
    void SaveState(IQVObjectState** out, QVSnapshotContext& context) const override;
    void LoadState(const IQVObjectState* state, QVSnapshotContext& context) override;

    // IQVPBIDevice
    void GetPBIDeviceInfo(QVPBIDeviceInfo& info) const override;
    void SelectPBIDevice(bool selected) override;
    // Hands the bus value back unchanged, so this device contributes no status bits of its own.
    uint8 ReadPBIStatus(uint8 busValue, bool) override { return busValue; }

    // IQVDeviceCartridge
    void InitCartridge(IQVDeviceCartridgePort* port) override { mpCartPort = port; }
    // Reports this device's own window only; what lies downstream is kept apart in mbCartSense.
    bool IsLeftCartActive() const override { return IsCartWindowActive(); }
    void SetCartEnables(bool, bool, bool) override {}
    void UpdateCartSense(bool leftActiveDownstream) override { mbCartSense = leftActiveDownstream; }

    // IQVDeviceSystemControl
    void InitSystemControl(IQVSystemController* controller) override { mpController = controller; }
    void SetROMLayers(QVMemoryLayer* lowerKernel, QVMemoryLayer* upperKernel, QVMemoryLayer* basic,
                      QVMemoryLayer* selfTest, QVMemoryLayer* game, const void* kernelImage) override;
    void OnU1MBConfigPreLocked(bool) override {}

    // IQVDeviceSnapshot
    void GetSnapshotStatus(QVSnapshotStatus&) const override {}
    // The device snapshot interface wants the state returned, while IQVUltimate1MB wants it
    // through an out parameter. Both overloads should describe the same state.
    kqrefptr<IQVObjectState> SaveState(QVSnapshotContext& context) const override;

    // Register setters, shared by the register handlers and the save-state loader.
    void SetUCTL(uint8 value);
    void SetUAUX(uint8 value);
    void SetUPBI(uint8 value);
    void SetSDXCTL(uint8 value);
    void SetKernelBank(uint8 bank);
    void SetIORAMEnabled(bool enabled);
    void SetSDXModuleEnabled(bool enabled);
    void SetSDXEnabled(bool enabled);
    void SetSDXBank(uint8 bank);
    void SetPBIBank(uint8 bank);

    void UpdateMemoryMode();
    void UpdateKernelBank();
    void UpdatePBIDevice();
    void UpdateExternalCart();
    void UpdateCartLayers();
    void UpdateFlashOverlays();
    void UpdateHooks();

    // The 16 KB kernel image in use; the flash offset the ROM-area handlers use for an address.
    const uint8* GetKernelBase() const;
    uint32 GetOSFlashOffset(uint32 address) const;

    void LoadNVRAM(IQVDeviceStorageManager& storage);
    void SaveNVRAM(IQVDeviceStorageManager& storage);

    void DumpStatus(QVConsoleOutput& out) const;
    void DumpRTCStatus(QVConsoleOutput& out) const;

    // Ownership stays with this object. Writes through the pointer bypass mFlash and so do not set
    // the mbDirty flag that IsFirmwareDirty() reports.
    uint8* GetFlash() { return mFlashImage.get(); }
    QVFlashType GetFlashType() const { return mFlashType; }
    bool IsLocked() const { return mbLocked; }
    // Both switches must be on. At construction the module switch is true but mbSDXEnabled is
    // false, so the window starts closed.
    bool IsCartWindowActive() const { return mbSDXEnabled && mbSDXModuleEnabled; }
    bool IsSDXModuleEnabled() const { return mbSDXModuleEnabled; }
    bool IsExternalCartEnabled() const { return mbExternalCartEnabled; }
    uint8 GetAttachedPBIId() const { return mAttachedPBIId; }
    uint8 GetKernelBank() const { return mKernelBank; }
    IQVDeviceCartridgePort* GetCartridgePort() const { return mpCartPort; }

private:
    // The signed 32-bit result of the read handlers leaves room for a value outside 0-255, which a
    // uint8 could not carry beside the byte read.
    sint32 ReadPIAOverlay(uint32 address);
    bool WritePIAOverlay(uint32 address, uint8 value);
    sint32 ReadPBIControl(uint32 address);
    bool WritePBIControl(uint32 address, uint8 value);
    sint32 ReadCCTL(uint32 address);
    bool WriteCCTL(uint32 address, uint8 value);
    // Kept apart from ReadByteFlash() because reading a flash chip in a command or status mode can
    // change its state, which a debugger's look at memory must not do.
    sint32 DebugReadByteFlash(uint32 address);
    sint32 ReadByteFlash(uint32 address);
    bool WriteByteFlash(uint32 address, uint8 value);
    sint32 ReadByteOSFlash(uint32 address);
    bool WriteByteOSFlash(uint32 address, uint8 value);
    void AfterFlashAccess(bool handled, bool write);

    // Before locking this is true whatever the selection: at construction it is false || !false.
    // Once locked it follows mbPBISelected alone, so a change to either flag can change the
    // answer.
    bool IsIOMemoryVisible() const { return mbPBISelected || !mbLocked; }
    void ApplyLock();
    void NotifyLeftWindow();
    void NotifyVBXEPage();
    void EnablePBIRAMLayer();
    void EnablePBIControlLayer(bool enabled);
    bool PassesOSCheck() const;

    // Declared before mFlash, so the array is built first and destroyed last; keep that order.
    std::unique_ptr<uint8[]> mFlashImage;
    QVFlashEmulator mFlash;
    // A 512K x 8 part, matching kFlashSize; another type used here has to cover the same size.
    QVFlashType mFlashType = QVFlashType::A29040;
    QVRTCDS1305Emulator mClock;
    QVDeviceVirtualStorage mClockStorage;

    uint32 mSDXBankOffset = 0;
    uint8 mMemoryModeSelector = 3;
    uint8 mKernelBank = 0;
    uint8 mBasicBank = 2;
    uint8 mGameBank = 0;
    // Separate from mConfiguredPBIId so that the two can differ; GetAttachedPBIId() reports this
    // one. Both start at 0.
    uint8 mAttachedPBIId = 0;
    uint8 mConfiguredPBIId = 0;
    // Starts with bit 7 set, whereas a fresh save-state record holds 0, so the record's default is
    // not the power-up value.
    uint8 mColdFlag = 0x80;
    // The high byte of an address: 0xD6 stands for $D600.
    uint8 mVBXEPage = 0xD6;
    bool mbLocked = false;
    bool mbSDXEnabled = false;
    bool mbSDXModuleEnabled = true;
    bool mbFlashWritesEnabled = true;
    bool mbIORAMEnabled = false;
    bool mbPBISelected = false;
    bool mbPBIDeviceEnabled = false;
    bool mbPBIButtonMode = false;
    bool mbExternalCartEnabled = false;
    bool mbPassRightSent = true;
    bool mbPassLeftSent = true;
    bool mbCartSense = false;
    bool mbSoundBoardEnabled = false;
    bool mbStereoLevel = true;
    bool mbCovoxLevel = true;

    uint8* mpRAM = nullptr;
    QVMMUEmulator* mpMMU = nullptr;
    QVPBIManager* mpPBI = nullptr;
    QVMemoryManager* mpMemory = nullptr;
    IQVUIRenderer* mpUI = nullptr;
    QVCPUHookManager* mpHooks = nullptr;
    IQVSystemController* mpController = nullptr;
    IQVDeviceCartridgePort* mpCartPort = nullptr;
    // Whether a slot is held is told by mbInCartPort, not by this value, since 0 is merely the
    // initial number.
    uint32 mCartSlot = 0;
    bool mbInCartPort = false;

    // These five come from outside through SetROMLayers() and are null until then.
    QVMemoryLayer* mpLowerKernelROM = nullptr;
    QVMemoryLayer* mpUpperKernelROM = nullptr;
    QVMemoryLayer* mpBasicROM = nullptr;
    QVMemoryLayer* mpSelfTestROM = nullptr;
    QVMemoryLayer* mpGameROM = nullptr;

    QVMemoryLayer* mpPBIControlLayer = nullptr;
    QVMemoryLayer* mpPIAOverlayLayer = nullptr;
    QVMemoryLayer* mpCCTLLayer = nullptr;
    QVMemoryLayer* mpFlashControlLayer = nullptr;
    QVMemoryLayer* mpLowerKernelFlashLayer = nullptr;
    QVMemoryLayer* mpUpperKernelFlashLayer = nullptr;
    // One flash layer serves both BASIC and the game, although their ROM layers are separate.
    QVMemoryLayer* mpBasicGameFlashLayer = nullptr;
    QVMemoryLayer* mpSelfTestFlashLayer = nullptr;
    QVMemoryLayer* mpCartWindowLayer = nullptr;
    QVMemoryLayer* mpPBIRAMLayer = nullptr;
    QVMemoryLayer* mpPBIFirmwareLayer = nullptr;

    kqfunction<void()> mROMMappingHook;
    // Records whether mROMMappingHook is currently registered, so adding and removing it stay
    // paired.
    bool mbROMMappingHookAdded = false;
    QVBusSignalOutput mStereoOutput;
    QVBusSignalOutput mCovoxOutput;
    kqfunction<void()> mOnVBXEPageChanged;
    kqfunction<void()> mOnSoundBoardChanged;
};

// The constructor takes no arguments, so the returned object has no machine attached until Init()
// is called. Other interfaces are reached through GetUnknown().
IQVUltimate1MB* QVCreateUltimate1MB();
