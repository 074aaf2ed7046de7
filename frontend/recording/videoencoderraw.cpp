/*
 * Copies each frame into a vertically flipped bitmap and hands out that buffer itself as the
 * encoded data. Two buffers swap roles with each Compress, so the new frame can be compared with
 * the one before it.
 */
#include <frontend/recording/videoencoder.h>

#include <base/memory.h>
#include <pixmap/blt.h>

#include <cstring>
#include <utility>

QVVideoEncoderBytes QVAllocVideoEncoderBytes(size_t size) {
    QVVideoEncoderBytes p((uint8*)KQAlignedMallocThrow(size ? size : 1, 16), KQAlignedFree);
    memset(p.get(), 0, size);
    return p;
}

QVVideoEncoderRaw::QVVideoEncoderRaw(uint32 width, uint32 height, int format)
    : mpCurrent(nullptr, KQAlignedFree), mpPrevious(nullptr, KQAlignedFree) {
    mFrameSize = (uint32)KQPixmapCreateLinearLayout(mLayout, format, (int)width, (int)height, 4);
    KQPixmapLayoutFlipV(mLayout);
    mpCurrent = QVAllocVideoEncoderBytes(mFrameSize);
    mpPrevious = QVAllocVideoEncoderBytes(mFrameSize);
}

void QVVideoEncoderRaw::Compress(const KQPixmap& frame, bool keyFrame, bool encodeAllFrames) {
    // mpCurrent now holds the frame before last, which the blit overwrites.
    std::swap(mpCurrent, mpPrevious);

    KQPixmap dst{};
    dst.data = mpCurrent.get() + mLayout.data;
    dst.palette = frame.palette;
    dst.width = mLayout.width;
    dst.height = mLayout.height;
    dst.pitch = mLayout.pitch;
    dst.format = mLayout.format;
    KQPixmapBlt(dst, frame);

    mEncodedLength = mFrameSize;
    if (!keyFrame && !encodeAllFrames) {
        // Only pixel bytes are compared, not row padding: 5 RGB888 pixels take 15 bytes of a
        // 16-byte row.
        const size_t rowBytes = (size_t)mLayout.width * (mLayout.format == kKQPixmapFormat_Pal8 ? 1 : 3);
        const ptrdiff_t rowStep = mLayout.pitch < 0 ? -mLayout.pitch : mLayout.pitch;
        for (sint32 y = 0; y < mLayout.height; ++y) {
            const size_t offset = (size_t)(rowStep * y);
            // One differing row is enough: the full length set above stands.
            if (memcmp(mpCurrent.get() + offset, mpPrevious.get() + offset, rowBytes))
                return;
        }
        mEncodedLength = 0;
    }
}
