// 128-bit integers as two 64-bit halves (low half first), and the 64-bit scaling helpers built
// on them. Unsigned arithmetic wraps modulo 2^128; shifts by 128 or more give 0 (or the sign
// fill for the arithmetic right shift of kqint128).
#pragma once

#include <base/types.h>

class kquint128 {
public:
    uint64 mLo;
    uint64 mHi;

    kquint128() = default;
    constexpr kquint128(uint64 v) : mLo(v), mHi(0) {}
    constexpr kquint128(uint64 hi, uint64 lo) : mLo(lo), mHi(hi) {}

    friend bool operator==(const kquint128&, const kquint128&) = default;

    kquint128 operator+(const kquint128& x) const {
        kquint128 r;
        r.mLo = mLo + x.mLo;
        r.mHi = mHi + x.mHi + (r.mLo < mLo);
        return r;
    }

    kquint128 operator-(const kquint128& x) const {
        kquint128 r;
        r.mLo = mLo - x.mLo;
        r.mHi = mHi - x.mHi - (mLo < x.mLo);
        return r;
    }

    kquint128& operator+=(const kquint128& x) { return *this = *this + x; }
    kquint128& operator-=(const kquint128& x) { return *this = *this - x; }

    kquint128 operator<<(uint32 n) const {
        if (n >= 128)
            return kquint128(0);
        if (n >= 64)
            return kquint128(mLo << (n - 64), 0);
        if (n == 0)
            return *this;
        return kquint128((mHi << n) | (mLo >> (64 - n)), mLo << n);
    }

    kquint128 operator>>(uint32 n) const {
        if (n >= 128)
            return kquint128(0);
        if (n >= 64)
            return kquint128(0, mHi >> (n - 64));
        if (n == 0)
            return *this;
        return kquint128(mHi >> n, (mLo >> n) | (mHi << (64 - n)));
    }

    kquint128& operator<<=(uint32 n) { return *this = *this << n; }
    kquint128& operator>>=(uint32 n) { return *this = *this >> n; }

    // Low 128 bits of the product.
    kquint128 operator*(const kquint128& x) const;
    kquint128& operator*=(const kquint128& x) { return *this = *this * x; }

    // Quotients, rounded down. The divisor must not be zero.
    kquint128 operator/(uint32 x) const;
    kquint128 operator/(const kquint128& x) const;
    kquint128& operator/=(uint32 x) { return *this = *this / x; }
    kquint128& operator/=(const kquint128& x) { return *this = *this / x; }
};

// Two's-complement signed 128-bit integer.
class kqint128 {
public:
    uint64 mLo;
    sint64 mHi;

    kqint128() = default;
    constexpr kqint128(sint64 v) : mLo((uint64)v), mHi(v < 0 ? -1 : 0) {}
    constexpr kqint128(sint64 hi, uint64 lo) : mLo(lo), mHi(hi) {}

    friend bool operator==(const kqint128&, const kqint128&) = default;

    kqint128 operator<<(uint32 n) const {
        if (n >= 128)
            return kqint128(0);
        if (n >= 64)
            return kqint128((sint64)(mLo << (n - 64)), 0);
        if (n == 0)
            return *this;
        return kqint128((sint64)(((uint64)mHi << n) | (mLo >> (64 - n))), mLo << n);
    }

    // Arithmetic shift: the sign bit fills from the top.
    kqint128 operator>>(uint32 n) const {
        const sint64 fill = mHi >> 63;
        if (n >= 128)
            return kqint128(fill, (uint64)fill);
        if (n >= 64)
            return kqint128(fill, (uint64)(mHi >> (n - 64)));
        if (n == 0)
            return *this;
        return kqint128(mHi >> n, (mLo >> n) | ((uint64)mHi << (64 - n)));
    }

    kqint128& operator<<=(uint32 n) { return *this = *this << n; }
    kqint128& operator>>=(uint32 n) { return *this = *this >> n; }

    // Low 128 bits of the signed product.
    kqint128 operator*(const kqint128& x) const;
    kqint128& operator*=(const kqint128& x) { return *this = *this * x; }

    // Quotient truncated toward zero. The divisor must not be zero; the one overflowing
    // quotient, -2^127 / -1, wraps to -2^127.
    kqint128 operator/(sint32 x) const;
    kqint128& operator/=(sint32 x) { return *this = *this / x; }

    // Sets the exact square of v.
    void setSquare(sint64 v);

    // The value, rounded to the nearest double.
    explicit operator double() const;
};

// floor(v * num / den) with a 128-bit intermediate (the low 64 bits of the quotient when it does
// not fit); rem receives the remainder. den must not be zero.
uint64 KQFractionScale64(uint64 v, uint32 num, uint32 den, uint32& rem);

// a * b / c rounded to nearest, halves away from zero, with a 128-bit intermediate. c must not
// be zero and the quotient must fit in 64 bits.
int64 KQMulDiv64(int64 a, int64 b, int64 c);

// 64-bit quotient of n / d and its remainder. The caller guarantees that the quotient fits,
// i.e. n.mHi < d.
uint64 KQUDiv128x64To64(const kquint128& n, uint64 d, uint64& rem);
