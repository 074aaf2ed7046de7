/*
 * Runs the serial protocol byte by byte as a small state machine. Transfer goes from instruction
 * to address to data, with OnInstruction choosing the next phase and OnData doing the reads and
 * gathering the writes. SRAM and control registers change as their bytes arrive, but time, EEPROM,
 * ID and STATUS writes wait in mLatched, mPage and mNewStatus until Reselect applies or drops
 * them. The owner must therefore call Reselect after each transaction, which also readies the chip
 * for the next instruction. mUnlockStep outlives Reselect because the unlock sequence spans
 * several transactions.
 */
#include "rtcmcp7951x.h"

#include <core/consoleoutput.h>

#include <cstring>

namespace rtcmcp7951x_impl {
constexpr uint8 kSRWRITE = 0x01;
constexpr uint8 kEEWRITE = 0x02;
constexpr uint8 kEEREAD = 0x03;
constexpr uint8 kEEWRDI = 0x04;
constexpr uint8 kSRREAD = 0x05;
constexpr uint8 kEEWREN = 0x06;
constexpr uint8 kWRITE = 0x12;
constexpr uint8 kREAD = 0x13;
constexpr uint8 kUNLOCK = 0x14;
constexpr uint8 kIDWRITE = 0x32;
constexpr uint8 kIDREAD = 0x33;
constexpr uint8 kCLRWDT = 0x44;
constexpr uint8 kCLRRAM = 0x54;

// The ID bytes live in mEEPROM above the 128 ordinary bytes. EEREAD and EEWRITE mask their address
// with $7F, so only the ID instructions reach them.
constexpr uint8 kIDBase = 0xF0;

// Register bits kept apart from the time.
constexpr uint8 kSecondsST = 0x80;
constexpr uint8 kHours12 = 0x40;
constexpr uint8 kHoursPM = 0x20;
constexpr uint8 kWeekdayOSCRUN = 0x20;
constexpr uint8 kWeekdayPWRFAIL = 0x10;
constexpr uint8 kWeekdayVBATEN = 0x08;
constexpr uint8 kMonthLPYR = 0x20;


// Sequential register access runs through the SRAM and starts over at $00; an address past the
// SRAM reads 0 and goes to $00 next.
uint8 NextRegister(uint8 address) { return address < 0x5F ? (uint8)(address + 1) : 0; }
}  // namespace rtcmcp7951x_impl

void QVRTCMCP7951XEmulator::Init() {
    memset(mRegisters, 0, sizeof mRegisters);
    memset(mEEPROM, 0, sizeof mEEPROM);
    memset(mEEPROM + rtcmcp7951x_impl::kIDBase, 0xFF, 8);
    mStatus = 0;
    mTime.Reset();
    mWeekdayShift = 0;
    // Has to agree with mTime, which Reset leaves running; otherwise ST would read 0 on a clock
    // that counts.
    mStart = true;
    m12Hour = false;
    mVbatEnable = false;
    mPowerFail = false;
    ColdReset();
}

// Writes gathered but not yet applied by Reselect are dropped, and a half-done unlock starts over.
void QVRTCMCP7951XEmulator::ColdReset() {
    mTimeWritten = false;
    mPhase = Phase::Instruction;
    mUnlockStep = 0;
    mPageMask = 0;
    mStatusPending = false;
}

void QVRTCMCP7951XEmulator::LatchTime(uint8 regs[8]) const {
    using namespace rtcmcp7951x_impl;
    const QVRTCCalendar c = QVRTCSplitTime(mTime.GetTime());
    // Hundredths of a second: 987 ms gives $98.
    regs[0] = QVRTCToBCD(c.mMillisecond / 10);
    regs[1] = (uint8)((mStart ? kSecondsST : 0) | QVRTCToBCD(c.mSecond));
    regs[2] = QVRTCToBCD(c.mMinute);
    if (m12Hour) {
        const uint32 h12 = c.mHour % 12 ? c.mHour % 12 : 12;
        regs[3] = (uint8)(kHours12 | (c.mHour >= 12 ? kHoursPM : 0) | QVRTCToBCD(h12));
    } else {
        regs[3] = QVRTCToBCD(c.mHour);
    }
    // OSCRUN shows whether mTime really runs, while ST shows the last value written; the two meet
    // again in CommitTime. The weekday is 1 to 7 and so stays clear of the flags, which start at
    // bit 3.
    regs[4] = (uint8)((mTime.IsRunning() ? kWeekdayOSCRUN : 0) | (mPowerFail ? kWeekdayPWRFAIL : 0) |
                      (mVbatEnable ? kWeekdayVBATEN : 0) | (QVRTCMod(c.mDays + 4 + mWeekdayShift, 7) + 1));
    regs[5] = QVRTCToBCD(c.mDay);
    regs[6] = (uint8)((QVRTCIsLeapYear(c.mYear) ? kMonthLPYR : 0) | QVRTCToBCD(c.mMonth));
    regs[7] = QVRTCToBCD((uint32)QVRTCMod(c.mYear, 100));
}

