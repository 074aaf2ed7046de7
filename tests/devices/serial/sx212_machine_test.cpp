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
#include <string>
#include <thread>
#include <vector>

namespace sx212_machine_test {

TEST(SX212Machine, ProgramDialsThroughR) {
    loopbackpeers::PythonPeer peer("echoserver.py");
    const std::string& port = peer.mPort;
    ASSERT_FALSE(port.empty());

    QVTestBusFactory factory;
    auto machine = QVTestMakeBuiltInOSMachine(factory);
    ASSERT_TRUE(machine && factory.mpBus);
    QVSimulator& sim = machine->Sim();
    QVBindModemDeviceFactories();
    QVDeviceManager& dm = *sim.GetDeviceManager();
    QVRegisterDevices(dm);
    QVPropertySet props;
    props.SetString("netmode", L"none");
    props.SetBool("telnet", false);
    props.SetUint32("connect_rate", 1200);
    IQVDevice* modem = dm.AddDevice("sx212", props, false);
    ASSERT_NE(modem, nullptr);
    sim.SetCIOPatchEnabled('R', true);
    sim.ColdReset();

    std::vector<uint8> sectors(512);
    FILE* f = fopen(QVTestBuildPath("tests/roms/modemcall.rom").c_str(), "rb");
    ASSERT_TRUE(f);
    ASSERT_EQ(fread(sectors.data(), 1, 512, f), 512u);
    fclose(f);
    const std::string script = "ATE0\x9b" "ATD127.0.0.1:" + port + "\x9b";
    sectors[0xFF] = (uint8)script.size();
    std::copy(script.begin(), script.end(), sectors.begin() + 0x100);
    const auto drive = QVTestBootDrive(*factory.mpBus, sectors);

    // The machine runs on while the call is made in real time.
    for (int frame = 0; frame < 6000 && machine->Peek(0x600) != 0x42; ++frame) {
        machine->RunFrames(1);
        if (frame > 100)
            std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    std::string got;
    for (uint16 i = 0; i < machine->Peek(0x690); ++i)
        got += (char)machine->Peek((uint16)(0x700 + i));
    ASSERT_EQ(machine->Peek(0x600), 0x42) << "statuses " << (int)machine->Peek(0x601) << " " << (int)machine->Peek(0x602)
                                          << " " << (int)machine->Peek(0x603) << " " << (int)machine->Peek(0x604)
                                          << " get " << (int)machine->Peek(0x605) << " read " << ::testing::PrintToString(got);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(machine->Peek((uint16)(0x600 + i)), 1) << i;
    EXPECT_EQ(got, "ATE0\x9b\x9b\nOK\x9b\n\x9b\nCONNECT 1200\x9b\nhello\x9b");

    dm.RemoveDevice(modem);
    QVBindDeviceFactory("sx212", nullptr);
}

TEST(SX212Machine, ProgramDrivesPOKEYAtLevelFull) {
    QVTestBusFactory factory;
    auto machine = QVTestMakeBuiltInOSMachine(factory);
    ASSERT_TRUE(machine && factory.mpBus);
    QVSimulator& sim = machine->Sim();
    QVBindModemDeviceFactories();
    QVDeviceManager& dm = *sim.GetDeviceManager();
    QVRegisterDevices(dm);
    QVPropertySet props;
    props.SetUint32("emulevel", 2);
    props.SetString("netmode", L"none");
    props.SetUint32("connect_rate", 300);
    IQVDevice* modem = dm.AddDevice("sx212", props, false);
    ASSERT_NE(modem, nullptr);
    sim.ColdReset();

    std::vector<uint8> sectors(256);
    FILE* f = fopen(QVTestBuildPath("tests/roms/modempokey.rom").c_str(), "rb");
    ASSERT_TRUE(f);
    ASSERT_EQ(fread(sectors.data(), 1, 256, f), 256u);
    fclose(f);
    const auto drive = QVTestBootDrive(*factory.mpBus, sectors);
    for (int frame = 0; frame < 1200 && machine->Peek(0x600) != 0x42; ++frame)
        machine->RunFrames(1);
    std::string got;
    for (uint16 i = 0; i < machine->Peek(0x690); ++i)
        got += (char)machine->Peek((uint16)(0x700 + i));
    ASSERT_EQ(machine->Peek(0x600), 0x42) << ::testing::PrintToString(got);
    EXPECT_EQ(got, "AT\r\r\nOK\r\n");

    dm.RemoveDevice(modem);
    QVBindDeviceFactory("sx212", nullptr);
}

}  // namespace sx212_machine_test
