// What the Ethernet cartridge offers the debugger's packet capture commands: the device hands
// it out for its kTypeID ('qvdr').
#pragma once

#include <base/types.h>
#include <core/deviceids.h>

class IQVDevicePacketTrace {
public:
    static constexpr uint32 kTypeID = QVDeviceInterfaceId("qvdr");

    // Starts writing every frame of the segment to the capture file (closing any capture in
    // progress first); throws when it cannot be created.
    virtual void OpenPacketTrace(const wchar_t* path) = 0;
    // Does nothing when no capture is open.
    virtual void ClosePacketTrace() = 0;

protected:
    ~IQVDevicePacketTrace() = default;
};
