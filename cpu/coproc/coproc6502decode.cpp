// Programs of the NMOS 6502 and the 65C02 for the co-processor core. Every cycle of every
// instruction is a bus access on these chips: where an instruction does internal work the chip
// still reads (the next opcode byte, the stack, the last operand byte), and the programs make
// those reads so that a device watching its registers sees the same accesses as the hardware.
#include <cpu/coproc/coproc6502decode.h>
#include <cpu/coproc/coproc6502states.h>

#include <array>

using namespace QVCoProc6502States;

namespace {

constexpr std::array<uint8, 256> MakeStateLengths() {
    std::array<uint8, 256> len{};
    for (uint8& v : len)
        v = 1;
    len[kStateTraceInsn] = 6;
    len[kStateTraceInsnHistory] = 8;
    len[kStateTraceBranch] = 4;
    len[kStateTraceJump] = 5;
    return len;
}

constexpr std::array<uint8, 256> kStateLengths = MakeStateLengths();

// The eight addressing modes of the ALU group, indexed by bits 2-4 of the opcode.
enum AluMode : uint8 { kIndX, kZp, kImm, kAbs, kIndY, kZpX, kAbsY, kAbsX };

constexpr uint8 kRmwOps[8] = {kStateAsl, kStateRol, kStateLsr, kStateRor, 0, 0, kStateDec, kStateInc};

}  // namespace

const uint8 kQVCPUStateLen6502[256] = {
#define QV_LEN16(n)                                                                                             \
    kStateLengths[n], kStateLengths[n + 1], kStateLengths[n + 2], kStateLengths[n + 3], kStateLengths[n + 4],  \
        kStateLengths[n + 5], kStateLengths[n + 6], kStateLengths[n + 7], kStateLengths[n + 8],                \
        kStateLengths[n + 9], kStateLengths[n + 10], kStateLengths[n + 11], kStateLengths[n + 12],             \
        kStateLengths[n + 13], kStateLengths[n + 14], kStateLengths[n + 15]
    QV_LEN16(0x00), QV_LEN16(0x10), QV_LEN16(0x20), QV_LEN16(0x30), QV_LEN16(0x40), QV_LEN16(0x50),
    QV_LEN16(0x60), QV_LEN16(0x70), QV_LEN16(0x80), QV_LEN16(0x90), QV_LEN16(0xA0), QV_LEN16(0xB0),
    QV_LEN16(0xC0), QV_LEN16(0xD0), QV_LEN16(0xE0), QV_LEN16(0xF0),
#undef QV_LEN16
};

void QVCPUDecoderGenerator6502::EmitHistoryEA() {
    if (mbHistory)
        Emit(kStateAddHistoryEA);
}

// ---- address fetches ------------------------------------------------------------------------
//
// On an index carry the NMOS part reads the uncarried address before the fixed one; the 65C02
// reads the last operand byte again instead. Without a carry both read once.

void QVCPUDecoderGenerator6502::DecodeReadZp() {
    Emit(kStateReadAddrLo, kStateReadData);
}

void QVCPUDecoderGenerator6502::DecodeReadZpX() {
    Emit(kStateReadAddrLo, kStateReadAddrAddX, kStateReadData);
}

void QVCPUDecoderGenerator6502::DecodeReadZpY() {
    Emit(kStateReadAddrLo, kStateReadAddrAddY, kStateReadData);
}

void QVCPUDecoderGenerator6502::DecodeReadAbs() {
    Emit(kStateReadAddrLo, kStateReadAddrHi, kStateReadData);
}

void QVCPUDecoderGenerator6502::DecodeReadAbsX() {
    Emit(kStateReadAddrLo, kStateReadAddrHiAddX,
         mbDecoding65C02 ? kStateReadAddr2SkipSameC02 : kStateReadAddr2SkipSame, kStateReadData);
}

