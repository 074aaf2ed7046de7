#include <base/hash.h>
#include <gtest/gtest.h>

#include <cstring>

namespace hash_test {

// FNV-1 values computed independently (python); "foobar" is also a published FNV-1 vector.
struct FNVCase {
    const char* text;
    size_t len;
    uint32 exact;
    uint32 folded;
};

const FNVCase kNarrowCases[] = {
    {"", 0, 0x811C9DC5u, 0x811C9DC5u},
    {"a", 1, 0x050C5D7Eu, 0x050C5D7Eu},
    {"foobar", 6, 0x31F0B262u, 0x31F0B262u},
    {"Hello, World", 12, 0x57C1791Du, 0x55E6879Du},
    {"\xC9\xE9\xFF", 3, 0x9F7526AEu, 0x9F7526AEu},  // bytes above 127 hash unsigned, never fold
};

TEST(HashString32, NarrowFNV1) {
    // (offset basis * prime) XOR 'a', as the algorithm defines it.
    EXPECT_EQ(KQHashString32("a"), (uint32)(0x811C9DC5u * 16777619u) ^ 0x61u);

    for (const FNVCase& c : kNarrowCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(KQHashString32(c.text), c.exact);
        EXPECT_EQ(KQHashString32(c.text, (uint32)c.len), c.exact);
        EXPECT_EQ(KQHashString32I(c.text), c.folded);
        EXPECT_EQ(KQHashString32I(c.text, (uint32)c.len), c.folded);
    }
}

TEST(HashString32, CountedFormsHashExactlyNElements) {
    // An embedded NUL is hashed by the counted form; the plain form stops there.
    EXPECT_EQ(KQHashString32("a\0b", 3), 0x659C64CCu);
    EXPECT_EQ(KQHashString32("a\0b"), KQHashString32("a"));
    EXPECT_EQ(KQHashString32("abcdef", 3), KQHashString32("abc"));
    EXPECT_EQ(KQHashString32(L"abcdef", 3), KQHashString32(L"abc"));
    EXPECT_EQ(KQHashString32I("ABCdef", 3), KQHashString32I("abc"));
}

TEST(HashString32, WideHashesWholeCodeUnits) {
    // ASCII text hashes as in the narrow form.
    EXPECT_EQ(KQHashString32(L"foobar"), 0x31F0B262u);
    EXPECT_EQ(KQHashString32I(L"HELLO, world"), KQHashString32I("hello, WORLD"));

    // U+20AC, 'A', U+1F600, U+00C9: whole 32-bit units, only 'A' folds.
    const wchar_t w[] = {0x20AC, L'A', 0x1F600, 0xC9, 0};
    EXPECT_EQ(KQHashString32(w), 0xDA60A501u);
    EXPECT_EQ(KQHashString32(w, 4), 0xDA60A501u);
    EXPECT_EQ(KQHashString32I(w), 0x9A2BB621u);
    EXPECT_EQ(KQHashString32I(w, 4), 0x9A2BB621u);
    EXPECT_NE(KQHashString32I(L"\u00C9"), KQHashString32I(L"\u00E9"));
}

TEST(Hash128, SMHasherVerificationValue) {
    // SMHasher's check: hash {}, {0}, {0,1}, ... {0..254} with seed 256 - length, hash the
    // concatenated 16-byte results with seed 0, take the first 4 bytes little-endian.
    uint8 key[256];
    uint8 hashes[256 * 16];
    for (int i = 0; i < 256; ++i) {
        key[i] = (uint8)i;
        const KQHash128Value h = KQHash128(key, (size_t)i, (uint32)(256 - i));
        memcpy(&hashes[i * 16], h.h, 16);
    }

    const KQHash128Value final = KQHash128(hashes, sizeof hashes);
    EXPECT_EQ(final.h[0], 0xB3ECE62Au);
}

TEST(Hash128, SeedZeroAndHalves) {
    const KQHash128Value empty = KQHash128("", 0);
    EXPECT_EQ(empty, (KQHash128Value{{0, 0, 0, 0}}));

    const char text[] = "The quick brown fox jumps over the lazy dog";
    const KQHash128Value a = KQHash128(text, sizeof text - 1);
    EXPECT_EQ(a, KQHash128(text, sizeof text - 1, 0));
    EXPECT_NE(a, KQHash128(text, sizeof text - 2));
    EXPECT_EQ(a.Low64(), a.h[0] | ((uint64)a.h[1] << 32));
    EXPECT_EQ(a.High64(), a.h[2] | ((uint64)a.h[3] << 32));
}

TEST(ComputePrimeBucketCount, SmallestEntryAtLeastN) {
    const struct {
        size_t n, expected;
    } cases[] = {
        {0, 11},       {1, 11},       {11, 11},         {12, 17},         {18, 37},
        {2048, 2049},  {2049, 2049},  {2050, 4099},     {131072, 131101}, {1073741826, 1073741827},
        {1073741827, 1073741827},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KQComputePrimeBucketCount(c.n), c.expected) << c.n;
}

TEST(ComputePrimeBucketCountDeathTest, BeyondTableStopsTheProgram) {
    EXPECT_DEATH(KQComputePrimeBucketCount(1073741828), "");
}

}  // namespace hash_test
