// Whole-program CPU exercisers: Klaus Dormann's functional tests for the NMOS 6502 and the
// 65C02 extensions, and Bruce Clark's decimal-mode tests (every ADC and SBC result and flag,
// valid and invalid BCD). RAM is untagged here, as ordinary memory is in the machine.
#include <support/testpaths.h>
#include "cputestsystem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace cpu_functional_test {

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

// Runs until an instruction leaves PC where it was (JMP * or a branch to itself), which is how
// the functional tests report both success and failure. Returns the trap address, or -1 when
// the budget ran out or the CPU halted.
sint32 RunUntilTrap(CPUTestSystem& sys, uint64 budget) {
    uint64 total = 0;
    while (total < budget) {
        sys.DetachStep();
        for (uint32 i = 0; i < 10007; ++i) {
            if (sys.Cycle())
                return -1;
        }
        total += 10007;

        // Finish the current instruction, then see whether the next one stays in place.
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

// Stops the run at one address, as the debugger's breakpoint manager does.
class StopAt final : public IQVBreakpointManager {
public:
    explicit StopAt(uint16 pc) : mPC(pc) { mList.push_back(0); }

    const kqfastvector<uint32>* FindPCBreakpoints(uint32 target, uint16 pc) const override {
        return target == 0 && pc == mPC ? &mList : nullptr;
    }
    bool HasInsnStepBreakpoints(uint32) const override { return false; }
    uint32 CheckPCBreakpoints(uint32, uint32 address, const kqfastvector<uint32>* list) override {
        return address == mPC && list == &mList ? 5 : 0;
    }

private:
    uint16 mPC;
    kqfastvector<uint32> mList;
};

void RunFunctionalTest(const char* file, QVCPUMode mode, uint16 success) {
    const std::vector<uint8> image = LoadFile(file);
    ASSERT_EQ(image.size(), 65536u) << file;

    CPUTestSystem sys(false, mode);
    std::copy(image.begin(), image.end(), sys.mMem.mRAM);
    sys.mCPU.SetPC(0x0400);

    const sint32 trap = RunUntilTrap(sys, 120000000);
    EXPECT_EQ(trap, success) << "stuck at $" << std::hex << trap << " (see the .lst file)";
    printf("[%s] trapped at $%04X after %u cycles\n", file, (unsigned)trap, sys.mClock.mCycle);
}

void RunDecimalTest(const char* file, QVCPUMode mode) {
    const std::vector<uint8> image = LoadFile(file);
    ASSERT_FALSE(image.empty()) << file;

    CPUTestSystem sys(false, mode);
    sys.DetachStep();
    std::copy(image.begin(), image.end(), sys.mMem.mRAM + 0x0200);
    sys.mCPU.SetS(0xFF);
    sys.mCPU.SetPC(0x0200);

    // The byte at $024B would be executed next; on an NMOS part it is an undocumented opcode.
    StopAt stop(0x024B);
    sys.mCPU.SetBreakpointManager(&stop);
    sys.mCPU.SetBreakpoint(0x024B);

    uint32 cycles;
    EXPECT_EQ(sys.RunToStop(cycles, 100000000), 5);
    EXPECT_EQ(sys.mCPU.GetPC(), 0x024B);
    EXPECT_EQ(sys.mMem.mRAM[0x000B], 0) << "a decimal ADC or SBC gave a wrong result or flag";
    printf("[%s] done after %u cycles\n", file, sys.mClock.mCycle);
}
TEST(CPUFunctional, Dormann6502) {
    RunFunctionalTest("6502_functional_test.bin", QVCPUMode::k6502, 0x3469);
}

TEST(CPUFunctional, Dormann65C02Extended) {
    RunFunctionalTest("65C02_extended_opcodes_test.bin", QVCPUMode::k65C02, 0x24F1);
}

TEST(CPUFunctional, DecimalNMOS) {
    RunDecimalTest("6502_decimal_test_allflags_at_0200.bin", QVCPUMode::k6502);
}

TEST(CPUFunctional, Decimal65C02) {
    RunDecimalTest("65C02_decimal_test_allflags_at_0200.bin", QVCPUMode::k65C02);
}

}  // namespace cpu_functional_test
