#include <devices/storage/flashfirmware.h>

#include <base/hash.h>
#include <machine/firmwaremanager.h>

#include <cstring>

bool QVLoadStorageFlashFirmware(QVFirmwareManager* firmware, const char* type, uint8* flash, uint32 size,
                                bool& present) {
    const KQHash128Value before = KQHash128(flash, size);
    memset(flash, 0xFF, size);
    present = false;
    if (firmware) {
        if (const uint64 id = firmware->GetFirmwareOfType(QVGetFirmwareTypeFromName(type), false)) {
            const uint8 fill = 0xFF;
            bool usable = false;
            present = firmware->LoadFirmware(id, flash, 0, size, nullptr, nullptr, nullptr, &fill, &usable) && usable;
        }
    }
    return !(KQHash128(flash, size) == before);
}
