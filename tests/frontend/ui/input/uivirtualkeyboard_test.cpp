/*
 * Tests the on-screen keyboard: where it is placed, which key a point hits, whether its picture
 * fits the key table, and what touch, gamepad and mouse input send to the machine. The fixture
 * installs a frame hook that draws the keyboard against a FakeMachine, which logs the calls it
 * gets. Finger and gamepad events go straight to the keyboard's event handler, while mouse clicks
 * pass through ImGui and need frames to take effect. The keyboard's state lives outside the
 * fixture, so each test ends by hiding it for one frame, which releases whatever is still held.
 */
#include <frontend/ui/input/uivirtualkeyboard.h>
#include <frontend/ui/menus/uimenufiles.h>

#include "inputwindowtest.h"

#include <gtest/gtest.h>

#include <SDL.h>


#include <cstring>
#include <string>
#include <vector>

namespace uivirtualkeyboard_test {

// The machine side, recorded; Shift and Control read back what was last sent.
struct FakeMachine final : public IQVVirtualKeyboardMachine {
    // Shift and Control changes are not logged; tests look at mbShift and mbCtrl for them.
    std::vector<std::string> mLog;
    bool mbShift = false, mbCtrl = false;
    bool mbOnline = false;
    bool mbFullScan = false;

    // f is a printf format for two integers, and booleans print as 0 or 1: code 0x3F with
    // immediate set gives "down 3F 1".
    void Note(const char* f, int a, int b = -1) {
        char t[64];
        snprintf(t, sizeof t, f, a, b);
        mLog.push_back(t);
    }
    void RouteRawKeyDown(uint8 code, bool immediate) override { Note("down %02X %d", code, immediate); }
    void ReleaseRawKey(uint8 code, bool immediate) override { Note("up %02X %d", code, immediate); }
    void SetShiftKeyState(bool down, bool) override { mbShift = down; }
    void SetControlKeyState(bool down) override { mbCtrl = down; }
    bool GetShiftKeyState() const override { return mbShift; }
    bool GetControlKeyState() const override { return mbCtrl; }
    void RouteConsoleSwitch(uint8 bit, bool down) override { Note("console %d %d", bit, down); }
    void PushBreak() override { mLog.push_back("break"); }
    void WarmReset() override { mLog.push_back("warmreset"); }
    bool IsOnlineCaptureActive() const override { return mbOnline; }
    void OnLocalShiftCtrlState(bool shift, bool ctrl) override { Note("online shift %d ctrl %d", shift, ctrl); }
    bool ShouldSuppressBreak() const override { return mbOnline; }
    bool ShouldSuppressWarmReset() const override { return mbOnline; }
    bool IsFullScan() const override { return mbFullScan; }
    // Empties the log, so the next check sees just what came after this call.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(mLog);
        return out;
    }
};

int KeyIndex(const char* label) {
    for (size_t i = 0; i < kQVVirtualKeyCount; ++i)
        if (!strcmp(kOSKKeys[i].label, label))
            return (int)i;
    ADD_FAILURE() << label;
    return -1;
}

TEST(VirtualKeyboardLayout, PlacementAndInsets) {
    float x, y, w, h;
    // Mode 0 chooses the side by itself. Here the keyboard goes to the right with 0.4 of the
    // width: w = 768, h = 768 * 7 / 16 = 336, x = 1920 - 768 = 1152. It is centred in the 1060
    // pixels below the menu bar: y = 20 + (1060 - 336) / 2 = 382.
    QVUIVirtualKeyboardComputeRect(0, 1920, 1080, 20, x, y, w, h);
    EXPECT_FLOAT_EQ(w, 768);
    EXPECT_FLOAT_EQ(h, 336);
    EXPECT_FLOAT_EQ(x, 1152);
    EXPECT_FLOAT_EQ(y, 382);
    // A squarer window puts it at the bottom, with 0.4 of the height left under the menu bar,
    // centred across.
    QVUIVirtualKeyboardComputeRect(0, 1280, 1024, 20, x, y, w, h);
    EXPECT_FLOAT_EQ(h, 0.4f * 1004);
    EXPECT_FLOAT_EQ(w, h * 16 / 7);
    EXPECT_FLOAT_EQ(y, 1024 - h);
    EXPECT_FLOAT_EQ(x, (1280 - w) / 2);
    // Forced placements, and a narrow window where the width limits the bottom keyboard.
    QVUIVirtualKeyboardComputeRect(1, 1920, 1080, 20, x, y, w, h);
    EXPECT_FLOAT_EQ(y, 1080 - h);
    QVUIVirtualKeyboardComputeRect(2, 1280, 1024, 0, x, y, w, h);
    EXPECT_FLOAT_EQ(x + w, 1280);
    // 0.4 of the height would be 400 and ask for a width of about 914, so the window's 400 takes
    // over.
    QVUIVirtualKeyboardComputeRect(1, 400, 1000, 0, x, y, w, h);
    EXPECT_FLOAT_EQ(w, 400);

    HeadlessUI ui(1.0f, 1920, 1080);
    // The inset is computed from this global and the display size of the ImGui context, so the old
    // value is put back for later tests.
    const float savedBar = g_menuBarHeight;
    g_menuBarHeight = 20;
    // Starting at -1 shows that both outputs are written, even where the inset is 0.
    float bottom = -1, right = -1;
    QVUIVirtualKeyboard_GetDisplayInset(true, 0, bottom, right);
    EXPECT_FLOAT_EQ(right, 768);
    EXPECT_FLOAT_EQ(bottom, 0);
    QVUIVirtualKeyboard_GetDisplayInset(true, 1, bottom, right);
    EXPECT_FLOAT_EQ(bottom, 0.4f * 1060);
    EXPECT_FLOAT_EQ(right, 0);
    QVUIVirtualKeyboard_GetDisplayInset(false, 1, bottom, right);
    EXPECT_EQ(bottom + right, 0);
    g_menuBarHeight = savedBar;
}

