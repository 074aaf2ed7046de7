#include <trace/cpuhistorychannel.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cpuhistorychannel {

constexpr uint32 kPackedAllocatorBlockSize = 524160;
constexpr uint32 kNoBlock = 0xFFFFFFFF;

// Byte positions in a record's 32-byte little-endian image.
constexpr uint32 kByteEA = 8;         // 8-11; bit 7 of byte 11 set: no effective address
constexpr uint32 kByteEATop = 11;
constexpr uint32 kBytePCLow = 16;
constexpr uint32 kByteOpcode = 20;    // 20-22: the opcode and two operand bytes

uint32 ReadLE32(const uint8* p) { return p[0] | ((uint32)p[1] << 8) | ((uint32)p[2] << 16) | ((uint32)p[3] << 24); }

void WriteLE32(uint8* p, uint32 v) {
    p[0] = (uint8)v;
    p[1] = (uint8)(v >> 8);
    p[2] = (uint8)(v >> 16);
    p[3] = (uint8)(v >> 24);
}

// Bit j set where byte j of the two 32-byte images differs.
uint32 DifferingBytes(const uint8* a, const uint8* b) {
#if defined(__SSE2__)
    const __m128i lo = _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)a), _mm_loadu_si128((const __m128i*)b));
    const __m128i hi =
        _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(a + 16)), _mm_loadu_si128((const __m128i*)(b + 16)));
    return ~((uint32)_mm_movemask_epi8(lo) | ((uint32)_mm_movemask_epi8(hi) << 16));
#else
    uint32 mask = 0;
    for (uint32 j = 0; j < 32; ++j)
        mask |= (uint32)(a[j] != b[j]) << j;
    return mask;
#endif
}

}  // namespace cpuhistorychannel

QVTraceChannelCPUHistory::QVTraceChannelCPUHistory(uint64 tickOrigin, double secondsPerTick, const wchar_t* name,
                                                   QVDebugDisasmMode mode, uint32 subCycles,
                                                   QVTraceMemoryTracker* tracker, bool asyncPacking)
    : mTickOrigin(tickOrigin),
      mSecondsPerTick(secondsPerTick),
      mName(name),
      mMode(mode),
      mSubCycles(subCycles),
      mpMemTracker(tracker),
      mbAsyncPacking(asyncPacking),
      mpRing(new QVCPUHistoryEntry[kRingBlocks * kBlockEntries]),
      mPackedAllocator(cpuhistorychannel::kPackedAllocatorBlockSize) {
    for (uint32 i = 0; i < kCacheSlots; ++i) {
        mCacheBlocks[i] = cpuhistorychannel::kNoBlock;
        mCacheLastUse[i] = (uint8)i;
    }
}

// A task that runs still uses the ring and the allocator; a deferred one that never ran is
// dropped.
QVTraceChannelCPUHistory::~QVTraceChannelCPUHistory() {
    for (uint32 i = 0; i < kChunkCount; ++i) {
        if (mbChunkPending[i] && mChunkTasks[i].valid() &&
            mChunkTasks[i].wait_for(std::chrono::seconds(0)) != std::future_status::deferred)
            mChunkTasks[i].wait();
    }
}

double QVTraceChannelCPUHistory::GetDuration() const {
    if (!mTotalEntries)
        return 0.0;
    const QVCPUHistoryEntry* block = &mpRing[mRingBlock * kBlockEntries];
    return mBlocks.back().mTime +
           (double)(sint32)(block[mBlockEntryCount - 1].mCycle - block[0].mCycle) * mSecondsPerTick;
}

// ---- recording --------------------------------------------------------------------------------

void QVTraceChannelCPUHistory::NextBlock() {
    mBlockEntryCount = 0;
    mRingBlock = (mRingBlock + 1) % kRingBlocks;
    if (mRingBlock % kChunkBlocks)
        return;
    const uint32 entered = mRingBlock / kChunkBlocks;
    StartPackingChunk((entered + kChunkCount - 1) % kChunkCount);
    // The chunk's ring space is needed again: its packing, the oldest still pending, must end.
    if (mbChunkPending[entered])
        ProcessNextPendingChunk();
}

