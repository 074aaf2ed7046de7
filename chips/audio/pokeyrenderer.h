// The sound renderer of one POKEY: the chip model reports timer underflows (one at a time, or
// as a periodic rule expanded lazily), register writes, init-mode changes, timer resets, the
// console speaker, the cassette line and serial noise, all stamped with machine cycles, and
// ends one block of samples (one per 28 cycles) per frame.
//
// The renderer replays the reports in time order at half-cycle resolution: it samples the
// polynomial counters at each underflow from the precomputed sequences, applies the high-pass
// flip-flops and volume-only mode, and stores every change of the mixed level as an 8-tap
// band-limited impulse; the block end integrates the impulses into levels. Cost follows the
// number of level changes, not the sample rate.
#pragma once

#include <base/refcount.h>
#include <base/types.h>
#include <base/vector.h>

#include <utility>

class QVScheduler;
class IQVSyncAudioSamplePlayer;
class IQVSyncAudioEdgePlayer;
class IQVAudioSoundGroup;
class IQVSyncAudioConvolutionPlayer;
class QVSyncAudioEdgeBuffer;
class QVLogChannel;
struct QVPokeyTables;

// The renderer's part of POKEY's save state: counter positions and flip-flops.
struct QVSaveStatePokeyRenderer {
    uint8 mPoly4Offset = 0;
    uint8 mPoly5Offset = 0;
    uint16 mPoly9Offset = 0;
    uint32 mPoly17Offset = 0;
    uint8 mOutputFlipFlops = 0x3F;  // bits 0-3 timer flip-flops, bits 4-5 high-pass flip-flops
};

// What the audio monitor reads of the channels: per interval, each channel's volume summed
// over the half-cycles its output was high, and the mixed samples. The owner sets the first
// five fields; the renderer writes the rest.
struct QVPokeyAudioLog {
    uint32 (*mpChannelSums)[4] = nullptr;
    uint32 mMaxRecords = 0;
    uint32 mCyclesPerRecord = 0;
    float* mpMixedSamples = nullptr;
    uint32 mMaxMixedSamples = 0;

    uint32 mFrameLength = 0;           // 30 x cycles per record
    uint32 mHalfCyclesPerRecord = 0;
    uint32 mLastFrameRecordIndex = 0;  // record index at the last restart
    uint32 mMixedSamplePos = 0;
    uint32 mFrameStartTime = 0;  // half-cycles
    uint32 mLastEventTime = 0;   // half-cycles
    uint32 mAccumulated = 0;     // half-cycles in the current record
    uint32 mRecordIndex = 0;
    uint8 mLastMask = 0;
};

enum class QVPokeyRendererCall : uint8 {
    kAUDC,            // channel, value
    kAUDCTL,          // value
    kInitMode,        // value 1 = init mode on
    kResetTimers,
    kSpeaker,         // value 1 = on
    kAudioLine2,      // value = level
    kSerialNoise,     // value = pulse time
    kDeferred,        // channel, value = first fire, value2 = period
    kDeferredLinked,  // channel, value = first fire, value2 = period (reload arguments not kept)
    kClearDeferred,   // channel, value = limit
    kChannelEnabled,  // channel, value
};

struct QVPokeyRendererCallRecord {
    uint32 mTime;
    QVPokeyRendererCall mCall;
    uint8 mChannel;
    uint32 mValue;
    uint32 mValue2;
};

class QVPokeyRenderer {
public:
    static constexpr uint32 kOutputBufferSize = 1536;

    QVPokeyRenderer();
    ~QVPokeyRenderer();

    QVPokeyRenderer(const QVPokeyRenderer&) = delete;
    QVPokeyRenderer& operator=(const QVPokeyRenderer&) = delete;

    void Init(QVScheduler* scheduler, QVPokeyTables* tables, IQVSyncAudioSamplePlayer* samplePlayer);
    void ColdReset();
    // Takes the other renderer's block framing, for a second POKEY joining as stereo partner.
    void SyncTo(const QVPokeyRenderer& other);

