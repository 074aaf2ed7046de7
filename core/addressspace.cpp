#include <core/addressspace.h>

namespace {

struct SpaceInfo {
    const char* mpPrefix;
    uint32 mSize;
};

constexpr SpaceInfo kSpaces[16] = {
    {"", 0x1000000},       // CPU
    {"n:", 0x10000},       // ANTIC
    {"v:", 0x80000},       // VBXE
    {"x:", 0x1000000},     // extended RAM
    {"r:", 0x10000},       // RAM
    {"rom:", 0x10000},     // ROM
    {"cart:", 0x10000000}, // cartridge
    {"", 0x1000000},       // PORTB-banked view
    {"t:", 0},             // banked cartridge windows
    {"", 0}, {"", 0}, {"", 0}, {"", 0}, {"", 0}, {"", 0}, {"", 0},
};

}  // namespace

const char* QVAddressGetSpacePrefix(uint32 address) { return kSpaces[address >> 28].mpPrefix; }

uint32 QVAddressGetSpaceSize(uint32 address) { return kSpaces[address >> 28].mSize; }
