#include <base/thread.h>
#include <base/timer.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace thread_test {

// Generous bound for waits that only time out when the code under test is broken.
constexpr uint32 kHangMs = 10000;

// Tells threads apart even when the system reuses a finished thread's id.
std::atomic<int> gThreadSerials{0};

int ThreadSerial() {
    thread_local const int serial = ++gThreadSerials;
    return serial;
}

// Runs until released; records what it saw on its own thread.
class ProbeThread : public KQThread {
public:
    explicit ProbeThread(const char* name) : KQThread(name) {}

    ~ProbeThread() {
        mRelease.signal();
        ThreadWait();
    }

    KQSignal mStarted;
    KQSignal mRelease;
    KQSignal mFinished;
    std::atomic<int> mRuns{0};
    std::atomic<bool> mSawCurrent{false};
    std::atomic<int> mSerial{0};
    char mName[16] = {};

protected:
    void ThreadRun() override {
        mSawCurrent = IsCurrentThread();
        mSerial = ThreadSerial();
        pthread_getname_np(pthread_self(), mName, sizeof mName);
        ++mRuns;
        mStarted.signal();
        mRelease.wait();
        mFinished.signal();
    }
};

TEST(ThreadTest, StartRunsOnceUntilWaitedAndCanRestart) {
    ProbeThread t("Probe");
    EXPECT_FALSE(t.isThreadActive());

    ASSERT_TRUE(t.ThreadStart());
    EXPECT_TRUE(t.isThreadActive());
    ASSERT_TRUE(t.mStarted.tryWait(kHangMs));

    // A second start while the thread runs starts nothing.
    EXPECT_FALSE(t.ThreadStart());
    EXPECT_FALSE(t.IsCurrentThread());

    t.mRelease.signal();
    t.ThreadWait();
    EXPECT_FALSE(t.isThreadActive());
    EXPECT_EQ(t.mRuns, 1);
    EXPECT_TRUE(t.mSawCurrent);
    EXPECT_STREQ(t.mName, "Probe");

    ASSERT_TRUE(t.ThreadStart());
    t.mRelease.signal();
    t.ThreadWait();
    EXPECT_EQ(t.mRuns, 2);
}

TEST(ThreadTest, LongNameIsCutToTheSystemLimit) {
    ProbeThread t("Directory watcher thread");
    ASSERT_TRUE(t.ThreadStart());
    t.mRelease.signal();
    t.ThreadWait();
    EXPECT_STREQ(t.mName, "Directory watch");
}

TEST(ThreadTest, DetachedThreadRunsToItsEnd) {
    ProbeThread t(nullptr);
    ASSERT_TRUE(t.ThreadStart());
    t.ThreadDetach();
    EXPECT_FALSE(t.isThreadActive());

    t.mRelease.signal();
    EXPECT_TRUE(t.mFinished.tryWait(kHangMs));
}

struct HookCall {
    bool starting;
    std::string name;
    bool isNull;
    int thread;
};

std::mutex gHookMutex;
std::vector<HookCall> gHookCalls;

void RecordHook(bool starting, const char* name) {
    std::lock_guard lock(gHookMutex);
    gHookCalls.push_back({starting, name ? name : "", name == nullptr, ThreadSerial()});
}

// Calls made on the given thread; a detached thread of another test may still be ending.
std::vector<HookCall> HookCallsOf(int id) {
    std::lock_guard lock(gHookMutex);
    std::vector<HookCall> calls;
    for (const HookCall& c : gHookCalls) {
        if (c.thread == id)
            calls.push_back(c);
    }
    return calls;
}

TEST(ThreadTest, InitHookSeesStartAndEndOnTheThread) {
    {
        std::lock_guard lock(gHookMutex);
        gHookCalls.clear();
    }
    KQSetThreadInitHook(&RecordHook);
    ProbeThread named("Hooked");
    ProbeThread unnamed(nullptr);
    ASSERT_TRUE(named.ThreadStart());
    named.mRelease.signal();
    named.ThreadWait();
    ASSERT_TRUE(unnamed.ThreadStart());
    unnamed.mRelease.signal();
    unnamed.ThreadWait();
    KQSetThreadInitHook(nullptr);

    const std::vector<HookCall> namedCalls = HookCallsOf(named.mSerial);
    ASSERT_EQ(namedCalls.size(), 2u);
    EXPECT_TRUE(namedCalls[0].starting);
    EXPECT_EQ(namedCalls[0].name, "Hooked");
    EXPECT_FALSE(namedCalls[1].starting);
    EXPECT_TRUE(namedCalls[1].isNull);

    const std::vector<HookCall> unnamedCalls = HookCallsOf(unnamed.mSerial);
    ASSERT_EQ(unnamedCalls.size(), 2u);
    EXPECT_TRUE(unnamedCalls[0].starting);
    EXPECT_TRUE(unnamedCalls[0].isNull);
    EXPECT_FALSE(unnamedCalls[1].starting);

    // Without a hook the calls do nothing.
    KQInitThreadData("x");
    KQDeinitThreadData();
    EXPECT_TRUE(HookCallsOf(ThreadSerial()).empty());
}