    // User mute switch of channel 0-3.
    void SetChannelEnabled(int channel, bool enabled);
    bool IsChannelEnabled(int channel) const { return mbChannelEnabled[channel]; }

    void SetAudioLog(QVPokeyAudioLog* log);
    void RestartAudioLog(bool skipFinalEntry) {
        if (mpAudioLog) [[unlikely]]
            RestartLog(skipFinalEntry);
    }
    // False clears the output integrator.
    void SetFiltersEnabled(bool enable);
    void SetSpeakerFilterEnabled(bool enable) { mbSpeakerFilterEnabled = enable; }

    void SetInitMode(bool initMode);
    // True when the speaker changed.
    bool SetSpeaker(bool on);
    // The cassette audio line.
    void SetAudioLine2(int level);
    void ResetTimers();
    void SetAUDCx(int channel, uint8 value);
    void SetAUDCTL(uint8 value);

    // One timer underflow of the channel now.
    void AddChannelEvent(int channel);
    // Underflows at first, first + period, ...
    void SetChannelDeferredEvents(int channel, uint32 first, uint32 period);
    // Underflows of the low channel of a joined pair: every period until the high channel's
    // next underflow at reload (then every reloadPeriod), where the low counter restarts and
    // fires reloadOffset later.
    void SetChannelDeferredEventsLinked(int channel, uint32 first, uint32 period, uint32 reload, uint32 reloadPeriod,
                                        uint32 reloadOffset);
    // Expands an active rule up to, not including, time, and ends it.
    void ClearChannelDeferredEvents(int channel, uint32 time);
    // ClearChannelDeferredEvents(channel, time), then SetChannelDeferredEvents(channel, first,
    // period).
    void RetimeChannelDeferredEvents(int channel, uint32 time, uint32 first, uint32 period);
    bool HasChannelDeferredEvents(int channel) const { return mRules[channel].mbActive; }

    // A click of the serial line at the cycle.
    void AddSerialNoisePulse(uint32 time);

    // Starts the first block at now (or within one sample of it); EndBlock starts the next.
    void StartBlock();
    // Ends the block and starts the next at once. Sample count in the high 32 bits, machine
    // cycle of the first sample in the low 32 bits. The samples are the first floats of the
    // output buffer until the next EndBlock.
    uint64 EndBlock(IQVSyncAudioEdgePlayer* edgePlayer);
    const float* GetOutputBuffer() const { return mSamples; }

    // The channel's output flip-flop as last applied.
    int GetChannelOutput(int channel) const { return (mOutputState >> channel) & 1; }

    // Renders up to now first, so that the flip-flops include every underflow so far.
    QVSaveStatePokeyRenderer SaveState();
    void LoadState(const QVSaveStatePokeyRenderer& state);

    // Inspection. With fire recording on, every fire time is also kept in a list until taken.
    void SetFireRecording(bool enable) {
        mbRecordFires = enable;
        mSilentRules = kSilentRulesStale;
    }
    // Hands over the recorded fire times up to and including now.
    kqfastvector<uint32> TakeFires(int channel);
    void SetCallRecording(bool enable) { mbRecordCalls = enable; }
    // Off: blocks of silence are integrated sample by sample like any other.
    void SetSilenceShortcut(bool enable) { mbSilenceShortcut = enable; }
    const kqfastvector<QVPokeyRendererCallRecord>& GetCalls() const { return mCalls; }
    void ClearCalls() { mCalls.clear(); }

private:
    enum ChangeType : uint8 {
        kChangeAUDC1 = 0,  // 0-3: AUDC1-4
        kChangeAUDCTL = 4,
        kChangeInitMode = 5,
        kChangeResetTimers = 6,
        kChangeFlush = 7,
    };

    struct ChangeEvent {
        uint32 mTime;
        uint8 mType;
        uint8 mValue;
    };

