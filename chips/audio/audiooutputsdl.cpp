// The host audio output. Once per frame POKEY hands it a block at the emulated mixing rate
// (one sample per 28 machine cycles); the output mixes every other source into the block,
// removes DC, low-pass filters it, gives it to the recorders, resamples it to the host rate,
// converts it to signed 16-bit stereo and queues it to the host device, all on the emulation
// thread. The device's fill is estimated from a clock, never asked: the output keeps it
// between the latency target and twice that plus the extra buffer by writing an underflowing
// block twice and, after a long over-full stretch, dropping one.
#include <chips/audio/audiohost.h>

#include <base/timer.h>
#include <chips/audio/audioedgeplayer.h>
#include <chips/audio/audiofilter.h>
#include <chips/audio/audiooutput.h>
#include <chips/audio/audiosampleplayer.h>
#include <core/scheduler.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Turns each block of the emulated mix into host frames in one pass, from WriteAudio through
// MixStep to PutBlock. The mix buffers hold, from index 0, filtered samples up to mPending + 16,
// then 32 raw samples of look-ahead; a new block is written behind them, and what the resampler
// has used is shifted out at the end. Init must run before sound is made, because the resampling
// step is 0 until then; InitNativeAudio may fail without stopping the mixing. Pausing, rate
// changes and the fill estimate share one byte clock, whose start value 0 means stopped.
constexpr uint32 kAudioMixBufferSize = 1600;
// At most 1536 pending samples plus the input offset of 48 make 1584, which fits the 1600 of a mix
// buffer; raising one constant means checking the others.
constexpr uint32 kAudioMaxPending = 1536;
constexpr uint32 kAudioFilterOffset = 16;  // a new block is filtered at N + 16
// Raw samples kept after the filtered region as the low-pass filter's look-ahead.
constexpr uint32 kAudioFilterLookahead = 32;
// In 16-tap mode the filter reads 30 samples past its count, so a run that starts at N + 16 ends
// its reads at N + count + 45, inside the raw samples that reach N + count + 47.
constexpr uint32 kAudioInputOffset = kAudioFilterOffset + kAudioFilterLookahead;  // and written at N + 48
constexpr double kAudioDefaultCyclesPerSecond = 1789772.5;

}  // namespace

class QVAudioOutputSDL3 final : public IQVAudioOutput, public IQVAudioMixer {
public:
    explicit QVAudioOutputSDL3(std::unique_ptr<IQVAudioHostStream> host);
    ~QVAudioOutputSDL3() override;

    // IQVAudioOutput
    void Init(QVScheduler& scheduler) override;
    void InitNativeAudio() override;
    int GetApi() override { return 4; }
    void SetApi(int) override {}
    void SetAudioTap(IQVAudioTap* tap) override;
    QVUIAudioStatus GetAudioStatus() const override { return mStatus; }
    IQVAudioMixer& AsMixer() override { return *this; }
    QVAudioSamplePool& GetPool() override { return mPool; }
    void SetCyclesPerSecond(double cyclesPerSecond, double rateFactor) override;
    bool GetMute() override { return mbMute; }
    void SetMute(bool mute) override { mbMute = mute; }
    float GetVolume() override { return mFilters[0].GetScale(); }
    void SetVolume(float volume) override;
    float GetMixLevel(QVAudioMix mix) override { return mix < kQVAudioMixCount ? mMixLevels[mix] : 1.0f; }
    void SetMixLevel(QVAudioMix mix, float level) override;
    int GetLatency() override { return mLatency; }
    void SetLatency(int ms) override;
    int GetExtraBuffer() override { return mExtraBuffer; }
    void SetExtraBuffer(int ms) override;
    void SetFiltersEnabled(bool enable) override;
    void Pause() override;
    void Resume() override;
    void WriteAudio(const float* left, const float* right, uint32 count, bool pushAudio, bool monoDownmix,
                    uint64 timestamp) override;
    uint32 GetPipelineLatencyBytes() override { return ComputeFill(); }

