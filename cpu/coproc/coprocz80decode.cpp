// Builds the Z80 co-processor's micro-operation programs. Every program is the opcode's body,
// then Wait4 and the end byte: the opcode (or prefix) fetch itself happens at T-state 0 in the
// start or prefix operation, and its four T-states are charged at the end. A prefix's own fetch
// time is the Wait4 in front of its prefix operation.
#include <base/exception.h>
#include <cpu/coproc/coprocz80decode.h>
#include <cpu/coproc/coprocz80states.h>

using namespace QVCoProcZ80States;

namespace {

// Indexed by opcode bits 5-3: $90 gives 2, SUB. The register forms, the immediate forms and the
// index forms share this order.
constexpr uint8 kAluOps[8] = {kStateAddA, kStateAdcA, kStateSubA, kStateSbcA,
                              kStateAndA, kStateXorA, kStateOrA,  kStateCpA};
// CB page operations in opcode order: RLC RRC RL RR SLA SRA SLL SRL.
constexpr uint8 kShiftOps[8] = {kStateRlc, kStateRrc, kStateRl,  kStateRr,
                                kStateSla, kStateSra, kStateSll, kStateSrl};
// Indexed by the Z80 register code B C D E H L (HL) A. Code 6 is memory, not a register; its Nop
// keeps the positions aligned, and callers handle code 6 themselves.
constexpr uint8 kDataFrom[8] = {kStateDataFromB, kStateDataFromC, kStateDataFromD, kStateDataFromE,
                                kStateDataFromH, kStateDataFromL, kStateNop,       kStateDataFromA};
constexpr uint8 kFromData[8] = {kStateBFromData, kStateCFromData, kStateDFromData, kStateEFromData,
                                kStateHFromData, kStateLFromData, kStateNop,       kStateAFromData};

// Relies on the condition operations being numbered consecutively in the opcode's order NZ Z NC C
// PO PE P M.
uint8 Cond(uint8 cc) { return (uint8)(kStateIfNZ + cc); }

}  // namespace

void QVCPUDecoderGeneratorZ80::Emit(uint8 op) {
    // Tested before the store, so a heap that is too small raises an error instead of overrunning
    // the tables.
    if (mpDst >= mpTables->mInsnHeap + QVCPUDecoderTablesZ80::kHeapSize)
        KQRaiseInternalFailure("QVCPUDecoderGeneratorZ80::Emit: decode heap full");
    *mpDst++ = op;
}

void QVCPUDecoderGeneratorZ80::EmitEnd() {
    // A program has no return operation: it ends with the start of the next instruction, which is
    // why switching breakpoints has to change this byte throughout the heap.
    Emit(mbBreakpoints ? kStateStartInsnCheckBreak : kStateStartInsn);
}

void QVCPUDecoderGeneratorZ80::RebuildTables(QVCPUDecoderTablesZ80& tables, bool breakOnBrk, bool history,
                                             bool breakpoints) {
    mpTables = &tables;
    // Starting at the bottom of the heap discards the earlier programs; the offsets for both
    // entries and the five pages are all written again below.
    mpDst = tables.mInsnHeap;
    mbBreakOnBrk = breakOnBrk;
    mbBreakpoints = breakpoints;

    // The entries are laid out as the instructions are: the M1's read at T-state 0 and its four
    // T-states charged last, every other access at the end of its machine cycle less those four.
    // Maskable interrupt: an acknowledge M1 of 7 T-states (two automatic wait states and one
    // more for the stack) that reads the data bus, the two pushes at 6 and 9, in IM 2 the two
    // vector table reads at 12 and 15: 13 T-states in IM 0 and IM 1, 19 in IM 2.
    tables.mInsnOffsets[QVCPUDecoderTablesZ80::kEntryIrq] = (uint16)(mpDst - tables.mInsnHeap);
    // Data16 serves twice: it carries the return address through the two pushes, then receives the
    // vector table entry for the jump. The vector byte is obtained first, before anything is
    // pushed.
    Emit(kStateIntVector, kStateData16FromPC, kStateWait3, kStateWait3, kStatePushByte, kStateWait3, kStatePushByte,
         kStateIntRst38, kStateWait3, kStateReadDataLo, kStateWait3, kStateReadDataNext, kStateJumpData16,
         kStateWait4);
    EmitEnd();

    // NMI: a 5-T-state M1 (the fetched byte is ignored) and the two pushes at 4 and 7, as RST:
    // 11 T-states.
    tables.mInsnOffsets[QVCPUDecoderTablesZ80::kEntryNmi] = (uint16)(mpDst - tables.mInsnHeap);
    Emit(kStateData16FromPC, kStateWait1, kStateWait3, kStatePushByte, kStateWait3, kStatePushByte,
         kStateNmiVector, kStateWait4);
    EmitEnd();

    // History is requested for the base page alone. A prefixed instruction starts there too, so it
    // gets one record, at its prefix, and not a second one from the prefix's page.
    DecodeInsns(tables, tables.mInsnOffsets, &QVCPUDecoderGeneratorZ80::DecodeInsn, history, breakpoints);
    DecodeInsns(tables, tables.mInsnOffsets + QVCPUDecoderTablesZ80::kPageCB,
                &QVCPUDecoderGeneratorZ80::DecodeInsnCB<false>, false, breakpoints);
    DecodeInsns(tables, tables.mInsnOffsets + QVCPUDecoderTablesZ80::kPageED,
                &QVCPUDecoderGeneratorZ80::DecodeInsnED, false, breakpoints);
    DecodeInsns(tables, tables.mInsnOffsets + QVCPUDecoderTablesZ80::kPageDDFD,
                &QVCPUDecoderGeneratorZ80::DecodeInsnDDFD, false, breakpoints);
    DecodeInsns(tables, tables.mInsnOffsets + QVCPUDecoderTablesZ80::kPageIndexCB,
                &QVCPUDecoderGeneratorZ80::DecodeInsnCB<true>, false, breakpoints);

    // The in-place patches of the history and breakpoint switches scan exactly this many bytes.
    tables.mInsnHeapLength = (uint32)(mpDst - tables.mInsnHeap);
}

