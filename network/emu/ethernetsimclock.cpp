#include <network/emu/ethernetsimclock.h>

#include <base/floatmath.h>

QVEthernetSimClock::~QVEthernetSimClock() { Shutdown(); }

void QVEthernetSimClock::Init(QVScheduler* slowScheduler) {
    Shutdown();
    mpScheduler = slowScheduler;
}

void QVEthernetSimClock::Shutdown() {
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpEvent);
    mpEvent = nullptr;
    mpScheduler = nullptr;
}

uint32 QVEthernetSimClock::GetTimestamp(int milliseconds) {
    return Now() + (uint32)KQRoundToInt32((float)milliseconds * (kTicksPerSecond / 1000.0f));
}

int QVEthernetSimClock::SubtractTimestamps(uint32 a, uint32 b) {
    return KQRoundToInt32((float)(sint32)(a - b) * (kSecondsPerTick * 1000.0f));
}

uint32 QVEthernetSimClock::AddClockEvent(uint32 timestamp, IQVEthernetClockEventSink* sink, uint32 eventId) {
    const uint32 now = Now();
    uint32 delta = timestamp - now;
    if (delta >= kMaxEventDelta) {
        timestamp = now + 1;
        delta = 1;
    }

    uint32 slot;
    if (mFreeHead) {
        slot = mFreeHead - 1;
        mFreeHead = mSlots[slot].mLink;
    } else {
        slot = (uint32)mSlots.size();
        mSlots.push_back(Slot{});
    }
    mSlots[slot].mpSink = sink;
    mSlots[slot].mCookie = eventId;

    const uint32 position = (uint32)mHeap.size();
    mHeap.push_back(HeapEntry{timestamp, slot});
    mSlots[slot].mLink = position;
    SiftUp(position, now);

    if (mHeap[0].mSlot == slot && mpScheduler)
        mpScheduler->SetEvent(delta, this, kSchedulerEventId, mpEvent);
    return slot + 1;
}

void QVEthernetSimClock::RemoveClockEvent(uint32 handle) {
    if (!handle || handle > mSlots.size())
        return;
    const uint32 slot = handle - 1;
    if (!mSlots[slot].mpSink)
        return;
    RemoveAt(mSlots[slot].mLink);
    mSlots[slot].mpSink = nullptr;
    mSlots[slot].mLink = mFreeHead;
    mFreeHead = handle;
}

void QVEthernetSimClock::OnScheduledEvent(uint32) {
    mpEvent = nullptr;
    RunDue(true);
}

void QVEthernetSimClock::DispatchEvents() { RunDue(false); }

void QVEthernetSimClock::RunDue(bool reschedule) {
    while (!mHeap.empty()) {
        const uint32 now = Now();
        const HeapEntry root = mHeap[0];
        if (root.mDueTick - now - 1 < kDueWindow) {
            if (reschedule && mpScheduler)
                mpScheduler->SetEvent(root.mDueTick - now, this, kSchedulerEventId, mpEvent);
            return;
        }
        const uint32 handle = root.mSlot + 1;
        IQVEthernetClockEventSink* sink = mSlots[root.mSlot].mpSink;
        const uint32 cookie = mSlots[root.mSlot].mCookie;
        RemoveClockEvent(handle);
        sink->OnClockEvent(handle, cookie);
    }
}

void QVEthernetSimClock::Place(uint32 position, const HeapEntry& entry) {
    mHeap[position] = entry;
    mSlots[entry.mSlot].mLink = position;
}

// Ties stay below their parent: among equal times the earlier event keeps its place.
void QVEthernetSimClock::SiftUp(uint32 position, uint32 now) {
    const HeapEntry entry = mHeap[position];
    const uint32 key = entry.mDueTick - now;
    while (position) {
        const uint32 parent = (position - 1) / 2;
        if (Key(parent, now) <= key)
            break;
        Place(position, mHeap[parent]);
        position = parent;
    }
    Place(position, entry);
}

void QVEthernetSimClock::SiftDown(uint32 position, uint32 now) {
    const HeapEntry entry = mHeap[position];
    const uint32 key = entry.mDueTick - now;
    const uint32 size = (uint32)mHeap.size();
    for (;;) {
        uint32 child = position * 2 + 1;
        if (child >= size)
            break;
        if (child + 1 < size && Key(child + 1, now) < Key(child, now))
            ++child;
        if (key <= Key(child, now))
            break;
        Place(position, mHeap[child]);
        position = child;
    }
    Place(position, entry);
}

void QVEthernetSimClock::RemoveAt(uint32 position) {
    const uint32 last = (uint32)mHeap.size() - 1;
    if (position != last) {
        const uint32 slot = mHeap[last].mSlot;
        Place(position, mHeap[last]);
        mHeap.pop_back();
        const uint32 now = Now();
        SiftUp(position, now);
        if (mSlots[slot].mLink == position)
            SiftDown(position, now);
    } else {
        mHeap.pop_back();
    }
}
