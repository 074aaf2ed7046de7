// The segment clock on a scan-line scheduler: millisecond conversions, events at their tick in
// time order against a model, far and past events, the due window, events added by a sink in
// its own pass, removal, the segment's 100 ms delivery, and shutdown.
#include "emunettestsupport.h"

#include <core/scheduler.h>
#include <network/emu/ethernetsimclock.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <vector>

namespace ethernetsimclock_test {

using namespace qvemunettest;

// mTick is the scheduler's tick when the callback ran, not the tick that was asked for, so
// comparing the two shows early or late events.
struct Fired {
    uint32 mTick;
    uint32 mHandle;
    uint32 mCookie;
    bool operator==(const Fired&) const = default;
};

class Sink final : public IQVEthernetClockEventSink {
public:
    explicit Sink(QVScheduler& s) : mScheduler(s) {}
    void OnClockEvent(uint32 handle, uint32 cookie) override {
        // Recorded before the hook runs, so events that the hook adds can only appear after this
        // one in mFired.
        mFired.push_back(Fired{mScheduler.GetTick(), handle, cookie});
        if (mOnEvent)
            mOnEvent(cookie);
    }
    QVScheduler& mScheduler;
    std::vector<Fired> mFired;
    std::function<void(uint32)> mOnEvent;
};

class EthernetSimClockTest : public ::testing::Test {
protected:
    void SetUp() override { mClock.Init(&mScheduler); }
    // Moves the scheduler on one tick at a time. mCountdown counts up, and reaching zero means
    // that the scheduler's next event is due. Single steps make events run at their exact tick,
    // which lets the tests check both sides of a deadline.
    void Advance(uint32 ticks) {
        for (uint32 i = 0; i < ticks; ++i) {
            if (++mScheduler.mCountdown == 0)
                mScheduler.ProcessNextEvent();
        }
    }
    uint32 Now() const { return mScheduler.GetTick(); }

    // The scheduler is declared first because the clock and the sink both refer to it, and so it
    // is destroyed last.
    QVScheduler mScheduler;
    QVEthernetSimClock mClock;
    Sink mSink{mScheduler};
};

// 3000 ms gives 47099 ticks and not 3 x 15700 = 47100. The rate is slightly below 15700 ticks a
// second, and rounding is done once on the whole product, so converted times must not be built by
// adding up rounded parts.
TEST_F(EthernetSimClockTest, MillisecondsAndTicks) {
    Advance(12345);
    const uint32 now = Now();
    EXPECT_EQ(mClock.GetTimestamp(0), now);
    EXPECT_EQ(mClock.GetTimestamp(100), now + 1570);
    EXPECT_EQ(mClock.GetTimestamp(-100), now - 1570);
    EXPECT_EQ(mClock.GetTimestamp(1000), now + 15700);
    EXPECT_EQ(mClock.GetTimestamp(3000), now + 47099);
    // The difference is taken in 32 bits and read as signed, which makes the second case negative.
    // It also carries across the wrap: 0xFFFFFFFF - 15694 is 15695 ticks before zero, so from
    // there to tick 5 is 15700 ticks, again 1000 ms.
    EXPECT_EQ(mClock.SubtractTimestamps(now + 15700, now), 1000);
    EXPECT_EQ(mClock.SubtractTimestamps(now, now + 15700), -1000);
    EXPECT_EQ(mClock.SubtractTimestamps(now + 1570, now), 100);
    // Across the wrap of the 32-bit tick.
    EXPECT_EQ(mClock.SubtractTimestamps(5, 0xFFFFFFFFu - 15694), 1000);
}

TEST_F(EthernetSimClockTest, EventsFireAtTheirTickInTimeOrder) {
    // A fixed seed makes each run add and remove the same events, so a failing round can be
    // repeated.
    std::mt19937 rng(139);
    std::map<uint32, uint32> pending;  // handle -> due tick
    std::map<uint32, uint32> cookies;  // handle -> cookie
    std::vector<Fired> expected;
    uint32 cookie = 0;
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 12; ++i) {
            // Distinct due ticks, so the order is fixed.
            uint32 due;
            // Due ticks lie 1 to 200000 ahead. That is well under 2^20, so the early running shown
            // in TheDueWindow plays no part and each event must fire exactly at its own tick.
            do
                due = Now() + 1 + (uint32)(rng() % 200000);
            while (std::any_of(pending.begin(), pending.end(), [&](const auto& e) { return e.second == due; }));
            const uint32 h = mClock.AddClockEvent(due, &mSink, ++cookie);
            ASSERT_NE(h, 0u);
            // A handle may come back after its event has fired or been removed, but never while
            // that event is still pending.
            ASSERT_EQ(pending.count(h), 0u);
            pending[h] = due;
            cookies[h] = cookie;
        }
        // Remove a few.
        for (int i = 0; i < 3 && !pending.empty(); ++i) {
            auto it = pending.begin();
            std::advance(it, rng() % pending.size());
            mClock.RemoveClockEvent(it->first);
            pending.erase(it);
        }
        const uint32 until = Now() + 2000;
        std::vector<std::pair<uint32, uint32>> due;
        // Every pending tick lies after Now(), since earlier rounds took out what had come due, so
        // the unsigned difference is the true distance.
        for (auto& [h, t] : pending)
            if (t - Now() <= 2000)
                due.push_back({t, h});
        // The pairs hold the tick first, so this sorts by due time, the order in which the clock
        // has to call the sink.
        std::sort(due.begin(), due.end());
        for (auto& [t, h] : due) {
            // Neither expected nor mFired is ever cleared. Each round compares the whole history,
            // so an extra, missing or misplaced event is caught. The cookie is copied now because
            // a later round may reuse the handle and overwrite its entry.
            expected.push_back(Fired{t, h, cookies[h]});
            pending.erase(h);
        }
        Advance(until - Now());
        ASSERT_EQ(mSink.mFired, expected) << "round " << round;
        EXPECT_EQ(mClock.GetPendingEventCount(), pending.size());
    }
    // Freed slots are reused: handles stay small.
    for (auto& f : mSink.mFired)
        EXPECT_LE(f.mHandle, 40u * 12);
    // Handle 0 is never given out, as checked on each add, and removing it must change nothing.
    mClock.RemoveClockEvent(0);
    EXPECT_EQ(mClock.GetPendingEventCount(), pending.size());
}

