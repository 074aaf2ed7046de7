// The Ethernet cartridge in a whole machine on the built-in OS: a program of our own as an 8K
// cartridge (roms/dragoncart.s) reads the chip's product id, transmits an ARP request for the
// gateway through the transmit port and reads the gateway's reply through the receive port; the
// capture holds both frames as they were on the segment.
#include "dragoncarttestsupport.h"

#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/propertyset.h>
#include <core/resources.h>
#include <devices/cartridge/cartridgeport.h>
#include <machine/headlessmachine.h>
#include <media/cart/cartridgeimage.h>
#include <network/netserial.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace dragoncart_machine_test {

using namespace qvdragoncarttest;

class DragonCartMachine : public ::testing::Test {
protected:
    void TearDown() override {
        if (mpMachine && mpCart)
            mpMachine->Sim().GetDeviceManager()->RemoveDevice(mpCart);
        mpMachine.reset();
        QVSetSimulatorServiceFactory(nullptr);
    }

    QVCartridgeServiceFactory mFactory;
    std::unique_ptr<QVHeadlessMachine> mpMachine;
    QVDeviceDragonCart* mpCart = nullptr;
};

TEST_F(DragonCartMachine, AProgramAsksForTheGatewayAndReadsTheReply) {
    static kqfastvector<uint8> kernel;
    ASSERT_TRUE(!kernel.empty() || QVLoadKernelResource(174, kernel));
    QVSetSimulatorServiceFactory(&mFactory);
    QVHeadlessMachine::Config config;
    config.mpKernel = kernel.data();
    config.mKernelSize = kernel.size();
    mpMachine = std::make_unique<QVHeadlessMachine>(config);
    QVSimulator& sim = mpMachine->Sim();

    // The program user's path: the row bound to its factory, made by the device manager.
    QVBindNetworkDeviceFactories();
    QVDeviceManager& dm = *sim.GetDeviceManager();
    QVRegisterDevices(dm);
    ASSERT_TRUE(QVIsDeviceEmulated("dragoncart"));
    IQVDevice* device = dm.AddDevice("dragoncart", QVPropertySet(), false);
    mpCart = dynamic_cast<QVDeviceDragonCart*>(device);
    ASSERT_NE(mpCart, nullptr);

    const std::vector<uint8> rom = QVTestReadFile(QVTestBuildPath("tests/roms/dragoncart.rom"));
    ASSERT_EQ(rom.size(), 0x2000u);
    IQVCartridgeImage* raw = nullptr;
    QVCreateCartridgeImage(kQVCartridgeMode_8K, &raw);
    kqrefptr<IQVCartridgeImage> image(raw);
    raw->Release();
    std::copy(rom.begin(), rom.end(), image->GetBuffer());
    sim.LoadCartridge(0, nullptr, image.get());
    ASSERT_TRUE(sim.IsCartridgeAttached(0));
    sim.ColdReset();

    QVTestTempDir dir{"qvdragoncart"};
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "machine.pcap";
    mpCart->GetCore().OpenPacketTrace(KQTextU8ToW(path.c_str(), -1).c_str());

    int frames = 0;
    while (mpMachine->Peek(0x06F0) != 0x42 && frames < 600) {
        ASSERT_TRUE(mpMachine->RunFrames(1));
        ++frames;
    }
    ASSERT_EQ(mpMachine->Peek(0x06F0), 0x42) << "after " << frames << " frames";
    mpCart->GetCore().ClosePacketTrace();

    auto peek = [&](uint16 a, uint32 n) {
        std::vector<uint8> v;
        for (uint32 i = 0; i < n; ++i)
            v.push_back(mpMachine->Peek((uint16)(a + i)));
        return v;
    };
    EXPECT_EQ(peek(0x0600, 4), (std::vector<uint8>{0x0E, 0x63, 0x00, 0x0A}));
    // RxOK | IndividualAdr, register 4; 60 bytes (the 42-byte reply padded).
    EXPECT_EQ(peek(0x0604, 4), (std::vector<uint8>{0x04, 0x05, 60, 0}));
    const std::vector<uint8> received = peek(0x0700, 60);

    // The capture: the program's request and the gateway's reply, unpadded.
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8> file{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::vector<uint8>> records;
    for (size_t at = 24; at + 16 <= file.size();) {
        const uint32 n = file[at + 8] | (file[at + 9] << 8);
        ASSERT_LE(at + 16 + n, file.size());
        records.emplace_back(file.begin() + at + 16, file.begin() + at + 16 + n);
        at += 16 + n;
    }
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], ArpRequestFrame(kGatewayIp));
    ASSERT_EQ(records[1].size(), 42u);
    EXPECT_EQ(std::vector<uint8>(received.begin(), received.begin() + 42), records[1]);
    EXPECT_EQ(std::vector<uint8>(received.begin() + 42, received.end()), std::vector<uint8>(18, 0));
    QVEthernetArpFrameInfo arp;
    ASSERT_TRUE(QVEthernetDecodeArpPacket(arp, records[1].data() + 14, 28));
    EXPECT_EQ(arp.mOp, 2u);
    EXPECT_EQ(arp.mSenderProtocolAddr, kGatewayIp);
    EXPECT_EQ(arp.mSenderHardwareAddr, kGatewayMac);
    EXPECT_EQ(arp.mTargetProtocolAddr, kChipIp);
    EXPECT_EQ(arp.mTargetHardwareAddr, kChipMac);

    // A cold reset of the machine resets the chip: the individual address is gone.
    sim.ColdReset();
    EXPECT_EQ(mpCart->GetCore().GetChip().PeekPacketPage(0x0158), 0);
}

}  // namespace dragoncart_machine_test
