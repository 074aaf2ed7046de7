// The simulator's private part: the services it hands devices, the random and time state, the
// ROM images and the RAM block, and the services of the layers above, reached through their
// interfaces. Included by the simulator's own sources only.
#pragma once

#include <core/asyncdispatcher.h>
#include <core/bussignal.h>
#include <core/deferredevent.h>
#include <core/devicemanager.h>
#include <core/notifylist.h>
#include <core/printeroutputs.h>
#include <core/timerservice.h>
#include <cpu/cpuheatmap.h>
#include <cpu/cpuhookmanager.h>
#include <machine/irqcontroller.h>
#include <machine/pia.h>
#include <machine/portmanager.h>
#include <machine/settings.h>
#include <machine/simservices.h>
#include <machine/simulator.h>
#include <machine/simulatorstretch.h>
#include <machine/verifier.h>
#include <machine/videomanager.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

// The slots of the derived randomisation seeds the simulator reads.
inline constexpr size_t kQVSimSeedMainMemory = 0;
inline constexpr size_t kQVSimSeedHighMemory = 1;
inline constexpr size_t kQVSimSeedAxlonMemory = 2;
inline constexpr size_t kQVSimSeedVBXEMemory = 3;
inline constexpr size_t kQVSimSeedPortBFloatingInputs = 4;
inline constexpr size_t kQVSimSeedSimulator = 5;

// The memory layers of the map, null while absent.
struct QVSimulator::MemoryLayers {
    QVMemoryLayer* mpFloatingBusTrap = nullptr;
    QVMemoryLayer* mpLowRAM = nullptr;
    QVMemoryLayer* mpHighRAM = nullptr;
    QVMemoryLayer* mpExtendedRAM = nullptr;
    QVMemoryLayer* mpPBIRAM = nullptr;
    QVMemoryLayer* mpSelfTestROM = nullptr;
    QVMemoryLayer* mpLowerKernelROM = nullptr;
    QVMemoryLayer* mpUpperKernelROM = nullptr;
    QVMemoryLayer* mpBasicROM = nullptr;
    QVMemoryLayer* mpGameROM = nullptr;
    QVMemoryLayer* mpAntic = nullptr;
    QVMemoryLayer* mpGTIA = nullptr;
    QVMemoryLayer* mpPokey = nullptr;
    QVMemoryLayer* mpHiddenRAM = nullptr;
    QVMemoryLayer* mpPIA = nullptr;
};

