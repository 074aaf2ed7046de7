#include "simtesthelpers.h"

#include <chips/video/antic.h>
#include <core/configvar.h>
#include <machine/memorymanager.h>
#include <machine/simulatorstretch.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace simulatorrun_test {

TEST(SimulatorRun, VBICounterCountsOneInterruptPerFrame) {
    struct Case {
        QVHardwareMode mHardware;
        const char* mpRom;
        QVVideoStandard mStandard;
        uint32 mCyclesPerFrame;
    };
    const Case cases[] = {
        {kQVHardwareMode_800XL, "vbicount", kQVVideoStandard_NTSC, 29868},
        {kQVHardwareMode_800XL, "vbicount", kQVVideoStandard_PAL, 35568},
        {kQVHardwareMode_800, "vbicount_800", kQVVideoStandard_NTSC, 29868},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpRom);
        const std::vector<uint8> rom = SimTestRom(c.mpRom);
        QVHeadlessMachine::Config config = SimTestConfig(rom, c.mHardware);
        config.mVideoStandard = c.mStandard;
        QVHeadlessMachine m(config);
        const uint32 t0 = m.Sim().GetTimestamp();
        ASSERT_TRUE(m.RunFrames(100));
        EXPECT_EQ(m.PeekWord(0x80), 100);
        EXPECT_EQ(m.Peek(0x84), 1);
        EXPECT_EQ(m.Sim().GetTimestamp() - t0, 100 * c.mCyclesPerFrame);
    }
}

