// Hands callbacks from worker threads to the emulation thread. Workers queue from any thread;
// the owner drains the queue on the emulation thread with RunCallbacks, and is told through
// the wake callback when the queue stops being empty.
//
// A token is a caller-owned 64-bit word naming the callback last queued under it, so that a
// later Queue or Cancel through the same word can withdraw it while it waits. 0 names nothing.
// A queued callback's token is odd: the token base plus twice its position in the queue, and
// the base grows by 2 whenever a callback leaves the queue, so the token keeps naming the same
// callback as the queue moves and stops naming anything once the callback has left.
#pragma once

#include <base/function.h>
#include <base/refcount.h>
#include <base/thread.h>
#include <base/types.h>

class IQVAsyncDispatcher {
public:
    // The id under which the machine offers its dispatcher to devices ('qsdp').
    static constexpr uint32 kServiceID = 0x71736470;

    virtual ~IQVAsyncDispatcher() = default;

    // Queues fn to run on the emulation thread. With a token, first withdraws the callback
    // still queued under it, then stores fn's token in it.
    virtual void Queue(uint64* token, kqfunction<void()> fn) = 0;

    // Withdraws the callback still queued under the token (if any) and sets it to 0. A null
    // token pointer does nothing.
    virtual void Cancel(uint64* token) = 0;
};

class QVAsyncDispatcher final : public IQVAsyncDispatcher {
public:
    QVAsyncDispatcher();
    ~QVAsyncDispatcher() override;  // destroys queued callbacks without running them

    QVAsyncDispatcher(const QVAsyncDispatcher&) = delete;
    QVAsyncDispatcher& operator=(const QVAsyncDispatcher&) = delete;

    void Queue(uint64* token, kqfunction<void()> fn) override;
    void Cancel(uint64* token) override;

    // Called on the queuing thread, outside the lock, when a callback enters an empty queue;
    // it must be thread-safe. Set once before any worker queues.
    void SetWakeCallback(kqfunction<void()> fn);

    // Runs everything queued, in order, including callbacks queued meanwhile. Emulation thread
    // only. Callbacks run without the lock held; an exception from one propagates and leaves
    // the rest queued.
    void RunCallbacks();
    // Whether anything is queued for RunCallbacks (for a caller at every scan line to look
    // without a call).
    bool HasQueued() const { return __atomic_load_n(&mQueued, __ATOMIC_ACQUIRE) != 0; }

    // Withdraws the callback queued under token without touching the token word.
    void InternalCancel(uint64 token);

private:
    struct CallbackQueue;  // the queued callbacks, in order (kept out of this header)

    kqfunction<void()> mWakeCallback;
    KQCriticalSection mLock;
    kqautoptr<CallbackQueue> mpQueue;
    // The queue's length, written under the lock, so that RunCallbacks can find it empty
    // without taking the lock (it runs at every scan line); atomic through the compiler's
    // builtins.
    size_t mQueued = 0;
    uint64 mTokenBase = 1;
};

// A new dispatcher, owned by the caller.
QVAsyncDispatcher* QVCreateAsyncDispatcher();
