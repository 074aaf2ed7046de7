#include <chips/audio/fft.h>

#include <base/cpufeatures.h>
#include <base/exception.h>
#include <base/memory.h>

#include <cmath>
#include <cstring>

namespace {

constexpr size_t kFFTBlockAlign = 64;

size_t RoundUpToFFTBlock(size_t bytes) {
    return (bytes + kFFTBlockAlign - 1) & ~(kFFTBlockAlign - 1);
}

// Pairs in groups of kWidth: the group's cosines, then its sines.
template<int kWidth>
void MakeGroupedTwiddles(float* dst, size_t count, float offset, float divisor, float scale) {
    for (size_t k = 0; k < count; ++k) {
        const float theta = 3.14159265358979f * ((float)k + offset) / divisor;
        float* group = dst + (k / kWidth) * 2 * kWidth + k % kWidth;
        group[0] = cosf(theta) * scale;
        group[kWidth] = sinf(theta) * scale;
    }
}

// Triples w, w^2, w^3 in groups of kWidth: for each of the three, the cosines then the sines.
template<int kWidth>
void MakeGroupedRadix4Twiddles(float* dst, size_t count, float offset, float divisor) {
    for (size_t k = 0; k < count; ++k) {
        const float theta = 3.14159265358979f * ((float)k + offset) / divisor;
        float* group = dst + (k / kWidth) * 6 * kWidth + k % kWidth;
        for (int p = 0; p < 3; ++p) {
            group[2 * p * kWidth] = cosf(theta * (float)(p + 1));
            group[(2 * p + 1) * kWidth] = sinf(theta * (float)(p + 1));
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Allocator

QVFFTAllocator::~QVFFTAllocator() {
    if (mpBlock)
        KQAlignedFree(mpBlock);
}

size_t QVFFTAllocator::TableDesc::GetTableSize() const {
    switch (mType) {
        case QVFFTTableType::kTwiddle:
        case QVFFTTableType::kTwiddleVec4:
        case QVFFTTableType::kTwiddleVec8:
        case QVFFTTableType::kRealTwiddleVec4:
        case QVFFTTableType::kRealTwiddleVec8:
        case QVFFTTableType::kIMDCT:
        case QVFFTTableType::kIMDCTVec4:
        case QVFFTTableType::kIMDCTVec8:
            return mCount * 8;
        case QVFFTTableType::kRadix4:
        case QVFFTTableType::kRadix4Vec4:
        case QVFFTTableType::kRadix4Vec8:
            return mCount * 24;
        case QVFFTTableType::kBitReverseX16:
            return mCount * 4;
    }
    KQRaiseInternalFailure("FFT table type");
}

void QVFFTAllocator::ReserveWorkspace(size_t bytes) {
    if (mWorkspaceSize < bytes)
        mWorkspaceSize = bytes;
}

uint16 QVFFTAllocator::AllocateTable(QVFFTTableType type, size_t count) {
    for (size_t i = 0; i < mTables.size(); ++i)
        if (mTables[i].mType == type && mTables[i].mCount == count)
            return (uint16)i;

    TableEntry entry;
    entry.mType = type;
    entry.mCount = count;
    entry.mOffset = mTableBytes;
    mTableBytes += RoundUpToFFTBlock(entry.GetTableSize());
    mTables.push_back(entry);
    return (uint16)(mTables.size() - 1);
}

void QVFFTAllocator::Finalize() {
    if (mpBlock)
        KQRaiseInternalFailure("FFT allocator finalized twice");

    mWorkspaceSize = RoundUpToFFTBlock(mWorkspaceSize);
    const size_t total = mWorkspaceSize + mTableBytes;
    uint8* block = (uint8*)KQAlignedMalloc(total ? total : kFFTBlockAlign, kFFTBlockAlign);
    if (!block)
        throw KQAllocationFailedException(total);

    memset(block, 0, total);
    mpBlock = block;
    for (const TableEntry& entry : mTables)
        FillTable(entry);
}

const void* QVFFTAllocator::GetTable(uint16 index) const {
    return mpBlock + mWorkspaceSize + mTables[index].mOffset;
}

void QVFFTAllocator::FillTable(const TableEntry& entry) {
    void* p = mpBlock + mWorkspaceSize + entry.mOffset;
    float* f = (float*)p;
    const size_t m = entry.mCount;
    const float fm = (float)m;

    switch (entry.mType) {
        case QVFFTTableType::kTwiddle:
            MakeTwiddleTable(f, m, 0.0f, -fm, 1.0f);
            break;
        case QVFFTTableType::kTwiddleVec4:
            MakeTwiddleTableVec4(f, m, 0.0f, -fm, 1.0f);
            break;
        case QVFFTTableType::kTwiddleVec8:
            MakeTwiddleTableVec8(f, m, 0.0f, -fm, 1.0f);
            break;
        case QVFFTTableType::kRealTwiddleVec4:
            MakeTwiddleTableVec4(f, m, 0.0f, -fm, 0.5f);
            break;
        case QVFFTTableType::kRealTwiddleVec8:
            MakeTwiddleTableVec8(f, m, 0.0f, -fm, 0.5f);
            break;
        case QVFFTTableType::kRadix4:
            MakeTwiddleTableRadix4(f, m, 0.0f, -2.0f * fm);
            break;
        case QVFFTTableType::kRadix4Vec4:
            MakeTwiddleTableRadix4Vec4(f, m, 0.0f, -2.0f * fm);
            break;
        case QVFFTTableType::kRadix4Vec8:
            MakeTwiddleTableRadix4Vec8(f, m, 0.0f, -2.0f * fm);
            break;
        // pi - pi (k + 1/8) / 2M = pi (k + 1/8 - 2M) / -2M
        case QVFFTTableType::kIMDCT:
            MakeTwiddleTable(f, m, 0.125f - 2.0f * fm, -2.0f * fm, 1.0f);
            break;
        case QVFFTTableType::kIMDCTVec4:
            MakeTwiddleTableVec4(f, m, 0.125f - 2.0f * fm, -2.0f * fm, 1.0f);
            break;
        case QVFFTTableType::kIMDCTVec8:
            MakeTwiddleTableVec8(f, m, 0.125f - 2.0f * fm, -2.0f * fm, 1.0f);
            break;
        case QVFFTTableType::kBitReverseX16:
            MakeBitReverseTableX16((uint32*)p, m);
            break;
        default:
            KQRaiseInternalFailure("FFT table type");
    }
}

void QVFFTAllocator::MakeTwiddleTable(float* dst, size_t count, float offset, float divisor, float scale) {
    MakeGroupedTwiddles<1>(dst, count, offset, divisor, scale);
}

void QVFFTAllocator::MakeTwiddleTableVec4(float* dst, size_t count, float offset, float divisor, float scale) {
    MakeGroupedTwiddles<4>(dst, count, offset, divisor, scale);
}

void QVFFTAllocator::MakeTwiddleTableVec8(float* dst, size_t count, float offset, float divisor, float scale) {
    MakeGroupedTwiddles<8>(dst, count, offset, divisor, scale);
}

void QVFFTAllocator::MakeTwiddleTableRadix4(float* dst, size_t count, float offset, float divisor) {
    MakeGroupedRadix4Twiddles<1>(dst, count, offset, divisor);
}

void QVFFTAllocator::MakeTwiddleTableRadix4Vec4(float* dst, size_t count, float offset, float divisor) {
    MakeGroupedRadix4Twiddles<4>(dst, count, offset, divisor);
}

void QVFFTAllocator::MakeTwiddleTableRadix4Vec8(float* dst, size_t count, float offset, float divisor) {
    MakeGroupedRadix4Twiddles<8>(dst, count, offset, divisor);
}

void QVFFTAllocator::MakeBitReverseTableX16(uint32* dst, size_t count) {
    // count is a power of two; r runs through 0 ... count-1 in bit-reversed order.
    size_t r = 0;
    for (size_t k = 0; k < count; ++k) {
        dst[k] = (uint32)(r * 16);
        size_t bit = count >> 1;
        while (bit && (r & bit)) {
            r &= ~bit;
            bit >>= 1;
        }
        r |= bit;
    }
}

// ---------------------------------------------------------------------------------------------
// Planned transform

void QVFFTBase::ReserveImpl(QVFFTAllocator& allocator, uint32 n, bool imdctMode, bool allowAVX2) {
    if (n < kMinSize || n > kMaxSize || (n & (n - 1)))
        KQRaiseInternalFailure("FFT size");

    int log2n = 0;
    while ((1u << log2n) < n)
        ++log2n;

    mLog2N = (uint8)log2n;
    mRadix4Passes = (uint8)((log2n - 4) / 2);
    mRadix2Passes = (uint8)(log2n % 2);
    mbIMDCT = imdctMode;

    const long avx2Set = kKQCPUExtAVX | kKQCPUExtAVX2 | kKQCPUExtFMA;
    mbAVX2 = n >= 32 && allowAVX2 && (g_lCPUExtensionsEnabled & avx2Set) == avx2Set;

    const auto pick = [this](QVFFTTableType vec4, QVFFTTableType vec8) { return mbAVX2 ? vec8 : vec4; };

    int slot = 0;
    if (imdctMode)
        mSlots[slot++] = allocator.AllocateTable(pick(QVFFTTableType::kIMDCTVec4, QVFFTTableType::kIMDCTVec8), n / 2);

    size_t h = n / 16;
    if (log2n >= 6) {
        for (int i = 0; i < mRadix4Passes; ++i) {
            mSlots[slot++] = allocator.AllocateTable(
                pick(QVFFTTableType::kRadix4Vec4, QVFFTTableType::kRadix4Vec8), (n / 4) / (h / 2));
            h /= 4;
        }
    }

    if (mRadix2Passes)
        mSlots[slot++] = allocator.AllocateTable(pick(QVFFTTableType::kTwiddleVec4, QVFFTTableType::kTwiddleVec8), (n / 2) / h);

    if (!imdctMode)
        mSlots[slot++] = allocator.AllocateTable(
            pick(QVFFTTableType::kRealTwiddleVec4, QVFFTTableType::kRealTwiddleVec8), n / 2);

    mBitReverse = allocator.AllocateTable(QVFFTTableType::kBitReverseX16, n / 16);

    size_t workspace = (size_t)(n + 16) * 4;
    if (imdctMode)
        workspace *= 2;
    allocator.ReserveWorkspace(workspace);
}

void QVFFTBase::BindImpl(const QVFFTAllocator& allocator) {
    const int slots = (mbIMDCT ? 1 : 0) + mRadix4Passes + mRadix2Passes + (mbIMDCT ? 0 : 1);
    for (int i = 0; i < slots; ++i)
        mSlots[i] = (uintptr)allocator.GetTable((uint16)mSlots[i]);

    mBitReverse = (uintptr)allocator.GetTable((uint16)mBitReverse);
    mpWorkspace = allocator.GetWorkspace(0);
}

void QVFFTBase::InitImpl(QVFFTAllocator& allocator, uint32 n, bool imdctMode, bool allowAVX2) {
    ReserveImpl(allocator, n, imdctMode, allowAVX2);
    allocator.Finalize();
    BindImpl(allocator);
}

void QVFFTBase::ForwardImpl(float* dst, const float* src) {
    const uint32 n = 1u << mLog2N;
    const uint32* bitrev = (const uint32*)mBitReverse;
    float* ws = mpWorkspace;
    const uintptr* slot = mSlots;
    const bool avx2 = mbAVX2;

    const float* imdctTable = nullptr;
    if (mbIMDCT) {
        imdctTable = (const float*)*slot++;
        float* rotated = ws + n + 16;
        if (avx2)
            QVFFT_IMDCT_PreTransform_AVX2(rotated, src, imdctTable, n);
        else
            QVFFT_IMDCT_PreTransform_SSE2(rotated, src, imdctTable, n);
        src = rotated;
    }

    if (avx2)
        QVFFT_DIT_Radix8_AVX2(ws, src, bitrev, n);
    else
        QVFFT_DIT_Radix8_SSE2(ws, src, bitrev, n);

    uint32 stage = 4;
    for (int i = 0; i < mRadix4Passes; ++i, stage += 2) {
        const float* tw = (const float*)*slot++;
        if (avx2)
            QVFFT_DIT_Radix4_AVX2(ws, tw, n, stage);
        else
            QVFFT_DIT_Radix4_SSE2(ws, tw, n, stage);
    }

    if (mRadix2Passes) {
        const float* tw = (const float*)*slot++;
        if (avx2)
            QVFFT_DIT_Radix2_AVX2(ws, tw, n, stage);
        else
            QVFFT_DIT_Radix2_SSE2(ws, tw, n, stage);
    }

    if (mbIMDCT) {
        if (avx2)
            QVFFT_IMDCT_PostTransform_AVX2(dst, ws, imdctTable, n);
        else
            QVFFT_IMDCT_PostTransform_SSE2(dst, ws, imdctTable, n);
    } else {
        const float* tw = (const float*)*slot;
        if (avx2)
            QVFFT_DIT_R2C_AVX2(dst, ws, tw, n);
        else
            QVFFT_DIT_R2C_SSE2(dst, ws, tw, n);
    }
}

void QVFFTBase::InverseImpl(float* dst, const float* src) {
    const uint32 n = 1u << mLog2N;
    const uint32* bitrev = (const uint32*)mBitReverse;
    float* ws = mpWorkspace;
    const bool avx2 = mbAVX2;
    const uintptr* radix4Slots = mSlots + (mbIMDCT ? 1 : 0);
    const float* realTable = (const float*)radix4Slots[mRadix4Passes + mRadix2Passes];

    if (avx2)
        QVFFT_DIF_C2R_AVX2(ws, src, realTable, n);
    else
        QVFFT_DIF_C2R_SSE2(ws, src, realTable, n);

    if (mRadix2Passes) {
        const float* tw = (const float*)radix4Slots[mRadix4Passes];
        if (avx2)
            QVFFT_DIF_Radix2_AVX2(ws, tw, n, mLog2N - 1u);
        else
            QVFFT_DIF_Radix2_SSE2(ws, tw, n, mLog2N - 1u);
    }

    uint32 stage = mLog2N - 2u - mRadix2Passes;
    for (int i = mRadix4Passes - 1; i >= 0; --i, stage -= 2) {
        const float* tw = (const float*)radix4Slots[i];
        if (avx2)
            QVFFT_DIF_Radix4_AVX2(ws, tw, n, stage);
        else
            QVFFT_DIF_Radix4_SSE2(ws, tw, n, stage);
    }

    if (avx2)
        QVFFT_DIF_Radix8_AVX2(dst, ws, bitrev, n);
    else
        QVFFT_DIF_Radix8_SSE2(dst, ws, bitrev, n);
}

void QVFFTBase::MultiplyAddImpl(float* dst, const float* a, const float* b, int n) {
    if (mbAVX2)
        QVFFT_MultiplyAdd_AVX2(dst, a, b, n);
    else
        QVFFT_MultiplyAdd_SSE2(dst, a, b, n);
}