TEST(VirtualKeyboardLayout, EveryKeyRectangleHitsItsOwnKey) {
    const float px = 100, py = 50, sw = 1022, sh = 446;
    for (size_t i = 0; i < kQVVirtualKeyCount; ++i) {
        const QVVirtualKey& k = kOSKKeys[i];
        const float cx = px + (k.x0 + k.x1) / 2 * sw, cy = py + (k.y0 + k.y1) / 2 * sh;
        EXPECT_EQ(QVUIVirtualKeyboardHitTestKey(px, py, sw, sh, cx, cy), (int)i) << k.label;
        // Just inside the top-left corner (left and top edges belong to the key).
        EXPECT_EQ(QVUIVirtualKeyboardHitTestKey(px, py, sw, sh, px + k.x0 * sw + 0.05f, py + k.y0 * sh + 0.05f), (int)i)
            << k.label;
        // Neighbours are indices into the same table; 0xFF is the one value allowed outside it.
        for (uint8 n : {k.left, k.right, k.up, k.down})
            EXPECT_TRUE(n == 0xFF || n < kQVVirtualKeyCount) << k.label;
    }
    EXPECT_EQ(QVUIVirtualKeyboardHitTestKey(px, py, sw, sh, px + 2, py + 2), -1);  // the close button's corner
    EXPECT_EQ(QVUIVirtualKeyboardHitTestKey(px, py, sw, sh, px + sw, py + sh / 2), -1);  // right edge is open
}

// The picture built into the program decodes and has its keys where the table puts them: every key's
// centre is on a key, the gaps between the rows are background.
TEST(VirtualKeyboardLayout, ThePictureMatchesTheKeyTable) {
    std::vector<uint8> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(QVUIVirtualKeyboardDecodePicture(rgba, w, h));
    ASSERT_EQ(w, kQVVirtualKeyboardPictureW);
    ASSERT_EQ(h, kQVVirtualKeyboardPictureH);
    ASSERT_EQ(rgba.size(), (size_t)w * h * 4);
    // Reads the pixel at a fraction of the picture's size, 4 bytes per pixel, and returns it as
    // 0xRRGGBB once alpha is known to be opaque. u and v must stay below 1, since 1 would land in
    // the next row or past the end.
    auto at = [&](float u, float v) {
        const uint8* p = &rgba[((size_t)(v * h) * w + (size_t)(u * w)) * 4];
        EXPECT_EQ(p[3], 255);
        return (uint32)p[0] << 16 | p[1] << 8 | p[2];
    };
    const uint32 background = at(0.002f, 0.5f);
    for (size_t i = 0; i < kQVVirtualKeyCount; ++i) {
        const QVVirtualKey& k = kOSKKeys[i];
        // Left of the label, inside the key.
        EXPECT_NE(at(k.x0 + (k.x1 - k.x0) * 0.12f, (k.y0 + k.y1) / 2), background) << k.label;
    }
    for (float v : {0.18f, 0.8370f})
        for (float u = 0.01f; u < 0.99f; u += 0.05f)
            EXPECT_EQ(at(u, v), background) << u << "," << v;
}

