// Compiles the 6809 instruction set into micro-operation programs. Cycle counts follow the
// MC6809 data sheet: every program's cycles, including the opcode fetch of the start operation,
// add up to the instruction's count, and the cycles of the indexed postbyte forms come from
// their own programs, which return to the instruction through IndexReturn.
#include <base/exception.h>
#include <cpu/coproc/coproc6809decode.h>
#include <cpu/coproc/coproc6809states.h>

#include <initializer_list>

using namespace QVCoProc6809States;

namespace {

// Address modes of the columns $8x-$Bx and $Cx-$Fx (and $0x/$6x/$7x for read-modify-write).
enum : uint32 { kImm, kDirect, kIndexed, kExtended };

// Indexed by the opcode minus $22, for the short branches and for the long ones on the $10 page
// alike: $27 gives index 5, kStateBranchIfEq. The order must follow the opcodes.
constexpr uint8 kConditionalBranches[14] = {
    kStateBranchIfHi, kStateBranchIfLs, kStateBranchIfCc, kStateBranchIfCs, kStateBranchIfNe,
    kStateBranchIfEq, kStateBranchIfVc, kStateBranchIfVs, kStateBranchIfPl, kStateBranchIfMi,
    kStateBranchIfGe, kStateBranchIfLt, kStateBranchIfGt, kStateBranchIfLe,
};

}  // namespace

// The limit is tested before the write, so programs that outgrow the heap raise an internal
// failure rather than running past mInsnHeap.
void QVCPUDecoderGenerator6809::Emit(uint8 op) {
    if (mpDst == mpEnd)
        KQRaiseInternalFailure("6809 decode heap overflow");
    *mpDst++ = op;
}

void QVCPUDecoderGenerator6809::EmitEnd(bool breakpoints) {
    Emit(breakpoints ? kStateStartInsnCheckBreak : kStateStartInsn);
}

