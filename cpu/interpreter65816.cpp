// The 65C816 interpreters: one bus cycle per call (Advance65816), or several CPU cycles inside
// one machine cycle for an accelerated CPU (Advance65816HiSpeed), which gives way on slow
// accesses and retries them at the start of the next machine cycle. Both are one template, so
// each is its own copy and the one-cycle path carries no sub-cycle accounting; the one-cycle
// interpreter has a fast instance that hands anything unusual to the full one
// (interpreterops.h).
//
// Reads at PC and the accesses of operations that name a bank go through the per-bank page
// tables; direct-page pointers, the stack and the data accesses of the 6502 operations stay in
// bank 0.
#include <base/exception.h>
#include <cpu/arith6502.h>
#include <cpu/cpu.h>
#include <cpu/cpuaccess.h>
#include <cpu/cpudebugsteps.h>
#include <cpu/cpustates.h>
#include <cpu/interpreterops.h>

using namespace QV6502States;

namespace {

constexpr uint8 kFlagN = 0x80;
constexpr uint8 kFlagV = 0x40;
constexpr uint8 kFlagM = 0x20;
constexpr uint8 kFlagX = 0x10;
constexpr uint8 kFlagD = 0x08;
constexpr uint8 kFlagI = 0x04;
constexpr uint8 kFlagZ = 0x02;
constexpr uint8 kFlagC = 0x01;

// The accelerated memory interface refuses a slow access outside the first sub-cycle with this.
constexpr sint32 kAccelRefused = -256;

// Results of the slow opcode fetch.
constexpr uint8 kFetchCycleEnded = 0;
constexpr uint8 kFetchContinue = 1;
constexpr uint8 kFetchRefused = 2;

inline uint8 NZ16(uint16 v) {
    return ((v >> 8) & kFlagN) | (v ? 0 : kFlagZ);
}

// Decimal add of one byte as the 65C02 and 65C816 do it: the low nibble is adjusted and carried
// first, V comes from the sum before the high nibble's adjust, and invalid BCD digits go through
// the same steps. The 16-bit form runs it on each byte in turn.
inline uint8 DecimalAdd(uint8 a, uint8 b, uint32& carry, bool& overflow) {
    uint32 lo = carry + (a & 0x0F) + (b & 0x0F);
    if (lo >= 0x0A)
        lo += 6;
    uint32 s = (a & 0xF0) + (b & 0xF0) + (lo < 0x20 ? lo : lo - 0x10);
    overflow = ((a ^ s) & ~(b ^ a) & 0x80) != 0;
    if (s >= 0xA0)
        s += 0x60;
    carry = s > 0xFF;
    return (uint8)s;
}

// Decimal subtract of one byte. The 65C816 forms the result as the NMOS 6502 does, not as the
// 65C02: each nibble of A + NOT b + C that does not carry is adjusted by -6 (the per-instruction
// test files of SBC #imm show it for invalid BCD operands). C is the binary one; V is the caller's.
inline uint8 DecimalSub(uint8 a, uint8 b, uint32& carry) {
    const uint8 d = (uint8)~b;
    uint32 lo = (a & 0x0F) + (d & 0x0F) + carry;
    uint32 half = 0;
    if (lo >= 0x10)
        half = 0x10;
    else
        lo += 0x0A;
    uint32 r = (a & 0xF0) + (d & 0xF0) + half + (lo & 0x0F);
    carry = r >= 0x100;
    if (r < 0x100)
        r -= 0x60;
    return (uint8)r;
}

// A read through the per-bank page tables. Returns the byte (bit 8 set for a completed slow
// access of the accelerated CPU), or -1 when the access was refused for this sub-cycle.
template<bool kAccel>
inline sint32 ExtRead(QVCPUEmulatorMemory& mem, uint16 addr, uint8 bank, uint32& countdown, uint32 subCycles) {
    const QVCPUPageEntry page = mem.mCPUReadBankMap[bank][addr >> 8];
    sint32 v;
    if (page & QVCPUEmulatorMemory::kPageTagged) [[unlikely]] {
        if constexpr (kAccel) {
            const sint32 r = mem.CPUExtReadByteAccel(addr, bank, countdown == subCycles);
            if (r == kAccelRefused)
                return -1;
            if (r < 0) {
                countdown = 1;  // the slow access ends this machine cycle
                v = 0x100 | (r & 0xFF);
            } else {
                v = r & 0xFF;
            }
        } else {
            v = mem.CPUExtReadByte(addr, bank);
        }
    } else {
        v = *(const uint8*)(page + addr);
    }
    mem.mBusValue = (uint8)v;
    return v;
}

// A write through the per-bank page tables: false when refused for this sub-cycle.
template<bool kAccel>
inline bool ExtWrite(QVCPUEmulatorMemory& mem, uint16 addr, uint8 bank, uint8 v, uint32& countdown, uint32 subCycles) {
    const QVCPUPageEntry page = mem.mCPUWriteBankMap[bank][addr >> 8];
    const uint8 bus = mem.mBusValue;
    mem.mBusValue = v;
    if (page & QVCPUEmulatorMemory::kPageTagged) [[unlikely]] {
        if constexpr (kAccel) {
            const sint32 r = mem.CPUExtWriteByteAccel(addr, bank, v, countdown == subCycles);
            if (r == kAccelRefused) {
                mem.mBusValue = bus;
                return false;
            }
            if (r < 0)
                countdown = 1;
        } else {
            mem.CPUExtWriteByte(addr, bank, v);
        }
    } else {
        *(uint8*)(page + addr) = v;
    }
    return true;
}

}  // namespace

