// The XEP80's command handlers: one per record of the command table.
#include "xep80emulator.h"

#include <core/logchannel.h>

#include <cstring>
#include <iterator>

// Codes 0x00-0x4F are the column itself. Storing it as already reported means the next SendCursor
// does not count it as a change made on this side.
void QVXEP80Emulator::OnCmdSetCursorHPos(uint8 code) {
    mX = code;
    mLastReportedX = mX;
    UpdateCursorAddr();
}

// Replaces the high nibble and keeps the low one, so it has to follow the plain command: 0x05 and
// then 0x59 reach column 0x95.
void QVXEP80Emulator::OnCmdSetCursorHPosHi(uint8 code) {
    mX = (uint8)((code & 0x0F) * 16 + (mX & 0x0F));
    mLastReportedX = mX;
    UpdateCursorAddr();
}

// Clears the high nibble, so a margin above 15 needs this command first and the high nibble
// command second.
void QVXEP80Emulator::OnCmdSetLeftMarginLo(uint8 code) { mLeftMargin = code & 0x0F; }

void QVXEP80Emulator::OnCmdSetLeftMarginHi(uint8 code) {
    mLeftMargin = (uint8)((code & 0x0F) * 16 + (mLeftMargin & 0x0F));
}

// Codes 0x80-0x98 select rows 0 to 24; row 24 is the one below the scrolling text.
void QVXEP80Emulator::OnCmdSetCursorVPos(uint8 code) {
    mY = (uint8)(code - 0x80);
    mLastReportedY = mY;
    UpdateCursorAddr();
}

void QVXEP80Emulator::OnCmdSetGraphics(uint8) { SetGraphicsMode60Hz(); }

void QVXEP80Emulator::OnCmdModifyGraphics50Hz(uint8) { SetGraphicsMode50Hz(); }

// The low command alone covers columns 64 to 79. Others need the high nibble afterwards: 0xA7 and
// then 0xB2 give 0x27, column 39.
void QVXEP80Emulator::OnCmdSetRightMarginLo(uint8 code) { mRightMargin = (uint8)(0x40 + (code & 0x0F)); }

void QVXEP80Emulator::OnCmdSetRightMarginHi(uint8 code) {
    mRightMargin = (uint8)((code & 0x0F) * 16 + (mRightMargin & 0x0F));
}

void QVXEP80Emulator::OnCmdReadCharAndAdvance(uint8) {
    // The character is queued before the cursor moves; SendCursor(1) then adds the new position
    // behind it in the same reply.
    mXmitQueue[0] = mVRAM[(mRowPtrs[mY] & 0x1F) * 256 + mX];
    if (mX == mRightMargin) {
        mX = mLeftMargin;
        // Row 23 wraps to the top without scrolling, and row 24 stays where it is.
        if (mY < 23)
            ++mY;
        else if (mY == 23)
            mY = 0;
    } else {
        ++mX;
    }
    UpdateCursorAddr();
    Invalidate();
    SendCursor(1);
}

void QVXEP80Emulator::OnCmdRequestCursorHPos(uint8) { SendReply(mX); }

void QVXEP80Emulator::OnCmdMasterReset(uint8) {
    SoftReset();
    SendReply(0x01);
}

void QVXEP80Emulator::OnCmdPrinterPortStatus(uint8) { SendReply(0x01); }

void QVXEP80Emulator::OnCmdFillPrevChar(uint8) {
    // The bits are reversed as OnChar does for graphics bytes, so the fill matches what was drawn.
    // It covers the whole of mVRAM, including the tab stops at 0x1900.
    std::memset(mVRAM, ReverseBits(mLastChar), sizeof mVRAM);
    Invalidate();
    SendReply(0x01);
}

void QVXEP80Emulator::OnCmdFillSpace(uint8) {
    std::memset(mVRAM, 0x20, sizeof mVRAM);
    Invalidate();
    SendReply(0x01);
}

void QVXEP80Emulator::OnCmdFillEOL(uint8) {
    std::memset(mVRAM, 0x9B, sizeof mVRAM);
    Invalidate();
    SendReply(0x01);
}

void QVXEP80Emulator::OnCmdReadChar(uint8) { SendReply(mVRAM[mCurs & 0x1FFF]); }

void QVXEP80Emulator::OnCmdReadTimerCounter(uint8) { SendReply(mbGraphicsMode ? 3 : 0); }

void QVXEP80Emulator::OnCmdClearListFlag(uint8) { mbListMode = false; }

void QVXEP80Emulator::OnCmdSetListFlag(uint8) { mbListMode = true; }

void QVXEP80Emulator::OnCmdSetNormalMode(uint8) {
    mbBurstMode = false;
    mbPrinterMode = false;
}

// In burst mode OnChar answers a character by raising the line instead of sending the cursor
// position.
void QVXEP80Emulator::OnCmdSetBurstMode(uint8) {
    mbBurstMode = true;
    mbPrinterMode = false;
}

// The set number, 0 to 2, goes into bits 5-6 of the row pointers: with code 0xD5, pointer 0x05
// becomes 0x25. Text lookups use the low five bits, so the rows still address the same characters.
void QVXEP80Emulator::OnCmdSetCharSet(uint8 code) {
    const uint8 n = (uint8)(code - 0xD4);
    mCharSet = n;
    mbInternalCharSet = n == 2;
    for (uint8& p : mRowPtrs)
        p = (uint8)((p & 0x9F) + n * 32);
    uint8 status = (uint8)(mSrow >> 8);
    status = (uint8)((status & 0x9F) + n * 32);
    // The status row address gets the same bits in its high byte, and its low byte becomes zero.
    mSrow = (uint16)(status * 256);
    mbActiveFontDirty = true;
    Invalidate();
}

