/*
 * Stores tape content as packed bits, framed bytes or sound codes, and answers bit, run and count
 * queries on it by sample offset. Sampled bits are appended at the current length into words that
 * were zeroed when the planes grew, so writers only ever OR bits in, and readers work on whole
 * masked words. Framed bytes are never expanded: a query maps a sample to a frame bit by
 * fixed-point rates and back again, so the rates must be set up before samples are asked for. The
 * base class supplies the constant-1 answers, which sampled bits also use past their end when
 * counting transitions. A byte-range minimum and maximum serves the sound codes.
 */
#include <media/tape/tapeblocks.h>

#include <base/bits.h>
#include <base/exception.h>

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Bits [a, b) of a word counted from the most significant end, 0 <= a < b <= 32.
inline uint32 TapePlaneWordMask(uint32 a, uint32 b) {
    // A shift by 32 is undefined, so b = 32 is handled apart. Bits [4, 8) give 0x0FFFFFFF &
    // ~0x00FFFFFF = 0x0F000000.
    return (0xFFFFFFFFu >> a) & ~(b >= 32 ? 0u : 0xFFFFFFFFu >> b);
}

inline bool TapePlaneBit(const uint32* plane, uint32 i) {
    return (plane[i >> 5] >> (31 - (i & 31))) & 1;
}

// ORs 1s into the plane, so bits already set stay set; the plane must already reach the end of the
// range. Start 30 with count 4 sets the low two bits of word 0 and the top two bits of word 1.
void TapePlaneSetRange(uint32* plane, uint32 start, uint32 count) {
    if (!count)
        return;
    // 64 bits, since start + count may not fit in 32. The last word comes from end - 1, so a range
    // that ends on a word boundary does not touch the word after it.
    const uint64 end = (uint64)start + count;
    uint32 w = start >> 5;
    const uint32 lastWord = (uint32)((end - 1) >> 5);
    const uint32 a = start & 31;
    if (w == lastWord) {
        plane[w] |= TapePlaneWordMask(a, (uint32)(end - ((uint64)w << 5)));
        return;
    }
    plane[w++] |= TapePlaneWordMask(a, 32);
    for (; w < lastWord; ++w)
        plane[w] = 0xFFFFFFFF;
    plane[w] |= TapePlaneWordMask(0, (uint32)(end - ((uint64)w << 5)));
}

// Calls fn(word, mask) for each word of [start, start + count), mask selecting the range's bits.
template<class Fn>
void TapePlaneForEachWord(const uint32* plane, uint32 start, uint32 count, Fn&& fn) {
    if (!count)
        return;
    const uint64 end = (uint64)start + count;
    const uint32 lastWord = (uint32)((end - 1) >> 5);
    for (uint32 w = start >> 5; w <= lastWord; ++w) {
        const uint64 wordStart = (uint64)w << 5;
        const uint32 a = w == (start >> 5) ? start & 31 : 0;
        const uint32 b = w == lastWord ? (uint32)(end - wordStart) : 32;
        fn(w, plane[w], TapePlaneWordMask(a, b));
    }
}

unsigned __int128 TapeMul128(uint64 a, uint64 b) {
    return (unsigned __int128)a * b;
}

uint32 TapeSaturate32(unsigned __int128 v) {
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32)v;
}

uint64 TapeStdSamplesPerByte(uint32 baud) {
    // The constant is 319,602.2265625 * 2^32, the samples of ten bits at 1 baud in 32.32 form. At
    // 600 baud the result stands for about 532.67 samples a byte. The baud rate must not be 0;
    // both callers test for that first.
    return (uint64)(1372681110814720.0 / baud + 0.5);
}

}  // namespace

///////////////////////////////////////////////////////////////////////////////

bool QVCassetteImageBlock::GetBit(uint32, bool) const {
    return true;
}

uint32 QVCassetteImageBlock::GetBitSum(uint32, uint32 count, bool) const {
    return count;
}

