// Instruction lengths of the 6502 family, for disassembly and code walks.
#pragma once

#include <base/types.h>
#include <cpu/cpu.h>

// Bytes of the instruction with the opcode, operand included; 0 for an opcode that stops the
// processor (the NMOS 6502's halts) or a mode this does not decode. On the 65C816 the status
// register's M and X bits decide the size of immediate operands outside emulation mode.
uint32 QVGetOpcodeLength(uint8 opcode, uint8 p, bool emulation, QVDebugDisasmMode mode);