void QVCPUDecoderGenerator6809::RebuildTables(QVCPUDecoderTables6809& tables, bool breakOnBrk, bool history,
                                              bool breakpoints) {
    mFlags = breakOnBrk ? kFlagBreakOnBrk : 0;
    uint8* const heap = tables.mInsnHeap;
    mpDst = heap;
    mpEnd = heap + QVCPUDecoderTables6809::kHeapSize;

    // Interrupt entries as the data sheet times them: 19 cycles for IRQ and NMI, 10 for FIRQ,
    // from the end of the interrupted instruction to the handler's first opcode fetch (the
    // discarded opcode fetch, a second dummy cycle and a dead cycle, the pushes, a dead cycle,
    // the vector and a last dead cycle). After CWAI the registers are already stacked and the
    // entry resumes at the vector fetch.
    const auto entry = [&](uint32 full, uint32 cwai, uint8 prologue, uint8 vector) {
        // One program with two ways in. The full IRQ entry costs 3 waits, 12 pushed bytes, 1 wait,
        // 2 vector reads and 1 wait, 19 in all; FIRQ pushes 3 bytes and comes to 10. The prologue,
        // vector and jump operations cost nothing.
        tables.mIrqOffsets[full] = (uint16)(mpDst - heap);
        Emit(kStateWait, kStateWait, kStateWait, prologue, kStatePushRegsS, kStateWait);
        // The full entry runs straight on into this part, so both share one copy of the vector
        // fetch.
        tables.mIrqOffsets[cwai] = (uint16)(mpDst - heap);
        Emit(vector, kStateReadData16Hi, kStateReadData16Lo, kStateJumpData, kStateWait);
        EmitEnd(breakpoints);
    };
    entry(QVCPUDecoderTables6809::kEntryIrq, QVCPUDecoderTables6809::kEntryIrqCwai, kStateIntEntryAll,
          kStateVectorIrq);
    entry(QVCPUDecoderTables6809::kEntryFirq, QVCPUDecoderTables6809::kEntryFirqCwai, kStateFirqEntry,
          kStateVectorFirq);
    entry(QVCPUDecoderTables6809::kEntryNmi, QVCPUDecoderTables6809::kEntryNmiCwai, kStateIntEntryAll,
          kStateVectorNmi);

    DecodeInsns(tables, tables.mInsnOffsets, &QVCPUDecoderGenerator6809::DecodeInsn, history, breakpoints);
    // The prefix byte's program already wrote the history record.
    DecodeInsns(tables, tables.mInsnOffsets + QVCPUDecoderTables6809::kPage10,
                &QVCPUDecoderGenerator6809::DecodeInsn10, false, breakpoints);
    DecodeInsns(tables, tables.mInsnOffsets + QVCPUDecoderTables6809::kPage11,
                &QVCPUDecoderGenerator6809::DecodeInsn11, false, breakpoints);

    // Indexed forms by postbyte bits 0-4. The undefined forms run as ,R or [,R].
    uint16* const indexed = tables.mInsnOffsets + QVCPUDecoderTables6809::kIndexed;
    // Records where the form starts, then appends its operations and the return. IndexReturn costs
    // a cycle itself, so the empty form $04 still takes one: with opcode fetch, postbyte fetch and
    // data read, an 8-bit load through ,X comes to 4.
    const auto form = [&](uint32 bits, auto... ops) {
        indexed[bits] = (uint16)(mpDst - heap);
        Emit((uint8)ops..., kStateIndexReturn);
    };
    // Replaces the address in mAddr by the pointer stored there. The first half overwrites mData,
    // which holds the postbyte until then, so operations that find the index register through
    // mData must come before this pair.
    constexpr uint8 kIndirect[2] = {kStateReadData16Hi, kStateReadIndirectLo};
    form(0x00, kStateIndexPostInc, kStateWait);
    form(0x01, kStateIndexPostInc, kStateIndexPostInc, kStateWait);
    // PreDec copies the lowered register into mAddr, so the access uses the new value. PostInc
    // above leaves mAddr alone, and the access uses the old one.
    form(0x02, kStateIndexPreDec, kStateWait);
    form(0x03, kStateIndexPreDec, kStateIndexPreDec, kStateWait);
    form(0x04);
    form(0x05, kStateIndexAddB);
    form(0x06, kStateIndexAddA);
    form(0x08, kStateIndexAdd8);
    form(0x09, kStateIndexAdd16Hi, kStateIndexAdd16Lo, kStateWait, kStateWait);
    form(0x0B, kStateIndexAddD, kStateWait, kStateWait, kStateWait);
    form(0x0C, kStateReadRel8);
    form(0x0D, kStateReadRel16Hi, kStateIndexAdd16Lo, kStateWait, kStateWait, kStateWait);
    form(0x11, kStateIndexPostInc, kStateIndexPostInc, kStateWait, kStateWait, kIndirect[0], kIndirect[1]);
    form(0x13, kStateIndexPreDec, kStateIndexPreDec, kStateWait, kStateWait, kIndirect[0], kIndirect[1]);
    form(0x14, kStateWait, kIndirect[0], kIndirect[1]);
    form(0x15, kStateIndexAddB, kStateWait, kIndirect[0], kIndirect[1]);
    form(0x16, kStateIndexAddA, kStateWait, kIndirect[0], kIndirect[1]);
    form(0x18, kStateIndexAdd8, kStateWait, kIndirect[0], kIndirect[1]);
    form(0x19, kStateIndexAdd16Hi, kStateIndexAdd16Lo, kStateWait, kStateWait, kStateWait, kIndirect[0],
         kIndirect[1]);
    form(0x1B, kStateIndexAddD, kStateWait, kStateWait, kStateWait, kStateWait, kIndirect[0], kIndirect[1]);
    form(0x1C, kStateReadRel8, kStateWait, kIndirect[0], kIndirect[1]);
    form(0x1D, kStateReadRel16Hi, kStateIndexAdd16Lo, kStateWait, kStateWait, kStateWait, kStateWait,
         kIndirect[0], kIndirect[1]);
    form(0x1F, kStateReadExtAddrHi, kStateReadExtAddrLo, kStateWait, kIndirect[0], kIndirect[1]);
    // These slots copy an offset and add no bytes to the heap, so the copied form must have been
    // built already.
    for (uint32 bits : {0x07u, 0x0Au, 0x0Eu, 0x0Fu})
        indexed[bits] = indexed[0x04];
    for (uint32 bits : {0x10u, 0x12u, 0x17u, 0x1Au, 0x1Eu})
        indexed[bits] = indexed[0x14];

    // With postbyte bit 7 clear, bits 0-4 are the offset itself and not a form number, so all 32
    // values share this program and IndexAdd5 takes the offset from mData at run time.
    tables.mInsnOffsets[QVCPUDecoderTables6809::kIndexed5] = (uint16)(mpDst - heap);
    Emit(kStateIndexAdd5, kStateIndexReturn);

    tables.mInsnHeapLength = (uint32)(mpDst - heap);
}

