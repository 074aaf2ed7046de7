// The two bit streams decoded from a tape recording's data channel, one bit per tape sample:
// the FSK decoder tells mark (5,327 Hz) from space (3,995 Hz) by sliding integer sums over 24
// samples; the turbo decoder follows the raw waveform for turbo systems that record square
// pulses. Bits are packed most significant first in 32-bit words. Both can write analysis
// records of six floats per sample (0-3 from the FSK decoder, 4-5 from the turbo decoder).
#pragma once

#include <base/types.h>

#include <vector>

enum class QVCassetteTurboDecodeAlgorithm : uint8 {
    kSlopeNoFilter = 0,
    kSlopeFilter = 1,
    kPeakFilter = 2,
    kPeakLoHi = 3,
    kPeakHiLo = 4,
};

class QVCassetteDecoderFSK {
public:
    QVCassetteDecoderFSK() { Reset(); }
    void Reset();

    // Consumes n samples (every second int16: one channel of stereo frames) and ORs n bits into
    // the zeroed words from bit `bitOffset` of dst on. With Analysis, writes floats 0-3 of each
    // 6-float record. A bit belongs to the middle of the 24-sample window that ends at its sample.
    template<bool Analysis>
    void Process(const sint16* samples, uint32 n, uint32* dst, uint32 bitOffset, float* analysis);

private:
    sint64 mAcc[4];  // space re, space im, mark re, mark im
    sint16 mRing[24];
    uint32 mIndex;
};

class QVCassetteDecoderTurbo {
public:
    QVCassetteDecoderTurbo() { Init(QVCassetteTurboDecodeAlgorithm::kPeakFilter, false); }

    void Init(QVCassetteTurboDecodeAlgorithm algorithm, bool analysis);
    // Empties the output and returns the detectors to their start; the slope detector's level
    // is kept.
    void Reset();

    // Room for this many bits, so that the output does not move as it grows.
    void Reserve(uint32 bits) { mBits.reserve(((size_t)bits + 31) / 32); }
    // One channel of stereo frames; with analysis on, writes floats 4-5 of each record.
    void Process(const sint16* samples, uint32 n, float* analysis);

    uint32 GetBitCount() const { return mBitCount; }
    // The bits, post-processed for the pair-equalising algorithms; the decoder gives them up.
    std::vector<uint32> Finalize();

    // The pair equalisation alone, over bits [0, count): lowFirst pairs a run of 0s with the
    // run of 1s after it, else a run of 1s with the 0s after it.
    static void EqualizePairs(std::vector<uint32>& bits, uint32 count, bool lowFirst);

private:
    template<bool Filter, bool Peak, bool Analysis>
    void Run(const sint16* samples, uint32 n, float* analysis);
    bool StepPeak(float y);
    bool StepSlope(float v);
    void PutBit(bool bit) {
        if (bit)
            mBits[mBitCount >> 5] |= 0x80000000u >> (mBitCount & 31);
        ++mBitCount;
    }

    QVCassetteTurboDecodeAlgorithm mAlgorithm = QVCassetteTurboDecodeAlgorithm::kPeakFilter;
    bool mbAnalysis = false;
    std::vector<uint32> mBits;
    uint32 mBitCount = 0;

    float mFilterCoef = 0;
    float mFilterState = 0;

    bool mbLevel = false;
    float mEnvelope = 0;
    float mPrevious = 0;

    float mRing[64];
    uint32 mRingIndex = 0;
    sint32 mSignSum = 3;
    bool mbStable = true;
    bool mbHalfPositive = true;
    uint32 mCount = 0;
    uint32 mPeakPos = 0;
    float mPeakValue = 0;
    float mWeight = 1.0f;
    uint64 mHistory = ~0ull;
};

// Configuration of the decoders, read at each use.
float QVCassetteGetFSKMarkGain();
float QVCassetteGetSlopeFilterCutoff();
