// The tape image: its queries over the data track, and writes and edits applied to both tracks.
#include <media/cassetteimage.h>

#include <base/filereplace.h>
#include <base/stream.h>

#include <algorithm>

namespace {

// Magnitude of step k = 16 s + t of the modified A-law code.
constexpr double TapeALawMagnitude(int k) {
    const int s = k >> 4;
    const int t = k & 15;
    if (s == 0)
        return t == 0 ? 0.0 : (t + 0.5) / 2047.5;
    return (16 + t + 0.5) * (double)(1 << (s - 1)) / 2047.5;
}

struct TapeALawTable {
    float mValues[256];

    constexpr TapeALawTable() : mValues() {
        for (int c = 0; c < 256; ++c)
            mValues[c] = c >= 128 ? (float)TapeALawMagnitude(c - 128) : -(float)TapeALawMagnitude(127 - c);
    }
};

constexpr TapeALawTable kTapeALawTable;

uint32 TapeSaturatingAdd(uint32 a, uint32 b) {
    return b > 0xFFFFFFFFu - a ? 0xFFFFFFFFu : a + b;
}

}  // namespace

const float kQVDecodeModifiedALawTable[256] = {
#define QV_TAPE_ALAW_ROW(i)                                                                                       \
    kTapeALawTable.mValues[i + 0], kTapeALawTable.mValues[i + 1], kTapeALawTable.mValues[i + 2],                 \
        kTapeALawTable.mValues[i + 3], kTapeALawTable.mValues[i + 4], kTapeALawTable.mValues[i + 5],             \
        kTapeALawTable.mValues[i + 6], kTapeALawTable.mValues[i + 7]
    QV_TAPE_ALAW_ROW(0),   QV_TAPE_ALAW_ROW(8),   QV_TAPE_ALAW_ROW(16),  QV_TAPE_ALAW_ROW(24),
    QV_TAPE_ALAW_ROW(32),  QV_TAPE_ALAW_ROW(40),  QV_TAPE_ALAW_ROW(48),  QV_TAPE_ALAW_ROW(56),
    QV_TAPE_ALAW_ROW(64),  QV_TAPE_ALAW_ROW(72),  QV_TAPE_ALAW_ROW(80),  QV_TAPE_ALAW_ROW(88),
    QV_TAPE_ALAW_ROW(96),  QV_TAPE_ALAW_ROW(104), QV_TAPE_ALAW_ROW(112), QV_TAPE_ALAW_ROW(120),
    QV_TAPE_ALAW_ROW(128), QV_TAPE_ALAW_ROW(136), QV_TAPE_ALAW_ROW(144), QV_TAPE_ALAW_ROW(152),
    QV_TAPE_ALAW_ROW(160), QV_TAPE_ALAW_ROW(168), QV_TAPE_ALAW_ROW(176), QV_TAPE_ALAW_ROW(184),
    QV_TAPE_ALAW_ROW(192), QV_TAPE_ALAW_ROW(200), QV_TAPE_ALAW_ROW(208), QV_TAPE_ALAW_ROW(216),
    QV_TAPE_ALAW_ROW(224), QV_TAPE_ALAW_ROW(232), QV_TAPE_ALAW_ROW(240), QV_TAPE_ALAW_ROW(248),
#undef QV_TAPE_ALAW_ROW
};

QVCassetteTooLongException::QVCassetteTooLongException()
    : KQException("Tape too long (exceeds 4 hours 40 minutes).") {}

///////////////////////////////////////////////////////////////////////////////

QVCassetteImage::QVCassetteImage() = default;
QVCassetteImage::~QVCassetteImage() = default;

void* QVCassetteImage::AsInterface(uint32 id) {
    return id == IQVCassetteImage::kTypeID ? static_cast<IQVCassetteImage*>(this) : nullptr;
}

std::optional<uint32> QVCassetteImage::GetImageFileCRC() const {
    if (!mbSignaturesValid)
        return std::nullopt;
    return mFileCRC;
}

