/*
 * Packs the fixed-width rows of a trace block into bytes and restores them, either as a plain copy
 * or in a sparse form that drops zero bytes. A sparse row is a bit mask, one bit per column with
 * the lowest first, followed by its nonzero bytes in column order. Encode and Decode pick a vector
 * or scalar routine by row width and processor features; the vector ones shuffle through tables
 * filled by the constructor. The layout does not depend on the routine, and decoding throws when a
 * block does not hold exactly the requested rows.
 */
#include <base/cpufeatures.h>
#include <base/diagnostics.h>
#include <trace/savedtracecodecs.h>

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <nmmintrin.h>
#include <smmintrin.h>
#include <tmmintrin.h>
#define QV_SAVEDTRACE_X86 1
#endif

// ---- null codec -----------------------------------------------------------------------------

void QVSavedTraceCodecNull::Encode(QVSaveStateMemoryBuffer& block, const uint8* rows, uint32 rowWidth,
                                   size_t rowCount) const {
    kqfastvector<uint8>& out = block.GetWriteBuffer();
    out.resize(rowCount * rowWidth);
    if (!out.empty())
        memcpy(out.data(), rows, out.size());
}

void QVSavedTraceCodecNull::Decode(const QVSaveStateMemoryBuffer& block, uint8* rows, uint32 rowWidth,
                                   size_t rowCount) const {
    const kqfastvector<uint8>& in = block.GetReadBuffer();
    // Checked before copying: 10 rows of 24 bytes need exactly 240, and a block of another size
    // leaves rows untouched.
    if (in.size() != rowCount * rowWidth)
        throw QVInvalidSaveStateException();
    if (!in.empty())
        memcpy(rows, in.data(), in.size());
}

// ---- sparse codec ---------------------------------------------------------------------------

QVSavedTraceCodecSparse::QVSavedTraceCodecSparse() {
    // Fills the tables for every mask value. mExpand maps a column to its byte's position among
    // the packed ones, mCompact a packed position to its column; 0x80 makes the byte shuffle
    // produce zero. For m = 0x12 (columns 1 and 4) mExpand is 80 00 80 80 01 80 80 80, mCompact is
    // 01 04 followed by 80s, and mBitCount is 2.
    for (uint32 m = 0; m < 256; ++m) {
        uint32 n = 0;
        for (uint32 j = 0; j < 8; ++j) {
            mExpand[m][j] = (m >> j) & 1 ? (uint8)n++ : 0x80;
            mCompact[m][j] = 0x80;
        }
        mBitCount[m] = (uint8)n;
        n = 0;
        for (uint32 j = 0; j < 8; ++j) {
            if ((m >> j) & 1)
                mCompact[m][n++] = (uint8)j;
        }
    }
}

void QVSavedTraceCodecSparse::Validate(uint32 rowWidth) const {
    if (rowWidth > kMaxWidth)
        throw QVInvalidSaveStateException();
}

void QVSavedTraceCodecSparse::Encode(QVSaveStateMemoryBuffer& block, const uint8* rows, uint32 rowWidth,
                                     size_t rowCount) const {
    if (rowWidth < 1 || rowWidth > kMaxWidth)
        throw KQException("Cannot encode trace stripe: unsupported row geometry.");
    KQDebugPrint("Encoding %u rows\n", (unsigned)rowCount);

    // A row of no zero bytes takes its mask bytes on top of its own; the vector path writes
    // whole 8-byte units past the end.
    kqfastvector<uint8> scratch;
    // At width 24 this is 27 bytes a row plus 32 of slack, enough for the worst case, so the
    // encoders write without checking the space.
    scratch.resize(rowCount * (rowWidth + (rowWidth + 7) / 8) + 32);
    size_t n;
#ifdef QV_SAVEDTRACE_X86
    if (rowWidth == 24 && (g_lCPUExtensionsEnabled & kKQCPUExtSSSE3) && (g_lCPUExtensionsEnabled & kKQCPUExtPOPCNT))
        n = EncodeSSSE3_24(scratch.data(), rows, rowCount);
    else
#endif
        n = EncodeScalar(scratch.data(), rows, rowWidth, rowCount);

    kqfastvector<uint8>& out = block.GetWriteBuffer();
    out.resize(n);
    if (n)
        memcpy(out.data(), scratch.data(), n);
}