    struct DeferredRule {
        bool mbActive = false;
        bool mbLinked = false;
        uint32 mNext = 0;
        uint32 mPeriod = 0;
        uint32 mReload = 0;
        uint32 mReloadPeriod = 0;
        uint32 mReloadOffset = 0;
    };

    struct PolyState {
        uint32 mRefTime = 0;
        uint32 mPosition = 0;
    };

    // Processes the fires t with base <= t < base + length, writing one output event for each
    // change of an audible flip-flop; returns the first unprocessed entry.
    using FireRoutine = const uint32* (QVPokeyRenderer::*)(uint32*& dst, const uint32* src, uint32 base,
                                                          uint32 length);
    struct FireRoutineRow {  // [AUDC >> 4]
        FireRoutine mRoutines[16];
        constexpr FireRoutine operator[](size_t i) const { return mRoutines[i]; }
    };
    struct FireRoutineTable {  // [audible][AUDC >> 4]
        FireRoutineRow mRows[2];
        constexpr const FireRoutineRow& operator[](size_t i) const { return mRows[i]; }
    };

    template<int Channel, uint8 Distortion, bool Audible, bool NineBit>
    const uint32* FireTimer(uint32*& dst, const uint32* src, uint32 base, uint32 length);
    template<int Channel, bool NineBit, bool Audible, size_t... I>
    static constexpr FireRoutineRow MakeFireRoutineRow(std::index_sequence<I...>);
    template<int Channel, bool NineBit>
    static constexpr FireRoutineTable MakeFireRoutineTable();
    // One table per channel and counter width (index channel * 2 + nine-bit).
    static const FireRoutineTable kFireRoutines[8];

    uint32 Now() const;
    void Record(QVPokeyRendererCall call, int channel, uint32 value, uint32 value2 = 0) {
        if (mbRecordCalls) [[unlikely]]
            RecordCall(call, channel, value, value2);
    }
    [[gnu::cold, gnu::noinline]] void RecordCall(QVPokeyRendererCall call, int channel, uint32 value, uint32 value2);
    void QueueChange(uint8 type, uint8 value);
    void RestartLog(bool skipFinalEntry);
    void ExpandRule(int channel, uint32 limit);
    [[gnu::noinline]] void ExpandLinkedRule(int channel, uint32 limit);
    [[gnu::noinline]] uint8 SilentRuleMask() const;
    void WalkSilentRule(int channel, uint32 base, uint32 length);
    void AppendFire(int channel, uint32 t);
    void FlushTo(uint32 t);
    [[gnu::noinline]] void FlushChanges(uint32 t);
    void RenderTo(uint32 e);
    [[gnu::cold, gnu::noinline]] void LogMixedSamples(uint32 samples);
    [[gnu::noinline]] void AddNoisePulses(uint32 samples, uint32 now);
    void ApplyChanges(uint32 t);
    void RenderSpan(uint32 end);
    [[gnu::noinline]] void MergeHighPassLatches(int ch, uint32 consumed, size_t pending, uint32 start, uint32 length,
                                                size_t* counts);
    [[gnu::cold, gnu::noinline]] void DropConsumedFires(int ch);
    [[gnu::noinline]] const uint32* MergeChannelEvents(const size_t* counts);
    [[gnu::noinline]] void ResyncOutputs(uint32 start, uint8 resync);
    void UpdateChannelVolume(int channel);
    [[gnu::cold, gnu::noinline]] void RebuildLevels();
    uint8 OutputMask() const;
    void EvaluateOutput(uint32 halfCycleTime);
    void InsertLevel(uint32 halfCycleTime, float level);
    // Integrates the block's impulses into its samples and clears them; returns the
    // integrator's new state.
    float IntegrateBlock(uint32 samples, float keep, float lo, float hi);
    void LogEvent(uint32 halfCycleTime, uint8 mask);
    void LogReevaluation(uint32 halfCycleTime);
    void LogSpanEvents(uint32 start, const uint32* events);
    void TraceSpanEvents(QVLogChannel& channel, uint32 start, const uint32* events);
    uint32 PolyPositionAt(int counter, uint32 t) const;

