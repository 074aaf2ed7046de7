// One byte buffer over the datagram path in 1200-byte chunks: a window of at most 32 chunks
// outstanding, an acknowledgement per chunk, a re-send 500 ms after the last send and at most ten
// sends per chunk. The host sends the game data and resynchronisation states; the joiner
// receives them. Chunk i covers bytes i * 1200 up to the end of the data or 1200 bytes on.
#pragma once

#include <base/types.h>
#include <netplay/netplayprotocol.h>

#include <cstddef>
#include <vector>

namespace QVNetplay {

// The most a receiver takes of each kind of transfer.
inline constexpr uint32 kMaxGameDataBytes = 32u << 20;
inline constexpr uint32 kMaxResyncStateBytes = 16u << 20;

inline constexpr uint32 kSnapshotWindowChunks = 32;
inline constexpr uint64 kSnapshotResendMs = 500;
inline constexpr uint8 kSnapshotMaxSends = 10;

constexpr uint32 SnapshotChunkCount(uint64 bytes) {
    return (uint32)((bytes + kSnapChunkPayloadSize - 1) / kSnapChunkPayloadSize);
}

class SnapshotSender {
public:
    enum : uint32 { kNotStarted = 0, kSending = 1, kDone = 2, kFailed = 3 };

    // The bytes stay the caller's and must live until the transfer ends; chunks point into them.
    void Begin(const uint8* bytes, size_t byteCount);
    // The next chunk due at `now`: a new one while the window has room, else the first
    // unacknowledged one last sent at least 500 ms ago. False when none is due, or when a chunk
    // is due for an eleventh send (the transfer then fails).
    bool NextOutgoing(NetSnapChunk& chunk, uint64 now);
    void OnAckReceived(uint32 index);
    void ForceDone();

    const uint8* data = nullptr;
    size_t size = 0;
    uint32 chunkCount = 0;
    std::vector<bool> acked;
    std::vector<uint64> lastSentMs;  // 0: never sent
    std::vector<uint8> sendCount;
    uint32 windowBase = 0;
    uint32 nextNew = 0;
    uint32 ackedCount = 0;
    uint32 state = kNotStarted;
};

class SnapshotReceiver {
public:
    // Refuses (false, nothing begun) more than `maxBytes` or a chunk count that does not fit the
    // byte count: the announced size is a peer's word.
    bool Begin(uint32 chunks, uint32 byteCount, uint32 maxBytes);
    // Stores a chunk that fits the announced geometry; true also for a repeat of a stored one.
    bool OnChunk(const NetSnapChunk& chunk);
    bool AdoptBytes(const uint8* data, size_t size);
    bool IsComplete() const { return chunkCount != 0 && receivedCount == chunkCount; }

    std::vector<uint8> bytes;
    std::vector<bool> received;
    uint32 chunkCount = 0;
    uint32 byteCount = 0;
    uint32 receivedCount = 0;
};

}  // namespace QVNetplay
