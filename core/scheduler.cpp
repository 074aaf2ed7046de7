#include <core/scheduler.h>

#include <base/diagnostics.h>

#include <cstring>

namespace {
// The clock starts 2^20 ticks before the 32-bit wrap, so the wrap comes within the first
// second of machine time instead of after 40 minutes.
constexpr uint32 kInitialTick = 0xFFF00000;
constexpr uint32 kInitialSlice = 1000;
}  // namespace

QVScheduler::QVScheduler()
    : mCountdown(-(sint32)kInitialSlice),
      mTarget(kInitialTick + kInitialSlice),
      mPending{&mPending, &mPending, nullptr, 0, 0},
      mTick64Base(kInitialTick),
      mAllocator(4096) {}

QVEvent* QVScheduler::AllocEvent() {
    QVEvent* ev = mpFreeEvents;
    if (ev) {
        mpFreeEvents = ev->mpNext;
        return ev;
    }

    ev = mAllocator.Allocate<QVEvent>();
    memset((void*)ev, 0, sizeof *ev);
    return ev;
}

void QVScheduler::FreeEvent(QVEvent* ev) {
    ev->mId = 0;
    ev->mpNext = mpFreeEvents;
    mpFreeEvents = ev;
}

void QVScheduler::Unlink(QVEvent* ev) {
    ev->mpPrev->mpNext = ev->mpNext;
    ev->mpNext->mpPrev = ev->mpPrev;
}

// Arms the countdown to expire ticks from now, or at the stop time if that comes first.
void QVScheduler::SetCountdown(uint32 now, uint32 ticks) {
    mCountdown = -(sint32)ticks;
    mTarget = now + ticks;

    if (mbStopTimeValid && (sint32)(mTarget - mStopTime) > 0) {
        mTarget = mStopTime;
        mCountdown = (sint32)(now - mStopTime);
    }
}

QVEvent* QVScheduler::AddEvent(uint32 ticks, IQVSchedulerCallback* cb, uint32 id) {
    // Inside the pass that fires due events, 0 means "in this pass". Anywhere else the tick
    // now has been run already, and a countdown of 0 would only expire after the counter went
    // all the way round: the earliest tick left is the next one.
    if (!ticks && !mbFiring)
        ticks = 1;

    QVEvent* ev = AllocEvent();
    const uint32 now = GetTick();
    ev->mpCB = cb;
    ev->mId = id;
    ev->mTick = now + ticks;

    // Insert after every event due no later than the new one, so equal ticks keep their order.
    QVEvent* pos = mPending.mpNext;
    while (pos != &mPending && pos->mTick - now <= ticks)
        pos = pos->mpNext;

    ev->mpNext = pos;
    ev->mpPrev = pos->mpPrev;
    pos->mpPrev->mpNext = ev;
    pos->mpPrev = ev;

    // A new nearest event may expire before the current slice; unlike a re-arm, this does not
    // cut the wait into 100,000-tick slices.
    if (mPending.mpNext == ev)
        SetCountdown(now, ticks);

    return ev;
}

void QVScheduler::SetEvent(uint32 ticks, IQVSchedulerCallback* cb, uint32 id, QVEvent*& handle) {
    if (handle)
        RemoveEvent(handle);

    handle = AddEvent(ticks, cb, id);
}

bool QVScheduler::IsPendingEvent(const QVEvent* ev) const {
    for (const QVEvent* p = mPending.mpNext; p != &mPending; p = p->mpNext) {
        if (p == ev)
            return true;
    }
    return false;
}

void QVScheduler::RemoveEvent(QVEvent* ev) {
#ifndef NDEBUG
    // A stale handle (its event fired or was removed) would unlink a free node and corrupt
    // both lists; debug builds report it and leave the lists alone.
    if (!IsPendingEvent(ev)) {
        KQAssert("RemoveEvent: the event is not pending", __FILE__, __LINE__);
        return;
    }
#endif

    const bool wasHead = mPending.mpNext == ev;
    Unlink(ev);
    FreeEvent(ev);

    // Removing an event due now happens inside the pass that fires due events, and that pass
    // re-arms when it is done.
    if (wasHead && ev->mTick != GetTick())
        Rearm();
}

void QVScheduler::Rearm() {
    const uint32 now = GetTick();

    // The head is read again after each callback: receivers may add, move or remove events,
    // including ones due now. A receiver may re-arm from inside (setting a stop time), so the
    // flag is restored rather than cleared, also when a receiver throws.
    struct FiringPass {
        bool& mbFlag;
        const bool mbOuter;
        explicit FiringPass(bool& flag) : mbFlag(flag), mbOuter(flag) { mbFlag = true; }
        ~FiringPass() { mbFlag = mbOuter; }
    } pass(mbFiring);

    while (IsPending()) {
        QVEvent* ev = mPending.mpNext;
        // Also one already past: a runner that moved time in bulk may have stepped over an
        // event scheduled meanwhile; it fires now rather than never.
        if ((sint32)(ev->mTick - now) > 0)
            break;

        const uint32 id = ev->mId;
        IQVSchedulerCallback* cb = ev->mpCB;
        Unlink(ev);
        FreeEvent(ev);
        cb->OnScheduledEvent(id);
    }

    uint32 ticks = mMaxSlice;
    if (IsPending()) {
        const uint32 delta = mPending.mpNext->mTick - now;
        if (delta < ticks)
            ticks = delta;
    }

    SetCountdown(now, ticks);
}

void QVScheduler::RebaseTick64(uint64 t) {
    if (t == GetTick64())
        return;

    const uint32 delta = (uint32)t - GetTick();
    mTarget += delta;

    for (QVEvent* ev = mPending.mpNext; ev != &mPending; ev = ev->mpNext)
        ev->mTick += delta;

    if (mbStopTimeValid)
        mStopTime += delta;

    mTick64Base = t;
}

void QVScheduler::SetStopTime(uint32 tick) {
    if (mbStopTimeValid && mStopTime == tick)
        return;

    mStopTime = tick;
    mbStopTimeValid = true;
    Rearm();
}

void QVScheduler::ClearStopTime() {
    if (!mbStopTimeValid)
        return;

    mbStopTimeValid = false;
    Rearm();
}
