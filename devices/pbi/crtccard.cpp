/*
 * Helpers that fill a card's image buffers, combine two image states into one status and judge
 * scan rates; they keep no state of their own.
 */
#include <devices/pbi/crtccard.h>

#include <machine/firmware.h>
#include <machine/firmwaremanager.h>

bool QVCRTCCardLoadImage(QVFirmwareManager* firmware, const char* type, uint8* dst, uint32 size,
                         QVDeviceFirmwareStatus& status) {
    bool changed = false;
    bool loaded = false;
    bool usable = false;
    if (firmware) {
        if (const uint64 id = firmware->GetCompatibleFirmware(QVGetFirmwareTypeFromName(type))) {
            const uint8 fill = 0xFF;
            loaded = firmware->LoadFirmware(id, dst, 0, size, &changed, nullptr, nullptr, &fill, &usable);
        }
    }
    if (!loaded) {
        for (uint32 i = 0; i < size; ++i) {
            // Compared before it is overwritten, so an image that is still missing on the next
            // load reports no change.
            changed |= dst[i] != 0xFF;
            dst[i] = 0xFF;
        }
        status = kQVDeviceFirmwareStatus_Missing;
    } else {
        status = usable ? kQVDeviceFirmwareStatus_OK : kQVDeviceFirmwareStatus_Invalid;
    }
    return changed;
}

QVDeviceFirmwareStatus QVCRTCCardStatus(QVDeviceFirmwareStatus firmware, QVDeviceFirmwareStatus charset) {
    // A missing character set outranks good firmware, but invalid firmware outranks everything;
    // missing firmware with an invalid character set gives Invalid.
    if (charset != kQVDeviceFirmwareStatus_OK && firmware != kQVDeviceFirmwareStatus_Invalid)
        return charset;
    return firmware;
}

bool QVCRTCCardSignalValid(float h, float v) {
    return h >= 14700.0f && h <= 16700.0f && ((v >= 48.0f && v <= 52.0f) || (v >= 58.0f && v <= 62.0f));
}
