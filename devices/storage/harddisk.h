// The hard disks that storage adapters attach to their buses: the device kinds "harddisk"
// (picks the image kind from the path), "hdrawimage", "hdvhdimage" and "hdphysdisk", the raw
// image file and the read-only host disk node. Each is itself the block device its adapter
// hands to its drive emulator. Emulation thread only.
#pragma once

#include <base/file.h>
#include <base/string.h>
#include <base/types.h>
#include <core/device.h>
#include <core/deviceblock.h>

class QVPropertySet;

// What every hard-disk device shares: it is its own block device, it names itself by the
// file-name part of its path, takes no settings in place (a change recreates it) and reports
// the path's case-insensitive FNV-1 hash as its serial number.
class QVHardDiskDevice : public QVDevice, public IQVBlockDevice {
public:
    int AddRef() override { return QVDevice::AddRef(); }
    int Release() override { return QVDevice::Release(); }
    void* AsInterface(uint32 id) override;

    void GetSettingsBlurb(KQStringW& text) override;
    bool SetSettings(const QVPropertySet&) override { return false; }
    uint32 GetSerialNumber() const override;

protected:
    KQStringW mPath;
};

// A disk image in a plain file, sector 0 at offset 0. Reads past the end of the file give
// zeros and writes past it grow the file.
class QVIDERawImage final : public QVHardDiskDevice {
public:
    QVIDERawImage() = default;
    ~QVIDERawImage() override;

    // Opens (creating a missing file) for writing when writable, else an existing file read-only.
    // The geometry counts only when all three values are non-zero.
    void Init(const wchar_t* path, bool writable, bool solidState, uint32 sectors, uint32 cylinders, uint32 heads,
              uint32 sectorsPerTrack);

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettings(QVPropertySet& settings) override;
    void Shutdown() override;

    bool IsReadOnly() const override { return mbReadOnly; }
    uint32 GetSectorCount() const override;
    QVBlockDeviceGeometry GetGeometry() const override;
    void Flush() override {}
    void ReadSectors(void* dst, uint32 lba, uint32 count) override;
    void WriteSectors(const void* src, uint32 lba, uint32 count) override;

private:
    KQFile mFile;
    bool mbReadOnly = true;
    bool mbSolidState = false;
    uint32 mFileSectors = 0;
    uint32 mConfiguredSectors = 0;
    uint32 mSectorsPerTrack = 0;
    uint32 mHeads = 0;
    uint32 mCylinders = 0;
};

// A host disk device node (/dev/...), always read-only.
class QVIDEPhysicalDisk final : public QVHardDiskDevice {
public:
    static constexpr uint32 kBounceSize = 16384;

    QVIDEPhysicalDisk() = default;
    ~QVIDEPhysicalDisk() override;

    void Init(const wchar_t* path);

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettings(QVPropertySet& settings) override;
    void Shutdown() override;

    bool IsReadOnly() const override { return true; }
    uint32 GetSectorCount() const override { return mSectorCount; }
    QVBlockDeviceGeometry GetGeometry() const override { return {}; }
    void Flush() override {}
    void ReadSectors(void* dst, uint32 lba, uint32 count) override;
    void WriteSectors(const void*, uint32, uint32) override {}

private:
    void CloseNode();

    int mFD = -1;
    void* mpBounce = nullptr;
    uint32 mSectorCount = 0;
};

// True for a path of at least five bytes (UTF-8) beginning with "/dev/".
bool QVIDEIsPhysicalDiskPath(const wchar_t* path);

// The size in bytes of a host device node, or -1 when it cannot be opened or measured.
sint64 QVIDEGetPhysicalDiskSize(const wchar_t* path);

// Sectors of a byte size, saturating at 0xFFFFFFFF.
uint32 QVIDESectorsFromBytes(uint64 bytes);

bool QVCreateDeviceHardDisk(const QVPropertySet& settings, IQVDevice** device);
bool QVCreateDeviceHardDiskRawImage(const QVPropertySet& settings, IQVDevice** device);
bool QVCreateDeviceHardDiskPhysical(const QVPropertySet& settings, IQVDevice** device);
