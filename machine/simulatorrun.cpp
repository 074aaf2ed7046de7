// The run state and the cycle loop. Each machine cycle, in this order: the fast scheduler's
// tick, ANTIC's cycle position and DMA pattern (special cycles call AdvanceSpecial, which also
// ends the scanline), the CPU's bus cycle unless ANTIC holds the bus or WSYNC halts it (none
// while the computer is unpowered), ANTIC's DMA step and the stolen-cycle count, and the check
// for a stop. A 6502 or 65C02 runs cycles in which ANTIC does nothing but refresh memory and
// fetch screen data and characters from memory the CPU cannot write meanwhile as one stretch
// (QVCPUEmulator::RunStretch6502), after which ANTIC's fetches and the clock catch up. Cycles
// without a special cycle or a due event run on a shorter path that keeps the same order, one
// cycle at a time.
#include <machine/simulator.h>

#include <base/bits.h>
#include <base/cpufeatures.h>
#include <core/configvar.h>
#include <machine/memorymanager.h>
#include <machine/simservices.h>
#include <machine/simulatorprivate.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <smmintrin.h>
#endif

namespace {

constexpr uint32 kMaxScanlinesPerAdvance = 1000;

int g_simScanlinesPerAdvance = 32;

QVConfigVarInt32 g_QVCVScanlinesPerAdvance("sim.scanlines_per_advance", 32, [] {
    const int v = g_QVCVScanlinesPerAdvance;
    g_simScanlinesPerAdvance = v > (int)kMaxScanlinesPerAdvance ? (int)kMaxScanlinesPerAdvance : v < 2 ? 1 : v;
});

}  // namespace

// The loop's helpers live in a named namespace: the loop's lambda captures the reader, and a
// capture of a type without linkage warns where this file is compiled as part of a unity batch.
namespace simulatorrun {

// ANTIC's DMA reads: plain pages inline, pages with handlers through the memory manager.
struct SimAnticReader {
    const QVCPUPageEntry* mpTable;
    QVMemoryManager* mpMemory;

