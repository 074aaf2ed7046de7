// A drive's trace rows: one "Commands" event per finished command, from the release of the
// command line to the end of the reply, and the sectors passing under the head.
#include "../sio/diskdrive/diskdrivebench.h"

#include <trace/diskdrivetrace.h>
#include <trace/tracecollection.h>

#include "tracetesthelpers.h"

#include <string>

namespace diskdrivetrace_test {

TEST(DiskDriveTrace, CommandsAndHead) {
    DiskDriveBench b(kQVDiskEmulationMode_1050);
    b.Mount(DiskDriveBench::MakeImage(720, 128).get());
    QVTraceCollection collection;
    QVTraceContext context;
    context.mpCollection = &collection;
    context.mBaseTick = 0;
    context.mSecondsPerTick = 2.0 / 3579545.0;
    {
        QVDiskDriveTraceChannels channels(b.mDrive, b.mBench.mScheduler, context);
        const uint64 readRelease = b.Now() + 1 + 5 * 930 + 300;
        b.Do(0x52, 5, 0);
        const uint64 statusRelease = b.Now() + 1 + 5 * 930 + 300;
        b.Do(0x53);
        b.Run(400000);

        ASSERT_EQ(collection.GetGroupCount(), 1u);
        QVTraceGroup& group = *collection.GetGroup(0);
        EXPECT_STREQ(group.GetName(), L"Disk 1");
        ASSERT_EQ(group.GetChannelCount(), 2u);
        EXPECT_STREQ(group.GetChannel(0)->GetName(), L"Commands");
        EXPECT_STREQ(group.GetChannel(1)->GetName(), L"Disk head");

        QVTraceChannelFormatted& channel = *channels.GetCommandChannel();
        const std::vector<QVTestTraceEvent> commands = QVTestReadEvents(channel);
        ASSERT_EQ(commands.size(), 2u);
        EXPECT_EQ(commands[0].mLabel, L"Read 5");
        EXPECT_EQ(commands[1].mLabel, L"53:0");
        EXPECT_EQ(commands[0].mStart, channel.TickToTime(readRelease));
        EXPECT_EQ(commands[1].mStart, channel.TickToTime(statusRelease));
        EXPECT_GT(commands[0].mEnd, channel.TickToTime(readRelease + 130 * 983));
        EXPECT_EQ(commands[0].mEventColor, 0xA0FFC0u);
    }
    // The motor ran all along, over more than a turn: the head row shows every sector of the
    // track (18) at least once.
    EXPECT_GE(collection.GetGroup(0)->GetChannel(1)->GetEventCount(), 18u);
    // Stopped: further commands add nothing.
    b.Do(0x53);
    EXPECT_EQ(collection.GetGroup(0)->GetChannel(0)->GetEventCount(), 2u);
}

}  // namespace diskdrivetrace_test