void QVRTCMCP7951XEmulator::CommitTime() {
    using namespace rtcmcp7951x_impl;
    const uint8* r = mLatched;
    // m12Hour matches the format of r[3] even if the hours were not written: LatchTime built the
    // byte from it, and a write to register 3 updates both. $72 gives 12 % 12 + 12 = 12, $52 gives
    // 0.
    const sint32 hour = m12Hour ? (sint32)(QVRTCFromBCD(r[3] & 0x1F) % 12 + (r[3] & kHoursPM ? 12 : 0))
                                : (sint32)QVRTCFromBCD(r[3] & 0x3F);
    const sint32 century = QVRTCSplitTime(mTime.GetTime()).mYear / 100 * 100;
    const sint64 ms = QVRTCJoinTime(century + (sint32)QVRTCFromBCD(r[7]), (sint32)QVRTCFromBCD(r[6] & 0x1F),
                                    (sint32)QVRTCFromBCD(r[5] & 0x3F), hour, (sint32)QVRTCFromBCD(r[2] & 0x7F),
                                    (sint32)QVRTCFromBCD(r[1] & 0x7F), (sint32)QVRTCFromBCD(r[0]) * 10);
    mTime.SetTime(ms);
    // Solves the weekday formula of LatchTime for the shift. On day 0, a Thursday, writing 1 gives
    // (0 - 4) mod 7 = 3, and reading gives (0 + 4 + 3) % 7 + 1 = 1. The mask strips the flag bits.
    mWeekdayShift = QVRTCMod((sint64)(r[4] & 7) - 1 - (QVRTCSplitTime(ms).mDays + 4), 7);
    // SetRunning carries the time just set across the change, so clearing ST freezes the clock at
    // the written time and setting it counts on from there.
    mTime.SetRunning(mStart);
}

// The time comes from the copy latched at the address byte, so a burst cannot see a carry halfway
// through.
uint8 QVRTCMCP7951XEmulator::ReadRegister(uint8 address) const {
    if (address < 8)
        return mLatched[address];
    return address < sizeof mRegisters ? mRegisters[address] : 0;
}

void QVRTCMCP7951XEmulator::WriteRegister(uint8 address, uint8 value) {
    using namespace rtcmcp7951x_impl;
    if (address >= sizeof mRegisters)
        return;
    if (address >= 8) {
        mRegisters[address] = value;
        return;
    }
    switch (address) {
        case 1:
            mStart = (value & kSecondsST) != 0;
            break;
        case 3:
            m12Hour = (value & kHours12) != 0;
            break;
        case 4:
            // OSCRUN is read-only; PWRFAIL can only be cleared.
            mVbatEnable = (value & kWeekdayVBATEN) != 0;
            // Writing 1 keeps the flag as it is, and writing 0 clears it.
            mPowerFail = mPowerFail && (value & kWeekdayPWRFAIL);
            break;
        default:
            break;
    }
    // The time lands when the transaction ends, so that a date written field by field is taken
    // whole (29 February written before the year).
    mLatched[address] = value;
    mTimeWritten = true;
}

// Reselect asks this when the write lands, with the protection bits of that moment. It is meant
// for addresses $00-$7F; ID writes skip it.
bool QVRTCMCP7951XEmulator::IsProtected(uint8 address) const {
    // BP1:BP0 = 01 protects $60-$7F, 10 $40-$7F, 11 the whole array.
    switch ((mStatus >> 2) & 3) {
        case 1: return address >= 0x60;
        case 2: return address >= 0x40;
        case 3: return true;
        default: return false;
    }
}

