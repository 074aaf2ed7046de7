// The setters of the machine type, memory, video standard and CPU, the held inputs, the random
// seeds and the plain accessors of the private part.
#include <machine/simulator.h>

#include <core/devicemanager.h>
#include <core/propertyset.h>
#include <core/randomfill.h>
#include <cpu/debugtarget.h>
#include <machine/machinedevices.h>
#include <machine/memorymanager.h>
#include <machine/mmu.h>
#include <machine/simulatorprivate.h>

#include <algorithm>

// ---- accessors ---------------------------------------------------------------------------------

void QVSimulator::SetJoystickManager(IQVJoystickManager* manager) { mpPrivate->mpJoystickManager.reset(manager); }

void QVSimulator::SetFrontEnd(IQVDeviceSnapshot* frontEnd) { mpPrivate->mpFrontEnd = frontEnd; }

QVIRQController* QVSimulator::GetIRQController() { return &mpPrivate->mIRQController; }

IQVDeviceSIOManager* QVSimulator::GetDeviceSIOManager() {
    return mpPrivate->mpSIOManager ? mpPrivate->mpSIOManager->GetDeviceInterface() : nullptr;
}

void* QVSimulator::GetDeviceCIOManager() {
    return mpPrivate->mpHLECIOHook ? mpPrivate->mpHLECIOHook->GetCIOManager() : nullptr;
}

IQVSimulatorService* QVSimulator::GetAutoSaveManager() { return mpPrivate->mpAutoSaveManager.get(); }

QVPrinterOutputManager* QVSimulator::GetPrinterOutputManager() { return mpPrivate->mpPrinterOutputManager.get(); }
// The dynamic_cast gives null both when no debug target exists and when the stored object does not
// implement IQVDebugTarget, so callers must test the result.
IQVDebugTarget* QVSimulator::GetDebugTarget() const {
    return dynamic_cast<IQVDebugTarget*>(mpPrivate->mpDebugTarget.get());
}

// The index goes straight into mpDiskInterfaces, so the caller must keep it in range; an empty
// slot comes back as null.
IQVDiskInterface* QVSimulator::GetDiskInterface(int index) { return mpPrivate->mpDiskInterfaces[index].get(); }

bool QVSimulator::IsDiskDriveEnabled(int index) const {
    // Unlike the accessors above, this one tolerates a null mpPrivate and answers false, as it
    // does for a slot with no drive emulator.
    const IQVDiskEmulator* drive = mpPrivate ? mpPrivate->mpDiskEmulators[index].get() : nullptr;
    return drive && drive->IsEnabled();
}

uint8* QVSimulator::GetRawMemory() { return mpPrivate->mMemory; }

QVPortManager* QVSimulator::GetPortManager() { return &mpPrivate->mPortManager; }

// ---- machine type and memory -------------------------------------------------------------------

void QVSimulator::SetHardwareMode(QVHardwareMode mode) {
    if (mode == mHardwareMode)
        return;
    PrivateData& p = *mpPrivate;
    // Stored before the steps below because UpdateKernel and InitMemoryMap take no mode argument
    // and can see the new mode only through this member.
    mHardwareMode = mode;
    ++mConfigChangeCounter;

    const char* const k1400XLTag = "1400xl";
    // The 1400XL device is tied to the mode: entering the mode adds it unless one is already
    // there, and any other mode removes it. AddDevice may return null, in which case no callback
    // is hooked up.
    IQVDevice* dev1400 = mpDeviceManager->GetDeviceByTag(k1400XLTag, 0, false, false);
    if (mode == kQVHardwareMode_1400XL) {
        if (!dev1400) {
            dev1400 = mpDeviceManager->AddDevice(k1400XLTag, QVPropertySet(), false);
            // The callback holds a reference to the private data, so the device must not raise the
            // signal once that data has been destroyed.
            if (auto* xl = dev1400 ? static_cast<IQV1400XLDevice*>(dev1400->AsInterface(IQV1400XLDevice::kTypeID))
                                   : nullptr)
                xl->SetOnDiskAttn([&p](bool asserted) { p.OnDiskAttention(asserted); });
        }
    } else if (dev1400) {
        mpDeviceManager->RemoveDevice(dev1400);
    }

    const bool is5200 = mode == kQVHardwareMode_5200;
    mPokey.Set5200Mode(is5200);
    for (void* vbxe : mpDeviceManager->GetInterfaceList(kQVDeviceIID_VBXECore, false, false, false))
        static_cast<IQVVBXECore*>(vbxe)->Set5200Mode(is5200);
    ApplyFloatingDataBus();
    // The table is indexed by the mode value. The light pen flag is the inverse of the trait: a
    // machine without ports 3 and 4 ignores them.
    const uint8 traits = kQVHardwareModeTraits[mode];
    p.mpLightPen->SetIgnorePort34(!(traits & kQVHardwareTrait_Ports34));
    p.mpInputManager->Set5200Mode(is5200);
    p.ApplyHardwareState();
    if (traits & kQVHardwareTrait_XLOS)
        p.OnLeftCartridgeWindowChanged();
    // SetKeyboardPresent touches this override only in XEGS mode, so a keyboard change made under
    // another mode has to be applied here, on entry.
    if (mode == kQVHardwareMode_XEGS)
        p.mPortManager.SetTriggerOverride(2, !mbKeyboardPresent);
    // The kernel is selected first and the memory map rebuilt after it, the same order that
    // SetKernel and SetBasic use.
    UpdateKernel(false, false);
    InitMemoryMap();
}

