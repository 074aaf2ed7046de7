// The instruction history of the main CPU: one 32-byte record per executed instruction while any
// history user is registered, the interrupt marks carried into the records, the ring's wrap, the
// console trace, and stepping out of a subroutine at full speed.
#include "cputestsystem.h"

#include <cpu/cpuconsole.h>
#include <cpu/cpustates.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace cpu_history_test {

using namespace QV6502States;

constexpr uint8 kNOP = 0xEA;

bool ProgramHas(const QVCPUEmulator& cpu, uint32 extOpcode, uint8 state) {
    for (const uint8* p = cpu.GetInsnProgram(extOpcode); *p != kStateReadOpcode; ++p) {
        if (*p == state)
            return true;
    }
    return false;
}

// The records written so far, oldest first (the ring has not wrapped).
std::vector<QVCPUHistoryEntry> Records(const QVCPUEmulator& cpu) {
    return std::vector<QVCPUHistoryEntry>(cpu.GetHistory(), cpu.GetHistoryWritePosition());
}

// A machine whose program at $0200, NMI handler at $0500 and IRQ handler at $0600 are all NOPs,
// run without a step condition so that only history and interrupts shape the fetch.
class NOPMachine {
public:
    explicit NOPMachine(bool tagged = false) : mSys(tagged) {
        uint8* ram = mSys.mMem.mRAM;
        std::fill(ram + 0x0200, ram + 0x0700, kNOP);
        mSys.Load(0xFFFA, {0x00, 0x05});
        mSys.Load(0xFFFE, {0x00, 0x06});
        mSys.DetachStep();
        mSys.mCPU.SetS(0xFF);
        mSys.mCPU.SetP(0x00);
        mSys.mCPU.SetPC(0x0200);
    }

    void RunTo(uint32 cycle) {
        while (mSys.mClock.mCycle < cycle)
            ASSERT_EQ(mSys.Cycle(), 0);
    }

    // The flags of the record written for the instruction at pc.
    uint8 FlagsAt(uint16 pc) const {
        for (const QVCPUHistoryEntry& e : Records(mSys.mCPU)) {
            if (e.mPC == pc)
                return e.mFlags;
        }
        ADD_FAILURE() << "no record at " << pc;
        return 0;
    }

