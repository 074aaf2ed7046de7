/*
 * Keeps a tape track as an ordered run of spans, each showing part of a reference-counted sample
 * block from an offset on. A span stores no length: it ends where the next one starts, and a
 * sentinel behind the last one marks the track's end. Edits therefore cut, insert and drop spans
 * instead of copying samples. A write finds its span through the cursor, extends a block or
 * inserts one, then either shifts the later spans or trims what the new samples cover. Until that
 * last step the starts and the length are not yet consistent.
 */
#include <media/tape/tapepiecetable.h>

#include <algorithm>
#include <utility>

namespace {

// With it mSpans has mSpanCount + 1 elements, and its null block is how TrimSpans recognizes the
// end.
constexpr QVTapeImageSpan kTapeSentinelSpan{0, 0, QVCassetteImageBlockType::kNone, nullptr};

}  // namespace

QVTapePieceList::QVTapePieceList() {
    mSpans.push_back(kTapeSentinelSpan);
}

// The copy shares the sample blocks and takes one reference per span for itself.
QVTapePieceList::QVTapePieceList(const QVTapePieceList& src)
    : mSpans(src.mSpans), mSpanCount(src.mSpanCount), mLength(src.mLength) {
    for (uint32 i = 0; i < mSpanCount; ++i)
        if (QVCassetteImageBlock* block = mSpans[i].mpImageBlock)
            block->AddRef();
}

QVTapePieceList::QVTapePieceList(QVTapePieceList&& src) : QVTapePieceList() {
    swap(src);
}

QVTapePieceList::~QVTapePieceList() {
    ReleaseAll();
}

QVTapePieceList& QVTapePieceList::operator=(const QVTapePieceList& src) {
    if (this != &src) {
        // The old contents go with the temporary, and an exception while copying leaves this list
        // unchanged.
        QVTapePieceList copy(src);
        swap(copy);
    }
    return *this;
}

QVTapePieceList& QVTapePieceList::operator=(QVTapePieceList&& src) {
    if (this != &src) {
        QVTapePieceList taken(std::move(src));
        swap(taken);
    }
    return *this;
}

void QVTapePieceList::swap(QVTapePieceList& other) noexcept {
    mSpans.swap(other.mSpans);
    std::swap(mSpanCount, other.mSpanCount);
    std::swap(mLength, other.mLength);
}

// Drops the references and zeroes the count but leaves the elements of mSpans in place, so the
// list can't be used again until Clear has rebuilt the sentinel.
void QVTapePieceList::ReleaseAll() {
    for (uint32 i = 0; i < mSpanCount; ++i)
        if (QVCassetteImageBlock* block = mSpans[i].mpImageBlock)
            block->Release();
    mSpanCount = 0;
}

void QVTapePieceList::Clear() {
    ReleaseAll();
    mSpans.clear();
    mSpans.push_back(kTapeSentinelSpan);
    mLength = 0;
}

///////////////////////////////////////////////////////////////////////////////

void QVTapePieceTable::Clear() {
    QVTapePieceList::Clear();
    mCachedSpanIndex = 0;
}

uint32 QVTapePieceTable::FindSpan(uint32 pos) const {
    const QVTapeImageSpan* spans = mSpans.data();
    const uint32 n = mSpanCount;
    // At or past the end the result is the sentinel's index, which has no block to use. Even this
    // const lookup writes the cache, so threads must not search one table at the same time.
    if (pos >= mLength) {
        mCachedSpanIndex = n;
        return n;
    }

    // The cached span or the one after it serve sequential access; otherwise search the side
    // of the cache that holds pos. Here pos < length, so the answer is below the sentinel.
    const uint32 i = std::min(mCachedSpanIndex, n);
    uint32 lo;
    uint32 hi;
    if (spans[i].mStart <= pos) {
        if (pos < spans[i + 1].mStart)
            return i;
        if (i + 1 < n && pos < spans[i + 2].mStart) {
            mCachedSpanIndex = i + 1;
            return i + 1;
        }
        lo = i + 1;
        hi = n - 1;
    } else {
        lo = 0;
        hi = i - 1;
    }

    while (lo < hi) {
        // Rounding up is needed because lo = mid keeps mid: with lo 3 and hi 4, rounding down
        // would try 3 forever.
        const uint32 mid = (lo + hi + 1) / 2;
        if (pos < spans[mid].mStart)
            hi = mid - 1;
        else
            lo = mid;
    }
    mCachedSpanIndex = lo;
    return lo;
}