// Clears the row's mask bytes first, then sets bits in them while appending the nonzero bytes
// behind. At width 8 the row 00 05 00 00 07 00 00 00 becomes 12 05 07. An all-zero row costs only
// its mask.
size_t QVSavedTraceCodecSparse::EncodeScalar(uint8* dst, const uint8* rows, uint32 rowWidth, size_t rowCount) const {
    const uint32 maskBytes = (rowWidth + 7) / 8;
    uint8* out = dst;
    for (size_t r = 0; r < rowCount; ++r, rows += rowWidth) {
        uint8* mask = out;
        memset(mask, 0, maskBytes);
        out += maskBytes;
        for (uint32 k = 0; k < rowWidth; ++k) {
            if (rows[k]) {
                mask[k >> 3] |= (uint8)(1u << (k & 7));
                *out++ = rows[k];
            }
        }
    }
    return (size_t)(out - dst);
}

void QVSavedTraceCodecSparse::Decode(const QVSaveStateMemoryBuffer& block, uint8* rows, uint32 rowWidth,
                                     size_t rowCount) const {
    if (rowWidth < 1 || rowWidth > kMaxWidth)
        throw QVInvalidSaveStateException();
    const kqfastvector<uint8>& in = block.GetReadBuffer();
    if (MaxRows(in.size(), rowWidth) < rowCount)
        throw QVInvalidSaveStateException();
#ifdef QV_SAVEDTRACE_X86
    const long ext = g_lCPUExtensionsEnabled;
    // Tested first because a 24-byte row can also meet the general condition below.
    if (rowWidth == 24 && (ext & kKQCPUExtSSE41) && (ext & kKQCPUExtPOPCNT)) {
        DecodeSSE41_24(in.data(), in.size(), rows, rowCount);
        return;
    }
    if (ext & kKQCPUExtSSSE3) {
        DecodeSSSE3(in.data(), in.size(), rows, rowWidth, rowCount);
        return;
    }
#endif
    DecodeScalar(in.data(), in.size(), rows, rowWidth, rowCount);
}

void QVSavedTraceCodecSparse::DecodeScalar(const uint8* src, size_t n, uint8* rows, uint32 rowWidth,
                                           size_t rowCount) const {
    const uint32 maskBytes = (rowWidth + 7) / 8;
    // Mask bits at or above the row width belong to no column: at width 20 these are 0xFFF00000.
    // At 32 the shift would be undefined, so the value is 0.
    const uint32 badBits = rowWidth < 32 ? ~0u << rowWidth : 0;
    memset(rows, 0, rowCount * rowWidth);
    size_t pos = 0;
    for (size_t r = 0; r < rowCount; ++r, rows += rowWidth) {
        if (pos >= n || n - pos < maskBytes)
            throw QVInvalidSaveStateException();
        uint32 mask = 0;
        for (uint32 j = 0; j < maskBytes; ++j)
            mask |= (uint32)src[pos + j] << (8 * j);
        pos += maskBytes;
        if (mask & badBits)
            throw QVInvalidSaveStateException();
        for (uint32 k = 0; k < rowWidth; ++k) {
            if ((mask >> k) & 1) {
                if (pos >= n)
                    throw QVInvalidSaveStateException();
                rows[k] = src[pos++];
            }
        }
    }
    // Bytes left after the last row mean that the block and the row count disagree.
    if (pos != n)
        throw QVInvalidSaveStateException();
}

#ifdef QV_SAVEDTRACE_X86