uint32 QVCassetteImageBlock::FindBit(uint32 offset, uint32 limit, bool polarity, bool) const {
    return polarity ? offset : limit;
}

void QVCassetteImageBlock::GetTransitionCounts(uint32, uint32 count, bool previousBit, bool, uint32& transitions,
                                               uint32& ones) const {
    ones = count;
    // The constant run of 1s can change level only at its first sample, and only when a 0 came
    // before it.
    transitions = count > 0 && !previousBit ? 1 : 0;
}

uint32 QVCassetteImageBlock::AccumulateAudio(float*& dst, uint32& offset, uint32& cycleOffset, uint32 count,
                                             float) const {
    // The skipped output keeps what the buffer already held. A tape sample is 56 cycles, so two
    // output samples make one: from cycleOffset 28, three samples reach 112 cycles, which moves
    // offset on by 2 and leaves cycleOffset 0.
    dst += count;
    const uint64 cycles = (uint64)cycleOffset + (uint64)count * 28;
    offset += (uint32)(cycles / 56);
    cycleOffset = (uint32)(cycles % 56);
    return count;
}

///////////////////////////////////////////////////////////////////////////////

void QVCassetteImageBlockRawData::Grow(uint32 count) {
    // The sum is taken in 64 bits so that a wrap is caught, and the throw comes before anything is
    // changed. mLength is left alone: the callers still need the old value as the start of their
    // new samples and advance it themselves.
    const uint64 newLength = (uint64)mLength + count;
    if (newLength > 0xFFFFFFFFu)
        throw KQException("Tape too long (exceeds 2^32 samples)");

    const size_t words = (size_t)((newLength + 31) >> 5);
    mDirectPlane.resize(words, 0);
    mDataPlane.resize(words, 0);
}

// dataPlane must supply every word of the length, while directPlane may stop early. Bits past the
// length in the last word must come in as 0, because later appends only OR into that word.
void QVCassetteImageBlockRawData::SetPlanes(const uint32* dataPlane, const uint32* directPlane, size_t directWords,
                                            uint32 length) {
    const size_t words = ((size_t)length + 31) >> 5;
    mLength = length;
    mDataPlane.resize(words);
    memcpy(mDataPlane.data(), dataPlane, words * sizeof(uint32));
    mDirectPlane.clear();
    mDirectPlane.resize(words, 0);
    memcpy(mDirectPlane.data(), directPlane, std::min(words, directWords) * sizeof(uint32));
    // A decoded recording's direct plane shadows its FSK content; it holds no written pulses.
    mDirectRanges.clear();
}

void QVCassetteImageBlockRawData::AddFSKPulseSamples(bool bit, uint32 count) {
    if (!count)
        return;
    Grow(count);

    // A 0 bit needs no write here, as the samples added by Grow already read 0.
    if (bit)
        TapePlaneSetRange(mDataPlane.data(), mLength, count);

    // The phase is a 32-bit fraction of a turn that wraps by itself. The mark step is about a
    // sixth of a turn and the space step about an eighth, so the square wave changes level roughly
    // every three or four samples.
    const uint32 step = bit ? kMarkToneStep : kSpaceToneStep;
    uint32 phase = mTonePhase;
    uint32* direct = mDirectPlane.data();
    uint32 pos = mLength;
    const uint32 end = mLength + count;

    // Gather whole words so that each word is stored once.
    while (pos < end) {
        const uint32 bitInWord = pos & 31;
        const uint32 n = std::min<uint32>(32 - bitInWord, end - pos);
        uint32 acc = 0;
        for (uint32 i = 0; i < n; ++i) {
            phase += step;
            acc = (acc << 1) | (phase >> 31);
        }
        // Moves the n gathered bits to their place counted from the top of the word. For samples
        // 30 to 33 the first pass has n = 2 and shift 0, the second n = 2 and shift 30. As n is at
        // least 1, the shift stays below 32.
        direct[pos >> 5] |= acc << (32 - bitInWord - n);
        pos += n;
    }

    mTonePhase = phase;
    mLength = end;
}

