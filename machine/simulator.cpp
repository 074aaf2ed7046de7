/*
 * Builds, wires together and tears down an emulated Atari 8-bit computer and the services its
 * devices use. Init creates the private part and the managers, publishes services through the
 * device manager, then initialises bus, CPU, chips, audio, ports, cassette and disks, each from
 * pointers to objects made earlier. PIA port changes then flow through callbacks to the POKEY, the
 * input manager and the banking code. Shutdown takes users apart before what they point to, and a
 * null private pointer marks the uninitialised state on which both functions return at once.
 */
#include <machine/simulator.h>

#include <chips/audio/pokeytables.h>
#include <core/devicecapabilities.h>
#include <core/randomfill.h>
#include <cpu/cpuconsole.h>
#include <cpu/cpuhookmanager.h>
#include <machine/firmwaremanager.h>
#include <machine/machinedevices.h>
#include <machine/memorymanager.h>
#include <machine/mmu.h>
#include <machine/pbimanager.h>
#include <machine/simulatorprivate.h>

namespace {

// The device-change listeners the private part registers, in registration order.
constexpr uint32 kSimChangeCallbackIds[] = {
    QVDeviceInterfaceId("ssid"), kQVDeviceIID_Buttons, kQVDeviceIID_DiskDrive,
    kQVDeviceIID_VBXECore,       QVDeviceInterfaceId("rapi"), kQVDeviceIID_SystemControl,
};

// And the order in which Shutdown removes them.
constexpr uint32 kSimChangeCallbackRemovalIds[] = {
    QVDeviceInterfaceId("ssid"), kQVDeviceIID_VBXECore,      kQVDeviceIID_Buttons,
    kQVDeviceIID_DiskDrive,      QVDeviceInterfaceId("rapi"), kQVDeviceIID_SystemControl,
};

// PIA output masks.
constexpr uint32 kPIAMotorLine = 0x10000;
// The four masks do not overlap within the PIA's output word: bits 4-6, bits 8-15, bit 16 and bit
// 17. Each gets its own callback in Init.
constexpr uint32 kPIACommandLine = 0x20000;
constexpr uint32 kPIAMultiJoy = 0x70;
constexpr uint32 kPIABanking = 0xFF00;

}  // namespace

// ---- private part ------------------------------------------------------------------------------

QVSimulator::PrivateData::PrivateData(QVSimulator& sim)
    : mSim(sim), mTriggerInputs(sim.mGTIA), mPotInputs(sim.mPokey), mBeamPosition(sim.mAntic) {
    // Init makes this object before it calls the chips' own Init, so the GTIA, POKEY and ANTIC
    // handed to the initialisers are constructed but not yet set up. Nothing in this body may rely
    // on their state.
    IQVSimulatorServiceFactory& factory = QVGetSimulatorServiceFactory();
    mpCartridgePort.reset(factory.CreateCartridgePort());
    mpCartridgePort->SetOnLeftWindowChanged([this] { OnLeftCartridgeWindowChanged(); });
    mAsyncDispatcher.SetWakeCallback([this] {
        // exchange returns the previous flag, so a burst of requests calls mWakeFn once until the
        // flag is cleared again. With no mWakeFn set, the test stops early and the flag stays
        // untouched.
        if (mWakeFn && !mbWakeRequested.exchange(true))
            mWakeFn();
    });
    // Listeners receive the combined result of the votes, not the single vote that changed.
    mCovoxEnableSignal.SetOnUpdated([this] {
        const bool enabled = IsCovoxEnabled();
        mCovoxNotifyList.InvokeAll(enabled);
    });
    mSettingsLoadFn = [this](uint32 id, QVSettingsCategory mask, KQRegistryKey& key) { OnLoadSettings(id, mask, key); };
    mSettingsSaveFn = [this](uint32 id, QVSettingsCategory mask, KQRegistryKey& key) { OnSaveSettings(id, mask, key); };
    // Registration takes the address of the member, so the function objects must stay in place
    // until the destructor unregisters the same two addresses.
    QVSettingsRegisterLoadCallback(&mSettingsLoadFn);
    QVSettingsRegisterSaveCallback(&mSettingsSaveFn);
    mpTimerService.reset(factory.CreateTimerService(mAsyncDispatcher));
    mpVideoOutputManager = std::make_unique<QVVideoManager>();
}

