// zexdoc and zexall, the Z80 instruction exercisers, run as CP/M programs on the Z80
// co-processor: the program at $0100, a BDOS entry at $0005 whose console calls (C = 2 print E,
// C = 9 print the string at DE up to '$') are served by a breakpoint, and the warm-boot jump to
// $0000 ending the run. Each group prints "OK" or "ERROR"; zexall also checks flag bits 5 and 3.
// Billions of T-states: these carry the CTest label "long".
#include <support/testpaths.h>
#include <cpu/coproc/coprocz80.h>
#include <cpu/cpubreakpointhandler.h>
#include <cpu/cpuexecstate.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace z80zex_test {

class CPMMachine : public IQVCPUBreakpointHandler {
public:
    CPMMachine() {
        QVCoProcMemoryMapView view = mCore.GetMemoryMapView();
        view.Clear(mRAM, mRAM);
        view.SetMemory(0, 256, mRAM);
        mBreakMap[0x0000] = true;
        mBreakMap[0x0005] = true;
        mCore.SetBreakpointMap(mBreakMap, this);
        mCore.ColdReset();
    }

    bool CheckBreakpoint(uint32 pc) override {
        if (pc == 0)
            return true;
        QVCPUExecState s;
        mCore.GetExecState(s);
        if (s.mZ80_C == 2) {
            Print((char)s.mZ80_E);
        } else if (s.mZ80_C == 9) {
            for (uint16 a = (uint16)(s.mZ80_D << 8 | s.mZ80_E); mRAM[a] != '$'; ++a)
                Print((char)mRAM[a]);
        }
        return false;
    }

    void Print(char c) {
        mOutput += c;
        fputc(c, stdout);
        if (c == '\n')
            fflush(stdout);
    }

    // Loads the program and runs it until it jumps to $0000; false when it did not get there.
    bool RunProgram(const char* name, uint64& tstates) {
        const std::string path = std::string(QV_TEST_DATA_DIR) + "/cpu/z80-zex/" + name;
        FILE* f = fopen(path.c_str(), "rb");
        if (!f)
            return false;
        const size_t n = fread(mRAM + 0x100, 1, 0x10000 - 0x100, f);
        fclose(f);
        if (n == 0)
            return false;

        // BDOS: JP $F000 at $0005 (the word at $0006 is also the top of memory), RET there.
        mRAM[0x0005] = 0xC3;
        mRAM[0x0006] = 0x00;
        mRAM[0x0007] = 0xF0;
        mRAM[0xF000] = 0xC9;

        QVCPUExecState s;
        mCore.GetExecState(s);
        s.mPC = 0x0100;
        mCore.SetExecState(s);

        tstates = 0;
        constexpr uint32 kSlice = 100000000;
        constexpr uint64 kLimit = 100000000000ull;
        // Only the exit to $0000 stops the core before a slice is spent.
        while (tstates < kLimit) {
            mCore.AddCycles(kSlice);
            mCore.Run();
            tstates += kSlice - (uint32)mCore.GetCyclesLeft();
            if (mCore.GetCyclesLeft() > 0)
                return mCore.GetPC() == 0;
        }
        return false;
    }

    QVCoProcZ80 mCore;
    std::string mOutput;
    bool mBreakMap[65536] = {};
    alignas(256) uint8 mRAM[65536] = {};
};

void RunExerciser(const char* name) {
    auto m = std::make_unique<CPMMachine>();
    uint64 tstates = 0;
    ASSERT_TRUE(m->RunProgram(name, tstates)) << name << " did not finish; output:\n" << m->mOutput;
    printf("\n%s: %llu T-states\n", name, (unsigned long long)tstates);
    EXPECT_EQ(m->mOutput.find("ERROR"), std::string::npos) << m->mOutput;
    EXPECT_NE(m->mOutput.find("Tests complete"), std::string::npos) << m->mOutput;
}

TEST(Z80Exerciser, Zexdoc) {
    RunExerciser("zexdoc.com");
}

TEST(Z80Exerciser, Zexall) {
    RunExerciser("zexall.com");
}

}  // namespace z80zex_test
