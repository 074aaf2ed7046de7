// The CPU profiler: measures where the main CPU spends its time, per instruction address, per
// function, per basic block, per BASIC line or as a call graph, split into frames. It reads the
// CPU's instruction history on a recurring scan-line event (the CPU records history while a
// profiler is attached) and feeds it to the builder, which counts into hash tables and flushes
// them into the session's frames.
#pragma once

#include <base/allocator.h>
#include <base/types.h>
#include <core/scheduler.h>
#include <cpu/cpuhistory.h>
#include <machine/simservices.h>
#include <machine/simulator.h>
#include <trace/profilesession.h>

class QVCPUEmulator;
class QVCPUEmulatorMemory;
class QVCPUEmulatorCallbacks;

// Accumulates records from batches of history entries into the frames of one session.
class QVCPUProfileBuilder {
public:
    // Rule 2's end address when it has none.
    static constexpr uint32 kNoAddress = 0xFFFFFFFF;

    QVCPUProfileBuilder();
    ~QVCPUProfileBuilder();

    QVCPUProfileBuilder(const QVCPUProfileBuilder&) = delete;
    QVCPUProfileBuilder& operator=(const QVCPUProfileBuilder&) = delete;

    // Starts a new session: the frame is marked started, no routine is current and every stack
    // level is empty.
    void Init(QVProfileMode mode, QVProfileCounterMode counterA, QVProfileCounterMode counterB);
    void SetBoundaryRule(QVProfileBoundaryRule rule, uint32 address1, uint32 address2);
    void SetGlobalAddressesEnabled(bool enable) { mbGlobalAddresses = enable; }
    bool IsGlobalAddressesEnabled() const { return mbGlobalAddresses; }
    void SetS(uint8 s) { mS = s; }
    // Whether the current frame will be kept when it closes.
    bool IsFrameStarted() const { return mbFrameStarted; }

    void OpenFrame(uint32 cycle, uint32 unhaltedCycle, const QVCPUTimestampDecoder& decoder);
    // Flushes the tables into the current frame; a frame not kept is removed from the session.
    void CloseFrame(uint32 cycle, uint32 unhaltedCycle, bool keep);
    // Closes the current frame (kept when it was started) and opens the next one.
    void AdvanceFrame(uint32 cycle, uint32 unhaltedCycle, bool started, const QVCPUTimestampDecoder& decoder);

    // Counts entries[0 .. count - 1] in modes 0 to 3; entries[count] must be the entry after the
    // last one (its cycle stamps end the last instruction).
    void Update(const QVCPUTimestampDecoder& decoder, const QVCPUHistoryEntry* const* entries, uint32 count,
                bool globalAddresses);
    // Charges every instruction of the batch to the BASIC line.
    void UpdateBasicLines(const QVCPUTimestampDecoder& decoder, uint32 line, const QVCPUHistoryEntry* const* entries,
                          uint32 count);

    // Clears the call-graph context table.
    void Finalize();
    void TakeSession(QVProfileSession& session);

private:
    struct RecordNode {
        RecordNode* mpNext;
        QVProfileRecord mRecord;
    };

    struct ContextNode {
        ContextNode* mpNext;
        uint32 mParent;
        uint32 mAddress;
        uint32 mIndex;
    };

    // A 256-bucket table of records keyed by address and key bits.
    struct RecordTable {
        RecordNode* mpBuckets[256];
    };

    // What one stack level remembers of the caller: a routine and its context type, or in
    // call-graph mode a context index; the context is kEmptyLevel when the level holds none.
    struct StackLevel {
        uint32 mAddress;
        uint32 mContext;
    };

    static constexpr uint32 kEmptyLevel = 0xFFFFFFFF;

    template<class Fn>
    void ForEachRange(const QVCPUTimestampDecoder& decoder, const QVCPUHistoryEntry* const* entries, uint32 count,
                      Fn&& fn);
    bool IsBoundary(const QVCPUHistoryEntry& e) const;
    void ApplyBoundary(const QVCPUTimestampDecoder& decoder, const QVCPUHistoryEntry& e);

    void UpdateInsns(const QVCPUHistoryEntry* const* entries, uint32 count, bool global);
    void UpdateFunctions(const QVCPUTimestampDecoder& decoder, const QVCPUHistoryEntry* const* entries, uint32 count,
                         bool global, bool blocks);
    void UpdateCallGraph(const QVCPUTimestampDecoder& decoder, const QVCPUHistoryEntry* const* entries, uint32 count,
                         bool global);