    // Scheduler and tables.
    QVScheduler* mpScheduler = nullptr;
    QVPokeyTables* mpTables = nullptr;

    bool mbInitMode = true;
    float mIntegrator = 0;
    float mLastLevel = 0;
    // Every impulse from this index on is 0 (0: the block holds no step).
    uint32 mImpulseEnd = 0;
    // Samples known to be 0 at the start of the output buffer.
    uint32 mZeroSamples = 0;
    uint32 mRenderedUpTo = 0;
    int mAudioLine2 = 0;
    bool mbSpeaker = false;
    bool mbSpeakerFilterEnabled = false;

    uint8 mTimerFlipFlops = 0x0F;  // bits 0-3: channels 1-4 as advanced by the timers
    // Bits 0-3: channel flip-flops as last applied to the output; 4, 5: high-pass flip-flops
    // of channels 1 and 2.
    uint8 mOutputState = 0x30;
    uint8 mVolumeOnlyMask = 0;
    uint8 mNonZeroVolumeMask = 0;
    uint8 mVolumeIndex[4] = {};  // AUDC & 15, 0 while muted
    sint32 mMixContribution[4] = {};
    // The mixed level of every output mask (bits 0-3 the channels' outputs), made from the
    // volumes and the tables' mix of version mLevelsVersion (0: to be made again).
    uint32 mLevelsVersion = 0;
    float mLevels[16] = {};

    uint8 mAUDC[4] = {};  // as last written
    uint8 mAUDCTL = 0;
    uint8 mAppliedAUDC[4] = {};  // as of the rendered-up-to time
    uint8 mAppliedAUDCTL = 0;
    bool mbChannelEnabled[4] = {true, true, true, true};

    DeferredRule mRules[4];
    // SilentRuleMask() as of the rules, volumes, AUDC and AUDCTL applied, or kSilentRulesStale.
    static constexpr uint8 kSilentRulesStale = 0xFF;
    uint8 mSilentRules = kSilentRulesStale;
    kqfastvector<ChangeEvent> mChanges;

    uint32 mPolyRunMask = 0;
    const uint8* mpPolyRead[4] = {};  // 4-, 5-, 9- and 17-bit counters
    PolyState mPoly[4];

    uint32 mBlockStart = 0;
    uint32 mBlockStartHalf = 0;
    uint32 mLastBlockSamples = 0;

    QVPokeyAudioLog* mpAudioLog = nullptr;

    kqfastvector<uint32> mFires[4];
    uint32 mFiresConsumed[4] = {};
    kqfastvector<uint32> mEvents[4];
    kqfastvector<uint32> mMerge12;
    kqfastvector<uint32> mMerge34;
    kqfastvector<uint32> mMergeAll;

    kqfastvector<uint32> mNoisePulses;
    float mNoiseAmplitude = 0.12f;

    kqrefptr<QVSyncAudioEdgeBuffer> mpEdgeBuffer;
    IQVSyncAudioSamplePlayer* mpSamplePlayer = nullptr;
    kqrefptr<IQVAudioSoundGroup> mpSoundGroup;
    kqrefptr<IQVSyncAudioConvolutionPlayer> mpConvolutionPlayer;

    bool mbRecordFires = false;
    bool mbRecordCalls = false;
    bool mbSilenceShortcut = true;
    kqfastvector<uint32> mRecordedFires[4];
    kqfastvector<QVPokeyRendererCallRecord> mCalls;

    // The impulses of the block; the block end integrates them into mSamples and clears what
    // it read, so that only the tails past the block are left for the next.
    alignas(16) float mOutput[kOutputBufferSize] = {};
    alignas(16) float mSamples[kOutputBufferSize] = {};
};

