#include <base/thread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<KQThreadInitHook> gThreadInitHook{nullptr};

// The KQThread whose ThreadRun the calling thread is executing, if any.
thread_local const KQThread* tlpCurrentThread = nullptr;

constexpr auto kPollInterval = std::chrono::microseconds(100);

}  // namespace

KQThreadID KQGetCurrentThreadID() {
    return pthread_self();
}

int KQGetCurrentProcessId() {
    return (int)getpid();
}

int KQGetLogicalProcessorCount() {
    return (int)std::thread::hardware_concurrency();
}

void KQSetCurrentThreadDebugName(const char* name) {
    if (!name)
        return;

    // Linux thread names hold at most 15 characters; a longer name is refused, not cut.
    char buf[16];
    strncpy(buf, name, sizeof buf - 1);
    buf[sizeof buf - 1] = 0;
    pthread_setname_np(pthread_self(), buf);
}

void KQSetThreadDebugName(KQThreadID, const char* name) {
    KQSetCurrentThreadDebugName(name);
}

void KQThreadSleep(int ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void KQSetThreadInitHook(KQThreadInitHook hook) {
    gThreadInitHook.store(hook);
}

void KQInitThreadData(const char* name) {
    if (const KQThreadInitHook hook = gThreadInitHook.load())
        hook(true, name);
}

void KQDeinitThreadData() {
    if (const KQThreadInitHook hook = gThreadInitHook.load())
        hook(false, nullptr);
}

// ---------------------------------------------------------------------------------------------

KQThread::~KQThread() {
    ThreadWait();
}

bool KQThread::ThreadStart() {
    if (mbThreadActive)
        return false;

    if (pthread_create(&mhThread, nullptr, &ThreadEntry, this) != 0)
        return false;

    mbThreadActive = true;
    return true;
}

void KQThread::ThreadWait() {
    if (mbThreadActive) {
        pthread_join(mhThread, nullptr);
        mbThreadActive = false;
    }
}

void KQThread::ThreadDetach() {
    if (mbThreadActive) {
        pthread_detach(mhThread);
        mbThreadActive = false;
    }
}

bool KQThread::IsCurrentThread() const {
    return tlpCurrentThread == this;
}

void* KQThread::ThreadEntry(void* p) {
    KQThread* const self = static_cast<KQThread*>(p);
    tlpCurrentThread = self;

    if (self->mpThreadName)
        KQSetCurrentThreadDebugName(self->mpThreadName);
    KQInitThreadData(self->mpThreadName);

    self->ThreadRun();

    // The object may be gone once ThreadRun returns (a detached thread), so it is not touched.
    tlpCurrentThread = nullptr;
    KQDeinitThreadData();
    return nullptr;
}

// ---------------------------------------------------------------------------------------------

struct KQWaitState::Parts {
    std::mutex mMutex;
    std::condition_variable mCond;
};

static_assert(sizeof(KQWaitState::Parts) <= 96 && alignof(KQWaitState::Parts) <= 16);

KQWaitState::KQWaitState() {
    new (mStorage) Parts;
}

KQWaitState::~KQWaitState() {
    Get().~Parts();
}

// ---------------------------------------------------------------------------------------------

bool KQSignalBase::TakeIfSet() const {
    std::lock_guard lock(mWait.Get().mMutex);
    if (!mbSignalled)
        return false;
    if (mbAutoReset)
        mbSignalled = false;
    return true;
}

// Waking happens under the mutex: a waiter that returns may destroy the signal at once, so the
// signalling thread must be done with it when the mutex is released.
void KQSignalBase::signal() {
    std::lock_guard lock(mWait.Get().mMutex);
    mbSignalled = true;
    if (mbAutoReset)
        mWait.Get().mCond.notify_one();
    else
        mWait.Get().mCond.notify_all();
}

void KQSignalBase::wait() {
    std::unique_lock lock(mWait.Get().mMutex);
    mWait.Get().mCond.wait(lock, [this] { return mbSignalled; });
    if (mbAutoReset)
        mbSignalled = false;
}

bool KQSignalBase::check() {
    return TakeIfSet();
}

bool KQSignalBase::tryWait(uint32 ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);

    std::unique_lock lock(mWait.Get().mMutex);
    if (!mWait.Get().mCond.wait_until(lock, deadline, [this] { return mbSignalled; }))
        return false;
    if (mbAutoReset)
        mbSignalled = false;
    return true;
}

bool KQSignalBase::wait(KQSignalBase* other) {
    for (;;) {
        if (TakeIfSet())
            return false;
        if (other->TakeIfSet())
            return true;
        std::this_thread::sleep_for(kPollInterval);
    }
}

int KQSignalBase::wait(KQSignalBase* a, KQSignalBase* b) {
    const KQSignalBase* const list[3] = {this, a, b};
    return waitMultiple(list, 3);
}

int KQSignalBase::waitMultiple(const KQSignalBase* const* list, int count) {
    if (count < 1)
        return -1;

    for (;;) {
        for (int i = 0; i < count; ++i) {
            if (list[i]->TakeIfSet())
                return i;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

void KQSignalPersistent::unsignal() {
    std::lock_guard lock(mWait.Get().mMutex);
    mbSignalled = false;
}

// ---------------------------------------------------------------------------------------------

void KQSemaphore::Wait() {
    std::unique_lock lock(mWait.Get().mMutex);
    mWait.Get().mCond.wait(lock, [this] { return mCount > 0; });
    --mCount;
}

bool KQSemaphore::Wait(int ms) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ms > 0 ? ms : 0);

    std::unique_lock lock(mWait.Get().mMutex);
    if (!mWait.Get().mCond.wait_until(lock, deadline, [this] { return mCount > 0; }))
        return false;
    --mCount;
    return true;
}

bool KQSemaphore::TryWait() {
    std::lock_guard lock(mWait.Get().mMutex);
    if (mCount <= 0)
        return false;
    --mCount;
    return true;
}

// Wakes under the mutex for the same reason as KQSignalBase::signal.
void KQSemaphore::Post() {
    std::lock_guard lock(mWait.Get().mMutex);
    ++mCount;
    mWait.Get().mCond.notify_one();
}

void KQSemaphore::Reset(int count) {
    std::lock_guard lock(mWait.Get().mMutex);
    mCount = count;
    if (count > 0)
        mWait.Get().mCond.notify_all();
}

// ---------------------------------------------------------------------------------------------

void KQConditionVariable::Wait(KQRWLock& rwlock) {
    // The internal mutex is taken before the caller's lock is released, so a notifier, which
    // must take the internal mutex first, cannot slip in between the release and the wait.
    std::unique_lock lock(mWait.Get().mMutex);
    rwlock.unlock();
    mWait.Get().mCond.wait(lock);
    lock.unlock();
    rwlock.lock();
}

// A notifier holding the internal mutex cannot fall between a waiter's release of its lock and
// its wait, so the notification is not lost.
void KQConditionVariable::NotifyOne() {
    std::lock_guard lock(mWait.Get().mMutex);
    mWait.Get().mCond.notify_one();
}

void KQConditionVariable::NotifyAll() {
    std::lock_guard lock(mWait.Get().mMutex);
    mWait.Get().mCond.notify_all();
}