    QVProfileRecord& FindRecord(RecordTable& table, uint32 address, uint32 key, const QVCPUHistoryEntry& e);
    uint32 FindContext(uint32 parent, uint32 address);
    void CountInsn(QVProfileRecord& r, const QVCPUHistoryEntry& e, const QVCPUHistoryEntry& next) const;
    void CountEvents(QVProfileRecord& r, const QVCPUHistoryEntry& e) const;
    void FlushTable(RecordTable& table, std::vector<QVProfileRecord>& out);

    QVProfileMode mMode = QVProfileMode::kInstructions;
    QVProfileCounterMode mCounterModes[2] = {};
    bool mbCountersEnabled = false;
    QVProfileBoundaryRule mBoundaryRule = QVProfileBoundaryRule::kNone;
    uint32 mBoundaryAddress1 = 0;
    uint32 mBoundaryAddress2 = kNoAddress;
    bool mbGlobalAddresses = false;

    uint32 mFrameStartCycle = 0;
    uint32 mFrameStartUnhaltedCycle = 0;
    uint32 mFrameInsns = 0;
    uint32 mNextVBlankCycle = 0;
    QVProfileFrame* mpCurrentFrame = nullptr;
    bool mbFrameStarted = true;
    bool mbInBoundaryRoutine = false;  // rule 3: a frame was opened by a call of the routine
    uint8 mBoundaryRoutineS = 0;

    RecordTable mAddressTable{};
    RecordTable mBlockTable{};
    KQLinearAllocator mRecordAllocator;
    ContextNode* mpContextBuckets[256] = {};
    KQLinearAllocator mContextAllocator;

    uint8 mS = 0xFF;
    StackLevel mStack[256];
    uint32 mCurrentRoutine = 0xFFFFFFFF;  // functions and blocks: address; call graph: context index
    uint32 mCurrentContext = 0;           // functions and blocks: context type
    bool mbRoutineMayChange = false;
    bool mbBlockStart = false;

    QVProfileSession mSession;
};

class QVCPUProfiler final : public IQVSchedulerCallback, public IQVCPUProfilerService {
public:
    QVCPUProfiler();
    ~QVCPUProfiler() override;

    QVCPUProfiler(const QVCPUProfiler&) = delete;
    QVCPUProfiler& operator=(const QVCPUProfiler&) = delete;

    void Init(QVCPUEmulator* cpu, QVCPUEmulatorMemory* memory, QVCPUEmulatorCallbacks* callbacks, QVScheduler* fast,
              QVScheduler* slow, IQVCPUTimestampDecoderProvider* provider);

    // Used from the next update on; address2 is kNoAddress when rule 2 has no end address.
    void SetBoundaryRule(QVProfileBoundaryRule rule, uint32 address1, uint32 address2);
    void SetGlobalAddressesEnabled(bool enable);

    // Begins a new session and opens its first frame at the current cycle.
    void Start(QVProfileMode mode, QVProfileCounterMode counterA, QVProfileCounterMode counterB);
    // Counts what ran since the last update, stops and closes the last frame.
    void End();
    bool IsRunning() const { return mpEvent != nullptr; }

    // Counts what ran so far, then closes the frame and opens the next one, started (kept at
    // its close) or not.
    void BeginFrame() override;
    void EndFrame() override;
    // Closes and opens a frame without counting first.
    void AdvanceFrame(bool started);

    // Hands the history entries written since the last update to the builder.
    void Update();

    // Moves the session out.
    void GetSession(QVProfileSession& session);

    void OnScheduledEvent(uint32 id) override;
    QVCPUProfiler* GetCPUProfiler() override { return this; }

private:
    static constexpr uint32 kEventUpdate = 1;
    static constexpr uint32 kEventUpdateBasicLines = 2;

    void NewFrame(bool update, bool started);

    QVCPUProfileBuilder mBuilder;
    QVCPUEmulator* mpCPU = nullptr;
    QVCPUEmulatorMemory* mpMemory = nullptr;
    QVCPUEmulatorCallbacks* mpCallbacks = nullptr;
    QVScheduler* mpFastScheduler = nullptr;
    QVScheduler* mpSlowScheduler = nullptr;
    IQVCPUTimestampDecoderProvider* mpProvider = nullptr;
    QVEvent* mpEvent = nullptr;
    QVProfileMode mMode = QVProfileMode::kInstructions;
    uint32 mLastHistoryCounter = 0;
    bool mbSkipFirst = false;
};

// Registers the trace layer's profiler factory with the simulator.
void QVBindCPUProfilerFactory();
