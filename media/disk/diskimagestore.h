// QVDiskImage, the one in-memory disk image: a table of virtual sectors, a table of physical
// sector slots and one byte buffer with every sector's data, so that a loaded file is read
// once and its sectors point into the bytes read. Holes that edits leave in the buffer are
// kept in a free list and reused; the buffer is compacted only when the disk shrinks.
//
// Loading, saving and flushing are in diskimageio.cpp, the ATR and XFD formats in
// diskformatatr.cpp. Used on the emulation thread only; only the reference count is atomic.
#pragma once

#include <base/refcount.h>
#include <base/string.h>
#include <base/vector.h>
#include <core/notifylist.h>
#include <media/disk/diskimage.h>

#include <optional>

// Unused byte ranges inside a data buffer that it does not own, sorted by offset. Adjacent
// ranges are kept apart by at least one used byte, and none reaches the buffer's end: freeing
// the last bytes cuts the buffer instead.
class QVDiskImageFreeList {
public:
    struct Range {
        uint32 mOffset;
        uint32 mLength;
    };

    void Clear() { mRanges.clear(); }

    // First fit; with no range large enough the buffer grows and its old end is returned (the
    // new bytes are left for the caller to fill). Size 0 returns 0.
    uint32 Allocate(uint32 size, kqfastvector<uint8>& data);
    void Free(uint32 offset, uint32 size, kqfastvector<uint8>& data);

    uint64 GetAvailable() const;
    uint32 GetLargestFree() const;
    bool Validate(const kqfastvector<uint8>& data) const;

    const kqfastvector<Range>& GetRanges() const { return mRanges; }

private:
    kqfastvector<Range> mRanges;
};

class QVDiskImage final : public kqrefcounted<IQVEditableDiskImage> {
public:
    struct PhysSectorInfo : QVDiskPhysicalSectorInfo {
        uint32 mForward;  // next copy in the chain
        uint32 mBackward;  // previous copy
        uint32 mVirtualSector;  // 0xFFFFFFFF while the slot is free
    };

    QVDiskImage() = default;
    ~QVDiskImage() override = default;

    // Blank images (see QVCreateDiskImage for what is refused).
    void Init(uint32 sectorCount, uint32 bootSectorCount, uint32 sectorSize);
    void Init(const QVDiskGeometryInfo& geometry);

    void Load(const wchar_t* path);
    void Load(const wchar_t* path, const wchar_t* name, IKQRandomAccessStream& stream);

    const wchar_t* GetPath() const { return mPath.c_str(); }
    bool IsLayoutChanged() const { return mbLayoutChanged; }
    const QVDiskImageFreeList& GetFreeList() const { return mFreeList; }
    const kqfastvector<uint8>& GetData() const { return mData; }
    uint32 GetDataSize() const { return (uint32)mData.size(); }

    // IKQRefUnknown, IQVImage
    void* AsInterface(uint32 id) override;
    QVImageType GetImageType() const override { return kQVImageType_Disk; }
    std::optional<uint32> GetImageFileCRC() const override { return mFileCRC; }
    std::optional<QVChecksumSHA256> GetImageFileSHA256() const override { return mFileSHA256; }

    // IQVDiskImage
    QVDiskTimingMode GetTimingMode() const override { return mTimingMode; }
    bool IsDirty() const override { return mbDirty; }
    bool IsUpdatable() const override { return mbHasSource && mImageFormat != kQVDiskImageFormat_None; }
    bool IsDynamic() const override { return false; }
    QVDiskImageFormat GetImageFormat() const override { return mImageFormat; }
    void Flush() override;
    void SetPath(const wchar_t* path, QVDiskImageFormat format) override;
    void Save(const wchar_t* path, QVDiskImageFormat format) override;
    QVDiskGeometryInfo GetGeometry() const override { return mGeometry; }
    uint32 GetSectorSize() const override { return mSectorSize; }
    uint32 GetSectorSize(uint32 virtualSector) const override {
        return virtualSector < mBootSectorCount ? 128 : mSectorSize;
    }
    uint32 GetBootSectorCount() const override { return mBootSectorCount; }
    uint32 GetPhysicalSectorCount() const override { return (uint32)mPhysSectors.size(); }
    bool IsValidPhysicalSector(uint32 physicalSector) const override;
    void GetPhysicalSectorInfo(uint32 physicalSector, QVDiskPhysicalSectorInfo& info) const override;
    uint32 GetNextPhysicalSector(uint32 physicalSector) const override {
        return mPhysSectors[physicalSector].mForward;
    }
    void ReadPhysicalSector(uint32 physicalSector, void* dst, uint32 len) override;
    void WritePhysicalSector(uint32 physicalSector, const void* src, uint32 len, uint8 fdcStatus) override;
    uint32 GetVirtualSectorCount() const override { return (uint32)mVirtSectors.size(); }
    void GetVirtualSectorInfo(uint32 virtualSector, QVDiskVirtualSectorInfo& info) const override {
        info = mVirtSectors[virtualSector];
    }
    uint32 ReadVirtualSector(uint32 virtualSector, void* dst, uint32 len) override;
    bool WriteVirtualSector(uint32 virtualSector, const void* src, uint32 len) override;
    bool IsSafeToReinterleave() const override;
    void Reinterleave(QVDiskInterleave interleave) override;

