#include <trace/tracestringtable.h>

QVTraceChannelStringTable::QVTraceChannelStringTable(uint64 baseTick, double secondsPerTick, const wchar_t* name)
    : mBaseTick(baseTick), mSecondsPerTick(secondsPerTick), mName(name) {}

uint32 QVTraceChannelStringTable::AddString(const wchar_t* text) {
    mStrings.emplace_back(text);
    return (uint32)mStrings.size() - 1;
}

void QVTraceChannelStringTable::AddTickEvent(uint64 start, uint64 end, uint32 stringIndex, uint32 color) {
    mEvents.push_back(Event{start, end, stringIndex, color & 0xFFFFFF});
}
