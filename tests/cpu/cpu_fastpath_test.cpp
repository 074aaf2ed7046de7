// The interpreters' fast instance, which serves untagged pages, against the full one, which every
// access to a tagged page goes through: the same program runs on two CPUs, one with untagged and
// one with tagged memory, and after every bus cycle both must agree on the registers, the byte on
// the bus and the position in the program; every so often their whole save states must match.
// The same for the 6502 run in stretches of several cycles per call.
#include <support/testpaths.h>
#include "cputestsystem.h"

#include <base/cpufeatures.h>
#include <cpu/cpusavestate.h>
#include <cpu/opcodelength.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace cpu_fastpath_test {

std::vector<uint8> LoadImage(const char* name) {
    return QVTestReadFile(std::string(QV_TEST_DATA_DIR) + "/cpu/6502-functional/" + name);
}

// What a cycle leaves behind that the caller can see without a save state.
auto View(const QVCPUEmulator& cpu, const QVCPUEmulatorMemory& mem) {
    return std::make_tuple(cpu.GetA(), cpu.GetX(), cpu.GetY(), cpu.GetS(), cpu.GetP(), cpu.GetPC(), cpu.GetInsnPC(),
                           cpu.GetOpcode(), cpu.GetAH(), cpu.GetXH(), cpu.GetYH(), cpu.GetSH(), cpu.GetD(),
                           cpu.GetB(), cpu.GetK(), cpu.GetEmulationFlag(), cpu.GetDecodeTableIndex(), mem.mBusValue,
                           cpu.IsInstructionInProgress(), cpu.IsNextCycleWrite());
}

// The save state's view: the program and cycle in flight and the micro-operation registers.
auto SavedView(const QVCPUEmulator& cpu) {
    IQVObjectState* raw = nullptr;
    cpu.SaveState(&raw);
    const kqrefptr<IQVObjectState> state(raw);
    raw->Release();
    const QVSaveStateCPU& st = *QVCastObjectState<QVSaveStateCPU>(state.get());
    return std::make_tuple(st.pc, st.insn_pc, st.current_ext_opcode, st.current_ext_opcode_phase, st.int_addr,
                           st.int_addr2, st.int_addr_bank, st.int_rel_offset, st.int_data, st.int_data16,
                           st.int_flags, st.branch_stamp, st.unused_cycle);
}

// Runs both systems cycle by cycle; the tagged one's access log is dropped as it goes.
template<class System>
void RunLockstep(System& fast, System& full, uint32 cycles) {
    for (uint32 cycle = 0; cycle < cycles; ++cycle) {
        const uint8 fastResult = fast.Cycle();
        ASSERT_EQ(fastResult, full.Cycle()) << "cycle " << cycle;
        ASSERT_EQ(fastResult, kQVCPUStopNone) << "cycle " << cycle;
        full.mMem.mLog.clear();
        ASSERT_EQ(View(fast.mCPU, fast.mMem), View(full.mCPU, full.mMem)) << "cycle " << cycle;
        if (cycle % 61 == 0) {
            ASSERT_EQ(SavedView(fast.mCPU), SavedView(full.mCPU)) << "cycle " << cycle;
        }
    }
}

// Dormann's functional test (the 65C02 one for the 65C02), from its start.
void RunDormann(QVCPUMode mode, const char* image, uint32 cycles) {
    const std::vector<uint8> data = LoadImage(image);
    ASSERT_EQ(data.size(), 65536u) << image;
    CPUTestSystem fast(false, mode);
    CPUTestSystem full(true, mode);
    for (CPUTestSystem* sys : {&fast, &full}) {
        sys->DetachStep();
        std::copy(data.begin(), data.end(), sys->mMem.mRAM);
        sys->mCPU.SetPC(0x0400);
    }
    RunLockstep(fast, full, cycles);
    EXPECT_EQ(memcmp(fast.mMem.mRAM, full.mMem.mRAM, sizeof fast.mMem.mRAM), 0);
}

// A CPU that ran on one memory and is initialised again on another fetches from the new one.
TEST(CPUFastPath, FetchesFromTheMemoryOfTheLastInit) {
    CPUTestSystem sys(false);
    sys.DetachStep();
    std::fill(std::begin(sys.mMem.mRAM), std::end(sys.mMem.mRAM), (uint8)0xEA);  // NOPs, reset at $EAEA
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(sys.Cycle(), 0u);

    CPUTestMemory other(false);
    other.mRAM[0xFFFC] = 0x00;
    other.mRAM[0xFFFD] = 0x50;
    std::fill(other.mRAM + 0x5000, other.mRAM + 0x5020, (uint8)0xEA);
    other.mRAM[0x5000] = 0xA9;  // LDA #$42, then NOPs
    other.mRAM[0x5001] = 0x42;
    sys.mCPU.Init(&other, nullptr, &sys.mClock);
    for (int i = 0; i < 14; ++i)
        ASSERT_EQ(sys.Cycle(), 0u);
    EXPECT_EQ(sys.mCPU.GetA(), 0x42);
    EXPECT_GE(sys.mCPU.GetPC(), 0x5002);
    EXPECT_LT(sys.mCPU.GetPC(), 0x5020);
    sys.mCPU.Init(&sys.mMem, nullptr, &sys.mClock);  // before `other` goes
}

TEST(CPUFastPath, Dormann6502) {
    RunDormann(QVCPUMode::k6502, "6502_functional_test.bin", 3000000);
}

TEST(CPUFastPath, Dormann65C02Extended) {
    RunDormann(QVCPUMode::k65C02, "65C02_extended_opcodes_test.bin", 2000000);
}

TEST(CPUFastPath, Dormann65C816Emulation) {
    const std::vector<uint8> data = LoadImage("6502_functional_test.bin");
    ASSERT_EQ(data.size(), 65536u);
    CPU65816TestSystem fast(false);
    CPU65816TestSystem full(true);
    for (CPU65816TestSystem* sys : {&fast, &full}) {
        sys->DetachStep();
        std::copy(data.begin(), data.end(), &sys->mMem.At(0));
        sys->mCPU.SetPC(0x0400);
    }
    RunLockstep(fast, full, 2000000);
}

