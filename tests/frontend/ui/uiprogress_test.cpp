/*
 * Checks nesting, cancelling and frame pumping of the progress handler against a clock that the
 * tests advance by hand. The fixture installs that clock and no pump; a test then calls Begin,
 * Update and End on mHandler, and may add a pump that counts frames or asks to cancel.
 */
#include <frontend/ui/uiprogress.h>

#include <base/exception.h>
#include <gtest/gtest.h>

namespace uiprogress_test {

uint64 g_clock = 0;
int g_pumps = 0;

class ProgressTest : public ::testing::Test {
protected:
    QVUIProgressHandlerImGui mHandler;
    void SetUp() override {
        g_clock = 1000;
        g_pumps = 0;
        QVUISetProgressClock([] { return g_clock; });
        QVUISetProgressPump(nullptr);
    }
    void TearDown() override {
        // The clock and the pump are set for the whole process, so both are taken out again after
        // each test.
        QVUISetProgressPump(nullptr);
        QVUISetProgressClock(nullptr);
    }
};

TEST_F(ProgressTest, OnlyTheOutermostOperationCounts) {
    mHandler.Begin(100, L"%u of %u", L"Outer");
    mHandler.Begin(10, L"inner %u", L"Inner");
    mHandler.Update(5);
    EXPECT_EQ(mHandler.GetDescription(), "Outer");
    EXPECT_EQ(mHandler.GetTotal(), 100u);
    EXPECT_EQ(mHandler.GetValue(), 0u);
    EXPECT_FALSE(mHandler.CheckForCancellationOrStatus());
    mHandler.End();
    EXPECT_TRUE(mHandler.IsVisible());
    EXPECT_TRUE(mHandler.CheckForCancellationOrStatus());
    mHandler.Update(3);
    EXPECT_EQ(mHandler.GetStatusText(), "3 of 100");
    // A value past the total is cut to it: 150 of 100 reads as 100.
    mHandler.Update(150);
    EXPECT_EQ(mHandler.GetValue(), 100u);
    mHandler.UpdateStatus(L"Writing");
    // Once a status text is set, an update no longer writes its formatted count over it.
    mHandler.Update(7);
    EXPECT_EQ(mHandler.GetStatusText(), "Writing");
    mHandler.End();
    EXPECT_FALSE(mHandler.IsVisible());
    mHandler.End();  // without Begin: nothing
    EXPECT_EQ(mHandler.GetDepth(), 0);
}

TEST_F(ProgressTest, CancelThrowsAtAnyDepthUntilTheNextOutermostBegin) {
    mHandler.Begin(8, nullptr, nullptr);
    mHandler.Begin(2, nullptr, nullptr);
    mHandler.RequestCancel();
    EXPECT_THROW(mHandler.Update(1), KQUserCancelException);
    EXPECT_THROW(mHandler.CheckForCancellationOrStatus(), KQUserCancelException);
    mHandler.End();
    // Ending the inner operation does not clear the request, so the outer one is stopped too.
    EXPECT_THROW(mHandler.Update(1), KQUserCancelException);
    mHandler.End();
    mHandler.Begin(8, nullptr, L"again");
    EXPECT_NO_THROW(mHandler.Update(1));
    mHandler.End();
    EXPECT_FALSE(mHandler.RunTask(L"t", [](IQVTaskProgressContext&) {}));
}

// A long operation inside one loop turn still gets frames, at most one per 100 ms, so that
// the window shows and Cancel can be pressed.
TEST_F(ProgressTest, LongOperationsPumpFramesEveryHundredMilliseconds) {
    QVUISetProgressPump([] { ++g_pumps; });
    mHandler.Begin(1000, nullptr, L"Long");
    EXPECT_EQ(g_pumps, 1);  // the window shows at once
    for (int i = 1; i <= 100; ++i) {
        g_clock += 10;
        mHandler.Update((uint32)i);
    }
    // 100 steps of 10 ms make 1000 ms, so ten frames follow the one from Begin.
    EXPECT_EQ(g_pumps, 11);
    mHandler.End();
    g_clock += 1000;
    mHandler.Update(1);  // no operation: no frame
    EXPECT_EQ(g_pumps, 11);
}

TEST_F(ProgressTest, CancelPressedInAPumpedFrameEndsTheOperation) {
    // The pump lambda captures nothing, so it reaches this test's handler through a static
    // pointer.
    static QVUIProgressHandlerImGui* handler;
    handler = &mHandler;
    QVUISetProgressPump([] { handler->RequestCancel(); });
    mHandler.Begin(10, nullptr, L"Scan");
    int steps = 0;
    try {
        for (;; ++steps) {
            // 150 ms is past the 100 ms limit, so a frame is due at each step. Without the
            // exception the loop would not end.
            g_clock += 150;
            mHandler.Update((uint32)steps);
        }
    } catch (const KQUserCancelException&) {
    }
    mHandler.End();
    EXPECT_LT(steps, 3);
}

}  // namespace uiprogress_test
