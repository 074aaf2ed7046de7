// Channels of a trace recording: a channel is one row of a trace, a time line of events that the
// trace viewer draws and reads by time. Times are seconds from the start of the trace; producers
// hand in ticks of their clock, which a channel converts with its tick origin and seconds per
// tick. The tick-based channels hold spans with a colour and a label: a pointer to constant text
// (simple), an index into the channel's own strings (string table) or a formatter that makes the
// label from stored arguments only when it is read (formatted).
#pragma once

#include <base/allocator.h>
#include <base/deque.h>
#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

// Counts the bytes a recording's channels hold, so the trace's size can be shown and limited.
// Channels add their copied or packed data from the emulation thread and from packing tasks.
class QVTraceMemoryTracker {
public:
    void Add(uint64 bytes) { mBytes.fetch_add(bytes, std::memory_order_relaxed); }
    uint64 GetBytes() const { return mBytes.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64> mBytes{0};
};

// What iteration hands out. The label is null for a summary of events too narrow to draw on
// their own; it stays valid until the next GetNextEvent on the same channel and record.
struct QVTraceEvent {
    double mStart = 0;
    double mEnd = 0;
    uint32 mTextColor = 0;
    uint32 mEventColor = 0;
    KQStringW mLabelBuffer;  // filled by formatted channels
    const wchar_t* mpLabel = nullptr;
};

class IQVTraceChannel : public IKQRefUnknown {
public:
    virtual const wchar_t* GetName() const = 0;
    // The end of the last event (seconds); 0 when empty.
    virtual double GetDuration() const = 0;
    virtual bool IsEmpty() const = 0;
    // Positions on the events from startTime to endTime; events narrower than minWidth are
    // merged into summary events.
    virtual void StartIteration(double startTime, double endTime, double minWidth) = 0;
    // Positions on the first event starting at or after the time (the last event when all start
    // earlier); the iteration then runs to the end without merging.
    virtual void StartIterationNearest(double time) = 0;
    virtual bool GetNextEvent(QVTraceEvent& event) = 0;
    virtual uint32 GetEventCount() const = 0;
    // Bytes the channel's events take.
    virtual uint64 GetTraceSize() const = 0;

protected:
    ~IQVTraceChannel() = default;
};

// Text on an event of the colour (0xRRGGBB): black on light colours, white on dark ones.
constexpr uint32 QVTraceGetTextColor(uint32 colour) {
    const uint32 r = (colour >> 16) & 0xFF;
    const uint32 g = (colour >> 8) & 0xFF;
    const uint32 b = colour & 0xFF;
    return 54 * r + 183 * g + 19 * b >= 32768 ? 0x000000 : 0xFFFFFF;
}

// Iteration over a deque of events (with mStart and mEnd in seconds) ordered by start, with the
// merging of narrow events; the tick-based and tape channels share it.
template<class Event, unsigned N>
class QVTraceEventIterator {
public:
    using Events = kqfastdeque<Event, kqmalloc_alloc, N>;

