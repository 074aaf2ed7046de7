// The emulated machine: one object that owns the CPU, ANTIC, GTIA, both POKEYs, the PIA, the
// schedulers, the memory manager with the machine's memory map, the banking, the firmware and the
// device manager, connects them to each other and runs them cycle by cycle. Advance is the run
// loop the host calls every turn; ColdReset and WarmReset power-cycle and reset the machine.
//
// The work is split by concern: simulator.cpp (construction, Init, Shutdown), simulatorconfig.cpp
// (machine type, memory, video standard, CPU, held inputs, seeds), simulatoroptions.cpp
// (acceleration, helpers on the CPU, buses, sound), simulatormedia.cpp (media loading, cartridge
// slots, drives, storage), simulatormemory.cpp (ROM images and the memory map),
// simulatorrun.cpp (run state and the cycle loop), simulatorhooks.cpp (chip connections,
// scanline and frame hooks, held buttons), simulatorreset.cpp (resets and time bases),
// simulatordevices.cpp (device attachment and system control), simulatordebug.cpp (debug
// memory access and ROM checksums), simulatorsavestate.cpp and simulatorlegacystate.cpp (save
// states) and simulatorsettings.cpp (what the settings reach).
#pragma once

#include <base/function.h>
#include <base/types.h>
#include <base/vector.h>
#include <chips/audio/pokey.h>
#include <chips/audio/pokeyinterfaces.h>
#include <chips/video/antic.h>
#include <chips/video/gtia.h>
#include <chips/video/videoconnections.h>
#include <core/scheduler.h>
#include <cpu/cpu.h>
#include <cpu/cpumemory.h>
#include <core/mediaimage.h>
#include <machine/cputimestamp.h>
#include <machine/machineconfig.h>
#include <machine/pia.h>
#include <machine/simeventmanager.h>
#include <machine/simservices.h>

#include <memory>

class IKQRandomAccessStream;
class IQVCartridgePort;
class IQVDeviceSIOManager;
class IQVDeviceSnapshot;
class IQVDeviceSystemControl;
class IQVDiskInterface;
class IQVDiskEmulator;
class IQVUltimate1MB;
class IQVCartridgeSlot;
class IQVCassette;
class IQVCPUProfilerService;
class IQVDebugTarget;
class QVPrinterOutputManager;
class IQVHLECIOHook;
class IQVHLELoader;
class IQVJoystickManager;
class IQVInputManager;
class IQVLightPenPort;
class IQVSimulatorService;
class IKQUnknown;
class QVCPUHeatMap;
class QVCPUProfiler;
class QVCPUVerifier;
class QVCPUHookManager;
class QVDeviceManager;
class QVFirmwareManager;
class QVIRQController;
class QVMMUEmulator;
class QVMemoryLayer;
class QVMemoryManager;
class QVPBIManager;
class QVPortManager;
class QVBusSignal;
class QVNotifyListBase;
class IQVSerializable;
class QVSaveStateReader;
struct QVSnapshotStatus;
struct QVStateLoadContext;
class QVSaveState;
struct QVPokeyTables;
template<class T>
class QVNotifyList;

// Writable storage: bits 8-15 the kind, bits 0-7 the unit.
using QVStorageId = uint32;
inline constexpr QVStorageId kQVStorageId_Disk = 0x100;  // + drive 0-14
inline constexpr QVStorageId kQVStorageId_Cartridge = 0x200;  // + slot 0-1
inline constexpr QVStorageId kQVStorageId_Tape = 0x300;
inline constexpr QVStorageId kQVStorageId_Firmware = 0x400;  // + 0-4; 2 is the Ultimate1MB flash
// Kinds asked for by GetDirtyStorage.
inline constexpr uint32 kQVStorageKind_Disks = 0x01;
inline constexpr uint32 kQVStorageKind_Cartridges = 0x04;
inline constexpr uint32 kQVStorageKind_Tape = 0x08;
inline constexpr uint32 kQVStorageKind_Firmware = 0x10;
inline constexpr uint32 kQVStorageKind_All = 0x1D;
// Kinds UnloadAll takes out.
inline constexpr uint32 kQVUnloadKind_Disks = 1;
inline constexpr uint32 kQVUnloadKind_Cartridges = 2;
inline constexpr uint32 kQVUnloadKind_Tape = 4;

// One media load: what to load and how, and why a load stopped.
struct QVMediaLoadContext {
    KQStringW mPath;       // as chosen; becomes the resolved path
    KQStringW mImageName;  // the display name (the member's name inside an archive)
    IKQRandomAccessStream* mpStream = nullptr;  // read instead of opening the path
    kqrefptr<IQVImage> mpImage;  // in: loaded as is; out: the identified image
    QVMediaWriteMode mWriteMode = kQVMediaWriteMode_ReadOnly;
    QVImageLoadContext* mpImageLoadContext = nullptr;  // null: unit -1

    bool mbStopAfterImageLoaded = false;  // identify only
    bool mbStopOnModeIncompatibility = false;  // refuse images of the other hardware family
    bool mbStopOnBASICConflict = false;  // refuse executables over $A000-$BFFF with BASIC on
    bool mbStopOnIncompatibleDiskFormat = false;

    bool mbStopped = false;
    bool mbBASICConflict = false;
    bool mbNeedsComputer = false;
    bool mbNeeds5200 = false;
    bool mbUnsupportedDiskFormat = false;
};

// One logged POKEY register write.
struct QVMemoryWriteLogEntry {
    uint32 mTime;  // machine cycle
    uint16 mAddress;
    uint8 mValue;
};

