// FLAC stream and frame layer: metadata, input buffering, frame headers, channel decorrelation,
// the frame checksums, MD5 verification and the conversion to 16-bit stereo.
#include <media/audio/audioreaderflac.h>

#include <base/cpufeatures.h>
#include <base/stream.h>

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace {

constexpr std::array<uint8, 256> MakeCRC8Table() {
    std::array<uint8, 256> t{};
    for (uint32 i = 0; i < 256; ++i) {
        uint32 c = i;
        for (int b = 0; b < 8; ++b)
            c = (c & 0x80) ? ((c << 1) ^ 0x07) : (c << 1);
        t[i] = (uint8)c;
    }
    return t;
}

// [0]: one byte; [1]: a byte followed by a zero byte (two steps at once).
constexpr std::array<std::array<uint16, 256>, 2> MakeCRC16Tables() {
    std::array<std::array<uint16, 256>, 2> t{};
    for (uint32 i = 0; i < 256; ++i) {
        uint32 c = i << 8;
        for (int b = 0; b < 8; ++b)
            c = (c & 0x8000) ? ((c << 1) ^ 0x8005) : (c << 1);
        t[0][i] = (uint16)c;
    }
    for (uint32 i = 0; i < 256; ++i)
        t[1][i] = (uint16)((t[0][i] << 8) ^ t[0][t[0][i] >> 8]);
    return t;
}

constexpr std::array<uint8, 256> kCRC8Table = MakeCRC8Table();
constexpr std::array<std::array<uint16, 256>, 2> kCRC16x2Table = MakeCRC16Tables();

uint8 ComputeCRC8(const uint8* p, size_t n) {
    uint8 c = 0;
    for (size_t i = 0; i < n; ++i)
        c = kCRC8Table[c ^ p[i]];
    return c;
}

// floor(x^80 / G) without its x^64 term, for the Barrett reduction of 80-bit values.
constexpr uint64 MakeBarrettConstant() {
    // Long division of x^80 by G = x^16 + 0x8005; the quotient has degree 64.
    unsigned __int128 rem = (unsigned __int128)1 << 80;
    unsigned __int128 quot = 0;
    for (int bit = 80; bit >= 16; --bit) {
        if ((rem >> bit) & 1) {
            quot |= (unsigned __int128)1 << (bit - 16);
            rem ^= ((unsigned __int128)0x18005) << (bit - 16);
        }
    }
    return (uint64)quot;
}

constexpr uint64 kCRC16BarrettMu = MakeBarrettConstant();

__attribute__((target("pclmul,sse4.1"))) uint16 ReduceCRC16(unsigned __int128 v) {
    // v has degree below 80: q = floor(v / G) = A + hi(A mu) with A = floor(v / x^16), and the
    // remainder is the low 16 bits of v - q G.
    const uint64 a = (uint64)(v >> 16);
    const __m128i av = _mm_cvtsi64_si128((long long)a);
    const __m128i prod = _mm_clmulepi64_si128(av, _mm_cvtsi64_si128((long long)kCRC16BarrettMu), 0x00);
    const uint64 q = a ^ (uint64)_mm_extract_epi64(prod, 1);
    const __m128i qg = _mm_clmulepi64_si128(_mm_cvtsi64_si128((long long)q), _mm_cvtsi64_si128(0x8005), 0x00);
    return (uint16)((uint64)v ^ (uint64)_mm_cvtsi128_si64(qg));
}

}  // namespace

uint16 QVFLACUpdateCRC16_Scalar(uint16 crc, const void* p, size_t n) {
    const uint8* s = (const uint8*)p;
    if (((uintptr_t)s & 1) && n) {
        crc = (uint16)((crc << 8) ^ kCRC16x2Table[0][(crc >> 8) ^ *s++]);
        --n;
    }
    for (; n >= 2; n -= 2, s += 2)
        crc = (uint16)(kCRC16x2Table[1][(crc >> 8) ^ s[0]] ^ kCRC16x2Table[0][(crc & 0xFF) ^ s[1]]);
    if (n)
        crc = (uint16)((crc << 8) ^ kCRC16x2Table[0][(crc >> 8) ^ *s]);
    return crc;
}

