// The simulator as the chips' connection object, and the two hooks ANTIC calls: the end of
// every scanline and the start of vertical blank, where the per-frame work of the machine runs
// in a fixed order. Also the console switches and key held across resets and at boot.
#include <machine/simulator.h>

#include <cpu/cpuheatmap.h>
#include <cpu/cpuhistory.h>
#include <cpu/cpuhookmanager.h>
#include <machine/firmwaremanager.h>
#include <machine/irqcontroller.h>
#include <machine/machinedevices.h>
#include <machine/memorymanager.h>
#include <machine/simulatorprivate.h>

namespace {

// OS variables the key pacing reads.
constexpr uint16 kOSVarCH = 0x02FC;
constexpr uint16 kOSVarCH1 = 0x02F2;
constexpr uint16 kOSVarKEYDEL = 0x02F1;

constexpr uint8 kSpaceKey = 0x21;
// Counted only in frames with playfield DMA on, while the release timeout below counts each
// powered frame and so bounds a wait for a screen that never comes.
constexpr int kHeldSwitchFrames = 10;
constexpr int kReleaseTimeoutFrames = 150;
// Console switch bits are active low: START is bit 0, SELECT bit 1, OPTION bit 2. Holding a switch
// clears its bit, so OPTION alone gives 0x0B.
constexpr uint8 kAllSwitchesReleased = 0x0F;

// Kernel firmware flag: the OS disables BASIC when OPTION is up rather than down.
constexpr uint32 kFirmwareFlagOptionInverted = 0x01;

}  // namespace

// ---- CPU callbacks -----------------------------------------------------------------------------

uint32 QVSimulator::CPUGetCycle() { return mScheduler.GetTick(); }

uint32 QVSimulator::CPUGetUnhaltedCycle() { return mAntic.GetUnhaltedCycle(mScheduler.GetTick()); }

uint32 QVSimulator::CPUGetUnhaltedAndRDYCycle() { return mScheduler.GetTick() - mAntic.mHaltedCycles; }

void QVSimulator::CPUGetHistoryTimes(QVCPUHistoryEntry* entry) const {
    entry->mCycle = mScheduler.GetTick();
    entry->mUnhaltedCycle = mAntic.GetUnhaltedCycle(mScheduler.GetTick());
}

// ---- ANTIC connections ---------------------------------------------------------------------------

uint8 QVSimulator::AnticReadByte(uint32 address) {
    const uint8 v = mpMemoryManager->AnticReadByte(address);
    // ANTIC's fetch drives the data bus like a CPU read, so its byte becomes the last value seen
    // on the bus.
    mpMemoryManager->mBusValue = v;
    return v;
}

void QVSimulator::AnticAssertNMI_DLI() { mCPU.AssertNMI(); }

void QVSimulator::AnticAssertNMI_VBI() {
    mCPU.AssertNMI();
    NotifyEvent(kQVSimEvent_VBI);
}

void QVSimulator::AnticAssertNMI_RES() { mCPU.AssertNMI(); }

void QVSimulator::AnticAssertRDY() { mCPU.AssertRDY(); }

void QVSimulator::AnticNegateRDY() { mCPU.NegateRDY(); }

bool QVSimulator::AnticIsNextCPUCycleWrite() { return mCPU.IsNextCycleWrite(); }

uint8 QVSimulator::AnticGetCPUHeldCycleValue() { return mCPU.GetHeldCycleValue(); }

void QVSimulator::AnticForceNextCPUCycleSlow() { mCPU.ForceNextCycleSlow(); }

void QVSimulator::AnticOnVBlank() {
    PrivateData& p = *mpPrivate;
    if (p.mpJoystickManager)
        p.mpJoystickManager->Poll();
    const bool sixty = QVIsVideoStandardNTSCLike(mVideoStandard);
    // The poll takes the elapsed time in seconds, one frame of the current video standard.
    p.mpInputManager->Poll(sixty ? 1.0f / 60.0f : 1.0f / 50.0f);
    // A scan line is 114 cycles, so a 262-line frame puts the next blank 29868 cycles ahead and a
    // 312-line frame 35568. The 64-bit clock is used because the sum must not wrap.
    p.mpCassette->SetNextVerticalBlankTime(mScheduler.GetTick64() + (uint64)mAntic.mScanlinesPerFrame * 114);
}