// Stretches (RunStretch6502, several cycles per call, as the machine's loop runs the CPU while
// ANTIC leaves the bus alone) against one cycle per call on tagged memory. Stretch lengths vary,
// and the stretch CPU has two tagged pages of its own (the test's data at $0200 and code at
// $0500), which cut stretches short; after a stretch that ran whole, and after the cycle a
// cut-short stretch left to Advance, both CPUs must agree, save state (branch stamp included)
// and memory too. With withHolds, random runs of cycles in each stretch are held by another bus
// master: the one-cycle CPU skips them and its clock (the unhalted cycle) stands still.
void RunStretches(QVCPUMode mode, const char* image, uint32 cycles, bool withHolds = false) {
    const std::vector<uint8> data = LoadImage(image);
    ASSERT_EQ(data.size(), 65536u) << image;
    CPUTestSystem stretch(false, mode);
    CPUTestSystem full(true, mode);
    for (CPUTestSystem* sys : {&stretch, &full}) {
        sys->DetachStep();
        std::copy(data.begin(), data.end(), sys->mMem.mRAM);
        sys->mCPU.SetPC(0x0400);
    }
    stretch.mMem.SetPageTagged(0x02, true);
    stretch.mMem.SetPageTagged(0x05, true);
    uint32 seed = 12345;
    uint32 cutShort = 0;
    uint32 heldTotal = 0;
    uint32 cycle = 0;
    while (cycle < cycles) {
        seed = seed * 1103515245u + 12345u;
        // Up to 300 cycles without held ones (the stretch counts in pieces of 128), up to 127
        // with.
        const uint32 wanted = 1 + (seed >> 16) % (withHolds ? 127 : 300);
        // Bit k: the cycle with k cycles left is held (never the first).
        QVCPUStretchMask holds = 0;
        if (withHolds) {
            for (uint32 k = wanted - 1; k >= 1; --k) {
                seed = seed * 1103515245u + 12345u;
                const bool held = (holds >> (k + 1)) & 1 ? (seed >> 16) % 3 != 0 : (seed >> 16) % 5 == 0;
                holds |= (QVCPUStretchMask)held << k;
            }
        }
        const uint32 done =
            stretch.mCPU.RunStretch6502(wanted, stretch.mClock.mCycle, holds, stretch.mMem.mCPUWritePageMap);
        ASSERT_LE(done, wanted) << "cycle " << cycle;
        uint32 held = 0;
        for (uint32 i = 0; i < done; ++i) {
            if (withHolds && ((holds >> (wanted - i)) & 1)) {
                ++held;
                continue;
            }
            ASSERT_EQ(full.Cycle(), kQVCPUStopNone) << "cycle " << cycle + i;
        }
        ASSERT_EQ(stretch.mCPU.GetStretchHeldCycles(), held) << "cycle " << cycle;
        heldTotal += held;
        stretch.mClock.mCycle += done - held;
        cycle += done;
        if (done < wanted) {
            // The cycle left undone runs through the one-cycle path.
            ++cutShort;
            ASSERT_EQ(stretch.Cycle(), kQVCPUStopNone) << "cycle " << cycle;
            ASSERT_EQ(full.Cycle(), kQVCPUStopNone) << "cycle " << cycle;
            ++cycle;
        }
        stretch.mMem.mLog.clear();
        full.mMem.mLog.clear();
        ASSERT_EQ(View(stretch.mCPU, stretch.mMem), View(full.mCPU, full.mMem)) << "cycle " << cycle;
        ASSERT_EQ(SavedView(stretch.mCPU), SavedView(full.mCPU)) << "cycle " << cycle;
    }
    EXPECT_EQ(memcmp(stretch.mMem.mRAM, full.mMem.mRAM, sizeof stretch.mMem.mRAM), 0);
    EXPECT_GT(cutShort, 1000u);
    if (withHolds) {
        EXPECT_GT(heldTotal, cycles / 10);
    }
}

TEST(CPUFastPath, Stretches6502) {
    RunStretches(QVCPUMode::k6502, "6502_functional_test.bin", 3000000);
}

TEST(CPUFastPath, Stretches65C02Extended) {
    RunStretches(QVCPUMode::k65C02, "65C02_extended_opcodes_test.bin", 2000000);
}

TEST(CPUFastPath, StretchesWithHeldCycles) {
    RunStretches(QVCPUMode::k6502, "6502_functional_test.bin", 2000000, true);
    RunStretches(QVCPUMode::k65C02, "65C02_extended_opcodes_test.bin", 1000000, true);
}

// Code in stretches with random held cycles against one cycle per call on tagged memory, for the
// instructions the stretch runs whole. The stretch CPU has tagged pages of its own and writes
// through a table that tags more (as the machine's loop does to keep the CPU off the font);
// pages may show the RAM of others (mirrors), in both systems alike. After every stretch both
// must agree, save state included, and every access the stretch CPU made to its tagged pages
// must be the one-cycle CPU's to those pages, in order; memory must agree at the end. A store
// that writes a halting opcode into the code stops both there.
class StretchPair {
public:
    StretchPair(const std::vector<uint8>& image, std::initializer_list<std::pair<uint32, uint32>> aliases) {
        for (CPUTestSystem* sys : {&mStretch, &mFull}) {
            sys->DetachStep();
            for (const auto& [page, ramPage] : aliases)
                sys->mMem.AliasPage(page, ramPage);
            sys->mMem.SetTagged(sys == &mFull);
            std::copy(image.begin(), image.end(), sys->mMem.mRAM);
        }
        std::copy(std::begin(mStretch.mMem.mCPUWritePageMap), std::end(mStretch.mMem.mCPUWritePageMap), mWriteMap);
    }

    // A page tagged for the stretch CPU, or only in the table it writes through (where the
    // stretch must end before each write).
    void TagPage(uint32 page) {
        mStretch.mMem.SetPageTagged(page, true);
        mWriteMap[page] = QVCPUEmulatorMemory::kPageTagged;
        mTagged[page] = true;
    }
    void TagWrites(uint32 page) {
        mWriteMap[page] = QVCPUEmulatorMemory::kPageTagged;
        mWriteTagged[page] = true;
    }
    // A page whose reads meet a trap for the stretch CPU: tagged, over its RAM, the trap wanting
    // the addresses whose filter byte has bit 0 set (mTrapFilter; other bits are not its own).
    void TrapReads(uint32 page) {
        QVCPUEmulatorMemory& mem = mStretch.mMem;
        mem.mCPUReadTrapPageMap[page] = mem.mCPUReadPageMap[page];
        mem.mCPUReadPageMap[page] = QVCPUEmulatorMemory::kPageTagged;
        mem.mpCPUReadTrapFilter[page] = mTrapFilter;
        mem.mCPUReadTrapMask[page] = 1;
        mTrapped[page] = true;
        mStretch.mCPU.SetMemoryReadTraps(true);
    }
    bool IsTrapped(const CPUTestAccess& access) const {
        return !access.write && mTrapped[access.address >> 8] && (mTrapFilter[access.address] & 1);
    }

