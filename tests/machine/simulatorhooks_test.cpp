#include "simtesthelpers.h"

#include <machine/memorymanager.h>

#include <vector>

namespace simulatorhooks_test {

constexpr uint32 kVBICount = 0x80;
constexpr uint32 kConsolAtEntry = 0x87;
constexpr uint32 kConsolAtVBI = 0x88;
constexpr uint32 kDisplayFlag = 0x400000A0;  // main RAM: $5A turns the display on

class HookRecorder final : public IQVSimulatorCallback {
public:
    HookRecorder(QVHeadlessMachine& m) : mMachine(m) { m.Sim().GetEventManager()->AddCallback(this); }
    ~HookRecorder() { mMachine.Sim().GetEventManager()->RemoveCallback(this); }
    void OnSimulatorEvent(QVSimulatorEvent event) override {
        mEvents.push_back(event);
        mPosted.push_back(mMachine.Display().GetPostedCount());
        mScanlines.push_back(mMachine.Sim().GetAntic().mY);
    }
    QVHeadlessMachine& mMachine;
    std::vector<uint32> mEvents, mPosted, mScanlines;
};
TEST(SimulatorHooks, OptionIsHeldAtBootAndReleasedAfterTheFirstDisplayedFrame) {
    const std::vector<uint8> rom = SimTestRom("vbicount");
    QVHeadlessMachine m(SimTestConfig(rom));
    QVSimulator& sim = m.Sim();
    sim.DebugGlobalWriteByte(kDisplayFlag, 0x5A);
    EXPECT_EQ(sim.GetGTIA().GetForcedConsoleSwitches(), 0x0B);  // OPTION down: BASIC off
    EXPECT_EQ(sim.GetHeldSwitchCountdown(), 1);
    EXPECT_EQ(sim.GetReleaseTimeout(), 150);

    ASSERT_TRUE(m.RunFrames(1));
    EXPECT_EQ(m.Peek(kConsolAtEntry) & 4, 0);  // the program saw OPTION at entry
    EXPECT_EQ(sim.GetHeldSwitchCountdown(), 0);
    EXPECT_EQ(sim.GetReleaseTimeout(), 0);
    EXPECT_EQ(sim.GetGTIA().GetForcedConsoleSwitches(), 0x0F);
    EXPECT_EQ(m.PeekWord(kVBICount), 1);
    EXPECT_EQ(m.Peek(kConsolAtVBI) & 4, 4);  // released before the first VBI
}

TEST(SimulatorHooks, WithTheDisplayOffTheReleaseTimeoutLetsGoAtFrame150) {
    const std::vector<uint8> rom = SimTestRom("vbicount");
    QVHeadlessMachine m(SimTestConfig(rom));
    QVSimulator& sim = m.Sim();
    ASSERT_TRUE(m.RunFrames(149));
    EXPECT_EQ(sim.GetHeldSwitchCountdown(), 1);  // the countdown waits for playfield DMA
    EXPECT_EQ(sim.GetGTIA().GetForcedConsoleSwitches(), 0x0B);
    EXPECT_EQ(m.Peek(kConsolAtVBI) & 4, 0);
    ASSERT_TRUE(m.RunFrames(1));
    EXPECT_EQ(sim.GetHeldSwitchCountdown(), 0);
    EXPECT_EQ(sim.GetGTIA().GetForcedConsoleSwitches(), 0x0F);
}

TEST(SimulatorHooks, PendingSwitchesAndKeyAreHeldForTenDisplayedFrames) {
    const std::vector<uint8> rom = SimTestRom("vbicount");
    QVHeadlessMachine m(SimTestConfig(rom));
    QVSimulator& sim = m.Sim();
    sim.SetPendingHeldSwitches(0x01);  // START
    sim.ColdReset();
    EXPECT_EQ(sim.GetPendingHeldSwitches(), 0);
    EXPECT_EQ(sim.GetGTIA().GetForcedConsoleSwitches(), 0x0E);
    EXPECT_EQ(sim.GetHeldSwitchCountdown(), 10);  // the automatic hold does not replace it
    sim.DebugGlobalWriteByte(kDisplayFlag, 0x5A);
    ASSERT_TRUE(m.RunFrames(9));
    EXPECT_EQ(sim.GetHeldSwitchCountdown(), 1);
    ASSERT_TRUE(m.RunFrames(1));
    EXPECT_EQ(sim.GetGTIA().GetForcedConsoleSwitches(), 0x0F);
}

TEST(SimulatorHooks, KeyPushPacingReadsTheOSVariables) {
    const std::vector<uint8> rom = SimTestRom("vbicount");
    QVHeadlessMachine m(SimTestConfig(rom));
    QVSimulator& sim = m.Sim();
    // While a switch hold counts down nothing is pushed, forced or not.
    ASSERT_GT(sim.GetHeldSwitchCountdown(), 0);
    EXPECT_FALSE(sim.PokeyIsKeyPushOK(0x12, true));
    ASSERT_TRUE(m.RunFrames(150));
    ASSERT_EQ(sim.GetHeldSwitchCountdown(), 0);

    struct Case {
        uint8 mCH, mCH1, mKEYDEL, mKey;
        bool mForce, mOK;
    };
    const Case cases[] = {
        {0xFF, 0x00, 0, 0x12, false, true},   // the OS took the last key
        {0x3F, 0x00, 0, 0x12, false, false},  // it has not
        {0x3F, 0x00, 0, 0x12, true, true},    // forced
        {0xFF, 0x12, 3, 0x12, false, false},  // the same key while the repeat delay runs
        {0xFF, 0x12, 3, 0x13, false, true},   // another key
        {0xFF, 0x12, 0, 0x12, false, true},   // delay over
    };
    for (const Case& c : cases) {
        sim.DebugGlobalWriteByte(0x400002FC, c.mCH);
        sim.DebugGlobalWriteByte(0x400002F2, c.mCH1);
        sim.DebugGlobalWriteByte(0x400002F1, c.mKEYDEL);
        EXPECT_EQ(sim.PokeyIsKeyPushOK(c.mKey, c.mForce), c.mOK) << (int)c.mCH << " " << (int)c.mKEYDEL;
        EXPECT_EQ(m.Peek(0x02FC), c.mCH);
    }
}

TEST(SimulatorHooks, FrameHookRunsBeforeLine248sEndHookAndTheVBI) {
    const std::vector<uint8> rom = SimTestRom("vbicount");
    QVHeadlessMachine m(SimTestConfig(rom));
    QVSimulator& sim = m.Sim();
    ASSERT_TRUE(m.RunFrames(2));
    HookRecorder rec(m);
    ASSERT_TRUE(m.RunFrames(1));
    // 17 frame tick (before the frame is posted), 24 vertical blank (line 248's end hook), 23 VBI.
    ASSERT_EQ(rec.mEvents, (std::vector<uint32>{kQVSimEvent_FrameTick, kQVSimEvent_VBLANK, kQVSimEvent_VBI}));
    EXPECT_EQ(rec.mPosted[1], rec.mPosted[0] + 1);
    EXPECT_EQ(rec.mScanlines[0], 248u);
    EXPECT_EQ(rec.mScanlines[1], 248u);

    // A scanline breakpoint fires once and is cleared.
    rec.mEvents.clear();
    sim.SetBreakOnScanline(100);
    ASSERT_TRUE(m.RunFrames(2));
    EXPECT_EQ(std::count(rec.mEvents.begin(), rec.mEvents.end(), (uint32)kQVSimEvent_ScanlineBreakpoint), 1);
    EXPECT_EQ(sim.GetBreakOnScanline(), -1);

    // A frame-end break stops the machine right after the frame was posted.
    rec.mEvents.clear();
    sim.SetBreakOnFrameEnd(true);
    const uint32 posted = m.Display().GetPostedCount();
    int r;
    while ((r = sim.Advance(false)) == 1) {
    }
    EXPECT_EQ(r, 0);
    EXPECT_FALSE(sim.IsRunning());
    EXPECT_EQ(m.Display().GetPostedCount(), posted + 1);
    EXPECT_EQ(sim.GetAntic().mY, 248u);
    EXPECT_EQ(rec.mEvents.back(), (uint32)kQVSimEvent_EndOfFrame);
}

// A moved scan-line breakpoint fires at its new line only; one past the frame's lines never
// fires, and moving it away from a line that shares line 248's low bits keeps the vertical
// blank's work at line 248.
TEST(SimulatorHooks, AMovedScanlineBreakpointFiresAtItsNewLineOnly) {
    struct Case {
        int mFirst, mSecond;
        uint32 mFires;
    };
    const Case cases[] = {{100, 120, 1}, {120, 100, 1}, {100, 760, 0}, {760, 100, 1}, {760, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mFirst << " -> " << c.mSecond);
        const std::vector<uint8> rom = SimTestRom("vbicount");
        QVHeadlessMachine m(SimTestConfig(rom));
        QVSimulator& sim = m.Sim();
        ASSERT_TRUE(m.RunFrames(2));
        HookRecorder rec(m);
        sim.SetBreakOnScanline(c.mFirst);
        sim.SetBreakOnScanline(c.mSecond);
        ASSERT_TRUE(m.RunFrames(2));
        std::vector<uint32> lines;
        for (size_t i = 0; i < rec.mEvents.size(); ++i) {
            if (rec.mEvents[i] == kQVSimEvent_ScanlineBreakpoint)
                lines.push_back(rec.mScanlines[i]);
        }
        EXPECT_EQ(lines, c.mFires ? std::vector<uint32>{(uint32)c.mSecond} : std::vector<uint32>{});
        EXPECT_EQ(std::count(rec.mEvents.begin(), rec.mEvents.end(), (uint32)kQVSimEvent_VBLANK), 2);
    }
}

// The slow scheduler moves one tick per scan line, at the line's end hook: an event due in d
// lines fires (d - 1) x 114 machine cycles after one due in 1, also on the first line of
// vertical blank and on a line with a scan-line breakpoint, where the hook has more to do.
TEST(SimulatorHooks, SlowSchedulerEventsFireAtTheirLinesEnd) {
    struct Recorder final : IQVSchedulerCallback {
        explicit Recorder(QVScheduler& s) : mScheduler(s) {}
        void OnScheduledEvent(uint32 id) override { mFired.push_back({id, mScheduler.GetTick()}); }
        QVScheduler& mScheduler;
        std::vector<std::pair<uint32, uint32>> mFired;
    };
    const std::vector<uint8> rom = SimTestRom("vbicount");
    QVHeadlessMachine m(SimTestConfig(rom));
    QVSimulator& sim = m.Sim();
    ASSERT_TRUE(m.RunFrames(2));
    Recorder rec(sim.GetScheduler());
    const std::vector<uint32> delays = {1, 2, 3, 4, 5, 100, 180, 181, 262, 263, 400, 523, 524, 525, 700};
    for (uint32 d : delays)
        sim.GetSlowScheduler().AddEvent(d, &rec, d);
    const uint32 y = sim.GetAntic().mY;
    sim.SetBreakOnScanline((int)((y + 180) % 262));
    ASSERT_TRUE(m.RunFrames(4));
    EXPECT_EQ(sim.GetBreakOnScanline(), -1);
    ASSERT_EQ(rec.mFired.size(), delays.size());
    for (size_t i = 0; i < delays.size(); ++i) {
        EXPECT_EQ(rec.mFired[i].first, delays[i]);
        EXPECT_EQ(rec.mFired[i].second - rec.mFired[0].second, (delays[i] - 1) * 114) << delays[i];
    }
}

}  // namespace simulatorhooks_test
