// Compiles the micro-operation programs of the NMOS 6502 and the 65C02: one program per opcode
// plus the IRQ, NMI and reset sequences, with the debugging options compiled in. The bus pattern
// of every instruction, dummy cycles included, follows from these programs.
#include <algorithm>
#include <cpu/cpu.h>
#include <cpu/cpustates.h>

using namespace QV6502States;

namespace {

// Where programs lie in the heap: the most frequent opcodes first, so that they share cache
// lines; the remaining opcodes follow in ascending order.
constexpr uint8 kStorageOrderHead[] = {
    0x85, 0xA5, 0x8D, 0xA9, 0xD0, 0xBD, 0x20, 0x18, 0xF0, 0xAD, 0x10, 0xE8, 0x9D, 0x90, 0x4C, 0x4A, 0x60, 0x65, 0x38, 0xC9,
    0x29, 0xB9, 0xB1, 0x8E, 0xA2, 0xB0, 0xCA, 0xA0, 0xE5, 0x69, 0x30, 0xB5, 0xC8, 0x88, 0xAA, 0xA6, 0x49, 0xA8, 0xA4, 0xEA,
    0x91, 0x99, 0xC6, 0xE6, 0x0A, 0x95, 0x7D, 0x8A, 0x6D, 0x48, 0x98, 0x86, 0x68, 0xE0, 0xE9, 0x2C, 0xC5, 0xAE, 0xCE, 0x84,
    0x24, 0x26, 0xAC, 0xC0, 0xBC, 0xC4, 0x66, 0x06, 0x09, 0x8C, 0x6A, 0xEE, 0x2A, 0xCD, 0xED, 0xB4, 0x05, 0x45, 0x75, 0x0D,
    0x25, 0xBE, 0xDD, 0xF5, 0xE4, 0x6C, 0x40, 0x79, 0xD9, 0x3D, 0xD8, 0x08, 0xDE, 0x28, 0xD5, 0x36, 0x2D, 0x46, 0xF9, 0xF8,
    0x7E, 0x1D, 0x15, 0x59, 0x19, 0xD1, 0xEC, 0x71, 0xD6, 0xFD, 0x58, 0x31, 0x4D, 0xF1, 0x50, 0x94, 0x0E, 0xAF, 0xB6, 0x2E,
    0x5D, 0xBA, 0x1E, 0x4E, 0x70, 0x35, 0xFE, 0xCC, 0x3E, 0x78, 0x9A, 0x76, 0x51, 0x39, 0xBF, 0xA1, 0x11, 0x6E, 0xF6,
};
static_assert(sizeof kStorageOrderHead == 139);

// The eight addressing modes of the ALU group, indexed by bits 2-4 of the opcode.
enum AluMode : uint8 { kIndX, kZp, kImm, kAbs, kIndY, kZpX, kAbsY, kAbsX };

}  // namespace

void QVCPUEmulator::EmitV() {
    if (mpVerifier)
        Emit(kStateVerifyInsn);
}

void QVCPUEmulator::EmitH() {
    if (mbHistoryOn)
        Emit(kStateAddEAToHistory);
}

// ---- address templates ----------------------------------------------------------------------
//
// On a page crossing the NMOS part reads the uncarried address before fixing it up; the 65C02
// instead re-reads the last operand byte (PC - 1), and skips the fix-up cycle of indexed
// read-modify-write shifts that do not cross.

void QVCPUEmulator::DecodeReadZp() {
    Emit(kStateReadAddrL, kStateRead);
}

void QVCPUEmulator::DecodeReadZpX() {
    Emit(kStateReadAddrL, kStateReadAddX, kStateRead);
}

void QVCPUEmulator::DecodeReadZpY() {
    Emit(kStateReadAddrL, kStateReadAddY, kStateRead);
}

void QVCPUEmulator::DecodeReadAbs() {
    Emit(kStateReadAddrL, kStateReadAddrH, kStateRead);
}

void QVCPUEmulator::DecodeReadAbsX() {
    Emit(kStateReadAddrL, kStateReadAddrHX, mbDecoding65C02 ? kStateC02_ReadCarry : kStateReadCarry, kStateRead);
    EmitV();
}

void QVCPUEmulator::DecodeWriteAddrAbsX() {
    Emit(kStateReadAddrL, kStateReadAddrHX, mbDecoding65C02 ? kStateC02_ReadDummyPCM1 : kStateReadCarryForced);
}

void QVCPUEmulator::DecodeReadAbsY() {
    Emit(kStateReadAddrL, kStateReadAddrHY, mbDecoding65C02 ? kStateC02_ReadCarry : kStateReadCarry, kStateRead);
    EmitV();
}

void QVCPUEmulator::DecodeWriteAddrAbsY() {
    Emit(kStateReadAddrL, kStateReadAddrHY, mbDecoding65C02 ? kStateC02_ReadDummyPCM1 : kStateReadCarryForced);
}

