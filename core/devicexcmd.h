// Extended device commands: extra actions the device configuration dialog offers on a
// selected device, on one of its buses, or on the top level (copy, paste, explore a disk ...).
// The device manager keeps the registered commands and says which apply to a selection.
#pragma once

#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>

class IQVDevice;
class QVDeviceManager;

struct QVDeviceXCmdInfo {
    bool mbRequiresElevation = false;
    KQStringW mDisplayName;
};

// The selection is a device (bus id -1), a bus of a device (bus id >= 0), or nothing (null
// device). Commands report failure by throwing KQException with a message for the user.
class IQVDeviceXCmd : public IKQRefCount {
public:
    // Whether the device list must be rebuilt after the command.
    virtual bool IsPostRefreshNeeded() const = 0;
    virtual bool IsSupported(IQVDevice* device, sint32 busId) const = 0;
    virtual QVDeviceXCmdInfo GetInfo() const = 0;
    virtual void Invoke(QVDeviceManager& manager, IQVDevice* device, sint32 busId) = 0;

protected:
    ~IQVDeviceXCmd() = default;
};
