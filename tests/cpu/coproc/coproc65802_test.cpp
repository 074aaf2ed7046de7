// The 65802 co-processor: grants, breakpoints, history, the execution-state exchange, resets and
// table selection; the public per-instruction vectors and test programs of the 65C816 and 6502;
// and the main CPU's 65C816 as a second opinion on seeded random programs, compared register by
// register and bus cycle by bus cycle. Every access is seen through handler pages with its time.
#include <support/testpaths.h>
#include "cpu/cputestsystem.h"
#include "cpu/singlestep.h"

#include <cpu/coproc/coproc65802.h>
#include <cpu/coproc/coproc65816decode.h>
#include <cpu/cpubreakpointhandler.h>
#include <cpu/cpuexecstate.h>
#include <cpu/cpuhistory.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace coproc65802_test {

using namespace QVCoProc65816States;

struct Access {
    uint32 mTick;
    uint16 mAddress;
    uint8 mValue;
    bool mbWrite;

    bool operator==(const Access&) const = default;
};

std::string Describe(const std::vector<Access>& log) {
    std::ostringstream s;
    for (const Access& a : log) {
        char buf[40];
        snprintf(buf, sizeof buf, " %u:%04X:%02X%c", a.mTick, a.mAddress, a.mValue, a.mbWrite ? 'w' : 'r');
        s << buf;
    }
    return s.str();
}

// A peripheral around the core: 64 KiB of RAM, every page either plain or logged (a handler
// page recording each access with the core's time).
class Machine {
public:
    Machine() {
        mReadNode.BindMethods<&Machine::Read, &Machine::DebugRead>(this);
        mWriteNode.BindMethod<&Machine::Write>(this);
        QVCoProcMemoryMapView view = mCore.GetMemoryMapView();
        view.Clear(mRAM, mRAM);
        view.SetMemory(0, 256, mRAM);
        view.SetHandlers(0, 256, mReadNode, mWriteNode);
    }

    void MapPlain() { mCore.GetMemoryMapView().SetMemory(0, 256, mRAM); }

    uint8 Read(uint32 a) {
        mLog.push_back({mCore.GetTime(), (uint16)a, mRAM[a], false});
        return mRAM[a];
    }
    uint8 DebugRead(uint32 a) { return mRAM[a]; }
    void Write(uint32 a, uint8 v) {
        mLog.push_back({mCore.GetTime(), (uint16)a, v, true});
        mRAM[a] = v;
    }

    void Load(uint16 address, std::initializer_list<uint8> bytes) {
        for (uint8 b : bytes)
            mRAM[address++] = b;
    }

    QVCPUExecState State() const {
        QVCPUExecState s;
        mCore.GetExecState(s);
        return s;
    }

    // Applies an edit of the state; twice, so that SH lands after a switch to native mode.
    template<class F>
    void Edit(F f) {
        QVCPUExecState s = State();
        f(s);
        mCore.SetExecState(s);
        mCore.SetExecState(s);
    }

    // Grants n cycles and runs; returns the cycles left (more than 0 after a breakpoint stop).
    sint32 RunCycles(uint32 n) {
        mCore.GrantCycles(n);
        mCore.Run();
        return mCore.GetCyclesLeft();
    }

    // One instruction from a boundary, one cycle at a time: its cycle count.
    uint32 Step() {
        uint32 n = 0;
        do {
            RunCycles(1);
        } while (++n < 1000 && !State().mbAtInsnStep);
        return n;
    }

    QVCoProc65802 mCore;
    QVCoProcReadMemNode mReadNode;
    QVCoProcWriteMemNode mWriteNode;
    std::vector<Access> mLog;
    alignas(256) uint8 mRAM[65536] = {};
};

std::unique_ptr<Machine> MakeMachine(uint16 pc = 0x0200) {
    auto m = std::make_unique<Machine>();
    m->mRAM[0xFFFC] = (uint8)pc;
    m->mRAM[0xFFFD] = (uint8)(pc >> 8);
    m->mCore.ColdReset();
    m->mLog.clear();
    return m;
}

class Handler final : public IQVCPUBreakpointHandler {
public:
    bool CheckBreakpoint(uint32 pc) override {
        mCalls.push_back(pc);
        if (mpOnCall)
            mpOnCall();
        return mbStop;
    }

    std::vector<uint32> mCalls;
    bool mbStop = true;
    void (*mpOnCall)() = nullptr;
};

// ---- run, grants and breakpoints ------------------------------------------------------------

TEST(CoProc65802Core, RunWithoutCyclesDoesNothing) {
    auto m = MakeMachine();
    m->Load(0x0200, {0xEA});
    m->mCore.Run();
    EXPECT_TRUE(m->mLog.empty());
    m->mCore.GrantCycles(0);
    m->mCore.Run();
    EXPECT_TRUE(m->mLog.empty());
    EXPECT_EQ(m->mCore.GetTime(), 0u);
    EXPECT_EQ(m->RunCycles(1), 0);
    ASSERT_EQ(m->mLog.size(), 1u);
    EXPECT_EQ(m->mLog[0], (Access{0, 0x0200, 0xEA, false}));
}

// A program run in one grant and in grants of 1 to 5 cycles: the same accesses at the same times,
// so a grant may end after any micro-operation and the next one resumes there.
TEST(CoProc65802Core, GrantsMayEndInMidInstruction) {
    const auto program = [](Machine& m) {
        // CLC XCE REP #$30 LDA #$1234 STA $10 PHA JSR $0300 PLA; $0300: INC $10 RTS
        m.Load(0x0200, {0x18, 0xFB, 0xC2, 0x30, 0xA9, 0x34, 0x12, 0x85, 0x10, 0x48, 0x20, 0x00, 0x03, 0x68,
                        0x80, 0xFE});
        m.Load(0x0300, {0xE6, 0x10, 0x60});
    };
    auto whole = MakeMachine();
    program(*whole);
    EXPECT_EQ(whole->RunCycles(60), 0);

    auto sliced = MakeMachine();
    program(*sliced);
    for (uint32 i = 0, n = 1; i < 60; i += n, n = n % 5 + 1)
        EXPECT_EQ(sliced->RunCycles(std::min(n, 60 - i)), 0);

    EXPECT_EQ(sliced->mLog, whole->mLog) << Describe(sliced->mLog) << "\n" << Describe(whole->mLog);
    EXPECT_EQ(whole->mRAM[0x10], 0x35);
    EXPECT_EQ(whole->State().mA, 0x34);
    EXPECT_EQ(whole->State().mAH, 0x12);
}

