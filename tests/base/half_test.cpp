#include <base/half.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace half_test {

// The compiler's own _Float16 conversions serve as the reference.

uint32 FloatBits(float f) {
    return std::bit_cast<uint32>(f);
}

float NativeHalfToFloat(uint16 h) {
    return (float)std::bit_cast<_Float16>(h);
}

uint16 NativeFloatToHalf(uint32 bits) {
    return std::bit_cast<uint16>((_Float16)std::bit_cast<float>(bits));
}

// Expected half for float bits: the compiler's rounding, except for NaN, which becomes 0x7E00
// (quiet) or 0x7D00 (signalling) with the sign.
uint16 ExpectedHalf(uint32 bits) {
    if ((bits & 0x7FFFFFFF) > 0x7F800000)
        return (uint16)((bits >> 16) & 0x8000) | ((bits & 0x00400000) ? 0x7E00 : 0x7D00);
    return NativeFloatToHalf(bits);
}

uint16 ToHalf(uint32 bits) {
    return KQConvertFloatToHalf(&bits);
}

uint32 ToFloatBits(uint16 h) {
    uint32 bits = 0xDEADBEEF;
    KQConvertHalfToFloat(h, &bits);
    return bits;
}
TEST(Half, EveryHalfConvertsToFloatExactly) {
    for (uint32 i = 0; i < 0x10000; ++i) {
        const uint16 h = (uint16)i;
        const uint32 got = ToFloatBits(h);
        const uint32 ref = FloatBits(NativeHalfToFloat(h));
        if ((h & 0x7C00) == 0x7C00 && (h & 0x3FF) != 0) {
            // NaN: class and sign as the reference, payload moved to the top of the mantissa.
            ASSERT_TRUE(std::isnan(std::bit_cast<float>(got))) << std::hex << h;
            ASSERT_EQ(got & 0x80000000, ref & 0x80000000) << std::hex << h;
            ASSERT_EQ(got, ((uint32)(h & 0x8000) << 16) | 0x7F800000 | ((uint32)(h & 0x3FF) << 13));
            ASSERT_EQ(ToHalf(got), (h & 0x8000) | ((h & 0x200) ? 0x7E00 : 0x7D00)) << std::hex << h;
        } else {
            ASSERT_EQ(got, ref) << std::hex << h;
            ASSERT_EQ(ToHalf(got), h) << std::hex << h;  // round trip
        }
    }
}

TEST(Half, FloatToHalfKnownValues) {
    const struct {
        float f;
        uint16 h;
    } cases[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},
        {65519.99f, 0x7BFF},
        {65520.0f, 0x7C00},
        {100000.0f, 0x7C00},
        {-INFINITY, 0xFC00},
        {0x1p-14f, 0x0400},
        {0x1p-24f, 0x0001},
        {0x1.8p-25f, 0x0001},  // rounds up to the smallest subnormal
        {0x1p-25f, 0x0000},    // tie to even zero
        {0x1.8p-24f, 0x0002},  // tie to even
        {0x1.4p-23f, 0x0002},  // 2.5 units: tie to even
        {-0x1p-30f, 0x8000},
        {1e-8f, 0x0000},
        {0x1.ffcp-15f, 0x0400},  // largest subnormal rounds up into the normals
        {1.00048828125f, 0x3C00},  // 1 + 2^-11: tie to even
        {1.00146484375f, 0x3C02},  // 1 + 3 * 2^-11: tie to even
    };
    for (const auto& c : cases)
        EXPECT_EQ(KQConvertFloatToHalf(&c.f), c.h) << c.f;

    EXPECT_EQ(ToHalf(0x7FC00001), 0x7E00);
    EXPECT_EQ(ToHalf(0xFF800001), 0xFD00);
    EXPECT_EQ(ToHalf(0x7FBFFFFF), 0x7D00);
    EXPECT_EQ(ToHalf(0xFFC00000), 0xFE00);
}

TEST(Half, FloatToHalfMatchesCompilerOnSweep) {
    // Every 4093rd pattern of the whole 32-bit space, so that all exponents and low bits vary.
    for (uint64 b = 0; b < 0x100000000ull; b += 4093)
        ASSERT_EQ(ToHalf((uint32)b), ExpectedHalf((uint32)b)) << std::hex << b;

    std::vector<uint32> patterns;
    // Every half value, the midpoint to the next one (where ties sit), and their neighbours.
    for (uint32 h = 0; h < 0x7C00; ++h) {
        const float lo = NativeHalfToFloat((uint16)h);
        const float hi = h + 1 < 0x7C00 ? NativeHalfToFloat((uint16)(h + 1)) : 65536.0f;
        const uint32 mid = FloatBits((lo + hi) / 2);  // exact in single precision
        const uint32 at = FloatBits(lo);
        for (int d = -2; d <= 2; ++d) {
            for (uint32 sign : {0u, 0x80000000u}) {
                patterns.push_back((mid + d) | sign);
                patterns.push_back((at + d) | sign);
            }
        }
    }
    for (uint32 bits : patterns)
        ASSERT_EQ(ToHalf(bits), ExpectedHalf(bits)) << std::hex << bits;
}

}  // namespace half_test
