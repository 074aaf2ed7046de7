// Cold and warm resets, the power-on delay, the seeds of every random source and the time bases
// of the video standard.
#include <machine/simulator.h>

#include <base/timer.h>
#include <core/randomfill.h>
#include <cpu/cpuheatmap.h>
#include <cpu/cpuhookmanager.h>
#include <machine/irqcontroller.h>
#include <machine/machinedevices.h>
#include <machine/memorymanager.h>
#include <machine/mmu.h>
#include <machine/pbimanager.h>
#include <machine/simulatorprivate.h>

#include <cstring>

namespace {

// The slots of the derived seed table used here.

constexpr uint32 kMainMemorySize = 0x10000;
// 0x80000 bytes is 512 KB. The fill writes this much for every board, so each non-null
// GetLocalMemory() block must be at least that large.
constexpr uint32 kVBXELocalMemorySize = 0x80000;

}  // namespace

// Restarts the time bases, works out the power-on delay, then resets computer and peripherals
// alike. Both time accumulators go to zero with their start ticks, otherwise the elapsed times
// would carry over from the previous run.
void QVSimulator::ColdReset() {
    PrivateData& p = *mpPrivate;
    p.mColdResetTick = mScheduler.GetTick64();
    p.mStretchStartTick = p.mColdResetTick;
    p.mSimulatedSeconds = 0;
    p.mRealSeconds = 0;
    p.mColdResetHostTick = KQGetPreciseTick();
    p.mColdStartId ^= (uint32)p.mColdResetHostTick;

    uint32 delay;
    // A setting of zero or more is used as it stands, while a negative one selects the longest
    // delay that an attached device asks for, or 0 without devices.
    if (mPowerOnDelay >= 0) {
        delay = (uint32)mPowerOnDelay;
    } else {
        delay = 0;
        for (IQVDevice* dev : mpDeviceManager->GetDevices(false, false, false)) {
            const uint32 d = (uint32)dev->GetComputerPowerOnDelay();
            if (d > delay)
                delay = d;
        }
    }
    // Six counts per delay unit on NTSC-like standards and five on the others, in step with their
    // 60 and 50 Hz frame rates: a delay of 20 gives 120 or 100.
    mPowerOnCountdown = (int)(delay * (QVIsVideoStandardNTSCLike(mVideoStandard) ? 6 : 5));
    // Must be settled before InternalColdReset, which passes it to the SIO manager as the ready
    // state. While it is false, warm resets are ignored.
    mbPowered = mPowerOnCountdown == 0;
    InternalColdReset(false);
}

// Powers the machine at once, cancelling any countdown still running, and leaves the time bases
// alone, so the elapsed times continue across this reset.
void QVSimulator::ColdResetComputerOnly() {
    mPowerOnCountdown = 0;
    mbPowered = true;
    InternalColdReset(true);
}

void QVSimulator::WarmReset() { InternalWarmReset(false); }

void QVSimulator::ApplyVideoStandard() {
    PrivateData& p = *mpPrivate;
    const QVVideoStandardInfo& vs = QVGetVideoStandardInfo(mVideoStandard);
    mAntic.SetPALMode(!vs.mbNTSCTiming);
    p.mCycleTimeNumerator = vs.mCycleNumerator;
    p.mCycleTimeDenominator = vs.mCycleDenominator;
    p.mScanlineTimeNumerator = vs.mScanlineNumerator;
    p.mScanlineTimeDenominator = vs.mScanlineDenominator;
    // Rates are the cycle and scanline times inverted. With a cycle time of 2/3579545 s the main
    // scheduler runs at 1789772.5 ticks per second; with 228/3579545 s the slow one ticks once per
    // 114 cycles.
    mScheduler.SetRate(vs.mCycleDenominator, vs.mCycleNumerator);
    mSlowScheduler.SetRate(vs.mScanlineDenominator, vs.mScanlineNumerator);
    p.mpUIRenderer->SetCyclesPerSecond(vs.GetCyclesPerSecond());
    // Frame timing and colour encoding come from separate fields, so a standard may pair the
    // timing of one system with the colours of another.
    mGTIA.Set50HzMode(!vs.mbNTSCTiming);
    mGTIA.SetPALMode(vs.mbPALColors);
    mGTIA.SetSECAMMode(vs.mbSECAM);
    p.mpSIOManager->SetFrameTime(vs.mSIOFrameTime);
}