void QVTraceChannelCPUHistory::StartPackingChunk(uint32 chunk) {
    auto task = [this, chunk] { PackChunk(chunk); };
    if (mbAsyncPacking) {
        try {
            mChunkTasks[chunk] = std::async(std::launch::async, task);
        } catch (const std::system_error&) {
            // No thread to be had: the writer packs the chunk when it needs it.
            mChunkTasks[chunk] = std::async(std::launch::deferred, task);
        }
    } else {
        mChunkTasks[chunk] = std::async(std::launch::deferred, task);
    }
    mbChunkPending[chunk] = true;
}

void QVTraceChannelCPUHistory::ProcessPendingChunks() {
    while (ProcessNextPendingChunk()) {
    }
}

bool QVTraceChannelCPUHistory::ProcessNextPendingChunk() {
    const uint32 chunk = mFinalizeIndex;
    if (!mbChunkPending[chunk])
        return false;
    mbChunkPending[chunk] = false;
    mChunkTasks[chunk].get();

    uint64 bytes = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        for (uint32 i = 0; i < kChunkBlocks; ++i) {
            const uint32 ringBlock = chunk * kChunkBlocks + i;
            mBlocks[mFinalizedBlocks + i].mpPackedData = mpPackedPointers[ringBlock];
            bytes += mPackedSizes[ringBlock];
        }
    }
    mPackedBytes += bytes;
    if (mpMemTracker)
        mpMemTracker->Add(bytes);
    mBlockCacheSlots.resize(mFinalizedBlocks + kChunkBlocks, 0);
    mFinalizedBlocks += kChunkBlocks;
    mFinalizeIndex = (mFinalizeIndex + 1) % kChunkCount;
    return true;
}

void QVTraceChannelCPUHistory::PackChunk(uint32 chunk) {
    for (uint32 i = 0; i < kChunkBlocks; ++i)
        PackBlock(chunk * kChunkBlocks + i);
}

// The cycle and unhalted cycle become differences from the entry before: of the halted cycles
// (cycle - unhalted) and of the unhalted cycles.
void QVTraceChannelCPUHistory::PackBlock(uint32 ringBlock) {
    QVCPUHistoryEntry* entries = &mpRing[ringBlock * kBlockEntries];
    uint32 lastHalted = 0;
    uint32 lastUnhalted = 0;
    for (uint32 i = 0; i < kBlockEntries; ++i) {
        QVCPUHistoryEntry& e = entries[i];
        const uint32 halted = e.mCycle - e.mUnhaltedCycle;
        const uint32 unhalted = e.mUnhaltedCycle;
        e.mCycle = halted - lastHalted;
        e.mUnhaltedCycle = unhalted - lastUnhalted;
        lastHalted = halted;
        lastUnhalted = unhalted;
    }

    uint8 packed[kMaxPackedBlockSize];
    const uint32 size = EncodeBlock(entries, packed);

    void* p;
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        p = mPackedAllocator.Allocate(size);
    }
    memcpy(p, packed, size);
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mPackedSizes[ringBlock] = size;
    mpPackedPointers[ringBlock] = (const uint8*)p;
}

// Each record is written as a 32-bit mask of the bytes that differ from their prediction, then
// those bytes. A byte is predicted as the previous record's, except the opcode and operand bytes,
// which come from a 16-entry table indexed by the PC's low byte (so a loop's instructions predict
// themselves), and the effective address's low bytes: all ones for no address, else those of the
// latest record that had one.
uint32 QVTraceChannelCPUHistory::EncodeBlock(const QVCPUHistoryEntry* entries, uint8* out) {
    using namespace cpuhistorychannel;
    alignas(16) uint8 previous[32] = {};
    uint8 opcodes[16] = {};
    uint8 lastEA[3] = {};
    uint8* p = out;
    constexpr uint32 kPredictedApart = (7u << kByteEA) | (7u << kByteOpcode);
    for (uint32 i = 0; i < kBlockEntries; ++i) {
        alignas(16) uint8 cur[32];
        memcpy(cur, &entries[i], 32);
        // Any address with the top bit set reads back as none, so it is packed as none: its low
        // bytes are then predicted, not stored, and leave the decoder's prediction state alone.
        if (cur[kByteEATop] & 0x80)
            memset(cur + kByteEA, 0xFF, 4);
        // The bytes predicted by the previous record compared all at once, the others one by one.
        const uint8 pcLow = cur[kBytePCLow];
        const bool noEA = (cur[kByteEATop] & 0x80) != 0;
        uint32 mask = DifferingBytes(cur, previous) & ~kPredictedApart;
        for (uint32 k = 0; k < 3; ++k) {
            mask |= (uint32)(cur[kByteOpcode + k] != opcodes[(pcLow + k) & 15]) << (kByteOpcode + k);
            mask |= (uint32)(cur[kByteEA + k] != (noEA ? 0xFF : lastEA[k])) << (kByteEA + k);
        }
        WriteLE32(p, mask);
        p += 4;
        for (uint32 m = mask; m; m &= m - 1)
            *p++ = cur[__builtin_ctz(m)];

        for (uint32 k = 0; k < 3; ++k)
            opcodes[(pcLow + k) & 15] = cur[kByteOpcode + k];
        if (!noEA)
            memcpy(lastEA, cur + kByteEA, 3);
        memcpy(previous, cur, 32);
    }
    return (uint32)(p - out);
}

