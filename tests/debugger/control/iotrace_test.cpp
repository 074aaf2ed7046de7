// CIO and SIO call tracing: every line form from parameter blocks the test writes, and the
// calls the built-in operating system makes while it starts and when a program of the test's
// puts a record through E:.
#include <debugger/breakpointmanager.h>
#include <debugger/debuggercore.h>

#include <core/resources.h>

#include "debuggermachine.h"

#include <memory>
#include <string>
#include <vector>

namespace iotrace_test {

class IOTrace : public debuggertest::DebuggerMachineTest {
protected:
    void SetUp() override {
        kqfastvector<uint8> kernel;
        ASSERT_TRUE(QVLoadKernelResource(174, kernel));
        mKernel.assign(kernel.begin(), kernel.end());
        StartWith();
    }

    void TearDown() override {
        if (mpMachine) {
            Dbg().SetCIOTracingEnabled(false);
            Dbg().SetSIOTracingEnabled(false);
        }
        DebuggerMachineTest::TearDown();
    }

    void Poke(uint16 address, std::initializer_list<uint8> bytes) {
        std::vector<uint8> v(bytes);
        Dbg().WriteMemoryCPU(address, v.data(), (uint32)v.size());
    }
    void PokeText(uint16 address, const char* text) {
        Dbg().WriteMemoryCPU(address, text, (uint32)strlen(text));
    }

