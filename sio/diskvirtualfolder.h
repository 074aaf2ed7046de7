// Host folders shown to the machine as read-only disks: a 720-sector DOS 2 disk of the regular
// files of one folder, or a 65,535-sector SpartaDOS disk of a folder and its subfolders. Nothing
// is copied up front; sectors are invented as the emulated DOS reads them.
#pragma once

#include <base/refcount.h>
#include <base/thread.h>
#include <base/timer.h>
#include <media/disk/diskimage.h>

class QVLogChannel;
class QVConfigVarInt32;

// What both virtual-folder disks share: a dynamic image without a file that refuses writes, and
// host files that stay open between reads and close 3 seconds after the last one. Reads run
// on the emulation thread and the closing on a timer thread; the file lock keeps them apart.
class QVDiskImageVirtualFolderBase : public kqrefcounted<IQVDiskImage>, public IKQTimerCallback {
public:
    void* AsInterface(uint32 id) override;
    QVImageType GetImageType() const override { return kQVImageType_Disk; }
    std::optional<uint32> GetImageFileCRC() const override { return std::nullopt; }
    std::optional<QVChecksumSHA256> GetImageFileSHA256() const override { return std::nullopt; }

    QVDiskTimingMode GetTimingMode() const override { return kQVDiskTimingMode_Default; }
    bool IsDirty() const override { return false; }
    bool IsUpdatable() const override { return false; }
    bool IsDynamic() const override { return true; }
    QVDiskImageFormat GetImageFormat() const override { return kQVDiskImageFormat_None; }
    void Flush() override {}
    void SetPath(const wchar_t*, QVDiskImageFormat) override {}
    void Save(const wchar_t*, QVDiskImageFormat) override {}

    // One copy per sector, positioned by the interleave function.
    void GetPhysicalSectorInfo(uint32 physicalSector, QVDiskPhysicalSectorInfo& info) const override;
    uint32 GetNextPhysicalSector(uint32 physicalSector) const override { return physicalSector; }
    void GetVirtualSectorInfo(uint32 virtualSector, QVDiskVirtualSectorInfo& info) const override;
    uint32 ReadVirtualSector(uint32 virtualSector, void* dst, uint32 len) override;
    void Reinterleave(QVDiskInterleave interleave) override;
    void WritePhysicalSector(uint32, const void*, uint32, uint8) override;
    bool WriteVirtualSector(uint32, const void*, uint32) override;
    bool IsSafeToReinterleave() const override { return true; }

    // Closes every open host file.
    void TimerCallback() override;

protected:
    // Derived destructors call StopClosingFiles first, so no closing runs while they go.
    void StopClosingFiles() { mCloseTimer.Stop(); }
    // Under the file lock, after a read that returned data.
    void NoteFileRead() { mLastReadTick = KQGetCurrentTick() | 1; }
    // Outside the file lock (starting the timer may wait for its worker, which takes the lock),
    // after a read: from the first file read on, a timer looks for idle files.
    void WatchIdleFiles();
    // Under the file lock.
    virtual void CloseHostFiles() = 0;

    KQCriticalSection mFileLock;
    kqfunction<float(uint32)> mInterleaveFn;

private:
    void CloseIdleFiles();

    KQLazyTimer mCloseTimer;
    bool mbCloseTimerRunning = false;
    uint32 mLastReadTick = 0;
};

// "VDISK": virtual disk activity, off by default.
extern QVLogChannel g_QVLCVDisk;
// "disk.vsdfs.max_files_in_dir": the most entries, header included, of a SpartaDOS folder
// (default 256, clamped to 1-2,048).
extern QVConfigVarInt32 g_QVCVDiskVSDFSMaxFilesInDir;

// The regular files of the folder as a DOS 2 disk (sectorCount is not used: always 720).
void QVMountDiskImageVirtualFolder(const wchar_t* path, uint32 sectorCount, IQVDiskImage** out);
// The folder and its subfolders as a SpartaDOS disk of 128- or 512-byte sectors; the seed
// makes two mounts of one folder differ in volume identity.
void QVMountDiskImageVirtualFolderSDFS(const wchar_t* path, uint32 sectorSize, uint64 seed, IQVDiskImage** out);

// The volume name (base-36 digits, least significant first), sequence and random numbers of a
// virtual SpartaDOS disk mounted at the date with the seed.
struct QVVirtualSDFSVolumeIdentity {
    char mName[8];
    uint8 mSequence;
    uint8 mRandom;
};
QVVirtualSDFSVolumeIdentity QVComputeVirtualSDFSVolumeIdentity(uint64 dateTicks, uint64 seed, const wchar_t* path);

// The next candidate for an 8-character SpartaDOS name (space padded) that clashes: counts its
// trailing digits up, lengthening it where there is room (FOO -> FOO1, FOO9 -> FOO10, 9 -> 10).
// False when an 8-character name has no value left.
bool QVBumpSpartaDOSName(uint8* name);
