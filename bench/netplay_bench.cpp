// The online-play state hash, once per lockstep frame: a 130XE (128 KB) running the test kernel
// "display", hashed after each frame. BM_NetplayStateHash times the hash alone (the frame runs
// outside the timing); BM_NetplayFrameWithHash is the frame and its hash, beside BM_MachineFrame
// of machine_bench.cpp.
//
// Host instructions per hash, counted by callgrind on the hash function alone:
//     valgrind --tool=callgrind --toggle-collect='QVNetplay::ComputeSimStateHash*'
//         build-bench/bench/qvbench --benchmark_filter=BM_NetplayStateHash --benchmark_min_time=0.2
// (one command line), then the function's inclusive instructions over its calls
// (callgrind_annotate --inclusive=yes).
#include "benchextensions.h"
#include "machinebench.h"

#include <machine/simulator.h>
#include <netplay/netplaystate.h>

#include <benchmark/benchmark.h>

namespace {

QVHeadlessMachine::Config NetplayBenchConfig(const std::vector<uint8>& rom) {
    QVHeadlessMachine::Config config = MachineBenchConfig(rom);
    config.mHardwareMode = kQVHardwareMode_130XE;
    config.mMemoryMode = kQVMemoryMode_128K;
    return config;
}

void BM_NetplayStateHash(benchmark::State& state) {
    const std::vector<uint8> rom = MachineBenchReadFile(QV_BENCH_ROM_DIR "/display.rom");
    if (rom.empty()) {
        state.SkipWithError("test kernel missing");
        return;
    }
    const BenchExtensions extensions(true);
    QVHeadlessMachine machine(NetplayBenchConfig(rom));
    machine.RunFrames(10);
    for (auto _ : state) {
        state.PauseTiming();
        machine.RunFrames(1);
        state.ResumeTiming();
        benchmark::DoNotOptimize(QVNetplay::ComputeSimStateHash(machine.Sim()));
    }
}
BENCHMARK(BM_NetplayStateHash)->Unit(benchmark::kMicrosecond);

void BM_NetplayFrameWithHash(benchmark::State& state) {
    const std::vector<uint8> rom = MachineBenchReadFile(QV_BENCH_ROM_DIR "/display.rom");
    if (rom.empty()) {
        state.SkipWithError("test kernel missing");
        return;
    }
    const BenchExtensions extensions(true);
    QVHeadlessMachine machine(NetplayBenchConfig(rom));
    machine.RunFrames(10);
    for (auto _ : state) {
        machine.RunFrames(1);
        benchmark::DoNotOptimize(QVNetplay::ComputeSimStateHash(machine.Sim()));
    }
    state.counters["frames/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NetplayFrameWithHash)->Unit(benchmark::kMillisecond);

}  // namespace
