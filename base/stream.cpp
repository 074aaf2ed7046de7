/*
 * Implements file access by plain forwarding, memory access by bounded copies, and buffering in
 * front of another stream. The memory streams keep their position within their length, and their
 * copy and seek code relies on that. In the buffered readers the source stands at mBasePos + mFill
 * while callers see mBasePos + mReadIndex, so moving the source from outside puts the two out of
 * step. The writer collects bytes from mBasePos onward and hands them to the target when a write
 * does not fit, on Flush, on a move to another position, or in the destructor.
 */
#include <base/stream.h>

#include <base/exception.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The result comes from malloc, so the owning classes must release it with free, not delete[].
uint8* AllocBuffer(size_t size) {
    // A zero-sized buffer is legal; malloc(0) may return null, which is not a failure.
    uint8* p = (uint8*)malloc(size ? size : 1);
    if (!p)
        throw KQAllocationFailedException(size);
    return p;
}

// Copies min(n, length - pos) bytes and advances pos; returns the count.
sint32 CopyOut(void* dst, sint32 n, const uint8* data, uint64 length, uint64& pos) {
    // Testing pos against length first keeps the unsigned subtraction below from wrapping.
    if (n <= 0 || pos >= length)
        return 0;
    uint64 avail = length - pos;
    // The narrowing cast is reached only when avail is below n, so it fits. With length 10, pos 8
    // and n 5 the count is 2.
    const sint32 count = avail < (uint64)n ? (sint32)avail : n;
    memcpy(dst, data + pos, (size_t)count);
    pos += (uint64)count;
    return count;
}

}  // namespace

// --- KQFileStream

const wchar_t* KQFileStream::GetNameForError() {
    const wchar_t* path = getPath();
    // ThrowReadError passes this name to %ls, so a null path needs a printable substitute.
    return path ? path : L"<unknown>";
}

sint64 KQFileStream::Pos() { return tell(); }
void KQFileStream::Read(void* buffer, sint32 n) { read(buffer, n); }
sint32 KQFileStream::ReadData(void* buffer, sint32 n) { return readData(buffer, n); }
void KQFileStream::Write(const void* buffer, sint32 n) { write(buffer, n); }
sint64 KQFileStream::Length() { return size(); }
void KQFileStream::Seek(sint64 pos) { seek(pos, nsKQFile::kSeekStart); }

// --- KQMemoryStream

KQMemoryStream::KQMemoryStream(const void* data, uint32 length) : mpData((const uint8*)data), mLength(length) {}

const wchar_t* KQMemoryStream::GetNameForError() {
    return L"memory stream";
}

sint32 KQMemoryStream::ReadData(void* buffer, sint32 n) {
    uint64 pos = mPos;
    const sint32 count = CopyOut(buffer, n, mpData, mLength, pos);
    // CopyOut stops at mLength, which is 32-bit, so narrowing the position back loses nothing.
    mPos = (uint32)pos;
    return count;
}

// A short read has already consumed the remaining bytes when the exception is thrown. A negative n
// also throws, because ReadData returns 0 for it.
void KQMemoryStream::Read(void* buffer, sint32 n) {
    if (ReadData(buffer, n) != n)
        throw KQIOReadPastEOFException();
}

void KQMemoryStream::Write(const void*, sint32) {
    throw KQException("Memory streams are read-only.");
}

void KQMemoryStream::Seek(sint64 pos) {
    if (pos < 0 || pos > (sint64)mLength)
        throw KQException("Invalid seek position");
    mPos = (uint32)pos;
}

// --- KQMemoryBufferStream

const wchar_t* KQMemoryBufferStream::GetNameForError() {
    return L"memory buffer stream";
}

sint32 KQMemoryBufferStream::ReadData(void* buffer, sint32 n) {
    uint64 pos = (uint64)mPos;
    const sint32 count = CopyOut(buffer, n, mBuffer.data(), mBuffer.size(), pos);
    mPos = (sint64)pos;
    return count;
}

void KQMemoryBufferStream::Read(void* buffer, sint32 n) {
    if (ReadData(buffer, n) != n)
        throw KQIOReadPastEOFException();
}

void KQMemoryBufferStream::Write(const void* buffer, sint32 n) {
    if (n <= 0)
        return;
    // Written as a subtraction because mPos + n itself could overflow.
    if (mPos > INT64_MAX - n)
        throw KQException("Memory buffer full");

    const sint64 end = mPos + n;
    // Only the part beyond the current end grows the buffer: at position 8 of 10 bytes, writing 5
    // overwrites two and extends the length to 13. Writing in the middle leaves the length alone.
    if ((uint64)end > mBuffer.size())
        mBuffer.resize((size_t)end);
    memcpy(mBuffer.data() + mPos, buffer, (size_t)n);
    mPos = end;
}

