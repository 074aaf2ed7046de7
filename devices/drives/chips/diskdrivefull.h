// Settings of the full-emulation disk drives (drives that run their own firmware on their own
// CPU). Only the settings exist so far: each drive kind reads, normalises and reports its own
// keys, so that configurations naming them keep every key across a load and save.
#pragma once

#include <core/device.h>
#include <core/propertyset.h>

enum class QVDiskDriveFullKind : uint8 {
    Standard,        // "id"
    Happy810,        // "id", "autospeed", "autospeedrate"
    Drive815,        // "id" (even: the first drive of the pair), "accurate_invert"
    ATR8000,         // "drivetype0".."drivetype3", "signal1", "signal2"
    Percom,          // "id", "use1795", "ddcapable", "drivetype0".."drivetype3"
    AMDC,            // "switches", "drive2", "extdrive0", "extdrive1"
    KarinMaxiDrive,  // "hwversion", "drivetype1", "drivetype2", "sw1".."sw4"
};

class QVDeviceDiskDriveFull final : public QVDevice {
public:
    // def: the device's definition, reported by GetDeviceInfo (may be null).
    QVDeviceDiskDriveFull(QVDiskDriveFullKind kind, const QVDeviceDefinition* def);

    QVDiskDriveFullKind GetKind() const { return mKind; }

    void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = mpDef; }
    void GetSettings(QVPropertySet& settings) override;
    bool SetSettings(const QVPropertySet& settings) override;

    // The normalised settings, as GetSettings reports them.
    const QVPropertySet& GetNormalizedSettings() const { return mSettings; }

private:
    QVDiskDriveFullKind mKind;
    const QVDeviceDefinition* mpDef;
    QVPropertySet mSettings;
};
