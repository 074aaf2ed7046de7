/*
 * Pins the machine configuration tables and lookups to fixed expected values. Names go through the
 * enum lookup tables in both directions, and hardware modes, memory modes and video standards then
 * serve as keys for traits, info bytes, RAM ranges, port B masks and timing. Loops over the trait
 * table and the video standards check rules that each entry must keep. The tests share no state
 * and can run in any order.
 */
#include <machine/machineconfig.h>

#include <gtest/gtest.h>

namespace machineconfig_test {

TEST(MachineConfig, NamesParseIgnoringCaseAndUnknownNamesGiveTheDefault) {
    for (const char* name : {"xegs", "XEGS", "XeGs"}) {
        const auto r = QVParseEnum<QVHardwareMode>(name);
        EXPECT_TRUE(r.mValid);
        EXPECT_EQ(r.mValue, kQVHardwareMode_XEGS);
    }
    // The text must match the table's own spelling to the letter, since STREQ heeds case although
    // the parse does not.
    EXPECT_STREQ(QVEnumToString(QVGetEnumLookupTable<QVHardwareMode>(), kQVHardwareMode_XEGS), "XEGS");
    EXPECT_STREQ(QVEnumToString(QVGetEnumLookupTable<QVMemoryMode>(), kQVMemoryMode_576K_Compy), "576kcompy");
    EXPECT_STREQ(QVEnumToString(QVGetEnumLookupTable<QVVideoStandard>(), kQVVideoStandard_NTSC50), "ntsc50");
    EXPECT_STREQ(QVEnumToString(QVGetEnumLookupTable<KQDScreenMaskType>(), kKQDScreenMaskType_SlotMask), "slot_mask");
    EXPECT_STREQ(QVEnumToString(QVGetEnumLookupTable<QVHLEProgramLoadMode>(), kQVHLEProgramLoadMode_Type3Poll),
                 "type3poll");

    // A failed parse still hands back a usable value, the table's default, so only mValid tells it
    // from a real match.
    const auto hw = QVParseEnum<QVHardwareMode>("atari");
    EXPECT_FALSE(hw.mValid);
    EXPECT_EQ(hw.mValue, kQVHardwareMode_800XL);
    const auto mem = QVParseEnum<QVMemoryMode>("");
    EXPECT_FALSE(mem.mValid);
    EXPECT_EQ(mem.mValue, kQVMemoryMode_320K);
    // The default is 320K, so comparing the value alone also proves that this name was found.
    EXPECT_EQ(QVParseEnum<QVMemoryMode>("1088K").mValue, kQVMemoryMode_1088K);
    EXPECT_EQ(QVGetEnumLookupTable<QVVideoStandard>().mDefaultValue, (uint32)kQVVideoStandard_NTSC);
    EXPECT_EQ(QVGetEnumLookupTable<QVHLEProgramLoadMode>().mDefaultValue, 0u);
    EXPECT_EQ(QVGetEnumLookupTable<KQDScreenMaskType>().mDefaultValue, 0u);
}

TEST(MachineConfig, TraitsAndSystemInfo) {
    const uint8 xlos = kQVHardwareTrait_XLOS;
    EXPECT_EQ(kQVHardwareModeTraits[kQVHardwareMode_800] & xlos, 0);
    EXPECT_EQ(kQVHardwareModeTraits[kQVHardwareMode_5200] & xlos, 0);
    // Equality after masking is strict: a mode without XLOS fails, and so does one with a PBI or
    // Ports34 bit other than 0x10.
    for (QVHardwareMode m : {kQVHardwareMode_800XL, kQVHardwareMode_XEGS, kQVHardwareMode_1200XL, kQVHardwareMode_130XE,
                             kQVHardwareMode_1400XL})
        EXPECT_EQ(kQVHardwareModeTraits[m] & (xlos | kQVHardwareTrait_PBI | kQVHardwareTrait_Ports34), xlos | 0x10) << m;
    EXPECT_EQ(kQVHardwareModeTraits[kQVHardwareMode_1200XL] & kQVHardwareTrait_InternalBASIC, 0);
    EXPECT_EQ(QVGetSystemInfoByte(kQVHardwareMode_800), 7);
    EXPECT_EQ(QVGetSystemInfoByte(kQVHardwareMode_5200), 5);
    EXPECT_EQ(QVGetSystemInfoByte(kQVHardwareMode_1200XL), 4);
    EXPECT_EQ(QVGetSystemInfoByte(kQVHardwareMode_130XE), 0);
    for (uint8 t : kQVHardwareModeTraits)
        EXPECT_EQ(t & 0x80, 0);

    EXPECT_STREQ(QVGetHardwareModeInfo(kQVHardwareMode_800)->mpDefaultKernelType, "kernel800_osb");
    EXPECT_STREQ(QVGetHardwareModeInfo(kQVHardwareMode_1400XL)->mpDefaultKernelType, "kernelxl");
    // A number without an info record gives null, so callers must test the pointer before reading
    // a field.
    EXPECT_EQ(QVGetHardwareModeInfo(7), nullptr);
    EXPECT_EQ(QVGetHardwareModeInfo(kQVHardwareMode_130XE)->mFloatingDecayMax, 821712u);
}

TEST(MachineConfig, MemoryLayoutAndFloatingPortB) {
    // The same 64K mode depends on the hardware: on the 800 low RAM stops at 0xC000 (48 KB), on
    // the 800XL it reaches 0xD000 (52 KB) and high RAM is present as well.
    const QVMemoryLayout on800 = QVGetMemoryLayout(kQVMemoryMode_64K, kQVHardwareMode_800);
    EXPECT_EQ(on800.mLowRAMEnd, 0xC000u);
    EXPECT_FALSE(on800.mbHighRAM);
    const QVMemoryLayout onXL = QVGetMemoryLayout(kQVMemoryMode_64K, kQVHardwareMode_800XL);
    EXPECT_EQ(onXL.mLowRAMEnd, 0xD000u);
    EXPECT_TRUE(onXL.mbHighRAM);
    EXPECT_EQ(QVGetMemoryLayout(kQVMemoryMode_40K, kQVHardwareMode_800XL).mLowRAMEnd, 0xA000u);
    EXPECT_FALSE(QVGetMemoryLayout(kQVMemoryMode_52K, kQVHardwareMode_130XE).mbHighRAM);

    // 0x7C is bits 2 to 6. Going to 128K takes bits 2 and 3 out of the mask, leaving 0x70, unless
    // the last argument is true.
    EXPECT_EQ(QVGetPortBFloatingMask(kQVHardwareMode_800XL, kQVMemoryMode_64K, false), 0x7C);
    EXPECT_EQ(QVGetPortBFloatingMask(kQVHardwareMode_800XL, kQVMemoryMode_128K, false), 0x70);
    EXPECT_EQ(QVGetPortBFloatingMask(kQVHardwareMode_800XL, kQVMemoryMode_128K, true), 0x7C);
    EXPECT_EQ(QVGetPortBFloatingMask(kQVHardwareMode_130XE, kQVMemoryMode_1088K, false), 0x00);
    EXPECT_EQ(QVGetPortBFloatingMask(kQVHardwareMode_800, kQVMemoryMode_320K, false), 0x00);
}

TEST(MachineConfig, VideoStandards) {
    const QVVideoStandardInfo& ntsc50 = QVGetVideoStandardInfo(kQVVideoStandard_NTSC50);
    EXPECT_FALSE(ntsc50.mbNTSCTiming);
    EXPECT_EQ(ntsc50.GetScanlinesPerFrame(), 312u);
    EXPECT_FALSE(ntsc50.mbPALColors);
    EXPECT_DOUBLE_EQ(ntsc50.GetCyclesPerSecond(), 1773447.5);
    const QVVideoStandardInfo& pal60 = QVGetVideoStandardInfo(kQVVideoStandard_PAL60);
    EXPECT_TRUE(pal60.mbNTSCTiming);
    EXPECT_EQ(pal60.GetScanlinesPerFrame(), 262u);
    EXPECT_TRUE(pal60.mbPALColors);
    EXPECT_DOUBLE_EQ(pal60.GetCyclesPerSecond(), 1789772.5);
    EXPECT_TRUE(QVGetVideoStandardInfo(kQVVideoStandard_SECAM).mbSECAM);
    EXPECT_EQ(QVGetVideoStandardInfo(kQVVideoStandard_SECAM).GetCyclesPerSecond(), 1781500.0);
    EXPECT_TRUE(QVIsVideoStandardNTSCLike(kQVVideoStandard_PAL60));
    EXPECT_FALSE(QVIsVideoStandardNTSCLike(kQVVideoStandard_NTSC50));

    // The ratios are compared by cross-multiplying, which stays exact in integers; the casts make
    // the products 64 bits wide so that they cannot wrap at 32.
    for (uint32 v = 0; v < kQVVideoStandardCount; ++v) {
        const QVVideoStandardInfo& s = QVGetVideoStandardInfo((QVVideoStandard)v);
        // A scanline is 114 machine cycles and the SIO frame one frame of them.
        EXPECT_EQ((uint64)s.mScanlineNumerator * s.mCycleDenominator,
                  (uint64)114 * s.mCycleNumerator * s.mScanlineDenominator)
            << v;
        EXPECT_EQ(s.mSIOFrameTime, 114 * s.GetScanlinesPerFrame()) << v;
        EXPECT_EQ(s.mbNTSCTiming, QVIsVideoStandardNTSCLike((QVVideoStandard)v)) << v;
    }
}

TEST(MachineConfig, CPUMultiplier) {
    EXPECT_EQ(QVClampCPUMultiplier(QVCPUMode::k6502, 8), 1u);
    EXPECT_EQ(QVClampCPUMultiplier(QVCPUMode::k65C02, 0), 1u);
    EXPECT_EQ(QVClampCPUMultiplier(QVCPUMode::k65C816, 0), 1u);
    // Only the 65C816 accepts a multiplier above 1 here: 40 is cut to 24, 0 is raised to 1 and 7
    // passes unchanged.
    EXPECT_EQ(QVClampCPUMultiplier(QVCPUMode::k65C816, 40), 24u);
    EXPECT_EQ(QVClampCPUMultiplier(QVCPUMode::k65C816, 7), 7u);
}

}  // namespace machineconfig_test
