// The XEP80's serial link, its replies and its command set.
#include "xep80emulator.h"

#include <core/logchannel.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

QVLogChannel g_QVLCXEPData(false, 0, "XEPDATA", "XEP80 Data Transfer");
QVLogChannel g_QVLCXEPCmd(false, 0, "XEPCMD", "XEP80 Commands");
// The comma expression registers both channels during static initialisation; the variable exists
// only to make that happen.
static const bool sXEPLogRegistered =
    (QVLogRegisterChannel(&g_QVLCXEPData), QVLogRegisterChannel(&g_QVLCXEPCmd), true);

namespace {

using X = QVXEP80Emulator;

}  // namespace

// Code ranges with their handlers. Records must stay in ascending order without overlaps, since
// FindCommand does a binary search. Gaps are unknown commands, and a null name is logged as "?".
const QVXEP80Emulator::Command QVXEP80Emulator::kCommands[54] = {
    {0x00, 0x4F, &X::OnCmdSetCursorHPos, "set hpos"},
    {0x50, 0x5F, &X::OnCmdSetCursorHPosHi, "set hpos high nibble"},
    {0x60, 0x6F, &X::OnCmdSetLeftMarginLo, "set left margin"},
    {0x70, 0x7F, &X::OnCmdSetLeftMarginHi, "set left margin high nibble"},
    {0x80, 0x98, &X::OnCmdSetCursorVPos, "set vpos"},
    {0x99, 0x99, &X::OnCmdSetGraphics, "set graphics to 60Hz"},
    {0x9A, 0x9A, &X::OnCmdModifyGraphics50Hz, "modify graphics to 50Hz"},
    {0xA0, 0xAF, &X::OnCmdSetRightMarginLo, "set right margin"},
    {0xB0, 0xBF, &X::OnCmdSetRightMarginHi, "set right margin high nibble"},
    {0xC0, 0xC0, &X::OnCmdReadCharAndAdvance, "read char and advance"},
    {0xC1, 0xC1, &X::OnCmdRequestCursorHPos, "read hpos"},
    {0xC2, 0xC2, &X::OnCmdMasterReset, "reset"},
    {0xC3, 0xC3, &X::OnCmdPrinterPortStatus, "get printer status"},
    {0xC4, 0xC4, &X::OnCmdFillPrevChar, "fill with prev char"},
    {0xC5, 0xC5, &X::OnCmdFillSpace, "fill with space"},
    {0xC6, 0xC6, &X::OnCmdFillEOL, "fill with EOL"},
    {0xC7, 0xC7, &X::OnCmdReadChar, "read char"},
    {0xCB, 0xCB, &X::OnCmdReadTimerCounter, "read T register"},
    {0xD0, 0xD0, &X::OnCmdClearListFlag, "clear list flag"},
    {0xD1, 0xD1, &X::OnCmdSetListFlag, "set list flag"},
    {0xD2, 0xD2, &X::OnCmdSetNormalMode, "set normal xmit mode"},
    {0xD3, 0xD3, &X::OnCmdSetBurstMode, "set burst xmit mode"},
    {0xD4, 0xD4, &X::OnCmdSetCharSet, "set ATASCII charset"},
    {0xD5, 0xD5, &X::OnCmdSetCharSet, "set int'l charset"},
    {0xD6, 0xD6, &X::OnCmdSetCharSet, "set internal charset"},
    {0xD7, 0xD7, &X::OnCmdSetText50Hz, "modify text to 50Hz"},
    {0xD8, 0xD8, &X::OnCmdCursorOff, "cursor off"},
    {0xD9, 0xD9, &X::OnCmdCursorOn, "cursor on"},
    {0xDA, 0xDA, &X::OnCmdCursorOnBlink, "cursor blink"},
    {0xDB, 0xDB, &X::OnCmdMoveToLogicalStart, "move to logical start"},
    {0xDC, 0xDC, &X::OnCmdSetScrollX, "set scroll window"},
    {0xDD, 0xDD, &X::OnCmdSetPrinterOutput, "set printer output"},
    {0xDE, 0xDE, &X::OnCmdSetReverseVideo, "set white on black"},
    {0xDF, 0xDF, &X::OnCmdSetReverseVideo, "set black on white"},
    {0xE1, 0xE1, &X::OnCmdSetExtraByte, nullptr},
    {0xE2, 0xE2, &X::OnCmdSetCursorAddr, "set cursor address"},
    {0xE3, 0xE3, &X::OnCmdWriteByte, "write byte at cursor"},
    {0xE4, 0xE4, &X::OnCmdSetExtraByte, "set extended byte"},
    {0xE5, 0xE5, &X::OnCmdWriteInternalByte, "write internal RAM"},
    {0xE6, 0xE6, &X::OnCmdSetExtraByte, nullptr},
    {0xE7, 0xE7, &X::OnCmdSetHomeAddr, "set HOME addr"},
    {0xED, 0xED, &X::OnCmdWriteVCR, "set VCR"},
    {0xEE, 0xEE, &X::OnCmdSetExtraByte, nullptr},
    {0xEF, 0xEF, &X::OnCmdSetBeginAddr, "set BEGD addr"},
    {0xF0, 0xF0, &X::OnCmdSetExtraByte, nullptr},
    {0xF1, 0xF1, &X::OnCmdSetEndAddr, "set ENDD addr"},
    {0xF2, 0xF2, &X::OnCmdSetExtraByte, nullptr},
    {0xF3, 0xF3, &X::OnCmdSetStatusAddr, "set SROW addr"},
    {0xF4, 0xF5, &X::OnCmdSetAttrLatch, "set attribute latch"},
    {0xF6, 0xF6, &X::OnCmdSetTCP, "set TCP"},
    {0xF7, 0xF7, &X::OnCmdWriteTCP, "write TCP"},
    {0xF9, 0xF9, &X::OnCmdSetExtraByte, nullptr},
    {0xFA, 0xFA, &X::OnCmdSetBaudRate, "set baud rate"},
    {0xFC, 0xFC, &X::OnCmdSetUMX, "set UART multiplex register"},
};

