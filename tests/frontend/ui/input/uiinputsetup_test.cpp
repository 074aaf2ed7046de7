/*
 * Checks the joystick setup and light pen windows by clicking, dragging and typing in them, then
 * reading the objects they edit. A fake joystick manager holds the transforms in memory, so a
 * slider move shows up there at once and Cancel can be seen to undo it. The fixture installs
 * renderers that reach the fake and the pen port through static pointers, and the driver runs the
 * frames. The unit conversions behind the sliders are tested first, without a window.
 */
#include <frontend/input/joysticksdl.h>
#include <frontend/input/lightpen.h>
#include <frontend/ui/input/uiinputsetup.h>

#include "inputwindowtest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace uiinputsetup_test {

// The joystick manager as the window sees it: transforms, capture mode and the live poll.
class FakeJoysticks final : public QVJoystickManagerSDL3 {
public:
    QVJoystickTransforms mTransforms;
    std::vector<QVJoystickTransforms> mSets;
    // Holds the last value passed to SetCaptureMode. The window has to switch it on while open and
    // off again however it closes; TearDown checks the latter.
    bool mbCapture = false;
    std::vector<QVJoystickState> mStates;

    bool Init(void*, QVInputManager*) override { return true; }
    bool InitWithSink(IQVJoystickSink*) override { return true; }
    void Shutdown() override {}
    QVJoystickTransforms GetTransforms() const override { return mTransforms; }
    void SetTransforms(const QVJoystickTransforms& t) override {
        mTransforms = t;
        mSets.push_back(t);
    }
    void SetCaptureMode(bool capture) override { mbCapture = capture; }
    void SetOnActivity(const kqfunction<void()>&) override {}
    void RescanForDevices() override {}
    int PollWithResult() override { return 2; }
    bool PollForCapture(int&, uint32&, uint32&) override { return false; }
    // With no states the result is null and the count 0. Otherwise the pointer leads into mStates,
    // so it holds only until that vector changes.
    const QVJoystickState* PollForCapture(uint32& count) override {
        count = (uint32)mStates.size();
        return mStates.empty() ? nullptr : mStates.data();
    }
    uint32 GetJoystickPortStates() const override { return 0; }
    void CloseGamepad(uint32) override {}
};

// The percentage is the square root of the dead zone's share of 65536: 9830 gives sqrt(0.15) =
// 38.7 %, shown as 39. The way back squares it, 0.39 * 0.39 * 65536 = 9968, so a round trip
// through the slider doesn't return the exact starting value.
TEST(InputSetupUnits, SliderValuesRoundHalvesAwayFromZero) {
    const QVJoystickTransforms d;
    EXPECT_EQ(QVUIDeadZoneToPercent(d.stickAnalogDeadZone), 39);
    EXPECT_EQ(QVUIDeadZoneToPercent(d.stickDigitalDeadZone), 67);
    EXPECT_EQ(QVUIDeadZoneToPercent(d.triggerAnalogDeadZone), 22);
    EXPECT_EQ(QVUIDeadZoneToPercent(d.triggerDigitalDeadZone), 45);
    EXPECT_EQ(QVUIPowerToSteps(d.stickAnalogPower), 0);
    EXPECT_EQ(QVUIPercentToDeadZone(39), 9968);
    EXPECT_EQ(QVUIPercentToDeadZone(50), 16384);
    EXPECT_EQ(QVUIPercentToDeadZone(100), 65536);
    EXPECT_EQ(QVUIPercentToDeadZone(0), 0);
    EXPECT_EQ(QVUIDeadZoneToPercent(65536), 100);
    // 0.5 % exactly: sqrt(dz / 65536) = 0.005 -> dz = 1.6384; 2 shows 1 % (0.55 rounds up).
    EXPECT_EQ(QVUIDeadZoneToPercent(2), 1);
    // Ten steps span a factor of four, so the power is 4^(steps / 10), and step 0 is a power of 1.
    EXPECT_FLOAT_EQ(QVUIStepsToPower(10), 4.0f);
    EXPECT_FLOAT_EQ(QVUIStepsToPower(-10), 0.25f);
    EXPECT_EQ(QVUIPowerToSteps(4.0f), 10);
    EXPECT_EQ(QVUIPowerToSteps(0.25f), -10);
    // Halfway between steps 2 and 3 (2.5 steps) rounds away from zero, both ways.
    EXPECT_EQ(QVUIPowerToSteps((float)std::exp(2.5001 * 0.13862944)), 3);
    // The factor 0.13862944 is ln(4) / 10, one step. Using 2.5001 and not 2.5 keeps float rounding
    // from landing just below the halfway point.
    EXPECT_EQ(QVUIPowerToSteps((float)std::exp(-2.5001 * 0.13862944)), -3);
}

class InputSetupTest : public ::testing::Test {
protected:
    // The renderer lambdas capture nothing, so they find the current test's objects through these
    // statics.
    static inline FakeJoysticks* sJoysticks = nullptr;
    static inline QVLightPenPort* sPen = nullptr;
    FakeJoysticks mJoysticks;
    QVLightPenPort mPen;
    // Declared last and so destroyed first, while the manager and the port still exist.
    InputWindowDriver mUI;

