// The frame pacer on a fake clock (nanosecond ticks; a wait advances the clock by exactly its
// length): the machine's rates held over ten simulated seconds whatever the work per frame, the
// accumulator's restart and cap, short waits carried over, the FPS measurement, the rate
// decision table and the audio clock recovery. FramePacerWallClock runs the pacer on the real
// clock for ten seconds per video standard (the long test FramePacer.LongRun).
#include <chips/audio/audionulloutput.h>
#include <frontend/app/framepacer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

namespace framepacer_test {

uint64 g_now = 0;
std::vector<uint64> g_delays;

uint64 FakeCounter() { return g_now; }
uint64 FakeFrequency() { return 1000000000ull; }
void FakeDelay(uint64 ns) {
    g_delays.push_back(ns);
    g_now += ns;
}

class FramePacerTest : public ::testing::Test {
protected:
    FramePacer mPacer;

    void SetUp() override {
        g_now = 5000000000ull;
        g_delays.clear();
        QVFramePacerClock clock;
        clock.mpCounter = FakeCounter;
        clock.mpFrequency = FakeFrequency;
        clock.mpDelayPrecise = FakeDelay;
        mPacer.Init(clock);
    }
    // Frames presented in the simulated time, each costing work() ns before the wait.
    template <class Work>
    uint32 RunFor(double seconds, Work work) {
        const uint64 end = g_now + (uint64)(seconds * 1e9);
        uint32 frames = 0;
        while (g_now < end) {
            g_now += work();
            mPacer.WaitForNextFrame(nullptr);
            ++frames;
        }
        return frames;
    }
};

TEST_F(FramePacerTest, HoldsTheMachineRatesOverTenSecondsWhateverTheWork) {
    struct Case {
        QVVideoStandard standard;
        double rate;
    };
    for (const Case& c : {Case{kQVVideoStandard_NTSC, 59.9227}, Case{kQVVideoStandard_PAL, 49.8608}}) {
        for (int jitter = 0; jitter < 2; ++jitter) {
            SetUp();
            QVPacerRateInputs in;
            in.mVideoStandard = c.standard;
            mPacer.UpdateRate(1.0 / QVComputePacerRate(in).mPeriod);
            std::mt19937 rng(7);
            const uint32 frames = RunFor(10.0, [&] {
                return jitter ? (uint64)std::uniform_int_distribution<int>(0, 12000000)(rng) : 3000000ull;
            });
            EXPECT_NEAR(frames / 10.0, c.rate, c.rate * 0.002) << c.standard << " jitter " << jitter;
            // One window of about a second counts whole frames timed before their waits.
            EXPECT_NEAR(mPacer.GetMeasuredFPS(), c.rate, 1.0) << c.standard << " jitter " << jitter;
        }
    }
}

TEST_F(FramePacerTest, MeasuredRateStaysZeroUntilAFullSecond) {
    mPacer.UpdateRate(60.0);
    RunFor(0.9, [] { return 1000000ull; });
    EXPECT_EQ(mPacer.GetMeasuredFPS(), 0.0f);
    // The first window began at Init, 1 ms before the first frame: 61 frames in 1.001 s.
    RunFor(0.2, [] { return 1000000ull; });
    EXPECT_NEAR(mPacer.GetMeasuredFPS(), 61 / 1.001, 0.01);
    // Later windows run from frame to frame: 60 in 1 s.
    RunFor(1.0, [] { return 1000000ull; });
    EXPECT_NEAR(mPacer.GetMeasuredFPS(), 60.0f, 0.01);
}

TEST_F(FramePacerTest, ALongStallRestartsAtOnePeriodInsteadOfCatchingUp) {
    mPacer.UpdateRate(50.0);  // 20 ms; the limit is max(100 ms, 40 ms)
    g_now += 5000000;
    mPacer.WaitForNextFrame(nullptr);
    ASSERT_EQ(g_delays.size(), 1u);
    EXPECT_EQ(g_delays[0], 15000000u);
    // 15 + 20 - (15 + 150) ms is below -100 ms: the accumulator restarts at one period and waits it.
    g_now += 150000000;
    mPacer.WaitForNextFrame(nullptr);
    ASSERT_EQ(g_delays.size(), 2u);
    EXPECT_EQ(g_delays[1], 20000000u);
    EXPECT_EQ(mPacer.GetErrorAccumulator(), 20000000);
    // Within the limit the overrun is kept: the wait counts into the next frame's time,
    // 20 + 20 - (20 + 90) = -70 ms, and no wait.
    g_now += 90000000;
    mPacer.WaitForNextFrame(nullptr);
    EXPECT_EQ(g_delays.size(), 2u);
    EXPECT_EQ(mPacer.GetErrorAccumulator(), -70000000);
}

TEST_F(FramePacerTest, WaitsOfAMillisecondOrLessAreCarriedAndOverlongOnesDropped) {
    mPacer.UpdateRate(100.0);  // 10 ms
    g_now += 9000000;          // 1 ms left: not above 1,000,001 ns
    mPacer.WaitForNextFrame(nullptr);
    EXPECT_TRUE(g_delays.empty());
    EXPECT_EQ(mPacer.GetErrorAccumulator(), 1000000);
    g_now += 9500000;  // 1 + 10 - 9.5 = 1.5 ms: waited
    mPacer.WaitForNextFrame(nullptr);
    ASSERT_EQ(g_delays.size(), 1u);
    EXPECT_EQ(g_delays[0], 1500000u);

    // Speed 0.01: a period of 1.67 s is more than the one-second cap: cleared, no wait.
    QVPacerRateInputs in;
    in.mSpeedModifier = -1.0f;
    mPacer.UpdateRate(1.0 / QVComputePacerRate(in).mPeriod);
    mPacer.WaitForNextFrame(nullptr);
    EXPECT_EQ(g_delays.size(), 1u);
    EXPECT_EQ(mPacer.GetErrorAccumulator(), 0);
}

TEST(FramePacerRate, PeriodsSpeedsAndVerticalSync) {
    constexpr double kNTSC = 0.01668815412504453, kPAL = 0.020055851641905303, kSECAM = 0.01996519738541702;
    struct Case {
        QVVideoStandard standard;
        int mode;
        bool turbo;
        float modifier;
        bool slow;
        double refresh;
        bool vsync;
        bool adaptive;
        double period;
        int swap;
        double rateFactor;
    };
    const Case cases[] = {
        {kQVVideoStandard_NTSC, 0, false, 0, false, 0, true, true, kNTSC, 0, 1},
        {kQVVideoStandard_PAL, 0, false, 0, false, 0, false, false, kPAL, 0, 1},
        {kQVVideoStandard_SECAM, 0, false, 0, false, 0, false, false, kSECAM, 0, 1},
        {kQVVideoStandard_PAL60, 0, false, 0, false, 0, false, false, kNTSC, 0, 1},
        {kQVVideoStandard_NTSC50, 0, false, 0, false, 0, false, false, kPAL, 0, 1},
        {kQVVideoStandard_NTSC, 1, false, 0, false, 0, false, false, 1 / 59.94, 0, 1},
        {kQVVideoStandard_NTSC, 2, false, 0, false, 0, false, false, 1 / 60.0, 0, 1},
        {kQVVideoStandard_SECAM, 2, false, 0, false, 0, false, false, 0.02, 0, 1},
        // Speed: modifier + 1, halved in slow motion, 0.01..100; turbo counts as 1.
        {kQVVideoStandard_PAL, 0, false, 1.0f, false, 0, false, false, kPAL / 2, 0, 0.5},
        {kQVVideoStandard_PAL, 0, false, 1.0f, true, 0, false, false, kPAL, 0, 1},
        {kQVVideoStandard_PAL, 0, false, -1.0f, false, 0, false, false, kPAL * 100, 0, 100},
        {kQVVideoStandard_PAL, 0, false, -3.0f, false, 0, false, false, kPAL * 100, 0, 100},
        {kQVVideoStandard_PAL, 0, false, 500.0f, false, 0, false, false, kPAL / 100, 0, 0.01},
        {kQVVideoStandard_PAL, 0, true, -0.5f, true, 0, false, false, kPAL, 0, 1},
        // A 60 Hz display is within 2% of 59.92 Hz: swap interval 1 with vsync; adaptive takes
        // the display's period.
        {kQVVideoStandard_NTSC, 0, false, 0, false, 1 / 60.0, true, false, kNTSC, 1, 1},
        {kQVVideoStandard_NTSC, 0, false, 0, false, 1 / 60.0, true, true, 1 / 60.0, 1, 1},
        {kQVVideoStandard_NTSC, 0, false, 0, false, 1 / 60.0, false, true, 1 / 60.0, 0, 1},
        {kQVVideoStandard_PAL, 0, false, 0, false, 1 / 60.0, true, true, kPAL, 0, 1},
        {kQVVideoStandard_PAL, 0, false, 0, false, 1 / 50.0, true, true, 0.02, 1, 1},
    };
    for (const Case& c : cases) {
        QVPacerRateInputs in;
        in.mVideoStandard = c.standard;
        in.mRateMode = c.mode;
        in.mbTurbo = c.turbo;
        in.mSpeedModifier = c.modifier;
        in.mbSlowMotion = c.slow;
        in.mRefreshPeriod = c.refresh;
        in.mbVSync = c.vsync;
        in.mbVSyncAdaptive = c.adaptive;
        const QVPacerRate r = QVComputePacerRate(in);
        const int line = (int)(&c - cases);
        EXPECT_NEAR(r.mPeriod, c.period, 1e-12) << line;
        EXPECT_EQ(r.mSwapInterval, c.swap) << line;
        EXPECT_NEAR(r.mRateFactor, c.rateFactor, 1e-9) << line;
    }
}

TEST(FramePacerRate, TheAudioOutputRunsAtTheMachineClockScaledByRecovery) {
    QVPacerRateInputs in;
    EXPECT_NEAR(QVComputePacerRate(in).mCyclesPerSecond, 1789772.5, 1e-3);
    in.mVideoStandard = kQVVideoStandard_PAL;
    EXPECT_NEAR(QVComputePacerRate(in).mCyclesPerSecond, 1773447.5, 1e-3);
    // Integral 60 Hz: 29,868 cycles 60 times a second.
    in.mVideoStandard = kQVVideoStandard_NTSC;
    in.mRateMode = 2;
    in.mAudioClockScale = 1.005;
    EXPECT_NEAR(QVComputePacerRate(in).mCyclesPerSecond, 29868.0 * 60.0 * 1.005, 0.1);
}

TEST(FramePacerClockRecovery, ScaleFollowsTheBufferLevelAroundTheLatencyTarget) {
    // 30 ms at 48 kHz: ((1,440,000 + 500) / 4000) * 4 = 1440 sample frames.
    struct Case {
        uint32 level;
        uint32 rate;
        int latency;
        double scale;
    };
    const Case cases[] = {
        {1440, 48000, 30, 1.0},
        {1512, 48000, 30, 1.0 + 72.0 / 1440.0 * 0.005},
        {1368, 48000, 30, 1.0 - 72.0 / 1440.0 * 0.005},
        {5000, 48000, 30, 1.005},
        {0, 48000, 30, 0.995},
        {~0u, 48000, 30, 1.0},
        {5000, 0, 30, 1.0},
        {5000, 48000, 0, 1.0},
        // 10 ms at 44.1 kHz: (441,500 / 4000) * 4 = 440.
        {462, 44100, 10, 1.0 + 22.0 / 440.0 * 0.005},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(QVComputeAudioClockScale(c.level, c.rate, c.latency), c.scale, 1e-12) << c.level;
}

// A host audio device whose clock runs off the wall clock by a factor: it drains its buffer at
// 48 kHz times the factor in real time, and each emulated frame fills it with the frame's
// sound resampled at the machine clock the pacer's recovery scale asks for (more scale, fewer
// host samples).
class DriftingAudioDevice final : public QVNullAudioOutput {
public:
    static constexpr double kRate = 48000;

    explicit DriftingAudioDevice(double drift) : mDrift(drift), mStart(std::chrono::steady_clock::now()) {}

    QVUIAudioStatus GetAudioStatus() const override {
        QVUIAudioStatus status{};
        status.mSamplingRate = kRate;
        return status;
    }
    int GetLatency() override { return 30; }
    uint32 GetPipelineLatencyBytes() override { return (uint32)std::max(0.0, Level()); }

    void ProduceFrame(double framePeriod, double scale) { mProduced += kRate * framePeriod / scale; }
    double Level() const {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - mStart).count();
        return mProduced - kRate * mDrift * seconds;
    }

private:
    double mDrift;
    std::chrono::steady_clock::time_point mStart;
    double mProduced = 1440;  // starts at the latency target
};

TEST(FramePacerWallClock, HoldsTheRatesAndRecoversTheAudioClockOverTenSeconds) {
    if (!std::getenv("QV_PACER_WALL_CLOCK"))
        GTEST_SKIP() << "long run: set QV_PACER_WALL_CLOCK=1";
    struct Case {
        QVVideoStandard standard;
        double rate;
        double drift;
    };
    for (const Case& c : {Case{kQVVideoStandard_NTSC, 59.9227, 1.003}, Case{kQVVideoStandard_PAL, 49.8608, 0.998}}) {
        FramePacer pacer;
        pacer.Init();
        QVPacerRateInputs in;
        in.mVideoStandard = c.standard;
        const double period = QVComputePacerRate(in).mPeriod;
        pacer.UpdateRate(1.0 / period);
        DriftingAudioDevice audio(c.drift);
        std::mt19937 rng(11);
        std::vector<double> levels;
        std::vector<double> scales;

        const auto start = std::chrono::steady_clock::now();
        uint32 frames = 0;
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            // Up to half a period of emulation and drawing.
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution<int>(0, (int)(period * 5e5))(rng)));
            pacer.WaitForNextFrame(&audio);
            audio.ProduceFrame(period, pacer.GetAudioClockScale());
            levels.push_back(audio.Level());
            scales.push_back(pacer.GetAudioClockScale());
            ++frames;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        EXPECT_NEAR(frames / seconds, c.rate, c.rate * 0.002) << c.standard;
        EXPECT_NEAR(pacer.GetMeasuredFPS(), c.rate, c.rate * 0.01) << c.standard;
        // The buffer neither ran dry nor grew past twice the target of 1,440 sample frames.
        EXPECT_GT(*std::min_element(levels.begin(), levels.end()), 0.0) << c.standard;
        EXPECT_LT(*std::max_element(levels.begin(), levels.end()), 2 * 1440.0) << c.standard;
        // Without the recovery the level would have moved by the whole drift, 0.3 % or 0.2 % of
        // 48,000 samples a second. With it, over the last two seconds (averaged: each reading
        // falls somewhere in a frame's drain) the level has moved by well under that, and the
        // scale has gone most of the way from 1 to the factor that balances the drift (the level
        // settles with a time constant of about six seconds).
        const size_t tail = (size_t)(2 * c.rate);
        ASSERT_GT(scales.size(), tail);
        double level = 0, scale = 0;
        for (size_t i = scales.size() - tail; i < scales.size(); ++i) {
            level += levels[i] / (double)tail;
            scale += scales[i] / (double)tail;
        }
        const double openLoop = -DriftingAudioDevice::kRate * (c.drift - 1.0) * seconds;
        const double moved = level - 1440.0;
        EXPECT_TRUE(moved * openLoop > 0 && std::fabs(moved) < 0.75 * std::fabs(openLoop))
            << c.standard << ": " << moved << " against " << openLoop;
        const double share = (scale - 1.0) / (1.0 / c.drift - 1.0);
        EXPECT_TRUE(share > 0.4 && share < 1.2) << c.standard << ": " << scale;
    }
}

}  // namespace framepacer_test
