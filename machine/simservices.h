// What the simulator needs of the services that the layers above it build: the serial bus and
// the disk drives, the cassette deck, the input manager and the light pen, the UI renderer, the
// audio output and the rest. The simulator knows them only through these interfaces and makes
// them through the service factory, which those layers replace at start-up; until one does,
// every service is a null object that accepts every call and does nothing, so the machine runs
// without peripherals.
#pragma once

#include <base/function.h>
#include <base/string.h>
#include <base/types.h>
#include <chips/audio/audiooutput.h>
#include <core/mediaimage.h>
#include <core/uirenderer.h>
#include <machine/machineconfig.h>
#include <machine/machinedevices.h>
#include <machine/portmanager.h>

class IKQRandomAccessStream;
class IQVAsyncDispatcher;
class IQVTimerService;
class IQVDevice;
class IQVDeviceSIOManager;
class IKQUnknown;
class IQVObjectState;
class IQVSerializable;
struct QVSnapshotContext;
class QVCPUHookManager;
class QVDeviceManager;
class QVFirmwareManager;
class QVMMUEmulator;
class QVMemoryLayer;
class QVPBIManager;
class QVSimulatorEventManager;
class QVVFSFileView;
class IQVPokeyCassetteDevice;
class IQVSyncAudioSamplePlayer;
class QVAnticEmulator;
class QVCPUEmulator;
class QVCPUEmulatorCallbacks;
class QVCPUEmulatorMemory;
class QVCPUProfiler;
class IQVCPUTimestampDecoderProvider;
class QVDeferredEventManager;
class QVGTIAEmulator;
class QVMemoryManager;
class QVPokeyEmulator;
class QVScheduler;
class QVSimulator;
class IQVDiskInterface;

// How a disk (or tape) may be written: bit 0 writes are allowed, bit 1 writes go to the file
// at once, bit 2 formatting is allowed.
enum QVMediaWriteMode : uint8 {
    kQVMediaWriteMode_ReadOnly = 0,
    kQVMediaWriteMode_AllowWrite = 1,
    kQVMediaWriteMode_AutoFlush = 2,
    kQVMediaWriteMode_AllowFormat = 4,
    kQVMediaWriteMode_ReadWrite = 7,
};

// A service the simulator only creates, registers and destroys.
class IQVSimulatorService {
public:
    virtual ~IQVSimulatorService() = default;
};

// Destroys the status display through its own Release.
struct QVUIRendererRelease {
    void operator()(IQVUIRenderer* ui) const {
        if (ui)
            ui->Release();
    }
};

// A status display that records nothing; the factory's default. Derived classes (test fakes)
// override what they watch.
class QVNullUIRenderer : public IQVUIRenderer {
public:
    virtual ~QVNullUIRenderer() = default;
    int AddRef() override { return ++mRefCount; }
    int Release() override;
    bool IsVisible() const override { return false; }
    void SetVisible(bool) override {}
    void SetCyclesPerSecond(double) override {}
    void SetLedStatus(uint8) override {}
    void SetHeldButtonStatus(uint8) override {}
    void SetPendingHoldMode(bool) override {}
    void SetPendingHeldKey(int) override {}
    void SetPendingHeldButtons(uint8) override {}
    void ClearWatchedValue(int) override {}
    void SetWatchedValue(int, uint32, WatchFormat) override {}
    void SetTracingSize(sint64) override {}
    void SetAudioStatus(const QVUIAudioStatus*) override {}
    void SetAudioMonitor(bool, QVAudioMonitor*) override {}
    void SetAudioDisplayEnabled(bool, bool) override {}
    void SetAudioScopeEnabled(bool) override {}
    void SetSlightSID(QVSlightSIDEmulator*) override {}
    KQRect<sint32> GetPadArea() const override { return {}; }
    void SetHoverTip(int, int, const wchar_t*) override {}
    void SetFpsIndicator(float) override {}
    void SetMessage(StatusPriority, const wchar_t*) override {}
    void ClearMessage(StatusPriority) override {}
    void SetUIManager(QVUIManager*) override {}
    void SetPaused(bool) override {}
    void BeginCustomization() override {}
    void Relayout(int, int) override {}
    void Update() override {}
    sint32 GetIndicatorSafeHeight() const override { return 0; }
    void SetPadInputEnabled(bool) override {}
    void AddIndicatorSafeHeightChangedHandler(const kqfunction<void()>*) override {}
    void RemoveIndicatorSafeHeightChangedHandler(const kqfunction<void()>*) override {}

