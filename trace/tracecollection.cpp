/*
 * Keeps the group and channel lists of a trace and the references on what they hold. Adding takes
 * a reference and appends; destroying a collection drops its groups, which in turn drop their
 * channels. Pointers handed back carry no reference for the caller, so they are valid only while
 * the owner, or someone else's reference, keeps the object alive.
 */
#include <trace/tracecollection.h>

#include <algorithm>

QVTraceGroup::QVTraceGroup(const wchar_t* name, QVTraceGroupType type) : mName(name), mType(type) {}

QVTraceGroup::~QVTraceGroup() {
    while (!mChannels.empty()) {
        IQVTraceChannel* channel = mChannels.back();
        mChannels.pop_back();
        channel->Release();
    }
}

void QVTraceGroup::AddChannel(IQVTraceChannel* channel) {
    // Room is made before AddRef, so push_back cannot fail afterwards and leave a reference that
    // no list entry would release.
    mChannels.reserve(mChannels.size() + 1);
    channel->AddRef();
    mChannels.push_back(channel);
}

QVTraceChannelSimple* QVTraceGroup::AddSimpleChannel(uint64 tickOrigin, double secondsPerTick, const wchar_t* name) {
    kqrefptr<QVTraceChannelSimple> channel(new QVTraceChannelSimple(tickOrigin, secondsPerTick, name));
    AddChannel(channel);
    // The local pointer's reference ends here; the one taken by AddChannel keeps the channel
    // alive.
    return channel;
}

QVTraceChannelFormatted* QVTraceGroup::AddFormattedChannel(uint64 tickOrigin, double secondsPerTick,
                                                           const wchar_t* name) {
    kqrefptr<QVTraceChannelFormatted> channel(new QVTraceChannelFormatted(tickOrigin, secondsPerTick, name));
    AddChannel(channel);
    return channel;
}

double QVTraceGroup::GetDuration() const {
    double duration = 0;
    for (const IQVTraceChannel* channel : mChannels)
        duration = std::max(duration, channel->GetDuration());
    return duration;
}

QVTraceCollection::~QVTraceCollection() {
    while (!mGroups.empty()) {
        QVTraceGroup* group = mGroups.back();
        mGroups.pop_back();
        group->Release();
    }
}

QVTraceGroup* QVTraceCollection::AddGroup(const wchar_t* name, QVTraceGroupType type) {
    mGroups.reserve(mGroups.size() + 1);
    auto* group = new QVTraceGroup(name, type);
    group->AddRef();
    mGroups.push_back(group);
    return group;
}

QVTraceGroup* QVTraceCollection::GetGroupByType(QVTraceGroupType type) const {
    for (QVTraceGroup* group : mGroups) {
        if (group->GetType() == type)
            return group;
    }
    return nullptr;
}
