// Watchers that notice changes in host files and folders by polling.
//
// KQFileWatcher compares a file's modification time (to the nanosecond) and size, or the
// newest modification time of a folder and its immediate entries and their total size, each
// time its owner polls it; it starts no thread. QVDirectoryWatcher
// rescans a folder tree once a second on a thread of its own and reports any change as a
// change of everything.
#pragma once

#include <base/stringhash.h>
#include <base/string.h>
#include <base/thread.h>
#include <base/types.h>
#include <base/vector.h>
#include <memory>
#include <mutex>

class IKQFileWatcherCallback {
public:
    // True when the change was handled.
    virtual bool OnFileUpdated(const wchar_t* path) = 0;

protected:
    ~IKQFileWatcherCallback() = default;
};

// Single-threaded: the owner's polls run the callback on the owner's thread.
class KQFileWatcher {
public:
    KQFileWatcher() = default;
    ~KQFileWatcher() { Shutdown(); }

    KQFileWatcher(const KQFileWatcher&) = delete;
    KQFileWatcher& operator=(const KQFileWatcher&) = delete;

    // Watches one file by its modification time and size; callback may be null.
    void Init(const wchar_t* path, IKQFileWatcherCallback* callback);

    // Watches a folder by the newest modification time of the folder and its immediate
    // entries and by their total size. Subfolders are never looked into, whatever subdirs
    // says.
    void InitDir(const wchar_t* path, bool subdirs, IKQFileWatcherCallback* callback);

    // Polls once (the timeout is not used). True when the time or the size differs from the
    // last seen: the new ones are kept and the callback, if any, is told.
    bool Wait(uint32 timeoutMs);

    void Shutdown();
    bool IsActive() const { return mbActive; }

    // Whole seconds since 1970: the folder's own modification time, raised to that of each
    // immediate entry that can be examined (links followed); 0 when the folder cannot be.
    static sint64 GetDirectoryMaxMTime(const wchar_t* path);

private:
    // Times 0 and size -1 while the file or folder cannot be examined.
    struct Stamp {
        sint64 mSeconds = 0;
        sint64 mNanoseconds = 0;
        sint64 mSize = -1;

        bool operator==(const Stamp&) const = default;
    };

    Stamp GetCurrentStamp() const;

    bool mbActive = false;
    Stamp mLastStamp;
    bool mbDirMode = false;
    KQStringW mPath;
    IKQFileWatcherCallback* mpCallback = nullptr;
    bool mbLastUpdateUnhandled = false;
};

// Fingerprints a folder (optionally its subtree, 8 levels deep, never through links) once a
// second on its own thread; the owner asks CheckForChanges from its own thread.
class QVDirectoryWatcher : public KQThread {
public:
    QVDirectoryWatcher();
    ~QVDirectoryWatcher();

    // The watcher always polls; the preference is kept for callers that set it.
    static void SetShouldUsePolling(bool enabled);

    // Stops any watch in progress and starts watching path (made absolute). The folder as it is
    // when this returns is the state later changes are measured against.
    void Init(const wchar_t* path, bool subdirs);
    void Shutdown();

    // True once after a change; the report is then cleared.
    bool CheckForChanges();

    // Empties list. True when everything must be taken as changed (the report is cleared);
    // otherwise false, with the changed paths appended to list, each NUL-terminated.
    bool CheckForChanges(kqfastvector<wchar_t>& list);

    void NotifyAllChanged();
    void RunNotifyThread() {}

protected:
    // 256-bit sum of one SHA-256 digest per entry, so that the listing order does not matter.
    struct Fingerprint {
        uint32 mWords[8] = {};  // little-endian order: mWords[0] is the lowest

        bool operator==(const Fingerprint&) const = default;
    };

    static Fingerprint ComputeFingerprint(const wchar_t* path, bool subdirs);

    void ThreadRun() override;

private:
    struct WaitRecord;

    KQStringW mPath;
    std::unique_ptr<WaitRecord> mpWait;  // shared with the thread while it runs
    bool mbSubdirs = false;
    Fingerprint mInitialFingerprint;
    std::mutex mResultsLock;
    kqhashset<KQStringW> mChangedPaths;
    bool mbAllChanged = false;

    static bool sbShouldUsePolling;
};
