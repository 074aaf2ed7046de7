/*
 * Turns SDL finger and mouse events into joystick, fire, console key, warp and menu input, and
 * draws the matching controls with ImGui. A caller builds a QVTouchLayout from the window size and
 * config, then passes the same layout to event handling and drawing, so what is seen and what is
 * hit agree. Presses live in one shared g_state, which remembers the finger that owns each group
 * of controls. Changes go out through the current sink, by default the program's own. A menu tap
 * is latched instead, until QVTouchControls_TakeMenuTap collects it. QVTouchControls_Init must run
 * before button presses can reach an input manager.
 */
#include "touchcontrols.h"

#include <frontend/ui/netplay/emotes.h>
#include <netplay/netplayglue.h>
#include <frontend/app/mainwindow.h>
#include <frontend/input/inputmanager.h>
#include <frontend/input/netplayinput.h>
#include <frontend/shell/uistateaccess.h>
#include <frontend/ui/uimachine.h>

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace touchcontrols {

// Threshold for a component of a unit vector: a direction bit is set once that axis holds more
// than this share of the length.
constexpr float kTan22_5 = 0.4142f;
constexpr float kPi = 3.14159265358979f;

// The program's route of the controls' presses.
class ProgramSink final : public IQVTouchControlsSink {
public:
    // Without an input manager, before Init or after Shutdown, the press is dropped.
    void OnButton(uint32 code, bool down) override;
    void OnConsoleSwitch(uint8 bit, bool down) override;
    void OnWarp(bool held) override { QVUISetTurboPulse(held); }
    // The haptic setting is checked here and not by the callers, so a replacement sink receives
    // each pulse whatever the setting.
    void OnHaptic(int strength) override;
};

// Press state shared by event handling and drawing. Each group follows one finger; its Active
// flag, not the finger id, says whether it is owned, since the id keeps its old value after
// release.
struct State {
    QVInputManager* mpInputManager = nullptr;
    QVGTIAEmulator* mpGTIA = nullptr;
    // Borrowed and never deleted here; null selects g_programSink.
    IQVTouchControlsSink* mpSink = nullptr;
    bool mbHapticEnabled = true;

    bool mbJoyActive = false;
    SDL_FingerID mJoyFinger = 0;
    // Directions already reported as down. It must match what the sink was last told, as releases
    // are computed from it.
    uint8 mJoyDirMask = 0;
    // Base is the stick's centre and Cur the knob, both in layout pixels. For the floating stick
    // the base is where the finger landed.
    float mJoyBaseX = 0, mJoyBaseY = 0;
    float mJoyCurX = 0, mJoyCurY = 0;

    bool mbFireActive = false;
    SDL_FingerID mFireFinger = 0;
    bool mbFireAHeld = false;
    bool mbFireBHeld = false;

    bool mbConsoleActive = false;
    SDL_FingerID mConsoleFinger = 0;
    // One finger owns the whole top bar, so at most one of these four is held at a time.
    bool mbStartHeld = false, mbSelectHeld = false, mbOptionHeld = false, mbWarpHeld = false;

    bool mbMenuFingerActive = false;
    SDL_FingerID mMenuFinger = 0;
    bool mbMenuMouseActive = false;
    // Set when a press that began on the menu button ends on it; stays set until taken or until
    // ReleaseAll.
    bool mbMenuTapped = false;
};

ProgramSink g_programSink;
State g_state;

void ProgramSink::OnButton(uint32 code, bool down) {
    if (QVInputManager* im = g_state.mpInputManager) {
        if (down)
            im->OnButtonDown(0, code);
        else
            im->OnButtonUp(0, code);
    }
}

void ProgramSink::OnConsoleSwitch(uint8 bit, bool down) { QVNetplayInput::RouteConsoleSwitch(g_state.mpGTIA, bit, down); }

void ProgramSink::OnHaptic(int strength) {
    if (g_state.mbHapticEnabled)
        QVAndroid_Vibrate(strength);
}

// Looked up on each call, so a press and its release can reach different sinks if the sink is
// changed in between.
IQVTouchControlsSink& Sink() { return g_state.mpSink ? *g_state.mpSink : g_programSink; }

bool Is5200() {
    IQVUIMachine* machine = QVUIGetMachine();
    return machine && machine->GetHardwareMode() == kQVHardwareMode_5200;
}

// Used by both hit testing and drawing, so the button cannot be pressed while it is not drawn.
bool EmoteButtonShown() { return QVNetplayGlue::IsLockstepping() && QVEmoteNetplay::GetSendEnabled(); }

// All four edges count as inside. A coordinate that is not a number fails the comparisons and is
// outside.
bool Contains(const QVTouchRect& r, float x, float y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }

QVTouchRect Box(float left, float top, float w, float h) { return {left, top, left + w, top + h}; }

// A content scale below 1 is raised to 1, so controls never shrink under their base size on that
// account.
float Scale(const QVTouchLayoutConfig& config) { return std::max(1.0f, config.contentScale); }

// Size 0 gives 0.8 and size 2 gives 1.5; any other value, 1 included, gives the normal size.
float SizeFactor(int controlSize) { return controlSize == 0 ? 0.8f : controlSize == 2 ? 1.5f : 1.0f; }

// Sends only the differences between two masks. Going from Right+Up to Right+Down releases Up and
// presses Down while Right stays held untouched. Entry i of kCodes belongs to bit i, so its order
// must follow the kQVDirection values.
void ApplyDirectionMask(uint8 newMask, uint8 oldMask) {
    static constexpr uint32 kCodes[4] = {kQVTouchCode_Left, kQVTouchCode_Right, kQVTouchCode_Up, kQVTouchCode_Down};
    for (int i = 0; i < 4; ++i) {
        const uint8 bit = (uint8)(1 << i);
        if ((newMask & bit) && !(oldMask & bit))
            Sink().OnButton(kCodes[i], true);
        else if (!(newMask & bit) && (oldMask & bit))
            Sink().OnButton(kCodes[i], false);
    }
}

// The flag filters repeats: the sink hears of a change only, which lets motion events and the
// release functions call this freely.
void SetHeld(bool& held, bool want, uint32 code) {
    if (held != want) {
        held = want;
        Sink().OnButton(code, want);
    }
}

void SetConsole(bool& held, bool want, uint8 bit) {
    if (held != want) {
        held = want;
        Sink().OnConsoleSwitch(bit, want);
    }
}

void SetWarp(bool want) {
    if (g_state.mbWarpHeld != want) {
        g_state.mbWarpHeld = want;
        Sink().OnWarp(want);
    }
}

// B is released whatever the hardware mode is now, so a B pressed in 5200 mode does not stay down
// if the mode changed under the finger.
void ReleaseFire() {
    SetHeld(g_state.mbFireAHeld, false, kQVTouchCode_FireA);
    SetHeld(g_state.mbFireBHeld, false, kQVTouchCode_FireB);
    g_state.mbFireActive = false;
}

// Releases all four keys without asking which was down; those not held send nothing. The bits 1, 2
// and 4 must be the ones FingerDown uses for Start, Select and Option.
void ReleaseTopBar() {
    SetConsole(g_state.mbStartHeld, false, 1);
    SetConsole(g_state.mbSelectHeld, false, 2);
    SetConsole(g_state.mbOptionHeld, false, 4);
    SetWarp(false);
    g_state.mbConsoleActive = false;
}

// The ups are sent before the mask is cleared, because the mask is the only record of which
// directions are down.
void ReleaseJoystick() {
    if (g_state.mbJoyActive)
        ApplyDirectionMask(0, g_state.mJoyDirMask);
    g_state.mJoyDirMask = 0;
    g_state.mbJoyActive = false;
}

uint8 StickMask(const QVTouchLayoutConfig& config, float dx, float dy, float deadZone) {
    return config.joystickStyle == kQVTouchJoystick_DPad4 ? QVTouchComputeDirectionMask4(dx, dy, deadZone)
                                                           : QVTouchComputeDirectionMask(dx, dy, deadZone);
}

// Claims a new finger for the first control that matches, in the order menu, emote, top bar,
// stick, fire. Returns true when the touch was used. A group that already has a finger ignores a
// second one, which may then fall through to a later test.
bool FingerDown(SDL_FingerID finger, float x, float y, const QVTouchLayout& layout, const QVTouchLayoutConfig& config,
                bool showControls, bool showMenu) {
    State& s = g_state;
    const int w = layout.width, h = layout.height;
    // Tested before showControls, so the menu button works while the other controls are hidden.
    // The tap itself is decided in FingerUp.
    if (showMenu && !s.mbMenuFingerActive && Contains(layout.menuButton, x, y)) {
        s.mbMenuFingerActive = true;
        s.mMenuFinger = finger;
        Sink().OnHaptic(10);
        return true;
    }
    if (!showControls)
        return false;
    // Opens on touch down and claims no finger, so there is nothing to release later.
    if (EmoteButtonShown() && Contains(layout.emoteButton, x, y)) {
        QVEmotePicker::Open();
        Sink().OnHaptic(10);
        return true;
    }
    if (!s.mbConsoleActive && Contains(QVTouchLayout_ToPixels(layout.topBarZone, w, h), x, y)) {
        bool* held = nullptr;
        if (Contains(layout.startButton, x, y))
            held = &s.mbStartHeld;
        else if (Contains(layout.selectButton, x, y))
            held = &s.mbSelectHeld;
        else if (Contains(layout.optionButton, x, y))
            held = &s.mbOptionHeld;
        if (held) {
            // The bit follows from which flag was chosen: Start 1, Select 2, Option 4.
            SetConsole(*held, true, held == &s.mbStartHeld ? 1 : held == &s.mbSelectHeld ? 2 : 4);
        } else if (Contains(layout.warpButton, x, y)) {
            SetWarp(true);
        }
        // mbWarpHeld can be true here only from the line above, since warp is held only while a
        // finger owns the bar. A touch between the keys claims nothing and goes on to the zones
        // below.
        if (held || s.mbWarpHeld) {
            s.mbConsoleActive = true;
            s.mConsoleFinger = finger;
            Sink().OnHaptic(10);
            return true;
        }
    }
    if (!s.mbJoyActive && Contains(QVTouchLayout_ToPixels(layout.joystickZone, w, h), x, y)) {
        s.mbJoyActive = true;
        s.mJoyFinger = finger;
        s.mJoyCurX = x;
        s.mJoyCurY = y;
        s.mJoyDirMask = 0;
        // The D-pads have a fixed centre, so the landing point already gives a direction, which is
        // sent at once. The other style takes the landing point itself as centre and so reports
        // nothing until the finger moves.
        if (config.joystickStyle == kQVTouchJoystick_DPad8 || config.joystickStyle == kQVTouchJoystick_DPad4) {
            QVTouchGetDPadAnchor(layout, config, s.mJoyBaseX, s.mJoyBaseY);
            const uint8 mask = StickMask(config, x - s.mJoyBaseX, y - s.mJoyBaseY, layout.deadZone);
            if (mask) {
                ApplyDirectionMask(mask, 0);
                s.mJoyDirMask = mask;
            }
        } else {
            s.mJoyBaseX = x;
            s.mJoyBaseY = y;
        }
        Sink().OnHaptic(5);
        return true;
    }
    if (!s.mbFireActive && Contains(QVTouchLayout_ToPixels(layout.fireZone, w, h), x, y)) {
        s.mbFireActive = true;
        s.mFireFinger = finger;
        bool pressed = false;
        if (Contains(layout.fireAButton, x, y)) {
            SetHeld(s.mbFireAHeld, true, kQVTouchCode_FireA);
            pressed = true;
        }
        if (Is5200() && Contains(layout.fireBButton, x, y)) {
            SetHeld(s.mbFireBHeld, true, kQVTouchCode_FireB);
            pressed = true;
        }
        // The zone is larger than the buttons: a touch in it that misses them counts as A. Outside
        // 5200 mode this includes the area of the B button, which is not drawn then.
        if (!pressed)
            SetHeld(s.mbFireAHeld, true, kQVTouchCode_FireA);
        Sink().OnHaptic(15);
        return true;
    }
    return false;
}

// Visibility is not consulted, so a finger that already owns a control keeps steering it if the
// controls are hidden meanwhile. Menu and top bar fingers are not followed: a console key stays
// held wherever its finger slides.
bool FingerMotion(SDL_FingerID finger, float x, float y, const QVTouchLayout& layout, const QVTouchLayoutConfig& config) {
    State& s = g_state;
    if (s.mbJoyActive && finger == s.mJoyFinger) {
        // A position that is not a number moves nothing.
        if (!std::isfinite(x) || !std::isfinite(y))
            return true;
        s.mJoyCurX = x;
        s.mJoyCurY = y;
        float dx = x - s.mJoyBaseX, dy = y - s.mJoyBaseY;
        if (config.joystickStyle != kQVTouchJoystick_DPad8 && config.joystickStyle != kQVTouchJoystick_DPad4) {
            const float t = std::sqrt(dx * dx + dy * dy);
            const float r = layout.stickRadius;
            // Keeps the drawn knob inside the circle. With radius 72 and an offset of (120, 90),
            // length 150, the factor is 0.48 and the knob sits at (57.6, 43.2) from the base. The
            // angle is unchanged, so the direction is too.
            if (t > r && t > 0) {
                dx *= r / t;
                dy *= r / t;
                s.mJoyCurX = s.mJoyBaseX + dx;
                s.mJoyCurY = s.mJoyBaseY + dy;
            }
        }
        const uint8 mask = StickMask(config, dx, dy, layout.deadZone);
        // Only a new direction is sent and felt; without this test each small movement would
        // vibrate.
        if (mask != s.mJoyDirMask) {
            ApplyDirectionMask(mask, s.mJoyDirMask);
            s.mJoyDirMask = mask;
            Sink().OnHaptic(3);
        }
        return true;
    }
    if (s.mbFireActive && finger == s.mFireFinger) {
        // The buttons are tested afresh on each move, so in 5200 mode a finger can slide from A to
        // B without lifting; in the gap between them neither is held.
        SetHeld(s.mbFireAHeld, Contains(layout.fireAButton, x, y), kQVTouchCode_FireA);
        if (Is5200())
            SetHeld(s.mbFireBHeld, Contains(layout.fireBButton, x, y), kQVTouchCode_FireB);
        return true;
    }
    return false;
}

// Releases whatever this finger owns. Position matters for the menu alone, so the other controls
// let go even when the finger is lifted outside their zone.
bool FingerUp(SDL_FingerID finger, float x, float y, const QVTouchLayout& layout) {
    State& s = g_state;
    if (s.mbJoyActive && finger == s.mJoyFinger) {
        ReleaseJoystick();
        return true;
    }
    if (s.mbFireActive && finger == s.mFireFinger) {
        ReleaseFire();
        return true;
    }
    if (s.mbMenuFingerActive && finger == s.mMenuFinger) {
        // Sliding off the button before lifting cancels the tap, yet the finger is still given up
        // below.
        if (Contains(layout.menuButton, x, y))
            s.mbMenuTapped = true;
        s.mbMenuFingerActive = false;
        return true;
    }
    if (s.mbConsoleActive && finger == s.mConsoleFinger) {
        ReleaseTopBar();
        return true;
    }
    return false;
}

// The mouse works the menu and emote buttons only; stick, fire and console keys need a finger.
bool Mouse(const SDL_MouseButtonEvent& e, const QVTouchLayout& layout, bool showControls, bool showMenu) {
    State& s = g_state;
    // SDL can also report a touch as a mouse event under this id. Those are skipped, as the same
    // touch is handled as a finger event and would act twice.
    if (e.which == SDL_TOUCH_MOUSEID || e.button != SDL_BUTTON_LEFT || !showMenu)
        return false;
    const float x = (float)e.x, y = (float)e.y;
    if (e.type == SDL_MOUSEBUTTONDOWN) {
        if (!s.mbMenuMouseActive && Contains(layout.menuButton, x, y)) {
            s.mbMenuMouseActive = true;
            return true;
        }
        if (showControls && EmoteButtonShown() && Contains(layout.emoteButton, x, y)) {
            QVEmotePicker::Open();
            return true;
        }
        return false;
    }
    // Only button-up events get this far. One whose press did not start on the menu button is left
    // for others.
    if (!s.mbMenuMouseActive)
        return false;
    if (Contains(layout.menuButton, x, y))
        s.mbMenuTapped = true;
    s.mbMenuMouseActive = false;
    return true;
}

// Colours: an alpha written n * o is the integer part of n times the opacity.
ImU32 Rgba(int r, int g, int b, float alpha) { return IM_COL32(r, g, b, (int)std::clamp(alpha, 0.0f, 255.0f)); }

void DrawButton(ImDrawList* dl, const QVTouchRect& rect, const char* label, ImU32 fill, ImU32 text, bool pressed) {
    // A held button gets a fixed alpha of 200 in place of its own, so it stands out even at a low
    // opacity setting.
    if (pressed)
        fill = (fill & ~IM_COL32_A_MASK) | ((ImU32)200 << IM_COL32_A_SHIFT);
    const float radius = 0.15f * (rect.right - rect.left);
    const ImVec2 a(rect.left, rect.top), b(rect.right, rect.bottom);
    dl->AddRectFilled(a, b, fill, radius);
    dl->AddRect(a, b, IM_COL32(255, 255, 255, 100), radius, 0, 2.0f);
    const ImVec2 size = ImGui::CalcTextSize(label);
    dl->AddText(ImVec2((a.x + b.x - size.x) * 0.5f, (a.y + b.y - size.y) * 0.5f), text, label);
}

// Draws a speech bubble: an outlined box, a small tail below it and three dots, all in proportion
// to the button except the line widths and dot size.
void DrawEmoteButton(ImDrawList* dl, const QVTouchRect& rect, ImU32 fill, ImU32 text) {
    const float w = rect.right - rect.left, h = rect.bottom - rect.top;
    const float cx = (rect.left + rect.right) * 0.5f, cy = (rect.top + rect.bottom) * 0.5f;
    dl->AddRectFilled(ImVec2(rect.left, rect.top), ImVec2(rect.right, rect.bottom), fill, 0.15f * w);
    dl->AddRect(ImVec2(rect.left, rect.top), ImVec2(rect.right, rect.bottom), IM_COL32(255, 255, 255, 100), 0.15f * w, 0,
                2.0f);
    dl->AddRect(ImVec2(cx - 0.275f * w, cy - 0.225f * h), ImVec2(cx + 0.275f * w, cy + 0.135f * h), text, 4.0f, 0, 2.0f);
    dl->AddTriangleFilled(ImVec2(cx - 0.0825f * w, cy + 0.135f * h), ImVec2(cx + 0.0825f * w, cy + 0.135f * h),
                          ImVec2(cx - 0.0275f * w, cy + 0.2475f * h), text);
    for (float dx : {-0.121f * w, 0.0f, 0.121f * w})
        dl->AddCircleFilled(ImVec2(cx + dx, cy - 0.045f * h), 1.5f, text);
}

void DrawCentredText(ImDrawList* dl, float x, float y, ImU32 colour, const char* text) {
    const ImVec2 size = ImGui::CalcTextSize(text);
    dl->AddText(ImVec2(x - size.x * 0.5f, y - size.y * 0.5f), colour, text);
}

void DrawDPad(ImDrawList* dl, const QVTouchLayout& layout, const QVTouchLayoutConfig& config, ImU32 text, float o) {
    // Listed in the order the wedges are drawn, counter-clockwise from the first angle below. With
    // four wedges the first spans 45 to 135 degrees, which is Up; with eight it spans 22.5 to
    // 67.5, which is Up+Right. Changing the start angle means reordering these tables.
    static constexpr uint8 kMasks4[4] = {kQVDirection_Up, kQVDirection_Left, kQVDirection_Down, kQVDirection_Right};
    static constexpr uint8 kMasks8[8] = {
        kQVDirection_Up | kQVDirection_Right, kQVDirection_Up,   kQVDirection_Up | kQVDirection_Left,
        kQVDirection_Left,                    kQVDirection_Down | kQVDirection_Left, kQVDirection_Down,
        kQVDirection_Down | kQVDirection_Right, kQVDirection_Right,
    };
    const bool eight = config.joystickStyle == kQVTouchJoystick_DPad8;
    const int n = eight ? 8 : 4;
    const float first = eight ? kPi / 8 : kPi / 4;
    const float step = 2 * kPi / (float)n;
    float cx = 0, cy = 0;
    QVTouchGetDPadAnchor(layout, config, cx, cy);
    const float r = layout.stickRadius;
    // Sine is subtracted because screen y grows downwards; this makes angles run counter-clockwise
    // as seen.
    const auto point = [&](float a) { return ImVec2(cx + r * std::cos(a), cy - r * std::sin(a)); };
    const uint8 current = g_state.mbJoyActive ? g_state.mJoyDirMask : 0;
    for (int i = 0; i < n; ++i) {
        const float a = first + step * (float)i;
        const uint8 mask = eight ? kMasks8[i] : kMasks4[i];
        dl->AddTriangleFilled(ImVec2(cx, cy), point(a), point(a + step),
                              Rgba(255, 255, 255, (mask == current ? 170 : 35) * o));
        dl->AddLine(ImVec2(cx, cy), point(a), Rgba(255, 255, 255, 110 * o), 1.5f);
    }
    dl->AddCircle(ImVec2(cx, cy), r, Rgba(255, 255, 255, 140 * o), 48, 2.0f);
    DrawCentredText(dl, cx + 0.68f * r, cy, text, ">");
    DrawCentredText(dl, cx - 0.68f * r, cy, text, "<");
    DrawCentredText(dl, cx, cy - 0.68f * r, text, "^");
    DrawCentredText(dl, cx, cy + 0.68f * r, text, "v");
}

}  // namespace touchcontrols