void QVCPUDecoderGenerator6502::DecodeReadAbsY() {
    Emit(kStateReadAddrLo, kStateReadAddrHiAddY,
         mbDecoding65C02 ? kStateReadAddr2SkipSameC02 : kStateReadAddr2SkipSame, kStateReadData);
}

void QVCPUDecoderGenerator6502::DecodeReadIndX() {
    Emit(kStateReadAddrLo, kStateReadAddrAddX, kStateReadData, kStateReadZpPtrHi, kStateReadData);
    EmitHistoryEA();
}

void QVCPUDecoderGenerator6502::DecodeReadIndY() {
    Emit(kStateReadAddrLo, kStateReadData, kStateReadZpPtrHiAddY,
         mbDecoding65C02 ? kStateReadAddr2SkipSameC02 : kStateReadAddr2SkipSame, kStateReadData);
    EmitHistoryEA();
}

void QVCPUDecoderGenerator6502::DecodeReadInd() {
    Emit(kStateReadAddrLo, kStateReadData, kStateReadZpPtrHi, kStateReadData);
    EmitHistoryEA();
}

// NMOS read-modify-write operand: indexed absolute forms always take the fix-up read.
void QVCPUDecoderGenerator6502::DecodeRmwAddress(uint8 mode) {
    switch (mode) {
        case kIndX: DecodeReadIndX(); break;
        case kZp: DecodeReadZp(); break;
        case kAbs: DecodeReadAbs(); break;
        case kIndY:
            Emit(kStateReadAddrLo, kStateReadData, kStateReadZpPtrHiAddY, kStateReadAddr2, kStateReadData);
            EmitHistoryEA();
            break;
        case kZpX: DecodeReadZpX(); break;
        case kAbsY: Emit(kStateReadAddrLo, kStateReadAddrHiAddY, kStateReadAddr2, kStateReadData); break;
        case kAbsX: Emit(kStateReadAddrLo, kStateReadAddrHiAddX, kStateReadAddr2, kStateReadData); break;
    }
}

// ---- the documented NMOS set ----------------------------------------------------------------

