#include <trace/tracechannel.h>

#include <base/hash.h>

uint32 QVTraceChannelTickBased::GetInterfaceID() {
    static const uint32 id = KQHashString32("QVTraceChannelTickBased");
    return id;
}

QVTraceChannelTickBased::QVTraceChannelTickBased(uint64 tickOrigin, double secondsPerTick, const wchar_t* name)
    : mSecondsPerTick(secondsPerTick), mTickOrigin(tickOrigin), mName(name) {}

void* QVTraceChannelTickBased::AsInterface(uint32 id) {
    return id == GetInterfaceID() ? this : nullptr;
}

void QVTraceChannelTickBased::AddEvent(double start, double end, const void* data, uint32 colour) {
    mEvents.push_back(SimpleEvent{start, end, data, colour & 0xFFFFFF, QVTraceGetTextColor(colour)});
}

void QVTraceChannelTickBased::AddRawTickEvent(uint64 startTick, uint64 endTick, const void* data, uint32 colour) {
    AddEvent(TickToTime(startTick), TickToTime(endTick), data, colour);
}

void QVTraceChannelTickBased::AddOpenRawTickEvent(uint64 startTick, const void* data, uint32 colour) {
    AddEvent(TickToTime(startTick), kOpenEnd, data, colour);
}

void QVTraceChannelTickBased::TruncateLastEvent(uint64 tick) {
    const double t = TickToTime(tick);
    while (!mEvents.empty()) {
        SimpleEvent& last = mEvents.back();
        if (last.mEnd <= t)
            return;
        if (last.mStart <= t) {
            last.mEnd = t;
            return;
        }
        mEvents.pop_back();
    }
}

void QVTraceChannelTickBased::StartIteration(double startTime, double endTime, double minWidth) {
    mIterator.Start(mEvents, startTime, endTime, minWidth);
}

void QVTraceChannelTickBased::StartIterationNearest(double time) { mIterator.StartNearest(mEvents, time); }

bool QVTraceChannelTickBased::GetNextEvent(QVTraceEvent& event) {
    double end = 0;
    bool merged = false;
    const SimpleEvent* e = mIterator.Next(mEvents, end, merged);
    if (!e)
        return false;
    event.mStart = e->mStart;
    event.mEnd = end;
    event.mTextColor = e->mTextColor;
    event.mEventColor = e->mEventColor;
    if (merged)
        event.mpLabel = nullptr;
    else
        DecodeName(event, e->mpData);
    return true;
}

// ---- QVTraceChannelStringTable ---------------------------------------------------------------

uint32 QVTraceChannelStringTable::AddString(const wchar_t* text) {
    mStrings.emplace_back(text);
    return (uint32)mStrings.size() - 1;
}

uint32 QVTraceChannelStringTable::AddString(KQStringW&& text) {
    mStrings.push_back(std::move(text));
    return (uint32)mStrings.size() - 1;
}

void QVTraceChannelStringTable::DecodeName(QVTraceEvent& event, const void* data) const {
    const uintptr index = (uintptr)data;
    event.mpLabel = index < mStrings.size() ? mStrings[index].c_str() : L"";
}

// ---- QVTraceChannelFormatted -----------------------------------------------------------------

namespace tracechannel {

constexpr uint32 kArgPoolBlockSize = 4096;

}  // namespace tracechannel

QVTraceChannelFormatted::QVTraceChannelFormatted(uint64 tickOrigin, double secondsPerTick, const wchar_t* name)
    : QVTraceChannelTickBased(tickOrigin, secondsPerTick, name), mArgPool(tracechannel::kArgPoolBlockSize) {}

uint64 QVTraceChannelFormatted::GetTraceSize() const {
    return QVTraceChannelTickBased::GetTraceSize() + mArgPool.GetTotalAllocatedSize() +
           (uint64)mFormatters.size() * sizeof(FormatterInfo);
}

void* QVTraceChannelFormatted::AddRawFormattedTickEvent(uint64 startTick, uint64 endTick, uint32 colour,
                                                        size_t argSize, size_t argAlign, FormatterInfo* info) {
    info->mpReserved = nullptr;
    AddRawTickEvent(startTick, endTick, info, colour);
    return mArgPool.Allocate(argSize, argAlign);
}

void* QVTraceChannelFormatted::AddOpenRawFormattedTickEvent(uint64 startTick, uint32 colour, size_t argSize,
                                                            size_t argAlign, FormatterInfo* info) {
    info->mpReserved = nullptr;
    AddOpenRawTickEvent(startTick, info, colour);
    return mArgPool.Allocate(argSize, argAlign);
}

void* QVTraceChannelFormatted::AddRawFormattedTickEvent(uint64 startTick, uint64 endTick, uint32 colour,
                                                        size_t argSize, size_t argAlign, Formatter formatter) {
    FormatterInfo* info = NewFormatterInfo();
    info->mpFormatter = formatter;
    void* args = AddRawFormattedTickEvent(startTick, endTick, colour, argSize, argAlign, info);
    info->mpArgs = args;
    return args;
}

void* QVTraceChannelFormatted::AddOpenRawFormattedTickEvent(uint64 startTick, uint32 colour, size_t argSize,
                                                            size_t argAlign, Formatter formatter) {
    FormatterInfo* info = NewFormatterInfo();
    info->mpFormatter = formatter;
    void* args = AddOpenRawFormattedTickEvent(startTick, colour, argSize, argAlign, info);
    info->mpArgs = args;
    return args;
}

void QVTraceChannelFormatted::DecodeName(QVTraceEvent& event, const void* data) const {
    const auto* info = (const FormatterInfo*)data;
    event.mLabelBuffer.clear();
    if (info->mpFormatter)
        info->mpFormatter(event.mLabelBuffer, info->mpArgs);
    event.mpLabel = event.mLabelBuffer.c_str();
}
