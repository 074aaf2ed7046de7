#include <frontend/platform/uitimers.h>

#include <core/asyncdispatcher.h>

#include <SDL.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace uitimers {

class TimerService;

// Every pending SDL timer carries a ticket number, not a pointer: the expiry looks the ticket up
// under one process-wide lock, so a timer whose request was cancelled or replaced, or whose
// service is gone, finds nothing and does nothing.
struct Ticket {
    TimerService* mpService;
    uint32 mIndex;
};

struct Registry {
    std::mutex mLock;
    std::unordered_map<uint64, Ticket> mTickets;
    uint64 mNextTicket = 1;
};

Registry& GetRegistry() {
    // Never destroyed: an SDL timer may still fire while the process exits.
    static Registry* s_registry = new Registry;
    return *s_registry;
}

class TimerService final : public IQVTimerService {
public:
    explicit TimerService(IQVAsyncDispatcher& dispatcher) : mDispatcher(dispatcher) {}
    ~TimerService() override;

    void Request(uint64* token, float delaySeconds, kqfunction<void()> fn) override;
    void Cancel(uint64* token) override;

    static Uint32 SDLCALL OnTimer(Uint32 interval, void* param);

private:
    struct Slot {
        SDL_TimerID mTimerId = 0;
        kqfunction<void()> mFn;  // empty: the slot is free
        uint64 mTicket = 0;      // the pending timer's ticket; 0 none
    };

    // Under the registry lock: forgets the slot's timer; returns its callback.
    kqfunction<void()> ReleaseSlotLocked(Registry& registry, Slot& slot);

    IQVAsyncDispatcher& mDispatcher;
    std::deque<Slot> mSlots;  // elements never move
};

kqfunction<void()> TimerService::ReleaseSlotLocked(Registry& registry, Slot& slot) {
    if (slot.mTicket) {
        registry.mTickets.erase(slot.mTicket);
        slot.mTicket = 0;
    }
    if (slot.mTimerId) {
        SDL_RemoveTimer(slot.mTimerId);
        slot.mTimerId = 0;
    }
    return std::move(slot.mFn);
}

TimerService::~TimerService() {
    Registry& registry = GetRegistry();
    std::deque<Slot> slots;
    {
        std::lock_guard lock(registry.mLock);
        for (Slot& slot : mSlots)
            ReleaseSlotLocked(registry, slot).clear();
        slots.swap(mSlots);
    }
}

void TimerService::Request(uint64* token, float delaySeconds, kqfunction<void()> fn) {
    if (!token)
        return;
    Cancel(token);
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mLock);
    size_t index = 0;
    while (index < mSlots.size() && mSlots[index].mFn)
        ++index;
    if (index == mSlots.size())
        mSlots.emplace_back();
    Slot& slot = mSlots[index];
    slot.mFn = std::move(fn);
    slot.mTicket = registry.mNextTicket++;
    registry.mTickets.emplace(slot.mTicket, Ticket{this, (uint32)index});
    slot.mTimerId = SDL_AddTimer(QVTimerIntervalMs(delaySeconds), OnTimer, (void*)(uintptr_t)slot.mTicket);
    *token = index + 1;
}

void TimerService::Cancel(uint64* token) {
    if (!token || !*token)
        return;
    const uint64 index = *token - 1;
    *token = 0;
    kqfunction<void()> dropped;
    {
        Registry& registry = GetRegistry();
        std::lock_guard lock(registry.mLock);
        if (index < mSlots.size())
            dropped = ReleaseSlotLocked(registry, mSlots[index]);
    }
    // The callback is destroyed outside the lock.
}

Uint32 SDLCALL TimerService::OnTimer(Uint32, void* param) {
    const uint64 ticket = (uint64)(uintptr_t)param;
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mLock);
    const auto it = registry.mTickets.find(ticket);
    if (it == registry.mTickets.end())
        return 0;
    TimerService& service = *it->second.mpService;
    Slot& slot = service.mSlots[it->second.mIndex];
    registry.mTickets.erase(it);
    slot.mTicket = 0;
    slot.mTimerId = 0;  // a one-shot timer removes itself once this returns 0
    // Queued without a token: a token names one queued callback, and two expiries between
    // drains must both run.
    service.mDispatcher.Queue(nullptr, std::move(slot.mFn));
    return 0;
}

}  // namespace uitimers

IQVTimerService* QVCreateTimerService(IQVAsyncDispatcher& dispatcher) {
    return new uitimers::TimerService(dispatcher);
}

uint32 QVTimerIntervalMs(float delaySeconds) {
    const double ms = (double)delaySeconds * 1000.0;
    if (!(ms > 1.0))
        return 1;
    if (ms >= 4294967295.0)
        return 0xFFFFFFFFu;
    return (uint32)ms;
}
