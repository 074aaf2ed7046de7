// The 6502/65C02 interpreter: runs micro-operations until one ends the bus cycle, dispatching
// through a table of label addresses; operations that end no cycle go straight on to the next.
// Advance6502 runs the fast instance, which hands anything unusual to the full one
// (interpreterops.h).
#include <base/bits.h>
#include <base/exception.h>
#include <cpu/arith6502.h>
#include <cpu/cpu.h>
#include <cpu/cpuaccess.h>
#include <cpu/cpudebugsteps.h>
#include <cpu/cpustates.h>
#include <cpu/interpreterops.h>
#include <array>
#include <cstring>

using namespace QV6502States;

namespace {

constexpr uint8 kFlagN = 0x80;
constexpr uint8 kFlagV = 0x40;
constexpr uint8 kFlagD = 0x08;
constexpr uint8 kFlagI = 0x04;
constexpr uint8 kFlagZ = 0x02;
constexpr uint8 kFlagC = 0x01;

// The whole-instruction stretch (interpreter6502insns.inc).
constexpr uint8 kInsnFlagN = kFlagN;
constexpr uint8 kInsnFlagV = kFlagV;
constexpr uint8 kInsnFlagD = kFlagD;
constexpr uint8 kInsnFlagI = kFlagI;
constexpr uint8 kInsnFlagZ = kFlagZ;
constexpr uint8 kInsnFlagC = kFlagC;

// The lowest set bit of the stretch's word (see Run6502; never 0 where asked).
inline uint32 QVStretchLowestBit(QVCPUStretchMask v) {
    const uint64 low = (uint64)v;
    return low ? (uint32)__builtin_ctzll(low) : 64 + (uint32)__builtin_ctzll((uint64)(v >> 64));
}

// The set bits of the stretch's word.
inline uint32 QVStretchCountBits(QVCPUStretchMask v) {
    return KQCountBits128(v);
}

// The set bits of each byte of x and the bytes below it, byte i holding those of bytes 0 to i
// (the top byte: all of x's).
inline uint64 QVByteBitSums(uint64 x) {
    uint64 s = x - ((x >> 1) & 0x5555555555555555ull);
    s = (s & 0x3333333333333333ull) + ((s >> 2) & 0x3333333333333333ull);
    s = (s + (s >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return s * 0x0101010101010101ull;
}

// The position of the k-th set bit in each byte value (byte * 8 + k).
constexpr std::array<uint8, 2048> kQVSelectInByte = [] {
    std::array<uint8, 2048> t{};
    for (uint32 b = 0; b < 256; ++b) {
        uint32 k = 0;
        for (uint32 i = 0; i < 8; ++i) {
            if ((b >> i) & 1)
                t[b * 8 + k++] = (uint8)i;
        }
    }
    return t;
}();

// The position of x's k-th lowest set bit (k from 0, x has more than k; sums its
// QVByteBitSums), in the same steps whatever k: the bytes whose sums are k or less, all eight
// compared at once, are those below the bit's byte, and a table finds the bit in that byte.
inline uint32 QVSelectBit64(uint64 x, uint64 sums, uint32 k) {
    constexpr uint64 kOnes = 0x0101010101010101ull;
    constexpr uint64 kTops = 0x8080808080808080ull;
    const uint64 upTo = (((uint64)k * kOnes | kTops) - sums) & kTops;
    const uint32 place = (uint32)(((upTo >> 7) * kOnes) >> 56) * 8;
    const uint32 rank = k - (uint32)(((sums << 8) >> place) & 0xFF);
    return place + kQVSelectInByte[(((x >> place) & 0xFF) << 3) | rank];
}

// The clear bits above the lowest set one of a stretch's word: its free cycles from the end's.
inline QVCPUStretchMask QVStretchFreeCycles(QVCPUStretchMask bits) { return ~(bits | (bits - 1)); }

// The machine cycles a stretch's word moves on by when cycles have run from the start of a free
// cycle, with `left` of its free cycles still to come (left >= 1): one for the cycle running and
// one for each bit down to the left-th lowest clear bit above the end's.
inline uint32 QVInsnMachineCycles(QVCPUStretchMask bits, uint32 left) {
    const QVCPUStretchMask free = QVStretchFreeCycles(bits);
    const uint64 low = (uint64)free;
    const uint64 lowSums = QVByteBitSums(low);
    const uint32 lowCount = (uint32)(lowSums >> 56);
    if (left <= lowCount)
        return 128 - QVSelectBit64(low, lowSums, left - 1);
    const uint64 high = (uint64)(free >> 64);
    return 64 - QVSelectBit64(high, QVByteBitSums(high), left - 1 - lowCount);
}

// Up to this many free cycles left, the hand-back of the whole instructions counts them off one
// by one in the word's low half (mostly few are left there: the stretch's last cycles).
constexpr uint32 kQVInsnFewCyclesLeft = 4;

// A little-endian word at p, in one load (the two byte loads it is made of stay two otherwise).
__attribute__((always_inline)) inline uint16 QVInsnLoad16(const uint8* p) {
    uint16 v;
    memcpy(&v, p, sizeof v);
    return v;
}

// Binary ADC on values (QVArith6502::AdcBinary works on references, which would keep A and P
// in memory here): the new P, with N and Z from the interpreter's table nz, C from the sum's
// ninth bit and V shifted down from bit 7 of the overflow test; the sum's low byte is A.
__attribute__((always_inline)) inline uint8 QVInsnAdcFlags(uint8 a, uint8 p, uint8 data, uint32 sum,
                                                           const uint8* nz) {
    const uint32 overflow = ((a ^ sum) & (data ^ sum) & 0x80) >> 1;
    return (uint8)((p & ~(kInsnFlagN | kInsnFlagV | kInsnFlagZ | kInsnFlagC)) | nz[(uint8)sum] | (sum >> 8) |
                   overflow);
}

}  // namespace

// The opcode fetch while history is on or addresses are hooked: interrupts, then the hook
// manager, then the fetch and its history record. True when the interpreter goes on in the same
// cycle from the next micro-operation (an interrupt sequence, or a hook that moved PC and
// answered $4C); false when the cycle ended. Kept out of line so that the interpreter's loop
// stays small.
__attribute__((noinline)) bool QVCPUEmulator::FetchOpcodeSlow6502() {
    if (mIntFlags && CheckInterrupt())
        return true;

    if (mAddrFlags[mPC] & kAddrFlagHook) {
        const uint8* resume = mpNextState;
        if (const uint8 opcode = RunPCHook()) {
            if (opcode == 0x4C)
                return true;
            ++mPC;
            mOpcode = opcode;
            mpNextState = mDecodeHeap + mDecodeTable[opcode];
            if (mbHistoryOn)
                RecordHistory6502();
            return false;
        }
        mpNextState = resume;
    }

    mOpcode = ReadByte(mPC++);
    mpNextState = mDecodeHeap + mDecodeTable[mOpcode];
    if (mbHistoryOn)
        RecordHistory6502();
    return false;
}

// The last cycle of a taken branch that stays in its page is stamped, so that the interrupt
// check at the next opcode fetch can see it. Out of line: the fast interpreter calls nothing.
__attribute__((noinline)) uint8 QVCPUEmulator::EndBranchCycle(const uint8* next) {
    mpNextState = next;
    mBranchStamp = mpCallbacks->CPUGetUnhaltedAndRDYCycle() + 1;
    return kQVCPUStopNone;
}

// A write that ends a cycle of the one-cycle fast instance on a tagged page: what the full
// instance does for it (the position stored before the access and after it). Out of line: the
// fast interpreter calls nothing.
__attribute__((noinline)) void QVCPUEmulator::EndCycleWithWrite6502(const uint8* next, uint16 addr, uint8 value) {
    mpNextState = next;
    WriteByte(addr, value);
    mpNextState = next;
}

// The whole-instruction stretch (interpreter6502insns.inc): 0 when the stretch ended, 1 when the
// instruction fetched last runs from its program at mpNextState, with the stretch's word and
// stamp base in mInsnStretchBits and mInsnStretchStampBase. kPlainPages: mInsnZeroPage and
// mInsnStackPage are both set, so that the handlers need not look. kBreaks: PC breakpoints are
// set, and code on a page that holds one (mPCBreakpointPages) runs from its programs, whose
// opcode fetches check them. kTraps: the memory may have read traps (SetMemoryReadTraps), which
// let the reads of addresses they do not want through to the memory beneath. kSteps (with
// kBreaks): step conditions are linked, and an instruction whose next opcode fetch lies outside
// the step filter (IsInStepFilter, with S as the instruction leaves it) runs from its program,
// whose fetch asks them.
// Its blocks keep their handlers' order (the simple block order): GCC's default moves every
// handler's rare exits (the cycles given back, the next page's test) into one run of small blocks
// at the end, where the few the machine takes each cost a cache line of their own, and the
// handlers the workload runs took 88 lines where they now take 66. Defined before Run6502, which
// names its instances: an attribute at a definition reaches only the instances named after it.
// (Clang has no such attribute.)
#if defined(__GNUC__) && !defined(__clang__)
#define QV_HANDLER_BLOCK_ORDER optimize("reorder-blocks-algorithm=simple")
#else
#define QV_HANDLER_BLOCK_ORDER
#endif
template<bool kPlainPages, bool kBreaks, bool kTraps, bool kSteps>
__attribute__((noinline, hot, QV_HANDLER_BLOCK_ORDER)) uint8 QVCPUEmulator::RunWholeInsns6502() {
#include <cpu/interpreter6502wholeinsns.inc>
}
#undef QV_HANDLER_BLOCK_ORDER

template<bool kFast, bool kStretch>
__attribute__((hot)) void QVCPUEmulator::Run6502() {
    static_assert(kFast || !kStretch, "only the fast instance runs stretches");
    // 65C816 operations are never compiled into 6502 and 65C02 programs.
    QV_DISPATCH_TABLE(QV_LABEL, QV_INVALID, QV_LABEL);
    constexpr bool kOwnTable = kFast && !kStretch;
    // The one-cycle fast instance fetches through mpFetchMemory: a flag set (or cleared since it
    // was blocked) shows as a tagged page there, and fetchBlocked sorts it out.
    constexpr bool kFetchBlockable = kOwnTable;
    if constexpr (kOwnTable) {
        QV_EXPORTED_DISPATCH_TABLE(QV_LABEL, QV_INVALID, QV_LABEL);
    }
#define QV_OWN_TABLE mFastDispatch6502
#define QV_STOP(code)           \
    do {                        \
        mStopCode = (code);     \
        return;                 \
    } while (0)
    // The one-cycle fast instance ends a cycle whose write meets a tagged page (a chip's
    // register) with the write through the memory, as the full instance does, in a tail call
    // (EndCycleWithWrite6502); the stretch instance hands the cycle back.
#define QV_TAGGED_WRITE_END(member, value)                         \
    do {                                                           \
        if constexpr (kOwnTable)                                   \
            return EndCycleWithWrite6502(p, member, (uint8)(value)); \
        goto bail;                                                 \
    } while (0)

    // The program position lives in a register while running. The full instance stores it back
    // before every bus access (so that a device called for a tagged page sees where the CPU
    // stands, e.g. for IsNextCycleWrite) and around every call that may move it.
    const uint8* p = mpNextState;
    [[maybe_unused]] QVCPUEmulatorMemory* const stretchMem = kStretch ? mpMemory : nullptr;
    [[maybe_unused]] const QVCPUPageEntry* const stretchWrite = kStretch ? mpStretchWriteMap : nullptr;
#define QV_FAST_MEM() (*(kStretch ? stretchMem : mpMemory))
#define QV_FAST_READ_MAP() (QV_FAST_MEM().mCPUReadPageMap)
#define QV_FAST_WRITE_MAP() (kStretch ? stretchWrite : mpMemory->mCPUWritePageMap)
    // The stretch instance goes on to the next cycle until its count runs out (RunStretch6502).
    // Its count is one 128-bit word, stretchBits, shifted left by one at the end of every cycle:
    // the bit shifted out is set where the cycle starting is held or is the stretch's end, so
    // that one shift and one branch end a cycle. The bit of the cycle with k cycles left is
    // 128 - L + k for a stretch of L cycles, the end's (k = 0) the lowest set bit, so that the
    // cycle running has 128 - ctz(stretchBits) cycles left. A stretch longer than 128 cycles
    // (which holds none) runs in pieces of 128; meanwhile mStretchCyclesLeft holds the cycles
    // from the piece's start on, so that those after the piece are QV_STRETCH_BEYOND().
    // stampBase is the stamp base (mStretchStampBase: the branch stamp after the stretch less
    // 128) less those, stored back on return.
    [[maybe_unused]] QVCPUStretchMask stretchBits = 0;
    [[maybe_unused]] uint32 stampBase = 0;
    if constexpr (kStretch) {
        // (The caller made the word: QVCPUEmulator::MakeStretchWord.)
        stretchBits = mStretchWord;
        stampBase = mStretchStampBase;
        if (mStretchCyclesLeft > 128) [[unlikely]]
            stampBase -= mStretchCyclesLeft - 128;
        // An instruction whose program starts here, after its opcode fetch, with no interrupt or
        // debugging flag to look at before the next fetch, runs whole.
        // The same with PC breakpoints as the only flag, or with read traps, or with step
        // conditions (and perhaps PC breakpoints) as the only flags.
        if (mStretchCyclesLeft <= 128 && p == mDecodePrograms[0][mOpcode]) {
            if (mbInsnStretch && !GetFetchFlags())
                goto insnEnter;
            if (mbInsnStretchBreaks && GetFetchFlags() == (uint16)(kDebugFlagPCBreakpoints << 8))
                goto insnEnterBreaks;
            if (mbInsnStretchTraps && !GetFetchFlags())
                goto insnEnterTraps;
            if (mbInsnStretchSteps &&
                !(GetFetchFlags() & ~(uint16)((kDebugFlagPCBreakpoints | kDebugFlagStepConditions) << 8)))
                goto insnEnterSteps;
        }
    }
#define QV_STRETCH_BEYOND() (mStretchCyclesLeft > 128 ? mStretchCyclesLeft - 128 : 0)
#define QV_STRETCH_CYCLES_LEFT() (128 - QVStretchLowestBit(stretchBits))

#define QV_END_CYCLE()                                                 \
    do {                                                               \
        if constexpr (kStretch) {                                      \
            if (!__builtin_add_overflow(stretchBits, stretchBits, &stretchBits)) [[likely]] \
                QV_NEXT();                                             \
            goto stretchStop;                                          \
        }                                                              \
        mpNextState = p;                                               \
        return;                                                        \
    } while (0)
// The end of an opcode fetch: the stretch instance hands the instruction fetched to the
// whole-instruction stretch (interpreter6502insns.inc), after the held cycles that follow.
#define QV_END_FETCH_CYCLE()                                                           \
    do {                                                                               \
        if constexpr (kStretch) {                                                      \
            if (!__builtin_add_overflow(stretchBits, stretchBits, &stretchBits)) [[likely]] \
                goto insnTransfer;                                                     \
            goto fetchStop;                                                            \
        }                                                                              \
        QV_END_CYCLE();                                                                \
    } while (0)
#define QV_READ_PC(var, addr) QV_READ0(var, addr)
#define QV_READ_PC_AT(var, member) QV_READ0_AT(var, member)
#define QV_FETCH_READ(var)                                                                       \
    uint8 var;                                                                                   \
    if constexpr (kFetchBlockable) {                                                             \
        QVCPUEmulatorMemory& fetchMem = *mpFetchMemory;                                          \
        QV_FAST_ACCESS_PAGE_OR(fetchMem.mCPUReadPageMap, mPC, QVInterpreterHighByte(mPC), fetchBlocked, \
                               fetchMem.mBusValue = var = fastByte);                             \
    } else {                                                                                     \
        QV_READ_PC_AT(fetchedByte, mPC);                                                         \
        var = fetchedByte;                                                                       \
    }
// The stretch instance knows the clock without asking: the stretch holds no halted cycle.
#define QV_END_BRANCH_CYCLE()                                  \
    do {                                                       \
        if constexpr (kStretch) {                              \
            mBranchStamp = stampBase + 128 - QV_STRETCH_CYCLES_LEFT(); \
            QV_END_CYCLE();                                    \
        } else {                                               \
            return (void)EndBranchCycle(p);                    \
        }                                                      \
    } while (0)
#define QV_VECTOR_BANK() (void)0
#define QV_CHECK_INTERRUPT() CheckInterrupt()
#define QV_DECODE_PROGRAM(opcode) (mDecodePrograms[0][opcode])

    QV_NEXT();

    // The cycle starting is held or the stretch ends (nothing left but the end's bit shifted
    // out). Held cycles pass without the CPU and leave the unhalted cycle where it was; the
    // stretch goes on at the next cycle whose bit is clear. Runs of held cycles are short.
stretchStop: __attribute__((unused));
    if constexpr (kStretch) {
        while (stretchBits) {
            --stampBase;
            if (!__builtin_add_overflow(stretchBits, stretchBits, &stretchBits))
                QV_NEXT();
        }
        if (mStretchCyclesLeft > 128) [[unlikely]] {
            // The next 128 cycles (or fewer) of a longer stretch.
            mStretchCyclesLeft -= 128;
            const uint32 next = mStretchCyclesLeft < 128 ? mStretchCyclesLeft : 128;
            stampBase += next;
            stretchBits = (QVCPUStretchMask)1 << (128 - next);
            QV_NEXT();
        }
        mStretchStampBase = stampBase;
        mStretchCyclesLeft = 0;
        mpNextState = p;
        return;
    }

    // After an opcode fetch and the held cycles after it, with cycles left: the instruction
    // runs whole where the programs allow it.
insnTransfer: __attribute__((unused));
    if constexpr (kStretch) {
        if (mStretchCyclesLeft <= 128) {
            if (mbInsnStretch)
                goto insnEnter;
            if (mbInsnStretchBreaks)
                goto insnEnterBreaks;
            if (mbInsnStretchTraps)
                goto insnEnterTraps;
            if (mbInsnStretchSteps)
                goto insnEnterSteps;
        }
        QV_NEXT();
    }
fetchStop: __attribute__((unused));
    if constexpr (kStretch) {
        while (stretchBits) {
            --stampBase;
            if (!__builtin_add_overflow(stretchBits, stretchBits, &stretchBits))
                goto insnTransfer;
        }
        goto stretchStop;
    }

    // The opcode fetch of the full instance, after the interrupt check.
fullFetch: __attribute__((unused));
    QV_FETCH_OPCODE();

slowFetch: __attribute__((unused));
    mpNextState = p;
    if (FetchOpcodeSlow6502()) {
        p = mpNextState;
        QV_NEXT();
    }
    return;

QV_OP(kStateAddEAToHistory):
    QV_FULL_ONLY();
    AddEAToHistory(mAddr);
    QV_NEXT();

QV_OP(kStateC02_Sbc):
    if (mP & kFlagD) {
        QV_FULL_ONLY();
        QVArith6502::Sbc65C02(mA, mP, mData);
    } else {
        QVArith6502::AdcBinary(mA, mP, (uint8)~mData);
        ++p;
    }
    mData = (uint8)~mData;
    QV_NEXT();

QV_OP(kStateReadDummyStack): {
    QV_READ0(v, 0x100 + mS);
    (void)v;
    QV_END_CYCLE();
}

QV_OP(kStateC02_ReadCarry):
    if (mAddr2 == mAddr) {
        QV_READ0(v, mAddr);
        ++p;
        mData = v;
    } else {
        QV_READ0(v, mPC - 1);
        (void)v;
    }
    QV_END_CYCLE();

QV_OP(kStateC02_ReadDummyPCM1): {
    QV_READ0(v, mPC - 1);
    (void)v;
    QV_END_CYCLE();
}

QV_OP(kStateC02_ReadDummyPCM2): {
    QV_READ0(v, mPC - 2);
    (void)v;
    QV_END_CYCLE();
}

QV_OP(kStateC02_ReadDummyAddrP1InPage): {
    QV_READ0(v, (mAddr & 0xFF00) | ((mAddr + 1) & 0xFF));
    (void)v;
    QV_END_CYCLE();
}

    // Register, flag and bank-0 operations shared with the 65C816 interpreter.
#include <cpu/interpretersharedops.inc>

    // The stretch a whole instruction at a time (reached in the stretch instance only), which
    // hands an instruction it cannot run back to its program.
    // insnEnterBreaks: the same while PC breakpoints are set (mbInsnStretchBreaks), through the
    // instances that keep off their pages; insnEnterTraps while the memory may have read traps
    // (mbInsnStretchTraps), through the instances that read through them; insnEnterSteps while
    // step conditions are linked (mbInsnStretchSteps), through those that check their filter.
#define QV_INSN_ENTER(breaks, traps, steps)                                                                  \
    mpNextState = p;                                                                                         \
    mInsnStretchBits = stretchBits;                                                                          \
    mInsnStretchStampBase = stampBase;                                                                       \
    if constexpr (kStretch) {                                                                                \
        /* The zero page and the stack where one untagged entry serves reads and writes. */                  \
        const QVCPUPageEntry zeroPage = stretchMem->mCPUReadPageMap[0];                                      \
        const QVCPUPageEntry stack = stretchMem->mCPUReadPageMap[1];                                         \
        const bool plainZeroPage = zeroPage == stretchWrite[0] && !(zeroPage & QVCPUEmulatorMemory::kPageTagged); \
        const bool plainStack = stack == stretchWrite[1] && !(stack & QVCPUEmulatorMemory::kPageTagged);     \
        mInsnZeroPage = plainZeroPage ? zeroPage : 0;                                                        \
        mInsnStackPage = plainStack ? stack : 0;                                                             \
        const bool plain = plainZeroPage && plainStack;                                                      \
        uint8 goesOn;                                                                                        \
        if constexpr (breaks || traps || steps)                                                              \
            goesOn = plain ? RunWholeInsnsDebug6502<true, breaks, traps, steps>()                            \
                           : RunWholeInsnsDebug6502<false, breaks, traps, steps>();                          \
        else                                                                                                 \
            goesOn = plain ? RunWholeInsns6502<true, false, false, false>()                                  \
                           : RunWholeInsns6502<false, false, false, false>();                                \
        if (!goesOn)                                                                                         \
            return;                                                                                          \
    }                                                                                                        \
    p = mpNextState;                                                                                         \
    stretchBits = mInsnStretchBits;                                                                          \
    stampBase = mInsnStretchStampBase;                                                                       \
    QV_NEXT()
insnEnter: __attribute__((unused));
    QV_INSN_ENTER(false, false, false);
insnEnterBreaks: __attribute__((unused));
    QV_INSN_ENTER(true, false, false);
insnEnterTraps: __attribute__((unused));
    QV_INSN_ENTER(false, true, false);
insnEnterSteps: __attribute__((unused));
    QV_INSN_ENTER(true, false, true);
#undef QV_INSN_ENTER

op_invalid:
    QV_FULL_ONLY();
    KQRaiseInternalFailure("uint8 QVCPUEmulator::Advance6502()");

    // The fast fetch found a tagged page: its memory is blocked (a fetch flag is set, or was), or
    // the page is. Blocked with nothing but an instruction's interrupt grace to end, or with the
    // flags clear again, the fetch starts over through the machine's memory.
// With PC breakpoints and step conditions the only flags, no breakpoint at PC and no condition
// met there (none looked for at the fetch after a stop), the fetch stays blocked and this one
// reads through the machine's memory.
fetchBlocked: __attribute__((unused));
    if constexpr (kFetchBlockable) {
        if (mpFetchMemory != mpMemory) {
            if (GetFetchFlags()) {
                if (!IsFetchLeftToFastPath(p[-1] == kStateReadOpcode))
                    goto bail;
                mIntFlags = 0;
                if (mDebugFlags) {
                    QVCPUEmulatorMemory& mem = *mpMemory;
                    uint8 opcode;
                    QV_FAST_ACCESS_PAGE_OR(mem.mCPUReadPageMap, mPC, QVInterpreterHighByte(mPC), bail,
                                           mem.mBusValue = opcode = fastByte);
                    ++mPC;
                    mOpcode = opcode;
                    p = QV_DECODE_PROGRAM(opcode);
                    QV_END_FETCH_CYCLE();
                }
            }
            mpFetchMemory = mpMemory;
            goto* QV_OWN_TABLE[p[-1]];
        }
    }
    // Otherwise on to bail.

bail: __attribute__((unused));
    if constexpr (kStretch) {
        // The cycle in progress is left to the one-cycle path, which runs this operation again.
        mpNextState = p - 1;
        const uint32 beyond = QV_STRETCH_BEYOND();
        mStretchCyclesLeft = QV_STRETCH_CYCLES_LEFT() + beyond;
        mStretchStampBase = stampBase + beyond;
        return;
    } else if constexpr (kFast) {
        mpNextState = p - 1;
        return Run6502<false, false>();
    }
    return;

#undef QV_END_CYCLE
#undef QV_END_FETCH_CYCLE
#undef QV_STRETCH_CYCLES_LEFT
#undef QV_STRETCH_BEYOND
#undef QV_READ_PC
#undef QV_FAST_MEM
#undef QV_FAST_READ_MAP
#undef QV_FAST_WRITE_MAP
#undef QV_OWN_TABLE
#undef QV_STOP
#undef QV_TAGGED_WRITE_END
#undef QV_READ_PC_AT
#undef QV_FETCH_READ
#undef QV_END_BRANCH_CYCLE
#undef QV_VECTOR_BANK
#undef QV_CHECK_INTERRUPT
#undef QV_DECODE_PROGRAM
}

// The same for the debugger's instances (PC breakpoints, read traps, the step filter), outside
// the hot text: the machine runs them only while the debugger has set them up.
template<bool kPlainPages, bool kBreaks, bool kTraps, bool kSteps>
__attribute__((noinline)) uint8 QVCPUEmulator::RunWholeInsnsDebug6502() {
#include <cpu/interpreter6502wholeinsns.inc>
}

// The end of the whole-instruction stretch, out of line (a tail call from its handlers): the
// registers and the instruction's pc are stored, pc is past the opcode of the instruction fetched
// last, and `left` free cycles are left from that instruction's first after its fetch.
__attribute__((noinline, hot)) uint8 QVCPUEmulator::HandBackWholeInsns6502(uint8 opcode, uint32 left) {
    // With no free cycle left the stretch ended right after the last opcode fetch (the
    // instruction fetched found no room).
    if (!left) {
        mOpcode = opcode;
        mpMemory->mBusValue = opcode;
        mpNextState = mDecodePrograms[0][opcode];
        mStretchCyclesLeft = 0;
        // Every cycle to the end has passed: the free ones run, the others held.
        mStretchStampBase = mInsnStretchStampBase - (128 - QVStretchLowestBit(mInsnStretchBits) - mInsnStretchLeft);
        return 0;
    }
    const uint32 done = mInsnStretchLeft - left;
    if (!done)
        return 1;
    mOpcode = opcode;
    mpMemory->mBusValue = opcode;
    mpNextState = mDecodePrograms[0][opcode];
    // The stretch's word and stamp base after those cycles and the held cycles among them.
    const QVCPUStretchMask bits = mInsnStretchBits;
    if (left <= kQVInsnFewCyclesLeft) {
        // The free cycles with the lowest 0 to 3 dropped, picked without a branch.
        const uint64 f0 = (uint64)QVStretchFreeCycles(bits);
        const uint64 f1 = f0 & (f0 - 1);
        const uint64 f2 = f1 & (f1 - 1);
        const uint64 picks[kQVInsnFewCyclesLeft] = {f0, f1, f2, f2 & (f2 - 1)};
        if (const uint64 free = picks[left - 1]) {
            // A free cycle of the low half lies above the end's bit (at 1 or more), so the
            // word moves on by more than 64: its low half alone becomes the high half.
            const uint32 at = (uint32)__builtin_ctzll(free);
            mInsnStretchStampBase -= 128 - at - done;
            mInsnStretchBits = (QVCPUStretchMask)((uint64)bits << (64 - at)) << 64;
            return 1;
        }
    }
    return HandBackWholeInsnsFar6502(done, left);
}

// HandBackWholeInsns6502 where more free cycles are left: the free cycle found by its position.
__attribute__((noinline)) uint8 QVCPUEmulator::HandBackWholeInsnsFar6502(uint32 done, uint32 left) {
    const QVCPUStretchMask bits = mInsnStretchBits;
    const uint32 shift = QVInsnMachineCycles(bits, left);
    mInsnStretchStampBase -= shift - done;
    mInsnStretchBits = bits << shift;
    return 1;
}

template uint8 QVCPUEmulator::RunWholeInsns6502<false, false, false>();
template uint8 QVCPUEmulator::RunWholeInsns6502<true, false, false>();
template uint8 QVCPUEmulator::RunWholeInsnsDebug6502<false, true, false>();
template uint8 QVCPUEmulator::RunWholeInsnsDebug6502<true, true, false>();
template uint8 QVCPUEmulator::RunWholeInsnsDebug6502<false, false, true>();
template uint8 QVCPUEmulator::RunWholeInsnsDebug6502<true, false, true>();
template uint8 QVCPUEmulator::RunWholeInsnsDebug6502<false, true, false, true>();
template uint8 QVCPUEmulator::RunWholeInsnsDebug6502<true, true, false, true>();
template void QVCPUEmulator::Run6502<true, false>();
template void QVCPUEmulator::Run6502<false, false>();
template void QVCPUEmulator::Run6502<true, true>();
