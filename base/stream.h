// Byte streams: the sequential IKQStream and the seekable IKQRandomAccessStream that every
// file-format reader and writer works against, and the library's implementations: the file
// stream, read-only and growable memory streams, and buffering adapters for reading and
// writing.
//
// No stream owns its source or target; the caller keeps it alive. Streams are not thread-safe.
#pragma once

#include <base/file.h>
#include <base/types.h>
#include <base/vector.h>

class IKQStream {
public:
    // A name for error messages: a path or a fixed description.
    virtual const wchar_t* GetNameForError() = 0;
    virtual sint64 Pos() = 0;
    // Transfers exactly n bytes or throws.
    virtual void Read(void* buffer, sint32 n) = 0;
    // Transfers up to n bytes and returns how many (0 at the end).
    virtual sint32 ReadData(void* buffer, sint32 n) = 0;
    // Transfers all n bytes or throws.
    virtual void Write(const void* buffer, sint32 n) = 0;

protected:
    // Owners destroy the concrete type, never through the interface.
    ~IKQStream() = default;
};

class IKQRandomAccessStream : public IKQStream {
public:
    virtual sint64 Length() = 0;
    // Absolute position.
    virtual void Seek(sint64 pos) = 0;

protected:
    ~IKQRandomAccessStream() = default;
};

// A KQFile seen as a stream; errors are the file's.
class KQFileStream : public IKQRandomAccessStream, public KQFile {
public:
    KQFileStream() = default;
    KQFileStream(const wchar_t* path, uint32 flags) : KQFile(path, flags) {}
    KQFileStream(const char* path, uint32 flags) : KQFile(path, flags) {}
    explicit KQFileStream(int fd, const wchar_t* pathForErrors = nullptr) : KQFile(fd, pathForErrors) {}

    const wchar_t* GetNameForError() override;
    sint64 Pos() override;
    void Read(void* buffer, sint32 n) override;
    sint32 ReadData(void* buffer, sint32 n) override;
    void Write(const void* buffer, sint32 n) override;
    sint64 Length() override;
    void Seek(sint64 pos) override;
};

// Read-only stream over caller-owned memory. Short exact reads throw
// KQIOReadPastEOFException.
class KQMemoryStream : public IKQRandomAccessStream {
public:
    KQMemoryStream(const void* data, uint32 length);

    const wchar_t* GetNameForError() override;
    sint64 Pos() override { return mPos; }
    void Read(void* buffer, sint32 n) override;
    sint32 ReadData(void* buffer, sint32 n) override;
    void Write(const void* buffer, sint32 n) override;
    sint64 Length() override { return mLength; }
    void Seek(sint64 pos) override;

private:
    const uint8* mpData;
    uint32 mLength;
    uint32 mPos = 0;
};

// Growable in-memory stream; writes past the end extend it.
class KQMemoryBufferStream : public IKQRandomAccessStream {
public:
    KQMemoryBufferStream() = default;

    const wchar_t* GetNameForError() override;
    sint64 Pos() override { return mPos; }
    void Read(void* buffer, sint32 n) override;
    sint32 ReadData(void* buffer, sint32 n) override;
    void Write(const void* buffer, sint32 n) override;
    sint64 Length() override { return (sint64)mBuffer.size(); }
    void Seek(sint64 pos) override;

    // Empties and rewinds; the storage stays.
    void Clear();

    // The bytes written so far, readable in place (Length() of them).
    const uint8* GetData() const { return mBuffer.data(); }

private:
    kqfastvector<uint8> mBuffer;
    sint64 mPos = 0;
};

// State and read algorithm shared by the two buffered readers. Reads of at least twice the
// buffer size into a real destination go straight to the source.
class KQBufferedReadCore {
public:
    KQBufferedReadCore(IKQStream* source, uint32 bufferSize);
    ~KQBufferedReadCore();
    KQBufferedReadCore(const KQBufferedReadCore&) = delete;
    KQBufferedReadCore& operator=(const KQBufferedReadCore&) = delete;

    sint64 Pos() const { return mBasePos + mReadIndex; }
    // A null destination skips bytes.
    sint32 ReadData(void* dst, sint32 n);
    void Read(void* dst, sint32 n);
    [[noreturn]] void ThrowReadError(sint32 n);
    void Discard(sint64 n);

    IKQStream* mpSource;
    uint8* mpBuffer;
    size_t mBufferSize;
    sint64 mBasePos;  // stream position of the first byte in the buffer
    uint32 mReadIndex = 0;
    uint32 mFill = 0;
};

// Buffered sequential reader. Short exact reads throw
// "Cannot read %d bytes at location %08llx from %ls".
class KQBufferedStream : public IKQStream {
public:
    KQBufferedStream(IKQStream* source, uint32 bufferSize);

    const wchar_t* GetNameForError() override;
    sint64 Pos() override { return mCore.Pos(); }
    void Read(void* buffer, sint32 n) override { mCore.Read(buffer, n); }
    sint32 ReadData(void* buffer, sint32 n) override { return mCore.ReadData(buffer, n); }
    void Write(const void* buffer, sint32 n) override;

    // Reads and discards n bytes; past the end (or negative) throws the read error.
    void Skip(sint64 n);

private:
    KQBufferedReadCore mCore;
};

// Buffered random-access reader: seeks inside the buffered window cost no I/O.
class KQBufferedRandomAccessStream : public IKQRandomAccessStream {
public:
    KQBufferedRandomAccessStream(IKQRandomAccessStream* source, uint32 bufferSize);

    const wchar_t* GetNameForError() override;
    sint64 Pos() override { return mCore.Pos(); }
    void Read(void* buffer, sint32 n) override { mCore.Read(buffer, n); }
    sint32 ReadData(void* buffer, sint32 n) override { return mCore.ReadData(buffer, n); }
    void Write(const void* buffer, sint32 n) override;
    sint64 Length() override;
    void Seek(sint64 pos) override;

    void Skip(sint64 n);

private:
    IKQRandomAccessStream* Source() const { return static_cast<IKQRandomAccessStream*>(mCore.mpSource); }

    KQBufferedReadCore mCore;
};

// Write buffer over a random-access target. Writes larger than the buffer go straight
// through after a flush. Length() asks the target, so buffered bytes are not counted.
class KQBufferedWriteStream final : public IKQRandomAccessStream {
public:
    KQBufferedWriteStream(IKQRandomAccessStream* target, uint32 bufferSize);
    // Flushes what is left; a failure is reported on stderr, since nothing can be thrown here.
    // Owners that need to handle write errors call Flush() first.
    ~KQBufferedWriteStream();
    KQBufferedWriteStream(const KQBufferedWriteStream&) = delete;
    KQBufferedWriteStream& operator=(const KQBufferedWriteStream&) = delete;

    const wchar_t* GetNameForError() override;
    sint64 Pos() override { return mBasePos + mLevel; }
    void Read(void* buffer, sint32 n) override;
    sint32 ReadData(void* buffer, sint32 n) override;
    void Write(const void* buffer, sint32 n) override;
    sint64 Length() override;
    void Seek(sint64 pos) override;

    void Skip(sint64 n);
    void Flush();

private:
    IKQRandomAccessStream* mpTarget;
    uint8* mpBuffer;
    size_t mBufferSize;
    sint64 mBasePos;  // target position of the first buffered byte
    uint32 mLevel = 0;
    uint32 mCapacity;
};
