// An MCS-51 (8051) microcontroller running a peripheral's firmware (a printer's controller).
// Like the 8048 core it executes whole instructions against a budget of machine cycles that
// the owner grants, carrying an instruction that does not fit into the next grant. It models
// the special function registers the firmware uses: ports P0-P3, timer 0 in its 13-bit mode,
// the serial port's SCON and SBUF, and the interrupt enable and priority registers; external
// RAM, ports, the T0/T1 pins and the serial line are reached through callbacks.
#pragma once

#include <base/function.h>
#include <base/types.h>
#include <cpu/coproc/coprocgrant.h>

class IQVCPUBreakpointHandler;
struct QVCPUExecState;
struct QVCPUHistoryEntry;

class QVCoProc8051 {
public:
    static constexpr uint32 kHistoryLength = 131072;  // records in a history ring
    static constexpr uint32 kTimer0Period = 8192;     // the 13-bit counter of timer 0

    // Instruction length in bytes and duration in machine cycles, by opcode.
    static const uint8 kInsnBytes[256];
    static const uint8 kInsnCycles[256];
    // By interrupt request bit: external 0, timer 0, external 1, timer 1, serial.
    static const uint16 kInterruptVectors[5];

    QVCoProc8051();

    QVCoProc8051(const QVCoProc8051&) = delete;
    QVCoProc8051& operator=(const QVCoProc8051&) = delete;

    // The caller-owned program image; the core reads it at any 16-bit address, so it must span
    // 64 KB.
    void SetProgramROM(const void* rom) { mpROM = (const uint8*)rom; }

    void SetHistoryBuffer(QVCPUHistoryEntry* ring) { mpHistory = ring; }
    QVCPUHistoryEntry* GetHistoryBuffer() const { return mpHistory; }
    uint32 GetHistoryCounter() const { return mHistoryCounter; }

    // 65,536 flags indexed by PC, or null; true from the handler stops Run before the
    // instruction.
    void SetBreakpointMap(const bool* map, IQVCPUBreakpointHandler* handler) {
        mpBreakpointMap = map;
        mpBreakpointHandler = handler;
    }

    // Callbacks. Ports: 0 = P0, 1 = P1; the read callback gets the port's latch and returns the
    // pins. External RAM gets DPTR for the @DPTR forms and, for the @Ri forms, R0/R1 with the P2
    // latch as the high byte (the chip drives P2 from its latch during those cycles).
    void SetT0ReadHandler(kqfunction<bool()> fn) { mT0Read = fn; }
    void SetT1ReadHandler(kqfunction<bool()> fn) { mT1Read = fn; }
    void SetXRAMReadHandler(kqfunction<uint8(uint16)> fn) { mXRAMRead = fn; }
    void SetXRAMWriteHandler(kqfunction<void(uint16, uint8)> fn) { mXRAMWrite = fn; }
    void SetPortReadHandler(kqfunction<uint8(uint8, uint8)> fn) { mPortRead = fn; }
    void SetPortWriteHandler(kqfunction<void(uint8, uint8)> fn) { mPortWrite = fn; }
    void SetBusReadHandler(kqfunction<uint8()> fn) { mBusRead = fn; }
    void SetSerialXmitHandler(kqfunction<void(uint8)> fn) { mSerialXmit = fn; }

    // Internal RAM, for debuggers.
    uint8 ReadByte(uint8 address) const { return mRAM[address]; }
    void WriteByte(uint8 address, uint8 value) { mRAM[address] = value; }

    void GetExecState(QVCPUExecState& state) const;
    void SetExecState(const QVCPUExecState& state);

    void ColdReset();
    void WarmReset();

    // Asks for (or withdraws the request for) an interrupt check at the next instruction
    // boundary; the request bits stay as they are.
    void AssertIrq() { mbIntCheck = true; }
    void NegateIrq() { mbIntCheck = false; }

    // The serial port, driven by the owner's scheduler between Run calls: a received byte lands
    // in SBUF and sets RI, unless RI is still set (the byte is lost, as on the chip); the end of a
    // transmission sets TI.
    void ReceiveSerialByte(uint8 value);
    void SendSerialByteDone();

    // Grants n machine cycles; Run spends them. Cycles left above 0 after Run means a
    // breakpoint stopped the core.
    void AddCycles(uint32 n) {
        mCyclesLeft += (sint32)n;
        mCycleBase += n;
    }
    void Run();

