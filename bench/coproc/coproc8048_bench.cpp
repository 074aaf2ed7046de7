// Emulated machine cycles per second of the 8048 and 8051 cores, each running a firmware-like
// loop (register and indirect RAM traffic, arithmetic, table reads, port writes, a running
// timer with its interrupt on the 8048, the serial port and bit operations on the 8051), granted
// 32 cycles at a time as a device that keeps its controller in step with the machine does.
#include <cpu/coproc/coproc8048.h>
#include <cpu/coproc/coproc8051.h>

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace {

constexpr uint32 kCyclesPerRun = 10000000;
constexpr uint32 kGrant = 32;

void Load(std::vector<uint8>& rom, uint32 address, std::initializer_list<uint8> bytes) {
    for (uint8 b : bytes)
        rom[address++] = b;
}

void BM_CoProc8048(benchmark::State& state) {
    std::vector<uint8> rom(4096);
    Load(rom, 0x000, {0x04, 0x10});              // JMP $010
    Load(rom, 0x007, {0x1F, 0x93});  // INC R7; RETR
    Load(rom, 0x010, {
                         0x25,        // EN TCNTI
                         0x55,        // STRT T
                         0xB8, 0x20,  // loop: MOV R0,#$20
                         0xBA, 0x10,  // MOV R2,#16
                         0xF8,        // inner: MOV A,R0
                         0xA3,        // MOVP A,@A
                         0x60,        // ADD A,@R0
                         0xA0,        // MOV @R0,A
                         0x18,        // INC R0
                         0x57,        // DA A
                         0x39,        // OUTL P1,A
                         0xEA, 0x16,  // DJNZ R2,inner
                         0x42,        // MOV A,T
                         0x04, 0x12,  // JMP loop
                     });
    auto cpu = std::make_unique<QVCoProc8048>();
    cpu->SetProgramBanks(rom.data(), rom.data() + 2048);
    cpu->ColdReset();

    for (auto _ : state) {
        for (uint32 n = 0; n < kCyclesPerRun; n += kGrant) {
            cpu->AddCycles(kGrant);
            cpu->Run();
        }
    }
    benchmark::DoNotOptimize(cpu->GetA());
    if (cpu->ReadByte(31) == 0 && cpu->ReadByte(7) == 0) {
        state.SkipWithError("the timer interrupt never ran");
        return;
    }
    state.counters["cycles_per_second"] =
        benchmark::Counter((double)state.iterations() * kCyclesPerRun, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CoProc8048)->Unit(benchmark::kMillisecond);

void BM_CoProc8051(benchmark::State& state) {
    std::vector<uint8> rom(65536);
    Load(rom, 0x0000, {0x02, 0x00, 0x40});  // LJMP $0040
    Load(rom, 0x0023, {0xC2, 0x99, 0x0F, 0x32});  // CLR TI; INC R7; RETI
    Load(rom, 0x0040, {
                          0x75, 0xA8, 0x90,  // MOV IE,#$90
                          0xD2, 0x8C,        // SETB TR0
                          0x78, 0x30,        // loop: MOV R0,#$30
                          0x7A, 0x10,        // MOV R2,#16
                          0xE8,              // inner: MOV A,R0
                          0x90, 0x01, 0x00,  // MOV DPTR,#$0100
                          0x93,              // MOVC A,@A+DPTR
                          0x26,              // ADD A,@R0
                          0xF6,              // MOV @R0,A
                          0x08,              // INC R0
                          0x75, 0xF0, 0x07,  // MOV B,#7
                          0xA4,              // MUL AB
                          0xB2, 0x90,        // CPL P1.0
                          0xDA, 0xF0,        // DJNZ R2,inner
                          0xE5, 0x8A,        // MOV A,TL0
                          0xF5, 0x99,        // MOV SBUF,A
                          0x80, 0xE6,        // SJMP loop
                      });
    auto cpu = std::make_unique<QVCoProc8051>();
    cpu->SetProgramROM(rom.data());
    uint32 sent = 0;
    cpu->SetSerialXmitHandler([&sent](uint8) { ++sent; });
    cpu->ColdReset();

    for (auto _ : state) {
        for (uint32 n = 0; n < kCyclesPerRun; n += kGrant) {
            cpu->AddCycles(kGrant);
            cpu->Run();
            cpu->SendSerialByteDone();
        }
    }
    benchmark::DoNotOptimize(cpu->GetA());
    if (sent == 0 || cpu->ReadByte(7) == 0) {
        state.SkipWithError("the serial loop never ran");
        return;
    }
    state.counters["cycles_per_second"] =
        benchmark::Counter((double)state.iterations() * kCyclesPerRun, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CoProc8051)->Unit(benchmark::kMillisecond);

}  // namespace
