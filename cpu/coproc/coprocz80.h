// A Z80 running a peripheral's firmware (disk drives and other Z80-based devices). The owning
// device maps its 64 KB through the read and write tables (coprocmemorymap.h), supplies I/O
// ports, the interrupt vector and notifications through five callbacks, resets the core and
// grants it T-states; Run spends them by interpreting the micro-operation programs of the decode
// tables, and may stop in the middle of an instruction and resume there on the next grant.
//
// The debugger reaches it through the shape every co-processor core shares: execution state,
// history ring and breakpoint map.
#pragma once

#include <base/function.h>
#include <base/types.h>
#include <cpu/coproc/coprocmemorymap.h>
#include <cpu/coproc/coprocz80decode.h>

class IQVCPUBreakpointHandler;
struct QVCPUExecState;
struct QVCPUHistoryEntry;

class QVCoProcZ80 {
public:
    static constexpr uint32 kHistoryLength = 131072;  // records in a history ring

    // Nothing is mapped: the owner fills the tables (QVCoProcMemoryMapView::Clear first) and
    // calls ColdReset before the first Run.
    QVCoProcZ80();

    QVCoProcZ80(const QVCoProcZ80&) = delete;
    QVCoProcZ80& operator=(const QVCoProcZ80&) = delete;

    QVCoProcMemoryMapView GetMemoryMapView() { return {mReadMap, mWriteMap, nullptr}; }
    const uintptr* GetReadMap() const { return mReadMap; }
    const uintptr* GetWriteMap() const { return mWriteMap; }
    const QVCPUDecoderTablesZ80& GetDecoderTables() const { return mDecoderTables; }

    // Ports get the 8-bit port number: C for the (C) forms, the immediate byte for IN A,(n) and
    // OUT (n),A. The vector handler supplies the data-bus byte of an IM 2 acknowledge; the
    // acknowledge handler is called when RETI executes; the halt handler when HALT begins (true)
    // and ends (false). Defaults: ports read $FF, the vector is $00, the rest do nothing.
    void SetPortReadHandler(const kqfunction<uint8(uint8)>& fn) { mfnPortRead = fn; }
    void SetPortWriteHandler(const kqfunction<void(uint8, uint8)>& fn) { mfnPortWrite = fn; }
    void SetIntVectorHandler(const kqfunction<uint8()>& fn) { mfnIntVector = fn; }
    void SetIntAckHandler(const kqfunction<void()>& fn) { mfnIntAck = fn; }
    void SetHaltChangeHandler(const kqfunction<void(bool)>& fn) { mfnHaltChange = fn; }

    bool IsHalted() const;

    // A ring of kHistoryLength records, or null. Record n goes to entry n % kHistoryLength.
    void SetHistoryBuffer(QVCPUHistoryEntry* ring);
    QVCPUHistoryEntry* GetHistoryBuffer() const { return mpHistory; }
    uint32 GetHistoryCounter() const { return mHistoryCounter; }

    // 65,536 flags by address, or null. At a flagged instruction start the handler is asked;
    // true stops Run there with the rest of the grant unspent.
    void SetBreakpointMap(const bool* map, IQVCPUBreakpointHandler* handler);

    // IM, the wait counter and the interrupt state are not part of the record. A different PC
    // abandons the instruction in flight and resumes with an opcode fetch there.
    void GetExecState(QVCPUExecState& state) const;
    void SetExecState(const QVCPUExecState& state);

    uint16 GetPC() const { return mPC; }
    uint16 GetInsnPC() const { return mInsnPC; }
    uint8 GetIM() const { return mIM; }
    void SetIM(uint8 im) { mIM = im; }
    // The internal address latch that BIT b,(HL) shows in F bits 5 and 3.
    uint16 GetWZ() const { return mWZ; }
    void SetWZ(uint16 wz) { mWZ = wz; }
    // The Q latch at an instruction boundary: F when the last instruction wrote the flags, else
    // 0. SCF and CCF take flag bits 5 and 3 from it.
    uint8 GetQ() const { return mQ; }
    void SetQ(uint8 q) { mQ = q; }

