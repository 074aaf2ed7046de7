/*
 * Schedules sounds on the scheduler's 64-bit tick and mixes them block by block into float
 * buffers, together with the output of convolution players. An accepted Add call fills a sound
 * taken from the pool, and StartSound enters it in its group and in the pending list. Mix moves it
 * to the active list once it starts before the block's end, and returns it to the pool when it has
 * played out or its stop time is reached. Groups and sounds point at each other without owning, so
 * both links are cut before either goes away. SetRates must come before recorded sounds are added.
 */
#include <chips/audio/audioconvolution.h>
#include <chips/audio/audiosampleplayer.h>

#include <core/scheduler.h>

#include <algorithm>
#include <cmath>
#include <new>

// ---------------------------------------------------------------------------------------------
// Sample buffers and the pool

QVAudioSampleBuffer::QVAudioSampleBuffer(kqvector_view<const sint16> samples, const QVAudioSoundSamplingRate& rate,
                                         float volume)
    : mSampleCount((uint32)samples.size()), mRate(rate), mVolume(volume / 32767.0f) {
    const size_t count = samples.size();
    // Layout: 8 samples of lead, the data, then 8 to 11 zeros. A count of 5 gives a capacity of 24
    // with 11 zeros at the end. They let the interpolating mixer read s[k + 1] at the last sample
    // of a one-shot sound.
    const size_t capacity = (count + 19) & ~(size_t)3;
    mSamples.resize(capacity, 0);
    // The last 8 samples (fewer when the sample is shorter) end just before the first one.
    const size_t lead = std::min<size_t>(count, 8);
    // The lead lets a loop cross its seam without a special case. For 100 samples, indices 0 to 7
    // hold samples 92 to 99 and indices 8 to 99 hold samples 0 to 91, so looping over indices 0 to
    // 99 plays each sample once. Index 100, the interpolation partner of index 99, is sample 92,
    // the same as index 0.
    std::copy(samples.end() - lead, samples.end(), mSamples.begin() + (8 - lead));
    std::copy(samples.begin(), samples.end(), mSamples.begin() + 8);
}

QVAudioSamplePool::QVAudioSamplePool() = default;

QVAudioSamplePool::~QVAudioSamplePool() {
    Shutdown();
}

void QVAudioSamplePool::RegisterStockSample(QVAudioSampleId id, kqvector_view<const sint16> samples, float samplingRate,
                                            float volume) {
    if (!id)
        return;
    if (mStockSamples.size() < id)
        mStockSamples.resize(id);
    // Ids count from 1, with 0 meaning no sample; registering an id again replaces its buffer.
    mStockSamples[id - 1] = new QVAudioSampleBuffer(samples, {samplingRate, 0}, volume);
}

IQVAudioSampleHandle* QVAudioSamplePool::GetStockSample(QVAudioSampleId id) const {
    if (!id || id > mStockSamples.size())
        return nullptr;
    return mStockSamples[id - 1];
}

QVAudioSound* QVAudioSamplePool::AllocateSound() {
    if (!mFreeSounds.empty()) {
        QVAudioSound* sound = mFreeSounds.back();
        mFreeSounds.pop_back();
        return sound;
    }
    mFreeSounds.reserve(mFreeSounds.size() + 1);  // so that freeing it later cannot fail
    return new (mAllocator.Allocate(sizeof(QVAudioSound))) QVAudioSound;
}

void QVAudioSamplePool::FreeSound(QVAudioSound* sound) {
    if (QVAudioSoundGroup* group = sound->mpGroup) {
        auto it = std::find(group->mSounds.begin(), group->mSounds.end(), sound);
        if (it != group->mSounds.end())
            group->mSounds.erase(it);
    }
    if (sound->mpOwner)
        sound->mpOwner->Release();
    // Rebuilding the object in place drops what the last use left behind, so AllocateSound hands
    // out the same freshly constructed state for new and recycled sounds.
    sound->~QVAudioSound();
    new (sound) QVAudioSound;
    mFreeSounds.push_back(sound);
}

