// The device's side of the device-server link.
#include <devices/custom/customdevice.h>

bool QVDeviceCustom::PostNetCommand(uint32, uint32, uint8) { return false; }

uint32 QVDeviceCustom::SendNetCommand(uint32, uint32 value, uint8) { return value; }