// Most lines only count the slow scheduler down and look for callbacks; a line with more to do
// (a scan-line breakpoint, the first line of vertical blank, POKEY's scan-line work, a slow
// scheduler event) takes EndScanlineWork, which does all of it in the same order.
void QVSimulator::AnticEndScanline() {
    const uint32 y = mAntic.mY;
    // The slow countdown rises towards zero. From -3, two lines bring it to -1 here; the third
    // line finds -1 and goes to EndScanlineWork, which makes it 0 and runs the event. Stepping
    // past -1 on this path would miss the event.
    if (mLineEndWork[y & kLineEndWorkMask] || mPokey.HasScanLineWork() ||
        mSlowScheduler.mCountdown == -1) [[unlikely]] {
        EndScanlineWork();
        return;
    }
    ++mSlowScheduler.mCountdown;
    if (QVAsyncDispatcher& dispatcher = mpPrivate->mAsyncDispatcher; dispatcher.HasQueued()) [[unlikely]]
        dispatcher.RunCallbacks();
}

void QVSimulator::EndScanlineWork() {
    PrivateData& p = *mpPrivate;
    const uint32 y = mAntic.mY;
    if ((int)y == mBreakOnScanline) {
        // Disarmed before the event goes out, so the breakpoint fires once and a listener that
        // sets a new one doesn't have it wiped.
        SetBreakOnScanline(-1);
        NotifyEvent(kQVSimEvent_ScanlineBreakpoint);
    }
    if (y == QVAnticEmulator::kFirstVBlankLine) {
        // Cheats are applied before the VBLANK event, so whoever handles the event sees memory
        // with them already in.
        if (p.mpCheatEngine)
            p.mpCheatEngine->ApplyCheats();
        if (p.mpVirtualScreen)
            p.mpVirtualScreen->CheckForDisplayListReplaced();
        NotifyEvent(kQVSimEvent_VBLANK);
    }
    mPokey.AdvanceScanLine();
    // Each line advances the countdown exactly once, here or in AnticEndScanline, never in both.
    if (++mSlowScheduler.mCountdown == 0)
        mSlowScheduler.ProcessNextEvent();
    if (p.mAsyncDispatcher.HasQueued())
        p.mAsyncDispatcher.RunCallbacks();
}