std::optional<QVChecksumSHA256> QVCassetteImage::GetImageFileSHA256() const {
    if (!mbSignaturesValid)
        return std::nullopt;
    return mFileSHA256;
}

uint32 QVCassetteImage::GetAudioLength() const {
    return mbHasAudioTrack ? mAudioTrack.GetLength() : mDataTrack.GetLength();
}

void QVCassetteImage::InitNew() {
    mDataTrack.Clear();
    mAudioTrack.Clear();
    mbHasAudioTrack = false;
    mDataPeakMap.clear();
    mAudioPeakMap.clear();
    mWaveforms[0].clear();
    mWaveforms[1].clear();
    ValidatePeakMaps();
    OnEdited();
}

void QVCassetteImage::CreateAudioTrack() {
    mAudioTrack = mDataTrack;
    mAudioPeakMap = mDataPeakMap;
    mbHasAudioTrack = true;
}

///////////////////////////////////////////////////////////////////////////////
// Queries

bool QVCassetteImage::GetBit(uint32 pos, uint32 windowLen, uint32 threshold, bool previousBit, bool bypassFSK) const {
    const uint32 ones =
        !windowLen || pos >= mDataTrack.GetLength() ? windowLen : mDataTrack.GetBitSum(pos, windowLen, bypassFSK);
    if (ones < threshold)
        return false;
    if ((sint64)ones > (sint64)windowLen - threshold)
        return true;
    return previousBit;
}

QVCassetteNextBit QVCassetteImage::FindNextBit(uint32 pos, uint32 limit, bool polarity, bool bypassFSK) const {
    const uint32 length = mDataTrack.GetLength();
    const QVCassetteNextBit atEnd{polarity ? pos : 0xFFFFFFFFu, true};
    if (pos >= length)
        return atEnd;

    const QVTapeImageSpan* spans = mDataTrack.GetSpans();
    const uint32 spanCount = mDataTrack.GetSpanCount();
    uint32 p = pos;
    for (uint32 i = mDataTrack.FindSpan(pos); i < spanCount; ++i) {
        const QVTapeImageSpan& span = spans[i];
        const uint32 end = spans[i + 1].mStart;
        if (end <= p)
            continue;

        const uint32 rangeEnd = std::min(end - 1, limit);
        if (p <= rangeEnd) {
            const uint32 first = p - span.mStart + span.mOffset;
            const uint32 stop = rangeEnd - span.mStart + span.mOffset + 1;
            const uint32 hit = span.mpImageBlock->FindBit(first, stop, polarity, bypassFSK);
            if (hit >= first && hit < stop)
                return {hit - span.mOffset + span.mStart, polarity};
        }
        if (limit < end)
            return {limit + 1, !polarity};
        p = end;
    }

    return {polarity ? length : 0xFFFFFFFFu, true};
}

QVCassetteTransitionInfo QVCassetteImage::GetTransitionInfo(uint32 pos, uint32 len, bool bypassFSK) const {
    const uint32 length = mDataTrack.GetLength();
    if (pos > length)
        return {0, 0, len};

    const bool p = pos == 0 || mDataTrack.GetBit(pos - 1, bypassFSK);
    uint32 transitions = 0;
    uint32 ones = 0;
    bool last = p;
    uint64 cur = pos;
    const uint64 end = (uint64)pos + len;
    if (pos < length) {
        const QVTapeImageSpan* spans = mDataTrack.GetSpans();
        const uint32 spanCount = mDataTrack.GetSpanCount();
        for (uint32 i = mDataTrack.FindSpan(pos); cur < end && i < spanCount; ++i) {
            const QVTapeImageSpan& span = spans[i];
            const uint32 spanEnd = spans[i + 1].mStart;
            if (spanEnd <= cur)
                continue;
            const uint32 n = (uint32)(std::min<uint64>(end, spanEnd) - cur);
            const uint32 offset = (uint32)cur - span.mStart + span.mOffset;
            uint32 t = 0;
            uint32 o = 0;
            span.mpImageBlock->GetTransitionCounts(offset, n, last, bypassFSK, t, o);
            transitions += t;
            ones += o;
            last = span.mpImageBlock->GetBit(offset + n - 1, bypassFSK);
            cur += n;
        }
    }

    // Past the end the tape reads 1.
    if (cur < end) {
        ones += (uint32)(end - cur);
        if (!last)
            ++transitions;
    }

    const uint32 pi = p ? 1 : 0;
    return {transitions, (len - ones) - (pi + transitions) / 2, ones - (1 - pi + transitions) / 2};
}