QVXEP80Emulator::QVXEP80Emulator() {
    // No scheduler is set yet, so this uses the fallback clock; Init computes the periods again.
    RecomputeBaudRate();
    SoftReset();
}

QVXEP80Emulator::~QVXEP80Emulator() { Shutdown(); }

const QVXEP80Emulator::Command* QVXEP80Emulator::FindCommand(uint8 code) {
    const Command* end = kCommands + std::size(kCommands);
    // Finds the first record whose last code is not below the wanted one; the check on mFirst then
    // rejects gaps. Code 0xC8 lands on the 0xCB record and gives null.
    const Command* it = std::lower_bound(kCommands, end, code,
                                         [](const Command& c, uint8 v) { return c.mLast < v; });
    return it != end && it->mFirst <= code ? it : nullptr;
}

// ---- the link -----------------------------------------------------------------------------

void QVXEP80Emulator::Init(QVScheduler* fast, IQVDevicePortManager* ports) {
    mpScheduler = fast;
    mpPorts = ports;
    AllocPortSlots();
    InitFonts();
    // These three values give about 114.5 cycles per bit in both directions at the fallback clock.
    mPSR = 0x90;
    mBaud = 0x05;
    mUMX = 0x01;
    RecomputeBaudRate();
    SoftReset();
    mbLineHigh = true;
    if (mpScheduler) {
        mpScheduler->UnsetEvent(mpRecvEvent);
        mpScheduler->UnsetEvent(mpXmitEvent);
    }
    UpdatePortSlots();
}

void QVXEP80Emulator::Shutdown() {
    // Pending events point at this object, so they are cancelled while the scheduler is still
    // known.
    if (mpScheduler) {
        mpScheduler->UnsetEvent(mpRecvEvent);
        mpScheduler->UnsetEvent(mpXmitEvent);
    }
    FreePortSlots();
    mpPorts = nullptr;
    mpScheduler = nullptr;
}

// Goes further than the reset command: besides the screen state it restores the baud registers,
// abandons any word on the link and returns the line to its idle high level.
void QVXEP80Emulator::ColdReset() {
    mPSR = 0x90;
    mBaud = 0x05;
    mUMX = 0x01;
    RecomputeBaudRate();
    SoftReset();
    mbTransmitting = false;
    mRecvBitIndex = 0;
    mXmitBitIndex = 0;
    mXmitShifter = ~0u;
    if (mpScheduler) {
        mpScheduler->UnsetEvent(mpRecvEvent);
        mpScheduler->UnsetEvent(mpXmitEvent);
    }
    SetLine(true);
}