void QVSimulator::AnticEndFrame() {
    PrivateData& p = *mpPrivate;
    IQVUIRenderer& ui = *p.mpUIRenderer;

    // 1-3.
    mPokey.AdvanceFrame(mGTIA.IsFrameInFlight(), mScheduler.GetTick64());
    // The map must be enabled before it is rendered, and is switched off again in the first frame
    // without an analysis mode.
    if (mAntic.GetAnalysisMode()) {
        mGTIA.SetActivityMapEnabled(true);
        mGTIA.RenderActivityMap(mAntic.GetActivityMapRow(0));
    } else {
        mGTIA.SetActivityMapEnabled(false);
    }
    NotifyEvent(kQVSimEvent_FrameTick);

    // 4-7. Indicators.
    IQVCassette& cassette = *p.mpCassette;
    ui.SetCassetteIndicatorVisible(cassette.IsLoaded() && cassette.IsMotorRunning());
    ui.SetCassettePosition(cassette.GetPosition(), cassette.GetLength(), cassette.IsRecording(), cassette.IsPlaying());
    if (IQVSimTraceSession* trace = p.mTrace.mpSession.get()) {
        const uint64 size = trace->GetTraceSize();
        ui.SetTracingSize((sint64)size);
        // The limit is tested once a frame, so a trace can overshoot it by what one frame records.
        // Listeners are told while the session still exists; StopTracing comes after, and trace is
        // not used again.
        if (size >= p.mTrace.mSizeLimit) {
            NotifyEvent(kQVSimEvent_TracingLimitReached);
            StopTracing();
        }
    }
    ui.Update();

    // 8-10. The frame goes out.
    mGTIA.UpdateScreen(false, false);
    // Frame time in units of 1/300 second, which makes both rates whole numbers: 5 units at 60 Hz,
    // 6 at 50 Hz.
    const uint32 frameTime = QVIsVideoStandardNTSCLike(mVideoStandard) ? 5 : 6;
    const QVDeviceManager& devices = *mpDeviceManager;
    // The cached list holds raw interface pointers, so it must be made again before the loop
    // whenever the manager or its change count differs. The manager is compared too, as another
    // one could have the same count.
    if ((mpFrameOutputsOwner != &devices) | (mFrameOutputsCount != devices.GetChangeCounter())) [[unlikely]]
        UpdateFrameOutputs();
    for (void* dev : mFrameOutputs)
        static_cast<IQVDeviceVideoOutput*>(dev)->Tick(frameTime);
    if (mbBreakOnFrameEnd) {
        // A one-shot request: cleared here, or the simulator would stop at the end of each
        // following frame.
        mbBreakOnFrameEnd = false;
        mPendingEvent.Post(kQVSimEvent_EndOfFrame);
    }

    // 11-12. Held switches and power-on (nothing to count down on most frames).
    if (mbPowered) {
        if (mHeldSwitchCountdown | mReleaseTimeout)
            UpdateHeldCountdowns();
    } else if (mPowerOnCountdown) {
        --mPowerOnCountdown;
    } else {
        mbPowered = true;
        InternalColdReset(true);
    }

    // 13-15.
    mCPU.PeriodicCleanup();
    mScheduler.UpdateTick64();
    mSlowScheduler.UpdateTick64();
    // Flushing once a frame means a quiet POKEY doesn't leave a part-filled batch waiting.
    if (p.mpPokeyWriteLogger)
        p.FlushPokeyWriteLog();
    p.mDeferredEventManager.FlushPendingEvents();
}

// Every change to the manager's devices moves its change count (its own lists are made again
// then too).
void QVSimulator::UpdateFrameOutputs() {
    QVDeviceManager& devices = *mpDeviceManager;
    mFrameOutputs = devices.GetInterfaceList(kQVDeviceIID_VideoOutput, false, false, false);
    mpFrameOutputsOwner = &devices;
    mFrameOutputsCount = devices.GetChangeCounter();
}

// Two counters run together. The held count ends the hold normally once the machine shows a
// playfield; the timeout ends it when that doesn't happen in time. Either way the switches are
// released and the heat map leaves its early state.
void QVSimulator::UpdateHeldCountdowns() {
    PrivateData& p = *mpPrivate;
    const bool cassetteBoot = mbCassetteAutoBoot && p.mpCassette->IsLoaded();

    // DMACTL bits 0 and 1 select the playfield width, and zero means no playfield. Frames before
    // the OS opens the screen therefore don't use up the hold.
    if (mHeldSwitchCountdown && (mAntic.GetDMACTL() & 3)) {
        if (!--mHeldSwitchCountdown) {
            mGTIA.SetForcedConsoleSwitches(kAllSwitchesReleased);
            p.mpUIRenderer->SetHeldButtonStatus(0);
            if (mbRawKeyHeld) {
                mPokey.ReleaseAllRawKeys(false);
                mbRawKeyHeld = false;
            }
            // The hold ended normally, so the timeout is cancelled. It is set again just below
            // only to chain into the BASIC loader.
            mReleaseTimeout = 0;
            if (cassetteBoot) {
                if (mbTapeNeedsBasic)
                    mReleaseTimeout = 1;
                else if (!mbCassetteSIOPatch)
                    mPokey.PushKey(kSpaceKey, false, false, true, true);
            }
            if (p.mpHeatMap)
                p.mpHeatMap->SetEarlyState(false);
        }
    }

    if (mReleaseTimeout && !--mReleaseTimeout) {
        // Clears the hold that may still be running, or keys would stay blocked and the block
        // above would act again later.
        mHeldSwitchCountdown = 0;
        mGTIA.SetForcedConsoleSwitches(kAllSwitchesReleased);
        p.mpUIRenderer->SetHeldButtonStatus(0);
        if (p.mpHeatMap)
            p.mpHeatMap->SetEarlyState(false);
        if (cassetteBoot && mbTapeNeedsBasic)
            StartTapeBasicLoader();
    }
}

