// The Ogg page CRC: a 256-entry table form, and a carry-less-multiply form that folds 128-bit
// blocks. The message is a polynomial over GF(2) with the first byte's top bit as its highest
// term; the CRC is message * x^32 mod P. Blocks are byte-reversed on loading so that a 128-bit
// register holds sixteen bytes as one big-endian number. Every constant is a power of x
// modulo P (or the quotient used by the final reduction), derived here from P.
#include <media/audio/vorbiskernels.h>

#include <base/cpufeatures.h>

#include <immintrin.h>

namespace {

constexpr uint32 kOggCrcPoly = 0x04C11DB7;

constexpr uint32 OggCrcOfByte(uint32 byte) {
    uint32 r = byte << 24;
    for (int i = 0; i < 8; ++i)
        r = (r & 0x80000000) ? (r << 1) ^ kOggCrcPoly : r << 1;
    return r;
}

struct OggCrcTableData {
    uint32 mEntries[256];
};

constexpr OggCrcTableData MakeOggCrcTable() {
    OggCrcTableData t{};
    for (uint32 i = 0; i < 256; ++i)
        t.mEntries[i] = OggCrcOfByte(i);
    return t;
}

constexpr OggCrcTableData kOggCrcTableData = MakeOggCrcTable();

// x^n mod P.
constexpr uint64 OggXPowModP(int n) {
    uint64 r = 1;
    for (int i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (1ull << 32))
            r ^= (1ull << 32) | kOggCrcPoly;
    }
    return r;
}

// floor(x^64 / P), 33 bits.
constexpr uint64 OggBarrettMu() {
    unsigned __int128 rem = (unsigned __int128)1 << 64;
    uint64 quotient = 0;
    for (int bit = 64; bit >= 32; --bit) {
        if (rem & ((unsigned __int128)1 << bit)) {
            rem ^= (unsigned __int128)((1ull << 32) | kOggCrcPoly) << (bit - 32);
            quotient |= 1ull << (bit - 32);
        }
    }
    return quotient;
}

// Folding a block forward by n bits: low lane times x^n, high lane times x^(n+64).
struct OggFoldConstants {
    uint64 mLow, mHigh;
};
constexpr OggFoldConstants OggFold(int n) { return {OggXPowModP(n), OggXPowModP(n + 64)}; }

constexpr OggFoldConstants kOggFold512 = OggFold(512);
constexpr OggFoldConstants kOggFold384 = OggFold(384);
constexpr OggFoldConstants kOggFold256 = OggFold(256);
constexpr OggFoldConstants kOggFold128 = OggFold(128);
constexpr uint64 kOggX96 = OggXPowModP(96);
constexpr uint64 kOggX64 = OggXPowModP(64);
constexpr uint64 kOggMu = OggBarrettMu();

static_assert(OggCrcOfByte(1) == kOggCrcPoly);
static_assert(kOggMu == 0x104D101DFull);

// Byte shuffles for a block of the final t bytes: at kOggByteShifts + 16 - t, a shift up by t
// bytes; at kOggByteShifts + 32 - t, a shift down by 16 - t bytes. 0x80 selects zero.
alignas(16) const uint8 kOggByteShifts[48] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
};
// At kOggLowBytes + 16 - t: the low t bytes selected.
alignas(16) const uint8 kOggLowBytes[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};

#define QV_OGG_CRC_TARGET __attribute__((target("ssse3,sse4.1,pclmul")))

QV_OGG_CRC_TARGET inline __m128i OggLoadBE(const uint8* p) {
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)p), reverse);
}

QV_OGG_CRC_TARGET inline __m128i OggFoldBlock(__m128i x, const OggFoldConstants& k) {
    const __m128i kv = _mm_set_epi64x((long long)k.mHigh, (long long)k.mLow);
    return _mm_xor_si128(_mm_clmulepi64_si128(x, kv, 0x00), _mm_clmulepi64_si128(x, kv, 0x11));
}

QV_OGG_CRC_TARGET inline uint64 OggClmul(uint64 a, uint64 b) {
    return (uint64)_mm_cvtsi128_si64(_mm_clmulepi64_si128(_mm_cvtsi64_si128((long long)a), _mm_cvtsi64_si128((long long)b), 0));
}

}  // namespace

const uint32 QVVorbisCrcTable::sTable[256] = {
#define QV_OGG_CRC_ROW(i)                                                                                           \
    kOggCrcTableData.mEntries[i], kOggCrcTableData.mEntries[i + 1], kOggCrcTableData.mEntries[i + 2],               \
        kOggCrcTableData.mEntries[i + 3], kOggCrcTableData.mEntries[i + 4], kOggCrcTableData.mEntries[i + 5],       \
        kOggCrcTableData.mEntries[i + 6], kOggCrcTableData.mEntries[i + 7]
#define QV_OGG_CRC_ROWS(i) QV_OGG_CRC_ROW(i), QV_OGG_CRC_ROW(i + 8), QV_OGG_CRC_ROW(i + 16), QV_OGG_CRC_ROW(i + 24)
    QV_OGG_CRC_ROWS(0),   QV_OGG_CRC_ROWS(32),  QV_OGG_CRC_ROWS(64),  QV_OGG_CRC_ROWS(96),
    QV_OGG_CRC_ROWS(128), QV_OGG_CRC_ROWS(160), QV_OGG_CRC_ROWS(192), QV_OGG_CRC_ROWS(224),
#undef QV_OGG_CRC_ROWS
#undef QV_OGG_CRC_ROW
};