    // IQVAudioMixer
    void AddSyncAudioSource(IQVSyncAudioSource* source) override { mSyncSources.push_back(source); }
    void RemoveSyncAudioSource(IQVSyncAudioSource* source) override;
    void AddAsyncAudioSource(IQVAudioAsyncSource& source) override { mAsyncSources.push_back(&source); }
    void RemoveAsyncAudioSource(IQVAudioAsyncSource& source) override;
    IQVSyncAudioSamplePlayer* GetSamplePlayer() override { return mpSyncSamplePlayer.get(); }
    IQVSyncAudioSamplePlayer* GetEdgeSamplePlayer() override { return mpEdgeSamplePlayer.get(); }
    IQVSyncAudioEdgePlayer* GetEdgePlayer() override { return &mEdgePlayer; }
    IQVSyncAudioSamplePlayer* GetAsyncSamplePlayer() override { return mpAsyncSamplePlayer.get(); }
    void AddInternalAudioTap(IQVInternalAudioTap* tap) override;
    void RemoveInternalAudioTap(IQVInternalAudioTap* tap) override;
    void BlockInternalAudio() override { ++mInternalBlockCount; }
    void UnblockInternalAudio() override { --mInternalBlockCount; }

private:
    void MixStep(const float* left, const float* right, uint32 count, bool monoDownmix, uint64 timestamp);
    void MixSources(uint32 count, uint64 timestamp, float* dc);
    void RecomputeByteTargets();
    void RecomputeResamplingRate();
    uint64 ConsumedAt(uint64 now) const;
    uint32 ComputeFill();
    void StartClock();
    void StopClock();
    void PutBlock(const sint16* data, uint32 bytes);

    std::unique_ptr<IQVAudioHostStream> mpHost;
    bool mbStreamOpen = false;

    QVAudioSamplePool mPool;
    std::unique_ptr<QVAudioSamplePlayer> mpSyncSamplePlayer;
    std::unique_ptr<QVAudioSamplePlayer> mpEdgeSamplePlayer;
    std::unique_ptr<QVAudioSamplePlayer> mpAsyncSamplePlayer;
    QVSyncAudioEdgePlayer mEdgePlayer;
    std::unique_ptr<kqfastvector<IQVInternalAudioTap*>> mpInternalTaps;
    IQVAudioTap* mpAudioTap = nullptr;

    QVAudioFilter mFilters[2];
    // The DC level that sources reported for the last block. PreFilterEdges gets just the
    // difference, so a constant level has an effect once, when it changes.
    float mPrevDC[2] = {};

    kqfastvector<IQVSyncAudioSource*> mSyncSources;
    kqfastvector<IQVSyncAudioSource*> mStereoSources;
    kqfastvector<IQVAudioAsyncSource*> mAsyncSources;

    float mMixLevels[kQVAudioMixCount] = {0.8f, 1.0f, 0.7f, 0.5f, 1.0f};

    alignas(16) float mMixBuffers[2][kAudioMixBufferSize] = {};
    alignas(16) float mMonoScratch[kAudioMaxPending] = {};
    uint32 mPending = 0;

    double mCyclesPerSecond = 1.0;
    float mMixingRate = 1.0f / 28.0f;
    uint32 mHostRate = 48000;

    int mLatency = 60;
    int mExtraBuffer = 100;

    bool mbMute = false;
    bool mbStereo = false;
    uint32 mStereoHold = 0;
    int mInternalBlockCount = 0;
    int mPauseCount = 0;

    // Position and step are 32.32 fixed point in mixing samples, the position relative to index 0
    // of the mix buffers. From 63920.45 samples a second to 48000 Hz the step is about 1.3317.
    uint64 mResamplePosition = 0;
    uint64 mResampleStep = 0;

    uint32 mLatencyTarget = 0;
    uint32 mLatencyTargetExtra = 0;
    uint32 mMinFill = 0xFFFFFFFF;
    uint32 mMaxFill = 0;

    // Bytes the host accepted, and bytes taken to have been played up to mClockStart. The queue
    // estimate is the first minus the second, minus the playing time since then.
    uint64 mBytesWritten = 0;
    uint64 mBytesConsumed = 0;
    uint64 mClockStart = 0;  // 0 while stopped

    QVUIAudioStatus mStatus;

    uint32 mReceived = 0;
    uint32 mReceivedAtLastMeasure = 0;
    uint64 mLastMeasureTick = 0;

    uint32 mBlocksSinceStatus = 0;
    uint32 mBlocksSinceMeasure = 0;
    uint32 mUnderflowsInPeriod = 0;
    uint32 mOverfullPeriods = 0;

    uint32 mRepeatFactor = 0x10000;
    uint32 mRepeatAccum = 0;

    kqfastvector<sint16> mOutputBuffer;
    kqfastvector<float> mAsyncBuffer;
    // True while mAsyncBuffer is known to hold only zeros; it then needs no clearing, and the
    // resampler can take the form without add buffers.
    bool mbAsyncSilent = false;
};