    __attribute__((always_inline)) uint8 operator()(uint32 address) const {
        const QVCPUPageEntry entry = mpTable[(address >> 8) & 0xFF];
        if (!(entry & QVCPUEmulatorMemory::kPageTagged)) [[likely]]
            return *((const uint8*)entry + (address & 0xFFFF));
        return mpMemory->AnticReadByte(address);
    }
};

// The character fetches of a whole line of 40 columns.
constexpr uint32 kSimTextLineFetches = 40;

// Shorter stretches cost more than the cycles they save.
constexpr uint32 kSimMinStretch = 2;

// Stretches run at most this many cycles (the CPU takes their held cycles as a 128-bit mask).
constexpr uint32 kSimMaxStretch = 127;

// The cycles (bit c for cycle c) after which a stretch may start at a late special cycle, where
// the loop's short path has ANTIC's own fetch in them.
constexpr uint32 kSimStretchAfterHalt =
    (QVAnticEmulator::kLateSpecialCandidates >> 1) & ~QVAnticEmulator::kLateSpecialCandidates;

// A stretch's cycles by cycles left (see QVSimStretchPlan).
using SimMask = QVCPUStretchMask;

// The actions a stretch runs: a free cycle, a refresh cycle, a screen-data fetch and a character
// fetch. The fetches hold the CPU and touch nothing but ANTIC's own state; the loop runs them
// after the stretch.
constexpr uint8 kSimActionRefresh = QVAnticEmulator::kActionHalt;
constexpr uint8 kSimActionScreen = QVAnticEmulator::kActionHalt + QVAnticEmulator::kActionPlayfield;
constexpr uint8 kSimActionChar = QVAnticEmulator::kActionHalt + QVAnticEmulator::kActionCharacter;

__attribute__((always_inline)) inline uint32 SimBitCount(SimMask v) {
    return KQCountBits128(v);
}

// The lowest and the highest set bit of a mask (not 0).
__attribute__((always_inline)) inline uint32 SimLowestBit(SimMask v) {
    const uint64 low = (uint64)v;
    return low ? (uint32)__builtin_ctzll(low) : 64 + (uint32)__builtin_ctzll((uint64)(v >> 64));
}

__attribute__((always_inline)) inline uint32 SimHighestBit(SimMask v) {
    const uint64 high = (uint64)(v >> 64);
    return high ? 127 - (uint32)__builtin_clzll(high) : 63 - (uint32)__builtin_clzll((uint64)v);
}

// The CPU's cycles of a stretch of `free` cycles with those held cycles (by cycles left): held
// cycles at its start pass before the CPU's first cycle (the unhalted cycle stays), and a
// stretch of held cycles alone does not call it. The CPU's held cycles in cpuHolds.
__attribute__((always_inline)) inline uint32 SimCPUCycles(SimMask holds, uint32 free, SimMask& cpuHolds) {
    cpuHolds = holds;
    if (!((holds >> free) & 1)) [[likely]]
        return free;
    const SimMask cpuFree = ~holds & (((SimMask)1 << free) - 1) & ~(SimMask)1;
    const uint32 cpuCycles = cpuFree ? SimHighestBit(cpuFree) : 0;
    cpuHolds = holds & (((SimMask)2 << cpuCycles) - 1);
    return cpuCycles;
}

// The length of a stretch from `first` (pre as in SimStretchCycles) before the scheduler's and
// the run's limits, and the special cycles it runs late, into plan (QVSimStretchPlan), with the
// state they come from.
__attribute__((noinline)) void SimPlanStretch(const QVAnticEmulator& antic, uint32 first, uint32 pre,
                                              uint32 generation, QVSimStretchPlan& plan) {
    plan.mStart = first | pre << 8;
    plan.mStopsKey = antic.mStretchStopsKey;
    plan.mFree = 0;
    plan.mLateWordMask = 0;
    plan.mGeneration = generation;
    plan.mGenerationMask = 0;
    // The cycles before the first that stops a stretch (at the latest the line's last, 114,
    // which is special), at most kSimMaxStretch.
    QVAnticCycleMask stops = (antic.mStretchStops >> first) & ~(QVAnticCycleMask)pre;
    uint32 run = SimLowestBit(stops | (QVAnticCycleMask)1 << kSimMaxStretch);
    uint64 late = 0;
    uint64 lateHeld = 0;
    const uint32 stop = first + run;
    if (stop < 32 && ((QVAnticEmulator::kLateSpecialCandidates >> stop) & 1)) {
        // A special cycle whose work may run after the stretch, at its own position, does not
        // end it (the candidates all lie below cycle 32): one without a fetch of its own before
        // the stretch's first fetch (or other action), so that all fetches follow that work.
        const uint64 from = ~((1ull << first) - 1);
        const uint64 quiet = antic.mStretchQuietCycles;
        const uint64 busy = ~quiet & from;
        plan.mLateSpecial = antic.GetLateSpecialWord();
        plan.mLateWordMask = ~(uint32)0;
        late = antic.GetLateSpecialCycles() & quiet & (uint64)antic.mStretchStops & from & ((busy & (0 - busy)) - 1);
        stops &= ~(QVAnticCycleMask)(late >> first);
        run = SimLowestBit(stops | (QVAnticCycleMask)1 << kSimMaxStretch);
        lateHeld = late & antic.GetLateHeldCycles();
        // (Their fetches run late only from plain pages, which they stay in this generation.)
        plan.mGenerationMask = lateHeld ? ~(uint32)0 : 0;
    }
    plan.mRun = run;
    plan.mLate = late;
    plan.mLateHeld = lateHeld;
}

// The CPU's write table for a stretch (QVSimFontGuard::mWriteMaps): its own where ANTIC reads
// nothing after the stretch (0), else one of the guard's copies, which also keeps it from the font
// (and the screen, and the players' pages).
inline uint32 SimWriteMapKind(bool lateHeld, bool screens, bool fetches) {
    return lateHeld ? 3 + screens : screens ? 2 : fetches ? 1 : 0;
}

// The masks of a stretch of `free` cycles from the plan's first cycle into plan, with ANTIC's
// masks they come from.
__attribute__((noinline)) void SimPlanMasks(const QVAnticEmulator& antic, uint32 free, QVSimStretchPlan& plan) {
    plan.mFree = free;
    // Bit 127 - c of ANTIC's masks stands for cycle c: shifted right by 127 - end, the cycle
    // with k cycles left before the end lands on bit k.
    const uint32 end = (plan.mStart & 0xFF) + free;
    const uint32 shift = 127 - end;
    const SimMask within = ((SimMask)2 << free) - 2;
    // The players' fetches among the late cycles hold the CPU: cycle c (2..5) on bit 127 - c, as
    // in ANTIC's masks (the nibble of cycles 2..5 reversed onto bits 125..122).
    const uint64 reversed = (0xF7B3D591E6A2C480ull >> (4 * ((plan.mLateHeld >> 2) & 15))) & 15;
    plan.mHolds = ((antic.mStretchHolds | (SimMask)(reversed << 58) << 64) >> shift) & within;
    plan.mFetches = (antic.mStretchChars >> shift) & within;
    plan.mScreens = (antic.mStretchScreens >> shift) & within;
    plan.mCharCount = SimBitCount(plan.mFetches);
    plan.mScreenCount = SimBitCount(plan.mScreens);
    SimMask cpuHolds;
    plan.mCPUCycles = SimCPUCycles(plan.mHolds, free, cpuHolds);
    plan.mCPUWord = plan.mCPUCycles ? QVCPUEmulator::MakeStretchWord(plan.mCPUCycles, cpuHolds) : 0;
    plan.mbFetches = (plan.mFetches | plan.mScreens) != 0;
    // (A stretch of held cycles alone, which calls no CPU, takes the guarded path: below.)
    plan.mbGuarded = plan.mbFetches || plan.mLateHeld || !plan.mCPUCycles;
    // As SimRunHeldCycles finds them for a stretch that runs all `free` cycles.
    const uint32 first = plan.mStart & 0xFF;
    plan.mLateRun = (uint32)(first + free < 32 ? plan.mLate & ((1ull << (first + free)) - 1) : plan.mLate);
    plan.mbRestoreBus = plan.mLateHeld && first + free > 6;
    plan.mbTextLine = !plan.mScreenCount && plan.mCharCount == kSimTextLineFetches;
    plan.mWriteMapKind = SimWriteMapKind(plan.mLateHeld != 0, plan.mScreenCount != 0, plan.mCharCount != 0);
    plan.mFetchMask = plan.mbFetches ? ~(uint32)0 : 0;
    plan.mPlayersMask = plan.mLateHeld ? ~(uint32)0 : 0;
    // (The buffers' room: bit 8 set where more than 128 bytes.)
    plan.mCharRoom = plan.mCharCount + 127;
    plan.mScreenRoom = plan.mScreenCount + 127;
    if (!plan.mCPUCycles) {
        // The guards' test fails (no room), so that the stretch runs out of line, where a
        // stretch without CPU cycles calls no CPU.
        plan.mFetchMask = ~(uint32)0;
        plan.mCharRoom = 256;
    }
    plan.mbFetchBus = plan.mbFetches &&
                      SimLowestBit(~plan.mHolds & ~(SimMask)1) > SimLowestBit(plan.mFetches | plan.mScreens);
}

// Whether a plan of the slot of `first` (pre) was made in ANTIC's state as it is (all of the
// slot's are made for that start, and one not made yet has a key no state has). The stops' key
// holds the masks' id, and with it the pattern and the quiet cycles; ANTIC's late word the rest of
// what its late cycles come from at the slot's position (the held cycles among it), but for the
// tags of the players' pages, which the memory manager changes without telling ANTIC: where the
// plan runs their fetches late (made while they were plain), the page tables' generation it was
// made in. (A plan made while they were tagged runs none late until the word or the key
// changes.) One test of all the differences that count.
__attribute__((always_inline)) inline bool SimPlanHolds(const QVSimStretchPlan& plan, const QVAnticEmulator& antic,
                                                        uint32 generation) {
    const uint32 late = ((plan.mLateSpecial ^ antic.GetLateSpecialWord()) & plan.mLateWordMask) |
                        ((plan.mGeneration ^ generation) & plan.mGenerationMask);
    return ((plan.mStopsKey ^ antic.mStretchStopsKey) | late) == 0;
}

// The slot's plan (QVSimStretchPlans) that holds where the one used last does not: its pair's
// other one (a line's kinds mostly take turns by two), else one of the others, else one made
// again, in turn; the one used last from now on. Out of line, for the loop's stretches to share.
__attribute__((noinline)) QVSimStretchPlan* SimFindPlan(QVSimStretchPlans& plans, const QVAnticEmulator& antic,
                                                        uint32 first, uint32 pre, uint32 generation) {
    constexpr uint32 kSize = (uint32)sizeof(QVSimStretchPlan);
    uint32& recent = plans.mRecent[first][pre];
    recent ^= kSize;
    if (QVSimStretchPlan* const other = plans.At(recent); SimPlanHolds(*other, antic, generation))
        return other;
    const uint32 base = recent & ~(QVSimStretchPlans::kWays * kSize - 1);
    const uint32 pair = recent & ~kSize;
    for (uint32 way = 0; way < QVSimStretchPlans::kWays; ++way) {
        const uint32 offset = base + way * kSize;
        if ((offset & ~kSize) != pair && SimPlanHolds(*plans.At(offset), antic, generation)) {
            recent = offset;
            return plans.At(offset);
        }
    }
    uint8& victim = plans.mVictim[first][pre];
    recent = base + victim * kSize;
    victim = (uint8)((victim + 1) & (QVSimStretchPlans::kWays - 1));
    QVSimStretchPlan* const plan = plans.At(recent);
    SimPlanStretch(antic, first, pre, generation, *plan);
    return plan;
}

// How many cycles from `first` on (at most n and kSimMaxStretch) the CPU can run as one stretch:
// each holds an action a stretch runs (in a special cycle whose work may run after the stretch,
// the cycle's entry, or a halt for the players' fetches), WSYNC does not halt, no scheduler event
// falls in them and no stop is pending. `first` is the cycle after ANTIC's position (pre 0), or
// ANTIC's position (pre 1), a cycle whose special work and tick are done and whose action is a
// free cycle. Less than kSimMinStretch when the loop is to run the cycle itself; the plan (one
// of plans, made again where nothing it was made from holds) has the stretch's masks only for a
// stretch.
__attribute__((always_inline)) inline uint32 SimStretchCycles(const QVAnticEmulator& antic, const QVScheduler& sch,
                                                              const QVMemoryManager& memory, uint32 first,
                                                              uint32 pre, uint32 n, uint32 pendingEvent,
                                                              QVSimStretchPlans& plans, QVSimStretchPlan*& found) {
    // (first is at most the line's last cycle: the loop starts no stretch past it.)
    uint32& recent = plans.mRecent[first][pre];
    QVSimStretchPlan* plan = plans.At(recent);
    const uint32 generation = memory.GetPageTableGeneration();
    if (!SimPlanHolds(*plan, antic, generation)) [[unlikely]]
        plan = SimFindPlan(plans, antic, first, pre, generation);
    found = plan;
    const uint32 run = plan->mRun;
    // The event's own cycle must run in the loop (the first cycle's tick is done with pre).
    const uint32 toEvent = sch.GetTicksToNextEvent() - 1 + pre;
    uint32 free = n < toEvent ? n : toEvent;
    free = free < run ? free : run;
    // Too short, WSYNC halting or a stop pending, in one test.
    if ((uint32)(free < kSimMinStretch) | antic.mWSyncActive | (uint32)(pendingEvent != 0))
        return 0;
    // (The masks are those of the plan's stops key, which holds ANTIC's masks' id.)
    if (plan->mFree != free) [[unlikely]]
        SimPlanMasks(antic, free, *plan);
    return free;
}

// The fetches of a stretch with screen-data fetches in the order ANTIC makes them (each character
// fetch reads the code a screen-data fetch of the same line stored; simulatorstretch.h).
uint8 SimRunMixedFetches(QVAnticEmulator& antic, uint32 first, uint32 count, const QVSimFontGuard& guard) {
    // The font row's first byte (a character's byte lies 8 times its code further on) and the
    // screen block's; no buffer wraps in the fetches (the loop sees to it).
    const uint8* const row = (const uint8*)guard.mFontEntry + antic.mPFCharFetchPtr;
    const uint8* const screen = (const uint8*)guard.mScreenEntry + antic.mPFRowDMAPtrBase;
    const size_t codeMask = antic.mCharCodeMask;
    uint16 offset = antic.mPFRowDMAPtrOffset;
    uint8* const data = antic.mPFDataBuffer;
    const uint8* codes = data + antic.mPFDataRead;
    uint8* written = data + antic.mPFDataWrite;
    uint8* chars = antic.mPFCharBuffer + antic.mPFCharWrite;
    const uint8* action = antic.mDMAPattern + first;
    const uint8* const end = action + count;
    uint8 v = 0;
    do {
        // Mostly a screen-data fetch and a character fetch in turn: such pairs in one step. The
        // second byte read lies inside the pattern (the stretch ends by cycle 113).
        uint16 pair;
        memcpy(&pair, action, sizeof pair);
        if (pair == (kSimActionScreen | kSimActionChar << 8) && end - action >= 2) {
            *written++ = screen[offset++ & 0xFFF];
            v = row[(*codes++ & codeMask) << 3];
            *chars++ = v;
            action += 2;
            continue;
        }
        const uint8 a = *action++;
        if (a == kSimActionChar) {
            v = row[(*codes++ & codeMask) << 3];
            *chars++ = v;
        } else if (a == kSimActionScreen) {
            v = screen[offset++ & 0xFFF];
            *written++ = v;
        }
    } while (action != end);
    antic.mPFRowDMAPtrOffset = offset;
    antic.mPFDataRead = (uint32)(codes - data);
    antic.mPFDataWrite = (uint32)(written - data);
    antic.mPFCharWrite = (uint32)(chars - antic.mPFCharBuffer);
    return v;
}

// A whole line's codes masked, 16 at a time, for its fetches to read back from memory byte by
// byte (not taken apart in vector registers).
__attribute__((always_inline)) inline void SimMaskTextLineCodes(uint8 (&masked)[48], const uint8* codes,
                                                                size_t codeMask) {
#if defined(__SSE2__)
    const __m128i mask = _mm_set1_epi8((char)codeMask);
    _mm_store_si128((__m128i*)masked, _mm_and_si128(_mm_loadu_si128((const __m128i*)codes), mask));
    _mm_store_si128((__m128i*)(masked + 16), _mm_and_si128(_mm_loadu_si128((const __m128i*)(codes + 16)), mask));
    _mm_storel_epi64((__m128i*)(masked + 32), _mm_and_si128(_mm_loadl_epi64((const __m128i*)(codes + 32)), mask));
#else
    for (uint32 k = 0; k < kSimTextLineFetches; ++k)
        masked[k] = (uint8)(codes[k] & codeMask);
#endif
    __asm__("" : "+m"(masked));
}

// Those of a whole line straight through (no loop whose end would be a branch to foresee on
// every line), out of line for the loop's callers to share (simulatorstretch.h).
// The codes are masked first, so that each fetch is a load of its code, one of the font's byte
// and a store.
uint8 SimRunTextLineFetches(uint8* out, const uint8* codes, const uint8* row, size_t codeMask) {
    alignas(16) uint8 masked[48];
    SimMaskTextLineCodes(masked, codes, codeMask);
#pragma GCC unroll 40
    for (uint32 k = 0; k < kSimTextLineFetches; ++k)
        out[k] = row[(size_t)masked[k] << 3];
    return out[kSimTextLineFetches - 1];
}

#if defined(__SSE2__)
// The same with SSE4.1: each font byte read straight into its lane of a vector (two instructions
// a fetch), the line's bytes stored in three.
uint8 SimRunTextLineFetchesSSE41(uint8* out, const uint8* codes, const uint8* row, size_t codeMask) {
    alignas(16) uint8 masked[48];
    SimMaskTextLineCodes(masked, codes, codeMask);
    // Three vectors filled side by side, so that their inserts do not wait on one another.
    __m128i a = _mm_setzero_si128();
    __m128i b = _mm_setzero_si128();
    __m128i c = _mm_setzero_si128();
#define QV_SIM_FETCH(v, k, lane) v = _mm_insert_epi8(v, row[(size_t)masked[k] << 3], lane)
#define QV_SIM_FETCH3(lane) \
    QV_SIM_FETCH(a, lane, lane); \
    QV_SIM_FETCH(b, 16 + lane, lane); \
    QV_SIM_FETCH(c, 32 + lane, lane)
#define QV_SIM_FETCH2(lane) \
    QV_SIM_FETCH(a, lane, lane); \
    QV_SIM_FETCH(b, 16 + lane, lane)
    QV_SIM_FETCH3(0);
    QV_SIM_FETCH3(1);
    QV_SIM_FETCH3(2);
    QV_SIM_FETCH3(3);
    QV_SIM_FETCH3(4);
    QV_SIM_FETCH3(5);
    QV_SIM_FETCH3(6);
    QV_SIM_FETCH3(7);
    QV_SIM_FETCH2(8);
    QV_SIM_FETCH2(9);
    QV_SIM_FETCH2(10);
    QV_SIM_FETCH2(11);
    QV_SIM_FETCH2(12);
    QV_SIM_FETCH2(13);
    QV_SIM_FETCH2(14);
    QV_SIM_FETCH2(15);
#undef QV_SIM_FETCH2
#undef QV_SIM_FETCH3
#undef QV_SIM_FETCH
    _mm_storeu_si128((__m128i*)out, a);
    _mm_storeu_si128((__m128i*)(out + 16), b);
    _mm_storel_epi64((__m128i*)(out + 32), c);
    return (uint8)_mm_extract_epi8(c, 7);
}
#endif

// ANTIC's `fetches` character fetches of a stretch the CPU ran (at least one). The CPU could not
// write the font meanwhile (the guarded write table), so each fetch reads what it would have read
// at its own cycle. Answers the last byte fetched.
__attribute__((always_inline)) inline uint8 SimRunCharFetches(QVAnticEmulator& antic, uint32 fetches,
                                                              const QVSimFontGuard& guard) {
    // ANTIC's read and write positions (neither buffer wraps in the fetches: the loop sees to
    // it), font pointer and code mask stay in registers through the fetches; the font lies in one
    // block of memory and does not wrap. The font row's first byte: a character's byte
    // lies 8 times its code further on.
    const uint8* const row = (const uint8*)guard.mFontEntry + antic.mPFCharFetchPtr;
    const size_t codeMask = antic.mCharCodeMask;
    const uint8* const codes = antic.mPFDataBuffer + antic.mPFDataRead;
    uint8* const out = antic.mPFCharBuffer + antic.mPFCharWrite;
    if (fetches == kSimTextLineFetches) [[likely]] {
        antic.mPFDataRead += kSimTextLineFetches;
        antic.mPFCharWrite += kSimTextLineFetches;
#if defined(__SSE2__)
        if (g_lCPUExtensionsEnabled & kKQCPUExtSSE41)
            return SimRunTextLineFetchesSSE41(out, codes, row, codeMask);
#endif
        return SimRunTextLineFetches(out, codes, row, codeMask);
    }
    // Counted up to 0 from the end of both runs, two fetches a step.
    const uint8* const codesEnd = codes + fetches;
    uint8* const outEnd = out + fetches;
    ptrdiff_t i = -(ptrdiff_t)fetches;
    if (fetches & 1) {
        outEnd[i] = row[(codesEnd[i] & codeMask) << 3];
        ++i;
    }
    while (i) {
        outEnd[i] = row[(codesEnd[i] & codeMask) << 3];
        outEnd[i + 1] = row[(codesEnd[i + 1] & codeMask) << 3];
        i += 2;
    }
    antic.mPFDataRead += fetches;
    antic.mPFCharWrite += fetches;
    return outEnd[-1];
}

// The screen-data fetches first, where that reads the same (simulatorstretch.h): one copy out of
// the screen block, which the CPU could not write meanwhile, then the character fetches.
sint32 SimRunScreensFirst(QVAnticEmulator& antic, uint32 cycles, QVCPUStretchMask doneMask, QVCPUStretchMask chars,
                          QVCPUStretchMask screens, const QVSimFontGuard& guard) {
    if (chars) {
        if (cycles < 4)
            return -1;
        const SimMask paired = doneMask & (((SimMask)2 << (cycles - 3)) - 1);
        if (((screens >> 3) ^ chars) & paired)
            return -1;
        const uint32 early = (uint32)(chars >> (cycles - 2)) & 7;
        if (antic.mPFDataRead + (early & 1) + ((early >> 1) & 1) + (early >> 2) != antic.mPFDataWrite)
            return -1;
    }
    // The screen's bytes in a row of its 4 KB block, which wraps.
    const uint32 stored = SimBitCount(screens);
    const uint8* const screen = (const uint8*)guard.mScreenEntry + antic.mPFRowDMAPtrBase;
    const uint32 offset = antic.mPFRowDMAPtrOffset & 0xFFF;
    uint8* const data = antic.mPFDataBuffer + antic.mPFDataWrite;
    const uint32 before = offset + stored <= 0x1000 ? stored : 0x1000 - offset;
    memcpy(data, screen + offset, before);
    if (before != stored) [[unlikely]]
        memcpy(data + before, screen, stored - before);
    antic.mPFRowDMAPtrOffset = (uint16)(antic.mPFRowDMAPtrOffset + stored);
    antic.mPFDataWrite += stored;
    // The later of the two kinds' last fetches (fewer cycles left) drove the bus last.
    uint8 v = data[stored - 1];
    if (chars) {
        const uint8 c = SimRunCharFetches(antic, SimBitCount(chars), guard);
        if (SimLowestBit(chars) < SimLowestBit(screens))
            v = c;
    }
    return v;
}

// The held cycles of a stretch the CPU ran (`done` of the `cycles` cycles from `first`, `held` of
// them held; the plan's masks, shifted right by firstCut where it was cut short by as many cycles,
// as QVSimStretchPlan): the work of the special cycles it ran across, each at its own position
// and scheduler tick (it reads neither the data bus nor the count of held cycles, and no fetch
// comes before it), then ANTIC's screen-data and character fetches in order; all held cycles
// counted as stolen. The data bus ends with the value of the last cycle that drove it.
__attribute__((noinline)) void SimRunHeldCycles(QVAnticEmulator& antic, const QVSimStretchPlan& plan, uint32 first,
                                                uint32 cycles, uint32 firstCut, uint32 done, uint32 held,
                                                const QVSimFontGuard& guard) {
    SimMask holds = plan.mHolds;
    SimMask chars = plan.mFetches;
    SimMask screens = plan.mScreens;
    uint32 charCount = plan.mCharCount;
    if (firstCut) {
        holds = (holds >> firstCut) & ~(SimMask)1;
        chars = (chars >> firstCut) & ~(SimMask)1;
        screens = (screens >> firstCut) & ~(SimMask)1;
        charCount = SimBitCount(chars);
    }
    uint64 late = plan.mLate;
    const uint64 lateHeld = plan.mLateHeld;
    if (!done)
        return;
    // The masks hold the stretch's cycles alone (bits 1 to cycles).
    SimMask doneMask = ~(SimMask)1;
    if (done != cycles) [[unlikely]] {
        doneMask = ~(((SimMask)1 << (cycles - done + 1)) - 1);
        chars &= doneMask;
        screens &= doneMask;
        charCount = SimBitCount(chars);
    }
    antic.mHaltedCycles += held;
    uint8 v = 0;
    if (first + done < 32)
        late &= (1ull << (first + done)) - 1;
    // They come before the first fetch: their work, then the fetches.
    if (late) [[likely]] {
        const uint8 bus = *antic.mpDataBus;
        antic.RunLateSpecialCycles((uint32)late);
        // The players' fetches (cycles 2..5) drive the bus, and the CPU's cycles after them:
        // a stretch that runs cycle 6 runs the CPU in it (no refresh falls there, and a fetch
        // there meets ANTIC's own and stops a stretch).
        if (lateHeld && first + done > 6)
            *antic.mpDataBus = bus;
    }
    if (!screens) [[likely]] {
        if (chars)
            v = SimRunCharFetches(antic, charCount, guard);
    } else {
        const sint32 last = SimRunScreensFirst(antic, cycles, doneMask, chars, screens, guard);
        if (last >= 0) {
            v = (uint8)last;
        } else {
            // From the first fetch (the highest bit: the most cycles left).
            const uint32 from = first + cycles - SimHighestBit(chars | screens);
            v = SimRunMixedFetches(antic, from, first + done - from, guard);
        }
    }
    if (!(chars | screens))
        return;
    // The last fetch against the last cycle of the CPU among those done (fewer cycles left is
    // later): the later one drove the bus last.
    // (~holds has the bits above the stretch's set: the CPU's last cycle before it.)
    const uint32 lastFetch = SimLowestBit(chars | screens);
    if (SimLowestBit(~holds & doneMask) > lastFetch)
        *antic.mpDataBus = v;
}

// The held cycles counted and the special cycles run late of a stretch that ran all the cycles
// of its plan, as the plan found them.
__attribute__((always_inline)) inline void SimRunPlannedLateCycles(QVAnticEmulator& antic, uint32 held,
                                                                   const QVSimStretchPlan& plan) {
    antic.mHaltedCycles += held;
    if (const uint32 late = plan.mLateRun) [[likely]] {
        const uint8 bus = *antic.mpDataBus;
        antic.RunLateSpecialCycles(late);
        if (plan.mbRestoreBus)
            *antic.mpDataBus = bus;
    }
}

// The same with the fetches, as the plan found them.
__attribute__((always_inline)) inline void SimRunPlannedHeldCycles(QVAnticEmulator& antic, uint32 first, uint32 held,
                                                                   const QVSimStretchPlan& plan,
                                                                   const QVSimFontGuard& guard) {
    SimRunPlannedLateCycles(antic, held, plan);
    uint8 v;
    if (plan.mbTextLine) [[likely]] {
        v = SimRunCharFetches(antic, kSimTextLineFetches, guard);
    } else if (!plan.mbFetches) {
        return;
    } else if (!plan.mScreenCount) {
        v = SimRunCharFetches(antic, plan.mCharCount, guard);
    } else {
        const uint32 cycles = plan.mFree;
        const sint32 last = SimRunScreensFirst(antic, cycles, ~(SimMask)1, plan.mFetches, plan.mScreens, guard);
        if (last >= 0) {
            v = (uint8)last;
        } else {
            const uint32 from = first + cycles - SimHighestBit(plan.mFetches | plan.mScreens);
            v = SimRunMixedFetches(antic, from, first + cycles - from, guard);
        }
    }
    if (plan.mbFetchBus)
        *antic.mpDataBus = v;
}

// The pages of the font ANTIC fetches characters from (from the row the fetch pointer holds):
// the first in the low half, the last in the high half (above the first where the font wraps).
__attribute__((always_inline)) inline uint32 SimFontPages(const QVAnticEmulator& antic) {
    const uint32 first = antic.mPFCharFetchPtr;
    const uint32 last = first + (antic.mCharCodeMask << 3);
    return (first >> 8) | ((last >> 8) << 16);
}

// Tags in map every page of writeTable that writes any byte of the host memory [lo, hi).
void SimTagWritesTo(QVCPUPageEntry* map, const QVCPUPageEntry* writeTable, uintptr lo, uintptr hi) {
    for (uint32 w = 0; w < 256; ++w) {
        const QVCPUPageEntry writeEntry = writeTable[w];
        if (writeEntry & QVCPUEmulatorMemory::kPageTagged)
            continue;
        const uintptr target = writeEntry + w * 256;
        if (target < hi && lo < target + 256)
            map[w] |= QVCPUEmulatorMemory::kPageTagged;
    }
}

// Brings the font guard up to date (QVSimFontGuard); answers whether
// character fetches may join stretches.
__attribute__((noinline)) bool SimUpdateFontGuard(QVSimFontGuard& guard, const QVAnticEmulator& antic,
                                                  const QVMemoryManager& memory) {
    guard.mGeneration = memory.GetPageTableGeneration();
    guard.mFontPages = SimFontPages(antic);
    guard.mScreenBlock = ~(uint32)0;
    guard.mPMPages = ~(uint32)0;
    guard.mPMKey = ~(uint32)0;
    guard.mPMScreenBlock = ~(uint32)0;
    const QVCPUPageEntry* anticTable = memory.GetAnticPageTable();
    const QVCPUPageEntry* writeTable = memory.mCPUWritePageMap;
    std::copy(writeTable, writeTable + 256, guard.mWriteMap);
    // A font that wraps at the end of memory keeps its fetches in the loop.
    bool plain = (guard.mFontPages >> 16) <= 0xFF;
    guard.mFontEntry = anticTable[guard.mFontPages & 0xFF];
    for (uint32 pages = guard.mFontPages, p = pages & 0xFFFF; plain && p <= pages >> 16; ++p) {
        const uint32 page = p & 0xFF;
        const QVCPUPageEntry entry = anticTable[page];
        // A page with handlers, or a page of another block of memory.
        if ((entry & QVCPUEmulatorMemory::kPageTagged) || entry != guard.mFontEntry) {
            plain = false;
            break;
        }
        // The page's bytes, and every write page that reaches any of them.
        const uintptr font = entry + page * 256;
        SimTagWritesTo(guard.mWriteMap, writeTable, font, font + 256);
    }
    guard.mFetchesBlocked = !plain;
    return plain;
}

// Brings the screen part of the font guard up to date for ANTIC's screen block (the font part
// must be current); answers whether screen-data fetches may join stretches.
__attribute__((noinline)) bool SimUpdateScreenGuard(QVSimFontGuard& guard, const QVAnticEmulator& antic,
                                                    const QVMemoryManager& memory) {
    guard.mScreenBlock = antic.mPFRowDMAPtrBase;
    guard.mPMScreenBlock = ~(uint32)0;
    const uint32 first = (guard.mScreenBlock >> 8) & 0xFF;
    const QVCPUPageEntry* anticTable = memory.GetAnticPageTable();
    guard.mScreenEntry = anticTable[first];
    guard.mScreenBlocked = 1;
    for (uint32 page = first; page < first + 16; ++page) {
        const QVCPUPageEntry entry = anticTable[page];
        // A page with handlers, or a page of another block of memory.
        if ((entry & QVCPUEmulatorMemory::kPageTagged) || entry != guard.mScreenEntry)
            return false;
    }
    // The write pages that reach each page of the block; none tagged yet.
    std::copy(guard.mWriteMap, guard.mWriteMap + 256, guard.mScreenWriteMap);
    guard.mScreenTagged = 0;
    const uintptr screen = guard.mScreenEntry + first * 256;
    const QVCPUPageEntry* writeTable = memory.mCPUWritePageMap;
    for (auto& writers : guard.mScreenWriters)
        std::fill(writers, writers + 4, 0);
    for (uint32 w = 0; w < 256; ++w) {
        const QVCPUPageEntry writeEntry = writeTable[w];
        if (writeEntry & QVCPUEmulatorMemory::kPageTagged)
            continue;
        // The block's pages that [target, target + 256) meets: the one at its first byte's
        // offset and, where that is not a page's start, the next.
        const uintptr target = writeEntry + w * 256;
        const uintptr offset = target - screen + 255;
        if (offset >= 16 * 256 + 255)
            continue;
        const uint32 last = (uint32)(offset >> 8);
        const uint64 bit = 1ull << (w & 63);
        if (last < 16)
            guard.mScreenWriters[last][w >> 6] |= bit;
        if (last > 0 && (offset & 0xFF) != 0xFF)
            guard.mScreenWriters[last - 1][w >> 6] |= bit;
    }
    for (uint32 page = 0; page < 16; ++page) {
        const uint64* writers = guard.mScreenWriters[page];
        const uint32 count = (uint32)(__builtin_popcountll(writers[0]) + __builtin_popcountll(writers[1]) +
                                      __builtin_popcountll(writers[2]) + __builtin_popcountll(writers[3]));
        guard.mScreenSoleWriter[page] = -1;
        for (uint32 i = 0; i < 4 && count == 1; ++i) {
            if (writers[i])
                guard.mScreenSoleWriter[page] = (sint16)(i * 64 + (uint32)__builtin_ctzll(writers[i]));
        }
    }
    guard.mScreenBlocked = 0;
    return true;
}

void SimTagScreenPages(const QVSimFontGuard& guard, QVCPUPageEntry* map, const QVCPUPageEntry* base,
                       uint32& tagged, uint32 pages) {
    // Every writer of the pages tagged now back as in base, then those of the pages asked for
    // tagged (a write page may reach two of them).
    for (uint32 set = tagged; set; set &= set - 1) {
        const uint32 page = (uint32)__builtin_ctz(set);
        if (const sint32 sole = guard.mScreenSoleWriter[page]; sole >= 0) {
            map[sole] = base[sole];
            continue;
        }
        const uint64* writers = guard.mScreenWriters[page];
        for (uint32 i = 0; i < 4; ++i) {
            for (uint64 bits = writers[i]; bits; bits &= bits - 1) {
                const uint32 w = i * 64 + (uint32)__builtin_ctzll(bits);
                map[w] = base[w];
            }
        }
    }
    for (uint32 set = pages; set; set &= set - 1) {
        const uint32 page = (uint32)__builtin_ctz(set);
        if (const sint32 sole = guard.mScreenSoleWriter[page]; sole >= 0) {
            map[sole] |= QVCPUEmulatorMemory::kPageTagged;
            continue;
        }
        const uint64* writers = guard.mScreenWriters[page];
        for (uint32 i = 0; i < 4; ++i) {
            for (uint64 bits = writers[i]; bits; bits &= bits - 1) {
                const uint32 w = i * 64 + (uint32)__builtin_ctzll(bits);
                map[w] |= QVCPUEmulatorMemory::kPageTagged;
            }
        }
    }
    tagged = pages;
}

// Tags in map every page of the CPU's write table that writes any byte of the players' pages
// (QVAnticEmulator::GetPlayerFetchPages, plain in ANTIC's view where their fetches run late).
void SimTagPlayerPages(QVCPUPageEntry* map, uint32 pages, const QVMemoryManager& memory) {
    const QVCPUPageEntry* anticTable = memory.GetAnticPageTable();
    for (uint32 page = pages & 0xFF, last = page + (pages >> 8); page < last; ++page) {
        const QVCPUPageEntry entry = anticTable[page & 0xFF];
        if (entry & QVCPUEmulatorMemory::kPageTagged)
            continue;
        const uintptr bytes = entry + (page & 0xFF) * 256;
        SimTagWritesTo(map, memory.mCPUWritePageMap, bytes, bytes + 256);
    }
}

// Brings the players' part of the font guard up to date for the players' pages and, with
// screens, for the screen block (the font part, and with screens the screen part, must be
// current).
__attribute__((noinline)) void SimUpdatePlayerGuard(QVSimFontGuard& guard, const QVAnticEmulator& antic,
                                                    const QVMemoryManager& memory, bool screens) {
    guard.mPMKey = antic.GetPlayerFetchKey();
    const uint32 pages = antic.GetPlayerFetchPages();
    if (guard.mPMPages != pages) {
        guard.mPMPages = pages;
        guard.mPMScreenBlock = ~(uint32)0;
        std::copy(guard.mWriteMap, guard.mWriteMap + 256, guard.mPMWriteMap);
        SimTagPlayerPages(guard.mPMWriteMap, pages, memory);
    }
    if (screens && guard.mPMScreenBlock != guard.mScreenBlock) {
        // The players' copy; the screen block's pages are tagged as the stretches need them.
        guard.mPMScreenBlock = guard.mScreenBlock;
        std::copy(guard.mPMWriteMap, guard.mPMWriteMap + 256, guard.mPMScreenWriteMap);
        guard.mPMScreenTagged = 0;
    }
}

// Whether a guarded stretch (QVSimStretchPlan::mbGuarded) runs as its plan is, the guards as they
// are: the font part current, the fetches' font (and screen block) plain with room in ANTIC's
// buffers, the players' part current. The differences of all but the screen block's part (a mode
// line's first row alone has screen-data fetches) in one word, masked by what the plan needs (its
// fetch and players' masks), so that the loop tests them with one branch (the stretches of a line differ in
// what they fetch and whether the players' fetches run late, which a chain of tests would
// follow). Where it holds, tags the screen block's pages the stretch's screen-data fetches read
// (those of all the plan's, as many or more than it runs) where they are not.
__attribute__((always_inline)) inline bool SimGuardsHold(QVSimFontGuard& guard, const QVAnticEmulator& antic,
                                                         const QVMemoryManager& memory,
                                                         const QVSimStretchPlan& plan) {
    const uint32 font =
        (guard.mGeneration ^ memory.GetPageTableGeneration()) | (guard.mFontPages ^ SimFontPages(antic));
    // Bit 8 up where a buffer's fetches would pass its first 128 bytes.
    const uint32 over =
        ((antic.mPFDataRead | antic.mPFCharWrite) + plan.mCharRoom) | (antic.mPFDataWrite + plan.mScreenRoom);
    const uint32 fetches = (over >> 8) | guard.mFetchesBlocked;
    uint32 diff = font | (fetches & plan.mFetchMask) |
                  ((guard.mPMKey ^ antic.GetPlayerFetchKey()) & plan.mPlayersMask);
    if (plan.mScreenCount) {
        diff |= (guard.mScreenBlock ^ antic.mPFRowDMAPtrBase) | guard.mScreenBlocked |
                ((guard.mPMScreenBlock ^ guard.mScreenBlock) & plan.mPlayersMask);
        const uint32 pages = SimScreenPages(antic.mPFRowDMAPtrOffset, plan.mScreenCount);
        const bool late = plan.mLateHeld != 0;
        uint32& tagged = late ? guard.mPMScreenTagged : guard.mScreenTagged;
        if (!diff & (pages != tagged)) [[unlikely]]
            SimTagScreenPages(guard, late ? guard.mPMScreenWriteMap : guard.mScreenWriteMap,
                              late ? guard.mPMWriteMap : guard.mWriteMap, tagged, pages);
    }
    return !diff;
}

// A stretch of the plan of `free` cycles from `first` (pre) without the CPU's cycles or fetches
// (the players' fetches alone, a few a frame): its held cycles and late work, which no guard
// concerns, as the loop runs them. Answers the cycles completed.
__attribute__((noinline)) uint32 SimRunHeldStretch(QVScheduler& sch, QVAnticEmulator& antic,
                                                   const QVSimStretchPlan& plan, uint32 pre, uint32 free) {
    SimRunPlannedLateCycles(antic, free, plan);
    sch.mCountdown += (sint32)(free - pre);
    antic.mX += free - pre;
    if (sch.mCountdown >= 0)
        sch.ProcessNextEvent();
    return free;
}

// A guarded stretch of the plan of `free` cycles from `first` (pre) where SimGuardsHold fails:
// the guards brought up to date, then the stretch as they leave it, as the loop runs one
// (QVSimulator::RunCycles). Answers the cycles completed (0 where none ran).
__attribute__((noinline)) uint32 SimRunGuardedStretch(QVCPUEmulator& cpu, QVScheduler& sch, QVAnticEmulator& antic,
                                                      QVSimFontGuard& guard, const QVMemoryManager& memory,
                                                      const QVSimStretchPlan& plan, uint32 first, uint32 pre,
                                                      uint32 free) {
    // (A plan without CPU cycles is guarded; without fetches either, the guards do not matter.)
    if (!plan.mCPUCycles && !plan.mbFetches)
        return SimRunHeldStretch(sch, antic, plan, pre, free);
    // Whether the stretch takes screen-data and character fetches: the plan's, unless it is cut
    // short (by firstCut cycles) before the first fetch it cannot take, which leaves no
    // screen-data fetch.
    bool screens = plan.mScreenCount != 0;
    bool fetches = plan.mCharCount != 0;
    uint32 firstCut = 0;
    const bool chars = guard.mGeneration == memory.GetPageTableGeneration() &&
                               guard.mFontPages == SimFontPages(antic)
                           ? !guard.mFetchesBlocked
                           : SimUpdateFontGuard(guard, antic, memory);
    if (plan.mbFetches) {
        // The fetches after the stretch keep to the first 128 bytes of ANTIC's buffers (a line
        // starts them at 0).
        SimMask cut = 0;
        if (!chars || (antic.mPFDataRead | antic.mPFCharWrite) + plan.mCharCount > 128 ||
            antic.mPFDataWrite + plan.mScreenCount > 128)
            cut = plan.mFetches | plan.mScreens;
        else if (screens && !(guard.mScreenBlock == antic.mPFRowDMAPtrBase
                                  ? !guard.mScreenBlocked
                                  : SimUpdateScreenGuard(guard, antic, memory)))
            cut = plan.mScreens;
        if (cut) {
            firstCut = SimHighestBit(cut);
            free -= firstCut;
            screens = false;
            fetches = ((plan.mFetches >> firstCut) & ~(SimMask)1) != 0;
        }
    }
    const bool late = plan.mLateHeld != 0;
    if (late && (guard.mPMKey != antic.GetPlayerFetchKey() ||
                 (screens && guard.mPMScreenBlock != guard.mScreenBlock)))
        SimUpdatePlayerGuard(guard, antic, memory, screens);
    if (free < kSimMinStretch)
        return 0;
    if (screens) {
        // Only the screen block's pages the stretch's screen-data fetches read are kept from the
        // CPU (those of all the plan's, as many or more than it runs).
        const uint32 pages = SimScreenPages(antic.mPFRowDMAPtrOffset, plan.mScreenCount);
        uint32& tagged = late ? guard.mPMScreenTagged : guard.mScreenTagged;
        if (pages != tagged)
            SimTagScreenPages(guard, late ? guard.mPMScreenWriteMap : guard.mScreenWriteMap,
                              late ? guard.mPMWriteMap : guard.mWriteMap, tagged, pages);
    }
    const QVCPUPageEntry* writeMap = guard.mWriteMaps[SimWriteMapKind(late, screens, fetches)];
    SimMask word = plan.mCPUWord;
    uint32 cpuCycles = plan.mCPUCycles;
    if (firstCut) {
        SimMask cpuHolds;
        cpuCycles = SimCPUCycles((plan.mHolds >> firstCut) & ~(SimMask)1, free, cpuHolds);
        word = cpuCycles ? QVCPUEmulator::MakeStretchWord(cpuCycles, cpuHolds) : 0;
    }
    uint32 done = free - cpuCycles;
    uint32 held = done;
    if (cpuCycles) {
        done += cpu.RunStretchWord6502(cpuCycles, sch.GetTick() + 1 - pre - antic.mHaltedCycles, word, writeMap);
        held += cpu.GetStretchHeldCycles();
    }
    if (!done)
        return 0;
    // (A stretch cut short has fewer free cycles than its plan.)
    if (done == plan.mFree)
        SimRunPlannedHeldCycles(antic, first, held, plan, guard);
    else
        SimRunHeldCycles(antic, plan, first, free, firstCut, done, held, guard);
    sch.mCountdown += (sint32)(done - pre);
    antic.mX += done - pre;
    if (sch.mCountdown >= 0)
        sch.ProcessNextEvent();
    return done;
}

}  // namespace simulatorrun

