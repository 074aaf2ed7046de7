/*
 * Turns SDL game controllers and raw joysticks into button and axis events for the emulator's
 * input manager. A rescan opens devices by SDL index, registers each as an input unit and
 * afterwards knows it by instance id. Polling samples a device into a zeroed ReadState, compares
 * it with the state kept in its Controller, sends the differences to the sink and then stores the
 * sample as the new baseline. The free functions at the end hold the dead zone and response curve
 * maths, and tie one global manager to a simulator: attach has to come first, since device events
 * and settings sync do nothing while that pointer is null.
 */
#include <frontend/input/joysticksdl.h>

#include <frontend/input/inputmanager.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/uimain.h>

#include <machine/settingsfrontend.h>
#include <machine/simulator.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>


namespace joysticksdl {

// Half of a 45 degree sector: the stick circle is split into eight directions, whose borders lie
// 22.5 degrees from the axes.
constexpr float kTan22_5 = 0.41421357f;

// One open device together with the state last seen on it. Only one of the two SDL handles is set,
// and mbIsGamepad tells which, so it also selects the read path.
struct Controller {
    SDL_GameController* mpGamepad = nullptr;
    SDL_Joystick* mpJoystick = nullptr;
    bool mbIsGamepad = false;
    // The three counts are filled in for raw joysticks only and stay zero for a gamepad.
    sint32 mButtonCount = 0;
    sint32 mAxisCount = 0;
    sint32 mHatCount = 0;
    uint32 mInstanceId = 0;
    // A negative unit means the device is open but not registered with a sink; polling skips it.
    sint32 mUnit = -1;
    QVInputUnitIdentifier mUnitId{};
    // Mark used by RescanForDevices to find devices that SDL no longer lists.
    bool mbPresent = false;
    uint32 mButtonBits = 0;
    // Bits 0-3 are left stick left, right, up, down; 5 is the left trigger; 6-9 are the right
    // stick in the same order; 11 is the right trigger; 12-15 are the d-pad or first hat. Bits 4
    // and 10 are never set, which keeps two bits per axis.
    uint32 mDirectionBits = 0;
    // Slots 2 and 5 hold the left and right trigger, the other four the sticks.
    sint32 mAxisValues[6] = {};
    sint32 mTransformedAxisValues[6] = {};

    const char* Kind() const { return mbIsGamepad ? "gamepad" : "raw joystick"; }
};

// One fresh sample. It has to start out zeroed, because the readers only OR bits in, and a raw
// joystick never writes the trigger slots 2 and 5.
struct ReadState {
    uint32 mButtons = 0;
    uint32 mDirections = 0;
    sint32 mAxes[6] = {};
    sint32 mTransformed[6] = {};
};

// Truncation of a value clamped to the range first: out-of-range and NaN values have no
// integer conversion of their own.
sint32 ClampTrunc(float v, float lo, float hi) {
    // The negated comparison also sends NaN into this branch, where v != v picks it out and gives
    // 0 instead of the lower bound.
    if (!(v >= lo))
        return v != v ? 0 : (sint32)lo;
    if (v > hi)
        return (sint32)hi;
    return (sint32)v;
}

// An infinite or NaN exponent falls back to 1, which is a linear response.
float FinitePower(float p) { return std::isfinite(p) ? p : 1.0f; }

// SDL2 addresses devices by index; the instance id names them for good.
int DeviceIndexOf(uint32 instanceId) {
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i)
        if ((uint32)SDL_JoystickGetDeviceInstanceID(i) == instanceId)
            return i;
    return -1;
}

// Copies the GUID byte for byte. An SDL GUID describes the kind of device, so two pads of the same
// model can yield the same identifier; the instance id is what tells them apart here.
QVInputUnitIdentifier UnitIdOf(const SDL_JoystickGUID& guid) {
    QVInputUnitIdentifier id{};
    static_assert(sizeof id.mBytes == sizeof guid.data);
    memcpy(id.mBytes, guid.data, sizeof id.mBytes);
    return id;
}

// SDL names are narrow strings, hence %hs inside the wide format. A device without a name gets the
// prefix alone.
KQStringW UnitName(const char* prefix, const char* name) {
    KQStringW s;
    if (name)
        s.sprintf(L"%hs: %hs", prefix, name);
    else
        s.sprintf(L"%hs", prefix);
    return s;
}