void QVCPUDecoderGeneratorZ80::DecodeInsns(QVCPUDecoderTablesZ80& tables, uint16 offsets[256], Decoder decoder,
                                           bool history, bool breakpoints) {
    mpTables = &tables;
    mbBreakpoints = breakpoints;
    // Programs are appended, so pages decoded one after another share the heap; the start of the
    // heap is taken just when there is no position yet.
    if (!mpDst)
        mpDst = tables.mInsnHeap;

    for (uint32 op = 0; op < 256; ++op) {
        // The offset is taken before the optional AddHistory, which makes the record the first
        // operation of the program.
        offsets[op] = (uint16)(mpDst - tables.mInsnHeap);
        if (history)
            Emit(kStateAddHistory);
        // A decoder that returns false must not have emitted anything, because the fallback is
        // appended to the same program.
        if (!(this->*decoder)((uint8)op)) {
            // The DD/FD prefix in front of an opcode that does not use the index register
            // only costs its own fetch: the opcode runs as on the base page. An ED opcode the
            // chip does not define does nothing: two M1 cycles, 8 T-states.
            if (decoder == &QVCPUDecoderGeneratorZ80::DecodeInsnDDFD)
                DecodeInsn((uint8)op);
            else if (decoder != &QVCPUDecoderGeneratorZ80::DecodeInsnED)
                Emit(kStateJam);
        }
        // An empty body, as for NOP, is thus a valid program of 4 T-states.
        Emit(kStateWait4);
        EmitEnd();
    }
}

// ---- register operands ----------------------------------------------------------------------

void QVCPUDecoderGeneratorZ80::DecodeArgToData(uint8 op, bool indexed) {
    // Callers may pass a whole opcode or a bare register code; the low three bits name the operand
    // in both cases.
    op &= 7;
    if (op == 6) {
        // The read falls 3 T-states into the program, and the closing Wait4 brings ADD A,(HL) to
        // 7. In the indexed case addr has been set earlier and loading HL would destroy it.
        Emit(kStateWait3);
        if (!indexed)
            Emit(kStateAddrFromHL);
        Emit(kStateReadData);
    } else {
        Emit(kDataFrom[op]);
    }
}

void QVCPUDecoderGeneratorZ80::DecodeDataToArg(uint8 op, bool indexed) {
    op &= 7;
    if (op == 6) {
        // The value waits in data during these 3 T-states, so the caller must have loaded data
        // before calling.
        Emit(kStateWait3);
        if (!indexed)
            Emit(kStateAddrFromHL);
        Emit(kStateWriteData);
    } else {
        Emit(kFromData[op]);
    }
}

// Bits 5-4 select the pair: $39 gives 3, SP. PUSH and POP use code 3 for AF, so their decoders
// test for it before coming here.
void QVCPUDecoderGeneratorZ80::DecodeArgToData16(uint8 op) {
    static constexpr uint8 kOps[4] = {kStateData16FromBC, kStateData16FromDE, kStateData16FromHL,
                                      kStateData16FromSP};
    Emit(kOps[(op >> 4) & 3]);
}

void QVCPUDecoderGeneratorZ80::DecodeArgToAddr16(uint8 op) {
    static constexpr uint8 kOps[4] = {kStateAddrFromBC, kStateAddrFromDE, kStateAddrFromHL, kStateAddrFromSP};
    Emit(kOps[(op >> 4) & 3]);
}