// Receives POKEY's register writes in batches (music recorders).
class IQVRegisterWriteLogger {
public:
    virtual void LogRegisterWrites(const QVMemoryWriteLogEntry* first, const QVMemoryWriteLogEntry* last) = 0;

protected:
    ~IQVRegisterWriteLogger() = default;
};

// What upgrade boards may do to the machine (handed to 'dscn' devices).
class IQVSystemController {
public:
    virtual void ResetCPU() = 0;
    virtual void ResetComputer() = 0;
    virtual void AssertABORT() = 0;
    virtual void OverrideCPUMode(IQVDeviceSystemControl* owner, bool use65C816, uint32 multiplier) = 0;
    // slot false: override 0, true: override 1. speed > 0 fast bus, < 0 slow bus, 0 no preference.
    virtual void OverrideKernelMapping(IQVDeviceSystemControl* owner, const void* kernelImage, sint8 speed,
                                       bool slot) = 0;
    virtual bool IsU1MBConfigPreLocked() const = 0;
    virtual void OnU1MBConfigPreLocked(bool locked) = 0;
    virtual uint8 ReadConsoleButtons() const = 0;
    virtual QVBusSignal& GetStereoEnableSignal() = 0;
    virtual QVBusSignal& GetCovoxEnableSignal() = 0;

protected:
    ~IQVSystemController() = default;
};

class IQVCovoxController {
public:
    virtual bool IsCovoxEnabled() const = 0;
    // Functions told of every change of the Covox enable.
    virtual QVNotifyList<const kqfunction<void(bool)>*>& GetCovoxEnableNotifyList() = 0;

protected:
    ~IQVCovoxController() = default;
};

class IQVDiskDriveManager {
public:
    virtual IQVDiskInterface* GetDiskInterface(uint32 index) = 0;

protected:
    ~IQVDiskDriveManager() = default;
};

class IQVDeviceSchedulingService {
public:
    virtual QVScheduler* GetMachineScheduler() = 0;
    virtual QVScheduler* GetSlowScheduler() = 0;

protected:
    ~IQVDeviceSchedulingService() = default;
};

class IQVDeviceSystemInfo {
public:
    // Bit 0: controller ports 3 and 4 exist; bits 1 and 2: hardware trait bits 5 and 6.
    virtual const uint8* GetSystemInfo() const = 0;

protected:
    ~IQVDeviceSystemInfo() = default;
};

// The device service ids the simulator registers.
inline constexpr uint32 kQVServiceID_AsyncDispatcher = 0x71736470;  // 'qsdp'
inline constexpr uint32 kQVServiceID_TimerService = 0xBF9A4025;
inline constexpr uint32 kQVServiceID_VideoOutputManager = 0xFEFF53F9;
inline constexpr uint32 kQVServiceID_IRQController = 0xF04B4A76;
inline constexpr uint32 kQVServiceID_MemoryManager = 0xBF6872EA;
inline constexpr uint32 kQVServiceID_MMU = 0xF835CADE;
inline constexpr uint32 kQVServiceID_PIA = 0xF2989367;
inline constexpr uint32 kQVServiceID_PBIManager = 0x8D1F90F3;
inline constexpr uint32 kQVServiceID_PortManager = 0x283C3157;
inline constexpr uint32 kQVServiceID_SIOManager = 0x008F4137;
inline constexpr uint32 kQVServiceID_SchedulingService = 0x98D71898;
inline constexpr uint32 kQVServiceID_SystemInfo = 0x26F8909E;
inline constexpr uint32 kQVServiceID_CartridgePort = 0xF06A360F;
inline constexpr uint32 kQVServiceID_PrinterOutputManager = 0xFA6CD7B5;
inline constexpr uint32 kQVServiceID_DiskDriveManager = 0xCD0736FF;
inline constexpr uint32 kQVServiceID_IndicatorManager = 0x6B830293;
inline constexpr uint32 kQVServiceID_CIOManager = 0x7164636D;  // 'qdcm'
inline constexpr uint32 kQVServiceID_AudioMixer = 0x517C2ECA;
// The simulator's event manager, for devices that run code on simulator events.
inline constexpr uint32 kQVServiceID_SimEventManager = 0x5E7E4D31;
// The simulator itself, for devices that drive the console keys, the keyboard or the run loop.
inline constexpr uint32 kQVServiceID_Simulator = 0x71736D31;  // 'qsm1'


