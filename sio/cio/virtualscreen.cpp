#include <sio/cio/virtualscreen.h>

#include <cpu/cpu.h>
#include <cpu/cpumemory.h>

#include <algorithm>
#include <cstring>

namespace {

// OS variables.
constexpr uint16 kBRKKEY = 0x11;
constexpr uint16 kLMARGN = 0x52;
constexpr uint16 kRMARGN = 0x53;
constexpr uint16 kROWCRS = 0x54;
constexpr uint16 kCOLCRS = 0x55;
constexpr uint16 kDINDEX = 0x57;
constexpr uint16 kSAVMSC = 0x58;
constexpr uint16 kSWPFLG = 0x7B;
constexpr uint16 kSDLSTL = 0x0230;
constexpr uint16 kTINDEX = 0x0293;
constexpr uint16 kESCFLG = 0x02A2;
constexpr uint16 kTABMAP = 0x02A3;
constexpr uint16 kINVFLG = 0x02B6;
constexpr uint16 kSHFLOK = 0x02BE;
constexpr uint16 kCRSINH = 0x02F0;
constexpr uint16 kCH = 0x02FC;
constexpr uint16 kDSPFLG = 0x02FE;
constexpr uint16 kSSFLAG = 0x02FF;
constexpr uint16 kICAX2 = 0x034B;
// An RTS in the OS ROM: pushing it twice bounces the CPU back through two returns.
constexpr uint16 kRTSVectorMinus1 = 0xE4BF;

constexpr uint8 kEOL = 0x9B;
constexpr uint8 kHookRTS = 0x60;

}  // namespace

const uint8 QVVirtualScreenHandler::kScanCodeTable[192] = {
    0x6C, 0x6A, 0x3B, 0x80, 0x80, 0x6B, 0x2B, 0x2A, 0x6F, 0x80, 0x70, 0x75, 0x9B, 0x69, 0x2D, 0x3D,  //
    0x76, 0x80, 0x63, 0x80, 0x80, 0x62, 0x78, 0x7A, 0x34, 0x80, 0x33, 0x36, 0x1B, 0x35, 0x32, 0x31,  //
    0x2C, 0x20, 0x2E, 0x6E, 0x80, 0x6D, 0x2F, 0x81, 0x72, 0x80, 0x65, 0x79, 0x7F, 0x74, 0x77, 0x71,  //
    0x39, 0x80, 0x30, 0x37, 0x7E, 0x38, 0x3C, 0x3E, 0x66, 0x68, 0x64, 0x80, 0x82, 0x67, 0x73, 0x61,  //
    0x4C, 0x4A, 0x3A, 0x80, 0x80, 0x4B, 0x5C, 0x5E, 0x4F, 0x80, 0x50, 0x55, 0x9B, 0x49, 0x5F, 0x7C,  //
    0x56, 0x80, 0x43, 0x80, 0x80, 0x42, 0x58, 0x5A, 0x24, 0x80, 0x23, 0x26, 0x1B, 0x25, 0x22, 0x21,  //
    0x5B, 0x20, 0x5D, 0x4E, 0x80, 0x4D, 0x3F, 0x80, 0x52, 0x80, 0x45, 0x59, 0x9F, 0x54, 0x57, 0x51,  //
    0x28, 0x80, 0x29, 0x27, 0x9C, 0x40, 0x7D, 0x9D, 0x46, 0x48, 0x44, 0x80, 0x83, 0x47, 0x53, 0x41,  //
    0x0C, 0x0A, 0x7B, 0x80, 0x80, 0x0B, 0x1E, 0x1F, 0x0F, 0x80, 0x10, 0x15, 0x9B, 0x09, 0x1C, 0x1D,  //
    0x16, 0x80, 0x03, 0x80, 0x80, 0x02, 0x18, 0x1A, 0x80, 0x80, 0x85, 0x80, 0x1B, 0x80, 0xFD, 0x80,  //
    0x00, 0x20, 0x60, 0x0E, 0x80, 0x0D, 0x80, 0x80, 0x12, 0x80, 0x05, 0x19, 0x9E, 0x14, 0x17, 0x11,  //
    0x80, 0x80, 0x80, 0x80, 0xFE, 0x80, 0x7D, 0xFF, 0x06, 0x08, 0x04, 0x80, 0x84, 0x07, 0x13, 0x01,  //
};