TEST(CoProc65802Core, BreakpointStopsOnceWithTheGrantLeft) {
    auto m = MakeMachine();
    // NOP NOP; the breakpoint sits on the second one. K is 5 from a JML first.
    m->Load(0x0200, {0x5C, 0x00, 0x30, 0x05});
    m->Load(0x3000, {0xEA, 0xEA, 0xEA, 0x80, 0xFE});
    static bool map[65536];
    map[0x3001] = true;
    Handler h;
    m->mCore.SetBreakpointMap(map, &h);

    const sint32 left = m->RunCycles(20);
    ASSERT_EQ(h.mCalls.size(), 1u);
    EXPECT_EQ(h.mCalls[0], 0x053001u);
    EXPECT_EQ(left, 20 - 4 - 2);  // JML 4, NOP 2
    QVCPUExecState s = m->State();
    EXPECT_EQ(s.mPC, 0x3001);
    EXPECT_EQ(s.mK, 5);
    EXPECT_TRUE(s.mbAtInsnStep);

    // Resuming runs the flagged instruction without asking again.
    m->mLog.clear();
    EXPECT_EQ(m->RunCycles(0), 0);
    EXPECT_EQ(h.mCalls.size(), 1u);
    EXPECT_EQ(m->mLog.front(), (Access{6, 0x3001, 0xEA, false}));

    // A handler that declines lets execution go on; detaching stops the asking.
    m->Edit([](QVCPUExecState& st) { st.mPC = 0x3000; });
    h.mbStop = false;
    EXPECT_EQ(m->RunCycles(4), 0);
    EXPECT_EQ(h.mCalls.size(), 2u);
    m->mCore.SetBreakpointMap(nullptr, nullptr);
    m->Edit([](QVCPUExecState& st) { st.mPC = 0x3000; });
    EXPECT_EQ(m->RunCycles(4), 0);
    EXPECT_EQ(h.mCalls.size(), 2u);

    // A reset with a map attached parks the core on the start with the test; detaching the map
    // must leave that start too.
    m->mCore.SetBreakpointMap(map, &h);
    m->mCore.ColdReset();
    m->mCore.SetBreakpointMap(nullptr, nullptr);
    EXPECT_TRUE(m->State().mbAtInsnStep);
    EXPECT_EQ(m->RunCycles(4), 0);
    EXPECT_EQ(m->State().mPC, 0x3000);  // after the JML
    EXPECT_EQ(h.mCalls.size(), 2u);
}

// The handler may change the state; the core reads it back before going on.
TEST(CoProc65802Core, BreakpointHandlerMayChangeState) {
    static Machine* machine;
    auto m = MakeMachine();
    machine = m.get();
    m->Load(0x0200, {0xEA, 0xAA, 0xEA});  // NOP TAX NOP
    static bool map[65536];
    map[0x0201] = true;
    Handler h;
    h.mbStop = false;
    h.mpOnCall = [] { machine->Edit([](QVCPUExecState& s) { s.mA = 0x77; }); };
    m->mCore.SetBreakpointMap(map, &h);
    EXPECT_EQ(m->RunCycles(4), 0);
    EXPECT_EQ(m->State().mX, 0x77);
}

// ---- execution state, resets, tables --------------------------------------------------------

// At an instruction boundary the state names the instruction about to run, and setting that
// same PC leaves the core where it is; setting another PC starts there.
TEST(CoProc65802Core, ExecStateAtABoundaryNamesTheNextInstruction) {
    auto m = MakeMachine();
    m->Load(0x0200, {0xE8, 0xE8, 0x00});  // INX INX
    EXPECT_EQ(m->RunCycles(2), 0);
    QVCPUExecState s = m->State();
    EXPECT_TRUE(s.mbAtInsnStep);
    EXPECT_EQ(s.mPC, 0x0201);
    EXPECT_EQ(s.mX, 1);
    m->mCore.SetExecState(s);
    EXPECT_EQ(m->RunCycles(2), 0);
    EXPECT_EQ(m->State().mX, 2);

    // Mid-instruction the state names the instruction in flight.
    m->Edit([](QVCPUExecState& st) { st.mPC = 0x0200; });
    EXPECT_EQ(m->RunCycles(1), 0);
    EXPECT_FALSE(m->State().mbAtInsnStep);
    EXPECT_EQ(m->State().mPC, 0x0200);
    EXPECT_EQ(m->RunCycles(1), 0);
    EXPECT_EQ(m->State().mX, 3);

    // With a map attached, a boundary is still a boundary.
    static bool map[65536];
    m->mCore.SetBreakpointMap(map, nullptr);
    EXPECT_TRUE(m->State().mbAtInsnStep);
}

