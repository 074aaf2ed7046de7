/*
 * Keeps the register file of the CRT controller and derives timing, display and cursor data from
 * it on request. WriteByte masks and stores a value, then raises the timing or image flag, which
 * the owner collects through the two Check methods. The cursor is held as a precomputed scan-line
 * mask, which has to be rebuilt when R9, R10 or R11 changes or the blink phase moves. IsInVBLANK
 * and AccessTranspLatch keep no beam position but work it out from the cycle time passed in. Init
 * must come first, because until then the write masks are zero and writes are dropped.
 */
#include "crtc6845.h"

#include <cmath>
#include <cstring>

namespace crtc6845_impl {
// R0-R19 (R16-R17 are the light pen registers: read only, and no pen is attached).
constexpr uint8 kModel0Masks[20] = {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x1F, 0x7F, 0x7F, 0x03, 0x1F,
                                    0x7F, 0x1F, 0x3F, 0xFF, 0x3F, 0xFF, 0x00, 0x00, 0x00, 0x00};
constexpr uint32 kBlinkCycleFields = 32;
}  // namespace crtc6845_impl

void QVCRTCEmulator::Init(uint32 chipModel, float characterClockHz) {
    using namespace crtc6845_impl;
    mChipModel = chipModel == 1 ? 1 : 0;
    mCharacterClockHz = characterClockHz;
    std::memset(mWriteMasks, 0, sizeof mWriteMasks);
    // Registers past the end of the table keep mask 0, so writes to them are dropped and they read
    // as 0.
    std::memcpy(mWriteMasks, kModel0Masks, sizeof kModel0Masks);
    if (mChipModel == 1) {
        mWriteMasks[8] = 0xFF;
        mWriteMasks[18] = 0x3F;
        mWriteMasks[19] = 0xFF;
    }
    Reset();
}

void QVCRTCEmulator::Reset() {
    std::memset(mRegisters, 0, sizeof mRegisters);
    mBlinkFields = 0;
    UpdateCursorMask();
    mTimingChanged = true;
    mImageInvalidated = true;
}

void QVCRTCEmulator::WriteByte(uint8 reg, uint8 value) {
    reg &= 31;
    const uint8 stored = value & mWriteMasks[reg];
    const uint8 old = mRegisters[reg];
    // Compared after masking: a write that changes nothing but unimplemented bits raises no flag.
    if (stored == old)
        return;

    // Taken before the store: a write to R10 alters the picture unless the cursor is off both
    // before and after it.
    const bool wasOff = CursorOff();
    mRegisters[reg] = stored;
    if (reg <= 9)
        mTimingChanged = true;

    switch (reg) {
        case 12:
        case 13:
            mImageInvalidated = true;
            break;
        case 10:
            if (!(wasOff && CursorOff()))
                mImageInvalidated = true;
            break;
        case 11:
        case 14:
        case 15:
            if (!CursorOff())
                mImageInvalidated = true;
            break;
        default:
            break;
    }

    // The scan lines of the row bound the cursor's mask.
    if (reg == 9 || reg == 10 || reg == 11)
        UpdateCursorMask();
}

bool QVCRTCEmulator::CheckTimingChanged() {
    // Reading the flag clears it, so a second caller would miss the change.
    const bool changed = mTimingChanged;
    mTimingChanged = false;
    return changed;
}

bool QVCRTCEmulator::CheckImageInvalidated() {
    const bool invalidated = mImageInvalidated;
    mImageInvalidated = false;
    return invalidated;
}

QVCRTCEmulator::ScanRates QVCRTCEmulator::GetScanRates() const {
    ScanRates rates;
    // With a 1 MHz clock and R0 = 63 the line rate is 15625 Hz; R4 = 38, R9 = 7 and R5 = 0 give 39
    // * 8 = 312 lines and about 50.08 Hz.
    rates.mHorizontalHz = mCharacterClockHz / (float)(mRegisters[0] + 1);
    const uint32 linesPerFrame = (uint32)(mRegisters[4] + 1) * (uint32)(mRegisters[9] + 1) + mRegisters[5];
    rates.mVerticalHz = rates.mHorizontalHz / (float)linesPerFrame;
    return rates;
}

