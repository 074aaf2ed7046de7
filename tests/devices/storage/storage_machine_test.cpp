// The XEL-CF with a hard disk on a whole machine: both made by tag through the device manager,
// the card handed the simulator's memory map, scheduler and dispatcher. A sector written to a
// dynamic VHD image through the registers reaches the file's sector bitmap by the delayed
// flush, which the machine runs on its own thread between scan lines.
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/propertyset.h>
#include <devices/storage/storagedevices.h>
#include <devices/storage/vhdimage.h>
#include <machine/headlessmachine.h>
#include <machine/memorymanager.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace storage_machine_test {

TEST(StorageOnTheMachine, XELCFWritesAVHDSectorAndFlushesItsBitmap) {
    QVTestTempDir dir;
    const std::string path = dir / "card.vhd";
    const std::wstring wpath(path.begin(), path.end());
    {
        kqrefptr<QVIDEVHDImage> image(new QVIDEVHDImage);
        image->InitNew(wpath.c_str(), 16, 63, 8192, true, nullptr);
        image->Shutdown();
    }

    QVBindStorageDeviceFactories();
    auto machine = std::make_unique<QVHeadlessMachine>(QVHeadlessMachine::Config());
    QVSimulator& sim = machine->Sim();
    QVDeviceManager& dm = *sim.GetDeviceManager();
    QVRegisterDevices(dm);
    IQVDevice* card = dm.AddDevice("xelcf", QVPropertySet(), false);
    ASSERT_NE(card, nullptr);
    QVPropertySet settings;
    settings.SetString("path", wpath.c_str());
    settings.SetBool("write_enabled", true);
    IQVDevice* disk = dm.AddDevice("harddisk", settings, true);
    ASSERT_NE(disk, nullptr);
    IQVDeviceParent* parent = static_cast<IQVDeviceParent*>(card->AsInterface(IQVDeviceParent::kTypeID));
    ASSERT_NE(parent, nullptr);
    parent->GetDeviceBusById(0)->AddChildDevice(disk);

    QVMemoryManager& mem = *sim.GetMemoryManager();
    const auto busy = [&] { return (mem.CPUReadByte(0xD1E7) & 0x80) != 0; };
    const auto waitReady = [&] {
        for (int i = 0; i < 100 && busy(); ++i)
            machine->RunCycles(1000);
        return !busy();
    };
    EXPECT_EQ(mem.CPUReadByte(0xD1E7), 0x50);
    // 8-bit transfers, then WRITE SECTORS of LBA 77.
    mem.CPUWriteByte(0xD1E1, 0x01);
    mem.CPUWriteByte(0xD1E7, 0xEF);
    ASSERT_TRUE(waitReady());
    mem.CPUWriteByte(0xD1E2, 1);
    mem.CPUWriteByte(0xD1E3, 77);
    mem.CPUWriteByte(0xD1E4, 0);
    mem.CPUWriteByte(0xD1E5, 0);
    mem.CPUWriteByte(0xD1E6, 0xE0);
    mem.CPUWriteByte(0xD1E7, 0x30);
    ASSERT_TRUE(waitReady());
    ASSERT_EQ(mem.CPUReadByte(0xD1E7), 0x58);
    for (uint32 i = 0; i < 512; ++i)
        mem.CPUWriteByte(0xD1E0, (uint8)(i * 5 + 3));
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(mem.CPUReadByte(0xD1E7), 0x50);

    // The block is allocated at once; its bitmap bit follows after the flush delay.
    const size_t bitmapByte = 4096 - 512 + 77 / 8;
    std::vector<uint8> file = QVTestReadFile(path);
    ASSERT_GT(file.size(), bitmapByte);
    EXPECT_EQ(file[bitmapByte], 0x00);
    const auto start = std::chrono::steady_clock::now();
    while (QVTestReadFile(path)[bitmapByte] == 0x00 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(15)) {
        machine->RunFrames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(QVTestReadFile(path)[bitmapByte], 0x80 >> (77 % 8));

    // Read back through the registers.
    mem.CPUWriteByte(0xD1E2, 1);
    mem.CPUWriteByte(0xD1E3, 77);
    mem.CPUWriteByte(0xD1E7, 0x20);
    ASSERT_TRUE(waitReady());
    for (uint32 i = 0; i < 512; ++i)
        ASSERT_EQ(mem.CPUReadByte(0xD1E0), (uint8)(i * 5 + 3)) << i;
    EXPECT_EQ(mem.CPUReadByte(0xD1E7), 0x50);
    machine.reset();
    for (const char* tag : {"harddisk", "hdrawimage", "hdvhdimage", "hdphysdisk", "xelcf", "xelcf3"})
        QVBindDeviceFactory(tag, nullptr);
}

}  // namespace storage_machine_test