class VirtualKeyboardTest : public ::testing::Test {
protected:
    // Static because the hook's lambda captures nothing and has no other way to reach the current
    // test's machine.
    static inline FakeMachine* sMachine = nullptr;
    static inline bool sClosed = false;
    FakeMachine mMachine;
    InputWindowDriver mUI;

    void SetUp() override {
        sMachine = &mMachine;
        sClosed = false;
        QVUIGetFrameHooks().mpAfterWindows = [](QVSimulator*, QVUIState& s) {
            // A true result is the keyboard's request to close; hiding it is left to the caller.
            if (QVUIRenderVirtualKeyboard(*sMachine, s.showVirtualKeyboard, s.virtualKeyboardMode)) {
                s.showVirtualKeyboard = false;
                sClosed = true;
            }
        };
        mUI.mState.showVirtualKeyboard = true;
        // KeyCentre computes its positions for this bottom placement, so the two must change
        // together.
        mUI.mState.virtualKeyboardMode = 1;
        mUI.Frames(2);
        // The keyboard remembers whether the last mouse event came from a touch; the clicks
        // below come from the mouse, whatever a test before sent.
        SDL_Event mouse{};
        // The zeroed event has 0 in which, not SDL_TOUCH_MOUSEID, so it counts as a real mouse.
        mouse.type = SDL_MOUSEMOTION;
        EXPECT_FALSE(QVUIVirtualKeyboard_HandleEvent(mouse, mMachine, true));
    }
    void TearDown() override {
        // The order matters: the hidden frame lets the keyboard release held keys through the
        // hook, which still needs sMachine. Clearing the pointer first would make the hook
        // dereference null.
        mUI.mState.showVirtualKeyboard = false;
        mUI.Frame();
        QVUIGetFrameHooks().mpAfterWindows = nullptr;
        sMachine = nullptr;
    }
    // Where the key's centre is drawn (the bottom placement in the test window).
    ImVec2 KeyCentre(int index) {
        const ImVec2 d = ImGui::GetIO().DisplaySize;
        float x, y, w, h;
        QVUIVirtualKeyboardComputeRect(1, d.x, d.y, g_menuBarHeight, x, y, w, h);
        // The picture keeps its 1022 by 446 shape, slightly wider than the 16:7 rectangle, and is
        // centred in it. In a rectangle of 768 by 336 the scale is 768 / 1022 = 0.7515, which
        // leaves about 0.4 pixels above and below.
        const float scale = std::min(w / 1022, h / 446);
        const float px = x + (w - 1022 * scale) / 2, py = y + (h - 446 * scale) / 2;
        const QVVirtualKey& k = kOSKKeys[index];
        return ImVec2(px + (k.x0 + k.x1) / 2 * 1022 * scale, py + (k.y0 + k.y1) / 2 * 446 * scale);
    }
    SDL_Event Finger(bool down, int key, sint64 finger) {
        SDL_Event e{};
        e.type = down ? SDL_FINGERDOWN : SDL_FINGERUP;
        const ImVec2 c = KeyCentre(key);
        const ImVec2 d = ImGui::GetIO().DisplaySize;
        // SDL gives finger positions as fractions of the window, not pixels.
        e.tfinger.x = c.x / d.x;
        e.tfinger.y = c.y / d.y;
        e.tfinger.fingerId = finger;
        return e;
    }
    void Tap(int key, sint64 finger = 1) {
        EXPECT_TRUE(QVUIVirtualKeyboard_HandleEvent(Finger(true, key, finger), mMachine, true));
        EXPECT_TRUE(QVUIVirtualKeyboard_HandleEvent(Finger(false, key, finger), mMachine, true));
    }
    bool Pad(bool down, uint8 button) {
        SDL_Event e{};
        e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        e.cbutton.button = button;
        return QVUIVirtualKeyboard_HandleEvent(e, mMachine, true);
    }
    void Click(int key) {
        ImGuiIO& io = ImGui::GetIO();
        // Moving, pressing and releasing each get their own frame, because ImGui finds clicks by
        // comparing the mouse state of one frame with the last.
        io.MousePos = KeyCentre(key);
        mUI.Frame();
        io.MouseDown[0] = true;
        mUI.Frame();
        io.MouseDown[0] = false;
        mUI.Frame();
    }
};

