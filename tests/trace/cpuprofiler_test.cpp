#include <trace/cpuprofiler.h>

#include <cpu/cpu.h>
#include <support/cpumemorywiring.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace cpuprofiler_test {

class ProfileMemory final : public QVCPUEmulatorMemory {
public:
    ProfileMemory() {
        for (uint32 page = 0; page < 256; ++page)
            mCPUReadPageMap[page] = mCPUWritePageMap[page] = (QVCPUPageEntry)mRAM;
        QVTestWireFlatMemory(*this, mOffsets);
    }

    uint8 CPUReadByte(uint32 address) override { return mRAM[address & 0xFFFF]; }
    uint8 CPUExtReadByte(uint16 address, uint8) override { return mRAM[address]; }
    sint32 CPUExtReadByteAccel(uint16 address, uint8, bool) override { return mRAM[address]; }
    uint8 CPUDebugReadByte(uint16 address) const override { return mRAM[address]; }
    uint8 CPUDebugExtReadByte(uint16 address, uint8) const override { return mRAM[address]; }
    void CPUWriteByte(uint16 address, uint8 value) override { mRAM[address] = value; }
    void CPUExtWriteByte(uint16 address, uint8, uint8 value) override { mRAM[address] = value; }
    sint32 CPUExtWriteByteAccel(uint16 address, uint8, uint8 value, bool) override {
        mRAM[address] = value;
        return 0;
    }

    uint8 mRAM[65536] = {};
    uint32 mOffsets[256] = {};  // the extended-address offset of each page
};

// The CPU with a profiler attached: the cycle scheduler ticks once per CPU cycle and the
// scan-line scheduler every 114, as in the machine.
class ProfileRig final : public QVCPUEmulatorCallbacks, public IQVCPUTimestampDecoderProvider {
public:
    ProfileRig() : mpCPU(std::make_unique<QVCPUEmulator>()), mCPU(*mpCPU) {
        mCPU.Init(&mMem, nullptr, this);
        mProfiler.Init(&mCPU, &mMem, this, &mFast, &mSlow, this);
        mCPU.SetProfiler(&mProfiler);
    }
    ~ProfileRig() { mCPU.SetProfiler(nullptr); }

    uint32 CPUGetCycle() override { return mFast.GetTick(); }
    uint32 CPUGetUnhaltedCycle() override { return mFast.GetTick(); }
    uint32 CPUGetUnhaltedAndRDYCycle() override { return mFast.GetTick(); }
    void CPUGetHistoryTimes(QVCPUHistoryEntry* entry) const override {
        entry->mCycle = mFast.GetTick();
        entry->mUnhaltedCycle = mFast.GetTick();
    }
    QVCPUTimestampDecoder GetTimestampDecoder() const override { return {mFrameBase, 0, 114 * 262}; }

    // The call-tree program at $2000, about to run its first instruction. The stack pointer is
    // already the one the program sets: the profiler follows S through calls and returns only.
    void LoadCallTree() {
        const std::vector<uint8> image = QVTestReadFile(QVTestBuildPath("tests/roms/calltree.rom"));
        ASSERT_EQ(image.size(), 0x1000u);
        std::copy(image.begin(), image.end(), mMem.mRAM + 0x2000);
        mCPU.SetPC(0x2000);
        mCPU.SetS(0xFF);
    }

    void Cycle() {
        ASSERT_EQ(mCPU.Advance(), kQVCPUStopNone);
        if (++mFast.mCountdown == 0)
            mFast.ProcessNextEvent();
        if (++mLineCycle == 114) {
            mLineCycle = 0;
            if (++mSlow.mCountdown == 0)
                mSlow.ProcessNextEvent();
        }
    }

    void Run(uint32 cycles) {
        for (uint32 i = 0; i < cycles; ++i)
            Cycle();
    }

    // Runs until the instruction at pc has been fetched.
    void RunUntilFetch(uint16 pc, uint32 limit = 1000000) {
        for (uint32 i = 0; i < limit; ++i) {
            const uint32 before = mCPU.GetHistoryCounter();
            Cycle();
            if (mCPU.GetHistoryCounter() != before && Newest().mPC == pc)
                return;
        }
        FAIL() << "no fetch at " << pc;
    }

    const QVCPUHistoryEntry& Entry(uint32 n) const {
        return mCPU.GetHistory()[n & (QVCPUEmulator::kHistoryLength - 1)];
    }
    const QVCPUHistoryEntry& Newest() const { return Entry(mCPU.GetHistoryCounter() - 1); }

    // Profiles the call-tree program from its first instruction to the stop at $2300.
    QVProfileSession ProfileCallTree(QVProfileMode mode) {
        LoadCallTree();
        RunUntilFetch(0x2000);
        mProfiler.Start(mode, QVProfileCounterMode::kNone, QVProfileCounterMode::kNone);
        mStartTick = mFast.GetTick();
        RunUntilFetch(0x2300);
        mProfiler.End();
        mEndTick = mFast.GetTick();
        QVProfileSession session;
        mProfiler.GetSession(session);
        return session;
    }

    ProfileMemory mMem;
    std::unique_ptr<QVCPUEmulator> mpCPU;
    QVCPUEmulator& mCPU;
    QVScheduler mFast;
    QVScheduler mSlow;
    uint32 mLineCycle = 0;
    QVCPUProfiler mProfiler;
    uint32 mStartTick = 0;
    uint32 mEndTick = 0;
    uint32 mFrameBase = 0;
};

