// Hard disks in VHD image files: fixed, dynamic (sparse) and differencing images, opened
// read-only or writable, and new images. A differencing image owns the image of its parent,
// opened read-only. All numbers are big-endian in the file; the records are kept in host order
// here. Emulation thread only.
#pragma once

#include <base/exception.h>
#include <base/file.h>
#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>
#include <core/device.h>
#include <core/deviceblock.h>
#include <devices/storage/harddisk.h>

#include <vector>

class QVPropertySet;

class QVInvalidVHDImageException : public KQException {
public:
    explicit QVInvalidVHDImageException(const wchar_t* path);
};

class QVUnsupportedVHDImageException : public KQException {
public:
    explicit QVUnsupportedVHDImageException(const wchar_t* path);
};

class QVMissingParentVHDImageException : public KQException {
public:
    QVMissingParentVHDImageException(const char* format, const wchar_t* absolutePath, const wchar_t* relativePath);
};

// The 512-byte footer at the end of every image (and at offset 0 of sparse ones).
struct QVVHDFooter {
    static constexpr uint32 kTypeFixed = 2;
    static constexpr uint32 kTypeDynamic = 3;
    static constexpr uint32 kTypeDifferencing = 4;

    uint8 mCookie[8] = {};
    uint32 mFeatures = 0;
    uint32 mVersion = 0;
    uint64 mDataOffset = 0;
    uint32 mTimeStamp = 0;
    uint8 mCreatorApp[4] = {};
    uint32 mCreatorVersion = 0;
    uint8 mCreatorHost[4] = {};
    uint64 mOriginalSize = 0;
    uint64 mCurrentSize = 0;
    uint16 mCylinders = 0;
    uint8 mHeads = 0;
    uint8 mSectorsPerTrack = 0;
    uint32 mDiskType = 0;
    uint32 mChecksum = 0;
    uint8 mUniqueId[16] = {};
    uint8 mSavedState = 0;

    void Decode(const uint8 (&src)[512]);
    void Encode(uint8 (&dst)[512]) const;
};

struct QVVHDParentLocator {
    uint8 mCode[4] = {};
    uint32 mDataSpace = 0;
    uint32 mDataLength = 0;
    uint64 mDataOffset = 0;
};

// The 1,024-byte header of dynamic and differencing images.
struct QVVHDDynamicDiskHeader {
    uint8 mCookie[8] = {};
    uint64 mDataOffset = 0;
    uint64 mTableOffset = 0;
    uint32 mVersion = 0;
    uint32 mMaxTableEntries = 0;
    uint32 mBlockSize = 0;
    uint32 mChecksum = 0;
    uint8 mParentUniqueId[16] = {};
    uint32 mParentTimeStamp = 0;
    uint16 mParentName[256] = {};
    QVVHDParentLocator mLocators[8];

    void Decode(const uint8 (&src)[1024]);
    void Encode(uint8 (&dst)[1024]) const;
};

// One's complement of the byte sum of a record, leaving out the checksum field.
uint32 QVVHDChecksum(const uint8* record, size_t size, size_t checksumOffset);

class QVIDEVHDImage final : public QVHardDiskDevice, public IQVBlockDeviceDirectAccess {
public:
    QVIDEVHDImage() = default;
    ~QVIDEVHDImage() override;

    int AddRef() override { return QVDevice::AddRef(); }
    int Release() override { return QVDevice::Release(); }
    void* AsInterface(uint32 id) override;

    void Init(const wchar_t* path, bool writable, bool solidState);
    // Creates the image and leaves it open for writing; the caller flushes it. With a parent,
    // size and geometry come from the parent and the image is differencing.
    void InitNew(const wchar_t* path, uint8 heads, uint8 sectorsPerTrack, uint32 sectorCount, bool dynamic,
                 QVIDEVHDImage* parent);

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettings(QVPropertySet& settings) override;
    void Shutdown() override;

    bool IsReadOnly() const override { return mbReadOnly; }
    uint32 GetSectorCount() const override { return mSectorCount; }
    QVBlockDeviceGeometry GetGeometry() const override { return {0, 0, 0, mbSolidState}; }
    void Flush() override;
    void ReadSectors(void* dst, uint32 lba, uint32 count) override;
    void WriteSectors(const void* src, uint32 lba, uint32 count) override;

    KQStringW GetVHDDirectAccessPath() const override { return mFullPath; }

    const QVVHDFooter& GetFooter() const { return mFooter; }
    sint64 GetFooterPosition() const { return mFooterPosition; }

private:
    void WriteBackBitmap();
    void WriteBackBitmapQuietly();
    void OpenDynamic(const wchar_t* path, sint64 fileSize);
    void OpenParent(const wchar_t* path, bool solidState);
    void SetBlockSize(uint32 blockSize);
    void SetCurrentBlock(uint32 block);
    void AllocateCurrentBlock();
    void WriteZeros(uint64 bytes);
    void EncodeFooter(uint8 (&dst)[512]) const;
    bool IsSectorPresent(uint32 sector) const { return (mBitmap[sector >> 3] & (0x80 >> (sector & 7))) != 0; }

    KQFile mFile;
    KQStringW mFullPath;
    bool mbReadOnly = true;
    bool mbSolidState = false;
    QVVHDFooter mFooter;
    sint64 mFooterPosition = 0;
    uint32 mSectorCount = 0;
    QVVHDDynamicDiskHeader mHeader;
    uint32 mBlockSize = 0;
    uint32 mBlockShift = 0;  // of the block size in bytes
    uint32 mSectorMask = 0;
    uint32 mBitmapSize = 0;
    std::vector<uint32> mBlockTable;
    sint64 mCurrentBlock = -1;
    uint64 mCurrentDataStart = 0;
    std::vector<uint8> mBitmap;
    bool mbBitmapDirty = false;
    bool mbBlockAllocated = false;
    kqrefptr<QVIDEVHDImage> mpParent;
};

bool QVCreateDeviceHardDiskVHDImage(const QVPropertySet& settings, IQVDevice** device);
