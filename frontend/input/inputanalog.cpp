/*
 * Converts host motion, buttons and touches into the direction lines, trigger and pot values of
 * several port controllers. The mouse and the trackball keep a 16.16 target and a 16-bit counter,
 * and scheduled events move the counter towards the target one step at a time, so that the machine
 * can follow each phase. Paddle and tablets set the pots directly, and the driving controller cuts
 * a 32-bit rotation into Gray code steps. The touch pad rasterizes its touches into a cell matrix
 * and sends the cells bit by bit as the machine toggles its output lines.
 */
#include <frontend/input/inputanalog.h>
#include <frontend/input/inputmap.h>

#include <machine/portmanager.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

// ---- ST and Amiga mouse ---------------------------------------------------------------------------

// Quadrature phases per counter value (low two bits) on the direction lines.
static constexpr uint8 kQVMouseSTX[4] = {0b0000, 0b0010, 0b0011, 0b0001};
static constexpr uint8 kQVMouseSTY[4] = {0b0000, 0b1000, 0b1100, 0b0100};
static constexpr uint8 kQVMouseAmigaX[4] = {0b0000, 0b0010, 0b1010, 0b1000};
static constexpr uint8 kQVMouseAmigaY[4] = {0b0000, 0b0001, 0b0101, 0b0100};

QVMouseController::~QVMouseController() {
    // Pending events refer to this object and must not outlive it.
    mScheduler.UnsetEvent(mpEventX);
    mScheduler.UnsetEvent(mpEventY);
}

void QVMouseController::SetDigitalTrigger(uint32 function, bool state) {
    if (function == 0) {
        if (mbLeft == state)
            return;
        mbLeft = state;
        mOutput = state ? mOutput | 0x100 : mOutput & ~0x100u;
        SetPortOutput(mOutput);
    } else if (function == 1) {
        if (mbRight == state)
            return;
        mbRight = state;
        // The right button is reported through the first pot: 0 while held, 229 when released.
        SetPotPosition(false, state ? 0 : 229);
    }
}

void QVMouseController::ApplyImpulse(uint32 function, sint32 amount) {
    // An amount of 2048 makes one counter step of 65536. The arithmetic on targets is unsigned
    // because wrapping is intended and signed overflow would be undefined.
    const sint32 delta = (sint32)((uint32)amount * 32);
    switch (function) {
        case kQVInputTrigger_Up:
            mTargetY = (sint32)((uint32)mTargetY - (uint32)delta);
            break;
        case kQVInputTrigger_Down:
        case kQVInputTrigger_Axis0 + 1:
            mTargetY = (sint32)((uint32)mTargetY + (uint32)delta);
            break;
        case kQVInputTrigger_Left:
            mTargetX = (sint32)((uint32)mTargetX - (uint32)delta);
            break;
        case kQVInputTrigger_Right:
        case kQVInputTrigger_Axis0:
            mTargetX = (sint32)((uint32)mTargetX + (uint32)delta);
            break;
        default:
            return;
    }
    ScheduleAxis(false);
    ScheduleAxis(true);
}

void QVMouseController::ScheduleAxis(bool y) {
    QVEvent*& ev = y ? mpEventY : mpEventX;
    // At most one event per axis is pending. A target that moves meanwhile is picked up when that
    // event fires and schedules again.
    if (ev)
        return;
    const uint32 d = (uint32)(y ? mY : mX) * 65536u - (uint32)(y ? mTargetY : mTargetX);
    if (d < 0x10000)
        return;
    // The sign of the wrapped difference gives the distance in either direction. Eight steps are
    // 0x80000, and 0x1000000 / 0x80000 is a delay of 32. The test above has ruled out zero, so the
    // division is defined.
    const uint32 magnitude = (sint32)d < 0 ? 0u - d : d;
    // One step per 256 scanlines at one step of distance, one per scanline from 256 steps on.
    uint32 delay = std::min<uint32>(0x1000000 / magnitude, 256);
    // Beyond 256 steps the division yields zero.
    if (!delay)
        delay = 1;
    // OnScheduledEvent tells the axes apart by this id.
    ev = mScheduler.AddEvent(delay, this, y ? 2 : 1);
}