// Releases nothing by itself. Call it while no control is held, or the old sink will not hear the
// release.
void QVTouchControls_SetSink(IQVTouchControlsSink* sink) { touchcontrols::g_state.mpSink = sink; }

// Also clears leftover presses and taps. The pointers are stored first, so any ups go to the new
// input manager. Both objects are borrowed and must outlive their use, up to Shutdown.
void QVTouchControls_Init(QVInputManager* inputManager, QVGTIAEmulator* gtia) {
    touchcontrols::g_state.mpInputManager = inputManager;
    touchcontrols::g_state.mpGTIA = gtia;
    QVTouchControls_ReleaseAll();
}

void QVTouchControls_Shutdown() {
    // Must come before the pointers are cleared: without an input manager the program sink drops
    // the ups, and buttons would stay down there.
    QVTouchControls_ReleaseAll();
    touchcontrols::g_state.mpInputManager = nullptr;
    touchcontrols::g_state.mpGTIA = nullptr;
}

void QVTouchControls_SetHapticEnabled(bool enabled) { touchcontrols::g_state.mbHapticEnabled = enabled; }

// Sends an up for each control still held and forgets all fingers. Later motion or lifting of
// those fingers then matches no group. An untaken menu tap is lost as well. Calling it with
// nothing held sends nothing.
void QVTouchControls_ReleaseAll() {
    touchcontrols::ReleaseJoystick();
    touchcontrols::ReleaseFire();
    touchcontrols::ReleaseTopBar();
    touchcontrols::g_state.mbMenuTapped = false;
    touchcontrols::g_state.mbMenuFingerActive = false;
    touchcontrols::g_state.mbMenuMouseActive = false;
}

