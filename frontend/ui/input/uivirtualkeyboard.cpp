/*
 * Draws an on-screen keyboard with ImGui and turns mouse, touch and controller input on it into
 * key, switch and reset calls on the emulated machine. Finger and controller events act at once in
 * QVUIVirtualKeyboard_HandleEvent, while mouse clicks are read during QVUIRenderVirtualKeyboard;
 * both end in PressKey and the release functions. The state is file-wide, so there is one keyboard
 * with one pressed key. Touches are tested against the picture and close rectangles stored by the
 * last drawn frame, so rendering has to run first. Machine access goes through
 * IQVVirtualKeyboardMachine, which SimulatorMachine implements with a detour for online play.
 */
#include <frontend/ui/input/uivirtualkeyboard.h>

#include <frontend/display/displaybackend.h>
#include <frontend/display/glutil.h>
#include <frontend/input/netplayinput.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/menus/uimenufiles.h>

#include <chips/audio/pokey.h>
#include <chips/video/gtia.h>
#include <machine/settingsfrontend.h>
#include <machine/simulator.h>
#include <pixmap/blt.h>
#include <pixmap/pixmap.h>
#include <pixmap/pngdecoder.h>

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

extern "C" const unsigned char qvVirtualKeyboardPicture[], qvVirtualKeyboardPictureEnd[];

namespace {
// Cannot clash with a real neighbour, as the table's indices end at 61.
constexpr uint8 kOSKNoNeighbour = 0xFF;
}  // namespace

