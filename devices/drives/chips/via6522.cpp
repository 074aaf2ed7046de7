// The 6522 VIA after the R6522 data sheet.
//
// Registers: 0 ORB/IRB, 1 ORA/IRA (with handshake), 2 DDRB, 3 DDRA, 4 T1C-L (read clears the
// T1 flag; write: latch low), 5 T1C-H (write: latch high, counter from the latch, T1 flag
// cleared, timer started), 6 T1L-L, 7 T1L-H (write clears the T1 flag), 8 T2C-L (read clears
// the T2 flag; write: latch low), 9 T2C-H (write: counter loaded and started, T2 flag
// cleared), 10 SR, 11 ACR, 12 PCR, 13 IFR, 14 IER, 15 ORA/IRA without handshake.
//
// Timing: a counter written in cycle W holds N in cycle W + 1 and reaches 0 in cycle W + N + 1;
// the next cycle (W + N + 2) shows $FFFF and sets the flag. Timer 1 then reloads from its latch,
// so a free-running period is N + 2 cycles; timer 2 keeps counting down. The shift register
// clock (CB1) changes every cycle under phi2 or every T2 latch low + 2 cycles under timer 2:
// data goes out on CB2 at the falling edge and comes in at the rising edge, bit 7 first; the
// flag rises with the eighth rising edge (never in the free-running shift-out mode).
#include <devices/drives/chips/via6522.h>

namespace via6522 {

// Bit positions shared by mIFR and mIER. Bit 7 is no flag: DebugReadByte makes it up when either
// register is read.
enum : uint8 {
    kFlagCA2 = 0x01,
    kFlagCA1 = 0x02,
    kFlagSR = 0x04,
    kFlagCB2 = 0x08,
    kFlagCB1 = 0x10,
    kFlagT2 = 0x20,
    kFlagT1 = 0x40,
};

// Used by DumpStatus to turn cycles into milliseconds when the scheduler has no usable rate.
constexpr double kDefaultMachineClock = 3579545.0 / 2.0;

// CA2/CB2 control field of the PCR.
constexpr uint8 kControlHandshake = 4;
constexpr uint8 kControlPulse = 5;
constexpr uint8 kControlLow = 6;

// Input modes 1 and 3 leave the flag alone on a port access.
constexpr bool IsIndependent(uint8 control) {
    return (control & 5) == 1;
}

const char* const kShiftModes[8] = {
    "disabled",          "in under T2",         "in under phi2",  "in under CB1",
    "out free-running at T2", "out under T2", "out under phi2", "out under CB1",
};

}  // namespace via6522

QVVIA6522Emulator::~QVVIA6522Emulator() {
    // The scheduler holds pointers to this object in its events, so they must be gone before the
    // object is.
    Shutdown();
}

void QVVIA6522Emulator::Init(QVScheduler* scheduler) {
    mpScheduler = scheduler;
    // Reset cancels events through the scheduler and then reports the lines, so the pointer is set
    // before it.
    Reset();
}

void QVVIA6522Emulator::Shutdown() {
    CancelEvents();
    mpScheduler = nullptr;
}

void QVVIA6522Emulator::CancelEvents() {
    if (mpScheduler) {
        mpScheduler->UnsetEvent(mpEventT1);
        mpScheduler->UnsetEvent(mpEventT2);
        mpScheduler->UnsetEvent(mpEventShift);
        mpScheduler->UnsetEvent(mpEventCA2);
        mpScheduler->UnsetEvent(mpEventCB2);
    }
}

// Brings registers, timers and shifter to their start state but keeps the input levels, which
// belong to whatever drives the pins. The interrupt and output callbacks can run only at the end,
// when all fields agree with each other.
void QVVIA6522Emulator::Reset() {
    CancelEvents();
    mORA = mORB = mDDRA = mDDRB = 0;
    mPALatch = mPBLatch = 0;
    mACR = mPCR = mIFR = mIER = 0;
    mbCA2Out = mbCB2Out = true;

    const uint32 now = Now();
    mT1Latch = 0;
    mT1Base = now;
    mT1Start = 0;
    mbT1Armed = false;
    mbPB7 = true;
    mT2LatchLow = 0;
    mT2Base = now;
    mT2Start = 0;
    mbT2Armed = false;

    mSR = 0;
    mShiftCount = 0;
    mbShifting = false;
    mbShiftClock = true;
    mbShiftOutBit = true;

    UpdateInterrupt();
    UpdateOutput();
}