// A finger on the menu button does not count.
bool QVTouchControls_IsActive() { return touchcontrols::g_state.mbJoyActive || touchcontrols::g_state.mbFireActive || touchcontrols::g_state.mbConsoleActive; }

// Reading clears the tap, so one tap is reported once; several taps between two calls merge into
// one.
bool QVTouchControls_TakeMenuTap() {
    const bool tapped = touchcontrols::g_state.mbMenuTapped;
    touchcontrols::g_state.mbMenuTapped = false;
    return tapped;
}

// Zones are stored as fractions of the window while buttons are stored in pixels, so a zone must
// pass through here before a hit test.
QVTouchRect QVTouchLayout_ToPixels(const QVTouchRect& r, int w, int h) {
    return {r.left * (float)w, r.top * (float)h, r.right * (float)w, r.bottom * (float)h};
}

// Rebuilds the whole layout and returns true if the top bar keys needed two rows. Width and height
// must be above zero, as the zones are divided by them. The control size k scales the controls,
// the content scale s scales those and the margins too: with s 2 and k 1.5 the stick radius is 72
// * 1.5 * 2 = 216 and the dead zone 32.4.
bool QVTouchLayout_Update(QVTouchLayout& layout, int width, int height, const QVTouchLayoutConfig& config,
                          const QVTouchLayoutInsets& insets) {
    const float W = (float)width, H = (float)height;
    const float T = (float)insets.top, B = (float)insets.bottom, L = (float)insets.left, R = (float)insets.right;
    const float s = touchcontrols::Scale(config);
    const float k = touchcontrols::SizeFactor(config.controlSize);
    const float r = 72.0f * k * s;
    layout.width = width;
    layout.height = height;
    layout.landscape = width > height;
    layout.insets = insets;
    layout.builtControlSize = config.controlSize;
    // The raw config value is kept, not the one raised to at least 1, so a comparison must be made
    // with config.contentScale.
    layout.builtContentScale = config.contentScale;
    layout.stickRadius = r;
    layout.deadZone = 0.15f * r;

    const float yc = T + 34.0f * s;
    const float keyW = 96.0f * k * s, keyH = 52.0f * k * s;
    const float menuSide = 56.0f * k * s;
    QVTouchRect* keys[4] = {&layout.startButton, &layout.selectButton, &layout.optionButton, &layout.warpButton};
    const auto row = [&](int first, int count, float x, float top, float gap) {
        for (int i = first; i < first + count; ++i) {
            *keys[i] = touchcontrols::Box(x, top, keyW, keyH);
            x += keyW + gap;
        }
    };
    // Places A against the bottom right corner inside the insets and centres B above it. For 1280
    // x 720 without insets, both scales 1 and margin 24, A covers x 1184 to 1256 and y 600 to 672;
    // B covers x 1188 to 1252 and y 520 to 584.
    const auto fireButtons = [&](float rightMargin) {
        const float a = 72.0f * k * s, b = 64.0f * k * s;
        layout.fireAButton = touchcontrols::Box(W - R - rightMargin - a, H - B - 48.0f * s - a, a, a);
        const float centre = (layout.fireAButton.left + layout.fireAButton.right) * 0.5f;
        layout.fireBButton = touchcontrols::Box(centre - b * 0.5f, layout.fireAButton.top - 16.0f * s - b, b, b);
    };

    bool twoRows = false;
    if (layout.landscape) {
        layout.topBarHeight = 68.0f * s + T;
        layout.topBarZone = {L / W, T / H, 1 - R / W, (68.0f * s + T) / H};
        // Starts where the top bar ends, so the bar and the stick do not compete for touches.
        layout.joystickZone = {L / W, (68.0f * s + T) / H, L / W + 0.3f, 1 - B / H};
        layout.fireZone = {1 - R / W - 0.22f, 0.4f, 1 - R / W, 1 - B / H};
        row(0, 4, L + 16.0f * s, yc - keyH * 0.5f, 8.0f * s);
        layout.menuButton = touchcontrols::Box(W - R - 16.0f * s - menuSide, yc - menuSide * 0.5f, menuSide, menuSide);
        layout.emoteButton = touchcontrols::Box(layout.menuButton.left, layout.menuButton.bottom + 8.0f * s, menuSide, menuSide);
        fireButtons(24.0f * s);
    } else {
        // Stick and fire zones share the lowest 32% of the height left between the insets. With H
        // 2000 and insets of 100 at top and bottom, u is 1800 and c is (1900 - 576) / 2000 =
        // 0.662. The minimum of 1 keeps u positive when the insets use up the height.
        const float u = std::max(1.0f, H - T - B);
        const float c = ((H - B) - 0.32f * u) / H;
        layout.joystickZone = {L / W, c, L / W + 0.5f, 1 - B / H};
        layout.fireZone = {1 - R / W - 0.4f, c, 1 - R / W, 1 - B / H};
        layout.menuButton = touchcontrols::Box(W - R - 12.0f * s - menuSide, yc - menuSide * 0.5f, menuSide, menuSide);
        // One row is used if four keys and three gaps end at least 12 units before the menu
        // button. At scale 1 without insets the keys end at 414: a width of 500 puts the menu at
        // 432, limit 420, and fits; a width of 400 gives a limit of 320 and does not.
        if (L + 12.0f * s + 4 * (keyW + 6.0f * s) - 6.0f * s <= layout.menuButton.left - 12.0f * s) {
            row(0, 4, L + 12.0f * s, yc - keyH * 0.5f, 6.0f * s);
            layout.topBarHeight = 68.0f * s + T;
            layout.emoteButton = touchcontrols::Box(layout.menuButton.left, layout.menuButton.bottom + 8.0f * s, menuSide, menuSide);
        } else {
            twoRows = true;
            row(0, 2, L + 12.0f * s, yc - keyH * 0.5f, 6.0f * s);
            row(2, 2, L + 12.0f * s, 68.0f * s + T + 4.0f * s, 6.0f * s);
            layout.topBarHeight = 68.0f * s + T + 4.0f * s + keyH + 4.0f * s;
            // Set from the height of the two-row bar, which reaches lower than the menu button's
            // row. At scale 1 without insets the bar is 68 + 4 + 52 + 4 = 128 high and this button
            // starts at 132.
            layout.emoteButton = touchcontrols::Box(layout.menuButton.left, layout.topBarHeight + 4.0f * s, menuSide, menuSide);
        }
        layout.topBarZone = {L / W, T / H, 1 - R / W, layout.topBarHeight / H};
        fireButtons(32.0f * s);
    }
    return twoRows;
}