    // The maskable interrupt is a level; the NMI input latches an edge.
    void AssertIrq();
    void NegateIrq();
    void AssertNmi();

    void ColdReset();
    void WarmReset();

    // The owner grants n T-states with AddCycles(n); Run spends them. Cycles left above 0 after
    // Run means a breakpoint stopped the core. The time is the cycle base minus cycles left.
    void AddCycles(uint32 n) {
        mCyclesLeft += (sint32)n;
        mCycleBase += n;
    }
    sint32 GetCyclesLeft() const { return mCyclesLeft; }
    uint32 GetTime() const { return mCycleBase - (uint32)mCyclesLeft; }
    void Run();

private:
    // The start programs outside the heap: an opcode fetch with and without a breakpoint test.
    static const uint8 kInitialStates[2];
    static constexpr const uint8* kInitialState = &kInitialStates[0];
    static constexpr const uint8* kInitialStateNoBreak = &kInitialStates[1];

    uint8 ReadByteSlow(uintptr node, uint32 address);
    uint8 DebugReadByte(uint16 address) const;
    void WriteByteSlow(uintptr node, uint32 address, uint8 value);
    bool CheckBreakpoint();
    void RegenerateDecodeTables();
    void AddHistory();
    const uint8* GetStartState() const;
    void RewriteHeap(uint8 from, uint8 to);

    uint32 mWait = 0;

    uint8 mF = 0;
    uint8 mA = 0;
    uint8 mQ = 0;      // F as the instruction in flight wrote it, 0 while it has written none
    uint8 mPrevQ = 0;  // Q of the previous instruction
    uint8 mC = 0;
    uint8 mB = 0;
    uint8 mE = 0;
    uint8 mD = 0;
    uint8 mL = 0;
    uint8 mH = 0;
    uint16 mIX = 0;
    uint16 mIY = 0;
    uint8 mAltF = 0;
    uint8 mAltA = 0;
    uint8 mAltC = 0;
    uint8 mAltB = 0;
    uint8 mAltE = 0;
    uint8 mAltD = 0;
    uint8 mAltL = 0;
    uint8 mAltH = 0;
    uint16 mSP = 0;

    uint8 mI = 0;
    uint8 mR = 0;
    uint8 mIM = 0;
    uint8 mIFF1 = 0;
    uint8 mIFF2 = 0;

    uint8 mIntCheckRequest = 0;
    uint8 mIrqLine = 0;
    uint8 mNmiLatch = 0;
    uint8 mEiDelay = 0;
    uint8 mUseIY = 0;
    uint8 mHistoryIrqMark = 0;
    uint8 mHistoryNmiMark = 0;

    uint16 mData16 = 0;  // data is its high byte
    uint16 mAddr = 0;
    uint16 mWZ = 0;

    uint16 mPC = 0;
    uint16 mInsnPC = 0;

    sint32 mCyclesLeft = 0;
    uint32 mCycleBase = 0;

    const uint8* mpNextState;

    const bool* mpBreakpointMap = nullptr;
    IQVCPUBreakpointHandler* mpBreakpointHandler = nullptr;
    QVCPUHistoryEntry* mpHistory = nullptr;
    uint32 mHistoryCounter = 0;
    bool mbTablesDirty = false;

    // The current end operation; a failing condition continues at this one-byte program.
    uint8 mEndByte;

    kqfunction<uint8(uint8)> mfnPortRead;
    kqfunction<void(uint8, uint8)> mfnPortWrite;
    kqfunction<uint8()> mfnIntVector;
    kqfunction<void()> mfnIntAck;
    kqfunction<void(bool)> mfnHaltChange;

    uintptr mReadMap[256] = {};
    uintptr mWriteMap[256] = {};

    QVCPUDecoderTablesZ80 mDecoderTables;
};
