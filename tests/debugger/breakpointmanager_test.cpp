// The breakpoint manager over a whole machine running small kernels: index allocation, the
// CPU's per-address flags, the hits each kind of breakpoint raises and the stop they end with,
// the trap layers on watched pages, and a peripheral target's breakpoint interface.
#include <debugger/breakpointmanager.h>

#include <base/event.h>
#include <cpu/cpuconsole.h>
#include <cpu/cpu.h>
#include <cpu/debugtarget.h>
#include <machine/headlessmachine.h>
#include <machine/memorymanager.h>
#include <machine/simeventmanager.h>
#include <machine/simulator.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace breakpointmanager_test {

// Addresses in bpprog.s.
constexpr uint16 kLoopReadFar = 0xC003;  // LDA $0610
constexpr uint16 kLoopStaColbk = 0xC009;
constexpr uint16 kLoopNop = 0xC012;
constexpr uint16 kInitCopy = 0xC022;  // LDA dl,X: nine passes, once

struct Hit {
    uint32 mIndex, mTarget, mAddress;
    uint8 mValue;
    bool mbWrite;
    bool operator==(const Hit&) const = default;
};

class Listener {
public:
    explicit Listener(QVBreakpointManager& bpm) {
        mDelegate.Bind(this, &Listener::OnHit);
        bpm.HitEvent().Add(mDelegate);
    }

    // Answers each hit: break, and break silently.
    std::function<void(QVBreakpointEvent&)> mPolicy = [](QVBreakpointEvent& e) { e.mbBreak = true; };
    std::vector<Hit> mHits;

private:
    void OnHit(QVBreakpointManager*, QVBreakpointEvent* e) {
        mHits.push_back({e->mIndex, e->mTargetIndex, e->mAddress, e->mValue, e->mbWrite});
        mPolicy(*e);
    }

    KQDelegate mDelegate;
};

class EventLog final : public IQVSimulatorCallback {
public:
    // The stops only: resume, pause and frame events come with every run.
    void OnSimulatorEvent(QVSimulatorEvent event) override {
        if (event >= kQVSimEvent_CPUSingleStep && event <= kQVSimEvent_VerifierFailure)
            mEvents.push_back((uint32)event);
    }
    std::vector<uint32> mEvents;
};

class BreakpointManagerTest : public ::testing::Test {
protected:
    void Start(const char* rom) {
        mRom = QVTestReadFile(QVTestBuildPath(std::string("tests/roms/") + rom));
        ASSERT_EQ(mRom.size(), 0x4000u);
        QVHeadlessMachine::Config c;
        c.mpKernel = mRom.data();
        c.mKernelSize = mRom.size();
        mpMachine = std::make_unique<QVHeadlessMachine>(c);
        QVSimulator& sim = mpMachine->Sim();
        mBPM.Init(&sim.GetCPU(), sim.GetMemoryManager(), &sim);
        mBPM.AttachTarget(0, nullptr);
        sim.GetEventManager()->AddCallback(&mLog);
        mpListener = std::make_unique<Listener>(mBPM);
    }

    void TearDown() override {
        if (mpMachine) {
            mpMachine->Sim().GetEventManager()->RemoveCallback(&mLog);
            mBPM.Shutdown();
        }
    }

    QVCPUEmulator& CPU() { return mpMachine->Sim().GetCPU(); }

    // Runs until the machine stops (true) or the frames are used up (false).
    bool RunToStop(uint32 frames = 4) {
        mLog.mEvents.clear();
        mpListener->mHits.clear();
        mpMachine->Sim().Resume();
        return !mpMachine->RunFrames(frames);
    }

    std::string LayerDump() {
        std::string text;
        QVConsoleSetOutput([&](const char* s) { text += s; });
        mpMachine->Sim().GetMemoryManager()->DumpStatus();
        QVConsoleSetOutput({});
        std::string lines;
        size_t pos = 0;
        while ((pos = text.find("Memory access breakpoint", pos)) != std::string::npos) {
            const size_t begin = text.rfind('\n', pos) + 1;
            lines += text.substr(begin, text.find('\n', pos) - begin) + "\n";
            ++pos;
        }
        return lines;
    }

