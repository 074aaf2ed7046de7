#include <core/asyncdispatcher.h>
#include <base/thread.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace asyncdispatcher_test {

constexpr uint32 kHangMs = 10000;

class AsyncDispatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        mDispatcher.SetWakeCallback([this] { ++mWakes; });
    }

    // A callback that appends its name to the log when it runs.
    kqfunction<void()> Log(const char* name) {
        return [this, name] { mLog += name; };
    }

    QVAsyncDispatcher mDispatcher;
    std::atomic<int> mWakes{0};
    std::string mLog;
};

TEST_F(AsyncDispatcherTest, RunsInQueueOrderAndWakesOnlyWhenTheQueueStopsBeingEmpty) {
    mDispatcher.Queue(nullptr, Log("a"));
    mDispatcher.Queue(nullptr, Log("b"));
    mDispatcher.Queue(nullptr, Log("c"));
    EXPECT_EQ(mWakes, 1);
    EXPECT_EQ(mLog, "");

    mDispatcher.RunCallbacks();
    EXPECT_EQ(mLog, "abc");

    mDispatcher.Queue(nullptr, Log("d"));
    mDispatcher.Queue(nullptr, Log("e"));
    EXPECT_EQ(mWakes, 2);
    mDispatcher.RunCallbacks();
    EXPECT_EQ(mLog, "abcde");

    mDispatcher.RunCallbacks();  // nothing left
    EXPECT_EQ(mLog, "abcde");
}

TEST_F(AsyncDispatcherTest, QueueingAgainUnderATokenReplacesTheWaitingCallback) {
    uint64 token = 0;
    mDispatcher.Queue(nullptr, Log("x"));
    mDispatcher.Queue(&token, Log("a"));
    EXPECT_EQ(token, 3u);  // base 1 + 2 * position 1
    mDispatcher.Queue(&token, Log("b"));
    EXPECT_EQ(token, 5u);  // the withdrawn callback still holds position 1
    EXPECT_EQ(mWakes, 1);

    mDispatcher.RunCallbacks();
    EXPECT_EQ(mLog, "xb");
}

TEST_F(AsyncDispatcherTest, TokensFollowTheirCallbackAsTheQueueDrains) {
    uint64 first = 0, second = 0;
    // "a" runs first and withdraws "c" by its token, which must still name it although the
    // queue has moved up by one since it was queued.
    mDispatcher.Queue(&first, [this, &second] {
        mLog += "a";
        mDispatcher.Cancel(&second);
    });
    mDispatcher.Queue(nullptr, Log("b"));
    mDispatcher.Queue(&second, Log("c"));
    mDispatcher.Queue(nullptr, Log("d"));

    mDispatcher.RunCallbacks();
    EXPECT_EQ(mLog, "abd");
    EXPECT_EQ(second, 0u);
}

TEST_F(AsyncDispatcherTest, StaleTokensWithdrawNothing) {
    uint64 ran = 0;
    mDispatcher.Queue(&ran, Log("a"));
    mDispatcher.RunCallbacks();

    // The token of a callback that has run names nothing, even once new callbacks occupy the
    // position it had.
    uint64 live = 0;
    mDispatcher.Queue(&live, Log("b"));
    EXPECT_EQ(live, 3u);
    uint64 copy = ran;
    mDispatcher.Queue(&copy, Log("c"));  // replaces nothing
    mDispatcher.Cancel(&ran);
    EXPECT_EQ(ran, 0u);

    // 0, even values and a null pointer do nothing either.
    // So do odd tokens just past the queue or far from it.
    for (uint64 bogus : {uint64(0), uint64(2), uint64(4), uint64(7), ~uint64(0), ~uint64(0) - 1}) {
        uint64 t = bogus;
        mDispatcher.Cancel(&t);
        EXPECT_EQ(t, 0u);
        mDispatcher.InternalCancel(bogus);
    }
    mDispatcher.Cancel(nullptr);

    mDispatcher.RunCallbacks();
    EXPECT_EQ(mLog, "abc");

    // A cancelled token can be used to queue again.
    mDispatcher.Queue(&ran, Log("d"));
    mDispatcher.RunCallbacks();
    EXPECT_EQ(mLog, "abcd");
}

TEST_F(AsyncDispatcherTest, InternalCancelLeavesTheTokenWord) {
    uint64 token = 0;
    mDispatcher.Queue(&token, Log("a"));
    mDispatcher.Queue(nullptr, Log("b"));
    mDispatcher.InternalCancel(token);
    EXPECT_EQ(token, 1u);
    mDispatcher.RunCallbacks();
    EXPECT_EQ(mLog, "b");
}

TEST_F(AsyncDispatcherTest, CallbacksMayQueueAndAreRunByTheSameDrain) {
    mDispatcher.Queue(nullptr, [this] {
        mLog += "a";
        mDispatcher.Queue(nullptr, [this] {
            mLog += "c";
            mDispatcher.Queue(nullptr, Log("d"));
        });
    });
    mDispatcher.Queue(nullptr, Log("b"));

    mDispatcher.RunCallbacks();
    EXPECT_EQ(mLog, "abcd");
    // "c" was queued behind "b"; "d" entered an empty queue.
    EXPECT_EQ(mWakes, 2);
}

