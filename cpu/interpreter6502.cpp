// The 6502/65C02 interpreter: runs micro-operations until one ends the bus cycle. A single
// dispatch over one-byte codes; operations that end no cycle fall through to the next one
// without returning.
#include <base/exception.h>
#include <cpu/arith6502.h>
#include <cpu/cpu.h>
#include <cpu/cpuaccess.h>
#include <cpu/cpudebugsteps.h>
#include <cpu/cpustates.h>

using namespace QV6502States;

namespace {

constexpr uint8 kFlagN = 0x80;
constexpr uint8 kFlagV = 0x40;
constexpr uint8 kFlagD = 0x08;
constexpr uint8 kFlagI = 0x04;
constexpr uint8 kFlagZ = 0x02;
constexpr uint8 kFlagC = 0x01;

inline uint8 NZ(uint8 v) {
    return (v & kFlagN) | (v ? 0 : kFlagZ);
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

uint8 QVCPUEmulator::Advance6502() {
    // The program position lives in a register while running. It is stored back before every
    // bus access (so that a device called for a tagged page sees where the CPU stands, e.g. for
    // IsNextCycleWrite) and around every call that may move it.
    const uint8* p = mpNextState;
    const auto read = [&](uint16 addr) __attribute__((always_inline)) {
        mpNextState = p;
        return ReadByte(addr);
    };
    const auto write = [&](uint16 addr, uint8 v) __attribute__((always_inline)) {
        mpNextState = p;
        WriteByte(addr, v);
    };

    // Ends the bus cycle; the operations shared with the 65C816 interpreter are written with it.
#define QV_END_CYCLE() return kQVCPUStopNone

    for (;;) {
        const uint8 state = *p++;
        switch (state) {
            case kStateReadOpcode:
                mInsnPC = mPC;
                if (mDebugFlags) [[unlikely]] {
                    if (mDebugFlags & ~kDebugFlagSlowFetch) {
                        mpNextState = p;
                        if (const uint8 code = ProcessDebugging())
                            return code;
                    }
                    goto slowFetch;
                }
                goto fastFetch;

            case kStateReadOpcodeNoBreak:
                if (mDebugFlags & kDebugFlagSlowFetch) [[unlikely]]
                    goto slowFetch;
            fastFetch:
                if (mIntFlags) [[unlikely]] {
                    mpNextState = p;
                    if (CheckInterrupt()) {
                        p = mpNextState;
                        break;
                    }
                }
                mOpcode = read(mPC++);
                mpNextState = mDecodeHeap + mDecodeTable[mOpcode];
                return kQVCPUStopNone;

            slowFetch:
                mpNextState = p;
                if (FetchOpcodeSlow6502()) {
                    p = mpNextState;
                    break;
                }
                return kQVCPUStopNone;

            case kStateAddEAToHistory:
                AddEAToHistory(mAddr);
                break;

            case kStateReadDummyOpcode:
                read(mPC);
                return kQVCPUStopNone;

            case kStateReadImm:
                mData = read(mPC++);
                return kQVCPUStopNone;

            case kStateReadAddrL:
                mAddr = read(mPC++);
                return kQVCPUStopNone;

            case kStateReadAddrH:
                mAddr += (uint16)(read(mPC++) << 8);
                return kQVCPUStopNone;

            case kStateReadAddrHX: {
                const uint16 hi = (uint16)(read(mPC++) << 8);
                mAddr2 = hi + ((mAddr + mX) & 0xFF);
                mAddr = hi + mAddr + mX;
                return kQVCPUStopNone;
            }

            case kStateReadAddrHY: {
                const uint16 hi = (uint16)(read(mPC++) << 8);
                mAddr2 = hi + ((mAddr + mY) & 0xFF);
                mAddr = hi + mAddr + mY;
                return kQVCPUStopNone;
            }

            // SHY, SHA, SHX: the stored value is the register AND (base high byte + 1); when
            // the index carries, the chip drives that value as the address high byte too.
            // addr2 keeps the uncarried address for the fix-up read.
            case kStateReadAddrHXSHY: {
                const uint8 hi = read(mPC++);
                const uint32 lo = (mAddr & 0xFF) + mX;
                mData = mY & (uint8)(hi + 1);
                mAddr2 = (uint16)((hi << 8) + (lo & 0xFF));
                mAddr = (uint16)(((lo >= 0x100 ? mData : hi) << 8) + (lo & 0xFF));
                return kQVCPUStopNone;
            }

            case kStateReadAddrHYSHA: {
                const uint8 hi = read(mPC++);
                const uint32 lo = (mAddr & 0xFF) + mY;
                mData = mA & mX & (uint8)(hi + 1);
                mAddr2 = (uint16)((hi << 8) + (lo & 0xFF));
                mAddr = (uint16)(((lo >= 0x100 ? mData : hi) << 8) + (lo & 0xFF));
                return kQVCPUStopNone;
            }

            case kStateReadAddrHYSHX: {
                const uint8 hi = read(mPC++);
                const uint32 lo = (mAddr & 0xFF) + mY;
                mData = mX & (uint8)(hi + 1);
                mAddr2 = (uint16)((hi << 8) + (lo & 0xFF));
                mAddr = (uint16)(((lo >= 0x100 ? mData : hi) << 8) + (lo & 0xFF));
                return kQVCPUStopNone;
            }

            case kStateReadImplied:
                read(mPC);
                return kQVCPUStopNone;

            case kStateNMIVecToPC:
                mPC = 0xFFFA;
                mP |= kFlagI;
                mIntFlags &= ~kIntFlagIJustSet;
                break;

            case kStateRESVecToPC:
                mPC = 0xFFFC;
                mP |= kFlagI;
                break;

            case kStateIRQVecToPC:
                mPC = 0xFFFE;
                mP |= kFlagI;
                mIntFlags &= ~kIntFlagIJustSet;
                break;

            case kStateIRQVecToPCBlockNMIs:
                if (mIntFlags & kIntFlagNMIPending) {
                    mPC = 0xFFFA;
                    mIntFlags &= ~kIntFlagNMIPending;
                    NoteNMIHijack();
                } else {
                    mPC = 0xFFFE;
                }
                mP |= kFlagI;
                mIntFlags &= ~kIntFlagIJustSet;
                break;

            case kStateNMIOrIRQVecToPC:
                mPC = 0xFFFE;
                if (mbNMIHijack) {
                    mPC = 0xFFFA;
                    NoteNMIHijack();
                }
                mP |= kFlagI;
                mIntFlags &= ~kIntFlagIJustSet;
                break;

            case kStateIncXWait:
                ++mX;
                mP = (mP & ~(kFlagN | kFlagZ)) | NZ(mX);
                read(mPC);
                return kQVCPUStopNone;

            case kStateDecXWait:
                --mX;
                mP = (mP & ~(kFlagN | kFlagZ)) | NZ(mX);
                read(mPC);
                return kQVCPUStopNone;

            // Conditional branches. Not taken: go on in the same cycle, skipping the fix-up.
            // Taken: the third cycle reads the next opcode's address while PC is moved; the
            // fourth (JccFalseRead) reads the uncarried target and is only taken on a crossing.
            // A taken branch that stays in its page delays interrupts by one cycle: its last
            // cycle is stamped so that the check at the next opcode fetch can see it.
#define QV_BRANCH(cond, path)                                                        \
    if (!(cond)) {                                                                    \
        ++p;                                                                          \
        break;                                                                        \
    } else {                                                                          \
        const uint16 pc = mPC;                                                        \
        const uint16 target = (uint16)(pc + (sint8)mData);                            \
        mAddr = (uint16)((pc & 0xFF00) + (target & 0xFF));                            \
        mPC = target;                                                                 \
        if (path)                                                                     \
            mAddrFlags[target] |= kAddrFlagPathStart;                                 \
        if (mAddr == target) {                                                        \
            ++p;                                                                      \
            mBranchStamp = mpCallbacks->CPUGetUnhaltedAndRDYCycle() + 1;              \
        }                                                                             \
        read(pc);                                                                     \
        return kQVCPUStopNone;                                                        \
    }

            case kStateJs: QV_BRANCH(mP & kFlagN, false)
            case kStateJns: QV_BRANCH(!(mP & kFlagN), false)
            case kStateJc: QV_BRANCH(mP & kFlagC, false)
            case kStateJnc: QV_BRANCH(!(mP & kFlagC), false)
            case kStateJz: QV_BRANCH(mP & kFlagZ, false)
            case kStateJnz: QV_BRANCH(!(mP & kFlagZ), false)
            case kStateJo: QV_BRANCH(mP & kFlagV, false)
            case kStateJno: QV_BRANCH(!(mP & kFlagV), false)
            case kStateJsAddToPath: QV_BRANCH(mP & kFlagN, true)
            case kStateJnsAddToPath: QV_BRANCH(!(mP & kFlagN), true)
            case kStateJcAddToPath: QV_BRANCH(mP & kFlagC, true)
            case kStateJncAddToPath: QV_BRANCH(!(mP & kFlagC), true)
            case kStateJzAddToPath: QV_BRANCH(mP & kFlagZ, true)
            case kStateJnzAddToPath: QV_BRANCH(!(mP & kFlagZ), true)
            case kStateJoAddToPath: QV_BRANCH(mP & kFlagV, true)
            case kStateJnoAddToPath: QV_BRANCH(!(mP & kFlagV), true)
            case kStateJ: QV_BRANCH(true, false)
            case kStateJAddToPath: QV_BRANCH(true, true)
#undef QV_BRANCH

            case kStateJccFalseRead:
                read(mAddr);
                return kQVCPUStopNone;

            case kStateReadRel:
                mRelOffset = read(mPC++);
                return kQVCPUStopNone;

            // BBR and BBS. The taken branch reads PC like other branches; on a page crossing the
            // 65C02 reads the same address once more instead of the uncarried target, so addr
            // is left at the old PC for JccFalseRead.
            case kStateJ0:
            case kStateJ1:
            case kStateJ0AddToPath:
            case kStateJ1AddToPath: {
                const bool bitSet = (mData >> ((mOpcode >> 4) & 7)) & 1;
                const bool wantSet = state == kStateJ1 || state == kStateJ1AddToPath;
                if (bitSet != wantSet) {
                    ++p;
                    break;
                }
                const uint16 pc = mPC;
                const uint16 target = (uint16)(pc + (sint8)mRelOffset);
                if (state >= kStateJ0AddToPath)
                    mAddrFlags[target] |= kAddrFlagPathStart;
                if (((target ^ pc) & 0xFF00) == 0)
                    ++p;
                mAddr = pc;
                mPC = target;
                read(pc);
                return kQVCPUStopNone;
            }

            case kStateC02_Sbc:
                if (!QVArith6502::Sbc65C02(mA, mP, mData))
                    ++p;
                mData = (uint8)~mData;
                break;

            case kStateReadDummyStack:
                read(0x100 + mS);
                return kQVCPUStopNone;

            case kStateC02_ReadCarry:
                if (mAddr2 == mAddr) {
                    ++p;
                    mData = read(mAddr);
                } else {
                    read((uint16)(mPC - 1));
                }
                return kQVCPUStopNone;

            case kStateC02_ReadDummyPCM1:
                read((uint16)(mPC - 1));
                return kQVCPUStopNone;

            case kStateC02_ReadDummyPCM2:
                read((uint16)(mPC - 2));
                return kQVCPUStopNone;

            case kStateC02_ReadDummyAddrP1:
                read((uint16)(mAddr + 1));
                return kQVCPUStopNone;

                // Register, flag and bank-0 operations shared with the 65C816 interpreter.
#include <cpu/interpretersharedops.inc>

            default:
                // 65C816 operations are never compiled into 6502 and 65C02 programs.
                KQRaiseInternalFailure("uint8 QVCPUEmulator::Advance6502()");
        }
    }

#undef QV_END_CYCLE
}