    std::vector<uint8> mRom;
    std::unique_ptr<QVHeadlessMachine> mpMachine;
    QVBreakpointManager mBPM;
    EventLog mLog;
    std::unique_ptr<Listener> mpListener;
};

TEST_F(BreakpointManagerTest, IndicesStartAtOneAndTheLowestFreeIsReused) {
    Start("bpprog.rom");
    EXPECT_EQ(mBPM.SetAtPC(0, 0x2000), 1u);
    EXPECT_EQ(mBPM.SetAccessBP(0x600, true, false), 2u);
    EXPECT_EQ(mBPM.SetInsnBP(0), 3u);
    EXPECT_TRUE(mBPM.Clear(1));
    EXPECT_FALSE(mBPM.Clear(1));
    EXPECT_FALSE(mBPM.Clear(0));
    EXPECT_FALSE(mBPM.Clear(9));
    EXPECT_EQ(mBPM.SetAccessRangeBP(0xFFFFF0, 0x100, false, true), 1u);
    EXPECT_EQ(mBPM.AllocBreakpoint(), 4u);

    QVBreakpointInfo info{};
    EXPECT_FALSE(mBPM.GetInfo(0, info));
    EXPECT_FALSE(mBPM.GetInfo(4, info));  // allocated but never set: free
    ASSERT_TRUE(mBPM.GetInfo(1, info));
    EXPECT_EQ(info.mAddress, 0xFFFFF0u);
    EXPECT_EQ(info.mLength, 0x10u);  // clamped at the end of the 24-bit space
    EXPECT_TRUE(info.mbBreakOnWrite);
    EXPECT_FALSE(info.mbBreakOnRead);
    ASSERT_TRUE(mBPM.GetInfo(3, info));
    EXPECT_TRUE(info.mbBreakOnInsn);
    EXPECT_FALSE(info.mbBreakOnPC);

    kqfastvector<uint32> list{99};
    mBPM.GetAll(list);
    EXPECT_EQ(std::vector<uint32>(list.begin(), list.end()), (std::vector<uint32>{99, 1, 2, 3}));
    mBPM.GetAtAccessAddress(0x600, list);
    EXPECT_EQ(std::vector<uint32>(list.begin(), list.end()), (std::vector<uint32>{2}));
    mBPM.GetAtAccessAddress(0x601, list);
    EXPECT_TRUE(list.empty());

    // A length of 0 watches one byte.
    const uint32 one = mBPM.SetAccessRangeBP(0x5FF, 0, true, false);
    ASSERT_TRUE(mBPM.GetInfo(one, info));
    EXPECT_EQ(info.mLength, 1u);
    const std::string layers = LayerDump();
    EXPECT_NE(layers.find("000500-0005FF"), std::string::npos) << layers;
    EXPECT_EQ(layers.find("000400-"), std::string::npos) << layers;
}

TEST_F(BreakpointManagerTest, PCBreakpointsStopBeforeTheInstructionInTheOrderSet) {
    Start("bpprog.rom");
    const uint32 a = mBPM.SetAtPC(0, kLoopNop);
    const uint32 b = mBPM.SetAtPC(0, kLoopNop);
    const uint32 elsewhere = mBPM.SetAtPC(0, 0x1C012);  // same low 16 bits, bank 1
    EXPECT_TRUE(CPU().IsBreakpointSet(kLoopNop));

    kqfastvector<uint32> list;
    mBPM.GetAtPC(0, kLoopNop, list);
    EXPECT_EQ(std::vector<uint32>(list.begin(), list.end()), (std::vector<uint32>{a, b}));

    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(CPU().GetPC(), kLoopNop);
    EXPECT_EQ(mpListener->mHits, (std::vector<Hit>{{a, 0, kLoopNop, 0, false}, {b, 0, kLoopNop, 0, false}}));
    EXPECT_EQ(mLog.mEvents, std::vector<uint32>{kQVSimEvent_CPUPCBreakpoint});
    const uint8 passes = mpMachine->Peek(0x601);

    // Clearing one keeps the flag; the stop comes one pass later, before the same NOP.
    EXPECT_TRUE(mBPM.Clear(a));
    EXPECT_TRUE(CPU().IsBreakpointSet(kLoopNop));
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(CPU().GetPC(), kLoopNop);
    EXPECT_EQ(mpMachine->Peek(0x601), (uint8)(passes + 1));
    EXPECT_EQ(mpListener->mHits, (std::vector<Hit>{{b, 0, kLoopNop, 0, false}}));

    // A silent break stops with the suspend event, which no listener hears; no break runs on.
    mpListener->mPolicy = [](QVBreakpointEvent& e) { e.mbBreak = e.mbSilentBreak = true; };
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(CPU().GetPC(), kLoopNop);
    EXPECT_TRUE(mLog.mEvents.empty());
    mpListener->mPolicy = [](QVBreakpointEvent&) {};
    EXPECT_FALSE(RunToStop(1));
    EXPECT_FALSE(mpListener->mHits.empty());

    EXPECT_TRUE(mBPM.Clear(b));
    EXPECT_TRUE(mBPM.Clear(elsewhere));
    EXPECT_FALSE(CPU().IsBreakpointSet(kLoopNop));
}

