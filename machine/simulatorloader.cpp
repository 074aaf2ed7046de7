// The high-level loaders' view of the simulator: the host services of the executable loader,
// the floating-point accelerator's owner, and the start of a tape that needs BASIC.
#include <machine/simulatorloader.h>

#include <base/text.h>
#include <core/randomfill.h>
#include <cpu/cpuconsole.h>
#include <cpu/cpuheatmap.h>
#include <machine/simeventmanager.h>
#include <machine/simservices.h>
#include <machine/simulator.h>
#include <machine/simulatorprivate.h>

namespace simulatorloader {
// A borrowed pointer: nothing here deletes it, so it has to be cleared through QVSetSymbolDebugger
// before the object it names is destroyed.
IQVProgramLoaderDebugger* g_symbolDebugger = nullptr;
}

IQVProgramLoaderDebugger* QVGetSymbolDebugger() { return simulatorloader::g_symbolDebugger; }

void QVSetSymbolDebugger(IQVProgramLoaderDebugger* debugger) { simulatorloader::g_symbolDebugger = debugger; }

bool QVRegisteredLoaderDebugger::IsSymbolLoadingEnabled() const {
    // The pointer is fetched anew on each call and not kept, so registering or clearing a debugger
    // takes effect at once for loaders that already hold this object.
    IQVProgramLoaderDebugger* d = QVGetSymbolDebugger();
    return d && d->IsSymbolLoadingEnabled();
}

uint32 QVRegisteredLoaderDebugger::LoadSymbols(const std::wstring& path) {
    IQVProgramLoaderDebugger* d = QVGetSymbolDebugger();
    // Without a debugger the result is 0, the id that QVLoadSymbolFiles and UnloadCartridge
    // already treat as nothing loaded.
    return d ? d->LoadSymbols(path) : 0;
}

void QVRegisteredLoaderDebugger::UnloadSymbols(uint32 moduleId) {
    if (IQVProgramLoaderDebugger* d = QVGetSymbolDebugger())
        d->UnloadSymbols(moduleId);
}

void QVRegisteredLoaderDebugger::ProcessSymbolDirectives(uint32 moduleId) {
    if (IQVProgramLoaderDebugger* d = QVGetSymbolDebugger())
        d->ProcessSymbolDirectives(moduleId);
}

void QVRegisteredLoaderDebugger::QueueAutoLoadBatchFile(const std::wstring& path) {
    if (IQVProgramLoaderDebugger* d = QVGetSymbolDebugger())
        d->QueueAutoLoadBatchFile(path);
}

std::wstring QVPathWithoutExtension(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"/\\");
    const size_t dot = path.find_last_of(L'.');
    // A dot counts only after the last slash: in "a.d/b" the dot is at 1 and the slash at 3, so
    // the path is kept whole. A name that starts with its only dot loses everything: "x/.rc" gives
    // "x/".
    return dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash) ? path.substr(0, dot) : path;
}

void QVLoadSymbolFiles(IQVProgramLoaderDebugger& debugger, const std::wstring* candidates, uint32 count,
                       uint32* ids) {
    for (uint32 i = 0; i < count; ++i) {
        // Cleared before the attempt, so an exception from LoadSymbols leaves 0 here and not
        // whatever the caller's array held.
        ids[i] = 0;
        try {
            ids[i] = debugger.LoadSymbols(candidates[i]);
        } catch (...) {
            // A symbol file that cannot be read is skipped; the others still load.
        }
        if (ids[i])
            QVConsolePrintfImpl("Loaded symbols %s\n", KQTextWToU8(candidates[i].c_str(), (int)candidates[i].size()).c_str());
    }
}

uint64 QVSimulatorLoaderHost::GetLoaderTick() const { return mSim.GetScheduler().GetTick64(); }

bool QVSimulatorLoaderHost::IsKernelROMAtTop() const { return mSim.IsKernelROMLocation(0xFFFF); }

uint32 QVSimulatorLoaderHost::GetRandomizationSeed(uint32 index) const {
    // An index past the table reads as 0, and SetRandomizationSeed drops a write to one, so
    // neither reaches beyond the array.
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
    // The number is cast unchecked, so the values 18 to 20 named in the interface must stay equal
    // to the matching QVSimulatorEvent values.
    mSim.GetEventManager()->NotifyEvent((QVSimulatorEvent)event);
}

void QVSimulatorLoaderHost::PresetLoadedRange(uint16 start, uint32 length) {
    if (QVCPUHeatMap* heatMap = mSim.GetCPU().GetHeatMap())
        heatMap->PresetMemoryRange(start, length);
}

void QVSimulatorLoaderHost::ReportFileProblem(const wchar_t* text) { mSim.ReportProgramFileProblem(text); }

void QVSimulator::ReportProgramFileProblem(const wchar_t* text) {
    PrivateData& p = *mpPrivate;
    // 0 means no id yet. The id is allocated at the first report and then kept, so LoadProgram can
    // clear earlier reports through it.
    if (!p.mProgramErrorSourceId)
        p.mProgramErrorSourceId = p.mpUIRenderer->AllocateErrorSourceId();
    p.mpUIRenderer->ReportError(p.mProgramErrorSourceId, text);
}

IQVSimulatorService* QVSimulator::GetFPAccelerator() const { return mpPrivate->mpFPAccelerator.get(); }

void QVSimulator::StartTapeBasicLoader() {
    PrivateData& p = *mpPrivate;
    // Only the BASIC loader is replaced; unlike LoadProgram, this leaves a program loader and a
    // VGM player alone.
    if (p.mpBasicLoader) {
        p.mpBasicLoader->Shutdown();
        p.mpBasicLoader.reset();
    }
    IQVHLEBasicLoader* loader = QVGetSimulatorServiceFactory().CreateBasicLoader(&mCPU, mpEventManager.get(), this);
    if (!loader)
        return;
    p.mpBasicLoader.reset(loader);
    // The flag is inverted: the loader receives true when the cassette SIO patch is off.
    loader->LoadTape(!mbCassetteSIOPatch);
}
