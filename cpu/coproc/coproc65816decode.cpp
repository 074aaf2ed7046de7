// Compiles the 65C816 programs of the co-processor. Timing and bus order follow the chip, as the
// main CPU's 65C816 has them: BRK and COP take 7 cycles in emulation mode and 8 in native mode,
// PHB and PHK 3, native-mode branches take no page-crossing cycle, pulls spend their two
// internal cycles before the stack reads, and RTS its third after them.
#include <base/exception.h>
#include <cpu/coproc/coproc65816decode.h>

using namespace QVCoProc65816States;

namespace {

// Flags of the ten tables: D low byte not zero, emulation, 16-bit A, 16-bit index.
struct ModeInfo {
    // In this mode the direct-page address sequences carry one more internal cycle; the flag
    // reaches DecodeInsn as dl.
    bool mDpLowNonZero;
    // Also decides the stack states (page 1 or full 16-bit S), the zero-page wraps and the
    // interrupt vectors.
    bool mEmulation;
    // Width of A and of memory operands. The two emulation rows leave this and mWideIndex false,
    // and the lambdas below rely on it: some test the width before emulation, others after, with
    // the same outcome.
    bool mWideA;
    // Width of X and Y. It also makes the indexed reads abs,X, abs,Y and (dp),Y take their fix-up
    // cycle unconditionally.
    bool mWideIndex;
};

// Row t describes mInsnOffsets[t], so the order of the rows is part of the table layout and must
// agree with the code that picks a table. The first five rows have D's low byte zero, the last
// five repeat the same modes with it non-zero: row 2 is native, 16-bit A, 8-bit index, and row 7
// is the same with the extra direct-page cycle.
constexpr ModeInfo kModeInfo[QVCPUDecoderTables65816::kTableCount] = {
    {false, true, false, false}, {false, false, true, true}, {false, false, true, false},
    {false, false, false, true}, {false, false, false, false}, {true, true, false, false},
    {true, false, true, true},   {true, false, true, false},  {true, false, false, true},
    {true, false, false, false},
};

// Addressing modes as the helpers below tell them apart. AluMode yields each of them except kDpY,
// which LDX and STX name directly.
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

// The ALU group: the low five bits of the opcode give the mode, the top three the operation.
Mode AluMode(uint8 opcode) {
    // Bit 4 picks between the two modes that share a low nibble. Opcode 0xB1 has low nibble 1 and
    // bit 4 set, giving (dp),Y; 0xA1 has it clear, giving (dp,X).
    const bool odd = (opcode & 0x10) != 0;
    switch (opcode & 0x0F) {
        case 0x01: return odd ? kDpIndY : kDpIndX;
        // Needs no test of bit 4, because IsAluOpcode admits this column just when the bit is set.
        case 0x02: return kDpInd;
        case 0x03: return odd ? kStackRelIndY : kStackRel;
        case 0x05: return odd ? kDpX : kDp;
        case 0x07: return odd ? kDpLongIndY : kDpLongInd;
        case 0x09: return odd ? kAbsY : kImm;
        case 0x0D: return odd ? kAbsX : kAbs;
        // Stands for low nibble 0x0F. Other nibbles would land here too, so call this after
        // IsAluOpcode has accepted the opcode.
        default: return odd ? kLongX : kLong;
    }
}

// Must be asked before AluMode, which gives a mode for whatever byte it is handed. Opcodes refused
// here go on to the read-modify-write test and the switch in DecodeInsn.
bool IsAluOpcode(uint8 opcode) {
    switch (opcode & 0x0F) {
        case 0x01: case 0x03: case 0x05: case 0x07: case 0x09: case 0x0D: case 0x0F:
            return opcode != 0x89;  // BIT #imm sits where STA #imm would be
        case 0x02:
            // 0x12, 0x32 and so on up to 0xF2 are the (dp) forms. The even rows of this column
            // hold unrelated instructions such as COP (0x02), BRL (0x82) and LDX #imm (0xA2).
            return (opcode & 0x10) != 0;
        default:
            return false;
    }
}

// The second byte of a 16-bit access in these modes stays in the direct page or stack.
bool IsDirectMode(Mode mode) {
    // The indirect modes are left out on purpose: their pointer lies in the direct page or stack,
    // but the operand it leads to is ordinary memory, so its second byte takes the plain Hi state
    // and not the HiDp one.
    return mode == kDp || mode == kDpX || mode == kDpY || mode == kStackRel;
}

}  // namespace

void QVCPUDecoderGenerator65816::Emit(uint8 op) {
    // mpEnd is one past the last heap byte, and the test comes before the store, so the heap may
    // be filled exactly. RebuildTables sets both pointers; nothing may be emitted before that.
    if (mpDst == mpEnd)
        KQRaiseInternalFailure("QVCPUDecoderGenerator65816::Emit");
    *mpDst++ = op;
}

// ---- address sequences ----------------------------------------------------------------------
//
// A non-zero direct-page low byte costs one internal cycle. In emulation mode with D's low byte
// zero the direct page behaves as the 6502's zero page: dp,X and dp,Y wrap inside it, and so
// does the pointer of (dp) and (dp),Y; the pointer of (dp,X) wraps in emulation mode whatever D.

void QVCPUDecoderGenerator65816::Decode65816AddrDp(bool dl) {
    // Leaves the operand address ready for the data states. The optional wait follows the fetch of
    // the dp byte, and the pointer modes built on this helper inherit it.
    Emit(kStateReadDpAddr);
    if (dl)
        Emit(kStateWait);
}