// Rectangles are fractions of the picture, as x0, y0, x1, y1; then come code, flags, the left,
// right, up and down neighbours, and the label. Neighbours are indices into this same table: down
// from HELP (0) goes to 13, the "8" key. Inserting or moving a row therefore means renumbering
// them, along with the fixed 5 and 0 in MoveFocus. For rows with flags, letters such as 'B' or 'H'
// are tags that PressKey tells apart, not scan codes.
const QVVirtualKey kOSKKeys[kQVVirtualKeyCount] = {
    {0.4863f, 0.0156f, 0.5791f, 0.1362f, 0x11, 0, 12, 1, kOSKNoNeighbour, 13, "HELP"},
    {0.5869f, 0.0156f, 0.6797f, 0.1362f, 'H', 2, 0, 2, kOSKNoNeighbour, 14, "START"},
    {0.6895f, 0.0156f, 0.7822f, 0.1362f, 'I', 2, 1, 3, kOSKNoNeighbour, 16, "SELECT"},
    {0.7920f, 0.0156f, 0.8848f, 0.1362f, 'J', 2, 2, 4, kOSKNoNeighbour, 17, "OPTION"},
    {0.8936f, 0.0156f, 0.9863f, 0.1362f, 'K', 8, 3, 19, kOSKNoNeighbour, 19, "RESET"},
    {0.0078f, 0.2210f, 0.0713f, 0.3683f, 0x1C, 0, kOSKNoNeighbour, 6, 0, 20, "ESC"},
    {0.0732f, 0.2210f, 0.1367f, 0.3683f, 0x1F, 0, 5, 7, 0, 21, "1"},
    {0.1387f, 0.2210f, 0.2021f, 0.3683f, 0x1E, 0, 6, 8, 0, 21, "2"},
    {0.2051f, 0.2210f, 0.2686f, 0.3683f, 0x1A, 0, 7, 9, 0, 23, "3"},
    {0.2705f, 0.2210f, 0.3340f, 0.3683f, 0x18, 0, 8, 10, 0, 24, "4"},
    {0.3359f, 0.2210f, 0.3994f, 0.3683f, 0x1D, 0, 9, 11, 0, 24, "5"},
    {0.4014f, 0.2210f, 0.4648f, 0.3683f, 0x1B, 0, 10, 12, 0, 25, "6"},
    {0.4668f, 0.2210f, 0.5303f, 0.3683f, 0x33, 0, 11, 13, 0, 26, "7"},
    {0.5332f, 0.2210f, 0.5967f, 0.3683f, 0x35, 0, 12, 14, 0, 28, "8"},
    {0.5986f, 0.2210f, 0.6621f, 0.3683f, 0x30, 0, 13, 15, 1, 29, "9"},
    {0.6641f, 0.2210f, 0.7275f, 0.3683f, 0x32, 0, 14, 16, 2, 29, "0"},
    {0.7295f, 0.2210f, 0.7930f, 0.3683f, 0x36, 0, 15, 17, 2, 30, "CLEAR"},
    {0.7949f, 0.2210f, 0.8584f, 0.3683f, 0x37, 0, 16, 18, 3, 31, "INSERT"},
    {0.8613f, 0.2210f, 0.9248f, 0.3683f, 0x34, 0, 17, 19, 4, 32, "DELETE"},
    {0.9268f, 0.2210f, 1.0000f, 0.3683f, '@', 4, 18, kOSKNoNeighbour, 4, 33, "BREAK"},
    {0.0078f, 0.3772f, 0.1045f, 0.5246f, 0x2C, 0, 5, 21, 5, 34, "TAB"},
    {0.1064f, 0.3772f, 0.1699f, 0.5246f, 0x2F, 0, 20, 22, 7, 35, "Q"},
    {0.1719f, 0.3772f, 0.2354f, 0.5246f, 0x2E, 0, 21, 23, 7, 36, "W"},
    {0.2373f, 0.3772f, 0.3008f, 0.5246f, 0x2A, 0, 22, 24, 8, 37, "E"},
    {0.3027f, 0.3772f, 0.3662f, 0.5246f, 0x28, 0, 23, 25, 9, 38, "R"},
    {0.3691f, 0.3772f, 0.4326f, 0.5246f, 0x2D, 0, 24, 26, 11, 39, "T"},
    {0.4346f, 0.3772f, 0.4980f, 0.5246f, 0x2B, 0, 25, 27, 12, 40, "Y"},
    {0.5000f, 0.3772f, 0.5635f, 0.5246f, 0x0B, 0, 26, 28, 12, 41, "U"},
    {0.5654f, 0.3772f, 0.6289f, 0.5246f, 0x0D, 0, 27, 29, 13, 42, "I"},
    {0.6309f, 0.3772f, 0.6943f, 0.5246f, 0x08, 0, 28, 30, 14, 43, "O"},
    {0.6973f, 0.3772f, 0.7607f, 0.5246f, 0x0A, 0, 29, 31, 16, 44, "P"},
    {0.7627f, 0.3772f, 0.8262f, 0.5246f, 0x0E, 0, 30, 32, 17, 45, "UP"},
    {0.8281f, 0.3772f, 0.8916f, 0.5246f, 0x0F, 0, 31, 33, 17, 46, "DOWN"},
    {0.8936f, 0.3772f, 1.0000f, 0.5246f, 0x0C, 0, 32, 47, 19, 47, "RETURN"},
    {0.0078f, 0.5312f, 0.1221f, 0.6786f, 'A', 1, 20, 35, 20, 48, "CONTROL"},
    {0.1240f, 0.5312f, 0.1875f, 0.6786f, 0x3F, 0, 34, 36, 21, 49, "A"},
    {0.1895f, 0.5312f, 0.2529f, 0.6786f, 0x3E, 0, 35, 37, 22, 50, "S"},
    {0.2549f, 0.5312f, 0.3184f, 0.6786f, 0x3A, 0, 36, 38, 23, 51, "D"},
    {0.3203f, 0.5312f, 0.3838f, 0.6786f, 0x38, 0, 37, 39, 24, 52, "F"},
    {0.3857f, 0.5312f, 0.4492f, 0.6786f, 0x3D, 0, 38, 40, 25, 53, "G"},
    {0.4521f, 0.5312f, 0.5156f, 0.6786f, 0x39, 0, 39, 41, 26, 54, "H"},
    {0.5176f, 0.5312f, 0.5811f, 0.6786f, 0x01, 0, 40, 42, 27, 55, "J"},
    {0.5830f, 0.5312f, 0.6465f, 0.6786f, 0x05, 0, 41, 43, 28, 56, "K"},
    {0.6484f, 0.5312f, 0.7119f, 0.6786f, 0x00, 0, 42, 44, 29, 57, "L"},
    {0.7139f, 0.5312f, 0.7773f, 0.6786f, 0x02, 0, 43, 45, 30, 58, "COLON"},
    {0.7803f, 0.5312f, 0.8438f, 0.6786f, 0x06, 0, 44, 46, 31, 58, "LEFT"},
    {0.8457f, 0.5312f, 0.9092f, 0.6786f, 0x07, 0, 45, 47, 32, 59, "RIGHT"},
    {0.9111f, 0.5312f, 1.0000f, 0.6786f, 0x3C, 0, 46, 60, 33, 60, "CAPS"},
    {0.0078f, 0.6853f, 0.1523f, 0.8326f, 'B', 1, 34, 49, 34, 61, "LSHIFT"},
    {0.1543f, 0.6853f, 0.2178f, 0.8326f, 0x17, 0, 48, 50, 35, 61, "Z"},
    {0.2197f, 0.6853f, 0.2832f, 0.8326f, 0x16, 0, 49, 51, 36, 61, "X"},
    {0.2861f, 0.6853f, 0.3496f, 0.8326f, 0x12, 0, 50, 52, 37, 61, "C"},
    {0.3516f, 0.6853f, 0.4150f, 0.8326f, 0x10, 0, 51, 53, 38, 61, "V"},
    {0.4170f, 0.6853f, 0.4805f, 0.8326f, 0x15, 0, 52, 54, 39, 61, "B"},
    {0.4824f, 0.6853f, 0.5459f, 0.8326f, 0x23, 0, 53, 55, 40, 61, "N"},
    {0.5479f, 0.6853f, 0.6113f, 0.8326f, 0x25, 0, 54, 56, 41, 61, "M"},
    {0.6143f, 0.6853f, 0.6777f, 0.8326f, 0x20, 0, 55, 57, 42, 61, "COMMA"},
    {0.6797f, 0.6853f, 0.7432f, 0.8326f, 0x22, 0, 56, 58, 43, 61, "PERIOD"},
    {0.7451f, 0.6853f, 0.8086f, 0.8326f, 0x26, 0, 57, 59, 44, 61, "SLASH"},
    {0.8105f, 0.6853f, 0.9189f, 0.8326f, 'B', 1, 58, 60, 46, 61, "RSHIFT"},
    {0.9209f, 0.6853f, 1.0000f, 0.8326f, 0x27, 0, 59, 19, 47, 61, "INV"},
    {0.2070f, 0.8415f, 0.8057f, 0.9576f, 0x21, 0, 53, 54, 54, kOSKNoNeighbour, "SPACE"},
};

