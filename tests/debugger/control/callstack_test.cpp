// Call stacks and the register line: the 6502 walk over historyprog.s on a whole machine
// (compared with ld65's label file), small programs on a fake target for the opcode rules, the
// Z80 walk over code assembled by z80asm and run by the co-processor core, and the register
// line of every CPU family from fake execution states.
#include <debugger/control/callstack.h>
#include <debugger/debuggercore.h>

#include <chips/video/antic.h>
#include <cpu/coproc/coprocz80.h>
#include <cpu/cpubreakpointhandler.h>

#include "debuggermachine.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace callstack_test {

using debuggertest::FakeTarget;

std::vector<QVCallStackFrame> Walk(IQVDebugTarget& t, uint32 max = 16) {
    std::vector<QVCallStackFrame> frames(max);
    const uint32 n = t.GetDisasmMode() == QVDebugDisasmMode::kZ80 ? QVGetCallStackZ80(t, frames.data(), max)
                                                                 : QVGetCallStack6502(t, frames.data(), max);
    frames.resize(n);
    return frames;
}

std::string Text(const std::vector<QVCallStackFrame>& frames) {
    std::string s;
    char buf[40];
    for (const QVCallStackFrame& f : frames) {
        snprintf(buf, sizeof buf, "%06X/%04X/%02X ", f.mPC, f.mSP, f.mP);
        s += buf;
    }
    return s;
}

// ---- small programs on a fake target -----------------------------------------------------------

struct Program {
    const char* mName;
    QVDebugDisasmMode mMode;
    uint16 mPC;
    uint8 mS;
    std::vector<std::pair<uint32, std::vector<uint8>>> mBytes;  // memory, stack bytes included
    const char* mFrames;
};

TEST(CallStack6502, OpcodeRulesOnSmallPrograms) {
    const Program programs[] = {
        // At the first instruction of a subroutine called from $2000: the caller follows the JSR.
        {"jsr", QVDebugDisasmMode::k6502, 0x3000, 0xFD,
         {{0x2000, {0x20, 0x00, 0x30, 0x4C, 0x03, 0x20}}, {0x3000, {0x60}}, {0x1FE, {0x02, 0x20}}},
         "003000/01FD/00 002003/01FF/00 "},
        {"no return", QVDebugDisasmMode::k6502, 0x2000, 0xFF, {{0x2000, {0x4C, 0x00, 0x20}}}, "002000/01FF/00 "},
        // A push before the return: the pulled byte is not the caller.
        {"pha pla", QVDebugDisasmMode::k6502, 0x3000, 0xFD,
         {{0x3000, {0x48, 0x68, 0x60}}, {0x1FE, {0x10, 0x20}}, {0x2011, {0x4C, 0x11, 0x20}}},
         "003000/01FD/00 002011/01FF/00 "},
        // A forward branch is followed first: its RTS finds the caller at $2011, while the
        // fall-through would pull a byte and return to $5021.
        {"forward first", QVDebugDisasmMode::k6502, 0x3000, 0xFC,
         {{0x3000, {0xF0, 0x02, 0x68, 0x60, 0x60}}, {0x1FD, {0x10, 0x20, 0x50}}},
         "003000/01FC/00 002011/01FE/00 "},
        // A backward branch joins the back of the list: the fall-through's RTS at $3003, queued
        // earlier, finds $2011 before the RTS at $3004, reached by PLA and BEQ back, finds $5021.
        {"backward last", QVDebugDisasmMode::k6502, 0x3000, 0xFC,
         {{0x3000, {0xD0, 0x03, 0xEA, 0x60, 0x60, 0x68, 0xF0, 0xFC, 0x00}}, {0x1FD, {0x10, 0x20, 0x50}}},
         "003000/01FC/00 002011/01FE/00 "},
        // RTI takes P from the stack; CLI and SEI change the I flag of the walk.
        {"rti", QVDebugDisasmMode::k6502, 0x3000, 0xFC,
         {{0x3000, {0x58, 0x78, 0x40}}, {0x1FD, {0x24, 0x34, 0x12}}, {0x1234, {0x4C, 0x34, 0x12}}},
         "003000/01FC/00 001234/01FF/24 "},
        // JMP (abs) follows the pointer.
        {"jmp indirect", QVDebugDisasmMode::k6502, 0x3000, 0xFD,
         {{0x3000, {0x6C, 0x00, 0x05}}, {0x0500, {0x00, 0x31}}, {0x3100, {0x60}}, {0x1FE, {0x02, 0x20}}},
         "003000/01FD/00 002003/01FF/00 "},
        // A return with the stack at its end ends the path.
        {"stack end", QVDebugDisasmMode::k6502, 0x3000, 0xFE, {{0x3000, {0x60}}}, "003000/01FE/00 "},
        // 65C02: PHX/PLX keep the level; BRA does not fall through.
        {"65c02", QVDebugDisasmMode::k65C02, 0x3000, 0xFD,
         {{0x3000, {0xDA, 0x80, 0x01, 0x00, 0xFA, 0x60}}, {0x1FE, {0x02, 0x20}}},
         "003000/01FD/00 002003/01FF/00 "},
        // On the 6502 $DA and $FA are one-byte NOPs and $80 a two-byte one, so the same bytes
        // run into the BRK and find nothing.
        {"6502 nops", QVDebugDisasmMode::k6502, 0x3000, 0xFD,
         {{0x3000, {0xDA, 0x80, 0x01, 0x00, 0xFA, 0x60}}, {0x1FE, {0x02, 0x20}}}, "003000/01FD/00 "},
        // 65C816: PHD and PLD move by two, PHK by one, BRL branches by a word.
        {"65c816", QVDebugDisasmMode::k65C816, 0x3000, 0xFD,
         {{0x3000, {0x0B, 0x4B, 0xAB, 0x2B, 0x82, 0x00, 0x01}}, {0x3107, {0x60}}, {0x1FE, {0x02, 0x20}}},
         "003000/01FD/00 002003/01FF/00 "},
    };
    for (const Program& p : programs) {
        SCOPED_TRACE(p.mName);
        FakeTarget t(p.mMode);
        t.mState.mPC = p.mPC;
        t.mState.mS = p.mS;
        t.mState.mbEmulationFlag = true;
        for (const auto& [address, bytes] : p.mBytes)
            for (size_t i = 0; i < bytes.size(); ++i)
                t.mMemory[address + i] = bytes[i];
        EXPECT_EQ(Text(Walk(t)), p.mFrames);
    }
}

