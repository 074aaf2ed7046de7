// The on-screen game controls: the layout for a table of window sizes, insets and scales, the
// direction rules, and finger and mouse events turned into input-manager presses, console
// switches and warp through a recording route; the drawing read back from headless frames.
#include "../uitestsupport.h"
#include "../../input/inputfakes.h"

#include <frontend/input/inputmanager.h>
#include <frontend/input/inputmap.h>
#include <frontend/shell/uistateaccess.h>
#include <frontend/ui/gaming/touchcontrols.h>
#include <chips/video/gtia.h>

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace touchcontrols_test {

using Calls = std::vector<std::string>;

// Stands in for the program's route: button, console and warp calls become short text lines in one
// list, so a test compares a whole sequence, order included. Haptic strengths go to a separate
// list, so tests about presses need not mention them.
class RecordingSink final : public IQVTouchControlsSink {
public:
    Calls mCalls;
    std::vector<int> mHaptics;
    // Codes print as four hex digits. In the expectations below 2101 is right, 2102 up, 2103 down,
    // 2800 fire A and 2801 fire B.
    void OnButton(uint32 code, bool down) override { Add("%s %04x", down ? "down" : "up", code); }
    void OnConsoleSwitch(uint8 bit, bool down) override { Add("console %d %d", bit, down); }
    void OnWarp(bool held) override { Add("warp %d", held); }
    void OnHaptic(int strength) override { mHaptics.push_back(strength); }
    // Hands over the calls logged since the last Take and leaves the log empty, so successive
    // expectations see just their own step. mHaptics is not touched and keeps growing over the
    // whole test.
    Calls Take() {
        Calls c;
        c.swap(mCalls);
        return c;
    }

private:
    // The format attribute counts the implicit this as argument 1, so the format string is 2 and
    // the first variadic argument 3.
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char text[64];
        va_list ap;
        va_start(ap, format);
        vsnprintf(text, sizeof text, format, ap);
        va_end(ap);
        mCalls.push_back(text);
    }
};

// The tolerance is absolute. For button rectangles it is a thousandth of a pixel, but for the
// zones, which are fractions of the window, it lets through about 2 pixels at a height of 1920.
void ExpectRect(const QVTouchRect& r, float l, float t, float rt, float b, const char* what) {
    EXPECT_NEAR(r.left, l, 1e-3) << what;
    EXPECT_NEAR(r.top, t, 1e-3) << what;
    EXPECT_NEAR(r.right, rt, 1e-3) << what;
    EXPECT_NEAR(r.bottom, b, 1e-3) << what;
}

// One window with its expected layout. Sizes are 0 small, 1 medium, 2 large; the stick radius
// shows their ratio: 57.6, 72 and 108 pixels at scale 1.
struct LayoutCase {
    const char* mpName;
    int mW, mH, mSize;
    float mScale;
    // The initializers run top, bottom, left, right. In the 800x600 row {20, 10, 30, 40} moves
    // START to x = 30 + 16 = 46 and the end of the top bar to y = 20 + 68 = 88.
    QVTouchLayoutInsets mInsets;
    bool mbTwoRows;
    float mTopBar, mRadius;
    // Buttons are in window pixels.
    QVTouchRect mStart, mSelect, mOption, mWarp, mMenu, mEmote, mFireA, mFireB;
    // Zones are fractions of the whole window, insets included. For the 600x900 row the usable
    // height is 900 - 40 - 20 = 840 and its bottom lies at 880, so the stick zone, the lowest 32
    // percent, starts at (880 - 268.8) / 900 = 0.679.
    QVTouchRect mTopZone, mStickZone, mFireZone;
};

