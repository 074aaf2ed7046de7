// Read-only FAT16 and FAT32 hard disks made from the files of a host folder (not its
// subfolders). Only the directory, the cluster boundaries of the files and the 8 KiB reserved
// area are held in memory; the FAT sectors are computed from the boundaries and file sectors
// are read from the host files on demand. The volume sits behind a master boot record, eight
// sectors in; clusters are 8 sectors and numbered from 2 in file order.
#pragma once

#include <base/date.h>
#include <base/file.h>
#include <base/string.h>
#include <base/vector.h>
#include <core/device.h>
#include <core/deviceblock.h>

#include <memory>
#include <string>
#include <vector>

class QVBlockDeviceVFAT32 final : public QVDeviceT<IQVBlockDevice, IQVBlockDeviceDynamic> {
public:
    struct FileEntry {
        KQStringW mHostName;
        uint8 mShortName[11];
        bool mbLongName;
        std::u16string mLongName;
        uint32 mSize;
        uint32 mFirstCluster;  // 0 for an empty file
        KQDate mCreationDate;
        KQDate mLastWriteDate;
    };

    // Everything a scan of the folder produces; a rescan builds a new one and swaps it in.
    struct Volume {
        uint32 mSectorCount = 0;
        uint32 mSectorsPerFAT = 0;
        std::vector<FileEntry> mFiles;
        std::vector<uint8> mRootDirectory;
        // Per file the first cluster after it; for FAT32 one more for the root directory.
        std::vector<uint32> mBoundaries;
        uint32 mRootCluster = 0;
        uint8 mReserved[8192] = {};
    };

    explicit QVBlockDeviceVFAT32(bool fat16);
    ~QVBlockDeviceVFAT32() override;

    int AddRef() override { return QVDevice::AddRef(); }
    int Release() override { return QVDevice::Release(); }

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettingsBlurb(KQStringW& text) override;
    void GetSettings(QVPropertySet& settings) override;
    // Stores "path"; false, so that any change recreates the device.
    bool SetSettings(const QVPropertySet& settings) override;
    void Init() override;
    void Shutdown() override { CloseHostFile(); }
    void ColdReset() override { CloseHostFile(); }
    void WarmReset() override { CloseHostFile(); }

    bool IsReadOnly() const override { return true; }
    uint32 GetSectorCount() const override { return mVolume->mSectorCount; }
    QVBlockDeviceGeometry GetGeometry() const override { return mGeometry; }
    uint32 GetSerialNumber() const override { return mSerial; }
    void Flush() override {}
    void ReadSectors(void* dst, uint32 lba, uint32 count) override;
    // Throws "Device is read-only.".
    void WriteSectors(const void* src, uint32 lba, uint32 count) override;

    void RescanDynamicDisk() override;

    const Volume& GetVolume() const { return *mVolume; }

private:
    std::unique_ptr<Volume> BuildVolume() const;
    void BuildDirectory(Volume& v) const;
    void AutoSizeVolume(Volume& v) const;
    void FormatVolume(Volume& v) const;
    void ReadFATSector(uint8* dst, uint32 fatSector) const;
    // Reads up to count sectors of the file from sector index first; returns the sectors done.
    uint32 ReadFileSectors(uint8* dst, uint32 fileIndex, uint32 first, uint32 count);
    void CloseHostFile();

    bool mbFAT16;
    KQStringW mPath;
    uint32 mSerial = 0;
    QVBlockDeviceGeometry mGeometry{0, 0, 0, true};
    std::unique_ptr<Volume> mVolume;

    KQFile mHostFile;
    sint32 mOpenFileIndex = -1;
    sint64 mFilePosition = -1;
};

bool QVCreateDeviceBlockDevVFAT16(const QVPropertySet& settings, IQVDevice** device);
bool QVCreateDeviceBlockDevVFAT32(const QVPropertySet& settings, IQVDevice** device);