uint8 QVTouchComputeDirectionMask(float dx, float dy, float deadZone) {
    const float d = std::sqrt(dx * dx + dy * dy);
    // Written as a negation so that a distance that is not a number also gives no direction. The
    // second test prevents a division by zero when the dead zone is 0.
    if (!(d >= deadZone) || d <= 0)
        return 0;
    // Dividing by the length makes the result depend on the angle only. An offset of (30, 10)
    // gives (0.95, 0.32), so Right alone; (30, 20) gives (0.83, 0.55), so Right+Down.
    const float ux = dx / d, uy = dy / d;
    uint8 mask = 0;
    if (ux < -touchcontrols::kTan22_5)
        mask |= kQVDirection_Left;
    if (ux > touchcontrols::kTan22_5)
        mask |= kQVDirection_Right;
    if (uy < -touchcontrols::kTan22_5)
        mask |= kQVDirection_Up;
    if (uy > touchcontrols::kTan22_5)
        mask |= kQVDirection_Down;
    return mask;
}

uint8 QVTouchComputeDirectionMask4(float dx, float dy, float deadZone) {
    const float d = std::sqrt(dx * dx + dy * dy);
    if (!(d >= deadZone) || d <= 0)
        return 0;
    // The longer axis wins, so two directions are never reported together. An exact tie goes to
    // the vertical: (10, 10) is Down.
    if (std::fabs(dx) > std::fabs(dy))
        return dx < 0 ? kQVDirection_Left : kQVDirection_Right;
    return dy < 0 ? kQVDirection_Up : kQVDirection_Down;
}

