/*
 * Provides what a machine gets when no other factory is registered. The base factory's functions
 * return an inert object, a working one such as the cheat engine, or null where the caller must do
 * without; the media services throw on loading. Each kind of factory sits behind one file-level
 * pointer, so it must be set before the objects it should make are requested. Null given to the
 * service or trace setter brings back the built-in factory, while for the profiler it means none.
 */
#include <machine/simservices.h>

#include <base/exception.h>
#include <chips/audio/audionulloutput.h>
#include <core/timerservice.h>
#include <machine/cheatengine.h>

namespace {

class NullService final : public IQVSimulatorService {};

// A serial bus with nothing on it. The five switches that have a getter are remembered, other
// settings are dropped, and no state is saved or restored.
class NullSIOManager final : public IQVSIOManager {
public:
    void Init(QVCPUEmulator*, QVSimulator*) override {}
    void Shutdown() override {}
    IQVDeviceSIOManager* GetDeviceInterface() override { return nullptr; }
    void SetFrameTime(uint32) override {}
    void SetReadyState(bool) override {}
    void ColdReset() override {}
    void WarmReset() override {}
    void SetDiskSIOAccelEnabled(bool enable) override { mbDiskAccel = enable; }
    bool IsDiskSIOAccelEnabled() const override { return mbDiskAccel; }
    void SetSIOPatchEnabled(bool enable) override { mbSIOPatch = enable; }
    bool IsSIOPatchEnabled() const override { return mbSIOPatch; }
    void SetOtherSIOAccelEnabled(bool enable) override { mbOtherAccel = enable; }
    bool IsOtherSIOAccelEnabled() const override { return mbOtherAccel; }
    void SetDiskBurstTransfersEnabled(bool enable) override { mbDiskBurst = enable; }
    bool GetDiskBurstTransfersEnabled() const override { return mbDiskBurst; }
    void SetOtherBurstTransfersEnabled(bool enable) override { mbOtherBurst = enable; }
    bool GetOtherBurstTransfersEnabled() const override { return mbOtherBurst; }
    void ReinitHooks() override {}
    void SetCassetteSIOPatchEnabled(bool) override {}
    // The out pointer must be valid and is overwritten, so a caller needs no earlier
    // initialisation; null means no command frame is in progress.
    void SaveState(IQVObjectState** out) const override { *out = nullptr; }
    void PreLoadState() override {}
    void LoadState(const IQVObjectState*) override {}
    void PostLoadState() override {}

private:
    // Kept so that the settings read back what was set.
    bool mbDiskAccel = false;
    bool mbSIOPatch = false;
    bool mbOtherAccel = false;
    bool mbDiskBurst = false;
    bool mbOtherBurst = false;
};

// Unlike the SIO manager's switches, the ones here are not kept: after
// SetBurstTransfersEnabled(true) the getter still answers false, and no device letter is ever
// claimed.
class NullHLECIOHook final : public IQVHLECIOHook {
public:
    void* GetCIOManager() override { return nullptr; }
    void ReinitHooks(uint8) override {}
    void SetCassetteSIOPatchEnabled(bool, uint8) override {}
    void SetPBIHookEnabled(bool) override {}
    bool GetBurstTransfersEnabled() const override { return false; }
    void SetBurstTransfersEnabled(bool) override {}
    bool HasCIODevice(char) const override { return false; }
    bool GetCIOPatchEnabled(char) const override { return false; }
    void SetCIOPatchEnabled(char, bool) override {}
};

// A deck that stays empty: Load ignores the image, takes no reference and throws nothing, so
// IsLoaded is still false afterwards and position and length stay 0.
class NullCassette final : public IQVCassette {
public:
    void Init(QVPokeyEmulator*, QVScheduler*, QVScheduler*, IQVAudioMixer*, QVDeferredEventManager*,
              IQVDeviceSIOManager*, QVPortManager*) override {}
    void Shutdown() override {}
    void ColdReset() override {}
    void SetRandomizedStartEnabled(bool) override {}
    void SetAutoRewindEnabled(bool enable) override { mbAutoRewind = enable; }
    bool IsAutoRewindEnabled() const override { return mbAutoRewind; }
    IQVPokeyCassetteDevice* GetPokeyDevice() override { return nullptr; }
    bool IsLoaded() const override { return false; }
    bool IsMotorRunning() const override { return false; }
    bool IsRecording() const override { return false; }
    bool IsPlaying() const override { return false; }
    float GetPosition() const override { return 0; }
    float GetLength() const override { return 0; }
    // Zero lies below $100 and so means undetermined; a definite no would be $100.
    uint16 AutodetectBasicNeeded() override { return 0; }
    void SetNextVerticalBlankTime(uint64) override {}
    void Load(IQVImage*, const wchar_t*, bool) override {}
    void Play() override {}
    void Unload() override {}
    bool IsDirty() const override { return false; }
    // Leaves the caller's options as they were, so they need values before the call.
    void GetLoadOptions(QVCassetteLoadContext&) const override {}

private:
    bool mbAutoRewind = true;
};

// A drive slot without media. Mounting is ignored without an error, so callers learn the outcome
// from IsDiskLoaded, which stays false.
class NullDiskInterface final : public IQVDiskInterface {
public:
    void Init(uint32, IQVUIRenderer*) override {}
    void Flush() override {}
    void Shutdown() override {}
    uint32 GetClientCount() const override { return 1; }
    bool IsDiskLoaded() const override { return false; }
    // This overload hides the inherited one-argument LoadDisk for calls on the class itself;
    // through IQVDiskInterface both remain reachable.
    void LoadDisk(const wchar_t*, const wchar_t*, IQVImage*) override {}
    void UnloadDisk() override {}
    bool IsDirty() const override { return false; }
    bool IsImageSupported(IQVImage&) const override { return true; }
    void SetWriteMode(QVMediaWriteMode) override {}
    // No permission bit is set, whatever SetWriteMode was given: ReadWrite (7) also reads back as
    // 0.
    QVMediaWriteMode GetWriteMode() const override { return kQVMediaWriteMode_ReadOnly; }
    void SwapSettings(IQVDiskInterface&) override {}
    void SetAccurateSectorTimingEnabled(bool enable) override { mbAccurateTiming = enable; }
    bool IsAccurateSectorTimingEnabled() const override { return mbAccurateTiming; }
    void SetSectorCounterEnabled(bool) override {}

private:
    bool mbAccurateTiming = false;
};

// Cannot be switched on: IsEnabled is false even after SetEnabled(true). The save-state calls are
// inherited and give a null record.
class NullDiskEmulator final : public IQVDiskEmulator {
public:
    void InitSIO(IQVDeviceSIOManager*) override {}
    void Init(uint32, IQVDiskInterface*, QVScheduler*, QVScheduler*, IQVSyncAudioSamplePlayer*) override {}
    void Reset() override {}
    void SetEnabled(bool) override {}
    bool IsEnabled() const override { return false; }
};

// Without a light pen the switch is only kept, so that the settings carry it through.
class NullLightPenPort final : public IQVLightPenPort {
public:
    void Init(QVAnticEmulator*, QVGTIAEmulator*) override {}
    bool GetImmediateUpdateEnabled() const override { return mbImmediateUpdate; }
    void SetImmediateUpdateEnabled(bool enable) override { mbImmediateUpdate = enable; }
    void SetPortTriggerState(uint32, bool) override {}
    void SetIgnorePort34(bool) override {}

private:
    bool mbImmediateUpdate = false;
};

class NullInputManager final : public IQVInputManager {
public:
    void Init(QVScheduler*, QVScheduler*, QVPokeyEmulator*, QVPortManager*, IQVLightPenPort*) override {}
    void Shutdown() override {}
    void ColdReset() override {}
    void Poll(float) override {}
    void SelectMultiJoy(uint8) override {}
    void Select5200Controller(int, bool) override {}
    void Set5200Mode(bool) override {}
};

// Takes devices without stacking them: every device gets every window, none is sensed.
class NullCartridgePort final : public IQVCartridgePort {
public:
    void AddCartridge(IQVDeviceCartridge* device, QVCartridgePriority, uint32& slotId) override {
        // Every device gets the same id; that works because the other methods ignore the id they
        // are given.
        slotId = 0;
        // The device is called back before AddCartridge returns, so it must be non-null and ready
        // for this call; the three enables match the constant answers of the window and CCTL
        // queries.
        device->SetCartEnables(true, true, true);
    }
    void RemoveCartridge(uint32, IQVDeviceCartridge*) override {}
    bool IsLeftWindowEnabled(uint32) override { return true; }
    bool IsRightWindowEnabled(uint32) override { return true; }
    bool IsCCTLEnabled(uint32) override { return true; }
    void EnablePassThrough(uint32, bool, bool, bool) override {}
    void OnLeftWindowChanged(uint32, bool) override {}
    bool IsLeftWindowActiveDownstream(uint32) override { return false; }
    bool IsLeftWindowActive() const override { return false; }
    // The function is dropped: the active state is constant, so there is never a change to report.
    void SetOnLeftWindowChanged(kqfunction<void()>) override {}
};

// Without the media layer nothing can be identified.
class NullMediaImageServices final : public IQVMediaImageServices {
public:
    bool LoadImage(const wchar_t*, const wchar_t*, QVVFSFileView*, IKQRandomAccessStream*, QVImageLoadContext&,
                   const IQVCassette&, KQStringW*, bool*, IQVImage**) override {
        // Thrown rather than returning false, which would mean that nothing was identified or the
        // load declined; the out parameters stay untouched.
        throw KQException("Media images are not supported.");
    }
    bool LoadCartridgeImage(const wchar_t*, IKQRandomAccessStream&, QVCartLoadContext*, IQVImage**) override {
        throw KQException("Media images are not supported.");
    }
    bool IsCartridge5200(IQVImage&) const override { return false; }
    bool ProgramOverlaps(IQVImage&, uint32, uint32) const override { return false; }
    IQVImage* ConvertSAPToExecutable(IQVImage&) override { throw KQException("Media images are not supported."); }
    const uint8* GetImageBytes(IQVImage&, uint32* size) const override {
        *size = 0;
        return nullptr;
    }
    const IQVSerializable* GetSaveStateRoot(IQVImage&) const override { return nullptr; }
};

IQVSimulatorServiceFactory g_nullSimServiceFactory;
// The address of a static object is a constant, so this pointer is set before the constructor of
// any global runs; a factory registered from one is not overwritten later.
IQVSimulatorServiceFactory* g_pSimServiceFactory = &g_nullSimServiceFactory;
IQVCPUProfilerFactory* g_pCPUProfilerFactory = nullptr;

}  // namespace