// The screen-data fetches of a stretch run before its character fetches (SimRunScreensFirst)
// store and read the same as the fetches in ANTIC's order (SimRunMixedFetches) wherever they are
// taken: random stretches with screen-data fetches and the character fetches three cycles after
// them, as on a mode line's first line, some with a fetch added, dropped or moved, or without
// character fetches; from random buffer positions (mostly the read position as far behind the
// write position as the first three cycles' character fetches), over screen rows that may wrap
// at the end of their 4 KB block. The buffers, positions, screen counter and last byte agree, and
// both the common layouts and the others come up.
TEST(SimulatorRun, ScreenFetchesFirstMatchTheFetchesInOrder) {
    std::mt19937 rng(5);
    std::vector<uint8> memory(0x10000);
    for (uint8& b : memory)
        b = (uint8)rng();
    QVSimFontGuard guard;
    guard.mFontEntry = guard.mScreenEntry = (QVCPUPageEntry)memory.data();
    auto first = std::make_unique<QVAnticEmulator>();
    auto inOrder = std::make_unique<QVAnticEmulator>();
    uint32 taken = 0;
    uint32 declined = 0;
    for (int round = 0; round < 20000; ++round) {
        const uint32 cycles = 4 + rng() % 60;
        const uint32 done = 1 + rng() % cycles;
        const uint32 start = 1 + rng() % (114 - cycles);
        const uint32 phase = rng() % 2;
        const bool noChars = rng() % 8 == 0;
        uint8 kinds[64] = {};  // 3 screen data, 5 character
        for (uint32 i = 0; i < cycles; ++i) {
            if ((i + phase) % 2 == 0 && rng() % 16)
                kinds[i] = 3;
            else if (!noChars && (i < 3 ? rng() % 2 == 0 : kinds[i - 3] == 3))
                kinds[i] = 5;
        }
        if (rng() % 4 == 0)
            kinds[rng() % cycles] = (uint8)(rng() % 3 == 0 ? 0 : rng() % 2 ? 3 : 5);
        uint64 chars = 0;
        uint64 screens = 0;
        for (QVAnticEmulator* a : {first.get(), inOrder.get()})
            memset(a->mDMAPattern, 0, sizeof a->mDMAPattern);
        for (uint32 i = 0; i < cycles; ++i) {
            first->mDMAPattern[start + i] = inOrder->mDMAPattern[start + i] = kinds[i];
            chars |= (uint64)(kinds[i] == 5) << (cycles - i);
            screens |= (uint64)(kinds[i] == 3) << (cycles - i);
        }
        const uint64 doneMask = ~((1ull << (cycles - done + 1)) - 1);
        chars &= doneMask;
        screens &= doneMask;
        if (!screens)
            continue;
        const uint32 early = (uint32)(kinds[0] == 5) + (kinds[1] == 5) + (kinds[2] == 5);
        const uint32 write = early + rng() % 30;
        const uint32 read = rng() % 4 ? write - early : rng() % 40;
        const uint32 charWrite = rng() % 40;
        const uint16 offset = (uint16)(rng() % 2 ? rng() : 0xFF0 + rng() % 16);
        const uint32 rowBase = (rng() % 16) << 12;
        const uint32 fontPtr = 0x1000 * (rng() % 15) + rng() % 8;
        const uint32 codeMask = rng() % 2 ? 0x7F : 0x3F;
        uint8 data[128];
        uint8 charsBuffer[128];
        for (uint32 i = 0; i < 128; ++i) {
            data[i] = (uint8)rng();
            charsBuffer[i] = (uint8)rng();
        }
        for (QVAnticEmulator* a : {first.get(), inOrder.get()}) {
            memcpy(a->mPFDataBuffer, data, sizeof data);
            memcpy(a->mPFCharBuffer, charsBuffer, sizeof charsBuffer);
            a->mPFDataRead = read;
            a->mPFDataWrite = write;
            a->mPFCharWrite = charWrite;
            a->mPFRowDMAPtrOffset = offset;
            a->mPFRowDMAPtrBase = rowBase;
            a->mPFCharFetchPtr = fontPtr;
            a->mCharCodeMask = codeMask;
        }
        const sint32 last = simulatorrun::SimRunScreensFirst(*first, cycles, doneMask, chars, screens, guard);
        if (last >= 0) {
            ++taken;
            const uint32 from = start + cycles - (63 - (uint32)__builtin_clzll(chars | screens));
            EXPECT_EQ(last, simulatorrun::SimRunMixedFetches(*inOrder, from, start + done - from, guard)) << round;
        } else {
            ++declined;
        }
        ASSERT_EQ(0, memcmp(first->mPFDataBuffer, inOrder->mPFDataBuffer, 128)) << round;
        ASSERT_EQ(0, memcmp(first->mPFCharBuffer, inOrder->mPFCharBuffer, 128)) << round;
        ASSERT_EQ(first->mPFDataRead, inOrder->mPFDataRead) << round;
        ASSERT_EQ(first->mPFDataWrite, inOrder->mPFDataWrite) << round;
        ASSERT_EQ(first->mPFCharWrite, inOrder->mPFCharWrite) << round;
        ASSERT_EQ(first->mPFRowDMAPtrOffset, inOrder->mPFRowDMAPtrOffset) << round;
    }
    EXPECT_GT(taken, 5000u);
    EXPECT_GT(declined, 1000u);
}

// Records the simulator events it is given.
class EventRecorder final : public IQVSimulatorCallback {
public:
    explicit EventRecorder(QVSimulator& sim) : mSim(sim) { sim.GetEventManager()->AddCallback(this); }
    ~EventRecorder() { mSim.GetEventManager()->RemoveCallback(this); }
    void OnSimulatorEvent(QVSimulatorEvent event) override { mEvents.push_back(event); }
    std::vector<uint32> mEvents;
    QVSimulator& mSim;
};

QVConfigVar* FindConfigVar(const char* name) {
    QVConfigVar** vars;
    size_t count;
    QVGetConfigVars(vars, count);
    for (size_t i = 0; i < count; ++i) {
        if (!strcmp(vars[i]->mpName, name))
            return vars[i];
    }
    return nullptr;
}

void SetScanlinesPerAdvance(const char* value) {
    QVConfigVar* var = FindConfigVar("sim.scanlines_per_advance");
    ASSERT_NE(var, nullptr);
    ASSERT_TRUE(var->FromString(value));
}

