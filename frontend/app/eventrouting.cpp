/*
 * Decides who gets each SDL event. QVRouteEarlyEvent is asked first, before the UI; after that,
 * key events go through QVRouteKeyEvent and mouse events through QVRouteMouseEvent, which splits
 * them by type. The pan/zoom tool claims mouse events ahead of the machine and keeps its drag in
 * g_panZoom between calls. Mouse input for the machine leaves through an IQVMouseInputSink, and
 * UpdateMousePosition turns window coordinates into device positions by way of g_displayRect,
 * which the renderer keeps up to date. The rules read window state from a QVMouseRouteState
 * snapshot, so the caller has to fill it afresh for each event.
 */
#include <frontend/app/eventrouting.h>

#include <frontend/debugger/debuggerui.h>
#include <frontend/ui/netplay/emotes.h>
#include <netplay/netplayglue.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/commands/uiaccel.h>
#include <frontend/input/inputmanager.h>
#include <frontend/input/keyboardsdl.h>
#include <frontend/shell/uistateaccess.h>
#include <frontend/ui/input/uivirtualkeyboard.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uistate.h>

#include <core/uirenderer.h>
#include <machine/settingsfrontend.h>

#include <algorithm>
#include <cmath>

QVPictureRect g_displayRect;
QVDragDropState g_dragDropState;

namespace eventrouting {

// A press sets the mode and the start point, each motion moves that point on, and a release,
// QVUIPanZoomToolIdle or switching the tool clears the mode.
QVPanZoomToolState g_panZoom;

// The lower bound stays above zero because OnWheel divides by the new zoom.
constexpr float kZoomMin = 0.01f;
constexpr float kZoomMax = 100.0f;
// Counted in widths and heights of the picture, the unit in which OnMotion and OnWheel work out
// the pan.
constexpr float kPanLimit = 10.0f;

// Passes calls straight on without a null check, so mpIM has to be set first; QVGetMouseInputSink
// does that before it hands the sink out.
class InputManagerSink final : public IQVMouseInputSink {
public:
    QVInputManager* mpIM = nullptr;

