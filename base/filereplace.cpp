#include <base/filereplace.h>

#include <base/exception.h>
#include <base/text.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As the system's own path walk: more links than this in a row is a loop.
constexpr int kMaxLinkHops = 40;

// The target's name in the temporary file's name is cut so that the whole name stays far
// below the system's 255-byte limit.
constexpr uint32 kMaxNamePrefix = 200;

std::atomic<uint32> gTempCounter{0};

[[noreturn]] void ThrowOpenError(const KQStringW& path, int err) {
    throw KQException(L"Cannot open file '%ls': %s", path.c_str(), strerror(err));
}

// Everything before the last '/': "." without one, "/" for a file in the root.
KQStringA FolderOf(const KQStringA& path) {
    const uint32 slash = path.rfind('/');
    if (slash == KQStringA::npos)
        return KQStringA(".");
    return slash == 0 ? KQStringA("/") : path.substr(0, slash);
}

// Follows a chain of symbolic links at the last component, as opening the path would, also to
// a link target that does not exist yet (the file is then created there).
KQStringA ResolveLinks(KQStringA path, const KQStringW& pathForErrors) {
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;

        KQStringA link;
        link.resize((uint32)(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n < 0)
            ThrowOpenError(pathForErrors, errno);
        if ((size_t)n >= link.size())
            continue;  // the link changed under us: look again
        link.resize((uint32)n);

        if (!link.empty() && link[0] == '/')
            path = std::move(link);
        else {
            KQStringA folder = FolderOf(path);
            if (folder.back() != '/')
                folder += '/';
            path = folder + link;
        }
    }
    ThrowOpenError(pathForErrors, ELOOP);
}

// The start of the file name, cut at a character boundary of its UTF-8.
KQStringA NamePrefix(const KQStringA& target) {
    const uint32 slash = target.rfind('/');
    const KQStringA name = slash == KQStringA::npos ? target : target.substr(slash + 1);
    uint32 n = name.size();
    if (n > kMaxNamePrefix) {
        n = kMaxNamePrefix;
        while (n > 0 && ((uint8)name[n] & 0xC0) == 0x80)
            --n;
    }
    return name.substr(0, n);
}

void SyncFolder(const KQStringA& path) {
    const int fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

KQFileReplacement::KQFileReplacement(const wchar_t* path, uint32 newFileMode) : mPath(path ? path : L"") {
    if (mPath.empty())
        ThrowOpenError(mPath, ENOENT);
    mTarget = ResolveLinks(KQTextWToHost(mPath.c_str(), -1), mPath);

    struct stat st;
    if (stat(mTarget.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            ThrowOpenError(mPath, EISDIR);
        // Devices and pipes cannot be replaced by renaming.
        if (!S_ISREG(st.st_mode))
            ThrowOpenError(mPath, EINVAL);
        // Renaming needs only the folder's permission: a file that may not be written stays
        // protected as it was when it was overwritten in place.
        const int fd = open(mTarget.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            ThrowOpenError(mPath, errno);
        close(fd);

        mbExisted = true;
        mOldMode = st.st_mode & 07777;
        mOldOwner = st.st_uid;
        mOldGroup = st.st_gid;
    } else if (errno != ENOENT) {
        ThrowOpenError(mPath, errno);
    }

    // Until Commit the copy of an existing file stays private to its owner.
    const mode_t createMode = mbExisted ? 0600 : (mode_t)(newFileMode & 0777);
    const KQStringA prefix = FolderOf(mTarget) + "/" + NamePrefix(mTarget);
    for (int attempt = 0;; ++attempt) {
        KQStringA temp = prefix;
        temp.append_sprintf(".%u-%u.tmp", (unsigned)getpid(), (unsigned)gTempCounter.fetch_add(1));
        const int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, createMode);
        if (fd >= 0) {
            mTemp = std::move(temp);
            mFile = KQFileStream(fd, mPath.c_str());
            return;
        }
        if (errno != EEXIST || attempt >= 100)
            ThrowOpenError(mPath, errno);
    }
}

KQFileReplacement::~KQFileReplacement() {
    if (!mbCommitted)
        Discard();
}

void KQFileReplacement::Commit() {
    if (mbCommitted || !mFile.isOpen())
        throw KQException(L"Cannot replace file '%ls': the replacement is closed.", mPath.c_str());

    try {
        if (mbExisted) {
            // The owner goes first: changing it clears the set-user and set-group bits.
            const int fd = mFile.getRawHandle();
            struct stat st;
            if (fstat(fd, &st) == 0 && (st.st_uid != mOldOwner || st.st_gid != mOldGroup))
                (void)fchown(fd, mOldOwner, mOldGroup);
            if (fchmod(fd, (mode_t)mOldMode) != 0)
                throw KQException(L"Cannot replace file '%ls': %s", mPath.c_str(), strerror(errno));
        }

        // After fsync has reported any write-back error, closing cannot lose data.
        mFile.flush();
        mFile.close();
        if (rename(mTemp.c_str(), mTarget.c_str()) != 0)
            throw KQException(L"Cannot replace file '%ls': %s", mPath.c_str(), strerror(errno));
    } catch (...) {
        Discard();
        throw;
    }

    mbCommitted = true;
    SyncFolder(mTarget);
}

void KQFileReplacement::Discard() noexcept {
    mFile.closeNT();
    if (!mTemp.empty() && !mbCommitted)
        unlink(mTemp.c_str());
    mTemp.clear();
}

void KQSafeReplaceFile(const wchar_t* path, const kqfunction<void(KQFileStream&)>& write, uint32 newFileMode) {
    KQFileReplacement replacement(path, newFileMode);
    write(replacement.GetStream());
    replacement.Commit();
}