void QVAudioSamplePool::Shutdown() {
    mStockSamples.clear();
    // Destroys just the sounds on the free list, then drops the memory behind all of them. A
    // player using this pool has to return its sounds first, which its own Shutdown does.
    for (QVAudioSound* sound : mFreeSounds)
        sound->~QVAudioSound();
    mFreeSounds.clear();
    mAllocator.Clear();
}

// ---------------------------------------------------------------------------------------------
// Groups

QVAudioSoundGroup::QVAudioSoundGroup(QVAudioSamplePlayer* player, const QVAudioGroupDesc& desc)
    : mpPlayer(player), mMix(desc.mMix), mbSupersede(desc.mbSupersede) {}

int QVAudioSoundGroup::Release() {
    const int rc = --mRefCount;
    if (!rc) {
        if (mpPlayer)
            mpPlayer->CleanupGroup(*this);
        delete this;
    }
    return rc;
}

void QVAudioSoundGroup::StopAllSounds() {
    if (mpPlayer)
        mpPlayer->StopGroupSounds(*this);
}

// ---------------------------------------------------------------------------------------------
// Player

QVAudioSamplePlayer::QVAudioSamplePlayer(QVAudioSamplePool& pool, QVScheduler& scheduler)
    : mScheduler(scheduler), mPool(pool) {}

QVAudioSamplePlayer::~QVAudioSamplePlayer() {
    Shutdown();
}

void QVAudioSamplePlayer::Init() {
    mLastMixedEnd = mScheduler.GetTick64();
}

void QVAudioSamplePlayer::Shutdown() {
    // Clients may still hold references to groups, so these are cut loose rather than deleted:
    // with mpPlayer null, a later Release or StopAllSounds no longer reaches this object. Clearing
    // the links first also spares FreeSound the search in each group's list.
    for (QVAudioSoundGroup* group : mGroups) {
        group->mpPlayer = nullptr;
        for (QVAudioSound* sound : group->mSounds)
            sound->mpGroup = nullptr;
        group->mSounds.clear();
    }
    mGroups.clear();
    for (QVAudioSound* sound : mPending)
        FreeSound(sound);
    for (QVAudioSound* sound : mActive)
        FreeSound(sound);
    mPending.clear();
    mActive.clear();
    mStereoCount = 0;

    // The member list is emptied before the players are shut down, so a RemoveConvolutionPlayer
    // call made during the loop finds nothing and cannot release a player twice. Release gives
    // back the reference taken in AddConvolutionPlayer.
    const kqfastvector<QVAudioConvolutionPlayer*> players(std::move(mConvolutionPlayers));
    mConvolutionPlayers.clear();
    for (QVAudioConvolutionPlayer* player : players) {
        player->Shutdown();
        player->Release();
    }
}

void QVAudioSamplePlayer::SetRates(float samplesPerSecond, float samplesPerMixSample, double samplesPerCycle) {
    // AddSound turns the first two rates into a fixed step, so changing them affects only sounds
    // added later; the cycle rate is read at each conversion and takes effect at once.
    mSamplesPerSecond = samplesPerSecond;
    mSamplesPerMixSample = samplesPerMixSample;
    mSamplesPerCycle = samplesPerCycle;
}

sint64 QVAudioSamplePlayer::RoundCycles(sint64 cycles) const {
    // Halves round up on both sides of zero: at 0.5 samples per cycle, 3 cycles give 2 and -3
    // cycles give -1.
    return (sint64)std::floor((double)cycles * mSamplesPerCycle + 0.5);
}

uint32 QVAudioSamplePlayer::TickDeltaToSampleDelta(uint32 cycles) const {
    return (uint32)RoundCycles(cycles);
}

