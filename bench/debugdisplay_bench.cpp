// The debugger's redrawn screen: Update over a full mode 2 text screen (the machine tests'
// display kernel, 24 lines) and over a full mode 15 screen (191 lines), each after the kernel
// has run and ANTIC has recorded its display list; the goal is under 2 ms per Update.
#include <debugger/display/debugdisplay.h>
#include <machine/headlessmachine.h>
#include <machine/simulator.h>

#include "machinebench.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

void RunDebugDisplay(benchmark::State& state, const char* rom, uint32 frames) {
    const std::vector<uint8> image = MachineBenchReadFile((std::string(QV_BENCH_ROM_DIR "/") + rom).c_str());
    QVHeadlessMachine::Config c;
    c.mpKernel = image.data();
    c.mKernelSize = image.size();
    QVHeadlessMachine m(c);
    if (!m.RunFrames(frames)) {
        state.SkipWithError("the kernel did not run");
        return;
    }
    QVSimulator& sim = m.Sim();
    QVDebugDisplay dd;
    dd.Init(sim.GetMemoryManager(), &sim.GetAntic(), &sim.GetGTIA(), nullptr);
    for (auto _ : state) {
        dd.Update();
        benchmark::DoNotOptimize(dd.GetImage().data);
    }
    dd.Shutdown();
}

void BM_DebugDisplayMode2Screen(benchmark::State& state) { RunDebugDisplay(state, "display.rom", 4); }
BENCHMARK(BM_DebugDisplayMode2Screen)->Unit(benchmark::kMicrosecond);

void BM_DebugDisplayMode15Screen(benchmark::State& state) { RunDebugDisplay(state, "dispgr15.rom", 12); }
BENCHMARK(BM_DebugDisplayMode15Screen)->Unit(benchmark::kMicrosecond);

}  // namespace