TEST_F(EthernetSimClockTest, FarAndPastEventsRunAtTheNextTick) {
    Advance(100);
    const uint32 now = Now();
    // Just short of 2^24 ticks ahead keeps its time.
    const uint32 h = mClock.AddClockEvent(now + (1u << 24) - 1, &mSink, 4);
    EXPECT_EQ(mClock.GetRootTimestamp(), now + (1u << 24) - 1);
    mClock.RemoveClockEvent(h);
    // One due time too far ahead, one already past, and one exactly 2^24 ahead, the first distance
    // that is no longer kept. Each is moved to the next tick.
    for (uint32 due : {now + 20000000, now - 5, now + (1u << 24)}) {
        mClock.AddClockEvent(due, &mSink, due);
        EXPECT_EQ(mClock.GetRootTimestamp(), now + 1);
    }
    Advance(1);
    ASSERT_EQ(mSink.mFired.size(), 3u);
    for (const Fired& f : mSink.mFired)
        EXPECT_EQ(f.mTick, now + 1);
    EXPECT_EQ(mClock.GetPendingEventCount(), 0u);
}

TEST_F(EthernetSimClockTest, TheDueWindow) {
    const uint32 now = Now();
    // More than 2^20 ticks ahead: run in the pass of an earlier event while still the root.
    mClock.AddClockEvent(now + 2000000, &mSink, 1);
    // When this event fires, the other one has 1999990 ticks to go. That is above 2^20 = 1048576,
    // so the same pass treats it as due and both report tick now + 10.
    mClock.AddClockEvent(now + 10, &mSink, 2);
    Advance(10);
    ASSERT_EQ(mSink.mFired.size(), 2u);
    EXPECT_EQ(mSink.mFired[0], (Fired{now + 10, mSink.mFired[0].mHandle, 2}));
    EXPECT_EQ(mSink.mFired[1].mCookie, 1u);
    EXPECT_EQ(mSink.mFired[1].mTick, now + 10);

    // Within it: waits for its own tick.
    mSink.mFired.clear();
    // Now the far event has 999990 ticks left when the near one fires. That is below 2^20, so it
    // stays pending and the scheduler event is set again for it.
    const uint32 t = Now();
    mClock.AddClockEvent(t + 1000000, &mSink, 3);
    mClock.AddClockEvent(t + 10, &mSink, 4);
    Advance(10);
    ASSERT_EQ(mSink.mFired.size(), 1u);
    EXPECT_TRUE(mClock.IsSchedulerEventPending());
    // 10 ticks have passed already, so this stops at t + 999999, one tick before the event is due.
    Advance(1000000 - 11);
    EXPECT_EQ(mSink.mFired.size(), 1u);
    Advance(1);
    ASSERT_EQ(mSink.mFired.size(), 2u);
    EXPECT_EQ(mSink.mFired[1].mTick, t + 1000000);
    EXPECT_FALSE(mClock.IsSchedulerEventPending());
}