QVCRTCEmulator::DisplayInfo QVCRTCEmulator::GetDisplayInfo() const {
    DisplayInfo info;
    info.mStartAddr = ((uint32)mRegisters[12] << 8 | mRegisters[13]) & kAddressMask;
    info.mRows = mRegisters[6];
    info.mLinesPerRow = (uint32)(mRegisters[9] + 1) & 0xFF;
    info.mColumns = mRegisters[1];
    return info;
}

QVCRTCEmulator::CursorInfo QVCRTCEmulator::GetCursorInfo() const {
    CursorInfo info;
    info.mLineMask = mCursorMask;
    const uint32 start = ((uint32)mRegisters[12] << 8 | mRegisters[13]) & kAddressMask;
    const uint32 cursor = ((uint32)mRegisters[14] << 8 | mRegisters[15]) & kAddressMask;
    // The difference wraps at 16K: start $3FF0 and cursor $0010 give offset $20, which with 40
    // columns is row 0, column 32.
    const uint32 offset = (cursor - start) & kAddressMask;
    const uint32 columns = mRegisters[1];
    if (columns == 0) {
        info.mRow = offset;
        info.mColumn = offset;
    } else {
        info.mRow = offset / columns;
        info.mColumn = offset % columns;
    }
    return info;
}

void QVCRTCEmulator::Advance(float seconds) {
    if (seconds > 0) {
        const double fields = (double)seconds * (double)GetScanRates().mVerticalHz;
        // Both blink periods, 16 and 32, divide the 32-field cycle, so wrapping here does not
        // shift the phase.
        mBlinkFields = std::fmod(mBlinkFields + fields, (double)crtc6845_impl::kBlinkCycleFields);
    }
    UpdateCursorMask();
}

void QVCRTCEmulator::UpdateCursorMask() {
    uint32 mask = 0;
    const uint32 mode = mRegisters[10] >> 5 & 3;
    bool visible = mode == 0;
    if (mode >= 2) {
        // Blinking: on for the first half of a 16- or 32-field period.
        const uint32 period = mode == 2 ? 16 : 32;
        const uint32 field = (uint32)mBlinkFields % period;
        visible = field < period / 2;
    }
    if (visible) {
        const uint32 first = mRegisters[10] & 0x1F;
        const uint32 last = mRegisters[11] & 0x1F;
        const uint32 lastLine = mRegisters[9] & 0x1F;
        for (uint32 j = 0; j <= lastLine; ++j) {
            const bool on = first <= last ? (j >= first && j <= last) : (j >= first || j <= last);
            if (on)
                mask |= 1u << j;
        }
    }
    if (mask != mCursorMask) {
        mCursorMask = mask;
        mImageInvalidated = true;
    }
}

bool QVCRTCEmulator::IsInVBLANK(uint64 t) const {
    const uint64 lineCycles = (uint64)mRegisters[0] + 1;
    const uint64 frameLines = (uint64)(mRegisters[4] + 1) * (uint64)(mRegisters[9] + 1) + mRegisters[5];
    const uint64 line = t % (lineCycles * frameLines) / lineCycles;
    return line >= (uint64)(mRegisters[9] + 1) * mRegisters[6];
}

uint64 QVCRTCEmulator::AccessTranspLatch(uint64 t) const {
    const uint64 lineCycles = (uint64)mRegisters[0] + 1;
    const uint64 frameLines = (uint64)(mRegisters[4] + 1) * (uint64)(mRegisters[9] + 1) + mRegisters[5];
    const uint64 displayedLines = (uint64)(mRegisters[9] + 1) * mRegisters[6];
    const uint64 pos = t % (lineCycles * frameLines);
    const uint64 line = pos / lineCycles;
    const uint64 h = pos % lineCycles;
    const uint64 columns = mRegisters[1];

    // With 64 cycles per line and 40 columns, an access at h = 10 of a displayed line completes at
    // t + 34.
    if (line < displayedLines && h < columns)
        return t + (columns - h) + 4;

    const bool nextDisplayed = line + 1 < displayedLines || line + 1 == frameLines;
    if (nextDisplayed) {
        if (h + 2 == lineCycles)
            return t + 3;
        if (h + 1 == lineCycles)
            return t + columns + 5;
    }
    return t + 4;
}

void QVCRTCEmulator::IncrementTranspAccessAddr() {
    // Stores past WriteByte, so no flag is raised; $3FFF steps to 0.
    const uint32 addr = (GetTranspAccessAddr() + 1) & kAddressMask;
    mRegisters[18] = (uint8)(addr >> 8);
    mRegisters[19] = (uint8)addr;
}