// The state holds the previous record's bytes; the effective address's low bytes are left there
// for a record without one, which therefore keeps the latest address the prediction needs, and
// comes out as none.
void QVTraceChannelCPUHistory::DecodeBlock(const uint8* packed, QVCPUHistoryEntry* entries) {
    using namespace cpuhistorychannel;
    uint8 state[32] = {};
    uint8 opcodes[16] = {};
    uint32 halted = 0;
    uint32 unhalted = 0;
    const uint8* p = packed;
    for (uint32 i = 0; i < kBlockEntries; ++i) {
        const uint32 mask = ReadLE32(p);
        p += 4;
        for (uint32 m = mask; m; m &= m - 1)
            state[__builtin_ctz(m)] = *p++;
        const uint8 pcLow = state[kBytePCLow];
        for (uint32 k = 0; k < 3; ++k) {
            if (!(mask & ((uint32)1 << (kByteOpcode + k))))
                state[kByteOpcode + k] = opcodes[(pcLow + k) & 15];
        }
        for (uint32 k = 0; k < 3; ++k)
            opcodes[(pcLow + k) & 15] = state[kByteOpcode + k];

        QVCPUHistoryEntry& e = entries[i];
        memcpy(&e, state, 32);
        halted += e.mCycle;
        unhalted += e.mUnhaltedCycle;
        e.mUnhaltedCycle = unhalted;
        e.mCycle = unhalted + halted;
        if ((sint32)e.mEA < 0)
            e.mEA = QVCPUHistoryEntry::kNoEffectiveAddress;
    }
}

// ---- reading ----------------------------------------------------------------------------------

uint32 QVTraceChannelCPUHistory::GetBlockEntryCount(uint32 block) const {
    return block + 1 == mBlocks.size() ? mBlockEntryCount : kBlockEntries;
}

const QVCPUHistoryEntry* QVTraceChannelCPUHistory::UnpackBlock(uint32 block) {
    if (block >= mFinalizedBlocks)
        return &mpRing[(block % kRingBlocks) * kBlockEntries];

    const uint8 slot = mBlockCacheSlots[block];
    if (mCacheBlocks[slot] == block) {
        mCacheLastUse[slot] = mCacheUseCounter++;
        return mCache[slot];
    }

    // The slot used longest ago (by the 8-bit counter), the lowest on a tie.
    uint32 victim = 0;
    uint32 victimAge = (uint32)mCacheUseCounter - (uint32)mCacheLastUse[0];
    for (uint32 i = 1; i < kCacheSlots; ++i) {
        const uint32 age = (uint32)mCacheUseCounter - (uint32)mCacheLastUse[i];
        if (age > victimAge) {
            victim = i;
            victimAge = age;
        }
    }
    mCacheLastUse[victim] = mCacheUseCounter++;
    mCacheBlocks[victim] = block;
    mBlockCacheSlots[block] = (uint8)victim;
    DecodeBlock(mBlocks[block].mpPackedData, mCache[victim]);
    return mCache[victim];
}

// Never negative: the block starts before the time. A time far beyond the block stays beyond
// every record rather than overflowing.
sint32 QVTraceChannelCPUHistory::TicksIntoBlock(uint32 block, double time) const {
    const double ticks = (time - mBlocks[block].mTime) / mSecondsPerTick + 0.5;
    return ticks < 2147483647.0 ? (sint32)std::max(ticks, 0.0) : 2147483647;
}

