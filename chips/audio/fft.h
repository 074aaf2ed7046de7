// Single-precision FFT of real signals of power-of-two length (16 to 16,384 points), its
// inverse, a spectrum multiply-accumulate, and an inverse-MDCT mode.
//
// Planning is separate from running: each transform reserves its twiddle, permutation and
// scratch tables in a QVFFTAllocator, which makes one 64-byte-aligned block for all of them
// (equal tables are shared); the transforms then bind to it and run without allocating.
//
// Numeric conventions, for N real points (M = N/2):
// - Forward: X[k] = sum x[n] e^(-2 pi i kn/N), unnormalised, packed into N floats as
//   [X0, X(N/2), Re X1, Im X1, ..., Re X(M-1), Im X(M-1)].
// - Inverse: the packed spectrum back to N reals; Inverse(Forward(x)) = (N/2) x.
// - IMDCT (forward only): N coefficients to N values, the middle half of the unnormalised
//   length-2N inverse MDCT y[n] = sum X[k] cos(pi/N (n + 1/2 + N/2)(k + 1/2)), rotated by N/2:
//   out[m] = y[N + m] for m < N/2, y[m] for N/2 <= m < N.
#pragma once

#include <base/types.h>

#include <vector>

enum class QVFFTTableType : uint8 {
    kTwiddle = 0,           // theta = -pi k / M, pairs
    kTwiddleVec4 = 1,
    kTwiddleVec8 = 2,
    kRealTwiddleVec4 = 3,   // theta = -pi k / M, halved
    kRealTwiddleVec8 = 4,
    kRadix4 = 5,            // w, w^2, w^3 with w at theta = -pi k / (2M), triples
    kRadix4Vec4 = 6,
    kRadix4Vec8 = 7,
    kIMDCT = 8,             // theta = pi - pi (k + 1/8) / (2M), pairs
    kIMDCTVec4 = 9,
    kIMDCTVec8 = 10,
    kBitReverseX16 = 11,    // bit-reversed k times 16
};

class QVFFTAllocator {
public:
    struct TableDesc {
        QVFFTTableType mType;
        size_t mCount;

        // Bytes: element count times 8, 24 or 4 by type.
        size_t GetTableSize() const;
    };

    struct TableEntry : TableDesc {
        size_t mOffset;  // within the table area
    };

    QVFFTAllocator() = default;
    ~QVFFTAllocator();

    QVFFTAllocator(const QVFFTAllocator&) = delete;
    QVFFTAllocator& operator=(const QVFFTAllocator&) = delete;

    void ReserveWorkspace(size_t bytes);

    // The index of an existing table of this type and count, else of a new one.
    uint16 AllocateTable(QVFFTTableType type, size_t count);

    // Makes and fills the block. Throws KQAllocationFailedException when memory runs out; a
    // second call is an internal failure.
    void Finalize();

    bool IsFinalized() const { return mpBlock != nullptr; }

    float* GetWorkspace(size_t offset) const { return (float*)(mpBlock + offset); }
    const void* GetTable(uint16 index) const;

    // Table makers: pairs (cos, sin) at theta = pi (k + offset) / divisor, times scale.
    static void MakeTwiddleTable(float* dst, size_t count, float offset, float divisor, float scale);
    static void MakeTwiddleTableVec4(float* dst, size_t count, float offset, float divisor, float scale);
    static void MakeTwiddleTableVec8(float* dst, size_t count, float offset, float divisor, float scale);
    // Triples w, w^2, w^3 with w at theta = pi (k + offset) / divisor.
    static void MakeTwiddleTableRadix4(float* dst, size_t count, float offset, float divisor);
    static void MakeTwiddleTableRadix4Vec4(float* dst, size_t count, float offset, float divisor);
    static void MakeTwiddleTableRadix4Vec8(float* dst, size_t count, float offset, float divisor);
    static void MakeBitReverseTableX16(uint32* dst, size_t count);

private:
    void FillTable(const TableEntry& entry);

    size_t mWorkspaceSize = 0;
    size_t mTableBytes = 0;
    uint8* mpBlock = nullptr;
    std::vector<TableEntry> mTables;
};

// One planned transform. Buffers handed to it must be 16-byte aligned (32 for the AVX2
// kernels). Transforms sharing an allocator share its workspace and must not run at once.
class QVFFTBase {
public:
    static constexpr uint32 kMinSize = 16;
    static constexpr uint32 kMaxSize = 16384;