namespace uivirtualkeyboard {

// Width to height of the window area; the picture is then fitted inside it at its own proportions.
constexpr float kAspect = 16.0f / 7.0f;

// The picture's texture, made once.
struct Texture {
    // Set by the first attempt, whether it works or not, so a failed load is not repeated every
    // frame.
    bool mbTried = false;
    bool mbOK = false;
    // Tells which of the two handles below PictureTexture should hand out.
    bool mbOpenGL = false;
    GLuint mGL = 0;
    SDL_Texture* mpSDL = nullptr;
    int mW = 0;
    int mH = 0;
};
Texture s_texture;

// Index into kOSKKeys, or -1. Mouse, touch and controller share it, so a new press from one
// replaces the key remembered for another.
sint32 s_pressedKey = -1;
sint32 s_hoverKey = -1;
// The controller's position: -1 before the first D-pad press, a key index, or
// kQVVirtualKeyCloseButton.
sint32 s_focusedKey = -1;
// Held lasts as long as the button or key is down; sticky is flipped by each press of the
// on-screen modifier and dropped once an ordinary key is released. The machine sees a modifier as
// down while either is set.
bool s_shiftHeld = false, s_shiftSticky = false;
bool s_controlHeld = false, s_controlSticky = false;
bool s_consoleStartHeld = false, s_consoleSelectHeld = false, s_consoleOptionHeld = false;
bool s_touchActive = false;
// Meaningful only while s_touchActive is set.
sint64 s_touchFinger = 0;
// The previous frame's visibility, used to notice the moment the keyboard is hidden.
bool s_wasVisible = false;
// Cleared when the picture fails to load, so that touches are not taken by a keyboard that is not
// on screen.
bool s_lastVisible = false;
// Set from events or a mouse click and reported through the return value of
// QVUIRenderVirtualKeyboard.
bool s_closeRequested = false;
// SDL marks the mouse events it makes from touches; ImGui 1.86 cannot tell them apart.
bool s_mouseFromTouch = false;
ImVec2 s_picturePos, s_pictureSize;
ImVec2 s_closeMin, s_closeMax;

// The program's machine, through online play's routing.
class SimulatorMachine final : public IQVVirtualKeyboardMachine {
public:
    explicit SimulatorMachine(QVSimulator& sim) : mSim(sim) {}
    void RouteRawKeyDown(uint8 code, bool immediate) override {
        // While online play holds back local input, the key is handed to it and the immediate flag
        // is not used.
        if (QVNetplayInput::IsSuppressingLocalInput())
            QVNetplayInput::OnLocalKeyDown(code);
        else
            mSim.GetPokey().PushRawKey(code, immediate);
    }
    void ReleaseRawKey(uint8 code, bool immediate) override { mSim.GetPokey().ReleaseRawKey(code, immediate); }
    void SetShiftKeyState(bool down, bool immediate) override { mSim.GetPokey().SetShiftKeyState(down, immediate); }
    void SetControlKeyState(bool down) override { mSim.GetPokey().SetControlKeyState(down); }
    bool GetShiftKeyState() const override { return mSim.GetPokey().GetShiftKeyState(); }
    bool GetControlKeyState() const override { return mSim.GetPokey().GetControlKeyState(); }
    void RouteConsoleSwitch(uint8 bit, bool down) override {
        if (QVNetplayInput::IsSuppressingLocalInput())
            QVNetplayInput::OnLocalConsoleSwitch(bit, down);
        else
            mSim.GetGTIA().SetConsoleSwitch(bit, down);
    }
    void PushBreak() override { mSim.GetPokey().PushBreak(); }
    void WarmReset() override { mSim.WarmReset(); }
    bool IsOnlineCaptureActive() const override { return QVNetplayInput::IsSuppressingLocalInput(); }
    void OnLocalShiftCtrlState(bool shift, bool ctrl) override { QVNetplayInput::OnLocalShiftCtrlState(shift, ctrl); }
    // PushBreak and WarmReset act directly on this simulator, so both are held back while local
    // input is routed to online play.
    bool ShouldSuppressBreak() const override { return QVNetplayInput::IsSuppressingLocalInput(); }
    bool ShouldSuppressWarmReset() const override { return QVNetplayInput::IsSuppressingLocalInput(); }
    // Callers pass the inverse of this as the immediate flag: with full key scanning on, changes
    // are not immediate.
    bool IsFullScan() const override { return QVGetFrontEndSettings().mKeyboard.mbFullRawKeys; }

private:
    QVSimulator& mSim;
};

// The sign is tested first, since -1 cast to size_t would become a huge number.
bool ValidKey(sint32 index) { return index >= 0 && (size_t)index < kQVVirtualKeyCount; }

// Start is 1, Select 2, and everything else 4, so this is meant only for the three console tags
// 'H', 'I' and 'J'.
uint8 ConsoleBit(uint8 code) { return code == 'H' ? 1 : code == 'I' ? 2 : 4; }

// Returns a reference so that callers can set the flag as well as read it.
bool& ConsoleHeld(uint8 code) {
    return code == 'H' ? s_consoleStartHeld : code == 'I' ? s_consoleSelectHeld : s_consoleOptionHeld;
}

// Sends the combined state, not the change. After one click on SHIFT, held is false but sticky is
// true, so Shift stays down; after a second click both are false and it goes up.
void SendShiftCtrl(IQVVirtualKeyboardMachine& m) {
    const bool shift = s_shiftSticky || s_shiftHeld;
    const bool ctrl = s_controlSticky || s_controlHeld;
    if (m.IsOnlineCaptureActive()) {
        m.OnLocalShiftCtrlState(shift, ctrl);
    } else {
        m.SetShiftKeyState(shift, !m.IsFullScan());
        m.SetControlKeyState(ctrl);
    }
}

// The flags decide the kind of key before the code is used, because a tag such as 'H' (0x48) would
// otherwise go out as key 0x08 with Shift. An index outside the table, such as -1 for no focus,
// does nothing.
void PressKey(IQVVirtualKeyboardMachine& m, sint32 index) {
    if (!ValidKey(index))
        return;
    const QVVirtualKey& key = kOSKKeys[index];
    const bool immediate = !m.IsFullScan();
    if (key.flags & kQVVirtualKey_Console) {
        m.RouteConsoleSwitch(ConsoleBit(key.code), true);
        ConsoleHeld(key.code) = true;
    } else if (key.flags & kQVVirtualKey_Break) {
        // Break and Reset act on the press alone; their release only clears s_pressedKey.
        if (!m.ShouldSuppressBreak())
            m.PushBreak();
    } else if (key.flags & kQVVirtualKey_Reset) {
        if (!m.ShouldSuppressWarmReset())
            m.WarmReset();
    } else if (key.flags & kQVVirtualKey_Modifier) {
        // 'B' marks both SHIFT keys, so they share one state; the other modifier tag is 'A' for
        // CONTROL.
        bool& sticky = key.code == 'B' ? s_shiftSticky : s_controlSticky;
        bool& held = key.code == 'B' ? s_shiftHeld : s_controlHeld;
        sticky = !sticky;
        held = true;
        SendShiftCtrl(m);
    } else {
        uint8 code = key.code;
        // Online the plain code is routed, and SendShiftCtrl reports the modifiers separately.
        if (!m.IsOnlineCaptureActive()) {
            // The machine's own state is asked, not the flags here. A (0x3F) becomes 0x7F with
            // Shift and 0xFF with both; table codes for ordinary keys end at 0x3F, so the sum fits
            // in eight bits.
            if (m.GetShiftKeyState())
                code += 0x40;
            if (m.GetControlKeyState())
                code += 0x80;
        }
        m.RouteRawKeyDown(code, immediate);
    }
    // Remembered for every kind of key, so that the later release knows what to undo and the key
    // is drawn as pressed.
    s_pressedKey = index;
}

// A modifier's release only ends its hold; its sticky state stays.
void HandleModifierRelease(IQVVirtualKeyboardMachine& m, sint32 index) {
    if (!ValidKey(index))
        return;
    (kOSKKeys[index].code == 'B' ? s_shiftHeld : s_controlHeld) = false;
    // Sent after the hold is cleared, so a modifier that is still sticky stays down in the
    // machine.
    SendShiftCtrl(m);
    if (s_pressedKey == index)
        s_pressedKey = -1;
}

// Undoes PressKey according to the key's kind and forgets the key if it was the pressed one.
void ReleaseKey(IQVVirtualKeyboardMachine& m, sint32 index) {
    if (!ValidKey(index))
        return;
    const QVVirtualKey& key = kOSKKeys[index];
    if (key.flags & kQVVirtualKey_Console) {
        m.RouteConsoleSwitch(ConsoleBit(key.code), false);
        ConsoleHeld(key.code) = false;
    } else if (key.flags & kQVVirtualKey_Modifier) {
        (key.code == 'B' ? s_shiftHeld : s_controlHeld) = false;
        SendShiftCtrl(m);
    } else if (!(key.flags & (kQVVirtualKey_Break | kQVVirtualKey_Reset))) {
        // The code as pressed: both forms are released, whatever Shift/Control did since.
        m.ReleaseRawKey(key.code, !m.IsFullScan());
        // Sticky modifiers last for one ordinary key. Click SHIFT and then A: A goes down as 0x7F,
        // and its release lifts Shift again, unless the shoulder button still holds it.
        s_shiftSticky = false;
        s_controlSticky = false;
        SendShiftCtrl(m);
    }
    if (s_pressedKey == index)
        s_pressedKey = -1;
}

// Releases the held key as its kind wants.
void ReleaseHeld(IQVVirtualKeyboardMachine& m) {
    const sint32 index = s_pressedKey;
    if (!ValidKey(index))
        return;
    if (kOSKKeys[index].flags & kQVVirtualKey_Modifier)
        HandleModifierRelease(m, index);
    else
        ReleaseKey(m, index);
    s_pressedKey = -1;
}

// Right and bottom edges are excluded. Before the first draw both corners are zero, so no point
// matches.
bool InClose(float x, float y) {
    return x >= s_closeMin.x && x < s_closeMax.x && y >= s_closeMin.y && y < s_closeMax.y;
}

void MoveFocus(uint8 button) {
    // The first D-pad press only makes the focus appear, on the A key, whatever the direction. The
    // key is found by label, so this works for any table order.
    if (s_focusedKey < 0) {
        for (size_t i = 0; i < kQVVirtualKeyCount; ++i)
            if (!strcmp(kOSKKeys[i].label, "A"))
                s_focusedKey = (sint32)i;
        return;
    }
    if (s_focusedKey == kQVVirtualKeyCloseButton) {
        // The button sits at the top left: down or left leads to ESC (5) and right to HELP (0). Up
        // keeps the focus where it is.
        if (button == SDL_CONTROLLER_BUTTON_DPAD_DOWN || button == SDL_CONTROLLER_BUTTON_DPAD_LEFT)
            s_focusedKey = 5;
        else if (button == SDL_CONTROLLER_BUTTON_DPAD_RIGHT)
            s_focusedKey = 0;
        return;
    }
    const QVVirtualKey& key = kOSKKeys[s_focusedKey];
    uint8 next = kOSKNoNeighbour;
    switch (button) {
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: next = key.left; break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: next = key.right; break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: next = key.up; break;
        default: next = key.down; break;
    }
    // Without a neighbour the focus stays put, except that going up from the top row reaches the
    // close button.
    if (next != kOSKNoNeighbour)
        s_focusedKey = next;
    else if (button == SDL_CONTROLLER_BUTTON_DPAD_UP)
        s_focusedKey = kQVVirtualKeyCloseButton;
}

// ---- the picture

bool LoadPicture() {
    Texture& t = s_texture;
    if (t.mbTried)
        return t.mbOK;
    // Set before anything can fail, so each early return below also counts as the one attempt.
    // QVUIVirtualKeyboard_Shutdown clears it.
    t.mbTried = true;
    IDisplayBackend* backend = QVUIGetDisplayBackend();
    if (!backend)
        return false;
    std::vector<uint8> rgba;
    int width = 0, height = 0;
    if (!QVUIVirtualKeyboardDecodePicture(rgba, width, height))
        return false;
    if (backend->GetType() == kDisplayBackendOpenGL) {
        t.mGL = GLCreateTexture2D(width, height, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data(), false);
        t.mbOpenGL = true;
        t.mbOK = t.mGL != 0;
    } else if (SDL_Renderer* r = backend->GetSDLRenderer()) {
        // ABGR8888 names a packed 32-bit value; on a little-endian host its bytes in memory are R,
        // G, B, A, the order the decoded picture has.
        t.mpSDL = SDL_CreateTexture(r, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, width, height);
        // If the upload fails the texture still exists and is freed at shutdown, but it is not
        // used for drawing.
        t.mbOK = t.mpSDL && SDL_UpdateTexture(t.mpSDL, nullptr, rgba.data(), width * 4) == 0;
    }
    t.mW = width;
    t.mH = height;
    return t.mbOK;
}

ImTextureID PictureTexture() {
    const Texture& t = s_texture;
    // ImTextureID carries either a GL texture name or an SDL texture pointer, whichever the
    // display back end expects.
    return t.mbOpenGL ? (ImTextureID)(intptr_t)t.mGL : (ImTextureID)t.mpSDL;
}

}  // namespace uivirtualkeyboard