uint8 QVRTCMCP7951XEmulator::Transfer(uint8 value) {
    switch (mPhase) {
        case Phase::Instruction:
            OnInstruction(value);
            return 0xFF;

        case Phase::Unlock: {
            // mUnlockStep is 0 or 1 here, since OnInstruction restarts a finished sequence. Each
            // UNLOCK takes one key byte and ignores the rest, so $55 and $AA need a transaction
            // each; a wrong byte goes back to step 0.
            const uint8 expected = mUnlockStep == 0 ? 0x55 : 0xAA;
            mUnlockStep = value == expected ? (uint8)(mUnlockStep + 1) : 0;
            mPhase = Phase::Ignore;
            return 0xFF;
        }

        case Phase::Address:
            mAddress = value;
            mPhase = Phase::Data;
            if (mInstruction == rtcmcp7951x_impl::kREAD || mInstruction == rtcmcp7951x_impl::kWRITE) {
                LatchTime(mLatched);
            }
            return 0xFF;

        case Phase::Data:
            return OnData(value);

        case Phase::Ignore:
            break;
    }
    return 0xFF;
}

void QVRTCMCP7951XEmulator::OnInstruction(uint8 value) {
    using namespace rtcmcp7951x_impl;
    mInstruction = value;
    // The default for instructions without operands and unknown ones: further bytes are ignored
    // until Reselect.
    mPhase = Phase::Ignore;

    // An instruction other than the write enables or the next unlock step breaks the sequence.
    if (value != kUNLOCK && value != kEEWREN && value != kEEWRDI && value != kSRREAD && value != kIDWRITE)
        mUnlockStep = 0;

    switch (value) {
        case kEEREAD:
        case kEEWRITE:
        case kREAD:
        case kWRITE:
        case kIDREAD:
            mPhase = Phase::Address;
            break;
        case kIDWRITE:
            // Without the full unlock the phase stays Ignore, so no data is gathered. The unlock
            // is used up either way, and the next ID write needs a new sequence.
            if (mUnlockStep == 2)
                mPhase = Phase::Address;
            mUnlockStep = 0;
            break;
        case kSRREAD:
        case kSRWRITE:
            mPhase = Phase::Data;
            break;
        case kEEWREN:
            mStatus |= kStatusWEL;
            break;
        case kEEWRDI:
            mStatus &= (uint8)~kStatusWEL;
            break;
        case kUNLOCK:
            // An UNLOCK after a completed sequence begins a new one, which expects $55 again.
            if (mUnlockStep >= 2)
                mUnlockStep = 0;
            mPhase = Phase::Unlock;
            break;
        case kCLRRAM:
            // Clears the SRAM $20-$5F as soon as the instruction byte arrives, without waiting for
            // Reselect.
            memset(mRegisters + 0x20, 0, 0x40);
            break;
        case kCLRWDT:  // no watchdog on this part
        default:
            break;
    }
}

uint8 QVRTCMCP7951XEmulator::OnData(uint8 value) {
    using namespace rtcmcp7951x_impl;
    switch (mInstruction) {
        case kSRREAD:
            return mStatus;

        case kSRWRITE:
            // Only the first data byte counts. The write-enable latch is checked in Reselect, not
            // here.
            mNewStatus = value;
            mStatusPending = true;
            mPhase = Phase::Ignore;
            return 0xFF;

        case kREAD: {
            const uint8 v = ReadRegister(mAddress);
            mAddress = NextRegister(mAddress);
            return v;
        }

        case kWRITE:
            WriteRegister(mAddress, value);
            mAddress = NextRegister(mAddress);
            return 0xFF;

        case kEEREAD: {
            const uint8 v = mEEPROM[mAddress & 0x7F];
            mAddress = (uint8)((mAddress + 1) & 0x7F);
            return v;
        }

        case kIDREAD: {
            const uint8 v = mEEPROM[kIDBase | (mAddress & 7)];
            mAddress = (uint8)((mAddress + 1) & 7);
            return v;
        }

        case kEEWRITE:
        case kIDWRITE: {
            // Past the end of the 8-byte page the address wraps to its start.
            const bool id = mInstruction == kIDWRITE;
            const uint8 address = id ? (uint8)(kIDBase | (mAddress & 7)) : (uint8)(mAddress & 0x7F);
            // The first byte fixes the page, and the wrap below keeps later ones in it. Starting
            // at $1E, three bytes go to $1E, $1F and $18 with base $18 and mask bits 6, 7 and 0.
            // From the ninth byte on, earlier ones are overwritten.
            if (!mPageMask)
                mPageBase = (uint8)(address & ~7);
            mPage[address & 7] = value;
            mPageMask |= (uint8)(1 << (address & 7));
            mAddress = (uint8)((address & ~7) | ((address + 1) & 7));
            return 0xFF;
        }

        default:
            return 0xFF;
    }
}