    void Start(uint16 pc) {
        mStretch.mCPU.SetPC(pc);
        mFull.mCPU.SetPC(pc);
    }

    // Up to `cycles` cycles in stretches of random length and held cycles; answers the cycles run
    // and counts the stretches of eight CPU cycles and more that ran whole.
    uint32 Run(std::mt19937& rng, uint32 cycles, uint32& wholeRuns) {
        const auto below = [&](uint32 n) { return (uint32)(rng() % n); };
        // Stops at its first failure (the parts of the test's result grow with each).
        const auto parts = [] {
            return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        };
        const int partsBefore = parts();
        uint32 cycle = 0;
        while (cycle < cycles) {
            const uint32 wanted = 1 + below(127);
            QVCPUStretchMask holds = 0;
            for (uint32 k = wanted - 1; k >= 1; --k) {
                const bool held = (holds >> (k + 1)) & 1 ? below(3) != 0 : below(4) == 0;
                holds |= (QVCPUStretchMask)held << k;
            }
            const uint32 done = mStretch.mCPU.RunStretch6502(wanted, mStretch.mClock.mCycle, holds, mWriteMap);
            EXPECT_LE(done, wanted) << "cycle " << cycle;
            uint32 held = 0;
            for (uint32 i = 0; i < done; ++i) {
                if ((holds >> (wanted - i)) & 1) {
                    ++held;
                    continue;
                }
                EXPECT_EQ(mFull.Cycle(), kQVCPUStopNone) << "cycle " << cycle + i;
            }
            EXPECT_EQ(mStretch.mCPU.GetStretchHeldCycles(), held) << "cycle " << cycle;
            // The stretch stopped before any write through a tagged entry of its write table.
            for (const CPUTestAccess& access : mFull.mMem.mLog)
                EXPECT_FALSE(access.write && mWriteTagged[access.address >> 8]) << "cycle " << cycle;
            mStretch.mClock.mCycle += done - held;
            cycle += done;
            wholeRuns += done == wanted && done - held >= 8;
            bool halted = false;
            if (done < wanted) {
                const uint8 code = mFull.Cycle();
                EXPECT_EQ(mStretch.Cycle(), code) << "cycle " << cycle;
                halted = code != kQVCPUStopNone;
                mLastStop = code;
                ++cycle;
            }
            // The accesses of a log to tagged pages, the reads its traps want, and a count of its
            // reads of trapped pages.
            const auto sort = [&](const std::vector<CPUTestAccess>& log, std::vector<CPUTestAccess>& tagged,
                                  std::vector<CPUTestAccess>& trapped, uint64& trapPageReads) {
                for (const CPUTestAccess& access : log) {
                    if (mTagged[access.address >> 8])
                        tagged.push_back(access);
                    if (IsTrapped(access))
                        trapped.push_back(access);
                    trapPageReads += !access.write && mTrapped[access.address >> 8];
                }
            };
            // A trap hears every read it wants; the stretch CPU may read its other addresses
            // without calling.
            std::vector<CPUTestAccess> seen, made, trapsSeen, trapsMade;
            sort(mFull.mMem.mLog, seen, trapsSeen, mTrapPageReads[1]);
            sort(mStretch.mMem.mLog, made, trapsMade, mTrapPageReads[0]);
            EXPECT_EQ(made, seen) << "cycle " << cycle;
            EXPECT_EQ(trapsMade, trapsSeen) << "cycle " << cycle;
            mStretch.mMem.mLog.clear();
            mFull.mMem.mLog.clear();
            EXPECT_EQ(View(mStretch.mCPU, mStretch.mMem), View(mFull.mCPU, mFull.mMem)) << "cycle " << cycle;
            EXPECT_EQ(SavedView(mStretch.mCPU), SavedView(mFull.mCPU)) << "cycle " << cycle;
            if (halted || parts() != partsBefore)
                break;
        }
        EXPECT_EQ(memcmp(mStretch.mMem.mRAM, mFull.mMem.mRAM, sizeof mStretch.mMem.mRAM), 0);
        return cycle;
    }

    CPUTestSystem mStretch{false};
    CPUTestSystem mFull{true};
    // The code of the last stop Run met.
    uint8 mLastStop = kQVCPUStopNone;
    QVCPUPageEntry mWriteMap[256];
    bool mTagged[256] = {};
    bool mWriteTagged[256] = {};
    bool mTrapped[256] = {};
    uint8 mTrapFilter[65536] = {};
    // Reads of trapped pages that went through the memory object: the stretch CPU's, the
    // one-cycle CPU's.
    uint64 mTrapPageReads[2] = {};
};

