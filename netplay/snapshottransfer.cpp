#include <netplay/snapshottransfer.h>

#include <algorithm>
#include <cstring>

namespace QVNetplay {

void SnapshotSender::Begin(const uint8* bytes, size_t byteCount) {
    data = bytes;
    size = byteCount;
    windowBase = nextNew = ackedCount = 0;
    if (bytes && byteCount > 0) {
        chunkCount = SnapshotChunkCount(byteCount);
        acked.assign(chunkCount, false);
        lastSentMs.assign(chunkCount, 0);
        sendCount.assign(chunkCount, 0);
        state = kSending;
    } else {
        chunkCount = 0;
        acked.clear();
        lastSentMs.clear();
        sendCount.clear();
        state = kDone;
    }
}

bool SnapshotSender::NextOutgoing(NetSnapChunk& chunk, uint64 now) {
    if (state != kSending)
        return false;
    const uint32 windowEnd = std::min(windowBase + kSnapshotWindowChunks, chunkCount);
    uint32 index;
    if (nextNew < windowEnd) {
        index = nextNew;
    } else {
        uint32 i = windowBase;
        for (; i < windowEnd; ++i)
            if (!acked[i] && lastSentMs[i] != 0 && now >= lastSentMs[i] && now - lastSentMs[i] >= kSnapshotResendMs)
                break;
        if (i == windowEnd)
            return false;
        if (sendCount[i] >= kSnapshotMaxSends) {
            state = kFailed;
            return false;
        }
        index = i;
    }
    const size_t start = (size_t)index * kSnapChunkPayloadSize;
    chunk = NetSnapChunk{};
    chunk.magic = kMagicSnapChunk;
    chunk.index = index;
    chunk.totalChunks = chunkCount;
    chunk.length = (uint32)(std::min(start + kSnapChunkPayloadSize, size) - start);
    chunk.payload = data + start;
    lastSentMs[index] = now ? now : 1;
    if (sendCount[index] != 255)
        ++sendCount[index];
    if (index == nextNew)
        ++nextNew;
    return true;
}

void SnapshotSender::OnAckReceived(uint32 index) {
    if (state != kSending || index >= chunkCount || acked[index])
        return;
    acked[index] = true;
    ++ackedCount;
    while (windowBase < chunkCount && acked[windowBase])
        ++windowBase;
    if (ackedCount == chunkCount)
        state = kDone;
}

void SnapshotSender::ForceDone() {
    if (state != kSending)
        return;
    for (uint32 i = windowBase; i < chunkCount; ++i) {
        if (!acked[i]) {
            acked[i] = true;
            ++ackedCount;
        }
    }
    windowBase = chunkCount;
    state = kDone;
}

bool SnapshotReceiver::Begin(uint32 chunks, uint32 count, uint32 maxBytes) {
    if (count > maxBytes || chunks != SnapshotChunkCount(count))
        return false;
    chunkCount = chunks;
    byteCount = count;
    receivedCount = 0;
    bytes.assign(byteCount, 0);
    received.assign(chunkCount, false);
    return true;
}

bool SnapshotReceiver::OnChunk(const NetSnapChunk& chunk) {
    if (chunkCount == 0 || chunk.index >= chunkCount || chunk.totalChunks != chunkCount)
        return false;
    const uint64 start = (uint64)chunk.index * kSnapChunkPayloadSize;
    const uint64 end = start + chunk.length;
    if (start > byteCount || end > byteCount)
        return false;
    if (chunk.index + 1 < chunkCount && chunk.length != kSnapChunkPayloadSize)
        return false;
    if (chunk.length && !chunk.payload)
        return false;
    if (received[chunk.index])
        return true;
    if (chunk.length)
        memcpy(bytes.data() + start, chunk.payload, chunk.length);
    received[chunk.index] = true;
    ++receivedCount;
    return true;
}

bool SnapshotReceiver::AdoptBytes(const uint8* data, size_t size) {
    if (!data)
        return false;
    if (chunkCount == 0) {
        if (size > 0xFFFFFFFFu)
            return false;
        chunkCount = 1;
        byteCount = (uint32)size;
    } else if (size != byteCount) {
        return false;
    }
    bytes.assign(data, data + size);
    received.assign(chunkCount, true);
    receivedCount = chunkCount;
    return true;
}

}  // namespace QVNetplay
