// "hdvirtsdfs": a host folder as a SpartaDOS disk of 512-byte sectors, served as a read-only
// hard disk through the disk image adapter (a master boot record and an APT table in front).
#pragma once

#include <base/string.h>
#include <media/disk/diskblockadapter.h>

class QVPropertySet;

class QVBlockDeviceVirtSDFS final : public QVBlockDeviceDiskAdapter {
public:
    // Sectors shown while no folder is mounted.
    static constexpr uint32 kSectorCountWithoutImage = 65535;

    QVBlockDeviceVirtSDFS();

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettings(QVPropertySet& settings) override;
    // True when the path is unchanged; otherwise stores it and returns false, so that the
    // device is recreated.
    bool SetSettings(const QVPropertySet& settings) override;
    void Init() override;

private:
    KQStringW mPath;
};

bool QVCreateDeviceBlockDevVirtSDFS(const QVPropertySet& settings, IQVDevice** device);