QVVirtualScreenHandler::QVVirtualScreenHandler(QVCPUEmulatorMemory& memory) : mMemory(memory) {
    mScreen.resize((size_t)mWidth * mHeight, 0x20);
    memset(mLineStarts, 0xFF, sizeof mLineStarts);
    // A typed line rarely passes a few rows; reserving keeps the common reads allocation-free.
    mInput.reserve(1024);
}

uint8 QVVirtualScreenHandler::Read(uint16 address) const { return mMemory.CPUReadByte(address); }
void QVVirtualScreenHandler::Write(uint16 address, uint8 value) { mMemory.CPUWriteByte(address, value); }

// ---- the OS variables -----------------------------------------------------------------------

void QVVirtualScreenHandler::ReadParams() {
    mX = Read(kCOLCRS);
    mY = Read(kROWCRS);
    uint32 left = Read(kLMARGN);
    uint32 right = Read(kRMARGN);
    const uint32 lastColumn = mWidth - 1;
    if (mbResized) {
        if (left >= mWidth)
            left = 2;
        right = lastColumn;
        if (right < left)
            left = right;
    } else if (left > lastColumn) {
        left = lastColumn;
    }
    if (right > lastColumn || std::min(right, lastColumn) < left)
        right = std::max(left, std::min(right, lastColumn));
    mLeftMargin = left;
    mRightMargin = right;
    if (mX >= mWidth)
        mX = lastColumn;
    if (mY >= mHeight)
        mY = mHeight - 1;
    for (uint16 i = 0; i < 3; ++i)
        mTabMap[i] = Read((uint16)(kTABMAP + i));
}

void QVVirtualScreenHandler::WriteParams() {
    Write(kCOLCRS, (uint8)mX);
    Write(kCOLCRS + 1, (uint8)(mX >> 8));
    Write(kROWCRS, (uint8)mY);
    if (mbResized) {
        mbResized = false;
        if (Read(kLMARGN) >= mWidth)
            Write(kLMARGN, 2);
        Write(kRMARGN, (uint8)(mWidth - 1));
    }
}

void QVVirtualScreenHandler::AdjustMargin() {
    if (mbMarginAdjusted)
        return;
    mbMarginAdjusted = true;
    if (Read(kRMARGN) == 39)
        Write(kRMARGN, (uint8)(mWidth - 1));
}

void QVVirtualScreenHandler::ApplySuspendToggle() {
    if (mbSuspendToggle) {
        mbSuspendToggle = false;
        Write(kSSFLAG, (uint8)~Read(kSSFLAG));
    }
}

// The hook's RTS pulls $E4BF, the RTS there runs twice and lands at returnAddress + 1.
void QVVirtualScreenHandler::PushWait(QVCPUEmulator& cpu, uint16 returnAddress) {
    cpu.PushWord(returnAddress);
    cpu.PushWord(kRTSVectorMinus1);
    cpu.PushWord(kRTSVectorMinus1);
}

// ---- lifecycle ------------------------------------------------------------------------------

void QVVirtualScreenHandler::ResetScreen() {
    std::fill(mScreen.begin(), mScreen.end(), (uint8)0x20);
    memset(mLineStarts, 0xFF, sizeof mLineStarts);
    memset(mTabMap, 0x01, sizeof mTabMap);
    mX = mLeftMargin;
    mY = 0;
}

void QVVirtualScreenHandler::ResetState() {
    mbMarginAdjusted = false;
    mbPostOpenReturnPending = false;
    ResetScreen();
    mbScreenModeValid = false;
    mbDisplayValid = false;
    UpdatePassThrough();
}

void QVVirtualScreenHandler::Enable() {
    if (!(mMemory.CPUReadByte(0xD400) & 3))
        return;
    AdjustMargin();
    SetScreenModeValid(Read(kSWPFLG) ? Read(kTINDEX) == 0 : Read(kDINDEX) == 0);
}

void QVVirtualScreenHandler::Disable() {
    if (!mbMarginAdjusted)
        return;
    mbMarginAdjusted = false;
    if (Read(kRMARGN) >= 40)
        Write(kRMARGN, 39);
    Write(kROWCRS, 0);
    Write(kCOLCRS, 0);
    Write(kCOLCRS + 1, 0);
}