const QVProfileRecord* FindRecord(const std::vector<QVProfileRecord>& records, uint32 address, int key = -1) {
    for (const QVProfileRecord& r : records) {
        if (r.mAddress == address && (key < 0 || r.GetKey() == (uint32)key))
            return &r;
    }
    return nullptr;
}

// Calls, instructions and cycles of one record.
struct Counts {
    uint32 mCalls;
    uint32 mInsns;
    uint32 mCycles;

    bool operator==(const Counts&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Counts& c) {
    return os << "{calls " << c.mCalls << ", insns " << c.mInsns << ", cycles " << c.mCycles << "}";
}

Counts CountsOf(const std::vector<QVProfileRecord>& records, uint32 address, int key = -1) {
    const QVProfileRecord* r = FindRecord(records, address, key);
    return r ? Counts{r->GetCalls(), r->GetInsns(), r->mCycles} : Counts{~0u, ~0u, ~0u};
}

uint32 SumInsns(const std::vector<QVProfileRecord>& records) {
    uint32 n = 0;
    for (const QVProfileRecord& r : records)
        n += r.GetInsns();
    return n;
}

uint32 SumCycles(const std::vector<QVProfileRecord>& records) {
    uint32 n = 0;
    for (const QVProfileRecord& r : records)
        n += r.mCycles;
    return n;
}

// The counts of the program's own listing (roms/calltree.s): main 25 instructions in 111
// cycles; A called 5 times, 11 instructions in 40 cycles each; B called 20 times (15 from A),
// 11 instructions in 29 cycles each.
constexpr uint32 kMainRoutine = 0xFFFFFFFF;  // the code before the first call belongs to no routine
constexpr uint32 kFuncA = 0x2100;
constexpr uint32 kFuncB = 0x2200;
constexpr uint32 kTotalInsns = 25 + 5 * 11 + 20 * 11;
constexpr uint32 kTotalCycles = 111 + 5 * 40 + 20 * 29;

TEST(CPUProfiler, FunctionsOfTheCallTree) {
    ProfileRig rig;
    const QVProfileSession s = rig.ProfileCallTree(QVProfileMode::kFunctions);
    ASSERT_EQ(s.mpFrames.size(), 1u);
    const QVProfileFrame& f = *s.mpFrames[0];
    EXPECT_EQ(CountsOf(f.mBlockRecords, kMainRoutine, 0), (Counts{0, 25, 111}));
    EXPECT_EQ(CountsOf(f.mBlockRecords, kFuncA, 0), (Counts{5, 55, 200}));
    EXPECT_EQ(CountsOf(f.mBlockRecords, kFuncB, 0), (Counts{20, 220, 580}));
    EXPECT_EQ(f.mBlockRecords.size(), 3u);

    // Per address: B's DEX and BNE ran 4 times a call; the BNE is taken 3 times (3 cycles) and
    // falls through once (2 cycles).
    EXPECT_EQ(CountsOf(f.mRecords, 0x2204, 0), (Counts{0, 80, 160}));
    EXPECT_EQ(CountsOf(f.mRecords, 0x2205, 0), (Counts{0, 80, 20 * 11}));
    EXPECT_EQ(CountsOf(f.mRecords, 0x2008, 0), (Counts{0, 5, 30}));  // JSR A
    EXPECT_EQ(SumInsns(f.mRecords), kTotalInsns);
    EXPECT_EQ(SumCycles(f.mRecords), kTotalCycles);
    EXPECT_EQ(f.mTotalInsns, kTotalInsns);
    EXPECT_EQ(f.mTotalCycles, rig.mEndTick - rig.mStartTick);
    EXPECT_EQ(s.mProfileMode, QVProfileMode::kFunctions);
    EXPECT_TRUE(s.mCounterModes.empty());
}

TEST(CPUProfiler, BasicBlocksOfTheCallTree) {
    ProfileRig rig;
    const QVProfileSession s = rig.ProfileCallTree(QVProfileMode::kBasicBlocks);
    ASSERT_EQ(s.mpFrames.size(), 1u);
    const QVProfileFrame& f = *s.mpFrames[0];
    // B: its entry up to the first BNE; the loop at $2204 entered after each of the 3 taken
    // branches; the RTS after the branch that falls through.
    EXPECT_EQ(CountsOf(f.mBlockRecords, 0x2200), (Counts{20, 80, 20 * 9}));
    EXPECT_EQ(CountsOf(f.mBlockRecords, 0x2204), (Counts{60, 120, 20 * 14}));
    EXPECT_EQ(CountsOf(f.mBlockRecords, 0x2207), (Counts{20, 20, 20 * 6}));
    // A's DEY after each return from B starts a block.
    EXPECT_EQ(CountsOf(f.mBlockRecords, 0x2105), (Counts{15, 30, 15 * 2 + 10 * 3 + 5 * 2}));
    EXPECT_EQ(SumInsns(f.mBlockRecords), kTotalInsns);
    EXPECT_EQ(SumCycles(f.mBlockRecords), kTotalCycles);
}

TEST(CPUProfiler, CallGraphAndInclusiveTotals) {
    ProfileRig rig;
    const QVProfileSession s = rig.ProfileCallTree(QVProfileMode::kCallGraph);
    ASSERT_EQ(s.mpFrames.size(), 1u);
    // The four roots, then main -> A, A -> B and main -> B in the order first reached.
    const std::vector<std::pair<uint32, uint32>> expectedContexts = {
        {0, 0}, {0, 0x04000000}, {0, 0x06000000}, {0, 0x08000000}, {0, kFuncA}, {4, kFuncB}, {0, kFuncB}};
    std::vector<std::pair<uint32, uint32>> contexts;
    for (const QVProfileCallGraphContext& c : s.mContexts)
        contexts.emplace_back(c.mParent, c.mAddress);
    EXPECT_EQ(contexts, expectedContexts);

    const std::vector<QVProfileCallGraphRecord>& g = s.mpFrames[0]->mCallGraphRecords;
    ASSERT_EQ(g.size(), 7u);
    const auto counts = [&](uint32 i) { return Counts{g[i].mCalls, g[i].mInsns, g[i].mCycles}; };
    EXPECT_EQ(counts(0), (Counts{0, 25, 111}));
    EXPECT_EQ(counts(4), (Counts{5, 55, 200}));
    EXPECT_EQ(counts(5), (Counts{15, 165, 15 * 29}));
    EXPECT_EQ(counts(6), (Counts{5, 55, 5 * 29}));

    QVProfileMergedFrame* merged = nullptr;
    QVProfileMergeFrames(s, 0, 1, &merged);
    ASSERT_NE(merged, nullptr);
    ASSERT_EQ(merged->mInclusiveRecords.size(), 7u);
    const auto inclusive = [&](uint32 i) {
        return std::pair(merged->mInclusiveRecords[i].mInsns, merged->mInclusiveRecords[i].mCycles);
    };
    EXPECT_EQ(inclusive(0), std::pair(kTotalInsns, kTotalCycles));
    EXPECT_EQ(inclusive(4), std::pair(55u + 165u, 200u + 15u * 29u));
    EXPECT_EQ(inclusive(5), std::pair(165u, 15u * 29u));
    EXPECT_EQ(inclusive(1), std::pair(0u, 0u));
    EXPECT_EQ(merged->Release(), 0);
}

// Frames by PC address: (rule, address 1, address 2) -> instructions of every kept frame.
TEST(CPUProfiler, FramesByAddress) {
    const uint32 none = QVCPUProfileBuilder::kNoAddress;
    const struct {
        QVProfileBoundaryRule mRule;
        uint32 mAddress1;
        uint32 mAddress2;
        std::vector<uint32> mInsns;
    } cases[] = {
        // Each arrival at A starts a frame that runs to the next: A, 3 B, then main's JSR B, B,
        // DEC, BNE and JSR A (or JMP at the end). The code before the first frame is kept.
        {QVProfileBoundaryRule::kPCAddress, kFuncA, none, {5, 59, 59, 59, 59, 59}},
        // Ending at the DEC after main's call of B: main's DEC, BNE, JSR A are dropped.
        {QVProfileBoundaryRule::kPCAddress, kFuncA, 0x200E, {5, 56, 56, 56, 56, 56}},
        // A frame per call of B, from its first instruction to its return.
        {QVProfileBoundaryRule::kPCAddressReturn, kFuncB, 0, [] {
             std::vector<uint32> v(21, 11);
             v[0] = 7;
             return v;
         }()},
    };
    for (const auto& c : cases) {
        ProfileRig rig;
        rig.mProfiler.SetBoundaryRule(c.mRule, c.mAddress1, c.mAddress2);
        const QVProfileSession s = rig.ProfileCallTree(QVProfileMode::kInstructions);
        std::vector<uint32> insns;
        for (const auto& f : s.mpFrames) {
            insns.push_back(f->mTotalInsns);
            EXPECT_EQ(SumInsns(f->mRecords), f->mTotalInsns);
        }
        EXPECT_EQ(insns, c.mInsns) << (int)c.mRule << " " << c.mAddress1 << " " << c.mAddress2;
    }
}

// Global addresses add the page's extended-address offset on the 6502 only: the 65C02 and the
// 65C816 are profiled by their own addresses.
TEST(CPUProfiler, GlobalAddressesOnTheSixFiveOhTwoOnly) {
    const struct {
        QVCPUMode mMode;
        uint32 mBase;
    } cases[] = {{QVCPUMode::k6502, 0x40000}, {QVCPUMode::k65C02, 0}, {QVCPUMode::k65C816, 0}};
    for (const auto& c : cases) {
        ProfileRig rig;
        rig.mCPU.SetCPUMode(c.mMode, 1);
        for (uint32 page = 0x20; page < 0x24; ++page)
            rig.mMem.mOffsets[page] = 0x40000;
        rig.mProfiler.SetGlobalAddressesEnabled(true);
        const QVProfileSession s = rig.ProfileCallTree(QVProfileMode::kFunctions);
        ASSERT_EQ(s.mpFrames.size(), 1u);
        const QVProfileFrame& f = *s.mpFrames[0];
        EXPECT_EQ(CountsOf(f.mBlockRecords, c.mBase + kFuncA).mCalls, 5u) << (int)c.mMode;
        EXPECT_EQ(CountsOf(f.mBlockRecords, c.mBase + kFuncB).mCalls, 20u) << (int)c.mMode;
        EXPECT_EQ(CountsOf(f.mRecords, c.mBase + 0x2200).mInsns, 20u) << (int)c.mMode;
    }
}

// A frame ended by EndFrame and never restarted is dropped; BeginFrame's frames are kept.
TEST(CPUProfiler, BeginAndEndFrame) {
    ProfileRig rig;
    rig.LoadCallTree();
    rig.RunUntilFetch(0x2000);
    rig.mProfiler.Start(QVProfileMode::kInstructions, QVProfileCounterMode::kNone, QVProfileCounterMode::kNone);
    rig.RunUntilFetch(kFuncA);
    rig.mProfiler.BeginFrame();  // the first frame ends as A's LDY is fetched
    rig.RunUntilFetch(kFuncB);
    rig.mProfiler.EndFrame();  // A's LDY and JSR B
    rig.RunUntilFetch(0x2300);
    rig.mProfiler.End();
    QVProfileSession s;
    rig.mProfiler.GetSession(s);
    ASSERT_EQ(s.mpFrames.size(), 2u);
    // An instruction is counted with its successor, so the instruction just fetched when a frame
    // ends goes to the next one: LDX, TXS, LDA, STA, JSR A; then A's LDY and JSR B.
    EXPECT_EQ(s.mpFrames[0]->mTotalInsns, 5u);
    EXPECT_EQ(s.mpFrames[1]->mTotalInsns, 2u);
    EXPECT_NE(FindRecord(s.mpFrames[1]->mRecords, kFuncA), nullptr);
    EXPECT_EQ(s.mProfileMode, QVProfileMode::kInstructions);

    // The session was moved out: the profiler holds an empty one of the same mode.
    QVProfileSession again;
    rig.mProfiler.GetSession(again);
    EXPECT_TRUE(again.mpFrames.empty());
    EXPECT_EQ(again.mProfileMode, QVProfileMode::kInstructions);
}

// All instructions of an update go to the line that $8A/$8B points at when the update runs.
TEST(CPUProfiler, BasicLinesChargeTheLineCurrentAtTheUpdate) {
    ProfileRig rig;
    rig.mMem.mRAM[0x8A] = 0x00;
    rig.mMem.mRAM[0x8B] = 0x30;
    rig.mMem.mRAM[0x3000] = 10;  // line 10
    rig.LoadCallTree();
    rig.RunUntilFetch(0x2000);
    rig.mProfiler.Start(QVProfileMode::kBasicLines, QVProfileCounterMode::kNone, QVProfileCounterMode::kNone);
    rig.Run(114 * 2 + 1);  // one update
    rig.mMem.mRAM[0x3000] = 0x2C;  // line 300
    rig.mMem.mRAM[0x3001] = 0x01;
    rig.RunUntilFetch(0x2300);
    rig.mProfiler.End();
    QVProfileSession s;
    rig.mProfiler.GetSession(s);
    ASSERT_EQ(s.mpFrames.size(), 1u);
    const QVProfileFrame& f = *s.mpFrames[0];
    ASSERT_EQ(f.mRecords.size(), 2u);
    // The update after two scan lines took the instructions fetched before it, less the newest.
    const QVProfileRecord* line10 = FindRecord(f.mRecords, 10);
    ASSERT_NE(line10, nullptr);
    EXPECT_GT(line10->GetInsns(), 20u);
    EXPECT_EQ(CountsOf(f.mRecords, 300).mInsns, kTotalInsns - line10->GetInsns());
    EXPECT_EQ(f.mTotalInsns, kTotalInsns);
}

// Dormann's functional test under the profiler: every address's instructions, cycles and
// branch counters against a count made straight from the CPU's history, where a branch is taken
// when it took more than 2 cycles and a page is crossed when an indexed load or a taken branch
// took its extra cycle.
std::vector<uint8> DormannImage() {
    return QVTestReadFile(std::string(QV_TEST_DATA_DIR) + "/cpu/6502-functional/6502_functional_test.bin");
}

struct IndependentCounts {
    uint32 mInsns = 0;
    uint32 mCycles = 0;
    uint32 mTaken = 0;
    uint32 mCrossings = 0;