// Advances one scanline at a time until the beam is at the start of the scanline.
void RunToScanline(QVHeadlessMachine& m, uint32 y) {
    SetScanlinesPerAdvance("1");
    while (m.Sim().GetAntic().mY != y)
        ASSERT_EQ(m.Sim().Advance(false), 1);
    SetScanlinesPerAdvance("32");
}
TEST(SimulatorRun, ScanlineBudgetStopsAt248AndAtTheFrameEnd) {
    const std::vector<uint8> rom = SimTestRom("vbicount");
    QVHeadlessMachine m(SimTestConfig(rom));
    const QVAnticEmulator& antic = m.Sim().GetAntic();
    // A pass's own count of scan lines (0: the setting's 32) holds for that pass alone, within
    // the same limits: after the pass of 2 lines, the next without a count runs 32 again.
    struct Case {
        uint32 mFrom;
        uint32 mTo;
        uint32 mScanlines = 0;
    };
    for (const Case& c : {Case{100, 132}, Case{247, 248}, Case{250, 0}, Case{230, 248}, Case{100, 102, 2},
                          Case{102, 134}, Case{100, 248, 1000}, Case{250, 0, 1000},
                          Case{0, 248, QVAnticEmulator::kMaxScanlines}}) {
        RunToScanline(m, c.mFrom);
        ASSERT_EQ(antic.mX, 0u);
        EXPECT_EQ(m.Sim().Advance(false, c.mScanlines), 1);
        EXPECT_EQ(antic.mY, c.mTo) << c.mFrom << " " << c.mScanlines;
        EXPECT_EQ(antic.mX, 0u);
    }

    SetScanlinesPerAdvance("0");
    EXPECT_EQ(QVSimulator::GetScanlinesPerAdvance(), 1);
    SetScanlinesPerAdvance("5000");
    EXPECT_EQ(QVSimulator::GetScanlinesPerAdvance(), 1000);
    SetScanlinesPerAdvance("-3");
    EXPECT_EQ(QVSimulator::GetScanlinesPerAdvance(), 1);
    SetScanlinesPerAdvance("32");
}

TEST(SimulatorRun, RunStateOperations) {
    const std::vector<uint8> rom = SimTestRom("vbicount");
    QVHeadlessMachine m(SimTestConfig(rom));
    QVSimulator& sim = m.Sim();
    EventRecorder rec(sim);

    // Resume while running only clears single-cycle mode.
    sim.Resume();
    EXPECT_TRUE(rec.mEvents.empty());

    // Single cycle: exactly one machine cycle, then stopped.
    uint32 t = sim.GetTimestamp();
    sim.ResumeSingleCycle();
    EXPECT_EQ(sim.Advance(false), 0);
    EXPECT_EQ(sim.GetTimestamp(), t + 1);
    EXPECT_FALSE(sim.IsRunning());
    EXPECT_EQ(rec.mEvents, std::vector<uint32>{});  // already running: no resume event; 2 is never sent

    // Stopped: nothing runs.
    t = sim.GetTimestamp();
    EXPECT_EQ(sim.Advance(false), 0);
    EXPECT_EQ(sim.GetTimestamp(), t);

    // Suspend while stopped changes nothing; Resume sends 27; Pause sends 28 once.
    sim.Suspend();
    EXPECT_EQ(sim.GetPendingInterruptingEvent(), 0u);
    sim.Resume();
    sim.Pause();
    sim.Pause();
    EXPECT_EQ(rec.mEvents, (std::vector<uint32>{kQVSimEvent_Resume, kQVSimEvent_Pause}));
    EXPECT_TRUE(sim.IsPaused());
    sim.Resume();
    rec.mEvents.clear();

    // Event 1 ends the pass at the next cycle but the machine keeps running, and it does not
    // replace a pending event.
    sim.PostInterruptingEvent(kQVSimEvent_AnonymousInterrupt);
    t = sim.GetTimestamp();
    EXPECT_EQ(sim.Advance(false), 1);
    EXPECT_EQ(sim.GetTimestamp(), t + 1);
    EXPECT_TRUE(sim.IsRunning());
    sim.PostInterruptingEvent(kQVSimEvent_ScanlineBreakpoint);
    sim.PostInterruptingEvent(kQVSimEvent_AnonymousInterrupt);
    EXPECT_EQ(sim.GetPendingInterruptingEvent(), (uint32)kQVSimEvent_ScanlineBreakpoint);
    EXPECT_EQ(sim.Advance(false), 0);
    EXPECT_FALSE(sim.IsRunning());
    EXPECT_EQ(rec.mEvents, std::vector<uint32>{kQVSimEvent_ScanlineBreakpoint});
    sim.Resume();
    rec.mEvents.clear();

    // Event 26 restarts the pass: the budget runs out and nothing is sent.
    RunToScanline(m, 10);
    sim.PostInterruptingEvent(kQVSimEvent_CPUModeChanged);
    EXPECT_EQ(sim.Advance(false), 1);
    EXPECT_TRUE(sim.IsRunning());
    EXPECT_EQ(sim.GetAntic().mY, 10u + 32u);
    EXPECT_TRUE(rec.mEvents.empty());

    // Suspend turns a pending 26 into 2, and Resume clears that.
    sim.PostInterruptingEvent(kQVSimEvent_CPUModeChanged);
    sim.Suspend();
    EXPECT_EQ(sim.GetPendingInterruptingEvent(), (uint32)kQVSimEvent_AnonymousSuspend);
    sim.Resume();
    EXPECT_EQ(sim.GetPendingInterruptingEvent(), 0u);
}

