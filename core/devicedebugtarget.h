// What a device with processors of its own (a drive's controller, a co-processor board) offers
// the debugger: its debuggable CPUs, each as a debug target. The debugger asks for index 0, 1
// and so on until the answer is null, when the device is attached and again before it goes.
#pragma once

#include <base/types.h>
#include <core/deviceids.h>

class IQVDebugTarget;

class IQVDeviceDebugTarget {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_DebugTarget;

    // Not owned by the caller; valid while the device stays attached.
    virtual IQVDebugTarget* GetDebugTarget(uint32 index) = 0;

protected:
    ~IQVDeviceDebugTarget() = default;
};
