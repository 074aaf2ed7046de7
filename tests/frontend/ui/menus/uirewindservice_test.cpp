// The program's rewind service on a running headless machine: it is the simulator's auto-save
// service and a rewind manager, takes points while the machine runs (about one a second of host
// time), and quick rewind through the UI puts the machine back at the newest point.
#include <frontend/ui/menus/uirewindservice.h>

#include <core/rewind.h>
#include <frontend/ui/menus/uirewind.h>
#include <machine/simservices.h>
#include <machine/simulator.h>
#include <support/osmachine.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace uirewindservice_test {

class RewindFactory final : public IQVSimulatorServiceFactory {
public:
    IQVSimulatorService* CreateAutoSaveManager(QVSimulator* sim) override { return QVUICreateRewindService(*sim); }
};

class RewindServiceTest : public ::testing::Test {
protected:
    RewindFactory mFactory;
    std::unique_ptr<QVHeadlessMachine> mMachine;

    void SetUp() override {
        mMachine = QVTestMakeBuiltInOSMachine(mFactory);
        ASSERT_NE(mMachine, nullptr);
    }
    void TearDown() override { QVUISetRewindManager(nullptr); }
};

TEST_F(RewindServiceTest, PointsTakenWhileRunningAndQuickRewindRestoresTheNewest) {
    QVSimulator& sim = mMachine->Sim();
    auto* manager = dynamic_cast<IQVAutoSaveManager*>(sim.GetAutoSaveManager());
    ASSERT_NE(manager, nullptr);
    QVUISetRewindManager(manager);
    QVUISetRewindRecordingEnabled(true);
    EXPECT_TRUE(QVUIIsRewindRecordingEnabled());

    kqvector<kqrefptr<IQVAutoSaveView>> points;
    const auto start = std::chrono::steady_clock::now();
    while (points.empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(15)) {
        ASSERT_TRUE(mMachine->RunFrames(10));
        manager->GetRewindStates(points);
    }
    ASSERT_FALSE(points.empty()) << "no rewind point within 15 s";
    const double pointTime = points.back()->GetSimulatedTimeSeconds();
    EXPECT_GT(pointTime, 0.0);
    EXPECT_EQ(points.back()->GetColdStartId(), sim.GetColdStartId());

    ASSERT_TRUE(mMachine->RunFrames(30));
    const double later = sim.SimulatedSecondsSinceColdReset();
    ASSERT_GT(later, pointTime + 0.4);
    EXPECT_TRUE(QVUIQuickRewind());
    EXPECT_NEAR(sim.SimulatedSecondsSinceColdReset(), pointTime, 0.02);
    // The restored machine runs on.
    EXPECT_TRUE(mMachine->RunFrames(5));

    // Switching off drops the points.
    QVUISetRewindRecordingEnabled(false);
    points.clear();
    manager->GetRewindStates(points);
    EXPECT_TRUE(points.empty());
}

}  // namespace uirewindservice_test