// While PC breakpoints are the only debugging aid the CPU runs on through its fast paths, which
// look for them at each opcode fetch (whole instructions keep off the pages that hold one), and
// reads of addresses a read breakpoint's page does not watch go past its trap. The same runs with
// the instruction history on, which sends every access through the full instance, must stop at
// the same instructions in the same cycles.
TEST_F(BreakpointManagerTest, BreakpointsStopWhereTheFullInstanceStops) {
    struct Case {
        const char* what;
        std::vector<uint16> at, reads;
        uint32 framesBefore;  // run first with only the hundred breakpoints elsewhere
    };
    const Case cases[] = {
        {"one in the loop", {kLoopNop}, {}, 0},
        {"in the start-up copy and in the loop", {kInitCopy, kLoopStaColbk}, {}, 0},
        {"one in the loop, set after two frames", {kLoopReadFar}, {}, 2},
        // The CPU reads past a read breakpoint's trap where it does not watch the address.
        {"a read watched, on a page read elsewhere", {}, {0x0610, 0x0680}, 2},
        {"a read watched on the copy's page, and one in the loop", {}, {0x0704, 0x0601}, 0},
    };
    struct Stop {
        uint16 mPC;
        uint32 mTime, mCPUCycle;
        uint8 mPasses;
        bool operator==(const Stop&) const = default;
    };
    const auto run = [&](const Case& c, bool history) {
        if (mpMachine) {
            mBPM.ClearAll();
            TearDown();
        }
        Start("bpprog.rom");
        QVSimulator& sim = mpMachine->Sim();
        CPU().SetHistoryEnabled(history);
        for (uint32 i = 0; i < 100; ++i)
            mBPM.SetAtPC(0, 0x2000 + 3 * i);
        if (c.framesBefore) {
            EXPECT_TRUE(mpMachine->RunFrames(c.framesBefore));
        }
        for (uint16 pc : c.at)
            mBPM.SetAtPC(0, pc);
        for (uint16 address : c.reads)
            mBPM.SetAccessBP(address, true, false);
        std::vector<Stop> stops;
        for (int i = 0; i < 12 && RunToStop(); ++i)
            stops.push_back({CPU().GetPC(), sim.GetTimestamp(), sim.GetCpuCycleCounter(), mpMachine->Peek(0x601)});
        EXPECT_EQ(CPU().IsHistoryOn(), history);
        return stops;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Stop> fast = run(c, false);
        const std::vector<Stop> full = run(c, true);
        ASSERT_EQ(fast.size(), 12u);
        EXPECT_EQ(fast, full);
        for (const Stop& stop : fast) {
            if (c.reads.empty()) {
                EXPECT_NE(std::find(c.at.begin(), c.at.end(), stop.mPC), c.at.end()) << std::hex << stop.mPC;
            }
        }
    }
}

