// The CPU history channel on made-up instruction streams: records cross blocks, chunks and the
// ring's wrap with packing on worker threads and on the writer, and read back exactly, effective
// addresses of none included; cursors clamp; reads stop at the end and within what the unpack
// cache holds; a channel goes away with its packing still running. These tests also run under
// ThreadSanitizer (tsan_cpuhistory.sh).
#include <trace/cpuhistorychannel.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace cpuhistorychannel_test {

constexpr uint32 kChunkEntries = QVTraceChannelCPUHistory::kChunkBlocks * QVTraceChannelCPUHistory::kBlockEntries;

// A program-like stream: a loop of twelve instructions whose bytes stay with their address,
// registers that change, halted cycles now and then, effective addresses on some instructions
// (none on the others, so none sits between two), an interrupt mark once in a while.
std::vector<QVCPUHistoryEntry> MakeStream(uint32 count, uint32 seed) {
    std::mt19937 rng(seed);
    std::vector<QVCPUHistoryEntry> v(count);
    uint32 cycle = 0x7FFFFF00u + seed;  // runs across the 32-bit wrap
    uint32 halted = 0;
    for (uint32 i = 0; i < count; ++i) {
        QVCPUHistoryEntry& e = v[i];
        const uint32 slot = i % 12;
        e.mPC = (uint16)(0x2000 + slot * 3 + (i / 5000) * 0x100);
        e.mOpcode[0] = (uint8)(0xA0 + slot);
        e.mOpcode[1] = (uint8)(slot * 17);
        e.mOpcode[2] = (uint8)(0x20 + (i / 5000));
        e.mOpcode[3] = (uint8)rng();
        if (rng() % 97 == 0)
            e.mOpcode[1] = (uint8)rng();  // self-modified
        e.mEA = slot % 3 ? QVCPUHistoryEntry::kNoEffectiveAddress
                         : (slot == 6 ? 0x7FFF0000u + (rng() & 0xFFFF) : 0x100u * slot + (rng() & 7));
        e.mA = (uint8)(i * 3);
        e.mX = (uint8)(slot == 4 ? rng() : i / 7);
        e.mY = (uint8)(i / 300);
        e.mS = (uint8)(0xF0 - slot % 4);
        e.mP = (uint8)(0x30 | (rng() % 5 == 0 ? 0x02 : 0) | (slot == 7 ? 0x80 : 0));
        e.mFlags = (uint8)(QVCPUHistoryEntry::kFlagEmulation | (rng() % 500 == 0 ? QVCPUHistoryEntry::kFlagIRQ : 0));
        e.mGlobalPCBase = i < count / 2 ? 0 : 0x10000;
        e.mB = (uint8)(rng() % 50 == 0 ? rng() : 0);
        e.mD = (uint16)(i / 1000);
        cycle += 2 + rng() % 6;
        if (rng() % 40 == 0) {
            const uint32 stall = 1 + rng() % 30;
            cycle += stall;
            halted += stall;
        }
        e.mCycle = cycle;
        e.mUnhaltedCycle = cycle - halted;
    }
    return v;
}

struct Recording {
    Recording(bool async, uint64 origin = 1000, double spt = 1.0 / 1789772.5)
        : mpChannel(new QVTraceChannelCPUHistory(origin, spt, L"History", QVDebugDisasmMode::k6502, 1, &mTracker,
                                                 async)) {}

    void Add(const std::vector<QVCPUHistoryEntry>& entries, uint64 firstTick = 1000) {
        mpChannel->BeginEvents();
        for (const QVCPUHistoryEntry& e : entries)
            mpChannel->AddEvent(firstTick + (uint32)(e.mCycle - entries[0].mCycle), e);
        mpChannel->EndEvents();
    }

    QVTraceMemoryTracker mTracker;
    kqrefptr<QVTraceChannelCPUHistory> mpChannel;
};

// Every entry from the start, read in the viewer's batches of 256.
std::vector<QVCPUHistoryEntry> ReadAll(QVTraceChannelCPUHistory& c) {
    std::vector<QVCPUHistoryEntry> out;
    const QVTraceChannelCPUHistoryCursor start = c.StartHistoryIteration(0, 0);
    for (;;) {
        const QVCPUHistoryEntry* batch[256];
        const uint32 n = c.ReadHistoryEvents(start, batch, (uint32)out.size(), 256);
        if (!n)
            break;
        for (uint32 i = 0; i < n; ++i)
            out.push_back(*batch[i]);
    }
    return out;
}