// Adapter that lets the manager talk to an interface instead of QVInputManager directly. It keeps
// a reference, so the input manager has to outlive it.
class InputManagerSink final : public IQVJoystickSink {
public:
    explicit InputManagerSink(QVInputManager& im) : mIM(im) {}
    sint32 RegisterInputUnit(const QVInputUnitIdentifier& id, const wchar_t* name) override {
        return mIM.RegisterInputUnit(id, name, nullptr);
    }
    void UnregisterInputUnit(sint32 unit) override { mIM.UnregisterInputUnit(unit); }
    void OnButtonDown(uint32 unit, uint32 code) override { mIM.OnButtonDown(unit, code); }
    void OnButtonUp(uint32 unit, uint32 code) override { mIM.OnButtonUp(unit, code); }
    void OnAxisInput(uint32 unit, uint32 code, sint32 value, sint32 transformed) override {
        mIM.OnAxisInput(unit, code, value, transformed);
    }

private:
    QVInputManager& mIM;
};

class Manager final : public QVJoystickManagerSDL3 {
public:
    // The members are still alive while this body runs, so units can be unregistered through the
    // owned sink. After an earlier Shutdown the device list is empty and nothing is released
    // twice.
    ~Manager() override { Shutdown(); }

    // With a null input manager the sink is null too: devices are still opened, but they get unit
    // -1 and produce no events.
    bool Init(void*, QVInputManager* inputManager) override {
        mpOwnedSink.reset(inputManager ? new InputManagerSink(*inputManager) : nullptr);
        return InitWithSink(mpOwnedSink.get());
    }

    bool InitWithSink(IQVJoystickSink* sink) override {
        mpInputManager = sink;
        // Transforms return to their defaults here, so values set before initialisation are lost
        // and have to be applied again afterwards.
        mTransforms = {};
        // Without any joystick one line; with some, each one SDL sees and what was opened.
        if (SDL_NumJoysticks() <= 0) {
            RescanForDevices();
            fprintf(stderr, "[Joystick] No joystick or gamepad found (SDL sees none; on Linux check the permissions "
                            "of /dev/input)\n");
            return true;
        }
        LogEnumerationStartup();
        RescanForDevices();
        fprintf(stderr, "[Joystick] SDL3 device enumeration complete: %u device(s) open (gamepads + raw joysticks)\n",
                (unsigned)mDevices.size());
        if (mDevices.empty())
            fprintf(stderr,
                    "[Joystick] Warning: No input devices were opened. If you expected a joystick or gamepad to work, "
                    "check the per-device log lines above: each joystick SDL can see is listed with its name, GUID, "
                    "VID/PID, and whether SDL classifies it as a gamepad. If the device is present but shows as a raw "
                    "joystick on a platform where it used to work as a gamepad, SDL may be missing a gamecontrollerdb "
                    "mapping for it. If the device is completely absent, the OS has not surfaced it to SDL (on macOS: "
                    "check that the binary is running from a signed .app bundle; on Linux: check /dev/input "
                    "permissions; on Windows: check that the HID driver is installed).\n");
        return true;
    }

    void Shutdown() override {
        // Free needs the sink to unregister each unit, so the sink pointer is cleared only after
        // this loop.
        for (Controller* c : mDevices)
            Free(c);
        mDevices.clear();
        mpInputManager = nullptr;
    }

    QVJoystickTransforms GetTransforms() const override { return mTransforms; }
    void SetTransforms(const QVJoystickTransforms& t) override { mTransforms = t; }
    void SetCaptureMode(bool capture) override { mbCaptureMode = capture; }
    void SetOnActivity(const kqfunction<void()>& fn) override { mOnActivity = fn; }

    // Mark and sweep over the open devices: clear the marks, mark or open whatever SDL lists, then
    // free what is still unmarked. Devices already open are matched by instance id, so repeated
    // calls do not open one twice.
    void RescanForDevices() override {
        for (Controller* c : mDevices)
            c->mbPresent = false;
        const int n = SDL_NumJoysticks();
        // A negative count is an SDL error, not an empty list. Sweeping now would drop every
        // device, so all marks are set again and the list stays as it was.
        if (n < 0) {
            for (Controller* c : mDevices)
                c->mbPresent = true;
            fprintf(stderr, "[Joystick] Warning: SDL_GetJoysticks() failed (%s); keeping existing devices and skipping rescan sweep\n",
                    SDL_GetError());
            return;
        }
        for (int i = 0; i < n; ++i) {
            const uint32 id = (uint32)SDL_JoystickGetDeviceInstanceID(i);
            if (Controller* c = FindController(id)) {
                c->mbPresent = true;
            } else if (OpenDevice(i, id)) {
                // A successful open appends the device, so back() is the new one. Without the mark
                // the sweep below would free it at once.
                mDevices.back()->mbPresent = true;
            }
        }
        // The index advances only past a kept device, since erasing moves the next one into the
        // current slot.
        for (size_t i = 0; i < mDevices.size();) {
            Controller* c = mDevices[i];
            if (c->mbPresent) {
                ++i;
                continue;
            }
            fprintf(stderr, "[Joystick] Device pruned by rescan sweep (SDL no longer enumerates it): unit=%d instance=%u (%s)\n",
                    c->mUnit, c->mInstanceId, c->Kind());
            Free(c);
            mDevices.erase(mDevices.begin() + i);
        }
    }