bool QVMouseController::StepAxis(bool y) {
    uint16& current = y ? mY : mX;
    const uint16 target = (uint16)((uint32)(y ? mTargetY : mTargetX) >> 16);
    if (current == target)
        return false;
    // Bit 15 of the wrapped difference selects the shorter way round. From 65535 to 1 the
    // difference is 0xFFFE, so the counter goes up through 0.
    if ((uint16)(current - target) & 0x8000)
        ++current;
    else
        --current;
    return true;
}

void QVMouseController::OnScheduledEvent(uint32 id) {
    // The axis pointer is cleared before anything else, because ScheduleAxis skips an axis whose
    // pointer is set and the motion would end after one step.
    const bool y = id == 2;
    (y ? mpEventY : mpEventX) = nullptr;
    if (StepAxis(y))
        UpdatePort();
    ScheduleAxis(false);
    ScheduleAxis(true);
}

// Sets the target only and schedules nothing. EnableUpdate starts the scheduled motion, or the
// caller moves the counters itself through Update.
void QVMouseController::SetPosition(sint32 x, sint32 y) {
    mTargetX = x;
    mTargetY = y;
}

void QVMouseController::AddDelta(sint32 dx, sint32 dy) {
    mTargetX = (sint32)((uint32)mTargetX + (uint32)dx);
    mTargetY = (sint32)((uint32)mTargetY + (uint32)dy);
}

void QVMouseController::EnableUpdate() {
    ScheduleAxis(false);
    ScheduleAxis(true);
}

// Moves each chosen axis by at most one step at once, without the scheduler.
void QVMouseController::Update(bool x, bool y) {
    bool moved = x && StepAxis(false);
    // The compound assignment still evaluates the Y step when X has already moved; a short-circuit
    // OR would skip it.
    moved |= y && StepAxis(true);
    if (moved)
        UpdatePort();
}

void QVMouseController::UpdatePort() {
    // The low two bits of each counter select the phase. On the ST, mX = 5 and mY = 2 give 0b0010
    // | 0b1100 = 0b1110.
    const uint8 lines = mbAmiga ? kQVMouseAmigaX[mX & 3] | kQVMouseAmigaY[mY & 3] : kQVMouseSTX[mX & 3] | kQVMouseSTY[mY & 3];
    // Replaces the four direction lines and keeps the button in bit 8.
    const uint32 next = (mOutput & ~15u) | lines;
    if (next == mOutput)
        return;
    mOutput = next;
    SetPortOutput(mOutput);
}

void QVMouseController::OnDetach() {
    ResetPotPositions();
    mScheduler.UnsetEvent(mpEventX);
    mScheduler.UnsetEvent(mpEventY);
}

// ---- CX80 Trak-Ball ----------------------------------------------------------------------------------

QVTrackballController::~QVTrackballController() { mScheduler.UnsetEvent(mpEvent); }

void QVTrackballController::SetDigitalTrigger(uint32 function, bool state) {
    if (function != 0)
        return;
    const uint32 next = state ? mOutput | 0x100 : mOutput & ~0x100u;
    if (next == mOutput)
        return;
    mOutput = next;
    SetPortOutput(mOutput);
}

// Only the target changes here. The repeating event started by OnAttach follows it, so nothing
// needs scheduling.
void QVTrackballController::ApplyImpulse(uint32 function, sint32 amount) {
    const uint32 delta = (uint32)amount * 32;
    switch (function) {
        case kQVInputTrigger_Up:
            mTargetY = (sint32)((uint32)mTargetY - delta);
            break;
        case kQVInputTrigger_Down:
        case kQVInputTrigger_Axis0 + 1:
            mTargetY = (sint32)((uint32)mTargetY + delta);
            break;
        case kQVInputTrigger_Left:
            mTargetX = (sint32)((uint32)mTargetX - delta);
            break;
        case kQVInputTrigger_Right:
        case kQVInputTrigger_Axis0:
            mTargetX = (sint32)((uint32)mTargetX + delta);
            break;
        default:
            break;
    }
}