// Centre of the D-pad and of the resting stick, shared by touch and drawing. It lies 80 scaled
// units from the left and bottom of the stick zone, or one radius if that is more: at scale 1 a
// radius of 72 gives 80 and a radius of 108 gives 108. In a zone too short for the circle, the top
// edge takes precedence and the circle reaches past the bottom.
void QVTouchGetDPadAnchor(const QVTouchLayout& layout, const QVTouchLayoutConfig& config, float& x, float& y) {
    const float s = touchcontrols::Scale(config);
    const float r = layout.stickRadius;
    const QVTouchRect z = QVTouchLayout_ToPixels(layout.joystickZone, layout.width, layout.height);
    x = std::max(z.left + 80.0f * s, z.left + r);
    y = std::max(z.top + r, std::min(z.bottom - 80.0f * s, z.bottom - r));
}

// Returns true when the event was used by a control, so the caller can keep it from anything else.
bool QVTouchControls_HandleEvent(const SDL_Event& event, const QVTouchLayout& layout, const QVTouchLayoutConfig& config,
                                 bool showControls, bool showMenu) {
    if (QVEmotePicker::IsOpen())
        return false;
    switch (event.type) {
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            return touchcontrols::Mouse(event.button, layout, showControls, showMenu);
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            const SDL_TouchFingerEvent& f = event.tfinger;
            // SDL gives finger positions as fractions of the window, hence the scaling to layout
            // pixels. Mouse positions are used as they come.
            const float x = f.x * (float)layout.width, y = f.y * (float)layout.height;
            if (event.type == SDL_FINGERDOWN) {
                // A position outside the window or not a number hits nothing.
                if (!(f.x >= 0 && f.x <= 1 && f.y >= 0 && f.y <= 1))
                    return false;
                return touchcontrols::FingerDown(f.fingerId, x, y, layout, config, showControls, showMenu);
            }
            // Motion and lifting skip the range test made for a new touch, so a finger that slides
            // off the window is still followed and released.
            if (event.type == SDL_FINGERMOTION)
                return touchcontrols::FingerMotion(f.fingerId, x, y, layout, config);
            return touchcontrols::FingerUp(f.fingerId, x, y, layout);
        }
        default:
            return false;
    }
}

