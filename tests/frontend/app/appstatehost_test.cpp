// The program's host of the UI state switches, on a simulator made with the program's input
// layer and disk interfaces: the switches reach the simulator, its firmware, drives, input
// layer and light pen.
#include <frontend/app/appstatehost.h>

#include <core/resources.h>
#include <frontend/input/inputmanager.h>
#include <frontend/input/lightpen.h>
#include <frontend/shell/uistateaccess.h>
#include <machine/firmware.h>
#include <machine/headlessmachine.h>
#include <machine/simservices.h>
#include <sio/disk.h>
#include <sio/diskdrive/diskdriveservice.h>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace appstatehost_test {

class ProgramFactory final : public IQVSimulatorServiceFactory {
public:
    IQVInputManager* CreateInputManager() override { return QVCreateInputManager(); }
    IQVLightPenPort* CreateLightPenPort() override { return QVCreateLightPenPort(); }
    IQVDiskInterface* CreateDiskInterface() override { return QVCreateDiskInterfaceService(); }
    IQVDiskEmulator* CreateDiskEmulator() override { return QVCreateDiskDriveService(); }
};

class AppStateHostTest : public ::testing::Test {
protected:
    ProgramFactory mFactory;
    kqfastvector<uint8> mKernel;
    std::unique_ptr<QVHeadlessMachine> mMachine;
    IQVUIStateHost* mpHost = nullptr;

    void SetUp() override {
        QVSetSimulatorServiceFactory(&mFactory);
        ASSERT_TRUE(QVLoadKernelResource(174, mKernel));
        QVHeadlessMachine::Config c;
        c.mpKernel = mKernel.data();
        c.mKernelSize = mKernel.size();
        mMachine = std::make_unique<QVHeadlessMachine>(c);
        QVUIResetStateForTests();
        mpHost = QVAppCreateUIStateHost(mMachine->Sim());
    }
    void TearDown() override {
        QVAppDestroyUIStateHost(mpHost);
        EXPECT_EQ(QVUIGetStateHost(), nullptr);
        QVUIResetStateForTests();
        mMachine.reset();
        QVSetSimulatorServiceFactory(nullptr);
    }
    QVSimulator& Sim() { return mMachine->Sim(); }
};

TEST_F(AppStateHostTest, SwitchesReachTheSimulator) {
    ASSERT_EQ(QVUIGetStateHost(), mpHost);
    QVUISetTurbo(true);
    EXPECT_TRUE(Sim().IsTurboModeEnabled());
    QVUISetTurbo(false);
    EXPECT_FALSE(Sim().IsTurboModeEnabled());

    QVUISetDriveSoundsEnabled(true);
    for (int i = 0; i < 15; ++i)
        EXPECT_TRUE(static_cast<QVDiskInterface*>(Sim().GetDiskInterface(i))->AreDriveSoundsEnabled()) << i;
    EXPECT_TRUE(QVUIGetDriveSoundsEnabled());
    QVUISetDriveSoundsEnabled(false);
    EXPECT_FALSE(static_cast<QVDiskInterface*>(Sim().GetDiskInterface(14))->AreDriveSoundsEnabled());

    Sim().SetPendingHeldKey(0x21);
    Sim().SetPendingHeldSwitches(5);
    mpHost->ClearPendingHeldKey();
    mpHost->ClearPendingHeldConsoleSwitches();
    EXPECT_EQ(Sim().GetPendingHeldSwitches(), 0);
    EXPECT_TRUE(mpHost->IsRunning());
}

TEST_F(AppStateHostTest, FirmwareAndInput) {
    uint32 type = 0;
    EXPECT_EQ(mpHost->GetKernelId(), Sim().GetKernelId());
    ASSERT_TRUE(mpHost->GetFirmwareType(Sim().GetKernelId(), type));
    EXPECT_EQ(type, (uint32)kQVFirmwareType_KernelXL);
    EXPECT_FALSE(mpHost->GetFirmwareType(0x1234, type));

    // Without a mouse in any map the mouse is not captured.
    EXPECT_TRUE(mpHost->HasInputManager());
    EXPECT_FALSE(mpHost->IsMouseMapped());
    EXPECT_FALSE(mpHost->IsMouseAbsoluteMapped());

    // Recalibration listens on the input layer's light pen port: the reference point, then the
    // point shown, correct the gun's offset by their difference; then it stops listening.
    auto& pen = static_cast<QVLightPenPort&>(*Sim().GetLightPenPort());
    ASSERT_NE(mpHost->GetLightPenPort(), nullptr);
    // The offset corrected is the gun's or the pen's, whichever the port saw last.
    const auto offsets = [&pen] {
        int gx = 0, gy = 0, px = 0, py = 0;
        pen.GetGunAdjust(gx, gy);
        pen.GetPenAdjust(px, py);
        return std::pair<int, int>(gx + px, gy + py);
    };
    const std::pair<int, int> before = offsets();
    QVUIRecalibrateLightPen();
    EXPECT_TRUE(QVUIIsLightPenRecalActive());
    pen.TriggerCorrection(true, 100, 60);
    EXPECT_EQ(QVUIGetLightPenRecalStage(), 1);
    pen.TriggerCorrection(true, 110, 67);
    EXPECT_FALSE(QVUIIsLightPenRecalActive());
    const std::pair<int, int> after = offsets();
    EXPECT_EQ(after.first - before.first, -10);
    EXPECT_EQ(after.second - before.second, -7);
    pen.TriggerCorrection(true, 100, 60);
    EXPECT_EQ(QVUIGetLightPenRecalStage(), 0);
}

}  // namespace appstatehost_test