void QVSimulator::ApplyFloatingDataBus() {
    const bool floating = (kQVHardwareModeTraits[mHardwareMode] & kQVHardwareTrait_FloatingDataBus) != 0;
    mpMemoryManager->mbFloatingDataBus = floating;
    static const uint8 kPulledUpBus = 0xFF;
    // ANTIC gets an address, not a value, so it follows the live bus as it changes. The constant
    // is static because the pointer outlives this call.
    mAntic.mpDataBus2 = floating ? &mpMemoryManager->mBusValue : &kPulledUpBus;
}

void QVSimulator::CallKernelInitHooks() {
    // Each half falls back to the 5200 kernel on its own when its pointer is null.
    const uint8* lower = mpKernelLower ? mpKernelLower : mpKernel5200;
    const uint8* upper = mpKernelUpper ? mpKernelUpper : mpKernel5200;
    mpHookManager->CallInitHooks(lower, upper);
}

// Expects mbPowered to be set by the caller. With computerOnly, the disk emulators, the devices'
// peripheral side and the input manager are not reset.
void QVSimulator::InternalColdReset(bool computerOnly) {
    PrivateData& p = *mpPrivate;
    const uint8 traits = kQVHardwareModeTraits[mHardwareMode];
    const bool xl = (traits & kQVHardwareTrait_XLOS) != 0;

    // 1-2. Video standard and seeds.
    ApplyVideoStandard();
    // A locked seed of 0 means unlocked, and the seed then advances by one per cold reset. Locking
    // at 7 repeats 7 each time; after unlocking, the next reset uses 8. The derived seeds must be
    // set before the memory fills below read them.
    p.mRandomSeed = p.mLockedSeed ? p.mLockedSeed : p.mRandomSeed + 1;
    QVSetRandomizationSeeds(p.mRandomSeed);
    p.mSimulatorSeed = g_QVRandomizationSeeds[kQVSimSeedSimulator];

    // 3. Held buttons.
    ReleaseHeldButtons();
    SetupPendingHeldButtons();

    // 4. Loaders that are not waiting to start a program go.
    for (std::unique_ptr<IQVHLELoader>* loader : {&p.mpProgramLoader, &p.mpBasicLoader}) {
        // A loader with a pending launch survives, as it still has its program to start. A warm
        // reset drops both loaders regardless.
        if (*loader && !(*loader)->IsLaunchPending()) {
            (*loader)->Shutdown();
            loader->reset();
        }
    }

    // 5-9. ROMs, chips, serial bus, drives.
    if (mbROMAutoReload)
        LoadROMs();
    p.mIRQController.ColdReset();
    mPIA.ColdReset();
    mCPU.ColdReset();
    mAntic.ColdReset();
    mGTIA.ColdReset();
    mPokey.ColdReset();
    p.mpSIOManager->SetReadyState(mbPowered);
    p.mpSIOManager->ColdReset();
    p.mpCassette->ColdReset();
    if (!computerOnly) {
        for (auto& drive : p.mpDiskEmulators)
            drive->Reset();
    }
    if (p.mpVirtualScreen)
        p.mpVirtualScreen->ColdReset();
    mpPBIManager->ColdReset();

    // 10. Memory: all of it the first time and unless extended memory is preserved.
    const bool whole = !mbFirstColdResetDone || !mbPreserveExtRAM;
    // With extended memory preserved, later resets refill only the first 0x10000 bytes, and the
    // rest of the block keeps its contents.
    ResetMemoryBuffer(p.mMemory, whole ? kMemoryBlockSize : kMainMemorySize,
                      g_QVRandomizationSeeds[kQVSimSeedMainMemory]);
    mbFirstColdResetDone = true;
    if (p.mpHighMemory)
        ResetMemoryBuffer(p.mpHighMemory.get(), p.mHighMemorySize, g_QVRandomizationSeeds[kQVSimSeedHighMemory]);
    if (p.mpAxlonMemory)
        ResetMemoryBuffer(p.mpAxlonMemory.get(), p.mAxlonMemorySize, g_QVRandomizationSeeds[kQVSimSeedAxlonMemory]);
    // Every VBXE board's local memory: random only in the random mode, else zero.
    for (void* core : mpDeviceManager->GetInterfaceList(kQVDeviceIID_VBXECore, false, false, false)) {
        if (uint8* local = static_cast<IQVVBXECore*>(core)->GetLocalMemory()) {
            if (mMemoryClearMode == kQVMemoryClearMode_Random)
                QVRandomizeMemory(local, kVBXELocalMemorySize, g_QVRandomizationSeeds[kQVSimSeedVBXEMemory]);
            else
                std::memset(local, 0, kVBXELocalMemorySize);
        }
    }

    // 11. Heat map.
    if (QVCPUHeatMap* heatMap = mCPU.GetHeatMap()) {
        // The full 64K is cleared first, since doing it later would wipe the marks. $D000-$D7FF
        // then becomes hardware, and $C000-$CFFF and $D800-$FFFF are preset.
        heatMap->ResetMemoryRange(0, 0x10000);
        heatMap->MarkMemoryRangeHardware(0xD000, 0x800);
        heatMap->PresetMemoryRange(0xC000, 0x1000);
        heatMap->PresetMemoryRange(0xD800, 0x2800);
        heatMap->SetEarlyState(true);
    }

    // 13. Controller port overrides.
    QVPortManager& ports = p.mPortManager;
    if (traits & kQVHardwareTrait_Ports34) {
        for (uint32 pot = 4; pot < 8; ++pot)
            ports.SetPotOverride(pot, QVPortManager::kPotNoPaddle);
    } else {
        // Without ports 3 and 4, the bank register starts with all bits set. Pot 4 is left out of
        // the loop because the XL branch further down sets it.
        mpMMU->SetBankRegister(0xFF);
        for (uint32 pot = 5; pot < 8; ++pot)
            ports.SetPotOverride(pot, QVPortManager::kPotGrounded);
    }
    if (mHardwareMode == kQVHardwareMode_800 || mHardwareMode == kQVHardwareMode_5200)
        ports.SetTriggerOverride(3, false);
    if (mHardwareMode != kQVHardwareMode_XEGS)
        ports.SetTriggerOverride(2, false);

    // 14. Devices.
    for (IQVDevice* dev : mpDeviceManager->GetDevices(false, false, false)) {
        // A full reset calls ColdReset before PeripheralColdReset on each device; a computer-only
        // reset replaces both with a single call.
        if (computerOnly) {
            dev->ComputerColdReset();
        } else {
            dev->ColdReset();
            dev->PeripheralColdReset();
        }
    }

    // 15-18.
    ReinitHookPage();
    InitMemoryMap();
    mpMMU->SetAxlonBank(0);
    ApplyFloatingDataBus();
    if (xl)
        p.OnLeftCartridgeWindowChanged();
    if (mHardwareMode == kQVHardwareMode_XEGS)
        ports.SetTriggerOverride(2, !mbKeyboardPresent);
    // Pot 4 reads 1 when self-test is forced and is grounded otherwise.
    if (xl)
        ports.SetPotOverride(4, mbForcedSelfTest ? 1 : QVPortManager::kPotGrounded);
    p.mpUIRenderer->SetLedStatus(0);

    // 19-22. Hooks.
    p.mpFastBootHook.reset();
    // The previous hook is already gone here, even if fast boot is now off. Replacing it in one
    // step would create the new hook while the old one still existed.
    if (mbFastBoot)
        p.mpFastBootHook.reset(QVGetSimulatorServiceFactory().CreateFastBootHook(&mCPU));
    SetupAutoHeldButtonHook();
    mpHookManager->CallResetHooks();
    UpdatePBIHookDevice();
    InitCassetteAutoBasicBoot();
    mpHookManager->mbKernelHooksEnabled = true;
    CallKernelInitHooks();
    UpdatePBIHookDevice();
    if (p.mpU1MB)
        p.mpU1MB->ColdReset();

    // 23-24.
    if (!computerOnly)
        p.mpInputManager->ColdReset();
    // Sent last, so that listeners find the whole reset done.
    NotifyEvent(kQVSimEvent_ColdReset);
}

