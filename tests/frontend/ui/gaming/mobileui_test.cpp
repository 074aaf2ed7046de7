// Gaming Mode's state and screen dispatch in headless frames: the "Mobile" settings and their
// edge values, the first-run gate, the screen dispatch, event routing with owned fingers, the
// gamepad's Back and Start, and the information modal and confirmation dialog.
#include "gamingtestsupport.h"

#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/gaming/touchtoasts.h>
#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/uirecord.h>

#include <base/registry.h>
#include <base/settingsfile.h>
#include <support/testfiles.h>

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mobileui_test {

using Calls = std::vector<std::string>;

// Stands in for the machine behind the touch controls and turns reported buttons, console switches
// and warp into short strings. Haptic requests are dropped on purpose, so a test can compare the
// exact list without allowing for vibration.
class RecordingSink final : public IQVTouchControlsSink {
public:
    Calls mCalls;
    void OnButton(uint32 code, bool down) override { mCalls.push_back((down ? "down " : "up ") + Hex(code)); }
    void OnConsoleSwitch(uint8 bit, bool down) override {
        mCalls.push_back("console " + std::to_string(bit) + " " + std::to_string(down));
    }
    void OnWarp(bool held) override { mCalls.push_back("warp " + std::to_string(held)); }
    void OnHaptic(int) override {}
    // Swaps the log out, so a call returns just what arrived since the last one. Tests lean on
    // this: after "down 2800" has been taken, the next comparison sees "up 2800" alone.
    Calls Take() {
        Calls c;
        c.swap(mCalls);
        return c;
    }
    // Pads to at least four lower-case digits, so code 0x2800 gives "2800" and 0x10 would give
    // "0010". The expected strings in the tests must be spelled the same way.
    static std::string Hex(uint32 v) {
        char text[16];
        snprintf(text, sizeof text, "%04x", v);
        return text;
    }
};

using gamingtest::g_items;
using gamingtest::MarkFirstRunDone;

class MobileUITest : public gamingtest::GamingTest {
protected:
    // The controls hold a bare pointer to this member, so it must be uninstalled before the
    // fixture goes away; TearDown does that.
    RecordingSink mSink;

    // The sink goes in before the controls are initialised, so nothing they report from then on is
    // missed. RecordItems comes last and starts filling g_items, which Click depends on.
    void SetUp() override {
        GamingTest::SetUp();
        QVTouchControls_SetSink(&mSink);
        QVTouchControls_Init(nullptr, nullptr);
        QVTouchResetKitState();
        gamingtest::RecordItems();
    }
    // Held controls are released while the sink is still installed, since their release calls need
    // a live object. The sink and the modal presenter are then cleared because they are global and
    // would carry over into the next test.
    void TearDown() override {
        QVTouchControls_ReleaseAll();
        QVTouchControls_SetSink(nullptr);
        QVTouchSetInfoModalPresenter(nullptr);
        QVTouchClearToasts();
        GamingTest::TearDown();
    }
    // A game screen with a game and the controls shown.
    void PlayScreen() {
        // The three conditions belong together: without the first-run flag the dispatch leaves for
        // the first-run screen, without a game it leaves for the browser, and without the controls
        // flag no fire button is drawn. The closing frame lets the layout be built before a test
        // sends fingers at it.
        MarkFirstRunDone();
        mMobile.gameLoaded = true;
        mMobile.showTouchControls = true;
        Frame();
    }
    // A padCancel of 1 runs the frame with the pad's B pressed, which closes an open modal or
    // dialog.
    void Frame(float padCancel = 0) {
        gamingtest::FrameWithPadCancel(mUI, mState, padCancel);
    }
    // The label must have been drawn in an earlier frame. The check comes before the lookup
    // because g_items[label] would add an empty rectangle for an unknown label. A failed ASSERT
    // leaves just this helper, and the calling test goes on.
    void Click(const char* label) {
        ASSERT_TRUE(g_items.count(label)) << label;
        gamingtest::PressInRect(g_items[label], [this] { Frame(); });
    }
    // Takes pixels of an 800 x 600 display and converts them to SDL's normalised touch range: 740,
    // 516 becomes 0.925, 0.86. After a change of DisplaySize the pixel positions no longer match.
    // The result tells whether the event was consumed.
    bool Finger(Uint32 type, SDL_FingerID id, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.fingerId = id;
        e.tfinger.x = x / 800.0f;
        e.tfinger.y = y / 600.0f;
        return QVMobileUI_HandleEvent(e, mState, mMobile, nullptr);
    }
    // Goes straight to the gamepad handler and sends a press without a release; the handler acts
    // on the press.
    bool Pad(Uint8 button) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERBUTTONDOWN;
        e.cbutton.button = button;
        return QVMobileGamepad_HandleEvent(e, mMobile);
    }
    Calls TakeMachine() {
        Calls c;
        c.swap(mMachine->mLog);
        return c;
    }
    // The foreground draw list holds the fire button's colour (the controls were drawn).
    static bool ControlsDrawn() {
        // The masks drop the alpha byte, so the colour matches at any control opacity. The second
        // test then asks for some alpha, because ImGui's anti-aliased edges carry the same colour
        // with alpha 0. The list keeps its vertices until the next frame starts, so this is read
        // right after Frame().
        for (const ImDrawVert& v : ImGui::GetForegroundDrawList()->VtxBuffer)
            if ((v.col & 0x00FFFFFF) == (IM_COL32(180, 40, 40, 0) & 0x00FFFFFF) && (v.col >> IM_COL32_A_SHIFT))
                return true;
        return false;
    }
    // ImGui keeps a window's record after it stops being drawn, so finding the name is not enough.
    // Active tells that the sheet was part of the latest frame.
    static ImGuiWindow* Sheet(const char* name) {
        ImGuiWindow* w = ImGui::FindWindowByName(name);
        return w && w->Active ? w : nullptr;
    }
};