void QVCPUEmulator::DecodeReadIndX() {
    Emit(kStateReadAddrL, kStateReadAddX, kStateRead, kStateReadIndAddr, kStateRead);
    EmitH();
}

void QVCPUEmulator::DecodeReadIndY() {
    Emit(kStateReadAddrL, kStateRead, kStateReadIndYAddr, mbDecoding65C02 ? kStateC02_ReadCarry : kStateReadCarry,
         kStateRead);
    EmitH();
    EmitV();
}

void QVCPUEmulator::DecodeWriteAddrIndY() {
    Emit(kStateReadAddrL, kStateRead, kStateReadIndYAddr,
         mbDecoding65C02 ? kStateC02_ReadDummyPCM1 : kStateReadCarryForced);
}

void QVCPUEmulator::DecodeReadInd() {
    Emit(kStateReadAddrL, kStateRead, kStateReadIndAddr, kStateRead);
    EmitH();
}

// ---- the documented NMOS set ----------------------------------------------------------------

bool QVCPUEmulator::Decode6502(uint8 opcode) {
    // ALU group (low bits 01) and the LDX/LDY/CPX/CPY/BIT reads share their addressing modes.
    const auto readTemplate = [this](AluMode mode) {
        switch (mode) {
            case kIndX: DecodeReadIndX(); break;
            case kZp: DecodeReadZp(); break;
            case kImm: Emit(kStateReadImm); break;
            case kAbs: DecodeReadAbs(); break;
            case kIndY: DecodeReadIndY(); break;
            case kZpX: DecodeReadZpX(); break;
            case kAbsY: DecodeReadAbsY(); break;
            case kAbsX: DecodeReadAbsX(); break;
        }
    };

    if ((opcode & 0x03) == 0x01) {
        const AluMode mode = (AluMode)((opcode >> 2) & 7);
        switch (opcode >> 5) {
            case 0: readTemplate(mode); Emit(kStateOr); return true;
            case 1: readTemplate(mode); Emit(kStateAnd, kStateDtoA); return true;
            case 2: readTemplate(mode); Emit(kStateXor); return true;
            case 3: readTemplate(mode); Emit(kStateAdc); return true;
            case 5:
                if (opcode == 0xA5) {
                    Emit(kStateReadAddrL, kStateReadSetSZToA);
                    EmitV();
                } else if (opcode == 0xAD) {
                    Emit(kStateReadAddrL, kStateReadAddrH);
                    EmitV();
                    Emit(kStateReadSetSZToA);
                } else {
                    readTemplate(mode);
                    Emit(kStateDSetSZToA);
                }
                return true;
            case 6: readTemplate(mode); Emit(kStateCmp); return true;
            case 7: readTemplate(mode); Emit(kStateSbc); return true;
            case 4:  // STA
                switch (mode) {
                    case kIndX:
                        Emit(kStateReadAddrL, kStateReadAddX, kStateRead, kStateReadIndAddr, kStateWriteA);
                        EmitH();
                        return true;
                    case kZp: Emit(kStateReadAddrL, kStateWriteA); return true;
                    case kImm: return false;
                    case kAbs:
                        Emit(kStateReadAddrL, kStateReadAddrH);
                        EmitV();
                        Emit(kStateWriteA);
                        return true;
                    case kIndY:
                        DecodeWriteAddrIndY();
                        EmitV();
                        Emit(kStateWriteA);
                        EmitH();
                        return true;
                    case kZpX: Emit(kStateReadAddrL, kStateReadAddX, kStateWriteA); return true;
                    case kAbsY:
                        Emit(kStateReadAddrL, kStateReadAddrHY);
                        EmitV();
                        Emit(mbDecoding65C02 ? kStateC02_ReadDummyPCM1 : kStateReadCarryForced, kStateWriteA);
                        return true;
                    case kAbsX:
                        Emit(kStateReadAddrL, kStateReadAddrHX);
                        EmitV();
                        Emit(mbDecoding65C02 ? kStateC02_ReadDummyPCM1 : kStateReadCarryForced, kStateWriteA);
                        return true;
                }
        }
    }

    // Read-modify-write: the NMOS part writes the unmodified value back before the result.
    const auto rmw = [this](uint8 op, uint8 mode) {
        switch (mode) {
            case 1: Emit(kStateReadAddrL, kStateRead); break;
            case 3: Emit(kStateReadAddrL, kStateReadAddrH, kStateRead); break;
            case 5: Emit(kStateReadAddrL, kStateReadAddX, kStateRead); break;
            case 7:
                Emit(kStateReadAddrL, kStateReadAddrHX);
                EmitV();
                Emit(kStateReadCarryForced, kStateRead);
                break;
        }
        Emit(kStateWrite, op, kStateWrite);
    };

    static constexpr uint8 kRmwOps[8] = {kStateAsl, kStateRol, kStateLsr, kStateRor, 0, 0, kStateDec, kStateInc};
    if ((opcode & 0x03) == 0x02 && (opcode & 0x04) && (opcode >> 5) != 4 && (opcode >> 5) != 5) {
        const uint8 mode = (opcode >> 2) & 7;
        if (mode == 1 || mode == 3 || mode == 5 || mode == 7) {
            rmw(kRmwOps[opcode >> 5], mode);
            return true;
        }
    }

    switch (opcode) {
        case 0x0A: case 0x2A: case 0x4A: case 0x6A:
            Emit(kStateAtoD, kRmwOps[opcode >> 5], kStateReadImplied, kStateDtoA);
            return true;

        // LDX, LDY, CPX, CPY, BIT
        case 0xA2: Emit(kStateReadImm, kStateDSetSZToX); return true;
        case 0xA6: Emit(kStateReadAddrL, kStateRead, kStateDSetSZToX); EmitV(); return true;
        case 0xB6: DecodeReadZpY(); Emit(kStateDSetSZToX); return true;
        case 0xAE: Emit(kStateReadAddrL, kStateReadAddrH, kStateRead); EmitV(); Emit(kStateDSetSZToX); return true;
        case 0xBE: DecodeReadAbsY(); Emit(kStateDSetSZToX); return true;
        case 0xA0: Emit(kStateReadImm, kStateDSetSZToY); return true;
        case 0xA4: Emit(kStateReadAddrL, kStateRead, kStateDSetSZToY); EmitV(); return true;
        case 0xB4: DecodeReadZpX(); Emit(kStateDSetSZToY); return true;
        case 0xAC: Emit(kStateReadAddrL, kStateReadAddrH, kStateRead); EmitV(); Emit(kStateDSetSZToY); return true;
        case 0xBC: DecodeReadAbsX(); Emit(kStateDSetSZToY); return true;
        case 0xE0: Emit(kStateReadImm, kStateCmpX); return true;
        case 0xE4: DecodeReadZp(); Emit(kStateCmpX); return true;
        case 0xEC: DecodeReadAbs(); Emit(kStateCmpX); return true;
        case 0xC0: Emit(kStateReadImm, kStateCmpY); return true;
        case 0xC4: DecodeReadZp(); Emit(kStateCmpY); return true;
        case 0xCC: DecodeReadAbs(); Emit(kStateCmpY); return true;
        case 0x24: DecodeReadZp(); Emit(kStateDSetSV); return true;
        case 0x2C: DecodeReadAbs(); Emit(kStateDSetSV); return true;

        // STX, STY
        case 0x86: Emit(kStateReadAddrL, kStateXtoD, kStateWrite); return true;
        case 0x96: Emit(kStateReadAddrL, kStateReadAddY, kStateXtoD, kStateWrite); return true;
        case 0x8E: Emit(kStateReadAddrL, kStateReadAddrH); EmitV(); Emit(kStateXtoD, kStateWrite); return true;
        case 0x84: Emit(kStateReadAddrL, kStateYtoD, kStateWrite); return true;
        case 0x94: Emit(kStateReadAddrL, kStateReadAddX, kStateYtoD, kStateWrite); return true;
        case 0x8C: Emit(kStateReadAddrL, kStateReadAddrH); EmitV(); Emit(kStateYtoD, kStateWrite); return true;

        case 0x00:  // BRK: the padding byte is read and skipped
            if (mbStopOnBRK)
                Emit(kStateHalt);
            Emit(kStateReadAddrL, kStatePushPCH, kStatePushPCL, kStatePtoD_B1);
            if (mbDecoding65C02)  // the 65C02 clears D on every interrupt entry, BRK included
                Emit(kStateCLD);
            if (mbNMIBlockingEnabled)
                Emit(kStateCheckNMIBlocked);
            Emit(kStatePush, kStateSEI, mbNMIBlockingEnabled ? kStateNMIOrIRQVecToPC : kStateIRQVecToPCBlockNMIs,
                 kStateReadAddrL, kStateDelayInterrupts, kStateReadAddrH, kStateAddrToPC);
            return true;

        // Stack: pulls read the stack once at S before incrementing it, as the chip does.
        case 0x08: EmitV(); Emit(kStatePtoD, kStateReadImplied, kStatePush); return true;
        case 0x28: EmitV(); Emit(kStateReadImplied, kStateReadDummyStack, kStatePop, kStateDtoP); return true;
        case 0x48: EmitV(); Emit(kStateAtoD, kStateReadImplied, kStatePush); return true;
        case 0x68: EmitV(); Emit(kStateReadImplied, kStateReadDummyStack, kStatePop, kStateDSetSZToA); return true;

        case 0x20:  // JSR: the stack is touched before the high operand byte is read
            Emit(kStateReadAddrL, kStateReadDummyStack, kStatePushPCH, kStatePushPCL, kStateReadAddrH);
            EmitV();
            Emit(kStateAddrToPC);
            if (mbDecodingStepOver)
                Emit(kStateStepOver);
            if (mbPathfindingEnabled)
                Emit(kStateMarkPathStart);
            return true;

        case 0x60:  // RTS: the pulled address is read before it is incremented
            EmitV();
            Emit(kStateReadImplied, kStateReadDummyStack, kStatePopPCL, kStatePopPCH, kStateReadImm);
            return true;

        case 0x40:
            EmitV();
            Emit(kStateReadImplied, kStateReadDummyStack, kStatePop, kStateDtoP_noICheck, kStatePopPCL, kStatePopPCH);
            return true;

        case 0x4C:
            Emit(kStateReadAddrL, kStateReadAddrH);
            EmitV();
            Emit(kStateAddrToPC);
            return true;

        case 0x6C:  // the NMOS part does not carry into the pointer's high byte
            Emit(kStateReadAddrL, kStateReadAddrH, kStateRead, kStateReadAbsIndAddrBroken, kStateAddrToPC);
            return true;

        case 0x10: case 0x30: case 0x50: case 0x70: case 0x90: case 0xB0: case 0xD0: case 0xF0: {
            static constexpr uint8 kBranches[8] = {kStateJns, kStateJs, kStateJno, kStateJo,
                                                   kStateJnc, kStateJc, kStateJnz, kStateJz};
            const uint8 jcc = kBranches[opcode >> 5];
            Emit(kStateReadImm, mbPathfindingEnabled ? jcc + (kStateJsAddToPath - kStateJs) : jcc, kStateJccFalseRead);
            return true;
        }

        case 0x18: Emit(kStateCLC, kStateReadImplied); return true;
        case 0x38: Emit(kStateSEC, kStateReadImplied); return true;
        case 0x58: Emit(kStateCLI, kStateReadImplied); return true;
        case 0x78: Emit(kStateSEI, kStateReadImplied); return true;
        case 0xB8: Emit(kStateCLV, kStateReadImplied); return true;
        case 0xD8: Emit(kStateCLD, kStateReadImplied); return true;
        case 0xF8: Emit(kStateSED, kStateReadImplied); return true;

        case 0xAA: Emit(kStateAtoD, kStateDSetSZToX, kStateReadImplied); return true;
        case 0xA8: Emit(kStateAtoD, kStateDSetSZToY, kStateReadImplied); return true;
        case 0x8A: Emit(kStateXtoD, kStateDSetSZToA, kStateReadImplied); return true;
        case 0x98: Emit(kStateYtoD, kStateDSetSZToA, kStateReadImplied); return true;
        case 0xBA: Emit(kStateStoD, kStateDSetSZToX, kStateReadImplied); return true;
        case 0x9A: Emit(kStateXtoD, kStateDtoS, kStateReadImplied); return true;
        case 0xE8: Emit(kStateIncXWait); return true;
        case 0xCA: Emit(kStateDecXWait); return true;
        case 0xC8: Emit(kStateYtoD, kStateInc, kStateDtoY, kStateReadImplied); return true;
        case 0x88: Emit(kStateYtoD, kStateDec, kStateDtoY, kStateReadImplied); return true;
        case 0xEA: Emit(kStateReadImplied); return true;
    }

    return false;
}

