// Compiles the micro-operation programs of the 65C816. Instruction lengths and timings depend on
// the emulation flag, the accumulator and index widths and on whether the low byte of the direct
// page register is zero, so ten complete tables are compiled, one per combination that matters,
// and the CPU copies the matching one into its active table whenever E, M, X or D's low byte
// changes: no width is tested while running.
#include <algorithm>
#include <cpu/cpu.h>
#include <cpu/cpustates.h>
#include <cstring>

using namespace QV6502States;

namespace {

// The flags of the ten tables: D low byte not zero, emulation, 16-bit A, 16-bit index.
struct ModeInfo {
    bool mDpLowNonZero;
    bool mEmulation;
    bool mA16;
    bool mX16;
};

constexpr ModeInfo kModeInfo[10] = {
    {false, true, false, false}, {false, false, true, true}, {false, false, true, false},
    {false, false, false, true}, {false, false, false, false}, {true, true, false, false},
    {true, false, true, true},   {true, false, true, false},  {true, false, false, true},
    {true, false, false, false},
};

// Addressing modes of the ALU group and of the other memory instructions.
enum Mode : uint8 {
    kDpIndX,
    kDp,
    kImm,
    kAbs,
    kDpIndY,
    kDpX,
    kAbsY,
    kAbsX,
    kStackRel,
    kDpLongInd,
    kLong,
    kStackRelIndY,
    kDpInd,
    kDpLongIndY,
    kLongX,
    kDpY,
};

// The ALU group: bits 0-4 of the opcode give the addressing mode, bits 5-7 the operation.
Mode AluMode(uint8 opcode) {
    const bool odd = (opcode & 0x10) != 0;
    switch (opcode & 0x0F) {
        case 0x01: return odd ? kDpIndY : kDpIndX;
        case 0x02: return kDpInd;
        case 0x03: return odd ? kStackRelIndY : kStackRel;
        case 0x05: return odd ? kDpX : kDp;
        case 0x07: return odd ? kDpLongIndY : kDpLongInd;
        case 0x09: return odd ? kAbsY : kImm;
        case 0x0D: return odd ? kAbsX : kAbs;
        default: return odd ? kLongX : kLong;  // $xF
    }
}

bool IsAluOpcode(uint8 opcode) {
    switch (opcode & 0x0F) {
        case 0x01: case 0x03: case 0x05: case 0x07: case 0x09: case 0x0D: case 0x0F:
            return opcode != 0x89;  // BIT #imm sits where STA #imm would be
        case 0x02:
            return (opcode & 0x10) != 0;
        default:
            return false;
    }
}

// The direct page and the stack wrap inside bank 0, so the second byte of a 16-bit access in
// these modes does not carry into bank 1.
bool WrapsInBank0(Mode mode) {
    return mode == kDp || mode == kDpX || mode == kDpY || mode == kStackRel;
}

}  // namespace

// ---- address templates ----------------------------------------------------------------------
//
// Each leaves the effective address in bank:addr. A non-zero direct page low byte costs one
// internal cycle. In emulation mode with D's low byte zero the direct page behaves as the 6502's
// zero page: dp,X and dp,Y wrap inside it, and so does the pointer fetch of (dp); the pointer of
// (dp,X) is fetched inside its page whatever D is.

void QVCPUEmulator::Decode65816AddrDp(bool dpLowNonZero) {
    Emit(kStateReadAddrDp);
    if (dpLowNonZero)
        Emit(kStateReadImplied);
}

void QVCPUEmulator::Decode65816AddrDpX(bool dpLowNonZero, bool emulation) {
    Emit(emulation && !dpLowNonZero ? kStateReadAddrDpXInPage : kStateReadAddrDpX, kStateReadImplied);
    if (dpLowNonZero)
        Emit(kStateReadImplied);
}

void QVCPUEmulator::Decode65816AddrDpY(bool dpLowNonZero, bool emulation) {
    Emit(emulation && !dpLowNonZero ? kStateReadAddrDpYInPage : kStateReadAddrDpY, kStateReadImplied);
    if (dpLowNonZero)
        Emit(kStateReadImplied);
}

void QVCPUEmulator::Decode65816AddrDpIndX(bool dpLowNonZero, bool emulation) {
    Decode65816AddrDpX(dpLowNonZero, emulation);
    Emit(kStateRead816, emulation ? kStateReadIndAddrDpInPage : kStateReadIndAddrDp);
    EmitH();
}

void QVCPUEmulator::Decode65816AddrDpInd(bool dpLowNonZero, bool emulation) {
    Decode65816AddrDp(dpLowNonZero);
    Emit(kStateRead816, emulation && !dpLowNonZero ? kStateReadIndAddrDpInPage : kStateReadIndAddrDp);
    EmitH();
}