void QVVirtualScreenHandler::Resize(int width, int height) {
    const uint32 w = (uint32)std::clamp(width, 40, 255);
    const uint32 h = (uint32)std::clamp(height, 24, 255);
    if (w == mWidth && h == mHeight)
        return;
    kqfastvector<uint8> screen;
    screen.resize((size_t)w * h, 0x20);
    const uint32 rows = std::min(h, mHeight);
    const uint32 columns = std::min(w, mWidth);
    for (uint32 r = 0; r < rows; ++r)
        memcpy(screen.data() + (size_t)r * w, mScreen.data() + (size_t)r * mWidth, columns);
    mScreen.swap(screen);
    mWidth = w;
    mHeight = h;
    if (mX >= w)
        mX = w - 1;
    if (mY >= h)
        mY = h - 1;
    // The margins are re-read at the next call; keep the working copy inside the screen until then.
    mRightMargin = std::min(mRightMargin, w - 1);
    mLeftMargin = std::min(mLeftMargin, mRightMargin);
    mbResized = true;
    if (mResizeCallback)
        mResizeCallback();
}

void QVVirtualScreenHandler::CheckForDisplayListReplaced() {
    const uint16 d = (uint16)(mMemory.CPUDebugReadByte(kSDLSTL) | (mMemory.CPUDebugReadByte(kSDLSTL + 1) << 8));
    const bool valid = mMemory.CPUDebugReadByte((uint16)(d + 3)) == 0x42 &&
                       mMemory.CPUDebugReadByte((uint16)(d + 4)) == mMemory.CPUDebugReadByte(kSAVMSC) &&
                       mMemory.CPUDebugReadByte((uint16)(d + 5)) == mMemory.CPUDebugReadByte(kSAVMSC + 1);
    SetDisplayValid(valid);
}

void QVVirtualScreenHandler::SetScreenModeValid(bool valid) {
    if (mbScreenModeValid != valid) {
        mbScreenModeValid = valid;
        UpdatePassThrough();
    }
}

void QVVirtualScreenHandler::SetDisplayValid(bool valid) {
    if (mbDisplayValid != valid) {
        mbDisplayValid = valid;
        UpdatePassThrough();
    }
}

void QVVirtualScreenHandler::UpdatePassThrough() {
    const bool passThrough = !(mbDisplayValid && mbScreenModeValid);
    if (passThrough != mbPassThrough) {
        mbPassThrough = passThrough;
        if (mPassThroughCallback)
            mPassThroughCallback();
    }
}

// ---- host view ------------------------------------------------------------------------------

void QVVirtualScreenHandler::GetScreen(uint32& width, uint32& height, const uint8*& data) const {
    width = mWidth;
    height = mHeight;
    data = mScreen.data();
}

bool QVVirtualScreenHandler::GetCursorInfo(uint32& x, uint32& y) const {
    x = mReportedX;
    y = mReportedY;
    return mbCursorVisible;
}

bool QVVirtualScreenHandler::CheckForCursorChange() { return std::exchange(mbCursorChanged, false); }
bool QVVirtualScreenHandler::CheckForBell() { return std::exchange(mbBell, false); }

void QVVirtualScreenHandler::SetShiftControlLockState(bool shift, bool control) {
    mShiftLock = (uint8)((control ? 0x80 : 0) + (shift ? 0x40 : 0));
    mbShiftLockPending = true;
}

sint32 QVVirtualScreenHandler::ReadRawText(uint8* dst, sint32 x, sint32 y, sint32 maxLength) const {
    if (x < 0 || y < 0 || (uint32)y >= mHeight || (uint32)x >= mWidth || maxLength <= 0)
        return 0;
    const sint32 n = std::min((sint32)mWidth - x, maxLength);
    memcpy(dst, mScreen.data() + (size_t)y * mWidth + (uint32)x, (size_t)n);
    return n;
}

void QVVirtualScreenHandler::PushLine(const char* text) {
    const size_t n = strlen(text);
    mInput.clear();
    mInput.reserve(n + 1);
    mInput.assign((const uint8*)text, n);
    mInput.push_back(kEOL);
    ReadParams();
    for (size_t i = 0; i < n; ++i)
        PutRawChar((uint8)text[i]);
    PutChar(kEOL, true);
    WriteParams();
}