    void ReserveImpl(QVFFTAllocator& allocator, uint32 n, bool imdctMode, bool allowAVX2);
    void BindImpl(const QVFFTAllocator& allocator);
    void InitImpl(QVFFTAllocator& allocator, uint32 n, bool imdctMode, bool allowAVX2);

    // Forward transform, or the IMDCT in IMDCT mode; dst may equal src.
    void ForwardImpl(float* dst, const float* src);
    // Inverse of a packed spectrum; dst may equal src.
    void InverseImpl(float* dst, const float* src);
    // dst += a * b over n floats of packed spectra.
    void MultiplyAddImpl(float* dst, const float* a, const float* b, int n);

    uint32 GetSize() const { return 1u << mLog2N; }
    bool UsesAVX2() const { return mbAVX2; }

private:
    static constexpr int kMaxSlots = 8;

    uintptr mBitReverse = 0;  // table index until bound, then the address
    float* mpWorkspace = nullptr;
    uint8 mLog2N = 0;
    uint8 mRadix4Passes = 0;
    uint8 mRadix2Passes = 0;
    bool mbIMDCT = false;
    bool mbAVX2 = false;
    uintptr mSlots[kMaxSlots] = {};  // IMDCT, radix-4 passes, radix-2, real; index then address
};

// Kernels, destination first. Workspace blocks hold 4 (SSE2) or 8 (AVX2) complex values as
// their real parts followed by their imaginary parts; the first pass reads and the last pass
// writes plain interleaved arrays. The stage argument is log2 of the float count of each
// smaller sub-transform.
void QVFFT_DIT_Radix8_SSE2(float* ws, const float* src, const uint32* bitrev, uint32 n);
void QVFFT_DIT_Radix4_SSE2(float* ws, const float* twiddles, uint32 n, uint32 stage);
void QVFFT_DIT_Radix2_SSE2(float* ws, const float* twiddles, uint32 n, uint32 stage);
void QVFFT_DIT_R2C_SSE2(float* dst, const float* ws, const float* twiddles, uint32 n);
void QVFFT_DIF_C2R_SSE2(float* ws, const float* src, const float* twiddles, uint32 n);
void QVFFT_DIF_Radix2_SSE2(float* ws, const float* twiddles, uint32 n, uint32 stage);
void QVFFT_DIF_Radix4_SSE2(float* ws, const float* twiddles, uint32 n, uint32 stage);
void QVFFT_DIF_Radix8_SSE2(float* dst, const float* ws, const uint32* bitrev, uint32 n);
void QVFFT_IMDCT_PreTransform_SSE2(float* out, const float* coefficients, const float* twiddles, uint32 n);
void QVFFT_IMDCT_PostTransform_SSE2(float* dst, const float* ws, const float* twiddles, uint32 n);
void QVFFT_MultiplyAdd_SSE2(float* dst, const float* a, const float* b, int n);

void QVFFT_DIT_Radix8_AVX2(float* ws, const float* src, const uint32* bitrev, uint32 n);
void QVFFT_DIT_Radix4_AVX2(float* ws, const float* twiddles, uint32 n, uint32 stage);
void QVFFT_DIT_Radix2_AVX2(float* ws, const float* twiddles, uint32 n, uint32 stage);
void QVFFT_DIT_R2C_AVX2(float* dst, const float* ws, const float* twiddles, uint32 n);
void QVFFT_DIF_C2R_AVX2(float* ws, const float* src, const float* twiddles, uint32 n);
void QVFFT_DIF_Radix2_AVX2(float* ws, const float* twiddles, uint32 n, uint32 stage);
void QVFFT_DIF_Radix4_AVX2(float* ws, const float* twiddles, uint32 n, uint32 stage);
void QVFFT_DIF_Radix8_AVX2(float* dst, const float* ws, const uint32* bitrev, uint32 n);
void QVFFT_IMDCT_PreTransform_AVX2(float* out, const float* coefficients, const float* twiddles, uint32 n);
void QVFFT_IMDCT_PostTransform_AVX2(float* dst, const float* ws, const float* twiddles, uint32 n);
void QVFFT_MultiplyAdd_AVX2(float* dst, const float* a, const float* b, int n);