void QVXEP80Emulator::SetPortIndex(uint8 index) {
    mPortIndex = (uint8)(index & 3);
    UpdatePortSlots();
}

void QVXEP80Emulator::OnPIAOutputChanged(uint32 outputs) {
    const uint32 mask = GetOutputMask();
    const bool high = (outputs & mask) == mask;
    // Bit 9 holds the present line level, and OnReceiveEvent samples it from there. The line
    // counts as high only when all bits of the mask are.
    mRecvShifter = (mRecvShifter & ~0x200u) | (high ? 0x200u : 0);
    if (!mRecvBitIndex && !high && mpScheduler) {
        mRecvBitIndex = 1;
        // A low level while idle is a start bit. Waiting half a bit puts this sample and the
        // following ones mid-bit: with a period of 115 the first comes after 57 cycles.
        mpScheduler->SetEvent(std::max<uint32>(mRecvPeriod >> 1, 1), this, kEventReceive, mpRecvEvent);
    }
}

void QVXEP80Emulator::OnScheduledEvent(uint32 id) {
    if (id == kEventReceive) {
        // Cleared before the handler runs, because the handler may store a new event in it.
        mpRecvEvent = nullptr;
        OnReceiveEvent();
    } else if (id == kEventTransmit) {
        mpXmitEvent = nullptr;
        OnTransmitEvent();
    }
}

// Sample 1 is the start bit, 2 to 10 are the nine data bits with the lowest first, and 11 is the
// stop bit.
void QVXEP80Emulator::OnReceiveEvent() {
    const uint32 index = mRecvBitIndex++;
    const bool high = (mRecvShifter & 0x200) != 0;
    if (index == 1 && high) {
        mRecvBitIndex = 0;  // a false start
        return;
    }
    if (index >= 11) {
        // The stop bit: a high one ends the word. A low one drops it and sampling goes on
        // with the counter restarted, so the second sample after it is taken as a start bit.
        if (high) {
            mRecvBitIndex = 0;
            OnReceiveByte(mRecvShifter & 0x1FF);
            return;
        }
        mRecvBitIndex = 0;
    }
    mpScheduler->SetEvent(std::max<uint32>(mRecvPeriod, 1), this, kEventReceive, mpRecvEvent);
    // Moves the sample from bit 9 to bit 8 and leaves the level in bit 9, where the next sample
    // finds it if the line does not change. After the ninth data bit the first has arrived at bit
    // 0.
    mRecvShifter = (mRecvShifter >> 1) + (mRecvShifter & 0x200);
}

void QVXEP80Emulator::LoadTransmitWord(uint32 word) {
    // Doubling leaves a zero start bit at the bottom, and 0x1C00 puts ones above the nine data
    // bits as stop bits. Word 0x150 becomes 0x1EA0.
    mXmitShifter = word * 2 + 0x1C00;
    mXmitBitIndex = 1;
    g_QVLCXEPData("Sending byte %03x\n", word);
}

// Sends the first count words of mXmitQueue, which the caller has filled. A reply still under way
// is abandoned, and a count of zero ends transmission without sending.
void QVXEP80Emulator::StartReply(uint32 count) {
    if (!count) {
        mbTransmitting = false;
        return;
    }
    mXmitQueuePos = 1;
    mXmitQueueLen = count;
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpXmitEvent);
    mbTransmitting = true;
    // Starting at half a cycle rounds the bit times to nearest instead of down.
    mXmitFraction = 128;
    LoadTransmitWord(mXmitQueue[0]);
    if (mpScheduler)
        mpScheduler->SetEvent(kReplyDelay, this, kEventTransmit, mpXmitEvent);
}

