// The modem as a serial endpoint on the MIO board's 6551 port of a whole 800XL, driven through
// the board's registers: AT commands and their replies, then a call to an echo server on
// 127.0.0.1 that carries bytes both ways, and the hang-up when DTR drops.
#include "loopbackpeers.h"

#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/propertyset.h>
#include <devices/cartridge/cartridgedevices.h>
#include <devices/cartridge/mio.h>
#include <devices/serial/modemdevice.h>
#include <devices/serial/sx212.h>
#include <machine/headlessmachine.h>
#include <machine/memorymanager.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace modemdevice_test {

class ModemDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        QVBindCartridgeDeviceFactories();
        QVBindModemDeviceFactories();
        mpMachine = std::make_unique<QVHeadlessMachine>(QVHeadlessMachine::Config());
        QVDeviceManager& dm = *mpMachine->Sim().GetDeviceManager();
        QVRegisterDevices(dm);
        mpMIO = dynamic_cast<QVMIOEmulator*>(dm.AddDevice("mio", QVPropertySet(), false));
        ASSERT_NE(mpMIO, nullptr);
        mpMachine->Sim().ColdReset();
        ASSERT_TRUE(mpMachine->RunCycles(1000));
    }
    void TearDown() override {
        mpMachine.reset();
        for (const char* tag : {"mio", "modem", "sx212"})
            QVBindDeviceFactory(tag, nullptr);
    }
    void Write(uint16 a, uint8 v) { mpMachine->Sim().GetMemoryManager()->CPUWriteByte(a, v); }
    uint8 Read(uint16 a) { return mpMachine->Sim().GetMemoryManager()->CPUReadByte(a); }

    // Sends through the ACIA at 9,600 baud, each byte once the transmitter is empty.
    void Type(const std::string& text) {
        for (char c : text) {
            for (int i = 0; i < 100 && !(Read(0xD1C1) & 0x10); ++i)
                ASSERT_TRUE(mpMachine->RunCycles(200));
            Write(0xD1C0, (uint8)c);
        }
    }
    // What the ACIA receives until it holds `want`, in machine and real time.
    std::string Receive(const std::string& want, int milliseconds = 10000) {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (got.find(want) == std::string::npos && std::chrono::steady_clock::now() < end) {
            EXPECT_TRUE(mpMachine->RunCycles(2000));
            if (Read(0xD1C1) & 0x08)
                got += (char)Read(0xD1C0);
            else
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return got;
    }

    std::unique_ptr<QVHeadlessMachine> mpMachine;
    QVMIOEmulator* mpMIO = nullptr;
};

TEST_F(ModemDeviceTest, CommandsAndACallThroughTheMIOsSerialPort) {
    loopbackpeers::PythonPeer server("echoserver.py");
    ASSERT_FALSE(server.mPort.empty());
    QVPropertySet settings;
    settings.SetString("netmode", L"none");
    settings.SetBool("telnet", false);
    IQVDevice* device = mpMachine->Sim().GetDeviceManager()->AddDevice("modem", settings, true);
    auto* modem = dynamic_cast<QVDeviceModem*>(device);
    ASSERT_NE(modem, nullptr);
    mpMIO->GetDeviceBusById(0)->AddChildDevice(device);
    ASSERT_EQ(device->GetParent(), static_cast<IQVDeviceParent*>(mpMIO));

    Write(0xD1C3, 0x1E);  // 9,600 baud, 8 data bits, 1 stop bit
    Write(0xD1C2, 0x0B);  // DTR on, no interrupts
    Type("ATE0\r");
    EXPECT_EQ(Receive("OK\r\n"), "ATE0\r\r\nOK\r\n");
    Type("ATDT127.0.0.1:" + server.mPort + "\r");
    EXPECT_EQ(Receive("CONNECT 9600\r\n"), "\r\nCONNECT 9600\r\n");
    EXPECT_EQ(Read(0xD1E3) & 1, 1);  // carrier detect on the board's status
    Type("ping");
    EXPECT_EQ(Receive("ping"), "ping");

    // DTR off hangs up.
    Write(0xD1C2, 0x0A);
    for (int i = 0; i < 50 && (Read(0xD1E3) & 1); ++i)
        ASSERT_TRUE(mpMachine->RunCycles(2000));
    EXPECT_EQ(Read(0xD1E3) & 1, 0);
    EXPECT_FALSE(modem->GetStatus().mbCarrierDetect);

    QVPropertySet stored;
    device->GetSettings(stored);
    EXPECT_STREQ(stored.GetString("netmode", L""), L"none");
    mpMachine->Sim().GetDeviceManager()->RemoveDevice(device);
}

}  // namespace modemdevice_test