TEST_F(MobileUITest, LoadTakesEdgeValuesToTheirLimitsOrDefaults) {
    QVMobileUIState before;
    // Neither 0.7 nor scale 2 is a default (those are 0.5 and 1), so a field the load left alone
    // can be told from one set to its default.
    before.config.opacity = 0.7f;
    before.interfaceScale = 2;
    // Without the key nothing changes.
    QVMobileUIState state = before;
    QVMobileUI_LoadConfig(state);
    EXPECT_EQ(state.config.opacity, 0.7f);
    EXPECT_EQ(state.interfaceScale, 2u);

    struct Case {
        int opacity, preset, style, scale, size;
        float wantOpacity;
        uint32 wantPreset;
        int wantStyle;
        uint32 wantScale;
        int wantSize;
    };
    // Opacity is a percentage held to 10..100, so 5 gives 0.10 and 250 gives 1.00. The other four
    // are indexes and are not clamped: outside their range they fall back to a default. Preset 7
    // becomes 1, not 3, and style 3 becomes 0, not 2.
    const Case cases[] = {
        {5, 7, 3, 5, 3, 0.10f, 1, 0, 1, 1},
        {250, -1, -1, -1, -1, 1.00f, 1, 0, 1, 1},
        {10, 0, 0, 0, 0, 0.10f, 0, 0, 0, 0},
        {100, 3, 2, 2, 2, 1.00f, 3, 2, 2, 2},
        {37, 4, 1, 3, 1, 0.37f, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opacity);
        {
            // The block ends the key's lifetime before the load reads the values.
            KQRegistryAppKey key("Mobile", true, false);
            key.setInt("ControlOpacity", c.opacity);
            key.setInt("PerformancePreset", c.preset);
            key.setInt("JoystickStyle", c.style);
            key.setInt("InterfaceScale", c.scale);
            key.setInt("ControlSize", c.size);
        }
        // Starting again from the non-default state keeps one case's result from passing for the
        // next one's.
        state = before;
        QVMobileUI_LoadConfig(state);
        EXPECT_NEAR(state.config.opacity, c.wantOpacity, 1e-6);
        EXPECT_EQ(state.performancePreset, c.wantPreset);
        EXPECT_EQ(state.config.joystickStyle, c.wantStyle);
        EXPECT_EQ(state.interfaceScale, c.wantScale);
        EXPECT_EQ(state.config.controlSize, c.wantSize);
    }
    // Wrongly typed values load as missing ones: their defaults.
    {
        // The string "90" is not parsed as a number: opacity comes out as 0.5, not 0.9, and "no"
        // leaves the menu button on. The two properly typed flags show that bad neighbours do not
        // stop good values from loading.
        KQRegistryAppKey key("Mobile", true, false);
        key.setString("ControlOpacity", "90");
        key.setString("InterfaceScale", "2");
        key.setString("ShowHamburgerMenu", "no");
        key.setBool("ShowTouchControls", true);
        key.setBool("FxVignette", false);
    }
    state = before;
    QVMobileUI_LoadConfig(state);
    EXPECT_NEAR(state.config.opacity, 0.5f, 1e-6);
    EXPECT_EQ(state.interfaceScale, 1u);
    EXPECT_TRUE(state.showHamburgerMenu);
    EXPECT_TRUE(state.showTouchControls);
    EXPECT_FALSE(state.fxVignette);
}