// The count starts at 1 for the creator, so one Release without AddRef brings it to 0 and deletes
// the object. The result is taken from a local because the member no longer exists after the
// delete; the virtual destructor lets derived classes be destroyed this way.
int QVNullUIRenderer::Release() {
    const int count = --mRefCount;
    if (!count)
        delete this;
    return count;
}

// The default for slot classes that do not override Save; it reports the failure instead of
// letting a caller believe the file was written.
void IQVCartridgeSlot::Save(const wchar_t*, bool) { throw KQException("This cartridge slot cannot save its image."); }

// Arrives with its creator's single reference and has to be given up through Release, not delete.
IQVUIRenderer* IQVSimulatorServiceFactory::CreateUIRenderer() { return new QVNullUIRenderer; }
IQVSIOManager* IQVSimulatorServiceFactory::CreateSIOManager() { return new NullSIOManager; }
IQVHLECIOHook* IQVSimulatorServiceFactory::CreateHLECIOHook(QVCPUEmulator*, QVSimulator*, QVMemoryManager*) {
    return new NullHLECIOHook;
}
IQVCassette* IQVSimulatorServiceFactory::CreateCassette() { return new NullCassette; }
IQVDiskInterface* IQVSimulatorServiceFactory::CreateDiskInterface() { return new NullDiskInterface; }
IQVDiskEmulator* IQVSimulatorServiceFactory::CreateDiskEmulator() { return new NullDiskEmulator; }
IQVLightPenPort* IQVSimulatorServiceFactory::CreateLightPenPort() { return new NullLightPenPort; }
IQVInputManager* IQVSimulatorServiceFactory::CreateInputManager() { return new NullInputManager; }
IQVAudioOutput* IQVSimulatorServiceFactory::CreateAudioOutput() { return new QVNullAudioOutput; }
IQVCartridgePort* IQVSimulatorServiceFactory::CreateCartridgePort() { return new NullCartridgePort; }
IQVSimulatorService* IQVSimulatorServiceFactory::CreateAutoSaveManager(QVSimulator*) { return new NullService; }
IQVTimerService* IQVSimulatorServiceFactory::CreateTimerService(IQVAsyncDispatcher&) { return nullptr; }
IQVSimulatorService* IQVSimulatorServiceFactory::CreateDebugTarget(QVSimulator*) { return new NullService; }
IQVSimulatorService* IQVSimulatorServiceFactory::CreateFastBootHook(QVCPUEmulator*) { return nullptr; }
IQVSimulatorService* IQVSimulatorServiceFactory::CreateFPAccelerator(QVCPUEmulator*) { return nullptr; }
IQVCheatEngine* IQVSimulatorServiceFactory::CreateCheatEngine(uint8* memory, uint32 length) {
    auto* engine = new QVCheatEngine;
    // Done here because IQVCheatEngine exposes no Init: the caller gets back only ApplyCheats, so
    // the engine must leave with its memory range set.
    engine->Init(memory, length);
    return engine;
}
IQVVirtualScreenHandler* IQVSimulatorServiceFactory::CreateVirtualScreenHandler(QVCPUEmulator*) { return nullptr; }
IQVSimulatorService* IQVSimulatorServiceFactory::CreateAudioMonitor(QVPokeyEmulator*, IQVUIRenderer*) {
    return nullptr;
}
IQVMediaImageServices* IQVSimulatorServiceFactory::CreateMediaImageServices() { return new NullMediaImageServices; }
IQVCartridgeSlot* IQVSimulatorServiceFactory::CreateCartridgeSlot(int, int, bool) { return nullptr; }
IQVHLEProgramLoader* IQVSimulatorServiceFactory::CreateProgramLoader(QVCPUEmulator*, QVSimulatorEventManager*,
                                                                     QVSimulator*, IQVDeviceSIOManager*) {
    return nullptr;
}
IQVHLEBasicLoader* IQVSimulatorServiceFactory::CreateBasicLoader(QVCPUEmulator*, QVSimulatorEventManager*,
                                                                 QVSimulator*) {
    return nullptr;
}
IQVVGMPlayer* IQVSimulatorServiceFactory::CreateVGMPlayer() { return nullptr; }
IQVUltimate1MB* IQVSimulatorServiceFactory::CreateUltimate1MB() { return nullptr; }

