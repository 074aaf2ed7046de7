// The disk image interfaces: IQVDiskImage, which every disk implements (the in-memory image,
// partition views, folder-backed disks), and IQVEditableDiskImage, which adds the editing
// operations of the in-memory image. Also the walk over the physical copies of a sector, the
// shared exceptions, and the functions that create and load in-memory images.
//
// Virtual sector indices are 0-based here (index 0 is sector 1).
#pragma once

#include <base/exception.h>
#include <base/function.h>
#include <media/disk/diskgeometry.h>
#include <media/image.h>

class IKQRandomAccessStream;
class QVLogChannel;
class QVConfigVarBool;

class IQVDiskImage : public IQVImage {
public:
    static constexpr uint32 kTypeID = kQVImageIID_Disk;

    virtual QVDiskTimingMode GetTimingMode() const = 0;
    // Changed since loaded or last written.
    virtual bool IsDirty() const = 0;
    // Flush can write the changes to a source file.
    virtual bool IsUpdatable() const = 0;
    // The contents are produced on the fly.
    virtual bool IsDynamic() const = 0;
    virtual QVDiskImageFormat GetImageFormat() const = 0;

    // Writes pending changes to the source file.
    virtual void Flush() = 0;
    // Gives the image a new source; the next Flush writes it whole there.
    virtual void SetPath(const wchar_t* path, QVDiskImageFormat format) = 0;
    // Writes the whole image; afterwards the file is the image's source.
    virtual void Save(const wchar_t* path, QVDiskImageFormat format) = 0;

    virtual QVDiskGeometryInfo GetGeometry() const = 0;
    virtual uint32 GetSectorSize() const = 0;
    // 128 for a boot sector, else the sector size.
    virtual uint32 GetSectorSize(uint32 virtualSector) const = 0;
    virtual uint32 GetBootSectorCount() const = 0;

    // Slots, free ones included.
    virtual uint32 GetPhysicalSectorCount() const = 0;
    // The slot exists and belongs to a virtual sector.
    virtual bool IsValidPhysicalSector(uint32 physicalSector) const = 0;
    virtual void GetPhysicalSectorInfo(uint32 physicalSector, QVDiskPhysicalSectorInfo& info) const = 0;
    // The next copy in the sector's circular chain.
    virtual uint32 GetNextPhysicalSector(uint32 physicalSector) const = 0;
    virtual void ReadPhysicalSector(uint32 physicalSector, void* dst, uint32 len) = 0;
    virtual void WritePhysicalSector(uint32 physicalSector, const void* src, uint32 len, uint8 fdcStatus) = 0;

    virtual uint32 GetVirtualSectorCount() const = 0;
    virtual void GetVirtualSectorInfo(uint32 virtualSector, QVDiskVirtualSectorInfo& info) const = 0;
    // Bytes read; 0 when the sector does not exist.
    virtual uint32 ReadVirtualSector(uint32 virtualSector, void* dst, uint32 len) = 0;
    // False when the sector does not exist.
    virtual bool WriteVirtualSector(uint32 virtualSector, const void* src, uint32 len) = 0;

    virtual bool IsSafeToReinterleave() const = 0;
    // Reassigns the rotational positions.
    virtual void Reinterleave(QVDiskInterleave interleave) = 0;

protected:
    ~IQVDiskImage() override = default;
};

using QVDiskEditHandler = kqfunction<void(QVDiskEditEvent event, uint32 virtualSector, uint32 physicalSector)>;

class IQVEditableDiskImage : public IQVDiskImage {
public:
    static constexpr uint32 kTypeID = 0xB55748A1;

    // Links a new copy at the end of the sector's chain and returns its slot. With allocate
    // the image stores the data (info.mImageSize bytes, the first len from data, the rest
    // zero); without it the sector refers to the data at info.mOffset.
    virtual uint32 AddPhysicalSector(uint32 virtualSector, const QVDiskPhysicalSectorInfo& info, bool allocate,
                                     const void* data, size_t len) = 0;
    virtual void RemovePhysicalSector(uint32 physicalSector) = 0;
    virtual void RemoveAllPhysicalSectorsForVirtualSector(uint32 virtualSector) = 0;
    // Sizes, MFM flag, status, position and weak offset; offsets are the image's own.
    virtual void UpdatePhysicalSector(uint32 physicalSector, const QVDiskPhysicalSectorInfo& info) = 0;
    virtual void Resize(uint32 virtualSectorCount) = 0;
    // Replaces the physical sectors of virtual sectors first .. first + count - 1 with those
    // the virtual records name in physicalInfos, whose offsets point into data.
    virtual void FormatTrack(uint32 firstVirtualSector, uint32 virtualSectorCount,
                             const QVDiskVirtualSectorInfo* virtualInfos, uint32 physicalSectorCount,
                             const QVDiskPhysicalSectorInfo* physicalInfos, const uint8* data) = 0;
    // The caller keeps the function alive until it removes it; matched by pointer.
    virtual void AddDiskEditHandler(const QVDiskEditHandler* handler) = 0;
    virtual void RemoveDiskEditHandler(const QVDiskEditHandler* handler) = 0;

protected:
    ~IQVEditableDiskImage() override = default;
};

