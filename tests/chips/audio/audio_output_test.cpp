// The host audio output: mixing, filtering and resampling a POKEY block into 16-bit frames,
// and the write control that keeps the estimated fill between its targets, on a host whose
// clock the test moves; then the real SDL path through its disk driver, measured with sox.
#include "audiotestutil.h"
#include "pokeybench.h"

#include <base/timer.h>
#include <chips/audio/audiohost.h>
#include <core/scheduler.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <sstream>
#include <thread>

namespace audio_output_test {

class FakeHost final : public IQVAudioHostStream {
public:
    uint32 QueryDeviceRate() override { return mDeviceRate; }
    bool Open(uint32 rate, const char*& error) override {
        if (!mbOpenOK) {
            error = "no device";
            return false;
        }
        mOpenedRate = mInputRate = rate;
        return true;
    }
    uint32 GetInputRate() override { return mInputRate; }
    bool Put(const void* data, uint32 bytes) override {
        const sint16* p = (const sint16*)data;
        mFrames.insert(mFrames.end(), p, p + bytes / 2);
        ++mPuts;
        return true;
    }
    void PauseDevice() override { ++mPauses; }
    void ResumeDevice() override { ++mResumes; }
    uint64 GetTickNS() override { return mTick; }

    uint32 mDeviceRate = 48000;
    bool mbOpenOK = true;
    uint32 mOpenedRate = 0;
    uint32 mInputRate = 0;
    std::vector<sint16> mFrames;  // interleaved
    uint32 mPuts = 0;
    int mPauses = 0;
    int mResumes = 0;
    uint64 mTick = 5000000000ull;
};

struct OutputBench {
    explicit OutputBench(uint32 deviceRate = 48000, bool open = true) {
        auto host = std::make_unique<FakeHost>();
        mHost = host.get();
        mHost->mDeviceRate = deviceRate;
        mHost->mbOpenOK = open;
        mOutput.reset(QVCreateAudioOutput(std::move(host)));
        mOutput->Init(mScheduler);
        mOutput->InitNativeAudio();
    }

    // One block of count samples of a sine at hz (and, for stereo, another on the right).
    void Block(uint32 count = 1067, float hz = 1000.0f, bool stereo = false, bool downmix = false) {
        mLeft.resize(count);
        mRight.resize(count);
        for (uint32 i = 0; i < count; ++i) {
            const double t = (double)(mTime + i) / 63920.446;
            mLeft[i] = 0.3f * (float)std::sin(2 * std::numbers::pi * hz * t);
            mRight[i] = 0.3f * (float)std::sin(2 * std::numbers::pi * 2 * hz * t);
        }
        mOutput->WriteAudio(mLeft.data(), stereo ? mRight.data() : nullptr, count, false, downmix, 28 * mTime);
        mTime += count;
    }

