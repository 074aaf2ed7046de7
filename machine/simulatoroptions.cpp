// The setters of the acceleration options, the optional helpers on the CPU (floating-point
// accelerator, cheats, verifier, profiler, heat map, virtual screen), the shadowed buses and the
// sound options: each stores its value and hands it to the part that uses it.
#include <machine/simulator.h>

#include <machine/memorymanager.h>
#include <machine/simulatorprivate.h>

#include <algorithm>

// ---- serial bus and CIO acceleration ------------------------------------------------------------

bool QVSimulator::IsDiskSIOPatchEnabled() const { return mpPrivate->mpSIOManager->IsDiskSIOAccelEnabled(); }

// The SIO manager holds this setting and the simulator keeps no copy, so getter and setter both go
// there and cannot disagree.
void QVSimulator::SetDiskSIOPatchEnabled(bool enable) { mpPrivate->mpSIOManager->SetDiskSIOAccelEnabled(enable); }

bool QVSimulator::IsSIOPatchEnabled() const { return mpPrivate->mpSIOManager->IsSIOPatchEnabled(); }

void QVSimulator::SetSIOPatchEnabled(bool enable) { mpPrivate->mpSIOManager->SetSIOPatchEnabled(enable); }

bool QVSimulator::GetDeviceSIOPatchEnabled() const { return mpPrivate->mpSIOManager->IsOtherSIOAccelEnabled(); }

// What is called a device here is called "other" in the SIO manager: everything apart from the
// disk setting above.
void QVSimulator::SetDeviceSIOPatchEnabled(bool enable) { mpPrivate->mpSIOManager->SetOtherSIOAccelEnabled(enable); }

bool QVSimulator::GetDiskBurstTransfersEnabled() const {
    return mpPrivate->mpSIOManager->GetDiskBurstTransfersEnabled();
}

void QVSimulator::SetDiskBurstTransfersEnabled(bool enable) {
    mpPrivate->mpSIOManager->SetDiskBurstTransfersEnabled(enable);
}

bool QVSimulator::GetDeviceSIOBurstTransfersEnabled() const {
    return mpPrivate->mpSIOManager->GetOtherBurstTransfersEnabled();
}

void QVSimulator::SetDeviceSIOBurstTransfersEnabled(bool enable) {
    mpPrivate->mpSIOManager->SetOtherBurstTransfersEnabled(enable);
}

bool QVSimulator::GetDeviceCIOBurstTransfersEnabled() const {
    return mpPrivate->mpHLECIOHook->GetBurstTransfersEnabled();
}

// Unlike the two SIO burst options, this one is held by the CIO hook.
void QVSimulator::SetDeviceCIOBurstTransfersEnabled(bool enable) {
    mpPrivate->mpHLECIOHook->SetBurstTransfersEnabled(enable);
}

bool QVSimulator::HasCIODevice(char device) const { return mpPrivate->mpHLECIOHook->HasCIODevice(device); }

bool QVSimulator::GetCIOPatchEnabled(char device) const { return mpPrivate->mpHLECIOHook->GetCIOPatchEnabled(device); }

// The setting is kept per CIO device letter, so switching one letter leaves the choice to the hook
// for that letter alone.
void QVSimulator::SetCIOPatchEnabled(char device, bool enable) {
    mpPrivate->mpHLECIOHook->SetCIOPatchEnabled(device, enable);
}

bool QVSimulator::IsSIOPBIPatchEnabled() const { return mpPrivate->mbSIOPBIPatch; }

void QVSimulator::SetSIOPBIPatchEnabled(bool enable) {
    if (enable == mpPrivate->mbSIOPBIPatch)
        return;
    // The flag is stored first so that UpdatePBIHookDevice finds the new value. The CIO option
    // below goes through the same call.
    mpPrivate->mbSIOPBIPatch = enable;
    UpdatePBIHookDevice();
}

bool QVSimulator::IsCIOPBIPatchEnabled() const { return mpPrivate->mbCIOPBIPatch; }

