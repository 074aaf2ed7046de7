// The mouse rules against a recording input manager: capture clicks, the middle button, the
// pan/zoom tool's drag, zoom and wheel, absolute positions as paddle, beam and stick values; and
// the window's own keys; the gamepad's on-screen keyboard buttons and gaming mode's Escape.
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/app/eventrouting.h>
#include <frontend/commands/uiaccel.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uistate.h>

#include <frontend/shell/uistateaccess.h>
#include <machine/settingsfrontend.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace eventrouting_test {

class RecordingSink final : public IQVMouseInputSink {
public:
    bool mbMouseMapped = true;
    bool mbAbsolute = false;
    std::vector<uint32> mMapped;
    std::vector<std::string> mLog;

    bool IsMouseMapped() override { return mbMouseMapped; }
    bool IsMouseAbsoluteMapped() override { return mbAbsolute; }
    bool IsInputMapped(uint32, uint32 code) override {
        for (uint32 c : mMapped)
            if (c == code)
                return true;
        return false;
    }
    void OnButtonDown(uint32 unit, uint32 code) override { Add("down", unit, code); }
    void OnButtonUp(uint32 unit, uint32 code) override { Add("up", unit, code); }
    void OnMouseMove(uint32 unit, sint32 dx, sint32 dy) override { Add("move", unit, dx, dy); }
    void OnMouseWheel(uint32 unit, float d) override { Add("wheel", unit, (sint32)(d * 100)); }
    void OnMouseHWheel(uint32 unit, float d) override { Add("hwheel", unit, (sint32)(d * 100)); }
    void SetMousePadPos(sint32 x, sint32 y) override { Add("pad", x, y); }
    void SetMouseBeamPos(sint32 x, sint32 y) override { Add("beam", x, y); }
    void SetMouseVirtualStickPos(sint32 x, sint32 y) override { Add("stick", x, y); }

private:
    template <class... T>
    void Add(const char* what, T... values) {
        std::string line = what;
        ((line += " " + std::to_string(values)), ...);
        mLog.push_back(line);
    }
};

SDL_Event Button(bool down, uint8 button, int x = 10, int y = 20) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event Motion(int x, int y, int xrel, int yrel) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = xrel;
    e.motion.yrel = yrel;
    return e;
}

SDL_Event Wheel(float x, float y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.preciseX = x;
    e.wheel.preciseY = y;
    return e;
}

class EventRoutingTest : public ::testing::Test {
protected:
    RecordingSink mSink;
    QVMouseRouteState mState;

    void SetUp() override {
        QVUIResetStateForTests();
        QVGetFrontEndSettings() = QVFrontEndSettings();
        QVUISetPanZoomToolActive(false);
        g_displayRect = {100, 50, 400, 400};
        mState.mScanArea = KQRect<sint32>(34, 8, 222, 248);
        mState.mWindowW = 600;
        mState.mWindowH = 500;
    }
    void TearDown() override {
        QVUISetPanZoomToolActive(false);
        g_displayRect = {};
        QVUIResetStateForTests();
        QVGetFrontEndSettings() = QVFrontEndSettings();
    }
    void Route(const SDL_Event& e) { QVRouteMouseEvent(e, &mSink, mState); }
};

// The click that captures the mouse is the machine's no more; the next one is.
TEST_F(EventRoutingTest, TheCapturingClickIsNotForwarded) {
    mState.mbAutoCapture = true;
    Route(Button(true, SDL_BUTTON_LEFT));
    Route(Button(false, SDL_BUTTON_LEFT));
    EXPECT_TRUE(mSink.mLog.empty());
    mState.mbCaptured = true;
    Route(Button(true, SDL_BUTTON_LEFT));
    Route(Button(false, SDL_BUTTON_LEFT));
    Route(Button(true, SDL_BUTTON_X2));
    EXPECT_EQ(mSink.mLog, (std::vector<std::string>{"down 0 6144", "up 0 6144", "down 0 6148"}));
}

