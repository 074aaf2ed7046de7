#include <base/file.h>

#include <base/exception.h>
#include <base/path.h>
#include <base/text.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr mode_t kNewFileMode = 0644;

int OpenFlagsToPosix(uint32 flags) {
    int oflags;
    switch (flags & 3) {
        case nsKQFile::kRead:
            oflags = O_RDONLY;
            break;
        case nsKQFile::kWrite:
            oflags = O_WRONLY;
            break;
        default:
            oflags = O_RDWR;
            break;
    }

    switch (flags & nsKQFile::kCreationMask) {
        case nsKQFile::kOpenAlways:
            oflags |= O_CREAT;
            break;
        case nsKQFile::kCreateAlways:
            oflags |= O_CREAT | O_TRUNC;
            break;
        case nsKQFile::kCreateNew:
            oflags |= O_CREAT | O_EXCL;
            break;
        case nsKQFile::kTruncateExisting:
            oflags |= O_TRUNC;
            break;
        default:
            break;
    }

    if (flags & nsKQFile::kNoBlock)
        oflags |= O_NONBLOCK;

    // Close-on-exec keeps the descriptor out of helper programs the emulator starts.
    return oflags | O_CLOEXEC;
}

KQDate DateFromSeconds(sint64 seconds) {
    KQDate d;
    d.mTicks = (uint64)(seconds * (sint64)KQDate::kTicksPerSecond) + KQDate::kUnixEpochTicks;
    return d;
}

// What the open descriptor is when it is not a regular file, or null for a regular file; the
// descriptor is then back in blocking mode.
const char* NonRegularFileKind(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return "file that cannot be examined";
    if (!S_ISREG(st.st_mode)) {
        if (S_ISFIFO(st.st_mode))
            return "named pipe";
        if (S_ISCHR(st.st_mode))
            return "character device";
        if (S_ISBLK(st.st_mode))
            return "block device";
        if (S_ISDIR(st.st_mode))
            return "folder";
        if (S_ISSOCK(st.st_mode))
            return "socket";
        return "special file";
    }
    const int fl = fcntl(fd, F_GETFL);
    if (fl >= 0 && (fl & O_NONBLOCK))
        (void)fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return nullptr;
}

}  // namespace

// A constructor that throws gets no destructor call: release the kept path here.
KQFile::KQFile(const char* path, uint32 flags) {
    try {
        open(path, flags);
    } catch (...) {
        SetPath(nullptr);
        throw;
    }
}

KQFile::KQFile(const wchar_t* path, uint32 flags) {
    try {
        open(path, flags);
    } catch (...) {
        SetPath(nullptr);
        throw;
    }
}

KQFile::KQFile(int fd, const wchar_t* pathForErrors) : mFD(fd) {
    SetPath(pathForErrors);
    // A descriptor without an offset (a pipe) starts at 0.
    const off_t pos = lseek(fd, 0, SEEK_CUR);
    mPos = pos >= 0 ? (sint64)pos : 0;
}

KQFile::KQFile(KQFile&& src) noexcept : mFD(src.mFD), mpPath(src.mpPath), mPos(src.mPos) {
    src.mFD = -1;
    src.mpPath = nullptr;
    src.mPos = 0;
}

KQFile& KQFile::operator=(KQFile&& src) noexcept {
    std::swap(mFD, src.mFD);
    std::swap(mpPath, src.mpPath);
    std::swap(mPos, src.mPos);
    return *this;
}

KQFile::~KQFile() {
    closeNT();
    free(mpPath);
}

void KQFile::SetPath(const wchar_t* path) {
    free(mpPath);
    mpPath = nullptr;
    if (!path)
        return;

    const size_t n = wcslen(path) + 1;
    mpPath = (wchar_t*)malloc(n * sizeof(wchar_t));
    if (mpPath)
        memcpy(mpPath, path, n * sizeof(wchar_t));
}

// Returns 0 or the system's error number.
int KQFile::OpenInternal(const wchar_t* path, uint32 flags) {
    closeNT();
    SetPath(path);
    mPos = 0;

    const KQStringA path8 = KQTextWToHost(path, -1);
    mFD = ::open(path8.c_str(), OpenFlagsToPosix(flags), kNewFileMode);
    return mFD < 0 ? errno : 0;
}

void KQFile::open(const char* path, uint32 flags) {
    const KQStringW wpath = KQTextHostToW(path, -1);
    if (const int err = OpenInternal(wpath.c_str(), flags))
        throw KQException(L"Cannot open file '%s': %s", path ? path : "", strerror(err));
}

void KQFile::open(const wchar_t* path, uint32 flags) {
    if (const int err = OpenInternal(path, flags))
        throw KQException(L"Cannot open file '%ls': %s", path ? path : L"", strerror(err));
}

bool KQFile::openNT(const char* path, uint32 flags) {
    const KQStringW wpath = KQTextHostToW(path, -1);
    return OpenInternal(wpath.c_str(), flags) == 0;
}

