// The tape's rows in a trace: the group "Tape" with the channels "FSK" and "Turbo", which hold
// the same spans of playing or recording, each tagged with the tape position (in samples) it
// began at; the viewer decodes the tape under a span as standard data or as turbo pulses.
#pragma once

#include <base/deque.h>
#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>
#include <sio/cassette/cassette.h>
#include <trace/tracechannel.h>
#include <trace/tracecollection.h>

class QVScheduler;
struct QVTraceContext;

class QVTraceChannelTape final : public kqrefcounted<IQVTraceChannel> {
public:
    enum EventType : uint32 { kEventType_Play = 0, kEventType_Record = 1 };

    // Times in seconds from the channel's origin.
    struct EventInfo {
        double mStart;
        double mEnd;
        EventType mType;
        uint32 mValue;  // the tape position, in samples, at the start
    };
    static_assert(sizeof(EventInfo) == 24);

    // The end of a span not yet truncated.
    static constexpr double kOpenEnd = 1e10;

    QVTraceChannelTape(uint64 tickOrigin, double secondsPerTick, const wchar_t* name, bool turbo,
                       double positionRate);

    // IQVTraceChannel
    void* AsInterface(uint32) override { return nullptr; }
    const wchar_t* GetName() const override { return mName.c_str(); }
    // The end of the last span (kOpenEnd while it is open), 0 when there is none.
    double GetDuration() const override { return mEvents.empty() ? 0.0 : mEvents.back().mEnd; }
    bool IsEmpty() const override { return mEvents.empty(); }
    void StartIteration(double startTime, double endTime, double minWidth) override;
    void StartIterationNearest(double time) override;
    bool GetNextEvent(QVTraceEvent& event) override;
    uint32 GetEventCount() const override { return (uint32)mEvents.size(); }
    uint64 GetTraceSize() const override { return (uint64)mEvents.size() * sizeof(EventInfo); }

    // Appends an open span; the previous one is left as it is (the caller truncates it first).
    void AddEvent(uint64 tick, EventType type, uint32 value);
    // Ends the last span at the tick if it ends later; never removes a span.
    void TruncateLastEvent(uint64 tick);

    // The span just before the iteration position: the one GetNextEvent returned last when it
    // was not merged with others; null before the first.
    const EventInfo* GetLastEvent() const;

    bool IsTurbo() const { return mbTurbo; }
    double GetPositionRate() const { return mPositionRate; }
    double TickToSeconds(uint64 tick) const { return (double)(uint64)(tick - mTickOrigin) * mSecondsPerTick; }

    // How a span is drawn.
    static uint32 GetEventColor(EventType type) { return type == kEventType_Record ? 0xFF9050 : 0xA0FFC0; }
    static const wchar_t* GetEventLabel(EventType type) { return type == kEventType_Record ? L"Record" : L"Play"; }

private:
    kqfastdeque<EventInfo, kqmalloc_alloc, 5> mEvents;
    QVTraceEventIterator<EventInfo, 5> mIterator;
    double mSecondsPerTick;
    uint64 mTickOrigin;
    double mPositionRate;
    KQStringW mName;
    bool mbTurbo;
};

// Adds the group to the context's collection and follows the deck until destroyed.
class QVCassetteTraceChannels final : public IQVCassetteTraceOutput {
public:
    QVCassetteTraceChannels(QVCassetteEmulator& deck, const QVScheduler& scheduler, const QVTraceContext& context);
    // The open spans end now.
    ~QVCassetteTraceChannels();

    QVCassetteTraceChannels(const QVCassetteTraceChannels&) = delete;
    QVCassetteTraceChannels& operator=(const QVCassetteTraceChannels&) = delete;

    void TruncateLastEvents(uint64 tick) override;
    void AddEvents(uint64 tick, bool record, uint32 position) override;

    QVTraceChannelTape* GetFSKChannel() const { return mpFSK.get(); }
    QVTraceChannelTape* GetTurboChannel() const { return mpTurbo.get(); }

private:
    QVCassetteEmulator& mDeck;
    kqrefptr<QVTraceChannelTape> mpFSK;
    kqrefptr<QVTraceChannelTape> mpTurbo;
};
