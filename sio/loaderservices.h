// The serial bus layer's high-level services as the simulator's service factory hands them out:
// the floating-point accelerator, the fast boot hook, the executable loader and the BASIC loader;
// and the debugger's view of the accelerator's hooks.
#pragma once

#include <base/types.h>
#include <machine/simservices.h>
#include <media/musicservices.h>

#include <string>

class IQVDeviceSIOManager;
class IQVHLEBasicLoader;
class IQVHLEProgramLoader;
class IQVSimulatorService;
class QVCPUEmulator;
class QVSimulator;
class QVSimulatorEventManager;

// The accelerator service also offers IQVHLEFPAccelerator (see QVGetFPAcceleratorHooks).
IQVSimulatorService* QVCreateFPAcceleratorService(QVCPUEmulator* cpu);
IQVSimulatorService* QVCreateFastBootService(QVCPUEmulator* cpu);
IQVHLEProgramLoader* QVCreateProgramLoaderService(QVCPUEmulator* cpu, QVSimulatorEventManager* events,
                                                  QVSimulator* sim, IQVDeviceSIOManager* sio);
IQVHLEBasicLoader* QVCreateBasicLoaderService(QVCPUEmulator* cpu, QVSimulatorEventManager* events, QVSimulator* sim);

// A service factory that also makes these four.
template<class Base>
class QVWithLoaderServices : public Base {
public:
    IQVSimulatorService* CreateFastBootHook(QVCPUEmulator* cpu) override { return QVCreateFastBootService(cpu); }
    IQVSimulatorService* CreateFPAccelerator(QVCPUEmulator* cpu) override { return QVCreateFPAcceleratorService(cpu); }
    IQVHLEProgramLoader* CreateProgramLoader(QVCPUEmulator* cpu, QVSimulatorEventManager* events, QVSimulator* sim,
                                             IQVDeviceSIOManager* sio) override {
        return QVCreateProgramLoaderService(cpu, events, sim, sio);
    }
    IQVHLEBasicLoader* CreateBasicLoader(QVCPUEmulator* cpu, QVSimulatorEventManager* events,
                                         QVSimulator* sim) override {
        return QVCreateBasicLoaderService(cpu, events, sim);
    }
    IQVVGMPlayer* CreateVGMPlayer() override { return QVCreateVGMPlayerService(); }
};

// The debugger's ".fpaccel" command on the simulator's accelerator: without an address it lists
// the hooks in address order, one "%-20s  %s\n" line each ("enabled" or "disabled"); with one it
// enables or disables that hook and answers "Hook enabled.\n" or "Hook disabled.\n". Throws
// KQException when the patch is off or the address is not a math-pack entry.
std::string QVFPAcceleratorDebugCommand(QVSimulator& sim, const uint32* address, bool enable);