// Works out the timer 1 count at a tick from mT1Start, the count at mT1Base, without stepping it
// cycle by cycle. The result is the count, or -1 for the one cycle that shows $FFFF between 0 and
// the reload; -1 is kept apart from a real count of $FFFF.
sint32 QVVIA6522Emulator::GetT1State(uint32 tick) const {
    // The signed difference stays right when the tick counter wraps. It is negative in the cycle
    // of a T1C-H write, whose base is one cycle ahead.
    sint32 e = (sint32)(tick - mT1Base);
    if (e < 0)
        return mT1Start;
    if (mT1Start >= 0) {
        if (e <= mT1Start)
            return mT1Start - e;
        // Counts from the $FFFF cycle from here on. With start and latch 3, ticks 0-3 after the
        // base give 3, 2, 1, 0, tick 4 gives -1, and tick 5 is back at 3.
        e -= mT1Start + 1;
    }
    if (e == 0)
        return -1;
    // One round is the latch + 1 counts plus the $FFFF cycle. Latch 3 gives phases 0-4, where 0-3
    // are counts 3 down to 0 and 4 is -1.
    const uint32 phase = (uint32)(e - 1) % ((uint32)mT1Latch + 2);
    return phase <= mT1Latch ? (sint32)(mT1Latch - phase) : -1;
}

uint16 QVVIA6522Emulator::GetT1Counter(uint32 tick) const {
    const sint32 state = GetT1State(tick);
    return state < 0 ? 0xFFFF : (uint16)state;
}

// Moves the base to the present without changing the count. This has to come before a latch
// change, since GetT1State works out past reloads with the current latch and would otherwise
// rewrite them with the new value. A load that has not taken effect yet is left as it is.
void QVVIA6522Emulator::RebaseT1() {
    const uint32 now = Now();
    if ((sint32)(now - mT1Base) < 0)
        return;
    mT1Start = GetT1State(now);
    mT1Base = now;
}

// Sets the event for the cycle in which the counter next shows $FFFF. A one-shot timer that has
// already fired keeps counting but needs no event, as GetT1State finds its value on demand.
void QVVIA6522Emulator::UpdateT1Event() {
    if (!mpScheduler)
        return;
    if (!(mACR & 0x40) && !mbT1Armed) {
        mpScheduler->UnsetEvent(mpEventT1);
        return;
    }
    const uint32 now = Now();
    const sint32 ahead = (sint32)(mT1Base - now);
    uint32 ticks;
    if (ahead > 0)
        ticks = (uint32)ahead + (uint32)mT1Start + 1;
    else {
        const sint32 state = GetT1State(now);
        // From count 3 the $FFFF cycle is 4 ticks away. If it is showing now, the next one is a
        // whole round of latch + 2 later.
        ticks = state >= 0 ? (uint32)state + 1 : (uint32)mT1Latch + 2;
    }
    mpScheduler->SetEvent(ticks, this, kEventT1, mpEventT1);
}

// Timer 2 has no reload: the 16-bit cast lets it run from 0 to $FFFF and on down. While it counts
// PB6 pulses (ACR bit 5) time does not move it, and mT2Start itself is the count.
uint16 QVVIA6522Emulator::GetT2Counter(uint32 tick) const {
    const sint32 e = (sint32)(tick - mT2Base);
    if ((mACR & 0x20) || e < 0)
        return mT2Start;
    return (uint16)(mT2Start - (uint32)e);
}

// Fixes the count under the mode now in ACR. It must run before ACR bit 5 changes: otherwise
// cycles spent in pulse mode would be subtracted on the return to timed mode, or timed cycles lost
// on the way into it.
void QVVIA6522Emulator::RebaseT2() {
    const uint32 now = Now();
    if ((sint32)(now - mT2Base) < 0)
        return;
    mT2Start = GetT2Counter(now);
    mT2Base = now;
}

