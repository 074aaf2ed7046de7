/*
 * Turns level changes into timed steps and passes them to the mixer in blocks. SetOutput queues
 * differences in time order, and WriteAudio hands over those that fall before the block's end,
 * leaving later ones queued. Both compare times by signed difference, so the cycle counter may
 * wrap.
 */
#include <chips/audio/music/audiorawsource.h>

#include <algorithm>

QVAudioRawSource::~QVAudioRawSource() {
    Shutdown();
}

void QVAudioRawSource::Init(IQVAudioMixer* mixer) {
    mpMixer = mixer;
    mixer->AddSyncAudioSource(this);
}

void QVAudioRawSource::Shutdown() {
    if (mpMixer) {
        mpMixer->RemoveSyncAudioSource(this);
        mpMixer = nullptr;
    }
}

void QVAudioRawSource::SetOutput(uint32 time, float level) {
    const float delta = level - mLevel;
    if (delta == 0.0f)
        return;
    mLevel = level;
    // A time at or before the last pending edge is folded into that edge, which keeps the queue
    // sorted. Going from 0 to 0.5 and then 0.2 at cycle 100 leaves one edge of +0.2.
    if (mReadIndex < mEdges.size() && (sint32)(mEdges.back().mTime - time) >= 0)
        mEdges.back().mValue += delta;
    else
        mEdges.push_back({time, delta});
}

void QVAudioRawSource::WriteAudio(const QVSyncAudioMixInfo& mixInfo) {
    const uint32 start = (uint32)mixInfo.mStartTime;
    const uint32 end = start + 28 * mixInfo.mCount;

    QVSyncAudioEdge* first = mEdges.data() + mReadIndex;
    QVSyncAudioEdge* last = mEdges.data() + mEdges.size();
    // Late edges move to the block's start rather than being dropped, since losing a step would
    // shift every later level.
    for (QVSyncAudioEdge* e = first; e != last && (sint32)(e->mTime - start) <= 0; ++e)
        e->mTime = start;

    const QVSyncAudioEdge* split = std::partition_point(
        first, last, [end](const QVSyncAudioEdge& e) { return (sint32)(e.mTime - end) < 0; });
    const size_t n = (size_t)(split - first);
    if (n && mpMixer) {
        mpMixer->GetEdgePlayer()->AddEdges(first, n, mixInfo.mpMixLevels[kQVAudioMix_Other]);
        mReadIndex += (uint32)n;
    }

    // Waiting until over a quarter is read means fewer than three edges are moved for each one
    // removed.
    if (mReadIndex > mEdges.size() / 4) {
        mEdges.erase(mEdges.begin(), mEdges.begin() + mReadIndex);
        mReadIndex = 0;
    }
}
