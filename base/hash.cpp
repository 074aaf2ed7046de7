#include <base/hash.h>
#include <base/exception.h>
#include <cstring>

namespace {
constexpr uint32 kFNVOffsetBasis = 0x811C9DC5u;
constexpr uint32 kFNVPrime = 16777619u;

// Case folding ignores the locale on purpose: the process never sets one, so the C library
// would fold exactly these letters anyway.
inline uint32 FoldAscii(uint32 c) {
    // The subtraction is unsigned, so one comparison tests both ends of the range: 'Q' gives 16
    // and is folded, while '@' wraps to 0xFFFFFFFF and stays as it is.
    return c - 'A' < 26 ? c + 0x20 : c;
}
}  // namespace

uint32 KQHashString32(const char* s) {
    uint32 h = kFNVOffsetBasis;
    // The cast keeps a byte such as 0xE9 from being sign-extended into the upper 24 bits. The NUL
    // ends the loop without being hashed, so the result equals that of the counted form over the
    // same characters.
    while (const uint8 c = (uint8)*s++)
        h = (h * kFNVPrime) ^ c;
    return h;
}

uint32 KQHashString32(const char* s, uint32 n) {
    uint32 h = kFNVOffsetBasis;
    for (uint32 i = 0; i < n; ++i)
        h = (h * kFNVPrime) ^ (uint8)s[i];
    return h;
}

uint32 KQHashString32(const wchar_t* s) {
    uint32 h = kFNVOffsetBasis;
    // ASCII text hashes to the same value here as in the narrow form, because each element has the
    // same number.
    while (const uint32 c = (uint32)*s++)
        h = (h * kFNVPrime) ^ c;
    return h;
}

uint32 KQHashString32(const wchar_t* s, uint32 n) {
    uint32 h = kFNVOffsetBasis;
    for (uint32 i = 0; i < n; ++i)
        h = (h * kFNVPrime) ^ (uint32)s[i];
    return h;
}

uint32 KQHashString32I(const char* s) {
    uint32 h = kFNVOffsetBasis;
    while (const uint8 c = (uint8)*s++)
        h = (h * kFNVPrime) ^ FoldAscii(c);
    return h;
}

uint32 KQHashString32I(const char* s, uint32 n) {
    uint32 h = kFNVOffsetBasis;
    for (uint32 i = 0; i < n; ++i)
        h = (h * kFNVPrime) ^ FoldAscii((uint8)s[i]);
    return h;
}

uint32 KQHashString32I(const wchar_t* s) {
    uint32 h = kFNVOffsetBasis;
    while (const uint32 c = (uint32)*s++)
        h = (h * kFNVPrime) ^ FoldAscii(c);
    return h;
}

uint32 KQHashString32I(const wchar_t* s, uint32 n) {
    uint32 h = kFNVOffsetBasis;
    for (uint32 i = 0; i < n; ++i)
        h = (h * kFNVPrime) ^ FoldAscii((uint32)s[i]);
    return h;
}

///////////////////////////////////////////////////////////////////////////////

