// Scheduler load of a flash chip, in events per emulated second: an idle chip, and one that
// programs 64 KB with the usual unlock, program and DQ7 polling per byte (a CPU store every 4
// cycles, a poll every 17). Events are the scheduler expiries beyond those of an idle
// scheduler run over the same ticks; the run's speed is reported as well.
#include <core/scheduler.h>
#include <devices/drives/chips/flash.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr uint32 kClockNumerator = 3579545;
constexpr uint32 kClockDenominator = 2;

struct FlashBenchRig {
    FlashBenchRig() : mMemory(512 * 1024, 0xFF) {
        mScheduler.SetRate(kClockNumerator, kClockDenominator);
        mFlash.Init(mMemory.data(), QVFlashType::SST39SF040, &mScheduler);
    }

    void Tick(uint32 ticks) {
        mTicks += ticks;
        while (ticks--) {
            if (++mScheduler.mCountdown == 0) {
                mScheduler.ProcessNextEvent();
                ++mExpiries;
            }
        }
    }

    // Expiries of an idle scheduler over the ticks run: one per 100,000-tick slice.
    uint64 IdleExpiries() const { return mTicks / 100000; }

    double EmulatedSeconds() const { return (double)mTicks * kClockDenominator / kClockNumerator; }

    QVScheduler mScheduler;
    std::vector<uint8> mMemory;
    QVFlashEmulator mFlash;
    uint64 mTicks = 0;
    uint64 mExpiries = 0;
};

void BM_FlashIdle(benchmark::State& state) {
    FlashBenchRig rig;
    uint8 v = 0;
    for (auto _ : state) {
        for (uint32 i = 0; i < 100000; ++i) {
            rig.mFlash.ReadByte(i & 0xFFFF, v);
            rig.Tick(17);
        }
        benchmark::DoNotOptimize(v);
    }
    state.counters["events_per_emulated_s"] =
        (double)(rig.mExpiries - rig.IdleExpiries()) / rig.EmulatedSeconds();
}
BENCHMARK(BM_FlashIdle);

void BM_FlashProgram64K(benchmark::State& state) {
    uint64 events = 0;
    double seconds = 0;
    uint64 bytes = 0;
    for (auto _ : state) {
        FlashBenchRig rig;
        for (uint32 a = 0; a < 0x10000; ++a) {
            rig.mFlash.WriteByte(0x5555, 0xAA);
            rig.Tick(4);
            rig.mFlash.WriteByte(0x2AAA, 0x55);
            rig.Tick(4);
            rig.mFlash.WriteByte(0x5555, 0xA0);
            rig.Tick(4);
            rig.mFlash.WriteByte(a, (uint8)a);
            rig.Tick(4);
            uint8 v = 0;
            while (!rig.mFlash.ReadByte(a, v))
                rig.Tick(17);
        }
        events += rig.mExpiries - rig.IdleExpiries();
        seconds += rig.EmulatedSeconds();
        bytes += 0x10000;
    }
    state.counters["events_per_emulated_s"] = (double)events / seconds;
    state.counters["events_per_byte"] = (double)events / (double)bytes;
    state.SetBytesProcessed((int64_t)bytes);
}
BENCHMARK(BM_FlashProgram64K)->Unit(benchmark::kMillisecond);

}  // namespace