    QVScheduler mScheduler;
    FakeHost* mHost;
    std::unique_ptr<IQVAudioOutput> mOutput;
    std::vector<float> mLeft, mRight;
    uint64 mTime = 0;
};

TEST(AudioOutput, DeviceRatesAreClampedAndSettingsRanged) {
    for (const auto& [device, used] : {std::pair{96000u, 48000u}, {22050u, 44100u}, {44100u, 44100u}, {0u, 48000u}}) {
        OutputBench b(device);
        EXPECT_EQ(b.mHost->mOpenedRate, used);
        EXPECT_EQ(b.mHost->mResumes, 1);
    }

    OutputBench b;
    b.mOutput->SetLatency(5);
    EXPECT_EQ(b.mOutput->GetLatency(), 10);
    b.mOutput->SetLatency(900);
    EXPECT_EQ(b.mOutput->GetLatency(), 500);
    b.mOutput->SetExtraBuffer(3);
    EXPECT_EQ(b.mOutput->GetExtraBuffer(), 10);
    b.mOutput->SetLatency(60);
    b.mOutput->SetExtraBuffer(100);

    const float defaults[] = {0.8f, 1.0f, 0.7f, 0.5f, 1.0f};
    for (uint32 mix = 0; mix < 5; ++mix)
        EXPECT_FLOAT_EQ(b.mOutput->GetMixLevel((QVAudioMix)mix), defaults[mix]);
    b.mOutput->SetMixLevel((QVAudioMix)7, 0.1f);
    EXPECT_EQ(b.mOutput->GetMixLevel((QVAudioMix)7), 1.0f);
    EXPECT_EQ(b.mOutput->GetApi(), 4);

    // 48 kHz with the defaults: target 11,520 bytes, target + extra 30,720.
    for (int i = 0; i < 15; ++i)
        b.Block();
    const QVUIAudioStatus st = b.mOutput->GetAudioStatus();
    EXPECT_EQ(st.mTargetMin, 11520u);
    EXPECT_EQ(st.mTargetMax, 30720u);
    EXPECT_EQ(st.mSamplingRate, 48000.0);
    EXPECT_NEAR(st.mExpectedRate, 63920.44642857143, 1e-9);
}

// With the clock standing still the fill only grows: below the target a block is written
// twice (an underflow), up to twice the target plus the extra buffer once, and from there on
// not at all (an overflow).
TEST(AudioOutput, FillSteersTheWrites) {
    OutputBench b;
    uint32 underflows = 0, overflows = 0;
    for (int i = 0; i < 40; ++i) {
        const uint32 fill = b.mOutput->GetPipelineLatencyBytes();
        EXPECT_EQ(fill, b.mHost->mFrames.size() * 2);
        const uint32 puts = b.mHost->mPuts;
        b.Block();
        const uint32 written = b.mHost->mPuts - puts;
        if (fill < 11520) {
            EXPECT_EQ(written, 2u) << i;
            ++underflows;
        } else if (fill < 11520 + 30720) {
            EXPECT_EQ(written, 1u) << i;
        } else {
            EXPECT_EQ(written, 0u) << i;
            ++overflows;
        }
    }
    const QVUIAudioStatus st = b.mOutput->GetAudioStatus();
    EXPECT_EQ(st.mUnderflowCount, underflows);
    EXPECT_EQ(st.mOverflowCount, overflows);
    EXPECT_GT(underflows, 0u);
    EXPECT_GT(overflows, 0u);
    EXPECT_EQ(st.mDropCount, 0u);
}

// A fill that stays well above the target for 10 periods of 15 blocks without an underflow
// drops one block.
TEST(AudioOutput, LongOverFullStretchDropsOneBlock) {
    OutputBench b;
    for (int i = 0; i < 15; ++i)
        b.Block();  // the first period fills the queue (with underflows)
    int dropAt = -1;
    for (int i = 16; i <= 200 && dropAt < 0; ++i) {
        const size_t before = b.mHost->mFrames.size();
        b.Block();
        // The device consumes what this block brought.
        const size_t frames = (b.mHost->mFrames.size() - before) / 2;
        b.mHost->mTick += frames * 1000000000ull / 48000;
        if (b.mOutput->GetAudioStatus().mDropCount)
            dropAt = i;
    }
    EXPECT_EQ(dropAt, 165);
    EXPECT_EQ(b.mOutput->GetAudioStatus().mUnderflowCount, 2u);
}

// A stereo source that stops needing stereo keeps the output in stereo until 1,536 further
// samples have passed with converged filters.
TEST(AudioOutput, StereoHoldsFor1536ConvergedSamples) {
    class StereoSource final : public IQVSyncAudioSource {
    public:
        bool RequiresStereoMixingNow() const override { return mbStereo; }
        void WriteAudio(const QVSyncAudioMixInfo&) override {}
        bool mbStereo = true;
    };
    OutputBench b;
    StereoSource source;
    b.mOutput->AsMixer().AddSyncAudioSource(&source);
    for (int call = 1; call <= 45; ++call) {
        if (call == 16)
            source.mbStereo = false;
        b.Block(100);
        if (call % 15 == 0) {
            EXPECT_EQ(b.mOutput->GetAudioStatus().mbStereoMixing, call < 45) << call;
        }
    }
    b.mOutput->AsMixer().RemoveSyncAudioSource(&source);
}

// Two POKEYs: both sides differ, or carry the average with the mono downmix; muted output
// keeps writing, silence.
TEST(AudioOutput, DownmixAndMute) {
    for (bool downmix : {false, true}) {
        OutputBench b;
        for (int i = 0; i < 4; ++i)
            b.Block(1067, 1000.0f, true, downmix);
        const std::vector<sint16>& f = b.mHost->mFrames;
        ASSERT_GT(f.size(), 4000u);
        double diff = 0, level = 0;
        for (size_t i = 2000; i < f.size(); i += 2) {
            diff += std::abs(f[i] - f[i + 1]);
            level += std::abs(f[i]);
        }
        EXPECT_GT(level, 1e5);
        if (downmix)
            EXPECT_EQ(diff, 0.0);
        else
            EXPECT_GT(diff, 1e5);
    }

    OutputBench b;
    b.mOutput->SetMute(true);
    for (int i = 0; i < 4; ++i)
        b.Block();
    EXPECT_GT(b.mHost->mFrames.size(), 4 * 1500u);
    for (sint16 v : b.mHost->mFrames)
        ASSERT_EQ(v, 0);
}

// Pauses nest; while paused the clock stands, so the fill does not drain.
TEST(AudioOutput, PausesNestAndStopTheClock) {
    OutputBench b;
    b.Block();
    b.mOutput->Pause();
    b.mOutput->Pause();
    EXPECT_EQ(b.mHost->mPauses, 1);
    const uint32 fill = b.mOutput->GetPipelineLatencyBytes();
    b.mHost->mTick += 20000000;
    EXPECT_EQ(b.mOutput->GetPipelineLatencyBytes(), fill);
    b.mOutput->Resume();
    EXPECT_EQ(b.mHost->mResumes, 1);
    b.mOutput->Resume();
    EXPECT_EQ(b.mHost->mResumes, 2);
    b.mHost->mTick += 10000000;  // 10 ms: 1,920 bytes
    EXPECT_EQ(b.mOutput->GetPipelineLatencyBytes(), fill - 1920);
    b.mHost->mTick += 10000000000ull;
    EXPECT_EQ(b.mOutput->GetPipelineLatencyBytes(), 0u);
}

// A host that changes its rate is followed at the next block; without a device everything but
// the writing goes on, and a tap still hears the mix.
TEST(AudioOutput, RateChangesAndNoDevice) {
    OutputBench b;
    b.mHost->mInputRate = 44100;
    for (int i = 0; i < 15; ++i)
        b.Block();
    EXPECT_EQ(b.mOutput->GetAudioStatus().mSamplingRate, 44100.0);
    EXPECT_EQ(b.mOutput->GetAudioStatus().mTargetMin, 4u * 2646);

    class Tap final : public IQVAudioTap {
    public:
        void WriteRawAudio(const float*, const float*, uint32 count, uint32) override { mSamples += count; }
        uint32 mSamples = 0;
    };
    OutputBench none(48000, false);
    Tap tap;
    none.mOutput->SetAudioTap(&tap);
    for (int i = 0; i < 3; ++i)
        none.Block();
    EXPECT_EQ(tap.mSamples, 3 * 1067u);
    EXPECT_TRUE(none.mHost->mFrames.empty());
    none.mOutput->SetAudioTap(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Through SDL's disk driver

// Plays a POKEY tone for the given seconds in real time through SDL's disk driver; sox finds
// the tone in the file, and the write control stays calm.
void PlayThroughSDL(double seconds) {
    QVTestTempDir dir("audiosdl");
    const std::string raw = dir / "out.raw";
    const char* const driver = std::getenv("SDL_AUDIODRIVER");
    const std::string previousDriver = driver ? driver : "";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);

    // One second of a pure tone at 1,789,772.5 / (2 x 204) = 4,386.7 Hz.
    PokeyBench bench;
    CaptureAudioOutput capture;
    bench.mPokey->Init(&bench.mMachine, &bench.mScheduler, &capture, bench.mTables.get());
    bench.Write(15, 3);
    bench.Write(8, 0x40);
    bench.Write(0, 200);
    bench.Write(1, 0xA8);
    bench.Run(61 * 262 * 114);
    const std::vector<float> tone(capture.mLeft.begin() + 1067, capture.mLeft.end());

    QVUIAudioStatus status;
    {
        std::unique_ptr<IQVAudioOutput> out(QVCreateAudioOutput());
        QVScheduler scheduler;
        out->Init(scheduler);
        out->InitNativeAudio();
        out->SetFiltersEnabled(true);
        const auto start = std::chrono::steady_clock::now();
        size_t pos = 0;
        uint64 timestamp = 0;
        const int frames = (int)(seconds * 60);
        for (int frame = 0; frame < frames; ++frame) {
            std::this_thread::sleep_until(start + std::chrono::microseconds((int64)frame * 1000000 / 60));
            const uint32 count = (frame % 3 == 2) ? 1066 : 1065;  // 63,920 samples a second
            if (pos + count > tone.size())
                pos = 0;
            out->WriteAudio(tone.data() + pos, nullptr, count, false, false, timestamp);
            pos += count;
            timestamp += 28 * count;
        }
        status = out->GetAudioStatus();
    }
    unsetenv("SDL_DISKAUDIOFILE");
    if (previousDriver.empty())
        unsetenv("SDL_AUDIODRIVER");
    else
        setenv("SDL_AUDIODRIVER", previousDriver.c_str(), 1);

    // The first four blocks underflow while the fill climbs to the latency target; after that a
    // late wake-up of this thread on a busy host can cost one more now and then, while a fault in
    // the fill estimate or the write control would cost dozens a second.
    EXPECT_EQ(status.mSamplingRate, 48000.0);
    EXPECT_LE(status.mUnderflowCount, 5u + (uint32)(seconds / 2));
    EXPECT_LE(status.mOverflowCount, 5u + (uint32)seconds);
    EXPECT_LE(status.mDropCount, 1u + (uint32)(seconds / 2.5));
    EXPECT_NEAR(status.mIncomingRate, 63920, 1500);

    // stat reads one channel (on interleaved stereo its frequency axis would be halved);
    // "-freq" lists frequency and power, and the strongest line is the tone.
    std::string out;
    QVTestRunCommand("sox -t raw -r 48000 -e signed -b 16 -c 2 " + raw + " -n remix 1 stat -freq 2>&1", &out);
    std::istringstream lines(out);
    std::string line;
    double bestHz = 0, bestPower = -1;
    while (std::getline(lines, line)) {
        double hz, power;
        char extra;
        if (std::sscanf(line.c_str(), " %lf %lf %c", &hz, &power, &extra) == 2 && power > bestPower) {
            bestPower = power;
            bestHz = hz;
        }
    }
    std::printf("%.0f s: %u underflows, %u overflows, %u drops; input %.1f samples/s; tone at %.1f Hz\n", seconds,
                status.mUnderflowCount, status.mOverflowCount, status.mDropCount, status.mIncomingRate, bestHz);
    EXPECT_NEAR(bestHz, 1789772.5 / 408, 25.0) << out.substr(out.size() > 600 ? out.size() - 600 : 0);
}

TEST(AudioOutputSDL, DiskDriverPlaysTheTone) {
    PlayThroughSDL(std::getenv("QV_AUDIO_SDL_SECONDS") ? std::atof(std::getenv("QV_AUDIO_SDL_SECONDS")) : 10.0);
}

}  // namespace audio_output_test
