// The contracts between the host audio output and everything that makes or hears sound: the
// output that the simulator and POKEY drive, the mixer through which devices attach sources,
// synchronous sources (mixed in step with emulated time), asynchronous sources (mixed at the
// output's pace), edge buffers of level steps, stock-sample players and the taps that receive
// the mix. Levels are floats of nominal range +-1; one mixing sample spans 28 machine cycles.
#pragma once

#include <base/refcount.h>
#include <base/types.h>
#include <base/vector.h>

#include <cstddef>

class QVScheduler;
class QVAudioSamplePool;

// Mix category of a sound group or source; the output keeps one level per category.
enum QVAudioMix : uint32 {
    kQVAudioMix_Drive = 0,     // disk drive sounds, default 0.8
    kQVAudioMix_Covox = 1,     // 1.0
    kQVAudioMix_Modem = 2,     // modem line sounds, 0.7
    kQVAudioMix_Cassette = 3,  // 0.5
    kQVAudioMix_Other = 4,     // console speaker, raw level sources, add-on chips, 1.0
    kQVAudioMixCount = 5,
};

// One mixing block.
struct QVSyncAudioMixInfo {
    uint64 mStartTime;  // machine cycle of the first sample
    uint32 mCount;      // samples
    // Emulated span in cycles: 28 x count for synchronous mixing; at host rate it stays the
    // emulated span while the count is in host samples.
    uint32 mNumCycles;
    float mMixingRate;  // samples per second of the emulated mix
    float* mpLeft;      // sources add count samples
    float* mpRight;     // null while mixing in mono
    const float* mpMixLevels;  // kQVAudioMixCount levels
    // A source may add a constant here instead of to every sample; the output folds the
    // block-to-block change into its integrator.
    float* mpDCLeft;
    float* mpDCRight;
};

using QVAudioAsyncMixInfo = QVSyncAudioMixInfo;

// A level step of the given size at a machine cycle.
struct QVSyncAudioEdge {
    uint32 mTime;
    float mValue;
};

// Steps in producer order, shared by a producer and the edge player: the producer appends and
// hands the buffer over once per block; the player renders and empties it.
class QVSyncAudioEdgeBuffer final : public kqrefcount {
public:
    explicit QVSyncAudioEdgeBuffer(float leftVolume = 1.0f, float rightVolume = 1.0f, const char* debugName = "")
        : mLeftVolume(leftVolume), mRightVolume(rightVolume), mpDebugName(debugName) {}

    kqfastvector<QVSyncAudioEdge> mEdges;
    float mLeftVolume;
    float mRightVolume;
    const char* mpDebugName;
};

// Buffer statistics of the host output.
struct QVUIAudioStatus {
    uint32 mUnderflowCount = 0;
    uint32 mOverflowCount = 0;
    uint32 mDropCount = 0;
    uint32 mMeasuredMin = 0;  // bytes
    uint32 mMeasuredMax = 0;
    uint32 mTargetMin = 0;  // latency target
    uint32 mTargetMax = 0;  // latency target + extra buffer
    double mIncomingRate = 0;  // received POKEY samples per second
    double mExpectedRate = 0;
    double mSamplingRate = 0;  // host
    bool mbStereoMixing = false;
};

// Describes a sound group.
struct QVAudioGroupDesc {
    uint32 mMix = kQVAudioMix_Other;
    // A new sound cuts off the group's sounds that start at or after it (head-step clicks).
    bool mbSupersede = false;
};

struct QVSoundParams {
    uint32 mReserved = 0;
    float mRateFactor = 1.0f;  // 1.0 = the sample's own rate
    float mVolume = 1.0f;
    float mPan = 0.0f;  // -1 left ... +1 right
    bool mbLooping = false;
};

// Kind 0: value is samples per second; 1: samples per mixing sample; other: one sample per
// output sample.
struct QVAudioSoundSamplingRate {
    float mValue = 0;
    int mKind = 0;
};

// A stock sample of the pool, 0 = none.
using QVAudioSampleId = uint32;
// A playing sound: odd numbers from 1 by 2 per player; 0 = no sound started.
using QVSoundId = uint32;

