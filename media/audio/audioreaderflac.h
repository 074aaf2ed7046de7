// The FLAC reader: native FLAC streams decoded frame by frame on demand and delivered as 16-bit
// stereo (channels 0 and 1; a mono stream in both). Every frame is checked against its header
// CRC-8 and frame CRC-16, and optionally the whole audio against the MD5 signature. Any defect
// stops decoding with a QVFLACDecodeException; there is no resynchronisation.
#pragma once

#include <media/audio/audioreader.h>

#include <base/exception.h>
#include <core/checksum.h>

#include <span>
#include <vector>

class IKQRandomAccessStream;

class QVFLACDecodeException : public KQException {
public:
    explicit QVFLACDecodeException(const char* message) : KQException(message) {}
};

class QVAudioReaderFLAC final : public IQVAudioReader {
public:
    QVAudioReaderFLAC(IKQRandomAccessStream& stream, bool verifyMD5);

    // Reads the signature and the metadata blocks; the stream stands at its first byte.
    void ParseHeader();

    uint64 GetDataSize() const override { return mDataSize; }
    uint64 GetDataPos() const override { return mBufferOrigin + mReadPos; }
    QVAudioFormatInfo GetFormatInfo() const override { return {mChannels, mSampleRate}; }
    // STREAMINFO's total samples (0 there: not known).
    uint64 GetDeclaredFrames() const override { return mDeclaredFrames; }
    uint32 ReadStereo16(sint16* dst, uint32 count) override;

    // Bits are counted back from the end of the input the reader owns: negative while bits
    // remain; a read of n bits needs no refill while pos + n <= 0.
    struct BitReader {
        sint32 mBitPos;
        const uint8* mpEnd;
        QVAudioReaderFLAC* mpReader;
    };

    static constexpr uint32 kReadSize = 65536;
    static constexpr uint32 kKeep = 16;

private:
    bool ParseFrame();
    bool TryRead(void* dst, uint32 n);
    void Read(void* dst, uint32 n);

public:
    // More input for the bit reader: the new position (rebased) and end.
    std::pair<sint32, const uint8*> Refill(sint32 pos);

private:
    void UpdateCRC16(const uint8* p, size_t n);
    void VerifyBlock();
    void VerifyEnd();

    void ParseSubFrame(BitReader& br, std::span<sint32> samples, uint32 sampleBits);
    void ParseFixedSubFrame(BitReader& br, std::span<sint32> samples, uint32 width, uint32 order);
    void ParseLPCSubFrame(BitReader& br, std::span<sint32> samples, uint32 width, uint32 order);
    void ParseResiduals(BitReader& br, std::span<sint32> samples, uint32 order);

    static void DecodeLeftDiff(std::span<sint32> left, std::span<sint32> side);
    static void DecodeDiffRight(std::span<sint32> side, std::span<sint32> right);
    static void DecodeMidSide(std::span<sint32> mid, std::span<sint32> side);

    IKQRandomAccessStream& mStream;
    uint32 mReadPos = 0;
    uint32 mBufferLength = 0;
    uint64 mBufferOrigin = 0;
    uint32 mCRCWindowStart = 0;
    uint16 mFrameCRC = 0;
    bool mbCRCActive = false;
    bool mbVerify;
    bool mbEnded = false;
    uint32 mSampleRate = 0;
    uint32 mChannels = 0;
    uint32 mBitsPerSample = 0;
    uint64 mDeclaredFrames = 0;
    uint64 mDataSize = 0;
    uint32 mBlockSize = 0;
    uint32 mBlockPos = 0;
    std::vector<sint32> mSamples;
    QVMD5Digest mExpectedMD5{};
    QVMD5Engine mMD5;
    alignas(16) uint8 mBuffer[kKeep + kReadSize + 8];
};

// A reader over a stream standing at its first byte, owned by the caller; throws
// QVFLACDecodeException when the metadata cannot be read.
IQVAudioReader* QVCreateAudioReaderFLAC(IKQRandomAccessStream& stream, bool verifyMD5);

// The frame CRC-16 (x^16 + x^15 + x^2 + 1) by table, and by carry-less multiplication as the
// remainder (r x^8n + M) mod G; both are 0 after an intact frame's footer. n > 0.
uint16 QVFLACUpdateCRC16_Scalar(uint16 crc, const void* p, size_t n);
uint16 QVFLACUpdateCRC16_PCMUL(uint16 r, const void* p, size_t n);

// Vector LPC reconstruction of one subframe, orders 2 to 16 (others do nothing): samples[order +
// i] += prediction >> shift for i < count, coefs reversed (coefs[0] weighs the oldest sample).
// Narrow: samples of at most 16 bits whose sums 32 bits hold, the same results as the scalar
// 32-bit loop; the SSE2 and SSSE3 forms agree. Medium (SSSE3): samples of at most 24 bits and
// coefficient magnitudes summing to at most 2^19, the same results as the scalar 64-bit loop.
// The scalar reconstruction, one loop per order 1 to 32: 32-bit wrapping sums (narrow) or exact
// 64-bit ones (wide).
void QVFLACReconstructLPC_Scalar(sint32* samples, uint32 count, const sint32* coefs, int shift, int order, bool wide);
void QVFLACReconstructLPC_Narrow_SSE2(sint32* samples, uint32 count, const sint32* coefs, int shift, int order);
void QVFLACReconstructLPC_Narrow_SSSE3(sint32* samples, uint32 count, const sint32* coefs, int shift, int order);
void QVFLACReconstructLPC_Medium_SSSE3(sint32* samples, uint32 count, const sint32* coefs, int shift, int order);
