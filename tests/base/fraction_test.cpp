#include <base/fraction.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

namespace fraction_test {

using u128 = unsigned __int128;
constexpr uint64 kMax = 0xFFFFFFFF;

// Independent oracle: the closest fractions below and above n/d with both parts at most kMax,
// found by descending the Stern-Brocot tree. Each run of steps in one direction is taken at
// once, its length found by binary search with exact 128-bit comparisons.
struct Bracket {
    uint64 lp, lq;  // lower neighbour (or n/d itself when exact)
    uint64 up, uq;  // upper neighbour
    bool exact;
};

// Sign of p/q - n/d; p and q at most kMax.
int CompareToTarget(u128 p, u128 q, uint64 n, uint64 d) {
    const u128 l = p * d, r = (u128)n * q;
    return l < r ? -1 : l > r ? 1 : 0;
}

Bracket SternBrocot(uint64 n, uint64 d) {
    u128 lp = 0, lq = 1, rp = 1, rq = 0;
    for (;;) {
        const u128 mp = lp + rp, mq = lq + rq;
        if (mp > kMax || mq > kMax)
            return {(uint64)lp, (uint64)lq, (uint64)rp, (uint64)rq, false};
        const int c = CompareToTarget(mp, mq, n, d);
        if (c == 0)
            return {(uint64)mp, (uint64)mq, (uint64)mp, (uint64)mq, true};
        // Moving the lower end toward the upper one keeps it at or below the target (c < 0),
        // or the upper end toward the lower one keeps it at or above (c > 0).
        const u128 bp = c < 0 ? lp : rp, bq = c < 0 ? lq : rq;
        const u128 sp = c < 0 ? rp : lp, sq = c < 0 ? rq : lq;
        auto ok = [&](u128 t) {
            const u128 p = bp + t * sp, q = bq + t * sq;
            if (p > kMax || q > kMax)
                return false;
            const int cc = CompareToTarget(p, q, n, d);
            return c < 0 ? cc <= 0 : cc >= 0;
        };
        u128 lo = 1, hi = (u128)1 << 34;  // ok(1) holds (the mediant), ok(hi) cannot
        while (hi - lo > 1) {
            const u128 mid = (lo + hi) / 2;
            (ok(mid) ? lo : hi) = mid;
        }
        const u128 p = bp + lo * sp, q = bq + lo * sq;
        if (CompareToTarget(p, q, n, d) == 0)
            return {(uint64)p, (uint64)q, (uint64)p, (uint64)q, true};
        if (c < 0) {
            lp = p;
            lq = q;
        } else {
            rp = p;
            rq = q;
        }
    }
}

// |n/d - p/q| * d * q, exact.
u128 ScaledDistance(uint64 p, uint64 q, uint64 n, uint64 d) {
    const u128 a = (u128)n * q, b = (u128)p * d;
    return a > b ? a - b : b - a;
}

// Checks that f is a closest fraction to n/d (either one on a tie).
void ExpectBest(const KQFraction& f, uint64 n, uint64 d) {
    const Bracket b = SternBrocot(n, d);
    SCOPED_TRACE(testing::Message() << n << "/" << d << " -> " << f.mNumerator << "/" << f.mDenominator);
    if (b.exact) {
        EXPECT_EQ(f.mNumerator, b.lp);
        EXPECT_EQ(f.mDenominator, b.lq);
        return;
    }
    // Compare distances as fractions over d*lq and d*uq.
    const u128 dl = ScaledDistance(b.lp, b.lq, n, d) * b.uq;
    const u128 du = ScaledDistance(b.up, b.uq, n, d) * b.lq;
    const bool lowerOk = dl <= du, upperOk = du <= dl;
    const bool isLower = f.mNumerator == b.lp && f.mDenominator == b.lq;
    const bool isUpper = f.mNumerator == b.up && f.mDenominator == b.uq;
    EXPECT_TRUE((isLower && lowerOk) || (isUpper && upperOk))
        << "expected " << b.lp << "/" << b.lq << " or " << b.up << "/" << b.uq;
}

void ExpectFraction(const KQFraction& f, uint32 num, uint32 den) {
    EXPECT_EQ(f.mNumerator, num);
    EXPECT_EQ(f.mDenominator, den);
}
TEST(Fraction, ReduceEdges) {
    ExpectFraction(KQFraction::reduce(6, 4), 3, 2);
    ExpectFraction(KQFraction::reduce(1, 0), 0, 0);
    ExpectFraction(KQFraction::reduce(0, 5), 0, 1);
    ExpectFraction(KQFraction::reduce(0, 0), 0, 0);
    ExpectFraction(KQFraction::reduce((uint64)1 << 40, 1), 0xFFFFFFFF, 1);
    ExpectFraction(KQFraction::reduce(0xFFFFFFFF, 1), 0xFFFFFFFF, 1);
    ExpectFraction(KQFraction::reduce(0x1FFFFFFFF, 2), 0xFFFFFFFF, 1);  // 4294967295.5 saturates
    ExpectFraction(KQFraction::reduce(~(uint64)0, (uint64)1 << 32), 0xFFFFFFFF, 1);
    ExpectFraction(KQFraction::reduce(1, ~(uint64)0), 0, 1);
    ExpectFraction(KQFraction::reduce(2, 0x1FFFFFFFF), 1, 0xFFFFFFFF);  // closer to 1/M than to 0
    ExpectFraction(KQFraction::reduce(0x1FFFFFFFE * 10000, 10000), 0xFFFFFFFF, 1);
    ExpectFraction(KQFraction::reduce(30000ull << 20, 1001ull << 20), 30000, 1001);
}

TEST(Fraction, ReduceIsBestApproximation) {
    std::mt19937_64 rng(31337);
    auto check = [](uint64 n, uint64 d) {
        if (d == 0 || n == 0 || (d <= kMax && n > d * kMax))
            return;
        ExpectBest(KQFraction::reduce(n, d), n, d);
    };

    // Random ratios of random widths: most do not reduce to 32-bit terms.
    for (int i = 0; i < 3000; ++i)
        check(rng() >> (rng() % 64), rng() >> (rng() % 64));

    // Ratios built from continued fractions with mostly small terms: the overflowing step then
    // often has 2w = q, the case decided by the remainders.
    for (int i = 0; i < 3000; ++i) {
        u128 h2 = 0, h1 = 1, k2 = 1, k1 = 0;
        for (int j = 0; j < 80; ++j) {
            uint64 a = 1 + rng() % 4;
            if (rng() % 8 == 0)
                a = rng() >> (40 + rng() % 24);
            if (j == 0)
                a = rng() % 3 == 0 ? 0 : rng() >> (rng() % 32 + 32);
            const u128 h = a * h1 + h2, k = a * k1 + k2;
            if (h > ~(uint64)0 || k > ~(uint64)0)
                break;
            h2 = h1, h1 = h, k2 = k1, k1 = k;
        }
        check((uint64)h1, (uint64)k1);
    }

    // Exact halfway points between two neighbouring fractions.
    for (int i = 0; i < 500; ++i) {
        const uint64 b = (rng() >> 33) | 1, e = (rng() >> 33) | 1;
        const uint64 a = rng() % b, c = rng() % e;
        check(a * e + c * b, 2 * b * e);
    }
}

TEST(Fraction, FromDouble) {
    ExpectFraction(KQFraction(29.97), 2997, 100);
    ExpectFraction(KQFraction(30000.0 / 1001.0), 30000, 1001);
    ExpectFraction(KQFraction(0.1), 1, 10);
    ExpectFraction(KQFraction(0.0), 0, 1);
    ExpectFraction(KQFraction(1.0), 1, 1);
    ExpectFraction(KQFraction(0.5), 1, 2);
    ExpectFraction(KQFraction(4294967295.0), 0xFFFFFFFF, 1);
    ExpectFraction(KQFraction(4294967295.25), 0xFFFFFFFF, 1);
    ExpectFraction(KQFraction(1e12), 0xFFFFFFFF, 1);
    ExpectFraction(KQFraction(INFINITY), 0xFFFFFFFF, 1);
    ExpectFraction(KQFraction(std::ldexp(1.0, -32)), 1, 0xFFFFFFFF);
    ExpectFraction(KQFraction(std::ldexp(1.0, -33)), 0, 1);
    ExpectFraction(KQFraction(1.0 / 3.0), 1, 3);
    ExpectFraction(KQFraction(-2.5), 0, 1);
    ExpectFraction(KQFraction(NAN), 0, 0);

    // From 0.5 up, the double's exact binary value is approximated.
    std::mt19937_64 rng(5);
    for (int i = 0; i < 2000; ++i) {
        const double x = std::ldexp(0.5 + (double)(rng() >> 11) * 0x1p-54, (int)(rng() % 33));
        int e;
        const double m = std::frexp(x, &e);
        ExpectBest(KQFraction(x), (uint64)std::ldexp(m, 62), (uint64)1 << (62 - e));
    }
}

TEST(Fraction, ComparisonsAndArithmetic) {
    const KQFraction a(3, 2), b(2, 3), c(2, 1);
    ExpectFraction(a * b, 1, 1);
    ExpectFraction(a / b, 9, 4);
    ExpectFraction(a * 4u, 6, 1);
    ExpectFraction(a / 3u, 1, 2);
    ExpectFraction(KQFraction(0xFFFFFFFF, 1) * 2u, 0xFFFFFFFF, 1);
    ExpectFraction(KQFraction(1, 0xFFFFFFFF) / 3u, 0, 1);
    ExpectFraction(KQFraction(1, 2) / KQFraction(0, 1), 0, 0);

    KQFraction f(60, 1);
    f /= 2u;
    ExpectFraction(f, 30, 1);
    f *= KQFraction(1000, 1001);
    ExpectFraction(f, 30000, 1001);
    f /= KQFraction(1, 2);
    ExpectFraction(f, 60000, 1001);
    f *= 3u;
    ExpectFraction(f, 180000, 1001);

    // The product of the terms needs reducing back into 32 bits.
    KQFraction g(0xFFFFFFFE, 0xFFFFFFFF);
    g /= 0xFFFFFFFFu;
    ExpectBest(g, 0xFFFFFFFE, (uint64)0xFFFFFFFF * 0xFFFFFFFF);

    EXPECT_TRUE(a < c);
    EXPECT_TRUE(a <= c);
    EXPECT_FALSE(a > c);
    EXPECT_TRUE(c >= a);
    EXPECT_TRUE(a != c);
    EXPECT_TRUE(KQFraction(6, 4) == a);
    EXPECT_TRUE(KQFraction(6, 4) <= a);
    EXPECT_TRUE(KQFraction(6, 4) >= a);
    EXPECT_FALSE(KQFraction(6, 4) < a);
    // Products of terms near 2^32 still compare exactly.
    EXPECT_TRUE(KQFraction(0xFFFFFFFF, 0xFFFFFFFE) < KQFraction(0xFFFFFFFE, 0xFFFFFFFD));
    EXPECT_FALSE(KQFraction(0xFFFFFFFF, 0xFFFFFFFE) == KQFraction(0xFFFFFFFE, 0xFFFFFFFD));

    EXPECT_DOUBLE_EQ((double)KQFraction(30000, 1001), 30000.0 / 1001.0);
    EXPECT_EQ(KQFraction(7, 2).roundup32ul(), 4u);
    EXPECT_EQ(KQFraction(8, 2).roundup32ul(), 4u);
    EXPECT_EQ(KQFraction(0xFFFFFFFF, 1).roundup32ul(), 0xFFFFFFFFu);
    EXPECT_EQ(KQFraction(0xFFFFFFFF, 0xFFFFFFFE).roundup32ul(), 2u);
}

TEST(Fraction, Scaling) {
    const KQFraction half(1, 2);
    EXPECT_EQ(half.scale64r(5), 3);
    EXPECT_EQ(half.scale64r(-5), -3);
    EXPECT_EQ(half.scale64r(4), 2);
    EXPECT_EQ(half.scale64t(-5), -2);
    EXPECT_EQ(half.scale64t(5), 2);
    EXPECT_EQ(half.scale64u(5), 3);
    EXPECT_EQ(half.scale64u(-5), -2);
    EXPECT_EQ(half.scale64u(4), 2);

    const KQFraction twoThirds(2, 3);
    EXPECT_EQ(twoThirds.scale64r(4), 3);   // 2.67
    EXPECT_EQ(twoThirds.scale64r(2), 1);   // 1.33
    EXPECT_EQ(twoThirds.scale64it(5), 7);  // 7.5
    EXPECT_EQ(twoThirds.scale64ir(5), 8);
    EXPECT_EQ(twoThirds.scale64ir(-5), -8);
    EXPECT_EQ(twoThirds.scale64iu(5), 8);
    EXPECT_EQ(twoThirds.scale64iu(-5), -7);
    EXPECT_EQ(twoThirds.scale64it(-5), -7);

    // Odd denominators round up from the larger half.
    const KQFraction fifth(1, 5);
    EXPECT_EQ(fifth.scale64r(12), 2);  // 2.4
    EXPECT_EQ(fifth.scale64r(13), 3);  // 2.6

    // 64-bit magnitudes go through the 128-bit intermediate.
    const KQFraction ntsc(1001, 30000);
    EXPECT_EQ(ntsc.scale64t(INT64_MAX), (sint64)((unsigned __int128)INT64_MAX * 1001 / 30000));
    EXPECT_EQ(ntsc.scale64t(INT64_MIN), -(sint64)(((unsigned __int128)1 << 63) * 1001 / 30000));
    EXPECT_EQ(KQFraction(1, 1).scale64r(INT64_MIN), INT64_MIN);
}

TEST(Fraction, Parse) {
    struct Case {
        const char* text;
        uint32 num, den;
    };
    const Case good[] = {
        {"29.97", 2997, 100},
        {" \t59.94 \t", 2997, 50},
        {"1", 1, 1},
        {"1.", 1, 1},
        {".5", 1, 2},
        {"0", 0, 1},
        {"0.000", 0, 1},
        {"007.250", 29, 4},
        {"0.1", 1, 10},
        {"4294967295", 0xFFFFFFFF, 1},
        {"4294967295.5", 0xFFFFFFFF, 1},
        {"4294967295.99999994", 0xFFFFFFFF, 1},  // 18th significant digit dropped, no carry
        {"0.33333333333333333333333333", 1, 3},
        // 26 decimal places: the denominator needs more than 64 bits.
        {"0.00000000023283064370807974", 1, 0xFFFFFFFF},
        // Around 1/(2^33 - 2) = 1.16415321854039868...e-10, halfway between 0 and the smallest
        // positive fraction; leading zeros are not significant digits.
        {"0.00000000011641532185403987", 1, 0xFFFFFFFF},
        {"0.00000000011641532185403986", 0, 1},
        {"0.000000000116415321854039865", 1, 0xFFFFFFFF},  // the dropped 5 rounds up
        {"0.000000000116415321854039864999", 0, 1},
        {"0.0000000000999999999999999999", 0, 1},
    };
    for (const Case& c : good) {
        KQFraction f(5, 7);
        EXPECT_TRUE(f.Parse(c.text)) << c.text;
        EXPECT_EQ(f.mNumerator, c.num) << c.text;
        EXPECT_EQ(f.mDenominator, c.den) << c.text;
    }

    const char* bad[] = {"",
                         "  ",
                         ".",
                         "abc",
                         "1.5x",
                         "-1",
                         "+1",
                         "1 2",
                         "1..2",
                         "4294967296",
                         "99999999999999999999",
                         "4294967295.99999995",  // the dropped 5 rounds up to 2^32
                         "1e3"};
    for (const char* text : bad) {
        KQFraction f(5, 7);
        EXPECT_FALSE(f.Parse(text)) << text;
        ExpectFraction(f, 5, 7);
    }

    // Random decimals of up to 17 significant digits come out as the closest fraction.
    std::mt19937_64 rng(77);
    for (int i = 0; i < 1000; ++i) {
        const uint32 places = (uint32)(rng() % 12);
        uint64 pow10 = 1;
        for (uint32 j = 0; j < places; ++j)
            pow10 *= 10;
        const uint64 intPart = (rng() >> 32) >> (rng() % 32);
        uint64 fracPart = pow10 > 1 ? rng() % pow10 : 0;
        const uint32 intDigits = intPart ? (uint32)std::to_string(intPart).size() : 0;
        if (intDigits + places > 17)
            continue;
        char text[64];
        if (places)
            std::snprintf(text, sizeof text, "%llu.%0*llu", (unsigned long long)intPart, (int)places,
                          (unsigned long long)fracPart);
        else
            std::snprintf(text, sizeof text, "%llu", (unsigned long long)intPart);
        KQFraction f;
        ASSERT_TRUE(f.Parse(text)) << text;
        const uint64 n = intPart * pow10 + fracPart;
        if (n == 0 || n > kMax * pow10)
            continue;
        SCOPED_TRACE(text);
        ExpectBest(f, n, pow10);
    }
}

}  // namespace fraction_test
