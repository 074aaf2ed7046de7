// Two whole machines in one process, linked over ::1 through their multiplexer cartridges, each
// running the built-in OS and a program of our own as a cartridge (roms/muxhost.s and
// roms/muxclient.s). The client's program hands a DCB reading sector 1 of D1: to its cartridge;
// the host's program polls, takes the command and serves it through SIOV from its own D1: (an
// image from tests/media/disk_fixtures.py), and the client's buffer then holds the sector. A
// write of sector 5 goes the other way and lands in the host's image.
#include "nettestsupport.h"
#include "../media/mediatesthelpers.h"

#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/propertyset.h>
#include <core/resources.h>
#include <devices/cartridge/cartridgeport.h>
#include <machine/headlessmachine.h>
#include <media/cart/cartridgeimage.h>
#include <media/disk/diskimage.h>
#include <network/multiplexer.h>
#include <network/netserial.h>
#include <sio/disk.h>
#include <sio/diskdrive/diskdriveservice.h>
#include <sio/siomanager.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace multiplexer_machines_test {

using namespace qvnettest;

// Cartridge slots, the serial bus and disk drives.
class Factory final : public QVCartridgeServiceFactory {
public:
    IQVSIOManager* CreateSIOManager() override { return QVCreateSIOManager(); }
    IQVDiskInterface* CreateDiskInterface() override { return QVCreateDiskInterfaceService(); }
    IQVDiskEmulator* CreateDiskEmulator() override { return QVCreateDiskDriveService(); }
};

struct Machine {
    std::unique_ptr<QVHeadlessMachine> mpMachine;
    QVDeviceMultiplexer* mpMux = nullptr;

    QVSimulator& Sim() { return mpMachine->Sim(); }
    QVDiskInterface& Slot() { return *static_cast<QVDiskInterface*>(Sim().GetDiskInterface(0)); }
};

class MultiplexerMachines : public NetLayerTest {
protected:
    void TearDown() override {
        for (Machine* m : {&mClient, &mHost}) {
            if (m->mpMachine && m->mpMux)
                m->Sim().GetDeviceManager()->RemoveDevice(m->mpMux);
            m->mpMachine.reset();
        }
        QVSetSimulatorServiceFactory(nullptr);
        NetLayerTest::TearDown();
    }

    void Make(Machine& m, const char* program, const std::string& settings) {
        static kqfastvector<uint8> kernel;
        ASSERT_TRUE(!kernel.empty() || QVLoadKernelResource(174, kernel));
        // The slots are made as a cartridge goes in: the factory stays until the test ends.
        QVSetSimulatorServiceFactory(&mFactory);
        QVHeadlessMachine::Config config;
        config.mpKernel = kernel.data();
        config.mKernelSize = kernel.size();
        m.mpMachine = std::make_unique<QVHeadlessMachine>(config);

        QVBindNetworkDeviceFactories();
        QVDeviceManager& dm = *m.Sim().GetDeviceManager();
        QVRegisterDevices(dm);
        QVPropertySet props;
        props.SetInt32("port", mPort);
        if (settings == "host")
            props.SetInt32("device_id", -1);
        else
            props.SetInt32("device_id", 3);
        IQVDevice* device = dm.AddDevice("multiplexer", props, false);
        ASSERT_NE(device, nullptr);
        m.mpMux = dynamic_cast<QVDeviceMultiplexer*>(device);
        ASSERT_NE(m.mpMux, nullptr);

        const std::vector<uint8> rom = QVTestReadFile(QVTestBuildPath(std::string("tests/roms/") + program + ".rom"));
        ASSERT_EQ(rom.size(), 0x2000u);
        IQVCartridgeImage* raw = nullptr;
        QVCreateCartridgeImage(kQVCartridgeMode_8K, &raw);
        kqrefptr<IQVCartridgeImage> image(raw);
        raw->Release();
        std::copy(rom.begin(), rom.end(), image->GetBuffer());
        m.Sim().LoadCartridge(0, nullptr, image.get());
        ASSERT_TRUE(m.Sim().IsCartridgeAttached(0));
    }