    // Returns 2 when nothing was polled (capture mode or no devices), 1 when no button or
    // direction changed or the UI owns the pad, and 0 when at least one did. The activity callback
    // runs once per call, however many devices changed.
    int PollWithResult() override {
        if (mbCaptureMode || mDevices.empty())
            return 2;
        // While the Gaming Mode UI owns the pad, samples are stored but no events are sent. A
        // button pressed in the UI and still held when ownership ends then matches the baseline
        // and is not taken for a new press.
        if (QVUIIsGamingMode() && QVMobileGamepad_IsUIOwning()) {
            for (Controller* c : mDevices) {
                if (!Pollable(*c))
                    continue;
                ReadState s;
                Read(*c, s);
                c->mButtonBits = s.mButtons;
                c->mDirectionBits = s.mDirections;
                memcpy(c->mAxisValues, s.mAxes, sizeof s.mAxes);
            }
            return 1;
        }
        bool activity = false;
        for (Controller* c : mDevices)
            PollController(*c, activity);
        if (!activity)
            return 1;
        if (mOnActivity)
            mOnActivity();
        return 0;
    }

    // Reports the first control that went down since the stored state, trying the buttons of a
    // device before its directions. It returns at the first hit, before later devices are read
    // and, for a button, before the direction bits are stored, so those presses remain for the
    // next call. On false the outputs are left unchanged.
    bool PollForCapture(int& unit, uint32& code, uint32& axisCode) override {
        for (Controller* c : mDevices) {
            if (!Pollable(*c))
                continue;
            ReadState s;
            Read(*c, s);
            const uint32 newButtons = s.mButtons & ~c->mButtonBits;
            c->mButtonBits = s.mButtons;
            if (newButtons) {
                unit = c->mUnit;
                // The lowest new bit wins: new buttons 0x14 have bits 2 and 4 set and give code
                // 0x2802.
                code = 0x2800 + (uint32)std::countr_zero(newButtons);
                axisCode = 0;
                return true;
            }
            const uint32 newDirections = s.mDirections & ~c->mDirectionBits;
            c->mDirectionBits = s.mDirections;
            if (newDirections) {
                const uint32 b = (uint32)std::countr_zero(newDirections);
                unit = c->mUnit;
                code = 0x2100 + b;
                // Direction bits come in pairs per axis, so halving the bit number gives the axis.
                // Right stick up is bit 8: code 0x2108 and axis 0x2004, the same axis code
                // PollController sends for slot 4.
                axisCode = 0x2000 + b / 2;
                return true;
            }
        }
        return false;
    }

    // Samples all pollable devices without sending events, but moves their baseline, so later
    // polls report only changes made after this call. The returned array belongs to the manager
    // and lasts until the next call; with no pollable device the result is null and count is 0.
    const QVJoystickState* PollForCapture(uint32& count) override {
        mSnapshots.clear();
        for (Controller* c : mDevices) {
            if (!Pollable(*c))
                continue;
            ReadState s;
            Read(*c, s);
            Store(*c, s);
            QVJoystickState js{c->mUnit, s.mButtons, s.mDirections, {}, {}};
            memcpy(js.axisValues, s.mAxes, sizeof s.mAxes);
            memcpy(js.transformedAxisValues, s.mTransformed, sizeof s.mTransformed);
            mSnapshots.push_back(js);
        }
        count = (uint32)mSnapshots.size();
        return mSnapshots.empty() ? nullptr : mSnapshots.data();
    }

    // Merges the stored direction bits of all devices. It reads no hardware, so the result is as
    // old as the last poll.
    uint32 GetJoystickPortStates() const override {
        uint32 bits = 0;
        for (const Controller* c : mDevices)
            bits |= c->mDirectionBits;
        return bits;
    }

