#include <core/deferredevent.h>

#include <base/diagnostics.h>

void QVDeferredEvent::Post() {
    if (mbPending)
        return;

    // Without a manager the event would stay pending for good: its owner forgot SetManager.
    KQASSERTPTR(mpManager);

    mbPending = true;
    if (mpManager)
        mpManager->AddPendingEvent(this);
}

void QVDeferredEvent::Notify() {
    mHandlers.InvokeAll();
}

void QVDeferredEventManager::FlushHeldEvents() {
    // The flag is cleared before the handlers run, so a handler may post the event again.
    mPendingEvents.NotifyAndClear([](QVDeferredEvent* ev) {
        ev->mbPending = false;
        ev->Notify();
        return false;
    });
}