class IQVSyncAudioSource {
public:
    virtual bool RequiresStereoMixingNow() const = 0;
    // Adds the block into the given buffers.
    virtual void WriteAudio(const QVSyncAudioMixInfo& mixInfo) = 0;

protected:
    ~IQVSyncAudioSource() = default;
};

class IQVAudioAsyncSource {
public:
    virtual bool RequiresStereoMixingNow() const = 0;
    // True when it added anything.
    virtual bool WriteAsyncAudio(const QVAudioAsyncMixInfo& mixInfo) = 0;

protected:
    ~IQVAudioAsyncSource() = default;
};

// The filtered mix at the mixing rate, before resampling (right null in mono).
class IQVAudioTap {
public:
    virtual void WriteRawAudio(const float* left, const float* right, uint32 count, uint32 timestamp) = 0;

protected:
    ~IQVAudioTap() = default;
};

// The raw POKEY left block as handed to the output, before anything else is mixed in.
class IQVInternalAudioTap {
public:
    virtual void WriteInternalAudio(const float* samples, uint32 count, uint32 timestamp) = 0;

protected:
    ~IQVInternalAudioTap() = default;
};

// Renders level steps into the mix.
class IQVSyncAudioEdgePlayer {
public:
    virtual void AddEdges(const QVSyncAudioEdge* edges, size_t count, float volume) = 0;
    // Null is ignored; the player keeps a reference until the buffer is rendered.
    virtual void AddEdgeBuffer(QVSyncAudioEdgeBuffer* buffer) = 0;

protected:
    ~IQVSyncAudioEdgePlayer() = default;
};

class IQVAudioSoundGroup {
public:
    virtual int AddRef() = 0;
    // The last release stops the group's sounds.
    virtual int Release() = 0;
    virtual bool IsAnySoundQueued() const = 0;
    virtual void StopAllSounds() = 0;

protected:
    ~IQVAudioSoundGroup() = default;
};

// A registered sample.
class IQVAudioSampleHandle {
public:
    virtual int AddRef() = 0;
    virtual int Release() = 0;

protected:
    virtual ~IQVAudioSampleHandle() = default;
};

// A generated sound (modem tones).
class IQVAudioSampleSource {
public:
    // Adds count samples; offset is the number of samples already played.
    virtual void MixAudio(float* dst, uint32 count, float volume, uint64 offset, float mixingRate) = 0;
    virtual ~IQVAudioSampleSource() = default;
};

// An impulse at a machine cycle, heard as the player's impulse response.
class IQVSyncAudioConvolutionPlayer {
public:
    virtual int AddRef() = 0;
    virtual int Release() = 0;
    virtual void Play(uint32 time, float amplitude) = 0;

protected:
    ~IQVSyncAudioConvolutionPlayer() = default;
};

// Plays stock, registered and generated sounds at exact emulated times. Delays are machine
// cycles after the current 64-bit tick; the length of a generated sound is in mixing samples;
// stop times are 64-bit machine cycles.
class IQVSyncAudioSamplePlayer {
public:
    virtual IQVSyncAudioSource& AsSource() = 0;
    virtual kqrefptr<IQVAudioSampleHandle> RegisterSample(kqvector_view<const sint16> samples,
                                                          const QVAudioSoundSamplingRate& rate, float volume) = 0;
    virtual QVSoundId AddSound(IQVAudioSoundGroup& group, uint32 delay, QVAudioSampleId sampleId, float volume) = 0;
    virtual QVSoundId AddLoopingSound(IQVAudioSoundGroup& group, uint32 delay, QVAudioSampleId sampleId,
                                      float volume) = 0;
    virtual QVSoundId AddSound(IQVAudioSoundGroup& group, uint32 delay, IQVAudioSampleSource* source,
                               IKQRefCount* owner, uint32 length, float volume) = 0;
    virtual QVSoundId AddLoopingSound(IQVAudioSoundGroup& group, uint32 delay, IQVAudioSampleSource* source,
                                      IKQRefCount* owner, float volume) = 0;
    virtual QVSoundId AddSound(IQVAudioSoundGroup& group, uint32 delay, IQVAudioSampleHandle& sample,
                               const QVSoundParams& params) = 0;
    virtual kqrefptr<IQVAudioSoundGroup> CreateGroup(const QVAudioGroupDesc& desc) = 0;
    virtual void ForceStopSound(QVSoundId id) = 0;
    virtual void StopSound(QVSoundId id) = 0;
    virtual void StopSound(QVSoundId id, uint64 time) = 0;
    virtual kqrefptr<IQVSyncAudioConvolutionPlayer> CreateConvolutionPlayer(QVAudioSampleId sampleId) = 0;
    virtual kqrefptr<IQVSyncAudioConvolutionPlayer> CreateConvolutionPlayer(const sint16* samples, uint32 count) = 0;

protected:
    ~IQVSyncAudioSamplePlayer() = default;
};