QVTraceChannelCPUHistoryCursor QVTraceChannelCPUHistory::StartHistoryIteration(double time, int offset) {
    const auto clamp = [this](sint64 index) {
        return QVTraceChannelCPUHistoryCursor{(uint32)std::clamp<sint64>(index, 0, mTotalEntries)};
    };
    if (time <= 0 || !mTotalEntries)
        return clamp(offset);

    const auto it = std::lower_bound(mBlocks.begin(), mBlocks.end(), time,
                                     [](const BlockInfo& b, double t) { return b.mTime < t; });
    if (it == mBlocks.begin())
        return QVTraceChannelCPUHistoryCursor{0};
    const uint32 block = (uint32)(it - mBlocks.begin()) - 1;
    const QVCPUHistoryEntry* entries = UnpackBlock(block);
    const uint32 n = GetBlockEntryCount(block);
    const sint32 target = TicksIntoBlock(block, time);
    uint32 pos = 0;
    while (pos < n && (sint32)(entries[pos].mCycle - entries[0].mCycle) < target)
        ++pos;
    return clamp((sint64)block * kBlockEntries + pos + offset);
}

uint32 QVTraceChannelCPUHistory::FindEvent(const QVTraceChannelCPUHistoryCursor& cursor, double time) {
    const uint32 first = cursor.mIndex / kBlockEntries;
    if (first >= mBlocks.size())
        return 0;
    const auto it = std::upper_bound(mBlocks.begin() + first, mBlocks.end(), time,
                                     [](double t, const BlockInfo& b) { return t < b.mTime; });
    if (it == mBlocks.begin() + first)
        return 0;
    const uint32 block = (uint32)(it - mBlocks.begin()) - 1;
    const QVCPUHistoryEntry* entries = UnpackBlock(block);
    const uint32 n = GetBlockEntryCount(block);
    const sint32 target = TicksIntoBlock(block, time);
    uint32 pos = 0;
    while (pos + 1 < n && (sint32)(entries[pos + 1].mCycle - entries[0].mCycle) <= target)
        ++pos;
    const uint32 index = block * kBlockEntries + pos;
    return index >= cursor.mIndex ? index - cursor.mIndex : 0;
}

double QVTraceChannelCPUHistory::GetEventTime(const QVTraceChannelCPUHistoryCursor& cursor, uint32 offset) {
    if (!mTotalEntries)
        return 0.0;
    uint64 index = (uint64)cursor.mIndex + offset;
    if (index >= mTotalEntries)
        index = mTotalEntries - 1;
    const uint32 block = (uint32)(index / kBlockEntries);
    const QVCPUHistoryEntry* entries = UnpackBlock(block);
    return mBlocks[block].mTime +
           (double)(sint32)(entries[index % kBlockEntries].mCycle - entries[0].mCycle) * mSecondsPerTick;
}

uint32 QVTraceChannelCPUHistory::ReadHistoryEvents(const QVTraceChannelCPUHistoryCursor& cursor,
                                                   const QVCPUHistoryEntry** out, uint32 offset, uint32 count) {
    const uint32 pos = (uint32)std::min<uint64>((uint64)cursor.mIndex + offset, 0xFFFFFFFF);
    if (pos >= mTotalEntries)
        return 0;
    uint32 n = std::min(count, mTotalEntries - pos);
    if (!out)
        return n;

    // Later blocks of the read must not evict the earlier ones from the cache.
    const uint32 firstBlock = pos / kBlockEntries;
    n = (uint32)std::min<uint64>(n, ((uint64)firstBlock + kCacheSlots) * kBlockEntries - pos);
    for (uint32 i = 0; i < n;) {
        const uint32 index = pos + i;
        const uint32 block = index / kBlockEntries;
        const QVCPUHistoryEntry* entries = UnpackBlock(block);
        const uint32 within = index % kBlockEntries;
        const uint32 take = std::min(n - i, kBlockEntries - within);
        for (uint32 j = 0; j < take; ++j)
            out[i + j] = &entries[within + j];
        i += take;
    }
    return n;
}