    void SetStatusFlags(uint32) override {}
    void ResetStatusFlags(uint32, uint32) override {}
    void PulseStatusFlags(uint32) override {}
    void SetStatusCounter(uint32, uint32) override {}
    void SetDiskLEDState(uint32, int) override {}
    void SetDiskMotorActivity(uint32, bool) override {}
    void SetDiskErrorState(uint32, bool) override {}
    void SetHActivity(bool) override {}
    void SetIDEActivity(bool, uint32) override {}
    void SetPCLinkActivity(bool) override {}
    void SetFlashWriteActivity() override {}
    void SetCartridgeActivity(int, int) override {}
    void SetCassetteIndicatorVisible(bool) override {}
    void SetCassettePosition(float, float, bool, bool) override {}
    void SetRecordingPosition() override {}
    void SetRecordingPositionPaused() override {}
    void SetRecordingPosition(float, sint64, bool) override {}
    void SetModemConnection(const char*) override {}
    void SetStatusMessage(const wchar_t*) override {}
    uint32 AllocateErrorSourceId() override { return ++mLastErrorSource; }
    void ClearErrors(uint32) override {}
    void ReportError(uint32, const wchar_t*) override {}

private:
    int mRefCount = 1;
    uint32 mLastErrorSource = 0;
};

class IQVSIOManager {
public:
    virtual ~IQVSIOManager() = default;
    virtual void Init(QVCPUEmulator* cpu, QVSimulator* sim) = 0;
    virtual void Shutdown() = 0;
    // Null without a serial bus.
    virtual IQVDeviceSIOManager* GetDeviceInterface() = 0;
    virtual void SetFrameTime(uint32 cycles) = 0;
    virtual void SetReadyState(bool ready) = 0;
    virtual void ColdReset() = 0;
    virtual void WarmReset() = 0;
    virtual void SetDiskSIOAccelEnabled(bool enable) = 0;
    virtual bool IsDiskSIOAccelEnabled() const = 0;
    // The patch of the OS SIO routine.
    virtual void SetSIOPatchEnabled(bool enable) = 0;
    virtual bool IsSIOPatchEnabled() const = 0;
    // Acceleration of devices other than disks.
    virtual void SetOtherSIOAccelEnabled(bool enable) = 0;
    virtual bool IsOtherSIOAccelEnabled() const = 0;
    virtual void SetDiskBurstTransfersEnabled(bool enable) = 0;
    virtual bool GetDiskBurstTransfersEnabled() const = 0;
    // Burst transfers of devices other than disks.
    virtual void SetOtherBurstTransfersEnabled(bool enable) = 0;
    virtual bool GetOtherBurstTransfersEnabled() const = 0;
    // Reinstalls the OS hooks from the simulator's current options (after fast boot or the
    // cassette patch changed).
    virtual void ReinitHooks() = 0;
    // Reinstalls the OS hooks.
    virtual void SetCassetteSIOPatchEnabled(bool enable) = 0;
    // The partial command frame, snapshot member "sio_manager"; null between frames.
    virtual void SaveState(IQVObjectState** out) const = 0;
    virtual void PreLoadState() = 0;
    virtual void LoadState(const IQVObjectState* state) = 0;
    virtual void PostLoadState() = 0;
};

class IQVVirtualScreenHandler;

// The high-level CIO hook: device handlers served from the host.
class IQVHLECIOHook {
public:
    virtual ~IQVHLECIOHook() = default;
    // The CIO manager handed to devices ('qdcm'); may be null.
    virtual void* GetCIOManager() = 0;
    virtual void ReinitHooks(uint8 hookPage) = 0;
    virtual void SetCassetteSIOPatchEnabled(bool enable, uint8 hookPage) = 0;
    virtual void SetPBIHookEnabled(bool enable) = 0;
    virtual bool GetBurstTransfersEnabled() const = 0;
    virtual void SetBurstTransfersEnabled(bool enable) = 0;
    // Per device letter.
    virtual bool HasCIODevice(char device) const = 0;
    virtual bool GetCIOPatchEnabled(char device) const = 0;
    virtual void SetCIOPatchEnabled(char device, bool enable) = 0;
    // The virtual text screen whose editor and screen routines the hook serves; null: none.
    virtual void SetVirtualScreenHandler(IQVVirtualScreenHandler*) {}
};

