// Readable names of SIO bus commands for the debugger, the bus log and drive messages.
#pragma once

#include <base/types.h>

// The static name of a command frame's command: aux points to its two auxiliary bytes, which
// are read only for a poll (device 0x4F, command 0x40). Unknown commands give the device
// group's fallback ("Disk: ?", "850: ?", ...) or "?".
const char* QVDecodeSIOCommand(uint8 device, uint8 command, const uint8* aux);
