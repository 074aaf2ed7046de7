// What the simulator needs of the services that the layers above it build: the serial bus and
// the disk drives, the cassette deck, the input manager and the light pen, the UI renderer, the
// audio output and the rest. The simulator knows them only through these interfaces and makes
// them through the service factory, which those layers replace at start-up; until one does,
// every service is a null object that accepts every call and does nothing, so the machine runs
// without peripherals.
#pragma once

#include <base/function.h>
#include <base/types.h>
#include <chips/audio/audiooutput.h>
#include <machine/portmanager.h>

class IQVDeviceSIOManager;
class IQVPokeyCassetteDevice;
class IQVSyncAudioSamplePlayer;
class QVAnticEmulator;
class QVCPUEmulator;
class QVDeferredEventManager;
class QVGTIAEmulator;
class QVMemoryManager;
class QVPokeyEmulator;
class QVScheduler;
class QVSimulator;
class IQVDiskInterface;

// A service the simulator only creates, registers and destroys.
class IQVSimulatorService {
public:
    virtual ~IQVSimulatorService() = default;
};

// The status display drawn over the machine's picture: indicators, held buttons, tape position.
class IQVUIRenderer {
public:
    virtual ~IQVUIRenderer() = default;
    virtual void SetPaused(bool paused) = 0;
    virtual void SetCyclesPerSecond(double rate) = 0;
    virtual void SetLedStatus(uint8 leds) = 0;
    // Held console switches as 1 bits in bits 0-2 with bits 4-7 set; 0 for none.
    virtual void SetHeldButtonStatus(uint8 status) = 0;
    virtual void SetPendingHeldButtons(uint8 switches) = 0;
    virtual void SetPendingHeldKey(int key) = 0;
    virtual void SetCassetteIndicatorVisible(bool visible) = 0;
    virtual void SetCassettePosition(float position, float length, bool recording, bool playing) = 0;
    // -1: no trace running.
    virtual void SetTracingSize(sint64 size) = 0;
    // Once per frame.
    virtual void Update() = 0;
    // The indicator manager handed to devices (service 0x6B830293).
    virtual void* GetIndicatorManager() = 0;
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
    // Reinstalls the OS hooks.
    virtual void SetCassetteSIOPatchEnabled(bool enable) = 0;
};

// The high-level CIO hook: device handlers served from the host.
class IQVHLECIOHook {
public:
    virtual ~IQVHLECIOHook() = default;
    // The CIO manager handed to devices ('qdcm'); may be null.
    virtual void* GetCIOManager() = 0;
    virtual void ReinitHooks(uint8 hookPage) = 0;
    virtual void SetCassetteSIOPatchEnabled(bool enable, uint8 hookPage) = 0;
    virtual void SetPBIHookEnabled(bool enable) = 0;
};

class IQVCassette {
public:
    virtual ~IQVCassette() = default;
    virtual void Init(QVPokeyEmulator* pokey, QVScheduler* fast, QVScheduler* slow, IQVAudioMixer* mixer,
                      QVDeferredEventManager* deferredEvents, IQVDeviceSIOManager* sio, QVPortManager* ports) = 0;
    virtual void Shutdown() = 0;
    virtual void ColdReset() = 0;
    virtual void SetRandomizedStartEnabled(bool enable) = 0;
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
};

class IQVDiskInterface {
public:
    virtual ~IQVDiskInterface() = default;
    virtual void Init(uint32 index, IQVUIRenderer* ui) = 0;
    virtual void Flush() = 0;
    virtual void Shutdown() = 0;
    virtual uint32 GetClientCount() const = 0;
    virtual bool IsDiskLoaded() const = 0;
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
};

class IQVLightPenPort : public IQVPortLightPen {
public:
    virtual ~IQVLightPenPort() = default;
    virtual void Init(QVAnticEmulator* antic, QVGTIAEmulator* gtia) = 0;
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
};

class IQVJoystickManager {
public:
    virtual ~IQVJoystickManager() = default;
    virtual void Poll() = 0;
};

// The cartridge port of the machine (service 0xF06A360F).
class IQVCartridgePort {
public:
    virtual ~IQVCartridgePort() = default;
    virtual bool IsLeftWindowEnabled() const = 0;
    virtual void SetOnLeftWindowChanged(kqfunction<void()> fn) = 0;
};

class IQVVirtualScreenHandler {
public:
    virtual ~IQVVirtualScreenHandler() = default;
    virtual void ColdReset() = 0;
    virtual void WarmReset() = 0;
    virtual void CheckForDisplayListReplaced() = 0;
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
    virtual IQVSimulatorService* CreatePrinterOutputManager();
    virtual IQVSimulatorService* CreateAutoSaveManager(QVSimulator* sim);
    virtual IQVSimulatorService* CreateTimerService();
    virtual IQVSimulatorService* CreateVideoOutputManager();
    virtual IQVSimulatorService* CreateDebugTarget(QVSimulator* sim);
    // On the CPU, at cold reset while fast boot is on.
    virtual IQVSimulatorService* CreateFastBootHook(QVCPUEmulator* cpu);
};

// Null: the null objects again. The factory is not owned and must outlive its registration.
void QVSetSimulatorServiceFactory(IQVSimulatorServiceFactory* factory);
IQVSimulatorServiceFactory& QVGetSimulatorServiceFactory();
