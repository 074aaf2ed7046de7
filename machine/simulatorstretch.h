// What the cycle loop (simulatorrun.cpp) keeps for the fetches it runs after a CPU stretch: the
// guard of the memory ANTIC fetches from, and the fetches of a stretch with screen-data fetches
// among them, declared here for their tests.
#pragma once

#include <base/types.h>
#include <chips/video/antic.h>
#include <cpu/cpu.h>
#include <cpu/cpumemory.h>

// The cycle loop's guard of the memory ANTIC fetches from after a CPU stretch
// (simulatorrun.cpp): for the font's pages below and the memory manager's page tables of
// generation mGeneration, whether the font lies on plain pages of ANTIC's view in one block of
// memory (not where mFetchesBlocked; their common page entry mFontEntry), and a copy of the CPU's write page table
// in which every page that reaches the font's memory is tagged; for the 4 KB screen block
// mScreenBlock (~0 where the font part changed since), the CPU's write pages that reach each of
// its 16 pages (mScreenWriters, and where one alone, mScreenSoleWriter) and the same copy with those of the block's pages that a
// stretch's screen-data fetches read tagged as well (mScreenTagged: those pages by bit); for the
// pages of the players' fetches mPMPages (QVAnticEmulator::GetPlayerFetchPages, ~0 where the font
// part changed since), each of those two copies with every page that reaches the players' pages
// tagged as well (the second for the screen block mPMScreenBlock, ~0 where not made, with the
// block's pages mPMScreenTagged). A CPU stretch writing through them cannot change the font (or
// the screen's bytes it fetches, or the players' bytes), so the fetches of its held cycles read
// what they would read at their own cycles.
struct QVSimFontGuard {
    QVSimFontGuard() = default;
    QVSimFontGuard(const QVSimFontGuard&) = delete;
    QVSimFontGuard& operator=(const QVSimFontGuard&) = delete;

    uint32 mGeneration = 0;
    uint32 mFontPages = ~(uint32)0;  // SimFontPages
    // 1 where the font's pages are not plain (SimUpdateFontGuard), and where the screen block's
    // are not (SimUpdateScreenGuard): words, which the loop's guard test (SimGuardsHold) ORs in.
    uint32 mFetchesBlocked = 1;
    uint32 mScreenBlocked = 1;
    QVCPUPageEntry mFontEntry = 0;
    QVCPUPageEntry mWriteMap[256] = {};
    uint32 mScreenBlock = ~(uint32)0;
    QVCPUPageEntry mScreenEntry = 0;
    QVCPUPageEntry mScreenWriteMap[256] = {};
    uint64 mScreenWriters[16][4] = {};  // by block page, the write pages by bit
    sint16 mScreenSoleWriter[16] = {};  // by block page, its one write page (-1: none or more)
    uint32 mScreenTagged = 0;
    uint32 mPMPages = ~(uint32)0;
    uint32 mPMKey = ~(uint32)0;  // QVAnticEmulator::GetPlayerFetchKey of mPMPages
    uint32 mPMScreenBlock = ~(uint32)0;
    uint32 mPMScreenTagged = 0;
    QVCPUPageEntry mPMWriteMap[256] = {};
    QVCPUPageEntry mPMScreenWriteMap[256] = {};
    // The CPU's write tables a stretch may write through, by kind (QVSimStretchPlan::
    // mWriteMapKind): the CPU's own (set by the simulator), the copies above.
    const QVCPUPageEntry* mWriteMaps[5] = {nullptr, mWriteMap, mScreenWriteMap, mPMWriteMap, mPMScreenWriteMap};
};

// What the cycle loop (simulatorrun.cpp) found for the last stretch from a cycle, kept while
// everything it was found from stays as it was, so that the next line's stretch from the same
// cycle takes it as it is. Its length from the first cycle (and whether that cycle's special work
// is done) and ANTIC's stops (by their key), and where the first stop may run late, ANTIC's late
// word: the length before the scheduler's and the run's limits, the special cycles run late and
// the held ones among them. For a length within those
// limits and ANTIC's held cycles, character and screen-data fetches (made from ANTIC's masks of
// the stops' key, which holds their id): the stretch's masks by cycles left,
// the fetches' counts, whether there are fetches (and whether fetches or late held cycles), and
// the CPU's cycles and its stretch word (with its held cycles, those after the held cycles at
// its start); and for the catch-up of a stretch that ran all of them: the special cycles run
// late among them, whether the players' fetches among those leave the data bus as it was before
// them, and whether the last fetch comes after the CPU's last cycle (the fetched byte is then the
// bus's).
struct alignas(256) QVSimStretchPlan {
    uint32 mStart = ~(uint32)0;  // first cycle | pre << 8
    uint64 mStopsKey = ~(uint64)0;  // QVAnticEmulator::mStretchStopsKey (~0: not made)
    // Where the first stop was checked for late work: ANTIC's late word it was made with, and
    // where the players' fetches run late the memory manager's page table generation (which
    // moves wherever the tags of the players' pages may have changed), with the masks that keep
    // each of them in the plan's test (SimPlanHolds): all ones where it counts.
    uint32 mLateSpecial = 0;
    uint32 mLateWordMask = 0;
    uint32 mGeneration = 0;
    uint32 mGenerationMask = 0;
    uint32 mRun = 0;
    uint64 mLate = 0;
    uint64 mLateHeld = 0;

