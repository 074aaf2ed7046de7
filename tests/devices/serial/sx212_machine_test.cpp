// The SX212 on the whole machine: a program on the built-in OS opens R: at level None, dials an
// echo server on 127.0.0.1 through the modem, sends a line and reads its echo; at level Full a
// program drives POKEY at 300 baud with the motor line raised and talks to the modem's command
// mode.
#include "support/ciomachine.h"
#include "support/osmachine.h"
#include "loopbackpeers.h"

#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/propertyset.h>
#include <devices/serial/sx212.h>
#include <machine/machinedevices.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace sx212_machine_test {

// A machine on the built-in OS with an SX212 of the given settings, and the boot sectors of a
// program assembled at build time.
class SX212Machine : public ::testing::Test {
protected:
    void TearDown() override {
        if (mpModem)
            mpSim->GetDeviceManager()->RemoveDevice(mpModem);
        QVBindDeviceFactory("sx212", nullptr);
    }

    void Make(const QVPropertySet& props) {
        mpMachine = QVTestMakeBuiltInOSMachine(mFactory);
        ASSERT_TRUE(mpMachine && mFactory.mpBus);
        mpSim = &mpMachine->Sim();
        QVBindModemDeviceFactories();
        QVDeviceManager& dm = *mpSim->GetDeviceManager();
        QVRegisterDevices(dm);
        mpModem = dm.AddDevice("sx212", props, false);
        ASSERT_NE(mpModem, nullptr);
    }

    static std::vector<uint8> Sectors(const char* name, size_t size) {
        std::vector<uint8> sectors(size);
        FILE* f = fopen(QVTestBuildPath(std::string("tests/roms/") + name + ".rom").c_str(), "rb");
        EXPECT_TRUE(f) << name;
        if (f) {
            EXPECT_EQ(fread(sectors.data(), 1, size, f), size);
            fclose(f);
        }
        return sectors;
    }

    // The bytes the program read, from its count at $0690 and its buffer at $0700.
    std::string ReadBuffer() {
        std::string got;
        for (uint16 i = 0; i < mpMachine->Peek(0x690); ++i)
            got += (char)mpMachine->Peek((uint16)(0x700 + i));
        return got;
    }

    QVTestBusFactory mFactory;
    std::unique_ptr<QVHeadlessMachine> mpMachine;
    QVSimulator* mpSim = nullptr;
    IQVDevice* mpModem = nullptr;
};

TEST_F(SX212Machine, ProgramDialsThroughR) {
    loopbackpeers::PythonPeer peer("echoserver.py");
    const std::string& port = peer.mPort;
    ASSERT_FALSE(port.empty());

    QVPropertySet props;
    props.SetString("netmode", L"none");
    props.SetBool("telnet", false);
    props.SetUint32("connect_rate", 1200);
    Make(props);
    QVHeadlessMachine* machine = mpMachine.get();
    mpSim->SetCIOPatchEnabled('R', true);
    mpSim->ColdReset();

    std::vector<uint8> sectors = Sectors("modemcall", 512);
    const std::string script = "ATE0\x9b" "ATD127.0.0.1:" + port + "\x9b";
    sectors[0xFF] = (uint8)script.size();
    std::copy(script.begin(), script.end(), sectors.begin() + 0x100);
    const auto drive = QVTestBootDrive(*mFactory.mpBus, sectors);

    // The machine runs on while the call is made in real time.
    for (int frame = 0; frame < 6000 && machine->Peek(0x600) != 0x42; ++frame) {
        machine->RunFrames(1);
        if (frame > 100)
            std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    const std::string got = ReadBuffer();
    ASSERT_EQ(machine->Peek(0x600), 0x42) << "statuses " << (int)machine->Peek(0x601) << " " << (int)machine->Peek(0x602)
                                          << " " << (int)machine->Peek(0x603) << " " << (int)machine->Peek(0x604)
                                          << " get " << (int)machine->Peek(0x605) << " read " << ::testing::PrintToString(got);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(machine->Peek((uint16)(0x600 + i)), 1) << i;
    EXPECT_EQ(got, "ATE0\x9b\x9b\nOK\x9b\n\x9b\nCONNECT 1200\x9b\nhello\x9b");
}

TEST_F(SX212Machine, ProgramDrivesPOKEYAtLevelFull) {
    QVPropertySet props;
    props.SetUint32("emulevel", 2);
    props.SetString("netmode", L"none");
    props.SetUint32("connect_rate", 300);
    Make(props);
    mpSim->ColdReset();

    const std::vector<uint8> sectors = Sectors("modempokey", 256);
    const auto drive = QVTestBootDrive(*mFactory.mpBus, sectors);
    for (int frame = 0; frame < 1200 && mpMachine->Peek(0x600) != 0x42; ++frame)
        mpMachine->RunFrames(1);
    const std::string got = ReadBuffer();
    ASSERT_EQ(mpMachine->Peek(0x600), 0x42) << ::testing::PrintToString(got);
    EXPECT_EQ(got, "AT\r\r\nOK\r\n");
}

}  // namespace sx212_machine_test
