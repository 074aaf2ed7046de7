#include <core/deferredevent.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace deferredevent_test {

// Four events on one manager; each has one handler that logs the event's letter and then runs
// the event's optional action.
class DeferredEventTest : public ::testing::Test {
protected:
    static constexpr int kEvents = 4;

    void SetUp() override {
        for (int i = 0; i < kEvents; ++i) {
            mEvents[i].SetManager(&mManager);
            mHandlers[i] = [this, i] {
                mLog += (char)('A' + i);
                if (mActions[i])
                    mActions[i]();
            };
            mEvents[i] += &mHandlers[i];
        }
    }

    QVDeferredEvent& E(char name) { return mEvents[name - 'A']; }
    kqfunction<void()>& Action(char name) { return mActions[name - 'A']; }

    QVDeferredEventManager mManager;
    QVDeferredEvent mEvents[kEvents];
    kqfunction<void()> mHandlers[kEvents];
    kqfunction<void()> mActions[kEvents];
    std::string mLog;
};

TEST_F(DeferredEventTest, PostingIsDeliveredOnceAtTheFlushInPostingOrder) {
    E('B').Post();
    E('A').Post();
    E('B').Post();
    E('B').Post();
    EXPECT_TRUE(E('B').IsPending());
    EXPECT_EQ(mLog, "");

    mManager.FlushPendingEvents();
    EXPECT_EQ(mLog, "BA");
    EXPECT_FALSE(E('A').IsPending());
    EXPECT_FALSE(E('B').IsPending());

    mManager.FlushPendingEvents();
    EXPECT_EQ(mLog, "BA");
}

TEST_F(DeferredEventTest, PostingDuringTheFlushIsDeliveredByTheNextFlush) {
    int aRuns = 0;
    Action('A') = [&] {
        if (++aRuns == 1) {
            E('A').Post();  // its own event
            E('C').Post();  // another one, not pending yet
            E('B').Post();  // pending in this flush already: nothing
        }
    };
    E('A').Post();
    E('B').Post();

    mManager.FlushPendingEvents();
    EXPECT_EQ(mLog, "AB");
    EXPECT_TRUE(E('A').IsPending());
    EXPECT_TRUE(E('C').IsPending());
    EXPECT_FALSE(E('B').IsPending());

    mManager.FlushPendingEvents();
    EXPECT_EQ(mLog, "ABAC");
    EXPECT_FALSE(E('A').IsPending());
}

TEST_F(DeferredEventTest, EventWithoutAManagerStaysPendingAndIsNotDelivered) {
    QVDeferredEvent orphan;
    int runs = 0;
    const kqfunction<void()> handler = [&runs] { ++runs; };
    orphan += &handler;
    testing::internal::CaptureStderr();
    orphan.Post();
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(orphan.IsPending());
#ifdef NDEBUG
    EXPECT_EQ(report, "");
#else
    // Debug builds report the missing manager.
    EXPECT_NE(report.find("Assert failed: mpManager is not a valid pointer"), std::string::npos) << report;
#endif

    orphan.SetManager(&mManager);
    orphan.Post();  // already pending: not queued
    mManager.FlushPendingEvents();
    EXPECT_EQ(runs, 0);

    orphan.Notify();
    EXPECT_EQ(runs, 1);
}

TEST_F(DeferredEventTest, RemovingAPendingEventWithdrawsIt) {
    E('A').Post();
    E('B').Post();
    mManager.RemovePendingEvent(&E('A'));
    mManager.FlushPendingEvents();
    EXPECT_EQ(mLog, "B");
}

TEST_F(DeferredEventTest, RemovingAnEventAlreadyDeliveredInTheFlushChangesNothing) {
    // B's handler posts D and withdraws A, which this flush has delivered already: C is still
    // delivered now and D at the next flush.
    Action('B') = [&] {
        E('D').Post();
        mManager.RemovePendingEvent(&E('A'));
    };
    E('A').Post();
    E('B').Post();
    E('C').Post();

    mManager.FlushPendingEvents();
    EXPECT_EQ(mLog, "ABC");
    mManager.FlushPendingEvents();
    EXPECT_EQ(mLog, "ABCD");
}

TEST_F(DeferredEventTest, WithdrawingAnEventPostedDuringTheFlushCostsNoOtherEvent) {
    // A's handler posts D and its owner withdraws it again at once (as before destroying it).
    Action('A') = [&] {
        E('D').Post();
        mManager.RemovePendingEvent(&E('D'));
    };
    E('A').Post();
    E('B').Post();
    E('C').Post();

    mManager.FlushPendingEvents();
    EXPECT_EQ(mLog, "ABC");
    EXPECT_FALSE(E('B').IsPending());
    EXPECT_FALSE(E('C').IsPending());
}

TEST_F(DeferredEventTest, HandlersMayUnregisterDuringNotify) {
    // A second handler on A unregisters itself; a third still runs, once.
    int second = 0, third = 0;
    kqfunction<void()> h2, h3 = [&third] { ++third; };
    h2 = [&] {
        ++second;
        E('A') -= &h2;
    };
    E('A') += &h2;
    E('A') += &h3;

    E('A').Post();
    mManager.FlushPendingEvents();
    E('A').Post();
    mManager.FlushPendingEvents();

    EXPECT_EQ(mLog, "AA");
    EXPECT_EQ(second, 1);
    EXPECT_EQ(third, 2);
}

TEST_F(DeferredEventTest, AThrowingHandlerLeavesTheOtherEventsForTheNextFlush) {
    Action('B') = [] { throw std::runtime_error("handler failed"); };
    E('A').Post();
    E('B').Post();
    E('C').Post();

    EXPECT_THROW(mManager.FlushPendingEvents(), std::runtime_error);
    EXPECT_EQ(mLog, "AB");
    EXPECT_TRUE(E('C').IsPending());

    Action('B').clear();
    mManager.FlushPendingEvents();
    EXPECT_EQ(mLog, "ABC");

    // Everything delivered is gone.
    E('B').Post();
    mManager.FlushPendingEvents();
    EXPECT_EQ(mLog, "ABCB");
}

TEST_F(DeferredEventTest, AFlushFromAHandlerDeliversEachEventOnce) {
    int nested = 0;
    Action('A') = [&] {
        if (++nested == 1) {
            E('D').Post();
            mManager.FlushPendingEvents();
        }
    };
    E('A').Post();
    E('B').Post();
    E('C').Post();

    mManager.FlushPendingEvents();
    EXPECT_EQ(mLog, "ABCD");
    for (int i = 0; i < kEvents; ++i)
        EXPECT_FALSE(mEvents[i].IsPending());

    mManager.FlushPendingEvents();
    EXPECT_EQ(mLog, "ABCD");
}

}  // namespace deferredevent_test