// Worked out by hand from the layout rules.
const LayoutCase kLayouts[] = {
    {"portrait 1080x1920 medium: one row", 1080, 1920, 1, 1.0f, {}, false, 68, 72,
     {12, 8, 108, 60}, {114, 8, 210, 60}, {216, 8, 312, 60}, {318, 8, 414, 60},
     {1012, 6, 1068, 62}, {1012, 70, 1068, 126}, {976, 1800, 1048, 1872}, {980, 1720, 1044, 1784},
     {0, 0, 1, 68 / 1920.0f}, {0, 0.68f, 0.5f, 1}, {0.6f, 0.68f, 1, 1}},
    {"portrait 500x1000 large: two rows", 500, 1000, 2, 1.0f, {}, true, 154, 108,
     {12, -5, 156, 73}, {162, -5, 306, 73}, {12, 72, 156, 150}, {162, 72, 306, 150},
     {404, -8, 488, 76}, {404, 158, 488, 242}, {360, 844, 468, 952}, {366, 732, 462, 828},
     {0, 0, 1, 0.154f}, {0, 0.68f, 0.5f, 1}, {0.6f, 0.68f, 1, 1}},
    {"landscape 800x600 medium with insets", 800, 600, 1, 1.0f, {20, 10, 30, 40}, false, 88, 72,
     {46, 28, 142, 80}, {150, 28, 246, 80}, {254, 28, 350, 80}, {358, 28, 454, 80},
     {688, 26, 744, 82}, {688, 90, 744, 146}, {664, 470, 736, 542}, {668, 390, 732, 454},
     {30 / 800.0f, 20 / 600.0f, 1 - 40 / 800.0f, 88 / 600.0f},
     {30 / 800.0f, 88 / 600.0f, 30 / 800.0f + 0.3f, 1 - 10 / 600.0f},
     {1 - 40 / 800.0f - 0.22f, 0.4f, 1 - 40 / 800.0f, 1 - 10 / 600.0f}},
    {"landscape 1920x1080 small at scale 2", 1920, 1080, 0, 2.0f, {}, false, 136, 115.2f,
     {32, 26.4f, 185.6f, 109.6f}, {201.6f, 26.4f, 355.2f, 109.6f}, {371.2f, 26.4f, 524.8f, 109.6f},
     {540.8f, 26.4f, 694.4f, 109.6f}, {1798.4f, 23.2f, 1888, 112.8f}, {1798.4f, 128.8f, 1888, 218.4f},
     {1756.8f, 868.8f, 1872, 984}, {1756.8f + 57.6f - 51.2f, 868.8f - 32 - 102.4f, 1756.8f + 57.6f + 51.2f, 868.8f - 32},
     {0, 0, 1, 136 / 1080.0f}, {0, 136 / 1080.0f, 0.3f, 1}, {0.78f, 0.4f, 1, 1}},
    // Portrait with insets: the usable height leaves them out; the top bar starts below the top one.
    {"portrait 600x900 medium with insets", 600, 900, 1, 1.0f, {40, 20, 10, 10}, false, 108, 72,
     {22, 48, 118, 100}, {124, 48, 220, 100}, {226, 48, 322, 100}, {328, 48, 424, 100},
     {522, 46, 578, 102}, {522, 110, 578, 166}, {486, 760, 558, 832}, {490, 680, 554, 744},
     {10 / 600.0f, 40 / 900.0f, 1 - 10 / 600.0f, 108 / 900.0f},
     {10 / 600.0f, (880 - 0.32f * 840) / 900, 10 / 600.0f + 0.5f, 1 - 20 / 900.0f},
     {1 - 10 / 600.0f - 0.4f, (880 - 0.32f * 840) / 900, 1 - 10 / 600.0f, 1 - 20 / 900.0f}},
};

TEST(TouchLayout, TableOfWindowsInsetsAndScales) {
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.mpName);
        QVTouchLayoutConfig config;
        config.controlSize = c.mSize;
        config.contentScale = c.mScale;
        QVTouchLayout layout;
        // The return value tells whether the top-bar keys had to wrap into two rows, which of
        // these cases only the narrow window with large controls needs.
        EXPECT_EQ(QVTouchLayout_Update(layout, c.mW, c.mH, config, c.mInsets), c.mbTwoRows);
        EXPECT_EQ(layout.landscape, c.mW > c.mH);
        EXPECT_EQ(layout.width, c.mW);
        EXPECT_EQ(layout.height, c.mH);
        EXPECT_EQ(layout.insets.left, c.mInsets.left);
        // The layout remembers the size and scale it was built from, beside the window size and
        // insets checked above.
        EXPECT_EQ(layout.builtControlSize, c.mSize);
        EXPECT_EQ(layout.builtContentScale, c.mScale);
        EXPECT_NEAR(layout.topBarHeight, c.mTopBar, 1e-3);
        EXPECT_NEAR(layout.stickRadius, c.mRadius, 1e-3);
        // The dead zone is 15 percent of the stick radius: 10.8 pixels for medium controls at
        // scale 1, the figure the direction cases and event tests work with.
        EXPECT_NEAR(layout.deadZone, 0.15f * c.mRadius, 1e-3);
        ExpectRect(layout.startButton, c.mStart.left, c.mStart.top, c.mStart.right, c.mStart.bottom, "START");
        ExpectRect(layout.selectButton, c.mSelect.left, c.mSelect.top, c.mSelect.right, c.mSelect.bottom, "SELECT");
        ExpectRect(layout.optionButton, c.mOption.left, c.mOption.top, c.mOption.right, c.mOption.bottom, "OPTION");
        ExpectRect(layout.warpButton, c.mWarp.left, c.mWarp.top, c.mWarp.right, c.mWarp.bottom, "warp");
        ExpectRect(layout.menuButton, c.mMenu.left, c.mMenu.top, c.mMenu.right, c.mMenu.bottom, "menu");
        ExpectRect(layout.emoteButton, c.mEmote.left, c.mEmote.top, c.mEmote.right, c.mEmote.bottom, "emote");
        ExpectRect(layout.fireAButton, c.mFireA.left, c.mFireA.top, c.mFireA.right, c.mFireA.bottom, "fire A");
        ExpectRect(layout.fireBButton, c.mFireB.left, c.mFireB.top, c.mFireB.right, c.mFireB.bottom, "fire B");
        ExpectRect(layout.topBarZone, c.mTopZone.left, c.mTopZone.top, c.mTopZone.right, c.mTopZone.bottom, "top zone");
        ExpectRect(layout.joystickZone, c.mStickZone.left, c.mStickZone.top, c.mStickZone.right, c.mStickZone.bottom,
                   "stick zone");
        ExpectRect(layout.fireZone, c.mFireZone.left, c.mFireZone.top, c.mFireZone.right, c.mFireZone.bottom,
                   "fire zone");
    }
}