bool QVCPUDecoderGenerator6502::DecodeInsn6502(uint8 opcode) {
    const auto read = [this](AluMode mode) {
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
    // The fix-up cycle of an indexed store.
    const uint8 storeFix = mbDecoding65C02 ? kStateDummyReadPCM1 : kStateReadAddr2;

    if ((opcode & 0x03) == 0x01) {
        const AluMode mode = (AluMode)((opcode >> 2) & 7);
        switch (opcode >> 5) {
            case 0: read(mode); Emit(kStateOra); return true;
            case 1: read(mode); Emit(kStateAnd, kStateAFromData); return true;
            case 2: read(mode); Emit(kStateEor); return true;
            case 3: read(mode); Emit(kStateAdc); return true;
            case 4:  // STA
                switch (mode) {
                    case kIndX:
                        Emit(kStateReadAddrLo, kStateReadAddrAddX, kStateReadData, kStateReadZpPtrHi);
                        EmitHistoryEA();
                        Emit(kStateWriteA);
                        return true;
                    case kZp: Emit(kStateReadAddrLo, kStateWriteA); return true;
                    case kImm: return false;
                    case kAbs: Emit(kStateReadAddrLo, kStateReadAddrHi, kStateWriteA); return true;
                    case kIndY:
                        Emit(kStateReadAddrLo, kStateReadData, kStateReadZpPtrHiAddY, storeFix);
                        EmitHistoryEA();
                        Emit(kStateWriteA);
                        return true;
                    case kZpX: Emit(kStateReadAddrLo, kStateReadAddrAddX, kStateWriteA); return true;
                    case kAbsY: Emit(kStateReadAddrLo, kStateReadAddrHiAddY, storeFix, kStateWriteA); return true;
                    case kAbsX: Emit(kStateReadAddrLo, kStateReadAddrHiAddX, storeFix, kStateWriteA); return true;
                }
                return false;
            case 5:  // LDA
                if (mode == kZp)
                    Emit(kStateReadAddrLo, kStateReadA);
                else if (mode == kAbs)
                    Emit(kStateReadAddrLo, kStateReadAddrHi, kStateReadA);
                else {
                    read(mode);
                    Emit(kStateAFromDataSetNZ);
                }
                return true;
            case 6: read(mode); Emit(kStateCmp); return true;
            case 7: read(mode); Emit(kStateSbc); return true;
        }
    }

    // ASL ROL LSR ROR DEC INC on memory: the NMOS part writes the value read back before the
    // result (the double write that clears flags of chip registers).
    if ((opcode & 0x03) == 0x02 && kRmwOps[opcode >> 5]) {
        const uint8 mode = (opcode >> 2) & 7;
        if (mode == kZp || mode == kAbs || mode == kZpX || mode == kAbsX) {
            DecodeRmwAddress(mode);
            Emit(kStateWriteData, kRmwOps[opcode >> 5], kStateWriteData);
            return true;
        }
    }

    switch (opcode) {
        case 0x0A: case 0x2A: case 0x4A: case 0x6A:
            Emit(kStateDataFromA, kRmwOps[opcode >> 5], kStateDummyReadPC, kStateAFromData);
            return true;

        case 0xA2: Emit(kStateReadImm, kStateSetNZ, kStateXFromData); return true;
        case 0xA6: DecodeReadZp(); Emit(kStateSetNZ, kStateXFromData); return true;
        case 0xB6: DecodeReadZpY(); Emit(kStateSetNZ, kStateXFromData); return true;
        case 0xAE: DecodeReadAbs(); Emit(kStateSetNZ, kStateXFromData); return true;
        case 0xBE: DecodeReadAbsY(); Emit(kStateSetNZ, kStateXFromData); return true;
        case 0xA0: Emit(kStateReadImm, kStateSetNZ, kStateYFromData); return true;
        case 0xA4: DecodeReadZp(); Emit(kStateSetNZ, kStateYFromData); return true;
        case 0xB4: DecodeReadZpX(); Emit(kStateSetNZ, kStateYFromData); return true;
        case 0xAC: DecodeReadAbs(); Emit(kStateSetNZ, kStateYFromData); return true;
        case 0xBC: DecodeReadAbsX(); Emit(kStateSetNZ, kStateYFromData); return true;
        case 0xE0: Emit(kStateReadImm, kStateCpx); return true;
        case 0xE4: DecodeReadZp(); Emit(kStateCpx); return true;
        case 0xEC: DecodeReadAbs(); Emit(kStateCpx); return true;
        case 0xC0: Emit(kStateReadImm, kStateCpy); return true;
        case 0xC4: DecodeReadZp(); Emit(kStateCpy); return true;
        case 0xCC: DecodeReadAbs(); Emit(kStateCpy); return true;
        case 0x24: DecodeReadZp(); Emit(kStateBitNV, kStateBitZ); return true;
        case 0x2C: DecodeReadAbs(); Emit(kStateBitNV, kStateBitZ); return true;

        case 0x86: Emit(kStateReadAddrLo, kStateDataFromX, kStateWriteData); return true;
        case 0x96: Emit(kStateReadAddrLo, kStateReadAddrAddY, kStateDataFromX, kStateWriteData); return true;
        case 0x8E: Emit(kStateReadAddrLo, kStateReadAddrHi, kStateDataFromX, kStateWriteData); return true;
        case 0x84: Emit(kStateReadAddrLo, kStateDataFromY, kStateWriteData); return true;
        case 0x94: Emit(kStateReadAddrLo, kStateReadAddrAddX, kStateDataFromY, kStateWriteData); return true;
        case 0x8C: Emit(kStateReadAddrLo, kStateReadAddrHi, kStateDataFromY, kStateWriteData); return true;

        // BRK: the signature byte is read and skipped, P is pushed with B set and the vector is
        // read through PC. The 65C02 also clears D, as on every interrupt entry.
        case 0x00:
            if (mbBreakOnBrk)
                Emit(kStateJam);
            Emit(kStateReadAddrLo, kStatePushPCH, kStatePushPCL, kStateDataFromPBrk);
            if (mbDecoding65C02)
                Emit(kStateCld);
            Emit(kStatePushData, kStateSei, kStateVectorBrk, kStateReadAddrLo, kStateReadAddrHi, kStateJumpAddr);
            return true;

        // Pushes read the next opcode byte first; pulls also read the stack at S before moving it.
        case 0x08: Emit(kStateDataFromP, kStateDummyReadPC, kStatePushData); return true;
        case 0x48: Emit(kStateDataFromA, kStateDummyReadPC, kStatePushData); return true;
        case 0x28: Emit(kStateDummyReadPC, kStateDummyReadStack, kStatePopData, kStatePFromData); return true;
        case 0x68: Emit(kStateDummyReadPC, kStateDummyReadStack, kStatePopData, kStateAFromDataSetNZ); return true;

        // JSR reads the target's low byte, touches the stack, pushes the address of its last
        // byte and only then reads the high byte.
        case 0x20:
            Emit(kStateReadAddrLo, kStateDummyReadStack, kStatePushPCH, kStatePushPCL, kStateReadAddrHi,
                 kStateJumpAddr);
            return true;

        // RTS reads the pulled address before incrementing it.
        case 0x60:
            Emit(kStateDummyReadPC, kStateDummyReadStack, kStatePopPCL, kStatePopPCH, kStateDummyReadPCInc);
            return true;

        case 0x40:
            Emit(kStateDummyReadPC, kStateDummyReadStack, kStatePopData, kStatePFromDataRti, kStatePopPCL,
                 kStatePopPCH);
            return true;

        case 0x4C: Emit(kStateReadAddrLo, kStateReadAddrHi, kStateJumpAddr); return true;

        // The NMOS part does not carry into the pointer's high byte.
        case 0x6C:
            Emit(kStateReadAddrLo, kStateReadAddrHi, kStateReadData, kStateReadPtrHiWrap, kStateJumpAddr);
            return true;

        case 0x10: case 0x30: case 0x50: case 0x70: case 0x90: case 0xB0: case 0xD0: case 0xF0: {
            static constexpr uint8 kBranches[8] = {kStateBranchIfNotN, kStateBranchIfN, kStateBranchIfNotV,
                                                   kStateBranchIfV,    kStateBranchIfNotC, kStateBranchIfC,
                                                   kStateBranchIfNotZ, kStateBranchIfZ};
            Emit(kStateReadImm, kBranches[opcode >> 5], kStateBranchPageFix);
            return true;
        }

        case 0x18: Emit(kStateClc, kStateDummyReadPC); return true;
        case 0x38: Emit(kStateSec, kStateDummyReadPC); return true;
        case 0x58: Emit(kStateCli, kStateDummyReadPC); return true;
        case 0x78: Emit(kStateSei, kStateDummyReadPC); return true;
        case 0xB8: Emit(kStateClv, kStateDummyReadPC); return true;
        case 0xD8: Emit(kStateCld, kStateDummyReadPC); return true;
        case 0xF8: Emit(kStateSed, kStateDummyReadPC); return true;

        case 0xAA: Emit(kStateDataFromA, kStateSetNZ, kStateXFromData, kStateDummyReadPC); return true;
        case 0xA8: Emit(kStateDataFromA, kStateSetNZ, kStateYFromData, kStateDummyReadPC); return true;
        case 0x8A: Emit(kStateDataFromX, kStateAFromDataSetNZ, kStateDummyReadPC); return true;
        case 0x98: Emit(kStateDataFromY, kStateAFromDataSetNZ, kStateDummyReadPC); return true;
        case 0xBA: Emit(kStateDataFromS, kStateSetNZ, kStateXFromData, kStateDummyReadPC); return true;
        case 0x9A: Emit(kStateDataFromX, kStateSFromData, kStateDummyReadPC); return true;
        case 0xE8: Emit(kStateInx); return true;
        case 0xCA: Emit(kStateDex); return true;
        case 0xC8: Emit(kStateDataFromY, kStateInc, kStateYFromData, kStateDummyReadPC); return true;
        case 0x88: Emit(kStateDataFromY, kStateDec, kStateYFromData, kStateDummyReadPC); return true;
        case 0xEA: Emit(kStateDummyReadPC); return true;
    }

    return false;
}

// ---- the undocumented NMOS opcodes ----------------------------------------------------------

bool QVCPUDecoderGenerator6502::DecodeInsn6502Ill(uint8 opcode) {
    // SLO RLA SRE RRA DCP ISC: a read-modify-write followed by an ALU operation.
    const uint8 group = opcode >> 5;
    const uint8 mode = (opcode >> 2) & 7;
    if ((opcode & 0x03) == 0x03 && group != 4 && group != 5 && mode != kImm) {
        DecodeRmwAddress(mode);
        switch (group) {
            case 0: Emit(kStateWriteData, kStateAsl, kStateWriteData, kStateOra); break;
            case 1: Emit(kStateWriteData, kStateRol, kStateWriteData, kStateAnd, kStateAFromData); break;
            case 2: Emit(kStateWriteData, kStateLsr, kStateWriteData, kStateEor); break;
            case 3: Emit(kStateWriteData, kStateRor, kStateAdc, kStateWriteData); break;
            case 6: Emit(kStateWriteData, kStateDec, kStateCmp, kStateWriteData); break;
            case 7: Emit(kStateWriteData, kStateInc, kStateWriteData, kStateSbc); break;
        }
        return true;
    }

    switch (opcode) {
        // SAX
        case 0x83:
            Emit(kStateReadAddrLo, kStateReadAddrAddX, kStateReadData, kStateReadZpPtrHi, kStateDataFromX,
                 kStateDataAndA, kStateWriteData);
            return true;
        case 0x87: Emit(kStateReadAddrLo, kStateDataFromX, kStateDataAndA, kStateWriteData); return true;
        case 0x8F:
            Emit(kStateReadAddrLo, kStateReadAddrHi, kStateDataFromX, kStateDataAndA, kStateWriteData);
            return true;
        case 0x97:
            Emit(kStateReadAddrLo, kStateReadAddrAddY, kStateDataFromX, kStateDataAndA, kStateWriteData);
            return true;

        // LAX
        case 0xA3: DecodeReadIndX(); Emit(kStateSetNZ, kStateXFromData, kStateAFromData); return true;
        case 0xA7: DecodeReadZp(); Emit(kStateSetNZ, kStateXFromData, kStateAFromData); return true;
        case 0xAF: DecodeReadAbs(); Emit(kStateSetNZ, kStateXFromData, kStateAFromData); return true;
        case 0xB3: DecodeReadIndY(); Emit(kStateSetNZ, kStateXFromData, kStateAFromData); return true;
        case 0xB7: DecodeReadZpY(); Emit(kStateSetNZ, kStateXFromData, kStateAFromData); return true;
        case 0xBF: DecodeReadAbsY(); Emit(kStateSetNZ, kStateXFromData, kStateAFromData); return true;

        case 0x0B: case 0x2B: Emit(kStateReadImm, kStateAnc, kStateAFromData); return true;
        case 0x4B: Emit(kStateReadImm, kStateAnd, kStateLsr, kStateAFromData); return true;
        case 0x6B: Emit(kStateReadImm, kStateArr); return true;
        case 0x8B: Emit(kStateReadImm, kStateXaa); return true;
        // LXA: A = X = (A OR magic) AND operand. X is loaded with the operand first so that Xaa,
        // which also ANDs X in, gives that value.
        case 0xAB: Emit(kStateReadImm, kStateXFromData, kStateXaa, kStateDataFromA, kStateXFromData); return true;
        case 0xCB: Emit(kStateReadImm, kStateSbx); return true;
        case 0xEB: Emit(kStateReadImm, kStateSbc); return true;

        // SHA SHX SHY TAS: the value is the register AND (base high byte + 1), and on an index
        // carry that value also becomes the address's high byte. The fix-up cycle reads the
        // uncarried address as any indexed store does.
        case 0x93:
            Emit(kStateReadAddrLo, kStateReadData, kStateReadZpPtrHiSha, kStateReadAddr2, kStateWriteData);
            return true;
        case 0x9F: Emit(kStateReadAddrLo, kStateReadAddrHiSha, kStateReadAddr2, kStateWriteData); return true;
        case 0x9E: Emit(kStateReadAddrLo, kStateReadAddrHiShx, kStateReadAddr2, kStateWriteData); return true;
        case 0x9C: Emit(kStateReadAddrLo, kStateReadAddrHiShy, kStateReadAddr2, kStateWriteData); return true;
        case 0x9B:
            Emit(kStateReadAddrLo, kStateReadAddrHiSha, kStateTas, kStateReadAddr2, kStateWriteData);
            return true;

        case 0xBB: DecodeReadAbsY(); Emit(kStateLas); return true;

        // NOPs of every addressing mode make that mode's reads.
        case 0x80: case 0x82: case 0x89: case 0xC2: case 0xE2: Emit(kStateReadImm); return true;
        case 0x04: case 0x44: case 0x64: DecodeReadZp(); return true;
        case 0x0C: DecodeReadAbs(); return true;
        case 0x14: case 0x34: case 0x54: case 0x74: case 0xD4: case 0xF4: DecodeReadZpX(); return true;
        case 0x1C: case 0x3C: case 0x5C: case 0x7C: case 0xDC: case 0xFC: DecodeReadAbsX(); return true;
        case 0x1A: case 0x3A: case 0x5A: case 0x7A: case 0xDA: case 0xFA: Emit(kStateDummyReadPC); return true;
    }

    // The twelve JAM opcodes.
    return false;
}

// ---- the 65C02 ------------------------------------------------------------------------------

bool QVCPUDecoderGenerator6502::DecodeInsn65C02(uint8 opcode) {
    const uint8 group = opcode >> 5;

    // ADC and SBC: decimal mode takes one more cycle, which reads the effective address again.
    if ((opcode & 0x03) == 0x01 && (group == 3 || group == 7)) {
        switch ((AluMode)((opcode >> 2) & 7)) {
            case kIndX: DecodeReadIndX(); break;
            case kZp: DecodeReadZp(); break;
            case kImm: Emit(kStateReadImm); break;
            case kAbs: DecodeReadAbs(); break;
            case kIndY: DecodeReadIndY(); break;
            case kZpX: DecodeReadZpX(); break;
            case kAbsY: DecodeReadAbsY(); break;
            case kAbsX: DecodeReadAbsX(); break;
        }
        Emit(group == 3 ? kStateAdcC02 : kStateSbcC02, kStateDummyReadAddr);
        return true;
    }

    // Read-modify-write on memory reads the operand twice instead of writing it back. The
    // shifts take the abs,X fix-up cycle only on a carry; INC and DEC always.
    if ((opcode & 0x07) == 0x06 && kRmwOps[group]) {
        switch ((opcode >> 3) & 3) {
            case 0: DecodeReadZp(); break;
            case 1: DecodeReadAbs(); break;
            case 2: DecodeReadZpX(); break;
            case 3:
                Emit(kStateReadAddrLo, kStateReadAddrHiAddX,
                     group >= 6 ? kStateDummyReadPCM1 : kStateReadAddr2SkipSameC02, kStateReadData);
                break;
        }
        Emit(kStateReadData, kRmwOps[group], kStateWriteData);
        return true;
    }

    switch (opcode) {
        // (zp)
        case 0x12: case 0x32: case 0x52: case 0x72: case 0xB2: case 0xD2: case 0xF2:
            DecodeReadInd();
            switch (group) {
                case 0: Emit(kStateOra); break;
                case 1: Emit(kStateAnd, kStateAFromData); break;
                case 2: Emit(kStateEor); break;
                case 3: Emit(kStateAdcC02, kStateDummyReadAddr); break;
                case 5: Emit(kStateAFromDataSetNZ); break;
                case 6: Emit(kStateCmp); break;
                case 7: Emit(kStateSbcC02, kStateDummyReadAddr); break;
            }
            return true;
        case 0x92:
            Emit(kStateReadAddrLo, kStateReadData, kStateReadZpPtrHi);
            EmitHistoryEA();
            Emit(kStateWriteA);
            return true;

        case 0x04: Emit(kStateReadAddrLo, kStateReadData, kStateReadData, kStateTsb, kStateWriteData); return true;
        case 0x0C:
            Emit(kStateReadAddrLo, kStateReadAddrHi, kStateReadData, kStateReadData, kStateTsb, kStateWriteData);
            return true;
        case 0x14: Emit(kStateReadAddrLo, kStateReadData, kStateReadData, kStateTrb, kStateWriteData); return true;
        case 0x1C:
            Emit(kStateReadAddrLo, kStateReadAddrHi, kStateReadData, kStateReadData, kStateTrb, kStateWriteData);
            return true;

        case 0x1A: Emit(kStateDataFromA, kStateInc, kStateDummyReadPC, kStateAFromData); return true;
        case 0x3A: Emit(kStateDataFromA, kStateDec, kStateDummyReadPC, kStateAFromData); return true;

        case 0x34: DecodeReadZpX(); Emit(kStateBitNV, kStateBitZ); return true;
        case 0x3C: DecodeReadAbsX(); Emit(kStateBitNV, kStateBitZ); return true;
        case 0x89: Emit(kStateReadImm, kStateTsb); return true;  // Z only; the OR result is dropped

        case 0x5A: Emit(kStateDataFromY, kStateDummyReadPC, kStatePushData); return true;
        case 0xDA: Emit(kStateDataFromX, kStateDummyReadPC, kStatePushData); return true;
        case 0x7A:
            Emit(kStateDummyReadPC, kStateDummyReadStack, kStatePopData, kStateSetNZ, kStateYFromData);
            return true;
        case 0xFA:
            Emit(kStateDummyReadPC, kStateDummyReadStack, kStatePopData, kStateSetNZ, kStateXFromData);
            return true;

        case 0x64: Emit(kStateDataZero, kStateReadAddrLo, kStateWriteData); return true;
        case 0x74: Emit(kStateReadAddrLo, kStateReadAddrAddX, kStateDataZero, kStateWriteData); return true;
        case 0x9C: Emit(kStateDataZero, kStateReadAddrLo, kStateReadAddrHi, kStateWriteData); return true;
        case 0x9E:
            Emit(kStateDataZero, kStateReadAddrLo, kStateReadAddrHiAddX, kStateDummyReadPCM1, kStateWriteData);
            return true;

        case 0x80: Emit(kStateReadImm, kStateBranchAlways, kStateBranchPageFix); return true;

        // JMP (abs) carries into the pointer's high byte; the cycle before that read puts out
        // the pointer with its low byte + 1 and no carry. JMP (abs,X) reads the low operand byte
        // again while adding X.
        case 0x6C:
            Emit(kStateReadAddrLo, kStateReadAddrHi, kStateReadData, kStateDummyReadAddrInc, kStateReadPtrHi,
                 kStateJumpAddr);
            return true;
        case 0x7C:
            Emit(kStateReadAddrLo, kStateReadAddrHiAddX, kStateDummyReadPCM2, kStateReadData, kStateReadPtrHi,
                 kStateJumpAddr);
            return true;

        case 0xCB: Emit(kStateHaltWai); return true;
        case 0xDB: Emit(kStateHaltStp); return true;

        // Opcodes the 65C02 does not define are NOPs of fixed length with the reads of the mode
        // their encoding suggests; $42 is one of them (a two-byte NOP, as the other $x2).
        case 0x02: case 0x22: case 0x42: case 0x62: case 0x82: case 0xC2: case 0xE2: Emit(kStateReadImm); return true;
        case 0x44: DecodeReadZp(); return true;
        case 0x54: case 0xD4: case 0xF4: DecodeReadZpX(); return true;
        case 0xDC: case 0xFC: Emit(kStateReadImm, kStateReadImm, kStateDummyReadPCM1); return true;
        case 0x5C:  // eight cycles
            Emit(kStateReadImm, kStateReadImm, kStateDummyReadPC, kStateDummyReadPC, kStateDummyReadPC,
                 kStateDummyReadPC, kStateDummyReadPC);
            return true;
    }

    // RMB SMB BBR BBS: the zero-page operand is read twice; BBR and BBS take five cycles, one
    // more when taken and another when the target is in another page.
    if ((opcode & 0x0F) == 0x07) {
        Emit(kStateReadAddrLo, kStateReadData, kStateReadData, opcode & 0x80 ? kStateSmb : kStateRmb,
             kStateWriteData);
        return true;
    }
    if ((opcode & 0x0F) == 0x0F) {
        Emit(kStateReadAddrLo, kStateReadData, kStateReadData, kStateReadBranchOffset,
             opcode & 0x80 ? kStateBbs : kStateBbr, kStateBranchPageFix);
        return true;
    }

    // $x3 and $xB: one-cycle, one-byte NOPs.
    if ((opcode & 0x07) == 0x03)
        return true;

    return false;
}

// ---- tables ---------------------------------------------------------------------------------

// Never entered by the co-processor core, which has no interrupt inputs; kept so that the
// table set is that of the chip.
void QVCPUDecoderGenerator6502::DecodeInterruptEntry(bool nmi) {
    Emit(kStateDummyReadPC, kStateDummyReadPC, kStatePushPCH, kStatePushPCL, kStateDataFromPIrq);
    if (mbDecoding65C02)
        Emit(kStateCld);
    Emit(kStatePushData, kStateSei, nmi ? kStateVectorNmi : kStateVectorIrq, kStateReadAddrLo, kStateReadAddrHi,
         kStateJumpAddr);
}

void QVCPUDecoderGenerator6502::RebuildTables(QVCPUDecoderTables6502& tables, bool breakOnBrk, bool history,
                                              bool breakpoints, bool is65C02, bool traceMode) {
    mbBreakOnBrk = breakOnBrk;
    mbHistory = history;
    mbDecoding65C02 = is65C02;
    mpDst = tables.mInsnHeap;
    uint8* const heap = tables.mInsnHeap;
    const uint8 end = breakpoints ? kStateStartInsnCheckBreak : kStateStartInsn;

    for (uint32 op = 0; op < 256; ++op) {
        tables.mInsnOffsets[op] = (uint16)(mpDst - heap);
        if (history)
            Emit(kStateAddHistory);

        bool decoded;
        if (is65C02)
            decoded = DecodeInsn65C02((uint8)op) || DecodeInsn6502((uint8)op) || DecodeInsn6502Ill((uint8)op);
        else
            decoded = DecodeInsn6502((uint8)op) || DecodeInsn6502Ill((uint8)op);
        if (!decoded)
            Emit(kStateJam);
        Emit(end);
    }

    tables.mInsnOffsets[QVCPUDecoderTables6502::kEntryNMI] = (uint16)(mpDst - heap);
    DecodeInterruptEntry(true);
    Emit(end);
    tables.mInsnOffsets[QVCPUDecoderTables6502::kEntryIRQ] = (uint16)(mpDst - heap);
    DecodeInterruptEntry(false);
    Emit(end);

    tables.mInsnHeapLength = (uint32)(mpDst - heap);

    // Every jump of the tables tries to enter a trace at its target.
    if (traceMode) {
        for (uint32 i = 0; i < tables.mInsnHeapLength; ++i) {
            if (heap[i] == kStateJumpAddr)
                heap[i] = kStateJumpAddrTrace;
        }
    }
}