    void SetUp() override {
        sJoysticks = &mJoysticks;
        sPen = &mPen;
        QVUISetWindowRenderer(10, [](QVSimulator*, QVUIState& s) { QVUIRenderInputSetup(sJoysticks, s); });
        QVUISetWindowRenderer(27, [](QVSimulator*, QVUIState& s) { QVUIRenderLightPenDialog(sPen, s); });
    }
    void TearDown() override {
        // Capture mode is released by a render call that sees the flag cleared, so a window left
        // open gets one here before the check below.
        if (mUI.mState.showInputSetup) {
            mUI.mState.showInputSetup = false;
            QVUIRenderInputSetup(&mJoysticks, mUI.mState);
        }
        EXPECT_FALSE(mJoysticks.mbCapture);
        QVUIInstallInputWindows();
        sJoysticks = nullptr;
        sPen = nullptr;
    }
};

TEST_F(InputSetupTest, SliderChangesApplyLiveAndCancelRestores) {
    mUI.mState.showInputSetup = true;
    mUI.Frames(2);
    EXPECT_TRUE(mJoysticks.mbCapture);
    // Drag the stick's analog dead zone to its left end: 0 %.
    ImGuiIO& io = ImGui::GetIO();
    mUI.Frame();
    ASSERT_TRUE(mUI.Has("##sadz"));
    mUI.Click("##sadz");
    io.MouseDown[0] = true;
    mUI.Frame();
    // The click left the mouse on the slider. Moving it 400 pixels in a later frame than the press
    // makes a drag, and overshooting the end is held at 0 %.
    io.MousePos.x -= 400;
    mUI.Frame();
    io.MouseDown[0] = false;
    mUI.Frames(2);
    EXPECT_EQ(mJoysticks.mTransforms.stickAnalogDeadZone, 0);
    mUI.Click("InputSetup|Cancel");
    EXPECT_FALSE(mUI.mState.showInputSetup);
    // Exactly 9830, not the 9968 that 39 % would convert to: Cancel has to put back the saved
    // transforms, not the slider's reading.
    EXPECT_EQ(mJoysticks.mTransforms.stickAnalogDeadZone, 9830);
    EXPECT_FALSE(mJoysticks.mbCapture);

    // OK keeps the change; the power's right end is 4.0.
    mUI.mState.showInputSetup = true;
    mUI.Frames(2);
    mUI.Click("##spwr");
    io.MouseDown[0] = true;
    mUI.Frame();
    io.MousePos.x += 400;
    mUI.Frame();
    io.MouseDown[0] = false;
    mUI.Frames(2);
    mUI.Click("InputSetup|OK");
    EXPECT_FLOAT_EQ(mJoysticks.mTransforms.stickAnalogPower, 4.0f);
    EXPECT_FALSE(mJoysticks.mbCapture);

    // Escape cancels too.
    mUI.mState.showInputSetup = true;
    mUI.Frames(2);
    mJoysticks.mTransforms.stickAnalogPower = 2.0f;  // as if a slider had moved
    mUI.Frame({ImGuiKey_Escape});
    EXPECT_FALSE(mUI.mState.showInputSetup);
    // Back to the 4.0 that OK kept, not the initial power: the values to restore are those found
    // at this opening.
    EXPECT_FLOAT_EQ(mJoysticks.mTransforms.stickAnalogPower, 4.0f);
}

// The windows are called directly on a local state, because the installed renderers would pass the
// fixture's valid pointers.
TEST_F(InputSetupTest, WithoutAManagerOrPortTheWindowsClose) {
    QVUIState state;
    state.showInputSetup = true;
    state.showLightPen = true;
    mUI.Frame();
    QVUIRenderInputSetup((QVJoystickManagerSDL3*)nullptr, state);
    QVUIRenderLightPenDialog((QVLightPenPort*)nullptr, state);
    EXPECT_FALSE(state.showInputSetup);
    EXPECT_FALSE(state.showLightPen);
}

TEST_F(InputSetupTest, LightPenOffsetsClampAndNoiseMode) {
    // Four different values, so a field wired to the wrong axis or device would show up in the
    // checks.
    mPen.SetGunAdjust(3, -7);
    mPen.SetPenAdjust(1, 2);
    mUI.mState.showLightPen = true;
    mUI.Frames(2);
    mUI.Type("Gun H", "100");
    mUI.Frame({ImGuiKey_Enter});
    mUI.Frame();
    int x, y;
    mPen.GetGunAdjust(x, y);
    // 100 is cut to the limit of 64, and -100 below to -64. The axis that wasn't typed into keeps
    // its value.
    EXPECT_EQ(x, 64);
    EXPECT_EQ(y, -7);
    mUI.Type("Pen V", "-100");
    mUI.Frame({ImGuiKey_Enter});
    mUI.Frame();
    mPen.GetPenAdjust(x, y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, -64);
    mUI.Click("Noise mode");
    mUI.Click("noise|High (CX-75 + XL/XE)");
    EXPECT_EQ(mPen.GetNoiseMode(), kQVLightPenNoiseMode_High);
    // Escape is meant for this window, so it gets the focus explicitly, wherever the combo left
    // it.
    ImGui::SetWindowFocus("Light Pen/Gun");
    mUI.Frame({ImGuiKey_Escape});
    EXPECT_FALSE(mUI.mState.showLightPen);
}

}  // namespace uiinputsetup_test
