// An MCS-48 (8048 family) microcontroller running a peripheral's firmware (printers, modems,
// disk drives). It executes whole instructions against a budget of machine cycles that the
// owner grants; an instruction that does not fit is carried into the next grant. Internal RAM,
// the timer/counter and the interrupt logic live here; ports, the data bus, external RAM, the
// 8243 port expander and the T0/T1 inputs are reached through callbacks the owner installs.
//
// The debugger reaches it through the shape every co-processor core shares: execution state,
// history ring and breakpoint map.
#pragma once

#include <base/function.h>
#include <base/types.h>
#include <cpu/coproc/coprocgrant.h>

class IQVCPUBreakpointHandler;
struct QVCPUExecState;
struct QVCPUHistoryEntry;

class QVCoProc8048 {
public:
    static constexpr uint32 kHistoryLength = 131072;  // records in a history ring
    static constexpr uint32 kTimerPeriod = 8192;      // 256 counts of the divide-by-32 prescaler

    // Instruction length in bytes and duration in machine cycles, by opcode.
    static const uint8 kInsnBytes[256];
    static const uint8 kInsnCycles[256];

    QVCoProc8048();

    QVCoProc8048(const QVCoProc8048&) = delete;
    QVCoProc8048& operator=(const QVCoProc8048&) = delete;

    // Two caller-owned 2 KB program images, selected by the bank bit (A11). Both must be valid;
    // a chip with 2 KB of program memory passes the same image twice.
    void SetProgramBanks(const void* bank0, const void* bank1);

    // A ring of kHistoryLength records, or null. Record n goes to entry n % kHistoryLength.
    void SetHistoryBuffer(QVCPUHistoryEntry* ring);
    QVCPUHistoryEntry* GetHistoryBuffer() const { return mpHistory; }
    uint32 GetHistoryCounter() const { return mHistoryCounter; }

    // 4,096 flags indexed by bank * 2048 + PC, or null. At a flagged instruction the handler is
    // asked with that address; true stops Run before the instruction.
    void SetBreakpointMap(const bool* map, IQVCPUBreakpointHandler* handler);

    // Callbacks. Ports: 0 = P1, 1 = P2; the read callback gets the port's latch. The expander
    // callbacks serve MOVD, ORLD and ANLD with port 4-7; the write callback gets the 8243's
    // operation code (1 write, 2 OR, 3 AND) and the low nibble of A.
    void SetT0ReadHandler(kqfunction<bool()> fn) { mT0Read = fn; }
    void SetT1ReadHandler(kqfunction<bool()> fn) { mT1Read = fn; }
    void SetT1CountEnableHandler(kqfunction<void(bool)> fn) { mT1CountEnable = fn; }
    void SetXRAMReadHandler(kqfunction<uint8(uint8)> fn) { mXRAMRead = fn; }
    void SetXRAMWriteHandler(kqfunction<void(uint8, uint8)> fn) { mXRAMWrite = fn; }
    void SetPortReadHandler(kqfunction<uint8(uint8, uint8)> fn) { mPortRead = fn; }
    void SetPortWriteHandler(kqfunction<void(uint8, uint8)> fn) { mPortWrite = fn; }
    void SetBusReadHandler(kqfunction<uint8()> fn) { mBusRead = fn; }
    void SetBusWriteHandler(kqfunction<void(uint8)> fn) { mBusWrite = fn; }
    void SetExpanderReadHandler(kqfunction<uint8(uint8)> fn) { mExpanderRead = fn; }
    void SetExpanderWriteHandler(kqfunction<void(uint8, uint8, uint8)> fn) { mExpanderWrite = fn; }

    // Internal RAM, for debuggers.
    uint8 ReadByte(uint8 address) const { return mRAM[address]; }
    void WriteByte(uint8 address, uint8 value) { mRAM[address] = value; }
    // The 256 bytes themselves, for a debugger's memory page.
    uint8* GetRAM() { return mRAM; }

    void GetExecState(QVCPUExecState& state) const;
    void SetExecState(const QVCPUExecState& state);

    void ColdReset();
    void WarmReset();

    // The external interrupt input (a level).
    void AssertIrq();
    void NegateIrq();
    // A falling edge on T1: counts while the counter mode is on.
    void AssertHighToLowT1();