// ---- the undocumented NMOS opcodes ----------------------------------------------------------

bool QVCPUEmulator::Decode6502Ill(uint8 opcode) {
    // SLO RLA SRE RRA DCP ISB: a read-modify-write combined with an ALU operation.
    if ((opcode & 0x03) == 0x03 && (opcode >> 5) != 4 && (opcode >> 5) != 5 && ((opcode >> 2) & 7) != 2) {
        switch ((opcode >> 2) & 7) {
            case 0:
                Emit(kStateReadAddrL, kStateReadAddX, kStateRead, kStateReadIndAddr, kStateRead);
                EmitH();
                break;
            case 1: Emit(kStateReadAddrL, kStateRead); break;
            case 3: Emit(kStateReadAddrL, kStateReadAddrH, kStateRead); break;
            case 4: Emit(kStateReadAddrL, kStateRead, kStateReadIndYAddr, kStateReadCarryForced, kStateRead); break;
            case 5: Emit(kStateReadAddrL, kStateReadAddX, kStateRead); break;
            case 6: Emit(kStateReadAddrL, kStateReadAddrHY, kStateReadCarryForced, kStateRead); break;
            case 7: Emit(kStateReadAddrL, kStateReadAddrHX, kStateReadCarryForced, kStateRead); break;
        }

        switch (opcode >> 5) {
            case 0: Emit(kStateWrite, kStateAsl, kStateWrite, kStateOr); break;
            case 1: Emit(kStateWrite, kStateRol, kStateWrite, kStateAnd, kStateDtoA); break;
            case 2: Emit(kStateWrite, kStateLsr, kStateWrite, kStateXor); break;
            case 3: Emit(kStateWrite, kStateRor, kStateAdc, kStateWrite); break;
            case 6: Emit(kStateWrite, kStateDec, kStateCmp, kStateWrite); break;
            case 7: Emit(kStateWrite, kStateInc, kStateWrite, kStateSbc); break;  // Sbc leaves data complemented
        }
        return true;
    }

    switch (opcode) {
        // SAX
        case 0x83: Emit(kStateReadAddrL, kStateReadAddX, kStateRead, kStateReadIndAddr, kStateXtoD, kStateAnd_SAX, kStateWrite); return true;
        case 0x87: Emit(kStateReadAddrL, kStateXtoD, kStateAnd_SAX, kStateWrite); return true;
        case 0x8F: Emit(kStateReadAddrL, kStateReadAddrH, kStateXtoD, kStateAnd_SAX, kStateWrite); return true;
        case 0x97: Emit(kStateReadAddrL, kStateReadAddY, kStateXtoD, kStateAnd_SAX, kStateWrite); return true;

        // LAX
        case 0xA3: DecodeReadIndX(); Emit(kStateDSetSZ, kStateDtoX, kStateDtoA); return true;
        case 0xA7: DecodeReadZp(); Emit(kStateDSetSZ, kStateDtoX, kStateDtoA); return true;
        case 0xAF: DecodeReadAbs(); Emit(kStateDSetSZ, kStateDtoX, kStateDtoA); return true;
        case 0xB3:
            Emit(kStateReadAddrL, kStateRead, kStateReadIndYAddr, kStateReadCarry, kStateRead);
            EmitH();
            Emit(kStateDSetSZ, kStateDtoX, kStateDtoA);
            return true;
        case 0xB7: DecodeReadZpY(); Emit(kStateDSetSZ, kStateDtoX, kStateDtoA); return true;
        case 0xBF: Emit(kStateReadAddrL, kStateReadAddrHY, kStateReadCarry, kStateRead, kStateDSetSZ, kStateDtoX, kStateDtoA); return true;

        // LXA: A = X = (A | $EE) & imm. X is loaded with the operand first so that Xaa, which
        // ANDs with X, yields the result; it is then copied to X.
        case 0xAB: Emit(kStateReadImm, kStateDtoX, kStateXaa, kStateAtoD, kStateDtoX); return true;

        case 0x0B: case 0x2B: Emit(kStateReadImm, kStateAnc, kStateDtoA); return true;
        case 0x4B: Emit(kStateReadImm, kStateAnd, kStateLsr, kStateDtoA); return true;
        case 0x6B: Emit(kStateReadImm, kStateArr); return true;
        case 0x8B: Emit(kStateReadImm, kStateXaa); return true;
        case 0xCB: Emit(kStateReadImm, kStateSbx); return true;
        case 0xEB: Emit(kStateReadImm, kStateSbc); return true;

        // SHA, SHX, SHY, TAS: the value is register AND (base high byte + 1); on a page crossing
        // it also replaces the high byte of the address. The fix-up cycle reads the uncarried
        // address like any indexed store.
        case 0x93: Emit(kStateReadAddrL, kStateRead, kStateReadIndYAddrSHA, kStateReadCarryForced, kStateWrite); return true;
        case 0x9F: Emit(kStateReadAddrL, kStateReadAddrHYSHA, kStateReadCarryForced, kStateWrite); return true;
        case 0x9B: Emit(kStateReadAddrL, kStateReadAddrHYSHA, kStateXas, kStateReadCarryForced, kStateWrite); return true;
        case 0x9C: Emit(kStateReadAddrL, kStateReadAddrHXSHY, kStateReadCarryForced, kStateWrite); return true;
        case 0x9E: Emit(kStateReadAddrL, kStateReadAddrHYSHX, kStateReadCarryForced, kStateWrite); return true;

        case 0xBB: Emit(kStateReadAddrL, kStateReadAddrHY, kStateReadCarry, kStateRead, kStateLas); return true;

        // NOPs of every addressing mode, with the reads of that mode.
        case 0x04: case 0x44: case 0x64: DecodeReadZp(); return true;
        case 0x0C: DecodeReadAbs(); return true;
        case 0x14: case 0x34: case 0x54: case 0x74: case 0xD4: case 0xF4: DecodeReadZpX(); return true;
        case 0x1A: case 0x3A: case 0x5A: case 0x7A: case 0xDA: case 0xFA: Emit(kStateReadImplied); return true;
        case 0x1C: case 0x3C: case 0x5C: case 0x7C: case 0xDC: case 0xFC:
            Emit(kStateReadAddrL, kStateReadAddrHX, kStateReadCarry, kStateRead);
            return true;
        case 0x80: case 0x82: case 0x89: case 0xC2: case 0xE2: Emit(kStateReadImm); return true;
    }

    // The JAM opcodes ($x2 other than the NOPs above) are left to halt.
    return false;
}

