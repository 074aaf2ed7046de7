// A 6845-type CRT controller: 32 registers behind a 5-bit index, the character-clock timing chain
// (scan rates, vertical blank), the blinking cursor and, on model 1, the 14-bit update address of
// transparent memory access (R18:R19). Model 0 is the plain controller; model 1 also makes all
// eight bits of R8 writable. The controller keeps two flags for its owner: the timing changed
// (R0-R9) and the image invalidated (display start, cursor shape or position, a blink step).
//
// Cursor registers: R10 bits 6-5 select steady (00), off (01), blinking every 16 fields (10) or
// every 32 fields (11); R10 bits 4-0 and R11 are the first and last scan lines of the cursor;
// R14:R15 its address. A first line past the last wraps: the cursor covers the first line to the
// end of the character row and the start of the row to the last line.
#pragma once

#include <base/types.h>

class QVCRTCEmulator {
public:
    static constexpr uint32 kRegisterCount = 32;
    static constexpr uint32 kAddressMask = 0x3FFF;

    struct ScanRates {
        float mHorizontalHz = 0;
        float mVerticalHz = 0;
    };

    struct DisplayInfo {
        uint32 mStartAddr = 0;     // R12:R13
        uint32 mRows = 0;          // R6
        uint32 mLinesPerRow = 0;   // (R9 + 1) & 0xFF
        uint32 mColumns = 0;       // R1
    };

    // Bit j of mLineMask: scan line j of the cursor's character row shows the cursor; 0 when no
    // cursor is visible. Row and column are counted from the display start (beyond the screen
    // when the cursor lies outside it).
    struct CursorInfo {
        uint32 mLineMask = 0;
        uint32 mRow = 0;
        uint32 mColumn = 0;
    };

    // Model 0 or 1 (anything else is taken as 0); the clock is the character clock in Hz.
    void Init(uint32 chipModel, float characterClockHz);
    void Reset();

    uint8 ReadByte(uint8 reg) const { return mRegisters[reg & 31]; }
    uint8 DebugReadByte(uint8 reg) const { return mRegisters[reg & 31]; }
    void WriteByte(uint8 reg, uint8 value);

    bool CheckTimingChanged();
    bool CheckImageInvalidated();

    // For owners whose own state feeds the picture (a changed video-memory byte).
    void InvalidateImage() { mImageInvalidated = true; }

    ScanRates GetScanRates() const;
    DisplayInfo GetDisplayInfo() const;
    CursorInfo GetCursorInfo() const;

    // Moves the blink phase on by the fields that pass in the given time and recomputes the cursor.
    void Advance(float seconds);

    // One machine cycle per character clock, time 0 at the top of a frame.
    bool IsInVBLANK(uint64 t) const;

    // The cycle time at which a transparent access started at t completes: the controller takes
    // the memory in the first free character slot outside the displayed part of the line.
    uint64 AccessTranspLatch(uint64 t) const;

    uint32 GetTranspAccessAddr() const { return ((uint32)mRegisters[18] << 8 | mRegisters[19]) & kAddressMask; }
    void IncrementTranspAccessAddr();

private:
    bool CursorOff() const { return (mRegisters[10] & 0x60) == 0x20; }
    void UpdateCursorMask();

    uint32 mChipModel = 0;
    float mCharacterClockHz = 0;
    uint8 mRegisters[kRegisterCount] = {};
    uint8 mWriteMasks[kRegisterCount] = {};

    bool mTimingChanged = true;
    bool mImageInvalidated = true;

    double mBlinkFields = 0;   // fields since the blink cycle began, below 32
    uint32 mCursorMask = 0;
};
