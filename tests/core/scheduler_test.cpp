#include <core/scheduler.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace scheduler_test {

// The owner's loop: one increment and one test per tick. Returns how often the countdown
// expired.
uint32 Advance(QVScheduler& s, uint32 ticks) {
    uint32 expiries = 0;
    while (ticks--) {
        if (++s.mCountdown == 0) {
            ++expiries;
            s.ProcessNextEvent();
        }
    }
    return expiries;
}

// A runner with a stop time: when the countdown expires at the stop time the slice is over and
// that tick is not run. Returns the ticks run.
uint32 RunToStop(QVScheduler& s) {
    for (uint32 ran = 0; ran < 10000000; ++ran) {
        if (++s.mCountdown == 0) {
            if (s.mTarget == s.GetStopTime()) {
                s.mCountdown = -1;
                return ran;
            }
            s.ProcessNextEvent();
        }
    }
    ADD_FAILURE() << "the slice never ended";
    return 0;
}

struct Fired {
    uint32 mId;
    uint64 mTick;
    bool operator==(const Fired&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Fired& f) {
    return os << "{id " << f.mId << ", tick 0x" << std::hex << f.mTick << std::dec << "}";
}

// Records every event with the 64-bit tick at which it fired; an optional hook runs inside the
// callback.
class Recorder final : public IQVSchedulerCallback {
public:
    explicit Recorder(QVScheduler& s) : mScheduler(s) {}

    void OnScheduledEvent(uint32 id) override {
        mFired.push_back({id, mScheduler.GetTick64()});
        if (mHook)
            mHook(id);
    }

    QVScheduler& mScheduler;
    std::vector<Fired> mFired;
    std::function<void(uint32)> mHook;
};

constexpr uint64 kStart = 0xFFF00000;

TEST(Scheduler, InitialStateAndWrapOfAnIdleScheduler) {
    QVScheduler s;
    EXPECT_EQ(s.mCountdown, -1000);
    EXPECT_EQ(s.mTarget, 0xFFF00000u + 1000);
    EXPECT_EQ(s.GetTick(), 0xFFF00000u);
    EXPECT_EQ(s.GetTick64(), kStart);
    EXPECT_EQ(s.GetTicksToNextEvent(), 1000u);
    EXPECT_EQ(s.GetRateNumerator(), 1u);
    EXPECT_EQ(s.GetRateDenominator(), 1u);

    // Without events the first expiry comes after 1,000 ticks, then one every 100,000.
    EXPECT_EQ(Advance(s, 1000), 1u);
    EXPECT_EQ(s.GetTicksToNextEvent(), 100000u);
    EXPECT_EQ(Advance(s, 1048576 - 1000), 10u);

    EXPECT_EQ(s.GetTick(), 0u);
    EXPECT_EQ(s.GetTick64(), 0x100000000u);
    s.UpdateTick64();
    EXPECT_EQ(s.GetTick64(), 0x100000000u);
    Advance(s, 5);
    EXPECT_EQ(s.GetTick64(), 0x100000005u);
}

TEST(Scheduler, EventsFireAtTheirTickAcrossTheWrap) {
    QVScheduler s;
    Recorder r(s);

    // Delays on both sides of the 1,000-tick first slice, the 100,000-tick re-arm limit and
    // the 32-bit wrap 1,048,576 ticks ahead, scheduled in no particular order.
    const uint32 delays[] = {1048576, 1, 300000, 999, 1048575, 1000, 100001, 1001,
                             2,       100000, 1048577, 1200000};
    for (uint32 i = 0; i < std::size(delays); ++i)
        s.AddEvent(delays[i], &r, i + 1);

    Advance(s, 1200000);

    std::vector<Fired> expected;
    for (uint32 i = 0; i < std::size(delays); ++i)
        expected.push_back({i + 1, kStart + delays[i]});
    std::sort(expected.begin(), expected.end(),
              [](const Fired& a, const Fired& b) { return a.mTick < b.mTick; });
    EXPECT_EQ(r.mFired, expected);
}

TEST(Scheduler, EventsScheduledAfterTheWrapFireOnTime) {
    QVScheduler s;
    Recorder r(s);
    Advance(s, 1048576 - 50);
    ASSERT_EQ(s.GetTick(), 0xFFFFFFCEu);

    // Scheduled just before the wrap, due just after it and across several later slices.
    s.AddEvent(50, &r, 1);
    s.AddEvent(51, &r, 2);
    s.AddEvent(250050, &r, 3);
    EXPECT_EQ(s.GetTicksToEvent(s.AddEvent(49, &r, 4)), 49u);

    Advance(s, 250050);
    EXPECT_EQ(r.mFired, (std::vector<Fired>{{4, 0xFFFFFFFFu},
                                            {1, 0x100000000u},
                                            {2, 0x100000001u},
                                            {3, 0x100000000u + 250000}}));
}

// A runner that moves time in bulk past an event scheduled meanwhile (the countdown past 0)
// has the pass fire it, and every later event keeps its tick.
TEST(Scheduler, AnEventSteppedOverFiresAtTheNextPass) {
    QVScheduler s;
    Recorder r(s);
    s.AddEvent(500, &r, 1);
    Advance(s, 100);
    s.AddEvent(10, &r, 2);
    s.mCountdown += 30;  // 30 ticks at once: 20 past event 2
    ASSERT_GE(s.mCountdown, 0);
    s.ProcessNextEvent();
    EXPECT_EQ(r.mFired, (std::vector<Fired>{{2, kStart + 130}}));
    EXPECT_EQ(s.GetTicksToNextEvent(), 370u);
    Advance(s, 400);
    EXPECT_EQ(r.mFired, (std::vector<Fired>{{2, kStart + 130}, {1, kStart + 500}}));
}

TEST(Scheduler, EqualTicksFireInTheOrderScheduled) {
    QVScheduler s;
    Recorder r(s);

    // All due at start + 40, scheduled from three different current ticks.
    s.AddEvent(40, &r, 1);
    Advance(s, 15);
    s.AddEvent(25, &r, 2);
    s.AddEvent(24, &r, 3);
    Advance(s, 10);
    s.AddEvent(15, &r, 4);
    s.AddEvent(16, &r, 5);

    Advance(s, 20);
    EXPECT_EQ(r.mFired, (std::vector<Fired>{{3, kStart + 39},
                                            {1, kStart + 40},
                                            {2, kStart + 40},
                                            {4, kStart + 40},
                                            {5, kStart + 41}}));
}

TEST(Scheduler, ManyEventsFireSortedByTickThenByOrderScheduled) {
    QVScheduler s;
    Recorder r(s);

    // Enough nodes to need several allocator blocks, many sharing a tick.
    std::vector<Fired> expected;
    uint32 x = 12345;
    for (uint32 id = 1; id <= 2000; ++id) {
        x = x * 1103515245 + 12345;
        const uint32 delay = 1 + (x >> 16) % 3000;
        s.AddEvent(delay, &r, id);
        expected.push_back({id, kStart + delay});
    }
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Fired& a, const Fired& b) { return a.mTick < b.mTick; });

    Advance(s, 3000);
    EXPECT_EQ(r.mFired, expected);
}

