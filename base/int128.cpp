#include <base/int128.h>

#include <bit>
#include <cmath>

namespace {

// Full 128-bit product of two 64-bit values from 32-bit limbs.
kquint128 Mul64x64(uint64 a, uint64 b) {
    const uint64 a0 = (uint32)a, a1 = a >> 32;
    const uint64 b0 = (uint32)b, b1 = b >> 32;
    const uint64 p00 = a0 * b0;
    const uint64 p01 = a0 * b1;
    const uint64 p10 = a1 * b0;
    const uint64 p11 = a1 * b1;
    // Middle column: cannot overflow (at most 3 * (2^32 - 1)).
    const uint64 mid = (p00 >> 32) + (uint32)p01 + (uint32)p10;
    return kquint128(p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), (mid << 32) | (uint32)p00);
}

bool Less(const kquint128& a, const kquint128& b) {
    return a.mHi != b.mHi ? a.mHi < b.mHi : a.mLo < b.mLo;
}

int CountLeadingZeros(const kquint128& v) {
    return v.mHi ? std::countl_zero(v.mHi) : 64 + std::countl_zero(v.mLo);
}

}  // namespace

kquint128 kquint128::operator*(const kquint128& x) const {
    kquint128 r = Mul64x64(mLo, x.mLo);
    r.mHi += mLo * x.mHi + mHi * x.mLo;
    return r;
}

kquint128 kquint128::operator/(uint32 x) const {
    // Schoolbook division by 32-bit limbs, high limb first; each partial dividend is below
    // x * 2^32 and so fits in 64 bits.
    const uint64 d = x;
    uint64 r = 0;
    uint32 q[4];
    const uint32 limbs[4] = {(uint32)(mHi >> 32), (uint32)mHi, (uint32)(mLo >> 32), (uint32)mLo};
    for (int i = 0; i < 4; ++i) {
        const uint64 t = (r << 32) | limbs[i];
        q[i] = (uint32)(t / d);
        r = t % d;
    }
    return kquint128(((uint64)q[0] << 32) | q[1], ((uint64)q[2] << 32) | q[3]);
}

kquint128 kquint128::operator/(const kquint128& x) const {
    if (x.mHi == 0) {
        if (mHi == 0)
            return kquint128(mLo / x.mLo);
        uint64 rem;
        const uint64 qHi = mHi / x.mLo;
        const uint64 qLo = KQUDiv128x64To64(kquint128(mHi % x.mLo, mLo), x.mLo, rem);
        return kquint128(qHi, qLo);
    }

    if (Less(*this, x))
        return kquint128(0);

    // The divisor has a non-zero high half, so the quotient fits in 64 bits: shift-subtract
    // over the difference in bit lengths.
    const int shift = CountLeadingZeros(x) - CountLeadingZeros(*this);
    kquint128 d = x << (uint32)shift;
    kquint128 r = *this;
    uint64 q = 0;
    for (int i = 0; i <= shift; ++i) {
        q <<= 1;
        if (!Less(r, d)) {
            r -= d;
            q |= 1;
        }
        d >>= 1;
    }
    return kquint128(q);
}

kqint128 kqint128::operator*(const kqint128& x) const {
    const kquint128 r = kquint128((uint64)mHi, mLo) * kquint128((uint64)x.mHi, x.mLo);
    return kqint128((sint64)r.mHi, r.mLo);
}

kqint128 kqint128::operator/(sint32 x) const {
    const bool negN = mHi < 0;
    const bool negD = x < 0;
    kquint128 n((uint64)mHi, mLo);
    if (negN)
        n = kquint128(0) - n;
    const uint32 d = negD ? 0u - (uint32)x : (uint32)x;
    kquint128 q = n / d;
    if (negN != negD)
        q = kquint128(0) - q;
    return kqint128((sint64)q.mHi, q.mLo);
}

void kqint128::setSquare(sint64 v) {
    const uint64 m = v < 0 ? 0 - (uint64)v : (uint64)v;
    const kquint128 r = Mul64x64(m, m);
    mLo = r.mLo;
    mHi = (sint64)r.mHi;  // at most 2^126
}

kqint128::operator double() const {
    const bool neg = mHi < 0;
    kquint128 m((uint64)mHi, mLo);
    if (neg)
        m = kquint128(0) - m;

    double v;
    if (m.mHi == 0) {
        v = (double)m.mLo;
    } else {
        // Keep the top 64 bits and fold everything below into a sticky bit, so that the single
        // rounding of the 64-bit conversion is the correct rounding of the whole value.
        const uint32 shift = 64 - (uint32)std::countl_zero(m.mHi);
        const kquint128 top = m >> shift;
        const bool sticky = (m.mLo << (64 - shift)) != 0;
        v = std::ldexp((double)(top.mLo | (uint64)sticky), (int)shift);
    }
    return neg ? -v : v;
}

uint64 KQFractionScale64(uint64 v, uint32 num, uint32 den, uint32& rem) {
    if ((v >> 32) == 0) {
        const uint64 p = v * num;
        rem = (uint32)(p % den);
        return p / den;
    }

    // v * num < 2^96: divide its three 32-bit limbs, high first.
    const kquint128 p = Mul64x64(v, num);
    const uint64 d = den;
    // The top limb's quotient (bits 64 and up of the result) is dropped.
    uint64 t = ((p.mHi % d) << 32) | (p.mLo >> 32);
    const uint64 q1 = t / d;
    t = ((t % d) << 32) | (uint32)p.mLo;
    const uint64 q0 = t / d;
    rem = (uint32)(t % d);
    return (q1 << 32) | q0;
}

int64 KQMulDiv64(int64 a, int64 b, int64 c) {
    const uint64 ua = a < 0 ? 0 - (uint64)a : (uint64)a;
    const uint64 ub = b < 0 ? 0 - (uint64)b : (uint64)b;
    const uint64 uc = c < 0 ? 0 - (uint64)c : (uint64)c;

    uint64 rem;
    uint64 q = KQUDiv128x64To64(Mul64x64(ua, ub), uc, rem);
    if (rem >= uc - rem)  // 2 * rem >= |c| without overflow
        ++q;

    const bool neg = ((a < 0) != (b < 0)) != (c < 0);
    return (int64)(neg ? 0 - q : q);
}

uint64 KQUDiv128x64To64(const kquint128& n, uint64 d, uint64& rem) {
    // Restoring division: shift the dividend through the remainder one bit at a time. The bit
    // shifted out of the remainder's top is part of the partial dividend, which then certainly
    // exceeds d.
    uint64 r = n.mHi;
    uint64 q = n.mLo;
    for (int i = 0; i < 64; ++i) {
        const uint64 carry = r >> 63;
        r = (r << 1) | (q >> 63);
        q <<= 1;
        if (carry || r >= d) {
            r -= d;
            q |= 1;
        }
    }
    rem = r;
    return q;
}