// Decodes the embedded PNG to tightly packed RGBA. The outputs are written only after decoding and
// conversion have both succeeded, so on false they are as the caller left them.
bool QVUIVirtualKeyboardDecodePicture(std::vector<uint8>& rgba, int& width, int& height) {
    std::unique_ptr<IKQImageDecoderPNG> decoder(KQCreateImageDecoderPNG());
    const uint32 size = (uint32)(qvVirtualKeyboardPictureEnd - qvVirtualKeyboardPicture);
    if (decoder->Decode(qvVirtualKeyboardPicture, size) != kPNGErrNone)
        return false;
    const KQPixmap& src = decoder->GetFrameBuffer();
    // Whatever form the decoder gives, as 0xXXRRGGBB words, then as R, G, B, A bytes.
    std::vector<uint32> xrgb((size_t)src.width * src.height);
    // A view onto xrgb, not a buffer of its own: the vector must outlive the blit, and the pitch
    // is in bytes, four per pixel.
    KQPixmap dst{};
    dst.data = xrgb.data();
    dst.width = src.width;
    dst.height = src.height;
    dst.pitch = (ptrdiff_t)src.width * 4;
    dst.format = kKQPixmapFormat_XRGB8888;
    if (!KQPixmapBlt(dst, src))
        return false;
    rgba.resize(xrgb.size() * 4);
    for (size_t i = 0; i < xrgb.size(); ++i) {
        // A word 0x00112233 becomes the bytes 11 22 33 FF. The top byte is ignored and alpha is
        // fixed at 255, so the picture is opaque.
        rgba[i * 4 + 0] = (uint8)(xrgb[i] >> 16);
        rgba[i * 4 + 1] = (uint8)(xrgb[i] >> 8);
        rgba[i * 4 + 2] = (uint8)xrgb[i];
        rgba[i * 4 + 3] = 255;
    }
    width = src.width;
    height = src.height;
    return true;
}