// The opcode fetch while history is on, addresses are hooked or breakpoints are set. Hooks apply
// only where the 65C816 runs 6502 code unchanged: emulation mode with D, K and B all zero.
__attribute__((noinline)) uint8 QVCPUEmulator::FetchOpcodeSlow65816(bool accel) {
    if (mIntFlags && (accel ? CheckInterruptAccel() : CheckInterrupt()))
        return kFetchContinue;

    if ((mAddrFlags[mPC] & kAddrFlagHook) && mbEmulationFlag && !mD && !mK && !mB) {
        const uint8* resume = mpNextState;
        if (const uint8 opcode = RunPCHook()) {
            if (opcode == 0x4C)
                return kFetchContinue;
            ++mPC;
            mOpcode = opcode;
            mpNextState = mpActivePrograms[opcode];
            if (mbHistoryOn)
                RecordHistory65816(0);
            return kFetchCycleEnded;
        }
        mpNextState = resume;
    }

    const uint32 subCycle = mSubCycles - mSubCycleCountdown;
    const sint32 v = accel ? ExtRead<true>(*mpMemory, mPC, mK, mSubCycleCountdown, mSubCycles)
                           : ExtRead<false>(*mpMemory, mPC, mK, mSubCycleCountdown, mSubCycles);
    if (v < 0) {
        PointAtInFlight(kStateReadOpcodeNoBreak);
        return kFetchRefused;
    }
    ++mPC;
    mOpcode = (uint8)v;
    mpNextState = mpActivePrograms[mOpcode];
    if (mbHistoryOn)
        RecordHistory65816(accel && v < 0x100 ? subCycle : 0);
    return kFetchCycleEnded;
}

uint8 QVCPUEmulator::Advance65816HiSpeed(bool busy) {
    // DMA owns the bus for one sub-cycle; when that was the last one, the machine cycle is gone.
    if (busy && !--mSubCycleCountdown) {
        mSubCycleCountdown = mSubCycles;
        return kQVCPUStopNone;
    }
    return Run65816<true, false>();
}

