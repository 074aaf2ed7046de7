// Emulated T-states per second of the Z80 co-processor running zexdoc (the documented-flags
// instruction exerciser, loaded as a CP/M program) from plain RAM. Devices grant the core a few
// T-states at a time, so the run is measured with grants of one T-state, of a typical device
// slice, and of the whole run at once.
#include <cpu/coproc/coprocz80.h>
#include <cpu/cpuexecstate.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<uint8> LoadProgram() {
    const std::string path = std::string(QV_TEST_DATA_DIR) + "/cpu/z80-zex/zexdoc.com";
    std::vector<uint8> data(0x10000 - 0x100);
    FILE* f = fopen(path.c_str(), "rb");
    const size_t n = f ? fread(data.data(), 1, data.size(), f) : 0;
    if (f)
        fclose(f);
    data.resize(n);
    return data;
}

struct System {
    System() {
        QVCoProcMemoryMapView view = mCore.GetMemoryMapView();
        view.Clear(mRAM, mRAM);
        view.SetMemory(0, 256, mRAM);
    }

    // The console calls go to a RET; the run never gets as far as the exit to $0000.
    void Start(const std::vector<uint8>& program) {
        std::fill(std::begin(mRAM), std::end(mRAM), 0);
        std::copy(program.begin(), program.end(), mRAM + 0x100);
        mRAM[0x0005] = 0xC3;
        mRAM[0x0006] = 0x00;
        mRAM[0x0007] = 0xF0;
        mRAM[0xF000] = 0xC9;
        mCore.ColdReset();
        QVCPUExecState s;
        mCore.GetExecState(s);
        s.mPC = 0x0100;
        mCore.SetExecState(s);
    }

    QVCoProcZ80 mCore;
    alignas(256) uint8 mRAM[65536] = {};
};

constexpr uint32 kTStatesPerRun = 50000000;

void BM_CoProcZ80Zexdoc(benchmark::State& state) {
    const uint32 grant = (uint32)state.range(0);
    const std::vector<uint8> program = LoadProgram();
    if (program.empty()) {
        state.SkipWithError("zexdoc.com not found");
        return;
    }

    auto sys = std::make_unique<System>();
    for (auto _ : state) {
        state.PauseTiming();
        sys->Start(program);
        state.ResumeTiming();

        for (uint32 spent = 0; spent < kTStatesPerRun; spent += grant) {
            sys->mCore.AddCycles(grant);
            sys->mCore.Run();
        }
    }

    if (sys->mCore.GetPC() < 0x0100) {
        state.SkipWithError("the run left the program");
        return;
    }
    state.SetItemsProcessed((int64_t)state.iterations() * kTStatesPerRun);
    state.counters["MTstates/s"] =
        benchmark::Counter((double)kTStatesPerRun * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_CoProcZ80Zexdoc)->Arg(1)->Arg(32)->Arg(kTStatesPerRun)->Unit(benchmark::kMillisecond);

}  // namespace
