/*
 * Encodes frames as ZMBV: a key frame deflates the whole picture, an inter frame a table of motion
 * vectors followed by the XOR of each block that still differs from its reference. CompressInter8
 * searches the previous picture block by block, using the bit-count routines to rank candidate
 * vectors and the XOR routines to write what is left. The picture buffers carry a zero margin, so
 * vectors may point past the edges. The deflate stream runs on from one key frame to the next, so
 * frames depend on the ones before them and have to be compressed and decoded in order.
 */
#include <frontend/recording/videoencoder.h>

#include <base/cpufeatures.h>
#include <base/memory.h>
#include <pixmap/blt.h>

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#endif

constexpr uint32 kZMBVBlock = 16;
// Farthest a vector may reach in either direction. The margins around the pictures are 16 pixels
// and rows to match, and twice the range, -32 to 32, must fit the signed byte of the vector table.
constexpr int kZMBVRange = 16;
// Bounds the descent of one block's search; a round moves the best vector by at most two pixels
// along an axis.
constexpr int kZMBVMaxRounds = 19;
// Inter frames are mostly runs of zeros, which the fast level codes at a fraction of the cost
// of chaining every position.
constexpr KQDeflateCompressionLevel kZMBVDeflateLevel = kKQDeflateLevel_Fast;
// The eight adjacent offsets, then four at distance two, which let the search step over a
// neighbour that is no better. Order matters for ties, since a later candidate has to be strictly
// better.
constexpr int kZMBVNeighbours[12][2] = {{-1, 0}, {1, 0},   {0, -1}, {0, 1},  {-1, -1}, {1, -1},
                                        {-1, 1}, {1, 1},   {-2, 0}, {2, 0},  {0, -2},  {0, 2}};

static inline uint32 ZMBVPopCount64(uint64 v) { return (uint32)__builtin_popcountll(v); }

static inline uint64 ZMBVLoad64(const uint8* p) {
    uint64 v;
    // memcpy allows any alignment; candidate blocks start at arbitrary pixels.
    memcpy(&v, p, 8);
    return v;
}

// Bits that differ in n bytes, byte 3 of every 4 masked when rgb32.
static inline uint32 ZMBVDiffBytes(const uint8* a, const uint8* b, uint32 n, bool rgb32) {
    uint32 bits = 0;
    for (uint32 i = 0; i < n; ++i)
        if (!rgb32 || (i & 3) != 3)
            bits += ZMBVPopCount64((uint64)(a[i] ^ b[i]));
    return bits;
}

#if defined(__SSE2__)
// Population count of each byte.
static inline __m128i ZMBVPopCountBytesSSE2(__m128i v) {
    const __m128i m1 = _mm_set1_epi8(0x55);
    const __m128i m2 = _mm_set1_epi8(0x33);
    const __m128i m4 = _mm_set1_epi8(0x0F);
    // Adds bits in pairs, then nibbles, then bytes. A byte 0xFF becomes 0xFF - 0x55 = 0xAA, then
    // 0x22 + 0x22 = 0x44, then 4 + 4 = 8. The shifts work on 64-bit lanes and drag in bits of the
    // neighbouring byte, which the masks remove.
    v = _mm_sub_epi8(v, _mm_and_si128(_mm_srli_epi64(v, 1), m1));
    v = _mm_add_epi8(_mm_and_si128(v, m2), _mm_and_si128(_mm_srli_epi64(v, 2), m2));
    return _mm_and_si128(_mm_add_epi8(v, _mm_srli_epi64(v, 4)), m4);
}

static inline uint32 ZMBVSumLanes(__m128i acc) {
    // _mm_sad_epu8 leaves one sum in each 64-bit half; the totals here are small enough for their
    // low 32 bits.
    return (uint32)(_mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8)));
}
#endif


