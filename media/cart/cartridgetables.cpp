// The ".CAR" mapper numbers of the modes, the image size of every mode and the 5200 modes.
#include <media/cart/cartridgeimage.h>

#include <core/configvar.h>

#include <array>

// Translates in both directions between ".CAR" mapper numbers and banking modes, and gives each
// mode's image size and whether it is a 5200 mode. One pair list is expanded at compile time into
// two lookup arrays, in which 0 means no counterpart. Modes 13 and 78 are absent from the list, so
// both directions consult these two settings for them at every call. Loading uses the
// mapper-to-mode direction and the sizes, saving the mode-to-mapper direction.
QVConfigVarInt32 g_QVCVCartTypeMaxFlash128KMyIDE("cart.cartype.maxflash128k_myide", 0);
QVConfigVarInt32 g_QVCVCartTypeBB5200Alt("cart.cartype.bb5200_alt", 0);

namespace {

// Highest mapper number in the list and the bound for lookups. A listed mapper above it would
// index past the array during constant evaluation and stop the build.
constexpr int kMaxMapper = 160;

struct MapperMode {
    uint8 mMapper;
    uint8 mMode;
};

// Mappers not listed have no mode.
constexpr MapperMode kMapperModes[] = {
    {1, 1},    {2, 2},    {3, 25},   {4, 27},   {5, 45},   {6, 28},   {7, 34},   {8, 37},   {9, 39},
    {10, 38},  {11, 40},  {12, 3},   {13, 4},   {14, 5},   {15, 26},  {16, 29},  {17, 46},  {18, 24},
    {19, 30},  {20, 31},  {21, 41},  {22, 47},  {23, 42},  {24, 43},  {25, 44},  {26, 15},  {27, 16},
    {28, 17},  {29, 18},  {30, 19},  {31, 20},  {32, 21},  {33, 6},   {34, 7},   {35, 8},   {36, 9},
    {37, 10},  {38, 11},  {39, 48},  {40, 49},  {41, 12},  {42, 14},  {43, 35},  {44, 56},  {45, 55},
    {46, 57},  {47, 58},  {48, 59},  {49, 54},  {50, 60},  {51, 61},  {52, 68},  {53, 41},  {54, 51},
    {55, 52},  {56, 53},  {57, 69},  {58, 70},  {59, 71},  {60, 50},  {61, 77},  {62, 76},  {63, 73},
    {64, 22},  {65, 74},  {66, 75},  {67, 79},  {68, 80},  {69, 81},  {70, 82},  {71, 64},  {72, 65},
    {73, 66},  {74, 67},  {75, 62},  {76, 93},  {78, 36},  {79, 97},  {80, 83},  {81, 95},  {82, 96},
    {83, 92},  {84, 32},  {85, 33},  {86, 84},  {87, 85},  {88, 86},  {89, 87},  {90, 88},  {91, 89},
    {92, 90},  {93, 91},  {104, 98}, {105, 99}, {106, 100}, {107, 101}, {108, 102}, {109, 103}, {110, 104},
    {111, 105}, {112, 106}, {160, 94},
};

struct Tables {
    std::array<uint8, kMaxMapper + 1> mModeOfMapper{};
    // Zero-filled, so a mode missing from the pair list, such as 23, reads as having no mapper.
    std::array<uint8, kQVCartridgeMode_Last + 1> mMapperOfMode{};
};

constexpr Tables MakeTables() {
    Tables t;
    for (const MapperMode& m : kMapperModes) {
        t.mModeOfMapper[m.mMapper] = m.mMode;
        // Mode 41 has two mappers; files are written with the first.
        if (!t.mMapperOfMode[m.mMode])
            t.mMapperOfMode[m.mMode] = m.mMapper;
    }
    return t;
}

constexpr Tables kTables = MakeTables();
// Guards the list order: with {53, 41} ahead of {21, 41}, the first-entry rule would pick 53 and
// the build would fail here.
static_assert(kTables.mMapperOfMode[41] == 21);

constexpr uint32 K = 1024;
constexpr uint32 M = 1024 * 1024;

// Indexed by mode, so the position of each entry matters: a dropped value shifts all later ones
// and leaves a silent 0 at the end. Loading cuts or pads the ROM to this size.
constexpr uint32 kImageSizes[kQVCartridgeMode_Last + 1] = {
    0,
    8 * K, 16 * K, 32 * K, 64 * K, 128 * K, 32 * K, 64 * K, 128 * K, 256 * K, 512 * K,  // 1-10
    1 * M, 128 * K, 128 * K, 1 * M, 16 * K, 32 * K, 64 * K, 128 * K, 256 * K, 512 * K,  // 11-20
    1 * M, 2 * M, 0, 40 * K, 16 * K, 16 * K, 32 * K, 16 * K, 16 * K, 8 * K,  // 21-30
    4 * K, 1032 * K, 520 * K, 40 * K, 128 * K, 8448, 64 * K, 64 * K, 64 * K, 64 * K,  // 31-40
    8 * K, 256 * K, 512 * K, 1 * M, 32 * K, 128 * K, 32 * K, 8 * K, 16 * K, 32 * K,  // 41-50
    128 * K, 256 * K, 512 * K, 128 * K, 16 * K, 8 * K, 4 * K, 32 * K, 64 * K, 64 * K,  // 51-60
    128 * K, 1 * M, 1 * M, 64 * K, 128 * K, 256 * K, 512 * K, 32 * K, 2 * K, 4 * K,  // 61-70
    4 * K, 512 * K, 4 * M, 32 * M, 64 * M, 128 * M, 2 * M, 40 * K, 64 * K, 128 * K,  // 71-80
    32 * K, 64 * K, 64 * K, 8 * K, 16 * K, 32 * K, 64 * K, 128 * K, 256 * K, 512 * K,  // 81-90
    1 * M, 1 * M, 16 * K, 64 * K, 64 * K, 32 * K, 16 * K, 8 * K, 16 * K, 32 * K,  // 91-100
    64 * K, 128 * K, 256 * K, 512 * K, 1 * M, 512 * K,  // 101-106
};

}  // namespace

