/*
 * Turns chip-enable, clock and data levels into byte transfers on the clock registers and RAM.
 * WriteState detects edges and gathers bits; OnByte takes the first byte as the address and later
 * ones as data. The time registers have no storage of their own: LatchTime builds them in mLatched
 * when chip enable rises, the transfer works on that copy, and CommitTime turns it back into a
 * time when chip enable falls. mWeekdayShift and m12Hour carry what a plain time value cannot.
 */
#include "rtcds1305.h"

#include <core/consoleoutput.h>

#include <cstring>

namespace rtcds1305_impl {
constexpr uint8 kRegControl = 0x0F;
constexpr uint8 kRegStatus = 0x10;
constexpr uint8 kRegTrickle = 0x11;

}  // namespace rtcds1305_impl

void QVRTCDS1305Emulator::Init() {
    memset(mRegisters, 0, sizeof mRegisters);
    memset(mRAM, 0, sizeof mRAM);
    mTime.Reset();
    mWeekdayShift = 0;
    m12Hour = false;
    ColdReset();
}

// A time write still waiting for chip enable to fall is dropped, as mTimeWritten is cleared
// without a commit. The clock levels need no reset: the next rise of chip enable sets both.
void QVRTCDS1305Emulator::ColdReset() {
    mTimeWritten = false;
    mChipEnable = false;
    mDataOut = true;
    mHaveAddress = false;
    mBitCount = 0;
    mShiftIn = 0;
}

void QVRTCDS1305Emulator::LatchTime(uint8 regs[7]) const {
    const QVRTCCalendar c = QVRTCSplitTime(mTime.GetTime());
    regs[0] = QVRTCToBCD(c.mSecond);
    regs[1] = QVRTCToBCD(c.mMinute);
    if (m12Hour) {
        // Hour 0 gives $52 (12 AM), 12 gives $72 (12 PM) and 13 gives $61.
        const uint32 h12 = c.mHour % 12 ? c.mHour % 12 : 12;
        regs[2] = (uint8)(0x40 | (c.mHour >= 12 ? 0x20 : 0) | QVRTCToBCD(h12));
    } else {
        regs[2] = QVRTCToBCD(c.mHour);
    }
    // Day 0 was a Thursday, so with no shift it gives (0 + 4) % 7 + 1 = 5, which makes Sunday 1.
    regs[3] = (uint8)(QVRTCMod(c.mDays + 4 + mWeekdayShift, 7) + 1);
    regs[4] = QVRTCToBCD(c.mDay);
    regs[5] = QVRTCToBCD(c.mMonth);
    regs[6] = QVRTCToBCD((uint32)QVRTCMod(c.mYear, 100));
}

// Fields the transfer left alone still hold the values latched at its start, so writing a single
// register sets the whole time from that moment, with the milliseconds at 0.
void QVRTCDS1305Emulator::CommitTime(const uint8 regs[7]) {
    const uint8 h = regs[2];
    m12Hour = (h & 0x40) != 0;
    const sint32 hour = m12Hour ? (sint32)(QVRTCFromBCD(h & 0x1F) % 12 + (h & 0x20 ? 12 : 0))
                                : (sint32)QVRTCFromBCD(h & 0x3F);

    // The chip keeps two digits of year; the century stays the running time's.
    const sint32 century = QVRTCSplitTime(mTime.GetTime()).mYear / 100 * 100;
    const sint64 ms = QVRTCJoinTime(century + (sint32)QVRTCFromBCD(regs[6]), (sint32)QVRTCFromBCD(regs[5] & 0x1F),
                                    (sint32)QVRTCFromBCD(regs[4] & 0x3F), hour, (sint32)QVRTCFromBCD(regs[1] & 0x7F),
                                    (sint32)QVRTCFromBCD(regs[0] & 0x7F), 0);
    mTime.SetTime(ms);

    // The day of the week is a counter of its own: it keeps what the program wrote.
    const sint64 days = QVRTCSplitTime(ms).mDays;
    // Inverse of the formula in LatchTime. On 1 January 2024 (days + 4) % 7 is 1, so writing 1
    // gives a shift of 6, and reading gives (1 + 6) % 7 + 1 = 1. A written 0 reads back as 7.
    mWeekdayShift = QVRTCMod((sint64)(regs[3] & 7) - 1 - (days + 4), 7);
}

uint8 QVRTCDS1305Emulator::ReadRegister(uint8 address) const {
    using namespace rtcds1305_impl;
    address &= 0x7F;
    if (address < 7)
        return mLatched[address];
    if (address >= 0x20)
        return mRAM[address - 0x20];
    switch (address) {
        case kRegControl: return mRegisters[address] & 0xC7;
        case kRegStatus: return mRegisters[address] & 0x03;
        default: return address < 0x12 ? mRegisters[address] : 0;
    }
}

uint8 QVRTCDS1305Emulator::DebugReadRegister(uint8 address) const {
    // mLatched dates from the last transfer, so the present time is built in a local array and
    // mLatched stays untouched.
    if ((address & 0x7F) < 7) {
        uint8 regs[7];
        LatchTime(regs);
        return regs[address & 0x7F];
    }
    return ReadRegister(address);
}