// Sources stay in registration order; adding a source twice mixes it twice; removing one that
// is not registered does nothing. Sources must be removed before they are destroyed.
class IQVAudioMixer {
public:
    virtual void AddSyncAudioSource(IQVSyncAudioSource* source) = 0;
    virtual void RemoveSyncAudioSource(IQVSyncAudioSource* source) = 0;
    virtual void AddAsyncAudioSource(IQVAudioAsyncSource& source) = 0;
    virtual void RemoveAsyncAudioSource(IQVAudioAsyncSource& source) = 0;
    // The stock-sample player mixed as a level source.
    virtual IQVSyncAudioSamplePlayer* GetSamplePlayer() = 0;
    // The stock-sample player mixed in the step domain together with the edges.
    virtual IQVSyncAudioSamplePlayer* GetEdgeSamplePlayer() = 0;
    virtual IQVSyncAudioEdgePlayer* GetEdgePlayer() = 0;
    // Mixed at the host rate.
    virtual IQVSyncAudioSamplePlayer* GetAsyncSamplePlayer() = 0;
    virtual void AddInternalAudioTap(IQVInternalAudioTap* tap) = 0;
    virtual void RemoveInternalAudioTap(IQVInternalAudioTap* tap) = 0;
    // A counter: while above 0 the POKEY input is replaced by silence.
    virtual void BlockInternalAudio() = 0;
    virtual void UnblockInternalAudio() = 0;

protected:
    ~IQVAudioMixer() = default;
};

class IQVAudioOutput {
public:
    virtual ~IQVAudioOutput() = default;

    // Creates the sample players over the pool; resets the mixing state.
    virtual void Init(QVScheduler& scheduler) = 0;
    // Opens the host device; a failure leaves a silent output that still mixes and records.
    virtual void InitNativeAudio() = 0;
    virtual int GetApi() = 0;
    virtual void SetApi(int api) = 0;
    // At most one tap; null removes it.
    virtual void SetAudioTap(IQVAudioTap* tap) = 0;
    virtual QVUIAudioStatus GetAudioStatus() const = 0;
    virtual IQVAudioMixer& AsMixer() = 0;
    virtual QVAudioSamplePool& GetPool() = 0;
    // The emulated clock, and a factor by which blocks are repeated.
    virtual void SetCyclesPerSecond(double cyclesPerSecond, double rateFactor) = 0;
    virtual bool GetMute() = 0;
    virtual void SetMute(bool mute) = 0;
    virtual float GetVolume() = 0;
    virtual void SetVolume(float volume) = 0;
    // Categories above 4: get returns 1.0, set is ignored.
    virtual float GetMixLevel(QVAudioMix mix) = 0;
    virtual void SetMixLevel(QVAudioMix mix, float level) = 0;
    // Milliseconds, clamped to 10-500.
    virtual int GetLatency() = 0;
    virtual void SetLatency(int ms) = 0;
    virtual int GetExtraBuffer() = 0;
    virtual void SetExtraBuffer(int ms) = 0;
    virtual void SetFiltersEnabled(bool enable) = 0;
    // Nestable.
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    // One POKEY block: right is null without a second POKEY; monoDownmix averages the two;
    // timestamp is the machine cycle of the first sample.
    virtual void WriteAudio(const float* left, const float* right, uint32 count, bool pushAudio, bool monoDownmix,
                            uint64 timestamp) = 0;
    // Bytes estimated to be queued for the host device.
    virtual uint32 GetPipelineLatencyBytes() = 0;
};

// The host audio output (SDL).
IQVAudioOutput* QVCreateAudioOutput();
