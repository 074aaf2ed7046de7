/*
 * Checks bit counting, power-of-two, rounding and finite-float helpers against simple loops and
 * hand-picked edge values. Two tests change state that outlives them, the enabled CPU extensions
 * and the SSE rounding mode, so they save the old setting and put it back at the end. The random
 * generators have fixed seeds, so a failing value turns up again on the next run.
 */
#include <base/bits.h>
#include <base/floatmath.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <xmmintrin.h>

namespace numeric_test {

TEST(Numeric, CountBits) {
    EXPECT_EQ(KQCountBits(0), 0);
    EXPECT_EQ(KQCountBits(0xFFFFFFFF), 32);
    EXPECT_EQ(KQCountBits(0x80000001), 2);
    std::mt19937 rng(1);
    for (int i = 0; i < 1000; ++i) {
        const uint32 v = rng();
        int n = 0;
        for (uint32 b = v; b; b >>= 1)
            n += b & 1;
        ASSERT_EQ(KQCountBits(v), n) << v;
    }
}

// The 128-bit count in steps and with the processor's instruction (where it has one).
TEST(Numeric, CountBits128) {
    const long saved = g_lCPUExtensionsEnabled;
    std::mt19937_64 rng(2);
    // The first pass runs with no extensions enabled, the second with those the processor reports,
    // so both ways of counting face the same checks.
    for (const long extensions : {0L, CPUCheckForExtensions()}) {
        CPUEnableExtensions(extensions);
        EXPECT_EQ(KQCountBits128(0), 0u);
        EXPECT_EQ(KQCountBits128(~(unsigned __int128)0), 128u);
        EXPECT_EQ(KQCountBits128((unsigned __int128)1 << 127 | 1), 2u);
        for (int i = 0; i < 1000; ++i) {
            // Sparse and dense values alike.
            uint64 halves[2] = {rng(), rng()};
            // Odd rounds thin out the bits: about 16 of 64 stay set in the low half and 8 in the
            // high half, against about 32 each in even rounds.
            if (i & 1) {
                halves[0] &= rng();
                halves[1] &= rng() & rng();
            }
            const unsigned __int128 v = (unsigned __int128)halves[1] << 64 | halves[0];
            uint32 n = 0;
            for (unsigned __int128 b = v; b; b >>= 1)
                n += (uint32)(b & 1);
            ASSERT_EQ(KQCountBits128(v), n) << extensions << " " << halves[1] << " " << halves[0];
        }
    }
    CPUEnableExtensions(saved);
}

TEST(Numeric, CeilToPow2) {
    EXPECT_EQ(KQCeilToPow2(1), 1u);
    EXPECT_EQ(KQCeilToPow2(2), 2u);
    EXPECT_EQ(KQCeilToPow2(3), 4u);
    EXPECT_EQ(KQCeilToPow2(5), 8u);
    EXPECT_EQ(KQCeilToPow2(8), 8u);
    // Ends at k = 30, where 2^30 + 1 rounds up to 2^31, the largest power of two a uint32 holds.
    // For k = 1, 2^k - 1 is 1, itself a power of two, hence the special case.
    for (uint32 k = 1; k < 31; ++k) {
        EXPECT_EQ(KQCeilToPow2(1u << k), 1u << k);
        EXPECT_EQ(KQCeilToPow2((1u << k) + 1), 2u << k);
        EXPECT_EQ(KQCeilToPow2((1u << k) - 1), k == 1 ? 1u : 1u << k);
    }
    EXPECT_EQ(KQCeilToPow2(0x40000001), 0x80000000u);
    EXPECT_EQ(KQCeilToPow2(0x80000000), 0x80000000u);
}

TEST(Numeric, RoundToInt32TiesToEvenInCurrentMode) {
    const struct {
        double x;
        int32 r;
    } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {2.4999, 2}, {0.5, 0}, {1.5, 2}, {-0.5, 0},
                 {2147483647.0, 2147483647}, {-2147483648.0, INT32_MIN}};
    for (const auto& c : cases) {
        EXPECT_EQ(KQRoundToInt32(c.x), c.r) << c.x;
        EXPECT_EQ(KQRoundToInt(c.x), c.r) << c.x;
        // A float has 24 significant bits, so 2147483647 would become 2147483648 and no longer fit
        // an int32.
        if (std::abs(c.x) < 16777216.0) {
            EXPECT_EQ(KQRoundToInt32((float)c.x), c.r) << c.x;
            EXPECT_EQ(KQRoundToInt((float)c.x), c.r) << c.x;
        }
    }

    // The processor's rounding mode is honoured.
    const unsigned saved = _MM_GET_ROUNDING_MODE();
    _MM_SET_ROUNDING_MODE(_MM_ROUND_DOWN);
    // volatile makes the values load at run time, so the compiler cannot work out the rounding
    // beforehand in the default mode.
    volatile double x = 2.7;
    volatile float y = -2.2f;
    const int32 down = KQRoundToInt32(x);
    const int32 downF = KQRoundToInt(y);
    _MM_SET_ROUNDING_MODE(saved);
    EXPECT_EQ(down, 2);
    EXPECT_EQ(downF, -3);
}

TEST(Numeric, RoundToInt64RoundsHalvesUp) {
    const struct {
        double x;
        int64 r;
    } cases[] = {
        {2.5, 3},
        {-2.5, -2},
        {-2.5000001, -3},
        {0.49999999999999994, 0},  // x + 0.5 would round to 1.0
        {-0.5, 0},
        {4503599627370497.0, 4503599627370497},  // odd integer above 2^52
        {-4503599627370497.0, -4503599627370497},
        {1e15 + 0.5, 1000000000000001},
        {9.2e18, 9200000000000000000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KQRoundToInt64(c.x), c.r) << c.x;
    EXPECT_EQ(KQRoundToInt64(2.5f), 3);
    EXPECT_EQ(KQRoundToInt64(-2.5f), -2);
    // The largest float below 0.5: adding 0.5f in single precision would give 1.0.
    EXPECT_EQ(KQRoundToInt64(0.49999997f), 0);
    EXPECT_EQ(KQRoundToInt64(16777215.0f), 16777215);
}

TEST(Numeric, VerifyFiniteFloats) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float good[] = {1.0f, -0.0f, 3.4e38f, -3.4e38f, 1e-45f, 0.0f};
    EXPECT_TRUE(KQVerifyFiniteFloats(good, 6));
    EXPECT_TRUE(KQVerifyFiniteFloats(nullptr, 0));

    const float withNan[] = {1.0f, nan};
    EXPECT_FALSE(KQVerifyFiniteFloats(withNan, 2));
    EXPECT_TRUE(KQVerifyFiniteFloats(withNan, 1));

    float many[37];
    for (int i = 0; i < 37; ++i)
        many[i] = (float)i;
    // One bad value at a time, at the start, middle and end; each is put back before the next.
    for (float bad : {inf, -inf, nan, -nan}) {
        for (int pos : {0, 17, 36}) {
            const float keep = many[pos];
            many[pos] = bad;
            EXPECT_FALSE(KQVerifyFiniteFloats(many, 37)) << pos;
            many[pos] = keep;
        }
    }
    EXPECT_TRUE(KQVerifyFiniteFloats(many, 37));
}

}  // namespace numeric_test
