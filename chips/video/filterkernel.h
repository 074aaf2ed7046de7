// One-dimensional FIR filter kernels as values, with the small algebra the artifacting filters
// are designed in: cubic interpolation taps, convolution, sums, reversal, periodic modulation,
// decimation, cubic resampling and trimming, and evaluation against or accumulation into sample
// arrays. Single precision throughout; coefficient arrays live on the heap, and an allocation
// failure throws the library's allocation exception.
#pragma once

#include <base/types.h>
#include <base/vector.h>

struct QVFilterKernel {
    // Coefficient i applies at position mOffset + i; everything outside is zero.
    sint32 mOffset = 0;
    kqfastvector<float> mCoefficients;

    QVFilterKernel() = default;
    QVFilterKernel(sint32 offset, std::initializer_list<float> coefficients)
        : mOffset(offset), mCoefficients(coefficients) {}

    sint32 Size() const { return (sint32)mCoefficients.size(); }
    // The coefficient at a position, zero outside the kernel.
    float At(sint32 position) const {
        const sint32 i = position - mOffset;
        return i >= 0 && i < Size() ? mCoefficients[(size_t)i] : 0.0f;
    }

    QVFilterKernel& operator*=(float scale);
    QVFilterKernel& operator*=(const QVFilterKernel& other);  // convolution
    QVFilterKernel& operator+=(const QVFilterKernel& other);
    QVFilterKernel& operator-=(const QVFilterKernel& other);

    // Without the leading and trailing coefficients below 1e-4 in magnitude.
    QVFilterKernel trim() const;
};

// The four cubic-convolution taps for the samples at -1, 0, 1, 2 around a fractional position t.
void QVFilterKernelEvalCubic4(float* w, float t, float A);
// k becomes those four taps at offset -1.
void QVFilterKernelSetBicubic(QVFilterKernel& k, float t, float A);

// out = a * b; both operands non-empty. out may be one of them.
void QVFilterKernelConvolve(QVFilterKernel& out, const QVFilterKernel& a, const QVFilterKernel& b);
// Mirrors k about position 0.
void QVFilterKernelReverse(QVFilterKernel& k);

// The sum of src[offset + i] * k[i]; src may be indexed below its start for a negative offset.
float QVFilterKernelEvaluate(const QVFilterKernel& k, const float* src);
void QVFilterKernelAccumulate(const QVFilterKernel& k, float* dst);
void QVFilterKernelAccumulateSub(const QVFilterKernel& k, float* dst);
void QVFilterKernelAccumulate(const QVFilterKernel& k, float* dst, float scale);
// The scaled kernel placed at pos + offset, touching only dst[0 .. limit - 1].
void QVFilterKernelAccumulateWindow(const QVFilterKernel& k, float* dst, int pos, int limit, float scale);

// Decimation: the coefficients at positions phase + step * m, as coefficient m.
QVFilterKernel QVFilterKernelSamplePoint(const QVFilterKernel& k, int phase, int step);
// Cubic resampling at the positions start + step * m.
QVFilterKernel QVFilterKernelSampleBicubic(const QVFilterKernel& k, float start, float step, float A);

QVFilterKernel operator~(const QVFilterKernel& k);  // reversed copy
QVFilterKernel operator*(const QVFilterKernel& a, const QVFilterKernel& b);
QVFilterKernel operator*(const QVFilterKernel& a, float scale);
QVFilterKernel operator+(const QVFilterKernel& a, const QVFilterKernel& b);
QVFilterKernel operator-(const QVFilterKernel& a, const QVFilterKernel& b);
// a modulated by b repeated with period b.Size(), aligned to b's offset.
QVFilterKernel operator^(const QVFilterKernel& a, const QVFilterKernel& b);