uint32 QVTapePieceTable::FindSpanForCursor(QVCassetteWriteCursor& cursor) const {
    const uint32 i = cursor.mCachedSpanIndex;
    const uint32 pos = cursor.mPosition;
    if (i < mSpanCount && mSpans[i].mStart <= pos && pos < mSpans[i + 1].mStart)
        return i;
    return cursor.mCachedSpanIndex = FindSpan(pos);
}

void QVTapePieceTable::UpdateWriteCachedSpan(QVCassetteWriteCursor& cursor) const {
    FindSpanForCursor(cursor);
}

// Past the end the answer is type 0 with a length of 1. Inside the track it covers one span, so
// neighbours of equal type are reported separately.
QVCassetteRegionInfo QVTapePieceTable::GetRegionInfo(uint32 pos) const {
    if (pos >= mLength)
        return {0, pos, 1};

    const uint32 i = FindSpan(pos);
    const QVTapeImageSpan& span = mSpans[i];
    uint32 type = 0;
    if (span.mBlockType == QVCassetteImageBlockType::kRawData)
        type = 1;
    else if (span.mBlockType == QVCassetteImageBlockType::kStd)
        type = 2;
    return {type, span.mStart, mSpans[i + 1].mStart - span.mStart};
}

///////////////////////////////////////////////////////////////////////////////
// Span operations

uint32 QVTapePieceTable::SplitSpan(uint32 index, uint32 pos) {
    const QVTapeImageSpan span = mSpans[index];
    if (pos <= span.mStart)
        return index;
    if (index >= mSpanCount || pos >= mSpans[index + 1].mStart)
        return index + 1;

    // Splitting a span with start 1,000 and offset 0 at 1,300 gives a right part with start 1,300
    // and offset 300. Both parts show the same block, hence the extra reference.
    const QVTapeImageSpan right{pos, span.mOffset + (pos - span.mStart), span.mBlockType, span.mpImageBlock};
    span.mpImageBlock->AddRef();
    mSpans.insert(mSpans.begin() + index + 1, right);
    ++mSpanCount;
    return index + 1;
}

uint32 QVTapePieceTable::SplitAt(uint32 pos) {
    const uint32 i = FindSpan(pos);
    return mSpans[i].mStart == pos ? i : SplitSpan(i, pos);
}

// The loop takes in the sentinel, so the length follows the move. Before a negative shift the
// space it closes must have been trimmed, or starts would fall out of order.
void QVTapePieceTable::ShiftSpans(uint32 index, sint64 delta) {
    for (uint32 i = index; i <= mSpanCount; ++i)
        mSpans[i].mStart = (uint32)((sint64)mSpans[i].mStart + delta);
    mLength = mSpans[mSpanCount].mStart;
}

void QVTapePieceTable::ShiftSpansRight(uint32 index, uint32 delta) {
    ShiftSpans(index, std::min(delta, kQVTapeLimit - mLength));
}

// Removes what the spans from index on show before pos, without moving the rest. A span with start
// 1,000 and offset 0, trimmed to 1,300, gets start 1,300 and offset 300. When the spans run out
// first, the sentinel moves up to pos and the track grows.
void QVTapePieceTable::TrimSpans(uint32 index, uint32 pos) {
    uint32 j = index;
    while (mSpans[j].mStart < pos) {
        QVTapeImageSpan& span = mSpans[j];
        if (!span.mpImageBlock) {
            span.mStart = pos;
            mLength = pos;
            break;
        }
        if (mSpans[j + 1].mStart > pos) {
            span.mOffset += pos - span.mStart;
            span.mStart = pos;
            break;
        }
        span.mpImageBlock->Release();
        ++j;
    }

    if (j > index) {
        mSpans.erase(mSpans.begin() + index, mSpans.begin() + j);
        mSpanCount -= j - index;
    }
}