TEST_F(BreakpointManagerTest, InstructionBreakpointsSetEveryFlagAndLeaveThePCFlagsBehind) {
    Start("bpprog.rom");
    const uint32 pc = mBPM.SetAtPC(0, kLoopNop);
    const uint32 insn = mBPM.SetInsnBP(0);
    EXPECT_TRUE(CPU().IsBreakpointSet(0x1234));
    EXPECT_TRUE(CPU().IsBreakpointSet(kLoopStaColbk));

    // Every instruction raises the instruction breakpoint: one step per run.
    ASSERT_TRUE(RunToStop());
    const uint16 first = CPU().GetPC();
    ASSERT_TRUE(RunToStop());
    EXPECT_NE(CPU().GetPC(), first);
    EXPECT_EQ(mpListener->mHits.size(), 1u);
    EXPECT_EQ(mpListener->mHits[0].mIndex, insn);

    // Clearing the last PC breakpoint of an address keeps every flag while the instruction
    // breakpoint exists; clearing that restores exactly the PC breakpoints' flags.
    const uint32 other = mBPM.SetAtPC(0, 0x3456);
    EXPECT_TRUE(mBPM.Clear(other));
    EXPECT_TRUE(CPU().IsBreakpointSet(0x3456));
    EXPECT_TRUE(mBPM.Clear(insn));
    EXPECT_EQ(CPU().GetNextBreakpoint(-1), kLoopNop);
    EXPECT_EQ(CPU().GetNextBreakpoint(kLoopNop), -1);

    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(CPU().GetPC(), kLoopNop);
    EXPECT_EQ(mpListener->mHits, (std::vector<Hit>{{pc, 0, kLoopNop, 0, false}}));
}

TEST_F(BreakpointManagerTest, AccessBreakpointsTrapCPUAccessesOnly) {
    Start("bpprog.rom");
    ASSERT_TRUE(mpMachine->RunFrames(2));  // the display list is in place

    // ANTIC fetches pages $07 and $08 every frame: watching them raises nothing.
    mBPM.SetAccessRangeBP(0x700, 0x200, true, false);
    EXPECT_FALSE(RunToStop(3));
    EXPECT_TRUE(mpListener->mHits.empty());

    // A write to COLBK stops with event 10 and lands; the value is in the event.
    const uint32 colbk = mBPM.SetAccessBP(0xD01A, false, true);
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(mLog.mEvents, std::vector<uint32>{kQVSimEvent_WriteBreakpoint});
    ASSERT_EQ(mpListener->mHits.size(), 1u);
    const Hit hit = mpListener->mHits[0];
    EXPECT_EQ(hit.mIndex, colbk);
    EXPECT_EQ(hit.mAddress, 0xD01Au);
    EXPECT_TRUE(hit.mbWrite);
    EXPECT_EQ(hit.mValue, mpMachine->Peek(0x601));
    QVGTIARegisterState gtia{};
    mpMachine->Sim().GetGTIA().GetRegisterState(gtia);
    EXPECT_EQ(gtia.mReg[0x1A], hit.mValue & 0xFE);  // colours keep bits 1-7
    EXPECT_TRUE(mBPM.Clear(colbk));

    // A write to RAM lands as well.
    const uint32 ram = mBPM.SetAccessBP(0x620, false, true);
    ASSERT_TRUE(RunToStop());
    ASSERT_EQ(mpListener->mHits.size(), 1u);
    EXPECT_EQ(mpListener->mHits[0].mIndex, ram);
    EXPECT_EQ(mpMachine->Peek(0x620), mpListener->mHits[0].mValue);
    EXPECT_TRUE(mBPM.Clear(ram));

    // A read breakpoint leaves the value read alone.
    mpMachine->Sim().DebugGlobalWriteByte(0x610, 0x5A);
    mBPM.SetAccessBP(0x610, true, false);
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(mLog.mEvents, std::vector<uint32>{kQVSimEvent_ReadBreakpoint});
    EXPECT_EQ(mpListener->mHits, (std::vector<Hit>{{mpListener->mHits[0].mIndex, 0, 0x610, 0, false}}));
    mpMachine->RunCycles(8);
    EXPECT_EQ(CPU().GetA(), 0x5A);
}