TEST(CallStack6502, LoopsAreCutAndEachFrameIsBounded) {
    // A long run of conditional branches that all fall through and never return: the visited
    // set and the state limit end the walk with the one frame.
    FakeTarget t;
    t.mState.mPC = 0x2000;
    t.mState.mS = 0xF0;
    for (uint32 a = 0x2000; a < 0x2000 + 0x4000; a += 2) {
        t.mMemory[a] = 0xD0;      // BNE
        t.mMemory[a + 1] = 0xFC;  // back two instructions
    }
    t.mReads = 0;
    EXPECT_EQ(Walk(t).size(), 1u);
    EXPECT_LE(t.mReads, 4000u) << "at most 1,000 states with a few reads each";

    // The frame count is capped by the caller.
    FakeTarget nested;
    nested.mState.mPC = 0x3000;
    nested.mState.mS = 0xF9;
    nested.Poke(0x3000, {0x60});
    nested.Poke(0x1FA, {0xFF, 0x2F, 0xFF, 0x2F, 0xFF, 0x2F});
    EXPECT_EQ(Walk(nested, 2).size(), 2u);
    EXPECT_EQ(Walk(nested).size(), 4u) << "three returns through the same RTS, then the stack's end";
}

// ---- the machine -------------------------------------------------------------------------------------

class MachineCallStack : public debuggertest::DebuggerMachineTest {
protected:
    void SetUp() override {
        Start("historyprog");
        ASSERT_TRUE(mLabels.count("leaf") && mLabels.count("irq"));
        mpMachine->RunFrames(1);
    }
};

TEST_F(MachineCallStack, NestedCallsGiveTheReturnAddressesOfTheMap) {
    StopAt(mLabels["leaf"]);
    QVCallStackFrame frames[16];
    const uint32 n = Dbg().GetCallStack(frames, 16);
    // leaf <- inner1 (jsr leaf) <- outer (pha; jsr inner) <- main (jsr outer); main loops for ever.
    const std::vector<std::pair<uint32, uint16>> expected = {
        {mLabels["leaf"], 0x1F8},
        {mLabels["inner1"] + 3, 0x1FA},
        {mLabels["outer"] + 4, 0x1FC},
        {mLabels["main"] + 3, 0x1FF},
    };
    ASSERT_EQ(n, expected.size());
    for (uint32 i = 0; i < n; ++i) {
        EXPECT_EQ(frames[i].mPC, expected[i].first) << i;
        EXPECT_EQ(frames[i].mSP, expected[i].second) << i;
    }
}