TEST(TouchLayout, ScalesBelowOneOrNotANumberCountAsOneAndAreKeptAsGiven) {
    for (float scale : {0.5f, std::numeric_limits<float>::quiet_NaN()}) {
        QVTouchLayoutConfig config;
        config.contentScale = scale;
        QVTouchLayout layout;
        QVTouchLayout_Update(layout, 800, 600, config, {});
        // 72 and 68 are the medium radius and top-bar height at scale 1, so neither 0.5 nor NaN
        // has shrunk or spoiled the geometry.
        EXPECT_NEAR(layout.stickRadius, 72, 1e-4);
        EXPECT_NEAR(layout.topBarHeight, 68, 1e-4);
        // The built scale must be the raw input, not the 1 used in its place. NaN never equals
        // itself, so it needs a check of its own.
        if (std::isnan(scale))
            EXPECT_TRUE(std::isnan(layout.builtContentScale));
        else
            EXPECT_EQ(layout.builtContentScale, 0.5f);
    }
}

TEST(TouchLayout, PixelsAndDPadAnchor) {
    const QVTouchRect px = QVTouchLayout_ToPixels({0.25f, 0.5f, 0.75f, 1.0f}, 800, 600);
    ExpectRect(px, 200, 300, 600, 600, "pixels");
    QVTouchLayoutConfig config;
    QVTouchLayout layout;
    QVTouchLayout_Update(layout, 1080, 1920, config, {});
    float x = 0, y = 0;
    // The anchor is the fixed centre of the d-pad. In this portrait window the stick zone starts
    // at x = 0 and ends at y = 1920, which gives (80, 1840).
    QVTouchGetDPadAnchor(layout, config, x, y);
    EXPECT_NEAR(x, 80, 1e-3);  // 80 beyond the zone's left edge (more than the radius)
    EXPECT_NEAR(y, 1840, 1e-3);  // 80 above the bottom
    // A zone too low for 80 above its bottom keeps the radius below its top.
    QVTouchLayout_Update(layout, 800, 160, config, {});
    QVTouchGetDPadAnchor(layout, config, x, y);
    // With a height of 160, 80 above the bottom would be y = 80, only 12 below the 68 pixel bar.
    // The lower limit of zone top plus radius wins: 68 + 72 = 140.
    EXPECT_NEAR(y, 68 + 72, 1e-3);
}

// Runs the eight-way and four-way rules on the same offsets. Window y grows downwards, so a
// negative dy is up.
TEST(TouchDirections, SectorsDeadZoneAndFourWayTies) {
    struct Case {
        float dx, dy, dz;
        uint8 eight, four;
    };
    constexpr uint8 L = kQVDirection_Left, R = kQVDirection_Right, U = kQVDirection_Up, D = kQVDirection_Down;
    const Case cases[] = {
        {0, -30, 10, U, U},
        {30, 0, 10, R, R},
        {-30, 30, 10, L | D, D},     // a tie goes vertical
        {30, -30, 10, R | U, U},
        {-30, -30, 10, L | U, U},
        {31, -30, 10, R | U, R},
        {10.8f, 0, 10.8f, R, R},     // exactly the dead zone counts
        {10.79f, 0, 10.8f, 0, 0},
        {0, 0, 10.8f, 0, 0},
        // tan 22.5 = 0.4142: a unit component of 0.4143 sets its direction, 0.4141 does not.
        {0.4143f * 100, std::sqrt(1 - 0.4143f * 0.4143f) * 100, 1, R | D, D},
        {0.4141f * 100, std::sqrt(1 - 0.4141f * 0.4141f) * 100, 1, D, D},
    };
    // For (31, -30) both components exceed 0.4142 of the length, so eight-way gives right and up
    // together, while four-way keeps just the larger one, right. At (30, -30) neither is larger
    // and four-way falls to up.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy << " dead zone " << c.dz);
        EXPECT_EQ(QVTouchComputeDirectionMask(c.dx, c.dy, c.dz), c.eight);
        EXPECT_EQ(QVTouchComputeDirectionMask4(c.dx, c.dy, c.dz), c.four);
    }
    // A unit component of exactly 0.4142 is strictly not beyond it.
    const float dx = 0.4142f;
    // Start from the dy that makes (dx, dy) a unit vector. Rounding can leave dx / d a step away
    // from 0.4142f, so the loop below searches the neighbouring floats.
    float dy = std::sqrt(1 - dx * dx);
    bool found = false;
    for (int i = 0; i < 64 && !found; ++i) {
        const float d = std::sqrt(dx * dx + dy * dy);
        // A longer dy lengthens d and lowers dx / d. So a ratio that is too large steps dy up by
        // one float, and one that is too small steps it down, until the quotient is bit for bit
        // 0.4142f.
        if (dx / d == 0.4142f)
            found = true;
        else
            dy = std::nextafter(dy, dx / d > 0.4142f ? 2.0f : 0.0f);
    }
    // An ASSERT, because the two checks after it say nothing about the boundary unless the ratio
    // was hit exactly.
    ASSERT_TRUE(found);
    // With a comparison that let equality pass, this would be right and down, and the mirrored
    // case below left and up.
    EXPECT_EQ(QVTouchComputeDirectionMask(dx, dy, 0.1f), kQVDirection_Down);
    EXPECT_EQ(QVTouchComputeDirectionMask(-dx, -dy, 0.1f), kQVDirection_Up);
}