// ---- POKEY connections ---------------------------------------------------------------------------

void QVSimulator::PokeyAssertIRQ(bool cpuBased) { mpPrivate->mIRQController.Assert(1, cpuBased); }

void QVSimulator::PokeyNegateIRQ(bool cpuBased) { mpPrivate->mIRQController.Negate(1, cpuBased); }

void QVSimulator::PokeyBreak() {}

// Bit 2 of the status register is the 6502's interrupt-disable flag.
bool QVSimulator::PokeyIsInInterrupt() const { return (mCPU.GetP() & 0x04) != 0; }

bool QVSimulator::PokeyIsKeyPushOK(uint8 code, bool force) const {
    // Tested before force, so that even a forced key can't reach the OS while boot switches are
    // held.
    if (mHeldSwitchCountdown)
        return false;
    if (force)
        return true;
    // The OS sets CH to 0xFF once a key has been consumed; any other value is a key still waiting
    // that a new one would overwrite.
    if (DebugReadByte(kOSVarCH) != 0xFF)
        return false;
    // While the debounce count KEYDEL runs, the OS ignores a repeat of the last key, CH1. A
    // different key passes at once; the same one must wait until KEYDEL is 0.
    return !(DebugReadByte(kOSVarCH1) == code && DebugReadByte(kOSVarKEYDEL) != 0);
}

// ---- GTIA connections -------------------------------------------------------------------------------

uint32 QVSimulator::GTIAGetXClock() { return mAntic.mX * 2; }

uint32 QVSimulator::GTIAGetTimestamp() { return mScheduler.GetTick(); }

uint64 QVSimulator::GTIAGetTimestamp64() { return mScheduler.GetTick64(); }

void QVSimulator::GTIASetSpeaker(bool level) { mPokey.SetSpeaker(level); }

void QVSimulator::GTIASelectController(uint8 index, bool potsEnabled) {
    if (mpPrivate->mpInputManager)
        mpPrivate->mpInputManager->Select5200Controller(index, potsEnabled);
}

void QVSimulator::GTIARequestAnticSync(int offset) { mAntic.SyncWithGTIA(offset); }

uint32 QVSimulator::GTIAGetLineEdgeTimingId(uint32 cycle) {
    // The id is the tick at the start of the line whose edge comes next. At tick 1000 and mX 50
    // the line began at 950: an edge at cycle 60 gives 950, while one at cycle 40 has passed and
    // gives 1064.
    const uint32 lineStart = mScheduler.GetTick() - mAntic.mX;
    return mAntic.mX < cycle ? lineStart : lineStart + 114;
}

// ---- held buttons ------------------------------------------------------------------------------------

void QVSimulator::SetupPendingHeldButtons() {
    PrivateData& p = *mpPrivate;
    // A negative key means no key is pending, and zero means no switch.
    if (mPendingHeldKey < 0 && !mPendingHeldSwitches)
        return;
    mHeldSwitchCountdown = kHeldSwitchFrames;
    mReleaseTimeout = kReleaseTimeoutFrames;
    if (mPendingHeldKey >= 0 && mPendingHeldKey < 255) {
        mPokey.PushRawKey((uint8)mPendingHeldKey, false);
        mbRawKeyHeld = true;
    }
    // Copied out because the request is cleared before it is applied; it serves a single reset and
    // must not repeat on the next.
    const uint8 switches = mPendingHeldSwitches;
    mPendingHeldKey = -1;
    mPendingHeldSwitches = 0;
    p.mpUIRenderer->SetPendingHeldButtons(0);
    p.mpUIRenderer->SetPendingHeldKey(-1);
    // The request has a set bit for each held switch and the hardware a clear one. With switches
    // 4, GTIA gets 0x0B and the status shown is 0xF4.
    mGTIA.SetForcedConsoleSwitches((uint8)(kAllSwitchesReleased & ~switches));
    p.mpUIRenderer->SetHeldButtonStatus((uint8)(switches | 0xF0));
}

