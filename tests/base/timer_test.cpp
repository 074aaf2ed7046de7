#include <base/thread.h>
#include <base/timer.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace timer_test {

constexpr uint32 kHangMs = 10000;
constexpr uint64 kNsPerMs = 1000000;

TEST(TimerTicksTest, TicksNeverDecreaseAndAgreeWithEachOther) {
    uint64 lastPrecise = KQGetPreciseTick();
    uint64 last64 = KQGetCurrentTick64();
    for (int i = 0; i < 2000; ++i) {
        const uint64 a = KQGetCurrentTick64();
        const uint64 p = KQGetPreciseTick();
        const uint32 t = KQGetCurrentTick();
        const uint32 acc = KQGetAccurateTick();
        const uint64 b = KQGetCurrentTick64();

        ASSERT_GE(p, lastPrecise);
        ASSERT_GE(a, last64);
        // All count from the same origin: each read lies between the reads around it.
        ASSERT_LE(a, p / kNsPerMs);
        ASSERT_LE(p / kNsPerMs, b);
        ASSERT_LE((uint32)(t - (uint32)a), (uint32)(b - a));
        ASSERT_LE((uint32)(acc - (uint32)a), (uint32)(b - a));

        lastPrecise = p;
        last64 = b;
    }
}

TEST(TimerTicksTest, PreciseTicksMeasureSleeps) {
    EXPECT_EQ(KQGetPreciseTicksPerSecondI(), 1000000000u);
    EXPECT_EQ(KQGetPreciseTicksPerSecond(), (double)KQGetPreciseTicksPerSecondI());
    EXPECT_DOUBLE_EQ(KQGetPreciseTicksPerSecond() * KQGetPreciseSecondsPerTick(), 1.0);

    const uint64 t0 = KQGetPreciseTick();
    KQThreadSleep(3);
    const double seconds = (double)(KQGetPreciseTick() - t0) * KQGetPreciseSecondsPerTick();
    EXPECT_GE(seconds, 0.003);
    EXPECT_LT(seconds, 10.0);
}