QVAudioOutputSDL3::QVAudioOutputSDL3(std::unique_ptr<IQVAudioHostStream> host) : mpHost(std::move(host)) {
    RecomputeByteTargets();
}

QVAudioOutputSDL3::~QVAudioOutputSDL3() {
    // Players go before the pool whose records they hold.
    mpSyncSamplePlayer.reset();
    mpEdgeSamplePlayer.reset();
    mpAsyncSamplePlayer.reset();
    mpHost.reset();
}

void QVAudioOutputSDL3::Init(QVScheduler& scheduler) {
    mpSyncSamplePlayer = std::make_unique<QVAudioSamplePlayer>(mPool, scheduler);
    mpEdgeSamplePlayer = std::make_unique<QVAudioSamplePlayer>(mPool, scheduler);
    mpAsyncSamplePlayer = std::make_unique<QVAudioSamplePlayer>(mPool, scheduler);
    mpSyncSamplePlayer->Init();
    mpEdgeSamplePlayer->Init();
    mpAsyncSamplePlayer->Init();
    // The player goes in front of sources registered earlier, so it is mixed first. The edge
    // sample player is not listed: MixStep calls it itself, after the levels have become
    // differences.
    mSyncSources.insert(mSyncSources.begin(), &mpSyncSamplePlayer->AsSource());
    mAsyncSources.insert(mAsyncSources.begin(), mpAsyncSamplePlayer.get());

    mbStereo = false;
    mStereoHold = 0;
    mPending = 0;
    mResamplePosition = 0;
    mMinFill = 0xFFFFFFFF;
    mMaxFill = 0;
    mBlocksSinceStatus = 0;
    mUnderflowsInPeriod = 0;
    mOverfullPeriods = 0;
    mRepeatAccum = 0;
    mReceived = 0;
    mReceivedAtLastMeasure = 0;
    mLastMeasureTick = KQGetPreciseTick();
    mBlocksSinceMeasure = 0;
    RecomputeByteTargets();

    mCyclesPerSecond = kAudioDefaultCyclesPerSecond;
    mMixingRate = (float)(kAudioDefaultCyclesPerSecond / 28.0);
    mStatus.mExpectedRate = kAudioDefaultCyclesPerSecond / 28.0;
    RecomputeResamplingRate();
    mRepeatFactor = 0x10000;
}

void QVAudioOutputSDL3::InitNativeAudio() {
    const uint32 deviceRate = mpHost->QueryDeviceRate();
    // A device rate outside 44100 to 48000 is pulled to the nearer end: 96000 opens at 48000,
    // 22050 at 44100. An unknown rate, 0, takes 48000.
    const uint32 rate = deviceRate ? std::clamp<uint32>(deviceRate, 44100, 48000) : 48000;
    const char* error = "";
    if (!mpHost->Open(rate, error)) {
        fprintf(stderr, "[QVAudioOutputSDL3] Sound is off: no audio device could be opened (%s)\n",
                error && *error ? error : "no reason given");
        return;
    }
    mbStreamOpen = true;
    mHostRate = rate;

    RecomputeByteTargets();
    RecomputeResamplingRate();
    // The new queue is empty, so the byte counts start from zero. If Pause came first, the clock
    // and the device stay stopped until the matching Resume.
    mBytesWritten = 0;
    mBytesConsumed = 0;
    mClockStart = 0;
    if (!mPauseCount) {
        StartClock();
        mpHost->ResumeDevice();
    }
    fprintf(stderr, "[QVAudioOutputSDL3] Audio initialized at %u Hz stereo S16 (Quelvan polyphase)\n", mHostRate);
}

void QVAudioOutputSDL3::SetAudioTap(IQVAudioTap* tap) {
    mpAudioTap = tap;
    RecomputeResamplingRate();
}

void QVAudioOutputSDL3::SetCyclesPerSecond(double cyclesPerSecond, double rateFactor) {
    mCyclesPerSecond = cyclesPerSecond;
    mMixingRate = (float)(cyclesPerSecond / 28.0);
    mStatus.mExpectedRate = cyclesPerSecond / 28.0;
    RecomputeResamplingRate();
    mRepeatFactor = (uint32)(rateFactor * 65536.0 + 0.5);
}

void QVAudioOutputSDL3::SetVolume(float volume) {
    mFilters[0].SetScale(volume);
    mFilters[1].SetScale(volume);
}

void QVAudioOutputSDL3::SetMixLevel(QVAudioMix mix, float level) {
    if (mix < kQVAudioMixCount)
        mMixLevels[mix] = level;
}

