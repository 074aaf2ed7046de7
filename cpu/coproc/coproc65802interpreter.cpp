// The cycle loop of the 65802 co-processor: micro-operations run one after another until the
// grant is used up, each operation that touches the bus or stands for an internal cycle taking
// one cycle. The loop may stop after any cycle and resumes at the next operation.
//
// The program position and the cycles left live in locals while running. Both are stored before
// every call out (handler pages, the breakpoint handler, history) and read back afterwards, so a
// handler sees the current time and may move or reset the core. Registers stay in the fields.
// Every address reaching the bus is cut to 16 bits: the banks never leave the chip.
#include <base/exception.h>
#include <cpu/arith6502.h>
#include <cpu/coproc/coproc65802.h>
#include <cpu/cpubreakpointhandler.h>

using namespace QVCoProc65816States;
using QVArith6502::NZ;

namespace {

constexpr uint8 kFlagN = 0x80;
constexpr uint8 kFlagV = 0x40;
constexpr uint8 kFlagM = 0x20;
// In emulation mode this bit position is the 6502's break flag in a pushed P, so
// kStateDataFromPIrq clears it and kStateDataFromPBrk sets it while mP itself keeps the bit.
constexpr uint8 kFlagX = 0x10;
constexpr uint8 kFlagD = 0x08;
constexpr uint8 kFlagI = 0x04;
constexpr uint8 kFlagZ = 0x02;
// Carry sits in bit 0, so the ALU code below adds mP & kFlagC straight into a sum and ORs a carry
// of 0 or 1 straight into P.
constexpr uint8 kFlagC = 0x01;

// N is bit 15 moved down to bit 7, where P keeps it; Z looks at the whole word. 0x8000 gives 0x80,
// 0x0000 gives 0x02, and 0x0080 gives 0, although its low byte alone would count as negative.
inline uint8 NZ16(uint16 v) {
    return ((v >> 8) & kFlagN) | (v ? 0 : kFlagZ);
}

// The operations that take a cycle (the index fix-ups only sometimes). A grant ends before the
// first of them once the cycles are used up, so that the operations without a cycle that
// finish an instruction run with its last cycle.
constexpr uint8 kCycleOps[] = {kStateStartInsnCheckBreak, kStateStartInsn, kStateDummyReadPC, kStateWait, kStateWaitBranchPage,
          kStateHaltWai, kStateHaltStp, kStateReadImm, kStateReadAddrLo, kStateReadAddrHi, kStateReadImm16Lo,
          kStateReadImm16Hi, kStateReadDpAddr, kStateReadDpXAddr, kStateReadDpXAddrWrap, kStateReadDpYAddr,
          kStateReadDpYAddrWrap, kStateReadAbsLo, kStateReadAbsHi, kStateReadAbsHiAddX, kStateReadBank,
          kStateReadBankAddX, kStateReadStackRelAddr, kStateReadPtrHiWrap, kStateReadPtrHi, kStateReadPtrHiNoBank,
          kStateReadPtrHiData16, kStateReadAddr1Data16, kStateReadPtrBank, kStateReadAddr2Bank,
          kStateAddXPageCheck, kStateAddYPageCheck, kStateAddX, kStateAddY, kStateAddYToData16, kStateReadData,
          kStateReadPtrLo, kStateReadData16Lo, kStateReadData16Hi, kStateReadData16HiDp, kStateWriteData,
          kStateWriteData16Lo, kStateWriteData16Hi, kStateWriteData16HiDp, kStateReadDataAtX, kStateSep,
          kStateRep, kStateBranchTaken, kStateBranchLong, kStatePushDataEmu, kStatePushPCLEmu, kStatePushPCHEmu,
          kStatePushRetHiEmu, kStatePushRetLoEmu, kStatePopDataEmu, kStatePopPCLEmu, kStatePopPCHEmuInc,
          kStatePushData, kStatePushPCL, kStatePushPCH, kStatePushData16Hi, kStatePushK, kStatePushRetHi,
          kStatePushData16Lo, kStatePushRetLo, kStatePopK, kStatePopPCL, kStatePopPCH, kStatePopPCHInc,
          kStatePopData, kStatePopData16Lo, kStatePopData16Hi, kStateBlockMoveInc, kStateBlockMoveDec};

// Indexed directly by the operation byte; 256 entries cover every value a byte can have, so the
// lookup needs no range check.
struct CycleTable {
    bool mTakes[256] = {};
};

// Built at compile time from kCycleOps. An operation that ends with QV_END_CYCLE has to be in that
// list: without its entry it would still run with the grant used up and take the count to -1. An
// operation without a cycle must stay out, or the end of an instruction would be put off to the
// next Run.
constexpr CycleTable kTakesCycle = [] {
    CycleTable t;
    for (const uint8 op : kCycleOps)
        t.mTakes[op] = true;
    return t;
}();

}  // namespace