    bool IsMouseMapped() override { return mpIM->IsMouseMapped(); }
    bool IsMouseAbsoluteMapped() override { return mpIM->IsMouseAbsoluteMode(); }
    bool IsInputMapped(uint32 unit, uint32 code) override { return mpIM->IsInputMapped(unit, code); }
    void OnButtonDown(uint32 unit, uint32 code) override { mpIM->OnButtonDown(unit, code); }
    void OnButtonUp(uint32 unit, uint32 code) override { mpIM->OnButtonUp(unit, code); }
    void OnMouseMove(uint32 unit, sint32 dx, sint32 dy) override { mpIM->OnMouseMove(unit, dx, dy); }
    void OnMouseWheel(uint32 unit, float delta) override { mpIM->OnMouseWheel(unit, delta); }
    void OnMouseHWheel(uint32 unit, float delta) override { mpIM->OnMouseHWheel(unit, delta); }
    void SetMousePadPos(sint32 x, sint32 y) override { mpIM->SetMousePadPos(x, y); }
    void SetMouseBeamPos(sint32 x, sint32 y) override { mpIM->SetMouseBeamPos(x, y); }
    void SetMouseVirtualStickPos(sint32 x, sint32 y) override { mpIM->SetMouseVirtualStickPos(x, y); }
};

InputManagerSink g_inputManagerSink;

void SetStatusMessage(const wchar_t* text) {
    if (IQVUIStateHost* host = QVUIGetStateHost())
        if (IQVUIRenderer* ui = host->GetUIRenderer())
            ui->SetStatusMessage(text);
}

float ClampZoom(float zoom) { return std::clamp(zoom, kZoomMin, kZoomMax); }
float ClampPan(float pan) { return std::clamp(pan, -kPanLimit, kPanLimit); }
bool PictureHasArea() { return g_displayRect.w > 0 && g_displayRect.h > 0; }

// Buttons 1-5 have input codes; others none (0).
uint32 ButtonCode(uint8 button) {
    // Button 1 gives 0x1800 and button 5 gives 0x1804.
    return button >= 1 && button <= 5 ? kQVMouseButtonCodeBase + button - 1 : 0;
}

void OnMotion(const SDL_MouseMotionEvent& e, IQVMouseInputSink* im, const QVMouseRouteState& state) {
    const float x = (float)e.x, y = (float)e.y;
    if (g_panZoom.mbActive && !state.mbUIWantsMouse && (g_panZoom.mbDragging || g_panZoom.mbZooming)) {
        // The last point moves on with each event, so a step applies just the movement since the
        // one before.
        const float dx = x - g_panZoom.mLastX, dy = y - g_panZoom.mLastY;
        g_panZoom.mLastX = x;
        g_panZoom.mLastY = y;
        if (g_panZoom.mbZooming) {
            // Equal movements scale by equal factors: 100 pixels up gives dy = -100 and doubles
            // the zoom, 100 pixels down halves it.
            QVUISetDisplayZoom(ClampZoom(QVUIGetDisplayZoom() * std::exp2(-dy / 100.0f)));
        } else if (PictureHasArea()) {
            // The movement is subtracted so that the picture follows the pointer: with a picture
            // 800 pixels wide, dragging 80 pixels right lowers the pan by 0.1.
            float px = 0, py = 0;
            QVUIGetDisplayPanOffset(px, py);
            QVUISetDisplayPanOffset(ClampPan(px - dx / g_displayRect.w), ClampPan(py - dy / g_displayRect.h));
        }
        return;
    }
    if (state.mbUIWantsMouse || !im)
        return;
    if (state.mbCaptured) {
        if (im->IsMouseAbsoluteMapped())
            UpdateMousePosition(*im, state.mScanArea, x, y);
        else
            im->OnMouseMove(0, (sint32)e.xrel, (sint32)e.yrel);
    } else if (!state.mbAutoCapture && im->IsMouseAbsoluteMapped()) {
        UpdateMousePosition(*im, state.mScanArea, x, y);
    }
}

void OnButtonDown(const SDL_MouseButtonEvent& e, IQVMouseInputSink* im, const QVMouseRouteState& state) {
    if (g_panZoom.mbActive && !state.mbUIWantsMouse && e.button == SDL_BUTTON_LEFT) {
        // Without a new start point the first motion would jump from where the last drag ended.
        // Ctrl is read once, here, so letting it go during the drag does not change the mode.
        g_panZoom.mLastX = (float)e.x;
        g_panZoom.mLastY = (float)e.y;
        const bool ctrl = (state.mModState & KMOD_CTRL) != 0;
        g_panZoom.mbZooming = ctrl;
        g_panZoom.mbDragging = !ctrl;
        return;
    }
    if (state.mbUIWantsMouse)
        return;
    const uint32 code = ButtonCode(e.button);
    if (e.button == SDL_BUTTON_MIDDLE && state.mbCaptured) {
        // The middle button lets the mouse go unless a mapping uses it; then it is a button
        // like the others, pressed here as its release is below.
        if (!im || !im->IsInputMapped(0, code)) {
            QVUIReleaseMouse();
            return;
        }
    } else if (e.button == SDL_BUTTON_LEFT && state.mbAutoCapture && !state.mbCaptured && im &&
               im->IsMouseMapped()) {
        QVUICaptureMouse();  // the capturing click is not forwarded
        return;
    }
    if (!im || !code)
        return;
    // Absolute devices take clicks from a free mouse; relative ones need it captured.
    const bool absolute = im->IsMouseAbsoluteMapped();
    if (!state.mbCaptured && !absolute)
        return;
    // The position goes first, so that the press takes effect at the point clicked and not at that
    // of the last motion.
    if (absolute)
        UpdateMousePosition(*im, state.mScanArea, (float)e.x, (float)e.y);
    im->OnButtonDown(0, code);
}

void OnButtonUp(const SDL_MouseButtonEvent& e, IQVMouseInputSink* im, const QVMouseRouteState& state) {
    // The UI's wish for the mouse is not asked about here: a drag let go over a UI window must
    // still end.
    if (g_panZoom.mbActive && e.button == SDL_BUTTON_LEFT) {
        g_panZoom.mbDragging = false;
        g_panZoom.mbZooming = false;
        return;
    }
    if (state.mbUIWantsMouse || !im)
        return;
    const uint32 code = ButtonCode(e.button);
    if (code && (state.mbCaptured || im->IsMouseAbsoluteMapped()))
        im->OnButtonUp(0, code);
}

void OnWheel(const SDL_MouseWheelEvent& e, IQVMouseInputSink* im, const QVMouseRouteState& state) {
    const float wy = e.preciseY, wx = e.preciseX;
    // Four wheel steps double the zoom. A purely horizontal turn has wy = 0 and goes on to the
    // rules below even while the tool is on.
    if (g_panZoom.mbActive && !state.mbUIWantsMouse && wy != 0) {
        const float oldZoom = QVUIGetDisplayZoom();
        const float newZoom = ClampZoom(oldZoom * std::exp2(wy * 0.25f));
        if (PictureHasArea() && state.mWindowW > 0 && state.mWindowH > 0) {
            // Keeps the point under the pointer in place. Doubling the zoom gives k = 0.5; with
            // the pointer 200 pixels right of the window's centre and the picture 800 wide, the
            // pan grows by 0.5 * 0.25 = 0.125. The division uses the old picture size, as
            // g_displayRect is not laid out again until the next frame.
            const float k = 1.0f - oldZoom / newZoom;
            float px = 0, py = 0;
            QVUIGetDisplayPanOffset(px, py);
            px += k * ((state.mPointerX - state.mWindowW * 0.5f) / g_displayRect.w);
            py += k * ((state.mPointerY - state.mWindowH * 0.5f) / g_displayRect.h);
            QVUISetDisplayPanOffset(ClampPan(px), ClampPan(py));
        }
        QVUISetDisplayZoom(newZoom);
        return;
    }
    if (state.mbUIWantsMouse || !im)
        return;
    if (wy != 0)
        im->OnMouseWheel(0, wy);
    if (wx != 0)
        im->OnMouseHWheel(0, wx);
}

}  // namespace eventrouting

