// A trace recording: a collection of named groups, each a list of channels, and the context that
// producers (the CPU tracer, the video chips) receive while tracing runs.
#pragma once

#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>
#include <trace/tracechannel.h>

#include <memory>
#include <vector>

// Group types, which tell the viewer how to draw a group (the tape's: tapetrace.h).
constexpr uint32 kQVTraceGroupType_Normal = 0;
constexpr uint32 kQVTraceGroupType_Frames = 1;
constexpr uint32 kQVTraceGroupType_Video = 2;
constexpr uint32 kQVTraceGroupType_CPUHistory = 3;
constexpr uint32 kQVTraceGroupType_Log = 5;

class QVTraceGroup {
public:
    QVTraceGroup(const wchar_t* name, uint32 type);

    const wchar_t* GetName() const { return mName.c_str(); }
    // 0 for activity channels such as "CPU", 3 for instruction history.
    uint32 GetType() const { return mType; }

    QVTraceChannelTickBased* AddSimpleChannel(uint64 baseTick, double secondsPerTick, const wchar_t* name);
    QVTraceChannelFormatted* AddFormattedChannel(uint64 baseTick, double secondsPerTick, const wchar_t* name);
    // Takes a reference.
    void AddChannel(IQVTraceChannel* channel);

    size_t GetChannelCount() const { return mChannels.size(); }
    IQVTraceChannel* GetChannel(size_t index) const { return mChannels[index]; }

private:
    KQStringW mName;
    uint32 mType;
    std::vector<kqrefptr<IQVTraceChannel>> mChannels;
};

// Reference counted: the recording hands it on when the trace stops.
class QVTraceCollection : public kqrefcount {
public:
    QVTraceGroup* AddGroup(const wchar_t* name, uint32 type);

    size_t GetGroupCount() const { return mGroups.size(); }
    QVTraceGroup* GetGroup(size_t index) const { return mGroups[index].get(); }

private:
    std::vector<std::unique_ptr<QVTraceGroup>> mGroups;
};

// What a producer needs while recording: where channels go, the tick at which the recording
// began and the clock's seconds per tick.
struct QVTraceContext {
    QVTraceCollection* mpCollection = nullptr;
    uint64 mBaseTick = 0;
    double mSecondsPerTick = 0;
    QVTraceMemoryTracker* mpMemTracker = nullptr;
};