kqrefptr<IQVAudioSampleHandle> QVAudioSamplePlayer::RegisterSample(kqvector_view<const sint16> samples,
                                                                   const QVAudioSoundSamplingRate& rate,
                                                                   float volume) {
    return kqrefptr<IQVAudioSampleHandle>(new QVAudioSampleBuffer(samples, rate, volume));
}

QVSoundId QVAudioSamplePlayer::AddStockSound(IQVAudioSoundGroup& group, uint32 delay, QVAudioSampleId sampleId,
                                             float volume, bool looping) {
    IQVAudioSampleHandle* handle = mPool.GetStockSample(sampleId);
    if (!handle)
        return 0;
    QVSoundParams params;
    params.mVolume = volume;
    params.mbLooping = looping;
    return AddSound(group, delay, *handle, params);
}

QVSoundId QVAudioSamplePlayer::AddSound(IQVAudioSoundGroup& group, uint32 delay, QVAudioSampleId sampleId,
                                        float volume) {
    return AddStockSound(group, delay, sampleId, volume, false);
}

QVSoundId QVAudioSamplePlayer::AddLoopingSound(IQVAudioSoundGroup& group, uint32 delay, QVAudioSampleId sampleId,
                                               float volume) {
    return AddStockSound(group, delay, sampleId, volume, true);
}

QVSoundId QVAudioSamplePlayer::AddSound(IQVAudioSoundGroup& group, uint32 delay, IQVAudioSampleSource* source,
                                        IKQRefCount* owner, uint32 length, float volume) {
    const uint64 start = mScheduler.GetTick64() + delay;
    QVAudioSound* sound = mPool.AllocateSound();
    sound->mLeftVolume = sound->mRightVolume = volume;
    sound->mLength = length;
    sound->mStep = (uint64)1 << 32;
    sound->mbNoResampling = true;
    sound->mpSource = source;
    sound->mpOwner = owner;
    // The pool releases this reference when it frees the sound. The source itself is not counted,
    // so the owner, or the caller if there is none, has to keep it alive.
    if (owner)
        owner->AddRef();
    // Length 0 means endless, which is how AddLoopingSound uses this overload. Otherwise the stop
    // lies 28 ticks per sample after the start, 28000 for a length of 1000; the cast keeps the
    // product from overflowing 32 bits.
    if (length) {
        sound->mbStopScheduled = true;
        sound->mStopTime = start + 28 * (uint64)length;
    }
    return StartSound(sound, static_cast<QVAudioSoundGroup&>(group), start);
}

QVSoundId QVAudioSamplePlayer::AddLoopingSound(IQVAudioSoundGroup& group, uint32 delay, IQVAudioSampleSource* source,
                                               IKQRefCount* owner, float volume) {
    return AddSound(group, delay, source, owner, 0, volume);
}

