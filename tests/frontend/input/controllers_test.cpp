// The emulated controllers on recording ports: joystick, CX85 keypad, keyboard controller,
// MultiJoy, redirect, ST mouse, CX80 trak-ball, paddle, tablets, driving controller, PowerPad
// and the 5200 controller and trak-ball.
#include "inputfakes.h"

#include <frontend/input/input5200.h>
#include <frontend/input/inputanalog.h>
#include <frontend/input/inputmap.h>

#include <gtest/gtest.h>

#include <random>

namespace controllers_test {

using namespace inputfakes;

class ControllerTest : public testing::Test {
protected:
    template<class T>
    T& Attach(T& c, int port = 0, int multiJoy = -1) {
        c.Attach(mPorts, port, multiJoy);
        return c;
    }
    FakePort& Port(int index = 0) { return *mPorts.Live(index); }

    FakePortManager mPorts;
    QVScheduler mSlow;
};

TEST_F(ControllerTest, JoystickCancelsOpposites) {
    QVJoystickController j;
    Attach(j);
    j.SetDigitalTrigger(kQVInputTrigger_Left, true);
    j.SetDigitalTrigger(kQVInputTrigger_Right, true);
    EXPECT_EQ(Port().mDirInput, 0xF);
    j.SetDigitalTrigger(kQVInputTrigger_Right, false);
    EXPECT_EQ(Port().mDirInput, 0xB);
    j.SetDigitalTrigger(kQVInputTrigger_Up, true);
    j.SetDigitalTrigger(kQVInputTrigger_Down, true);
    j.SetDigitalTrigger(0, true);
    EXPECT_EQ(Port().mDirInput, 0xB);
    EXPECT_TRUE(Port().mbTrigger);
    j.SetDigitalTrigger(0x0104, true);  // not a joystick function
    EXPECT_EQ(Port().mDirInput, 0xB);
}

TEST_F(ControllerTest, RandomStreamsNeverShowOpposites) {
    QVJoystickController j;
    Attach(j);
    std::mt19937 rng(7);
    for (int i = 0; i < 5000; ++i) {
        const uint32 r = rng();
        j.SetDigitalTrigger(kQVInputTrigger_Up + r % 4, (r >> 4) & 1);
        const uint8 lines = Port().mDirInput;
        ASSERT_NE(lines & 3, 0);
        ASSERT_NE(lines & 12, 0);
    }
}

TEST_F(ControllerTest, KeypadCodes) {
    QVKeypadController k;
    Attach(k);
    static const uint8 codes[17] = {0x06, 0x05, 0x04, 0x0E, 0x0D, 0x0C, 0x0A, 0x09, 0x08,
                                    0x03, 0x02, 0x01, 0x00, 0x07, 0x0B, 0x0F, 0x13};
    for (uint32 key = 0; key < 17; ++key) {
        k.SetDigitalTrigger(key, true);
        EXPECT_EQ(Port().mDirInput, (~codes[key]) & 15) << key;
        EXPECT_TRUE(Port().mbTrigger);
        EXPECT_EQ(Port().mPot[1], (key == 16 ? 228 : 0) << 16) << key;  // Esc: 229 reads as 228
        k.SetDigitalTrigger(key, false);
        EXPECT_EQ(Port().mDirInput, (~codes[key]) & 15) << "lines keep the last code";
        EXPECT_FALSE(Port().mbTrigger);
    }
    k.Detach();
    EXPECT_EQ(mPorts.mAll[0]->mPot[1], -1);
}

TEST_F(ControllerTest, KeyboardControllerRowsAndGhosting) {
    QVKeyboardController k;
    Attach(k);
    EXPECT_EQ(Port().mOutputMask, 15);
    const int open = 0x20000;
    // Key 0: row 0, column 0 (second pot); key 4: row 1, column 1 (first pot).
    k.SetDigitalTrigger(0, true);
    k.SetDigitalTrigger(4, true);
    Port().DriveOutput(0xE);  // row 0 selected
    EXPECT_EQ(Port().mPot[1], 0xFF0000);
    EXPECT_TRUE(Port().mbPotNoCount[1]);
    EXPECT_EQ(Port().mPot[0], open - 21270);
    EXPECT_FALSE(Port().mbTrigger);
    // Key 3 (row 1, column 0) bridges column 0 to row 1, which closes column 1 too.
    k.SetDigitalTrigger(3, true);
    EXPECT_TRUE(Port().mbPotNoCount[0] && Port().mbPotNoCount[1]);
    Port().DriveOutput(0xF);  // no row: the pots show the load of their keys, averaged
    // because row 1 holds keys in both pot columns
    EXPECT_EQ(Port().mPot[1], open - (2 * 21270 + 21270) / 2);
    EXPECT_EQ(Port().mPot[0], open - (2 * 21270 + 21270) / 2);
    // Row 1 has keys in both columns: both pots read the average.
    k.SetDigitalTrigger(0, false);
    k.SetDigitalTrigger(2, true);
    Port().DriveOutput(0xE);  // row 0: key 2 closes column 2 (the trigger)
    EXPECT_TRUE(Port().mbTrigger);
    EXPECT_EQ(Port().mPot[0], open - 21270);
    EXPECT_EQ(Port().mPot[1], open - 21270);
}

TEST_F(ControllerTest, MultiJoyAndRedirect) {
    QVJoystickController j;
    Attach(j, 0, 2);
    j.SelectMultiJoy(0x01);
    EXPECT_FALSE(Port().mbEnabled);
    j.SelectMultiJoy(0xFF);
    EXPECT_TRUE(Port().mbEnabled);

    QVPaddleController p(false);
    Attach(p, 1);
    p.SetDigitalTrigger(0, true);
    p.ApplyImpulse(kQVInputTrigger_Left, 100);
    FakePort remote(mPorts, 7);
    p.SetRedirectPort(&remote);
    EXPECT_EQ(Port(1).mDirInput, 0xF);
    EXPECT_EQ(Port(1).mPot[0], -1);
    EXPECT_EQ(remote.mDirInput, 0xF);  // not re-sent
    p.SetDigitalTrigger(0, false);
    p.SetDigitalTrigger(0, true);
    EXPECT_EQ(remote.mDirInput, 0xB);
    p.SetRedirectPort(nullptr);
    EXPECT_EQ(Port(1).mDirInput, 0xF);
}

TEST_F(ControllerTest, STMouseQuadratureTiming) {
    mPorts.mLog.SetScheduler(&mSlow);
    QVMouseController m(mSlow, false);
    Attach(m);
    mPorts.mLog.Take();
    // Sixteen host counts (16 x 128 impulse units) are one quadrature step, output 256
    // scanlines later.
    m.ApplyImpulse(kQVInputTrigger_Right, 16 * 128);
    RunTicks(mSlow, 300);
    EXPECT_EQ(mPorts.mLog.Take(), (std::vector<std::string>{"@256 port0 lines D"}));
    // Sixteen steps at once: the first after 16 scanlines, then faster.
    m.ApplyImpulse(kQVInputTrigger_Up, 16 * 16 * 128);
    RunTicks(mSlow, 16);
    EXPECT_EQ(mPorts.mLog.Take(), (std::vector<std::string>{"@316 port0 lines 9"}));
    RunTicks(mSlow, 1000);
    const auto lines = mPorts.mLog.Take();
    ASSERT_EQ(lines.size(), 15u);
    // 15 steps to go: 0x1000000 / 0xF0000 = 17 scanlines, then 18, 19, ... and 256 for the last.
    EXPECT_EQ(lines[0], "@333 port0 lines 1");
    EXPECT_EQ(lines[14], "@1161 port0 lines D");
    m.SetDigitalTrigger(1, true);
    EXPECT_EQ(Port().mPot[0], 0);
    m.SetDigitalTrigger(1, false);
    EXPECT_EQ(Port().mPot[0], 228 << 16);
}

TEST_F(ControllerTest, AmigaMouseEncoding) {
    mPorts.mLog.SetScheduler(&mSlow);
    QVMouseController m(mSlow, true);
    Attach(m);
    mPorts.mLog.Take();
    m.ApplyImpulse(kQVInputTrigger_Axis0, 4 * 16 * 128);
    m.ApplyImpulse(kQVInputTrigger_Down, 16 * 128);
    RunTicks(mSlow, 1000);
    // X phases 0010, 1010, 1000, 0000 and Y phase 0001 pulled low; four steps away the first
    // comes after 64 scanlines, the next after 256 / 3, 256 / 2 and 256.
    EXPECT_EQ(mPorts.mLog.Take(), (std::vector<std::string>{"@64 port0 lines D", "@149 port0 lines 5",
                                                             "@256 port0 lines 4", "@277 port0 lines 6",
                                                             "@533 port0 lines E"}));
}

TEST_F(ControllerTest, MouseDirectOperations) {
    QVMouseController m(mSlow, false);
    Attach(m);
    m.AddDelta(0x20000, -0x10000);  // two steps right, one up
    m.Update(true, false);
    EXPECT_EQ(Port().mDirInput, 0xD);  // X phase 1
    m.Update(true, true);
    EXPECT_EQ(Port().mDirInput, 0x8);  // X phase 2 (0011) and Y phase 3 (0100) pulled low
    m.Update(true, true);  // both at their targets: nothing changes
    EXPECT_EQ(Port().mDirInput, 0x8);
    m.SetPosition(0, 0);
    m.EnableUpdate();
    RunTicks(mSlow, 1000);
    EXPECT_EQ(Port().mDirInput, 0xF);
    m.SetButtonState(0, true);
    EXPECT_TRUE(Port().mbTrigger);
}

TEST_F(ControllerTest, TrackballStepsAtMostEverySevenLines) {
    mPorts.mLog.SetScheduler(&mSlow);
    QVTrackballController t(mSlow);
    Attach(t);
    mPorts.mLog.Take();
    t.ApplyImpulse(kQVInputTrigger_Right, 3 * 16 * 128);
    t.ApplyImpulse(kQVInputTrigger_Up, 1 * 16 * 128);
    RunTicks(mSlow, 100);
    // First event at 32: X counts up (direction line 0 high, clock line 1 low) and Y counts
    // down (direction line 2 low, clock line 3 low); then X alone at 39 and 46.
    EXPECT_EQ(mPorts.mLog.Take(), (std::vector<std::string>{"@32 port0 lines 1", "@39 port0 lines 3", "@46 port0 lines 1"}));
}

TEST_F(ControllerTest, PaddlePositionsAndNoise) {
    QVPaddleController p(true);
    Attach(p, 2);
    p.ApplyImpulse(kQVInputTrigger_Right, 1000);
    EXPECT_EQ(p.GetPosition(), 0xE48000 - 113000);
    EXPECT_EQ(Port(2).mPot[1], 0xE48000 - 113000);
    for (int i = 0; i < 3; ++i)
        p.ApplyImpulse(kQVInputTrigger_Right, 65536);
    EXPECT_EQ(p.GetPosition(), QVPaddleController::kMinPosition);
    p.ApplyImpulse(kQVInputTrigger_Right, 1000);
    EXPECT_EQ(p.GetPosition(), QVPaddleController::kMinPosition);

    p.SetDigitalTrigger(0, true);
    EXPECT_EQ(Port(2).mDirInput, 0x7);  // paddle B's button is line 3
    EXPECT_FALSE(Port(2).mbTrigger);

    p.SetDigitalTrigger(kQVInputTrigger_Left, true);
    EXPECT_EQ(p.GetPosition(), 0x10000);
    p.SetDigitalTrigger(kQVInputTrigger_Right, true);
    EXPECT_EQ(p.GetPosition(), 0x720000);

    // With noise: up to 40 counts above the position, never stored.
    mPorts.mbPotNoise = true;
    std::mt19937 rng(3);
    for (int i = 0; i < 2000; ++i) {
        p.ApplyImpulse(kQVInputTrigger_Left, (sint32)(rng() % 4001) - 2000);
        const sint32 pos = p.GetPosition();
        ASSERT_GE(pos, QVPaddleController::kMinPosition);
        ASSERT_LE(pos, QVPaddleController::kMaxPosition);
        ASSERT_GE(Port(2).mPot[1], pos);
        ASSERT_LE(Port(2).mPot[1], pos + 40 * 65536);
    }
    p.Detach();
    EXPECT_EQ(mPorts.mAll[0]->mPot[1], 228 << 16);
}

TEST_F(ControllerTest, TabletsRaisedAndPositioned) {
    QVTabletController atari(228, true), koala(0, false);
    Attach(atari, 0);
    Attach(koala, 1);
    atari.SetDigitalTrigger(3, true);
    koala.SetDigitalTrigger(3, true);
    EXPECT_EQ(Port(0).mPot[0], 228 << 16);
    EXPECT_EQ(Port(0).mPot[1], 228 << 16);
    EXPECT_EQ(Port(1).mPot[0], 0);
    EXPECT_EQ(Port(1).mPot[1], 0);
    koala.SetDigitalTrigger(3, false);
    koala.ApplyAnalogInput(kQVInputTrigger_Axis0, 65536);
    koala.ApplyAnalogInput(kQVInputTrigger_Axis0 + 1, -65536);
    EXPECT_EQ(Port(1).mPot[0], 228 << 16);
    EXPECT_EQ(Port(1).mPot[1], 0);
    atari.SetDigitalTrigger(3, false);
    atari.ApplyAnalogInput(kQVInputTrigger_Axis0 + 1, -65536);  // Y inverted
    EXPECT_EQ(Port(0).mPot[1], 228 << 16);
    atari.ApplyImpulse(kQVInputTrigger_Down, 65536);
    EXPECT_EQ(Port(0).mPot[1], 114 << 16);
    atari.SetDigitalTrigger(2, true);
    EXPECT_EQ(Port(0).mDirInput, 0x7);
}

TEST_F(ControllerTest, DrivingGrayCode) {
    QVDrivingController d;
    Attach(d);
    std::string seen;
    for (int i = 0; i < 5; ++i) {
        d.ApplyImpulse(kQVInputTrigger_Left, 8192);
        seen += (char)('0' + (~Port().mDirInput & 3));
    }
    EXPECT_EQ(seen, "13201");
    d.ApplyImpulse(kQVInputTrigger_Right, 8192);
    EXPECT_EQ(~Port().mDirInput & 3, 0);
    d.ApplyImpulse(kQVInputTrigger_Right, 4096);  // half a step
    EXPECT_EQ(~Port().mDirInput & 3, 2);
}

// Reads one PowerPad report: pulse line 1 (load), then shift out 16 bits on line 0.
static uint32 PowerPadRead(FakePort& port) {
    port.DriveOutput(0xF);
    port.DriveOutput(0xD);
    port.DriveOutput(0xF);
    uint32 value = 0;
    for (int bit = 0; bit < 16; ++bit) {
        value |= (uint32)(~port.mDirInput & 1) << bit;
        port.DriveOutput(0xB);
        port.DriveOutput(0xF);
    }
    return value;
}

TEST_F(ControllerTest, PowerPadScansInRowOrder) {
    QVPowerPadController pad;
    Attach(pad);
    EXPECT_EQ(Port().mOutputMask, 6);
    EXPECT_EQ(PowerPadRead(Port()), 2u);  // only the marker cell (0, 0)
    EXPECT_EQ(~Port().mDirInput & 8, 8);
    EXPECT_EQ(PowerPadRead(Port()), 2u);

    // A touch in the pad's centre, radius 2.5: cells around (59.5, 59.5) in row order.
    pad.SetDigitalTrigger(0, true);
    std::vector<std::pair<int, int>> cells;
    for (int i = 0; i < 40; ++i) {
        const uint32 v = PowerPadRead(Port());
        cells.push_back({(int)(v >> 9), (int)((v >> 2) & 127)});
    }
    int prevRow = -1, prevCol = -1, markers = 0;
    for (auto [r, c] : cells) {
        if (r == 0 && c == 0) {
            ++markers;
            prevRow = prevCol = -1;
            continue;
        }
        EXPECT_GE(r, 57);
        EXPECT_LE(r, 62);
        EXPECT_TRUE(r > prevRow || (r == prevRow && c > prevCol)) << r << "," << c;
        prevRow = r, prevCol = c;
    }
    EXPECT_GE(markers, 2);
    kqfastvector<QVInputPointerInfo> pointers;
    pad.GetPointers(pointers);
    ASSERT_EQ(pointers.size(), 1u);
    EXPECT_NEAR(pointers[0].mX, 1.0f - 59.5f / 60.0f, 1e-6);
    EXPECT_TRUE(pointers[0].mbPressed);
}

// ---- 5200 ----------------------------------------------------------------------------------------

class Controller5200Test : public ControllerTest {
protected:
    FakePokey mPokey;
};

TEST_F(Controller5200Test, KeypadGoesToPokeyOnlyWhileSelected) {
    QV5200ControllerController c(1, false, &mPokey);
    Attach(c, 1);
    c.Select5200Controller(0, true);
    c.SetDigitalTrigger(kQVInputTrigger_5200_0 + 1, true);  // "1": code 15
    EXPECT_FALSE(mPokey.mbHasMatrix);
    c.SetDigitalTrigger(1, true);  // top button
    EXPECT_FALSE(mPokey.mbShift);
    c.Select5200Controller(1, true);
    ASSERT_TRUE(mPokey.mbHasMatrix);
    for (int e = 0; e < 64; ++e)
        EXPECT_EQ(mPokey.mMatrix[e], e == 30 || e == 31 || e == 62 || e == 63) << e;
    EXPECT_TRUE(mPokey.mbShift && mPokey.mbControl && mPokey.mbBreak);
    c.Select5200Controller(-1, false);
    EXPECT_FALSE(mPokey.mbHasMatrix || mPokey.mbShift || mPokey.mbControl || mPokey.mbBreak);
    EXPECT_EQ(Port(1).mPot[0], 228 << 16);  // pots disabled
    c.SetDigitalTrigger(0, true);
    EXPECT_TRUE(Port(1).mbTrigger);
}

TEST_F(Controller5200Test, DigitalStickJittersForFiveFrames) {
    for (bool trackball : {false, true}) {
        QV5200ControllerController c(0, trackball, &mPokey);
        Attach(c, 0);
        c.Select5200Controller(0, true);
        c.SetDigitalTrigger(kQVInputTrigger_Up, true);
        const int target = trackball ? 38 : 1;
        // The jitter seed advances by four steps of the Galois LFSR per frame (bit by bit here).
        uint32 seed = 0x10001;
        for (int frame = 0; frame < 5; ++frame) {
            for (int step = 0; step < 4; ++step)
                seed = (seed & 1) ? (seed >> 1) ^ 0xA3000000u : seed >> 1;
            static const int kJitter[4] = {-1, 0, 1, 0};
            c.Tick();
            EXPECT_EQ(Port().mPot[1] >> 16, target + kJitter[(seed >> 2) & 3]) << frame;
        }
        for (int frame = 0; frame < 5; ++frame) {
            c.Tick();
            EXPECT_EQ(Port().mPot[1] >> 16, target);
        }
        c.Detach();
    }
}

TEST_F(Controller5200Test, StickImpulsesAndAbsolute) {
    QV5200ControllerController c(0, false, &mPokey);
    Attach(c);
    c.Select5200Controller(0, true);
    for (int i = 0; i < 3; ++i)
        c.Tick();  // settle the initial jitter state
    c.ApplyImpulse(kQVInputTrigger_Right, 65536 / 114 * 10);  // about 10 counts: no jitter
    for (int i = 0; i < 6; ++i) {
        c.Tick();
        EXPECT_EQ(Port().mPot[0] >> 16, 123);
    }
    c.ApplyAnalogInput(kQVInputTrigger_Axis0, -65536);
    EXPECT_LE(std::abs((Port().mPot[0] >> 16) - 1), 1);
    c.ApplyAnalogInput(kQVInputTrigger_Up, 0);
    EXPECT_LE(std::abs((Port().mPot[1] >> 16) - 114), 1);
}

TEST_F(Controller5200Test, TrackballSpeedAndCarry) {
    QV5200ControllerController c(2, true, &mPokey);
    Attach(c, 2);
    c.Select5200Controller(2, true);
    for (int i = 0; i < 6; ++i)
        c.Tick();
    c.ApplyImpulse(kQVInputTrigger_Right, 32768);
    c.Tick();
    EXPECT_LE(std::abs((Port(2).mPot[0] >> 16) - 189), 1);  // 232 clamped, jitter starting
    c.Tick();
    EXPECT_LE(std::abs((Port(2).mPot[0] >> 16) - 114), 1);
    for (int i = 0; i < 5; ++i)
        c.Tick();
    EXPECT_EQ(Port(2).mPot[0] >> 16, 114);
    // The carried -2 counts come off the next motion: 6 counts less 2 round to 4, shown with
    // the 2 extra counts of motion beyond half a step.
    c.ApplyImpulse(kQVInputTrigger_Right, 32768 * 6 / 114);
    c.Tick();
    EXPECT_EQ(Port(2).mPot[0] >> 16, 114 + 4 + 2);
}

}  // namespace controllers_test
