// The CPU's one-line status dump and the console trace that prints it at every instruction.
#include "cputestsystem.h"

#include <core/consolelog.h>
#include <cpu/cpuconsole.h>

#include <gtest/gtest.h>

#include <string>

namespace cpustatus_test {

class FixedBeam final : public IQVLogTagSource {
public:
    void GetBeamPosition(sint32& frame, sint32& scanLine, sint32& cycle) override {
        frame = 12;
        scanLine = 248;
        cycle = 7;
    }
    bool GetCassettePosition(double&) override { return false; }
    double GetSecondsSinceColdReset() override { return 0; }
    uint32 GetFastSchedulerTick() override { return 0; }
};

// Captures the console; the disassembler stand-in prints the address it is asked for.
class ConsoleCapture {
public:
    ConsoleCapture() {
        // The console hooks are global and this one captures the object's address, so the
        // destructor has to clear them before mText and mBeam go away. A second capture alive at
        // the same time would take over the output of the first.
        QVConsoleSetOutput([this](const char* text) { mText += text; });
        QVConsoleSetDisassembler([](uint16 address, uint8 bank) { QVConsolePrintfImpl("%02X:%04X\n", bank, address); });
        QVConsoleSetTagSource(&mBeam);
    }
    ~ConsoleCapture() {
        QVConsoleSetOutput({});
        QVConsoleSetDisassembler({});
        QVConsoleSetTagSource(nullptr);
    }

    std::string mText;
    FixedBeam mBeam;
};

TEST(CPUStatus, DumpFormats6502) {
    ConsoleCapture console;
    CPUTestSystem sys;
    sys.mCPU.SetA(0x12);
    sys.mCPU.SetX(0x34);
    sys.mCPU.SetY(0x56);
    sys.mCPU.SetS(0xF8);
    sys.mCPU.SetP(0xC3);
    sys.mCPU.SetPC(0x1234);
    sys.mCPU.DumpStatus(true);  // no bank line outside the 65C816
    // P was set to C3 but prints as F3: bits 4 and 5 read as ones on the 6502, and the flag field
    // leaves them out.
    EXPECT_EQ(console.mText, "( 12:248,  7) A=12 X=34 Y=56 S=F8 P=F3 (NV  ZC)  00:1234\n");
}

TEST(CPUStatus, DumpFormats65C816) {
    struct Case {
        bool emulation;
        uint8 p;
        bool bankLine;
        const char* expected;
    };
    // With M set the accumulator is labelled C, otherwise A. With X set in native mode the index
    // high bytes print as dashes, and in emulation mode they and the stack high byte are left out.
    const Case cases[] = {
        {true, 0x0C, false, "( 12:248,  7) C=AB12 X=34 Y=56 S=F8 P=3C (  DI  )  02:1234\n"},
        {false, 0x30, false, "( 12:248,  7) C=AB12 X=--34 Y=--56 S=01F8 P=30 (  MX    )  02:1234\n"},
        {false, 0x10, false, "( 12:248,  7) A=AB12 X=--34 Y=--56 S=01F8 P=10 (   X    )  02:1234\n"},
        {false, 0x81, true,
         "( 12:248,  7) A=AB12 X=CD34 Y=EF56 S=01F8 P=81 (N      C)  02:1234\n              B=7E D=2000\n"},
    };
    for (const Case& c : cases) {
        ConsoleCapture console;
        CPU65816TestSystem sys;
        // Native mode with M and X clear comes first, because the 65C816 holds the index high
        // bytes at zero while X is set. The case's own mode follows once the registers are loaded;
        // the last case still expects CD34 and EF56.
        sys.mCPU.SetEmulationFlag(false);
        sys.mCPU.SetP(0x00);
        sys.mCPU.SetA(0x12);
        sys.mCPU.SetAH(0xAB);
        sys.mCPU.SetX(0x34);
        sys.mCPU.SetXH(0xCD);
        sys.mCPU.SetY(0x56);
        sys.mCPU.SetYH(0xEF);
        sys.mCPU.SetS(0xF8);
        sys.mCPU.SetSH(0x01);
        sys.mCPU.SetB(0x7E);
        sys.mCPU.SetD(0x2000);
        sys.mCPU.SetK(0x02);
        sys.mCPU.SetEmulationFlag(c.emulation);
        sys.mCPU.SetP(c.p);
        sys.mCPU.SetPC(0x1234);
        sys.mCPU.DumpStatus(c.bankLine);
        EXPECT_EQ(console.mText, c.expected);
    }
}

// The trace prints the line before each instruction is fetched, with the instruction's address;
// without a beam source the tag is left out, without a disassembler the line still ends.
TEST(CPUStatus, ConsoleTracePrintsEveryInstruction) {
    ConsoleCapture console;
    QVConsoleSetTagSource(nullptr);
    QVConsoleSetDisassembler({});
    CPUTestSystem sys;
    sys.Load(0x0600, {0xA9, 0x80, 0xAA, 0xEA});  // LDA #$80, TAX, NOP
    sys.mCPU.Jump(0x0600);
    sys.DetachStep();
    sys.mCPU.SetConsoleTraceEnabled(true);
    // LDA # and TAX take two cycles each, so the loop ends just before the NOP fetch, with two
    // lines printed.
    for (int i = 0; i < 2 + 2; ++i)
        ASSERT_EQ(sys.Cycle(), 0);
    EXPECT_EQ(console.mText,
              "A=00 X=00 Y=00 S=FF P=34 (   I  )  \n"
              "A=80 X=00 Y=00 S=FF P=B4 (N  I  )  \n");

    // A debugger-attached trace names the instruction.
    console.mText.clear();
    QVConsoleSetDisassembler([](uint16 address, uint8) { QVConsolePrintfImpl("%04X\n", address); });
    // This cycle fetches the NOP at $0603, after TAX has copied $80 into X.
    ASSERT_EQ(sys.Cycle(), 0);
    EXPECT_EQ(console.mText, "A=80 X=80 Y=00 S=FF P=B4 (N  I  )  0603\n");
}

TEST(CPUStatus, TaggedLineTooLongIsDropped) {
    ConsoleCapture console;
    // The tag takes 14 characters, so 3057 more make 3071, the longest line that still prints.
    const std::string fits(3072 - 1 - 14, 'x');
    QVConsoleTaggedPrintfImpl("%s", fits.c_str());
    EXPECT_EQ(console.mText.size(), 3071u);
    console.mText.clear();
    // One character more makes 3072, and the whole line is lost, not just its end.
    QVConsoleTaggedPrintfImpl("%sy", fits.c_str());
    EXPECT_EQ(console.mText, "");
}

}  // namespace cpustatus_test
