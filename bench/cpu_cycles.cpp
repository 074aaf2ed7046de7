// Runs the main CPU for a given number of bus cycles, one Advance call per cycle, for counting
// host instructions under callgrind (scripts/cpu_callgrind.sh): the difference of two runs of
// different length gives the cost of a cycle without the start-up.
//
//     qvcpucycles 6502|65816|native|stretch CYCLES
//
// 6502 and 65816 run Klaus Dormann's functional test from untagged RAM (the 65C816 in emulation
// mode); native runs the 65C816 native-mode loop of the benchmarks; stretch the functional test
// on the 6502 in stretches of 64 cycles per call. The processor's extensions are on, as in the
// program (the stretch counts its free cycles with the popcount instruction).
#include "benchextensions.h"
#include "cpubenchmachine.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using QVCPUBench::Clock;
using QVCPUBench::FlatMemory;

// One Advance per cycle, as the simulator's cycle loop calls the CPU; false when it stopped.
template<uint8 (QVCPUEmulator::*kAdvance)()>
__attribute__((always_inline)) inline bool RunCycles(QVCPUEmulator& cpu, Clock& clock, uint32 cycles) {
    for (uint32 i = 0; i < cycles; ++i) {
        if ((cpu.*kAdvance)())
            return false;
        ++clock.mCycle;
    }
    return true;
}

// Out of line, so that the loops' own cost shows under these names.
__attribute__((noinline)) bool RunCycles6502(QVCPUEmulator& cpu, Clock& clock, uint32 cycles) {
    return RunCycles<&QVCPUEmulator::Advance6502>(cpu, clock, cycles);
}

__attribute__((noinline)) bool RunCycles65816(QVCPUEmulator& cpu, Clock& clock, uint32 cycles) {
    return RunCycles<&QVCPUEmulator::Advance65816>(cpu, clock, cycles);
}

// The 6502 in stretches of up to kStretch cycles (RunStretch6502), as the machine's loop runs it
// where ANTIC leaves the bus alone; a cycle a stretch leaves undone runs through Advance6502.
__attribute__((noinline)) bool RunStretches6502(QVCPUEmulator& cpu, Clock& clock, uint32 cycles) {
    constexpr uint32 kStretch = 64;
    while (cycles) {
        const uint32 done = cpu.RunStretch6502(cycles < kStretch ? cycles : kStretch, clock.mCycle);
        clock.mCycle += done;
        cycles -= done;
        if (cycles && done < kStretch) {
            if (cpu.Advance6502())
                return false;
            ++clock.mCycle;
            --cycles;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s 6502|65816|native|stretch CYCLES\n", argv[0]);
        return 2;
    }
    const char* mode = argv[1];
    const uint32 cycles = (uint32)strtoul(argv[2], nullptr, 10);
    const bool native = !strcmp(mode, "native");
    const bool is65816 = native || !strcmp(mode, "65816");
    const bool stretch = !strcmp(mode, "stretch");
    if (!is65816 && !stretch && strcmp(mode, "6502")) {
        fprintf(stderr, "unknown mode: %s\n", mode);
        return 2;
    }

    const BenchExtensions extensions(true);
    auto memory = std::make_unique<FlatMemory>();
    Clock clock;
    auto cpu = std::make_unique<QVCPUEmulator>();
    cpu->Init(memory.get(), nullptr, &clock);
    if (is65816)
        cpu->SetCPUMode(QVCPUMode::k65C816, 1);

    if (native) {
        QVCPUBench::LoadNativeProgram(*memory, *cpu);
    } else {
        const std::vector<uint8> image = QVCPUBench::LoadDormannImage();
        if (image.empty()) {
            fprintf(stderr, "6502_functional_test.bin not found\n");
            return 1;
        }
        std::copy(image.begin(), image.end(), memory->mRAM);
        cpu->ColdReset();
        cpu->SetPC(0x0400);
    }

    const bool ran = is65816   ? RunCycles65816(*cpu, clock, cycles)
                     : stretch ? RunStretches6502(*cpu, clock, cycles)
                               : RunCycles6502(*cpu, clock, cycles);
    if (!ran) {
        fprintf(stderr, "the CPU stopped at $%04X\n", cpu->GetPC());
        return 1;
    }
    if (native ? !QVCPUBench::IsInNativeProgram(*cpu) : cpu->GetPC() < 0x0400) {
        fprintf(stderr, "the run left the test program (PC $%04X)\n", cpu->GetPC());
        return 1;
    }
    printf("%s: %u cycles, PC $%04X\n", mode, cycles, cpu->GetPC());
    return 0;
}
