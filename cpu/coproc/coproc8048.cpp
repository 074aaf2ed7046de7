// The 8048 outside its instruction loop: construction, resets, the debugger's register
// exchange, the stack, interrupt entry and the timer/counter.
#include <cpu/coproc/coproc8048.h>
#include <cpu/cpuexecstate.h>

#include <cstring>

QVCoProc8048::QVCoProc8048() {
    // T0 and T1 read high when nothing drives them; the other defaults are an unconnected bus,
    // ports that read back their latches and an absent external RAM and expander.
    mT0Read = [] { return true; };
    mT1Read = [] { return true; };
    mT1CountEnable = [](bool) {};
    mXRAMRead = [](uint8) -> uint8 { return 0xFF; };
    mXRAMWrite = [](uint8, uint8) {};
    mPortRead = [](uint8, uint8 latch) { return latch; };
    mPortWrite = [](uint8, uint8) {};
    mBusRead = []() -> uint8 { return 0xFF; };
    mBusWrite = [](uint8) {};
    mExpanderRead = [](uint8) -> uint8 { return 0x0F; };
    mExpanderWrite = [](uint8, uint8, uint8) {};
}

void QVCoProc8048::SetProgramBanks(const void* bank0, const void* bank1) {
    mpProgramBanks[0] = (const uint8*)bank0;
    mpProgramBanks[1] = (const uint8*)bank1;
    SelectProgramBank();
}

void QVCoProc8048::SelectProgramBank() {
    mpProgram = mpProgramBanks[mBankBit];
}

void QVCoProc8048::SetHistoryBuffer(QVCPUHistoryEntry* ring) {
    mpHistory = ring;
}

void QVCoProc8048::SetBreakpointMap(const bool* map, IQVCPUBreakpointHandler* handler) {
    mpBreakpointMap = map;
    mpBreakpointHandler = handler;
}

// ---- registers ------------------------------------------------------------------------------

// Bit 3 of PSW always reads 1; bit 4 selects the register bank (RB1 at RAM 24-31).
void QVCoProc8048::SetPSW(uint8 psw) {
    mPSW = psw | 0x08;
    mRegBank = (mPSW & 0x10) ? 24 : 0;
}

void QVCoProc8048::GetExecState(QVCPUExecState& state) const {
    memset(&state, 0, sizeof state);
    state.mPC = GetPC();
    state.mA = mA;
    state.mP = mPSW;
    state.m8048_P1 = mP1;
    state.m8048_P2 = mP2;
    memcpy(state.m8048_Regs[0], mRAM, 8);
    memcpy(state.m8048_Regs[1], mRAM + 16, 8);
    state.mbAtInsnStep = true;
}

void QVCoProc8048::SetExecState(const QVCPUExecState& state) {
    mPC = state.mPC & 0x7FF;
    mBankBit = (state.mPC >> 11) & 1;
    SelectProgramBank();
    mA = state.mA;
    SetPSW(state.mP);
    memcpy(mRAM, state.m8048_Regs[0], 8);
    memcpy(mRAM + 16, state.m8048_Regs[1], 8);
}

void QVCoProc8048::ColdReset() {
    memset(mRAM, 0, sizeof mRAM);
    mA = 0;
    mT = 0;
    WarmReset();
}

// The IRQ line and the pending flags are left alone; the data bus floats again.
void QVCoProc8048::WarmReset() {
    SetPSW(0x08);
    mPC = 0;
    mbF1 = false;
    mbIntAllowed = true;
    mEntryVector = 0;
    mDBF = 0;
    mBankBit = 0;
    mbEnI = false;
    mbEnTCNTI = false;
    mbTF = false;
    mbT0ClockOut = false;
    SelectProgramBank();
    mbTimerRunning = false;
    if (mbCounterMode) {
        mbCounterMode = false;
        mT1CountEnable(false);
    }
    mBusLatch = 0xFF;
    mP1 = 0xFF;
    mP2 = 0xFF;
    mPortWrite(0, 0xFF);
    mPortWrite(1, 0xFF);
    mNextInsnCycles = 4;
}

// ---- stack and interrupts -------------------------------------------------------------------

// A stack entry holds PC bits 0-7, then PC bits 8-10, the bank bit and PSW bits 4-7; the
// stack pointer in PSW bits 0-2 wraps after eight entries, overwriting the first.
void QVCoProc8048::Push() {
    const uint32 sp = mPSW & 7;
    mRAM[8 + 2 * sp] = (uint8)mPC;
    mRAM[9 + 2 * sp] = (uint8)(((mPC >> 8) & 7) | (mBankBit << 3) | (mPSW & 0xF0));
    mPSW = (uint8)((mPSW & 0xF8) | ((sp + 1) & 7));
}