int QVSimulator::GetScanlinesPerAdvance() { return g_simScanlinesPerAdvance; }

// ---- run state ---------------------------------------------------------------------------------

void QVSimulator::Resume() { ResumeRunning(false); }

void QVSimulator::ResumeSingleCycle() { ResumeRunning(true); }

void QVSimulator::ResumeRunning(bool singleCycle) {
    mbSingleCycle = singleCycle;
    if (mbRunning)
        return;
    mbRunning = true;
    mbPaused = false;
    mpPrivate->mpUIRenderer->SetPaused(false);
    if (mPendingEvent.mEvent == kQVSimEvent_AnonymousSuspend)
        mPendingEvent.mEvent = 0;
    NotifyEvent(kQVSimEvent_Resume);
}

void QVSimulator::Pause() {
    if (mbPaused)
        return;
    mbRunning = false;
    mbPaused = true;
    mpPrivate->mpUIRenderer->SetPaused(true);
    NotifyEvent(kQVSimEvent_Pause);
}

void QVSimulator::Suspend() {
    if (!mbRunning)
        return;
    mbRunning = false;
    if (mPendingEvent.mEvent == 0 || mPendingEvent.mEvent == kQVSimEvent_CPUModeChanged)
        mPendingEvent.mEvent = kQVSimEvent_AnonymousSuspend;
}

