// Peak maps (coarse envelopes of the data and of the audio, one entry of a low and a high byte
// per 1,024 tape samples) kept current through a dirty range, and the waveform buffers.
#include <media/cassetteimage.h>

#include <algorithm>
#include <cmath>


namespace {

// Peak map entries per second of tape.
constexpr float kTapePeakEntriesPerSecond = 31.211155f;

// Rounds up without an addition that could overflow: 1,024 samples give one entry and 1,025 give
// two. Zero is handled apart, since length - 1 would wrap.
uint32 TapePeakEntryCount(uint32 length) {
    return length ? ((length - 1) / QVCassetteImage::kPeakMapBlockSize) + 1 : 0;
}

float TapePeakValue(uint8 v) {
    return ((float)v - 128.0f) / 127.0f;
}

}  // namespace

// Recomputes whole entries, including the one that holds start, because an entry depends on all
// the samples of its block. end may be 0xFFFFFFFF and is cut to the track.
void QVCassetteImage::RefreshPeaksFromData(uint32 start, uint32 end) {
    const uint32 length = mDataTrack.GetLength();
    end = std::min(end, length);
    if (start >= end)
        return;

    const uint32 entries = TapePeakEntryCount(end);
    if (mDataPeakMap.size() < (size_t)entries * 2)
        mDataPeakMap.resize((size_t)entries * 2, 128);

    // The share of space samples: e = floor(127 h / n) for h ones in n samples.
    for (uint32 e = start / kPeakMapBlockSize; e < entries; ++e) {
        const uint32 blockStart = e * kPeakMapBlockSize;
        // n is never zero here, since e < entries puts blockStart below the length; the division
        // relies on that.
        const uint32 n = std::min(kPeakMapBlockSize, length - blockStart);
        const uint32 h = mDataTrack.GetBitSum(blockStart, n, false);
        const uint32 v = 127 * h / n;
        // The pair lies evenly about 128: 512 ones in 1,024 samples give v = 63 and the bytes 64
        // and 192, while a block of nothing but ones gives 128 twice.
        mDataPeakMap[(size_t)e * 2] = (uint8)(v + 1);
        mDataPeakMap[(size_t)e * 2 + 1] = (uint8)(255 - v);
    }
}

void QVCassetteImage::RefreshPeaksFromAudio(uint32 start, uint32 end) {
    if (!mbHasAudioTrack)
        return;

    const uint32 length = mAudioTrack.GetLength();
    end = std::min(end, length);
    if (start >= end)
        return;

    const uint32 entries = TapePeakEntryCount(end);
    if (mAudioPeakMap.size() < (size_t)entries * 2)
        mAudioPeakMap.resize((size_t)entries * 2, 128);

    const QVTapeImageSpan* spans = mAudioTrack.GetSpans();
    const uint32 spanCount = mAudioTrack.GetSpanCount();
    for (uint32 e = start / kPeakMapBlockSize; e < entries; ++e) {
        const uint32 blockStart = e * kPeakMapBlockSize;
        const uint32 blockEnd = blockStart + std::min(kPeakMapBlockSize, length - blockStart);

        // Sums of 1,024 times the levels around the centre of 128.5; the divisor stays 1,024
        // for the shorter last entry too.
        sint64 low = 131584;
        sint64 high = 131584;
        for (uint32 i = mAudioTrack.FindSpan(blockStart); i < spanCount; ++i) {
            const QVTapeImageSpan& span = spans[i];
            const uint32 from = std::max(span.mStart, blockStart);
            // The element after the last span is the sentinel, so spans[i + 1] can be read for
            // that span too.
            const uint32 to = std::min(spans[i + 1].mStart, blockEnd);
            if (span.mStart >= blockEnd)
                break;
            if (from >= to)
                continue;

            const uint32 t = to - from;
            const uint32 offset = from - span.mStart + span.mOffset;
            if (span.mBlockType == QVCassetteImageBlockType::kRawAudio) {
                uint8 mn;
                uint8 mx;
                static_cast<const QVCassetteImageBlockRawAudio*>(span.mpImageBlock)->GetMinMax(offset, t, mn, mx);
                // A span adds its extremes weighted by its length, so an entry made of several
                // spans holds an average of their extremes, not the outermost value.
                low += ((sint64)(kQVDecodeModifiedALawTable[mn] * 127.0f + 127.5f) - 128) * t;
                high += ((sint64)(kQVDecodeModifiedALawTable[mx] * 127.0f + 127.5f) - 128) * t;
            } else {
                // Zeros push both bounds outward and ones leave them alone. 1,024 zeros end at 1
                // and 255, and a last entry of just 512 zeros at 65 and 192.
                const uint32 zeros = t - span.mpImageBlock->GetBitSum(offset, t, false);
                low -= 127 * (sint64)zeros;
                high += 127 * (sint64)zeros;
            }
        }
        mAudioPeakMap[(size_t)e * 2] = (uint8)(low / 1024);
        mAudioPeakMap[(size_t)e * 2 + 1] = (uint8)(high / 1024);
    }
}

void QVCassetteImage::UpdatePeakMaps() {
    if (mDirtyPeakStart >= mDirtyPeakEnd)
        return;

    // The maps follow the tracks' lengths: entries past a shortened track go.
    const size_t dataEntries = TapePeakEntryCount(mDataTrack.GetLength());
    // The refresh below can lengthen a map but not shorten it, so stale entries have to be cut
    // here.
    if (mDataPeakMap.size() > dataEntries * 2)
        mDataPeakMap.resize(dataEntries * 2);
    if (mbHasAudioTrack) {
        const size_t audioEntries = TapePeakEntryCount(mAudioTrack.GetLength());
        if (mAudioPeakMap.size() > audioEntries * 2)
            mAudioPeakMap.resize(audioEntries * 2);
    }

    RefreshPeaksFromData(mDirtyPeakStart, mDirtyPeakEnd);
    RefreshPeaksFromAudio(mDirtyPeakStart, mDirtyPeakEnd);
    // The range is marked clean last, so an exception from a resize leaves it dirty for the next
    // call.
    ValidatePeakMaps();
}