TEST(SimulatorRun, ADisplayThatRefusesBuffersBlocksLine248WithoutRunningTime) {
    const std::vector<uint8> rom = SimTestRom("vbicount");
    QVHeadlessMachine m(SimTestConfig(rom));
    QVSimulator& sim = m.Sim();
    sim.SetFrameSkipEnabled(false);
    m.Display().SetRefusing(true);
    int blocked = 0;
    for (int i = 0; i < 400 && !blocked; ++i) {
        const int r = sim.Advance(false);
        ASSERT_NE(r, 0);
        blocked = r == 2;
    }
    ASSERT_TRUE(blocked);
    EXPECT_EQ(sim.GetAntic().mY, 248u);
    const uint32 t = sim.GetTimestamp();
    const uint32 vbis = m.PeekWord(0x80);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(sim.Advance(false), 2);
    EXPECT_EQ(sim.GetTimestamp(), t);
    EXPECT_EQ(m.PeekWord(0x80), vbis);

    // Once the display lets go, the frame begins.
    m.Display().SetRefusing(false);
    sim.GetGTIA().SetVideoOutput(nullptr);  // drops the frames held
    EXPECT_EQ(sim.Advance(false), 1);
    EXPECT_NE(sim.GetTimestamp(), t);
}

// A KIL opcode stops a headless run whether it counts frames or cycles: both answer false at
// the same cycle with the CPU on the opcode, no interrupt taken after it, and a run asked for
// afterwards runs no time.
TEST(SimulatorRun, HeadlessRunsStopAtAKilOpcode) {
    const std::vector<uint8> rom = SimTestRom("vbicount");
    struct Result {
        uint32 mStopTime;
        uint16 mVBIs;
        uint16 mPC;
    };
    const auto jam = [&](bool byCycles) -> Result {
        QVHeadlessMachine m(SimTestConfig(rom));
        QVSimulator& sim = m.Sim();
        EventRecorder rec(sim);
        EXPECT_TRUE(m.RunFrames(3));
        EXPECT_EQ(m.PeekWord(0x80), 3);  // VBIs are on
        sim.DebugGlobalWriteByte(0x0600, 0x02);  // KIL
        sim.GetCPU().SetPC(0x0600);
        rec.mEvents.clear();
        const uint32 start = sim.GetTimestamp();
        EXPECT_FALSE(byCycles ? m.RunCycles(5 * 29868) : m.RunFrames(5));
        const uint32 stop = sim.GetTimestamp();
        EXPECT_LT(stop - start, 29868u);
        EXPECT_FALSE(sim.IsRunning());
        // The stop is reported once, as the last event (a cycle run resumes the machine first).
        EXPECT_EQ(rec.mEvents.empty() ? 0u : rec.mEvents.back(), (uint32)kQVSimEvent_CPUIllegalInsn);
        EXPECT_EQ(std::count(rec.mEvents.begin(), rec.mEvents.end(), (uint32)kQVSimEvent_CPUIllegalInsn), 1);
        EXPECT_FALSE(byCycles ? m.RunCycles(1000) : m.RunFrames(1));
        EXPECT_EQ(sim.GetTimestamp(), stop);
        return {stop - start, m.PeekWord(0x80), sim.GetCPU().GetInsnPC()};
    };
    const Result frames = jam(false);
    const Result cycles = jam(true);
    EXPECT_EQ(frames.mVBIs, 3);
    EXPECT_EQ(frames.mPC, 0x0600);
    EXPECT_EQ(cycles.mStopTime, frames.mStopTime);
    EXPECT_EQ(cycles.mVBIs, frames.mVBIs);
    EXPECT_EQ(cycles.mPC, frames.mPC);
}

