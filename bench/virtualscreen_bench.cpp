// Host time per character put through the virtual text screen's editor routine, every line
// scrolling the screen (80 x 24 and 255 x 255): 100,000 puts a run.
#include "../tests/support/flatcpumemory.h"

#include <sio/cio/virtualscreen.h>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

void PutsWithScrolling(benchmark::State& state) {
    const int width = (int)state.range(0);
    const int height = (int)state.range(1);
    QVTestFlatCPUMemory mem;
    QVTestStillClock clock;
    QVCPUEmulator cpu;
    cpu.Init(&mem, nullptr, &clock);
    mem.mRAM[0x11] = 0x80;
    mem.mRAM[0x52] = 2;
    mem.mRAM[0x53] = 39;
    QVVirtualScreenHandler screen(mem);
    screen.SetGetCharAddresses(0xF63E, 0xF6E2);
    screen.Resize(width, height);
    screen.OnEditorCIOVector(&cpu, &mem, 0);
    cpu.SetS(0xFF);
    screen.OnEditorCIOVector(&cpu, &mem, 4);
    // Lines of 20 characters from the bottom row on: one scroll per line.
    mem.mRAM[0x54] = (uint8)(height - 1);
    constexpr int kPuts = 100000;
    double ns = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kPuts; ++i) {
            cpu.SetA(i % 21 == 20 ? 0x9B : (uint8)('A' + i % 26));
            cpu.SetS(0xFF);
            benchmark::DoNotOptimize(screen.OnEditorCIOVector(&cpu, &mem, 6));
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        ns += elapsed * 1e9;
    }
    state.counters["ns_per_put"] = ns / ((double)kPuts * (double)state.iterations());
}

}  // namespace

BENCHMARK(PutsWithScrolling)->Args({80, 24})->Args({255, 255})->UseManualTime()->Unit(benchmark::kMillisecond);