void QVSimulator::SetMemoryMode(QVMemoryMode mode) {
    if (mode == mMemoryMode)
        return;
    mMemoryMode = mode;
    ++mConfigChangeCounter;
    InitMemoryMap();
}

void QVSimulator::SetKernel(uint64 id) {
    // Id 4 is folded into 2 before the comparison, so asking for 4 while 2 is selected counts as
    // no change and skips the rebuild.
    if (id == 4)
        id = 2;
    if (id == mKernelId)
        return;
    mKernelId = id;
    UpdateKernel(false, false);
    InitMemoryMap();
}

void QVSimulator::SetBasic(uint64 id) {
    if (id == mBasicId)
        return;
    mBasicId = id;
    UpdateKernel(false, false);
    InitMemoryMap();
}

void QVSimulator::SetBASICEnabled(bool enable) {
    if (enable == mbBASICEnabled)
        return;
    // Records the choice and bumps the counter; unlike SetBasic, it does not reload the kernel or
    // rebuild the memory map.
    mbBASICEnabled = enable;
    ++mConfigChangeCounter;
}

void QVSimulator::SetFloatingIoBusEnabled(bool enable) {
    if (enable == mbFloatingIoBus)
        return;
    mbFloatingIoBus = enable;
    // Other modes only store the flag. A later switch to the 800 picks it up, since
    // SetHardwareMode ends by rebuilding the map.
    if (mHardwareMode == kQVHardwareMode_800)
        InitMemoryMap();
}

void QVSimulator::SetMapRAMEnabled(bool enable) {
    if (enable == mbMapRAM)
        return;
    mbMapRAM = enable;
    InitMemoryMap();
}

void QVSimulator::SetVideoStandard(QVVideoStandard standard) {
    if (standard == mVideoStandard)
        return;
    PrivateData& p = *mpPrivate;
    // Closes the current stretch of emulated time at the old cycle time before the standard
    // changes it. If the stretch began at tick 1000 and it is now 5000, 4000 cycles are added to
    // the seconds and the next stretch starts at 5000. Doing this after ApplyVideoStandard would
    // risk pricing those cycles at the new rate.
    const uint64 now = mScheduler.GetTick64();
    p.mSimulatedSeconds += (double)(now - p.mStretchStartTick) * p.mCycleTimeNumerator / p.mCycleTimeDenominator;
    p.mStretchStartTick = now;
    mVideoStandard = standard;
    ++mConfigChangeCounter;
    ApplyVideoStandard();
}

QVCPUMode QVSimulator::GetCPUMode() const { return mpPrivate->mCPUMode; }

uint32 QVSimulator::GetCPUSubCycles() const { return mpPrivate->mCPUMultiplier; }

