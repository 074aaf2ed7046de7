// The cycle loop of the 6809 co-processor: micro-operations run one after another, and each one
// that consumes a cycle counts one of the granted cycles; at the end of the grant the loop stops
// wherever it is, and the next Run continues there.
//
// The program position and the cycles left live in locals while running. They are stored before
// every call that may look at or move them (handler pages, the breakpoint handler, history) and
// read back afterwards; every operation moves its own position before its bus access, so a
// handler that resets the core or changes its PC finds the position right.
#include <cpu/coproc/coproc6809.h>
#include <cpu/coproc/coproc6809states.h>

using namespace QVCoProc6809States;

namespace {

// The bit positions matter beyond naming: C is bit 0, so masking CC with it gives a carry of 0 or
// 1 for sums, and the signed branches shift N from bit 3 and V from bit 1.
constexpr uint8 kFlagE = 0x80;
constexpr uint8 kFlagF = 0x40;
constexpr uint8 kFlagH = 0x20;
constexpr uint8 kFlagI = 0x10;
constexpr uint8 kFlagN = 0x08;
constexpr uint8 kFlagZ = 0x04;
constexpr uint8 kFlagV = 0x02;
constexpr uint8 kFlagC = 0x01;

// Looks at the low 8 bits alone, so callers may pass a result that still has its carry or borrow
// above them: $100 gives Z.
constexpr uint8 NZ8(uint32 v) {
    return (uint8)(((v & 0x80) ? kFlagN : 0) | ((v & 0xFF) ? 0 : kFlagZ));
}

constexpr uint8 NZ16(uint32 v) {
    return (uint8)(((v & 0x8000) ? kFlagN : 0) | ((v & 0xFFFF) ? 0 : kFlagZ));
}

}  // namespace

// Returns a reference so that the increment and decrement forms change the register itself and can
// tell by its address whether it is S. Postbyte $A1 has 01 in bits 5-6 and selects Y.
uint16& QVCoProc6809::IndexRegister(uint32 postbyte) {
    switch ((postbyte >> 5) & 3) {
        case 0: return mX;
        case 1: return mY;
        case 2: return mU;
    }
    return mS;
}

// The order of priority at an instruction start and in the CWAI wait: NMI (once armed), FIRQ,
// IRQ. Nothing due clears the request.
const uint8* QVCoProc6809::TakeInterrupt(bool afterCwai) {
    // Each CWAI entry constant directly follows its full entry, so adding 1 selects the variant
    // that skips the pushes.
    const uint32 cwai = afterCwai ? 1 : 0;
    // Taking the NMI uses up its latch, while one that arrives before arming stays latched. FIRQ
    // and IRQ are tested as levels and are not cleared here, so the mask bits set on entry keep
    // them from being taken again at once.
    if (mNmiArmed && mNmiLatch) {
        mNmiLatch = 0;
        return mDecoderTables.GetIrqProgram(QVCPUDecoderTables6809::kEntryNmi + cwai);
    }
    if (mFirqLine && !(mCC & kFlagF))
        return mDecoderTables.GetIrqProgram(QVCPUDecoderTables6809::kEntryFirq + cwai);
    if (mIrqLine && !(mCC & kFlagI))
        return mDecoderTables.GetIrqProgram(QVCPUDecoderTables6809::kEntryIrq + cwai);
    mIntCheck = 0;
    return nullptr;
}