void QVSimulator::SetCIOPBIPatchEnabled(bool enable) {
    if (enable == mpPrivate->mbCIOPBIPatch)
        return;
    mpPrivate->mbCIOPBIPatch = enable;
    UpdatePBIHookDevice();
}

void QVSimulator::SetFastBootEnabled(bool enable) {
    if (enable == mbFastBoot)
        return;
    // Stored before the hooks are set up again, so that the new value is already in place when the
    // SIO manager does so.
    mbFastBoot = enable;
    mpPrivate->mpSIOManager->ReinitHooks();
}

void QVSimulator::SetFPPatchEnabled(bool enable) {
    if (enable == mbFPPatch)
        return;
    PrivateData& p = *mpPrivate;
    // The accelerator exists only while the option is on. Switching off destroys it, and switching
    // on again starts with a new one.
    if (enable)
        p.mpFPAccelerator.reset(QVGetSimulatorServiceFactory().CreateFPAccelerator(&mCPU));
    else
        p.mpFPAccelerator.reset();
    mbFPPatch = enable;
}

// ---- cassette and disks ------------------------------------------------------------------------

void QVSimulator::SetCassetteSIOPatchEnabled(bool enable) {
    if (enable == mbCassetteSIOPatch)
        return;
    PrivateData& p = *mpPrivate;
    mbCassetteSIOPatch = enable;
    p.mpSIOManager->SetCassetteSIOPatchEnabled(enable);
    // The hook needs the page as well, and gets the one that ReinitHookPage chose last.
    p.mpHLECIOHook->SetCassetteSIOPatchEnabled(enable, mHookPage);
}

bool QVSimulator::IsCassetteAutoRewindEnabled() const { return mpPrivate->mpCassette->IsAutoRewindEnabled(); }

void QVSimulator::SetCassetteAutoRewindEnabled(bool enable) { mpPrivate->mpCassette->SetAutoRewindEnabled(enable); }

void QVSimulator::SetCassetteRandomizedStartEnabled(bool enable) {
    mbCassetteRandomizedStart = enable;
    mpPrivate->mpCassette->SetRandomizedStartEnabled(enable);
}

bool QVSimulator::IsDiskAccurateTimingEnabled() const {
    // Interface 0 speaks for all of them, which holds as long as the option is changed only
    // through the setter below, as that one writes each interface.
    return mpPrivate->mpDiskInterfaces[0]->IsAccurateSectorTimingEnabled();
}

void QVSimulator::SetDiskAccurateTimingEnabled(bool enable) {
    for (auto& diskInterface : mpPrivate->mpDiskInterfaces)
        diskInterface->SetAccurateSectorTimingEnabled(enable);
}

void QVSimulator::SetDiskSectorCounterEnabled(bool enable) {
    mbDiskSectorCounter = enable;
    for (auto& diskInterface : mpPrivate->mpDiskInterfaces)
        diskInterface->SetSectorCounterEnabled(enable);
}

void QVSimulator::SetRandomFillEXEEnabled(bool enable) {
    // The flag is kept even when no program loader exists; only a loader already present is told
    // directly.
    mbRandomFillEXE = enable;
    if (mpPrivate->mpProgramLoader)
        mpPrivate->mpProgramLoader->SetRandomFillEnabled(enable);
}

// ---- helpers on the CPU ---------------------------------------------------------------------------

bool QVSimulator::IsCheatEngineEnabled() const { return mpPrivate->mpCheatEngine != nullptr; }

IQVCheatEngine* QVSimulator::GetCheatEngine() const { return mpPrivate->mpCheatEngine.get(); }

bool QVSimulator::IsVerifierEnabled() const { return mpPrivate->mpVerifier != nullptr; }

QVCPUVerifier* QVSimulator::GetVerifier() const { return mpPrivate->mpVerifier.get(); }

