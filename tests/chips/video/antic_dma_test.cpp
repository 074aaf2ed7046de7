// ANTIC's DMA pattern and cycle stealing, checked against the published cycle counts (Atari
// 400/800 Hardware Manual, "cycle counting"; De Re Atari) and against DumpDMAPattern goldens
// worked out by hand from the fetch windows, the fetch clock and the refresh slots.
#include "videotestmachine.h"

#include <chips/video/antic.h>
#include <core/serialization.h>

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <random>
#include <string>

namespace antic_dma_test {

using namespace videotest;

// One display list for the counting tests: 8 blank lines, then mode lines from line 16.
constexpr std::initializer_list<uint8> kMode2List = {0x70, 0x42, 0x00, 0x40, 0x02, 0x02, 0x41, 0x00, 0x30};
constexpr std::initializer_list<uint8> kModeFList = {0x70, 0x4F, 0x00, 0x40, 0x0F, 0x0F, 0x41, 0x00, 0x30};

struct FreeCase {
    const char* mName;
    std::initializer_list<uint8> mList;
    uint8 mDMACTL;
    uint32 mLine;
    uint32 mFree;
};
TEST(AnticDMA, FreeCyclesPerLineMatchThePublishedCounts) {
    const FreeCase cases[] = {
        // DMA off: only the nine refresh cycles are taken.
        {"DMA off, vertical blank", kMode2List, 0x00, 4, 105},
        {"DMA off, display", kMode2List, 0x00, 100, 105},
        // Mode 2, normal width: 40 screen and 40 font fetches, one refresh that survives.
        {"mode 2 first row with LMS", kMode2List, 0x22, 16, 30},
        {"mode 2 first row", kMode2List, 0x22, 24, 32},
        {"mode 2 later row", kMode2List, 0x22, 25, 65},
        // Mode F: 40 screen fetches, every refresh, one instruction fetch.
        {"mode F first row", kModeFList, 0x22, 17, 64},
        // Players and missiles: cycles 0 and 2-5 of lines 8-247.
        {"player/missile DMA, line 7", kMode2List, 0x0C, 7, 105},
        {"player/missile DMA, line 8", kMode2List, 0x0C, 8, 100},
        {"player/missile DMA, line 247", kMode2List, 0x0C, 247, 100},
        {"player/missile DMA, line 248", kMode2List, 0x0C, 248, 105},
    };

    for (const FreeCase& c : cases) {
        SCOPED_TRACE(c.mName);
        Machine m;
        ScriptCPU cpu;
        m.SetCPU(&cpu);
        StartDisplayList(m, c.mList, c.mDMACTL);
        m.RunFrames(cpu, 1);
        cpu.ClearRan();
        m.RunFrames(cpu, 1);
        EXPECT_EQ(cpu.FreeCycles(c.mLine), c.mFree);
    }
}

TEST(AnticDMA, PlayerMissileDMAUsesCycles0And2To5OfDisplayLines) {
    Machine m;
    ScriptCPU cpu;
    m.SetCPU(&cpu);
    StartDisplayList(m, kMode2List, 0x0C);
    m.RunFrames(cpu, 1);
    cpu.ClearRan();
    m.RunFrames(cpu, 1);

    for (uint32 y : {7u, 8u, 120u, 247u, 248u}) {
        const bool display = y >= 8 && y < 248;
        for (uint32 x = 0; x < 8; ++x) {
            const bool dma = display && (x == 0 || (x >= 2 && x <= 5));
            EXPECT_EQ(cpu.mRan[y][x], !dma) << "line " << y << " cycle " << x;
        }
    }
}

TEST(AnticDMA, PatternGoldens) {
    struct Case {
        const char* mName;
        std::initializer_list<uint8> mList;
        uint8 mDMACTL;
        uint8 mHSCROL;
        uint32 mLine;
        const char* mPattern;
    };
    // Columns are cycles 0-113. F/C playfield and font fetches, R refresh, V fetches that do not
    // reach the bus (cycles 106 and up, and cycle 0 for those that fell on 114), M/P/D ANTIC's
    // own missile, player and display-list cycles.
    const Case cases[] = {
        // Normal width: screen bytes on even cycles 18-96, font bytes three cycles behind;
        // refresh slots 25-56 are all taken and are dropped, the ninth slides to 98.
        {"mode 2 first row", {0x70, 0x42, 0x00, 0x40, 0x02, 0x41, 0x00, 0x30}, 0x22, 0, 24,
         ".D................F.FCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCRC.............."},
        {"mode 2 later row", {0x70, 0x42, 0x00, 0x40, 0x02, 0x41, 0x00, 0x30}, 0x22, 0, 25,
         ".D...................C.C.CRC.CRC.CRC.CRC.CRC.CRC.CRC.CRC.CRC.C.C.C.C.C.C.C.C.C.C.C.C.C.C.C.C.C.C.C.C.............."},
        // Wide with HSCROL 15: the window is 17-113; fetches from 106 on turn virtual, the font
        // fetch that fell on 114 happens virtually at the next line's cycle 0, and the ninth
        // refresh slides all the way to 106.
        {"mode 2 wide, HSCROL 15", {0x70, 0x52, 0x00, 0x40, 0x12, 0x41, 0x00, 0x30}, 0x23, 15, 24,
         "VD...............F.FCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFVVVVVVV."},
        {"mode 2 wide, HSCROL 15, later row", {0x70, 0x52, 0x00, 0x40, 0x12, 0x41, 0x00, 0x30}, 0x23, 15, 25,
         "VD..................C.C.CRC.CRC.CRC.CRC.CRC.CRC.CRC.CRC.CRC.C.C.C.C.C.C.C.C.C.C.C.C.C.C.C.C.C.C.C.C.C.C.C.V.V.V.V."},
        // Narrow plus horizontal scrolling fetches the normal width, moved right by HSCROL / 2.
        {"mode 4 narrow, HSCROL 6", {0x70, 0x54, 0x00, 0x40, 0x14, 0x41, 0x00, 0x30}, 0x21, 6, 24,
         ".D...................F.FCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCFCRC..........."},
        // Modes 8-F start two cycles later: narrow mode 8 fetches every 8 cycles from 28.
        {"mode 8 narrow", {0x70, 0x48, 0x00, 0x40, 0x08, 0x41, 0x00, 0x30}, 0x21, 0, 24,
         ".D.......................R..FR...R..FR...R..FR...R..FR...R..F.......F.......F.......F............................."},
        {"mode A wide", {0x70, 0x4A, 0x00, 0x40, 0x0A, 0x41, 0x00, 0x30}, 0x23, 0, 20,
         ".D..........F...F...F...FR..FR..FR..FR..FR..FR..FR..FR..FR..F...F...F...F...F...F...F...F...F...F...F...F........."},
        {"mode F, players and missiles", {0x70, 0x4F, 0x00, 0x40, 0x0F, 0x41, 0x00, 0x30}, 0x3E, 0, 17,
         "MDPPPP..............F.F.FRF.FRF.FRF.FRF.FRF.FRF.FRF.FRF.FRF.F.F.F.F.F.F.F.F.F.F.F.F.F.F.F.F.F.F.F.F..............."},
        {"DMA off", {0x70, 0x41, 0x00, 0x30}, 0x00, 0, 100,
         ".........................R...R...R...R...R...R...R...R...R........................................................"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Machine m;
        ScriptCPU cpu;
        m.SetCPU(&cpu);
        StartDisplayList(m, c.mList, c.mDMACTL);
        m.mAntic.WriteByte(0x04, c.mHSCROL);
        m.RunUntilAfter(cpu, c.mLine, 20);
        EXPECT_EQ(PatternLine(m), c.mPattern);
    }
}

// HSCROL moved after the fetch window opened: the start stays latched, the end moves one cycle,
// so the fetch clock runs on past the window ("c": abnormal font fetches) and keeps running into
// the following lines in both clock phases, where it collides with ANTIC's own display-list
// fetch ("#" at cycle 1).
TEST(AnticDMA, AbnormalDMARunsPastTheWindowAndIntoTheNextLines) {
    Machine m;
    ScriptCPU cpu;
    m.SetCPU(&cpu);
    StartDisplayList(m, {0x70, 0x52, 0x00, 0x40, 0x12, 0x12, 0x41, 0x00, 0x30}, 0x23);
    m.RunUntilAfter(cpu, 17, 51);
    cpu.Write(0xD404, 0x02);
    m.RunUntilAfter(cpu, 17, 60);
    ASSERT_EQ(cpu.mDone.back().mX, 52u);
    EXPECT_EQ(PatternLine(m),
              ".D...........C.C.C.C.C.C.CRC.CRC.CRC.CRC.CRC.CRC.CRC.CRC.CRC.C.C.C.C.C.C.C.C.C.C.C.C.C.C.C.C.C.C.C.C.C.C.C.V.V.c.c");
    EXPECT_TRUE(m.EventsOf(Event::kAbnormalDMA).empty());

    m.RunUntilAfter(cpu, 18, 20);
    EXPECT_EQ(PatternLine(m),
              ".#.c.c.c.c.c.ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc.c.c");
    EXPECT_EQ(m.EventsOf(Event::kAbnormalDMA), (std::vector<Event>{{Event::kAbnormalDMA, 1, 18, 0}}));
}

TEST(AnticDMA, LateDMACTLWriteStillFetchesTheNextMissile) {
    Machine m;
    ScriptCPU cpu;
    m.SetCPU(&cpu);
    StartDisplayList(m, {0x70, 0x41, 0x00, 0x30}, 0x0C);
    m.RunUntilAfter(cpu, 100, 112);
    cpu.Write(0xD400, 0x00);
    m.RunUntilAfter(cpu, 102, 10);
    ASSERT_EQ(cpu.mDone.back().mY, 100u);
    ASSERT_EQ(cpu.mDone.back().mX, 113u);
    EXPECT_FALSE(cpu.mRan[101][0]);  // the missile fetch happened
    EXPECT_TRUE(cpu.mRan[101][2]);   // no player fetches
    EXPECT_TRUE(cpu.mRan[102][0]);

    // One cycle earlier the write is in time.
    m.mAntic.WriteByte(0x00, 0x0C);
    m.RunUntilAfter(cpu, 110, 111);
    cpu.Write(0xD400, 0x00);
    m.RunUntilAfter(cpu, 111, 10);
    ASSERT_EQ(cpu.mDone.back().mX, 112u);
    EXPECT_TRUE(cpu.mRan[111][0]);
}

TEST(AnticDMA, VectorPatternFillMatchesPortable) {
    std::mt19937 rng(22);
    for (int i = 0; i < 20000; ++i) {
        alignas(16) uint8 a[128];
        alignas(16) uint8 b[128];
        for (uint32 j = 0; j < 128; ++j)
            a[j] = b[j] = (uint8)rng();
        const uint32 start = rng() % 130;
        const uint32 end = rng() % 130;
        const uint8 mask = (uint8)rng();
        const uint8 code = (uint8)rng();
        QVAnticSetDMACycles(a, start, end, mask, code);
        QVAnticSetDMACycles_SSE2(b, start, end, mask, code);
        ASSERT_EQ(0, memcmp(a, b, 128)) << start << " " << end << " " << (int)mask;
    }
}

// The vector forms of the mode 2 decode: the portable form's bytes, the SSE2 form's groups.
TEST(AnticDecode, VectorMode2DecodeMatchesPortable) {
    const bool hasAVX2 = __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2");
    std::mt19937 rng(2);
    for (int i = 0; i < 5000; ++i) {
        uint8 data[128];
        uint8 chars[128];
        for (int j = 0; j < 128; ++j) {
            data[j] = (uint8)rng();
            chars[j] = (uint8)rng();
        }
        const uint32 first = rng() % 100;
        const uint32 end = first + rng() % 100;
        const uint8 inverse = (rng() & 1) ? 0xFF : 0x00;
        const uint8 blank = (rng() & 1) ? 0xFF : 0x00;
        uint8 a[256];
        uint8 b[256];
        uint8 c[256];
        memset(a, 0x5A, sizeof a);
        memset(b, 0x5A, sizeof b);
        memset(c, 0x5A, sizeof c);
        const uint32 ra = QVAnticDecodeMode2(a, data, chars, first, end, inverse, blank);
        const uint32 rb = QVAnticDecodeMode2_SSE2(b, data, chars, first, end, inverse, blank);
        ASSERT_EQ(ra, rb);
        ASSERT_EQ(0, memcmp(a, b, ra - first)) << first << " " << end;
        // The rest of the last 16-byte group is zeroed.
        for (uint32 k = ra - first; k < ((ra - first + 15) & ~15u); ++k)
            ASSERT_EQ(b[k], 0);
        // The AVX2 form writes the same groups.
        if (hasAVX2) {
            ASSERT_EQ(rb, QVAnticDecodeMode2_AVX2(c, data, chars, first, end, inverse, blank));
            ASSERT_EQ(0, memcmp(b, c, sizeof b)) << first << " " << end;
        }
    }
}

// The masks by which the simulator's CPU stretches read the pattern follow it on every cycle:
// across pattern rebuilds and reuses (modes, widths, scrolling, abnormal DMA from mid-line
// DMACTL writes), the flags of cycles 6, 9, 10, 105 and 112 that come and go (address bytes,
// a DLI enabled between cycles 7 and 8, fetches in cycles 10-15, WSYNC, the next mode line's
// early fetches), and save states loaded mid-line; with ANTIC's line shortcuts on and off. Where
// a stretch may run cycle 6, it is a free cycle.
TEST(AnticDMA, StretchMasksFollowThePatternOnEveryCycle) {
    auto bit = [](uint32 c) { return (QVAnticCycleMask)1 << c; };
    for (const bool shortcuts : {true, false}) {
        SCOPED_TRACE(shortcuts);
        std::mt19937 rng(31);
        Machine m;
        ScriptCPU cpu;
        m.SetCPU(&cpu);
        m.mAntic.SetLineShortcutsEnabled(shortcuts);
        for (uint32 i = 0; i < 0x1000; ++i)
            m.mRAM[0x4000 + i] = (uint8)rng();
        m.mAntic.WriteByte(0x09, 0x20);
        m.mAntic.WriteByte(0x0E, 0xC0);
        StartDisplayList(m, {0x70, 0xC2, 0x00, 0x40, 0x82, 0xB2, 0x92, 0x8D, 0x8A, 0x37, 0x1F, 0x84, 0x88,
                             0x59, 0x00, 0x40, 0x0F, 0x01, 0x20, 0x30},
                         0x22);
        m.Load(0x3020, {0xC6, 0x46, 0x00, 0x40, 0x8F, 0x41, 0x00, 0x30});
        static const uint8 kDMACTL[] = {0x21, 0x22, 0x23, 0x2E, 0x3F, 0x2D, 0x20, 0x00};
        uint32 checked = 0;
        uint32 at9 = 0;
        uint32 at105 = 0;
        auto step = [&] {
            m.RunCycle(cpu);
            const QVAnticEmulator& a = m.mAntic;
            QVAnticCycleMask stops = 0;
            QVAnticCycleMask holds = 0;
            QVAnticCycleMask chars = 0;
            QVAnticCycleMask screens = 0;
            uint64 quiet = 0;
            for (uint32 c = 0; c < 128; ++c) {
                const uint8 e = a.mDMAPattern[c];
                const uint8 action = e & 0x3F;
                if (c < 64 && action <= 1)
                    quiet |= 1ull << c;
                if ((e & 0x80) || !(action == 0 || action == 1 || action == 3 || action == 5))
                    stops |= bit(c);
                if (e & 1)
                    holds |= bit(127 - c);
                if (action == 5)
                    chars |= bit(127 - c);
                if (action == 3)
                    screens |= bit(127 - c);
            }
            ++checked;
            at9 += (a.mDMAPattern[9] & 0x80) != 0;
            at105 += (a.mDMAPattern[105] & 0x80) != 0;
            // Where a stretch may run cycle 6, the CPU runs in it (the loop takes the bus of a
            // stretch that ran past the players' fetches from the CPU).
            const bool sixFree = (stops & bit(6)) || !(a.mDMAPattern[6] & 0x3F);
            return a.mStretchStops == stops && a.mStretchHolds == holds && a.mStretchChars == chars &&
                   a.mStretchScreens == screens && a.mStretchQuietCycles == quiet && sixFree;
        };
        for (int op = 0; op < 3000; ++op) {
            const uint32 kind = rng() % 8;
            if (kind == 0)
                cpu.Write(0xD400, kDMACTL[rng() % std::size(kDMACTL)]);
            else if (kind == 1)
                cpu.Write(0xD404, (uint8)rng());  // HSCROL
            else if (kind == 2)
                cpu.Write(0xD405, (uint8)rng());  // VSCROL
            else if (kind == 3)
                cpu.Write(0xD40E, (uint8)(rng() & 0xC0));  // NMIEN
            else if (kind == 4)
                cpu.Write(0xD40A, 0);  // WSYNC
            const uint32 cycles = 1 + rng() % 150;
            for (uint32 i = 0; i < cycles; ++i)
                ASSERT_TRUE(step()) << m.mAntic.mY << " " << m.mAntic.mX;
            if (op % 25 == 0) {
                // NMIs enabled between cycles 7 and 8 of a line: a DLI there comes one cycle late.
                m.mAntic.WriteByte(0x0E, 0x00);
                uint32 y = m.mAntic.mY + 1 + rng() % 4;
                if (y >= 240)
                    y = 16 + rng() % 8;
                while (!(m.mAntic.mY == y && m.mAntic.mX == 7))
                    ASSERT_TRUE(step()) << m.mAntic.mY << " " << m.mAntic.mX;
                m.mAntic.WriteByte(0x0E, 0xC0);
            }
            if (op % 50 == 49) {
                // A state saved and loaded again at this cycle.
                IQVObjectState* state = nullptr;
                m.mAntic.SaveState(&state);
                m.mAntic.LoadState(state);
                state->Release();
            }
        }
        EXPECT_GT(checked, 250000u);
        EXPECT_GT(at9, 0u);
        EXPECT_GT(at105, 0u);
    }
}

TEST(AnticDMA, ActivityMapCountsTheHeldCyclesOfEachLine) {
    Machine m;
    ScriptCPU cpu;
    m.SetCPU(&cpu);
    EXPECT_EQ(CaptureConsole([&] { m.mAntic.DumpDMAActivityMap(); }),
              "ANTIC DMA timing analysis mode must be enabled to use the .dmamap command.\n");

    StartDisplayList(m, {0x70, 0x70, 0x42, 0x00, 0x40, 0x02, 0x41, 0x00, 0x30}, 0x22);
    m.mAntic.SetAnalysisMode(1);
    m.RunFrames(cpu, 1);
    m.RunUntilAfter(cpu, 248, 0);
    const std::string map = CaptureConsole([&] { m.mAntic.DumpDMAActivityMap(); });

    auto line = [&](uint32 y) {
        const size_t pos = map.find(std::to_string(y) + ": ");
        return pos == std::string::npos ? std::string() : map.substr(pos, map.find('\n', pos) - pos);
    };
    // Busy and free cycles as counted by the CPU tests: LMS first row, first row, later row,
    // and refresh only.
    EXPECT_EQ(line(24).substr(line(24).size() - 9), "|  84:30 ");
    EXPECT_EQ(line(32).substr(line(32).size() - 9), "|  82:32 ");
    EXPECT_EQ(line(33).substr(line(33).size() - 9), "|  49:65 ");
    EXPECT_EQ(line(100), "100: " + std::string(25, '.') + "*...*...*...*...*...*...*...*...*" + std::string(56, '.') +
                             " |   9:105");
    EXPECT_EQ(std::count(map.begin(), map.end(), '\n'), 240);
}

}  // namespace antic_dma_test
