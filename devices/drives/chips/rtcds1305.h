// A DS1305-type real-time clock on a three-wire SPI port: registers $00-$11 (time and date,
// two alarms, control, status, trickle charger) and 96 bytes of user RAM at $20-$7F. The first
// byte of a transfer is the address (bit 7 set: write), MSB first; data shifts out on the leading
// clock edge and in on the trailing one (CPHA 1), the clock polarity being the clock's level when
// chip enable rises. Bursts wrap $1F to $00 and $7F to $20. The time is the host's plus the offset
// the program set (QVRTCTime); the image does not keep it.
#pragma once

#include <base/types.h>
#include <devices/drives/chips/rtctime.h>

class QVConsoleOutput;

class QVRTCDS1305Emulator {
public:
    static constexpr uint32 kImageSize = 114;

    // Control register bits.
    static constexpr uint8 kControlEOSC = 0x80;  // set: oscillator stopped
    static constexpr uint8 kControlWP = 0x40;

    // Every register and the RAM zero, the oscillator running on the host's time.
    void Init();

    // Chip enable low, bit counter cleared, data out high.
    void ColdReset();

    void WriteState(bool chipEnable, bool serialClock, bool dataIn);
    bool ReadState() const { return mDataOut; }

    // Image: registers $00-$11, then RAM $20-$7F. Load ignores the time bytes $00-$06 except the
    // 12/24-hour mode bit; Save writes the present time there.
    void Load(const uint8 image[kImageSize]);
    void Save(uint8 image[kImageSize]) const;

    void DumpStatus(QVConsoleOutput& out) const;

    void SetHostTimeFn(QVRTCHostTimeFn fn) { mTime.SetHostTimeFn(std::move(fn)); }

    // The register as a read would give it, without side effects.
    uint8 DebugReadRegister(uint8 address) const;

private:
    void LatchTime(uint8 regs[7]) const;
    void CommitTime(const uint8 regs[7]);
    uint8 ReadRegister(uint8 address) const;
    void WriteRegister(uint8 address, uint8 value);
    void OnByte(uint8 value);
    static uint8 NextAddress(uint8 address);

    QVRTCTime mTime;
    sint32 mWeekdayShift = 0;  // the day register counts on its own from the program's setting
    bool m12Hour = false;

    uint8 mRegisters[0x12] = {};  // $07-$11 are stored here; $00-$06 come from the time
    uint8 mRAM[0x60] = {};

    bool mChipEnable = false;
    bool mClock = false;
    bool mIdleClock = false;  // the clock polarity taken at chip-enable rise
    bool mDataOut = true;
    bool mHaveAddress = false;
    bool mWrite = false;
    uint8 mAddress = 0;
    uint8 mShiftIn = 0;
    uint8 mShiftOut = 0xFF;
    uint32 mBitCount = 0;
    uint8 mLatched[7] = {};  // the time as of the transfer's start: a burst read is consistent
    bool mTimeWritten = false;
};
