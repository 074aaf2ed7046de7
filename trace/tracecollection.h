// A trace recording: a collection of named, typed groups, each an ordered list of channels, and
// the context that producers (the CPU tracer, the chips, the devices) receive while tracing
// runs. The collection and its groups are reference counted; each holds one reference on what
// it contains and releases them last first.
#pragma once

#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>
#include <trace/tracechannel.h>

#include <vector>

// Tells the viewer how to draw a group.
enum QVTraceGroupType : uint32 {
    kQVTraceGroupType_Normal = 0,
    kQVTraceGroupType_Frames = 1,  // the frame time line
    kQVTraceGroupType_Video = 2,
    kQVTraceGroupType_CPUHistory = 3,
    kQVTraceGroupType_Tape = 4,
    kQVTraceGroupType_Log = 5,
};

class QVTraceGroup final : public kqrefcount {
public:
    QVTraceGroup(const wchar_t* name, QVTraceGroupType type);
    ~QVTraceGroup() override;

    QVTraceGroup(const QVTraceGroup&) = delete;
    QVTraceGroup& operator=(const QVTraceGroup&) = delete;

    void SetName(const wchar_t* name) { mName = name; }
    const wchar_t* GetName() const { return mName.c_str(); }
    QVTraceGroupType GetType() const { return mType; }

    // Appends the channel and takes a reference.
    void AddChannel(IQVTraceChannel* channel);
    // Create and append a channel; the group holds the only reference.
    QVTraceChannelSimple* AddSimpleChannel(uint64 tickOrigin, double secondsPerTick, const wchar_t* name);
    QVTraceChannelFormatted* AddFormattedChannel(uint64 tickOrigin, double secondsPerTick, const wchar_t* name);

    size_t GetChannelCount() const { return mChannels.size(); }
    IQVTraceChannel* GetChannel(size_t index) const { return mChannels[index]; }

    // The longest duration of the channels; 0 without channels.
    double GetDuration() const;

private:
    std::vector<IQVTraceChannel*> mChannels;
    KQStringW mName;
    QVTraceGroupType mType;
};

class QVTraceCollection final : public kqrefcount {
public:
    QVTraceCollection() = default;
    ~QVTraceCollection() override;

    QVTraceCollection(const QVTraceCollection&) = delete;
    QVTraceCollection& operator=(const QVTraceCollection&) = delete;

    // Creates and appends a group; the collection holds the only reference.
    QVTraceGroup* AddGroup(const wchar_t* name, QVTraceGroupType type);

    size_t GetGroupCount() const { return mGroups.size(); }
    QVTraceGroup* GetGroup(size_t index) const { return mGroups[index]; }
    // The first group of the type, or null.
    QVTraceGroup* GetGroupByType(QVTraceGroupType type) const;

private:
    std::vector<QVTraceGroup*> mGroups;
};

// What a producer needs while recording: where channels go, the tick at which the recording
// began, the clock's seconds per tick and the counter of the trace's bytes.
struct QVTraceContext {
    QVTraceCollection* mpCollection = nullptr;
    uint64 mBaseTick = 0;
    double mSecondsPerTick = 0;
    QVTraceMemoryTracker* mpMemTracker = nullptr;
};
