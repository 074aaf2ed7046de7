/*
 * Checks the simulator's debug access to memory and its kernel checksums. The first test plants
 * bytes in the raw memory block or uses a generated kernel image, then reads them back through
 * global addresses whose top digit picks the space. The second writes the same kind of image to a
 * temporary file, has a python script compute CRC-32 and checksum over listed segments, and
 * compares both numbers with the simulator's.
 */
#include <support/testpaths.h>
#include "simtesthelpers.h"

#include <machine/mmu.h>

#include <cstdio>
#include <sstream>

namespace simulatordebug_test {

// A linear congruential generator whose bits 16 to 23 give each byte, so the same size and salt
// repeat the same image. The uint32 state wraps on overflow by design.
std::vector<uint8> PatternImage(size_t size, uint32 salt) {
    std::vector<uint8> image(size);
    uint32 x = salt;
    for (uint8& b : image) {
        x = x * 1103515245 + 12345;
        b = (uint8)(x >> 16);
    }
    return image;
}

// The python model's CRC-32 and checksum of the image's segments.
void ModelChecksums(const std::vector<uint8>& image, const std::string& segments, uint32& crc, uint32& checksum) {
    // The ASSERT macros return from this helper alone, which is why it is void and hands its
    // results back through references. After an early exit the caller still runs its comparisons.
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "kernel.rom";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(image.data(), 1, image.size(), f);
    // Closing flushes the buffered bytes, so the script started below reads the whole image.
    fclose(f);
    const std::string model = QVTestSourceDir(__FILE__) +
                              "/kernel_checksum_model.py";
    std::string out;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + model + " " + path + " " + segments, &out), 0) << out;
    std::istringstream in(out);
    in >> std::hex >> crc >> checksum;
    ASSERT_FALSE(in.fail()) << out;
}
TEST(SimulatorDebug, GlobalAddressSpaces) {
    // The config keeps a bare pointer into this vector, so the vector has to outlive the config's
    // use.
    const std::vector<uint8> kernel = PatternImage(0x4000, 1);
    QVHeadlessMachine::Config c = SimTestConfig(kernel, kQVHardwareMode_130XE);
    c.mMemoryMode = kQVMemoryMode_320K;
    c.mMemoryClearMode = kQVMemoryClearMode_DRAM1;
    QVHeadlessMachine m(c);
    QVSimulator& sim = m.Sim();
    uint8* ram = sim.GetRawMemory();

    // Main RAM whatever is mapped over it; the CPU's view sees the kernel.
    ram[0xC000] = 0x12;
    ram[0x1234] = 0x34;
    EXPECT_EQ(sim.DebugGlobalReadByte(0x4000C000), 0x12);
    EXPECT_EQ(sim.DebugGlobalReadByte(0x0000C000), kernel[0]);
    EXPECT_EQ(sim.DebugGlobalReadByte(0x00001234), 0x34);
    EXPECT_EQ(sim.DebugGlobalReadByte(0x10001234), 0x34);  // ANTIC's view

    // The ROM space by segment; $D000-$D7FF and empty BASIC read 0 or the image.
    EXPECT_EQ(sim.DebugGlobalReadByte(0x5000C000), kernel[0]);
    // The image is laid out from $C000, so its bytes from 0x1000 belong to $D000-$D7FF. They
    // appear at $5000 instead, and $D800 continues at 0x1800.
    EXPECT_EQ(sim.DebugGlobalReadByte(0x50005000), kernel[0x1000]);
    EXPECT_EQ(sim.DebugGlobalReadByte(0x5000D800), kernel[0x1800]);
    EXPECT_EQ(sim.DebugGlobalReadByte(0x5000D000), 0);
    EXPECT_EQ(sim.DebugGlobalReadByte(0x50004000), 0);

    // Extended banks: only $4000-$7FFF address them.
    const uint32 offset = sim.GetMMU()->ExtBankToMemoryOffset(0xE3);
    // 23 x 16384 is 0x5C000. The linear space read below starts after the 64K of main RAM, so the
    // same byte is at 0x30000000 + 0x4C000 there.
    EXPECT_EQ(offset, 23u * 16384);
    ram[offset] = 0x77;
    ram[offset + 0x3FFF] = 0x78;
    EXPECT_EQ(sim.DebugGlobalReadByte(0x70E34000), 0x77);
    EXPECT_EQ(sim.DebugGlobalReadByte(0x70E37FFF), 0x78);
    EXPECT_EQ(sim.DebugGlobalReadByte(0x70E33000), 0);
    EXPECT_EQ(sim.DebugGlobalReadByte(0x30000000 + offset - 0x10000), 0x77);

    // Writes reach the RAM spaces only.
    sim.DebugGlobalWriteByte(0x70E34001, 0x99);
    EXPECT_EQ(ram[offset + 1], 0x99);
    sim.DebugGlobalWriteByte(0x40002000, 0x55);
    EXPECT_EQ(ram[0x2000], 0x55);
    // Writing the inverted byte guarantees a value that differs from the old one, so a write that
    // got through would show. 0x10002000 is ANTIC's view of $2000, which is why main RAM there is
    // checked again after the loop.
    for (uint32 a : {0x5000C000u, 0x10002000u, 0x60000000u, 0x80000000u}) {
        const uint8 before = sim.DebugGlobalReadByte(a);
        sim.DebugGlobalWriteByte(a, (uint8)(before ^ 0xFF));
        EXPECT_EQ(sim.DebugGlobalReadByte(a), before) << std::hex << a;
    }
    EXPECT_EQ(ram[0x2000], 0x55);
    EXPECT_EQ(sim.DebugGlobalReadByte(0x90001234), 0);

    // Words wrap at the end of the space.
    ram[0x0000] = 0xAB;
    EXPECT_EQ(sim.DebugReadWord(0xFFFF), kernel[0x3FFF] | 0xAB << 8);
    EXPECT_EQ(sim.DebugGlobalReadWord(0x4000FFFF), ram[0xFFFF] | 0xAB << 8);
    // Three bytes from $FFFE: the kernel's last two, then $0000 in RAM as the top byte.
    EXPECT_EQ(sim.DebugRead24(0xFFFE), (uint32)(kernel[0x3FFE] | kernel[0x3FFF] << 8 | 0xAB << 16));

    // Kernel ROM locations follow port B.
    EXPECT_TRUE(sim.IsKernelROMLocation(0xC000));
    EXPECT_TRUE(sim.IsKernelROMLocation(0xFFFF));
    EXPECT_FALSE(sim.IsKernelROMLocation(0x5000));  // port B bit 7 set: no self-test
    EXPECT_FALSE(sim.IsKernelROMLocation(0xD000));
}

