#include <machine/machineconfig.h>

#include <algorithm>

const uint8 kQVHardwareModeTraits[kQVHardwareModeCount] = {
    0x66,  // 800: ports 3-4, floating data bus, system info bits 1 and 2
    0x19,  // 800XL: XL OS, internal BASIC, PBI
    0x46,  // 5200: ports 3-4, floating data bus, system info bit 2
    0x1D,  // XEGS: XL OS, floating data bus, internal BASIC, PBI
    0x51,  // 1200XL: XL OS, PBI, system info bit 2
    0x1D,  // 130XE: XL OS, floating data bus, internal BASIC, PBI
    0x19,  // 1400XL: XL OS, internal BASIC, PBI
};

namespace {

// The XL decay window is shared by every model but the 130XE, whose port B lines hold their
// level much longer.
const QVHardwareModeInfo kHardwareModeInfo[kQVHardwareModeCount] = {
    {"kernel800_osb", 0x00, 0, 0},
    {"kernelxl", 0x7C, 274968, 327408},
    {"kernel5200", 0x00, 0, 0},
    {"kernelxegs", 0x3C, 274968, 327408},
    {"kernel1200xl", 0x7E, 274968, 327408},
    {"kernelxl", 0x40, 442092, 821712},
    {"kernelxl", 0x7C, 274968, 327408},
};

// The bank bits that an extended-memory mode drives; 0xFF where nothing narrows the mask.
const uint8 kPortBFloatingNarrowing[kQVMemoryModeCount] = {
    0xFF, 0xFF, 0xFF, 0x72, 0x32, 0x12, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x32, 0x30, 0x32,
};

// End of Low RAM for the modes without extended RAM; 0 for rule A.
const uint32 kLowRAMEnd[kQVMemoryModeCount] = {
    0xC000, 0xD000, 0, 0, 0, 0, 0, 0x4000, 0x2000, 0x6000, 0x8000, 0xA000, 0, 0, 0,
};

const QVVideoStandardInfo kVideoStandards[kQVVideoStandardCount] = {
    {2, 3579545, 228, 3579545, true, false, false, 114 * 262},
    {2, 3546895, 228, 3546895, false, true, false, 114 * 312},
    // 114 cycles of 1/1781500 s make a scanline of 57/890750 s.
    {1, 1781500, 57, 890750, false, true, true, 114 * 312},
    {2, 3579545, 228, 3579545, true, true, false, 114 * 262},
    {2, 3546895, 228, 3546895, false, false, false, 114 * 312},
};

constexpr QVEnumLookupEntry kHardwareModeEntries[] = {
    QVEnumEntry("800", kQVHardwareMode_800),       QVEnumEntry("800xl", kQVHardwareMode_800XL),
    QVEnumEntry("5200", kQVHardwareMode_5200),     QVEnumEntry("XEGS", kQVHardwareMode_XEGS),
    QVEnumEntry("1200xl", kQVHardwareMode_1200XL), QVEnumEntry("130xe", kQVHardwareMode_130XE),
    QVEnumEntry("1400xl", kQVHardwareMode_1400XL),
};

constexpr QVEnumLookupEntry kMemoryModeEntries[] = {
    QVEnumEntry("48k", kQVMemoryMode_48K),
    QVEnumEntry("52k", kQVMemoryMode_52K),
    QVEnumEntry("64k", kQVMemoryMode_64K),
    QVEnumEntry("128k", kQVMemoryMode_128K),
    QVEnumEntry("320k", kQVMemoryMode_320K),
    QVEnumEntry("576k", kQVMemoryMode_576K),
    QVEnumEntry("1088k", kQVMemoryMode_1088K),
    QVEnumEntry("16k", kQVMemoryMode_16K),
    QVEnumEntry("8k", kQVMemoryMode_8K),
    QVEnumEntry("24k", kQVMemoryMode_24K),
    QVEnumEntry("32k", kQVMemoryMode_32K),
    QVEnumEntry("40k", kQVMemoryMode_40K),
    QVEnumEntry("320kcompy", kQVMemoryMode_320K_Compy),
    QVEnumEntry("576kcompy", kQVMemoryMode_576K_Compy),
    QVEnumEntry("256k", kQVMemoryMode_256K),
};

constexpr QVEnumLookupEntry kVideoStandardEntries[] = {
    QVEnumEntry("ntsc", kQVVideoStandard_NTSC),   QVEnumEntry("pal", kQVVideoStandard_PAL),
    QVEnumEntry("secam", kQVVideoStandard_SECAM), QVEnumEntry("pal60", kQVVideoStandard_PAL60),
    QVEnumEntry("ntsc50", kQVVideoStandard_NTSC50),
};

constexpr QVEnumLookupEntry kProgramLoadModeEntries[] = {
    QVEnumEntry("default", kQVHLEProgramLoadMode_Default),
    QVEnumEntry("type3poll", kQVHLEProgramLoadMode_Type3Poll),
    QVEnumEntry("deferred", kQVHLEProgramLoadMode_Deferred),
    QVEnumEntry("diskboot", kQVHLEProgramLoadMode_DiskBoot),
};

constexpr QVEnumLookupEntry kScreenMaskEntries[] = {
    QVEnumEntry("none", kKQDScreenMaskType_None),
    QVEnumEntry("aperture_grille", kKQDScreenMaskType_ApertureGrille),
    QVEnumEntry("dot_triad", kKQDScreenMaskType_DotTriad),
    QVEnumEntry("slot_mask", kKQDScreenMaskType_SlotMask),
};

constexpr QVEnumLookupTable kHardwareModeTable = QVMakeEnumLookupTable(kHardwareModeEntries, kQVHardwareMode_800XL);
constexpr QVEnumLookupTable kMemoryModeTable = QVMakeEnumLookupTable(kMemoryModeEntries, kQVMemoryMode_320K);
constexpr QVEnumLookupTable kVideoStandardTable = QVMakeEnumLookupTable(kVideoStandardEntries, kQVVideoStandard_NTSC);
constexpr QVEnumLookupTable kProgramLoadModeTable =
    QVMakeEnumLookupTable(kProgramLoadModeEntries, kQVHLEProgramLoadMode_Default);
constexpr QVEnumLookupTable kScreenMaskTable = QVMakeEnumLookupTable(kScreenMaskEntries, kKQDScreenMaskType_None);

}  // namespace