// The machine's owner sets a longer slice: an idle re-arm waits for all of it, and an event
// nearer than it still sets the countdown to the event.
TEST(Scheduler, AnOwnersLongerSliceIsTheIdleReArm) {
    QVScheduler s;
    Recorder r(s);
    s.SetMaxSlice(1u << 30);
    EXPECT_EQ(Advance(s, 1000), 1u);
    EXPECT_EQ(s.GetTicksToNextEvent(), 1u << 30);

    s.AddEvent(2000000, &r, 1);
    EXPECT_EQ(s.GetTicksToNextEvent(), 2000000u);
    EXPECT_EQ(Advance(s, 2000000), 1u);
    ASSERT_EQ(r.mFired, (std::vector<Fired>{{1, kStart + 1000 + 2000000}}));
    EXPECT_EQ(s.GetTicksToNextEvent(), 1u << 30);

    // A slice past the signed countdown's reach is held to 2^30.
    s.SetMaxSlice(0xFFFFFFFFu);
    s.ProcessNextEvent();
    EXPECT_EQ(s.GetTicksToNextEvent(), 1u << 30);
}

TEST(Scheduler, AddEventArmsTheFullDelayAndReArmsSliceIt) {
    QVScheduler s;
    Recorder r(s);

    // A new nearest event sets the countdown to its whole distance.
    s.AddEvent(300000, &r, 1);
    EXPECT_EQ(s.GetTicksToNextEvent(), 300000u);
    EXPECT_EQ(Advance(s, 300000), 1u);
    ASSERT_EQ(r.mFired, (std::vector<Fired>{{1, kStart + 300000}}));

    // After a re-arm the same distance is covered in slices of at most 100,000 ticks.
    s.AddEvent(10, &r, 2);
    s.AddEvent(300000, &r, 3);
    EXPECT_EQ(s.GetTicksToNextEvent(), 10u);
    EXPECT_EQ(Advance(s, 10), 1u);
    EXPECT_EQ(s.GetTicksToNextEvent(), 100000u);
    EXPECT_EQ(Advance(s, 299990), 3u);
    EXPECT_EQ(r.mFired.back(), (Fired{3, kStart + 600000}));
}

