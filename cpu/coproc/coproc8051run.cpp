// The 8051's instruction loop: the interrupt step at instruction boundaries, whole
// instructions against the granted cycles, and the MCS-51 instruction set.
#include <cpu/coproc/coproc8051.h>
#include <cpu/cpubreakpointhandler.h>
#include <cpu/cpuhistory.h>

// 0xA5 is the one opcode the MCS-51 leaves undefined; listed as 1 byte, 1 cycle, the core
// parks on it.
const uint8 QVCoProc8051::kInsnBytes[256] = {
    1, 2, 3, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x
    3, 2, 3, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 1x
    3, 2, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 2x
    3, 2, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 3x
    2, 2, 2, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 4x
    2, 2, 2, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 5x
    2, 2, 2, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 6x
    2, 2, 2, 1, 2, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 7x
    2, 2, 2, 1, 1, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 8x
    3, 2, 2, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 9x
    2, 2, 2, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // Ax
    2, 2, 2, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,  // Bx
    2, 2, 2, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // Cx
    2, 2, 2, 1, 1, 3, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,  // Dx
    1, 2, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // Ex
    1, 2, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // Fx
};

const uint8 QVCoProc8051::kInsnCycles[256] = {
    1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x
    2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 1x
    2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 2x
    2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 3x
    2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 4x
    2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 5x
    2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 6x
    2, 2, 2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 7x
    2, 2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 8x
    2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 9x
    2, 2, 1, 2, 4, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // Ax
    2, 2, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // Bx
    2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // Cx
    2, 2, 1, 1, 1, 2, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,  // Dx
    2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // Ex
    2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // Fx
};

void QVCoProc8051::Run() {
    mCyclesLeft += (sint32)mCarriedCycles;
    mCarriedCycles = 0;

    while (mCyclesLeft > 0) {
        if (mbIntCheck && !mbIntStepDone) {
            const sint32 source = PollInterrupts();
            if (source >= 0) {
                // The forced LCALL takes its two machine cycles like any instruction and waits
                // for a grant that holds them; the check stays requested meanwhile.
                if (!Fits(2))
                    return;
                mCyclesLeft -= 2;
                EnterInterrupt((uint32)source);
                continue;
            }
        }

        uint8 opcode = mpROM[mPC];
        uint32 cycles = kInsnCycles[opcode];
        if (!Fits(cycles))
            return;

        if (mpBreakpointMap && mpBreakpointHandler && mpBreakpointMap[mPC]) {
            // A stop leaves this boundary's interrupt step done, so resuming neither repeats it
            // nor uses up a delay armed by the previous instruction.
            if (mpBreakpointHandler->CheckBreakpoint(mPC)) {
                mbIntStepDone = true;
                return;
            }

            // The handler may have moved PC.
            opcode = mpROM[mPC];
            cycles = kInsnCycles[opcode];
            if (!Fits(cycles)) {
                mbIntStepDone = true;
                return;
            }
        }
        mbIntStepDone = false;

        if (mpHistory)
            AddHistory(opcode);

        mCyclesLeft -= (sint32)cycles;
        mPC = (uint16)(mPC + kInsnBytes[opcode]);
        Execute(opcode);
    }
}

void QVCoProc8051::AddHistory(uint8 opcode) {
    QVCPUHistoryEntry& e = mpHistory[mHistoryCounter++ & (kHistoryLength - 1)];
    const uint32 now = Now();
    e.mCycle = now;
    e.mUnhaltedCycle = now;
    e.mEA = QVCPUHistoryEntry::kNoEffectiveAddress;
    e.mA = mA;
    e.mX = mP0;
    e.mY = mP1;
    e.mS = mSP;
    e.mPC = mPC;
    e.mP = mPSW;
    e.mFlags = mbIntTaken ? QVCPUHistoryEntry::kFlagIRQ : 0;
    mbIntTaken = false;
    e.mOpcode[0] = opcode;
    e.mOpcode[1] = mpROM[(uint16)(mPC + 1)];
    e.mOpcode[2] = mpROM[(uint16)(mPC + 2)];
    e.mOpcode[3] = 0;
    e.mExt[0] = Reg(0);
    e.mExt[1] = Reg(1);
    e.mExt[2] = Reg(2);
    e.mExt[3] = Reg(3);
    e.mB = 0;
    e.mK = 0;
    e.mD = mDPTR;
}

