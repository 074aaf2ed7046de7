// u and r on a whole machine: the main CPU runs the breakpoint kernel, and a device brings a
// second target over a flat memory whose CPU family each test picks.
#include "debuggercmdtest.h"

#include <core/device.h>
#include <core/devicedebugtarget.h>
#include <core/devicemanager.h>
#include <cpu/cpu.h>

#include <sstream>

namespace debuggercmdinspect_test {

using debuggercmdtest::CommandMachine;
using debuggercmdtest::Line;

const QVDeviceDefinition kDeviceDef{"testcoproc", nullptr, L"Test co-processor", nullptr, 0};

class CoprocDevice final : public QVDeviceT<IQVDeviceDebugTarget> {
public:
    explicit CoprocDevice(QVDebugDisasmMode mode) : mTarget(mode) {}
    void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = &kDeviceDef; }
    IQVDebugTarget* GetDebugTarget(uint32 index) override { return index == 0 ? &mTarget : nullptr; }

    debuggertest::FakeTarget mTarget;
};

class DebuggerCmdInspect : public CommandMachine {
protected:
    void SetUp() override {
        CommandMachine::SetUp();
        Dbg().Break();
        TakeOut();
    }
    void TearDown() override {
        if (mpDevice) {
            Dbg().SetTarget(0);
            Sim().GetDeviceManager()->RemoveDevice(mpDevice);
            mpDevice->Release();
        }
        CommandMachine::TearDown();
    }

    // A second target of the family, made current.
    debuggertest::FakeTarget& AddTarget(QVDebugDisasmMode mode) {
        mpDevice = new CoprocDevice(mode);
        mpDevice->AddRef();
        Sim().GetDeviceManager()->AddDevice(mpDevice, false);
        EXPECT_TRUE(Dbg().SetTarget(1));
        EXPECT_EQ(Dbg().GetTarget(), &mpDevice->mTarget);
        return mpDevice->mTarget;
    }

    CoprocDevice* mpDevice = nullptr;
};

// ---- u -----------------------------------------------------------------------------------------

TEST_F(DebuggerCmdInspect, UnassembleListsFromTheContinuationAddress) {
    // The address column, code bytes, an empty label field and the instruction.
    RunTranscript({
        {"u $c003 L4",
         "    C003: AD 10 06            LDA $0610\n"
         "    C006: AD 01 06            LDA $0601\n"
         "    C009: 8D 1A D0            STA $D01A\n"
         "    C00C: 8D 20 06            STA $0620\n"},
    });
    EXPECT_EQ(Dbg().GetContinuationAddress(), 0xC00Fu);
    const std::vector<std::string> next = debuggertest::SplitLines(RunLine("u"));
    ASSERT_EQ(next.size(), 20u);
    EXPECT_EQ(next[0], "    C00F: EE 01 06            INC $0601");
    EXPECT_EQ(next[1], "    C012: EA                  NOP");
    EXPECT_EQ(next[2], "    C013: 4C 03 C0            JMP $C003");

    // The address is the first word: a length alone is read as the address.
    EXPECT_EQ(RunLine("u L3").rfind("Unable to parse expression 'L3': ", 0), 0u);
    EXPECT_EQ(RunLine("u zz").rfind("Unable to parse expression 'zz': ", 0), 0u);

    // Twenty instructions without a length; L> counts instructions up to the end address.
    EXPECT_EQ(debuggertest::SplitLines(RunLine("u $c003")).size(), 20u);
    EXPECT_EQ(debuggertest::SplitLines(RunLine("u $c003 L>$c00c")).size(), 10u);

    // A listing wraps within its 64 KB block.
    const std::vector<std::string> wrap = debuggertest::SplitLines(RunLine("u $fffe L3"));
    ASSERT_EQ(wrap.size(), 3u);
    EXPECT_EQ(wrap[0].substr(0, 10), "    FFFE: ");
    EXPECT_EQ(wrap[2].substr(0, 6), "    00");

    // No instruction: the continuation is the start without its space tag.
    EXPECT_EQ(RunLine("u $1234 L0"), "");
    EXPECT_EQ(Dbg().GetContinuationAddress(), 0x1234u);
    EXPECT_EQ(RunLine("u n:$1234 L0"), "");
    EXPECT_EQ(Dbg().GetContinuationAddress(), 0x1234u);
    EXPECT_EQ(RunLine("u $21234 L0"), "");
    EXPECT_EQ(Dbg().GetContinuationAddress(), 0x21234u);
}