void QVAudioOutputSDL3::SetLatency(int ms) {
    ms = std::clamp(ms, 10, 500);
    if (ms != mLatency) {
        mLatency = ms;
        RecomputeByteTargets();
    }
}

void QVAudioOutputSDL3::SetExtraBuffer(int ms) {
    ms = std::clamp(ms, 10, 500);
    if (ms != mExtraBuffer) {
        mExtraBuffer = ms;
        RecomputeByteTargets();
    }
}

void QVAudioOutputSDL3::SetFiltersEnabled(bool enable) {
    mFilters[0].SetActiveMode(enable);
    mFilters[1].SetActiveMode(enable);
}

void QVAudioOutputSDL3::Pause() {
    // Just the outermost Pause touches the device and the clock. Stopping the clock banks the
    // bytes played so far, so paused time does not count as playback.
    if (mPauseCount++ == 0) {
        if (mbStreamOpen)
            mpHost->PauseDevice();
        StopClock();
    }
}

void QVAudioOutputSDL3::Resume() {
    // A Resume without a matching Pause is ignored, so the count cannot go below zero.
    if (mPauseCount <= 0)
        return;
    if (--mPauseCount == 0) {
        if (mbStreamOpen)
            mpHost->ResumeDevice();
        if (!mClockStart && mbStreamOpen)
            StartClock();
    }
}

void QVAudioOutputSDL3::RemoveSyncAudioSource(IQVSyncAudioSource* source) {
    auto it = std::find(mSyncSources.begin(), mSyncSources.end(), source);
    if (it != mSyncSources.end())
        mSyncSources.erase(it);
}

void QVAudioOutputSDL3::RemoveAsyncAudioSource(IQVAudioAsyncSource& source) {
    auto it = std::find(mAsyncSources.begin(), mAsyncSources.end(), &source);
    if (it != mAsyncSources.end())
        mAsyncSources.erase(it);
}

void QVAudioOutputSDL3::AddInternalAudioTap(IQVInternalAudioTap* tap) {
    if (!mpInternalTaps)
        mpInternalTaps = std::make_unique<kqfastvector<IQVInternalAudioTap*>>();
    mpInternalTaps->push_back(tap);
}

void QVAudioOutputSDL3::RemoveInternalAudioTap(IQVInternalAudioTap* tap) {
    if (!mpInternalTaps)
        return;
    kqfastvector<IQVInternalAudioTap*>& taps = *mpInternalTaps;
    auto it = std::find(taps.begin(), taps.end(), tap);
    if (it == taps.end())
        return;
    *it = taps.back();
    // The last tap has filled the gap, so the order of taps is not kept. Dropping the empty list
    // returns mpInternalTaps to null, which is what MixStep tests.
    taps.pop_back();
    if (taps.empty())
        mpInternalTaps.reset();
}

// ---------------------------------------------------------------------------------------------
// Rates, targets and the latency clock

void QVAudioOutputSDL3::RecomputeByteTargets() {
    const uint32 rate = mHostRate;
    // Milliseconds to frames, rounded to nearest, times 4 bytes a stereo frame. At 48000 Hz, 60 ms
    // gives 2880 frames or 11520 bytes, and 100 ms more brings the second target to 30720.
    mLatencyTarget = 4 * ((rate * (uint32)mLatency + 500) / 1000);
    mLatencyTargetExtra = mLatencyTarget + 4 * ((rate * (uint32)mExtraBuffer + 500) / 1000);
}

void QVAudioOutputSDL3::RecomputeResamplingRate() {
    mResampleStep = (uint64)(mStatus.mExpectedRate * 4294967296.0 / (double)mHostRate + 0.5);

    const double cycleRate = (double)(1.0f / 28.0f);
    for (QVAudioSamplePlayer* player : {mpSyncSamplePlayer.get(), mpEdgeSamplePlayer.get()}) {
        if (player)
            player->SetRates(mMixingRate, 1.0f, cycleRate);
    }
    if (mpAsyncSamplePlayer) {
        // With a tap the async player mixes into the block at the emulated rate, like the other
        // two. Without one it mixes host frames, so a cycle is worth host rate / clock samples:
        // 48000 / 1789772.5, about 0.0268 instead of 0.0357.
        if (mpAudioTap)
            mpAsyncSamplePlayer->SetRates(mMixingRate, 1.0f, cycleRate);
        else
            mpAsyncSamplePlayer->SetRates((float)mHostRate, mMixingRate / (float)mHostRate,
                                          (double)mHostRate / mCyclesPerSecond);
    }
}