void KQMemoryBufferStream::Seek(sint64 pos) {
    // The end itself is allowed, so appending works, but nothing beyond it. Write therefore never
    // leaves a gap of unwritten bytes.
    if (pos < 0 || (uint64)pos > mBuffer.size())
        throw KQException("Invalid seek position");
    mPos = pos;
}

void KQMemoryBufferStream::Clear() {
    mBuffer.clear();
    mPos = 0;
}

// --- Buffered reading

KQBufferedReadCore::KQBufferedReadCore(IKQStream* source, uint32 bufferSize)
    : mpSource(source), mpBuffer(AllocBuffer(bufferSize)), mBufferSize(bufferSize), mBasePos(source->Pos()) {}

KQBufferedReadCore::~KQBufferedReadCore() {
    free(mpBuffer);
}

// Serves what is buffered first, then refills or bypasses the buffer until n bytes are delivered
// or the source gives none. The result may be short; Read turns that into an exception.
sint32 KQBufferedReadCore::ReadData(void* dst, sint32 n) {
    if (n < 1)
        return 0;

    uint8* out = (uint8*)dst;
    sint32 total = 0;
    uint32 want = (uint32)n;

    auto take = [&] {
        uint32 count = mFill - mReadIndex;
        if (count > want)
            count = want;
        if (out)
            memcpy(out + total, mpBuffer + mReadIndex, count);
        mReadIndex += count;
        total += (sint32)count;
        want -= count;
    };

    // If want is still above zero after this, every buffered byte has been used, which is what
    // lets the loop discard the buffer.
    take();
    while (want) {
        // The buffer is spent.
        mBasePos += mFill;
        mReadIndex = 0;
        mFill = 0;

        // With a 4,096-byte buffer, 8,192 remaining bytes go direct while 8,191 pass through the
        // buffer. A skip has no destination to read into, so it stays on the buffered path.
        if (out && (uint64)want >= 2 * (uint64)mBufferSize) {
            const sint32 got = mpSource->ReadData(out + total, (sint32)want);
            if (got > 0) {
                // The buffer is empty here, so advancing the base alone keeps Pos() equal to the
                // source position.
                mBasePos += got;
                total += got;
            }
            // The direct read is tried once; a short count is passed on to the caller.
            break;
        }

        const sint32 got = mpSource->ReadData(mpBuffer, (sint32)mBufferSize);
        if (got <= 0)
            break;
        mFill = (uint32)got;
        take();
    }

    return total;
}

void KQBufferedReadCore::Read(void* dst, sint32 n) {
    if (ReadData(dst, n) < n)
        ThrowReadError(n);
}

// Pos() is evaluated after the failed read, so the reported location is where the data ran out,
// not where the read began.
void KQBufferedReadCore::ThrowReadError(sint32 n) {
    throw KQException(L"Cannot read %d bytes at location %08llx from %ls", n, (unsigned long long)Pos(),
                      mpSource->GetNameForError());
}

void KQBufferedReadCore::Discard(sint64 n) {
    // The message takes a 32-bit count, so a very large negative value is clamped rather than
    // truncated.
    if (n < 0)
        ThrowReadError(n < INT32_MIN ? INT32_MIN : (sint32)n);

    // Read takes a 32-bit count, so long distances go in pieces: 5,000,000,000 bytes become two
    // full pieces and a last one of 705,032,706.
    while (n > 0x7FFFFFFF) {
        Read(nullptr, 0x7FFFFFFF);
        n -= 0x7FFFFFFF;
    }
    Read(nullptr, (sint32)n);
}

KQBufferedStream::KQBufferedStream(IKQStream* source, uint32 bufferSize) : mCore(source, bufferSize) {}

const wchar_t* KQBufferedStream::GetNameForError() {
    return mCore.mpSource->GetNameForError();
}

void KQBufferedStream::Write(const void*, sint32) {
    throw KQException("Buffered streams are read-only.");
}

void KQBufferedStream::Skip(sint64 n) {
    if (n)
        mCore.Discard(n);
}

KQBufferedRandomAccessStream::KQBufferedRandomAccessStream(IKQRandomAccessStream* source, uint32 bufferSize)
    : mCore(source, bufferSize) {}

const wchar_t* KQBufferedRandomAccessStream::GetNameForError() {
    return mCore.mpSource->GetNameForError();
}

void KQBufferedRandomAccessStream::Write(const void*, sint32) {
    throw KQException("Buffered streams are read-only.");
}

sint64 KQBufferedRandomAccessStream::Length() {
    return Source()->Length();
}

