// Turns the main CPU's instruction history into trace channels while tracing runs: a "CPU" group
// of activity channels showing span by span whether the machine ran its main program, idled, sat
// in the OS's CIO or SIO routines, or served an IRQ, the vertical-blank handler's immediate or
// deferred part or a display-list interrupt; optionally Atari BASIC line numbers and a
// "CPU History" group with every instruction.
#pragma once

#include <base/types.h>
#include <core/scheduler.h>
#include <cpu/cpu.h>
#include <trace/cpuhistorychannel.h>
#include <trace/tracechannel.h>
#include <trace/tracecollection.h>

#include <cstddef>

class QVCPUTraceProcessor {
public:
    QVCPUTraceProcessor();
    ~QVCPUTraceProcessor();

    QVCPUTraceProcessor(const QVCPUTraceProcessor&) = delete;
    QVCPUTraceProcessor& operator=(const QVCPUTraceProcessor&) = delete;

    // asyncPacking: the history channel packs its chunks on worker threads (else on the thread
    // that records, when it comes back to a chunk).
    void Init(uint8 initialS, QVDebugDisasmMode mode, uint8 subCycles, QVTraceContext* context, bool history, bool basic,
              QVCPUEmulatorMemory* memory, const QVCPUTimestampDecoder& decoder, bool asyncPacking);
    void Shutdown();

    // Processes entries[0 .. count - 1]; entries[count] must exist: it is the next instruction and
    // is processed by the next call.
    void ProcessInsns(uint64 tick, const QVCPUHistoryEntry* const* entries, size_t count,
                      const QVCPUTimestampDecoder& decoder);

private:
    struct StackLevel {
        uint8 mContext;    // 0xFF: none
        uint8 mIdleCount;  // at most 255
    };

    void ResetStack();
    void ProcessBasic(const QVCPUHistoryEntry& e, uint64 t);

    bool mbCallReturn = false;
    uint8 mTrackedS = 0;
    sint32 mContext = -1;
    uint32 mIdleCount = 0;
    uint64 mIdleStart = 0;
    uint64 mSpanStart = 0;
    bool mbBasic = false;
    uint32 mLastLineNumber = 0xFFFFFFFF;
    uint32 mLastLinePointer = 0xFFFFFFFF;
    uint64 mLastLineTime = 0;
    QVCPUEmulatorMemory* mpMemory = nullptr;
    kqrefptr<QVTraceChannelSimple> mpChannels[7];
    kqrefptr<QVTraceChannelCPUHistory> mpHistoryChannel;
    kqrefptr<QVTraceChannelFormatted> mpBasicChannel;
    StackLevel mStack[256];
};

class QVCPUTracer final : public IQVSchedulerCallback {
public:
    QVCPUTracer();
    ~QVCPUTracer();

    QVCPUTracer(const QVCPUTracer&) = delete;
    QVCPUTracer& operator=(const QVCPUTracer&) = delete;

    // Switches the CPU's history on for tracing and drains it every 32 scan lines (every 2 with
    // BASIC line tracing, whose lines are short). The history is packed on worker threads unless
    // asyncPacking is false.
    void Init(QVCPUEmulator* cpu, QVScheduler* fast, QVScheduler* slow, IQVCPUTimestampDecoderProvider* provider,
              QVTraceContext* context, bool history, bool basic, bool asyncPacking = true);
    // Drains once more, switches the history off and detaches.
    void Shutdown();

    void OnScheduledEvent(uint32 id) override;

    // Hands the history entries written since the last visit to the processor.
    void Update();
    void Reschedule();

private:
    uint32 GetPeriod() const { return mbBasic ? 2 : 32; }

    IQVCPUTimestampDecoderProvider* mpProvider = nullptr;
    QVCPUEmulator* mpCPU = nullptr;
    QVScheduler* mpFastScheduler = nullptr;
    QVScheduler* mpSlowScheduler = nullptr;
    QVEvent* mpEvent = nullptr;
    bool mbBasic = false;
    uint32 mHistoryPosition = 0;  // number of the next drain's first entry, plus one
    QVCPUTraceProcessor mProcessor;
};