// ---- the 65C02 ------------------------------------------------------------------------------

bool QVCPUEmulator::Decode65C02(uint8 opcode) {
    // ADC and SBC take one more cycle in decimal mode, which re-reads the effective address;
    // C02_Adc and C02_Sbc skip it in binary mode.
    if ((opcode & 0x03) == 0x01 && ((opcode >> 5) == 3 || (opcode >> 5) == 7)) {
        switch ((opcode >> 2) & 7) {
            case kIndX: DecodeReadIndX(); break;
            case kZp: DecodeReadZp(); break;
            case kImm: Emit(kStateReadImm); break;
            case kAbs: DecodeReadAbs(); break;
            case kIndY: DecodeReadIndY(); break;
            case kZpX: DecodeReadZpX(); break;
            case kAbsY: DecodeReadAbsY(); break;
            case kAbsX: DecodeReadAbsX(); break;
        }
        Emit((opcode >> 5) == 3 ? kStateC02_Adc : kStateC02_Sbc, kStateJccFalseRead);
        return true;
    }

    // Read-modify-write: the 65C02 reads the operand twice instead of writing it back.
    static constexpr uint8 kRmwOps[8] = {kStateAsl, kStateRol, kStateLsr, kStateRor, 0, 0, kStateDec, kStateInc};
    if ((opcode & 0x07) == 0x06 && (opcode >> 5) != 4 && (opcode >> 5) != 5) {
        const uint8 op = kRmwOps[opcode >> 5];
        switch ((opcode >> 3) & 3) {
            case 0: Emit(kStateReadAddrL, kStateRead); break;
            case 1: Emit(kStateReadAddrL, kStateReadAddrH, kStateRead); break;
            case 2: Emit(kStateReadAddrL, kStateReadAddX, kStateRead); break;
            case 3:
                // Shifts take the fix-up cycle only on a page crossing; INC and DEC always.
                Emit(kStateReadAddrL, kStateReadAddrHX,
                     (opcode >> 5) >= 6 ? kStateC02_ReadDummyPCM1 : kStateC02_ReadCarry, kStateRead);
                break;
        }
        Emit(kStateRead, op, kStateWrite);
        return true;
    }

    static constexpr uint8 kAluTails[8][2] = {
        {kStateOr, 0}, {kStateAnd, kStateDtoA}, {kStateXor, 0}, {kStateC02_Adc, kStateJccFalseRead},
        {0, 0},        {kStateDSetSZToA, 0},     {kStateCmp, 0}, {kStateC02_Sbc, kStateJccFalseRead},
    };

    switch (opcode) {
        // JMP (abs): carries into the pointer's high byte, one cycle longer; the extra cycle reads
        // the pointer's low byte + 1 without the carry ($xx00 for a pointer at $xxFF).
        case 0x6C:
            Emit(kStateReadAddrL, kStateReadAddrH, kStateRead, kStateC02_ReadDummyAddrP1InPage, kStateReadAbsIndAddr,
                 kStateAddrToPC);
            return true;

        // (zp)
        case 0x12: case 0x32: case 0x52: case 0x72: case 0xB2: case 0xD2: case 0xF2:
            DecodeReadInd();
            Emit(kAluTails[opcode >> 5][0]);
            if (kAluTails[opcode >> 5][1])
                Emit(kAluTails[opcode >> 5][1]);
            return true;
        case 0x92:
            Emit(kStateReadAddrL, kStateRead, kStateReadIndAddr);
            EmitH();
            Emit(kStateAtoD, kStateWrite);
            return true;

        case 0x04: Emit(kStateReadAddrL, kStateRead, kStateRead, kStateTsb, kStateWrite); return true;
        case 0x0C: Emit(kStateReadAddrL, kStateReadAddrH, kStateRead, kStateRead, kStateTsb, kStateWrite); return true;
        case 0x14: Emit(kStateReadAddrL, kStateRead, kStateRead, kStateTrb, kStateWrite); return true;
        case 0x1C: Emit(kStateReadAddrL, kStateReadAddrH, kStateRead, kStateRead, kStateTrb, kStateWrite); return true;

        case 0x1A: Emit(kStateAtoD, kStateInc, kStateReadImplied, kStateDtoA); return true;
        case 0x3A: Emit(kStateAtoD, kStateDec, kStateReadImplied, kStateDtoA); return true;

        case 0x34: Emit(kStateReadAddrL, kStateReadAddX, kStateRead, kStateDSetSV); return true;
        case 0x3C: Emit(kStateReadAddrL, kStateReadAddrHX, kStateC02_ReadCarry, kStateRead, kStateDSetSV); return true;
        case 0x89: Emit(kStateReadImm, kStateTsb); return true;  // only Z; the OR result is dropped

        case 0x5A: EmitV(); Emit(kStateYtoD, kStateReadImplied, kStatePush); return true;
        case 0xDA: EmitV(); Emit(kStateXtoD, kStateReadImplied, kStatePush); return true;
        case 0x7A: EmitV(); Emit(kStateReadImplied, kStateReadDummyStack, kStatePop, kStateDSetSZ, kStateDtoY); return true;
        case 0xFA: EmitV(); Emit(kStateReadImplied, kStateReadDummyStack, kStatePop, kStateDSetSZ, kStateDtoX); return true;

        case 0x64: Emit(kState0toD, kStateReadAddrL, kStateWrite); return true;
        case 0x74: Emit(kStateReadAddrL, kStateReadAddX, kState0toD, kStateWrite); return true;
        case 0x9C: Emit(kState0toD, kStateReadAddrL, kStateReadAddrH, kStateWrite); return true;
        case 0x9E: Emit(kState0toD, kStateReadAddrL, kStateReadAddrHX, kStateC02_ReadDummyPCM1, kStateWrite); return true;

        case 0x7C:
            Emit(kStateReadAddrL, kStateReadAddrHX, kStateC02_ReadDummyPCM2, kStateRead, kStateReadAbsIndAddr,
                 kStateAddrToPC);
            return true;

        case 0x80: Emit(kStateReadImm, mbPathfindingEnabled ? kStateJAddToPath : kStateJ, kStateJccFalseRead); return true;

        case 0xCB: Emit(kStateWait); return true;
        case 0xDB: Emit(kStateStop); return true;

        // Opcodes the 65C02 does not define are NOPs of fixed length, with the reads of the
        // addressing mode their encoding suggests.
        case 0x02: case 0x22: case 0x42: case 0x62: case 0x82: case 0xC2: case 0xE2: Emit(kStateReadImm); return true;
        case 0x44: DecodeReadZp(); return true;
        case 0x54: case 0xD4: case 0xF4: DecodeReadZpX(); return true;
        case 0x5C:  // eight cycles
            Emit(kStateReadImm, kStateReadImm, kStateReadImplied, kStateReadImplied, kStateReadImplied,
                 kStateReadImplied, kStateReadImplied);
            return true;
        case 0xDC: case 0xFC: Emit(kStateReadImm, kStateReadImm, kStateC02_ReadDummyPCM1); return true;
    }

    // RMB, SMB, BBR, BBS
    if ((opcode & 0x0F) == 0x07) {
        Emit(kStateReadAddrL, kStateRead, kStateRead, opcode & 0x80 ? kStateSetBit : kStateResetBit, kStateWrite);
        return true;
    }
    if ((opcode & 0x0F) == 0x0F) {
        uint8 j = opcode & 0x80 ? kStateJ1 : kStateJ0;
        if (mbPathfindingEnabled)
            j += kStateJ0AddToPath - kStateJ0;
        Emit(kStateReadAddrL, kStateRead, kStateRead, kStateReadRel, j, kStateJccFalseRead);
        return true;
    }

    // One-cycle NOPs: $x3 and $xB.
    if ((opcode & 0x07) == 0x03)
        return true;

    return false;
}

