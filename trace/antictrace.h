// ANTIC's trace channels: while a trace runs, a group "Frames" (type 1) with one channel
// "Frames" receives every frame, and a group "ANTIC" (type 0) with one channel "DL" receives
// the runs of display-list mode lines of each frame, labelled with the mode's hex digit. Both
// count ticks of the fast scheduler from the recording's base tick.
#pragma once

#include <base/refcount.h>
#include <chips/video/antic.h>
#include <trace/tracechannel.h>

class QVScheduler;
struct QVTraceContext;

class QVAnticTraceChannels final : public IQVAnticTraceOutput {
public:
    // Adds the two groups to the context's collection.
    QVAnticTraceChannels(const QVTraceContext& context, const QVScheduler& fastScheduler);

    void OnFrame(uint64 start, uint64 end) override;
    void OnModeLines(uint64 start, uint64 end, uint8 mode) override;

private:
    kqrefptr<QVTraceChannelSimple> mpFrames;
    kqrefptr<QVTraceChannelSimple> mpDisplayList;
};