// A mapped middle button is pressed and released like any other while captured; unmapped it
// only lets the mouse go.
TEST_F(EventRoutingTest, MappedMiddleButtonPressAndReleaseBothReachTheMachine) {
    mState.mbCaptured = true;
    Route(Button(true, SDL_BUTTON_MIDDLE));
    EXPECT_TRUE(mSink.mLog.empty());
    mSink.mMapped = {0x1801};
    Route(Button(true, SDL_BUTTON_MIDDLE));
    Route(Button(false, SDL_BUTTON_MIDDLE));
    EXPECT_EQ(mSink.mLog, (std::vector<std::string>{"down 0 6145", "up 0 6145"}));
}

TEST_F(EventRoutingTest, UIHoldingTheMouseKeepsEverythingFromTheMachine) {
    mState.mbCaptured = true;
    mState.mbUIWantsMouse = true;
    Route(Button(true, SDL_BUTTON_LEFT));
    Route(Button(false, SDL_BUTTON_LEFT));
    Route(Motion(1, 2, 3, 4));
    Route(Wheel(1, 1));
    EXPECT_TRUE(mSink.mLog.empty());
}

TEST_F(EventRoutingTest, MotionIsRelativeWhenCapturedAndAbsoluteWhenMapped) {
    mState.mbCaptured = true;
    Route(Motion(300, 250, -3, 7));
    EXPECT_EQ(mSink.mLog, (std::vector<std::string>{"move 0 -3 7"}));
    mSink.mLog.clear();
    mSink.mbAbsolute = true;
    mState.mbCaptured = false;
    Route(Motion(300, 250, -3, 7));  // the picture's centre
    EXPECT_EQ(mSink.mLog, (std::vector<std::string>{"pad 0 0", "beam -348 -174", "stick 0 0"}));
    mSink.mLog.clear();
    mState.mbAutoCapture = true;  // not captured, waiting for a click: nothing
    Route(Motion(300, 250, -3, 7));
    EXPECT_TRUE(mSink.mLog.empty());
}

// A pointer left of and above the picture maps to the low ends; a wide picture stretches the
// stick's x range, a tall one its y range.
TEST_F(EventRoutingTest, AbsolutePositionsAndAspect) {
    const KQRect<sint32> area(34, 8, 222, 248);
    UpdateMousePosition(mSink, area, 0, 0);
    // beam: (34 - 128.5) * 697.19147 = -65884.59; (8 - 128.5) * 348.59573 = -42005.78
    EXPECT_EQ(mSink.mLog, (std::vector<std::string>{"pad -65536 -65536", "beam -65884 -42005",
                                                    "stick -131072 -131072"}));
    mSink.mLog.clear();
    g_displayRect = {0, 0, 400, 200};
    UpdateMousePosition(mSink, area, 400, 200);
    EXPECT_EQ(mSink.mLog.back(), "stick 262144 131072");
    g_displayRect = {0, 0, 100, 400};
    UpdateMousePosition(mSink, area, 0, 400);
    EXPECT_EQ(mSink.mLog.back(), "stick -131072 524288");
    mSink.mLog.clear();
    g_displayRect = {0, 0, 0.5f, 400};
    UpdateMousePosition(mSink, area, 0, 0);
    EXPECT_TRUE(mSink.mLog.empty());
}