TEST_F(AsyncDispatcherTest, ExceptionFromACallbackLeavesTheRestQueued) {
    uint64 token = 0;
    mDispatcher.Queue(nullptr, [] { throw std::runtime_error("boom"); });
    mDispatcher.Queue(nullptr, Log("a"));
    mDispatcher.Queue(&token, Log("b"));
    mDispatcher.Queue(nullptr, Log("c"));

    EXPECT_THROW(mDispatcher.RunCallbacks(), std::runtime_error);
    EXPECT_EQ(mLog, "");

    // The token still names its callback after the failed drain.
    mDispatcher.Cancel(&token);
    mDispatcher.RunCallbacks();
    EXPECT_EQ(mLog, "ac");
}

TEST(AsyncDispatcherLifetimeTest, DestructionDropsQueuedCallbacksWithoutRunningThem) {
    auto alive = std::make_shared<int>(0);
    bool ran = false;
    {
        std::unique_ptr<QVAsyncDispatcher> d(QVCreateAsyncDispatcher());
        d->Queue(nullptr, [alive, &ran] { ran = true; });
        uint64 token = 0;
        d->Queue(&token, [alive, &ran] { ran = true; });
        d->Queue(&token, [alive, &ran] { ran = true; });  // the withdrawn one is destroyed here
        EXPECT_EQ(alive.use_count(), 3);
    }
    EXPECT_EQ(alive.use_count(), 1);
    EXPECT_FALSE(ran);
}

TEST(AsyncDispatcherLifetimeTest, WorksWithoutAWakeCallback) {
    std::unique_ptr<IQVAsyncDispatcher> d(QVCreateAsyncDispatcher());
    int runs = 0;
    d->Queue(nullptr, [&runs] { ++runs; });
    static_cast<QVAsyncDispatcher*>(d.get())->RunCallbacks();
    EXPECT_EQ(runs, 1);
}

// The wake callback runs without the lock: another thread can queue while it runs.
TEST(AsyncDispatcherThreadTest, WakeCallbackRunsOutsideTheLock) {
    QVAsyncDispatcher d;
    KQSignal go, done;
    std::atomic<bool> otherQueued{false};
    std::atomic<bool> stop{false};

    std::thread helper([&] {
        while (go.wait(), !stop) {
            d.Queue(nullptr, [] {});
            done.signal();
        }
    });

    d.SetWakeCallback([&] {
        go.signal();
        otherQueued = done.tryWait(kHangMs);
    });

    d.Queue(nullptr, [] {});
    EXPECT_TRUE(otherQueued);

    stop = true;
    go.signal();
    helper.join();
}

// Many threads queue at once while the emulation thread is busy: only the first callback
// into the empty queue wakes it, every callback runs, and each thread's callbacks keep their
// order. Queuing again under a token replaces that thread's waiting callback.
TEST(AsyncDispatcherThreadTest, ConcurrentQueuersWakeOnceAndKeepTheirOrder) {
    constexpr int kThreads = 8;
    constexpr int kEach = 200;

    QVAsyncDispatcher d;
    std::atomic<int> wakes{0};
    d.SetWakeCallback([&] { ++wakes; });

    std::vector<std::vector<int>> seen(kThreads);
    std::vector<uint64> tokens(kThreads, 0);
    std::vector<int> tokenRuns(kThreads, -1);

    for (int round = 0; round < 2; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i) {
                    d.Queue(nullptr, [&seen, t, i] { seen[t].push_back(i); });
                    d.Queue(&tokens[t], [&tokenRuns, t, i] {
                        EXPECT_EQ(tokenRuns[t], -1);
                        tokenRuns[t] = i;
                    });
                }
            });
        }
        for (auto& th : threads)
            th.join();

        EXPECT_EQ(wakes, round + 1);
        d.RunCallbacks();

        for (int t = 0; t < kThreads; ++t) {
            ASSERT_EQ(seen[t].size(), (size_t)kEach) << "thread " << t;
            for (int i = 0; i < kEach; ++i)
                ASSERT_EQ(seen[t][i], i);
            EXPECT_EQ(tokenRuns[t], kEach - 1);
            seen[t].clear();
            tokenRuns[t] = -1;
        }
    }
}

// The emulation thread drains on every wake while workers queue and cancel: nothing is lost
// or run twice, and no wake is missed (the drain loop would stall).
TEST(AsyncDispatcherThreadTest, DrainingOnWakeWhileWorkersQueueAndCancel) {
    constexpr int kThreads = 6;
    constexpr int kEach = 1000;

    QVAsyncDispatcher d;
    KQSignal wake;
    d.SetWakeCallback([&] { wake.signal(); });

    std::vector<int> next(kThreads, 0);
    std::atomic<int> done{0};
    std::atomic<bool> orderBroken{false};
    int cancellableRuns = 0;

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            uint64 token = 0;
            for (int i = 0; i < kEach; ++i) {
                d.Queue(nullptr, [&, t, i] {
                    if (next[t] != i)
                        orderBroken = true;
                    next[t] = i + 1;
                    ++done;
                });
                d.Queue(&token, [&cancellableRuns] { ++cancellableRuns; });
                if (i & 1)
                    d.Cancel(&token);
            }
            d.Cancel(&token);
            EXPECT_EQ(token, 0u);
        });
    }

    while (done < kThreads * kEach) {
        if (!wake.tryWait(kHangMs)) {
            ADD_FAILURE() << done << " callbacks ran before the wakes stopped";
            break;
        }
        d.RunCallbacks();
    }
    for (auto& th : threads)
        th.join();
    d.RunCallbacks();

    EXPECT_FALSE(orderBroken);
    EXPECT_EQ(done, kThreads * kEach);
    EXPECT_LE(cancellableRuns, kThreads * kEach);
}

}  // namespace asyncdispatcher_test