void QVSimulator::InternalWarmReset(bool resetHeldButtons) {
    PrivateData& p = *mpPrivate;
    if (!mbPowered)
        return;

    for (std::unique_ptr<IQVHLELoader>* loader : {&p.mpProgramLoader, &p.mpBasicLoader}) {
        if (*loader) {
            (*loader)->Shutdown();
            loader->reset();
        }
    }

    // XL-type machines reset the PIA, banking, CPU and ANTIC. On the others the reset arrives as
    // an NMI through ANTIC, and the CPU carries on into its handler without being reset.
    if (kQVHardwareModeTraits[mHardwareMode] & kQVHardwareTrait_XLOS) {
        mPIA.WarmReset();
        mpMMU->SetBankRegister(0xFF);
        mCPU.WarmReset();
        mAntic.WarmReset();
    } else {
        mAntic.RequestNMI();
    }

    mpMMU->SetAxlonBank(0);
    if (p.mpVirtualScreen)
        p.mpVirtualScreen->WarmReset();
    if (QVCPUHeatMap* heatMap = mCPU.GetHeatMap())
        heatMap->SetEarlyState(true);
    mpPBIManager->WarmReset();
    p.mpSIOManager->WarmReset();

    // The hook is removed in either case and set up again only when the held buttons are being
    // reset.
    RemoveAutoHeldButtonHook();
    if (resetHeldButtons) {
        ReleaseHeldButtons();
        SetupAutoHeldButtonHook();
    }

    mpHookManager->CallResetHooks();
    mpHookManager->mbKernelHooksEnabled = true;
    CallKernelInitHooks();
    UpdatePBIHookDevice();
    if (p.mpU1MB)
        p.mpU1MB->WarmReset();

    for (IQVDevice* dev : mpDeviceManager->GetDevices(false, false, false))
        dev->WarmReset();
    NotifyEvent(kQVSimEvent_WarmReset);
    SetupPendingHeldButtons();
}

