// The XEP80 80-column interface as the computer sees it on a joystick port: a bit-banged
// 9-bit serial link in both directions, timed in machine cycles on the fast scheduler, and the
// command set that the received words drive. Bit 8 of a word is 1 for a command and 0 for a
// character; the interface answers with cursor position reports and command results.
#pragma once

#include <base/function.h>
#include <base/rect.h>
#include <base/types.h>
#include <core/scheduler.h>
#include <pixmap/pixmap.h>

#include <array>

class IQVDevicePortManager;
class QVLogChannel;
class QVSaveStateXEP80;

// "XEPDATA": every word received and sent; "XEPCMD": commands and baud-rate changes. Both off
// by default.
extern QVLogChannel g_QVLCXEPData;
extern QVLogChannel g_QVLCXEPCmd;

class QVXEP80Emulator final : public IQVSchedulerCallback {
public:
    using Handler = void (QVXEP80Emulator::*)(uint8 code);
    struct Command {
        uint8 mFirst;
        uint8 mLast;
        Handler mpHandler;
        const char* mpName;  // for the log only; null for records without one
    };
    static const Command kCommands[54];

    static constexpr uint32 kVRAMSize = 8192;
    static constexpr uint32 kEventReceive = 1;
    static constexpr uint32 kEventTransmit = 2;
    static constexpr uint32 kReplyDelay = 200;  // cycles from the stop-bit sample to the reply

    QVXEP80Emulator();
    QVXEP80Emulator(const QVXEP80Emulator&) = delete;
    QVXEP80Emulator& operator=(const QVXEP80Emulator&) = delete;
    ~QVXEP80Emulator();

    void Init(QVScheduler* fast, IQVDevicePortManager* ports);
    void Shutdown();
    void ColdReset();
    void SoftReset();

    void SetPortIndex(uint8 index);
    uint8 GetPortIndex() const { return mPortIndex; }
    uint32 GetOutputMask() const { return 1u << (4 * mPortIndex); }
    uint32 GetInputMask() const { return 2u << (4 * mPortIndex); }

    // Where characters go in printer mode; without one they are dropped.
    void SetOnPrinterOutput(const kqfunction<void(uint8)>& fn) { mPrinterOutput = fn; }

    void OnPIAOutputChanged(uint32 outputs);
    void OnScheduledEvent(uint32 id) override;

    // One word from the computer, bits 0-8.
    void OnReceiveByte(uint32 word);

    // Bit 7 <-> bit 0, 6 <-> 1, 5 <-> 2, 4 <-> 3: graphics bytes are stored this way round.
    static constexpr uint8 ReverseBits(uint8 v) {
        v = (uint8)(((v & 0xF0) >> 4) | ((v & 0x0F) << 4));
        v = (uint8)(((v & 0xCC) >> 2) | ((v & 0x33) << 2));
        return (uint8)(((v & 0xAA) >> 1) | ((v & 0x55) << 1));
    }

    // The record whose range holds code, or null for an unknown command.
    static const Command* FindCommand(uint8 code);

    // Bit periods: receive in whole cycles, transmit in 1/256 cycles.
    uint32 GetReceivePeriod() const { return mRecvPeriod; }
    uint32 GetTransmitPeriod256() const { return mXmitPeriod256; }
    bool IsTransmitting() const { return mbTransmitting; }
    bool IsLineHigh() const { return mbLineHigh; }
    uint32 GetDataReceivedCount();
    uint32 GetFrameChangeCount() const { return mFrameChangeCount; }

