// The enumerations that configure the emulated machine, their name tables, and what the
// machine derives from each value: hardware traits, RAM layout, the port B inputs that float,
// the clock and frame of each video standard. The numeric values are stored in settings and
// save states and never change.
#pragma once

#include <base/types.h>
#include <core/enumtable.h>
#include <cpu/cpu.h>

enum QVHardwareMode : uint8 {
    kQVHardwareMode_800 = 0,
    kQVHardwareMode_800XL = 1,
    kQVHardwareMode_5200 = 2,
    kQVHardwareMode_XEGS = 3,
    kQVHardwareMode_1200XL = 4,
    kQVHardwareMode_130XE = 5,
    kQVHardwareMode_1400XL = 6,
    kQVHardwareModeCount
};

// Bits of kQVHardwareModeTraits.
enum QVHardwareTrait : uint8 {
    // Port B banks the kernel, BASIC and self-test ROMs; warm reset resets the PIA and the CPU
    // instead of raising the RESET NMI; the XL cartridge line and forced self-test exist.
    kQVHardwareTrait_XLOS = 0x01,
    kQVHardwareTrait_Ports34 = 0x02,          // controller ports 3 and 4 exist
    kQVHardwareTrait_FloatingDataBus = 0x04,  // unconnected reads return the last bus value
    kQVHardwareTrait_InternalBASIC = 0x08,
    kQVHardwareTrait_PBI = 0x10,
    kQVHardwareTrait_SystemInfoBit1 = 0x20,
    kQVHardwareTrait_SystemInfoBit2 = 0x40,
};

extern const uint8 kQVHardwareModeTraits[kQVHardwareModeCount];

struct QVHardwareModeInfo {
    // Firmware type name the kernel loader asks for when no kernel is chosen.
    const char* mpDefaultKernelType;
    // Port B inputs with no pull-up: they keep their level for a random time inside the decay
    // window once nothing drives them, then read 0.
    uint8 mPortBFloatingBits;
    uint32 mFloatingDecayMin;
    uint32 mFloatingDecayMax;
};

// Null for a value of 7 or more.
const QVHardwareModeInfo* QVGetHardwareModeInfo(uint32 hardwareMode);

// The byte devices read: bit 0 ports 3-4, bits 1 and 2 from trait bits 5 and 6.
uint8 QVGetSystemInfoByte(QVHardwareMode hardwareMode);

enum QVMemoryMode : uint8 {
    kQVMemoryMode_48K = 0,
    kQVMemoryMode_52K = 1,
    kQVMemoryMode_64K = 2,
    kQVMemoryMode_128K = 3,
    kQVMemoryMode_320K = 4,
    kQVMemoryMode_576K = 5,
    kQVMemoryMode_1088K = 6,
    kQVMemoryMode_16K = 7,
    kQVMemoryMode_8K = 8,
    kQVMemoryMode_24K = 9,
    kQVMemoryMode_32K = 10,
    kQVMemoryMode_40K = 11,
    kQVMemoryMode_320K_Compy = 12,
    kQVMemoryMode_576K_Compy = 13,
    kQVMemoryMode_256K = 14,
    kQVMemoryModeCount
};

// Low RAM runs from $0000 to mLowRAMEnd - 1; High RAM, when present, is $D800-$FFFF.
struct QVMemoryLayout {
    uint32 mLowRAMEnd;
    bool mbHighRAM;
};

QVMemoryLayout QVGetMemoryLayout(QVMemoryMode memoryMode, QVHardwareMode hardwareMode);

// The floating port B bits of the machine, narrowed by the extended-memory mode (which drives
// its bank bits) unless an Ultimate1MB board is installed.
uint8 QVGetPortBFloatingMask(QVHardwareMode hardwareMode, QVMemoryMode memoryMode, bool ultimate1MB);

enum QVVideoStandard : uint8 {
    kQVVideoStandard_NTSC = 0,
    kQVVideoStandard_PAL = 1,
    kQVVideoStandard_SECAM = 2,
    kQVVideoStandard_PAL60 = 3,
    kQVVideoStandard_NTSC50 = 4,
    kQVVideoStandardCount
};

struct QVVideoStandardInfo {
    uint32 mCycleNumerator;  // seconds per machine cycle = numerator / denominator
    uint32 mCycleDenominator;
    uint32 mScanlineNumerator;
    uint32 mScanlineDenominator;
    bool mbNTSCTiming;  // 262 lines at 60 Hz; otherwise 312 lines at 50 Hz
    bool mbPALColors;
    bool mbSECAM;
    uint32 mSIOFrameTime;  // one frame in machine cycles

    double GetCyclesPerSecond() const { return (double)mCycleDenominator / (double)mCycleNumerator; }
    uint32 GetScanlinesPerFrame() const { return mbNTSCTiming ? 262 : 312; }
};

const QVVideoStandardInfo& QVGetVideoStandardInfo(QVVideoStandard standard);

// NTSC and PAL-60 run the NTSC clock.
inline bool QVIsVideoStandardNTSCLike(QVVideoStandard standard) {
    return standard == kQVVideoStandard_NTSC || standard == kQVVideoStandard_PAL60;
}

// The sizes below 64K other than 16K (8K, 24K, 32K, 40K, 48K, 52K): the 400/800's own, which the
// XL class refuses.
inline bool QVIsMemoryModeBelow64KNot16K(QVMemoryMode mode) {
    switch (mode) {
        case kQVMemoryMode_8K:
        case kQVMemoryMode_24K:
        case kQVMemoryMode_32K:
        case kQVMemoryMode_40K:
        case kQVMemoryMode_48K:
        case kQVMemoryMode_52K:
            return true;
        default:
            return false;
    }
}

// Sub-cycles per machine cycle: 1-24 for the 65C816 (0 counts as 1), always 1 otherwise.
uint32 QVClampCPUMultiplier(QVCPUMode mode, uint32 multiplier);

enum QVHLEProgramLoadMode : uint8 {
    kQVHLEProgramLoadMode_Default = 0,
    kQVHLEProgramLoadMode_Type3Poll = 1,
    kQVHLEProgramLoadMode_Deferred = 2,
    kQVHLEProgramLoadMode_DiskBoot = 3,
};

// How RAM is filled at power-up; no name table (the UI labels them).
enum QVMemoryClearMode : uint8 {
    kQVMemoryClearMode_Zero = 0,
    kQVMemoryClearMode_Random = 1,
    kQVMemoryClearMode_DRAM1 = 2,
    kQVMemoryClearMode_DRAM2 = 3,
    kQVMemoryClearMode_DRAM3 = 4,
};

enum KQDScreenMaskType : uint8 {
    kKQDScreenMaskType_None = 0,
    kKQDScreenMaskType_ApertureGrille = 1,
    kKQDScreenMaskType_DotTriad = 2,
    kKQDScreenMaskType_SlotMask = 3,
};

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVHardwareMode>();
template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVMemoryMode>();
template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVVideoStandard>();
template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVHLEProgramLoadMode>();
template<>
const QVEnumLookupTable& QVGetEnumLookupTable<KQDScreenMaskType>();