TEST(CoProc65802Core, ExecStateRoundTripAndModeSwitches) {
    auto m = MakeMachine();
    m->Edit([](QVCPUExecState& s) {
        s.mbEmulationFlag = false;
        s.mP = 0x00;  // 16-bit A and index
        s.mA = 0x11;
        s.mAH = 0x22;
        s.mX = 0x33;
        s.mXH = 0x44;
        s.mY = 0x55;
        s.mYH = 0x66;
        s.mS = 0x77;
        s.mSH = 0x88;
        s.mD = 0x1234;
        s.mB = 0x9A;
        s.mK = 0xBC;
    });
    QVCPUExecState s = m->State();
    EXPECT_FALSE(s.mbEmulationFlag);
    EXPECT_EQ(s.mP, 0x00);
    EXPECT_EQ((s.mAH << 8) | s.mA, 0x2211);
    EXPECT_EQ((s.mXH << 8) | s.mX, 0x4433);
    EXPECT_EQ((s.mYH << 8) | s.mY, 0x6655);
    EXPECT_EQ((s.mSH << 8) | s.mS, 0x8877);
    EXPECT_EQ(s.mD, 0x1234);
    EXPECT_EQ(s.mB, 0x9A);
    EXPECT_EQ(s.mK, 0xBC);
    EXPECT_EQ(m->mCore.GetTableIndex(), 1u + 5u);  // D's low byte not zero

    // Back to emulation: M and X forced, SH 1, XH = YH = 0; AH kept.
    m->Edit([](QVCPUExecState& st) { st.mbEmulationFlag = true; });
    s = m->State();
    EXPECT_EQ(s.mP, 0x30);
    EXPECT_EQ(s.mSH, 1);
    EXPECT_EQ(s.mXH, 0);
    EXPECT_EQ(s.mYH, 0);
    EXPECT_EQ(s.mAH, 0x22);
    EXPECT_EQ(m->mCore.GetTableIndex(), 5u);
}

// XCE, TCD, SEP and REP choose the table: the number of cycles of a direct-page load shows it.
TEST(CoProc65802Core, ModeChangesSelectTheTable) {
    auto m = MakeMachine();
    m->Load(0x0200, {0x18, 0xFB});  // CLC XCE
    m->Step();
    m->Step();
    EXPECT_FALSE(m->State().mbEmulationFlag);
    EXPECT_EQ(m->mCore.GetTableIndex(), 4u);
    EXPECT_EQ(m->State().mXH, 0);

    // LDA $10 (3), LDA #1, TCD (2), LDA $10 (4), REP #$20, LDA $10 (5), SEC XCE (back).
    m->Load(0x0202, {0xA5, 0x10, 0xA9, 0x01, 0x5B, 0xA5, 0x10, 0xC2, 0x20, 0xA5, 0x10, 0x38, 0xFB});
    EXPECT_EQ(m->Step(), 3u);
    m->Step();
    EXPECT_EQ(m->Step(), 2u);  // TCD
    EXPECT_EQ(m->State().mD, 0x0001);
    EXPECT_EQ(m->mCore.GetTableIndex(), 9u);
    EXPECT_EQ(m->Step(), 4u);
    EXPECT_EQ(m->Step(), 3u);  // REP
    EXPECT_EQ(m->mCore.GetTableIndex(), 7u);
    EXPECT_EQ(m->Step(), 5u);
    m->Step();
    m->Step();
    EXPECT_TRUE(m->State().mbEmulationFlag);
    EXPECT_EQ(m->mCore.GetTableIndex(), 5u);
    EXPECT_EQ(m->State().mP & 0x30, 0x30);
}

TEST(CoProc65802Core, ColdAndWarmReset) {
    auto m = MakeMachine(0x1234);
    QVCPUExecState s = m->State();
    EXPECT_EQ(s.mPC, 0x1234);
    EXPECT_TRUE(s.mbEmulationFlag);
    EXPECT_EQ(s.mP, 0x30);
    EXPECT_EQ((s.mSH << 8) | s.mS, 0x01FF);
    EXPECT_EQ(s.mA | s.mAH | s.mX | s.mY | s.mD | s.mB | s.mK, 0);
    EXPECT_TRUE(s.mbAtInsnStep);

    // Native, 16-bit index, D, B, K set; a warm reset keeps the low bytes and drops the rest.
    m->Edit([](QVCPUExecState& st) {
        st.mbEmulationFlag = false;
        st.mP = 0xCF;
        st.mA = 1;
        st.mAH = 2;
        st.mX = 0xF0;
        st.mXH = 0x12;
        st.mY = 4;
        st.mYH = 0x34;
        st.mS = 0x80;
        st.mSH = 0x05;
        st.mD = 0x0100;
        st.mB = 7;
        st.mK = 8;
    });
    m->mCore.WarmReset();
    s = m->State();
    EXPECT_TRUE(s.mbEmulationFlag);
    EXPECT_EQ(s.mP, 0xF7);  // D cleared, M and X set, the rest kept
    EXPECT_EQ(s.mA, 1);
    EXPECT_EQ(s.mAH, 2);
    EXPECT_EQ((s.mXH << 8) | s.mX, 0x00F0);
    EXPECT_EQ((s.mYH << 8) | s.mY, 0x0004);
    EXPECT_EQ((s.mSH << 8) | s.mS, 0x0180);
    EXPECT_EQ(s.mD | s.mB | s.mK, 0);
    EXPECT_EQ(m->mCore.GetTableIndex(), 0u);

    // Indexing now uses the low bytes only: LDA $2000,X reads $20F0.
    m->Load(0x1234, {0xBD, 0x00, 0x20});
    m->mLog.clear();
    m->Step();
    ASSERT_EQ(m->mLog.size(), 4u);
    EXPECT_EQ(m->mLog[3].mAddress, 0x20F0);

    m->mCore.ColdReset();
    s = m->State();
    EXPECT_EQ(s.mA | s.mAH | s.mX | s.mY, 0);
    EXPECT_EQ(s.mP, 0x30);
}

// WAI and STP stay put until the state moves PC.
TEST(CoProc65802Core, WaiAndStpNeverEnd) {
    for (const uint8 op : {0xCB, 0xDB}) {
        auto m = MakeMachine();
        m->Load(0x0200, {op, 0xE8});
        EXPECT_EQ(m->RunCycles(50), 0);
        EXPECT_FALSE(m->State().mbAtInsnStep);
        EXPECT_EQ(m->State().mPC, 0x0200);
        m->Edit([](QVCPUExecState& s) { s.mPC = 0x0201; });
        EXPECT_EQ(m->Step(), 2u);
        EXPECT_EQ(m->State().mX, 1);
    }
}