TEST_F(MachineCallStack, AnInterruptHandlerReturnsToTheInterruptedCodeWithItsStatus) {
    StopAt(mLabels["irq"]);
    const uint8 s = Sim().GetCPU().GetS();
    const uint8 pushedP = mpMachine->Peek((uint16)(0x101 + s));
    const uint16 pushedPC = (uint16)(mpMachine->Peek((uint16)(0x102 + s)) + 256 * mpMachine->Peek((uint16)(0x103 + s)));

    QVCallStackFrame frames[4];
    ASSERT_GE(Dbg().GetCallStack(frames, 4), 2u);
    EXPECT_EQ(frames[1].mPC, pushedPC);
    EXPECT_EQ(frames[1].mSP, 0x100 + s + 3);
    EXPECT_EQ(frames[1].mP, pushedP);

    mOut.clear();
    Dbg().DumpCallStack();
    std::istringstream lines(mOut);
    std::string header, rule, first, second;
    std::getline(lines, header);
    std::getline(lines, rule);
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_EQ(header, "I SP    PC");
    EXPECT_EQ(rule, "----------------------");
    char buf[64];
    snprintf(buf, sizeof buf, "* %04X  %04X ()", 0x100 + s, mLabels["irq"]);
    EXPECT_EQ(first, buf) << "the handler runs with interrupts masked";
    snprintf(buf, sizeof buf, "%c %04X  %04X ()", pushedP & 0x04 ? '*' : ' ', 0x100 + s + 3, pushedPC);
    EXPECT_EQ(second, buf);
    EXPECT_NE(mOut.find("End of stack trace.\n"), std::string::npos);
}

// ---- the Z80 -----------------------------------------------------------------------------------------

// A Z80 with 64 KB of RAM that stops at one address.
class Z80Target final : public IQVDebugTarget, public IQVCPUBreakpointHandler {
public:
    Z80Target() {
        QVCoProcMemoryMapView view = mCore.GetMemoryMapView();
        view.Clear(mRAM, mRAM);
        view.SetMemory(0, 256, mRAM);
        mCore.ColdReset();
    }

    bool CheckBreakpoint(uint32) override {
        mbHit = true;
        return true;
    }

    // Runs from 0 until an instruction at the address is about to start (bounded); true when
    // one did.
    bool RunTo(uint16 address) {
        mBreak[address] = true;
        mCore.SetBreakpointMap(mBreak, this);
        for (int i = 0; i < 1000 && !mbHit; ++i) {
            mCore.AddCycles(100);
            mCore.Run();
        }
        return mbHit;
    }

    void* AsInterface(uint32) override { return nullptr; }
    const char* GetName() override { return "Z80"; }
    QVDebugDisasmMode GetDisasmMode() override { return QVDebugDisasmMode::kZ80; }
    float GetDisplayCPUClock() const override { return 4000000.0f; }
    void GetExecState(QVCPUExecState& s) override { mCore.GetExecState(s); }
    void SetExecState(const QVCPUExecState& s) override { mCore.SetExecState(s); }
    sint32 GetTimeSkew() override { return 0; }
    uint8 ReadByte(uint32 a) override { return mRAM[a & 0xFFFF]; }
    void ReadMemory(uint32 a, void* dst, uint32 n) override { DebugReadMemory(a, dst, n); }
    uint8 DebugReadByte(uint32 a) const override { return mRAM[a & 0xFFFF]; }
    void DebugReadMemory(uint32 a, void* dst, uint32 n) const override {
        for (uint32 i = 0; i < n; ++i)
            ((uint8*)dst)[i] = mRAM[(a + i) & 0xFFFF];
    }
    void WriteByte(uint32 a, uint8 v) override { mRAM[a & 0xFFFF] = v; }
    void WriteMemory(uint32 a, const void* src, uint32 n) override {
        for (uint32 i = 0; i < n; ++i)
            mRAM[(a + i) & 0xFFFF] = ((const uint8*)src)[i];
    }

    QVCoProcZ80 mCore;
    bool mbHit = false;
    bool mBreak[65536] = {};
    alignas(256) uint8 mRAM[65536] = {};
};

// Assembles the text with z80asm; the labels by name. Empty when the tool is missing.
std::vector<uint8> AssembleZ80(const std::string& source, std::map<std::string, uint32>& labels) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qvz80_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream(dir / "p.asm") << source;
    }
    int status = 0;
    debuggertest::RunCapture("z80asm -o " + (dir / "p.bin").string() + " -L" + (dir / "p.lbl").string() + " " +
                                 (dir / "p.asm").string() + " 2>&1",
                             &status);
    std::vector<uint8> bin;
    if (status == 0) {
        std::ifstream in(dir / "p.bin", std::ios::binary);
        bin.assign(std::istreambuf_iterator<char>(in), {});
        std::ifstream lbl(dir / "p.lbl");
        std::string name, equ, value;
        while (lbl >> name >> equ >> value)
            labels[name.substr(0, name.size() - 1)] = (uint32)std::stoul(value.substr(1), nullptr, 16);
    }
    std::filesystem::remove_all(dir);
    return bin;
}

