// Short recorded sounds (drive clicks and spindle loops, printer noises, relay clicks) and
// generated ones (modem tones) played at exact emulated times and mixed into the output's
// blocks. The pool holds the stock samples by id and recycles sound records; the output owns
// three players over one pool: mixed as levels, mixed in the step domain with the edges, and
// mixed at the host rate.
#pragma once

#include <base/allocator.h>
#include <base/refcount.h>
#include <base/vector.h>
#include <chips/audio/audiooutput.h>

class QVScheduler;
class QVAudioConvolutionOutput;
class QVAudioConvolutionPlayer;
class QVAudioSamplePlayer;

// A registered sample: a copy of its last 8 samples, the samples, then at least 8 zeros (the
// copy lets a loop wrap without a seam, the zeros let the interpolator read past the end).
class QVAudioSampleBuffer final : public kqrefcounted<IQVAudioSampleHandle> {
public:
    QVAudioSampleBuffer(kqvector_view<const sint16> samples, const QVAudioSoundSamplingRate& rate, float volume);

    uint32 mSampleCount;
    QVAudioSoundSamplingRate mRate;
    float mVolume;  // the registered volume / 32,767
    kqfastvector<sint16> mSamples;
};

class QVAudioSoundGroup;

// One playing or pending sound, drawn from the pool.
struct QVAudioSound {
    QVSoundId mId = 0;
    float mLeftVolume = 0;
    float mRightVolume = 0;
    uint64 mStartTime = 0;  // after each block, the end of that block
    uint64 mStopTime = 0;
    uint64 mPosition = 0;  // 32.32 samples
    uint32 mLength = 0;    // samples, 0 = unlimited
    uint64 mStep = 0;      // 32.32 samples per mixing sample
    uint32 mMix = 0;
    bool mbLooping = false;
    bool mbStopScheduled = false;
    bool mbStereo = false;
    bool mbNoResampling = false;
    IQVAudioSampleSource* mpSource = nullptr;
    kqrefptr<IQVAudioSampleHandle> mpHandle;
    IKQRefCount* mpOwner = nullptr;  // holds a reference
    QVAudioSoundGroup* mpGroup = nullptr;
};

class QVAudioSamplePool {
public:
    QVAudioSamplePool();
    ~QVAudioSamplePool();

    QVAudioSamplePool(const QVAudioSamplePool&) = delete;
    QVAudioSamplePool& operator=(const QVAudioSamplePool&) = delete;

    void RegisterStockSample(QVAudioSampleId id, kqvector_view<const sint16> samples, float samplingRate, float volume);
    // Null for id 0 or beyond the table.
    IQVAudioSampleHandle* GetStockSample(QVAudioSampleId id) const;

    QVAudioSound* AllocateSound();
    // Unlinks it from its group, resets it and keeps it for reuse.
    void FreeSound(QVAudioSound* sound);

    void Shutdown();

private:
    kqvector<kqrefptr<QVAudioSampleBuffer>> mStockSamples;
    kqfastvector<QVAudioSound*> mFreeSounds;
    KQLinearAllocator mAllocator{4096};
};

class QVAudioSoundGroup final : public IQVAudioSoundGroup {
public:
    QVAudioSoundGroup(QVAudioSamplePlayer* player, const QVAudioGroupDesc& desc);

    int AddRef() override { return ++mRefCount; }
    int Release() override;
    bool IsAnySoundQueued() const override { return !mSounds.empty(); }
    void StopAllSounds() override;

    int mRefCount = 1;
    QVAudioSamplePlayer* mpPlayer;  // null once the player has shut down
    uint32 mMix;
    bool mbSupersede;
    kqfastvector<QVAudioSound*> mSounds;  // in start order
};

class QVAudioSamplePlayer final : public IQVSyncAudioSamplePlayer, public IQVSyncAudioSource, public IQVAudioAsyncSource {
public:
    QVAudioSamplePlayer(QVAudioSamplePool& pool, QVScheduler& scheduler);
    ~QVAudioSamplePlayer();

    QVAudioSamplePlayer(const QVAudioSamplePlayer&) = delete;
    QVAudioSamplePlayer& operator=(const QVAudioSamplePlayer&) = delete;

    void Init();
    void Shutdown();
    void SetRates(float samplesPerSecond, float samplesPerMixSample, double samplesPerCycle);
    uint32 TickDeltaToSampleDelta(uint32 cycles) const;