void QVXEP80Emulator::OnTransmitEvent() {
    SetLine(mXmitBitIndex == 0 || ((mXmitShifter >> (mXmitBitIndex - 1)) & 1));
    // Twelve bits go out per word: start, nine data and two stop bits. After the last word the
    // line stays high and no event is set.
    if (mXmitBitIndex++ >= 12) {
        if (mXmitQueuePos >= mXmitQueueLen) {
            mbTransmitting = false;
            mXmitBitIndex = 0;
            return;
        }
        LoadTransmitWord(mXmitQueue[mXmitQueuePos++]);
    }
    // Carries the fraction of a cycle from bit to bit, so long replies keep the exact rate. With a
    // period of 29324/256 the first two delays are 115 and 114 cycles.
    const uint32 sum = mXmitFraction + mXmitPeriod256;
    mXmitFraction = sum & 0xFF;
    mpScheduler->SetEvent(std::max<uint32>(sum >> 8, 1), this, kEventTransmit, mpXmitEvent);
}

void QVXEP80Emulator::RecomputeBaudRate() {
    double rate = 1789772.5;
    if (mpScheduler && mpScheduler->GetRateDenominator())
        rate = (double)mpScheduler->GetRateNumerator() / (double)mpScheduler->GetRateDenominator();
    // For PSR 0x90 and baud 0x05 the factors are 8 and 6, so a bit lasts 48 units of 1/750000
    // second, or 114.5 cycles at the fallback rate.
    const double base =
        rate / 750000.0 * (3.5 + 0.5 * (mPSR >> 4)) * (16.0 * (mPSR & 7) + mBaud + 1);
    double scaled = base;
    // The highest set bit from 5 down to 1 slows one direction: 0x08 multiplies its period by 8.
    // With none set both directions run at the same rate.
    for (int bit = 5; bit >= 1; --bit) {
        if (mUMX & (1 << bit)) {
            scaled = base * (double)(1 << bit);
            break;
        }
    }
    // Bit 7 chooses the receiver for the scaled period instead of the transmitter.
    const bool swap = (mUMX & 0x80) != 0;
    const double recv = swap ? scaled : base;
    const double xmit = swap ? base : scaled;
    mRecvPeriod = (uint32)std::lround(recv);
    mXmitPeriod256 = (uint32)std::lround(xmit * 256.0);
}

uint32 QVXEP80Emulator::GetDataReceivedCount() {
    // Reading changes the counter: 7 is returned as 8 and stays 8.
    if (mDataReceivedCount & 1)
        ++mDataReceivedCount;
    return mDataReceivedCount;
}

// ---- received words -----------------------------------------------------------------------

void QVXEP80Emulator::OnReceiveByte(uint32 word) {
    word &= 0x1FF;
    const Command* cmd = (word & 0x100) ? FindCommand((uint8)word) : nullptr;
    if (cmd)
        g_QVLCXEPData("(%3d,%2d) Received byte %03X (%s)\n", mX, mY, word, cmd->mpName ? cmd->mpName : "?");
    else if ((word & 0x7F) >= 0x20)
        g_QVLCXEPData("(%3d,%2d) Received byte %03X ('%c')\n", mX, mY, word, (char)(word & 0x7F));
    else
        g_QVLCXEPData("(%3d,%2d) Received byte %03X\n", mX, mY, word);

    MarkActivity();

    // Bit 8 separates commands from characters. Characters are accepted even during a reply, while
    // a command that arrives then is dropped.
    if (!(word & 0x100)) {
        OnChar((uint8)word);
        return;
    }
    if (mbTransmitting)
        return;
    if (!cmd) {
        g_QVLCXEPCmd("Received unknown command $%02X\n", word & 0xFF);
        return;
    }
    g_QVLCXEPCmd("(%5d,%2d) Received command $%02X (%s)\n", mX, mY, word & 0xFF, cmd->mpName ? cmd->mpName : "?");
    (this->*cmd->mpHandler)((uint8)word);
}

void QVXEP80Emulator::OnChar(uint8 c) {
    // Printer characters bypass the screen altogether: mLastChar keeps its value and no cursor
    // reply is sent.
    if (mbPrinterMode) {
        if (mPrinterOutput)
            mPrinterOutput(c);
        return;
    }
    mLastChar = c;
    if (mbGraphicsMode) {
        // Graphics bytes are stored bit-reversed at the running cursor address, and the mask keeps
        // that address within the 8 KB.
        mVRAM[mCurs & 0x1FFF] = ReverseBits(c);
        ++mCurs;
    } else {
        OnTextChar(c);
    }
    Invalidate();
    if (mbBurstMode)
        SetLine(true);
    else
        SendCursor(0);
}