void QVTapePieceTable::MergeBlankSpans(uint32 index) {
    if (index == 0 || index >= mSpanCount)
        return;
    if (mSpans[index - 1].mBlockType != QVCassetteImageBlockType::kBlank ||
        mSpans[index].mBlockType != QVCassetteImageBlockType::kBlank)
        return;

    uint32 j = index;
    // Dropping the later blanks is enough to widen the one before them, as it then reaches to the
    // next remaining start.
    while (j < mSpanCount && mSpans[j].mBlockType == QVCassetteImageBlockType::kBlank)
        mSpans[j++].mpImageBlock->Release();
    mSpans.erase(mSpans.begin() + index, mSpans.begin() + j);
    mSpanCount -= j - index;
}

void QVTapePieceTable::FuseSpans(uint32 index) {
    if (index == 0 || index >= mSpanCount)
        return;

    const QVTapeImageSpan& a = mSpans[index - 1];
    const QVTapeImageSpan& b = mSpans[index];
    const bool bothBlank =
        a.mBlockType == QVCassetteImageBlockType::kBlank && b.mBlockType == QVCassetteImageBlockType::kBlank;
    // This recognizes the two halves SplitSpan makes: starts 1,000 and 1,300 with offsets 0 and
    // 300 in one block. Blank spans fuse whatever their offsets.
    const bool contiguous = a.mpImageBlock == b.mpImageBlock && b.mOffset == a.mOffset + (b.mStart - a.mStart);
    if (!bothBlank && !contiguous)
        return;

    b.mpImageBlock->Release();
    mSpans.erase(mSpans.begin() + index);
    --mSpanCount;
}

void QVTapePieceTable::SetSingleBlock(QVCassetteImageBlock* block, uint32 length) {
    Clear();
    if (!length)
        return;
    InsertNewBlock(0, 0, block);
    mSpans[1].mStart = length;
    mLength = length;
}

// Later starts are left alone, so inside the track the new span has no length until the caller
// shifts or trims from index + 1.
void QVTapePieceTable::InsertNewBlock(uint32 index, uint32 pos, QVCassetteImageBlock* block) {
    block->AddRef();
    mSpans.insert(mSpans.begin() + index, QVTapeImageSpan{pos, 0, block->GetBlockType(), block});
    ++mSpanCount;
}

///////////////////////////////////////////////////////////////////////////////
// Writes

bool QVTapePieceTable::WriteBlankData(QVCassetteWriteCursor& cursor, uint32 len, bool insert) {
    uint32 pos = std::min(cursor.mPosition, kQVTapeLimit);
    cursor.mPosition = pos;

    // Past the end the gap up to the position is written too; the write then appends, and
    // the limit applies to where the new samples end.
    uint32 n;
    uint32 gap = 0;
    if (pos > mLength) {
        // With a length of 1,000, a position of 1,500 and len 200, the gap is 500, and 700 blank
        // samples go in from 1,000.
        gap = pos - mLength;
        n = std::min(len, kQVTapeLimit - pos);
        pos = mLength;
        cursor.mPosition = pos;
    } else {
        n = std::min(len, kQVTapeLimit - (insert ? mLength : pos));
    }

    const uint32 total = n + gap;
    if (!total)
        return len == 0;

    uint32 index = FindSpanForCursor(cursor);
    uint32 after;
    // after becomes the index of the span behind the blank. A blank that ends at pos or lies
    // around it is widened; otherwise a new one goes in, and a span that has pos inside is split
    // first.
    if (mSpans[index].mStart == pos) {
        if (index > 0 && mSpans[index - 1].mBlockType == QVCassetteImageBlockType::kBlank) {
            after = index;
        } else {
            InsertNewBlock<QVCassetteImageBlockBlank>(index, pos);
            after = index + 1;
        }
    } else if (mSpans[index].mBlockType == QVCassetteImageBlockType::kBlank) {
        after = index + 1;
    } else {
        index = SplitSpan(index, pos);
        InsertNewBlock<QVCassetteImageBlockBlank>(index, pos);
        after = index + 1;
    }

    const uint32 newPos = pos + total;
    if (insert)
        ShiftSpansRight(after, total);
    else
        TrimSpans(after, newPos);

    MergeBlankSpans(after);
    // A blank written into a longer blank, or merged with one behind it, reaches past newPos. The
    // cursor then lies in that span and not in the next.
    if (after > 0 && newPos < mSpans[after].mStart)
        --after;
    cursor.mPosition = newPos;
    cursor.mCachedSpanIndex = after;
    return n == len;
}

