// Life cycle, registers, options and decode tables of the main CPU, and the debugger's hooks:
// PC breakpoints, step conditions and path recording.
#include "cputestsystem.h"

#include <cpu/cpustates.h>
#include <gtest/gtest.h>

#include <vector>

namespace cpu_core_test {

using namespace QV6502States;

std::vector<uint8> Program(const QVCPUEmulator& cpu, uint32 extOpcode) {
    std::vector<uint8> states;
    for (const uint8* p = cpu.GetInsnProgram(extOpcode); *p != kStateReadOpcode; ++p)
        states.push_back(*p);
    return states;
}

class StopAtBreakpoints final : public IQVBreakpointManager {
public:
    const kqfastvector<uint32>* FindPCBreakpoints(uint32, uint16) const override { return &mList; }
    bool HasInsnStepBreakpoints(uint32) const override { return false; }
    uint32 CheckPCBreakpoints(uint32 target, uint32 address, const kqfastvector<uint32>*) override {
        mHits.push_back(address);
        return target == 0 ? 5 : 0;
    }

    kqfastvector<uint32> mList;
    std::vector<uint32> mHits;
};

class CountingVerifier final : public IQVCPUVerifier {
public:
    void OnReset() override { ++mResets; }
    void OnIRQEntry() override { ++mIRQs; }
    void OnNMIEntry() override { ++mNMIs; }
    void VerifyInsn(const QVCPUEmulator&, uint8 opcode, uint16) override { mOpcodes.push_back(opcode); }

