/*
 * Checks the 128-bit integer classes and the 64-bit scaling helpers against the compiler's own
 * __int128. Operands start as native u128 values, pass through ToU or ToS into the tested class,
 * and come back through Native for comparison. Values128 supplies the operands for most of the
 * tests, and the generators have fixed seeds. Where the native operation would be undefined, the
 * tests skip the case or spell the expected result out.
 */
#include <base/int128.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace int128_test {

using u128 = unsigned __int128;
using s128 = __int128;

u128 Native(const kquint128& x) {
    return ((u128)x.mHi << 64) | x.mLo;
}
// The halves are joined as unsigned and the whole is then reinterpreted as signed, so no negative
// value is shifted.
s128 Native(const kqint128& x) {
    return (s128)(((u128)(uint64)x.mHi << 64) | x.mLo);
}
kquint128 ToU(u128 x) {
    return kquint128((uint64)(x >> 64), (uint64)x);
}
kqint128 ToS(u128 x) {
    return kqint128((sint64)(uint64)(x >> 64), (uint64)x);
}

// Edge values around every limb boundary, plus pseudo-random values of random widths.
std::vector<u128> Values128() {
    // Must be 128 bits wide: shifting a plain int 1 by 64 or more would be undefined.
    const u128 one = 1;
    std::vector<u128> v = {0, 1, 2, 3, 5, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, one << 32, (one << 32) + 1,
                           (one << 63) - 1, one << 63, ~(uint64)0, one << 64, (one << 64) + 1,
                           (one << 64) - 1 + (one << 64), one << 96, (one << 96) - 1, (one << 127) - 1,
                           one << 127, (one << 127) + 1, ~(u128)0, ~(u128)0 - 1,
                           ((u128)0xFFFFFFFFFFFFFFFF << 64), ((u128)0xFFFFFFFF << 96) | 0xFFFFFFFF};
    std::mt19937_64 rng(12345);
    for (int i = 0; i < 160; ++i) {
        const u128 r = ((u128)rng() << 64) | rng();
        // The shift of 0 to 127 varies the width. Without it nearly all random values would fill
        // the high limb, and small operands would go untested.
        v.push_back(r >> (rng() % 128));
    }
    return v;
}
TEST(Int128, UnsignedAddSubMulMatchNative) {
    const auto values = Values128();
    for (u128 a : values) {
        for (u128 b : values) {
            const kquint128 x = ToU(a), y = ToU(b);
            ASSERT_EQ(Native(x + y), a + b);
            ASSERT_EQ(Native(x - y), a - b);
            ASSERT_EQ(Native(x * y), a * b);
            kquint128 z = x;
            z += y;
            ASSERT_EQ(Native(z), a + b);
            // Takes the sum back to a, so the product below checks -= as well as *=.
            z -= y;
            z *= y;
            ASSERT_EQ(Native(z), a * b);
        }
    }
}

TEST(Int128, UnsignedDivisionMatchesNative) {
    const auto values = Values128();
    const std::vector<uint32> divisors32 = {1, 2, 3, 7, 10, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE,
                                            0xFFFFFFFF, 1000003};
    for (u128 a : values) {
        for (uint32 d : divisors32)
            ASSERT_EQ(Native(ToU(a) / d), a / d);
        for (u128 b : values) {
            if (b == 0)
                continue;
            // Standard streams cannot print __int128, so a failing operand is shown as its high
            // and low halves.
            ASSERT_EQ(Native(ToU(a) / ToU(b)), a / b) << (uint64)(a >> 64) << ":" << (uint64)a << " / "
                                                       << (uint64)(b >> 64) << ":" << (uint64)b;
        }
    }
}