// Memory filled with instructions of every opcode but the halting ones (mostly documented ones,
// with random operands, so that pointers, jumps and stores go anywhere, code runs into the pages'
// ends and stores change code), with no halting opcode among the operands either.
std::vector<uint8> RandomCode(std::mt19937& rng) {
    const auto length = [](uint8 op) { return QVGetOpcodeLength(op, 0x30, true, QVDebugDisasmMode::k6502); };
    const auto halts = [](uint8 op) { return QVGetOpcodeTable(0)[op].mMnemonic == kQVMn_KIL; };
    static constexpr uint8 kDocumented[] = {
        0x00, 0x01, 0x05, 0x06, 0x08, 0x09, 0x0A, 0x0D, 0x0E, 0x10, 0x11, 0x15, 0x16, 0x18, 0x19, 0x1D,
        0x1E, 0x20, 0x21, 0x24, 0x25, 0x26, 0x28, 0x29, 0x2A, 0x2C, 0x2D, 0x2E, 0x30, 0x31, 0x35, 0x36,
        0x38, 0x39, 0x3D, 0x3E, 0x40, 0x41, 0x45, 0x46, 0x48, 0x49, 0x4A, 0x4C, 0x4D, 0x4E, 0x50, 0x51,
        0x55, 0x56, 0x58, 0x59, 0x5D, 0x5E, 0x60, 0x61, 0x65, 0x66, 0x68, 0x69, 0x6A, 0x6C, 0x6D, 0x6E,
        0x70, 0x71, 0x75, 0x76, 0x78, 0x79, 0x7D, 0x7E, 0x81, 0x84, 0x85, 0x86, 0x88, 0x8A, 0x8C, 0x8D,
        0x8E, 0x90, 0x91, 0x94, 0x95, 0x96, 0x98, 0x99, 0x9A, 0x9D, 0xA0, 0xA1, 0xA2, 0xA4, 0xA5, 0xA6,
        0xA8, 0xA9, 0xAA, 0xAC, 0xAD, 0xAE, 0xB0, 0xB1, 0xB4, 0xB5, 0xB6, 0xB8, 0xB9, 0xBA, 0xBC, 0xBD,
        0xBE, 0xC0, 0xC1, 0xC4, 0xC5, 0xC6, 0xC8, 0xC9, 0xCA, 0xCC, 0xCD, 0xCE, 0xD0, 0xD1, 0xD5, 0xD6,
        0xD8, 0xD9, 0xDD, 0xDE, 0xE0, 0xE1, 0xE4, 0xE5, 0xE6, 0xE8, 0xE9, 0xEA, 0xEC, 0xED, 0xEE, 0xF0,
        0xF1, 0xF5, 0xF6, 0xF8, 0xF9, 0xFD, 0xFE,
    };
    static_assert(sizeof kDocumented == 151);
    std::vector<uint8> image(65536);
    for (uint8& b : image)
        b = (uint8)rng();
    for (uint32 a = 0; a < 65536;) {
        // Mostly documented opcodes, which the stretch runs whole.
        uint8 op;
        if (rng() % 8) {
            op = kDocumented[rng() % sizeof kDocumented];
        } else {
            do
                op = (uint8)rng();
            while (halts(op));
        }
        image[a] = op;
        a += length(op);
    }
    for (uint8& b : image) {
        if (halts(b))
            b ^= 1;
    }
    return image;
}

TEST(CPUFastPath, RandomCodeInStretches) {
    // Every other seed with the processor's extensions enabled (the free cycles are counted by
    // its popcount instruction where it has one) and without.
    const long savedExtensions = g_lCPUExtensionsEnabled;
    uint32 wholeRuns = 0;
    uint32 run = 0;
    for (uint32 seed = 1; seed <= 100 && !HasFailure(); ++seed) {
        SCOPED_TRACE(seed);
        CPUEnableExtensions(seed & 1 ? CPUCheckForExtensions() : 0);
        std::mt19937 rng(seed);
        const std::vector<uint8> image = RandomCode(rng);
        // Page 7 shows the stack's RAM, so that a JSR there can push onto its own operand.
        StretchPair pair(image, {{0x07, 0x01}, {0x09 + rng() % 0xE0, 0x08}});
        for (uint32 i = 0; i < 12; ++i)
            pair.TagPage(rng() % 4 ? 2 + rng() % 254 : rng() % 2);
        for (uint32 i = 0; i < 4; ++i)
            pair.TagWrites(rng() % 256);
        // Now and then the zero page's or the stack's writes alone.
        if (seed % 3 == 0)
            pair.TagWrites(seed % 2);
        pair.Start((uint16)rng());
        run += pair.Run(rng, 60000, wholeRuns);
    }
    CPUEnableExtensions(savedExtensions);
    // Most seeds run their course; stretches of eight CPU cycles and more ran whole.
    EXPECT_GT(run, 100u * 60000 / 2);
    EXPECT_GT(wholeRuns, run / 400);
}

// The machine's loop runs each CPU cycle outside its stretches as a stretch of one cycle
// (AdvanceAt6502), which leaves a tagged page, an interrupt at an opcode fetch or an operation of
// the full instance to the full instance: on random code with tagged pages and interrupts coming
// at random, it must agree with the full instance after every cycle, as a one-cycle call would.
TEST(CPUFastPath, OneCycleStretchesMatchTheFullInstance) {
    uint32 run = 0;
    for (uint32 seed = 1; seed <= 20 && !HasFailure(); ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const std::vector<uint8> image = RandomCode(rng);
        CPUTestSystem fast(false);
        CPUTestSystem full(true);
        for (CPUTestSystem* sys : {&fast, &full}) {
            sys->DetachStep();
            std::copy(image.begin(), image.end(), sys->mMem.mRAM);
        }
        for (uint32 i = 0; i < 12; ++i)
            fast.mMem.SetPageTagged(rng() % 4 ? 2 + rng() % 254 : rng() % 2, true);
        const uint16 pc = (uint16)rng();
        fast.mCPU.SetPC(pc);
        full.mCPU.SetPC(pc);
        for (uint32 cycle = 0; cycle < 60000; ++cycle) {
            const uint32 event = (uint32)(rng() % 400);
            for (CPUTestSystem* sys : {&fast, &full}) {
                if (event == 0)
                    sys->mCPU.AssertNMI();
                else if (event == 1)
                    sys->mCPU.AssertIRQ(0);
                else if (event == 2)
                    sys->mCPU.NegateIRQ();
            }
            const uint8 code = full.Cycle();
            const uint8 fastCode = fast.mCPU.AdvanceAt6502(fast.mClock.mCycle);
            if (fastCode == kQVCPUStopNone)
                ++fast.mClock.mCycle;
            ASSERT_EQ(fastCode, code) << "cycle " << cycle;
            // A store that wrote a halting opcode into the code stops both there.
            if (code != kQVCPUStopNone)
                break;
            fast.mMem.mLog.clear();
            full.mMem.mLog.clear();
            ASSERT_EQ(View(fast.mCPU, fast.mMem), View(full.mCPU, full.mMem)) << "cycle " << cycle;
            if (cycle % 61 == 0) {
                ASSERT_EQ(SavedView(fast.mCPU), SavedView(full.mCPU)) << "cycle " << cycle;
            }
            ++run;
        }
        EXPECT_EQ(memcmp(fast.mMem.mRAM, full.mMem.mRAM, sizeof fast.mMem.mRAM), 0);
    }
    // Most seeds run their course.
    EXPECT_GT(run, 20u * 60000 / 2);
}

