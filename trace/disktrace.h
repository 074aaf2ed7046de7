// The "Disk head" channel of a drive's trace group: one open event per sector as it arrives
// under the head, labelled with the sector number ("%u") or with the copy number as well
// ("%u/%u"), each ended by the next. The disk rotation tracer draws into it.
#pragma once

#include <base/refcount.h>
#include <sio/diskrotationtracer.h>
#include <trace/tracechannel.h>

class QVScheduler;
class QVTraceGroup;

class QVDiskHeadTraceChannel final : public IQVDiskRotationTraceOutput {
public:
    // Adds the channel to the group, counting ticks of the scheduler from the origin.
    QVDiskHeadTraceChannel(QVTraceGroup& group, uint64 originTick, const QVScheduler& scheduler);

    void TruncateLastEvent(uint64 tick) override;
    void AddSectorEvent(uint64 tick, uint32 colour, uint32 sector, uint32 copy) override;

    QVTraceChannelFormatted* GetChannel() const { return mpChannel.get(); }

private:
    kqrefptr<QVTraceChannelFormatted> mpChannel;
};