// An 800 x 600 window, medium controls, scale 1, no insets: the top bar is 68 high; START 16-112,
// warp 328-424 (y 8-60); the menu 728-784 x 6-62; the stick zone x 0-240 below the bar, the d-pad
// anchor (80, 520); the fire zone x 624-800 from y 240; fire A 704-776 x 480-552, B 708-772 x 400-464.
class TouchControlsEvents : public ::testing::Test {
protected:
    // Its hardware mode decides whether fire B exists; tests change it between events.
    ScopedUIMachine mMachine;
    RecordingSink mSink;
    QVTouchLayoutConfig mConfig;
    QVTouchLayout mLayout;

    // The controls keep their state outside the fixture, so it is set up afresh for each test. The
    // sink goes in before Init, and the closing Take drops whatever was logged up to then, so a
    // test starts from an empty list.
    void SetUp() override {
        QVTouchControls_SetSink(&mSink);
        QVTouchControls_Init(nullptr, nullptr);
        QVTouchLayout_Update(mLayout, 800, 600, mConfig, {});
        mSink.Take();
    }
    // Several tests end with fingers still held. They are let go while mSink is still installed
    // and alive; the sink is then taken out, since the pointer would outlive the fixture object.
    void TearDown() override {
        QVTouchControls_ReleaseAll();
        QVTouchControls_TakeMenuTap();
        QVTouchControls_SetSink(nullptr);
    }
    // SDL reports finger positions as fractions of the window, so the pixel coordinates used by
    // the tests are divided by its size. Layout and config are passed along with each event, so a
    // change to mConfig counts from the next event on.
    bool Finger(Uint32 type, SDL_FingerID id, float x, float y, bool controls = true, bool menu = true) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.fingerId = id;
        e.tfinger.x = x / 800.0f;
        e.tfinger.y = y / 600.0f;
        return QVTouchControls_HandleEvent(e, mLayout, mConfig, controls, menu);
    }
    bool Down(SDL_FingerID id, float x, float y) { return Finger(SDL_FINGERDOWN, id, x, y); }
    bool Move(SDL_FingerID id, float x, float y) { return Finger(SDL_FINGERMOTION, id, x, y); }
    bool Up(SDL_FingerID id, float x, float y) { return Finger(SDL_FINGERUP, id, x, y); }
    // Mouse events carry window pixels, unlike finger events. The which field tells a real mouse
    // from the mouse events SDL makes out of touches, which carry SDL_TOUCH_MOUSEID.
    bool Mouse(Uint32 type, int x, int y, Uint32 which = 0) {
        SDL_Event e{};
        e.type = type;
        e.button.which = which;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
        return QVTouchControls_HandleEvent(e, mLayout, mConfig, true, true);
    }
};

TEST_F(TouchControlsEvents, AnalogStickFloatsAndPressesSectors) {
    // The analog stick takes its centre from where the finger lands, here (100, 300), so touching
    // down alone gives no direction.
    EXPECT_TRUE(Down(1, 100, 300));
    EXPECT_EQ(mSink.Take(), Calls{});
    EXPECT_TRUE(QVTouchControls_IsActive());
    EXPECT_TRUE(Move(1, 100, 250));
    EXPECT_EQ(mSink.Take(), Calls{"down 2102"});
    // The offset is now (50, -50). Up stays held, so just the newly added right is reported: the
    // route hears changes, not the whole state.
    EXPECT_TRUE(Move(1, 150, 250));
    EXPECT_EQ(mSink.Take(), Calls{"down 2101"});
    EXPECT_TRUE(Move(1, 400, 300));  // far beyond the radius: clamped, still right
    EXPECT_EQ(mSink.Take(), Calls{"up 2102"});
    // 5 pixels from the centre is below the dead zone of 10.8, so right is let go although the
    // finger stays down and the stick stays active.
    EXPECT_TRUE(Move(1, 105, 300));  // inside the dead zone
    EXPECT_EQ(mSink.Take(), Calls{"up 2101"});
    EXPECT_TRUE(Move(1, 100, 400));
    EXPECT_TRUE(Up(1, 100, 400));
    EXPECT_EQ(mSink.Take(), (Calls{"down 2103", "up 2103"}));
    EXPECT_FALSE(QVTouchControls_IsActive());
    // One pulse of 5 for the touch and one of 3 for each of the five direction changes while
    // moving. Lifting the finger releases down without a pulse.
    EXPECT_EQ(mSink.mHaptics, (std::vector<int>{5, 3, 3, 3, 3, 3}));
}

