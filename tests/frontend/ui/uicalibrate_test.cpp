#include "uiscreentoolsupport.h"

#include <frontend/ui/uicalibrate.h>

#include <gtest/gtest.h>

namespace uicalibrate_test {

TEST(UICalibrate, StripGeometry) {
    struct Case {
        float w, h;
        float square, left;
    } cases[] = {
        {400, 500, 8, -14},  // (400 - 300) / 16 = 6.25: the minimum 8; the 428-wide strip sticks out
        {1620, 1000, 82.5f, 0},  // the width limits: 1320 / 16
        {1620, 300, 60, 180},  // the height limits: 0.2 * 300; the strip 1260 wide
    };
    for (const Case& c : cases) {
        const QVUICalibrationStrips s = QVUICalibrationLevelsLayout(100, 50, c.w, c.h);
        EXPECT_FLOAT_EQ(s.mSquare, c.square) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(s.mLeft, 100 + c.left) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(s.mTopStrip, 50 + 0.08f * c.h);
        EXPECT_FLOAT_EQ(s.mBottomStrip, 50 + 0.68f * c.h);
    }
}

// The window in whole frames: pages, the blink on the levels page only, OK and Escape.
TEST(UICalibrate, PagesBlinkAndClosing) {
    HeadlessUI ui;
    ScreenToolFrames frames(nullptr, nullptr);
    QVUICalibrationResetState();
    frames.mState.showCalibration = true;
    frames.Frame();
    EXPECT_EQ(QVUICalibrationGetPage(), 0);
    ASSERT_TRUE(frames.Has("OK"));
    // 85 % of the 1280 x 720 display, centred.
    ImGuiWindow* window = ImGui::FindWindowByName("Calibrate");
    ASSERT_NE(window, nullptr);
    EXPECT_FLOAT_EQ(window->Size.x, 1280 * 0.85f);
    EXPECT_FLOAT_EQ(window->Size.y, 720 * 0.85f);
    EXPECT_FLOAT_EQ(window->Pos.x, (1280 - 1280 * 0.85f) / 2);

    // 1/60 s a frame: the centres blink every 30 frames while the levels page shows.
    QVUICalibrationResetState();
    frames.Frames(29);
    EXPECT_TRUE(QVUICalibrationIsBlinkOn());
    frames.Frames(2);
    EXPECT_FALSE(QVUICalibrationIsBlinkOn());

    frames.Click("Gradient");
    EXPECT_EQ(QVUICalibrationGetPage(), 1);
    const bool phase = QVUICalibrationIsBlinkOn();
    frames.Frames(90);
    EXPECT_EQ(QVUICalibrationIsBlinkOn(), phase);
    frames.Click("Black/white levels");
    EXPECT_EQ(QVUICalibrationGetPage(), 0);

    frames.Click("OK");
    EXPECT_FALSE(frames.mState.showCalibration);
    // The page survives closing.
    frames.mState.showCalibration = true;
    frames.Frame();
    frames.Click("Gradient");
    frames.mState.showCalibration = false;
    frames.Frame();
    frames.mState.showCalibration = true;
    frames.Frame();
    EXPECT_EQ(QVUICalibrationGetPage(), 1);
    frames.Press(ImGuiKey_Escape);
    EXPECT_FALSE(frames.mState.showCalibration);
    QVUICalibrationResetState();
}

}  // namespace uicalibrate_test
