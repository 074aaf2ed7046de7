/*
 * Draws the sectors passing under a drive's head as labelled events: AddSectorEvent opens one with
 * no end time, and a later TruncateLastEvent supplies it.
 */
#include <trace/disktrace.h>

#include <core/scheduler.h>
#include <trace/tracecollection.h>

namespace {

struct DiskHeadEventArgs {
    uint32 mSector;
    uint32 mCopy;  // 0: the sector has one copy
};

// Sector 5 with copy 2 gives "5/2", with copy 0 just "5".
void FormatDiskHeadEvent(KQStringW& label, const void* args) {
    const DiskHeadEventArgs& a = *(const DiskHeadEventArgs*)args;
    if (a.mCopy)
        label.sprintf(L"%u/%u", a.mSector, a.mCopy);
    else
        label.sprintf(L"%u", a.mSector);
}

}  // namespace

// Seconds per tick is the inverse of the scheduler's rate, taken in floating point because an
// integer division would give 0 for rates above one tick per second.
QVDiskHeadTraceChannel::QVDiskHeadTraceChannel(QVTraceGroup& group, uint64 originTick, const QVScheduler& scheduler) {
    // The scheduler counts numerator / denominator ticks per second.
    const double secondsPerTick = (double)scheduler.GetRateDenominator() / (double)scheduler.GetRateNumerator();
    mpChannel = group.AddFormattedChannel(originTick, secondsPerTick, L"Disk head");
}

void QVDiskHeadTraceChannel::TruncateLastEvent(uint64 tick) { mpChannel->TruncateLastEvent(tick); }

void QVDiskHeadTraceChannel::AddSectorEvent(uint64 tick, uint32 colour, uint32 sector, uint32 copy) {
    void* args = mpChannel->AddOpenRawFormattedTickEvent(tick, colour, sizeof(DiskHeadEventArgs),
                                                         alignof(DiskHeadEventArgs), FormatDiskHeadEvent);
    *(DiskHeadEventArgs*)args = DiskHeadEventArgs{sector, copy};
}
