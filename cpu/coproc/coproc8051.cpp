// The 8051 outside its instruction loop: construction, resets, the debugger's register
// exchange, the special function registers, timer 0, the serial port and interrupt requests.
#include <cpu/coproc/coproc8051.h>
#include <cpu/cpuexecstate.h>

#include <bit>
#include <cstring>

const uint16 QVCoProc8051::kInterruptVectors[5] = {0x0003, 0x000B, 0x0013, 0x001B, 0x0023};

QVCoProc8051::QVCoProc8051() {
    mT0Read = [] { return true; };
    mT1Read = [] { return true; };
    mXRAMRead = [](uint16) -> uint8 { return 0xFF; };
    mXRAMWrite = [](uint16, uint8) {};
    mPortRead = [](uint8, uint8 latch) { return latch; };
    mPortWrite = [](uint8, uint8) {};
    mBusRead = []() -> uint8 { return 0xFF; };
    mSerialXmit = [](uint8) {};
}

void QVCoProc8051::SetPSW(uint8 psw) {
    mPSW = psw;
    mRegBank = psw & 0x18;
}

void QVCoProc8051::GetExecState(QVCPUExecState& state) const {
    memset(&state, 0, sizeof state);
    state.mPC = mPC;
    state.mA = mA;
    state.mP = mPSW;
    state.m8048_P1 = mP0;
    state.m8048_P2 = mP1;
    memcpy(state.m8048_Regs[0], mRAM, 8);
    memcpy(state.m8048_Regs[1], mRAM + 16, 8);
    state.mbAtInsnStep = true;
}

void QVCoProc8051::SetExecState(const QVCPUExecState& state) {
    mPC = state.mPC;
    mA = state.mA;
    SetPSW(state.mP);
    memcpy(mRAM, state.m8048_Regs[0], 8);
    memcpy(mRAM + 16, state.m8048_Regs[1], 8);
}

void QVCoProc8051::ColdReset() {
    memset(mRAM, 0, sizeof mRAM);
    WarmReset();
}

// The registers as the MCS-51 reset leaves them: SP at 7, so the first push lands at 8 above
// register bank 0; A, B, DPTR, PSW, IE, IP, SCON and the timer cleared; the ports' latches high.
// Requests, routines in service and checks from before the reset are forgotten, so nothing
// standing then is taken afterwards. SBUF and internal RAM keep their contents.
void QVCoProc8051::WarmReset() {
    mA = 0;
    mB = 0;
    SetPSW(0);
    mSP = 7;
    mDPTR = 0;
    mPC = 0;
    mIE = 0;
    mIP = 0;
    mSCON = 0;
    mIntRequests = 0;
    mInService = 0;
    mbIntCheck = false;
    mbIntDelay = false;
    mbIntTaken = false;
    mbIntStepDone = false;
    mTCON = 0;
    mTH0 = 0;
    mTL0 = 0;
    mTimer0LastUpdate = Now();
    mP0 = 0xFF;
    mP1 = 0xFF;
    mP2 = 0xFF;
    mPortWrite(0, 0xFF);
    mPortWrite(1, 0xFF);
    mNextInsnCycles = 4;
}

// ---- interrupts and the serial port --------------------------------------------------------

// A newly raised request asks for a check when it can be served; a request already standing
// changes nothing.
void QVCoProc8051::RaiseRequest(uint8 bit) {
    if (mIntRequests & bit)
        return;
    mIntRequests |= bit;
    if (!mbIntCheck && (mIE & 0x80) && (mIE & mIntRequests & 0x1F))
        mbIntCheck = true;
}

// Runs at an instruction boundary while a check is requested; returns the source to serve, or
// -1. A delay armed by a write to IE or IP or by RETI lets one more instruction run first. As on
// the chip, one in-service flag per priority level decides: a high-priority source interrupts
// anything but a high-priority routine, a low-priority one only the main program; among the
// sources of one level the lowest request bit wins. The request bit stays set until the firmware
// clears its cause. A check that serves nothing is over; RETI and new requests ask again.
sint32 QVCoProc8051::PollInterrupts() {
    if (mbIntDelay) {
        mbIntDelay = false;
        return -1;
    }
    if (mIE & 0x80) {
        const uint8 pending = mIE & mIntRequests & 0x1F;
        uint8 chosen = pending & mIP;
        if (!chosen || (mInService & 2))
            chosen = mInService ? 0 : (uint8)(pending & ~mIP);
        if (chosen)
            return std::countr_zero(chosen);
    }
    mbIntCheck = false;
    return -1;
}

