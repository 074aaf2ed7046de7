// The parallel-bus disk hook device: its firmware, its layers while selected, its control
// registers on a bench, and in the XL machine the OS's parallel-device scan finding it and a boot
// served through its SIO entry.
#include "sio/cio/ciotestrig.h"
#include "support/ciomachine.h"

#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/resources.h>
#include <machine/headlessmachine.h>
#include <sio/cio/pbidisk.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace pbidisk_test {

// The firmware as laid out for the OS: header, vectors (routine - 1), init, SIO and CIO entries.
TEST(PBIDisk, FirmwareBytes) {
    const std::vector<uint8> head = {
        0x00, 0x00, 0x00, 0x80, 0x00, 0x4C, 0x26, 0xD8, 0x4C, 0x2A, 0xD8, 0x91, 0x00,  // $D800
        0x2A, 0xD8, 0x30, 0xD8, 0x36, 0xD8, 0x3C, 0xD8, 0x42, 0xD8, 0x48, 0xD8,        // $D80D
        0x4C, 0x1C, 0xD8,                                                              // $D819
        0xAD, 0x48, 0x02, 0x0D, 0x47, 0x02, 0x8D, 0x47, 0x02, 0x60,                    // $D81C
        0x8D, 0xEF, 0xDC, 0x60,                                                        // $D826
        0x60,                                                                          // $D82A
        0x8D, 0xE0, 0xDC, 0x70, 0x1F, 0x60, 0x8D, 0xE1, 0xDC, 0x70, 0x19, 0x60,        // $D82B
        0x8D, 0xE2, 0xDC, 0x70, 0x13, 0x60, 0x8D, 0xE3, 0xDC, 0x70, 0x0D, 0x60,        //
        0x8D, 0xE4, 0xDC, 0x70, 0x07, 0x60, 0x8D, 0xE5, 0xDC, 0x70, 0x01, 0x60,        //
        0x8D, 0xE6, 0xDC, 0x70, 0xFB, 0x60,                                            // $D84F
    };
    ASSERT_EQ(head.size(), 0x55u);
    std::vector<uint8> expected = head;
    expected.resize(0x3FF, 0xFF);
    expected.push_back(0x00);
    EXPECT_EQ(std::vector<uint8>(g_QVPBIDiskFirmware, g_QVPBIDiskFirmware + 1024), expected);
}

TEST(PBIDisk, LayersAndControlRegisters) {
    RecordingCIODevice h;
    CIOTestRig rig;
    rig.Hook().SetPBIHookEnabled(true);
    rig.AddDevice(h, 'H');
    rig.CIOINV();

    kqrefptr<QVPBIDiskEmulator> dev(new QVPBIDiskEmulator);
    EXPECT_TRUE(dev->AsInterface(IQVDevice::kTypeID));
    EXPECT_TRUE(dev->AsInterface(IQVDeviceMemMap::kTypeID));
    EXPECT_TRUE(dev->AsInterface(IQVDevicePBIConnection::kTypeID));
    EXPECT_TRUE(dev->AsInterface(IQVDeviceSIO::kTypeID));
    EXPECT_FALSE(dev->AsInterface(IQVDeviceCIO::kTypeID));
    QVDeviceSIOCommand frame{0x31, 0x52, {1, 0}, 94, true, false, 0};
    EXPECT_EQ(static_cast<IQVDeviceSIO*>(dev->AsInterface(IQVDeviceSIO::kTypeID))->OnSerialBeginCommand(frame),
              QVSIOCommandReply::Declined);
    QVPBIDeviceInfo info{};
    dev->GetPBIDeviceInfo(info);
    EXPECT_EQ(info.mDeviceId, 0x80);
    EXPECT_FALSE(info.mbHasIrq);

    dev->InitMemMap(&rig.mMemory);
    // Not selected: RAM shows through.
    EXPECT_EQ(rig.CPURead(0xD803), rig.RAM()[0xD803]);
    dev->SelectPBIDevice(true);
    EXPECT_TRUE(dev->IsPBIOverlayActive());
    EXPECT_EQ(rig.CPURead(0xD803), 0x80);
    EXPECT_EQ(rig.CPURead(0xD80B), 0x91);
    EXPECT_EQ(rig.CPURead(0xDC00), 0xFF);
    EXPECT_EQ(rig.CPURead(0xDFFF), 0xFF);

    // No CIO manager yet: the CIO registers do nothing, and every write is taken.
    rig.RAM()[0xDCE0] = 0x11;
    rig.RAM()[0xDD00] = 0x33;
    rig.mMemory.CPUWriteByte(0xDCE0, 0);
    rig.mMemory.CPUWriteByte(0xDD00, 0x22);
    dev->SelectPBIDevice(false);
    EXPECT_EQ(rig.CPURead(0xDCE0), 0x11);
    EXPECT_EQ(rig.CPURead(0xDD00), 0x33);
    dev->Shutdown();
}

