// The 6809 co-processor: decode tables, cycle counts against the MC6809 data sheet, interrupt
// entry and the waits of CWAI and SYNC, NMI arming, breakpoints, history, the execution-state
// exchange and resets; then the public test program checked on real silicon and the
// per-instruction vectors with every bus access seen through handler pages.
#include <support/testpaths.h>
#include "cpu/singlestep.h"

#include <base/exception.h>
#include <cpu/coproc/coproc6809.h>
#include <cpu/coproc/coproc6809decode.h>
#include <cpu/coproc/coproc6809states.h>
#include <cpu/cpubreakpointhandler.h>
#include <cpu/cpuexecstate.h>
#include <cpu/cpuhistory.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace coproc6809_test {

using namespace QVCoProc6809States;

constexpr uint8 kCCE = 0x80, kCCF = 0x40, kCCH = 0x20, kCCI = 0x10, kCCN = 0x08, kCCZ = 0x04, kCCV = 0x02,
                kCCC = 0x01;

struct Access {
    uint32 mTime;
    uint16 mAddress;
    uint8 mValue;
    bool mbWrite;
};

// Asks nothing, stops when told to, and counts the questions.
class BreakpointHandler final : public IQVCPUBreakpointHandler {
public:
    bool CheckBreakpoint(uint32 pc) override {
        mAsked.push_back(pc);
        return mbStop;
    }

    bool mbStop = true;
    std::vector<uint32> mAsked;
};

// A peripheral around the core: 64 KiB of RAM behind handler pages, so every access is logged
// with the core's time, and a breakpoint map that the tests fill as they need.
class Machine {
public:
    Machine() {
        mReadNode.BindMethods<&Machine::Read, &Machine::DebugRead>(this);
        mWriteNode.BindMethod<&Machine::Write>(this);
        QVCoProcMemoryMapView view = mCore.GetMemoryMapView();
        view.Clear(mDummy, mDiscard);
        view.SetMemory(0, 256, mRAM);
        view.SetHandlers(0, 256, mReadNode, mWriteNode);
        mpMap = std::make_unique<bool[]>(65536);
    }

    void Load(uint16 address, std::initializer_list<uint8> bytes) {
        for (uint8 b : bytes)
            mRAM[address++] = b;
    }
    void SetVector(uint16 vector, uint16 address) {
        mRAM[vector] = (uint8)(address >> 8);
        mRAM[(uint16)(vector + 1)] = (uint8)address;
    }

    // Restarts at pc with CC and S as given. The PC passes through another address first, since
    // the execution state abandons the instruction in flight only for a changed PC.
    void Start(uint16 pc, uint8 cc = kCCI | kCCF, uint16 s = 0x8000) {
        QVCPUExecState st;
        mCore.GetExecState(st);
        st.mPC = (uint16)(pc ^ 1);
        mCore.SetExecState(st);
        st.mPC = pc;
        st.m6809_CC = cc;
        st.m6809_S = s;
        mCore.SetExecState(st);
    }

    // Grants n cycles and runs; returns the cycles used.
    uint32 RunCycles(uint32 n) {
        mCore.AddCycles(n);
        mCore.Run();
        return n - (uint32)mCore.GetCyclesLeft();
    }

    // With every address flagged: runs to the next instruction start and returns the cycles.
    uint32 Step(uint32 limit = 200) {
        if (!mbStepping) {
            std::fill(mpMap.get(), mpMap.get() + 65536, true);
            mCore.SetBreakpointMap(mpMap.get(), &mHandler);
            mbStepping = true;
        }
        const sint32 before = mCore.GetCyclesLeft();
        mCore.AddCycles(limit);
        mCore.Run();
        const uint32 used = (uint32)(before + (sint32)limit - mCore.GetCyclesLeft());
        // Return the unused cycles so that time stays as the run made it.
        mCore.AddCycles((uint32)-mCore.GetCyclesLeft());
        return used;
    }

    QVCPUExecState State() const {
        QVCPUExecState s;
        mCore.GetExecState(s);
        return s;
    }

    uint8 Read(uint32 a) {
        const uint8 v = mRAM[a];
        mLog.push_back({mCore.GetTime(), (uint16)a, v, false});
        return v;
    }
    uint8 DebugRead(uint32 a) { return mRAM[a]; }
    void Write(uint32 a, uint8 v) {
        mLog.push_back({mCore.GetTime(), (uint16)a, v, true});
        mRAM[a] = v;
    }

    QVCoProc6809 mCore;
    QVCoProcReadMemNode mReadNode;
    QVCoProcWriteMemNode mWriteNode;
    BreakpointHandler mHandler;
    std::unique_ptr<bool[]> mpMap;
    bool mbStepping = false;
    std::vector<Access> mLog;
    alignas(256) uint8 mRAM[65536] = {};
    alignas(256) uint8 mDummy[256] = {};
    alignas(256) uint8 mDiscard[256] = {};
};

std::unique_ptr<Machine> MakeMachine() {
    return std::make_unique<Machine>();
}

// ---- decode tables ----------------------------------------------------------------------------

uint32 DefinedOpcodes(const QVCPUDecoderTables6809& t, uint32 first) {
    uint32 n = 0;
    for (uint32 op = 0; op < 256; ++op) {
        const uint8* p = t.GetProgram(first + op);
        if (*p == kStateAddHistory)
            ++p;
        n += *p != kStateJam;
    }
    return n;
}

TEST(CoProc6809Decode, UndefinedOpcodesJamOnEveryPage) {
    QVCPUDecoderGenerator6809 generator;
    auto t = std::make_unique<QVCPUDecoderTables6809>();
    generator.RebuildTables(*t, false, false, false);
    EXPECT_EQ(DefinedOpcodes(*t, 0), 256u - 33u);
    EXPECT_EQ(DefinedOpcodes(*t, QVCPUDecoderTables6809::kPage10), 16u + 1u + 22u);
    EXPECT_EQ(DefinedOpcodes(*t, QVCPUDecoderTables6809::kPage11), 9u);
    for (uint32 op : {0x01u, 0x38u, 0x87u, 0xCDu, 0xCFu})
        EXPECT_EQ(t->GetProgram(op)[0], kStateJam) << op;
    EXPECT_EQ(t->GetProgram(QVCPUDecoderTables6809::kPage10 + 0x10)[0], kStateJam);
    EXPECT_LT(t->mInsnHeapLength, 3000u);
}

