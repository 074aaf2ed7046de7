/*
 * Gathers small writes in a block buffer and sends large ones straight through, flushing first so
 * the bytes stay in order.
 */
#include <machine/music/recorderfile.h>

#include <cstring>

void QVRecorderFile::Append(const void* data, uint32 n) {
    const uint8* src = (const uint8*)data;
    if (n <= kBufferSize - mBuffered) {
        memcpy(mBuffer + mBuffered, src, n);
        mBuffered += n;
        return;
    }
    const uint32 fill = kBufferSize - mBuffered;
    memcpy(mBuffer + mBuffered, src, fill);
    mBuffered = kBufferSize;
    src += fill;
    n -= fill;
    Flush();
    // With 4000 bytes buffered, appending 10000 fills 96, writes 8192 directly and keeps 1712.
    const uint32 direct = n & ~(kBufferSize - 1);
    if (direct) {
        mFile.write(src, (sint32)direct);
        mWritten += direct;
        src += direct;
        n -= direct;
    }
    memcpy(mBuffer, src, n);
    mBuffered = n;
}

void QVRecorderFile::Flush() {
    if (!mBuffered)
        return;
    const uint32 n = mBuffered;
    // Cleared first, so a write that throws isn't repeated later.
    mBuffered = 0;
    mFile.write(mBuffer, (sint32)n);
    mWritten += n;
}