void QVCoProc6809::Run() {
    sint32 left = mCyclesLeft;
    if (left <= 0)
        return;
    const uint8* p = mpNextState;

    // An even map entry is a host pointer less the page's start address, so the full 16-bit
    // address is added to it and not just the low byte. Bit 0 marks a page served by a handler.
    const auto read = [&](uint16 address) __attribute__((always_inline)) -> uint8 {
        const uintptr e = mReadMap[address >> 8];
        if (e & 1) [[unlikely]] {
            mpNextState = p;
            mCyclesLeft = left;
            const uint8 v = ReadByteSlow(e, address);
            // The handler may have moved the position or the grant, so the stale locals must be
            // replaced before the loop goes on.
            p = mpNextState;
            left = mCyclesLeft;
            return v;
        }
        return *(const uint8*)(e + address);
    };
    const auto write = [&](uint16 address, uint8 value) __attribute__((always_inline)) {
        const uintptr e = mWriteMap[address >> 8];
        if (e & 1) [[unlikely]] {
            mpNextState = p;
            mCyclesLeft = left;
            WriteByteSlow(e, address, value);
            p = mpNextState;
            left = mCyclesLeft;
            return;
        }
        *(uint8*)(e + address) = value;
    };
    // The PC moves before the read, so a handler page sees it past the fetched byte. It wraps from
    // $FFFF to 0.
    const auto fetch = [&]() __attribute__((always_inline)) -> uint8 {
        const uint16 pc = mPC;
        mPC = (uint16)(pc + 1);
        return read(pc);
    };
    const auto arm = [&]() __attribute__((always_inline)) {
        if (!mNmiArmed) [[unlikely]]
            ArmNmi();
    };
    // S and U point at the last byte pushed: the pointer drops first, then the byte is written
    // there.
    const auto push = [&](uint16& sp, uint8 value) __attribute__((always_inline)) {
        arm();
        sp = (uint16)(sp - 1);
        write(sp, value);
    };
    // The old pointer is kept as the address, so the register can be raised before the bus access.
    const auto pull = [&](uint16& sp) __attribute__((always_inline)) -> uint8 {
        arm();
        const uint16 a = sp;
        sp = (uint16)(a + 1);
        return read(a);
    };
    // Flags outside the mask are kept. The new flags are ORed in, so they must lie inside the
    // mask.
    const auto setFlags = [&](uint8 mask, uint8 flags) __attribute__((always_inline)) {
        mCC = (uint8)((mCC & ~mask) | flags);
    };
    // Not taken, it steps over the next operation, so one skippable operation must follow each
    // conditional branch in a program.
    const auto branch = [&](bool taken) __attribute__((always_inline)) {
        if (taken)
            mPC = mAddr;
        else
            ++p;
    };

    // Arithmetic on 8 bits. The data sheet leaves H undefined after subtraction; it is cleared.
    const auto add8 = [&](uint32 a, uint32 b, uint32 c) __attribute__((always_inline)) {
        // H is the carry into bit 4, and V is set when the result's sign differs from both
        // operands'. $7F + $01 gives $80 with H, N and V. The operands must be at most $FF, or bit
        // 8 would not be the carry.
        const uint32 r = a + b + c;
        setFlags(kFlagH | kFlagN | kFlagZ | kFlagV | kFlagC,
                 (uint8)(((a ^ b ^ r) & 0x10 ? kFlagH : 0) | NZ8(r) | (((a ^ r) & (b ^ r) & 0x80) ? kFlagV : 0) |
                         (r & 0x100 ? kFlagC : 0)));
        mData = r & 0xFF;
    };
    const auto sub8 = [&](uint32 a, uint32 b, uint32 c) __attribute__((always_inline)) {
        // The unsigned difference wraps on a borrow, which sets bit 8: $00 - $01 leaves $FF in
        // mData with N and C.
        const uint32 r = a - b - c;
        setFlags(kFlagH | kFlagN | kFlagZ | kFlagV | kFlagC,
                 (uint8)(NZ8(r) | (((a ^ b) & (a ^ r) & 0x80) ? kFlagV : 0) | (r & 0x100 ? kFlagC : 0)));
        mData = r & 0xFF;
    };
    // Returns the difference and leaves mData alone, so compares can drop it. H is not touched.
    const auto sub16 = [&](uint32 a, uint32 b) __attribute__((always_inline)) -> uint32 {
        const uint32 r = a - b;
        setFlags(kFlagN | kFlagZ | kFlagV | kFlagC,
                 (uint8)(NZ16(r) | (((a ^ b) & (a ^ r) & 0x8000) ? kFlagV : 0) | (r & 0x10000 ? kFlagC : 0)));
        return r & 0xFFFF;
    };
    // V is in the mask but not among the new flags, so it is cleared; C is kept.
    const auto logic8 = [&](uint32 r) __attribute__((always_inline)) {
        setFlags(kFlagN | kFlagZ | kFlagV, NZ8(r));
    };

    // Inside the switch, break ends an operation that costs a cycle and goes to the count at the
    // foot of the loop; continue skips the count and runs the next operation within the same
    // cycle.
    for (;;) {
        // The position is advanced before the operation runs, so p[-1] is the operation itself and
        // --p makes it run again.
        switch (*p++) {
            // ---- sequencing ---------------------------------------------------------------------
            case kStateNop:
                continue;

            case kStateWait:
                break;

            case kStateStartInsnCheckBreak:
                // The map is optional and has one entry per address. The resume position is set to
                // kInitialStateNoBreak, so going on does not run this operation again. After a
                // stop it is set once more and mInsnPC is refreshed, as the handler may have
                // changed both the position and the PC. No cycle is counted for the check.
                if (mpBreakpointMap && mpBreakpointMap[mPC]) {
                    mInsnPC = mPC;
                    mpNextState = &kInitialStateNoBreak;
                    mCyclesLeft = left;
                    if (CheckBreakpoint()) {
                        mpNextState = &kInitialStateNoBreak;
                        mInsnPC = mPC;
                        return;
                    }
                    p = mpNextState;
                    left = mCyclesLeft;
                    continue;
                }
                [[fallthrough]];
            case kStateStartInsn: {
                mInsnPC = mPC;
                // Tested before the fetch, so the interrupted instruction's PC is the one stacked.
                // Switching to the entry costs nothing here; the entry's own waits account for the
                // discarded fetch.
                if (mIntCheck) [[unlikely]] {
                    if (const uint8* entry = TakeInterrupt(false)) {
                        p = entry;
                        continue;
                    }
                }
                const uint8 opcode = fetch();
                p = mDecoderTables.GetProgram(opcode);
                break;
            }

            // Counts the cycle of the second opcode byte and leaves the base-page program for
            // good.
            case kStatePrefix10:
                p = mDecoderTables.GetProgram(QVCPUDecoderTables6809::kPage10 + fetch());
                break;

            case kStatePrefix11:
                p = mDecoderTables.GetProgram(QVCPUDecoderTables6809::kPage11 + fetch());
                break;

            // mpIndexReturn is a single slot, which is enough because no indexed form starts
            // another.
            case kStateIndexReturn:
                p = mpIndexReturn;
                break;

            // The position is replaced because the history switch changes program lengths, and
            // with them the heap offsets.
            case kStateRegenerateTables:
                p = RegenerateDecodeTables();
                continue;

            case kStateAddHistory:
                mCyclesLeft = left;
                AddHistory();
                continue;

            // Nothing reaches the bus until a reset or a new PC, so the grant is spent at once.
            case kStateJam:
                // Stepping back leaves Jam as the next operation for later grants. The value is 1
                // and not 0 because the foot of the loop still subtracts one.
                --p;
                left = 1;
                break;

            // ---- operands and data ----------------------------------------------------------------
            case kStateReadDirectAddr:
                // DP supplies the high byte: with DP at $20 and an operand of $34 the address is
                // $2034.
                mAddr = (uint16)((mDP << 8) | fetch());
                break;

            case kStateReadExtAddrHi:
                mAddr = (uint16)(fetch() << 8);
                break;

            case kStateReadExtAddrLo:
                mAddr = (uint16)(mAddr + fetch());
                break;

            case kStateReadImm:
                mData = fetch();
                break;

            case kStateReadImm16Hi:
                // The low byte is left zero, so the next step can add its byte without a carry.
                mData = (uint32)fetch() << 8;
                break;

            case kStateReadImm16Lo:
                mData += fetch();
                break;

            case kStateReadData:
                mData = read(mAddr);
                break;

            case kStateReadData16Hi:
                mData = (uint32)read(mAddr) << 8;
                break;

            case kStateReadData16Lo:
                // The address wraps within 16 bits, so a word at $FFFF has its low byte at $0000.
                // mAddr itself does not move.
                mData += read((uint16)(mAddr + 1));
                break;

            case kStateWriteData:
                write(mAddr, (uint8)mData);
                break;

            case kStateWriteData16Hi:
                write(mAddr, (uint8)(mData >> 8));
                break;

            case kStateWriteData16Lo:
                write((uint16)(mAddr + 1), (uint8)mData);
                break;

            // ---- indexed addressing ---------------------------------------------------------------
            case kStateReadIndexPostbyte: {
                const uint8 postbyte = fetch();
                // mData keeps the postbyte for the register steps and the 5-bit offset, and mAddr
                // starts as the register's value before any step. The return position is taken
                // here because p is about to point into the form's program.
                mData = postbyte;
                mAddr = IndexRegister(postbyte);
                mpIndexReturn = p;
                p = mDecoderTables.GetProgram((postbyte & 0x80) ? QVCPUDecoderTables6809::kIndexed + (postbyte & 0x1F)
                                                                : QVCPUDecoderTables6809::kIndexed5);
                break;
            }

            case kStateIndexPostInc: {
                // mAddr is not touched, so the access still uses the value from before the
                // increment. Changing S arms NMI.
                uint16& r = IndexRegister(mData);
                r = (uint16)(r + 1);
                if (&r == &mS)
                    arm();
                break;
            }

            case kStateIndexPreDec: {
                uint16& r = IndexRegister(mData);
                r = (uint16)(r - 1);
                // Refreshed at each step, so after a double decrement mAddr is the register minus
                // 2.
                mAddr = r;
                if (&r == &mS)
                    arm();
                break;
            }

            case kStateIndexAddA:
                // The accumulator counts as signed here: $FE moves the address back by 2.
                mAddr = (uint16)(mAddr + (sint8)mA);
                break;

            case kStateIndexAddB:
                mAddr = (uint16)(mAddr + (sint8)mB);
                break;

            case kStateIndexAddD:
                mAddr = (uint16)(mAddr + ((mA << 8) | mB));
                break;

            case kStateIndexAdd5:
                // Flipping bit 4 and subtracting $10 sign-extends five bits: $1F becomes $0F - $10
                // = -1, and $0F becomes $1F - $10 = 15.
                mAddr = (uint16)(mAddr + (sint32)((mData & 0x1F) ^ 0x10) - 0x10);
                break;

            case kStateIndexAdd8:
                mAddr = (uint16)(mAddr + (sint8)fetch());
                break;

            case kStateIndexAdd16Hi:
                // The two offset bytes are added separately; with the sum wrapping at 16 bits,
                // this equals adding the whole offset, negative ones included.
                mAddr = (uint16)(mAddr + (fetch() << 8));
                break;

            case kStateIndexAdd16Lo:
                mAddr = (uint16)(mAddr + fetch());
                break;

            case kStateReadRel8: {
                const sint8 offset = (sint8)fetch();
                // The fetch has already moved the PC past the offset byte, which is the base the
                // offset counts from. A branch at $1000 with offset $FE gives $1002 - 2 = $1000,
                // itself.
                mAddr = (uint16)(mPC + offset);
                break;
            }

            case kStateReadRel16Hi: {
                const uint8 hi = fetch();
                // The low byte is still to be fetched, hence the extra 1: the base is the address
                // after both offset bytes. IndexAdd16Lo then completes the target.
                mAddr = (uint16)(mPC + 1 + (hi << 8));
                break;
            }

            case kStateReadIndirectLo:
                // mData holds the pointer's high byte from the step before. mAddr is still the
                // pointer's own address while its second byte is read, and is replaced afterwards.
                mAddr = (uint16)(mData + read((uint16)(mAddr + 1)));
                break;

            // ---- register transfers ---------------------------------------------------------------
            case kStateDataFromA: mData = mA; continue;
            case kStateDataFromB: mData = mB; continue;
            case kStateDataFromD: mData = (uint32)((mA << 8) | mB); continue;
            case kStateDataFromX: mData = mX; continue;
            case kStateDataFromY: mData = mY; continue;
            case kStateDataFromS: mData = mS; continue;
            case kStateDataFromU: mData = mU; continue;
            case kStateDataFromPC: mData = mPC; continue;

            case kStateAFromData: mA = (uint8)mData; continue;
            case kStateBFromData: mB = (uint8)mData; continue;
            case kStateDFromData:
                mA = (uint8)(mData >> 8);
                mB = (uint8)mData;
                continue;

            case kStateAFromDataSetNZ:
                mA = (uint8)mData;
                logic8(mA);
                continue;

            case kStateBFromDataSetNZ:
                mB = (uint8)mData;
                logic8(mB);
                continue;

            case kStateDFromDataSetNZ:
                mA = (uint8)(mData >> 8);
                mB = (uint8)mData;
                setFlags(kFlagN | kFlagZ | kFlagV, NZ16(mData));
                continue;

            case kStateXFromDataSetNZ:
                mX = (uint16)mData;
                setFlags(kFlagN | kFlagZ | kFlagV, NZ16(mData));
                continue;

            case kStateYFromDataSetNZ:
                mY = (uint16)mData;
                setFlags(kFlagN | kFlagZ | kFlagV, NZ16(mData));
                continue;

            case kStateSFromDataSetNZ:
                mS = (uint16)mData;
                setFlags(kFlagN | kFlagZ | kFlagV, NZ16(mData));
                // A load of S arms NMI, as the pushes and pulls do.
                arm();
                continue;

            case kStateUFromDataSetNZ:
                mU = (uint16)mData;
                setFlags(kFlagN | kFlagZ | kFlagV, NZ16(mData));
                continue;

            case kStateSetNZ8:
                logic8(mData);
                continue;

            case kStateSetNZ16:
                setFlags(kFlagN | kFlagZ | kFlagV, NZ16(mData));
                continue;

            case kStateCCFromData:
                SetCC((uint8)mData);
                continue;

            case kStateJumpData: mPC = (uint16)mData; continue;
            case kStateXFromAddr: mX = mAddr; continue;
            case kStateYFromAddr: mY = mAddr; continue;
            case kStateSFromAddr: mS = mAddr; continue;
            case kStateUFromAddr: mU = mAddr; continue;
            case kStateJumpAddr: mPC = mAddr; continue;

            case kStateXFromAddrSetZ:
                mX = mAddr;
                // Z alone changes; N, V and C keep their values.
                setFlags(kFlagZ, mAddr ? 0 : kFlagZ);
                continue;

            case kStateYFromAddrSetZ:
                mY = mAddr;
                setFlags(kFlagZ, mAddr ? 0 : kFlagZ);
                continue;

            // ---- stack ----------------------------------------------------------------------------
            case kStatePushDataHi: push(mS, (uint8)(mData >> 8)); break;
            case kStatePushDataLo: push(mS, (uint8)mData); break;
            case kStatePopDataHi: mData = (uint32)pull(mS) << 8; break;
            case kStatePopDataLo: mData += pull(mS); break;
            case kStatePopData: mData = pull(mS); break;

            // One byte per cycle, repeating until the mask is empty: PC low, PC high, the other
            // stack pointer, Y, X (low byte first each), DP, B, A, CC. Bit 15 of the latch marks a
            // 16-bit register whose low byte is out.
            case kStatePushRegsS:
            case kStatePushRegsU: {
                const bool onU = p[-1] == kStatePushRegsU;
                // The mask lives in mData between cycles, so the operation can be cut off by the
                // end of a grant and go on in the next Run. An empty mask costs no cycle.
                uint32 m = mData;
                if (!(m & 0xFF))
                    continue;
                uint8 value;
                // The first call hands out the low byte and sets bit 15; the second hands out the
                // high byte and clears bit 15 with the register's own bit. Mask $90 goes $8090,
                // $0010, $8010, 0: PC low, PC high, X low, X high.
                const auto half = [&](uint32 bit, uint16 reg) -> uint8 {
                    if (m & 0x8000) {
                        m &= ~(bit | 0x8000);
                        return (uint8)(reg >> 8);
                    }
                    m |= 0x8000;
                    return (uint8)reg;
                };
                if (m & 0x80)
                    value = half(0x80, mPC);
                else if (m & 0x40)
                    value = half(0x40, onU ? mS : mU);
                else if (m & 0x20)
                    value = half(0x20, mY);
                else if (m & 0x10)
                    value = half(0x10, mX);
                else if (m & 0x08) {
                    value = mDP;
                    m &= ~0x08u;
                } else if (m & 0x04) {
                    value = mB;
                    m &= ~0x04u;
                } else if (m & 0x02) {
                    value = mA;
                    m &= ~0x02u;
                } else {
                    value = mCC;
                    m &= ~0x01u;
                }
                // The mask and the repeat position are settled before the push, since its write
                // may enter a handler page that stores and reloads them.
                mData = m;
                if (m & 0xFF)
                    --p;
                push(onU ? mU : mS, value);
                break;
            }

            // The reverse order: CC, A, B, DP, X, Y, the other stack pointer, PC (high byte first
            // each). A pulled CC can make a masked interrupt due.
            case kStatePopRegsS:
            case kStatePopRegsU: {
                const bool onU = p[-1] == kStatePopRegsU;
                uint32 m = mData;
                if (!(m & 0xFF))
                    continue;
                uint16& sp = onU ? mU : mS;
                if (m & 0x0F) {
                    // Picks the lowest bit set, so CC comes first and DP last of the four
                    // single-byte registers.
                    const uint32 bit = m & 1 ? 1 : m & 2 ? 2 : m & 4 ? 4 : 8;
                    m &= ~bit;
                    mData = m;
                    if (m & 0xFF)
                        --p;
                    const uint8 value = pull(sp);
                    switch (bit) {
                        case 1: SetCC(value); break;
                        case 2: mA = value; break;
                        case 4: mB = value; break;
                        default: mDP = value; break;
                    }
                    break;
                }
                const uint32 bit = m & 0x10 ? 0x10 : m & 0x20 ? 0x20 : m & 0x40 ? 0x40 : 0x80;
                uint16& reg = bit == 0x10 ? mX : bit == 0x20 ? mY : bit == 0x40 ? (onU ? mS : mU) : mPC;
                // Bit 15 means that the high byte is already in. The first pass sets it and keeps
                // the register's bit; the second clears both.
                const bool low = (m & 0x8000) != 0;
                m = low ? m & ~(bit | 0x8000) : m | 0x8000;
                mData = m;
                if (m & 0xFF)
                    --p;
                const uint8 value = pull(sp);
                // Each half is written as it arrives, so between the two cycles the register holds
                // the new high byte with its old low byte.
                reg = low ? (uint16)((reg & 0xFF00) | value) : (uint16)((reg & 0x00FF) | (value << 8));
                break;
            }

            case kStateCallAddr:
                // Saved before the PC is overwritten: the instruction's bytes are all fetched by
                // now, so this is the return address for the pushes.
                mData = mPC;
                mPC = mAddr;
                break;

            case kStateRtiMask:
                // $FE is every register but CC, which is already pulled, and $80 is the PC alone.
                // E in the restored CC tells which frame the entry had stacked.
                mData = (mCC & kFlagE) ? 0xFE : 0x80;
                continue;

            // ---- interrupts -----------------------------------------------------------------------
            case kStateCwai:
                SetCC((uint8)((mCC & mData) | kFlagE));
                mData = 0xFF;
                continue;

            // Interrupt lines change only between Run calls, and waiting makes no bus access, so a
            // wait with nothing due spends the rest of the grant at once.
            case kStateCwaiWait:
                --p;
                if (mIntCheck) {
                    if (const uint8* entry = TakeInterrupt(true)) {
                        // Taking the interrupt counts one cycle. With 16 cycles up to the wait and
                        // 3 in the entry, CWAI comes to 20 when an interrupt is already due.
                        p = entry;
                        break;
                    }
                }
                left = 1;
                break;

            case kStateSyncWait:
                // The lines are tested without the masks, so a masked interrupt also ends the wait
                // and the program simply goes on. One that is not masked is left to the next
                // instruction start.
                if (!(mNmiLatch | mFirqLine | mIrqLine)) {
                    --p;
                    left = 1;
                }
                break;

            case kStateFirqEntry:
                // E is cleared before the push so that the return sees a short frame. Mask $81
                // stacks the PC and CC, 3 bytes.
                mCC &= ~kFlagE;
                mData = 0x81;
                continue;

            case kStateIntEntryAll:
                mCC |= kFlagE;
                mData = 0xFF;
                continue;

            case kStateVectorIrq:
                mAddr = 0xFFF8;
                mCC |= kFlagI;
                RecordInterrupt(true, false);
                continue;

            case kStateVectorFirq:
                mAddr = 0xFFF6;
                mCC |= kFlagI | kFlagF;
                RecordInterrupt(true, true);
                continue;

            case kStateVectorNmi:
                mAddr = 0xFFFC;
                mCC |= kFlagI | kFlagF;
                RecordInterrupt(false, true);
                continue;

            case kStateVectorSwi:
                mAddr = 0xFFFA;
                mCC |= kFlagI | kFlagF;
                continue;

            case kStateVectorSwi2: mAddr = 0xFFF4; continue;
            case kStateVectorSwi3: mAddr = 0xFFF2; continue;

            // ---- arithmetic and logic -------------------------------------------------------------
            case kStateClr:
                mData = 0;
                setFlags(kFlagN | kFlagZ | kFlagV | kFlagC, kFlagZ);
                break;

            case kStateExg: {
                const uint32 first = (mData >> 4) & 0x0F;
                const uint32 second = mData & 0x0F;
                // Both registers are read before either is written; otherwise the second write
                // would put back its own value.
                const uint16 a = ReadTransferRegister(first);
                const uint16 b = ReadTransferRegister(second);
                WriteTransferRegister(first, b);
                WriteTransferRegister(second, a);
                break;
            }

            case kStateTfr:
                // The high digit names the source, the low digit the destination.
                WriteTransferRegister(mData & 0x0F, ReadTransferRegister((mData >> 4) & 0x0F));
                break;

            case kStateTst:
                logic8(mData);
                break;

            case kStateAndA:
                mData = mA & mData;
                // The result stays in mData; the program moves it to A, or drops it for a bit
                // test.
                logic8(mData);
                continue;

            case kStateAndB:
                mData = mB & mData;
                logic8(mData);
                continue;

            case kStateAndCC:
                // Clearing a mask bit can make a waiting interrupt due, so this goes through
                // SetCC. OrCC can only set bits and writes mCC directly.
                SetCC((uint8)(mCC & mData));
                break;

            case kStateOrCC:
                mCC |= (uint8)mData;
                break;

            case kStateOrA: mA |= (uint8)mData; logic8(mA); continue;
            case kStateOrB: mB |= (uint8)mData; logic8(mB); continue;
            case kStateEorA: mA ^= (uint8)mData; logic8(mA); continue;
            case kStateEorB: mB ^= (uint8)mData; logic8(mB); continue;

            // mData may be wider than a byte, so it is masked to keep bit 8 of the sum free for
            // the carry.
            case kStateAddA: add8(mA, mData & 0xFF, 0); continue;
            case kStateAddB: add8(mB, mData & 0xFF, 0); continue;
            case kStateAdcA: add8(mA, mData & 0xFF, mCC & kFlagC); continue;
            case kStateAdcB: add8(mB, mData & 0xFF, mCC & kFlagC); continue;
            case kStateSubA: sub8(mA, mData & 0xFF, 0); continue;
            case kStateSubB: sub8(mB, mData & 0xFF, 0); continue;
            case kStateSbcA: sub8(mA, mData & 0xFF, mCC & kFlagC); continue;
            case kStateSbcB: sub8(mB, mData & 0xFF, mCC & kFlagC); continue;

            case kStateAddD: {
                const uint32 a = (uint32)((mA << 8) | mB);
                const uint32 b = mData & 0xFFFF;
                const uint32 r = a + b;
                // $7FFF + $0001 gives $8000 with N and V but no carry. H keeps its value, unlike
                // in the 8-bit sums.
                setFlags(kFlagN | kFlagZ | kFlagV | kFlagC,
                         (uint8)(NZ16(r) | (((a ^ r) & (b ^ r) & 0x8000) ? kFlagV : 0) | (r & 0x10000 ? kFlagC : 0)));
                mData = r & 0xFFFF;
                break;
            }

            case kStateSubD: mData = sub16((uint32)((mA << 8) | mB), mData & 0xFFFF); break;
            case kStateCmpX: sub16(mX, mData & 0xFFFF); break;
            case kStateCmpY: sub16(mY, mData & 0xFFFF); break;
            case kStateCmpU: sub16(mU, mData & 0xFFFF); break;
            case kStateCmpS: sub16(mS, mData & 0xFFFF); break;

            case kStateNeg: {
                const uint32 d = mData & 0xFF;
                const uint32 r = (0 - d) & 0xFF;
                // C is set for any operand but zero. V marks $80, whose negative does not fit and
                // comes out as $80 again.
                setFlags(kFlagH | kFlagN | kFlagZ | kFlagV | kFlagC,
                         (uint8)(NZ8(r) | (d == 0x80 ? kFlagV : 0) | (d ? kFlagC : 0)));
                mData = r;
                break;
            }

            case kStateDec: {
                const uint32 d = mData & 0xFF;
                const uint32 r = (d - 1) & 0xFF;
                // C is left out of the mask, so a loop can count down without losing the carry of
                // a multi-byte sum. V marks the step from $80 to $7F.
                setFlags(kFlagN | kFlagZ | kFlagV, (uint8)(NZ8(r) | (d == 0x80 ? kFlagV : 0)));
                mData = r;
                break;
            }

            case kStateInc: {
                const uint32 d = mData & 0xFF;
                const uint32 r = (d + 1) & 0xFF;
                setFlags(kFlagN | kFlagZ | kFlagV, (uint8)(NZ8(r) | (d == 0x7F ? kFlagV : 0)));
                mData = r;
                break;
            }

            case kStateAsl: {
                const uint32 d = mData & 0xFF;
                const uint32 r = (d << 1) & 0xFF;
                // V is bit 7 XOR bit 6 of the operand, so it is set when the shift changes the
                // sign: $40 becomes $80 with N and V.
                setFlags(kFlagH | kFlagN | kFlagZ | kFlagV | kFlagC,
                         (uint8)(NZ8(r) | (((d >> 7) ^ (d >> 6)) & 1 ? kFlagV : 0) | (d >> 7)));
                mData = r;
                break;
            }

            case kStateAsr: {
                const uint32 d = mData & 0xFF;
                // Bit 7 is copied back to keep the sign: $81 becomes $C0, with C from the bit
                // shifted out.
                const uint32 r = (d >> 1) | (d & 0x80);
                setFlags(kFlagH | kFlagN | kFlagZ | kFlagC, (uint8)(NZ8(r) | (d & 1)));
                mData = r;
                break;
            }

            case kStateLsr: {
                const uint32 d = mData & 0xFF;
                const uint32 r = d >> 1;
                setFlags(kFlagN | kFlagZ | kFlagC, (uint8)(NZ8(r) | (d & 1)));
                mData = r;
                break;
            }

            case kStateRol: {
                const uint32 d = mData & 0xFF;
                // The old carry enters at bit 0 and has to be read before setFlags replaces it
                // with bit 7 of the operand. $80 with C clear becomes 0 with Z, V and C.
                const uint32 r = ((d << 1) | (mCC & kFlagC)) & 0xFF;
                setFlags(kFlagN | kFlagZ | kFlagV | kFlagC,
                         (uint8)(NZ8(r) | (((d >> 7) ^ (d >> 6)) & 1 ? kFlagV : 0) | (d >> 7)));
                mData = r;
                break;
            }

            case kStateRor: {
                const uint32 d = mData & 0xFF;
                // The old carry moves from bit 0 to bit 7. V is not in the mask below and is kept.
                const uint32 r = (d >> 1) | ((mCC & kFlagC) << 7);
                setFlags(kFlagN | kFlagZ | kFlagC, (uint8)(NZ8(r) | (d & 1)));
                mData = r;
                break;
            }

            case kStateCom: {
                const uint32 r = ~mData & 0xFF;
                setFlags(kFlagN | kFlagZ | kFlagV | kFlagC, (uint8)(NZ8(r) | kFlagC));
                mData = r;
                break;
            }

            case kStateMul: {
                const uint32 r = (uint32)mA * mB;
                mA = (uint8)(r >> 8);
                mB = (uint8)r;
                // Z looks at the whole 16-bit product, while C copies bit 7 of its low byte, so
                // adding C to A rounds the product to its high byte. $FF times $FF gives $FE01,
                // with both clear.
                setFlags(kFlagZ | kFlagC, (uint8)((r ? 0 : kFlagZ) | (r & 0x80 ? kFlagC : 0)));
                break;
            }

            // The high correction also applies for A above $99, which always carries out of bit 7.
            case kStateDaa: {
                const uint32 a = mA;
                uint32 correction = 0;
                if ((mCC & kFlagH) || (a & 0x0F) > 9)
                    correction |= 0x06;
                if ((mCC & kFlagC) || a > 0x99)
                    correction |= 0x60;
                const uint32 r = a + correction;
                mA = (uint8)r;
                // A carry that was set stays set; the correction can add one but not remove it. A
                // of $9A with H and C clear gets $66 added, giving $100: A becomes 0 with Z and C.
                setFlags(kFlagN | kFlagZ | kFlagV | kFlagC, (uint8)(NZ8(r) | ((mCC & kFlagC) | (r >> 8 ? kFlagC : 0))));
                break;
            }

            case kStateSex:
                mA = (mB & 0x80) ? 0xFF : 0x00;
                // A only repeats B's sign, so N and Z of B are also those of the 16-bit result.
                setFlags(kFlagN | kFlagZ | kFlagV, NZ8(mB));
                break;

            case kStateAbx:
                // B counts as unsigned here, unlike in the indexed form: $FF adds 255. No flag
                // changes.
                mX = (uint16)(mX + mB);
                continue;

            // ---- branches -------------------------------------------------------------------------
            case kStateBranchAlways: mPC = mAddr; break;
            // After a compare, C means lower and Z equal, so this and the next test are the
            // unsigned "higher" and its opposite.
            case kStateBranchIfHi: branch(!(mCC & (kFlagC | kFlagZ))); break;
            case kStateBranchIfLs: branch((mCC & (kFlagC | kFlagZ)) != 0); break;
            case kStateBranchIfCc: branch(!(mCC & kFlagC)); break;
            case kStateBranchIfCs: branch((mCC & kFlagC) != 0); break;
            case kStateBranchIfNe: branch(!(mCC & kFlagZ)); break;
            case kStateBranchIfEq: branch((mCC & kFlagZ) != 0); break;
            case kStateBranchIfVc: branch(!(mCC & kFlagV)); break;
            case kStateBranchIfVs: branch((mCC & kFlagV) != 0); break;
            case kStateBranchIfPl: branch(!(mCC & kFlagN)); break;
            case kStateBranchIfMi: branch((mCC & kFlagN) != 0); break;
            // The shifts bring N and V to bit 0, and the XOR is 1 when the signed result is
            // negative. $80 compared with $01 leaves $7F with N clear and V set, so -128 counts as
            // less than 1.
            case kStateBranchIfGe: branch(!(((mCC >> 3) ^ (mCC >> 1)) & 1)); break;
            case kStateBranchIfLt: branch((((mCC >> 3) ^ (mCC >> 1)) & 1) != 0); break;
            case kStateBranchIfGt: branch(!(mCC & kFlagZ) && !(((mCC >> 3) ^ (mCC >> 1)) & 1)); break;
            case kStateBranchIfLe: branch((mCC & kFlagZ) || (((mCC >> 3) ^ (mCC >> 1)) & 1)); break;

            // Any byte the generator emits must have a case above; running one without a case is
            // undefined behaviour.
            default:
                __builtin_unreachable();
        }

        // Operations that cost nothing do not pass here, so those behind the last counted cycle
        // are left for the next Run.
        if (--left <= 0)
            break;
    }

    mpNextState = p;
    mCyclesLeft = left;
}