    bool operator==(const IndependentCounts&) const = default;
};

std::ostream& operator<<(std::ostream& os, const IndependentCounts& c) {
    return os << "{" << c.mInsns << " insns, " << c.mCycles << " cycles, " << c.mTaken << " taken, " << c.mCrossings
              << " crossings}";
}

// The cycles of the indexed loads and branches without a page crossing.
int BaseCyclesOfPageCrossers(uint8 opcode) {
    switch (opcode) {
        case 0x11: case 0x31: case 0x51: case 0x71: case 0xB1: case 0xD1: case 0xF1:
            return 5;
        case 0x19: case 0x39: case 0x59: case 0x79: case 0xB9: case 0xBE: case 0xD9: case 0xF9:
        case 0x1D: case 0x3D: case 0x5D: case 0x7D: case 0xBC: case 0xBD: case 0xDD: case 0xFD:
            return 4;
        default:
            return (opcode & 0x1F) == 0x10 ? 3 : -1;
    }
}

std::map<std::pair<uint32, uint32>, IndependentCounts> CountHistory(const ProfileRig& rig, uint32 first,
                                                                    uint32 end) {
    std::map<std::pair<uint32, uint32>, IndependentCounts> counts;
    for (uint32 n = first; n != end; ++n) {
        const QVCPUHistoryEntry& e = rig.Entry(n);
        const QVCPUHistoryEntry& next = rig.Entry(n + 1);
        IndependentCounts& c = counts[{e.mPC, (e.mP >> 2) & 1}];
        const uint32 cycles = next.mCycle - e.mCycle;
        ++c.mInsns;
        c.mCycles += cycles;
        const bool branch = (e.mOpcode[0] & 0x1F) == 0x10;
        const bool taken = branch && cycles > 2;
        c.mTaken += taken;
        if (branch ? taken : true)
            c.mCrossings += (int)cycles == BaseCyclesOfPageCrossers(e.mOpcode[0]) + 1;
    }
    return counts;
}

void ExpectMatchesHistory(const std::vector<QVProfileRecord>& records,
                          const std::map<std::pair<uint32, uint32>, IndependentCounts>& expected, bool byKey) {
    std::map<std::pair<uint32, uint32>, IndependentCounts> got;
    for (const QVProfileRecord& r : records) {
        IndependentCounts& c = got[{r.mAddress, byKey ? r.GetKey() : 0}];
        c.mInsns += r.GetInsns();
        c.mCycles += r.mCycles;
        c.mTaken += r.mCounters[0];
        c.mCrossings += r.mCounters[1];
    }
    std::map<std::pair<uint32, uint32>, IndependentCounts> want;
    for (const auto& [key, c] : expected) {
        IndependentCounts& w = want[{key.first, byKey ? key.second : 0}];
        w.mInsns += c.mInsns;
        w.mCycles += c.mCycles;
        w.mTaken += c.mTaken;
        w.mCrossings += c.mCrossings;
    }
    EXPECT_EQ(got.size(), want.size());
    for (const auto& [key, c] : want)
        EXPECT_EQ(got[key], c) << "at $" << std::hex << key.first << " I=" << key.second;
}

TEST(CPUProfiler, DormannInstructionsMatchTheHistory) {
    const std::vector<uint8> image = DormannImage();
    ASSERT_EQ(image.size(), 65536u);
    for (const bool frames : {false, true}) {
        ProfileRig rig;
        std::copy(image.begin(), image.end(), rig.mMem.mRAM);
        rig.mCPU.SetPC(0x0400);
        rig.mFrameBase = rig.mFast.GetTick();  // a frame began as the program starts
        if (frames)
            rig.mProfiler.SetBoundaryRule(QVProfileBoundaryRule::kVerticalBlank, 0, 0);
        rig.mProfiler.Start(QVProfileMode::kInstructions, QVProfileCounterMode::kBranchTaken,
                            QVProfileCounterMode::kPageCrossing);
        const uint32 first = rig.mCPU.GetHistoryCounter();
        rig.Run(250000);
        rig.mProfiler.End();
        const uint32 last = rig.mCPU.GetHistoryCounter() - 1;  // no successor yet: not counted
        ASSERT_LT(last - first, QVCPUEmulator::kHistoryLength);
        QVProfileSession s;
        rig.mProfiler.GetSession(s);
        const std::vector<QVProfileCounterMode> modes = {QVProfileCounterMode::kBranchTaken,
                                                         QVProfileCounterMode::kPageCrossing};
        EXPECT_EQ(s.mCounterModes, modes);
        const auto expected = CountHistory(rig, first, last);

        if (!frames) {
            ASSERT_EQ(s.mpFrames.size(), 1u);
            ExpectMatchesHistory(s.mpFrames[0]->mRecords, expected, true);
            EXPECT_EQ(s.mpFrames[0]->mTotalInsns, last - first);
            EXPECT_EQ(s.mpFrames[0]->mTotalCycles, 250000u);
            continue;
        }

        // A frame from each start of scan line 248: the first ends at cycle 28,272.
        ASSERT_EQ(s.mpFrames.size(), 1 + (250000 - 28272 + 29868 - 1) / 29868);
        uint32 boundary = 28272;
        uint32 n = first;
        for (size_t i = 0; i < s.mpFrames.size(); ++i) {
            uint32 insns = 0;
            while (n != last &&
                   (i + 1 == s.mpFrames.size() || rig.Entry(n).mCycle - rig.mFrameBase < boundary)) {
                ++insns;
                ++n;
            }
            EXPECT_EQ(s.mpFrames[i]->mTotalInsns, insns) << "frame " << i;
            boundary += 29868;
        }
        // Merged back together, the frames give the single frame's counts, one record an address.
        QVProfileMergedFrame* merged = nullptr;
        QVProfileMergeFrames(s, 0, (uint32)s.mpFrames.size(), &merged);
        ExpectMatchesHistory(merged->mRecords, expected, false);
        EXPECT_EQ(merged->mTotalInsns, last - first);
        merged->Release();
    }
}

// ---- the builder on made-up history entries -----------------------------------------------------

struct FakeHistory {
    // An instruction of `cycles` cycles after the previous one.
    QVCPUHistoryEntry& Add(uint16 pc, std::initializer_list<uint8> opcode, uint32 cycles = 2) {
        QVCPUHistoryEntry e{};
        e.mCycle = mEntries.empty() ? mStart : mEntries.back().mCycle + mLastCycles;
        e.mUnhaltedCycle = e.mCycle;
        e.mPC = pc;
        e.mS = 0xFF;
        e.mP = 0x30;
        e.mFlags = QVCPUHistoryEntry::kFlagEmulation;
        std::copy(opcode.begin(), opcode.end(), e.mOpcode);
        mLastCycles = cycles;
        mEntries.push_back(e);
        return mEntries.back();
    }

