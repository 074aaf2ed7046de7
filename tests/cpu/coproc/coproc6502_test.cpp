// The 6502 co-processor: its run loop on the device's scheduler, breakpoints, history, the
// execution-state exchange, resets, the SO input, the decode tables, the trace cache, and the
// public test programs and per-instruction vectors with every bus access seen through handler
// pages. The trace cache is checked by running the same code with and without it and comparing
// every device-visible access with its tick.
#include <support/testpaths.h>
#include "cpu/singlestep.h"

#include <core/logchannel.h>
#include <core/scheduler.h>
#include <cpu/coproc/coproc6502.h>
#include <cpu/coproc/coproc6502decode.h>
#include <cpu/coproc/coproc6502states.h>
#include <cpu/cpubreakpointhandler.h>
#include <cpu/cpuexecstate.h>
#include <cpu/cpuhistory.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace coproc6502_test {

using namespace QVCoProc6502States;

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

// A peripheral around the core: 64 KiB of RAM behind the core's tables and the device's
// scheduler. Pages are plain RAM, logged RAM (handler pages: every access is recorded with its
// tick), or ROM (traceable reads; writes go through a handler that records them and invalidates
// the trace cache, as a device must when memory behind traceable pages changes).
class Machine {
public:
    Machine(bool is65C02, bool traces) : mCore(is65C02, traces) {
        mReadNode.BindMethods<&Machine::Read, &Machine::DebugRead>(this);
        mWriteNode.BindMethod<&Machine::Write>(this);
        mRomWriteNode.BindMethod<&Machine::WriteRom>(this);
        View().Clear(mDummy, mDiscard);
        MapLogged(0, 256);
    }

    QVCoProcMemoryMapView View() { return mCore.GetMemoryMapView(); }
    void MapRAM(uint32 first, uint32 count) { View().SetMemory(first, count, mRAM + first * 256); }
    void MapLogged(uint32 first, uint32 count) {
        MapRAM(first, count);
        View().SetHandlers(first, count, mReadNode, mWriteNode);
    }
    void MapROM(uint32 first, uint32 count) {
        View().SetReadMemTraceable(first, count, mRAM + first * 256);
        View().SetWriteHandler(first, count, mRomWriteNode);
    }

    void Load(uint16 address, std::initializer_list<uint8> bytes) {
        for (uint8 b : bytes)
            mRAM[address++] = b;
    }

    // Runs n bus cycles, fewer when a breakpoint stops the core (then false).
    bool RunCycles(uint32 n) {
        mScheduler.SetStopTime(mScheduler.GetTick() + n + 1);
        return mCore.Run(mScheduler);
    }

    uint32 Tick() const { return mScheduler.GetTick(); }

    QVCPUExecState State() const {
        QVCPUExecState s;
        mCore.GetExecState(s);
        return s;
    }

    uint8 Read(uint32 a) {
        const uint8 v = mRAM[a];
        Record(a, v, false);
        return v;
    }
    uint8 DebugRead(uint32 a) { return mRAM[a]; }
    void Write(uint32 a, uint8 v) {
        Record(a, v, true);
        mRAM[a] = v;
    }
    void WriteRom(uint32 a, uint8 v) {
        Record(a, v, true);
        mRAM[a] = v;
        ++mRomWrites;
        mCore.InvalidateTraceCache();
    }

    void Record(uint32 a, uint8 v, bool write) {
        if (mbHashOnly) {
            const uint64 word = ((uint64)Tick() << 32) | (a << 9) | (v << 1) | (write ? 1 : 0);
            mHash = (mHash ^ word) * 1099511628211ull;
            ++mAccesses;
        } else {
            mLog.push_back({Tick(), (uint16)a, v, write});
        }
    }

    QVScheduler mScheduler;
    QVCoProc6502 mCore;
    QVCoProcReadMemNode mReadNode;
    QVCoProcWriteMemNode mWriteNode;
    QVCoProcWriteMemNode mRomWriteNode;
    alignas(256) uint8 mRAM[65536] = {};
    alignas(256) uint8 mDummy[256] = {};
    alignas(256) uint8 mDiscard[256] = {};
    std::vector<Access> mLog;
    bool mbHashOnly = false;
    uint64 mHash = 14695981039346656037ull;
    uint64 mAccesses = 0;
    uint32 mRomWrites = 0;
};

std::unique_ptr<Machine> MakeMachine(bool is65C02 = false, bool traces = false) {
    return std::make_unique<Machine>(is65C02, traces);
}

class BreakHandler final : public IQVCPUBreakpointHandler {
public:
    bool CheckBreakpoint(uint32 pc) override {
        mCalls.push_back(pc);
        return mbStop;
    }

    std::vector<uint32> mCalls;
    bool mbStop = true;
};

class SetByteEvent final : public IQVSchedulerCallback {
public:
    SetByteEvent(Machine& m, uint16 address, uint8 value) : mMachine(m), mAddress(address), mValue(value) {}
    void OnScheduledEvent(uint32) override {
        mFiredAt = mMachine.Tick();
        mLogSizeAtFire = mMachine.mLog.size();
        mMachine.mRAM[mAddress] = mValue;
    }

    Machine& mMachine;
    uint16 mAddress;
    uint8 mValue;
    uint32 mFiredAt = 0;
    size_t mLogSizeAtFire = 0;
};

// Enables the trace cache's log channel and keeps its messages.
class TraceLog {
public:
    TraceLog() {
        for (QVLogChannel* c = QVLogGetFirstChannel(); c; c = QVLogGetNextChannel(c)) {
            if (!strcmp(c->mpName, "CPUTRACE"))
                mpChannel = c;
        }
        if (mpChannel)
            mpChannel->mbEnabled = true;
        spLines = &mLines;
        QVLogSetWriteCallbacks(&Write, &WriteV);
    }
    ~TraceLog() {
        if (mpChannel)
            mpChannel->mbEnabled = false;
        QVLogSetWriteCallbacks(nullptr, nullptr);
        spLines = nullptr;
    }

    std::vector<std::string> Lines(const char* prefix) const {
        std::vector<std::string> out;
        for (const std::string& s : mLines) {
            if (!s.compare(0, strlen(prefix), prefix))
                out.push_back(s);
        }
        return out;
    }

    QVLogChannel* mpChannel = nullptr;
    std::vector<std::string> mLines;

private:
    static void Write(QVLogChannel*, const char* text) {
        if (spLines)
            spLines->push_back(text);
    }
    static void WriteV(QVLogChannel*, const char* format, va_list args) {
        char buf[256];
        vsnprintf(buf, sizeof buf, format, args);
        if (spLines)
            spLines->push_back(buf);
    }

    static inline std::vector<std::string>* spLines = nullptr;
};

// ---- run loop -------------------------------------------------------------------------------

TEST(CoProc6502Core, RunTicksOncePerBusCycleAndStopsAtTheStopTime) {
    auto m = MakeMachine();
    m->Load(0x0200, {0xEA, 0xEA, 0xEA, 0xEA, 0xEA});
    m->mCore.Jump(0x0200);
    const uint32 t0 = m->Tick();

    // An event due at t0 + 3 runs at the start of that tick's cycle, before its access.
    SetByteEvent ev(*m, 0x0300, 1);
    m->mScheduler.AddEvent(3, &ev, 1);

    m->mScheduler.SetStopTime(t0 + 6);
    EXPECT_TRUE(m->mCore.Run(m->mScheduler));
    EXPECT_EQ(m->Tick(), t0 + 5);
    const std::vector<Access> expected = {
        {t0 + 1, 0x0200, 0xEA, false}, {t0 + 2, 0x0201, 0xEA, false}, {t0 + 3, 0x0201, 0xEA, false},
        {t0 + 4, 0x0202, 0xEA, false}, {t0 + 5, 0x0202, 0xEA, false},
    };
    EXPECT_EQ(m->mLog, expected) << Describe(m->mLog);
    EXPECT_EQ(ev.mFiredAt, t0 + 3);
    EXPECT_EQ(ev.mLogSizeAtFire, 2u);

    // Again with the same stop time: nothing runs.
    EXPECT_TRUE(m->mCore.Run(m->mScheduler));
    EXPECT_EQ(m->Tick(), t0 + 5);
    EXPECT_EQ(m->mLog.size(), 5u);

    // One tick more runs exactly the next cycle.
    m->mScheduler.SetStopTime(t0 + 7);
    EXPECT_TRUE(m->mCore.Run(m->mScheduler));
    ASSERT_EQ(m->mLog.size(), 6u);
    EXPECT_EQ(m->mLog.back(), (Access{t0 + 6, 0x0203, 0xEA, false}));
}