class IQVCassette {
public:
    virtual ~IQVCassette() = default;
    virtual void Init(QVPokeyEmulator* pokey, QVScheduler* fast, QVScheduler* slow, IQVAudioMixer* mixer,
                      QVDeferredEventManager* deferredEvents, IQVDeviceSIOManager* sio, QVPortManager* ports) = 0;
    virtual void Shutdown() = 0;
    virtual void ColdReset() = 0;
    virtual void SetRandomizedStartEnabled(bool enable) = 0;
    virtual void SetAutoRewindEnabled(bool enable) = 0;
    virtual bool IsAutoRewindEnabled() const = 0;
    virtual IQVPokeyCassetteDevice* GetPokeyDevice() = 0;
    virtual bool IsLoaded() const = 0;
    virtual bool IsMotorRunning() const = 0;
    virtual bool IsRecording() const = 0;
    virtual bool IsPlaying() const = 0;
    virtual float GetPosition() const = 0;  // seconds
    virtual float GetLength() const = 0;
    // Below $100: undetermined; otherwise the low byte is whether the tape needs BASIC.
    virtual uint16 AutodetectBasicNeeded() = 0;
    virtual void SetNextVerticalBlankTime(uint64 tick) = 0;
    // Mounts a tape image (the deck keeps a reference); throws.
    virtual void Load(IQVImage* tape, const wchar_t* name, bool loadDataAsAudio) = 0;
    virtual void Play() = 0;
    virtual void Unload() = 0;
    // The mounted tape has unsaved changes.
    virtual bool IsDirty() const = 0;
    // The loaded tape's path; null or empty when it has none.
    virtual const wchar_t* GetPath() const { return nullptr; }
    // The deck's current tape decoding options, written over options.
    virtual void GetLoadOptions(QVCassetteLoadContext& options) const = 0;
    // Moves the tape on (the cassette open shortcut of the CIO hook skips the leader).
    virtual void SkipForward(float seconds) { (void)seconds; }
};

class IQVDiskInterface {
public:
    virtual ~IQVDiskInterface() = default;
    virtual void Init(uint32 index, IQVUIRenderer* ui) = 0;
    virtual void Flush() = 0;
    virtual void Shutdown() = 0;
    virtual uint32 GetClientCount() const = 0;
    virtual bool IsDiskLoaded() const = 0;
    // Mounts a disk image (the interface keeps a reference); throws.
    virtual void LoadDisk(const wchar_t* path, const wchar_t* imageName, IQVImage* disk) = 0;
    virtual void UnloadDisk() = 0;
    // The mounted image has unsaved changes; false without one.
    virtual bool IsDirty() const = 0;
    // True when every drive serving the interface accepts the image, and with none.
    virtual bool IsImageSupported(IQVImage& disk) const = 0;
    virtual void SetWriteMode(QVMediaWriteMode mode) = 0;
    virtual QVMediaWriteMode GetWriteMode() const = 0;
    // Exchanges the two interfaces' images, paths, write modes and drive settings.
    virtual void SwapSettings(IQVDiskInterface& other) = 0;
    virtual void SetAccurateSectorTimingEnabled(bool enable) = 0;
    virtual bool IsAccurateSectorTimingEnabled() const = 0;
    virtual void SetSectorCounterEnabled(bool enable) = 0;
    // The path the mounted image can be reopened from; null or empty when there is none.
    virtual const wchar_t* GetPath() const { return nullptr; }
    // Hands a mount description ("*" forms) to the interface's own loader; throws.
    virtual void LoadDisk(const wchar_t* description) { (void)description; }
};