    sint32 GetCyclesLeft() const { return mCyclesLeft; }
    uint32 GetCarriedCycles() const { return mCarriedCycles; }
    uint32 GetTick() const { return mCycleBase - (uint32)mCyclesLeft; }
    uint32 GetNextInsnCycles() const { return mNextInsnCycles; }

    uint16 GetPC() const { return mPC; }
    uint8 GetA() const { return mA; }
    uint8 GetB() const { return mB; }
    uint8 GetPSW() const { return mPSW; }
    uint8 GetSP() const { return mSP; }
    uint16 GetDPTR() const { return mDPTR; }
    uint8 GetP0() const { return mP0; }
    uint8 GetP1() const { return mP1; }
    uint8 GetP2() const { return mP2; }
    uint8 GetSCON() const { return mSCON; }
    uint8 GetIE() const { return mIE; }
    uint8 GetIP() const { return mIP; }
    uint8 GetInterruptRequests() const { return mIntRequests; }
    // Priority levels with a routine in service: bit 0 low, bit 1 high.
    uint8 GetInterruptsInService() const { return mInService; }

private:
    uint8& Reg(uint32 r) { return mRAM[mRegBank + r]; }
    uint32 Now() const { return mCycleBase - (uint32)mCyclesLeft; }

    // Notes the cycles of what runs next; false when the grant does not hold them.
    bool Fits(uint32 cycles) {
        mNextInsnCycles = cycles;
        return QVCoProcGrantHolds(cycles, mCyclesLeft, mCarriedCycles);
    }

    void Execute(uint8 opcode);
    void AddHistory(uint8 opcode);
    sint32 PollInterrupts();
    void EnterInterrupt(uint32 source);
    void RaiseRequest(uint8 bit);
    void Push(uint8 value);
    uint8 Pop();
    void Call(uint16 target);
    void SetPSW(uint8 psw);

    uint8 ReadDirect(uint8 address);
    uint8 ReadDirectRMW(uint8 address);
    void WriteDirect(uint8 address, uint8 value);
    uint8 ReadSFR(uint8 address);
    void WriteSFR(uint8 address, uint8 value);
    uint8 ReadIndirect(uint8 address) const { return address < 0x80 ? mRAM[address] : 0; }
    void WriteIndirect(uint8 address, uint8 value) {
        if (address < 0x80)
            mRAM[address] = value;
    }
    bool ReadBit(uint8 bit);
    void WriteBit(uint8 bit, bool value);
    void SyncTimer0();
    void RebaseTimer0();

    uint32 mNextInsnCycles = 4;
    uint8 mA = 0;
    uint8 mB = 0;
    uint8 mPSW = 0;
    uint8 mSP = 7;
    uint16 mDPTR = 0;
    uint8 mRegBank = 0;
    const uint8* mpROM = nullptr;

    uint8 mTCON = 0;
    uint32 mTH0 = 0;
    uint32 mTL0 = 0;
    uint8 mP0 = 0xFF;
    uint8 mP1 = 0xFF;
    uint8 mP2 = 0xFF;
    uint8 mIE = 0;
    uint8 mIP = 0;
    uint8 mIntRequests = 0;  // bit 4 (serial) is RI | TI
    uint8 mInService = 0;    // bit 0: a low-priority routine runs, bit 1: a high-priority one
    bool mbIntCheck = false;
    bool mbIntDelay = false;
    bool mbIntTaken = false;
    bool mbIntStepDone = false;  // this boundary's interrupt step ran before a breakpoint stop

    uint16 mPC = 0;
    sint32 mCyclesLeft = 0;
    uint32 mCycleBase = 0;
    uint32 mCarriedCycles = 0;
    uint32 mTimer0LastUpdate = 0;
    uint32 mTimer0OverflowTime = 0;

    uint8 mSCON = 0;
    uint8 mSBUF = 0;

    const bool* mpBreakpointMap = nullptr;
    IQVCPUBreakpointHandler* mpBreakpointHandler = nullptr;

    QVCPUHistoryEntry* mpHistory = nullptr;
    uint32 mHistoryCounter = 0;

    kqfunction<bool()> mT0Read;
    kqfunction<bool()> mT1Read;
    kqfunction<uint8(uint16)> mXRAMRead;
    kqfunction<void(uint16, uint8)> mXRAMWrite;
    kqfunction<uint8(uint8, uint8)> mPortRead;
    kqfunction<void(uint8, uint8)> mPortWrite;
    kqfunction<uint8()> mBusRead;
    kqfunction<void(uint8)> mSerialXmit;

    uint8 mRAM[256] = {};
};
