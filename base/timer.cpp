#include <base/timer.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Units100ns = std::chrono::duration<sint64, std::ratio<1, 10000000>>;

Clock::duration SinceOrigin() {
    static const Clock::time_point origin = Clock::now();
    return Clock::now() - origin;
}

}  // namespace

uint64 KQGetCurrentTick64() {
    return (uint64)std::chrono::duration_cast<std::chrono::milliseconds>(SinceOrigin()).count();
}

uint32 KQGetCurrentTick() {
    return (uint32)KQGetCurrentTick64();
}

uint32 KQGetAccurateTick() {
    return KQGetCurrentTick();
}

uint64 KQGetPreciseTick() {
    return (uint64)std::chrono::duration_cast<std::chrono::nanoseconds>(SinceOrigin()).count();
}

uint64 KQGetPreciseTicksPerSecondI() {
    return 1000000000;
}

double KQGetPreciseTicksPerSecond() {
    return 1e9;
}

double KQGetPreciseSecondsPerTick() {
    return 1e-9;
}

// ---------------------------------------------------------------------------------------------

KQCallbackTimer::KQCallbackTimer() : KQThread("Callback timer") {}

KQCallbackTimer::~KQCallbackTimer() {
    Shutdown();
}

bool KQCallbackTimer::Init(IKQTimerCallback* callback, uint32 periodMs) {
    return Init3(callback, periodMs * 10000, 0, true);
}

bool KQCallbackTimer::Init2(IKQTimerCallback* callback, uint32 period100ns) {
    return Init3(callback, period100ns, 0, true);
}

bool KQCallbackTimer::Init3(IKQTimerCallback* callback, uint32 period100ns, uint32, bool precise) {
    Shutdown();

    mpCallback = callback;
    mPeriod = period100ns;
    mbPrecise = precise;
    __atomic_store_n(&mbStop, false, __ATOMIC_SEQ_CST);
    __atomic_store_n(&mPendingAdjustment, 0, __ATOMIC_SEQ_CST);
    __atomic_store_n(&mRateDelta, 0, __ATOMIC_SEQ_CST);

    // A stop request that the previous thread never waited for must not cut the first period
    // of the new one short.
    mStopSignal.check();

    __atomic_store_n(&mbRunning, true, __ATOMIC_SEQ_CST);
    if (!ThreadStart()) {
        __atomic_store_n(&mbRunning, false, __ATOMIC_SEQ_CST);
        return false;
    }
    return true;
}

void KQCallbackTimer::Shutdown() {
    if (isThreadActive()) {
        __atomic_store_n(&mbStop, true, __ATOMIC_SEQ_CST);
        mStopSignal.signal();
        ThreadWait();
    }
    __atomic_store_n(&mbRunning, false, __ATOMIC_SEQ_CST);
}

sint64 KQCallbackTimer::TakeStep() {
    return (sint64)__atomic_exchange_n(&mPendingAdjustment, 0, __ATOMIC_SEQ_CST) + (sint64)mPeriod + (sint64)__atomic_load_n(&mRateDelta, __ATOMIC_SEQ_CST);
}

sint64 KQCallbackTimer::NextDeadline(sint64 deadline, sint64 now, sint64 step, sint64 firstPeriod) {
    deadline += step;
    if (now - deadline > 2 * firstPeriod)
        deadline = now + step;
    return deadline;
}

void KQCallbackTimer::ThreadRun() {
    const Clock::time_point start = Clock::now();
    const auto now = [start] {
        return std::chrono::duration_cast<Units100ns>(Clock::now() - start).count();
    };

    const sint64 firstPeriod = mPeriod;
    sint64 deadline = firstPeriod;

    while (!__atomic_load_n(&mbStop, __ATOMIC_SEQ_CST)) {
        const sint64 left = deadline - now();
        if (left > 0)
            mStopSignal.tryWait((uint32)(left / 10000) + 1);

        if (__atomic_load_n(&mbStop, __ATOMIC_SEQ_CST))
            break;

        mpCallback->TimerCallback();

        const sint64 step = TakeStep();
        deadline = NextDeadline(deadline, now(), step, firstPeriod);
    }
}

// ---------------------------------------------------------------------------------------------

