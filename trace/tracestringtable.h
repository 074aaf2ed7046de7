// A channel whose events are labelled with strings from a table of its own: a label that
// recurs is stored once, and an event holds its index.
#pragma once

#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>
#include <trace/tracechannel.h>

#include <vector>

class QVTraceChannelStringTable final : public kqrefcounted<IQVTraceChannel> {
public:
    struct Event {
        uint64 mStart;
        uint64 mEnd;
        uint32 mStringIndex;
        uint32 mColor;
    };

    QVTraceChannelStringTable(uint64 baseTick, double secondsPerTick, const wchar_t* name);

    const wchar_t* GetName() const override { return mName.c_str(); }
    size_t GetEventCount() const override { return mEvents.size(); }

    // Appends a string and returns its index.
    uint32 AddString(const wchar_t* text);
    uint32 GetStringCount() const { return (uint32)mStrings.size(); }
    const wchar_t* GetString(uint32 index) const { return mStrings[index].c_str(); }

    void AddTickEvent(uint64 start, uint64 end, uint32 stringIndex, uint32 color);
    const Event& GetEvent(size_t index) const { return mEvents[index]; }

    uint64 GetBaseTick() const { return mBaseTick; }
    double GetSecondsPerTick() const { return mSecondsPerTick; }

private:
    uint64 mBaseTick;
    double mSecondsPerTick;
    KQStringW mName;
    std::vector<KQStringW> mStrings;
    std::vector<Event> mEvents;
};