TEST(Scheduler, RemoveSetAndUnset) {
    QVScheduler s;
    Recorder r(s);

    QVEvent* a = s.AddEvent(100, &r, 1);
    QVEvent* b = s.AddEvent(200, &r, 2);
    QVEvent* c = s.AddEvent(300, &r, 3);
    Advance(s, 10);
    ASSERT_EQ(s.GetTicksToNextEvent(), 90u);
    EXPECT_EQ(s.GetTicksToEvent(c), 290u);

    // Removing an event behind the head leaves the countdown alone.
    s.RemoveEvent(c);
    EXPECT_EQ(c->mId, 0u);
    EXPECT_EQ(s.GetTicksToNextEvent(), 90u);

    // Removing the head re-arms to the next event.
    s.RemoveEvent(a);
    EXPECT_EQ(s.GetTicksToNextEvent(), 190u);

    // SetEvent replaces the event a handle holds; UnsetEvent cancels it and clears the handle.
    QVEvent* handle = b;
    s.SetEvent(50, &r, 4, handle);
    EXPECT_EQ(s.GetTicksToEvent(handle), 50u);
    EXPECT_EQ(s.GetTicksToNextEvent(), 50u);
    QVEvent* other = nullptr;
    s.SetEvent(20, &r, 5, other);
    s.UnsetEvent(other);
    EXPECT_EQ(other, nullptr);
    s.UnsetEvent(other);
    EXPECT_EQ(s.GetTicksToNextEvent(), 50u);

    Advance(s, 400);
    EXPECT_EQ(r.mFired, (std::vector<Fired>{{4, kStart + 60}}));
}

TEST(Scheduler, FiringNodeIsFreedBeforeTheCallbackAndReusedFirst) {
    QVScheduler s;
    Recorder r(s);

    QVEvent* handle = s.AddEvent(5, &r, 7);
    QVEvent* const node = handle;
    std::vector<QVEvent*> rescheduled;
    r.mHook = [&](uint32 id) {
        if (id != 7)
            return;
        EXPECT_EQ(node->mId, 0u);
        handle = nullptr;
        s.SetEvent(3, &r, 8, handle);
        rescheduled.push_back(handle);
    };

    Advance(s, 10);
    ASSERT_EQ(rescheduled.size(), 1u);
    EXPECT_EQ(rescheduled[0], node);
    EXPECT_EQ(r.mFired, (std::vector<Fired>{{7, kStart + 5}, {8, kStart + 8}}));

    // Most recently freed first: removing two events and adding two takes them back in reverse.
    QVEvent* e1 = s.AddEvent(10, &r, 1);
    QVEvent* e2 = s.AddEvent(10, &r, 2);
    s.RemoveEvent(e1);
    s.RemoveEvent(e2);
    EXPECT_EQ(s.AddEvent(10, &r, 3), e2);
    EXPECT_EQ(s.AddEvent(10, &r, 4), e1);
}

TEST(Scheduler, CallbacksChangeEventsDueInTheSamePass) {
    QVScheduler s;
    Recorder r(s);

    // Events 1 to 4 are due at the same tick. Event 1 adds one for now, which runs after those
    // already due, removes event 3 and moves event 2 out by 4 ticks; the rest of the pass runs
    // after its callback returns.
    s.AddEvent(20, &r, 1);
    QVEvent* two = s.AddEvent(20, &r, 2);
    QVEvent* three = s.AddEvent(20, &r, 3);
    s.AddEvent(20, &r, 4);
    r.mHook = [&](uint32 id) {
        if (id == 1) {
            s.AddEvent(0, &r, 5);
            s.RemoveEvent(three);
            s.SetEvent(4, &r, 6, two);
            EXPECT_EQ(r.mFired.size(), 1u) << "events ran inside another's callback";
        }
    };

    EXPECT_EQ(Advance(s, 20), 1u);
    EXPECT_EQ(r.mFired, (std::vector<Fired>{{1, kStart + 20}, {4, kStart + 20}, {5, kStart + 20}}));
    EXPECT_EQ(s.GetTicksToNextEvent(), 4u);
    Advance(s, 4);
    EXPECT_EQ(r.mFired.back(), (Fired{6, kStart + 24}));
}