TEST_F(DebuggerCmdInspect, UnassembleModesByNameAndTheBreakRequest) {
    const std::string first = RunLine("u -m 65C816 $c003 L1");
    EXPECT_EQ(first.substr(0, 9), "00:C003: ") << first;
    EXPECT_EQ(RunLine("u -m:z80 $c003 L1").substr(0, 5), "C003:");
    RunTranscript({{"u -m 8051 $c003", "Unsupported disassembly mode: 8051\n"},
                   {"u -m 65816 $c003", "Unsupported disassembly mode: 65816\n"},
                   {"u -m", "Switch -m requires an argument.\n"}});

    // A pending break ends the listing after the 16th line and still moves the continuation.
    // A bare number is hexadecimal: L11 is 17 instructions.
    const std::vector<std::string> whole = debuggertest::SplitLines(RunLine("u $c003 L11"));
    ASSERT_EQ(whole.size(), 17u);
    mHost.mbBreak = true;
    const std::vector<std::string> cut = debuggertest::SplitLines(RunLine("u $c003 L40"));
    mHost.mbBreak = false;
    EXPECT_EQ(cut, std::vector<std::string>(whole.begin(), whole.begin() + 16));
    EXPECT_EQ(debuggertest::SplitLines(RunLine("u"))[0], whole[16]);
}

TEST_F(DebuggerCmdInspect, Unassemble65C816WidthsFromSwitchesAndPrediction) {
    debuggertest::FakeTarget& t = AddTarget(QVDebugDisasmMode::k65C816);
    // REP #$20, LDA #$1234, SEP #$20, LDA #$12, LDX #$12
    t.Poke(0x2000, {0xC2, 0x20, 0xA9, 0x34, 0x12, 0xE2, 0x20, 0xA9, 0x12, 0xA2, 0x12, 0x00});
    t.mState.mP = 0x30;
    t.mState.mbEmulationFlag = true;

    const std::string predicted = RunLine("u $2000 L5");
    EXPECT_EQ(debuggertest::SplitLines(predicted)[0].substr(0, 9), "00:2000: ") << predicted;
    const std::vector<std::string> p = debuggertest::SplitLines(predicted);
    ASSERT_EQ(p.size(), 5u);
    auto ends = [](const std::string& s, const std::string& e) { return s.size() >= e.size() && s.substr(s.size() - e.size()) == e; };
    EXPECT_TRUE(ends(p[0], "REP #$20")) << p[0];
    EXPECT_TRUE(ends(p[1], "LDA #$1234")) << p[1];
    EXPECT_TRUE(ends(p[2], "SEP #$20")) << p[2];
    EXPECT_TRUE(ends(p[3], "LDA #$12")) << p[3];
    EXPECT_TRUE(ends(p[4], "LDX #$12")) << p[4];

    // Without prediction the REP changes nothing: LDA #$34 and then the $12 as an opcode.
    const std::vector<std::string> np = debuggertest::SplitLines(RunLine("u -p $2000 L2"));
    EXPECT_TRUE(ends(np[1], "LDA #$34")) << np[1];

    struct Case {
        const char* line;
        const char* lda;
        const char* ldx;
    } cases[] = {
        {"u $2002 L1", "LDA #$1234", nullptr},  // the CPU is in emulation mode: cleared without -e
        {"u -e -m16 -x16 $2007 L2", "LDA #$12", "LDX #$12"},
        {"u -m16 $2007 L2", "LDA #$A212", nullptr},
        {"u -m8 -m16 -x8 $2007 L2", "LDA #$A212", nullptr},
        {"u -m16 -x16 $2009 L1", nullptr, "LDX #$0012"},
        {"u -x8 -x16 $2009 L1", nullptr, "LDX #$0012"},
    };
    t.mState.mP = 0x00;
    for (const Case& c : cases) {
        const std::vector<std::string> l = debuggertest::SplitLines(RunLine(c.line));
        ASSERT_FALSE(l.empty()) << c.line;
        if (c.lda) {
            EXPECT_TRUE(ends(l[0], c.lda)) << c.line << ": " << l[0];
        }
        if (c.ldx) {
            EXPECT_TRUE(ends(c.lda ? l[1] : l[0], c.ldx)) << c.line;
        }
    }
}