void QVCPUEmulator::Decode65816AddrDpIndY(bool dpLowNonZero, bool emulation, bool forceFixup) {
    Decode65816AddrDp(dpLowNonZero);
    Emit(kStateRead816, emulation && !dpLowNonZero ? kStateReadIndAddrDpInPage : kStateReadIndAddrDp,
         forceFixup ? kStateReadAddrAddYForced : kStateReadAddrAddY);
    EmitH();
}

void QVCPUEmulator::Decode65816AddrDpLongInd(bool dpLowNonZero) {
    Decode65816AddrDp(dpLowNonZero);
    Emit(kStateRead816, kStateReadIndAddrDpLongH, kStateReadIndAddrDpLongB);
    EmitH();
}

void QVCPUEmulator::Decode65816AddrDpLongIndY(bool dpLowNonZero) {
    Decode65816AddrDp(dpLowNonZero);
    Emit(kStateRead816, kStateReadIndAddrDpLongH, kStateReadIndAddrDpLongB, kStateAddrAddY);
    EmitH();
}

void QVCPUEmulator::Decode65816AddrStackRel() {
    Emit(kStateReadAddrSO, kStateReadImplied);
}

void QVCPUEmulator::Decode65816AddrStackRelInd() {
    Emit(kStateReadAddrSO, kStateReadImplied, kStateReadL816, kStateReadIndAddrData16, kStateReadAddrSOY);
    EmitH();
}

void QVCPUEmulator::Decode65816AddrAbs() {
    Emit(kStateReadAddrL16, kStateReadAddrH);
}

void QVCPUEmulator::Decode65816AddrAbsX(bool forceFixup) {
    Emit(kStateReadAddrL16, kStateReadAddrH16, forceFixup ? kStateReadAddrAddXForced : kStateReadAddrAddX);
}

void QVCPUEmulator::Decode65816AddrAbsY(bool forceFixup) {
    Emit(kStateReadAddrL16, kStateReadAddrH16, forceFixup ? kStateReadAddrAddYForced : kStateReadAddrAddY);
}

void QVCPUEmulator::Decode65816AddrAbsLong() {
    Emit(kStateReadAddrL, kStateReadAddrH, kStateReadAddrB);
}

void QVCPUEmulator::Decode65816AddrAbsLongX() {
    Emit(kStateReadAddrL, kStateReadAddrH, kStateReadAddrBX);
}

// ---- opcodes --------------------------------------------------------------------------------