// Random code with pages whose reads meet a trap that wants a few of their addresses (some bytes
// of its filter carry other bits only): the stretch CPU must show the trap every read it wants,
// in order, and read the others through the memory beneath, so that its stretches still run
// whole there.
TEST(CPUFastPath, RandomCodeWithReadTraps) {
    uint32 wholeRuns = 0;
    uint32 run = 0;
    uint64 viaTrap = 0, allReads = 0;
    for (uint32 seed = 1; seed <= 40 && !HasFailure(); ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const std::vector<uint8> image = RandomCode(rng);
        auto pair = std::make_unique<StretchPair>(image, std::initializer_list<std::pair<uint32, uint32>>{{0x07, 0x01}});
        for (uint32 i = 0; i < 4; ++i)
            pair->TagPage(2 + rng() % 254);
        for (uint32 i = 0; i < 6; ++i) {
            const uint32 page = 2 + rng() % 254;
            if (pair->mTagged[page])
                continue;
            pair->TrapReads(page);
            for (uint32 i = 0; i < 24; ++i)
                pair->mTrapFilter[(page << 8) | (rng() % 256)] |= i < 12 ? 1 : 0xFE;
        }
        pair->Start((uint16)rng());
        run += pair->Run(rng, 40000, wholeRuns);
        viaTrap += pair->mTrapPageReads[0];
        allReads += pair->mTrapPageReads[1];
    }
    EXPECT_GT(wholeRuns, run / 400);
    // Many reads of those pages (code fetched from them among them, which always calls) never
    // reached the memory object.
    EXPECT_GT(allReads, 3000u);
    EXPECT_LT(viaTrap + allReads / 10, allReads);
}

// Stops at every PC breakpoint it is asked about, noting where.
class StopAtEveryBreakpoint final : public IQVBreakpointManager {
public:
    const kqfastvector<uint32>* FindPCBreakpoints(uint32, uint16) const override { return &mList; }
    bool HasInsnStepBreakpoints(uint32) const override { return false; }
    uint32 CheckPCBreakpoints(uint32, uint32 address, const kqfastvector<uint32>*) override {
        mHits.push_back(address);
        return kStop;
    }

    static constexpr uint32 kStop = 5;
    kqfastvector<uint32> mList;
    std::vector<uint32> mHits;
};

// Random code with PC breakpoints, dense on a few pages: the stretch CPU runs on through its fast
// paths where no breakpoint is, the one-cycle CPU on tagged memory always through the full
// instance. Both must stop at the same fetches in the same cycle, before the instruction (PC at
// the breakpoint), and go on alike after each stop; stretches still run whole.
TEST(CPUFastPath, RandomCodeWithPCBreakpoints) {
    uint32 wholeRuns = 0;
    uint32 run = 0;
    uint32 stops = 0;
    for (uint32 seed = 1; seed <= 40 && !HasFailure(); ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const std::vector<uint8> image = RandomCode(rng);
        StretchPair pair(image, {{0x07, 0x01}});
        for (uint32 i = 0; i < 6; ++i)
            pair.TagPage(2 + rng() % 254);
        StopAtEveryBreakpoint stretchStops, fullStops;
        pair.mStretch.mCPU.SetBreakpointManager(&stretchStops);
        pair.mFull.mCPU.SetBreakpointManager(&fullStops);
        const uint16 start = (uint16)rng();
        for (uint32 i = 0; i < 8; ++i) {
            // Two pages beside the start's and random ones, one breakpoint in two to five
            // addresses.
            const uint32 page = i < 2 ? ((start >> 8) + 1 + i) & 0xFF : rng() % 256;
            for (uint32 a = page << 8; a < (page + 1) << 8; a += 2 + rng() % 4) {
                pair.mStretch.mCPU.SetBreakpoint((uint16)a);
                pair.mFull.mCPU.SetBreakpoint((uint16)a);
            }
        }
        pair.Start(start);
        uint32 cycles = 0;
        while (cycles < 40000 && !HasFailure()) {
            const size_t hitsBefore = stretchStops.mHits.size();
            cycles += pair.Run(rng, 40000 - cycles, wholeRuns);
            ASSERT_EQ(stretchStops.mHits, fullStops.mHits);
            if (stretchStops.mHits.size() == hitsBefore)
                break;  // the cycles ran out, or a store wrote a halting opcode
            // Stopped before the instruction at the breakpoint.
            ++stops;
            EXPECT_EQ(pair.mStretch.mCPU.GetPC(), stretchStops.mHits.back());
            EXPECT_TRUE(pair.mStretch.mCPU.IsBreakpointSet(pair.mStretch.mCPU.GetPC()));
            EXPECT_EQ(pair.mStretch.mClock.mCycle, pair.mFull.mClock.mCycle);
            pair.mStretch.mCPU.ClearStoppedMidInstruction();
            pair.mFull.mCPU.ClearStoppedMidInstruction();
        }
        run += cycles;
    }
    EXPECT_GT(stops, 1000u);
    EXPECT_GT(wholeRuns, run / 400);
}

// A step condition's callback on one CPU of a pair: notes every call (PC, whether at a call, the
// cycle, S) and answers by a hash of PC and the calls so far, so that both CPUs answer alike as
// long as they are asked alike. Asked at an instruction it stops one time in four, or moves the
// PC window to a range around PC and keeps running (as a source step does), or waits for S to
// rise; asked at a call it mostly waits for the return.
struct StepRecorder {
    struct Call {
        uint16 pc;
        bool onCall;
        uint32 cycle;
        uint8 s;
        bool operator==(const Call&) const = default;
    };

    static uint8 Callback(QVCPUEmulator* cpu, uint16 pc, bool onCall, void* userData) {
        StepRecorder& r = *(StepRecorder*)userData;
        r.mCalls.push_back({pc, onCall, r.mpClock->mCycle, cpu->GetS()});
        const uint32 h = (pc * 2654435761u) ^ ((uint32)r.mCalls.size() * 40503u);
        if (onCall)
            return (h >> 7) % 4 ? kQVStepRaiseStackWindow : (h >> 9) % 2 ? kQVStepStop : kQVStepContinue;
        switch ((h >> 11) % 8) {
            case 0:
            case 1:
                return kQVStepStop;
            case 2:
                return kQVStepRaiseStackWindow;
            default:
                r.mpCond->mPCStart = (uint16)(pc - (h >> 16) % 16);
                r.mpCond->mPCLength = (uint16)(0x10 + ((h >> 3) % 0x100));
                return kQVStepContinue;
        }
    }

    QVCPUStepCondition* mpCond = nullptr;
    const CPUTestClock* mpClock = nullptr;
    std::vector<Call> mCalls;
};