TEST_F(TouchControlsEvents, DPadEightPressesAtTouchDownAndDPadFourTiesGoVertical) {
    mConfig.joystickStyle = kQVTouchJoystick_DPad8;
    // The d-pad centre stays at (80, 520) wherever the finger lands, so this touch, 30 above it,
    // is already a direction.
    EXPECT_TRUE(Down(1, 80, 490));
    EXPECT_EQ(mSink.Take(), Calls{"down 2102"});
    EXPECT_TRUE(Move(1, 110, 490));  // 30 right, 30 up
    EXPECT_EQ(mSink.Take(), Calls{"down 2101"});
    EXPECT_TRUE(Up(1, 110, 490));
    EXPECT_EQ(mSink.Take(), (Calls{"up 2101", "up 2102"}));

    // Points whose window fractions are exact, so that the ties are exact.
    mConfig.joystickStyle = kQVTouchJoystick_DPad4;
    // 37.5 / 800 is 3/64 and 562.5 / 600 is 15/16, both exact in binary. An inexact fraction could
    // tip the tie to one side.
    EXPECT_TRUE(Down(2, 37.5f, 562.5f));  // 42.5 left, 42.5 down: vertical
    EXPECT_EQ(mSink.Take(), Calls{"down 2103"});
    EXPECT_TRUE(Move(2, 112.5f, 487.5f));  // 32.5 right, 32.5 up
    // Changes come in order of code, not releases first: up (2102) is pressed before down (2103)
    // is let go.
    EXPECT_EQ(mSink.Take(), (Calls{"down 2102", "up 2103"}));
    // 45 right against 32.5 up: the horizontal part is now larger, so right replaces up.
    EXPECT_TRUE(Move(2, 125, 487.5f));  // more right than up
    EXPECT_EQ(mSink.Take(), (Calls{"down 2101", "up 2102"}));
    EXPECT_TRUE(Up(2, 125, 487.5f));
    EXPECT_EQ(mSink.Take(), Calls{"up 2101"});
    // A d-pad touch inside the dead zone presses nothing.
    EXPECT_TRUE(Down(3, 85, 520));
    EXPECT_EQ(mSink.Take(), Calls{});
}

TEST_F(TouchControlsEvents, FireZoneFiresAAndTheFiveThousandTwoHundredSlidesBetweenAAndB) {
    EXPECT_TRUE(Down(1, 650, 300));  // the zone outside both buttons
    EXPECT_EQ(mSink.Take(), Calls{"down 2800"});
    // Sliding from the open zone onto button A changes nothing, since both places stand for fire A
    // and it is already held.
    EXPECT_TRUE(Move(1, 740, 516));
    EXPECT_EQ(mSink.Take(), Calls{});
    EXPECT_TRUE(Move(1, 740, 432));  // onto B: not a 5200, so A lets go and B does nothing
    EXPECT_EQ(mSink.Take(), Calls{"up 2800"});
    EXPECT_TRUE(Up(1, 740, 432));
    EXPECT_EQ(mSink.Take(), Calls{});

    // Set after Init and between touches: the mode is looked up as events arrive, not stored at
    // start.
    mMachine->mHardware = kQVHardwareMode_5200;
    EXPECT_TRUE(Down(2, 740, 516));
    EXPECT_EQ(mSink.Take(), Calls{"down 2800"});
    EXPECT_TRUE(Move(2, 740, 432));
    EXPECT_EQ(mSink.Take(), (Calls{"up 2800", "down 2801"}));
    EXPECT_TRUE(Move(2, 740, 516));
    // Going back to A, the press of 2800 comes before the release of 2801, so for a moment both
    // are down. Sliding the other way released A first; both follow the order of the codes.
    EXPECT_EQ(mSink.Take(), (Calls{"down 2800", "up 2801"}));
    EXPECT_TRUE(Up(2, 740, 516));
    EXPECT_EQ(mSink.Take(), Calls{"up 2800"});
    EXPECT_TRUE(Down(3, 740, 432));  // straight onto B
    EXPECT_TRUE(Up(3, 740, 432));
    EXPECT_EQ(mSink.Take(), (Calls{"down 2801", "up 2801"}));
}

TEST_F(TouchControlsEvents, TopBarKeysAndWarpFollowOneFinger) {
    EXPECT_TRUE(Down(1, 50, 30));
    EXPECT_FALSE(Down(2, 350, 30));  // the bar already follows a finger, and this is no zone
    EXPECT_TRUE(Down(3, 100, 300));  // the stick takes a finger of its own
    // Finger 2 was never taken, so its lift is not claimed and releases nothing. START stays held
    // until finger 1 lifts.
    EXPECT_FALSE(Up(2, 350, 30));
    EXPECT_TRUE(Up(1, 50, 30));
    // The stick finger adds no calls because it has not moved from its centre. It stays down
    // through the rest of the test without disturbing the bar.
    EXPECT_EQ(mSink.Take(), (Calls{"console 1 1", "console 1 0"}));
    // These x values fall in SELECT (120-216), OPTION (224-320) and warp (328-424). The console
    // keys report bits 2 and 4 after START's 1.
    for (float x : {150.0f, 250.0f, 350.0f}) {
        EXPECT_TRUE(Down(4, x, 30));
        EXPECT_TRUE(Up(4, x, 30));
    }
    EXPECT_EQ(mSink.Take(), (Calls{"console 2 1", "console 2 0", "console 4 1", "console 4 0", "warp 1", "warp 0"}));
    EXPECT_FALSE(Down(5, 600, 30));  // the bar outside its keys, above the zones
    EXPECT_EQ(mSink.Take(), Calls{});
}

