#include <frontend/platform/uitimers.h>

#include <core/asyncdispatcher.h>

#include <SDL.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>
#include <utility>

namespace uitimers {

class TimerService;

// A pending request. SDL timers and the dispatcher carry its number, not a pointer: both look it
// up under one process-wide lock, so a request that was cancelled or replaced finds nothing and
// does nothing, whichever thread gets there first.
struct Ticket {
    TimerService* mpService;  // null once the service is gone
    uint32 mIndex;
    uint64* mpToken;
    kqfunction<void()> mFn;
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

private:
    // A slot stays taken from the request until its callback has run (or was cancelled), so
    // that a token names the same request all that time.
    struct Slot {
        SDL_TimerID mTimerId = 0;
        uint64 mTicket = 0;  // 0: free
        bool mbFired = false;
    };

    static Uint32 SDLCALL OnTimer(Uint32 interval, void* param);
    static void RunExpired(uint64 ticket);

    IQVAsyncDispatcher& mDispatcher;
    std::deque<Slot> mSlots;  // elements never move
};

TimerService::~TimerService() {
    Registry& registry = GetRegistry();
    std::vector<kqfunction<void()>> dropped;
    std::lock_guard lock(registry.mLock);
    for (Slot& slot : mSlots) {
        if (!slot.mTicket)
            continue;
        const auto it = registry.mTickets.find(slot.mTicket);
        if (slot.mbFired) {
            // Already handed to the dispatcher: it stays queued and still runs.
            it->second.mpService = nullptr;
            it->second.mpToken = nullptr;
            continue;
        }
        if (slot.mTimerId)
            SDL_RemoveTimer(slot.mTimerId);
        dropped.push_back(std::move(it->second.mFn));
        registry.mTickets.erase(it);
    }
}

void TimerService::Request(uint64* token, float delaySeconds, kqfunction<void()> fn) {
    if (!token)
        return;
    Cancel(token);
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mLock);
    size_t index = 0;
    while (index < mSlots.size() && mSlots[index].mTicket)
        ++index;
    if (index == mSlots.size())
        mSlots.emplace_back();
    Slot& slot = mSlots[index];
    slot.mTicket = registry.mNextTicket++;
    slot.mbFired = false;
    registry.mTickets.emplace(slot.mTicket, Ticket{this, (uint32)index, token, std::move(fn)});
    *token = index + 1;
    slot.mTimerId = SDL_AddTimer(QVTimerIntervalMs(delaySeconds), OnTimer, (void*)(uintptr_t)slot.mTicket);
}

void TimerService::Cancel(uint64* token) {
    if (!token || !*token)
        return;
    const uint64 index = *token - 1;
    *token = 0;
    kqfunction<void()> dropped;  // destroyed outside the lock
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mLock);
    if (index >= mSlots.size() || !mSlots[index].mTicket)
        return;
    Slot& slot = mSlots[index];
    const auto it = registry.mTickets.find(slot.mTicket);
    dropped = std::move(it->second.mFn);
    registry.mTickets.erase(it);
    if (slot.mTimerId)
        SDL_RemoveTimer(slot.mTimerId);
    slot = Slot();
}

// SDL's timer thread: hands the request to the emulation thread.
Uint32 SDLCALL TimerService::OnTimer(Uint32, void* param) {
    const uint64 ticket = (uint64)(uintptr_t)param;
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mLock);
    const auto it = registry.mTickets.find(ticket);
    if (it == registry.mTickets.end() || !it->second.mpService)
        return 0;
    TimerService& service = *it->second.mpService;
    Slot& slot = service.mSlots[it->second.mIndex];
    slot.mTimerId = 0;  // a one-shot timer removes itself once this returns 0
    slot.mbFired = true;
    // Without a dispatcher token: a token names one queued callback, and two expiries between
    // drains must both run.
    service.mDispatcher.Queue(nullptr, [ticket] { RunExpired(ticket); });
    return 0;
}

// The emulation thread: frees the slot, clears the caller's token and runs the callback.
void TimerService::RunExpired(uint64 ticket) {
    kqfunction<void()> fn;
    {
        Registry& registry = GetRegistry();
        std::lock_guard lock(registry.mLock);
        const auto it = registry.mTickets.find(ticket);
        if (it == registry.mTickets.end())
            return;  // cancelled meanwhile
        Ticket& t = it->second;
        fn = std::move(t.mFn);
        if (t.mpService) {
            t.mpService->mSlots[t.mIndex] = Slot();
            if (*t.mpToken == t.mIndex + 1)
                *t.mpToken = 0;
        }
        registry.mTickets.erase(it);
    }
    if (fn)
        fn();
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
