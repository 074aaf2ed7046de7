// Stepping and cycle runs. On the main CPU a step is one step condition that the debugger owns
// and links into the CPU: a single step, a stack level (step over a call, step out) or a range
// condition whose callback keeps the CPU running while the PC stays inside the address ranges
// being stepped over (a source line). Other targets step through their execution control and are
// polled from Tick. The operations are members of QVDebugger: StepInto, StepOver, StepOut,
// SetSourceMode and RunCycles.
#pragma once

#include <base/types.h>

#include <array>

// An address range of a step: usually the code of one source line.
struct QVDebuggerStepRange {
    uint32 mStart;
    uint32 mLength;
};

// The opcodes a step over runs through: bit 0 a subroutine call, bit 1 a block move.
extern const std::array<uint8, 256> kOpTable6502;
extern const std::array<uint8, 256> kOpTable65C816;