void KQBufferedRandomAccessStream::Seek(sint64 pos) {
    // The end of the window counts as inside: the source already stands there, and the next read
    // simply refills.
    if (pos >= mCore.mBasePos && pos <= mCore.mBasePos + mCore.mFill) {
        // Inside the buffered window: no I/O.
        mCore.mReadIndex = (uint32)(pos - mCore.mBasePos);
        return;
    }

    mCore.mReadIndex = 0;
    mCore.mFill = 0;
    Source()->Seek(pos);
    mCore.mBasePos = pos;
}

void KQBufferedRandomAccessStream::Skip(sint64 n) {
    const sint64 target = Pos() + n;
    const sint64 bufferedEnd = mCore.mBasePos + mCore.mFill;

    // With base 100, 50 bytes buffered, a 64-byte buffer and Pos() 110, skipping 60 targets 170,
    // which is 20 past the end, so it reads on. This branch throws if the source ends before the
    // target.
    if (target >= bufferedEnd && target - bufferedEnd < (sint64)mCore.mBufferSize) {
        // Just past the buffer: reading on is cheaper than a seek.
        mCore.Discard(target - Pos());
    } else if (target >= mCore.mBasePos && target < bufferedEnd) {
        mCore.mReadIndex = (uint32)(target - mCore.mBasePos);
    } else {
        mCore.mReadIndex = 0;
        mCore.mFill = 0;
        Source()->Seek(target);
        mCore.mBasePos = target;
    }
}

// --- KQBufferedWriteStream

KQBufferedWriteStream::KQBufferedWriteStream(IKQRandomAccessStream* target, uint32 bufferSize)
    : mpTarget(target), mpBuffer(AllocBuffer(bufferSize)), mBufferSize(bufferSize), mBasePos(target->Pos()),
      mCapacity(bufferSize) {}

// The exception has to be swallowed here for the buffer to be freed afterwards.
KQBufferedWriteStream::~KQBufferedWriteStream() {
    try {
        Flush();
    } catch (...) {
        // A destructor cannot throw, but buffered bytes must not vanish without a word.
        KQPostCurrentException(nullptr, "Write buffer flush failed");
    }
    free(mpBuffer);
}

const wchar_t* KQBufferedWriteStream::GetNameForError() {
    return mpTarget->GetNameForError();
}

void KQBufferedWriteStream::Read(void*, sint32) {
    throw KQException("Buffered write streams are write-only.");
}

sint32 KQBufferedWriteStream::ReadData(void*, sint32) {
    // Unlike Read this does not throw; the negative count sets it apart from the 0 that means end
    // of data.
    return -1;
}

void KQBufferedWriteStream::Write(const void* buffer, sint32 n) {
    if (n < 1)
        return;

    const uint8* src = (const uint8*)buffer;
    const uint32 count = (uint32)n;

    if (count > mCapacity) {
        // Earlier bytes must reach the target first, or the large block would land at their
        // position.
        Flush();
        mpTarget->Write(src, n);
        mBasePos += n;
        return;
    }

    const uint32 space = mCapacity - mLevel;
    // With capacity 8, level 6 and 5 new bytes, 2 complete the buffer, 8 are written and 3 start
    // the next one. The remainder fits because count is at most the capacity. An exact fit does
    // not come here; it stays buffered until later.
    if (count > space) {
        memcpy(mpBuffer + mLevel, src, space);
        mLevel = mCapacity;
        mpTarget->Write(mpBuffer, (sint32)mCapacity);
        mBasePos += mCapacity;
        mLevel = count - space;
        memcpy(mpBuffer, src + space, mLevel);
        return;
    }

    memcpy(mpBuffer + mLevel, src, count);
    mLevel += count;
}

void KQBufferedWriteStream::Flush() {
    if (!mLevel)
        return;

    // The level is cleared only after the write returns, so if it throws the bytes stay buffered
    // and the destructor tries them again. On success Pos() is unchanged, since the level moves
    // into the base.
    mpTarget->Write(mpBuffer, (sint32)mLevel);
    mBasePos += mLevel;
    mLevel = 0;
}

sint64 KQBufferedWriteStream::Length() {
    return mpTarget->Length();
}

void KQBufferedWriteStream::Seek(sint64 pos) {
    if (pos == Pos())
        return;

    // Buffered bytes belong at the old position, so they must be written before the target moves.
    Flush();
    mpTarget->Seek(pos);
    mBasePos = pos;
}

void KQBufferedWriteStream::Skip(sint64 n) {
    if (!n)
        return;

    const sint64 target = Pos() + n;
    Flush();
    mpTarget->Seek(target);
    mBasePos = target;
}
