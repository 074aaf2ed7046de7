// Host folders shown to the machine as read-only disks: a 720-sector DOS 2 disk of the regular
// files of one folder, or a 65,535-sector SpartaDOS disk of a folder and its subfolders. Nothing
// is copied up front; sectors are invented as the emulated DOS reads them.
#pragma once

#include <base/refcount.h>
#include <media/disk/diskimage.h>

class QVLogChannel;
class QVConfigVarInt32;

// What both virtual-folder disks share: a dynamic image without a file that refuses writes.
class QVDiskImageVirtualFolderBase : public kqrefcounted<IQVDiskImage> {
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

    uint32 GetNextPhysicalSector(uint32 physicalSector) const override { return physicalSector; }
    void WritePhysicalSector(uint32, const void*, uint32, uint8) override;
    bool WriteVirtualSector(uint32, const void*, uint32) override;
    bool IsSafeToReinterleave() const override { return true; }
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