// Random code with step conditions (one or two at a time, with a PC window, a stack window or
// both, some with a callback, some watching calls, now and then PC breakpoints on a few pages
// as well): the stretch CPU runs on through its fast paths, whole instructions included, while
// no condition can be met, the one-cycle CPU on tagged memory always through the full instance.
// Both must ask the callbacks at the same instructions in the same cycles, stop at the same
// instruction in the same cycle, and go on alike after each stop, with new conditions.
TEST(CPUFastPath, RandomCodeWithStepConditions) {
    uint32 wholeRuns = 0;
    uint32 run = 0;
    uint32 stops = 0;
    uint32 calls = 0;
    for (uint32 seed = 1; seed <= 160 && !HasFailure(); ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const auto below = [&](uint32 n) { return (uint32)(rng() % n); };
        const std::vector<uint8> image = RandomCode(rng);
        StretchPair pair(image, {{0x07, 0x01}});
        for (uint32 i = 0; i < 6; ++i)
            pair.TagPage(2 + below(254));
        StopAtEveryBreakpoint stretchStops, fullStops;
        pair.mStretch.mCPU.SetBreakpointManager(&stretchStops);
        pair.mFull.mCPU.SetBreakpointManager(&fullStops);
        if (seed % 4 == 0) {
            for (uint32 i = 0; i < 2; ++i) {
                const uint32 page = below(256);
                for (uint32 a = page << 8; a < (page + 1) << 8; a += 4 + below(8)) {
                    pair.mStretch.mCPU.SetBreakpoint((uint16)a);
                    pair.mFull.mCPU.SetBreakpoint((uint16)a);
                }
            }
        }
        QVCPUEmulator* const cpus[2] = {&pair.mStretch.mCPU, &pair.mFull.mCPU};
        QVCPUStepCondition conds[2][2];
        StepRecorder recorders[2][2];
        uint32 linked = 0;
        // New conditions, the same on both CPUs, around where they stand.
        const auto relink = [&] {
            for (uint32 c = 0; c < 2; ++c) {
                for (uint32 i = 0; i < linked; ++i)
                    cpus[c]->RemoveStepCondition(conds[c][i]);
            }
            linked = 1 + below(4) / 3;
            for (uint32 i = 0; i < linked; ++i) {
                // 0: a PC window, 1: a stack window, 2 and 3: both.
                const uint32 kind = below(4);
                QVCPUStepCondition cond;
                if (kind != 0)
                    cond.CreateAtStackLevel((uint8)(cpus[0]->GetS() + 1 - below(4)));
                if (kind != 1) {
                    cond.mPCStart = (uint16)(cpus[0]->GetPC() - below(0x10));
                    cond.mPCLength = (uint16)(0x10 + below(0x100));
                }
                const bool callback = below(3) != 0;
                cond.mbWatchReturns = callback && below(2);
                for (uint32 c = 0; c < 2; ++c) {
                    StepRecorder& r = recorders[c][i];
                    r.mpCond = &conds[c][i];
                    r.mpClock = c == 0 ? &pair.mStretch.mClock : &pair.mFull.mClock;
                    conds[c][i] = cond;
                    if (callback) {
                        conds[c][i].mpCallback = StepRecorder::Callback;
                        conds[c][i].mpUserData = &r;
                    }
                    cpus[c]->AddStepCondition(conds[c][i]);
                }
            }
        };
        const uint16 start = (uint16)rng();
        pair.Start(start);
        relink();
        uint32 cycles = 0;
        while (cycles < 10000 && !HasFailure()) {
            pair.mLastStop = kQVCPUStopNone;
            cycles += pair.Run(rng, 10000 - cycles, wholeRuns);
            for (uint32 i = 0; i < 2; ++i)
                ASSERT_EQ(recorders[0][i].mCalls, recorders[1][i].mCalls) << "condition " << i;
            ASSERT_EQ(stretchStops.mHits, fullStops.mHits);
            if (pair.mLastStop != kQVCPUStopStepCondition && pair.mLastStop != StopAtEveryBreakpoint::kStop)
                break;  // the cycles ran out, or a store wrote a halting opcode
            ASSERT_TRUE(pair.mStretch.mCPU.IsStoppedMidInstruction());
            ASSERT_TRUE(pair.mFull.mCPU.IsStoppedMidInstruction());
            EXPECT_EQ(pair.mStretch.mClock.mCycle, pair.mFull.mClock.mCycle);
            EXPECT_EQ(pair.mStretch.mCPU.GetPC(), pair.mFull.mCPU.GetPC());
            ++stops;
            pair.mStretch.mCPU.ClearStoppedMidInstruction();
            pair.mFull.mCPU.ClearStoppedMidInstruction();
            relink();
        }
        for (uint32 c = 0; c < 2; ++c) {
            for (uint32 i = 0; i < linked; ++i)
                cpus[c]->RemoveStepCondition(conds[c][i]);
        }
        for (uint32 i = 0; i < 2; ++i)
            calls += (uint32)recorders[1][i].mCalls.size();
        run += cycles;
    }
    EXPECT_GT(stops, 600u);
    EXPECT_GT(calls, 1000u);
    EXPECT_GT(wholeRuns, run / 400);
}