    const uint8* GetVRAM() const { return mVRAM; }
    const uint8* GetRowPointers() const { return mRowPtrs; }
    uint8 GetX() const { return mX; }
    uint8 GetY() const { return mY; }
    uint8 GetLeftMargin() const { return mLeftMargin; }
    uint8 GetRightMargin() const { return mRightMargin; }
    uint8 GetScrollX() const { return mScrollX; }
    uint8 GetLastChar() const { return mLastChar; }
    uint8 GetExtraByte() const { return mExtraByte; }
    uint16 GetCursorAddr() const { return mCurs; }
    uint16 GetBeginAddr() const { return mBegd; }
    uint16 GetEndAddr() const { return mEndd; }
    uint16 GetHomeAddr() const { return mHome; }
    uint16 GetStatusRowAddr() const { return mSrow; }
    uint8 GetTCP() const { return mTCP; }
    // Registers 0-12 encoded again from their decoded fields; byte 13 is 15.
    std::array<uint8, 14> GetTimingChain() const;
    uint8 GetVCR() const { return mVCR; }
    uint8 GetAttrLatch(int i) const { return i ? mAttrLatchB : mAttrLatchA; }
    uint8 GetCharSet() const { return mCharSet; }
    bool IsGraphicsMode() const { return mbGraphicsMode; }
    bool Is50Hz() const { return mb50Hz; }
    bool IsListMode() const { return mbListMode; }
    bool IsBurstMode() const { return mbBurstMode; }
    bool IsPrinterMode() const { return mbPrinterMode; }
    bool IsEscapeMode() const { return mbEscapeMode; }
    bool IsInternalCharSet() const { return mbInternalCharSet; }
    bool IsCursorEnabled() const { return mbCursorEnabled; }
    bool IsCursorBlink() const { return mbCursorBlink; }
    bool IsReverseVideo() const { return mbReverseVideo; }
    uint8 GetPSR() const { return mPSR; }
    uint8 GetBaud() const { return mBaud; }
    uint8 GetUMX() const { return mUMX; }

    // xep80savestate.cpp. Loading restores the link's pending bits on the scheduler given to
    // Init; the character width follows the loaded mode.
    void SaveState(QVSaveStateXEP80& state) const;
    void LoadState(const QVSaveStateXEP80& state);

    // ---- the picture (xep80video.cpp) ----
    // A timing-chain register; indices 13-15 do nothing.
    void WriteTimingChain(uint8 index, uint8 value);
    // Advances time by three-hundredths of a second: blink phase and frame invalidation.
    void Tick(uint32 ticks);
    // Redraws the frame when anything shown changed and the signal is valid.
    void UpdateFrame();
    const KQPixmap& GetFrameBuffer() const { return mFrame; }
    uint32 GetFrameLayoutChangeCount();
    bool IsSignalValid() const { return mbSignalValid; }
    float GetHorizontalRate() const { return mHorizRate; }
    float GetVerticalRate() const { return mVertRate; }
    uint32 GetCharWidth() const { return mCharWidth; }
    uint32 GetLinesPerRow() const { return mLinesPerRow; }
    uint32 GetBlinkPeriodFactor() const { return mBlinkPeriod; }
    uint32 GetBlinkDuty() const { return mBlinkDuty; }
    KQRect<sint32> GetDisplayArea() const;
    double GetPixelAspectRatio() const;
    // Columns and rows of the text grid: 80 x 25 in text mode, 0 x 0 in graphics mode.
    void GetTextDisplayInfo(sint32& columns, sint32& rows) const;
    void PixelToCaretPos(sint32 px, sint32 py, sint32& column, sint32& row) const;
    KQRect<sint32> CharToPixelRect(const KQRect<sint32>& cells) const;
    int ReadRawText(uint8* dst, int x, int y, int maxLength) const;
    // Font expanded to 256 characters x 16 scan-line words (set 0 ATASCII, 1 international,
    // 2 internal), for tests.
    const uint16* GetExpandedFont(int set) const { return mFonts[set < 0 || set > 2 ? 0 : set][0]; }

private:
    // xep80port.cpp
    static void OnPortOutput(void* data, uint32 outputs);
    void AllocPortSlots();
    void FreePortSlots();
    void SetLine(bool high);
    void UpdatePortSlots();
    void RecomputeBaudRate();
    void OnReceiveEvent();
    void OnTransmitEvent();
    void LoadTransmitWord(uint32 word);
    void StartReply(uint32 count);
    void SendReply(uint8 value);
    void SendCursor(uint32 first);
    void Invalidate() { mFrameChangeCount |= 1; }
    void InvalidateLayout() { mFrameLayoutChangeCount |= 1; }
    void MarkActivity() { mDataReceivedCount |= 1; }
    void UpdateCursorAddr() { mCurs = (uint16)(mRowPtrs[mY] * 256 + mX); }
    uint16 AddressOperand() const { return (uint16)(mLastChar * 256 + mExtraByte); }
    void SetAddress(uint16& addr);

