// The mapping engine: shared controllers, the button table's plain and unit-specific codes,
// the trigger modes, mouse motion and wheel, restricted mode, quick maps, flags, MultiJoy and
// 5200 selection, and a property run over random event streams.
#include "inputfakes.h"

#include <frontend/input/inputanalog.h>
#include <frontend/input/inputmanager.h>
#include <frontend/input/inputmap.h>

#include <gtest/gtest.h>

#include <random>

namespace inputmanager_test {

using namespace inputfakes;

// Keeps console calls in arrival order instead of acting on them, so a test can check both what
// got through and, from the list's length, that nothing else did.
struct Recorder final : public IQVInputConsoleCallback {
    void SetConsoleTrigger(uint32 function, bool state) override { mCalls.push_back({function, state}); }
    std::vector<std::pair<uint32, bool>> mCalls;
};

// Wires a real input manager and light pen port to fake ports, POKEY and chips. Tests feed input
// events through mManager and read the result from the fakes.
class InputManagerTest : public testing::Test {
protected:
    // The manager stores what Init gives it, so the pen is already initialised and known to the
    // port manager when Init runs. The console callback is set before a test adds its first map.
    InputManagerTest() {
        mPorts.mpLightPen = &mPen;
        mPen.Init(&mChips, &mChips);
        mManager.Init(&mFast, &mSlow, &mPokey, &mPorts, &mPen);
        mManager.SetConsoleCallback(&mConsole);
    }
    // Shutdown comes first, while the maps and fakes still exist; then the reference that each map
    // got on creation is given back. RedirectRestsTheOwnPortAndSurvivesRebuild has already called
    // Shutdown by then, so it must stand a second call.
    ~InputManagerTest() override {
        mManager.Shutdown();
        for (QVInputMap* m : mMaps)
            m->Release();
    }

    // Builds a map and, unless enable is false, switches it on. Each mapping is input code,
    // controller index, target code. The index counts within this map's own controller list and is
    // no port number: with {kJoy, 0}, {Paddle, 2}, index 1 means the paddle on unit 2.
    QVInputMap* Map(const wchar_t* name, std::initializer_list<QVInputMap::Controller> controllers,
                    std::initializer_list<QVInputMap::Mapping> mappings, bool enable = true) {
        QVInputMap* m = new QVInputMap;
        m->AddRef();
        mMaps.push_back(m);
        m->SetName(name);
        m->AddControllers(controllers.begin(), controllers.size());
        m->AddMappings(mappings.begin(), mappings.size());
        mManager.AddInputMap(m);
        if (enable)
            mManager.ActivateInputMap(m, true);
        return m;
    }

    // The four stick lines are active low, from bit 0: up, down, left, right. At rest they read
    // 0xF; up alone gives 0xE, down 0xD, right 0x7.
    uint8 Lines(int port) const { return mPorts.Lines(port); }
    bool Trigger(int port) const { return mPorts.mTriggerCounts[port] != 0; }

