#include <base/fraction.h>
#include <base/int128.h>

#include <cmath>

namespace {

constexpr uint64 kMax32 = 0xFFFFFFFF;

bool FractionLess(const kquint128& a, const kquint128& b) {
    return a.mHi != b.mHi ? a.mHi < b.mHi : a.mLo < b.mLo;
}

// Best approximation of n/d by a fraction with both parts at most 2^32 - 1, by continued
// fractions. Requires d != 0 and n/d <= 0xFFFFFFFF, so that the first convergent fits.
//
// When the next convergent no longer fits, the best candidate besides the last convergent
// h1/k1 is the semiconvergent (w*h1 + h2)/(w*k1 + k2) with the largest multiplier w that fits.
// It is the closer one when 2w > q, the farther one when 2w < q; at 2w = q it is closer exactly
// when k1 * r < d * k2 (d being the previous remainder), and ties keep the convergent.
KQFraction BestApproximation(kquint128 n, kquint128 d) {
    uint64 h2 = 0, h1 = 1;
    uint64 k2 = 1, k1 = 0;

    for (;;) {
        const kquint128 q = n / d;
        const kquint128 r = n - q * d;

        if (q.mHi == 0 && q.mLo <= kMax32) {
            const uint64 h = q.mLo * h1 + h2;  // at most (2^32 - 1)^2 + 2^32 - 1 < 2^64
            const uint64 k = q.mLo * k1 + k2;
            if (h <= kMax32 && k <= kMax32) {
                h2 = h1;
                h1 = h;
                k2 = k1;
                k1 = k;
                if (r == kquint128(0))
                    return KQFraction((uint32)h1, (uint32)k1);
                n = d;
                d = r;
                continue;
            }
        }

        // k1 >= 1 here: the first convergent always fits.
        uint64 w = (kMax32 - k2) / k1;
        if (h1 != 0 && (kMax32 - h2) / h1 < w)
            w = (kMax32 - h2) / h1;

        const kquint128 w2(2 * w);
        bool semi = FractionLess(q, w2);
        if (w2 == q)
            semi = FractionLess(kquint128(k1) * r, d * kquint128(k2));

        if (!semi)
            return KQFraction((uint32)h1, (uint32)k1);
        return KQFraction((uint32)(w * h1 + h2), (uint32)(w * k1 + k2));
    }
}

sint64 ApplySign(uint64 magnitude, bool negative) {
    return (sint64)(negative ? 0 - magnitude : magnitude);
}

uint64 Magnitude(sint64 v) {
    return v < 0 ? 0 - (uint64)v : (uint64)v;
}

sint64 ScaleTrunc(sint64 v, uint32 num, uint32 den) {
    uint32 rem;
    return ApplySign(KQFractionScale64(Magnitude(v), num, den, rem), v < 0);
}

sint64 ScaleUp(sint64 v, uint32 num, uint32 den) {
    uint32 rem;
    uint64 q = KQFractionScale64(Magnitude(v), num, den, rem);
    if (v >= 0 && rem != 0)
        ++q;
    return ApplySign(q, v < 0);
}

sint64 ScaleRound(sint64 v, uint32 num, uint32 den) {
    uint32 rem;
    uint64 q = KQFractionScale64(Magnitude(v), num, den, rem);
    if (rem >= (den >> 1) + (den & 1))
        ++q;
    return ApplySign(q, v < 0);
}

}  // namespace

KQFraction::KQFraction(double x) : mNumerator(0), mDenominator(0) {
    if (std::isnan(x))
        return;
    if (!(x > 0)) {
        mDenominator = 1;
        return;
    }
    if (x > (double)kMax32) {
        mNumerator = (uint32)kMax32;
        mDenominator = 1;
        return;
    }

    int e;
    const double m = std::frexp(x, &e);
    if (e < -31) {
        mDenominator = 1;
        return;
    }
    if (e < 0) {
        // Below 0.5: the fraction of the reciprocal, turned over.
        const KQFraction r(1.0 / x);
        mNumerator = r.mDenominator;
        mDenominator = r.mNumerator;
        return;
    }

    // x = m * 2^e with m in [0.5, 1) and 0 <= e <= 32; m * 2^62 is an exact integer.
    *this = reduce((uint64)std::ldexp(m, 62), (uint64)1 << (62 - e));
}

KQFraction KQFraction::reduce(uint64 n, uint64 d) {
    if (d == 0)
        return KQFraction(0, 0);
    if (n == 0)
        return KQFraction(0, 1);
    if (d <= kMax32 && n > d * kMax32)
        return KQFraction((uint32)kMax32, 1);
    return BestApproximation(kquint128(n), kquint128(d));
}

sint64 KQFraction::scale64t(sint64 v) const { return ScaleTrunc(v, mNumerator, mDenominator); }
sint64 KQFraction::scale64u(sint64 v) const { return ScaleUp(v, mNumerator, mDenominator); }
sint64 KQFraction::scale64r(sint64 v) const { return ScaleRound(v, mNumerator, mDenominator); }
sint64 KQFraction::scale64it(sint64 v) const { return ScaleTrunc(v, mDenominator, mNumerator); }
sint64 KQFraction::scale64iu(sint64 v) const { return ScaleUp(v, mDenominator, mNumerator); }
sint64 KQFraction::scale64ir(sint64 v) const { return ScaleRound(v, mDenominator, mNumerator); }

bool KQFraction::Parse(const char* text) {
    const char* s = text;
    while (*s == ' ' || *s == '\t')
        ++s;

    // The value is mant / 10^k.
    uint64 mant = 0;
    uint32 k = 0;
    int significant = 0;
    bool anyDigit = false;

    while (*s >= '0' && *s <= '9') {
        mant = mant * 10 + (uint64)(*s - '0');
        if (mant > kMax32)
            return false;
        if (mant != 0)
            ++significant;
        anyDigit = true;
        ++s;
    }

    bool dropping = false;
    bool roundUp = false;
    if (*s == '.') {
        ++s;
        while (*s >= '0' && *s <= '9') {
            const uint32 digit = (uint32)(*s - '0');
            anyDigit = true;
            ++s;
            if (dropping)
                continue;
            if (significant >= 17) {
                dropping = true;
                roundUp = digit >= 5;
            } else if (mant == 0 && k >= 10) {
                // Below 10^-10, closer to 0 than to 1/(2^32 - 1): the result is 0/1.
                dropping = true;
            } else {
                mant = mant * 10 + digit;
                ++k;
                if (mant != 0)
                    ++significant;
            }
        }
    }

    while (*s == ' ' || *s == '\t')
        ++s;
    if (*s != 0 || !anyDigit)
        return false;

    if (roundUp)
        ++mant;

    // k <= 26 (at most 9 leading zeros and 17 significant digits), so 10^k * 2^32 fits.
    kquint128 den(1);
    for (uint32 i = 0; i < k; ++i)
        den *= kquint128(10);
    const kquint128 n(mant);
    if (!FractionLess(n, den << 32))
        return false;

    if (mant == 0)
        *this = KQFraction(0, 1);
    else if (FractionLess(den * kquint128(kMax32), n))
        *this = KQFraction((uint32)kMax32, 1);
    else
        *this = BestApproximation(n, den);
    return true;
}