TEST(ThreadTest, SleepReturnsAtOnceForZeroOrLessAndWaitsOtherwise) {
    uint64 t0 = KQGetPreciseTick();
    KQThreadSleep(0);
    KQThreadSleep(-5);
    EXPECT_LT(KQGetPreciseTick() - t0, 1000000000u);  // a negative count taken as huge would hang

    t0 = KQGetPreciseTick();
    KQThreadSleep(2);
    EXPECT_GE(KQGetPreciseTick() - t0, 2000000u);

    EXPECT_GE(KQGetLogicalProcessorCount(), 1);
}

// ---------------------------------------------------------------------------------------------

TEST(ThreadSignalTest, AutoResetSignalReleasesOneWaitPerSetting) {
    KQSignal s;
    EXPECT_FALSE(s.check());
    EXPECT_FALSE(s.tryWait(0));

    s.signal();
    s.signal();
    s.wait();
    EXPECT_FALSE(s.check());

    s.signal();
    EXPECT_TRUE(s.tryWait(0));
    EXPECT_FALSE(s.tryWait(0));

    s.signal();
    EXPECT_TRUE(s.check());
    EXPECT_FALSE(s.check());
}

TEST(ThreadSignalTest, PersistentSignalStaysSetUntilUnsignalled) {
    KQSignalPersistent s;
    EXPECT_FALSE(s.check());

    s.signal();
    s.wait();
    s.wait();
    EXPECT_TRUE(s.check());
    EXPECT_TRUE(s.tryWait(0));
    EXPECT_TRUE(s.check());

    s.unsignal();
    EXPECT_FALSE(s.check());
    EXPECT_FALSE(s.tryWait(1));
}

TEST(ThreadSignalTest, AutoResetSignalWakesExactlyOneOfSeveralWaiters) {
    KQSignal s;
    KQSemaphore released(0);
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            s.wait();
            released.Post();
        });
    }

    for (int i = 0; i < 3; ++i) {
        s.signal();
        ASSERT_TRUE(released.Wait((int)kHangMs));
        EXPECT_FALSE(released.TryWait());
    }

    for (auto& t : waiters)
        t.join();
}

TEST(ThreadSignalTest, PersistentSignalWakesEveryWaiter) {
    KQSignalPersistent s;
    std::vector<std::thread> waiters;
    std::atomic<int> woken{0};
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            s.wait();
            ++woken;
        });
    }

    s.signal();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken, 4);
    EXPECT_TRUE(s.check());
}

TEST(ThreadSignalTest, TryWaitIsReleasedByAnotherThread) {
    KQSignal s;
    std::thread t([&] { s.signal(); });
    EXPECT_TRUE(s.tryWait(kHangMs));
    t.join();
    EXPECT_FALSE(s.check());
}

TEST(ThreadSignalTest, WaitOnTwoSignalsPrefersThisOneAndClearsOnlyIt) {
    KQSignal a, b;
    a.signal();
    b.signal();
    EXPECT_FALSE(a.wait(&b));
    EXPECT_FALSE(a.check());
    EXPECT_TRUE(b.check());

    b.signal();
    EXPECT_TRUE(a.wait(&b));
    EXPECT_FALSE(b.check());

    // Released from another thread while polling.
    std::thread t([&] { b.signal(); });
    EXPECT_TRUE(a.wait(&b));
    t.join();
}

TEST(ThreadSignalTest, WaitOnThreeSignalsReportsTheFirstSet) {
    KQSignal s0, s1;
    KQSignalPersistent s2;

    s2.signal();
    EXPECT_EQ(s0.wait(&s1, &s2), 2);
    EXPECT_TRUE(s2.check());  // manual reset: not cleared

    s1.signal();
    EXPECT_EQ(s0.wait(&s1, &s2), 1);
    EXPECT_FALSE(s1.check());

    s0.signal();
    EXPECT_EQ(s0.wait(&s1, &s2), 0);
}