// Estimates the bytes played up to now. Whole seconds and the rest are multiplied apart, because
// nanoseconds times 192000 would overflow 64 bits after about 26 hours; 1.5 s at 48000 Hz gives
// 192000 + 96000 = 288000.
uint64 QVAudioOutputSDL3::ConsumedAt(uint64 now) const {
    if (!mClockStart)
        return mBytesConsumed;
    const uint64 elapsed = now - mClockStart;
    const uint64 bytesPerSecond = 4 * (uint64)mHostRate;
    return mBytesConsumed + (elapsed / 1000000000) * bytesPerSecond +
           ((elapsed % 1000000000) * bytesPerSecond) / 1000000000;
}

// Returns written minus played bytes. When the estimate passes what was written, the device is
// taken to have run dry: played is set to written and the clock restarts now, so the silent time
// is not charged to the next block. Even a plain latency query can therefore move the clock.
uint32 QVAudioOutputSDL3::ComputeFill() {
    const uint64 now = mpHost->GetTickNS();
    const uint64 consumed = ConsumedAt(now);
    if (consumed > mBytesWritten) {
        mBytesConsumed = mBytesWritten;
        if (mClockStart)
            mClockStart = std::max<uint64>(now, 1);
        return 0;
    }
    return (uint32)std::min<uint64>(mBytesWritten - consumed, 0xFFFFFFFF);
}

void QVAudioOutputSDL3::StartClock() {
    // A tick of 0 is raised to 1, since 0 marks a stopped clock.
    mClockStart = std::max<uint64>(mpHost->GetTickNS(), 1);
}

void QVAudioOutputSDL3::StopClock() {
    if (!mClockStart)
        return;
    mBytesConsumed = ConsumedAt(mpHost->GetTickNS());
    mClockStart = 0;
}

void QVAudioOutputSDL3::PutBlock(const sint16* data, uint32 bytes) {
    // Refused bytes are not counted, or the fill would include data that never entered the queue.
    if (mpHost->Put(data, bytes))
        mBytesWritten += bytes;
}

// ---------------------------------------------------------------------------------------------
// Mixing

void QVAudioOutputSDL3::WriteAudio(const float* left, const float* right, uint32 count, bool, bool monoDownmix,
                                   uint64 timestamp) {
    mReceived += count;
    while (count) {
        // A piece is at most the room left under 1536 pending samples, so a larger block goes
        // through MixStep several times. With no room the piece is 0, and MixStep still runs once
        // before the loop ends.
        const uint32 piece = std::min(kAudioMaxPending - std::min(mPending, kAudioMaxPending), count);
        MixStep(left, right, piece, monoDownmix, timestamp);
        if (!piece)
            break;  // the mix buffers are full: the rest of the block is dropped
        left += piece;
        if (right)
            right += piece;
        timestamp += 28 * (uint64)piece;
        count -= piece;
    }
}

// Expects POKEY's block already in place at the input offset and adds the sync sources to it;
// constant levels are collected in dc. In mono the right pointer is null and sources write the
// left side alone.
void QVAudioOutputSDL3::MixSources(uint32 count, uint64 timestamp, float* dc) {
    float* const left = mMixBuffers[0] + mPending + kAudioInputOffset;
    float* const right = mMixBuffers[1] + mPending + kAudioInputOffset;
    QVSyncAudioMixInfo info{timestamp, count, 28 * count, mMixingRate, left, mbStereo ? right : nullptr, mMixLevels,
                            &dc[0],    &dc[1]};

    if (!mbStereo) {
        for (IQVSyncAudioSource* source : mSyncSources)
            source->WriteAudio(info);
        return;
    }

    // Sources that do not need stereo mix once into the scratch, which goes to both sides.
    mStereoSources.clear();
    bool anyMono = false;
    for (IQVSyncAudioSource* source : mSyncSources) {
        if (source->RequiresStereoMixingNow())
            mStereoSources.push_back(source);
        else
            anyMono = true;
    }
    if (anyMono) {
        memset(mMonoScratch, 0, sizeof(float) * count);
        QVSyncAudioMixInfo mono = info;
        mono.mpLeft = mMonoScratch;
        mono.mpRight = nullptr;
        for (IQVSyncAudioSource* source : mSyncSources) {
            if (!source->RequiresStereoMixingNow())
                source->WriteAudio(mono);
        }
        for (uint32 i = 0; i < count; ++i) {
            left[i] += mMonoScratch[i];
            right[i] += mMonoScratch[i];
        }
        // Mono sources report DC through dc[0] alone, so it is copied to the right before the
        // stereo sources add their own to both. Running the stereo sources first would overwrite
        // their right level here.
        dc[1] = dc[0];
    }
    for (IQVSyncAudioSource* source : mStereoSources)
        source->WriteAudio(info);
}