void QVCPUDecoderGenerator65816::Decode65816AddrDpX(bool dl, bool emulation) {
    // The choice between wrapping and carrying is made here, when the table is built, so the
    // states need not test for it. With D = $0000, dp = $F0 and X = $20 the wrapping state gives
    // $0010, the other $0110. The wait is the cycle for adding the index and is spent in both
    // cases.
    Emit(emulation && !dl ? kStateReadDpXAddrWrap : kStateReadDpXAddr, kStateWait);
    if (dl)
        Emit(kStateWait);
}

void QVCPUDecoderGenerator65816::Decode65816AddrDpY(bool dl, bool emulation) {
    // Same rule as dp,X with Y as the index; LDX and STX are its users.
    Emit(emulation && !dl ? kStateReadDpYAddrWrap : kStateReadDpYAddr, kStateWait);
    if (dl)
        Emit(kStateWait);
}

void QVCPUDecoderGenerator65816::Decode65816AddrDpInd(bool dl, bool emulation) {
    Decode65816AddrDp(dl);
    // The low pointer byte is held in data while the high one is read. The wrap matters when the
    // pointer starts at the last byte of the page: with D = $0000 and dp = $FF the high byte comes
    // from $0000 in emulation mode and from $0100 in native mode.
    Emit(kStateReadData, emulation && !dl ? kStateReadPtrHiWrap : kStateReadPtrHi);
}

void QVCPUDecoderGenerator65816::Decode65816AddrDpIndX(bool dl, bool emulation) {
    Decode65816AddrDpX(dl, emulation);
    // Two wraps are decided separately here: the indexed address above looks at D's low byte, the
    // step to the pointer's high byte does not.
    Emit(kStateReadData, emulation ? kStateReadPtrHiWrap : kStateReadPtrHi);
}

void QVCPUDecoderGenerator65816::Decode65816AddrDpIndY(bool dl, bool emulation, bool forceFixup) {
    Decode65816AddrDpInd(dl, emulation);
    // The page-check state spends its cycle when adding Y crosses a page, which is known only at
    // run time; the plain one spends it every time.
    Emit(forceFixup ? kStateAddY : kStateAddYPageCheck);
}

void QVCPUDecoderGenerator65816::Decode65816AddrDpLongInd(bool dl) {
    Decode65816AddrDp(dl);
    // Reads three pointer bytes, low, high and bank. There is no emulation parameter, as the long
    // pointer does not follow the zero-page wrap of the 6502 modes.
    Emit(kStateReadData, kStateReadPtrHiData16, kStateReadPtrBank);
}

void QVCPUDecoderGenerator65816::Decode65816AddrDpLongIndY(bool dl) {
    Decode65816AddrDpLongInd(dl);
    // Y is added to a full 24-bit address, so there is no page fix-up and reads and writes share
    // the same sequence.
    Emit(kStateAddYLong);
}

void QVCPUDecoderGenerator65816::Decode65816AddrStackRel() {
    Emit(kStateReadStackRelAddr, kStateWait);
}

void QVCPUDecoderGenerator65816::Decode65816AddrStackRelInd() {
    // Offset, internal cycle, pointer low, pointer high, then the addition of Y. The addition has
    // a fixed cost, so this mode takes no forceFixup: with opcode fetch and an 8-bit operand it
    // comes to 7 cycles.
    Emit(kStateReadStackRelAddr, kStateWait, kStateReadData, kStateReadAddr1Data16, kStateAddYToData16);
}

void QVCPUDecoderGenerator65816::Decode65816AddrAbs() {
    // Absolute data accesses begin with kStateReadAbsLo, while the sequences that go on to fetch
    // their own bank byte begin with kStateReadAddrLo. The two are not interchangeable.
    Emit(kStateReadAbsLo, kStateReadAddrHi);
}

void QVCPUDecoderGenerator65816::Decode65816AddrAbsX(bool forceFixup) {
    Emit(kStateReadAbsLo, kStateReadAbsHi, forceFixup ? kStateAddX : kStateAddXPageCheck);
}

void QVCPUDecoderGenerator65816::Decode65816AddrAbsY(bool forceFixup) {
    Emit(kStateReadAbsLo, kStateReadAbsHi, forceFixup ? kStateAddY : kStateAddYPageCheck);
}

void QVCPUDecoderGenerator65816::Decode65816AddrAbsLong() {
    Emit(kStateReadAddrLo, kStateReadAddrHi, kStateReadBank);
}

void QVCPUDecoderGenerator65816::Decode65816AddrAbsLongX() {
    // The bank fetch and the addition of X share one state, so long,X costs no more cycles than
    // long.
    Emit(kStateReadAddrLo, kStateReadAddrHi, kStateReadBankAddX);
}

// ---- opcodes --------------------------------------------------------------------------------

