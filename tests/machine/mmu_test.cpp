/*
 * Checks which memory, ROM or extended bank the CPU and ANTIC see after QVMMUEmulator is given
 * port B values, memory modes, Axlon banks or linear RAM. The fixture builds the layers over
 * buffers whose bytes name their source, and all but main RAM start disabled. Map hands them to
 * the MMU, SetBankRegister makes it switch them, and the tests judge the result by reading through
 * the manager. One test compares whole mapping tables with the output of a Python model.
 */
#include <support/testpaths.h>
#include "memorytesthelpers.h"

#include <machine/machineconfig.h>
#include <machine/memorymanager.h>
#include <machine/mmu.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace mmu_test {

constexpr uint32 kBank = 16384;

// Main memory with the extended banks behind it, and the layers the machine hands the MMU:
// every ROM filled with its own byte.
class MMUTest : public ::testing::Test {
protected:
    MMUTest() : mm(std::make_unique<QVMemoryManager>()), memory(0x130000), axlon(15 * kBank) {
        // A byte is the number of its 16 KB bank: 0-75 in memory, $A0-$AE in axlon. The ROMs are
        // filled with $E0-$E4, so the ranges do not overlap and one read names its source.
        for (size_t i = 0; i < memory.size(); ++i)
            memory[i] = (uint8)(i / kBank);
        for (size_t i = 0; i < axlon.size(); ++i)
            axlon[i] = (uint8)(0xA0 + i / kBank);
        ram = Layer(0, memory.data(), 0x00, 0x100, false, true);
        ext = Layer(1, memory.data() + 0x4000, 0x40, 0x40, false, false);
        selfTest = Layer(8, roms[0], 0x50, 0x08, true, false);
        lowerKernel = Layer(8, roms[1], 0xC0, 0x10, true, false);
        upperKernel = Layer(8, roms[2], 0xD8, 0x28, true, false);
        basic = Layer(8, roms[3], 0xA0, 0x20, true, false);
        game = Layer(8, roms[4], 0xA0, 0x20, true, false);
        hidden = Layer(1, memory.data() + 0xD000, 0x50, 0x08, false, false);
        // The layers point at these arrays and do not copy them, so filling them after CreateLayer
        // still takes effect.
        for (int i = 0; i < 5; ++i)
            std::fill(std::begin(roms[i]), std::end(roms[i]), (uint8)(0xE0 + i));
        mmu.Init(mm.get());
    }

    // The MMU lets go of its mapping, Axlon memory and linear memory first, while the layers and
    // the manager still exist.
    ~MMUTest() override {
        mmu.ShutdownMapping();
        mmu.SetAxlonMemory(0, false, nullptr);
        mmu.SetHighMemory(0, nullptr);
        for (QVMemoryLayer* l : {ram, ext, selfTest, lowerKernel, upperKernel, basic, game, hidden})
            mm->DeleteLayer(l);
    }

    QVMemoryLayer* Layer(int pri, const uint8* mem, uint32 first, uint32 count, bool ro, bool on) {
        QVMemoryLayer* l = mm->CreateLayer(pri, mem, first, count, ro);
        mm->EnableLayer(l, on);
        return l;
    }

    void Map(QVHardwareMode hw, QVMemoryMode mode, bool withHidden = true) {
        // The 800's 10 KB kernel leaves $C000-$CFFF to RAM in the 52k mode.
        mmu.InitMapping(hw, mode, memory.data(), ext, selfTest, hw == kQVHardwareMode_800 ? nullptr : lowerKernel,
                        upperKernel, basic,
                        hw == kQVHardwareMode_XEGS ? game : nullptr, withHidden ? hidden : nullptr);
    }

    uint8 Read(uint16 a) { return mm->CPUReadByte(a); }