// Lays the 256 programs of one page back to back. Each offset is taken before anything is
// appended, and a decoder that returns false has appended nothing, so Jam becomes the whole body
// of an undefined opcode.
void QVCPUDecoderGenerator6809::DecodeInsns(QVCPUDecoderTables6809& tables, uint16 offsets[256], Decoder decoder,
                                            bool history, bool breakpoints) {
    for (uint32 op = 0; op < 256; ++op) {
        offsets[op] = (uint16)(mpDst - tables.mInsnHeap);
        // Placed ahead of the body so that it runs after the opcode fetch but before the
        // instruction's own operations.
        if (history)
            Emit(kStateAddHistory);
        if (!(this->*decoder)((uint8)op))
            Emit(kStateJam);
        // Jam holds its own position and the prefix operations load a new one, so behind those
        // this byte is laid down but not reached.
        EmitEnd(breakpoints);
    }
}

// ---- address modes --------------------------------------------------------------------------

void QVCPUDecoderGenerator6809::DecodeAddrDirect_2() { Emit(kStateReadDirectAddr, kStateWait); }

// With the opcode fetch and the data read, an extended 8-bit load comes to 5 cycles.
void QVCPUDecoderGenerator6809::DecodeAddrExtended_3() {
    Emit(kStateReadExtAddrHi, kStateReadExtAddrLo, kStateWait);
}

// Appends one byte but runs for two cycles or more: the postbyte fetch jumps to the form's
// program, and its IndexReturn comes back to whatever is emitted next, with the effective address
// in mAddr.
void QVCPUDecoderGenerator6809::DecodeAddrIndexed_2p() { Emit(kStateReadIndexPostbyte); }

// kImm has no case and appends nothing, so callers settle the immediate column before they come
// here.
void QVCPUDecoderGenerator6809::DecodeAddrMode(uint32 mode) {
    switch (mode) {
        case kDirect: DecodeAddrDirect_2(); break;
        case kIndexed: DecodeAddrIndexed_2p(); break;
        case kExtended: DecodeAddrExtended_3(); break;
    }
}

void QVCPUDecoderGenerator6809::DecodeRead8(uint32 mode) {
    if (mode == kImm) {
        Emit(kStateReadImm);
        return;
    }
    DecodeAddrMode(mode);
    Emit(kStateReadData);
}

// Leaves the 16-bit operand in mData, one cycle later than DecodeRead8 has its operand in the same
// mode.
void QVCPUDecoderGenerator6809::DecodeRead16(uint32 mode) {
    if (mode == kImm) {
        Emit(kStateReadImm16Hi, kStateReadImm16Lo);
        return;
    }
    DecodeAddrMode(mode);
    Emit(kStateReadData16Hi, kStateReadData16Lo);
}

// ---- base page ------------------------------------------------------------------------------