void QVCassetteImage::AccumulateAudio(float*& dst, uint32& pos, uint32& cycleOffset, uint32 n, float volume) const {
    if (!n)
        return;

    const QVTapePieceTable& track = GetAudioSourceTrack();
    const QVTapeImageSpan* spans = track.GetSpans();
    const uint32 spanCount = track.GetSpanCount();
    const float scale = volume / 127.0f;
    for (uint32 i = track.FindSpan(pos); n && i < spanCount; ++i) {
        const QVTapeImageSpan& span = spans[i];
        const uint32 end = spans[i + 1].mStart;
        if (end <= pos)
            continue;

        // Output samples (28 cycles each) that start before the span ends.
        const uint64 cyclesLeft = (uint64)(end - pos) * 56 - cycleOffset;
        const uint32 fit = (uint32)std::min<uint64>(n, (cyclesLeft + 27) / 28);
        uint32 offset = pos - span.mStart + span.mOffset;
        const uint32 produced = span.mpImageBlock->AccumulateAudio(dst, offset, cycleOffset, fit, scale);
        pos = offset - span.mOffset + span.mStart;
        n -= produced;
        if (produced < fit)
            break;
    }
}

bool QVCassetteImage::HasCASIncompatibleStdBlocks() const {
    const QVTapeImageSpan* spans = mDataTrack.GetSpans();
    for (uint32 i = 0, n = mDataTrack.GetSpanCount(); i < n; ++i) {
        if (spans[i].mBlockType != QVCassetteImageBlockType::kStd)
            continue;
        const auto* block = static_cast<const QVCassetteImageDataBlockStd*>(spans[i].mpImageBlock);
        if (spans[i].mOffset != 0 || spans[i + 1].mStart - spans[i].mStart != block->GetDataSampleCount())
            return true;
    }
    return false;
}

///////////////////////////////////////////////////////////////////////////////
// Writes: the data track with the caller's cursor, the audio track (when there is one) with a
// copy of the cursor as it came in.

// Runs write(track, cursor) on the data track with the caller's cursor and on the audio track
// with a copy of the entry cursor, then widens the dirty range: from the entry position to the
// end for an insert; else over [entry, entry + len), or with len 0 over what the cursor crossed.
template<class Fn>
void QVCassetteImage::WriteTracks(QVCassetteWriteCursor& cursor, uint32 len, bool insert, Fn&& write) {
    const QVCassetteWriteCursor entry = cursor;
    const uint32 oldLength = mDataTrack.GetLength();
    write(mDataTrack, cursor);
    if (mbHasAudioTrack) {
        QVCassetteWriteCursor audioCursor = entry;
        write(mAudioTrack, audioCursor);
    }

    const uint32 p = std::min(entry.mPosition, oldLength);
    if (insert)
        InvalidatePeaksStartingAt(p);
    else if (len)
        InvalidatePeaksInRangeEnd(p, TapeSaturatingAdd(entry.mPosition, len));
    else if (cursor.mPosition != entry.mPosition)
        InvalidatePeaksInRangeEnd(p, cursor.mPosition);
    InvalidatePeaksInRangeEnd(oldLength, mDataTrack.GetLength());
    OnEdited();
}

void QVCassetteImage::WriteBlankData(QVCassetteWriteCursor& cursor, uint32 len, bool insert) {
    WriteTracks(cursor, len, insert,
                [&](QVTapePieceTable& track, QVCassetteWriteCursor& c) { track.WriteBlankData(c, len, insert); });
}

