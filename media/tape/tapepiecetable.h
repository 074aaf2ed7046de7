// A tape track as a piece table: an ordered list of spans, each showing a stretch of one
// reference-counted block at a place on the timeline. Writes append to or overwrite the track;
// edits insert, replace, delete and copy ranges by splitting, shifting, trimming and dropping
// spans, never by copying or cutting blocks. Positions and lengths are tape samples; a track
// holds at most kQVTapeLimit of them.
#pragma once

#include <media/tape/tapeblocks.h>

// 2^29 - 1 samples, about 4 hours 40 minutes.
inline constexpr uint32 kQVTapeLimit = 0x1FFFFFFF;
// A standard-data write fails when the position that matters is past this: it keeps the
// headroom of the longest byte (12 seconds).
inline constexpr uint32 kQVTapeStdDataLimit = kQVTapeLimit - 383522;

struct QVCassetteWriteCursor {
    uint32 mPosition = 0;
    // A hint, revalidated before use.
    uint32 mCachedSpanIndex = 0;
};

struct QVCassetteRegionInfo {
    // 0 mark (blank or raw audio), 1 raw data, 2 standard data.
    uint32 mRegionType;
    uint32 mRegionStart;
    uint32 mRegionLength;
};

struct QVTapeImageSpan {
    uint32 mStart;
    uint32 mOffset;
    QVCassetteImageBlockType mBlockType;
    // Counted by the list that holds the span; null in the sentinel.
    QVCassetteImageBlock* mpImageBlock;
};

// The spans and the sentinel after them, whose start is the length. Copies add a reference to
// every block, moves take them over, destruction releases them.
class QVTapePieceList {
public:
    QVTapePieceList();
    QVTapePieceList(const QVTapePieceList& src);
    // Leaves the source empty.
    QVTapePieceList(QVTapePieceList&& src);
    ~QVTapePieceList();
    QVTapePieceList& operator=(const QVTapePieceList& src);
    QVTapePieceList& operator=(QVTapePieceList&& src);

    void Clear();

    uint32 GetLength() const { return mLength; }
    uint32 GetSpanCount() const { return mSpanCount; }
    // Spans 0 to the span count, the last being the sentinel.
    const QVTapeImageSpan* GetSpans() const { return mSpans.data(); }

    void swap(QVTapePieceList& other) noexcept;

protected:
    friend class QVTapePieceTable;

    void ReleaseAll();

    kqfastvector<QVTapeImageSpan> mSpans;
    uint32 mSpanCount = 0;
    uint32 mLength = 0;
};

class QVTapePieceTable : public QVTapePieceList {
public:
    struct Pulse {
        bool mbLevel;
        uint32 mLength;
    };

    void Clear();
    // The track becomes length samples of one block (taking a reference).
    void SetSingleBlock(QVCassetteImageBlock* block, uint32 length);

    // Index of the last span whose start is at or before pos; the sentinel's at or past the end.
    uint32 FindSpan(uint32 pos) const;
    QVCassetteRegionInfo GetRegionInfo(uint32 pos) const;

    // The writes return true when the whole requested length was written and false when the
    // tape limit cut it short (a standard-data write then writes nothing).
    bool WriteBlankData(QVCassetteWriteCursor& cursor, uint32 len, bool insert);
    bool WriteStdData(QVCassetteWriteCursor& cursor, const uint8* data, uint32 len, uint32 baud, bool insert);
    bool WritePulses(QVCassetteWriteCursor& cursor, const Pulse* pulses, uint32 count, uint32 totalLen, bool insert,
                     bool fsk);
    // Clamps the cursor to the limit and extends the track with blank up to it.
    void WriteClampAndExtend(QVCassetteWriteCursor& cursor);
    // Samples that WriteStdData would add; baud is not 0.
    uint32 EstimateWriteStdData(QVCassetteWriteCursor& cursor, uint32 byteCount, uint32 baud) const;

    // Return the end of the inserted or replaced range.
    uint32 InsertRange(uint32 pos, const QVTapePieceList& list);
    uint32 ReplaceRange(uint32 pos, const QVTapePieceList& list);
    void DeleteRange(uint32 start, uint32 end);
    // out must be empty.
    void CopyRange(uint32 start, uint32 len, QVTapePieceList& out) const;

    // Queries over the track; positions past the end and spans without a block read 1.
    bool GetBit(uint32 pos, bool bypassFSK) const;
    uint32 GetBitSum(uint32 pos, uint32 len, bool bypassFSK) const;

    // Span operations.
    void UpdateWriteCachedSpan(QVCassetteWriteCursor& cursor) const;
    uint32 SplitSpan(uint32 index, uint32 pos);
    void ShiftSpansRight(uint32 index, uint32 delta);
    void TrimSpans(uint32 index, uint32 pos);
    void MergeBlankSpans(uint32 index);
    void FuseSpans(uint32 index);
    void InsertNewBlock(uint32 index, uint32 pos, QVCassetteImageBlock* block);
    template<class T>
    T* InsertNewBlock(uint32 index, uint32 pos) {
        T* block = new T;
        InsertNewBlock(index, pos, block);
        return block;
    }

private:
    // Span lookup that starts from a cursor's cached index.
    uint32 FindSpanForCursor(QVCassetteWriteCursor& cursor) const;
    // The span that starts at pos, splitting the one holding pos when needed; pos <= length.
    uint32 SplitAt(uint32 pos);
    void ShiftSpans(uint32 index, sint64 delta);
    bool StdAppendTarget(uint32 index, uint32 pos, uint32 baud) const;
    uint32 ReplaceRangeLimited(uint32 pos, const QVTapePieceList& list, uint32 maxLen);

    mutable uint32 mCachedSpanIndex = 0;
};
