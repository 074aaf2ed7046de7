// KQFile: the library's handle to an operating-system file (a POSIX descriptor, the path for
// error messages and a position the object tracks itself). Operations come in a throwing form
// (KQException with the path and the system's error text) and an NT form returning success.
//
// IKQFileAsync / KQFileAsyncSDL3: a sequential file writer with a 64 KiB write-behind buffer,
// for recorders that append a stream and patch headers behind it.
#pragma once

#include <base/date.h>
#include <base/types.h>

namespace nsKQFile {

// The value is the POSIX "whence" argument.
enum eSeekMode { kSeekStart = 0, kSeekCur = 1, kSeekEnd = 2 };

// Open flags: an access in bits 0-1 and a disposition in bits 8-15, and kNoBlock. Other bits
// are hints that are accepted and ignored.
enum eFlags : uint32 {
    kRead = 0x00000001,
    kWrite = 0x00000002,
    kReadWrite = 0x00000003,

    kDenyNone = 0x00000000,
    kDenyRead = 0x00000010,
    kDenyWrite = 0x00000020,
    kDenyAll = 0x00000030,

    kOpenExisting = 0x00000100,      // must exist
    kOpenAlways = 0x00000200,        // create if missing
    kCreateAlways = 0x00000300,      // create or empty
    kCreateNew = 0x00000400,         // fail if it exists
    kTruncateExisting = 0x00000500,  // must exist; emptied
    kCreationMask = 0x0000FF00,

    // Opening does not wait: a named pipe without a writer opens at once (for reading) or
    // fails (for writing) instead of holding the caller until one appears.
    kNoBlock = 0x00010000,
};

}  // namespace nsKQFile

class KQFile {
public:
    KQFile() = default;
    // Open at once; throw "Cannot open file '%s': %s" / "Cannot open file '%ls': %s".
    KQFile(const char* path, uint32 flags);
    KQFile(const wchar_t* path, uint32 flags);
    // Adopts the descriptor; the position is its current offset. Error messages name
    // pathForErrors when one is given.
    explicit KQFile(int fd, const wchar_t* pathForErrors = nullptr);

    KQFile(KQFile&& src) noexcept;
    KQFile& operator=(KQFile&& src) noexcept;
    KQFile(const KQFile&) = delete;
    KQFile& operator=(const KQFile&) = delete;
    ~KQFile();

    // Each closes any open descriptor first. New files get mode 0644; every descriptor is
    // close-on-exec so that helper programs started later do not inherit it.
    void open(const char* path, uint32 flags);
    void open(const wchar_t* path, uint32 flags);
    bool openNT(const char* path, uint32 flags);
    bool openNT(const wchar_t* path, uint32 flags);
    bool tryOpen(const char* path, uint32 flags) { return openNT(path, flags); }
    bool tryOpen(const wchar_t* path, uint32 flags) { return openNT(path, flags); }

    // Opens with the disposition OR kOpenAlways; true only when the open succeeded and the file
    // already existed (false after a successful open means it was just created). Never throws.
    bool openAlways(const wchar_t* path, uint32 flags);

    // Close ignoring the system's result; closeNT returns whether a descriptor was open.
    void close();
    bool closeNT();

    bool isOpen() const { return mFD >= 0; }
    int getRawHandle() const { return mFD; }
    // The path as given (null when adopted from a descriptor or never opened).
    const wchar_t* getPath() const { return mpPath; }

    // Counts of 0 or less transfer nothing. readData stops early only at the end of the file;
    // read and write throw when fewer than n bytes move.
    sint32 readData(void* buffer, sint32 n);
    void read(void* buffer, sint32 n);
    sint32 writeData(const void* buffer, sint32 n);
    void write(const void* buffer, sint32 n);

    sint64 seek(sint64 offset, nsKQFile::eSeekMode mode = nsKQFile::kSeekStart);
    bool seekNT(sint64 offset, nsKQFile::eSeekMode mode = nsKQFile::kSeekStart);
    void skip(sint64 offset);
    bool skipNT(sint64 offset);
    sint64 tell() const { return mPos; }
    sint64 size();

    // Cut or extend the file to the tracked position.
    void truncate();
    bool truncateNT();
    // Set the file length to len.
    void extendValid(sint64 len);
    bool extendValidNT(sint64 len);
    bool enableExtendValid() { return true; }

    // Force the data to disk.
    void flush();
    bool flushNT();

