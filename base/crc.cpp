#include <base/crc.h>
#include <base/cpufeatures.h>

#include <cstring>
#include <immintrin.h>

namespace {

constexpr KQCRCTable MakeTable(uint32 poly) {
    KQCRCTable t{};
    t.Init(poly);
    return t;
}

// ---------------------------------------------------------------------------------------------
// Constants of the folding routine, derived from the polynomial. A 64-bit lane holds a
// reflected polynomial (bit i is the coefficient of x^(63 - i)); a 33-bit constant K is
// stored with bit j holding the coefficient of x^(32 - j), so that the carry-less product of
// a lane with it has bit k = coefficient of x^(95 - k).

constexpr uint64 kPolyNormal = 0x104C11DB7ull;  // x^32 + ... + 1, bit i = coefficient of x^i

constexpr uint32 Reverse32(uint32 v) {
    uint32 r = 0;
    for (int i = 0; i < 32; ++i)
        if (v & (1u << i))
            r |= 1u << (31 - i);
    return r;
}

// x^n mod P, as a reflected 33-bit constant.
constexpr uint64 XPowModP(int n) {
    uint64 r = 1;
    for (int i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (1ull << 32))
            r ^= kPolyNormal;
    }
    return (uint64)Reverse32((uint32)r) << 1;
}

// floor(x^64 / P), as a reflected 33-bit constant.
constexpr uint64 BarrettMu() {
    // Long division of x^64 by P over GF(2); the remainder is dropped.
    uint64 quotient = 0;
    unsigned __int128 rem = (unsigned __int128)1 << 64;
    for (int bit = 64; bit >= 32; --bit) {
        if (rem & ((unsigned __int128)1 << bit)) {
            rem ^= (unsigned __int128)kPolyNormal << (bit - 32);
            quotient |= 1ull << (bit - 32);
        }
    }
    uint64 r = 0;
    for (int i = 0; i <= 32; ++i)
        if (quotient & (1ull << i))
            r |= 1ull << (32 - i);
    return r;
}

constexpr uint64 ReflectedPoly() {
    uint64 r = 0;
    for (int i = 0; i <= 32; ++i)
        if (kPolyNormal & (1ull << i))
            r |= 1ull << (32 - i);
    return r;
}

// Folding a 128-bit block forward by n bits: its low lane (the earlier, higher-order half)
// is multiplied by x^(n+32) mod P and its high lane by x^(n-32) mod P.
struct FoldPair {
    uint64 lo, hi;
};
constexpr FoldPair Fold(int n) { return {XPowModP(n + 32), XPowModP(n - 32)}; }

constexpr FoldPair kFold512 = Fold(512);
constexpr FoldPair kFold384 = Fold(384);
constexpr FoldPair kFold256 = Fold(256);
constexpr FoldPair kFold128 = Fold(128);
constexpr uint64 kX96 = XPowModP(96);
constexpr uint64 kX64 = XPowModP(64);
constexpr uint64 kMu = BarrettMu();
constexpr uint64 kPolyReflected = ReflectedPoly();

static_assert(kPolyReflected == 0x1DB710641ull);

__attribute__((target("pclmul,sse4.1"))) inline __m128i FoldBlock(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Load(const uint8* p) {
    return _mm_loadu_si128((const __m128i*)p);
}

}  // namespace

constinit const KQCRCTable KQCRCTable::CRC32 = MakeTable(0xEDB88320);

uint32 KQCRCTable::Process(uint32 crc, const void* data, size_t len) const {
    const uint8* p = (const uint8*)data;
    if (len & 1)
        crc = (crc >> 8) ^ mTable[(crc ^ *p++) & 0xFF];
    for (len >>= 1; len; --len, p += 2) {
        crc = (crc >> 8) ^ mTable[(crc ^ p[0]) & 0xFF];
        crc = (crc >> 8) ^ mTable[(crc ^ p[1]) & 0xFF];
    }
    return crc;
}