// The built-in high-level drive of one disk slot.
class IQVDiskEmulator {
public:
    virtual ~IQVDiskEmulator() = default;
    virtual void InitSIO(IQVDeviceSIOManager* sio) = 0;
    virtual void Init(uint32 index, IQVDiskInterface* diskInterface, QVScheduler* fast, QVScheduler* slow,
                      IQVSyncAudioSamplePlayer* samplePlayer) = 0;
    virtual void Reset() = 0;
    virtual void SetEnabled(bool enable) = 0;
    virtual bool IsEnabled() const = 0;
    // The drive's save-state record (one reference), or null when it keeps none.
    virtual void SaveState(IQVObjectState** out) const { *out = nullptr; }
    virtual void LoadState(const IQVObjectState*) {}
};

class IQVLightPenPort : public IQVPortLightPen {
public:
    virtual ~IQVLightPenPort() = default;
    virtual void Init(QVAnticEmulator* antic, QVGTIAEmulator* gtia) = 0;
    // Position registers updated at once rather than when the beam passes the pen (a setting of
    // the Input category).
    virtual bool GetImmediateUpdateEnabled() const = 0;
    virtual void SetImmediateUpdateEnabled(bool enable) = 0;
    // Machines without controller ports 3 and 4 have no light pen there.
    virtual void SetIgnorePort34(bool ignore) = 0;
};

class IQVInputManager {
public:
    virtual ~IQVInputManager() = default;
    virtual void Init(QVScheduler* fast, QVScheduler* slow, QVPokeyEmulator* pokey, QVPortManager* ports,
                      IQVLightPenPort* lightPen) = 0;
    virtual void Shutdown() = 0;
    virtual void ColdReset() = 0;
    virtual void Poll(float frameSeconds) = 0;
    virtual void SelectMultiJoy(uint8 bits) = 0;
    virtual void Select5200Controller(int index, bool potsEnabled) = 0;
    virtual void Set5200Mode(bool enable) = 0;
};

class IQVJoystickManager {
public:
    virtual ~IQVJoystickManager() = default;
    virtual void Poll() = 0;
};

// The cartridge port of the machine (service 0xF06A360F).
class IQVCartridgePort : public IQVDeviceCartridgePort {
public:
    virtual ~IQVCartridgePort() = default;
    // Some device drives the left window (the cartridge-sense line).
    virtual bool IsLeftWindowActive() const = 0;
    virtual void SetOnLeftWindowChanged(kqfunction<void()> fn) = 0;
};

// The virtual text screen: the simulator's lifecycle calls, and what a host-side text view
// reads and feeds (emulation thread only).
class IQVVirtualScreenHandler {
public:
    virtual ~IQVVirtualScreenHandler() = default;
    virtual void SetEnabled(bool enable) = 0;
    // Clamped to 40-255 columns and 24-255 rows; the same size does nothing.
    virtual void Resize(int width, int height) = 0;
    virtual void ColdReset() = 0;
    virtual void WarmReset() = 0;
    virtual void CheckForDisplayListReplaced() = 0;

    // width x height character codes, row by row (bit 7: inverse video).
    virtual void GetScreen(uint32& width, uint32& height, const uint8*& data) const {
        width = height = 0;
        data = nullptr;
    }
    // The cursor as last shown; returns whether it is visible.
    virtual bool GetCursorInfo(uint32& x, uint32& y) const { x = y = 0; return false; }
    virtual bool CheckForCursorChange() { return false; }
    // A program waits for a line and none is queued.
    virtual bool IsReadyForInput() const { return false; }
    // The host types a whole line (an EOL is added).
    virtual void PushLine(const char*) {}
    // The emulated display, not this screen, is what the user should see.
    virtual bool IsPassThroughEnabled() const { return true; }
    virtual void SetShiftControlLockState(bool, bool) {}
    virtual bool GetShiftLockState() const { return false; }
    virtual bool GetControlLockState() const { return false; }
    // Whether the bell rang since the last call.
    virtual bool CheckForBell() { return false; }
};

class IQVCheatEngine {
public:
    virtual ~IQVCheatEngine() = default;
    virtual void ApplyCheats() = 0;
};

// A high-level program or BASIC loader.
class IQVHLELoader {
public:
    virtual ~IQVHLELoader() = default;
    virtual void Shutdown() = 0;
    // Set from the end of LoadProgram until the load begins.
    virtual bool IsLaunchPending() const = 0;
    // Fill memory with random bytes before the program loads (executable loader only).
    virtual void SetRandomFillEnabled(bool enable) = 0;
    // The program being loaded (no reference added); null when none.
    virtual IQVImage* GetImage() const { return nullptr; }
};

