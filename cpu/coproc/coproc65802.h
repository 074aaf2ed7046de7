// A 65C816 in a 6502 socket (the 65802), running a peripheral's firmware: the full register set,
// emulation and native modes and the whole instruction set, but only 16 address lines, so every
// access uses the low 16 bits of its address and the bank registers never reach the bus.
//
// The owning device maps its 64 KB through the read and write tables (coprocmemorymap.h), grants
// cycles with GrantCycles and calls Run, which interprets the micro-operation programs of the
// decode tables (coproc65816decode.h) one cycle at a time and may stop in mid-instruction. The
// debugger reaches it through the shape every co-processor core shares: execution state,
// history ring and breakpoint map. There are no interrupt inputs.
#pragma once

#include <base/types.h>
#include <cpu/coproc/coproc65816decode.h>
#include <cpu/coproc/coprocmemorymap.h>

class IQVCPUBreakpointHandler;
struct QVCPUExecState;
struct QVCPUHistoryEntry;

class QVCoProc65802 {
public:
    static constexpr uint32 kHistoryLength = 131072;  // records in a history ring

    // Nothing is mapped: the owner fills the tables (QVCoProcMemoryMapView::Clear first) and
    // calls ColdReset before the first Run.
    QVCoProc65802();

    QVCoProc65802(const QVCoProc65802&) = delete;
    QVCoProc65802& operator=(const QVCoProc65802&) = delete;

    QVCoProcMemoryMapView GetMemoryMapView() { return {mReadMap, mWriteMap, nullptr}; }
    const uintptr* GetReadMap() const { return mReadMap; }
    const uintptr* GetWriteMap() const { return mWriteMap; }
    const QVCPUDecoderTables65816& GetDecoderTables() const { return mDecoderTables; }

    // A ring of kHistoryLength records, or null. Record n goes to entry n % kHistoryLength; the
    // instruction in flight when the ring is attached gets none.
    void SetHistoryBuffer(QVCPUHistoryEntry* ring);
    QVCPUHistoryEntry* GetHistoryBuffer() const { return mpHistory; }
    uint32 GetHistoryCounter() const { return mHistoryCounter; }

    // 65,536 flags by address, or null. At a flagged instruction start the handler is asked
    // with (K << 16) | PC; true stops Run there with the rest of the grant still left.
    void SetBreakpointMap(const bool* map, IQVCPUBreakpointHandler* handler);

    void GetExecState(QVCPUExecState& state) const;
    void SetExecState(const QVCPUExecState& state);

    void ColdReset();
    // PC from the reset vector, emulation mode, D, B, K cleared; takes no cycles.
    void WarmReset();

    // Time: the owner adds a grant to both the cycles left and the base; the current time is
    // the base less what is left.
    void GrantCycles(uint32 cycles) {
        mCyclesLeft += (sint32)cycles;
        mCycleBase += cycles;
    }
    sint32 GetCyclesLeft() const { return mCyclesLeft; }
    uint32 GetTime() const { return mCycleBase - (uint32)mCyclesLeft; }

    // Runs until the grant is used up or a breakpoint stops the core (cycles are then left).
    void Run();

    uint16 GetPC() const { return mPC; }
    uint16 GetInsnPC() const { return mInsnPC; }
    // The dispatch table in use (0-9, as in QVCPUDecoderTables65816).
    uint32 GetTableIndex() const {
        return (uint32)(mpDecodeTable - mDecoderTables.mInsnOffsets[0]) / QVCPUDecoderTables65816::kEntries;
    }

private:
    // The start programs outside the heap: an opcode fetch with and without a breakpoint test.
    static const uint8 kInitialState[2];
    static const uint8* const kInitialStateNoBreak;

    uint8 ReadByte(uint16 address);
    uint8 ReadByteSlow(uintptr node, uint32 address);
    uint8 DebugReadByte(uint16 address) const;
    void WriteByteSlow(uintptr node, uint32 address, uint8 value);
    void UpdateDecodeTable();
    void RegenerateDecodeTables();
    void AddHistory();
    const uint8* GetStartState() const { return mpBreakpointMap ? kInitialState : kInitialStateNoBreak; }
    bool IsAtInsnStart() const;
    uint16 GetReportedPC() const;

    uint32 mModeIndex = 0;  // 0 emulation, 1-4 native by M and X
    uint8 mA = 0;
    uint8 mAH = 0;
    uint8 mP = 0x30;
    bool mbEmulation = true;
    uint8 mX = 0;
    uint8 mXH = 0;
    uint8 mY = 0;
    uint8 mYH = 0;
    uint8 mS = 0xFF;
    uint8 mSH = 1;
    uint16 mD = 0;
    uint8 mB = 0;
    uint8 mK = 0;

    uint8 mData = 0;
    uint16 mData16 = 0;
    uint32 mAddr = 0;
    uint8 mBank = 0;

    uint16 mPC = 0;
    uint16 mInsnPC = 0;

    sint32 mCyclesLeft = 0;
    uint32 mCycleBase = 0;

    const uint8* mpNextState;
    const uint16* mpDecodeTable;

    const bool* mpBreakpointMap = nullptr;
    IQVCPUBreakpointHandler* mpBreakpointHandler = nullptr;

    QVCPUHistoryEntry* mpHistory = nullptr;
    uint32 mHistoryCounter = 0;

    uintptr mReadMap[256] = {};
    uintptr mWriteMap[256] = {};

    QVCPUDecoderTables65816 mDecoderTables;
};
