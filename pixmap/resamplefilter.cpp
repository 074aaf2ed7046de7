/*
 * Samples continuous kernel shapes at fractional offsets and turns them into coefficient tables
 * for resampling. The filters write raw float taps whose sum is arbitrary, and the table functions
 * then scale them to a sum of 16384 (integer) or 1 (float). Tables come either as a bank of 256
 * phases or as one kernel per output sample along a 16.16 position. The swizzle and overshoot
 * helpers work on finished integer tables, while the axis code separately splits an output run by
 * how the kernel overlaps the source.
 */
#include <pixmap/resamplefilter.h>

#include <base/allocator.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {
namespace rsfilter {

// Always even, so that as many taps lie left of the sample point as right. A scale below 1 widens
// the kernel: reach 2 at scale 0.5 gives 8 taps.
sint32 WidthFor(double reach, double scale) { return 2 * (sint32)std::ceil(reach / scale); }

// Tap k of a W-tap kernel at offset f, in filter units.
double TapPosition(sint32 k, sint32 w, double f, double scale) { return ((double)k - (double)(w / 2 - 1) - f) * scale; }

// Tap w/2 - 1 is the one at or just left of the sample point. With 4 taps, offset 0.25 and scale
// 1, the shape is read at -1.25, -0.25, 0.75 and 1.75.
template<class Shape>
void FillKernel(float* dst, sint32 w, double offset, double scale, Shape shape) {
    for (sint32 k = 0; k < w; ++k)
        dst[k] = (float)shape(TapPosition(k, w, offset, scale));
}

// A heap block of n floats, released with the object.
class FloatBlock {
public:
    explicit FloatBlock(size_t n) : mp((float*)malloc(n * sizeof(float))) {
        if (!mp)
            kqallocator_base::throw_oom();
    }
    ~FloatBlock() { free(mp); }
    // Copying is barred because two owners would free the same block.
    FloatBlock(const FloatBlock&) = delete;
    FloatBlock& operator=(const FloatBlock&) = delete;
    float* get() const { return mp; }

private:
    float* mp;
};

// Single-precision normalisation of W taps to 16384, rounded to nearest even; returns the sum.
sint32 NormaliseToFixed(sint32* dst, const float* taps, sint32 w) {
    float sum = 0.0f;
    for (sint32 k = 0; k < w; ++k)
        sum += taps[k];
    const float factor = 16384.0f / sum;
    sint32 total = 0;
    for (sint32 k = 0; k < w; ++k) {
        dst[k] = (sint32)std::nearbyint(taps[k] * factor);
        total += dst[k];
    }
    return total;
}

// The limit at zero is returned directly, since sin(0) / 0 would give NaN.
double Sinc(double a) { return std::fabs(a) < 1e-9 ? 1.0 : std::sin(a) / a; }

}  // namespace rsfilter
}  // namespace

// Phase p occupies w consecutive floats from p * w, so dst needs 256 * w. Offsets run from 0 to
// 255/256; offset 1 is phase 0 of the next source position.
void IKQResamplerFilter::GenerateFilterBank(float* dst) const {
    const sint32 w = GetFilterWidth();
    for (int p = 0; p < 256; ++p)
        GenerateFilter(dst + (size_t)p * (size_t)w, p / 256.0);
}

KQResamplerLinearFilter::KQResamplerLinearFilter(double scale)
    : mScale(scale), mFilterWidth(rsfilter::WidthFor(1.0, scale)) {}

namespace {
namespace rsfilter {
// Twice the triangle max(0, 1 - |d|); only the shape matters once normalised.
double LinearShape(double d) {
    const double y = 1.0 - std::fabs(d);
    // Adding the absolute value yields 2y for positive y and 0 otherwise, clamping without a
    // branch. The peak is therefore 2, which EvaluateFilter passes on unnormalised.
    return y + std::fabs(y);
}
}  // namespace rsfilter
}  // namespace

double KQResamplerLinearFilter::EvaluateFilter(double x) const { return rsfilter::LinearShape(x * mScale); }

void KQResamplerLinearFilter::GenerateFilter(float* dst, double offset) const {
    rsfilter::FillKernel(dst, mFilterWidth, offset, mScale, rsfilter::LinearShape);
}

double KQResamplerSharpLinearFilter::EvaluateFilter(double x) const {
    // The ramp crosses 0.5 midway between two samples, and sharpness is its slope. At sharpness 4,
    // offset 0.25 gives 1.5, clamped to 1, while offset 0.45 gives taps of 0.7 and 0.3.
    const double a = 0.5 + mSharpness * (0.5 - std::fabs(x));
    return a < 0.0 ? 0.0 : a > 1.0 ? 1.0 : a;
}