    std::unique_ptr<QVMemoryManager> mm;
    std::vector<uint8> memory;
    std::vector<uint8> axlon;
    uint8 roms[5][0x2800];
    QVMemoryLayer *ram, *ext, *selfTest, *lowerKernel, *upperKernel, *basic, *game, *hidden;
    QVMMUEmulator mmu;
};

// The model prints one line per configuration: six numbers and a colon, 256 mapping words, a bar,
// then 256 bank offsets. Both tables are in hex and indexed by the port B value.
TEST_F(MMUTest, MatchesThePythonModel) {
    const std::string model = QVTestSourceDir(__FILE__) + "/mmu_model.py";
    std::string out;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + model, &out), 0) << out;

    std::istringstream lines(out);
    std::string line;
    int configurations = 0;
    while (std::getline(lines, line)) {
        // A new stream per line also restores decimal input, since std::hex stays set once the
        // tables have been read.
        std::istringstream in(line);
        int hw, mode, withSelfTest, withHidden, basicOverride, override;
        char colon;
        in >> hw >> mode >> withSelfTest >> withHidden >> basicOverride >> override >> colon;
        ASSERT_EQ(colon, ':') << line;
        QVMMUEmulator m;
        m.Init(mm.get());
        m.InitMapping(hw, mode, memory.data(), ext, withSelfTest ? selfTest : nullptr, lowerKernel, upperKernel, basic,
                      game, withHidden ? hidden : nullptr);
        if (override >= 0)
            m.SetModeOverrides(override, basicOverride != 0);
        uint32 mismatches = 0;
        for (uint32 pb = 0; pb < 256; ++pb) {
            uint32 word;
            in >> std::hex >> word;
            // The counter goes up on a mismatch alone and both tables share it, so a configuration
            // reports at most four differences.
            if (m.GetMappingWord((uint8)pb) != word && mismatches++ < 4)
                ADD_FAILURE() << line.substr(0, 20) << " PB " << pb << ": " << std::hex << m.GetMappingWord((uint8)pb)
                              << " model " << word;
        }
        std::string bar;
        in >> bar;
        ASSERT_EQ(bar, "|");
        for (uint32 pb = 0; pb < 256; ++pb) {
            uint32 offset;
            in >> std::hex >> offset;
            if (m.ExtBankToMemoryOffset((uint8)pb) != offset && mismatches++ < 4)
                ADD_FAILURE() << line.substr(0, 20) << " PB " << pb << ": offset " << std::hex
                              << m.ExtBankToMemoryOffset((uint8)pb) << " model " << offset;
        }
        ASSERT_FALSE(in.fail()) << line.substr(0, 20);
        m.ShutdownMapping();
        ++configurations;
    }
    // This makes 224 lines, so empty or shortened model output fails here even though the loop
    // found no difference.
    EXPECT_EQ(configurations, 7 * 15 * 2 + 7 * 2);
}