// The physical copies of one virtual sector, in chain order:
//     for (const QVDiskImagePSecEntry& e : QVDiskImagePSecRange(image, v)) ...
struct QVDiskImagePSecEntry {
    uint32 mPhysicalSector;
    uint32 mOrdinal;
    QVDiskPhysicalSectorInfo mInfo;
};

class QVDiskImagePSecIter {
public:
    QVDiskImagePSecIter(const IQVDiskImage& image, uint32 physicalSector, uint32 count, uint32 ordinal)
        : mpImage(&image), mPhysicalSector(physicalSector), mCount(count), mOrdinal(ordinal) {}

    QVDiskImagePSecEntry operator*() const {
        QVDiskImagePSecEntry e{mPhysicalSector, mOrdinal, {}};
        mpImage->GetPhysicalSectorInfo(mPhysicalSector, e.mInfo);
        return e;
    }

    QVDiskImagePSecIter& operator++() {
        if (++mOrdinal < mCount)
            mPhysicalSector = mpImage->GetNextPhysicalSector(mPhysicalSector);
        return *this;
    }

    bool operator==(const QVDiskImagePSecIter& other) const { return mOrdinal == other.mOrdinal; }

private:
    const IQVDiskImage* mpImage;
    uint32 mPhysicalSector;
    uint32 mCount;
    uint32 mOrdinal;
};

class QVDiskImagePSecRange {
public:
    QVDiskImagePSecRange(const IQVDiskImage& image, uint32 virtualSector) : mImage(image) {
        if (virtualSector < image.GetVirtualSectorCount())
            image.GetVirtualSectorInfo(virtualSector, mInfo);
    }

    QVDiskImagePSecIter begin() const {
        return QVDiskImagePSecIter(mImage, mInfo.mStartPhysSector, mInfo.mNumPhysSectors, 0);
    }
    QVDiskImagePSecIter end() const {
        return QVDiskImagePSecIter(mImage, mInfo.mStartPhysSector, mInfo.mNumPhysSectors, mInfo.mNumPhysSectors);
    }

private:
    const IQVDiskImage& mImage;
    QVDiskVirtualSectorInfo mInfo{0xFFFFFFFF, 0};
};

// "Disk image \"<file name>\" is corrupt or uses an unsupported format.", or without a path
// "Disk image is corrupt or uses an unsupported format."
class QVInvalidDiskFormatException : public KQException {
public:
    explicit QVInvalidDiskFormatException(const wchar_t* path = nullptr);
};

// "Disk image is read-only."
[[noreturn]] void QVThrowDiskReadOnlyException();
// "Operation is not supported on this disk."
[[noreturn]] void QVThrowDiskUnsupportedOperation();

// Details of image loading, off by default.
extern QVLogChannel g_QVLogDiskImage;
// "image.disk.atx.full_sector_support": ATX images may hold sectors of up to 1,024 bytes.
extern QVConfigVarBool g_QVCVDiskATXFullSectorSupport;

// Blank images: every sector present and zero. Sector sizes of 0 or above 8,192, more than
// 65,535 sectors and fewer sectors than boot sectors are refused.
void QVCreateDiskImage(uint32 sectorCount, uint32 bootSectorCount, uint32 sectorSize, IQVDiskImage** out);
void QVCreateDiskImage(const QVDiskGeometryInfo& geometry, IQVDiskImage** out);

// Opens the path through the virtual file system and loads the image there.
void QVLoadDiskImage(const wchar_t* path, IQVDiskImage** out);
// Loads from the stream. The path is the one the image will be known and saved by (may be
// null); the name is that of the file the bytes came from (may be null), which gives the
// extension and decides whether the image may be written back: only when it is the path.
void QVLoadDiskImage(const wchar_t* path, const wchar_t* name, IKQRandomAccessStream& stream, IQVDiskImage** out);
