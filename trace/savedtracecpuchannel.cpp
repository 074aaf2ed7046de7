// The CPU history of a saved trace: entries become rows of the standard column table, each
// group of rows is predicted and coded into one block written at once; on load the blocks are
// decoded, the rows become entries again and the CPU trace processor rebuilds the channels.
#include <base/allocator.h>
#include <core/savestatepackage.h>
#include <trace/cpuhistorychannel.h>
#include <trace/cputracer.h>
#include <trace/savedtrace.h>
#include <trace/savedtracecodecs.h>
#include <trace/savedtracecpu.h>
#include <trace/savedtracemerge.h>
#include <trace/savedtracepredictors.h>
#include <trace/tracecollection.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr uint32 kRowGroupSize = 524288;
// The end of FillRow's layout: the last field starts at 20 and takes 4 bytes.
// QVTraceFmtStandardRows has a loop for exactly this stride, and any other width runs its general
// one.
constexpr uint32 kRowWidth = 24;
constexpr uint32 kReadBatch = 256;
constexpr uint32 kDecodeChunk = 1024;
constexpr uint32 kMaxPredictors = 100;
constexpr uint32 kMaxDecodedRowWidth = 256;
constexpr size_t kRowSlack = 32;

// Writes all 24 bytes of the row. Both cycle counts keep just their low 16 bits relative to a
// base: with a base of 1000, cycle 70000 becomes 69000 and is stored as 3464, so the upper bits
// are not in the row.
void FillRow(uint8* r, const QVCPUHistoryEntry& e, uint32 cycleBase, uint32 unhaltedBase) {
    qvtracefmt::Store<uint16>(r + 0, (uint16)(e.mCycle - cycleBase));
    qvtracefmt::Store<uint16>(r + 2, (uint16)(e.mUnhaltedCycle - unhaltedBase));
    r[4] = e.mA;
    r[5] = e.mX;
    r[6] = e.mY;
    r[7] = e.mS;
    qvtracefmt::Store<uint16>(r + 8, e.mPC);
    r[10] = e.mP;
    // The Insn predictor ORs its four mask bits into bits 4 to 7 of this byte (row bit 92 is 11 *
    // 8 + 4), so no other entry flag may reach the row.
    r[11] = e.mFlags & (QVCPUHistoryEntry::kFlagIRQ | QVCPUHistoryEntry::kFlagNMI);
    qvtracefmt::Store<uint32>(r + 12, e.mEA);
    memcpy(r + 16, e.mOpcode, 4);
    memcpy(r + 20, e.mExt, 4);
}

// Row storage with the slack the codecs and the row decoder read and write past the last row.
struct RowBuffer {
    explicit RowBuffer(size_t bytes) : mpData(new uint8[bytes + kRowSlack]()) {}
    uint8* get() const { return mpData.get(); }
    std::unique_ptr<uint8[]> mpData;
};

// Whether a block of n bytes can hold rows rows of the codec's encoding (checked before the rows
// are allocated).
bool BlockCanHold(IQVTraceFmtCodec& codec, size_t n, uint32 width, size_t rows) {
    // Exact match for this codec: 1000 rows of 24 bytes need 24000 bytes, and one more or less is
    // refused.
    if (dynamic_cast<QVSavedTraceCodecNull*>(&codec))
        return n == rows * width;
    // The sparse size varies with the data, so this is an upper bound: a row count that the bytes
    // could not encode fails, a smaller one passes.
    if (dynamic_cast<QVSavedTraceCodecSparse*>(&codec))
        return QVSavedTraceCodecSparse::MaxRows(n, width) >= rows;
    // A codec type without a branch here is refused, so a new codec has to be added above before
    // its blocks can load.
    return false;
}

}  // namespace

QVSavedTraceCPURowGroupProcessor::QVSavedTraceCPURowGroupProcessor(IQVTraceFmtCodec& codec,
                                                                   const kqrefptr<IQVTraceFmtPredictor>* predictors,
                                                                   size_t count, uint32 rowWidth, uint32 maxRows)
    : mpCodec(&codec),
      mRowWidth(rowWidth),
      mMaxRows(maxRows),
      mpStorage(new uint8[(size_t)rowWidth * maxRows + kRowSlack + 15]()) {
    // Rounds up to a multiple of 16: 0x1009 becomes 0x1010. The 15 extra bytes allocated pay for
    // the shift, so the full slack remains behind the last row.
    mpRows = (uint8*)(((uintptr)mpStorage.get() + 15) & ~(uintptr)15);
    // Predictors carry state from row to row. Clones keep this processor's state apart from that
    // of the caller's instances.
    for (size_t i = 0; i < count; ++i)
        mPredictors.push_back(predictors[i]->Clone());
}

QVSavedTraceCPURowGroupProcessor::~QVSavedTraceCPURowGroupProcessor() = default;

