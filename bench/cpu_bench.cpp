// Emulated cycles per second of the main CPU running Klaus Dormann's 6502 functional test from
// untagged RAM, driven one bus cycle per Advance call as the simulator's cycle loop does.
#include <cpu/cpu.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

class FlatMemory final : public QVCPUEmulatorMemory {
public:
    FlatMemory() {
        for (uint32 page = 0; page < 256; ++page) {
            mMap[page] = (QVCPUPageEntry)mRAM;
            mOffsets[page] = 0;
        }
        mpCPUReadPageMap = mMap;
        mpCPUWritePageMap = mMap;
        mpCPUReadAddressPageMap = mOffsets;
    }

    uint8 CPUReadByte(uint32 address) override { return mRAM[address & 0xFFFF]; }
    uint8 CPUExtReadByte(uint16 address, uint8) override { return mRAM[address]; }
    sint32 CPUExtReadByteAccel(uint16 address, uint8, bool) override { return mRAM[address]; }
    uint8 CPUDebugReadByte(uint16 address) const override { return mRAM[address]; }
    uint8 CPUDebugExtReadByte(uint16 address, uint8) const override { return mRAM[address]; }
    void CPUWriteByte(uint16 address, uint8 value) override { mRAM[address] = value; }
    void CPUExtWriteByte(uint16 address, uint8, uint8 value) override { mRAM[address] = value; }
    sint32 CPUExtWriteByteAccel(uint16 address, uint8, uint8 value, bool) override {
        mRAM[address] = value;
        return 0;
    }

    uint8 mRAM[65536] = {};

private:
    QVCPUPageEntry mMap[256];
    uint32 mOffsets[256];
};

class Clock final : public QVCPUEmulatorCallbacks {
public:
    uint32 CPUGetCycle() override { return mCycle; }
    uint32 CPUGetUnhaltedCycle() override { return mCycle; }
    uint32 CPUGetUnhaltedAndRDYCycle() override { return mCycle; }
    void CPUGetHistoryTimes(QVCPUHistoryEntry*) const override {}

    uint32 mCycle = 0;
};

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

// The functional test runs about 96 million cycles before it reaches its success trap; each
// iteration runs a fresh copy for this many cycles, all of them inside the test proper.
constexpr uint32 kCyclesPerRun = 90000000;

void BM_CPUDormann6502(benchmark::State& state) {
    const std::vector<uint8> image = LoadImage();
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

}  // namespace