    int mResets = 0;
    int mIRQs = 0;
    int mNMIs = 0;
    std::vector<uint8> mOpcodes;
};
TEST(CPUCore, ModeNamesParse) {
    EXPECT_STREQ(QVEnumToString(QVGetEnumLookupTable<QVCPUMode>(), (uint32)QVCPUMode::k65C02), "65c02");
    const auto r = QVParseEnum<QVCPUMode>(KQStringSpanA("65C816"));
    EXPECT_TRUE(r.mValid);
    EXPECT_EQ(r.mValue, QVCPUMode::k65C816);
}

// A reset keeps A, X and Y, sets I, and fetches the vector at $FFFC in three cycles.
TEST(CPUCore, ResetLoadsTheVectorAndKeepsRegisters) {
    CPUTestSystem sys;
    sys.Load(0xFFFC, {0x34, 0x12});
    sys.mCPU.SetA(0x11);
    sys.mCPU.SetX(0x22);
    sys.mCPU.SetY(0x33);
    sys.mCPU.SetP(0x00);
    sys.mCPU.ColdReset();
    EXPECT_EQ(sys.mCPU.GetP(), 0x34);
    EXPECT_EQ(sys.mCPU.GetPC(), 0xFFFC);

    sys.mMem.mLog.clear();
    EXPECT_EQ(sys.Step(), 2u);
    EXPECT_EQ(sys.mCPU.GetPC(), 0x1234);
    EXPECT_EQ(sys.mMem.mLog, (std::vector<CPUTestAccess>{{0xFFFC, 0x34, false}, {0xFFFD, 0x12, false}}));
    EXPECT_EQ(sys.mCPU.GetA(), 0x11);
    EXPECT_EQ(sys.mCPU.GetX(), 0x22);
    EXPECT_EQ(sys.mCPU.GetY(), 0x33);
}

TEST(CPUCore, RegisterAccessForHooks) {
    CPUTestSystem sys;
    sys.mCPU.SetP(0x00);
    EXPECT_EQ(sys.mCPU.GetP(), 0x30) << "bits 4 and 5 read as 1";

    sys.mCPU.Ldy(0x80);
    EXPECT_EQ(sys.mCPU.GetY(), 0x80);
    EXPECT_EQ(sys.mCPU.GetP(), 0xB0);
    sys.mCPU.Ldy(0x00);
    EXPECT_EQ(sys.mCPU.GetP(), 0x32);

    sys.mCPU.SetS(0xFF);
    sys.mCPU.PushWord(0x1234);
    sys.mCPU.Push(0x56);
    EXPECT_EQ(sys.mCPU.GetS(), 0xFC);
    EXPECT_EQ(sys.mMem.mRAM[0x1FF], 0x12);
    EXPECT_EQ(sys.mMem.mRAM[0x1FE], 0x34);
    EXPECT_EQ(sys.mCPU.Pop(), 0x56);
    EXPECT_EQ(sys.mCPU.Pop(), 0x34);
    EXPECT_EQ(sys.mCPU.GetS(), 0xFE);
}

// A hook can make the CPU run an opcode it did not fetch, e.g. an RTS to fake a return.
TEST(CPUCore, InjectedOpcodeRunsItsProgram) {
    CPUTestSystem sys;
    sys.Load(0x01FE, {0x33, 0x12});  // return address $1233
    sys.mCPU.SetS(0xFD);
    sys.mCPU.SetPC(0x0200);
    sys.mCPU.InjectOpcode(0x60);
    EXPECT_TRUE(sys.mCPU.IsInstructionInProgress());
    EXPECT_EQ(sys.Step(), 5u);
    EXPECT_EQ(sys.mCPU.GetPC(), 0x1234);
    EXPECT_TRUE(sys.mCPU.IsAtInsnStep());
}

TEST(CPUCore, ExtendedPCAddsThePageOffset) {
    CPUTestSystem sys;
    sys.mCPU.SetPC(0x4010);
    EXPECT_EQ(sys.mCPU.GetXPC(), 0x4010u);
}

TEST(CPUCore, ModeChangeResetsAndRecompiles) {
    CPUTestSystem sys;
    sys.Load(0xFFFC, {0x00, 0x02});
    sys.Load(0x0200, {0x1A});  // INC A on the 65C02, a one-byte NOP on the 6502
    sys.mCPU.SetA(0x41);
    sys.mCPU.SetCPUMode(QVCPUMode::k65C02, 5);
    EXPECT_EQ(sys.mCPU.GetSubCycles(), 1u);
    EXPECT_EQ(sys.mCPU.GetPC(), 0xFFFC) << "a mode change is a reset";
    sys.Step();
    EXPECT_EQ(sys.Step(), 2u);
    EXPECT_EQ(sys.mCPU.GetA(), 0x42);

    sys.mCPU.SetCPUMode(QVCPUMode::k65C02, 1);
    EXPECT_EQ(sys.mCPU.GetPC(), 0x0201) << "no change, no reset";
}

// Programs lie in the heap in storage order: the most frequent opcodes first.
TEST(CPUCore, DecodeHeapLayout) {
    QVCPUEmulator cpu;
    EXPECT_EQ(cpu.GetInsnProgramOffset(0x85), 0);
    EXPECT_EQ(cpu.GetInsnProgramOffset(0xA5), 3);
    EXPECT_EQ(cpu.GetInsnProgramOffset(0x8D), 6);
    EXPECT_EQ(cpu.GetInsnProgramOffset(0xA9), 10);
    EXPECT_EQ(cpu.GetInsnProgramOffset(QVCPUEmulator::kExtOpcodeABORT), 0);

    ASSERT_EQ(cpu.GetAnchorCount(), 259u);
    const QVCPUEmulator::ExtOpcodeAnchor* anchors = cpu.GetAnchors();
    for (uint32 i = 1; i < 259; ++i)
        EXPECT_LT(anchors[i - 1].mOffset, anchors[i].mOffset);
    EXPECT_EQ(anchors[258].mExtOpcode, QVCPUEmulator::kExtOpcodeReset);

    const uint32 withUndocumented = cpu.GetDecodeHeapUsed();
    cpu.SetIllegalInsnsEnabled(false);
    EXPECT_EQ(cpu.GetDecodeHeapUsed(), 1028u);
    EXPECT_GT(withUndocumented, 1028u);
}

TEST(CPUCore, UndocumentedOpcodesAreAnOption) {
    CPUTestSystem sys;
    sys.Load(0x0200, {0xA7, 0x10, 0x02});  // LAX $10; JAM
    sys.mMem.mRAM[0x10] = 0x5A;

    sys.mCPU.SetIllegalInsnsEnabled(false);
    EXPECT_EQ(Program(sys.mCPU, 0xA7), std::vector<uint8>{kStateHalt});
    sys.mCPU.SetPC(0x0200);
    uint32 cycles;
    EXPECT_EQ(sys.RunToStop(cycles), kQVCPUStopHalt);
    EXPECT_TRUE(sys.mCPU.IsStoppedMidInstruction());

    sys.mCPU.SetIllegalInsnsEnabled(true);
    sys.mCPU.SetPC(0x0200);
    EXPECT_EQ(sys.Step(), 3u);
    EXPECT_EQ(sys.mCPU.GetA(), 0x5A);
    EXPECT_EQ(sys.mCPU.GetX(), 0x5A);
    EXPECT_EQ(sys.RunToStop(cycles), kQVCPUStopHalt) << "JAM halts with undocumented opcodes on";
}

// The instruction in flight finishes from a copy of its old program when an option recompiles
// the tables; the next instruction uses the new programs.
TEST(CPUCore, RebuildKeepsTheInstructionInFlight) {
    CPUTestSystem reference;
    CPUTestSystem sys;
    for (CPUTestSystem* s : {&reference, &sys}) {
        s->Load(0x0200, {0xBD, 0xF0, 0x10, 0xEA});  // LDA $10F0,X (page crossing); NOP
        s->mMem.mRAM[0x1110] = 0x77;
        s->mCPU.SetX(0x20);
        s->mCPU.SetPC(0x0200);
    }
    reference.Step();

    sys.mMem.mLog.clear();
    sys.Cycle();
    sys.Cycle();
    sys.mCPU.SetPathfindingEnabled(true);
    sys.mCPU.SetIllegalInsnsEnabled(false);
    sys.Cycle();
    sys.mCPU.SetStopOnBRK(true);
    EXPECT_EQ(sys.Step(), 2u);
    EXPECT_EQ(sys.mMem.mLog, reference.mMem.mLog);
    EXPECT_EQ(sys.mCPU.GetA(), 0x77);
    EXPECT_FALSE(sys.mCPU.IsInPath(0x0200)) << "marked by the new programs only";

    EXPECT_EQ(sys.Step(), 2u);
    EXPECT_TRUE(sys.mCPU.IsInPath(0x0203));
}

TEST(CPUCore, CompiledOptionsShapeThePrograms) {
    QVCPUEmulator cpu;
    cpu.SetStopOnBRK(true);
    cpu.SetPathfindingEnabled(true);
    const std::vector<uint8> brk = Program(cpu, 0x00);
    ASSERT_GE(brk.size(), 2u);
    EXPECT_EQ(brk[0], kStateMarkInPath);
    EXPECT_EQ(brk[1], kStateHalt);

    // A condition that watches returns puts the step-over check into JSR and the interrupts.
    QVCPUStepCondition cond;
    cond.CreateSingleStep().mbWatchReturns = true;
    cpu.AddStepCondition(cond);
    const std::vector<uint8> jsr = Program(cpu, 0x20);
    ASSERT_GE(jsr.size(), 2u);
    EXPECT_EQ(jsr[jsr.size() - 2], kStateStepOver);
    EXPECT_EQ(jsr.back(), kStateMarkPathStart);
    cpu.RemoveStepCondition(cond);
    EXPECT_EQ(Program(cpu, 0x20).back(), kStateMarkPathStart);

    // NMI blocking changes BRK in both modes, the IRQ sequence only on the 6502.
    cpu.SetNMIBlockingEnabled(true);
    const auto has = [&](uint32 ext, uint8 state) {
        const std::vector<uint8> p = Program(cpu, ext);
        return std::find(p.begin(), p.end(), state) != p.end();
    };
    EXPECT_TRUE(has(0x00, kStateCheckNMIBlocked));
    EXPECT_TRUE(has(QVCPUEmulator::kExtOpcodeIRQ, kStateCheckNMIBlocked));
    cpu.SetCPUMode(QVCPUMode::k65C02, 1);
    EXPECT_TRUE(has(0x00, kStateCheckNMIBlocked));
    EXPECT_FALSE(has(QVCPUEmulator::kExtOpcodeIRQ, kStateCheckNMIBlocked));
}

TEST(CPUCore, VerifierSeesInstructionsAndInterrupts) {
    CPUTestSystem sys;
    CountingVerifier verifier;
    sys.mCPU.SetVerifier(&verifier);
    sys.Load(0xFFFA, {0x00, 0x03});
    sys.Load(0x0200, {0xAD, 0x00, 0x10, 0xEA});  // LDA abs carries a check; NOP does not
    sys.Load(0x0300, {0x40});
    sys.mCPU.SetPC(0x0200);
    sys.Step();
    sys.mCPU.AssertNMI();
    sys.Step();
    sys.Step();
    EXPECT_EQ(verifier.mOpcodes, std::vector<uint8>{0xAD});
    EXPECT_EQ(verifier.mNMIs, 1);

    sys.mCPU.WarmReset();
    EXPECT_EQ(verifier.mResets, 1);
    sys.mCPU.SetVerifier(nullptr);
}

// ---- debugging ------------------------------------------------------------------------------

// SetPC resumes without a breakpoint check at the new address; Jump honours it. A stop leaves
// the CPU at the boundary, and resuming does not stop there again.
TEST(CPUCore, BreakpointsStopBeforeTheInstruction) {
    CPUTestSystem sys;
    sys.DetachStep();
    StopAtBreakpoints bpm;
    sys.mCPU.SetBreakpointManager(&bpm);
    sys.Load(0x0200, {0xEA, 0xEA, 0xEA, 0xEA});
    sys.mCPU.SetBreakpoint(0x0201);
    EXPECT_TRUE(sys.mCPU.IsBreakpointSet(0x0201));
    EXPECT_TRUE(sys.mCPU.GetBreakpointCount());

    uint32 cycles;
    sys.mCPU.SetPC(0x0201);
    EXPECT_EQ(sys.RunToStop(cycles, 4), 0);
    EXPECT_TRUE(bpm.mHits.empty());

    sys.mCPU.Jump(0x0201);
    EXPECT_EQ(sys.RunToStop(cycles, 4), 5);
    EXPECT_EQ(cycles, 0u);
    EXPECT_EQ(bpm.mHits, std::vector<uint32>{0x0201});
    EXPECT_TRUE(sys.mCPU.IsStoppedMidInstruction());
    EXPECT_TRUE(sys.mCPU.IsAtInsnStep());
    EXPECT_EQ(sys.mCPU.GetPC(), 0x0201);

    EXPECT_EQ(sys.RunToStop(cycles, 2), 0);
    EXPECT_EQ(sys.mCPU.GetPC(), 0x0202);

    sys.mCPU.ClearBreakpoint(0x0201);
    EXPECT_FALSE(sys.mCPU.GetBreakpointCount());
}

TEST(CPUCore, BreakpointBookkeeping) {
    QVCPUEmulator cpu;
    cpu.SetBreakpoint(0x0000);
    cpu.SetBreakpoint(0x8000);
    EXPECT_EQ(cpu.GetNextBreakpoint(-1), 0x0000);
    EXPECT_EQ(cpu.GetNextBreakpoint(0x0000), 0x8000);
    EXPECT_EQ(cpu.GetNextBreakpoint(0x8000), -1);
    EXPECT_EQ(cpu.GetNextBreakpoint(0xFFFF), 0x0000) << "searches from 0 again";

    cpu.SetAllBreakpoints();
    EXPECT_TRUE(cpu.IsBreakpointSet(0x1234));
    cpu.ClearAllBreakpoints();
    EXPECT_EQ(cpu.GetNextBreakpoint(-1), -1);
    EXPECT_FALSE(cpu.GetBreakpointCount());
}

// Step over: the condition is not met inside the subroutine (S below the starting level) nor on
// the JSR itself (PC range), and is met after the RTS.
TEST(CPUCore, StepOverSubroutine) {
    CPUTestSystem sys;
    sys.DetachStep();
    sys.Load(0x0200, {0x20, 0x00, 0x03, 0xEA});  // JSR $0300; NOP
    sys.Load(0x0300, {0xEA, 0xEA, 0x60});        // NOP; NOP; RTS
    sys.mCPU.SetS(0xFF);
    sys.mCPU.SetPC(0x0200);

    QVCPUStepCondition over;
    over.CreateAtStackLevel(0xFF);
    over.mPCStart = 0x0200;
    over.mPCLength = 3;
    sys.mCPU.AddStepCondition(over);
    EXPECT_FALSE(sys.mCPU.IsStepConditionSatisfied(over));

    uint32 cycles;
    EXPECT_EQ(sys.RunToStop(cycles), kQVCPUStopStepCondition);
    EXPECT_EQ(sys.mCPU.GetPC(), 0x0203);
    EXPECT_EQ(cycles, 6u + 2 + 2 + 6);
    EXPECT_TRUE(sys.mCPU.IsStepConditionSatisfied(over));
    sys.mCPU.RemoveStepCondition(over);
    EXPECT_FALSE(over.mbLinked);
}

uint8 CountCalls(QVCPUEmulator*, uint16, bool, void* userData) {
    ++*(int*)userData;
    return kQVStepContinue;
}// Windows [$70, $F0) and [$80, $00) combine to [$80, $F0), inside which neither condition can be
// met and none is examined; at S = $75 the second one is.
TEST(CPUCore, StepConditionsShareAFilter) {
    CPUTestSystem sys;
    sys.DetachStep();
    sys.Load(0x0200, {0xEA, 0xEA, 0xEA, 0xEA});
    int calls = 0;
    QVCPUStepCondition a, b;
    a.mStackBase = 0x70;
    a.mStackRange = 0x80;
    a.mpCallback = CountCalls;
    a.mpUserData = &calls;
    b = a;
    b.mStackBase = 0x80;
    sys.mCPU.AddStepCondition(a);
    sys.mCPU.AddStepCondition(b);

    sys.mCPU.SetS(0x85);
    sys.mCPU.SetPC(0x0200);
    uint32 cycles;
    EXPECT_EQ(sys.RunToStop(cycles, 4), 0);
    EXPECT_EQ(calls, 0);

    sys.mCPU.SetS(0x75);
    EXPECT_EQ(sys.RunToStop(cycles, 2), 0);
    EXPECT_EQ(calls, 1) << "only the condition whose window excludes $75";

    sys.mCPU.RemoveStepCondition(a);
    sys.mCPU.RemoveStepCondition(b);
}

TEST(CPUCore, RemovingAConditionKeepsTheOthers) {
    QVCPUEmulator cpu;
    QVCPUStepCondition a, b, c;
    for (QVCPUStepCondition* cond : {&a, &b, &c})
        cpu.AddStepCondition(cond->CreateSingleStep());
    cpu.RemoveStepCondition(b);
    EXPECT_TRUE(a.mbLinked);
    EXPECT_FALSE(b.mbLinked);
    EXPECT_TRUE(c.mbLinked);
    EXPECT_EQ(c.mpNext, &a);
    cpu.RemoveStepCondition(b);  // not linked: nothing happens
    cpu.RemoveStepCondition(a);
    cpu.RemoveStepCondition(c);
}

// Result 1 moves the window so that the condition is next met when S is back at this level.
TEST(CPUCore, CallbackCanRaiseTheStackWindow) {
    CPUTestSystem sys;
    sys.DetachStep();
    sys.Load(0x0200, {0x20, 0x00, 0x03, 0xEA});  // JSR $0300; NOP
    sys.Load(0x0300, {0xEA, 0x60});              // NOP; RTS
    sys.mCPU.SetS(0xFF);
    sys.mCPU.SetPC(0x0200);

    std::vector<uint16> seen;
    QVCPUStepCondition cond;
    cond.mpUserData = &seen;
    cond.mpCallback = [](QVCPUEmulator*, uint16 pc, bool, void* user) -> uint8 {
        auto& v = *(std::vector<uint16>*)user;
        v.push_back(pc);
        return v.size() == 1 ? kQVStepRaiseStackWindow : kQVStepStop;
    };
    sys.mCPU.AddStepCondition(cond);

    uint32 cycles;
    sys.mCPU.Jump(0x0200);  // checked at the JSR itself
    EXPECT_EQ(sys.RunToStop(cycles), kQVCPUStopStepCondition);
    EXPECT_EQ(seen, (std::vector<uint16>{0x0200, 0x0203})) << "silent inside the subroutine";
    sys.mCPU.RemoveStepCondition(cond);
}

// An NMI-only condition turns into a plain one when the NMI is taken: the run stops at the
// handler's first instruction.
TEST(CPUCore, NMIConditionStopsInTheHandler) {
    CPUTestSystem sys;
    sys.DetachStep();
    sys.Load(0xFFFA, {0x00, 0x05});
    for (uint32 a = 0x0200; a < 0x0220; ++a)
        sys.mMem.mRAM[a] = 0xEA;
    QVCPUStepCondition nmi;
    sys.mCPU.AddStepCondition(nmi.CreateNMI());
    sys.mCPU.SetPC(0x0200);

    uint32 cycles;
    EXPECT_EQ(sys.RunToStop(cycles, 20), 0);
    sys.mCPU.AssertNMI();
    EXPECT_EQ(sys.RunToStop(cycles, 20), kQVCPUStopStepCondition);
    EXPECT_EQ(sys.mCPU.GetPC(), 0x0500);
    EXPECT_FALSE(nmi.mbNMIOnly);
    sys.mCPU.RemoveStepCondition(nmi);
}

TEST(CPUCore, MisusedStepConditionsAreInternalFailures) {
    EXPECT_DEATH(
        {
            QVCPUEmulator cpu;
            QVCPUStepCondition cond;
            cpu.AddStepCondition(cond);
            cpu.AddStepCondition(cond);
        },
        "");

    QVCPUStepConditionLink attached;
    attached.mpCondition = (QVCPUStepCondition*)&attached;
    const QVCPUStepConditionLink copy(attached);
    EXPECT_EQ(copy.mpCondition, nullptr);
    EXPECT_DEATH(attached = copy, "");
}

// Path recording marks every executed instruction and every branch target; with break on new
// path the first execution of an instruction stops the run, and resuming finishes it.
TEST(CPUCore, PathRecording) {
    CPUTestSystem sys;
    sys.DetachStep();
    sys.Load(0x0200, {0xA2, 0x02, 0xCA, 0xD0, 0xFD, 0xEA});  // LDX #2; loop: DEX; BNE loop; NOP
    sys.mCPU.SetPathfindingEnabled(true);
    sys.mCPU.SetPC(0x0200);
    uint32 cycles;
    sys.RunToStop(cycles, 2 + 2 + 3 + 2 + 2 + 2);
    EXPECT_TRUE(sys.mCPU.IsInPath(0x0200));
    EXPECT_FALSE(sys.mCPU.IsPathStart(0x0200));
    EXPECT_TRUE(sys.mCPU.IsPathStart(0x0202));
    EXPECT_TRUE(sys.mCPU.IsInPath(0x0205));
    EXPECT_FALSE(sys.mCPU.IsInPath(0x0201));
    EXPECT_EQ(sys.mCPU.GetNextPathInstruction(0x0202), 0x0203);

    sys.mCPU.ResetAllPaths();
    EXPECT_EQ(sys.mCPU.GetNextPathInstruction(-1), -1);

    sys.mCPU.SetPathBreakEnabled(true);
    sys.mCPU.SetPC(0x0200);
    EXPECT_EQ(sys.RunToStop(cycles), kQVCPUStopNewPath);
    EXPECT_EQ(cycles, 1u) << "stops after the fetch of the new instruction";
    EXPECT_EQ(sys.RunToStop(cycles), kQVCPUStopNewPath);
    EXPECT_EQ(sys.mCPU.GetX(), 2) << "the resumed LDX finished";
}

}  // namespace cpu_core_test
