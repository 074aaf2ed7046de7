#include <media/tape/tapedecoders.h>

#include <core/configvar.h>

#include <array>
#include <cmath>
#include <cstring>

namespace {

QVConfigVarFloat g_QVCVMarkGain("tape.decode.fsk.mark_gain", 1.0f);
QVConfigVarFloat g_QVCVSlopeCutoff("tape.decode.slope.hpf_cutoff", 5327.0f);

constexpr double kTapeRate = 31960.223;

// Row n: cos and sin of 2 pi n / 8 (3,995 Hz at the tape rate) and of 2 pi n / 6 (5,327 Hz),
// times 4,096. Both periods divide 24, so each sum is an exact sliding sum over the window.
struct FSKTable {
    sint32 mRows[24][4];
    FSKTable() {
        for (int n = 0; n < 24; ++n) {
            mRows[n][0] = (sint32)std::lround(4096.0 * std::cos(2.0 * M_PI * n / 8.0));
            mRows[n][1] = (sint32)std::lround(4096.0 * std::sin(2.0 * M_PI * n / 8.0));
            mRows[n][2] = (sint32)std::lround(4096.0 * std::cos(2.0 * M_PI * n / 6.0));
            mRows[n][3] = (sint32)std::lround(4096.0 * std::sin(2.0 * M_PI * n / 6.0));
        }
    }
};

const FSKTable kFSKTable;

}  // namespace

float QVCassetteGetFSKMarkGain() {
    return g_QVCVMarkGain;
}

float QVCassetteGetSlopeFilterCutoff() {
    return g_QVCVSlopeCutoff;
}

void QVCassetteDecoderFSK::Reset() {
    memset(mAcc, 0, sizeof mAcc);
    memset(mRing, 0, sizeof mRing);
    mIndex = 0;
}

template<bool Analysis>
void QVCassetteDecoderFSK::Process(const sint16* samples, uint32 n, uint32* dst, uint32 bitOffset, float* analysis) {
    const float gain = g_QVCVMarkGain;
    for (uint32 i = 0; i < n; ++i) {
        const sint32 x = samples[2 * i];
        const sint32 delta = x - mRing[mIndex];
        const sint32* row = kFSKTable.mRows[mIndex];
        for (int k = 0; k < 4; ++k)
            mAcc[k] += (sint64)delta * row[k];
        mRing[mIndex] = (sint16)x;
        mIndex = mIndex == 23 ? 0 : mIndex + 1;

        const float s = (float)mAcc[0] * (float)mAcc[0] + (float)mAcc[1] * (float)mAcc[1];
        const float m = ((float)mAcc[2] * (float)mAcc[2] + (float)mAcc[3] * (float)mAcc[3]) * gain;
        const uint32 bit = bitOffset + i;
        if (m >= s)
            dst[bit >> 5] |= 0x80000000u >> (bit & 31);
        if constexpr (Analysis) {
            float* rec = analysis + 6 * i;
            rec[0] = (float)mRing[(mIndex + 12) % 24] * 3.0518509e-5f;
            rec[1] = std::sqrt(s) * 6.2090066e-10f;
            rec[2] = std::sqrt(m) * 6.2090066e-10f;
            rec[3] = m > s ? 0.8f : -0.8f;
        }
    }
}

template void QVCassetteDecoderFSK::Process<false>(const sint16*, uint32, uint32*, uint32, float*);
template void QVCassetteDecoderFSK::Process<true>(const sint16*, uint32, uint32*, uint32, float*);

void QVCassetteDecoderTurbo::Init(QVCassetteTurboDecodeAlgorithm algorithm, bool analysis) {
    mAlgorithm = algorithm;
    mbAnalysis = analysis;
    Reset();
}

void QVCassetteDecoderTurbo::Reset() {
    mBits.clear();
    mBitCount = 0;
    mEnvelope = 0;
    mPrevious = 0;
    mFilterState = 0;
    mRingIndex = 0;
    mSignSum = 3;
    mbStable = true;
    mbHalfPositive = true;
    mCount = 0;
    mPeakValue = 0;
    mPeakPos = 0;
    mWeight = 1.0f;
    mHistory = ~0ull;
    memset(mRing, 0, sizeof mRing);

    const float f = g_QVCVSlopeCutoff;
    if (f < 0) {
        mFilterCoef = 0.9999f;
    } else {
        const double w = f * 2.0 * M_PI / kTapeRate;
        const double b = 2.0 - std::cos(w);
        mFilterCoef = (float)(b - std::sqrt(b * b - 1.0));
    }
}

bool QVCassetteDecoderTurbo::StepSlope(float v) {
    const float d = std::fabs(v - mPrevious);
    if (d > 0.25f * mEnvelope)
        mbLevel = v - mPrevious > 0;
    mEnvelope += (d - mEnvelope) * (d > mEnvelope ? 0.4f : 0.05f);
    mPrevious = v;
    return mbLevel;
}

