// The joystick manager on SDL's virtual joysticks (no hardware): a device typed as a game
// controller opens as a gamepad and posts its stick, buttons and d-pad; a raw joystick with 16
// buttons, 3 axes and a hat reports 11 buttons and slots 0, 1 and 3; unplugging raises two
// removal events of which the second finds nothing; the capture polls; and the transforms
// against a numpy float32 model over a grid of positions, dead zones and powers (with the
// out-of-range settings a hand-edited file or the 100 % slider produce).
#include "inputfakes.h"

#include <frontend/input/adaptiveinput.h>
#include <frontend/input/inputmanager.h>
#include <frontend/input/joysticksdl.h>
#include <frontend/ui/uimain.h>

#include <base/registry.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace joysticksdl_test {

using Calls = std::vector<std::string>;

// Stands in for the input manager and writes down each call as text, so a test can compare both
// the content and the order of what was posted. Units are printed in decimal and codes in hex.
class Sink final : public IQVJoystickSink {
public:
    Calls mCalls;
    // Units are handed out in rising order from 0 and not reused after an unregister.
    sint32 mNextUnit = 0;
    // Returns the calls so far and empties the list, so an expectation covers just what happened
    // since the last Take.
    Calls Take() { return std::exchange(mCalls, {}); }
    sint32 RegisterInputUnit(const QVInputUnitIdentifier&, const wchar_t* name) override {
        std::string n;
        for (; *name; ++name)
            n += (char)*name;
        mCalls.push_back("register " + n);
        return mNextUnit++;
    }
    void UnregisterInputUnit(sint32 unit) override { mCalls.push_back("unregister " + std::to_string(unit)); }
    void OnButtonDown(uint32 unit, uint32 code) override { Add("down %u:%x", unit, code); }
    void OnButtonUp(uint32 unit, uint32 code) override { Add("up %u:%x", unit, code); }
    void OnAxisInput(uint32 unit, uint32 code, sint32 value, sint32 transformed) override {
        Add("axis %u:%x %d %d", unit, code, value, transformed);
    }
    // The attribute lets the compiler check the arguments against the format. The hidden object
    // pointer counts as argument 1, so the format is 2 and the values start at 3.
    void Add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        char buf[96];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        mCalls.push_back(buf);
    }
};

// SDL is started once for the whole suite, while each test has its own sink, manager and virtual
// devices. The usual order is Attach, Start, move the device, Poll and then compare what the sink
// took.
class JoystickTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Hints are set before SDL_Init, which picks the video driver. The dummy driver needs no
        // display, and the second hint makes SDL report buttons by position and not by label.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_Quit(); }

    void TearDown() override {
        // The manager goes first, so its device handles are closed before the test's own and
        // before the devices are detached. Index 0 is detached repeatedly because the remaining
        // devices move down. Flushing the events keeps removals from reaching the next test.
        mpManager.reset();
        for (SDL_Joystick* j : mHandles)
            SDL_JoystickClose(j);
        while (SDL_NumJoysticks() > 0)
            SDL_JoystickDetachVirtual(0);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }

    // A virtual device and a handle of the test's own to move it.
    SDL_Joystick* Attach(SDL_JoystickType type, int axes, int buttons, int hats, const char* name) {
        // Zeroed, so the fields not set here, callbacks among them, stay empty.
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = (Uint16)type;
        desc.naxes = (Uint16)axes;
        desc.nbuttons = (Uint16)buttons;
        desc.nhats = (Uint16)hats;
        desc.name = name;
        // The result is a device index, which can shift when devices come and go. The handle
        // opened from it stays with its device, and SDL counts opens, so closing it does not close
        // the manager's.
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick* j = SDL_JoystickOpen(index);
        mHandles.push_back(j);
        return j;
    }
    void Start() {
        mpManager.reset(QVCreateJoystickManager());
        // Devices attached before this call are found and registered during it, so tests attach
        // first.
        ASSERT_TRUE(mpManager->InitWithSink(&mSink));
    }
    // Values set on a virtual device take effect in SDL_JoystickUpdate, so it has to run before
    // the poll. In these tests the poll returns 0 when something changed, 1 when nothing did and 2
    // when there is no device or capture mode is on.
    int Poll() {
        SDL_JoystickUpdate();
        return mpManager->PollWithResult();
    }

    Sink mSink;
    std::unique_ptr<QVJoystickManagerSDL3> mpManager;
    std::vector<SDL_Joystick*> mHandles;
};