// ---- interrupt sequences --------------------------------------------------------------------

void QVCPUEmulator::DecodeIRQSequence(bool is65C02) {
    const bool blocking = mbNMIBlockingEnabled && !is65C02;
    Emit(kStateReadDummyOpcode, kStateReadDummyOpcode, kStatePushPCH, kStatePushPCL, kStatePtoD_B0);
    if (is65C02)
        Emit(kStateCLD);
    if (blocking)
        Emit(kStateCheckNMIBlocked);
    Emit(kStatePush);
    if (mpVerifier)
        Emit(kStateVerifyIRQEntry);
    Emit(kStateSEI, blocking ? kStateNMIOrIRQVecToPC : kStateIRQVecToPCBlockNMIs, kStateReadAddrL,
         kStateDelayInterrupts, kStateReadAddrH, kStateAddrToPC);
    if (mbDecodingStepOver)
        Emit(kStateStepOver);
    if (mbPathfindingEnabled)
        Emit(kStateMarkPathStart);
    Emit(kStateReadOpcode);
}

void QVCPUEmulator::DecodeNMISequence(bool is65C02) {
    Emit(kStateReadDummyOpcode, kStateReadDummyOpcode, kStatePushPCH, kStatePushPCL, kStatePtoD_B0);
    if (is65C02)
        Emit(kStateCLD);
    Emit(kStatePush);
    if (mpVerifier)
        Emit(kStateVerifyNMIEntry);
    Emit(kStateSEI, kStateNMIVecToPC, kStateReadAddrL, kStateReadAddrH, kStateAddrToPC);
    if (mbDecodingStepOver)
        Emit(kStateStepOver);
    if (mbPathfindingEnabled)
        Emit(kStateMarkPathStart);
    Emit(kStateReadOpcode);
}

