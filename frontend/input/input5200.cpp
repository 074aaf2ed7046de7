/*
 * Turns host input into the pot values, trigger line and POKEY key state of a 5200 stick or
 * trackball. Positions are 16.16 fixed point in mPot and reach the port through UpdatePot. Keypad
 * and top button states are stored at once but go to POKEY only while this controller is selected.
 * Directions, analog values and stick impulses set the position directly, whereas trackball
 * impulses add up to a speed that Tick turns into a position. Tick also advances the jitter, so it
 * must run regularly for the wobble to change and die out.
 */
#include <frontend/input/input5200.h>
#include <frontend/input/inputmap.h>

#include <machine/portmanager.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

// Four steps of a Galois LFSR (taps 0xA3000000) at once, indexed by the four bits shifted out.
static constexpr std::array<uint32, 16> kQV5200JitterSteps = [] {
    // Bit b leaves the register after b shifts, and its taps are then shifted by the 3 - b steps
    // that remain: n = 8 gives the taps unshifted, n = 1 gives 0xA3000000 >> 3 = 0x14600000.
    std::array<uint32, 16> t{};
    for (uint32 n = 0; n < 16; ++n)
        for (uint32 b = 0; b < 4; ++b)
            if (n & (1u << b))
                t[n] ^= 0xA3000000u >> (3 - b);
    return t;
}();

// Keypad keys 0-9, *, #, Start, Pause, Reset as POKEY's keyboard scan sees them.
static constexpr uint8 kQV5200KeyCodes[15] = {2, 15, 14, 13, 11, 10, 9, 7, 6, 5, 3, 1, 12, 8, 4};

// The seed differs per index and must not be zero, because the LFSR would then stay at zero. Index
// 0 starts from 0x10001.
QV5200ControllerController::QV5200ControllerController(int index, bool trackball, IQVInputPokey* pokey)
    : mpPokey(pokey), mbTrackball(trackball), mIndex(index), mJitterSeed((uint32)(index + 1) * 0x10001u) {}

// In pot counts, the upper 16 bits, the limits are 38 to 189 for the trackball and 1 to 227 for
// the stick.
sint32 QV5200ControllerController::ClampPosition(sint32 p) const {
    return mbTrackball ? std::clamp(p, 0x260000, 0xBD0000) : std::clamp(p, 0x10000, 0xE30000);
}

void QV5200ControllerController::UpdatePot(int axis) {
    mPot[axis] = ClampPosition(mPot[axis]);
    int value;
    if (mbPotsEnabled) {
        // The stick's pots wobble for a few frames after a jump, as the real ones settle.
        static constexpr int kJitter[4] = {-1, 0, 1, 0};
        // Each axis reads its own two bits of the seed. Clamped counts lie between 1 and 227, so a
        // jitter of one cannot wrap in the mask below.
        const int jitter = mJitter[axis] ? kJitter[(mJitterSeed >> (2 * axis)) & 3] : 0;
        value = ((mPot[axis] >> 16) + jitter) & 0xFF;
    } else {
        // With the pots off, a fixed value goes out: the trackball's centre, or one count above
        // the stick's upper limit.
        value = mbTrackball ? 114 : 228;
    }
    if (mpPort)
        mpPort->SetPotPosition(axis != 0, value);
}

void QV5200ControllerController::SetPot(int axis, sint32 position, bool forceJitter) {
    if (position == mPot[axis])
        return;
    // A jump of more than 64 counts starts the wobble. It must be set before UpdatePot, which then
    // applies it now and in the next five Ticks.
    if (forceJitter || std::abs((sint64)position - mPot[axis]) > 0x400000)
        mJitter[axis] = 5;
    mPot[axis] = position;
    UpdatePot(axis);
}

void QV5200ControllerController::MovePot(int axis, sint32 position) {
    if (position == mPot[axis])
        return;
    if (std::abs((sint64)position - mPot[axis]) > 0x400000)
        mJitter[axis] = 5;
    mPot[axis] = ClampPosition(position);
    UpdatePot(axis);
}

void QV5200ControllerController::UpdateTopButtonState() {
    if (!mbSelected || !mpPokey)
        return;
    // The top button drives Shift, Control and Break together. While another controller is
    // selected only mbTopButton changes, and Select5200Controller sends it later.
    mpPokey->SetShiftKeyState(mbTopButton, false);
    mpPokey->SetControlKeyState(mbTopButton);
    mpPokey->SetBreakKeyState(mbTopButton, false);
}

void QV5200ControllerController::Select5200Controller(int index, bool potsEnabled) {
    const bool selected = index == mIndex;
    if (selected != mbSelected) {
        mbSelected = selected;
        if (mpPokey) {
            if (selected) {
                mpPokey->SetKeyMatrix(mKeyMatrix);
                UpdateTopButtonState();
            } else {
                // Releases what this controller held down in POKEY. mKeyMatrix and mbTopButton
                // keep their values for the next selection.
                mpPokey->SetShiftKeyState(false, false);
                mpPokey->SetControlKeyState(false);
                mpPokey->SetBreakKeyState(false, false);
                mpPokey->SetKeyMatrix(nullptr);
            }
        }
    }
    if (potsEnabled != mbPotsEnabled) {
        mbPotsEnabled = potsEnabled;
        UpdatePot(0);
        UpdatePot(1);
    }
}

void QV5200ControllerController::SetKeyState(uint32 keyCode, bool state) {
    // Each keypad code appears four times in POKEY's 64-key scan.
    const uint32 j = keyCode & 15;
    // The four copies are always written together, so testing one finds a repeat. Code 2, the
    // keypad's 0, sets entries 4, 5, 36 and 37.
    if (mKeyMatrix[2 * j] == state)
        return;
    for (uint32 e : {2 * j, 2 * j + 1, 2 * j + 32, 2 * j + 33})
        mKeyMatrix[e] = state;
    if (mbSelected && mpPokey)
        mpPokey->SetKeyMatrix(mKeyMatrix);
}

