// The whole machine: an 800XL running the test kernel "display" (a 40-column text screen of its
// own with four double-line players, a VBI NMI that moves a player and writes POKEY, and a busy
// main loop), one NTSC frame per iteration through the simulator's Advance loop into a headless
// display, with the processor's vector extensions on as in the program. Reports emulated frames
// per second.
#include "benchextensions.h"
#include "machinebench.h"

#include <benchmark/benchmark.h>

namespace {

void BM_MachineFrame(benchmark::State& state) {
    const std::vector<uint8> rom = MachineBenchReadFile(QV_BENCH_ROM_DIR "/display.rom");
    if (rom.empty()) {
        state.SkipWithError("test kernel missing");
        return;
    }
    const BenchExtensions extensions(true);
    QVHeadlessMachine machine(MachineBenchConfig(rom));
    machine.RunFrames(10);
    for (auto _ : state)
        machine.RunFrames(1);
    state.counters["frames/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MachineFrame)->Unit(benchmark::kMillisecond);

}  // namespace
