// Cartridge banking: a 6502 loop that switches the banks of a 128K XEGS cartridge every 8
// cycles for one emulated second (1,789,773 cycles), against the same loop storing to RAM;
// and the mode detection of a 4 MB raw image.
#include <cpu/cpu.h>
#include <devices/cartridge/cartridgedetect.h>
#include <devices/cartridge/cartridgeemulator.h>
#include <devices/cartridge/cartridgeport.h>
#include <machine/memorymanager.h>
#include <media/cart/cartridgeimage.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace cartridge_bench {

constexpr uint32 kCyclesPerSecond = 1789773;

class Clock final : public QVCPUEmulatorCallbacks {
public:
    uint32 CPUGetCycle() override { return mCycle; }
    uint32 CPUGetUnhaltedCycle() override { return mCycle; }
    uint32 CPUGetUnhaltedAndRDYCycle() override { return mCycle; }
    void CPUGetHistoryTimes(QVCPUHistoryEntry*) const override {}
    uint32 mCycle = 0;
};

// RAM, a 128K XEGS cartridge on the port and a CPU running 250 times EOR #1 / STA target /
// NOP (8 cycles) and a jump back, from $0600.
struct XEGSMachine {
    explicit XEGSMachine(uint16 target) : mm(std::make_unique<QVMemoryManager>()), ram(0x10000, 0) {
        mm->Init();
        ramLayer = mm->CreateLayer(0, ram.data(), 0, 0x100, false);
        mm->EnableLayer(ramLayer, true);
        slot = new QVCartridgeEmulator(24, 1, false);
        slot->InitCartridge(&port);
        slot->InitServices(mm.get(), nullptr, nullptr);
        slot->LoadNewCartridge(kQVCartridgeMode_XEGS_128K);
        uint16 pc = 0x0600;
        for (int i = 0; i < 250; ++i) {
            for (uint8 b : {(uint8)0x49, (uint8)0x01, (uint8)0x8D, (uint8)target, (uint8)(target >> 8), (uint8)0xEA})
                ram[pc++] = b;
        }
        ram[pc++] = 0x4C;
        ram[pc++] = 0x00;
        ram[pc++] = 0x06;
        cpu.Init(mm.get(), nullptr, &clock);
        cpu.ColdReset();
        cpu.SetPC(0x0600);
    }
    ~XEGSMachine() {
        slot->Shutdown();
        mm->DeleteLayer(ramLayer);
    }

    void RunSecond() {
        for (uint32 i = 0; i < kCyclesPerSecond; ++i) {
            cpu.Advance();
            ++clock.mCycle;
        }
    }

    std::unique_ptr<QVMemoryManager> mm;
    std::vector<uint8> ram;
    QVMemoryLayer* ramLayer = nullptr;
    QVCartridgePort port;
    kqrefptr<QVCartridgeEmulator> slot;
    Clock clock;
    QVCPUEmulator cpu;
};

void BM_XEGSBankSwitchEvery8Cycles(benchmark::State& state) {
    XEGSMachine m(0xD500);
    for (auto _ : state)
        m.RunSecond();
    benchmark::DoNotOptimize(m.slot->GetCartBank());
    state.counters["emulated_s_per_s"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_XEGSBankSwitchEvery8Cycles)->Unit(benchmark::kMillisecond);

void BM_SameLoopStoringToRAM(benchmark::State& state) {
    XEGSMachine m(0x0680);
    for (auto _ : state)
        m.RunSecond();
    state.counters["emulated_s_per_s"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SameLoopStoringToRAM)->Unit(benchmark::kMillisecond);

void BM_Autodetect4MB(benchmark::State& state) {
    std::vector<uint8> image(4u << 20);
    std::mt19937 rng(53);
    for (uint8& b : image)
        b = (uint8)rng();
    kqfastvector<sint32> modes;
    for (auto _ : state)
        benchmark::DoNotOptimize(QVCartridgeAutodetectMode(image.data(), (uint32)image.size(), modes));
}
BENCHMARK(BM_Autodetect4MB)->Unit(benchmark::kMillisecond);

}  // namespace cartridge_bench