TEST(ThreadSignalTest, WaitMultipleReturnsTheIndexOfTheFirstSet) {
    KQSignal s0, s2;
    KQSignalPersistent s1;
    const KQSignalBase* const list[] = {&s0, &s1, &s2};

    s1.signal();
    s2.signal();
    EXPECT_EQ(KQSignalBase::waitMultiple(list, 3), 1);
    EXPECT_EQ(KQSignalBase::waitMultiple(list, 3), 1);

    s1.unsignal();
    EXPECT_EQ(KQSignalBase::waitMultiple(list, 3), 2);
    EXPECT_FALSE(s2.check());

    EXPECT_EQ(KQSignalBase::waitMultiple(list, 0), -1);

    std::thread t([&] { s0.signal(); });
    EXPECT_EQ(KQSignalBase::waitMultiple(list, 3), 0);
    t.join();
}

// ---------------------------------------------------------------------------------------------

TEST(ThreadSemaphoreTest, InitialCountLetsThatManyThroughThenBlocksUntilPost) {
    KQSemaphore sem(2);
    sem.Wait();
    sem.Wait();
    EXPECT_FALSE(sem.TryWait());
    EXPECT_FALSE(sem.Wait(1));
    EXPECT_FALSE(sem.Wait(-3));

    std::atomic<bool> through{false};
    std::thread t([&] {
        sem.Wait();
        through = true;
    });
    sem.Post();
    t.join();
    EXPECT_TRUE(through);
    EXPECT_FALSE(sem.TryWait());
}

TEST(ThreadSemaphoreTest, ResetSetsTheCountAndWakesWaitersOnlyWhenPositive) {
    KQSemaphore sem(0);
    sem.Reset(0);
    EXPECT_FALSE(sem.TryWait());

    sem.Reset(3);
    EXPECT_TRUE(sem.TryWait());
    EXPECT_TRUE(sem.TryWait());
    EXPECT_TRUE(sem.TryWait());
    EXPECT_FALSE(sem.TryWait());

    sem.Post();
    sem.Reset(0);
    EXPECT_FALSE(sem.TryWait());

    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] { sem.Wait(); });
    sem.Reset(2);
    for (auto& t : waiters)
        t.join();
    EXPECT_FALSE(sem.TryWait());
}

TEST(ThreadSemaphoreTest, ProducersAndConsumersBalance) {
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    KQSemaphore sem(0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            for (int j = 0; j < kEach; ++j)
                sem.Post();
        });
        threads.emplace_back([&] {
            for (int j = 0; j < kEach; ++j)
                sem.Wait();
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(sem.TryWait());
}

// ---------------------------------------------------------------------------------------------

TEST(ThreadLockTest, CriticalSectionIsRecursiveAndExclusive) {
    KQCriticalSection cs;
    cs.lock();
    ASSERT_TRUE(cs.try_lock());

    bool otherGot = true;
    std::thread([&] { otherGot = cs.try_lock(); }).join();
    EXPECT_FALSE(otherGot);

    cs.unlock();
    std::thread([&] { otherGot = cs.try_lock(); }).join();
    EXPECT_FALSE(otherGot);

    cs.unlock();
    std::thread([&] {
        otherGot = cs.try_lock();
        if (otherGot)
            cs.unlock();
    }).join();
    EXPECT_TRUE(otherGot);
}

TEST(ThreadLockTest, CriticalSectionSerialisesUpdates) {
    KQCriticalSection cs;
    int counter = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int j = 0; j < 10000; ++j) {
                std::lock_guard outer(cs);
                std::lock_guard inner(cs);
                ++counter;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 40000);
}

TEST(ThreadLockTest, ReadersShareTheLock) {
    KQRWLock lock;
    KQSignal entered;
    lock.lock_shared();
    std::thread t([&] {
        lock.lock_shared();
        entered.signal();
        lock.unlock_shared();
    });
    EXPECT_TRUE(entered.tryWait(kHangMs));
    lock.unlock_shared();
    t.join();
}

TEST(ThreadLockTest, ConditionVariableHandsItemsAcrossTheLock) {
    KQRWLock lock;
    KQConditionVariable cv;
    std::deque<int> items;
    constexpr int kCount = 2000;

    std::thread producer([&] {
        for (int i = 0; i < kCount; ++i) {
            lock.lock();
            items.push_back(i);
            lock.unlock();
            if (i & 1)
                cv.NotifyOne();
            else
                cv.NotifyAll();
        }
    });

    std::vector<int> received;
    lock.lock();
    while ((int)received.size() < kCount) {
        while (items.empty())
            cv.Wait(lock);
        received.push_back(items.front());
        items.pop_front();
    }
    lock.unlock();
    producer.join();

    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(received[i], i);
}

}  // namespace thread_test