// Schedule state shared by the timer and its workers. Each schedule is one generation; Stop
// ends it, and a worker runs its function only while its generation is current. Workers sleep
// on the state, so ending a generation also ends their sleep. Threads inside a callback are
// listed so that Stop can wait for them and can tell when it runs inside one itself.
struct KQLazyTimer::RunState {
    std::mutex mMutex;
    std::condition_variable mCond;
    uint64 mGeneration = 0;
    std::vector<std::thread::id> mInCallback;

    uint64 Current() {
        std::lock_guard lock(mMutex);
        return mGeneration;
    }

    void End() {
        std::lock_guard lock(mMutex);
        ++mGeneration;
        mCond.notify_all();
    }

    // Sleeps ms milliseconds unless the generation ends first. While it is still current, the
    // calling thread is listed as inside a callback (Leave removes it) and the result is true.
    bool SleepThenEnter(uint64 generation, uint32 ms) {
        std::unique_lock lock(mMutex);
        if (ms)
            mCond.wait_for(lock, std::chrono::milliseconds(ms), [&] { return mGeneration != generation; });
        if (mGeneration != generation)
            return false;
        mInCallback.push_back(std::this_thread::get_id());
        return true;
    }

    void Leave() {
        std::lock_guard lock(mMutex);
        const auto it = std::find(mInCallback.begin(), mInCallback.end(), std::this_thread::get_id());
        if (it != mInCallback.end())
            mInCallback.erase(it);
        mCond.notify_all();
    }

    // Waits until no callback runs; a thread inside one of the callbacks cannot wait for itself
    // (nor safely for another of them, which may be waiting for it), so it returns at once.
    void WaitForCallbacks() {
        std::unique_lock lock(mMutex);
        if (std::find(mInCallback.begin(), mInCallback.end(), std::this_thread::get_id()) != mInCallback.end())
            return;
        mCond.wait(lock, [this] { return mInCallback.empty(); });
    }
};

struct KQLazyTimer::Workers {
    std::thread mPeriodic;  // the periodic worker; one-shot workers are detached
    std::shared_ptr<RunState> mpRunState = std::make_shared<RunState>();
};

KQLazyTimer::KQLazyTimer() = default;

KQLazyTimer::~KQLazyTimer() {
    Stop();
}

void KQLazyTimer::SetOneShot(IKQTimerCallback* callback, uint32 ms) {
    SetOneShotFn([callback] { callback->TimerCallback(); }, ms);
}

void KQLazyTimer::SetOneShotFn(const kqfunction<void()>& fn, uint32 ms) {
    StartWorker(fn, ms, false);
}

void KQLazyTimer::SetPeriodic(IKQTimerCallback* callback, uint32 ms) {
    SetPeriodicFn([callback] { callback->TimerCallback(); }, ms);
}

void KQLazyTimer::SetPeriodicFn(const kqfunction<void()>& fn, uint32 ms) {
    StartWorker(fn, ms, true);
}

void KQLazyTimer::StartWorker(const kqfunction<void()>& fn, uint32 ms, bool periodic) {
    // fn may belong to the callback that is running now; copy it before anything is stopped.
    kqfunction<void()> copy(fn);

    Stop();

    mFn = copy;
    mbPeriodic = periodic;
    mbActive = true;
    if (!mpWorkers)
        mpWorkers = new Workers();
    const std::shared_ptr<RunState>& runState = mpWorkers->mpRunState;
    const uint64 generation = runState->Current();

    try {
        if (periodic) {
            mpWorkers->mPeriodic = std::thread([fn = std::move(copy), ms, state = runState, generation] {
                while (state->SleepThenEnter(generation, ms)) {
                    fn();
                    state->Leave();
                }
            });
        } else {
            std::thread([fn = std::move(copy), ms, state = runState, generation]() mutable {
                if (state->SleepThenEnter(generation, ms)) {
                    fn();
                    // What the function holds goes before a waiting Stop returns, too.
                    fn.clear();
                    state->Leave();
                }
            }).detach();
        }
    } catch (const std::system_error& e) {
        throw std::system_error(e.code(), "thread constructor failed");
    }
}

void KQLazyTimer::Stop() {
    if (mpWorkers) {
        mpWorkers->mpRunState->End();

        std::thread& periodic = mpWorkers->mPeriodic;
        if (periodic.joinable()) {
            // A periodic callback stopping its own timer cannot wait for itself.
            if (periodic.get_id() == std::this_thread::get_id())
                periodic.detach();
            else
                periodic.join();
        }

        mpWorkers->mpRunState->WaitForCallbacks();
    }

    mbActive = false;
}