    // An instance id that is not in the list is ignored, so a second removal notice for the same
    // device does nothing.
    void CloseGamepad(uint32 instanceId) override {
        for (size_t i = 0; i < mDevices.size(); ++i) {
            Controller* c = mDevices[i];
            if (c->mInstanceId != instanceId)
                continue;
            fprintf(stderr, "[Joystick] Device disconnected: unit %d (%s)\n", c->mUnit, c->Kind());
            Free(c);
            mDevices.erase(mDevices.begin() + i);
            return;
        }
    }

private:
    // Requiring a registered unit also guards the sink: Register returns -1 without one, so
    // PollController can use mpInputManager unchecked after this test.
    static bool Pollable(const Controller& c) { return c.mUnit >= 0 && (c.mpGamepad || c.mpJoystick); }

    Controller* FindController(uint32 instanceId) const {
        for (Controller* c : mDevices)
            if (c->mInstanceId == instanceId)
                return c;
        return nullptr;
    }

    void LogEnumerationStartup() const {
        SDL_version v;
        SDL_GetVersion(&v);
        const char* platform = SDL_GetPlatform();
        fprintf(stderr, "[Joystick] SDL version %d.%d.%d on platform '%s'\n", v.major, v.minor, v.patch,
                platform ? platform : "unknown");
        const int n = SDL_NumJoysticks();
        fprintf(stderr, "[Joystick] SDL_GetJoysticks reports %d joystick(s) visible to SDL\n", std::max(n, 0));
        for (int i = 0; i < n; ++i) {
            const char* name = SDL_JoystickNameForIndex(i);
            fprintf(stderr, "[Joystick]   [%d] instance=%u name='%s' vid=0x%04x pid=0x%04x guid=%s gamepad=%s\n", i,
                    (unsigned)SDL_JoystickGetDeviceInstanceID(i), name ? name : "(null)",
                    SDL_JoystickGetDeviceVendor(i), SDL_JoystickGetDeviceProduct(i),
                    QVJoystickFormatGuid(SDL_JoystickGetDeviceGUID(i)).c_str(),
                    SDL_IsGameController(i) ? "yes" : "no (will be opened as raw HID joystick)");
        }
    }

    bool OpenDevice(int index, uint32 instanceId) {
        // SDL reports a device as a game controller when it has a button mapping for it; anything
        // else is read by plain button, axis and hat numbers.
        return SDL_IsGameController(index) ? OpenGamepad(index, instanceId) : OpenRawJoystick(index, instanceId);
    }

    sint32 Register(const QVInputUnitIdentifier& id, const KQStringW& name) {
        return mpInputManager ? mpInputManager->RegisterInputUnit(id, name.c_str()) : -1;
    }

    // The index is only meaningful for the current enumeration, so everything needed from it is
    // fetched here. On failure nothing is added, and the next rescan tries again.
    bool OpenGamepad(int index, uint32 instanceId) {
        SDL_GameController* pad = SDL_GameControllerOpen(index);
        if (!pad) {
            fprintf(stderr, "[Joystick] Warning: SDL_OpenGamepad(%u) failed: %s\n", instanceId, SDL_GetError());
            return false;
        }
        auto* c = new Controller;
        c->mpGamepad = pad;
        c->mbIsGamepad = true;
        c->mInstanceId = instanceId;
        const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(index);
        c->mUnitId = UnitIdOf(guid);
        const char* name = SDL_GameControllerName(pad);
        c->mUnit = Register(c->mUnitId, UnitName("SDL Gamepad", name));
        // The device is kept even if registration returned a negative unit; FindController then
        // finds it, and later rescans do not reopen it.
        mDevices.push_back(c);
        fprintf(stderr, "[Joystick] Gamepad opened: name='%s' unit=%d instance=%u vid=0x%04x pid=0x%04x guid=%s\n",
                name ? name : "unknown", c->mUnit, instanceId, SDL_JoystickGetDeviceVendor(index),
                SDL_JoystickGetDeviceProduct(index), QVJoystickFormatGuid(guid).c_str());
        return true;
    }