void QVTapePieceTable::WriteClampAndExtend(QVCassetteWriteCursor& cursor) {
    cursor.mPosition = std::min(cursor.mPosition, kQVTapeLimit);
    if (cursor.mPosition > mLength)
        WriteBlankData(cursor, 0, false);
}

// AddData lengthens the block at its end, so it can be reused if the span before pos shows it from
// offset 0 to its last sample. A block that has meanwhile grown through a copied list fails the
// count test.
bool QVTapePieceTable::StdAppendTarget(uint32 index, uint32 pos, uint32 baud) const {
    if (index == 0 || mSpans[index].mStart != pos)
        return false;
    const QVTapeImageSpan& prev = mSpans[index - 1];
    if (prev.mBlockType != QVCassetteImageBlockType::kStd || prev.mOffset != 0)
        return false;
    const auto* block = static_cast<const QVCassetteImageDataBlockStd*>(prev.mpImageBlock);
    return block->GetBaudRate() == baud && block->GetDataSampleCount() == pos - prev.mStart;
}

uint32 QVTapePieceTable::EstimateWriteStdData(QVCassetteWriteCursor& cursor, uint32 byteCount, uint32 baud) const {
    if (!byteCount)
        return 0;
    if (cursor.mPosition <= mLength) {
        const uint32 index = FindSpanForCursor(cursor);
        if (StdAppendTarget(index, cursor.mPosition, baud))
            return static_cast<const QVCassetteImageDataBlockStd*>(mSpans[index - 1].mpImageBlock)
                ->EstimateAddData(byteCount);
    }
    return QVCassetteImageDataBlockStd::EstimateNewBlockLen(byteCount, baud);
}

bool QVTapePieceTable::WriteStdData(QVCassetteWriteCursor& cursor, const uint8* data, uint32 len, uint32 baud,
                                    bool insert) {
    const uint32 pos = std::min(cursor.mPosition, kQVTapeLimit);
    cursor.mPosition = pos;
    if (!len) {
        WriteClampAndExtend(cursor);
        return true;
    }

    // Every check comes before the track is touched, so that a failed write writes nothing:
    // the position and the headroom of one byte, then the end of the whole write.
    if (!baud || pos > kQVTapeLimit - 1)
        return false;
    const uint32 lengthAfterGap = std::max(mLength, pos);
    if (insert ? lengthAfterGap > kQVTapeStdDataLimit : pos > kQVTapeStdDataLimit)
        return false;
    // Past the end a blank gap will lie between the last span and the new data, so appending to an
    // old block is ruled out and the estimate is for a new one.
    const uint32 added = pos > mLength ? QVCassetteImageDataBlockStd::EstimateNewBlockLen(len, baud)
                                       : EstimateWriteStdData(cursor, len, baud);
    if ((uint64)(insert ? lengthAfterGap : pos) + added > kQVTapeLimit)
        return false;

    WriteClampAndExtend(cursor);
    uint32 index = FindSpanForCursor(cursor);
    if (mSpans[index].mStart != pos)
        index = SplitSpan(index, pos);

    uint32 stdIndex;
    QVCassetteImageDataBlockStd* block;
    if (StdAppendTarget(index, pos, baud)) {
        stdIndex = index - 1;
        block = static_cast<QVCassetteImageDataBlockStd*>(mSpans[stdIndex].mpImageBlock);
    } else {
        block = InsertNewBlock<QVCassetteImageDataBlockStd>(index, pos);
        block->Init(baud);
        stdIndex = index;
    }

    block->AddData(data, len);
    const QVTapeImageSpan& span = mSpans[stdIndex];
    // The end comes from the block's real sample count, not from the estimate: a span at 1,000
    // whose block holds 5,000 samples after AddData ends at 6,000.
    const uint32 newPos = span.mStart + block->GetDataSampleCount() - span.mOffset;
    if (insert)
        ShiftSpansRight(stdIndex + 1, newPos - pos);
    else
        TrimSpans(stdIndex + 1, newPos);

    cursor.mPosition = newPos;
    cursor.mCachedSpanIndex = stdIndex + 1;
    return true;
}