TEST_F(MobileUITest, SaveWritesTheSixteenValuesInOrderAndFlushesTheFile) {
    QVMobileUIState state;
    // 49.9 percent must be stored as 50; cutting off the fraction would give 49.
    state.config.opacity = 0.499f;
    state.config.controlSize = 2;
    state.config.joystickStyle = 1;
    state.fxBloom = true;
    state.interfaceScale = 0;
    QVMobileUI_SaveConfig(state);
    std::vector<std::string> names;
    {
        KQRegistryAppKey key("Mobile", false, false);
        // The iterator yields the names as they are stored, so the comparison below pins the order
        // as well as the set. A setting added to the save has to be added to the list at its
        // place.
        KQRegistryValueIterator it(key);
        while (const char* name = it.Next())
            names.push_back(name);
        // The fallbacks differ from the expected values here and in the next lines, so a value
        // that was never written fails the check. InterfaceScale is read with fallback 1 because 0
        // was saved.
        EXPECT_EQ(key.getInt("ControlOpacity", 0), 50);
        EXPECT_EQ(key.getInt("ControlSize", 0), 2);
        EXPECT_EQ(key.getInt("JoystickStyle", 0), 1);
        EXPECT_EQ(key.getInt("InterfaceScale", 1), 0);
        EXPECT_TRUE(key.getBool("FxBloom", false));
    }
    const std::vector<std::string> order = {
        "ControlSize",     "ControlOpacity", "HapticEnabled",     "AutoSaveOnSuspend", "AutoRestoreOnStart",
        "FxScanlines",     "FxBloom",        "FxDistortion",      "FxApertureGrille",  "FxVignette",
        "PerformancePreset", "JoystickStyle", "InterfaceScale",  "ShowTouchControls", "ShowHamburgerMenu",
        "FullScreenImmersive"};
    EXPECT_EQ(names, order);
    // No flush is called in the test, so the file can exist at this point only if the save wrote
    // it.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(mDir / "quelvan/settings.ini")));
    // Rounding and limits together: 0.05 is 5 percent and rises to 10, 1.7 is 170 and drops to
    // 100, 0.555 rounds up to 56. NaN compares false with everything and must still end at 10, not
    // reach the conversion to an integer.
    for (auto [opacity, percent] : {std::pair{0.05f, 10}, {1.7f, 100}, {0.555f, 56}, {std::nanf(""), 10}}) {
        state.config.opacity = opacity;
        QVMobileUI_SaveConfig(state);
        EXPECT_EQ(KQRegistryAppKey("Mobile", false, false).getInt("ControlOpacity", 0), percent) << opacity;
    }
    // What was saved loads back.
    QVMobileUIState loaded;
    // Opacity is left out of this comparison because the loop's last save stored the 10 that NaN
    // turned into.
    QVMobileUI_LoadConfig(loaded);
    EXPECT_EQ(loaded.config.controlSize, 2);
    EXPECT_EQ(loaded.config.joystickStyle, 1);
    EXPECT_TRUE(loaded.fxBloom);
    EXPECT_EQ(loaded.interfaceScale, 0u);
}

TEST_F(MobileUITest, FirstRunGateOnlyOnTheGameScreen) {
    // With a game loaded the dispatch has no reason to go to the browser, so a change of screen
    // here comes from the first-run gate.
    mMobile.gameLoaded = true;
    // Neither flag: the first-run screen.
    Frame();
    EXPECT_EQ(mMobile.screen, kQVMobileScreen_FirstRun);
    // Showing the first-run screen does not complete it; the flag stays unset.
    EXPECT_FALSE(IsFirstRunComplete());
    // Other screens pass without a look.
    mMobile.screen = kQVMobileScreen_Settings;
    Frame();
    EXPECT_EQ(mMobile.screen, kQVMobileScreen_Settings);
    // The desktop's wizard was offered: the flag is written and the game stays.
    KQRegistryAppKey().setBool("ShownSetupWizard", true);
    // The gate looks just at the game screen, so the test has to go back there for the wizard's
    // flag to be noticed.
    mMobile.screen = kQVMobileScreen_Game;
    Frame();
    EXPECT_EQ(mMobile.screen, kQVMobileScreen_Game);
    EXPECT_TRUE(IsFirstRunComplete());
    EXPECT_FALSE(QVMobileUI_IsFirstRun());
    // The wizard's flag sits in the default key while Gaming Mode's own is under "Mobile". Reading
    // the latter directly shows that the answer was stored and not merely worked out again.
    EXPECT_TRUE(KQRegistryAppKey("Mobile", false, false).getBool("FirstRunComplete", false));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(mDir / "quelvan/settings.ini")));
}

