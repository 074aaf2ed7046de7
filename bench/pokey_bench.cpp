// POKEY's cost on the cycle scheduler: scheduler expiries per emulated second with the chip
// idle (only the scheduler's own 100,000-cycle slice ends), with four sound-only tones (their
// fires go to the renderer as rules and cost no events), and with a 1.79 MHz timer whose IRQ
// is on (one event per underflow, every 4 cycles). The loop is the machine's: one countdown
// step per cycle, the scan-line hook every 114 cycles and the frame hook every 262 lines.
#include <chips/audio/pokey.h>
#include <chips/audio/pokeytables.h>

#include "pokeybenchmachine.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr uint32 kCyclesPerSecond = 1789773;

enum class Setup { kIdle, kFourDeferredTones, kFastTimerIRQ };

void RunPokey(benchmark::State& state, Setup setup) {
    QVScheduler scheduler;
    const auto tables = std::make_unique<QVPokeyTables>();
    PokeyBenchNullMachine machine;
    QVPokeyEmulator pokey(false);
    pokey.Init(&machine, &scheduler, nullptr, tables.get());

    switch (setup) {
        case Setup::kIdle:
            break;
        case Setup::kFourDeferredTones:
            // Two 1.79 MHz channels and two on the 64 kHz clock, pure tones, no IRQs.
            pokey.WriteByte(8, 0x60);
            for (uint8 ch = 0; ch < 4; ++ch) {
                pokey.WriteByte(2 * ch, (uint8)(20 + 37 * ch));
                pokey.WriteByte(2 * ch + 1, 0xA8);
            }
            pokey.WriteByte(15, 3);
            break;
        case Setup::kFastTimerIRQ:
            pokey.WriteByte(8, 0x40);
            pokey.WriteByte(0, 0);  // every 4 cycles
            pokey.WriteByte(14, 0x01);
            pokey.WriteByte(15, 3);
            break;
    }

    uint64 expiries = 0;
    uint64 cycles = 0;
    uint32 lineCycle = 0, line = 0;
    for (auto _ : state) {
        for (uint32 i = 0; i < kCyclesPerSecond; ++i) {
            if (++scheduler.mCountdown == 0) {
                ++expiries;
                scheduler.ProcessNextEvent();
            }
            if (++lineCycle == 114) {
                lineCycle = 0;
                pokey.AdvanceScanLine();
                if (++line == 262) {
                    line = 0;
                    pokey.AdvanceFrame(false, scheduler.GetTick64());
                    scheduler.UpdateTick64();
                }
            }
            benchmark::ClobberMemory();
        }
        cycles += kCyclesPerSecond;
    }

    const double seconds = (double)cycles / kCyclesPerSecond;
    state.counters["events/emu_s"] = benchmark::Counter((double)expiries / seconds);
    state.SetItemsProcessed((int64_t)cycles);
}

void BM_PokeyIdle(benchmark::State& state) {
    RunPokey(state, Setup::kIdle);
}
BENCHMARK(BM_PokeyIdle)->Unit(benchmark::kMillisecond);

void BM_PokeyFourDeferredTones(benchmark::State& state) {
    RunPokey(state, Setup::kFourDeferredTones);
}
BENCHMARK(BM_PokeyFourDeferredTones)->Unit(benchmark::kMillisecond);

void BM_PokeyFastTimerIRQ(benchmark::State& state) {
    RunPokey(state, Setup::kFastTimerIRQ);
}
BENCHMARK(BM_PokeyFastTimerIRQ)->Unit(benchmark::kMillisecond);

}  // namespace