// ---- time bases ---------------------------------------------------------------------------------

double QVSimulator::SimulatedSecondsSinceColdReset() const {
    const PrivateData& p = *mpPrivate;
    const uint64 ticks = mScheduler.GetTick64() - p.mStretchStartTick;
    // The current cycle time applies to the whole stretch since mStretchStartTick, so time run at
    // another rate must already be in mSimulatedSeconds. At 2/3579545, 3579545 ticks add 2
    // seconds. Converting to double first keeps the product from wrapping.
    return p.mSimulatedSeconds + (double)ticks * p.mCycleTimeNumerator / p.mCycleTimeDenominator;
}

double QVSimulator::RealSecondsSinceColdReset() const {
    const PrivateData& p = *mpPrivate;
    const uint64 now = KQGetPreciseTick();
    // A host tick at or before the start counts as zero, as the unsigned subtraction would
    // otherwise wrap to a huge value.
    const uint64 ticks = now > p.mColdResetHostTick ? now - p.mColdResetHostTick : 0;
    return p.mRealSeconds + (double)ticks * KQGetPreciseSecondsPerTick();
}

// Counts from the cold reset itself, not from the start of the current stretch, and so needs no
// cycle time.
uint64 QVSimulator::TicksSinceColdReset() const { return mScheduler.GetTick64() - mpPrivate->mColdResetTick; }