__attribute__((target("pclmul,sse4.1"))) uint16 QVFLACUpdateCRC16_PCMUL(uint16 r, const void* p, size_t n) {
    const uint8* s = (const uint8*)p;
    while (n) {
        const size_t m = std::min<size_t>(n, 8);
        uint64 c = 0;
        for (size_t i = 0; i < m; ++i)
            c = (c << 8) | s[i];
        r = ReduceCRC16(((unsigned __int128)r << (8 * m)) | c);
        s += m;
        n -= m;
    }
    return r;
}

QVAudioReaderFLAC::QVAudioReaderFLAC(IKQRandomAccessStream& stream, bool verifyMD5)
    : mStream(stream), mbVerify(verifyMD5), mDataSize((uint64)std::max<sint64>(0, stream.Length())) {
    memset(mBuffer, 0, sizeof mBuffer);
}

bool QVAudioReaderFLAC::TryRead(void* dst, uint32 n) {
    uint8* out = (uint8*)dst;
    while (n) {
        if (mReadPos >= mBufferLength) {
            if (mbCRCActive && mBufferLength > mCRCWindowStart)
                UpdateCRC16(mBuffer + mCRCWindowStart, mBufferLength - mCRCWindowStart);
            mBufferOrigin += mBufferLength;
            mReadPos = 0;
            mCRCWindowStart = 0;
            const sint32 got = mStream.ReadData(mBuffer, (sint32)kReadSize);
            mBufferLength = got > 0 ? (uint32)got : 0;
            memset(mBuffer + mBufferLength, 0, 8);
            if (!mBufferLength)
                return false;
        }
        const uint32 take = std::min(n, mBufferLength - mReadPos);
        if (out) {
            memcpy(out, mBuffer + mReadPos, take);
            out += take;
        }
        mReadPos += take;
        n -= take;
    }
    return true;
}

void QVAudioReaderFLAC::Read(void* dst, uint32 n) {
    if (!TryRead(dst, n))
        throw QVFLACDecodeException("Unexpected end of file.");
}

std::pair<sint32, const uint8*> QVAudioReaderFLAC::Refill(sint32 pos) {
    if (mReadPos < mBufferLength) {
        const uint32 handed = mBufferLength - mReadPos;
        mReadPos = mBufferLength;
        return {pos - (sint32)(8 * handed), mBuffer + mBufferLength};
    }

    // Keep the last bytes, which the bit reader may still need, in front of the new data.
    const uint32 keep = std::min(mBufferLength, kKeep);
    const uint32 keptFrom = mBufferLength - keep;
    if (mbCRCActive) {
        if (mCRCWindowStart < keptFrom) {
            UpdateCRC16(mBuffer + mCRCWindowStart, keptFrom - mCRCWindowStart);
            mCRCWindowStart = kKeep - keep;
        } else {
            mCRCWindowStart = mCRCWindowStart - keptFrom + (kKeep - keep);
        }
    }
    memmove(mBuffer + kKeep - keep, mBuffer + keptFrom, keep);
    mBufferOrigin += (uint64)mBufferLength - kKeep;
    mReadPos = kKeep;
    const sint32 got = mStream.ReadData(mBuffer + kKeep, (sint32)kReadSize);
    if (got < 1) {
        mBufferLength = kKeep;
        throw QVFLACDecodeException("Unexpected end of file.");
    }
    mBufferLength = kKeep + (uint32)got;
    memset(mBuffer + mBufferLength, 0, 8);
    mReadPos = mBufferLength;
    return {pos - 8 * got, mBuffer + mBufferLength};
}

void QVAudioReaderFLAC::UpdateCRC16(const uint8* p, size_t n) {
    if (g_lCPUExtensionsEnabled & kKQCPUExtCLMUL)
        mFrameCRC = QVFLACUpdateCRC16_PCMUL(mFrameCRC, p, n);
    else
        mFrameCRC = QVFLACUpdateCRC16_Scalar(mFrameCRC, p, n);
}

