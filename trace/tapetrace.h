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

class QVScheduler;
struct QVTraceContext;

// The type of the "Tape" group.
constexpr uint32 kQVTraceGroupType_Tape = 4;

class QVTraceChannelTape final : public kqrefcounted<IQVTraceChannel> {
public:
    enum EventType : uint32 { kEventType_Play = 0, kEventType_Record = 1 };

    // Times in seconds from the channel's origin.
    struct EventInfo {
        double mStart;
        double mEnd;
        EventType mType;
        uint32 mValue;
    };

    // The end of a span not yet truncated.
    static constexpr double kOpenEnd = 1e10;

    QVTraceChannelTape(uint64 tickOrigin, double secondsPerTick, const wchar_t* name, bool turbo,
                       double positionRate);

    const wchar_t* GetName() const override { return mName.c_str(); }
    size_t GetEventCount() const override { return mEvents.size(); }

    // Appends an open span; the previous one is left as it is (the caller truncates it first).
    void AddEvent(uint64 tick, EventType type, uint32 value);
    // Ends the last span at the tick if it ends later; never removes a span.
    void TruncateLastEvent(uint64 tick);

    const EventInfo& GetEvent(size_t index) const { return mEvents[index]; }
    // The end of the last span (kOpenEnd while it is open), 0 when there is none.
    double GetDuration() const { return mEvents.empty() ? 0.0 : mEvents.back().mEnd; }
    size_t GetTraceSize() const { return mEvents.size() * sizeof(EventInfo); }
    bool IsTurbo() const { return mbTurbo; }
    double GetPositionRate() const { return mPositionRate; }
    double TickToSeconds(uint64 tick) const { return (double)(uint64)(tick - mTickOrigin) * mSecondsPerTick; }

    // How a span is drawn.
    static uint32 GetEventColor(EventType type) { return type == kEventType_Record ? 0xFF9050 : 0xA0FFC0; }
    static const wchar_t* GetEventLabel(EventType type) { return type == kEventType_Record ? L"Record" : L"Play"; }

private:
    kqfastdeque<EventInfo> mEvents;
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