class QVSimulator final : public QVCPUEmulatorCallbacks,
                          public QVAnticEmulatorConnections,
                          public IQVPokeyEmulatorConnections,
                          public IQVGTIAEmulatorConnections {
public:
    class PrivateData;

    // Kernel layouts (which segments of the 16 KB kernel image are mapped).
    enum KernelLayout : uint8 {
        kKernelLayout_None = 0,
        kKernelLayout_800Small = 1,  // at most 10 KB: $D800-$FFFF only
        kKernelLayout_800Large = 2,  // $C000-$CFFF and $D800-$FFFF
        kKernelLayout_XL = 3,        // lower, self-test and upper
        kKernelLayout_5200 = 4,      // the 2 KB kernel at $F000 and $F800
    };

    static constexpr uint32 kMemoryBlockSize = 0x440000;  // 64 KB main RAM, then the extended banks
    static constexpr uint32 kKernelImageSize = 0x4000;
    static constexpr uint32 kBasicImageSize = 0x2000;
    static constexpr uint32 kGameImageSize = 0x2000;

    QVSimulator();
    ~QVSimulator();

    QVSimulator(const QVSimulator&) = delete;
    QVSimulator& operator=(const QVSimulator&) = delete;

    // ---- construction, initialisation and shutdown -------------------------------------------
    void Init();
    // Nothing without Init; safe to call twice.
    void Shutdown();
    bool IsInitialized() const { return mpPrivate != nullptr; }

    // Taken over; deleted at shutdown.
    void SetJoystickManager(IQVJoystickManager* manager);
    void SetFrontEnd(IQVDeviceSnapshot* frontEnd);
    // The input manager and light pen port made by the service factory; null before Init.
    IQVInputManager* GetInputManager() const;
    IQVLightPenPort* GetLightPenPort() const;

    QVIRQController* GetIRQController();
    IQVDeviceSIOManager* GetDeviceSIOManager();
    void* GetDeviceCIOManager();
    IQVSimulatorService* GetAutoSaveManager();
    // Made at initialisation, kept until shutdown.
    QVPrinterOutputManager* GetPrinterOutputManager();
    // The main CPU's debug target, made by the service factory's CreateDebugTarget; null when
    // the factory made none.
    IQVDebugTarget* GetDebugTarget() const;
    IQVDiskInterface* GetDiskInterface(int index);
    IQVDiskEmulator* GetDiskEmulator(int index);
    IQVCartridgeSlot* GetCartridgeSlot(uint32 unit);
    IQVCassette* GetCassette();
    // The executable the program loader is loading (no reference added); null when none.
    IQVImage* GetLoadingProgramImage() const;
    // Whether the built-in high-level drive of slot index (0-14) is on.
    bool IsDiskDriveEnabled(int index) const;
    uint8* GetRawMemory();

    QVCPUEmulator& GetCPU() { return mCPU; }
    QVAnticEmulator& GetAntic() { return mAntic; }
    QVGTIAEmulator& GetGTIA() { return mGTIA; }
    QVPokeyEmulator& GetPokey() { return mPokey; }
    // The audio output the factory made (the null one unless the program supplies its own);
    // null before Init and after Shutdown.
    IQVAudioOutput* GetAudioOutput() const;
    // The status display the factory made (null before Init and after Shutdown).
    IQVUIRenderer* GetUIRenderer() const;
    QVPokeyEmulator& GetPokey2() { return mPokey2; }
    QVPIAEmulator& GetPIA() { return mPIA; }
    QVScheduler& GetScheduler() { return mScheduler; }
    QVScheduler& GetSlowScheduler() { return mSlowScheduler; }
    QVMemoryManager* GetMemoryManager() { return mpMemoryManager.get(); }
    QVMMUEmulator* GetMMU() { return mpMMU.get(); }
    QVPBIManager* GetPBIManager() { return mpPBIManager.get(); }
    QVCPUHookManager* GetCPUHookManager() { return mpHookManager.get(); }
    QVSimulatorEventManager* GetEventManager() { return mpEventManager.get(); }
    QVFirmwareManager* GetFirmwareManager() { return mpFirmwareManager.get(); }
    QVDeviceManager* GetDeviceManager() { return mpDeviceManager.get(); }
    QVPortManager* GetPortManager();

    // ---- configuration ---------------------------------------------------------------------
    QVHardwareMode GetHardwareMode() const { return mHardwareMode; }
    void SetHardwareMode(QVHardwareMode mode);
    QVMemoryMode GetMemoryMode() const { return mMemoryMode; }
    void SetMemoryMode(QVMemoryMode mode);
    QVVideoStandard GetVideoStandard() const { return mVideoStandard; }
    void SetVideoStandard(QVVideoStandard standard);
    // 0: the default image of the hardware's kernel type.
    uint64 GetKernelId() const { return mKernelId; }
    void SetKernel(uint64 id);
    uint64 GetBasicId() const { return mBasicId; }
    // The images the memory map holds now (not the configured ones); 0 before the first load.
    uint64 GetActualKernelId() const { return mLoadedKernelId; }
    uint64 GetActualBasicId() const { return mLoadedBasicId; }
    void SetBasic(uint64 id);
    bool IsBASICEnabled() const { return mbBASICEnabled; }
    void SetBASICEnabled(bool enable);
    QVCPUMode GetCPUMode() const;
    uint32 GetCPUSubCycles() const;
    void SetCPUMode(QVCPUMode mode, uint32 multiplier);
    QVMemoryClearMode GetMemoryClearMode() const { return mMemoryClearMode; }
    void SetMemoryClearMode(QVMemoryClearMode mode) { mMemoryClearMode = mode; }
    bool IsPreserveExtendedMemoryEnabled() const { return mbPreserveExtRAM; }
    void SetPreserveExtendedMemoryEnabled(bool enable) { mbPreserveExtRAM = enable; }
    bool IsFloatingIoBusEnabled() const { return mbFloatingIoBus; }
    void SetFloatingIoBusEnabled(bool enable);
    bool IsMapRAMEnabled() const { return mbMapRAM; }
    void SetMapRAMEnabled(bool enable);
    // The Axlon RAM disk: 2^n - 1 banks of 16 KB (n clamped to 8; 0 none).
    uint8 GetAxlonMemoryMode() const { return mAxlonMemoryMode; }
    void SetAxlonMemoryMode(uint8 bankBits);
    bool GetAxlonAliasingEnabled() const { return mbAxlonAliasing; }
    void SetAxlonAliasingEnabled(bool enable);
    // 65C816 memory above bank 0: -1 none, else 0-255 banks of 64 KB.
    int GetHighMemoryBanks() const { return mHighMemoryBanks; }
    void SetHighMemoryBanks(int banks);
    // Fitting the board forces 1088K; taking it out keeps the memory mode.
    bool IsUltimate1MBEnabled() const;
    void SetUltimate1MBEnabled(bool enable);
    // The board while it is enabled, else null.
    IQVUltimate1MB* GetUltimate1MB() const;
    // The board's settings handed to every device it controls.
    void UpdateVBXEPage();
    void UpdateSoundBoardPage();
    // While a Rapidus board is attached it controls high memory and the CPU.
    bool GetHighMemoryBanksOverridden() const { return IsRapidusEnabled(); }
    bool IsRapidusEnabled() const;
    bool IsCPUModeOverridden() const;
    bool IsShadowROMEnabled() const { return mbShadowROM; }
    void SetShadowROMEnabled(bool enable);
    bool IsShadowCartridgeEnabled() const { return mbShadowCartridge; }
    void SetShadowCartridgeEnabled(bool enable);
    bool IsROMAutoReloadEnabled() const { return mbROMAutoReload; }
    void SetROMAutoReloadEnabled(bool enable) { mbROMAutoReload = enable; }
    bool IsAutoLoadKernelSymbolsEnabled() const { return mbAutoLoadKernelSymbols; }
    void SetAutoLoadKernelSymbolsEnabled(bool enable) { mbAutoLoadKernelSymbols = enable; }
    bool IsFastBootEnabled() const { return mbFastBoot; }
    void SetFastBootEnabled(bool enable);
    bool IsKeyboardPresent() const { return mbKeyboardPresent; }
    void SetKeyboardPresent(bool present);
    bool IsForcedSelfTest() const { return mbForcedSelfTest; }
    void SetForcedSelfTest(bool forced);
    bool IsFrameSkipEnabled() const { return mbFrameSkip; }
    void SetFrameSkipEnabled(bool enable);
    bool IsTurboModeEnabled() const { return mbTurbo; }
    void SetTurboModeEnabled(bool enable);
    bool GetCartridgeSwitch() const { return mbCartridgeSwitch; }
    void SetCartridgeSwitch(bool enable);
    bool GetPotNoiseEnabled() const;
    void SetPotNoiseEnabled(bool enable);

    // ---- acceleration and devices ------------------------------------------------------------
    bool IsDiskSIOPatchEnabled() const;
    void SetDiskSIOPatchEnabled(bool enable);
    bool IsSIOPatchEnabled() const;
    void SetSIOPatchEnabled(bool enable);
    bool GetDeviceSIOPatchEnabled() const;
    void SetDeviceSIOPatchEnabled(bool enable);
    bool GetDiskBurstTransfersEnabled() const;
    void SetDiskBurstTransfersEnabled(bool enable);
    bool GetDeviceSIOBurstTransfersEnabled() const;
    void SetDeviceSIOBurstTransfersEnabled(bool enable);
    bool GetDeviceCIOBurstTransfersEnabled() const;
    void SetDeviceCIOBurstTransfersEnabled(bool enable);
    bool HasCIODevice(char device) const;
    bool GetCIOPatchEnabled(char device) const;
    void SetCIOPatchEnabled(char device, bool enable);
    bool IsSIOPBIPatchEnabled() const;
    void SetSIOPBIPatchEnabled(bool enable);
    bool IsCIOPBIPatchEnabled() const;
    void SetCIOPBIPatchEnabled(bool enable);
    bool IsFPPatchEnabled() const { return mbFPPatch; }
    void SetFPPatchEnabled(bool enable);
    // The floating-point accelerator while the patch is on, else null.
    IQVSimulatorService* GetFPAccelerator() const;
    bool IsCassetteSIOPatchEnabled() const { return mbCassetteSIOPatch; }
    void SetCassetteSIOPatchEnabled(bool enable);
    bool IsCassetteAutoBootEnabled() const { return mbCassetteAutoBoot; }
    void SetCassetteAutoBootEnabled(bool enable) { mbCassetteAutoBoot = enable; }
    bool IsCassetteAutoBasicBootEnabled() const { return mbCassetteAutoBasicBoot; }
    void SetCassetteAutoBasicBootEnabled(bool enable) { mbCassetteAutoBasicBoot = enable; }
    bool IsCassetteAutoRewindEnabled() const;
    void SetCassetteAutoRewindEnabled(bool enable);
    bool IsCassetteRandomizedStartEnabled() const { return mbCassetteRandomizedStart; }
    void SetCassetteRandomizedStartEnabled(bool enable);
    bool IsDiskAccurateTimingEnabled() const;
    void SetDiskAccurateTimingEnabled(bool enable);
    bool IsDiskSectorCounterEnabled() const { return mbDiskSectorCounter; }
    void SetDiskSectorCounterEnabled(bool enable);
    // A drive is served through the OS's serial routine only after a command of its own has
    // crossed the bus since the last reset.
    bool IsDiskSIOOverrideDetectEnabled() const { return mbDiskSIOOverrideDetect; }
    void SetDiskSIOOverrideDetectEnabled(bool enable) { mbDiskSIOOverrideDetect = enable; }
    bool IsRandomFillEXEEnabled() const { return mbRandomFillEXE; }
    void SetRandomFillEXEEnabled(bool enable);
    bool IsCheatEngineEnabled() const;
    void SetCheatEngineEnabled(bool enable);
    // Null while cheats are off.
    IQVCheatEngine* GetCheatEngine() const;
    bool IsVerifierEnabled() const;
    void SetVerifierEnabled(bool enable);
    // Null while the verifier is off.
    QVCPUVerifier* GetVerifier() const;
    // Needs the profiler factory of the trace layer; without it profiling stays off.
    bool IsProfilingEnabled() const;
    void SetProfilingEnabled(bool enable);
    // Null while profiling is off.
    QVCPUProfiler* GetProfiler() const;
    // The profiler as the layers below the trace layer reach it; null while profiling is off.
    IQVCPUProfilerService* GetProfilerService() const;
    bool IsHeatMapEnabled() const;
    void SetHeatMapEnabled(bool enable);
    QVCPUHeatMap* GetHeatMap() const;
    // Tracing: a running trace records into a collection through its context. Starting one
    // stops the one before; without a registered trace recorder nothing starts.
    void StartTracing(const QVTraceSettings& settings);
    void StartNativeTracing(const QVNativeTraceSettings& settings);
    void StopTracing();
    bool GetTracingEnabled() const;
    // The running trace's collection; null when none runs.
    QVTraceCollection* GetTraceCollection() const;
    // Bytes at which a running trace stops; all ones: no limit.
    uint64 GetTraceSizeLimit() const;
    bool IsVirtualScreenEnabled() const;
    void SetVirtualScreenEnabled(bool enable);
    // The live virtual text screen, for a host-side view; null while it is off.
    IQVVirtualScreenHandler* GetVirtualScreenHandler() const;
    // Width 40-255, height 24-255.
    void GetVirtualScreenSize(int& width, int& height) const {
        width = mVirtualScreenWidth;
        height = mVirtualScreenHeight;
    }
    void SetVirtualScreenSize(int width, int height);

    // ---- sound ----------------------------------------------------------------------------------
    bool IsDualPokeysEnabled() const { return mbDualPokeys; }
    void SetDualPokeysEnabled(bool enable);
    bool IsAudioMonitorEnabled() const { return mbAudioMonitor; }
    void SetAudioMonitorEnabled(bool enable);
    bool IsAudioScopeEnabled() const { return mbAudioScope; }
    void SetAudioScopeEnabled(bool enable);
    bool IsAudioStatusEnabled() const { return mbAudioStatus; }
    void SetAudioStatusEnabled(bool enable);
    void UpdateAudioStatus();
    // Tenths of a second; negative: the largest delay any attached device asks for.
    int GetPowerOnDelay() const { return mPowerOnDelay; }
    void SetPowerOnDelay(int tenths) { mPowerOnDelay = tenths; }
    // Held across the next reset: a raw key code (-1 none) and console switches (bits 0-2).
    int GetPendingHeldKey() const { return mPendingHeldKey; }
    void SetPendingHeldKey(int key);
    void ClearPendingHeldKey() { SetPendingHeldKey(-1); }
    uint8 GetPendingHeldSwitches() const { return mPendingHeldSwitches; }
    void SetPendingHeldSwitches(uint8 switches);
    uint32 GetConfigChangeCounter() const { return mConfigChangeCounter; }

    uint32 GetRandomSeed() const;
    void SetRandomSeed(uint32 seed);
    uint32 GetLockedRandomSeed() const;
    // 0 unlocks.
    void SetLockedRandomSeed(uint32 seed);
    uint32 GetColdStartId() const;
    // Both online-play peers call this with the same value so that their machines randomise
    // identically.
    void ReseedNetplayRandomState(uint32 seed);

    // ---- media -------------------------------------------------------------------------------------
    // Identify and route an image to a cartridge slot, disk drive, the tape deck or the program
    // loaders; true when something was loaded. Errors throw.
    bool Load(const wchar_t* path, QVMediaWriteMode writeMode, QVImageLoadContext* context);
    bool Load(const wchar_t* path, const wchar_t* imageName, IKQRandomAccessStream& stream,
              QVMediaWriteMode writeMode, QVImageLoadContext* context);
    bool Load(const wchar_t* path, const wchar_t* imageName, IQVImage* image, QVMediaWriteMode writeMode,
              QVImageLoadContext* context);
    bool Load(QVMediaLoadContext& context);
    bool LoadCartridge(uint32 unit, const wchar_t* path, QVCartLoadContext* context);
    bool LoadCartridge(uint32 unit, const wchar_t* path, const wchar_t* imageName, IKQRandomAccessStream& stream,
                       QVCartLoadContext* context);
    // Puts a loaded cartridge image into a slot; throws (slot 0 of a 5200 then gets the default
    // cartridge back).
    void LoadCartridge(uint32 unit, const wchar_t* path, IQVImage* cartridge);
    void LoadCartridge5200Default();
    void LoadCartridgeBASIC();
    void LoadNewCartridge(uint32 mode);
    void UnloadCartridge(uint32 unit);
    bool IsCartridgeAttached(uint32 unit) const;
    bool SupportsInternalBasic() const;
    // kinds: kQVUnloadKind_*; the program loaders go in any case.
    void UnloadAll(uint32 kinds);
    void UnloadProgram();
    // Shown in the window's error line until the next program loads; the program loaders
    // report a broken file through it.
    void ReportProgramFileProblem(const wchar_t* text);
    void SwapDrives(int a, int b);
    // Drive i receives what drive (i + step) mod count held.
    void RotateDrives(int count, int step);
    // Appends the dirty ids of the kinds (kQVStorageKind_*): disks, tape, cartridges, firmware.
    void GetDirtyStorage(kqfastvector<QVStorageId>& ids, uint32 kinds) const;
    bool IsStorageDirty(QVStorageId id) const;
    bool IsStoragePresent(QVStorageId id) const;
    // Writes a device's writable firmware to the file; other ids do nothing.
    void SaveStorage(QVStorageId id, const wchar_t* path);
    QVHLEProgramLoadMode GetHLEProgramLoadMode() const { return mProgramLoadMode; }
    void SetHLEProgramLoadMode(QVHLEProgramLoadMode mode) { mProgramLoadMode = mode; }

    // ---- memory map and ROM images -------------------------------------------------------------
    // UpdateKernel(true, true) and InitMemoryMap; true when an image changed.
    bool LoadROMs();
    bool UpdateKernel(bool reportChanges, bool forceReload);
    void InitMemoryMap();
    void ShutdownMemoryMap();
    void RecreateMemLayerPOKEY();
    void ReinitHookPage();
    bool ReloadU1MBFirmware();
    void ResetMemoryBuffer(void* buffer, size_t length, uint32 seed);
    // Returns the generator's seed after the fill.
    uint32 RandomizeRawMemory(uint16 start, uint32 length, uint32 seed);
    int GetCartBank(uint32 slot) const;
    KernelLayout GetKernelLayout() const { return mKernelLayout; }
    uint8 GetHookPage() const { return mHookPage; }
    uint32 GetKernelFirmwareFlags() const { return mKernelFlags; }
    // The four kernel segments of the current layout, null when absent.
    const uint8* GetLowerKernelSegment() const { return mpKernelLower; }
    const uint8* GetSelfTestSegment() const { return mpKernelSelfTest; }
    const uint8* GetUpperKernelSegment() const { return mpKernelUpper; }
    const uint8* Get5200KernelSegment() const { return mpKernel5200; }
    // The layer with the name, null when it does not exist (for the debugger and tests).
    QVMemoryLayer* GetMemoryLayer(const char* name) const;

    // ---- device attachment and system control --------------------------------------------------
    void InitDevice(IKQUnknown& device);
    void UpdatePBIHookDevice();
    void UpdateCartridgeSwitch();
    void UpdateBanking(uint8 value);
    uint8 GetBankRegister() const;
    void SetPokeyWriteLogger(IQVRegisterWriteLogger* logger);
    IQVSystemController& GetSystemController();

    // ---- run state and the advance loop -----------------------------------------------------
    // 0: stopped; 1: still running; 2: no free frame buffer at line 248 (call again later).
    // A pass runs at most `scanlines` scan lines (0: those of "sim.scanlines_per_advance"), and
    // never past line 248 or the frame's end.
    int Advance(bool dropFrame, uint32 scanlines = 0);
    void Resume();
    void ResumeSingleCycle();
    void Pause();
    void Suspend();
    bool IsRunning() const { return mbRunning; }
    bool IsPaused() const { return mbPaused; }
    bool IsComputerPowered() const { return mbPowered; }
    void PostInterruptingEvent(QVSimulatorEvent event) { mPendingEvent.Post(event); }
    uint32 GetPendingInterruptingEvent() const { return mPendingEvent.mEvent; }
    void FlushDeferredEvents();
    void SetWakeFunction(kqfunction<void()> fn);
    void OnWake();
    void SetOnAdvanceUnblocked(kqfunction<void()> fn);
    uint32 GetTimestamp() const { return mScheduler.GetTick(); }
    uint32 GetCpuCycleCounter() const { return mAntic.GetUnhaltedCycle(mScheduler.GetTick()); }
    QVCPUTimestampDecoder GetTimestampDecoder() const;
    // The debugger's stops: at the next frame end, and at the end of a scanline (-1 off).
    void SetBreakOnFrameEnd(bool enable) { mbBreakOnFrameEnd = enable; }
    void SetBreakOnScanline(int scanline) {
        if (mBreakOnScanline >= 0)
            mLineEndWork[(uint32)mBreakOnScanline & kLineEndWorkMask] = 0;
        mBreakOnScanline = scanline;
        MarkLineEndWork();
    }
    int GetBreakOnScanline() const { return mBreakOnScanline; }
    // The value "sim.scanlines_per_advance" gives, after clamping.
    static int GetScanlinesPerAdvance();

    // ---- resets, power-on delay and time bases -----------------------------------------------
    void ColdReset();
    void ColdResetComputerOnly();
    void WarmReset();
    double SimulatedSecondsSinceColdReset() const;
    double RealSecondsSinceColdReset() const;
    uint64 TicksSinceColdReset() const;
    int GetPowerOnCountdown() const { return mPowerOnCountdown; }
    int GetHeldSwitchCountdown() const { return mHeldSwitchCountdown; }
    int GetReleaseTimeout() const { return mReleaseTimeout; }

    // ---- save states (simulatorsavestate.cpp, simulatorlegacystate.cpp) -----------------------
    // The root record and its summary, one reference each.
    void CreateSnapshot(IQVSerializable** state, IQVSerializable** info);
    // Writes a save-state package; a file that could not be written whole is removed.
    void SaveState(const wchar_t* path);
    // False when the kernel differs and the context does not allow it (nothing changed then).
    // Throws QVInvalidSaveStateException for a bad snapshot; any failure cold-resets first.
    bool ApplySnapshot(const IQVSerializable& snapshot, QVStateLoadContext* context);
    // The older chunked format; false when it stopped at a kernel mismatch.
    bool LoadState(QVSaveStateReader& reader, QVStateLoadContext* context);
    QVSnapshotStatus GetSnapshotStatus() const;

    // ---- debug memory access and ROM checksums -------------------------------------------------
    uint8 DebugReadByte(uint16 address) const;
    uint16 DebugReadWord(uint16 address) const;
    uint32 DebugRead24(uint16 address) const;
    uint8 DebugExtReadByte(uint32 address) const;
    uint8 DebugAnticReadByte(uint16 address) const;
    uint8 DebugGlobalReadByte(uint32 address) const;
    uint16 DebugGlobalReadWord(uint32 address) const;
    uint32 DebugGlobalRead24(uint32 address) const;
    void DebugGlobalWriteByte(uint32 address, uint8 value);
    bool IsKernelROMLocation(uint16 address) const;
    uint32 ComputeKernelCRC32() const;
    uint32 ComputeBasicCRC32() const;
    uint32 ComputeKernelChecksum() const;

    // ---- CPU callbacks ----------------------------------------------------------------------
    uint32 CPUGetCycle() override;
    uint32 CPUGetUnhaltedCycle() override;
    uint32 CPUGetUnhaltedAndRDYCycle() override;
    void CPUGetHistoryTimes(QVCPUHistoryEntry* entry) const override;

    // ---- ANTIC connections --------------------------------------------------------------------
    uint8 AnticReadByte(uint32 address) override;
    void AnticAssertNMI_DLI() override;
    void AnticAssertNMI_VBI() override;
    void AnticAssertNMI_RES() override;
    void AnticAssertRDY() override;
    void AnticNegateRDY() override;
    void AnticEndFrame() override;
    void AnticEndScanline() override;
    bool AnticIsNextCPUCycleWrite() override;
    uint8 AnticGetCPUHeldCycleValue() override;
    void AnticForceNextCPUCycleSlow() override;
    void AnticOnVBlank() override;

    // ---- POKEY connections --------------------------------------------------------------------
    void PokeyAssertIRQ(bool cpuBased) override;
    void PokeyNegateIRQ(bool cpuBased) override;
    void PokeyBreak() override;
    bool PokeyIsInInterrupt() const override;
    bool PokeyIsKeyPushOK(uint8 code, bool force) const override;

    // ---- GTIA connections ---------------------------------------------------------------------
    uint32 GTIAGetXClock() override;
    uint32 GTIAGetTimestamp() override;
    uint64 GTIAGetTimestamp64() override;
    void GTIASetSpeaker(bool level) override;
    void GTIASelectController(uint8 index, bool potsEnabled) override;
    void GTIARequestAnticSync(int offset) override;
    uint32 GTIAGetLineEdgeTimingId(uint32 cycle) override;

private:
    friend class PrivateData;
    struct MemoryLayers;
    class LegacyStateLoader;
    friend class LegacyStateLoader;

    // High memory as configured, or the Rapidus board's while one is attached.
    void ApplyHighMemory();

    // simulatorrun.cpp
    void ResumeRunning(bool singleCycle);
    int RunPowered(bool dropFrame);
    int RunUnpowered(bool dropFrame);
    int EndPass(uint8 cpuResult);
    uint32 GetScanlineBudget(uint32 limit) const;
    // The scan lines of the pass under way (Advance), 0 for those of the setting.
    uint32 mPassScanlines = 0;
    // The CPU's interpreter selector (0-2), or unpowered: no CPU step.
    static constexpr uint32 kUnpoweredCycles = 3;
    template<uint32 kMode>
    bool RunCycles(uint32 n, uint8& cpuResult);
    bool StartScanline(bool dropFrame, uint32& cycles);
    void NotifyEvent(uint32 event);

    // simulatorhooks.cpp
    void SetupPendingHeldButtons();
    void SetupAutoHeldButtons();
    void SetupAutoHeldButtonHook();
    void RemoveAutoHeldButtonHook();
    void ResetAutoHeldButtons();
    void ReleaseHeldButtons();
    void InitCassetteAutoBasicBoot();
    // simulatorloader.cpp
    void StartTapeBasicLoader();
    // simulatorhooks.cpp
    void UpdateHeldCountdowns();
    void EndScanlineWork();

    // simulatoroptions.cpp
    void UpdateAudioMonitors();
    void ApplyAxlonMemory();

    // simulatormedia.cpp
    void LoadProgram(const wchar_t* path, IQVImage* image, QVImageType type);
    void InitNewCartridge(uint32 unit);
    bool IsCartridgeSlotFree(uint32 unit) const;
    void UpdateCartridgeTrigger();

    // simulatorsavestate.cpp
    bool ApplySnapshotRecord(const IQVSerializable& snapshot, QVStateLoadContext* context);
    void CreateMemorySnapshot(QVSaveState& state) const;
    void ApplyMemorySnapshot(const QVSaveState& state);

    // simulatorreset.cpp
    void InternalColdReset(bool computerOnly);
    void InternalWarmReset(bool resetHeldButtons);
    void ApplyVideoStandard();
    void ApplyFloatingDataBus();
    void CallKernelInitHooks();

    // simulatormemory.cpp
    void UpdateKernelSegments();
    void UpdateKernelLayerSpeeds();
    const uint8* GetKernelImageInUse() const;
    bool HasBuiltInBASIC() const;
    void CreateMemoryLayers();
    void DeleteMemoryLayers();
    void UpdatePortBFloatingInputs();

    // Member chips and schedulers. The scheduler comes first: the chips' destructors may still
    // cancel their events.
    QVScheduler mScheduler;
    QVScheduler mSlowScheduler;
    QVCPUEmulator mCPU;
    QVAnticEmulator mAntic;
    QVGTIAEmulator mGTIA;
    QVPokeyEmulator mPokey;
    QVPokeyEmulator mPokey2;
    QVPIAEmulator mPIA;

    // Owned parts, null until Init.
    std::unique_ptr<QVMemoryManager> mpMemoryManager;
    std::unique_ptr<QVMMUEmulator> mpMMU;
    std::unique_ptr<QVPBIManager> mpPBIManager;
    std::unique_ptr<QVCPUHookManager> mpHookManager;
    std::unique_ptr<QVSimulatorEventManager> mpEventManager;
    std::unique_ptr<QVPokeyTables> mpPokeyTables;
    std::unique_ptr<QVFirmwareManager> mpFirmwareManager;
    std::unique_ptr<QVDeviceManager> mpDeviceManager;
    PrivateData* mpPrivate = nullptr;

    // Run state.
    bool mbRunning = false;
    bool mbSingleCycle = false;
    bool mbPowered = false;
    bool mbPaused = false;
    bool mbBreakOnFrameEnd = false;
    int mBreakOnScanline = -1;
    // The lines whose end takes EndScanlineWork whatever else holds, by the line's low bits: the
    // first line of vertical blank and the scan-line breakpoint's. A line that only shares the
    // bits takes it too, which tests each reason again.
    static constexpr uint32 kLineEndWorkMask = 511;
    uint8 mLineEndWork[kLineEndWorkMask + 1] = {};
    void MarkLineEndWork() {
        mLineEndWork[QVAnticEmulator::kFirstVBlankLine] = 1;
        if (mBreakOnScanline >= 0)
            mLineEndWork[(uint32)mBreakOnScanline & kLineEndWorkMask] = 1;
    }
    // The video outputs the frame end ticks: the device manager's list as it stood at the
    // manager's change count mFrameOutputsCount, copied again once the count moves.
    kqfastvector<void*> mFrameOutputs;
    const QVDeviceManager* mpFrameOutputsOwner = nullptr;
    uint32 mFrameOutputsCount = 0;
    void UpdateFrameOutputs();
    QVPendingInterruptingEvent mPendingEvent;
    // ANTIC's view of bank 0, read inline by the cycle loop's DMA step.
    const QVCPUPageEntry* mpAnticPageTable = nullptr;

    // Configuration.
    QVHardwareMode mHardwareMode = kQVHardwareMode_800XL;
    QVMemoryMode mMemoryMode = kQVMemoryMode_320K;
    QVVideoStandard mVideoStandard = kQVVideoStandard_NTSC;
    QVMemoryClearMode mMemoryClearMode = kQVMemoryClearMode_DRAM1;
    uint64 mKernelId = 0;
    uint64 mLoadedKernelId = 0;
    uint64 mBasicId = 0;
    uint64 mLoadedBasicId = 0;
    uint32 mKernelFlags = 0;
    KernelLayout mKernelLayout = kKernelLayout_None;
    uint32 mOwnKernelMask = ~0u;
    uint32 mKernelSymbolModules[3] = {};
    const uint8* mpKernelLower = nullptr;
    const uint8* mpKernelSelfTest = nullptr;
    const uint8* mpKernelUpper = nullptr;
    const uint8* mpKernel5200 = nullptr;
    uint8 mHookPage = 0xD6;
    int mPowerOnDelay = -1;
    int mPendingHeldKey = -1;
    uint8 mPendingHeldSwitches = 0;
    uint32 mConfigChangeCounter = 0;
    bool mbBASICEnabled = false;
    bool mbShadowROM = true;
    bool mbFloatingIoBus = false;
    bool mbMapRAM = false;
    bool mbROMAutoReload = false;
    bool mbAutoLoadKernelSymbols = false;
    bool mbFastBoot = true;
    bool mbKeyboardPresent = true;
    bool mbForcedSelfTest = false;
    bool mbFrameSkip = true;
    bool mbTurbo = false;
    bool mbCassetteAutoBoot = true;
    bool mbCassetteAutoBasicBoot = false;
    bool mbCassetteSIOPatch = true;
    bool mbDiskSIOOverrideDetect = false;
    bool mbCartridgeSwitch = true;
    bool mbPreserveExtRAM = false;
    bool mbFirstColdResetDone = false;
    bool mbShadowCartridge = false;
    bool mbFPPatch = false;
    bool mbCassetteRandomizedStart = false;
    bool mbDiskSectorCounter = false;
    bool mbRandomFillEXE = false;
    bool mbDualPokeys = false;
    bool mbAudioMonitor = false;
    bool mbAudioScope = false;
    bool mbAudioStatus = false;
    uint8 mAxlonMemoryMode = 0;
    bool mbAxlonAliasing = false;
    int mHighMemoryBanks = -1;
    QVHLEProgramLoadMode mProgramLoadMode = kQVHLEProgramLoadMode_Default;
    int mVirtualScreenWidth = 80;
    int mVirtualScreenHeight = 24;

    // Held buttons and power-on.
    int mHeldSwitchCountdown = 0;
    int mReleaseTimeout = 0;
    bool mbRawKeyHeld = false;
    bool mbTapeNeedsBasic = false;
    int mPowerOnCountdown = 0;
};