bool QVCPUEmulator::Decode65C816(uint8 opcode, bool dpLowNonZero, bool emulation, bool a16, bool x16) {
    const bool dl = dpLowNonZero;

    // The address template of a memory mode. forceFixup: the indexed modes always take their
    // fix-up cycle (stores, read-modify-writes, 16-bit index).
    const auto address = [&](Mode mode, bool forceFixup) {
        switch (mode) {
            case kDpIndX: Decode65816AddrDpIndX(dl, emulation); break;
            case kDp: Decode65816AddrDp(dl); break;
            case kImm: break;
            case kAbs: Decode65816AddrAbs(); break;
            case kDpIndY: Decode65816AddrDpIndY(dl, emulation, forceFixup || x16); break;
            case kDpX: Decode65816AddrDpX(dl, emulation); break;
            case kAbsY: Decode65816AddrAbsY(forceFixup || x16); break;
            case kAbsX: Decode65816AddrAbsX(forceFixup || x16); break;
            case kStackRel: Decode65816AddrStackRel(); break;
            case kDpLongInd: Decode65816AddrDpLongInd(dl); break;
            case kLong: Decode65816AddrAbsLong(); break;
            case kStackRelIndY: Decode65816AddrStackRelInd(); break;
            case kDpInd: Decode65816AddrDpInd(dl, emulation); break;
            case kDpLongIndY: Decode65816AddrDpLongIndY(dl); break;
            case kLongX: Decode65816AddrAbsLongX(); break;
            case kDpY: Decode65816AddrDpY(dl, emulation); break;
        }
    };

    // Address and operand of a read instruction; 16-bit operands land in data16.
    const auto readOperand = [&](Mode mode, bool wide) {
        if (mode == kImm) {
            if (wide)
                Emit(kStateReadImmL16, kStateReadImmH16);
            else
                Emit(kStateReadImm);
            return;
        }
        address(mode, false);
        if (wide)
            Emit(kStateReadL16, WrapsInBank0(mode) ? kStateReadH16_DpBug : kStateReadH16);
        else
            Emit(kStateRead816);
    };

    // A store of A, X, Y or zero (source given as its 8-bit and 16-bit micro-operations); 16-bit
    // stores write the low byte first.
    const auto store = [&](Mode mode, bool wide, uint8 src8, uint8 src16) {
        address(mode, true);
        if (wide)
            Emit(src16, kStateWriteL16, WrapsInBank0(mode) ? kStateWriteH16_DpBug : kStateWriteH16);
        else
            Emit(src8, kStateWrite816);
    };

    // Read-modify-write on memory. Emulation mode writes the unmodified byte back before the
    // result, as the 6502 does; native mode spends an internal cycle instead, and a 16-bit
    // result is written high byte first.
    const auto rmw = [&](Mode mode, uint8 op8, uint8 op16, bool dummyIsImplied) {
        address(mode, true);
        if (a16) {
            const bool dp = mode == kDp || mode == kDpX;
            Emit(kStateReadL16, dp ? kStateReadH16_DpBug : kStateReadH16, op16, kStateReadImplied,
                 dp ? kStateWriteH16_DpBug : kStateWriteH16, kStateWriteL16);
        } else if (emulation) {
            Emit(kStateRead816, kStateWrite816, op8, kStateWrite816);
        } else {
            Emit(kStateRead816, dummyIsImplied ? kStateReadImplied : kStateRead816, op8, kStateWrite816);
        }
    };

    const auto accumulator = [&](uint8 op8, uint8 op16) {
        if (a16)
            Emit(kStateAtoD16, op16, kStateReadImplied, kStateD16toA);
        else
            Emit(kStateAtoD, op8, kStateReadImplied, kStateDtoA);
    };

    // N and Z from the data byte, then the byte into A, X or Y: one operation, as the 6502 has it.
    const auto setSZTo = [&](uint8 dst8) {
        switch (dst8) {
            case kStateDtoA: Emit(kStateDSetSZToA); break;
            case kStateDtoX: Emit(kStateDSetSZToX); break;
            case kStateDtoY: Emit(kStateDSetSZToY); break;
            default: Emit(kStateDSetSZ, dst8); break;
        }
    };

    // Register transfers and increments: 8 or 16 bits by the destination's width.
    const auto transfer = [&](bool wide, uint8 src8, uint8 src16, uint8 dst8, uint8 dst16) {
        if (wide) {
            Emit(src16, kStateD16SetSZ, dst16, kStateReadImplied);
        } else {
            Emit(src8);
            setSZTo(dst8);
            Emit(kStateReadImplied);
        }
    };
    const auto step = [&](bool wide, uint8 src8, uint8 src16, uint8 op8, uint8 op16, uint8 dst8, uint8 dst16) {
        if (wide)
            Emit(src16, op16, dst16, kStateReadImplied);
        else
            Emit(src8, op8, dst8, kStateReadImplied);
    };

    // Pull: two internal cycles, then the stack reads.
    const auto pull = [&](bool wide, uint8 dst8, uint8 dst16) {
        EmitV();
        Emit(kStateReadImplied, kStateReadImplied);
        if (wide) {
            Emit(kStatePopL16, kStatePopH16, kStateD16SetSZ, dst16);
        } else {
            Emit(emulation ? kStatePop : kStatePop816);
            setSZTo(dst8);
        }
    };

    // Emulation mode keeps SH at 1 between instructions, so its 8-bit pushes are the 6502's.
    const auto push8 = emulation ? kStatePush : kStatePush816;
    const auto push = [&](bool wide, uint8 src8, uint8 src16) {
        if (wide)
            Emit(src16, kStateReadImplied, kStatePushH16, kStatePushL16);
        else
            Emit(src8, kStateReadImplied, push8);
    };

    // ---- the ALU group
    if (IsAluOpcode(opcode)) {
        const Mode mode = AluMode(opcode);
        switch (opcode >> 5) {
            case 0: readOperand(mode, a16); Emit(a16 ? kStateOr16 : kStateOr); return true;
            case 1:
                readOperand(mode, a16);
                if (a16)
                    Emit(kStateAnd16, kStateD16toA);
                else
                    Emit(kStateAnd, kStateDtoA);
                return true;
            case 2: readOperand(mode, a16); Emit(a16 ? kStateXor16 : kStateXor); return true;
            // The 65C816 takes no extra cycle in decimal mode: Nop stands where the 65C02 has it.
            case 3:
                readOperand(mode, a16);
                if (a16)
                    Emit(kStateAdc16);
                else
                    Emit(kStateC02_Adc, kStateNop);
                return true;
            case 4:
                if (mode == kImm)
                    return false;
                store(mode, a16, kStateAtoD, kStateAtoD16);
                return true;
            case 5:
                readOperand(mode, a16);
                if (a16)
                    Emit(kStateD16SetSZ, kStateD16toA);
                else
                    setSZTo(kStateDtoA);
                return true;
            case 6: readOperand(mode, a16); Emit(a16 ? kStateCmp16 : kStateCmp); return true;
            case 7:
                readOperand(mode, a16);
                if (a16)
                    Emit(kStateSbc16);
                else
                    Emit(kStateC02_Sbc, kStateNop);
                return true;
        }
    }

    // ---- shifts, rotates, INC and DEC on memory: $x6, $xE with bits 5-7 not 4 or 5
    static constexpr uint8 kRmw8[8] = {kStateAsl, kStateRol, kStateLsr, kStateRor, 0, 0, kStateDec, kStateInc};
    static constexpr uint8 kRmw16[8] = {kStateAsl16, kStateRol16, kStateLsr16, kStateRor16,
                                        0,           0,           kStateDec16, kStateInc16};
    if (((opcode & 0x0F) == 0x06 || (opcode & 0x0F) == 0x0E) && (opcode >> 5) != 4 && (opcode >> 5) != 5) {
        const uint8 k = opcode >> 5;
        static constexpr Mode kModes[4] = {kDp, kAbs, kDpX, kAbsX};
        const Mode mode = kModes[(opcode >> 3) & 3];  // bit 3: absolute, bit 4: indexed
        // The internal cycle of INC, DEC and ROR abs,X reads at PC; the others re-read the operand.
        const bool implied = k >= 6 || opcode == 0x7E;
        rmw(mode, kRmw8[k], kRmw16[k], implied);
        return true;
    }

    switch (opcode) {
        // ---- accumulator shifts, INC A, DEC A
        case 0x0A: case 0x2A: case 0x4A: case 0x6A: accumulator(kRmw8[opcode >> 5], kRmw16[opcode >> 5]); return true;
        case 0x1A: accumulator(kStateInc, kStateInc16); return true;
        case 0x3A: accumulator(kStateDec, kStateDec16); return true;

        // ---- TSB, TRB, BIT, STZ
        case 0x04: rmw(kDp, kStateTsb, kStateTsb16, false); return true;
        case 0x0C: rmw(kAbs, kStateTsb, kStateTsb16, false); return true;
        case 0x14: rmw(kDp, kStateTrb, kStateTrb16, false); return true;
        case 0x1C: rmw(kAbs, kStateTrb, kStateTrb16, false); return true;
        case 0x24: case 0x2C: case 0x34: case 0x3C: {
            static constexpr Mode kModes[4] = {kDp, kAbs, kDpX, kAbsX};
            readOperand(kModes[(opcode >> 3) & 3], a16);
            Emit(a16 ? kStateD16SetSV : kStateDSetSV);
            return true;
        }
        case 0x89:  // only Z; the OR result is dropped
            readOperand(kImm, a16);
            Emit(a16 ? kStateTsb16 : kStateTsb);
            return true;
        case 0x64: store(kDp, a16, kState0toD, kState0toD16); return true;
        case 0x74: store(kDpX, a16, kState0toD, kState0toD16); return true;
        case 0x9C: store(kAbs, a16, kState0toD, kState0toD16); return true;
        case 0x9E: store(kAbsX, a16, kState0toD, kState0toD16); return true;

        // ---- LDX, LDY, CPX, CPY, STX, STY
        case 0xA2: case 0xA6: case 0xB6: case 0xAE: case 0xBE: {
            const Mode mode = opcode == 0xA2   ? kImm
                              : opcode == 0xA6 ? kDp
                              : opcode == 0xB6 ? kDpY
                              : opcode == 0xAE ? kAbs
                                               : kAbsY;
            readOperand(mode, x16);
            if (x16)
                Emit(kStateD16SetSZ, kStateD16toX);
            else
                setSZTo(kStateDtoX);
            return true;
        }
        case 0xA0: case 0xA4: case 0xB4: case 0xAC: case 0xBC: {
            const Mode mode = opcode == 0xA0   ? kImm
                              : opcode == 0xA4 ? kDp
                              : opcode == 0xB4 ? kDpX
                              : opcode == 0xAC ? kAbs
                                               : kAbsX;
            readOperand(mode, x16);
            if (x16)
                Emit(kStateD16SetSZ, kStateD16toY);
            else
                setSZTo(kStateDtoY);
            return true;
        }
        case 0xE0: readOperand(kImm, x16); Emit(x16 ? kStateCmpX16 : kStateCmpX); return true;
        case 0xE4: readOperand(kDp, x16); Emit(x16 ? kStateCmpX16 : kStateCmpX); return true;
        case 0xEC: readOperand(kAbs, x16); Emit(x16 ? kStateCmpX16 : kStateCmpX); return true;
        case 0xC0: readOperand(kImm, x16); Emit(x16 ? kStateCmpY16 : kStateCmpY); return true;
        case 0xC4: readOperand(kDp, x16); Emit(x16 ? kStateCmpY16 : kStateCmpY); return true;
        case 0xCC: readOperand(kAbs, x16); Emit(x16 ? kStateCmpY16 : kStateCmpY); return true;
        case 0x86: store(kDp, x16, kStateXtoD, kStateXtoD16); return true;
        case 0x96: store(kDpY, x16, kStateXtoD, kStateXtoD16); return true;
        case 0x8E: store(kAbs, x16, kStateXtoD, kStateXtoD16); return true;
        case 0x84: store(kDp, x16, kStateYtoD, kStateYtoD16); return true;
        case 0x94: store(kDpX, x16, kStateYtoD, kStateYtoD16); return true;
        case 0x8C: store(kAbs, x16, kStateYtoD, kStateYtoD16); return true;

        // ---- BRK and COP: seven cycles in emulation mode, eight in native mode (which pushes
        // K). Both clear D and K and fetch their vector from bank 0.
        case 0x00:
            if (mbStopOnBRK)
                Emit(kStateHalt);
            if (emulation)
                Emit(kStateReadImm, kStatePushPCH816, kStatePushPCL816, kStatePtoD_B1, kStatePush816,
                     kState816_SetI_ClearD, kStateIRQVecToPC);
            else
                Emit(kStateReadImm, kStatePushK, kStatePushPCH816, kStatePushPCL816, kStatePtoD, kStatePush816,
                     kState816_SetI_ClearD, kState816_NatBRKVecToPC);
            Emit(kStateReadAddrL, kStateReadAddrH, kStateAddrToPC);
            return true;
        case 0x02:
            Emit(kStateReadImm);
            if (!emulation)
                Emit(kStatePushK);
            Emit(kStatePushPCH816, kStatePushPCL816, kStatePtoD, kStatePush816, kState816_SetI_ClearD,
                 emulation ? kState816_EmuCOPVecToPC : kState816_NatCOPVecToPC, kStateReadAddrL, kStateReadAddrH,
                 kStateAddrToPC);
            if (mbStepOverStatesNeeded)
                Emit(kStateStepOver);
            return true;

        // ---- stack
        case 0x08: EmitV(); Emit(kStatePtoD, kStateReadImplied, push8); return true;
        case 0x28:
            EmitV();
            Emit(kStateReadImplied, kStateReadImplied);
            if (emulation)
                Emit(kStatePop, kStateDtoP);
            else
                Emit(kStatePop816, kStateDtoP816);
            return true;
        case 0x48: EmitV(); push(a16, kStateAtoD, kStateAtoD16); return true;
        case 0x5A: EmitV(); push(x16, kStateYtoD, kStateYtoD16); return true;
        case 0xDA: push(x16, kStateXtoD, kStateXtoD16); return true;
        case 0x68: pull(a16, kStateDtoA, kStateD16toA); return true;
        case 0x7A: pull(x16, kStateDtoY, kStateD16toY); return true;
        case 0xFA: pull(x16, kStateDtoX, kStateD16toX); return true;
        case 0x0B: EmitV(); Emit(kStateDPtoD16, kStateReadImplied, kStatePushH16, kStatePushL16); return true;
        case 0x2B:
            EmitV();
            Emit(kStateReadImplied, kStateReadImplied, kStatePopL16, kStatePopH16, kStateD16SetSZ, kStateD16toDP);
            return true;
        case 0x4B: case 0x8B:  // PHK, PHB: three cycles like the other register pushes
            EmitV();
            Emit(opcode == 0x4B ? kStateKtoD : kStateBtoD, kStateReadImplied, push8);
            return true;
        case 0xAB:
            EmitV();
            Emit(kStateReadImplied, kStateReadImplied, kStatePop816, kStateDSetSZ, kStateDtoB);
            return true;
        case 0xF4: EmitV(); Emit(kStateReadImmL16, kStateReadImmH16, kStatePushH16, kStatePushL16); return true;
        case 0xD4:
            EmitV();
            Emit(kStateReadAddrDp);
            if (dl)
                Emit(kStateReadImplied);
            Emit(kStateReadL16, kStateReadH16_NoCarry, kStatePushH16, kStatePushL16);
            return true;
        case 0x62:
            Emit(kStateReadImmL16, kStateReadImmH16, kState816_Per, kStateReadImplied, kStatePushH16, kStatePushL16);
            return true;

        // ---- jumps, calls and returns
        case 0x20:  // JSR abs: the internal cycle comes before the pushes
            Emit(kStateReadAddrL, kStateReadAddrH);
            EmitV();
            Emit(kStateReadImplied);
            if (emulation)
                Emit(kStatePushPCHM1, kStatePushPCLM1);
            else
                Emit(kStatePushPCHM1_816, kStatePushPCLM1_816);
            Emit(kStateAddrToPC);
            if (mbStepOverStatesNeeded)
                Emit(kStateStepOver);
            if (mbPathfindingEnabled)
                Emit(kStateMarkPathStart);
            return true;
        case 0x22:
            EmitV();
            Emit(kStateReadAddrL, kStateReadAddrH, kStatePushK, kStateReadImplied, kStateReadAddrB,
                 kStatePushPCHM1_816, kStatePushPCLM1_816, kState816_LongAddrToPC);
            if (mbStepOverStatesNeeded)
                Emit(kStateStepOver);
            if (mbPathfindingEnabled)
                Emit(kStateMarkPathStart);
            return true;
        case 0xFC:
            EmitV();
            Emit(kStateReadAddrL16, kStatePushPCH816, kStatePushPCL816, kStateReadAddrHX16, kStateReadImplied,
                 kState816_SetBankPBR, kStateRead816, kStateReadIndAddr16, kStateAddrToPC);
            if (mbStepOverStatesNeeded)
                Emit(kStateStepOver);
            if (mbPathfindingEnabled)
                Emit(kStateMarkPathStart);
            return true;
        case 0x60:  // RTS: two internal cycles, the pulls, then one more internal cycle
            Emit(kStateReadImplied, kStateReadImplied);
            if (emulation)
                Emit(kStatePopPCL, kStatePopPCHP1);
            else
                Emit(kStatePopPCL816, kStatePopPCHP1_816);
            Emit(kStateReadImplied);
            return true;
        case 0x6B:
            Emit(kStateReadImplied, kStateReadImplied, kStatePopPCL816, kStatePopPCHP1_816, kStatePopK);
            return true;
        case 0x40:
            EmitV();
            Emit(kStateReadImplied, kStateReadImplied);
            if (emulation)
                Emit(kStatePop, kStateDtoP_noICheck, kStatePopPCL816, kStatePopPCH816);
            else
                Emit(kStatePop816, kStateDtoP816_noICheck, kStatePopPCL816, kStatePopPCH816, kStatePopK);
            return true;
        case 0x4C:
            Emit(kStateReadAddrL, kStateReadAddrH);
            EmitV();
            Emit(kStateAddrToPC);
            return true;
        case 0x5C: Emit(kStateReadAddrL, kStateReadAddrH, kStateReadAddrB, kState816_LongAddrToPC); return true;
        case 0x6C:
            Emit(kStateReadAddrL16, kStateReadAddrH, kState816_SetBank0, kStateRead816, kStateReadIndAddr16,
                 kStateAddrToPC);
            return true;
        case 0x7C:
            Emit(kStateReadAddrL16, kStateReadAddrHX16, kStateReadImplied, kState816_SetBankPBR, kStateRead816,
                 kStateReadIndAddr16, kStateAddrToPC);
            return true;
        case 0xDC:
            Emit(kStateReadAddrL16, kStateReadAddrH, kState816_SetBank0, kStateReadL816, kStateReadIndAddrData16,
                 kStateReadIndAddrB, kState816_LongAddrToPC);
            return true;

        // ---- branches. Only emulation mode adds a cycle when the target lies in another page;
        // in native mode the state after the branch is a Nop that the branch may skip.
        case 0x10: case 0x30: case 0x50: case 0x70: case 0x90: case 0xB0: case 0xD0: case 0xF0: case 0x80: {
            static constexpr uint8 kBranches[8] = {kStateJns, kStateJs, kStateJno, kStateJo,
                                                   kStateJnc, kStateJc, kStateJnz, kStateJz};
            uint8 jcc;
            if (opcode == 0x80)
                jcc = mbPathfindingEnabled ? kStateJAddToPath : kStateJ;
            else
                jcc = kBranches[opcode >> 5] + (mbPathfindingEnabled ? kStateJsAddToPath - kStateJs : 0);
            Emit(kStateReadImm, jcc, emulation ? kStateJccFalseRead : kStateNop);
            return true;
        }
        case 0x82:
            Emit(kStateReadImmL16, kStateReadImmH16, mbPathfindingEnabled ? kStateJ16AddToPath : kStateJ16);
            return true;

        // ---- block moves: seven cycles a byte
        case 0x44: case 0x54:
            Emit(kStateReadImm, kStateDtoB, kStateReadAddrB, kState816_MoveRead,
                 opcode == 0x44 ? kState816_MoveWriteP : kState816_MoveWriteN, kStateRead816, kStateRead816);
            return true;

        // ---- flags
        case 0x18: Emit(kStateCLC, kStateReadImplied); return true;
        case 0x38: Emit(kStateSEC, kStateReadImplied); return true;
        case 0x58: Emit(kStateCLI, kStateReadImplied); return true;
        case 0x78: Emit(kStateSEI, kStateReadImplied); return true;
        case 0xB8: Emit(kStateCLV, kStateReadImplied); return true;
        case 0xD8: Emit(kStateCLD, kStateReadImplied); return true;
        case 0xF8: Emit(kStateSED, kStateReadImplied); return true;
        case 0xC2: Emit(kStateReadImm, kStateRep); return true;
        case 0xE2: Emit(kStateReadImm, kStateSep); return true;

        // ---- transfers
        case 0xAA: transfer(x16, kStateAtoD, kStateAtoD16, kStateDtoX, kStateD16toX); return true;
        case 0xA8: transfer(x16, kStateAtoD, kStateAtoD16, kStateDtoY, kStateD16toY); return true;
        case 0xBA: transfer(x16, kStateStoD, kStateStoD16, kStateDtoX, kStateD16toX); return true;
        case 0x9B: transfer(x16, kStateXtoD, kStateXtoD16, kStateDtoY, kStateD16toY); return true;
        case 0xBB: transfer(x16, kStateYtoD, kStateYtoD16, kStateDtoX, kStateD16toX); return true;
        case 0x8A: transfer(a16, kStateXtoD, kStateXtoD16, kStateDtoA, kStateD16toA); return true;
        case 0x98: transfer(a16, kStateYtoD, kStateYtoD16, kStateDtoA, kStateD16toA); return true;
        case 0x9A:
            if (emulation) {
                Emit(kStateXtoD, kStateDtoS, kStateReadImplied);
            } else {
                Emit(kStateXtoD16, kStateD16toS);
                EmitV();
                Emit(kStateReadImplied);
            }
            return true;
        case 0x1B:
            Emit(kStateAtoD16, kStateD16toS);
            EmitV();
            Emit(kStateReadImplied);
            return true;
        case 0x3B: Emit(kStateStoD16, kStateD16SetSZ, kStateD16toA, kStateReadImplied); return true;
        case 0x5B: Emit(kStateAtoD16, kStateD16toDP, kStateD16SetSZ, kStateReadImplied); return true;
        case 0x7B: Emit(kStateDPtoD16, kStateD16SetSZ, kStateD16toA, kStateReadImplied); return true;

        case 0xE8: step(x16, kStateXtoD, kStateXtoD16, kStateInc, kStateInc16, kStateDtoX, kStateD16toX); return true;
        case 0xCA: step(x16, kStateXtoD, kStateXtoD16, kStateDec, kStateDec16, kStateDtoX, kStateD16toX); return true;
        case 0xC8: step(x16, kStateYtoD, kStateYtoD16, kStateInc, kStateInc16, kStateDtoY, kStateD16toY); return true;
        case 0x88: step(x16, kStateYtoD, kStateYtoD16, kStateDec, kStateDec16, kStateDtoY, kStateD16toY); return true;

        case 0xEB: Emit(kStateXba, kStateReadImplied, kStateReadImplied); return true;
        case 0xFB: Emit(kStateXce, kStateReadImplied); return true;
        case 0xCB: Emit(kStateWait); return true;
        case 0xDB: Emit(kStateStop); return true;
        case 0x42: Emit(kStateReadImm); return true;  // WDM: a two-byte NOP
        case 0xEA: Emit(kStateReadImplied); return true;
    }

    return false;
}