// Only the low 16 bits of an address reach the bus; the banks are kept in their registers.
TEST(CoProc65802Core, SixteenAddressLines) {
    auto m = MakeMachine();
    // JML $05:3000; there: LDA $123456, STA $FFFF,X with X = 2 (wraps to $0001), JSL $7F:4000
    m->Load(0x0200, {0x5C, 0x00, 0x30, 0x05});
    m->Load(0x3000, {0xAF, 0x56, 0x34, 0x12, 0xA2, 0x02, 0x9D, 0xFF, 0xFF, 0x22, 0x00, 0x40, 0x7F});
    m->mRAM[0x3456] = 0x99;
    for (int i = 0; i < 4; ++i)
        m->Step();
    EXPECT_EQ(m->State().mA, 0x99);
    EXPECT_EQ(m->mRAM[0x0001], 0x99);
    m->mLog.clear();
    m->Step();
    const QVCPUExecState s = m->State();
    EXPECT_EQ(s.mK, 0x7F);
    EXPECT_EQ(s.mPC, 0x4000);
    // JSL pushed K (5) and the return address $300C.
    EXPECT_EQ(m->mRAM[0x01FF], 0x05);
    EXPECT_EQ(m->mRAM[0x01FE], 0x30);
    EXPECT_EQ(m->mRAM[0x01FD], 0x0C);
}

// ---- timing of the cases where the chip differs from a naive reading -------------------------

struct TimingCase {
    const char* mName;
    bool mbNative;
    uint8 mP;         // native: M and X bits
    uint16 mD;
    uint8 mX;
    std::vector<uint8> mCode;  // at $02F0
    uint32 mCycles;
};

TEST(CoProc65802Timing, CycleCounts) {
    const TimingCase cases[] = {
        {"BRK emulation", false, 0x30, 0, 0, {0x00, 0x00}, 7},
        {"BRK native", true, 0x30, 0, 0, {0x00, 0x00}, 8},
        {"COP emulation", false, 0x30, 0, 0, {0x02, 0x00}, 7},
        {"COP native", true, 0x30, 0, 0, {0x02, 0x00}, 8},
        {"PHB", false, 0x30, 0, 0, {0x8B}, 3},
        {"PHK native", true, 0x30, 0, 0, {0x4B}, 3},
        {"PLB", true, 0x30, 0, 0, {0xAB}, 4},
        {"BRA same page, emulation", false, 0x30, 0, 0, {0x80, 0x02}, 3},
        {"BRA to the next page, emulation", false, 0x30, 0, 0, {0x80, 0x20}, 4},
        {"BRA to the next page, native", true, 0x30, 0, 0, {0x80, 0x20}, 3},
        {"BNE not taken", false, 0x32, 0, 0, {0xD0, 0x20}, 2},
        {"BRL", true, 0x30, 0, 0, {0x82, 0x00, 0x10}, 4},
        {"LDA abs,X no crossing", false, 0x30, 0, 0x01, {0xBD, 0x00, 0x20}, 4},
        {"LDA abs,X crossing", false, 0x30, 0, 0xFF, {0xBD, 0x01, 0x20}, 5},
        {"LDA abs,X 16-bit index", true, 0x20, 0, 0x01, {0xBD, 0x00, 0x20}, 5},
        {"STA abs,X", false, 0x30, 0, 0x01, {0x9D, 0x00, 0x20}, 5},
        {"STZ abs,X 8-bit index", true, 0x30, 0, 0x01, {0x9E, 0x00, 0x20}, 5},
        {"STZ abs,X 16-bit A", true, 0x10, 0, 0x01, {0x9E, 0x00, 0x20}, 6},
        {"LDA dp", false, 0x30, 0, 0, {0xA5, 0x10}, 3},
        {"LDA dp, D low not zero", true, 0x30, 0x0001, 0, {0xA5, 0x10}, 4},
        {"LDA dp 16-bit", true, 0x10, 0, 0, {0xA5, 0x10}, 4},
        {"INC dp emulation", false, 0x30, 0, 0, {0xE6, 0x10}, 5},
        {"ASL abs 16-bit", true, 0x10, 0, 0, {0x0E, 0x00, 0x20}, 8},
        {"JSR abs", false, 0x30, 0, 0, {0x20, 0x00, 0x20}, 6},
        {"JSL", true, 0x30, 0, 0, {0x22, 0x00, 0x20, 0x00}, 8},
        {"JSR (abs,X)", true, 0x30, 0, 0, {0xFC, 0x00, 0x20}, 8},
        {"JMP (abs)", false, 0x30, 0, 0, {0x6C, 0x00, 0x20}, 5},
        {"JML [abs]", false, 0x30, 0, 0, {0xDC, 0x00, 0x20}, 6},
        {"RTS", false, 0x30, 0, 0, {0x60}, 6},
        {"RTL", true, 0x30, 0, 0, {0x6B}, 6},
        {"RTI emulation", false, 0x30, 0, 0, {0x40}, 6},
        {"RTI native", true, 0x30, 0, 0, {0x40}, 7},
        {"PEI", true, 0x30, 0, 0, {0xD4, 0x10}, 6},
        {"PER", true, 0x30, 0, 0, {0x62, 0x00, 0x00}, 6},
        {"PEA", true, 0x30, 0, 0, {0xF4, 0x00, 0x00}, 5},
        {"PLD", true, 0x30, 0, 0, {0x2B}, 5},
        {"XBA", true, 0x30, 0, 0, {0xEB}, 3},
        {"REP", true, 0x30, 0, 0, {0xC2, 0x00}, 3},
        {"(sr,S),Y", true, 0x30, 0, 0, {0xB3, 0x01}, 7},
        {"[dp],Y", true, 0x30, 0, 0, {0xB7, 0x10}, 6},
        {"(dp,X) 16-bit A", true, 0x10, 0, 0, {0xA1, 0x10}, 7},
        {"MVN one byte", true, 0x30, 0, 0, {0x54, 0x00, 0x00}, 7},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.mName);
        auto m = MakeMachine(0x02F0);
        std::copy(c.mCode.begin(), c.mCode.end(), m->mRAM + 0x02F0);
        m->Edit([&](QVCPUExecState& s) {
            if (c.mbNative) {
                s.mbEmulationFlag = false;
                s.mSH = 1;
            }
            s.mP = c.mP;
            s.mD = c.mD;
            s.mX = c.mX;
        });
        EXPECT_EQ(m->Step(), c.mCycles);
    }
}