void QVCassetteImage::InvalidatePeaksStartingAt(uint32 pos) {
    mDirtyPeakStart = std::min(mDirtyPeakStart, pos);
    mDirtyPeakEnd = 0xFFFFFFFF;
}

void QVCassetteImage::InvalidatePeaksInRangeLen(uint32 pos, uint32 len) {
    // A zero length must leave here: with 5,000 to 6,000 dirty, a call at 100 would otherwise
    // widen the range to start at 100.
    if (!len)
        return;
    mDirtyPeakStart = std::min(mDirtyPeakStart, pos);
    // A sum that would pass 32 bits stops at the highest value. Just one range is kept, so clean
    // samples between two distant edits are recomputed as well.
    mDirtyPeakEnd = std::max(mDirtyPeakEnd, len > 0xFFFFFFFF - pos ? 0xFFFFFFFF : pos + len);
}

void QVCassetteImage::InvalidatePeaksInRangeEnd(uint32 start, uint32 end) {
    if (start < end) {
        mDirtyPeakStart = std::min(mDirtyPeakStart, start);
        mDirtyPeakEnd = std::max(mDirtyPeakEnd, end);
    }
}

void QVCassetteImage::InvalidatePeakMaps() {
    mDirtyPeakStart = 0;
    mDirtyPeakEnd = 0xFFFFFFFF;
}

// An empty range is stored as the highest start and the lowest end, so the min and max of the next
// invalidation yield exactly its range.
void QVCassetteImage::ValidatePeakMaps() {
    mDirtyPeakStart = 0xFFFFFFFF;
    mDirtyPeakEnd = 0;
}

// Fills n pairs of low and high, so data and audio both need room for 2n floats. Without an audio
// track the data map serves for both, and without entries the result is silence.
void QVCassetteImage::ReadPeakMap(float t0, float dt, uint32 n, float* data, float* audio) {
    UpdatePeakMaps();

    const kqfastvector<uint8>& audioMap = mbHasAudioTrack ? mAudioPeakMap : mDataPeakMap;
    const uint32 m = (uint32)(std::min(mDataPeakMap.size(), audioMap.size()) / 2);
    if (mDataPeakMap.empty() || !m) {
        std::fill(data, data + (size_t)n * 2, 0.0f);
        std::fill(audio, audio + (size_t)n * 2, 0.0f);
        return;
    }

    // Each column takes the entries whose centres fall in its time span, and at least one.
    float x0 = t0 * kTapePeakEntriesPerSecond;
    for (uint32 i = 0; i < n; ++i) {
        const float x1 = x0 + dt * kTapePeakEntriesPerSecond;
        // Entry e has its centre at e + 0.5. A column from 2.0 to 4.0 takes entries 2 and 3; one
        // from 2.1 to 2.3 holds no centre and takes entry 2. The clamping comes before the casts,
        // as converting a negative or too large float to uint32 is undefined.
        const float firstF = std::ceil(x0 - 0.5f);
        const uint32 first = firstF <= 0.0f ? 0 : firstF >= (float)(m - 1) ? m - 1 : (uint32)firstF;
        const float stopF = std::ceil(x1 - 0.5f);
        const uint32 stop = std::max(first + 1, stopF <= 0.0f ? 0 : stopF >= (float)m ? m : (uint32)stopF);

        uint8 low;
        uint8 high;
        QVTapeMinMaxBytes(mDataPeakMap.data() + (size_t)first * 2, (size_t)(stop - first) * 2, low, high, true);
        data[i * 2] = TapePeakValue(low);
        data[i * 2 + 1] = TapePeakValue(high);
        QVTapeMinMaxBytes(audioMap.data() + (size_t)first * 2, (size_t)(stop - first) * 2, low, high, true);
        audio[i * 2] = TapePeakValue(low);
        audio[i * 2 + 1] = TapePeakValue(high);
        x0 = x1;
    }
}

// Returns how many samples were decoded, 0 at or past the end. Elements of dst beyond that count
// keep their old values.
uint32 QVCassetteImage::ReadWaveform(float* dst, uint32 offset, uint32 count, bool second) const {
    const kqfastvector<uint8>& buffer = mWaveforms[second ? 1 : 0];
    if (offset >= buffer.size())
        return 0;
    const uint32 n = std::min(count, (uint32)buffer.size() - offset);
    const uint8* src = buffer.data() + offset;
    for (uint32 i = 0; i < n; ++i)
        dst[i] = kQVDecodeModifiedALawTable[src[i]];
    return n;
}

QVCassetteWaveformMinMax QVCassetteImage::ReadWaveformMinMax(uint32 offset, uint32 count, bool second) const {
    const kqfastvector<uint8>& buffer = mWaveforms[second ? 1 : 0];
    if (!count || offset >= buffer.size())
        return {0.0f, 0.0f};

    // The code is monotonic, so the decoded extremes are those of the codes.
    uint8 mn;
    uint8 mx;
    QVTapeMinMaxBytes(buffer.data() + offset, std::min(count, (uint32)buffer.size() - offset), mn, mx);
    return {kQVDecodeModifiedALawTable[mn], kQVDecodeModifiedALawTable[mx]};
}
