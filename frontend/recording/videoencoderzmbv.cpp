#include <frontend/recording/videoencoder.h>

#include <base/cpufeatures.h>
#include <base/memory.h>
#include <pixmap/blt.h>

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

constexpr uint32 kZMBVBlock = 16;
constexpr int kZMBVRange = 16;
constexpr int kZMBVMaxRounds = 19;
constexpr int kZMBVNeighbours[12][2] = {{-1, 0}, {1, 0},   {0, -1}, {0, 1},  {-1, -1}, {1, -1},
                                        {-1, 1}, {1, 1},   {-2, 0}, {2, 0},  {0, -2},  {0, 2}};

static inline uint32 ZMBVPopCount64(uint64 v) { return (uint32)__builtin_popcountll(v); }

static inline uint64 ZMBVLoad64(const uint8* p) {
    uint64 v;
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
// Per-byte population count summed into two 64-bit lanes.
static inline __m128i ZMBVPopCountSSE2(__m128i v) {
    const __m128i m1 = _mm_set1_epi8(0x55);
    const __m128i m2 = _mm_set1_epi8(0x33);
    const __m128i m4 = _mm_set1_epi8(0x0F);
    v = _mm_sub_epi8(v, _mm_and_si128(_mm_srli_epi64(v, 1), m1));
    v = _mm_add_epi8(_mm_and_si128(v, m2), _mm_and_si128(_mm_srli_epi64(v, 2), m2));
    v = _mm_and_si128(_mm_add_epi8(v, _mm_srli_epi64(v, 4)), m4);
    return _mm_sad_epu8(v, _mm_setzero_si128());
}

static inline uint32 ZMBVSumLanes(__m128i acc) {
    return (uint32)(_mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8)));
}
#endif