void QVSimulator::SetVerifierEnabled(bool enable) {
    PrivateData& p = *mpPrivate;
    // The existence of the object is the on/off state, so there is no separate flag to keep in
    // step. The profiler and heat map work the same way.
    if (enable == (p.mpVerifier != nullptr))
        return;
    if (enable) {
        p.mpVerifier = std::make_unique<QVCPUVerifier>();
        // The verifier is initialized before the CPU learns of it, so the CPU cannot call into one
        // that is half set up.
        p.mpVerifier->Init(&mCPU, mCPU.GetMemory(), this, mpEventManager.get());
        mCPU.SetVerifier(p.mpVerifier.get());
    } else {
        // Detached from the CPU first; in the other order the CPU would keep a pointer to a
        // destroyed verifier.
        mCPU.SetVerifier(nullptr);
        p.mpVerifier->Shutdown();
        p.mpVerifier.reset();
    }
}

void QVSimulator::SetCheatEngineEnabled(bool enable) {
    PrivateData& p = *mpPrivate;
    // Switching on when an engine already exists keeps that engine and whatever it holds. A new
    // one works directly on the first $C000 bytes of RAM, $0000-$BFFF.
    if (!enable)
        p.mpCheatEngine.reset();
    else if (!p.mpCheatEngine)
        p.mpCheatEngine.reset(QVGetSimulatorServiceFactory().CreateCheatEngine(p.mMemory, 0xC000));
}

bool QVSimulator::IsProfilingEnabled() const { return mpPrivate->mpProfiler != nullptr; }

QVCPUProfiler* QVSimulator::GetProfiler() const {
    // The service wraps the profiler proper; both getters return null while profiling is off.
    return mpPrivate->mpProfiler ? mpPrivate->mpProfiler->GetCPUProfiler() : nullptr;
}

IQVCPUProfilerService* QVSimulator::GetProfilerService() const { return mpPrivate->mpProfiler.get(); }

void QVSimulator::SetProfilingEnabled(bool enable) {
    PrivateData& p = *mpPrivate;
    if (enable == (p.mpProfiler != nullptr))
        return;
    if (enable) {
        IQVCPUProfilerFactory* factory = QVGetCPUProfilerFactory();
        // Without a factory the request is dropped silently: profiling stays off, and
        // IsProfilingEnabled goes on returning false.
        if (!factory)
            return;
        p.mpProfiler.reset(factory->CreateCPUProfiler(&mCPU, mpMemoryManager.get(), this, &mScheduler,
                                                      &mSlowScheduler, &p));
        mCPU.SetProfiler(p.mpProfiler->GetCPUProfiler());
    } else {
        // The CPU must drop its pointer before the service that supplied the profiler is
        // destroyed.
        mCPU.SetProfiler(nullptr);
        p.mpProfiler.reset();
    }
}

bool QVSimulator::IsHeatMapEnabled() const { return mpPrivate->mpHeatMap != nullptr; }

QVCPUHeatMap* QVSimulator::GetHeatMap() const { return mpPrivate->mpHeatMap.get(); }

void QVSimulator::SetHeatMapEnabled(bool enable) {
    PrivateData& p = *mpPrivate;
    if (enable == (p.mpHeatMap != nullptr))
        return;
    if (enable) {
        p.mpHeatMap = std::make_unique<QVCPUHeatMap>();
        p.mpHeatMap->Init(mpEventManager.get());
        // From here on mCPU.GetHeatMap can return this map, which is how RandomizeRawMemory
        // reaches it. On the way out the CPU is detached before the map is freed.
        mCPU.SetHeatMap(p.mpHeatMap.get());
    } else {
        mCPU.SetHeatMap(nullptr);
        p.mpHeatMap.reset();
    }
}

bool QVSimulator::IsVirtualScreenEnabled() const { return mpPrivate->mpVirtualScreen != nullptr; }

IQVVirtualScreenHandler* QVSimulator::GetVirtualScreenHandler() const { return mpPrivate->mpVirtualScreen.get(); }