bool QVTapePieceTable::WritePulses(QVCassetteWriteCursor& cursor, const Pulse* pulses, uint32 count, uint32 totalLen,
                                   bool insert, bool fsk) {
    WriteClampAndExtend(cursor);
    if (!totalLen)
        return true;

    const uint32 pos = cursor.mPosition;
    const uint32 n = std::min(totalLen, kQVTapeLimit - (insert ? mLength : pos));
    if (!n)
        return false;

    // What the pulses give, up to the allowance.
    uint32 written = 0;
    // The pulses may add up to less than totalLen. With lengths 100 and 200 and room for 250,
    // written is 250, and the second pass below adds 100 and 150, so the block grows by exactly
    // what the span gains.
    for (uint32 i = 0; i < count && written < n; ++i)
        written += std::min(pulses[i].mLength, n - written);
    if (!written)
        return false;

    uint32 index = FindSpanForCursor(cursor);
    uint32 rawIndex;
    QVCassetteImageBlockRawData* block = nullptr;
    if (index > 0 && mSpans[index].mStart == pos && mSpans[index - 1].mBlockType == QVCassetteImageBlockType::kRawData) {
        const QVTapeImageSpan& prev = mSpans[index - 1];
        auto* prevBlock = static_cast<QVCassetteImageBlockRawData*>(prev.mpImageBlock);
        // Unlike Std data, a raw block can be continued from a span with a non-zero offset; it is
        // enough that the span shows the block's last sample.
        if (pos - prev.mStart + prev.mOffset == prevBlock->GetLength())
            block = prevBlock;
    }

    if (block) {
        rawIndex = index - 1;
    } else {
        if (mSpans[index].mStart != pos)
            index = SplitSpan(index, pos);
        block = InsertNewBlock<QVCassetteImageBlockRawData>(index, pos);
        rawIndex = index;
    }

    uint32 left = written;
    for (uint32 i = 0; i < count && left; ++i) {
        const uint32 k = std::min(pulses[i].mLength, left);
        if (fsk)
            block->AddFSKPulseSamples(pulses[i].mbLevel, k);
        else
            block->AddDirectPulseSamples(pulses[i].mbLevel, k);
        left -= k;
    }

    const uint32 newPos = pos + written;
    if (insert)
        ShiftSpansRight(rawIndex + 1, written);
    else
        TrimSpans(rawIndex + 1, newPos);

    cursor.mPosition = newPos;
    cursor.mCachedSpanIndex = rawIndex + 1;
    return written == totalLen;
}

///////////////////////////////////////////////////////////////////////////////
// Range edits

uint32 QVTapePieceTable::InsertRange(uint32 pos, const QVTapePieceList& list) {
    pos = std::min(pos, kQVTapeLimit);
    if (!list.GetLength()) {
        QVCassetteWriteCursor cursor{pos, 0};
        WriteClampAndExtend(cursor);
        return pos;
    }

    // Open a gap and fill it; near the limit the gap is what fits, and only that much of the
    // list goes in, so that nothing after the gap is overwritten.
    QVCassetteWriteCursor cursor{pos, 0};
    // With 300 samples left before the limit and a list of 1,000, the cursor stops 300 past pos,
    // and that becomes the cap for the replacement.
    WriteBlankData(cursor, list.GetLength(), true);
    return ReplaceRangeLimited(pos, list, cursor.mPosition - pos);
}

uint32 QVTapePieceTable::ReplaceRange(uint32 pos, const QVTapePieceList& list) {
    return ReplaceRangeLimited(pos, list, kQVTapeLimit);
}

uint32 QVTapePieceTable::ReplaceRangeLimited(uint32 pos, const QVTapePieceList& list, uint32 maxLen) {
    pos = std::min(pos, kQVTapeLimit);
    if (pos > mLength) {
        QVCassetteWriteCursor cursor{pos, 0};
        WriteClampAndExtend(cursor);
    }
    if (pos > kQVTapeLimit - 1 || !list.GetSpanCount())
        return pos;

    const uint32 l = SplitAt(pos);
    const uint32 m = std::min({list.GetLength(), kQVTapeLimit - pos, maxLen});

    // The list's spans that start below m.
    const QVTapeImageSpan* src = list.GetSpans();
    // The span that crosses m is included whole; its surplus stays hidden, because the next start
    // ends it.
    const uint32 k = (uint32)(std::lower_bound(src, src + list.GetSpanCount(), m,
                                               [](const QVTapeImageSpan& s, uint32 v) { return s.mStart < v; }) -
                              src);
    if (k) {
        // list must not be this table itself, as the source range would then lie in the vector
        // being changed. It keeps its own references, so new ones are added below.
        mSpans.insert(mSpans.begin() + l, src, src + k);
        for (uint32 i = l; i < l + k; ++i) {
            mSpans[i].mStart += pos;
            mSpans[i].mpImageBlock->AddRef();
        }
        mSpanCount += k;
    }

    TrimSpans(l + k, pos + m);
    // The right seam goes first, since fusing at l could move the index of the other one.
    FuseSpans(l + k);
    FuseSpans(l);
    return pos + m;
}

