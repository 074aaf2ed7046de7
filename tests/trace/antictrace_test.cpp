// ANTIC's trace channels on the video test machine: the two groups, the clock of the fast
// scheduler, one "Frame" event per frame and one event per run of display-list mode lines.
#include "chips/video/videotestmachine.h"

#include <trace/antictrace.h>
#include <trace/tracecollection.h>

#include "tracetesthelpers.h"

#include <gtest/gtest.h>

#include <string>

namespace antictrace_test {

// Runs four frames but traces only the middle two, so the event counts below also show that
// nothing is recorded before attaching or after detaching.
TEST(AnticTraceTest, FramesAndModeLineRunsGoToTheirChannels) {
    videotest::Machine m;
    videotest::ScriptCPU cpu;
    m.SetCPU(&cpu);
    // The rate is a fraction, 3579545 / 2 = 1,789,772.5 ticks a second, so one tick lasts 2 /
    // 3579545 seconds.
    m.mScheduler.SetRate(3579545, 2);
    // Lines 8-31 blank, 32-47 mode 2, 48-51 mode F, 52-59 mode 2, then the jump.
    videotest::StartDisplayList(m, {0x70, 0x70, 0x70, 0x42, 0x00, 0x40, 0x02, 0x4F, 0x00, 0x50, 0x0F, 0x0F, 0x0F,
                                    0x02, 0x41, 0x00, 0x30},
                                0x22);
    m.RunFrames(cpu, 1);

    QVTraceCollection collection;
    QVTraceContext context;
    context.mpCollection = &collection;
    context.mBaseTick = 1234;
    context.mSecondsPerTick = 1.0;  // not the scheduler's: ANTIC uses the scheduler's rate
    {
        QVAnticTraceChannels channels(context, m.mScheduler);
        m.mAntic.SetTraceContext(&channels);
        m.RunFrames(cpu, 2);
        // Detach before the block ends: `channels` is destroyed there, and ANTIC would keep a
        // dangling pointer into the next frame.
        m.mAntic.SetTraceContext(nullptr);
    }
    m.RunFrames(cpu, 1);

    // The channels object is gone by now; everything below is read through the collection. The
    // ASSERTs on counts stop the test before an index goes out of range.
    ASSERT_EQ(collection.GetGroupCount(), 2u);
    QVTraceGroup* frames = collection.GetGroup(0);
    QVTraceGroup* antic = collection.GetGroup(1);
    EXPECT_EQ(std::wstring(frames->GetName()), L"Frames");
    EXPECT_EQ(frames->GetType(), 1u);
    EXPECT_EQ(std::wstring(antic->GetName()), L"ANTIC");
    EXPECT_EQ(antic->GetType(), 0u);
    ASSERT_EQ(frames->GetChannelCount(), 1u);
    ASSERT_EQ(antic->GetChannelCount(), 1u);
    auto* frameChannel = static_cast<QVTraceChannelSimple*>(frames->GetChannel(0));
    auto* dl = static_cast<QVTraceChannelSimple*>(antic->GetChannel(0));
    EXPECT_EQ(std::wstring(frameChannel->GetName()), L"Frames");
    EXPECT_EQ(std::wstring(dl->GetName()), L"DL");
    EXPECT_EQ(dl->GetTickOrigin(), 1234u);
    EXPECT_DOUBLE_EQ(dl->GetSecondsPerTick(), 2.0 / 3579545.0);
    EXPECT_DOUBLE_EQ(frameChannel->GetSecondsPerTick(), 2.0 / 3579545.0);

    const double spt = 2.0 / 3579545.0;
    const std::vector<QVTestTraceEvent> frameEvents = QVTestReadEvents(*frameChannel);
    ASSERT_EQ(frameEvents.size(), 2u);
    const QVTestTraceEvent& f0 = frameEvents[0];
    // Dividing by `spt` turns seconds back into cycles: 262 lines of 114 cycles are 29,868.
    EXPECT_NEAR((f0.mEnd - f0.mStart) / spt, 262.0 * 114.0, 1e-6);
    EXPECT_EQ(f0.mLabel, L"Frame");
    EXPECT_EQ(f0.mEventColor, 0xFFFFFFu);
    EXPECT_EQ(f0.mTextColor, 0x000000u);

    // The labels outlive the calls that made them.
    const std::vector<QVTestTraceEvent> runs = QVTestReadEvents(*dl);
    // Three runs in each of two frames. Blank lines make no event, and the address-load bit does
    // not split a run: 0x42 and 0x02 share one.
    ASSERT_EQ(runs.size(), 6u);
    const double t0 = f0.mStart / spt - 262 * 114;
    const wchar_t* labels[3] = {L"2", L"F", L"2"};
    // First line and the line after the last: {32, 48} spans cycles 3,648 to 5,472 from `t0`.
    const uint32 lines[3][2] = {{32, 48}, {48, 52}, {52, 60}};
    for (int i = 0; i < 3; ++i) {
        const QVTestTraceEvent& e = runs[(size_t)i];
        EXPECT_EQ(e.mLabel, labels[i]);
        EXPECT_EQ(e.mEventColor, 0xA0FFC0u);
        EXPECT_NEAR(e.mStart / spt, t0 + lines[i][0] * 114, 1e-6);
        EXPECT_NEAR(e.mEnd / spt, t0 + lines[i][1] * 114, 1e-6);
    }
    // The second frame opens a new run, though the first one's last run was mode 2 as well.
    EXPECT_EQ(runs[3].mLabel, L"2");
}

}  // namespace antictrace_test
