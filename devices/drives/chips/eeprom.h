// A 25AA020A-type serial EEPROM: 256 bytes behind an SPI port (modes 0 and 3: data in is sampled
// on the rising clock edge, data out changes on the falling one). Instructions READ, WRITE (16-byte
// pages), WREN, WRDI, RDSR and WRSR with the write-enable latch and the block-protect bits. The
// write cycle is not timed: a WRITE or WRSR takes effect when the chip is deselected.
#pragma once

#include <base/types.h>

class QVEEPROMEmulator {
public:
    static constexpr uint32 kSize = 256;
    static constexpr uint32 kPageSize = 16;

    // Status register bits.
    static constexpr uint8 kStatusWEL = 0x02;
    static constexpr uint8 kStatusBP0 = 0x04;
    static constexpr uint8 kStatusBP1 = 0x08;

    // Erased array ($FF), no protection, serial logic idle.
    void Init();

    // The power-up state of the serial logic and the write-enable latch; the array and the
    // block-protect bits are non-volatile.
    void ColdReset();

    // select is the chip-select line asserted (the pin is active low).
    void WriteState(bool select, bool clock, bool dataIn);

    // The data-out pin; it floats high while the chip is not driving it.
    bool ReadState() const { return mDataOut; }

    uint8* GetMemory() { return mMemory; }
    const uint8* GetMemory() const { return mMemory; }
    uint8 GetStatus() const { return mStatus; }

private:
    enum class Phase : uint8 { Instruction, Address, ReadData, WriteData, ReadStatus, WriteStatus, Ignore };

    void OnByte(uint8 value);
    void OnDeselect();
    bool IsProtected(uint32 address) const;

    uint8 mMemory[kSize] = {};
    uint8 mStatus = 0;

    bool mSelected = false;
    bool mClock = false;
    bool mDataOut = true;
    Phase mPhase = Phase::Instruction;
    uint8 mInstruction = 0;
    uint8 mShiftIn = 0;
    uint8 mShiftOut = 0xFF;
    uint32 mBitCount = 0;       // bits of the current byte shifted in
    bool mOutputPending = false;  // a byte to send from the next falling edge
    uint8 mAddress = 0;

    // The pending write: the page buffer, which of its bytes were written, and a new status.
    uint8 mPage[kPageSize] = {};
    uint16 mPageMask = 0;
    uint8 mPageBase = 0;
    bool mStatusPending = false;
    uint8 mNewStatus = 0;
};