void QVAudioReaderFLAC::ParseHeader() {
    uint8 sig[4];
    Read(sig, 4);
    if (memcmp(sig, "fLaC", 4) != 0)
        throw QVFLACDecodeException("The FLAC signature was not found at the beginning of the file.");

    for (;;) {
        uint8 h[4];
        Read(h, 4);
        const uint32 type = h[0] & 0x7F;
        const uint32 len = ((uint32)h[1] << 16) | ((uint32)h[2] << 8) | h[3];
        if (type == 0) {
            if (len != 34)
                throw QVFLACDecodeException("Unexpected length of STREAMINFO metadata.");
            uint8 si[34];
            Read(si, 34);
            mSampleRate = ((uint32)si[10] << 12) | ((uint32)si[11] << 4) | (si[12] >> 4);
            if (!mSampleRate)
                throw QVFLACDecodeException("Invalid sample rate in STREAMINFO metadata.");
            mChannels = ((si[12] >> 1) & 7) + 1;
            mBitsPerSample = (((si[12] & 1) << 4) | (si[13] >> 4)) + 1;
            mDeclaredFrames = ((uint64)(si[13] & 15) << 32) | ((uint32)si[14] << 24) | ((uint32)si[15] << 16) |
                              ((uint32)si[16] << 8) | si[17];
            if (mBitsPerSample > 24)
                throw QVFLACDecodeException("Unsupported bit depth in STREAMINFO metadata (>24 bits per sample).");
            memcpy(mExpectedMD5.data(), si + 18, 16);
        } else {
            Read(nullptr, len);
        }
        if (h[0] & 0x80)
            break;
    }
}