TEST_F(TouchControlsEvents, MenuFingerLiftedOutsideOpensNothingAndOnlyARealMouseClicks) {
    EXPECT_TRUE(Down(1, 756, 34));
    // The finger was claimed when it went down, so its lift is handled, but a tap needs both ends
    // on the button.
    EXPECT_TRUE(Up(1, 700, 300));
    EXPECT_FALSE(QVTouchControls_TakeMenuTap());
    EXPECT_TRUE(Down(1, 756, 34));
    EXPECT_TRUE(Up(1, 760, 40));
    EXPECT_TRUE(QVTouchControls_TakeMenuTap());
    // TakeMenuTap clears the tap as it reports it, so one tap opens the menu once.
    EXPECT_FALSE(QVTouchControls_TakeMenuTap());

    // SDL can deliver a touch a second time as a mouse event. Acting on that copy too would count
    // one tap twice.
    EXPECT_FALSE(Mouse(SDL_MOUSEBUTTONDOWN, 756, 34, SDL_TOUCH_MOUSEID));
    EXPECT_TRUE(Mouse(SDL_MOUSEBUTTONDOWN, 756, 34));
    EXPECT_TRUE(Mouse(SDL_MOUSEBUTTONUP, 300, 300));
    EXPECT_FALSE(QVTouchControls_TakeMenuTap());
    EXPECT_FALSE(Mouse(SDL_MOUSEBUTTONUP, 756, 34));  // nothing pending
    EXPECT_TRUE(Mouse(SDL_MOUSEBUTTONDOWN, 756, 34));
    EXPECT_TRUE(Mouse(SDL_MOUSEBUTTONUP, 756, 34));
    EXPECT_TRUE(QVTouchControls_TakeMenuTap());
    EXPECT_FALSE(Mouse(SDL_MOUSEBUTTONDOWN, 100, 300));  // the mouse plays no stick
    EXPECT_EQ(mSink.Take(), Calls{});

    // Without the menu button shown neither fingers nor the mouse reach it; without the
    // controls the stick takes no finger.
    EXPECT_FALSE(Finger(SDL_FINGERDOWN, 2, 756, 34, true, false));
    EXPECT_FALSE(Finger(SDL_FINGERDOWN, 3, 100, 300, false, true));
    EXPECT_TRUE(Finger(SDL_FINGERDOWN, 4, 756, 34, false, true));
}

TEST_F(TouchControlsEvents, FingersOutsideTheWindowOrNotNumbersHitNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One point left of the window, one right of it, one below it, then NaN in each coordinate.
    // NaN makes ordered comparisons false, so a check for being too far out would not catch it by
    // itself.
    for (auto [x, y] : {std::pair{-8.0f, 300.0f}, {900.0f, 300.0f}, {650.0f, 700.0f}, {nan, 300.0f}, {650.0f, nan}})
        EXPECT_FALSE(Down(1, x, y));
    EXPECT_FALSE(QVTouchControls_IsActive());
    EXPECT_EQ(mSink.Take(), Calls{});
    // A held stick ignores a motion that is not a number.
    EXPECT_TRUE(Down(2, 100, 300));
    EXPECT_TRUE(Move(2, 100, 200));
    // The finger still owns the stick, so the event is handled, but the direction keeps its last
    // good value: the list below holds the one press from the previous move.
    EXPECT_TRUE(Move(2, nan, nan));
    EXPECT_EQ(mSink.Take(), Calls{"down 2102"});
}

TEST_F(TouchControlsEvents, ReleaseAllLetsGoOfEverythingHeld) {
    mMachine->mHardware = kQVHardwareMode_5200;
    mConfig.joystickStyle = kQVTouchJoystick_DPad8;
    // 30 right and 30 up of the d-pad anchor, so this one finger holds two directions.
    EXPECT_TRUE(Down(1, 110, 490));
    EXPECT_TRUE(Down(2, 740, 432));
    EXPECT_TRUE(Down(3, 50, 30));
    EXPECT_TRUE(Down(4, 756, 34));
    // Leaves a finished but uncollected menu tap, which ReleaseAll must drop as well.
    EXPECT_TRUE(Up(4, 756, 34));
    EXPECT_EQ(mSink.Take(), (Calls{"down 2101", "down 2102", "down 2801", "console 1 1"}));
    QVTouchControls_ReleaseAll();
    // Each held input gets exactly one release, in the order stick, fire, console, through the
    // same sink as the presses.
    EXPECT_EQ(mSink.Take(), (Calls{"up 2101", "up 2102", "up 2801", "console 1 0"}));
    EXPECT_FALSE(QVTouchControls_IsActive());
    EXPECT_FALSE(QVTouchControls_TakeMenuTap());
    // The released fingers drive nothing any more.
    EXPECT_FALSE(Move(1, 80, 560));
    EXPECT_FALSE(Up(2, 740, 432));
    EXPECT_EQ(mSink.Take(), Calls{});
}

// Drawing, read back from the foreground draw list of a headless frame.
class TouchControlsDrawing : public TouchControlsEvents {
protected:
    HeadlessUI mUI{1.0f, 800, 600};
    QVUIState mState;
    // The frame hook's lambda captures nothing, so it finds the running fixture through this
    // pointer.
    static TouchControlsDrawing* s_pTest;
    bool mbControls = true, mbMenu = true;