// Does not return early when nothing changes: the hook is given the handler again and the page is
// chosen anew on each call.
void QVSimulator::SetVirtualScreenEnabled(bool enable) {
    PrivateData& p = *mpPrivate;
    if (enable) {
        if (!p.mpVirtualScreen) {
            p.mpVirtualScreen.reset(QVGetSimulatorServiceFactory().CreateVirtualScreenHandler(&mCPU));
            // The factory may return null, in which case the option simply stays off. The size is
            // set before the screen is enabled, so it starts with the right dimensions.
            if (p.mpVirtualScreen) {
                p.mpVirtualScreen->Resize(mVirtualScreenWidth, mVirtualScreenHeight);
                p.mpVirtualScreen->SetEnabled(true);
            }
        }
    } else if (p.mpVirtualScreen) {
        p.mpVirtualScreen->SetEnabled(false);
        p.mpVirtualScreen.reset();
    }
    // The hook serves the screen's routines; it must know before it re-chooses its page.
    p.mpHLECIOHook->SetVirtualScreenHandler(p.mpVirtualScreen.get());
    ReinitHookPage();
}

void QVSimulator::SetVirtualScreenSize(int width, int height) {
    // Width is held to 40-255 and height to 24-255, so a request for 20 by 300 becomes 40 by 255.
    // The comparison comes after this, so an out-of-range request that clamps to the present size
    // does nothing.
    width = std::clamp(width, 40, 255);
    height = std::clamp(height, 24, 255);
    if (width == mVirtualScreenWidth && height == mVirtualScreenHeight)
        return;
    // Stored even without a screen, since SetVirtualScreenEnabled uses these values when it
    // creates one.
    mVirtualScreenWidth = width;
    mVirtualScreenHeight = height;
    if (mpPrivate->mpVirtualScreen)
        mpPrivate->mpVirtualScreen->Resize(width, height);
}

// ---- buses and inputs --------------------------------------------------------------------------

void QVSimulator::SetShadowROMEnabled(bool enable) {
    if (enable == mbShadowROM)
        return;
    mbShadowROM = enable;
    // The kernel layers go through this call because a device override may outrank the option; it
    // reads mbShadowROM, so the flag has to be set before. BASIC and game ROM have no override and
    // take the option directly.
    UpdateKernelLayerSpeeds();
    const MemoryLayers& L = mpPrivate->mLayers;
    for (QVMemoryLayer* layer : {L.mpBasicROM, L.mpGameROM}) {
        if (layer)
            mpMemoryManager->SetLayerFastBus(layer, enable);
    }
}

void QVSimulator::SetShadowCartridgeEnabled(bool enable) {
    if (enable == mbShadowCartridge)
        return;
    mbShadowCartridge = enable;
    // Reaches only the cartridges plugged in at the moment; empty slots are null.
    for (auto& slot : mpPrivate->mpCartridgeSlots) {
        if (slot)
            slot->SetFastBus(enable);
    }
}

void QVSimulator::SetTurboModeEnabled(bool enable) {
    mbTurbo = enable;
    // Either option is enough, so leaving turbo mode keeps frame skipping if mbFrameSkip still
    // asks for it.
    mGTIA.SetFrameSkippingAllowed(mbTurbo || mbFrameSkip);
}

void QVSimulator::SetCartridgeSwitch(bool enable) {
    if (enable == mbCartridgeSwitch)
        return;
    // Set before the call so that UpdateCartridgeSwitch sees the new position.
    mbCartridgeSwitch = enable;
    UpdateCartridgeSwitch();
}

bool QVSimulator::GetPotNoiseEnabled() const { return mpPrivate->mPortManager.IsPotNoiseEnabled(); }

void QVSimulator::SetPotNoiseEnabled(bool enable) { mpPrivate->mPortManager.SetPotNoiseEnabled(enable); }

// ---- sound ---------------------------------------------------------------------------------------