// ---- r -----------------------------------------------------------------------------------------

TEST_F(DebuggerCmdInspect, RegistersOfTheMainCPU) {
    EXPECT_NE(RunLine("r").find("A="), std::string::npos);

    RunTranscript({
        {"r a 12", ""},
        {"r @x 1f", ""},
        {"r p 00", ""},
        {"r p.n 5", ""},
        {"r p.c 1", ""},
        {"r p.c 0", ""},
        {"r @t3 10", ""},
        {"r t9 -1", ""},
        {"r t10 5", "Unknown register 't10'\n"},
        {"r @zz 1", "Unknown register '@zz'\n"},
        {"r @@a 1", "Unknown register '@@a'\n"},
        {"r A 1", "Unknown register 'A'\n"},
        {"r a", "Missing numeric argument.\n"},
        {"r a 1 2", "Extraneous argument: 2\n"},
        {"r a 1/0", "Cannot evaluate '1/0' in this context.\n"},
    });
    QVCPUExecState s{};
    Dbg().GetTarget()->GetExecState(s);
    EXPECT_EQ(s.mA, 0x12);
    EXPECT_EQ(s.mX, 0x1F);
    EXPECT_EQ(s.mP & 0x81, 0x80);
    EXPECT_EQ(Dbg().mExprTemporaries[3], 0x10);
    EXPECT_EQ(Dbg().mExprTemporaries[9], -1);

    // pc goes through the debugger, and the continuation follows it.
    EXPECT_EQ(RunLine("r pc c006"), "");
    EXPECT_EQ(Sim().GetCPU().GetPC(), 0xC006);
    EXPECT_EQ(Dbg().GetContinuationAddress(), 0xC006u);
    EXPECT_EQ(debuggertest::SplitLines(RunLine("u"))[0], "    C006: AD 01 06            LDA $0601");
}

TEST_F(DebuggerCmdInspect, RegistersOfThe65C816Family) {
    debuggertest::FakeTarget& t = AddTarget(QVDebugDisasmMode::k65C816);
    t.mState.mK = 5;
    RunTranscript({{"r x 1234", ""}, {"r c abcd", ""}, {"r s 1ff", ""}, {"r y 7", ""}, {"r e 2", ""},
                   {"r d 2000", ""}, {"r dbr 7e", ""}, {"r pbr 3", ""}, {"r pc 1234", ""}});
    const QVCPUExecState& s = t.mState;
    EXPECT_EQ(s.mX, 0x34);
    EXPECT_EQ(s.mXH, 0x12);
    EXPECT_EQ(s.mA, 0xCD);
    EXPECT_EQ(s.mAH, 0xAB);
    EXPECT_EQ(s.mS, 0xFF);
    EXPECT_EQ(s.mSH, 0x01);
    EXPECT_EQ(s.mY, 0x07);
    EXPECT_EQ(s.mYH, 0x00);
    EXPECT_TRUE(s.mbEmulationFlag);
    EXPECT_EQ(s.mD, 0x2000);
    EXPECT_EQ(s.mB, 0x7E);
    EXPECT_EQ(s.mK, 3);
    EXPECT_EQ(s.mPC, 0x1234);
    // The bank as it stood before the pc was written.
    EXPECT_EQ(Dbg().GetContinuationAddress(), 0x31234u);
    RunTranscript({{"r e 0", ""}});
    EXPECT_FALSE(t.mState.mbEmulationFlag);
}

