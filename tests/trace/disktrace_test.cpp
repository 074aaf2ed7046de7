// The "Disk head" channel: the rotation tracer's sectors as labelled events of a trace group,
// each ended by the next, the last one open until the tracer shuts down.
#include <core/scheduler.h>
#include <media/disk/diskimage.h>
#include <sio/diskrotationtracer.h>
#include <trace/disktrace.h>
#include <trace/tracecollection.h>

#include "tracetesthelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace disktrace_test {

// The scheduler's tick is set by hand, so one call to Flush has to produce every sector of a turn
// at once. The test then reads the finished channel twice, before and after the shutdown, because
// the last event changes in between.
TEST(DiskHeadTrace, SectorsBecomeLabelledEvents) {
    IQVDiskImage* raw = nullptr;
    QVCreateDiskImage(720, 3, 128, &raw);
    kqrefptr<IQVDiskImage> image(raw);
    // The smart pointer holds its own reference, so the one from creation is given back here; raw
    // stays usable as long as image lives.
    raw->Release();
    // Sector 1 gets a second copy half a turn away.
    QVDiskPhysicalSectorInfo info{};
    image->GetPhysicalSectorInfo(0, info);
    const float first = info.mRotPos;
    // Positions are fractions of a turn below 1, so the half turn wraps: 0.25 becomes 0.75, and
    // 0.7 becomes 0.2.
    info.mRotPos = first + 0.5f < 1.0f ? first + 0.5f : first - 0.5f;
    static_cast<IQVEditableDiskImage*>(image->AsInterface(IQVEditableDiskImage::kTypeID))
        ->AddPhysicalSector(0, info, true, nullptr, 0);

    QVScheduler scheduler;
    scheduler.SetRate(1789773, 1);
    // A start other than 0 shows up any place that forgets to subtract the base tick; the channel
    // gets the same 5000.
    scheduler.RebaseTick64(5000);
    QVTraceCollection collection;
    QVTraceGroup* group = collection.AddGroup(L"Disk drive (D1:)", kQVTraceGroupType_Normal);
    QVDiskHeadTraceChannel channel(*group, 5000, scheduler);
    ASSERT_EQ(group->GetChannelCount(), 1u);
    EXPECT_STREQ(group->GetChannel(0)->GetName(), L"Disk head");

    QVDiskRotationTracer tracer;
    tracer.Init(&scheduler, 372869, &channel);
    tracer.SetDiskImage(image.get());
    tracer.SetTrack(0);
    tracer.SetMotorRunning(true);
    tracer.Warp(0);
    // One tick short of a full turn of 372,869: each sector has started once and none a second
    // time.
    scheduler.RebaseTick64(5000 + 372868);
    tracer.Flush();

    QVTraceChannelFormatted& channelEvents = *channel.GetChannel();
    std::vector<QVTestTraceEvent> events = QVTestReadEvents(channelEvents);
    ASSERT_EQ(events.size(), 19u);  // 18 sectors and the second copy of sector 1
    std::vector<std::wstring> labels;
    for (size_t i = 0; i < events.size(); ++i) {
        labels.push_back(events[i].mLabel);
        if (i + 1 < events.size()) {
            EXPECT_EQ(events[i].mEnd, events[i + 1].mStart) << i;
        }
    }
    EXPECT_EQ(events[0].mEventColor, QVDiskRotationTracer::kFirstSectorColour);
    EXPECT_EQ(events[1].mEventColor, QVDiskRotationTracer::kSectorColour);
    // Only a sector number that occurs twice gets a copy number after the slash; sectors 2 to 18
    // keep the bare number.
    EXPECT_EQ(std::count(labels.begin(), labels.end(), L"1/1"), 1);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), L"1/2"), 1);
    for (int s = 2; s <= 18; ++s)
        EXPECT_EQ(std::count(labels.begin(), labels.end(), std::to_wstring(s)), 1) << s;
    EXPECT_EQ(events[18].mEnd, QVTraceChannelTickBased::kOpenEnd);
    EXPECT_EQ(channelEvents.GetDuration(), QVTraceChannelTickBased::kOpenEnd);

    // The next turn begins; shutting down ends its first event.
    scheduler.RebaseTick64(5000 + 372869 + 10);
    tracer.SetMotorRunning(false);
    tracer.Shutdown();
    events = QVTestReadEvents(channelEvents);
    ASSERT_EQ(events.size(), 20u);
    // The new turn's first event starts exactly one turn after tick 5000, which also closes event
    // 18, and the shutdown ends it ten ticks later.
    EXPECT_EQ(events[19].mStart, channelEvents.TickToTime(5000u + 372869));
    EXPECT_EQ(events[18].mEnd, channelEvents.TickToTime(5000u + 372869));
    EXPECT_EQ(events[19].mEnd, channelEvents.TickToTime(5000u + 372869 + 10));
}

}  // namespace disktrace_test