    // Members are destroyed in reverse order, so the schedulers and fakes stand before mManager,
    // which is given pointers to them, and outlive it.
    QVScheduler mFast, mSlow;
    FakePortManager mPorts;
    FakePokey mPokey;
    FakeChips mChips;
    QVLightPenPort mPen;
    Recorder mConsole;
    QVInputManager mManager;
    // Holds one reference for each map, released by the destructor. A map made without Map() must
    // be pushed here too.
    std::vector<QVInputMap*> mMaps;
};

constexpr uint32 kJoy = kQVInputControllerType_Joystick;
constexpr uint32 kUp = kQVInputTrigger_Up;

// Both maps name joystick 0, so one controller and one port input serve them. Two codes then hold
// the same Up trigger: its count goes 1, 2, 1, 0, and the line rises only at 0.
TEST_F(InputManagerTest, MapsShareAControllerAndItsHolds) {
    Map(L"keys", {{kJoy, 0}}, {{0x26, 0, kUp}});
    Map(L"pad", {{kJoy, 0}}, {{0x2800, 0, kUp}});
    EXPECT_EQ(mManager.GetControllerCount(), 1u);
    EXPECT_EQ(mPorts.LiveCount(), 1);
    mManager.OnButtonDown(0, 0x26);
    mManager.OnButtonDown(1, 0x2800);
    EXPECT_EQ(Lines(0), 0xE);
    mManager.OnButtonUp(0, 0x26);
    EXPECT_EQ(Lines(0), 0xE);
    mManager.OnButtonUp(1, 0x2800);
    EXPECT_EQ(Lines(0), 0xF);
}

// Mapping 0 answers to 0x2800 from whichever unit, mapping 1 to the same code from unit 1 alone.
// The plain code counts as one button held by several units, so it goes down with the first press
// and up with the last release.
TEST_F(InputManagerTest, PlainCodeSeesFirstHolderAndLastReleaser) {
    Map(L"m", {{kJoy, 0}, {kJoy, 1}}, {{0x2800, 0, 0}, {QVInputCodeForUnit(0x2800, 1), 1, 0}});
    mManager.OnButtonDown(0, 0x2800);
    mManager.OnButtonDown(1, 0x2800);
    EXPECT_TRUE(Trigger(0));
    EXPECT_TRUE(Trigger(1));
    mManager.OnButtonDown(1, 0x2800);  // already held: nothing
    mManager.OnButtonUp(0, 0x2800);
    EXPECT_TRUE(Trigger(0));  // unit 1 still holds the plain code
    mManager.OnButtonUp(1, 0x2800);
    EXPECT_FALSE(Trigger(0));
    EXPECT_FALSE(Trigger(1));
    EXPECT_TRUE(mManager.IsInputMapped(1, 0x2800));
    // Unit 5 has no mapping of its own but is covered by the plain code.
    EXPECT_TRUE(mManager.IsInputMapped(5, 0x2800));
    EXPECT_FALSE(mManager.IsInputMapped(0, 0x2801));
}

TEST_F(InputManagerTest, ReleaseButtonsReleasesPlainCodeWithoutHolder) {
    Map(L"m", {{kJoy, 0}}, {{0x30, 0, 0x00020000}});  // toggle: releases do nothing
    Map(L"n", {{kJoy, 1}}, {{0x31, 0, 0}});
    mManager.OnButtonDown(2, 0x31);
    EXPECT_TRUE(Trigger(1));
    // The arguments are the first and last code of a range, here a single code. No unit is passed,
    // yet the press made by unit 2 must end.
    mManager.ReleaseButtons(0x31, 0x31);
    EXPECT_FALSE(Trigger(1));
    mManager.OnButtonDown(2, 0x31);  // the mask was cleared: a new press acts
    EXPECT_TRUE(Trigger(1));
}

// The upper half of a target code is the mode, the lower half the function, so 0x00060000 is
// inverted button 0. Input code 0 can never be pressed, which leaves that button on for good,
// while 0x41 turns Up off for as long as it is held.
TEST_F(InputManagerTest, InvertedMappingOnNoneIsOnFromRebuild) {
    Map(L"m", {{kJoy, 0}}, {{0, 0, 0x00060000}, {0x41, 0, 0x00060000 | kUp}});
    EXPECT_TRUE(Trigger(0));
    EXPECT_EQ(Lines(0), 0xE);
    mManager.OnButtonDown(0, 0x41);
    EXPECT_EQ(Lines(0), 0xF);
    mManager.OnButtonUp(0, 0x41);
    EXPECT_EQ(Lines(0), 0xE);
}

TEST_F(InputManagerTest, AutoFireCadence) {
    Map(L"m", {{kJoy, 0}}, {{0x20, 0, 0x00010000}});
    std::string seen;
    mManager.OnButtonDown(0, 0x20);
    for (int frame = 1; frame <= 12; ++frame) {
        mManager.Poll(1.0f / 60);
        seen += Trigger(0) ? '1' : '0';
    }
    // On at once, still on at frame 3, off at 6, then every three frames.
    EXPECT_EQ(seen, "111110001110");
    // Carries the cadence on to frame 15, where an on phase begins, so the release comes in the
    // middle of being on.
    for (int frame = 13; frame <= 15; ++frame)
        mManager.Poll(1.0f / 60);
    mManager.OnButtonUp(0, 0x20);
    EXPECT_FALSE(Trigger(0));
    // The phase (set at frame 15) is not reset by the release: the next press is on for three
    // frames only.
    mManager.OnButtonDown(0, 0x20);
    // These six polls are frames 16 to 21 of the whole run. The phase that began at 15 lasts
    // through 16 and 17, frames 18 to 20 are off, and 21 is on again: 110001.
    seen.clear();
    for (int frame = 1; frame <= 6; ++frame) {
        mManager.Poll(1.0f / 60);
        seen += Trigger(0) ? '1' : '0';
    }
    EXPECT_EQ(seen, "110001");
}

TEST_F(InputManagerTest, ToggleAndToggleAutoFire) {
    // Mode 2 flips the button on each press and ignores releases; mode 3 does the same for
    // auto-fire.
    Map(L"m", {{kJoy, 0}, {kJoy, 1}}, {{0x20, 0, 0x00020000}, {0x21, 1, 0x00030000}});
    mManager.OnButtonDown(0, 0x20);
    mManager.OnButtonUp(0, 0x20);
    EXPECT_TRUE(Trigger(0));
    mManager.OnButtonDown(0, 0x20);
    EXPECT_FALSE(Trigger(0));

    mManager.OnButtonDown(0, 0x21);
    mManager.OnButtonUp(0, 0x21);
    EXPECT_TRUE(Trigger(1));
    // Six polls reach the first off phase of the cadence in AutoFireCadence, and the three after
    // the ignored press reach the next on phase. The counts matter, because a press acts
    // differently in an on phase and an off phase.
    for (int i = 0; i < 6; ++i)
        mManager.Poll(1.0f / 60);
    EXPECT_FALSE(Trigger(1));  // in an off phase
    mManager.OnButtonDown(0, 0x21);  // ignored: auto-fire keeps running
    mManager.OnButtonUp(0, 0x21);
    for (int i = 0; i < 3; ++i)
        mManager.Poll(1.0f / 60);
    EXPECT_TRUE(Trigger(1));
    mManager.OnButtonDown(0, 0x21);  // pressed while on: stops
    for (int i = 0; i < 9; ++i)
        mManager.Poll(1.0f / 60);
    EXPECT_FALSE(Trigger(1));
}

TEST_F(InputManagerTest, RelativeRampStopsAndIsLimited) {
    // Paddle A driven right at speed 5 (velocity 1.0), acceleration 10 (4.0 per second).
    Map(L"m", {{kQVInputControllerType_Paddle, 0}}, {{0x27, 0, 0x0A540103}});
    auto* paddle = static_cast<QVPaddleController*>(mManager.GetController(0));
    mManager.OnButtonDown(0, 0x27);
    sint32 last = paddle->GetPosition();
    for (int i = 0; i < 4; ++i) {
        mManager.Poll(1.0f / 60);
        // Turning right lowers the position, so progress shows as a falling number.
        EXPECT_LT(paddle->GetPosition(), last);
        last = paddle->GetPosition();
    }
    mManager.OnButtonUp(0, 0x27);
    int frames = 0;
    // After the release the ramp slows down over some frames until the mapping goes inactive. The
    // bound of 60 turns a ramp that never ends into a failed check instead of a hang.
    while (frames < 60) {
        mManager.Poll(1.0f / 60);
        ++frames;
        // The map has a single mapping, so begin() is the one that 0x27 drives.
        const auto& mappings = mManager.GetMappings();
        if (!mappings.begin()->second.mbActive)
            break;
    }
    EXPECT_LT(frames, 20);

    // A long frame: the displacement is limited to 2 (one full deflection is 65536 * 113
    // pot units), the velocity to 10.
    mManager.OnButtonDown(0, 0x27);
    const sint32 before = paddle->GetPosition();
    mManager.Poll(5.0f);
    // The limit of 2 deflections is 2 * 65536 * 113 = 14,811,136 units. If the paddle has less
    // room than that before kMinPosition, it stops at the end, hence the smaller of the two.
    EXPECT_EQ(before - paddle->GetPosition(), std::min<sint32>(before - QVPaddleController::kMinPosition, 131072 * 113));
    // Five seconds at 4.0 per second would add 20 to the velocity, well past the limit.
    EXPECT_FLOAT_EQ(mManager.GetMappings().begin()->second.mRampVelocity, 10.0f);
}

TEST_F(InputManagerTest, MouseDirectionButtons) {
    Map(L"m", {{kJoy, 0}},
        {{kQVInputCode_MouseLeft, 0, kQVInputTrigger_Left},
         {kQVInputCode_MouseRight, 0, kQVInputTrigger_Right},
         {kQVInputCode_MouseUp, 0, kQVInputTrigger_Up},
         {kQVInputCode_MouseDown, 0, kQVInputTrigger_Down}});
    EXPECT_TRUE(mManager.IsMouseMapped());
    EXPECT_FALSE(mManager.IsMouseAbsoluteMode());
    // A vertical total of 3 beside a horizontal 10 is too little for Down; once both totals are
    // 10, the two directions are on together.
    mManager.OnMouseMove(0, 10, 3);
    mManager.Poll(1.0f / 60);
    EXPECT_EQ(Lines(0), 0x7);  // right only
    mManager.OnMouseMove(0, 0, 7);  // the window now holds (10, 10)
    mManager.Poll(1.0f / 60);
    EXPECT_EQ(Lines(0), 0x5);  // right and down
    // The second motion was counted in poll 2, so it stays in the window through poll 5. It takes
    // the fourth empty poll, the sixth in all, to drop it.
    for (int i = 0; i < 4; ++i)
        mManager.Poll(1.0f / 60);
    EXPECT_EQ(Lines(0), 0xF);  // the motion has left the four-frame window
}

TEST_F(InputManagerTest, FastMouseDoesNotCorruptTheOtherAxis) {
    Map(L"m", {{kJoy, 0}},
        {{kQVInputCode_MouseLeft, 0, kQVInputTrigger_Left}, {kQVInputCode_MouseRight, 0, kQVInputTrigger_Right}});
    // 30,000 counts in each of two frames: the horizontal halves would carry into the vertical
    // sum and the horizontal sum would wrap to the left.
    mManager.OnMouseMove(0, 30000, 0);
    mManager.Poll(1.0f / 60);
    mManager.OnMouseMove(0, 30000, 0);
    mManager.Poll(1.0f / 60);
    // The total is 60,000, which a signed 16-bit half would read as -5,536, that is, as motion to
    // the left. Right alone must be on.
    EXPECT_EQ(Lines(0), 0x7);
}

TEST_F(InputManagerTest, WheelButtonsAndImpulses) {
    Map(L"m", {{kJoy, 0}, {kQVInputControllerType_Paddle, 2}},
        {{kQVInputCode_MouseWheelUp, 0, kUp}, {kQVInputCode_MouseWheel, 1, kQVInputTrigger_Right}});
    auto* paddle = static_cast<QVPaddleController*>(mManager.GetController(1));
    // The return value tells whether a mapping uses the wheel; the horizontal wheel, which this
    // map leaves out, returns false at the end.
    EXPECT_TRUE(mManager.OnMouseWheel(0, -0.4f));
    // The signed amount (-0.4 notch) turns the paddle against its right direction, to its end.
    EXPECT_EQ(paddle->GetPosition(), QVPaddleController::kMaxPosition);
    mManager.Poll(1.0f / 60);
    EXPECT_EQ(Lines(0), 0xF);  // 0.4 rounds to no notch
    mManager.OnMouseWheel(0, -0.4f);
    mManager.Poll(1.0f / 60);
    // Fractions of a notch add up across polls. The resulting press lasts one poll, so the next
    // one finds the line high again without a release event.
    EXPECT_EQ(Lines(0), 0xE);  // 0.8: one notch up
    mManager.Poll(1.0f / 60);
    EXPECT_EQ(Lines(0), 0xF);
    EXPECT_FALSE(mManager.OnMouseHWheel(0, 1.0f));
}

TEST_F(InputManagerTest, RestrictedModeBlocksAllButUIUnlessRedirected) {
    Map(L"m", {{kJoy, 0}, {kQVInputControllerType_Console, 0}},
        {{0x26, 0, kUp}, {0x0D, 1, kQVInputTrigger_UILeft}, {0x0E, 1, kQVInputTrigger_Start}});
    // Of the three presses that follow, UILeft alone may reach the console; Start is a console
    // function too but is blocked.
    mManager.SetRestrictedMode(true);
    mManager.OnButtonDown(0, 0x26);
    mManager.OnButtonDown(0, 0x0D);
    mManager.OnButtonDown(0, 0x0E);
    EXPECT_EQ(Lines(0), 0xF);
    ASSERT_EQ(mConsole.mCalls.size(), 1u);
    EXPECT_EQ(mConsole.mCalls[0], std::make_pair((uint32)kQVInputTrigger_UILeft, true));
    // Let go first, since a press of a code that the unit already holds does nothing, and the
    // redirected press below must count as new.
    mManager.OnButtonUp(0, 0x26);

    // Redirected to a peer's port: the stick works there, not on the machine's own port.
    FakePort remote(mPorts, 9);
    mManager.SetPortRedirect(0, &remote);
    mManager.OnButtonDown(0, 0x26);
    EXPECT_EQ(remote.mDirInput, 0xE);
    EXPECT_EQ(Lines(0), 0xF);
    mManager.OnButtonUp(0, 0x26);
    mManager.SetPortRedirect(0, nullptr);
    // The manager must have dropped its hold on the port once the redirect was cleared, as the
    // port is a local of this test.
    EXPECT_EQ(remote.mRefs, 1);
}

TEST_F(InputManagerTest, RedirectRestsTheOwnPortAndSurvivesRebuild) {
    Map(L"m", {{kJoy, 0}}, {{0x26, 0, kUp}, {0x20, 0, 0}});
    mManager.OnButtonDown(0, 0x26);
    mManager.OnButtonDown(0, 0x20);
    FakePort remote(mPorts, 9);
    mManager.SetPortRedirect(0, &remote);
    EXPECT_EQ(Lines(0), 0xF);
    EXPECT_FALSE(Trigger(0));
    EXPECT_EQ(remote.mDirInput, 0xF);  // the present state is not re-sent
    // Enabling another map rebuilds the tables, and the redirect of port 0 has to outlast that.
    // The key is then released and pressed again because a code already held sends nothing new.
    Map(L"other", {{kJoy, 1}}, {});
    mManager.OnButtonUp(0, 0x26);
    mManager.OnButtonDown(0, 0x26);
    EXPECT_EQ(remote.mDirInput, 0xE);
    mManager.SetPortRedirect(0, nullptr);
    // Shut down here and not just in the fixture's destructor, because remote is destroyed before
    // that runs.
    mManager.Shutdown();
    EXPECT_EQ(remote.mRefs, 1);
}

// The maps are added as c, A, b, so the expected order A, b, c cannot come from the order of
// adding. After the last quick map comes a step with all of them off, returned as null; the fourth
// map is never chosen.
TEST_F(InputManagerTest, QuickMapsCycleByName) {
    QVInputMap* c = Map(L"c", {}, {}, false);
    QVInputMap* a = Map(L"A", {}, {}, false);
    QVInputMap* b = Map(L"b", {}, {}, false);
    Map(L"not quick", {}, {}, false);
    for (QVInputMap* m : {a, b, c})
        m->SetQuickMap(true);
    EXPECT_EQ(mManager.CycleQuickMaps(), a);
    EXPECT_EQ(mManager.CycleQuickMaps(), b);
    EXPECT_TRUE(mManager.IsInputMapEnabled(b) && !mManager.IsInputMapEnabled(a));
    EXPECT_EQ(mManager.CycleQuickMaps(), c);
    EXPECT_EQ(mManager.CycleQuickMaps(), nullptr);
    EXPECT_FALSE(mManager.IsInputMapEnabled(a) || mManager.IsInputMapEnabled(b) || mManager.IsInputMapEnabled(c));
    EXPECT_EQ(mManager.GetInputMapCount(), 4u);
    QVInputMap* got = nullptr;
    EXPECT_TRUE(mManager.GetInputMapByIndex(3, &got));
    // A successful call hands out a reference that the caller must release. Index 4 is one past
    // the last map, so that call fails and leaves nothing to release.
    got->Release();
    EXPECT_FALSE(mManager.GetInputMapByIndex(4, &got));
}

TEST_F(InputManagerTest, FlagsSwitchMappingsOff) {
    // F1 selects which button the key drives; the flag is set by another key.
    Map(L"m", {{kJoy, 0}, {kQVInputControllerType_InputState, 0}},
        {{0x40 | kQVInputCode_FlagCheck1, 0, kUp},
         {0x40 | kQVInputCode_FlagCheck1 | kQVInputCode_FlagValue1, 0, kQVInputTrigger_Down},
         {0x41, 1, kQVInputTrigger_Flag0}});
    mManager.OnButtonDown(0, 0x40);
    EXPECT_EQ(Lines(0), 0xE);
    mManager.OnButtonDown(0, 0x41);  // F1 on: the up mapping no longer applies and lets go
    EXPECT_EQ(mManager.GetFlag(1), 1);
    // Key 0x40 is still down, but the Down mapping does not start by itself when the flag changes:
    // it needs a new press.
    EXPECT_EQ(Lines(0), 0xF);
    mManager.OnButtonUp(0, 0x40);
    mManager.OnButtonDown(0, 0x40);
    EXPECT_EQ(Lines(0), 0xD);
    // A second map gets its own flags.
    Map(L"n", {{kQVInputControllerType_InputState, 0}}, {});
    // Joystick, first map's flags, second map's flags. Both flag controllers use unit 0 and still
    // are not shared, unlike joysticks.
    EXPECT_EQ(mManager.GetControllerCount(), 3u);
}

// The map's unit 2 narrows 0x2800 to that unit, while key 0x20 works even from unit 7. The unit is
// set before the map is enabled.
TEST_F(InputManagerTest, SpecificUnitBindsJoystickInputsOnly) {
    QVInputMap* m = new QVInputMap;
    m->AddRef();
    mMaps.push_back(m);
    m->SetSpecificInputUnit(2);
    m->AddController(kJoy, 0);
    m->AddMapping(0x2800, 0, 0);
    m->AddMapping(0x20, 0, kUp);
    mManager.AddInputMap(m);
    mManager.ActivateInputMap(m, true);
    mManager.OnButtonDown(1, 0x2800);
    EXPECT_FALSE(Trigger(0));
    mManager.OnButtonDown(2, 0x2800);
    EXPECT_TRUE(Trigger(0));
    mManager.OnButtonDown(7, 0x20);
    EXPECT_EQ(Lines(0), 0xE);
}

TEST_F(InputManagerTest, MultiJoyAnd5200Selection) {
    Map(L"m", {{kJoy, 6}, {QVInputControllerType(5), 1}, {kJoy, 1}}, {{0x20, 0, 0}});
    EXPECT_EQ(mManager.GetControllerCount(), 2u);  // the 5200 controller needs 5200 mode
    // Live(0) is the joystick on unit 6, the first in the map. Selection 0 disables it and
    // selection 2 enables it.
    mManager.SelectMultiJoy(0);
    EXPECT_FALSE(mPorts.Live(0)->mbEnabled);
    mManager.SelectMultiJoy(2);
    EXPECT_TRUE(mPorts.Live(0)->mbEnabled);
    mManager.SelectMultiJoy(-1);
    EXPECT_TRUE(mPorts.Live(0)->mbEnabled);

    // The mode change rebuilds the controllers: both joysticks go and the 5200 controller on unit
    // 1 appears. It supplies POKEY's key matrix only while controller 1 is selected.
    mManager.Set5200Mode(true);
    EXPECT_EQ(mManager.GetControllerCount(), 1u);
    EXPECT_FALSE(mPokey.mbHasMatrix);  // controller 0 is selected
    mManager.Select5200Controller(1, true);
    EXPECT_TRUE(mPokey.mbHasMatrix);
    mManager.Select5200Controller(0, true);
    EXPECT_FALSE(mPokey.mbHasMatrix);
}

TEST_F(InputManagerTest, AnalogAxesAndPositions) {
    Map(L"m", {{kQVInputControllerType_Paddle, 0}, {kQVInputControllerType_Paddle, 1}, {kQVInputControllerType_LightGun, 1}},
        {{0x2000, 0, kQVInputTrigger_Axis0},
         {0x2001, 1, 0x00060000 | kQVInputTrigger_Axis0},
         {kQVInputCode_MouseBeamX, 2, kQVInputTrigger_Axis0}});
    auto* a = static_cast<QVPaddleController*>(mManager.GetController(0));
    auto* b = static_cast<QVPaddleController*>(mManager.GetController(1));
    mManager.OnAxisInput(0, 0x2000, 65536, 65536);
    mManager.OnAxisInput(0, 0x2001, 65536, 65536);
    EXPECT_EQ(a->GetPosition(), QVPaddleController::kMinPosition);
    // 0x728000 is 114.5 in 16.16 fixed point. A full deflection of 65536 moves the paddle 114
    // units, and the inverted mapping adds them, giving 228.5.
    EXPECT_EQ(b->GetPosition(), 0x728000 + 114 * 65536);
    EXPECT_TRUE(mManager.IsMouseAbsoluteMode());
    EXPECT_TRUE(mManager.HasAbsMousePointer());
    EXPECT_FALSE(mManager.HasNonBeamPointer());
    mManager.SetMouseBeamPos(65536, 0);
    kqfastvector<QVInputPointerInfo> pointers;
    mManager.GetPointers(pointers);
    ASSERT_EQ(pointers.size(), 1u);
    // 65536 is the full right edge: 94 beyond the centre at 128, so 222. The paddles add no
    // pointer, which is why there is one.
    EXPECT_FLOAT_EQ(pointers[0].mX, 128.0f + 94.0f);
}

// Random streams of presses, releases, polls, flag changes and rebuilds: every trigger's count
// equals its mappings that are on, each joystick function is on exactly when its count is
// non-zero (inverted: zero), and the stick never shows opposite directions.
TEST_F(InputManagerTest, PropertyHoldCountsOverRandomStreams) {
    // One trigger per joystick function: mappings with equal target codes share it.
    Map(L"a", {{kJoy, 0}, {kQVInputControllerType_InputState, 0}},
        {{0x10, 0, kUp}, {0x11, 0, 0x00010000 | kQVInputTrigger_Down}, {0x12, 0, 0x00020000 | kQVInputTrigger_Left},
         {0x13, 0, 0x00030000 | kQVInputTrigger_Right}, {0x14 | kQVInputCode_FlagCheck1, 0, 0x00060000},
         {0x16 | kQVInputCode_FlagCheck1 | kQVInputCode_FlagValue1, 0, kUp}, {0x17, 1, kQVInputTrigger_Flag0},
         {0x2800, 0, 0x00010000 | kQVInputTrigger_Down}});
    // This map turns code 0x10 into Down while map a turns it into Up, so one press can ask for
    // opposite directions. Switching it on and off forces rebuilds with buttons held.
    QVInputMap* b = Map(L"b", {{kJoy, 0}}, {{0x10, 0, 0x00010000 | kQVInputTrigger_Down}, {0x15, 0, 0x00020000 | kQVInputTrigger_Left}});
    // The seed is fixed and mt19937's sequence is set by the C++ standard, so a failing step
    // number can be reproduced.
    std::mt19937 rng(1234);
    for (int step = 0; step < 20000; ++step) {
        const uint32 r = rng();
        const uint32 unit = (r >> 8) & 3;
        const uint32 id = (r & 1) ? 0x10 + (r >> 4) % 8 : 0x2800;
        // Of eleven outcomes, one polls, one may switch map b, four press and five release.
        // Switching also needs the 1 in 50 draw, so it comes about once in 550 steps, some 36
        // times a run.
        switch (r % 11) {
            case 0:
                mManager.Poll(1.0f / 60);
                break;
            case 1:
                if ((r >> 12) % 50 == 0)
                    mManager.ActivateInputMap(b, !mManager.IsInputMapEnabled(b));
                break;
            case 2:
            case 3:
            case 4:
            case 5:
                mManager.OnButtonDown(unit, id);
                break;
            default:
                mManager.OnButtonUp(unit, id);
                break;
        }

        // Fetched anew in each step, since a rebuild may have changed the triggers and their
        // indexes.
        const auto& triggers = mManager.GetTriggers();
        std::vector<uint32> counts(triggers.size());
        for (const auto& [key, m] : mManager.GetMappings())
            counts[m.mTriggerIndex] += m.mbState;
        // The expected port state, active high: bits 0 to 3 are up, down, left and right, bit 8 is
        // the button.
        uint32 bits = 0;
        for (size_t t = 0; t < triggers.size(); ++t) {
            ASSERT_EQ(triggers[t].mCount, counts[t]) << "step " << step << " trigger " << t;
            const uint32 f = triggers[t].mTargetCode & 0xFFFF;
            const bool inverted = QVInputTriggerModeOf(triggers[t].mTargetCode) == kQVInputTriggerMode_Inverted;
            // A normal trigger is skipped at count 0, an inverted one at any other count. Inverted
            // with count 0 compares false with true, so it goes on to set its bit.
            if (f == 0x0900 || (triggers[t].mCount != 0) == inverted)
                continue;
            bits |= f == 0 ? 0x100 : 1u << (f - kUp);
        }
        // Opposite directions cancel each other. Up, down and right give binary 1011, which
        // becomes 1000, and the lines must read 0x7.
        if ((bits & 3) == 3)
            bits &= ~3u;
        if ((bits & 12) == 12)
            bits &= ~12u;
        ASSERT_EQ(Lines(0), ~bits & 15) << "step " << step;
        ASSERT_EQ(Trigger(0), (bits & 0x100) != 0) << "step " << step;
    }
}

}  // namespace inputmanager_test
