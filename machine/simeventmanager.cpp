/*
 * Keeps listeners in a flat array and event functions in slots chained by 1-based index, with
 * freed slots on a list that uses the same link. Each running delivery holds its cursors in a
 * stack record reachable from mpDeliveries, and the remove methods correct these records, so
 * nested deliveries survive changes made by receivers.
 */
#include <machine/simeventmanager.h>

#include <algorithm>

namespace {
constexpr uint32 kGeneration = 1u << 24;
}

void QVSimulatorEventManager::AddCallback(IQVSimulatorCallback* cb) {
    if (!cb || std::find(mListeners.begin(), mListeners.end(), cb) != mListeners.end())
        return;
    mListeners.push_back(cb);
}

// A delivery whose position lies past the removed entry moves back with the list, so the
// listener that shifts into the vacated place is not skipped.
void QVSimulatorEventManager::RemoveCallback(IQVSimulatorCallback* cb) {
    IQVSimulatorCallback** pos = std::find(mListeners.begin(), mListeners.end(), cb);
    if (!cb || pos == mListeners.end())
        return;
    const uint32 index = (uint32)(pos - mListeners.begin());
    mListeners.erase(pos);
    for (Delivery* d = mpDeliveries; d; d = d->mpOuter) {
        // Listeners added during a delivery lie at or beyond its count, so removing one of them
        // leaves the count alone.
        if (d->mListenerCount > index)
            --d->mListenerCount;
        if (d->mNextListener > index)
            --d->mNextListener;
    }
}

uint32 QVSimulatorEventManager::AddEventCallback(QVSimulatorEvent event, const kqfunction<void()>& fn) {
    if (event < 1 || event > kQVSimEventCount)
        return 0;

    uint32 index = mFreeHead;
    if (!index) {
        mSlots.push_back(Slot{0, (uint32)mSlots.size() + 1 + kGeneration, {}});
        index = (uint32)mSlots.size();
    }
    Slot& slot = mSlots[index - 1];
    mFreeHead = slot.mNext;
    slot.mFn = fn;
    slot.mNext = mEventHeads[event - 1];
    // The event byte of an unused slot is zero, so adding fills it: slot 1 first registered for
    // event 12 gets 0x020C0001.
    slot.mId += (event << 16) + kGeneration;
    mEventHeads[event - 1] = index;
    return slot.mId;
}

void QVSimulatorEventManager::RemoveEventCallback(uint32 id) {
    const uint32 index = id & 0xFFFF;
    if (!id || !index || index > mSlots.size())
        return;
    Slot& slot = mSlots[index - 1];
    if (slot.mId != id)
        return;

    // Deliveries about to call this slot go on with the rest of its chain.
    for (Delivery* d = mpDeliveries; d; d = d->mpOuter)
        if (d->mNextSlot == index)
            d->mNextSlot = slot.mNext;

    slot.mFn.clear();
    // Clears the event byte and moves the generation on, so the old id no longer matches:
    // 0x020C0001 becomes 0x03000001.
    slot.mId = (slot.mId & 0xFF00FFFF) + kGeneration;

    const uint32 event = (id >> 16) & 0xFF;
    uint32* link = &mEventHeads[event - 1];
    while (*link && *link != index)
        link = &mSlots[*link - 1].mNext;
    if (!*link)
        return;
    *link = slot.mNext;
    slot.mNext = mFreeHead;
    mFreeHead = index;
}

void QVSimulatorEventManager::Deliver(QVSimulatorEvent event) {
    // Functions added from now on go in front of this head and wait for a later delivery.
    Delivery d{mpDeliveries, 0, (uint32)mListeners.size(), mEventHeads[event - 1]};
    mpDeliveries = &d;
    struct Pop {
        QVSimulatorEventManager& mOwner;
        Delivery& mDelivery;
        ~Pop() { mOwner.mpDeliveries = mDelivery.mpOuter; }
    } pop{*this, d};

    while (d.mNextListener < d.mListenerCount)
        mListeners[d.mNextListener++]->OnSimulatorEvent(event);

    while (d.mNextSlot) {
        const Slot& slot = mSlots[d.mNextSlot - 1];
        // Moved on before the call, so a removal inside the function can still redirect the
        // cursor.
        d.mNextSlot = slot.mNext;
        // A copy: the function may remove itself or add slots, which moves the array.
        const kqfunction<void()> fn = slot.mFn;
        fn();
    }
}
