// Monotonic time and timers that run callbacks on threads of their own.
//
// Tick values count from one process-wide origin on the steady clock, taken by the first tick
// query, so the first query returns about 0. KQCallbackTimer is a fixed-rate periodic timer
// with drift correction; KQLazyTimer delays work (a flush, closing idle files) until activity
// has stopped for a while. Timer callbacks always run on a timer thread: owners marshal the
// work to their own thread themselves.
#pragma once

#include <base/function.h>
#include <base/refcount.h>
#include <base/thread.h>
#include <base/types.h>

uint32 KQGetCurrentTick();    // milliseconds, wraps after about 49.7 days
uint64 KQGetCurrentTick64();  // milliseconds
uint32 KQGetAccurateTick();   // milliseconds, as KQGetCurrentTick
uint64 KQGetPreciseTick();    // nanoseconds
uint64 KQGetPreciseTicksPerSecondI();
double KQGetPreciseTicksPerSecond();
double KQGetPreciseSecondsPerTick();

class IKQTimerCallback {
public:
    virtual void TimerCallback() = 0;

protected:
    ~IKQTimerCallback() = default;
};

// Calls the callback every period on its own thread. Deadlines advance by the period, so a
// late tick does not shift the ones after it; a tick more than two periods late drops the
// missed ticks instead of catching up in a burst.
class KQCallbackTimer : public KQThread {
public:
    KQCallbackTimer();
    ~KQCallbackTimer();

    // Each restarts a running timer. False when the thread could not be started.
    bool Init(IKQTimerCallback* callback, uint32 periodMs);
    bool Init2(IKQTimerCallback* callback, uint32 period100ns);
    bool Init3(IKQTimerCallback* callback, uint32 period100ns, uint32 unused, bool precise);

    void Shutdown();

    // Changes every following period by delta (100-ns units).
    void SetRateDelta(sint32 delta) { __atomic_store_n(&mRateDelta, delta, __ATOMIC_SEQ_CST); }

    // Changes only the next period by delta (100-ns units); any thread may call it.
    void AdjustRate(sint32 delta) { __atomic_fetch_add(&mPendingAdjustment, delta, __ATOMIC_SEQ_CST); }

    bool IsTimerRunning() const { return __atomic_load_n(&mbRunning, __ATOMIC_SEQ_CST); }

protected:
    void ThreadRun() override;

    // Length of the period after a tick: the pending adjustment (consumed) + period + delta.
    sint64 TakeStep();

    // Deadline of the tick after one due at deadline, when the clock reads now after its
    // callback; all values in 100-ns units from any common origin.
    static sint64 NextDeadline(sint64 deadline, sint64 now, sint64 step, sint64 firstPeriod);

private:
    // mbRunning, mPendingAdjustment, mRateDelta and mbStop are shared with the timer thread:
    // atomic through the compiler's builtins (no <atomic> here).
    IKQTimerCallback* mpCallback = nullptr;
    bool mbRunning = false;
    uint32 mPeriod = 0;
    sint32 mPendingAdjustment = 0;
    sint32 mRateDelta = 0;
    KQSignal mStopSignal;
    bool mbStop = false;
    bool mbPrecise = false;
};

// One-shot or periodic timer. Setting it again first stops what it was doing, so a pending
// one-shot call is postponed by setting it again. Workers hold only their own copy of the
// function and a share of the timer's schedule state, so a worker that outlives its timer
// never touches it. Stop (and so the destructor) returns only once no callback of the timer is
// running, so the owner may be freed after it; called from inside one of the timer's callbacks
// it cannot wait for itself and returns at once. A periodic worker is joined by Stop, unless
// Stop runs in its own callback.
class KQLazyTimer {
public:
    KQLazyTimer();  // out of line, as the destructor: Workers is complete only there
    ~KQLazyTimer();

    KQLazyTimer(const KQLazyTimer&) = delete;
    KQLazyTimer& operator=(const KQLazyTimer&) = delete;

    // These throw std::system_error when no thread can be started.
    void SetOneShot(IKQTimerCallback* callback, uint32 ms);
    void SetOneShotFn(const kqfunction<void()>& fn, uint32 ms);
    void SetPeriodic(IKQTimerCallback* callback, uint32 ms);
    void SetPeriodicFn(const kqfunction<void()>& fn, uint32 ms);

    void Stop();

private:
    struct RunState;
    struct Workers;

    void StartWorker(const kqfunction<void()>& fn, uint32 ms, bool periodic);

    bool mbActive = false;
    bool mbPeriodic = false;
    kqfunction<void()> mFn;
    // The periodic worker's thread and the schedule state shared with the workers, made by
    // the first Set; the threads stay out of this header.
    kqautoptr<Workers> mpWorkers;
};