void QVCassetteImageBlockRawData::AddDirectPulseSamples(bool level, uint32 count) {
    if (!count)
        return;
    Grow(count);

    TapePlaneSetRange(mDataPlane.data(), mLength, count);
    if (level)
        TapePlaneSetRange(mDirectPlane.data(), mLength, count);

    // The last entry is the end of the latest range, so a pulse that starts right there extends it
    // instead of opening a new pair. Ten samples at 100 followed by five more give 100, 115.
    if (!mDirectRanges.empty() && mDirectRanges.back() == mLength)
        mDirectRanges.back() += count;
    else {
        mDirectRanges.push_back(mLength);
        mDirectRanges.push_back(mLength + count);
    }

    // The tone phase runs on through direct pulses at the space rate, so the next FSK pulse starts
    // from a phase that reflects the time passed. The product may wrap, which equals adding the
    // step count times.
    mTonePhase += count * kSpaceToneStep;
    mLength += count;
}

void QVCassetteImageBlockRawData::SetBits(bool dataPlane, uint32 start, uint32 count) {
    if (start >= mLength)
        return;
    // Clipping to the length keeps the bits past it 0, as later appends rely on.
    count = std::min(count, mLength - start);
    TapePlaneSetRange(dataPlane ? mDataPlane.data() : mDirectPlane.data(), start, count);
}

void QVCassetteImageBlockRawData::ExtractPulses(kqfastvector<uint32>& runs, uint32 start, uint32 count,
                                                bool bypassFSK) const {
    if (start >= mLength)
        return;

    const uint32 end = start + std::min(count, mLength - start);
    bool level = TapePlaneBit(GetPlane(bypassFSK), start);
    // The parity of the list size is the level that the next entry will stand for. An empty list
    // and a range that starts with 1 get a 0 entry first, so that the run of 1s lands at index 1.
    if ((runs.size() & 1) != (size_t)level)
        runs.push_back(0);

    uint32 pos = start;
    while (pos < end) {
        const uint32 next = std::min(FindBit(pos, end, !level, bypassFSK), end);
        runs.push_back(next - pos);
        pos = next;
        level = !level;
    }
}

bool QVCassetteImageBlockRawData::GetBit(uint32 offset, bool bypassFSK) const {
    return offset >= mLength || TapePlaneBit(GetPlane(bypassFSK), offset);
}

uint32 QVCassetteImageBlockRawData::GetBitSum(uint32 offset, uint32 count, bool bypassFSK) const {
    if (offset >= mLength)
        return 0;
    count = std::min(count, mLength - offset);

    uint32 sum = 0;
    TapePlaneForEachWord(GetPlane(bypassFSK), offset, count,
                         [&](uint32, uint32 word, uint32 mask) { sum += KQCountBits(word & mask); });
    return sum;
}

uint32 QVCassetteImageBlockRawData::FindBit(uint32 offset, uint32 limit, bool polarity, bool bypassFSK) const {
    const uint32 end = std::min(limit, mLength);
    if (offset >= end)
        return limit;

    const uint32* plane = GetPlane(bypassFSK);
    // Inverting the words turns a search for 0 into a search for 1, so one loop serves both
    // polarities.
    const uint32 invert = polarity ? 0 : 0xFFFFFFFF;
    const uint32 lastWord = (end - 1) >> 5;
    uint32 w = offset >> 5;
    uint32 v = (plane[w] ^ invert) & (0xFFFFFFFFu >> (offset & 31));
    for (;;) {
        if (v) {
            const uint32 hit = (w << 5) + (uint32)std::countl_zero(v);
            // The unused bits after the last sample are 0 and become hits once inverted, so a hit
            // at or past end counts as none.
            return hit < end ? hit : limit;
        }
        if (++w > lastWord)
            return limit;
        v = plane[w] ^ invert;
    }
}