// The origin is taken by the first query in the process, so a fresh process sees about 0.
TEST(TimerDeathTest, FirstQueryInAProcessReturnsAboutZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const uint64 first = KQGetPreciseTick();
            _exit(first < 100 * kNsPerMs ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------------------------

// Records the precise tick of every call; a call number can be made to block or to adjust
// the rate.
class RecordingCallback : public IKQTimerCallback {
public:
    void TimerCallback() override {
        const uint64 now = KQGetPreciseTick();
        int n;
        {
            std::lock_guard lock(mMutex);
            mTimes.push_back(now);
            n = (int)mTimes.size();
        }

        if (n == mBlockOnCall) {
            KQThreadSleep(mBlockMs);
            mBlockEnd = KQGetPreciseTick();
        }
        if (n == mAdjustOnCall)
            mpTimer->AdjustRate(mAdjustBy);

        mCalls.Post();
    }

    std::vector<uint64> Times() {
        std::lock_guard lock(mMutex);
        return mTimes;
    }

    // Waits for n more calls.
    bool WaitCalls(int n) {
        for (int i = 0; i < n; ++i) {
            if (!mCalls.Wait((int)kHangMs))
                return false;
        }
        return true;
    }

    KQSemaphore mCalls{0};
    int mBlockOnCall = 0;
    int mBlockMs = 0;
    std::atomic<uint64> mBlockEnd{0};
    int mAdjustOnCall = 0;
    sint32 mAdjustBy = 0;
    KQCallbackTimer* mpTimer = nullptr;

private:
    std::mutex mMutex;
    std::vector<uint64> mTimes;
};

TEST(TimerCallbackTimerTest, CallsAtTheRateAndStopsOnShutdown) {
    RecordingCallback cb;
    KQCallbackTimer timer;
    EXPECT_FALSE(timer.IsTimerRunning());

    const uint64 t0 = KQGetPreciseTick();
    ASSERT_TRUE(timer.Init2(&cb, 10000));  // 1 ms
    EXPECT_TRUE(timer.IsTimerRunning());
    ASSERT_TRUE(cb.WaitCalls(5));

    timer.Shutdown();
    EXPECT_FALSE(timer.IsTimerRunning());

    // Call k is due one period after call k - 1 was due, and never runs early.
    const std::vector<uint64> times = cb.Times();
    for (size_t k = 0; k < 5; ++k)
        EXPECT_GE(times[k] - t0, (k + 1) * kNsPerMs) << "call " << k + 1;

    const size_t calls = times.size();
    KQThreadSleep(3);
    EXPECT_EQ(cb.Times().size(), calls);
}

TEST(TimerCallbackTimerTest, InitOnARunningTimerReplacesTheCallback) {
    RecordingCallback first, second;
    KQCallbackTimer timer;
    ASSERT_TRUE(timer.Init(&first, 1));
    ASSERT_TRUE(first.WaitCalls(1));

    ASSERT_TRUE(timer.Init2(&second, 10000));
    const size_t firstCalls = first.Times().size();
    ASSERT_TRUE(second.WaitCalls(3));
    EXPECT_EQ(first.Times().size(), firstCalls);
    EXPECT_TRUE(timer.IsTimerRunning());
}

TEST(TimerCallbackTimerTest, LateTickDropsMissedTicksInsteadOfBursting) {
    RecordingCallback cb;
    cb.mBlockOnCall = 2;
    cb.mBlockMs = 8;  // far more than two 1-ms periods

    KQCallbackTimer timer;
    ASSERT_TRUE(timer.Init2(&cb, 10000));
    ASSERT_TRUE(cb.WaitCalls(6));
    timer.Shutdown();

    // After the late call the schedule restarts from its end: the k-th call after it comes
    // no sooner than k periods later, where catching up would have made eight calls at once.
    const std::vector<uint64> times = cb.Times();
    const uint64 blockEnd = cb.mBlockEnd;
    for (size_t k = 1; k <= 4; ++k)
        EXPECT_GE(times[1 + k], blockEnd + k * kNsPerMs) << "call " << k << " after the late one";
}

TEST(TimerCallbackTimerTest, AdjustRateFromTheCallbackLengthensTheNextPeriod) {
    RecordingCallback cb;
    KQCallbackTimer timer;
    cb.mpTimer = &timer;
    cb.mAdjustOnCall = 1;
    cb.mAdjustBy = 40000;  // 4 ms

    const uint64 t0 = KQGetPreciseTick();
    ASSERT_TRUE(timer.Init2(&cb, 10000));
    ASSERT_TRUE(cb.WaitCalls(3));
    timer.Shutdown();

    const std::vector<uint64> times = cb.Times();
    EXPECT_GE(times[1] - t0, 6 * kNsPerMs);
    EXPECT_GE(times[2] - t0, 7 * kNsPerMs);
}

// Exposes the schedule arithmetic, which a running timer applies after every call.
class ScheduleProbe : public KQCallbackTimer {
public:
    using KQCallbackTimer::NextDeadline;
    using KQCallbackTimer::TakeStep;
};

class NullCallback : public IKQTimerCallback {
public:
    void TimerCallback() override {}
};

TEST(TimerCallbackTimerTest, AdjustmentAppliesOnceAndRateDeltaToEveryPeriod) {
    NullCallback cb;
    ScheduleProbe timer;
    ASSERT_TRUE(timer.Init2(&cb, 100000));
    timer.Shutdown();

    EXPECT_EQ(timer.TakeStep(), 100000);
    timer.AdjustRate(5000);
    timer.AdjustRate(1000);
    EXPECT_EQ(timer.TakeStep(), 106000);
    EXPECT_EQ(timer.TakeStep(), 100000);

    timer.SetRateDelta(-2000);
    EXPECT_EQ(timer.TakeStep(), 98000);
    timer.AdjustRate(5000);
    EXPECT_EQ(timer.TakeStep(), 103000);
    EXPECT_EQ(timer.TakeStep(), 98000);

    // A new Init forgets both.
    timer.AdjustRate(777);
    ASSERT_TRUE(timer.Init(&cb, 20));
    timer.Shutdown();
    EXPECT_EQ(timer.TakeStep(), 200000);
}

TEST(TimerCallbackTimerTest, NextDeadlineCatchesUpUnlessMoreThanTwoPeriodsLate) {
    struct Case {
        sint64 deadline, now, step, period, expected;
    };
    const Case cases[] = {
        {100, 101, 10, 10, 110},  // on time
        {100, 125, 10, 10, 110},  // 15 late: catch up
        {100, 130, 10, 10, 110},  // exactly two periods late: catch up
        {100, 131, 10, 10, 141},  // more: restart from now
        {100, 131, 15, 10, 115},  // a longer step moves the deadline too
        {100, 500, 10, 10, 510},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScheduleProbe::NextDeadline(c.deadline, c.now, c.step, c.period), c.expected)
            << c.deadline << " " << c.now << " " << c.step;
    }
}

// ---------------------------------------------------------------------------------------------

// Makes counting functions for the lazy timer. Every copy of a function holds a liveness
// token; once the token has expired, no timer or worker holds a copy and the count is final.
class CallCounter {
public:
    kqfunction<void()> Make() {
        auto token = std::make_shared<int>(0);
        mAlive = token;
        return [probe = mpProbe, token] {
            probe->mLastCall = KQGetPreciseTick();
            probe->mOnWorker = std::this_thread::get_id() != probe->mOwner;
            ++probe->mCalls;
            probe->mCalled.Post();
        };
    }

    int Calls() const { return mpProbe->mCalls; }
    uint64 LastCall() const { return mpProbe->mLastCall; }
    bool OnWorker() const { return mpProbe->mOnWorker; }
    bool WaitCall() { return mpProbe->mCalled.Wait((int)kHangMs); }
    bool Released() const { return mAlive.expired(); }

    // Waits until the workers have dropped their copies.
    bool WaitReleased() const {
        for (uint32 waited = 0; !Released(); ++waited) {
            if (waited > kHangMs)
                return false;
            KQThreadSleep(1);
        }
        return true;
    }

private:
    struct Probe {
        std::atomic<int> mCalls{0};
        std::atomic<uint64> mLastCall{0};
        std::atomic<bool> mOnWorker{false};
        const std::thread::id mOwner = std::this_thread::get_id();
        KQSemaphore mCalled{0};
    };

    std::shared_ptr<Probe> mpProbe = std::make_shared<Probe>();
    std::weak_ptr<int> mAlive;
};

TEST(TimerLazyTimerTest, OneShotRunsOnceOnAWorkerThread) {
    CallCounter counter;
    auto timer = std::make_unique<KQLazyTimer>();
    timer->SetOneShotFn(counter.Make(), 0);
    ASSERT_TRUE(counter.WaitCall());

    timer.reset();
    ASSERT_TRUE(counter.WaitReleased());
    EXPECT_EQ(counter.Calls(), 1);
    EXPECT_TRUE(counter.OnWorker());
}

TEST(TimerLazyTimerTest, SettingAgainRestartsTheDelay) {
    CallCounter counter;
    auto timer = std::make_unique<KQLazyTimer>();
    timer->SetOneShotFn(counter.Make(), 60000);
    KQThreadSleep(2);
    const uint64 restart = KQGetPreciseTick();
    timer->SetOneShotFn(counter.Make(), 15);
    ASSERT_TRUE(counter.WaitCall());
    EXPECT_GE(counter.LastCall(), restart + 15 * kNsPerMs);

    timer.reset();
    ASSERT_TRUE(counter.WaitReleased());
    EXPECT_EQ(counter.Calls(), 1);
}

TEST(TimerLazyTimerTest, StopBeforeTheDelayEndsMeansNoCallAndEndsTheWorker) {
    CallCounter counter;
    auto timer = std::make_unique<KQLazyTimer>();
    timer->SetOneShotFn(counter.Make(), 60000);
    timer->Stop();
    timer.reset();
    ASSERT_TRUE(counter.WaitReleased());
    EXPECT_EQ(counter.Calls(), 0);

    // A replaced one-shot with a long delay is dropped too, and its worker ends early.
    CallCounter replaced, replacement;
    KQLazyTimer timer2;
    timer2.SetOneShotFn(replaced.Make(), 60000);
    timer2.SetOneShotFn(replacement.Make(), 0);
    ASSERT_TRUE(replacement.WaitCall());
    ASSERT_TRUE(replaced.WaitReleased());
    EXPECT_EQ(replaced.Calls(), 0);
}

TEST(TimerLazyTimerTest, PeriodicRunsUntilStoppedAndDestructionJoins) {
    CallCounter counter;
    auto timer = std::make_unique<KQLazyTimer>();
    timer->SetPeriodicFn(counter.Make(), 1);
    ASSERT_TRUE(counter.WaitCall());
    ASSERT_TRUE(counter.WaitCall());
    ASSERT_TRUE(counter.WaitCall());
    EXPECT_TRUE(counter.OnWorker());

    timer->Stop();
    const int calls = counter.Calls();
    KQThreadSleep(3);
    EXPECT_EQ(counter.Calls(), calls);

    // Destroying a running periodic timer joins its worker and drops the stored function.
    timer->SetPeriodicFn(counter.Make(), 1);
    ASSERT_TRUE(counter.WaitCall());
    timer.reset();
    EXPECT_TRUE(counter.Released());
}

TEST(TimerLazyTimerTest, StopDoesNotWaitOutALongPeriod) {
    CallCounter counter;
    KQLazyTimer timer;
    timer.SetPeriodicFn(counter.Make(), 60000);
    const uint64 t0 = KQGetPreciseTick();
    timer.Stop();
    EXPECT_LT(KQGetPreciseTick() - t0, 5000 * kNsPerMs);
    EXPECT_EQ(counter.Calls(), 0);
}

TEST(TimerLazyTimerTest, PeriodicCallbackMayStopItsOwnTimer) {
    CallCounter counter;
    auto timer = std::make_unique<KQLazyTimer>();
    KQSignal stopped;
    kqfunction<void()> count = counter.Make();
    KQLazyTimer* const t = timer.get();
    timer->SetPeriodicFn(
        [&stopped, count, t] {
            count();
            t->Stop();
            stopped.signal();
        },
        1);
    count.clear();

    ASSERT_TRUE(stopped.tryWait(kHangMs));
    timer.reset();
    ASSERT_TRUE(counter.WaitReleased());
    EXPECT_EQ(counter.Calls(), 1);
}

// The owner may free what the callback uses as soon as Stop returns, so Stop waits for a
// one-shot callback already running. The second case is a callback that has rescheduled its
// timer before blocking: its schedule is no longer current, and Stop must still wait for it.
TEST(TimerLazyTimerTest, StopWaitsForARunningOneShotCallback) {
    for (const bool reschedules : {false, true}) {
        SCOPED_TRACE(reschedules ? "callback rescheduled its timer" : "plain callback");

        CallCounter later;
        KQSignal entered;
        KQSignalPersistent release;
        std::atomic<bool> finished{false};
        auto timer = std::make_unique<KQLazyTimer>();
        kqfunction<void()> laterFn = later.Make();

        timer->SetOneShotFn(
            [&] {
                if (reschedules)
                    timer->SetOneShotFn(laterFn, 60000);
                entered.signal();
                release.wait();
                KQThreadSleep(2);  // a Stop that returned on the signal alone gets caught
                finished = true;
            },
            0);
        ASSERT_TRUE(entered.tryWait(kHangMs));

        std::atomic<bool> stopReturned{false};
        std::atomic<bool> finishedAtReturn{false};
        std::thread stopper([&] {
            timer->Stop();
            finishedAtReturn = finished.load();
            stopReturned = true;
        });

        // Give a Stop that does not wait time to return early.
        for (int i = 0; i < 50 && !stopReturned; ++i)
            KQThreadSleep(1);
        EXPECT_FALSE(stopReturned.load());

        release.signal();
        stopper.join();
        EXPECT_TRUE(finishedAtReturn.load());

        // The rescheduled call was dropped by Stop.
        timer.reset();
        laterFn.clear();
        ASSERT_TRUE(later.WaitReleased());
        EXPECT_EQ(later.Calls(), 0);
    }
}

// Stop and Set from inside a one-shot callback run on that callback's own worker: neither may
// wait for the callback, and a call set from there runs.
TEST(TimerLazyTimerTest, OneShotCallbackMayStopOrRescheduleItsOwnTimer) {
    CallCounter counter;
    auto timer = std::make_unique<KQLazyTimer>();
    KQLazyTimer* const t = timer.get();
    KQSignal stopped;
    kqfunction<void()> count = counter.Make();

    timer->SetOneShotFn(
        [t, count, &stopped] {
            t->Stop();
            t->SetOneShotFn(count, 0);
            stopped.signal();
        },
        0);
    count.clear();

    ASSERT_TRUE(stopped.tryWait(kHangMs));
    ASSERT_TRUE(counter.WaitCall());
    timer.reset();
    ASSERT_TRUE(counter.WaitReleased());
    EXPECT_EQ(counter.Calls(), 1);
}

TEST(TimerLazyTimerTest, CallbackObjectFormsCallTimerCallback) {
    struct Cb : IKQTimerCallback {
        void TimerCallback() override { mSignal.signal(); }
        KQSignal mSignal;
    } cb;

    KQLazyTimer timer;
    timer.SetOneShot(&cb, 0);
    EXPECT_TRUE(cb.mSignal.tryWait(kHangMs));

    timer.SetPeriodic(&cb, 1);
    EXPECT_TRUE(cb.mSignal.tryWait(kHangMs));
    EXPECT_TRUE(cb.mSignal.tryWait(kHangMs));
    timer.Stop();
}

}  // namespace timer_test