// $00-$0F direct, $40-$4F on A, $50-$5F on B, $60-$6F indexed, $70-$7F extended.
bool QVCPUDecoderGenerator6809::DecodeReadModifyWrite(uint8 opcode) {
    // Indexed by the low opcode digit. Zero marks a digit without a read-modify-write operation;
    // $E is among them because the jump is built separately for the memory rows.
    static constexpr uint8 kOps[16] = {
        kStateNeg, 0, 0, kStateCom, kStateLsr, 0, kStateRor, kStateAsr,
        kStateAsl, kStateRol, kStateDec, 0, kStateInc, kStateTst, 0, kStateClr,
    };
    const uint32 row = opcode >> 4;
    const uint32 low = opcode & 0x0F;
    const uint8 op = kOps[low];

    if (row == 4 || row == 5) {
        const uint8 from = row == 4 ? kStateDataFromA : kStateDataFromB;
        if (low == 0x0D) {
            Emit(from, kStateTst);
            return true;
        }
        // Clr ignores its input, so no load is needed. The SetNZ move does not touch C, so the
        // carry stays as Clr left it.
        if (low == 0x0F) {
            Emit(kStateClr, row == 4 ? kStateAFromDataSetNZ : kStateBFromDataSetNZ);
            return true;
        }
        if (!op)
            return false;
        Emit(from, op, row == 4 ? kStateAFromData : kStateBFromData);
        return true;
    }

    const uint32 mode = row == 0 ? kDirect : row == 6 ? kIndexed : kExtended;
    // Tested before op because kOps holds zero for $E. The jump adds no cycle to those of the
    // address mode.
    if (low == 0x0E) {
        DecodeAddrMode(mode);
        Emit(kStateJumpAddr);
        return true;
    }
    if (!op)
        return false;
    DecodeAddrMode(mode);
    // A test must not write memory. Wait stands in for the write cycle, so the direct form takes 6
    // cycles like its neighbours.
    if (low == 0x0D)
        Emit(kStateReadData, kStateTst, kStateWait);
    else
        Emit(kStateReadData, op, kStateWriteData);  // CLR's read is a dummy read
    return true;
}

// $80-$BF on A, $C0-$FF on B.
bool QVCPUDecoderGenerator6809::DecodeAccumulator(uint8 opcode) {
    // Bits 4-5 number the modes in the order of the enum: $F6 gives 3, extended, with low digit 6
    // on B, which loads B from an extended address.
    const uint32 mode = (opcode >> 4) & 3;
    const uint32 low = opcode & 0x0F;
    const bool onB = opcode >= 0xC0;

    // Columns that take 16 bits, store or call are finished here, ahead of the shared 8-bit read:
    // a store, for instance, must not read its target first.
    switch (low) {
        case 0x03:
            DecodeRead16(mode);
            Emit(onB ? kStateAddD : kStateSubD, kStateDFromData);
            return true;

        case 0x07:
            if (mode == kImm)
                return false;
            DecodeAddrMode(mode);
            // The register is copied after the address mode because an indexed address uses mData
            // for the postbyte; copied earlier, the value would be lost.
            Emit(onB ? kStateDataFromB : kStateDataFromA, kStateSetNZ8, kStateWriteData);
            return true;

        case 0x0C:
            DecodeRead16(mode);
            Emit(onB ? kStateDFromDataSetNZ : kStateCmpX);
            return true;

        case 0x0D:
            if (onB) {
                if (mode == kImm)
                    return false;
                DecodeAddrMode(mode);
                Emit(kStateDataFromD, kStateSetNZ16, kStateWriteData16Hi, kStateWriteData16Lo);
                return true;
            }
            // The immediate column holds the relative call instead. CallAddr saves the return
            // address in mData before it changes the PC; with the opcode fetch the program takes 7
            // cycles.
            if (mode == kImm) {
                Emit(kStateReadRel8, kStateCallAddr, kStateWait, kStateWait, kStatePushDataLo, kStatePushDataHi);
                return true;
            }
            DecodeAddrMode(mode);
            // The PC is copied once the address bytes are fetched, so it already points at the
            // next instruction. The pushes leave mAddr alone, which lets the jump come last.
            Emit(kStateDataFromPC, kStateWait, kStateWait, kStatePushDataLo, kStatePushDataHi, kStateJumpAddr);
            return true;

        case 0x0E:
            DecodeRead16(mode);
            Emit(onB ? kStateUFromDataSetNZ : kStateXFromDataSetNZ);
            return true;

        case 0x0F:
            if (mode == kImm)
                return false;
            DecodeAddrMode(mode);
            Emit(onB ? kStateDataFromU : kStateDataFromX, kStateSetNZ16, kStateWriteData16Hi, kStateWriteData16Lo);
            return true;
    }

    DecodeRead8(mode);
    // The subtract and AND operations leave their result in mData, so a compare ($1) or bit test
    // ($5) is the same operation without the move to the register. OR and EOR write the
    // accumulator themselves.
    switch (low) {
        case 0x00: Emit(onB ? kStateSubB : kStateSubA, onB ? kStateBFromData : kStateAFromData); break;
        case 0x01: Emit(onB ? kStateSubB : kStateSubA); break;
        case 0x02: Emit(onB ? kStateSbcB : kStateSbcA, onB ? kStateBFromData : kStateAFromData); break;
        case 0x04: Emit(onB ? kStateAndB : kStateAndA, onB ? kStateBFromData : kStateAFromData); break;
        case 0x05: Emit(onB ? kStateAndB : kStateAndA); break;
        case 0x06: Emit(onB ? kStateBFromDataSetNZ : kStateAFromDataSetNZ); break;
        case 0x08: Emit(onB ? kStateEorB : kStateEorA); break;
        case 0x09: Emit(onB ? kStateAdcB : kStateAdcA, onB ? kStateBFromData : kStateAFromData); break;
        case 0x0A: Emit(onB ? kStateOrB : kStateOrA); break;
        case 0x0B: Emit(onB ? kStateAddB : kStateAddA, onB ? kStateBFromData : kStateAFromData); break;
    }
    return true;
}

