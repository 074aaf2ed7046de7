// Event scheduler of one clock domain (machine cycles, scan lines, or a co-processor's clock).
// Components ask for a callback some ticks ahead; the owner advances time with one increment
// and one test per tick and calls ProcessNextEvent when the countdown reaches zero:
//
//     if (++sch.mCountdown == 0) sch.ProcessNextEvent();
//
// A runner with a stop time first checks sch.mTarget == stop time when the countdown reaches
// zero; if so the slice is over and ProcessNextEvent is not called.
// Ticks are 32-bit values that wrap and are compared only by difference.
#pragma once

#include <base/allocator.h>
#include <base/types.h>

class IQVSchedulerCallback {
public:
    // The event's node is already back on the scheduler's free list: a receiver that keeps a
    // handle must clear it first.
    virtual void OnScheduledEvent(uint32 id) = 0;

protected:
    ~IQVSchedulerCallback() = default;
};

// Node of a scheduled event, owned by the scheduler. A handle to it is valid only while the
// event is pending.
struct QVEvent {
    QVEvent* mpNext;
    QVEvent* mpPrev;
    IQVSchedulerCallback* mpCB;
    uint32 mId;    // 0 once the event has fired or been removed
    uint32 mTick;  // absolute firing tick
};

class QVScheduler {
public:
    QVScheduler();
    ~QVScheduler() = default;

    QVScheduler(const QVScheduler&) = delete;
    QVScheduler& operator=(const QVScheduler&) = delete;

    // Schedules cb to receive id at now + ticks, after any event already due then. A delay of
    // 0 means "in this pass" inside a receiver's OnScheduledEvent and 1 anywhere else.
    QVEvent* AddEvent(uint32 ticks, IQVSchedulerCallback* cb, uint32 id);

    // Removes the event in handle (if any), then schedules as AddEvent into handle.
    void SetEvent(uint32 ticks, IQVSchedulerCallback* cb, uint32 id, QVEvent*& handle);

    // The event must be pending; debug builds report and ignore one that is not.
    void RemoveEvent(QVEvent* ev);

    // Removes the event in handle (if any) and clears the handle.
    void UnsetEvent(QVEvent*& handle) {
        if (handle) {
            RemoveEvent(handle);
            handle = nullptr;
        }
    }

    uint32 GetTicksToEvent(const QVEvent* ev) const { return ev->mTick - GetTick(); }

    // Ticks until the countdown expires: the next event, a slice boundary or the stop time.
    uint32 GetTicksToNextEvent() const { return 0u - (uint32)mCountdown; }

    uint32 GetTick() const { return mTarget + (uint32)mCountdown; }

    // Exact as long as UpdateTick64 runs at least once every 2^32 ticks.
    uint64 GetTick64() const { return mTick64Base + (uint32)(GetTick() - (uint32)mTick64Base); }
    void UpdateTick64() { mTick64Base = GetTick64(); }

    // Moves the clock so that the current 64-bit tick becomes t; pending events, the stop time
    // and the countdown keep their distances from now.
    void RebaseTick64(uint64 t);

    // Ends the current run slice at an absolute tick, which must lie within 2^31 ticks of now.
    void SetStopTime(uint32 tick);
    void ClearStopTime();
    uint32 GetStopTime() const { return mStopTime; }

    // Ticks per second as numerator / denominator; 1/1 until the owner sets it.
    void SetRate(uint32 numerator, uint32 denominator) {
        mRateNumerator = numerator;
        mRateDenominator = denominator;
    }
    uint32 GetRateNumerator() const { return mRateNumerator; }
    uint32 GetRateDenominator() const { return mRateDenominator; }

    // Runs every event due now, then re-arms the countdown.
    void ProcessNextEvent() { Rearm(); }

    // The longest countdown a re-arm sets with no event due sooner (100,000 ticks unless the
    // owner sets another; held to 1 to 2^30, so that the signed countdown and the stop time's
    // test stay exact): such an expiry fires nothing and only re-arms.
    void SetMaxSlice(uint32 ticks) { mMaxSlice = ticks < 1 ? 1 : ticks > (1u << 30) ? 1u << 30 : ticks; }

    // Advanced by the owner: minus the ticks left until mTarget; now is mTarget + mCountdown.
    sint32 mCountdown;
    uint32 mTarget;

private:
    static constexpr uint32 kMaxSlice = 100000;

    bool IsPending() const { return mPending.mpNext != &mPending; }
    bool IsPendingEvent(const QVEvent* ev) const;
    QVEvent* AllocEvent();
    void FreeEvent(QVEvent* ev);
    void Unlink(QVEvent* ev);
    void SetCountdown(uint32 now, uint32 ticks);
    void Rearm();

    QVEvent mPending;  // sentinel of the circular list, nearest event first
    QVEvent* mpFreeEvents = nullptr;
    uint32 mMaxSlice = kMaxSlice;
    bool mbFiring = false;  // inside the pass that fires the events due now
    bool mbStopTimeValid = false;
    uint32 mStopTime = 0;
    uint64 mTick64Base;
    uint32 mRateNumerator = 1;
    uint32 mRateDenominator = 1;
    KQLinearAllocator mAllocator;
};
