// The whole machine, one NTSC frame per iteration through the simulator's Advance loop into a
// headless display, with the processor's vector extensions on as in the program. Reports
// emulated frames per second.
//
// BM_MachineFrame: an 800XL running the test kernel "display" (a 40-column text screen of its
// own with four double-line players, a VBI NMI that moves a player and writes POKEY, and a busy
// main loop).
//
// BM_MachineWorkload: an 800XL running the shared workload ../shared/perf/bench.s (a GR.0 text
// screen with player 0 DMA, a VBI NMI that writes AUDF1/AUDC1 and moves the player, a main loop
// of INC, block copies and 16-bit adds), after the 60 frames it takes to settle; sound:1 as it
// plays, sound:0 with POKEY's four channels muted.
//
// BM_MachineVBXE: an 800XL with the video board attached running its workload
// bench/roms/vbxebench.s (a GR.0 screen under a full-screen SR overlay with the attribute map on,
// a 320 x 192 copy and a 32 x 32 masked overlay blit every frame), after its 60 frames of setup.
#include "benchextensions.h"
#include "machinebench.h"

#include <benchmark/benchmark.h>

namespace {

// One frame per iteration of the machine on the kernel at path, after `warmup` frames.
void RunMachineFrames(benchmark::State& state, const char* path, const char* missing, uint32 warmup, bool mute,
                      bool vbxe = false) {
    const std::vector<uint8> rom = MachineBenchReadFile(path);
    if (rom.empty()) {
        state.SkipWithError(missing);
        return;
    }
    const BenchExtensions extensions(true);
    QVHeadlessMachine machine(MachineBenchConfig(rom));
    if (mute)
        MachineBenchMute(machine);
    if (vbxe && !MachineBenchAttachVBXE(machine)) {
        state.SkipWithError("cannot attach the video board");
        return;
    }
    machine.RunFrames(warmup);
    for (auto _ : state)
        machine.RunFrames(1);
    state.counters["frames/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_MachineFrame(benchmark::State& state) {
    RunMachineFrames(state, QV_BENCH_ROM_DIR "/display.rom", "test kernel missing", 10, false);
}
BENCHMARK(BM_MachineFrame)->Unit(benchmark::kMillisecond);

void BM_MachineWorkload(benchmark::State& state) {
    RunMachineFrames(state, QV_BENCH_ROM_DIR "/bench.rom", "workload kernel missing (../shared/perf/bench.s)",
                     kMachineBenchWorkloadWarmup, !state.range(0));
}
BENCHMARK(BM_MachineWorkload)->ArgName("sound")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_MachineVBXE(benchmark::State& state) {
    RunMachineFrames(state, QV_BENCH_ROM_DIR "/vbxebench.rom", "video board workload missing",
                     kMachineBenchVBXEWarmup, false, true);
}
BENCHMARK(BM_MachineVBXE)->Unit(benchmark::kMicrosecond);

}  // namespace