void QVCassetteImageBlockRawData::GetTransitionCounts(uint32 offset, uint32 count, bool previousBit, bool bypassFSK,
                                                      uint32& transitions, uint32& ones) const {
    transitions = 0;
    ones = 0;
    if (offset >= mLength) {
        QVCassetteImageBlock::GetTransitionCounts(offset, count, previousBit, bypassFSK, transitions, ones);
        return;
    }

    const uint32 inBlock = std::min(count, mLength - offset);
    const uint32* plane = GetPlane(bypassFSK);
    const uint32 firstWord = offset >> 5;
    TapePlaneForEachWord(plane, offset, inBlock, [&](uint32 w, uint32 word, uint32 mask) {
        // Each sample against the one before it: the word shifted by one sample, its first bit
        // taken from the previous word, or previousBit in front of the range's first sample.
        uint32 shifted = word >> 1;
        if (w == firstWord) {
            // The sample stored before offset may not be the one that precedes it on the timeline,
            // so previousBit takes its place. With offset 0, previousBit 0 and word 0xF0000000,
            // the comparison gives 0x88000000: two transitions, at samples 0 and 4.
            const uint32 at = 31 - (offset & 31);
            shifted = (shifted & ~(1u << at)) | ((uint32)previousBit << at);
        } else {
            shifted |= plane[w - 1] << 31;
        }
        ones += KQCountBits(word & mask);
        transitions += KQCountBits((word ^ shifted) & mask);
    });

    // Past the block the samples read 1.
    if (count > inBlock) {
        // The range begins inside the block and runs past it, so inBlock is at least 1 and this
        // sample exists. The run of 1s that follows adds one transition if the block ends in 0.
        const bool last = TapePlaneBit(plane, offset + inBlock - 1);
        ones += count - inBlock;
        transitions += last ? 0 : 1;
    }
}

///////////////////////////////////////////////////////////////////////////////

QVCassetteImageDataBlockStd::QVCassetteImageDataBlockStd() {
    // The leading 0 is the count ahead of the first byte, and gives AddData a last entry to
    // continue from.
    mRunningOneCounts.push_back(0);
}

void QVCassetteImageDataBlockStd::Init(uint32 baud) {
    mBaudRate = baud;
    if (!baud) {
        mSamplesPerByte = mBytesPerSample = mBytesPerCycle = 0;
        mAudioBitStep = mAudioOneBitPhaseLo = mAudioOneBitPhaseHi = 0;
        return;
    }

    // 10 bits of 31,960.22265625 / baud samples, and the inverses per sample and per cycle.
    mSamplesPerByte = TapeStdSamplesPerByte(baud);
    // The inverse rates are rounded separately from mSamplesPerByte, so they are close to its
    // reciprocal but not exact. Sample lookups use mBytesPerSample in both directions, which keeps
    // those two mappings consistent with each other.
    mBytesPerSample = (uint64)((double)baud / 319602.2265625 * 4294967296.0 + 0.5);
    mBytesPerCycle = (uint64)((double)baud * 429496729.6 / 1789772.5 + 0.5);

    // One output sample spans 28 cycles, that is 280 bit-tenths of a byte per cycle; a whole 1
    // bit raises the tone from 3,995 Hz to 5,327 Hz.
    mAudioBitStep = (uint32)(mBytesPerCycle * 280);
    // Despite its name this is output samples per bit, about 106.53 at 600 baud. The factor is
    // 2^32 / 48, a 48th of a turn for each, so a 1 bit adds about 2.22 turns there and the high
    // half holds 2.
    const float cyclesPerBit = 63920.445f / (float)baud;
    const uint64 phase = (uint64)((double)cyclesPerBit * 89478485.33333331);
    mAudioOneBitPhaseLo = (uint32)phase;
    mAudioOneBitPhaseHi = (uint32)(phase >> 32);
}

