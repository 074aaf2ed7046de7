/*
 * Detects file changes by polling, in two ways. KQFileWatcher works on its caller's thread: Init
 * or InitDir stores a stamp of time and size, and Wait takes a new one and reports when the two
 * differ. QVDirectoryWatcher runs a thread that reduces a folder tree to one fingerprint, compares
 * it with the previous one after each pause, and raises a flag for CheckForChanges to collect.
 * That flag is shared under mResultsLock, while the thread's exit flag has its own mutex in
 * WaitRecord.
 */
#include <base/dirwatcher.h>

#include <base/directory.h>
#include <base/path.h>
#include <base/sha256.h>
#include <base/text.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace {

bool Later(const timespec& a, const timespec& b) {
    // Nanoseconds decide only between equal seconds: 11.1 is later than 10.9 although its fraction
    // is smaller.
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// The folder's own modification time raised to that of each immediate entry that stat (links
// followed) can examine, and the sum of those entries' sizes; false when the folder cannot be
// examined.
bool ScanDirectory(const wchar_t* path, timespec& newest, sint64& totalSize) {
    KQStringA dir8 = KQTextWToHost(path, -1);

    struct stat st;
    if (stat(dir8.c_str(), &st) != 0)
        return false;
    newest = st.st_mtim;
    totalSize = 0;

    DIR* const d = opendir(dir8.c_str());
    if (!d)
        return false;

    if (dir8.empty() || dir8.back() != '/')
        dir8 += '/';

    KQStringA entry8;
    while (const dirent* const ent = readdir(d)) {
        if (!strcmp(ent->d_name, ".") || !strcmp(ent->d_name, ".."))
            continue;

        entry8 = dir8;
        entry8 += ent->d_name;
        if (stat(entry8.c_str(), &st) == 0) {
            if (Later(st.st_mtim, newest))
                newest = st.st_mtim;
            // The sum shows changes that the newest time hides. With entries dated 100 and 200,
            // rewriting the first at 150 leaves the newest at 200, but growing it from 10 to 12
            // bytes raises the sum by 2.
            totalSize += (sint64)st.st_size;
        }
    }

    closedir(d);
    return true;
}

}  // namespace

void KQFileWatcher::Init(const wchar_t* path, IKQFileWatcherCallback* callback) {
    Shutdown();
    mPath = path ? path : L"";
    mpCallback = callback;
    mbDirMode = false;
    // Comes after mPath and mbDirMode are set, because GetCurrentStamp reads both.
    mLastStamp = GetCurrentStamp();
    mbActive = true;
}

void KQFileWatcher::InitDir(const wchar_t* path, bool, IKQFileWatcherCallback* callback) {
    Shutdown();
    mPath = path ? path : L"";
    mpCallback = callback;
    mbDirMode = true;
    mLastStamp = GetCurrentStamp();
    mbActive = true;
}

bool KQFileWatcher::Wait(uint32) {
    if (!mbActive)
        return false;

    // Compares once and returns without sleeping, so the caller sets the pace. Any difference
    // counts, including a time that went backwards.
    const Stamp now = GetCurrentStamp();
    if (now == mLastStamp)
        return false;

    // Stored before the callback runs, so one change is reported once even if the callback returns
    // false; that refusal is kept in mbLastUpdateUnhandled.
    mLastStamp = now;
    if (mpCallback)
        mbLastUpdateUnhandled = !mpCallback->OnFileUpdated(mPath.c_str());
    return true;
}

void KQFileWatcher::Shutdown() {
    mbActive = false;
    mPath.clear();
    mpCallback = nullptr;
    mLastStamp = Stamp();
    mbLastUpdateUnhandled = false;
}

KQFileWatcher::Stamp KQFileWatcher::GetCurrentStamp() const {
    // A path that cannot be examined gives the default stamp, so Init accepts a file that does not
    // exist yet.
    Stamp stamp;
    if (mbDirMode) {
        timespec newest;
        sint64 size;
        if (ScanDirectory(mPath.c_str(), newest, size)) {
            stamp.mSeconds = (sint64)newest.tv_sec;
            stamp.mNanoseconds = (sint64)newest.tv_nsec;
            stamp.mSize = size;
        }
        return stamp;
    }

    struct stat st;
    if (stat(KQTextWToHost(mPath.c_str(), -1).c_str(), &st) == 0) {
        stamp.mSeconds = (sint64)st.st_mtim.tv_sec;
        stamp.mNanoseconds = (sint64)st.st_mtim.tv_nsec;
        stamp.mSize = (sint64)st.st_size;
    }
    return stamp;
}