void QVRTCDS1305Emulator::WriteRegister(uint8 address, uint8 value) {
    using namespace rtcds1305_impl;
    address &= 0x7F;
    const uint8 control = mRegisters[kRegControl];

    // With WP set only WP itself can be written.
    if (control & kControlWP) {
        // The other bits of value are dropped: with control at $41, writing $05 leaves $01, and a
        // second write is needed to set the rest.
        if (address == kRegControl)
            mRegisters[kRegControl] = (uint8)((control & ~kControlWP) | (value & kControlWP));
        return;
    }

    if (address < 7) {
        // The time lands when chip enable falls, so that a date written field by field is taken
        // whole (29 February written before the year).
        mLatched[address] = value;
        mTimeWritten = true;
    } else if (address >= 0x20) {
        mRAM[address - 0x20] = value;
    } else if (address == kRegControl) {
        mRegisters[address] = value & 0xC7;
        // Takes effect at once, while time bytes of the same transfer wait for CommitTime; SetTime
        // works in either state.
        mTime.SetRunning(!(value & kControlEOSC));
    } else if (address == kRegTrickle || (address > 6 && address < kRegControl)) {
        mRegisters[address] = value;
    }
    // The status register and $12-$1F are read-only.
}

uint8 QVRTCDS1305Emulator::NextAddress(uint8 address) {
    if (address < 0x20)
        return (uint8)((address + 1) & 0x1F);
    return address == 0x7F ? 0x20 : (uint8)(address + 1);
}

void QVRTCDS1305Emulator::WriteState(bool chipEnable, bool serialClock, bool dataIn) {
    if (!chipEnable) {
        // Clearing the flag makes repeated calls with chip enable low commit only once.
        if (mTimeWritten) {
            mTimeWritten = false;
            CommitTime(mLatched);
        }
        mChipEnable = false;
        mClock = serialClock;
        mDataOut = true;
        return;
    }

    // The clock level seen here becomes the idle level, so a clock change that arrives in the same
    // call as the enable does not count as an edge.
    if (!mChipEnable) {
        mChipEnable = true;
        mClock = serialClock;
        mIdleClock = serialClock;
        mHaveAddress = false;
        mBitCount = 0;
        mShiftIn = 0;
        LatchTime(mLatched);
        return;
    }

    if (serialClock == mClock)
        return;
    mClock = serialClock;

    if (serialClock != mIdleClock) {
        // Leading edge: the next data bit goes out.
        if (mHaveAddress && !mWrite) {
            // Fetched once per byte: mBitCount moves on the trailing edge, so bit 7 goes out at
            // count 0 and bit 0 at count 7.
            if (mBitCount == 0)
                mShiftOut = ReadRegister(mAddress);
            mDataOut = (mShiftOut >> (7 - mBitCount) & 1) != 0;
        }
        return;
    }

    // Trailing edge: a bit comes in.
    mShiftIn = (uint8)(mShiftIn << 1 | (dataIn ? 1 : 0));
    if (++mBitCount < 8)
        return;
    mBitCount = 0;
    OnByte(mShiftIn);
}

void QVRTCDS1305Emulator::OnByte(uint8 value) {
    if (!mHaveAddress) {
        mHaveAddress = true;
        mWrite = (value & 0x80) != 0;
        mAddress = value & 0x7F;
        return;
    }
    // A read's last bit stays on the pin until the next leading edge: hosts sample after either edge.
    if (mWrite)
        WriteRegister(mAddress, value);
    mAddress = NextAddress(mAddress);
}

void QVRTCDS1305Emulator::Load(const uint8 image[kImageSize]) {
    using namespace rtcds1305_impl;
    m12Hour = (image[2] & 0x40) != 0;
    memcpy(mRegisters + 7, image + 7, sizeof mRegisters - 7);
    memcpy(mRAM, image + sizeof mRegisters, sizeof mRAM);
    // Must follow the copy above, which brings in the control register.
    mTime.SetRunning(!(mRegisters[kRegControl] & kControlEOSC));
}

void QVRTCDS1305Emulator::Save(uint8 image[kImageSize]) const {
    LatchTime(image);
    memcpy(image + 7, mRegisters + 7, sizeof mRegisters - 7);
    memcpy(image + sizeof mRegisters, mRAM, sizeof mRAM);
}

void QVRTCDS1305Emulator::DumpStatus(QVConsoleOutput& out) const {
    using namespace rtcds1305_impl;
    uint8 t[7];
    LatchTime(t);
    out("DS1305 real-time clock:");
    const QVRTCCalendar c = QVRTCSplitTime(mTime.GetTime());
    out("  Time:       %04d-%02u-%02u %02u:%02u:%02u (day %u, %s)", c.mYear, c.mMonth, c.mDay, c.mHour, c.mMinute,
        c.mSecond, t[3], m12Hour ? "12-hour mode" : "24-hour mode");
    out("  Alarm 0:    %02X %02X %02X %02X", mRegisters[7], mRegisters[8], mRegisters[9], mRegisters[10]);
    out("  Alarm 1:    %02X %02X %02X %02X", mRegisters[11], mRegisters[12], mRegisters[13], mRegisters[14]);
    const uint8 control = mRegisters[kRegControl];
    out("  Control:    $%02X (oscillator %s, write protect %s)", control, control & kControlEOSC ? "stopped" : "running",
        control & kControlWP ? "on" : "off");
    out("  Status:     $%02X", mRegisters[kRegStatus] & 0x03);
    out("  Trickle:    $%02X", mRegisters[kRegTrickle]);
    for (uint32 row = 0; row < sizeof mRAM; row += 16) {
        const uint8* p = mRAM + row;
        out("  RAM $%02X:    %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X", 0x20 + row,
            p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12], p[13], p[14], p[15]);
    }
}