void QVCoProc8048::Pop(bool restorePSW) {
    const uint32 sp = (mPSW - 1) & 7;
    const uint8 lo = mRAM[8 + 2 * sp];
    const uint8 hi = mRAM[9 + 2 * sp];
    mPC = (uint16)(lo | ((hi & 7) << 8));
    mBankBit = (hi >> 3) & 1;
    SelectProgramBank();
    if (restorePSW)
        SetPSW((uint8)((hi & 0xF0) | sp));
    else
        mPSW = (uint8)((mPSW & 0xF8) | sp);
}

// Further interrupts are held off until RETR from here on.
void QVCoProc8048::TakeInterrupt(uint8 vector) {
    mbIntAllowed = false;
    mEntryVector = vector;
    EnterInterrupt();
}

// The forced CALL takes two machine cycles like any instruction; when the grant does not hold
// them, it waits for the next grant. The routine runs in bank 0, and while it runs the chip holds
// A11 at 0: a JMP or CALL in it stays in bank 0 whatever DBF says (DBF itself is kept), until
// RETR restores the bank from the stack.
void QVCoProc8048::EnterInterrupt() {
    if (!Fits(2))
        return;
    mCyclesLeft -= 2;
    mbIntTaken = true;
    Push();
    mBankBit = 0;
    SelectProgramBank();
    mPC = mEntryVector;
    mEntryVector = 0;
}

void QVCoProc8048::TakePendingTimerInterrupt() {
    if (mbTimerIntPending && mbIntAllowed) {
        mbTimerIntPending = false;
        TakeInterrupt(7);
    }
}

// After RETR a still asserted external line wins over a pending timer interrupt.
void QVCoProc8048::CheckInterruptsAfterReturn() {
    if (mbEnI && mbIrqLine)
        TakeInterrupt(3);
    else if (mbEnTCNTI && mbTimerIntPending) {
        mbTimerIntPending = false;
        TakeInterrupt(7);
    }
}

bool QVCoProc8048::SkipIdleCycles(uint32 n) {
    if (mCyclesLeft > 0 || mCarriedCycles || mEntryVector || mbExtIntPending || mbTimerIntPending || mbEnTCNTI ||
        mpHistory || (mbEnI && mbIrqLine))
        return false;
    mCycleBase += n;
    return true;
}

void QVCoProc8048::AssertIrq() {
    mbIrqLine = true;
    if (mbEnI)
        mbExtIntPending = true;
}

void QVCoProc8048::NegateIrq() {
    mbIrqLine = false;
}

// ---- timer and counter ----------------------------------------------------------------------

// In timer mode T is not counted cycle by cycle: the prescaler divides by 32 in step with
// absolute time, so T follows from the time of the next overflow, which lies at most one
// period ahead. Catching up covers every period that elapsed since the last check: the flag
// and the interrupt request are single bits however many overflows they stand for.
bool QVCoProc8048::UpdateTimer() {
    const uint32 now = Now();
    bool overflow = false;
    if ((sint32)(now - mNextOverflowTime) >= 0) {
        overflow = true;
        mNextOverflowTime += ((now - mNextOverflowTime) / kTimerPeriod + 1) * kTimerPeriod;
        mbTF = true;
        if (mbEnTCNTI)
            mbTimerIntPending = true;
    }
    mT = (uint8)((now - mNextOverflowTime) >> 5);
    return overflow;
}

// T counts on at the next multiple of 32 cycles, wherever in the prescaler period T was loaded.
void QVCoProc8048::RebaseTimer() {
    mNextOverflowTime = (Now() & ~(uint32)31) - (uint32)mT * 32 + kTimerPeriod;
}

uint8 QVCoProc8048::GetT() const {
    if (mbTimerRunning && !mbCounterMode)
        return (uint8)((Now() - mNextOverflowTime) >> 5);
    return mT;
}

void QVCoProc8048::AssertHighToLowT1() {
    if (!mbCounterMode)
        return;
    if (++mT == 0)
        CountOverflow();
}

void QVCoProc8048::CountOverflow() {
    mbTF = true;
    if (mbEnTCNTI)
        mbTimerIntPending = true;
}
