// Debugger address spaces. A 32-bit debugger address holds the space in bits 28-31 and the
// offset in bits 0-27; spaces other than the CPU's are written with a short text prefix
// ("n:" ANTIC, "v:" VBXE, "x:" extended RAM, "r:" RAM, "rom:" ROM, "cart:" cartridge,
// "t:" banked cartridge windows). Space 7, the PORTB-banked view, has no prefix.
#pragma once

#include <base/types.h>

// The prefix of the address's space; the empty string when the space has none.
const char* QVAddressGetSpacePrefix(uint32 address);

// The size in bytes of the address's space; 0 when the space has no fixed size.
uint32 QVAddressGetSpaceSize(uint32 address);