uint32 QVVorbisUpdateCRC_Scalar(uint32 crc, const void* data, size_t len) {
    const uint32* table = kOggCrcTableData.mEntries;
    const uint8* p = (const uint8*)data;
    if (len & 1)
        crc = (crc << 8) ^ table[(crc >> 24) ^ *p++];
    for (len >>= 1; len; --len, p += 2) {
        crc = (crc << 8) ^ table[(crc >> 24) ^ p[0]];
        crc = (crc << 8) ^ table[(crc >> 24) ^ p[1]];
    }
    return crc;
}

QV_OGG_CRC_TARGET uint32 QVVorbisUpdateCRC_SSSE3_CLMUL(uint32 crc, const void* data, size_t len) {
    const uint8* p = (const uint8*)data;
    if (len < 16)
        return QVVorbisUpdateCRC_Scalar(crc, p, len);

    // The incoming CRC continues the computation when added to the first four bytes.
    __m128i x = _mm_xor_si128(OggLoadBE(p), _mm_slli_si128(_mm_cvtsi32_si128((int)crc), 12));
    p += 16;
    len -= 16;

    if (len >= 48) {
        __m128i x1 = OggLoadBE(p), x2 = OggLoadBE(p + 16), x3 = OggLoadBE(p + 32);
        p += 48;
        len -= 48;
        while (len >= 64) {
            x = _mm_xor_si128(OggFoldBlock(x, kOggFold512), OggLoadBE(p));
            x1 = _mm_xor_si128(OggFoldBlock(x1, kOggFold512), OggLoadBE(p + 16));
            x2 = _mm_xor_si128(OggFoldBlock(x2, kOggFold512), OggLoadBE(p + 32));
            x3 = _mm_xor_si128(OggFoldBlock(x3, kOggFold512), OggLoadBE(p + 48));
            p += 64;
            len -= 64;
        }
        x = _mm_xor_si128(OggFoldBlock(x, kOggFold384), OggFoldBlock(x1, kOggFold256));
        x = _mm_xor_si128(x, _mm_xor_si128(OggFoldBlock(x2, kOggFold128), x3));
    }

    while (len >= 16) {
        x = _mm_xor_si128(OggFoldBlock(x, kOggFold128), OggLoadBE(p));
        p += 16;
        len -= 16;
    }

    if (len) {
        // x * x^(8t) + tail: the top t bytes of x fold forward by 128 bits, the rest moves up
        // by t bytes and takes the tail (the last sixteen bytes, of which the low t are new).
        const int t = (int)len;
        const __m128i tail = OggLoadBE(p + t - 16);
        const __m128i top = _mm_shuffle_epi8(x, _mm_loadu_si128((const __m128i*)(kOggByteShifts + 32 - t)));
        const __m128i rest = _mm_shuffle_epi8(x, _mm_loadu_si128((const __m128i*)(kOggByteShifts + 16 - t)));
        const __m128i lowMask = _mm_loadu_si128((const __m128i*)(kOggLowBytes + 16 - t));
        x = _mm_xor_si128(OggFoldBlock(top, kOggFold128), _mm_blendv_epi8(rest, tail, lowMask));
    }

    // x * x^32 mod P: the high lane times x^96 plus the low lane times x^32 (96 bits), then
    // bits 64..95 times x^64 (64 bits), then a Barrett reduction.
    const uint64 hi = (uint64)_mm_extract_epi64(x, 1), lo = (uint64)_mm_cvtsi128_si64(x);
    const __m128i s = _mm_xor_si128(_mm_clmulepi64_si128(_mm_cvtsi64_si128((long long)hi), _mm_cvtsi64_si128((long long)kOggX96), 0),
                                    _mm_slli_si128(_mm_cvtsi64_si128((long long)lo), 4));
    const uint64 sHigh = (uint64)_mm_extract_epi64(s, 1) & 0xFFFFFFFF;
    const uint64 t64 = OggClmul(sHigh, kOggX64) ^ (uint64)_mm_cvtsi128_si64(s);
    const uint64 q = OggClmul(t64 >> 32, kOggMu) >> 32;
    return (uint32)(t64 ^ OggClmul(q, kOggCrcPoly));
}

uint32 QVVorbisComputeCRC(const void* a, size_t alen, const void* b, size_t blen) {
    const long need = kKQCPUExtSSSE3 | kKQCPUExtCLMUL;
    if ((g_lCPUExtensionsEnabled & need) == need)
        return QVVorbisUpdateCRC_SSSE3_CLMUL(QVVorbisUpdateCRC_SSSE3_CLMUL(0, a, alen), b, blen);
    return QVVorbisUpdateCRC_Scalar(QVVorbisUpdateCRC_Scalar(0, a, alen), b, blen);
}

#undef QV_OGG_CRC_TARGET
