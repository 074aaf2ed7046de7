/*
 * Times the main loop's frames and works out the rates to run at. WaitForNextFrame turns the audio
 * buffer's level into a clock scale, then adds a frame's length to a running error, takes off the
 * time that has passed and sleeps for what remains. QVComputePacerRate keeps no state: the caller
 * hands its period to UpdateRate and its clock rate to the audio output. Init must come first, as
 * it supplies the clock functions and the counter's frequency.
 */
#include <frontend/app/framepacer.h>

#include <chips/audio/audiooutput.h>

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <time.h>

namespace {

// Seconds per frame by rate mode (hardware, broadcast, integral) and timing column (NTSC, PAL,
// SECAM). Hardware: 29,868 cycles at 1,789,772.5 Hz and 35,568 at 1,773,447.5 / 1,781,500 Hz.
constexpr double kPacerFramePeriods[3][3] = {
    {0.01668815412504453, 0.020055851641905303, 0.01996519738541702},
    {0.016683350016683352, 0.02, 0.02},
    {0.016666666666666666, 0.02, 0.02},
};
constexpr double kPacerMasterClocks[3] = {1789772.5, 1773447.5, 1781500.0};

int PacerTimingColumn(QVVideoStandard standard) {
    switch (standard) {
        case kQVVideoStandard_NTSC:
        case kQVVideoStandard_PAL60:
            return 0;
        case kQVVideoStandard_SECAM:
            return 2;
        default:
            return 1;
    }
}

uint64 PacerSDLCounter() { return SDL_GetPerformanceCounter(); }
uint64 PacerSDLFrequency() { return SDL_GetPerformanceFrequency(); }

uint64 PacerMonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64)ts.tv_sec * 1000000000ull + (uint64)ts.tv_nsec;
}

}  // namespace

void QVDelayPrecise(uint64 ns) {
    const uint64 end = PacerMonotonicNs() + ns;
    constexpr uint64 kSpinNs = 1000000;
    if (ns > kSpinNs) {
        const uint64 wake = end - kSpinNs;
        timespec ts{(time_t)(wake / 1000000000ull), (long)(wake % 1000000000ull)};
        // The wake time is absolute, so a sleep interrupted by a signal can be restarted without
        // becoming longer.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
    }
    while (PacerMonotonicNs() < end) {
    }
}

QVFramePacerClock QVFramePacerSystemClock() {
    QVFramePacerClock clock;
    clock.mpCounter = PacerSDLCounter;
    clock.mpFrequency = PacerSDLFrequency;
    clock.mpDelayPrecise = QVDelayPrecise;
    return clock;
}

void FramePacer::Init(const QVFramePacerClock& clock) {
    mClock = clock;
    mCounterFrequency = clock.mpFrequency();
    mLastCounter = clock.mpCounter();
    mWindowStart = mLastCounter;
    mFramePeriod = kPacerFramePeriods[0][0];
    mErrorAccum = 0;
    mFramesInWindow = 0;
    mMeasuredFPS = 0;
    mAudioClockScale = 1.0;
}

double QVComputeAudioClockScale(uint32 level, uint32 rate, int latencyMs) {
    if (level == ~(uint32)0 || rate == 0 || latencyMs <= 0)
        return 1.0;
    // 30 ms at 48,000 Hz gives 1,440,500 here and a target of 1,440. A level equal to the target
    // returns 1, a level of 0 returns 0.995, and twice the target or more returns 1.005.
    const uint32 samples = (uint32)latencyMs * rate + 500;
    if (samples < 1000)
        return 1.0;
    const uint32 target = (samples / 4000) * 4;
    if (target == 0)
        return 1.0;
    const double d = ((double)level - (double)target) / (double)target * 0.005;
    return std::clamp(1.0 + d, 0.995, 1.005);
}

void FramePacer::ComputeClockRecovery(IQVAudioOutput* audio) {
    if (!audio) {
        mAudioClockScale = 1.0;
        return;
    }
    const uint32 level = audio->GetPipelineLatencyBytes();
    mAudioClockScale = QVComputeAudioClockScale(level, (uint32)audio->GetAudioStatus().mSamplingRate,
                                                audio->GetLatency());
}

void FramePacer::WaitForNextFrame(IQVAudioOutput* audio) {
    ComputeClockRecovery(audio);

    const uint64 now = mClock.mpCounter();
    const sint64 elapsed = (sint64)(now - mLastCounter);
    const sint64 period = (sint64)(mFramePeriod * (double)mCounterFrequency);
    mLastCounter = now;

    // The elapsed time includes the previous wait, so 5 ms of work in a 20 ms frame settles at a
    // wait of 15 ms. A late frame leaves a negative error that shortens the next waits.
    sint64 acc = mErrorAccum + period - elapsed;
    const sint64 limit = std::max<sint64>((sint64)(mCounterFrequency / 10), 2 * period);
    // After a stall one plain period replaces the error, so the machine does not race to catch up.
    if (acc < -limit || acc > limit)
        acc = period;
    mErrorAccum = acc;

    if (acc > 0) {
        const uint64 wait = (uint64)((double)acc / (double)mCounterFrequency * 1e9);
        const uint64 cap = std::min<uint64>(5 * (uint64)(mFramePeriod * 1e9), 1000000000ull);
        // A wait above the cap is dropped together with its error. One of 1 ms or less is skipped,
        // but its error stays and joins the next frame's.
        if (wait > cap)
            mErrorAccum = 0;
        else if (wait >= 1000001)
            mClock.mpDelayPrecise(wait);
    }

    ++mFramesInWindow;
    if (now - mWindowStart >= mCounterFrequency) {
        mMeasuredFPS = (float)((double)mCounterFrequency * (double)mFramesInWindow / (double)(now - mWindowStart));
        mFramesInWindow = 0;
        mWindowStart = now;
    }
}

QVPacerRate QVComputePacerRate(const QVPacerRateInputs& in) {
    const int column = PacerTimingColumn(in.mVideoStandard);
    const int mode = in.mRateMode >= 0 && in.mRateMode <= 2 ? in.mRateMode : 0;
    const double base = kPacerFramePeriods[mode][column];
    const double cyclesPerFrame = kPacerMasterClocks[column] * kPacerFramePeriods[0][column];

    double speed = 1.0;
    if (!in.mbTurbo) {
        speed = std::max(0.0, (double)in.mSpeedModifier + 1.0);
        if (in.mbSlowMotion)
            speed *= 0.5;
    }
    speed = std::clamp(speed, 0.01, 100.0);

    const double target = base / speed;
    const double r = in.mRefreshPeriod;
    // A 60 Hz display is within 2% of NTSC's 16.69 ms and counts as near; an unknown refresh
    // period of 0 does not.
    const bool near = r > 0 && 0.98 * target < r && r < 1.02 * target;

    QVPacerRate out;
    out.mSwapInterval = in.mbVSync && near ? 1 : 0;
    out.mPeriod = near && in.mbVSyncAdaptive ? r : target;
    // NTSC has 29,868 cycles in a frame, so the integral mode gives 1,792,080 a second. Speed is
    // left out and travels in mRateFactor.
    out.mCyclesPerSecond = cyclesPerFrame / base * in.mAudioClockScale;
    out.mRateFactor = 1.0 / speed;
    return out;
}