void QVTrackballController::OnAttach() {
    // The test keeps a second attach from starting another chain of events beside the running one.
    if (!mpEvent)
        mpEvent = mScheduler.AddEvent(32, this, 1);
}

void QVTrackballController::OnDetach() { mScheduler.UnsetEvent(mpEvent); }

void QVTrackballController::OnScheduledEvent(uint32) {
    // Rearms before the early returns below, so the polling goes on while the ball rests. Each
    // event moves an axis by one step at most.
    mpEvent = mScheduler.AddEvent(7, this, 1);

    // The CX80 in trak-ball mode reports a direction line and a clock line per axis.
    bool moved = false;
    // Bits 0 and 2 are the direction lines. An axis at rest keeps its last direction.
    uint32 dirs = mOutput & 5;
    const uint16 tx = (uint16)((uint32)mTargetX >> 16), ty = (uint16)((uint32)mTargetY >> 16);
    if (mX != tx) {
        // The signed 16-bit difference takes the shorter way round the counter, as in the mouse's
        // StepAxis.
        const bool down = (sint16)(mX - tx) >= 0;
        mX += down ? -1 : 1;
        dirs = (dirs & ~1u) | (down ? 1u : 0u);
        moved = true;
    }
    if (mY != ty) {
        const bool down = (sint16)(mY - ty) >= 0;
        mY += down ? -1 : 1;
        dirs = (dirs & ~4u) | (down ? 4u : 0u);
        moved = true;
    }
    if (!moved)
        return;
    // Bits 1 and 3 are the clocks, which follow the lowest counter bit and so toggle with every
    // step. X going up from 4 to 5 gives direction 0 and clock 1, which is 0b0010 with Y's lines
    // low.
    const uint32 lines = dirs | (uint32)(mX & 1) << 1 | (uint32)(mY & 1) << 3;
    const uint32 next = (mOutput & ~15u) | lines;
    if (next == mOutput)
        return;
    mOutput = next;
    SetPortOutput(mOutput);
}

// ---- CX30 paddle -------------------------------------------------------------------------------------

void QVPaddleController::SetDigitalTrigger(uint32 function, bool state) {
    if (function == kQVInputTrigger_Button0) {
        // The paddle's button is a direction line: paddle A line 2, paddle B line 3.
        const uint32 lines = state ? (mbHalf ? 8 : 4) : 0;
        if (lines == mTriggerLines)
            return;
        mTriggerLines = lines;
        if (mpPort) {
            // The lines are sent inverted: paddle A's button alone gives 4 ^ 15 = 11. The trigger
            // line itself is not used by paddles.
            mpPort->SetDirInput((uint8)(lines ^ 15));
            mpPort->SetTriggerDown(false);
        }
    } else if (function == kQVInputTrigger_Left || function == kQVInputTrigger_Right) {
        (function == kQVInputTrigger_Left ? mbLeft : mbRight) = state;
        // Both directions held count the same as none and put the knob at 114, the middle.
        if (mbLeft == mbRight)
            SetPosition(0x720000, true);
        else
            SetPosition(mbLeft ? 0x10000 : 0xE30000, true);
    } else if (function == kQVInputTrigger_Axis0) {
        SetPosition(state ? 0x18000 : 0xE48000, true);
    }
}

void QVPaddleController::ApplyImpulse(uint32 function, sint32 amount) {
    sint64 delta;
    if (function == kQVInputTrigger_Left)
        delta = (sint64)amount * 113;
    else if (function == kQVInputTrigger_Right || function == kQVInputTrigger_Axis0)
        delta = -(sint64)amount * 113;
    else
        return;
    // The sum is formed in 64 bits, so a huge impulse stops at the limit and does not wrap.
    SetPosition((sint32)std::clamp<sint64>(mPosition + delta, kMinPosition, kMaxPosition), true);
}