// BRK in emulation mode: pushes PC+2 and P with B set, clears D and K, reads $FFFE/$FFFF.
TEST(CoProc65802Timing, BrkClearsKAndReadsTheBank0Vector) {
    auto m = MakeMachine();
    m->Load(0x0200, {0x5C, 0x00, 0x30, 0x05});  // JML $05:3000
    m->Load(0x3000, {0xF8, 0x00, 0xAA});         // SED BRK #$AA
    m->Load(0xFFFE, {0x00, 0x40});
    m->Step();
    m->Step();
    m->mLog.clear();
    EXPECT_EQ(m->Step(), 7u);
    const QVCPUExecState s = m->State();
    EXPECT_EQ(s.mPC, 0x4000);
    EXPECT_EQ(s.mK, 0);
    EXPECT_EQ(s.mP & 0x0C, 0x04);  // I set, D clear
    EXPECT_EQ(m->mRAM[0x01FF], 0x30);
    EXPECT_EQ(m->mRAM[0x01FE], 0x03);
    EXPECT_EQ(m->mRAM[0x01FD], 0x38);  // P as it was, with B (bit 4) set
    ASSERT_EQ(m->mLog.size(), 7u);
    EXPECT_EQ(m->mLog[5].mAddress, 0xFFFE);
    EXPECT_EQ(m->mLog[6].mAddress, 0xFFFF);
}

// ---- arithmetic -----------------------------------------------------------------------------

struct ArithCase {
    const char* mName;
    uint8 mOpcode;  // immediate form
    bool mbWide;
    uint8 mP;       // flags before (D, C)
    uint16 mA;
    uint16 mOperand;
    uint16 mResult;
    uint8 mFlags;   // N V Z C after
};

TEST(CoProc65802Arith, DecimalAndBinary) {
    const ArithCase cases[] = {
        {"8-bit SBC 0-0", 0xE9, false, 0x09, 0x00, 0x00, 0x00, 0x03},
        {"8-bit ADC 99+1", 0x69, false, 0x08, 0x99, 0x01, 0x00, 0x03},
        {"8-bit ADC 79+1: V", 0x69, false, 0x08, 0x79, 0x01, 0x80, 0xC0},
        {"8-bit SBC invalid digits as NMOS", 0xE9, false, 0x08, 0x00, 0x0F, 0x9A, 0x80},
        {"16-bit ADC 9999+1", 0x69, true, 0x08, 0x9999, 0x0001, 0x0000, 0x03},
        {"16-bit ADC 7999+1: V as the 8-bit form", 0x69, true, 0x08, 0x7999, 0x0001, 0x8000, 0xC0},
        {"16-bit SBC 1000-1", 0xE9, true, 0x09, 0x1000, 0x0001, 0x0999, 0x01},
        {"16-bit SBC 8000-1: V", 0xE9, true, 0x09, 0x8000, 0x0001, 0x7999, 0x41},
        {"16-bit binary ADC", 0x69, true, 0x00, 0x7FFF, 0x0001, 0x8000, 0xC0},
        {"16-bit binary SBC", 0xE9, true, 0x01, 0x0000, 0x0001, 0xFFFF, 0x80},
    };
    for (const ArithCase& c : cases) {
        SCOPED_TRACE(c.mName);
        auto m = MakeMachine();
        if (c.mbWide)
            m->Load(0x0200, {c.mOpcode, (uint8)c.mOperand, (uint8)(c.mOperand >> 8)});
        else
            m->Load(0x0200, {c.mOpcode, (uint8)c.mOperand});
        m->Edit([&](QVCPUExecState& s) {
            s.mbEmulationFlag = false;
            s.mP = (uint8)(c.mP | (c.mbWide ? 0x10 : 0x30));
            s.mA = (uint8)c.mA;
            s.mAH = (uint8)(c.mA >> 8);
        });
        EXPECT_EQ(m->Step(), c.mbWide ? 3u : 2u);
        const QVCPUExecState s = m->State();
        EXPECT_EQ(c.mbWide ? (s.mAH << 8) | s.mA : s.mA, c.mResult);
        EXPECT_EQ(s.mP & 0xC3, c.mFlags);
    }
}

// ---- history --------------------------------------------------------------------------------

