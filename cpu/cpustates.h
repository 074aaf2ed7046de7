// The one-byte micro-operations that the decode compilers write into the CPU's decode heap and
// the interpreters execute, one program per opcode and interrupt entry. The values are stored in
// save states as program positions, so they never change; new operations are appended.
#pragma once

#include <base/types.h>

namespace QV6502States {

// The micro-operations in value order, in three groups: those of every interpreter (0..133),
// those of the 65C816 only (134..240), and the dummy bus cycles of the 6502 and 65C02 that the
// others cannot express (241..; each ends the cycle with a read whose value is dropped). The
// enumeration and the interpreters' dispatch tables are generated from these lists.
#define QV_CPU_STATES_COMMON(X) \
    X(kStateNop) \
    X(kStateReadOpcode) \
    X(kStateReadOpcodeNoBreak) \
    X(kStateAddEAToHistory) \
    X(kStateReadDummyOpcode) \
    X(kStateMarkPathStart) \
    X(kStateMarkInPath) \
    X(kStateHalt) \
    X(kStateReadImm) \
    X(kStateReadAddrL) \
    X(kStateReadAddrH)            /* 10 */ \
    X(kStateReadAddrHX) \
    X(kStateReadAddrHY) \
    X(kStateReadAddrHXSHY) \
    X(kStateReadAddrHYSHA) \
    X(kStateReadAddrHYSHX) \
    X(kStateRead) \
    X(kStateReadSetSZToA) \
    X(kStateReadAddX) \
    X(kStateReadAddY) \
    X(kStateReadCarry)            /* 20 */ \
    X(kStateReadCarryForced) \
    X(kStateReadAbsIndAddr) \
    X(kStateReadAbsIndAddrBroken) \
    X(kStateReadIndAddr) \
    X(kStateReadIndYAddr) \
    X(kStateReadIndYAddrSHA) \
    X(kStateWrite) \
    X(kStateWriteA) \
    X(kStateReadImplied) \
    X(kStateAtoD)                 /* 30 */ \
    X(kStateXtoD) \
    X(kStateYtoD) \
    X(kStateStoD) \
    X(kStatePtoD) \
    X(kStatePtoD_B0) \
    X(kStatePtoD_B1) \
    X(kState0toD) \
    X(kStateDtoA) \
    X(kStateDtoX) \
    X(kStateDtoY)                 /* 40 */ \
    X(kStateDtoS) \
    X(kStateDtoP) \
    X(kStateDtoP_noICheck) \
    X(kStateDSetSZ) \
    X(kStateDSetSZToA) \
    X(kStateDSetSZToX) \
    X(kStateDSetSZToY) \
    X(kStateDSetSV) \
    X(kStateAddrToPC) \
    X(kStateCheckNMIBlocked)      /* 50 */ \
    X(kStateNMIVecToPC) \
    X(kStateRESVecToPC) \
    X(kStateIRQVecToPC) \
    X(kStateIRQVecToPCBlockNMIs) \
    X(kStateNMIOrIRQVecToPC) \
    X(kStateDelayInterrupts) \
    X(kStatePush) \
    X(kStatePushPCL) \
    X(kStatePushPCH) \
    X(kStatePushPCLM1)            /* 60 */ \
    X(kStatePushPCHM1) \
    X(kStatePop) \
    X(kStatePopPCL) \
    X(kStatePopPCH) \
    X(kStatePopPCHP1) \
    X(kStateAdc) \
    X(kStateSbc) \
    X(kStateCmp) \
    X(kStateCmpX) \
    X(kStateCmpY)                 /* 70 */ \
    X(kStateInc) \
    X(kStateIncXWait) \
    X(kStateDec) \
    X(kStateDecXWait) \
    X(kStateDecC) \
    X(kStateAnd) \
    X(kStateAnd_SAX) \
    X(kStateAnc) \
    X(kStateXaa) \
    X(kStateLas)                  /* 80 */ \
    X(kStateSbx) \
    X(kStateArr) \
    X(kStateXas) \
    X(kStateOr) \
    X(kStateXor) \
    X(kStateAsl) \
    X(kStateLsr) \
    X(kStateRol) \
    X(kStateRor) \
    X(kStateSEI)                  /* 90 */ \
    X(kStateCLI) \
    X(kStateSEC) \
    X(kStateCLC) \
    X(kStateSED) \
    X(kStateCLD) \
    X(kStateCLV) \
    X(kStateJs) \
    X(kStateJns) \
    X(kStateJc) \
    X(kStateJnc)                  /* 100 */ \
    X(kStateJz) \
    X(kStateJnz) \
    X(kStateJo) \
    X(kStateJno) \
    X(kStateJsAddToPath) \
    X(kStateJnsAddToPath) \
    X(kStateJcAddToPath) \
    X(kStateJncAddToPath) \
    X(kStateJzAddToPath) \
    X(kStateJnzAddToPath)         /* 110 */ \
    X(kStateJoAddToPath) \
    X(kStateJnoAddToPath) \
    X(kStateJccFalseRead) \
    X(kStateStepOver) \
    X(kStateHeatMap) \
    X(kStateVerifyInsn) \
    X(kStateVerifyNMIEntry) \
    X(kStateVerifyIRQEntry) \
    X(kStateResetBit) \
    X(kStateSetBit)               /* 120 */ \
    X(kStateReadRel) \
    X(kStateJ0) \
    X(kStateJ1) \
    X(kStateJ0AddToPath) \
    X(kStateJ1AddToPath) \
    X(kStateJ) \
    X(kStateJAddToPath) \
    X(kStateWait) \
    X(kStateStop) \
    X(kStateTrb)                  /* 130 */ \
    X(kStateTsb) \
    X(kStateC02_Adc) \
    X(kStateC02_Sbc)

#define QV_CPU_STATES_65816(X) \
    X(kStateReadImmL16) \
    X(kStateReadImmH16) \
    X(kStateReadAddrDp) \
    X(kStateReadAddrDpX) \
    X(kStateReadAddrDpXInPage) \
    X(kStateReadAddrDpY) \
    X(kStateReadAddrDpYInPage)    /* 140 */ \
    X(kStateReadIndAddrDpInPage) \
    X(kStateReadIndAddrDp) \
    X(kStateReadIndAddrDpY) \
    X(kStateReadIndAddrDpLongH) \
    X(kStateReadIndAddrDpLongB) \
    X(kStateAddrAddY) \
    X(kStateReadAddrL16) \
    X(kStateReadAddrH16) \
    X(kStateReadAddrHX16) \
    X(kStateReadAddrAddX)         /* 150 */ \
    X(kStateReadAddrAddXForced) \
    X(kStateReadAddrAddY) \
    X(kStateReadAddrAddYForced) \
    X(kStateReadIndAddr16) \
    X(kStateReadL816) \
    X(kStateReadIndAddrData16) \
    X(kStateReadIndAddrB) \
    X(kStateReadAddrB) \
    X(kStateReadAddrBX) \
    X(kStateReadAddrSO)           /* 160 */ \
    X(kStateReadAddrSOY) \
    X(kStateBtoD) \
    X(kStateKtoD) \
    X(kState0toD16) \
    X(kStateAtoD16) \
    X(kStateXtoD16) \
    X(kStateYtoD16) \
    X(kStateStoD16) \
    X(kStateDPtoD16) \
    X(kStateDtoB)                 /* 170 */ \
    X(kStateReserved171)          /* never emitted */ \
    X(kStateDtoP816) \
    X(kStateDtoP816_noICheck) \
    X(kStateD16toA) \
    X(kStateD16toX) \
    X(kStateD16toY) \
    X(kStateD16toS) \
    X(kStateD16toDP) \
    X(kStateD16SetSZ) \
    X(kStateD16SetSV)             /* 180 */ \
    X(kStateWrite816) \
    X(kStateWriteL16) \
    X(kStateWriteH16) \
    X(kStateWriteH16_DpBug) \
    X(kStateRead816) \
    X(kStateReadL16) \
    X(kStateReadH16) \
    X(kStateReadH16_DpBug) \
    X(kStateReadH16_NoCarry) \
    X(kStateOr16)                 /* 190 */ \
    X(kStateAnd16) \
    X(kStateXor16) \
    X(kStateAdc16) \
    X(kStateCmp16) \
    X(kStateSbc16) \
    X(kStateInc16) \
    X(kStateDec16) \
    X(kStateRol16) \
    X(kStateRor16) \
    X(kStateAsl16)                /* 200 */ \
    X(kStateLsr16) \
    X(kStateTrb16) \
    X(kStateTsb16) \
    X(kStateCmpX16) \
    X(kStateCmpY16) \
    X(kStateXba) \
    X(kStateXce) \
    X(kStatePush816) \
    X(kStatePushL16) \
    X(kStatePushH16)              /* 210 */ \
    X(kStatePushK) \
    X(kStatePushPCL816) \
    X(kStatePushPCH816) \
    X(kStatePushPCLM1_816) \
    X(kStatePushPCHM1_816) \
    X(kStatePop816) \
    X(kStatePopL16) \
    X(kStatePopH16) \
    X(kStatePopK) \
    X(kStatePopPCL816)            /* 220 */ \
    X(kStatePopPCH816) \
    X(kStatePopPCHP1_816) \
    X(kStateSep) \
    X(kStateRep) \
    X(kStateJ16) \
    X(kStateJ16AddToPath) \
    X(kState816_NatCOPVecToPC) \
    X(kState816_EmuCOPVecToPC) \
    X(kState816_NatNMIVecToPC) \
    X(kState816_NatIRQVecToPC)    /* 230 */ \
    X(kState816_NatBRKVecToPC) \
    X(kState816_ABORTVecToPC) \
    X(kState816_SetI_ClearD) \
    X(kState816_LongAddrToPC) \
    X(kState816_MoveRead) \
    X(kState816_MoveWriteP) \
    X(kState816_MoveWriteN) \
    X(kState816_Per) \
    X(kState816_SetBank0) \
    X(kState816_SetBankPBR)       /* 240 */

// kStateReadDummyStack: read at $100 + S (PLA, PLP, RTS, RTI, JSR before the stack moves).
// kStateC02_ReadCarry: indexed read; no page crossing: data <- [addr] and skip the next state;
// crossing: dummy read at PC - 1. kStateC02_ReadDummyPCM1: read at PC - 1, the last operand byte
// (65C02 index fix-up). kStateC02_ReadDummyPCM2: read at PC - 2 (65C02 JMP (abs,X)).
// kStateC02_ReadDummyAddrP1InPage: read at addr + 1 without a carry into the high byte (65C02
// JMP (abs) reads $xx00 for a pointer at $xxFF before the real high byte at $xxFF + 1).
#define QV_CPU_STATES_6502_DUMMY(X) \
    X(kStateReadDummyStack) \
    X(kStateC02_ReadCarry) \
    X(kStateC02_ReadDummyPCM1) \
    X(kStateC02_ReadDummyPCM2) \
    X(kStateC02_ReadDummyAddrP1InPage)

// The last operation of an instruction fused with the opcode fetch that follows it: each runs the
// operation its name starts with and goes on to that kStateReadOpcode in the same cycle without a
// dispatch. The decoders write them in place of the operation, the fetch staying after it, so that
// programs keep their length and their bus cycles.
#define QV_CPU_STATES_FUSED(X) \
    X(kStateDSetSZToA_Fetch) \
    X(kStateDSetSZToX_Fetch) \
    X(kStateDSetSZToY_Fetch) \
    X(kStateDtoA_Fetch) \
    X(kStateOr_Fetch)             /* 250 */ \
    X(kStateXor_Fetch) \
    X(kStateAdc_Fetch) \
    X(kStateSbc_Fetch) \
    X(kStateCmp_Fetch)

enum QVCPUState : uint8 {
#define QV_CPU_STATE_ENUM(name) name,
    QV_CPU_STATES_COMMON(QV_CPU_STATE_ENUM)
    QV_CPU_STATES_65816(QV_CPU_STATE_ENUM)
    QV_CPU_STATES_6502_DUMMY(QV_CPU_STATE_ENUM)
    QV_CPU_STATES_FUSED(QV_CPU_STATE_ENUM)
#undef QV_CPU_STATE_ENUM
    kStateCount
};

// The fused form of an operation that ends an instruction (QV_CPU_STATES_FUSED), or the
// operation itself.
constexpr uint8 QVFuseWithFetch(uint8 state) {
    switch (state) {
        case kStateDSetSZToA: return kStateDSetSZToA_Fetch;
        case kStateDSetSZToX: return kStateDSetSZToX_Fetch;
        case kStateDSetSZToY: return kStateDSetSZToY_Fetch;
        case kStateDtoA: return kStateDtoA_Fetch;
        case kStateOr: return kStateOr_Fetch;
        case kStateXor: return kStateXor_Fetch;
        case kStateAdc: return kStateAdc_Fetch;
        case kStateSbc: return kStateSbc_Fetch;
        case kStateCmp: return kStateCmp_Fetch;
        default: return state;
    }
}

// Fuses the last operation of the program in [start, end) with the opcode fetch emitted next.
inline void QVFuseLastWithFetch(const uint8* start, uint8* end) {
    if (end > start)
        end[-1] = QVFuseWithFetch(end[-1]);
}

static_assert(kStateC02_Sbc == 133 && kState816_SetBankPBR == 240 && kStateCmp_Fetch == 254,
              "micro-operation values are stored in save states");

}  // namespace QV6502States