    void OnChar(uint8 c);
    void OnTextChar(uint8 c);
    void Advance(bool extend);
    void Scroll();
    void Clear();
    void ClearLine(int row);
    uint8& Cell(int row, int col);  // column col of screen row row's video memory row
    void OpenRowAt(int row);
    void Backspace();
    void Tab();
    void DeleteLine();
    void InsertLine();
    void DeleteChar();
    void InsertChar();

    void OnCmdSetCursorHPos(uint8 code);
    void OnCmdSetCursorHPosHi(uint8 code);
    void OnCmdSetLeftMarginLo(uint8 code);
    void OnCmdSetLeftMarginHi(uint8 code);
    void OnCmdSetCursorVPos(uint8 code);
    void OnCmdSetGraphics(uint8 code);
    void OnCmdModifyGraphics50Hz(uint8 code);
    void OnCmdSetRightMarginLo(uint8 code);
    void OnCmdSetRightMarginHi(uint8 code);
    void OnCmdReadCharAndAdvance(uint8 code);
    void OnCmdRequestCursorHPos(uint8 code);
    void OnCmdMasterReset(uint8 code);
    void OnCmdPrinterPortStatus(uint8 code);
    void OnCmdFillPrevChar(uint8 code);
    void OnCmdFillSpace(uint8 code);
    void OnCmdFillEOL(uint8 code);
    void OnCmdReadChar(uint8 code);
    void OnCmdReadTimerCounter(uint8 code);
    void OnCmdClearListFlag(uint8 code);
    void OnCmdSetListFlag(uint8 code);
    void OnCmdSetNormalMode(uint8 code);
    void OnCmdSetBurstMode(uint8 code);
    void OnCmdSetCharSet(uint8 code);
    void OnCmdSetText50Hz(uint8 code);
    void OnCmdCursorOff(uint8 code);
    void OnCmdCursorOn(uint8 code);
    void OnCmdCursorOnBlink(uint8 code);
    void OnCmdMoveToLogicalStart(uint8 code);
    void OnCmdSetScrollX(uint8 code);
    void OnCmdSetPrinterOutput(uint8 code);
    void OnCmdSetReverseVideo(uint8 code);
    void OnCmdSetExtraByte(uint8 code);
    void OnCmdSetCursorAddr(uint8 code);
    void OnCmdWriteByte(uint8 code);
    void OnCmdWriteInternalByte(uint8 code);
    void OnCmdSetHomeAddr(uint8 code);
    void OnCmdWriteVCR(uint8 code);
    void OnCmdSetBeginAddr(uint8 code);
    void OnCmdSetEndAddr(uint8 code);
    void OnCmdSetStatusAddr(uint8 code);
    void OnCmdSetAttrLatch(uint8 code);
    void OnCmdSetTCP(uint8 code);
    void OnCmdWriteTCP(uint8 code);
    void OnCmdSetBaudRate(uint8 code);
    void OnCmdSetUMX(uint8 code);

    // xep80video.cpp
    void ResetTimingChain();
    void SetTextMode50Hz();
    void SetGraphicsMode60Hz();
    void SetGraphicsMode50Hz();
    void RecomputeVideoTiming();
    void InitFonts();
    void RebuildBlockGraphics();
    void RebuildActiveFont();
    void UpdateBlinkState();
    bool CellInverted(uint8 attr, bool& blank) const;
    void DrawTextFrame();
    void DrawGraphicsFrame();