// Byte 3 of every 32-bit pixel := byte 2.
static void ZMBVCopyRedToByte3(uint8* p, uint32 n) {
    uint32 x = 0;
#if defined(__SSE2__)
    const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
    const __m128i red = _mm_set1_epi32(0x00FF0000);
    // Four pixels at a time: red is shifted up by one byte, so 0x00123456 becomes 0x12123456.
    // Whatever the blit left in byte 3 is dropped.
    for (; x + 4 <= n; x += 4, p += 16) {
        const __m128i v = _mm_loadu_si128((const __m128i*)p);
        _mm_storeu_si128((__m128i*)p,
                         _mm_or_si128(_mm_and_si128(v, rgb), _mm_slli_epi32(_mm_and_si128(v, red), 8)));
    }
#endif
    // Takes the last one to three pixels, or all of them without SSE2.
    for (; x < n; ++x, p += 4)
        p[3] = p[2];
}

namespace nsQVZMBV {

// Every form stops once the count reaches limit: below it the result is exact, otherwise it is
// some value at or above it (the search only asks whether a candidate beats the best so far).
uint32 BlockDiff16_8(const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h, uint32 limit) {
    uint32 bits = 0;
    // limit is tested between rows, so a losing candidate is dropped early but the count may
    // overshoot.
    for (uint32 y = 0; y < h && bits < limit; ++y, a += pitch, b += pitch)
        bits += ZMBVPopCount64(ZMBVLoad64(a) ^ ZMBVLoad64(b)) + ZMBVPopCount64(ZMBVLoad64(a + 8) ^ ZMBVLoad64(b + 8));
    return bits;
}

uint32 BlockDiff16_32(const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h, uint32 limit) {
    // Covers two pixels at once and leaves out byte 3 of each, which repeats red and would count
    // it twice.
    constexpr uint64 mask = 0x00FFFFFF00FFFFFFull;
    uint32 bits = 0;
    for (uint32 y = 0; y < h && bits < limit; ++y, a += pitch, b += pitch)
        for (uint32 i = 0; i < 64; i += 8)
            bits += ZMBVPopCount64((ZMBVLoad64(a + i) ^ ZMBVLoad64(b + i)) & mask);
    return bits;
}

uint32 BlockDiff_8(const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 w, uint32 h, uint32 limit) {
    uint32 bits = 0;
    for (uint32 y = 0; y < h && bits < limit; ++y, a += pitch, b += pitch)
        bits += ZMBVDiffBytes(a, b, w, false);
    return bits;
}

uint32 BlockDiff_32(const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 w, uint32 h, uint32 limit) {
    uint32 bits = 0;
    for (uint32 y = 0; y < h && bits < limit; ++y, a += pitch, b += pitch)
        bits += ZMBVDiffBytes(a, b, 4 * w, true);
    return bits;
}

void ComputeXor16_8(uint8* dst, const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h) {
    for (uint32 y = 0; y < h; ++y, a += pitch, b += pitch, dst += 16)
        for (uint32 i = 0; i < 16; ++i)
            dst[i] = a[i] ^ b[i];
}

void ComputeXor16_32(uint8* dst, const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h) {
    for (uint32 y = 0; y < h; ++y, a += pitch, b += pitch, dst += 64)
        for (uint32 i = 0; i < 64; ++i)
            dst[i] = (i & 3) == 3 ? 0 : a[i] ^ b[i];
}

#if defined(__SSE2__)
// Byte counts of up to 4 rows of 16 bytes (at most 32 per byte) gather in one vector before
// they are summed across.
uint32 BlockDiff16_8_SSE2(const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h, uint32 limit) {
    uint32 bits = 0;
    // limit is tested once per group of rows here, so a count at or above it can differ from the
    // portable form. The search still chooses the same vector, because it uses a count only when
    // it is below the best so far.
    for (uint32 y = 0; y < h && bits < limit;) {
        __m128i counts = _mm_setzero_si128();
        // The last group may be shorter: 10 rows are taken as 4, 4 and 2.
        for (const uint32 end = std::min(h, y + 4); y < end; ++y, a += pitch, b += pitch) {
            const __m128i x = _mm_xor_si128(_mm_loadu_si128((const __m128i*)a), _mm_loadu_si128((const __m128i*)b));
            counts = _mm_add_epi8(counts, ZMBVPopCountBytesSSE2(x));
        }
        bits += ZMBVSumLanes(_mm_sad_epu8(counts, _mm_setzero_si128()));
    }
    return bits;
}

uint32 BlockDiff16_32_SSE2(const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h, uint32 limit) {
    const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
    uint32 bits = 0;
    for (uint32 y = 0; y < h && bits < limit; ++y, a += pitch, b += pitch) {
        __m128i counts = _mm_setzero_si128();
        // One row of 16 pixels is four vectors, which add at most 4 * 8 = 32 to a byte of counts,
        // so the byte sums cannot overflow.
        for (uint32 i = 0; i < 64; i += 16) {
            const __m128i x =
                _mm_xor_si128(_mm_loadu_si128((const __m128i*)(a + i)), _mm_loadu_si128((const __m128i*)(b + i)));
            counts = _mm_add_epi8(counts, ZMBVPopCountBytesSSE2(_mm_and_si128(x, mask)));
        }
        bits += ZMBVSumLanes(_mm_sad_epu8(counts, _mm_setzero_si128()));
    }
    return bits;
}

// The same counts through a 16-entry table of nibble counts.
__attribute__((target("ssse3"))) static inline __m128i ZMBVPopCountBytesSSSE3(__m128i v) {
    const __m128i table = _mm_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m128i low = _mm_set1_epi8(0x0F);
    // Looks up both nibbles of each byte: 0xB6 gives 2 for the 6 and 3 for the B, together 5. The
    // mask after the shift removes the bits that come in from the other byte of the 16-bit lane.
    return _mm_add_epi8(_mm_shuffle_epi8(table, _mm_and_si128(v, low)),
                        _mm_shuffle_epi8(table, _mm_and_si128(_mm_srli_epi16(v, 4), low)));
}

// Compiled for SSSE3 whatever the build's baseline, so it may run only on a CPU that has it;
// CompressInter8 checks the enabled extensions before choosing it.
__attribute__((target("ssse3"))) uint32 BlockDiff16_8_SSSE3(const uint8* a, const uint8* b, ptrdiff_t pitch,
                                                              uint32 h, uint32 limit) {
    uint32 bits = 0;
    for (uint32 y = 0; y < h && bits < limit;) {
        __m128i counts = _mm_setzero_si128();
        for (const uint32 end = std::min(h, y + 4); y < end; ++y, a += pitch, b += pitch) {
            const __m128i x = _mm_xor_si128(_mm_loadu_si128((const __m128i*)a), _mm_loadu_si128((const __m128i*)b));
            counts = _mm_add_epi8(counts, ZMBVPopCountBytesSSSE3(x));
        }
        bits += ZMBVSumLanes(_mm_sad_epu8(counts, _mm_setzero_si128()));
    }
    return bits;
}

__attribute__((target("ssse3"))) uint32 BlockDiff16_32_SSSE3(const uint8* a, const uint8* b, ptrdiff_t pitch,
                                                               uint32 h, uint32 limit) {
    const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
    uint32 bits = 0;
    for (uint32 y = 0; y < h && bits < limit; ++y, a += pitch, b += pitch) {
        __m128i counts = _mm_setzero_si128();
        for (uint32 i = 0; i < 64; i += 16) {
            const __m128i x =
                _mm_xor_si128(_mm_loadu_si128((const __m128i*)(a + i)), _mm_loadu_si128((const __m128i*)(b + i)));
            counts = _mm_add_epi8(counts, ZMBVPopCountBytesSSSE3(_mm_and_si128(x, mask)));
        }
        bits += ZMBVSumLanes(_mm_sad_epu8(counts, _mm_setzero_si128()));
    }
    return bits;
}

// Population counts of the bytes of the first three of every four bytes of a XOR b (32 bytes).
__attribute__((target("avx2"))) static inline __m256i ZMBVCountRGB32AVX2(const uint8* a, const uint8* b) {
    const __m256i low = _mm256_set1_epi8(0x0F);
    // The table appears twice because the 256-bit shuffle looks up within each 128-bit half
    // separately.
    const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1,
                                           2, 2, 3, 2, 3, 3, 4);
    const __m256i x = _mm256_and_si256(
        _mm256_xor_si256(_mm256_loadu_si256((const __m256i*)a), _mm256_loadu_si256((const __m256i*)b)),
        _mm256_set1_epi32(0x00FFFFFF));
    return _mm256_add_epi8(_mm256_shuffle_epi8(table, _mm256_and_si256(x, low)),
                           _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(x, 4), low)));
}