void QVCassetteImageDataBlockStd::AddData(const uint8* data, uint32 n) {
    if (!n)
        return;
    mData.insert(mData.end(), data, data + n);

    uint8 running = mRunningOneCounts.back();
    for (uint32 i = 0; i < n; ++i) {
        // Each frame counts the 1s of its byte plus the stop bit, so 0x0F adds 5.
        running += (uint8)(KQCountBits(data[i]) + 1);
        if (running >= 24)
            running = 0;
        mRunningOneCounts.push_back(running);
    }
}

uint32 QVCassetteImageDataBlockStd::GetDataSampleCount() const {
    return (uint32)(((uint64)mData.size() * mSamplesPerByte) >> 32);
}

uint32 QVCassetteImageDataBlockStd::GetDataSampleCount64() const {
    // The product with 64 bits wraps once the count passes 2^32 samples, about 8.06 million bytes
    // at 600 baud; here the result stops at 0xFFFFFFFF instead.
    return TapeSaturate32(TapeMul128(mData.size(), mSamplesPerByte) >> 32);
}

uint32 QVCassetteImageDataBlockStd::EstimateAddData(uint32 n) const {
    if (!n)
        return 0;
    const uint64 len = mData.size();
    // Taking the difference of two rounded totals makes successive estimates add up to the real
    // length. At 600 baud the first byte adds 532 samples and the second 533, since two bytes come
    // to 1,065.
    const unsigned __int128 after = TapeMul128(len + n, mSamplesPerByte) >> 32;
    const unsigned __int128 before = TapeMul128(len, mSamplesPerByte) >> 32;
    return TapeSaturate32(after - before);
}

uint32 QVCassetteImageDataBlockStd::EstimateNewBlockLen(uint32 n, uint32 baud) {
    if (!baud)
        return 0;
    return TapeSaturate32(TapeMul128(n, TapeStdSamplesPerByte(baud)) >> 32);
}

uint64 QVCassetteImageDataBlockStd::FrameBitOfSample(uint32 sample) const {
    const uint64 p = (uint64)sample * mBytesPerSample;
    // Whole bytes and the fraction are scaled by 10 apart, so the fraction's product stays within
    // 64 bits. At 600 baud sample 100 is about 0.188 of a byte, which is frame bit 1.
    return (p >> 32) * 10 + (((p & 0xFFFFFFFFu) * 10) >> 32);
}

uint64 QVCassetteImageDataBlockStd::FirstSampleOfFrameBit(uint64 frameBit) const {
    // The smallest s with s * bytesPerSample * 10 >= frameBit * 2^32.
    const unsigned __int128 num = (unsigned __int128)frameBit << 32;
    const unsigned __int128 den = (unsigned __int128)mBytesPerSample * 10;
    // Rounding up makes this the exact counterpart of FrameBitOfSample: the sample returned is the
    // first whose frame bit is frameBit or later. At 600 baud frame bit 1 starts at sample 54, as
    // 53.27 is rounded up. mBytesPerSample must not be 0.
    const unsigned __int128 s = (num + den - 1) / den;
    return s > 0xFFFFFFFFFFFFFFFFull ? 0xFFFFFFFFFFFFFFFFull : (uint64)s;
}

bool QVCassetteImageDataBlockStd::FrameBitLevel(uint64 frameBit) const {
    const uint64 byteIndex = frameBit / 10;
    if (byteIndex >= mData.size())
        return true;
    const uint32 k = (uint32)(frameBit % 10);
    if (k == 0)
        return false;
    if (k == 9)
        return true;
    // Frame bits 1 to 8 are data bits 0 to 7. Byte 0x41 reads 0, 1 0 0 0 0 0 1 0, 1 on tape.
    return (mData[(size_t)byteIndex] >> (k - 1)) & 1;
}