QVSoundId QVAudioSamplePlayer::AddSound(IQVAudioSoundGroup& group, uint32 delay, IQVAudioSampleHandle& sample,
                                        const QVSoundParams& params) {
    QVAudioSampleBuffer& buffer = static_cast<QVAudioSampleBuffer&>(sample);
    // The buffer's volume already contains the factor 1/32767, so this gain also takes 16-bit
    // samples to unit range.
    const float gain = params.mVolume * buffer.mVolume;
    if (fabsf(gain) < 1e-10f)
        return 0;

    // Equal-power pan; centre gives both channels the gain.
    const float c = cosf((params.mPan + 1.0f) * 0.785398163f);
    // At pan -1, c is 1 and s is 0, so left gets 1.414 times the gain and right nothing; at 0 both
    // are about 0.7071 and the factor brings them back to 1. The max keeps rounding from handing
    // sqrtf a negative value.
    const float s = sqrtf(std::max(0.0f, 1.0f - c * c));
    const float left = c * gain * 1.41421356f;
    const float right = s * gain * 1.41421356f;

    float h;
    // h is the number of source samples per output sample: for kind 0, a rate of 22050 in a 44100
    // mix gives 0.5.
    switch (buffer.mRate.mKind) {
        case 0:
            h = buffer.mRate.mValue / mSamplesPerSecond;
            break;
        case 1:
            h = buffer.mRate.mValue * mSamplesPerMixSample;
            break;
        default:
            h = 1.0f;
            break;
    }
    const float r = params.mRateFactor * h;
    const bool direct = fabsf(r - 1.0f) < 1e-5f;
    uint64 step = (uint64)1 << 32;
    if (!direct) {
        const double scaled = (double)r * 4294967296.0 + 0.5;
        // The negated test also rejects NaN. The lower bound keeps the step from being zero, since
        // Mix divides by it; the upper bound keeps it below the sample's length, so a loop needs
        // just one subtraction to wrap.
        if (!(scaled >= (double)(1u << 20)) || scaled >= (double)buffer.mSampleCount * 4294967296.0)
            return 0;
        step = (uint64)scaled;
    }

    const uint64 now = mScheduler.GetTick64();
    QVAudioSound* sound = mPool.AllocateSound();
    sound->mbLooping = params.mbLooping;
    // A loop indexes the buffer from its start, lead included, so its first sample is at 8. A
    // one-shot sound is read through a pointer that Mix has moved past the lead, so it starts at
    // 0.
    sound->mPosition = params.mbLooping ? (uint64)8 << 32 : 0;
    sound->mLength = buffer.mSampleCount;
    sound->mpHandle = &sample;
    sound->mLeftVolume = left;
    sound->mRightVolume = right;
    sound->mbNoResampling = direct;
    sound->mStep = step;
    return StartSound(sound, static_cast<QVAudioSoundGroup&>(group), now + delay);
}

QVSoundId QVAudioSamplePlayer::StartSound(QVAudioSound* sound, QVAudioSoundGroup& group, uint64 start) {
    const QVSoundId id = mNextId;
    mNextId += 2;
    sound->mId = id;

    // Drops sounds from the back of the group that would start at or after the new one. With
    // sounds at 1000 and 2000, a new one at 1500 removes the second and keeps the first. The loop
    // advances because ForceStopSound also unlinks the sound from this list.
    if (group.mbSupersede) {
        while (!group.mSounds.empty()) {
            QVAudioSound* last = group.mSounds.back();
            if (last->mStartTime < start)
                break;
            ForceStopSound(last->mId);
        }
    }

    sound->mpGroup = &group;
    sound->mMix = group.mMix;
    sound->mStartTime = start;
    try {
        group.mSounds.push_back(sound);
        mPending.push_back(sound);
    } catch (...) {
        // Goes straight to the pool since mStereoCount has not been raised yet; that call also
        // takes the sound out of the group if only the second push failed.
        mPool.FreeSound(sound);
        throw;
    }
    if (sound->mLeftVolume != sound->mRightVolume) {
        sound->mbStereo = true;
        ++mStereoCount;
    }
    return id;
}

kqrefptr<IQVAudioSoundGroup> QVAudioSamplePlayer::CreateGroup(const QVAudioGroupDesc& desc) {
    // Reserving first means that push_back cannot throw and leak the new group. The list does not
    // own: a group leaves it through CleanupGroup when its last reference goes.
    mGroups.reserve(mGroups.size() + 1);
    QVAudioSoundGroup* group = new QVAudioSoundGroup(this, desc);
    mGroups.push_back(group);
    kqrefptr<IQVAudioSoundGroup> ref(group);
    group->Release();  // the new group's own count of 1 now belongs to ref
    return ref;
}

void QVAudioSamplePlayer::FreeSound(QVAudioSound* sound) {
    if (sound->mbStereo && mStereoCount)
        --mStereoCount;
    mPool.FreeSound(sound);
}

bool QVAudioSamplePlayer::RemoveSound(kqfastvector<QVAudioSound*>& list, QVSoundId id) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i]->mId == id) {
            QVAudioSound* sound = list[i];
            list.erase(list.begin() + i);
            FreeSound(sound);
            return true;
        }
    }
    return false;
}