TEST(CoProc65802History, RecordsBeginAfterTheInstructionInFlight) {
    auto m = MakeMachine();
    m->Load(0x0200, {0xA9, 0x42, 0xEB, 0x18, 0xFB, 0xEA, 0xEA});  // LDA #$42 XBA CLC XCE NOP NOP
    std::vector<QVCPUHistoryEntry> ring(QVCoProc65802::kHistoryLength);
    EXPECT_EQ(m->RunCycles(1), 0);  // in the middle of LDA
    m->mCore.SetHistoryBuffer(ring.data());
    EXPECT_EQ(m->RunCycles(1 + 3 + 2 + 2), 0);  // LDA, XBA, CLC, XCE
    EXPECT_EQ(m->mCore.GetHistoryCounter(), 3u);
    EXPECT_EQ(ring[0].mPC, 0x0202);
    EXPECT_EQ(ring[0].mOpcode[0], 0xEB);
    EXPECT_EQ(ring[0].mOpcode[1], 0x18);
    EXPECT_EQ(ring[0].mOpcode[3], 0xEA);
    EXPECT_EQ(ring[0].mA, 0x42);
    EXPECT_EQ(ring[0].mFlags, QVCPUHistoryEntry::kFlagEmulation);
    EXPECT_EQ(ring[0].mCycle, 3u);  // after its fetch at time 2
    EXPECT_EQ(ring[0].mEA, QVCPUHistoryEntry::kNoEffectiveAddress);
    EXPECT_EQ(ring[1].mA, 0x00);
    EXPECT_EQ(ring[1].mExt[0], 0x42);  // AH after XBA
    EXPECT_EQ(ring[1].mExt[3], 0x01);  // SH
    EXPECT_EQ(ring[2].mPC, 0x0204);

    EXPECT_EQ(m->RunCycles(2), 0);  // NOP, native now
    EXPECT_EQ(m->mCore.GetHistoryCounter(), 4u);
    EXPECT_EQ(ring[3].mFlags, 0);
    EXPECT_EQ(ring[3].mPC, 0x0205);

    // Detached: no more records, and the ring is left alone.
    m->mCore.SetHistoryBuffer(nullptr);
    EXPECT_EQ(m->RunCycles(2), 0);
    EXPECT_EQ(m->mCore.GetHistoryCounter(), 4u);
    EXPECT_EQ(m->State().mPC, 0x0207);
}

// ---- decode tables --------------------------------------------------------------------------

// With every switch on the tables fit, every program ends with its start operation, and the
// values 1, 2 and 3 occur only as start and history operations, which the core patches in place.
TEST(CoProc65802Decode, SwitchesAreCompiledIn) {
    auto tables = std::make_unique<QVCPUDecoderTables65816>();
    for (const bool history : {false, true}) {
        for (const bool breakpoints : {false, true}) {
            QVCPUDecoderGenerator65816 gen;
            gen.RebuildTables(*tables, false, history, breakpoints);
            ASSERT_LE(tables->mInsnHeapLength, QVCPUDecoderTables65816::kHeapSize);
            const uint8 end = breakpoints ? kStateStartInsnCheckBreak : kStateStartInsn;
            uint32 ends = 0, records = 0;
            for (uint32 i = 0; i < tables->mInsnHeapLength; ++i) {
                const uint8 op = tables->mInsnHeap[i];
                EXPECT_TRUE(op != (breakpoints ? kStateStartInsn : kStateStartInsnCheckBreak));
                ends += op == end;
                records += op == kStateAddHistory;
            }
            EXPECT_EQ(ends, 2580u);
            printf("[65802 tables] history %d, breakpoints %d: %u heap bytes\n", history, breakpoints,
                   tables->mInsnHeapLength);
            EXPECT_EQ(records, history ? 2560u : 0u);
            for (uint32 t = 0; t < 10; ++t) {
                const uint8* prog = tables->mInsnHeap + tables->mInsnOffsets[t][0xEA];
                EXPECT_EQ(prog[0], history ? kStateAddHistory : kStateWait);
            }
        }
    }
    QVCPUDecoderGenerator65816 gen;
    gen.RebuildTables(*tables, true, true, true);
    EXPECT_LE(tables->mInsnHeapLength, QVCPUDecoderTables65816::kHeapSize);
    EXPECT_EQ(tables->mInsnHeap[tables->mInsnOffsets[4][0x00] + 1], kStateBreakRequest);
}

// ---- public test programs -------------------------------------------------------------------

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

bool IsSelfLoop(const uint8* ram, uint16 pc) {
    const uint8 op = ram[pc];
    if (op == 0x4C)
        return (ram[(uint16)(pc + 1)] | (ram[(uint16)(pc + 2)] << 8)) == pc;
    return (op & 0x1F) == 0x10 && ram[(uint16)(pc + 1)] == 0xFE;
}

// Klaus Dormann's 6502 functional test in emulation mode, from plain RAM.
TEST(CoProc65802Functional, Dormann6502InEmulationMode) {
    const std::vector<uint8> image = LoadFile("6502_functional_test.bin");
    ASSERT_EQ(image.size(), 65536u);
    auto m = std::make_unique<Machine>();
    m->MapPlain();
    std::copy(image.begin(), image.end(), m->mRAM);
    m->mCore.ColdReset();
    m->Edit([](QVCPUExecState& s) { s.mPC = 0x0400; });

    sint32 trap = -1;
    uint32 last = 0xFFFFFFFF;
    for (uint32 total = 0; total < 120000000 && trap < 0; total += 100003) {
        m->RunCycles(100003);
        const uint16 pc = m->State().mPC;
        if (pc == last && IsSelfLoop(m->mRAM, pc))
            trap = pc;
        last = pc;
    }
    EXPECT_EQ(trap, 0x3469) << "stuck at $" << std::hex << trap << " (see the .lst file)";
}

// Bruce Clark's decimal test: the 65C02 build with the NMOS build's SBC result routine, which
// predicts the 65C816 (65C02 ADC and flags, NMOS SBC result for invalid digits).
TEST(CoProc65802Functional, DecimalInEmulationMode) {
    std::vector<uint8> image = LoadFile("65C02_decimal_test_allflags_at_0200.bin");
    const std::vector<uint8> nmos = LoadFile("6502_decimal_test_allflags_at_0200.bin");
    ASSERT_EQ(image.size(), 266u);
    ASSERT_EQ(nmos.size(), 258u);
    constexpr size_t kSubStart = 0xAB, kSubEnd = 0xC6;  // CPY #1 ... RTS
    ASSERT_EQ(nmos[kSubEnd - 1], 0x60);
    std::copy(nmos.begin() + kSubStart, nmos.begin() + kSubEnd, image.begin() + kSubStart);

    auto m = std::make_unique<Machine>();
    m->MapPlain();
    std::copy(image.begin(), image.end(), m->mRAM + 0x0200);
    m->mCore.ColdReset();
    m->Edit([](QVCPUExecState& s) { s.mPC = 0x0200; });

    static bool map[65536];
    map[0x024B] = true;  // done; on the 65C816 that byte is STP
    Handler h;
    m->mCore.SetBreakpointMap(map, &h);
    EXPECT_GT(m->RunCycles(100000000), 0);
    EXPECT_EQ(m->State().mPC, 0x024B);
    EXPECT_EQ(m->mRAM[0x000B], 0) << "a decimal ADC or SBC gave a wrong result or flag";
}