void QVTapePieceTable::DeleteRange(uint32 start, uint32 end) {
    end = std::min(end, mLength);
    if (start >= end)
        return;

    const uint32 index = SplitAt(start);
    TrimSpans(index, end);
    // TrimSpans leaves the rest starting at end, and this closes the hole. If 500 samples were
    // inserted at 1,000 into a span starting at 0 with offset 0, deleting them brings the right
    // part back to 1,000 with offset 1,000, ready to fuse.
    ShiftSpans(index, -(sint64)(end - start));
    MergeBlankSpans(index);
    // A span that an earlier insert split shows its block whole again once the insert is gone.
    FuseSpans(index);
}

void QVTapePieceTable::CopyRange(uint32 start, uint32 len, QVTapePieceList& out) const {
    // out has to be another list, as clearing it would empty the source. It stays empty when
    // nothing lies in the range.
    out.Clear();
    if (!len || start >= mLength)
        return;

    QVTapePieceList& dst = out;
    const uint32 n = std::min(len, mLength - start);
    const uint32 end = start + n;
    const uint32 first = FindSpan(start);
    uint32 last = FindSpan(end);
    if (mSpans[last].mStart < end && mSpans[last].mpImageBlock)
        ++last;

    dst.mSpans.clear();
    for (uint32 i = first; i < last; ++i) {
        // Copying 500 samples from 1,300 out of a span with start 1,000 and offset 0 gives start 0
        // and offset 300; the sentinel at 500 hides what the block holds beyond.
        QVTapeImageSpan span = mSpans[i];
        if (span.mStart < start) {
            span.mOffset += start - span.mStart;
            span.mStart = start;
        }
        span.mStart -= start;
        span.mpImageBlock->AddRef();
        dst.mSpans.push_back(span);
    }
    dst.mSpans.push_back(QVTapeImageSpan{n, 0, QVCassetteImageBlockType::kNone, nullptr});
    dst.mSpanCount = (uint32)dst.mSpans.size() - 1;
    dst.mLength = n;
}

///////////////////////////////////////////////////////////////////////////////
// Queries

bool QVTapePieceTable::GetBit(uint32 pos, bool bypassFSK) const {
    // Past the end the track reads as ones, here as in GetBitSum, so the two agree for a range
    // that crosses the end.
    if (pos >= mLength)
        return true;
    const QVTapeImageSpan& span = mSpans[FindSpan(pos)];
    return span.mpImageBlock->GetBit(pos - span.mStart + span.mOffset, bypassFSK);
}

uint32 QVTapePieceTable::GetBitSum(uint32 pos, uint32 len, bool bypassFSK) const {
    if (!len)
        return 0;
    if (pos >= mLength)
        return len;

    // The sum of pos and len may pass 32 bits. With a track of 1,000 samples, asking for 8 from
    // 996 sums four from the spans and counts the other four as ones.
    const uint64 end = (uint64)pos + len;
    uint64 p = pos;
    uint32 sum = 0;
    for (uint32 i = FindSpan(pos); p < end; ++i) {
        if (i >= mSpanCount) {
            sum += (uint32)(end - p);
            break;
        }
        const QVTapeImageSpan& span = mSpans[i];
        const uint32 spanEnd = mSpans[i + 1].mStart;
        if (spanEnd <= p)
            continue;
        const uint32 n = (uint32)(std::min<uint64>(end, spanEnd) - p);
        sum += span.mpImageBlock->GetBitSum((uint32)p - span.mStart + span.mOffset, n, bypassFSK);
        p += n;
    }
    return sum;
}
