// The cartridge banking modes: 0 for none, 1 to 106 for the modes that the cartridge slots
// implement. The image code uses the values as numbers (mapper numbers, image sizes and the
// rearrangements some modes need after loading).
#pragma once

#include <base/types.h>

enum QVCartridgeMode : sint32 {
    kQVCartridgeMode_None = 0,
    kQVCartridgeMode_Last = 106,
};

constexpr bool QVIsValidCartridgeMode(sint32 mode) {
    return mode >= 1 && mode <= kQVCartridgeMode_Last;
}