TEST_F(BreakpointManagerTest, OverlappingRangesReportHighestStartFirstAndStopOnce) {
    Start("bpprog.rom");
    mpListener->mPolicy = [](QVBreakpointEvent& e) { e.mbBreak = true; };
    // The loop also reads $0601, and the display list copy's STA $0700,X reads $0700-$0708.
    const uint32 wide = mBPM.SetAccessRangeBP(0x602, 0xFE, true, false);      // $0602-$06FF
    const uint32 before = mBPM.SetAccessRangeBP(0x400, 0x20, true, false);    // ends before
    const uint32 narrow = mBPM.SetAccessRangeBP(0x608, 0x10, true, false);    // $0608-$0617
    const uint32 single = mBPM.SetAccessBP(0x610, true, false);
    const uint32 writes = mBPM.SetAccessRangeBP(0x608, 0x10, false, true);    // writes only
    const uint32 past = mBPM.SetAccessRangeBP(0x611, 0x10, true, false);      // starts after
    (void)before;
    (void)writes;
    (void)past;

    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(mLog.mEvents, std::vector<uint32>{kQVSimEvent_ReadBreakpoint});
    EXPECT_EQ(mpListener->mHits, (std::vector<Hit>{{single, 0, 0x610, 0, false},
                                                   {narrow, 0, 0x610, 0, false},
                                                   {wide, 0, 0x610, 0, false}}));

    // A read in bank 1 with the same low 16 bits as a watched byte raises nothing.
    mpListener->mHits.clear();
    mBPM.Clear(wide);
    mBPM.Clear(narrow);
    mBPM.Clear(single);
    const uint32 bank1 = mBPM.SetAccessBP(0x10603, true, false);
    (void)bank1;
    EXPECT_FALSE(RunToStop(2));
    EXPECT_TRUE(mpListener->mHits.empty());
}

TEST_F(BreakpointManagerTest, ClearingRebuildsTheAttributesFromWhatRemains) {
    Start("bpprog.rom");
    // Two ranges cover $0610; removing the one that set the attribute first must keep the other.
    const uint32 a = mBPM.SetAccessRangeBP(0x600, 0x20, true, false);
    const uint32 b = mBPM.SetAccessRangeBP(0x610, 0x04, true, false);
    EXPECT_TRUE(mBPM.Clear(b));
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(mpListener->mHits, (std::vector<Hit>{{a, 0, 0x610, 0, false}}));
    EXPECT_TRUE(mBPM.Clear(a));
    EXPECT_FALSE(RunToStop(2));

    // Single-address breakpoints in two banks with the same low 16 bits: clearing bank 0's
    // removes its bit even though bank 1's remains.
    const uint32 low = mBPM.SetAccessBP(0x610, true, false);
    const uint32 high = mBPM.SetAccessBP(0x10610, true, false);
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(mpListener->mHits, (std::vector<Hit>{{low, 0, 0x610, 0, false}}));
    EXPECT_TRUE(mBPM.Clear(low));
    EXPECT_FALSE(RunToStop(2));
    EXPECT_TRUE(mBPM.Clear(high));
}

TEST_F(BreakpointManagerTest, OnePageLayerPerWatchedPageCountedPerKind) {
    Start("bpprog.rom");
    EXPECT_EQ(LayerDump(), "");
    const uint32 r = mBPM.SetAccessBP(0x610, true, false);
    const uint32 w = mBPM.SetAccessBP(0x620, false, true);
    EXPECT_EQ(LayerDump(), "000600-0006FF 64 -RW  hardware             [Memory access breakpoint]\n");
    EXPECT_TRUE(mBPM.Clear(r));
    EXPECT_EQ(LayerDump(), "000600-0006FF 64 --W  hardware             [Memory access breakpoint]\n");
    EXPECT_TRUE(mBPM.Clear(w));
    EXPECT_EQ(LayerDump(), "");

    // A range over three pages makes three layers; Shutdown deletes them.
    mBPM.SetAccessRangeBP(0x6F0, 0x120, true, false);
    const std::string dump = LayerDump();
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 3) << dump;
    mBPM.Shutdown();
    EXPECT_EQ(LayerDump(), "");
}