// Runs from the delete near the end of QVSimulator::Shutdown. The settings callbacks go first
// because they capture this object, and the timer service goes before the dispatcher it was
// created with, which is a plain member.
QVSimulator::PrivateData::~PrivateData() {
    QVSettingsUnregisterLoadCallback(&mSettingsLoadFn);
    QVSettingsUnregisterSaveCallback(&mSettingsSaveFn);
    mpTimerService.reset();
    mPortManager.Shutdown();
    mStereoEnableSignal.Shutdown();
    mCovoxEnableSignal.Shutdown();
    mpVideoOutputManager.reset();
    mpCartridgePort.reset();
}

void QVSimulator::PrivateData::PokeyConsoleOutput::WriteLine(const char* line) {
    // The text travels as an argument and not as the format, so a percent sign in the line prints
    // as it is.
    QVConsoleTaggedPrintfImpl("%s\n", line);
}

// A single true vote wins over any number of false ones, and with no votes the result is enabled.
// For example, 1 true and 2 false give true, 0 and 0 give true, 0 true and 1 false give false.
bool QVSimulator::PrivateData::IsCovoxEnabled() const {
    return mCovoxEnableSignal.GetTrueCount() > 0 || mCovoxEnableSignal.GetFalseCount() == 0;
}

// ---- construction ------------------------------------------------------------------------------

QVSimulator::QVSimulator() : mPokey(false), mPokey2(true) { MarkLineEndWork(); }

// Destroying a simulator that was never initialised, or was already shut down, is harmless because
// Shutdown returns early on a null private pointer.
QVSimulator::~QVSimulator() { Shutdown(); }