void QVUIVirtualKeyboardComputeRect(int placement, float w, float h, float menuBar, float& x, float& y, float& width,
                                    float& height) {
    using uivirtualkeyboard::kAspect;
    // Placement 2 means the right side, and 0 chooses it for displays wider than 1.6 to 1; other
    // values mean the bottom. The height test comes before the division and keeps it from dividing
    // by zero.
    const bool side = placement == 2 || (placement == 0 && h >= 1 && w / h > 1.6f);
    const float avail = h - menuBar;
    if (side) {
        // At most 40 percent of the width, and never taller than the space under the menu bar. For
        // 1920 by 1080 with a bar of 20, the result is 768 by 336 at x 1152, y 382.
        width = std::min(0.4f * w, avail * kAspect);
        height = width / kAspect;
        x = w - width;
        y = menuBar + (avail - height) / 2;
    } else {
        // Here the height is limited to 40 percent of the space, and to what keeps the width
        // within the display. For 1024 by 768 with a bar of 18, the height is 300 and y is 468.
        height = std::min(0.4f * avail, w / kAspect);
        width = height * kAspect;
        x = (w - width) / 2;
        y = h - height;
    }
}

int QVUIVirtualKeyboardHitTestKey(float posX, float posY, float sizeW, float sizeH, float pointX, float pointY) {
    // A size of zero is what the stored picture has before the first draw; returning here avoids
    // the division.
    if (sizeW <= 0 || sizeH <= 0)
        return -1;
    // Converts the point to fractions of the picture. With the picture at (100, 200) and 1024 by
    // 448 in size, the point (160, 320) gives about 0.059 and 0.268, which lies in ESC, index 5.
    // Points in the gaps between keys give -1.
    const float u = (pointX - posX) / sizeW;
    const float v = (pointY - posY) / sizeH;
    for (size_t i = 0; i < kQVVirtualKeyCount; ++i) {
        const QVVirtualKey& k = kOSKKeys[i];
        if (u >= k.x0 && u < k.x1 && v >= k.y0 && v < k.y1)
            return (int)i;
    }
    return -1;
}