// A jammed core spends its cycles without bus accesses but keeps the scheduler's events
// running; only a new PC gets it out.
TEST(CoProc6502Core, JamKeepsTimeRunning) {
    struct Case {
        bool mb65C02;
        uint8 mOpcode;
    };
    for (const Case c : {Case{false, 0x02}, Case{false, 0xF2}, Case{true, 0xCB}, Case{true, 0xDB}}) {
        SCOPED_TRACE(testing::Message() << "opcode $" << std::hex << (int)c.mOpcode);
        auto m = MakeMachine(c.mb65C02);
        m->Load(0x0200, {c.mOpcode, 0xEA});
        m->Load(0x0300, {0xA9, 0x42});
        m->mCore.Jump(0x0200);
        SetByteEvent ev(*m, 0x0400, 7);
        const uint32 t0 = m->Tick();
        m->mScheduler.AddEvent(50, &ev, 1);
        EXPECT_TRUE(m->RunCycles(1000));
        EXPECT_EQ(m->Tick(), t0 + 1000);
        EXPECT_EQ(ev.mFiredAt, t0 + 50);
        EXPECT_EQ(m->mLog, (std::vector<Access>{{t0 + 1, 0x0200, c.mOpcode, false}}));
        EXPECT_EQ(m->State().mPC, 0x0200);
        EXPECT_FALSE(m->State().mbAtInsnStep);

        // Operations after an instruction's last bus cycle run at the start of the next one.
        m->mCore.Jump(0x0300);
        m->RunCycles(3);
        EXPECT_EQ(m->mCore.GetA(), 0x42);
    }
}

// ---- breakpoints ----------------------------------------------------------------------------

TEST(CoProc6502Core, BreakpointsStopOnceAndResumeWithoutACountedCycleLost) {
    for (const bool traces : {false, true}) {
        SCOPED_TRACE(traces ? "with traces" : "tables");
        // E000: LDA #1; LDX #2; STA $0210; INX; JMP $E004
        const std::initializer_list<uint8> program = {0xA9, 0x01, 0xA2, 0x02, 0x8D, 0x10, 0x02,
                                                      0xE8, 0x4C, 0x04, 0xE0};
        auto ref = MakeMachine(false, traces);
        ref->Load(0xE000, program);
        ref->Load(0xFFFC, {0x00, 0xE0});
        ref->MapROM(0xE0, 1);
        ref->mCore.ColdReset();
        ref->mLog.clear();
        ref->RunCycles(40);

        auto m = MakeMachine(false, traces);
        m->Load(0xE000, program);
        m->Load(0xFFFC, {0x00, 0xE0});
        m->MapROM(0xE0, 1);
        bool map[65536] = {};
        map[0xE000] = true;
        BreakHandler handler;
        m->mCore.SetBreakpointMap(map, &handler);
        m->mCore.ColdReset();
        m->mLog.clear();

        // At the reset address: stops before any access, then runs it without asking again.
        const uint32 t0 = m->Tick();
        EXPECT_FALSE(m->RunCycles(40));
        EXPECT_TRUE(m->mLog.empty());
        EXPECT_EQ(handler.mCalls, (std::vector<uint32>{0xE000}));
        EXPECT_EQ(m->State().mPC, 0xE000);
        EXPECT_TRUE(m->State().mbAtInsnStep);

        m->mScheduler.SetStopTime(t0 + 41);
        EXPECT_TRUE(m->mCore.Run(m->mScheduler));
        EXPECT_EQ(handler.mCalls.size(), 1u);
        EXPECT_EQ(m->mLog, ref->mLog) << Describe(m->mLog) << "\nexpected" << Describe(ref->mLog);
        EXPECT_EQ(m->mCore.GetX(), ref->mCore.GetX());

        // In the loop: stops at STA every time round, once per visit.
        map[0xE004] = true;
        m->mCore.OnBreakpointsChanged(nullptr);
        EXPECT_FALSE(m->RunCycles(100));
        EXPECT_EQ(m->State().mPC, 0xE004);
        const uint8 x = m->mCore.GetX();
        EXPECT_FALSE(m->RunCycles(100));
        EXPECT_EQ(m->State().mPC, 0xE004);
        EXPECT_EQ(m->mCore.GetX(), (uint8)(x + 1));

        // Detached: runs freely again.
        m->mCore.SetBreakpointMap(nullptr, nullptr);
        EXPECT_TRUE(m->RunCycles(100));
    }
}

// ---- execution state, resets, SO ------------------------------------------------------------

TEST(CoProc6502Core, ExecStateExchange) {
    auto m = MakeMachine();
    // 0200: NOP; LDA #$12; LDA $0310; NOP
    m->Load(0x0200, {0xEA, 0xA9, 0x12, 0xAD, 0x10, 0x03, 0xEA});
    m->mRAM[0x0310] = 0x99;
    m->mCore.Jump(0x0200);

    m->RunCycles(2);
    QVCPUExecState s = m->State();
    EXPECT_EQ(s.mPC, 0x0200);  // the instruction that began last
    EXPECT_TRUE(s.mbAtInsnStep);
    EXPECT_TRUE(s.mbEmulationFlag);
    EXPECT_EQ(s.mAH | s.mXH | s.mYH | s.mSH | s.mB | s.mK | s.mD, 0);

    // The same PC leaves the running LDA alone; registers are taken over.
    m->RunCycles(3);
    s = m->State();
    EXPECT_EQ(s.mPC, 0x0203);
    EXPECT_EQ(s.mA, 0x12);
    EXPECT_FALSE(s.mbAtInsnStep);
    s.mX = 0x34;
    s.mP = 0x00;
    m->mCore.SetExecState(s);
    m->mLog.clear();
    m->RunCycles(3);
    ASSERT_EQ(m->mLog.size(), 3u);
    EXPECT_EQ(m->mLog[2].mAddress, 0x0310);
    EXPECT_EQ(m->mCore.GetA(), 0x99);
    EXPECT_EQ(m->mCore.GetX(), 0x34);
    EXPECT_EQ(m->mCore.GetP(), 0xB0);  // bits 4 and 5 forced, N from the load

    // Another PC: the next cycle fetches the opcode there, and a pending SO pulse is dropped.
    m->Load(0x0400, {0xEA});
    m->RunCycles(1);  // into the NOP
    s = m->State();
    s.mPC = 0x0400;
    m->mCore.SetOverflowRequest();
    m->mCore.SetExecState(s);
    m->mLog.clear();
    m->RunCycles(1);
    EXPECT_EQ(m->mLog.at(0).mAddress, 0x0400);
    EXPECT_EQ(m->mCore.GetP() & 0x40, 0);
}

TEST(CoProc6502Core, ColdAndWarmReset) {
    auto m = MakeMachine();
    m->Load(0xFFFC, {0x34, 0x12});
    QVCPUExecState s = m->State();
    s.mA = s.mX = s.mY = 0x55;
    s.mS = 0x80;
    s.mP = 0xFF;
    m->mCore.SetExecState(s);

    const uint32 t0 = m->Tick();
    m->mCore.WarmReset();
    EXPECT_EQ(m->Tick(), t0);  // no cycles
    EXPECT_EQ(m->mLog.size(), 2u);  // the vector through the handler's normal read
    EXPECT_EQ(m->State().mPC, 0x1234);
    EXPECT_EQ(m->mCore.GetP(), 0xF7);  // D cleared, I and the rest kept
    EXPECT_EQ(m->mCore.GetA(), 0x55);
    EXPECT_EQ(m->mCore.GetS(), 0x80);

    m->mCore.ColdReset();
    EXPECT_EQ(m->mCore.GetP(), 0x30);
    EXPECT_EQ(m->mCore.GetS(), 0xFF);
    EXPECT_EQ(m->mCore.GetA() | m->mCore.GetX() | m->mCore.GetY(), 0);
    EXPECT_EQ(m->mCore.GetPC(), 0x1234);
    m->mLog.clear();
    m->RunCycles(1);
    EXPECT_EQ(m->mLog.at(0).mAddress, 0x1234);
}