    bool OpenRawJoystick(int index, uint32 instanceId) {
        SDL_Joystick* joy = SDL_JoystickOpen(index);
        if (!joy) {
            fprintf(stderr, "[Joystick] Warning: SDL_OpenJoystick(%u) failed: %s\n", instanceId, SDL_GetError());
            return false;
        }
        auto* c = new Controller;
        c->mpJoystick = joy;
        c->mInstanceId = instanceId;
        // The counts are read once at opening and bound the loops in ReadRawJoystickState.
        c->mButtonCount = SDL_JoystickNumButtons(joy);
        c->mAxisCount = SDL_JoystickNumAxes(joy);
        c->mHatCount = SDL_JoystickNumHats(joy);
        const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(index);
        c->mUnitId = UnitIdOf(guid);
        const char* name = SDL_JoystickNameForIndex(index);
        c->mUnit = Register(c->mUnitId, UnitName("SDL Joystick", name));
        mDevices.push_back(c);
        fprintf(stderr,
                "[Joystick] Raw joystick opened: name='%s' unit=%d instance=%u buttons=%d axes=%d hats=%d vid=0x%04x "
                "pid=0x%04x guid=%s\n",
                name ? name : "unknown", c->mUnit, instanceId, c->mButtonCount, c->mAxisCount, c->mHatCount,
                SDL_JoystickGetDeviceVendor(index), SDL_JoystickGetDeviceProduct(index),
                QVJoystickFormatGuid(guid).c_str());
        return true;
    }

    // Unregisters the unit, closes the handle and deletes the object. The caller has to remove the
    // pointer from mDevices, which still holds it at this point.
    void Free(Controller* c) {
        if (c->mUnit >= 0 && mpInputManager)
            mpInputManager->UnregisterInputUnit(c->mUnit);
        if (c->mpGamepad)
            SDL_GameControllerClose(c->mpGamepad);
        if (c->mpJoystick)
            SDL_JoystickClose(c->mpJoystick);
        delete c;
    }

    void Read(const Controller& c, ReadState& s) const {
        if (c.mbIsGamepad)
            ReadGamepadState(c, s);
        else
            ReadRawJoystickState(c, s);
    }