void QVVIA6522Emulator::UpdateT2Event() {
    if (!mpScheduler)
        return;
    if (!mbT2Armed || (mACR & 0x20)) {
        mpScheduler->UnsetEvent(mpEventT2);
        return;
    }
    const uint32 now = Now();
    const sint32 ahead = (sint32)(mT2Base - now);
    // A load of N written in this cycle has its base 1 ahead, so the event comes after N + 2
    // ticks.
    const uint32 ticks = ahead > 0 ? (uint32)ahead + mT2Start + 1 : (uint32)GetT2Counter(now) + 1;
    mpScheduler->SetEvent(ticks, this, kEventT2, mpEventT2);
}

// Called for each falling edge of PB6. Here the flag rises when the count reaches 0, not a cycle
// later as in timed mode. The count goes on wrapping afterwards, but only a new T2C-H write arms
// the flag again.
void QVVIA6522Emulator::DecrementT2Pulse() {
    --mT2Start;
    if (mT2Start == 0 && mbT2Armed) {
        mbT2Armed = false;
        SetFlags(via6522::kFlagT2);
    }
}

uint32 QVVIA6522Emulator::GetShiftHalfPeriod() const {
    const uint8 mode = GetShiftMode();
    // Modes 2 and 6 shift under phi2. The others use the low latch alone: a latch of 0 gives 2
    // cycles for each half of the clock.
    return (mode == 2 || mode == 6) ? 1 : (uint32)mT2LatchLow + 2;
}

// Begins a new byte, dropping the bit count of an unfinished one. The clock is taken as high, so
// the first event makes a falling edge. Modes 3 and 7 get no event because SetCB1Input supplies
// their edges.
void QVVIA6522Emulator::StartShift() {
    const uint8 mode = GetShiftMode();
    if (!mode)
        return;
    mShiftCount = 0;
    mbShifting = true;
    mbShiftClock = true;
    if (mode != 3 && mode != 7 && mpScheduler)
        mpScheduler->SetEvent(GetShiftHalfPeriod(), this, kEventShift, mpEventShift);
}

void QVVIA6522Emulator::ShiftClockEdge(bool rising) {
    const uint8 mode = GetShiftMode();
    mbShiftClock = rising;
    if (!rising) {
        if (mode >= 4) {
            mbShiftOutBit = (mSR & 0x80) != 0;
            // The register rotates rather than empties, so after eight bits it holds the same byte
            // again; the free-running mode repeats it from there.
            mSR = (uint8)((mSR << 1) | (mSR >> 7));
        }
        return;
    }
    if (mode < 4)
        mSR = (uint8)((mSR << 1) | (mbCB2In ? 1 : 0));
    if (++mShiftCount == 8) {
        mShiftCount = 0;
        // Mode 4 only starts its count again: it stays active and sets no flag.
        if (mode != 4) {
            mbShifting = false;
            if (mpScheduler)
                mpScheduler->UnsetEvent(mpEventShift);
            SetFlags(via6522::kFlagSR);
        }
    }
}

uint8 QVVIA6522Emulator::ReadPortA() const {
    if (mACR & 0x01)
        return mPALatch;
    // Port A reads the pins, so an outside low wins even over an output driven high. With ORA $05,
    // DDRA $0F and input $F3 the result is $F3 & $F5 = $F1.
    return (uint8)(mPAInput & (mORA | ~mDDRA));
}

uint8 QVVIA6522Emulator::ReadPortB() const {
    const uint8 in = (mACR & 0x02) ? mPBLatch : mPBInput;
    // Output bits come from ORB whatever the pin level is: the values that give $F1 on port A give
    // $05 | $F0 = $F5 here.
    uint8 v = (uint8)((mORB & mDDRB) | (in & ~mDDRB));
    // Timer 1 takes over bit 7 whatever DDRB says.
    if (mACR & 0x80)
        v = (uint8)((v & 0x7F) | (mbPB7 ? 0x80 : 0));
    return v;
}