// Carries c new samples through mixing, filtering, resampling and queueing. c can be 0: the mixing
// and filter stages are then skipped, while resampling, fill tracking and status still run.
void QVAudioOutputSDL3::MixStep(const float* left, const float* right, uint32 c, bool monoDownmix,
                                uint64 timestamp) {
    // 1. A rate change of the host stream is absorbed here.
    if (mbStreamOpen) {
        const uint32 inputRate = mpHost->GetInputRate();
        if (inputRate && inputRate != mHostRate) {
            // The time up to now is banked at the old rate before mHostRate changes; from then on
            // the clock counts at the new one.
            StopClock();
            mHostRate = inputRate;
            if (!mPauseCount)
                StartClock();
            RecomputeResamplingRate();
            RecomputeByteTargets();
        }
    }

    // 2. Does this block need stereo?
    bool needStereo = right != nullptr || mEdgePlayer.IsStereoMixingRequired();
    for (IQVSyncAudioSource* source : mSyncSources)
        needStereo |= source->RequiresStereoMixingNow();
    // Async sources matter here only with a tap, when they mix into these buffers; otherwise they
    // have a stereo buffer of their own.
    if (mpAudioTap) {
        for (IQVAudioAsyncSource* source : mAsyncSources)
            needStereo |= source->RequiresStereoMixingNow();
    }

    // 3. Into stereo: the right side starts as a copy of the left.
    if (needStereo && !mbStereo) {
        mFilters[1].mIntegrator = mFilters[0].mIntegrator;
        mFilters[1].mLastSample = mFilters[0].mLastSample;
        // The copy takes in pending samples, filtered margin and look-ahead, so that the filter
        // and the resampler find the same past on the right as on the left.
        memcpy(mMixBuffers[1], mMixBuffers[0], sizeof(float) * (mPending + kAudioInputOffset));
        mbStereo = true;
    }

    const int channels = mbStereo ? 2 : 1;
    if (c) {
        float* const inL = mMixBuffers[0] + mPending + kAudioInputOffset;
        float* const inR = mMixBuffers[1] + mPending + kAudioInputOffset;

        // a.
        if (mpInternalTaps) {
            for (IQVInternalAudioTap* tap : *mpInternalTaps)
                tap->WriteInternalAudio(left, c, (uint32)timestamp);
        }

        // b. POKEY's block.
        if (mInternalBlockCount) {
            memset(inL, 0, sizeof(float) * c);
            if (mbStereo)
                memset(inR, 0, sizeof(float) * c);
        } else if (right && mbStereo && monoDownmix) {
            for (uint32 i = 0; i < c; ++i)
                inL[i] = inR[i] = (left[i] + right[i]) * 0.5f;
        } else {
            memcpy(inL, left, sizeof(float) * c);
            if (mbStereo)
                memcpy(inR, right ? right : left, sizeof(float) * c);
        }

        // c. Level sources.
        float dc[2] = {0, 0};
        MixSources(c, timestamp, dc);

        // d. Levels to differences.
        for (int ch = 0; ch < channels; ++ch)
            mFilters[ch].PreFilterDiff(mMixBuffers[ch] + mPending + kAudioInputOffset, c);

        // e. Edges and step-domain sounds.
        mEdgePlayer.RenderEdges(inL, mbStereo ? inR : nullptr, c, (uint32)timestamp);
        if (mpEdgeSamplePlayer) {
            const QVSyncAudioMixInfo info{timestamp, c,   28 * c, mMixingRate, inL, mbStereo ? inR : nullptr,
                                          mMixLevels, &dc[0], &dc[1]};
            mpEdgeSamplePlayer->WriteAudio(info);
        }

        // f. Back to levels without DC, then the low-pass with its look-ahead.
        for (int ch = 0; ch < channels; ++ch) {
            mFilters[ch].PreFilterEdges(mMixBuffers[ch] + mPending + kAudioInputOffset, c, dc[ch] - mPrevDC[ch]);
            // Filtering starts 32 samples before the new input, over raw samples left by earlier
            // blocks, and leaves the newest 32 raw for the next one. Since it works in place, this
            // keeps a sample from being filtered twice.
            mFilters[ch].Filter(mMixBuffers[ch] + mPending + kAudioFilterOffset, c);
            mPrevDC[ch] = dc[ch];
        }
        if (!mbStereo)
            mPrevDC[1] = dc[0];  // what the right side takes over when stereo starts
    }

    // 5. Back to mono once the two sides have converged for a while.
    if (!needStereo && mbStereo) {
        const QVAudioFilter& l = mFilters[0];
        const QVAudioFilter& r = mFilters[1];
        // Integrators and last samples must both agree to within 1e-10; the left side can then
        // stand for both. This has to hold for 1536 samples in a row, two blocks of 912 for
        // example, and a block that differs or needs stereo starts the count again.
        if (fabsf(l.mIntegrator - r.mIntegrator) < 1e-10f && fabsf(l.mLastSample - r.mLastSample) < 1e-10f) {
            mStereoHold += c;
            if (mStereoHold >= kAudioMaxPending) {
                mbStereo = false;
                mStereoHold = 0;
            }
        } else {
            mStereoHold = 0;
        }
    } else {
        mStereoHold = 0;
    }

    // 6. Recorders hear the filtered mix at the mixing rate.
    if (mpAudioTap && c) {
        float* const fl = mMixBuffers[0] + mPending + kAudioFilterOffset;
        float* const fr = mbStereo ? mMixBuffers[1] + mPending + kAudioFilterOffset : nullptr;
        float dcl = 0, dcr = 0;
        // Async sources add to the filtered samples in place, so both the tap and the host get
        // them; step 8 then leaves them out, or they would sound twice.
        const QVAudioAsyncMixInfo info{timestamp, c, 28 * c, mMixingRate, fl, fr, mMixLevels, &dcl, &dcr};
        for (IQVAudioAsyncSource* source : mAsyncSources)
            source->WriteAsyncAudio(info);
        mpAudioTap->WriteRawAudio(fl, fr, c, (uint32)timestamp);
    }

    // 7. Frames the filtered samples allow.
    mPending += c;
    // A frame at whole position p reads up to p + 7, and filtered samples end at mPending + 15, so
    // p may be mPending + 8 with any fraction. With 100 pending, position 0 and step 1.5 the limit
    // is just under 109: 72 + 1 = 73 frames, the last at 108 reading up to 115.
    const uint64 limit = ((uint64)(mPending + 8) << 32) | 0xFFFFFFFF;
    uint32 frames = 0;
    // The first test keeps the unsigned subtraction from wrapping when the position left over from
    // the last block is already past the limit.
    if (mResamplePosition <= limit && mResampleStep)
        frames = (uint32)((limit - mResamplePosition) / mResampleStep + 1);

    if (frames) {
        mOutputBuffer.resize(2 * (size_t)frames);
        const size_t asyncSize = 2 * (((size_t)frames + 7) & ~(size_t)7);
        const bool grew = mAsyncBuffer.size() < asyncSize;
        if (grew)
            mAsyncBuffer.resize(asyncSize);
        if (grew || !mbAsyncSilent) {
            std::fill(mAsyncBuffer.begin(), mAsyncBuffer.end(), 0.0f);
            mbAsyncSilent = true;
        }
        float* const asyncL = mAsyncBuffer.data();
        float* const asyncR = asyncL + mAsyncBuffer.size() / 2;

        // 8. Sources at the host rate.
        if (!mpAudioTap) {
            float dcl = 0, dcr = 0;
            const QVAudioAsyncMixInfo info{timestamp, frames, 28 * c, mMixingRate, asyncL, asyncR, mMixLevels,
                                           &dcl,      &dcr};
            for (IQVAudioAsyncSource* source : mAsyncSources) {
                if (source->WriteAsyncAudio(info))
                    mbAsyncSilent = false;
            }
        }

        // 9. Conversion.
        sint16* const out = mOutputBuffer.data();
        if (mbMute) {
            memset(out, 0, sizeof(sint16) * 2 * frames);
            // Muting alters just the host samples: the position advances as the resampler would
            // move it, so unmuting continues in step, and a tap has already had the sound.
            mResamplePosition += (uint64)frames * mResampleStep;
        } else if (!mbStereo) {
            mResamplePosition =
                mbAsyncSilent
                    ? QVFilterResampleMonoToStereo16(out, mMixBuffers[0], frames, mResamplePosition,
                                                     (sint64)mResampleStep, true)
                    : QVFilterResampleMonoToStereoAdd16(out, mMixBuffers[0], asyncL, asyncR, frames,
                                                        mResamplePosition, (sint64)mResampleStep, true);
        } else {
            mResamplePosition =
                mbAsyncSilent
                    ? QVFilterResampleStereo16(out, mMixBuffers[0], mMixBuffers[1], frames, mResamplePosition,
                                               (sint64)mResampleStep, true)
                    : QVFilterResampleStereoAdd16(out, mMixBuffers[0], mMixBuffers[1], asyncL, asyncR, frames,
                                                  mResamplePosition, (sint64)mResampleStep, true);
        }

        // 10. Consumed input leaves the live region.
        const uint32 k = (uint32)std::min<uint64>(mPending, mResamplePosition >> 32);
        if (k) {
            const uint32 live = mPending + kAudioInputOffset - k;
            memmove(mMixBuffers[0], mMixBuffers[0] + k, sizeof(float) * live);
            if (mbStereo)
                memmove(mMixBuffers[1], mMixBuffers[1] + k, sizeof(float) * live);
            mPending -= k;
            mResamplePosition -= (uint64)k << 32;
        }
    }

    // 11. Fill.
    const uint32 fill = ComputeFill();
    mMinFill = std::min(mMinFill, fill);
    mMaxFill = std::max(mMaxFill, fill);

    // 12. Status every 15 blocks; a long over-full stretch drops one block.
    bool drop = false;
    if (++mBlocksSinceStatus >= 15) {
        mBlocksSinceStatus = 0;
        // Over-full means that the lowest fill of the period stayed more than two blocks (8 bytes
        // x frames) above the target. Ten such periods in a row, 150 blocks, arm one drop.
        if (!mUnderflowsInPeriod && (uint64)mLatencyTarget + 8 * (uint64)frames < mMinFill) {
            if (++mOverfullPeriods >= 10) {
                drop = true;
                mOverfullPeriods = 0;
            }
        } else {
            mOverfullPeriods = 0;
        }
        mStatus.mMeasuredMin = mMinFill;
        mStatus.mMeasuredMax = mMaxFill;
        mStatus.mTargetMin = mLatencyTarget;
        mStatus.mTargetMax = mLatencyTargetExtra;
        mStatus.mbStereoMixing = mbStereo;
        mStatus.mSamplingRate = mHostRate;
        mMinFill = 0xFFFFFFFF;
        mMaxFill = 0;
        mUnderflowsInPeriod = 0;
    }

    // 13. Measured input rate.
    if (++mBlocksSinceMeasure >= 200) {
        mBlocksSinceMeasure = 0;
        const uint64 tick = KQGetPreciseTick();
        // The 32-bit sample counts may wrap; their unsigned difference stays right. An unchanged
        // tick would divide by zero, so the last rate is kept.
        if (tick != mLastMeasureTick) {
            mStatus.mIncomingRate = (double)(mReceived - mReceivedAtLastMeasure) / (double)(tick - mLastMeasureTick) *
                                    KQGetPreciseTicksPerSecond();
        }
        mReceivedAtLastMeasure = mReceived;
        mLastMeasureTick = tick;
    }

    // 14. Writing.
    const uint32 bytes = 4 * frames;
    const sint16* const data = mOutputBuffer.data();
    // fill is not updated by this write, so the block also passes the test below and is queued
    // again: with a repeat factor of 1 it goes out twice.
    if (mbStreamOpen && fill < mLatencyTarget) {
        ++mStatus.mUnderflowCount;
        ++mUnderflowsInPeriod;
        if (bytes)
            PutBlock(data, bytes);
        mOverfullPeriods = 0;
    } else if (drop) {
        ++mStatus.mDropCount;
        return;
    }
    if (!mbStreamOpen)
        return;
    // The ceiling is the target plus the extended target: at the defaults 11520 + 30720 = 42240
    // bytes, or 220 ms. From there on the block is discarded.
    if ((uint64)fill < (uint64)mLatencyTarget + mLatencyTargetExtra) {
        mRepeatAccum += mRepeatFactor;
        // The accumulator is 16.16: a factor of 1.5 writes 1, 2, 1, 2 copies, and 0.5 writes every
        // second block. At most 10 copies go out, and just the fraction is carried over.
        const uint32 times = std::min<uint32>(mRepeatAccum >> 16, 10);
        mRepeatAccum &= 0xFFFF;
        for (uint32 i = 0; i < times && bytes; ++i)
            PutBlock(data, bytes);
    } else {
        ++mStatus.mOverflowCount;
    }
}

IQVAudioOutput* QVCreateAudioOutput(std::unique_ptr<IQVAudioHostStream> host) {
    return new QVAudioOutputSDL3(std::move(host));
}

IQVAudioOutput* QVCreateAudioOutput() {
    return QVCreateAudioOutput(QVCreateAudioHostStreamSDL());
}