// Loads an executable as the machine boots: keeps the program and hooks the OS.
class IQVHLEProgramLoader : public IQVHLELoader {
public:
    // builtInPlayer: the program is the machine's own music player, not a file of the user.
    virtual void LoadProgram(const wchar_t* path, IQVImage* program, QVHLEProgramLoadMode mode,
                             bool builtInPlayer) = 0;
};

// Loads and runs a BASIC program once BASIC starts.
class IQVHLEBasicLoader : public IQVHLELoader {
public:
    virtual void LoadProgram(IQVImage* program) = 0;
    // Types the tape's RUN command into BASIC; pressKey: the cassette is not accelerated, so the
    // OS waits for a key before it reads the tape.
    virtual void LoadTape(bool pressKey) = 0;
};

// The cartridge of one slot: a device the simulator adds to the device manager while the slot
// exists. Loads throw on failure.
class IQVCartridgeSlot {
public:
    virtual ~IQVCartridgeSlot() = default;
    // Null when the slot has no device of its own.
    virtual IQVDevice* GetDevice() = 0;
    virtual void Load(IQVImage* cartridge) = 0;
    virtual void Load(const wchar_t* path, IKQRandomAccessStream& stream, QVCartLoadContext* context) = 0;
    virtual void LoadNewCartridge(uint32 mode) = 0;
    virtual void Load5200Default() = 0;
    virtual void Unload() = 0;
    // The image's path; null or empty when the cartridge has no file.
    virtual const wchar_t* GetPath() const = 0;
    // The flash was written since the last save.
    virtual bool IsDirty() const = 0;
    virtual void SetFastBus(bool fast) = 0;
    // Bank register 1; -1 while its window is off or without a cartridge.
    virtual int GetBank() const = 0;
    // The cartridge's mode number (23: the SuperCharger3D, which has no image).
    virtual uint32 GetMode() const { return 0; }
    // The loaded image (no reference added); null without one.
    virtual IQVImage* GetImage() const { return nullptr; }
    // Writes the image to the file, with the cartridge header or raw; throws.
    virtual void Save(const wchar_t* path, bool withHeader);

    // The cartridge's save-state record (one reference), or null when it keeps none.
    virtual void SaveState(IQVObjectState** out) const { *out = nullptr; }
    virtual void LoadState(const IQVObjectState*) {}
};

// A VGM music player: a device that feeds POKEY the file's register writes while the built-in
// player program runs.
class IQVVGMPlayer {
public:
    virtual ~IQVVGMPlayer() = default;
    virtual IQVDevice* GetDevice() = 0;
    // Reads the file; throws.
    virtual void LoadFile(IQVImage* vgm, QVPokeyEmulator& pokey, double cyclesPerSecond) = 0;
    virtual bool IsStereo() const = 0;
    virtual QVVideoStandard GetVideoStandard() const = 0;
    // The player executable (an image with one reference).
    virtual IQVImage* CreatePlayerProgram() = 0;
};

// The Ultimate1MB memory and firmware upgrade board.
class IQVUltimate1MB {
public:
    virtual ~IQVUltimate1MB() = default;
    // The board's device interfaces (system control), handed their services like a device's.
    virtual IKQUnknown& GetUnknown() = 0;
    virtual void Init(void* ram, QVMMUEmulator* mmu, QVPBIManager* pbi, QVMemoryManager* memory, IQVUIRenderer* ui,
                      QVScheduler* scheduler, QVCPUHookManager* hooks, QVDeviceManager* devices) = 0;
    virtual void Shutdown() = 0;
    // With the machine's resets, after its kernel hooks are re-armed.
    virtual void ColdReset() {}
    virtual void WarmReset() {}
    // True when the flash image changed.
    virtual bool LoadFirmware(QVFirmwareManager& firmware, uint64 id) = 0;
    virtual bool LoadFirmware(const void* data, uint32 length) = 0;
    // Writes the flash image; throws.
    virtual void SaveFirmware(const wchar_t* path) = 0;
    virtual bool IsFirmwareDirty() const = 0;
    // Null layers: the machine's ROM layers are gone.
    virtual void SetROMLayers(QVMemoryLayer* lowerKernel, QVMemoryLayer* upperKernel, QVMemoryLayer* basic,
                              QVMemoryLayer* selfTest, QVMemoryLayer* game, const void* kernelImage) = 0;
    // Called when the board's VBXE page or SoundBoard setting changes.
    virtual void SetOnVBXEPageChanged(kqfunction<void()> fn) = 0;
    virtual void SetOnSoundBoardPageChanged(kqfunction<void()> fn) = 0;
    virtual bool IsIORAMEnabled() const = 0;
    virtual bool IsPBIOverlayActive() const = 0;
    virtual bool IsSoundBoardEnabled() const = 0;
    virtual uint8 GetVBXEPage() const = 0;
    // The board's save-state record (one reference), or null when it keeps none.
    virtual void SaveState(IQVObjectState** out, QVSnapshotContext&) const { *out = nullptr; }
    virtual void LoadState(const IQVObjectState*, QVSnapshotContext&) {}
};

