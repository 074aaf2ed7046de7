// The T-state loop of the Z80 co-processor. Micro-operations take no time; the wait counter
// they load is burnt against the grant before the next one runs, so a grant may end, and the
// next Run resume, in the middle of an instruction.
//
// Every micro-operation that computes flags stores F in the Q latch as well; each instruction
// start hands Q on to SCF and CCF and clears it, so Q is 0 after an instruction that wrote no
// flags (POP AF and EX AF,AF' load F without computing it).
//
// The program position, the grant and the wait counter live in locals while running. They are
// stored before every call out of the core (handler pages, port and interrupt callbacks, the
// breakpoint handler) and read back afterwards, since a callback may look at the time or reset
// or redirect the core.
#include <cpu/coproc/coprocz80.h>
#include <cpu/coproc/coprocz80states.h>
#include <cpu/cpubreakpointhandler.h>

using namespace QVCoProcZ80States;

namespace {

constexpr uint8 kFlagS = 0x80;
constexpr uint8 kFlagZ = 0x40;
constexpr uint8 kFlag5 = 0x20;
constexpr uint8 kFlagH = 0x10;
constexpr uint8 kFlag3 = 0x08;
constexpr uint8 kFlagPV = 0x04;
constexpr uint8 kFlagN = 0x02;
constexpr uint8 kFlagC = 0x01;
constexpr uint8 kFlagXY = kFlag5 | kFlag3;

// S, Z, bits 5 and 3 of a byte, and P/V set for even parity.
struct FlagTables {
    uint8 mSZ53[256];
    uint8 mSZ53P[256];

    constexpr FlagTables() : mSZ53(), mSZ53P() {
        for (uint32 v = 0; v < 256; ++v) {
            uint32 bits = 0;
            for (uint32 b = 0; b < 8; ++b)
                bits += (v >> b) & 1;
            const uint8 sz = (uint8)((v & (kFlagS | kFlagXY)) | (v ? 0 : kFlagZ));
            mSZ53[v] = sz;
            mSZ53P[v] = (uint8)(sz | ((bits & 1) ? 0 : kFlagPV));
        }
    }
};

constexpr FlagTables kFlags;

}  // namespace