    // kKQFileAttr_ReadOnly when the owner-write permission is clear, else 0.
    uint32 getAttributes();
    // Inode change time and modification time; 0 when they cannot be read.
    KQDate getCreationTime();
    KQDate getLastWriteTime();
    void setCreationTime(const KQDate&) {}
    // Sets the modification time (the access time is left alone); failures are silent.
    void setLastWriteTime(const KQDate& date);

    // A block aligned to 512 bytes, or null.
    static void* AllocUnbuffer(size_t size);
    static void FreeUnbuffer(void* p);

private:
    int OpenInternal(const wchar_t* path, uint32 flags);
    void SetPath(const wchar_t* path);
    const wchar_t* PathForError() const { return mpPath ? mpPath : L"<unknown>"; }

    int mFD = -1;
    wchar_t* mpPath = nullptr;
    sint64 mPos = 0;
};

// What a file of outside data must be: a regular file once links are followed (a named pipe or
// a device would block its reader or feed it without end). Opens the path with kNoBlock added,
// then refuses anything else with "Cannot open '<path>': it is a named pipe, not a regular
// file." (a character device, a block device, a folder, a socket), closing it again; a
// regular file is left open in blocking mode. The NT form answers false instead of throwing.
void KQOpenRegularFile(KQFile& file, const wchar_t* path, uint32 flags);
bool KQOpenRegularFileNT(KQFile& file, const wchar_t* path, uint32 flags);

// Sequential file writer.
class IKQFileAsync {
public:
    // Buffering hints of the recorder; this platform's writer ignores them.
    enum Mode { kModeSynchronous, kModeBuffered, kModeAsynchronous };

    virtual ~IKQFileAsync() = default;

    virtual void SetPreemptiveExtend(bool enabled) = 0;
    virtual bool IsPreemptiveExtendActive() = 0;
    virtual bool IsOpen() = 0;
    virtual void Open(const wchar_t* path, uint32 count, uint32 bufferSize) = 0;
    virtual void Open(int handle, uint32 count, uint32 bufferSize) = 0;
    virtual void Close() = 0;
    // Appends at the sequential position; null data appends zeros.
    virtual void FastWrite(const void* data, uint32 len) = 0;
    virtual void FastWriteEnd() = 0;
    // Writes at pos, behind or ahead of the sequential stream, which does not move.
    virtual void Write(sint64 pos, const void* data, uint32 len) = 0;
    virtual bool Extend(sint64 pos) = 0;
    virtual void Truncate(sint64 pos) = 0;
    virtual void SafeTruncateAndClose(sint64 pos) = 0;
    // Where the next buffered byte belongs (bytes still in the buffer excluded).
    virtual sint64 GetFastWritePos() = 0;
    virtual sint64 GetSize() = 0;
};

// Synchronous implementation: a 64 KiB buffer inside the object in front of a KQFile.
class KQFileAsyncSDL3 final : public IKQFileAsync {
public:
    static constexpr uint32 kBufferSize = 65536;

    KQFileAsyncSDL3() = default;
    // Flushes and closes; a failure is reported on stderr, since nothing can be thrown here.
    ~KQFileAsyncSDL3() override;

    void SetPreemptiveExtend(bool enabled) override { mbPreemptiveExtend = enabled; }
    bool IsPreemptiveExtendActive() override { return mbPreemptiveExtend; }
    bool IsOpen() override { return mbOpen; }
    void Open(const wchar_t* path, uint32 count, uint32 bufferSize) override;
    void Open(int handle, uint32 count, uint32 bufferSize) override;
    void Close() override;
    void FastWrite(const void* data, uint32 len) override;
    void FastWriteEnd() override;
    void Write(sint64 pos, const void* data, uint32 len) override;
    bool Extend(sint64) override { return true; }
    void Truncate(sint64 pos) override;
    void SafeTruncateAndClose(sint64 pos) override;
    sint64 GetFastWritePos() override { return mFastWritePos; }
    sint64 GetSize() override { return mFileSize; }

private:
    void FlushBuffer();

    KQFile mFile;
    sint64 mFastWritePos = 0;
    sint64 mFileSize = 0;
    bool mbOpen = false;
    bool mbPreemptiveExtend = false;
    uint8 mBuffer[kBufferSize];
    uint32 mBufferLevel = 0;
};

// A new writer owned by the caller; the mode is a hint with no effect here.
IKQFileAsync* KQCreateFileAsync(IKQFileAsync::Mode mode);