TEST_F(JoystickTest, AGameControllerOpensAsAGamepadAndPostsChanges) {
    SDL_Joystick* j = Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0, "pad");
    Start();
    EXPECT_EQ(mSink.Take(), Calls{"register SDL Gamepad: pad"});
    EXPECT_EQ(Poll(), 1);
    EXPECT_EQ(mSink.Take(), Calls{});

    // Left stick straight up: direction 1U, slot 1 at full deflection.
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_GUIDE, 1);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
    EXPECT_EQ(Poll(), 0);
    // Presses come before axis values and directions before buttons. The raw value is twice SDL's,
    // so -32768 becomes -65536.
    EXPECT_EQ(mSink.Take(), (Calls{"down 0:2102", "down 0:210c", "down 0:2800", "down 0:280a",
                                   "axis 0:2001 -65536 -65536"}));
    // Bit n stands for direction code 0x2100 + n: bit 2 is the stick up (0x2102) and bit 12 the
    // d-pad left (0x210c). Buttons are not part of it.
    EXPECT_EQ(mpManager->GetJoystickPortStates(), 0x1004u);
    // A trigger: raw and transformed values, the press above 6553. A virtual controller's
    // trigger axis spans the joystick range; SDL's own reading is the reference.
    SDL_GameController* pad = SDL_GameControllerOpen(0);
    ASSERT_NE(pad, nullptr);
    // SDL maps the full axis range onto 0 to 32767, roughly (value + 32768) / 2. That puts the two
    // positions at about 6554 and 6553, either side of the threshold.
    const std::pair<Sint16, bool> steps[] = {{-19659, true}, {-19662, false}};
    for (const auto& [axisValue, pressed] : steps) {
        SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, axisValue);
        SDL_JoystickUpdate();
        const sint32 sdlValue = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        // Checks the test's own assumption about SDL's scaling before the manager's result is
        // judged by it.
        EXPECT_EQ(sdlValue > 6553, pressed) << sdlValue;
        Poll();
        sint32 raw = 0, transformed = 0;
        // The expected numbers come from the same conversion with default settings, so this step
        // tests the threshold and the posting. The arithmetic itself is tested against the model
        // further down.
        QVJoystickConvertTrigger(QVJoystickTransforms{}, sdlValue, raw, transformed);
        char axis[64];
        snprintf(axis, sizeof axis, "axis 0:2005 %d %d", raw, transformed);
        EXPECT_EQ(mSink.Take(), (Calls{pressed ? "down 0:210b" : "up 0:210b", axis}));
    }
    SDL_GameControllerClose(pad);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 0);
    Poll();
    EXPECT_EQ(mSink.Take(), Calls{"up 0:2800"});

    // Capture: a button already held does not count; a new press does, the lowest first.
    int unit = -1;
    uint32 code = 0, axisCode = 0;
    // The guide button is still down from above and must not be taken for a new press.
    EXPECT_FALSE(mpManager->PollForCapture(unit, code, axisCode));
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_Y, 1);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_X, 1);
    SDL_JoystickUpdate();
    ASSERT_TRUE(mpManager->PollForCapture(unit, code, axisCode));
    // X is button 2 and Y is button 3. Both are new, and the lower one is reported.
    EXPECT_EQ(code, 0x2802u);
    EXPECT_EQ(axisCode, 0u);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    SDL_JoystickUpdate();
    ASSERT_TRUE(mpManager->PollForCapture(unit, code, axisCode));
    // A stick movement gives both a direction code and the code of its axis, whereas the button
    // above left the axis code at 0.
    EXPECT_EQ(code, 0x2107u);
    EXPECT_EQ(axisCode, 0x2003u);
    // The previous call took in the deflected stick as the known state, so without a further
    // change there is nothing to report.
    EXPECT_FALSE(mpManager->PollForCapture(unit, code, axisCode));
    EXPECT_EQ(mSink.Take(), Calls{}) << "capture posts nothing";
    uint32 count = 0;
    const QVJoystickState* states = mpManager->PollForCapture(count);
    ASSERT_EQ(count, 1u);
    // Bits 10, 3 and 2: guide, Y and X are held.
    EXPECT_EQ(states[0].buttonBits, 0x40Cu);
    EXPECT_EQ(states[0].axisValues[3], 65534);

    mpManager->SetCaptureMode(true);
    EXPECT_EQ(Poll(), 2);
}