TEST(Int128, ShiftsIncludingWholeWidth) {
    for (u128 a : Values128()) {
        for (uint32 n = 0; n <= 200; ++n) {
            // A native shift by 128 or more is undefined, so the expected zero is written out.
            const u128 left = n < 128 ? a << n : 0;
            const u128 right = n < 128 ? a >> n : 0;
            ASSERT_EQ(Native(ToU(a) << n), left) << n;
            ASSERT_EQ(Native(ToU(a) >> n), right) << n;

            const s128 sa = (s128)a;
            // Shifted as unsigned, because the bits pushed into or past the sign would overflow a
            // signed value.
            const s128 sleft = n < 128 ? (s128)(a << n) : 0;
            // From 128 on, the sign bit fills the whole value: -1 for negative input, otherwise 0.
            const s128 sright = n < 128 ? sa >> n : (sa < 0 ? -1 : 0);
            ASSERT_EQ(Native(ToS(a) << n), sleft) << n;
            ASSERT_EQ(Native(ToS(a) >> n), sright) << n;

            kquint128 u = ToU(a);
            u <<= n;
            ASSERT_EQ(Native(u), left);
            kqint128 s = ToS(a);
            s >>= n;
            ASSERT_EQ(Native(s), sright);
        }
    }
}

TEST(Int128, SignedMulDivMatchNative) {
    const auto values = Values128();
    const std::vector<sint32> divisors = {1, -1, 2, -2, 3, -7, 10, 0x7FFFFFFF, -0x7FFFFFFF, INT32_MIN, 65537};
    const s128 minValue = (s128)((u128)1 << 127);
    for (u128 ua : values) {
        const s128 a = (s128)ua;
        for (u128 ub : values)
            ASSERT_EQ(Native(ToS(ua) * ToS(ub)), (s128)(ua * ub));
        for (sint32 d : divisors) {
            // 2^127 does not fit in s128, so the native division would overflow here.
            if (a == minValue && d == -1)
                continue;
            ASSERT_EQ(Native(ToS(ua) / d), a / d) << d;
        }
    }
    // The one overflowing quotient wraps.
    EXPECT_EQ(Native(ToS((u128)minValue) / -1), minValue);
    // Division truncates toward zero: -3.5 gives -3, where flooring would give -4.
    EXPECT_EQ(Native(kqint128(-7) / 2), -3);
    EXPECT_EQ(Native(kqint128(7) / -2), -3);
}

TEST(Int128, SetSquareIsExact) {
    std::vector<sint64> values = {0, 1, -1, 3, -3, 0xFFFFFFFF, -0x100000000, INT64_MAX, INT64_MIN, INT64_MIN + 1};
    std::mt19937_64 rng(99);
    for (int i = 0; i < 200; ++i)
        values.push_back((sint64)rng() >> (rng() % 64));
    for (sint64 v : values) {
        // Starts nonzero, so setSquare must replace both halves instead of adding to them or
        // leaving one untouched.
        kqint128 x(123);
        x.setSquare(v);
        ASSERT_EQ(Native(x), (s128)v * v) << v;
    }
}

TEST(Int128, SignedToDoubleIsCorrectlyRounded) {
    auto values = Values128();
    const u128 one = 1;
    // Ties and near-ties at the 53-bit boundary, where adding the rounded halves would round
    // twice.
    values.push_back((one << 64) + (one << 11));
    // Doubles near 2^64 are 2^12 apart. Adding 2^11 is a tie that goes to the even 2^64; one more
    // unit must round up to 2^64 + 2^12.
    values.push_back((one << 64) + (one << 11) + 1);
    // Also a tie, but here the even neighbour is the upper one, 2^64 + 2^13.
    values.push_back((one << 64) + (3 << 11));
    values.push_back((one << 116) + (one << 63) + 1);
    values.push_back((one << 116) + (one << 63));
    // Rounding up carries through the whole 53-bit mantissa and gives 2^117.
    values.push_back(((one << 53) - 1) << 64 | ~(uint64)0);
    for (u128 v : values) {
        ASSERT_EQ((double)ToS(v), (double)(s128)v);
        // Negated as unsigned, so that 2^127 wraps to itself without signed overflow.
        ASSERT_EQ((double)ToS(0 - v), (double)(s128)(0 - v));
    }
    EXPECT_EQ((double)kqint128(-5), -5.0);
}

