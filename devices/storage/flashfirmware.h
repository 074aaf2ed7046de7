// Firmware kept in a storage board's flash: loading the image of a firmware type into the flash
// bytes and telling whether the contents changed.
#pragma once

#include <base/types.h>

class QVFirmwareManager;

// Erases the flash to $FF and loads the type's image over it. present: an image was found and
// loaded. Returns true when the flash contents differ from before (by 128-bit content hash).
bool QVLoadStorageFlashFirmware(QVFirmwareManager* firmware, const char* type, uint8* flash, uint32 size,
                                bool& present);
