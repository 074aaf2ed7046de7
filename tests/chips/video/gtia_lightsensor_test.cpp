// GTIA's light sensors on rendered frames: the threshold from the sensitivity, once per frame,
// spans that start left of the visible area, moving and unregistering, and the contract checks.
#include "videotestmachine.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace gtia_lightsensor_test {

using namespace videotest;

namespace gtialightsensortest {

constexpr uint16 kCOLBKAddress = 0xD01A;

class GTIALightSensorTest : public testing::Test {
protected:
    GTIALightSensorTest() { m.SetCPU(&cpu); }

    // A frame from line 0 to the end, with the sensors' frame results cleared first (the
    // machine has no display, whose frame start would clear them).
    void Frame() {
        m.mGTIA.ResetLightSensors();
        m.RunFrames(cpu, 1);
    }

    void Background(uint8 colour) {
        m.Write(kCOLBKAddress, colour);
        m.RunFrames(cpu, 1);
    }

    QVGTIALightSensor* Add(int w, int h, const uint8* weights, float sensitivity, int x, int y) {
        QVGTIALightSensor* s = m.mGTIA.RegisterLightSensor(w, h, weights, sensitivity,
                                                            [this, y](int line) { mFired.push_back({y, line}); });
        m.mGTIA.SetLightSensorPosition(s, x, y);
        return s;
    }

    // One frame in which only the sensor registered with top y fires, on line; then the
    // sensors go.
    void ExpectOnlyFires(int y, int line, std::initializer_list<QVGTIALightSensor*> sensors) {
        Frame();
        ASSERT_EQ(mFired.size(), 1u);
        EXPECT_EQ(mFired[0], std::make_pair(y, line));
        for (QVGTIALightSensor* s : sensors)
            m.mGTIA.UnregisterLightSensor(s);
    }

    Machine m;
    ScriptCPU cpu;
    // (the sensor's top when registered, the line it fired on)
    std::vector<std::pair<int, int>> mFired;
};

}  // namespace gtialightsensortest

using namespace gtialightsensortest;

TEST_F(GTIALightSensorTest, FiresOnceAFrameWhereTheLightReachesTheThreshold) {
    // Hue 1, luma 14: (14 + 2)^2 x 289 = 73,984 per unit of weight and line, a little above
    // full white (65,025); a line of the 4 x 4 mask sees 295,936.
    Background(0x1E);
    const uint8 ones[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

    // s = 0.5: a quarter of the mask's white (260,100), one line; s = 1 (1,040,400): four
    // lines; s = 1.1 (1,258,884): more than the whole mask sees.
    struct Case {
        float sensitivity;
        int line;  // -1: never
    };
    for (const Case& c : {Case{0.5f, 100}, Case{1.0f, 103}, Case{1.1f, -1}, Case{0.0f, 100}}) {
        mFired.clear();
        QVGTIALightSensor* s = Add(4, 4, ones, c.sensitivity, 200, 100);
        Frame();
        Frame();
        if (c.line < 0) {
            EXPECT_TRUE(mFired.empty()) << c.sensitivity;
        } else {
            ASSERT_EQ(mFired.size(), 2u) << c.sensitivity;  // once in each frame
            EXPECT_EQ(mFired[0].second, c.line);
            EXPECT_EQ(mFired[1].second, c.line);
        }
        m.mGTIA.UnregisterLightSensor(s);
    }

    // Without a reset between frames a fired sensor stays quiet.
    mFired.clear();
    QVGTIALightSensor* s = Add(4, 4, ones, 0.5f, 200, 100);
    Frame();
    m.RunFrames(cpu, 1);
    EXPECT_EQ(mFired.size(), 1u);
    m.mGTIA.UnregisterLightSensor(s);

    // A black screen fires only a sensor of sensitivity 0.
    Background(0x00);
    mFired.clear();
    s = Add(4, 4, ones, 0.01f, 200, 100);
    QVGTIALightSensor* blind = Add(4, 4, ones, 0.0f, 200, 120);
    ExpectOnlyFires(120, 120, {s, blind});
}

TEST_F(GTIALightSensorTest, ASpanLeftOfTheVisibleAreaUsesTheWeightsFromItsOffset) {
    Background(0x1E);
    // Positions 60..75; only 68..75 respond, with weights 8..15.
    const uint8 right[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1};
    const uint8 left[16] = {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    QVGTIALightSensor* a = Add(16, 1, right, 1.0f, 60, 50);
    QVGTIALightSensor* b = Add(16, 1, left, 0.1f, 60, 70);
    ExpectOnlyFires(50, 50, {a, b});
}

TEST_F(GTIALightSensorTest, HeavyMasksSaturateInsteadOfOverflowing) {
    // 300 x 300 weights of 255: the threshold and a line's response pass 2^31 and saturate.
    Background(0x1E);
    std::vector<uint8> heavy(300 * 300, 255);
    QVGTIALightSensor* s = Add(300, 300, heavy.data(), 1.0f, 100, 20);
    ExpectOnlyFires(20, 20, {s});
}

TEST_F(GTIALightSensorTest, UnregisteringAndMovingKeepTheOthersWorking) {
    Background(0x00);
    const uint8 one[4] = {1, 1, 1, 1};
    QVGTIALightSensor* s50 = Add(2, 2, one, 0.0f, 100, 50);
    QVGTIALightSensor* s60 = Add(2, 2, one, 0.0f, 100, 60);
    QVGTIALightSensor* s70 = Add(2, 2, one, 0.0f, 100, 70);
    m.mGTIA.UnregisterLightSensor(s60);
    m.mGTIA.UnregisterLightSensor(nullptr);
    Frame();
    EXPECT_EQ(mFired, (std::vector<std::pair<int, int>>{{50, 50}, {70, 70}}));

    // The moved sensor keeps its size: two lines, 90 and 91.
    mFired.clear();
    m.mGTIA.SetLightSensorPosition(s70, 100, 90);
    m.mGTIA.SetLightSensorPosition(s50, 100, 300);  // beyond the frame: never
    Frame();
    EXPECT_EQ(mFired, (std::vector<std::pair<int, int>>{{70, 90}}));
    m.mGTIA.UnregisterLightSensor(s50);
    m.mGTIA.UnregisterLightSensor(s70);
    Frame();
    EXPECT_EQ(mFired.size(), 1u);
}

TEST_F(GTIALightSensorTest, ContractViolationsStopTheProgram) {
    const uint8 one[1] = {1};
    QVGTIALightSensor stray;
    EXPECT_DEATH(m.mGTIA.RegisterLightSensor(0, 1, one, 1.0f, [](int) {}),
                 "Internal failure: QVGTIALightSensor \\*QVGTIAEmulator::RegisterLightSensor");
    EXPECT_DEATH(m.mGTIA.RegisterLightSensor(1, 1, nullptr, 1.0f, [](int) {}), "RegisterLightSensor");
    EXPECT_DEATH(m.mGTIA.SetLightSensorPosition(&stray, 0, 0),
                 "void QVGTIAEmulator::SetLightSensorPosition\\(QVGTIALightSensor \\*, int, int\\)");
    EXPECT_DEATH(m.mGTIA.UnregisterLightSensor(&stray),
                 "void QVGTIAEmulator::UnregisterLightSensor\\(QVGTIALightSensor \\*\\)");
}

}  // namespace gtia_lightsensor_test
