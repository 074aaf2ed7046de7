// An NMOS 6502 or 65C02 running a peripheral's firmware (disk drives, printers, interfaces).
// The owning device maps its 64 KB through the read and write tables (coprocmemorymap.h),
// resets it and advances it with Run on the device's own scheduler, one scheduler tick per bus
// cycle. The core interprets the micro-operation programs of its decode tables cycle by cycle;
// the NMOS part can also run traces compiled from pages the device marks traceable (ROM).
//
// The debugger reaches it through the shape every co-processor core shares: execution state,
// history ring and breakpoint map. There are no interrupt inputs; the SO pin is the only one.
#pragma once

#include <base/types.h>
#include <cpu/coproc/coproc6502decode.h>
#include <cpu/coproc/coprocmemorymap.h>

class IQVCPUBreakpointHandler;
class QVCoProcTraceCache;
class QVScheduler;
struct QVCPUExecState;
struct QVCPUHistoryEntry;

class QVCoProc6502 {
public:
    static constexpr uint32 kHistoryLength = 131072;  // records in a history ring
    static constexpr uint32 kTraceCacheSize = 262144;  // trace space plus exception space

    // With enableTraceCache the NMOS part allocates its trace cache (std::bad_alloc when memory
    // is exhausted); the 65C02 never has one. Nothing is mapped: the owner fills the tables
    // (QVCoProcMemoryMapView::Clear first) and resets the core before the first Run.
    QVCoProc6502(bool is65C02, bool enableTraceCache);
    ~QVCoProc6502();

    QVCoProc6502(const QVCoProc6502&) = delete;
    QVCoProc6502& operator=(const QVCoProc6502&) = delete;

    QVCoProcMemoryMapView GetMemoryMapView() { return {mReadMap, mWriteMap, mTraceMap}; }
    const uintptr* GetReadMap() const { return mReadMap; }
    const uintptr* GetWriteMap() const { return mWriteMap; }
    const QVCPUDecoderTables6502& GetDecoderTables() const { return mDecoderTables; }
    bool Is65C02() const { return mbIs65C02; }
    bool HasTraceCache() const { return mpTraceCache != nullptr; }

    // Pulses the SO input: V is set at the next instruction start, before its opcode fetch.
    void SetOverflowRequest() { mSetOverflowRequest |= 1; }

    // A ring of kHistoryLength records, or null. Record n goes to entry n % kHistoryLength.
    void SetHistoryBuffer(QVCPUHistoryEntry* ring);
    QVCPUHistoryEntry* GetHistoryBuffer() const { return mpHistory; }
    uint32 GetHistoryCounter() const { return mHistoryCounter; }

    // 65,536 flags by address, or null. At a flagged instruction start the handler is asked;
    // true stops Run there.
    void SetBreakpointMap(const bool* map, IQVCPUBreakpointHandler* handler);
    // After flags of the attached map change: the one changed address, or null for many.
    void OnBreakpointsChanged(const uint16* address);

    void GetExecState(QVCPUExecState& state) const;
    void SetExecState(const QVCPUExecState& state);
    // Resumes with an opcode fetch at address, without a breakpoint test there.
    void Jump(uint16 address);

    uint8 GetA() const { return mA; }
    uint8 GetX() const { return mX; }
    uint8 GetY() const { return mY; }
    uint8 GetS() const { return mS; }
    uint8 GetP() const { return mP; }
    uint16 GetPC() const { return mPC; }
    uint16 GetInsnPC() const { return mInsnPC; }

    void ColdReset();
    // PC from the reset vector, D cleared; takes no cycles.
    void WarmReset();

    // Runs until the scheduler reaches its stop time (true) or a breakpoint stops the core
    // (false). The caller sets the stop time first and calls only while it lies ahead.
    bool Run(QVScheduler& scheduler);

    // Trace cache. The device calls InvalidateTraceCache whenever memory behind traceable pages
    // may have changed (firmware reloaded, ROM bank switched), also from inside a handler.
    void InvalidateTraceCache();
    void ClearTraceCache();  // the caller must have left any running trace
    void ExitTrace();
    void TryEnterTrace(uint32 mark);
    uint32 CreateTrace(uint16 pc);

private:
    // The start programs outside the heap: an opcode fetch with and without a breakpoint test.
    static const uint8 kInitialState;
    static const uint8 kInitialStateNoBreak;

    uint8 ReadByte(uint16 address);
    uint8 DebugReadByte(uint16 address) const;
    uint8 ReadByteSlow(uintptr node, uint32 address);
    uint8 DebugReadByteSlow(uintptr node, uint32 address) const;
    void WriteByteSlow(uintptr node, uint32 address, uint8 value);
    void DoExtra();
    bool CheckBreakpoint();
    const uint8* RegenerateDecodeTables();
    void AddHistory(uint32 cycle);
    void AddHistoryFromTrace(const uint8* header, uint32 cycle);
    void FlushTraceCache();
    const uint8* GetStartState() const;
    bool IsAtInsnStart() const;

    uint8 mSetOverflowRequest = 0;
    uint8 mA = 0;
    uint8 mX = 0;
    uint8 mY = 0;
    uint8 mP = 0x30;
    uint8 mS = 0;
    uint8 mData = 0;
    uint8 mOpcode = 0;
    uint8 mRelOffset = 0;
    uint16 mAddr = 0;
    uint16 mAddr2 = 0;
    uint16 mPC = 0;
    uint16 mInsnPC = 0;
    const uint8* mpNextState;

    const bool* mpBreakpointMap = nullptr;
    IQVCPUBreakpointHandler* mpBreakpointHandler = nullptr;

    QVCPUHistoryEntry* mpHistory = nullptr;
    uint32 mHistoryCounter = 0;

    bool mbIs65C02;
    bool mbTablesDirty = false;
    bool mbSkipNextTick = false;

    QVCoProcTraceCache* mpTraceCache = nullptr;

    uintptr mReadMap[256] = {};
    uintptr mWriteMap[256] = {};
    uint32 mTraceMap[256] = {};

    QVCPUDecoderTables6502 mDecoderTables;
};