sint64 KQFileWatcher::GetDirectoryMaxMTime(const wchar_t* path) {
    timespec newest;
    sint64 size;
    return ScanDirectory(path, newest, size) ? (sint64)newest.tv_sec : 0;
}

// ---------------------------------------------------------------------------------------------

namespace {

constexpr int kMaxDepth = 8;
// The pause between scans; the time a scan takes comes on top of it.
constexpr auto kPollPeriod = std::chrono::seconds(1);

void PutLE32(uint8* p, uint32 v) {
    p[0] = (uint8)v;
    p[1] = (uint8)(v >> 8);
    p[2] = (uint8)(v >> 16);
    p[3] = (uint8)(v >> 24);
}

void PutLE64(uint8* p, uint64 v) {
    PutLE32(p, (uint32)v);
    PutLE32(p + 4, (uint32)(v >> 32));
}

uint32 GetLE32(const uint8* p) {
    return (uint32)p[0] | ((uint32)p[1] << 8) | ((uint32)p[2] << 16) | ((uint32)p[3] << 24);
}

// Hashes the entry's path (each character as four bytes) and its size, times and attributes,
// and adds the digest into the 256-bit sum.
void AddEntry(const KQDirectoryIterator& it, uint32 (&sum)[8]) {
    QVChecksumEngineSHA256 engine;

    const KQStringW path = it.GetFullPath();
    // Holds 64 characters of four bytes, so fill lands exactly on the end. A path of 70 characters
    // is hashed as 256 bytes and then 24.
    uint8 chunk[256];
    size_t fill = 0;
    for (const wchar_t c : path) {
        PutLE32(chunk + fill, (uint32)c);
        fill += 4;
        if (fill == sizeof chunk) {
            engine.Process(chunk, fill);
            fill = 0;
        }
    }
    engine.Process(chunk, fill);

    // The fields fill all 32 bytes (8 + 8 + 8 + 4 + 4), so no uninitialised byte reaches the hash.
    uint8 record[32];
    PutLE64(record, (uint64)it.GetSize());
    PutLE64(record + 8, it.GetCreationDate().mTicks);
    PutLE64(record + 16, it.GetLastWriteDate().mTicks);
    PutLE32(record + 24, it.GetAttributes());
    // Rewrites within one second differ only below the second.
    PutLE32(record + 28, it.GetLastWriteNanoseconds());
    engine.Process(record, sizeof record);

    const QVChecksumSHA256 digest = engine.Finalize();
    // Adds the digest as a number of eight 32-bit words, lowest first, dropping the carry out of
    // the last. A word of 0xFFFFFFFF plus 2 stores 1 and carries 1. Addition gives the same sum in
    // any order, so the order in which readdir lists entries does not matter.
    uint64 carry = 0;
    for (int i = 0; i < 8; ++i) {
        const uint64 v = (uint64)sum[i] + GetLE32(digest.mDigest + 4 * i) + carry;
        sum[i] = (uint32)v;
        carry = v >> 32;
    }
}

// Entries of the watched folder are at level 1; folders at level kMaxDepth are hashed but not
// entered. Links are never entered, so a link cannot lead the walk round in a loop.
void AddFolder(const wchar_t* dir, bool subdirs, int level, uint32 (&sum)[8]) {
    // The added "*" becomes the last component, so a folder whose own name holds '*' or '?' is not
    // taken for a pattern. A folder that cannot be opened adds nothing. Each level keeps its
    // handle open while deeper ones are walked, at most eight at a time.
    KQDirectoryIterator it(KQMakePath(dir, L"*").c_str());
    while (it.Next()) {
        AddEntry(it, sum);
        if (subdirs && level < kMaxDepth && it.IsDirectory() && !it.IsLink())
            AddFolder(it.GetFullPath().c_str(), subdirs, level + 1, sum);
    }
}

}  // namespace

