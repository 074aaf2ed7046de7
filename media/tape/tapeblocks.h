// The blocks that hold a tape's content: blank leader, bytes in the standard serial framing,
// sampled bits (a data plane and a direct plane) and recorded sound. Blocks are reference-
// counted and never cut: the piece table shows stretches of them on the timeline, and one block
// may be shown by several spans, by both tracks and by clips at once. Offsets are tape samples
// inside the block.
#pragma once

#include <base/refcount.h>
#include <base/types.h>
#include <base/vector.h>

enum class QVCassetteImageBlockType : uint8 {
    kNone = 0,  // the sentinel span of a track
    kBlank = 1,
    kStd = 2,
    kRawData = 3,
    kRawAudio = 4,
};

// The base answers as an endless run of 1s (mark).
class QVCassetteImageBlock : public kqrefcount {
public:
    ~QVCassetteImageBlock() override = default;

    virtual QVCassetteImageBlockType GetBlockType() const = 0;

    virtual bool GetBit(uint32 offset, bool bypassFSK) const;
    virtual uint32 GetBitSum(uint32 offset, uint32 count, bool bypassFSK) const;
    // The first sample at or after offset whose bit equals polarity. A result at or past limit
    // means none was found before limit; callers check hits against their own range, since a
    // block may report a hit past limit.
    virtual uint32 FindBit(uint32 offset, uint32 limit, bool polarity, bool bypassFSK) const;
    // ones: 1 samples in the range; transitions: samples that differ from the sample before
    // them, the first compared with previousBit.
    virtual void GetTransitionCounts(uint32 offset, uint32 count, bool previousBit, bool bypassFSK,
                                     uint32& transitions, uint32& ones) const;
    // Adds up to count output samples of the block's sound (two per tape sample) and returns
    // how many; the base adds nothing and moves the time on by 28 cycles a sample.
    virtual uint32 AccumulateAudio(float*& dst, uint32& offset, uint32& cycleOffset, uint32 count,
                                   float scale) const;
};

template<QVCassetteImageBlockType T>
class QVCassetteImageBlockT : public QVCassetteImageBlock {
public:
    static constexpr QVCassetteImageBlockType kBlockType = T;

    QVCassetteImageBlockType GetBlockType() const final { return T; }
};

// Reads as mark; its length is given wholly by the spans that show it.
class QVCassetteImageBlockBlank final : public QVCassetteImageBlockT<QVCassetteImageBlockType::kBlank> {
public:
    // The mark tone, continuing one sine over the block's time.
    uint32 AccumulateAudio(float*& dst, uint32& offset, uint32& cycleOffset, uint32 count, float scale) const override;
};

// Sampled bits, one per tape sample, in two planes of 32-bit words, most significant bit
// first (sample i is bit 31 - i % 32 of word i / 32). Both planes always hold ceil(length / 32)
// words and the bits past the length are 0. The data plane is the demodulated level that the
// serial input sees; the direct plane the raw signal a turbo interface passes on.
class QVCassetteImageBlockRawData final : public QVCassetteImageBlockT<QVCassetteImageBlockType::kRawData> {
public:
    // FSK tone increments per tape sample: 5,326.7 Hz for mark, 3,995.0 Hz for space.
    static constexpr uint32 kMarkToneStep = 0x2AAAA8AF;
    static constexpr uint32 kSpaceToneStep = 0x1FFFF164;

    uint32 GetLength() const { return mLength; }
    const uint32* GetPlane(bool direct) const { return direct ? mDirectPlane.data() : mDataPlane.data(); }

    // count samples of data bit `bit`; the direct plane gets the bit's FSK tone as a square
    // wave (the top bit of the advanced tone phase), continuing the phase of earlier pulses.
    // Throw "Tape too long (exceeds 2^32 samples)" when the block would pass 2^32 samples.
    void AddFSKPulseSamples(bool bit, uint32 count);
    // count samples of direct level `level` and data bit 1.
    void AddDirectPulseSamples(bool level, uint32 count);
    // Where the direct pulses went: sorted, disjoint [start, end) pairs of samples, for writers
    // that keep them apart from FSK content.
    const kqfastvector<uint32>& GetDirectRanges() const { return mDirectRanges; }

    // Sets [start, start + count) of a plane to 1.
    void SetBits(bool dataPlane, uint32 start, uint32 count);
    // Replaces the content by length samples of two packed planes (most significant bit first,
    // (length + 31) / 32 words each; the direct plane may be shorter, missing words reading 0).
    void SetPlanes(const uint32* dataPlane, const uint32* directPlane, size_t directWords, uint32 length);

    // Appends the runs of equal bits of a plane over [start, start + min(count, length - start))
    // to a run list whose entry k holds a run of level k % 2; a zero-length entry goes first
    // when the range starts with the level the next entry does not take.
    void ExtractPulses(kqfastvector<uint32>& runs, uint32 start, uint32 count, bool bypassFSK) const;

    bool GetBit(uint32 offset, bool bypassFSK) const override;
    uint32 GetBitSum(uint32 offset, uint32 count, bool bypassFSK) const override;
    uint32 FindBit(uint32 offset, uint32 limit, bool polarity, bool bypassFSK) const override;
    void GetTransitionCounts(uint32 offset, uint32 count, bool previousBit, bool bypassFSK, uint32& transitions,
                             uint32& ones) const override;
    // The direct plane through a 7-sample filter.
    uint32 AccumulateAudio(float*& dst, uint32& offset, uint32& cycleOffset, uint32 count, float scale) const override;

private:
    void Grow(uint32 count);