// ---- interrupt sequences --------------------------------------------------------------------
//
// Native mode pushes K as well. Every interrupt clears D and K and fetches its vector from bank 0;
// emulation mode uses the 6502 vectors.

void QVCPUEmulator::Decode65816InterruptSequence(bool emulation, bool nmi) {
    Emit(kStateReadDummyOpcode, kStateReadDummyOpcode);
    if (emulation)
        Emit(kStatePushPCH, kStatePushPCL, kStatePtoD_B0, kStatePush);
    else
        Emit(kStatePushK, kStatePushPCH816, kStatePushPCL816, kStatePtoD, kStatePush816);
    Emit(kState816_SetI_ClearD);
    if (mpVerifier)
        Emit(nmi ? kStateVerifyNMIEntry : kStateVerifyIRQEntry);
    if (nmi)
        Emit(emulation ? kStateNMIVecToPC : kState816_NatNMIVecToPC);
    else
        Emit(emulation ? kStateIRQVecToPC : kState816_NatIRQVecToPC);
    Emit(kStateReadAddrL, kStateReadAddrH, kStateAddrToPC);
    if (mbStepOverStatesNeeded)
        Emit(kStateStepOver);
    if (mbPathfindingEnabled)
        Emit(kStateMarkPathStart);
    Emit(kStateReadOpcode);
}