void QVSimulator::SetDualPokeysEnabled(bool enable) {
    if (enable == mbDualPokeys)
        return;
    mbDualPokeys = enable;
    mPokey.SetSlave(enable ? &mPokey2 : nullptr);

    // The monitors follow the POKEYs: take both down and bring back what was on.
    const bool monitor = mbAudioMonitor;
    const bool scope = mbAudioScope;
    // With neither display on there are no monitors to rebuild, and the change of slave is all
    // that is needed.
    if (!monitor && !scope)
        return;
    IQVUIRenderer& ui = *mpPrivate->mpUIRenderer;
    // UpdateAudioMonitors frees the monitors only once both flags are false. With both on, the
    // first call below frees nothing and the second frees them all. This is needed when going back
    // to one POKEY, as that function does not remove the second monitor by itself.
    mbAudioMonitor = false;
    UpdateAudioMonitors();
    mbAudioScope = false;
    ui.SetAudioScopeEnabled(false);
    UpdateAudioMonitors();
    if (monitor) {
        // The flags come back one at a time. If both were on, this step tells the renderer that
        // the scope is still off, and the scope step then adds it using the monitors already made.
        mbAudioMonitor = true;
        UpdateAudioMonitors();
        ui.SetAudioDisplayEnabled(true, mbAudioScope);
    }
    if (scope) {
        mbAudioScope = true;
        UpdateAudioMonitors();
        ui.SetAudioScopeEnabled(true);
    }
}

void QVSimulator::UpdateAudioMonitors() {
    PrivateData& p = *mpPrivate;
    // The monitor display and the scope share these objects, so they are released only when the
    // last of the two goes off.
    if (!mbAudioMonitor && !mbAudioScope) {
        for (auto& monitor : p.mpAudioMonitors)
            monitor.reset();
        return;
    }
    IQVSimulatorServiceFactory& factory = QVGetSimulatorServiceFactory();
    // Creates only what is missing, so repeated calls do no harm. The second monitor is made only
    // with dual POKEYs.
    if (!p.mpAudioMonitors[0])
        p.mpAudioMonitors[0].reset(factory.CreateAudioMonitor(&mPokey, p.mpUIRenderer.get()));
    if (mbDualPokeys && !p.mpAudioMonitors[1])
        p.mpAudioMonitors[1].reset(factory.CreateAudioMonitor(&mPokey2, p.mpUIRenderer.get()));
}

void QVSimulator::SetAudioMonitorEnabled(bool enable) {
    if (enable == mbAudioMonitor)
        return;
    IQVUIRenderer& ui = *mpPrivate->mpUIRenderer;
    // The flag has to change before UpdateAudioMonitors, which decides by it. When switching on,
    // the monitors are made before the display is shown; when switching off, the display goes
    // first, so it is not left showing monitors that have been freed.
    mbAudioMonitor = enable;
    if (enable) {
        UpdateAudioMonitors();
        ui.SetAudioDisplayEnabled(true, mbAudioScope);
    } else {
        ui.SetAudioDisplayEnabled(false, mbAudioScope);
        UpdateAudioMonitors();
    }
}

void QVSimulator::SetAudioScopeEnabled(bool enable) {
    if (enable == mbAudioScope)
        return;
    IQVUIRenderer& ui = *mpPrivate->mpUIRenderer;
    // Follows the same order as the audio monitor above. If that display is still on, switching
    // off the scope leaves the monitors in place.
    mbAudioScope = enable;
    if (enable) {
        UpdateAudioMonitors();
        ui.SetAudioScopeEnabled(true);
    } else {
        ui.SetAudioScopeEnabled(false);
        UpdateAudioMonitors();
    }
}

void QVSimulator::SetAudioStatusEnabled(bool enable) {
    mbAudioStatus = enable;
    UpdateAudioStatus();
}

void QVSimulator::UpdateAudioStatus() {
    PrivateData& p = *mpPrivate;
    if (!mbAudioStatus) {
        // Null tells the renderer that there is no status to show.
        p.mpUIRenderer->SetAudioStatus(nullptr);
        return;
    }
    // Takes one reading per call, so the shown figures move on only when this is called again. The
    // pointer passed on refers to a local and is good only for the duration of the call.
    const QVUIAudioStatus status = p.mpAudioOutput->GetAudioStatus();
    p.mpUIRenderer->SetAudioStatus(&status);
}