    // The lines of the output that start with the prefix.
    std::vector<std::string> Lines(const char* prefix) {
        std::vector<std::string> out;
        for (const std::string& line : debuggertest::SplitLines(mOut))
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }
};

TEST_F(IOTrace, EachSwitchKeepsOneBreakpoint) {
    kqfastvector<uint32> all;
    Dbg().SetCIOTracingEnabled(true);
    Dbg().SetCIOTracingEnabled(true);
    Dbg().SetSIOTracingEnabled(true);
    Dbg().GetBreakpointManager()->GetAll(all);
    ASSERT_EQ(all.size(), 2u);
    kqfastvector<uint32> at;
    Dbg().GetBreakpointManager()->GetAtPC(0, 0xE456, at);
    EXPECT_EQ(at.size(), 1u);
    at.clear();
    Dbg().GetBreakpointManager()->GetAtPC(0, 0xE459, at);
    EXPECT_EQ(at.size(), 1u);
    EXPECT_TRUE(Dbg().IsCIOTracingEnabled());

    Dbg().SetCIOTracingEnabled(false);
    Dbg().SetCIOTracingEnabled(false);
    EXPECT_FALSE(Dbg().IsCIOTracingEnabled());
    all.clear();
    Dbg().GetBreakpointManager()->GetAll(all);
    EXPECT_EQ(all.size(), 1u);
    for (const QVDebuggerUserBP& bp : Dbg().GetUserBreakpoints())
        EXPECT_TRUE(bp.IsFree()) << "no user breakpoint stands for them";
}

TEST_F(IOTrace, EveryCIOLineForm) {
    Sim().Suspend();
    QVCPUEmulator& cpu = Sim().GetCPU();
    // HATABS: E: at index 0, a non-printable letter at index 3; IOCB 2 (X = $20).
    Poke(0x31A, {'E', 0, 0, 0x05});
    PokeText(0x0600, "D1:FILE.DAT");
    Poke(0x060B, {0x9B, 'X'});
    struct Case {
        uint8 mHandler, mCommand, mA;
        uint16 mLength;
        const char* mLine;
    };
    const Case cases[] = {
        {0, 0x03, 0, 0, "CIO: IOCB=2, CMD=$03 (open), AUX1=$04, AUX2=$80, filename=\"D1:FILE.DAT\""},
        {0, 0x05, 0, 0x80, "CIO: IOCB=2 (E:), CMD=$05 (get record), buffer=$0600, length=$0080"},
        {0, 0x07, 0, 0x12, "CIO: IOCB=2 (E:), CMD=$07 (get characters), buffer=$0600, length=$0012"},
        {0, 0x09, 0, 0x80, "CIO: IOCB=2 (E:), CMD=$09 (put record)"},
        {0, 0x0A, 0x41, 0, "CIO: IOCB=2 (E:), CMD=$0A (put byte): char=$41 (A)"},
        {0, 0x0A, 0x9B, 0, "CIO: IOCB=2 (E:), CMD=$0A (put byte): char=$9B (.)"},
        {0, 0x0B, 0x20, 5, "CIO: IOCB=2 (E:), CMD=$0B (put characters), buffer=$0600, length=$0005"},
        {0, 0x0B, 0x7D, 0, "CIO: IOCB=2 (E:), CMD=$0B (put character): char=$7D"},
        {0, 0x0C, 0, 0, "CIO: IOCB=2 (E:), CMD=$0C (close)"},
        {0xFF, 0x0C, 0, 0, "CIO: IOCB=2 (-), CMD=$0C (close)"},
        {3, 0x0C, 0, 0, "CIO: IOCB=2 (?:), CMD=$0C (close)"},
        {0, 0x0D, 0, 0, "CIO: IOCB=2 (E:), CMD=$0D (get status): filename=\"D1:FILE.DAT\""},
        {0, 0x20, 0, 0, "CIO: IOCB=2 (E:), CMD=$20 (special): AUX=04,80; filename=\"D1:FILE.DAT\""},
        {0, 0x06, 0, 0, "CIO: IOCB=2 (E:), CMD=$06 (unknown)"},
        {0, 0x00, 0, 0, "CIO: IOCB=2 (E:), CMD=$00 (unknown)"},
    };
    for (const Case& c : cases) {
        // ICHID, ICCOM, ICBAL/H, ICBLL/H, ICAX1, ICAX2 of IOCB 2.
        Poke(0x360, {c.mHandler, 0, c.mCommand, 0, 0x00, 0x06, 0, 0, (uint8)c.mLength, (uint8)(c.mLength >> 8),
                     0x04, 0x80});
        cpu.SetX(0x20);
        cpu.SetA(c.mA);
        mOut.clear();
        Dbg().DumpCIOParameters();
        EXPECT_EQ(mOut, std::string(c.mLine) + "\n");
    }

    // A name runs to the first byte outside 32-126, and to 127 bytes at most.
    std::string longName(200, 'N');
    PokeText(0x0700, longName.c_str());
    Poke(0x360, {0, 0, 0x03, 0, 0x00, 0x07, 0, 0, 0, 0, 0, 0});
    mOut.clear();
    Dbg().DumpCIOParameters();
    EXPECT_EQ(mOut, "CIO: IOCB=2, CMD=$03 (open), AUX1=$00, AUX2=$00, filename=\"" + std::string(127, 'N') + "\"\n");
}

TEST_F(IOTrace, SIOLineWithTheTimeoutOfTheVideoStandard) {
    Sim().Suspend();
    // D1: read sector 1 into $0400, 128 bytes, DTIMLO 7.
    Poke(0x300, {0x31, 0x01, 0x52, 0x40, 0x00, 0x04, 0x07, 0x00, 0x80, 0x00, 0x01, 0x00});
    mOut.clear();
    Dbg().DumpSIOParameters();
    Sim().SetVideoStandard(kQVVideoStandard_PAL);
    Dbg().DumpSIOParameters();
    Sim().SetVideoStandard(kQVVideoStandard_PAL60);
    Dbg().DumpSIOParameters();
    const std::string line = "SIO: Device $31[1], command $52, buffer $0400, length $0080, aux $0001 timeout ";
    const std::string decoded = " | Disk: Read sector\n";
    EXPECT_EQ(mOut, line + " 7.5s" + decoded + line + " 9.0s" + decoded + line + " 7.5s" + decoded);
}

TEST_F(IOTrace, TheBuiltInSystemsCallsAsTheyHappen) {
    Dbg().SetCIOTracingEnabled(true);
    Dbg().SetSIOTracingEnabled(true);
    Sim().ColdReset();
    ASSERT_TRUE(mpMachine->RunFrames(200)) << "tracing never stops the machine";

    // While it starts, the system polls the bus, asks drive 1 for its status (no disk is there)
    // and opens the screen editor.
    EXPECT_EQ(Lines("SIO:"),
              (std::vector<std::string>{
                  "SIO: Device $4F[1], command $40, buffer $02EA, length $0004, aux $4F4F timeout  1.1s | Poll reset",
                  "SIO: Device $4F[1], command $40, buffer $02EA, length $0004, aux $0000 timeout  1.1s | Type 3 poll",
                  "SIO: Device $31[1], command $53, buffer $02EA, length $0004, aux $0000 timeout  7.5s | Disk: Get status",
              }));
    EXPECT_EQ(Lines("CIO:"),
              std::vector<std::string>{"CIO: IOCB=0, CMD=$03 (open), AUX1=$0C, AUX2=$00, filename=\"E:\""});

    // A program of the test's puts a record through IOCB 0, then reads sector 1 of drive 1
    // through the system's disk routine, which fills in the rest of the control block (and then
    // waits out its timeout, as no drive answers).
    mOut.clear();
    Sim().Suspend();
    PokeText(0x0680, "HELLO\x9B");
    Poke(0x0600, {
                     0xA2, 0x00,                    // LDX #0
                     0xA9, 0x09, 0x8D, 0x42, 0x03,  // LDA #9; STA ICCOM
                     0xA9, 0x80, 0x8D, 0x44, 0x03,  // LDA #<$0680; STA ICBAL
                     0xA9, 0x06, 0x8D, 0x45, 0x03,  // LDA #>$0680; STA ICBAH
                     0xA9, 0x06, 0x8D, 0x48, 0x03,  // LDA #6; STA ICBLL
                     0xA9, 0x00, 0x8D, 0x49, 0x03,  // LDA #0; STA ICBLH
                     0x20, 0x56, 0xE4,              // JSR CIOV
                     0xA9, 0x01, 0x8D, 0x01, 0x03,  // LDA #1; STA DUNIT
                     0xA9, 0x52, 0x8D, 0x02, 0x03,  // LDA #'R'; STA DCOMND
                     0xA9, 0x00, 0x8D, 0x04, 0x03,  // LDA #<$0400; STA DBUFLO
                     0xA9, 0x04, 0x8D, 0x05, 0x03,  // LDA #>$0400; STA DBUFHI
                     0xA9, 0x01, 0x8D, 0x0A, 0x03,  // LDA #1; STA DAUX1
                     0xA9, 0x00, 0x8D, 0x0B, 0x03,  // LDA #0; STA DAUX2
                     0x20, 0x53, 0xE4,              // JSR DSKINV
                     0x4C, 0x3F, 0x06,              // JMP *
                 });
    Sim().GetCPU().SetPC(0x0600);
    Dbg().Run(QVDebugSrcMode::Same);
    ASSERT_TRUE(mpMachine->RunFrames(30));
    EXPECT_EQ(Lines("CIO:"), std::vector<std::string>{"CIO: IOCB=0 (E:), CMD=$09 (put record)"});
    EXPECT_EQ(Lines("SIO:"), std::vector<std::string>{"SIO: Device $31[1], command $52, buffer $0400, length $0080, "
                                                      "aux $0001 timeout  7.5s | Disk: Read sector"});
}

}  // namespace iotrace_test