// Calls fn(level, length) in order, with lengths that add up to count. Two calls in a row may
// carry the same level when the frame bits between them take no sample, so callers must compare
// levels themselves.
template<class Fn>
void QVCassetteImageDataBlockStd::ForEachRun(uint32 offset, uint32 count, Fn&& fn) const {
    const uint64 end = (uint64)offset + count;
    const uint64 dataBits = (uint64)mData.size() * 10;
    uint64 s = offset;
    uint64 g = FrameBitOfSample(offset);
    while (s < end) {
        const bool level = FrameBitLevel(g);
        if (g >= dataBits) {
            fn(true, (uint32)(end - s));
            return;
        }

        // Skip to the next frame bit of the other level; the rest reads 1 past the data.
        uint64 h = g + 1;
        while (h < dataBits && FrameBitLevel(h) == level)
            ++h;
        // A run of 1s that reaches the end of the data merges with the 1s that follow it.
        // Otherwise h lies after the frame bit of s, so next is greater than s and the loop moves
        // on.
        const uint64 next = h >= dataBits && level ? end : std::min(FirstSampleOfFrameBit(h), end);
        fn(level, (uint32)(next - s));
        s = next;
        if (s < end)
            g = FrameBitOfSample((uint32)s);
    }
}

bool QVCassetteImageDataBlockStd::GetBit(uint32 offset, bool) const {
    return FrameBitLevel(FrameBitOfSample(offset));
}

uint32 QVCassetteImageDataBlockStd::GetBitSum(uint32 offset, uint32 count, bool) const {
    uint32 sum = 0;
    ForEachRun(offset, count, [&](bool level, uint32 n) { sum += level ? n : 0; });
    return sum;
}

uint32 QVCassetteImageDataBlockStd::FindBit(uint32 offset, uint32, bool polarity, bool) const {
    const uint64 dataBits = (uint64)mData.size() * 10;
    uint64 g = FrameBitOfSample(offset);
    if (g >= dataBits)
        return polarity ? offset : 0xFFFFFFFF;

    // The current frame bit, then later ones. With a sample or more per frame bit the answer
    // lies in this frame or at the next start bit; at rates above one bit a sample some frame
    // bits take no sample at all and are passed over.
    if (FrameBitLevel(g) == polarity)
        return offset;
    for (++g; g < dataBits; ++g) {
        const uint64 first = FirstSampleOfFrameBit(g);
        // A frame bit that starts at the same sample as the next one covers no sample, so its
        // level can never be read.
        if (FrameBitLevel(g) == polarity && FirstSampleOfFrameBit(g + 1) > first)
            return first > 0xFFFFFFFFu ? 0xFFFFFFFF : (uint32)first;
    }

    // Past the data everything reads 1.
    if (!polarity)
        return 0xFFFFFFFF;
    const uint64 first = FirstSampleOfFrameBit(dataBits);
    return first > 0xFFFFFFFFu ? 0xFFFFFFFF : (uint32)first;
}

void QVCassetteImageDataBlockStd::GetTransitionCounts(uint32 offset, uint32 count, bool previousBit, bool,
                                                      uint32& transitions, uint32& ones) const {
    transitions = 0;
    ones = 0;
    bool last = previousBit;
    ForEachRun(offset, count, [&](bool level, uint32 n) {
        if (level != last)
            ++transitions;
        if (level)
            ones += n;
        last = level;
    });
}

///////////////////////////////////////////////////////////////////////////////

QVCassetteImageBlockRawAudio::QVCassetteImageBlockRawAudio() {
    mCodes.push_back(128);
}

uint8* QVCassetteImageBlockRawAudio::Extend(uint32 n) {
    // The codes stay one longer than mLength. From empty, Extend(100) makes 101 codes and returns
    // the first, with code 100 as the new trailing one. The pointer holds only until the codes are
    // next moved by growth.
    mCodes.resize(mCodes.size() + n, 128);
    uint8* p = mCodes.data() + mLength;
    mLength += n;
    return p;
}