void QVSimulator::NotifyEvent(uint32 event) {
    if (event > kQVSimEvent_AnonymousSuspend)
        mpEventManager->NotifyEvent((QVSimulatorEvent)event);
}

void QVSimulator::FlushDeferredEvents() { mpPrivate->mDeferredEventManager.FlushPendingEvents(); }

void QVSimulator::SetWakeFunction(kqfunction<void()> fn) { mpPrivate->mWakeFn = std::move(fn); }

void QVSimulator::OnWake() {
    mpPrivate->mbWakeRequested = false;
    mpPrivate->mAsyncDispatcher.RunCallbacks();
}

void QVSimulator::SetOnAdvanceUnblocked(kqfunction<void()> fn) { mGTIA.SetOnRetryFrame(fn); }

QVCPUTimestampDecoder QVSimulator::GetTimestampDecoder() const {
    QVCPUTimestampDecoder d;
    d.mFrameTimestampBase = mAntic.mFrameStartTime;
    d.mFrameCounter = mAntic.mFrame;
    d.mCyclesPerFrame = QVGetVideoStandardInfo(mVideoStandard).mbNTSCTiming ? 29868 : 35568;
    return d;
}

// ---- the advance loop ------------------------------------------------------------------------

int QVSimulator::Advance(bool dropFrame, uint32 scanlines) {
    if (!mbRunning)
        return 0;
    mPassScanlines = scanlines < kMaxScanlinesPerAdvance ? scanlines : kMaxScanlinesPerAdvance;
    return mbPowered ? RunPowered(dropFrame) : RunUnpowered(dropFrame);
}

