/*
 * Translates firmware type numbers to names and back, and produces the bytes of the built-in
 * images. A built-in id runs from 1 and, less one, indexes both the record table and the resource
 * table, so the two must stay in step. A load takes one of two paths: a plain resource is read
 * straight into the caller's buffer or vector, while a packed or assembled image is first built in
 * a temporary vector and then handed over. No state is kept between calls, so they may come in any
 * order.
 */
#include <machine/firmware.h>

#include <core/resources.h>

#include <cstring>

namespace {

// Indexed by type number, so the order is fixed by QVFirmwareType: entry 7 is "basic", entry 24
// "happy810". A missing entry would leave a null pointer at the end, which the strcmp in the name
// search can't take.
const char* const kFirmwareTypeNames[kQVFirmwareTypeCount] = {
    "",
    "kernel800_osa",
    "kernel800_osb",
    "kernelxl",
    "kernelxegs",
    "kernel5200",
    "kernel1200xl",
    "basic",
    "5200cart",
    "u1mb",
    "myide",
    "myide2",
    "side",
    "side2",
    "kmkjzide",
    "kmkjzide2",
    "kmkjzide2_sdx",
    "blackbox",
    "game",
    "mio",
    "850handler",
    "850relocator",
    "1030firmware",
    "810",
    "happy810",
    "810archiver",
    "1050",
    "usdoubler",
    "speedy1050",
    "happy1050",
    "superarchiver",
    "toms1050",
    "tygrys1050",
    "1050duplicator",
    "indusgt",
    "1050turbo",
    "1050turboii",
    "xf551",
    "atr8000",
    "percom",
    "rapidus_flash",
    "rapidus_corepbi",
    "isplate",
    "warpos",
    "810turbo",
    "amdc",
    "percom_at",
    "percom_atspd",
    "815",
    "side3",
    "1090firmware",
    "1090charset",
    "bit3firmware",
    "bit3charset",
    "1400xlhandler",
    "1450xldiskhandler",
    "1450xldiskcontroller",
    "1450xltongdiskcontroller",
    "1030irom",
    "1030xrom",
    "835",
    "820",
    "1025",
    "1029",
    "850",
    "blackboxfloppy",
    "speedyxf",
    "karinmaxidrive",
};

// Gives a type that has no enumerator its number. The enum has a fixed underlying type of uint8,
// so values up to 255 are valid in it.
constexpr QVFirmwareType Type(uint32 value) { return (QVFirmwareType)value; }

// Record n must hold id n + 1, because the lookup goes by position and does not compare mId.
const QVBuiltInFirmware kBuiltInFirmwares[kQVBuiltInFirmwareCount] = {
    {1, "NoKernel", kQVFirmwareType_KernelXL, false, false},
    {2, "QuelvanOS for 400/800", kQVFirmwareType_Kernel800_OSB, true, true},
    {3, "QuelvanOS for XL/XE/XEGS", kQVFirmwareType_KernelXL, true, true},
    {4, "QuelvanOS HLE", kQVFirmwareType_KernelXL, false, false},
    {5, "Quelvan BASIC", kQVFirmwareType_Basic, true, true},
    {6, "QuelvanOS for 5200", kQVFirmwareType_Kernel5200, true, true},
    {7, "No5200", kQVFirmwareType_5200Cartridge, true, false},
    {8, "Quelvan U1MB Recovery OS", kQVFirmwareType_U1MB, true, true},
    {9, "Quelvan NoBIOS for KMK/JZ IDE", Type(14), true, false},
    {10, "Quelvan 850 Relocator Firmware", Type(21), true, false},
    {11, "Quelvan 850 Handler Firmware", Type(20), true, false},
    {12, "Quelvan 1030 Modem Download Image", Type(22), true, true},
    {13, "Quelvan NoFirmware for MIO", Type(19), true, false},
    {14, "Quelvan NoFirmware for BlackBox", Type(17), true, false},
    {15, "Quelvan placeholder NoGame", kQVFirmwareType_Game, true, false},
    {16, "Quelvan Rapidus Bootstrap Flash", Type(40), true, true},
    {17, "Quelvan Rapidus Bootstrap 65816 PBI Firmware", Type(41), true, true},
    {18, "QuelvanOS for 65C816", kQVFirmwareType_KernelXL, false, true},
    {19, "Quelvan 1090 CVC Firmware", Type(50), true, true},
    {20, "Quelvan 1090 CVC Charset", Type(51), true, true},
};

// Resource of each built-in id (index id - 1); 0 where the image is not a resource.
const int kResourceIds[kQVBuiltInFirmwareCount] = {
    124, 110, 174, 0, 125, 136, 138, 171, 154, 183, 184, 196, 199, 200, 162, 229, 230, 236, 0, 174,
};

// The resource of the built-in XL/XE OS, whose character sets make up the 1090's.
constexpr int kXLKernelResource = 174;

// These images are stored LZ-packed and need the unpacking loader; reading them as plain resources
// would deliver the packed bytes.
bool IsPackedImage(uint64 id) { return id == 8 || id == 13 || id == 14 || id == 16; }

// Builds the image of an id that is not a plain resource.
bool BuildImage(uint64 id, kqfastvector<uint8>& image) {
    image.clear();
    if (IsPackedImage(id))
        return QVLoadKernelResourceLZPacked(kResourceIds[id - 1], image);
    // The character set is assembled from two 1 KB pieces of the 16 KB XL/XE OS, which is mapped
    // at $C000. Offset $2000 is therefore $E000, the standard set, and offset $C00 is $CC00, the
    // international set. The size check keeps both copies inside the kernel.
    if (id == 20) {
        kqfastvector<uint8> kernel;
        if (!QVLoadKernelResource(kXLKernelResource, kernel) || kernel.size() != 16384)
            return false;
        image.resize(2048);
        memcpy(image.data(), kernel.data() + 0x2000, 0x400);
        memcpy(image.data() + 0x400, kernel.data() + 0xC00, 0x400);
    }
    // An empty image counts as success here. QVLoadInternalFirmware then hands out an empty
    // vector, but fails when asked to fill a buffer.
    return true;  // ids 0 and 19: empty
}

}  // namespace

