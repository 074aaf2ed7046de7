// POKEY's sound cost: one emulated second of four-channel music-like register traffic (a
// player writing notes and volume envelopes once a frame, a noise drum, a 1.79 MHz bass on a
// joined pair), rendered by the chip's renderer alone and through the whole output path
// (mixer, filters, resampler to 48 kHz, without a host device). The machine loop jumps from
// event to event, so the time is POKEY's and the audio path's own.
#include <chips/audio/audiohost.h>
#include <chips/audio/audiooutput.h>
#include <chips/audio/pokey.h>
#include <chips/audio/pokeytables.h>

#include "pokeybenchmachine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

constexpr uint32 kSoundBenchCyclesPerSecond = 1789773;
constexpr uint32 kSoundBenchLine = 114;
constexpr uint32 kSoundBenchLinesPerFrame = 262;

// A vertical-blank player: a note table walked at different speeds per channel, volume
// envelopes decaying every frame, a noise hit every 8 frames, a joined 16-bit bass.
void PlaySoundBenchFrame(QVPokeyEmulator& pokey, uint32 frame) {
    static constexpr uint8 kNotes[16] = {243, 217, 193, 182, 162, 144, 128, 121, 108, 96, 85, 81, 72, 64, 57, 53};
    const uint8 melody = kNotes[(frame / 6) % 16];
    const uint8 harmony = kNotes[(frame / 12 + 4) % 16];
    const uint32 step = frame % 6;
    pokey.WriteByte(4, melody);
    pokey.WriteByte(5, (uint8)(0xA0 | (15 - 2 * step)));
    pokey.WriteByte(6, harmony);
    pokey.WriteByte(7, (uint8)(0xA0 | (10 - step)));
    // Bass on the joined pair 1+2 at 1.79 MHz.
    const uint16 bass = (uint16)(2000 + 37 * ((frame / 24) % 8));
    if (step == 0) {
        pokey.WriteByte(0, (uint8)bass);
        pokey.WriteByte(2, (uint8)(bass >> 8));
    }
    pokey.WriteByte(3, (uint8)(0xA0 | (12 - step)));
    // Drum: noise on channel 1's volume (channel 1 carries the bass's low byte).
    pokey.WriteByte(1, frame % 8 < 2 ? (uint8)(0x80 | (8 - 4 * (frame % 8))) : 0x00);
}

// The worst case for the event path: channels 1 and 3 at 1.79 MHz with AUDF = 0 and 1, a
// fire every 4 and 5 cycles, both audible (pure tone and 5-bit gated), plus the same player on
// channels 2 and 4.
void PlaySoundBenchFastFrame(QVPokeyEmulator& pokey, uint32 frame) {
    pokey.WriteByte(0, 0);
    pokey.WriteByte(1, (uint8)(0xA0 | (frame % 16)));
    pokey.WriteByte(4, 1);
    pokey.WriteByte(5, (uint8)(0x20 | (15 - frame % 16)));
    pokey.WriteByte(2, (uint8)(60 + frame % 64));
    pokey.WriteByte(3, 0xA8);
    pokey.WriteByte(6, (uint8)(90 + frame % 32));
    pokey.WriteByte(7, 0x86);
}

void RunSoundSecond(benchmark::State& state, bool withOutput, bool fastTimers = false) {
    QVScheduler scheduler;
    const auto tables = std::make_unique<QVPokeyTables>();
    PokeyBenchNullMachine machine;
    std::unique_ptr<IQVAudioOutput> output;
    if (withOutput) {
        // No host device: everything up to the device write runs.
        output.reset(QVCreateAudioOutput());
        output->Init(scheduler);
    }
    QVPokeyEmulator pokey(false);
    pokey.Init(&machine, &scheduler, output.get(), tables.get());
    pokey.WriteByte(8, fastTimers ? 0x60 : 0x50);  // 1 and 3 at 1.79 MHz, or 1+2 joined at 1.79 MHz
    pokey.WriteByte(15, 3);

    uint32 frame = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        uint32 left = kSoundBenchCyclesPerSecond;
        uint32 lineLeft = kSoundBenchLine;
        uint32 line = 0;
        while (left) {
            // Jump to the next event or the end of the scan line, whichever is first.
            uint32 step = std::min(std::min(scheduler.GetTicksToNextEvent(), lineLeft), left);
            scheduler.mCountdown += (sint32)step;
            if (scheduler.mCountdown == 0)
                scheduler.ProcessNextEvent();
            left -= step;
            lineLeft -= step;
            if (!lineLeft) {
                lineLeft = kSoundBenchLine;
                pokey.AdvanceScanLine();
                if (++line == kSoundBenchLinesPerFrame) {
                    line = 0;
                    pokey.AdvanceFrame(false, scheduler.GetTick64());
                    scheduler.UpdateTick64();
                    if (fastTimers)
                        PlaySoundBenchFastFrame(pokey, frame++);
                    else
                        PlaySoundBenchFrame(pokey, frame++);
                }
            }
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Share of one core that real-time playback takes.
    state.counters["core_%"] = 100.0 * seconds / (double)state.iterations();
}

void BM_PokeyMusicRenderer(benchmark::State& state) {
    RunSoundSecond(state, false);
}
BENCHMARK(BM_PokeyMusicRenderer)->Unit(benchmark::kMillisecond);

void BM_PokeyMusicWithOutput(benchmark::State& state) {
    RunSoundSecond(state, true);
}
BENCHMARK(BM_PokeyMusicWithOutput)->Unit(benchmark::kMillisecond);

void BM_PokeyFastTimersWithOutput(benchmark::State& state) {
    RunSoundSecond(state, true, true);
}
BENCHMARK(BM_PokeyFastTimersWithOutput)->Unit(benchmark::kMillisecond);

}  // namespace