bool QVCPUDecoderGenerator65816::DecodeInsn(uint8 opcode, bool dl, bool emulation, bool a16, bool x16) {
    // forceFixup: indexed modes always take their fix-up cycle (stores, read-modify-writes,
    // 16-bit index).
    const auto address = [&](Mode mode, bool forceFixup) {
        // Emits the address part alone; the caller appends the data cycles. The width of A plays
        // no part here, whereas x16 does, through the fix-up cycle of the three page-checked
        // modes.
        switch (mode) {
            case kDpIndX: Decode65816AddrDpIndX(dl, emulation); break;
            case kDp: Decode65816AddrDp(dl); break;
            // Nothing to compute: readOperand fetches immediates itself, and no store or
            // read-modify-write is given this mode.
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

    // Address and operand of a read; 8-bit operands land in data, 16-bit ones in data16.
    const auto readOperand = [&](Mode mode, bool wide) {
        // An immediate is as wide as the register it serves, so the same opcode is two bytes long
        // in one table and three in another: LDA #imm is three with a 16-bit A.
        if (mode == kImm) {
            if (wide)
                Emit(kStateReadImm16Lo, kStateReadImm16Hi);
            else
                Emit(kStateReadImm);
            return;
        }
        // A read may be tried before the page carry is settled, hence no forced fix-up; address()
        // still forces it when the index is 16 bits wide.
        address(mode, false);
        if (wide)
            Emit(kStateReadData16Lo, IsDirectMode(mode) ? kStateReadData16HiDp : kStateReadData16Hi);
        else
            Emit(kStateReadData);
    };

    // Stores write a 16-bit value low byte first.
    const auto store = [&](Mode mode, bool wide, uint8 src8, uint8 src16) {
        // A write must not go to an address whose high byte is not yet corrected, so the fix-up
        // cycle is always taken.
        address(mode, true);
        // src8 and src16 copy the register, or zero, into data or data16 and take no bus cycle:
        // STA dp is opcode, dp byte and write, 3 cycles. The source state has to come after the
        // address sequence, since pointer modes use data for the pointer.
        if (wide)
            Emit(src16, kStateWriteData16Lo, IsDirectMode(mode) ? kStateWriteData16HiDp : kStateWriteData16Hi);
        else
            Emit(src8, kStateWriteData);
    };

    // Read-modify-write on memory. Emulation mode writes the unmodified byte back before the
    // result, as the 6502 does; native mode spends its extra cycle reading the operand again (or
    // internally), and writes a 16-bit result high byte first.
    const auto rmw = [&](Mode mode, uint8 op8, uint8 op16, bool internalExtra) {
        address(mode, true);
        // Testing a16 first is sound because it is never set together with emulation. For INC dp
        // this branch gives opcode, dp byte, two reads, one internal cycle and two writes, 7 in
        // all.
        if (a16) {
            const bool direct = IsDirectMode(mode);
            Emit(kStateReadData16Lo, direct ? kStateReadData16HiDp : kStateReadData16Hi, op16, kStateWait,
                 direct ? kStateWriteData16HiDp : kStateWriteData16Hi, kStateWriteData16Lo);
        } else if (emulation) {
            // The first write has to precede op8, because both writes take their byte from data.
            Emit(kStateReadData, kStateWriteData, op8, kStateWriteData);
        } else if (internalExtra) {
            Emit(kStateReadData, op8, kStateWait, kStateWriteData);
        } else {
            // The second read fetches the same address again before op8 changes data; after op8 it
            // would overwrite the result.
            Emit(kStateReadData, kStateReadData, op8, kStateWriteData);
        }
    };

    const auto accumulator = [&](uint8 op8, uint8 op16) {
        // The operation states work on data or data16, so A is copied there and back. This lets
        // the shifts share their states with the memory forms; the single wait brings the total to
        // 2 cycles.
        if (a16)
            Emit(kStateData16FromA, op16, kStateAFromData16, kStateWait);
        else
            Emit(kStateDataFromA, op8, kStateAFromData, kStateWait);
    };

    // Transfers and steps take the destination's width.
    const auto transfer = [&](bool wide, uint8 src8, uint8 src16, uint8 dst8, uint8 dst16) {
        // The NZ state looks at the value in transit, so the flags reflect the destination's width
        // and not the source's.
        if (wide)
            Emit(src16, kStateSetNZ16, dst16, kStateWait);
        else
            Emit(src8, kStateSetNZ8, dst8, kStateWait);
    };
    const auto step = [&](bool wide, uint8 src8, uint8 src16, uint8 op8, uint8 op16, uint8 dst8, uint8 dst16) {
        // No NZ state appears, as the increment and decrement states set the flags themselves; rmw
        // depends on the same thing.
        if (wide)
            Emit(src16, op16, dst16, kStateWait);
        else
            Emit(src8, op8, dst8, kStateWait);
    };

    // Pulls: two internal cycles, then the stack reads. Emulation mode keeps to page 1.
    const auto pull = [&](bool wide, uint8 dst8, uint8 dst16) {
        // Flags are set from the pulled value before it reaches the register. The 16-bit form
        // reads the low byte first, the reverse of push.
        Emit(kStateWait, kStateWait);
        if (emulation)
            Emit(kStatePopDataEmu, kStateSetNZ8, dst8);
        else if (wide)
            Emit(kStatePopData16Lo, kStatePopData16Hi, kStateSetNZ16, dst16);
        else
            Emit(kStatePopData, kStateSetNZ8, dst8);
    };

    const auto push = [&](bool wide, uint8 src8, uint8 src16) {
        // High byte first on a descending stack leaves the word in memory with its low byte at the
        // lower address. The wide form needs no emulation variant, since the widths passed in are
        // 8-bit in emulation mode.
        if (wide)
            Emit(src16, kStateWait, kStatePushData16Hi, kStatePushData16Lo);
        else
            Emit(src8, kStateWait, emulation ? kStatePushDataEmu : kStatePushData);
    };

    // ---- the ALU group
    if (IsAluOpcode(opcode)) {
        // Opcode 0xB1 traced: AluMode gives (dp),Y and the top three bits give 5, the load, so
        // this becomes LDA (dp),Y. STA is the one operation of the group that does not start with
        // readOperand.
        const Mode mode = AluMode(opcode);
        switch (opcode >> 5) {
            case 0: readOperand(mode, a16); Emit(a16 ? kStateOra16 : kStateOra8); return true;
            case 1:
                readOperand(mode, a16);
                // The AND state leaves its result in data, so unlike ORA and EOR it needs a second
                // state to reach A.
                if (a16)
                    Emit(kStateAnd16, kStateAFromData16);
                else
                    Emit(kStateAnd8, kStateAFromData);
                return true;
            case 2: readOperand(mode, a16); Emit(a16 ? kStateEor16 : kStateEor8); return true;
            case 3:
                readOperand(mode, a16);
                if (a16)
                    Emit(kStateAdc16);
                else
                    Emit(kStateAdc8, kStateNop);
                return true;
            case 4: store(mode, a16, kStateDataFromA, kStateData16FromA); return true;
            case 5:
                readOperand(mode, a16);
                if (a16)
                    Emit(kStateSetNZ16, kStateAFromData16);
                else
                    Emit(kStateSetNZ8, kStateAFromData);
                return true;
            // Compares end without a state that writes A.
            case 6: readOperand(mode, a16); Emit(a16 ? kStateCmp16 : kStateCmp8); return true;
            default:
                readOperand(mode, a16);
                if (a16)
                    Emit(kStateSbc16);
                else
                    Emit(kStateSbc8, kStateNop);
                return true;
        }
    }

    // ---- shifts, rotates, INC and DEC on memory: $x6 and $xE outside the STX/LDX rows
    static constexpr uint8 kRmw8[8] = {kStateAsl8, kStateRol8, kStateLsr8, kStateRor8, 0, 0, kStateDec8, kStateInc8};
    // Both arrays are indexed by the top three opcode bits. The zeros at 4 and 5 are fillers for
    // the STX/STY and LDX/LDY rows; the condition below keeps those rows out, and the accumulator
    // forms index 0 to 3.
    static constexpr uint8 kRmw16[8] = {kStateAsl16, kStateRol16, kStateLsr16, kStateRor16,
                                        0,           0,           kStateDec16, kStateInc16};
    // Bits 3 and 4 select the mode and the top three bits the operation. 0xF6 gives mode 2, dp,X,
    // and operation 7, so INC dp,X; 0x1E gives mode 3, abs,X, and operation 0, so ASL abs,X.
    if (((opcode & 0x0F) == 0x06 || (opcode & 0x0F) == 0x0E) && (opcode >> 5) != 4 && (opcode >> 5) != 5) {
        const uint8 k = opcode >> 5;
        static constexpr Mode kModes[4] = {kDp, kAbs, kDpX, kAbsX};
        // INC, DEC and ROR abs,X spend the extra native cycle internally; the others re-read.
        rmw(kModes[(opcode >> 3) & 3], kRmw8[k], kRmw16[k], k >= 6 || opcode == 0x7E);
        return true;
    }

    switch (opcode) {
        // ---- accumulator shifts, INC A, DEC A
        case 0x0A: case 0x2A: case 0x4A: case 0x6A: accumulator(kRmw8[opcode >> 5], kRmw16[opcode >> 5]); return true;
        // Named by hand because the row number of 0x1A and 0x3A, 0 and 1, would select ASL and ROL
        // in the arrays above.
        case 0x1A: accumulator(kStateInc8, kStateInc16); return true;
        case 0x3A: accumulator(kStateDec8, kStateDec16); return true;

        // ---- TSB, TRB, BIT, STZ
        case 0x04: rmw(kDp, kStateTsb8, kStateTsb16, false); return true;
        case 0x0C: rmw(kAbs, kStateTsb8, kStateTsb16, false); return true;
        case 0x14: rmw(kDp, kStateTrb8, kStateTrb16, false); return true;
        case 0x1C: rmw(kAbs, kStateTrb8, kStateTrb16, false); return true;
        // Bits 3 and 4 select the mode as for the shifts. N and V come from the operand's own top
        // bits, Z from A AND the operand, hence two states; A is left alone.
        case 0x24: case 0x2C: case 0x34: case 0x3C: {
            static constexpr Mode kModes[4] = {kDp, kAbs, kDpX, kAbsX};
            readOperand(kModes[(opcode >> 3) & 3], a16);
            if (a16)
                Emit(kStateBitNV16, kStateBitZ16);
            else
                Emit(kStateBitNV8, kStateBitZ8);
            return true;
        }
        case 0x89:  // only Z; the OR result is dropped
            // The TSB state sets Z from A AND the operand and then ORs A into data. As no write
            // follows, that value goes nowhere, and N and V keep their values, as BIT #imm
            // requires.
            readOperand(kImm, a16);
            Emit(a16 ? kStateTsb16 : kStateTsb8);
            return true;
        // STZ is a store whose source is the constant zero; it follows the width of A, not of the
        // index registers.
        case 0x64: store(kDp, a16, kStateDataZero, kStateData16Zero); return true;
        case 0x74: store(kDpX, a16, kStateDataZero, kStateData16Zero); return true;
        case 0x9C: store(kAbs, a16, kStateDataZero, kStateData16Zero); return true;
        case 0x9E: store(kAbsX, a16, kStateDataZero, kStateData16Zero); return true;

        // ---- LDX, LDY, CPX, CPY, STX, STY
        case 0xA2: case 0xA6: case 0xB6: case 0xAE: case 0xBE: {
            // LDX cannot index by itself, so its indexed forms use Y, where LDY's use X. The ALU
            // group has no dp,Y at all.
            const Mode mode = opcode == 0xA2 ? kImm : opcode == 0xA6 ? kDp : opcode == 0xB6 ? kDpY
                              : opcode == 0xAE ? kAbs : kAbsY;
            // The index width governs both the operand size and, for abs,Y, the forced fix-up:
            // with 16-bit X and Y the cycle is taken even without a page crossing.
            readOperand(mode, x16);
            if (x16)
                Emit(kStateSetNZ16, kStateXFromData16);
            else
                Emit(kStateSetNZ8, kStateXFromData);
            return true;
        }
        case 0xA0: case 0xA4: case 0xB4: case 0xAC: case 0xBC: {
            const Mode mode = opcode == 0xA0 ? kImm : opcode == 0xA4 ? kDp : opcode == 0xB4 ? kDpX
                              : opcode == 0xAC ? kAbs : kAbsX;
            readOperand(mode, x16);
            if (x16)
                Emit(kStateSetNZ16, kStateYFromData16);
            else
                Emit(kStateSetNZ8, kStateYFromData);
            return true;
        }
        // CPX and CPY take the index width, so their immediate may be two bytes long while that of
        // CMP is one.
        case 0xE0: readOperand(kImm, x16); Emit(x16 ? kStateCpx16 : kStateCpx8); return true;
        case 0xE4: readOperand(kDp, x16); Emit(x16 ? kStateCpx16 : kStateCpx8); return true;
        case 0xEC: readOperand(kAbs, x16); Emit(x16 ? kStateCpx16 : kStateCpx8); return true;
        case 0xC0: readOperand(kImm, x16); Emit(x16 ? kStateCpy16 : kStateCpy8); return true;
        case 0xC4: readOperand(kDp, x16); Emit(x16 ? kStateCpy16 : kStateCpy8); return true;
        case 0xCC: readOperand(kAbs, x16); Emit(x16 ? kStateCpy16 : kStateCpy8); return true;
        case 0x86: store(kDp, x16, kStateDataFromX, kStateData16FromX); return true;
        // STX dp,Y and STY dp,X mirror the loads. Neither instruction has an absolute indexed
        // form.
        case 0x96: store(kDpY, x16, kStateDataFromX, kStateData16FromX); return true;
        case 0x8E: store(kAbs, x16, kStateDataFromX, kStateData16FromX); return true;
        case 0x84: store(kDp, x16, kStateDataFromY, kStateData16FromY); return true;
        case 0x94: store(kDpX, x16, kStateDataFromY, kStateData16FromY); return true;
        case 0x8C: store(kAbs, x16, kStateDataFromY, kStateData16FromY); return true;

        // ---- BRK and COP: the signature byte, the pushes (native mode pushes K first), then
        // the vector, always read with K cleared.
        case 0x00:
            // Placed ahead of the signature fetch, so the request comes before the instruction has
            // changed anything. The normal BRK sequence still follows it.
            if (mbBreakOnBrk)
                Emit(kStateBreakRequest);
            // Fetching the signature moves PC past it, so the pushed address is the opcode's plus
            // 2: BRK at $8000 pushes $8002.
            Emit(kStateReadImm);
            if (emulation)
                Emit(kStatePushPCHEmu, kStatePushPCLEmu, kStateDataFromPBrk, kStatePushDataEmu, kStateEnterInterrupt,
                     kStateVectorIrqEmu);
            else
                Emit(kStatePushK, kStatePushPCH, kStatePushPCL, kStateDataFromP, kStatePushData,
                     kStateEnterInterrupt, kStateVectorBrkNative);
            // The chosen vector state sets up where these reads go; the two bytes become the new
            // PC.
            Emit(kStateReadAddrLo, kStateReadAddrHi, kStateJumpAddr);
            return true;
        case 0x02:
            Emit(kStateReadImm);
            // COP has its own vector in both modes, so it needs no marked copy of P.
            if (emulation)
                Emit(kStatePushPCHEmu, kStatePushPCLEmu, kStateDataFromP, kStatePushDataEmu, kStateEnterInterrupt,
                     kStateVectorCopEmu);
            else
                Emit(kStatePushK, kStatePushPCH, kStatePushPCL, kStateDataFromP, kStatePushData,
                     kStateEnterInterrupt, kStateVectorCopNative);
            Emit(kStateReadAddrLo, kStateReadAddrHi, kStateJumpAddr);
            return true;

        // ---- stack
        case 0x08: Emit(kStateDataFromP, kStateWait, emulation ? kStatePushDataEmu : kStatePushData); return true;
        case 0x28:
            Emit(kStateWait, kStateWait);
            // In native mode the pulled byte also sets the widths of A and the index registers, so
            // the next instruction may belong to another table. Emulation mode has no such bits,
            // hence the two P states.
            if (emulation)
                Emit(kStatePopDataEmu, kStatePFromDataEmu);
            else
                Emit(kStatePopData, kStatePFromDataNative);
            return true;
        // PHA follows the width of A, PHX and PHY that of the index registers. A pull made under
        // another width than its push leaves S off by one.
        case 0x48: push(a16, kStateDataFromA, kStateData16FromA); return true;
        case 0x5A: push(x16, kStateDataFromY, kStateData16FromY); return true;
        case 0xDA: push(x16, kStateDataFromX, kStateData16FromX); return true;
        case 0x68: pull(a16, kStateAFromData, kStateAFromData16); return true;
        case 0x7A: pull(x16, kStateYFromData, kStateYFromData16); return true;
        case 0xFA: pull(x16, kStateXFromData, kStateXFromData16); return true;
        // D is 16 bits wide in every mode, so PHD takes no width and uses the full 16-bit stack
        // states even in emulation mode; PLD does likewise.
        case 0x0B: Emit(kStateData16FromD, kStateWait, kStatePushData16Hi, kStatePushData16Lo); return true;
        case 0x2B:
            // A pulled D may have a different low byte, which can move later instructions between
            // the two halves of the mode table.
            Emit(kStateWait, kStateWait, kStatePopData16Lo, kStatePopData16Hi, kStateSetNZ16, kStateDFromData16);
            return true;
        case 0x4B: case 0x8B:  // PHK, PHB: three cycles like the other register pushes
            Emit(opcode == 0x4B ? kStateDataFromK : kStateDataFromB, kStateWait,
                 emulation ? kStatePushDataEmu : kStatePushData);
            return true;
        // PLB is new with the 65C816 and keeps the full 16-bit stack pointer while pulling, even
        // in emulation mode.
        case 0xAB: Emit(kStateWait, kStateWait, kStatePopData, kStateSetNZ8, kStateBFromData); return true;
        // PEA pushes the immediate word itself, whatever the register widths, and reads no memory
        // at that address.
        case 0xF4: Emit(kStateReadImm16Lo, kStateReadImm16Hi, kStatePushData16Hi, kStatePushData16Lo); return true;
        case 0xD4:
            Decode65816AddrDp(dl);
            Emit(kStateReadData16Lo, kStateReadData16Hi, kStatePushData16Hi, kStatePushData16Lo);
            return true;
        case 0x62:
            // The addition comes after both offset bytes are fetched, so the offset counts from
            // the next instruction: PER at $8000 with offset $0010 pushes $8013.
            Emit(kStateReadImm16Lo, kStateReadImm16Hi, kStateAddPCToData16, kStateWait, kStatePushData16Hi,
                 kStatePushData16Lo);
            return true;

        // ---- jumps, calls and returns
        case 0x20:  // JSR abs: the internal cycle comes before the pushes
            // The return states push PC minus 1, the address of the last instruction byte: JSR at
            // $8000 pushes $8002, and RTS adds the 1 back to resume at $8003. The target waits in
            // the address until the final jump state, so PC is still the caller's during the
            // pushes.
            Emit(kStateReadAddrLo, kStateReadAddrHi, kStateWait);
            if (emulation)
                Emit(kStatePushRetHiEmu, kStatePushRetLoEmu);
            else
                Emit(kStatePushRetHi, kStatePushRetLo);
            Emit(kStateJumpAddr);
            return true;
        case 0x22:
            // K is pushed before the bank byte is fetched, and the jump that replaces K comes
            // last. The return address is again PC minus 1, $8003 for a JSL at $8000, which RTL
            // expects.
            Emit(kStateReadAddrLo, kStateReadAddrHi, kStatePushK, kStateWait, kStateReadBank, kStatePushRetHi,
                 kStatePushRetLo, kStateJumpLong);
            return true;
        case 0xFC:
            // The pushes come between the two operand bytes. At that point PC already points to
            // the last byte of the instruction, so the plain PC states push the value RTS needs:
            // $8002 for an opcode at $8000. The pointer is then read from the program bank.
            Emit(kStateReadAbsLo, kStatePushPCH, kStatePushPCL, kStateReadAbsHiAddX, kStateWait, kStateBankFromK,
                 kStateReadData, kStateReadPtrHiNoBank, kStateJumpAddr);
            return true;
        case 0x60:  // RTS: two internal cycles, the pulls, then one more
            Emit(kStateWait, kStateWait);
            // The Inc state adds the 1 that the calls left out when pushing.
            if (emulation)
                Emit(kStatePopPCLEmu, kStatePopPCHEmuInc);
            else
                Emit(kStatePopPCL, kStatePopPCHInc);
            Emit(kStateWait);
            return true;
        // Undoes JSL: 16-bit return address with its increment, then K.
        case 0x6B: Emit(kStateWait, kStateWait, kStatePopPCL, kStatePopPCHInc, kStatePopK); return true;
        case 0x40:
            // Pulls in the reverse order of the interrupt pushes, P first. PC is taken without an
            // increment, because interrupts push the exact address to resume at. Native mode has K
            // to restore as well.
            Emit(kStateWait, kStateWait);
            if (emulation)
                Emit(kStatePopDataEmu, kStatePFromDataEmu, kStatePopPCL, kStatePopPCH);
            else
                Emit(kStatePopData, kStatePFromDataNative, kStatePopPCL, kStatePopPCH, kStatePopK);
            return true;
        case 0x4C: Emit(kStateReadAddrLo, kStateReadAddrHi, kStateJumpAddr); return true;
        // The long jump sets K along with PC; the plain JMP above stays in the current bank.
        case 0x5C: Emit(kStateReadAddrLo, kStateReadAddrHi, kStateReadBank, kStateJumpLong); return true;
        case 0x6C:
            // The pointer of JMP (abs) lies in bank zero whatever B and K are, so the bank is
            // replaced before the first pointer read. K itself does not change.
            Emit(kStateReadAbsLo, kStateReadAddrHi, kStateBankZero, kStateReadData, kStateReadPtrHiNoBank,
                 kStateJumpAddr);
            return true;
        case 0x7C:
            // Here the pointer is read from the program bank, so jump tables can sit beside the
            // code. The bank has to be set after the operand fetches and before the pointer reads.
            Emit(kStateReadAbsLo, kStateReadAbsHiAddX, kStateWait, kStateBankFromK, kStateReadData,
                 kStateReadPtrHiNoBank, kStateJumpAddr);
            return true;
        case 0xDC:
            // Three pointer bytes from bank zero, the last of which becomes the new K.
            Emit(kStateReadAbsLo, kStateReadAddrHi, kStateBankZero, kStateReadPtrLo, kStateReadAddr1Data16,
                 kStateReadAddr2Bank, kStateJumpLong);
            return true;

        // ---- branches: only emulation mode adds a cycle when the target lies in another page
        case 0x10: case 0x30: case 0x50: case 0x70: case 0x90: case 0xB0: case 0xD0: case 0xF0: case 0x80: {
            // Indexed by the top three opcode bits: 0x10 gives 0, branch if N is clear, and 0xF0
            // gives 7, branch if Z is set.
            static constexpr uint8 kBranches[8] = {kStateBranchIfNotN, kStateBranchIfN, kStateBranchIfNotV,
                                                   kStateBranchIfV,    kStateBranchIfNotC, kStateBranchIfC,
                                                   kStateBranchIfNotZ, kStateBranchIfZ};
            // BRA has to be singled out first, as 0x80 >> 5 is 4 and would pick the carry-clear
            // test. The NOP in native mode keeps the sequence the same length in both modes.
            Emit(kStateReadImm, opcode == 0x80 ? (uint8)kStateBranchTaken : kBranches[opcode >> 5],
                 emulation ? kStateWaitBranchPage : kStateNop);
            return true;
        }
        // The 16-bit offset is taken unconditionally and has no page-crossing cycle in either
        // mode.
        case 0x82: Emit(kStateReadImm16Lo, kStateReadImm16Hi, kStateBranchLong); return true;

        // ---- block moves: seven cycles a byte
        case 0x44: case 0x54:
            // The destination bank is the first operand byte and goes to B, where it stays
            // afterwards; the source bank follows. One byte is read at X and stored by the move
            // state, which steps down for 0x44 and up for 0x54. The two closing reads fill the
            // time to seven cycles. One run of the sequence moves one byte.
            Emit(kStateReadImm, kStateBFromData, kStateReadBank, kStateReadDataAtX,
                 opcode == 0x44 ? kStateBlockMoveDec : kStateBlockMoveInc, kStateReadData, kStateReadData);
            return true;

        // ---- flags
        case 0x18: Emit(kStateClc, kStateWait); return true;
        case 0x38: Emit(kStateSec, kStateWait); return true;
        case 0x58: Emit(kStateCli, kStateWait); return true;
        case 0x78: Emit(kStateSei, kStateWait); return true;
        case 0xB8: Emit(kStateClv, kStateWait); return true;
        case 0xD8: Emit(kStateCld, kStateWait); return true;
        case 0xF8: Emit(kStateSed, kStateWait); return true;
        // REP and SEP can change the register widths, so the next opcode may have to be looked up
        // in another table: after REP #$30 in native mode both widths are 16 bits, row 1 or row 6
        // of the mode table.
        case 0xC2: Emit(kStateReadImm, kStateRep); return true;
        case 0xE2: Emit(kStateReadImm, kStateSep); return true;

        // ---- transfers
        case 0xAA: transfer(x16, kStateDataFromA, kStateData16FromA, kStateXFromData, kStateXFromData16); return true;
        case 0xA8: transfer(x16, kStateDataFromA, kStateData16FromA, kStateYFromData, kStateYFromData16); return true;
        case 0xBA: transfer(x16, kStateDataFromS, kStateData16FromS, kStateXFromData, kStateXFromData16); return true;
        case 0x9B: transfer(x16, kStateDataFromX, kStateData16FromX, kStateYFromData, kStateYFromData16); return true;
        case 0xBB: transfer(x16, kStateDataFromY, kStateData16FromY, kStateXFromData, kStateXFromData16); return true;
        // The destination decides: with an 8-bit A and X = $1234, TXA puts $34 in the low byte of
        // A and leaves the high byte as it was.
        case 0x8A: transfer(a16, kStateDataFromX, kStateData16FromX, kStateAFromData, kStateAFromData16); return true;
        case 0x98: transfer(a16, kStateDataFromY, kStateData16FromY, kStateAFromData, kStateAFromData16); return true;
        case 0x9A:
            // TXS sets no flags. In emulation mode the low byte alone is transferred, since S
            // stays in page 1.
            if (emulation)
                Emit(kStateDataFromX, kStateSFromData, kStateWait);
            else
                Emit(kStateData16FromX, kStateSFromData16, kStateWait);
            return true;
        // TCS, like TXS, leaves the flags alone; the three transfers after it set N and Z. All
        // four move 16 bits whatever the width of A.
        case 0x1B: Emit(kStateData16FromA, kStateSFromData16, kStateWait); return true;
        case 0x3B: Emit(kStateData16FromS, kStateSetNZ16, kStateAFromData16, kStateWait); return true;
        // A new D can change whether its low byte is zero, and with it the table that fits the
        // next instruction.
        case 0x5B: Emit(kStateData16FromA, kStateDFromData16, kStateSetNZ16, kStateWait); return true;
        case 0x7B: Emit(kStateData16FromD, kStateSetNZ16, kStateAFromData16, kStateWait); return true;

        // The steps follow the index width, so with 8-bit registers INX from $FF gives $00 and
        // sets Z, and nothing carries into a high byte.
        case 0xE8: step(x16, kStateDataFromX, kStateData16FromX, kStateInc8, kStateInc16, kStateXFromData, kStateXFromData16); return true;
        case 0xCA: step(x16, kStateDataFromX, kStateData16FromX, kStateDec8, kStateDec16, kStateXFromData, kStateXFromData16); return true;
        case 0xC8: step(x16, kStateDataFromY, kStateData16FromY, kStateInc8, kStateInc16, kStateYFromData, kStateYFromData16); return true;
        case 0x88: step(x16, kStateDataFromY, kStateData16FromY, kStateDec8, kStateDec16, kStateYFromData, kStateYFromData16); return true;

        case 0xEB: Emit(kStateXba, kStateWait, kStateWait); return true;
        // Exchanges carry and the emulation flag, so the next instruction may need a table of the
        // other mode.
        case 0xFB: Emit(kStateXce, kStateWait); return true;
        case 0xCB: Emit(kStateHaltWai); return true;
        case 0xDB: Emit(kStateHaltStp); return true;
        case 0x42: Emit(kStateReadImm); return true;  // WDM: a two-byte NOP
        case 0xEA: Emit(kStateWait); return true;
    }

    // Nothing has been emitted when this is reached; RebuildTables fills the gap with a break
    // request.
    return false;
}

// ---- interrupt entries ----------------------------------------------------------------------
//
// Kept for the shape of the tables: nothing enters them, since the co-processor has no interrupt
// inputs. As on the chip, native mode pushes K, and every entry sets I, clears D and K.

void QVCPUDecoderGenerator65816::DecodeInterruptEntry(bool emulation, bool nmi) {
    // These stand where BRK fetches its opcode and signature, which keeps the length at 7 cycles
    // in emulation mode and 8 in native mode. PC does not advance, so the interrupted address
    // itself is pushed.
    Emit(kStateDummyReadPC, kStateDummyReadPC);
    // The emulation form of P carries B clear, the counterpart of the BRK copy on the shared
    // vector.
    if (emulation)
        Emit(kStatePushPCHEmu, kStatePushPCLEmu, kStateDataFromPIrq, kStatePushDataEmu);
    else
        Emit(kStatePushK, kStatePushPCH, kStatePushPCL, kStateDataFromP, kStatePushData);
    Emit(kStateEnterInterrupt);
    if (nmi)
        Emit(emulation ? kStateVectorNmiEmu : kStateVectorNmiNative);
    else
        Emit(emulation ? kStateVectorIrqEmu : kStateVectorIrqNative);
    Emit(kStateReadAddrLo, kStateReadAddrHi, kStateJumpAddr);
}

void QVCPUDecoderGenerator65816::RebuildTables(QVCPUDecoderTables65816& tables, bool breakOnBrk, bool history,
                                                bool breakpoints) {
    // Kept in a member because DecodeInsn consults it for opcode 0x00. Like the other two options
    // it is built into the sequences, so changing one takes a rebuild.
    mbBreakOnBrk = breakOnBrk;
    // One heap serves all ten tables, and the write position runs on from table to table.
    mpDst = tables.mInsnHeap;
    mpEnd = tables.mInsnHeap + QVCPUDecoderTables65816::kHeapSize;
    // Closes each sequence and leads to the next instruction; a sequence without it would run on
    // into its neighbour in the heap.
    const uint8 end = breakpoints ? kStateStartInsnCheckBreak : kStateStartInsn;

    for (uint32 t = 0; t < QVCPUDecoderTables65816::kTableCount; ++t) {
        const ModeInfo& info = kModeInfo[t];
        uint16* table = tables.mInsnOffsets[t];

        for (uint32 op = 0; op < 256; ++op) {
            // Recorded before anything is emitted, so it points at the first state of the
            // sequence. Offsets are 16 bits wide, so the heap must not outgrow what they can
            // reach.
            table[op] = (uint16)(mpDst - tables.mInsnHeap);
            // Comes first so that the history entry is made before the instruction alters
            // registers.
            if (history)
                Emit(kStateAddHistory);
            // The fallback gives an undecoded opcode a real sequence: without it the entry would
            // hold just the end state and act as a silent NOP.
            if (!DecodeInsn((uint8)op, info.mDpLowNonZero, info.mEmulation, info.mWideA, info.mWideIndex))
                Emit(kStateBreakRequest);
            Emit(end);
        }

        // The interrupt entries sit in the same offset table as the 256 opcodes, in slots of their
        // own, and get no history state.
        table[QVCPUDecoderTables65816::kEntryNMI] = (uint16)(mpDst - tables.mInsnHeap);
        DecodeInterruptEntry(info.mEmulation, true);
        Emit(end);
        table[QVCPUDecoderTables65816::kEntryIRQ] = (uint16)(mpDst - tables.mInsnHeap);
        DecodeInterruptEntry(info.mEmulation, false);
        Emit(end);
    }

    // The part of the heap in use; bytes beyond it are not written by this rebuild.
    tables.mInsnHeapLength = (uint32)(mpDst - tables.mInsnHeap);
}