    uint32 mFree = 0;  // 0 where not made for this start
    QVCPUStretchMask mHolds = 0;
    QVCPUStretchMask mFetches = 0;
    QVCPUStretchMask mScreens = 0;
    uint32 mCharCount = 0;
    uint32 mScreenCount = 0;
    uint32 mCPUCycles = 0;
    bool mbFetches = false;
    bool mbGuarded = false;
    bool mbRestoreBus = false;
    bool mbFetchBus = false;
    bool mbTextLine = false;  // a whole 40-column line's character fetches, no screen data
    uint32 mLateRun = 0;
    QVCPUStretchMask mCPUWord = 0;  // the CPU's stretch word (QVCPUEmulator::MakeStretchWord)
    uint32 mWriteMapKind = 0;  // the CPU's write table (QVSimFontGuard::mWriteMaps, SimWriteMapKind)
    // What the guards must hold for the stretch (SimGuardsHold): all ones where it fetches and
    // where it runs the players' fetches late; the fetch counts plus 127 (a char room of 256
    // fails the test: a stretch without CPU cycles, mbGuarded too, so that it runs out of line).
    uint32 mFetchMask = 0;
    uint32 mPlayersMask = 0;
    uint32 mCharRoom = 0;
    uint32 mScreenRoom = 0;
};

// The plans kept, by the first cycle and whether its special work is done (pre), kWays a slot
// (a frame's lines of a few kinds take turns at a slot: the rows of a mode line, its last row,
// blank lines in and after the display): the one used last first, found by its byte offset in
// mPlans (the others' differ in the bits of the plan's size), the others searched out of line
// (SimFindPlan), which makes one again in turn (mVictim) where none holds. A stretch after one
// handed back mid-line starts at a cycle of its own, much the same from frame to frame.
struct QVSimStretchPlans {
    static constexpr uint32 kSlots = QVAnticEmulator::kCyclesPerLine + 1;
    static constexpr uint32 kWays = 4;
    static_assert(sizeof(QVSimStretchPlan) == 256);
    QVSimStretchPlan mPlans[kSlots][2][kWays];
    uint32 mRecent[kSlots][2];
    uint8 mVictim[kSlots][2] = {};

    QVSimStretchPlans() {
        for (uint32 slot = 0; slot < kSlots; ++slot)
            for (uint32 pre = 0; pre < 2; ++pre)
                mRecent[slot][pre] = (slot * 2 + pre) * kWays * (uint32)sizeof(QVSimStretchPlan);
    }
    QVSimStretchPlan* At(uint32 offset) {
        return reinterpret_cast<QVSimStretchPlan*>(reinterpret_cast<char*>(mPlans) + offset);
    }
};

// The cycle loop's fetches after a CPU stretch with screen-data fetches among them (the first
// line of a mode line; simulatorrun.cpp), from the font and screen block of a guard that allows
// them and where none of ANTIC's buffers wraps in the fetches.
namespace simulatorrun {

// The fetches of `count` cycles, cycle by cycle from entry `first` of ANTIC's pattern (a special
// cycle among them fetches nothing). Answers the last byte fetched.
__attribute__((noinline)) uint8 SimRunMixedFetches(QVAnticEmulator& antic, uint32 first, uint32 count,
                                                   const QVSimFontGuard& guard);

// The screen-data fetches of a stretch (chars and screens by cycles left: bit k for the cycle with
// k of its `cycles` cycles left; those done in doneMask) all before its character fetches, where
// that stores and reads the same as the fetches in their order: without character fetches, or
// where each character fetch after the stretch's first three cycles has the screen-data fetch
// three cycles before it and reads the code that fetch stores (those of the first three cycles
// reading codes stored before the stretch), as on a line without abnormal DMA. Answers the last
// byte fetched, or -1, fetching nothing, where the stretch is not such.
__attribute__((noinline)) sint32 SimRunScreensFirst(QVAnticEmulator& antic, uint32 cycles, QVCPUStretchMask doneMask,
                                                    QVCPUStretchMask chars, QVCPUStretchMask screens,
                                                    const QVSimFontGuard& guard);

// The character fetches of a whole 40-column line straight through: out[k] is the font byte of
// code codes[k] & codeMask from the font row `row` (a code's byte lies 8 times the code further
// on). Answers the last byte. The SSE4.1 form, for hosts with it, stores and answers the same.
__attribute__((noinline, hot)) uint8 SimRunTextLineFetches(uint8* out, const uint8* codes, const uint8* row,
                                                          size_t codeMask);
#if defined(__SSE2__)
__attribute__((noinline, hot, target("sse4.1"))) uint8 SimRunTextLineFetchesSSE41(uint8* out, const uint8* codes,
                                                                                  const uint8* row,
                                                                                  size_t codeMask);
#endif

// The pages of a 4 KB screen block (bit by page) that `count` screen-data fetches from `offset`
// in it read (count at most 256; the block wraps).
inline uint32 SimScreenPages(uint32 offset, uint32 count) {
    const uint32 first = offset & 0xFFF;
    const uint32 last = (first + (count ? count - 1 : 0)) & 0xFFF;
    return (1u << (first >> 8)) | (1u << (last >> 8));
}

// Makes the pages of pages (bit by block page) those of the screen block whose writers are tagged
// in map, the copy of base with them (tagged: those tagged now).
__attribute__((noinline)) void SimTagScreenPages(const QVSimFontGuard& guard, QVCPUPageEntry* map,
                                                 const QVCPUPageEntry* base, uint32& tagged, uint32 pages);

}  // namespace simulatorrun
