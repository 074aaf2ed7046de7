// The frame pacer of the main loop: it presents the emulated machine's frames at the machine's
// own rate (or a chosen nearby one) whatever the host display does, nudges the audio output's
// idea of the machine clock so that its buffer neither runs dry nor grows, and measures the
// presented frame rate. The clock is injectable so that the pacer can run on a fake one.
#pragma once

#include <base/types.h>
#include <machine/machineconfig.h>

class IQVAudioOutput;

// The performance counter, its frequency and the precise delay the pacer waits with.
struct QVFramePacerClock {
    uint64 (*mpCounter)() = nullptr;
    uint64 (*mpFrequency)() = nullptr;
    void (*mpDelayPrecise)(uint64 ns) = nullptr;
};

// SDL's performance counter with QVDelayPrecise.
QVFramePacerClock QVFramePacerSystemClock();
// Sleeps until about 1 ms before the end, then spins on the monotonic clock.
void QVDelayPrecise(uint64 ns);

class FramePacer {
public:
    void Init(const QVFramePacerClock& clock = QVFramePacerSystemClock());
    void UpdateRate(double rate) { mFramePeriod = 1.0 / rate; }
    // Recomputes the audio clock scale without waiting; null audio: neutral.
    void ComputeClockRecovery(IQVAudioOutput* audio);
    void WaitForNextFrame(IQVAudioOutput* audio);

    double GetFramePeriod() const { return mFramePeriod; }
    sint64 GetErrorAccumulator() const { return mErrorAccum; }
    float GetMeasuredFPS() const { return mMeasuredFPS; }
    double GetAudioClockScale() const { return mAudioClockScale; }

private:
    QVFramePacerClock mClock;
    uint64 mCounterFrequency = 0;
    uint64 mLastCounter = 0;
    double mFramePeriod = 0;
    sint64 mErrorAccum = 0;
    uint32 mFramesInWindow = 0;
    uint64 mWindowStart = 0;
    float mMeasuredFPS = 0;
    double mAudioClockScale = 1.0;
};

// The clock-recovery factor for an audio pipeline level (bytes, ~0u: unknown), the host
// sampling rate and the latency in ms: 0.995..1.005, 1 when nothing is known.
double QVComputeAudioClockScale(uint32 level, uint32 rate, int latencyMs);

// What UpdatePacerRate decides, from what it reads.
struct QVPacerRateInputs {
    QVVideoStandard mVideoStandard = kQVVideoStandard_NTSC;
    int mRateMode = 0;  // 0 hardware, 1 broadcast, 2 integral
    bool mbTurbo = false;
    float mSpeedModifier = 0;  // 0 = normal speed
    bool mbSlowMotion = false;
    double mRefreshPeriod = 0;  // seconds, 0 unknown
    bool mbVSync = false;
    bool mbVSyncAdaptive = false;
    double mAudioClockScale = 1.0;
};

struct QVPacerRate {
    double mPeriod = 0;  // the pacer's period
    int mSwapInterval = 0;
    double mCyclesPerSecond = 0;  // for the audio output
    double mRateFactor = 1;       // 1 / speed
};

QVPacerRate QVComputePacerRate(const QVPacerRateInputs& in);