void QVSimulator::SetCPUMode(QVCPUMode mode, uint32 multiplier) {
    PrivateData& p = *mpPrivate;
    // Clamped before the comparison, so a multiplier that the mode reduces to the current one
    // causes no change.
    multiplier = QVClampCPUMultiplier(mode, multiplier);
    if (mode == p.mCPUMode && multiplier == p.mCPUMultiplier)
        return;
    p.mCPUMode = mode;
    p.mCPUMultiplier = multiplier;
    ++mConfigChangeCounter;
    // With a Rapidus board present the request is only stored, and mCPU keeps the mode it has.
    if (!p.mpRapidus)
        mCPU.SetCPUMode(mode, multiplier);
}

bool QVSimulator::IsUltimate1MBEnabled() const { return mpPrivate->mpU1MB != nullptr; }

void QVSimulator::SetUltimate1MBEnabled(bool enable) {
    PrivateData& p = *mpPrivate;
    if (enable == (p.mpU1MB != nullptr))
        return;
    if (enable) {
        // Nothing has been modified yet at this point, so a factory that returns no board leaves
        // the configuration as it was.
        std::unique_ptr<IQVUltimate1MB> board(QVGetSimulatorServiceFactory().CreateUltimate1MB());
        if (!board)
            return;
        ++mConfigChangeCounter;
        // Replaces the selected memory mode without saving it, so the disabling path below leaves
        // 1088K in force until SetMemoryMode is called.
        mMemoryMode = kQVMemoryMode_1088K;
        // The reference is taken before the move because the local pointer is null afterwards. The
        // board must already be in mpU1MB when the page updates run, since they read it from
        // there.
        IQVUltimate1MB& u1mb = *board;
        p.mpU1MB = std::move(board);
        InitDevice(u1mb.GetUnknown());
        u1mb.Init(p.mMemory, mpMMU.get(), mpPBIManager.get(), mpMemoryManager.get(), p.mpUIRenderer.get(), &mScheduler,
                  mpHookManager.get(), mpDeviceManager.get());
        // Both callbacks capture this simulator, and they let the board push its page changes to
        // the devices without a memory map rebuild.
        u1mb.SetOnVBXEPageChanged([this] { UpdateVBXEPage(); });
        u1mb.SetOnSoundBoardPageChanged([this] { UpdateSoundBoardPage(); });
        ReloadU1MBFirmware();
        UpdateKernel(false, true);
        InitMemoryMap();
        ReinitHookPage();
        UpdateSoundBoardPage();
        UpdateVBXEPage();
        return;
    }

    ++mConfigChangeCounter;
    // The teardown order matters: the system control interface belongs to the board, so it is
    // withdrawn while the board still exists, then the board is shut down, and only then freed.
    if (auto* control = static_cast<IQVDeviceSystemControl*>(
            p.mpU1MB->GetUnknown().AsInterface(IQVDeviceSystemControl::kTypeID)))
        p.OnRemovingDeviceInterface(*control);
    p.mpU1MB->Shutdown();
    p.mpU1MB.reset();
    const MemoryLayers& L = p.mLayers;
    // Points the game and BASIC layers at the simulator's own images, now that the board is gone.
    // Either layer may be absent.
    if (L.mpGameROM)
        mpMemoryManager->SetLayerMemory(L.mpGameROM, p.mGameImage);
    if (L.mpBasicROM)
        mpMemoryManager->SetLayerMemory(L.mpBasicROM, p.mBasicImage);
    InitMemoryMap();
    UpdateKernelSegments();
    ReinitHookPage();
    UpdateKernel(false, true);
    UpdateSoundBoardPage();
    UpdateVBXEPage();
}

// Sends control 1 to every controllable device: -1 without a board, 0 while the board's I/O RAM or
// PBI overlay is active, and otherwise the page the board selects.
void QVSimulator::UpdateVBXEPage() {
    const IQVUltimate1MB* board = mpPrivate->mpU1MB.get();
    sint32 page = -1;
    if (board)
        page = board->IsIORAMEnabled() || board->IsPBIOverlayActive() ? 0 : board->GetVBXEPage();
    for (void* dev : mpDeviceManager->GetInterfaceList(kQVDeviceIID_U1MBControllable, false, false, false))
        static_cast<IQVDeviceU1MBControllable*>(dev)->SetU1MBControl(1, page);
}