// A manager shut down and started again on another machine starts empty: a breakpoint at an
// address set before the shutdown reaches the new CPU and stops it.
TEST_F(BreakpointManagerTest, AfterShutdownAndInitTheSameAddressIsSetAgain) {
    Start("bpprog.rom");
    EXPECT_EQ(mBPM.SetAtPC(0, kLoopNop), 1u);
    TearDown();
    Start("bpprog.rom");
    EXPECT_FALSE(CPU().IsBreakpointSet((uint16)kLoopNop));
    EXPECT_EQ(mBPM.SetAtPC(0, kLoopNop), 1u);
    EXPECT_TRUE(CPU().IsBreakpointSet((uint16)kLoopNop));
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(CPU().GetInsnPC(), (uint16)kLoopNop);
}

TEST_F(BreakpointManagerTest, AListenerMayClearBreakpointsWhileTheyAreReported) {
    Start("bpprog.rom");
    const uint32 a = mBPM.SetAtPC(0, kLoopNop);
    const uint32 b = mBPM.SetAtPC(0, kLoopNop);
    const uint32 c = mBPM.SetAtPC(0, kLoopNop);
    mpListener->mPolicy = [&](QVBreakpointEvent& e) {
        mBPM.ClearAll();  // removes the list being walked, and b and c with it
        e.mbBreak = true;
    };
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(mpListener->mHits, (std::vector<Hit>{{a, 0, kLoopNop, 0, false}}));
    EXPECT_FALSE(CPU().IsBreakpointSet(kLoopNop));
    (void)b;
    (void)c;

    const uint32 r1 = mBPM.SetAccessBP(0x610, true, false);
    const uint32 r2 = mBPM.SetAccessRangeBP(0x610, 4, true, false);
    mpListener->mPolicy = [&](QVBreakpointEvent& e) {
        mBPM.Clear(e.mIndex == r1 ? r2 : r1);
        e.mbBreak = true;
    };
    ASSERT_TRUE(RunToStop());
    ASSERT_EQ(mpListener->mHits.size(), 1u);
    EXPECT_EQ(mpListener->mHits[0].mIndex, r1);
    kqfastvector<uint32> left;
    mBPM.GetAll(left);
    EXPECT_EQ(std::vector<uint32>(left.begin(), left.end()), std::vector<uint32>{r1});
    EXPECT_EQ(LayerDump(), "000600-0006FF 64 -R-  hardware             [Memory access breakpoint]\n");
}

TEST_F(BreakpointManagerTest, A65C816BreakpointInBankOneStopsOnlyThere) {
    Start("bpbank.rom");
    QVSimulator& sim = mpMachine->Sim();
    sim.SetCPUMode(QVCPUMode::k65C816, 1);
    sim.SetHighMemoryBanks(4);
    sim.ColdReset();

    const uint32 bp = mBPM.SetAtPC(0, 0x12000);
    EXPECT_TRUE(CPU().IsBreakpointSet(0x2000));
    for (int pass = 0; pass < 3; ++pass) {
        ASSERT_TRUE(RunToStop());
        EXPECT_EQ(CPU().GetK(), 1);
        EXPECT_EQ(CPU().GetPC(), 0x2000);
        EXPECT_EQ(mpListener->mHits, (std::vector<Hit>{{bp, 0, 0x12000, 0, false}}));
        EXPECT_EQ(sim.DebugGlobalReadByte(0x2010), (uint8)(pass + 1));
    }
}

// A peripheral CPU's flags go through its breakpoint interface, and its hits through the
// handler the manager installs there.
class FakeBreakpoints final : public IQVDebugTargetBreakpoints {
public:
    void SetBreakpointHandler(IQVCPUBreakpointHandler* h) override { mpHandler = h; }
    void ClearBreakpoint(uint16 a) override { mFlags.erase(a); }
    void SetBreakpoint(uint16 a) override { mFlags.insert(a); }
    void ClearAllBreakpoints() override {
        mFlags.clear();
        mbAll = false;
    }
    void SetAllBreakpoints() override { mbAll = true; }

