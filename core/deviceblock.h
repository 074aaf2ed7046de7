// What the device commands need of block devices (hard-disk images and the disks generated
// from host folders): whether the disk is read-only, the image file behind a VHD device, and
// regenerating a folder-backed disk. Each interface is answered by the device under its id.
#pragma once

#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>
#include <core/deviceids.h>

// The geometry a block device reports of itself; all zero when it has none of its own.
struct QVBlockDeviceGeometry {
    uint32 mSectorsPerTrack = 0;
    uint32 mHeads = 0;
    uint32 mCylinders = 0;
    bool mbSolidState = false;
};

// Sectors are 512 bytes; callers stay inside GetSectorCount. Read and write failures throw
// KQException.
class IQVBlockDevice : public IKQRefUnknown {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_BlockDevice;
    static constexpr uint32 kSectorSize = 512;

    virtual bool IsReadOnly() const = 0;
    virtual uint32 GetSectorCount() const = 0;
    virtual QVBlockDeviceGeometry GetGeometry() const = 0;
    virtual uint32 GetSerialNumber() const = 0;
    virtual void Flush() = 0;
    virtual void ReadSectors(void* dst, uint32 lba, uint32 count) = 0;
    virtual void WriteSectors(const void* src, uint32 lba, uint32 count) = 0;

protected:
    ~IQVBlockDevice() = default;
};

class IQVBlockDeviceDirectAccess : public IKQRefUnknown {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_BlockDeviceDirectAccess;

    // The host path of the image file; empty when there is none.
    virtual KQStringW GetVHDDirectAccessPath() const = 0;

protected:
    ~IQVBlockDeviceDirectAccess() = default;
};

// A block device whose contents are generated from a host folder.
class IQVBlockDeviceDynamic : public IKQRefUnknown {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_BlockDeviceDynamic;

    // Regenerates the contents from the folder.
    virtual void RescanDynamicDisk() = 0;

protected:
    ~IQVBlockDeviceDynamic() = default;
};