TEST_F(EventRoutingTest, PanZoomToolDragsZoomsAndLetsHorizontalWheelThrough) {
    QVUIActivatePanZoomTool();
    ASSERT_TRUE(QVUIIsPanZoomToolActive());
    mState.mbCaptured = true;
    Route(Button(true, SDL_BUTTON_LEFT, 200, 200));
    EXPECT_TRUE(QVUIGetPanZoomToolState().mbDragging);
    Route(Motion(240, 180, 0, 0));
    float px = 0, py = 0;
    QVUIGetDisplayPanOffset(px, py);
    EXPECT_FLOAT_EQ(px, -0.1f);
    EXPECT_FLOAT_EQ(py, 0.05f);
    Route(Button(false, SDL_BUTTON_LEFT, 240, 180));
    EXPECT_FALSE(QVUIGetPanZoomToolState().mbDragging);

    mState.mModState = KMOD_LCTRL;
    Route(Button(true, SDL_BUTTON_LEFT, 200, 200));
    EXPECT_TRUE(QVUIGetPanZoomToolState().mbZooming);
    Route(Motion(200, 100, 0, 0));  // up by 100: twice the size
    EXPECT_FLOAT_EQ(QVUIGetDisplayZoom(), 2.0f);
    for (int i = 0; i < 20; ++i)
        Route(Motion(200, 100 - 100 * (i + 1), 0, 0));
    EXPECT_FLOAT_EQ(QVUIGetDisplayZoom(), 100.0f);
    Route(Button(false, SDL_BUTTON_LEFT));
    EXPECT_TRUE(mSink.mLog.empty());

    // The wheel zooms about the pointer: the picture point under it stays put.
    QVUISetDisplayZoom(1.0f);
    QVUISetDisplayPanOffset(0, 0);
    mState.mPointerX = 500;
    mState.mPointerY = 250;
    Route(Wheel(0, 4));
    EXPECT_FLOAT_EQ(QVUIGetDisplayZoom(), 2.0f);
    QVUIGetDisplayPanOffset(px, py);
    EXPECT_FLOAT_EQ(px, 0.5f * (200.0f / 400.0f));
    EXPECT_FLOAT_EQ(py, 0.0f);

    Route(Wheel(-2, 0));
    EXPECT_EQ(mSink.mLog, (std::vector<std::string>{"hwheel 0 -200"}));
}

TEST_F(EventRoutingTest, WindowKeysFullScreenAndToolExit) {
    SDL_KeyboardEvent e{};
    e.type = SDL_KEYDOWN;
    e.keysym.scancode = SDL_SCANCODE_RETURN;
    e.keysym.mod = KMOD_LGUI;
    const bool before = QVUIGetFullscreen();
    // Presses that the window, the tool or the UI take say so: their text input is dropped.
    EXPECT_TRUE(QVRouteKeyEvent(e, false));
    EXPECT_EQ(QVUIGetFullscreen(), !before);
    EXPECT_TRUE(QVRouteKeyEvent(e, true));
    EXPECT_EQ(QVUIGetFullscreen(), before);

    QVUIActivatePanZoomTool();
    e.keysym.scancode = SDL_SCANCODE_ESCAPE;
    e.keysym.sym = SDLK_ESCAPE;
    e.keysym.mod = 0;
    EXPECT_TRUE(QVRouteKeyEvent(e, true));  // the UI holds the keyboard: the tool stays
    EXPECT_TRUE(QVUIIsPanZoomToolActive());
    EXPECT_TRUE(QVRouteKeyEvent(e, false));
    EXPECT_FALSE(QVUIIsPanZoomToolActive());

    // A plain letter goes on to the host keyboard.
    e.keysym.scancode = SDL_SCANCODE_Q;
    e.keysym.sym = SDLK_q;
    EXPECT_FALSE(QVRouteKeyEvent(e, false));
}

// Only a press that a shortcut or the window took is marked as one: its text must not reach a
// text field either, while a letter typed into the UI keeps its text.
TEST_F(EventRoutingTest, ShortcutPressesAreMarkedSoTheirTextIsDropped) {
    QVUIInitDefaultAccelTables();
    QVUILoadAccelTables();
    struct Case {
        SDL_Scancode mScancode;
        SDL_Keycode mSym;
        uint16 mMod;
        bool mbUIWantsKeyboard;
        bool mbTaken, mbShortcut;
    };
    const Case cases[] = {
        {SDL_SCANCODE_6, SDLK_6, KMOD_LALT, true, true, true},    // a pane's shortcut over a text field
        {SDL_SCANCODE_6, SDLK_6, KMOD_LALT, false, true, true},
        {SDL_SCANCODE_6, SDLK_6, 0, true, true, false},            // typed into the UI
        {SDL_SCANCODE_Q, SDLK_q, 0, false, false, false},          // to the machine
        {SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LGUI, true, true, true},
    };
    for (const Case& c : cases) {
        SDL_KeyboardEvent e{};
        e.type = SDL_KEYDOWN;
        e.keysym.scancode = c.mScancode;
        e.keysym.sym = c.mSym;
        e.keysym.mod = c.mMod;
        bool shortcut = !c.mbShortcut;
        EXPECT_EQ(QVRouteKeyEvent(e, c.mbUIWantsKeyboard, &shortcut), c.mbTaken) << c.mScancode;
        EXPECT_EQ(shortcut, c.mbShortcut) << c.mScancode << " " << c.mMod;
    }
    QVSetFullscreen(false);
}