// The forced LCALL to the source's vector; the caller has charged its two machine cycles.
void QVCoProc8051::EnterInterrupt(uint32 source) {
    mbIntCheck = false;
    mInService |= (mIP >> source) & 1 ? 2 : 1;
    mbIntTaken = true;
    Call(kInterruptVectors[source]);
}

// The receiver loads SBUF only while RI is clear: a byte arriving before the firmware has taken
// the last one is lost (overrun), and SBUF keeps the byte RI announces.
void QVCoProc8051::ReceiveSerialByte(uint8 value) {
    if (!(mSCON & 0x01)) {
        mSBUF = value;
        mSCON |= 0x01;
        RaiseRequest(0x10);
    }
}

void QVCoProc8051::SendSerialByteDone() {
    if (!(mSCON & 0x02)) {
        mSCON |= 0x02;
        RaiseRequest(0x10);
    }
}

// ---- stack ----------------------------------------------------------------------------------

// Internal RAM ends at 0x7F: pushes above it are lost and pops from there read 0.
void QVCoProc8051::Push(uint8 value) {
    ++mSP;
    if (mSP < 0x80)
        mRAM[mSP] = value;
}

uint8 QVCoProc8051::Pop() {
    const uint8 v = mSP < 0x80 ? mRAM[mSP] : 0;
    --mSP;
    return v;
}

void QVCoProc8051::Call(uint16 target) {
    Push((uint8)mPC);
    Push((uint8)(mPC >> 8));
    mPC = target;
}

// ---- timer 0 --------------------------------------------------------------------------------

// While TR0 is set the 13-bit count TH0:TL0 (five bits of TL0) is not stored cycle by cycle:
// reads derive it from the time at which it overflows next. A write to the timer first folds the
// cycles since the last write into the stored count, so the stored and the derived counts agree,
// and TF0 is set on the same 13-bit overflow that TCON reads report.
void QVCoProc8051::SyncTimer0() {
    const uint32 now = Now();
    if (mTCON & 0x10) {
        const uint32 sum = (mTH0 & 0xFF) * 32 + (mTL0 & 0x1F) + (now - mTimer0LastUpdate);
        if (sum >= kTimer0Period)
            mTCON |= 0x20;
        mTH0 = (sum >> 5) & 0xFF;
        mTL0 = (mTL0 & 0xE0) | (sum & 0x1F);
    }
    mTimer0LastUpdate = now;
}

void QVCoProc8051::RebaseTimer0() {
    mTimer0OverflowTime = Now() - ((mTH0 & 0xFF) * 32 + (mTL0 & 0x1F)) + kTimer0Period;
}

// ---- direct addresses and special function registers ----------------------------------------

uint8 QVCoProc8051::ReadDirect(uint8 address) {
    return address < 0x80 ? mRAM[address] : ReadSFR(address);
}

// Read-modify-write instructions read the port latches, not the pins.
uint8 QVCoProc8051::ReadDirectRMW(uint8 address) {
    switch (address) {
        case 0x80:
            return mP0;
        case 0x90:
            return mP1;
        case 0xA0:
            return mP2;
        case 0xB0:
            return 0xFF;
        default:
            return ReadDirect(address);
    }
}

void QVCoProc8051::WriteDirect(uint8 address, uint8 value) {
    if (address < 0x80)
        mRAM[address] = value;
    else
        WriteSFR(address, value);
}