uint32 QVSimulator::GetScanlineBudget(uint32 limit) const {
    const uint32 y = mAntic.mY;
    const uint32 left = limit > y + 1 ? limit - y : 1;
    const uint32 perCall = mPassScanlines ? mPassScanlines : (uint32)g_simScanlinesPerAdvance;
    return perCall < left ? perCall : left;
}

// One machine cycle per iteration for n cycles; false when a stop ended the run early.
template<uint32 kMode>
__attribute__((hot)) bool QVSimulator::RunCycles(uint32 n, uint8& cpuResult) {
    QVScheduler& sch = mScheduler;
    QVAnticEmulator& antic = mAntic;
    QVCPUEmulator& cpu = mCPU;
    simulatorrun::SimAnticReader read{mpAnticPageTable, mpMemoryManager.get()};

    // The CPU's bus cycle (unless ANTIC or WSYNC holds it), ANTIC's DMA step, the stolen-cycle
    // count and the check for a stop: steps 3 to 6 of a cycle whose action is known.
    enum class Step { kGoOn, kDone, kStopped };
    const auto step = [&](uint8 action) __attribute__((always_inline)) {
        uint8 r = 0;
        if constexpr (kMode == 0) {
            if (!(action & 1) && !antic.mWSyncActive)
                r = cpu.AdvanceAt6502(sch.GetTick() - antic.mHaltedCycles);
        } else if constexpr (kMode == 1) {
            if (!(action & 1) && !antic.mWSyncActive)
                r = cpu.Advance65816();
        } else if constexpr (kMode == 2) {
            if (!antic.mWSyncActive)
                r = cpu.Advance65816HiSpeed((action & 1) != 0);
        }

        if (action) {
            antic.ExecuteAction(action, read);
            antic.mHaltedCycles += action & 1;
        }

        if ((r | mPendingEvent.mEvent) != 0) [[unlikely]] {
            cpuResult = r;
            return Step::kStopped;
        }
        return --n ? Step::kGoOn : Step::kDone;
    };

    // A special cycle whose action only holds the CPU, on the short path: the stolen-cycle
    // count and the check for a stop.
    const auto held = [&]() __attribute__((always_inline)) -> Step {
        ++antic.mHaltedCycles;
        if (mPendingEvent.mEvent != 0) [[unlikely]] {
            cpuResult = 0;
            return Step::kStopped;
        }
        return --n ? Step::kGoOn : Step::kDone;
    };

    [[maybe_unused]] QVMemoryManager& memory = *mpMemoryManager;
    [[maybe_unused]] QVSimFontGuard& guard = mpPrivate->mFontGuard;
    [[maybe_unused]] QVSimStretchPlans& plans = mpPrivate->mStretchPlans;
    // A stretch of cycles in which ANTIC does nothing but refresh memory and fetch screen data
    // and characters (and its special cycles' work may run late), and no event is due, runs in
    // one call of the CPU, held cycles passed over; ANTIC's late work, its fetches and the clock
    // catch up afterwards. A cycle the stretch leaves undone runs in the loop at its own time.
    // Fetches join only from a font (and a screen block) the CPU cannot write in the stretch,
    // the players' fetches only from pages it cannot write. From the cycle after ANTIC's
    // position (pre 0) or from ANTIC's position, whose special work and tick are done (pre 1).
    // Answers the cycles completed (0 where none ran) and leaves ANTIC at the last of them.
    [[maybe_unused]] const auto stretch = [&](uint32 pre) __attribute__((always_inline)) -> uint32 {
        const uint32 first = antic.mX + 1 - pre;
        QVSimStretchPlan* found;
        const uint32 free = simulatorrun::SimStretchCycles(antic, sch, memory, first, pre, n, mPendingEvent.mEvent,
                                                                      plans, found);
        if (!free)
            return 0;
        const QVSimStretchPlan& plan = *found;
        // (The plan's masks are made for free cycles: SimStretchCycles.)
        if (plan.mbGuarded && !simulatorrun::SimGuardsHold(guard, antic, memory, plan)) [[unlikely]]
            return simulatorrun::SimRunGuardedStretch(cpu, sch, antic, guard, memory, plan, first, pre, free);
        // The CPU writes through its own table where ANTIC reads nothing after the stretch, else
        // through one that also keeps it from the font (and the screen, and the players' pages).
        const QVCPUPageEntry* writeMap = guard.mWriteMaps[plan.mWriteMapKind];
        // (A plan without CPU cycles is guarded: SimPlanMasks.)
        const uint32 cpuCycles = plan.mCPUCycles;
        uint32 done = free - cpuCycles;
        uint32 held = done;
        done += cpu.RunStretchWord6502(cpuCycles, sch.GetTick() + 1 - pre - antic.mHaltedCycles, plan.mCPUWord,
                                       writeMap);
        held += cpu.GetStretchHeldCycles();
        // (A stretch that ran no cycle, rare, is one that did not run them all.)
        if (done == free) [[likely]] {
            simulatorrun::SimRunPlannedHeldCycles(antic, first, held, plan, guard);
        } else {
            if (!done)
                return 0;
            simulatorrun::SimRunHeldCycles(antic, plan, first, free, 0, done, held, guard);
        }
        sch.mCountdown += (sint32)(done - pre);
        antic.mX += done - pre;
        // GTIA's line start inside the stretch (ANTIC's late cycles) may have scheduled an event
        // the stretch then ran past (a video board's blitter stop time): it fires here.
        if (sch.mCountdown >= 0) [[unlikely]]
            sch.ProcessNextEvent();
        return done;
    };
    // Whether the next cycle may start a stretch: not where the ordinary path stopped at a
    // special cycle or a due event, nor after a stretch that ended before something it cannot
    // take.
    [[maybe_unused]] bool mayStretch = true;
    for (;;) {
        uint8 action;
        if (kMode == 0 && mayStretch) {
            const uint32 done = stretch(0);
            n -= done;
            if (!n)
                return true;
            // A stretch of the greatest length may go on; the line end after one that ran to
            // it is the short path's (it leaves for this one at a due event).
            if (done == simulatorrun::kSimMaxStretch)
                continue;
            if (antic.mX == QVAnticEmulator::kCyclesPerLine - 1)
                goto shortPath;
        }

        if (++sch.mCountdown == 0)
            sch.ProcessNextEvent();

        action = antic.mDMAPattern[++antic.mX];
        if (action >= 0x40)
            action = antic.AdvanceSpecial();

        {
            const Step s = step(action);
            if (s != Step::kGoOn)
                return s == Step::kDone;
        }

        // Cycles without a due event follow without the general path.
        // The 6502 leaves for it where two free cycles could start a stretch. The 65C816 at
        // high speed runs its sub-cycles in DMA cycles too and takes the general path only.
        if constexpr (kMode == 2)
            continue;
    shortPath:
        for (;;) {
            // (Declared without values: a stretch that ran to the line end enters at it.)
            uint32 x;
            uint16 next2;
            x = antic.mX + 1;
            memcpy(&next2, antic.mDMAPattern + x, sizeof next2);
            action = (uint8)next2;
            if (sch.mCountdown == -1) {
                mayStretch = false;
                break;
            }
            if (action >= 0x40) {
                // A special cycle (no event is due in it); mostly ANTIC's own fetch, which only
                // holds the CPU.
                uint8 special;
                if (x == QVAnticEmulator::kCyclesPerLine) {
                lineEnd: __attribute__((unused));
                    // The line end (with the next line's cycle 0), one of the two special
                    // cycles on every line, called directly; entered from a stretch that ran to
                    // it too, with the event due in it, if any, as the general path takes it
                    // (its entry is always special). After a held cycle 0 the other, cycle 1
                    // (always special), follows at once, its handler called directly too.
                    if (++sch.mCountdown == 0) [[unlikely]]
                        sch.ProcessNextEvent();
                    antic.mX = QVAnticEmulator::kCyclesPerLine;
                    x = QVAnticEmulator::kCyclesPerLine;
                    special = QVAnticEmulator::AdvanceLineEnd(antic);
                    if (special == QVAnticEmulator::kActionHalt) [[likely]] {
                        if (const Step s = held(); s != Step::kGoOn)
                            return s == Step::kDone;
                        if (sch.mCountdown == -1) {
                            mayStretch = false;
                            break;
                        }
                        x = 1;
                        ++sch.mCountdown;
                        antic.mX = 1;
                        special = antic.AdvanceSpecial();
                        // Mostly a free cycle: the stretch from it.
                        if (kMode == 0 && !special)
                            goto stretchAfterSpecial;
                    }
                } else {
                    ++sch.mCountdown;
                    antic.mX = x;
                    special = antic.AdvanceSpecial();
                }
                if (special == QVAnticEmulator::kActionHalt) [[likely]] {
                    if (const Step s = held(); s != Step::kGoOn)
                        return s == Step::kDone;
                    // A stretch may start at the late special cycles after it (the players'
                    // fetches after the display-list fetch).
                    if constexpr (kMode == 0) {
                        if (x < 32 && ((simulatorrun::kSimStretchAfterHalt >> x) & 1)) {
                            mayStretch = true;
                            break;
                        }
                    }
                    continue;
                }
                if (kMode == 0) {
                    // A free cycle after the special work: the stretch may start with it (not
                    // at cycle 0, as cycle 1 is always special).
                    if (!special && x != QVAnticEmulator::kCyclesPerLine) {
                    stretchAfterSpecial:
                        const uint32 done = stretch(1);
                        if (done) {
                            n -= done;
                            if (!n)
                                return true;
                            // One of the greatest length may go on, one that ran to the line
                            // end goes on with it at once; else it ended before something it
                            // cannot take.
                            if (antic.mX == QVAnticEmulator::kCyclesPerLine - 1)
                                goto lineEnd;
                            mayStretch = done == simulatorrun::kSimMaxStretch;
                            break;
                        }
                    }
                }
                const Step s = step(special);
                if (s != Step::kGoOn)
                    return s == Step::kDone;
                continue;
            }
            if ((action & 1) || antic.mWSyncActive) {
                // The CPU is held.
                ++sch.mCountdown;
                antic.mX = x;
                if (action) {
                    antic.ExecuteAction(action, read);
                    antic.mHaltedCycles += action & 1;
                }
                if (mPendingEvent.mEvent != 0) [[unlikely]] {
                    cpuResult = 0;
                    return false;
                }
            } else {
                if constexpr (kMode == 0) {
                    // The next cycle can start a stretch.
                    const uint8 after = (uint8)(next2 >> 8);
                    if (!action && (after <= simulatorrun::kSimActionRefresh ||
                                    (!guard.mFetchesBlocked && (after == simulatorrun::kSimActionChar ||
                                               after == simulatorrun::kSimActionScreen)) ||
                                    (x + 1 < 32 && ((QVAnticEmulator::kLateSpecialCandidates >> (x + 1)) & 1)))) {
                        mayStretch = true;
                        break;
                    }
                }
                ++sch.mCountdown;
                antic.mX = x;
                uint8 r = 0;
                if constexpr (kMode == 0)
                    r = cpu.AdvanceAt6502(sch.GetTick() - antic.mHaltedCycles);
                else if constexpr (kMode == 1)
                    r = cpu.Advance65816();
                if (action)
                    antic.ExecuteAction(action, read);
                if ((r | mPendingEvent.mEvent) != 0) [[unlikely]] {
                    cpuResult = r;
                    return false;
                }
            }
            if (!--n)
                return true;
        }
    }
}