void QVVirtualScreenHandler::MoveCursor(uint32 x, uint32 y) {
    if (x != mReportedX || y != mReportedY) {
        mReportedX = x;
        mReportedY = y;
        if (mbCursorVisible)
            mbCursorChanged = true;
    }
}

// ---- CIO routines ---------------------------------------------------------------------------

void QVVirtualScreenHandler::SetGetCharAddresses(uint16 editorGet, uint16) { mEditorGet = editorGet; }

void QVVirtualScreenHandler::OpenCommon() {
    ReadParams();
    ResetScreen();
    const bool changed = mReportedX != mLeftMargin || mReportedY != 0 || !mbCursorVisible;
    mReportedX = mLeftMargin;
    mReportedY = 0;
    mbCursorVisible = true;
    if (changed)
        mbCursorChanged = true;
}

// The OS's open ends in an RTS that enters the editor get routine, whose hook returns to the
// caller of open after widening the margin.
void QVVirtualScreenHandler::TakePostOpenReturn(QVCPUEmulator& cpu) {
    mbMarginAdjusted = false;
    if (!mbPostOpenReturnPending) {
        mbPostOpenReturnPending = true;
        cpu.PushWord((uint16)(mEditorGet - 1));
    }
}

uint8 QVVirtualScreenHandler::OnEditorCIOVector(QVCPUEmulator* cpu, QVCPUEmulatorMemory*, int routine) {
    if (routine == 0) {
        OpenCommon();
        SetScreenModeValid(true);
        TakePostOpenReturn(*cpu);
        return 0;
    }

    if (routine == 4) {
        if (!mbScreenModeValid) {
            mbPostOpenReturnPending = false;
            return 0;
        }
        AdjustMargin();
        if (mbPostOpenReturnPending) {
            mbPostOpenReturnPending = false;
            return kHookRTS;
        }
        ApplySuspendToggle();
        if (mbShiftLockPending) {
            mbShiftLockPending = false;
            Write(kSHFLOK, mShiftLock);
        } else {
            mShiftLock = Read(kSHFLOK);
        }
        if (Read(kBRKKEY) == 0) {
            cpu->Ldy(0x80);
            if (mbReading) {
                mbReading = false;
                WriteParams();
            }
            return kHookRTS;
        }
        while (mInputReadPos >= mInput.size()) {
            mInputReadPos = 0;
            mInput.clear();
            if (!mbReading) {
                mbReading = true;
                ReadParams();
                mGetLineX = mX;
                mGetLineY = GetLogicalLineBegin(mY);
            }
            if (mReadyCallback) {
                mReadyCallback();
                if (!mInput.empty())
                    break;
            }
            const sint32 r = HandleInput();
            if (r == 1)
                continue;
            if (r) {
                cpu->Ldy((uint8)r);
                WriteParams();
                mbReading = false;
                return kHookRTS;
            }
            PushWait(*cpu, (uint16)(mEditorGet - 1));
            return kHookRTS;
        }
        mbReading = false;
        WriteParams();
        cpu->SetA(mInput[mInputReadPos++]);
        cpu->Ldy(1);
        return kHookRTS;
    }

    if (routine == 6)
        return mbScreenModeValid ? PutRoutine(*cpu, false) : 0;
    return 0;
}

// Stopped output waits at the routine; Break returns $80 and sets BRKKEY. The screen device
// prints cursor and editing codes as characters and does not move the reported cursor.
uint8 QVVirtualScreenHandler::PutRoutine(QVCPUEmulator& cpu, bool screen) {
    AdjustMargin();
    ApplySuspendToggle();
    if (Read(kSSFLAG)) {
        PushWait(cpu, (uint16)(cpu.GetPC() - 1));
        return kHookRTS;
    }
    if (Read(kBRKKEY)) {
        ReadParams();
        const uint8 c = cpu.GetA();
        if (!screen)
            PutChar(c, true);
        else if (c == kEOL || c == 0x7D)
            PutChar(c, false);
        else
            PutRawChar(c);
        WriteParams();
        cpu.Ldy(1);
    } else {
        Write(kBRKKEY, 0x80);
        cpu.Ldy(0x80);
    }
    mbReading = false;
    return kHookRTS;
}