TEST_F(MobileUITest, DispatchTable) {
    MarkFirstRunDone();
    // Switched on from the start, so the missing controls in the first frame are due to the
    // missing game and not to the flag.
    mMobile.showTouchControls = true;
    // The game screen without a game: the browser next frame, nothing drawn.
    Frame();
    EXPECT_EQ(mMobile.screen, kQVMobileScreen_GameBrowser);
    EXPECT_FALSE(ControlsDrawn());
    EXPECT_FALSE(QVMobileGamepad_IsUIOwning());  // decided before the switch
    // The second frame starts on the browser screen, so pad ownership follows one frame after the
    // screen changed.
    Frame();
    EXPECT_TRUE(QVMobileGamepad_IsUIOwning());
    mMobile.screen = kQVMobileScreen_Game;
    mMobile.gameLoaded = true;
    Frame();
    EXPECT_TRUE(ControlsDrawn());
    EXPECT_FALSE(QVMobileGamepad_IsUIOwning());
    // The on-screen keyboard hides them; neither flag draws nothing.
    mState.showVirtualKeyboard = true;
    // The game, the screen and the flags are as in the frame before, so the keyboard alone
    // accounts for the missing controls.
    Frame();
    EXPECT_FALSE(ControlsDrawn());
    mState.showVirtualKeyboard = false;
    mMobile.showTouchControls = mMobile.showHamburgerMenu = false;
    Frame();
    EXPECT_FALSE(ControlsDrawn());
    // Stricter than ControlsDrawn, which looks for one colour: with both flags off the foreground
    // list must hold no vertex at all, the menu button's included.
    EXPECT_TRUE(ImGui::GetForegroundDrawList()->VtxBuffer.empty());
    mMobile.showTouchControls = true;
    // Screens without a page yet, and numbers beyond the table, draw nothing but the modal sheet.
    for (uint32 screen : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 1000u}) {
        SCOPED_TRACE(screen);
        mMobile.screen = screen;
        // A modal is opened on each pass and closed again by Frame(1), so the next screen starts
        // without one. The screen number must survive too: even 1000 is kept and not sent
        // elsewhere.
        ShowInfoModal("Title", "Body");
        Frame();
        EXPECT_EQ(mMobile.screen, screen);
        EXPECT_FALSE(ControlsDrawn());
        EXPECT_TRUE(Sheet("##MobileInfo"));
        EXPECT_TRUE(QVMobileGamepad_IsUIOwning());
        Frame(1);  // the pad's B closes it
        EXPECT_FALSE(QVMobileUI_IsInfoModalOpen());
    }
    // A modal over the game screen owns the pad too.
    mMobile.screen = kQVMobileScreen_Game;
    ShowConfirmDialog("Q", "?", nullptr);
    Frame();
    EXPECT_TRUE(QVMobileGamepad_IsUIOwning());
}

TEST_F(MobileUITest, InterfaceScaleAndLayoutRebuilds) {
    PlayScreen();
    mMobile.config.contentScale = 2.0f;
    // The index picks a factor of 0.75, 1 or 1.25, and an index past the table counts as 1. The
    // content scale is multiplied by it while the font scale is the factor alone: index 0 gives
    // 1.5 and 0.75.
    for (auto [index, factor] : {std::pair{0u, 0.75f}, {1u, 1.0f}, {2u, 1.25f}, {3u, 1.0f}, {99u, 1.0f}}) {
        mMobile.interfaceScale = index;
        Frame();
        EXPECT_FLOAT_EQ(QVMobileUI_GetContentScale(), 2.0f * factor) << index;
        EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, factor) << index;
    }
    EXPECT_EQ(mMobile.layout.width, 800);
    EXPECT_EQ(mMobile.layout.builtContentScale, 2.0f);
    EXPECT_NEAR(mMobile.layout.stickRadius, 144, 1e-3);
    // Changes the display and the control size together. The layout remembers what it was built
    // from, and the next frame must bring it up to date; 600 wide by 900 high is portrait.
    ImGui::GetIO().DisplaySize = ImVec2(600, 900);
    mMobile.config.controlSize = 2;
    Frame();
    EXPECT_EQ(mMobile.layout.width, 600);
    EXPECT_FALSE(mMobile.layout.landscape);
    EXPECT_EQ(mMobile.layout.builtControlSize, 2);
    // Stored insets are taken back to none; a scale that is not a number rebuilds every frame.
    mMobile.layout.insets.top = 30;
    // NaN is unequal even to itself, so comparing the built scale with the current one asks for a
    // rebuild in every frame.
    mMobile.config.contentScale = std::numeric_limits<float>::quiet_NaN();
    Frame();
    EXPECT_EQ(mMobile.layout.insets.top, 0);
    EXPECT_TRUE(std::isnan(mMobile.layout.builtContentScale));
    // A false width planted by hand: its return to 600 proves that the rebuild happened although
    // no input had changed.
    mMobile.layout.width = 1;
    Frame();
    EXPECT_EQ(mMobile.layout.width, 600);
    // Leaves the context with the 800 x 600 display and the finite scale that the finger positions
    // elsewhere are worked out for.
    ImGui::GetIO().DisplaySize = ImVec2(800, 600);
    mMobile.config.contentScale = 1.0f;
    mMobile.interfaceScale = 1;
}