void QVCoProcZ80::Run() {
    if (mCyclesLeft <= 0)
        return;

    const uint8* p = mpNextState;
    sint32 cycles = mCyclesLeft;
    sint32 wait = (sint32)mWait;

    const auto leave = [&]() __attribute__((always_inline)) {
        mpNextState = p;
        mCyclesLeft = cycles;
        mWait = (uint32)wait;
    };
    const auto enter = [&]() __attribute__((always_inline)) {
        p = mpNextState;
        cycles = mCyclesLeft;
        wait = (sint32)mWait;
    };
    const auto read = [&](uint16 address) __attribute__((always_inline)) -> uint8 {
        const uintptr e = mReadMap[address >> 8];
        if (e & 1) [[unlikely]] {
            leave();
            const uint8 v = ReadByteSlow(e, address);
            enter();
            return v;
        }
        return *(const uint8*)(e + address);
    };
    const auto write = [&](uint16 address, uint8 value) __attribute__((always_inline)) {
        const uintptr e = mWriteMap[address >> 8];
        if (e & 1) [[unlikely]] {
            leave();
            WriteByteSlow(e, address, value);
            enter();
            return;
        }
        *(uint8*)(e + address) = value;
    };
    const auto portRead = [&](uint8 port) -> uint8 {
        leave();
        const uint8 v = mfnPortRead(port);
        enter();
        return v;
    };
    const auto portWrite = [&](uint8 port, uint8 value) {
        leave();
        mfnPortWrite(port, value);
        enter();
    };
    const auto data = [&]() __attribute__((always_inline)) -> uint8 { return (uint8)(mData16 >> 8); };
    const auto setData = [&](uint8 v) __attribute__((always_inline)) {
        mData16 = (uint16)((mData16 & 0xFF) | (v << 8));
    };
    const auto countR = [&]() __attribute__((always_inline)) { mR = (uint8)((mR & 0x80) | ((mR + 1) & 0x7F)); };
    const auto hl = [&]() __attribute__((always_inline)) -> uint16 { return (uint16)((mH << 8) | mL); };
    const auto setHL = [&](uint32 v) __attribute__((always_inline)) {
        mH = (uint8)(v >> 8);
        mL = (uint8)v;
    };
    const auto bc = [&]() __attribute__((always_inline)) -> uint16 { return (uint16)((mB << 8) | mC); };
    const auto setBC = [&](uint32 v) __attribute__((always_inline)) {
        mB = (uint8)(v >> 8);
        mC = (uint8)v;
    };
    const auto de = [&]() __attribute__((always_inline)) -> uint16 { return (uint16)((mD << 8) | mE); };
    const auto setDE = [&](uint32 v) __attribute__((always_inline)) {
        mD = (uint8)(v >> 8);
        mE = (uint8)v;
    };
    const auto index = [&]() __attribute__((always_inline)) -> uint16& { return mUseIY ? mIY : mIX; };
    // The instruction ends at once with its opcode fetch time.
    const auto failCondition = [&]() __attribute__((always_inline)) {
        wait = 4;
        p = &mEndByte;
    };
    const auto add8 = [&](uint8 v, uint32 carry) __attribute__((always_inline)) {
        const uint32 r = mA + v + carry;
        mQ = mF = (uint8)(kFlags.mSZ53[r & 0xFF] | ((mA ^ v ^ r) & kFlagH) | (((mA ^ ~v) & (mA ^ r) & 0x80) >> 5) |
                          (r >> 8));
        mA = (uint8)r;
    };
    const auto sub8 = [&](uint8 v, uint32 carry) __attribute__((always_inline)) -> uint8 {
        const uint32 r = (uint32)mA - v - carry;
        mQ = mF = (uint8)(kFlags.mSZ53[r & 0xFF] | ((mA ^ v ^ r) & kFlagH) | (((mA ^ v) & (mA ^ r) & 0x80) >> 5) |
                          kFlagN | ((r >> 8) & 1));
        return (uint8)r;
    };
    const auto shiftResult = [&](uint32 r, uint32 carry) __attribute__((always_inline)) {
        setData((uint8)r);
        mQ = mF = (uint8)(kFlags.mSZ53P[r & 0xFF] | carry);
    };

    for (;;) {
        if (wait) {
            if (wait >= cycles) {
                wait -= cycles;
                cycles = 0;
                break;
            }
            cycles -= wait;
            wait = 0;
        }

        const uint8 op = *p++;
        switch (op) {
            case kStateNop: break;

            case kStateStartInsnCheckBreak:
                if (mpBreakpointMap && mpBreakpointMap[mPC]) {
                    mInsnPC = mPC;
                    p = kInitialStateNoBreak;
                    leave();
                    if (CheckBreakpoint()) {
                        // The next Run starts this instruction without asking again.
                        mpNextState = kInitialStateNoBreak;
                        mInsnPC = mPC;
                        return;
                    }
                    enter();
                    break;
                }
                [[fallthrough]];
            case kStateStartInsn: {
                mPrevQ = mQ;
                mQ = 0;
                if (mIntCheckRequest) [[unlikely]] {
                    mIntCheckRequest = 0;
                    if (mEiDelay) {
                        // The instruction after EI runs before the interrupt is considered.
                        mEiDelay = 0;
                        mIntCheckRequest = mIrqLine;
                    } else if (mIrqLine && mIFF1 && !mNmiLatch) {
                        mIFF1 = 0;
                        mIFF2 = 0;
                        mHistoryIrqMark = 1;
                        countR();  // the acknowledge cycle is an M1
                        mInsnPC = mPC;
                        p = mDecoderTables.GetProgram(QVCPUDecoderTablesZ80::kEntryIrq);
                        break;
                    }
                    if (mNmiLatch) {
                        mNmiLatch = 0;
                        mHistoryNmiMark = 1;
                        mIFF1 = 0;
                        mIntCheckRequest = 0;
                        countR();
                        mInsnPC = mPC;
                        p = mDecoderTables.GetProgram(QVCPUDecoderTablesZ80::kEntryNmi);
                        break;
                    }
                }
                const uint16 pc = mPC;
                mInsnPC = pc;
                mPC = (uint16)(pc + 1);
                countR();
                const uint8 opcode = read(pc);
                p = mDecoderTables.GetProgram(opcode);
                break;
            }

            // Every M1 counts in R, prefixes included; the fourth byte of DD CB d op is a plain
            // read.
            case kStatePrefixCB:
            case kStatePrefixED:
            case kStatePrefixDD:
            case kStatePrefixFD: {
                static constexpr uint16 kPages[4] = {QVCPUDecoderTablesZ80::kPageCB, QVCPUDecoderTablesZ80::kPageED,
                                                     QVCPUDecoderTablesZ80::kPageDDFD,
                                                     QVCPUDecoderTablesZ80::kPageDDFD};
                if (op >= kStatePrefixDD)
                    mUseIY = op == kStatePrefixFD;
                const uint16 pc = mPC;
                mPC = (uint16)(pc + 1);
                countR();
                const uint8 opcode = read(pc);
                p = mDecoderTables.GetProgram(kPages[op - kStatePrefixCB] + opcode);
                break;
            }

            case kStatePrefixIndexCB: {
                const uint16 pc = mPC;
                mPC = (uint16)(pc + 1);
                const uint8 opcode = read(pc);
                p = mDecoderTables.GetProgram(QVCPUDecoderTablesZ80::kPageIndexCB + opcode);
                break;
            }

            case kStateRegenerateTables:
                RegenerateDecodeTables();
                p = GetStartState();
                break;

            case kStateAddHistory:
                mCyclesLeft = cycles;
                AddHistory();
                break;

            case kStateJam:
                --p;
                wait = 1;
                break;

            case kStateWait1: wait = 1; break;
            case kStateWait2: wait = 2; break;
            case kStateWait3: wait = 3; break;
            case kStateWait4: wait = 4; break;
            case kStateWait5: wait = 5; break;
            case kStateWait7: wait = 7; break;
            case kStateWait8: wait = 8; break;
            case kStateWait11: wait = 11; break;

            // ---- bus and latches ----------------------------------------------------------

            case kStateReadImm: {
                const uint16 pc = mPC;
                mPC = (uint16)(pc + 1);
                const uint8 v = read(pc);
                mData16 = (uint16)((mData16 >> 8) | (v << 8));
                break;
            }
            case kStateReadImmAddr: {
                const uint16 pc = mPC;
                mPC = (uint16)(pc + 1);
                const uint8 v = read(pc);
                mAddr = (uint16)((mAddr >> 8) | (v << 8));
                break;
            }
            case kStateReadData: setData(read(mAddr)); break;
            case kStateReadDataLo: {
                const uint8 v = read(mAddr);
                mData16 = (uint16)((mData16 & 0xFF00) | v);
                break;
            }
            case kStateReadDataNext: setData(read((uint16)(mAddr + 1))); break;
            case kStateReadIndexAddr: {
                const uint16 pc = mPC;
                mPC = (uint16)(pc + 1);
                const sint8 d = (sint8)read(pc);
                mAddr = (uint16)(index() + d);
                mWZ = mAddr;
                break;
            }
            case kStateReadBlockData: {
                const uint8 v = read(hl());
                setData(v);
                const uint8 n = (uint8)(mA + v);
                mQ = mF = (uint8)((mF & ~kFlagXY) | (n & kFlag3) | ((n & 0x02) << 4));
                mAddr = de();
                break;
            }
            case kStateWriteData: write(mAddr, data()); break;
            case kStateWriteDataLo: write(mAddr, (uint8)mData16); break;
            case kStateWriteDataNext: write((uint16)(mAddr + 1), data()); break;
            // The chip puts A on the upper address lines of IN A,(n) and OUT (n),A.
            case kStatePortInAddr:
                mWZ = (uint16)(((mA << 8) | (mAddr >> 8)) + 1);
                setData(portRead((uint8)(mAddr >> 8)));
                break;
            case kStatePortInC: {
                mWZ = (uint16)(bc() + 1);
                const uint8 v = portRead(mC);
                setData(v);
                mQ = mF = (uint8)((mF & kFlagC) | kFlags.mSZ53P[v]);
                break;
            }
            case kStatePortOutAddr:
                mWZ = (uint16)((mA << 8) | (((mAddr >> 8) + 1) & 0xFF));
                portWrite((uint8)(mAddr >> 8), data());
                break;
            case kStatePortOutC:
                mWZ = (uint16)(bc() + 1);
                portWrite(mC, data());
                break;
            case kStatePushByte:
                --mSP;
                write(mSP, data());
                mData16 = (uint16)((mData16 & 0xFF) * 0x101);
                break;
            case kStatePopByte: {
                const uint8 v = read(mSP);
                ++mSP;
                mData16 = (uint16)((mData16 >> 8) | (v << 8));
                break;
            }
            case kStateDataZero: setData(0); break;
            case kStateDataFromA: setData(mA); break;
            case kStateDataFromB: setData(mB); break;
            case kStateDataFromC: setData(mC); break;
            case kStateDataFromD: setData(mD); break;
            case kStateDataFromE: setData(mE); break;
            case kStateDataFromH: setData(mH); break;
            case kStateDataFromL: setData(mL); break;
            case kStateDataFromIndexHi: setData((uint8)(index() >> 8)); break;
            case kStateDataFromIndexLo: setData((uint8)index()); break;
            case kStateAFromData: mA = data(); break;
            case kStateBFromData: mB = data(); break;
            case kStateCFromData: mC = data(); break;
            case kStateDFromData: mD = data(); break;
            case kStateEFromData: mE = data(); break;
            case kStateHFromData: mH = data(); break;
            case kStateLFromData: mL = data(); break;
            case kStateIndexHiFromData: index() = (uint16)((index() & 0xFF) | (data() << 8)); break;
            case kStateIndexLoFromData: index() = (uint16)((index() & 0xFF00) | data()); break;
            case kStateData16FromAF: mData16 = (uint16)((mA << 8) | mF); break;
            case kStateData16FromBC: mData16 = bc(); break;
            case kStateData16FromDE: mData16 = de(); break;
            case kStateData16FromHL: mData16 = hl(); break;
            case kStateData16FromIndex: mData16 = index(); break;
            case kStateData16FromSP: mData16 = mSP; break;
            case kStateData16FromPC: mData16 = mPC; break;
            case kStateData16FromPCPlus2: mData16 = (uint16)(mPC + 2); break;
            case kStateAddrFromBC: mAddr = bc(); break;
            case kStateAddrFromDE: mAddr = de(); break;
            case kStateAddrFromHL: mAddr = hl(); break;
            case kStateAddrFromSP: mAddr = mSP; break;
            case kStateAFFromData16:
                mA = (uint8)(mData16 >> 8);
                mF = (uint8)mData16;
                break;
            case kStateBCFromData16: setBC(mData16); break;
            case kStateDEFromData16: setDE(mData16); break;
            case kStateHLFromData16: setHL(mData16); break;
            case kStateIndexFromData16: index() = mData16; break;
            case kStateSPFromData16: mSP = mData16; break;
            case kStateJumpData16:
                mPC = mData16;
                mWZ = mData16;
                break;
            case kStateJumpData16B: mPC = mData16; break;
            case kStateJumpAddr:
                mPC = mAddr;
                mWZ = mAddr;
                break;
            case kStateLdAI:
            case kStateLdAR:
                mA = op == kStateLdAI ? mI : mR;
                mQ = mF = (uint8)((mF & kFlagC) | kFlags.mSZ53[mA] | (mIFF2 ? kFlagPV : 0));
                wait = 1;
                break;
            case kStateLdIA:
                mI = mA;
                wait = 1;
                break;
            case kStateLdRA:
                mR = mA;
                wait = 1;
                break;
            case kStateExAF: {
                const uint8 a = mA, f = mF;
                mA = mAltA;
                mF = mAltF;
                mAltA = a;
                mAltF = f;
                break;
            }
            case kStateExx: {
                uint8 t;
                t = mB, mB = mAltB, mAltB = t;
                t = mC, mC = mAltC, mAltC = t;
                t = mD, mD = mAltD, mAltD = t;
                t = mE, mE = mAltE, mAltE = t;
                t = mH, mH = mAltH, mAltH = t;
                t = mL, mL = mAltL, mAltL = t;
                break;
            }
            case kStateExDEHL: {
                const uint8 d = mD, e = mE;
                mD = mH;
                mE = mL;
                mH = d;
                mL = e;
                break;
            }
            case kStateExData16HL: {
                const uint16 t = hl();
                setHL(mData16);
                mWZ = mData16;
                mData16 = t;
                break;
            }
            case kStateExData16Index: {
                const uint16 t = index();
                index() = mData16;
                mWZ = mData16;
                mData16 = t;
                break;
            }

            // ---- arithmetic and logic -----------------------------------------------------

            case kStateAddA: add8(data(), 0); break;
            case kStateAdcA: add8(data(), mF & kFlagC); break;
            case kStateSubA: mA = sub8(data(), 0); break;
            case kStateSbcA: mA = sub8(data(), mF & kFlagC); break;
            case kStateCpA: {
                const uint8 v = data();
                sub8(v, 0);
                mQ = mF = (uint8)((mF & ~kFlagXY) | (v & kFlagXY));
                break;
            }
            // Bits 5 and 3 come from A - data - H, bit 5 from its bit 1.
            case kStateCpBlock: {
                const uint8 v = data();
                const uint8 r = (uint8)(mA - v);
                const uint8 h = (uint8)((mA ^ v ^ r) & kFlagH);
                const uint8 n = (uint8)(r - (h ? 1 : 0));
                mQ = mF = (uint8)((mF & kFlagC) | (kFlags.mSZ53[r] & (kFlagS | kFlagZ)) | h | kFlagN | (n & kFlag3) |
                                  ((n & 0x02) << 4));
                break;
            }
            case kStateDec: {
                const uint8 v = data();
                const uint8 r = (uint8)(v - 1);
                setData(r);
                mQ = mF = (uint8)((mF & kFlagC) | kFlags.mSZ53[r] | ((v & 0x0F) == 0 ? kFlagH : 0) |
                                  (v == 0x80 ? kFlagPV : 0) | kFlagN);
                break;
            }
            case kStateInc: {
                const uint8 v = data();
                const uint8 r = (uint8)(v + 1);
                setData(r);
                mQ = mF = (uint8)((mF & kFlagC) | kFlags.mSZ53[r] | ((r & 0x0F) == 0 ? kFlagH : 0) |
                                  (v == 0x7F ? kFlagPV : 0));
                break;
            }
            case kStateAndA:
                mA &= data();
                mQ = mF = (uint8)(kFlags.mSZ53P[mA] | kFlagH);
                break;
            case kStateOrA:
                mA |= data();
                mQ = mF = kFlags.mSZ53P[mA];
                break;
            case kStateXorA:
                mA ^= data();
                mQ = mF = kFlags.mSZ53P[mA];
                break;
            case kStateDec16: --mData16; break;
            case kStateInc16: ++mData16; break;
            case kStateRlca:
                mA = (uint8)((mA << 1) | (mA >> 7));
                mQ = mF = (uint8)((mF & (kFlagS | kFlagZ | kFlagPV)) | (mA & (kFlagXY | kFlagC)));
                break;
            case kStateRla: {
                const uint8 c = mA >> 7;
                mA = (uint8)((mA << 1) | (mF & kFlagC));
                mQ = mF = (uint8)((mF & (kFlagS | kFlagZ | kFlagPV)) | (mA & kFlagXY) | c);
                break;
            }
            case kStateRrca: {
                const uint8 c = mA & 1;
                mA = (uint8)((mA >> 1) | (c << 7));
                mQ = mF = (uint8)((mF & (kFlagS | kFlagZ | kFlagPV)) | (mA & kFlagXY) | c);
                break;
            }
            case kStateRra: {
                const uint8 c = mA & 1;
                mA = (uint8)((mA >> 1) | ((mF & kFlagC) << 7));
                mQ = mF = (uint8)((mF & (kFlagS | kFlagZ | kFlagPV)) | (mA & kFlagXY) | c);
                break;
            }
            case kStateRld: {
                const uint8 v = data();
                setData((uint8)((v << 4) | (mA & 0x0F)));
                mA = (uint8)((mA & 0xF0) | (v >> 4));
                mWZ = (uint16)(mAddr + 1);
                mQ = mF = (uint8)((mF & kFlagC) | kFlags.mSZ53P[mA]);
                break;
            }
            case kStateRrd: {
                const uint8 v = data();
                setData((uint8)((mA << 4) | (v >> 4)));
                mA = (uint8)((mA & 0xF0) | (v & 0x0F));
                mWZ = (uint16)(mAddr + 1);
                mQ = mF = (uint8)((mF & kFlagC) | kFlags.mSZ53P[mA]);
                break;
            }
            case kStateRlc: {
                const uint8 v = data();
                shiftResult((uint32)((v << 1) | (v >> 7)), v >> 7);
                break;
            }
            case kStateRl: {
                const uint8 v = data();
                shiftResult((uint32)((v << 1) | (mF & kFlagC)), v >> 7);
                break;
            }
            case kStateRrc: {
                const uint8 v = data();
                shiftResult((uint32)((v >> 1) | (v << 7)), v & 1);
                break;
            }
            case kStateRr: {
                const uint8 v = data();
                shiftResult((uint32)((v >> 1) | ((mF & kFlagC) << 7)), v & 1);
                break;
            }
            case kStateSll: {
                const uint8 v = data();
                shiftResult((uint32)((v << 1) | 1), v >> 7);
                break;
            }
            case kStateSla: {
                const uint8 v = data();
                shiftResult((uint32)(v << 1), v >> 7);
                break;
            }
            case kStateSrl: {
                const uint8 v = data();
                shiftResult((uint32)(v >> 1), v & 1);
                break;
            }
            case kStateSra: {
                const uint8 v = data();
                shiftResult((uint32)((v >> 1) | (v & 0x80)), v & 1);
                break;
            }
            case kStateCpl:
                mA = (uint8)~mA;
                mQ = mF = (uint8)((mF & (kFlagS | kFlagZ | kFlagPV | kFlagC)) | kFlagH | kFlagN | (mA & kFlagXY));
                break;
            case kStateNeg: {
                const uint8 v = mA;
                mA = 0;
                mA = sub8(v, 0);
                break;
            }
            case kStateDaa: {
                const uint8 a = mA;
                uint8 correction = 0;
                uint8 carry = mF & kFlagC;
                if ((mF & kFlagH) || (a & 0x0F) > 9)
                    correction = 0x06;
                if (carry || a > 0x99) {
                    correction |= 0x60;
                    carry = kFlagC;
                }
                uint8 h;
                if (mF & kFlagN) {
                    mA = (uint8)(a - correction);
                    h = ((mF & kFlagH) && (a & 0x0F) < 6) ? kFlagH : 0;
                } else {
                    mA = (uint8)(a + correction);
                    h = (a & 0x0F) > 9 ? kFlagH : 0;
                }
                mQ = mF = (uint8)(kFlags.mSZ53P[mA] | (mF & kFlagN) | h | carry);
                break;
            }
            case kStateBit0 + 0:
            case kStateBit0 + 1:
            case kStateBit0 + 2:
            case kStateBit0 + 3:
            case kStateBit0 + 4:
            case kStateBit0 + 5:
            case kStateBit0 + 6:
            // Bits 5 and 3 copy the tested byte, as the chip's BIT r does (the (IX+d) forms
            // then take them from the address).
            case kStateBit0 + 7: {
                const uint8 v = data();
                const uint8 t = (uint8)(v & (1u << (op - kStateBit0)));
                mQ = mF = (uint8)((mF & kFlagC) | kFlagH | (v & kFlagXY) | (t ? (t & kFlagS) : (kFlagZ | kFlagPV)));
                break;
            }
            case kStateBitAddrXY: mQ = mF = (uint8)((mF & ~kFlagXY) | ((mAddr >> 8) & kFlagXY)); break;
            case kStateBitWZXY: mQ = mF = (uint8)((mF & ~kFlagXY) | ((mWZ >> 8) & kFlagXY)); break;
            case kStateWZFromAddr: mWZ = mAddr; break;
            case kStateWZFromAddrPlus1: mWZ = (uint16)(mAddr + 1); break;
            case kStateWZFromAddrPlus1A: mWZ = (uint16)((mA << 8) | ((mAddr + 1) & 0xFF)); break;
            case kStateWZFromData16: mWZ = mData16; break;
            case kStateSet0 + 0:
            case kStateSet0 + 1:
            case kStateSet0 + 2:
            case kStateSet0 + 3:
            case kStateSet0 + 4:
            case kStateSet0 + 5:
            case kStateSet0 + 6:
            case kStateSet0 + 7: setData((uint8)(data() | (1u << (op - kStateSet0)))); break;
            case kStateRes0 + 0:
            case kStateRes0 + 1:
            case kStateRes0 + 2:
            case kStateRes0 + 3:
            case kStateRes0 + 4:
            case kStateRes0 + 5:
            case kStateRes0 + 6:
            case kStateRes0 + 7: setData((uint8)(data() & ~(1u << (op - kStateRes0)))); break;
            // Bits 5 and 3 come from A ORed with the flags the previous instruction left
            // untouched: (Q XOR F) OR A, Q being F when that instruction wrote the flags and 0
            // when it did not (the NMOS part).
            case kStateCcf:
                mQ = mF = (uint8)((mF & (kFlagS | kFlagZ | kFlagPV)) | ((mF & kFlagC) << 4) | ((mF & kFlagC) ^ kFlagC) |
                                  (((mPrevQ ^ mF) | mA) & kFlagXY));
                break;
            case kStateScf:
                mQ = mF = (uint8)((mF & (kFlagS | kFlagZ | kFlagPV)) | kFlagC | (((mPrevQ ^ mF) | mA) & kFlagXY));
                break;
            case kStateAddHL:
            case kStateAddIndex: {
                const uint32 a = op == kStateAddHL ? hl() : index();
                const uint32 v = mData16;
                const uint32 r = a + v;
                mWZ = (uint16)(a + 1);
                mQ = mF = (uint8)((mF & (kFlagS | kFlagZ | kFlagPV)) | (((a ^ v ^ r) >> 8) & kFlagH) |
                                  ((r >> 8) & kFlagXY) | (r >> 16));
                if (op == kStateAddHL)
                    setHL(r);
                else
                    index() = (uint16)r;
                break;
            }
            case kStateAdcHL: {
                const uint32 a = hl();
                const uint32 v = mData16;
                const uint32 r = a + v + (mF & kFlagC);
                mWZ = (uint16)(a + 1);
                mQ = mF = (uint8)(((r >> 8) & (kFlagS | kFlagXY)) | ((r & 0xFFFF) ? 0 : kFlagZ) |
                                  (((a ^ v ^ r) >> 8) & kFlagH) | (((~(a ^ v) & (a ^ r)) & 0x8000) >> 13) | (r >> 16));
                setHL(r);
                break;
            }
            case kStateSbcHL: {
                const uint32 a = hl();
                const uint32 v = mData16;
                const uint32 r = a - v - (mF & kFlagC);
                mWZ = (uint16)(a + 1);
                mQ = mF = (uint8)(((r >> 8) & (kFlagS | kFlagXY)) | ((r & 0xFFFF) ? 0 : kFlagZ) |
                                  (((a ^ v ^ r) >> 8) & kFlagH) | ((((a ^ v) & (a ^ r)) & 0x8000) >> 13) | kFlagN |
                                  ((r >> 16) & 1));
                setHL(r);
                break;
            }

            // ---- control and interrupts ---------------------------------------------------

            case kStateDi:
                mIFF1 = 0;
                mIFF2 = 0;
                break;
            case kStateEi:
                if (!mIFF1) {
                    mIntCheckRequest = 1;
                    mEiDelay = 1;
                }
                mIFF1 = 1;
                mIFF2 = 1;
                break;
            case kStateRestoreIff:
                if (mIFF1 != mIFF2) {
                    mIFF1 = mIFF2;
                    mIntCheckRequest = 1;
                }
                break;
            case kStateRetiNotify:
                leave();
                mfnIntAck();
                enter();
                break;
            // PC stays on the HALT opcode (after any prefix) while the core waits.
            case kStateHaltEnter:
                mPC = (uint16)(mPC - 1);
                leave();
                mfnHaltChange(true);
                enter();
                break;
            // At the end of the HALT's M1 and of every halted M1 after it, the chip samples
            // the interrupt inputs; a wake-up goes straight past the closing Wait4 to the
            // instruction start, which takes the interrupt. Otherwise one more halted M1 (a
            // NOP fetch, counted in R).
            case kStateHaltWait:
                if ((mIrqLine && mIFF1) || mNmiLatch) {
                    mPC = (uint16)(mPC + 1);
                    ++p;
                    leave();
                    mfnHaltChange(false);
                    enter();
                } else {
                    --p;
                    wait = 4;
                    countR();
                }
                break;
            case kStateIm0:
            case kStateIm1:
            case kStateIm2: mIM = (uint8)(op - kStateIm0); break;
            case kStateRst00 + 0:
            case kStateRst00 + 1:
            case kStateRst00 + 2:
            case kStateRst00 + 3:
            case kStateRst00 + 4:
            case kStateRst00 + 5:
            case kStateRst00 + 6:
            case kStateRst00 + 7:
                mPC = (uint16)((op - kStateRst00) * 8);
                mWZ = mPC;
                break;
            case kStateNmiVector:
                mPC = 0x0066;
                mWZ = mPC;
                break;
            case kStateIntVector:
                if (mIM == 2) {
                    leave();
                    const uint8 v = mfnIntVector();
                    enter();
                    mAddr = (uint16)((mI << 8) | v);
                }
                break;
            case kStateIntRst38:
                if (mIM != 2) {
                    mPC = 0x0038;
                    mWZ = mPC;
                    p += 5;  // past the table reads to the closing Wait4
                }
                break;
            case kStateJumpRel:
                mPC = (uint16)(mPC + (sint8)data());
                mWZ = mPC;
                break;
            case kStateCpiStep:
            case kStateCpdStep: {
                setHL(op == kStateCpiStep ? hl() + 1 : hl() - 1);
                mWZ = (uint16)(op == kStateCpiStep ? mWZ + 1 : mWZ - 1);
                const uint16 n = (uint16)(bc() - 1);
                setBC(n);
                mQ = mF = (uint8)((mF & ~kFlagPV) | (n ? kFlagPV : 0));
                break;
            }
            // INI, IND, OUTI, OUTD (the output forms have PortOutC right before this operation).
            // As on the chip: S, Z, bits 5 and 3 from B after the step, N = bit 7 of the byte
            // moved, H = C = carry out of byte + (C +/- 1) for input, byte + L for output, P/V =
            // parity of (that sum AND 7) XOR B. The latch follows BC before the step for input,
            // after it for output.
            case kStateIniStep:
            case kStateIndStep: {
                const bool inc = op == kStateIniStep;
                setHL(inc ? hl() + 1 : hl() - 1);
                const bool out = p[-2] == kStatePortOutC;
                const uint16 before = bc();
                --mB;
                const uint16 base = out ? bc() : before;
                mWZ = (uint16)(inc ? base + 1 : base - 1);
                const uint8 v = data();
                const uint32 k = v + (out ? mL : (uint8)(inc ? mC + 1 : mC - 1));
                mQ = mF = (uint8)(kFlags.mSZ53[mB] | ((v >> 6) & kFlagN) | (k > 0xFF ? (kFlagH | kFlagC) : 0) |
                                  (kFlags.mSZ53P[(uint8)((k & 7) ^ mB)] & kFlagPV));
                break;
            }
            case kStateLdiStep:
            case kStateLddStep: {
                const uint32 step = op == kStateLdiStep ? 1 : 0xFFFF;
                setHL(hl() + step);
                setDE(de() + step);
                const uint16 n = (uint16)(bc() - 1);
                setBC(n);
                mQ = mF = (uint8)((mF & ~(kFlagH | kFlagN | kFlagPV)) | (n ? kFlagPV : 0));
                break;
            }
            case kStateRepeatIfPV:
            case kStateRepeatIfNZ:
            case kStateRepeatIfPVNZ: {
                const bool again = op == kStateRepeatIfPV ? (mF & kFlagPV) != 0
                                   : op == kStateRepeatIfNZ ? (mF & kFlagZ) == 0
                                                            : (mF & (kFlagPV | kFlagZ)) == kFlagPV;
                // Repeating, the chip leaves bits 5 and 3 from the high byte of PC (back on the
                // instruction); the input and output repeats also adjust H and P/V.
                if (again) {
                    mPC = (uint16)(mPC - 2);
                    mWZ = (uint16)(mPC + 1);
                    mQ = mF = (uint8)((mF & ~kFlagXY) | ((mPC >> 8) & kFlagXY));
                    if (op == kStateRepeatIfNZ) {
                        uint8 t = mB;
                        if (mF & kFlagC) {
                            const bool n = (mF & kFlagN) != 0;
                            t = (uint8)(n ? mB - 1 : mB + 1);
                            const bool h = n ? (mB & 0x0F) == 0x00 : (mB & 0x0F) == 0x0F;
                            mQ = mF = (uint8)((mF & ~kFlagH) | (h ? kFlagH : 0));
                        }
                        mQ = mF ^= (uint8)((kFlags.mSZ53P[t & 7] & kFlagPV) ^ kFlagPV);
                    }
                    wait = 5;
                }
                break;
            }
            case kStateIfNZ:
            case kStateIfZ:
            case kStateIfNC:
            case kStateIfC:
            case kStateIfPO:
            case kStateIfPE:
            case kStateIfP:
            case kStateIfM: {
                // Condition codes in pairs: (flag clear, flag set) for Z, C, P/V and S.
                static constexpr uint8 kCondFlags[4] = {kFlagZ, kFlagC, kFlagPV, kFlagS};
                const uint32 cc = op - kStateIfNZ;
                const bool set = (mF & kCondFlags[cc >> 1]) != 0;
                if (set != (bool)(cc & 1))
                    failCondition();
                break;
            }
            case kStateDjnz:
                if (--mB == 0)
                    failCondition();
                break;

            default:
                // Not a micro-operation: park as on an undefined opcode.
                --p;
                wait = 1;
                break;
        }
    }

    mpNextState = p;
    mCyclesLeft = cycles;
    mWait = (uint32)wait;
}
