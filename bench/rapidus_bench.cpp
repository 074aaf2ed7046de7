// The Rapidus accelerator: one emulated second of a 65C816 loop at 11 sub-cycles a machine cycle
// (copy a page, count the passes) running from the board's fast SRAM, against the same loop in
// the machine's own (slow) RAM. Both report emulated seconds per second and the loop's passes
// per emulated second, which shows what the fast bus buys.
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/propertyset.h>
#include <cpu/cpu.h>
#include <devices/cartridge/cartridgedevices.h>
#include <devices/cartridge/rapidus.h>
#include <machine/headlessmachine.h>
#include <machine/memorymanager.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace rapidus_bench {

struct RapidusMachine {
    explicit RapidusMachine(bool fastSRAM) {
        QVBindCartridgeDeviceFactories();
        machine = std::make_unique<QVHeadlessMachine>(QVHeadlessMachine::Config());
        QVSimulator& sim = machine->Sim();
        QVDeviceManager& dm = *sim.GetDeviceManager();
        QVRegisterDevices(dm);
        board = dynamic_cast<QVRapidusDevice*>(dm.AddDevice("rapidus", QVPropertySet(), false));
        sim.ColdReset();
        machine->RunFrames(1);
        QVMemoryManager& mem = *sim.GetMemoryManager();
        // 65C816 at 11, BaseOS; every low window fast or every one slow.
        mem.CPUWriteByte(0xD1FF, 0x01);
        mem.CPUWriteByte(0xD191, 0x00);
        mem.CPUExtWriteByte(0x0080, 0xFF, fastSRAM ? 0x80 : 0xFF);
        mem.CPUWriteByte(0xD40E, 0x00);  // no NMIs
        mem.CPUWriteByte(0xD400, 0x00);  // no display DMA
        // $0600: SEI; loop: LDX #0; copy: LDA $1000,X; STA $2000,X; INX; BNE copy;
        //        INC $80; BNE loop; INC $81; JMP loop
        const uint8 code[] = {0x78, 0xA2, 0x00, 0xBD, 0x00, 0x10, 0x9D, 0x00, 0x20, 0xE8, 0xD0, 0xF7,
                              0xE6, 0x80, 0xD0, 0xF1, 0xE6, 0x81, 0x4C, 0x01, 0x06};
        uint16 a = 0x0600;
        for (uint8 b : code)
            mem.CPUWriteByte(a++, b);
        mem.CPUWriteByte(0x80, 0);
        mem.CPUWriteByte(0x81, 0);
        sim.GetCPU().SetPC(0x0600);
    }
    ~RapidusMachine() {
        machine.reset();
        QVBindDeviceFactory("rapidus", nullptr);
    }

    uint32 Passes() {
        QVMemoryManager& mem = *machine->Sim().GetMemoryManager();
        return mem.CPUDebugReadByte(0x80) | (uint32)mem.CPUDebugReadByte(0x81) << 8;
    }

    std::unique_ptr<QVHeadlessMachine> machine;
    QVRapidusDevice* board = nullptr;
};

void RunSeconds(benchmark::State& state, bool fastSRAM) {
    RapidusMachine m(fastSRAM);
    uint64 passes = 0;
    for (auto _ : state) {
        const uint32 before = m.Passes();
        m.machine->RunFrames(60);
        passes += (uint16)(m.Passes() - before);
    }
    state.counters["emulated_s_per_s"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["passes_per_emulated_s"] = (double)passes / (double)state.iterations();
}

void BM_RapidusLoopInSRAM(benchmark::State& state) { RunSeconds(state, true); }
BENCHMARK(BM_RapidusLoopInSRAM)->Unit(benchmark::kMillisecond);

void BM_RapidusLoopInMainRAM(benchmark::State& state) { RunSeconds(state, false); }
BENCHMARK(BM_RapidusLoopInMainRAM)->Unit(benchmark::kMillisecond);

}  // namespace rapidus_bench
