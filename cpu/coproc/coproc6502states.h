// Micro-operations of the 6502-family co-processor: one byte each (only the trace operations
// carry operand bytes). A program per opcode is a run of these ending with a start operation;
// an operation that touches the bus, or stands for a cycle without one, ends the CPU cycle.
// The trace cache compiles the same operations into traces and adds the kStateTrace* ones.
#pragma once

#include <base/types.h>

namespace QVCoProc6502States {

enum : uint8 {
    // Sequencing and bookkeeping.
    kStateNop = 0x00,
    kStateStartInsnCheckBreak = 0x01,  // cycle: breakpoint test, then as StartInsn
    kStateStartInsn = 0x02,            // cycle: opcode fetch
    kStateAddHistory = 0x03,
    kStateAddHistoryEA = 0x04,
    kStateDummyReadPC = 0x05,  // cycle
    kStateJam = 0x06,          // cycle, for ever

    // Operand and address fetches (cycle each).
    kStateReadImm = 0x07,
    kStateReadAddrLo = 0x08,
    kStateReadAddrHi = 0x09,
    kStateReadAddrHiAddX = 0x0A,
    kStateReadAddrHiAddY = 0x0B,
    kStateReadAddrHiShy = 0x0C,
    kStateReadAddrHiSha = 0x0D,
    kStateReadAddrHiShx = 0x0E,

    // Data reads and writes (cycle each).
    kStateReadData = 0x0F,
    kStateReadA = 0x10,
    kStateReadAddrAddX = 0x11,
    kStateReadAddrAddY = 0x12,
    kStateReadAddr2SkipSame = 0x13,
    kStateReadAddr2 = 0x14,
    kStateReadPtrHi = 0x15,
    kStateReadPtrHiWrap = 0x16,
    kStateReadZpPtrHi = 0x17,
    kStateReadZpPtrHiAddY = 0x18,
    kStateReadZpPtrHiSha = 0x19,
    kStateWriteData = 0x1A,
    kStateWriteA = 0x1B,
    kStateWait = 0x1C,  // cycle without a bus access

    // Register transfers.
    kStateDataFromA = 0x1D,
    kStateDataFromX = 0x1E,
    kStateDataFromY = 0x1F,
    kStateDataFromS = 0x20,
    kStateDataFromP = 0x21,
    kStateDataFromPIrq = 0x22,
    kStateDataFromPBrk = 0x23,
    kStateDataZero = 0x24,
    kStateAFromData = 0x25,
    kStateXFromData = 0x26,
    kStateYFromData = 0x27,
    kStateSFromData = 0x28,
    kStatePFromData = 0x29,
    kStatePFromDataRti = 0x2A,
    kStateSetNZ = 0x2B,
    kStateAFromDataSetNZ = 0x2C,
    kStateBitNV = 0x2D,
    kStateJumpAddr = 0x2E,
    kStateVectorNmi = 0x2F,
    kStateVectorIrq = 0x30,
    kStateVectorBrk = 0x31,

    // Stack (cycle each).
    kStatePushData = 0x32,
    kStatePushPCL = 0x33,
    kStatePushPCH = 0x34,
    kStatePushRetLo = 0x35,
    kStatePushRetHi = 0x36,
    kStatePopData = 0x37,
    kStatePopPCL = 0x38,
    kStatePopPCH = 0x39,
    kStatePopPCHInc = 0x3A,