void QVRTCMCP7951XEmulator::Reselect() {
    using namespace rtcmcp7951x_impl;
    if (mTimeWritten) {
        mTimeWritten = false;
        CommitTime();
    }
    // Without the latch the gathered page or STATUS byte is discarded below. The transaction that
    // sent EEWREN has neither pending, so the latch survives its own Reselect and serves the next
    // one.
    if (mStatus & kStatusWEL) {
        if (mPageMask) {
            // An ordinary page base is at most $78, so this value can only come from IDWRITE. The
            // test matters because IsProtected would report $F0 as protected under any
            // block-protect setting but 0.
            const bool id = mPageBase == kIDBase;
            for (uint32 i = 0; i < 8; ++i) {
                const uint8 address = (uint8)(mPageBase + i);
                // Bytes that were not sent keep their old contents.
                if ((mPageMask & (1 << i)) && (id || !IsProtected(address)))
                    mEEPROM[address] = mPage[i];
            }
            // The latch is used up even if block protection kept every byte from landing.
            mStatus &= (uint8)~kStatusWEL;
        } else if (mStatusPending) {
            // Keeping only the block-protect bits also clears the latch: a written $FF leaves $0C.
            mStatus = mNewStatus & kStatusBP;
        }
    }
    mPageMask = 0;
    mStatusPending = false;
    mPhase = Phase::Instruction;
}

void QVRTCMCP7951XEmulator::Load(const NVState& state) {
    using namespace rtcmcp7951x_impl;
    const uint8* b = state.mBytes;
    mStart = (b[1] & kSecondsST) != 0;
    m12Hour = (b[3] & kHours12) != 0;
    mVbatEnable = (b[4] & kWeekdayVBATEN) != 0;
    mPowerFail = (b[4] & kWeekdayPWRFAIL) != 0;
    memcpy(mRegisters + 8, b + 8, sizeof mRegisters - 8);
    memcpy(mEEPROM, b + kImageEEPROM, sizeof mEEPROM);
    // The write-enable latch is not restored, so a write after loading needs a fresh EEWREN.
    mStatus = b[kImageStatus] & kStatusBP;
    mTime.SetRunning(mStart);
}

void QVRTCMCP7951XEmulator::Save(NVState& state) const {
    uint8* b = state.mBytes;
    // The image is longer than its contents, so the bytes after STATUS, $161-$16F, must be zeroed
    // here.
    memset(b, 0, kImageSize);
    LatchTime(b);
    memcpy(b + 8, mRegisters + 8, sizeof mRegisters - 8);
    memcpy(b + kImageEEPROM, mEEPROM, sizeof mEEPROM);
    b[kImageStatus] = mStatus & kStatusBP;
}

void QVRTCMCP7951XEmulator::DumpStatus(QVConsoleOutput& out) const {
    uint8 t[8];
    LatchTime(t);
    out("MCP7951x real-time clock:");
    const QVRTCCalendar c = QVRTCSplitTime(mTime.GetTime());
    // The weekday register also holds flags, hence the mask on t[4].
    out("  Time:       %04d-%02u-%02u %02u:%02u:%02u.%02u (weekday %u, %s)", c.mYear, c.mMonth, c.mDay, c.mHour,
        c.mMinute, c.mSecond, c.mMillisecond / 10, t[4] & 7, m12Hour ? "12-hour mode" : "24-hour mode");
    out("  Oscillator: %s (ST %u, VBATEN %u, PWRFAIL %u)", mTime.IsRunning() ? "running" : "stopped", mStart ? 1 : 0,
        mVbatEnable ? 1 : 0, mPowerFail ? 1 : 0);
    out("  Control:    $%02X  OSCTRIM: $%02X", mRegisters[8], mRegisters[9]);
    out("  STATUS:     $%02X (block protect %u, write enable %s)", mStatus, (mStatus >> 2) & 3,
        mStatus & kStatusWEL ? "on" : "off");
    const uint8* id = mEEPROM + rtcmcp7951x_impl::kIDBase;
    out("  ID:         %02X %02X %02X %02X %02X %02X %02X %02X", id[0], id[1], id[2], id[3], id[4], id[5], id[6], id[7]);
    for (uint32 row = 0x20; row < sizeof mRegisters; row += 16) {
        const uint8* p = mRegisters + row;
        out("  SRAM $%02X:   %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X", row, p[0],
            p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12], p[13], p[14], p[15]);
    }
}