// Appends the cursor position after the first words already queued and sends them all. A column
// alone is 0x100 plus its number; 0x180 announces that a row word follows. Moving to column 5 of
// row 3 sends 0x185 and 0x1E3, and with nothing changed the column goes out alone.
void QVXEP80Emulator::SendCursor(uint32 first) {
    // Columns beyond 80 are reported as 80, which keeps the column word below 0x1E0, where row
    // words begin.
    const uint8 c = std::min<uint8>(mX, 80);
    const bool colChanged = c != mLastReportedX;
    const bool rowChanged = mY != mLastReportedY;
    uint32 n = first;
    if (rowChanged && colChanged) {
        mXmitQueue[n++] = 0x180 | c;
        mXmitQueue[n++] = 0x1E0 + mY;
    } else if (rowChanged) {
        mXmitQueue[n++] = 0x1E0 + mY;
    } else {
        mXmitQueue[n++] = 0x100 | c;
    }
    mLastReportedX = c;
    mLastReportedY = mY;
    StartReply(n);
}

void QVXEP80Emulator::SendReply(uint8 value) {
    mXmitQueue[0] = value;
    StartReply(1);
}

// ---- the text path ------------------------------------------------------------------------

void QVXEP80Emulator::OnTextChar(uint8 c) {
    // A literal character is stored rather than obeyed: after an escape, in list mode, and in row
    // 24 except for clear. An end of line is still obeyed below, even when literal.
    bool literal = false;
    if (mbEscapeMode) {
        mbEscapeMode = false;
        literal = true;
    } else if (mbListMode || (mY == 24 && c != 0x7D)) {
        literal = true;
    }

    if (!literal) {
        switch (c) {
            case 0x1B:
                mbEscapeMode = true;
                return;
            case 0x1C:
                // Vertical moves wrap within rows 0 to 23 and never enter row 24.
                mY = mY ? (uint8)(mY - 1) : 23;
                UpdateCursorAddr();
                return;
            case 0x1D:
                mY = mY >= 23 ? 0 : (uint8)(mY + 1);
                UpdateCursorAddr();
                return;
            case 0x1E:
                mX = mX == mLeftMargin ? mRightMargin : (uint8)(mX - 1);
                UpdateCursorAddr();
                return;
            case 0x1F: {
                uint8& cell = mVRAM[(mRowPtrs[mY] & 0x1F) * 256 + mX];
                // Moving right over an end-of-line cell turns it into a space, so the text no
                // longer ends there.
                if (cell == 0x9B)
                    cell = 0x20;
                mX = mX == mRightMargin ? mLeftMargin : (uint8)(mX + 1);
                UpdateCursorAddr();
                return;
            }
            case 0x7D:
                Clear();
                UpdateCursorAddr();
                return;
            case 0x9E:
                // Tab stops are one byte per column from 0x1900, and nonzero means a stop.
                mVRAM[0x1900 + mX] = 0;
                return;
            case 0x9F:
                mVRAM[0x1900 + mX] = 1;
                return;
            case 0x7E:
                Backspace();
                UpdateCursorAddr();
                return;
            case 0x7F:
                Tab();
                UpdateCursorAddr();
                return;
            case 0x9C:
                DeleteLine();
                UpdateCursorAddr();
                return;
            case 0x9D:
                InsertLine();
                UpdateCursorAddr();
                return;
            case 0xFD:
                return;
            case 0xFE:
                DeleteChar();
                return;
            case 0xFF:
                InsertChar();
                return;
            default:
                break;
        }
    }

    if (c == 0x9B) {
        mX = mLeftMargin;
        if (mY != 24) {
            // Scroll moves the cursor up with the text, so the increment below brings it back to
            // row 23. In row 24 an end of line only returns to the left margin.
            if (mY == 23)
                Scroll();
            ++mY;
        }
        UpdateCursorAddr();
        return;
    }

    uint8& cell = mVRAM[(mRowPtrs[mY] & 0x1F) * 256 + mX];
    // Read before the cell is overwritten. An end of line at the right margin means the logical
    // line now grows into another row.
    const bool extend = cell == 0x9B;
    cell = c;
    Advance(extend);
    UpdateCursorAddr();
}