void QVCPUEmulator::RebuildDecodeTables6502(bool is65C02) {
    mbDecoding65C02 = is65C02;
    mpDecodePtr = mDecodeHeap;

    bool placed[256] = {};
    uint8 order[256];
    uint32 n = 0;
    for (uint8 op : kStorageOrderHead) {
        order[n++] = op;
        placed[op] = true;
    }
    for (uint32 op = 0; op < 256; ++op) {
        if (!placed[op])
            order[n++] = (uint8)op;
    }

    mbDecodingStepOver = mbStepOverStatesNeeded;
    for (uint8 op : order)
        mDecodeTable[op] = DecodeProgram6502(op, is65C02);

    mDecodeTable[kExtOpcodeNMI] = (uint16)(mpDecodePtr - mDecodeHeap);
    DecodeNMISequence(is65C02);
    mDecodeTable[kExtOpcodeIRQ] = (uint16)(mpDecodePtr - mDecodeHeap);
    DecodeIRQSequence(is65C02);
    mDecodeTable[kExtOpcodeReset] = (uint16)(mpDecodePtr - mDecodeHeap);
    Emit(kStateRESVecToPC, kStateReadAddrL, kStateReadAddrH, kStateAddrToPC, kStateReadOpcode);
    mDecodeTable[kExtOpcodeABORT] = 0;

    // Once a condition has watched returns, the three programs that hold the step-over state
    // are also compiled the other way, after the rest, so that such conditions come and go
    // without a rebuild (SelectStepOverPrograms6502).
    uint32 anchors = kExtOpcodeReset + 1;
    const bool current = mbStepOverStatesNeeded;
    for (uint32 i = 0; i < 3; ++i)
        mStepOverPrograms[current][i] = mDecodeTable[kStepOverExtOpcodes[i]];
    if (mbStepOverAlternates) {
        mbDecodingStepOver = !current;
        mStepOverPrograms[!current][0] = DecodeProgram6502(0x20, is65C02);
        mStepOverPrograms[!current][1] = (uint16)(mpDecodePtr - mDecodeHeap);
        DecodeNMISequence(is65C02);
        mStepOverPrograms[!current][2] = (uint16)(mpDecodePtr - mDecodeHeap);
        DecodeIRQSequence(is65C02);
        mbDecodingStepOver = current;
        for (uint32 i = 0; i < 3; ++i)
            mAnchors[anchors++] = {mStepOverPrograms[!current][i], (uint16)kStepOverExtOpcodes[i]};
    }
    // The whole-instruction stretch runs the plain NMOS programs: none of the steps that the
    // debugger, the history, the heat map or the verifier compile in, but for the step-over
    // states, which only its instances for step conditions meet (UpdateInsnStretch).
    mbInsnPrograms = !is65C02 && !mpHeatMap && !mpVerifier && !mbHistoryOn && !mbPathfindingEnabled;
    UpdateInsnStretch();
    for (uint32 i = 0; i < kDecodeTableSize; ++i)
        mDecodePrograms[0][i] = mDecodeHeap + mDecodeTable[i];
    mpActivePrograms = mDecodePrograms[0];

    mAnchorCount = anchors;
    for (uint32 i = 0; i <= kExtOpcodeReset; ++i)
        mAnchors[i] = {mDecodeTable[i], (uint16)i};
    std::sort(mAnchors, mAnchors + mAnchorCount, ExtOpcodeAnchorPred());
}

