// The virtual text screen: answers the OS's E: and S: open, get and put routines (through the
// CIO hook) and keeps the text in a host-side screen of 40-255 columns by 24-255 rows. The OS
// variables (cursor, margins, tab stops, flags) stay the truth between calls: every editing
// call reads them first and writes the cursor back at its end.
#pragma once

#include <base/function.h>
#include <base/types.h>
#include <base/vector.h>
#include <machine/simservices.h>
#include <sio/cio/ciohook.h>

#include <utility>

class QVCPUEmulator;
class QVCPUEmulatorMemory;

class QVVirtualScreenHandler final : public IQVVirtualScreenHandler, public IQVCIOVirtualScreen {
public:
    explicit QVVirtualScreenHandler(QVCPUEmulatorMemory& memory);

    // IQVVirtualScreenHandler
    void SetEnabled(bool enable) override {
        if (enable)
            Enable();
        else
            Disable();
    }
    void Resize(int width, int height) override;
    void ColdReset() override { ResetState(); }
    void WarmReset() override { ResetState(); }
    void CheckForDisplayListReplaced() override;
    void GetScreen(uint32& width, uint32& height, const uint8*& data) const override;
    bool GetCursorInfo(uint32& x, uint32& y) const override;
    bool CheckForCursorChange() override;
    bool IsReadyForInput() const override { return mInputReadPos >= mInput.size(); }
    void PushLine(const char* text) override;
    bool IsPassThroughEnabled() const override { return mbPassThrough; }
    void SetShiftControlLockState(bool shift, bool control) override;
    bool GetShiftLockState() const override { return (mShiftLock & 0x40) != 0; }
    bool GetControlLockState() const override { return (mShiftLock & 0x80) != 0; }
    bool CheckForBell() override;

    void SetReadyCallback(const kqfunction<void()>& fn) { mReadyCallback = fn; }
    void SetResizeCallback(const kqfunction<void()>& fn) { mResizeCallback = fn; }
    void SetPassThroughChangedCallback(const kqfunction<void()>& fn) { mPassThroughCallback = fn; }
    void ToggleSuspend() { mbSuspendToggle = !mbSuspendToggle; }
    std::pair<uint32, uint32> GetTerminalSize() const { return {mWidth, mHeight}; }
    // Takes the cursor's logical line as the next input line (the Return key).
    void ReadScreenAsInput();
    bool IsRawInputActive() const { return true; }
    // Copies row y from column x: min(width - x, maxLength) bytes; 0 outside the screen.
    sint32 ReadRawText(uint8* dst, sint32 x, sint32 y, sint32 maxLength) const;
    void Enable();
    void Disable();

    // IQVCIOVirtualScreen: 0 open, 4 get, 6 put; $60 when the hook is to return at once.
    void SetGetCharAddresses(uint16 editorGet, uint16 screenGet) override;
    uint8 OnEditorCIOVector(QVCPUEmulator* cpu, QVCPUEmulatorMemory* memory, int routine) override;
    uint8 OnScreenCIOVector(QVCPUEmulator* cpu, QVCPUEmulatorMemory* memory, int routine) override;

    // For tests: the working cursor, the margins and the logical-line map.
    uint32 GetCursorX() const { return mX; }
    uint32 GetCursorY() const { return mY; }
    bool IsLogicalLineStart(uint32 row) const { return row < mHeight && GetBit(mLineStarts, row); }
    bool IsTabStop(uint32 column) const { return column < 256 && GetBit(mTabMap, column); }

    // Character of each key code in CH (bit 6 Shift, bit 7 Control); $80-$85 special actions.
    static const uint8 kScanCodeTable[192];

private:
    uint8 Read(uint16 address) const;
    void Write(uint16 address, uint8 value);

    void ReadParams();
    void WriteParams();
    void AdjustMargin();
    void ApplySuspendToggle();
    void PushWait(QVCPUEmulator& cpu, uint16 returnAddress);
    void OpenCommon();
    void TakePostOpenReturn(QVCPUEmulator& cpu);
    uint8 PutRoutine(QVCPUEmulator& cpu, bool screen);
    void ResetState();
    void ResetScreen();

    void PutChar(uint8 c, bool updateCursor);
    void PutRawChar(uint8 c);
    void Scroll();
    void MoveLines(uint32 dst, uint32 src, uint32 count);
    void ClearLines(uint32 first, uint32 count);
    void InsertRow(uint32 row);
    void RemoveRow(uint32 row);
    void Tab();
    void Backspace();
    void DeleteLine();
    void InsertLine();
    void DeleteChar();
    void InsertChar();
    sint32 HandleInput();
    void MoveCursor(uint32 x, uint32 y);
    bool IsPhysicalLineEmpty(uint32 row) const;
    uint32 GetLogicalLineBegin(uint32 row) const;
    uint32 GetLogicalLineEnd(uint32 row) const;  // one past its last row
    uint32 ComputeLogicalColumn() const;
    void CheckGetLineChanged();
    void SetScreenModeValid(bool valid);
    void SetDisplayValid(bool valid);
    void UpdatePassThrough();
    uint8* Row(uint32 row) { return mScreen.data() + (size_t)row * mWidth; }

    static bool GetBit(const uint8* map, uint32 n) { return (map[n >> 3] & (0x80 >> (n & 7))) != 0; }
    static void SetBit(uint8* map, uint32 n, bool v) {
        if (v)
            map[n >> 3] |= (uint8)(0x80 >> (n & 7));
        else
            map[n >> 3] &= (uint8) ~(0x80 >> (n & 7));
    }

    uint16 mEditorGet = 0;
    bool mbReading = false;
    uint8 mShiftLock = 0x40;
    bool mbShiftLockPending = false;
    bool mbBell = false;
    bool mbResized = false;
    bool mbSuspendToggle = false;
    bool mbCursorVisible = false;
    bool mbCursorChanged = false;
    bool mbMarginAdjusted = false;
    bool mbPostOpenReturnPending = false;
    bool mbDisplayValid = false;
    bool mbScreenModeValid = false;
    bool mbPassThrough = false;
    uint32 mGetLineX = 0;
    uint32 mGetLineY = 0;
    uint32 mWidth = 40;
    uint32 mHeight = 24;
    uint32 mX = 0;
    uint32 mY = 0;
    uint32 mReportedX = 0;
    uint32 mReportedY = 0;
    uint32 mLeftMargin = 2;
    uint32 mRightMargin = 39;
    uint32 mInputReadPos = 0;
    kqfastvector<uint8> mScreen;
    kqfastvector<uint8> mInput;
    kqfunction<void()> mReadyCallback;
    kqfunction<void()> mResizeCallback;
    kqfunction<void()> mPassThroughCallback;
    QVCPUEmulatorMemory& mMemory;
    uint8 mTabMap[32] = {};
    uint8 mLineStarts[32] = {};
};

// A new handler on the CPU's memory (owned by the caller).
QVVirtualScreenHandler* QVCreateVirtualScreenHandler(QVCPUEmulatorMemory& memory);