    void ReadGamepadState(const Controller& c, ReadState& s) const {
        SDL_GameController* pad = c.mpGamepad;
        // The position in this table is the button's bit number and thus its event code. Back and
        // start sit at 6 and 7, which is the 0xC0 mask in PollController, so reordering the table
        // would break that mask and existing codes.
        static constexpr SDL_GameControllerButton kButtons[11] = {
            SDL_CONTROLLER_BUTTON_A,          SDL_CONTROLLER_BUTTON_B,           SDL_CONTROLLER_BUTTON_X,
            SDL_CONTROLLER_BUTTON_Y,          SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
            SDL_CONTROLLER_BUTTON_BACK,       SDL_CONTROLLER_BUTTON_START,       SDL_CONTROLLER_BUTTON_LEFTSTICK,
            SDL_CONTROLLER_BUTTON_RIGHTSTICK, SDL_CONTROLLER_BUTTON_GUIDE};
        for (uint32 b = 0; b < 11; ++b)
            if (SDL_GameControllerGetButton(pad, kButtons[b]))
                s.mButtons |= 1u << b;
        // SDL sticks range from -32768 to 32767; doubling brings them to the 65536 full scale that
        // the dead zones and conversions use. Triggers stay in SDL units and are scaled by
        // QVJoystickConvertTrigger.
        const sint32 lx = 2 * SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
        const sint32 ly = 2 * SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY);
        const sint32 rx = 2 * SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX);
        const sint32 ry = 2 * SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY);
        const sint32 lt = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
        const sint32 rt = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        Sticks(s, lx, ly, rx, ry);
        QVJoystickConvertTrigger(mTransforms, lt, s.mAxes[2], s.mTransformed[2]);
        QVJoystickConvertTrigger(mTransforms, rt, s.mAxes[5], s.mTransformed[5]);
        // The dead zone is on the 65536 scale while the trigger value tops out at 32767, so it is
        // halved. A setting of 32768 makes the trigger count as pressed from 16385 upwards.
        const sint32 press = mTransforms.triggerDigitalDeadZone >> 1;
        if (lt > press)
            s.mDirections |= 1u << 5;
        if (rt > press)
            s.mDirections |= 1u << 11;
        static constexpr SDL_GameControllerButton kDpad[4] = {SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
                                                              SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN};
        for (uint32 i = 0; i < 4; ++i)
            if (SDL_GameControllerGetButton(pad, kDpad[i]))
                s.mDirections |= 1u << (12 + i);
    }

    // Without a mapping, the first four axes are taken as left x, left y, right x, right y.
    // Missing axes read as centred, and buttons past the eleventh, further axes and further hats
    // are ignored.
    void ReadRawJoystickState(const Controller& c, ReadState& s) const {
        SDL_Joystick* joy = c.mpJoystick;
        const sint32 buttons = std::min(c.mButtonCount, 11);
        for (sint32 b = 0; b < buttons; ++b)
            if (SDL_JoystickGetButton(joy, b))
                s.mButtons |= 1u << b;
        sint32 axes[4] = {};
        for (sint32 a = 0; a < std::min(c.mAxisCount, 4); ++a)
            axes[a] = 2 * SDL_JoystickGetAxis(joy, a);
        Sticks(s, axes[0], axes[1], axes[2], axes[3]);
        if (c.mHatCount >= 1) {
            // A hat pushed diagonally has two flags set, so each direction is tested on its own.
            const Uint8 hat = SDL_JoystickGetHat(joy, 0);
            if (hat & SDL_HAT_LEFT)
                s.mDirections |= 1u << 12;
            if (hat & SDL_HAT_RIGHT)
                s.mDirections |= 1u << 13;
            if (hat & SDL_HAT_UP)
                s.mDirections |= 1u << 14;
            if (hat & SDL_HAT_DOWN)
                s.mDirections |= 1u << 15;
        }
    }

    // Both sticks into slots 0/1 and 3/4, their directions into bits 0-3 and 6-9.
    void Sticks(ReadState& s, sint32 lx, sint32 ly, sint32 rx, sint32 ry) const {
        s.mAxes[0] = lx;
        s.mAxes[1] = ly;
        s.mAxes[3] = rx;
        s.mAxes[4] = ry;
        QVJoystickConvertStick(mTransforms, &s.mTransformed[0], lx, ly);
        QVJoystickConvertStick(mTransforms, &s.mTransformed[3], rx, ry);
        s.mDirections |= QVJoystickStickDirections(mTransforms, lx, ly);
        // The shift moves the four direction bits past the left stick and trigger: right stick to
        // the right is 2, shifted to 0x80, which is bit 7.
        s.mDirections |= QVJoystickStickDirections(mTransforms, rx, ry) << 6;
    }

    // Makes the sample the baseline for the next comparison, so any comparison with the old state
    // has to come before it.
    static void Store(Controller& c, const ReadState& s) {
        c.mButtonBits = s.mButtons;
        c.mDirectionBits = s.mDirections;
        memcpy(c.mAxisValues, s.mAxes, sizeof s.mAxes);
        memcpy(c.mTransformedAxisValues, s.mTransformed, sizeof s.mTransformed);
    }

    // Sends what changed since the baseline: directions first, then buttons, then axes. Sets
    // activity but never clears it, so one flag can collect the result of several devices.
    void PollController(Controller& c, bool& activity) {
        if (!Pollable(c))
            return;
        ReadState s;
        Read(c, s);
        if (c.mbIsGamepad && QVUIIsGamingMode()) {
            // Back and start belong to the Gaming Mode UI.
            s.mButtons &= ~0xC0u;
            // Masking the baseline as well makes both sides equal, so a back button held while
            // Gaming Mode starts sends no release. If it is still held when the mode ends, it
            // shows up as a new press.
            c.mButtonBits &= ~0xC0u;
        }
        const uint32 unit = (uint32)c.mUnit;
        // XOR leaves the bits that differ, and changed &= changed - 1 drops the lowest one each
        // round: 0b1010 handles bit 1, then bit 3.
        for (uint32 changed = s.mDirections ^ c.mDirectionBits; changed; changed &= changed - 1) {
            const uint32 b = (uint32)std::countr_zero(changed);
            if (b >= 16)
                break;
            if (s.mDirections & (1u << b))
                mpInputManager->OnButtonDown(unit, 0x2100 + b);
            else
                mpInputManager->OnButtonUp(unit, 0x2100 + b);
        }
        for (uint32 changed = (s.mButtons ^ c.mButtonBits) & 0x7FF; changed; changed &= changed - 1) {
            const uint32 b = (uint32)std::countr_zero(changed);
            if (s.mButtons & (1u << b))
                mpInputManager->OnButtonDown(unit, 0x2800 + b);
            else
                mpInputManager->OnButtonUp(unit, 0x2800 + b);
        }
        if (s.mDirections != c.mDirectionBits || s.mButtons != c.mButtonBits)
            activity = true;
        // Axis movement is sent but does not count as activity, so small stick motion alone does
        // not trigger the callback. The comparison uses raw values: after a change of transforms,
        // a stick held still sends nothing until it moves.
        for (uint32 a = 0; a < 6; ++a)
            if (s.mAxes[a] != c.mAxisValues[a])
                mpInputManager->OnAxisInput(unit, 0x2000 + a, s.mAxes[a], s.mTransformed[a]);
        Store(c, s);
    }

    // Set only by Init. A sink passed straight to InitWithSink stays with its caller, and
    // mpInputManager merely points to whichever is in use.
    std::unique_ptr<InputManagerSink> mpOwnedSink;
    IQVJoystickSink* mpInputManager = nullptr;
    QVJoystickTransforms mTransforms;
    kqfunction<void()> mOnActivity;
    bool mbCaptureMode = false;
    // Owning raw pointers in the order of opening; each is released through Free.
    kqfastvector<Controller*> mDevices;
    // Backing storage for the array that the snapshot version of PollForCapture returns.
    kqfastvector<QVJoystickState> mSnapshots;
};