// Two rows at a time (at most 32 per byte in the sum).
__attribute__((target("avx2"))) uint32 BlockDiff16_32_AVX2(const uint8* a, const uint8* b, ptrdiff_t pitch,
                                                             uint32 h, uint32 limit) {
    uint32 bits = 0;
    for (uint32 y = 0; y < h && bits < limit;) {
        __m256i counts = _mm256_setzero_si256();
        // A row is two 32-byte vectors, so two rows add four counts of at most 8 to each byte.
        for (const uint32 end = std::min(h, y + 2); y < end; ++y, a += pitch, b += pitch)
            counts = _mm256_add_epi8(counts, _mm256_add_epi8(ZMBVCountRGB32AVX2(a, b), ZMBVCountRGB32AVX2(a + 32, b + 32)));
        const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
        // The four 64-bit sums are folded to two by adding the upper half to the lower, then
        // summed as in the SSE2 form.
        bits += ZMBVSumLanes(_mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1)));
    }
    return bits;
}

void ComputeXor16_8_SSE2(uint8* dst, const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h) {
    for (uint32 y = 0; y < h; ++y, a += pitch, b += pitch, dst += 16)
        _mm_storeu_si128((__m128i*)dst,
                         _mm_xor_si128(_mm_loadu_si128((const __m128i*)a), _mm_loadu_si128((const __m128i*)b)));
}