template<bool kAccel, bool kFast>
uint8 QVCPUEmulator::Run65816() {
    static_assert(!(kAccel && kFast), "the accelerated interpreter has no fast instance");
    // The 6502's own dummy cycles and the reserved value are never compiled into 65C816
    // programs.
    QV_DISPATCH_TABLE(QV_LABEL, QV_LABEL, QV_INVALID);
    if constexpr (kFast) {
        QV_EXPORTED_DISPATCH_TABLE(QV_LABEL, QV_LABEL, QV_INVALID);
    }
    constexpr bool kOwnTable = kFast;
    constexpr bool kFetchBlockable = false;
#define QV_OWN_TABLE mFastDispatch65816
#define QV_STOP(code) return (code)
#define QV_TAGGED_WRITE_END(member, value) goto bail

    // As in the 6502 interpreter, the program position lives in p; the full instances store it
    // back before every bus access and around every call that may move it.
    const uint8* p = mpNextState;
    QVCPUEmulatorMemory& mem = *mpMemory;
#define QV_FAST_MEM() (*mpMemory)
#define QV_FAST_READ_MAP() (mpMemory->mCPUReadPageMap)
#define QV_FAST_WRITE_MAP() (mpMemory->mCPUWritePageMap)

    const auto sp = [&]() __attribute__((always_inline)) { return (uint16)((mSH << 8) | mS); };
    const auto setSP = [&](uint16 v) __attribute__((always_inline)) {
        mS = (uint8)v;
        mSH = (uint8)(v >> 8);
    };
    const auto x16 = [&]() __attribute__((always_inline)) { return (uint16)((mXH << 8) | mX); };
    const auto y16 = [&]() __attribute__((always_inline)) { return (uint16)((mYH << 8) | mY); };
    const auto a16 = [&]() __attribute__((always_inline)) { return (uint16)((mAH << 8) | mA); };
    const auto setA16 = [&](uint16 v) __attribute__((always_inline)) {
        mA = (uint8)v;
        mAH = (uint8)(v >> 8);
    };
    // PC moves on past an operand byte. The empty asm keeps the store of PC apart from the
    // store of its neighbour mAddr that usually follows: GCC's vectoriser otherwise joins the two
    // 16-bit updates into one SSE add (eleven instructions where four do).
    const auto stepPC = [&]() __attribute__((always_inline)) {
        ++mPC;
        asm("" : "+m"(mPC));
    };
    // The stack pointer in emulation mode stays in page 1 for the 6502's own stack operations.
    const auto decS8 = [&]() __attribute__((always_inline)) {
        if (mbEmulationFlag)
            --mS;
        else
            setSP((uint16)(sp() - 1));
    };
    const auto nextS8 = [&]() __attribute__((always_inline)) {
        return mbEmulationFlag ? (uint16)((mSH << 8) | (uint8)(mS + 1)) : (uint16)(sp() + 1);
    };

    // A banked read into a new variable `var`; a refused access of the accelerated CPU runs the
    // same micro-operation again in the next machine cycle. Everything a micro-operation changes
    // comes after its access, so that it can be run again.
#define QV_READ(var, bank, addr)                                                                        \
    uint8 var;                                                                                          \
    if constexpr (kFast) {                                                                              \
        QV_FAST_READ(var, QV_FAST_MEM().mCPUReadBankMap[(uint8)(bank)], addr);                              \
    } else {                                                                                            \
        mpNextState = p;                                                                                \
        const sint32 var##Raw = ExtRead<kAccel>(mem, (uint16)(addr), (uint8)(bank), mSubCycleCountdown, mSubCycles); \
        if constexpr (kAccel) {                                                                         \
            if (var##Raw < 0)                                                                           \
                goto retry;                                                                             \
        }                                                                                               \
        var = (uint8)var##Raw;                                                                          \
    }

    // The same at the address in a 16-bit member (QV_FAST_READ_AT).
#define QV_READ_AT(var, bank, member)                                                                   \
    uint8 var;                                                                                          \
    if constexpr (kFast) {                                                                              \
        QV_FAST_ACCESS_PAGE(QV_FAST_MEM().mCPUReadBankMap[(uint8)(bank)], member,                      \
                            QVInterpreterHighByte(member), QV_FAST_MEM().mBusValue = var = fastByte);   \
    } else {                                                                                            \
        mpNextState = p;                                                                                \
        const sint32 var##Raw = ExtRead<kAccel>(mem, member, (uint8)(bank), mSubCycleCountdown, mSubCycles); \
        if constexpr (kAccel) {                                                                         \
            if (var##Raw < 0)                                                                           \
                goto retry;                                                                             \
        }                                                                                               \
        var = (uint8)var##Raw;                                                                          \
    }

#define QV_WRITE(bank, addr, value)                                                                     \
    if constexpr (kFast) {                                                                              \
        QV_FAST_WRITE(QV_FAST_MEM().mCPUWriteBankMap[(uint8)(bank)], addr, value);                          \
    } else {                                                                                            \
        mpNextState = p;                                                                                \
        if (!ExtWrite<kAccel>(mem, (uint16)(addr), (uint8)(bank), (uint8)(value), mSubCycleCountdown, mSubCycles)) { \
            if constexpr (kAccel)                                                                       \
                goto retry;                                                                             \
        }                                                                                               \
    }

    // Ends the CPU cycle: the one-cycle interpreter returns; the accelerated one goes on while
    // sub-cycles are left in this machine cycle.
#define QV_END_CYCLE()                            \
    do {                                          \
        if constexpr (kAccel) {                   \
            if (--mSubCycleCountdown)             \
                QV_NEXT();                        \
            goto machineCycleEnd;                 \
        } else {                                  \
            mpNextState = p;                      \
            return kQVCPUStopNone;                \
        }                                         \
    } while (0)

#define QV_END_FETCH_CYCLE() QV_END_CYCLE()
#define QV_READ_PC(var, addr) QV_READ(var, mK, addr)
#define QV_READ_PC_AT(var, member) QV_READ_AT(var, mK, member)
#define QV_FETCH_READ(var) QV_READ_PC_AT(var, mPC)
#define QV_END_BRANCH_CYCLE()                                                \
    do {                                                                     \
        if constexpr (kAccel) {                                              \
            mBranchStamp = mpCallbacks->CPUGetUnhaltedAndRDYCycle() + 1;     \
            QV_END_CYCLE();                                                  \
        } else {                                                             \
            return EndBranchCycle(p);                                        \
        }                                                                    \
    } while (0)
#define QV_VECTOR_BANK() (mK = 0)
#define QV_CHECK_INTERRUPT() (kAccel ? CheckInterruptAccel() : CheckInterrupt())
#define QV_DECODE_PROGRAM(opcode) (mpActivePrograms[opcode])

    QV_NEXT();

    // The opcode fetch of the full instances, after the interrupt check.
fullFetch: __attribute__((unused));
    if constexpr (!kFast) {
        mpNextState = p;
        const sint32 v = ExtRead<kAccel>(mem, mPC, mK, mSubCycleCountdown, mSubCycles);
        if constexpr (kAccel) {
            if (v < 0) {
                // Retried as a fresh fetch: the debugging checks have run already.
                PointAtInFlight(kStateReadOpcodeNoBreak);
                p = mpNextState + 1;
                goto retry;
            }
        }
        ++mPC;
        mOpcode = (uint8)v;
        p = mpActivePrograms[mOpcode];
        QV_END_CYCLE();
    }

slowFetch: __attribute__((unused));
    mpNextState = p;
    switch (FetchOpcodeSlow65816(kAccel)) {
        case kFetchContinue:
            p = mpNextState;
            QV_NEXT();
        case kFetchRefused:
            p = mpNextState + 1;
            goto retry;
        default:
            p = mpNextState;
            QV_END_CYCLE();
    }

QV_OP(kStateAddEAToHistory):
    QV_FULL_ONLY();
    AddEAToHistory(((uint32)mAddrBank << 16) | mAddr);
    QV_NEXT();

QV_OP(kStateC02_Sbc): {
    if (!(mP & kFlagD)) {
        QVArith6502::AdcBinary(mA, mP, (uint8)~mData);
        mData = ~mData;
        ++p;
        QV_NEXT();
    }
    QV_FULL_ONLY();
    const uint8 b = mData;
    mData = ~mData;
    const uint32 sum = mA + mData + (mP & kFlagC);
    uint8 flags = mP & ~(kFlagN | kFlagV | kFlagZ | kFlagC);
    flags |= sum >> 8;
    flags |= ((mA ^ sum) & (mData ^ sum) & 0x80) ? kFlagV : 0;
    if (mP & kFlagD) {
        uint32 c = mP & kFlagC;
        mA = DecimalSub(mA, b, c);
    } else {
        mA = (uint8)sum;
        ++p;
    }
    mP = flags | NZ(mA);
    QV_NEXT();
}

// ---- 65C816 operations ----------------------------------------------------------

QV_OP(kStateReadImmL16): {
    QV_READ_AT(v, mK, mPC);
    stepPC();
    mData16 = v;
    QV_END_CYCLE();
}

QV_OP(kStateReadImmH16): {
    QV_READ_AT(v, mK, mPC);
    stepPC();
    mData16 = (uint16)(mData16 + (v << 8));
    QV_END_CYCLE();
}

QV_OP(kStateReadAddrDp): {
    QV_READ_AT(v, mK, mPC);
    stepPC();
    mAddr = (uint16)(mD + v);
    mAddrBank = 0;
    QV_END_CYCLE();
}

QV_OP(kStateReadAddrDpX): {
    QV_READ_AT(v, mK, mPC);
    stepPC();
    mAddr = (uint16)(mD + v + x16());
    mAddrBank = 0;
    QV_END_CYCLE();
}

QV_OP(kStateReadAddrDpXInPage): {
    QV_READ_AT(v, mK, mPC);
    stepPC();
    mAddr = (uint16)(mD + (uint8)(v + mX));
    mAddrBank = 0;
    QV_END_CYCLE();
}

QV_OP(kStateReadAddrDpY): {
    QV_READ_AT(v, mK, mPC);
    stepPC();
    mAddr = (uint16)(mD + v + y16());
    mAddrBank = 0;
    QV_END_CYCLE();
}

QV_OP(kStateReadAddrDpYInPage): {
    QV_READ_AT(v, mK, mPC);
    stepPC();
    mAddr = (uint16)(mD + (uint8)(v + mY));
    mAddrBank = 0;
    QV_END_CYCLE();
}

// Direct-page pointers lie in bank 0; the data they point at is in the data bank,
// also for the emulation-mode pointer fetch that wraps inside its page.
QV_OP(kStateReadIndAddrDpInPage): {
    QV_READ0(hi, (mAddr & 0xFF00) + ((mAddr + 1) & 0xFF));
    mAddr = (uint16)((hi << 8) + mData);
    mAddrBank = mB;
    QV_END_CYCLE();
}

QV_OP(kStateReadIndAddrDp): {
    QV_READ0(hi, mAddr + 1);
    mAddr = (uint16)((hi << 8) + mData);
    mAddrBank = mB;
    QV_END_CYCLE();
}

QV_OP(kStateReadIndAddrDpY): {
    QV_READ0(hi, mAddr + 1);
    mAddr = (uint16)((hi << 8) + mData + y16());
    mAddrBank = mB;
    QV_END_CYCLE();
}

QV_OP(kStateReadIndAddrDpLongH): {
    QV_READ0(hi, mAddr + 1);
    mData16 = (uint16)((hi << 8) + mData);
    QV_END_CYCLE();
}

QV_OP(kStateReadIndAddrDpLongB): {
    QV_READ0(bank, mAddr + 2);
    mAddrBank = bank;
    mAddr = mData16;
    QV_END_CYCLE();
}

QV_OP(kStateAddrAddY): {
    const uint32 ea = ((uint32)mAddrBank << 16) + mAddr + y16();
    mAddr = (uint16)ea;
    mAddrBank = (uint8)(ea >> 16);
    QV_NEXT();
}

QV_OP(kStateReadAddrL16): {
    QV_READ_AT(v, mK, mPC);
    stepPC();
    mAddr = v;
    mAddrBank = mB;
    QV_END_CYCLE();
}

QV_OP(kStateReadAddrH16): {
    QV_READ_AT(v, mK, mPC);
    stepPC();
    mAddr = (uint16)(mAddr + (v << 8));
    mAddrBank = mB;
    QV_END_CYCLE();
}

QV_OP(kStateReadAddrHX16): {
    QV_READ_AT(v, mK, mPC);
    stepPC();
    mAddr = (uint16)(mAddr + (v << 8) + x16());
    mAddrBank = mB;
    QV_END_CYCLE();
}

// Indexing: the fix-up cycle reads the uncarried address and is skipped (for reads
// with an 8-bit index) when the index stays in the page.
// One label per index register and kind, so that neither is tested while running.
#define QV_READ_ADDR_ADD(name, indexValue, forced)                                 \
    QV_OP(name) : {                                                                \
        const uint16 index = (indexValue);                                         \
        const uint16 uncarried = (uint16)((mAddr & 0xFF00) | ((mAddr + index) & 0xFF)); \
        const uint32 ea = ((uint32)mAddrBank << 16) + mAddr + index;               \
        if (!(forced) && (uint16)ea == uncarried) {                                \
            mAddr2 = uncarried;                                                    \
            mAddr = (uint16)ea;                                                    \
            mAddrBank = (uint8)(ea >> 16);                                         \
            QV_NEXT();                                                             \
        }                                                                          \
        QV_READ(v, mAddrBank, uncarried);                                          \
        (void)v;                                                                   \
        mAddr2 = uncarried;                                                        \
        mAddr = (uint16)ea;                                                        \
        mAddrBank = (uint8)(ea >> 16);                                             \
        QV_END_CYCLE();                                                            \
    }
QV_READ_ADDR_ADD(kStateReadAddrAddX, x16(), false)
QV_READ_ADDR_ADD(kStateReadAddrAddXForced, x16(), true)
QV_READ_ADDR_ADD(kStateReadAddrAddY, y16(), false)
QV_READ_ADDR_ADD(kStateReadAddrAddYForced, y16(), true)
#undef QV_READ_ADDR_ADD

QV_OP(kStateReadIndAddr16): {
    QV_READ(hi, mAddrBank, mAddr + 1);
    mAddr = (uint16)((hi << 8) + mData);
    QV_END_CYCLE();
}

QV_OP(kStateReadL816):
QV_OP(kStateRead816): {
    QV_READ_AT(v, mAddrBank, mAddr);
    mData = v;
    QV_END_CYCLE();
}

QV_OP(kStateReadIndAddrData16): {
    QV_READ(hi, mAddrBank, mAddr + 1);
    mData16 = (uint16)((hi << 8) + mData);
    QV_END_CYCLE();
}

QV_OP(kStateReadIndAddrB): {
    QV_READ(v, mAddrBank, mAddr + 2);
    mAddrBank = v;
    mAddr = mData16;
    QV_END_CYCLE();
}

QV_OP(kStateReadAddrB): {
    QV_READ_AT(v, mK, mPC);
    stepPC();
    mAddrBank = v;
    QV_END_CYCLE();
}

QV_OP(kStateReadAddrBX): {
    QV_READ_AT(v, mK, mPC);
    stepPC();
    const uint32 ea = ((uint32)v << 16) + mAddr + x16();
    mAddr = (uint16)ea;
    mAddrBank = (uint8)(ea >> 16);
    QV_END_CYCLE();
}

QV_OP(kStateReadAddrSO): {
    QV_READ_AT(v, mK, mPC);
    stepPC();
    mAddr = (uint16)(sp() + v);
    mAddrBank = 0;
    QV_END_CYCLE();
}

QV_OP(kStateReadAddrSOY): {
    QV_READ(v, mAddrBank, mAddr + 1);
    (void)v;
    const uint32 ea = (uint32)mData16 + y16();
    mAddr = (uint16)ea;
    mAddrBank = (uint8)(mB + (ea >> 16));
    QV_END_CYCLE();
}

QV_OP(kStateBtoD): mData = mB; QV_NEXT();
QV_OP(kStateKtoD): mData = mK; QV_NEXT();
QV_OP(kState0toD16): mData16 = 0; QV_NEXT();
QV_OP(kStateAtoD16): mData16 = a16(); QV_NEXT();
QV_OP(kStateXtoD16): mData16 = x16(); QV_NEXT();
QV_OP(kStateYtoD16): mData16 = y16(); QV_NEXT();
QV_OP(kStateStoD16): mData16 = sp(); QV_NEXT();
QV_OP(kStateDPtoD16): mData16 = mD; QV_NEXT();
QV_OP(kStateDtoB): mB = mData; QV_NEXT();

QV_OP(kStateDtoP816):
QV_OP(kStateDtoP816_noICheck): {
    QV_FULL_ONLY();
    const uint8 state = QV_STATE();
    uint8 v = mData;
    if (mbEmulationFlag)
        v |= kFlagM | kFlagX;
    if (state == kStateDtoP816 && (mP & kFlagI) && !(v & kFlagI))
        SetIntFlags(kIntFlagIJustCleared);
    mP = v;
    Update65816DecodeTable();
    QV_NEXT();
}

QV_OP(kStateD16toA): setA16(mData16); QV_NEXT();
QV_OP(kStateD16toX): mX = (uint8)mData16; mXH = (uint8)(mData16 >> 8); QV_NEXT();
QV_OP(kStateD16toY): mY = (uint8)mData16; mYH = (uint8)(mData16 >> 8); QV_NEXT();

QV_OP(kStateD16toS):
    mS = (uint8)mData16;
    if (!mbEmulationFlag)
        mSH = (uint8)(mData16 >> 8);
    QV_NEXT();

QV_OP(kStateD16toDP): {
    const uint16 d = mData16;
    if (((mD ^ d) & 0xFF) && (!(mD & 0xFF) || !(d & 0xFF))) {
        // The low byte turns zero or non-zero: another decode table.
        QV_FULL_ONLY();
        mD = d;
        Update65816DecodeTable();
        QV_NEXT();
    }
    mD = d;
    QV_NEXT();
}

QV_OP(kStateD16SetSZ):
    mP = (mP & ~(kFlagN | kFlagZ)) | NZ16(mData16);
    QV_NEXT();

QV_OP(kStateD16SetSV):
    mP = (mP & ~(kFlagN | kFlagV | kFlagZ)) | ((mData16 >> 8) & (kFlagN | kFlagV)) |
         ((a16() & mData16) ? 0 : kFlagZ);
    QV_NEXT();

QV_OP(kStateWrite816): {
    QV_WRITE(mAddrBank, mAddr, mData);
    QV_END_CYCLE();
}

QV_OP(kStateWriteL16): {
    QV_WRITE(mAddrBank, mAddr, mData16);
    QV_END_CYCLE();
}

QV_OP(kStateWriteH16): {
    QV_WRITE(mAddrBank + (mAddr == 0xFFFF ? 1 : 0), mAddr + 1, mData16 >> 8);
    QV_END_CYCLE();
}

// In emulation mode with D's low byte zero the second byte stays in the direct page;
// otherwise it wraps inside the bank.
QV_OP(kStateWriteH16_DpBug): {
    const uint16 next = mbEmulationFlag && !(mD & 0xFF) ? (uint16)((mAddr & 0xFF00) | ((mAddr + 1) & 0xFF))
                                                         : (uint16)(mAddr + 1);
    QV_WRITE(mAddrBank, next, mData16 >> 8);
    QV_END_CYCLE();
}

QV_OP(kStateReadL16): {
    QV_READ_AT(v, mAddrBank, mAddr);
    mData16 = v;
    QV_END_CYCLE();
}

QV_OP(kStateReadH16): {
    QV_READ(v, mAddrBank + (mAddr == 0xFFFF ? 1 : 0), mAddr + 1);
    mData16 = (uint16)(mData16 + (v << 8));
    QV_END_CYCLE();
}

QV_OP(kStateReadH16_DpBug): {
    const uint16 next = mbEmulationFlag && !(mD & 0xFF) ? (uint16)((mAddr & 0xFF00) | ((mAddr + 1) & 0xFF))
                                                         : (uint16)(mAddr + 1);
    QV_READ(v, mAddrBank, next);
    mData16 = (uint16)(mData16 + (v << 8));
    QV_END_CYCLE();
}

QV_OP(kStateReadH16_NoCarry): {
    QV_READ(v, mAddrBank, mAddr + 1);
    mData16 = (uint16)(mData16 + (v << 8));
    QV_END_CYCLE();
}

QV_OP(kStateOr16): {
    const uint16 r = a16() | mData16;
    setA16(r);
    mP = (mP & ~(kFlagN | kFlagZ)) | NZ16(r);
    QV_NEXT();
}

QV_OP(kStateAnd16):
    mData16 &= a16();
    mP = (mP & ~(kFlagN | kFlagZ)) | NZ16(mData16);
    QV_NEXT();

QV_OP(kStateXor16): {
    const uint16 r = a16() ^ mData16;
    setA16(r);
    mP = (mP & ~(kFlagN | kFlagZ)) | NZ16(r);
    QV_NEXT();
}

// 16-bit decimal arithmetic works a byte at a time with the 8-bit rules, V included.
QV_OP(kStateAdc16): {
    if (mP & kFlagD)
        QV_FULL_ONLY();
    const uint16 a = a16();
    uint8 flags = mP & ~(kFlagN | kFlagV | kFlagZ | kFlagC);
    uint16 r;
    if (mP & kFlagD) {
        uint32 c = mP & kFlagC;
        bool v;
        const uint8 lo = DecimalAdd(mA, (uint8)mData16, c, v);
        const uint8 hi = DecimalAdd(mAH, (uint8)(mData16 >> 8), c, v);
        r = (uint16)((hi << 8) | lo);
        flags |= (v ? kFlagV : 0) | (uint8)c;
    } else {
        const uint32 sum = a + mData16 + (mP & kFlagC);
        r = (uint16)sum;
        flags |= (uint8)(sum >> 16);
        flags |= ((a ^ sum) & (mData16 ^ sum) & 0x8000) ? kFlagV : 0;
    }
    setA16(r);
    mP = flags | NZ16(r);
    QV_NEXT();
}

QV_OP(kStateSbc16): {
    if (mP & kFlagD)
        QV_FULL_ONLY();
    const uint16 a = a16();
    const uint16 d = (uint16)~mData16;
    const uint32 sum = a + d + (mP & kFlagC);
    uint8 flags = mP & ~(kFlagN | kFlagV | kFlagZ | kFlagC);
    flags |= (uint8)(sum >> 16);
    flags |= ((a ^ sum) & (d ^ sum) & 0x8000) ? kFlagV : 0;
    uint16 r = (uint16)sum;
    if (mP & kFlagD) {
        uint32 c = mP & kFlagC;
        const uint8 lo = DecimalSub(mA, (uint8)mData16, c);
        const uint8 hi = DecimalSub(mAH, (uint8)(mData16 >> 8), c);
        r = (uint16)((hi << 8) | lo);
    }
    setA16(r);
    mP = flags | NZ16(r);
    QV_NEXT();
}

#define QV_CMP16(name, reg)                                                                 \
    QV_OP(name) : {                                                                         \
        const uint32 r = (reg) + (uint16)~mData16 + 1;                                      \
        mP = (mP & ~(kFlagN | kFlagZ | kFlagC)) | NZ16((uint16)r) | (uint8)(r >> 16);       \
        QV_NEXT();                                                                          \
    }
QV_CMP16(kStateCmp16, a16())
QV_CMP16(kStateCmpX16, x16())
QV_CMP16(kStateCmpY16, y16())
#undef QV_CMP16

QV_OP(kStateInc16):
    ++mData16;
    mP = (mP & ~(kFlagN | kFlagZ)) | NZ16(mData16);
    QV_NEXT();

QV_OP(kStateDec16):
    --mData16;
    mP = (mP & ~(kFlagN | kFlagZ)) | NZ16(mData16);
    QV_NEXT();

QV_OP(kStateRol16): {
    const uint8 c = (uint8)(mData16 >> 15);
    mData16 = (uint16)((mData16 << 1) | (mP & kFlagC));
    mP = (mP & ~(kFlagN | kFlagZ | kFlagC)) | NZ16(mData16) | c;
    QV_NEXT();
}

QV_OP(kStateRor16): {
    const uint8 c = mData16 & 1;
    mData16 = (uint16)((mData16 >> 1) | ((mP & kFlagC) << 15));
    mP = (mP & ~(kFlagN | kFlagZ | kFlagC)) | NZ16(mData16) | c;
    QV_NEXT();
}

QV_OP(kStateAsl16): {
    const uint8 c = (uint8)(mData16 >> 15);
    mData16 = (uint16)(mData16 << 1);
    mP = (mP & ~(kFlagN | kFlagZ | kFlagC)) | NZ16(mData16) | c;
    QV_NEXT();
}

QV_OP(kStateLsr16): {
    const uint8 c = mData16 & 1;
    mData16 >>= 1;
    mP = (mP & ~(kFlagN | kFlagZ | kFlagC)) | NZ16(mData16) | c;
    QV_NEXT();
}

QV_OP(kStateTrb16):
    mP = (mP & ~kFlagZ) | ((a16() & mData16) ? 0 : kFlagZ);
    mData16 &= (uint16)~a16();
    QV_NEXT();

QV_OP(kStateTsb16):
    mP = (mP & ~kFlagZ) | ((a16() & mData16) ? 0 : kFlagZ);
    mData16 |= a16();
    QV_NEXT();

QV_OP(kStateXba): {
    const uint8 t = mA;
    mA = mAH;
    mAH = t;
    mP = (mP & ~(kFlagN | kFlagZ)) | NZ(mA);
    QV_NEXT();
}

// Entering emulation mode forces M and X and puts the stack back into page 1.
QV_OP(kStateXce): {
    QV_FULL_ONLY();
    const bool carry = (mP & kFlagC) != 0;
    mP = (uint8)((mP & ~kFlagC) | (mbEmulationFlag ? kFlagC : 0));
    mbEmulationFlag = carry;
    if (carry) {
        mP |= kFlagM | kFlagX;
        mSH = 1;
        mXH = mYH = 0;
    }
    Update65816DecodeTable();
    QV_NEXT();
}

// The stack. Operations the 6502 also has wrap inside page 1 in emulation mode; the
// 65C816's own (16-bit pushes and pulls, K, JSL and friends) run the full 16-bit
// stack pointer and only put SH back to 1 at their end.
QV_OP(kStatePush816): {
    QV_WRITE0(sp(), mData);
    decS8();
    QV_END_CYCLE();
}

QV_OP(kStatePushL16): {
    const uint16 s = sp();
    QV_WRITE0(s, mData16);
    setSP((uint16)(s - 1));
    if (mbEmulationFlag)
        mSH = 1;
    QV_END_CYCLE();
}

QV_OP(kStatePushH16): {
    const uint16 s = sp();
    QV_WRITE0(s, mData16 >> 8);
    setSP((uint16)(s - 1));
    QV_END_CYCLE();
}

QV_OP(kStatePushK): {
    const uint16 s = sp();
    QV_WRITE0(s, mK);
    setSP((uint16)(s - 1));
    QV_END_CYCLE();
}

QV_OP(kStatePushPCL816): {
    QV_WRITE0(sp(), mPC);
    decS8();
    QV_END_CYCLE();
}

QV_OP(kStatePushPCH816): {
    QV_WRITE0(sp(), mPC >> 8);
    decS8();
    QV_END_CYCLE();
}

QV_OP(kStatePushPCLM1_816): {
    const uint16 s = sp();
    QV_WRITE0(s, mPC - 1);
    setSP((uint16)(s - 1));
    if (mbEmulationFlag)
        mSH = 1;
    QV_END_CYCLE();
}

QV_OP(kStatePushPCHM1_816): {
    const uint16 s = sp();
    QV_WRITE0(s, (mPC - 1) >> 8);
    setSP((uint16)(s - 1));
    QV_END_CYCLE();
}

QV_OP(kStatePop816): {
    const uint16 s = (uint16)(sp() + 1);
    QV_READ0(v, s);
    setSP(s);
    mData = v;
    if (mbEmulationFlag)
        mSH = 1;
    QV_END_CYCLE();
}

QV_OP(kStatePopL16): {
    const uint16 s = (uint16)(sp() + 1);
    QV_READ0(v, s);
    setSP(s);
    mData16 = v;
    QV_END_CYCLE();
}

QV_OP(kStatePopH16): {
    const uint16 s = (uint16)(sp() + 1);
    QV_READ0(v, s);
    setSP(s);
    mData16 = (uint16)(mData16 + (v << 8));
    if (mbEmulationFlag)
        mSH = 1;
    QV_END_CYCLE();
}

QV_OP(kStatePopK): {
    const uint16 s = nextS8();
    QV_READ0(v, s);
    setSP(s);
    mK = v;
    QV_END_CYCLE();
}

QV_OP(kStatePopPCL816): {
    const uint16 s = nextS8();
    QV_READ0(v, s);
    setSP(s);
    mPC = v;
    QV_END_CYCLE();
}

QV_OP(kStatePopPCH816): {
    const uint16 s = nextS8();
    QV_READ0(v, s);
    setSP(s);
    mPC = (uint16)(mPC + (v << 8));
    QV_END_CYCLE();
}

QV_OP(kStatePopPCHP1_816): {
    const uint16 s = nextS8();
    QV_READ0(v, s);
    setSP(s);
    mPC = (uint16)((v << 8) + mPC + 1);
    QV_END_CYCLE();
}

// REP and SEP: the third cycle is internal. Emulation mode keeps M and X set.
#define QV_REP_SEP(name, newValue)                                                             \
    QV_OP(name) : {                                                                            \
        QV_READ_AT(v, mK, mPC);                                                                \
        (void)v;                                                                               \
        uint8 newP = (newValue);                                                               \
        if (mbEmulationFlag)                                                                   \
            newP |= kFlagM | kFlagX;                                                           \
        if ((newP ^ mP) & kFlagI)                                                              \
            SetIntFlags((newP & kFlagI) ? kIntFlagIJustSet : kIntFlagIJustCleared);            \
        mP = newP;                                                                             \
        if constexpr (kFast) {                                                                 \
            /* Update65816DecodeTable in line: emulation mode keeps its table; in native mode \
               the widths pick one of the five tables of D's low byte, and a set X clears XH  \
               and YH. */                                                                      \
            if (!mbEmulationFlag) {                                                            \
                const uint8 mode = (uint8)(3 + ((newP >> 4) & 3));                             \
                if (newP & kFlagX)                                                             \
                    mXH = mYH = 0;                                                             \
                mDecodeMode = mode;                                                            \
                const uint8 index = (uint8)(mode - 2 + ((mD & 0xFF) ? 5 : 0));                 \
                mDecodeTableIndex = index;                                                     \
                mpActivePrograms = mDecodePrograms[index];                                     \
            }                                                                                  \
        } else {                                                                               \
            Update65816DecodeTable();                                                          \
        }                                                                                      \
        QV_END_CYCLE();                                                                        \
    }
QV_REP_SEP(kStateSep, (uint8)(mP | mData))
QV_REP_SEP(kStateRep, (uint8)(mP & ~mData))
#undef QV_REP_SEP

QV_OP(kStateJ16):
QV_OP(kStateJ16AddToPath): {
    const uint8 state = QV_STATE();
    QV_READ_AT(v, mK, mPC);
    (void)v;
    mPC = (uint16)(mPC + mData16);
    if (state == kStateJ16AddToPath)
        mAddrFlags[mPC] |= kAddrFlagPathStart;
    QV_END_CYCLE();
}

QV_OP(kState816_NatCOPVecToPC):
    mPC = 0xFFE4;
    mK = 0;
    QV_NEXT();

QV_OP(kState816_EmuCOPVecToPC):
    mPC = 0xFFF4;
    mK = 0;
    QV_NEXT();

QV_OP(kState816_NatNMIVecToPC):
    mPC = 0xFFEA;
    mK = 0;
    QV_NEXT();

QV_OP(kState816_NatIRQVecToPC):
    mPC = 0xFFEE;
    mK = 0;
    QV_NEXT();

QV_OP(kState816_NatBRKVecToPC):
    mPC = 0xFFE6;
    mK = 0;
    QV_NEXT();

QV_OP(kState816_ABORTVecToPC):
    mData16 = mInsnPC;
    mPC = mbEmulationFlag ? 0xFFF8 : 0xFFE8;
    mK = 0;
    QV_NEXT();

// Every interrupt entry sets I; like the 6502's vector fetch it also ends the grace
// of an I just set, so that the handler is not entered again at its first boundary.
QV_OP(kState816_SetI_ClearD):
    mP = (mP | kFlagI) & ~kFlagD;
    mIntFlags &= ~kIntFlagIJustSet;
    QV_NEXT();

QV_OP(kState816_LongAddrToPC):
    mPC = mAddr;
    mK = mAddrBank;
    QV_NEXT();

QV_OP(kState816_MoveRead): {
    QV_READ(v, mAddrBank, x16());
    mData = v;
    QV_END_CYCLE();
}

// Block moves: one byte per run of the instruction, which repeats itself (PC back
// by 3) until the count in C wraps to $FFFF. Interrupts are taken between bytes.
QV_OP(kState816_MoveWriteP):
QV_OP(kState816_MoveWriteN): {
    QV_WRITE(mB, y16(), mData);
    const uint16 dest = y16();
    mAddr = dest;
    const uint16 step = QV_STATE() == kState816_MoveWriteP ? 0xFFFF : 1;
    if (!mbEmulationFlag && !(mP & kFlagX)) {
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
    const uint16 count = (uint16)(a16() - 1);
    setA16(count);
    if (count != 0xFFFF)
        mPC = (uint16)(mPC - 3);
    QV_END_CYCLE();
}

QV_OP(kState816_Per):
    mData16 = (uint16)(mData16 + mPC);
    QV_NEXT();

QV_OP(kState816_SetBank0):
    mAddrBank = 0;
    QV_NEXT();

QV_OP(kState816_SetBankPBR):
    mAddrBank = mK;
    QV_NEXT();

    // Register, flag and bank-0 operations shared with the 6502 interpreter.
#include <cpu/interpretersharedops.inc>

QV_OP(kStateReserved171):
op_invalid:
    QV_FULL_ONLY();
    KQRaiseInternalFailure("uint8 QVCPUEmulator::Run65816()");

#undef QV_READ
#undef QV_READ_AT
#undef QV_WRITE
#undef QV_END_CYCLE
#undef QV_END_FETCH_CYCLE
#undef QV_READ_PC
#undef QV_STOP
#undef QV_TAGGED_WRITE_END
#undef QV_FAST_MEM
#undef QV_FAST_READ_MAP
#undef QV_FAST_WRITE_MAP
#undef QV_OWN_TABLE
#undef QV_READ_PC_AT
#undef QV_FETCH_READ
#undef QV_END_BRANCH_CYCLE
#undef QV_VECTOR_BANK
#undef QV_CHECK_INTERRUPT
#undef QV_DECODE_PROGRAM

    // The fast instance hands the current micro-operation to the full one.
bail: __attribute__((unused));
    if constexpr (kFast) {
        mpNextState = p - 1;
        return Run65816<false, false>();
    }

    // Accelerated CPU only. A refused access runs its micro-operation again in the next
    // machine cycle.
retry: __attribute__((unused));
    --p;
machineCycleEnd: __attribute__((unused));
    mpNextState = p;
    if (mbResynchronise) {
        mbResynchronise = false;
        mSubCycleCountdown = 1;
    } else {
        mSubCycleCountdown = mSubCycles;
    }
    return kQVCPUStopNone;
}

template uint8 QVCPUEmulator::Run65816<false, true>();
template uint8 QVCPUEmulator::Run65816<false, false>();
template uint8 QVCPUEmulator::Run65816<true, false>();