bool QVCPUDecoderGenerator6809::DecodeInsn(uint8 opcode) {
    switch (opcode >> 4) {
        case 0x0:
        case 0x4:
        case 0x5:
        case 0x6:
        case 0x7:
            return DecodeReadModifyWrite(opcode);

        // A conditional branch that is not taken skips the operation behind it. Nop gives it
        // something free to skip, so both outcomes take 3 cycles; without it the end byte would be
        // skipped.
        case 0x2:
            if (opcode == 0x20)
                Emit(kStateReadRel8, kStateBranchAlways);
            else if (opcode == 0x21)
                Emit(kStateReadRel8, kStateWait);
            else
                Emit(kStateReadRel8, kConditionalBranches[opcode - 0x22], kStateNop);
            return true;

        case 0x1:
        case 0x3:
            break;

        default:
            return DecodeAccumulator(opcode);
    }

    switch (opcode) {
        case 0x10: Emit(kStatePrefix10); return true;
        case 0x11: Emit(kStatePrefix11); return true;
        case 0x12: Emit(kStateWait); return true;
        case 0x13: Emit(kStateWait, kStateSyncWait, kStateWait); return true;
        case 0x16: Emit(kStateReadRel16Hi, kStateIndexAdd16Lo, kStateBranchAlways, kStateWait); return true;
        case 0x17:
            Emit(kStateReadRel16Hi, kStateIndexAdd16Lo, kStateCallAddr, kStateWait, kStateWait, kStateWait,
                 kStatePushDataLo, kStatePushDataHi);
            return true;
        case 0x19: Emit(kStateDaa); return true;
        case 0x1A: Emit(kStateReadImm, kStateOrCC); return true;
        case 0x1C: Emit(kStateReadImm, kStateAndCC); return true;
        case 0x1D: Emit(kStateSex); return true;
        case 0x1E: Emit(kStateReadImm, kStateExg, kStateWait, kStateWait, kStateWait, kStateWait, kStateWait); return true;
        case 0x1F: Emit(kStateReadImm, kStateTfr, kStateWait, kStateWait, kStateWait); return true;

        // The effective address is itself the result, and memory is not read at it. The X and Y
        // forms set Z; the S and U forms leave the flags alone.
        case 0x30: DecodeAddrIndexed_2p(); Emit(kStateWait, kStateXFromAddrSetZ); return true;
        case 0x31: DecodeAddrIndexed_2p(); Emit(kStateWait, kStateYFromAddrSetZ); return true;
        case 0x32: DecodeAddrIndexed_2p(); Emit(kStateWait, kStateSFromAddr); return true;
        case 0x33: DecodeAddrIndexed_2p(); Emit(kStateWait, kStateUFromAddr); return true;
        // The immediate byte stays in mData as the register mask. Pushing takes one cycle per
        // byte, so an empty mask gives 5 cycles and a full one 17.
        case 0x34: Emit(kStateReadImm, kStateWait, kStateWait, kStateWait, kStatePushRegsS); return true;
        case 0x35: Emit(kStateReadImm, kStateWait, kStateWait, kStatePopRegsS, kStateWait); return true;
        case 0x36: Emit(kStateReadImm, kStateWait, kStateWait, kStateWait, kStatePushRegsU); return true;
        case 0x37: Emit(kStateReadImm, kStateWait, kStateWait, kStatePopRegsU, kStateWait); return true;
        case 0x39: Emit(kStateWait, kStatePopDataHi, kStatePopDataLo, kStateWait, kStateJumpData); return true;
        case 0x3A: Emit(kStateAbx, kStateWait, kStateWait); return true;
        // CC comes off alone because its E bit decides how much follows: the PC (2 bytes, 6 cycles
        // in all) or all the other registers (11 bytes, 15 cycles). CCFromData must therefore run
        // before RtiMask.
        case 0x3B:
            Emit(kStateWait, kStatePopData, kStateCCFromData, kStateRtiMask, kStatePopRegsS, kStateWait);
            return true;
        case 0x3C: Emit(kStateReadImm, kStateWait, kStateWait, kStateCwai, kStatePushRegsS, kStateCwaiWait); return true;
        // The product is ready in the operation's own cycle; with the opcode fetch, the nine waits
        // bring the count to 11.
        case 0x3D:
            Emit(kStateMul);
            for (int i = 0; i < 9; ++i)
                Emit(kStateWait);
            return true;
        case 0x3F:
            Emit(kStateWait, kStateWait, kStateIntEntryAll, kStatePushRegsS, kStateWait, kStateVectorSwi,
                 kStateReadData16Hi, kStateReadData16Lo, kStateJumpData, kStateWait);
            return true;
    }
    return false;
}