uint8 QVVirtualScreenHandler::OnScreenCIOVector(QVCPUEmulator* cpu, QVCPUEmulatorMemory*, int routine) {
    if (routine == 0) {
        OpenCommon();
        if (Read((uint16)(kICAX2 + cpu->GetX())) & 0x0F) {
            SetScreenModeValid(false);
            return 0;
        }
        SetScreenModeValid(true);
        TakePostOpenReturn(*cpu);
        return 0;
    }
    if (!mbScreenModeValid || (routine != 4 && routine != 6))
        return 0;
    if (routine == 6)
        return PutRoutine(*cpu, true);
    AdjustMargin();
    if (Read(kBRKKEY) == 0) {
        cpu->Ldy(0x80);
        return kHookRTS;
    }
    ReadParams();
    WriteParams();
    cpu->SetA(Row(mY)[mX]);
    cpu->Ldy(1);
    return kHookRTS;
}

// ---- keyboard -------------------------------------------------------------------------------

sint32 QVVirtualScreenHandler::HandleInput() {
    const uint8 k = Read(kCH);
    if (k == 0xFF)
        return 0;
    Write(kCH, 0xFF);
    if (k > 0xBF)
        return 0;
    uint8 v = kScanCodeTable[k];
    switch (v) {
        case 0x80:
            return 0;
        case 0x81:
            Write(kINVFLG, (uint8)(Read(kINVFLG) + 0x80));
            return 0;
        case 0x82:
            Write(kSHFLOK, Read(kSHFLOK) == 0 ? 0x40 : 0);
            return 0;
        case 0x83:
            Write(kSHFLOK, 0x40);
            return 0;
        case 0x84:
            Write(kSHFLOK, 0x80);
            return 0;
        case 0x85:
            return 0x88;
        default:
            break;
    }
    ReadParams();
    if (v == kEOL) {
        ReadScreenAsInput();
    } else {
        if (v >= 0x61 && v <= 0x7A) {
            const uint8 lock = Read(kSHFLOK);
            if (lock >= 0x80 && lock < 0xC0)
                v &= 0x1F;
            else if (lock >= 0x40)
                v &= 0xDF;
        }
        PutChar((uint8)(v ^ Read(kINVFLG)), true);
    }
    WriteParams();
    return 1;
}

// ---- lines ----------------------------------------------------------------------------------

uint32 QVVirtualScreenHandler::GetLogicalLineBegin(uint32 row) const {
    while (row > 0 && !GetBit(mLineStarts, row))
        --row;
    return row;
}

uint32 QVVirtualScreenHandler::GetLogicalLineEnd(uint32 row) const {
    ++row;
    while (row < mHeight && !GetBit(mLineStarts, row))
        ++row;
    return row;
}

uint32 QVVirtualScreenHandler::ComputeLogicalColumn() const {
    return mX + mWidth * (mY - GetLogicalLineBegin(mY));
}

bool QVVirtualScreenHandler::IsPhysicalLineEmpty(uint32 row) const {
    const uint8* p = mScreen.data() + (size_t)row * mWidth;
    for (uint32 x = mLeftMargin; x <= mRightMargin; ++x) {
        if (p[x] != 0x20)
            return false;
    }
    return true;
}

void QVVirtualScreenHandler::CheckGetLineChanged() {
    if (mY == mGetLineY)
        return;
    const uint32 begin = GetLogicalLineBegin(mY);
    if (begin != mGetLineY) {
        mGetLineX = mLeftMargin;
        mGetLineY = begin;
    }
}

void QVVirtualScreenHandler::MoveLines(uint32 dst, uint32 src, uint32 count) {
    if (dst >= mHeight || src >= mHeight || dst == src)
        return;
    count = std::min(count, mHeight - std::max(dst, src));
    if (!count)
        return;
    memmove(Row(dst), Row(src), (size_t)count * mWidth);
    if (dst < src) {
        for (uint32 i = 0; i < count; ++i)
            SetBit(mLineStarts, dst + i, GetBit(mLineStarts, src + i));
    } else {
        for (uint32 i = count; i-- > 0;)
            SetBit(mLineStarts, dst + i, GetBit(mLineStarts, src + i));
    }
}