// Side effects of register 1, for reads and writes alike; register 15 skips them. In handshake
// mode CA2 stays low until the active CA1 edge, in pulse mode an event raises it after one cycle.
void QVVIA6522Emulator::OnPortAAccess() {
    const uint8 control = (mPCR >> 1) & 7;
    ClearFlags((uint8)(via6522::kFlagCA1 | (via6522::IsIndependent(control) ? 0 : via6522::kFlagCA2)));
    if (control == via6522::kControlHandshake || control == via6522::kControlPulse) {
        mbCA2Out = false;
        if (control == via6522::kControlPulse && mpScheduler)
            mpScheduler->SetEvent(1, this, kEventCA2, mpEventCA2);
    }
}

void QVVIA6522Emulator::OnPortBAccess(bool write) {
    const uint8 control = (mPCR >> 5) & 7;
    ClearFlags((uint8)(via6522::kFlagCB1 | (via6522::IsIndependent(control) ? 0 : via6522::kFlagCB2)));
    // Unlike on port A, a read clears the flags but does not start a handshake or pulse.
    if (write && (control == via6522::kControlHandshake || control == via6522::kControlPulse)) {
        mbCB2Out = false;
        if (control == via6522::kControlPulse && mpScheduler)
            mpScheduler->SetEvent(1, this, kEventCB2, mpEventCB2);
    }
}

void QVVIA6522Emulator::WritePCR(uint8 value) {
    const uint8 oldA = (mPCR >> 1) & 7;
    const uint8 oldB = (mPCR >> 5) & 7;
    mPCR = value;
    const uint8 newA = (mPCR >> 1) & 7;
    const uint8 newB = (mPCR >> 5) & 7;
    // Only a changed field touches its line, so writing the same mode again leaves a handshake or
    // pulse under way. The pending event is cancelled because it would raise a line that the new
    // mode may hold low.
    if (newA != oldA) {
        mbCA2Out = newA != via6522::kControlLow;
        if (mpScheduler)
            mpScheduler->UnsetEvent(mpEventCA2);
    }
    if (newB != oldB) {
        mbCB2Out = newB != via6522::kControlLow;
        if (mpScheduler)
            mpScheduler->UnsetEvent(mpEventCB2);
    }
}

// Gives the value of a register without side effects, so DumpStatus can use it freely. Only the
// low four address bits count, so the registers repeat every 16 addresses.
uint8 QVVIA6522Emulator::DebugReadByte(uint8 address) const {
    const uint32 now = Now();
    switch (address & 15) {
        case 0:
            return ReadPortB();
        case 1:
        case 15:
            return ReadPortA();
        case 2:
            return mDDRB;
        case 3:
            return mDDRA;
        case 4:
            return (uint8)GetT1Counter(now);
        case 5:
            return (uint8)(GetT1Counter(now) >> 8);
        case 6:
            return (uint8)mT1Latch;
        case 7:
            return (uint8)(mT1Latch >> 8);
        case 8:
            return (uint8)GetT2Counter(now);
        case 9:
            return (uint8)(GetT2Counter(now) >> 8);
        case 10:
            return mSR;
        case 11:
            return mACR;
        case 12:
            return mPCR;
        case 13:
            // Bit 7 follows the interrupt line, so it is set only when a raised flag is also
            // enabled.
            return (uint8)(mIFR | (mbInterruptOut ? 0x80 : 0));
        default:
            return (uint8)(mIER | 0x80);
    }
}

uint8 QVVIA6522Emulator::ReadByte(uint8 address) {
    // The value is taken first: the steps below clear flags and may call out through the interrupt
    // callback.
    const uint8 value = DebugReadByte(address);
    switch (address & 15) {
        case 0:
            OnPortBAccess(false);
            break;
        case 1:
            OnPortAAccess();
            break;
        case 4:
            ClearFlags(via6522::kFlagT1);
            break;
        case 8:
            ClearFlags(via6522::kFlagT2);
            break;
        case 10:
            ClearFlags(via6522::kFlagSR);
            // Reading the shift register also starts the next byte, which is how a run of input
            // bytes is kept going.
            StartShift();
            break;
        default:
            break;
    }
    UpdateOutput();
    return value;
}

