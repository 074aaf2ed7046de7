// The on-screen keyboard: a picture of the computer's keyboard over the bottom or the right of
// the window whose keys are pressed with the mouse, by touch or with a gamepad. Keys go to
// POKEY's raw key matrix, the console keys to the console switches, Break and Reset to their
// machine functions; Shift and Control are sticky for one key.
#pragma once

#include <base/types.h>

#include <cstddef>
#include <vector>

union SDL_Event;
class QVSimulator;

struct QVVirtualKey {
    float x0, y0, x1, y1;  // fractions of the picture: left, top, right, bottom
    uint8 code;            // key code, or a letter for the special keys
    uint8 flags;           // kQVVirtualKey_*
    uint8 left, right, up, down;  // neighbours for the gamepad, 0xFF: none
    const char* label;
};

enum : uint8 {
    kQVVirtualKey_Modifier = 1,  // 'A' Control, 'B' Shift
    kQVVirtualKey_Console = 2,   // 'H' Start, 'I' Select, 'J' Option
    kQVVirtualKey_Break = 4,
    kQVVirtualKey_Reset = 8,
};

inline constexpr size_t kQVVirtualKeyCount = 62;
inline constexpr int kQVVirtualKeyCloseButton = 62;  // gamepad focus on the close button
extern const QVVirtualKey kOSKKeys[kQVVirtualKeyCount];
// The picture's size in pixels.
inline constexpr int kQVVirtualKeyboardPictureW = 1022;
inline constexpr int kQVVirtualKeyboardPictureH = 446;

// What the keyboard drives. The program's machine goes through online play's routing.
class IQVVirtualKeyboardMachine {
public:
    // Raw key down through online play; release straight to POKEY.
    virtual void RouteRawKeyDown(uint8 code, bool immediate) = 0;
    virtual void ReleaseRawKey(uint8 code, bool immediate) = 0;
    virtual void SetShiftKeyState(bool down, bool immediate) = 0;
    virtual void SetControlKeyState(bool down) = 0;
    virtual bool GetShiftKeyState() const = 0;
    virtual bool GetControlKeyState() const = 0;
    virtual void RouteConsoleSwitch(uint8 bit, bool down) = 0;
    virtual void PushBreak() = 0;
    virtual void WarmReset() = 0;
    // Online play takes local input (Shift and Control go to it; no Shift/Control bits added).
    virtual bool IsOnlineCaptureActive() const = 0;
    virtual void OnLocalShiftCtrlState(bool shift, bool ctrl) = 0;
    virtual bool ShouldSuppressBreak() const = 0;
    virtual bool ShouldSuppressWarmReset() const = 0;
    virtual bool IsFullScan() const = 0;

protected:
    ~IQVVirtualKeyboardMachine() = default;
};

// Draws the keyboard for one frame; true when the user asked to close it. placement: 0
// automatic, 1 bottom, 2 right side.
bool QVUIRenderVirtualKeyboard(QVSimulator& sim, bool visible, int placement);
bool QVUIRenderVirtualKeyboard(IQVVirtualKeyboardMachine& machine, bool visible, int placement);
// Finger, gamepad button events while the keyboard is shown; true when consumed.
bool QVUIVirtualKeyboard_HandleEvent(const SDL_Event& ev, QVSimulator& sim, bool visible);
bool QVUIVirtualKeyboard_HandleEvent(const SDL_Event& ev, IQVVirtualKeyboardMachine& machine, bool visible);
// Pixels the keyboard takes from the bottom or the right of the window (both 0 when hidden).
void QVUIVirtualKeyboard_GetDisplayInset(bool visible, int placement, float& bottom, float& right);
void QVUIVirtualKeyboard_ReleaseAll(QVSimulator& sim);
void QVUIVirtualKeyboard_ReleaseAll(IQVVirtualKeyboardMachine& machine);
void QVUIVirtualKeyboard_Shutdown();
bool QVUIVirtualKeyboard_IsNativeTextInputActive();

// The built-in picture as R, G, B, A bytes, top row first.
bool QVUIVirtualKeyboardDecodePicture(std::vector<uint8>& rgba, int& width, int& height);
// The keyboard's rectangle in a W x H window under a menu bar of height M.
void QVUIVirtualKeyboardComputeRect(int placement, float w, float h, float menuBar, float& x, float& y,
                                    float& width, float& height);
// The key under a point, for a picture drawn at pos with size; -1 for none.
int QVUIVirtualKeyboardHitTestKey(float posX, float posY, float sizeW, float sizeH, float pointX, float pointY);

// The keyboard's state, for the tests and the status text.
struct QVVirtualKeyboardState {
    sint32 pressedKey;
    sint32 focusedKey;
    bool shiftHeld, shiftSticky, controlHeld, controlSticky;
    bool startHeld, selectHeld, optionHeld;
};
QVVirtualKeyboardState QVUIVirtualKeyboardGetState();
