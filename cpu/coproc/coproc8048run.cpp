// The 8048's instruction loop: interrupt entry at instruction boundaries, whole instructions
// against the granted cycles, and the MCS-48 instruction set.
#include <cpu/coproc/coproc8048.h>
#include <cpu/cpubreakpointhandler.h>
#include <cpu/cpuhistory.h>

// Opcodes that the MCS-48 leaves undefined are listed as 1 byte, 1 cycle; the core parks on
// them. 0x01 (HALT on CMOS parts) runs as a NOP.
const uint8 QVCoProc8048::kInsnBytes[256] = {
    1, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x
    1, 1, 2, 2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 1x
    1, 1, 1, 2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 2x
    1, 1, 2, 1, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 3x
    1, 1, 1, 2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 4x
    1, 1, 2, 2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 5x
    1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 6x
    1, 1, 2, 1, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 7x
    1, 1, 1, 1, 2, 1, 2, 1, 2, 2, 2, 1, 1, 1, 1, 1,  // 8x
    1, 1, 2, 1, 2, 1, 2, 1, 2, 2, 2, 1, 1, 1, 1, 1,  // 9x
    1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // Ax
    2, 2, 2, 1, 2, 1, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2,  // Bx
    1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // Cx
    1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // Dx
    1, 1, 1, 1, 2, 1, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2,  // Ex
    1, 1, 2, 1, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // Fx
};

const uint8 QVCoProc8048::kInsnCycles[256] = {
    1, 1, 2, 2, 2, 1, 1, 1, 2, 2, 2, 1, 2, 2, 2, 2,  // 0x
    1, 1, 2, 2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 1x
    1, 1, 1, 2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 2x
    1, 1, 2, 1, 2, 1, 2, 1, 1, 2, 2, 1, 2, 2, 2, 2,  // 3x
    1, 1, 1, 2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 4x
    1, 1, 2, 2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 5x
    1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 6x
    1, 1, 2, 1, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 7x
    2, 2, 1, 2, 2, 1, 2, 1, 2, 2, 2, 1, 2, 2, 2, 2,  // 8x
    2, 2, 2, 2, 2, 1, 2, 1, 2, 2, 2, 1, 2, 2, 2, 2,  // 9x
    1, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // Ax
    2, 2, 2, 2, 2, 1, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2,  // Bx
    1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // Cx
    1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // Dx
    1, 1, 1, 2, 2, 1, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2,  // Ex
    1, 1, 2, 1, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // Fx
};

void QVCoProc8048::Run() {
    mCyclesLeft += (sint32)mCarriedCycles;
    mCarriedCycles = 0;

    // An interrupt entry the last grant could not hold comes first.
    if (mEntryVector && mCyclesLeft > 0) [[unlikely]]
        EnterInterrupt();

    while (mCyclesLeft > 0) {
        if (mbExtIntPending) {
            mbExtIntPending = false;
            if (mbIntAllowed && mbIrqLine && mbEnI) {
                TakeInterrupt(3);
                continue;
            }
        }

        // The timer is only checked here while its interrupt is enabled; otherwise MOV A,T and
        // JTF bring it up to date when the firmware looks. A counter overflow is taken here too.
        if (mbEnTCNTI) {
            if (!mbTimerIntPending && mbTimerRunning && !mbCounterMode)
                UpdateTimer();
            if (mbTimerIntPending && mbIntAllowed) {
                TakePendingTimerInterrupt();
                continue;
            }
        }

        uint8 opcode = Fetch(mPC);
        uint32 cycles = kInsnCycles[opcode];
        if (!Fits(cycles))
            return;

        if (mpBreakpointMap && mpBreakpointHandler && mpBreakpointMap[(mBankBit << 11) | mPC]) {
            if (mpBreakpointHandler->CheckBreakpoint((mBankBit << 11) | mPC))
                return;

            // The handler may have moved PC.
            opcode = Fetch(mPC);
            cycles = kInsnCycles[opcode];
            if (!Fits(cycles))
                return;
        }

        const uint8 operand = Fetch(mPC + 1);
        if (mpHistory)
            AddHistory(opcode, operand);

        mCyclesLeft -= (sint32)cycles;
        mPC = (mPC + kInsnBytes[opcode]) & 0x7FF;
        Execute(opcode, operand);
    }
}