TEST_F(EthernetSimClockTest, EventsAddedByTheSinkThatAreDueRunInTheSamePass) {
    // Only cookie 1 adds events. If the hook added one for every cookie, each due event would
    // bring in another and the pass would not end.
    mSink.mOnEvent = [&](uint32 cookie) {
        if (cookie == 1) {
            // Added from inside the pass that is running, and it must run before that pass ends.
            // The next one, 5 ticks later, has to wait for its own tick.
            mClock.AddClockEvent(Now(), &mSink, 2);  // due now
            mClock.AddClockEvent(Now() + 5, &mSink, 3);
        }
    };
    const uint32 now = Now();
    const uint32 h = mClock.AddClockEvent(now + 7, &mSink, 1);
    Advance(7);
    ASSERT_EQ(mSink.mFired.size(), 2u);
    EXPECT_EQ(mSink.mFired[0], (Fired{now + 7, h, 1}));
    EXPECT_EQ(mSink.mFired[1].mCookie, 2u);
    EXPECT_EQ(mSink.mFired[1].mTick, now + 7);
    Advance(5);
    ASSERT_EQ(mSink.mFired.size(), 3u);
    EXPECT_EQ(mSink.mFired[2].mTick, now + 12);
}

TEST_F(EthernetSimClockTest, ARemovedEventNeverFires) {
    // The event to be removed is the earliest one, so the clock must move its next wake-up from
    // tick 3 to tick 6.
    const uint32 a = mClock.AddClockEvent(Now() + 3, &mSink, 1);
    mClock.AddClockEvent(Now() + 6, &mSink, 2);
    mClock.RemoveClockEvent(a);
    Advance(3);
    EXPECT_TRUE(mSink.mFired.empty());
    Advance(3);
    ASSERT_EQ(mSink.mFired.size(), 1u);
    EXPECT_EQ(mSink.mFired[0].mCookie, 2u);
    // DispatchEvents runs only what is due.
    mClock.AddClockEvent(Now() + 4, &mSink, 3);
    // A call made by hand before anything is due must leave the event 4 ticks ahead in place.
    mClock.DispatchEvents();
    EXPECT_EQ(mSink.mFired.size(), 1u);
}

TEST_F(EthernetSimClockTest, DeliversTheSegmentsFrames100msLater) {
    QVEthernetBus bus;
    const uint32 index = bus.AddClock(&mClock);
    RecordingEndpoint a, b;
    const uint32 idA = bus.AddEndpoint(&a);
    bus.AddEndpoint(&b);
    const uint8 data[] = {0x88, 0xB5, 1};
    QVEthernetPacket p;
    p.mClockIndex = index;
    p.mTimestamp = kQVEthernetSendDelayMs;
    p.mSrcAddr = QVEthernetAddr{{2, 0, 0, 0, 0, 1}};
    p.mDstAddr = QVEthernetAddr::Broadcast();
    p.mpData = data;
    p.mLength = 3;
    const uint32 sent = Now();
    bus.TransmitFrame(idA, p);
    // 100 ms is 1570 ticks, so this stops one tick before delivery.
    Advance(1569);
    EXPECT_TRUE(b.mFrames.empty());
    Advance(1);
    ASSERT_EQ(b.mFrames.size(), 1u);
    // The delivered timestamp is in the clock's own ticks, not in milliseconds.
    EXPECT_EQ(b.mFrames[0].mTimestamp, sent + 1570);
    EXPECT_TRUE(a.mFrames.empty());
    // A frame in flight when the clock shuts down is never delivered and leaves no event.
    bus.TransmitFrame(idA, p);
    mClock.Shutdown();
    EXPECT_FALSE(mClock.IsSchedulerEventPending());
    Advance(2000);
    EXPECT_EQ(b.mFrames.size(), 1u);
    // Runs after the shutdown, so the bus must be able to drop a frame whose clock event is
    // already gone.
    bus.ClearPendingFrames();
}

}  // namespace ethernetsimclock_test