QVVirtualKeyboardState QVUIVirtualKeyboardGetState() {
    using namespace uivirtualkeyboard;
    // Filled by position, so this order must follow the fields of QVVirtualKeyboardState.
    return {s_pressedKey,       s_focusedKey,        s_shiftHeld,          s_shiftSticky,      s_controlHeld,
            s_controlSticky,    s_consoleStartHeld,  s_consoleSelectHeld,  s_consoleOptionHeld};
}

void QVUIVirtualKeyboard_GetDisplayInset(bool visible, int placement, float& bottom, float& right) {
    bottom = 0;
    right = 0;
    // GetIO needs an ImGui context, so without one the inset stays zero.
    if (!visible || !ImGui::GetCurrentContext())
        return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Falls back to the bottom placement when there is no height, which keeps the ratio below from
    // dividing by zero.
    if (placement == 0 && display.y <= 0)
        placement = 1;
    float x, y, w, h;
    QVUIVirtualKeyboardComputeRect(placement, display.x, display.y, g_menuBarHeight, x, y, w, h);
    // Repeats the side choice of QVUIVirtualKeyboardComputeRect, and the two must stay in step.
    // The inset runs from the keyboard's edge to the display's edge: 1920 - 1152 gives 768 on the
    // right.
    const bool side = placement == 2 || (placement == 0 && display.x / display.y > 1.6f);
    if (side)
        right = display.x - x;
    else
        bottom = display.y - y;
}

void QVUIVirtualKeyboard_ReleaseAll(QVSimulator& sim) {
    uivirtualkeyboard::SimulatorMachine machine(sim);
    QVUIVirtualKeyboard_ReleaseAll(machine);
}

void QVUIVirtualKeyboard_ReleaseAll(IQVVirtualKeyboardMachine& m) {
    using namespace uivirtualkeyboard;
    // Goes first because releasing an ordinary key also drops the sticky modifiers; a pressed
    // modifier loses only its hold here, and the steps below clear the rest.
    if (ValidKey(s_pressedKey))
        ReleaseKey(m, s_pressedKey);
    s_pressedKey = -1;
    // With neither flag set, this step leaves the machine's Shift state alone.
    if (s_shiftHeld || s_shiftSticky) {
        s_shiftHeld = s_shiftSticky = false;
        m.SetShiftKeyState(false, !m.IsFullScan());
    }
    if (s_controlHeld || s_controlSticky) {
        s_controlHeld = s_controlSticky = false;
        m.SetControlKeyState(false);
    }
    // More than one switch can be down although only one pressed key is remembered: START held
    // with the mouse and then SELECT pressed with the controller leaves START to be found here.
    for (uint8 code : {(uint8)'H', (uint8)'I', (uint8)'J'}) {
        if (ConsoleHeld(code)) {
            m.RouteConsoleSwitch(ConsoleBit(code), false);
            ConsoleHeld(code) = false;
        }
    }
    // The finger may still be on the screen; its later lift is then ignored.
    s_touchActive = false;
    s_focusedKey = -1;
}

// Must run while the GL context or SDL renderer that made the texture still exists.
void QVUIVirtualKeyboard_Shutdown() {
    using namespace uivirtualkeyboard;
    if (s_texture.mGL)
        glDeleteTextures(1, &s_texture.mGL);
    if (s_texture.mpSDL)
        SDL_DestroyTexture(s_texture.mpSDL);
    // Also clears mbTried, so the picture is loaded afresh if the keyboard is drawn again.
    s_texture = Texture();
}

bool QVUIVirtualKeyboard_IsNativeTextInputActive() { return false; }

bool QVUIVirtualKeyboard_HandleEvent(const SDL_Event& ev, QVSimulator& sim, bool visible) {
    uivirtualkeyboard::SimulatorMachine machine(sim);
    return QVUIVirtualKeyboard_HandleEvent(ev, machine, visible);
}