// Leaves the finished rows in mpRows, where the next call overwrites them. Both checks come before
// the decode, since the storage was sized once for mMaxRows.
void QVSavedTraceCPURowGroupProcessor::Process(const QVSaveStateMemoryBuffer& block, uint32 rows) {
    if (rows > mMaxRows || !BlockCanHold(*mpCodec, block.GetReadBuffer().size(), mRowWidth, rows))
        throw QVInvalidSaveStateException();
    mpCodec->Decode(block, mpRows, mRowWidth, rows);
    // Every block was coded from reset predictors, so blocks do not depend on each other or on
    // their order.
    for (const auto& p : mPredictors)
        p->Reset();
    for (uint32 at = 0; at < rows; at += kChunkRows)
        QVTraceFmtDecodeRows(mPredictors.data(), mPredictors.size(), mpRows + (size_t)at * mRowWidth, mRowWidth,
                             std::min(kChunkRows, rows - at));
}

void QVSaveTraceCPUChannel(QVSavedTraceRoot& root, QVTraceChannelCPUHistory& channel, IQVSaveStateSerializer& serializer,
                           const kqfunction<void(int, int)>& progress) {
    kqrefptr<QVSavedTraceCPUChannelDetail> detail(new QVSavedTraceCPUChannelDetail);
    QVSavedTraceAppendGroup(root, L"CPU", L"CPU History", detail.get());
    const uint32 rowCount = channel.GetEventCount();
    detail->mRowCount = rowCount;
    detail->mRowGroupSize = kRowGroupSize;
    detail->mByteCount = kRowWidth;
    kqrefptr<QVSavedTraceCodecSparse> codec(new QVSavedTraceCodecSparse);
    detail->mpCodec = codec.get();
    for (const QVSavedTraceCPUColumnInfo& c : kQVSavedCPUTraceColumns)
        detail->mColumns.push_back(c);
    // The set that codes the rows below is also recorded in the detail, because load builds its
    // predictor list from these records and does not assume the standard one.
    const QVTraceFmtStandardPredictors predictors;
    for (size_t i = 0; i < QVTraceFmtStandardPredictors::kCount; ++i)
        detail->mPredictors.push_back(kqrefptr<IQVSerializable>(predictors.GetRecord(i)));

    const QVTraceChannelCPUHistoryCursor cursor = channel.StartHistoryIteration(0, 0);
    // Rounds up without an addition that could overflow: 524288 rows give 1 group, 524289 give 2.
    // Zero is handled apart because rowCount - 1 would wrap.
    const uint32 groups = rowCount ? (rowCount - 1) / kRowGroupSize + 1 : 0;
    const uint32 cycleBase = (uint32)channel.GetTickOrigin();
    uint32 unhaltedBase = 0;
    // One group's rows at a time; every byte of a row is filled, so the buffer serves each group.
    RowBuffer buf((size_t)std::min(rowCount, kRowGroupSize) * kRowWidth);
    for (uint32 g = 0; g < rowCount; g += kRowGroupSize) {
        if (progress)
            progress((int)(g / kRowGroupSize), (int)groups);
        const uint32 rows = std::min(rowCount - g, kRowGroupSize);
        for (uint32 b = 0; b < rows; b += kReadBatch) {
            const uint32 want = std::min(kReadBatch, rows - b);
            const QVCPUHistoryEntry* entries[kReadBatch];
            // The row count was taken before reading began. A short read has to stop the save, or
            // the tail of the batch would be filled from unset pointers.
            if (channel.ReadHistoryEvents(cursor, entries, g + b, want) < want)
                throw KQException("Unexpected end of stream while reading CPU history events.");
            // Set once, from the very first entry, so the first row stores 0 here and later groups
            // stay relative to the same start.
            if (!g && !b)
                unhaltedBase = entries[0]->mUnhaltedCycle;
            for (uint32 i = 0; i < want; ++i)
                FillRow(buf.get() + (size_t)(b + i) * kRowWidth, *entries[i], cycleBase, unhaltedBase);
        }
        for (const auto& p : predictors)
            p->Reset();
        // Chunk by chunk, so that the rows stay in cache while every predictor passes over them.
        for (uint32 at = 0; at < rows; at += kDecodeChunk)
            QVTraceFmtEncodeRows(predictors.begin(), QVTraceFmtStandardPredictors::kCount,
                                 buf.get() + (size_t)at * kRowWidth, kRowWidth, std::min(kDecodeChunk, rows - at));

        kqrefptr<QVSaveStateMemoryBuffer> block(new QVSaveStateMemoryBuffer);
        block->mpDirectPackagingPath = L"cpu-history-block.bin";
        detail->mBlocks.push_back(block);
        codec->Encode(*block, buf.get(), kRowWidth, rows);
        // Encode has to fill the block before this call, as the serializer takes its bytes here.
        serializer.PreSerializeDirect(*block);
    }
}

