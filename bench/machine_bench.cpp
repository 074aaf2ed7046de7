// The whole machine: an 800XL running the test kernel "display" (a 40-column text screen of its
// own with four double-line players, a VBI NMI that moves a player and writes POKEY, and a busy
// main loop), one NTSC frame per iteration through the simulator's Advance loop into a headless
// display. Reports emulated frames per second.
#include <machine/headlessmachine.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<uint8> LoadBenchRom(const char* name) {
    std::vector<uint8> data;
    const std::string path = std::string(QV_BENCH_ROM_DIR) + "/" + name + ".rom";
    if (FILE* f = fopen(path.c_str(), "rb")) {
        uint8 buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            data.insert(data.end(), buf, buf + n);
        fclose(f);
    }
    return data;
}

void BM_MachineFrame(benchmark::State& state) {
    const std::vector<uint8> rom = LoadBenchRom("display");
    if (rom.empty()) {
        state.SkipWithError("test kernel missing");
        return;
    }
    QVHeadlessMachine::Config config;
    config.mpKernel = rom.data();
    config.mKernelSize = rom.size();
    QVHeadlessMachine machine(config);
    machine.RunFrames(10);
    for (auto _ : state)
        machine.RunFrames(1);
    state.counters["frames/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MachineFrame)->Unit(benchmark::kMillisecond);

}  // namespace
