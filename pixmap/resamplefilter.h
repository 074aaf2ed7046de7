// Resampling filters and their kernel tables. A filter is a one-dimensional kernel shape; the
// generators turn it into 256 phase kernels (phase p for the fractional offset p / 256) in
// single precision, normalised to 16384 (14 fraction bits) or to 1, or into one exactly
// normalised record per destination position. KQResamplerAxis splits a destination span into
// regions by how the kernel meets the edges of the source.
//
// A kernel of W taps for the offset f has tap k at (k - (W/2 - 1) - f) * scale.
#pragma once

#include <base/types.h>

#include <cstddef>

class IKQResamplerFilter {
public:
    virtual ~IKQResamplerFilter() = default;
    virtual sint32 GetFilterWidth() const = 0;
    virtual double EvaluateFilter(double x) const = 0;
    // The W taps of the kernel for one fractional offset (0 <= offset < 1).
    virtual void GenerateFilter(float* dst, double offset) const = 0;
    // 256 kernels of W taps, phase-major.
    virtual void GenerateFilterBank(float* dst) const;
};

// Triangle; W = 2 ceil(1 / scale).
class KQResamplerLinearFilter final : public IKQResamplerFilter {
public:
    explicit KQResamplerLinearFilter(double scale);
    sint32 GetFilterWidth() const override { return mFilterWidth; }
    double EvaluateFilter(double x) const override;
    void GenerateFilter(float* dst, double offset) const override;

private:
    double mScale;
    sint32 mFilterWidth;
};

// Two taps {a, 1 - a}, a = 0.5 + sharpness (0.5 - f) limited to 0..1: sharpness 1 is plain
// linear interpolation, more keeps the nearer pixel's full weight over a wider middle range.
class KQResamplerSharpLinearFilter final : public IKQResamplerFilter {
public:
    explicit KQResamplerSharpLinearFilter(double sharpness) : mSharpness(sharpness) {}
    sint32 GetFilterWidth() const override { return 2; }
    double EvaluateFilter(double x) const override;
    void GenerateFilter(float* dst, double offset) const override;
    void GenerateFilterBank(float* dst) const override;

private:
    double mSharpness;
};

// Cubic convolution with spline parameter A; W = 2 ceil(2 / scale).
class KQResamplerCubicFilter final : public IKQResamplerFilter {
public:
    KQResamplerCubicFilter(double scale, double A);
    sint32 GetFilterWidth() const override { return mFilterWidth; }
    double EvaluateFilter(double x) const override;
    void GenerateFilter(float* dst, double offset) const override;

private:
    double Shape(double d) const;

    double mScale;
    double mInner0, mInner2, mInner3;            // 1, -(A + 3), A + 2
    double mOuter0, mOuter1, mOuter2, mOuter3;   // -4A, 8A, -5A, A
    sint32 mFilterWidth;
};

// sinc(pi d) sinc(pi d / 3) within |d| < 3; W = 2 ceil(3 / scale).
class KQResamplerLanczos3Filter final : public IKQResamplerFilter {
public:
    explicit KQResamplerLanczos3Filter(double scale);
    sint32 GetFilterWidth() const override { return mFilterWidth; }
    double EvaluateFilter(double x) const override;
    void GenerateFilter(float* dst, double offset) const override;

private:
    double mScale;
    sint32 mFilterWidth;
};

// 256 x W integers, each phase scaled to sum to 16384 in single precision and rounded to
// nearest even; the sums are not corrected afterwards (they may end at 16383 or 16385).
void KQResamplerGenerateTable(sint32* dst, const IKQResamplerFilter& filter);
// 256 x W floats, each phase scaled by the reciprocal of its sum.
void KQResamplerGenerateTableF(float* dst, const IKQResamplerFilter& filter);
// count records of W + 1 integers for the positions u0 + i * dudx (16.16): the source index of
// tap 0, then the W taps, corrected to sum to exactly 16384 by passes of +-1 over the non-zero
// taps.
void KQResamplerGenerateTable2(sint32* dst, const IKQResamplerFilter& filter, sint32 count, sint32 u0, sint32 dudx);
// Each pair (a, b) becomes two words (b << 16) | (a & 0xFFFF).
void KQResamplerSwizzleTable(sint32* table, uint32 pairs);
// True when every entry lies in 0..16384.
bool KQResamplerFilterHasNoOvershoot(const sint32* table, size_t count);

// One destination span along one axis, split into consecutive regions: leading copy (the first
// source pixel repeats), leading clip (the kernel overhangs the left edge), active, trailing clip,
// trailing copy; or a dual clip region in place of both clips when the kernel is wider than the
// source. u is the 16.16 source position of tap 0 for the first pixel after the leading copy.
// Sizes must stay below 32768.
struct KQResamplerAxis {
    sint32 count = 0;
    sint32 u = 0;
    sint32 dudx = 0;
    sint32 leadCopyCount = 0;
    sint32 leadClipCount = 0;
    sint32 activeCount = 0;
    sint32 trailClipCount = 0;
    sint32 trailCopyCount = 0;
    sint32 dualClipCount = 0;

    void Init(sint32 step) { dudx = step; }
    void Compute(sint32 count, sint32 u0, sint32 w, sint32 kernelWidth);
};
