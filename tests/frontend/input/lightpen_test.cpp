// The light pen port's latch into ANTIC and the light gun / pen controller: positions, the
// sensor, immediate mode, the trigger pulse, port mask, noise and calibration.
#include "inputfakes.h"

#include <frontend/input/inputmap.h>
#include <frontend/input/lightpen.h>

#include <gtest/gtest.h>

namespace lightpen_test {

using namespace inputfakes;

class LightPenTest : public testing::Test {
protected:
    LightPenTest() {
        mPorts.mpLightPen = &mPen;
        mPen.Init(&mChips, &mChips);
        mPen.SetIgnorePort34(false);
    }

    std::unique_ptr<QVLightPenController> Make(QVLightPenController::Type type, int port = 0) {
        auto c = std::make_unique<QVLightPenController>(type);
        c->Init(&mFast, &mPen);
        c->Attach(mPorts, port, -1);
        return c;
    }

    QVScheduler mFast;
    FakePortManager mPorts;
    FakeChips mChips;
    QVLightPenPort mPen;
};

TEST_F(LightPenTest, GunPositionsAndPointer) {
    auto gun = Make(QVLightPenController::kType_Gun);
    int x, y;
    gun->GetRawBeamPos(x, y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(128, 128));
    gun->GetAnticLightPos(kQVLightPenNoiseMode_None, x, y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(171, 131));
    auto pen = Make(QVLightPenController::kType_Pen, 1);
    pen->GetAnticLightPos(kQVLightPenNoiseMode_None, x, y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(152, 129));

    gun->ApplyAnalogInput(kQVInputTrigger_Axis0, -100000);
    gun->ApplyImpulse(kQVInputTrigger_Down, 100000);
    gun->GetRawBeamPos(x, y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(34, 248));
    kqfastvector<QVInputPointerInfo> pointers;
    gun->GetPointers(pointers);
    ASSERT_EQ(pointers.size(), 1u);
    EXPECT_FLOAT_EQ(pointers[0].mX, 128.0f - 94.0f);
    EXPECT_EQ(pointers[0].mCoordSpace, kQVInputPointerCoordinateSpace_Beam);
    EXPECT_FALSE(pointers[0].mbPressed);
}

TEST_F(LightPenTest, SwitchLines) {
    auto gun = Make(QVLightPenController::kType_Gun, 0);
    auto pen = Make(QVLightPenController::kType_Pen, 1);
    auto stack = Make(QVLightPenController::kType_StackPen, 2);
    EXPECT_EQ(mPorts.Lines(0), 0xE);  // gun trigger released: line 0 low
    EXPECT_EQ(mPorts.Lines(1), 0xF);
    EXPECT_EQ(mPorts.Lines(2), 0xB);
    gun->SetDigitalTrigger(0, true);
    pen->SetDigitalTrigger(0, true);
    stack->SetDigitalTrigger(0, true);
    EXPECT_EQ(mPorts.Lines(0), 0xF);
    EXPECT_EQ(mPorts.Lines(1), 0xE);
    EXPECT_EQ(mPorts.Lines(2), 0xF);
}

TEST_F(LightPenTest, SensorFiresAPulseThatLatches) {
    mPorts.mLog.SetScheduler(&mFast);
    auto gun = Make(QVLightPenController::kType_Gun);
    gun->SetDigitalTrigger(2, true);
    ASSERT_EQ(mChips.mRegistrations, 1);
    EXPECT_EQ(mChips.mWidth, 3);
    EXPECT_EQ(mChips.mWeights, (std::vector<uint8>{1, 2, 1, 2, 4, 2, 1, 2, 1}));
    EXPECT_FLOAT_EQ(mChips.mSensitivity, 0.01f);
    EXPECT_TRUE(gun->IsActive());

    mPen.SetGunAdjust(3, 4);
    gun->Tick();
    EXPECT_EQ(mChips.mSensorX, 255);  // (0x808000 >> 15, even) - 1
    EXPECT_EQ(mChips.mSensorY, 128 + 2 + 4);

    mPorts.mLog.Take();
    mChips.mCycle = 50;
    mChips.mScanline = 135;
    mChips.mCallback(135);
    RunTicks(mFast, 20);
    EXPECT_EQ(mPorts.mLog.Take(), (std::vector<std::string>{"@0 port0 trigger 1", "@17 port0 trigger 0"}));
    // Within two lines of the reported line: the device's own position (x 128 + 19 + 24 + 3).
    ASSERT_EQ(mChips.mLatches.size(), 1u);
    EXPECT_EQ(mChips.mLatches[0], std::make_pair(174, 135));

    gun->SetDigitalTrigger(2, false);
    EXPECT_EQ(mChips.mRegistrations, 0);
}

TEST_F(LightPenTest, FarPulseLatchesTheBeam) {
    auto pen = Make(QVLightPenController::kType_Pen);
    pen->SetDigitalTrigger(2, true);
    mChips.mCycle = 40;
    mChips.mScanline = 10;
    pen->AssertLPInput(std::optional<int>(101));  // last x 128 + 24 = 152, even
    ASSERT_EQ(mChips.mLatches.size(), 1u);
    EXPECT_EQ(mChips.mLatches[0], std::make_pair(2 * 40 + 12, 10));
    pen->DeassertLPInput();
    mChips.mScanline = 103;
    pen->AssertLPInput(std::optional<int>(101));
    EXPECT_EQ(mChips.mLatches.back(), std::make_pair(152, 101));
}

TEST_F(LightPenTest, PortMaskIgnoresPorts34) {
    mPen.SetIgnorePort34(true);
    auto pen = Make(QVLightPenController::kType_Pen, 2);
    pen->AssertLPInput(std::nullopt);
    EXPECT_TRUE(mChips.mLatches.empty());
    mPen.SetIgnorePort34(false);
    pen->DeassertLPInput();
    pen->AssertLPInput(std::nullopt);
    EXPECT_EQ(mChips.mLatches.size(), 1u);
}

TEST_F(LightPenTest, ImmediateModeWritesStraightToAntic) {
    mPen.SetImmediateUpdateEnabled(true);
    auto gun = Make(QVLightPenController::kType_Gun);
    gun->SetDigitalTrigger(2, true);
    EXPECT_EQ(mChips.mRegistrations, 0);
    gun->Tick();
    // One latch from the immediate position; the trigger edge does not latch again.
    ASSERT_EQ(mChips.mLatches.size(), 1u);
    EXPECT_EQ(mChips.mLatches[0], std::make_pair(128 + 19 + 24, 128 + 2 + 1));
    EXPECT_EQ(mPorts.mTriggerCounts[0], 1u);
}

TEST_F(LightPenTest, AnticPositionWrapsByFloorModulo) {
    mChips.mScanlines = 262;
    mPen.SetAnticPenPosition(-1, 0);
    mPen.SetAnticPenPosition(230, 261);
    mPen.SetAnticPenPosition(5, -3);
    EXPECT_EQ(mChips.mLatches, (std::vector<std::pair<int, int>>{{227, 261}, {2, 0}, {5, 259}}));
}

TEST_F(LightPenTest, NoiseModes) {
    auto gun = Make(QVLightPenController::kType_Gun);
    gun->ApplyAnalogInput(kQVInputTrigger_Axis0 + 1, 198);  // Y * 188 = 0x9168
    int base, low, high, y;
    gun->GetAnticLightPos(kQVLightPenNoiseMode_None, base, y);
    gun->GetAnticLightPos(kQVLightPenNoiseMode_Low, low, y);
    gun->GetAnticLightPos(kQVLightPenNoiseMode_High, high, y);
    EXPECT_EQ(low - base, 1);
    EXPECT_EQ(high - base, 0x9168 / 13107);
    EXPECT_GE(high - base, 0);
    EXPECT_LE(high - base, 5);
}

TEST(LightPenNoiseNames, Table) {
    const QVEnumLookupTable& t = QVGetEnumLookupTable<QVLightPenNoiseMode>();
    EXPECT_STREQ(QVEnumToString(t, kQVLightPenNoiseMode_High), "high");
    EXPECT_EQ(QVParseEnum(t, KQStringSpanA("LOW")).mValue, (uint32)kQVLightPenNoiseMode_Low);
    EXPECT_FALSE(QVParseEnum(t, KQStringSpanA("medium")).mValid);
}

TEST_F(LightPenTest, CorrectionListenersAndCalibration) {
    auto gun = Make(QVLightPenController::kType_Gun);
    std::vector<std::tuple<bool, int, int>> calls;
    kqfunction<void(bool, int, int)> fn = [&](bool s, int x, int y) { calls.push_back({s, x, y}); };
    mPen.AddCorrectionListener(&fn);
    gun->SetDigitalTrigger(0, true);
    gun->SetDigitalTrigger(0, true);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_tuple(true, 171, 131));
    mPen.RemoveCorrectionListener(&fn);

    // The gun was the last source: its pair changes, folded into one scanline.
    gun->AssertLPInput(std::nullopt);
    mPen.ApplyCorrection(200, -3);
    int x, y;
    mPen.GetGunAdjust(x, y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(-28, -3));
    mPen.ApplyCorrection(-100, 0);
    mPen.GetGunAdjust(x, y);
    EXPECT_EQ(x, -128 + 228);
    mPen.GetPenAdjust(x, y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(0, 0));
}

}  // namespace lightpen_test
