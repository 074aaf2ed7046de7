// Emulated cycles per second of the 65802 co-processor: Klaus Dormann's 6502 functional test in
// emulation mode from plain RAM, granted all at once and one cycle at a time (as an owner that
// interleaves the core with its chips cycle by cycle would), and a native-mode loop with 16-bit
// registers, direct-page, long and indexed accesses and a width change per iteration.
#include <cpu/coproc/coproc65802.h>
#include <cpu/cpuexecstate.h>

#include <benchmark/benchmark.h>

#include <algorithm>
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

struct Device {
    Device() {
        QVCoProcMemoryMapView view = mCore.GetMemoryMapView();
        view.Clear(mRAM, mRAM);
        view.SetMemory(0, 256, mRAM);
    }

    void Start(uint16 pc) {
        mCore.ColdReset();
        QVCPUExecState s;
        mCore.GetExecState(s);
        s.mPC = pc;
        mCore.SetExecState(s);
    }

    // Runs `cycles` in grants of `grant`.
    void Run(uint32 cycles, uint32 grant) {
        for (uint32 done = 0; done < cycles; done += grant) {
            mCore.GrantCycles(grant);
            mCore.Run();
        }
    }

    QVCoProc65802 mCore;
    alignas(256) uint8 mRAM[65536] = {};
};

// The functional test reaches its success trap after about 96 million cycles.
constexpr uint32 kCyclesPerRun = 30000000;

void BM_CoProc65802Dormann(benchmark::State& state) {
    const uint32 grant = (uint32)state.range(0);
    const std::vector<uint8> image = LoadImage();
    if (image.empty()) {
        state.SkipWithError("6502_functional_test.bin not found");
        return;
    }

    auto dev = std::make_unique<Device>();
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(image.begin(), image.end(), dev->mRAM);
        dev->Start(0x0400);
        state.ResumeTiming();
        dev->Run(kCyclesPerRun, grant);
    }

    QVCPUExecState s;
    dev->mCore.GetExecState(s);
    if (s.mPC < 0x0400) {
        state.SkipWithError("the run left the test program");
        return;
    }
    state.SetLabel(grant == 1 ? "emulation, 1-cycle grants" : "emulation, one grant");
    state.counters["cycles_per_second"] =
        benchmark::Counter((double)state.iterations() * kCyclesPerRun, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CoProc65802Dormann)->Arg(kCyclesPerRun)->Arg(1)->Unit(benchmark::kMillisecond);

// CLC XCE; loop: REP #$30, LDA $2000,X, ADC [$10],Y, STA $20, LDA $0300,Y (long), PHA PLA,
// SEP #$20, INC $30, DEX BNE loop; then JMP back to the loop's start.
void BM_CoProc65802Native(benchmark::State& state) {
    auto dev = std::make_unique<Device>();
    const uint8 program[] = {
        0x18, 0xFB,                    // $0400 CLC XCE
        0xC2, 0x30,                    // $0402 REP #$30
        0xA2, 0x00, 0x01,              //       LDX #$0100
        0xA0, 0x02, 0x00,              //       LDY #$0002
        0xBD, 0x00, 0x20,              // loop: LDA $2000,X
        0x77, 0x10,                    //       ADC [$10],Y
        0x85, 0x20,                    //       STA $20
        0xAF, 0x00, 0x03, 0x00,        //       LDA $000300
        0x48, 0x68,                    //       PHA PLA
        0xE2, 0x20,                    //       SEP #$20
        0xE6, 0x30,                    //       INC $30
        0xC2, 0x20,                    //       REP #$20
        0xCA, 0xD0, 0xEA,              //       DEX BNE loop
        0x4C, 0x02, 0x04,              //       JMP $0402
    };
    std::copy(std::begin(program), std::end(program), dev->mRAM + 0x0400);
    dev->mRAM[0x10] = 0x00;
    dev->mRAM[0x11] = 0x50;
    dev->mRAM[0x12] = 0x00;
    dev->Start(0x0400);

    for (auto _ : state)
        dev->Run(kCyclesPerRun, kCyclesPerRun);

    QVCPUExecState s;
    dev->mCore.GetExecState(s);
    if (s.mbEmulationFlag || s.mPC < 0x0400 || s.mPC > 0x0422) {
        state.SkipWithError("the loop was left");
        return;
    }
    state.SetLabel("native, one grant");
    state.counters["cycles_per_second"] =
        benchmark::Counter((double)state.iterations() * kCyclesPerRun, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CoProc65802Native)->Unit(benchmark::kMillisecond);

}  // namespace