void QVCassetteImage::WriteStdData(QVCassetteWriteCursor& cursor, uint8 byte, uint32 baud, bool insert) {
    if (!baud)
        return;
    // The range is what the cursor crossed: the byte's length depends on the block it joins.
    WriteTracks(cursor, 0, insert, [&](QVTapePieceTable& track, QVCassetteWriteCursor& c) {
        track.WriteStdData(c, &byte, 1, baud, insert);
    });
}

void QVCassetteImage::WritePulse(QVCassetteWriteCursor& cursor, bool polarity, uint32 len, bool insert, bool fsk) {
    const QVTapePieceTable::Pulse pulse{polarity, len};
    WriteTracks(cursor, len, insert, [&](QVTapePieceTable& track, QVCassetteWriteCursor& c) {
        track.WritePulses(c, &pulse, 1, len, insert, fsk);
    });
}

///////////////////////////////////////////////////////////////////////////////
// Range edits

uint32 QVCassetteImage::ApplyClip(uint32 pos, const IQVTapeImageClip& clip, bool insert) {
    const QVTapeImageClip& src = static_cast<const QVTapeImageClip&>(clip);
    if (src.mbHasAudio && !mbHasAudioTrack)
        CreateAudioTrack();

    const uint32 oldLength = mDataTrack.GetLength();
    const uint32 end = insert ? mDataTrack.InsertRange(pos, src.mDataList) : mDataTrack.ReplaceRange(pos, src.mDataList);

    // A clip without audio gives the audio track its data, which sounds as the synthesized
    // tape; the tracks stay in step either way.
    if (mbHasAudioTrack) {
        const QVTapePieceList& audio = src.mbHasAudio ? src.mAudioList : src.mDataList;
        if (insert)
            mAudioTrack.InsertRange(pos, audio);
        else
            mAudioTrack.ReplaceRange(pos, audio);
    }

    const uint32 p = std::min(pos, oldLength);
    if (insert)
        InvalidatePeaksStartingAt(p);
    else if (src.GetLength())
        InvalidatePeaksInRangeEnd(p, TapeSaturatingAdd(pos, src.GetLength()));
    OnEdited();
    return end;
}

uint32 QVCassetteImage::InsertRange(uint32 pos, const IQVTapeImageClip& clip) {
    return ApplyClip(pos, clip, true);
}

uint32 QVCassetteImage::ReplaceRange(uint32 pos, const IQVTapeImageClip& clip) {
    return ApplyClip(pos, clip, false);
}

void QVCassetteImage::DeleteRange(uint32 start, uint32 end) {
    mDataTrack.DeleteRange(start, end);
    if (mbHasAudioTrack)
        mAudioTrack.DeleteRange(start, end);
    InvalidatePeaksStartingAt(start);
    OnEdited();
}

IQVTapeImageClip* QVCassetteImage::CopyRange(uint32 start, uint32 len) {
    kqrefptr<QVTapeImageClip> clip(new QVTapeImageClip);
    mDataTrack.CopyRange(start, len, clip->mDataList);
    if (mbHasAudioTrack) {
        clip->mbHasAudio = true;
        mAudioTrack.CopyRange(start, len, clip->mAudioList);
    }
    return clip.release();
}

///////////////////////////////////////////////////////////////////////////////

void QVCreateNewCassetteImage(IQVCassetteImage** out) {
    QVCassetteImage* image = new QVCassetteImage;
    image->AddRef();
    *out = image;
}

void QVSaveCassetteImageCAS(IKQRandomAccessStream& stream, IQVCassetteImage* image) {
    static_cast<QVCassetteImage*>(image)->SaveCAS(stream);
}

void QVSaveCassetteImageCAS(const wchar_t* path, IQVCassetteImage* image) {
    KQSafeReplaceFile(path, [image](KQFileStream& stream) { QVSaveCassetteImageCAS(stream, image); });
}