// Steps right, or from the right margin to the start of the next row. With extend set a blank row
// is opened there, so text below is pushed down instead of overwritten. Scrolling already supplies
// a blank row, so that case does not open one.
void QVXEP80Emulator::Advance(bool extend) {
    if (mX != mRightMargin) {
        ++mX;
        return;
    }
    mX = mLeftMargin;
    if (mY == 24)
        return;
    if (mY == 23) {
        Scroll();
        ++mY;
        return;
    }
    ++mY;
    if (!extend)
        return;
    OpenRowAt(mY);
    Invalidate();
}

void QVXEP80Emulator::Scroll() {
    // Only pointers move: the top row's memory becomes row 23 and is cleared. Entry 24 is left
    // out, so the bottom row stays in place.
    const uint8 first = mRowPtrs[0];
    std::memmove(mRowPtrs, mRowPtrs + 1, 23);
    mRowPtrs[23] = first;
    ClearLine(23);
    // Keeps the cursor on the same text; callers that want the new bottom row add one again.
    if (mY)
        --mY;
    Invalidate();
}

void QVXEP80Emulator::Clear() {
    mX = mLeftMargin;
    mY = 0;
    for (int row = 0; row < 24; ++row)
        ClearLine(row);
    Invalidate();
}

void QVXEP80Emulator::ClearLine(int row) {
    // The 80 cleared cells start at the scroll column, not at column 0.
    uint32 addr = (mRowPtrs[row] & 0x1Fu) * 256 + mScrollX;
    for (int i = 0; i < 80; ++i)
        mVRAM[(addr + i) & 0x1FFF] = 0x9B;
}

// The low five bits of a row pointer select a 256-byte row; the character set bits above them are
// ignored.
uint8& QVXEP80Emulator::Cell(int row, int col) { return mVRAM[(mRowPtrs[row] & 0x1F) * 256 + (col & 0xFF)]; }

void QVXEP80Emulator::OpenRowAt(int row) {
    // Row 23's entry moves to row and the rows from there down by one; the old row 23 is lost.
    if (row < 23) {
        // Saved first, because the move overwrites entry 23.
        const uint8 taken = mRowPtrs[23];
        std::memmove(mRowPtrs + row + 1, mRowPtrs + row, (size_t)(23 - row));
        mRowPtrs[row] = taken;
    }
    ClearLine(row);
}

void QVXEP80Emulator::Backspace() {
    if (mX != mLeftMargin) {
        --mX;
        Cell(mY, mX) = 0x20;
        return;
    }
    // From the left margin the cursor goes back up only if the row above runs on into this one.
    if (mY == 0 || Cell(mY - 1, mRightMargin) == 0x9B)
        return;
    --mY;
    mX = mRightMargin;
    Cell(mY, mX) = 0x20;
}

void QVXEP80Emulator::Tab() {
    // Ends within 256 steps: x runs up to the right margin, wrapping at 255.
    for (;;) {
        uint8& cell = Cell(mY, mX);
        if (cell == 0x9B)
            cell = 0x20;
        if (mX == mRightMargin) {
            // Reaching the right margin without a stop continues the logical line in a newly
            // opened row.
            Advance(true);
            return;
        }
        ++mX;
        // The cursor moves before the test, so a tab from a stop goes on to the next: after a
        // reset, from column 2 to 7 and then 15.
        if (mVRAM[0x1900 + mX])
            return;
    }
}

void QVXEP80Emulator::DeleteLine() {
    if (mY == 24)
        return;
    // Looks for the row that ends the logical line, starting at the cursor and not at the line's
    // first row. Without one, everything down to row 23 goes.
    int e = 23;
    for (int r = mY; r <= 23; ++r) {
        if (Cell(r, mRightMargin) == 0x9B) {
            e = r;
            break;
        }
    }
    // With the cursor in row 5 and the line ending in row 6, n is 2: rows 7-23 move to 5-21, and
    // the two freed rows are cleared as 22 and 23.
    const int n = e - mY + 1;
    uint8 moved[24];
    std::memcpy(moved, mRowPtrs + mY, (size_t)n);
    std::memmove(mRowPtrs + mY, mRowPtrs + e + 1, (size_t)(23 - e));
    std::memcpy(mRowPtrs + 24 - n, moved, (size_t)n);
    for (int r = 24 - n; r <= 23; ++r)
        ClearLine(r);
    Invalidate();
}

