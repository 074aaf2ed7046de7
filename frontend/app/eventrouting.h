// Where the main loop's events go: the window's own keys (full screen, mouse release), the
// pan/zoom tool, the shortcut tables and the emulated keyboard, and the host mouse mapped onto
// the emulated mice, paddles, light pens and virtual sticks. The input manager is reached
// through IQVMouseInputSink so that the mouse rules can be driven with a recording fake.
#pragma once

#include <frontend/app/picturelayout.h>

#include <base/rect.h>
#include <base/types.h>

#include <SDL.h>

class QVInputManager;
class QVSimulator;
struct QVUIState;

// The emulated picture in window coordinates, as the last presented frame laid it out.
extern QVPictureRect g_displayRect;

// A file being dragged over the window; the UI draws its drop overlay from it.
struct QVDragDropState {
    bool mbActive = false;
    float mX = 0;
    float mY = 0;
};
extern QVDragDropState g_dragDropState;

// Host mouse buttons 1-5 reach the input manager as these codes (+ button - 1) on unit 0.
inline constexpr uint32 kQVMouseButtonCodeBase = 0x1800;

// What the mouse rules ask of and tell the input manager.
class IQVMouseInputSink {
public:
    virtual bool IsMouseMapped() = 0;
    virtual bool IsMouseAbsoluteMapped() = 0;
    virtual bool IsInputMapped(uint32 unit, uint32 code) = 0;
    virtual void OnButtonDown(uint32 unit, uint32 code) = 0;
    virtual void OnButtonUp(uint32 unit, uint32 code) = 0;
    virtual void OnMouseMove(uint32 unit, sint32 dx, sint32 dy) = 0;
    virtual void OnMouseWheel(uint32 unit, float delta) = 0;
    virtual void OnMouseHWheel(uint32 unit, float delta) = 0;
    virtual void SetMousePadPos(sint32 x, sint32 y) = 0;
    virtual void SetMouseBeamPos(sint32 x, sint32 y) = 0;
    virtual void SetMouseVirtualStickPos(sint32 x, sint32 y) = 0;

protected:
    ~IQVMouseInputSink() = default;
};

// The sink of a real input manager; null when there is none.
IQVMouseInputSink* QVGetMouseInputSink(QVInputManager* im);

// The pan/zoom tool.
struct QVPanZoomToolState {
    bool mbActive = false;
    bool mbDragging = false;
    bool mbZooming = false;
    float mLastX = 0;
    float mLastY = 0;
};
const QVPanZoomToolState& QVUIGetPanZoomToolState();
bool QVUIIsPanZoomToolActive();
// Also shows (on) or clears (off) the tool's hint in the status line.
void QVUISetPanZoomToolActive(bool on);
void QVUIActivatePanZoomTool();
// The pointer left the window or the window lost focus: the tool goes idle.
void QVUIPanZoomToolIdle();

// The absolute position (window coordinates) as paddle, beam and virtual-stick positions. The
// scan area is GTIA's displayed one (colour clocks and lines).
void UpdateMousePosition(IQVMouseInputSink& im, const KQRect<sint32>& scanArea, float x, float y);

// The state the mouse rules read besides the event.
struct QVMouseRouteState {
    bool mbUIWantsMouse = false;
    bool mbCaptured = false;
    bool mbAutoCapture = false;
    KQRect<sint32> mScanArea;
    // For the wheel zoom about the pointer.
    int mWindowW = 0;
    int mWindowH = 0;
    float mPointerX = 0;
    float mPointerY = 0;
    // SDL_GetModState at the time of a button press.
    uint16 mModState = 0;
};

// Mouse motion, buttons and wheel. Capturing and releasing go through QVUICaptureMouse and
// QVUIReleaseMouse. A null sink means no input manager.
void QVRouteMouseEvent(const SDL_Event& event, IQVMouseInputSink* im, const QVMouseRouteState& state);

// What comes before the UI sees an event: the emote shortcut (right-stick button while online
// play runs in lockstep), gaming mode's handlers and its Escape, and the on-screen keyboard (the
// gamepad's north button shows and hides it, east hides it, and while shown it is offered every
// other event). True when one of them took the event.
bool QVRouteEarlyEvent(const SDL_Event& event, QVUIState& uiState, QVSimulator* sim = nullptr);

// Key presses and releases: the window's own keys, the pan/zoom tool's Escape, then the shortcut
// tables; what none of them takes goes to the host keyboard's handlers (a release of a bound key
// never does). True when the key did not go to the host keyboard's handlers: the text input
// that follows such a press must not reach the machine either. A press that the window's keys
// or a shortcut took also sets *shortcut: its text (Alt+6 types "6") must not reach the UI's
// text fields.
bool QVRouteKeyEvent(SDL_KeyboardEvent event, bool uiWantsKeyboard, bool* shortcut = nullptr);