void QVSimulator::ReleaseHeldButtons() {
    mHeldSwitchCountdown = 0;
    mReleaseTimeout = 0;
    if (mbRawKeyHeld) {
        mPokey.ReleaseAllRawKeys(false);
        mbRawKeyHeld = false;
    }
    mGTIA.SetForcedConsoleSwitches(kAllSwitchesReleased);
    mpPrivate->mpUIRenderer->SetHeldButtonStatus(0);
}

void QVSimulator::ResetAutoHeldButtons() { ReleaseHeldButtons(); }

void QVSimulator::SetupAutoHeldButtons() {
    PrivateData& p = *mpPrivate;
    // A hold asked for by the user is already running and wins over the automatic one.
    if (mHeldSwitchCountdown)
        return;
    // Set even if no switch ends up held: it keeps keys out until the first frame with a
    // playfield.
    mHeldSwitchCountdown = 1;
    mReleaseTimeout = kReleaseTimeoutFrames;
    mbRawKeyHeld = false;
    uint8 value = kAllSwitchesReleased;

    if (HasBuiltInBASIC()) {
        // The inverted flag describes the machine's own kernel, so it is ignored when either
        // override slot has an owner.
        const bool inverted = (mKernelFlags & kFirmwareFlagOptionInverted) && !p.mKernelOverrides[0].mpOwner &&
                              !p.mKernelOverrides[1].mpOwner;
        // No cartridge slot is built into this machine yet, so nothing in slot 0 keeps BASIC.
        if (inverted == mbBASICEnabled)
            value = 0x0B;
    }
    const bool cassetteBoot = mbCassetteAutoBoot && p.mpCassette->IsLoaded();
    if (cassetteBoot && !mbTapeNeedsBasic) {
        // Clearing bit 0 holds START, which asks the OS for a cassette boot. If BASIC must be off
        // as well, 0x0B becomes 0x0A. A tape that needs BASIC is loaded by typed commands instead,
        // so START stays up.
        value &= (uint8)~1;
        mHeldSwitchCountdown = 5;
    }
    mGTIA.SetForcedConsoleSwitches(value);
    p.mpUIRenderer->SetHeldButtonStatus((uint8)~value);
}

void QVSimulator::SetupAutoHeldButtonHook() {
    PrivateData& p = *mpPrivate;
    if (p.mpHeldButtonHook)
        return;
    // The callback runs on each kernel initialisation and uses this, so the hook must be removed
    // before the simulator goes away. The stored handle also prevents a second registration.
    p.mpHeldButtonHook = mpHookManager->AddInitHook([this](const uint8*, const uint8*) { SetupAutoHeldButtons(); });
}

void QVSimulator::RemoveAutoHeldButtonHook() {
    PrivateData& p = *mpPrivate;
    if (p.mpHeldButtonHook && mpHookManager) {
        mpHookManager->RemoveInitHook(p.mpHeldButtonHook);
        p.mpHeldButtonHook = nullptr;
    }
}

void QVSimulator::InitCassetteAutoBasicBoot() {
    PrivateData& p = *mpPrivate;
    if (!mbCassetteAutoBoot)
        return;
    mbTapeNeedsBasic = false;
    if (!mbCassetteAutoBasicBoot || !p.mpCassette)
        return;
    const uint16 answer = p.mpCassette->AutodetectBasicNeeded();
    // Bits above the low byte mark a verdict and the low byte carries it: 0x0101 means BASIC is
    // needed, 0x0100 that it isn't, and 0x0001 is no verdict, which leaves the BASIC setting as it
    // was.
    if (answer < 0x100)
        return;
    mbTapeNeedsBasic = (answer & 0xFF) != 0;
    if (mbBASICEnabled != mbTapeNeedsBasic) {
        mbBASICEnabled = mbTapeNeedsBasic;
        ++mConfigChangeCounter;
    }
    // The BASIC cartridge would be loaded or unloaded here; there are no cartridge slots yet.
    if (mbTapeNeedsBasic)
        mPokey.ClearKeyQueue();
}