void QVXEP80Emulator::InsertLine() {
    if (mY == 24)
        return;
    OpenRowAt(mY);
    mX = mLeftMargin;
    Invalidate();
}

void QVXEP80Emulator::DeleteChar() {
    if (mY == 24 || mLeftMargin >= mRightMargin)
        return;
    int e = 23;
    for (int r = mY; r <= 22; ++r) {
        if (Cell(r, mRightMargin) == 0x9B) {
            e = r;
            break;
        }
    }
    // Works from the line's last row upwards. The first character shifted out of a row fills the
    // right margin of the row above, and the last row receives an end of line.
    uint8 carry = 0x9B;
    for (int r = e; r > mY; --r) {
        const uint8 first = Cell(r, mLeftMargin);
        for (int i = mLeftMargin; i < mRightMargin; ++i)
            Cell(r, i) = Cell(r, i + 1);
        Cell(r, mRightMargin) = carry;
        carry = first;
    }
    for (int i = mX; i < mRightMargin; ++i)
        Cell(mY, i) = Cell(mY, i + 1);
    Cell(mY, mRightMargin) = carry;
    Invalidate();
}

// Shifts the rest of the logical line right, passing the character pushed off one row to the start
// of the next. The cursor column applies to the first row only; later rows start at the left
// margin.
void QVXEP80Emulator::InsertChar() {
    if (mY == 24 || mLeftMargin >= mRightMargin || mX > mRightMargin)
        return;
    uint8 insert = 0x20;
    int r = mY;
    int col = mX;
    for (;;) {
        const uint8 pushed = Cell(r, mRightMargin);
        // Copies from right to left, so a cell is read before it is overwritten.
        for (int i = mRightMargin - 1; i >= col; --i)
            Cell(r, i + 1) = Cell(r, i);
        Cell(r, col) = insert;
        col = mLeftMargin;
        if (pushed != 0x9B) {
            // At the bottom row the pushed character has nowhere to go and is lost.
            if (r == 23)
                break;
            insert = pushed;
            ++r;
            continue;
        }
        // The line ended in this row. If the margin still holds an end of line there was room;
        // otherwise the row has just filled up and the line needs another one.
        if (Cell(r, mRightMargin) == 0x9B)
            break;
        if (r == 23) {
            Scroll();
            break;
        }
        OpenRowAt(++r);
        // The opened row is blank, so inserting an end of line leaves it so, and the loop stops
        // there.
        insert = 0x9B;
    }
    Invalidate();
}

// ---- resets -------------------------------------------------------------------------------

void QVXEP80Emulator::SoftReset() {
    std::memset(mVRAM, 0x9B, sizeof mVRAM);
    // Tab stops: column 2, then every eighth byte from 0x1907 to the end of memory.
    std::memset(mVRAM + 0x1900, 0, 256);
    mVRAM[0x1902] = 1;
    for (uint32 a = 0x1907; a < kVRAMSize; a += 8)
        mVRAM[a] = 1;
    mbEscapeMode = mbListMode = mbBurstMode = mbGraphicsMode = mbInternalCharSet = mbPrinterMode = false;
    mCharSet = 0;
    mbCursorEnabled = true;
    mbCursorBlink = false;
    mbReverseVideo = false;
    mVCR = 0x06;
    mBlinkPhase = 0;
    mLeftMargin = 0;
    mRightMargin = 79;
    mAttrLatchA = mAttrLatchB = 0xFF;
    mExtraByte = 0;
    mX = mY = 0;
    mScrollX = 0;
    mBegd = 0;
    // 0x1900 is 25 rows of 256 bytes, just past the last text row.
    mEndd = 0x1900;
    mHome = 0;
    mCurs = 0;
    mSrow = 0;
    // 0xFF matches no row or column that SendCursor can send, so unless a cursor command
    // intervenes the next report carries both.
    mLastReportedX = mLastReportedY = 0xFF;
    // Row n starts at n * 256, which puts row 24 at 0x1800, directly below the tab stops.
    for (uint8 i = 0; i < 25; ++i)
        mRowPtrs[i] = i;
    ResetTimingChain();
}