// PC has already moved past the instruction.
void QVCoProc8051::Execute(uint8 opcode) {
    const uint16 start = (uint16)(mPC - kInsnBytes[opcode]);
    const uint8 b1 = mpROM[(uint16)(start + 1)];
    const uint8 b2 = mpROM[(uint16)(start + 2)];
    const uint32 r = opcode & 7;  // Rn of the register forms
    const uint32 i = opcode & 1;  // Ri of the @Ri forms
    const uint32 carry = mPSW >> 7;

    // The operand of the arithmetic and logic rows (x4 #data, x5 direct, x6-x7 @Ri, x8-xF Rn).
    auto source = [&]() -> uint8 {
        switch (opcode & 0x0F) {
            case 0x04:
                return b1;
            case 0x05:
                return ReadDirect(b1);
            case 0x06:
            case 0x07:
                return ReadIndirect(Reg(i));
            default:
                return Reg(r);
        }
    };
    auto relJump = [this](bool taken, uint8 rel) {
        if (taken)
            mPC = (uint16)(mPC + (sint8)rel);
    };
    auto add = [this](uint8 v, uint32 carryIn) {
        const uint32 sum = mA + v + carryIn;
        const uint32 half = (mA & 0x0F) + (v & 0x0F) + carryIn;
        const bool ov = (~(mA ^ v) & (mA ^ sum) & 0x80) != 0;
        mPSW = (uint8)((mPSW & 0x3B) | (sum > 0xFF ? 0x80 : 0) | (half > 0x0F ? 0x40 : 0) | (ov ? 0x04 : 0));
        mA = (uint8)sum;
    };
    auto subb = [this](uint8 v, uint32 borrowIn) {
        const uint32 diff = mA - v - borrowIn;
        const bool borrow = (uint32)mA < v + borrowIn;
        const bool half = (uint32)(mA & 0x0F) < (v & 0x0FU) + borrowIn;
        const bool ov = ((mA ^ v) & (mA ^ diff) & 0x80) != 0;
        mPSW = (uint8)((mPSW & 0x3B) | (borrow ? 0x80 : 0) | (half ? 0x40 : 0) | (ov ? 0x04 : 0));
        mA = (uint8)diff;
    };
    auto setCarry = [this](bool c) { mPSW = (uint8)((mPSW & 0x7F) | (c ? 0x80 : 0)); };
    // CJNE: C = first < second; jump when they differ.
    auto compare = [&](uint8 a, uint8 b) {
        setCarry(a < b);
        relJump(a != b, b2);
    };

    switch (opcode) {
        case 0x00:  // NOP
            break;

        // ---- jumps, calls and returns ----
        case 0x01: case 0x21: case 0x41: case 0x61: case 0x81: case 0xA1: case 0xC1: case 0xE1:  // AJMP
            mPC = (uint16)((mPC & 0xF800) | ((opcode & 0xE0) << 3) | b1);
            break;
        case 0x11: case 0x31: case 0x51: case 0x71: case 0x91: case 0xB1: case 0xD1: case 0xF1:  // ACALL
            Call((uint16)((mPC & 0xF800) | ((opcode & 0xE0) << 3) | b1));
            break;
        case 0x02:  // LJMP
            mPC = (uint16)((b1 << 8) | b2);
            break;
        case 0x12:  // LCALL
            Call((uint16)((b1 << 8) | b2));
            break;
        case 0x22:  // RET
        case 0x32: {  // RETI
            const uint8 hi = Pop();
            const uint8 lo = Pop();
            mPC = (uint16)((hi << 8) | lo);
            if (opcode == 0x32) {
                // The routine of the highest level in service ends; a waiting request is taken
                // after one more instruction.
                mInService = (mInService & 2) ? (uint8)(mInService & 1) : 0;
                mbIntCheck = true;
                mbIntDelay = true;
            }
            break;
        }
        case 0x73:  // JMP @A+DPTR
            mPC = (uint16)(mA + mDPTR);
            break;
        case 0x80:  // SJMP
            relJump(true, b1);
            break;
        case 0x40:  // JC
            relJump(carry, b1);
            break;
        case 0x50:  // JNC
            relJump(!carry, b1);
            break;
        case 0x60:  // JZ
            relJump(mA == 0, b1);
            break;
        case 0x70:  // JNZ
            relJump(mA != 0, b1);
            break;
        case 0x20:  // JB bit,rel
            relJump(ReadBit(b1), b2);
            break;
        case 0x30:  // JNB bit,rel
            relJump(!ReadBit(b1), b2);
            break;
        case 0x10: {  // JBC bit,rel: tests and clears the latch
            const uint8 address = b1 < 0x80 ? (uint8)(0x20 + (b1 >> 3)) : (uint8)(b1 & 0xF8);
            if ((ReadDirectRMW(address) >> (b1 & 7)) & 1) {
                WriteBit(b1, false);
                relJump(true, b2);
            }
            break;
        }
        case 0xB4:  // CJNE A,#data,rel
            compare(mA, b1);
            break;
        case 0xB5:  // CJNE A,direct,rel
            compare(mA, ReadDirect(b1));
            break;
        case 0xB6: case 0xB7:  // CJNE @Ri,#data,rel
            compare(ReadIndirect(Reg(i)), b1);
            break;
        case 0xB8: case 0xB9: case 0xBA: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF:  // CJNE Rn,#data,rel
            compare(Reg(r), b1);
            break;
        case 0xD5: {  // DJNZ direct,rel
            const uint8 v = (uint8)(ReadDirectRMW(b1) - 1);
            WriteDirect(b1, v);
            relJump(v != 0, b2);
            break;
        }
        case 0xD8: case 0xD9: case 0xDA: case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF:  // DJNZ Rn,rel
            relJump(--Reg(r) != 0, b1);
            break;

        // ---- rotates and accumulator operations ----
        case 0x03:  // RR A
            mA = (uint8)((mA >> 1) | (mA << 7));
            break;
        case 0x13: {  // RRC A
            const uint8 out = mA & 1;
            mA = (uint8)((mA >> 1) | (carry << 7));
            setCarry(out);
            break;
        }
        case 0x23:  // RL A
            mA = (uint8)((mA << 1) | (mA >> 7));
            break;
        case 0x33: {  // RLC A
            const uint8 out = mA >> 7;
            mA = (uint8)((mA << 1) | carry);
            setCarry(out);
            break;
        }
        case 0xC4:  // SWAP A
            mA = (uint8)((mA << 4) | (mA >> 4));
            break;
        case 0xD4: {  // DA A: each step may set C, neither clears it
            uint32 v = mA;
            if ((v & 0x0F) > 9 || (mPSW & 0x40)) {
                v += 0x06;
                if (v > 0xFF)
                    mPSW |= 0x80;
                v &= 0xFF;
            }
            if ((v >> 4) > 9 || (mPSW & 0x80)) {
                v += 0x60;
                if (v > 0xFF)
                    mPSW |= 0x80;
            }
            mA = (uint8)v;
            break;
        }
        case 0xE4:  // CLR A
            mA = 0;
            break;
        case 0xF4:  // CPL A
            mA = (uint8)~mA;
            break;
        case 0x84:  // DIV AB
            if (mB == 0) {
                mA = 0xFF;
                mB = 0xFF;
                mPSW = (uint8)((mPSW & 0x7B) | 0x04);
            } else {
                const uint8 q = mA / mB;
                mB = mA % mB;
                mA = q;
                mPSW &= 0x7B;
            }
            break;
        case 0xA4: {  // MUL AB
            const uint32 product = (uint32)mA * mB;
            mA = (uint8)product;
            mB = (uint8)(product >> 8);
            mPSW = (uint8)((mPSW & 0x7B) | (product > 0xFF ? 0x04 : 0));
            break;
        }

        // ---- increments and decrements ----
        case 0x04:  // INC A
            ++mA;
            break;
        case 0x05:  // INC direct
            WriteDirect(b1, (uint8)(ReadDirectRMW(b1) + 1));
            break;
        case 0x06: case 0x07:  // INC @Ri
            WriteIndirect(Reg(i), (uint8)(ReadIndirect(Reg(i)) + 1));
            break;
        case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F:  // INC Rn
            ++Reg(r);
            break;
        case 0x14:  // DEC A
            --mA;
            break;
        case 0x15:  // DEC direct
            WriteDirect(b1, (uint8)(ReadDirectRMW(b1) - 1));
            break;
        case 0x16: case 0x17:  // DEC @Ri
            WriteIndirect(Reg(i), (uint8)(ReadIndirect(Reg(i)) - 1));
            break;
        case 0x18: case 0x19: case 0x1A: case 0x1B: case 0x1C: case 0x1D: case 0x1E: case 0x1F:  // DEC Rn
            --Reg(r);
            break;
        case 0xA3:  // INC DPTR
            ++mDPTR;
            break;

        // ---- arithmetic and logic on A: rows 2 ADD, 3 ADDC, 4 ORL, 5 ANL, 6 XRL, 9 SUBB ----
        case 0x24: case 0x25: case 0x26: case 0x27: case 0x28: case 0x29: case 0x2A: case 0x2B:
        case 0x2C: case 0x2D: case 0x2E: case 0x2F:
            add(source(), 0);
            break;
        case 0x34: case 0x35: case 0x36: case 0x37: case 0x38: case 0x39: case 0x3A: case 0x3B:
        case 0x3C: case 0x3D: case 0x3E: case 0x3F:
            add(source(), carry);
            break;
        case 0x44: case 0x45: case 0x46: case 0x47: case 0x48: case 0x49: case 0x4A: case 0x4B:
        case 0x4C: case 0x4D: case 0x4E: case 0x4F:
            mA |= source();
            break;
        case 0x54: case 0x55: case 0x56: case 0x57: case 0x58: case 0x59: case 0x5A: case 0x5B:
        case 0x5C: case 0x5D: case 0x5E: case 0x5F:
            mA &= source();
            break;
        case 0x64: case 0x65: case 0x66: case 0x67: case 0x68: case 0x69: case 0x6A: case 0x6B:
        case 0x6C: case 0x6D: case 0x6E: case 0x6F:
            mA ^= source();
            break;
        case 0x94: case 0x95: case 0x96: case 0x97: case 0x98: case 0x99: case 0x9A: case 0x9B:
        case 0x9C: case 0x9D: case 0x9E: case 0x9F:
            subb(source(), carry);
            break;

        // ---- logic on direct addresses (read-modify-write) ----
        case 0x42:  // ORL direct,A
            WriteDirect(b1, ReadDirectRMW(b1) | mA);
            break;
        case 0x43:  // ORL direct,#data
            WriteDirect(b1, ReadDirectRMW(b1) | b2);
            break;
        case 0x52:  // ANL direct,A
            WriteDirect(b1, ReadDirectRMW(b1) & mA);
            break;
        case 0x53:  // ANL direct,#data
            WriteDirect(b1, ReadDirectRMW(b1) & b2);
            break;
        case 0x62:  // XRL direct,A
            WriteDirect(b1, ReadDirectRMW(b1) ^ mA);
            break;
        case 0x63:  // XRL direct,#data
            WriteDirect(b1, ReadDirectRMW(b1) ^ b2);
            break;

        // ---- carry and bit operations ----
        case 0x72:  // ORL C,bit
            if (ReadBit(b1))
                setCarry(true);
            break;
        case 0xA0:  // ORL C,/bit
            if (!ReadBit(b1))
                setCarry(true);
            break;
        case 0x82:  // ANL C,bit
            if (!ReadBit(b1))
                setCarry(false);
            break;
        case 0xB0:  // ANL C,/bit
            if (ReadBit(b1))
                setCarry(false);
            break;
        case 0xA2:  // MOV C,bit
            setCarry(ReadBit(b1));
            break;
        case 0x92:  // MOV bit,C
            WriteBit(b1, carry);
            break;
        case 0xB2: {  // CPL bit
            const uint8 address = b1 < 0x80 ? (uint8)(0x20 + (b1 >> 3)) : (uint8)(b1 & 0xF8);
            WriteBit(b1, !((ReadDirectRMW(address) >> (b1 & 7)) & 1));
            break;
        }
        case 0xB3:  // CPL C
            mPSW ^= 0x80;
            break;
        case 0xC2:  // CLR bit
            WriteBit(b1, false);
            break;
        case 0xC3:  // CLR C
            setCarry(false);
            break;
        case 0xD2:  // SETB bit
            WriteBit(b1, true);
            break;
        case 0xD3:  // SETB C
            setCarry(true);
            break;

        // ---- data moves ----
        case 0x74:  // MOV A,#data
            mA = b1;
            break;
        case 0xE5:  // MOV A,direct
            mA = ReadDirect(b1);
            break;
        case 0xE6: case 0xE7:  // MOV A,@Ri
            mA = ReadIndirect(Reg(i));
            break;
        case 0xE8: case 0xE9: case 0xEA: case 0xEB: case 0xEC: case 0xED: case 0xEE: case 0xEF:  // MOV A,Rn
            mA = Reg(r);
            break;
        case 0x75:  // MOV direct,#data
            WriteDirect(b1, b2);
            break;
        case 0x76: case 0x77:  // MOV @Ri,#data
            WriteIndirect(Reg(i), b1);
            break;
        case 0x78: case 0x79: case 0x7A: case 0x7B: case 0x7C: case 0x7D: case 0x7E: case 0x7F:  // MOV Rn,#data
            Reg(r) = b1;
            break;
        case 0x85:  // MOV direct,direct: source byte first, then destination
            WriteDirect(b2, ReadDirect(b1));
            break;
        case 0x86: case 0x87:  // MOV direct,@Ri
            WriteDirect(b1, ReadIndirect(Reg(i)));
            break;
        case 0x88: case 0x89: case 0x8A: case 0x8B: case 0x8C: case 0x8D: case 0x8E: case 0x8F:  // MOV direct,Rn
            WriteDirect(b1, Reg(r));
            break;
        case 0xA6: case 0xA7:  // MOV @Ri,direct
            WriteIndirect(Reg(i), ReadDirect(b1));
            break;
        case 0xA8: case 0xA9: case 0xAA: case 0xAB: case 0xAC: case 0xAD: case 0xAE: case 0xAF:  // MOV Rn,direct
            Reg(r) = ReadDirect(b1);
            break;
        case 0xF5:  // MOV direct,A
            WriteDirect(b1, mA);
            break;
        case 0xF6: case 0xF7:  // MOV @Ri,A
            WriteIndirect(Reg(i), mA);
            break;
        case 0xF8: case 0xF9: case 0xFA: case 0xFB: case 0xFC: case 0xFD: case 0xFE: case 0xFF:  // MOV Rn,A
            Reg(r) = mA;
            break;
        case 0x90:  // MOV DPTR,#data16
            mDPTR = (uint16)((b1 << 8) | b2);
            break;
        case 0x83:  // MOVC A,@A+PC
            mA = mpROM[(uint16)(mPC + mA)];
            break;
        case 0x93:  // MOVC A,@A+DPTR
            mA = mpROM[(uint16)(mDPTR + mA)];
            break;
        case 0xE0:  // MOVX A,@DPTR
            mA = mXRAMRead(mDPTR);
            break;
        case 0xE2: case 0xE3:  // MOVX A,@Ri
            mA = mXRAMRead((uint16)((mP2 << 8) | Reg(i)));
            break;
        case 0xF0:  // MOVX @DPTR,A
            mXRAMWrite(mDPTR, mA);
            break;
        case 0xF2: case 0xF3:  // MOVX @Ri,A
            mXRAMWrite((uint16)((mP2 << 8) | Reg(i)), mA);
            break;
        case 0xC0:  // PUSH direct
            Push(ReadDirect(b1));
            break;
        case 0xD0:  // POP direct
            WriteDirect(b1, Pop());
            break;
        case 0xC5: {  // XCH A,direct
            const uint8 t = ReadDirect(b1);
            WriteDirect(b1, mA);
            mA = t;
            break;
        }
        case 0xC6: case 0xC7: {  // XCH A,@Ri
            const uint8 t = ReadIndirect(Reg(i));
            WriteIndirect(Reg(i), mA);
            mA = t;
            break;
        }
        case 0xC8: case 0xC9: case 0xCA: case 0xCB: case 0xCC: case 0xCD: case 0xCE: case 0xCF: {  // XCH A,Rn
            const uint8 t = Reg(r);
            Reg(r) = mA;
            mA = t;
            break;
        }
        case 0xD6: case 0xD7: {  // XCHD A,@Ri
            const uint8 t = ReadIndirect(Reg(i));
            WriteIndirect(Reg(i), (uint8)((t & 0xF0) | (mA & 0x0F)));
            mA = (uint8)((mA & 0xF0) | (t & 0x0F));
            break;
        }

        default:
            // 0xA5: the core parks on it for the rest of this and every later grant.
            mPC = start;
            mCyclesLeft = 0;
            break;
    }
}