// Outside the firing pass the current tick has run already: a delay of 0 is taken as 1, where
// a countdown of 0 would expire only after 2^32 ticks. Inside the pass it still means now.
TEST(Scheduler, ZeroDelayOutsideTheFiringPassMeansTheNextTick) {
    QVScheduler s;
    Recorder r(s);
    Advance(s, 7);
    s.AddEvent(0, &r, 1);
    EXPECT_EQ(s.GetTicksToNextEvent(), 1u);
    EXPECT_EQ(s.mCountdown, -1);

    // A receiver's 0 runs in the same pass; the same receiver's 0 on another scheduler, whose
    // pass is not running, means that scheduler's next tick.
    QVScheduler other;
    Recorder ro(other);
    r.mHook = [&](uint32 id) {
        if (id == 1) {
            s.AddEvent(0, &r, 2);
            other.AddEvent(0, &ro, 3);
        }
    };
    EXPECT_EQ(Advance(s, 1), 1u);
    EXPECT_EQ(r.mFired, (std::vector<Fired>{{1, kStart + 8}, {2, kStart + 8}}));
    EXPECT_EQ(other.GetTicksToNextEvent(), 1u);
    Advance(other, 1);
    EXPECT_EQ(ro.mFired, (std::vector<Fired>{{3, kStart + 1}}));

    // After a pass, and after SetStopTime's re-arm, 0 is 1 again.
    s.AddEvent(0, &r, 4);
    s.SetStopTime(s.GetTick() + 10);
    s.AddEvent(0, &r, 5);
    EXPECT_EQ(s.GetTicksToNextEvent(), 1u);
    Advance(s, 1);
    EXPECT_EQ(r.mFired.size(), 4u);
    EXPECT_EQ(r.mFired.back(), (Fired{5, kStart + 9}));
}

// Removing a node that is not pending is a caller's fault; debug builds say so and leave the
// lists intact (release builds do not check).
TEST(Scheduler, RemovingAStaleHandleIsReportedInDebugBuilds) {
#ifdef NDEBUG
    GTEST_SKIP() << "the check is compiled into debug builds only";
#else
    QVScheduler s;
    Recorder r(s);
    QVEvent* stale = s.AddEvent(5, &r, 1);
    s.AddEvent(9, &r, 2);
    Advance(s, 5);
    testing::internal::CaptureStderr();
    s.RemoveEvent(stale);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Assert failed: RemoveEvent: the event is not pending"),
              std::string::npos);
    Advance(s, 4);
    EXPECT_EQ(r.mFired, (std::vector<Fired>{{1, kStart + 5}, {2, kStart + 9}}));
#endif
}

TEST(Scheduler, StopTimeEndsTheSlice) {
    QVScheduler s;
    Recorder r(s);
    s.AddEvent(100, &r, 1);
    s.AddEvent(500, &r, 2);
    s.AddEvent(300, &r, 3);

    s.SetStopTime(s.GetTick() + 300);
    EXPECT_EQ(s.GetTicksToNextEvent(), 100u);
    EXPECT_EQ(RunToStop(s), 299u);
    EXPECT_EQ(s.GetTick(), 0xFFF00000u + 299);
    EXPECT_EQ(r.mFired, (std::vector<Fired>{{1, kStart + 100}}));

    // The event at the old stop time runs first in the next slice.
    s.SetStopTime(s.GetTick() + 151);
    EXPECT_EQ(s.GetTicksToNextEvent(), 1u);
    EXPECT_EQ(RunToStop(s), 150u);
    EXPECT_EQ(r.mFired.back(), (Fired{3, kStart + 300}));
    EXPECT_EQ(s.GetTicksToNextEvent(), 1u);

    // A stop time before the next event is what the countdown runs to.
    s.ClearStopTime();
    EXPECT_EQ(s.GetTicksToNextEvent(), 51u);
    s.SetStopTime(s.GetTick() + 20);
    EXPECT_EQ(s.GetTicksToNextEvent(), 20u);
    s.ClearStopTime();
    Advance(s, 51);
    EXPECT_EQ(r.mFired.back(), (Fired{2, kStart + 500}));
}

