// Micro-operations of the Z80 co-processor, one byte each with no operand bytes. They take no
// time themselves: the Wait ones load the core's wait counter, which is burnt one T-state per
// granted cycle before the next micro-operation runs, so each program places its bus accesses at
// fixed T-states. Every program ends with the start operation that fetches the next opcode.
#pragma once

#include <base/types.h>

namespace QVCoProcZ80States {

enum : uint8 {
    // Sequencing.
    kStateNop = 0x00,
    kStateStartInsnCheckBreak = 0x01,
    kStateStartInsn = 0x02,
    kStatePrefixCB = 0x03,
    kStatePrefixED = 0x04,
    kStatePrefixDD = 0x05,
    kStatePrefixFD = 0x06,
    kStatePrefixIndexCB = 0x07,
    kStateRegenerateTables = 0x08,
    kStateAddHistory = 0x09,
    kStateJam = 0x0A,  // 1 T-state, for ever
    kStateWait1 = 0x0B,
    kStateWait2 = 0x0C,
    kStateWait3 = 0x0D,
    kStateWait4 = 0x0E,
    kStateWait5 = 0x0F,
    kStateWait7 = 0x10,
    kStateWait8 = 0x11,
    kStateWait11 = 0x12,

    // Bus and latch transfers. data is the high byte of data16.
    kStateReadImm = 0x13,
    kStateReadImmAddr = 0x14,
    kStateReadData = 0x15,
    kStateReadDataLo = 0x16,
    kStateReadDataNext = 0x17,
    kStateReadIndexAddr = 0x18,
    kStateReadBlockData = 0x19,
    kStateWriteData = 0x1A,
    kStateWriteDataLo = 0x1B,
    kStateWriteDataNext = 0x1C,
    kStatePortInAddr = 0x1D,
    kStatePortInC = 0x1E,
    kStatePortOutAddr = 0x1F,
    kStatePortOutC = 0x20,
    kStatePushByte = 0x21,
    kStatePopByte = 0x22,
    kStateDataZero = 0x23,
    kStateDataFromA = 0x24,
    kStateDataFromB = 0x25,
    kStateDataFromC = 0x26,
    kStateDataFromD = 0x27,
    kStateDataFromE = 0x28,
    kStateDataFromH = 0x29,
    kStateDataFromL = 0x2A,
    kStateDataFromIndexHi = 0x2B,
    kStateDataFromIndexLo = 0x2C,
    kStateAFromData = 0x2D,
    kStateBFromData = 0x2E,
    kStateCFromData = 0x2F,
    kStateDFromData = 0x30,
    kStateEFromData = 0x31,
    kStateHFromData = 0x32,
    kStateLFromData = 0x33,
    kStateIndexHiFromData = 0x34,
    kStateIndexLoFromData = 0x35,
    kStateData16FromAF = 0x36,
    kStateData16FromBC = 0x37,
    kStateData16FromDE = 0x38,
    kStateData16FromHL = 0x39,
    kStateData16FromIndex = 0x3A,
    kStateData16FromSP = 0x3B,
    kStateData16FromPC = 0x3C,
    kStateData16FromPCPlus2 = 0x3D,
    kStateAddrFromBC = 0x3E,
    kStateAddrFromDE = 0x3F,
    kStateAddrFromHL = 0x40,
    kStateAddrFromSP = 0x41,
    kStateAFFromData16 = 0x42,
    kStateBCFromData16 = 0x43,
    kStateDEFromData16 = 0x44,
    kStateHLFromData16 = 0x45,
    kStateIndexFromData16 = 0x46,
    kStateSPFromData16 = 0x47,
    kStateJumpData16 = 0x48,
    kStateJumpAddr = 0x49,
    kStateLdAI = 0x4A,
    kStateLdAR = 0x4B,
    kStateLdIA = 0x4C,
    kStateLdRA = 0x4D,
    kStateExAF = 0x4E,
    kStateExx = 0x4F,
    kStateExDEHL = 0x50,
    kStateExData16HL = 0x51,
    kStateExData16Index = 0x52,