SDL_Event PadButton(uint8 button) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = button;
    return e;
}

SDL_Event KeyDown(SDL_Keycode sym, SDL_Scancode scancode) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = scancode;
    return e;
}

TEST_F(EventRoutingTest, GamepadShowsAndHidesTheOnScreenKeyboard) {
    QVUIState ui;
    // North toggles; east only hides; the right stick is the emote picker's only in lockstep.
    EXPECT_TRUE(QVRouteEarlyEvent(PadButton(SDL_CONTROLLER_BUTTON_Y), ui));
    EXPECT_TRUE(ui.showVirtualKeyboard);
    EXPECT_FALSE(QVRouteEarlyEvent(PadButton(SDL_CONTROLLER_BUTTON_RIGHTSTICK), ui));
    EXPECT_FALSE(QVRouteEarlyEvent(KeyDown(SDLK_a, SDL_SCANCODE_A), ui));  // offered to the keyboard
    EXPECT_TRUE(QVRouteEarlyEvent(PadButton(SDL_CONTROLLER_BUTTON_B), ui));
    EXPECT_FALSE(ui.showVirtualKeyboard);
    EXPECT_FALSE(QVRouteEarlyEvent(PadButton(SDL_CONTROLLER_BUTTON_B), ui));
    EXPECT_FALSE(ui.showVirtualKeyboard);
    EXPECT_TRUE(QVRouteEarlyEvent(PadButton(SDL_CONTROLLER_BUTTON_Y), ui));
    EXPECT_TRUE(QVRouteEarlyEvent(PadButton(SDL_CONTROLLER_BUTTON_Y), ui));
    EXPECT_FALSE(ui.showVirtualKeyboard);
    EXPECT_FALSE(QVRouteEarlyEvent(KeyDown(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE), ui));  // desktop: not ours
}

TEST_F(EventRoutingTest, GamingModeEscapeOpensTheBrowserAndScreensKeepTheKeyboardAway) {
    QVUIState ui;
    g_mobileState = QVMobileUIState();
    QVUISetMode(kQVUIMode_Gaming);
    // The emulator view without a game: Escape opens the game browser (screen 7).
    EXPECT_TRUE(QVRouteEarlyEvent(KeyDown(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE), ui));
    EXPECT_EQ(g_mobileState.screen, 7);
    // Over a screen the on-screen keyboard's button and Escape are the screen's.
    EXPECT_FALSE(QVRouteEarlyEvent(PadButton(SDL_CONTROLLER_BUTTON_Y), ui));
    EXPECT_FALSE(ui.showVirtualKeyboard);
    EXPECT_FALSE(QVRouteEarlyEvent(KeyDown(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE), ui));
    // With a game loaded, Escape in the emulator view opens its menu (screen 1).
    g_mobileState = QVMobileUIState();
    g_mobileState.gameLoaded = true;
    EXPECT_TRUE(QVRouteEarlyEvent(KeyDown(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE), ui));
    EXPECT_EQ(g_mobileState.screen, 1);
    // The pad's Back goes to Gaming Mode first: from the menu back to the game.
    EXPECT_TRUE(QVRouteEarlyEvent(PadButton(SDL_CONTROLLER_BUTTON_BACK), ui));
    EXPECT_EQ(g_mobileState.screen, 0);
    // In the emulator view the pad's north button shows the on-screen keyboard.
    EXPECT_TRUE(QVRouteEarlyEvent(PadButton(SDL_CONTROLLER_BUTTON_Y), ui));
    EXPECT_TRUE(ui.showVirtualKeyboard);
    QVUISetMode(kQVUIMode_Desktop);
    g_mobileState = QVMobileUIState();
}

}  // namespace eventrouting_test