// The SO pin sets V at the next instruction start, before its opcode fetch; a BVC * loop in ROM
// (a trace) must see it too.
TEST(CoProc6502Core, SetOverflowInput) {
    for (const bool traces : {false, true}) {
        SCOPED_TRACE(traces ? "with traces" : "tables");
        auto m = MakeMachine(false, traces);
        // E000: CLV; NOP; BVC *; LDA #$77; JMP *
        m->Load(0xE000, {0xB8, 0xEA, 0x50, 0xFE, 0xA9, 0x77, 0x4C, 0x06, 0xE0});
        m->Load(0xF000, {0x4C, 0x00, 0xE0});
        m->MapROM(0xE0, 0x20);
        m->mCore.Jump(0xF000);

        m->RunCycles(3 + 2 + 1);  // JMP, CLV, first cycle of the NOP
        m->mCore.SetOverflowRequest();
        m->RunCycles(1);
        EXPECT_EQ(m->mCore.GetP() & 0x40, 0);
        m->RunCycles(1);  // the fetch of BVC
        EXPECT_EQ(m->mCore.GetP() & 0x40, 0x40);

        m->mCore.Jump(0xF000);
        m->RunCycles(200);
        EXPECT_EQ(m->State().mPC, 0xE002);
        m->mCore.SetOverflowRequest();
        m->RunCycles(20);
        EXPECT_EQ(m->mCore.GetA(), 0x77);
    }
}

// ---- history --------------------------------------------------------------------------------

// E000: LDA #$01; LDX #$02; LDY #$F0; STA ($80),Y; NOP; JMP $E000 -- entered from F000: JMP E000.
void LoadHistoryProgram(Machine& m) {
    m.Load(0xE000, {0xA9, 0x01, 0xA2, 0x02, 0xA0, 0xF0, 0x91, 0x80, 0xEA, 0x4C, 0x00, 0xE0});
    m.Load(0xF000, {0x4C, 0x00, 0xE0});
    m.Load(0x0080, {0x20, 0x02});
    m.MapROM(0xE0, 0x20);
}

