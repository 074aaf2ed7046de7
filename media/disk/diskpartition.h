// Partitions of a hard disk (a block device of 512-byte sectors): the APT partition table,
// standing at sector 0 or inside a PC master boot record partition of type $7F, and a view
// that presents one partition as a disk image. A partition's sector mode says how its Atari
// sectors (128, 256 or 512 bytes) sit in the device sectors:
//
//   mode  stride  offset        Atari sectors per device sector
//   0     1       0             1
//   1     2       0             1
//   2     4       0             1
//   3     2       k mod 2       2
//   4     4       k mod 2       2
//   5     1       256 (k mod 2) 2
//   6     2       256 (k mod 2) 2
#pragma once

#include <base/refcount.h>
#include <base/string.h>
#include <base/vector.h>
#include <core/deviceblock.h>
#include <media/disk/diskimage.h>

struct QVPartitionInfo {
    uint8 mSectorMode;
    uint32 mStart;  // first device sector
    uint32 mBlockCount;  // device sectors
    uint32 mSectorSize;  // Atari sector size
    uint32 mSectorCount;  // Atari sectors
    bool mbReadOnly;
    KQStringW mName;
};

// The sector mode of a 128- and a 256-byte partition by the packing field of its entry.
inline constexpr uint8 kQVSectorModes128[4] = {2, 1, 4, 6};
inline constexpr uint8 kQVSectorModes256[4] = {1, 0, 3, 5};

// Appends the partitions found; none without a valid table. Device errors pass through.
void QVDecodePartitionTable(IQVBlockDevice& device, kqvector<QVPartitionInfo>& partitions);

// Whether the 16-byte entry is a valid APT table header: its previous-table link must be the
// expected one (with the previous header's index when that is not 0) and the next table must
// lie on the device.
bool QVIsAPTPartitionTable(const uint8* header, uint32 prevLBA, uint8 prevHeaderIndex, uint32 sectorCount);

// One partition as a disk image (no phantoms, no timing). Writes are read-modify-write where
// two Atari sectors share a device sector; otherwise the device bytes between the stored ones
// become zero.
class QVPartitionDiskView final : public kqrefcounted<IQVDiskImage> {
public:
    QVPartitionDiskView(IQVBlockDevice& device, const QVPartitionInfo& partition);
    ~QVPartitionDiskView() override;

    void* AsInterface(uint32 id) override { return id == IQVDiskImage::kTypeID ? this : nullptr; }
    QVImageType GetImageType() const override { return kQVImageType_Disk; }
    std::optional<uint32> GetImageFileCRC() const override { return std::nullopt; }
    std::optional<QVChecksumSHA256> GetImageFileSHA256() const override { return std::nullopt; }

    QVDiskTimingMode GetTimingMode() const override { return kQVDiskTimingMode_Default; }
    bool IsDirty() const override { return false; }
    bool IsUpdatable() const override { return !mPartition.mbReadOnly; }
    bool IsDynamic() const override { return false; }
    QVDiskImageFormat GetImageFormat() const override { return kQVDiskImageFormat_None; }
    void Flush() override {}
    void SetPath(const wchar_t*, QVDiskImageFormat) override {}
    void Save(const wchar_t* path, QVDiskImageFormat format) override;

    QVDiskGeometryInfo GetGeometry() const override { return mGeometry; }
    uint32 GetSectorSize() const override { return mPartition.mSectorSize; }
    uint32 GetSectorSize(uint32 virtualSector) const override {
        return virtualSector < mGeometry.mBootSectorCount ? 128 : mPartition.mSectorSize;
    }
    uint32 GetBootSectorCount() const override { return mGeometry.mBootSectorCount; }

    uint32 GetPhysicalSectorCount() const override { return mPartition.mSectorCount; }
    bool IsValidPhysicalSector(uint32 physicalSector) const override {
        return physicalSector < mPartition.mSectorCount;
    }
    void GetPhysicalSectorInfo(uint32 physicalSector, QVDiskPhysicalSectorInfo& info) const override;
    uint32 GetNextPhysicalSector(uint32 physicalSector) const override { return physicalSector; }
    void ReadPhysicalSector(uint32 physicalSector, void* dst, uint32 len) override {
        ReadVirtualSector(physicalSector, dst, len);
    }
    void WritePhysicalSector(uint32 physicalSector, const void* src, uint32 len, uint8) override {
        WriteVirtualSector(physicalSector, src, len);
    }

    uint32 GetVirtualSectorCount() const override { return mPartition.mSectorCount; }
    void GetVirtualSectorInfo(uint32 virtualSector, QVDiskVirtualSectorInfo& info) const override {
        info = QVDiskVirtualSectorInfo{virtualSector, 1};
    }
    uint32 ReadVirtualSector(uint32 virtualSector, void* dst, uint32 len) override;
    bool WriteVirtualSector(uint32 virtualSector, const void* src, uint32 len) override;

    bool IsSafeToReinterleave() const override { return false; }
    void Reinterleave(QVDiskInterleave) override {}

private:
    // Device sector, first byte and stride of an Atari sector.
    uint32 Locate(uint32 virtualSector, uint32& offset, uint32& stride) const;

    IQVBlockDevice& mDevice;
    QVPartitionInfo mPartition;
    QVDiskGeometryInfo mGeometry;
};
