// An MC6809 running a peripheral's firmware. The owning device maps its 64 KB through the read
// and write tables (coprocmemorymap.h), resets it, grants it cycles with AddCycles and calls Run,
// which interprets the micro-operation programs of the decode tables one cycle at a time and may
// stop in the middle of an instruction; the next Run continues there.
//
// The debugger reaches it through the shape every co-processor core shares: execution state,
// history ring and breakpoint map. The interrupt inputs are the IRQ and FIRQ levels and the NMI
// edge; NMI stays disarmed after a reset until an instruction first writes S.
#pragma once

#include <base/types.h>
#include <cpu/coproc/coproc6809decode.h>
#include <cpu/coproc/coprocmemorymap.h>

class IQVCPUBreakpointHandler;
struct QVCPUExecState;
struct QVCPUHistoryEntry;

class QVCoProc6809 {
public:
    static constexpr uint32 kHistoryLength = 131072;  // records in a history ring

    // Nothing is mapped: the owner fills the tables (QVCoProcMemoryMapView::Clear first) and
    // resets the core before the first Run.
    QVCoProc6809();

    QVCoProc6809(const QVCoProc6809&) = delete;
    QVCoProc6809& operator=(const QVCoProc6809&) = delete;

    QVCoProcMemoryMapView GetMemoryMapView() { return {mReadMap, mWriteMap, nullptr}; }
    const uintptr* GetReadMap() const { return mReadMap; }
    const uintptr* GetWriteMap() const { return mWriteMap; }
    const QVCPUDecoderTables6809& GetDecoderTables() const { return mDecoderTables; }

    // A ring of kHistoryLength records, or null. Record n goes to entry n % kHistoryLength.
    void SetHistoryBuffer(QVCPUHistoryEntry* ring);
    QVCPUHistoryEntry* GetHistoryBuffer() const { return mpHistory; }
    uint32 GetHistoryCounter() const { return mHistoryCounter; }

    // 65,536 flags by address, or null. At a flagged instruction start the handler is asked;
    // true stops Run there with the rest of the grant unused.
    void SetBreakpointMap(const bool* map, IQVCPUBreakpointHandler* handler);

    void GetExecState(QVCPUExecState& state) const;
    // A new PC abandons the instruction in flight (also a jam); CC is taken without making a
    // masked interrupt due.
    void SetExecState(const QVCPUExecState& state);

    // CC with the interrupt re-check that instructions writing CC make.
    void SetCC(uint8 cc);

    uint8 GetA() const { return mA; }
    uint8 GetB() const { return mB; }
    uint8 GetCC() const { return mCC; }
    uint8 GetDP() const { return mDP; }
    uint16 GetX() const { return mX; }
    uint16 GetY() const { return mY; }
    uint16 GetS() const { return mS; }
    uint16 GetU() const { return mU; }
    uint16 GetPC() const { return mPC; }
    uint16 GetInsnPC() const { return mInsnPC; }

    // Interrupt inputs, between two Run calls or from a memory handler. IRQ and FIRQ are levels;
    // NMI is an edge latched until it is taken.
    void AssertIrq();
    void NegateIrq() { mIrqLine = 0; }
    void AssertFirq();
    void NegateFirq() { mFirqLine = 0; }
    void AssertNmi();

    // Registers cleared (CC keeps its flags), then the warm reset.
    void ColdReset();
    // PC from the vector at $FFFE, I and F set, DP cleared, NMI disarmed; takes no cycles.
    void WarmReset();

    // Time: the owner grants n cycles with AddCycles and calls Run, which returns when they are
    // used up or a breakpoint stops the core (cycles left above 0). The current time is the
    // base minus the cycles left; memory handlers see the time of the cycle's start.
    void AddCycles(uint32 n) {
        mCyclesLeft += (sint32)n;
        mCycleBase += n;
    }
    sint32 GetCyclesLeft() const { return mCyclesLeft; }
    uint32 GetTime() const { return mCycleBase - (uint32)mCyclesLeft; }

    void Run();

private:
    // The start programs outside the heap: an instruction start with and without a breakpoint
    // test.
    static const uint8 kInitialState;
    static const uint8 kInitialStateNoBreak;

    uint8 ReadByte(uint16 address);
    uint8 DebugReadByte(uint16 address) const;
    uint8 ReadByteSlow(uintptr node, uint32 address);
    void WriteByteSlow(uintptr node, uint32 address, uint8 value);
    bool CheckBreakpoint();
    const uint8* TakeInterrupt(bool afterCwai);
    uint16& IndexRegister(uint32 postbyte);
    void ArmNmi();
    void RecordInterrupt(bool irq, bool nmi);
    const uint8* RegenerateDecodeTables();
    void AddHistory();
    const uint8* GetStartState() const;
    uint16 ReadTransferRegister(uint32 code) const;
    void WriteTransferRegister(uint32 code, uint16 value);

    uint8 mA = 0;
    uint8 mB = 0;
    uint8 mCC = 0;
    uint8 mDP = 0;
    uint16 mX = 0;
    uint16 mY = 0;
    uint16 mS = 0;
    uint16 mU = 0;
    uint32 mData = 0;
    uint16 mAddr = 0;
    uint16 mPC = 0;
    uint16 mInsnPC = 0;

    sint32 mCyclesLeft = 0;
    uint32 mCycleBase = 0;

    const uint8* mpNextState = nullptr;
    const uint8* mpIndexReturn = nullptr;

    uint8 mIntCheck = 0;
    uint8 mIrqLine = 0;
    uint8 mFirqLine = 0;
    uint8 mNmiLatch = 0;
    uint8 mNmiArmed = 0;
    uint8 mHistoryIrqMark = 0;
    uint8 mHistoryNmiMark = 0;
    bool mbTablesDirty = false;

    const bool* mpBreakpointMap = nullptr;
    IQVCPUBreakpointHandler* mpBreakpointHandler = nullptr;

    QVCPUHistoryEntry* mpHistory = nullptr;
    uint32 mHistoryCounter = 0;

    uintptr mReadMap[256] = {};
    uintptr mWriteMap[256] = {};

    QVCPUDecoderTables6809 mDecoderTables = {};
};
