// Emulated cycles per second of the 6809 co-processor running the silicon-checked 6809 CPU test
// program over and over from plain RAM: the monitor's warm start jumps back to the program's
// start and its string print returns at once. The argument is the grant per Run call: 1 is the
// worst case of a device that advances its CPU one cycle at a time, 1000 a typical slice.
#include <cpu/coproc/coproc6809.h>
#include <cpu/cpuexecstate.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<uint8> LoadImage() {
    const std::string path = std::string(QV_TEST_DATA_DIR) + "/cpu/6809-functional/cputest_8100.bin";
    std::vector<uint8> data(65536);
    FILE* f = fopen(path.c_str(), "rb");
    const size_t n = f ? fread(data.data(), 1, data.size(), f) : 0;
    if (f)
        fclose(f);
    data.resize(n);
    return data;
}

struct Board {
    Board() {
        QVCoProcMemoryMapView view = mCore.GetMemoryMapView();
        view.Clear(mRAM, mRAM);
        view.SetMemory(0, 256, mRAM);
    }

    QVCoProc6809 mCore;
    alignas(256) uint8 mRAM[65536] = {};
};

constexpr uint32 kCyclesPerRun = 20000000;

void BM_CoProc6809CpuTest(benchmark::State& state) {
    const uint32 grant = (uint32)state.range(0);
    const std::vector<uint8> image = LoadImage();
    if (image.empty()) {
        state.SkipWithError("cputest_8100.bin not found");
        return;
    }

    auto board = std::make_unique<Board>();
    for (auto _ : state) {
        state.PauseTiming();
        std::fill(board->mRAM, board->mRAM + 65536, 0);
        std::copy(image.begin(), image.end(), board->mRAM + 0x8100);
        const uint8 warmStart[] = {0x7E, 0x81, 0x00};  // JMP $8100
        std::copy(warmStart, warmStart + 3, board->mRAM + 0xCD03);
        board->mRAM[0xCD1E] = 0x39;  // RTS
        board->mRAM[0xFFFE] = 0x81;
        board->mRAM[0xFFFF] = 0x00;
        board->mCore.ColdReset();
        QVCPUExecState st;
        board->mCore.GetExecState(st);
        st.m6809_S = 0x7F00;
        board->mCore.SetExecState(st);
        state.ResumeTiming();

        for (uint32 done = 0; done < kCyclesPerRun; done += grant) {
            board->mCore.AddCycles(grant);
            board->mCore.Run();
        }
    }

    if (board->mRAM[0x9395] != 0) {
        state.SkipWithError("the test program reported a failure");
        return;
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)kCyclesPerRun);
    state.counters["cycles_per_second"] =
        benchmark::Counter((double)state.iterations() * kCyclesPerRun, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CoProc6809CpuTest)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