TEST(CallStackZ80, CallsLdirDjnzAndConditionalReturnsOfAssembledCode) {
    if (!debuggertest::HaveTool("z80asm"))
        GTEST_SKIP() << "z80asm is not installed";
    std::map<std::string, uint32> labels;
    const std::vector<uint8> bin = AssembleZ80(R"(
        org 0
start:  ld sp, 0f000h
        ld ix, 8000h
        ld iy, 8000h
main:   call sub1
ret1:   jp main
sub1:   push bc
        push ix
        call sub2
ret2:   pop ix
        pop bc
        ret
sub2:   ld hl, 1000h
        ld de, 2000h
        ld bc, 4
        ldir
        ld (ix+5), 0
        set 1, (iy+2)
        ld b, 2
again:  djnz again
        or a
        jr nz, skip
        ret z
skip:   ret
)",
                                               labels);
    ASSERT_FALSE(bin.empty());
    Z80Target t;
    memcpy(t.mRAM, bin.data(), bin.size());
    ASSERT_TRUE(t.RunTo((uint16)labels["sub2"]));

    const std::vector<QVCallStackFrame> frames = Walk(t);
    ASSERT_EQ(frames.size(), 3u) << Text(frames);
    EXPECT_EQ(frames[0].mPC, labels["sub2"]);
    EXPECT_EQ(frames[0].mSP, 0xF000 - 8);
    EXPECT_EQ(frames[1].mPC, labels["ret2"]);
    EXPECT_EQ(frames[1].mSP, 0xF000 - 6);
    EXPECT_EQ(frames[2].mPC, labels["ret1"]);
    EXPECT_EQ(frames[2].mSP, 0xF000);
}

TEST(CallStackZ80, RetiReturnsWithinTheFrame) {
    // A handler's RETI pops its own frame: the walk goes on at the popped address, whose RET
    // then finds the caller.
    FakeTarget t(QVDebugDisasmMode::kZ80);
    t.mState.mPC = 0x3000;
    t.mState.mZ80_SP = 0x8000;
    t.Poke(0x3000, {0xED, 0x4D});          // RETI
    t.Poke(0x8000, {0x00, 0x40, 0x34, 0x12});
    t.Poke(0x4000, {0xC9});                // RET
    EXPECT_EQ(Text(Walk(t, 4)), "003000/8000/00 001234/8004/00 ");
}

// ---- the register line -----------------------------------------------------------------------------

class DumpState : public MachineCallStack {
protected:
    FakeTarget mTarget;
};

