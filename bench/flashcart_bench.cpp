// Flash cartridge windows: a 6502 loop reading $A000-$BFFF of a MaxFlash 128K cartridge after a
// byte was programmed and read back (the window is plain memory again), against the same loop
// on an 8K ROM cartridge, for one emulated second (1,789,773 cycles).
#include <core/scheduler.h>
#include <cpu/cpu.h>
#include <devices/cartridge/cartridgeemulator.h>
#include <devices/cartridge/cartridgeport.h>
#include <machine/memorymanager.h>
#include <media/cart/cartridgeimage.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace flashcart_bench {

constexpr uint32 kCyclesPerSecond = 1789773;

class Clock final : public QVCPUEmulatorCallbacks {
public:
    uint32 CPUGetCycle() override { return mCycle; }
    uint32 CPUGetUnhaltedCycle() override { return mCycle; }
    uint32 CPUGetUnhaltedAndRDYCycle() override { return mCycle; }
    void CPUGetHistoryTimes(QVCPUHistoryEntry*) const override {}
    uint32 mCycle = 0;
};

// RAM, a cartridge of the mode and a CPU running 250 times LDA $A010 / NOP (6 cycles) and a jump
// back, from $0600.
struct ReadMachine {
    explicit ReadMachine(QVCartridgeMode mode) : mm(std::make_unique<QVMemoryManager>()), ram(0x10000, 0) {
        mm->Init();
        scheduler.SetRate(3579545, 2);
        ramLayer = mm->CreateLayer(0, ram.data(), 0, 0x100, false);
        mm->EnableLayer(ramLayer, true);
        slot = new QVCartridgeEmulator(24, 1, false);
        slot->InitCartridge(&port);
        slot->InitServices(mm.get(), &scheduler, nullptr);
        slot->LoadNewCartridge(mode);
        if (mode == kQVCartridgeMode_MaxFlash_128K) {
            // Am29F010 byte program: $5555 = bank 2 + $1555, $2AAA = bank 1 + $0AAA.
            const uint16 steps[][2] = {{0xD502, 0}, {0xB555, 0xAA}, {0xD501, 0}, {0xAAAA, 0x55},
                                       {0xD502, 0}, {0xB555, 0xA0}, {0xD500, 0}, {0xA010, 0x3C}};
            for (const auto& s : steps)
                mm->CPUWriteByte(s[0], (uint8)s[1]);
            for (uint32 i = 0; i < 1000; ++i)
                if (++scheduler.mCountdown == 0)
                    scheduler.ProcessNextEvent();
            mm->CPUReadByte(0xA010);
        }
        uint16 pc = 0x0600;
        for (int i = 0; i < 250; ++i)
            for (uint8 b : {(uint8)0xAD, (uint8)0x10, (uint8)0xA0, (uint8)0xEA})
                ram[pc++] = b;
        ram[pc++] = 0x4C;
        ram[pc++] = 0x00;
        ram[pc++] = 0x06;
        cpu.Init(mm.get(), nullptr, &clock);
        cpu.ColdReset();
        cpu.SetPC(0x0600);
    }
    ~ReadMachine() {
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
    QVScheduler scheduler;
    QVCartridgePort port;
    kqrefptr<QVCartridgeEmulator> slot;
    Clock clock;
    QVCPUEmulator cpu;
};

void RunReads(benchmark::State& state, QVCartridgeMode mode) {
    ReadMachine m(mode);
    // The loop must read the programmed byte through plain memory.
    if (mode == kQVCartridgeMode_MaxFlash_128K && m.mm->CPUDebugReadByte(0xA010) != 0x3C)
        state.SkipWithError("the program cycle did not land");
    for (auto _ : state)
        m.RunSecond();
    state.counters["emulated_s_per_s"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_FlashWindowReadsAfterProgram(benchmark::State& state) { RunReads(state, kQVCartridgeMode_MaxFlash_128K); }
BENCHMARK(BM_FlashWindowReadsAfterProgram)->Unit(benchmark::kMillisecond);

void BM_SameLoopOnROMCartridge(benchmark::State& state) { RunReads(state, kQVCartridgeMode_8K); }
BENCHMARK(BM_SameLoopOnROMCartridge)->Unit(benchmark::kMillisecond);

}  // namespace flashcart_bench