    // Both machines a frame at a time, until pred holds or the frames run out.
    bool RunBoth(const std::function<bool()>& pred, int frames) {
        for (int i = 0; i < frames; ++i) {
            if (pred())
                return true;
            if (!mHost.mpMachine->RunFrames(1) || !mClient.mpMachine->RunFrames(1))
                return false;
        }
        return pred();
    }

    std::string Describe() {
        return "client state " + std::to_string(mClient.mpMux->GetState()) + ", host state " +
               std::to_string(mHost.mpMux->GetState()) + ", host SIO status " +
               std::to_string(mHost.mpMachine->Peek(0x0303));
    }

    std::vector<uint8> Sector(Machine& m, uint32 sector) {
        std::vector<uint8> data(128);
        m.Slot().GetDiskImage()->ReadVirtualSector(sector - 1, data.data(), 128);
        return data;
    }

    Factory mFactory;
    sint32 mPort = 0;
    Machine mHost, mClient;
};

TEST_F(MultiplexerMachines, ClientReadsAndWritesTheHostsDisk) {
    QVTestTempDir dir{"qvmux"};
    ASSERT_TRUE(dir.ok());
    QVTestRunMediaScript("disk_fixtures.py", dir / "");
    mPort = PickPort();
    ASSERT_NE(mPort, 0);

    ASSERT_NO_FATAL_FAILURE(Make(mHost, "muxhost", "host"));
    const KQStringW path = QVTestW(dir / "sd720.atr");
    IQVDiskImage* disk = nullptr;
    QVLoadDiskImage(path.c_str(), &disk);
    ASSERT_TRUE(disk);
    mHost.Sim().Load(path.c_str(), L"sd720.atr", disk,
                     (QVMediaWriteMode)(kQVMediaWriteMode_AllowWrite | kQVMediaWriteMode_AllowFormat), nullptr);
    disk->Release();
    ASSERT_TRUE(mHost.Slot().GetDiskImage());
    const std::vector<uint8> sector1 = Sector(mHost, 1);
    ASSERT_NO_FATAL_FAILURE(Make(mClient, "muxclient", "client"));
    mHost.Sim().ColdReset();
    mClient.Sim().ColdReset();

    ASSERT_TRUE(RunBoth([&] { return mClient.mpMachine->Peek(0x06F0) == 0x42; }, 1200))
        << Describe();
    std::vector<uint8> got(128);
    for (uint16 i = 0; i < 128; ++i)
        got[i] = mClient.mpMachine->Peek((uint16)(0x0600 + i));
    EXPECT_EQ(got, sector1);
    // The command reply, the sector's checksum and the host program's result.
    EXPECT_EQ(mClient.mpMachine->Peek(0x0700), 0x01);
    EXPECT_EQ(mClient.mpMachine->Peek(0x0702), 0x81);
    EXPECT_EQ(mClient.mpMachine->Peek(0x0680), qvmultiplexer::ComputeDataFrameChecksum(sector1.data(), 128));
    EXPECT_EQ(mClient.mpMachine->Peek(0x0681), 0x43);
    EXPECT_EQ(mClient.mpMachine->Peek(0x0683), 0xC3);

    ASSERT_TRUE(RunBoth(
        [&] { return mClient.mpMachine->Peek(0x06F0) == 0x43 && mHost.mpMachine->Peek(0x06F1) == 2; }, 1200))
        << Describe();
    // The host's drive writes after the result went out.
    RunBoth([] { return false; }, 60);
    std::vector<uint8> written(128);
    for (uint32 i = 0; i < 128; ++i)
        written[i] = (uint8)(i ^ 0xA5);
    EXPECT_EQ(Sector(mHost, 5), written);
    EXPECT_EQ(mClient.mpMachine->Peek(0x0706), 0x43);
}

}  // namespace multiplexer_machines_test