// Reads the press state without changing it. Must be called within an ImGui frame, and draws on
// the foreground list so the controls appear above ImGui windows.
void QVTouchControls_Render(const QVTouchLayout& layout, const QVTouchLayoutConfig& config, bool showControls,
                            bool showMenu) {
    if (!showControls && !showMenu)
        return;
    const touchcontrols::State& s = touchcontrols::g_state;
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    const float o = config.opacity;
    const float scale = touchcontrols::Scale(config);
    const ImU32 keyFill = touchcontrols::Rgba(60, 60, 80, 140 * o);
    const ImU32 text = touchcontrols::Rgba(255, 255, 255, 220 * o);
    if (showControls) {
        touchcontrols::DrawButton(dl, layout.startButton, "START", keyFill, text, s.mbStartHeld);
        touchcontrols::DrawButton(dl, layout.selectButton, "SELECT", keyFill, text, s.mbSelectHeld);
        touchcontrols::DrawButton(dl, layout.optionButton, "OPTION", keyFill, text, s.mbOptionHeld);
        touchcontrols::DrawButton(dl, layout.warpButton, ">>", keyFill, text, s.mbWarpHeld);
    }
    if (showMenu) {
        const QVTouchRect& m = layout.menuButton;
        const float cx = (m.left + m.right) * 0.5f, cy = (m.top + m.bottom) * 0.5f;
        const float w = m.right - m.left, h = m.bottom - m.top;
        const ImU32 lines = touchcontrols::Rgba(200, 200, 200, 180 * o);
        for (float dy : {-0.18f * h, 0.0f, 0.18f * h})
            dl->AddLine(ImVec2(cx - 0.3f * w, cy + dy), ImVec2(cx + 0.3f * w, cy + dy), lines, 2.5f);
    }
    if (!showControls)
        return;
    if (touchcontrols::EmoteButtonShown())
        touchcontrols::DrawEmoteButton(dl, layout.emoteButton, keyFill, text);
    const bool is5200 = touchcontrols::Is5200();
    touchcontrols::DrawButton(dl, layout.fireAButton, is5200 ? "A" : "FIRE", touchcontrols::Rgba(180, 40, 40, 160 * o), text, s.mbFireAHeld);
    if (is5200)
        touchcontrols::DrawButton(dl, layout.fireBButton, "B", touchcontrols::Rgba(40, 80, 180, 160 * o), text, s.mbFireBHeld);

    const float r = layout.stickRadius;
    if (config.joystickStyle == kQVTouchJoystick_DPad8 || config.joystickStyle == kQVTouchJoystick_DPad4) {
        touchcontrols::DrawDPad(dl, layout, config, text, o);
    } else if (s.mbJoyActive) {
        const ImVec2 centre(s.mJoyBaseX, s.mJoyBaseY);
        dl->AddCircle(centre, r, touchcontrols::Rgba(255, 255, 255, 80 * o), 48, 2.0f);
        dl->AddCircleFilled(centre, 0.85f * r, touchcontrols::Rgba(255, 255, 255, 50 * o), 48);
        dl->AddCircleFilled(ImVec2(s.mJoyCurX, s.mJoyCurY), 0.35f * r, touchcontrols::Rgba(255, 255, 255, 120 * o), 32);
    } else {
        // While untouched, the floating stick is shown as a faint ring with a cross at its resting
        // place. This is only a hint: the next touch puts the centre under the finger, anywhere in
        // the zone.
        float cx = 0, cy = 0;
        QVTouchGetDPadAnchor(layout, config, cx, cy);
        dl->AddCircleFilled(ImVec2(cx, cy), 0.85f * r, touchcontrols::Rgba(255, 255, 255, 35 * o), 48);
        dl->AddCircle(ImVec2(cx, cy), r, touchcontrols::Rgba(255, 255, 255, 160 * o), 48, 2.0f * scale);
        const ImU32 cross = touchcontrols::Rgba(255, 255, 255, 110 * o);
        dl->AddLine(ImVec2(cx - 0.18f * r, cy), ImVec2(cx + 0.18f * r, cy), cross, 2.0f * scale);
        dl->AddLine(ImVec2(cx, cy - 0.18f * r), ImVec2(cx, cy + 0.18f * r), cross, 2.0f * scale);
    }
}
