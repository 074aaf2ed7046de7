#include <core/asyncdispatcher.h>

#include <deque>
#include <mutex>

struct QVAsyncDispatcher::CallbackQueue {
    std::deque<kqfunction<void()>> mCallbacks;
};

QVAsyncDispatcher::QVAsyncDispatcher() : mpQueue(new CallbackQueue()) {}

QVAsyncDispatcher::~QVAsyncDispatcher() = default;

void QVAsyncDispatcher::Queue(uint64* token, kqfunction<void()> fn) {
    std::deque<kqfunction<void()>>& queue = mpQueue->mCallbacks;
    size_t n;
    {
        std::lock_guard lock(mLock);
        n = queue.size();
        if (token) {
            InternalCancel(*token);
            *token = mTokenBase + 2 * (uint64)n;
        }
        queue.push_back(std::move(fn));
        __atomic_store_n(&mQueued, queue.size(), __ATOMIC_RELEASE);
    }

    if (n == 0 && mWakeCallback)
        mWakeCallback();
}

void QVAsyncDispatcher::Cancel(uint64* token) {
    if (!token)
        return;

    std::lock_guard lock(mLock);
    InternalCancel(*token);
    *token = 0;
}

void QVAsyncDispatcher::SetWakeCallback(kqfunction<void()> fn) {
    mWakeCallback = std::move(fn);
}

void QVAsyncDispatcher::RunCallbacks() {
    if (__atomic_load_n(&mQueued, __ATOMIC_ACQUIRE) == 0)
        return;
    std::deque<kqfunction<void()>>& queue = mpQueue->mCallbacks;
    for (;;) {
        kqfunction<void()> fn;
        {
            std::lock_guard lock(mLock);
            if (queue.empty())
                return;

            mTokenBase += 2;
            fn = std::move(queue.front());
            queue.pop_front();
            __atomic_store_n(&mQueued, queue.size(), __ATOMIC_RELEASE);
        }

        if (fn)
            fn();
    }
}

// The withdrawn callback keeps its slot, emptied, so that the positions and with them the
// tokens of the callbacks behind it stay valid; RunCallbacks skips it.
void QVAsyncDispatcher::InternalCancel(uint64 token) {
    std::lock_guard lock(mLock);
    if (!(token & 1))
        return;

    const uint64 index = (token - mTokenBase) >> 1;
    if (index < mpQueue->mCallbacks.size())
        mpQueue->mCallbacks[index].clear();
}

QVAsyncDispatcher* QVCreateAsyncDispatcher() {
    return new QVAsyncDispatcher;
}
