// The video encoders of the recorder: each turns one frame into the data of one AVI video
// chunk. Uncompressed bitmaps ("DIB "), 8-bit run-length bitmaps ("mrle") and ZMBV ("ZMBV",
// zlib-compressed 16 x 16 motion blocks). Each keeps the previous frame, so that an unchanged
// frame can come out empty.
#pragma once

#include <base/deflatestream.h>
#include <base/stream.h>
#include <base/vector.h>
#include <pixmap/pixmap.h>

#include <cstdint>
#include <memory>

struct QVVideoRecordingDebugInfo {
    struct MotionVector {
        sint8 x;
        sint8 y;
    };

    uint32 mImageWidth = 0;
    uint32 mImageHeight = 0;
    float mPlacementLeft = 0;
    float mPlacementTop = 0;
    float mPlacementRight = 0;
    float mPlacementBottom = 0;
    uint32 mNumBlocksX = 0;
    uint32 mNumBlocksY = 0;
    uint32 mBlockWidth = 0;
    uint32 mBlockHeight = 0;
    kqfastvector<MotionVector> mMotionVectors;
};

class IQVVideoEncoder {
public:
    virtual ~IQVVideoEncoder() = default;

    // The first frame must be a key frame. Without encodeAllFrames a frame equal to the
    // previous one comes out as zero bytes.
    virtual void Compress(const KQPixmap& frame, bool keyFrame, bool encodeAllFrames) = 0;
    // Valid until the next Compress.
    virtual uint32 GetEncodedLength() const = 0;
    virtual const void* GetEncodedData() const = 0;
    virtual bool GetDebugInfo(QVVideoRecordingDebugInfo&) { return false; }
};

// Aligned byte storage that the encoders keep for the whole recording.
using QVVideoEncoderBytes = std::unique_ptr<uint8[], void (*)(void*)>;
// 16-byte aligned, zero-filled.
QVVideoEncoderBytes QVAllocVideoEncoderBytes(size_t size);

class QVVideoEncoderRaw final : public IQVVideoEncoder {
public:
    // format is kKQPixmapFormat_Pal8 or kKQPixmapFormat_RGB888.
    QVVideoEncoderRaw(uint32 width, uint32 height, int format);

    void Compress(const KQPixmap& frame, bool keyFrame, bool encodeAllFrames) override;
    uint32 GetEncodedLength() const override { return mEncodedLength; }
    const void* GetEncodedData() const override { return mpCurrent.get(); }

private:
    KQPixmapLayout mLayout;
    uint32 mFrameSize;
    QVVideoEncoderBytes mpCurrent;
    QVVideoEncoderBytes mpPrevious;
    uint32 mEncodedLength = 0;
};

class QVVideoEncoderRLE final : public IQVVideoEncoder {
public:
    QVVideoEncoderRLE(uint32 width, uint32 height);

    void Compress(const KQPixmap& frame, bool keyFrame, bool encodeAllFrames) override;
    uint32 GetEncodedLength() const override { return mEncodedLength; }
    const void* GetEncodedData() const override { return mOutput.data(); }

    // The largest output a frame of this size can produce.
    static size_t GetWorstCaseSize(uint32 width, uint32 height);

private:
    void CompressIntra8();
    void CompressInter8(bool encodeAllFrames);

    uint32 mWidth;
    uint32 mHeight;
    kqfastvector<uint8> mOutput;
    uint32 mEncodedLength = 0;
    KQPixmapBuffer mCurrent;
    KQPixmapBuffer mPrevious;
};

class QVVideoEncoderZMBV final : public IQVVideoEncoder {
public:
    QVVideoEncoderZMBV(uint32 width, uint32 height, bool rgb32);
    ~QVVideoEncoderZMBV() override;

    void Compress(const KQPixmap& frame, bool keyFrame, bool encodeAllFrames) override;
    uint32 GetEncodedLength() const override { return mEncodedLength; }
    const void* GetEncodedData() const override { return mOutput.data() + mEncodedOffset; }
    bool GetDebugInfo(QVVideoRecordingDebugInfo& info) override;

private:
    using MotionVector = QVVideoRecordingDebugInfo::MotionVector;

    void CompressIntra8(const KQPixmap& frame);
    void CompressInter8(bool encodeAllFrames);
    void SetOutput(const uint8* header, uint32 headerLength);
    const uint8* Picture(const QVVideoEncoderBytes& buffer) const;

    uint32 mWidth;
    uint32 mHeight;
    bool mbRGB32;
    uint32 mPixelSize;
    uint32 mPitch;
    uint32 mBlocksX;
    uint32 mBlocksY;
    kqfastvector<uint8> mOutput;
    uint32 mEncodedOffset = 0;
    uint32 mEncodedLength = 0;
    QVVideoEncoderBytes mpCurrent;
    QVVideoEncoderBytes mpPrevious;
    kqfastvector<MotionVector> mVectors;
    kqfastvector<MotionVector> mPrevVectors;
    kqfastvector<uint8> mScratch;        // vector table and block data of an inter frame
    kqfastvector<uint32> mTriedStamps;   // per candidate vector: the last search that tried it
    uint32 mSearchStamp = 0;
    KQMemoryBufferStream mCompressed;
    KQDeflateStream mDeflate;
};

// Block difference (bits that differ) and XOR routines of the ZMBV encoder. The 16 forms take
// blocks 16 pixels wide; the narrow forms count only w pixels. pitch is in bytes. The count
// stops once it reaches limit: a result below limit is exact, any other is at or above it.
namespace nsQVZMBV {
uint32 BlockDiff16_8(const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h, uint32 limit = UINT32_MAX);
uint32 BlockDiff16_8_SSE2(const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h, uint32 limit = UINT32_MAX);
uint32 BlockDiff16_32(const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h, uint32 limit = UINT32_MAX);
uint32 BlockDiff16_32_SSE2(const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h, uint32 limit = UINT32_MAX);
// With the SSSE3 or AVX2 extension enabled (the same results).
uint32 BlockDiff16_8_SSSE3(const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h, uint32 limit = UINT32_MAX);
uint32 BlockDiff16_32_SSSE3(const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h, uint32 limit = UINT32_MAX);
uint32 BlockDiff16_32_AVX2(const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h, uint32 limit = UINT32_MAX);
uint32 BlockDiff_8(const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 w, uint32 h, uint32 limit = UINT32_MAX);
uint32 BlockDiff_32(const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 w, uint32 h, uint32 limit = UINT32_MAX);
// Writes h rows of 16 pixels of a XOR b to dst (packed); the 32-bit forms write byte 3 as 0.
void ComputeXor16_8(uint8* dst, const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h);
void ComputeXor16_8_SSE2(uint8* dst, const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h);
void ComputeXor16_32(uint8* dst, const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h);
void ComputeXor16_32_SSE2(uint8* dst, const uint8* a, const uint8* b, ptrdiff_t pitch, uint32 h);
}  // namespace nsQVZMBV