void QVCoProc8048::AddHistory(uint8 opcode, uint8 operand) {
    QVCPUHistoryEntry& e = mpHistory[mHistoryCounter++ & (kHistoryLength - 1)];
    const uint32 now = Now();
    e.mCycle = now;
    e.mUnhaltedCycle = now;
    e.mEA = QVCPUHistoryEntry::kNoEffectiveAddress;
    e.mA = mA;
    e.mX = mP1;
    e.mY = mP2;
    e.mS = (uint8)(~mPSW & 7);
    e.mPC = GetPC();
    e.mP = mPSW;
    e.mFlags = mbIntTaken ? QVCPUHistoryEntry::kFlagIRQ : 0;
    mbIntTaken = false;
    e.mOpcode[0] = opcode;
    e.mOpcode[1] = operand;
    e.mOpcode[2] = 0;
    e.mOpcode[3] = 0;
    e.mExt[0] = Reg(0);
    e.mExt[1] = Reg(1);
    e.mExt[2] = 0;
    e.mExt[3] = 0;
    e.mB = 0;
    e.mK = 0;
    e.mD = 0;
}

// Conditional jumps stay in the page of the instruction's last byte (PC has moved past it).
void QVCoProc8048::JumpInPage(bool taken, uint8 operand) {
    if (taken)
        mPC = (uint16)(((mPC - 1) & 0x700) | operand);
}

// A port write reaches the owner only when the latch changes.
void QVCoProc8048::WritePort(uint32 port, uint8 value) {
    uint8& latch = port ? mP2 : mP1;
    if (latch != value) {
        latch = value;
        mPortWrite((uint8)port, value);
    }
}

