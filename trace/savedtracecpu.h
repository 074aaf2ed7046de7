// The CPU channel of a saved trace: the record that describes its table of fixed-width rows (the
// columns, the row groups, the predictors and codec, one stored block per group) and the row
// decoder that turns decoded rows back into history entries.
#pragma once

#include <base/refcount.h>
#include <base/types.h>
#include <base/vector.h>
#include <core/enumtable.h>
#include <core/serialization.h>
#include <core/serializer.h>
#include <cpu/cpuhistory.h>

#include <cstddef>
#include <memory>

enum class QVSavedTraceCPUColumnType : uint8 {
    None,
    A,
    X,
    Y,
    S,
    P,
    PC,
    Opcode,
    Cycle,
    UnhaltedCycle,
    IRQ,
    NMI,
    EffectiveAddress,
    GlobalPCBase,
};

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVSavedTraceCPUColumnType>();

struct QVSavedTraceCPUColumnInfo {
    QVSavedTraceCPUColumnType mType;
    uint32 mBitOffset;
    uint8 mBitWidth;
};

// The writer's columns over its 24-byte row.
extern const QVSavedTraceCPUColumnInfo kQVSavedCPUTraceColumns[14];

class QVSavedTraceCPUChannelDetail final
    : public QVSnapExchangeObject<QVSavedTraceCPUChannelDetail, "QVSavedTraceCPUChannelDetail"> {
public:
    static constexpr uint32 kMaxByteCount = 4096;

    // Reading checks the row width and the columns (QVInvalidSaveStateException, or
    // QVUnsupportedSaveStateException for rows wider than kMaxByteCount).
    template<class T>
    void Exchange(T& rw);

    uint32 mRowCount = 0;
    uint32 mRowGroupSize = 0;
    kqvector<kqrefptr<IQVSerializable>> mPredictors;
    kqrefptr<IQVSerializable> mpCodec;
    kqvector<QVSavedTraceCPUColumnInfo> mColumns;
    uint32 mByteCount = 0;
    kqvector<kqrefptr<QVSaveStateMemoryBuffer>> mBlocks;

private:
    void CheckColumns() const;
};

// Rows of a saved CPU channel back into history entries, rebuilding the full cycle counters from
// narrow cycle columns. One decoder serves one channel load; its counter state carries from
// block to block.
class QVSavedTraceCPUHistoryDecoder {
public:
    // Throws QVUnsupportedSaveStateException without a codec or for rows wider than 4,096
    // bytes, QVInvalidSaveStateException for a wrong block count or a null block. The row group
    // size must be non-zero.
    void Init(const QVSavedTraceCPUChannelDetail& detail);

    // count rows (stride = the row width) into count entries. Rows are read in whole 16-byte
    // units: the buffer needs 16 bytes of slack after the last row.
    void Decode(const uint8* rows, QVCPUHistoryEntry* entries, size_t count);

    void DecodeScalar(const uint8* rows, QVCPUHistoryEntry* entries, size_t count);
    void DecodeSSSE3(const uint8* rows, QVCPUHistoryEntry* entries, size_t count);
    void DecodeSSSE3_32(const uint8* rows, QVCPUHistoryEntry* entries, size_t count);

    uint32 GetRowWidth() const { return mRowWidth; }

private:
    struct Counter {
        uint32 mStep = 0;  // 0 for a 32-bit column
        uint32 mPrevRaw = 0;
        uint32 mHigh = 0;

        uint32 Extend(uint32 raw) {
            if (raw < mPrevRaw)
                mHigh += mStep;
            mPrevRaw = raw;
            return raw + mHigh;
        }
    };

    void FinishEntries(const uint8* rows, QVCPUHistoryEntry* entries, size_t count);
    template<bool kFlagsByShuffle, class Gather>
    void DecodeVector(const uint8* rows, QVCPUHistoryEntry* entries, size_t count, const Gather& gather);

    uint32 mRowWidth = 0;
    kqvector<std::pair<uint8, uint32>> mMap;  // (entry byte, row byte)
    uint32 mIRQByte = 0;
    uint8 mIRQMask = 0;
    uint32 mNMIByte = 0;
    uint8 mNMIMask = 0;
    alignas(16) uint8 mTemplate[32] = {};
    Counter mCycle;
    Counter mUnhalted;
    kqfastvector<uint8> mShuffle;  // 32 bytes per 16-byte chunk of the row
    // The vector variants' masks: mShuffle, and where the interrupt flags are the low bits 0 (IRQ)
    // and 1 (NMI) of one row byte, that byte also gathered into the flag byte and masked there.
    kqfastvector<uint8> mVecShuffle;
    bool mFlagsByShuffle = false;
    uint8 mFlagBits = 0;
};

class IQVTraceFmtCodec;
class IQVTraceFmtPredictor;

// Decodes one row group on its own: the codec, then clones of the predictors (so several of
// these can decode different groups at once) over chunks of 1,024 rows.
class QVSavedTraceCPURowGroupProcessor {
public:
    static constexpr uint32 kChunkRows = 1024;

    // The buffer holds rowWidth x maxRows bytes and 32 bytes of slack, 16-byte aligned.
    QVSavedTraceCPURowGroupProcessor(IQVTraceFmtCodec& codec, const kqrefptr<IQVTraceFmtPredictor>* predictors,
                                     size_t count, uint32 rowWidth, uint32 maxRows);
    ~QVSavedTraceCPURowGroupProcessor();

    QVSavedTraceCPURowGroupProcessor(const QVSavedTraceCPURowGroupProcessor&) = delete;
    QVSavedTraceCPURowGroupProcessor& operator=(const QVSavedTraceCPURowGroupProcessor&) = delete;

    // The block's rows into the buffer. Throws QVInvalidSaveStateException for more rows than
    // the buffer holds or a block of another size than the rows need.
    void Process(const QVSaveStateMemoryBuffer& block, uint32 rows);

    const uint8* GetRows() const { return mpRows; }

private:
    kqrefptr<IQVTraceFmtCodec> mpCodec;
    kqvector<kqrefptr<IQVTraceFmtPredictor>> mPredictors;
    uint32 mRowWidth;
    uint32 mMaxRows;
    std::unique_ptr<uint8[]> mpStorage;
    uint8* mpRows;
};
