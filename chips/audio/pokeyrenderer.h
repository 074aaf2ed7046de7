// The sound renderer of one POKEY: the chip model reports timer underflows (one at a time, or
// as a periodic rule expanded lazily), register writes, init-mode changes, timer resets, the
// console speaker, the cassette line and serial noise, all stamped with machine cycles, and
// ends one block of samples (one per 28 cycles) per frame.
//
// This renderer keeps the fire lists, expands the deferred rules, tracks the polynomial
// counter positions and the flip-flops that save states carry, and frames the blocks, but
// produces silent samples; it can record the calls it receives for inspection.
#pragma once

#include <base/types.h>
#include <base/vector.h>

class QVScheduler;
class IQVSyncAudioSamplePlayer;
class IQVSyncAudioEdgePlayer;
struct QVPokeyTables;
struct QVPokeyAudioLog;

// The renderer's part of POKEY's save state: counter positions and flip-flops.
struct QVSaveStatePokeyRenderer {
    uint8 mPoly4Offset = 0;
    uint8 mPoly5Offset = 0;
    uint16 mPoly9Offset = 0;
    uint32 mPoly17Offset = 0;
    uint8 mOutputFlipFlops = 0x3F;  // bits 0-3 timer flip-flops, bits 4-5 high-pass flip-flops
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

    void SetChannelEnabled(int channel, bool enabled);
    bool IsChannelEnabled(int channel) const { return mbChannelEnabled[channel]; }

    void SetAudioLog(QVPokeyAudioLog* log) { mpAudioLog = log; }
    void RestartAudioLog(bool skipFinalEntry);
    void SetFiltersEnabled(bool enable);
    void SetSpeakerFilterEnabled(bool enable) { mbSpeakerFilterEnabled = enable; }

    void SetInitMode(bool initMode);
    // True when the speaker changed.
    bool SetSpeaker(bool on);
    void SetAudioLine2(int level);
    void ResetTimers();
    void SetAUDCx(int channel, uint8 value);
    void SetAUDCTL(uint8 value);

    // One timer underflow of the channel now.
    void AddChannelEvent(int channel) { mFires[channel].push_back(Now()); }
    // Underflows at first, first + period, ...
    void SetChannelDeferredEvents(int channel, uint32 first, uint32 period);
    // Underflows of the low channel of a joined pair: every period until the high channel's
    // next underflow at reload (then every reloadPeriod), where the low counter restarts and
    // fires reloadOffset later.
    void SetChannelDeferredEventsLinked(int channel, uint32 first, uint32 period, uint32 reload, uint32 reloadPeriod,
                                        uint32 reloadOffset);
    // Expands an active rule up to, not including, time, and ends it.
    void ClearChannelDeferredEvents(int channel, uint32 time);
    bool HasChannelDeferredEvents(int channel) const { return mRules[channel].mbActive; }

    void AddSerialNoisePulse(uint32 time);

    void StartBlock();
    // Sample count in the high 32 bits, machine cycle of the first sample in the low 32 bits.
    uint64 EndBlock(IQVSyncAudioEdgePlayer* edgePlayer);
    const float* GetOutputBuffer() const { return mOutput; }

    // The channel's output flip-flop as last applied.
    int GetChannelOutput(int channel) const { return (mOutputState >> channel) & 1; }

    QVSaveStatePokeyRenderer SaveState() const;
    void LoadState(const QVSaveStatePokeyRenderer& state);

    // Inspection. With fire recording on, fire times stay in the lists until taken; otherwise
    // every block end drops those before it.
    void SetFireRecording(bool enable) { mbRecordFires = enable; }
    // Hands over the channel's fire times up to and including now.
    kqfastvector<uint32> TakeFires(int channel);
    void SetCallRecording(bool enable) { mbRecordCalls = enable; }
    const kqfastvector<QVPokeyRendererCallRecord>& GetCalls() const { return mCalls; }
    void ClearCalls() { mCalls.clear(); }

private:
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

    uint32 Now() const;
    void Record(QVPokeyRendererCall call, int channel, uint32 value, uint32 value2 = 0);
    void ExpandRule(int channel, uint32 limit);
    void FlushTo(uint32 t);
    uint32 PolyPositionAt(int counter, uint32 t) const;

    QVScheduler* mpScheduler = nullptr;
    QVPokeyTables* mpTables = nullptr;
    IQVSyncAudioSamplePlayer* mpSamplePlayer = nullptr;
    QVPokeyAudioLog* mpAudioLog = nullptr;

    bool mbInitMode = true;
    bool mbSpeaker = false;
    bool mbSpeakerFilterEnabled = false;
    bool mbRecordFires = false;
    bool mbRecordCalls = false;
    int mAudioLine2 = 0;
    uint32 mPolyRunMask = 0;
    PolyState mPoly[4];
    uint8 mTimerFlipFlops = 0x0F;
    uint8 mOutputState = 0x30;
    uint8 mAUDC[4] = {};
    uint8 mAUDCTL = 0;
    bool mbChannelEnabled[4] = {true, true, true, true};

    uint32 mRenderedUpTo = 0;
    uint32 mBlockStart = 0;
    uint32 mBlockStartHalf = 0;
    uint32 mLastBlockSamples = 0;

    DeferredRule mRules[4];
    kqfastvector<uint32> mFires[4];
    kqfastvector<QVPokeyRendererCallRecord> mCalls;
    float mOutput[kOutputBufferSize] = {};
};