// Returns true when the event was used up by the keyboard. While hidden it takes nothing, so
// releasing keys at that point is left to the render call.
bool QVUIVirtualKeyboard_HandleEvent(const SDL_Event& ev, IQVVirtualKeyboardMachine& m, bool visible) {
    using namespace uivirtualkeyboard;
    if (!visible)
        return false;
    switch (ev.type) {
        case SDL_MOUSEMOTION:
            // Mouse events are only noted here and passed on, as the clicks themselves are read
            // from ImGui during rendering.
            s_mouseFromTouch = ev.motion.which == SDL_TOUCH_MOUSEID;
            return false;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            s_mouseFromTouch = ev.button.which == SDL_TOUCH_MOUSEID;
            return false;
        case SDL_FINGERDOWN: {
            // The rectangles tested below come from the last frame, so a touch counts only if the
            // keyboard was shown in it.
            if (!s_lastVisible || !ImGui::GetCurrentContext())
                return false;
            const ImVec2 display = ImGui::GetIO().DisplaySize;
            // SDL gives finger positions as fractions from 0 to 1, so they are scaled to the
            // display size.
            const float x = ev.tfinger.x * display.x;
            const float y = ev.tfinger.y * display.y;
            if (InClose(x, y)) {
                s_closeRequested = true;
                return true;
            }
            const int key =
                QVUIVirtualKeyboardHitTestKey(s_picturePos.x, s_picturePos.y, s_pictureSize.x, s_pictureSize.y, x, y);
            // A touch between keys or beside the picture is left for others to handle.
            if (key < 0)
                return false;
            // One finger is tracked: a key another finger still holds is released first.
            if (s_touchActive)
                ReleaseHeld(m);
            s_touchFinger = ev.tfinger.fingerId;
            s_touchActive = true;
            PressKey(m, key);
            return true;
        }
        case SDL_FINGERUP:
            // Lifting any finger other than the tracked one is not consumed.
            if (!s_touchActive || ev.tfinger.fingerId != s_touchFinger)
                return false;
            ReleaseHeld(m);
            s_touchActive = false;
            return true;
        case SDL_CONTROLLERBUTTONDOWN:
            switch (ev.cbutton.button) {
                case SDL_CONTROLLER_BUTTON_A:
                    // With no focus yet, PressKey ignores the -1, but the button press still
                    // counts as used.
                    if (s_focusedKey == kQVVirtualKeyCloseButton)
                        s_closeRequested = true;
                    else
                        PressKey(m, s_focusedKey);
                    return true;
                case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
                    // The shoulder buttons work like a real modifier key: they set the hold and
                    // leave the sticky state alone.
                    s_shiftHeld = true;
                    m.SetShiftKeyState(true, !m.IsFullScan());
                    return true;
                case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
                    s_controlHeld = true;
                    m.SetControlKeyState(true);
                    return true;
                case SDL_CONTROLLER_BUTTON_DPAD_UP:
                case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
                case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
                case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
                    MoveFocus(ev.cbutton.button);
                    return true;
                default:
                    return false;
            }
        case SDL_CONTROLLERBUTTONUP:
            switch (ev.cbutton.button) {
                case SDL_CONTROLLER_BUTTON_A:
                    if (ValidKey(s_pressedKey))
                        ReleaseKey(m, s_pressedKey);
                    s_pressedKey = -1;
                    return true;
                case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
                    s_shiftHeld = false;
                    // A sticky modifier outlasts the shoulder button, so the machine's key is
                    // lifted only without it.
                    if (!s_shiftSticky)
                        m.SetShiftKeyState(false, !m.IsFullScan());
                    return true;
                case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
                    s_controlHeld = false;
                    if (!s_controlSticky)
                        m.SetControlKeyState(false);
                    return true;
                default:
                    return false;
            }
        default:
            return false;
    }
}

bool QVUIRenderVirtualKeyboard(QVSimulator& sim, bool visible, int placement) {
    uivirtualkeyboard::SimulatorMachine machine(sim);
    return QVUIRenderVirtualKeyboard(machine, visible, placement);
}