// The counterpart of DecodeArgToData16, with the same pair order, so a read, change and write back
// of one opcode hits the same pair.
void QVCPUDecoderGeneratorZ80::DecodeDataToArg16(uint8 op) {
    static constexpr uint8 kOps[4] = {kStateBCFromData16, kStateDEFromData16, kStateHLFromData16,
                                      kStateSPFromData16};
    Emit(kOps[(op >> 4) & 3]);
}

// H and L become the index register's halves (register code op & 7).
void QVCPUDecoderGeneratorZ80::DecodeIndexHalfToData(uint8 op) {
    // Code 4 becomes the high half and code 5 the low half; the other codes keep their ordinary
    // register. The same program serves IX and IY, so nothing here depends on which prefix came
    // first.
    op &= 7;
    Emit(op == 4 ? (uint8)kStateDataFromIndexHi : op == 5 ? (uint8)kStateDataFromIndexLo : kDataFrom[op]);
}

void QVCPUDecoderGeneratorZ80::DecodeDataToIndexHalf(uint8 op) {
    op &= 7;
    Emit(op == 4 ? (uint8)kStateIndexHiFromData : op == 5 ? (uint8)kStateIndexLoFromData : kFromData[op]);
}

// ---- base page ------------------------------------------------------------------------------

bool QVCPUDecoderGeneratorZ80::DecodeInsn(uint8 op) {
    // Depending on the group, bits 5-3 are the destination register, the ALU operation, the
    // condition or the RST number.
    const uint8 r = (op >> 3) & 7;

    if (op >= 0x40 && op < 0x80) {
        // $76 sits where LD (HL),(HL) would be, so it must be caught before the two memory forms
        // below.
        if (op == 0x76) {
            // The HALT's own M1, then the halted M1s; on waking HaltWait skips the closing
            // Wait4, whose time the HALT's M1 has already spent.
            Emit(kStateHaltEnter, kStateWait4, kStateHaltWait);
        } else if ((op & 7) == 6) {
            // LD B,(HL), $46, becomes Wait3, AddrFromHL, ReadData, BFromData and the closing
            // Wait4: 7 T-states.
            DecodeArgToData(op, false);
            Emit(kFromData[r]);
        } else if (r == 6) {
            Emit(kDataFrom[op & 7]);
            DecodeDataToArg(6, false);
        } else {
            Emit(kDataFrom[op & 7], kFromData[r]);
        }
        return true;
    }

    if (op >= 0x80 && op < 0xC0) {
        // The left operand is A in every case, so the operand in data and the operation from the
        // table complete the instruction; CP differs merely in its table entry.
        DecodeArgToData(op, false);
        Emit(kAluOps[r]);
        return true;
    }

    switch (op) {
        case 0x00: return true;
        case 0x02:
        case 0x12:
            // The store and the load need different WZ operations: on the Z80, LD (BC),A and LD
            // (DE),A leave A in the high byte of WZ, while the loads leave the address plus 1.
            Emit(op == 0x02 ? kStateAddrFromBC : kStateAddrFromDE, kStateWait3, kStateDataFromA, kStateWriteData,
                 kStateWZFromAddrPlus1A);
            return true;
        case 0x0A:
        case 0x1A:
            Emit(op == 0x0A ? kStateAddrFromBC : kStateAddrFromDE, kStateWait3, kStateReadData, kStateAFromData,
                 kStateWZFromAddrPlus1);
            return true;
        case 0x07: Emit(kStateRlca); return true;
        case 0x0F: Emit(kStateRrca); return true;
        case 0x17: Emit(kStateRla); return true;
        case 0x1F: Emit(kStateRra); return true;
        case 0x27: Emit(kStateDaa); return true;
        case 0x2F: Emit(kStateCpl); return true;
        case 0x37: Emit(kStateScf); return true;
        case 0x3F: Emit(kStateCcf); return true;
        case 0x08: Emit(kStateExAF); return true;
        case 0xD9: Emit(kStateExx); return true;
        case 0xEB: Emit(kStateExDEHL); return true;
        // A taken DJNZ costs 4 + 5 + 4 = 13 T-states. The displacement is read before the counter
        // is tested, so PC is past the instruction whichever way it goes.
        case 0x10: Emit(kStateWait4, kStateReadImm, kStateDjnz, kStateWait5, kStateJumpRel); return true;
        case 0x18: Emit(kStateWait3, kStateReadImm, kStateWait5, kStateJumpRel); return true;
        case 0x20:
        case 0x28:
        case 0x30:
        // JR has four conditions, at r = 4 to 7: $20 gives Cond(0), NZ, and $38 gives Cond(3), C.
        case 0x38: Emit(kStateWait3, kStateReadImm, Cond(r - 4), kStateWait5, kStateJumpRel); return true;
        case 0x22:
            // The operand goes to addr, which leaves data16 free for HL. Two operand reads, two
            // writes and the closing wait make 3 * 4 + 4 = 16 T-states.
            Emit(kStateWait3, kStateReadImmAddr, kStateWait3, kStateReadImmAddr, kStateWZFromAddrPlus1, kStateWait3,
                 kStateData16FromHL, kStateWriteDataLo, kStateWait3, kStateWriteDataNext);
            return true;
        case 0x2A:
            Emit(kStateWait3, kStateReadImmAddr, kStateWait3, kStateReadImmAddr, kStateWZFromAddrPlus1, kStateWait3,
                 kStateReadDataLo, kStateWait3, kStateReadDataNext, kStateHLFromData16);
            return true;
        case 0x32:
            Emit(kStateWait3, kStateReadImmAddr, kStateWait3, kStateReadImmAddr, kStateWait3, kStateDataFromA,
                 kStateWriteData, kStateWZFromAddrPlus1A);
            return true;
        case 0x3A:
            Emit(kStateWait3, kStateReadImmAddr, kStateWait3, kStateReadImmAddr, kStateWZFromAddrPlus1, kStateWait3,
                 kStateReadData, kStateAFromData);
            return true;
        // JP and RET differ just in where the two bytes come from; both take 3 + 3 + 4 = 10
        // T-states.
        case 0xC3: Emit(kStateWait3, kStateReadImm, kStateWait3, kStateReadImm, kStateJumpData16); return true;
        case 0xC9: Emit(kStateWait3, kStatePopByte, kStateWait3, kStatePopByte, kStateJumpData16); return true;
        // The operand is read before the return address is pushed, as on the chip (a stack that
        // overlaps the operand would otherwise feed the call its own return address).
        case 0xCD:
            // Data16FromPC must follow both operand reads, since PC then points at the next
            // instruction, the return address. The waits add up to 3 + 3 + 4 + 3 + 4 = 17
            // T-states.
            Emit(kStateWait3, kStateReadImmAddr, kStateWait3, kStateReadImmAddr, kStateWait4, kStateData16FromPC,
                 kStatePushByte, kStateWait3, kStatePushByte, kStateJumpAddr);
            return true;
        // The port number is read into addr because data has to carry A.
        case 0xD3: Emit(kStateWait3, kStateReadImmAddr, kStateWait4, kStateDataFromA, kStatePortOutAddr); return true;
        case 0xDB: Emit(kStateWait3, kStateReadImmAddr, kStateWait4, kStatePortInAddr, kStateAFromData); return true;
        case 0xE3:
            // Both stack bytes are read before either is written, so that the exchange in the
            // middle has the whole old word. The waits give 3 + 4 + 3 + 5 + 4 = 19 T-states.
            Emit(kStateWait3, kStateAddrFromSP, kStateReadDataLo, kStateWait4, kStateReadDataNext, kStateWait3,
                 kStateExData16HL, kStateWriteDataNext, kStateWait5, kStateWriteDataLo);
            return true;
        case 0xE9: Emit(kStateData16FromHL, kStateJumpData16B); return true;  // leaves WZ
        case 0xF3: Emit(kStateDi); return true;
        case 0xFB: Emit(kStateEi); return true;
        case 0xF9: Emit(kStateWait2, kStateData16FromHL, kStateSPFromData16); return true;
        // This Wait4 pays for the prefix fetch, and the closing Wait4 of the program on the
        // prefixed page pays for the second opcode: RLC B costs 4 + 4 = 8 T-states.
        case 0xCB: Emit(kStateWait4, kStatePrefixCB); return true;
        case 0xDD: Emit(kStateWait4, kStatePrefixDD); return true;
        case 0xED: Emit(kStateWait4, kStatePrefixED); return true;
        case 0xFD: Emit(kStateWait4, kStatePrefixFD); return true;
        default: break;
    }

    // The mask drops bits 5-4, so one case covers the four register pairs.
    switch (op & 0xCF) {
        case 0x01:
            Emit(kStateWait3, kStateReadImm, kStateWait3, kStateReadImm);
            DecodeDataToArg16(op);
            return true;
        case 0x03:
        case 0x0B:
            // 2 + 4 = 6 T-states; bit 3 turns INC into DEC. The 16-bit forms do not affect the
            // flags on the Z80, hence separate operations from the 8-bit ones.
            Emit(kStateWait2);
            DecodeArgToData16(op);
            Emit((op & 8) ? kStateDec16 : kStateInc16);
            DecodeDataToArg16(op);
            return true;
        case 0x09:
            Emit(kStateWait7);
            DecodeArgToData16(op);
            Emit(kStateAddHL);
            return true;
        case 0xC1:
            Emit(kStateWait3, kStatePopByte, kStateWait3, kStatePopByte);
            // Pair code 3 means AF for POP, where the 16-bit loads mean SP; without this test $F1
            // would load SP.
            if ((op & 0x30) == 0x30)
                Emit(kStateAFFromData16);
            else
                DecodeDataToArg16(op);
            return true;
        case 0xC5:
            // The extra T-state lengthens the opcode fetch, as on the chip, and makes PUSH 1 + 3 +
            // 3 + 4 = 11 T-states against 10 for POP.
            Emit(kStateWait1);
            if ((op & 0x30) == 0x30)
                Emit(kStateData16FromAF);
            else
                DecodeArgToData16(op);
            Emit(kStateWait3, kStatePushByte, kStateWait3, kStatePushByte);
            return true;
        default: break;
    }

    // The mask drops bits 5-3, so each case covers eight opcodes distinguished by r.
    switch (op & 0xC7) {
        case 0x04:
        case 0x05: {
            const uint8 step = (op & 1) ? kStateDec : kStateInc;
            // The memory form reads at 3 and writes at 7, which with the closing wait gives 11
            // T-states; the register form needs no wait of its own.
            if (r == 6)
                Emit(kStateWait3, kStateAddrFromHL, kStateReadData, step, kStateWait4, kStateAddrFromHL,
                     kStateWriteData);
            else
                Emit(kDataFrom[r], step, kFromData[r]);
            return true;
        }
        case 0x06:
            Emit(kStateWait3, kStateReadImm);
            // LD (HL),n keeps the immediate byte in data across the second wait and takes 3 + 3 +
            // 4 = 10 T-states, against 7 for a register.
            if (r == 6)
                Emit(kStateWait3, kStateAddrFromHL, kStateWriteData);
            else
                Emit(kFromData[r]);
            return true;
        case 0xC0:
            // The condition comes before the first pop, so a return not taken leaves SP alone. A
            // taken one costs 1 + 3 + 3 + 4 = 11 T-states.
            Emit(kStateWait1, Cond(r), kStateWait3, kStatePopByte, kStateWait3, kStatePopByte, kStateJumpData16);
            return true;
        case 0xC2:
            // Both operand bytes are read and WZ is set before the condition, because the Z80 does
            // so even when it does not jump; testing earlier would leave PC inside the
            // instruction.
            Emit(kStateWait3, kStateReadImm, kStateWait3, kStateReadImm, kStateWZFromData16, Cond(r),
                 kStateJumpData16);
            return true;
        case 0xC4:
            // The target is held in addr, since data16 is needed for the return address. The
            // condition precedes the pushes, so a call not taken leaves the stack untouched; a
            // taken one costs 17 T-states.
            Emit(kStateWait3, kStateReadImmAddr, kStateWait3, kStateReadImmAddr, kStateWZFromAddr, Cond(r), kStateWait4,
                 kStateData16FromPC, kStatePushByte, kStateWait3, kStatePushByte, kStateJumpAddr);
            return true;
        case 0xC6: Emit(kStateWait3, kStateReadImm, kAluOps[r]); return true;
        case 0xC7:
            // The restart operations are numbered consecutively: $FF has r = 7 and goes to $38. PC
            // already points past the one-byte opcode when it is pushed.
            Emit(kStateWait1, kStateWait3, kStateData16FromPC, kStatePushByte, kStateWait3, kStatePushByte,
                 (uint8)(kStateRst00 + r));
            return true;
        default: break;
    }
    return false;
}

