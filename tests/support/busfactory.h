// Simulator services for whole-machine tests that talk to the serial bus or the CIO hook
// directly: a real serial bus manager and the CIO hook, kept so that the test can reach them.
#pragma once

#include <machine/simulator.h>
#include <sio/cio/ciohook.h>
#include <sio/siomanager.h>

class QVTestBusFactory final : public IQVSimulatorServiceFactory {
public:
    IQVSIOManager* CreateSIOManager() override {
        mpBus = new QVSIOManager;
        return mpBus;
    }
    IQVHLECIOHook* CreateHLECIOHook(QVCPUEmulator* cpu, QVSimulator* sim, QVMemoryManager* memory) override {
        mpHook = QVCreateHLECIOHook(cpu, sim, memory);
        return mpHook;
    }
    QVSIOManager* mpBus = nullptr;
    QVHLECIOHook* mpHook = nullptr;
};
