// Call stacks of a debug target, found by exploring the code from the current PC until a return
// lifts the stack pointer above the level it started at, for the 6502 family and the Z80. The
// walks only read memory through the target's side-effect-free reads. The operations are
// members of QVDebugger: GetCallStack, GetCallStack6502, GetCallStackZ80, DumpCallStack and
// DumpState.
#pragma once

#include <base/types.h>

class IQVDebugTarget;

struct QVCallStackFrame {
    uint32 mPC;  // 6502 family: program bank * 65536 + PC; Z80: PC
    uint16 mSP;  // 6502 family: $100 + S; Z80: SP
    uint8 mP;    // 6502 family: the processor status at that frame; Z80: 0
};

// The walks over any target, for the debugger and the tests.
uint32 QVGetCallStack6502(IQVDebugTarget& target, QVCallStackFrame* frames, uint32 maxCount);
uint32 QVGetCallStackZ80(IQVDebugTarget& target, QVCallStackFrame* frames, uint32 maxCount);
