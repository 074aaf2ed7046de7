// An MCP7951x-type SPI real-time clock: RTCC registers $00-$1F and 64 bytes of SRAM ($20-$5F),
// 128 bytes of EEPROM (8-byte pages, the write-enable latch and block protection in STATUS) and
// eight protected ID bytes at $F0-$F7 that take writes only after the UNLOCK $55, UNLOCK $AA
// sequence. The owner moves whole bytes (Transfer) and ends a transaction (Reselect), which is
// when EEPROM, ID and STATUS writes land. The time is the host's plus the offset the program set
// (QVRTCTime); the image does not keep it.
#pragma once

#include <base/types.h>
#include <devices/drives/chips/rtctime.h>

class QVConsoleOutput;

class QVRTCMCP7951XEmulator {
public:
    static constexpr uint32 kImageSize = 368;

    // Image layout: registers and SRAM $00-$5F, the 256-byte EEPROM address space, STATUS, zeros.
    struct NVState {
        uint8 mBytes[kImageSize];
    };
    static constexpr uint32 kImageEEPROM = 0x60;
    static constexpr uint32 kImageStatus = 0x160;

    static constexpr uint8 kStatusWEL = 0x02;
    static constexpr uint8 kStatusBP = 0x0C;

    // Registers, SRAM and EEPROM cleared, the ID bytes $FF, the oscillator running on the host's
    // time (the chip itself powers up with it stopped; the emulator starts it for the user).
    void Init();

    // The serial logic only; time, memories and STATUS stay.
    void ColdReset();

    // One byte each way: the byte sent and the byte the chip drives back ($FF while it does not).
    uint8 Transfer(uint8 value);

    // Chip select goes high: the transaction ends and a pending write lands.
    void Reselect();

    // Load ignores the time bytes $00-$07 except their control bits (ST, 12-hour mode, VBATEN,
    // PWRFAIL); Save writes the present time there. STATUS keeps its block-protect bits only.
    void Load(const NVState& state);
    void Save(NVState& state) const;

    void DumpStatus(QVConsoleOutput& out) const;

    void SetHostTimeFn(QVRTCHostTimeFn fn) { mTime.SetHostTimeFn(std::move(fn)); }

private:
    enum class Phase : uint8 { Instruction, Address, Data, Unlock, Ignore };

    void LatchTime(uint8 regs[8]) const;
    void CommitTime();
    uint8 ReadRegister(uint8 address) const;
    void WriteRegister(uint8 address, uint8 value);
    void OnInstruction(uint8 value);
    uint8 OnData(uint8 value);
    bool IsProtected(uint8 address) const;

    QVRTCTime mTime;
    sint32 mWeekdayShift = 0;
    bool mStart = true;      // ST
    bool m12Hour = false;
    bool mVbatEnable = false;
    bool mPowerFail = false;

    uint8 mRegisters[0x60] = {};  // $08-$5F as stored; $00-$07 come from the time
    uint8 mEEPROM[256] = {};
    uint8 mStatus = 0;

    Phase mPhase = Phase::Instruction;
    uint8 mInstruction = 0;
    uint8 mAddress = 0;
    uint8 mUnlockStep = 0;  // 2: the ID bytes take the next IDWRITE
    uint8 mLatched[8] = {};
    bool mTimeWritten = false;

    // The pending EEPROM, ID or STATUS write.
    uint8 mPage[8] = {};
    uint8 mPageMask = 0;
    uint8 mPageBase = 0;
    bool mStatusPending = false;
    uint8 mNewStatus = 0;
};