void QVXEP80Emulator::OnCmdSetText50Hz(uint8) { SetTextMode50Hz(); }

void QVXEP80Emulator::OnCmdCursorOff(uint8) {
    if (mbCursorEnabled) {
        mbCursorEnabled = false;
        mbCursorBlink = false;
        Invalidate();
    }
}

void QVXEP80Emulator::OnCmdCursorOn(uint8) {
    if (!mbCursorEnabled || mbCursorBlink) {
        mbCursorEnabled = true;
        mbCursorBlink = false;
        Invalidate();
    }
}

void QVXEP80Emulator::OnCmdCursorOnBlink(uint8) {
    if (!(mbCursorEnabled && mbCursorBlink)) {
        mbCursorEnabled = true;
        mbCursorBlink = true;
        Invalidate();
    }
}

void QVXEP80Emulator::OnCmdMoveToLogicalStart(uint8) {
    // A row without 0x9B at the right margin runs on into the next one, so the cursor climbs until
    // the row above ends its own logical line.
    while (mY > 0 && mVRAM[(mRowPtrs[mY - 1] & 0x1F) * 256 + mRightMargin] != 0x9B)
        --mY;
}

void QVXEP80Emulator::OnCmdSetScrollX(uint8) {
    if (mScrollX != mX) {
        mScrollX = mX;
        Invalidate();
    }
}

void QVXEP80Emulator::OnCmdSetPrinterOutput(uint8) {
    mbPrinterMode = true;
    mbBurstMode = true;
}

void QVXEP80Emulator::OnCmdSetReverseVideo(uint8 code) {
    const bool reverse = code == 0xDF;
    if (reverse != mbReverseVideo) {
        mbReverseVideo = reverse;
        // OnCmdWriteVCR takes the flag from bit 3, so the bit and the flag must change together.
        mVCR = (uint8)((mVCR & ~0x08) | (reverse ? 0x08 : 0));
        Invalidate();
    }
}

// Moves the last character aside as the first operand, so that a second character can follow
// before the command that uses both.
void QVXEP80Emulator::OnCmdSetExtraByte(uint8) { mExtraByte = mLastChar; }

void QVXEP80Emulator::OnCmdSetCursorAddr(uint8) { mCurs = AddressOperand(); }

void QVXEP80Emulator::OnCmdWriteByte(uint8) { mVRAM[mCurs & 0x1FFF] = mLastChar; }

void QVXEP80Emulator::OnCmdWriteInternalByte(uint8) {
    // The extra byte selects the register and the last character is its value. 0x20 to 0x38 are
    // the 25 row pointers, so 0x21 sets row 1; other numbers change nothing on screen.
    const uint8 reg = mExtraByte & 0x3F;
    if (reg >= 0x20 && reg <= 0x38) {
        mRowPtrs[reg - 0x20] = mLastChar;
        Invalidate();
    }
    mExtraByte = mLastChar;
}

void QVXEP80Emulator::SetAddress(uint16& addr) {
    const uint16 v = AddressOperand();
    if (addr != v) {
        addr = v;
        Invalidate();
    }
}

void QVXEP80Emulator::OnCmdSetHomeAddr(uint8) { SetAddress(mHome); }

void QVXEP80Emulator::OnCmdWriteVCR(uint8) {
    const uint8 changed = mVCR ^ mLastChar;
    mVCR = mLastChar;
    // Bit 1 is inverted: set means a steady cursor, as in the reset value 0x06.
    mbCursorBlink = !(mVCR & 0x02);
    mbReverseVideo = (mVCR & 0x08) != 0;
    if (changed & 0x09)
        Invalidate();
}

void QVXEP80Emulator::OnCmdSetBeginAddr(uint8) { SetAddress(mBegd); }

void QVXEP80Emulator::OnCmdSetEndAddr(uint8) { SetAddress(mEndd); }

void QVXEP80Emulator::OnCmdSetStatusAddr(uint8) { SetAddress(mSrow); }

void QVXEP80Emulator::OnCmdSetAttrLatch(uint8 code) {
    uint8& latch = code == 0xF4 ? mAttrLatchA : mAttrLatchB;
    if (latch != mLastChar) {
        latch = mLastChar;
        mbActiveFontDirty = true;
        Invalidate();
    }
}

void QVXEP80Emulator::OnCmdSetTCP(uint8) { mTCP = mLastChar & 0x0F; }

void QVXEP80Emulator::OnCmdWriteTCP(uint8) {
    WriteTimingChain(mTCP, mLastChar);
    // The index moves on after a write and wraps from 15 to 0, so a run of registers needs one set
    // command.
    mTCP = (uint8)((mTCP + 1) & 0x0F);
}

void QVXEP80Emulator::OnCmdSetBaudRate(uint8) {
    // The divisor must have been moved to the extra byte first: character 0x05, a set-extra
    // command, character 0x90, then this command restores the power-on rate.
    mPSR = mLastChar;
    mBaud = mExtraByte;
    RecomputeBaudRate();
    g_QVLCXEPCmd("Baud rate now set to %u cycles/bit receive, %.1f cycles/bit transmit\n", mRecvPeriod,
                 mXmitPeriod256 / 256.0);
}

void QVXEP80Emulator::OnCmdSetUMX(uint8) {
    mUMX = mLastChar;
    RecomputeBaudRate();
    g_QVLCXEPCmd("Baud rate now set to %u cycles/bit receive, %.1f cycles/bit transmit\n", mRecvPeriod,
                 mXmitPeriod256 / 256.0);
}