// The low nine bits of a word are the bank: $2814 & $1FF is 20, at offset 20 * 16 KB = 320 KB.
// Bits 2 and 3 count downwards, from 20 with both set to 23 with both clear. Clearing bit 1, as in
// $ED, adds $4000 to the word and maps BASIC.
TEST_F(MMUTest, Vectors128K) {
    Map(kQVHardwareMode_800XL, kQVMemoryMode_128K);
    EXPECT_EQ(mmu.GetMappingWord(0xEF), 0x2814);
    EXPECT_EQ(mmu.GetMappingWord(0xE3) & 0x1FF, 23);
    EXPECT_EQ(mmu.GetMappingWord(0xED), 0x6814);

    mmu.SetBankRegister(0xEF);
    EXPECT_EQ(Read(0x4000), 20);  // buffer offset 320 KB
    EXPECT_EQ(mm->AnticReadByte(0x4000), 1);  // ANTIC keeps main RAM
    EXPECT_EQ(Read(0xC000), 0xE1);
    EXPECT_EQ(Read(0xA000), memory[0xA000]);
    EXPECT_EQ(mmu.mCPUBankOffset, 20 * kBank);
    EXPECT_EQ(mmu.mAnticBankOffset, 0u);
    EXPECT_EQ(mm->mpCPUReadAddressPageMap[0x40], 0x70EF4000u - 0x4000);
    mm->CPUWriteByte(0x4123, 0x77);
    EXPECT_EQ(memory[20 * kBank + 0x123], 0x77);

    mmu.SetBankRegister(0xE3);
    EXPECT_EQ(Read(0x4000), 23);
    mmu.SetBankRegister(0xED);
    EXPECT_EQ(Read(0xA000), 0xE3);

    // Bit 5 low, bit 4 high: only ANTIC sees the bank.
    mmu.SetBankRegister(0xDF);
    EXPECT_EQ(Read(0x4000), 1);
    EXPECT_EQ(mm->AnticReadByte(0x4000), 20);
    EXPECT_EQ(mmu.mCPUBankOffset, 0u);
    EXPECT_EQ(mmu.mAnticBankOffset, 20 * kBank);
    QVMemoryMapState s;
    mmu.GetMemoryMapState(s);
    EXPECT_FALSE(s.mbExtendedCPU);
    EXPECT_TRUE(s.mbExtendedANTIC);
    EXPECT_EQ(s.mExtendedBank, 20u);

    // Kernel off, self-test on (bit 7 low) and the window off.
    mmu.SetBankRegister(0x7F);
    EXPECT_EQ(Read(0x5000), 0xE0);
    EXPECT_EQ(Read(0x4000), 1);
    mmu.SetBankRegister(0xFE);
    EXPECT_EQ(Read(0xC000), memory[0xC000]);
    EXPECT_FALSE(mmu.IsKernelROMMapped());
}

TEST_F(MMUTest, ModeRulesOnTheLayers) {
    // 576k: bit 1 is a bank bit while the window is on, so BASIC stays out.
    Map(kQVHardwareMode_130XE, kQVMemoryMode_576K);
    mmu.SetBankRegister(0xED);
    EXPECT_EQ(Read(0xA000), memory[0xA000]);
    mmu.SetBankRegister(0xFD);
    EXPECT_EQ(Read(0xA000), 0xE3);

    // 1088k: bit 7 selects banks while the window is on.
    Map(kQVHardwareMode_130XE, kQVMemoryMode_1088K);
    // $6F has bits 4 and 7 low: bit 4 opens the window and bit 7 adds 32, so bank 36 covers $5000.
    // $7F closes the window, and the same bit 7 brings in the self-test ROM.
    mmu.SetBankRegister(0x6F);
    EXPECT_EQ(Read(0x5000), (uint8)(4 + 32));
    mmu.SetBankRegister(0x7F);
    EXPECT_EQ(Read(0x5000), 0xE0);

    // 256k: indexes 0-3 are main memory, tagged with the main-memory address space.
    Map(kQVHardwareMode_130XE, kQVMemoryMode_256K);
    mmu.SetBankRegister(0x83);  // bank bits 2, 3, 5, 6 low: index 0
    // An offset of 0 does not tell whether the window is open. Here index 0 gives it and the CPU
    // reads bank 0; with the window closed to the CPU it is 0 too, but $4000 reads bank 1.
    EXPECT_EQ(mmu.mCPUBankOffset, 0u);
    EXPECT_EQ(Read(0x4000), 0);
    EXPECT_EQ(mm->mpCPUReadAddressPageMap[0x40], 0x40000000u - 0x4000);
    mmu.SetBankRegister(0x8F);  // index 3
    EXPECT_EQ(Read(0x4000), 3);
    EXPECT_EQ(mm->mpCPUReadAddressPageMap[0x40], 0x40000000u + 3 * kBank - 0x4000);

    // The 800 maps its kernel whatever port B says.
    Map(kQVHardwareMode_800, kQVMemoryMode_48K);
    mmu.SetBankRegister(0x00);
    EXPECT_EQ(Read(0xC000), 0xE1);

    // XEGS: the game ROM only while BASIC is not mapped.
    Map(kQVHardwareMode_XEGS, kQVMemoryMode_64K);
    // $BF has bit 6 low, which maps the game ROM. $BD has bit 1 low as well, and BASIC takes the
    // range both share.
    mmu.SetBankRegister(0xBF);
    EXPECT_EQ(Read(0xA000), 0xE4);
    mmu.SetBankRegister(0xBD);
    EXPECT_EQ(Read(0xA000), 0xE3);

    // Hidden RAM when PB & $B1 = $30.
    Map(kQVHardwareMode_800XL, kQVMemoryMode_64K);
    mmu.SetBankRegister(0x30);
    EXPECT_EQ(Read(0x5000), memory[0xD000]);
    mmu.SetBankRegister(0x31);
    EXPECT_EQ(Read(0x5000), 0xE0);
}

