// The filter-kernel algebra.
#include <chips/video/filterkernel.h>

#include <algorithm>
#include <cmath>

namespace {

// Floor and ceiling of a / b for b > 0.
sint32 FilterKernelFloorDiv(sint32 a, sint32 b) {
    // Integer division truncates towards zero, so a negative a is rounded up in magnitude first:
    // -7 / 2 gives -((7 + 1) / 2) = -4, not -3.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

sint32 FilterKernelCeilDiv(sint32 a, sint32 b) {
    return -FilterKernelFloorDiv(-a, b);
}

// a +/- b over the union of both spans.
QVFilterKernel FilterKernelCombine(const QVFilterKernel& a, const QVFilterKernel& b, float sign) {
    // Spans -1..2 and 1..4 give offset -1 and six coefficients. An empty operand still counts with
    // its offset: an empty kernel at 0 plus one starting at 5 yields five leading zeros.
    QVFilterKernel out;
    out.mOffset = std::min(a.mOffset, b.mOffset);
    const sint32 end = std::max(a.mOffset + a.Size(), b.mOffset + b.Size());
    out.mCoefficients.resize((size_t)(end - out.mOffset), 0.0f);
    for (sint32 i = 0; i < a.Size(); ++i)
        out.mCoefficients[(size_t)(a.mOffset - out.mOffset + i)] = a.mCoefficients[(size_t)i];
    for (sint32 i = 0; i < b.Size(); ++i)
        out.mCoefficients[(size_t)(b.mOffset - out.mOffset + i)] += sign * b.mCoefficients[(size_t)i];
    return out;
}

}  // namespace

// The taps sum to 1 for every t and A, so a constant signal keeps its level. t = 0 gives 0, 1, 0,
// 0; t = 0.5 with A = -0.5 gives -0.0625, 0.5625, 0.5625, -0.0625.
void QVFilterKernelEvalCubic4(float* w, float t, float A) {
    const float t2 = t * t;
    const float t3 = t2 * t;
    w[0] = A * t - 2.0f * A * t2 + A * t3;
    w[1] = 1.0f - (A + 3.0f) * t2 + (A + 2.0f) * t3;
    w[2] = (2.0f * A + 3.0f) * t2 - A * t - (A + 2.0f) * t3;
    w[3] = A * t2 - A * t3;
}

void QVFilterKernelSetBicubic(QVFilterKernel& k, float t, float A) {
    k.mOffset = -1;
    k.mCoefficients.resize(4);
    QVFilterKernelEvalCubic4(k.mCoefficients.data(), t, A);
}

// Offsets add and lengths add less one: {1, 1} at 0 with {1, -1} at -1 gives {1, 0, -1} at -1. The
// products collect in a separate array because out may be an operand, as in operator*=.
void QVFilterKernelConvolve(QVFilterKernel& out, const QVFilterKernel& a, const QVFilterKernel& b) {
    const size_t na = a.mCoefficients.size();
    const size_t nb = b.mCoefficients.size();
    kqfastvector<float> c;
    c.resize(na + nb - 1, 0.0f);
    for (size_t i = 0; i < na; ++i)
        for (size_t j = 0; j < nb; ++j)
            c[i + j] += a.mCoefficients[i] * b.mCoefficients[j];
    out.mOffset = a.mOffset + b.mOffset;
    out.mCoefficients.swap(c);
}

void QVFilterKernelReverse(QVFilterKernel& k) {
    std::reverse(k.mCoefficients.begin(), k.mCoefficients.end());
    // The old last position, negated, becomes the first: a kernel over -1..2 moves to -2..1.
    k.mOffset = 1 - k.mOffset - k.Size();
}

// The kernel is applied unflipped, with src pointing at position 0. Nothing is clipped, so the
// whole span around src must be readable.
float QVFilterKernelEvaluate(const QVFilterKernel& k, const float* src) {
    float sum = 0.0f;
    for (sint32 i = 0; i < k.Size(); ++i)
        sum += src[k.mOffset + i] * k.mCoefficients[(size_t)i];
    return sum;
}

void QVFilterKernelAccumulate(const QVFilterKernel& k, float* dst) {
    for (sint32 i = 0; i < k.Size(); ++i)
        dst[k.mOffset + i] += k.mCoefficients[(size_t)i];
}

void QVFilterKernelAccumulateSub(const QVFilterKernel& k, float* dst) {
    for (sint32 i = 0; i < k.Size(); ++i)
        dst[k.mOffset + i] -= k.mCoefficients[(size_t)i];
}

void QVFilterKernelAccumulate(const QVFilterKernel& k, float* dst, float scale) {
    for (sint32 i = 0; i < k.Size(); ++i)
        dst[k.mOffset + i] += k.mCoefficients[(size_t)i] * scale;
}

// Clips before the loop, so a kernel wholly outside writes nothing. With pos 0, offset -1, four
// coefficients and limit 2, only coefficients 1 and 2 land, in dst[0] and dst[1].
void QVFilterKernelAccumulateWindow(const QVFilterKernel& k, float* dst, int pos, int limit, float scale) {
    const sint32 start = pos + k.mOffset;
    const sint32 first = std::max(0, start);
    const sint32 last = std::min(start + k.Size(), (sint32)limit);
    for (sint32 j = first; j < last; ++j)
        dst[j] += k.mCoefficients[(size_t)(j - start)] * scale;
}

// step must be positive. For a kernel over -3..3, phase 1 and step 4 give m = -1 and 0, which pick
// positions -3 and 1.
QVFilterKernel QVFilterKernelSamplePoint(const QVFilterKernel& k, int phase, int step) {
    QVFilterKernel out;
    const sint32 first = FilterKernelCeilDiv(k.mOffset - phase, step);
    const sint32 last = FilterKernelFloorDiv(k.mOffset + k.Size() - 1 - phase, step);
    out.mOffset = first;
    // When no position falls inside the kernel, a single zero keeps the result non-empty, as
    // convolution requires.
    if (k.Size() == 0 || last < first) {
        out.mCoefficients.resize(1, 0.0f);
        return out;
    }
    for (sint32 m = first; m <= last; ++m)
        out.mCoefficients.push_back(k.At(phase + m * step));
    return out;
}

QVFilterKernel QVFilterKernelSampleBicubic(const QVFilterKernel& k, float start, float step, float A) {
    QVFilterKernel out;
    // The taps read up to floor(x) + 3, so sampling starts up to three positions before the
    // kernel. Offset 0, size 4, start 0.5 and step 2 give f = -1 and samples at x = -1.5, 0.5 and
    // 2.5. step must be positive for the loop to end.
    const sint32 f = (sint32)std::ceil(((float)(k.mOffset - 3) - start) / step);
    out.mOffset = f;
    const float end = (float)(k.mOffset + k.Size());
    float w[4];
    for (float x = (float)f * step + start; x < end; x += step) {
        const float base = std::floor(x);
        QVFilterKernelEvalCubic4(w, x - base, A);
        const sint32 p = (sint32)base;
        float sum = 0.0f;
        for (int j = 0; j < 4; ++j)
            sum += w[j] * k.At(p + j);
        out.mCoefficients.push_back(sum);
    }
    return out;
}

QVFilterKernel& QVFilterKernel::operator*=(float scale) {
    for (float& c : mCoefficients)
        c *= scale;
    return *this;
}

QVFilterKernel& QVFilterKernel::operator*=(const QVFilterKernel& other) {
    QVFilterKernelConvolve(*this, *this, other);
    return *this;
}

// The sum is built in a new kernel before the assignment, so adding a kernel to itself works.
QVFilterKernel& QVFilterKernel::operator+=(const QVFilterKernel& other) {
    *this = FilterKernelCombine(*this, other, 1.0f);
    return *this;
}

QVFilterKernel& QVFilterKernel::operator-=(const QVFilterKernel& other) {
    *this = FilterKernelCombine(*this, other, -1.0f);
    return *this;
}

// Only the ends are cut; small coefficients between larger ones stay. {0, 0.5, 0, 0.2, 0} at -2
// becomes {0.5, 0, 0.2} at -1, and a kernel of only tiny values becomes empty.
QVFilterKernel QVFilterKernel::trim() const {
    sint32 first = 0;
    sint32 last = Size();
    while (first < last && std::fabs(mCoefficients[(size_t)first]) < 1e-4f)
        ++first;
    while (last > first && std::fabs(mCoefficients[(size_t)(last - 1)]) < 1e-4f)
        --last;
    QVFilterKernel out;
    out.mOffset = mOffset + first;
    out.mCoefficients.assign(mCoefficients.data() + first, (size_t)(last - first));
    return out;
}

QVFilterKernel operator~(const QVFilterKernel& k) {
    QVFilterKernel out(k);
    QVFilterKernelReverse(out);
    return out;
}

QVFilterKernel operator*(const QVFilterKernel& a, const QVFilterKernel& b) {
    QVFilterKernel out;
    QVFilterKernelConvolve(out, a, b);
    return out;
}

QVFilterKernel operator*(const QVFilterKernel& a, float scale) {
    QVFilterKernel out(a);
    out *= scale;
    return out;
}

QVFilterKernel operator+(const QVFilterKernel& a, const QVFilterKernel& b) {
    return FilterKernelCombine(a, b, 1.0f);
}

QVFilterKernel operator-(const QVFilterKernel& a, const QVFilterKernel& b) {
    return FilterKernelCombine(a, b, -1.0f);
}

QVFilterKernel operator^(const QVFilterKernel& a, const QVFilterKernel& b) {
    QVFilterKernel out(a);
    const sint32 n = b.Size();
    for (sint32 i = 0; i < a.Size(); ++i) {
        // % keeps the sign of its left operand, so n is added to bring the index into 0..n - 1:
        // position -3 against four coefficients at offset 0 uses number 1. b must not be empty, as
        // its size is the divisor.
        const sint32 m = ((a.mOffset + i - b.mOffset) % n + n) % n;
        out.mCoefficients[(size_t)i] *= b.mCoefficients[(size_t)m];
    }
    return out;
}