    // IQVSyncAudioSamplePlayer
    IQVSyncAudioSource& AsSource() override { return *this; }
    kqrefptr<IQVAudioSampleHandle> RegisterSample(kqvector_view<const sint16> samples, const QVAudioSoundSamplingRate& rate,
                                                  float volume) override;
    QVSoundId AddSound(IQVAudioSoundGroup& group, uint32 delay, QVAudioSampleId sampleId, float volume) override;
    QVSoundId AddLoopingSound(IQVAudioSoundGroup& group, uint32 delay, QVAudioSampleId sampleId,
                              float volume) override;
    QVSoundId AddSound(IQVAudioSoundGroup& group, uint32 delay, IQVAudioSampleSource* source, IKQRefCount* owner,
                       uint32 length, float volume) override;
    QVSoundId AddLoopingSound(IQVAudioSoundGroup& group, uint32 delay, IQVAudioSampleSource* source,
                              IKQRefCount* owner, float volume) override;
    QVSoundId AddSound(IQVAudioSoundGroup& group, uint32 delay, IQVAudioSampleHandle& sample,
                       const QVSoundParams& params) override;
    kqrefptr<IQVAudioSoundGroup> CreateGroup(const QVAudioGroupDesc& desc) override;
    void ForceStopSound(QVSoundId id) override;
    void StopSound(QVSoundId id) override;
    void StopSound(QVSoundId id, uint64 time) override;
    // A stock sample's player is shared (null for an unregistered id); one made from raw
    // samples is never shared. The first one creates the shared convolution output.
    kqrefptr<IQVSyncAudioConvolutionPlayer> CreateConvolutionPlayer(QVAudioSampleId sampleId) override;
    kqrefptr<IQVSyncAudioConvolutionPlayer> CreateConvolutionPlayer(const sint16* samples, uint32 count) override;
    // Shuts the player down and drops the list's reference.
    void RemoveConvolutionPlayer(QVAudioConvolutionPlayer& player);
    uint32 GetConvolutionPlayerCount() const { return (uint32)mConvolutionPlayers.size(); }

    // IQVSyncAudioSource and IQVAudioAsyncSource
    bool RequiresStereoMixingNow() const override { return mStereoCount != 0; }
    void WriteAudio(const QVSyncAudioMixInfo& mixInfo) override { Mix(mixInfo); }
    bool WriteAsyncAudio(const QVAudioAsyncMixInfo& mixInfo) override { return Mix(mixInfo); }

    // Called by a group.
    void StopGroupSounds(QVAudioSoundGroup& group);
    void CleanupGroup(QVAudioSoundGroup& group);

    uint32 GetActiveSoundCount() const { return (uint32)(mPending.size() + mActive.size()); }

private:
    QVSoundId AddStockSound(IQVAudioSoundGroup& group, uint32 delay, QVAudioSampleId sampleId, float volume,
                            bool looping);
    QVSoundId StartSound(QVAudioSound* sound, QVAudioSoundGroup& group, uint64 start);
    bool Mix(const QVSyncAudioMixInfo& mixInfo);
    void FreeSound(QVAudioSound* sound);
    bool RemoveSound(kqfastvector<QVAudioSound*>& list, QVSoundId id);
    void StopSoundAt(QVAudioSound* sound, uint64 time, bool& removed);
    sint64 RoundCycles(sint64 cycles) const;
    kqrefptr<IQVSyncAudioConvolutionPlayer> AddConvolutionPlayer(QVAudioSampleId sampleId, const sint16* samples,
                                                                 uint32 count);

    QVScheduler& mScheduler;
    QVSoundId mNextId = 1;
    uint64 mLastMixedEnd = 0;
    uint32 mStereoCount = 0;
    kqfastvector<QVAudioSound*> mPending;
    kqfastvector<QVAudioSound*> mActive;
    kqfastvector<QVAudioSoundGroup*> mGroups;
    kqautoptr<QVAudioConvolutionOutput> mpConvolutionOutput;
    kqfastvector<QVAudioConvolutionPlayer*> mConvolutionPlayers;  // each holds a reference
    float mSamplesPerSecond = 20000.0f;
    float mSamplesPerMixSample = 3.1960418f;
    double mSamplesPerCycle = 1.0;
    QVAudioSamplePool& mPool;
};