void QVLoadTraceCPUChannel(const QVSavedTraceCPUChannelDetail& detail, QVTraceContext& context,
                           const QVCPUTimestampDecoder& timestampDecoder, const kqfunction<void(int, int)>& progress) {
    // A history without rows has no blocks either, and returns before the divisions by the group
    // size.
    if (!detail.mRowCount)
        return;
    if (!detail.mRowGroupSize)
        throw QVInvalidSaveStateException();
    if (detail.mPredictors.size() > kMaxPredictors || detail.mByteCount > kMaxDecodedRowWidth)
        throw QVUnsupportedSaveStateException();
    const uint32 width = detail.mByteCount;

    kqvector<kqrefptr<IQVTraceFmtPredictor>> predictors;
    kqvector<QVTraceFmtAccessMask> masks;
    for (const auto& obj : detail.mPredictors) {
        IQVTraceFmtPredictor* p =
            obj ? static_cast<IQVTraceFmtPredictor*>(obj->AsInterface(IQVTraceFmtPredictor::kTypeID)) : nullptr;
        if (!p)
            throw QVInvalidSaveStateException();
        // Masks and predictors share their indices. Validate marks the row bytes a predictor
        // touches, and the merge passes use those marks to decide what may be reordered.
        masks.push_back(QVTraceFmtAccessMask(width));
        p->Validate(masks.back());
        predictors.push_back(kqrefptr<IQVTraceFmtPredictor>(p));
    }
    // Has to follow validation of all records: the merged predictors made here are not validated
    // again.
    QVOptimizeTracePredictors(predictors, masks, width);

    QVSavedTraceCPUHistoryDecoder rowDecoder;
    rowDecoder.Init(detail);

    const uint32 blocks = (detail.mRowCount - 1) / detail.mRowGroupSize + 1;
    if (detail.mBlocks.size() != blocks)
        throw QVInvalidSaveStateException();

    auto* codec = static_cast<IQVTraceFmtCodec*>(detail.mpCodec->AsInterface(IQVTraceFmtCodec::kTypeID));
    if (!codec)
        throw QVInvalidSaveStateException();
    codec->Validate(width);

    QVCPUTraceProcessor processor;
    // Slot 0 holds the last entry of the previous chunk and slots 1 to 1024 the current chunk, so
    // instructions can be processed across the chunk edge.
    std::unique_ptr<QVCPUHistoryEntry[]> entries(new QVCPUHistoryEntry[kDecodeChunk + 1]());
    const QVCPUHistoryEntry* pointers[kDecodeChunk + 1];
    for (uint32 i = 0; i <= kDecodeChunk; ++i)
        pointers[i] = &entries[i];

    // Extends the 32-bit cycle counter to 64 bits. If one chunk ends at 0xFFFFFF00 and the next at
    // 0x100, the counter has wrapped and 2^32 is added. Just the last entries are compared, so one
    // wrap per chunk can be seen.
    uint64 high = 0;
    uint32 lastCycle = 0;
    bool first = true;
    for (uint32 b = 0; b < blocks; ++b) {
        const QVSaveStateMemoryBuffer* block = detail.mBlocks[b].get();
        if (!block)
            throw QVInvalidSaveStateException();
        if (progress)
            progress((int)b, (int)blocks);
        const uint32 rows = std::min(detail.mRowCount - b * detail.mRowGroupSize, detail.mRowGroupSize);
        const size_t bytes = block->GetReadBuffer().size();
        if (!BlockCanHold(*codec, bytes, width, rows))
            throw QVInvalidSaveStateException();
        RowBuffer buf((size_t)rows * width);
        codec->Decode(*block, buf.get(), width, rows);
        // The coded bytes are dropped as soon as the rows exist, and the next block is requested
        // while this one is processed.
        block->ReleaseReadBuffer();
        if (b + 1 < blocks && detail.mBlocks[b + 1])
            detail.mBlocks[b + 1]->PrefetchReadBuffer();

        for (const auto& p : predictors)
            p->Reset();
        for (uint32 at = 0; at < rows; at += kDecodeChunk) {
            const uint32 len = std::min(kDecodeChunk, rows - at);
            uint8* chunk = buf.get() + (size_t)at * width;
            QVTraceFmtDecodeRows(predictors.data(), predictors.size(), chunk, width, len);
            rowDecoder.Decode(chunk, &entries[1], len);
            if (entries[len].mCycle < lastCycle)
                high += (uint64)1 << 32;
            lastCycle = entries[len].mCycle;
            // The newest entry is passed along but not counted, since it is the successor of the
            // last counted one. With 2000 rows the first chunk counts 1023 instructions and the
            // second 976, together 1999. The processor is set up here because Init needs the S of
            // the first entry.
            if (first) {
                first = false;
                processor.Init(entries[1].mS, QVDebugDisasmMode::k6502, 1, &context, true, false, nullptr,
                               timestampDecoder, true);
                processor.ProcessInsns(high + lastCycle, pointers + 1, len - 1, timestampDecoder);
            } else {
                processor.ProcessInsns(high + lastCycle, pointers, len, timestampDecoder);
            }
            // Copied by value, because the next Decode overwrites slots 1 and up while pointers[0]
            // keeps its address.
            entries[0] = entries[len];
        }
    }
    processor.Shutdown();
}