void QVVIA6522Emulator::WriteByte(uint8 address, uint8 value) {
    switch (address & 15) {
        case 0:
            mORB = value;
            OnPortBAccess(true);
            break;
        case 1:
            mORA = value;
            OnPortAAccess();
            break;
        case 2:
            mDDRB = value;
            break;
        case 3:
            mDDRA = value;
            break;
        case 4:
        case 6:
            // Registers 4 and 6 change only the latch. The count under way goes on, and the new
            // value is used from the next reload.
            RebaseT1();
            mT1Latch = (uint16)((mT1Latch & 0xFF00) | value);
            UpdateT1Event();
            break;
        case 5:
            mT1Latch = (uint16)((mT1Latch & 0x00FF) | (value << 8));
            mT1Start = mT1Latch;
            // No rebase is needed, as start and base are both replaced. With $02 in the low latch,
            // writing $01 loads $0102 = 258, and the flag rises 260 cycles after the write.
            mT1Base = Now() + 1;
            mbT1Armed = true;
            if (mACR & 0x80)
                mbPB7 = false;
            ClearFlags(via6522::kFlagT1);
            UpdateT1Event();
            break;
        case 7:
            RebaseT1();
            mT1Latch = (uint16)((mT1Latch & 0x00FF) | (value << 8));
            ClearFlags(via6522::kFlagT1);
            UpdateT1Event();
            break;
        case 8:
            // Leaves the running counter alone, but a shift timed by T2 uses the new value when
            // its next edge is scheduled.
            mT2LatchLow = value;
            break;
        case 9:
            mT2Start = (uint16)(mT2LatchLow | (value << 8));
            mT2Base = Now() + 1;
            mbT2Armed = true;
            ClearFlags(via6522::kFlagT2);
            UpdateT2Event();
            break;
        case 10:
            mSR = value;
            ClearFlags(via6522::kFlagSR);
            StartShift();
            break;
        case 11: {
            const uint8 oldShift = GetShiftMode();
            // Must come before mACR changes, as the count depends on the old mode bit.
            RebaseT2();
            mACR = value;
            // A mode change drops the byte in progress without setting its flag. Writes that keep
            // the mode do not disturb a running shift.
            if (GetShiftMode() != oldShift) {
                mbShifting = false;
                mbShiftClock = true;
                if (mpScheduler)
                    mpScheduler->UnsetEvent(mpEventShift);
            }
            // Both events depend on ACR: bit 6 decides if a disarmed timer 1 still needs one, bit
            // 5 if timer 2 runs on time.
            UpdateT1Event();
            UpdateT2Event();
            break;
        }
        case 12:
            WritePCR(value);
            break;
        case 13:
            // A 1 bit clears its flag, so writing $40 clears only T1.
            ClearFlags(value & 0x7F);
            break;
        case 14:
            // Bit 7 chooses between setting and clearing the enables given by the other bits: $C0
            // enables T1, $40 disables it, and the rest keep their state.
            if (value & 0x80)
                mIER |= value & 0x7F;
            else
                mIER &= ~value & 0x7F;
            UpdateInterrupt();
            break;
        default:
            mORA = value;
            break;
    }
    UpdateOutput();
}

void QVVIA6522Emulator::SetPortAInput(uint8 value, uint8 mask) {
    mPAInput = (uint8)((mPAInput & ~mask) | (value & mask));
}

void QVVIA6522Emulator::SetPortBInput(uint8 value, uint8 mask) {
    const uint8 old = mPBInput;
    mPBInput = (uint8)((mPBInput & ~mask) | (value & mask));
    // True only when PB6 went from 1 to 0 in this call and timer 2 counts pulses.
    if ((old & ~mPBInput & 0x40) && (mACR & 0x20))
        DecrementT2Pulse();
}

void QVVIA6522Emulator::SetCA1Input(bool level) {
    if (level == mbCA1)
        return;
    mbCA1 = level;
    // PCR bit 0 selects the active edge. As the level has just changed, comparing the new level
    // with that bit is enough: 1 means rising.
    if (level != ((mPCR & 0x01) != 0))
        return;
    if (mACR & 0x01)
        mPALatch = (uint8)(mPAInput & (mORA | ~mDDRA));
    if (((mPCR >> 1) & 7) == via6522::kControlHandshake && mpScheduler)
        mpScheduler->SetEvent(1, this, kEventCA2, mpEventCA2);
    SetFlags(via6522::kFlagCA1);
}