    // The base SetUp runs first because the hook draws from mLayout. The hook reads the layout,
    // config and both flags at each frame, so a test changes a member and asks for another frame.
    void SetUp() override {
        TouchControlsEvents::SetUp();
        s_pTest = this;
        QVUIGetFrameHooks().mpAfterWindows = [](QVSimulator*, QVUIState&) {
            QVTouchControls_Render(s_pTest->mLayout, s_pTest->mConfig, s_pTest->mbControls, s_pTest->mbMenu);
        };
    }
    // The hook goes first: a frame drawn later would otherwise reach a destroyed fixture through
    // s_pTest.
    void TearDown() override {
        QVUIGetFrameHooks().mpAfterWindows = nullptr;
        TouchControlsEvents::TearDown();
    }
    // The alphas of the foreground vertices of this colour (any alpha), as a set.
    static std::vector<int> Alphas(int r, int g, int b) {
        std::vector<int> alphas;
        for (const ImDrawVert& v : ImGui::GetForegroundDrawList()->VtxBuffer) {
            // Compares the colour bytes alone; the alpha sits in the top byte and is what the
            // tests want to learn.
            if ((v.col & 0x00FFFFFF) != (IM_COL32(r, g, b, 0) & 0x00FFFFFF))
                continue;
            const int a = (int)(v.col >> IM_COL32_A_SHIFT);
            // ImGui's anti-aliased edges add vertices of the same colour with alpha 0. Those are
            // skipped, and repeats are folded, so a shape drawn in one opacity gives one entry.
            if (a > 0 && std::find(alphas.begin(), alphas.end(), a) == alphas.end())
                alphas.push_back(a);
        }
        std::sort(alphas.begin(), alphas.end());
        return alphas;
    }
};
TouchControlsDrawing* TouchControlsDrawing::s_pTest = nullptr;

TEST_F(TouchControlsDrawing, OpacityScalesAlphasAndHeldButtonsDrawOpaquer) {
    mConfig.opacity = 0.5f;
    mUI.Frame(mState);
    EXPECT_EQ(Alphas(180, 40, 40), std::vector<int>{80});  // fire 160 x 0.5
    EXPECT_EQ(Alphas(60, 60, 80), std::vector<int>{70});   // the top-bar keys 140 x 0.5
    EXPECT_EQ(Alphas(200, 200, 200), std::vector<int>{90});  // the menu lines 180 x 0.5
    EXPECT_TRUE(Alphas(40, 80, 180).empty());  // no B outside the 5200
    // Fire A is held from here to the end, through the change to the 5200, which adds an idle B to
    // the picture.
    EXPECT_TRUE(Down(1, 650, 300));
    mMachine->mHardware = kQVHardwareMode_5200;
    mUI.Frame(mState);
    // Scaling by 0.5 could give at most 127, so a held button's 200 does not shrink with the
    // opacity as the idle 80 does.
    EXPECT_EQ(Alphas(180, 40, 40), std::vector<int>{200});
    EXPECT_EQ(Alphas(40, 80, 180), std::vector<int>{80});

    // The two flags are independent: hiding the controls removes fire even while its finger is
    // down, and the menu lines stay.
    mbControls = false;
    mUI.Frame(mState);
    EXPECT_TRUE(Alphas(180, 40, 40).empty());
    EXPECT_EQ(Alphas(200, 200, 200), std::vector<int>{90});
    mbMenu = false;
    mUI.Frame(mState);
    EXPECT_TRUE(ImGui::GetForegroundDrawList()->VtxBuffer.empty());
}

// The lit d-pad sector is the one whose direction the finger holds: its triangle lies on that
// side of the anchor (80, 520).
TEST_F(TouchControlsDrawing, DPadLightsTheHeldSector) {
    mConfig.opacity = 1.0f;
    for (int style : {kQVTouchJoystick_DPad8, kQVTouchJoystick_DPad4}) {
        SCOPED_TRACE(style);
        mConfig.joystickStyle = style;
        mUI.Frame(mState);
        // Idle: every sector dim (35), the lines 110, the ring 140, the glyphs and key labels 220.
        for (int a : Alphas(255, 255, 255))
            EXPECT_NE(a, 170);
        // 60 above the anchor: beyond the dead zone and inside the radius, straight up in both
        // styles.
        EXPECT_TRUE(Down(1, 80, 460));  // straight up
        mUI.Frame(mState);
        // An inverted box, so that the first lit vertex sets all four limits.
        float minY = 1e9f, maxY = -1e9f, minX = 1e9f, maxX = -1e9f;
        int lit = 0;
        for (const ImDrawVert& v : ImGui::GetForegroundDrawList()->VtxBuffer) {
            // Matches colour and alpha together. 170 marks the lit sector, and with opacity 1 it
            // arrives unscaled.
            if (v.col != IM_COL32(255, 255, 255, 170))
                continue;
            ++lit;
            minY = std::min(minY, v.pos.y);
            maxY = std::max(maxY, v.pos.y);
            minX = std::min(minX, v.pos.x);
            maxX = std::max(maxX, v.pos.x);
        }
        EXPECT_GT(lit, 0);
        EXPECT_NEAR(maxY, 520, 1.5f);          // from the centre upwards
        // The outer corners lie on the ring of radius 72, half a sector away from the vertical.
        // Eight sectors give cos 22.5 = 0.9239 and a top of 453.5; four give cos 45 = 0.7071 and
        // 469.1.
        EXPECT_NEAR(minY, 520 - 72 * (style == kQVTouchJoystick_DPad8 ? 0.9239f : 0.7071f), 1.5f);
        // Corners at equal distances left and right of x = 80 add up to 2 x 80.
        EXPECT_NEAR(minX + maxX, 160, 3.0f);   // symmetric about the vertical through the centre
        // Lifts the finger before the style changes, so the next round starts with an idle d-pad.
        EXPECT_TRUE(Up(1, 80, 460));
    }
}

