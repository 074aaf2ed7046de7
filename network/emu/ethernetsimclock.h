// The emulated segment's clock on the machine's scan-line scheduler: timestamps are 32-bit
// counts of scan lines (1,789,772.5 Hz / 114 cycles, about 15,700 a second whatever the video
// standard), and pending events wait in a min-heap keyed by their distance from now, with one
// scheduler event for the earliest. Freed slots are reused, so steady traffic allocates nothing.
#pragma once

#include <base/types.h>
#include <base/vector.h>
#include <core/scheduler.h>
#include <network/emu/ethernetsegment.h>

class QVEthernetSimClock final : public IQVSchedulerCallback, public IQVEthernetClock {
public:
    static constexpr float kTicksPerSecond = 15699.7587890625f;
    static constexpr float kSecondsPerTick = 6.369524635374546e-05f;
    // An event this far ahead or more (or one in the past) is placed at the next tick.
    static constexpr uint32 kMaxEventDelta = 1u << 24;
    // A root lying 1 to this many ticks ahead is not yet due.
    static constexpr uint32 kDueWindow = 1u << 20;
    static constexpr uint32 kSchedulerEventId = 1;

    QVEthernetSimClock() = default;
    ~QVEthernetSimClock();

    QVEthernetSimClock(const QVEthernetSimClock&) = delete;
    QVEthernetSimClock& operator=(const QVEthernetSimClock&) = delete;

    void Init(QVScheduler* slowScheduler);
    void Shutdown();

    uint32 GetTimestamp(int milliseconds) override;
    int SubtractTimestamps(uint32 a, uint32 b) override;
    uint32 AddClockEvent(uint32 timestamp, IQVEthernetClockEventSink* sink, uint32 eventId) override;
    void RemoveClockEvent(uint32 handle) override;

    void OnScheduledEvent(uint32 id) override;
    // Runs what is due without asking the scheduler for the next wake-up.
    void DispatchEvents();

    // For tests.
    size_t GetPendingEventCount() const { return mHeap.size(); }
    bool IsSchedulerEventPending() const { return mpEvent != nullptr; }
    uint32 GetRootTimestamp() const { return mHeap.empty() ? 0 : mHeap[0].mDueTick; }

private:
    struct Slot {
        IQVEthernetClockEventSink* mpSink;
        uint32 mLink;  // heap position while pending, free-list link (index + 1) while free
        uint32 mCookie;
    };
    struct HeapEntry {
        uint32 mDueTick;
        uint32 mSlot;
    };

    uint32 Now() const { return mpScheduler ? mpScheduler->GetTick() : 0; }
    uint32 Key(uint32 position, uint32 now) const { return mHeap[position].mDueTick - now; }
    void Place(uint32 position, const HeapEntry& entry);
    void SiftUp(uint32 position, uint32 now);
    void SiftDown(uint32 position, uint32 now);
    void RemoveAt(uint32 position);
    void RunDue(bool reschedule);

    QVScheduler* mpScheduler = nullptr;
    QVEvent* mpEvent = nullptr;
    kqfastvector<Slot> mSlots;
    uint32 mFreeHead = 0;  // slot index + 1; 0 = none free
    kqfastvector<HeapEntry> mHeap;
};