// Cases random code seldom meets, each a short program in a loop.
TEST(CPUFastPath, StretchEdgesRunAsOneCyclePerCall) {
    struct Case {
        const char* what;
        uint16 start;
        std::vector<std::pair<uint16, std::vector<uint8>>> code;
        std::vector<std::pair<uint32, uint32>> aliases;
        std::vector<uint32> tagged;
    };
    const Case cases[] = {
        // JSR in page 7, which shows the stack's RAM: the push of PCH lands on the operand's
        // high byte, which is read after it ($07F2 is $01F2), so the call goes to $0734.
        {"JSR pushing onto its operand",
         0x0200,
         {{0x0200, {0xA2, 0xF2, 0x9A, 0x4C, 0xF0, 0x07}},       // LDX #$F2, TXS, JMP $07F0
          {0x07F0, {0x20, 0x34, 0x12}},                           // JSR $1234
          // LDA #$34, STA $07F1, LDA #$12, STA $07F2 (the operand again), INC $80, JMP $0200
          {0x0734, {0xA9, 0x34, 0x8D, 0xF1, 0x07, 0xA9, 0x12, 0x8D, 0xF2, 0x07, 0xE6, 0x80, 0x4C, 0x00, 0x02}},
          {0x1234, {0xE6, 0x81, 0x4C, 0x00, 0x02}}},              // INC $81, JMP $0200
         {{0x07, 0x01}},
         {}},
        // RTS to $12FF + 1: the return address, which it reads in its last cycle, lies in page
        // $12, which shows other RAM than page $13 with the next opcode.
        {"RTS from the last byte of a page",
         0x0200,
         {{0x0200, {0xA9, 0x12, 0x48, 0xA9, 0xFF, 0x48, 0x60}},  // LDA #$12, PHA, LDA #$FF, PHA, RTS
          {0x12FF, {0x55}},
          {0x1300, {0xE6, 0x80, 0x4C, 0x00, 0x02}}},              // INC $80, JMP $0200
         {{0x12, 0x40}},
         {}},
        // Indexed reads, stores and read-modify-writes whose uncarried address lies in a tagged
        // page while the address itself does not.
        {"indexed accesses crossing out of a tagged page",
         0x0200,
         {{0x0200, {0xA2, 0x20, 0xA0, 0x30,                         // LDX #$20, LDY #$30
                    0xBD, 0xF0, 0xD0, 0xB9, 0xF0, 0xD0,             // LDA $D0F0,X, LDA $D0F0,Y
                    0x9D, 0xF0, 0xD0, 0x99, 0xF0, 0xD0,             // STA $D0F0,X, STA $D0F0,Y
                    0xFE, 0xF0, 0xD0, 0xB1, 0x70, 0x91, 0x70,       // INC $D0F0,X, LDA ($70),Y, STA ($70),Y
                    0x4C, 0x00, 0x02}},                             // JMP $0200
          {0x0070, {0xF0, 0xD0}}},
         {},
         {0xD0}},
        // Code and its operands across the ends of pages, a branch to a page's last byte, a
        // JMP ($xxFF) pointer, a read-modify-write with its operand at a page's end.
        {"page ends",
         0x02FC,
         {{0x02FC, {0xA9, 0x01, 0x69, 0x02}},                       // LDA #1, ADC #2 (into $0300)
          {0x0300, {0xF0, 0xFD, 0xD0, 0x7D}},                       // BEQ -3, BNE to $0381
          {0x0381, {0xAD, 0x00, 0x02, 0x18, 0x90, 0x78}},           // LDA $0200, CLC, BCC to $03FF
          {0x03FF, {0x6C, 0xFF, 0x05}},                             // JMP ($05FF) across the page's end
          {0x05FF, {0xFE}},
          {0x0500, {0x06}},                                         // the pointer's high byte
          {0x06FE, {0xE6, 0x80, 0x4C, 0xFC, 0x02}}},                // INC $80 (into $0700), JMP $02FC
         // Each page shows RAM of its own elsewhere: a byte read through the wrong page's entry
         // is a NOP.
         {{0x02, 0x42}, {0x03, 0x43}, {0x04, 0x64}, {0x05, 0x45}, {0x06, 0x46}, {0x07, 0x47}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The code goes in through the mirrors, so that the RAM a page hides keeps NOPs.
        StretchPair pair(std::vector<uint8>(65536, 0xEA), {});
        for (const auto& [page, ramPage] : c.aliases) {
            for (CPUTestSystem* sys : {&pair.mStretch, &pair.mFull}) {
                sys->mMem.AliasPage(page, ramPage);
                sys->mMem.SetPageTagged(page, sys == &pair.mFull);
            }
            pair.mWriteMap[page] = pair.mStretch.mMem.mCPUWritePageMap[page];
        }
        for (const auto& [address, bytes] : c.code) {
            for (uint32 i = 0; i < bytes.size(); ++i)
                pair.mFull.mMem.At((uint16)(address + i)) = pair.mStretch.mMem.At((uint16)(address + i)) = bytes[i];
        }
        for (uint32 page : c.tagged)
            pair.TagPage(page);
        pair.Start(c.start);
        std::mt19937 rng(7);
        uint32 wholeRuns = 0;
        EXPECT_GE(pair.Run(rng, 20000, wholeRuns), 20000u);
        EXPECT_GT(wholeRuns, 10u);
    }
}

// A step compiled into the programs (here the verifier's) keeps the stretch from running whole
// instructions: every instruction with the step reaches the verifier, in stretches as one cycle
// per call.
TEST(CPUFastPath, StretchesWithTheVerifier) {
    struct Log final : IQVCPUVerifier {
        void OnReset() override {}
        void OnIRQEntry() override {}
        void OnNMIEntry() override {}
        void VerifyInsn(const QVCPUEmulator&, uint8 opcode, uint16 address) override {
            mInsns.push_back((uint32)opcode << 16 | address);
        }
        std::vector<uint32> mInsns;
    };
    const std::vector<uint8> data = LoadImage("6502_functional_test.bin");
    ASSERT_EQ(data.size(), 65536u);
    StretchPair pair(data, {});
    Log stretchLog, fullLog;
    pair.mStretch.mCPU.SetVerifier(&stretchLog);
    pair.mFull.mCPU.SetVerifier(&fullLog);
    pair.Start(0x0400);
    std::mt19937 rng(3);
    uint32 wholeRuns = 0;
    pair.Run(rng, 200000, wholeRuns);
    EXPECT_GT(fullLog.mInsns.size(), 5000u);
    EXPECT_EQ(stretchLog.mInsns, fullLog.mInsns);
    pair.mStretch.mCPU.SetVerifier(nullptr);
    pair.mFull.mCPU.SetVerifier(nullptr);
}

// A 65C816 program on untagged (fast) and tagged (full) memory in lockstep from $0200; load
// puts the program into each system's memory.
template<class Load>
void RunProgram65816(CPU65816TestSystem& fast, CPU65816TestSystem& full, uint32 cycles, Load load) {
    for (CPU65816TestSystem* sys : {&fast, &full}) {
        sys->DetachStep();
        load(*sys);
        sys->mCPU.SetPC(0x0200);
    }
    RunLockstep(fast, full, cycles);
}

// Native mode: 16-bit registers, a direct page with and without a low byte, long, [dp],Y and
// (dp),Y addressing, decimal arithmetic of both widths, width and table changes, the 65C816's
// stack operations, a long subroutine with stack-relative addressing, a stay in emulation mode and
// block moves across banks.
TEST(CPUFastPath, Native65C816) {
    CPU65816TestSystem fast(false);
    CPU65816TestSystem full(true);
    RunProgram65816(fast, full, 300000, [](CPU65816TestSystem& sys) {
        sys.Load(0x0200, {
            0x18, 0xFB,                                            // $0200 CLC, XCE: native mode
            0xC2, 0x30,                                            // $0202 top: REP #$30
            0xA2, 0x00, 0x00,                                      // $0204 LDX #$0000
            0xA0, 0x00, 0x00,                                      // $0207 LDY #$0000
            0xA9, 0x34, 0x12,                                      // $020A loop: LDA #$1234
            0x5B,                                                  // $020D TCD (D low byte not zero)
            0xB5, 0x10,                                            // $020E LDA $10,X
            0x7F, 0x00, 0x00, 0x01,                                // $0210 ADC $010000,X
            0x9F, 0x00, 0x10, 0x01,                                // $0214 STA $011000,X
            0xB7, 0x20,                                            // $0218 LDA [$20],Y
            0x91, 0x23,                                            // $021A STA ($23),Y
            0xE2, 0x20,                                            // $021C SEP #$20
            0xF8, 0x69, 0x15, 0xE9, 0x07, 0xD8,                    // $021E SED, ADC #$15, SBC #$07, CLD
            0xC2, 0x20,                                            // $0224 REP #$20
            0xF8, 0x69, 0x34, 0x12, 0xD8,                          // $0226 SED, ADC #$1234, CLD
            0x8D, 0x00, 0x30,                                      // $022B STA $3000
            0xF4, 0x78, 0x56, 0x68,                                // $022E PEA $5678, PLA
            0x0B, 0x2B, 0x8B, 0xAB,                                // $0232 PHD, PLD, PHB, PLB
            0x62, 0x03, 0x00, 0x68,                                // $0236 PER +3, PLA
            0x22, 0x00, 0x03, 0x00,                                // $023A JSL $000300
            0xA9, 0x00, 0x20, 0x5B,                                // $023E LDA #$2000, TCD (low byte zero)
            0xA5, 0x10,                                            // $0242 LDA $10
            0xE8, 0xE8, 0xC8,                                      // $0244 INX, INX, INY
            0xE0, 0x00, 0x02,                                      // $0247 CPX #$0200
            0xD0, 0xBE,                                            // $024A BNE loop
            0x38, 0xFB,                                            // $024C SEC, XCE: emulation mode
            0xA0, 0x05,                                            // $024E LDY #5
            0xB1, 0x30, 0x91, 0x32,                                // $0250 LDA ($30),Y, STA ($32),Y
            0x20, 0x20, 0x03,                                      // $0254 JSR $0320
            0x18, 0xFB, 0xC2, 0x30,                                // $0257 CLC, XCE, REP #$30
            0xA9, 0x07, 0x00, 0xA2, 0x00, 0x40, 0xA0, 0x00, 0x50,  // $025B LDA #7, LDX #$4000, LDY #$5000
            0x54, 0x01, 0x00,                                      // $0264 MVN: 8 bytes to bank 1
            0xA9, 0x03, 0x00, 0x44, 0x00, 0x01,                    // $0267 LDA #3, MVP: 4 bytes to bank 0
            0x82, 0x92, 0xFF,                                      // $026D BRL top
        });
        sys.Load(0x0300, {0xA3, 0x01, 0xB3, 0x03, 0xEB, 0x6B});  // LDA $01,S, LDA ($03,S),Y, XBA, RTL
        sys.Load(0x0320, {0x08, 0x28, 0x60});                    // PHP, PLP, RTS
        sys.Load(0x1254, {0x00, 0x40, 0x01});                    // [$20] -> $014000
        for (uint32 i = 0; i < 0x1000; ++i)
            sys.mMem.At(0x010000 + i) = (uint8)(i * 37 + (i >> 5));
    });
    EXPECT_GE(fast.mCPU.GetPC(), 0x0200);
    EXPECT_LT(fast.mCPU.GetPC(), 0x0330);
}

// REP and SEP with every operand in native mode (the fast instance selects the next decode table
// in line, the full one through Update65816DecodeTable): 16-bit index registers narrowed and
// widened again, direct pages with and without a low byte, and both in emulation mode, where
// the table stays. The operands are counters the loop steps.
TEST(CPUFastPath, WidthChanges65C816) {
    CPU65816TestSystem fast(false);
    CPU65816TestSystem full(true);
    // About 1,300 rounds: each operand several times.
    RunProgram65816(fast, full, 120000, [](CPU65816TestSystem& sys) {
        sys.Load(0x0200, {
            0x18, 0xFB,                    // $0200 CLC, XCE: native mode
            0xC2, 0x30,                    // $0202 top: REP #$30
            0xA2, 0x34, 0x12,              // $0204 LDX #$1234
            0xA0, 0x78, 0x56,              // $0207 LDY #$5678
            0xA9, 0xBC, 0x9A,              // $020A LDA #$9ABC
            0xE2, 0x00,                    // $020D SEP #n
            0xE8, 0xC8, 0x8A,              // $020F INX, INY, TXA
            0xC2, 0x00,                    // $0212 REP #m
            0xE8, 0xC8, 0x98, 0x9B,        // $0214 INX, INY, TYA, TXY
            0x5B,                          // $0218 TCD
            0xE2, 0x00,                    // $0219 SEP #n ^ $5A
            0xC2, 0x00,                    // $021B REP #m ^ $A5
            0xA5, 0x10,                    // $021D LDA $10
            0x38, 0xFB, 0xE2, 0xC3,        // $021F SEC, XCE, SEP #$C3: emulation mode
            0xC2, 0xFF, 0x18, 0xFB,        // $0223 REP #$FF, CLC, XCE
            0xE2, 0x20,                    // $0227 SEP #$20
            0xEE, 0x0E, 0x02,              // $0229 INC n
            0xEE, 0x13, 0x02,              // $022C INC m (three times)
            0xEE, 0x13, 0x02,              // $022F
            0xEE, 0x13, 0x02,              // $0232
            0xAD, 0x0E, 0x02, 0x49, 0x5A,  // $0235 LDA n, EOR #$5A
            0x8D, 0x1A, 0x02,              // $023A STA $021A
            0xAD, 0x13, 0x02, 0x49, 0xA5,  // $023D LDA m, EOR #$A5
            0x8D, 0x1C, 0x02,              // $0242 STA $021C
            0x4C, 0x02, 0x02,              // $0245 JMP top
        });
    });
    EXPECT_EQ(fast.mMem.At(0x0213), full.mMem.At(0x0213));
    EXPECT_GE(fast.mCPU.GetPC(), 0x0202);
    EXPECT_LT(fast.mCPU.GetPC(), 0x0248);
}

}  // namespace cpu_fastpath_test
