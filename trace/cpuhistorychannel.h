// The CPU history of a trace: every instruction a CPU executed while tracing, as history records.
// Records arrive in a ring of 1,024 blocks of 64, divided into four chunks of 256 blocks; the
// chunk just left is packed (a byte-change code against a prediction) on a worker task, or on a
// deferred task that runs when first waited for, and packed blocks are unpacked on demand into a
// cache of eight. The writer waits for a chunk's task only when it comes back to that chunk's
// ring space. Readers work through cursors (entry indexes) after EndEvents; the instructions are
// not drawn as timed events, so the event iteration yields nothing.
#pragma once

#include <base/allocator.h>
#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>
#include <cpu/cpu.h>
#include <cpu/cpuhistory.h>
#include <machine/cputimestamp.h>
#include <trace/tracechannel.h>

#include <future>
#include <memory>
#include <mutex>
#include <vector>

// An entry index into the channel.
struct QVTraceChannelCPUHistoryCursor {
    uint32 mIndex = 0;
};

class QVTraceChannelCPUHistory final : public kqrefcounted<IQVTraceChannel> {
public:
    static constexpr uint32 kInterfaceID = 0x74636368;  // 'tcch'
    static constexpr uint32 kBlockEntries = 64;
    static constexpr uint32 kRingBlocks = 1024;
    static constexpr uint32 kChunkBlocks = 256;
    static constexpr uint32 kChunkCount = kRingBlocks / kChunkBlocks;
    static constexpr uint32 kCacheSlots = 8;
    // A packed block: per entry a 32-bit mask and up to 32 changed bytes.
    static constexpr uint32 kMinPackedBlockSize = kBlockEntries * 4;
    static constexpr uint32 kMaxPackedBlockSize = kBlockEntries * (4 + 32);

    // tracker may be null; it must last until EndEvents, not as long as the channel.
    QVTraceChannelCPUHistory(uint64 tickOrigin, double secondsPerTick, const wchar_t* name, QVDebugDisasmMode mode,
                             uint32 subCycles, QVTraceMemoryTracker* tracker, bool asyncPacking);
    // Waits for the packing tasks still running.
    ~QVTraceChannelCPUHistory() override;

    QVTraceChannelCPUHistory(const QVTraceChannelCPUHistory&) = delete;
    QVTraceChannelCPUHistory& operator=(const QVTraceChannelCPUHistory&) = delete;

    // IQVTraceChannel
    void* AsInterface(uint32 id) override { return id == kInterfaceID ? this : nullptr; }
    const wchar_t* GetName() const override { return mName.c_str(); }
    // The start of the newest block plus the cycles its entries span.
    double GetDuration() const override;
    bool IsEmpty() const override { return !mTotalEntries; }
    void StartIteration(double, double, double) override {}
    void StartIterationNearest(double) override {}
    bool GetNextEvent(QVTraceEvent&) override { return false; }
    uint32 GetEventCount() const override { return mTotalEntries; }
    // Packed bytes of the finalised chunks.
    uint64 GetTraceSize() const override { return mPackedBytes; }

    // Recording, on one thread.
    void BeginEvents() {}
    void AddEvent(uint64 tick, const QVCPUHistoryEntry& entry) {
        if (mBlockEntryCount == kBlockEntries) [[unlikely]]
            NextBlock();
        if (!mBlockEntryCount) [[unlikely]]
            mBlocks.push_back(BlockInfo{(double)(tick - mTickOrigin) * mSecondsPerTick, nullptr});
        mpRing[mRingBlock * kBlockEntries + mBlockEntryCount] = entry;
        ++mBlockEntryCount;
        ++mTotalEntries;
    }
    // Finalises every chunk whose packing started, waiting for its task (its exception is
    // raised here). The newest, partly filled chunk stays in the ring. The recording is over:
    // the tracker, which may go now, is not touched again.
    void EndEvents() {
        ProcessPendingChunks();
        mpMemTracker = nullptr;
    }
    void ProcessPendingChunks();

