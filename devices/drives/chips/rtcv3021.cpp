/*
 * Takes one bit per access through a small state machine: four bits build an address, which either
 * runs a copy command at once or opens an eight-bit data transfer on that register. ReadBit and
 * WriteBit share the address, data and bit counters, so the order of accesses alone decides what a
 * bit means. ClockToRAM and RAMToClock are the link between the BCD registers and the running
 * time, and data writes reach the clock only through the latter.
 */
#include "rtcv3021.h"

#include <cstring>

namespace rtcv3021_impl {
constexpr uint8 kCommandRAMToClock = 0x0E;
constexpr uint8 kCommandClockToRAM = 0x0F;


// Monday = 0 (1970-01-01 was a Thursday).
sint32 WeekdayFromMonday(sint64 days) { return QVRTCMod(days + 3, 7); }

// The week of the year counted from its first Monday (the days before it are week 0).
sint32 WeekOfYear(const QVRTCCalendar& c) {
    const sint64 yday = c.mDays - QVRTCSplitTime(QVRTCJoinTime(c.mYear, 1, 1, 0, 0, 0, 0)).mDays;
    // With 1 January on a Monday this gives (0 + 7 - 0) / 7 = 1; on a Sunday, (0 + 7 - 6) / 7 = 0.
    return (sint32)((yday + 7 - WeekdayFromMonday(c.mDays)) / 7);
}
}  // namespace rtcv3021_impl

bool QVRTCV3021Emulator::DebugReadBit() const {
    if (!mDataPhase)
        return true;
    // Addresses past the image still take a full transfer, but their bits read as 0.
    return mAddress < kImageSize && (mRegisters[mAddress] >> mBitCount & 1) != 0;
}

bool QVRTCV3021Emulator::ReadBit() {
    const bool bit = DebugReadBit();
    if (!mDataPhase) {
        // Four reads from an idle start build $F and so run ClockToRAM.
        ShiftAddressBit(true);
        return bit;
    }
    mData |= (uint8)(bit ? 1 << mBitCount : 0);
    if (++mBitCount == 8)
        EndData();
    return bit;
}

void QVRTCV3021Emulator::WriteBit(bool bit) {
    if (!mDataPhase) {
        ShiftAddressBit(bit);
        return;
    }
    mData |= (uint8)(bit ? 1 << mBitCount : 0);
    ++mWrittenBits;
    if (++mBitCount == 8)
        EndData();
}

void QVRTCV3021Emulator::ShiftAddressBit(bool bit) {
    using namespace rtcv3021_impl;
    mAddress |= (uint8)(bit ? 1 << mBitCount : 0);
    if (++mBitCount < 4)
        return;
    mBitCount = 0;
    if (mAddress == kCommandRAMToClock) {
        RAMToClock();
    } else if (mAddress == kCommandClockToRAM) {
        ClockToRAM();
    } else {
        mDataPhase = true;
        mData = 0;
        mWrittenBits = 0;
        return;
    }
    // Bits are ORed in, so the address must be 0 before the next one starts.
    mAddress = 0;
}

void QVRTCV3021Emulator::EndData() {
    // Only a byte written whole stores; a read (or a mix) leaves the register as it was.
    if (mWrittenBits == 8 && mAddress < kImageSize) {
        mRegisters[mAddress] = mData;
        mSaved[mAddress] = mData;
    }
    mDataPhase = false;
    mAddress = 0;
    mBitCount = 0;
}

void QVRTCV3021Emulator::ClockToRAM() {
    using namespace rtcv3021_impl;
    const QVRTCCalendar c = QVRTCSplitTime(mTime.GetTime());
    // Only the working registers change here; mSaved keeps the last written bytes.
    mRegisters[2] = QVRTCToBCD(c.mSecond);
    mRegisters[3] = QVRTCToBCD(c.mMinute);
    mRegisters[4] = QVRTCToBCD(c.mHour);
    mRegisters[5] = QVRTCToBCD(c.mDay);
    mRegisters[6] = QVRTCToBCD(c.mMonth);
    mRegisters[7] = QVRTCToBCD((uint32)QVRTCMod(c.mYear, 100));
    mRegisters[8] = (uint8)(QVRTCMod(WeekdayFromMonday(c.mDays) + mWeekdayShift, 7) + 1);
    mRegisters[9] = QVRTCToBCD((uint32)QVRTCMod(WeekOfYear(c) + mWeekShift, 53));
}

void QVRTCV3021Emulator::RAMToClock() {
    using namespace rtcv3021_impl;
    // The registers hold two year digits, so the century comes from the clock before it is set: in
    // 2024, $31 means 2031.
    const sint32 century = QVRTCSplitTime(mTime.GetTime()).mYear / 100 * 100;
    const sint64 ms =
        QVRTCJoinTime(century + (sint32)QVRTCFromBCD(mRegisters[7]), (sint32)QVRTCFromBCD(mRegisters[6] & 0x1F),
                      (sint32)QVRTCFromBCD(mRegisters[5] & 0x3F), (sint32)QVRTCFromBCD(mRegisters[4] & 0x3F),
                      (sint32)QVRTCFromBCD(mRegisters[3] & 0x7F), (sint32)QVRTCFromBCD(mRegisters[2] & 0x7F), 0);
    mTime.SetTime(ms);

    // Weekday and week number are counters of their own: they keep what the program set.
    const QVRTCCalendar c = QVRTCSplitTime(ms);
    // A register value of 3 on a Monday gives shift 3 - 1 - 0 = 2, and ClockToRAM then returns (0
    // + 2) % 7 + 1 = 3.
    mWeekdayShift = QVRTCMod((sint64)(mRegisters[8] & 7) - 1 - WeekdayFromMonday(c.mDays), 7);
    mWeekShift = QVRTCMod((sint64)QVRTCFromBCD(mRegisters[9]) - WeekOfYear(c), 53);
}

void QVRTCV3021Emulator::Save(uint8 state[kImageSize], bool savedCopy) const {
    memcpy(state, savedCopy ? mSaved : mRegisters, kImageSize);
}

void QVRTCV3021Emulator::Load(const uint8 state[kImageSize]) {
    memcpy(mRegisters, state, kImageSize);
    memcpy(mSaved, state, kImageSize);
}

void QVRTCV3021Emulator::Restore() { memcpy(mRegisters, mSaved, kImageSize); }