TEST_F(JoystickTest, ARawJoystickReportsElevenButtonsAndThreeSlots) {
    SDL_Joystick* j = Attach(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 3, 16, 1, "stick");
    Start();
    EXPECT_EQ(mSink.Take(), Calls{"register SDL Joystick: stick"});
    // Button 10 is the last of the eleven reported. Buttons 11 and 15 are pressed as well and must
    // not show up.
    SDL_JoystickSetVirtualButton(j, 10, 1);
    SDL_JoystickSetVirtualButton(j, 11, 1);
    SDL_JoystickSetVirtualButton(j, 15, 1);
    SDL_JoystickSetVirtualAxis(j, 0, 100);
    SDL_JoystickSetVirtualAxis(j, 1, -200);
    SDL_JoystickSetVirtualAxis(j, 2, 32767);
    SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_LEFTUP);
    EXPECT_EQ(Poll(), 0);
    // The third axis lands in slot 3, not 2, and its full deflection also gives direction 0x2107.
    // The hat's diagonal becomes two directions, 0x210c and 0x210e. The small values on the first
    // two axes are posted raw, 100 as 200, but transform to 0 inside the dead zone.
    EXPECT_EQ(mSink.Take(), (Calls{"down 0:2107", "down 0:210c", "down 0:210e", "down 0:280a", "axis 0:2000 200 0",
                                   "axis 0:2001 -400 0", "axis 0:2003 65534 65533"}));
}

TEST_F(JoystickTest, UnpluggingRaisesTwoRemovalsOfWhichTheSecondDoesNothing) {
    Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0, "pad");
    Start();
    mSink.Take();
    // The test's own handle is closed before the device goes, and taken off the list so that
    // TearDown does not close it again.
    SDL_JoystickClose(mHandles.back());
    mHandles.pop_back();
    // Removes the events from attaching, so the loop below sees what the unplugging causes.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    ASSERT_EQ(SDL_JoystickDetachVirtual(0), 0);
    SDL_PumpEvents();
    SDL_Event e;
    int removals = 0;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_JOYDEVICEREMOVED || e.type == SDL_CONTROLLERDEVICEREMOVED) {
            ++removals;
            // Both events carry the same instance id. The first call closes the device and
            // unregisters its unit; the second finds no such device, which is why a single
            // "unregister 0" is expected.
            mpManager->CloseGamepad((uint32)(e.type == SDL_JOYDEVICEREMOVED ? e.jdevice.which : e.cdevice.which));
        }
    }
    EXPECT_EQ(removals, 2);
    EXPECT_EQ(mSink.Take(), Calls{"unregister 0"});
    EXPECT_EQ(Poll(), 2);
    // A device seen again on a rescan opens again; one SDL no longer lists is swept.
    Attach(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 2, 2, 0, "again");
    mpManager->RescanForDevices();
    EXPECT_EQ(mSink.Take(), Calls{"register SDL Joystick: again"});
    // The device is open already, so a second rescan must not register it twice.
    mpManager->RescanForDevices();
    EXPECT_EQ(mSink.Take(), Calls{});
}