void QVSimulator::UpdateSoundBoardPage() {
    const IQVUltimate1MB* board = mpPrivate->mpU1MB.get();
    // Three cases are told apart: -1 means no board, 0 a board with its sound board disabled, and
    // 0xD2C0 the enabled base address.
    const sint32 base = !board ? -1 : board->IsSoundBoardEnabled() ? 0xD2C0 : 0;
    for (void* dev : mpDeviceManager->GetInterfaceList(kQVDeviceIID_U1MBControllable, false, false, false))
        static_cast<IQVDeviceU1MBControllable*>(dev)->SetU1MBControl(0, base);
}

bool QVSimulator::IsCPUModeOverridden() const { return mpPrivate->mpCPUModeOverrideOwner != nullptr; }

bool QVSimulator::IsRapidusEnabled() const { return mpPrivate->mpRapidus != nullptr; }

void QVSimulator::SetAxlonMemoryMode(uint8 bankBits) {
    if (bankBits > 8)
        bankBits = 8;
    if (bankBits == mAxlonMemoryMode)
        return;
    PrivateData& p = *mpPrivate;
    mAxlonMemoryMode = bankBits;
    // The buffer leaves out one 16K bank of the total. With bankBits 3 the size is 0x20000 -
    // 0x4000 = 0x1C000, or seven banks; 0 gives no buffer, and the limit of 8 gives 0x3FC000.
    const uint32 size = (0x4000u << bankBits) - 0x4000u;
    if (size != p.mAxlonMemorySize) {
        // The old buffer is freed before the new one is allocated, so ApplyAxlonMemory must follow
        // to replace the pointer the MMU was given.
        p.mpAxlonMemory.reset();
        p.mAxlonMemorySize = size;
        if (size) {
            p.mpAxlonMemory.reset(new uint8[size]);
            ResetMemoryBuffer(p.mpAxlonMemory.get(), size, g_QVRandomizationSeeds[kQVSimSeedAxlonMemory]);
        }
    }
    ApplyAxlonMemory();
}

void QVSimulator::SetAxlonAliasingEnabled(bool enable) {
    if (enable == mbAxlonAliasing)
        return;
    mbAxlonAliasing = enable;
    ApplyAxlonMemory();
}

void QVSimulator::ApplyAxlonMemory() {
    mpMMU->SetAxlonMemory(mAxlonMemoryMode, mbAxlonAliasing, mpPrivate->mpAxlonMemory.get());
}

void QVSimulator::SetHighMemoryBanks(int banks) {
    // All negative counts become -1, and 255 is the limit because bank 0 is taken in a 24-bit
    // address space of 256 banks.
    const int stored = banks < 0 ? -1 : std::min(banks, 255);
    if (stored == mHighMemoryBanks)
        return;
    PrivateData& p = *mpPrivate;
    mHighMemoryBanks = stored;
    // Both -1 and 0 need no buffer, yet they differ: ApplyHighMemory disables high memory for -1
    // and enables it with zero banks for 0. Two banks give 0x20000 bytes.
    const uint32 size = 0x10000u * (uint32)std::max(0, stored);
    if (size != p.mHighMemorySize) {
        p.mpHighMemory.reset();
        p.mHighMemorySize = size;
        if (size) {
            p.mpHighMemory.reset(new uint8[size]);
            ResetMemoryBuffer(p.mpHighMemory.get(), size, g_QVRandomizationSeeds[kQVSimSeedHighMemory]);
        }
    }
    ApplyHighMemory();
}

void QVSimulator::ApplyHighMemory() {
    PrivateData& p = *mpPrivate;
    // A Rapidus board fills the banks above 0 with its own memory and puts the machine's RAM on
    // the slow bus.
    const bool rapidus = p.mpRapidus != nullptr;
    for (QVMemoryLayer* layer : {p.mLayers.mpLowRAM, p.mLayers.mpHighRAM, p.mLayers.mpExtendedRAM}) {
        if (layer)
            mpMemoryManager->SetLayerFastBus(layer, !rapidus);
    }
    // The fast bus is needed with a Rapidus or with any multiplier above 1.
    mpMemoryManager->SetFastBusEnabled(rapidus || p.mCPUMultiplier > 1);
    if (rapidus) {
        // The machine's own high memory is withheld here but its buffer and bank count are kept,
        // so calling this again without the board restores them.
        mpMMU->SetHighMemory(0, nullptr);
        mpMemoryManager->SetHighMemoryEnabled(true);
    } else if (mHighMemoryBanks < 0) {
        mpMemoryManager->SetHighMemoryEnabled(false);
        mpMMU->SetHighMemory(0, nullptr);
    } else {
        mpMMU->SetHighMemory((uint32)mHighMemoryBanks, p.mpHighMemory.get());
        mpMemoryManager->SetHighMemoryEnabled(true);
    }
}

