/*
 * Queues level steps, either copied singly or held in shared buffers, and mixes them into a block
 * when RenderEdges runs. Copied edges take their volume on entry, while a buffer's edges and
 * volumes are read only at rendering. Three samples past the end of each block are kept and added
 * to the start of the next, so consecutive blocks have to follow each other without a gap in time.
 */
#include <chips/audio/audioedgeplayer.h>

namespace {

// Adds each edge's step, split linearly between the sample it falls in and the next one.
// Edges before the block or more than two samples past it have no effect.
void RenderAudioEdgeList(float* dst, const QVSyncAudioEdge* edges, size_t n, uint32 baseTime, uint32 count,
                         float volume) {
    // The largest d accepted is 28 * count + 55, which gives k = count + 1 and a last write to
    // dst[count + 2], the third spare float. An edge before baseTime wraps to a huge d and is
    // skipped too.
    const uint32 limit = 28 * count + 56;
    constexpr float kInvSampleCycles = 1.0f / 28.0f;
    for (size_t i = 0; i < n; ++i) {
        const uint32 d = edges[i].mTime - baseTime;
        if (d >= limit)
            continue;
        const uint32 k = d / 28;
        const float f = (float)(d % 28) * kInvSampleCycles;
        const float v = edges[i].mValue * volume;
        dst[k] += v * (1.0f - f);
        dst[k + 1] += v * f;
    }
}

}  // namespace

QVSyncAudioEdgePlayer::QVSyncAudioEdgePlayer() = default;

QVSyncAudioEdgePlayer::~QVSyncAudioEdgePlayer() {
    // Buffers queued but never rendered still hold the reference taken in AddEdgeBuffer.
    for (QVSyncAudioEdgeBuffer* buffer : mBuffers)
        buffer->Release();
}

void QVSyncAudioEdgePlayer::AddEdges(const QVSyncAudioEdge* edges, size_t count, float volume) {
    for (size_t i = 0; i < count; ++i)
        mEdges.push_back({edges[i].mTime, edges[i].mValue * volume});
}

void QVSyncAudioEdgePlayer::AddEdgeBuffer(QVSyncAudioEdgeBuffer* buffer) {
    if (!buffer)
        return;
    mBuffers.push_back(buffer);
    buffer->AddRef();
}

bool QVSyncAudioEdgePlayer::IsStereoMixingRequired() const {
    for (const QVSyncAudioEdgeBuffer* buffer : mBuffers) {
        // A buffer heard only on the right does not count: RenderEdges puts its edges into left
        // when there is no right block.
        if (!buffer->mEdges.empty() && buffer->mLeftVolume != 0 && buffer->mLeftVolume != buffer->mRightVolume)
            return true;
    }
    return false;
}

void QVSyncAudioEdgePlayer::RenderEdges(float* left, float* right, uint32 count, uint32 baseTime) {
    // Blocks shorter than three samples still pass the carry on: with count 1, left[1] is cleared
    // in the first round, receives carry 1 in the second and is saved below as the new carry 0.
    for (int i = 0; i < 3; ++i) {
        left[count + i] = 0;
        left[i] += mLeftCarry[i];
        if (right) {
            right[count + i] = 0;
            right[i] += mRightCarry[i];
        }
    }

    RenderAudioEdgeList(left, mEdges.data(), mEdges.size(), baseTime, count, 1.0f);
    if (right)
        RenderAudioEdgeList(right, mEdges.data(), mEdges.size(), baseTime, count, 1.0f);
    mEdges.clear();

    for (size_t i = mBuffers.size(); i-- > 0;) {
        QVSyncAudioEdgeBuffer* buffer = mBuffers[i];
        const QVSyncAudioEdge* edges = buffer->mEdges.data();
        const size_t n = buffer->mEdges.size();
        const float lv = buffer->mLeftVolume;
        const float rv = buffer->mRightVolume;
        if (lv == rv) {
            if (lv != 0) {
                RenderAudioEdgeList(left, edges, n, baseTime, count, lv);
                if (right)
                    RenderAudioEdgeList(right, edges, n, baseTime, count, lv);
            }
        } else {
            if (lv != 0)
                RenderAudioEdgeList(left, edges, n, baseTime, count, lv);
            if (rv != 0)
                RenderAudioEdgeList(right ? right : left, edges, n, baseTime, count, rv);
        }
        // Emptied before Release, which may free the buffer. A buffer queued twice is therefore
        // heard once, as the second visit finds no edges.
        buffer->mEdges.clear();
        buffer->Release();
    }
    mBuffers.clear();

    for (int i = 0; i < 3; ++i) {
        mLeftCarry[i] = left[count + i];
        if (right)
            mRightCarry[i] = right[count + i];
    }
}