namespace nsQVZMBV {

uint32 BlockDiff16_8(const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h) {
    uint32 bits = 0;
    for (uint32 y = 0; y < h; ++y, a += pitch, b += pitch)
        bits += ZMBVPopCount64(ZMBVLoad64(a) ^ ZMBVLoad64(b)) + ZMBVPopCount64(ZMBVLoad64(a + 8) ^ ZMBVLoad64(b + 8));
    return bits;
}

uint32 BlockDiff16_32(const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h) {
    constexpr uint64 mask = 0x00FFFFFF00FFFFFFull;
    uint32 bits = 0;
    for (uint32 y = 0; y < h; ++y, a += pitch, b += pitch)
        for (uint32 i = 0; i < 64; i += 8)
            bits += ZMBVPopCount64((ZMBVLoad64(a + i) ^ ZMBVLoad64(b + i)) & mask);
    return bits;
}

uint32 BlockDiff_8(const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 w, uint32 h) {
    uint32 bits = 0;
    for (uint32 y = 0; y < h; ++y, a += pitch, b += pitch)
        bits += ZMBVDiffBytes(a, b, w, false);
    return bits;
}

uint32 BlockDiff_32(const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 w, uint32 h) {
    uint32 bits = 0;
    for (uint32 y = 0; y < h; ++y, a += pitch, b += pitch)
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
uint32 BlockDiff16_8_SSE2(const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h) {
    __m128i acc = _mm_setzero_si128();
    for (uint32 y = 0; y < h; ++y, a += pitch, b += pitch) {
        const __m128i x = _mm_xor_si128(_mm_loadu_si128((const __m128i*)a), _mm_loadu_si128((const __m128i*)b));
        acc = _mm_add_epi64(acc, ZMBVPopCountSSE2(x));
    }
    return ZMBVSumLanes(acc);
}

uint32 BlockDiff16_32_SSE2(const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h) {
    const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
    __m128i acc = _mm_setzero_si128();
    for (uint32 y = 0; y < h; ++y, a += pitch, b += pitch) {
        for (uint32 i = 0; i < 64; i += 16) {
            const __m128i x =
                _mm_xor_si128(_mm_loadu_si128((const __m128i*)(a + i)), _mm_loadu_si128((const __m128i*)(b + i)));
            acc = _mm_add_epi64(acc, ZMBVPopCountSSE2(_mm_and_si128(x, mask)));
        }
    }
    return ZMBVSumLanes(acc);
}

void ComputeXor16_8_SSE2(uint8* dst, const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h) {
    for (uint32 y = 0; y < h; ++y, a += pitch, b += pitch, dst += 16)
        _mm_storeu_si128((__m128i*)dst,
                         _mm_xor_si128(_mm_loadu_si128((const __m128i*)a), _mm_loadu_si128((const __m128i*)b)));
}

void ComputeXor16_32_SSE2(uint8* dst, const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h) {
    const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
    for (uint32 y = 0; y < h; ++y, a += pitch, b += pitch, dst += 64)
        for (uint32 i = 0; i < 64; i += 16) {
            const __m128i x =
                _mm_xor_si128(_mm_loadu_si128((const __m128i*)(a + i)), _mm_loadu_si128((const __m128i*)(b + i)));
            _mm_storeu_si128((__m128i*)(dst + i), _mm_and_si128(x, mask));
        }
}
#else
uint32 BlockDiff16_8_SSE2(const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h) {
    return BlockDiff16_8(a, b, pitch, h);
}
uint32 BlockDiff16_32_SSE2(const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h) {
    return BlockDiff16_32(a, b, pitch, h);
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
      mDeflate(mCompressed, kKQDeflateChecksum_None, kKQDeflateLevel_Quick) {
    mOutput.reserve((size_t)width * height * (rgb32 ? 8 : 2) + 15);
    const size_t bufferSize = (size_t)mPitch * (height + 32);
    mpCurrent = QVAllocVideoEncoderBytes(bufferSize);
    mpPrevious = QVAllocVideoEncoderBytes(bufferSize);
    const size_t vectors = (size_t)mBlocksX * (mBlocksY + 1) + 1;
    mVectors.resize(vectors, MotionVector{0, 0});
    mPrevVectors.resize(vectors, MotionVector{0, 0});
    const size_t blocks = (size_t)mBlocksX * mBlocksY;
    mScratch.resize(2 * blocks + 2 + (size_t)width * height * mPixelSize);
    mTriedStamps.resize((2 * kZMBVRange + 1) * (2 * kZMBVRange + 1), 0);
}

QVVideoEncoderZMBV::~QVVideoEncoderZMBV() = default;

const uint8* QVVideoEncoderZMBV::Picture(const QVVideoEncoderBytes& buffer) const {
    return buffer.get() + (size_t)mPitch * 16 + 16 * mPixelSize;
}

void QVVideoEncoderZMBV::Compress(const KQPixmap& frame, bool keyFrame, bool encodeAllFrames) {
    std::swap(mpCurrent, mpPrevious);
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
        for (uint32 y = 0; y < mHeight; ++y) {
            uint8* p = (uint8*)dst.data + (size_t)y * mPitch;
            for (uint32 x = 0; x < mWidth; ++x, p += 4)
                p[3] = p[2];
        }
    }

    if (keyFrame)
        CompressIntra8(frame);
    else
        CompressInter8(encodeAllFrames);
}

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
    const uint8 zlibHeader[2] = {0x78, 0xDA};
    mCompressed.Write(zlibHeader, 2);
    mDeflate.Reset(kKQDeflateLevel_Quick);
    if (!mbRGB32) {
        uint8 palette[768] = {};
        if (frame.palette) {
            for (uint32 i = 0; i < 256; ++i) {
                const uint32 c = frame.palette[i];
                palette[3 * i] = (uint8)(c >> 16);
                palette[3 * i + 1] = (uint8)(c >> 8);
                palette[3 * i + 2] = (uint8)c;
            }
        }
        mDeflate.Write(palette, sizeof palette);
    }
    const uint8* row = Picture(mpCurrent);
    for (uint32 y = 0; y < mHeight; ++y, row += mPitch)
        mDeflate.Write(row, (sint32)(mWidth * mPixelSize));
    mDeflate.FlushToByteBoundary();
    SetOutput(header, sizeof header);
}

void QVVideoEncoderZMBV::CompressInter8(bool encodeAllFrames) {
    const bool sse2 = SSE2_enabled;
    const auto diff16 = mbRGB32 ? (sse2 ? nsQVZMBV::BlockDiff16_32_SSE2 : nsQVZMBV::BlockDiff16_32)
                                : (sse2 ? nsQVZMBV::BlockDiff16_8_SSE2 : nsQVZMBV::BlockDiff16_8);
    const auto xor16 = mbRGB32 ? (sse2 ? nsQVZMBV::ComputeXor16_32_SSE2 : nsQVZMBV::ComputeXor16_32)
                               : (sse2 ? nsQVZMBV::ComputeXor16_8_SSE2 : nsQVZMBV::ComputeXor16_8);
    const uint32 blocks = mBlocksX * mBlocksY;
    const uint32 tableSize = (2 * blocks + 3) & ~3u;
    uint8* const table = mScratch.data();
    uint8* data = table + tableSize;
    const uint8* const cur = Picture(mpCurrent);
    const uint8* const prev = Picture(mpPrevious);
    const ptrdiff_t pitch = mPitch;
    bool anything = false;

    for (uint32 by = 0; by < mBlocksY; ++by) {
        const uint32 bh = std::min(kZMBVBlock, mHeight - by * kZMBVBlock);
        for (uint32 bx = 0; bx < mBlocksX; ++bx) {
            const uint32 bw = std::min(kZMBVBlock, mWidth - bx * kZMBVBlock);
            const size_t index = mBlocksX + 1 + (size_t)by * mBlocksX + bx;
            const uint8* block = cur + (size_t)by * kZMBVBlock * pitch + (size_t)bx * kZMBVBlock * mPixelSize;
            const uint8* ref = prev + (size_t)by * kZMBVBlock * pitch + (size_t)bx * kZMBVBlock * mPixelSize;

            auto evaluate = [&](int dx, int dy) {
                const uint8* p = ref + (ptrdiff_t)dy * pitch + (ptrdiff_t)dx * (ptrdiff_t)mPixelSize;
                if (bw == kZMBVBlock)
                    return diff16(block, p, pitch, bh);
                return mbRGB32 ? nsQVZMBV::BlockDiff_32(block, p, pitch, bw, bh)
                               : nsQVZMBV::BlockDiff_8(block, p, pitch, bw, bh);
            };

            ++mSearchStamp;
            if (!mSearchStamp) {
                std::fill(mTriedStamps.begin(), mTriedStamps.end(), 0u);
                mSearchStamp = 1;
            }
            auto tryOnce = [&](int dx, int dy) {
                if (dx < -kZMBVRange || dx > kZMBVRange || dy < -kZMBVRange || dy > kZMBVRange)
                    return false;
                uint32& stamp = mTriedStamps[(size_t)(dy + kZMBVRange) * (2 * kZMBVRange + 1) + (dx + kZMBVRange)];
                if (stamp == mSearchStamp)
                    return false;
                stamp = mSearchStamp;
                return true;
            };

            int bestX = 0, bestY = 0;
            tryOnce(0, 0);
            uint32 best = evaluate(0, 0);
            if (best) {
                const MotionVector candidates[3] = {mVectors[index - 1], mVectors[index - mBlocksX],
                                                    mPrevVectors[index]};
                for (const MotionVector& c : candidates) {
                    if (!tryOnce(c.x, c.y))
                        continue;
                    const uint32 d = evaluate(c.x, c.y);
                    if (d < best) {
                        best = d;
                        bestX = c.x;
                        bestY = c.y;
                        if (!best)
                            break;
                    }
                }
                bool improved = true;
                for (int round = 0; round < kZMBVMaxRounds && best && improved; ++round) {
                    improved = false;
                    const int cx = bestX, cy = bestY;
                    for (const auto& n : kZMBVNeighbours) {
                        const int dx = cx + n[0], dy = cy + n[1];
                        if (!tryOnce(dx, dy))
                            continue;
                        const uint32 d = evaluate(dx, dy);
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

            mVectors[index] = MotionVector{(sint8)bestX, (sint8)bestY};
            const size_t blockIndex = (size_t)by * mBlocksX + bx;
            table[2 * blockIndex] = (uint8)((bestX * 2) | (best ? 1 : 0));
            table[2 * blockIndex + 1] = (uint8)(bestY * 2);
            if (bestX || bestY || best)
                anything = true;
            if (best) {
                const uint8* p = ref + (ptrdiff_t)bestY * pitch + (ptrdiff_t)bestX * (ptrdiff_t)mPixelSize;
                if (bw == kZMBVBlock) {
                    xor16(data, block, p, pitch, bh);
                    data += (size_t)kZMBVBlock * mPixelSize * bh;
                } else {
                    const uint32 rowBytes = bw * mPixelSize;
                    for (uint32 y = 0; y < bh; ++y, data += rowBytes)
                        for (uint32 i = 0; i < rowBytes; ++i)
                            data[i] = block[(size_t)y * pitch + i] ^ p[(size_t)y * pitch + i];
                }
            }
        }
    }
    for (uint32 i = 2 * blocks; i < tableSize; ++i)
        table[i] = 0;

    if (!anything && !encodeAllFrames) {
        mEncodedLength = 0;
        return;
    }
    mCompressed.Clear();
    mDeflate.Write(table, (sint32)(data - table));
    mDeflate.FlushToByteBoundary();
    const uint8 header = 0x00;
    SetOutput(&header, 1);
}

bool QVVideoEncoderZMBV::GetDebugInfo(QVVideoRecordingDebugInfo& info) {
    info.mImageWidth = mWidth;
    info.mImageHeight = mHeight;
    info.mNumBlocksX = mBlocksX;
    info.mNumBlocksY = mBlocksY;
    info.mBlockWidth = kZMBVBlock;
    info.mBlockHeight = kZMBVBlock;
    info.mMotionVectors.assign(mVectors.data() + mBlocksX + 1, (size_t)mBlocksX * mBlocksY);
    return true;
}
