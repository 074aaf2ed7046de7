// ANTIC's trace channels on the video test machine: the two groups, the clock of the fast
// scheduler, one "Frame" event per frame and one event per run of display-list mode lines.
#include "chips/video/videotestmachine.h"

#include <trace/antictrace.h>
#include <trace/tracecollection.h>

#include <gtest/gtest.h>

#include <string>

namespace antictrace_test {

TEST(AnticTraceTest, FramesAndModeLineRunsGoToTheirChannels) {
    videotest::Machine m;
    videotest::ScriptCPU cpu;
    m.SetCPU(&cpu);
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
        m.mAntic.SetTraceContext(nullptr);
    }
    m.RunFrames(cpu, 1);

    ASSERT_EQ(collection.GetGroupCount(), 2u);
    QVTraceGroup* frames = collection.GetGroup(0);
    QVTraceGroup* antic = collection.GetGroup(1);
    EXPECT_EQ(std::wstring(frames->GetName()), L"Frames");
    EXPECT_EQ(frames->GetType(), 1u);
    EXPECT_EQ(std::wstring(antic->GetName()), L"ANTIC");
    EXPECT_EQ(antic->GetType(), 0u);
    ASSERT_EQ(frames->GetChannelCount(), 1u);
    ASSERT_EQ(antic->GetChannelCount(), 1u);
    auto* frameChannel = static_cast<QVTraceChannelTickBased*>(frames->GetChannel(0));
    auto* dl = static_cast<QVTraceChannelTickBased*>(antic->GetChannel(0));
    EXPECT_EQ(std::wstring(frameChannel->GetName()), L"Frames");
    EXPECT_EQ(std::wstring(dl->GetName()), L"DL");
    EXPECT_EQ(dl->GetBaseTick(), 1234u);
    EXPECT_DOUBLE_EQ(dl->GetSecondsPerTick(), 2.0 / 3579545.0);
    EXPECT_DOUBLE_EQ(frameChannel->GetSecondsPerTick(), 2.0 / 3579545.0);

    ASSERT_EQ(frameChannel->GetEventCount(), 2u);
    const auto& f0 = frameChannel->GetEvent(0);
    EXPECT_EQ(f0.mEnd - f0.mStart, 262u * 114u);
    EXPECT_EQ(std::wstring(f0.mLabel.c_str()), L"Frame");
    EXPECT_EQ(f0.mColor, 0xFFFFFFu);

    ASSERT_EQ(dl->GetEventCount(), 6u);
    const uint64 t0 = f0.mStart - 262 * 114;
    const wchar_t* labels[3] = {L"2", L"F", L"2"};
    const uint32 lines[3][2] = {{32, 48}, {48, 52}, {52, 60}};
    for (int i = 0; i < 3; ++i) {
        const auto& e = dl->GetEvent((size_t)i);
        EXPECT_EQ(std::wstring(e.mLabel.c_str()), labels[i]);
        EXPECT_EQ(e.mColor, 0xA0FFC0u);
        EXPECT_EQ(e.mStart, t0 + lines[i][0] * 114);
        EXPECT_EQ(e.mEnd, t0 + lines[i][1] * 114);
    }
}

}  // namespace antictrace_test