void QVSimulator::Init() {
    // A second call without a Shutdown in between changes nothing, so settings made since the
    // first call are not put back to defaults.
    if (mpPrivate)
        return;

    IQVSimulatorServiceFactory& factory = QVGetSimulatorServiceFactory();

    // 1-2. The private part, the managers.
    mpPrivate = new PrivateData(*this);
    PrivateData& p = *mpPrivate;
    mpMemoryManager.reset(new QVMemoryManager);
    // A stretch that leaves ANTIC nothing to read writes through the CPU's own table.
    p.mFontGuard.mWriteMaps[0] = mpMemoryManager->mCPUWritePageMap;
    mpMMU = std::make_unique<QVMMUEmulator>();
    mpMMU->Init(mpMemoryManager.get());
    mpPBIManager = std::make_unique<QVPBIManager>();
    mpHookManager = std::make_unique<QVCPUHookManager>();
    mpEventManager = std::make_unique<QVSimulatorEventManager>();
    mpPokeyTables = std::make_unique<QVPokeyTables>();
    p.mpInputManager.reset(factory.CreateInputManager());
    p.mpLightPen.reset(factory.CreateLightPenPort());
    p.mpSIOManager.reset(factory.CreateSIOManager());
    mpFirmwareManager = std::make_unique<QVFirmwareManager>();
    mpDeviceManager = std::make_unique<QVDeviceManager>();

    // 3-6. Device manager, listeners, services.
    {
        // The assignment takes a reference of its own, and Release then drops the one from
        // creation. That leaves the private part's pointer as the holder until Shutdown sets it to
        // null.
        QVPrinterOutputManager* manager = QVCreatePrinterOutputManager();
        p.mpPrinterOutputManager = manager;
        manager->Release();
    }
    mpDeviceManager->Init();
    // The pair of id and &p identifies a listener, so an id added to this table must be added to
    // the removal table too.
    for (uint32 id : kSimChangeCallbackIds)
        mpDeviceManager->AddDeviceChangeCallback(id, &p);
    mpDeviceManager->AddInitCallback([this](IQVDevice& device) { InitDevice(device); });

    QVDeviceManager& dm = *mpDeviceManager;
    static_assert(kQVServiceID_AsyncDispatcher == IQVAsyncDispatcher::kServiceID);
    dm.RegisterService(kQVServiceID_AsyncDispatcher, static_cast<IQVAsyncDispatcher*>(&p.mAsyncDispatcher));
    dm.RegisterService(kQVServiceID_TimerService, p.mpTimerService.get());
    dm.RegisterService(kQVServiceID_VideoOutputManager, static_cast<IQVDeviceVideoManager*>(p.mpVideoOutputManager.get()));
    dm.RegisterService(kQVServiceID_IRQController, &p.mIRQController);
    dm.RegisterService(kQVServiceID_MemoryManager, mpMemoryManager.get());
    dm.RegisterService(kQVServiceID_MMU, mpMMU.get());
    dm.RegisterService(kQVServiceID_PIA, static_cast<IQVDevicePIA*>(&mPIA));
    dm.RegisterService(kQVServiceID_PBIManager, static_cast<IQVDevicePBIManager*>(mpPBIManager.get()));
    dm.RegisterService(kQVServiceID_PortManager, static_cast<IQVDevicePortManager*>(&p.mPortManager));
    dm.RegisterService(kQVServiceID_SIOManager, p.mpSIOManager->GetDeviceInterface());
    // The private part serves under three ids, here, on the next line and for the disk drives,
    // each time cast to the interface that belongs to the id. The cast matters because base
    // classes of one object can lie at different addresses.
    dm.RegisterService(kQVServiceID_SchedulingService, static_cast<IQVDeviceSchedulingService*>(&p));
    dm.RegisterService(kQVServiceID_SystemInfo, static_cast<IQVDeviceSystemInfo*>(&p));
    dm.RegisterService(kQVServiceID_CartridgePort, p.mpCartridgePort.get());
    dm.RegisterService(kQVServiceID_PrinterOutputManager,
                       static_cast<IQVPrinterOutputManager*>(p.mpPrinterOutputManager.get()));
    dm.RegisterService(kQVServiceID_DiskDriveManager, static_cast<IQVDiskDriveManager*>(&p));

    // 7-8.
    for (uint32& id : mKernelSymbolModules)
        id = 0;
    p.mpUIRenderer.reset(factory.CreateUIRenderer());
    // The renderer has to exist before its indicator interface can be registered, which is why
    // this service comes after the main block.
    dm.RegisterService(kQVServiceID_IndicatorManager, static_cast<IQVDeviceIndicatorManager*>(p.mpUIRenderer.get()));
    mpMemoryManager->Init();

    // 9. Configuration defaults.
    mMemoryMode = kQVMemoryMode_320K;
    mKernelLayout = kKernelLayout_None;
    // The chosen and the loaded id both start at 0, so the two agree before any firmware has been
    // loaded.
    mKernelId = mLoadedKernelId = 0;
    mKernelFlags = 0;
    mBasicId = mLoadedBasicId = 0;
    mHardwareMode = kQVHardwareMode_800XL;

    // 10-11. Bus, CPU and chips.
    mpPBIManager->Init(mpMemoryManager.get(), &p.mIRQController);
    mCPU.Init(mpMemoryManager.get(), mpHookManager.get(), this);
    mpHookManager->Init(&mCPU, mpMMU.get(), mpPBIManager.get());
    p.mpDebugTarget.reset(factory.CreateDebugTarget(this));
    p.mIRQController.Init(&mCPU);
    // The handler looks up mpPrivate on each call, so it needs the private part alive whenever the
    // PIA changes an interrupt. The controller it drives was given the CPU just above.
    mPIA.SetIRQHandler([this](uint32 mask, bool asserted) {
        if (asserted)
            mpPrivate->mIRQController.Assert(mask, true);
        else
            mpPrivate->mIRQController.Negate(mask, true);
    });
    mPIA.Init(&mScheduler);
    mGTIA.Init(this);
    // ANTIC gets raw pointers to the event manager and to the bus byte inside the memory manager,
    // so both must have been created by now.
    mAntic.Init(this, &mGTIA, &mScheduler, mpEventManager.get(), &mpMemoryManager->mBusValue);

    // 12-13. Serial bus, CIO hook, light pen, audio.
    p.mpSIOManager->Init(&mCPU, this);
    p.mpHLECIOHook.reset(factory.CreateHLECIOHook(&mCPU, this, mpMemoryManager.get()));
    // The CIO manager comes from the hook object, which itself needs the CPU and the memory
    // manager, so it cannot be registered earlier.
    dm.RegisterService(kQVServiceID_CIOManager, p.mpHLECIOHook->GetCIOManager());
    p.mpLightPen->Init(&mAntic, &mGTIA);
    p.mpAudioOutput.reset(factory.CreateAudioOutput());
    p.mpAudioOutput->Init(mScheduler);
    dm.RegisterService(kQVServiceID_AudioMixer, &p.mpAudioOutput->AsMixer());
    dm.RegisterService(kQVServiceID_SimEventManager, mpEventManager.get());
    dm.RegisterService(kQVServiceID_Simulator, this);

    // 14-15. POKEYs.
    mPokey.Init(this, &mScheduler, p.mpAudioOutput.get(), mpPokeyTables.get());
    // The second POKEY gets its own connections object and a null audio output, while it shares
    // the scheduler and the tables with the first.
    mPokey2.Init(&p.mSecondaryPokeyConnections, &mScheduler, nullptr, mpPokeyTables.get());
    mPokey.SetConsoleOutput(&p.mPokeyConsole);
    mPokey2.SetConsoleOutput(&p.mPokeyConsole);
    // Here one false vote is enough to turn stereo off, and no votes leave it on. This differs
    // from the Covox rule, where a true vote overrides the false ones.
    p.mStereoEnableSignal.SetOnUpdated(
        [this] { mPokey.SetStereoSoftEnable(mpPrivate->mStereoEnableSignal.GetFalseCount() == 0); });

    // 16-17. Ports and the PIA's outputs.
    p.mPortManager.Init(mPIA, p.mTriggerInputs, p.mPotInputs, p.mBeamPosition, *p.mpLightPen);
    p.ApplyHardwareState();
    // The callback is a plain function without captures, so the simulator travels in the data
    // pointer. A set bit gives audio level 0 and a clear bit gives 32.
    mPIA.AllocOutput(
        [](void* data, uint32 state) { static_cast<QVSimulator*>(data)->mPokey.SetAudioLine2(state & kPIAMotorLine ? 0 : 32); },
        this, kPIAMotorLine);
    // The sense is inverted: a state with bit 17 set passes false, a clear bit passes true.
    mPIA.AllocOutput(
        [](void* data, uint32 state) { static_cast<QVSimulator*>(data)->mPokey.SetCommandLine(!(state & kPIACommandLine)); },
        this, kPIACommandLine);
    mPIA.AllocOutput(
        [](void* data, uint32 state) {
            QVSimulator& sim = *static_cast<QVSimulator*>(data);
            // Shutdown destroys the input manager before the private part, so a port change in
            // between must find this test. The selection is bits 4-6: state 0x50 gives 5.
            if (sim.mpPrivate->mpInputManager)
                sim.mpPrivate->mpInputManager->SelectMultiJoy((uint8)((state >> 4) & 7));
        },
        this, kPIAMultiJoy);
    // The shift moves bits 8-15 down and the cast drops what lies above them, so 0x2FE00 arrives
    // as 0xFE.
    mPIA.AllocOutput([](void* data, uint32 state) { static_cast<QVSimulator*>(data)->UpdateBanking((uint8)(state >> 8)); },
                     this, kPIABanking);

    // 18-19. Cassette and disks.
    p.mpCassette.reset(factory.CreateCassette());
    // The cassette borrows the mixer, the SIO interface and the port manager, so it is created
    // after them, and Shutdown destroys it before the audio output.
    p.mpCassette->Init(&mPokey, &mScheduler, &mSlowScheduler, &p.mpAudioOutput->AsMixer(), &p.mDeferredEventManager,
                       p.mpSIOManager->GetDeviceInterface(), &p.mPortManager);
    p.mpCassette->SetRandomizedStartEnabled(false);
    mPokey.SetCassette(p.mpCassette->GetPokeyDevice());
    mGTIA.SetUIRenderer(p.mpUIRenderer.get());
    for (uint32 i = 0; i < PrivateData::kDiskCount; ++i) {
        p.mpDiskInterfaces[i].reset(factory.CreateDiskInterface());
        p.mpDiskInterfaces[i]->Init(i, p.mpUIRenderer.get());
    }
    // Emulator i keeps working on interface i, which the loop above has already created. Shutdown
    // therefore destroys the emulators before the interfaces.
    for (uint32 i = 0; i < PrivateData::kDiskCount; ++i) {
        p.mpDiskEmulators[i].reset(factory.CreateDiskEmulator());
        p.mpDiskEmulators[i]->InitSIO(p.mpSIOManager->GetDeviceInterface());
        p.mpDiskEmulators[i]->Init(i, p.mpDiskInterfaces[i].get(), &mScheduler, &mSlowScheduler,
                                   p.mpAudioOutput->AsMixer().GetEdgeSamplePlayer());
    }

    // 20. Run and option defaults.
    mPendingEvent.mEvent = 0;
    mbTurbo = false;
    mbFrameSkip = true;
    mGTIA.SetFrameSkippingAllowed(true);
    mVideoStandard = kQVVideoStandard_NTSC;
    // This is the same rate as the scheduler's fraction below: 3579545 / 2 = 1789772.5 cycles per
    // second. The two must change together.
    p.mpUIRenderer->SetCyclesPerSecond(1789772.5);
    mScheduler.SetRate(3579545, 2);
    // The cycle loop cuts a stretch at every expiry, and one with no event due only re-arms: the
    // machine's re-arms wait up to 2^30 cycles (the frame end's UpdateTick64 keeps the 64-bit
    // clock, 2^32 cycles at most between two).
    mScheduler.SetMaxSlice(1u << 30);
    // 228 is 2 × 114, so the slow scheduler ticks once per 114 main cycles, about 15,700 times a
    // second.
    mSlowScheduler.SetRate(3579545, 228);
    mMemoryClearMode = kQVMemoryClearMode_DRAM1;
    mbFloatingIoBus = false;
    mbBASICEnabled = false;
    mbForcedSelfTest = false;
    mbMapRAM = false;
    mbFastBoot = true;
    mbKeyboardPresent = true;
    mbCartridgeSwitch = true;
    mbPreserveExtRAM = false;
    mHeldSwitchCountdown = 0;
    mReleaseTimeout = 0;

    // 21-23.
    p.mpSIOManager->SetDiskSIOAccelEnabled(true);
    mbCassetteSIOPatch = true;
    // The cassette patch setting lives in three places: the simulator's flag, the SIO manager and
    // the CIO hook. All are set to true here so that they start in agreement.
    p.mpSIOManager->SetCassetteSIOPatchEnabled(true);
    p.mpHLECIOHook->SetCassetteSIOPatchEnabled(true, mHookPage);
    mbCassetteAutoBoot = true;
    SetBreakOnScanline(-1);
    // The page table pointer is cached, so it is valid only as long as this memory manager lives.
    mpAnticPageTable = mpMemoryManager->GetAnticPageTable();
    p.mpInputManager->Init(&mScheduler, &mSlowScheduler, &mPokey, &p.mPortManager, p.mpLightPen.get());
    p.mpAutoSaveManager.reset(factory.CreateAutoSaveManager(this));
    p.mpMediaServices.reset(factory.CreateMediaImageServices());
}