// Fetches the opcode, looks up the offset of its program in the decode heap and walks that program
// with p until it reaches a start operation again. Temporary values travel between operations in
// mData, mData16, mAddr and mBank, which are fields so that an instruction can be cut at a cycle
// and continued by a later call.
void QVCoProc65802::Run() {
    sint32 left = mCyclesLeft;
    if (left <= 0)
        return;

    const uint8* p = mpNextState;
    const uint8* const heap = mDecoderTables.mInsnHeap;

    // The lambda captures p and left by reference, since a handler page may change both. The cycle
    // is charged only after the access, so a handler sees the time at which its cycle begins: with
    // a cycle base of 100 and 10 cycles left, GetTime gives 90.
    const auto read = [&](uint32 address) __attribute__((always_inline)) -> uint8 {
        address &= 0xFFFF;
        // Bit 0 of a map entry marks a handler node; otherwise the entry is a biased pointer to
        // which the whole 16-bit address is added, not just the offset in the page. Directly
        // mapped pages therefore need entries with bit 0 clear.
        const uintptr e = mReadMap[address >> 8];
        if (e & 1) [[unlikely]] {
            mpNextState = p;
            mCyclesLeft = left;
            const uint8 v = ReadByteSlow(e, address);
            // Taken from the fields again, because the handler may have replaced the program
            // position or changed the cycles left. The byte read is held in v meanwhile.
            p = mpNextState;
            left = mCyclesLeft;
            return v;
        }
        return *(const uint8*)(e + address);
    };
    // Same protocol as read: position and cycles go to the fields before the handler runs and come
    // back after it. An operation that still needs its own code after a write has to take it from
    // the program beforehand, since p may have changed.
    const auto write = [&](uint32 address, uint8 value) __attribute__((always_inline)) {
        address &= 0xFFFF;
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

    const auto a16 = [&]() __attribute__((always_inline)) { return (uint16)((mAH << 8) | mA); };
    // Valid for 8-bit index registers too: UpdateDecodeTable and kStateXce keep XH and YH at 0 in
    // those modes, so the indexing operations can use the 16-bit value without testing the mode.
    const auto x16 = [&]() __attribute__((always_inline)) { return (uint16)((mXH << 8) | mX); };
    const auto y16 = [&]() __attribute__((always_inline)) { return (uint16)((mYH << 8) | mY); };
    const auto s16 = [&]() __attribute__((always_inline)) { return (uint16)((mSH << 8) | mS); };
    const auto setA16 = [&](uint16 v) __attribute__((always_inline)) {
        mA = (uint8)v;
        mAH = (uint8)(v >> 8);
    };
    const auto setS16 = [&](uint16 v) __attribute__((always_inline)) {
        mS = (uint8)v;
        mSH = (uint8)(v >> 8);
    };
    // The 6502's own stack steps stay in page 1 in emulation mode.
    const auto decS8 = [&]() __attribute__((always_inline)) {
        // With S at 0x0100, emulation mode goes on to 0x01FF because only the low byte counts
        // down; native mode goes on to 0x00FF.
        if (mbEmulation)
            --mS;
        else
            setS16((uint16)(s16() - 1));
    };
    const auto incS8 = [&]() __attribute__((always_inline)) {
        if (mbEmulation)
            ++mS;
        else
            setS16((uint16)(s16() + 1));
    };
    const auto setNZ8 = [&](uint8 v) __attribute__((always_inline)) { mP = (mP & ~(kFlagN | kFlagZ)) | NZ(v); };
    const auto setNZ16 = [&](uint16 v) __attribute__((always_inline)) { mP = (mP & ~(kFlagN | kFlagZ)) | NZ16(v); };
    // addr + index with the carry out of 16 bits going into the bank.
    const auto index = [&](uint16 by) __attribute__((always_inline)) {
        // Example: mAddr 0xFFF0 plus 0x20 gives the sum 0x10010, so mAddr becomes 0x0010 and mBank
        // goes up by one. The bus ignores mBank; in this loop it matters only when kStateJumpLong
        // copies it to K.
        const uint32 sum = mAddr + by;
        mBank = (uint8)(mBank + (sum >> 16));
        mAddr = sum & 0xFFFF;
    };

// Two bare statements, not a do/while block, because the break has to leave the switch. Use it
// only as the end of a case, never as the body of an unbraced if or inside an inner loop.
#define QV_END_CYCLE() \
    --left;            \
    break

    for (;;) {
        if (left <= 0) [[unlikely]] {
            // This break leaves the for loop, not the switch, with p still on the operation that
            // needs the next cycle. Operations without a cycle carry on at zero cycles left, so
            // registers and flags are settled before Run returns.
            if (kTakesCycle.mTakes[*p])
                break;
        }
        // p already points past the operation while it runs. Cases that share a body read their
        // own code back with *(p - 1), and ++p in a case skips the following operation.
        switch (*p++) {
            // ---- sequencing
            case kStateNop:
                break;

            case kStateStartInsnCheckBreak:
                // The map pointer is not tested here: SetBreakpointMap puts this operation into
                // the heap only while a map is attached, and takes mpNextState off kInitialState
                // when the map goes.
                if (mpBreakpointMap[mPC]) {
                    mInsnPC = mPC;
                    // Points back at this operation, so that during the callback IsAtInsnStart
                    // holds and GetExecState reports the instruction about to run.
                    mpNextState = p - 1;
                    mCyclesLeft = left;
                    const bool stop = mpBreakpointHandler && mpBreakpointHandler->CheckBreakpoint(((uint32)mK << 16) | mPC);
                    left = mCyclesLeft;
                    if (stop) {
                        mInsnPC = mPC;
                        // The next Run starts with the plain fetch; with the checking one it would
                        // ask the handler about the same address again and could stay there. The
                        // fetch's cycle has not been charged, so the grant keeps it.
                        mpNextState = kInitialStateNoBreak;
                        return;
                    }
                }
                [[fallthrough]];
            case kStateStartInsn: {
                mInsnPC = mPC;
                const uint8 opcode = read(mPC);
                // PC wraps from 0xFFFF to 0x0000 and never carries into K; the operand fetches
                // below follow the same rule.
                mPC = (uint16)(mPC + 1);
                // The table in force at this moment decides the operand sizes. A mode change made
                // by an instruction reselects mpDecodeTable but leaves p in the running program,
                // so it first counts at the next opcode.
                p = heap + mpDecodeTable[opcode];
                QV_END_CYCLE();
            }

            case kStateAddHistory:
                // The record takes its time from GetTime, which works from the field, not from the
                // local.
                mCyclesLeft = left;
                AddHistory();
                break;

            case kStateRegenerateTables:
                RegenerateDecodeTables();
                // The rebuild rewrites the heap p was pointing into, so the old position is void.
                // The start programs lie outside the heap, and GetStartState picks the one that
                // fits the current breakpoint map.
                p = GetStartState();
                break;

            case kStateDummyReadPC:
                read(mPC);
                QV_END_CYCLE();

            case kStateWait:
            case kStateWaitBranchPage:
                QV_END_CYCLE();

            case kStateHaltWai:
            case kStateHaltStp:
                // Stays on the same operation and uses up the grant a cycle at a time. Nothing in
                // this loop leads out of it; a reset does, or SetExecState with a PC other than
                // the reported one.
                --p;
                QV_END_CYCLE();

            // ---- fetches at PC
            case kStateReadImm:
                mData = read(mPC);
                mPC = (uint16)(mPC + 1);
                QV_END_CYCLE();

            case kStateReadAddrLo:
                mAddr = read(mPC);
                mPC = (uint16)(mPC + 1);
                QV_END_CYCLE();

            case kStateReadAddrHi:
                mAddr += read(mPC) << 8;
                mPC = (uint16)(mPC + 1);
                QV_END_CYCLE();

            case kStateReadImm16Lo:
                mData16 = read(mPC);
                mPC = (uint16)(mPC + 1);
                QV_END_CYCLE();

            case kStateReadImm16Hi:
                mData16 = (uint16)(mData16 | (read(mPC) << 8));
                mPC = (uint16)(mPC + 1);
                QV_END_CYCLE();

            case kStateReadDpAddr:
                mAddr = (uint16)(mD + read(mPC));
                mPC = (uint16)(mPC + 1);
                mBank = 0;
                QV_END_CYCLE();

            case kStateReadDpXAddr:
                // The sum wraps at 64 KB only, so an index can leave the direct page: D = 0x0000,
                // operand 0xF0 and X = 0x0020 give 0x0110. The Wrap form below gives 0x0010 for
                // the same values.
                mAddr = (uint16)(mD + read(mPC) + x16());
                mPC = (uint16)(mPC + 1);
                mBank = 0;
                QV_END_CYCLE();

            case kStateReadDpXAddrWrap:
                // Operand and X are added in 8 bits before D comes in, which keeps the access
                // within 256 bytes of D, as on the 6502's zero page.
                mAddr = (uint16)(mD + (uint8)(read(mPC) + mX));
                mPC = (uint16)(mPC + 1);
                mBank = 0;
                QV_END_CYCLE();

            case kStateReadDpYAddr:
                mAddr = (uint16)(mD + read(mPC) + y16());
                mPC = (uint16)(mPC + 1);
                mBank = 0;
                QV_END_CYCLE();

            case kStateReadDpYAddrWrap:
                mAddr = (uint16)(mD + (uint8)(read(mPC) + mY));
                mPC = (uint16)(mPC + 1);
                mBank = 0;
                QV_END_CYCLE();

            case kStateReadAbsLo:
                mAddr = read(mPC);
                mPC = (uint16)(mPC + 1);
                mBank = mB;
                QV_END_CYCLE();

            case kStateReadAbsHi:
                mAddr += read(mPC) << 8;
                mPC = (uint16)(mPC + 1);
                mBank = mB;
                QV_END_CYCLE();

            case kStateReadAbsHiAddX:
                // Wraps within 16 bits and drops the carry, unlike index(): 0xFFF0 plus 0x20 gives
                // 0x0010 with mBank untouched by the sum.
                mAddr = (uint16)(mAddr + (read(mPC) << 8) + x16());
                mPC = (uint16)(mPC + 1);
                mBank = mB;
                QV_END_CYCLE();

            case kStateReadBank:
                mBank = read(mPC);
                mPC = (uint16)(mPC + 1);
                QV_END_CYCLE();

            case kStateReadBankAddX:
                mBank = read(mPC);
                mPC = (uint16)(mPC + 1);
                // Must follow the load of mBank, because index() adds its carry to the bank just
                // fetched.
                index(x16());
                QV_END_CYCLE();

            case kStateReadStackRelAddr:
                mAddr = (uint16)(s16() + read(mPC));
                mPC = (uint16)(mPC + 1);
                mBank = 0;
                QV_END_CYCLE();

            // ---- pointers and indexing
            case kStateReadPtrHiWrap:
                // The high byte comes from the same page as the low one: a pointer at 0x02FF has
                // its high byte at 0x0200, not 0x0300. The low byte must already be in mData, and
                // mAddr changes from the pointer's address to its target.
                mAddr = mData | (read((mAddr & 0xFF00) | ((mAddr + 1) & 0xFF)) << 8);
                mBank = mB;
                QV_END_CYCLE();

            case kStateReadPtrHi:
                mAddr = mData | (read(mAddr + 1) << 8);
                mBank = mB;
                QV_END_CYCLE();

            case kStateReadPtrHiNoBank:
                mAddr = mData | (read(mAddr + 1) << 8);
                QV_END_CYCLE();

            case kStateReadPtrHiData16:
            case kStateReadAddr1Data16:
                // The target collects in mData16 while mAddr goes on naming the pointer, because
                // its third byte is still to be read at mAddr + 2.
                mData16 = (uint16)(mData | (read(mAddr + 1) << 8));
                QV_END_CYCLE();

            case kStateReadPtrBank:
            case kStateReadAddr2Bank:
                mBank = read(mAddr + 2);
                // Only now may mAddr be replaced: the read above needed the pointer's address.
                mAddr = mData16;
                QV_END_CYCLE();

            case kStateAddYLong:
                index(y16());
                break;

            case kStateAddXPageCheck:
            case kStateAddYPageCheck: {
                const uint32 old = mAddr;
                index(*(p - 1) == kStateAddXPageCheck ? x16() : y16());
                // The second test catches a 16-bit index that wraps round into the same page:
                // 0x12F0 plus 0xFFF0 gives 0x12E0, whose high byte is unchanged although a carry
                // went into the bank. That case pays the cycle too.
                if (((old ^ mAddr) & 0xFF00) == 0 && mAddr >= old)
                    break;
                QV_END_CYCLE();
            }

            case kStateAddX:
                index(x16());
                QV_END_CYCLE();

            case kStateAddY:
                index(y16());
                QV_END_CYCLE();

            case kStateAddYToData16: {
                const uint32 sum = (uint32)mData16 + y16();
                mAddr = sum & 0xFFFF;
                // The bank is formed afresh from B plus the carry, so whatever mBank held during
                // the pointer reads is dropped.
                mBank = (uint8)(mB + (sum >> 16));
                QV_END_CYCLE();
            }

            case kStateAddPCToData16:
                mData16 = (uint16)(mData16 + mPC);
                break;

            case kStateBankZero:
                mBank = 0;
                break;

            case kStateBankFromK:
                mBank = mK;
                break;

            // ---- data
            case kStateReadData:
            case kStateReadPtrLo:
                mData = read(mAddr);
                QV_END_CYCLE();

            case kStateReadData16Lo:
                mData16 = read(mAddr);
                QV_END_CYCLE();

            case kStateReadData16Hi:
            case kStateReadData16HiDp:
                // At mAddr 0xFFFF the sum is 0x10000, which read cuts to 0x0000, so a word can
                // straddle the end of the address space.
                mData16 = (uint16)(mData16 | (read(mAddr + 1) << 8));
                QV_END_CYCLE();

            case kStateWriteData:
                write(mAddr, mData);
                QV_END_CYCLE();

            case kStateWriteData16Lo:
                write(mAddr, (uint8)mData16);
                QV_END_CYCLE();

            case kStateWriteData16Hi:
            case kStateWriteData16HiDp:
                write(mAddr + 1, (uint8)(mData16 >> 8));
                QV_END_CYCLE();

            case kStateReadDataAtX:
                mData = read(x16());
                QV_END_CYCLE();

            // ---- transfers
            case kStateDataFromA: mData = mA; break;
            case kStateDataFromX: mData = mX; break;
            case kStateDataFromY: mData = mY; break;
            case kStateDataFromS: mData = mS; break;
            case kStateDataFromP: mData = mP; break;
            case kStateDataFromPIrq: mData = mP & ~kFlagX; break;
            case kStateDataFromPBrk: mData = mP | kFlagX; break;
            case kStateDataZero: mData = 0; break;
            case kStateDataFromB: mData = mB; break;
            case kStateDataFromK: mData = mK; break;
            // Only the low byte changes; AH keeps its value, as an 8-bit accumulator must leave
            // the hidden half for XBA and a later return to 16 bits.
            case kStateAFromData: mA = mData; break;
            case kStateXFromData: mX = mData; break;
            case kStateYFromData: mY = mData; break;
            case kStateSFromData: mS = mData; break;
            case kStateBFromData: mB = mData; break;
            case kStateData16Zero: mData16 = 0; break;
            case kStateData16FromA: mData16 = a16(); break;
            case kStateData16FromX: mData16 = x16(); break;
            case kStateData16FromY: mData16 = y16(); break;
            case kStateData16FromS: mData16 = s16(); break;
            case kStateData16FromD: mData16 = mD; break;
            case kStateAFromData16: setA16(mData16); break;
            case kStateXFromData16:
                mX = (uint8)mData16;
                mXH = (uint8)(mData16 >> 8);
                break;
            case kStateYFromData16:
                mY = (uint8)mData16;
                mYH = (uint8)(mData16 >> 8);
                break;
            case kStateSFromData16:
                mS = (uint8)mData16;
                // Emulation mode pins the stack to page 1, so the high byte of the transfer is
                // dropped there.
                if (!mbEmulation)
                    mSH = (uint8)(mData16 >> 8);
                break;
            case kStateDFromData16: {
                const bool wasZero = (mD & 0xFF) == 0;
                mD = mData16;
                // The choice of table depends only on whether D's low byte is zero. Going from
                // 0x0000 to 0x0100 keeps the table; going from 0x0000 to 0x0101 selects the other
                // set of five.
                if (wasZero != ((mD & 0xFF) == 0))
                    UpdateDecodeTable();
                break;
            }
            case kStateJumpAddr: mPC = (uint16)mAddr; break;
            case kStateJumpLong:
                mPC = (uint16)mAddr;
                mK = mBank;
                break;

            // ---- flags and modes
            case kStateSei: mP |= kFlagI; break;
            case kStateCli: mP &= ~kFlagI; break;
            case kStateSec: mP |= kFlagC; break;
            case kStateClc: mP &= ~kFlagC; break;
            case kStateSed: mP |= kFlagD; break;
            case kStateCld: mP &= ~kFlagD; break;
            case kStateClv: mP &= ~kFlagV; break;
            case kStateEnterInterrupt: mP = (mP | kFlagI) & ~kFlagD; break;
            // M and X are forced on whatever was pulled, so the mode cannot change and no table
            // has to be selected.
            case kStatePFromDataEmu: mP = mData | kFlagM | kFlagX; break;

            case kStatePFromDataNative: {
                const uint8 old = mP;
                mP = mData;
                // A pulled P may change the register widths. UpdateDecodeTable then selects the
                // matching table and clears XH and YH if X has just been set.
                if ((old ^ mP) & (kFlagM | kFlagX))
                    UpdateDecodeTable();
                break;
            }

            case kStateSep:
            case kStateRep: {
                uint8 bits = mData;
                // M and X are fixed at 1 in emulation mode, so SEP and REP may not touch them
                // there; the other six bits change as usual.
                if (mbEmulation)
                    bits &= ~(kFlagM | kFlagX);
                mP = *(p - 1) == kStateSep ? (uint8)(mP | bits) : (uint8)(mP & ~bits);
                UpdateDecodeTable();
                QV_END_CYCLE();
            }

            case kStateXce: {
                const bool carry = (mP & kFlagC) != 0;
                // The instruction exchanges C and E, so with equal values there is nothing to do,
                // and the register halves and widths stay as they are.
                if (carry != mbEmulation) {
                    // Uses the old E, so it must come before mbEmulation is assigned. Leaving
                    // emulation with C = 0 gives C = 1, E = 0 and M = X = 1, from which
                    // UpdateDecodeTable selects mode 4, still with 8-bit registers.
                    mP = (uint8)((mP & ~kFlagC) | (mbEmulation ? kFlagC : 0) | kFlagM | kFlagX);
                    mbEmulation = carry;
                    mXH = mYH = 0;
                    if (carry)
                        mSH = 1;
                    UpdateDecodeTable();
                }
                break;
            }

            case kStateXba: {
                const uint8 t = mA;
                mA = mAH;
                mAH = t;
                // N and Z describe the new low byte, whatever the width of the accumulator.
                setNZ8(mA);
                break;
            }

            case kStateSetNZ8: setNZ8(mData); break;
            case kStateSetNZ16: setNZ16(mData16); break;

            // ---- vectors: every one is read with K cleared, in emulation mode too
            case kStateVectorNmiEmu: mPC = 0xFFFA; mK = 0; break;
            case kStateVectorIrqEmu: mPC = 0xFFFE; mK = 0; break;
            case kStateVectorCopEmu: mPC = 0xFFF4; mK = 0; break;
            case kStateVectorCopNative: mPC = 0xFFE4; mK = 0; break;
            case kStateVectorBrkNative: mPC = 0xFFE6; mK = 0; break;
            case kStateVectorNmiNative: mPC = 0xFFEA; mK = 0; break;
            case kStateVectorIrqNative: mPC = 0xFFEE; mK = 0; break;

            // ---- ALU, 8 bits
            case kStateOra8: mA |= mData; setNZ8(mA); break;
            case kStateEor8: mA ^= mData; setNZ8(mA); break;
            // Unlike ORA and EOR above, the result stays in mData and A is untouched; it reaches A
            // only through a separate kStateAFromData.
            case kStateAnd8: mData &= mA; setNZ8(mData); break;

            case kStateAdc8:
                // A false result skips the operation that follows this one in the program, so the
                // program behind every kStateAdc8 must allow for that slot. kStateSbc8 has the
                // same layout and skips its slot in binary mode.
                if (!QVArith6502::Adc65C02(mA, mP, mData))
                    ++p;
                break;

            // C and V of the binary subtraction; the decimal result is formed as on the NMOS
            // 6502 (different for invalid digits from the 65C02); N and Z from the result.
            case kStateSbc8: {
                const bool decimal = (mP & kFlagD) != 0;
                QVArith6502::Sbc6502(mA, mP, mData);
                setNZ8(mA);
                if (!decimal)
                    ++p;
                break;
            }

            case kStateCmp8:
            case kStateCpx8:
            case kStateCpy8: {
                const uint8 reg = *(p - 1) == kStateCmp8 ? mA : *(p - 1) == kStateCpx8 ? mX : mY;
                // Subtracts by adding the complement plus one, so bit 8 is the carry, set when the
                // register is not below the operand. 0x40 against 0x40 gives 0x40 + 0xBF + 1 =
                // 0x100: C and Z set. V is left alone.
                const uint32 r = reg + (uint8)~mData + 1;
                mP = (mP & ~(kFlagN | kFlagZ | kFlagC)) | NZ((uint8)r) | (uint8)(r >> 8);
                break;
            }

            case kStateInc8: ++mData; setNZ8(mData); break;
            case kStateDec8: --mData; setNZ8(mData); break;

            case kStateAsl8: {
                const uint8 c = mData >> 7;
                mData = (uint8)(mData << 1);
                mP = (mP & ~(kFlagN | kFlagZ | kFlagC)) | NZ(mData) | c;
                break;
            }
            case kStateLsr8: {
                const uint8 c = mData & 1;
                mData >>= 1;
                mP = (mP & ~(kFlagN | kFlagZ | kFlagC)) | NZ(mData) | c;
                break;
            }
            case kStateRol8: {
                const uint8 c = mData >> 7;
                // The old carry enters at bit 0 before P is rewritten: 0x80 with C = 1 becomes
                // 0x01 and leaves C = 1.
                mData = (uint8)((mData << 1) | (mP & kFlagC));
                mP = (mP & ~(kFlagN | kFlagZ | kFlagC)) | NZ(mData) | c;
                break;
            }
            case kStateRor8: {
                const uint8 c = mData & 1;
                // The old carry moves from bit 0 to bit 7: 0x02 with C = 1 becomes 0x81 and leaves
                // C = 0.
                mData = (uint8)((mData >> 1) | ((mP & kFlagC) << 7));
                mP = (mP & ~(kFlagN | kFlagZ | kFlagC)) | NZ(mData) | c;
                break;
            }

            case kStateBitNV8: mP = (mP & ~(kFlagN | kFlagV)) | (mData & (kFlagN | kFlagV)); break;
            // Kept apart from the N and V step, so that a program can set Z alone, as BIT with an
            // immediate operand needs.
            case kStateBitZ8: mP = (mP & ~kFlagZ) | ((mA & mData) ? 0 : kFlagZ); break;
            case kStateTsb8:
                // Z tests the operand as it was in memory, so it has to be worked out before A's
                // bits are merged in. N and V keep their values.
                mP = (mP & ~kFlagZ) | ((mA & mData) ? 0 : kFlagZ);
                mData |= mA;
                break;
            case kStateTrb8:
                mP = (mP & ~kFlagZ) | ((mA & mData) ? 0 : kFlagZ);
                mData &= ~mA;
                break;

            // ---- ALU, 16 bits
            case kStateOra16: setA16((uint16)(a16() | mData16)); setNZ16(a16()); break;
            case kStateEor16: setA16((uint16)(a16() ^ mData16)); setNZ16(a16()); break;
            case kStateAnd16: mData16 &= a16(); setNZ16(mData16); break;

            // Decimal mode works a byte at a time with the 8-bit rules, V included.
            case kStateAdc16: {
                uint16 r;
                uint8 flags = mP;
                if (mP & kFlagD) {
                    uint8 lo = mA, hi = mAH;
                    // flags carries the decimal carry from the low byte to the high one: 0x0199 +
                    // 0x0001 with C = 0 gives 0x00 with carry, then 0x01 + 0x00 + 1 = 0x02, so
                    // 0x0200.
                    QVArith6502::Adc65C02(lo, flags, (uint8)mData16);
                    QVArith6502::Adc65C02(hi, flags, (uint8)(mData16 >> 8));
                    r = (uint16)((hi << 8) | lo);
                } else {
                    const uint16 a = a16();
                    const uint32 sum = a + mData16 + (mP & kFlagC);
                    r = (uint16)sum;
                    flags = (flags & ~(kFlagV | kFlagC)) | (uint8)(sum >> 16);
                    // Overflow means both operands differ in sign from the sum: 0x7FFF + 0x0001 =
                    // 0x8000 sets V and leaves C clear.
                    flags |= ((a ^ sum) & (mData16 ^ sum) & 0x8000) ? kFlagV : 0;
                }
                setA16(r);
                mP = (flags & ~(kFlagN | kFlagZ)) | NZ16(r);
                break;
            }

            case kStateSbc16: {
                const uint16 a = a16();
                const uint16 d = (uint16)~mData16;
                const uint32 sum = a + d + (mP & kFlagC);
                uint8 flags = (mP & ~(kFlagV | kFlagC)) | (uint8)(sum >> 16);
                flags |= ((a ^ sum) & (d ^ sum) & 0x8000) ? kFlagV : 0;
                uint16 r = (uint16)sum;
                if (mP & kFlagD) {
                    // chain only passes the borrow between the two bytes; C and V come from the
                    // binary sum above. 0x0200 - 0x0001 with C = 1 gives 0x99 with a borrow, then
                    // 0x01, so 0x0199.
                    uint8 lo = mA, hi = mAH, chain = mP;
                    QVArith6502::Sbc6502(lo, chain, (uint8)mData16);
                    QVArith6502::Sbc6502(hi, chain, (uint8)(mData16 >> 8));
                    r = (uint16)((hi << 8) | lo);
                }
                setA16(r);
                mP = (flags & ~(kFlagN | kFlagZ)) | NZ16(r);
                break;
            }

            case kStateCmp16:
            case kStateCpx16:
            case kStateCpy16: {
                const uint16 reg = *(p - 1) == kStateCmp16 ? a16() : *(p - 1) == kStateCpx16 ? x16() : y16();
                const uint32 r = reg + (uint16)~mData16 + 1;
                mP = (mP & ~(kFlagN | kFlagZ | kFlagC)) | NZ16((uint16)r) | (uint8)(r >> 16);
                break;
            }

            case kStateInc16: ++mData16; setNZ16(mData16); break;
            case kStateDec16: --mData16; setNZ16(mData16); break;

            case kStateAsl16: {
                const uint8 c = (uint8)(mData16 >> 15);
                mData16 = (uint16)(mData16 << 1);
                mP = (mP & ~(kFlagN | kFlagZ | kFlagC)) | NZ16(mData16) | c;
                break;
            }
            case kStateLsr16: {
                const uint8 c = mData16 & 1;
                mData16 >>= 1;
                mP = (mP & ~(kFlagN | kFlagZ | kFlagC)) | NZ16(mData16) | c;
                break;
            }
            case kStateRol16: {
                const uint8 c = (uint8)(mData16 >> 15);
                mData16 = (uint16)((mData16 << 1) | (mP & kFlagC));
                mP = (mP & ~(kFlagN | kFlagZ | kFlagC)) | NZ16(mData16) | c;
                break;
            }
            case kStateRor16: {
                const uint8 c = mData16 & 1;
                mData16 = (uint16)((mData16 >> 1) | ((mP & kFlagC) << 15));
                mP = (mP & ~(kFlagN | kFlagZ | kFlagC)) | NZ16(mData16) | c;
                break;
            }

            case kStateBitNV16: mP = (mP & ~(kFlagN | kFlagV)) | ((mData16 >> 8) & (kFlagN | kFlagV)); break;
            case kStateBitZ16: mP = (mP & ~kFlagZ) | ((a16() & mData16) ? 0 : kFlagZ); break;
            case kStateTsb16:
                mP = (mP & ~kFlagZ) | ((a16() & mData16) ? 0 : kFlagZ);
                mData16 |= a16();
                break;
            case kStateTrb16:
                mP = (mP & ~kFlagZ) | ((a16() & mData16) ? 0 : kFlagZ);
                mData16 &= (uint16)~a16();
                break;

            // ---- branches: not taken skips the page cycle after the test; taken reads at PC
            // while PC moves and skips it when the target stays in the page.
// A taken branch runs on into its cycle: with the grant used up, the test is made again by the
// next Run.
#define QV_BRANCH(cond)   \
    if (!(cond)) {        \
        ++p;              \
        break;            \
    }                     \
    if (left <= 0) {      \
        --p;              \
        goto out;         \
    }                     \
    goto branchTaken

            case kStateBranchIfN: QV_BRANCH(mP & kFlagN);
            case kStateBranchIfNotN: QV_BRANCH(!(mP & kFlagN));
            case kStateBranchIfC: QV_BRANCH(mP & kFlagC);
            case kStateBranchIfNotC: QV_BRANCH(!(mP & kFlagC));
            case kStateBranchIfZ: QV_BRANCH(mP & kFlagZ);
            case kStateBranchIfNotZ: QV_BRANCH(!(mP & kFlagZ));
            case kStateBranchIfV: QV_BRANCH(mP & kFlagV);
            case kStateBranchIfNotV: QV_BRANCH(!(mP & kFlagV));
#undef QV_BRANCH
            case kStateBranchTaken:
            branchTaken: {
                // PC is already past the operand, so the offset counts from the next instruction.
                // From 0x12F0 an offset of 0x20 leads to 0x1310, in another page, and the page
                // cycle runs; an offset of 0x08 gives 0x12F8 and skips it.
                const uint16 pc = mPC;
                read(pc);
                mPC = (uint16)(pc + (sint8)mData);
                if (((mPC ^ pc) & 0xFF00) == 0)
                    ++p;
                QV_END_CYCLE();
            }

            case kStateBranchLong:
                mPC = (uint16)(mPC + mData16);
                QV_END_CYCLE();

            // ---- stack
            case kStatePushDataEmu:
                // These Emu forms build the address from page 1 and the low byte of S alone. At S
                // = 0x00 the byte goes to 0x0100 and S wraps to 0xFF.
                write(0x100 | mS, mData);
                --mS;
                QV_END_CYCLE();
            case kStatePushPCLEmu:
                write(0x100 | mS, (uint8)mPC);
                --mS;
                QV_END_CYCLE();
            case kStatePushPCHEmu:
                write(0x100 | mS, (uint8)(mPC >> 8));
                --mS;
                QV_END_CYCLE();
            case kStatePushRetHiEmu:
                // The return address on the stack is that of the instruction's last byte. The
                // subtraction comes before the split so that a borrow reaches the high byte: PC
                // 0x1200 pushes 0x11 and then 0xFF.
                write(0x100 | mS, (uint8)((mPC - 1) >> 8));
                --mS;
                QV_END_CYCLE();
            case kStatePushRetLoEmu:
                write(0x100 | mS, (uint8)(mPC - 1));
                --mS;
                QV_END_CYCLE();
            case kStatePopDataEmu:
                ++mS;
                mData = read(0x100 | mS);
                QV_END_CYCLE();
            case kStatePopPCLEmu:
                ++mS;
                // Replaces the whole PC, so until the high byte is added it holds only the low
                // half. A Run that ends in between still reports the instruction through mInsnPC.
                mPC = read(0x100 | mS);
                QV_END_CYCLE();
            case kStatePopPCHEmuInc:
                ++mS;
                // Adds the one that the call took off, in 16 bits: 0x11FF pulled from the stack
                // returns to 0x1200.
                mPC = (uint16)(mPC + (read(0x100 | mS) << 8) + 1);
                QV_END_CYCLE();

            case kStatePushData:
                write(s16(), mData);
                decS8();
                QV_END_CYCLE();
            case kStatePushPCL:
                write(s16(), (uint8)mPC);
                decS8();
                QV_END_CYCLE();
            case kStatePushPCH:
                write(s16(), (uint8)(mPC >> 8));
                decS8();
                QV_END_CYCLE();
            case kStatePushData16Hi:
                write(s16(), (uint8)(mData16 >> 8));
                // Runs out of page 1 even in emulation mode: from S = 0x0100 the high byte goes to
                // 0x0100 and the low byte to 0x00FF, then kStatePushData16Lo puts SH back and S
                // ends at 0x01FE.
                setS16((uint16)(s16() - 1));
                QV_END_CYCLE();
            case kStatePushK:
                write(s16(), mK);
                setS16((uint16)(s16() - 1));
                QV_END_CYCLE();
            case kStatePushRetHi:
                write(s16(), (uint8)((mPC - 1) >> 8));
                setS16((uint16)(s16() - 1));
                QV_END_CYCLE();
            // The 65C816's own pushes run the whole pointer and put SH back to 1 at their end.
            case kStatePushData16Lo:
                write(s16(), (uint8)mData16);
                setS16((uint16)(s16() - 1));
                if (mbEmulation)
                    mSH = 1;
                QV_END_CYCLE();
            case kStatePushRetLo:
                write(s16(), (uint8)(mPC - 1));
                setS16((uint16)(s16() - 1));
                if (mbEmulation)
                    mSH = 1;
                QV_END_CYCLE();

            case kStatePopK:
                incS8();
                mK = read(s16());
                QV_END_CYCLE();
            case kStatePopPCL:
                incS8();
                mPC = read(s16());
                QV_END_CYCLE();
            case kStatePopPCH:
                incS8();
                mPC = (uint16)(mPC + (read(s16()) << 8));
                QV_END_CYCLE();
            case kStatePopPCHInc:
                incS8();
                mPC = (uint16)(mPC + (read(s16()) << 8) + 1);
                QV_END_CYCLE();
            case kStatePopData:
                // Steps past page 1 as well: in emulation mode with S = 0x01FF the byte comes from
                // 0x0200, and S ends at 0x0100 once SH is restored.
                setS16((uint16)(s16() + 1));
                mData = read(s16());
                if (mbEmulation)
                    mSH = 1;
                QV_END_CYCLE();
            case kStatePopData16Lo:
                // SH is not restored here, because the high byte must come from the next address
                // up; kStatePopData16Hi restores it.
                setS16((uint16)(s16() + 1));
                mData16 = read(s16());
                QV_END_CYCLE();
            case kStatePopData16Hi:
                setS16((uint16)(s16() + 1));
                mData16 = (uint16)(mData16 | (read(s16()) << 8));
                if (mbEmulation)
                    mSH = 1;
                QV_END_CYCLE();

            // ---- block moves: one byte per run of the instruction, which repeats itself (PC
            // back by 3) until the count in C wraps to $FFFF.
            case kStateBlockMoveInc:
            case kStateBlockMoveDec: {
                const uint16 dest = y16();
                // 0xFFFF acts as -1 in 16-bit arithmetic and, cut to a byte, in the 8-bit case
                // too. It is chosen before the write, while p is still known to follow this
                // operation.
                const uint16 step = *(p - 1) == kStateBlockMoveInc ? 1 : 0xFFFF;
                write(dest, mData);
                mAddr = dest;
                if (!mbEmulation && !(mP & kFlagX)) {
                    const uint16 x = (uint16)(x16() + step);
                    const uint16 y = (uint16)(dest + step);
                    mX = (uint8)x;
                    mXH = (uint8)(x >> 8);
                    mY = (uint8)y;
                    mYH = (uint8)(y >> 8);
                } else {
                    mX = (uint8)(mX + step);
                    mY = (uint8)(mY + step);
                }
                // The count is the full 16-bit accumulator whatever M says, and is one less than
                // the number of bytes: C = 2 moves three bytes, passing through 1 and 0 to 0xFFFF.
                // Between bytes the state is complete, so a breakpoint can stop there.
                const uint16 count = (uint16)(a16() - 1);
                setA16(count);
                if (count != 0xFFFF)
                    mPC = (uint16)(mPC - 3);
                QV_END_CYCLE();
            }

            default:
                // The break request and unused codes are never compiled for this core.
                KQRaiseInternalFailure("QVCoProc65802::Run");
        }
    }

#undef QV_END_CYCLE

out:
    // Both the loop's break and a taken branch without a cycle left end here. p names the
    // operation still to run, so the next Run continues in mid-instruction.
    mpNextState = p;
    mCyclesLeft = left;
}