    IQVCPUBreakpointHandler* mpHandler = nullptr;
    std::set<uint16> mFlags;
    bool mbAll = false;
};

class FakeTarget final : public IQVDebugTarget {
public:
    void* AsInterface(uint32 id) override { return id == kQVDebugTargetIID_Breakpoints ? &mBPs : nullptr; }
    const char* GetName() override { return "Drive"; }
    QVDebugDisasmMode GetDisasmMode() override { return QVDebugDisasmMode::k6502; }
    float GetDisplayCPUClock() const override { return 1e6f; }
    void GetExecState(QVCPUExecState& s) override { s = {}; }
    void SetExecState(const QVCPUExecState&) override {}
    sint32 GetTimeSkew() override { return 0; }
    uint8 ReadByte(uint32) override { return 0; }
    void ReadMemory(uint32, void*, uint32) override {}
    uint8 DebugReadByte(uint32) const override { return 0; }
    void DebugReadMemory(uint32, void*, uint32) const override {}
    void WriteByte(uint32, uint8) override {}
    void WriteMemory(uint32, const void*, uint32) override {}

    FakeBreakpoints mBPs;
};

TEST_F(BreakpointManagerTest, PeripheralTargetsUseTheirBreakpointInterface) {
    Start("bpprog.rom");
    FakeTarget drive;
    mBPM.AttachTarget(2, &drive);
    ASSERT_NE(drive.mBPs.mpHandler, nullptr);
    EXPECT_TRUE(mBPM.HasTargetBreakpointInterface(2));
    EXPECT_FALSE(mBPM.HasTargetBreakpointInterface(1));

    const uint32 pc = mBPM.SetAtPC(2, 0xFF1234);  // kept as 24 bits
    EXPECT_EQ(drive.mBPs.mFlags, std::set<uint16>{0x1234});
    EXPECT_FALSE(CPU().IsBreakpointSet(0x1234));
    QVBreakpointInfo info{};
    ASSERT_TRUE(mBPM.GetInfo(pc, info));
    EXPECT_EQ(info.mTargetIndex, 2u);

    EXPECT_TRUE(drive.mBPs.mpHandler->CheckBreakpoint(0xFF1234));
    EXPECT_EQ(mpListener->mHits, (std::vector<Hit>{{pc, 2, 0xFF1234, 0, false}}));
    mpListener->mHits.clear();
    mpListener->mPolicy = [](QVBreakpointEvent&) {};
    EXPECT_FALSE(drive.mBPs.mpHandler->CheckBreakpoint(0xFF1234));
    EXPECT_FALSE(drive.mBPs.mpHandler->CheckBreakpoint(0x4321));

    const uint32 insn = mBPM.SetInsnBP(2);
    EXPECT_TRUE(drive.mBPs.mbAll);
    mpListener->mPolicy = [](QVBreakpointEvent& e) { e.mbBreak = e.mbSilentBreak = true; };
    mpListener->mHits.clear();
    EXPECT_TRUE(drive.mBPs.mpHandler->CheckBreakpoint(0x4321));
    EXPECT_EQ(mpListener->mHits, (std::vector<Hit>{{insn, 2, 0x4321, 0, false}}));
    EXPECT_TRUE(mBPM.Clear(insn));
    EXPECT_FALSE(drive.mBPs.mbAll);
    EXPECT_EQ(drive.mBPs.mFlags, std::set<uint16>{0x1234});

    // The posted stop ends the machine's next run with the PC event.
    mpListener->mPolicy = [](QVBreakpointEvent& e) { e.mbBreak = true; };
    EXPECT_TRUE(drive.mBPs.mpHandler->CheckBreakpoint(0xFF1234));
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(mLog.mEvents, std::vector<uint32>{kQVSimEvent_CPUPCBreakpoint});

    mBPM.DetachTarget(2);
    EXPECT_EQ(drive.mBPs.mpHandler, nullptr);
    mBPM.DetachTarget(40);  // out of range: ignored
    ASSERT_TRUE(mBPM.GetInfo(pc, info));  // the breakpoint stays
}

}  // namespace breakpointmanager_test