bool QVAudioReaderFLAC::ParseFrame() {
    if (mbEnded)
        return false;

    mCRCWindowStart = mReadPos;
    mFrameCRC = 0;
    mbCRCActive = true;

    uint8 h[16];
    if (!TryRead(h, 1)) {
        mbEnded = true;
        mbCRCActive = false;
        if (mbVerify)
            VerifyEnd();
        return false;
    }
    Read(h + 1, 4);
    if (h[0] != 0xFF || (h[1] & 0xFE) != 0xF8)
        throw QVFLACDecodeException("An invalid frame header was encountered.");

    uint32 len = 5;
    const uint8 lead = h[4];
    if (lead == 0xFF || (lead >= 0x80 && lead < 0xC0))
        throw QVFLACDecodeException("An invalid sample/block number was found in a frame header.");
    if (lead >= 0xC0) {
        const uint32 extra = (uint32)__builtin_clz(~((uint32)lead << 24)) - 1;
        Read(h + len, extra);
        len += extra;
    }

    const uint32 sizeCode = h[2] >> 4;
    const uint32 rateCode = h[2] & 15;
    uint32 blockSize = 0;
    if (sizeCode == 0) {
        // Reserved: no encoder writes it, and a block of no samples is never meant.
        throw QVFLACDecodeException("An invalid frame header was encountered.");
    } else if (sizeCode == 1) {
        blockSize = 192;
    } else if (sizeCode <= 5) {
        blockSize = 576u << (sizeCode - 2);
    } else if (sizeCode == 6) {
        Read(h + len, 1);
        blockSize = h[len] + 1u;
        len += 1;
    } else if (sizeCode == 7) {
        Read(h + len, 2);
        blockSize = (((uint32)h[len] << 8) | h[len + 1]) + 1u;
        len += 2;
    } else {
        blockSize = 256u << (sizeCode - 8);
    }

    static constexpr uint32 kRates[12] = {0, 88200, 176400, 192000, 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
    uint32 rate = 0;
    if (rateCode == 0) {
        rate = mSampleRate;
    } else if (rateCode < 12) {
        rate = kRates[rateCode];
    } else if (rateCode == 12) {
        Read(h + len, 1);
        rate = h[len] * 1000u;
        len += 1;
    } else if (rateCode < 15) {
        Read(h + len, 2);
        rate = ((uint32)h[len] << 8) | h[len + 1];
        if (rateCode == 14)
            rate *= 10;
        len += 2;
    }
    if (!rate)
        throw QVFLACDecodeException("An invalid sample rate was found in a frame header.");
    if (rate != mSampleRate)
        throw QVFLACDecodeException("A frame header was found with a different sample rate than in the stream info.");

    const uint32 assignment = h[3] >> 4;
    if (assignment >= 11)
        throw QVFLACDecodeException("An invalid channel assignment was found in a frame header.");
    const uint32 channels = assignment < 8 ? assignment + 1 : 2;
    if (channels != mChannels)
        throw QVFLACDecodeException("A frame header was found with a different channel count than in the stream info.");
    const uint32 bitsCode = (h[3] >> 1) & 7;
    if (bitsCode == 3 || bitsCode == 7)
        throw QVFLACDecodeException("An invalid sample size code was found in a frame header.");
    static constexpr uint32 kBits[8] = {0, 8, 12, 0, 16, 20, 24, 0};
    const uint32 bits = bitsCode ? kBits[bitsCode] : mBitsPerSample;
    if (bits != mBitsPerSample)
        throw QVFLACDecodeException("A frame header was found with a different sample size than in the stream info.");

    uint8 crc8;
    Read(&crc8, 1);
    if (ComputeCRC8(h, len) != crc8)
        throw QVFLACDecodeException("CRC error occurred in frame header.");

    mBlockSize = blockSize;
    mBlockPos = 0;
    mSamples.resize((size_t)channels * blockSize + 3);
    memset(mBuffer + mBufferLength, 0, 8);

    BitReader br{0, mBuffer + mReadPos, this};
    for (uint32 ch = 0; ch < channels; ++ch) {
        const bool side = (assignment == 8 && ch == 1) || (assignment == 9 && ch == 0) || (assignment == 10 && ch == 1);
        ParseSubFrame(br, std::span<sint32>(mSamples.data() + (size_t)ch * blockSize, blockSize), bits + (side ? 1 : 0));
    }

    const std::span<sint32> c0(mSamples.data(), blockSize);
    const std::span<sint32> c1(mSamples.data() + (channels > 1 ? blockSize : 0), blockSize);
    if (assignment == 8)
        DecodeLeftDiff(c0, c1);
    else if (assignment == 9)
        DecodeDiffRight(c0, c1);
    else if (assignment == 10)
        DecodeMidSide(c0, c1);

    // Hand back the whole bytes the subframes did not reach; fill bits are ignored.
    mReadPos = (uint32)(br.mpEnd - mBuffer) - (uint32)((-br.mBitPos) >> 3);

    Read(nullptr, 2);
    if (mReadPos > mCRCWindowStart)
        UpdateCRC16(mBuffer + mCRCWindowStart, mReadPos - mCRCWindowStart);
    if (mFrameCRC != 0)
        throw QVFLACDecodeException("Checksum error detected on frame data.");
    mbCRCActive = false;

    if (mbVerify)
        VerifyBlock();
    return true;
}

void QVAudioReaderFLAC::DecodeLeftDiff(std::span<sint32> left, std::span<sint32> side) {
    for (size_t i = 0; i < left.size(); ++i)
        side[i] = (sint32)((uint32)left[i] - (uint32)side[i]);
}

void QVAudioReaderFLAC::DecodeDiffRight(std::span<sint32> side, std::span<sint32> right) {
    for (size_t i = 0; i < side.size(); ++i)
        side[i] = (sint32)((uint32)side[i] + (uint32)right[i]);
}

void QVAudioReaderFLAC::DecodeMidSide(std::span<sint32> mid, std::span<sint32> side) {
    for (size_t i = 0; i < mid.size(); ++i) {
        const sint32 m = mid[i];
        const sint32 s = side[i];
        mid[i] = (sint32)((uint32)m + (uint32)((sint32)((uint32)s + 1) >> 1));
        side[i] = (sint32)((uint32)m - (uint32)(s >> 1));
    }
}

void QVAudioReaderFLAC::VerifyBlock() {
    const uint32 bytes = (mBitsPerSample + 7) / 8;
    const uint32 framesPerChunk = 512 / mChannels;
    uint8 buf[512 * 3];
    for (uint32 start = 0; start < mBlockSize; start += framesPerChunk) {
        const uint32 n = std::min(framesPerChunk, mBlockSize - start);
        uint8* p = buf;
        for (uint32 i = start; i < start + n; ++i) {
            for (uint32 ch = 0; ch < mChannels; ++ch) {
                const uint32 v = (uint32)mSamples[(size_t)ch * mBlockSize + i];
                for (uint32 b = 0; b < bytes; ++b)
                    *p++ = (uint8)(v >> (8 * b));
            }
        }
        mMD5.Update(buf, (size_t)(p - buf));
    }
}

void QVAudioReaderFLAC::VerifyEnd() {
    const QVMD5Digest digest = mMD5.Finalize();
    const QVMD5Digest zero{};
    if (mExpectedMD5 != zero && mExpectedMD5 != digest)
        throw QVFLACDecodeException("A decoding error was detected by a checksum mismatch.");
}

uint32 QVAudioReaderFLAC::ReadStereo16(sint16* dst, uint32 count) {
    uint32 written = 0;
    const uint32 bits = mBitsPerSample;
    while (written < count) {
        if (mBlockPos >= mBlockSize) {
            if (!ParseFrame())
                break;
            continue;
        }
        const uint32 n = std::min(mBlockSize - mBlockPos, count - written);
        const sint32* l = mSamples.data() + mBlockPos;
        const sint32* r = mSamples.data() + (mChannels > 1 ? mBlockSize : 0) + mBlockPos;
        sint16* out = dst + 2 * written;
        uint32 i = 0;
#if defined(__SSE2__)
        if (SSE2_enabled) {
            // Four pairs per half step: shifted, interleaved, cut to their low 16 bits.
            const __m128i right = _mm_cvtsi32_si128(bits > 16 ? (int)(bits - 16) : 0);
            const __m128i left = _mm_cvtsi32_si128(bits < 16 ? (int)(16 - bits) : 0);
            const auto low16 = [](__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); };
            const auto four = [&](const sint32* a, const sint32* b, sint16* o) {
                const __m128i x = _mm_sll_epi32(_mm_sra_epi32(_mm_loadu_si128((const __m128i*)a), right), left);
                const __m128i y = _mm_sll_epi32(_mm_sra_epi32(_mm_loadu_si128((const __m128i*)b), right), left);
                const __m128i pairs01 = low16(_mm_unpacklo_epi32(x, y)), pairs23 = low16(_mm_unpackhi_epi32(x, y));
                _mm_storeu_si128((__m128i*)o, _mm_packs_epi32(pairs01, pairs23));
            };
            for (; i + 8 <= n; i += 8) {
                four(l + i, r + i, out + 2 * i);
                four(l + i + 4, r + i + 4, out + 2 * i + 8);
            }
        }
#endif
        if (bits > 16) {
            const uint32 s = bits - 16;
            for (; i < n; ++i) {
                out[2 * i] = (sint16)(l[i] >> s);
                out[2 * i + 1] = (sint16)(r[i] >> s);
            }
        } else {
            const uint32 s = 16 - bits;
            for (; i < n; ++i) {
                out[2 * i] = (sint16)(uint16)((uint32)l[i] << s);
                out[2 * i + 1] = (sint16)(uint16)((uint32)r[i] << s);
            }
        }
        mBlockPos += n;
        written += n;
    }
    return written;
}

IQVAudioReader* QVCreateAudioReaderFLAC(IKQRandomAccessStream& stream, bool verifyMD5) {
    std::unique_ptr<QVAudioReaderFLAC> reader(new QVAudioReaderFLAC(stream, verifyMD5));
    reader->ParseHeader();
    return reader.release();
}