    uint32 mLength = 0;
    kqfastvector<uint32> mDirectPlane;
    kqfastvector<uint32> mDataPlane;
    uint32 mTonePhase = 0;
    kqfastvector<uint32> mDirectRanges;
};

// Bytes in the standard serial framing at one baud rate: each byte a 10-bit frame of a start
// bit (0), eight data bits least significant first and a stop bit (1). Rates are unsigned
// 32.32 fixed point. Queries ignore bypassFSK.
class QVCassetteImageDataBlockStd final : public QVCassetteImageBlockT<QVCassetteImageBlockType::kStd> {
public:
    QVCassetteImageDataBlockStd();

    void Init(uint32 baud);
    void AddData(const uint8* data, uint32 n);
    const uint8* GetData() const { return mData.data(); }
    uint32 GetDataLen() const { return (uint32)mData.size(); }
    uint32 GetBaudRate() const { return mBaudRate; }
    uint64 GetSamplesPerByte() const { return mSamplesPerByte; }
    uint64 GetBytesPerSample() const { return mBytesPerSample; }
    uint64 GetBytesPerCycle() const { return mBytesPerCycle; }
    uint32 GetAudioBitStep() const { return mAudioBitStep; }
    uint64 GetAudioOneBitPhase() const { return ((uint64)mAudioOneBitPhaseHi << 32) + mAudioOneBitPhaseLo; }
    const kqfastvector<uint8>& GetRunningOneCounts() const { return mRunningOneCounts; }

    // floor(dataLen * samplesPerByte / 2^32): through a 64-bit product, and through a 128-bit
    // one (exact for any length).
    uint32 GetDataSampleCount() const;
    uint32 GetDataSampleCount64() const;
    // Samples that appending n more bytes adds.
    uint32 EstimateAddData(uint32 n) const;
    // Samples of a new block of n bytes at the baud rate; 0 for baud 0.
    static uint32 EstimateNewBlockLen(uint32 n, uint32 baud);

    bool GetBit(uint32 offset, bool bypassFSK) const override;
    uint32 GetBitSum(uint32 offset, uint32 count, bool bypassFSK) const override;
    // Looks only at the rest of the current frame and the next byte's start bit (every frame
    // holds both levels); limit is not consulted. A sample past the data reads 1, so a search
    // for 1 starting there finds it at once.
    uint32 FindBit(uint32 offset, uint32 limit, bool polarity, bool bypassFSK) const override;
    void GetTransitionCounts(uint32 offset, uint32 count, bool previousBit, bool bypassFSK, uint32& transitions,
                             uint32& ones) const override;
    // Continuous-phase FSK of the frames' bits.
    uint32 AccumulateAudio(float*& dst, uint32& offset, uint32& cycleOffset, uint32 count, float scale) const override;

private:
    // Global frame-bit index (10 per byte) of a sample, and the first sample of a frame bit.
    uint64 FrameBitOfSample(uint32 sample) const;
    uint64 FirstSampleOfFrameBit(uint64 frameBit) const;
    // Level of a global frame bit; 1 past the data.
    bool FrameBitLevel(uint64 frameBit) const;
    // Walks the runs of equal frame bits over [offset, offset + count).
    template<class Fn>
    void ForEachRun(uint32 offset, uint32 count, Fn&& fn) const;

    uint64 mSamplesPerByte = 0;
    uint64 mBytesPerSample = 0;
    uint64 mBytesPerCycle = 0;
    // Sound of the block, for rendering: the share of a bit one output sample spans, and the
    // extra tone phase of a whole 1 bit, split in halves.
    uint32 mAudioBitStep = 0;
    uint32 mAudioOneBitPhaseLo = 0;
    uint32 mAudioOneBitPhaseHi = 0;
    uint32 mBaudRate = 0;
    kqfastvector<uint8> mData;
    // Running 1-bit counts of the frames, one more than the bytes; wraps below 24.
    kqfastvector<uint8> mRunningOneCounts;
};

// Recorded sound, one 8-bit modified A-law code per tape sample, with one trailing silent code
// (128) for interpolation. Reads as mark.
class QVCassetteImageBlockRawAudio final : public QVCassetteImageBlockT<QVCassetteImageBlockType::kRawAudio> {
public:
    QVCassetteImageBlockRawAudio();

    uint32 GetLength() const { return mLength; }
    const uint8* GetCodes() const { return mCodes.data(); }

    // Adds n samples of silence and returns where their codes go (the old trailing code's place).
    uint8* Extend(uint32 n);
    // Room for this many samples, so that the codes do not move as they grow.
    void Reserve(uint32 n) { mCodes.reserve(n); }
    // Smallest and largest code of the range; 255 and 0 for n = 0.
    void GetMinMax(uint32 start, uint32 n, uint8& minCode, uint8& maxCode) const;
    // The recorded sound, interpolated between tape samples.
    uint32 AccumulateAudio(float*& dst, uint32& offset, uint32& cycleOffset, uint32 count, float scale) const override;

private:
    kqfastvector<uint8> mCodes;
    uint32 mLength = 0;
};

// The sound of direct levels by the number of 1s in a 7-bit window of them.
extern const sint8 g_QVCassetteDirectFilterTable[128];

// Smallest and largest byte of a range, 32 bytes at a time where vectors are available. With
// pairs (n even), the smallest of the even bytes and the largest of the odd ones: the low and
// high envelope of a map of (low, high) entries.
void QVTapeMinMaxBytes(const uint8* p, size_t n, uint8& minValue, uint8& maxValue, bool pairs = false);