void QVPaddleController::ApplyAnalogInput(uint32 function, sint32 value) {
    if (function == kQVInputTrigger_Left || function == kQVInputTrigger_Right || function == kQVInputTrigger_Axis0) {
        const sint64 v = function == kQVInputTrigger_Left ? -(sint64)value : value;
        // The position falls as the value grows: 0 gives 114.5 counts and 32768 gives 57.5.
        // Absolute input goes out without the pot noise.
        SetPosition((sint32)std::clamp<sint64>(0x728000 - 114 * v, kMinPosition, kMaxPosition), false);
    } else if (function == kQVInputTrigger_Axis0 + 1) {
        // Several values within one frame overwrite the same slot, so only the last one enters the
        // average that Tick takes.
        mRingX[mRingIndex] = value;
    } else if (function == kQVInputTrigger_Axis0 + 2) {
        mRingY[mRingIndex] = value;
    }
}

void QVPaddleController::Tick() {
    // A two-axis stick used as a rotation knob: the turn is the cross product of successive
    // averaged directions.
    mRingIndex = (mRingIndex + 1) & 3;
    // Averages the four newest slots; adding 2 before the shift rounds the result.
    const float x = (float)((mRingX[0] + mRingX[1] + mRingX[2] + mRingX[3] + 2) >> 2);
    const float y = (float)((mRingY[0] + mRingY[1] + mRingY[2] + mRingY[3] + 2) >> 2);
    // A stick at rest or held still gives a product of zero. Going from (60000, 0) to (60000,
    // 1000) gives 60000000, hence a turn of 300, which lowers the position by 33900, about half a
    // count.
    const sint32 turn = (sint32)std::lround((mPrevX * y - mPrevY * x) * 0.000005f);
    mPrevX = x;
    mPrevY = y;
    if (turn)
        SetPosition((sint32)std::clamp<sint64>(mPosition - (sint64)turn * 113, kMinPosition, kMaxPosition), true);
}

// Restores only this paddle's pot, as the other one belongs to the second paddle of the pair.
void QVPaddleController::OnDetach() { SetPotPosition(mbHalf, 229); }

void QVPaddleController::SetPosition(sint32 position, bool noise) {
    if (position == mPosition)
        return;
    // Stores the position without the noise, so the offset cannot build up over later relative
    // moves.
    mPosition = position;
    sint32 value = position;
    if (noise && mpPort && mpPort->IsPotNoiseEnabled()) {
        // A worn potentiometer: up to 40 counts of offset varying smoothly with the position.
        const uint32 k = (uint32)position >> 18;
        // One segment spans four counts, and the second hash is that of segment k + 1. The next
        // segment therefore starts with the value this one ends with, and the offset has no jumps.
        // The centre 0x720000 lies halfway through segment 28.
        uint32 h[2] = {k * 0xACF0FD51u, k * 0xACF0FD51u + 0xACF0FD51u};
        float r[2];
        for (int i = 0; i < 2; ++i) {
            h[i] ^= h[i] >> 16;
            r[i] = (float)(h[i] & 0xFFF) / 4095.0f;
        }
        const float t = r[0] + (r[1] - r[0]) * (float)(position & 0x3FFFF) / 262144.0f;
        // Squaring favours small offsets: t = 0.5 gives 10 counts and only t = 1 the full 40.
        value = position + (sint32)std::lround(t * t * 2621440.0f);
    }
    SetPotHiPosition(mbHalf, value, false);
}

// ---- touch tablets -------------------------------------------------------------------------------

sint32 QVTabletController::PotValue(sint32 v) const {
    // The range of -65536 to 65536 maps to counts 0 to 228, with half a count added for rounding.
    // A raised stylus hides the axis behind a fixed value.
    return mbRaised ? mRaisedValue : (sint32)(((sint64)v * 114 + 0x728000) >> 16);
}

void QVTabletController::SetDigitalTrigger(uint32 function, bool state) {
    if (function <= 2) {
        static constexpr uint32 kBits[3] = {1, 4, 8};
        const uint32 next = state ? mLines | kBits[function] : mLines & ~kBits[function];
        if (next == mLines)
            return;
        mLines = next;
        if (mpPort) {
            // A held button pulls its line low, so the set bits are inverted.
            mpPort->SetDirInput((uint8)(~mLines & 15));
            mpPort->SetTriggerDown(false);
        }
    } else if (function == 3) {
        if (mbRaised == state)
            return;
        mbRaised = state;
        if (state) {
            SetPotPosition(false, (uint8)mRaisedValue);
            SetPotPosition(true, (uint8)mRaisedValue);
        }
    }
}

