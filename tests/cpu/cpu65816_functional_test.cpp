// Whole-program exercisers on the 65C816 in emulation mode: Klaus Dormann's 6502 functional test
// and Bruce Clark's decimal-mode test. RAM is untagged, as ordinary memory is in the machine.
#include <support/testpaths.h>
#include "cputestsystem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace cpu65816_functional_test {

std::vector<uint8> LoadFile(const char* name) {
    const std::string path = std::string(QV_TEST_DATA_DIR) + "/cpu/6502-functional/" + name;
    std::vector<uint8> data;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        uint8 buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            data.insert(data.end(), buf, buf + n);
        fclose(f);
    }
    return data;
}

// Runs until an instruction leaves PC where it was (JMP * or a branch to itself); returns that
// address, or -1 when the budget ran out or the CPU stopped.
sint32 RunUntilTrap(CPUTestSystem& sys, uint64 budget) {
    uint64 total = 0;
    while (total < budget) {
        sys.DetachStep();
        for (uint32 i = 0; i < 10007; ++i) {
            if (sys.Cycle())
                return -1;
        }
        total += 10007;
        sys.AttachStep();
        uint32 cycles;
        if (sys.RunToStop(cycles) != kQVCPUStopStepCondition)
            return -1;
        const uint16 pc = sys.mCPU.GetPC();
        if (!sys.Step())
            return -1;
        if (sys.mCPU.GetPC() == pc)
            return pc;
    }
    return -1;
}
// The 65C816 in emulation mode runs the NMOS test program unchanged (it uses documented opcodes
// only, and checks decimal results and carry but not the NMOS decimal N, V and Z).
TEST(CPU65816Functional, Dormann6502InEmulationMode) {
    const std::vector<uint8> image = LoadFile("6502_functional_test.bin");
    ASSERT_EQ(image.size(), 65536u);

    CPUTestSystem sys(false, QVCPUMode::k65C816);
    ASSERT_TRUE(sys.mCPU.GetEmulationFlag());
    std::copy(image.begin(), image.end(), sys.mMem.mRAM);
    sys.mCPU.SetPC(0x0400);

    const sint32 trap = RunUntilTrap(sys, 120000000);
    EXPECT_EQ(trap, 0x3469) << "stuck at $" << std::hex << trap << " (see the .lst file)";
    printf("[65C816 emulation] 6502_functional_test.bin trapped at $%04X after %u cycles\n", (unsigned)trap,
           sys.mClock.mCycle);
}

// In decimal mode the 65C816 adds as the 65C02 does, subtracts as the NMOS 6502 does (the two
// differ only for invalid BCD digits) and sets N, V, Z and C as the 65C02. The 65C02 build of
// the test with the NMOS build's SBC result routine ($02AB, position-independent and shorter)
// predicts exactly that.
TEST(CPU65816Functional, DecimalInEmulationMode) {
    std::vector<uint8> image = LoadFile("65C02_decimal_test_allflags_at_0200.bin");
    const std::vector<uint8> nmos = LoadFile("6502_decimal_test_allflags_at_0200.bin");
    ASSERT_EQ(image.size(), 266u);
    ASSERT_EQ(nmos.size(), 258u);
    constexpr size_t kSubStart = 0xAB, kSubEnd = 0xC6;  // CPY #1 ... RTS
    ASSERT_EQ(nmos[kSubEnd - 1], 0x60);
    std::copy(nmos.begin() + kSubStart, nmos.begin() + kSubEnd, image.begin() + kSubStart);

    CPUTestSystem sys(false, QVCPUMode::k65C816);
    sys.DetachStep();
    std::copy(image.begin(), image.end(), sys.mMem.mRAM + 0x0200);
    sys.mCPU.SetS(0xFF);
    sys.mCPU.SetPC(0x0200);

    // $024B would run next: done. (On the 65C816 it is STP.)
    uint32 cycles = 0;
    while (sys.mCPU.GetPC() != 0x024C && cycles < 100000000) {
        ASSERT_EQ(sys.Cycle(), 0);
        ++cycles;
    }
    EXPECT_EQ(sys.mCPU.GetPC(), 0x024C);
    EXPECT_EQ(sys.mMem.mRAM[0x000B], 0) << "a decimal ADC or SBC gave a wrong result or flag";
    printf("[65C816 emulation] decimal test done after %u cycles\n", cycles);
}

}  // namespace cpu65816_functional_test