// ---- CB and DD/FD-CB pages ------------------------------------------------------------------

// Indexed: the address (IX or IY + d) is already in addr. The forms naming a register other
// than (HL) still read, change and write the memory byte, and copy the result to the register
// (BIT has no write and tests memory in every form).
template<bool Indexed>
bool QVCPUDecoderGeneratorZ80::DecodeInsnCB(uint8 op) {
    const uint8 reg = op & 7;
    const uint8 bit = (op >> 3) & 7;
    // The indexed page works on memory whatever the register field says; there the field names an
    // additional destination.
    const bool memory = Indexed || reg == 6;

    switch (op >> 6) {
        case 0:
            if (memory) {
                Emit(kStateWait3);
                if (!Indexed)
                    Emit(kStateAddrFromHL);
                // RLC (HL) takes 3 + 4 + 4 here and 4 for the prefix, 15 T-states. The data stays
                // available after the write for the register copy below.
                Emit(kStateReadData, kShiftOps[bit], kStateWait4, kStateWriteData);
                // True on the indexed page alone, since without an index a memory operand implies
                // register code 6.
                if (reg != 6)
                    Emit(kFromData[reg]);
            } else {
                Emit(kDataFrom[reg], kShiftOps[bit], kFromData[reg]);
            }
            return true;
        case 1:
            if (memory) {
                Emit(kStateWait3);
                if (!Indexed)
                    Emit(kStateAddrFromHL);
                Emit(kStateReadData, (uint8)(kStateBit0 + bit), kStateWait1);
                // Bits 5 and 3 of F come from different places: the plain form takes them from WZ,
                // the indexed form from the computed address.
                Emit(Indexed ? kStateBitAddrXY : kStateBitWZXY);
            } else {
                Emit(kDataFrom[reg], (uint8)(kStateBit0 + bit));
            }
            return true;
        default: {
            // The two operation families are numbered by bit: $86 gives RES 0 and $FE gives SET 7.
            const uint8 change = (uint8)((op >> 6) == 2 ? kStateRes0 + bit : kStateSet0 + bit);
            if (memory) {
                Emit(kStateWait3);
                if (!Indexed)
                    Emit(kStateAddrFromHL);
                // The waits are split as 3 before the read and 1 + 3 before the write, the same 11
                // T-states with the closing wait as a shift of memory.
                Emit(kStateReadData, change, kStateWait1, kStateWait3);
                if (!Indexed)
                    Emit(kStateAddrFromHL);
                Emit(kStateWriteData);
                if (reg != 6)
                    Emit(kFromData[reg]);
            } else {
                Emit(kDataFrom[reg], change, kFromData[reg]);
            }
            return true;
        }
    }
}

