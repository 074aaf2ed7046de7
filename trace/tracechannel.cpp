#include <trace/tracechannel.h>

#include <base/exception.h>

QVTraceChannelTickBased::QVTraceChannelTickBased(uint64 baseTick, double secondsPerTick, const wchar_t* name)
    : mBaseTick(baseTick), mSecondsPerTick(secondsPerTick), mName(name) {}

void QVTraceChannelTickBased::AddRawTickEvent(uint64 start, uint64 end, const wchar_t* label, uint32 color) {
    mEvents.push_back(Event{start, end, KQStringW(label), color & 0xFFFFFF});
}

QVTraceChannelFormatted::QVTraceChannelFormatted(uint64, double, const wchar_t* name) : mName(name) {}

void* QVTraceChannelFormatted::AddRawFormattedTickEvent(uint64 start, uint64 end, uint32 color, size_t size,
                                                        size_t alignment, Formatter formatter) {
    if (!alignment || alignment > 16 || (alignment & (alignment - 1)))
        KQRaiseInternalFailure("void *QVTraceChannelFormatted::AddRawFormattedTickEvent()");

    const size_t offset = (mArgs.size() + alignment - 1) & ~(alignment - 1);
    mArgs.resize(offset + size);
    mEvents.push_back(Event{start, end, color & 0xFFFFFF, (uint32)offset, formatter});
    return mArgs.data() + offset;
}

void QVTraceChannelFormatted::TruncateLastEvent(uint64 tick) {
    if (!mEvents.empty() && mEvents.back().mEnd > tick)
        mEvents.back().mEnd = tick;
}

KQStringW QVTraceChannelFormatted::GetEventLabel(size_t index) const {
    KQStringW label;
    const Event& ev = mEvents[index];
    if (ev.mpFormatter)
        ev.mpFormatter(label, mArgs.data() + ev.mArgOffset);
    return label;
}

QVTraceChannelCPUHistory::QVTraceChannelCPUHistory(uint64 baseTick, double secondsPerTick, const wchar_t* name,
                                                   QVDebugDisasmMode mode, uint32 subCycles,
                                                   QVTraceMemoryTracker* memTracker, bool globalAddresses)
    : mName(name),
      mBaseTick(baseTick),
      mSecondsPerTick(secondsPerTick),
      mMode(mode),
      mSubCycles(subCycles),
      mpMemTracker(memTracker),
      mbGlobalAddresses(globalAddresses) {}

// The tracker only ever counts up: it may be gone by now, the channel outliving its recording.
QVTraceChannelCPUHistory::~QVTraceChannelCPUHistory() = default;

void QVTraceChannelCPUHistory::BeginEvents() {
    mbInBatch = true;
}

void QVTraceChannelCPUHistory::AddEvent(uint64 tick, const QVCPUHistoryEntry& entry) {
    mPendingTicks.push_back(tick);
    mPendingEntries.push_back(entry);
}

void QVTraceChannelCPUHistory::EndEvents() {
    mbInBatch = false;
    if (mpMemTracker)
        mpMemTracker->Add(mPendingTicks.size() * (sizeof(uint64) + sizeof(QVCPUHistoryEntry)));
    mTicks.insert(mTicks.end(), mPendingTicks.begin(), mPendingTicks.end());
    mEntries.insert(mEntries.end(), mPendingEntries.begin(), mPendingEntries.end());
    mPendingTicks.clear();
    mPendingEntries.clear();
}