const char* QVGetFirmwareTypeName(QVFirmwareType type) { return kFirmwareTypeNames[type]; }

QVFirmwareType QVGetFirmwareTypeFromName(const char* name) {
    for (uint32 i = 1; i < kQVFirmwareTypeCount; ++i) {
        if (!strcmp(kFirmwareTypeNames[i], name))
            return (QVFirmwareType)i;
    }
    return kQVFirmwareType_None;
}

// Relies on the operating systems keeping the contiguous numbers 1 to 6 in the enum.
bool QVIsKernelFirmwareType(QVFirmwareType type) { return type >= 1 && type <= 6; }

const QVBuiltInFirmware* QVGetBuiltInFirmware(uint64 id) {
    return id >= 1 && id <= kQVBuiltInFirmwareCount ? &kBuiltInFirmwares[id - 1] : nullptr;
}

bool QVLoadInternalFirmware(uint64 id, void* dst, uint32 offset, uint32 length, bool* changed, uint32* actualLength,
                            kqfastvector<uint8>* vector, bool* usable) {
    if (id > kQVBuiltInFirmwareCount || id == 4)
        return false;

    // Set before loading, so the caller gets it even when the load then fails.
    if (usable)
        *usable = !(id == 0 || id == 1 || id == 7 || id == 13 || id == 14 || id == 15);

    const bool plainResource = id != 0 && !IsPackedImage(id) && id != 19 && id != 20;
    if (plainResource) {
        const int resource = kResourceIds[id - 1];
        if (vector)
            return QVLoadKernelResource(resource, *vector);
        return QVLoadKernelResource(resource, dst, offset, length, true);
    }

    kqfastvector<uint8> image;
    if (!BuildImage(id, image))
        return false;

    if (vector) {
        // The sizes are compared first, so memcmp runs only over two blocks of equal length. This
        // has to precede the swap, which replaces the old contents.
        if (changed)
            *changed = vector->size() != image.size() ||
                       (!image.empty() && memcmp(vector->data(), image.data(), image.size()) != 0);
        vector->swap(image);
        return true;
    }

    if (image.size() <= offset)
        return false;
    // Clips the request to what remains after the offset. For id 20, 2048 bytes long, offset $400
    // with length 4096 gives n = 1024, and the rest of dst keeps its old contents. The test above
    // keeps the subtraction from wrapping below zero.
    const uint32 n = (uint32)image.size() - offset < length ? (uint32)image.size() - offset : length;
    // Must run before the copy, since afterwards the two blocks would be equal. It reads n bytes
    // of dst, so with changed given the buffer must already hold initialised data.
    if (changed)
        *changed = memcmp(dst, image.data() + offset, n) != 0;
    memcpy(dst, image.data() + offset, n);
    if (actualLength)
        *actualLength = n;
    return true;
}
