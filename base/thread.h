// Threads and the blocking primitives worker threads use to talk to their owners: auto-reset
// and manual-reset signals, a counting semaphore, a recursive lock, a reader-writer lock and a
// condition variable that works with it. No primitive throws; timed waits report expiry by
// returning false.
#pragma once

#include <base/types.h>
#include <pthread.h>

using KQThreadID = pthread_t;

KQThreadID KQGetCurrentThreadID();
int KQGetCurrentProcessId();
int KQGetLogicalProcessorCount();

// Names the calling thread for debuggers; names longer than the system allows are cut.
void KQSetCurrentThreadDebugName(const char* name);

// Only the calling thread can be named here, so the id is not used.
void KQSetThreadDebugName(KQThreadID id, const char* name);

// Returns at once when ms <= 0.
void KQThreadSleep(int ms);

// One process-wide hook, told when a library thread starts (true, its name or null) and when
// it ends (false, null).
using KQThreadInitHook = void (*)(bool starting, const char* name);
void KQSetThreadInitHook(KQThreadInitHook hook);
void KQInitThreadData(const char* name);
void KQDeinitThreadData();

// Base of worker threads: a subclass implements ThreadRun. The destructor is not virtual;
// owners destroy the concrete type, and a subclass stops its thread (a flag plus a signal)
// before the base destructor, which only waits for a thread still running.
class KQThread {
public:
    explicit KQThread(const char* name = nullptr) : mpThreadName(name) {}
    ~KQThread();

    KQThread(const KQThread&) = delete;
    KQThread& operator=(const KQThread&) = delete;

    // False when a thread already runs or one cannot be created.
    bool ThreadStart();

    // Joins a started thread and forgets it; the object may then be started again.
    void ThreadWait();

    // Forgets the thread without waiting; it runs on to its end.
    void ThreadDetach();

    // Blocking I/O cannot be cancelled from outside here.
    void ThreadCancelSynchronousIo() {}

    bool isThreadActive() const { return mbThreadActive; }
    bool IsCurrentThread() const;

protected:
    virtual void ThreadRun() = 0;

private:
    static void* ThreadEntry(void* self);

    const char* mpThreadName;  // not owned, may be null
    pthread_t mhThread{};      // valid while mbThreadActive
    bool mbThreadActive = false;
};

// A mutex with a condition variable, built in place by thread.cpp, so that this header, which
// many files see, needs neither <mutex> nor <condition_variable>.
class KQWaitState {
public:
    KQWaitState();
    ~KQWaitState();
    KQWaitState(const KQWaitState&) = delete;
    KQWaitState& operator=(const KQWaitState&) = delete;

    struct Parts;
    Parts& Get() const { return *reinterpret_cast<Parts*>(mStorage); }

private:
    alignas(16) mutable unsigned char mStorage[96];
};

// Common part of KQSignal and KQSignalPersistent. Each operation takes only this signal's
// mutex; the multi-signal waits poll every 0.1 ms, one mutex at a time.
class KQSignalBase {
public:
    KQSignalBase(const KQSignalBase&) = delete;
    KQSignalBase& operator=(const KQSignalBase&) = delete;

    void signal();
    void wait();

    // Reports whether the signal is set; an auto-reset signal is cleared by the look.
    bool check();

    // True when the signal was set within ms milliseconds.
    bool tryWait(uint32 ms);

    // False when this signal was the one found set, true when other was.
    bool wait(KQSignalBase* other);

    // 0 for this signal, 1 for a, 2 for b, looked at in that order.
    int wait(KQSignalBase* a, KQSignalBase* b);

    // Index of the first signal in the list found set; -1 for an empty list.
    static int waitMultiple(const KQSignalBase* const* list, int count);

protected:
    explicit KQSignalBase(bool autoReset) : mbAutoReset(autoReset) {}
    ~KQSignalBase() = default;

    bool TakeIfSet() const;

    KQWaitState mWait;
    mutable bool mbSignalled = false;
    const bool mbAutoReset;
};

// Auto-reset: releasing one waiter clears it.
class KQSignal : public KQSignalBase {
public:
    KQSignal() : KQSignalBase(true) {}
};

// Manual reset: stays set, releasing every waiter, until unsignal().
class KQSignalPersistent : public KQSignalBase {
public:
    KQSignalPersistent() : KQSignalBase(false) {}

    void unsignal();
};

class KQSemaphore {
public:
    explicit KQSemaphore(int initialCount) : mCount(initialCount) {}

    KQSemaphore(const KQSemaphore&) = delete;
    KQSemaphore& operator=(const KQSemaphore&) = delete;

    void Wait();

    // True when the count was taken within ms milliseconds.
    bool Wait(int ms);

    bool TryWait();
    void Post();

    // Sets the count; a positive count wakes every waiter.
    void Reset(int count);

private:
    KQWaitState mWait;
    sint32 mCount;
};

// Recursive: the owning thread may lock it again. Usable with std::lock_guard.
class KQCriticalSection {
public:
    KQCriticalSection() = default;
    ~KQCriticalSection() { pthread_mutex_destroy(&mMutex); }
    KQCriticalSection(const KQCriticalSection&) = delete;
    KQCriticalSection& operator=(const KQCriticalSection&) = delete;

    void lock() { pthread_mutex_lock(&mMutex); }
    bool try_lock() { return pthread_mutex_trylock(&mMutex) == 0; }
    void unlock() { pthread_mutex_unlock(&mMutex); }

private:
    pthread_mutex_t mMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
};

class KQRWLock {
public:
    KQRWLock() = default;
    ~KQRWLock() { pthread_rwlock_destroy(&mLock); }
    KQRWLock(const KQRWLock&) = delete;
    KQRWLock& operator=(const KQRWLock&) = delete;

    void lock() { pthread_rwlock_wrlock(&mLock); }
    void unlock() { pthread_rwlock_unlock(&mLock); }
    void lock_shared() { pthread_rwlock_rdlock(&mLock); }
    void unlock_shared() { pthread_rwlock_unlock(&mLock); }

private:
    pthread_rwlock_t mLock = PTHREAD_RWLOCK_INITIALIZER;
};

// Condition variable for a KQRWLock held exclusively. Like any condition variable it may wake
// without a notification, so waiters test their condition in a loop.
class KQConditionVariable {
public:
    KQConditionVariable() = default;
    KQConditionVariable(const KQConditionVariable&) = delete;
    KQConditionVariable& operator=(const KQConditionVariable&) = delete;

    void Wait(KQRWLock& lock);
    void NotifyOne();
    void NotifyAll();

private:
    KQWaitState mWait;
};