void QVSimulator::Shutdown() {
    if (!mpPrivate)
        return;
    PrivateData& p = *mpPrivate;

    // A running trace lets go of the components first.
    StopTracing();

    // 1-3.
    p.mpAutoSaveManager.reset();
    p.mStereoEnableSignal.Shutdown();
    // Both cartridge units are unloaded while the device manager, MMU and memory manager still
    // exist.
    for (uint32 unit = 0; unit < 2; ++unit)
        UnloadCartridge(unit);
    // The player is optional. Its device leaves the device manager before the player that supplied
    // it is destroyed.
    if (p.mpVGMPlayer) {
        if (IQVDevice* device = p.mpVGMPlayer->GetDevice())
            mpDeviceManager->RemoveDevice(device);
        p.mpVGMPlayer.reset();
    }
    // The devices go while the change listeners are still registered, and the listeners are
    // removed only afterwards.
    mpDeviceManager->RemoveAllDevices(true);
    for (uint32 id : kSimChangeCallbackRemovalIds)
        mpDeviceManager->RemoveDeviceChangeCallback(id, &p);
    p.mpFastBootHook.reset();
    if (p.mpProgramLoader) {
        p.mpProgramLoader->Shutdown();
        p.mpProgramLoader.reset();
    }
    if (p.mpBasicLoader) {
        p.mpBasicLoader->Shutdown();
        p.mpBasicLoader.reset();
    }
    p.mpDebugTarget.reset();

    // 4. Disks.
    for (auto& emulator : p.mpDiskEmulators)
        emulator.reset();
    for (auto& diskInterface : p.mpDiskInterfaces) {
        // Flush comes before Shutdown and before the interface is destroyed, the last point at
        // which it can still act on its disk.
        diskInterface->Flush();
        diskInterface->Shutdown();
        diskInterface.reset();
    }

    // 5-7.
    p.mpJoystickManager.reset();
    // The input manager is shut down here but destroyed further down, after the cassette, audio
    // output and virtual screen.
    p.mpInputManager->Shutdown();
    // The CPU drops its pointer before the heat map is freed.
    mCPU.SetHeatMap(nullptr);
    p.mpHeatMap.reset();
    SetProfilingEnabled(false);
    p.mpFPAccelerator.reset();
    for (auto& monitor : p.mpAudioMonitors)
        monitor.reset();
    p.mpCassette->Shutdown();
    // The POKEY still points at the cassette's device, so it is detached before the cassette is
    // destroyed.
    mPokey.SetCassette(nullptr);
    p.mpCassette.reset();
    if (p.mpU1MB) {
        p.mpU1MB->Shutdown();
        p.mpU1MB.reset();
    }
    p.mpAudioOutput.reset();
    // The GTIA lets go of the renderer here, well before the renderer itself is destroyed.
    mGTIA.SetUIRenderer(nullptr);
    if (p.mpVirtualScreen) {
        // The CIO hook outlives the virtual screen, so its handler is cleared first.
        p.mpHLECIOHook->SetVirtualScreenHandler(nullptr);
        p.mpVirtualScreen.reset();
    }
    p.mpInputManager.reset();
    p.mpLightPen.reset();
    p.mpCheatEngine.reset();
    SetVerifierEnabled(false);
    p.mpUIRenderer.reset();

    // 8-9.
    mpPBIManager->Shutdown();
    mpPBIManager.reset();
    p.mpHLECIOHook.reset();
    p.mpSIOManager->Shutdown();
    p.mpSIOManager.reset();
    // This has to happen while the hook manager still exists, as the next lines shut it down and
    // destroy it.
    RemoveAutoHeldButtonHook();
    mpHookManager->Shutdown();
    mpHookManager.reset();
    mpEventManager->Shutdown();

    // 10-11.
    ShutdownMemoryMap();
    // The MMU was initialised with a pointer to the memory manager, so it goes first.
    mpMMU.reset();
    mpMemoryManager.reset();
    mpEventManager.reset();
    mpPokeyTables.reset();
    p.mpPrinterOutputManager = nullptr;
    mpDeviceManager.reset();
    // A manager made by the next Init may land at the same address with the same change count.
    mpFrameOutputsOwner = nullptr;
    mFrameOutputs.clear();
    mpFirmwareManager.reset();
    p.mpMediaServices.reset();
    delete mpPrivate;
    // With the pointer null, a later Init builds everything anew and a repeated Shutdown returns
    // at once.
    mpPrivate = nullptr;
    // The chips keep pointers to the event manager and the memory manager's bus byte until
    // they are destroyed; both live on with the simulator object.
}

// Valid only between Init and Shutdown, since mpPrivate is dereferenced without a test. The caller
// borrows the pointer and must not delete it or keep it past Shutdown.
IQVAudioOutput* QVSimulator::GetAudioOutput() const { return mpPrivate->mpAudioOutput.get(); }
IQVUIRenderer* QVSimulator::GetUIRenderer() const { return mpPrivate->mpUIRenderer.get(); }