// An opcode's program at the heap's end; answers its offset.
uint16 QVCPUEmulator::DecodeProgram6502(uint8 op, bool is65C02) {
    const uint16 offset = (uint16)(mpDecodePtr - mDecodeHeap);
    if (mbPathfindingEnabled)
        Emit(kStateMarkInPath);

    bool decoded;
    if (is65C02)
        decoded = Decode65C02(op) || Decode6502(op);
    else
        decoded = Decode6502(op) || (mbIllegalInsnsEnabled && Decode6502Ill(op));
    if (!decoded)
        Emit(kStateHalt);

    if (mpHeatMap)
        Emit(kStateHeatMap);
    else
        QVFuseLastWithFetch(mDecodeHeap + offset, mpDecodePtr);
    Emit(kStateReadOpcode);
    return offset;
}

// The step-over programs of JSR and the interrupt sequences, with or without their step-over
// state as mbStepOverStatesNeeded says, both compiled (mbStepOverAlternates). A program in
// flight goes on from where it is: both stay in the heap.
void QVCPUEmulator::SelectStepOverPrograms6502() {
    for (uint32 i = 0; i < 3; ++i) {
        const uint32 ext = kStepOverExtOpcodes[i];
        mDecodeTable[ext] = mStepOverPrograms[mbStepOverStatesNeeded][i];
        mDecodePrograms[0][ext] = mDecodeHeap + mDecodeTable[ext];
    }
}