    // Grants n machine cycles; Run spends them. Cycles left above 0 after Run means a
    // breakpoint stopped the core.
    void AddCycles(uint32 n) {
        mCyclesLeft += (sint32)n;
        mCycleBase += n;
    }
    void Run();
    // Lets n cycles pass without running an instruction, for an owner that knows the core sits
    // in a jump to itself whose condition holds until something outside changes. Refused (false,
    // nothing done) off an instruction boundary, with an interrupt that could be taken, the timer
    // interrupt enabled or history being kept.
    bool SkipIdleCycles(uint32 n);

    sint32 GetCyclesLeft() const { return mCyclesLeft; }
    uint32 GetCarriedCycles() const { return mCarriedCycles; }
    uint32 GetTick() const { return mCycleBase - (uint32)mCyclesLeft; }
    uint32 GetNextInsnCycles() const { return mNextInsnCycles; }

    uint8 GetA() const { return mA; }
    uint8 GetPSW() const { return mPSW; }
    uint16 GetPC() const { return (uint16)((mBankBit << 11) | mPC); }
    uint8 GetP1() const { return mP1; }
    uint8 GetP2() const { return mP2; }
    uint8 GetBusLatch() const { return mBusLatch; }
    bool GetF1() const { return mbF1; }
    bool GetTimerFlag() const { return mbTF; }
    bool IsT0ClockEnabled() const { return mbT0ClockOut; }
    // T as the chip would read it now (brought up to date while the timer runs).
    uint8 GetT() const;

private:
    uint8 Fetch(uint16 pc) const { return mpProgram[pc & 0x7FF]; }
    uint8& Reg(uint32 r) { return mRAM[mRegBank + r]; }
    uint32 Now() const { return mCycleBase - (uint32)mCyclesLeft; }

    // Notes the cycles of what runs next; false when the grant does not hold them.
    bool Fits(uint32 cycles) {
        mNextInsnCycles = cycles;
        return QVCoProcGrantHolds(cycles, mCyclesLeft, mCarriedCycles);
    }

    void Execute(uint8 opcode, uint8 operand);
    void AddHistory(uint8 opcode, uint8 operand);
    void SelectProgramBank();
    void SetPSW(uint8 psw);
    void Push();
    void Pop(bool restorePSW);
    void TakeInterrupt(uint8 vector);
    void EnterInterrupt();
    void TakePendingTimerInterrupt();
    void CheckInterruptsAfterReturn();
    bool UpdateTimer();
    void RebaseTimer();
    void CountOverflow();
    void WritePort(uint32 port, uint8 value);
    void JumpInPage(bool taken, uint8 operand);

    uint32 mNextInsnCycles = 4;
    uint8 mA = 0;
    uint8 mPSW = 0x08;
    uint8 mRegBank = 0;

    const uint8* mpProgramBanks[2] = {};
    const uint8* mpProgram = nullptr;

    uint8 mT = 0;
    uint8 mP1 = 0xFF;
    uint8 mP2 = 0xFF;
    uint8 mBusLatch = 0xFF;

    uint8 mDBF = 0;
    uint8 mBankBit = 0;
    bool mbEnI = false;
    bool mbEnTCNTI = false;
    bool mbTF = false;
    bool mbCounterMode = false;
    bool mbF1 = false;
    bool mbIntAllowed = true;
    bool mbIrqLine = false;
    bool mbExtIntPending = false;
    bool mbTimerIntPending = false;
    bool mbIntTaken = false;
    uint8 mEntryVector = 0;  // an interrupt taken whose forced CALL has not run yet
    bool mbTimerRunning = false;
    bool mbT0ClockOut = false;

    uint16 mPC = 0;

    sint32 mCyclesLeft = 0;
    uint32 mCycleBase = 0;
    uint32 mCarriedCycles = 0;
    uint32 mNextOverflowTime = 0;

    const bool* mpBreakpointMap = nullptr;
    IQVCPUBreakpointHandler* mpBreakpointHandler = nullptr;

    QVCPUHistoryEntry* mpHistory = nullptr;
    uint32 mHistoryCounter = 0;

    kqfunction<bool()> mT0Read;
    kqfunction<bool()> mT1Read;
    kqfunction<void(bool)> mT1CountEnable;
    kqfunction<uint8(uint8)> mXRAMRead;
    kqfunction<void(uint8, uint8)> mXRAMWrite;
    kqfunction<uint8(uint8, uint8)> mPortRead;
    kqfunction<void(uint8, uint8)> mPortWrite;
    kqfunction<uint8()> mBusRead;
    kqfunction<void(uint8)> mBusWrite;
    kqfunction<uint8(uint8)> mExpanderRead;
    kqfunction<void(uint8, uint8, uint8)> mExpanderWrite;

    uint8 mRAM[256] = {};
};