// Levels change at the peaks of the half-cycles: 1 from a trough to the next crest, 0 from a
// crest to the next trough. The 64-bit history holds the levels of the last 64 steps (bit 0
// newest); a half-cycle's levels are rewritten when it ends and its peak is known, so the
// output is the level of the step 63 back.
bool QVCassetteDecoderTurbo::StepPeak(float y) {
    const float o = mRing[(mRingIndex - 1) & 63];
    mSignSum += (y >= 0 ? 1 : -1) - (mRing[(mRingIndex - 3) & 63] >= 0 ? 1 : -1);
    const bool stable = mSignSum == 3 || mSignSum == -3;
    mRing[mRingIndex] = y;
    mRingIndex = (mRingIndex + 1) & 63;

    const bool out = (mHistory >> 62) & 1;
    if (stable && !mbStable) {
        const uint32 n = mCount;
        if (n) {
            const uint64 lowN = n >= 64 ? ~0ull : (1ull << n) - 1;
            if ((o >= 0) == mbHalfPositive) {
                if (o < 0)
                    mHistory &= ~lowN;
            } else if (n <= 62) {
                const uint64 lowRest = (1ull << (n - mPeakPos)) - 1;
                if (o >= 0)
                    mHistory = (mHistory & ~lowN) | lowRest;
                else
                    mHistory &= ~lowRest;
            }
        }
        mPeakPos = 0;
        mPeakValue = 0;
        mbHalfPositive = o >= 0;
        mWeight = mbHalfPositive ? 1.0f : -1.0f;
        if (o * mWeight > mPeakValue)
            mPeakValue = o * mWeight;
        mCount = 1;
    } else if (mCount <= 63) {
        if (o * mWeight > mPeakValue) {
            mPeakValue = o * mWeight;
            mPeakPos = mCount;
        }
        ++mCount;
    }
    mbStable = stable;
    mHistory = 2 * mHistory + 1;
    return out;
}

template<bool Filter, bool Peak, bool Analysis>
void QVCassetteDecoderTurbo::Run(const sint16* samples, uint32 n, float* analysis) {
    for (uint32 i = 0; i < n; ++i) {
        float v = (float)samples[2 * i];
        if constexpr (Filter) {
            v -= mFilterState;
            mFilterState += mFilterCoef * v;
        }
        bool bit;
        if constexpr (Peak) {
            if constexpr (Analysis)
                analysis[6 * i + 4] = mRing[(mRingIndex - 63) & 63] * 3.0518509e-5f;
            bit = StepPeak(v);
        } else {
            bit = StepSlope(v);
            if constexpr (Analysis)
                analysis[6 * i + 4] = v * 3.0518509e-5f;
        }
        if constexpr (Analysis)
            analysis[6 * i + 5] = bit ? 0.8f : -0.8f;
        PutBit(bit);
    }
}

void QVCassetteDecoderTurbo::Process(const sint16* samples, uint32 n, float* analysis) {
    mBits.resize(((size_t)mBitCount + n + 31) / 32, 0);
    using Routine = void (QVCassetteDecoderTurbo::*)(const sint16*, uint32, float*);
    static constexpr Routine kRoutines[3][2] = {
        {&QVCassetteDecoderTurbo::Run<false, false, false>, &QVCassetteDecoderTurbo::Run<false, false, true>},
        {&QVCassetteDecoderTurbo::Run<true, false, false>, &QVCassetteDecoderTurbo::Run<true, false, true>},
        {&QVCassetteDecoderTurbo::Run<true, true, false>, &QVCassetteDecoderTurbo::Run<true, true, true>},
    };
    const uint32 kind = std::min<uint32>((uint32)mAlgorithm, 2);
    const bool analysisOn = mbAnalysis && analysis;
    (this->*kRoutines[kind][analysisOn ? 1 : 0])(samples, n, analysis);
}

std::vector<uint32> QVCassetteDecoderTurbo::Finalize() {
    mBits.resize(((size_t)mBitCount + 31) / 32, 0);
    if (mAlgorithm == QVCassetteTurboDecodeAlgorithm::kPeakLoHi || mAlgorithm == QVCassetteTurboDecodeAlgorithm::kPeakHiLo)
        EqualizePairs(mBits, mBitCount, mAlgorithm == QVCassetteTurboDecodeAlgorithm::kPeakLoHi);
    mBitCount = 0;
    return std::move(mBits);
}

void QVCassetteDecoderTurbo::EqualizePairs(std::vector<uint32>& bits, uint32 count, bool lowFirst) {
    auto get = [&](uint32 i) { return ((bits[i >> 5] << (i & 31)) & 0x80000000u) != 0; };
    auto set = [&](uint32 i, bool b) {
        const uint32 m = 0x80000000u >> (i & 31);
        bits[i >> 5] = b ? bits[i >> 5] | m : bits[i >> 5] & ~m;
    };
    const bool first = !lowFirst;
    uint32 pos = 0;
    while (pos < count) {
        uint32 a = 0;
        while (pos + a < count && get(pos + a) == first)
            ++a;
        if (pos + a >= count)
            break;
        uint32 b = 0;
        while (pos + a + b < count && get(pos + a + b) != first)
            ++b;
        if (a >= 7 && a <= 36 && b >= 7 && b <= 36) {
            const uint32 total = a + b;
            for (uint32 i = 0; i < total; ++i)
                set(pos + i, i >= total / 2);
        }
        pos += a + b;
    }
}