void QVCoProc8048::Execute(uint8 opcode, uint8 operand) {
    const uint32 r = opcode & 7;  // Rr of the register forms
    const uint32 i = opcode & 1;  // Ri of the @Ri forms

    auto add = [this](uint8 v, uint32 carryIn) {
        const uint32 sum = mA + v + carryIn;
        const uint32 half = (mA & 0x0F) + (v & 0x0F) + carryIn;
        mPSW = (uint8)((mPSW & 0x3F) | (sum > 0xFF ? 0x80 : 0) | (half > 0x0F ? 0x40 : 0));
        mA = (uint8)sum;
    };
    const uint32 carry = mPSW >> 7;

    switch (opcode) {
        case 0x00:  // NOP
        case 0x01:  // HALT on CMOS parts; a NOP here
            break;

        // ---- data bus, ports and the 8243 expander ----
        case 0x02:  // OUTL BUS,A
            mBusLatch = mA;
            mBusWrite(mBusLatch);
            break;
        case 0x88:  // ORL BUS,#data
            mBusLatch |= operand;
            mBusWrite(mBusLatch);
            break;
        case 0x98:  // ANL BUS,#data
            mBusLatch &= operand;
            mBusWrite(mBusLatch);
            break;
        case 0x08:  // INS A,BUS
            mA = mBusRead();
            break;
        case 0x09:  // IN A,P1
        case 0x0A:  // IN A,P2
            mA = mPortRead((uint8)(opcode - 0x09), opcode == 0x09 ? mP1 : mP2);
            break;
        case 0x39:  // OUTL P1,A
        case 0x3A:  // OUTL P2,A
            WritePort(opcode - 0x39, mA);
            break;
        case 0x89:  // ORL P1,#data
        case 0x8A:  // ORL P2,#data
            WritePort(opcode - 0x89, (uint8)((opcode == 0x89 ? mP1 : mP2) | operand));
            break;
        case 0x99:  // ANL P1,#data
        case 0x9A:  // ANL P2,#data
            WritePort(opcode - 0x99, (uint8)((opcode == 0x99 ? mP1 : mP2) & operand));
            break;
        case 0x0C: case 0x0D: case 0x0E: case 0x0F:  // MOVD A,Pp
            mA = mExpanderRead((uint8)(4 + (opcode & 3))) & 0x0F;
            break;
        case 0x3C: case 0x3D: case 0x3E: case 0x3F:  // MOVD Pp,A
            mExpanderWrite((uint8)(4 + (opcode & 3)), 1, mA & 0x0F);
            break;
        case 0x8C: case 0x8D: case 0x8E: case 0x8F:  // ORLD Pp,A
            mExpanderWrite((uint8)(4 + (opcode & 3)), 2, mA & 0x0F);
            break;
        case 0x9C: case 0x9D: case 0x9E: case 0x9F:  // ANLD Pp,A
            mExpanderWrite((uint8)(4 + (opcode & 3)), 3, mA & 0x0F);
            break;
        case 0x80:  // MOVX A,@R0
        case 0x81:  // MOVX A,@R1
            mA = mXRAMRead(Reg(i));
            break;
        case 0x90:  // MOVX @R0,A
        case 0x91:  // MOVX @R1,A
            mXRAMWrite(Reg(i), mA);
            break;

        // ---- arithmetic and logic ----
        case 0x03:  // ADD A,#data
            add(operand, 0);
            break;
        case 0x13:  // ADDC A,#data
            add(operand, carry);
            break;
        case 0x60: case 0x61:  // ADD A,@Ri
            add(mRAM[Reg(i)], 0);
            break;
        case 0x70: case 0x71:  // ADDC A,@Ri
            add(mRAM[Reg(i)], carry);
            break;
        case 0x68: case 0x69: case 0x6A: case 0x6B: case 0x6C: case 0x6D: case 0x6E: case 0x6F:  // ADD A,Rr
            add(Reg(r), 0);
            break;
        case 0x78: case 0x79: case 0x7A: case 0x7B: case 0x7C: case 0x7D: case 0x7E: case 0x7F:  // ADDC A,Rr
            add(Reg(r), carry);
            break;
        case 0x43:  // ORL A,#data
            mA |= operand;
            break;
        case 0x40: case 0x41:  // ORL A,@Ri
            mA |= mRAM[Reg(i)];
            break;
        case 0x48: case 0x49: case 0x4A: case 0x4B: case 0x4C: case 0x4D: case 0x4E: case 0x4F:  // ORL A,Rr
            mA |= Reg(r);
            break;
        case 0x53:  // ANL A,#data
            mA &= operand;
            break;
        case 0x50: case 0x51:  // ANL A,@Ri
            mA &= mRAM[Reg(i)];
            break;
        case 0x58: case 0x59: case 0x5A: case 0x5B: case 0x5C: case 0x5D: case 0x5E: case 0x5F:  // ANL A,Rr
            mA &= Reg(r);
            break;
        case 0xD3:  // XRL A,#data
            mA ^= operand;
            break;
        case 0xD0: case 0xD1:  // XRL A,@Ri
            mA ^= mRAM[Reg(i)];
            break;
        case 0xD8: case 0xD9: case 0xDA: case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF:  // XRL A,Rr
            mA ^= Reg(r);
            break;
        case 0x17:  // INC A
            ++mA;
            break;
        case 0x07:  // DEC A
            --mA;
            break;
        case 0x10: case 0x11:  // INC @Ri
            ++mRAM[Reg(i)];
            break;
        case 0x18: case 0x19: case 0x1A: case 0x1B: case 0x1C: case 0x1D: case 0x1E: case 0x1F:  // INC Rr
            ++Reg(r);
            break;
        case 0xC8: case 0xC9: case 0xCA: case 0xCB: case 0xCC: case 0xCD: case 0xCE: case 0xCF:  // DEC Rr
            --Reg(r);
            break;
        case 0x27:  // CLR A
            mA = 0;
            break;
        case 0x37:  // CPL A
            mA = (uint8)~mA;
            break;
        case 0x47:  // SWAP A
            mA = (uint8)((mA << 4) | (mA >> 4));
            break;
        case 0x57: {  // DA A
            // A carry already set stays set: it stands for a decimal carry of the addition.
            uint32 v = mA;
            if ((v & 0x0F) > 9 || (mPSW & 0x40))
                v += 0x06;
            if (v > 0x9F || carry)
                v += 0x60;
            if (v > 0xFF)
                mPSW |= 0x80;
            mA = (uint8)v;
            break;
        }
        case 0x77:  // RR A
            mA = (uint8)((mA >> 1) | (mA << 7));
            break;
        case 0xE7:  // RL A
            mA = (uint8)((mA << 1) | (mA >> 7));
            break;
        case 0x67: {  // RRC A
            const uint8 out = mA & 1;
            mA = (uint8)((mA >> 1) | (carry << 7));
            mPSW = (uint8)((mPSW & 0x7F) | (out << 7));
            break;
        }
        case 0xF7: {  // RLC A
            const uint8 out = mA >> 7;
            mA = (uint8)((mA << 1) | carry);
            mPSW = (uint8)((mPSW & 0x7F) | (out << 7));
            break;
        }

        // ---- data moves ----
        case 0x23:  // MOV A,#data
            mA = operand;
            break;
        case 0xF0: case 0xF1:  // MOV A,@Ri
            mA = mRAM[Reg(i)];
            break;
        case 0xF8: case 0xF9: case 0xFA: case 0xFB: case 0xFC: case 0xFD: case 0xFE: case 0xFF:  // MOV A,Rr
            mA = Reg(r);
            break;
        case 0xA0: case 0xA1:  // MOV @Ri,A
            mRAM[Reg(i)] = mA;
            break;
        case 0xB0: case 0xB1:  // MOV @Ri,#data
            mRAM[Reg(i)] = operand;
            break;
        case 0xA8: case 0xA9: case 0xAA: case 0xAB: case 0xAC: case 0xAD: case 0xAE: case 0xAF:  // MOV Rr,A
            Reg(r) = mA;
            break;
        case 0xB8: case 0xB9: case 0xBA: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF:  // MOV Rr,#data
            Reg(r) = operand;
            break;
        case 0x20: case 0x21: {  // XCH A,@Ri
            uint8& m = mRAM[Reg(i)];
            const uint8 t = m;
            m = mA;
            mA = t;
            break;
        }
        case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2C: case 0x2D: case 0x2E: case 0x2F: {  // XCH A,Rr
            const uint8 t = Reg(r);
            Reg(r) = mA;
            mA = t;
            break;
        }
        case 0x30: case 0x31: {  // XCHD A,@Ri
            uint8& m = mRAM[Reg(i)];
            const uint8 t = m;
            m = (uint8)((m & 0xF0) | (mA & 0x0F));
            mA = (uint8)((mA & 0xF0) | (t & 0x0F));
            break;
        }
        case 0xC7:  // MOV A,PSW
            mA = mPSW | 0x08;
            break;
        case 0xD7:  // MOV PSW,A
            SetPSW(mA);
            break;
        case 0xA3:  // MOVP A,@A
            mA = mpProgram[((mPC - 1) & 0x700) | mA];
            break;
        case 0xE3:  // MOVP3 A,@A
            mA = mpProgramBanks[0][0x300 | mA];
            break;

        // ---- flags and selects ----
        case 0x97:  // CLR C
            mPSW &= 0x7F;
            break;
        case 0xA7:  // CPL C
            mPSW ^= 0x80;
            break;
        case 0x85:  // CLR F0
            mPSW &= (uint8)~0x20;
            break;
        case 0x95:  // CPL F0
            mPSW ^= 0x20;
            break;
        case 0xA5:  // CLR F1
            mbF1 = false;
            break;
        case 0xB5:  // CPL F1
            mbF1 = !mbF1;
            break;
        case 0xC5:  // SEL RB0
            SetPSW(mPSW & (uint8)~0x10);
            break;
        case 0xD5:  // SEL RB1
            SetPSW(mPSW | 0x10);
            break;
        case 0xE5:  // SEL MB0
            mDBF = 0;
            break;
        case 0xF5:  // SEL MB1
            mDBF = 1;
            break;
        case 0x75:  // ENT0 CLK
            mbT0ClockOut = true;
            break;

        // ---- jumps, calls and returns ----
        case 0x04: case 0x24: case 0x44: case 0x64: case 0x84: case 0xA4: case 0xC4: case 0xE4:  // JMP
            mPC = (uint16)(((opcode & 0xE0) << 3) | operand);
            mBankBit = mbIntAllowed ? mDBF : 0;
            SelectProgramBank();
            break;
        case 0x14: case 0x34: case 0x54: case 0x74: case 0x94: case 0xB4: case 0xD4: case 0xF4:  // CALL
            Push();
            mPC = (uint16)(((opcode & 0xE0) << 3) | operand);
            mBankBit = mbIntAllowed ? mDBF : 0;
            SelectProgramBank();
            break;
        case 0x83:  // RET
            Pop(false);
            break;
        case 0x93:  // RETR
            Pop(true);
            mbIntAllowed = true;
            CheckInterruptsAfterReturn();
            break;
        case 0xB3:  // JMPP @A
            mPC = (uint16)(((mPC - 1) & 0x700) | mpProgram[((mPC - 1) & 0x700) | mA]);
            break;
        case 0x12: case 0x32: case 0x52: case 0x72: case 0x92: case 0xB2: case 0xD2: case 0xF2:  // JBb
            JumpInPage((mA >> (opcode >> 5)) & 1, operand);
            break;
        case 0xF6:  // JC
            JumpInPage(carry, operand);
            break;
        case 0xE6:  // JNC
            JumpInPage(!carry, operand);
            break;
        case 0xC6:  // JZ
            JumpInPage(mA == 0, operand);
            break;
        case 0x96:  // JNZ
            JumpInPage(mA != 0, operand);
            break;
        case 0xB6:  // JF0
            JumpInPage(mPSW & 0x20, operand);
            break;
        case 0x76:  // JF1
            JumpInPage(mbF1, operand);
            break;
        case 0x36:  // JT0
            JumpInPage(mT0Read(), operand);
            break;
        case 0x26:  // JNT0
            JumpInPage(!mT0Read(), operand);
            break;
        case 0x56:  // JT1
            JumpInPage(mT1Read(), operand);
            break;
        case 0x46:  // JNT1
            JumpInPage(!mT1Read(), operand);
            break;
        case 0x86:  // JNI
            JumpInPage(mbIrqLine, operand);
            break;
        case 0xE8: case 0xE9: case 0xEA: case 0xEB: case 0xEC: case 0xED: case 0xEE: case 0xEF:  // DJNZ Rr
            JumpInPage(--Reg(r) != 0, operand);
            break;

        // ---- timer/counter and interrupts ----
        case 0x16:  // JTF
            if (mbTF) {
                mbTF = false;
                JumpInPage(true, operand);
            } else if (mbTimerRunning && !mbCounterMode && UpdateTimer()) {
                mbTF = false;
                JumpInPage(true, operand);
            }
            TakePendingTimerInterrupt();
            break;
        case 0x42:  // MOV A,T
            if (mbTimerRunning && !mbCounterMode)
                UpdateTimer();
            TakePendingTimerInterrupt();
            mA = mT;
            break;
        case 0x62:  // MOV T,A
            mT = mA;
            if (mbTimerRunning && !mbCounterMode)
                RebaseTimer();
            break;
        case 0x55:  // STRT T
            // Leaving the counter mode tells the owner that T1 edges no longer count.
            if (mbCounterMode) {
                mbCounterMode = false;
                mT1CountEnable(false);
                mbTimerRunning = false;
            }
            if (!mbTimerRunning) {
                mbTimerRunning = true;
                RebaseTimer();
            }
            break;
        case 0x45:  // STRT CNT
            if (!mbCounterMode) {
                // A running timer hands its count over to the counter.
                if (mbTimerRunning)
                    UpdateTimer();
                mbCounterMode = true;
                mT1CountEnable(true);
            }
            mbTimerRunning = true;
            break;
        case 0x65:  // STOP TCNT
            if (mbTimerRunning) {
                if (mbCounterMode) {
                    mbCounterMode = false;
                    mT1CountEnable(false);
                } else {
                    UpdateTimer();
                }
                mbTimerRunning = false;
            }
            TakePendingTimerInterrupt();
            break;
        case 0x05:  // EN I
            mbEnI = true;
            if (mbIrqLine)
                mbExtIntPending = true;
            break;
        case 0x15:  // DIS I
            mbEnI = false;
            break;
        case 0x25:  // EN TCNTI
            mbEnTCNTI = true;
            break;
        case 0x35:  // DIS TCNTI
            mbEnTCNTI = false;
            mbTimerIntPending = false;
            break;

        default:
            // Undefined opcode: the core parks on it for the rest of this and every later grant.
            mPC = (mPC - kInsnBytes[opcode]) & 0x7FF;
            mCyclesLeft = 0;
            break;
    }
}