// ---- prefixed pages -------------------------------------------------------------------------

bool QVCPUDecoderGenerator6809::DecodeInsn10(uint8 opcode) {
    // The condition table is shared with the short branches, but the skipped operation here is a
    // Wait: a taken conditional branch takes 6 cycles, prefix included, and one not taken 5.
    if (opcode >= 0x20 && opcode <= 0x2F) {
        Emit(kStateReadRel16Hi, kStateIndexAdd16Lo);
        if (opcode == 0x20)
            Emit(kStateBranchAlways, kStateWait);
        else if (opcode == 0x21)
            Emit(kStateWait);
        else
            Emit(kConditionalBranches[opcode - 0x22], kStateWait);
        return true;
    }
    if (opcode == 0x3F) {
        Emit(kStateWait, kStateWait, kStateIntEntryAll, kStatePushRegsS, kStateWait, kStateVectorSwi2,
             kStateReadData16Hi, kStateReadData16Lo, kStateJumpData, kStateWait);
        return true;
    }
    if (opcode < 0x80)
        return false;

    const uint32 mode = (opcode >> 4) & 3;
    // Masking with $CF drops the mode bits, so the columns of one operation meet in one case: $93
    // becomes $83 with mode 1, a compare of D with a direct operand. SubD without a move back
    // leaves D unchanged.
    switch (opcode & 0xCF) {
        case 0x83: DecodeRead16(mode); Emit(kStateSubD); return true;
        case 0x8C: DecodeRead16(mode); Emit(kStateCmpY); return true;
        case 0x8E: DecodeRead16(mode); Emit(kStateYFromDataSetNZ); return true;
        case 0xCE: DecodeRead16(mode); Emit(kStateSFromDataSetNZ); return true;
        case 0x8F:
        case 0xCF:
            if (mode == kImm)
                return false;
            DecodeAddrMode(mode);
            Emit(opcode >= 0xC0 ? kStateDataFromS : kStateDataFromY, kStateSetNZ16, kStateWriteData16Hi,
                 kStateWriteData16Lo);
            return true;
    }
    return false;
}

bool QVCPUDecoderGenerator6809::DecodeInsn11(uint8 opcode) {
    if (opcode == 0x3F) {
        Emit(kStateWait, kStateWait, kStateIntEntryAll, kStatePushRegsS, kStateWait, kStateVectorSwi3,
             kStateReadData16Hi, kStateReadData16Lo, kStateJumpData, kStateWait);
        return true;
    }
    // The forms handled below lie in $80-$BF, so the low digit alone can select them.
    if (opcode < 0x80 || opcode >= 0xC0)
        return false;

    const uint32 mode = (opcode >> 4) & 3;
    switch (opcode & 0x0F) {
        case 0x03: DecodeRead16(mode); Emit(kStateCmpU); return true;
        case 0x0C: DecodeRead16(mode); Emit(kStateCmpS); return true;
    }
    return false;
}
