// Reading trace channels in tests: every event of a channel through its iteration, with labels
// copied out, and groups found by name.
#pragma once

#include <trace/tracechannel.h>
#include <trace/tracecollection.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

struct QVTestTraceEvent {
    double mStart;
    double mEnd;
    uint32 mTextColor;
    uint32 mEventColor;
    bool mbLabelled;  // false for a summary of merged events
    std::wstring mLabel;

    bool operator==(const QVTestTraceEvent&) const = default;
};

inline void PrintTo(const QVTestTraceEvent& e, std::ostream* os) {
    *os << "[" << e.mStart << ", " << e.mEnd << ") colour " << std::hex << e.mEventColor << "/" << e.mTextColor
        << std::dec << " " << (e.mbLabelled ? std::string(e.mLabel.begin(), e.mLabel.end()) : "(merged)");
}

// The events from StartIteration(start, end, minWidth) on; by default all of them, unmerged.
inline std::vector<QVTestTraceEvent> QVTestReadEvents(IQVTraceChannel& channel,
                                                      double start = -std::numeric_limits<double>::max(),
                                                      double end = std::numeric_limits<double>::max(),
                                                      double minWidth = 0) {
    std::vector<QVTestTraceEvent> events;
    channel.StartIteration(start, end, minWidth);
    QVTraceEvent e;
    while (channel.GetNextEvent(e)) {
        events.push_back({e.mStart, e.mEnd, e.mTextColor, e.mEventColor, e.mpLabel != nullptr,
                          e.mpLabel ? std::wstring(e.mpLabel) : std::wstring()});
    }
    return events;
}

inline QVTraceGroup* QVTestFindGroup(const QVTraceCollection& collection, const wchar_t* name) {
    for (size_t i = 0; i < collection.GetGroupCount(); ++i) {
        if (std::wstring(collection.GetGroup(i)->GetName()) == name)
            return collection.GetGroup(i);
    }
    return nullptr;
}