// Draws one frame, handles the mouse and returns true when the user asked to close. It has to be
// called while hidden too, because that call is what releases the held keys.
bool QVUIRenderVirtualKeyboard(IQVVirtualKeyboardMachine& m, bool visible, int placement) {
    using namespace uivirtualkeyboard;
    // Runs once, on the frame that hides the keyboard; without it a key held at that moment would
    // stay down in the machine.
    if (s_wasVisible && !visible)
        QVUIVirtualKeyboard_ReleaseAll(m);
    s_wasVisible = visible;
    s_lastVisible = visible;
    // Taken and cleared even when hidden, so an old request cannot close the keyboard the next
    // time it opens.
    const bool close = s_closeRequested;
    s_closeRequested = false;
    if (!visible)
        return false;
    if (close)
        return true;
    // Without a display back end (the headless UI) the keys are laid out without the picture.
    const bool headless = QVUIGetDisplayBackend() == nullptr;
    if (!headless && !LoadPicture()) {
        s_lastVisible = false;
        return false;
    }

    const ImGuiIO& io = ImGui::GetIO();
    float x, y, w, h;
    QVUIVirtualKeyboardComputeRect(placement, io.DisplaySize.x, io.DisplaySize.y, g_menuBarHeight, x, y, w, h);
    // Set on every frame, so the window follows changes in display size and placement.
    ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(w, h), ImGuiCond_Always);
    // Begin picks up both style values, so they are pushed before it and popped straight after,
    // leaving other windows unaffected.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.12f, 0.12f, 0.12f, 1.0f));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoSavedSettings;
    const bool open = ImGui::Begin("##VirtualKeyboard", nullptr, flags);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    if (!open) {
        // ImGui requires End after every Begin, even one that returned false.
        ImGui::End();
        return false;
    }
    // The smaller ratio keeps the whole picture visible; the leftover space is split evenly on
    // both sides.
    const float scale = std::min(w / kQVVirtualKeyboardPictureW, h / kQVVirtualKeyboardPictureH);
    s_pictureSize = ImVec2(kQVVirtualKeyboardPictureW * scale, kQVVirtualKeyboardPictureH * scale);
    s_picturePos = ImVec2(x + (w - s_pictureSize.x) / 2, y + (h - s_pictureSize.y) / 2);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 p0 = s_picturePos;
    const ImVec2 p1(p0.x + s_pictureSize.x, p0.y + s_pictureSize.y);
    if (!headless)
        draw->AddImage(PictureTexture(), p0, p1);

    // Close button.
    s_closeMin = ImVec2(p0.x + s_pictureSize.x * 0.005f, p0.y + s_pictureSize.y * 0.01f);
    // These corners are also what touches are tested against. The button ends at 0.10 of the
    // picture height, above the number row at 0.2210 and well left of HELP at 0.4863, so no point
    // hits both it and a key.
    s_closeMax = ImVec2(s_closeMin.x + s_pictureSize.x * 0.065f, s_closeMin.y + s_pictureSize.y * 0.09f);
    const float closeH = s_closeMax.y - s_closeMin.y;
    const bool hovered = ImGui::IsWindowHovered();
    // Touches also arrive as mouse events made by SDL. The finger events have already acted on
    // them, so mouse handling is skipped below to avoid pressing a key twice.
    const bool touch = s_mouseFromTouch;
    const bool overClose = hovered && InClose(io.MousePos.x, io.MousePos.y);
    const bool closeFocused = s_focusedKey == kQVVirtualKeyCloseButton;
    const ImU32 closeFill = closeFocused ? IM_COL32(60, 60, 80, 200)
                            : overClose  ? IM_COL32(100, 100, 100, 180)
                                         : IM_COL32(80, 80, 80, 160);
    draw->AddRectFilled(s_closeMin, s_closeMax, closeFill, 0.2f * closeH);
    const float half = closeH / 4;
    // Centred in a square at the button's left end, which leaves the rest of the width for the
    // word.
    const ImVec2 cross(s_closeMin.x + closeH / 2, (s_closeMin.y + s_closeMax.y) / 2);
    const float thickness = std::max(1.5f, 0.08f * closeH);
    draw->AddLine(ImVec2(cross.x - half, cross.y - half), ImVec2(cross.x + half, cross.y + half),
                  IM_COL32(220, 220, 220, 240), thickness);
    draw->AddLine(ImVec2(cross.x - half, cross.y + half), ImVec2(cross.x + half, cross.y - half),
                  IM_COL32(220, 220, 220, 240), thickness);
    const ImVec2 textSize = ImGui::CalcTextSize("CLOSE");
    const float textX = cross.x + half + 4;
    // The word is drawn only if it fits with 4 pixels to spare. With a picture of 1024 by 448
    // there are about 28 pixels for it.
    if (textX + textSize.x + 4 <= s_closeMax.x)
        draw->AddText(ImVec2(textX, cross.y - textSize.y / 2), IM_COL32(220, 220, 220, 240), "CLOSE");
    if (closeFocused)
        draw->AddRect(s_closeMin, s_closeMax, IM_COL32(0, 200, 255, 220), 0.2f * closeH, 0, 2);
    if (overClose && !touch && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
        s_closeRequested = true;

    // Keys.
    s_hoverKey = hovered ? QVUIVirtualKeyboardHitTestKey(p0.x, p0.y, s_pictureSize.x, s_pictureSize.y, io.MousePos.x,
                                                         io.MousePos.y)
                         : -1;
    for (size_t i = 0; i < kQVVirtualKeyCount; ++i) {
        const QVVirtualKey& k = kOSKKeys[i];
        const ImVec2 a(p0.x + k.x0 * s_pictureSize.x, p0.y + k.y0 * s_pictureSize.y);
        const ImVec2 b(p0.x + k.x1 * s_pictureSize.x, p0.y + k.y1 * s_pictureSize.y);
        bool active = s_pressedKey == (sint32)i;
        // A modifier stays lit while sticky, even after its release, and both SHIFT keys light
        // together because they share a state.
        if (k.flags & kQVVirtualKey_Modifier)
            active |= k.code == 'B' ? (s_shiftSticky || s_shiftHeld) : (s_controlSticky || s_controlHeld);
        if (k.flags & kQVVirtualKey_Console)
            active |= ConsoleHeld(k.code);
        const bool focused = s_focusedKey == (sint32)i;
        if (active)
            draw->AddRectFilled(a, b, IM_COL32(255, 255, 255, 140), 3);
        else if (focused || s_hoverKey == (sint32)i)
            draw->AddRectFilled(a, b, IM_COL32(255, 255, 255, 80), 3);
        if (focused)
            draw->AddRect(a, b, IM_COL32(0, 200, 255, 220), 3, 0, 2);
        // Without the picture the labels are the only sign of which key is where.
        if (headless)
            draw->AddText(a, IM_COL32(220, 220, 220, 255), k.label);
    }
    if (!touch) {
        if (s_hoverKey >= 0 && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
            PressKey(m, s_hoverKey);
        // Hovering is not required, so sliding off a key before letting go still releases it.
        if (ImGui::IsMouseReleased(ImGuiMouseButton_Left) && ValidKey(s_pressedKey))
            ReleaseHeld(m);
    }
    ImGui::End();
    // Already true on the frame of a mouse click on the close button; requests from touch or
    // controller are reported by the early return above.
    return s_closeRequested;
}