void QVTabletController::SetAxis(bool y, sint32 value) {
    sint32& axis = y ? mY : mX;
    value = std::clamp(value, -65536, 65536);
    // While raised, both calls return mRaisedValue, so the axis is stored but no pot is written.
    // Otherwise the pot is written only when its whole count changes.
    const sint32 before = PotValue(axis);
    axis = value;
    const sint32 after = PotValue(axis);
    if (after != before)
        SetPotPosition(y, (uint8)after);
}

void QVTabletController::ApplyAnalogInput(uint32 function, sint32 value) {
    if (function == kQVInputTrigger_Axis0)
        SetAxis(false, value);
    else if (function == kQVInputTrigger_Axis0 + 1)
        SetAxis(true, mbInvertY ? -value : value);
}

void QVTabletController::ApplyImpulse(uint32 function, sint32 amount) {
    const sint64 a = amount;
    switch (function) {
        case kQVInputTrigger_Down:
        case kQVInputTrigger_Axis0 + 1:
            // The 64-bit sum keeps large impulses from overflowing before the clamp.
            SetAxis(true, (sint32)std::clamp<sint64>(mY + (mbInvertY ? -a : a), -65536, 65536));
            break;
        case kQVInputTrigger_Up:
            SetAxis(true, (sint32)std::clamp<sint64>(mY - (mbInvertY ? -a : a), -65536, 65536));
            break;
        case kQVInputTrigger_Right:
        case kQVInputTrigger_Axis0:
            SetAxis(false, (sint32)std::clamp<sint64>(mX + a, -65536, 65536));
            break;
        case kQVInputTrigger_Left:
            SetAxis(false, (sint32)std::clamp<sint64>(mX - a, -65536, 65536));
            break;
        default:
            break;
    }
}

// ---- CX20 driving controller ------------------------------------------------------------------------

// The encoder's two lines step through a Gray code, a quarter of the 32-bit rotation each.
static constexpr uint8 kQVDrivingGray[4] = {0, 1, 3, 2};

void QVDrivingController::SetDigitalTrigger(uint32 function, bool state) {
    if (function != 0)
        return;
    const uint32 next = state ? mOutput | 0x100 : mOutput & ~0x100u;
    if (next == mOutput)
        return;
    mOutput = next;
    SetPortOutput(mOutput);
}

void QVDrivingController::Rotate(uint32 delta) {
    // The rotation wraps at 32 bits, which is one full turn through the Gray code. The top two
    // bits pick the entry, so an amount of 8192 times 0x20000 is one step of 0x40000000.
    mRotation += delta;
    const uint32 next = (mOutput & ~3u) | kQVDrivingGray[mRotation >> 30];
    if (next == mOutput)
        return;
    mOutput = next;
    SetPortOutput(mOutput);
}

void QVDrivingController::ApplyImpulse(uint32 function, sint32 amount) {
    const uint32 delta = (uint32)amount * 0x20000u;
    if (function == kQVInputTrigger_Left)
        Rotate(delta);
    else if (function == kQVInputTrigger_Right || function == kQVInputTrigger_Axis0)
        Rotate(0u - delta);
}

// Positive deltas turn the same way as Right does in ApplyImpulse.
void QVDrivingController::AddDelta(sint32 delta) { Rotate(0u - (uint32)delta * 0x20000u); }

// ---- Chalk Board PowerPad ------------------------------------------------------------------------------

void QVPowerPadController::SwitchLine::SetRange(int first, int end) {
    // The range is half-open and is clipped to the 128 bits of the line.
    for (int i = std::max(first, 0); i < std::min(end, 128); ++i)
        Set(i);
}

// Returns the first set bit at or after i, or -1 if there is none.
int QVPowerPadController::SwitchLine::FindNext(int i) const {
    if (i < 0)
        i = 0;
    while (i < 128) {
        // The shift drops the bits below i, so the count of trailing zeros is the distance from i.
        // That count is undefined for zero, hence the test.
        const uint64 word = mBits[i >> 6] >> (i & 63);
        if (word)
            return i + __builtin_ctzll(word);
        // Continues at the first bit of the next word: 5 goes to 64, and 70 goes to 128, which
        // ends the search.
        i = (i | 63) + 1;
    }
    return -1;
}