void ExpectSameEntries(const std::vector<QVCPUHistoryEntry>& got, const std::vector<QVCPUHistoryEntry>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(memcmp(&got[i], &expected[i], sizeof(QVCPUHistoryEntry)), 0) << "entry " << i;
}

TEST(CPUHistoryChannel, EntriesReadBackAcrossChunksAndTheRingsWrap) {
    const struct {
        uint32 mCount;
        bool mbAsync;
    } cases[] = {
        {1, false},
        {64, false},                          // one block, in the ring
        {kChunkEntries, true},                // the first chunk full, not yet packing
        {kChunkEntries + 1, true},            // its packing starts with block 256
        {kChunkEntries + 1, false},
        {4 * kChunkEntries + 777, false},     // the writer packs the oldest chunk when it wraps
        {4 * kChunkEntries + 777, true},
        {9 * kChunkEntries + 5, true},        // around the ring twice
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.mCount << (k.mbAsync ? " async" : " deferred"));
        const std::vector<QVCPUHistoryEntry> stream = MakeStream(k.mCount, k.mCount);
        Recording r(k.mbAsync);
        r.Add(stream);
        QVTraceChannelCPUHistory& c = *r.mpChannel;
        EXPECT_EQ(c.GetEventCount(), k.mCount);
        EXPECT_FALSE(c.IsEmpty());
        ExpectSameEntries(ReadAll(c), stream);

        // The chunks whose packing started are packed: 256 to 2,304 bytes a block.
        const uint64 packedBlocks = (uint64)(k.mCount - 1) / kChunkEntries * QVTraceChannelCPUHistory::kChunkBlocks;
        EXPECT_GE(c.GetTraceSize(), packedBlocks * QVTraceChannelCPUHistory::kMinPackedBlockSize);
        EXPECT_LE(c.GetTraceSize(), packedBlocks * QVTraceChannelCPUHistory::kMaxPackedBlockSize);
        EXPECT_EQ(c.GetTraceSize() == 0, packedBlocks == 0);
        EXPECT_EQ(r.mTracker.GetBytes(), c.GetTraceSize());

        // The duration is the time of the last entry.
        const QVTraceChannelCPUHistoryCursor start = c.StartHistoryIteration(0, 0);
        EXPECT_EQ(c.GetDuration(), c.GetEventTime(start, k.mCount - 1));
        EXPECT_NEAR(c.GetDuration(), (double)(uint32)(stream.back().mCycle - stream[0].mCycle) / 1789772.5, 1e-9);
        EXPECT_EQ(c.GetEventTime(start, k.mCount + 50), c.GetDuration());  // past the end: the last
    }
}

// A record without an effective address between two with one keeps none, and the next keeps its
// own; the packed form predicts the address from the last record that had one.
TEST(CPUHistoryChannel, EffectiveAddressOfNoneBetweenAddresses) {
    std::vector<QVCPUHistoryEntry> stream = MakeStream(kChunkEntries + 1, 5);
    const uint32 pattern[] = {0x1234, 0xFFFFFFFF, 0x1234, 0x5678, 0xFFFFFFFF, 0xFFFFFFFF, 0x5679, 0, 0xFFFFFFFF};
    for (uint32 i = 0; i < kChunkEntries; ++i)
        stream[i].mEA = pattern[i % 9];
    Recording r(true);
    r.Add(stream);
    ExpectSameEntries(ReadAll(*r.mpChannel), stream);
}

// Any address with the top bit set is kept as none, and the address after it still reads back
// as recorded.
TEST(CPUHistoryChannel, EffectiveAddressWithTheTopBitSetReadsAsNone) {
    std::vector<QVCPUHistoryEntry> stream = MakeStream(kChunkEntries + 1, 6);
    const uint32 pattern[] = {0x1234, 0x80005678, 0x1234, 0xFF00ABCD, 0x00FE0001, 0x80000000, 0x00FE0001};
    for (uint32 i = 0; i < kChunkEntries; ++i)
        stream[i].mEA = pattern[i % 7];
    Recording r(true);
    r.Add(stream);
    for (QVCPUHistoryEntry& e : stream) {
        if ((sint32)e.mEA < 0)
            e.mEA = QVCPUHistoryEntry::kNoEffectiveAddress;
    }
    ExpectSameEntries(ReadAll(*r.mpChannel), stream);
}

