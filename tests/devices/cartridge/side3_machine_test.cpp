// The SIDE 3 on a whole machine: made by tag through the device manager with a hard disk on its
// "SD Card Bus", handed the simulator's memory map, cartridge port and scheduler. The registers
// answer at $D5F0, a sector comes off the card through the SPI port, and a DMA copy runs on the
// machine's own scheduler; the clock's memories come from the device manager's store.
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/propertyset.h>
#include <devices/cartridge/cartridgedevices.h>
#include <devices/cartridge/side3.h>
#include <devices/storage/storagedevices.h>
#include <machine/headlessmachine.h>
#include <machine/memorymanager.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace side3_machine_test {

TEST(SIDE3OnTheMachine, CardAndDMAThroughTheRegisters) {
    QVTestTempDir dir;
    const std::string path = dir / "card.img";
    {
        std::vector<uint8> image(256 * 512);
        for (uint32 i = 0; i < 512; ++i)
            image[77 * 512 + i] = (uint8)(i * 7 + 1);
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(image.data()), (std::streamsize)image.size());
        ASSERT_TRUE(f.good());
    }
    QVBindCartridgeDeviceFactories();
    QVBindStorageDeviceFactories();
    auto machine = std::make_unique<QVHeadlessMachine>(QVHeadlessMachine::Config());
    QVSimulator& sim = machine->Sim();
    QVDeviceManager& dm = *sim.GetDeviceManager();
    QVRegisterDevices(dm);
    // The clock's memories come from the store under "SIDE 3 clock".
    uint8 clockImage[QVRTCMCP7951XEmulator::kImageSize] = {};
    clockImage[0x20] = 0x5A;
    clockImage[0x5F] = 0xC3;
    dm.SaveNVRAM("SIDE 3 clock", clockImage, sizeof clockImage);
    IQVDevice* cart = dm.AddDevice("side3", QVPropertySet(), false);
    ASSERT_NE(cart, nullptr);
    QVPropertySet settings;
    const std::wstring wpath(path.begin(), path.end());
    settings.SetString("path", wpath.c_str());
    IQVDevice* disk = dm.AddDevice("harddisk", settings, true);
    ASSERT_NE(disk, nullptr);
    auto* parent = static_cast<IQVDeviceParent*>(cart->AsInterface(IQVDeviceParent::kTypeID));
    ASSERT_NE(parent, nullptr);
    EXPECT_STREQ(parent->GetDeviceBusById(0)->GetBusTag(), "sdbus");
    parent->GetDeviceBusById(0)->AddChildDevice(disk);
    static_cast<QVSIDE3Emulator*>(cart)->ColdReset();

    QVMemoryManager& mem = *sim.GetMemoryManager();
    EXPECT_EQ(mem.CPUReadByte(0xD5FE), 0x53);
    EXPECT_EQ(mem.CPUReadByte(0xD5FF), 0x44);
    EXPECT_EQ(mem.CPUReadByte(0xD5F3), 0xC5) << "card present, write protected (no write_enabled)";

    // CMD0, then CMD17 of sector 77, each frame's CRC from the CRC7 register.
    const auto xfer = [&](uint8 v) {
        mem.CPUWriteByte(0xD5F4, v);
        machine->RunCycles(2);
        return mem.CPUReadByte(0xD5F4);
    };
    const auto command = [&](uint8 index, uint32 arg) {
        mem.CPUWriteByte(0xD5F3, 0x15);
        for (uint8 v : {(uint8)(0x40 | index), (uint8)(arg >> 24), (uint8)(arg >> 16), (uint8)(arg >> 8), (uint8)arg})
            xfer(v);
        xfer(mem.CPUReadByte(0xD5F5));
        uint8 r = 0xFF;
        for (int i = 0; i < 8 && r == 0xFF; ++i)
            r = xfer(0xFF);
        return r;
    };
    // The clock: READ of SRAM $20 and $5F, with chip select framing through bit 2.
    mem.CPUWriteByte(0xD5F3, 0x10);
    xfer(0x13);
    xfer(0x20);
    EXPECT_EQ(xfer(0xFF), 0x5A);
    mem.CPUWriteByte(0xD5F3, 0x14);
    mem.CPUWriteByte(0xD5F3, 0x10);
    xfer(0x13);
    xfer(0x5F);
    EXPECT_EQ(xfer(0xFF), 0xC3);
    mem.CPUWriteByte(0xD5F3, 0x14);

    EXPECT_EQ(command(0, 0), 0x01);
    EXPECT_EQ(command(17, 77), 0x00);
    uint8 token = 0xFF;
    for (int i = 0; i < 8 && token == 0xFF; ++i)
        token = xfer(0xFF);
    ASSERT_EQ(token, 0xFE);
    for (uint32 i = 0; i < 512; ++i)
        ASSERT_EQ(xfer(0xFF), (uint8)(i * 7 + 1)) << i;

    // A 4 KB RAM-to-RAM copy takes 8,192 cycles of the machine.
    uint8* ram = static_cast<QVSIDE3Emulator*>(cart)->GetRAM();
    for (uint32 i = 0; i < 4096; ++i)
        ram[0x1000 + i] = (uint8)(i ^ 0x3C);
    mem.CPUWriteByte(0xD5FC, 0x01);
    const uint8 regs[12] = {0x20, 0x10, 0x00, 0x00, 0x80, 0x00, 0x0F, 0xFF, 0x01, 0x01, 0xFF, 0x00};
    for (uint32 i = 11; i >= 1; --i)
        mem.CPUWriteByte((uint16)(0xD5F0 + i), regs[i]);
    mem.CPUWriteByte(0xD5F0, 0xA0);
    machine->RunCycles(8000);
    EXPECT_EQ(mem.CPUReadByte(0xD5F0) & 0x80, 0x80) << "still running";
    machine->RunCycles(400);
    EXPECT_EQ(mem.CPUReadByte(0xD5F0) & 0x80, 0x00);
    EXPECT_TRUE(std::equal(ram + 0x1000, ram + 0x2000, ram + 0x8000));

    machine.reset();
    for (const char* tag : {"rtime8", "thepill", "side3", "harddisk", "hdrawimage", "hdvhdimage", "hdphysdisk",
                            "xelcf", "xelcf3", "myide-d1xx", "myide-d5xx", "myide2", "side", "side2", "kmkjzide",
                            "kmkjzide2", "sdrive", "sio2sd"})
        QVBindDeviceFactory(tag, nullptr);
}

}  // namespace side3_machine_test