// ABORT pushes the address of the aborted instruction, which the vector state leaves in data16;
// native mode pushes that instruction's program bank first, before the vector state clears K.
void QVCPUEmulator::Decode65816ABORTSequence(bool emulation) {
    Emit(kStateReadDummyOpcode, kStateReadDummyOpcode);
    if (emulation)
        Emit(kState816_ABORTVecToPC, kStatePushH16, kStatePushL16, kStatePtoD_B0, kStatePush);
    else
        Emit(kStatePushK, kState816_ABORTVecToPC, kStatePushH16, kStatePushL16, kStatePtoD, kStatePush816);
    Emit(kState816_SetI_ClearD, kStateReadAddrL, kStateReadAddrH, kStateAddrToPC);
    if (mbStepOverStatesNeeded)
        Emit(kStateStepOver);
    if (mbPathfindingEnabled)
        Emit(kStateMarkPathStart);
    Emit(kStateReadOpcode);
}

void QVCPUEmulator::RebuildDecodeTables65816() {
    mbDecoding65C02 = false;
    mbInsnPrograms = false;
    UpdateInsnStretch();
    mpDecodePtr = mDecodeHeap;

    for (uint32 t = 0; t < 10; ++t) {
        const ModeInfo& info = kModeInfo[t];
        uint16* table = mDecodeTables[t];

        for (uint32 op = 0; op < 256; ++op) {
            table[op] = (uint16)(mpDecodePtr - mDecodeHeap);
            if (mbPathfindingEnabled)
                Emit(kStateMarkInPath);
            if (!Decode65C816((uint8)op, info.mDpLowNonZero, info.mEmulation, info.mA16, info.mX16))
                Emit(kStateHalt);
            if (mpHeatMap)
                Emit(kStateHeatMap);
            else
                QVFuseLastWithFetch(mDecodeHeap + table[op], mpDecodePtr);
            Emit(kStateReadOpcode);
        }

        table[kExtOpcodeNMI] = (uint16)(mpDecodePtr - mDecodeHeap);
        Decode65816InterruptSequence(info.mEmulation, true);
        table[kExtOpcodeIRQ] = (uint16)(mpDecodePtr - mDecodeHeap);
        Decode65816InterruptSequence(info.mEmulation, false);

        if (t == 0) {
            table[kExtOpcodeReset] = (uint16)(mpDecodePtr - mDecodeHeap);
            Emit(kStateRESVecToPC, kStateReadAddrL, kStateReadAddrH, kStateAddrToPC, kStateReadOpcode);
        } else {
            table[kExtOpcodeReset] = mDecodeTables[0][kExtOpcodeReset];
        }
        table[kExtOpcodeABORT] = (uint16)(mpDecodePtr - mDecodeHeap);
        Decode65816ABORTSequence(info.mEmulation);
    }

    for (uint32 t = 0; t < 10; ++t) {
        for (uint32 i = 0; i < kDecodeTableSize; ++i)
            mDecodePrograms[t][i] = mDecodeHeap + mDecodeTables[t][i];
    }

    mAnchorCount = 0;
    for (uint32 t = 0; t < 10; ++t) {
        for (uint32 i = 0; i < kDecodeTableSize; ++i)
            mAnchors[mAnchorCount++] = {mDecodeTables[t][i], (uint16)i};
    }
    std::sort(mAnchors, mAnchors + mAnchorCount, ExtOpcodeAnchorPred());
}

void QVCPUEmulator::Update65816DecodeTable(bool force) {
    if (mbEmulationFlag) {
        if (mDecodeMode != 2) {
            mDecodeMode = 2;
            mSH = 1;
            mXH = mYH = 0;
        }
    } else {
        const uint8 mode = (uint8)(3 + ((mP >> 4) & 3));
        if (mode != mDecodeMode) {
            mDecodeMode = mode;
            if (mP & 0x10)
                mXH = mYH = 0;
        }
    }

    const uint8 index = (uint8)(mDecodeMode - 2 + ((mD & 0xFF) ? 5 : 0));
    if (index != mDecodeTableIndex || force) {
        mDecodeTableIndex = index;
        mpActivePrograms = mDecodePrograms[index];
    }
}