// 800 x 600, medium controls: the menu button 728-784 x 6-62, fire A 704-776 x 480-552.
TEST_F(MobileUITest, MenuTapOpensTheMenuAndOwnedFingersKeepTheirControls) {
    PlayScreen();
    // Fingers land on the centres of the rectangles given above: 740, 516 for fire A and 756, 34
    // for the menu button. Finger 1 stays down while finger 2 taps the menu.
    EXPECT_TRUE(Finger(SDL_FINGERDOWN, 1, 740, 516));
    EXPECT_EQ(mSink.Take(), Calls{"down 2800"});
    EXPECT_TRUE(Finger(SDL_FINGERDOWN, 2, 756, 34));
    EXPECT_TRUE(Finger(SDL_FINGERUP, 2, 756, 34));
    // Empties the machine's log after the tap, so the "pause" found below was caused by the frame
    // that opens the menu.
    TakeMachine();
    Frame();
    EXPECT_EQ(mMobile.screen, kQVMobileScreen_Menu);
    EXPECT_EQ(TakeMachine(), Calls{"pause"});
    // Opening the menu let go of the fire button; its finger is still routed (and then forgotten).
    EXPECT_EQ(mSink.Take(), Calls{"up 2800"});
    EXPECT_TRUE(Finger(SDL_FINGERUP, 1, 740, 516));
    EXPECT_FALSE(Finger(SDL_FINGERUP, 1, 740, 516));
    // Over the menu a new finger is not the controls'.
    EXPECT_FALSE(Finger(SDL_FINGERDOWN, 3, 740, 516));
    EXPECT_EQ(mSink.Take(), Calls{});
    // Back closes the menu and the machine runs again, as it did before the menu.
    EXPECT_TRUE(Pad(SDL_CONTROLLER_BUTTON_BACK));
    EXPECT_EQ(mMobile.screen, kQVMobileScreen_Game);
    EXPECT_EQ(TakeMachine(), Calls{"resume"});

    // A fire finger held while another page takes the screen still releases its button.
    EXPECT_TRUE(Finger(SDL_FINGERDOWN, 4, 740, 516));
    // The screen is set directly and not through the menu, so nothing has let go of the button
    // yet. The lift at 650, 300 is far from it and still releases it: a finger is followed by its
    // id, not by where it ends up.
    mMobile.screen = kQVMobileScreen_Settings;
    EXPECT_TRUE(Finger(SDL_FINGERMOTION, 4, 650, 300));
    EXPECT_TRUE(Finger(SDL_FINGERUP, 4, 650, 300));
    EXPECT_EQ(mSink.Take(), (Calls{"down 2800", "up 2800"}));
    // A machine paused before the menu stays paused after it.
    mMobile.screen = kQVMobileScreen_Game;
    // Opening pauses without asking, so "pause" is logged even for a stopped machine. What the
    // machine did before is remembered, and closing therefore logs no "resume".
    mMachine->mbPaused = true;
    QVMobileUI_OpenMenu(mMobile);
    QVMobileUI_CloseMenu(mMobile);
    EXPECT_EQ(TakeMachine(), Calls{"pause"});
}

