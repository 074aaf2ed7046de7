// What the device commands need of block devices (hard-disk images and the disks generated
// from host folders): whether the disk is read-only, the image file behind a VHD device, and
// regenerating a folder-backed disk. Each interface is answered by the device under its id.
#pragma once

#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>
#include <core/deviceids.h>

class IQVBlockDevice : public IKQRefUnknown {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_BlockDevice;

    virtual bool IsReadOnly() const = 0;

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