    // The index of the first event whose start is not less than the time.
    static size_t LowerBound(const Events& events, double time) {
        size_t lo = 0;
        size_t hi = events.size();
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (events[mid].mStart < time)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    void Start(const Events& events, double startTime, double endTime, double minWidth) {
        size_t pos = LowerBound(events, startTime);
        // An event reaching over the left edge is shown too.
        if (pos && events[pos - 1].mEnd > startTime - minWidth)
            --pos;
        mPos = pos;
        mEnd = endTime;
        mMinWidth = minWidth;
    }

    void StartNearest(const Events& events, double time) {
        const size_t n = events.size();
        if (n) {
            const size_t pos = LowerBound(events, time);
            mPos = pos < n ? pos : n - 1;
        }
        mEnd = 1.79769313486231570e+308;
        mMinWidth = 0;
    }

    // The next event, or null at the end. When it is too narrow, the narrow events after it are
    // absorbed: merged is set and mergedEnd is the end of the last one absorbed.
    const Event* Next(const Events& events, double& mergedEnd, bool& merged) {
        const size_t n = events.size();
        if (mPos >= n)
            return nullptr;
        const Event& e = events[mPos++];
        if (e.mStart >= mEnd) {
            mPos = n;
            return nullptr;
        }
        mergedEnd = e.mEnd;
        merged = !(e.mEnd - e.mStart >= mMinWidth);
        if (!merged)
            return &e;
        while (mPos < n) {
            const Event& next = events[mPos];
            if (!(next.mEnd <= mergedEnd + mMinWidth) || !(next.mEnd - next.mStart < mMinWidth))
                break;
            ++mPos;
            mergedEnd = next.mEnd;
            if (mergedEnd >= mEnd)
                break;
        }
        return &e;
    }

    size_t GetPosition() const { return mPos; }

private:
    size_t mPos = 0;
    double mEnd = 0;
    double mMinWidth = 0;
};

// Events in ticks of the producer's clock, stored in seconds: a tick converts as (tick - tick
// origin), a signed 64-bit difference, times seconds per tick. The label of an event comes from
// its data pointer, which each kind decodes its own way.
class QVTraceChannelTickBased : public kqrefcounted<IQVTraceChannel> {
public:
    // The end of an event not yet cut by TruncateLastEvent.
    static constexpr double kOpenEnd = 1e10;

    // AsInterface answers it with the channel: the hash of the class name.
    static uint32 GetInterfaceID();

    QVTraceChannelTickBased(uint64 tickOrigin, double secondsPerTick, const wchar_t* name);

    void* AsInterface(uint32 id) override;
    const wchar_t* GetName() const override { return mName.c_str(); }
    double GetDuration() const override { return mEvents.empty() ? 0.0 : mEvents.back().mEnd; }
    bool IsEmpty() const override { return mEvents.empty(); }
    void StartIteration(double startTime, double endTime, double minWidth) override;
    void StartIterationNearest(double time) override;
    bool GetNextEvent(QVTraceEvent& event) override;
    uint32 GetEventCount() const override { return (uint32)mEvents.size(); }
    uint64 GetTraceSize() const override { return (uint64)mEvents.size() * sizeof(SimpleEvent); }

    void AddRawTickEvent(uint64 startTick, uint64 endTick, const void* data, uint32 colour);
    // An event that lasts until TruncateLastEvent.
    void AddOpenRawTickEvent(uint64 startTick, const void* data, uint32 colour);
    // Drops the events that start after the tick and ends the last one there if it ends later.
    void TruncateLastEvent(uint64 tick);

    double TickToTime(uint64 tick) const { return (double)(sint64)(tick - mTickOrigin) * mSecondsPerTick; }
    uint64 GetTickOrigin() const { return mTickOrigin; }
    double GetSecondsPerTick() const { return mSecondsPerTick; }

protected:
    // Points the event's label at the text the data stands for.
    virtual void DecodeName(QVTraceEvent& event, const void* data) const = 0;

private:
    struct SimpleEvent {
        double mStart;
        double mEnd;
        const void* mpData;
        uint32 mEventColor;
        uint32 mTextColor;
    };
    static_assert(sizeof(SimpleEvent) == 32);

    void AddEvent(double start, double end, const void* data, uint32 colour);

    kqfastdeque<SimpleEvent, kqmalloc_alloc, 9> mEvents;
    QVTraceEventIterator<SimpleEvent, 9> mIterator;
    double mSecondsPerTick;
    uint64 mTickOrigin;
    KQStringW mName;
};

// Labels are pointers to constant text that outlives the channel (string literals, tables).
class QVTraceChannelSimple final : public QVTraceChannelTickBased {
public:
    using QVTraceChannelTickBased::QVTraceChannelTickBased;

private:
    void DecodeName(QVTraceEvent& event, const void* data) const override { event.mpLabel = (const wchar_t*)data; }
};

// Labels are strings of a table the channel owns; an event holds the index (an index beyond the
// table shows an empty label). A label that recurs is stored once.
class QVTraceChannelStringTable final : public QVTraceChannelTickBased {
public:
    using QVTraceChannelTickBased::QVTraceChannelTickBased;