void QV5200ControllerController::SetDirection(uint32 function, bool state) {
    const bool vertical = function == kQVInputTrigger_Up || function == kQVInputTrigger_Down;
    bool& held = function == kQVInputTrigger_Up     ? mbUp
                 : function == kQVInputTrigger_Down ? mbDown
                 : function == kQVInputTrigger_Left ? mbLeft
                                                    : mbRight;
    held = state;
    // Otherwise the next Tick would replace this position with one computed from the trackball's
    // speed.
    mbRelativeActive = false;
    const bool neg = vertical ? mbUp : mbLeft, pos = vertical ? mbDown : mbRight;
    const int axis = vertical ? 1 : 0;
    const sint32 low = mbTrackball ? 0x260000 : 0x10000, high = mbTrackball ? 0xBD0000 : 0xE30000;
    // Opposite directions held together cancel out and centre the axis at count 114, as when both
    // are released.
    SetPot(axis, neg == pos ? 0x720000 : neg ? low : high, true);
}

void QV5200ControllerController::SetDigitalTrigger(uint32 function, bool state) {
    if (function == kQVInputTrigger_Button0) {
        if (mpPort) {
            mpPort->SetDirInput(15);
            mpPort->SetTriggerDown(state);
        }
    } else if (function == 1) {
        mbTopButton = state;
        UpdateTopButtonState();
    } else if (function >= kQVInputTrigger_Up && function <= kQVInputTrigger_Right) {
        SetDirection(function, state);
    } else if (function >= kQVInputTrigger_5200_0 && function <= kQVInputTrigger_5200_0 + 14) {
        SetKeyState(kQV5200KeyCodes[function - kQVInputTrigger_5200_0], state);
    }
}

// Axis 0 is horizontal and 1 vertical. On false the outputs stay unset, so callers must return
// before using them.
static bool QV5200AxisOf(uint32 function, int& axis, bool& negative) {
    switch (function) {
        case kQVInputTrigger_Up:
            axis = 1, negative = true;
            return true;
        case kQVInputTrigger_Down:
        case kQVInputTrigger_Axis0 + 1:
            axis = 1, negative = false;
            return true;
        case kQVInputTrigger_Left:
            axis = 0, negative = true;
            return true;
        case kQVInputTrigger_Right:
        case kQVInputTrigger_Axis0:
            axis = 0, negative = false;
            return true;
        default:
            return false;
    }
}

void QV5200ControllerController::ApplyImpulse(uint32 function, sint32 amount) {
    int axis;
    bool negative;
    if (!QV5200AxisOf(function, axis, negative))
        return;
    const sint64 a = negative ? -(sint64)amount : amount;
    if (mbTrackball) {
        mVelocity[axis] += (float)a / 32768.0f;
        mbRelativeActive = true;
    } else if (a) {
        // A full amount of 65536 moves the stick 113 counts, the way from the centre at 114 to
        // either limit.
        const sint64 delta = a * 113;
        if (std::abs(delta) > 0x400000)
            mJitter[axis] = 5;
        mPot[axis] = ClampPosition((sint32)std::clamp<sint64>(mPot[axis] + delta, INT32_MIN, INT32_MAX));
        UpdatePot(axis);
    }
}

void QV5200ControllerController::ApplyAnalogInput(uint32 function, sint32 value) {
    int axis;
    bool negative;
    if (!QV5200AxisOf(function, axis, negative))
        return;
    mbRelativeActive = false;
    const sint64 v = negative ? -(sint64)value : value;
    // 0x728000 is the centre plus half a count, so that dropping the low 16 bits in UpdatePot
    // rounds to the nearest count.
    MovePot(axis, (sint32)std::clamp<sint64>(v * 113 + 0x728000, INT32_MIN, INT32_MAX));
}

void QV5200ControllerController::Tick() {
    if (mbRelativeActive) {
        for (int axis = 0; axis < 2; ++axis) {
            // The CX53 reports its speed as an offset from the centre, in steps of four counts;
            // the remainder carries to the next frame.
            const float v = std::clamp(mVelocity[axis], -1.0f, 1.0f);
            mVelocity[axis] = 0;
            // The factor is 114 counts in 16.16, so full speed equals an offset of 114 counts
            // before clamping.
            const sint32 s = mAccum[axis] + (sint32)std::lround(v * 7471104.0f);
            // Rounds to the nearest multiple of four counts. With s at three counts, q is four,
            // minus one carries over, and extra adds two, so the pot reads 114 + 6 = 120. With no
            // new impulse q and extra are zero and the pot returns to the centre.
            const sint32 q = (sint32)((uint32)(s + 0x20000) & ~0x3FFFFu);
            mAccum[axis] = s - q;
            const sint32 extra = s >= 0x20000 ? 0x20000 : s < -0x20000 ? -0x20000 : 0;
            MovePot(axis, 0x720000 + q + extra);
        }
    }
    mJitterSeed = (mJitterSeed >> 4) ^ kQV5200JitterSteps[mJitterSeed & 15];
    for (int axis = 0; axis < 2; ++axis) {
        // Runs even without movement, so that the new seed reaches the pots. The count drops
        // afterwards, so the last wobbling frame is followed by a steady one.
        UpdatePot(axis);
        if (mJitter[axis])
            --mJitter[axis];
    }
}

void QV5200ControllerController::OnAttach() {
    // Input that came without a port changed only mPot, so both axes are sent now.
    UpdatePot(0);
    UpdatePot(1);
}

void QV5200ControllerController::OnDetach() { ResetPotPositions(); }