// In the XL with the built-in OS: the scan selects the device and runs its initialisation, which
// adds its bit to PDVMSK; with its SIO entry on, the boot's sector reads are then served inside
// STA $DCEF, so nothing crosses the serial wire although the OS's serial patch is off.
class PBIDiskWireWatch final : public IQVDeviceRawSIO {
public:
    void OnCommandStateChanged(bool asserted) override { mFrames += asserted; }
    void OnMotorStateChanged(bool) override {}
    void OnBreakStateChanged(bool) override {}
    void OnReadyStateChanged(bool) override {}
    void OnBeginReceiveByte(uint8, bool, uint32) override {}
    void OnReceiveByte(uint8, bool, uint32) override {}
    void OnTruncateByte() override {}
    void OnSendReady() override {}
    void OnSerialBiClockChanged(uint32) override {}
    int mFrames = 0;
};

// sioHook: the SIO parallel-bus patch is on. Otherwise only the CIO one is: the device is there
// with its SIO entry answering "not served" (carry clear), and the OS goes on to the wire.
void PBIDiskBoot(bool sioHook) {
    kqfastvector<uint8> kernel;
    ASSERT_TRUE(QVLoadKernelResource(174, kernel));
    QVBindCIODeviceFactories();
    QVTestBusFactory factory;
    QVSetSimulatorServiceFactory(&factory);
    QVHeadlessMachine::Config config;
    config.mpKernel = kernel.data();
    config.mKernelSize = kernel.size();
    auto machine = std::make_unique<QVHeadlessMachine>(config);
    QVSetSimulatorServiceFactory(nullptr);
    ASSERT_TRUE(factory.mpBus);
    QVSIOManager& bus = *factory.mpBus;
    QVSimulator& sim = machine->Sim();
    QVRegisterDevices(*sim.GetDeviceManager());
    if (sioHook)
        sim.SetSIOPBIPatchEnabled(true);
    else
        sim.SetCIOPBIPatchEnabled(true);
    // The simulator adds the device and switches its SIO entry on.
    ASSERT_TRUE(dynamic_cast<QVPBIDiskEmulator*>(sim.GetDeviceManager()->GetDeviceByTag("pbidisk", 0, false, false)));
    bus.SetSIOPatchEnabled(false);

    std::vector<uint8> sector(128);
    const uint8 boot[] = {0x00, 0x01, 0x00, 0x30, 0x06, 0x30, 0xA9, 0x42, 0x8D, 0x00, 0x06, 0x18, 0x60};
    std::copy(std::begin(boot), std::end(boot), sector.begin());
    for (size_t i = sizeof boot; i < sector.size(); ++i)
        sector[i] = (uint8)(i * 5);
    const auto drive = QVTestBootDrive(bus, sector);
    PBIDiskWireWatch wire;
    bus.AddRawDevice(&wire);
    sim.ColdReset();

    for (int frame = 0; frame < 600 && machine->Peek(0x600) != 0x42; ++frame)
        machine->RunFrames(1);
    EXPECT_EQ(machine->Peek(0x600), 0x42);
    EXPECT_TRUE(machine->Peek(0x0247) & 0x80) << "PDVMSK";
    std::vector<uint8> loaded;
    for (uint16 a = 0x3000; a < 0x3080; ++a)
        loaded.push_back(machine->Peek(a));
    EXPECT_EQ(loaded, sector);
    if (sioHook)
        EXPECT_EQ(wire.mFrames, 0);
    else
        EXPECT_GT(wire.mFrames, 0);
    EXPECT_FALSE(drive->mCommands.empty());
    bus.RemoveRawDevice(&wire);
    QVBindDeviceFactory("pbidisk", nullptr);
}

TEST(PBIDisk, XLBootsThroughTheParallelBusEntry) { PBIDiskBoot(true); }
TEST(PBIDisk, XLBootGoesToTheWireWithTheSIOEntryOff) { PBIDiskBoot(false); }

}  // namespace pbidisk_test