    QVScheduler* mpScheduler = nullptr;
    IQVDevicePortManager* mpPorts = nullptr;
    int mInputSlot = -1;
    int mOutputSlot = -1;
    uint8 mPortIndex = 0;
    bool mbLineHigh = true;
    kqfunction<void(uint8)> mPrinterOutput;

    // receiver
    uint32 mRecvShifter = 0;
    uint32 mRecvBitIndex = 0;
    QVEvent* mpRecvEvent = nullptr;

    // transmitter
    uint32 mXmitQueue[3] = {};
    uint32 mXmitQueuePos = 0;
    uint32 mXmitQueueLen = 0;
    uint32 mXmitShifter = 0;
    uint32 mXmitBitIndex = 0;
    uint32 mXmitFraction = 0;
    QVEvent* mpXmitEvent = nullptr;
    bool mbTransmitting = false;

    uint8 mPSR = 0x90;
    uint8 mBaud = 0x05;
    uint8 mUMX = 0x01;
    uint32 mRecvPeriod = 0;
    uint32 mXmitPeriod256 = 0;

    uint32 mDataReceivedCount = 0;
    uint32 mFrameChangeCount = 0;
    uint8 mLastReportedX = 0xFF;
    uint8 mLastReportedY = 0xFF;

    uint8 mLastChar = 0;
    uint8 mExtraByte = 0;
    bool mbEscapeMode = false;
    bool mbListMode = false;
    bool mbBurstMode = false;
    bool mbPrinterMode = false;
    bool mbGraphicsMode = false;
    bool mb50Hz = false;
    bool mbInternalCharSet = false;
    uint8 mCharSet = 0;
    bool mbCursorEnabled = true;
    bool mbCursorBlink = false;
    bool mbReverseVideo = false;
    uint8 mVCR = 0;
    uint8 mAttrLatchA = 0xFF;
    uint8 mAttrLatchB = 0xFF;
    uint8 mTCP = 0;

    // timing chain, decoded
    uint8 mHTotal = 0x68;
    uint8 mHDisplayed = 0x4F;
    uint8 mHPosition = 0x52;  // register 2; sets the fetch skew
    uint8 mReg3 = 0x5F;
    uint8 mLinesPerRow = 10;  // L
    uint8 mVAdjust = 2;
    uint8 mVTotal = 0x1A;
    uint8 mVDisplayed = 0x18;
    uint8 mReg7 = 0x02;
    uint8 mStatusRowNumber = 0x17;
    uint8 mBlinkPeriod = 32;  // P
    uint8 mBlinkDuty = 4;     // D
    uint8 mBlockMasks = 0x30;  // register 10
    uint8 mBlockBands = 0x36;  // register 11
    uint8 mUnderline = 0x89;   // register 12

    uint32 mCharWidth = 7;  // W
    float mHorizRate = 0;
    float mVertRate = 0;
    bool mbSignalValid = false;
    uint32 mFrameLayoutChangeCount = 0;
    uint32 mTickRemainder = 0;
    uint16 mBlinkPhase = 0;
    bool mbCursorShown = true;
    bool mbCharBlinkOn = false;
    uint16 mSkew = 65;
    bool mbBlockGraphicsDirty = true;
    bool mbActiveFontDirty = true;

    uint16 mFonts[3][256][16] = {};
    uint16 mBlockGraphics[256][16] = {};
    uint16 mActiveFont[3][3][256][16] = {};  // set, plane (normal, left half, right half)
    KQPixmapBuffer mFrame;

    uint16 mBegd = 0;
    uint16 mEndd = 0x1900;
    uint16 mHome = 0;
    uint16 mCurs = 0;
    uint16 mSrow = 0;
    uint8 mX = 0;
    uint8 mY = 0;
    uint8 mScrollX = 0;
    uint8 mLeftMargin = 0;
    uint8 mRightMargin = 79;
    uint8 mRowPtrs[25] = {};
    uint8 mVRAM[kVRAMSize] = {};  // last, so that an overrun leaves the object
};