QVCartridgeMode QVGetCartridgeModeForMapper(int mapper) {
    // Must precede the settings: both default to 0, so mapper 0 would otherwise come back as mode
    // 13.
    if (!mapper)
        return kQVCartridgeMode_None;
    // The two configurable numbers come first and override a table entry of the same number.
    if (mapper == g_QVCVCartTypeMaxFlash128KMyIDE)
        return (QVCartridgeMode)13;
    if (mapper == g_QVCVCartTypeBB5200Alt)
        return (QVCartridgeMode)78;
    // The number comes straight from a file header, where $FFFFFFFF arrives as -1; it must be
    // rejected before it becomes an array index.
    if (mapper < 1 || mapper > kMaxMapper)
        return kQVCartridgeMode_None;
    return (QVCartridgeMode)kTables.mModeOfMapper[(size_t)mapper];
}

// A setting left at 0 makes its mode count as having no mapper, and saving with a header then
// throws. Mode 41 gives 21 even if the image was read with mapper 53.
int QVGetCartridgeMapperForMode(QVCartridgeMode mode, uint32 /*size*/) {
    if (!QVIsValidCartridgeMode(mode))
        return 0;
    if (mode == 13)
        return g_QVCVCartTypeMaxFlash128KMyIDE;
    if (mode == 78)
        return g_QVCVCartTypeBB5200Alt;
    return kTables.mMapperOfMode[(size_t)mode];
}

uint32 QVGetImageSizeForCartridgeType(QVCartridgeMode mode) {
    return QVIsValidCartridgeMode(mode) ? kImageSizes[mode] : 0;
}

// Tests mode numbers, not mapper numbers: mapper 4 is a 5200 type because it translates to mode
// 27, while mode 4 is not.
bool QVIsCartridge5200Mode(QVCartridgeMode mode) {
    switch ((int)mode) {
        case 27:
        case 28:
        case 29:
        case 30:
        case 31:
        case 34:
        case 64:
        case 65:
        case 66:
        case 67:
        case 78:
            return true;
        default:
            return false;
    }
}
