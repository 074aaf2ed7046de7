// Operations on any mounted file system through IQVDiskFS alone: a range-style directory
// scan, copying a directory tree between volumes (renaming on name clashes), totalling a
// volume's directories and files, estimating the disk size each DOS needs for a volume's
// contents, and replacing ARC archives on a volume by directories of their members.
#pragma once

#include <media/disk/diskfs.h>

#include <base/function.h>

class QVDiskFSDirScan;

class QVDiskFSDirScanIteratorProxy {
public:
    explicit QVDiskFSDirScanIteratorProxy(const QVDiskFSEntryInfo& info) : mInfo(info) {}

    const QVDiskFSEntryInfo& operator*() const { return mInfo; }
    const QVDiskFSEntryInfo* operator->() const { return &mInfo; }

private:
    QVDiskFSEntryInfo mInfo;
};

class QVDiskFSDirScanIterator {
public:
    explicit QVDiskFSDirScanIterator(QVDiskFSDirScan* scan = nullptr) : mpScan(scan) {}

    const QVDiskFSEntryInfo& operator*() const;
    const QVDiskFSEntryInfo* operator->() const { return &**this; }
    QVDiskFSDirScanIterator& operator++();
    QVDiskFSDirScanIteratorProxy operator++(int);

    friend bool operator==(const QVDiskFSDirScanIterator&, const QVDiskFSDirScanIterator&) = default;

private:
    QVDiskFSDirScan* mpScan;
};

// Enumerates one directory; the enumeration starts at construction.
class QVDiskFSDirScan {
public:
    QVDiskFSDirScan(IQVDiskFS& fs, QVDiskFSKey directory);
    ~QVDiskFSDirScan();
    QVDiskFSDirScan(const QVDiskFSDirScan&) = delete;
    QVDiskFSDirScan& operator=(const QVDiskFSDirScan&) = delete;

    QVDiskFSDirScanIterator begin() { return QVDiskFSDirScanIterator(mHandle ? this : nullptr); }
    QVDiskFSDirScanIterator end() { return QVDiskFSDirScanIterator(); }

    const QVDiskFSEntryInfo& GetEntry() const { return mInfo; }
    // False at the end.
    bool Next();

private:
    IQVDiskFS& mFS;
    QVDiskFSFindHandle mHandle;
    QVDiskFSEntryInfo mInfo;
};

// Copies every file and subdirectory under srcDirectory into dstDirectory. With adjustNames a
// name the destination refuses as existing (or, after a first retry, as invalid) is retried
// under names derived from it.
void QVDiskFSCopyTree(IQVDiskFS& dst, QVDiskFSKey dstDirectory, IQVDiskFS& src, QVDiskFSKey srcDirectory,
                      bool adjustNames);

// onDirectory gets each directory's entry count (the root included), onFile each file's length.
void QVDiskFSSummarize(IQVDiskFS& fs, kqfunction<void(uint32)> onDirectory, kqfunction<void(uint32)> onFile);

// The sector count of an image that can hold the volume's contents under each DOS.
uint32 QVDiskFSEstimateDOS2SectorsNeeded(IQVDiskFS& fs, uint32 sectorSize);
uint32 QVDiskFSEstimateMyDOSSectorsNeeded(IQVDiskFS& fs, uint32 sectorSize);
uint32 QVDiskFSEstimateSDX2SectorsNeeded(IQVDiskFS& fs, uint32 sectorSize);

// Replaces every file named *.arc by a directory of its members, recursively; returns how many
// archives were expanded.
uint32 QVDiskRecursivelyExpandARCs(IQVDiskFS& fs);
uint32 QVDiskRecursivelyExpandARCs(IQVDiskFS& fs, QVDiskFSKey directory, uint32 depth);

// 8.3 names of fixed-width directory fields: the name up to its last non-blank, then "." and
// the extension up to its last non-blank when it is not blank (out holds 13 characters), and
// the reverse, blank-padded.
void QVDiskFSJoinName83(const uint8* name8, const uint8* ext3, char* out);
void QVDiskFSSplitName83(const char* name, uint8* name8, uint8* ext3);

// Makes a file system and runs its initialisation, destroying it if that throws.
template<class FS, class InitFn>
FS* QVDiskFSCreate(InitFn&& init) {
    FS* fs = new FS;
    try {
        init(*fs);
    } catch (...) {
        delete fs;
        throw;
    }
    return fs;
}