TEST(CPUHistoryChannel, CursorsClampAndReadsStopAtTheEnd) {
    const std::vector<QVCPUHistoryEntry> stream = MakeStream(1000, 9);
    Recording r(false);
    r.Add(stream, 2000);  // the first block starts 1,000 ticks in
    QVTraceChannelCPUHistory& c = *r.mpChannel;

    const struct {
        double mTime;
        int mOffset;
        uint32 mCursor;
    } cases[] = {{0.0, -5, 0}, {0.0, 0, 0}, {-1.0, 3, 3}, {0.0, 2000, 1000}, {0.0, 999, 999},
                 // before the first block starts the offset does not count
                 {1e-7, 50, 0}};
    for (const auto& k : cases)
        EXPECT_EQ(c.StartHistoryIteration(k.mTime, k.mOffset).mIndex, k.mCursor) << k.mTime << " " << k.mOffset;

    const QVTraceChannelCPUHistoryCursor start = c.StartHistoryIteration(0, 0);
    const QVCPUHistoryEntry* out[300];
    EXPECT_EQ(c.ReadHistoryEvents(start, out, 900, 300), 100u);  // the remainder only
    EXPECT_EQ(memcmp(out[99], &stream[999], sizeof(QVCPUHistoryEntry)), 0);
    EXPECT_EQ(c.ReadHistoryEvents(start, nullptr, 10, 300), 300u);  // the count alone
    EXPECT_EQ(c.ReadHistoryEvents(start, out, 1000, 5), 0u);
    EXPECT_EQ(c.ReadHistoryEvents(QVTraceChannelCPUHistoryCursor{0xFFFFFFF0u}, out, 0x100, 5), 0u);
}

// One read spans at most the eight blocks the unpack cache holds: later blocks of a longer read
// would otherwise evict what its first pointers point at.
TEST(CPUHistoryChannel, AReadStaysWithinTheUnpackCache) {
    const std::vector<QVCPUHistoryEntry> stream = MakeStream(2 * kChunkEntries + 1, 11);
    Recording r(true);
    r.Add(stream);
    QVTraceChannelCPUHistory& c = *r.mpChannel;
    const QVTraceChannelCPUHistoryCursor start = c.StartHistoryIteration(0, 0);
    std::vector<const QVCPUHistoryEntry*> out(2000);
    for (const uint32 first : {0u, 70u, 1000u}) {
        const uint32 n = c.ReadHistoryEvents(start, out.data(), first, 2000);
        EXPECT_EQ(n, (first / 64 + 8) * 64 - first) << first;
        for (uint32 i = 0; i < n; ++i)
            ASSERT_EQ(memcmp(out[i], &stream[first + i], sizeof(QVCPUHistoryEntry)), 0) << first << "+" << i;
    }
    // Within the ring (the newest chunk) as well.
    const uint32 ring = 2 * kChunkEntries - 100;
    const uint32 n = c.ReadHistoryEvents(start, out.data(), ring, 2000);
    EXPECT_EQ(n, 101u);
    EXPECT_EQ(memcmp(out[100], &stream.back(), sizeof(QVCPUHistoryEntry)), 0);
}

// A channel dropped while chunks are still being packed waits for them.
TEST(CPUHistoryChannel, DestroyedWithPackingPending) {
    for (const bool async : {true, false}) {
        const std::vector<QVCPUHistoryEntry> stream = MakeStream(3 * kChunkEntries + 1, 3);
        auto* c = new QVTraceChannelCPUHistory(0, 1e-6, L"History", QVDebugDisasmMode::k6502, 1, nullptr, async);
        c->AddRef();
        c->BeginEvents();
        for (const QVCPUHistoryEntry& e : stream)
            c->AddEvent(e.mCycle, e);
        EXPECT_EQ(c->Release(), 0);
    }
}

}  // namespace cpuhistorychannel_test