void ComputeXor16_32_SSE2(uint8* dst, const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h) {
    // Clears byte 3 of each pixel as the portable form does, so both write the same bytes for the
    // deflater.
    const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
    for (uint32 y = 0; y < h; ++y, a += pitch, b += pitch, dst += 64)
        for (uint32 i = 0; i < 64; i += 16) {
            const __m128i x =
                _mm_xor_si128(_mm_loadu_si128((const __m128i*)(a + i)), _mm_loadu_si128((const __m128i*)(b + i)));
            _mm_storeu_si128((__m128i*)(dst + i), _mm_and_si128(x, mask));
        }
}
#else
// Without SSE2 in the build, the vector names forward to the portable forms, so the choice in
// CompressInter8 compiles unchanged.
uint32 BlockDiff16_8_SSE2(const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h, uint32 limit) {
    return BlockDiff16_8(a, b, pitch, h, limit);
}
uint32 BlockDiff16_32_SSE2(const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h, uint32 limit) {
    return BlockDiff16_32(a, b, pitch, h, limit);
}
uint32 BlockDiff16_8_SSSE3(const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h, uint32 limit) {
    return BlockDiff16_8(a, b, pitch, h, limit);
}
uint32 BlockDiff16_32_SSSE3(const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h, uint32 limit) {
    return BlockDiff16_32(a, b, pitch, h, limit);
}
uint32 BlockDiff16_32_AVX2(const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h, uint32 limit) {
    return BlockDiff16_32(a, b, pitch, h, limit);
}
void ComputeXor16_8_SSE2(uint8* dst, const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h) {
    ComputeXor16_8(dst, a, b, pitch, h);
}
void ComputeXor16_32_SSE2(uint8* dst, const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h) {
    ComputeXor16_32(dst, a, b, pitch, h);
}
#endif

}  // namespace nsQVZMBV