TEST(CoProc6502Core, HistoryAttachAndDetachMidInstruction) {
    std::vector<QVCPUHistoryEntry> ringTables;
    for (const bool traces : {false, true}) {
        SCOPED_TRACE(traces ? "with traces" : "tables");
        auto m = MakeMachine(false, traces);
        LoadHistoryProgram(*m);
        m->mCore.Jump(0xF000);
        m->RunCycles(3 + 30);  // JMP, then the loop from the top at t0 + 4

        // Attach in the middle of LDA #1 (its fetch done): it writes no record.
        m->mCore.Jump(0xF000);
        m->RunCycles(4);
        std::vector<QVCPUHistoryEntry> ring(QVCoProc6502::kHistoryLength);
        memset(ring.data(), 0xAB, ring.size() * sizeof(QVCPUHistoryEntry));
        const uint32 fetchLDA = m->Tick();
        m->mCore.SetHistoryBuffer(ring.data());
        m->RunCycles(1 + 2 + 2 + 6 + 2 + 3 + 2);  // to the end of the next LDA
        ASSERT_EQ(m->mCore.GetHistoryCounter(), 6u);

        struct Expect {
            uint16 mPC;
            uint32 mCycleOffset;  // from the LDA's fetch
            uint8 mOpcode[3];
            uint32 mEA;
        };
        const Expect expected[6] = {
            {0xE002, 2, {0xA2, 0x02, 0xA0}, 0xFFFFFFFF},  {0xE004, 4, {0xA0, 0xF0, 0x91}, 0xFFFFFFFF},
            {0xE006, 6, {0x91, 0x80, 0xEA}, 0x0310},      {0xE008, 12, {0xEA, 0x4C, 0x00}, 0xFFFFFFFF},
            {0xE009, 14, {0x4C, 0x00, 0xE0}, 0xFFFFFFFF}, {0xE000, 17, {0xA9, 0x01, 0xA2}, 0xFFFFFFFF},
        };
        for (uint32 i = 0; i < 6; ++i) {
            const QVCPUHistoryEntry& e = ring[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(e.mPC, expected[i].mPC);
            EXPECT_EQ(e.mCycle, fetchLDA + expected[i].mCycleOffset);
            EXPECT_EQ(e.mUnhaltedCycle, e.mCycle);
            EXPECT_EQ(e.mOpcode[0], expected[i].mOpcode[0]);
            EXPECT_EQ(e.mOpcode[1], expected[i].mOpcode[1]);
            EXPECT_EQ(e.mOpcode[2], expected[i].mOpcode[2]);
            EXPECT_EQ(e.mEA, expected[i].mEA);
            EXPECT_EQ(e.mFlags, 0);
            EXPECT_EQ(e.mGlobalPCBase, 0u);
        }
        // Registers before the instruction.
        EXPECT_EQ(ring[1].mX, 0x02);
        EXPECT_EQ(ring[2].mY, 0xF0);
        EXPECT_EQ(ring[0].mA, 0x01);
        EXPECT_EQ(ring[0].mS, m->mCore.GetS());

        if (!traces)
            ringTables.assign(ring.begin(), ring.begin() + 6);
        else
            EXPECT_EQ(memcmp(ringTables.data(), ring.data(), 6 * sizeof(QVCPUHistoryEntry)), 0);

        // Detach in the middle of STA ($80),Y: nothing more is written.
        m->RunCycles(2 + 2 + 3);
        EXPECT_EQ(m->mCore.GetHistoryCounter(), 9u);
        const std::vector<QVCPUHistoryEntry> snapshot = ring;
        m->mCore.SetHistoryBuffer(nullptr);
        m->RunCycles(100);
        EXPECT_EQ(m->mCore.GetHistoryCounter(), 9u);
        EXPECT_EQ(memcmp(snapshot.data(), ring.data(), ring.size() * sizeof(QVCPUHistoryEntry)), 0);
        EXPECT_EQ(m->mRAM[0x0310], 0x01);
    }
}

// ---- decode tables --------------------------------------------------------------------------

TEST(CoProc6502Decode, SwitchesAreCompiledIn) {
    const auto endOf = [](const QVCPUDecoderTables6502& t, uint32 entry) {
        const uint8* p = t.GetProgram(entry);
        while (*p != kStateStartInsn && *p != kStateStartInsnCheckBreak)
            p += kQVCPUStateLen6502[*p];
        return *p;
    };

    auto tables = std::make_unique<QVCPUDecoderTables6502>();
    for (const bool c02 : {false, true}) {
        QVCPUDecoderGenerator6502 gen;
        gen.RebuildTables(*tables, false, false, false, c02, false);
        const uint32 plain = tables->mInsnHeapLength;
        uint32 jams = 0;
        for (uint32 op = 0; op < 256; ++op) {
            EXPECT_EQ(endOf(*tables, op), kStateStartInsn) << op;
            jams += tables->GetProgram(op)[0] == kStateJam;
        }
        EXPECT_EQ(jams, c02 ? 0u : 12u);

        gen.RebuildTables(*tables, false, true, true, c02, false);
        uint32 eaSteps = 0;
        for (uint32 op = 0; op < 256; ++op) {
            EXPECT_EQ(tables->GetProgram(op)[0], kStateAddHistory) << op;
            EXPECT_EQ(endOf(*tables, op), kStateStartInsnCheckBreak) << op;
        }
        for (uint32 i = 0; i < tables->mInsnHeapLength; ++i)
            eaSteps += tables->mInsnHeap[i] == kStateAddHistoryEA;
        EXPECT_EQ(tables->mInsnHeapLength, plain + 256 + eaSteps);
        EXPECT_LE(tables->mInsnHeapLength, QVCPUDecoderTables6502::kHeapSize);

        gen.RebuildTables(*tables, true, false, false, c02, true);
        EXPECT_EQ(tables->GetProgram(0x00)[0], kStateJam);  // break on BRK
        for (uint32 i = 0; i < tables->mInsnHeapLength; ++i)
            ASSERT_NE(tables->mInsnHeap[i], kStateJumpAddr) << i;

        printf("[%s] heap %u bytes, %u with history and breakpoints\n", c02 ? "65C02" : "6502", plain,
               plain + 256 + eaSteps);
    }
    EXPECT_EQ(kQVCPUStateLen6502[kStateTraceInsn], 6);
    EXPECT_EQ(kQVCPUStateLen6502[kStateTraceInsnHistory], 8);
    EXPECT_EQ(kQVCPUStateLen6502[kStateTraceBranch], 4);
    EXPECT_EQ(kQVCPUStateLen6502[kStateTraceJump], 5);
    EXPECT_EQ(kQVCPUStateLen6502[kStateReadData], 1);
}

// Attaching and detaching patch the core's heap in place: the in-flight instruction finishes as
// compiled and the next start rebuilds the tables.
TEST(CoProc6502Decode, CoreSwitchesPatchTheHeap) {
    auto m = MakeMachine();
    m->Load(0x0200, {0xEA, 0xEA, 0xEA, 0xEA});
    m->mCore.Jump(0x0200);
    const QVCPUDecoderTables6502& t = m->mCore.GetDecoderTables();

    std::vector<QVCPUHistoryEntry> ring(QVCoProc6502::kHistoryLength);
    m->RunCycles(1);
    m->mCore.SetHistoryBuffer(ring.data());
    EXPECT_EQ(t.GetProgram(0xEA)[1], kStateRegenerateTables);
    m->RunCycles(2);
    EXPECT_EQ(t.GetProgram(0xEA)[0], kStateAddHistory);
    // The record of the NOP fetched in the last cycle is written when the run stops.
    EXPECT_EQ(m->mCore.GetHistoryCounter(), 1u);
    m->RunCycles(1);
    EXPECT_EQ(m->mCore.GetHistoryCounter(), 1u);
    m->RunCycles(1);
    EXPECT_EQ(m->mCore.GetHistoryCounter(), 2u);

    bool map[65536] = {};
    BreakHandler handler;
    m->mCore.SetBreakpointMap(map, &handler);
    EXPECT_EQ(t.GetProgram(0xEA)[2], kStateStartInsnCheckBreak);
    m->mCore.SetBreakpointMap(nullptr, nullptr);
    EXPECT_EQ(t.GetProgram(0xEA)[2], kStateStartInsn);
}

// ---- trace cache ----------------------------------------------------------------------------

struct RunResult {
    std::vector<Access> mLog;
    uint8 mA, mX, mY, mS, mP;
    uint16 mPC, mInsnPC;
    bool mbAtInsnStep;

    bool operator==(const RunResult&) const = default;
};

// The state after a run, with access ticks counted from base. Inside an instruction PC is not
// compared: a trace moves it past the operands at the opcode cycle, the tables one by one.
RunResult Capture(Machine& m, uint32 base = 0) {
    std::vector<Access> log = m.mLog;
    for (Access& a : log)
        a.mTick -= base;
    const bool boundary = m.State().mbAtInsnStep;
    return {log,
            m.mCore.GetA(),
            m.mCore.GetX(),
            m.mCore.GetY(),
            m.mCore.GetS(),
            m.mCore.GetP(),
            boundary ? m.mCore.GetPC() : (uint16)0,
            m.mCore.GetInsnPC(),
            boundary};
}

std::string Describe(const RunResult& r) {
    char buf[96];
    snprintf(buf, sizeof buf, "A=%02X X=%02X Y=%02X S=%02X P=%02X PC=%04X insn=%04X boundary=%d", r.mA, r.mX, r.mY,
             r.mS, r.mP, r.mPC, r.mInsnPC, r.mbAtInsnStep);
    return buf + Describe(r.mLog);
}

// A polling loop in ROM sees a register change in the exact cycle: only instruction bytes are
// compiled, the register read stays a bus access.
TEST(CoProc6502Trace, PollingLoopSeesTheRegisterInTheExactCycle) {
    RunResult results[2];
    for (const bool traces : {false, true}) {
        TraceLog log;
        auto m = MakeMachine(false, traces);
        // E000: LDA $0200; BEQ $E000; STA $0201; JMP *
        m->Load(0xE000, {0xAD, 0x00, 0x02, 0xF0, 0xFB, 0x8D, 0x01, 0x02, 0x4C, 0x08, 0xE0});
        m->Load(0xF000, {0x4C, 0x00, 0xE0});
        m->MapROM(0xE0, 0x20);
        m->mCore.Jump(0xF000);
        SetByteEvent ev(*m, 0x0200, 0x80);
        const uint32 t0 = m->Tick();
        m->mScheduler.AddEvent(1001, &ev, 1);
        m->RunCycles(1200);
        results[traces] = Capture(*m, t0);
        EXPECT_EQ(m->mRAM[0x0201], 0x80);
        EXPECT_EQ(log.Lines("Creating trace").empty(), !traces);
    }
    EXPECT_EQ(results[0], results[1]) << Describe(results[0]) << "\n" << Describe(results[1]);
}

// Branches compiled into a trace: 2 cycles not taken, 3 taken within the page, 4 into another.
TEST(CoProc6502Trace, BranchTiming) {
    std::vector<QVCPUHistoryEntry> rings[2];
    for (const bool traces : {false, true}) {
        auto m = MakeMachine(false, traces);
        // E0F0: CLC; BCS +0; BCC +1; NOP; BCC $E10D ... E10D: JMP $E0F0
        m->Load(0xE0F0, {0x18, 0xB0, 0x00, 0x90, 0x01, 0xEA, 0x90, 0x15});
        m->Load(0xE10D, {0x4C, 0xF0, 0xE0});
        m->Load(0xF000, {0x4C, 0xF0, 0xE0});
        m->MapROM(0xE0, 0x20);
        rings[traces].resize(QVCoProc6502::kHistoryLength);
        m->mCore.SetHistoryBuffer(rings[traces].data());
        m->mCore.Jump(0xF000);
        m->RunCycles(3 + 14 * 3);
        ASSERT_GE(m->mCore.GetHistoryCounter(), 13u);
        const QVCPUHistoryEntry* e = rings[traces].data();
        const uint16 pcs[6] = {0xE0F0, 0xE0F1, 0xE0F3, 0xE0F6, 0xE10D, 0xE0F0};
        const uint32 cycles[5] = {2, 2, 3, 4, 3};
        for (uint32 lap = 0; lap < 2; ++lap) {
            for (uint32 i = 0; i < 5; ++i) {
                const uint32 n = 1 + lap * 5 + i;
                EXPECT_EQ(e[n].mPC, pcs[i]) << n;
                EXPECT_EQ(e[n + 1].mPC, pcs[i + 1]) << n;
                EXPECT_EQ(e[n + 1].mCycle - e[n].mCycle, cycles[i]) << n;
            }
        }
        rings[traces].resize(m->mCore.GetHistoryCounter());
    }
    ASSERT_EQ(rings[0].size(), rings[1].size());
    EXPECT_EQ(memcmp(rings[0].data(), rings[1].data(), rings[0].size() * sizeof(QVCPUHistoryEntry)), 0);
}

TEST(CoProc6502Trace, BreakpointInsideATraceFlushesIt) {
    TraceLog log;
    auto m = MakeMachine(false, true);
    // E000: INX; INY; NOP; NOP; JMP $E000
    m->Load(0xE000, {0xE8, 0xC8, 0xEA, 0xEA, 0x4C, 0x00, 0xE0});
    m->Load(0xF000, {0x4C, 0x00, 0xE0});
    m->MapROM(0xE0, 0x20);
    bool map[65536] = {};
    BreakHandler handler;
    m->mCore.SetBreakpointMap(map, &handler);
    m->mCore.Jump(0xF000);
    EXPECT_TRUE(m->RunCycles(200));
    EXPECT_EQ(log.Lines("Creating trace").size(), 1u);

    // An address no trace holds changes nothing.
    const uint16 elsewhere = 0xE800;
    map[elsewhere] = true;
    m->mCore.OnBreakpointsChanged(&elsewhere);
    EXPECT_TRUE(log.Lines("Flushing").empty());

    const uint16 inside = 0xE002;
    map[inside] = true;
    m->mCore.OnBreakpointsChanged(&inside);
    EXPECT_EQ(log.Lines("Flushing").size(), 1u);
    EXPECT_FALSE(m->RunCycles(200));
    EXPECT_EQ(m->State().mPC, 0xE002);
    EXPECT_EQ(handler.mCalls, (std::vector<uint32>{0xE002}));
    EXPECT_FALSE(m->RunCycles(200));
    EXPECT_EQ(handler.mCalls, (std::vector<uint32>{0xE002, 0xE002}));
}

// Runs code with and without traces and compares every logged access with its tick and the
// registers; returns the trace log of the run with traces.
template<class Setup>
std::vector<std::string> CompareWithTables(Setup setup, uint32 cycles) {
    RunResult results[2];
    std::vector<std::string> lines;
    for (const bool traces : {false, true}) {
        TraceLog log;
        auto m = MakeMachine(false, traces);
        setup(*m);
        m->RunCycles(cycles);
        results[traces] = Capture(*m);
        if (traces)
            lines = log.mLines;
    }
    EXPECT_EQ(results[0], results[1]) << Describe(results[0]) << "\n" << Describe(results[1]);
    return lines;
}

TEST(CoProc6502Trace, InstructionCrossingIntoAnUntraceablePageRunsFromTheTables) {
    const auto lines = CompareWithTables(
        [](Machine& m) {
            // E0FC: INX; LDA $0010 (its last byte in logged page E1); E101: JMP $E0FC
            m.Load(0xE0FC, {0xE8, 0xEA, 0xAD, 0x10, 0x00, 0x4C, 0xFC, 0xE0});
            m.Load(0xF000, {0x4C, 0xFC, 0xE0});
            m.MapROM(0xE0, 1);
            m.MapROM(0xF0, 1);
            m.mRAM[0x0010] = 0x3C;
            m.mCore.Jump(0xF000);
        },
        300);
    EXPECT_FALSE(lines.empty());
}

TEST(CoProc6502Trace, LongRunsEndAfter64InstructionsAndTracesLink) {
    const auto lines = CompareWithTables(
        [](Machine& m) {
            // E000: 16 NOPs falling into E010: 100 NOPs, then JMP $E010. F000: JMP $E010;
            // F003: JMP $E00A; F006: JMP $E000.
            memset(m.mRAM + 0xE000, 0xEA, 116);
            m.Load(0xE074, {0x4C, 0x10, 0xE0});
            m.Load(0xF000, {0x4C, 0x10, 0xE0, 0x4C, 0x0A, 0xE0, 0x4C, 0x00, 0xE0});
            m.MapROM(0xE0, 0x20);
            m.mCore.Jump(0xF000);
            m.RunCycles(700);
            m.mCore.Jump(0xF003);
            m.RunCycles(700);
            m.mCore.Jump(0xF006);
        },
        700);
    std::vector<std::string> created;
    for (const std::string& s : lines) {
        if (!s.compare(0, 14, "Creating trace"))
            created.push_back(s.substr(0, 23));
    }
    // E010 and, 64 NOPs on, E050; E00A compiles on past E010 (fewer than 8 instructions so far)
    // before it links; E000 links at E00A, whose instructions any trace may enter directly.
    EXPECT_EQ(created, (std::vector<std::string>{"Creating trace: PC=E010", "Creating trace: PC=E050",
                                                 "Creating trace: PC=E00A", "Creating trace: PC=E000"}));
}

// Stopping at any cycle and leaving the trace there (as the device does when it invalidates the
// cache) continues exactly as the tables would.
TEST(CoProc6502Trace, LeavingATraceAtAnyCycle) {
    const auto setup = [](Machine& m) {
        m.Load(0xE000, {
            0xA2, 0x05,        // LDX #$05
            0xA0, 0x20,        // LDY #$20
            0xBD, 0xF0, 0x02,  // LDA $02F0,X
            0xBD, 0xFE, 0x02,  // LDA $02FE,X (carry)
            0x99, 0x10, 0x03,  // STA $0310,Y
            0x20, 0x40, 0xE0,  // JSR $E040
            0xEE, 0x00, 0x03,  // INC $0300
            0xB1, 0x80,        // LDA ($80),Y (carry)
            0x48, 0x0A, 0x68,  // PHA; ASL A; PLA
            0x24, 0x81,        // BIT $81
            0x1B, 0x00, 0x03,  // SLO $0300,Y
            0xCA,              // DEX
            0xD0, 0xE4,        // BNE $E004
            0x4C, 0xF0, 0xE0,  // JMP $E0F0
        });
        m.Load(0xE040, {0x76, 0x84, 0x9F, 0xF0, 0x02, 0x60});  // ROR $84,X; SHA $02F0,Y; RTS
        m.Load(0xE0F0, {0x18, 0x90, 0x20});                    // CLC; BCC $E113
        m.Load(0xE113, {0x6C, 0xFF, 0xE1});                    // JMP ($E1FF): pointer high byte at $E100
        m.mRAM[0xE1FF] = 0x00;
        m.mRAM[0xE100] = 0xE0;
        m.Load(0x0080, {0xF0, 0x02, 0x00, 0x00, 0x81});
        m.Load(0xF000, {0x4C, 0x00, 0xE0});
        m.MapROM(0xE0, 0x20);
        m.mCore.Jump(0xF000);
    };

    constexpr uint32 kCycles = 420;
    auto ref = MakeMachine();
    setup(*ref);
    ref->RunCycles(kCycles);
    const RunResult expected = Capture(*ref);

    for (uint32 k = 1; k < kCycles; ++k) {
        for (const bool leave : {false, true}) {
            auto m = MakeMachine(false, true);
            setup(*m);
            m->RunCycles(k);
            if (leave)
                m->mCore.InvalidateTraceCache();
            m->RunCycles(kCycles - k);
            const RunResult got = Capture(*m);
            ASSERT_EQ(got, expected) << "split at " << k << (leave ? " leaving the trace" : "") << "\n"
                                     << Describe(got) << "\n" << Describe(expected);
        }
    }
}

// Attaching or detaching the history ring at any cycle gives the same records with traces as
// from the tables, also right after an opcode fetch: the tables write that instruction's record
// before the run stops there, as a trace writes it at the fetch itself.
TEST(CoProc6502Trace, HistorySwitchedAtAnyCycle) {
    constexpr uint32 kCycles = 120;
    // Two rings serve all 476 runs (a fresh 4 MB ring per run cost most of the test's time);
    // each run starts from zeroed records wherever it can write, at most one per cycle.
    std::unique_ptr<QVCPUHistoryEntry[]> rings[2] = {
        std::make_unique<QVCPUHistoryEntry[]>(QVCoProc6502::kHistoryLength),
        std::make_unique<QVCPUHistoryEntry[]>(QVCoProc6502::kHistoryLength)};
    for (const bool attach : {true, false}) {
        for (uint32 k = 1; k < kCycles; ++k) {
            uint32 counters[2];
            for (const bool traces : {false, true}) {
                auto m = MakeMachine(false, traces);
                LoadHistoryProgram(*m);
                m->mCore.Jump(0xF000);
                std::fill_n(rings[traces].get(), kCycles, QVCPUHistoryEntry{});
                if (!attach)
                    m->mCore.SetHistoryBuffer(rings[traces].get());
                m->RunCycles(k);
                m->mCore.SetHistoryBuffer(attach ? rings[traces].get() : nullptr);
                m->RunCycles(kCycles - k);
                counters[traces] = m->mCore.GetHistoryCounter();
            }
            const char* what = attach ? "attached" : "detached";
            ASSERT_EQ(counters[0], counters[1]) << what << " at " << k;
            ASSERT_LE(counters[0], kCycles) << what << " at " << k;
            ASSERT_EQ(memcmp(rings[0].get(), rings[1].get(), counters[0] * sizeof(QVCPUHistoryEntry)), 0)
                << what << " at " << k;
        }
    }
}

// A write to a traceable page invalidates the cache from inside the write handler, in the
// middle of a trace; the next call runs the new code.
TEST(CoProc6502Trace, InvalidatingFromAWriteHandler) {
    const auto lines = CompareWithTables(
        [](Machine& m) {
            // E000: JSR $E100; LDA #2; STA $E101; JSR $E100; JMP *   E100: LDX #1; RTS
            m.Load(0xE000, {0x20, 0x00, 0xE1, 0xA9, 0x02, 0x8D, 0x01, 0xE1, 0x20, 0x00, 0xE1, 0x4C, 0x0B, 0xE0});
            m.Load(0xE100, {0xA2, 0x01, 0x60});
            m.Load(0xF000, {0x4C, 0x00, 0xE0});
            m.MapROM(0xE0, 0x20);
            m.mCore.Jump(0xF000);
        },
        100);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Flushing trace cache\n"), lines.end());

    auto m = MakeMachine(false, true);
    m->Load(0xE000, {0x20, 0x00, 0xE1, 0xA9, 0x02, 0x8D, 0x01, 0xE1, 0x20, 0x00, 0xE1, 0x4C, 0x0B, 0xE0});
    m->Load(0xE100, {0xA2, 0x01, 0x60});
    m->Load(0xF000, {0x4C, 0x00, 0xE0});
    m->MapROM(0xE0, 0x20);
    m->mCore.Jump(0xF000);
    m->RunCycles(100);
    EXPECT_EQ(m->mCore.GetX(), 2);
    EXPECT_EQ(m->mRomWrites, 1u);
}

// A chain of 5,461 JMPs needs more trace space than there is: the cache is flushed and the
// next trace starts at the beginning of the trace space again.
TEST(CoProc6502Trace, FillingTheCacheFlushesIt) {
    const auto lines = CompareWithTables(
        [](Machine& m) {
            for (uint32 a = 0xC000; a + 3 <= 0x10000; a += 3) {
                const uint32 target = a + 6 <= 0x10000 ? a + 3 : 0xC000;
                m.Load((uint16)a, {0x4C, (uint8)target, (uint8)(target >> 8)});
            }
            m.MapROM(0xC0, 0x40);
            m.mCore.Jump(0xC000);
        },
        3 * 5461 + 100);
    std::vector<std::string> created;
    for (const std::string& s : lines) {
        if (!s.compare(0, 14, "Creating trace"))
            created.push_back(s);
    }
    const auto flush = std::find(lines.begin(), lines.end(), "Flushing trace cache\n");
    ASSERT_NE(flush, lines.end());
    ASSERT_NE(flush + 1, lines.end());
    const auto pointerOf = [](const std::string& s) { return s.substr(s.find("->")); };
    EXPECT_EQ(pointerOf(*(flush + 1)), pointerOf(created.at(0)));
    EXPECT_GT(created.size(), 5461u);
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

// JMP * or a branch to itself: how the functional tests report success and failure.
bool IsSelfLoop(const uint8* ram, uint16 pc) {
    const uint8 op = ram[pc];
    if (op == 0x4C)
        return (ram[(uint16)(pc + 1)] | (ram[(uint16)(pc + 2)] << 8)) == pc;
    return (op & 0x1F) == 0x10 && ram[(uint16)(pc + 1)] == 0xFE;
}

// Runs in slices until the core stays on a self loop; returns its address, or -1.
sint32 RunUntilTrap(Machine& m, uint64 budget) {
    constexpr uint32 kSlice = 100003;
    sint32 last = -1;
    for (uint64 total = 0; total < budget; total += kSlice) {
        m.RunCycles(kSlice);
        const uint16 pc = m.State().mPC;
        if (pc == last && IsSelfLoop(m.mRAM, pc))
            return pc;
        last = pc;
    }
    return -1;
}

// The NMOS functional test with its data pages (0-3) logged and the program pages as ROM, with
// and without traces: the same trap, and every data access at the same tick.
TEST(CoProc6502Functional, Dormann6502WithAndWithoutTraces) {
    const std::vector<uint8> image = LoadFile("6502_functional_test.bin");
    ASSERT_EQ(image.size(), 65536u);

    uint64 hashes[2] = {};
    uint64 accesses[2] = {};
    for (const bool traces : {false, true}) {
        auto m = MakeMachine(false, traces);
        std::copy(image.begin(), image.end(), m->mRAM);
        m->mbHashOnly = true;
        m->MapROM(0x04, 0xFC);
        m->mCore.Jump(0x0400);
        const uint32 t0 = m->Tick();
        const sint32 trap = RunUntilTrap(*m, 120000000);
        EXPECT_EQ(trap, 0x3469) << "stuck at $" << std::hex << trap << " (see the .lst file)";
        hashes[traces] = m->mHash;
        accesses[traces] = m->mAccesses;
        printf("[6502 functional, %s] trapped at $%04X; %u cycles run, %llu data accesses, %u ROM writes\n",
               traces ? "traces" : "tables", (unsigned)trap, m->Tick() - t0, (unsigned long long)m->mAccesses,
               m->mRomWrites);
    }
    EXPECT_EQ(accesses[0], accesses[1]);
    EXPECT_EQ(hashes[0], hashes[1]);
}

TEST(CoProc6502Functional, Dormann65C02Extended) {
    const std::vector<uint8> image = LoadFile("65C02_extended_opcodes_test.bin");
    ASSERT_EQ(image.size(), 65536u);
    auto m = MakeMachine(true, false);
    std::copy(image.begin(), image.end(), m->mRAM);
    m->MapRAM(0, 256);
    m->mCore.Jump(0x0400);
    const sint32 trap = RunUntilTrap(*m, 120000000);
    EXPECT_EQ(trap, 0x24F1) << "stuck at $" << std::hex << trap << " (see the .lst file)";
}

void RunDecimalTest(const char* file, bool is65C02) {
    const std::vector<uint8> image = LoadFile(file);
    ASSERT_FALSE(image.empty()) << file;
    auto m = MakeMachine(is65C02, false);
    std::copy(image.begin(), image.end(), m->mRAM + 0x0200);
    m->MapRAM(0, 256);
    QVCPUExecState s = m->State();
    s.mS = 0xFF;
    m->mCore.SetExecState(s);
    m->mCore.Jump(0x0200);

    // $024B would be executed next; on the NMOS part that byte is an undocumented opcode.
    static bool map[65536];
    map[0x024B] = true;
    BreakHandler handler;
    m->mCore.SetBreakpointMap(map, &handler);
    EXPECT_FALSE(m->RunCycles(100000000));
    EXPECT_EQ(m->State().mPC, 0x024B);
    EXPECT_EQ(m->mRAM[0x000B], 0) << "a decimal ADC or SBC gave a wrong result or flag";
}

TEST(CoProc6502Functional, DecimalNMOS) {
    RunDecimalTest("6502_decimal_test_allflags_at_0200.bin", false);
}

TEST(CoProc6502Functional, Decimal65C02) {
    RunDecimalTest("65C02_decimal_test_allflags_at_0200.bin", true);
}

// ---- per-instruction vectors ----------------------------------------------------------------

enum class Rule {
    kPlain,
    // JAM: the file lists two more reads and PC back on the opcode; the chip stops after the
    // fetch and stays there.
    kJam,
    // 65C02 $5C: eight cycles on the WDC and Rockwell parts; the file lists four.
    kC02Nop5C,
    // 65C02 ADC/SBC #imm in decimal mode: the extra cycle reads the effective-address latch,
    // which an immediate operand leaves undefined; only its direction is compared.
    kC02DecimalImm,
    // NMOS NOP abs and abs,X read their operand address like the loads they decode as; the
    // files omit that read.
    kNopAbs,
    // SHA/SHX/SHY/TAS from files that model page crossings wrongly: on a crossing the stored
    // value is the register AND (base high byte + 1) and also becomes the address high byte.
    kShx,
};

uint8 Reg(const SingleStepState& state, const char* name) {
    const uint32* v = SingleStepReg(state, name);
    return v ? (uint8)*v : 0;
}

struct Expected {
    std::vector<Access> mBus;  // ticks 0
    std::map<uint16, uint8> mRAM;
    uint16 mPC;
};

Expected MakeExpected(const SingleStepTest& t, Rule rule) {
    Expected e;
    std::map<uint16, uint8> initialRAM;
    for (const SingleStepRamByte& b : t.initial.ram)
        initialRAM[(uint16)b.address] = b.value;
    for (const SingleStepCycle& c : t.cycles)
        e.mBus.push_back({0, (uint16)c.address, (uint8)c.value, c.kind == 'w'});
    for (const SingleStepRamByte& b : t.final.ram)
        e.mRAM[(uint16)b.address] = b.value;
    const uint16 pc = (uint16)*SingleStepReg(t.initial, "pc");
    e.mPC = (uint16)*SingleStepReg(t.final, "pc");

    if (rule == Rule::kShx && e.mBus.size() >= 2 && e.mBus.back().mbWrite) {
        const uint8 opcode = initialRAM[pc];
        const Access& fixup = e.mBus[e.mBus.size() - 2];
        const uint8 hi = fixup.mAddress >> 8;
        const uint8 a = Reg(t.initial, "a"), x = Reg(t.initial, "x"), y = Reg(t.initial, "y");
        const uint8 reg = opcode == 0x9C ? y : opcode == 0x9E ? x : (uint8)(a & x);
        const uint8 value = reg & (uint8)(hi + 1);
        const bool crossed = (e.mBus.back().mAddress >> 8) != hi;
        const uint16 address = (uint16)(((crossed ? value : hi) << 8) | (fixup.mAddress & 0xFF));
        e.mBus.back() = {0, address, value, true};
        e.mRAM = initialRAM;
        e.mRAM[address] = value;
    }
    if (rule == Rule::kNopAbs && e.mBus.size() >= 3) {
        const uint16 base = (uint16)(e.mBus[1].mValue | (e.mBus[2].mValue << 8));
        const uint16 address = initialRAM[pc] == 0x0C ? base : (uint16)(base + Reg(t.initial, "x"));
        if (e.mBus.size() == 3 || e.mBus.back().mAddress != address)
            e.mBus.push_back({0, address, initialRAM.count(address) ? initialRAM[address] : (uint8)0, false});
    }
    if (rule == Rule::kJam) {
        e.mBus.resize(1);
        e.mPC = (uint16)(pc + 1);
    }
    return e;
}

void LoadRegisters(QVCoProc6502& core, const SingleStepState& s) {
    QVCPUExecState st;
    core.GetExecState(st);
    st.mA = Reg(s, "a");
    st.mX = Reg(s, "x");
    st.mY = Reg(s, "y");
    st.mS = Reg(s, "s");
    st.mP = Reg(s, "p");
    core.SetExecState(st);
}

void CheckRegisters(std::ostringstream& err, const QVCoProc6502& core, const SingleStepState& s) {
    const auto check = [&](const char* name, uint32 got, uint32 want) {
        if (got != want)
            err << " " << name << "=" << std::hex << got << " expected " << want << std::dec << ";";
    };
    check("a", core.GetA(), Reg(s, "a"));
    check("x", core.GetX(), Reg(s, "x"));
    check("y", core.GetY(), Reg(s, "y"));
    check("s", core.GetS(), Reg(s, "s"));
    // B exists only in pushed copies.
    check("p", core.GetP() & 0xEF, Reg(s, "p") & 0xEF);
}

// Runs one instruction with every page a logged handler page: the breakpoint map flags every
// address, so the run stops at the next instruction start.
class SingleStepper {
public:
    explicit SingleStepper(bool is65C02) : mpMachine(MakeMachine(is65C02, false)) {
        mpMap = std::make_unique<bool[]>(65536);
        std::fill(mpMap.get(), mpMap.get() + 65536, true);
        mpMachine->mCore.SetBreakpointMap(mpMap.get(), &mHandler);
    }

    std::string Run(const SingleStepTest& t, Rule rule) {
        Machine& m = *mpMachine;
        QVCoProc6502& core = m.mCore;
        for (const SingleStepRamByte& b : t.initial.ram)
            m.mRAM[b.address] = b.value;
        const uint16 pc = (uint16)*SingleStepReg(t.initial, "pc");
        core.Jump(pc);
        LoadRegisters(core, t.initial);
        m.mLog.clear();

        const Expected e = MakeExpected(t, rule);
        // After a breakpoint stop the cycle of the next start is already counted.
        const uint32 base = m.Tick() - (mbCycleCounted ? 1 : 0);
        const bool stopped = !m.RunCycles(64);
        mbCycleCounted = stopped;
        const uint32 cycles = m.Tick() - base - 1;

        std::ostringstream err;
        std::vector<Access> log = m.mLog;
        for (uint32 i = 0; i < log.size(); ++i) {
            if (log[i].mTick != base + 1 + i) {
                err << " access " << i << " not in cycle " << i << ";";
                break;
            }
            log[i].mTick = 0;
        }

        if (rule == Rule::kJam) {
            if (stopped)
                err << " did not jam;";
            if (m.State().mPC != pc)
                err << " reports PC " << std::hex << m.State().mPC << std::dec << ";";
        } else if (!stopped) {
            err << " did not reach the next instruction;";
        } else {
            const uint32 expectedCycles = rule == Rule::kC02Nop5C ? 8 : (uint32)e.mBus.size();
            if (cycles != expectedCycles)
                err << " " << cycles << " cycles instead of " << expectedCycles << ";";
        }

        std::vector<Access> expectedBus = e.mBus;
        if (rule == Rule::kC02Nop5C) {
            log.resize(std::min<size_t>(log.size(), 3));
            expectedBus.resize(3);
        }
        if (rule == Rule::kC02DecimalImm && (Reg(t.initial, "p") & 0x08) && log.size() == 3 &&
            expectedBus.size() == 3 && !log[2].mbWrite && !expectedBus[2].mbWrite)
            log[2] = expectedBus[2];
        if (log != expectedBus)
            err << " bus:" << Describe(log) << " expected" << Describe(expectedBus) << ";";

        if (core.GetPC() != e.mPC)
            err << " pc=" << std::hex << core.GetPC() << " expected " << e.mPC << std::dec << ";";
        CheckRegisters(err, core, t.final);
        for (const auto& [address, value] : e.mRAM) {
            if (m.mRAM[address] != value)
                err << " ram[" << address << "]=" << (int)m.mRAM[address] << " expected " << (int)value << ";";
        }

        for (const SingleStepRamByte& b : t.initial.ram)
            m.mRAM[b.address] = 0;
        for (const Access& a : m.mLog)
            m.mRAM[a.mAddress] = 0;
        return err.str();
    }

private:
    std::unique_ptr<Machine> mpMachine;
    std::unique_ptr<bool[]> mpMap;
    BreakHandler mHandler;
    bool mbCycleCounted = false;
};

// Runs one instruction with and without traces: its code pages are ROM, entered through a JMP
// placed in a page the test does not touch, and every other page is logged. Both runs must give
// the same accesses at the same ticks and the same registers, and match the file.
class TraceStepper {
public:
    TraceStepper() : mMachines{MakeMachine(false, false), MakeMachine(false, true)} {}

    std::string Run(const SingleStepTest& t, Rule rule) {
        const uint16 pc = (uint16)*SingleStepReg(t.initial, "pc");
        const Expected e = MakeExpected(t, rule);
        std::set<uint32> codePages;
        for (uint32 i = 0; i < 3; ++i)
            codePages.insert(((pc + i) & 0xFFFF) >> 8);
        std::set<uint32> used = codePages;
        for (const SingleStepRamByte& b : t.initial.ram)
            used.insert(b.address >> 8);
        for (const SingleStepRamByte& b : t.final.ram)
            used.insert(b.address >> 8);
        for (const SingleStepCycle& c : t.cycles)
            used.insert(c.address >> 8);
        for (const Access& a : e.mBus)
            used.insert(a.mAddress >> 8);
        for (const auto& [address, value] : e.mRAM)
            used.insert(address >> 8);
        uint32 jmpPage = 0x10;
        while (used.count(jmpPage))
            ++jmpPage;
        const uint16 jmp = (uint16)(jmpPage << 8);

        RunResult results[2][2];
        std::ostringstream err;
        for (const bool traces : {false, true}) {
            Machine& m = *mMachines[traces];
            m.MapLogged(0, 256);
            for (uint32 page : codePages)
                m.MapROM(page, 1);
            m.MapRAM(jmpPage, 1);
            m.mCore.InvalidateTraceCache();
            for (const SingleStepRamByte& b : t.initial.ram)
                m.mRAM[b.address] = b.value;
            m.Load(jmp, {0x4C, (uint8)pc, (uint8)(pc >> 8)});
            m.mCore.Jump(jmp);
            LoadRegisters(m.mCore, t.initial);
            m.mLog.clear();

            // After its last bus cycle the instruction's remaining operations run at the start
            // of the next cycle, with the next instruction's opcode fetch.
            const uint32 t0 = m.Tick();
            m.RunCycles(3 + (uint32)e.mBus.size());
            results[traces][0] = Capture(m, t0);
            m.RunCycles(1);
            results[traces][1] = Capture(m, t0);

            if (traces) {
                CheckRegisters(err, m.mCore, t.final);
                for (const auto& [address, value] : e.mRAM) {
                    if (m.mRAM[address] != value)
                        err << " ram[" << address << "]=" << (int)m.mRAM[address] << " expected " << (int)value << ";";
                }
                if (m.mCore.GetInsnPC() != e.mPC)
                    err << " next pc=" << std::hex << m.mCore.GetInsnPC() << " expected " << e.mPC << std::dec << ";";
                std::vector<Access> visible;
                for (const Access& a : e.mBus) {
                    if (a.mbWrite || !codePages.count(a.mAddress >> 8))
                        visible.push_back(a);
                }
                std::vector<Access> log = results[1][0].mLog;
                for (Access& a : log)
                    a.mTick = 0;
                if (log != visible)
                    err << " bus:" << Describe(log) << " expected" << Describe(visible) << ";";
            }

            for (const SingleStepRamByte& b : t.initial.ram)
                m.mRAM[b.address] = 0;
            for (const Access& a : m.mLog)
                m.mRAM[a.mAddress] = 0;
            m.Load(jmp, {0, 0, 0});
        }
        for (uint32 i = 0; i < 2; ++i) {
            if (results[0][i] != results[1][i])
                err << " with traces: " << Describe(results[1][i]) << " without: " << Describe(results[0][i]) << ";";
        }
        return err.str();
    }

private:
    std::unique_ptr<Machine> mMachines[2];
};

struct FolderResult {
    uint32 mFiles = 0;
    uint32 mTests = 0;
    uint32 mPassed = 0;
    std::map<uint32, std::pair<uint32, uint32>> mPerOpcode;  // passed, total

    void Add(const FolderResult& r) {
        mFiles += r.mFiles;
        mTests += r.mTests;
        mPassed += r.mPassed;
        mPerOpcode.insert(r.mPerOpcode.begin(), r.mPerOpcode.end());
    }
};

void PrintSummary(const char* label, const FolderResult& r) {
    printf("[%s] %u files, %u of %u tests pass\n", label, r.mFiles, r.mPassed, r.mTests);
    std::string line;
    uint32 n = 0;
    for (const auto& [op, counts] : r.mPerOpcode) {
        char buf[32];
        if (counts.first == counts.second)
            snprintf(buf, sizeof buf, "%02X:%u ", op, counts.first);
        else
            snprintf(buf, sizeof buf, "%02X:%u/%u ", op, counts.first, counts.second);
        line += buf;
        if (++n % 16 == 0) {
            printf("  %s\n", line.c_str());
            line.clear();
        }
    }
    if (!line.empty())
        printf("  %s\n", line.c_str());
}

// Runs every test of a folder (every stride-th with stride > 1) through run, leaving out the
// JAM opcodes if asked.
template<class RunFn>
FolderResult RunFolder(const char* folder, Rule (*ruleFor)(uint32 opcode), uint32 stride, RunFn run,
                       bool skipJams = false) {
    FolderResult result;
    for (uint32 op = 0; op < 256; ++op) {
        if (skipJams && ruleFor(op) == Rule::kJam)
            continue;
        const std::string path = SingleStepPath(folder, op);
        if (FILE* f = fopen(path.c_str(), "rb"))
            fclose(f);
        else
            continue;

        std::vector<SingleStepTest> tests;
        std::string error;
        if (!LoadSingleStepTests(path.c_str(), tests, error)) {
            ADD_FAILURE() << path << ": " << error;
            continue;
        }

        ++result.mFiles;
        auto& counts = result.mPerOpcode[op];
        uint32 reported = 0;
        for (uint32 i = 0; i < tests.size(); i += stride) {
            const std::string why = run(tests[i], ruleFor(op));
            ++counts.second;
            if (why.empty())
                ++counts.first;
            else if (reported++ < 3)
                ADD_FAILURE() << folder << " " << tests[i].name << ":" << why;
        }
        result.mTests += counts.second;
        result.mPassed += counts.first;
    }
    return result;
}

bool IsJam(uint32 op) {
    return (op & 0x0F) == 0x02 && op != 0x82 && op != 0xA2 && op != 0xC2 && op != 0xE2;
}

Rule NMOSRule(uint32 op) {
    if (IsJam(op))
        return Rule::kJam;
    if (op == 0x0C || (op & 0x1F) == 0x1C)
        return Rule::kNopAbs;
    return Rule::kPlain;
}

Rule ShxRule(uint32) {
    return Rule::kShx;
}

TEST(CoProc6502SingleStep, NMOS6502AllOpcodes) {
    SingleStepper stepper(false);
    const auto run = [&](const SingleStepTest& t, Rule rule) { return stepper.Run(t, rule); };
    FolderResult r = RunFolder("singlestep-6502", NMOSRule, 1, run);
    r.Add(RunFolder("unreliable-6502", ShxRule, 1, run));
    PrintSummary("co-processor 6502", r);
    EXPECT_EQ(r.mFiles, 256u);
    EXPECT_EQ(r.mPassed, r.mTests);
}

TEST(CoProc6502SingleStep, WDC65C02AllOpcodes) {
    SingleStepper stepper(true);
    const FolderResult r = RunFolder(
        "singlestep-65c02",
        [](uint32 op) {
            if (op == 0x5C)
                return Rule::kC02Nop5C;
            if (op == 0x69 || op == 0xE9)
                return Rule::kC02DecimalImm;
            return Rule::kPlain;
        },
        1, [&](const SingleStepTest& t, Rule rule) { return stepper.Run(t, rule); });
    PrintSummary("co-processor 65C02", r);
    EXPECT_EQ(r.mFiles, 254u);  // WAI and STP have no files
    EXPECT_EQ(r.mPassed, r.mTests);
}

// JMP (abs) with its pointer at the end of a page ($10FF), in the files' format. The NMOS part
// takes the high byte from the start of the same page ($1000). The 65C02 carries into the next
// page ($1100), and its fifth cycle first puts out the low byte + 1 without the carry ($1000).
constexpr char kJmpIndirectPageEnd[] = R"([
  {"name": "6c ff 10 nmos",
   "initial": {"pc": 768, "s": 253, "a": 1, "x": 2, "y": 3, "p": 36,
               "ram": [[768, 108], [769, 255], [770, 16], [4351, 52], [4096, 86], [4352, 18]]},
   "final": {"pc": 22068, "s": 253, "a": 1, "x": 2, "y": 3, "p": 36, "ram": []},
   "cycles": [[768, 108, "read"], [769, 255, "read"], [770, 16, "read"], [4351, 52, "read"],
              [4096, 86, "read"]]},
  {"name": "6c ff 10 65c02",
   "initial": {"pc": 768, "s": 253, "a": 1, "x": 2, "y": 3, "p": 36,
               "ram": [[768, 108], [769, 255], [770, 16], [4351, 52], [4096, 86], [4352, 18]]},
   "final": {"pc": 4660, "s": 253, "a": 1, "x": 2, "y": 3, "p": 36, "ram": []},
   "cycles": [[768, 108, "read"], [769, 255, "read"], [770, 16, "read"], [4351, 52, "read"],
              [4096, 86, "read"], [4352, 18, "read"]]}
])";