// Affects later Create calls only; services already made stay as they are. Storing the built-in
// factory for null keeps the pointer non-null, which the getter relies on.
void QVSetSimulatorServiceFactory(IQVSimulatorServiceFactory* factory) {
    g_pSimServiceFactory = factory ? factory : &g_nullSimServiceFactory;
}

IQVSimulatorServiceFactory& QVGetSimulatorServiceFactory() { return *g_pSimServiceFactory; }

// ---- Tracing ------------------------------------------------------------------------------

IQVSimTraceSession* IQVSimulatorTraceFactory::CreateSession(uint64, double) { return nullptr; }
IQVSimCPUTracer* IQVSimulatorTraceFactory::CreateCPUTracer() { return nullptr; }
IQVSimVideoTrace* IQVSimulatorTraceFactory::CreateVideoTrace(QVTraceContext&) { return nullptr; }
IQVSimulatorService* IQVSimulatorTraceFactory::CreateTraceLogger(QVTraceContext&) { return nullptr; }

// Writes *output as well as returning null, so a caller that passes it on to POKEY hands over null
// and not an uninitialised pointer; output itself must be non-null.
IQVSimulatorService* IQVSimulatorTraceFactory::CreatePokeyTracer(QVTraceContext&, IQVPokeyTraceOutput** output) {
    *output = nullptr;
    return nullptr;
}