TEST_F(MobileUITest, VirtualKeyboardAndMouseRules) {
    PlayScreen();
    mState.showVirtualKeyboard = true;
    // The event counts as consumed although the sink hears nothing, as the empty log below
    // confirms.
    EXPECT_TRUE(Finger(SDL_FINGERDOWN, 1, 740, 516));  // the keyboard's
    EXPECT_TRUE(Finger(SDL_FINGERUP, 1, 740, 516));
    mState.showVirtualKeyboard = false;
    EXPECT_EQ(mSink.Take(), Calls{});
    SDL_Event e{};
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 756;
    e.button.y = 34;
    // True only if both the press and the release were consumed. When the press is refused, the &&
    // skips the release, so a refused click sends one event. Mouse positions are in pixels, unlike
    // the fingers'.
    const auto click = [&] {
        e.type = SDL_MOUSEBUTTONDOWN;
        const bool down = QVMobileUI_HandleEvent(e, mState, mMobile, nullptr);
        e.type = SDL_MOUSEBUTTONUP;
        return down && QVMobileUI_HandleEvent(e, mState, mMobile, nullptr);
    };
    ShowInfoModal("Busy", nullptr);
    EXPECT_FALSE(click());
    Frame(1);
    // An ASSERT because a modal left open would refuse the next clicks too, and those checks would
    // then pass for the wrong reason.
    ASSERT_FALSE(QVMobileUI_IsInfoModalOpen());
    mMobile.showHamburgerMenu = false;
    EXPECT_FALSE(click());
    mMobile.showHamburgerMenu = true;
    // SDL gives this id to mouse events it makes out of touches. The finger events already cover
    // such a tap, so taking these as well would handle it twice.
    e.button.which = SDL_TOUCH_MOUSEID;
    EXPECT_FALSE(click());
    e.button.which = 0;
    EXPECT_TRUE(click());
    Frame();
    EXPECT_EQ(mMobile.screen, kQVMobileScreen_Menu);
}

