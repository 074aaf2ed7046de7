// Micro-operations of the 6809 co-processor: one byte each, with no operand bytes in the
// stream, so any byte of a program can be rewritten in place by its code alone. Each program
// ends with a start operation. An operation that touches the bus, or stands for an internal
// cycle, consumes one CPU cycle; the others take no time. "Skip" passes over the next operation.
#pragma once

#include <base/types.h>

namespace QVCoProc6809States {

enum : uint8 {
    // Sequencing and bookkeeping.
    kStateNop = 0x00,
    kStateWait = 0x01,                 // cycle without a bus access
    kStateStartInsnCheckBreak = 0x02,  // breakpoint test at PC, then as StartInsn
    kStateStartInsn = 0x03,            // cycle: interrupt test, opcode fetch
    kStatePrefix10 = 0x04,             // cycle: second opcode byte, page $10
    kStatePrefix11 = 0x05,             // cycle: second opcode byte, page $11

    // Operand and address fetches (cycle each; reads at PC advance it).
    kStateReadDirectAddr = 0x06,
    kStateReadExtAddrHi = 0x07,
    kStateReadExtAddrLo = 0x08,
    kStateReadImm = 0x09,
    kStateReadImm16Hi = 0x0A,
    kStateReadImm16Lo = 0x0B,
    kStateReadData = 0x0C,
    kStateReadData16Hi = 0x0D,
    kStateReadData16Lo = 0x0E,
    kStateWriteData = 0x0F,
    kStateWriteData16Hi = 0x10,
    kStateWriteData16Lo = 0x11,

    // Indexed addressing (cycle each).
    kStateReadIndexPostbyte = 0x12,
    kStateIndexPostInc = 0x13,
    kStateIndexPreDec = 0x14,
    kStateIndexAddA = 0x15,
    kStateIndexAddB = 0x16,
    kStateIndexAddD = 0x17,
    kStateIndexAdd5 = 0x18,
    kStateIndexAdd8 = 0x19,
    kStateIndexAdd16Hi = 0x1A,
    kStateIndexAdd16Lo = 0x1B,
    kStateReadRel8 = 0x1C,
    kStateReadRel16Hi = 0x1D,
    kStateReadIndirectLo = 0x1E,
    kStateIndexReturn = 0x1F,

    kStateClr = 0x20,  // cycle

    // Register transfers (no cycle).
    kStateDataFromA = 0x21,
    kStateDataFromB = 0x22,
    kStateDataFromD = 0x23,
    kStateDataFromX = 0x24,
    kStateDataFromY = 0x25,
    kStateDataFromS = 0x26,
    kStateDataFromU = 0x27,
    kStateDataFromPC = 0x28,
    kStateAFromData = 0x29,
    kStateAFromDataSetNZ = 0x2A,
    kStateBFromData = 0x2B,
    kStateBFromDataSetNZ = 0x2C,
    kStateDFromData = 0x2D,
    kStateDFromDataSetNZ = 0x2E,
    kStateXFromDataSetNZ = 0x2F,
    kStateYFromDataSetNZ = 0x30,
    kStateSFromDataSetNZ = 0x31,
    kStateUFromDataSetNZ = 0x32,
    kStateCCFromData = 0x33,
    kStateJumpData = 0x34,
    kStateXFromAddr = 0x35,
    kStateXFromAddrSetZ = 0x36,
    kStateYFromAddr = 0x37,
    kStateYFromAddrSetZ = 0x38,
    kStateSFromAddr = 0x39,
    kStateUFromAddr = 0x3A,
    kStateJumpAddr = 0x3B,

    // Stack (cycle each; the register lists one byte per cycle).
    kStatePushDataHi = 0x3C,
    kStatePushDataLo = 0x3D,
    kStatePopDataHi = 0x3E,
    kStatePopDataLo = 0x3F,
    kStatePopData = 0x40,
    kStatePushRegsS = 0x41,
    kStatePopRegsS = 0x42,
    kStatePushRegsU = 0x43,
    kStatePopRegsU = 0x44,
    kStateCallAddr = 0x45,
    kStateRtiMask = 0x46,  // no cycle

    // Interrupts.
    kStateCwai = 0x47,      // no cycle
    kStateCwaiWait = 0x48,  // cycle, repeats
    kStateSyncWait = 0x49,  // cycle, repeats
    kStateFirqEntry = 0x4A,
    kStateIntEntryAll = 0x4B,
    kStateVectorIrq = 0x4C,
    kStateVectorFirq = 0x4D,
    kStateVectorNmi = 0x4E,
    kStateVectorSwi = 0x4F,
    kStateVectorSwi2 = 0x50,
    kStateVectorSwi3 = 0x51,

    // Arithmetic and logic.
    kStateExg = 0x52,    // cycle
    kStateTfr = 0x53,    // cycle
    kStateTst = 0x54,    // cycle
    kStateAndA = 0x55,
    kStateAndB = 0x56,
    kStateAndCC = 0x57,  // cycle
    kStateOrCC = 0x58,   // cycle
    kStateOrA = 0x59,
    kStateOrB = 0x5A,
    kStateEorA = 0x5B,
    kStateEorB = 0x5C,
    kStateAddA = 0x5D,
    kStateAddB = 0x5E,
    kStateAddD = 0x5F,  // cycle
    kStateAdcA = 0x60,
    kStateAdcB = 0x61,
    kStateSubA = 0x62,
    kStateSubB = 0x63,
    kStateSubD = 0x64,  // cycle
    kStateSbcA = 0x65,
    kStateSbcB = 0x66,
    kStateCmpX = 0x67,  // cycle, and every operation from here to Sex
    kStateCmpY = 0x68,
    kStateCmpU = 0x69,
    kStateCmpS = 0x6A,
    kStateNeg = 0x6B,
    kStateDec = 0x6C,
    kStateInc = 0x6D,
    kStateAsl = 0x6E,
    kStateAsr = 0x6F,
    kStateLsr = 0x70,
    kStateRol = 0x71,
    kStateRor = 0x72,
    kStateCom = 0x73,
    kStateMul = 0x74,
    kStateDaa = 0x75,
    kStateSex = 0x76,
    kStateAbx = 0x77,  // no cycle

    // Branches (cycle each): taken moves PC to addr, not taken skips the next operation.
    kStateBranchAlways = 0x78,
    kStateBranchIfHi = 0x79,
    kStateBranchIfLs = 0x7A,
    kStateBranchIfCc = 0x7B,
    kStateBranchIfCs = 0x7C,
    kStateBranchIfNe = 0x7D,
    kStateBranchIfEq = 0x7E,
    kStateBranchIfVc = 0x7F,
    kStateBranchIfVs = 0x80,
    kStateBranchIfPl = 0x81,
    kStateBranchIfMi = 0x82,
    kStateBranchIfGe = 0x83,
    kStateBranchIfLt = 0x84,
    kStateBranchIfGt = 0x85,
    kStateBranchIfLe = 0x86,

    kStateRegenerateTables = 0x87,
    kStateAddHistory = 0x88,
    kStateJam = 0x89,  // cycle, for ever

    // The flag results of the stores (no cycle): N and Z from data, V cleared.
    kStateSetNZ8 = 0x8A,
    kStateSetNZ16 = 0x8B,
};

}  // namespace QVCoProc6809States
