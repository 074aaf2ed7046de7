// Capability interfaces of devices that need only the core's own types: the schedulers a
// device runs on, its status dump for the debugger, and the buttons it offers the user. Each
// is answered by the device under its kTypeID (list it in QVDeviceT).
#pragma once

#include <base/types.h>
#include <core/deviceids.h>

class QVConsoleOutput;
class QVScheduler;

// Hands the device the machine-cycle scheduler and the scan-line scheduler before its Init.
class IQVDeviceScheduling {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_Scheduling;

    virtual void InitScheduling(QVScheduler* fast, QVScheduler* slow) = 0;

protected:
    ~IQVDeviceScheduling() = default;
};

// A status dump of the device, written line by line for the debugger's console.
class IQVDeviceDiagnostics {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_Diagnostics;

    virtual void DumpStatus(QVConsoleOutput& output) = 0;

protected:
    ~IQVDeviceDiagnostics() = default;
};

// Buttons and switches on the device that the user works from the menus. Button numbers are
// shared by all devices: 2 is the cartridge menu button and 3 the cartridge switch, which the
// simulator passes to every device with buttons; the others belong to one device each.
class IQVDeviceButtons {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_Buttons;

    // Bit n set for each button n the device has.
    virtual uint32 GetSupportedButtons() const = 0;
    virtual bool IsButtonDepressed(uint32 button) const = 0;
    // Presses (down) or releases a button; a latching switch takes the state.
    virtual void ActivateButton(uint32 button, bool down) = 0;

protected:
    ~IQVDeviceButtons() = default;
};