void QVAudioSamplePlayer::ForceStopSound(QVSoundId id) {
    if (!RemoveSound(mActive, id))
        RemoveSound(mPending, id);
}

void QVAudioSamplePlayer::StopSound(QVSoundId id) {
    StopSound(id, mScheduler.GetTick64());
}

void QVAudioSamplePlayer::StopSoundAt(QVAudioSound* sound, uint64 time, bool& removed) {
    removed = false;
    // Mix moves mStartTime to the end of each block it has mixed, so this also catches a playing
    // sound whose stop time is already covered. Otherwise the earlier stop wins: one set for 5000
    // stays when 7000 is requested and moves when 3000 is.
    if (sound->mStartTime >= time) {
        removed = true;
    } else if (!sound->mbStopScheduled || sound->mStopTime > time) {
        sound->mbStopScheduled = true;
        sound->mStopTime = time;
    }
}

void QVAudioSamplePlayer::StopSound(QVSoundId id, uint64 time) {
    for (kqfastvector<QVAudioSound*>* list : {&mPending, &mActive}) {
        for (size_t i = 0; i < list->size(); ++i) {
            QVAudioSound* sound = (*list)[i];
            if (sound->mId != id)
                continue;
            bool removed;
            StopSoundAt(sound, time, removed);
            if (removed) {
                list->erase(list->begin() + i);
                FreeSound(sound);
            }
            return;
        }
    }
}

void QVAudioSamplePlayer::StopGroupSounds(QVAudioSoundGroup& group) {
    const uint64 now = mScheduler.GetTick64();
    // Stopping may free sounds, which unlinks them from the group: work on a copy.
    const kqfastvector<QVAudioSound*> sounds(group.mSounds);
    // The links are cut before stopping because a sound that has begun may stay active until the
    // next Mix, by which time the group may have been deleted through Release.
    for (QVAudioSound* sound : sounds)
        sound->mpGroup = nullptr;
    group.mSounds.clear();
    for (QVAudioSound* sound : sounds)
        StopSound(sound->mId, now);
}

void QVAudioSamplePlayer::CleanupGroup(QVAudioSoundGroup& group) {
    StopGroupSounds(group);
    auto it = std::find(mGroups.begin(), mGroups.end(), &group);
    if (it != mGroups.end())
        mGroups.erase(it);
    group.mpPlayer = nullptr;
}

kqrefptr<IQVSyncAudioConvolutionPlayer> QVAudioSamplePlayer::CreateConvolutionPlayer(QVAudioSampleId sampleId) {
    // Players for the same stock sample are shared. Id 0 is excluded because it marks players made
    // from a raw sample array.
    for (QVAudioConvolutionPlayer* player : mConvolutionPlayers)
        if (sampleId && player->GetSampleId() == sampleId)
            return kqrefptr<IQVSyncAudioConvolutionPlayer>(player);

    const QVAudioSampleBuffer* sample = static_cast<const QVAudioSampleBuffer*>(mPool.GetStockSample(sampleId));
    if (!sample)
        return nullptr;
    // Past the leading copy of the last 8 samples.
    return AddConvolutionPlayer(sampleId, sample->mSamples.data() + 8, sample->mSampleCount);
}

kqrefptr<IQVSyncAudioConvolutionPlayer> QVAudioSamplePlayer::CreateConvolutionPlayer(const sint16* samples,
                                                                                     uint32 count) {
    return AddConvolutionPlayer(0, samples, count);
}