void QVVIA6522Emulator::SetCA2Input(bool level) {
    if (level == mbCA2In)
        return;
    mbCA2In = level;
    const uint8 control = (mPCR >> 1) & 7;
    // Only input modes 0-3 set the flag; bit 1 of the field selects the rising edge.
    if (control < 4 && level == ((control & 2) != 0))
        SetFlags(via6522::kFlagCA2);
}

void QVVIA6522Emulator::SetCB1Input(bool level) {
    if (level == mbCB1)
        return;
    mbCB1 = level;
    const uint8 mode = GetShiftMode();
    // An external shift clock uses both edges, so this comes before the test for the active one.
    if (mbShifting && (mode == 3 || mode == 7))
        ShiftClockEdge(level);
    if (level == ((mPCR & 0x10) != 0)) {
        if (mACR & 0x02)
            mPBLatch = mPBInput;
        if (((mPCR >> 5) & 7) == via6522::kControlHandshake && mpScheduler)
            mpScheduler->SetEvent(1, this, kEventCB2, mpEventCB2);
        SetFlags(via6522::kFlagCB1);
    }
    // The edge may have put a new bit on CB2.
    UpdateOutput();
}

void QVVIA6522Emulator::SetCB2Input(bool level) {
    if (level == mbCB2In)
        return;
    mbCB2In = level;
    // The level is stored even in output modes, because the shifter samples it at its rising clock
    // edge.
    const uint8 control = (mPCR >> 5) & 7;
    if (control < 4 && level == ((control & 2) != 0))
        SetFlags(via6522::kFlagCB2);
}

// Each case clears its event pointer first, since that event is spent and the code after it may
// set a new one.
void QVVIA6522Emulator::OnScheduledEvent(uint32 id) {
    switch (id) {
        case kEventT1:
            mpEventT1 = nullptr;
            // Free-running mode toggles PB7 at every timeout: latch 3 flips it every 5 cycles, a
            // square wave of 10. One-shot mode acts once per load and ends the low pulse.
            if (mACR & 0x40) {
                SetFlags(via6522::kFlagT1);
                if (mACR & 0x80)
                    mbPB7 = !mbPB7;
            } else if (mbT1Armed) {
                mbT1Armed = false;
                if (mACR & 0x80)
                    mbPB7 = true;
                SetFlags(via6522::kFlagT1);
            }
            // The counter now shows $FFFF, so a free-running timer gets its next event latch + 2
            // cycles ahead; a finished one-shot gets none.
            UpdateT1Event();
            break;
        case kEventT2:
            mpEventT2 = nullptr;
            if (mbT2Armed) {
                mbT2Armed = false;
                SetFlags(via6522::kFlagT2);
            }
            break;
        case kEventShift:
            mpEventShift = nullptr;
            ShiftClockEdge(!mbShiftClock);
            // The eighth rising edge ends the byte in all timed modes but 4, and then no further
            // edge is set.
            if (mbShifting && mpScheduler)
                mpScheduler->SetEvent(GetShiftHalfPeriod(), this, kEventShift, mpEventShift);
            break;
        case kEventCA2:
            mpEventCA2 = nullptr;
            mbCA2Out = true;
            break;
        case kEventCB2:
            mpEventCB2 = nullptr;
            mbCB2Out = true;
            break;
        default:
            break;
    }
    UpdateOutput();
}

void QVVIA6522Emulator::SetFlags(uint8 bits) {
    mIFR |= bits;
    UpdateInterrupt();
}

void QVVIA6522Emulator::ClearFlags(uint8 bits) {
    mIFR &= ~bits;
    UpdateInterrupt();
}

// Reports the interrupt line only when its level changes. Code that alters mIFR or mIER must end
// up here, or the line goes stale. The new level is stored before the callback, so a register
// access made from it sees the current state.
void QVVIA6522Emulator::UpdateInterrupt() {
    const bool level = (mIFR & mIER & 0x7F) != 0;
    if (level == mbInterruptOut)
        return;
    mbInterruptOut = level;
    if (mInterruptFn)
        mInterruptFn(level);
}