// What loading media needs of the media layer: identifying a file and the properties of an image
// that decide where it goes.
class IQVMediaImageServices {
public:
    virtual ~IQVMediaImageServices() = default;
    // Identifies and reads the file of the view, or the stream when there is no view, with the
    // caller's context and the deck's current tape options. False when nothing was identified
    // (a cartridge load declined); other failures throw. path and name may be null; outPath
    // receives the resolved path, canUpdate whether the image can be written back.
    virtual bool LoadImage(const wchar_t* path, const wchar_t* name, QVVFSFileView* view,
                           IKQRandomAccessStream* stream, QVImageLoadContext& context, const IQVCassette& deck,
                           KQStringW* outPath, bool* canUpdate, IQVImage** image) = 0;
    // A cartridge image from a stream; false when the cartridge load declined.
    virtual bool LoadCartridgeImage(const wchar_t* path, IKQRandomAccessStream& stream, QVCartLoadContext* context,
                                    IQVImage** image) = 0;
    // The cartridge is for the 5200.
    virtual bool IsCartridge5200(IQVImage& cartridge) const = 0;
    // An executable writes into [start, start + length) before its first init call.
    virtual bool ProgramOverlaps(IQVImage& program, uint32 start, uint32 length) const = 0;
    // The executable player of a SAP file (one reference); throws.
    virtual IQVImage* ConvertSAPToExecutable(IQVImage& sap) = 0;
    // The bytes of an image that holds a file whole (an old-format save state, a program);
    // null for other images. The bytes stay the image's and live as long as it does.
    virtual const uint8* GetImageBytes(IQVImage& image, uint32* size) const = 0;
    // The root record of a zip-packaged save state (no reference added); null when the image
    // holds none.
    virtual const IQVSerializable* GetSaveStateRoot(IQVImage& image) const = 0;
};