// ---- inputs ---------------------------------------------------------------------------------------

void QVSimulator::SetKeyboardPresent(bool present) {
    if (present == mbKeyboardPresent)
        return;
    mbKeyboardPresent = present;
    if (mHardwareMode == kQVHardwareMode_XEGS)
        mpPrivate->mPortManager.SetTriggerOverride(2, !present);
}

void QVSimulator::SetForcedSelfTest(bool forced) {
    if (forced == mbForcedSelfTest)
        return;
    mbForcedSelfTest = forced;
    // Only machines with the XL OS trait get the override on pot 4; elsewhere the flag is just
    // stored.
    if (kQVHardwareModeTraits[mHardwareMode] & kQVHardwareTrait_XLOS)
        mpPrivate->mPortManager.SetPotOverride(4, forced ? 1 : QVPortManager::kPotGrounded);
}

void QVSimulator::SetFrameSkipEnabled(bool enable) {
    mbFrameSkip = enable;
    // Turbo also permits skipping, so turning this option off has no effect on GTIA while turbo is
    // on.
    mGTIA.SetFrameSkippingAllowed(mbTurbo || mbFrameSkip);
}

void QVSimulator::SetPendingHeldKey(int key) {
    if (key == mPendingHeldKey)
        return;
    mPendingHeldKey = key;
    mpPrivate->mpUIRenderer->SetPendingHeldKey(key);
}

void QVSimulator::SetPendingHeldSwitches(uint8 switches) {
    // Only the low three bits count, and masking comes before the comparison: 0x0A is treated as
    // 2.
    switches &= 7;
    if (switches == mPendingHeldSwitches)
        return;
    mPendingHeldSwitches = switches;
    mpPrivate->mpUIRenderer->SetPendingHeldButtons(switches);
}

// ---- randomness ----------------------------------------------------------------------------------

uint32 QVSimulator::GetRandomSeed() const { return mpPrivate->mRandomSeed; }

void QVSimulator::SetRandomSeed(uint32 seed) {
    mpPrivate->mRandomSeed = seed;
    // The cold start id follows a seed set here, whereas ReseedNetplayRandomState leaves that id
    // alone.
    mpPrivate->mColdStartId = seed;
}

uint32 QVSimulator::GetLockedRandomSeed() const { return mpPrivate->mLockedSeed; }

void QVSimulator::SetLockedRandomSeed(uint32 seed) {
    mpPrivate->mLockedSeed = seed;
    // A zero seed also drops the online-play mark that ReseedNetplayRandomState puts on the
    // floating port B inputs.
    if (!seed)
        mpPrivate->mPortBFloatingInputs.mbSeededForOnlinePlay = false;
}

uint32 QVSimulator::GetColdStartId() const { return mpPrivate->mColdStartId; }

void QVSimulator::ReseedNetplayRandomState(uint32 seed) {
    PrivateData& p = *mpPrivate;
    // Zero is replaced by 1, so both values produce the same state.
    if (!seed)
        seed = 1;
    p.mRandomSeed = seed;
    // The global seed table must be refreshed first, because the floating inputs take their own
    // seed from it just below. Clearing the decay times discards timing left over from before the
    // reseed.
    QVSetRandomizationSeeds(seed);
    QVPIAFloatingInputs& floating = p.mPortBFloatingInputs;
    floating.mRandomSeed = g_QVRandomizationSeeds[kQVSimSeedPortBFloatingInputs];
    std::fill(std::begin(floating.mFloatingInputDecayTimes), std::end(floating.mFloatingInputDecayTimes), 0);
    floating.mbSeededForOnlinePlay = true;
}