// Adding a hook runs it at once, so calls is 1 before any register write. From then on hooks run
// when the mapping word changes, not whenever the register is written.
TEST_F(MMUTest, SameWordChangesNothingAndHooksSeeEveryChange) {
    Map(kQVHardwareMode_800XL, kQVMemoryMode_320K);
    int calls = 0;
    const kqfunction<void()> hook = [&] { ++calls; };
    mmu.AddROMMappingHook(&hook);
    EXPECT_EQ(calls, 1);
    mmu.SetBankRegister(0xFF);
    mmu.SetBankRegister(0xFF);
    EXPECT_EQ(calls, 1);
    // $FF and $BF differ only in a bit the 320k mode ignores with the window off.
    ASSERT_EQ(mmu.GetMappingWord(0xFF), mmu.GetMappingWord(0xBF));
    mmu.SetBankRegister(0xBF);
    EXPECT_EQ(calls, 1);
    mmu.SetBankRegister(0xFE);
    EXPECT_EQ(calls, 2);

    // A hook may remove itself while it runs; the hook after it still runs.
    bool armed = false;
    kqfunction<void()> once;
    once = [&] {
        ++calls;
        if (armed)
            mmu.RemoveROMMappingHook(&once);
    };
    mmu.RemoveROMMappingHook(&hook);
    // once goes in ahead of hook, so that it removes itself with another hook still to run. armed
    // is false until both are added, because the call made on adding would otherwise remove once
    // straight away.
    mmu.AddROMMappingHook(&once);
    mmu.AddROMMappingHook(&hook);
    armed = true;
    calls = 0;
    mmu.SetBankRegister(0xFF);
    EXPECT_EQ(calls, 2);
    mmu.SetBankRegister(0xFE);
    EXPECT_EQ(calls, 3);
    mmu.RemoveROMMappingHook(&hook);
    mmu.SetBankRegister(0xFF);
    EXPECT_EQ(calls, 3);
}

// The override acts on the port value already set, so BASIC appears without another register
// write. In the 1088k mode the low bit 1 of $ED adds 16, which gives bank 4 + 16 = 20.
TEST_F(MMUTest, ModeOverrides) {
    Map(kQVHardwareMode_1200XL, kQVMemoryMode_64K);
    mmu.SetBankRegister(0xFD);
    EXPECT_EQ(Read(0xA000), memory[0xA000]);  // no BASIC in the 1200XL
    mmu.SetModeOverrides(kQVMemoryMode_1088K, true);
    EXPECT_EQ(Read(0xA000), 0xE3);
    mmu.SetBankRegister(0xED);
    EXPECT_EQ(Read(0x4000), 4 + 16);
    mmu.ClearModeOverrides();
    EXPECT_EQ(Read(0x4000), 1);
    EXPECT_EQ(Read(0xA000), memory[0xA000]);
}