namespace {

// Bytes kept after the read position while decoding straight from the block: one row of the
// widest kind and the 8-byte reads past it, with room to spare.
constexpr size_t kTailGeneral = 288;
constexpr size_t kTail24 = 64;

// One row of 24 bytes: its three mask bytes, then three 8-byte reads from where each third's
// bytes start; returns the next row's start. A row takes, and reads, at most 27 bytes from its
// start.
__attribute__((target("sse4.1,ssse3,popcnt"))) inline const uint8* DecodeRow24(const uint8 (*expand)[8],
                                                                               const uint8* p, uint8* out) {
    // The bit counts chain the reads: with masks 03, 00 and 80 the thirds start at p + 3, p + 5
    // and p + 5, and the next row at p + 6. Each read takes 8 bytes regardless, and the shuffle
    // keeps only those the mask names.
    const uint32 m0 = p[0], m1 = p[1], m2 = p[2];
    const uint8* const d0 = p + 3;
    const uint8* const d1 = d0 + _mm_popcnt_u32(m0);
    const uint8* const d2 = d1 + _mm_popcnt_u32(m1);
    const __m128i b0 = _mm_shuffle_epi8(_mm_loadl_epi64((const __m128i*)d0), _mm_loadl_epi64((const __m128i*)expand[m0]));
    const __m128i b1 = _mm_shuffle_epi8(_mm_loadl_epi64((const __m128i*)d1), _mm_loadl_epi64((const __m128i*)expand[m1]));
    const __m128i b2 = _mm_shuffle_epi8(_mm_loadl_epi64((const __m128i*)d2), _mm_loadl_epi64((const __m128i*)expand[m2]));
    _mm_storeu_si128((__m128i*)out, _mm_unpacklo_epi64(b0, b1));
    _mm_storel_epi64((__m128i*)(out + 16), b2);
    return d2 + _mm_popcnt_u32(m2);
}

}  // namespace

// Expands the columns of each mask byte with one shuffle, reading 8 bytes but advancing only by
// the number of set bits. It reads straight from the block until fewer than kTailGeneral bytes
// remain, then continues in a zero-filled copy of the rest.
__attribute__((target("ssse3,popcnt"))) void QVSavedTraceCodecSparse::DecodeSSSE3(const uint8* src, size_t n,
                                                                                   uint8* rows, uint32 rowWidth,
                                                                                   size_t rowCount) const {
    const uint32 maskBytes = (rowWidth + 7) / 8;
    // The valid bits of the last mask byte.
    const uint32 lastBits = rowWidth & 7 ? (1u << (rowWidth & 7)) - 1 : 0xFF;
    alignas(16) uint8 tail[kTailGeneral + 64];
    const uint8* p = src;
    const uint8* end = src + n;
    bool copied = false;
    for (size_t r = 0; r < rowCount; ++r, rows += rowWidth) {
        // Happens at most once: p and end move into tail together, so later comparisons between
        // them stay within one buffer.
        if (!copied && (size_t)(end - p) < kTailGeneral) {
            const size_t left = (size_t)(end - p);
            memset(tail, 0, sizeof tail);
            memcpy(tail, p, left);
            p = tail;
            end = tail + left;
            copied = true;
        }
        if (p >= end || (size_t)(end - p) < maskBytes)
            throw QVInvalidSaveStateException();
        const uint8* masks = p;
        // At width 20 lastBits is 0x0F, so bits 4-7 of the third mask byte would name columns past
        // the row.
        if (masks[maskBytes - 1] & ~lastBits)
            throw QVInvalidSaveStateException();
        p += maskBytes;
        for (uint32 j = 0; j < maskBytes; ++j) {
            const uint8 m = masks[j];
            const __m128i data = _mm_loadl_epi64((const __m128i*)p);
            const __m128i shuf = _mm_loadl_epi64((const __m128i*)mExpand[m]);
            _mm_storel_epi64((__m128i*)(rows + 8 * j), _mm_shuffle_epi8(data, shuf));
            p += _mm_popcnt_u32(m);
        }
        // A position beyond end shows that the masks claimed more bytes than the block holds.
        if (p > end)
            throw QVInvalidSaveStateException();
    }
    if (p != end)
        throw QVInvalidSaveStateException();
}

