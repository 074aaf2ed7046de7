// The desktop front end's part of the simulator's services: the status display, made through
// QVCreateUIRenderer. Other layers' services come from the factory it wraps.
#pragma once

#include <machine/simservices.h>

class QVUIServiceFactory final : public IQVSimulatorServiceFactory {
public:
    IQVUIRenderer* CreateUIRenderer() override;
};

// Installs the front end's factory (process-wide, never removed).
void QVUIInstallServiceFactory();