TEST_F(DebuggerCmdInspect, RegistersOfTheZ80) {
    debuggertest::FakeTarget& t = AddTarget(QVDebugDisasmMode::kZ80);
    RunTranscript({{"r af 12ab", ""}, {"r bc' 3456", ""}, {"r hl 789a", ""}, {"r de' bcde", ""}, {"r l' 1", ""},
                   {"r ix 1111", ""}, {"r iy 2222", ""}, {"r sp 3333", ""}, {"r i 44", ""}, {"r r 55", ""},
                   {"r pc 4000", ""}, {"r p 1", "Unknown register 'p'\n"}, {"r x 1", "Unknown register 'x'\n"}});
    const QVCPUExecState& s = t.mState;
    EXPECT_EQ(s.mA, 0x12);
    EXPECT_EQ(s.mZ80_F, 0xAB);
    EXPECT_EQ(s.mZ80_B2, 0x34);
    EXPECT_EQ(s.mZ80_C2, 0x56);
    EXPECT_EQ(s.mZ80_H, 0x78);
    EXPECT_EQ(s.mZ80_L, 0x9A);
    EXPECT_EQ(s.mZ80_D2, 0xBC);
    EXPECT_EQ(s.mZ80_E2, 0xDE);
    EXPECT_EQ(s.mZ80_L2, 0x01);
    EXPECT_EQ(s.mZ80_IX, 0x1111);
    EXPECT_EQ(s.mZ80_IY, 0x2222);
    EXPECT_EQ(s.mZ80_SP, 0x3333);
    EXPECT_EQ(s.mZ80_I, 0x44);
    EXPECT_EQ(s.mZ80_R, 0x55);
    EXPECT_EQ(s.mPC, 0x4000);
}

TEST_F(DebuggerCmdInspect, RegistersOfThe6809) {
    debuggertest::FakeTarget& t = AddTarget(QVDebugDisasmMode::k6809);
    RunTranscript({{"r a 1", ""}, {"r b 2", ""}, {"r x 1234", ""}, {"r y 2345", ""}, {"r u 3456", ""},
                   {"r s 4567", ""}, {"r dp 12", ""}, {"r cc ff", ""}, {"r d 1", "Unknown register 'd'\n"}});
    const QVCPUExecState& s = t.mState;
    EXPECT_EQ(s.m6809_A, 1);
    EXPECT_EQ(s.m6809_B, 2);
    EXPECT_EQ(s.m6809_X, 0x1234);
    EXPECT_EQ(s.m6809_Y, 0x2345);
    EXPECT_EQ(s.m6809_U, 0x3456);
    EXPECT_EQ(s.m6809_S, 0x4567);
    EXPECT_EQ(s.m6809_DP, 0x12);
    EXPECT_EQ(s.m6809_CC, 0xFF);
}

// The 8051 keeps its registers where the 8048 does, and takes the 8048's names.
TEST_F(DebuggerCmdInspect, RegistersOfThe8048And8051ByTheBankOfPSW) {
    for (QVDebugDisasmMode mode : {QVDebugDisasmMode::k8048, QVDebugDisasmMode::k8051}) {
        debuggertest::FakeTarget& t = AddTarget(mode);
        RunTranscript({{"r psw 10", ""}, {"r r3 55", ""}, {"r r7 77", ""}, {"r psw 0", ""}, {"r r3 66", ""},
                       {"r a 9", ""}, {"r pc 123", ""}, {"r r8 1", "Unknown register 'r8'\n"},
                       {"r x 1", "Unknown register 'x'\n"}, {"r p.c 1", "Unknown register 'p.c'\n"}});
        const QVCPUExecState& s = t.mState;
        EXPECT_EQ(s.m8048_Regs[1][3], 0x55);
        EXPECT_EQ(s.m8048_Regs[1][7], 0x77);
        EXPECT_EQ(s.m8048_Regs[0][3], 0x66);
        EXPECT_EQ(s.mA, 9);
        EXPECT_EQ(s.mP, 0);
        EXPECT_EQ(s.mPC, 0x123);
        EXPECT_EQ(s.mX, 0);

        Dbg().SetTarget(0);
        Sim().GetDeviceManager()->RemoveDevice(mpDevice);
        mpDevice->Release();
        mpDevice = nullptr;
    }
}

}  // namespace debuggercmdinspect_test