TEST(Scheduler, StopTimeAndAddEvent) {
    QVScheduler s;
    Recorder r(s);
    const uint32 now = s.GetTick();
    s.SetStopTime(now + 50);

    // A new head beyond the stop time is cut at the stop time, one before it is not.
    s.AddEvent(80, &r, 1);
    EXPECT_EQ(s.GetTicksToNextEvent(), 50u);
    s.AddEvent(30, &r, 2);
    EXPECT_EQ(s.GetTicksToNextEvent(), 30u);

    // A stop time set again to the same tick changes nothing, even where a re-arm would: the
    // countdown set by AddEvent is not cut into slices.
    QVScheduler t;
    t.SetStopTime(t.GetTick() + 400000);
    t.AddEvent(300000, &r, 3);
    EXPECT_EQ(t.GetTicksToNextEvent(), 300000u);
    t.SetStopTime(t.GetTick() + 400000);
    EXPECT_EQ(t.GetTicksToNextEvent(), 300000u);
    t.ClearStopTime();
    EXPECT_EQ(t.GetTicksToNextEvent(), 100000u);
    t.AddEvent(200000, &r, 4);
    EXPECT_EQ(t.GetTicksToNextEvent(), 200000u);
    t.ClearStopTime();  // none set: no re-arm
    EXPECT_EQ(t.GetTicksToNextEvent(), 200000u);
}

// The stop time is compared by signed 32-bit difference, so it works across the wrap.
TEST(Scheduler, StopTimeComparisonAcrossTheWrap) {
    struct Case {
        uint32 mNow;
        uint32 mEventDelay;
        uint32 mStop;
        uint32 mExpected;
    };
    const Case cases[] = {
        {0xFFFFFF00, 0x80, 0x10, 0x80},          // event before the wrap, stop after it
        {0xFFFFFF00, 0x200, 0x80, 0x180},        // both after the wrap, stop first
        {0xFFFFFF00, 0x200, 0xFFFFFF80, 0x80},   // stop before the wrap, event after it
        {0x7FFFFF00, 0x80, 0x80000010, 0x80},    // across the sign boundary, event first
        {0x7FFFFF00, 0x200, 0x80000010, 0x110},  // across the sign boundary, stop first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "now 0x" << c.mNow << " stop 0x" << c.mStop);
        QVScheduler s;
        Recorder r(s);
        s.RebaseTick64(c.mNow);
        ASSERT_EQ(s.GetTick(), c.mNow);
        s.AddEvent(c.mEventDelay, &r, 1);
        s.SetStopTime(c.mStop);
        EXPECT_EQ(s.GetTicksToNextEvent(), c.mExpected);

        EXPECT_EQ(RunToStop(s), c.mStop - c.mNow - 1);
        EXPECT_EQ(r.mFired.size(), c.mEventDelay < c.mStop - c.mNow ? 1u : 0u);
    }
}

TEST(Scheduler, RebaseTick64KeepsEveryDistance) {
    for (const uint64 target : {uint64(0xFFF00000) + 1234, uint64(0x1FFFFFF00), uint64(5), uint64(0x7FFFFFFF80)}) {
        SCOPED_TRACE(testing::Message() << std::hex << "rebase to 0x" << target);
        QVScheduler s;
        Recorder r(s);
        Advance(s, 1234);
        QVEvent* a = s.AddEvent(40, &r, 1);
        QVEvent* b = s.AddEvent(150000, &r, 2);
        s.SetStopTime(s.GetTick() + 90);
        const sint32 countdown = s.mCountdown;

        s.RebaseTick64(target);
        EXPECT_EQ(s.GetTick64(), target);
        EXPECT_EQ(s.GetTick(), (uint32)target);
        EXPECT_EQ(s.mCountdown, countdown);
        EXPECT_EQ(s.GetTicksToEvent(a), 40u);
        EXPECT_EQ(s.GetTicksToEvent(b), 150000u);
        EXPECT_EQ(s.GetStopTime(), (uint32)target + 90);

        EXPECT_EQ(RunToStop(s), 89u);
        s.ClearStopTime();
        Advance(s, 150000);
        EXPECT_EQ(r.mFired, (std::vector<Fired>{{1, target + 40}, {2, target + 150000}}));
    }
}

TEST(Scheduler, DestructionCallsNoReceiver) {
    struct Fails final : IQVSchedulerCallback {
        void OnScheduledEvent(uint32) override { ADD_FAILURE() << "receiver called"; }
    } receiver;
    {
        QVScheduler s;
        for (uint32 i = 1; i <= 300; ++i)
            s.AddEvent(i, &receiver, i);
        s.SetStopTime(s.GetTick() + 10);
    }
}

}  // namespace scheduler_test