// ---- per-instruction vectors ----------------------------------------------------------------

uint32 Reg(const SingleStepState& state, const char* name) {
    const uint32* v = SingleStepReg(state, name);
    return v ? *v : 0;
}

// The 65C816 files with every address cut to 16 bits (the banks are random in the files, and
// the 65802 keeps them in its registers only). Tests whose bytes collide in 64 KB are skipped.
// Cycles in which the chip drives VDA or VPA must match exactly; an internal cycle may make no
// access or a read.
TEST(CoProc65802SingleStep, Files65816) {
    const char* folder = "singlestep-65816";
    auto m = std::make_unique<Machine>();
    m->mCore.ColdReset();

    uint32 files = 0, total = 0, used = 0, failed = 0;
    for (uint32 op = 0; op < 256; ++op) {
        for (const char* mode : {"e", "n"}) {
            char name[32];
            snprintf(name, sizeof name, "%02x.%s.json.gz", op, mode);
            const std::string path = SingleStepFilePath(folder, name);
            if (FILE* f = fopen(path.c_str(), "rb"))
                fclose(f);
            else
                continue;
            std::vector<SingleStepTest> list;
            std::string error;
            ASSERT_TRUE(LoadSingleStepTests(path.c_str(), list, error)) << path << ": " << error;
            ++files;

            for (const SingleStepTest& t : list) {
                ++total;
                bool clash = false;
                for (const auto* ram : {&t.initial.ram, &t.final.ram}) {
                    std::vector<std::pair<uint16, uint8>> bytes;
                    for (const SingleStepRamByte& b : *ram)
                        bytes.push_back({(uint16)b.address, b.value});
                    std::sort(bytes.begin(), bytes.end());
                    for (size_t i = 1; i < bytes.size(); ++i)
                        clash |= bytes[i].first == bytes[i - 1].first && bytes[i].second != bytes[i - 1].second;
                }
                if (clash)
                    continue;
                ++used;

                for (const SingleStepRamByte& b : t.initial.ram)
                    m->mRAM[b.address & 0xFFFF] = b.value;
                const SingleStepState& in = t.initial;
                m->Edit([&](QVCPUExecState& s) {
                    s.mPC = (uint16)Reg(in, "pc");
                    s.mA = (uint8)Reg(in, "a");
                    s.mAH = (uint8)(Reg(in, "a") >> 8);
                    s.mX = (uint8)Reg(in, "x");
                    s.mXH = (uint8)(Reg(in, "x") >> 8);
                    s.mY = (uint8)Reg(in, "y");
                    s.mYH = (uint8)(Reg(in, "y") >> 8);
                    s.mS = (uint8)Reg(in, "s");
                    s.mSH = (uint8)(Reg(in, "s") >> 8);
                    s.mP = (uint8)Reg(in, "p");
                    s.mD = (uint16)Reg(in, "d");
                    s.mB = (uint8)Reg(in, "dbr");
                    s.mK = (uint8)Reg(in, "pbr");
                    s.mbEmulationFlag = Reg(in, "e") != 0;
                });

                std::ostringstream err;
                m->mLog.clear();
                for (size_t i = 0; i < t.cycles.size(); ++i) {
                    const size_t before = m->mLog.size();
                    m->RunCycles(1);
                    const size_t made = m->mLog.size() - before;
                    const SingleStepCycle& c = t.cycles[i];
                    if (c.pins[0] == 'd' || c.pins[1] == 'p') {
                        const Access& a = m->mLog.back();
                        if (made != 1 || a.mAddress != (c.address & 0xFFFF) || a.mValue != (uint8)c.value ||
                            a.mbWrite != (c.kind == 'w'))
                            err << " cycle " << i << " differs;";
                    } else if (made > 1 || (made == 1 && m->mLog.back().mbWrite)) {
                        err << " internal cycle " << i << " made an access;";
                    }
                }
                const QVCPUExecState s = m->State();
                if (!s.mbAtInsnStep)
                    err << " more cycles than " << t.cycles.size() << ";";
                const SingleStepState& out = t.final;
                const auto check = [&](const char* what, uint32 got, uint32 want) {
                    if (got != want)
                        err << " " << what << "=" << std::hex << got << " expected " << want << std::dec << ";";
                };
                check("pc", s.mPC, Reg(out, "pc"));
                check("a", (uint32)(s.mAH << 8) | s.mA, Reg(out, "a"));
                check("x", (uint32)(s.mXH << 8) | s.mX, Reg(out, "x"));
                check("y", (uint32)(s.mYH << 8) | s.mY, Reg(out, "y"));
                check("s", (uint32)(s.mSH << 8) | s.mS, Reg(out, "s"));
                check("p", s.mP, Reg(out, "p"));
                check("d", s.mD, Reg(out, "d"));
                check("dbr", s.mB, Reg(out, "dbr"));
                check("pbr", s.mK, Reg(out, "pbr"));
                check("e", s.mbEmulationFlag, Reg(out, "e"));
                for (const SingleStepRamByte& b : out.ram)
                    check("ram", m->mRAM[b.address & 0xFFFF], b.value);
                if (!err.str().empty() && failed++ < 10)
                    ADD_FAILURE() << t.name << ":" << err.str() << Describe(m->mLog);

                for (const SingleStepRamByte& b : t.initial.ram)
                    m->mRAM[b.address & 0xFFFF] = 0;
                for (const Access& a : m->mLog)
                    m->mRAM[a.mAddress] = 0;
            }
        }
    }
    printf("[65802] %u files, %u tests, %u without collisions in 64 KB, %u failed\n", files, total, used, failed);
    EXPECT_EQ(files, 84u);
    EXPECT_GT(used, total * 95 / 100);
    EXPECT_EQ(failed, 0u);
}