kqrefptr<IQVSyncAudioConvolutionPlayer> QVAudioSamplePlayer::AddConvolutionPlayer(QVAudioSampleId sampleId,
                                                                                  const sint16* samples,
                                                                                  uint32 count) {
    if (!mpConvolutionOutput)
        mpConvolutionOutput = new QVAudioConvolutionOutput();

    mConvolutionPlayers.reserve(mConvolutionPlayers.size() + 1);
    QVAudioConvolutionPlayer* player = new QVAudioConvolutionPlayer(sampleId);
    // This reference belongs to the list; the returned pointer holds its own.
    player->AddRef();
    mConvolutionPlayers.push_back(player);
    // The start time is the end of the last mixed block, cut to 32 bits like the time Mix passes
    // to CommitFrame.
    player->Init(*this, *mpConvolutionOutput, samples, count, (uint32)mLastMixedEnd);
    return kqrefptr<IQVSyncAudioConvolutionPlayer>(player);
}

void QVAudioSamplePlayer::RemoveConvolutionPlayer(QVAudioConvolutionPlayer& player) {
    auto it = std::find(mConvolutionPlayers.begin(), mConvolutionPlayers.end(), &player);
    if (it == mConvolutionPlayers.end())
        return;
    mConvolutionPlayers.erase(it);
    player.Shutdown();
    player.Release();
}

// ---------------------------------------------------------------------------------------------
// Mixing

namespace {

// Adds count samples of a recorded sound from buffer index pos (32.32), advancing it.
void MixRecordedAudio(float* left, float* right, const sint16* s, uint32 count, uint64& pos, uint64 step,
                      bool direct, bool looping, uint32 length, float leftGain, float rightGain) {
    const uint64 wrap = (uint64)length << 32;
    for (uint32 i = 0; i < count; ++i) {
        const uint32 k = (uint32)(pos >> 32);
        float v;
        if (direct) {
            v = (float)s[k];
        } else {
            // The fraction as 31 bits: a low half of 0x40000000 becomes 0x20000000, and times
            // 2^-31 that is 0.25.
            const float f = (float)((uint32)pos >> 1) * (1.0f / 2147483648.0f);
            v = (float)s[k] + (float)(s[k + 1] - s[k]) * f;
        }
        left[i] += v * leftGain;
        if (right)
            right[i] += v * rightGain;
        pos += step;
        if (looping && pos >= wrap)
            pos -= wrap;
    }
}

}  // namespace