uint32 QVVIA6522Emulator::ComputeOutput() const {
    // Pins set as inputs count as 1, as if pulled up.
    uint8 pb = (uint8)(mORB | ~mDDRB);
    if (mACR & 0x80)
        pb = (uint8)((pb & 0x7F) | (mbPB7 ? 0x80 : 0));
    const uint8 shift = GetShiftMode();
    // CB2 belongs to the shifter when it sends, stays high when it receives, and follows the PCR
    // only with shifting disabled.
    const bool cb2 = shift >= 4 ? mbShiftOutBit : (shift ? true : mbCB2Out);
    return (uint32)(uint8)(mORA | ~mDDRA) | ((uint32)pb << 8) | (mbCA2Out ? (uint32)kOutputCA2 : 0u) | (cb2 ? (uint32)kOutputCB2 : 0u);
}

void QVVIA6522Emulator::UpdateOutput() {
    const uint32 output = ComputeOutput();
    if (output == mOutput)
        return;
    // Stored before the call, so a callback that leads back here compares with the new state and
    // does not report it twice.
    mOutput = output;
    if (mpOutputFn)
        mpOutputFn(mpOutputContext, output);
}

void QVVIA6522Emulator::DumpStatus(QVConsoleOutput& out) const {
    const uint32 now = Now();
    out("Port A: OR=$%02X DDR=$%02X input=$%02X read=$%02X output=$%02X", mORA, mDDRA, mPAInput, ReadPortA(),
        (uint8)mOutput);
    out("Port B: OR=$%02X DDR=$%02X input=$%02X read=$%02X output=$%02X", mORB, mDDRB, mPBInput, ReadPortB(),
        (uint8)(mOutput >> 8));
    out("CA1: %u  CA2: in %u out %u  CB1: %u  CB2: in %u out %u", mbCA1, mbCA2In, (mOutput & kOutputCA2) != 0, mbCB1,
        mbCB2In, (mOutput & kOutputCB2) != 0);

    static const char* const kCA2[8] = {"input -edge", "independent -edge", "input +edge", "independent +edge",
                                        "handshake", "pulse", "low", "high"};
    out("ACR: $%02X (T1 %s%s, T2 %s, shift %s, latching PA %s PB %s)", mACR, mACR & 0x40 ? "free-running" : "one-shot",
        mACR & 0x80 ? " with PB7" : "", mACR & 0x20 ? "counting PB6" : "one-shot",
        via6522::kShiftModes[GetShiftMode()], mACR & 0x01 ? "on" : "off", mACR & 0x02 ? "on" : "off");
    out("PCR: $%02X (CA1 %s, CA2 %s, CB1 %s, CB2 %s)", mPCR, mPCR & 0x01 ? "+edge" : "-edge", kCA2[(mPCR >> 1) & 7],
        mPCR & 0x10 ? "+edge" : "-edge", kCA2[(mPCR >> 5) & 7]);
    out("IFR: $%02X", DebugReadByte(13));
    out("IER: $%02X", DebugReadByte(14));

    double clock = via6522::kDefaultMachineClock;
    // A numerator of 1 is taken as a rate not set.
    if (mpScheduler && mpScheduler->GetRateDenominator() && mpScheduler->GetRateNumerator() > 1)
        clock = (double)mpScheduler->GetRateNumerator() / (double)mpScheduler->GetRateDenominator();
    // A round lasts latch + 2 cycles: at the default clock a latch of 1788 gives 1790 cycles, or
    // 1.000 ms.
    out("Timer 1: counter $%04X latch $%04X (period %.3f ms)", GetT1Counter(now), mT1Latch,
        ((double)mT1Latch + 2.0) * 1000.0 / clock);
    if (mpEventT1 && mpScheduler)
        out("Timer 1: next update in %u cycles", mpScheduler->GetTicksToEvent(mpEventT1));
    out("Timer 2: counter $%04X latch low $%02X", GetT2Counter(now), mT2LatchLow);
    out("Shift register: $%02X (%s)", mSR, mbShifting ? "shifting" : "idle");
}
