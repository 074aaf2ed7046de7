#include <frontend/platform/uitimers.h>

#include <core/asyncdispatcher.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace uitimers_test {

class TimerTest : public ::testing::Test {
protected:
    QVAsyncDispatcher mDispatcher;
    std::unique_ptr<IQVTimerService> mpTimers;
    std::vector<std::string> mRan;

    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER), 0) << SDL_GetError();
        mpTimers.reset(QVCreateTimerService(mDispatcher));
    }
    void TearDown() override {
        mpTimers.reset();
        SDL_QuitSubSystem(SDL_INIT_TIMER);
    }

    kqfunction<void()> Log(const char* name) {
        return [this, name] { mRan.push_back(name); };
    }

    // Drains the dispatcher until n callbacks ran in total or two seconds passed.
    void WaitFor(size_t n) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (mRan.size() < n && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            mDispatcher.RunCallbacks();
        }
    }
};

TEST(TimerIntervalTest, Truncation) {
    const std::pair<float, uint32> cases[] = {{0.0f, 1}, {0.001f, 1}, {0.0019f, 1}, {0.002f, 2},
                                              {0.25f, 250}, {1.5f, 1500}, {-1.0f, 1}, {0.0005f, 1}};
    for (const auto& [s, ms] : cases)
        EXPECT_EQ(QVTimerIntervalMs(s), ms) << s;
}

TEST_F(TimerTest, TokensAreSlotsAndFreedSlotsAreReused) {
    uint64 a = 0, b = 0, c = 0;
    mpTimers->Request(&a, 0.0f, Log("a"));
    mpTimers->Request(&b, 10.0f, Log("b"));
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    WaitFor(1);
    EXPECT_EQ(mRan, std::vector<std::string>{"a"});
    EXPECT_EQ(a, 0u);
    mpTimers->Request(&c, 10.0f, Log("c"));
    EXPECT_EQ(c, 1u);
    mpTimers->Cancel(&b);
    mpTimers->Cancel(&c);
    EXPECT_EQ(b, 0u);
    EXPECT_EQ(c, 0u);
    mpTimers->Cancel(nullptr);
    mpTimers->Request(nullptr, 0.0f, Log("ignored"));
    uint64 stray = 77;
    mpTimers->Cancel(&stray);
    EXPECT_EQ(stray, 0u);
}

TEST_F(TimerTest, ReRequestCancelsTheFirstCallback) {
    uint64 t = 0;
    mpTimers->Request(&t, 0.005f, Log("first"));
    mpTimers->Request(&t, 0.005f, Log("second"));
    EXPECT_EQ(t, 1u);
    WaitFor(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    mDispatcher.RunCallbacks();
    EXPECT_EQ(mRan, std::vector<std::string>{"second"});
}

// Expiries that reach the dispatcher before it is drained all run.
TEST_F(TimerTest, ExpiriesBetweenDrainsAllRun) {
    uint64 tokens[4] = {};
    const char* names[] = {"0", "1", "2", "3"};
    for (int i = 0; i < 4; ++i)
        mpTimers->Request(&tokens[i], 0.001f, Log(names[i]));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    mDispatcher.RunCallbacks();
    EXPECT_EQ(mRan.size(), 4u);
}

// Requests, cancels and expiries racing (checked by the sanitizers): every request that is
// not cancelled runs once, and a service destroyed with timers pending is never reached.
TEST_F(TimerTest, CancelRacingExpiry) {
    int cancelledRuns = 0;
    std::atomic<int> keptRuns{0};
    int kept = 0;
    // A pending request's token must outlive it: the kept ones may run rounds later.
    std::vector<uint64> keep(200, 0);
    for (int round = 0; round < 200; ++round) {
        uint64 doomed = 0;
        mpTimers->Request(&doomed, 0.001f, [&cancelledRuns] { ++cancelledRuns; });
        mpTimers->Request(&keep[(size_t)round], 0.001f, [&keptRuns] { ++keptRuns; });
        ++kept;
        if (round % 3)
            std::this_thread::sleep_for(std::chrono::microseconds(300 + round * 5));
        // The doomed callback either already reached the dispatcher or is withdrawn here.
        mpTimers->Cancel(&doomed);
        mDispatcher.RunCallbacks();
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (keptRuns < kept && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        mDispatcher.RunCallbacks();
    }
    EXPECT_EQ(keptRuns.load(), kept);

    // A request cancelled before its time never runs.
    uint64 never = 0;
    bool neverRan = false;
    mpTimers->Request(&never, 0.01f, [&neverRan] { neverRan = true; });
    mpTimers->Cancel(&never);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    mDispatcher.RunCallbacks();
    EXPECT_FALSE(neverRan);

    // A service destroyed with timers pending: they fire into nothing.
    uint64 late = 0;
    bool lateRan = false;
    mpTimers->Request(&late, 0.02f, [&lateRan] { lateRan = true; });
    mpTimers.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    mDispatcher.RunCallbacks();
    EXPECT_FALSE(lateRan);
}

}  // namespace uitimers_test