TEST_F(MMUTest, Axlon) {
    Map(kQVHardwareMode_800, kQVMemoryMode_52K);
    // Four bank bits give the mask $0F. Bank 0 is main memory, so bank n starts at (n - 1) * 16 KB
    // in axlon: bank 5 reads $A4, and $12 is masked to 2 and reads $A1.
    mmu.SetAxlonMemory(4, false, axlon.data());
    mm->CPUWriteByte(0xCFF3, 0x05);
    EXPECT_EQ(Read(0x4000), 0xA4);  // bank 5: Axlon memory offset 64 KB
    EXPECT_EQ(memory[0xCFF3], 0x05);  // the write reaches the RAM below too
    mm->CPUWriteByte(0xCFEF, 0x02);  // bits 4-11 not all ones
    EXPECT_EQ(Read(0x4000), 0xA4);
    mm->CPUWriteByte(0xCFFF, 0x10);  // masked to bank 0
    EXPECT_EQ(Read(0x4000), memory[0x4000]);
    QVMemoryMapState s;
    mmu.GetMemoryMapState(s);
    EXPECT_EQ(s.mAxlonBank, 0);
    EXPECT_EQ(s.mAxlonBankMask, 0x0F);

    mmu.SetAxlonBank(0x12);
    EXPECT_EQ(Read(0x4000), 0xA1);
    // Back to main memory, so that the next bank seen comes from the mirror write and not from one
    // left selected.
    mmu.SetAxlonBank(0);

    // The low mirror switches only on the 800.
    mmu.SetAxlonMemory(4, true, axlon.data());
    mm->CPUWriteByte(0x0FFF, 0x03);
    EXPECT_EQ(Read(0x4000), 0xA2);
    mmu.SetAxlonBank(0);
    Map(kQVHardwareMode_800XL, kQVMemoryMode_64K);
    mm->CPUWriteByte(0x0FFF, 0x03);
    EXPECT_EQ(Read(0x4000), memory[0x4000]);
    // The high mirror follows the kernel ROM.
    mm->CPUWriteByte(0xCFF0, 0x03);
    EXPECT_EQ(Read(0x4000), 0xA2);
    mmu.SetAxlonBank(0);
    // $FE unmaps the kernel, after which the write to $CFF0 no longer switches banks.
    mmu.SetBankRegister(0xFE);
    mm->CPUWriteByte(0xCFF0, 0x03);
    EXPECT_EQ(Read(0x4000), memory[0x4000]);

    mmu.SetAxlonMemory(0, false, nullptr);
    ConsoleCapture out;
    mm->DumpStatus();
    EXPECT_EQ(out.mText.find("Axlon"), std::string::npos);
}

TEST_F(MMUTest, LinearRAM) {
    std::vector<uint8> high(3 * 65536, 0x5A);
    mm->SetHighMemoryEnabled(true);
    // The three banks start at $010000, so $010001 is high[1] and bank 4 reads $FF. The buffer is
    // local to the test, so it has to be detached again before the test returns.
    mmu.SetHighMemory(3, high.data());
    EXPECT_EQ(mm->CPUExtReadByte(0x1234, 3), 0x5A);
    mm->CPUExtWriteByte(0x0001, 1, 0x11);
    EXPECT_EQ(high[1], 0x11);
    EXPECT_EQ(mm->CPUExtReadByte(0x1234, 4), 0xFF);
    ConsoleCapture out;
    mm->DumpStatus();
    EXPECT_NE(out.mText.find("010000-03FFFF  0 -RW  direct memory        [65C816 linear RAM]\n"), std::string::npos)
        << out.mText;
    mm->SetFastBusEnabled(true);
    // The byte comes back although the last argument is false, which shows that linear RAM is on
    // the fast bus.
    EXPECT_EQ(mm->CPUExtReadByteAccel(0x1234, 2, false), 0x5A);
    mmu.SetHighMemory(0, nullptr);
    EXPECT_EQ(mm->CPUExtReadByte(0x1234, 3), 0xFF);
}

}  // namespace mmu_test
