// A VBXE board's rows: the group "VBXE" with the simple channel "Overlay" and the formatted
// channel "Blitter", made by the program's trace factory, their events and labels.
#include <trace/tracecollection.h>
#include <trace/tracefactory.h>
#include <trace/vbxetrace.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vbxetrace_test {

TEST(VBXETrace, GroupChannelsAndLabels) {
    // The context gets only the raw pointer, so this reference is what the test relies on to keep
    // the collection alive after the rows are gone.
    kqrefptr<QVTraceCollection> collection(new QVTraceCollection);
    QVTraceContext context;
    context.mpCollection = collection.get();
    context.mBaseTick = 1000;
    context.mSecondsPerTick = 0.5;
    QVTraceServiceFactory factory;
    std::unique_ptr<IQVVBXETraceRows> rows(factory.CreateVBXETraceRows(context));
    ASSERT_TRUE(rows);

    ASSERT_EQ(collection->GetGroupCount(), 1u);
    QVTraceGroup* group = collection->GetGroup(0);
    EXPECT_EQ(std::wstring(group->GetName()), L"VBXE");
    ASSERT_EQ(group->GetChannelCount(), 2u);
    IQVTraceChannel* overlay = group->GetChannel(0);
    IQVTraceChannel* blitter = group->GetChannel(1);
    EXPECT_EQ(std::wstring(overlay->GetName()), L"Overlay");
    EXPECT_EQ(std::wstring(blitter->GetName()), L"Blitter");

    // From base 1000 at half a second a tick, 1010 gives 5.0 and 1238 gives 119.0.
    rows->AddOverlayEvent(1010, 1010 + 228, L"SR320", 0xA0FFC0);
    rows->AddBlitEvent(1100, 1140, 320, 192, 0xA0FFC0);
    // A blit of one tick, the shortest here. It comes back as an event of its own because the
    // iteration below asks for a minimum width of 0.
    rows->AddBlitEvent(1200, 1201, 1, 1, 0xA0FFC0);
    // Done before the channels are read, so the checks below also show that group, overlay and
    // blitter outlive the object that filled them.
    rows.reset();  // the rows stay with the collection

    QVTraceEvent e;
    overlay->StartIteration(0, 1e9, 0);
    ASSERT_TRUE(overlay->GetNextEvent(e));
    EXPECT_EQ(std::wstring(e.mpLabel), L"SR320");
    EXPECT_DOUBLE_EQ(e.mStart, 5.0);
    EXPECT_DOUBLE_EQ(e.mEnd, 119.0);
    EXPECT_EQ(e.mEventColor, 0xA0FFC0u);
    EXPECT_FALSE(overlay->GetNextEvent(e));

    blitter->StartIteration(0, 1e9, 0);
    ASSERT_TRUE(blitter->GetNextEvent(e));
    // The label is the blit's width and height in decimal, and the times follow as (1100 - 1000) *
    // 0.5 = 50.0 and 70.0.
    EXPECT_EQ(std::wstring(e.mpLabel), L"320x192");
    EXPECT_DOUBLE_EQ(e.mStart, 50.0);
    EXPECT_DOUBLE_EQ(e.mEnd, 70.0);
    ASSERT_TRUE(blitter->GetNextEvent(e));
    EXPECT_EQ(std::wstring(e.mpLabel), L"1x1");
    EXPECT_FALSE(blitter->GetNextEvent(e));
}

}  // namespace vbxetrace_test