// Makes the services. The base class makes the null objects; a layer that builds a service
// derives and overrides its function, and registers its factory before the simulator's Init.
class IQVSimulatorServiceFactory {
public:
    virtual ~IQVSimulatorServiceFactory() = default;
    virtual IQVUIRenderer* CreateUIRenderer();
    virtual IQVSIOManager* CreateSIOManager();
    virtual IQVHLECIOHook* CreateHLECIOHook(QVCPUEmulator* cpu, QVSimulator* sim, QVMemoryManager* memory);
    virtual IQVCassette* CreateCassette();
    virtual IQVDiskInterface* CreateDiskInterface();
    virtual IQVDiskEmulator* CreateDiskEmulator();
    virtual IQVLightPenPort* CreateLightPenPort();
    virtual IQVInputManager* CreateInputManager();
    virtual IQVAudioOutput* CreateAudioOutput();
    virtual IQVCartridgePort* CreateCartridgePort();
    virtual IQVSimulatorService* CreateAutoSaveManager(QVSimulator* sim);
    // The host timers that devices ask for by kQVServiceID_TimerService; null: none.
    virtual IQVTimerService* CreateTimerService(IQVAsyncDispatcher& dispatcher);
    virtual IQVSimulatorService* CreateDebugTarget(QVSimulator* sim);
    // On the CPU, at cold reset while fast boot is on.
    virtual IQVSimulatorService* CreateFastBootHook(QVCPUEmulator* cpu);
    // The rest are made when an option turns them on; null: the option has no effect.
    // The floating-point accelerator on the CPU.
    virtual IQVSimulatorService* CreateFPAccelerator(QVCPUEmulator* cpu);
    // Cheats over the first length bytes of main RAM.
    virtual IQVCheatEngine* CreateCheatEngine(uint8* memory, uint32 length);
    // The virtual text screen on the CPU's memory interface.
    virtual IQVVirtualScreenHandler* CreateVirtualScreenHandler(QVCPUEmulator* cpu);
    // The level monitor of one POKEY, shown by the UI renderer.
    virtual IQVSimulatorService* CreateAudioMonitor(QVPokeyEmulator* pokey, IQVUIRenderer* ui);
    // Media loading.
    virtual IQVMediaImageServices* CreateMediaImageServices();
    // portPriority: the slot's place on the cartridge port; basePriority: its memory layers'.
    virtual IQVCartridgeSlot* CreateCartridgeSlot(int portPriority, int basePriority, bool fastBus);
    virtual IQVHLEProgramLoader* CreateProgramLoader(QVCPUEmulator* cpu, QVSimulatorEventManager* events,
                                                     QVSimulator* sim, IQVDeviceSIOManager* sio);
    virtual IQVHLEBasicLoader* CreateBasicLoader(QVCPUEmulator* cpu, QVSimulatorEventManager* events,
                                                 QVSimulator* sim);
    virtual IQVVGMPlayer* CreateVGMPlayer();
    // Null: the board cannot be fitted.
    virtual IQVUltimate1MB* CreateUltimate1MB();
};

// The CPU profiler, as the simulator holds it while profiling is on.
class IQVCPUProfilerService {
public:
    virtual ~IQVCPUProfilerService() = default;
    // What the CPU is attached to.
    virtual QVCPUProfiler* GetCPUProfiler() = 0;
    // Closes the current frame and opens the next, counting what ran first.
    virtual void BeginFrame() = 0;
    virtual void EndFrame() = 0;
};

// Makes the CPU profiler; the trace layer registers one at start-up. Without one, profiling
// cannot be switched on.
class IQVCPUProfilerFactory {
public:
    virtual ~IQVCPUProfilerFactory() = default;
    // A profiler initialised with these, not attached yet.
    virtual IQVCPUProfilerService* CreateCPUProfiler(QVCPUEmulator* cpu, QVCPUEmulatorMemory* memory,
                                                     QVCPUEmulatorCallbacks* callbacks, QVScheduler* fast,
                                                     QVScheduler* slow, IQVCPUTimestampDecoderProvider* provider) = 0;
};

// Null: none. The factory is not owned and must outlive its registration.
void QVSetCPUProfilerFactory(IQVCPUProfilerFactory* factory);
IQVCPUProfilerFactory* QVGetCPUProfilerFactory();

// Null: the null objects again. The factory is not owned and must outlive its registration.
void QVSetSimulatorServiceFactory(IQVSimulatorServiceFactory* factory);
IQVSimulatorServiceFactory& QVGetSimulatorServiceFactory();

// ---- Tracing ------------------------------------------------------------------------------
// The trace recorder lives in the layer above; the simulator reaches it through this factory,
// which that layer registers at start-up. Until one is registered the machine cannot trace.

class IQVGTIAVideoTap;
class IQVPokeyTraceOutput;
class IQVCPUTimestampDecoderProvider;
class QVPIAEmulator;
class QVTraceCollection;
struct QVTraceContext;

// What an emulation trace records besides the chips' and devices' own rows.
struct QVTraceSettings {
    bool mbTraceCPUHistory = false;  // every instruction, in a "CPU History" group
    bool mbTraceBasic = false;       // Atari BASIC line numbers
    bool mbTraceVideo = false;       // small pictures of the screen
    uint32 mVideoFrameDivisor = 1;   // keep one frame in this many
    uint32 mVideoFrameHeight = 128;  // height the kept frames are scaled to
    bool mbAutoLimitTraceMemory = false;  // stop once the trace holds 4 GiB
};

// A trace of the host program's own activity instead of the machine's.
struct QVNativeTraceSettings {
    bool mbAutoLimitTraceMemory = false;
};