// The default maps with adaptive input on: a gamepad (any unit) and the arrow keys drive the
// joystick in port 1 together.
TEST_F(JoystickTest, AnyGamepadDrivesPortOne) {
    KQRegistryProviderMemory store;
    KQSetRegistryProvider(&store);
    QVScheduler fast, slow;
    inputfakes::FakePortManager ports;
    inputfakes::FakePokey pokey;
    inputfakes::FakeChips chips;
    QVLightPenPort pen;
    ports.mpLightPen = &pen;
    pen.Init(&chips, &chips);
    QVInputManager im;
    im.Init(&fast, &slow, &pokey, &ports, &pen);
    KQRegistryKey maps("Input maps", false, true);
    im.LoadMaps(maps);
    // Adaptive input works on the manager's maps, so it is attached after these are loaded; its
    // settings are then read and applied.
    QVAdaptiveInput::Attach(&im, nullptr);
    QVAdaptiveInput::Load();
    EXPECT_EQ(QVAdaptiveInput::Apply(), 3u);  // arrow keys, numpad and gamepad on port 1

    Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0, "first");
    SDL_Joystick* second =
        Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0, "second");
    mpManager.reset(QVCreateJoystickManager());
    ASSERT_TRUE(mpManager->Init(nullptr, &im));
    // The devices become units 0 and 1. The test moves unit 1, which shows that the map is not
    // tied to the first gamepad.
    EXPECT_STREQ(im.GetInputUnitName(1), L"SDL Gamepad: second");
    // The four direction lines are active low: 0xF means centred. Up clears bit 0 and gives 0xE,
    // and left clears bit 2 as well and gives 0xA.
    EXPECT_EQ(ports.Lines(0) & 0xF, 0xF);
    SDL_JoystickSetVirtualButton(second, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
    SDL_JoystickSetVirtualButton(second, SDL_CONTROLLER_BUTTON_A, 1);
    EXPECT_EQ(Poll(), 0);
    EXPECT_EQ(ports.Lines(0) & 0xF, 0xE) << "up";
    EXPECT_NE(ports.mTriggerCounts[0], 0);
    im.OnButtonDown(0, 0x25);  // the left arrow key as well
    EXPECT_EQ(ports.Lines(0) & 0xF, 0xA);
    SDL_JoystickSetVirtualButton(second, SDL_CONTROLLER_BUTTON_DPAD_UP, 0);
    Poll();
    im.OnButtonUp(0, 0x25);
    EXPECT_EQ(ports.Lines(0) & 0xF, 0xF);
    // The joystick manager was started with this input manager, so it is destroyed first. Adaptive
    // input then lets go of the manager, and the provider is cleared while the local store still
    // exists.
    mpManager.reset();
    QVAdaptiveInput::Attach(nullptr, nullptr);
    im.Shutdown();
    KQSetRegistryProvider(nullptr);
}

// In Gaming Mode back and start of a gamepad belong to the UI; a raw joystick's buttons 6 and
// 7 still post.
TEST_F(JoystickTest, GamingModeKeepsBackAndStartOfGamepads) {
    SDL_Joystick* pad = Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0, "pad");
    SDL_Joystick* raw = Attach(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 2, 8, 0, "stick");
    Start();
    mSink.Take();
    // The UI mode is global, which is why the test sets it back to Desktop before it ends.
    QVUISetMode(kQVUIMode_Gaming);
    for (SDL_GameControllerButton b : {SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_B})
        SDL_JoystickSetVirtualButton(pad, b, 1);
    SDL_JoystickSetVirtualButton(raw, 6, 1);
    SDL_JoystickSetVirtualButton(raw, 7, 1);
    EXPECT_EQ(Poll(), 0);
    // Back and start would be 0x2806 and 0x2807 on unit 0 and are held back, while B is posted.
    // The raw stick, unit 1, posts the same two codes.
    EXPECT_EQ(mSink.Take(), (Calls{"down 0:2801", "down 1:2806", "down 1:2807"}));
    QVUISetMode(kQVUIMode_Desktop);
    // Nothing moved on the device. The two buttons are still held, and with the mode changed they
    // count as new presses.
    EXPECT_EQ(Poll(), 0);
    EXPECT_EQ(mSink.Take(), (Calls{"down 0:2806", "down 0:2807"}));
}

TEST_F(JoystickTest, GuidsFormatAsLowerCaseHex) {
    SDL_JoystickGUID guid{};
    for (int i = 0; i < 16; ++i)
        guid.data[i] = (Uint8)(i * 17 + 10);
    EXPECT_STREQ(QVJoystickFormatGuid(guid).c_str(), "0a1b2c3d4e5f708192a3b4c5d6e7f809");
}

TEST(JoystickTransforms, DirectionsAndDeadZones) {
    const QVJoystickTransforms t;
    // The result is a set of bits: 1 is left, 2 is right and 4 is up, so the diagonal gives 6. A
    // deflection of 14 % is still inside the dead zone.
    EXPECT_EQ(QVJoystickStickDirections(t, 0, -65536), 4u);
    EXPECT_EQ(QVJoystickStickDirections(t, 46341, -46341), 6u);  // 45 degrees: right and up
    EXPECT_EQ(QVJoystickStickDirections(t, 65536 * 14 / 100, 0), 0u);
    EXPECT_EQ(QVJoystickStickDirections(t, -32768, 0), 1u);
    sint32 out[2];
    QVJoystickConvertStick(t, out, 65536 * 14 / 100, 0);
    EXPECT_EQ(out[0], 0);
    QVJoystickConvertStick(t, out, 32768, 0);
    // The range beyond the dead zone is stretched to full scale. With the zone at 9830, about 15
    // %, half deflection gives 0.35 / 0.85 of 65536, about 26986. The tolerance of 2 covers float
    // rounding.
    EXPECT_NEAR(out[0], (0.5 - 9830 / 65536.0) / (1 - 9830 / 65536.0) * 65536, 2);
}