class QVSimulator::PrivateData final : public IQVCPUTimestampDecoderProvider,
                                       public IQVDiskDriveManager,
                                       public IQVSystemController,
                                       public IQVCovoxController,
                                       public IQVDeviceSchedulingService,
                                       public IQVDeviceChangeCallback,
                                       public IQVDeviceSystemInfo {
public:
    static constexpr uint32 kDiskCount = 15;

    // A device's hold on the kernel ROM.
    struct KernelOverride {
        IQVDeviceSystemControl* mpOwner = nullptr;
        const void* mpImage = nullptr;
        sint8 mSpeed = 0;
    };

    explicit PrivateData(QVSimulator& sim);
    ~PrivateData();

    PrivateData(const PrivateData&) = delete;
    PrivateData& operator=(const PrivateData&) = delete;

    // IQVCPUTimestampDecoderProvider
    QVCPUTimestampDecoder GetTimestampDecoder() const override { return mSim.GetTimestampDecoder(); }
    // IQVDiskDriveManager
    IQVDiskInterface* GetDiskInterface(uint32 index) override { return mpDiskInterfaces[index].get(); }
    // IQVSystemController
    void ResetCPU() override;
    void ResetComputer() override;
    void AssertABORT() override;
    void OverrideCPUMode(IQVDeviceSystemControl* owner, bool use65C816, uint32 multiplier) override;
    void OverrideKernelMapping(IQVDeviceSystemControl* owner, const void* kernelImage, sint8 speed,
                               bool slot) override;
    bool IsU1MBConfigPreLocked() const override { return mbU1MBPreLocked; }
    void OnU1MBConfigPreLocked(bool locked) override;
    uint8 ReadConsoleButtons() const override;
    QVBusSignal& GetStereoEnableSignal() override { return mStereoEnableSignal; }
    QVBusSignal& GetCovoxEnableSignal() override { return mCovoxEnableSignal; }
    // IQVCovoxController
    bool IsCovoxEnabled() const override;
    QVNotifyList<const kqfunction<void(bool)>*>& GetCovoxEnableNotifyList() override { return mCovoxNotifyList; }
    // IQVDeviceSchedulingService
    QVScheduler* GetMachineScheduler() override { return &mSim.mScheduler; }
    QVScheduler* GetSlowScheduler() override { return &mSim.mSlowScheduler; }
    // IQVDeviceChangeCallback
    void OnDeviceAdded(uint32 id, IQVDevice* device, void* iface) override;
    void OnDeviceRemoving(uint32 id, IQVDevice* device, void* iface) override;
    void OnDeviceRemoved(uint32 id, IQVDevice* device, void* iface) override;
    // IQVDeviceSystemInfo
    const uint8* GetSystemInfo() const override { return &mSystemInfo; }

    void OnRemovingDeviceInterface(IQVDeviceSystemControl& device);
    void ApplyHardwareState();
    bool WritePokeyWithLogging(uint32 address, uint8 value);
    void FlushPokeyWriteLog();
    void OnLeftCartridgeWindowChanged();
    void RemoveKernelOverrides(IQVDeviceSystemControl* owner);
    // The 1400XL's disk-attention line, carried to every 1450XLD disk device.
    void OnDiskAttention(bool asserted);
    // The "devicenvram" category: the devices' non-volatile memory (simulatorsettings.cpp).
    void OnLoadSettings(uint32 profileId, QVSettingsCategory mask, KQRegistryKey& key);
    void OnSaveSettings(uint32 profileId, QVSettingsCategory mask, KQRegistryKey& key);

    QVSimulator& mSim;

    // CPU configuration.
    QVCPUMode mCPUMode = QVCPUMode::k6502;
    uint32 mCPUMultiplier = 1;
    IQVDeviceSystemControl* mpCPUModeOverrideOwner = nullptr;
    bool mbU1MBPreLocked = false;

    // Random state and time bases.
    uint32 mRandomSeed = 1;
    uint32 mLockedSeed = 0;
    uint32 mColdStartId = 0;
    uint32 mProgramErrorSourceId = 0;  // the UI renderer's error source of the program loaders
    uint32 mSimulatorSeed = 0;  // the sixth derived seed
    uint64 mColdResetTick = 0;
    uint64 mStretchStartTick = 0;
    uint64 mColdResetHostTick = 0;
    double mSimulatedSeconds = 0;
    double mRealSeconds = 0;
    uint32 mCycleTimeNumerator = 2;
    uint32 mCycleTimeDenominator = 3579545;
    uint32 mScanlineTimeNumerator = 228;
    uint32 mScanlineTimeDenominator = 3579545;

    QVSettingsCallback mSettingsLoadFn;
    QVSettingsCallback mSettingsSaveFn;

    KernelOverride mKernelOverrides[2];
    IQVDeviceSnapshot* mpFrontEnd = nullptr;

    // POKEY write log.
    IQVRegisterWriteLogger* mpPokeyWriteLogger = nullptr;
    kqfastvector<QVMemoryWriteLogEntry> mPokeyWriteLog;

    QVIRQController mIRQController;
    std::unique_ptr<IQVCartridgePort> mpCartridgePort;

    QVPIAFloatingInputs mPortBFloatingInputs;
    bool mbPortBFloatingInputsAttached = false;

    QVSimFontGuard mFontGuard;
    // The last stretches planned from each cycle.
    QVSimStretchPlans mStretchPlans;

    QVDeferredEventManager mDeferredEventManager;
    QVAsyncDispatcher mAsyncDispatcher;
    std::unique_ptr<IQVTimerService> mpTimerService;
    std::unique_ptr<QVVideoManager> mpVideoOutputManager;

    kqfunction<void()> mWakeFn;
    std::atomic<bool> mbWakeRequested{false};

    QVPortManager mPortManager;
    QVBusSignal mStereoEnableSignal;
    QVBusSignal mCovoxEnableSignal;
    QVNotifyList<const kqfunction<void(bool)>*> mCovoxNotifyList;

    bool mbDiskAttention = false;
    void* mpRapidus = nullptr;  // the attached Rapidus board's interface
    IQVVBXECore* mpVBXECore = nullptr;  // the VBXE core GTIA renders through
    // Extra memory: the Axlon banks and the 65C816 banks above bank 0.
    std::unique_ptr<uint8[]> mpAxlonMemory;
    uint32 mAxlonMemorySize = 0;
    std::unique_ptr<uint8[]> mpHighMemory;
    uint32 mHighMemorySize = 0;
    bool mbSIOPBIPatch = false;
    bool mbCIOPBIPatch = false;
    uint8 mSystemInfo = 0;

    std::unique_ptr<IQVDiskInterface> mpDiskInterfaces[kDiskCount];

    // Services of the layers above.
    std::unique_ptr<IQVUIRenderer, QVUIRendererRelease> mpUIRenderer;
    std::unique_ptr<IQVSIOManager> mpSIOManager;
    std::unique_ptr<IQVHLECIOHook> mpHLECIOHook;
    std::unique_ptr<IQVCassette> mpCassette;
    std::unique_ptr<IQVInputManager> mpInputManager;
    std::unique_ptr<IQVLightPenPort> mpLightPen;
    std::unique_ptr<IQVAudioOutput> mpAudioOutput;
    kqrefptr<QVPrinterOutputManager> mpPrinterOutputManager;
    std::unique_ptr<IQVSimulatorService> mpAutoSaveManager;
    std::unique_ptr<IQVSimulatorService> mpDebugTarget;
    std::unique_ptr<IQVSimulatorService> mpFastBootHook;
    std::unique_ptr<IQVDiskEmulator> mpDiskEmulators[kDiskCount];
    std::unique_ptr<IQVJoystickManager> mpJoystickManager;
    std::unique_ptr<IQVVirtualScreenHandler> mpVirtualScreen;
    std::unique_ptr<IQVCheatEngine> mpCheatEngine;
    std::unique_ptr<QVCPUVerifier> mpVerifier;  // attached to the CPU while it exists
    std::unique_ptr<IQVHLELoader> mpProgramLoader;
    std::unique_ptr<IQVHLELoader> mpBasicLoader;
    std::unique_ptr<IQVVGMPlayer> mpVGMPlayer;  // the program device of loaded VGM music
    std::unique_ptr<IQVMediaImageServices> mpMediaServices;
    std::unique_ptr<IQVCartridgeSlot> mpCartridgeSlots[2];
    std::unique_ptr<IQVUltimate1MB> mpU1MB;
    bool mbSlot0HoldsDefault5200 = false;
    uint32 mCartSymbolModules[3] = {};  // the debugger's modules loaded with slot 0's cartridge
    std::unique_ptr<QVCPUHeatMap> mpHeatMap;  // attached to the CPU while it exists
    std::unique_ptr<IQVCPUProfilerService> mpProfiler;  // attached to the CPU while it exists
    std::unique_ptr<IQVSimulatorService> mpFPAccelerator;
    std::unique_ptr<IQVSimulatorService> mpAudioMonitors[2];

    QVSimulator::MemoryLayers mLayers;
    // Both POKEYs' diagnostics go to the debugger console.
    class PokeyConsoleOutput final : public QVConsoleOutput {
    public:
        void WriteLine(const char* line) override;
    };
    PokeyConsoleOutput mPokeyConsole;
    QVCPUHookInitNode* mpHeldButtonHook = nullptr;

    // Adapters through which the port manager drives GTIA's triggers, POKEY's pots and reads
    // ANTIC's beam.
    class TriggerInputs final : public IQVPortTriggerInputs {
    public:
        explicit TriggerInputs(QVGTIAEmulator& gtia) : mGTIA(gtia) {}
        bool IsSECAMMode() const override { return mGTIA.IsSECAMMode(); }
        void UpdateSECAMTriggerLatch(uint32 port) override { mGTIA.UpdateSECAMTriggerLatch((int)port); }
        // GTIA latches SECAM inputs and ANDs the trigger register itself.
        void SetSECAMTriggerInput(uint32 port, bool level) override { mGTIA.SetControllerTrigger((int)port, !level); }
        void SetTriggerInput(uint32 port, bool level) override { mGTIA.SetControllerTrigger((int)port, !level); }
        void AndTriggerRegister(uint32, bool) override {}
        QVGTIAEmulator& mGTIA;
    };
    class PotInputs final : public IQVPortPotInputs {
    public:
        explicit PotInputs(QVPokeyEmulator& pokey) : mPokey(pokey) {}
        void SetPotPosHires(uint32 pot, int position) override { mPokey.SetPotPosHires(pot, position); }
        QVPokeyEmulator& mPokey;
    };
    class BeamPosition final : public IQVPortBeamPosition {
    public:
        explicit BeamPosition(QVAnticEmulator& antic) : mAntic(antic) {}
        void GetBeamPosition(uint32& cycle, uint32& scanline, uint32& scanlinesPerFrame) const override {
            cycle = mAntic.mX;
            scanline = mAntic.mY;
            scanlinesPerFrame = mAntic.mScanlinesPerFrame;
        }
        QVAnticEmulator& mAntic;
    };
    TriggerInputs mTriggerInputs;
    PotInputs mPotInputs;
    BeamPosition mBeamPosition;

    // The second POKEY's connection: it raises no interrupt and needs no pacing.
    class SecondaryPokeyConnections final : public IQVPokeyEmulatorConnections {
    public:
        void PokeyAssertIRQ(bool) override {}
        void PokeyNegateIRQ(bool) override {}
        void PokeyBreak() override {}
        bool PokeyIsInInterrupt() const override { return false; }
        bool PokeyIsKeyPushOK(uint8, bool) const override { return true; }
    };
    SecondaryPokeyConnections mSecondaryPokeyConnections;

    // ROM images and the RAM block.
    alignas(64) uint8 mKernelImage[kKernelImageSize] = {};
    alignas(64) uint8 mBasicImage[kBasicImageSize] = {};
    alignas(64) uint8 mGameImage[kGameImageSize] = {};
    alignas(64) uint8 mMemory[kMemoryBlockSize] = {};

    // The running trace (simulatortracing.cpp); declared last so that it goes before the
    // services it attaches to.
    struct TraceState {
        std::unique_ptr<IQVSimTraceSession> mpSession;
        std::unique_ptr<IQVSimCPUTracer> mpCPUTracer;
        std::unique_ptr<IQVSimVideoTrace> mpVideoTrace;
        IQVGTIAVideoTap* mpVideoTap = nullptr;
        std::unique_ptr<IQVSimulatorService> mpTraceLogger;
        std::unique_ptr<IQVSimulatorService> mpPokeyTracer;
        std::unique_ptr<IQVSimulatorService> mpNativeTracer;
        // PIA, ANTIC, disk emulators, cassette, SIO manager: detached in this order.
        std::vector<std::unique_ptr<IQVSimulatorService>> mComponents;
        uint64 mSizeLimit = ~(uint64)0;
    };
    TraceState mTrace;
};

