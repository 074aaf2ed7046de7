// What the two 80-column cards built around a 6845 controller (the 1090 and the Bit 3
// Full-View 80) share: loading their firmware and character-set images, and the monitor's
// signal check on the controller's rates.
#pragma once

#include <base/types.h>
#include <machine/machinedevices.h>

class QVFirmwareManager;

// Loads the firmware manager's compatible image of the type into size bytes at dst (the rest
// filled with $FF); when there is none, or it cannot be read, dst is filled with $FF. The status
// becomes OK, Invalid (loaded, but all $00/$FF) or Missing. Returns whether dst changed.
bool QVCRTCCardLoadImage(QVFirmwareManager* firmware, const char* type, uint8* dst, uint32 size,
                         QVDeviceFirmwareStatus& status);

// The card's status from its firmware's and its character set's: a character set that is not
// OK shows, except over an unusable firmware.
QVDeviceFirmwareStatus QVCRTCCardStatus(QVDeviceFirmwareStatus firmware, QVDeviceFirmwareStatus charset);

// A picture the monitor locks to: 14.7-16.7 kHz lines at 48-52 or 58-62 Hz.
bool QVCRTCCardSignalValid(float horizontalHz, float verticalHz);