void QVVirtualScreenHandler::ClearLines(uint32 first, uint32 count) {
    if (first >= mHeight)
        return;
    count = std::min(count, mHeight - first);
    memset(Row(first), 0x20, (size_t)count * mWidth);
    for (uint32 i = 0; i < count; ++i)
        SetBit(mLineStarts, first + i, true);
}

// Rows from row down move one down (the bottom row is lost); row is blanked.
void QVVirtualScreenHandler::InsertRow(uint32 row) {
    MoveLines(row + 1, row, mHeight - 1 - row);
    memset(Row(row), 0x20, mWidth);
}

// Rows below row move up one; the bottom row is blanked as a logical-line start.
void QVVirtualScreenHandler::RemoveRow(uint32 row) {
    MoveLines(row, row + 1, mHeight - 1 - row);
    ClearLines(mHeight - 1, 1);
}

// The whole first logical line leaves the screen at once.
void QVVirtualScreenHandler::Scroll() {
    const uint32 rows = std::min(GetLogicalLineEnd(0), mHeight);
    MoveLines(0, rows, mHeight - rows);
    ClearLines(mHeight - rows, rows);
    mY = mHeight - rows;
}

// ---- output ---------------------------------------------------------------------------------

void QVVirtualScreenHandler::PutRawChar(uint8 c) {
    if (mX >= mWidth)
        mX = mWidth - 1;
    if (mY >= mHeight)
        mY = mHeight - 1;
    Row(mY)[mX] = c;
    ++mX;
    if (mX > mRightMargin) {
        mX = mLeftMargin;
        ++mY;
        if (mY >= mHeight)
            Scroll();
        else if (GetBit(mLineStarts, mY))
            InsertRow(mY);
        SetBit(mLineStarts, mY, false);
    }
}

void QVVirtualScreenHandler::PutChar(uint8 c, bool updateCursor) {
    const bool visible = Read(kCRSINH) == 0;
    if (visible != mbCursorVisible) {
        mbCursorVisible = visible;
        mbCursorChanged = true;
    }
    if (mX >= mWidth)
        mX = mWidth - 1;
    if (mY >= mHeight)
        mY = mHeight - 1;

    if (c == kEOL) {
        mX = mLeftMargin;
        if (++mY >= mHeight)
            Scroll();
        SetBit(mLineStarts, mY, true);
    } else if (Read(kESCFLG)) {
        Write(kESCFLG, 0);
        PutRawChar(c);
    } else if (Read(kDSPFLG)) {
        PutRawChar(c);
    } else {
        switch (c) {
            case 0x1B:
                Write(kESCFLG, 0x80);
                break;
            case 0x1C:
                mY = mY ? mY - 1 : mHeight - 1;
                CheckGetLineChanged();
                break;
            case 0x1D:
                mY = mY + 1 < mHeight ? mY + 1 : 0;
                CheckGetLineChanged();
                break;
            case 0x1E:
                mX = mX > mLeftMargin ? mX - 1 : mRightMargin;
                break;
            case 0x1F:
                mX = mX < mRightMargin ? mX + 1 : mLeftMargin;
                break;
            case 0x7D:
                ResetScreen();
                break;
            case 0x7E:
                Backspace();
                break;
            case 0x7F:
                Tab();
                break;
            case 0x9C:
                DeleteLine();
                break;
            case 0x9D:
                InsertLine();
                break;
            case 0x9E:
            case 0x9F: {
                const uint32 column = ComputeLogicalColumn();
                if (column <= 255)
                    SetBit(mTabMap, column, c == 0x9F);
                break;
            }
            case 0xFD:
                mbBell = true;
                break;
            case 0xFE:
                DeleteChar();
                break;
            case 0xFF:
                InsertChar();
                break;
            default:
                PutRawChar(c);
                break;
        }
    }
    if (updateCursor)
        MoveCursor(mX, mY);
}

void QVVirtualScreenHandler::Tab() {
    uint32 e = mWidth * (mY - GetLogicalLineBegin(mY));
    for (;;) {
        if (mX < mRightMargin) {
            ++mX;
        } else {
            mX = mLeftMargin;
            if (mY == mHeight - 1) {
                Scroll();
                return;
            }
            ++mY;
            if (GetBit(mLineStarts, mY))
                return;
            e += mWidth;
        }
        if (mX + e <= 255 && GetBit(mTabMap, mX + e))
            return;
    }
}