// Non-owning; set from a successful attach until detach.
QVJoystickManagerSDL3* g_pManager = nullptr;

// Copies the six transform values between the manager and the settings array, in the direction
// given by the flag. Both branches have to use the same slot order.
void SyncTransforms(bool toSettings) {
    if (!g_pManager)
        return;
    int* v = QVGetFrontEndSettings().mJoystickTransforms;
    QVJoystickTransforms t = g_pManager->GetTransforms();
    if (toSettings) {
        v[0] = t.stickAnalogDeadZone;
        v[1] = t.stickDigitalDeadZone;
        // The settings array holds ints, so the exponent is stored by its bit pattern and survives
        // exactly: 1.0f becomes 0x3F800000. A numeric cast would lose the fraction.
        v[2] = std::bit_cast<int>(t.stickAnalogPower);
        v[3] = t.triggerAnalogDeadZone;
        v[4] = t.triggerDigitalDeadZone;
        v[5] = std::bit_cast<int>(t.triggerAnalogPower);
    } else {
        t.stickAnalogDeadZone = v[0];
        t.stickDigitalDeadZone = v[1];
        t.stickAnalogPower = std::bit_cast<float>(v[2]);
        t.triggerAnalogDeadZone = v[3];
        t.triggerDigitalDeadZone = v[4];
        t.triggerAnalogPower = std::bit_cast<float>(v[5]);
        g_pManager->SetTransforms(t);
    }
}

}  // namespace joysticksdl

QVJoystickManagerSDL3* QVCreateJoystickManager() { return new joysticksdl::Manager; }

// Radial dead zone and response curve: the direction is kept, and the length beyond the dead zone
// is rescaled to 0..1 and raised to the power. With dead zone 16384, x = 40960, y = 0 and power 1,
// the length is 24576 / 49152 = 0.5 and the output 32768; with power 2 it is 16384.
void QVJoystickConvertStick(const QVJoystickTransforms& t, sint32 out[2], sint32 x, sint32 y) {
    const float fx = (float)x, fy = (float)y;
    const float m = sqrtf(fx * fx + fy * fy);
    // A dead zone of the full range or more leaves nothing; a negative one counts as none.
    const sint32 d = std::max(t.stickAnalogDeadZone, 0);
    // Past this test m is above zero and 65536 - d is positive, so the division below has no zero
    // divisor.
    if (d >= 65536 || m <= (float)d) {
        out[0] = out[1] = 0;
        return;
    }
    const float s = (m - (float)d) / ((float)(65536 - d) * m);
    // m * s is the rescaled length n, and s is n / m. Using the power minus one and multiplying by
    // s once gives n^power / m, which then only needs the factor x or y.
    const float f = powf(m * s, joysticksdl::FinitePower(t.stickAnalogPower) - 1.0f) * s;
    // A corner position is longer than 65536, so the curve can overshoot. With no dead zone, power
    // 2 and both axes at -65536, each result would be about -92682 and is limited to -65536.
    out[0] = joysticksdl::ClampTrunc(f * fx * 65536.0f, -65536.0f, 65536.0f);
    out[1] = joysticksdl::ClampTrunc(f * fy * 65536.0f, -65536.0f, 65536.0f);
}