void KQResamplerSharpLinearFilter::GenerateFilter(float* dst, double offset) const {
    const double a = EvaluateFilter(offset);
    dst[0] = (float)a;
    dst[1] = (float)(1.0 - a);
}

// Works in single precision throughout, so entries may differ in the last bits from those
// GenerateFilter would give.
void KQResamplerSharpLinearFilter::GenerateFilterBank(float* dst) const {
    const float sharpness = (float)mSharpness;
    for (int p = 0; p < 256; ++p) {
        float a = 0.5f + sharpness * (0.5f - (float)p / 256.0f);
        a = a < 0.0f ? 0.0f : a > 1.0f ? 1.0f : a;
        dst[2 * p] = a;
        dst[2 * p + 1] = 1.0f - a;
    }
}

KQResamplerCubicFilter::KQResamplerCubicFilter(double scale, double A)
    : mScale(scale),
      mInner0(1.0),
      mInner2(-(A + 3.0)),
      mInner3(A + 2.0),
      mOuter0(-4.0 * A),
      mOuter1(8.0 * A),
      mOuter2(-5.0 * A),
      mOuter3(A),
      mFilterWidth(rsfilter::WidthFor(2.0, scale)) {}

// Both pieces are 0 at t = 1 and the outer one is 0 again at t = 2, so the curve has no jumps
// whatever A is. With A = -0.5 and offset 0.5 the taps are -0.0625, 0.5625, 0.5625 and -0.0625.
double KQResamplerCubicFilter::Shape(double d) const {
    const double t = std::fabs(d);
    if (t < 1.0)
        return (mInner3 * t + mInner2) * t * t + mInner0;
    if (t < 2.0)
        return ((mOuter3 * t + mOuter2) * t + mOuter1) * t + mOuter0;
    return 0.0;
}

double KQResamplerCubicFilter::EvaluateFilter(double x) const { return Shape(x * mScale); }

void KQResamplerCubicFilter::GenerateFilter(float* dst, double offset) const {
    rsfilter::FillKernel(dst, mFilterWidth, offset, mScale, [this](double d) { return Shape(d); });
}

KQResamplerLanczos3Filter::KQResamplerLanczos3Filter(double scale)
    : mScale(scale), mFilterWidth(rsfilter::WidthFor(3.0, scale)) {}

namespace {
namespace rsfilter {
double Lanczos3Shape(double d) {
    if (std::fabs(d) >= 3.0)
        return 0.0;
    const double a = std::numbers::pi * d;
    return Sinc(a) * Sinc(a / 3.0);
}
}  // namespace rsfilter
}  // namespace

double KQResamplerLanczos3Filter::EvaluateFilter(double x) const { return rsfilter::Lanczos3Shape(x * mScale); }

void KQResamplerLanczos3Filter::GenerateFilter(float* dst, double offset) const {
    rsfilter::FillKernel(dst, mFilterWidth, offset, mScale, rsfilter::Lanczos3Shape);
}

///////////////////////////////////////////////////////////////////////////////

void KQResamplerGenerateTable(sint32* dst, const IKQResamplerFilter& filter) {
    const sint32 w = filter.GetFilterWidth();
    rsfilter::FloatBlock bank((size_t)w * 256);
    filter.GenerateFilterBank(bank.get());
    for (size_t p = 0; p < 256; ++p)
        rsfilter::NormaliseToFixed(dst + p * (size_t)w, bank.get() + p * (size_t)w, w);
}

void KQResamplerGenerateTableF(float* dst, const IKQResamplerFilter& filter) {
    const sint32 w = filter.GetFilterWidth();
    filter.GenerateFilterBank(dst);
    for (size_t p = 0; p < 256; ++p) {
        float* taps = dst + p * (size_t)w;
        float sum = 0.0f;
        for (sint32 k = 0; k < w; ++k)
            sum += taps[k];
        const float scale = 1.0f / sum;
        for (sint32 k = 0; k < w; ++k)
            taps[k] *= scale;
    }
}

