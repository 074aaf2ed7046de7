// Cost of advancing a scheduler, in ticks per second: an idle scheduler and one with 64
// periodic events, against a bare loop that counts down and wraps the same way.
//
// Each tick ends with a compiler barrier standing in for the rest of the machine's per-cycle
// work, so every counter lives in memory as it does in the real cycle loop.
#include <core/scheduler.h>

#include <benchmark/benchmark.h>

namespace {

constexpr uint32 kTicksPerIteration = 1 << 20;

// The counter the bare loop advances: it expires like an idle scheduler's, every 100,000 ticks.
struct BareCounter {
    sint32 mCountdown = -100000;
    uint32 mExpiries = 0;
};

// Opaque to the optimiser, like the scheduler's out-of-line re-arm.
[[gnu::noipa]] void Expire(BareCounter& c) {
    c.mCountdown = -100000;
    ++c.mExpiries;
}

void BM_BareLoop(benchmark::State& state) {
    BareCounter c;
    benchmark::DoNotOptimize(&c);
    for (auto _ : state) {
        for (uint32 i = 0; i < kTicksPerIteration; ++i) {
            if (++c.mCountdown == 0)
                Expire(c);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * kTicksPerIteration);
}
BENCHMARK(BM_BareLoop);

class Periodic final : public IQVSchedulerCallback {
public:
    void Start(QVScheduler& s, uint32 period) {
        mpScheduler = &s;
        mPeriod = period;
        mpEvent = s.AddEvent(period, this, 1);
    }

    void OnScheduledEvent(uint32 id) override {
        mpEvent = nullptr;
        mpScheduler->SetEvent(mPeriod, this, id, mpEvent);
    }

private:
    QVScheduler* mpScheduler = nullptr;
    QVEvent* mpEvent = nullptr;
    uint32 mPeriod = 0;
};

// Argument: number of periodic events, with periods 100, 129, 158, ... ticks.
void BM_SchedulerLoop(benchmark::State& state) {
    QVScheduler s;
    const uint32 n = (uint32)state.range(0);
    Periodic periodic[64];
    for (uint32 i = 0; i < n; ++i)
        periodic[i].Start(s, 100 + 29 * i);

    uint64 fired = 0;
    for (auto _ : state) {
        for (uint32 i = 0; i < kTicksPerIteration; ++i) {
            if (++s.mCountdown == 0) {
                s.ProcessNextEvent();
                ++fired;
            }
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * kTicksPerIteration);
    state.counters["expiries/tick"] =
        benchmark::Counter((double)fired / ((double)state.iterations() * kTicksPerIteration));
}
BENCHMARK(BM_SchedulerLoop)->Arg(0)->Arg(64);

}  // namespace