// The breakpoint switch changes only the end bytes, the history switch only adds AddHistory to
// the base page, and the first switch changes nothing.
TEST(CoProc6809Decode, SwitchesAreCompiledIn) {
    QVCPUDecoderGenerator6809 generator;
    auto plain = std::make_unique<QVCPUDecoderTables6809>();
    auto other = std::make_unique<QVCPUDecoderTables6809>();
    generator.RebuildTables(*plain, false, false, false);

    generator.RebuildTables(*other, true, false, false);
    EXPECT_EQ(memcmp(plain.get(), other.get(), offsetof(QVCPUDecoderTables6809, mInsnHeap) + plain->mInsnHeapLength), 0);

    generator.RebuildTables(*other, false, false, true);
    ASSERT_EQ(other->mInsnHeapLength, plain->mInsnHeapLength);
    uint32 ends = 0;
    for (uint32 i = 0; i < plain->mInsnHeapLength; ++i) {
        if (plain->mInsnHeap[i] == kStateStartInsn) {
            EXPECT_EQ(other->mInsnHeap[i], kStateStartInsnCheckBreak);
            ++ends;
        } else {
            EXPECT_EQ(other->mInsnHeap[i], plain->mInsnHeap[i]) << i;
        }
    }
    EXPECT_EQ(ends, 3u * 256u + 3u);

    generator.RebuildTables(*other, false, true, false);
    EXPECT_LT(other->mInsnHeapLength, 3200u);
    for (uint32 e = 0; e < 801; ++e) {
        const uint8* a = plain->GetProgram(e);
        const uint8* b = other->GetProgram(e);
        if (e < 256) {
            EXPECT_EQ(*b++, kStateAddHistory) << e;
        }
        const uint32 len = e < 768 ? (uint32)(std::find(a, a + 64, kStateStartInsn) - a) + 1
                                   : (uint32)(std::find(a, a + 64, kStateIndexReturn) - a) + 1;
        EXPECT_EQ(memcmp(a, b, len), 0) << e;
        EXPECT_EQ(std::count(b, b + len, kStateAddHistory), 0) << e;
    }
}

// Each indexed form through LEAX (4 cycles plus the form's own): the MC6809 data sheet's extra
// cycles for the postbyte forms, and the effective address with X = $1000, A = $FE, B = $02.
// Every pointer that an indirect form reads holds $3456.
TEST(CoProc6809Decode, IndexedPostbyteCyclesAndAddresses) {
    struct Form {
        uint8 mPostbyte;
        std::vector<uint8> mOperand;
        uint32 mExtra;
        uint16 mAddress;
    };
    const Form forms[] = {
        {0x84, {}, 0, 0x1000},           {0x05, {}, 1, 0x1005},          {0x1F, {}, 1, 0x0FFF},
        {0x80, {}, 2, 0x1000},           {0x81, {}, 3, 0x1000},          {0x82, {}, 2, 0x0FFF},
        {0x83, {}, 3, 0x0FFE},           {0x85, {}, 1, 0x1002},          {0x86, {}, 1, 0x0FFE},
        {0x88, {0x80}, 1, 0x0F80},       {0x89, {0x12, 0x34}, 4, 0x2234}, {0x8B, {}, 4, 0x0E02},
        {0x8C, {0x10}, 1, 0x0113},       {0x8D, {0x10, 0x00}, 5, 0x1104}, {0x91, {}, 6, 0x3456},
        {0x93, {}, 6, 0x3456},           {0x94, {}, 3, 0x3456},          {0x95, {}, 4, 0x3456},
        {0x96, {}, 4, 0x3456},           {0x98, {0x00}, 4, 0x3456},      {0x99, {0x10, 0x00}, 7, 0x3456},
        {0x9B, {}, 7, 0x3456},           {0x9C, {0x10}, 4, 0x3456},      {0x9D, {0x1E, 0xFC}, 8, 0x3456},
        {0x9F, {0x20, 0x00}, 5, 0x3456},
        // Undefined forms run as ,R and [,R].
        {0x87, {}, 0, 0x1000},           {0x8F, {}, 0, 0x1000},          {0x90, {}, 3, 0x3456},
        {0x9E, {}, 3, 0x3456},
    };
    for (const Form& f : forms) {
        auto m = MakeMachine();
        m->Load(0x0100, {0x30, f.mPostbyte});
        std::copy(f.mOperand.begin(), f.mOperand.end(), m->mRAM + 0x0102);
        for (uint16 pointer : {0x1000, 0x0FFE, 0x1002, 0x0E02, 0x0113, 0x2000})
            m->Load(pointer, {0x34, 0x56});
        m->Start(0x0100);
        QVCPUExecState st = m->State();
        st.m6809_X = 0x1000;
        st.m6809_A = 0xFE;
        st.m6809_B = 0x02;
        m->mCore.SetExecState(st);
        SCOPED_TRACE(f.mPostbyte);
        EXPECT_EQ(m->Step(), 4 + f.mExtra);
        EXPECT_EQ(m->mCore.GetX(), f.mAddress);
        EXPECT_EQ(m->mCore.GetPC(), 0x0102 + f.mOperand.size());
    }
}

// ---- the core ---------------------------------------------------------------------------------