bool QVSimulator::StartScanline(bool dropFrame, uint32& cycles) {
    const uint32 x = mAntic.mX;
    cycles = x > 113 ? 0 : QVAnticEmulator::kCyclesPerLine - x;
    return cycles == 0 || x != 0 || mAntic.mY != QVAnticEmulator::kFirstVBlankLine ||
           mGTIA.BeginFrame(mAntic.mFrame, QVAnticEmulator::kFirstVBlankLine, false, dropFrame);
}

int QVSimulator::RunPowered(bool dropFrame) {
    mAntic.SetOwnReadPageTable(mpAnticPageTable);
    for (;;) {
        uint8 cpuResult = 0;
        if (mCPU.IsStoppedMidInstruction()) {
            mCPU.ClearStoppedMidInstruction();
            cpuResult = mCPU.Advance();
            if (cpuResult)
                return EndPass(cpuResult);
        }

        const uint32 limit = mAntic.mY < QVAnticEmulator::kFirstVBlankLine ? QVAnticEmulator::kFirstVBlankLine
                                                                          : mAntic.mScanlinesPerFrame;
        const uint32 budget = GetScanlineBudget(limit);
        if (mbSingleCycle)
            mPendingEvent.mEvent = kQVSimEvent_AnonymousSuspend;

        bool stopped = false;
        for (uint32 i = 0; i < budget && !stopped; ++i) {
            uint32 n;
            if (!StartScanline(dropFrame, n))
                return 2;
            if (!n)
                continue;
            // The budget's later lines start no frame (it ends before line 248 and before the
            // frame's end): they run in the same call, each of them whole.
            n += (budget - i - 1) * QVAnticEmulator::kCyclesPerLine;
            i = budget - 1;
            switch (mCPU.GetInterpreterSelector()) {
                case 0: stopped = !RunCycles<0>(n, cpuResult); break;
                case 1: stopped = !RunCycles<1>(n, cpuResult); break;
                case 2: stopped = !RunCycles<2>(n, cpuResult); break;
                default: break;
            }
        }

        if (!stopped)
            return mbRunning ? 1 : 0;

        // The CPU mode changed: the loop for the new mode runs the rest of the pass.
        if (!cpuResult && mPendingEvent.mEvent == kQVSimEvent_CPUModeChanged) {
            mPendingEvent.mEvent = 0;
            continue;
        }
        return EndPass(cpuResult);
    }
}

int QVSimulator::EndPass(uint8 cpuResult) {
    const uint32 event = mPendingEvent.Take();
    if (event != kQVSimEvent_AnonymousInterrupt)
        mbRunning = false;
    if (cpuResult)
        NotifyEvent(cpuResult);
    if (event)
        NotifyEvent(event);
    return mbRunning ? 1 : 0;
}

int QVSimulator::RunUnpowered(bool dropFrame) {
    const uint32 budget = GetScanlineBudget(mAntic.mScanlinesPerFrame);
    if (mbSingleCycle)
        mPendingEvent.mEvent = kQVSimEvent_AnonymousSuspend;

    for (uint32 i = 0; i < budget; ++i) {
        uint32 n;
        if (!StartScanline(dropFrame, n))
            return 2;
        uint8 cpuResult = 0;
        if (n && !RunCycles<kUnpoweredCycles>(n, cpuResult))
            return EndPass(0);
    }
    return 1;
}
