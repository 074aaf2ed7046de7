// The high-level loaders' view of the simulator: the host services of the executable loader,
// the floating-point accelerator's owner, and the start of a tape that needs BASIC.
#include <machine/simulatorloader.h>

#include <core/randomfill.h>
#include <cpu/cpuheatmap.h>
#include <machine/simeventmanager.h>
#include <machine/simservices.h>
#include <machine/simulator.h>
#include <machine/simulatorprivate.h>

uint64 QVSimulatorLoaderHost::GetLoaderTick() const { return mSim.GetScheduler().GetTick64(); }

bool QVSimulatorLoaderHost::IsKernelROMAtTop() const { return mSim.IsKernelROMLocation(0xFFFF); }

uint32 QVSimulatorLoaderHost::GetRandomizationSeed(uint32 index) const {
    return index < kQVRandomizationSeedCount ? g_QVRandomizationSeeds[index] : 0;
}

void QVSimulatorLoaderHost::SetRandomizationSeed(uint32 index, uint32 seed) {
    if (index < kQVRandomizationSeedCount)
        g_QVRandomizationSeeds[index] = seed;
}

uint32 QVSimulatorLoaderHost::RandomizeRawMemory(uint16 start, uint32 length, uint32 seed) {
    return mSim.RandomizeRawMemory(start, length, seed);
}

void QVSimulatorLoaderHost::NotifyLoaderEvent(uint32 event) {
    mSim.GetEventManager()->NotifyEvent((QVSimulatorEvent)event);
}

void QVSimulatorLoaderHost::PresetLoadedRange(uint16 start, uint32 length) {
    if (QVCPUHeatMap* heatMap = mSim.GetCPU().GetHeatMap())
        heatMap->PresetMemoryRange(start, length);
}

IQVSimulatorService* QVSimulator::GetFPAccelerator() const { return mpPrivate->mpFPAccelerator.get(); }

void QVSimulator::StartTapeBasicLoader() {
    PrivateData& p = *mpPrivate;
    if (p.mpBasicLoader) {
        p.mpBasicLoader->Shutdown();
        p.mpBasicLoader.reset();
    }
    IQVHLEBasicLoader* loader = QVGetSimulatorServiceFactory().CreateBasicLoader(&mCPU, mpEventManager.get(), this);
    if (!loader)
        return;
    p.mpBasicLoader.reset(loader);
    loader->LoadTape(!mbCassetteSIOPatch);
}
