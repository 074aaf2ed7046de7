// Machine services with the serial bus and a real cassette deck, for whole-machine tape tests;
// the bus stays reachable for its SIO hook.
#pragma once

#include <machine/simulator.h>
#include <sio/cassette/cassette.h>
#include <sio/siomanager.h>

class QVTestCassetteFactory final : public IQVSimulatorServiceFactory {
public:
    IQVSIOManager* CreateSIOManager() override {
        mpBus = new QVSIOManager;
        return mpBus;
    }
    IQVCassette* CreateCassette() override { return QVCreateCassetteEmulator(); }

    QVSIOManager* mpBus = nullptr;
};
