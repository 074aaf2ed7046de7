// The 1450XLD board's 8048 ("1450xldiskfull") as the debugger sees it: listed as a target with
// its clock, stopped by a PC breakpoint, stepped, its memory view read.
#include <debugger/debuggercore.h>

#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/propertyset.h>
#include <devices/pbi/1450xld.h>
#include <devices/pbi/1450xldfull.h>
#include <devices/port/portdevices.h>
#include <machine/firmware.h>

#include "debuggermachine.h"

#include <string>
#include <vector>

namespace xld8048target_test {

// Adds to the machine a device with a processor of its own, and takes it out again before the
// machine goes.
class XLD8048Target : public debuggertest::DebuggerMachineTest {
protected:
    // The device is removed while its manager still exists. The factory binding is not part of the
    // machine, so it is undone separately, and last.
    void TearDown() override {
        if (mpMachine && mpDevice)
            Sim().GetDeviceManager()->RemoveDevice(mpDevice);
        DebuggerMachineTest::TearDown();
        QVBindDeviceFactory("1450xldiskfull", nullptr);
    }

    // Belongs to the device manager. It stays null if the test ends before the device is added,
    // which TearDown checks.
    IQVDevice* mpDevice = nullptr;
};

TEST_F(XLD8048Target, ListedStoppedAtABreakpointAndStepped) {
    Start("stepprog");
    // Both calls come before AddDevice, which looks the device up by its tag and needs the
    // definition and its factory.
    QVBindPortDeviceFactories();
    QVRegisterDevices(*Sim().GetDeviceManager());
    // 000 INC R0; 001 INC R1; 002 JMP 000
    std::vector<uint8> program(QV1450XLDiskDevice::FullEmulation::kFirmwareSize, 0);
    const uint8 loop[] = {0x18, 0x19, 0x04, 0x00};
    std::copy(std::begin(loop), std::end(loop), program.begin());
    const QVFirmwareType type = QVGetFirmwareTypeFromName("1450xldiskcontroller");
    // Installed before the device is added and reset, so that the 8048 starts on this loop. The
    // rest of the image is zero.
    mpMachine->Firmware().SetDefaultFirmware(type,
                                             mpMachine->Firmware().AddImage("ctl", type, program.data(), program.size()));
    mpDevice = Sim().GetDeviceManager()->AddDevice("1450xldiskfull", QVPropertySet(), false);
    ASSERT_NE(mpDevice, nullptr);
    auto* disk = dynamic_cast<QV1450XLDiskDevice*>(mpDevice);
    ASSERT_NE(disk, nullptr);
    Sim().ColdReset();

    kqfastvector<IQVDebugTarget*> list;
    Dbg().GetTargetList(list);
    // Index 0 is the computer's own CPU and index 1 the 8048.
    ASSERT_EQ(list.size(), 2u);
    IQVDebugTarget* mcu = list[1];
    EXPECT_STREQ(mcu->GetName(), "Device MCU (1450XLD Disk Controller (full emulation))");
    EXPECT_EQ(mcu->GetDisasmMode(), QVDebugDisasmMode::k8048);
    EXPECT_NEAR(mcu->GetDisplayCPUClock(), 10000000.0, 2.0);
    TakeOut();
    QVConsoleCmdTarget("~", 0, nullptr);
    EXPECT_NE(TakeOut().find("8048 @ 10MHz"), std::string::npos);

    // The memory view: firmware, internal RAM, external RAM, a dummy page.
    EXPECT_EQ(mcu->ReadByte(0x0002), 0x04);
    // Firmware cannot be written through the view, so the old byte $04 reads back.
    mcu->WriteByte(0x0002, 0x99);
    EXPECT_EQ(mcu->ReadByte(0x0002), 0x04);
    // The view puts external RAM at $1100, so $1140 is its offset $40. Internal RAM sits at $1000,
    // which makes $1030 its byte $30.
    mcu->WriteByte(0x1140, 0x5A);
    EXPECT_EQ(disk->GetFullEmulation()->GetExternalRAM()[0x40], 0x5A);
    mcu->WriteByte(0x1030, 0xA5);
    EXPECT_EQ(disk->GetFullEmulation()->GetCore().ReadByte(0x30), 0xA5);
    // Nothing is behind this page: the write is lost and it reads $FF.
    mcu->WriteByte(0x2000, 0x12);
    EXPECT_EQ(mcu->ReadByte(0x2000), 0xFF);

    QVDebuggerBreakpointInfo info;
    // The index in the target list, which also appears in the message as "on target 1".
    info.mTargetIndex = 1;
    info.mbBreakOnPC = true;
    info.mAddress = 0x001;
    const uint32 slot = Dbg().SetBreakpoint(-1, info);
    Dbg().Run(QVDebugSrcMode::Same);
    ASSERT_TRUE(RunToStop());
    // The stop made the 8048 the current target, so the steps below move it and not the main CPU.
    EXPECT_EQ(Dbg().GetTargetIndex(), 1u);
    QVCPUExecState s{};
    mcu->GetExecState(s);
    EXPECT_EQ(s.mPC, 0x001);
    EXPECT_NE(TakeOut().find("Breakpoint 0 hit on target 1"), std::string::npos);
    // Removed before stepping, so that the stops below come from the steps alone.
    Dbg().ClearUserBreakpoint(slot, false);

    // Internal RAM byte 1 is register R1. The loop may have raised it any number of times, so the
    // value is read first and compared as a byte: $FF plus one gives 0.
    const uint8 r1 = disk->GetFullEmulation()->GetCore().ReadByte(1);
    Dbg().StepInto(QVDebugSrcMode::Disasm, nullptr, 0);
    ASSERT_TRUE(RunToStop());
    mcu->GetExecState(s);
    EXPECT_EQ(s.mPC, 0x002);
    EXPECT_EQ(disk->GetFullEmulation()->GetCore().ReadByte(1), (uint8)(r1 + 1));
    // Executes the two-byte jump at 002, which leads back to 000.
    Dbg().StepInto(QVDebugSrcMode::Disasm, nullptr, 0);
    ASSERT_TRUE(RunToStop());
    mcu->GetExecState(s);
    EXPECT_EQ(s.mPC, 0x000);
}

}  // namespace xld8048target_test
