// A headless 800XL running the built-in OS, built with the caller's simulator services (the
// factory is installed only while the machine is made). Null when the OS image is missing.
#pragma once

#include <core/resources.h>
#include <machine/headlessmachine.h>

#include <memory>

inline std::unique_ptr<QVHeadlessMachine> QVTestMakeBuiltInOSMachine(IQVSimulatorServiceFactory& factory) {
    static kqfastvector<uint8> kernel;
    if (kernel.empty() && !QVLoadKernelResource(174, kernel))
        return nullptr;
    QVSetSimulatorServiceFactory(&factory);
    QVHeadlessMachine::Config config;
    config.mpKernel = kernel.data();
    config.mKernelSize = kernel.size();
    auto machine = std::make_unique<QVHeadlessMachine>(config);
    QVSetSimulatorServiceFactory(nullptr);
    return machine;
}