// The program's route: the stick and fire reach the joystick of an input map through a real
// input manager, START the GTIA's console switches, warp the warp-while-held pulse.
TEST(TouchControlsProgramRoute, InputManagerGTIAAndWarp) {
    using namespace inputfakes;
    QVScheduler fast, slow;
    FakePortManager ports;
    FakePokey pokey;
    FakeChips chips;
    QVLightPenPort pen;
    ports.mpLightPen = &pen;
    pen.Init(&chips, &chips);
    QVInputManager manager;
    manager.Init(&fast, &slow, &pokey, &ports, &pen);
    QVInputMap* map = new QVInputMap;
    // The test keeps a reference of its own, given back by the Release at the end, so the map
    // lives as long as the manager may use it.
    map->AddRef();
    map->SetName(L"touch");
    // Joystick unit 0, so the results show up in line group 0 and trigger count 0 of the fake
    // ports.
    const QVInputMap::Controller controller{kQVInputControllerType_Joystick, 0};
    map->AddControllers(&controller, 1);
    const QVInputMap::Mapping mappings[] = {{kQVTouchCode_Left, 0, kQVInputTrigger_Left},
                                            {kQVTouchCode_Right, 0, kQVInputTrigger_Right},
                                            {kQVTouchCode_Up, 0, kQVInputTrigger_Up},
                                            {kQVTouchCode_Down, 0, kQVInputTrigger_Down},
                                            {kQVTouchCode_FireA, 0, kQVInputTrigger_Button0}};
    map->AddMappings(mappings, 5);
    manager.AddInputMap(map);
    manager.ActivateInputMap(map, true);
    QVGTIAEmulator gtia;
    // The idle reading is the baseline, so the checks below need not assume what the other switch
    // bits read.
    const uint8 idle = gtia.ReadConsoleSwitchInputs();

    // With no sink installed, events go by the program's own route to the manager and GTIA passed
    // to Init.
    QVTouchControls_SetSink(nullptr);
    QVTouchControls_Init(&manager, &gtia);
    QVTouchLayoutConfig config;
    QVTouchLayout layout;
    QVTouchLayout_Update(layout, 800, 600, config, {});
    const auto finger = [&](Uint32 type, SDL_FingerID id, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.fingerId = id;
        e.tfinger.x = x / 800.0f;
        e.tfinger.y = y / 600.0f;
        return QVTouchControls_HandleEvent(e, layout, config, true, true);
    };
    EXPECT_EQ(ports.Lines(0), 0xF);
    EXPECT_TRUE(finger(SDL_FINGERDOWN, 1, 100, 300));
    EXPECT_TRUE(finger(SDL_FINGERMOTION, 1, 150, 250));  // up and right
    // The lines are active low: 0xF means centred, up clears bit 0 and right bit 3, which leaves
    // 0x6.
    EXPECT_EQ(ports.Lines(0), 0xF & ~0x1 & ~0x8);
    EXPECT_TRUE(finger(SDL_FINGERDOWN, 2, 740, 516));
    EXPECT_NE(ports.mTriggerCounts[0], 0);
    EXPECT_TRUE(finger(SDL_FINGERDOWN, 3, 50, 30));  // START
    // Console switches are active low too, so holding START clears bit 0 of the idle reading.
    EXPECT_EQ(gtia.ReadConsoleSwitchInputs(), idle & ~1);
    // Three fingers are down here; the next three checks show that the stick, the trigger and the
    // switch all return to rest.
    QVTouchControls_ReleaseAll();
    EXPECT_EQ(ports.Lines(0), 0xF);
    EXPECT_EQ(ports.mTriggerCounts[0], 0);
    EXPECT_EQ(gtia.ReadConsoleSwitchInputs(), idle);
    EXPECT_TRUE(finger(SDL_FINGERDOWN, 4, 350, 30));  // warp
    EXPECT_TRUE(QVUIGetTurboPulse());
    EXPECT_TRUE(finger(SDL_FINGERUP, 4, 350, 30));
    EXPECT_FALSE(QVUIGetTurboPulse());
    // Without an input manager the stick and fire are dropped; the console keys still work.
    QVTouchControls_Init(nullptr, &gtia);
    // The finger is still claimed by the fire button, though the press has nowhere to go.
    EXPECT_TRUE(finger(SDL_FINGERDOWN, 5, 740, 516));
    EXPECT_EQ(ports.mTriggerCounts[0], 0);
    EXPECT_TRUE(finger(SDL_FINGERDOWN, 6, 50, 30));
    EXPECT_EQ(gtia.ReadConsoleSwitchInputs(), idle & ~1);
    // Shutdown lets go of the START still held by finger 6. It has to come while gtia still
    // exists, as the controls were given a pointer to it.
    QVTouchControls_Shutdown();
    EXPECT_EQ(gtia.ReadConsoleSwitchInputs(), idle);
    manager.Shutdown();
    map->Release();
}

}  // namespace touchcontrols_test
