// Notifications raised deep inside the cycle loop and delivered later, at a point the
// simulator chooses (end of frame, machine stopped). Posting marks the event pending and
// queues it once with its manager; FlushPendingEvents clears the mark and runs the handlers.
// Emulation thread only.
#pragma once

#include <base/function.h>
#include <core/notifylist.h>

class QVDeferredEventManager;

class QVDeferredEvent {
public:
    // Handlers belong to whoever registers them and must outlive their registration.
    QVDeferredEvent& operator+=(const kqfunction<void()>* handler) {
        mHandlers.Add(handler);
        return *this;
    }

    QVDeferredEvent& operator-=(const kqfunction<void()>* handler) {
        mHandlers.Remove(handler);
        return *this;
    }

    // Without a manager the event stays pending and is never delivered. The owner of a pending
    // event removes it from its manager before destroying it.
    void SetManager(QVDeferredEventManager* manager) { mpManager = manager; }
    QVDeferredEventManager* GetManager() const { return mpManager; }

    bool IsPending() const { return mbPending; }

    // Queues the event with its manager unless it is already pending.
    void Post();

    // Calls every handler now, in order.
    void Notify();

private:
    friend class QVDeferredEventManager;

    bool mbPending = false;
    QVNotifyList<const kqfunction<void()>*> mHandlers;
    QVDeferredEventManager* mpManager = nullptr;
};

class QVDeferredEventManager {
public:
    void AddPendingEvent(QVDeferredEvent* ev) { mPendingEvents.Add(ev); }
    void RemovePendingEvent(QVDeferredEvent* ev) { mPendingEvents.Remove(ev); }

    // Delivers the events that were pending when it started. An event posted again while the
    // flush runs is delivered by the next flush. (The machine's frame end flushes: the test of an
    // empty list is inline.)
    void FlushPendingEvents() {
        if (!mPendingEvents.IsClear())
            FlushHeldEvents();
    }

private:
    void FlushHeldEvents();

    QVNotifyList<QVDeferredEvent*> mPendingEvents;
};