    CPUTestSystem mSys;
};
// Each record holds the cycle of the fetch, the registers as the instruction found them, the
// opcode with the two bytes after it, the page's extended-address offset and, for the indirect
// modes, the effective address.
TEST(CPUHistory, RecordsEveryInstructionAtItsFetch) {
    CPUTestSystem sys(false);
    sys.DetachStep();
    sys.Load(0x0200, {0xA9, 0x12,         // LDA #$12
                      0xA0, 0x01,         // LDY #$01
                      0xB1, 0x10,         // LDA ($10),Y -> $3001
                      0x8D, 0x00, 0x40,   // STA $4000
                      kNOP});
    sys.Load(0x0010, {0x00, 0x30});
    sys.mMem.mRAM[0x3001] = 0x55;
    sys.mMem.mAddressOffsets[0x02] = 0x70000;
    sys.mCPU.SetA(0x99);
    sys.mCPU.SetS(0xF0);
    sys.mCPU.SetP(0x00);
    sys.mCPU.SetPC(0x0200);
    sys.mCPU.SetHistoryEnabled(true);
    EXPECT_EQ(sys.mCPU.GetHistoryCounter(), 0u);

    for (uint32 i = 0; i < 2 + 2 + 5 + 4 + 1; ++i)
        ASSERT_EQ(sys.Cycle(), 0);

    const std::vector<QVCPUHistoryEntry> r = Records(sys.mCPU);
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(sys.mCPU.GetHistoryCounter(), 5u);

    struct Expected {
        uint32 cycle;
        uint16 pc;
        uint8 opcode[3];
        uint8 a;
        uint8 y;
        uint32 ea;
    };
    const Expected expected[] = {
        {0, 0x0200, {0xA9, 0x12, 0xA0}, 0x99, 0x00, 0xFFFFFFFF},
        {2, 0x0202, {0xA0, 0x01, 0xB1}, 0x12, 0x00, 0xFFFFFFFF},
        {4, 0x0204, {0xB1, 0x10, 0x8D}, 0x12, 0x01, 0x3001},
        {9, 0x0206, {0x8D, 0x00, 0x40}, 0x55, 0x01, 0xFFFFFFFF},
        {13, 0x0209, {kNOP, 0x00, 0x00}, 0x55, 0x01, 0xFFFFFFFF},
    };
    for (uint32 i = 0; i < 5; ++i) {
        const QVCPUHistoryEntry& e = r[i];
        const Expected& x = expected[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(e.mCycle, x.cycle);
        EXPECT_EQ(e.mUnhaltedCycle, x.cycle);
        EXPECT_EQ(e.mPC, x.pc);
        EXPECT_EQ(e.mOpcode[0], x.opcode[0]);
        EXPECT_EQ(e.mOpcode[1], x.opcode[1]);
        EXPECT_EQ(e.mOpcode[2], x.opcode[2]);
        EXPECT_EQ(e.mA, x.a);
        EXPECT_EQ(e.mY, x.y);
        EXPECT_EQ(e.mS, 0xF0);
        EXPECT_EQ(e.mEA, x.ea);
        EXPECT_EQ(e.mFlags, QVCPUHistoryEntry::kFlagEmulation);
        EXPECT_EQ(e.mGlobalPCBase, 0x70000u);
        EXPECT_EQ(e.mB | e.mK | e.mD, 0);
    }
    EXPECT_EQ(r[0].mP, 0x30);
    EXPECT_EQ(r[3].mP, 0x30);
}

// History reads the operand bytes without side effects: with every page tagged the bus log is
// the same as without history.
TEST(CPUHistory, OperandBytesAreReadWithoutBusCycles) {
    CPUTestSystem plain(true);
    CPUTestSystem recorded(true);
    for (CPUTestSystem* s : {&plain, &recorded}) {
        s->Load(0x0200, {0xA1, 0x20, kNOP});  // LDA ($20,X)
        s->Load(0x0020, {0x00, 0x30});
        s->mCPU.SetPC(0x0200);
    }
    recorded.mCPU.SetHistoryEnabled(true);
    plain.Step();
    recorded.Step();
    EXPECT_EQ(recorded.mMem.mLog, plain.mMem.mLog);
    ASSERT_EQ(recorded.mCPU.GetHistoryCounter(), 1u);
    EXPECT_EQ(recorded.mCPU.GetHistory()[0].mEA, 0x3000u);
}

// History is compiled in only while some user wants it: the requested switch, a profiler or the
// tracer. Turning it off leaves the programs as they were before.
TEST(CPUHistory, UsersSwitchTheCompiledSteps) {
    QVCPUEmulator cpu;
    const std::vector<uint8> before(cpu.GetInsnProgram(0xB1), cpu.GetInsnProgram(0xB1) + 8);
    EXPECT_FALSE(ProgramHas(cpu, 0xB1, kStateAddEAToHistory));

    cpu.SetHistoryEnabled(true);
    EXPECT_TRUE(cpu.IsHistoryOn());
    EXPECT_TRUE(ProgramHas(cpu, 0xB1, kStateAddEAToHistory)) << "LDA (zp),Y";
    EXPECT_TRUE(ProgramHas(cpu, 0xA1, kStateAddEAToHistory)) << "LDA (zp,X)";
    EXPECT_FALSE(ProgramHas(cpu, 0xAD, kStateAddEAToHistory)) << "LDA abs";

    auto* profiler = (QVCPUProfiler*)&cpu;  // only stored, never called
    cpu.SetProfiler(profiler);
    cpu.SetTracingEnabled(true);
    cpu.SetHistoryEnabled(false);
    EXPECT_FALSE(cpu.IsHistoryEnabled());
    EXPECT_TRUE(cpu.IsHistoryOn()) << "profiler and tracer still read it";
    cpu.SetProfiler(nullptr);
    EXPECT_TRUE(cpu.IsHistoryOn());
    cpu.SetTracingEnabled(false);
    EXPECT_FALSE(cpu.IsHistoryOn());
    EXPECT_EQ(std::vector<uint8>(cpu.GetInsnProgram(0xB1), cpu.GetInsnProgram(0xB1) + 8), before);
}

// Switching history on in the middle of an instruction records from the next fetch on; switching
// it off in the middle of an indirect instruction still stores that instruction's address.
TEST(CPUHistory, SwitchingMidInstruction) {
    CPUTestSystem sys(false);
    sys.DetachStep();
    sys.Load(0x0200, {0xB1, 0x10, kNOP, 0xB1, 0x10, kNOP});  // LDA ($10),Y twice
    sys.Load(0x0010, {0x00, 0x30});
    sys.mCPU.SetPC(0x0200);

    sys.Cycle();
    sys.mCPU.SetHistoryEnabled(true);
    for (uint32 i = 1; i < 5 + 2 + 1; ++i)
        sys.Cycle();
    ASSERT_EQ(sys.mCPU.GetHistoryCounter(), 2u) << "the NOP and the second LDA";
    sys.Cycle();
    sys.Cycle();
    sys.mCPU.SetHistoryEnabled(false);
    for (uint32 i = 0; i < 3; ++i)
        sys.Cycle();
    const QVCPUHistoryEntry& last = sys.mCPU.GetHistory()[1];
    EXPECT_EQ(last.mPC, 0x0203);
    EXPECT_EQ(last.mEA, 0x3000u);
    EXPECT_EQ(sys.mCPU.GetHistoryCounter(), 2u);
}

// The 131,073rd record overwrites the first; the running counter keeps counting. Init empties
// the ring.
TEST(CPUHistory, RingWrapsAndInitEmptiesIt) {
    NOPMachine m;
    std::fill(m.mSys.mMem.mRAM, m.mSys.mMem.mRAM + 65536, kNOP);
    QVCPUEmulator& cpu = m.mSys.mCPU;
    cpu.SetHistoryEnabled(true);
    const uint32 n = QVCPUEmulator::kHistoryLength + 1;
    m.RunTo(2 * n - 1);

    EXPECT_EQ(cpu.GetHistoryCounter(), n);
    EXPECT_EQ(cpu.GetHistoryWritePosition(), cpu.GetHistory() + 1);
    EXPECT_EQ(cpu.GetHistory()[0].mCycle, 2 * (n - 1)) << "the newest record replaced the first";
    EXPECT_EQ(cpu.GetHistory()[1].mCycle, 2u) << "the oldest left is the second";

    cpu.Init(&m.mSys.mMem, nullptr, &m.mSys.mClock);
    EXPECT_EQ(cpu.GetHistoryCounter(), 0u);
    EXPECT_EQ(cpu.GetHistory()[0].mCycle, 0u);
    EXPECT_EQ(cpu.GetHistory()[QVCPUEmulator::kHistoryLength - 1].mPC, 0);
    EXPECT_TRUE(cpu.IsHistoryEnabled()) << "Init keeps the option";
}

// The first instruction of a handler carries the mark of the interrupt that led there, and only
// that one.
TEST(CPUHistory, InterruptMarks) {
    NOPMachine m;
    m.mSys.mCPU.SetHistoryEnabled(true);
    m.RunTo(1);
    m.mSys.mCPU.AssertIRQ(0);  // taken at 6, handler from 13
    m.RunTo(16);
    EXPECT_EQ(m.FlagsAt(0x0600), QVCPUHistoryEntry::kFlagEmulation | QVCPUHistoryEntry::kFlagIRQ);
    EXPECT_EQ(m.FlagsAt(0x0601), QVCPUHistoryEntry::kFlagEmulation);
    EXPECT_EQ(m.FlagsAt(0x0202), QVCPUHistoryEntry::kFlagEmulation);

    m.mSys.mCPU.NegateIRQ();
    m.mSys.mCPU.AssertNMI();
    m.RunTo(30);
    EXPECT_EQ(m.FlagsAt(0x0500), QVCPUHistoryEntry::kFlagEmulation | QVCPUHistoryEntry::kFlagNMI);
    EXPECT_EQ(m.FlagsAt(0x0501), QVCPUHistoryEntry::kFlagEmulation);
}

// An NMI that takes over an IRQ sequence turns the IRQ mark into an NMI mark: both marks together
// would say that a hook substituted the instruction.
TEST(CPUHistory, HijackedIRQIsRecordedAsNMI) {
    for (bool blocking : {false, true}) {
        NOPMachine m;
        m.mSys.mCPU.SetNMIBlockingEnabled(blocking);
        m.mSys.mCPU.SetHistoryEnabled(true);
        m.mSys.mCPU.AssertIRQ(-10);  // taken at 0
        m.RunTo(3);
        m.mSys.mCPU.AssertNMI();
        m.RunTo(8);
        EXPECT_EQ(m.mSys.mCPU.GetPC(), 0x0501) << "blocking " << blocking;
        EXPECT_EQ(m.FlagsAt(0x0500), QVCPUHistoryEntry::kFlagEmulation | QVCPUHistoryEntry::kFlagNMI)
            << "blocking " << blocking;
    }
}

// ---- console trace ----------------------------------------------------------------------------

class ConsoleCapture {
public:
    ConsoleCapture() {
        QVConsoleSetOutput([this](const char* text) { mText += text; });
    }
    ~ConsoleCapture() { QVConsoleSetOutput({}); }

    std::string mText;
};

TEST(CPUHistory, ConsoleTraceReportsInterruptEntries) {
    ConsoleCapture console;
    NOPMachine m;
    QVCPUEmulator& cpu = m.mSys.mCPU;
    m.mSys.mCPU.AssertNMI();
    m.RunTo(10);
    EXPECT_EQ(console.mText, "") << "off by default";

    cpu.SetP(0x00);
    cpu.SetConsoleTraceEnabled(true);
    EXPECT_TRUE(cpu.IsConsoleTraceEnabled());
    cpu.AssertIRQ(0);
    m.RunTo(30);
    cpu.NegateIRQ();
    cpu.SetP(0x04);
    cpu.AssertNMI();
    m.RunTo(40);
    // Between them the trace prints a status line per instruction.
    std::string entries;
    for (size_t pos = 0; (pos = console.mText.find("CPU: ", pos)) != std::string::npos;) {
        const size_t end = console.mText.find('\n', pos) + 1;
        entries += console.mText.substr(pos, end - pos);
        pos = end;
    }
    EXPECT_EQ(entries, "CPU: Jumping to IRQ vector\nCPU: Jumping to NMI vector\n");
    EXPECT_NE(console.mText.find("A=00 X=00 Y=00 S=F9 P=34 (   I  )  \n"), std::string::npos);

    cpu.Init(&m.mSys.mMem, nullptr, &m.mSys.mClock);
    EXPECT_FALSE(cpu.IsConsoleTraceEnabled());
}

// ---- stepping out at full speed ---------------------------------------------------------------

// A condition that watches returns is asked at the JSR whether to step over it; raising the stack
// window there keeps every instruction inside the subroutine out of the filter, so no condition is
// examined until the RTS brings S back.
TEST(CPUHistory, StepOverWatchesTheCall) {
    CPUTestSystem sys(false);
    sys.DetachStep();
    sys.Load(0x0200, {0x20, 0x00, 0x03, kNOP, kNOP});  // JSR $0300; NOP
    sys.Load(0x0300, {kNOP, kNOP, kNOP, 0x60});         // NOP x3; RTS
    sys.mCPU.SetS(0xFF);

    struct Call {
        uint16 pc;
        bool fromReturn;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    QVCPUStepCondition cond;
    cond.CreateSingleStep();
    cond.mbWatchReturns = true;
    cond.mpUserData = &calls;
    cond.mpCallback = [](QVCPUEmulator*, uint16 pc, bool fromReturn, void* user) -> uint8 {
        auto& v = *(std::vector<Call>*)user;
        v.push_back({pc, fromReturn});
        if (fromReturn)
            return kQVStepRaiseStackWindow;
        return v.size() == 1 ? kQVStepContinue : kQVStepStop;
    };
    sys.mCPU.AddStepCondition(cond);
    EXPECT_TRUE(ProgramHas(sys.mCPU, 0x20, kStateStepOver));

    sys.mCPU.Jump(0x0200);
    uint32 cycles;
    EXPECT_EQ(sys.RunToStop(cycles), kQVCPUStopStepCondition);
    EXPECT_EQ(sys.mCPU.GetPC(), 0x0203);
    EXPECT_EQ(cycles, 6u + 3 * 2 + 6);
    EXPECT_EQ(calls, (std::vector<Call>{{0x0200, false}, {0x0300, true}, {0x0203, false}}));

    sys.mCPU.RemoveStepCondition(cond);
    EXPECT_FALSE(ProgramHas(sys.mCPU, 0x20, kStateStepOver));
}

}  // namespace cpu_history_test