// The thread waits on it between scans; Shutdown sets the exit flag to end the wait early.
struct QVDirectoryWatcher::WaitRecord {
    std::mutex mMutex;
    std::condition_variable mCond;
    bool mbExit = false;
};

bool QVDirectoryWatcher::sbShouldUsePolling = false;

QVDirectoryWatcher::QVDirectoryWatcher() : KQThread("Quelvan directory watcher") {}

QVDirectoryWatcher::~QVDirectoryWatcher() {
    // The thread uses members of this class, which are gone by the time the base destructor runs,
    // so it has to be stopped here.
    Shutdown();
}

void QVDirectoryWatcher::SetShouldUsePolling(bool enabled) {
    sbShouldUsePolling = enabled;
}

void QVDirectoryWatcher::Init(const wchar_t* path, bool subdirs) {
    // The old thread reads mPath and mbSubdirs without a lock, so it must have ended before they
    // change.
    Shutdown();

    mPath = KQGetLongPath(path ? path : L"");
    mbSubdirs = subdirs;
    // Taken here rather than by the thread, so that a change made right after Init returns is
    // not part of the first state.
    mInitialFingerprint = ComputeFingerprint(mPath.c_str(), subdirs);
    // Must exist before the thread starts, since ThreadRun dereferences it at once. A new record
    // also starts with the exit flag clear.
    mpWait = std::make_unique<WaitRecord>();
    ThreadStart();
}

void QVDirectoryWatcher::Shutdown() {
    if (isThreadActive()) {
        {
            // Setting the flag under the mutex keeps the notification from falling between the
            // thread's test of the flag and its sleep, where it would be lost until the pause ran
            // out.
            std::lock_guard lock(mpWait->mMutex);
            mpWait->mbExit = true;
        }
        mpWait->mCond.notify_all();
        // The record may be freed only after this, because ThreadRun holds a reference to it.
        ThreadWait();
    }
    mpWait.reset();
}

bool QVDirectoryWatcher::CheckForChanges() {
    std::lock_guard lock(mResultsLock);
    if (mbAllChanged) {
        mbAllChanged = false;
        return true;
    }
    if (!mChangedPaths.empty()) {
        mChangedPaths.clear();
        return true;
    }
    return false;
}

bool QVDirectoryWatcher::CheckForChanges(kqfastvector<wchar_t>& list) {
    list.clear();

    std::lock_guard lock(mResultsLock);
    // True means that anything may have changed, and the list is then empty. On false the list
    // itself has to be looked at.
    if (mbAllChanged) {
        mbAllChanged = false;
        return true;
    }

    for (const KQStringW& path : mChangedPaths)
        list.insert(list.end(), path.c_str(), path.c_str() + path.size() + 1);
    mChangedPaths.clear();
    return false;
}

void QVDirectoryWatcher::NotifyAllChanged() {
    std::lock_guard lock(mResultsLock);
    mbAllChanged = true;
}

QVDirectoryWatcher::Fingerprint QVDirectoryWatcher::ComputeFingerprint(const wchar_t* path, bool subdirs) {
    Fingerprint fp;
    AddFolder(path, subdirs, 1, fp.mWords);
    return fp;
}

void QVDirectoryWatcher::ThreadRun() {
    WaitRecord& wait = *mpWait;
    Fingerprint last = mInitialFingerprint;

    std::unique_lock lock(wait.mMutex);
    while (!wait.mbExit) {
        // Released during the scan so that Shutdown can set the flag meanwhile; it still waits for
        // the scan to end.
        lock.unlock();

        const Fingerprint fp = ComputeFingerprint(mPath.c_str(), mbSubdirs);
        if (fp != last) {
            // Remembering the new state makes one change raise the flag once, not after every
            // scan.
            last = fp;
            std::lock_guard results(mResultsLock);
            mbAllChanged = true;
        }

        lock.lock();
        // The condition is tested before sleeping, so an exit requested during the scan ends the
        // loop without a pause, and a spurious wake-up goes back to waiting.
        wait.mCond.wait_for(lock, kPollPeriod, [&wait] { return wait.mbExit; });
    }
}