// A whole text line's character fetches, in both forms: each byte is the font byte of its masked
// code in the row (8 bytes a code), for random codes over the whole byte range under the code
// masks of ANTIC's character modes and from rows at every offset of a character's 8 bytes; the
// bytes past the line stay as they were.
TEST(SimulatorRun, TextLineFetchesReadEachCodesFontByte) {
    std::mt19937 rng(7);
    std::vector<uint8> font(0x800 + 8);
    for (uint8& b : font)
        b = (uint8)rng();
    for (const size_t codeMask : {(size_t)0x7F, (size_t)0x3F, (size_t)0xFF}) {
        for (uint32 rowOffset = 0; rowOffset < 8; ++rowOffset) {
            SCOPED_TRACE(testing::Message() << "mask " << codeMask << " row " << rowOffset);
            uint8 codes[48];
            for (uint8& c : codes)
                c = (uint8)rng();
            const uint8* row = font.data() + rowOffset;
            uint8 expected[48];
            std::fill(expected, expected + 48, 0xA5);
            for (uint32 k = 0; k < 40; ++k)
                expected[k] = row[(codes[k] & codeMask) << 3];
            uint8 out[48];
            std::fill(out, out + 48, 0xA5);
            EXPECT_EQ(simulatorrun::SimRunTextLineFetches(out, codes, row, codeMask), expected[39]);
            EXPECT_TRUE(std::equal(out, out + 48, expected));
#if defined(__SSE2__)
            if (__builtin_cpu_supports("sse4.1")) {
                std::fill(out, out + 48, 0xA5);
                EXPECT_EQ(simulatorrun::SimRunTextLineFetchesSSE41(out, codes, row, codeMask), expected[39]);
                EXPECT_TRUE(std::equal(out, out + 48, expected));
            }
#endif
        }
    }
}

TEST(SimulatorRun, PoweredOffTheChipsRunButTheCPUDoesNot) {
    const std::vector<uint8> rom = SimTestRom("vbicount");
    QVHeadlessMachine::Config config = SimTestConfig(rom);
    config.mPowerOnDelay = 5;
    QVHeadlessMachine m(config);
    QVSimulator& sim = m.Sim();
    EXPECT_FALSE(sim.IsComputerPowered());
    const uint32 t = sim.GetTimestamp();
    ASSERT_TRUE(m.RunFrames(10));
    EXPECT_EQ(sim.GetTimestamp() - t, 10u * 29868u);
    EXPECT_EQ(m.Peek(0x84), 0);  // the reset vector was never taken
    // GTIA still received its frames.
    EXPECT_GE(m.Display().GetPostedCount(), 9u);
}

}  // namespace simulatorrun_test