// Positions, dead zones and powers over a grid, with the settings that would otherwise divide
// by zero or convert a non-finite value: the model applies the same rules.
TEST(JoystickTransforms, MatchTheFloat32Model) {
    QVTestTempDir dir("qvjoy");
    const std::string file = dir / "transforms.txt";
    std::ofstream out(file);
    const float kNaN = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();
    const float powers[] = {1.0f, 0.5f, 2.0f, 3.7f, 0.1f, kNaN, kInf, -kInf, -1.0f};
    const sint32 zones[] = {0, 9830, 32768, 65535, 65536, 100000, -5000};
    // 9829 and 9831 lie on either side of the 9830 dead zone, and 46341 on both axes is a full
    // diagonal deflection.
    const sint32 positions[] = {-65536, -46341, -32768, -1000, -1, 0, 1, 9829, 9831, 30000, 46341, 65534};
    uint32 lines = 0;
    for (float p : powers) {
        for (sint32 d : zones) {
            QVJoystickTransforms t;
            t.stickAnalogDeadZone = d;
            t.stickAnalogPower = p;
            t.triggerAnalogDeadZone = d;
            t.triggerAnalogPower = p;
            // The power is written as its bit pattern, so the model gets exactly the same float,
            // NaN and infinities included.
            const uint32 bits = std::bit_cast<uint32>(p);
            for (sint32 x : positions)
                for (sint32 y : positions) {
                    sint32 o[2];
                    QVJoystickConvertStick(t, o, x, y);
                    out << "S " << x << ' ' << y << ' ' << d << ' ' << bits << ' ' << o[0] << ' ' << o[1] << '\n';
                    ++lines;
                }
            for (sint32 v = 0; v <= 32767; v += 1337) {
                sint32 raw, tr;
                QVJoystickConvertTrigger(t, v, raw, tr);
                out << "T " << v << ' ' << d << ' ' << bits << ' ' << raw << ' ' << tr << '\n';
                ++lines;
            }
        }
    }
    // Closing flushes the file, which the model reads in another process.
    out.close();
    std::string result;
    // Error output is joined to the result, so a failing script shows its message in the
    // expectation below. Both the exit status and the exact text "ok" are required.
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                            "/joystick_model.py " + file + " 2>&1",
                                        &result);
    EXPECT_EQ(status, 0) << result;
    EXPECT_EQ(result, "ok\n");
    printf("[ figures  ] %u transform cases against the model\n", lines);
}

TEST(JoystickTransforms, FullDeadZoneAndBadPowersAreSafe) {
    QVJoystickTransforms t;
    t.stickAnalogDeadZone = 65536;  // the Input Setup slider at 100 %
    // Starts non-zero, so the zeros expected below must have been written by the call.
    sint32 out[2] = {1, 1};
    QVJoystickConvertStick(t, out, 46341, 46341);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    t.stickAnalogDeadZone = -1;
    // A centred stick has length 0, which is more than a dead zone of -1, yet there is no
    // direction to scale along. The result must still be 0.
    QVJoystickConvertStick(t, out, 0, 0);
    EXPECT_EQ(out[0], 0);
    t.stickAnalogDeadZone = 0;
    t.stickAnalogPower = std::numeric_limits<float>::quiet_NaN();
    QVJoystickConvertStick(t, out, 32768, 0);
    // A power that is not a number is treated as linear: with no dead zone, half deflection comes
    // out unchanged.
    EXPECT_EQ(out[0], 32768);
    t.stickAnalogPower = -3.0f;  // a steep curve near the dead zone: clamped, not converted out of range
    // The position is 1/65536 of full scale, and raised to -3 that is 2 to the power of 48, far
    // beyond sint32. The output stops at full deflection.
    QVJoystickConvertStick(t, out, 1, 0);
    EXPECT_EQ(out[0], 65536);
}

}  // namespace joysticksdl_test