IQVSimulatorService* IQVSimulatorTraceFactory::CreateNativeTracer(QVTraceContext&, const QVNativeTraceSettings&) {
    return nullptr;
}

// Null from the Trace functions is an answer, not an error: the component adds no rows and there
// is nothing to destroy.
IQVSimulatorService* IQVSimulatorTraceFactory::TracePIA(QVTraceContext&, QVPIAEmulator&) { return nullptr; }
IQVSimulatorService* IQVSimulatorTraceFactory::TraceAntic(QVTraceContext&, QVAnticEmulator&, QVScheduler&) {
    return nullptr;
}
IQVSimulatorService* IQVSimulatorTraceFactory::TraceDiskEmulator(QVTraceContext&, IQVDiskEmulator&, QVScheduler&) {
    return nullptr;
}
IQVSimulatorService* IQVSimulatorTraceFactory::TraceCassette(QVTraceContext&, IQVCassette&, QVScheduler&) {
    return nullptr;
}
IQVSimulatorService* IQVSimulatorTraceFactory::TraceSIOManager(QVTraceContext&, IQVSIOManager&, QVScheduler&) {
    return nullptr;
}

IQVVBXETraceRows* IQVSimulatorTraceFactory::CreateVBXETraceRows(QVTraceContext&) { return nullptr; }

namespace {
IQVSimulatorTraceFactory g_nullSimTraceFactory;
// Points at the built-in factory from the start, so the getter can be used before any registration
// and its Create functions answer null.
IQVSimulatorTraceFactory* g_pSimTraceFactory = &g_nullSimTraceFactory;
}  // namespace

void QVSetSimulatorTraceFactory(IQVSimulatorTraceFactory* factory) {
    g_pSimTraceFactory = factory ? factory : &g_nullSimTraceFactory;
}

IQVSimulatorTraceFactory& QVGetSimulatorTraceFactory() { return *g_pSimTraceFactory; }

// Stores null as given, unlike the two setters with a built-in factory to fall back on.
void QVSetCPUProfilerFactory(IQVCPUProfilerFactory* factory) { g_pCPUProfilerFactory = factory; }

IQVCPUProfilerFactory* QVGetCPUProfilerFactory() { return g_pCPUProfilerFactory; }
