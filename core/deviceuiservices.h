// The front-end services that the device definitions and the extended device commands reach
// for: the clipboard, the disk explorer, mounting a disk image on the host and the device
// configuration pages. The front end installs its implementation once at start-up; without
// one the clipboard is empty and refuses text, no disk image can be mounted, and the other
// services do nothing.
#pragma once

#include <base/string.h>

class IQVBlockDevice;
class QVDeviceManager;

class IQVDeviceUIServices {
public:
    // Empty or null text does nothing.
    virtual void CopyTextToClipboard(const wchar_t* text) = 0;
    // False when the clipboard holds no text or empty text.
    virtual bool GetClipboardText(KQStringW& text) = 0;
    virtual void ShowDiskExplorer(IQVBlockDevice& device, const wchar_t* title) = 0;
    // Whether the host can mount a disk image at all; "Mount VHD" is offered only then.
    virtual bool CanMountVHDImage() = 0;
    virtual bool IsElevationRequiredForMountVHDImage() = 0;
    // Mounts the image file on the host until the user is done with it.
    virtual void TemporarilyMountVHDImage(const wchar_t* path, bool readOnly) = 0;
    virtual void RegisterDeviceConfigurers(QVDeviceManager& manager) = 0;

protected:
    ~IQVDeviceUIServices() = default;
};

// The installed services (borrowed; null uninstalls). Emulation thread only.
void QVSetDeviceUIServices(IQVDeviceUIServices* services);
// Never null: without installed services, the stand-in described above.
IQVDeviceUIServices& QVGetDeviceUIServices();