void QVVirtualScreenHandler::Backspace() {
    if (mX > mLeftMargin) {
        --mX;
        Row(mY)[mX] = 0x20;
        return;
    }
    if (mY == 0 || GetBit(mLineStarts, mY))
        return;
    mX = mRightMargin;
    const bool lastRow = mY + 1 >= mHeight || GetBit(mLineStarts, mY + 1);
    if (lastRow && IsPhysicalLineEmpty(mY))
        RemoveRow(mY);
    --mY;
    Row(mY)[mRightMargin] = 0x20;
}

void QVVirtualScreenHandler::DeleteLine() {
    mY = GetLogicalLineBegin(mY);
    const uint32 n = GetLogicalLineEnd(mY) - mY;
    MoveLines(mY, mY + n, mHeight - mY - n);
    ClearLines(mHeight - n, n);
    mX = mLeftMargin;
}

void QVVirtualScreenHandler::InsertLine() {
    MoveLines(mY + 1, mY, mHeight - 1 - mY);
    memset(Row(mY), 0x20, mWidth);
    if (mY + 1 < mHeight)
        SetBit(mLineStarts, mY + 1, true);
    mX = mLeftMargin;
}

void QVVirtualScreenHandler::DeleteChar() {
    const uint32 end = GetLogicalLineEnd(mY);
    uint8 carry = 0x20;
    for (uint32 r = end; r-- > mY;) {
        uint8* row = Row(r);
        const uint32 start = r == mY ? mX : mLeftMargin;
        const uint8 leftmost = row[mLeftMargin];
        if (start <= mRightMargin) {
            memmove(row + start, row + start + 1, mRightMargin - start);
            row[mRightMargin] = carry;
        }
        carry = leftmost;
    }
    if (!GetBit(mLineStarts, mY) && (mRightMargin < mLeftMargin || IsPhysicalLineEmpty(mY)))
        RemoveRow(mY);
}

void QVVirtualScreenHandler::InsertChar() {
    uint8* row = Row(mY);
    uint8 c = 0x20;
    if (mX <= mRightMargin) {
        c = row[mRightMargin];
        memmove(row + mX + 1, row + mX, mRightMargin - mX);
        row[mX] = 0x20;
    }
    for (uint32 r = mY + 1; r < mHeight; ++r) {
        if (GetBit(mLineStarts, r)) {
            if (c != 0x20) {
                InsertRow(r);
                SetBit(mLineStarts, r, false);
                Row(r)[mLeftMargin] = c;
            }
            return;
        }
        uint8* next = Row(r);
        const uint8 out = next[mRightMargin];
        memmove(next + mLeftMargin + 1, next + mLeftMargin, mRightMargin - mLeftMargin);
        next[mLeftMargin] = c;
        c = out;
    }
}

void QVVirtualScreenHandler::ReadScreenAsInput() {
    if (mGetLineY < mHeight) {
        mGetLineX = std::clamp(mGetLineX, mLeftMargin, mRightMargin);
    } else {
        mGetLineX = mLeftMargin;
        mGetLineY = GetLogicalLineBegin(mY);
    }
    mInput.clear();
    uint32 spaces = 0;
    uint32 column = mGetLineX;
    for (uint32 r = GetLogicalLineBegin(mY);; ++r) {
        const uint8* row = Row(r);
        for (uint32 x = column; x <= mRightMargin; ++x) {
            if (row[x] == 0x20) {
                ++spaces;
                continue;
            }
            for (; spaces; --spaces)
                mInput.push_back(0x20);
            mInput.push_back(row[x]);
        }
        column = mLeftMargin;
        if (r + 1 >= mHeight) {
            Scroll();
            break;
        }
        if (GetBit(mLineStarts, r + 1)) {
            mY = r + 1;
            break;
        }
    }
    mX = mLeftMargin;
    MoveCursor(mX, mY);
    mInput.push_back(kEOL);
}

QVVirtualScreenHandler* QVCreateVirtualScreenHandler(QVCPUEmulatorMemory& memory) {
    return new QVVirtualScreenHandler(memory);
}
