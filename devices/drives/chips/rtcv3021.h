// A V3021-type real-time clock on a one-bit serial line. Each access moves one bit, LSB first: four
// address bits, then eight data bits read from or written to RAM registers 0-9 (0-1 control and
// status, 2-9 seconds, minutes, hours, date, month, year, weekday, week number, all BCD). Address
// $E copies the RAM into the clock, $F the clock into the RAM; neither takes data bits. The clock
// runs on the host's time plus the offset the program set (QVRTCTime). Next to the working RAM the
// chip object keeps a saved copy that every completed data write also updates, for owners that
// guard the user's last setting against programs that scribble on the clock.
#pragma once

#include <base/types.h>
#include <devices/drives/chips/rtctime.h>

class QVRTCV3021Emulator {
public:
    static constexpr uint32 kImageSize = 10;

    // A read access: the next data bit. Outside a data transfer the line floats high and the
    // chip takes the access as an address bit of 1, so a run of reads brings it back in step
    // (a guess at the pin's behaviour).
    bool ReadBit();
    bool DebugReadBit() const;
    void WriteBit(bool bit);

    // The working registers, or the saved copy, as the 10-byte image.
    void Save(uint8 state[kImageSize], bool savedCopy) const;

    // Sets both the working registers and the saved copy; the running time is not in the image.
    void Load(const uint8 state[kImageSize]);

    // The saved copy back into the working registers.
    void Restore();

    void SetHostTimeFn(QVRTCHostTimeFn fn) { mTime.SetHostTimeFn(std::move(fn)); }

private:
    void ShiftAddressBit(bool bit);
    void EndData();
    void ClockToRAM();
    void RAMToClock();

    QVRTCTime mTime;
    sint32 mWeekdayShift = 0;
    sint32 mWeekShift = 0;

    uint8 mRegisters[kImageSize] = {};
    uint8 mSaved[kImageSize] = {};

    bool mDataPhase = false;
    uint8 mAddress = 0;
    uint8 mData = 0;
    uint32 mBitCount = 0;
    uint32 mWrittenBits = 0;
};
