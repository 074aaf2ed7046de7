// Gaming Mode's on-screen game controls: a floating stick or a fixed d-pad on the left, one fire
// button (two on the 5200) on the right, a top bar with START, SELECT, OPTION and warp, the menu
// button in the top-right corner and, during online play, the emote button under it. The layout
// is computed for a window size; finger and mouse events become joystick directions and buttons
// of the input manager (host unit 0), console switches and warp; drawing goes on the foreground
// draw list. Each control group follows one finger at a time. UI thread only.
#pragma once

#include <base/types.h>

union SDL_Event;
class QVGTIAEmulator;
class QVInputManager;

// Zones are fractions of the window (0-1), buttons pixels.
struct QVTouchRect {
    float left = 0, top = 0, right = 0, bottom = 0;
};

struct QVTouchLayoutInsets {
    sint32 top = 0, bottom = 0, left = 0, right = 0;
};

enum QVTouchJoystickStyle : sint32 {
    kQVTouchJoystick_Analog = 0,
    kQVTouchJoystick_DPad8 = 1,
    kQVTouchJoystick_DPad4 = 2,
};

struct QVTouchLayoutConfig {
    sint32 controlSize = 1;     // 0 small, 1 medium, 2 large
    sint32 joystickStyle = 0;   // QVTouchJoystickStyle
    float opacity = 0.5f;       // 0.1-1, multiplies the alpha of everything drawn
    bool hapticEnabled = true;
    float contentScale = 1.0f;  // the display's content scale, 1-4
};

struct QVTouchLayout {
    sint32 width = 0, height = 0;
    bool landscape = true;
    QVTouchLayoutInsets insets;
    QVTouchRect topBarZone, joystickZone, fireZone;
    float topBarHeight = 0;
    QVTouchRect startButton, selectButton, optionButton, warpButton;
    QVTouchRect menuButton, emoteButton;
    QVTouchRect fireAButton, fireBButton;
    float stickRadius = 0, deadZone = 0;
    sint32 builtControlSize = 1;
    float builtContentScale = 0;  // as given, before the 1-4 rule
};

enum QVDirectionMask : uint8 {
    kQVDirection_Left = 1,
    kQVDirection_Right = 2,
    kQVDirection_Up = 4,
    kQVDirection_Down = 8,
};

// Host input codes of the controls (unit 0): the first stick and joystick buttons 1 and 2.
constexpr uint32 kQVTouchCode_Left = 0x2100;
constexpr uint32 kQVTouchCode_Right = 0x2101;
constexpr uint32 kQVTouchCode_Up = 0x2102;
constexpr uint32 kQVTouchCode_Down = 0x2103;
constexpr uint32 kQVTouchCode_FireA = 0x2800;
constexpr uint32 kQVTouchCode_FireB = 0x2801;

// Where the controls' presses go. The program's route: the input manager given to Init (presses
// dropped without one), the console switches through online play's input routing to the GTIA
// given to Init, warp as the warp-while-held pulse, haptic pulses to the platform's hook while
// haptics are on.
class IQVTouchControlsSink {
public:
    virtual void OnButton(uint32 code, bool down) = 0;
    virtual void OnConsoleSwitch(uint8 bit, bool down) = 0;
    virtual void OnWarp(bool held) = 0;
    virtual void OnHaptic(int strength) = 0;

protected:
    ~IQVTouchControlsSink() = default;
};
// Replaces the program's route (tests and the test host); null restores it.
void QVTouchControls_SetSink(IQVTouchControlsSink* sink);

void QVTouchControls_Init(QVInputManager* inputManager, QVGTIAEmulator* gtia);
void QVTouchControls_Shutdown();
void QVTouchControls_SetHapticEnabled(bool enabled);
// Releases every held direction, fire button, console key and warp, and forgets the fingers and
// a pending menu tap.
void QVTouchControls_ReleaseAll();
// The stick, a fire button or a top-bar key is held.
bool QVTouchControls_IsActive();
// A tap of the menu button since the last call (Gaming Mode's frame consumes it).
bool QVTouchControls_TakeMenuTap();

// Computes the layout for a window of width x height pixels; true when the portrait top bar
// needed two rows.
bool QVTouchLayout_Update(QVTouchLayout& layout, int width, int height, const QVTouchLayoutConfig& config,
                          const QVTouchLayoutInsets& insets);
QVTouchRect QVTouchLayout_ToPixels(const QVTouchRect& r, int w, int h);
// Eight-way directions of an offset (screen y downwards): nothing closer than the dead zone, a
// component beyond tan 22.5 of the unit vector sets its direction.
uint8 QVTouchComputeDirectionMask(float dx, float dy, float deadZone);
// Four-way: the larger component wins, a tie goes vertical.
uint8 QVTouchComputeDirectionMask4(float dx, float dy, float deadZone);
// Centre of the fixed d-pad (and of the idle stick's hint).
void QVTouchGetDPadAnchor(const QVTouchLayout& layout, const QVTouchLayoutConfig& config, float& x, float& y);

// True when the event was used.
bool QVTouchControls_HandleEvent(const SDL_Event& event, const QVTouchLayout& layout, const QVTouchLayoutConfig& config,
                                 bool showControls, bool showMenu);
void QVTouchControls_Render(const QVTouchLayout& layout, const QVTouchLayoutConfig& config, bool showControls,
                            bool showMenu);