// Decodes in two stages, first from the block without a bounds check per row, then from a copy
// with one. A row takes at most 27 bytes, so with 64 left p cannot pass end in the first loop.
__attribute__((target("sse4.1,ssse3,popcnt"))) void QVSavedTraceCodecSparse::DecodeSSE41_24(const uint8* src,
                                                                                            size_t n, uint8* rows,
                                                                                            size_t rowCount) const {
    // While 64 bytes or more remain a row cannot read past the block.
    const uint8* p = src;
    const uint8* end = src + n;
    size_t r = 0;
    for (; r < rowCount && (size_t)(end - p) >= kTail24; ++r, rows += 24)
        p = DecodeRow24(mExpand, p, rows);
    if (r == rowCount) {
        if (p != end)
            throw QVInvalidSaveStateException();
        return;
    }
    // The rest from a zero-filled copy, checked row by row.
    alignas(16) uint8 tail[kTail24 + 64];
    // Fewer than 64 bytes are left here, so a row starting among them stays inside the 128-byte
    // buffer even when its masks claim too much.
    const size_t left = (size_t)(end - p);
    memset(tail, 0, sizeof tail);
    memcpy(tail, p, left);
    p = tail;
    end = tail + left;
    for (; r < rowCount; ++r, rows += 24) {
        if (p >= end || end - p < 3)
            throw QVInvalidSaveStateException();
        p = DecodeRow24(mExpand, p, rows);
        if (p > end)
            throw QVInvalidSaveStateException();
    }
    if (p != end)
        throw QVInvalidSaveStateException();
}

// Produces the same bytes as EncodeScalar at width 24, with mCompact moving each third's nonzero
// bytes to the front. A store writes 8 bytes but out advances by the kept count, so the next write
// covers the surplus.
__attribute__((target("ssse3,popcnt"))) size_t QVSavedTraceCodecSparse::EncodeSSSE3_24(uint8* dst, const uint8* rows,
                                                                                        size_t rowCount) const {
    uint8* out = dst;
    const __m128i zero = _mm_setzero_si128();
    for (size_t r = 0; r < rowCount; ++r, rows += 24) {
        uint8 m[3];
        __m128i v[3];
        for (int h = 0; h < 3; ++h) {
            v[h] = _mm_loadl_epi64((const __m128i*)(rows + 8 * h));
            // The compare marks zero bytes, hence the inversion; the cast drops the upper 8 bits,
            // which come from the register's unused half.
            m[h] = (uint8)~_mm_movemask_epi8(_mm_cmpeq_epi8(v[h], zero));
        }
        out[0] = m[0];
        out[1] = m[1];
        out[2] = m[2];
        out += 3;
        for (int h = 0; h < 3; ++h) {
            _mm_storel_epi64((__m128i*)out,
                             _mm_shuffle_epi8(v[h], _mm_loadl_epi64((const __m128i*)mCompact[m[h]])));
            out += _mm_popcnt_u32(m[h]);
        }
    }
    return (size_t)(out - dst);
}

#else

// On other processors the vector routines keep their signatures and run the scalar loops, with the
// same results.
void QVSavedTraceCodecSparse::DecodeSSSE3(const uint8* src, size_t n, uint8* rows, uint32 rowWidth,
                                          size_t rowCount) const {
    DecodeScalar(src, n, rows, rowWidth, rowCount);
}

void QVSavedTraceCodecSparse::DecodeSSE41_24(const uint8* src, size_t n, uint8* rows, size_t rowCount) const {
    DecodeScalar(src, n, rows, 24, rowCount);
}

size_t QVSavedTraceCodecSparse::EncodeSSSE3_24(uint8* dst, const uint8* rows, size_t rowCount) const {
    return EncodeScalar(dst, rows, 24, rowCount);
}

#endif

extern const QVSerializationTypeDef::FactoryFn kQVSavedTraceCodecFactories[];
const QVSerializationTypeDef::FactoryFn kQVSavedTraceCodecFactories[] = {
    &QVSerializationTypeDef::Factory<QVSavedTraceCodecNull>,
    &QVSerializationTypeDef::Factory<QVSavedTraceCodecSparse>,
};