// ---- against the main CPU's 65C816 ----------------------------------------------------------

// Seeded random memory run on both cores from the same state, instruction by instruction: the
// cycle count, every access the 65802 makes (the main CPU's internal cycles read the bus, the
// 65802's make no access), the registers after each instruction and the memory at the end.
TEST(CoProc65802Differential, RandomProgramsAgainstTheMainCPU) {
    std::set<uint32> executed;  // opcode | emulation << 8
    uint32 instructions = 0;
    for (uint32 seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        auto m = std::make_unique<Machine>();
        CPUTestSystem sys(true, QVCPUMode::k65C816);
        for (uint32 i = 0; i < 65536; ++i) {
            uint8 v = (uint8)rng();
            if (v == 0xCB || v == 0xDB)  // WAI, STP
                v = 0xEA;
            m->mRAM[i] = v;
            sys.mMem.mRAM[i] = v;
        }

        const bool native = seed % 2 == 0;
        uint8 p = (uint8)rng();
        const uint16 d = (seed % 4 == 0) ? (uint16)rng() : (uint16)(rng() & 0xFF00);
        const uint16 pc = (uint16)rng();
        uint8 regs[8];
        for (uint8& r : regs)
            r = (uint8)rng();
        if (!native || (p & 0x10))
            regs[3] = regs[5] = 0;
        m->mCore.ColdReset();
        m->Edit([&](QVCPUExecState& s) {
            s.mbEmulationFlag = !native;
            s.mP = p;
            s.mA = regs[0];
            s.mAH = regs[1];
            s.mX = regs[2];
            s.mXH = regs[3];
            s.mY = regs[4];
            s.mYH = regs[5];
            s.mS = regs[6];
            s.mSH = native ? regs[7] : 1;
            s.mD = d;
            s.mPC = pc;
        });
        QVCPUEmulator& cpu = sys.mCPU;
        cpu.SetEmulationFlag(false);
        cpu.SetP(p);
        cpu.SetA(regs[0]);
        cpu.SetAH(regs[1]);
        cpu.SetX(regs[2]);
        cpu.SetXH(regs[3]);
        cpu.SetY(regs[4]);
        cpu.SetYH(regs[5]);
        cpu.SetS(regs[6]);
        cpu.SetSH(native ? regs[7] : 1);
        cpu.SetD(d);
        cpu.SetB(0);
        cpu.SetK(0);
        cpu.SetEmulationFlag(!native);
        cpu.SetPC(pc);

        for (uint32 n = 0; n < 3000; ++n) {
            const uint16 at = cpu.GetPC();
            const uint8 opcode = sys.mMem.mRAM[at];
            const bool emulation = cpu.GetEmulationFlag();
            sys.mMem.mLog.clear();
            const uint32 cycles = sys.Step();
            if (!cycles)
                break;  // stored WAI/STP bytes: both would stay there
            ++instructions;
            executed.insert(opcode | (emulation ? 0x100 : 0));

            std::vector<Access> mine;
            std::vector<bool> idle;
            uint32 ran = 0;
            do {
                const size_t before = m->mLog.size();
                m->RunCycles(1);
                idle.push_back(m->mLog.size() == before);
                if (m->mLog.size() > before)
                    mine.push_back(m->mLog.back());
                ++ran;
            } while (ran < 1000 && !m->State().mbAtInsnStep);

            const std::vector<CPUTestAccess>& main = sys.mMem.mLog;
            bool same = ran == cycles && main.size() == cycles;
            for (size_t i = 0, k = 0; same && i < cycles; ++i) {
                if (idle[i]) {
                    same = !main[i].write;
                } else {
                    const Access& a = mine[k++];
                    same = a.mAddress == main[i].address && a.mValue == main[i].value && a.mbWrite == main[i].write;
                }
            }
            const QVCPUExecState s = m->State();
            same = same && s.mPC == cpu.GetPC() && s.mA == cpu.GetA() && s.mAH == cpu.GetAH() &&
                   s.mX == cpu.GetX() && s.mXH == cpu.GetXH() && s.mY == cpu.GetY() && s.mYH == cpu.GetYH() &&
                   s.mS == cpu.GetS() && s.mSH == cpu.GetSH() && s.mP == cpu.GetP() && s.mD == cpu.GetD() &&
                   s.mB == cpu.GetB() && s.mK == cpu.GetK() && s.mbEmulationFlag == cpu.GetEmulationFlag();
            if (!same) {
                std::ostringstream main65816;
                for (const CPUTestAccess& a : main) {
                    char buf[32];
                    snprintf(buf, sizeof buf, " %04X:%02X%c", a.address, a.value, a.write ? 'w' : 'r');
                    main65816 << buf;
                }
                FAIL() << "instruction " << n << ": opcode $" << std::hex << (int)opcode << " at $" << at
                       << (emulation ? " (emulation)" : " (native)") << "; 65802" << Describe(mine) << " in "
                       << std::dec << ran << " cycles; main" << main65816.str() << "; P " << std::hex
                       << (int)s.mP << "/" << (int)cpu.GetP() << " PC " << s.mPC << "/" << cpu.GetPC();
            }
        }
        EXPECT_EQ(0, memcmp(m->mRAM, sys.mMem.mRAM, 65536));
    }
    uint32 emu = 0, nat = 0;
    for (uint32 e : executed)
        (e & 0x100 ? emu : nat)++;
    printf("[65802 vs 65C816] %u instructions; %u opcodes seen in emulation mode, %u in native mode\n",
           instructions, emu, nat);
    EXPECT_GT(emu, 240u);
    EXPECT_GT(nat, 240u);
}

}  // namespace coproc65802_test