TEST(CoProc6502SingleStep, JmpIndirectWithThePointerAtAPageEnd) {
    std::vector<SingleStepTest> tests;
    std::string error;
    ASSERT_TRUE(ParseSingleStepTests(kJmpIndirectPageEnd, sizeof kJmpIndirectPageEnd - 1, tests, error)) << error;
    ASSERT_EQ(tests.size(), 2u);
    for (const bool is65C02 : {false, true}) {
        SingleStepper stepper(is65C02);
        const SingleStepTest& t = tests[is65C02];
        EXPECT_EQ(stepper.Run(t, Rule::kPlain), "") << t.name;
    }
}

// Every eighth vector of every NMOS opcode but the JAMs, run from a trace and from the tables.
TEST(CoProc6502SingleStep, NMOS6502SampleFromTraces) {
    TraceStepper stepper;
    const auto run = [&](const SingleStepTest& t, Rule rule) { return stepper.Run(t, rule); };
    FolderResult r = RunFolder("singlestep-6502", NMOSRule, 8, run, true);
    r.Add(RunFolder("unreliable-6502", ShxRule, 8, run));
    EXPECT_EQ(r.mFiles, 244u);
    PrintSummary("co-processor 6502 from traces", r);
    EXPECT_EQ(r.mPassed, r.mTests);
}

}  // namespace coproc6502_test