    // Feeds every entry but the last (the successor of the one before it).
    void Feed(QVCPUProfileBuilder& builder, const QVCPUTimestampDecoder& decoder) {
        std::vector<const QVCPUHistoryEntry*> list;
        for (const QVCPUHistoryEntry& e : mEntries)
            list.push_back(&e);
        builder.Update(decoder, list.data(), (uint32)list.size() - 1, mbGlobal);
    }

    uint32 mStart = 1000;
    uint32 mLastCycles = 2;
    bool mbGlobal = false;
    std::vector<QVCPUHistoryEntry> mEntries;
};

TEST(CPUProfileBuilder, InterruptMaskSplitsAnAddress) {
    const QVCPUTimestampDecoder decoder{0, 0, 114 * 262};
    QVCPUProfileBuilder b;
    b.Init(QVProfileMode::kInstructions, QVProfileCounterMode::kNone, QVProfileCounterMode::kNone);
    b.OpenFrame(1000, 1000, decoder);
    FakeHistory h;
    h.Add(0x3000, {0xEA}).mP = 0x34;
    h.Add(0x3000, {0xEA}).mP = 0x30;
    h.Add(0x3000, {0xEA}).mP = 0x30;
    h.Add(0x3001, {0xEA});
    h.Feed(b, decoder);
    b.CloseFrame(1006, 1006, true);
    QVProfileSession s;
    b.TakeSession(s);
    const QVProfileFrame& f = *s.mpFrames[0];
    EXPECT_EQ(CountsOf(f.mRecords, 0x3000, 1).mInsns, 1u);
    EXPECT_EQ(CountsOf(f.mRecords, 0x3000, 0).mInsns, 2u);

    // Merged, they become one record with the key of the first one seen.
    QVProfileMergedFrame* merged = nullptr;
    QVProfileMergeFrames(s, 0, 1, &merged);
    ASSERT_EQ(merged->mRecords.size(), 1u);
    EXPECT_EQ(merged->mRecords[0].GetInsns(), 3u);
    EXPECT_EQ(merged->mRecords[0].GetKey(), FindRecord(f.mRecords, 0x3000)->GetKey());
    EXPECT_EQ(merged->mRecords[0].mCycles, 6u);
    merged->Release();
}

// With global addresses an instruction is keyed by its page's extended-address offset plus PC.
TEST(CPUProfileBuilder, GlobalAddresses) {
    const QVCPUTimestampDecoder decoder{0, 0, 114 * 262};
    for (const bool global : {false, true}) {
        QVCPUProfileBuilder b;
        b.Init(QVProfileMode::kFunctions, QVProfileCounterMode::kNone, QVProfileCounterMode::kNone);
        b.OpenFrame(1000, 1000, decoder);
        FakeHistory h;
        h.mbGlobal = global;
        h.Add(0x3000, {0x20, 0x00, 0x40}, 6);  // JSR $4000
        QVCPUHistoryEntry& callee = h.Add(0x4000, {0xEA});
        callee.mGlobalPCBase = 0x20000;
        callee.mS = 0xFD;
        h.Add(0x4001, {0xEA});
        h.Feed(b, decoder);
        b.CloseFrame(1010, 1010, true);
        QVProfileSession s;
        b.TakeSession(s);
        const uint32 address = global ? 0x24000 : 0x4000;
        EXPECT_EQ(CountsOf(s.mpFrames[0]->mRecords, address), (Counts{0, 1, 2})) << global;
        EXPECT_EQ(CountsOf(s.mpFrames[0]->mBlockRecords, address), (Counts{1, 1, 2})) << global;
    }
}

// An NMI taken before scan line 248 enters a DLI, from it on a VBI; an IRQ its own context.
TEST(CPUProfileBuilder, InterruptContexts) {
    const QVCPUTimestampDecoder decoder{100, 0, 114 * 262};
    const struct {
        uint8 mFlags;
        uint32 mCycle;
        uint32 mFunctionContext;
        uint32 mGraphRoot;
    } cases[] = {
        {QVCPUHistoryEntry::kFlagNMI, 100 + 28271, kQVProfileContext_DLI, 3},
        {QVCPUHistoryEntry::kFlagNMI, 100 + 28272, kQVProfileContext_VBI, 2},
        {QVCPUHistoryEntry::kFlagNMI, 100 + 29868 + 5, kQVProfileContext_DLI, 3},
        {QVCPUHistoryEntry::kFlagIRQ, 100 + 28272, kQVProfileContext_IRQ, 1},
        // Counted after the decoder's next frame began.
        {QVCPUHistoryEntry::kFlagNMI, 100u - 1574u, kQVProfileContext_VBI, 2},
        {QVCPUHistoryEntry::kFlagNMI, 100u - 29868u + 100u, kQVProfileContext_DLI, 3},
    };
    for (const auto& c : cases) {
        for (const QVProfileMode mode : {QVProfileMode::kFunctions, QVProfileMode::kCallGraph}) {
            QVCPUProfileBuilder b;
            b.Init(mode, QVProfileCounterMode::kNone, QVProfileCounterMode::kNone);
            b.SetS(0xFF);
            FakeHistory h;
            h.mStart = c.mCycle - 2;
            h.Add(0x3000, {0xEA});
            QVCPUHistoryEntry& handler = h.Add(0x4000, {0x48}, 3);  // PHA, after the CPU pushed 3 bytes
            handler.mFlags |= c.mFlags;
            handler.mS = 0xFC;
            h.Add(0x4001, {0x68}, 4);
            h.Add(0x4002, {0x40});
            b.OpenFrame(h.mStart, h.mStart, decoder);
            h.Feed(b, decoder);
            b.CloseFrame(c.mCycle + 10, c.mCycle + 10, true);
            QVProfileSession s;
            b.TakeSession(s);
            const QVProfileFrame& f = *s.mpFrames[0];
            if (mode == QVProfileMode::kFunctions) {
                EXPECT_EQ(CountsOf(f.mBlockRecords, 0x4000, (int)c.mFunctionContext), (Counts{1, 2, 7}))
                    << c.mCycle;
            } else {
                ASSERT_EQ(s.mContexts.size(), 5u);
                EXPECT_EQ(s.mContexts[4].mParent, c.mGraphRoot) << c.mCycle;
                EXPECT_EQ(f.mCallGraphRecords[4].mInsns, 2u);
            }
        }
    }
}

// The counters on one instruction each: (opcode bytes, A, X, Y, P, EA) -> event counted.
TEST(CPUProfileBuilder, EventCounters) {
    const struct {
        std::vector<uint8> mOpcode;
        uint8 mA, mX, mY, mP;
        uint32 mEA;
        QVProfileCounterMode mMode;
        bool mCounted;
    } cases[] = {
        {{0xD0, 0x10}, 0, 0, 0, 0x30, 0, QVProfileCounterMode::kBranchTaken, true},       // BNE, Z clear
        {{0xD0, 0x10}, 0, 0, 0, 0x32, 0, QVProfileCounterMode::kBranchTaken, false},
        {{0xF0, 0x10}, 0, 0, 0, 0x32, 0, QVProfileCounterMode::kBranchTaken, true},       // BEQ, Z set
        {{0x90, 0x10}, 0, 0, 0, 0x31, 0, QVProfileCounterMode::kBranchNotTaken, true},    // BCC, C set
        {{0x70, 0x10}, 0, 0, 0, 0x70, 0, QVProfileCounterMode::kBranchNotTaken, false},   // BVS, V set
        {{0x10, 0x7F}, 0, 0, 0, 0x30, 0, QVProfileCounterMode::kPageCrossing, true},      // $30F0+2+$7F
        {{0x10, 0x0D}, 0, 0, 0, 0x30, 0, QVProfileCounterMode::kPageCrossing, false},     // to $30FF
        {{0x10, 0x7F}, 0, 0, 0, 0xB0, 0, QVProfileCounterMode::kPageCrossing, false},     // not taken
        {{0xB1, 0x80}, 0, 0, 0x20, 0x30, 0x1010, QVProfileCounterMode::kPageCrossing, true},
        {{0xB1, 0x80}, 0, 0, 0x10, 0x30, 0x1010, QVProfileCounterMode::kPageCrossing, false},
        {{0xB9, 0xF0, 0x12}, 0, 0, 0x10, 0x30, 0, QVProfileCounterMode::kPageCrossing, true},
        {{0xB9, 0xF0, 0x12}, 0, 0, 0x0F, 0x30, 0, QVProfileCounterMode::kPageCrossing, false},
        {{0xBD, 0xF0, 0x12}, 0, 0x0F, 0, 0x30, 0, QVProfileCounterMode::kPageCrossing, false},
        {{0x18}, 0, 0, 0, 0x30, 0, QVProfileCounterMode::kRedundantOp, true},    // CLC, C clear
        {{0x38}, 0, 0, 0, 0x30, 0, QVProfileCounterMode::kRedundantOp, false},   // SEC, C clear
        {{0x78}, 0, 0, 0, 0x34, 0, QVProfileCounterMode::kRedundantOp, true},    // SEI, I set
        {{0xD8}, 0, 0, 0, 0x38, 0, QVProfileCounterMode::kRedundantOp, false},   // CLD, D set
        {{0xA9, 0x42}, 0x42, 0, 0, 0x30, 0, QVProfileCounterMode::kRedundantOp, true},
        {{0xA2, 0x42}, 0x42, 0x41, 0, 0x30, 0, QVProfileCounterMode::kRedundantOp, false},
    };
    const QVCPUTimestampDecoder decoder{0, 0, 114 * 262};
    for (const auto& c : cases) {
        QVCPUProfileBuilder b;
        b.Init(QVProfileMode::kInstructions, QVProfileCounterMode::kNone, c.mMode);
        b.OpenFrame(1000, 1000, decoder);
        FakeHistory h;
        QVCPUHistoryEntry& e = h.Add(0x30F0, {});
        std::copy(c.mOpcode.begin(), c.mOpcode.end(), e.mOpcode);
        e.mA = c.mA;
        e.mX = c.mX;
        e.mY = c.mY;
        e.mP = c.mP;
        e.mEA = c.mEA;
        h.Add(0x3100, {0xEA});
        h.Feed(b, decoder);
        b.CloseFrame(1002, 1002, true);
        QVProfileSession s;
        b.TakeSession(s);
        ASSERT_EQ(s.mpFrames[0]->mRecords.size(), 1u);
        EXPECT_EQ(s.mpFrames[0]->mRecords[0].mCounters[0], 0u);
        EXPECT_EQ(s.mpFrames[0]->mRecords[0].mCounters[1], c.mCounted ? 1u : 0u)
            << std::hex << (int)c.mOpcode[0] << " P=" << (int)c.mP;
    }
}

// ---- merging --------------------------------------------------------------------------------------

QVProfileRecord MakeRecord(uint32 address, uint32 key, uint32 calls, uint32 insns, uint32 cycles) {
    return {address, (key << 28) | calls, insns, cycles, cycles, {1, 2}};
}

TEST(ProfileMerge, RangesRecordsAndCallGraphs) {
    QVProfileSession s;
    s.mProfileMode = QVProfileMode::kCallGraph;
    s.mContexts = {{0, 0}, {0, 0x04000000}, {0, 0x06000000}, {0, 0x08000000}, {0, 0x2000}, {4, 0x2100},
                   {1, 0x2200}};
    auto f0 = std::make_unique<QVProfileFrame>();
    f0->mRecords = {MakeRecord(0x2000, 0, 0, 3, 10), MakeRecord(0x2001, 1, 0, 1, 2)};
    f0->mBlockRecords = {MakeRecord(0x2000, 2, 4, 5, 20)};
    f0->mCallGraphRecords = {{1, 2, 2, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {10, 30, 30, 1}};
    f0->mTotalCycles = 100;
    f0->mTotalInsns = 11;
    auto f1 = std::make_unique<QVProfileFrame>();
    f1->mRecords = {MakeRecord(0x2001, 0, 0, 2, 4), MakeRecord(0x2000, 1, 0, 1, 5)};
    f1->mBlockRecords = {MakeRecord(0x2000, 0, 1, 1, 1)};
    f1->mCallGraphRecords = {{1, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {5, 5, 5, 2},
                             {7, 70, 70, 3}, {2, 9, 9, 1}};
    f1->mTotalCycles = 50;
    f1->mTotalInsns = 9;
    s.mpFrames.push_back(std::move(f0));
    s.mpFrames.push_back(nullptr);
    s.mpFrames.push_back(std::move(f1));

    QVProfileMergedFrame* m = nullptr;
    QVProfileMergeFrames(s, 0, 3, &m);
    ASSERT_EQ(m->mRecords.size(), 2u);
    EXPECT_EQ(m->mRecords[0].mAddress, 0x2000u);
    EXPECT_EQ(m->mRecords[0].GetInsns(), 4u);
    EXPECT_EQ(m->mRecords[0].GetKey(), 0u);
    EXPECT_EQ(m->mRecords[0].mCycles, 15u);
    EXPECT_EQ(m->mRecords[0].mCounters[1], 4u);
    EXPECT_EQ(m->mRecords[1].GetKey(), 1u);
    EXPECT_EQ(m->mRecords[1].GetInsns(), 3u);
    ASSERT_EQ(m->mBlockRecords.size(), 1u);
    EXPECT_EQ(m->mBlockRecords[0].GetCalls(), 5u);
    EXPECT_EQ(m->mBlockRecords[0].GetKey(), 2u);
    // The shorter frame's call graph merges into the first entries; the rest are copied.
    ASSERT_EQ(m->mCallGraphRecords.size(), 7u);
    EXPECT_EQ(m->mCallGraphRecords[4].mInsns, 15u);
    EXPECT_EQ(m->mCallGraphRecords[4].mCalls, 3u);
    EXPECT_EQ(m->mCallGraphRecords[5].mInsns, 7u);
    EXPECT_EQ(m->mTotalCycles, 150u);
    EXPECT_EQ(m->mTotalInsns, 20u);
    // Inclusive: 5 below 4 below the main root; 6 below the IRQ root.
    ASSERT_EQ(m->mInclusiveRecords.size(), 7u);
    EXPECT_EQ(m->mInclusiveRecords[5].mInsns, 7u);
    EXPECT_EQ(m->mInclusiveRecords[4].mInsns, 22u);
    EXPECT_EQ(m->mInclusiveRecords[0].mInsns, 2u + 22u);
    EXPECT_EQ(m->mInclusiveRecords[1].mInsns, 2u);
    EXPECT_EQ(m->mInclusiveRecords[0].mCycles, 3u + 35u + 70u);
    m->Release();

    // A later range alone, and an empty range.
    QVProfileMergeFrames(s, 2, 3, &m);
    EXPECT_EQ(m->mRecords.size(), 2u);
    EXPECT_EQ(m->mRecords[0].mAddress, 0x2001u);
    EXPECT_EQ(m->mTotalInsns, 9u);
    m->Release();
    QVProfileMergeFrames(s, 1, 1, &m);
    EXPECT_TRUE(m->mRecords.empty() && m->mBlockRecords.empty() && m->mCallGraphRecords.empty());
    EXPECT_EQ(m->mTotalCycles, 0u);
    EXPECT_EQ(m->mTotalInsns, 0u);
    EXPECT_EQ(m->Release(), 0);

    // Moving the session hands everything over.
    QVProfileSession moved(std::move(s));
    EXPECT_EQ(moved.mpFrames.size(), 3u);
    EXPECT_EQ(moved.mContexts.size(), 7u);
    EXPECT_TRUE(s.mpFrames.empty() && s.mContexts.empty());  // NOLINT(bugprone-use-after-move)
}

}  // namespace cpuprofiler_test
