#include <core/asyncdispatcher.h>

#include <mutex>

QVAsyncDispatcher::~QVAsyncDispatcher() = default;

void QVAsyncDispatcher::Queue(uint64* token, kqfunction<void()> fn) {
    size_t n;
    {
        std::lock_guard lock(mLock);
        n = mQueue.size();
        if (token) {
            InternalCancel(*token);
            *token = mTokenBase + 2 * (uint64)n;
        }
        mQueue.push_back(std::move(fn));
        mQueued.store(mQueue.size(), std::memory_order_release);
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
    if (mQueued.load(std::memory_order_acquire) == 0)
        return;
    for (;;) {
        kqfunction<void()> fn;
        {
            std::lock_guard lock(mLock);
            if (mQueue.empty())
                return;

            mTokenBase += 2;
            fn = std::move(mQueue.front());
            mQueue.pop_front();
            mQueued.store(mQueue.size(), std::memory_order_release);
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
    if (index < mQueue.size())
        mQueue[index].clear();
}

QVAsyncDispatcher* QVCreateAsyncDispatcher() {
    return new QVAsyncDispatcher;
}