uint8 QVCoProc8051::ReadSFR(uint8 address) {
    switch (address) {
        case 0x80:  // P0
            return mPortRead(0, mP0);
        case 0x81:  // SP
            return mSP;
        case 0x82:  // DPL
            return (uint8)mDPTR;
        case 0x83:  // DPH
            return (uint8)(mDPTR >> 8);
        case 0x88: {  // TCON
            uint8 v = mTCON;
            if ((v & 0x30) == 0x10 && (sint32)(Now() - mTimer0OverflowTime) >= 0)
                v |= 0x20;
            return v;
        }
        case 0x8A:  // TL0
            if (mTCON & 0x10)
                return (uint8)((Now() - mTimer0OverflowTime) & 0x1F);
            return (uint8)mTL0;
        case 0x8C:  // TH0
            if (mTCON & 0x10)
                return (uint8)((Now() - mTimer0OverflowTime) >> 5);
            return (uint8)mTH0;
        case 0x90:  // P1
            return mPortRead(1, mP1);
        case 0x98:  // SCON
            return mSCON;
        case 0x99:  // SBUF
            return mSBUF;
        case 0xA0:  // P2: nothing outside drives its pins, so they follow the latch
            return mP2;
        case 0xA8:  // IE
            return mIE;
        case 0xB0:  // P3: T0 and T1 on bits 4 and 5
            return (uint8)(0xCF | (mT0Read() ? 0x10 : 0) | (mT1Read() ? 0x20 : 0));
        case 0xB8:  // IP
            return mIP;
        case 0xD0:  // PSW, with the parity of A in bit 0
            return (uint8)((mPSW & 0xFE) | (std::popcount(mA) & 1));
        case 0xE0:  // ACC
            return mA;
        case 0xF0:  // B
            return mB;
        default:
            return 0;
    }
}

void QVCoProc8051::WriteSFR(uint8 address, uint8 value) {
    switch (address) {
        case 0x80:  // P0
            if (mP0 != value) {
                mP0 = value;
                mPortWrite(0, value);
            }
            break;
        case 0x81:  // SP
            mSP = value;
            break;
        case 0x82:  // DPL
            mDPTR = (uint16)((mDPTR & 0xFF00) | value);
            break;
        case 0x83:  // DPH
            mDPTR = (uint16)((mDPTR & 0x00FF) | (value << 8));
            break;
        case 0x88: {  // TCON: the overflow time moves only when TR0 or TF0 changes
            SyncTimer0();
            const uint8 old = mTCON;
            mTCON = value;
            if ((old ^ value) & 0x30)
                RebaseTimer0();
            break;
        }
        case 0x8A:  // TL0
            SyncTimer0();
            mTL0 = value;
            RebaseTimer0();
            break;
        case 0x8C:  // TH0
            SyncTimer0();
            mTH0 = value;
            RebaseTimer0();
            break;
        case 0x90:  // P1
            if (mP1 != value) {
                mP1 = value;
                mPortWrite(1, value);
            }
            break;
        case 0x98:  // SCON: the serial request is RI | TI, also when the firmware sets them
            mSCON = value;
            if (value & 0x03)
                RaiseRequest(0x10);
            else
                mIntRequests &= (uint8)~0x10;
            break;
        case 0x99:  // SBUF
            mSerialXmit(value);
            break;
        case 0xA0:  // P2: a latch for the high address byte of MOVX @Ri
            mP2 = value;
            break;
        case 0xA8:  // IE
            mIE = value;
            mbIntCheck = true;
            mbIntDelay = true;
            break;
        case 0xB8:  // IP
            mIP = value;
            mbIntCheck = true;
            mbIntDelay = true;
            break;
        case 0xD0:  // PSW
            SetPSW(value);
            break;
        case 0xE0:  // ACC
            mA = value;
            break;
        case 0xF0:  // B
            mB = value;
            break;
        default:
            break;
    }
}

// Bit addresses below 0x80 lie in RAM 0x20-0x2F; from 0x80 up they name bits of the SFRs whose
// address is a multiple of 8.
bool QVCoProc8051::ReadBit(uint8 bit) {
    const uint8 address = bit < 0x80 ? (uint8)(0x20 + (bit >> 3)) : (uint8)(bit & 0xF8);
    return (ReadDirect(address) >> (bit & 7)) & 1;
}

// Bit writes are read-modify-write: a port bit write keeps the other latch bits.
void QVCoProc8051::WriteBit(uint8 bit, bool value) {
    const uint8 address = bit < 0x80 ? (uint8)(0x20 + (bit >> 3)) : (uint8)(bit & 0xF8);
    const uint8 mask = (uint8)(1 << (bit & 7));
    const uint8 v = ReadDirectRMW(address);
    WriteDirect(address, value ? (uint8)(v | mask) : (uint8)(v & ~mask));
}