QVVideoEncoderZMBV::QVVideoEncoderZMBV(uint32 width, uint32 height, bool rgb32)
    : mWidth(width),
      mHeight(height),
      mbRGB32(rgb32),
      mPixelSize(rgb32 ? 4 : 1),
      mPitch(((width + 47) & ~15u) * (rgb32 ? 4 : 1)),
      mBlocksX((width + kZMBVBlock - 1) / kZMBVBlock),
      mBlocksY((height + kZMBVBlock - 1) / kZMBVBlock),
      mpCurrent(nullptr, KQAlignedFree),
      mpPrevious(nullptr, KQAlignedFree),
      mDeflate(mCompressed, kKQDeflateChecksum_None, kZMBVDeflateLevel) {
    mOutput.reserve((size_t)width * height * (rgb32 ? 8 : 2) + 15);
    // 16 spare rows above and 16 below. The pitch likewise leaves at least 32 spare pixels per
    // row: a width of 320 gives (320 + 47) & ~15 = 352.
    const size_t bufferSize = (size_t)mPitch * (height + 32);
    mpCurrent = QVAllocVideoEncoderBytes(bufferSize);
    mpPrevious = QVAllocVideoEncoderBytes(bufferSize);
    // One row of entries plus one more comes before the first block, so that looking left or up
    // from any block stays inside the array. For 320 x 200 there are 20 x 13 blocks and 281
    // entries, with the blocks at 21 to 280.
    const size_t vectors = (size_t)mBlocksX * (mBlocksY + 1) + 1;
    mVectors.resize(vectors, MotionVector{0, 0});
    mPrevVectors.resize(vectors, MotionVector{0, 0});
    const size_t blocks = (size_t)mBlocksX * mBlocksY;
    // Room for the vector table with its padding and for XOR data of every block, the most one
    // inter frame can need.
    mScratch.resize(2 * blocks + 2 + (size_t)width * height * mPixelSize);
    // One stamp for each vector in range, 33 * 33 = 1089 in all.
    mTriedStamps.resize((2 * kZMBVRange + 1) * (2 * kZMBVRange + 1), 0);
}

QVVideoEncoderZMBV::~QVVideoEncoderZMBV() = default;

const uint8* QVVideoEncoderZMBV::Picture(const QVVideoEncoderBytes& buffer) const {
    // Skips 16 rows and 16 pixels of margin. The blit writes only from here on within the picture,
    // so the margin keeps the zeros it was allocated with.
    return buffer.get() + (size_t)mPitch * 16 + 16 * mPixelSize;
}

void QVVideoEncoderZMBV::Compress(const KQPixmap& frame, bool keyFrame, bool encodeAllFrames) {
    std::swap(mpCurrent, mpPrevious);
    // The last frame's vectors move to mPrevVectors, where the search takes them as starting
    // points.
    mVectors.swap(mPrevVectors);

    KQPixmap dst{};
    dst.data = (void*)Picture(mpCurrent);
    dst.palette = frame.palette;
    dst.width = (sint32)mWidth;
    dst.height = (sint32)mHeight;
    dst.pitch = mPitch;
    dst.format = mbRGB32 ? kKQPixmapFormat_XRGB8888 : kKQPixmapFormat_Pal8;
    KQPixmapBlt(dst, frame);
    if (mbRGB32) {
        // The unused byte follows red, so that whole-pixel differences and XORs of decoders
        // that keep it see the same values.
        for (uint32 y = 0; y < mHeight; ++y)
            ZMBVCopyRedToByte3((uint8*)dst.data + (size_t)y * mPitch, mWidth);
    }

    if (keyFrame)
        CompressIntra8(frame);
    else
        CompressInter8(encodeAllFrames);
}

