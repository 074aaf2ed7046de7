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

    for (;;) {
        const uint8 state = *p++;
        switch (state) {
            case kStateNop:
                break;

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

            case kStateMarkPathStart:
                mAddrFlags[mPC] |= kAddrFlagPathStart;
                break;

            case kStateMarkInPath: {
                uint8& flags = mAddrFlags[(uint16)(mPC - 1)];
                const bool wasInPath = (flags & kAddrFlagInPath) != 0;
                flags |= kAddrFlagInPath;
                if (!wasInPath && mbPathBreakEnabled) {
                    mpNextState = p;
                    mbStoppedMidInsn = true;
                    return kQVCPUStopNewPath;
                }
                break;
            }

            case kStateHalt:
                mpNextState = p;
                mbStoppedMidInsn = true;
                return kQVCPUStopHalt;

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

            case kStateRead:
                mData = read(mAddr);
                return kQVCPUStopNone;

            case kStateReadSetSZToA:
                mA = read(mAddr);
                mP = (mP & ~(kFlagN | kFlagZ)) | NZ(mA);
                return kQVCPUStopNone;

            case kStateReadAddX:
                mData = read(mAddr);
                mAddr = (uint8)(mAddr + mX);
                return kQVCPUStopNone;

            case kStateReadAddY:
                mData = read(mAddr);
                mAddr = (uint8)(mAddr + mY);
                return kQVCPUStopNone;

            case kStateReadCarry:
                if (mAddr2 == mAddr)
                    ++p;
                mData = read(mAddr2);
                return kQVCPUStopNone;

            // The fix-up cycle of an indexed store or read-modify-write: its value is never
            // used, and keeping data lets the SHx stores carry their value through it.
            case kStateReadCarryForced:
                read(mAddr2);
                return kQVCPUStopNone;

            case kStateReadAbsIndAddr:
                mAddr = (uint16)((read(mAddr + 1) << 8) + mData);
                return kQVCPUStopNone;

            case kStateReadAbsIndAddrBroken:
                mAddr = (uint16)((read((mAddr & 0xFF00) + ((mAddr + 1) & 0xFF)) << 8) + mData);
                return kQVCPUStopNone;

            case kStateReadIndAddr:
                mAddr = (uint16)((read((uint8)(mAddr + 1)) << 8) + mData);
                return kQVCPUStopNone;

            case kStateReadIndYAddr: {
                const uint16 hi = (uint16)(read((uint8)(mAddr + 1)) << 8);
                mAddr2 = hi + ((mData + mY) & 0xFF);
                mAddr = hi + mData + mY;
                return kQVCPUStopNone;
            }

            case kStateReadIndYAddrSHA: {
                const uint8 hi = read((uint8)(mAddr + 1));
                const uint32 lo = mData + mY;
                mData = mA & mX & (uint8)(hi + 1);
                mAddr2 = (uint16)((hi << 8) + (lo & 0xFF));
                mAddr = (uint16)(((lo >= 0x100 ? mData : hi) << 8) + (lo & 0xFF));
                return kQVCPUStopNone;
            }

            case kStateWrite:
                write(mAddr, mData);
                return kQVCPUStopNone;

            case kStateWriteA:
                write(mAddr, mA);
                return kQVCPUStopNone;

            case kStateReadImplied:
                read(mPC);
                return kQVCPUStopNone;

            case kStateAtoD: mData = mA; break;
            case kStateXtoD: mData = mX; break;
            case kStateYtoD: mData = mY; break;
            case kStateStoD: mData = mS; break;
            case kStatePtoD: mData = mP; break;
            case kStatePtoD_B0: mData = mP & ~0x10; break;
            case kStatePtoD_B1: mData = mP | 0x10; break;
            case kState0toD: mData = 0; break;
            case kStateDtoA: mA = mData; break;
            case kStateDtoX: mX = mData; break;
            case kStateDtoY: mY = mData; break;
            case kStateDtoS: mS = mData; break;

            case kStateDtoP: {
                const uint8 v = mData | 0x30;
                if ((v ^ mP) & kFlagI)
                    mIntFlags |= (v & kFlagI) ? kIntFlagIJustSet : kIntFlagIJustCleared;
                mP = v;
                break;
            }

            case kStateDtoP_noICheck:
                mP = mData | 0x30;
                break;

            case kStateDSetSZ:
                mP = (mP & ~(kFlagN | kFlagZ)) | NZ(mData);
                break;

            case kStateDSetSZToA:
                mA = mData;
                mP = (mP & ~(kFlagN | kFlagZ)) | NZ(mData);
                break;

            case kStateDSetSZToX:
                mX = mData;
                mP = (mP & ~(kFlagN | kFlagZ)) | NZ(mData);
                break;

            case kStateDSetSZToY:
                mY = mData;
                mP = (mP & ~(kFlagN | kFlagZ)) | NZ(mData);
                break;

            case kStateDSetSV:
                mP = (mP & ~(kFlagN | kFlagV | kFlagZ)) | (mData & (kFlagN | kFlagV)) | ((mA & mData) ? 0 : kFlagZ);
                break;

            case kStateAddrToPC:
                mPC = mAddr;
                break;

            // An NMI asserted in this very cycle is too late to take over the vector; it stays
            // pending and is taken at a later boundary.
            case kStateCheckNMIBlocked:
                mbNMIHijack = false;
                if ((mIntFlags & kIntFlagNMIPending) && mNMIAssertTime != mpCallbacks->CPUGetUnhaltedAndRDYCycle()) {
                    mIntFlags &= ~kIntFlagNMIPending;
                    mbNMIHijack = true;
                }
                break;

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

            case kStateDelayInterrupts:
                if (mIntFlags & (kIntFlagNMIPending | kIntFlagIRQAsserted | kIntFlagIRQActive)) {
                    const uint32 now = mpCallbacks->CPUGetUnhaltedAndRDYCycle();
                    UpdateIRQState(now);
                    if (mIntFlags & kIntFlagNMIPending)
                        mNMIAssertTime = now;
                    if (mIntFlags & kIntFlagIRQActive)
                        mIRQAssertTime = now;
                }
                break;

            case kStatePush:
                write(0x100 + mS--, mData);
                return kQVCPUStopNone;

            case kStatePushPCL:
                write(0x100 + mS--, (uint8)mPC);
                return kQVCPUStopNone;

            case kStatePushPCH:
                write(0x100 + mS--, (uint8)(mPC >> 8));
                return kQVCPUStopNone;

            case kStatePushPCLM1:
                write(0x100 + mS--, (uint8)(mPC - 1));
                return kQVCPUStopNone;

            case kStatePushPCHM1:
                write(0x100 + mS--, (uint8)((mPC - 1) >> 8));
                return kQVCPUStopNone;

            case kStatePop:
                mData = read(0x100 + ++mS);
                return kQVCPUStopNone;

            case kStatePopPCL:
                mPC = read(0x100 + ++mS);
                return kQVCPUStopNone;

            case kStatePopPCH:
                mPC += (uint16)(read(0x100 + ++mS) << 8);
                return kQVCPUStopNone;

            case kStatePopPCHP1:
                mPC = (uint16)((read(0x100 + ++mS) << 8) + mPC + 1);
                return kQVCPUStopNone;

            case kStateAdc:
                QVArith6502::Adc6502(mA, mP, mData);
                break;

            case kStateSbc:
                QVArith6502::Sbc6502(mA, mP, mData);
                mData = (uint8)~mData;
                break;

            case kStateCmp: {
                const uint32 r = mA + (uint8)~mData + 1;
                mP = (mP & ~(kFlagN | kFlagZ | kFlagC)) | NZ((uint8)r) | (r >> 8);
                break;
            }

            case kStateCmpX: {
                mData = ~mData;
                const uint32 r = mX + mData + 1;
                mP = (mP & ~(kFlagN | kFlagZ | kFlagC)) | NZ((uint8)r) | (r >> 8);
                break;
            }

            case kStateCmpY: {
                mData = ~mData;
                const uint32 r = mY + mData + 1;
                mP = (mP & ~(kFlagN | kFlagZ | kFlagC)) | NZ((uint8)r) | (r >> 8);
                break;
            }

            case kStateInc:
                ++mData;
                mP = (mP & ~(kFlagN | kFlagZ)) | NZ(mData);
                break;

            case kStateIncXWait:
                ++mX;
                mP = (mP & ~(kFlagN | kFlagZ)) | NZ(mX);
                read(mPC);
                return kQVCPUStopNone;

            case kStateDec:
                --mData;
                mP = (mP & ~(kFlagN | kFlagZ)) | NZ(mData);
                break;

            case kStateDecXWait:
                --mX;
                mP = (mP & ~(kFlagN | kFlagZ)) | NZ(mX);
                read(mPC);
                return kQVCPUStopNone;

            case kStateDecC:
                --mData;
                mP = (mP & ~kFlagC) | (mData ? kFlagC : 0);
                break;

            case kStateAnd:
                mData &= mA;
                mP = (mP & ~(kFlagN | kFlagZ)) | NZ(mData);
                break;

            case kStateAnd_SAX:
                mData &= mA;
                break;

            case kStateAnc:
                mData &= mA;
                mP = (mP & ~(kFlagN | kFlagZ | kFlagC)) | NZ(mData) | (mData >> 7);
                break;

            // ANE: the accumulator input is ORed with a chip-dependent constant; $EE is the
            // value most NMOS parts show.
            case kStateXaa:
                mA = (mA | 0xEE) & mX & mData;
                mP = (mP & ~(kFlagN | kFlagZ)) | NZ(mA);
                break;

            case kStateLas:
                mA = mX = mS = mS & mData;
                mP = (mP & ~(kFlagN | kFlagZ)) | NZ(mA);
                break;

            case kStateSbx: {
                const uint32 r = (mA & mX) + (uint8)~mData + 1;
                mX = (uint8)r;
                mP = (mP & ~(kFlagN | kFlagZ | kFlagC)) | NZ(mX) | (r >> 8);
                break;
            }

            case kStateArr: {
                const uint8 t = mA & mData;
                const uint8 r = (uint8)(((mP & kFlagC) << 7) | (t >> 1));
                uint8 flags = mP & ~(kFlagN | kFlagV | kFlagZ | kFlagC);
                flags |= NZ(r) | (((r >> 6) ^ (r >> 5)) & 1 ? kFlagV : 0);
                mA = r;
                if (mP & kFlagD) {
                    if ((t & 0x0F) >= 5)
                        mA = (r & 0xF0) | ((r + 6) & 0x0F);
                    if (t >= 0x50) {
                        mA += 0x60;
                        flags |= kFlagC;
                    }
                } else {
                    flags |= (r >> 6) & 1;
                }
                mP = flags;
                break;
            }

            // TAS: S = A AND X; the stored value and address come from the SHA rule.
            case kStateXas:
                mS = mA & mX;
                break;

            case kStateOr:
                mA |= mData;
                mP = (mP & ~(kFlagN | kFlagZ)) | NZ(mA);
                break;

            case kStateXor:
                mA ^= mData;
                mP = (mP & ~(kFlagN | kFlagZ)) | NZ(mA);
                break;

            case kStateAsl: {
                const uint8 c = mData >> 7;
                mData <<= 1;
                mP = (mP & ~(kFlagN | kFlagZ | kFlagC)) | NZ(mData) | c;
                break;
            }

            case kStateLsr: {
                const uint8 c = mData & 1;
                mData >>= 1;
                mP = (mP & ~(kFlagN | kFlagZ | kFlagC)) | NZ(mData) | c;
                break;
            }

            case kStateRol: {
                const uint8 c = mData >> 7;
                mData = (uint8)((mData << 1) | (mP & kFlagC));
                mP = (mP & ~(kFlagN | kFlagZ | kFlagC)) | NZ(mData) | c;
                break;
            }

            case kStateRor: {
                const uint8 c = mData & 1;
                mData = (uint8)((mData >> 1) | ((mP & kFlagC) << 7));
                mP = (mP & ~(kFlagN | kFlagZ | kFlagC)) | NZ(mData) | c;
                break;
            }

            case kStateSEI:
                if (!(mP & kFlagI)) {
                    mP |= kFlagI;
                    mIntFlags |= kIntFlagIJustSet;
                }
                break;

            case kStateCLI:
                if (mP & kFlagI) {
                    mP &= ~kFlagI;
                    mIntFlags |= kIntFlagIJustCleared;
                }
                break;

            case kStateSEC: mP |= kFlagC; break;
            case kStateCLC: mP &= ~kFlagC; break;
            case kStateSED: mP |= kFlagD; break;
            case kStateCLD: mP &= ~kFlagD; break;
            case kStateCLV: mP &= ~kFlagV; break;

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

            case kStateStepOver:
                mpNextState = p;
                ProcessStepOver();
                p = mpNextState;
                break;

            case kStateHeatMap:
                mpNextState = p;
                RunHeatMapStep();
                p = mpNextState;
                break;

            case kStateVerifyInsn:
                mpNextState = p;
                if (mpVerifier)
                    mpVerifier->VerifyInsn(*this, mOpcode, mAddr);
                p = mpNextState;
                break;

            case kStateVerifyNMIEntry:
                mpNextState = p;
                if (mpVerifier)
                    mpVerifier->OnNMIEntry();
                p = mpNextState;
                break;

            case kStateVerifyIRQEntry:
                mpNextState = p;
                if (mpVerifier)
                    mpVerifier->OnIRQEntry();
                p = mpNextState;
                break;

            case kStateResetBit:
                mData &= ~(1 << ((mOpcode >> 4) & 7));
                break;

            case kStateSetBit:
                mData |= 1 << ((mOpcode >> 4) & 7);
                break;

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

            case kStateWait: {
                const uint32 now = mpCallbacks->CPUGetUnhaltedAndRDYCycle();
                UpdateIRQState(now);
                // A pending NMI is made due at once so that the next boundary takes it; a
                // recognised IRQ ends the wait whether or not I is set.
                bool wake;
                if (mIntFlags & kIntFlagNMIPending) {
                    mNMIAssertTime -= 3;
                    wake = true;
                } else {
                    wake = (mIntFlags & kIntFlagIRQActive) && now != mIRQAcknowledgeTime;
                }
                if (!wake)
                    --p;
                mpNextState = p;
                return kQVCPUStopNone;
            }

            case kStateStop:
                mpNextState = p - 1;
                return kQVCPUStopNone;

            case kStateTrb:
                mP = (mP & ~kFlagZ) | ((mA & mData) ? 0 : kFlagZ);
                mData &= ~mA;
                break;

            case kStateTsb:
                mP = (mP & ~kFlagZ) | ((mA & mData) ? 0 : kFlagZ);
                mData |= mA;
                break;

            case kStateC02_Adc:
                // Binary mode skips the extra decimal cycle that follows.
                if (!QVArith6502::Adc65C02(mA, mP, mData))
                    ++p;
                break;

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

            default:
                // 65C816 operations are never compiled into 6502 and 65C02 programs.
                KQRaiseInternalFailure("uint8 QVCPUEmulator::Advance6502()");
        }
    }
}