bool QVAudioSamplePlayer::Mix(const QVSyncAudioMixInfo& mi) {
    const uint64 t0 = mi.mStartTime;
    const uint32 n = mi.mCount;
    const uint64 end = t0 + mi.mNumCycles;
    bool mixed = false;

    // 1. Sounds that start before the end of the block become active.
    for (size_t i = 0; i < mPending.size();) {
        QVAudioSound* sound = mPending[i];
        if (sound->mStartTime >= end) {
            ++i;
            continue;
        }
        mPending.erase(mPending.begin() + i);
        if (sound->mbStopScheduled && sound->mStopTime <= t0)
            FreeSound(sound);
        else
            mActive.push_back(sound);
    }
    if (mPending.empty() && mActive.empty())
        mStereoCount = 0;

    // 2.
    for (size_t i = 0; i < mActive.size();) {
        QVAudioSound* sound = mActive[i];
        // Callers continue without advancing i, because the erase moves the next sound to this
        // index.
        auto remove = [&] {
            mActive.erase(mActive.begin() + i);
            FreeSound(sound);
        };

        if (sound->mbStopScheduled && sound->mStopTime <= t0) {
            remove();
            continue;
        }

        const bool recorded = sound->mpSource == nullptr;
        const uint64 wrap = (uint64)sound->mLength << 32;
        // In contiguous blocks a playing sound has mStartTime equal to t0 and skips this; it
        // applies after a gap or a late add. At step 0x80000000, 10 missed samples move the
        // position by 5.0. The modulo covers a gap that spans several rounds of a loop.
        if (sound->mStartTime < t0) {
            // It started late: skip what it missed.
            const uint64 k = (uint64)RoundCycles((sint64)(t0 - sound->mStartTime));
            sound->mPosition += sound->mbNoResampling ? k << 32 : k * sound->mStep;
            if (sound->mbLooping && sound->mLength) {
                sound->mPosition %= wrap;
            } else if (recorded && sound->mPosition >= wrap) {
                remove();
                continue;
            }
        }

        uint32 first = 0;
        // Rounding can place the start at n; then nothing is mixed and the sound begins with the
        // next block, its position unchanged.
        if (sound->mStartTime >= t0)
            first = (uint32)std::min<uint64>(n, (uint64)RoundCycles((sint64)(sound->mStartTime - t0)));
        uint32 last = n;
        // The difference is positive, as sounds with a stop at or before t0 are gone by now. The
        // lower clamp keeps last - first from wrapping.
        if (sound->mbStopScheduled && sound->mStopTime < end)
            last = (uint32)std::clamp<sint64>(RoundCycles((sint64)(sound->mStopTime - t0)), first, n);

        // Output samples left before the end, unlimited for loops and for length 0. The resampled
        // case is a division rounded up: with 3.0 left and a step of 2.0, offsets 0 and 2 are
        // still inside, so the result is 2.
        uint64 remaining = ~(uint64)0;
        if (!sound->mbLooping && sound->mLength) {
            const uint64 pos = sound->mPosition;
            if (pos >= wrap)
                remaining = 0;
            else if (sound->mbNoResampling)
                remaining = sound->mLength - (pos >> 32);
            else
                remaining = (wrap - pos - 1) / sound->mStep + 1;
        }
        const uint32 count = (uint32)std::min<uint64>(last - first, remaining);

        // Read per block, so level changes reach sounds already playing; an mMix beyond the table
        // gets 1.0 in place of an out-of-range read.
        const float levelGain = sound->mMix < kQVAudioMixCount ? mi.mpMixLevels[sound->mMix] : 1.0f;
        const float leftGain = sound->mLeftVolume * levelGain;
        const float rightGain = sound->mRightVolume * levelGain;

        if (count) {
            mixed = true;
            if (recorded) {
                const QVAudioSampleBuffer& buffer = static_cast<const QVAudioSampleBuffer&>(*sound->mpHandle);
                const sint16* s = buffer.mSamples.data() + (sound->mbLooping ? 0 : 8);
                const uint64 step = sound->mbNoResampling ? (uint64)1 << 32 : sound->mStep;
                MixRecordedAudio(mi.mpLeft + first, mi.mpRight ? mi.mpRight + first : nullptr, s, count,
                                 sound->mPosition, step, sound->mbNoResampling, sound->mbLooping, sound->mLength,
                                 leftGain, rightGain);
            } else {
                const uint64 offset = sound->mPosition >> 32;
                // Both channel calls get the same offset and the position moves on once after
                // them, so a source has to derive its output from the offset for the channels to
                // match.
                sound->mpSource->MixAudio(mi.mpLeft + first, count, leftGain, offset, mi.mMixingRate);
                if (mi.mpRight)
                    sound->mpSource->MixAudio(mi.mpRight + first, count, leftGain, offset, mi.mMixingRate);
                sound->mPosition += (uint64)count << 32;
            }
        }

        // Marks the sound as mixed up to here: the next block resumes from this time, and
        // StopSoundAt compares against it.
        sound->mStartTime = end;
        if ((sound->mbStopScheduled && sound->mStopTime <= end) ||
            (recorded && !sound->mbLooping && sound->mPosition >= wrap)) {
            remove();
            continue;
        }
        ++i;
    }

    // Every player commits up to the block's end before the shared output is added. That output
    // exists from the first AddConvolutionPlayer on and stays in place when players are removed.
    if (mpConvolutionOutput) {
        for (QVAudioConvolutionPlayer* player : mConvolutionPlayers)
            player->CommitFrame((uint32)end);
        if (mpConvolutionOutput->Commit(mi.mpLeft, mi.mpRight, n))
            mixed = true;
    }

    mLastMixedEnd = end;
    return mixed;
}