// Puts the header in front of the deflated bytes. The deflater has to be flushed first, because
// only what has reached mCompressed is copied.
void QVVideoEncoderZMBV::SetOutput(const uint8* header, uint32 headerLength) {
    const uint32 compressed = (uint32)mCompressed.Length();
    mOutput.resize(headerLength + (size_t)compressed);
    memcpy(mOutput.data(), header, headerLength);
    memcpy(mOutput.data() + headerLength, mCompressed.GetData(), compressed);
    mEncodedOffset = 0;
    mEncodedLength = headerLength + compressed;
}

void QVVideoEncoderZMBV::CompressIntra8(const KQPixmap& frame) {
    const uint8 header[7] = {0x01, 0x00, 0x01, 0x01, (uint8)(mbRGB32 ? 8 : 4), kZMBVBlock, kZMBVBlock};

    mCompressed.Clear();
    // The zlib header is written by hand, once per key frame. Together with the Reset it begins a
    // new stream that the following inter frames continue.
    const uint8 zlibHeader[2] = {0x78, 0xDA};
    mCompressed.Write(zlibHeader, 2);
    mDeflate.Reset(kZMBVDeflateLevel);
    if (!mbRGB32) {
        // The palette travels only in key frames, so a palette change needs a new key frame. A
        // frame without a palette is stored with 768 zero bytes.
        uint8 palette[768] = {};
        if (frame.palette) {
            for (uint32 i = 0; i < 256; ++i) {
                const uint32 c = frame.palette[i];
                // Entries are stored as red, green, blue: 0x00336699 becomes 33 66 99.
                palette[3 * i] = (uint8)(c >> 16);
                palette[3 * i + 1] = (uint8)(c >> 8);
                palette[3 * i + 2] = (uint8)c;
            }
        }
        mDeflate.Write(palette, sizeof palette);
    }
    // Written row by row to leave out the margins, which are not part of the stream.
    const uint8* row = Picture(mpCurrent);
    for (uint32 y = 0; y < mHeight; ++y, row += mPitch)
        mDeflate.Write(row, (sint32)(mWidth * mPixelSize));
    // Brings the frame's data out to a whole byte without ending the stream, which the next inter
    // frame goes on with.
    mDeflate.FlushToByteBoundary();
    SetOutput(header, sizeof header);
}

