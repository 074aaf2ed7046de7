// File systems inside disk images: one interface, IQVDiskFS, for every DOS whose volumes the
// emulator can list, read, write, check and format, its records and error codes, the probe
// that recognises the file system on an image, and the mount and format entry points.
//
// A mounted file system works in virtual sectors of its image (DOS sector n is virtual sector
// n - 1), takes a reference on the image, caches some metadata until Flush and never saves
// the image: its owner flushes the file system before saving or handing the image on.
#pragma once

#include <media/disk/diskbootrecords.h>

#include <base/date.h>
#include <base/exception.h>
#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>

class IQVDiskImage;

// Names one file or directory of one mounted volume; its encoding belongs to the file
// system. As a directory argument 0 is the root; as a result 0 means "none".
using QVDiskFSKey = uint32;

// A running directory enumeration; null when none runs.
using QVDiskFSFindHandle = void*;

struct QVDiskFSInfo {
    KQStringA mFSType;
    uint32 mFreeBlocks = 0;
    uint32 mBlockSize = 0;
};

struct QVDiskFSEntryInfo {
    KQStringA mFileName;
    uint32 mSectors = 0;
    uint32 mBytes = 0;
    QVDiskFSKey mKey = 0;
    bool mbIsDirectory = false;
    bool mbDateValid = false;
    KQExpandedDate mDate;
};

struct QVDiskFSValidationReport {
    // The allocation map marks a used sector free, or differs from the rebuilt one.
    bool mbBitmapIncorrect = false;
    // Sectors are marked allocated that nothing uses: space is lost, nothing else.
    bool mbBitmapIncorrectLostSectorsOnly = false;
    bool mbBrokenFiles = false;
    bool mbOpenWriteFiles = false;
    bool mbMetadataCorrupted = false;
};

enum QVDiskFSError : uint32 {
    kQVDiskFSError_InvalidFileName = 0,
    kQVDiskFSError_DiskFull = 1,
    kQVDiskFSError_DiskFullFragmented = 2,
    kQVDiskFSError_DirectoryFull = 3,
    kQVDiskFSError_CorruptedFileSystem = 4,
    kQVDiskFSError_FileExists = 5,
    kQVDiskFSError_ReadOnly = 6,
    kQVDiskFSError_FileTooLarge = 7,
    kQVDiskFSError_ReadError = 8,
    kQVDiskFSError_WriteError = 9,
    kQVDiskFSError_CannotReadSparseFile = 10,
    kQVDiskFSError_DirectoryNotEmpty = 11,
    kQVDiskFSError_UnsupportedCompressionMode = 12,
    kQVDiskFSError_DecompressionError = 13,
    kQVDiskFSError_DecompressionCRCError = 14,
    kQVDiskFSError_NotSupported = 15,
    kQVDiskFSError_UnsupportedMedia = 16,
    kQVDiskFSError_IsDirectory = 17,  // carries no message
};

class QVDiskFSException : public KQException {
public:
    explicit QVDiskFSException(QVDiskFSError error);

    QVDiskFSError GetError() const { return mError; }

private:
    QVDiskFSError mError;
};

class IQVDiskFS {
public:
    virtual ~IQVDiskFS() = default;

    virtual void GetInfo(QVDiskFSInfo& info) = 0;
    virtual bool IsReadOnly() const = 0;
    // Writing operations of a read-only volume throw kQVDiskFSError_ReadOnly.
    virtual void SetReadOnly(bool readOnly) = 0;
    // Lets the volume grow into image sectors beyond its recorded size (where supported).
    virtual void SetAllowExtend(bool allow) = 0;
    virtual void SetStrictNameChecking(bool strict) = 0;
    // Checks the structure without changing the disk; true when nothing was found.
    virtual bool Validate(QVDiskFSValidationReport& report) = 0;
    // Writes cached allocation maps and directories to the image (the image is not saved).
    virtual void Flush() = 0;

    virtual QVDiskFSFindHandle FindFirst(QVDiskFSKey directory, QVDiskFSEntryInfo& info) = 0;
    virtual bool FindNext(QVDiskFSFindHandle handle, QVDiskFSEntryInfo& info) = 0;
    virtual void FindEnd(QVDiskFSFindHandle handle) = 0;

    virtual void GetFileInfo(QVDiskFSKey key, QVDiskFSEntryInfo& info) = 0;
    // The entry key of the directory that holds the key; 0 for the root or when unknown.
    virtual QVDiskFSKey GetParentDirectory(QVDiskFSKey key) = 0;
    virtual QVDiskFSKey LookupFile(QVDiskFSKey directory, const char* name) = 0;

    virtual void DeleteFile(QVDiskFSKey key) = 0;
    virtual void ReadFile(QVDiskFSKey key, kqfastvector<uint8>& data) = 0;
    virtual QVDiskFSKey WriteFile(QVDiskFSKey directory, const char* name, const void* data, uint32 length) = 0;
    virtual void RenameFile(QVDiskFSKey key, const char* newName) = 0;
    virtual void SetFileTimestamp(QVDiskFSKey key, const KQExpandedDate& date) = 0;
    virtual QVDiskFSKey CreateDir(QVDiskFSKey parent, const char* name) = 0;
};

// Recognises the file system on the image and mounts it; null when none is recognised. The
// chosen mount may still throw.
IQVDiskFS* QVDiskMountImage(IQVDiskImage* image, bool readOnly);

// DOS 1.x, 2.0S, 2.0D, 2.5 and MyDOS volumes.
IQVDiskFS* QVDiskMountImageDOS2(IQVDiskImage* image, bool readOnly);
// Empty writable volumes; the caller flushes them to write the allocation map.
IQVDiskFS* QVDiskFormatImageDOS1(IQVDiskImage* image);
IQVDiskFS* QVDiskFormatImageDOS2(IQVDiskImage* image);
IQVDiskFS* QVDiskFormatImageMyDOS(IQVDiskImage* image);

// SpartaDOS 1.x and X volumes of 128-, 256- and 512-byte sectors.
IQVDiskFS* QVDiskMountImageSDX2(IQVDiskImage* image, bool readOnly);
// volumeName may be null ("NEWDISK").
IQVDiskFS* QVDiskFormatImageSDX2(IQVDiskImage* image, const char* volumeName);

// Atari DOS 3 volumes of 720 or 1,040 sectors.
IQVDiskFS* QVDiskMountImageDOS3(IQVDiskImage* image, bool readOnly);
// An empty writable volume; the caller flushes it to write the directory and table.
IQVDiskFS* QVDiskFormatImageDOS3(IQVDiskImage* image);

// CP/M 2.2 volumes of 256-byte sectors, stored complemented.
IQVDiskFS* QVDiskMountImageCPM(IQVDiskImage* image, bool readOnly);