// Writes count rows of w + 1 entries: the whole source position of the first tap's base, then the
// w taps.
void KQResamplerGenerateTable2(sint32* dst, const IKQResamplerFilter& filter, sint32 count, sint32 u0, sint32 dudx) {
    if (count <= 0)
        return;
    const sint32 w = filter.GetFilterWidth();
    rsfilter::FloatBlock kernel((size_t)w);
    for (sint32 i = 0; i < count; ++i, dst += w + 1) {
        // Unsigned arithmetic makes the position wrap instead of overflowing a signed integer.
        const sint32 u = (sint32)((uint32)u0 + (uint32)i * (uint32)dudx);
        // The shift rounds down and the mask below keeps a non-negative fraction, so the two agree
        // for negative positions: -0.25 splits into -1 and 0.75.
        dst[0] = u >> 16;
        filter.GenerateFilter(kernel.get(), (double)(u & 0xFFFF) / 65536.0);
        sint32* taps = dst + 1;
        sint32 error = 16384 - rsfilter::NormaliseToFixed(taps, kernel.get(), w);
        // Passes over the non-zero taps, one unit each, until the sum is exact.
        bool anyNonZero = false;
        // With all taps zero the loop below would find nothing to adjust and never end.
        for (sint32 k = 0; k < w; ++k)
            anyNonZero |= taps[k] != 0;
        // Six taps of 2731 leave an error of -2, so the first two drop to 2730. Zero taps are
        // skipped to stay zero.
        for (sint32 k = 0; error && anyNonZero; k = k + 1 < w ? k + 1 : 0) {
            if (taps[k]) {
                const sint32 step = error > 0 ? 1 : -1;
                taps[k] += step;
                error -= step;
            }
        }
    }
}

void KQResamplerSwizzleTable(sint32* table, uint32 pairs) {
    for (uint32 i = 0; i < pairs; ++i, table += 2) {
        // The first tap goes in the low half, masked so that a negative value's sign bits don't
        // overwrite the second: -1024 and 9216 become 0x2400FC00. Both taps must fit in 16 bits,
        // and a second pass over the same table would corrupt it.
        const sint32 v = (sint32)(((uint32)table[1] << 16) | ((uint32)table[0] & 0xFFFF));
        table[0] = table[1] = v;
    }
}

// Expects plain taps, before swizzling and without position entries; an empty table passes.
bool KQResamplerFilterHasNoOvershoot(const sint32* table, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (table[i] < 0 || table[i] > 16384)
            return false;
    return true;
}

///////////////////////////////////////////////////////////////////////////////

void KQResamplerAxis::Compute(sint32 n, sint32 u0, sint32 w, sint32 kw) {
    count = n;
    u = u0;
    leadCopyCount = leadClipCount = activeCount = trailClipCount = trailCopyCount = dualClipCount = 0;

    // With no step all samples share one position, so the whole run falls into a single class;
    // dividing by dudx is impossible here.
    if (!dudx) {
        const sint64 x = u0;
        const sint64 last = x + (sint64)(kw - 1) * 65536;
        const sint64 right = (sint64)w * 65536;
        if (x < (sint64)(1 - kw) * 65536)
            leadCopyCount = n;
        else if (x >= right)
            trailCopyCount = n;
        else if (x < 0 && last >= right)
            dualClipCount = n;
        else if (x < 0)
            leadClipCount = n;
        else if (last >= right)
            trailClipCount = n;
        else
            activeCount = n;
        return;
    }

    // Each boundary is the ceiling of N / dudx, taken as the truncating quotient of N + dudx - 1.
    const auto boundary = [&](sint64 numerator) { return (sint32)((numerator + dudx - 1) / dudx); };
    // The boundaries are the first samples whose last tap passes source pixel 0, whose first tap
    // reaches pixel 0, whose last tap passes pixel w - 1, and whose first tap reaches pixel w - 1.
    // For w = 8, kw = 4, a step of 1.0, u0 = -3.0 and n = 14 they are 1, 3, 8 and 10, giving
    // counts 1, 2, 5, 2 and 4.
    sint32 b0 = boundary((sint64)(2 - kw) * 65536 - u0);
    sint32 b1 = boundary(-(sint64)u0);
    sint32 b2 = boundary((sint64)(w - kw + 1) * 65536 - u0);
    sint32 b3 = boundary((sint64)(w - 1) * 65536 - u0);
    // Forces 0 <= b0 <= b1 <= b2 <= b3 <= n, so no count below goes negative even when a boundary
    // lies outside the run or, with a wide kernel, b2 falls before b1.
    const auto limit = [n](sint32 v, sint32 low) { return v < low ? (low < n ? low : n) : v > n ? n : v; };
    b0 = limit(b0, 0);
    b1 = limit(b1, b0);
    b2 = limit(b2, b1);
    b3 = limit(b3, b2);

    leadCopyCount = b0;
    leadClipCount = b1 - b0;
    activeCount = b2 - b1;
    trailClipCount = b3 - b2;
    trailCopyCount = n - b3;
    // Moves the start past the lead-copy samples, which need no position of their own.
    u = (sint32)((uint32)u0 + (uint32)b0 * (uint32)dudx);

    // A kernel wider than the source can overhang both ends at once. With no active samples
    // between them the two clipped spans are adjacent, so they merge without changing the order.
    if (kw > w && !activeCount) {
        dualClipCount = leadClipCount + trailClipCount;
        leadClipCount = trailClipCount = 0;
    }
}