TEST_F(VirtualKeyboardTest, StickyShiftAppliesToOneKeyAndTwoTapsTurnItOff) {
    Tap(KeyIndex("LSHIFT"));
    EXPECT_TRUE(mMachine.mbShift);
    Tap(KeyIndex("A"));
    Tap(KeyIndex("A"));
    // Shift adds 0x40 to the first A, 0x3F + 0x40 = 0x7F, and is then used up, so the second goes
    // out plain. The release carries the base code in both cases.
    EXPECT_EQ(mMachine.Take(), (std::vector<std::string>{"down 7F 1", "up 3F 1", "down 3F 1", "up 3F 1"}));
    EXPECT_FALSE(mMachine.mbShift);
    // Both Shift keys work on one shared state, so the second tap undoes the first even from the
    // other side.
    Tap(KeyIndex("RSHIFT"));
    Tap(KeyIndex("LSHIFT"));
    EXPECT_FALSE(mMachine.mbShift);
    EXPECT_FALSE(QVUIVirtualKeyboardGetState().shiftSticky);
}

TEST_F(VirtualKeyboardTest, ControlStaysStickyAfterTheFingerLifts) {
    mMachine.mbFullScan = true;
    Tap(KeyIndex("CONTROL"));
    EXPECT_TRUE(QVUIVirtualKeyboardGetState().controlSticky);
    EXPECT_FALSE(QVUIVirtualKeyboardGetState().controlHeld);
    EXPECT_TRUE(mMachine.mbCtrl);
    Tap(KeyIndex("1"));
    // Control adds 0x80 to the 1 key, 0x1F + 0x80 = 0x9F. With full scan on, the immediate flag is
    // 0 instead of 1.
    EXPECT_EQ(mMachine.Take(), (std::vector<std::string>{"down 9F 0", "up 1F 0"}));
    EXPECT_FALSE(mMachine.mbCtrl);
}

TEST_F(VirtualKeyboardTest, OnlinePlayGetsTheModifiersAndSuppressesReset) {
    mMachine.mbOnline = true;
    mMachine.mbShift = true;  // POKEY's own state does not add Shift during online play
    Tap(KeyIndex("RESET"));
    Tap(KeyIndex("BREAK"));
    Tap(KeyIndex("Q"));
    Tap(KeyIndex("LSHIFT"));
    // RESET and BREAK leave no trace. Q stays 2F although mbShift is set, and the modifiers travel
    // in the separate online reports, which turn to 1 with LSHIFT.
    EXPECT_EQ(mMachine.Take(),
              (std::vector<std::string>{"down 2F 1", "up 2F 1", "online shift 0 ctrl 0", "online shift 1 ctrl 0",
                                        "online shift 1 ctrl 0"}));
    mMachine.mbOnline = false;
    Tap(KeyIndex("RESET"));
    Tap(KeyIndex("BREAK"));
    EXPECT_EQ(mMachine.Take(), (std::vector<std::string>{"warmreset", "break"}));
}

TEST_F(VirtualKeyboardTest, ASecondFingerReleasesTheFirstKey) {
    EXPECT_TRUE(QVUIVirtualKeyboard_HandleEvent(Finger(true, KeyIndex("A"), 1), mMachine, true));
    // Pressing S releases A first, so at most one key is down. The first finger's later lift then
    // belongs to no key and is not consumed.
    EXPECT_TRUE(QVUIVirtualKeyboard_HandleEvent(Finger(true, KeyIndex("S"), 2), mMachine, true));
    EXPECT_FALSE(QVUIVirtualKeyboard_HandleEvent(Finger(false, KeyIndex("A"), 1), mMachine, true));
    EXPECT_TRUE(QVUIVirtualKeyboard_HandleEvent(Finger(false, KeyIndex("S"), 2), mMachine, true));
    EXPECT_EQ(mMachine.Take(), (std::vector<std::string>{"down 3F 1", "up 3F 1", "down 3E 1", "up 3E 1"}));
    EXPECT_EQ(QVUIVirtualKeyboardGetState().pressedKey, -1);
}