// Gives two values on the 65536 scale: raw ignores the dead zone, transformed applies dead zone
// and power. With dead zone 32768 and power 1, a trigger at three quarters gives (0.75 - 0.5) /
// 0.5 = 0.5, so 32768.
void QVJoystickConvertTrigger(const QVJoystickTransforms& t, sint32 sdlValue, sint32& raw, sint32& transformed) {
    const float v = (float)sdlValue / 32767.0f;
    const sint32 dz = std::max(t.triggerAnalogDeadZone, 0);
    const float k = (float)dz * (1.0f / 65536.0f);
    raw = (sint32)(v * 65536.0f);
    transformed = 0;
    // These conditions keep 1 - k above zero and the base of powf positive, so a fractional power
    // yields a real number.
    if (dz < 65536 && v > k)
        transformed = joysticksdl::ClampTrunc(powf((v - k) / (1.0f - k), joysticksdl::FinitePower(t.triggerAnalogPower)) *
                                                  65536.0f,
                                              0.0f, 65536.0f);
}

// Returns 1 for left, 2 for right, 4 for up and 8 for down, with two bits on diagonals. With a
// dead zone of 20000, (40000, 10000) gives only 2, because 0.414 * 40000 exceeds 10000, while
// (40000, -30000) passes both tests and gives 2 + 4 = 6.
uint32 QVJoystickStickDirections(const QVJoystickTransforms& t, sint32 x, sint32 y) {
    const float fx = (float)x, fy = (float)y, r = (float)t.stickDigitalDeadZone;
    // Squares are compared so that no root is needed. A stick exactly on the dead zone radius
    // already counts.
    if (r * r > fx * fx + fy * fy)
        return 0;
    uint32 bits = 0;
    if (joysticksdl::kTan22_5 * fabsf(fy) < fabsf(fx))
        bits |= x < 0 ? 1 : x > 0 ? 2 : 0;
    if (joysticksdl::kTan22_5 * fabsf(fx) < fabsf(fy))
        bits |= y < 0 ? 4 : y > 0 ? 8 : 0;
    return bits;
}

// Two lowercase hex digits per byte, high half first, in memory order: a byte 0x3f becomes "3f".
KQStringA QVJoystickFormatGuid(const SDL_JoystickGUID& guid) {
    static constexpr char kDigits[] = "0123456789abcdef";
    KQStringA s;
    for (uint8 b : guid.data) {
        s += kDigits[b >> 4];
        s += kDigits[b & 15];
    }
    return s;
}

void QVJoystickSDL_Attach(QVSimulator& sim) {
    // With this hint at "0" SDL reports face buttons by position instead of printed label. It is
    // set before Init, which opens the devices.
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    QVJoystickManagerSDL3* manager = QVCreateJoystickManager();
    // The cast gives null if the simulator's input manager is of another type; Init accepts that
    // and the devices then stay silent.
    auto* im = dynamic_cast<QVInputManager*>(sim.GetInputManager());
    if (!manager->Init(nullptr, im)) {
        delete manager;
        return;
    }
    // Published only after Init succeeded, so the event handler and the settings hook do not see a
    // manager that is being deleted.
    joysticksdl::g_pManager = manager;
    sim.SetJoystickManager(manager);
    QVGetFrontEndSettings().mpJoystickTransformsSync = joysticksdl::SyncTransforms;
}

// SDL can report one gamepad both as a joystick and as a controller, so each change may arrive
// twice; rescanning and closing both tolerate that. In added events "which" is a device index, in
// removed events an instance id, so only removal uses it.
void QVJoystickSDL_HandleDeviceEvent(const SDL_Event& e) {
    QVJoystickManagerSDL3* m = joysticksdl::g_pManager;
    if (!m)
        return;
    if (e.type == SDL_JOYDEVICEADDED || e.type == SDL_CONTROLLERDEVICEADDED)
        m->RescanForDevices();
    else if (e.type == SDL_JOYDEVICEREMOVED || e.type == SDL_CONTROLLERDEVICEREMOVED)
        m->CloseGamepad((uint32)(e.type == SDL_JOYDEVICEREMOVED ? e.jdevice.which : e.cdevice.which));
}

void QVJoystickSDL_Detach(QVSimulator& sim) {
    // The hook goes first, so that settings code cannot reach the manager during teardown.
    QVGetFrontEndSettings().mpJoystickTransformsSync = nullptr;
    if (QVJoystickManagerSDL3* m = joysticksdl::g_pManager) {
        // Units are unregistered while the simulator is still at hand. The global is cleared
        // before ownership ends, and m must not be used after SetJoystickManager.
        m->Shutdown();
        joysticksdl::g_pManager = nullptr;
        sim.SetJoystickManager(nullptr);  // the simulator owns and destroys it
    }
}

// Null before attach and after detach, so callers have to check the result.
QVJoystickManagerSDL3* QVJoystickSDL_Get() { return joysticksdl::g_pManager; }