void QVPowerPadController::ColdReset() {
    // Restarts the scan at the corner and marks the data invalid until the next load. The touches
    // are kept.
    mbDataValid = false;
    mScanRow = 0;
    mScanColumn = 0;
}

void QVPowerPadController::OnAttach() {
    // Selects output bits 1 and 2, the two whose falling edges OnPortOutputChanged acts on.
    SetOutputMonitorMask(6);
    for (Touch& t : mTouches)
        t.mRadius = 2.5f;
}

void QVPowerPadController::UpdateTouch0() {
    Touch& t = mTouches[0];
    // The axes map to cells 0 to 119, with X mirrored: -65536 gives 119 and 65536 gives 0. The
    // size axis maps to a radius of 0 to 5 cells, with 2.5 in the middle.
    t.mX = (float)(65536 - mAxisX) * 119.0f / 131072.0f;
    t.mY = (float)(mAxisY + 65536) * 119.0f / 131072.0f;
    t.mRadius = (float)(mAxisSize + 65536) * 2.5f / 65536.0f;
    // An inactive touch does not appear in the matrix, so moving it needs no rebuild.
    if (t.mbActive)
        Invalidate();
}

void QVPowerPadController::ApplyAnalogInput(uint32 function, sint32 value) {
    value = std::clamp(value, -65536, 65536);
    if (function == kQVInputTrigger_Axis0)
        mAxisX = value;
    else if (function == kQVInputTrigger_Axis0 + 1)
        mAxisY = value;
    else if (function == kQVInputTrigger_Axis0 + 2)
        mAxisSize = value;
    else
        return;
    UpdateTouch0();
}

void QVPowerPadController::ApplyImpulse(uint32 function, sint32 amount) {
    sint32* axis;
    sint64 a = amount;
    switch (function) {
        case kQVInputTrigger_Down:
        case kQVInputTrigger_Axis0 + 1:
            axis = &mAxisY;
            break;
        case kQVInputTrigger_Up:
            axis = &mAxisY;
            a = -a;
            break;
        case kQVInputTrigger_Right:
        case kQVInputTrigger_Axis0:
            axis = &mAxisX;
            break;
        case kQVInputTrigger_Left:
            axis = &mAxisX;
            a = -a;
            break;
        case kQVInputTrigger_ScrollDown:
        case kQVInputTrigger_Axis0 + 2:
            axis = &mAxisSize;
            break;
        case kQVInputTrigger_ScrollUp:
            axis = &mAxisSize;
            a = -a;
            break;
        default:
            return;
    }
    *axis = (sint32)std::clamp<sint64>(*axis + a, -65536, 65536);
    UpdateTouch0();
}

// Copies place and size but not the active flag, so a touch can be placed while it is lifted.
void QVPowerPadController::CopyTouch(int dst, int src) {
    mTouches[dst].mX = mTouches[src].mX;
    mTouches[dst].mY = mTouches[src].mY;
    mTouches[dst].mRadius = mTouches[src].mRadius;
    if (mTouches[dst].mbActive)
        Invalidate();
}

void QVPowerPadController::SetDigitalTrigger(uint32 function, bool state) {
    if (function < 4) {
        // Records the button even in shift mode, so that letting go of shift can put down the
        // touches whose buttons are still held.
        mHeldButtons = state ? mHeldButtons | (1u << function) : mHeldButtons & ~(1u << function);
        if (!mbShift) {
            if (mTouches[function].mbActive != state) {
                mTouches[function].mbActive = state;
                Invalidate();
            }
        } else if (function > 0 && state) {
            // In shift mode buttons 1 to 3 do not press; they move their touch to where touch 0
            // is.
            CopyTouch((int)function, 0);
        }
    } else if (function == 4) {
        mbShift = state;
        for (int n = 1; n < 4; ++n) {
            Touch& t = mTouches[n];
            // Pressing shift lifts the extra touches and gathers them at touch 0. Releasing it
            // puts down those whose button is held, at the places they were last given.
            if (state && t.mbActive) {
                t.mbActive = false;
                CopyTouch(n, 0);
                Invalidate();
            } else if (!state && (mHeldButtons & (1u << n)) && !t.mbActive) {
                t.mbActive = true;
                Invalidate();
            }
        }
    }
}