// The template's body is in this source file, so both variants are instantiated here for code that
// sees just the declaration.
template bool QVCPUDecoderGeneratorZ80::DecodeInsnCB<false>(uint8);
template bool QVCPUDecoderGeneratorZ80::DecodeInsnCB<true>(uint8);

// ---- ED page --------------------------------------------------------------------------------

bool QVCPUDecoderGeneratorZ80::DecodeInsnED(uint8 op) {
    const uint8 r = (op >> 3) & 7;

    if (op >= 0x40 && op < 0x80) {
        switch (op & 7) {
            case 0:
                Emit(kStateWait4, kStatePortInC);
                // Register code 6, opcode $70, reads the port for the flags and stores the byte
                // nowhere.
                if (r != 6)
                    Emit(kFromData[r]);
                return true;
            case 1:
                // Opcode $71 sends 0. The table's Nop for code 6 would leave data as it was and
                // send a leftover byte.
                if (r == 6)
                    Emit(kStateWait4, kStateDataZero, kStatePortOutC);
                else
                    Emit(kDataFrom[r], kStateWait4, kStatePortOutC);
                return true;
            case 2:
                DecodeArgToData16(op);
                // Bit 3 selects ADC; with the prefix both take 4 + 7 + 4 = 15 T-states.
                Emit(kStateWait7, (op & 8) ? kStateAdcHL : kStateSbcHL);
                return true;
            case 3:
                Emit(kStateWait3, kStateReadImmAddr, kStateWait3, kStateReadImmAddr, kStateWZFromAddrPlus1,
                     kStateWait3);
                // Bit 3 set loads the pair from memory, clear stores it. The operand is in addr,
                // so data16 is free for the value in both directions.
                if (op & 8) {
                    Emit(kStateReadDataLo, kStateWait3, kStateReadDataNext);
                    DecodeDataToArg16(op);
                } else {
                    DecodeArgToData16(op);
                    Emit(kStateWriteDataLo, kStateWait3, kStateWriteDataNext);
                }
                return true;
            // Bits 5-3 are ignored, so the eight opcodes $44, $4C up to $7C all negate A.
            case 4: Emit(kStateNeg); return true;
            // Just $4D notifies the owner, and it does so before the return address is popped; the
            // other seven opcodes act as RETN. Both programs cost 3 + 3 + 4 and 4 for the prefix,
            // 14 T-states.
            case 5:
                // RETI restores IFF1 from IFF2 as RETN does.
                if (op == 0x4D)
                    Emit(kStateRetiNotify, kStateWait3, kStatePopByte, kStateWait3, kStatePopByte, kStateRestoreIff,
                         kStateJumpData16);
                else
                    Emit(kStateWait3, kStatePopByte, kStateWait3, kStatePopByte, kStateRestoreIff, kStateJumpData16);
                return true;
            case 6:
                switch (r) {
                    case 2:
                    case 6: Emit(kStateIm1); return true;
                    case 3:
                    case 7: Emit(kStateIm2); return true;
                    default: Emit(kStateIm0); return true;  // $46 $66, and $4E $6E as on the chip
                }
            default:
                switch (op) {
                    case 0x47: Emit(kStateLdIA); return true;
                    case 0x4F: Emit(kStateLdRA); return true;
                    case 0x57: Emit(kStateLdAI); return true;
                    case 0x5F: Emit(kStateLdAR); return true;
                    case 0x67:
                    case 0x6F:
                        // The nibbles are rotated between A and data after the read, and addr
                        // still holds HL for the write. The total is 3 + 7 + 4 with 4 for the
                        // prefix, 18 T-states.
                        Emit(kStateAddrFromHL, kStateWait3, kStateReadData, op == 0x67 ? kStateRrd : kStateRld,
                             kStateWait7, kStateWriteData);
                        return true;
                    default: return false;
                }
        }
    }

    // Accepts $A0-$A3, $A8-$AB, $B0-$B3 and $B8-$BB. Everything else outside $40-$7F, for example
    // $A4, returns false before emitting and so becomes an 8 T-state no-operation.
    if (op < 0xA0 || op > 0xBB || (op & 7) > 3)
        return false;

    // Bit 3 gives the direction and bit 4 the repetition: $B8 has both set and is LDDR, $A0 has
    // neither and is LDI.
    const bool decrement = (op & 8) != 0;
    const bool repeat = (op & 0x10) != 0;
    switch (op & 3) {
        case 0:
            // One transfer costs 3 + 5 + 4 and 4 for the prefix, 16 T-states. The repeat test
            // comes after the step because it depends on the flags that the step leaves.
            Emit(kStateWait3, kStateReadBlockData, kStateWait5, kStateWriteData,
                 decrement ? kStateLddStep : kStateLdiStep);
            if (repeat)
                Emit(kStateRepeatIfPV);
            break;
        case 1:
            // The comparison precedes the step, and the repeating form needs both conditions: it
            // goes on while the counter is not exhausted and no match has been found.
            Emit(kStateWait3, kStateAddrFromHL, kStateReadData, kStateWait5, kStateCpBlock,
                 decrement ? kStateCpdStep : kStateCpiStep);
            if (repeat)
                Emit(kStateRepeatIfPVNZ);
            break;
        case 2:
            // The port is read first and the byte then stored at HL; the step that moves HL must
            // come after the write.
            Emit(kStateWait3, kStatePortInC, kStateWait5, kStateAddrFromHL, kStateWriteData,
                 decrement ? kStateIndStep : kStateIniStep);
            if (repeat)
                Emit(kStateRepeatIfNZ);
            break;
        default:
            // The mirror image of the input form: memory is read first, then the port written.
            // Both directions share the same step operations and the same repeat condition.
            Emit(kStateWait3, kStateAddrFromHL, kStateReadData, kStateWait5, kStatePortOutC,
                 decrement ? kStateIndStep : kStateIniStep);
            if (repeat)
                Emit(kStateRepeatIfNZ);
            break;
    }
    return true;
}

