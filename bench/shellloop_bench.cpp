// The main loop's costs outside emulation. BM_ShellIdlePass: a paused pass as far as it runs
// without a window (event drain, deferred actions, the UI's step queue, one idle UI frame
// headless; the GPU's drawing and the present are not in it). BM_ShellPacerJitter: how far the
// pacer's wakes fall from the ideal frame schedule on the system clock, with 0 to 12 ms of work
// a frame. BM_ShellTurbo: turbo passes through the simulator with one frame drawn in `divisor`
// (a pass-counter as the loop keeps it), as emulated frames per second and the share drawn.
#include "machinebench.h"

#include <frontend/app/framepacer.h>
#include <frontend/commands/uiqueue.h>
#include <frontend/ui/uideferred.h>
#include <machine/simulator.h>
#include <tests/frontend/ui/uitestsupport.h>

#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace {

void BM_ShellIdlePass(benchmark::State& state) {
    SDL_InitSubSystem(SDL_INIT_EVENTS);
    {
        ScopedUIMachine machine;
        HeadlessUI ui;
        QVUIState uiState;
        for (int i = 0; i < 10; ++i)
            ui.Frame(uiState);
        for (auto _ : state) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
            }
            QVUIPollDeferredActions();
            for (int i = 0; i < 16 && QVUIGetQueue().Run(); ++i) {
            }
            ui.Frame(uiState);
        }
    }
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}
BENCHMARK(BM_ShellIdlePass)->Unit(benchmark::kMicrosecond);

void BM_ShellPacerJitter(benchmark::State& state) {
    const int frames = 240;
    std::mt19937 rng(3);
    std::vector<double> late;
    for (auto _ : state) {
        FramePacer pacer;
        pacer.Init();
        QVPacerRateInputs in;
        const double period = QVComputePacerRate(in).mPeriod;
        pacer.UpdateRate(1.0 / period);
        late.clear();
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < frames; ++n) {
            const auto workEnd = std::chrono::steady_clock::now() +
                                 std::chrono::microseconds(std::uniform_int_distribution<int>(0, 12000)(rng));
            while (std::chrono::steady_clock::now() < workEnd) {
            }
            pacer.WaitForNextFrame(nullptr);
            const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            late.push_back((t - (n + 1) * period) * 1e6);
        }
    }
    // The schedule's phase is set by the first wait: deviations from the mean offset.
    double mean = 0;
    for (double v : late)
        mean += v / (double)late.size();
    std::vector<double> dev;
    for (double v : late)
        dev.push_back(std::fabs(v - mean));
    std::sort(dev.begin(), dev.end());
    state.counters["jitter_mean_us"] = [&] {
        double s = 0;
        for (double v : dev)
            s += v / (double)dev.size();
        return s;
    }();
    state.counters["jitter_p99_us"] = dev[dev.size() * 99 / 100];
    state.counters["jitter_max_us"] = dev.back();
}
BENCHMARK(BM_ShellPacerJitter)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ShellTurbo(benchmark::State& state) {
    const std::vector<uint8> rom = MachineBenchReadFile(QV_BENCH_ROM_DIR "/display.rom");
    if (rom.empty()) {
        state.SkipWithError("test kernel missing");
        return;
    }
    const uint32 divisor = (uint32)state.range(0);
    QVHeadlessMachine machine(MachineBenchConfig(rom));
    QVSimulator& sim = machine.Sim();
    machine.RunFrames(10);
    sim.SetTurboModeEnabled(true);
    uint32 counter = 0;
    uint64 frames = 0;
    const uint32 postedBefore = machine.Display().GetPostedCount();
    for (auto _ : state) {
        const uint32 target = sim.GetAntic().mFrame + 60;
        while (sim.GetAntic().mFrame != target) {
            ++counter;
            sim.Advance(counter % divisor != 0);
        }
        frames += 60;
    }
    state.counters["frames/s"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
    state.counters["drawn"] = (double)(machine.Display().GetPostedCount() - postedBefore) / (double)frames;
}
BENCHMARK(BM_ShellTurbo)->ArgName("divisor")->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