bool KQFile::openNT(const wchar_t* path, uint32 flags) {
    return OpenInternal(path, flags) == 0;
}

bool KQFile::openAlways(const wchar_t* path, uint32 flags) {
    const bool existed = KQDoesPathExist(path);
    return OpenInternal(path, flags | nsKQFile::kOpenAlways) == 0 && existed;
}

void KQFile::close() {
    closeNT();
}

bool KQFile::closeNT() {
    if (mFD < 0)
        return false;
    (void)::close(mFD);
    mFD = -1;
    return true;
}

sint32 KQFile::readData(void* buffer, sint32 n) {
    if (n <= 0)
        return 0;

    char* dst = (char*)buffer;
    sint32 total = 0;
    while (total < n) {
        const ssize_t r = ::read(mFD, dst + total, (size_t)(n - total));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            mPos += total;
            throw KQException(L"Failed to read from file '%ls': %s", PathForError(), strerror(err));
        }
        if (r == 0)
            break;
        total += (sint32)r;
    }

    mPos += total;
    return total;
}

void KQFile::read(void* buffer, sint32 n) {
    // Read errors have thrown already: a short count means the file ended first.
    const sint32 got = readData(buffer, n);
    if (got < n)
        throw KQException(L"Failed to read from file '%ls': the file is truncated (%d bytes wanted at offset %lld, "
                          L"it ends after %d of them).",
                          PathForError(), n, (long long)(mPos - got), got);
}

sint32 KQFile::writeData(const void* buffer, sint32 n) {
    if (n <= 0)
        return 0;

    const char* src = (const char*)buffer;
    sint32 total = 0;
    while (total < n) {
        const ssize_t r = ::write(mFD, src + total, (size_t)(n - total));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            mPos += total;
            throw KQException(L"Failed to write to file '%ls': %s", PathForError(), strerror(err));
        }
        if (r == 0)
            break;
        total += (sint32)r;
    }

    mPos += total;
    return total;
}

void KQFile::write(const void* buffer, sint32 n) {
    if (writeData(buffer, n) < n)
        throw KQException(L"Failed to write to file '%ls': %s", PathForError(), strerror(EIO));
}

sint64 KQFile::seek(sint64 offset, nsKQFile::eSeekMode mode) {
    if ((uint32)mode > 2)
        throw KQException("Cannot seek in file: %s", strerror(EINVAL));

    const off_t r = lseek(mFD, (off_t)offset, (int)mode);
    if (r < 0) {
        const int err = errno;
        throw KQException("Cannot seek in file: %s", strerror(err));
    }
    mPos = r;
    return r;
}

bool KQFile::seekNT(sint64 offset, nsKQFile::eSeekMode mode) {
    if ((uint32)mode > 2)
        return false;

    const off_t r = lseek(mFD, (off_t)offset, (int)mode);
    if (r < 0)
        return false;
    mPos = r;
    return true;
}

void KQFile::skip(sint64 offset) {
    const off_t r = lseek(mFD, (off_t)offset, SEEK_CUR);
    if (r < 0) {
        const int err = errno;
        throw KQException("Cannot skip in file: %s", strerror(err));
    }
    mPos = r;
}

bool KQFile::skipNT(sint64 offset) {
    const off_t r = lseek(mFD, (off_t)offset, SEEK_CUR);
    if (r < 0)
        return false;
    mPos = r;
    return true;
}

sint64 KQFile::size() {
    struct stat st;
    if (fstat(mFD, &st) != 0) {
        const int err = errno;
        throw KQException("Cannot get file size: %s", strerror(err));
    }
    return (sint64)st.st_size;
}

void KQFile::truncate() {
    if (ftruncate(mFD, (off_t)mPos) != 0) {
        const int err = errno;
        throw KQException("Cannot truncate file: %s", strerror(err));
    }
}

bool KQFile::truncateNT() {
    return ftruncate(mFD, (off_t)mPos) == 0;
}

void KQFile::extendValid(sint64 len) {
    if (ftruncate(mFD, (off_t)len) != 0) {
        const int err = errno;
        throw KQException("Cannot extend file: %s", strerror(err));
    }
}

bool KQFile::extendValidNT(sint64 len) {
    return ftruncate(mFD, (off_t)len) == 0;
}

void KQFile::flush() {
    if (fsync(mFD) != 0) {
        const int err = errno;
        throw KQException("Cannot flush file: %s", strerror(err));
    }
}

bool KQFile::flushNT() {
    return fsync(mFD) == 0;
}

uint32 KQFile::getAttributes() {
    struct stat st;
    if (fstat(mFD, &st) == 0 && !(st.st_mode & S_IWUSR))
        return kKQFileAttr_ReadOnly;
    return 0;
}

KQDate KQFile::getCreationTime() {
    struct stat st;
    if (fstat(mFD, &st) != 0)
        return KQDate();
    return DateFromSeconds((sint64)st.st_ctime);
}

