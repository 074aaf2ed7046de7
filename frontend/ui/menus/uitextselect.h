// Selecting text on the emulated screen with the mouse and copying it to the host clipboard.
// Selection works in beam coordinates (colour clocks 0-228, scanlines 8-248) against the last
// frame's display-list history, so only character-mode lines (ANTIC modes 2, 3, 6 and 7) take
// part. Main thread only.
#pragma once

#include <base/rect.h>
#include <base/types.h>
#include <chips/video/antic.h>

#include <array>
#include <string>
#include <vector>

struct ImVec2;
struct ImDrawList;

struct QVTextSpan {
    sint32 mX;
    sint32 mWidth;
    sint32 mY;
    sint32 mHeight;
    sint32 mCharStart;
    sint32 mCharCount;
};

struct QVUITextSelection {
    bool mbDragging = false;
    bool mbPressPending = false;
    bool mbRectsValid = false;
    sint32 mAnchorX = 0;
    sint32 mAnchorY = 0;
    uint32 mPressTime = 0;
    std::vector<QVTextSpan> mSpans;
    std::vector<std::array<float, 4>> mRects;  // min x, min y, max x, max y in screen pixels
};

enum QVTextCopyMode : sint32 {
    kQVTextCopyMode_Text = 0,
    kQVTextCopyMode_Escaped = 1,
    kQVTextCopyMode_Hex = 2,
    kQVTextCopyMode_Unicode = 3,
};

// What selection and copy read of the machine: ANTIC's display-list history of the last frame,
// GTIA's scan area and screen memory as ANTIC sees it (without side effects).
class IQVUITextScreen {
public:
    virtual ~IQVUITextScreen() = default;
    virtual const QVAnticEmulator::DLHistoryEntry* GetDLHistory() = 0;
    virtual KQRect<sint32> GetFrameScanArea() = 0;
    virtual uint8 DebugAnticReadByte(uint16 address) = 0;
    // The emulation owns the mouse.
    virtual bool IsMouseCaptured() = 0;
};
// Null: the simulator's chips.
void QVUISetTextScreen(IQVUITextScreen* screen);

const QVUITextSelection& QVUIGetTextSelection();
bool QVUIIsTextSelected();
void QVUITextSelectAll();
void QVUITextDeselect();
void QVUITextSelectByBeamPosition(sint32 x1, sint32 y1, sint32 x2, sint32 y2);
// The text that a copy in the mode would place on the clipboard; false when it would leave
// the clipboard alone.
bool QVUITextCopyToString(QVTextCopyMode mode, std::wstring& text);
void QVUITextCopy(QVTextCopyMode mode);
bool QVUITextSelectionHandleMouse(const ImVec2& imagePos, const ImVec2& imageSize);
void QVUITextSelectionDrawOverlay(const ImVec2& imagePos, const ImVec2& imageSize, ImDrawList* list);

// The millisecond clock of the press timing (tests replace it; null restores SDL's).
void QVUISetTextSelectionClock(uint32 (*clock)());

// The ATASCII character sets as Unicode, by the low 7 bits: [0] standard, [1] international.
extern const uint16 kQVATASCIIUnicode[2][128];
