/*
 * Checks which memory layers a simulated machine maps and what bytes its ROM and RAM hold. A test
 * builds a headless machine around a marked kernel image, may change the hardware mode, memory
 * mode or ROMs, then looks layers up by name and reads bytes back through the debugger's view.
 * Pages are 256 bytes, so first page 0xD8 with count 0x28 spans $D800 to $FFFF. A mode or ROM
 * change can add or remove layers, so layer pointers are looked up again after it and not kept.
 * The later tests call the fill routines directly and compare the raw bytes.
 */
#include "simtesthelpers.h"

#include <support/simfakes.h>

#include <core/randomfill.h>
#include <machine/memorymanager.h>
#include <machine/mmu.h>

#include <cstring>
#include <vector>

namespace simulatormemory_test {

// What one named layer should look like. The priority settles overlaps: on the XL both Low RAM (0)
// and Lower kernel ROM (8) cover page 0xC0, and a read of $C000 returns the ROM.
struct LayerExpect {
    const char* mpName;
    sint8 mPriority;
    uint32 mFirstPage;
    uint32 mPageCount;
};

// A kernel image of the size with every byte distinct by position (low byte ^ high byte).
std::vector<uint8> MarkedImage(size_t size) {
    std::vector<uint8> image(size);
    // Offsets 0, 0x2000 and 0x3FFF give 0x5A, 0x7A and 0x9A, so those probe points differ from
    // each other and from cleared memory. No value repeats within one 256-byte page, but it can
    // across pages: 0x0001 and 0x0100 both give 0x5B.
    for (size_t i = 0; i < size; ++i)
        image[i] = (uint8)(i ^ (i >> 8) ^ 0x5A);
    return image;
}

// Layers named in neither list go unchecked, so a caller can pass just the ones a change affects.
void ExpectLayers(QVSimulator& sim, const std::vector<LayerExpect>& present, const std::vector<const char*>& absent) {
    for (const LayerExpect& e : present) {
        QVMemoryLayer* layer = sim.GetMemoryLayer(e.mpName);
        // A fatal failure leaves only this helper: the remaining entries and the absent names are
        // skipped while the calling test runs on. The stop keeps a null layer from reaching
        // GetLayerInfo.
        ASSERT_NE(layer, nullptr) << e.mpName;
        const auto& info = QVMemoryManager::GetLayerInfo(layer);
        EXPECT_EQ(info.mPriority, e.mPriority) << e.mpName;
        EXPECT_EQ(info.mFirstPage, e.mFirstPage) << e.mpName;
        EXPECT_EQ(info.mPageCount, e.mPageCount) << e.mpName;
    }
    for (const char* name : absent)
        EXPECT_EQ(sim.GetMemoryLayer(name), nullptr) << name;
}
TEST(SimulatorMemory, LayersOfTheXLMachines) {
    const std::vector<uint8> kernel = MarkedImage(0x4000);
    QVHeadlessMachine::Config c = SimTestConfig(kernel, kQVHardwareMode_XEGS);
    c.mMemoryMode = kQVMemoryMode_320K;
    QVHeadlessMachine m(c);
    EXPECT_EQ(m.Sim().GetKernelLayout(), QVSimulator::kKernelLayout_XL);
    ExpectLayers(m.Sim(),
                 {{"Low RAM", 0, 0x00, 0xD0},
                  {"High RAM", 0, 0xD8, 0x28},
                  {"Extended RAM", 1, 0x40, 0x40},
                  {"Self-test ROM", 8, 0x50, 0x08},
                  {"Lower kernel ROM", 8, 0xC0, 0x10},
                  {"Upper kernel ROM", 8, 0xD8, 0x28},
                  {"BASIC ROM", 8, 0xA0, 0x20},
                  {"Game ROM", 8, 0xA0, 0x20},
                  {"ANTIC", 8, 0xD4, 1},
                  {"GTIA", 56, 0xD0, 1},
                  {"POKEY", 56, 0xD2, 1},
                  {"PIA", 56, 0xD3, 1}},
                 {"I/O floating bus trap", "PBI RAM", "Hidden RAM"});

    // Port B $FF after the cold reset: the OS is mapped, the self-test is not.
    EXPECT_EQ(m.Sim().DebugReadByte(0xC000), kernel[0]);
    // The 16 KB image starts at $C000, so an address maps to image offset address - 0xC000: $E000
    // is 0x2000 and $FFFF is 0x3FFF.
    EXPECT_EQ(m.Sim().DebugReadByte(0xE000), kernel[0x2000]);
    EXPECT_EQ(m.Sim().DebugReadByte(0xFFFF), kernel[0x3FFF]);
    // The low 16 bits repeat the layer's first CPU address, 0xD8 << 8 = 0xD800.
    EXPECT_EQ(QVMemoryManager::GetLayerInfo(m.Sim().GetMemoryLayer("Upper kernel ROM")).mAddressSpace, 0x5000D800u);
    EXPECT_EQ(QVMemoryManager::GetLayerInfo(m.Sim().GetMemoryLayer("Lower kernel ROM")).mAddressSpace, 0x5000C000u);

    // MapRAM adds the RAM under the I/O area at $5000, the 1400XL its PBI RAM.
    m.Sim().SetMapRAMEnabled(true);
    ExpectLayers(m.Sim(), {{"Hidden RAM", 1, 0x50, 0x08}}, {});
    m.Sim().SetHardwareMode(kQVHardwareMode_1400XL);
    ExpectLayers(m.Sim(), {{"PBI RAM", 0, 0xD6, 0x02}}, {"Game ROM"});
}

// A 10 KB image has 0x2800 bytes, exactly the 0x28 pages from $D800 to $FFFF. In a 16 KB image
// based at $C000 that range starts at offset 0x1800 (6144), and 0x1800 + 0x2800 = 0x4000 ends it.
TEST(SimulatorMemory, The800KernelOf10KBMovesUp6144Bytes) {
    const std::vector<uint8> small = MarkedImage(10240);
    QVHeadlessMachine::Config c = SimTestConfig(small, kQVHardwareMode_800);
    c.mMemoryMode = kQVMemoryMode_48K;
    QVHeadlessMachine m(c);
    QVSimulator& sim = m.Sim();
    EXPECT_EQ(sim.GetKernelLayout(), QVSimulator::kKernelLayout_800Small);
    ExpectLayers(sim, {{"Upper kernel ROM", 8, 0xD8, 0x28}, {"Low RAM", 0, 0x00, 0xC0}, {"PIA", 56, 0xD3, 1}},
                 {"Lower kernel ROM", "Self-test ROM", "BASIC ROM", "High RAM"});
    EXPECT_EQ(sim.DebugReadByte(0xD800), small[0]);
    EXPECT_EQ(sim.DebugReadByte(0xFFFF), small[10239]);
    EXPECT_EQ(sim.GetUpperKernelSegment()[0], small[0]);
    // The first 6 KB of the 16 KB image are cleared.
    EXPECT_EQ(sim.GetLowerKernelSegment(), nullptr);

    // A 16 KB image maps $C000 and $D800, never the self-test window.
    const std::vector<uint8> large = MarkedImage(0x4000);
    // The machine already exists, so the larger image is added to its firmware manager and
    // selected by id. SetKernel alone then switches the layout from small to large.
    const uint64 id = m.Firmware().AddImage("large 800", kQVFirmwareType_Kernel800_OSB, large.data(), large.size());
    sim.SetKernel(id);
    EXPECT_EQ(sim.GetKernelLayout(), QVSimulator::kKernelLayout_800Large);
    ExpectLayers(sim, {{"Lower kernel ROM", 8, 0xC0, 0x10}, {"Upper kernel ROM", 8, 0xD8, 0x28}}, {"Self-test ROM"});
    EXPECT_EQ(sim.DebugReadByte(0xC000), large[0]);
    EXPECT_EQ(sim.DebugReadByte(0xD800), large[0x1800]);

    // A kernel the firmware manager does not know leaves the image cleared and the layout.
    sim.SetKernel(0x8000000000001234ull);
    EXPECT_EQ(sim.GetKernelLayout(), QVSimulator::kKernelLayout_800Large);
    // The previous image held 0x5A at $C000 and 0x9A at $FFFF, so zeros here show that its bytes
    // are gone and not merely left mapped.
    EXPECT_EQ(sim.DebugReadByte(0xC000), 0);
    EXPECT_EQ(sim.DebugReadByte(0xFFFF), 0);
}

// A user kernel image brings the symbol files beside it when the option asks for them; every
// kernel update drops the ones held before.
TEST(SimulatorMemory, UserKernelSymbolFiles) {
    const std::vector<uint8> xl = MarkedImage(0x4000);
    QVHeadlessMachine m(SimTestConfig(xl));
    QVSimulator& sim = m.Sim();
    FakeSymbolDebugger debugger;
    // The fake debugger accepts just these two files. The .lst file is still asked for below, but
    // it gets no symbol id, which is why only two unloads follow.
    debugger.mAccept = {"/roms/my os.lab", "/roms/my os.lbl"};
    const uint64 id = m.Firmware().AddImage("my os", kQVFirmwareType_KernelXL, xl.data(), xl.size(),
                                            L"/roms/my os.rom");
    const uint64 other = m.Firmware().AddImage("other os", kQVFirmwareType_KernelXL, xl.data(), xl.size());

    // The option is off: nothing is asked.
    sim.SetKernel(id);
    EXPECT_TRUE(debugger.mLog.empty());

    // "my os" is still the selected kernel here, yet turning the option on requests nothing by
    // itself; symbols are looked for on a later kernel load.
    sim.SetAutoLoadKernelSymbolsEnabled(true);
    sim.SetKernel(other);  // no file behind it: nothing to load
    EXPECT_TRUE(debugger.mLog.empty());
    sim.SetKernel(id);
    EXPECT_EQ(debugger.mLog, (std::vector<std::string>{"load /roms/my os.lab", "load /roms/my os.lst",
                                                       "load /roms/my os.lbl"}));

    // An update that does not reload the kernel drops its symbols and loads none.
    debugger.mLog.clear();
    sim.SetBasic(other);
    EXPECT_EQ(debugger.mLog, (std::vector<std::string>{"unload 1", "unload 2"}));
    debugger.mLog.clear();
    // Reloading the ROMs asks for the symbols again. No unload comes first because the BASIC
    // change has already dropped the old ones.
    sim.LoadROMs();
    EXPECT_EQ(debugger.mLog, (std::vector<std::string>{"load /roms/my os.lab", "load /roms/my os.lst",
                                                       "load /roms/my os.lbl"}));
}

// The 2 KB image appears twice, at $F000-$F7FF and $F800-$FFFF, so the same offset must read the
// same byte in both windows. Offset 0x123, for instance, gives 0x78 at $F123 and $F923.
TEST(SimulatorMemory, The5200KernelSitsAtF000AndF800) {
    const std::vector<uint8> kernel = MarkedImage(0x800);
    QVHeadlessMachine::Config c = SimTestConfig(kernel, kQVHardwareMode_5200);
    c.mMemoryMode = kQVMemoryMode_16K;
    QVHeadlessMachine m(c);
    QVSimulator& sim = m.Sim();
    EXPECT_EQ(sim.GetKernelLayout(), QVSimulator::kKernelLayout_5200);
    ExpectLayers(sim,
                 {{"Lower kernel ROM", 8, 0xF0, 0x08},
                  {"Upper kernel ROM", 8, 0xF8, 0x08},
                  {"GTIA", 56, 0xC0, 0x04},
                  {"POKEY", 56, 0xE8, 0x04},
                  {"Low RAM", 0, 0x00, 0x40}},
                 {"PIA", "Hidden RAM", "Self-test ROM"});
    for (uint32 a : {0xF000u, 0xF800u})
        for (uint32 i : {0u, 0x123u, 0x7FFu})
            EXPECT_EQ(sim.DebugReadByte((uint16)(a + i)), kernel[i]);
}

TEST(SimulatorMemory, EveryHardwareAndMemoryModeBuildsAMap) {
    const std::vector<uint8> xl = MarkedImage(0x4000);
    QVHeadlessMachine m(SimTestConfig(xl));
    QVSimulator& sim = m.Sim();
    for (uint32 hw = 0; hw < kQVHardwareModeCount; ++hw) {
        sim.SetHardwareMode((QVHardwareMode)hw);
        for (uint32 mode = 0; mode < kQVMemoryModeCount; ++mode) {
            sim.SetMemoryMode((QVMemoryMode)mode);
            sim.LoadROMs();
            // The expected layout depends on both modes, so it is worked out for each pair. Low
            // RAM starts at page 0 and its end address is exclusive: an end of 0xC000 gives 0xC0
            // pages.
            const QVMemoryLayout layout = QVGetMemoryLayout((QVMemoryMode)mode, (QVHardwareMode)hw);
            QVMemoryLayer* low = sim.GetMemoryLayer("Low RAM");
            // Unlike in the helper, a failure here ends the whole test, so later mode pairs are
            // not tried.
            ASSERT_NE(low, nullptr) << hw << " " << mode;
            EXPECT_EQ(QVMemoryManager::GetLayerInfo(low).mPageCount, layout.mLowRAMEnd >> 8) << hw << " " << mode;
            EXPECT_EQ(sim.GetMemoryLayer("High RAM") != nullptr, layout.mbHighRAM) << hw << " " << mode;
            EXPECT_NE(sim.GetMemoryLayer("ANTIC"), nullptr);
            EXPECT_EQ(sim.GetMemoryLayer("PIA") != nullptr, hw != kQVHardwareMode_5200);
        }
    }
}

TEST(SimulatorMemory, FillPatternsAreByteExact) {
    const std::vector<uint8> xl = MarkedImage(0x4000);
    QVHeadlessMachine m(SimTestConfig(xl));
    QVSimulator& sim = m.Sim();
    std::vector<uint8> buf(256);

    sim.SetMemoryClearMode(kQVMemoryClearMode_DRAM1);
    // The last argument is the seed, which matters only for the random mode checked further down.
    sim.ResetMemoryBuffer(buf.data(), buf.size(), 1);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(buf[i], i % 2 ? 0x00 : 0xFF);

    sim.SetMemoryClearMode(kQVMemoryClearMode_DRAM2);
    sim.ResetMemoryBuffer(buf.data(), buf.size(), 1);
    const uint8 dram2[] = {0x80, 0xFF, 0x80, 0xFF};
    const uint8 dram2b[] = {0x00, 0x7F, 0x00, 0x7F};
    // The pattern changes every 64 bytes. The probes take the first and last four bytes of the
    // first two blocks, then the start of the third, where the first pattern returns.
    EXPECT_EQ(memcmp(buf.data(), dram2, 4), 0);
    EXPECT_EQ(memcmp(buf.data() + 60, dram2, 4), 0);
    EXPECT_EQ(memcmp(buf.data() + 64, dram2b, 4), 0);
    EXPECT_EQ(memcmp(buf.data() + 124, dram2b, 4), 0);
    EXPECT_EQ(memcmp(buf.data() + 128, dram2, 4), 0);

    sim.SetMemoryClearMode(kQVMemoryClearMode_DRAM3);
    // Seventeen blocks of 32 bytes: sixteen make one full 512-byte period and the last shows it
    // starting over.
    std::vector<uint8> big(32 * 17);
    sim.ResetMemoryBuffer(big.data(), big.size(), 1);
    const uint8 groups[4][4] = {{0xF0, 0xF0, 0x00, 0x00}, {0xFF, 0xFF, 0x0F, 0x0F}, {0x00, 0x00, 0xF0, 0xF0},
                                {0x0F, 0x0F, 0xFF, 0xFF}};
    // Blocks alternate between groups 0 and 1 for 256 bytes, then between 2 and 3, which are the
    // same groups with their byte pairs swapped. Block 9 is in group 3, so byte 290 (32 * 9 + 2)
    // is 0xFF.
    const int blockGroup[17] = {0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3, 0};
    for (int k = 0; k < 17; ++k)
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ(big[32 * k + i], groups[blockGroup[k]][i % 4]) << k << " " << i;

    sim.SetMemoryClearMode(kQVMemoryClearMode_Random);
    sim.ResetMemoryBuffer(buf.data(), buf.size(), 77);
    std::vector<uint8> ref(256);
    QVRandomizeMemory(ref.data(), ref.size(), 77);
    EXPECT_EQ(buf, ref);

    // The 5200's first pattern is four $FF then four $00.
    const std::vector<uint8> k5200 = MarkedImage(0x800);
    QVHeadlessMachine::Config c = SimTestConfig(k5200, kQVHardwareMode_5200);
    c.mMemoryMode = kQVMemoryMode_16K;
    QVHeadlessMachine m5200(c);
    // The same clear mode gives $FF,$00 pairs on the XL above, so the pattern depends on the
    // hardware mode as well.
    m5200.Sim().SetMemoryClearMode(kQVMemoryClearMode_DRAM1);
    m5200.Sim().ResetMemoryBuffer(buf.data(), 16, 1);
    const uint8 dram5200[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(buf.data(), dram5200, 16), 0);
}

TEST(SimulatorMemory, RandomizeRawMemoryStopsAtTheEndOf64KB) {
    const std::vector<uint8> xl = MarkedImage(0x4000);
    QVHeadlessMachine m(SimTestConfig(xl));
    uint8* ram = m.Sim().GetRawMemory();
    memset(ram + 0xFE00, 0x11, 0x200);
    // The raw block goes on past 64 KB, so a fill that ran too far would land in this marker
    // instead of failing outright.
    memset(ram + 0x10000, 0x22, 0x100);
    // 0xFF00 + 0x1000 would reach 0x10F00; cut at 0x10000, 256 bytes remain. They must equal a
    // fresh 256-byte fill with the same seed, and the bytes on either side keep their markers.
    m.Sim().RandomizeRawMemory(0xFF00, 0x1000, 99);
    std::vector<uint8> ref(256);
    QVRandomizeMemory(ref.data(), ref.size(), 99);
    EXPECT_EQ(memcmp(ram + 0xFF00, ref.data(), 256), 0);
    EXPECT_EQ(ram[0xFEFF], 0x11);
    EXPECT_EQ(ram[0x10000], 0x22);
}

}  // namespace simulatormemory_test