// A machine whose program starts with LDS #$8000 (arming NMI) at $1000, followed by NOPs; the
// handlers at $2000 (IRQ), $3000 (FIRQ) and $4000 (NMI) are NOPs too.
std::unique_ptr<Machine> MakeInterruptMachine(uint8 cc) {
    auto m = MakeMachine();
    m->Load(0x1000, {0x10, 0xCE, 0x80, 0x00});
    std::fill(m->mRAM + 0x1004, m->mRAM + 0x1100, 0x12);
    std::fill(m->mRAM + 0x2000, m->mRAM + 0x2100, 0x12);
    std::fill(m->mRAM + 0x3000, m->mRAM + 0x3100, 0x12);
    std::fill(m->mRAM + 0x4000, m->mRAM + 0x4100, 0x12);
    m->SetVector(0xFFF8, 0x2000);
    m->SetVector(0xFFF6, 0x3000);
    m->SetVector(0xFFFC, 0x4000);
    m->Start(0x1000, cc, 0x7000);
    return m;
}

// The MC6809 data sheet times an IRQ or NMI entry at 19 cycles and a FIRQ entry at 10, from the
// end of the interrupted instruction to the handler's first opcode fetch.
TEST(CoProc6809Core, InterruptEntryTimingAndStacking) {
    struct Case {
        const char* mName;
        void (QVCoProc6809::*mAssert)();
        uint32 mCycles;
        uint16 mHandler;
        uint32 mPushed;
        uint8 mCC;  // afterwards
    };
    const Case cases[] = {
        {"IRQ", &QVCoProc6809::AssertIrq, 19, 0x2000, 12, kCCE | kCCI | kCCN},
        {"FIRQ", &QVCoProc6809::AssertFirq, 10, 0x3000, 3, kCCF | kCCI | kCCN},
        {"NMI", &QVCoProc6809::AssertNmi, 19, 0x4000, 12, kCCE | kCCF | kCCI | kCCN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        auto m = MakeInterruptMachine(kCCE);
        EXPECT_EQ(m->Step(), 4u);  // LDS, N set from $8000
        (m->mCore.*c.mAssert)();
        m->mLog.clear();
        const uint32 start = m->mCore.GetTime();
        EXPECT_EQ(m->Step(), c.mCycles);
        EXPECT_EQ(m->mCore.GetPC(), c.mHandler);
        EXPECT_EQ(m->mCore.GetS(), 0x8000 - c.mPushed);
        EXPECT_EQ(m->mCore.GetCC(), c.mCC);
        // The stacked PC is the interrupted instruction's; CC is lowest, with E telling RTI
        // how much to pull.
        EXPECT_EQ(m->mRAM[0x7FFF], 0x04);
        EXPECT_EQ(m->mRAM[0x7FFE], 0x10);
        EXPECT_EQ(m->mRAM[0x8000 - c.mPushed], c.mPushed == 12 ? (kCCE | kCCN) : kCCN);
        // Three dead cycles, one push per cycle, a dead cycle, the vector and a dead cycle.
        ASSERT_EQ(m->mLog.size(), c.mPushed + 2);
        for (uint32 i = 0; i < c.mPushed; ++i) {
            EXPECT_TRUE(m->mLog[i].mbWrite);
            EXPECT_EQ(m->mLog[i].mTime - start, 3 + i);
        }
        EXPECT_EQ(m->mLog[c.mPushed].mTime - start, 4 + c.mPushed);
        EXPECT_EQ(m->mLog[c.mPushed + 1].mAddress, (c.mHandler == 0x3000 ? 0xFFF6 : c.mHandler == 0x2000 ? 0xFFF8 : 0xFFFC) + 1);

        // RTI returns to the interrupted instruction, pulling what was pushed.
        m->Load(c.mHandler, {0x3B});
        m->Start(c.mHandler, m->mCore.GetCC(), m->mCore.GetS());
        EXPECT_EQ(m->Step(), c.mPushed == 12 ? 15u : 6u);
        EXPECT_EQ(m->mCore.GetPC(), 0x1004);
        EXPECT_EQ(m->mCore.GetS(), 0x8000);
    }
}

TEST(CoProc6809Core, NmiWaitsForTheFirstWriteOfS) {
    auto m = MakeInterruptMachine(kCCI | kCCF);
    m->mCore.ColdReset();  // disarms; the vector at $FFFE points at $0000
    m->Start(0x1004, kCCI | kCCF, 0x7000);
    m->mCore.AssertNmi();
    m->mCore.AssertNmi();  // still one edge
    EXPECT_EQ(m->Step(), 2u);
    EXPECT_EQ(m->mCore.GetPC(), 0x1005);  // not taken: S not yet written

    // LEAS does not arm, nor does PSHS with an empty mask, which moves no byte; LDS does, and
    // the NMI follows that instruction.
    m->Load(0x1005, {0x32, 0x61, 0x34, 0x00, 0x12});
    EXPECT_EQ(m->Step(), 5u);
    EXPECT_EQ(m->mCore.GetPC(), 0x1007);
    EXPECT_EQ(m->Step(), 5u);
    EXPECT_EQ(m->mCore.GetPC(), 0x1009);
    m->Load(0x1009, {0x10, 0xCE, 0x70, 0x00, 0x12});
    EXPECT_EQ(m->Step(), 4u);
    EXPECT_EQ(m->Step(), 19u);
    EXPECT_EQ(m->mCore.GetPC(), 0x4000);
    EXPECT_EQ(m->Step(), 2u);  // taken once
    EXPECT_EQ(m->mCore.GetPC(), 0x4001);
}

TEST(CoProc6809Core, PriorityAndMasks) {
    auto m = MakeInterruptMachine(0);
    EXPECT_EQ(m->Step(), 4u);
    m->mCore.AssertIrq();
    m->mCore.AssertFirq();
    m->mCore.AssertNmi();
    m->Step();
    EXPECT_EQ(m->mCore.GetPC(), 0x4000);  // NMI first; it masks FIRQ and IRQ
    m->Step();
    EXPECT_EQ(m->mCore.GetPC(), 0x4001);

    // ANDCC #$BF unmasks FIRQ (still asserted): taken after the ANDCC.
    m->Load(0x4001, {0x1C, 0xBF});
    EXPECT_EQ(m->Step(), 3u);
    m->Step();
    EXPECT_EQ(m->mCore.GetPC(), 0x3000);
    m->mCore.NegateFirq();

    // PULS CC clearing I with IRQ asserted: taken after the PULS.
    m->Load(0x3000, {0x35, 0x01});
    m->mRAM[m->mCore.GetS() - 1] = 0x00;
    m->Start(0x3000, kCCI | kCCF, (uint16)(m->mCore.GetS() - 1));
    EXPECT_EQ(m->Step(), 6u);
    EXPECT_EQ(m->mCore.GetCC(), 0);
    m->Step();
    EXPECT_EQ(m->mCore.GetPC(), 0x2000);
}

// Clearing I through the execution state does not make a waiting IRQ due; the next instruction
// that writes CC does.
TEST(CoProc6809Core, ExecStateDoesNotRecheckInterrupts) {
    auto m = MakeInterruptMachine(kCCI | kCCF);
    EXPECT_EQ(m->Step(), 4u);
    m->mCore.AssertIrq();
    m->Step();
    EXPECT_EQ(m->mCore.GetPC(), 0x1005);
    QVCPUExecState st = m->State();
    st.m6809_CC = 0;
    m->mCore.SetExecState(st);
    m->Step();
    EXPECT_EQ(m->mCore.GetPC(), 0x1006);
    m->Load(0x1006, {0x1C, 0xFF});  // ANDCC #$FF
    m->Step();
    m->Step();
    EXPECT_EQ(m->mCore.GetPC(), 0x2000);
}

TEST(CoProc6809Core, CwaiWaitsWithTheRegistersStacked) {
    auto m = MakeInterruptMachine(kCCI | kCCF);
    m->Load(0x1004, {0x3C, 0xEF});  // CWAI #$EF: clear I
    EXPECT_EQ(m->Step(), 4u);
    EXPECT_EQ(m->RunCycles(16), 16u);
    EXPECT_EQ(m->mCore.GetS(), 0x8000 - 12);
    EXPECT_EQ(m->mRAM[0x8000 - 12], kCCE | kCCF | kCCN);
    EXPECT_EQ(m->RunCycles(100), 100u);  // waiting
    EXPECT_FALSE(m->State().mbAtInsnStep);
    m->mCore.AssertFirq();  // masked by F: keeps waiting
    EXPECT_EQ(m->RunCycles(10), 10u);
    m->mCore.AssertIrq();
    // One cycle to see it, then the vector and a dead cycle: 20 cycles for the whole CWAI when
    // the interrupt is already waiting.
    EXPECT_EQ(m->Step(), 4u);
    EXPECT_EQ(m->mCore.GetPC(), 0x2000);
    EXPECT_EQ(m->mCore.GetS(), 0x8000 - 12);
    EXPECT_EQ(m->mCore.GetCC(), kCCE | kCCF | kCCI | kCCN);

    auto n = MakeInterruptMachine(kCCI | kCCF);
    n->Load(0x1004, {0x3C, 0xAF});  // CWAI #$AF: clear I and F
    n->Step();
    n->mCore.AssertIrq();
    n->mCore.AssertFirq();
    EXPECT_EQ(n->Step(), 20u);
    EXPECT_EQ(n->mCore.GetPC(), 0x3000);  // FIRQ before IRQ, the whole state already stacked
    EXPECT_EQ(n->mCore.GetS(), 0x8000 - 12);
}

TEST(CoProc6809Core, SyncWaitsForAnyLine) {
    // A masked line already asserted: SYNC takes its minimum 4 cycles and the program goes on.
    auto m = MakeInterruptMachine(kCCI | kCCF);
    m->Load(0x1004, {0x13, 0x12});
    EXPECT_EQ(m->Step(), 4u);
    m->mCore.AssertIrq();
    EXPECT_EQ(m->Step(), 4u);
    EXPECT_EQ(m->Step(), 2u);
    EXPECT_EQ(m->mCore.GetPC(), 0x1006);

    // Waiting, then an unmasked line: one cycle to see it, a dead cycle, then the entry.
    auto n = MakeInterruptMachine(kCCF);
    n->Load(0x1004, {0x13});
    EXPECT_EQ(n->Step(), 4u);
    EXPECT_EQ(n->RunCycles(50), 50u);
    EXPECT_FALSE(n->State().mbAtInsnStep);
    n->mCore.AssertIrq();
    EXPECT_EQ(n->Step(), 2u);
    EXPECT_EQ(n->Step(), 19u);
    EXPECT_EQ(n->mCore.GetPC(), 0x2000);
    EXPECT_EQ(n->mRAM[0x7FFF], 0x05);  // returns after the SYNC
}

TEST(CoProc6809Core, RunWithoutCyclesDoesNothing) {
    auto m = MakeInterruptMachine(kCCI | kCCF);
    m->mCore.Run();
    EXPECT_EQ(m->mCore.GetPC(), 0x1000);
    m->mCore.AddCycles(3);
    m->mCore.Run();
    m->mCore.AddCycles((uint32)-8);
    const uint32 time = m->mCore.GetTime();
    m->mCore.Run();
    EXPECT_EQ(m->mCore.GetTime(), time);
    EXPECT_EQ(m->mCore.GetCyclesLeft(), -8);
    EXPECT_EQ(m->mCore.GetPC(), 0x1003);  // still inside LDS
}

TEST(CoProc6809Core, UndefinedOpcodeJamsUntilANewPC) {
    auto m = MakeInterruptMachine(0);
    m->Load(0x1004, {0x10, 0x10});
    m->Step();
    EXPECT_EQ(m->RunCycles(3), 3u);
    m->mCore.AssertIrq();
    m->mCore.AssertNmi();
    EXPECT_EQ(m->RunCycles(1000), 1000u);
    EXPECT_FALSE(m->State().mbAtInsnStep);
    EXPECT_EQ(m->mCore.GetPC(), 0x1006);
    EXPECT_EQ(m->mCore.GetS(), 0x8000);  // no interrupt taken
    m->Start(0x1010, 0);
    m->Step();
    EXPECT_EQ(m->mCore.GetPC(), 0x4000);
}

TEST(CoProc6809Core, BreakpointsStopOnceAndKeepTheGrant) {
    auto m = MakeInterruptMachine(kCCI | kCCF);
    m->mpMap[0x1006] = true;
    m->mCore.SetBreakpointMap(m->mpMap.get(), &m->mHandler);
    m->mCore.AddCycles(20);
    m->mCore.Run();
    EXPECT_EQ(m->mCore.GetCyclesLeft(), 12);
    EXPECT_EQ(m->mHandler.mAsked, std::vector<uint32>{0x1006});
    EXPECT_EQ(m->mCore.GetPC(), 0x1006);
    EXPECT_TRUE(m->State().mbAtInsnStep);
    EXPECT_EQ(m->State().mPC, 0x1006);
    m->mCore.Run();
    EXPECT_EQ(m->mCore.GetCyclesLeft(), 0);
    EXPECT_EQ(m->mHandler.mAsked.size(), 1u);  // not asked again on resuming
    EXPECT_EQ(m->mCore.GetPC(), 0x100C);
    // With a map attached, only a stop leaves the core at a reported instruction boundary.
    EXPECT_FALSE(m->State().mbAtInsnStep);

    m->mHandler.mbStop = false;
    m->mCore.AddCycles(2);
    m->mCore.Run();
    m->mCore.SetBreakpointMap(nullptr, nullptr);
    EXPECT_TRUE(m->State().mbAtInsnStep);
    m->mpMap[0x100E] = true;
    m->RunCycles(4);
    EXPECT_EQ(m->mHandler.mAsked.size(), 1u);
}

TEST(CoProc6809Core, ColdAndWarmReset) {
    auto m = MakeInterruptMachine(kCCH | kCCZ | kCCC);
    m->SetVector(0xFFFE, 0x1234);
    EXPECT_EQ(m->RunCycles(6), 6u);  // LDS arms NMI; inside the NOP after it
    m->mCore.AssertNmi();
    m->mLog.clear();
    m->mCore.ColdReset();
    ASSERT_EQ(m->mLog.size(), 2u);
    EXPECT_EQ(m->mLog[0].mAddress, 0xFFFF);  // low byte first
    EXPECT_EQ(m->mLog[1].mAddress, 0xFFFE);
    EXPECT_EQ(m->mCore.GetPC(), 0x1234);
    EXPECT_EQ(m->mCore.GetS(), 0);
    EXPECT_EQ(m->mCore.GetCC(), kCCF | kCCH | kCCI | kCCN | kCCC);  // N and Z from the LDS
    EXPECT_TRUE(m->State().mbAtInsnStep);
    // The latched NMI is gone and NMI is disarmed again.
    m->Load(0x1234, {0x10, 0xCE, 0x80, 0x00, 0x12});
    m->Step();
    m->Step();
    EXPECT_EQ(m->mCore.GetPC(), 0x1239);
}

// Register transfers and the flag results this core fixes where the data sheet leaves them
// open: (code, A, B, X, CC before) → (A, B, X, CC after).
TEST(CoProc6809Core, TransfersAndUndefinedFlags) {
    struct Case {
        std::vector<uint8> mCode;
        uint8 mA, mB;
        uint16 mX;
        uint8 mCC;
        uint8 mWantA, mWantB;
        uint16 mWantX;
        uint8 mWantCC;
    };
    const Case cases[] = {
        {{0x1F, 0x81}, 0x12, 0x34, 0x0000, 0, 0x12, 0x34, 0xFF12, 0},                // TFR A,X
        {{0x1F, 0x91}, 0x12, 0x34, 0x0000, 0, 0x12, 0x34, 0xFF34, 0},                // TFR B,X
        {{0x1F, 0xA1}, 0x12, 0x34, 0x0000, 0x05, 0x12, 0x34, 0xFF05, 0x05},          // TFR CC,X
        {{0x1F, 0x18}, 0x12, 0x34, 0xABCD, 0, 0xCD, 0x34, 0xABCD, 0},                // TFR X,A
        {{0x1F, 0x80}, 0x12, 0x34, 0x1111, 0, 0xFF, 0x12, 0x1111, 0},                // TFR A,D
        {{0x1F, 0x61}, 0x12, 0x34, 0x1111, 0, 0x12, 0x34, 0xFFFF, 0},                // undefined source
        {{0x1F, 0x68}, 0x12, 0x34, 0x1111, 0, 0xFF, 0x34, 0x1111, 0},
        {{0x1E, 0x89}, 0x12, 0x34, 0x1111, 0, 0x34, 0x12, 0x1111, 0},                // EXG A,B
        {{0x1E, 0x1A}, 0x12, 0x34, 0x00C5, 0x0A, 0x12, 0x34, 0xFF0A, 0xC5},          // EXG X,CC
        {{0x1E, 0x91}, 0x12, 0x34, 0xABCD, 0, 0x12, 0xCD, 0xFF34, 0},                // EXG B,X
        {{0x1D}, 0x00, 0x01, 0, kCCV | kCCZ | kCCN, 0x00, 0x01, 0, 0},               // SEX clears V
        {{0x1D}, 0x00, 0x80, 0, kCCZ, 0xFF, 0x80, 0, kCCN},
        {{0x8B, 0x0F}, 0x01, 0, 0, 0, 0x10, 0, 0, kCCH},                            // ADDA sets H
        {{0x80, 0x01}, 0x10, 0, 0, kCCH, 0x0F, 0, 0, 0},                             // SUBA clears H
        {{0x40}, 0x80, 0, 0, kCCH, 0x80, 0, 0, kCCN | kCCV | kCCC},                  // NEGA
        {{0x40}, 0x00, 0, 0, kCCC, 0x00, 0, 0, kCCZ},
        {{0x48}, 0x40, 0, 0, kCCH, 0x80, 0, 0, kCCN | kCCV},                         // ASLA clears H
        {{0x49}, 0x80, 0, 0, 0, 0x00, 0, 0, kCCZ | kCCV | kCCC},                     // ROLA
        {{0x4C}, 0x7F, 0, 0, 0, 0x80, 0, 0, kCCN | kCCV},                            // INCA
        {{0x4A}, 0x80, 0, 0, 0, 0x7F, 0, 0, kCCV},                                   // DECA
        {{0x8B, 0x45, 0x19}, 0x45, 0, 0, kCCV, 0x90, 0, 0, kCCN},                    // ADDA, DAA
        {{0x19}, 0x9A, 0, 0, kCCV, 0x00, 0, 0, kCCZ | kCCC},
        {{0x3D}, 0x80, 0xFF, 0, 0, 0x7F, 0x80, 0, kCCC},                             // MUL
    };
    for (const Case& c : cases) {
        auto m = MakeMachine();
        std::copy(c.mCode.begin(), c.mCode.end(), m->mRAM + 0x0100);
        m->Start(0x0100, c.mCC);
        QVCPUExecState st = m->State();
        st.m6809_A = c.mA;
        st.m6809_B = c.mB;
        st.m6809_X = c.mX;
        m->mCore.SetExecState(st);
        while (m->mCore.GetPC() < 0x0100 + c.mCode.size())
            m->Step();
        SCOPED_TRACE(::testing::Message() << std::hex << (unsigned)c.mCode[0] << " " << (unsigned)c.mA);
        EXPECT_EQ(m->mCore.GetA(), c.mWantA);
        EXPECT_EQ(m->mCore.GetB(), c.mWantB);
        EXPECT_EQ(m->mCore.GetX(), c.mWantX);
        EXPECT_EQ(m->mCore.GetCC(), c.mWantCC);
    }
}

// ---- history ----------------------------------------------------------------------------------

TEST(CoProc6809History, RecordsAndInterruptMarks) {
    auto m = MakeInterruptMachine(kCCF);
    std::vector<QVCPUHistoryEntry> ring(QVCoProc6809::kHistoryLength);
    m->mCore.SetHistoryBuffer(ring.data());
    m->Load(0x1004, {0x10, 0x8E, 0xAB, 0xCD, 0x77});  // LDY #$ABCD
    QVCPUExecState st = m->State();
    st.m6809_X = 0x1122;
    st.m6809_U = 0x3344;
    st.m6809_B = 0x55;
    st.m6809_DP = 0x66;
    m->mCore.SetExecState(st);
    const uint32 t0 = m->mCore.GetTime();
    m->Step();  // LDS
    m->Step();  // LDY
    m->mCore.AssertIrq();
    m->Step();  // entry
    m->Step();  // the handler's first NOP
    ASSERT_EQ(m->mCore.GetHistoryCounter(), 3u);

    const QVCPUHistoryEntry& lds = ring[0];
    EXPECT_EQ(lds.mPC, 0x1000);
    EXPECT_EQ(lds.mCycle, t0 + 1);
    EXPECT_EQ(lds.mEA, QVCPUHistoryEntry::kNoEffectiveAddress);
    EXPECT_EQ(lds.mFlags, QVCPUHistoryEntry::kFlagEmulation);
    EXPECT_EQ(lds.mX, 0x22);
    EXPECT_EQ(lds.mExt[1], 0x11);
    EXPECT_EQ(lds.mExt[0], 0x55);  // B
    EXPECT_EQ(lds.mK, 0x66);       // DP
    EXPECT_EQ(lds.mD, 0x3344);     // U
    EXPECT_EQ(lds.mS, 0x00);
    EXPECT_EQ(lds.mExt[3], 0x70);

    // A prefixed instruction: the prefix's address and the prefix as the opcode, five bytes.
    const QVCPUHistoryEntry& ldy = ring[1];
    EXPECT_EQ(ldy.mPC, 0x1004);
    EXPECT_EQ(ldy.mCycle, t0 + 5);
    EXPECT_EQ(ldy.mOpcode[0], 0x10);
    EXPECT_EQ(ldy.mOpcode[1], 0x8E);
    EXPECT_EQ(ldy.mOpcode[3], 0xCD);
    EXPECT_EQ(ldy.mB, 0x77);
    EXPECT_EQ(ldy.mS, 0x00);
    EXPECT_EQ(ldy.mExt[3], 0x80);

    const QVCPUHistoryEntry& handler = ring[2];
    EXPECT_EQ(handler.mPC, 0x2000);
    EXPECT_EQ(handler.mFlags, QVCPUHistoryEntry::kFlagEmulation | QVCPUHistoryEntry::kFlagIRQ);
    EXPECT_EQ(handler.mCycle, t0 + 4 + 4 + 19 + 1);
    EXPECT_EQ(handler.mP, kCCE | kCCF | kCCI | kCCN);
}

// Attaching in the middle of an instruction: that instruction finishes without a record, the
// next one is recorded; detaching works the same way back.
TEST(CoProc6809History, AttachAndDetachMidInstruction) {
    auto m = MakeInterruptMachine(kCCI | kCCF);
    std::vector<QVCPUHistoryEntry> ring(QVCoProc6809::kHistoryLength);
    EXPECT_EQ(m->RunCycles(2), 2u);
    m->mCore.SetHistoryBuffer(ring.data());
    EXPECT_EQ(m->RunCycles(2), 2u);  // LDS completes: 4 cycles as without history
    EXPECT_EQ(m->mCore.GetHistoryCounter(), 0u);
    EXPECT_EQ(m->RunCycles(4), 4u);
    EXPECT_EQ(m->mCore.GetHistoryCounter(), 2u);
    EXPECT_EQ(ring[1].mPC, 0x1005);

    m->mCore.SetHistoryBuffer(nullptr);
    EXPECT_EQ(m->RunCycles(6), 6u);
    EXPECT_EQ(m->mCore.GetHistoryCounter(), 2u);
    EXPECT_EQ(m->mCore.GetPC(), 0x1009);
}

// ---- the test program checked on real silicon --------------------------------------------------

// Loads at $8100 and runs from there; the monitor's string print at $CD1E (X points at text ending
// in $04) is served by a breakpoint, and reaching the monitor's warm start at $CD03 ends the run.
class MonitorHandler final : public IQVCPUBreakpointHandler {
public:
    explicit MonitorHandler(Machine& m) : mMachine(m) {}

    bool CheckBreakpoint(uint32 pc) override {
        if (pc == 0xCD03)
            return true;
        for (uint16 a = mMachine.mCore.GetX(); mMachine.mRAM[a] != 0x04; ++a)
            mOutput += (char)mMachine.mRAM[a];
        mOutput += '\n';
        return false;
    }

    Machine& mMachine;
    std::string mOutput;
};

std::vector<uint8> LoadFunctionalTest() {
    const std::string path = std::string(QV_TEST_DATA_DIR) + "/cpu/6809-functional/cputest_8100.bin";
    std::vector<uint8> data(65536);
    FILE* f = fopen(path.c_str(), "rb");
    const size_t n = f ? fread(data.data(), 1, data.size(), f) : 0;
    if (f)
        fclose(f);
    data.resize(n);
    return data;
}

// Grants of 1 to 16 cycles in a fixed pattern, then one large grant: both runs must end in the
// same cycle with the same output.
TEST(CoProc6809Functional, SiliconCheckedTestProgram) {
    const std::vector<uint8> image = LoadFunctionalTest();
    ASSERT_GT(image.size(), 4000u) << "cputest_8100.bin not found";

    uint32 endTime[2] = {};
    for (int pass = 0; pass < 2; ++pass) {
        auto m = MakeMachine();
        std::copy(image.begin(), image.end(), m->mRAM + 0x8100);
        m->Load(0xCD1E, {0x39});  // RTS
        m->mpMap[0xCD03] = true;
        m->mpMap[0xCD1E] = true;
        MonitorHandler handler(*m);
        m->mCore.SetBreakpointMap(m->mpMap.get(), &handler);
        m->Start(0x8100, kCCI | kCCF, 0x7F00);
        m->mLog.reserve(1 << 16);

        for (uint32 i = 0; i < 200000 && m->mCore.GetCyclesLeft() <= 0; ++i) {
            m->mLog.clear();
            m->RunCycles(pass == 0 ? 1 + (i * 7) % 16 : 1000000);
        }
        ASSERT_GT(m->mCore.GetCyclesLeft(), 0) << "the program did not reach the monitor";
        EXPECT_EQ(m->mCore.GetPC(), 0xCD03);
        EXPECT_EQ(m->mRAM[0x9395], 0) << handler.mOutput;
        EXPECT_EQ(handler.mOutput.find("Failed"), std::string::npos) << handler.mOutput;
        EXPECT_NE(handler.mOutput.find("All Tests succeded"), std::string::npos) << handler.mOutput;
        endTime[pass] = m->mCore.GetTime();
    }
    EXPECT_EQ(endTime[0], endTime[1]);
}

// ---- per-instruction vectors ------------------------------------------------------------------

// Where the vectors (recorded from another emulator) and the data sheet part ways, the data sheet
// holds and the vector is checked only as far as the data sheet defines the result:
// - opcodes the data sheet does not define jam here; the vectors run the other emulator's
//   undocumented behaviour. These are checked for the jam only.
// - undefined indexed postbyte forms run as ,R or [,R] here; those vectors are left out.
// - EXG and TFR with an undefined register code, and EXG of D with A or B (whose result depends
//   on which of the two writes lands last), have undefined results; those vectors are left out.
//   Transfers between an 8-bit and a 16-bit register are replayed: the chip fills the high byte
//   with $FF.
// - H after NEG, SUB, SBC, CMP (8-bit), ASL, ASR and LSL is undefined and cleared here; it is not
//   compared for those instructions.
bool IsIndexedOpcode(uint32 page, uint32 op) {
    if (page == 0)
        return (op >= 0x30 && op <= 0x33) || (op & 0xF0) == 0x60 || (op & 0xF0) == 0xA0 || (op & 0xF0) == 0xE0;
    return (op & 0xF0) == 0xA0 || (op & 0xF0) == 0xE0;
}

bool IsUndefinedPostbyte(uint8 postbyte) {
    if (!(postbyte & 0x80))
        return false;
    switch (postbyte & 0x1F) {
        case 0x07: case 0x0A: case 0x0E: case 0x0F: case 0x10: case 0x12: case 0x17: case 0x1A: case 0x1E:
            return true;
    }
    return false;
}

bool IsDefinedTransfer(uint8 op, uint8 postbyte) {
    const auto defined = [](uint32 code) { return code <= 5 || (code >= 8 && code <= 11); };
    const uint32 a = postbyte >> 4, b = postbyte & 0x0F;
    const auto overlaps = [](uint32 x, uint32 y) { return x == 0 && (y == 8 || y == 9); };
    return defined(a) && defined(b) && !(op == 0x1E && (overlaps(a, b) || overlaps(b, a)));
}

bool HIsUndefined(uint32 page, uint32 op) {
    if (page != 0)
        return false;
    if (op < 0x80) {
        const uint32 low = op & 0x0F;
        return (op >> 4) != 1 && (op >> 4) != 2 && (op >> 4) != 3 && (low == 0x00 || low == 0x07 || low == 0x08);
    }
    const uint32 low = op & 0x0F;
    return low == 0x00 || low == 0x01 || low == 0x02;
}

uint32 Reg(const SingleStepState& s, const char* name) {
    const uint32* v = SingleStepReg(s, name);
    return v ? *v : 0;
}

class SingleStepper {
public:
    SingleStepper() : mpMachine(MakeMachine()) {}

    const QVCPUDecoderTables6809& Tables() const { return mpMachine->mCore.GetDecoderTables(); }

    // Empty when the vector passes; otherwise why not. skipped is set for vectors left out.
    std::string Run(const SingleStepTest& t, uint32 page, uint32 op, bool defined, bool& skipped) {
        Machine& m = *mpMachine;
        skipped = false;
        const uint16 pc = (uint16)Reg(t.initial, "pc");
        for (const SingleStepRamByte& b : t.initial.ram)
            m.mRAM[b.address] = b.value;
        const uint32 at = page ? 2 : 1;
        const uint8 postbyte = m.mRAM[(uint16)(pc + at)];
        if (defined && IsIndexedOpcode(page, op) && IsUndefinedPostbyte(postbyte))
            skipped = true;
        if (page == 0 && (op == 0x1E || op == 0x1F) && !IsDefinedTransfer((uint8)op, postbyte))
            skipped = true;

        std::string result;
        if (!skipped)
            result = Check(t, page, op, defined);
        for (const SingleStepRamByte& b : t.initial.ram)
            m.mRAM[b.address] = 0;
        for (const SingleStepRamByte& b : t.final.ram)
            m.mRAM[b.address] = 0;
        for (const Access& a : m.mLog)
            m.mRAM[a.mAddress] = 0;
        return result;
    }

private:
    std::string Check(const SingleStepTest& t, uint32 page, uint32 op, bool defined) {
        Machine& m = *mpMachine;
        QVCoProc6809& core = m.mCore;
        m.Start((uint16)Reg(t.initial, "pc"));
        QVCPUExecState st = m.State();
        st.m6809_A = (uint8)Reg(t.initial, "a");
        st.m6809_B = (uint8)Reg(t.initial, "b");
        st.m6809_X = (uint16)Reg(t.initial, "x");
        st.m6809_Y = (uint16)Reg(t.initial, "y");
        st.m6809_S = (uint16)Reg(t.initial, "s");
        st.m6809_U = (uint16)Reg(t.initial, "u");
        st.m6809_CC = (uint8)Reg(t.initial, "cc");
        st.m6809_DP = (uint8)Reg(t.initial, "dp");
        core.SetExecState(st);
        m.mLog.clear();

        std::ostringstream err;
        const uint32 start = core.GetTime();
        const uint32 cycles = m.Step(64);
        if (!defined) {
            if (core.GetCyclesLeft() > 0 || cycles != 64)
                err << " did not jam;";
            for (const Access& a : m.mLog)
                if (a.mbWrite)
                    err << " jam wrote;";
            return err.str();
        }

        if (cycles != t.cycles.size())
            err << " " << cycles << " cycles, expected " << t.cycles.size() << ";";
        std::vector<bool> used(t.cycles.size());
        for (const Access& a : m.mLog) {
            const uint32 i = a.mTime - start;
            if (i >= t.cycles.size() || used[i]) {
                err << " extra access at cycle " << i << ";";
                continue;
            }
            used[i] = true;
            const SingleStepCycle& c = t.cycles[i];
            if (c.address != a.mAddress || c.value != a.mValue || (c.kind == 'w') != a.mbWrite) {
                char buf[96];
                snprintf(buf, sizeof buf, " cycle %u: %04X %02X %c, expected %04X %02X %c;", i, a.mAddress, a.mValue,
                         a.mbWrite ? 'w' : 'r', c.address, (unsigned)c.value, c.kind);
                err << buf;
            }
        }
        for (uint32 i = 0; i < t.cycles.size(); ++i)
            if (!used[i] && t.cycles[i].kind == 'w')
                err << " missing write in cycle " << i << ";";

        const auto check = [&](const char* name, uint32 got, uint32 mask = 0xFFFF) {
            const uint32 want = Reg(t.final, name);
            if ((got & mask) != (want & mask))
                err << " " << name << "=" << std::hex << got << " expected " << want << std::dec << ";";
        };
        check("pc", core.GetPC());
        check("a", core.GetA());
        check("b", core.GetB());
        check("x", core.GetX());
        check("y", core.GetY());
        check("s", core.GetS());
        check("u", core.GetU());
        check("dp", core.GetDP());
        // SEX: the other emulator keeps V, which this core clears.
        check("cc", core.GetCC(), (HIsUndefined(page, op) ? 0xFF & ~kCCH : 0xFF) & (page == 0 && op == 0x1D ? ~kCCV : 0xFF));
        for (const SingleStepRamByte& b : t.final.ram)
            if (m.mRAM[b.address] != b.value)
                err << " ram[" << std::hex << b.address << "]=" << (unsigned)m.mRAM[b.address] << " expected "
                    << (unsigned)b.value << std::dec << ";";
        return err.str();
    }

    std::unique_ptr<Machine> mpMachine;
};

TEST(CoProc6809SingleStep, AllVectorFiles) {
    SingleStepper stepper;
    const QVCPUDecoderTables6809& tables = stepper.Tables();
    uint32 files = 0, tests = 0, passed = 0, skipped = 0, jams = 0;
    for (uint32 page = 0; page < 3; ++page) {
        for (uint32 op = 0; op < 256; ++op) {
            char name[32];
            if (page == 0)
                snprintf(name, sizeof name, "%02x.json.gz", op);
            else
                snprintf(name, sizeof name, "%s_%02x.json.gz", page == 1 ? "10" : "11", op);
            const std::string path = SingleStepFilePath("singlestep-6809", name);
            if (FILE* f = fopen(path.c_str(), "rb"))
                fclose(f);
            else
                continue;
            std::vector<SingleStepTest> vectors;
            std::string error;
            if (!LoadSingleStepTests(path.c_str(), vectors, error)) {
                ADD_FAILURE() << path << ": " << error;
                continue;
            }
            ++files;
            const bool defined = tables.GetProgram(page * 256 + op)[0] != kStateJam;
            if (!defined)
                ++jams;
            uint32 reported = 0;
            for (const SingleStepTest& t : vectors) {
                bool skip = false;
                const std::string why = stepper.Run(t, page, op, defined, skip);
                if (skip) {
                    ++skipped;
                    continue;
                }
                ++tests;
                if (why.empty())
                    ++passed;
                else if (reported++ < 3)
                    ADD_FAILURE() << name << " " << t.name << ":" << why;
            }
        }
    }
    printf("  6809 vectors: %u files (%u of undefined opcodes), %u tests checked, %u left out, %u passed\n", files,
           jams, tests, skipped, passed);
    EXPECT_EQ(files, 315u);
    EXPECT_EQ(passed, tests);
}

}  // namespace coproc6809_test