__attribute__((target("pclmul,sse4.1"))) uint32 KQCRC32Update_CLMUL(uint32 crc, const void* data, size_t len) {
    const uint8* p = (const uint8*)data;
    if (len < 16)
        return KQCRCTable::CRC32.Process(crc, p, len);

    // The incoming register is the CRC of everything before; XOR-ing it into the first four
    // bytes continues the computation from it.
    __m128i x = _mm_xor_si128(Load(p), _mm_cvtsi32_si128((int)crc));
    p += 16;
    len -= 16;

    if (len >= 48) {
        __m128i x1 = Load(p), x2 = Load(p + 16), x3 = Load(p + 32);
        p += 48;
        len -= 48;

        const __m128i k512 = _mm_set_epi64x((long long)kFold512.hi, (long long)kFold512.lo);
        while (len >= 64) {
            x = _mm_xor_si128(FoldBlock(x, k512), Load(p));
            x1 = _mm_xor_si128(FoldBlock(x1, k512), Load(p + 16));
            x2 = _mm_xor_si128(FoldBlock(x2, k512), Load(p + 32));
            x3 = _mm_xor_si128(FoldBlock(x3, k512), Load(p + 48));
            p += 64;
            len -= 64;
        }

        x = _mm_xor_si128(FoldBlock(x, _mm_set_epi64x((long long)kFold384.hi, (long long)kFold384.lo)),
                          FoldBlock(x1, _mm_set_epi64x((long long)kFold256.hi, (long long)kFold256.lo)));
        x = _mm_xor_si128(x, FoldBlock(x2, _mm_set_epi64x((long long)kFold128.hi, (long long)kFold128.lo)));
        x = _mm_xor_si128(x, x3);
    }

    const __m128i k128 = _mm_set_epi64x((long long)kFold128.hi, (long long)kFold128.lo);
    while (len >= 16) {
        x = _mm_xor_si128(FoldBlock(x, k128), Load(p));
        p += 16;
        len -= 16;
    }

    // 128 bits to 96: the low lane times x^96, plus the high lane.
    const __m128i kReduce = _mm_set_epi64x((long long)kX64, (long long)kX96);
    __m128i v = _mm_xor_si128(_mm_clmulepi64_si128(x, kReduce, 0x00), _mm_srli_si128(x, 8));

    // 96 bits to 64: the first 32 bits times x^64, plus the other 64.
    const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
    v = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(v, low32), kReduce, 0x10), _mm_srli_si128(v, 4));

    // Barrett reduction to 32 bits: q = floor(hi32(v) * mu / x^32), remainder = v + q * P.
    const __m128i kBarrett = _mm_set_epi64x((long long)kPolyReflected, (long long)kMu);
    __m128i q = _mm_clmulepi64_si128(_mm_and_si128(v, low32), kBarrett, 0x00);
    q = _mm_clmulepi64_si128(_mm_and_si128(q, low32), kBarrett, 0x10);
    crc = (uint32)_mm_extract_epi32(_mm_xor_si128(v, q), 1);

    return KQCRCTable::CRC32.Process(crc, p, len);
}

bool KQCRC32CanUseCLMUL() {
    static const bool supported = (CPUCheckForExtensions() & kKQCPUExtCLMUL) != 0;
    return supported;
}

uint32 KQCRC32UpdateFast(uint32 crc, const void* data, size_t len) {
    return KQCRC32CanUseCLMUL() ? KQCRC32Update_CLMUL(crc, data, len) : KQCRCTable::CRC32.Process(crc, data, len);
}

KQCRCChecker::KQCRCChecker(const KQCRCTable& table) : mValue(0xFFFFFFFF), mpTable(&table) {
    if (&table == &KQCRCTable::CRC32 && (g_lCPUExtensionsEnabled & kKQCPUExtCLMUL))
        mpTable = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Adler-32

namespace {

constexpr uint32 kAdlerBase = 65521;

// Adds up to 2,048 bytes to the sums. While B is below 2^29, A is below about 2^20 (A grows
// by at most 255 a byte and B by A), so one chunk cannot carry B past 2^32.
inline void AdlerChunk(uint32& a, uint32& b, const uint8* p, size_t n) {
    for (; n >= 4; n -= 4, p += 4) {
        a += p[0];
        b += a;
        a += p[1];
        b += a;
        a += p[2];
        b += a;
        a += p[3];
        b += a;
    }
    for (; n; --n) {
        a += *p++;
        b += a;
    }
}

}  // namespace

void KQAdler32Checker::Process(const void* data, size_t len) {
    const uint8* p = (const uint8*)data;
    uint32 a = mA, b = mB;
    while (len) {
        const size_t n = len < 2048 ? len : 2048;
        if (b >= 0x20000000) {
            a %= kAdlerBase;
            b %= kAdlerBase;
        }
        AdlerChunk(a, b, p, n);
        p += n;
        len -= n;
    }
    mA = a;
    mB = b;
}

uint32 KQAdler32Checker::Adler32() const {
    return ((mB % kAdlerBase) << 16) | (mA % kAdlerBase);
}

uint32 KQAdler32Checker::Adler32(const void* data, size_t len) {
    const uint8* p = (const uint8*)data;
    uint32 a = 1, b = 0;
    while (len) {
        const size_t n = len < 2048 ? len : 2048;
        AdlerChunk(a, b, p, n);
        a %= kAdlerBase;
        b %= kAdlerBase;
        p += n;
        len -= n;
    }
    return (b << 16) | a;
}