void QVVideoEncoderZMBV::CompressInter8(bool encodeAllFrames) {
    // The widest block difference the enabled extensions allow (all give the same counts).
    const bool sse2 = SSE2_enabled;
    // With SSE2 switched off the other extensions are ignored too, so the portable forms run.
    const long ext = sse2 ? g_lCPUExtensionsEnabled : 0;
    auto diff16 = mbRGB32 ? nsQVZMBV::BlockDiff16_32 : nsQVZMBV::BlockDiff16_8;
    if (mbRGB32 && (ext & kKQCPUExtAVX2) && (ext & kKQCPUExtSSSE3))
        diff16 = nsQVZMBV::BlockDiff16_32_AVX2;
    else if (ext & kKQCPUExtSSSE3)
        diff16 = mbRGB32 ? nsQVZMBV::BlockDiff16_32_SSSE3 : nsQVZMBV::BlockDiff16_8_SSSE3;
    else if (sse2)
        diff16 = mbRGB32 ? nsQVZMBV::BlockDiff16_32_SSE2 : nsQVZMBV::BlockDiff16_8_SSE2;
    const auto xor16 = mbRGB32 ? (sse2 ? nsQVZMBV::ComputeXor16_32_SSE2 : nsQVZMBV::ComputeXor16_32)
                               : (sse2 ? nsQVZMBV::ComputeXor16_8_SSE2 : nsQVZMBV::ComputeXor16_8);
    const uint32 blocks = mBlocksX * mBlocksY;
    // The table has two bytes per block, rounded up to a multiple of 4: 3 blocks take 6 bytes and
    // get 8. The XOR data begins right after it.
    const uint32 tableSize = (2 * blocks + 3) & ~3u;
    uint8* const table = mScratch.data();
    uint8* data = table + tableSize;
    const uint8* const cur = Picture(mpCurrent);
    const uint8* const prev = Picture(mpPrevious);
    const ptrdiff_t pitch = mPitch;
    bool anything = false;

    for (uint32 by = 0; by < mBlocksY; ++by) {
        // Blocks at the bottom and right edges can be smaller: with a height of 200 the 13th row
        // of blocks covers 200 - 192 = 8 rows.
        const uint32 bh = std::min(kZMBVBlock, mHeight - by * kZMBVBlock);
        for (uint32 bx = 0; bx < mBlocksX; ++bx) {
            const uint32 bw = std::min(kZMBVBlock, mWidth - bx * kZMBVBlock);
            const size_t index = mBlocksX + 1 + (size_t)by * mBlocksX + bx;
            const uint8* block = cur + (size_t)by * kZMBVBlock * pitch + (size_t)bx * kZMBVBlock * mPixelSize;
            const uint8* ref = prev + (size_t)by * kZMBVBlock * pitch + (size_t)bx * kZMBVBlock * mPixelSize;

            // Only a count below limit matters (the best so far must be beaten).
            auto evaluate = [&](int dx, int dy, uint32 limit) {
                // p may lie up to 16 pixels outside the picture, where it reads the zero margin.
                const uint8* p = ref + (ptrdiff_t)dy * pitch + (ptrdiff_t)dx * (ptrdiff_t)mPixelSize;
                // The 16-pixel forms take any height, so only a narrow block at the right edge
                // needs the slower ones.
                if (bw == kZMBVBlock)
                    return diff16(block, p, pitch, bh, limit);
                return mbRGB32 ? nsQVZMBV::BlockDiff_32(block, p, pitch, bw, bh, limit)
                               : nsQVZMBV::BlockDiff_8(block, p, pitch, bw, bh, limit);
            };

            // A new stamp value makes all entries of the last search stale at once, without
            // clearing 1089 of them for every block. When the counter wraps to 0 the table is
            // cleared and counting restarts at 1, since an old stamp could otherwise pass for a
            // current one.
            ++mSearchStamp;
            if (!mSearchStamp) {
                std::fill(mTriedStamps.begin(), mTriedStamps.end(), 0u);
                mSearchStamp = 1;
            }
            // True once per vector and block, and only within range. Besides saving work, the
            // range test keeps the reads inside the margins.
            auto tryOnce = [&](int dx, int dy) {
                if (dx < -kZMBVRange || dx > kZMBVRange || dy < -kZMBVRange || dy > kZMBVRange)
                    return false;
                // Both components are shifted to start at 0, so (0, 0) lands at 16 * 33 + 16 =
                // 544.
                uint32& stamp = mTriedStamps[(size_t)(dy + kZMBVRange) * (2 * kZMBVRange + 1) + (dx + kZMBVRange)];
                if (stamp == mSearchStamp)
                    return false;
                stamp = mSearchStamp;
                return true;
            };

            int bestX = 0, bestY = 0;
            tryOnce(0, 0);
            // With no limit this count is exact. Later counts replace it only when below the
            // limit, so best stays exact and 0 means the colours are identical. An unchanged block
            // ends its search here.
            uint32 best = evaluate(0, 0, UINT32_MAX);
            if (best) {
                // The blocks to the left and above in this frame, then the same block in the last
                // one: neighbouring blocks often move together. In the first column the left entry
                // is the last block of the row above, which is still a valid candidate.
                const MotionVector candidates[3] = {mVectors[index - 1], mVectors[index - mBlocksX],
                                                    mPrevVectors[index]};
                for (const MotionVector& c : candidates) {
                    // Neighbours often share a vector; a repeat, or (0, 0), is not counted again.
                    if (!tryOnce(c.x, c.y))
                        continue;
                    const uint32 d = evaluate(c.x, c.y, best);
                    if (d < best) {
                        best = d;
                        bestX = c.x;
                        bestY = c.y;
                        if (!best)
                            break;
                    }
                }
                bool improved = true;
                // Walks downhill from the best candidate and stops at an exact match, after a
                // round without gain, or at the round limit.
                for (int round = 0; round < kZMBVMaxRounds && best && improved; ++round) {
                    improved = false;
                    // The centre is fixed for the round, so an improvement found midway does not
                    // shift the remaining neighbours.
                    const int cx = bestX, cy = bestY;
                    for (const auto& n : kZMBVNeighbours) {
                        const int dx = cx + n[0], dy = cy + n[1];
                        if (!tryOnce(dx, dy))
                            continue;
                        const uint32 d = evaluate(dx, dy, best);
                        if (d < best) {
                            best = d;
                            bestX = dx;
                            bestY = dy;
                            improved = true;
                            if (!best)
                                break;
                        }
                    }
                }
            }

            // Stored for unchanged blocks too, as (0, 0), since later blocks and the next frame
            // read it.
            mVectors[index] = MotionVector{(sint8)bestX, (sint8)bestY};
            const size_t blockIndex = (size_t)by * mBlocksX + bx;
            // The low bit of the x byte tells that XOR data follows, and the vector sits above it.
            // For (-3, 2) with a difference the bytes are -6 | 1 = -5, or 0xFB, and 4.
            table[2 * blockIndex] = (uint8)((bestX * 2) | (best ? 1 : 0));
            table[2 * blockIndex + 1] = (uint8)(bestY * 2);
            // A moved block counts even when it matches its reference exactly; the decoder still
            // needs its vector.
            if (bestX || bestY || best)
                anything = true;
            if (best) {
                const uint8* p = ref + (ptrdiff_t)bestY * pitch + (ptrdiff_t)bestX * (ptrdiff_t)mPixelSize;
                if (bw == kZMBVBlock) {
                    // The reference has to be the one the chosen vector names, as the decoder
                    // applies the XOR to that same block.
                    xor16(data, block, p, pitch, bh);
                    // Blocks are packed without gaps, in the order of the table: a full 32-bit
                    // block takes 16 * 4 * 16 = 1024 bytes.
                    data += (size_t)kZMBVBlock * mPixelSize * bh;
                } else {
                    // A narrow block stores only its own pixels, so 5 pixels of 8 bits take 5
                    // bytes per row.
                    const uint32 rowBytes = bw * mPixelSize;
                    for (uint32 y = 0; y < bh; ++y, data += rowBytes)
                        for (uint32 i = 0; i < rowBytes; ++i)
                            data[i] = block[(size_t)y * pitch + i] ^ p[(size_t)y * pitch + i];
                }
            }
        }
    }
    // mScratch is reused between frames, so the padding is cleared rather than left with old data.
    for (uint32 i = 2 * blocks; i < tableSize; ++i)
        table[i] = 0;

    // Leaves before the deflater is touched. A frame without data must not advance the stream, or
    // the decoder's history would no longer match.
    if (!anything && !encodeAllFrames) {
        mEncodedLength = 0;
        return;
    }
    // Empties the output but does not reset the deflater, so this frame can refer back to data of
    // earlier ones.
    mCompressed.Clear();
    mDeflate.Write(table, (sint32)(data - table));
    mDeflate.FlushToByteBoundary();
    const uint8 header = 0x00;
    SetOutput(&header, 1);
}

bool QVVideoEncoderZMBV::GetDebugInfo(QVVideoRecordingDebugInfo& info) {
    // Fills in the sizes and vectors; the placement fields are left as the caller had them.
    info.mImageWidth = mWidth;
    info.mImageHeight = mHeight;
    info.mNumBlocksX = mBlocksX;
    info.mNumBlocksY = mBlocksY;
    info.mBlockWidth = kZMBVBlock;
    info.mBlockHeight = kZMBVBlock;
    // Starts after the guard entries, so the first vector given out belongs to the top left block.
    info.mMotionVectors.assign(mVectors.data() + mBlocksX + 1, (size_t)mBlocksX * mBlocksY);
    return true;
}
