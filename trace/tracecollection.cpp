#include <trace/tracecollection.h>

QVTraceGroup::QVTraceGroup(const wchar_t* name, uint32 type) : mName(name), mType(type) {}

QVTraceChannelTickBased* QVTraceGroup::AddSimpleChannel(uint64 baseTick, double secondsPerTick, const wchar_t* name) {
    auto* channel = new QVTraceChannelTickBased(baseTick, secondsPerTick, name);
    mChannels.emplace_back(channel);
    return channel;
}

QVTraceChannelFormatted* QVTraceGroup::AddFormattedChannel(uint64 baseTick, double secondsPerTick,
                                                           const wchar_t* name) {
    auto* channel = new QVTraceChannelFormatted(baseTick, secondsPerTick, name);
    mChannels.emplace_back(channel);
    return channel;
}

void QVTraceGroup::AddChannel(IQVTraceChannel* channel) {
    mChannels.emplace_back(channel);
}

QVTraceGroup* QVTraceCollection::AddGroup(const wchar_t* name, uint32 type) {
    mGroups.push_back(std::make_unique<QVTraceGroup>(name, type));
    return mGroups.back().get();
}