void QVCassetteImageBlockRawAudio::GetMinMax(uint32 start, uint32 n, uint8& minCode, uint8& maxCode) const {
    if (start >= mLength || !n) {
        // 255 and 0 are the neutral start values of a minimum and a maximum, so an empty range can
        // be merged with others without effect.
        minCode = 255;
        maxCode = 0;
        return;
    }
    // The clip to mLength also leaves the trailing silent code out of the result.
    QVTapeMinMaxBytes(mCodes.data() + start, std::min(n, mLength - start), minCode, maxCode);
}

void QVTapeMinMaxBytes(const uint8* p, size_t n, uint8& minValue, uint8& maxValue, bool pairs) {
    uint8 mn = 255;
    uint8 mx = 0;
    size_t i = 0;

#if defined(__SSE2__)
    if (n >= 32) {
        // For pairs the odd bytes are forced to 255 before the min, the even ones to 0 before
        // the max.
        const __m128i oddMask = _mm_set1_epi16(pairs ? (short)0xFF00 : 0);
        const __m128i keepMask = _mm_set1_epi16(pairs ? (short)0xFF00 : (short)0xFFFF);
        __m128i vmin = _mm_set1_epi8(-1);
        __m128i vmax = _mm_setzero_si128();
        for (; i + 32 <= n; i += 32) {
            const __m128i a = _mm_loadu_si128((const __m128i*)(p + i));
            const __m128i b = _mm_loadu_si128((const __m128i*)(p + i + 16));
            vmin = _mm_min_epu8(vmin, _mm_min_epu8(_mm_or_si128(a, oddMask), _mm_or_si128(b, oddMask)));
            vmax = _mm_max_epu8(vmax, _mm_max_epu8(_mm_and_si128(a, keepMask), _mm_and_si128(b, keepMask)));
        }
        // Each step folds the upper half onto the lower, from 16 bytes down to 2, which leaves
        // even and odd bytes still apart.
        vmin = _mm_min_epu8(vmin, _mm_srli_si128(vmin, 8));
        vmax = _mm_max_epu8(vmax, _mm_srli_si128(vmax, 8));
        vmin = _mm_min_epu8(vmin, _mm_srli_si128(vmin, 4));
        vmax = _mm_max_epu8(vmax, _mm_srli_si128(vmax, 4));
        vmin = _mm_min_epu8(vmin, _mm_srli_si128(vmin, 2));
        vmax = _mm_max_epu8(vmax, _mm_srli_si128(vmax, 2));
        if (pairs) {
            // Byte 0 of vmin now holds the smallest even byte and byte 1 of vmax the largest odd
            // one, so no further fold is needed.
            mn = (uint8)_mm_cvtsi128_si32(vmin);
            mx = (uint8)(_mm_cvtsi128_si32(vmax) >> 8);
        } else {
            vmin = _mm_min_epu8(vmin, _mm_srli_si128(vmin, 1));
            vmax = _mm_max_epu8(vmax, _mm_srli_si128(vmax, 1));
            mn = (uint8)_mm_cvtsi128_si32(vmin);
            mx = (uint8)_mm_cvtsi128_si32(vmax);
        }
    }
#endif

    // Takes the bytes left by the vector loop, or all of them where it did not run. The index is a
    // multiple of 32 here, so even and odd keep their meaning. Bytes 10, 200, 5, 180 as pairs give
    // 5 and 200.
    if (pairs) {
        for (; i + 2 <= n; i += 2) {
            mn = std::min(mn, p[i]);
            mx = std::max(mx, p[i + 1]);
        }
    } else {
        for (; i + 8 <= n; i += 8) {
            for (size_t j = 0; j < 8; ++j) {
                mn = std::min(mn, p[i + j]);
                mx = std::max(mx, p[i + j]);
            }
        }
        for (; i < n; ++i) {
            mn = std::min(mn, p[i]);
            mx = std::max(mx, p[i]);
        }
    }

    minValue = mn;
    maxValue = mx;
}
