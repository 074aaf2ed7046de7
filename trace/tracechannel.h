// Channels of a trace recording: a channel is one row of a trace, holding time-stamped events.
// Tick-based channels hold closed spans with a label and a colour (the label made on demand from
// stored arguments in the formatted kind); the CPU history channel holds one instruction record
// per executed instruction, packed in batches.
#pragma once

#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>
#include <cpu/cpu.h>
#include <cpu/cpuhistory.h>
#include <machine/cputimestamp.h>

#include <cstddef>
#include <vector>

// Counts the bytes a recording's channels hold, so the trace's size can be shown and limited.
class QVTraceMemoryTracker {
public:
    void Add(size_t bytes) { mBytes += bytes; }
    void Remove(size_t bytes) { mBytes -= bytes; }
    size_t GetBytes() const { return mBytes; }

private:
    size_t mBytes = 0;
};

class IQVTraceChannel : public IKQRefCount {
public:
    virtual const wchar_t* GetName() const = 0;
    virtual size_t GetEventCount() const = 0;

protected:
    ~IQVTraceChannel() = default;
};

// Closed events [start, end) in ticks of the recording's clock, each with a label and a
// 24-bit RGB colour.
class QVTraceChannelTickBased : public kqrefcounted<IQVTraceChannel> {
public:
    struct Event {
        uint64 mStart;
        uint64 mEnd;
        KQStringW mLabel;
        uint32 mColor;
    };

    QVTraceChannelTickBased(uint64 baseTick, double secondsPerTick, const wchar_t* name);

    const wchar_t* GetName() const override { return mName.c_str(); }
    size_t GetEventCount() const override { return mEvents.size(); }

    void AddRawTickEvent(uint64 start, uint64 end, const wchar_t* label, uint32 color);
    const Event& GetEvent(size_t index) const { return mEvents[index]; }

    uint64 GetBaseTick() const { return mBaseTick; }
    double GetSecondsPerTick() const { return mSecondsPerTick; }

private:
    uint64 mBaseTick;
    double mSecondsPerTick;
    KQStringW mName;
    std::vector<Event> mEvents;
};

// Events whose labels a formatter makes from arguments stored with the event, so that adding an
// event formats nothing.
class QVTraceChannelFormatted : public kqrefcounted<IQVTraceChannel> {
public:
    using Formatter = void (*)(KQStringW& label, const void* args);

    QVTraceChannelFormatted(uint64 baseTick, double secondsPerTick, const wchar_t* name);

    const wchar_t* GetName() const override { return mName.c_str(); }
    size_t GetEventCount() const override { return mEvents.size(); }

    // Appends the event and returns room for its arguments (alignment at most 16), valid until
    // the next event is added.
    void* AddRawFormattedTickEvent(uint64 start, uint64 end, uint32 color, size_t size, size_t alignment,
                                   Formatter formatter);
    // The same for an event whose end is not known yet: it lasts until TruncateLastEvent.
    void* AddOpenRawFormattedTickEvent(uint64 start, uint32 color, size_t size, size_t alignment,
                                       Formatter formatter) {
        return AddRawFormattedTickEvent(start, kOpenEnd, color, size, alignment, formatter);
    }
    // Ends the last event at the tick if it is open or ends later.
    void TruncateLastEvent(uint64 tick);

    // The end of an open event.
    static constexpr uint64 kOpenEnd = ~(uint64)0;

    uint64 GetEventStart(size_t index) const { return mEvents[index].mStart; }
    uint64 GetEventEnd(size_t index) const { return mEvents[index].mEnd; }
    uint32 GetEventColor(size_t index) const { return mEvents[index].mColor; }
    KQStringW GetEventLabel(size_t index) const;

private:
    struct Event {
        uint64 mStart;
        uint64 mEnd;
        uint32 mColor;
        uint32 mArgOffset;
        Formatter mpFormatter;
    };

    KQStringW mName;
    std::vector<Event> mEvents;
    std::vector<uint8> mArgs;
};

// The executed instructions, each with the tick it started at. Records come in batches
// (BeginEvents, AddEvent..., EndEvents); EndEvents moves the batch into the packed store.
class QVTraceChannelCPUHistory : public kqrefcounted<IQVTraceChannel> {
public:
    QVTraceChannelCPUHistory(uint64 baseTick, double secondsPerTick, const wchar_t* name, QVDebugDisasmMode mode,
                             uint32 subCycles, QVTraceMemoryTracker* memTracker, bool globalAddresses);
    ~QVTraceChannelCPUHistory() override;

    const wchar_t* GetName() const override { return mName.c_str(); }
    // Packed records; those of an open batch are not counted yet.
    size_t GetEventCount() const override { return mTicks.size(); }

    void BeginEvents();
    void AddEvent(uint64 tick, const QVCPUHistoryEntry& entry);
    void EndEvents();
    void SetTimestampDecoder(const QVCPUTimestampDecoder& decoder) { mDecoder = decoder; }

    uint64 GetEventTick(size_t index) const { return mTicks[index]; }
    const QVCPUHistoryEntry& GetEventEntry(size_t index) const { return mEntries[index]; }
    QVDebugDisasmMode GetDisasmMode() const { return mMode; }
    uint32 GetSubCycles() const { return mSubCycles; }
    const QVCPUTimestampDecoder& GetTimestampDecoder() const { return mDecoder; }

private:
    KQStringW mName;
    uint64 mBaseTick;
    double mSecondsPerTick;
    QVDebugDisasmMode mMode;
    uint32 mSubCycles;
    QVTraceMemoryTracker* mpMemTracker;
    bool mbGlobalAddresses;
    bool mbInBatch = false;
    QVCPUTimestampDecoder mDecoder{0, 0, 114 * 262};
    std::vector<uint64> mPendingTicks;
    std::vector<QVCPUHistoryEntry> mPendingEntries;
    std::vector<uint64> mTicks;
    std::vector<QVCPUHistoryEntry> mEntries;
};