namespace {
inline uint32 Rotl32(uint32 x, int r) {
    // r must be 1 to 31: with 0 the right shift would be by 32, which is undefined.
    return (x << r) | (x >> (32 - r));
}

inline uint32 FMix32(uint32 h) {
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

inline uint32 LoadLE32(const uint8* p) {
    // p may have any alignment, so the word is copied rather than read through a cast pointer.
    uint32 v;
    memcpy(&v, p, 4);
    return v;  // x86-64 only: little-endian
}
}  // namespace

KQHash128Value KQHash128(const void* data, size_t len) {
    return KQHash128(data, len, 0);
}

KQHash128Value KQHash128(const void* data, size_t len, uint32 seed) {
    const uint8* p = (const uint8*)data;
    const size_t nblocks = len / 16;

    uint32 h1 = seed, h2 = seed, h3 = seed, h4 = seed;

    constexpr uint32 c1 = 0x239B961Bu;
    constexpr uint32 c2 = 0xAB0E9789u;
    constexpr uint32 c3 = 0x38B34AE5u;
    constexpr uint32 c4 = 0xA1E38B93u;

    for (size_t i = 0; i < nblocks; ++i, p += 16) {
        uint32 k1 = LoadLE32(p);
        uint32 k2 = LoadLE32(p + 4);
        uint32 k3 = LoadLE32(p + 8);
        uint32 k4 = LoadLE32(p + 12);

        // The order of the four lanes matters: h1 takes in the old h2, while h4 at the end of the
        // round takes in the h1 already updated here.
        k1 *= c1; k1 = Rotl32(k1, 15); k1 *= c2; h1 ^= k1;
        h1 = Rotl32(h1, 19); h1 += h2; h1 = h1 * 5 + 0x561CCD1Bu;

        k2 *= c2; k2 = Rotl32(k2, 16); k2 *= c3; h2 ^= k2;
        h2 = Rotl32(h2, 17); h2 += h3; h2 = h2 * 5 + 0x0BCAA747u;

        k3 *= c3; k3 = Rotl32(k3, 17); k3 *= c4; h3 ^= k3;
        h3 = Rotl32(h3, 15); h3 += h4; h3 = h3 * 5 + 0x96CD1C35u;

        k4 *= c4; k4 = Rotl32(k4, 18); k4 *= c1; h4 ^= k4;
        h4 = Rotl32(h4, 13); h4 += h1; h4 = h4 * 5 + 0x32AC3B17u;
    }

    // Tail: 1 to 15 bytes, gathered little-endian into up to four words.
    const size_t tail = len & 15;
    uint32 k[4] = {0, 0, 0, 0};
    // With a tail of 6, bytes 0 to 3 fill k[0] and bytes 4 and 5 the low half of k[1].
    for (size_t i = 0; i < tail; ++i)
        k[i >> 2] |= (uint32)p[i] << (8 * (i & 3));

    if (tail > 12) {
        k[3] *= c4; k[3] = Rotl32(k[3], 18); k[3] *= c1; h4 ^= k[3];
    }
    if (tail > 8) {
        k[2] *= c3; k[2] = Rotl32(k[2], 17); k[2] *= c4; h3 ^= k[2];
    }
    if (tail > 4) {
        k[1] *= c2; k[1] = Rotl32(k[1], 16); k[1] *= c3; h2 ^= k[1];
    }
    if (tail > 0) {
        k[0] *= c1; k[0] = Rotl32(k[0], 15); k[0] *= c2; h1 ^= k[0];
    }

    // The algorithm folds the length in as a 32-bit value.
    const uint32 len32 = (uint32)len;
    // Zero bytes in the tail leave k unchanged, so without the length "ab" and "ab\0" would hash
    // alike.
    h1 ^= len32; h2 ^= len32; h3 ^= len32; h4 ^= len32;

    h1 += h2; h1 += h3; h1 += h4;
    h2 += h1; h3 += h1; h4 += h1;

    h1 = FMix32(h1); h2 = FMix32(h2); h3 = FMix32(h3); h4 = FMix32(h4);

    h1 += h2; h1 += h3; h1 += h4;
    h2 += h1; h3 += h1; h4 += h1;

    return KQHash128Value{{h1, h2, h3, h4}};
}

///////////////////////////////////////////////////////////////////////////////

size_t KQComputePrimeBucketCount(size_t n) {
    // 2049 is not prime; the table has always held it and bucket counts depend on it.
    static constexpr uint32 kBucketCounts[] = {
        11,        17,        37,        67,        131,       257,       521,
        1031,      2049,      4099,      8209,      16411,     32771,     65537,
        131101,    262147,    524309,    1048583,   2097169,   4194319,   8388617,
        16777259,  33554467,  67108879,  134217757, 268435459, 536870923, 1073741827,
    };

    for (const uint32 count : kBucketCounts) {
        // The table ascends, so the first match is the smallest: 0 gives 11 and 12 gives 17.
        if (count >= n)
            return count;
    }

    KQRaiseInternalFailure("size_t KQComputePrimeBucketCount(size_t)");
}