TEST(Int128, UDiv128x64MatchesNative) {
    const auto values = Values128();
    for (u128 n : values) {
        for (u128 dv : values) {
            const uint64 d = (uint64)dv;
            // The quotient fits 64 bits just when the high half is below the divisor; with high
            // half 5 and d = 5 it would already be 2^64.
            if (d == 0 || (uint64)(n >> 64) >= d)
                continue;
            // Starts at 1 so that a remainder of 0 has to be written.
            uint64 rem = 1;
            const uint64 q = KQUDiv128x64To64(ToU(n), d, rem);
            ASSERT_EQ(q, (uint64)(n / d));
            ASSERT_EQ(rem, (uint64)(n % d));
        }
    }
}

TEST(Int128, FractionScale64MatchesNative) {
    std::vector<uint64> values = {0, 1, 2, 0xFFFFFFFF, 0x100000000, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000,
                                  ~(uint64)0, 1234567890123456789};
    std::vector<uint32> parts = {1, 2, 3, 1000, 1001, 30000, 0x7FFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF};
    std::mt19937_64 rng(7);
    for (int i = 0; i < 40; ++i) {
        values.push_back(rng() >> (rng() % 64));
        // Setting the low bit keeps the value nonzero, since it also serves as a denominator.
        parts.push_back((uint32)(rng() >> (32 + rng() % 32)) | 1);
    }
    for (uint64 v : values) {
        for (uint32 num : parts) {
            for (uint32 den : parts) {
                const u128 p = (u128)v * num;
                uint32 rem = 0;
                // A quotient over 64 bits is expected to keep its low 64 bits: ~0 * 3 / 1 gives
                // 2^64 - 3.
                ASSERT_EQ(KQFractionScale64(v, num, den, rem), (uint64)(p / den));
                ASSERT_EQ(rem, (uint32)(p % den));
            }
        }
    }
}

TEST(Int128, MulDiv64RoundsHalvesAwayFromZero) {
    EXPECT_EQ(KQMulDiv64(7, 3, 2), 11);
    EXPECT_EQ(KQMulDiv64(-7, 3, 2), -11);
    EXPECT_EQ(KQMulDiv64(7, -3, -2), 11);
    EXPECT_EQ(KQMulDiv64(5, 1, 3), 2);
    EXPECT_EQ(KQMulDiv64(4, 1, -3), -1);
    EXPECT_EQ(KQMulDiv64(INT64_MIN, 1, 1), INT64_MIN);

    std::vector<sint64> values = {0, 1, -1, 2, -2, 3, 7, -7, 1000, 0xFFFFFFFF, -0x100000000, INT64_MAX,
                                  INT64_MIN, INT64_MIN + 1, INT64_MAX - 1};
    std::mt19937_64 rng(2024);
    for (int i = 0; i < 30; ++i)
        values.push_back((sint64)rng() >> (rng() % 64));

    int checked = 0;
    for (sint64 a : values) {
        for (sint64 b : values) {
            for (sint64 c : values) {
                if (c == 0)
                    continue;
                const s128 p = (s128)a * b;
                s128 q = p / c;
                const s128 r = p % c;
                const s128 absR = r < 0 ? -r : r;
                // Widened before negation, because -INT64_MIN does not fit in sint64.
                const s128 absC = c < 0 ? -(s128)c : c;
                // The direction comes from the signs of p and c, since q may be 0: for 1 / -2, q =
                // 0 and r = 1, so the result is -1.
                if (2 * absR >= absC)
                    q += ((p < 0) != (c < 0)) ? -1 : 1;
                if (q < INT64_MIN || q > INT64_MAX)
                    continue;
                ASSERT_EQ(KQMulDiv64(a, b, c), (sint64)q) << a << " * " << b << " / " << c;
                ++checked;
            }
        }
    }
    // Guards against the range check above skipping so much that the loop proves little.
    EXPECT_GT(checked, 10000);
}

}  // namespace int128_test