    // Arithmetic and logic.
    kStateAddA = 0x53,
    kStateAdcA = 0x54,
    kStateSubA = 0x55,
    kStateSbcA = 0x56,
    kStateCpA = 0x57,
    kStateCpBlock = 0x58,
    kStateDec = 0x59,
    kStateInc = 0x5A,
    kStateAndA = 0x5B,
    kStateOrA = 0x5C,
    kStateXorA = 0x5D,
    kStateDec16 = 0x5E,
    kStateInc16 = 0x5F,
    kStateRlca = 0x60,
    kStateRla = 0x61,
    kStateRrca = 0x62,
    kStateRra = 0x63,
    kStateRld = 0x64,
    kStateRrd = 0x65,
    kStateRlc = 0x66,
    kStateRl = 0x67,
    kStateRrc = 0x68,
    kStateRr = 0x69,
    kStateSll = 0x6A,
    kStateSla = 0x6B,
    kStateSrl = 0x6C,
    kStateSra = 0x6D,
    kStateCpl = 0x6E,
    kStateNeg = 0x6F,
    kStateDaa = 0x70,
    kStateBit0 = 0x71,  // .. kStateBit7 = 0x78
    kStateBitAddrXY = 0x79,
    kStateSet0 = 0x7A,  // .. 0x81
    kStateRes0 = 0x82,  // .. 0x89
    kStateCcf = 0x8A,
    kStateScf = 0x8B,
    kStateAddHL = 0x8C,
    kStateAdcHL = 0x8D,
    kStateSbcHL = 0x8E,
    kStateAddIndex = 0x8F,

    // Control and interrupts.
    kStateDi = 0x90,
    kStateEi = 0x91,
    kStateRestoreIff = 0x92,
    kStateRetiNotify = 0x93,
    kStateHaltEnter = 0x94,
    // Checks for a wake-up at each halted M1 boundary; on one it skips the Wait4 after it,
    // otherwise it runs one 4-T-state halted M1.
    kStateHaltWait = 0x95,
    kStateIm0 = 0x96,  // no time: IM n is the two 4-T-state opcode fetches alone
    kStateIm1 = 0x97,
    kStateIm2 = 0x98,
    kStateRst00 = 0x99,  // .. kStateRst38 = 0xA0
    kStateNmiVector = 0xA1,
    // The acknowledge M1 reads the data bus: in IM 2 the vector byte (addr = I * 256 + byte).
    kStateIntVector = 0xA2,
    kStateJumpData16B = 0xA3,  // the same as kStateJumpData16
    kStateJumpRel = 0xA4,
    kStateCpiStep = 0xA5,
    kStateCpdStep = 0xA6,
    kStateIniStep = 0xA7,
    kStateIndStep = 0xA8,
    kStateLdiStep = 0xA9,
    kStateLddStep = 0xAA,
    kStateRepeatIfPV = 0xAB,
    kStateRepeatIfNZ = 0xAC,
    kStateRepeatIfPVNZ = 0xAD,
    kStateIfNZ = 0xAE,  // .. kStateIfM = 0xB5, in condition-code order
    kStateIfZ = 0xAF,
    kStateIfNC = 0xB0,
    kStateIfC = 0xB1,
    kStateIfPO = 0xB2,
    kStateIfPE = 0xB3,
    kStateIfP = 0xB4,
    kStateIfM = 0xB5,
    kStateDjnz = 0xB6,

    // The chip's internal address latch (WZ, also called MEMPTR), which shows only in bits 5
    // and 3 of F after BIT b,(HL). The jumps, returns, relative jumps, RST, interrupt entries,
    // (IX+d) address, 16-bit arithmetic, EX (SP),HL, RLD/RRD, port and block operations set it
    // inside their own micro-operations (JumpData16 does, its twin code used by JP (HL) does
    // not); these set it where a load or a conditional jump needs it.
    kStateWZFromAddr = 0xB7,
    kStateWZFromAddrPlus1 = 0xB8,
    kStateWZFromAddrPlus1A = 0xB9,  // low byte addr + 1, high byte A
    kStateWZFromData16 = 0xBA,
    kStateBitWZXY = 0xBB,  // bits 5 and 3 of F from the latch's high byte

    // After the pushes of a maskable interrupt: in IM 0 and IM 1 PC = $0038 and the entry ends
    // (the IM 0 bus byte is taken to be RST $38); in IM 2 the vector table reads follow.
    kStateIntRst38 = 0xBC,

    kStateCount = 0xBD
};

}  // namespace QVCoProcZ80States
