/*
 * Exercises the global UI step queue and the futures that run on it, with a presenter that records
 * message boxes. Steps and futures append to g_log, whose order the tests compare, and leftover
 * steps are counted to see what was pushed back. The queue outlives each test, so the fixture
 * empties it before and after.
 */
#include <frontend/commands/uiqueue.h>

#include "../platform/recordingpresenter.h"

#include <base/exception.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace uiqueue_test {

std::vector<std::string> g_log;

// A future that logs each advance and finishes after a given number of them.
class CountingFuture : public QVUIFuture {
public:
    CountingFuture(const char* name, int advances) : mpName(name), mLeft(advances) {}

    bool mbThrow = false;

protected:
    // Logs first, then throws or counts down, so a throwing advance is still visible in the log
    // and leaves mLeft alone. A state of -1 means finished; an initial count of 2 gets there on
    // the second advance.
    void RunInner() override {
        g_log.push_back(mpName);
        if (mbThrow)
            throw KQException("future failed");
        if (--mLeft <= 0)
            mState = -1;
    }

private:
    const char* mpName;
    int mLeft;
};

class QueueTest : public ::testing::Test {
protected:
    QVTestRecordingPresenter mPresenter;
    QVUIQueue& mQueue = QVUIGetQueue();

    void SetUp() override {
        mQueue.Clear();
        g_log.clear();
    }
    // Drops leftover steps while the fixture's members, the presenter among them, still exist.
    void TearDown() override { mQueue.Clear(); }

    // One main-loop turn: at most 16 steps.
    int Turn() {
        int n = 0;
        // The count is tested before Run, so a seventeenth step stays queued instead of being run
        // and not counted.
        while (n < 16 && mQueue.Run())
            ++n;
        return n;
    }
};

TEST_F(QueueTest, StepsRunLastInFirstOutSixteenPerTurn) {
    EXPECT_FALSE(mQueue.Run());
    for (int i = 0; i < 17; ++i)
        QVUIPushStep([i] { g_log.push_back(std::to_string(i)); });
    EXPECT_EQ(Turn(), 16);
    EXPECT_EQ(g_log.front(), "16");
    EXPECT_EQ(g_log.back(), "1");
    EXPECT_EQ(mQueue.GetStepCount(), 1u);
    // A step pushed by a running step runs next.
    QVUIPushStep([] {
        g_log.push_back("outer");
        QVUIPushStep([] { g_log.push_back("inner"); });
    });
    g_log.clear();
    // Step 0 was left from the first turn and lies beneath outer; inner lands above it and goes
    // first.
    EXPECT_EQ(Turn(), 3);
    EXPECT_EQ(g_log, (std::vector<std::string>{"outer", "inner", "0"}));
}

TEST_F(QueueTest, ExceptionsFromSteps) {
    QVUIPushStep([] { throw KQException("disk full"); });
    testing::internal::CaptureStderr();
    EXPECT_TRUE(mQueue.Run());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[error] Error: disk full\n");
    ASSERT_EQ(mPresenter.mBoxes.size(), 1u);
    EXPECT_EQ(mPresenter.Describe(0), "2|Error|disk full|simple");
    // The alert's future step was pushed; it is finished and does nothing.
    EXPECT_EQ(mQueue.GetStepCount(), 1u);
    EXPECT_TRUE(mQueue.Run());
    EXPECT_EQ(mQueue.GetStepCount(), 0u);

    QVUIPushStep([] {
        KQException e("quiet");
        // A hidden exception is swallowed: no box, and so no future step behind it.
        e.set_hidden();
        throw e;
    });
    EXPECT_TRUE(mQueue.Run());
    EXPECT_EQ(mPresenter.mBoxes.size(), 1u);
    EXPECT_EQ(mQueue.GetStepCount(), 0u);

    QVUIPushStep([] { throw std::runtime_error("other"); });
    EXPECT_THROW(mQueue.Run(), std::runtime_error);
    EXPECT_EQ(mQueue.GetStepCount(), 0u);  // the step was taken off before it ran
}

TEST_F(QueueTest, FutureDrivesItselfAndLeavesOneIdleStep) {
    kqrefptr<CountingFuture> f(new CountingFuture("f", 2));
    // One push leads to three runs because the step queues itself again, even on the advance that
    // finishes the future.
    QVUIPushStep(f->GetStep());
    EXPECT_EQ(Turn(), 3);  // advance, advance (finishes), idle step
    EXPECT_EQ(g_log, (std::vector<std::string>{"f", "f"}));
    EXPECT_TRUE(f->IsFinished());
    EXPECT_EQ(mQueue.GetStepCount(), 0u);
}

TEST_F(QueueTest, WaitingFutureDrivesTheOtherFirst) {
    kqrefptr<CountingFuture> inner(new CountingFuture("inner", 2));
    kqrefptr<CountingFuture> outer(new CountingFuture("outer", 1));
    outer->Wait(inner);
    EXPECT_FALSE(outer->Run());
    EXPECT_EQ(g_log, std::vector<std::string>{"inner"});
    // This call finishes inner and goes on to advance outer, without needing a third call.
    EXPECT_TRUE(outer->Run());
    EXPECT_EQ(g_log, (std::vector<std::string>{"inner", "inner", "outer"}));
    EXPECT_TRUE(inner->IsFinished());
}

TEST_F(QueueTest, ThrowingFutureFinishesAndShowsTheError) {
    kqrefptr<CountingFuture> f(new CountingFuture("f", 5));
    // The count of 5 plays no part: the throw ends the future after one advance.
    f->mbThrow = true;
    QVUIPushStep(f->GetStep());
    testing::internal::CaptureStderr();
    Turn();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(f->GetState(), -1);
    EXPECT_EQ(g_log, std::vector<std::string>{"f"});
    ASSERT_EQ(mPresenter.mBoxes.size(), 1u);
    EXPECT_EQ(mPresenter.mBoxes[0].mMessage, "future failed");
    EXPECT_EQ(mQueue.GetStepCount(), 0u);
}

}  // namespace uiqueue_test
