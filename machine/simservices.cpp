#include <machine/simservices.h>
#include <chips/audio/audionulloutput.h>

namespace {

class NullService final : public IQVSimulatorService {};

class NullUIRenderer final : public IQVUIRenderer {
public:
    void SetPaused(bool) override {}
    void SetCyclesPerSecond(double) override {}
    void SetLedStatus(uint8) override {}
    void SetHeldButtonStatus(uint8) override {}
    void SetPendingHeldButtons(uint8) override {}
    void SetPendingHeldKey(int) override {}
    void SetCassetteIndicatorVisible(bool) override {}
    void SetCassettePosition(float, float, bool, bool) override {}
    void SetTracingSize(sint64) override {}
    void Update() override {}
    void* GetIndicatorManager() override { return nullptr; }
};

class NullSIOManager final : public IQVSIOManager {
public:
    void Init(QVCPUEmulator*, QVSimulator*) override {}
    void Shutdown() override {}
    IQVDeviceSIOManager* GetDeviceInterface() override { return nullptr; }
    void SetFrameTime(uint32) override {}
    void SetReadyState(bool) override {}
    void ColdReset() override {}
    void WarmReset() override {}
    void SetDiskSIOAccelEnabled(bool) override {}
    void SetCassetteSIOPatchEnabled(bool) override {}
};

class NullHLECIOHook final : public IQVHLECIOHook {
public:
    void* GetCIOManager() override { return nullptr; }
    void ReinitHooks(uint8) override {}
    void SetCassetteSIOPatchEnabled(bool, uint8) override {}
    void SetPBIHookEnabled(bool) override {}
};

class NullCassette final : public IQVCassette {
public:
    void Init(QVPokeyEmulator*, QVScheduler*, QVScheduler*, IQVAudioMixer*, QVDeferredEventManager*,
              IQVDeviceSIOManager*, QVPortManager*) override {}
    void Shutdown() override {}
    void ColdReset() override {}
    void SetRandomizedStartEnabled(bool) override {}
    IQVPokeyCassetteDevice* GetPokeyDevice() override { return nullptr; }
    bool IsLoaded() const override { return false; }
    bool IsMotorRunning() const override { return false; }
    bool IsRecording() const override { return false; }
    bool IsPlaying() const override { return false; }
    float GetPosition() const override { return 0; }
    float GetLength() const override { return 0; }
    uint16 AutodetectBasicNeeded() override { return 0; }
    void SetNextVerticalBlankTime(uint64) override {}
};

class NullDiskInterface final : public IQVDiskInterface {
public:
    void Init(uint32, IQVUIRenderer*) override {}
    void Flush() override {}
    void Shutdown() override {}
    uint32 GetClientCount() const override { return 1; }
    bool IsDiskLoaded() const override { return false; }
};

class NullDiskEmulator final : public IQVDiskEmulator {
public:
    void InitSIO(IQVDeviceSIOManager*) override {}
    void Init(uint32, IQVDiskInterface*, QVScheduler*, QVScheduler*, IQVSyncAudioSamplePlayer*) override {}
    void Reset() override {}
    void SetEnabled(bool) override {}
};

class NullLightPenPort final : public IQVLightPenPort {
public:
    void Init(QVAnticEmulator*, QVGTIAEmulator*) override {}
    void SetPortTriggerState(uint32, bool) override {}
};

class NullInputManager final : public IQVInputManager {
public:
    void Init(QVScheduler*, QVScheduler*, QVPokeyEmulator*, QVPortManager*, IQVLightPenPort*) override {}
    void Shutdown() override {}
    void ColdReset() override {}
    void Poll(float) override {}
    void SelectMultiJoy(uint8) override {}
    void Select5200Controller(int, bool) override {}
};

class NullCartridgePort final : public IQVCartridgePort {
public:
    bool IsLeftWindowEnabled() const override { return false; }
    void SetOnLeftWindowChanged(kqfunction<void()>) override {}
};

IQVSimulatorServiceFactory g_nullSimServiceFactory;
IQVSimulatorServiceFactory* g_pSimServiceFactory = &g_nullSimServiceFactory;

}  // namespace

IQVUIRenderer* IQVSimulatorServiceFactory::CreateUIRenderer() { return new NullUIRenderer; }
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
IQVSimulatorService* IQVSimulatorServiceFactory::CreatePrinterOutputManager() { return new NullService; }
IQVSimulatorService* IQVSimulatorServiceFactory::CreateAutoSaveManager(QVSimulator*) { return new NullService; }
IQVSimulatorService* IQVSimulatorServiceFactory::CreateTimerService() { return new NullService; }
IQVSimulatorService* IQVSimulatorServiceFactory::CreateVideoOutputManager() { return new NullService; }
IQVSimulatorService* IQVSimulatorServiceFactory::CreateDebugTarget(QVSimulator*) { return new NullService; }
IQVSimulatorService* IQVSimulatorServiceFactory::CreateFastBootHook(QVCPUEmulator*) { return nullptr; }

void QVSetSimulatorServiceFactory(IQVSimulatorServiceFactory* factory) {
    g_pSimServiceFactory = factory ? factory : &g_nullSimServiceFactory;
}

IQVSimulatorServiceFactory& QVGetSimulatorServiceFactory() { return *g_pSimServiceFactory; }