TEST(SimulatorDebug, KernelChecksumsAgainstThePythonModel) {
    struct Case {
        QVHardwareMode mHardware;
        size_t mSize;
        const char* mpSegments;  // in the image file
    };
    // Segments are offset:length pairs. The first row covers all 16384 bytes in three pieces,
    // while the third leaves out 4096 to 6143.
    const Case cases[] = {
        {kQVHardwareMode_800XL, 0x4000, "0:4096 4096:2048 6144:10240"},
        {kQVHardwareMode_800, 10240, "0:10240"},
        {kQVHardwareMode_800, 0x4000, "0:4096 6144:10240"},
        {kQVHardwareMode_5200, 0x800, "0:2048"},
    };
    for (const Case& c : cases) {
        // Size and hardware mode together form the salt, so no two rows share an image.
        const std::vector<uint8> image = PatternImage(c.mSize, (uint32)c.mSize + c.mHardware);
        QVHeadlessMachine::Config config = SimTestConfig(image, c.mHardware);
        config.mMemoryMode = c.mHardware == kQVHardwareMode_5200 ? kQVMemoryMode_16K : kQVMemoryMode_48K;
        QVHeadlessMachine m(config);
        uint32 crc = 0, checksum = 0;
        ModelChecksums(image, c.mpSegments, crc, checksum);
        EXPECT_EQ(m.Sim().ComputeKernelCRC32(), crc) << c.mpSegments;
        EXPECT_EQ(m.Sim().ComputeKernelChecksum(), checksum) << c.mpSegments;
    }
}

}  // namespace simulatordebug_test
