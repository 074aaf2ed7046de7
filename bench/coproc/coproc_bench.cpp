// Emulated cycles per second of the 6502 co-processor running Klaus Dormann's 6502 functional
// test on its own scheduler, from the decode tables alone and with the trace cache. Pages 0-3
// (zero page, stack, the test's variables) are plain RAM; the program pages are mapped as a
// drive maps its ROM: traceable reads, and writes through a handler that invalidates the trace
// cache (the test patches a few of its own instructions).
#include <core/scheduler.h>
#include <cpu/coproc/coproc6502.h>
#include <cpu/cpuexecstate.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<uint8> LoadImage() {
    const std::string path = std::string(QV_TEST_DATA_DIR) + "/cpu/6502-functional/6502_functional_test.bin";
    std::vector<uint8> data(65536);
    FILE* f = fopen(path.c_str(), "rb");
    const size_t n = f ? fread(data.data(), 1, data.size(), f) : 0;
    if (f)
        fclose(f);
    if (n != data.size())
        data.clear();
    return data;
}

struct Drive {
    explicit Drive(bool traces) : mCore(false, traces) {
        mRomWrite.BindMethod<&Drive::WriteRom>(this);
        QVCoProcMemoryMapView view = mCore.GetMemoryMapView();
        view.Clear(mRAM, mRAM);
        view.SetMemory(0, 4, mRAM);
        view.SetReadMemTraceable(4, 252, mRAM + 0x400);
        view.SetWriteHandler(4, 252, mRomWrite);
    }

    void WriteRom(uint32 address, uint8 value) {
        mRAM[address] = value;
        mCore.InvalidateTraceCache();
    }

    QVScheduler mScheduler;
    QVCoProc6502 mCore;
    QVCoProcWriteMemNode mRomWrite;
    alignas(256) uint8 mRAM[65536] = {};
};

// The functional test reaches its success trap after about 96 million cycles; each iteration
// runs a fresh copy for this many, all inside the test proper.
constexpr uint32 kCyclesPerRun = 90000000;

void BM_CoProcDormann6502(benchmark::State& state) {
    const bool traces = state.range(0) != 0;
    const std::vector<uint8> image = LoadImage();
    if (image.empty()) {
        state.SkipWithError("6502_functional_test.bin not found");
        return;
    }

    auto drive = std::make_unique<Drive>(traces);
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(image.begin(), image.end(), drive->mRAM);
        drive->mCore.InvalidateTraceCache();
        drive->mCore.Jump(0x0400);
        const uint32 stop = drive->mScheduler.GetTick() + kCyclesPerRun + 1;
        drive->mScheduler.SetStopTime(stop);
        state.ResumeTiming();

        drive->mCore.Run(drive->mScheduler);
    }

    QVCPUExecState s;
    drive->mCore.GetExecState(s);
    if (s.mPC < 0x0400) {
        state.SkipWithError("the run left the test program");
        return;
    }
    state.SetLabel(traces ? "trace cache" : "decode tables");
    state.SetItemsProcessed(state.iterations() * (int64_t)kCyclesPerRun);
    state.counters["cycles_per_second"] =
        benchmark::Counter((double)state.iterations() * kCyclesPerRun, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CoProcDormann6502)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