    // IQVEditableDiskImage
    uint32 AddPhysicalSector(uint32 virtualSector, const QVDiskPhysicalSectorInfo& info, bool allocate,
                             const void* data, size_t len) override;
    void RemovePhysicalSector(uint32 physicalSector) override;
    void RemoveAllPhysicalSectorsForVirtualSector(uint32 virtualSector) override;
    void UpdatePhysicalSector(uint32 physicalSector, const QVDiskPhysicalSectorInfo& info) override;
    void Resize(uint32 virtualSectorCount) override;
    void FormatTrack(uint32 firstVirtualSector, uint32 virtualSectorCount, const QVDiskVirtualSectorInfo* virtualInfos,
                     uint32 physicalSectorCount, const QVDiskPhysicalSectorInfo* physicalInfos,
                     const uint8* data) override;
    void AddDiskEditHandler(const QVDiskEditHandler* handler) override { mEditHandlers.Add(handler); }
    void RemoveDiskEditHandler(const QVDiskEditHandler* handler) override { mEditHandlers.Remove(handler); }

private:
    using PhysTable = kqfastvector<PhysSectorInfo>;

    void ClearSectorTables();
    void RecomputeGeometry();
    void DropChecksums();
    void MarkLayoutChanged();
    void InitBlank(uint32 sectorCount, uint32 bootSectorCount, uint32 sectorSize, bool mfm);
    void Compact();
    // Stores len bytes (at most the image size) and zeros after them; marks the sector dirty.
    void StoreSectorData(PhysSectorInfo& ps, const void* src, uint32 len);
    // The first copy of the virtual sector, or 0xFFFFFFFF when it has none or does not exist.
    uint32 FirstCopy(uint32 virtualSector) const;

    // Loaders: the data buffer holds the file's bytes (ATR: after the header).
    void ReadATR(uint32 dataLength, const wchar_t* path, const uint8 header[16]);
    void ReadXFD(uint32 length);
    // A new SpartaDOS disk holding the members of the ARC archive in the stream.
    void ReadARC(IKQRandomAccessStream& stream, const wchar_t* path);
    // Writers: fill the copy's disk offsets (and trim its image sizes to what was stored).
    void WriteATR(IKQRandomAccessStream& stream, PhysTable& copy) const;
    void WriteXFD(IKQRandomAccessStream& stream, PhysTable& copy) const;
    // The sector dump shared by both writers; n(i) is the bytes stored for sector i.
    void WriteSectors(IKQRandomAccessStream& stream, PhysTable& copy, sint64 fileOffset, bool padBootSectors) const;
    // The protected and compressed formats. DCM and ATX parse the whole file (header
    // included) and rebuild the data buffer; PRO keeps the buffer as loaded.
    void ReadDCM(const uint8* file, size_t length, const wchar_t* path);
    // A file below 16 bytes: false (with the stream moved) when it is not a DCM.
    bool ReadShortDCM(IKQRandomAccessStream& stream, sint64 length, const wchar_t* path);
    void WriteDCM(IKQRandomAccessStream& stream, PhysTable& copy) const;
    void ReadATX(const uint8* file, size_t length);
    void WriteATX(IKQRandomAccessStream& stream, PhysTable& copy) const;
    void ReadPRO(const uint8 header[16], bool version3);
    void WritePRO(IKQRandomAccessStream& stream, PhysTable& copy, bool version3) const;
    // Sectors per track that an ATX reader infers for this disk as the writer would store it.
    uint32 InferATXSectorsPerTrack() const;
    // Adds a copy at the end of the virtual sector's chain, growing the virtual table to
    // reach it; refuses a copy beyond the per-sector and total data budgets of the loaders.
    void AddLoadedCopy(uint32 virtualSector, const QVDiskPhysicalSectorInfo& info, const wchar_t* path);

    void CheckSave(QVDiskImageFormat format) const;
    void FlushInPlace(const kqfastvector<uint32>& dirty);

    uint32 mBootSectorCount = 0;
    uint32 mSectorSize = 0;
    QVDiskImageFormat mImageFormat = kQVDiskImageFormat_None;
    bool mbDirty = false;
    bool mbLayoutChanged = false;
    bool mbHasSource = false;
    QVDiskTimingMode mTimingMode = kQVDiskTimingMode_Default;
    QVDiskGeometryInfo mGeometry{};
    std::optional<uint32> mFileCRC;
    std::optional<QVChecksumSHA256> mFileSHA256;
    KQStringW mPath;
    // Length of the source file as loaded or last written: an in-place flush into a file of
    // another length would write into some other file, so it saves the image whole instead.
    sint64 mFileLength = -1;

    PhysTable mPhysSectors;
    kqfastvector<QVDiskVirtualSectorInfo> mVirtSectors;
    kqfastvector<uint8> mData;
    kqfastvector<uint32> mFreePhysSlots;  // reused last in, first out
    QVDiskImageFreeList mFreeList;
    QVNotifyList<const QVDiskEditHandler*> mEditHandlers;
};