IQVMouseInputSink* QVGetMouseInputSink(QVInputManager* im) {
    if (!im)
        return nullptr;
    // One sink is shared by all callers, so a call with another manager also redirects pointers
    // handed out earlier.
    eventrouting::g_inputManagerSink.mpIM = im;
    return &eventrouting::g_inputManagerSink;
}

const QVPanZoomToolState& QVUIGetPanZoomToolState() { return eventrouting::g_panZoom; }

bool QVUIIsPanZoomToolActive() { return eventrouting::g_panZoom.mbActive; }

void QVUISetPanZoomToolActive(bool on) {
    eventrouting::g_panZoom.mbActive = on;
    // Switching either way drops a drag in progress, so it cannot carry on when the tool comes
    // back.
    eventrouting::g_panZoom.mbDragging = false;
    eventrouting::g_panZoom.mbZooming = false;
    eventrouting::SetStatusMessage(on ? L"Pan/Zoom: LMB to pan, Ctrl+LMB or wheel to zoom, Esc to exit" : nullptr);
}

void QVUIActivatePanZoomTool() { QVUISetPanZoomToolActive(true); }

void QVUIPanZoomToolIdle() {
    eventrouting::g_panZoom.mbDragging = false;
    eventrouting::g_panZoom.mbZooming = false;
}

void UpdateMousePosition(IQVMouseInputSink& im, const KQRect<sint32>& scanArea, float x, float y) {
    const QVPictureRect r = g_displayRect;
    // The negated test turns away a NaN size as well, ahead of the divisions below.
    if (!(r.w >= 1 && r.h >= 1))
        return;
    // A point outside the picture counts as the nearest edge. On the paddle scale below, the edges
    // give -65536 and 65536 and the middle gives 0.
    const float nx = std::clamp((x - r.x) / r.w, 0.0f, 1.0f);
    const float ny = std::clamp((y - r.y) / r.h, 0.0f, 1.0f);
    im.SetMousePadPos((sint32)(nx * 131072.0f - 65536.0f), (sint32)(ny * 131072.0f - 65536.0f));
    // With a scan area from 44 to 212, the middle of the picture is colour clock 128; less 0.5 and
    // 128 that is -0.5, which scales and truncates to -348.
    const float bx =
        ((float)(scanArea.right - scanArea.left) * nx + (float)scanArea.left - 0.5f - 128.0f) * 697.19147f;
    const float by =
        ((float)(scanArea.bottom - scanArea.top) * ny + (float)scanArea.top - 0.5f - 128.0f) * 348.59573f;
    im.SetMouseBeamPos((sint32)bx, (sint32)by);
    float vx = 2.0f * nx - 1.0f, vy = 2.0f * ny - 1.0f;
    // The longer axis is stretched so that equal pixel distances give equal deflection both ways:
    // in an 800 by 600 picture vx reaches 1.33 at the sides while vy stops at 1.
    if (r.w > r.h)
        vx *= r.w / r.h;
    else if (r.h > r.w)
        vy *= r.h / r.w;
    im.SetMouseVirtualStickPos((sint32)(vx * 131072.0f), (sint32)(vy * 131072.0f));
}

void QVRouteMouseEvent(const SDL_Event& event, IQVMouseInputSink* im, const QVMouseRouteState& state) {
    switch (event.type) {
        case SDL_MOUSEMOTION:
            eventrouting::OnMotion(event.motion, im, state);
            break;
        case SDL_MOUSEBUTTONDOWN:
            eventrouting::OnButtonDown(event.button, im, state);
            break;
        case SDL_MOUSEBUTTONUP:
            eventrouting::OnButtonUp(event.button, im, state);
            break;
        case SDL_MOUSEWHEEL:
            eventrouting::OnWheel(event.wheel, im, state);
            break;
        default:
            break;
    }
}

