// The high-level services of the serial bus layer wrapped for the simulator's service factory.
#include <sio/basicloader.h>
#include <sio/fastboot.h>
#include <sio/fpaccel.h>
#include <sio/loaderservices.h>
#include <sio/programloader.h>

#include <base/exception.h>
#include <machine/settingsfrontend.h>
#include <machine/simservices.h>
#include <machine/simulator.h>
#include <machine/simulatorloader.h>
#include <media/blobimage.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace loaderservices {

class FPAcceleratorService final : public IQVSimulatorService, public IQVHLEFPAccelerator {
public:
    explicit FPAcceleratorService(QVCPUEmulator* cpu) { mAccel.Init(cpu); }

    bool SetHookEnabled(uint32 address, bool enable) override { return mAccel.SetHookEnabled(address, enable); }
    void ListHooks(std::vector<std::pair<uint32, bool>>& out) const override { mAccel.ListHooks(out); }

private:
    QVHLEFPAccelerator mAccel;
};

class FastBootService final : public IQVSimulatorService {
public:
    explicit FastBootService(QVCPUEmulator* cpu) : mHook(cpu) {}

private:
    QVHLEFastBootHook mHook;
};

class ProgramLoaderService final : public IQVHLEProgramLoader {
public:
    ProgramLoaderService(QVCPUEmulator* cpu, QVSimulator& sim, IQVDeviceSIOManager* sio) : mHost(sim) {
        mLoader.Init(cpu, &mHost, &mDebugger, sio);
    }

    void Shutdown() override { mLoader.Shutdown(); }
    bool IsLaunchPending() const override { return mLoader.IsLoadPending(); }
    void SetRandomFillEnabled(bool enable) override { mLoader.mbRandomFill = enable; }
    IQVImage* GetImage() const override { return mLoader.GetImage(); }

    void LoadProgram(const wchar_t* path, IQVImage* program, QVHLEProgramLoadMode mode, bool builtInPlayer) override {
        auto* blob = program ? (IQVBlobImage*)program->AsInterface(IQVBlobImage::kTypeID) : nullptr;
        if (!blob)
            throw KQException("Program load failed: the image is not a program file.");
        // The machine's own music player starts at once; the user's programs after the random
        // delay when the setting asks for it.
        const bool randomDelay = !builtInPlayer && QVGetFrontEndSettings().mbRandomizeLaunchDelay;
        mLoader.LoadProgram(path, blob, mode, randomDelay);
    }

private:
    QVSimulatorLoaderHost mHost;
    QVRegisteredLoaderDebugger mDebugger;
    QVHLEProgramLoader mLoader;
};

}  // namespace loaderservices

IQVSimulatorService* QVCreateFPAcceleratorService(QVCPUEmulator* cpu) {
    return new loaderservices::FPAcceleratorService(cpu);
}

IQVSimulatorService* QVCreateFastBootService(QVCPUEmulator* cpu) { return new loaderservices::FastBootService(cpu); }

IQVHLEProgramLoader* QVCreateProgramLoaderService(QVCPUEmulator* cpu, QVSimulatorEventManager*, QVSimulator* sim,
                                                  IQVDeviceSIOManager* sio) {
    return new loaderservices::ProgramLoaderService(cpu, *sim, sio);
}

IQVHLEBasicLoader* QVCreateBasicLoaderService(QVCPUEmulator* cpu, QVSimulatorEventManager* events, QVSimulator* sim) {
    auto loader = std::make_unique<QVHLEBasicLoader>();
    loader->Init(cpu, events, sim);
    return loader.release();
}

std::string QVFPAcceleratorDebugCommand(QVSimulator& sim, const uint32* address, bool enable) {
    auto* accel = dynamic_cast<IQVHLEFPAccelerator*>(sim.GetFPAccelerator());
    if (!accel)
        throw KQException("Floating-point acceleration is not enabled.");

    if (address) {
        if (!accel->SetHookEnabled(*address, enable))
            throw KQException("Unsupported hook address for FP acceleration.");
        return enable ? "Hook enabled.\n" : "Hook disabled.\n";
    }

    std::vector<std::pair<uint32, bool>> hooks;
    accel->ListHooks(hooks);
    std::sort(hooks.begin(), hooks.end());
    std::string out;
    for (const auto& [hookAddress, enabled] : hooks) {
        char addressText[8];
        std::snprintf(addressText, sizeof addressText, "%04X", (unsigned)hookAddress & 0xFFFF);
        char line[48];
        std::snprintf(line, sizeof line, "%-20s  %s\n", addressText, enabled ? "enabled" : "disabled");
        out += line;
    }
    return out;
}
