// The vocabulary of firmware: the firmware types and their names (settings, user interface,
// device definitions), the built-in images compiled into the program and how their bytes are
// produced from the embedded resources.
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>

// 0-67; 0 means none. Only the values the machine itself refers to are named.
enum QVFirmwareType : uint8 {
    kQVFirmwareType_None = 0,
    kQVFirmwareType_Kernel800_OSA = 1,
    kQVFirmwareType_Kernel800_OSB = 2,
    kQVFirmwareType_KernelXL = 3,
    kQVFirmwareType_KernelXEGS = 4,
    kQVFirmwareType_Kernel5200 = 5,
    kQVFirmwareType_Kernel1200XL = 6,
    kQVFirmwareType_Basic = 7,
    kQVFirmwareType_5200Cartridge = 8,
    kQVFirmwareType_U1MB = 9,
    kQVFirmwareType_Game = 18,
    kQVFirmwareTypeCount = 68,
};

// The roles that name one exact BASIC or OS revision; 0 means none.
enum QVSpecificFirmwareType : uint8 {
    kQVSpecificFirmwareType_None = 0,
    kQVSpecificFirmwareType_BasicRevA = 1,
    kQVSpecificFirmwareType_BasicRevB = 2,
    kQVSpecificFirmwareType_BasicRevC = 3,
    kQVSpecificFirmwareType_OSA = 4,
    kQVSpecificFirmwareType_OSB = 5,
    kQVSpecificFirmwareType_XLOSr2 = 6,
    kQVSpecificFirmwareType_XLOSr4 = 7,
    kQVSpecificFirmwareTypeCount = 8,
};

// One catalogue entry (built-in or registered file).
struct QVFirmwareInfo {
    uint64 mId = 0;
    uint32 mFlags = 0;  // the registered file's flags, kept for the user interface
    bool mbVisible = false;
    bool mbAutoselect = false;
    KQStringW mName;
    KQStringW mPath;  // absolute; empty for built-ins
    QVFirmwareType mType = kQVFirmwareType_None;
};

// The name of a type (callers pass 0-67); value 0 has the empty name.
const char* QVGetFirmwareTypeName(QVFirmwareType type);
// The first of types 1-67 whose name equals the text exactly; 0 when none.
QVFirmwareType QVGetFirmwareTypeFromName(const char* name);
// Types 1-6, the operating systems.
bool QVIsKernelFirmwareType(QVFirmwareType type);

// One built-in image (ids 1-20).
struct QVBuiltInFirmware {
    uint32 mId;
    const char* mpName;
    QVFirmwareType mType;
    bool mbAutoselect;  // may be chosen automatically for its type
    bool mbVisible;     // shown in firmware lists
};

inline constexpr uint32 kQVBuiltInFirmwareCount = 20;
// The record of a built-in id, or null.
const QVBuiltInFirmware* QVGetBuiltInFirmware(uint64 id);

// Loads a built-in image: into vector when it is given (replacing its contents), otherwise up
// to length bytes from the image's offset into dst. changed and actualLength are reported only
// for images built here rather than copied from a resource. usable is false for the placeholder
// images that stand in for missing firmware. False for ids above 20, id 4 (which has no image),
// and a missing or too short resource.
bool QVLoadInternalFirmware(uint64 id, void* dst, uint32 offset, uint32 length, bool* changed, uint32* actualLength,
                            kqfastvector<uint8>* vector, bool* usable);

// The settings key of a role ("BASIC rev A" ...) for 1-7, else null.
const char* QVGetSpecificFirmwareTypeKey(QVSpecificFirmwareType role);
// Whether an image of the type may fill the role; false for role 0 and roles above 7.
bool QVIsSpecificFirmwareTypeCompatible(QVFirmwareType type, QVSpecificFirmwareType role);

// A known ROM dump, identified by size and CRC-32.
struct QVKnownFirmware {
    uint32 mCRC32;
    uint32 mSize;
    QVFirmwareType mType;
    const wchar_t* mpName;
    QVSpecificFirmwareType mRole;
};

// The record at the index of the table of known dumps, or null past its end.
const QVKnownFirmware* QVFirmwareGetKnownByIndex(size_t index);

// Whether a file of this size may be a firmware image worth identifying.
bool QVFirmwareAutodetectCheckSize(uint64 size);

// Identifies an image: 2 when it is a known dump (info gets its name and type, role and
// knownIndex its role and table index) or a recognised Happy 810 image (named here), 1 when only
// the type is recognised (an operating system by its vectors and tables; the name is left as
// it was), 0 when not recognised.
int QVFirmwareAutodetect(const void* data, uint32 size, QVFirmwareInfo& info, QVSpecificFirmwareType& role,
                         int& knownIndex);
