// KQFraction: an exact unsigned ratio of two 32-bit integers (frame rates, clock periods,
// aspect ratios). 0/0 means undefined, 0/1 zero, and 0xFFFFFFFF/1 is the saturated value that
// every operation returns when the true result is 2^32 or more. Results that do not fit are
// replaced by the closest fraction whose numerator and denominator both fit in 32 bits.
#pragma once

#include <base/types.h>

class KQFraction {
public:
    uint32 mNumerator;
    uint32 mDenominator;

    constexpr KQFraction() : mNumerator(0), mDenominator(0) {}
    constexpr KQFraction(uint32 num, uint32 den) : mNumerator(num), mDenominator(den) {}

    // Closest fraction to x. Values above 0xFFFFFFFF saturate, values below 2^-32 give 0/1;
    // negative values give 0/1 and NaN gives 0/0.
    explicit KQFraction(double x);

    // Closest fraction to n/d with both parts in 32 bits (0/0 when d = 0).
    static KQFraction reduce(uint64 n, uint64 d);

    // Cross-multiplied, so equal ratios compare equal whatever their terms.
    bool operator==(const KQFraction& x) const { return Cross(*this, x) == Cross(x, *this); }
    bool operator!=(const KQFraction& x) const { return Cross(*this, x) != Cross(x, *this); }
    bool operator<(const KQFraction& x) const { return Cross(*this, x) < Cross(x, *this); }
    bool operator<=(const KQFraction& x) const { return Cross(*this, x) <= Cross(x, *this); }
    bool operator>(const KQFraction& x) const { return Cross(*this, x) > Cross(x, *this); }
    bool operator>=(const KQFraction& x) const { return Cross(*this, x) >= Cross(x, *this); }

    KQFraction operator*(const KQFraction& x) const {
        return reduce((uint64)mNumerator * x.mNumerator, (uint64)mDenominator * x.mDenominator);
    }
    KQFraction operator/(const KQFraction& x) const {
        return reduce((uint64)mNumerator * x.mDenominator, (uint64)mDenominator * x.mNumerator);
    }
    KQFraction operator*(uint32 x) const { return reduce((uint64)mNumerator * x, mDenominator); }
    KQFraction operator/(uint32 x) const { return reduce(mNumerator, (uint64)mDenominator * x); }

    KQFraction& operator*=(const KQFraction& x) { return *this = *this * x; }
    KQFraction& operator/=(const KQFraction& x) { return *this = *this / x; }
    KQFraction& operator*=(uint32 x) { return *this = *this * x; }
    KQFraction& operator/=(uint32 x) { return *this = *this / x; }

    // v scaled by the fraction: truncated toward zero, rounded toward +infinity, rounded to
    // nearest with halves away from zero. The i forms scale by the inverse. The denominator
    // (numerator for the i forms) must not be zero.
    sint64 scale64t(sint64 v) const;
    sint64 scale64u(sint64 v) const;
    sint64 scale64r(sint64 v) const;
    sint64 scale64it(sint64 v) const;
    sint64 scale64iu(sint64 v) const;
    sint64 scale64ir(sint64 v) const;

    // The quotient rounded up. The denominator must not be zero.
    uint32 roundup32ul() const {
        return (uint32)(((uint64)mNumerator + mDenominator - 1) / mDenominator);
    }

    // Decimal text such as " 29.97 ": optional spaces and tabs, digits, an optional point with
    // fraction digits, optional spaces and tabs. Digits beyond the 17th significant one are
    // dropped, rounding on the first of them. On success the fraction becomes the closest one
    // to the value; on failure (other characters, no digits, a value of 2^32 or more) it is
    // left unchanged and the result is false.
    bool Parse(const char* text);

    explicit operator double() const { return (double)mNumerator / (double)mDenominator; }

private:
    static uint64 Cross(const KQFraction& a, const KQFraction& b) {
        return (uint64)a.mNumerator * b.mDenominator;
    }
};