    // Append a string and return its index.
    uint32 AddString(const wchar_t* text);
    uint32 AddString(KQStringW&& text);
    uint32 GetStringCount() const { return (uint32)mStrings.size(); }

    void AddStringEvent(uint64 startTick, uint64 endTick, uint32 index, uint32 colour) {
        AddRawTickEvent(startTick, endTick, (const void*)(uintptr)index, colour);
    }

private:
    void DecodeName(QVTraceEvent& event, const void* data) const override;

    std::vector<KQStringW> mStrings;
};

// Labels made on demand by a formatter from an argument block stored with the event: adding an
// event formats nothing. Argument blocks are plain bytes, copied in and never destroyed.
class QVTraceChannelFormatted final : public QVTraceChannelTickBased {
public:
    using Formatter = void (*)(KQStringW& label, const void* args);

    struct FormatterInfo {
        Formatter mpFormatter;
        void* mpReserved;  // always null
        const void* mpArgs;
    };
    static_assert(sizeof(FormatterInfo) == 24);

    QVTraceChannelFormatted(uint64 tickOrigin, double secondsPerTick, const wchar_t* name);

    uint64 GetTraceSize() const override;

    // Appends the event with the record as its data and returns room for the arguments (the
    // size rounded up to 8, aligned to argAlign, a power of two); the caller stores the arguments
    // there and their address in the record.
    void* AddRawFormattedTickEvent(uint64 startTick, uint64 endTick, uint32 colour, size_t argSize, size_t argAlign,
                                   FormatterInfo* info);
    void* AddOpenRawFormattedTickEvent(uint64 startTick, uint32 colour, size_t argSize, size_t argAlign,
                                       FormatterInfo* info);
    // The same with a record of the channel's own for the formatter; the arguments go into the
    // room returned.
    void* AddRawFormattedTickEvent(uint64 startTick, uint64 endTick, uint32 colour, size_t argSize, size_t argAlign,
                                   Formatter formatter);
    void* AddOpenRawFormattedTickEvent(uint64 startTick, uint32 colour, size_t argSize, size_t argAlign,
                                       Formatter formatter);

    // A record from the channel's own store.
    FormatterInfo* NewFormatterInfo() { return &mFormatters.push_back(FormatterInfo{}); }

    // Stores a copy of the callable, which is called with the label to append to.
    template<class F>
    void AddTickEvent(uint64 startTick, uint64 endTick, const F& formatter, uint32 colour) {
        static_assert(std::is_trivially_copyable_v<F> && std::is_trivially_destructible_v<F>,
                      "the callable is stored as plain bytes");
        FormatterInfo* info = NewFormatterInfo();
        void* args = AddRawFormattedTickEvent(startTick, endTick, colour, sizeof(F), alignof(F), info);
        memcpy(args, (const void*)&formatter, sizeof(F));
        info->mpFormatter = [](KQStringW& label, const void* a) { (*(const F*)a)(label); };
        info->mpArgs = args;
    }

    // Formats the wide printf-style format (which must outlive the channel) with the arguments.
    template<class... Args>
    void AddTickEventF(uint64 startTick, uint64 endTick, uint32 colour, const wchar_t* format, Args... args) {
        AddTickEvent(startTick, endTick, [format, args...](KQStringW& label) { label.append_sprintf(format, args...); },
                     colour);
    }

private:
    void DecodeName(QVTraceEvent& event, const void* data) const override;

    kqfastdeque<FormatterInfo, kqmalloc_alloc, 5> mFormatters;
    KQLinearAllocator mArgPool;
};