// ---- DD/FD page -----------------------------------------------------------------------------

bool QVCPUDecoderGeneratorZ80::DecodeInsnDDFD(uint8 op) {
    const uint8 r = (op >> 3) & 7;

    // $76 is left out so that it reaches the final default and runs as a plain HALT.
    if (op >= 0x40 && op < 0x80 && op != 0x76) {
        const uint8 src = op & 7;
        if (src == 6) {
            // With a memory operand, H and L keep their ordinary meaning: DD 66 d loads H from
            // (IX+d), not the high half of IX. That is why the plain register tables are used here
            // and below. 3 + 8 + 4 and the prefix's 4 make 19 T-states.
            Emit(kStateWait3, kStateReadIndexAddr, kStateWait8, kStateReadData, kFromData[r]);
        } else if (r == 6) {
            Emit(kStateWait3, kStateReadIndexAddr, kStateWait8, kDataFrom[src], kStateWriteData);
        } else if (src == 4 || src == 5 || r == 4 || r == 5) {
            // Both operands are translated, so DD 65 copies the low half of IX to its high half,
            // while DD 44 copies the high half to B.
            DecodeIndexHalfToData(src);
            DecodeDataToIndexHalf(r);
        } else {
            // Neither operand involves H, L or memory, so the base page's program does the work.
            return false;
        }
        return true;
    }

    if (op >= 0x80 && op < 0xC0) {
        const uint8 src = op & 7;
        // The 5 T-states after the displacement read are the address calculation; the total is 3 +
        // 5 + 3 + 4 and the prefix's 4, 19 T-states.
        if (src == 6)
            Emit(kStateWait3, kStateReadIndexAddr, kStateWait5, kStateReadData, kStateWait3, kAluOps[r]);
        else if (src == 4 || src == 5)
            Emit(src == 4 ? kStateDataFromIndexHi : kStateDataFromIndexLo, kAluOps[r]);
        else
            return false;
        return true;
    }

    switch (op) {
        case 0x09:
        case 0x19:
        case 0x29:
        case 0x39:
            Emit(kStateWait7);
            // The HL code names the index register here, so $29 adds it to itself; the other three
            // pairs are the ordinary ones.
            if (op == 0x29)
                Emit(kStateData16FromIndex);
            else
                DecodeArgToData16(op);
            Emit(kStateAddIndex);
            return true;
        case 0x21:
            Emit(kStateWait3, kStateReadImm, kStateWait3, kStateReadImm, kStateIndexFromData16);
            return true;
        case 0x22:
            Emit(kStateWait3, kStateReadImmAddr, kStateWait3, kStateReadImmAddr, kStateWZFromAddrPlus1, kStateWait3,
                 kStateData16FromIndex, kStateWriteDataLo, kStateWait3, kStateWriteDataNext);
            return true;
        case 0x2A:
            Emit(kStateWait3, kStateReadImmAddr, kStateWait3, kStateReadImmAddr, kStateWZFromAddrPlus1, kStateWait3,
                 kStateReadDataLo, kStateWait3, kStateReadDataNext, kStateIndexFromData16);
            return true;
        case 0x23:
        case 0x2B:
            // The same sequence as INC and DEC of a plain pair, costing 2 + 4 and 4 for the
            // prefix, 10 T-states.
            Emit(kStateWait2, kStateData16FromIndex, op == 0x23 ? kStateInc16 : kStateDec16,
                 kStateIndexFromData16);
            return true;
        case 0x24:
        case 0x25:
        case 0x2C:
        case 0x2D:
            // r is both source and destination, so the changed value returns to the half it came
            // from.
            DecodeIndexHalfToData(r);
            Emit((op & 1) ? kStateDec : kStateInc);
            DecodeDataToIndexHalf(r);
            return true;
        case 0x26:
        case 0x2E:
            Emit(kStateWait3, kStateReadImm);
            DecodeDataToIndexHalf(r);
            return true;
        case 0x34:
        case 0x35:
            // addr keeps the computed address from the read to the write. The waits sum to 3 + 5 +
            // 4 + 3 + 4, and with the prefix's 4 to 23 T-states.
            Emit(kStateWait3, kStateReadIndexAddr, kStateWait5, kStateReadData, kStateWait4,
                 op == 0x34 ? kStateInc : kStateDec, kStateWait3, kStateWriteData);
            return true;
        case 0x36:
            // The displacement precedes the immediate byte in the instruction, so the address is
            // formed before ReadImm fetches the value.
            Emit(kStateWait3, kStateReadIndexAddr, kStateWait5, kStateReadImm, kStateWait3, kStateWriteData);
            return true;
        // In DD CB d op the displacement comes before the last opcode byte. The address is
        // therefore computed here, and the program of the indexed page finds it ready in addr. RLC
        // (IX+d) takes 4 + 3 + 5 + 11 = 23 T-states.
        case 0xCB: Emit(kStateWait3, kStateReadIndexAddr, kStateWait5, kStatePrefixIndexCB); return true;
        case 0xE1:
            Emit(kStateWait3, kStatePopByte, kStateWait3, kStatePopByte, kStateIndexFromData16);
            return true;
        case 0xE5:
            // The index register is copied to data16 before the first push, so both bytes come
            // from the same value; 1 + 3 + 3 + 4 and the prefix make 15 T-states.
            Emit(kStateWait1, kStateData16FromIndex, kStateWait3, kStatePushByte, kStateWait3, kStatePushByte);
            return true;
        case 0xE3:
            // The order is that of EX (SP),HL with the index register in the exchange, and the
            // prefix raises the time from 19 to 23 T-states.
            Emit(kStateWait3, kStateAddrFromSP, kStateReadDataLo, kStateWait4, kStateReadDataNext, kStateWait3,
                 kStateExData16Index, kStateWriteDataNext, kStateWait5, kStateWriteDataLo);
            return true;
        // The jump goes to the register's value itself, without a memory read, and uses the same
        // jump operation as JP (HL).
        case 0xE9: Emit(kStateData16FromIndex, kStateJumpData16B); return true;
        case 0xF9: Emit(kStateWait2, kStateData16FromIndex, kStateSPFromData16); return true;
        // Covers opcodes without an index form, including another prefix: DD DD falls back to the
        // base page's program for $DD, so each prefix in a chain costs 4 T-states and the later
        // one is processed in turn.
        default: return false;
    }
}