TEST_F(VirtualKeyboardTest, GamepadFocusWalksAndClosesFromTheCloseButton) {
    EXPECT_TRUE(Pad(true, SDL_CONTROLLER_BUTTON_DPAD_RIGHT));
    EXPECT_EQ(QVUIVirtualKeyboardGetState().focusedKey, KeyIndex("A"));
    Pad(true, SDL_CONTROLLER_BUTTON_DPAD_UP);
    EXPECT_EQ(QVUIVirtualKeyboardGetState().focusedKey, KeyIndex("Q"));
    EXPECT_TRUE(Pad(true, SDL_CONTROLLER_BUTTON_A));
    EXPECT_TRUE(Pad(false, SDL_CONTROLLER_BUTTON_A));
    EXPECT_EQ(mMachine.Take(), (std::vector<std::string>{"down 2F 1", "up 2F 1"}));
    for (int i = 0; i < 2; ++i)
        Pad(true, SDL_CONTROLLER_BUTTON_DPAD_UP);  // "2", then HELP
    EXPECT_EQ(QVUIVirtualKeyboardGetState().focusedKey, KeyIndex("HELP"));
    // The close button is not in kOSKKeys and has an index of its own. Going right from it leads
    // to HELP, going left to ESC.
    Pad(true, SDL_CONTROLLER_BUTTON_DPAD_UP);
    EXPECT_EQ(QVUIVirtualKeyboardGetState().focusedKey, kQVVirtualKeyCloseButton);
    Pad(true, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    EXPECT_EQ(QVUIVirtualKeyboardGetState().focusedKey, KeyIndex("HELP"));
    Pad(true, SDL_CONTROLLER_BUTTON_DPAD_UP);
    Pad(true, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    EXPECT_EQ(QVUIVirtualKeyboardGetState().focusedKey, KeyIndex("ESC"));
    Pad(true, SDL_CONTROLLER_BUTTON_DPAD_UP);
    Pad(true, SDL_CONTROLLER_BUTTON_DPAD_UP);
    EXPECT_EQ(QVUIVirtualKeyboardGetState().focusedKey, kQVVirtualKeyCloseButton);
    EXPECT_FALSE(Pad(true, SDL_CONTROLLER_BUTTON_B));
    Pad(true, SDL_CONTROLLER_BUTTON_A);
    // The request to close reaches the hook as the result of the render call, so a frame has to
    // run before sClosed can change.
    mUI.Frame();
    EXPECT_TRUE(sClosed);
    EXPECT_FALSE(mUI.mState.showVirtualKeyboard);
    // Hidden: nothing is consumed.
    EXPECT_FALSE(QVUIVirtualKeyboard_HandleEvent(Finger(true, KeyIndex("A"), 1), mMachine, false));
}

TEST_F(VirtualKeyboardTest, ShoulderButtonsHoldTheModifiersDirectly) {
    Pad(true, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    Pad(true, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    // Unlike a tapped modifier key, a shoulder button applies just while it is down.
    EXPECT_TRUE(mMachine.mbShift && mMachine.mbCtrl);
    Pad(false, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    Pad(false, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    EXPECT_FALSE(mMachine.mbShift || mMachine.mbCtrl);
}

TEST_F(VirtualKeyboardTest, HidingReleasesEverythingHeld) {
    EXPECT_TRUE(QVUIVirtualKeyboard_HandleEvent(Finger(true, KeyIndex("START"), 1), mMachine, true));
    Tap(KeyIndex("CONTROL"), 2);  // releases Start first
    EXPECT_TRUE(QVUIVirtualKeyboard_HandleEvent(Finger(true, KeyIndex("OPTION"), 3), mMachine, true));
    EXPECT_TRUE(QVUIVirtualKeyboardGetState().optionHeld);
    // Drops the log of the presses so that the next check sees the releases alone.
    mMachine.Take();
    mUI.mState.showVirtualKeyboard = false;
    mUI.Frame();
    // Just Option is logged: Start was released when CONTROL was touched, and Control's release
    // shows in mbCtrl instead.
    EXPECT_EQ(mMachine.Take(), (std::vector<std::string>{"console 4 0"}));
    EXPECT_FALSE(mMachine.mbCtrl);
    const QVVirtualKeyboardState s = QVUIVirtualKeyboardGetState();
    EXPECT_FALSE(s.optionHeld || s.controlSticky || s.controlHeld || s.startHeld);
}

TEST_F(VirtualKeyboardTest, MouseClicksPressAndReleaseKeys) {
    Click(KeyIndex("Z"));
    Click(KeyIndex("SELECT"));
    EXPECT_EQ(mMachine.Take(), (std::vector<std::string>{"down 17 1", "up 17 1", "console 2 1", "console 2 0"}));
    // A mouse that SDL made from a touch does not press keys (the finger events do).
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.which = SDL_TOUCH_MOUSEID;
    EXPECT_FALSE(QVUIVirtualKeyboard_HandleEvent(e, mMachine, true));
    // The touch event above is remembered, so this click is ignored too, although the same click
    // on Z worked before it.
    Click(KeyIndex("Z"));
    EXPECT_TRUE(mMachine.Take().empty());
}

}  // namespace uivirtualkeyboard_test