// The Back and Start table, from every screen kind, with and without a game, paused or not.
TEST_F(MobileUITest, GamepadBackAndStartTable) {
    MarkFirstRunDone();
    struct Case {
        Uint8 button;
        uint32 screen;
        bool game, paused, owningBefore;
        uint32 wantScreen;
        Calls wantMachine;
        bool wantOwning;
    };
    constexpr Uint8 kBack = SDL_CONTROLLER_BUTTON_BACK, kStart = SDL_CONTROLLER_BUTTON_START;
    // Back leads from the game to the menu, or to screen 7 when no game is loaded, and from 7 back
    // to a loaded game. Opening the menu from 3 or 8 leaves ownership as it was, hence false in
    // one row and true in the other. Start toggles the pause with a game loaded; without one it
    // cold-resets and resumes, in that order.
    const Case cases[] = {
        {kBack, 7, true, true, true, 0, {"resume"}, false},
        {kBack, 7, false, true, true, 7, {}, true},
        {kBack, 1, true, true, true, 0, {"resume"}, false},  // the menu found the machine running
        {kBack, 0, true, false, false, 1, {"pause"}, true},
        {kBack, 0, false, false, false, 7, {}, true},
        {kBack, 3, true, false, false, 1, {"pause"}, false},
        {kBack, 8, false, true, true, 1, {"pause"}, true},
        {kStart, 0, false, true, false, 0, {"coldreset", "resume"}, false},
        {kStart, 7, false, false, true, 7, {"coldreset", "resume"}, true},
        {kStart, 0, true, true, false, 0, {"resume"}, false},
        {kStart, 1, true, false, true, 1, {"pause"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (int)c.button << " on " << c.screen << " game " << c.game << " paused " << c.paused);
        // Clears what an earlier row's menu remembered about the machine; otherwise the rows would
        // depend on their order.
        QVMobileUI_ResetForTests();
        mMobile.screen = c.screen;
        mMobile.gameLoaded = c.game;
        mMachine->mbPaused = c.paused;
        QVMobileGamepad_SetUIOwning(c.owningBefore);
        TakeMachine();
        EXPECT_TRUE(Pad(c.button));
        EXPECT_EQ(mMobile.screen, c.wantScreen);
        EXPECT_EQ(TakeMachine(), c.wantMachine);
        EXPECT_EQ(QVMobileGamepad_IsUIOwning(), c.wantOwning);
    }
    // Other buttons and events are not the spine's.
    EXPECT_FALSE(Pad(SDL_CONTROLLER_BUTTON_A));
    // The release of Back is not taken, so one push of the button acts once.
    SDL_Event up{};
    up.type = SDL_CONTROLLERBUTTONUP;
    up.cbutton.button = kBack;
    EXPECT_FALSE(QVMobileGamepad_HandleEvent(up, mMobile));
    // In SDL's numbering 4 is Back, 6 is Start and 5 is the Guide button between them.
    EXPECT_TRUE(QVMobileGamepad_IsReservedButton(4));
    EXPECT_TRUE(QVMobileGamepad_IsReservedButton(6));
    EXPECT_FALSE(QVMobileGamepad_IsReservedButton(5));
}

TEST_F(MobileUITest, InfoModalWidthTextsAndDismissKeys) {
    MarkFirstRunDone();
    mMobile.screen = kQVMobileScreen_Settings;
    // The sheet is the display width less 32, held to 260..520. 1000 meets the upper limit, 300
    // gives 268, and 200 would give 168 but stays at 260. It is centred even then, so its left
    // edge lies at -30.
    for (auto [width, want] : {std::pair{1000.0f, 520.0f}, {300.0f, 268.0f}, {200.0f, 260.0f}}) {
        ImGui::GetIO().DisplaySize = ImVec2(width, 600);
        ShowInfoModal(nullptr, "Body");
        Frame();
        Frame();
        ImGuiWindow* sheet = Sheet("##MobileInfo");
        ASSERT_TRUE(sheet);
        EXPECT_FLOAT_EQ(sheet->Size.x, want) << width;
        EXPECT_FLOAT_EQ(sheet->Pos.x, (width - want) / 2) << width;
    }
    ImGui::GetIO().DisplaySize = ImVec2(800, 600);
    // A second call replaces the texts; OK closes it.
    ShowInfoModal("First", "one");
    ShowInfoModal("Second", "two");
    Frame();
    ASSERT_TRUE(g_items.count("OK"));
    // OK fills the sheet's content width: 520 less the window padding on both sides. The recorded
    // rectangles hold corners, so z - x is the width and w - y the height.
    EXPECT_NEAR(g_items["OK"].z - g_items["OK"].x, 520 - 2 * ImGui::GetStyle().WindowPadding.x, 1.0f);
    EXPECT_NEAR(g_items["OK"].w - g_items["OK"].y, 56, 0.5f);
    Click("OK");
    EXPECT_FALSE(QVMobileUI_IsInfoModalOpen());
    for (int key : {ImGuiKey_Escape, ImGuiKey_Backspace}) {
        ShowInfoModal("Key", "");
        mUI.Press(mState, key);
        EXPECT_FALSE(QVMobileUI_IsInfoModalOpen()) << key;
    }
    // Feedback asked as a modal opens it once Gaming Mode started.
    QVTouchPushFeedback("Saved", "Emulator state saved.", kQVTouchToastSeverity_Success, true, 1000);
    EXPECT_FALSE(QVMobileUI_IsInfoModalOpen());
    // The fixture starts without a presenter, so the feedback above opened no modal. The same kind
    // of call does so after Init.
    QVMobileUI_Init();
    QVTouchPushFeedback("Load Failed", "No file", kQVTouchToastSeverity_Error, true, 1000);
    EXPECT_TRUE(QVMobileUI_IsInfoModalOpen());
    Frame();
    EXPECT_TRUE(Sheet("##MobileInfo"));
}

TEST_F(MobileUITest, ConfirmRunsTheActionAfterClosingAndDismissalsDestroyIt) {
    MarkFirstRunDone();
    mMobile.screen = kQVMobileScreen_Settings;
    int runs = 0;
    auto token = std::make_shared<int>(0);
    // Watches the action's lifetime: the lambda below holds a copy of the token, so once the test
    // drops its own, this expires when the action is destroyed.
    const std::weak_ptr<int> alive = token;
    // Confirm: the action runs once, after the dialog closed, and may open the next one.
    ShowConfirmDialog("Reset", "Reset the machine?", [&runs, token] {
        ++runs;
        EXPECT_FALSE(QVMobileUI_IsConfirmDialogOpen());
        // Opens a dialog from inside the running action, which must therefore no longer sit in the
        // slot the new one fills. Its +10 would show in runs if the second action ran by mistake.
        ShowConfirmDialog("Again", "And again?", [&runs] { runs += 10; });
    });
    token.reset();
    Frame();
    ASSERT_TRUE(Sheet("##MobileConfirm"));
    EXPECT_FALSE(Sheet("##MobileInfo"));
    Click("Confirm");
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(alive.expired());
    EXPECT_TRUE(QVMobileUI_IsConfirmDialogOpen());
    Frame();
    EXPECT_TRUE(Sheet("##MobileConfirm"));
    // Cancel, the pad's B, Escape and Backspace destroy the action unrun.
    for (int how = 0; how < 4; ++how) {
        SCOPED_TRACE(how);
        token = std::make_shared<int>(0);
        const std::weak_ptr<int> held = token;
        // The first pass replaces the "Again" dialog that is still open. Neither that action's 10
        // nor this one's 100 may be added, so runs is still 1 after the loop.
        ShowConfirmDialog("Delete", "Delete it?", [&runs, token] { runs += 100; });
        token.reset();
        Frame();
        if (how == 0)
            Click("Cancel");
        else if (how == 1)
            Frame(1);
        else
            mUI.Press(mState, how == 2 ? ImGuiKey_Escape : ImGuiKey_Backspace);
        EXPECT_FALSE(QVMobileUI_IsConfirmDialogOpen());
        EXPECT_TRUE(held.expired());
    }
    EXPECT_EQ(runs, 1);
    // A confirmation over an information modal is drawn first; an empty action just closes.
    ShowInfoModal("Info", "Under");
    ShowConfirmDialog("Over", "On top", nullptr);
    Frame();
    EXPECT_TRUE(Sheet("##MobileConfirm"));
    EXPECT_FALSE(Sheet("##MobileInfo"));
    // Closes just the dialog on top; the information modal was held back meanwhile and is still
    // open afterwards.
    Click("Confirm");
    EXPECT_FALSE(QVMobileUI_IsConfirmDialogOpen());
    EXPECT_TRUE(QVMobileUI_IsInfoModalOpen());
}

TEST_F(MobileUITest, StartUpFolderAndQuickSavePath) {
    // Copied into a string because the pointer from getenv need not stay valid once setenv changes
    // the variable.
    const std::string home = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", (mDir / "home").c_str(), 1);
    QVMobileUI_Init();
    EXPECT_EQ(std::string(KQTextWToU8(QVMobileUI_GetFileBrowserDir()).c_str()), mDir / "home");
    setenv("HOME", home.c_str(), 1);
    // Init asks for a refresh and the first take uses the request up, so the second one finds
    // none.
    EXPECT_TRUE(QVMobileUI_TakeFileBrowserRefresh());
    EXPECT_FALSE(QVMobileUI_TakeFileBrowserRefresh());
    SaveFileBrowserDir(L"/srv/games");
    // A saved folder takes precedence over HOME at the next start.
    QVMobileUI_Init();
    EXPECT_STREQ(KQTextWToU8(QVMobileUI_GetFileBrowserDir()).c_str(), "/srv/games");
    EXPECT_EQ(std::string(KQTextWToU8(QuickSaveStatePath()).c_str()),
              std::string(QVGetConfigDir().c_str()) + "/quicksave.qvstate2");
    // The online-play settings remember where they were opened from.
    mMobile.screen = kQVMobileScreen_GameBrowser;
    QVMobileUI_OpenOnlinePlaySettings();
    EXPECT_EQ(mMobile.screen, kQVMobileScreen_Settings);
    EXPECT_EQ(QVMobileUI_SettingsReturn().returnScreen, (uint32)kQVMobileScreen_GameBrowser);
    EXPECT_EQ(QVMobileUI_SettingsReturn().page, 9);
    EXPECT_TRUE(QVMobileUI_SettingsReturn().returnToNetplayHub);
    EXPECT_FALSE(IsPermissionAsked());
    SetPermissionAsked();
    EXPECT_TRUE(IsPermissionAsked());
}

// Eight fingers are remembered: a ninth control finger is used but not kept, so once the screen
// has changed its lift is not routed.
TEST_F(MobileUITest, ANinthFingerIsUsedButNotOwned) {
    PlayScreen();
    for (SDL_FingerID id = 1; id <= 8; ++id) {
        EXPECT_TRUE(Finger(SDL_FINGERDOWN, id, 756, 34));  // the menu button; its lift is lost
        // Frees the menu button so that the next finger can press it, while the finger stays in
        // the list of owners. Eight rounds without a lift therefore fill that list.
        QVTouchControls_ReleaseAll();
    }
    EXPECT_TRUE(Finger(SDL_FINGERDOWN, 9, 740, 516));
    EXPECT_EQ(mSink.Take(), Calls{"down 2800"});
    mMobile.screen = kQVMobileScreen_Settings;
    // On another page just the remembered fingers are routed, so this lift is refused and the sink
    // gets no "up 2800".
    EXPECT_FALSE(Finger(SDL_FINGERUP, 9, 740, 516));
    EXPECT_EQ(mSink.Take(), Calls{});
    // The eighth is still routed.
    EXPECT_TRUE(Finger(SDL_FINGERUP, 8, 756, 34));
}

}  // namespace mobileui_test