bool QVRouteKeyEvent(SDL_KeyboardEvent event, bool uiWantsKeyboard, bool* shortcut) {
    bool ignored = false;
    // Cleared at the start, so a caller that passes a flag never sees the answer for an earlier
    // key.
    bool& tookKey = shortcut ? *shortcut : ignored;
    tookKey = false;
    const bool debuggerOpen = QVUIDebuggerIsOpen();
    if (event.type == SDL_KEYUP) {
        // The shortcut tables see the release even when the UI holds the keyboard; the machine
        // gets it when neither of them claims it.
        const bool bound = QVUIRouteAccelKeyEvent(event, uiWantsKeyboard, debuggerOpen);
        if (!uiWantsKeyboard && !bound)
            QVInputSDL3_HandleKeyUp(event);
        return bound || uiWantsKeyboard;
    }
    const SDL_Scancode sc = event.keysym.scancode;
    if (sc == SDL_SCANCODE_RETURN && (event.keysym.mod & KMOD_GUI)) {
        QVSetFullscreen(!QVUIGetFullscreen());
        return tookKey = true;
    }
    if (QVUIIsMouseCaptured() && sc == SDL_SCANCODE_RALT) {
        QVUIReleaseMouse();
        return tookKey = true;
    }
    if (eventrouting::g_panZoom.mbActive && event.keysym.sym == SDLK_ESCAPE && !uiWantsKeyboard) {
        QVUISetPanZoomToolActive(false);
        return tookKey = true;
    }
    // A gaming-mode screen over the picture: no shortcuts, the keys go to the machine.
    if (!g_shortcutCaptureActive && QVUIIsGamingMode() && g_mobileState.screen != 0) {
        if (uiWantsKeyboard)
            return true;
        QVInputSDL3_HandleKeyDown(event);
        return false;
    }
    // Shortcut capture, then Global, Debugger and (unless the UI holds the keyboard) Display.
    if (QVUIRouteAccelKeyEvent(event, uiWantsKeyboard, debuggerOpen))
        return tookKey = true;
    // The UI keeps this key, but tookKey stays false, so the text that follows still reaches the
    // UI's text fields.
    if (uiWantsKeyboard)
        return true;
    QVInputSDL3_HandleKeyDown(event);
    return false;
}

bool QVRouteEarlyEvent(const SDL_Event& event, QVUIState& uiState, QVSimulator* sim) {
    // SDL_Event is a union, so the button number means something only together with buttonDown;
    // the tests below pair the two.
    const bool buttonDown = event.type == SDL_CONTROLLERBUTTONDOWN;
    const uint8 button = event.cbutton.button;
    if (buttonDown && button == SDL_CONTROLLER_BUTTON_RIGHTSTICK && QVNetplayGlue::IsLockstepping()) {
        QVEmotePicker::Open();
        return true;
    }

    const bool gaming = QVUIIsGamingMode();
    if (gaming) {
        // The gamepad handler has first refusal; the gaming screens are asked if it declines.
        if (QVMobileGamepad_HandleEvent(event, g_mobileState) || QVMobileUI_HandleEvent(event, uiState, g_mobileState, sim))
            return true;
        if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE && g_mobileState.screen == 0) {
            if (g_mobileState.gameLoaded)
                QVMobileUI_OpenMenu(g_mobileState);
            else
                g_mobileState.screen = 7;
            return true;
        }
    }

    // The gamepad's buttons by position (north Y, east B).
    if (gaming && g_mobileState.screen != 0)
        return false;
    if (buttonDown && button == SDL_CONTROLLER_BUTTON_Y) {
        // Whichever input surface goes out of use lets go of what it holds, or a key or stick
        // pressed at that moment would stay down in the machine.
        uiState.showVirtualKeyboard = !uiState.showVirtualKeyboard;
        if (uiState.showVirtualKeyboard)
            QVTouchControls_ReleaseAll();
        else if (sim)
            QVUIVirtualKeyboard_ReleaseAll(*sim);
        return true;
    }
    if (!uiState.showVirtualKeyboard)
        return false;
    if (buttonDown && button == SDL_CONTROLLER_BUTTON_B) {
        uiState.showVirtualKeyboard = false;
        if (sim)
            QVUIVirtualKeyboard_ReleaseAll(*sim);
        return true;
    }
    return sim && QVUIVirtualKeyboard_HandleEvent(event, *sim, true);
}