const QVHardwareModeInfo* QVGetHardwareModeInfo(uint32 hardwareMode) {
    return hardwareMode < kQVHardwareModeCount ? &kHardwareModeInfo[hardwareMode] : nullptr;
}

uint8 QVGetSystemInfoByte(QVHardwareMode hardwareMode) {
    const uint8 traits = kQVHardwareModeTraits[hardwareMode];
    return (uint8)(((traits & kQVHardwareTrait_Ports34) ? 1 : 0) | ((traits & kQVHardwareTrait_SystemInfoBit1) ? 2 : 0) |
                   ((traits & kQVHardwareTrait_SystemInfoBit2) ? 4 : 0));
}

// Rule A: the 800 has 48 KB and nothing above; every other machine $0000-$CFFF and $D800-$FFFF.
QVMemoryLayout QVGetMemoryLayout(QVMemoryMode memoryMode, QVHardwareMode hardwareMode) {
    if (kLowRAMEnd[memoryMode])
        return {kLowRAMEnd[memoryMode], false};
    if (hardwareMode == kQVHardwareMode_800)
        return {0xC000, false};
    return {0xD000, true};
}

uint8 QVGetPortBFloatingMask(QVHardwareMode hardwareMode, QVMemoryMode memoryMode, bool ultimate1MB) {
    const uint8 bits = kHardwareModeInfo[hardwareMode].mPortBFloatingBits;
    return ultimate1MB ? bits : (uint8)(bits & kPortBFloatingNarrowing[memoryMode]);
}

const QVVideoStandardInfo& QVGetVideoStandardInfo(QVVideoStandard standard) {
    return kVideoStandards[standard];
}

uint32 QVClampCPUMultiplier(QVCPUMode mode, uint32 multiplier) {
    if (mode != QVCPUMode::k65C816)
        return 1;
    return std::clamp<uint32>(multiplier, 1, 24);
}

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVHardwareMode>() {
    return kHardwareModeTable;
}

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVMemoryMode>() {
    return kMemoryModeTable;
}

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVVideoStandard>() {
    return kVideoStandardTable;
}

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVHLEProgramLoadMode>() {
    return kProgramLoadModeTable;
}

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<KQDScreenMaskType>() {
    return kScreenMaskTable;
}