    // Reading, after EndEvents. A cursor for the time (clamped offset from the start when the
    // time is not positive or nothing was recorded), offset by that many entries.
    QVTraceChannelCPUHistoryCursor StartHistoryIteration(double time, int offset);
    // The offset from the cursor of the last entry at or before the time; 0 when before it.
    uint32 FindEvent(const QVTraceChannelCPUHistoryCursor& cursor, double time);
    // The time of the entry; beyond the end, of the last one; 0 when empty.
    double GetEventTime(const QVTraceChannelCPUHistoryCursor& cursor, uint32 offset);
    // Points out at up to count entries from cursor + offset and returns how many (with a null
    // out only the count). The entries stay valid until later reads have unpacked eight other
    // blocks, so one read covers at most eight blocks.
    uint32 ReadHistoryEvents(const QVTraceChannelCPUHistoryCursor& cursor, const QVCPUHistoryEntry** out, uint32 offset,
                             uint32 count);

    const QVCPUTimestampDecoder& GetTimestampDecoder() const { return mDecoder; }
    void SetTimestampDecoder(const QVCPUTimestampDecoder& decoder) { mDecoder = decoder; }

    uint64 GetTickOrigin() const { return mTickOrigin; }
    double GetSecondsPerTick() const { return mSecondsPerTick; }
    QVDebugDisasmMode GetDisasmMode() const { return mMode; }
    uint32 GetSubCycles() const { return mSubCycles; }

private:
    struct BlockInfo {
        double mTime;
        const uint8* mpPackedData;  // null until the block's chunk is finalised
    };

    // The byte code of a block's records whose cycle fields hold the differences; out holds
    // kMaxPackedBlockSize bytes. Returns the bytes written.
    static uint32 EncodeBlock(const QVCPUHistoryEntry* entries, uint8* out);
    // Decodes a packed block and rebuilds the cycle fields.
    static void DecodeBlock(const uint8* packed, QVCPUHistoryEntry* entries);

    void NextBlock();
    void StartPackingChunk(uint32 chunk);
    bool ProcessNextPendingChunk();
    void PackChunk(uint32 chunk);
    void PackBlock(uint32 ringBlock);
    const QVCPUHistoryEntry* UnpackBlock(uint32 block);
    uint32 GetBlockEntryCount(uint32 block) const;
    // Ticks from the block's first entry, as the lookups round them.
    sint32 TicksIntoBlock(uint32 block, double time) const;

    uint64 mTickOrigin;
    double mSecondsPerTick;
    KQStringW mName;
    QVDebugDisasmMode mMode;
    uint32 mSubCycles;
    QVTraceMemoryTracker* mpMemTracker;
    bool mbAsyncPacking;

    std::vector<BlockInfo> mBlocks;
    std::vector<uint8> mBlockCacheSlots;  // per finalised block
    uint32 mBlockEntryCount = 0;
    uint32 mRingBlock = 0;
    uint32 mFinalizedBlocks = 0;
    uint32 mFinalizeIndex = 0;
    uint32 mTotalEntries = 0;
    uint64 mPackedBytes = 0;

    std::unique_ptr<QVCPUHistoryEntry[]> mpRing;
    bool mbChunkPending[kChunkCount] = {};
    std::future<void> mChunkTasks[kChunkCount];

    std::recursive_mutex mMutex;  // the packed sizes and pointers and the allocator
    uint32 mPackedSizes[kRingBlocks] = {};
    const uint8* mpPackedPointers[kRingBlocks] = {};
    KQLinearAllocator mPackedAllocator;

    QVCPUHistoryEntry mCache[kCacheSlots][kBlockEntries];
    uint32 mCacheBlocks[kCacheSlots];
    uint8 mCacheLastUse[kCacheSlots];
    uint8 mCacheUseCounter = 0;

    QVCPUTimestampDecoder mDecoder{0, 0, 1};
};
