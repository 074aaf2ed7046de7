// Emulated cycles per second of the main CPU running Klaus Dormann's 6502 functional test from
// untagged RAM (as a 6502 and as a 65C816 in emulation mode) and a 65C816 native-mode loop,
// driven one bus cycle per Advance call as the simulator's cycle loop does.
#include "cpubenchmachine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

using QVCPUBench::Clock;
using QVCPUBench::FlatMemory;
using QVCPUBench::LoadDormannImage;

// The functional test runs about 96 million cycles before it reaches its success trap; each
// iteration runs a fresh copy for this many cycles, all of them inside the test proper.
constexpr uint32 kCyclesPerRun = 90000000;

void BM_CPUDormann6502(benchmark::State& state) {
    const std::vector<uint8> image = LoadDormannImage();
    if (image.empty()) {
        state.SkipWithError("6502_functional_test.bin not found");
        return;
    }

    auto memory = std::make_unique<FlatMemory>();
    Clock clock;
    auto cpu = std::make_unique<QVCPUEmulator>();
    cpu->Init(memory.get(), nullptr, &clock);

    for (auto _ : state) {
        state.PauseTiming();
        std::copy(image.begin(), image.end(), memory->mRAM);
        cpu->ColdReset();
        cpu->SetPC(0x0400);
        state.ResumeTiming();

        for (uint32 i = 0; i < kCyclesPerRun; ++i) {
            if (cpu->Advance6502()) {
                state.SkipWithError("the CPU stopped");
                return;
            }
            ++clock.mCycle;
        }
    }

    if (cpu->GetPC() < 0x0400) {
        state.SkipWithError("the run left the test program");
        return;
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)kCyclesPerRun);
    state.counters["cycles_per_second"] =
        benchmark::Counter((double)state.iterations() * kCyclesPerRun, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CPUDormann6502)->Unit(benchmark::kMillisecond);

// The same test program on the 65C816 in emulation mode, through the one-cycle 65C816
// interpreter.
void BM_CPUDormann65816Emulation(benchmark::State& state) {
    const std::vector<uint8> image = LoadDormannImage();
    if (image.empty()) {
        state.SkipWithError("6502_functional_test.bin not found");
        return;
    }

    auto memory = std::make_unique<FlatMemory>();
    Clock clock;
    auto cpu = std::make_unique<QVCPUEmulator>();
    cpu->Init(memory.get(), nullptr, &clock);
    cpu->SetCPUMode(QVCPUMode::k65C816, 1);

    for (auto _ : state) {
        state.PauseTiming();
        std::copy(image.begin(), image.end(), memory->mRAM);
        cpu->ColdReset();
        cpu->SetPC(0x0400);
        state.ResumeTiming();

        for (uint32 i = 0; i < kCyclesPerRun; ++i) {
            if (cpu->Advance65816()) {
                state.SkipWithError("the CPU stopped");
                return;
            }
            ++clock.mCycle;
        }
    }

    if (cpu->GetPC() < 0x0400) {
        state.SkipWithError("the run left the test program");
        return;
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)kCyclesPerRun);
    state.counters["cycles_per_second"] =
        benchmark::Counter((double)state.iterations() * kCyclesPerRun, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CPUDormann65816Emulation)->Unit(benchmark::kMillisecond);

void BM_CPU65816Native(benchmark::State& state) {
    auto memory = std::make_unique<FlatMemory>();
    Clock clock;
    auto cpu = std::make_unique<QVCPUEmulator>();
    cpu->Init(memory.get(), nullptr, &clock);
    cpu->SetCPUMode(QVCPUMode::k65C816, 1);

    for (auto _ : state) {
        state.PauseTiming();
        QVCPUBench::LoadNativeProgram(*memory, *cpu);
        state.ResumeTiming();

        for (uint32 i = 0; i < kCyclesPerRun; ++i) {
            if (cpu->Advance65816()) {
                state.SkipWithError("the CPU stopped");
                return;
            }
            ++clock.mCycle;
        }
    }

    if (!QVCPUBench::IsInNativeProgram(*cpu)) {
        state.SkipWithError("the run left the test program");
        return;
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)kCyclesPerRun);
    state.counters["cycles_per_second"] =
        benchmark::Counter((double)state.iterations() * kCyclesPerRun, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CPU65816Native)->Unit(benchmark::kMillisecond);

}  // namespace