KQDate KQFile::getLastWriteTime() {
    struct stat st;
    if (fstat(mFD, &st) != 0)
        return KQDate();
    return DateFromSeconds((sint64)st.st_mtime);
}

void KQFile::setLastWriteTime(const KQDate& date) {
    if (mFD < 0 || !date.IsValid())
        return;
    const sint64 ticks = (sint64)(date.mTicks - KQDate::kUnixEpochTicks);
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    sint64 secs = ticks / (sint64)KQDate::kTicksPerSecond;
    sint64 rest = ticks % (sint64)KQDate::kTicksPerSecond;
    if (rest < 0) {
        rest += (sint64)KQDate::kTicksPerSecond;
        --secs;
    }
    times[1].tv_sec = (time_t)secs;
    times[1].tv_nsec = (long)(rest * 100);
    (void)futimens(mFD, times);
}

void* KQFile::AllocUnbuffer(size_t size) {
    void* p = nullptr;
    if (posix_memalign(&p, 512, size) != 0)
        return nullptr;
    return p;
}

void KQFile::FreeUnbuffer(void* p) {
    free(p);
}

///////////////////////////////////////////////////////////////////////////////

KQFileAsyncSDL3::~KQFileAsyncSDL3() {
    if (!mbOpen)
        return;

    try {
        FlushBuffer();
    } catch (...) {
        // Nothing can be thrown from here, but the lost bytes must not go unnoticed.
        KQPostCurrentException(nullptr, "File write-behind flush failed");
    }
    mFile.closeNT();
    mbOpen = false;
}

void KQFileAsyncSDL3::Open(const wchar_t* path, uint32, uint32) {
    mbOpen = false;
    mFile.open(path, nsKQFile::kWrite | nsKQFile::kDenyAll | nsKQFile::kCreateAlways);
    mbOpen = true;
    mBufferLevel = 0;
    mFastWritePos = 0;
    mFileSize = 0;
}

void KQFileAsyncSDL3::Open(int, uint32, uint32) {
    throw KQException("KQFileAsyncSDL3::Open(handle) is not implemented.");
}

void KQFileAsyncSDL3::Close() {
    if (!mbOpen)
        return;

    FlushBuffer();
    mFile.close();
    mbOpen = false;
}

void KQFileAsyncSDL3::FastWrite(const void* data, uint32 len) {
    const uint8* src = (const uint8*)data;
    while (len) {
        uint32 n = kBufferSize - mBufferLevel;
        if (n > len)
            n = len;

        if (src) {
            memcpy(mBuffer + mBufferLevel, src, n);
            src += n;
        } else {
            memset(mBuffer + mBufferLevel, 0, n);
        }
        mBufferLevel += n;
        len -= n;

        if (mBufferLevel == kBufferSize)
            FlushBuffer();
    }
}

void KQFileAsyncSDL3::FastWriteEnd() {
    FlushBuffer();
}

void KQFileAsyncSDL3::Write(sint64 pos, const void* data, uint32 len) {
    FlushBuffer();
    mFile.seek(pos);
    mFile.write(data, (sint32)len);
    if (mFileSize < pos + (sint64)len)
        mFileSize = pos + (sint64)len;
}

void KQFileAsyncSDL3::Truncate(sint64 pos) {
    FlushBuffer();
    mFile.seek(pos);
    mFile.truncate();
    mFileSize = pos;
}

void KQFileAsyncSDL3::SafeTruncateAndClose(sint64 pos) {
    if (!mbOpen)
        return;

    try {
        FlushBuffer();
        if (mFile.seekNT(pos))
            (void)mFile.truncateNT();
    } catch (const KQException&) {
        // The caller asked for a close that cannot fail; the truncate is skipped.
    }
    mFile.closeNT();
    mbOpen = false;
}

void KQFileAsyncSDL3::FlushBuffer() {
    if (!mBufferLevel)
        return;

    mFile.seek(mFastWritePos);
    mFile.write(mBuffer, (sint32)mBufferLevel);
    mFastWritePos += mBufferLevel;
    if (mFileSize < mFastWritePos)
        mFileSize = mFastWritePos;
    mBufferLevel = 0;
}

IKQFileAsync* KQCreateFileAsync(IKQFileAsync::Mode) {
    return new KQFileAsyncSDL3;
}

void KQOpenRegularFile(KQFile& file, const wchar_t* path, uint32 flags) {
    file.open(path, flags | nsKQFile::kNoBlock);
    if (const char* kind = NonRegularFileKind(file.getRawHandle())) {
        file.close();
        throw KQException(L"Cannot open '%ls': it is a %s, not a regular file.", path ? path : L"", kind);
    }
}

bool KQOpenRegularFileNT(KQFile& file, const wchar_t* path, uint32 flags) {
    if (!file.openNT(path, flags | nsKQFile::kNoBlock))
        return false;
    if (NonRegularFileKind(file.getRawHandle())) {
        file.close();
        return false;
    }
    return true;
}