TEST_F(DumpState, EachFamilyHasItsRegisterLine) {
    FakeTarget& t = mTarget;
    AddTarget(&t);
    ASSERT_TRUE(Dbg().SetTarget(1));

    struct Case {
        QVDebugDisasmMode mMode;
        QVCPUExecState mState;
        const char* mRegisters;
        const char* mExtended;  // the second line, "" when none
    };
    QVCPUExecState s6502{};
    s6502.mA = 0x12, s6502.mX = 0x34, s6502.mY = 0x56, s6502.mS = 0xF0, s6502.mP = 0xC3;
    QVCPUExecState s816e = s6502;
    s816e.mbEmulationFlag = true, s816e.mAH = 0x9A, s816e.mB = 0x7E, s816e.mD = 0x1234;
    QVCPUExecState s816n = s816e;
    s816n.mbEmulationFlag = false, s816n.mP = 0x30, s816n.mSH = 0x01, s816n.mXH = 0x77;
    QVCPUExecState s816w = s816n;
    s816w.mP = 0x0C, s816w.mYH = 0x88;
    QVCPUExecState z80{};
    z80.mZ80_B = 1, z80.mZ80_C = 2, z80.mZ80_D = 3, z80.mZ80_E = 4, z80.mZ80_H = 5, z80.mZ80_L = 6, z80.mA = 7;
    z80.mZ80_F = 0xD5, z80.mZ80_SP = 0xABCD, z80.mZ80_A2 = 0x11, z80.mZ80_F2 = 0x22, z80.mZ80_B2 = 0x33;
    z80.mZ80_C2 = 0x44, z80.mZ80_D2 = 0x55, z80.mZ80_E2 = 0x66, z80.mZ80_H2 = 0x77, z80.mZ80_L2 = 0x88;
    z80.mZ80_I = 0x3F, z80.mZ80_IFF1 = 1, z80.mZ80_IFF2 = 0;
    QVCPUExecState m6809{};
    m6809.m6809_A = 0xA1, m6809.m6809_B = 0xB2, m6809.m6809_X = 0x1234, m6809.m6809_Y = 0x5678;
    m6809.m6809_S = 0x9ABC, m6809.m6809_U = 0xDEF0, m6809.m6809_CC = 0x08;
    QVCPUExecState m8048{};
    m8048.mA = 0x5A, m8048.mP = 0xB3;  // C, F, bank 1, SP 3
    for (int i = 0; i < 8; ++i) {
        m8048.m8048_Regs[0][i] = (uint8)i;
        m8048.m8048_Regs[1][i] = (uint8)(0x10 + i);
    }
    m8048.m8048_P1 = 0xFE, m8048.m8048_P2 = 0xEF;

    const Case cases[] = {
        {QVDebugDisasmMode::k6502, s6502, "A=12 X=34 Y=56 S=F0 P=C3 (NV  ZC)  ", ""},
        {QVDebugDisasmMode::k65C02, s6502, "A=12 X=34 Y=56 S=F0 P=C3 (NV  ZC)  ", ""},
        {QVDebugDisasmMode::k65C816, s816e, "C=9A12 X=34 Y=56 S=F0 P=C3 (NV  ZC)  ", "              B=7E D=1234"},
        {QVDebugDisasmMode::k65C816, s816n, "C=9A12 X=--34 Y=--56 S=01F0 P=30 (  MX    )  ",
         "              B=7E D=1234"},
        {QVDebugDisasmMode::k65C816, s816w, "A=9A12 X=7734 Y=8856 S=01F0 P=0C (    DI  )  ",
         "              B=7E D=1234"},
        {QVDebugDisasmMode::kZ80, z80, "BC=0102 DE=0304 HL=0506 AF=07D5 SP=ABCD (SZ-H-P-C)  ",
         "              AF'=1122 BC'=3344 DE'=5566 HL'=7788 I=3F IFF1=1 IFF2=0"},
        // The 6809 shows N exactly when bit 3 of CC is set.
        {QVDebugDisasmMode::k6809, m6809, "A=A1 B=B2 X=1234 Y=5678 S=9ABC U=DEF0 CC=08 (----N---)  ", ""},
        {QVDebugDisasmMode::k8048, m8048, "A=5A R0=10 R1=11 R2=12 R3=13 PSW=B3 (C-F/RB1/SP3)  ",
         "                   R4=14 R5=15 R6=16 R7=17 P1=FE P2=EF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mRegisters);
        t.mMode = c.mMode;
        t.mState = c.mState;
        mOut.clear();
        Dbg().DumpState(true, nullptr);
        std::istringstream lines(mOut);
        std::string first, second;
        std::getline(lines, first);
        std::getline(lines, second);
        // The beam position of the target's time (no skew here): ANTIC's own.
        char beam[32];
        snprintf(beam, sizeof beam, "(%3d:%3d,%3d) ", (int)Sim().GetTimestampDecoder().mFrameCounter,
                 (int)Sim().GetAntic().GetBeamY(), (int)Sim().GetAntic().GetBeamX());
        EXPECT_EQ(first.substr(0, strlen(beam)), beam);
        EXPECT_EQ(first.substr(strlen(beam), strlen(c.mRegisters)), c.mRegisters);
        EXPECT_GT(first.size(), strlen(beam) + strlen(c.mRegisters)) << "the instruction follows";
        EXPECT_EQ(second, c.mExtended);
    }

    // Without extended the 6809 line has no S, U and CC, and no second line follows.
    t.mMode = QVDebugDisasmMode::k6809;
    t.mState = m6809;
    mOut.clear();
    Dbg().DumpState(false, nullptr);
    EXPECT_NE(mOut.find(") A=A1 B=B2 X=1234 Y=5678 (----N---)  "), std::string::npos) << mOut;
    EXPECT_EQ(std::count(mOut.begin(), mOut.end(), '\n'), 1);

    // Target 0 uses the CPU's own dump with its extended line, whatever is asked.
    ASSERT_TRUE(Dbg().SetTarget(0));
    mOut.clear();
    Dbg().DumpState(false, nullptr);
    const std::string own = mOut;
    mOut.clear();
    Sim().GetCPU().DumpStatus(true);
    EXPECT_EQ(own, mOut);

}

}  // namespace callstack_test