    // Arithmetic and logic.
    kStateAdc = 0x3B,
    kStateSbc = 0x3C,
    kStateCmp = 0x3D,
    kStateCpx = 0x3E,
    kStateCpy = 0x3F,
    kStateInc = 0x40,
    kStateInx = 0x41,  // cycle: reads PC
    kStateDec = 0x42,
    kStateDex = 0x43,  // cycle: reads PC
    kStateAnd = 0x45,
    kStateDataAndA = 0x46,
    kStateAnc = 0x47,
    kStateXaa = 0x48,
    kStateLas = 0x49,
    kStateSbx = 0x4A,
    kStateArr = 0x4B,
    kStateTas = 0x4C,
    kStateOra = 0x4D,
    kStateEor = 0x4E,
    kStateAsl = 0x4F,
    kStateLsr = 0x50,
    kStateRol = 0x51,
    kStateRor = 0x52,
    kStateBitZ = 0x53,
    kStateSei = 0x54,
    kStateCli = 0x55,
    kStateSec = 0x56,
    kStateClc = 0x57,
    kStateSed = 0x58,
    kStateCld = 0x59,
    kStateClv = 0x5A,

    // Branches: not taken, no time and the next operation is skipped; taken, one cycle, and
    // the next operation (BranchPageFix) is skipped unless the page changed.
    kStateBranchIfN = 0x5B,
    kStateBranchIfNotN = 0x5C,
    kStateBranchIfC = 0x5D,
    kStateBranchIfNotC = 0x5E,
    kStateBranchIfZ = 0x5F,
    kStateBranchIfNotZ = 0x60,
    kStateBranchIfV = 0x61,
    kStateBranchIfNotV = 0x62,
    kStateBranchPageFix = 0x63,

    kStateRegenerateTables = 0x65,

    // Trace operations: compiled into traces only, never into the decode tables.
    kStateTraceAlign = 0x66,
    kStateJumpAddrTrace = 0x67,  // also replaces JumpAddr in the tables of a core with traces
    kStateTryTrace = 0x68,
    kStateTraceInsn = 0x69,         // + n, addr lo, addr hi, data, opcode
    kStateTraceInsnHistory = 0x6A,  // + the same and the two bytes after the opcode
    kStateTraceWait1 = 0x6C,
    kStateWaitOperand = 0x6D,
    kStateAddXToAddr = 0x6E,
    kStateAddYToAddr = 0x6F,
    kStateShyFromAddr = 0x70,
    kStateShaFromAddr = 0x71,
    kStateShxFromAddr = 0x72,
    kStateTraceBranch = 0x73,  // + flags xor, flags mask, skip distance
    kStateTraceJump = 0x75,    // + signed 32-bit displacement

    // 65C02.
    kStateRmb = 0x76,
    kStateSmb = 0x77,
    kStateReadBranchOffset = 0x78,
    kStateBbr = 0x79,
    kStateBbs = 0x7A,
    kStateBranchAlways = 0x7B,
    kStateHaltWai = 0x7C,
    kStateHaltStp = 0x7D,
    kStateTrb = 0x7E,
    kStateTsb = 0x7F,
    kStateAdcC02 = 0x80,  // binary: skips the next operation (the decimal cycle)
    kStateSbcC02 = 0x81,

    // Dummy bus cycles of the chips (cycle each, value dropped).
    kStateDummyReadStack = 0x82,   // $0100 + S: pulls, RTS, RTI and JSR before the stack moves
    kStateDummyReadPCInc = 0x83,   // PC, then PC + 1: the last cycle of RTS
    kStateReadAddr2SkipSameC02 = 0x84,  // no carry: data = [addr], skip next; carry: reads PC - 1
    kStateDummyReadPCM1 = 0x85,    // the last operand byte again (65C02 index fix-up)
    kStateDummyReadPCM2 = 0x86,    // 65C02 JMP (abs,X)
    kStateDummyReadAddrInc = 0x87, // addr's low byte + 1, no carry: 65C02 JMP (abs)
    kStateDummyReadAddr = 0x88,    // addr: the 65C02's decimal-mode cycle

    // Trace: an operand cycle after other cycles of the instruction (JSR's high byte).
    kStateWaitOperandIncPC = 0x89,

    kStateCount
};

}  // namespace QVCoProc6502States

// Length of each operation in bytes, operand bytes included.
extern const uint8 kQVCPUStateLen6502[256];