// One recording: its context and collection. Destroying it drops the session's reference to the
// collection; whoever took one of its own keeps the collection.
class IQVSimTraceSession {
public:
    virtual ~IQVSimTraceSession() = default;
    virtual QVTraceContext& GetContext() = 0;
    virtual QVTraceCollection* GetCollection() = 0;
    // Bytes the recording's channels hold so far.
    virtual uint64 GetTraceSize() const = 0;
};

class IQVSimCPUTracer {
public:
    virtual ~IQVSimCPUTracer() = default;
    virtual void Init(QVCPUEmulator* cpu, QVScheduler* fast, QVScheduler* slow,
                      IQVCPUTimestampDecoderProvider* provider, QVTraceContext* context, bool history,
                      bool basic) = 0;
    virtual void Shutdown() = 0;
};

// The video channel of a recording and the tracer that fills it with GTIA's frames. Destroying
// it shuts the tracer down and releases both.
class IQVSimVideoTrace {
public:
    virtual ~IQVSimVideoTrace() = default;
    // Creates and initialises the tracer; the tap goes to GTIA.
    virtual IQVGTIAVideoTap* CreateTracer(uint64 baseTick, double secondsPerTick, uint32 frameDivisor,
                                          uint32 frameHeight) = 0;
    // Puts the channel into a new group "Video" of the collection.
    virtual void AddToCollection(QVTraceCollection& collection) = 0;
};

// The rows of a VBXE board in a recording: the group "VBXE" with the channels "Overlay"
// (simple) and "Blitter" (formatted). Destroying it leaves the rows in their collection.
class IQVVBXETraceRows {
public:
    virtual ~IQVVBXETraceRows() = default;
    // An overlay span of the display list, labelled by its mode and width.
    virtual void AddOverlayEvent(uint64 startTick, uint64 endTick, const wchar_t* label, uint32 colour) = 0;
    // A blit of width x height pixels, labelled "%ux%u".
    virtual void AddBlitEvent(uint64 startTick, uint64 endTick, uint32 width, uint32 height, uint32 colour) = 0;
};

class IQVSimulatorTraceFactory {
public:
    virtual ~IQVSimulatorTraceFactory() = default;
    // A context starting at baseTick with a new collection; null: the program cannot trace.
    virtual IQVSimTraceSession* CreateSession(uint64 baseTick, double secondsPerTick);
    virtual IQVSimCPUTracer* CreateCPUTracer();
    // The channel "Video", its memory counted in the context's tracker.
    virtual IQVSimVideoTrace* CreateVideoTrace(QVTraceContext& context);
    // Console lines become events of a "Log" group while the result exists.
    virtual IQVSimulatorService* CreateTraceLogger(QVTraceContext& context);
    // The "POKEY" group; *output receives what POKEY is to be given.
    virtual IQVSimulatorService* CreatePokeyTracer(QVTraceContext& context, IQVPokeyTraceOutput** output);
    virtual IQVSimulatorService* CreateNativeTracer(QVTraceContext& context, const QVNativeTraceSettings& settings);
    // The rows of a traced component; destroying the result takes the trace away from it again.
    // Null: the component has no rows (a stand-in service).
    virtual IQVSimulatorService* TracePIA(QVTraceContext& context, QVPIAEmulator& pia);
    virtual IQVSimulatorService* TraceAntic(QVTraceContext& context, QVAnticEmulator& antic, QVScheduler& fast);
    virtual IQVSimulatorService* TraceDiskEmulator(QVTraceContext& context, IQVDiskEmulator& disk, QVScheduler& fast);
    virtual IQVSimulatorService* TraceCassette(QVTraceContext& context, IQVCassette& cassette, QVScheduler& fast);
    virtual IQVSimulatorService* TraceSIOManager(QVTraceContext& context, IQVSIOManager& sio, QVScheduler& fast);
    // A VBXE board's rows in the context's collection; null: none.
    virtual IQVVBXETraceRows* CreateVBXETraceRows(QVTraceContext& context);
};

// Null: no trace recorder again. The factory is not owned and must outlive its registration.
void QVSetSimulatorTraceFactory(IQVSimulatorTraceFactory* factory);
IQVSimulatorTraceFactory& QVGetSimulatorTraceFactory();