void QVPowerPadController::RebuildMatrix() {
    for (SwitchLine& row : mMatrix)
        row.Clear();
    mRowMask.Clear();
    // The pad always reports its corner cell, which marks the start of a scan.
    mMatrix[0].Set(0);
    mRowMask.Set(0);
    for (const Touch& t : mTouches) {
        if (!t.mbActive)
            continue;
        // A touch is a disc cut into rows. At (60, 60) with radius 2.5 it covers rows 58 to 62:
        // row 60 gets columns 58 to 62, and row 58, with a half chord of 1.5, gets columns 59 to
        // 61.
        const int first = std::max(0, (int)std::ceil(t.mX - t.mRadius));
        const int end = std::min(120, (int)std::ceil(t.mX + t.mRadius));
        for (int i = first; i < end; ++i) {
            const float h = t.mRadius * t.mRadius - ((float)i - t.mX) * ((float)i - t.mX);
            if (h <= 0)
                continue;
            const float s = std::sqrt(h);
            const int c0 = std::max(0, (int)std::ceil(t.mY - s));
            const int c1 = std::min(120, (int)std::ceil(t.mY + s));
            if (c0 >= c1)
                continue;
            mMatrix[i].SetRange(c0, c1);
            // Marks only rows that hold a cell, so the scan can jump over the empty ones.
            mRowMask.Set(i);
        }
    }
    mbMatrixValid = true;
}

void QVPowerPadController::OnPortOutputChanged(uint8 output) {
    const uint8 falling = mLastOutput & ~output;
    mLastOutput = output;
    // A falling edge on bit 2 moves to the next data bit. If both bits fall at once, the load
    // below overwrites the shifted value.
    if (falling & 4)
        mShiftRegister >>= 1;
    if (falling & 2) {
        if (!mbMatrixValid)
            RebuildMatrix();
        int r = mScanRow, c = mScanColumn;
        // Looks for the next pressed cell from the scan position on, in row order, and wraps to
        // row 0. The corner cell is always set there, so the loop ends even with no touch.
        for (;;) {
            const int found = mMatrix[r].FindNext(c);
            if (found >= 0) {
                c = found;
                break;
            }
            const int next = r <= 118 ? mRowMask.FindNext(r + 1) : -1;
            r = next < 0 ? 0 : next;
            c = 0;
        }
        mbDataValid = true;
        // The register is sent lowest bit first: a 0, a 1, seven column bits, then the row. Row 3,
        // column 5 gives 1536 + 20 + 2 = 1558.
        mShiftRegister = (uint32)r << 9 | (uint32)c << 2 | 2;
        // The next load continues behind this cell; after column 119 it goes on with the next row,
        // and after row 119 with row 0.
        mScanColumn = c + 1;
        mScanRow = r;
        if (c >= 119) {
            mScanColumn = 0;
            mScanRow = r >= 119 ? 0 : r + 1;
        }
    }
    if (mpPort) {
        mpPort->SetDirInput((uint8)(((mShiftRegister & 1) | (mbDataValid ? 8 : 0)) ^ 15));
        mpPort->SetTriggerDown(false);
    }
}

void QVPowerPadController::GetPointers(kqfastvector<QVInputPointerInfo>& pointers) const {
    for (int n = 0; n < 4; ++n) {
        const Touch& t = mTouches[n];
        // Touch 0 is listed even when lifted, so its place can be shown before it presses; the
        // others appear only while active.
        if (n && !t.mbActive)
            continue;
        // Cells are scaled to about -1 to 1, and the subtraction undoes the mirrored X of
        // UpdateTouch0.
        pointers.push_back({1.0f - t.mX / 60.0f, t.mY / 60.0f - 1.0f, t.mRadius / 60.0f, n == 0, t.mbActive,
                            kQVInputPointerCoordinateSpace_Normalized});
    }
}
