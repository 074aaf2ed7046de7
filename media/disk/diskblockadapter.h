// A disk image presented as a small read-only hard disk: a PC master boot record at LBA 0
// with one partition of type $7F, an APT partition table at LBA 1 naming one 512-byte-sector
// partition from LBA 8, and the image's sectors from LBA 8 on. Sectors of images below 256
// bytes take the even bytes of their device sector. Used as the base of the devices that make
// a disk image from something else (a host folder).
#pragma once

#include <base/refcount.h>
#include <core/device.h>
#include <core/deviceblock.h>

class IQVDiskImage;

class QVBlockDeviceDiskAdapter : public QVDevice, public IQVBlockDevice {
public:
    // Device sectors before the image's first sector.
    static constexpr uint32 kImageStartLBA = 8;

    void* AsInterface(uint32 id) override;
    int AddRef() override { return QVDevice::AddRef(); }
    int Release() override { return QVDevice::Release(); }

    bool IsReadOnly() const override { return true; }
    uint32 GetSectorCount() const override;
    QVBlockDeviceGeometry GetGeometry() const override { return {}; }
    uint32 GetSerialNumber() const override { return 0; }
    void Flush() override {}
    void ReadSectors(void* dst, uint32 lba, uint32 count) override;
    // Throws "Image is read-only.".
    void WriteSectors(const void* src, uint32 lba, uint32 count) override;

    void Shutdown() override;

protected:
    explicit QVBlockDeviceDiskAdapter(uint32 sectorCountWithoutImage);
    ~QVBlockDeviceDiskAdapter() override;

    void SetImage(IQVDiskImage* image);

private:
    IQVDiskImage* mpImage = nullptr;
    uint32 mSectorCountWithoutImage;
};
