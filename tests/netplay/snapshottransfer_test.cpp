// The chunked transfer: the sender's window, re-sends and retry budget, the receiver's checks of
// a peer's announced geometry, and a whole transfer over a lossy path.

#include <netplay/netplayprotocol.h>
#include <netplay/snapshottransfer.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace QVNetplay;

namespace {

// Tests the sending and the receiving half of a chunked snapshot transfer, first apart and then
// joined by a path that loses chunks and acknowledgements. The tests pass the clock in:
// NextOutgoing either hands out a chunk or reports that nothing is due at that time, and
// OnAckReceived moves the window on. A receiver has to be begun with the announced counts before
// it takes chunks. The last test also runs each chunk through the wire encoding and compares the
// rebuilt bytes with the source.
std::vector<uint8> Pattern(size_t n) {
    std::vector<uint8> v(n);
    // The product alone repeats every 256 bytes, because 7 * 256 is 0 modulo 256. Adding i >> 8
    // makes bytes 0 and 256 differ (0 and 1), so a chunk stored at the wrong offset shows in a
    // comparison.
    for (size_t i = 0; i < n; ++i)
        v[i] = (uint8)(i * 7 + (i >> 8));
    return v;
}

// The count is the size divided by 1200, rounded up, and the last chunk takes the rest: 5000 bytes
// give four chunks of 1200 and one of 200, while 2400 give exactly two.
TEST(SnapshotSender, ChunkGeometry) {
    struct Case {
        size_t size;
        uint32 chunks;
        uint32 lastLength;
    };
    for (const Case& c : {Case{1, 1, 1}, Case{1200, 1, 1200}, Case{1201, 2, 1}, Case{2400, 2, 1200}, Case{5000, 5, 200}}) {
        const std::vector<uint8> data = Pattern(c.size);
        SnapshotSender s;
        // The payloads handed out later point into this buffer, so it has to outlive the sender's
        // use of it.
        s.Begin(data.data(), data.size());
        EXPECT_EQ(s.state, SnapshotSender::kSending);
        ASSERT_EQ(s.chunkCount, c.chunks) << c.size;
        NetSnapChunk chunk;
        for (uint32 i = 0; i < c.chunks; ++i) {
            ASSERT_TRUE(s.NextOutgoing(chunk, 1000)) << c.size;
            EXPECT_EQ(chunk.magic, kMagicSnapChunk);
            EXPECT_EQ(chunk.index, i);
            EXPECT_EQ(chunk.totalChunks, c.chunks);
            EXPECT_EQ(chunk.length, i + 1 == c.chunks ? c.lastLength : 1200u);
            EXPECT_EQ(chunk.payload, data.data() + i * 1200);  // no copy
        }
        // All chunks are in flight and none has waited long enough for a re-send: false means
        // nothing is due, not that the transfer is done.
        EXPECT_FALSE(s.NextOutgoing(chunk, 1000));
    }
    SnapshotSender empty;
    empty.Begin(nullptr, 10);
    EXPECT_EQ(empty.state, SnapshotSender::kDone);
    const uint8 one = 1;
    empty.Begin(&one, 0);
    EXPECT_EQ(empty.state, SnapshotSender::kDone);
    EXPECT_EQ(empty.chunkCount, 0u);
    NetSnapChunk chunk;
    EXPECT_FALSE(empty.NextOutgoing(chunk, 5));
}

TEST(SnapshotSender, WindowResendsAndRetryBudget) {
    const std::vector<uint8> data = Pattern(40 * 1200);
    SnapshotSender s;
    s.Begin(data.data(), data.size());
    NetSnapChunk chunk;
    for (uint32 i = 0; i < 32; ++i) {
        ASSERT_TRUE(s.NextOutgoing(chunk, 0));
        EXPECT_EQ(chunk.index, i);
    }
    EXPECT_EQ(s.lastSentMs[0], 1u);  // a send at time 0 is kept as 1
    EXPECT_FALSE(s.NextOutgoing(chunk, 100));  // window full, nothing due
    // Chunk 5 is counted, but chunk 0 still holds the window at 0 to 31, so chunk 32 has to wait.
    // Acknowledging chunk 0 moves the window to 1 to 32 and lets exactly one new chunk out.
    s.OnAckReceived(5);
    EXPECT_FALSE(s.NextOutgoing(chunk, 100));  // the window starts at the lowest unacknowledged
    s.OnAckReceived(0);
    EXPECT_EQ(s.windowBase, 1u);
    ASSERT_TRUE(s.NextOutgoing(chunk, 100));
    EXPECT_EQ(chunk.index, 32u);  // new chunks before re-sends
    // Chunk 1 was sent at time 0 (kept as 1): due at 501, not at 500.
    EXPECT_FALSE(s.NextOutgoing(chunk, 500));
    ASSERT_TRUE(s.NextOutgoing(chunk, 501));
    EXPECT_EQ(chunk.index, 1u);
    EXPECT_EQ(s.sendCount[1], 2);
    // The re-send renewed chunk 1's time, so the same clock value now gives the next overdue
    // chunk.
    ASSERT_TRUE(s.NextOutgoing(chunk, 501));
    EXPECT_EQ(chunk.index, 2u);
    // Acks out of order and repeated count once.
    s.OnAckReceived(5);
    // Index 99 lies beyond the 40 chunks, so it is ignored; the count stays at 2, for chunks 0 and
    // 5.
    s.OnAckReceived(99);
    EXPECT_EQ(s.ackedCount, 2u);

    // Ten sends of one chunk, then the due eleventh fails the transfer.
    SnapshotSender r;
    r.Begin(data.data(), 1000);
    uint64 now = 1000;
    // Sends fall at 1000, 1500 and so on up to 5500. Each one restarts the 500 ms wait, so 499 ms
    // later nothing is due.
    for (int send = 1; send <= 10; ++send) {
        ASSERT_TRUE(r.NextOutgoing(chunk, now)) << send;
        EXPECT_EQ(r.sendCount[0], send);
        EXPECT_FALSE(r.NextOutgoing(chunk, now + 499));
        now += 500;
    }
    // The tenth send does not fail the transfer by itself. The change to kFailed happens inside
    // the NextOutgoing call that finds the chunk due again, so a caller has to keep polling to
    // learn of it.
    EXPECT_EQ(r.state, SnapshotSender::kSending);
    EXPECT_FALSE(r.NextOutgoing(chunk, now));
    EXPECT_EQ(r.state, SnapshotSender::kFailed);
    r.OnAckReceived(0);
    EXPECT_EQ(r.state, SnapshotSender::kFailed);

    SnapshotSender f;
    f.Begin(data.data(), data.size());
    f.OnAckReceived(3);
    // Only chunk 3 of 40 was acknowledged, yet the count and the window base both jump to 40, as
    // they would after a full transfer.
    f.ForceDone();
    EXPECT_EQ(f.state, SnapshotSender::kDone);
    EXPECT_EQ(f.ackedCount, 40u);
    EXPECT_EQ(f.windowBase, 40u);
}

NetSnapChunk Chunk(uint32 index, uint32 total, uint32 length, const uint8* payload) {
    NetSnapChunk c{};
    c.magic = kMagicSnapChunk;
    c.index = index;
    c.totalChunks = total;
    c.length = length;
    c.payload = payload;
    return c;
}

TEST(SnapshotReceiver, RefusesWhatDoesNotFitTheAnnouncedGeometry) {
    const std::vector<uint8> data = Pattern(3000);
    SnapshotReceiver r;
    EXPECT_FALSE(r.OnChunk(Chunk(0, 0, 0, nullptr)));  // not begun
    ASSERT_TRUE(r.Begin(3, 3000, kMaxGameDataBytes));
    EXPECT_EQ(r.bytes, std::vector<uint8>(3000, 0));
    struct Case {
        NetSnapChunk chunk;
        bool accepted;
    };
    // The cases share one receiver, so their order matters: the refused ones must leave no trace
    // in receivedCount, and the repeat must follow the first copy of chunk 0. Its payload starts
    // one byte later, so storing it would spoil the final comparison.
    for (const Case& c : {
             Case{Chunk(3, 3, 600, data.data()), false},             // index beyond the count
             Case{Chunk(0, 4, 1200, data.data()), false},            // another total
             Case{Chunk(1, 3, 1199, data.data() + 1200), false},     // a middle chunk short
             Case{Chunk(2, 3, 601, data.data() + 2400), false},      // past the end
             Case{Chunk(0, 3, 1200, nullptr), false},                // no payload
             Case{Chunk(2, 3, 600, data.data() + 2400), true},       // the last, shorter
             Case{Chunk(0, 3, 1200, data.data()), true},
             Case{Chunk(0, 3, 1200, data.data() + 1), true},         // a repeat: accepted, not stored
         })
        EXPECT_EQ(r.OnChunk(c.chunk), c.accepted) << c.chunk.index << " " << c.chunk.length;
    EXPECT_EQ(r.receivedCount, 2u);
    EXPECT_FALSE(r.IsComplete());
    EXPECT_TRUE(r.OnChunk(Chunk(1, 3, 1200, data.data() + 1200)));
    EXPECT_TRUE(r.IsComplete());
    EXPECT_EQ(r.bytes, data);

    // A chunk starting past the end of what was announced.
    SnapshotReceiver odd;
    ASSERT_TRUE(odd.Begin(1, 0, 100) == false);
    // Chunk 1 starts at 1200, which leaves 100 bytes: a length of 200 would end at 1400 and is
    // refused, 100 fits exactly.
    ASSERT_TRUE(odd.Begin(2, 1300, kMaxResyncStateBytes));
    EXPECT_FALSE(odd.OnChunk(Chunk(1, 2, 200, data.data())));
    EXPECT_TRUE(odd.OnChunk(Chunk(1, 2, 100, data.data())));
}

TEST(SnapshotReceiver, BeginRefusesSizesPastTheCapsAndCountsThatDoNotFit) {
    struct Case {
        uint32 chunks, bytes, cap;
        bool ok;
    };
    // 1201 bytes need two chunks, so one and three are both refused. For the large sizes
    // SnapshotChunkCount supplies the matching count, so the cap alone decides; a size equal to
    // the cap still passes.
    for (const Case& c : {Case{0, 0, kMaxGameDataBytes, true}, Case{1, 1, kMaxGameDataBytes, true},
                          Case{2, 1201, kMaxGameDataBytes, true}, Case{1, 1201, kMaxGameDataBytes, false},
                          Case{3, 1201, kMaxGameDataBytes, false}, Case{0, 5, kMaxGameDataBytes, false},
                          Case{SnapshotChunkCount(32u << 20), 32u << 20, kMaxGameDataBytes, true},
                          Case{SnapshotChunkCount((32u << 20) + 1), (32u << 20) + 1, kMaxGameDataBytes, false},
                          Case{SnapshotChunkCount(16u << 20), 16u << 20, kMaxResyncStateBytes, true},
                          Case{SnapshotChunkCount((16u << 20) + 1), (16u << 20) + 1, kMaxResyncStateBytes, false},
                          Case{SnapshotChunkCount(0xFFFFFFFFu), 0xFFFFFFFFu, kMaxGameDataBytes, false}}) {
        SnapshotReceiver r;
        EXPECT_EQ(r.Begin(c.chunks, c.bytes, c.cap), c.ok) << c.chunks << " " << c.bytes;
        EXPECT_EQ(r.bytes.size(), c.ok ? c.bytes : 0u);
    }
    EXPECT_EQ(kMaxGameDataBytes, 32u * 1024 * 1024);
    EXPECT_EQ(kMaxResyncStateBytes, 16u * 1024 * 1024);

    SnapshotReceiver a;
    const std::vector<uint8> data = Pattern(10);
    EXPECT_FALSE(a.AdoptBytes(nullptr, 4));
    ASSERT_TRUE(a.AdoptBytes(data.data(), data.size()));
    EXPECT_TRUE(a.IsComplete());
    EXPECT_EQ(a.bytes, data);
    EXPECT_FALSE(a.AdoptBytes(data.data(), 9));
}

TEST(SnapshotTransfer, WholeTransferOverALossyPath) {
    const std::vector<uint8> data = Pattern(100 * 1200 + 77);
    SnapshotSender s;
    s.Begin(data.data(), data.size());
    SnapshotReceiver r;
    ASSERT_TRUE(r.Begin(s.chunkCount, (uint32)data.size(), kMaxGameDataBytes));
    // A send is confirmed about 0.7 * 0.7 = 49 times in 100, so a chunk has roughly a 0.1 percent
    // chance (0.51 to the tenth power) of using up its ten sends. The fixed seed makes every run
    // alike; another seed or a changed order of draws could end in kFailed.
    std::mt19937 rng(3);
    uint8 wire[kMaxInnerPacketSize];
    for (uint64 now = 1; now < 200000 && s.state == SnapshotSender::kSending; now += 10) {
        NetSnapChunk out;
        for (int burst = 0; burst < 8 && s.NextOutgoing(out, now); ++burst) {
            const size_t n = EncodeSnapChunk(out, wire, sizeof wire);
            ASSERT_GT(n, 0u);
            if (rng() % 100 < 30)
                continue;  // the chunk is lost
            NetSnapChunk in;
            ASSERT_EQ(DecodeSnapChunk(wire, n, in), DecodeResult::Ok);
            ASSERT_TRUE(r.OnChunk(in));
            if (rng() % 100 >= 30)
                s.OnAckReceived(in.index);  // the acknowledgement arrives
        }
    }
    // Acknowledgements follow only chunks the receiver accepted, so a sender that is done implies
    // a complete receiver.
    EXPECT_EQ(s.state, SnapshotSender::kDone);
    ASSERT_TRUE(r.IsComplete());
    EXPECT_EQ(r.bytes, data);
    EXPECT_EQ(Crc32(r.bytes.data(), r.bytes.size()), Crc32(data.data(), data.size()));
}

}  // namespace
