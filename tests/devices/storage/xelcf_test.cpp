// The XEL-CF and XEL-CF3 adapters on the memory bus: which drive answers the IDE window, the
// control register's resets and the XEL-CF3 Swap latch, and a FAT16 card made by mkfs.vfat and
// mtools read end to end by a 6502 driver (roms/cfdriver.s) through the registers, compared
// with what dd reads from the image.
#include <devices/cartridge/cartbench.h>

#include <core/devicedefinitions.h>
#include <core/propertyset.h>
#include <devices/storage/harddisk.h>
#include <devices/storage/storagedevices.h>
#include <devices/storage/xelcf.h>
#include <devices/storage/testharddisk.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <string>

namespace xelcf_test {

using cartbench::Bench;

struct CardBench {
    explicit CardBench(bool xelcf3) {
        QVBindStorageDeviceFactories();
        IQVDevice* device = nullptr;
        EXPECT_TRUE(QVGetBuiltInDeviceDefinition(xelcf3 ? "xelcf3" : "xelcf")->mpFactory(QVPropertySet(), &device));
        mpCard = static_cast<QVXELCFEmulator*>(device);
        device->Release();
        mpCard->InitScheduling(&b.mScheduler, nullptr);
        mpCard->InitMemMap(&b.mMemory);
        mpCard->InitIndicators(static_cast<IQVDeviceIndicatorManager*>(&b.mIndicators));
        mpCard->Init();
    }
    ~CardBench() { mpCard->Shutdown(); }

    void Attach(IQVDevice* disk) { mpCard->GetDeviceBusById(0)->AddChildDevice(disk); }

    Bench b;
    kqrefptr<QVXELCFEmulator> mpCard;
};

TEST(XELCF, IDEWindowReachesTheSelectedDrive) {
    QVTestTempDir dir;
    CardBench c(false);
    EXPECT_EQ(c.b.Read(0xD1E7), 0xFF);  // no card in slot 0
    EXPECT_EQ(c.b.Read(0xD1D0), c.b.mRAM[0xD1D0]) << "other $D1xx addresses pass";
    kqrefptr<IQVDevice> d0 = QVTestMakeHardDisk(dir / "a.img", 2048), d1 = QVTestMakeHardDisk(dir / "b.img", 4096);
    c.Attach(d0.get());
    EXPECT_EQ(d0->GetParent(), static_cast<IQVDeviceParent*>(c.mpCard.get()));
    EXPECT_EQ(c.mpCard->AsInterface(kQVDeviceIID_ATA), &c.mpCard->GetDrive(0));
    EXPECT_EQ(c.b.Read(0xD1E7), 0x50);
    // Device 1 selected with one card: the status of the missing device reads 00h.
    c.b.Write(0xD1E6, 0x10);
    EXPECT_EQ(c.b.Read(0xD1E7), 0x00);
    c.Attach(d1.get());
    EXPECT_EQ(c.b.Read(0xD1E7), 0x50);
    // Writes reach both drives; reads come from the selected one.
    c.b.Write(0xD1E3, 0x42);
    EXPECT_EQ(c.mpCard->GetDrive(0).DebugReadByte(3), 0x42);
    EXPECT_EQ(c.mpCard->GetDrive(1).DebugReadByte(3), 0x42);
    c.b.Write(0xD1E6, 0x10);  // the new drive starts from its reset state
    c.b.Write(0xD1E7, 0xEC);  // IDENTIFY for device 1 only
    c.b.RunScheduler(10000);
    EXPECT_EQ(c.b.Read(0xD1E7), 0x58);
    c.b.Write(0xD1E6, 0x00);
    EXPECT_EQ(c.b.Read(0xD1E7), 0x50);
    EXPECT_EQ(c.b.mMemory.CPUDebugReadByte(0xD1E0), c.mpCard->GetDrive(0).DebugReadByte(0));

    kqfastvector<IQVDevice*> children;
    c.mpCard->GetChildDevices(children);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0], d0.get());
    c.mpCard->RemoveChildDevice(d0.get());
    EXPECT_EQ(d0->GetParent(), nullptr);
    EXPECT_EQ(c.b.Read(0xD1E7), 0xFF);
}

TEST(XELCF, ControlRegisterResetsTheCards) {
    QVTestTempDir dir;
    CardBench c(false);
    kqrefptr<IQVDevice> disk = QVTestMakeHardDisk(dir / "a.img", 2048);
    c.Attach(disk.get());
    EXPECT_EQ(c.mpCard->AsInterface(IQVDeviceButtons::kTypeID), nullptr);
    c.b.Write(0xD1E3, 0x42);
    // A debugger read has no effect; a CPU read resets the card.
    EXPECT_EQ(c.b.mMemory.CPUDebugReadByte(0xD1C0), 0xFF);
    EXPECT_EQ(c.b.Read(0xD1E3), 0x42);
    EXPECT_EQ(c.b.Read(0xD1C5), 0xFF);
    EXPECT_EQ(c.b.Read(0xD1E3), 0x01);
    c.b.Write(0xD1E3, 0x42);
    c.b.Write(0xD1C0, 0x01);  // any write resets the XEL-CF
    EXPECT_EQ(c.b.Read(0xD1E3), 0x01);
}

TEST(XELCF, XELCF3SwapLatch) {
    QVTestTempDir dir;
    CardBench c(true);
    kqrefptr<IQVDevice> disk = QVTestMakeHardDisk(dir / "a.img", 2048);
    c.Attach(disk.get());
    IQVDeviceButtons* buttons = static_cast<IQVDeviceButtons*>(c.mpCard->AsInterface(IQVDeviceButtons::kTypeID));
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->GetSupportedButtons(), 0x10000u);
    EXPECT_EQ(c.b.Read(0xD1C0), 0xBF);
    buttons->ActivateButton(16, true);
    EXPECT_TRUE(buttons->IsButtonDepressed(16));
    EXPECT_EQ(c.b.Read(0xD1C0), 0x3F);
    c.b.Write(0xD1C0, 0x01);  // held: the latch stays
    EXPECT_EQ(c.b.Read(0xD1C7), 0x3F);
    buttons->ActivateButton(16, false);
    c.b.Write(0xD1E3, 0x42);
    c.b.Write(0xD1C0, 0x01);  // released: cleared, the card not reset
    EXPECT_EQ(c.b.Read(0xD1C0), 0xBF);
    EXPECT_EQ(c.b.Read(0xD1E3), 0x42);
    c.b.Write(0xD1C0, 0x00);  // bit 0 clear resets
    EXPECT_EQ(c.b.Read(0xD1E3), 0x01);
}

// The boot sector fields of a FAT16 volume and the first sector of a root-directory file.
uint32 FileFirstSector(const std::vector<uint8>& img, const char* name83) {
    const auto u16 = [&](size_t at) { return (uint32)(img[at] | img[at + 1] << 8); };
    const uint32 reserved = u16(14), fats = img[16], rootEntries = u16(17), fatSize = u16(22);
    const uint32 perCluster = img[13];
    const uint32 rootStart = reserved + fats * fatSize;
    for (uint32 e = 0; e < rootEntries; ++e) {
        const size_t at = (size_t)rootStart * 512 + e * 32;
        if (!memcmp(&img[at], name83, 11))
            return rootStart + (rootEntries * 32 + 511) / 512 + (u16(at + 26) - 2) * perCluster;
    }
    return 0;
}

TEST(XELCF, DriverReadsAFat16CardMadeByMkfs) {
    if (QVTestRunCommand("command -v mkfs.vfat mcopy >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mkfs.vfat or mtools is not installed (scripts/setup.sh adds dosfstools and mtools)";
    QVTestTempDir dir;
    const std::string img = dir / "card.img";
    std::vector<uint8> file(3000);
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = (uint8)(i * 11 + i / 256);
    {
        FILE* f = fopen((dir / "DATA.BIN").c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(file.data(), 1, file.size(), f);
        fclose(f);
    }
    ASSERT_EQ(QVTestRunCommand("mkfs.vfat -C -F 16 " + img + " 16384 >/dev/null 2>&1"), 0);
    ASSERT_EQ(QVTestRunCommand("mcopy -i " + img + " " + (dir / "DATA.BIN") + " ::/DATA.BIN"), 0);
    const std::vector<uint8> image = QVTestReadFile(img);
    const uint32 first = FileFirstSector(image, "DATA    BIN");
    ASSERT_NE(first, 0u);
    ASSERT_EQ(QVTestRunCommand("dd if=" + img + " of=" + (dir / "boot.dd") + " bs=512 count=1 status=none"), 0);
    ASSERT_EQ(QVTestRunCommand("dd if=" + img + " of=" + (dir / "file.dd") + " bs=512 count=6 skip=" +
                               std::to_string(first) + " status=none"),
              0);
    const std::vector<uint8> boot = QVTestReadFile(dir / "boot.dd"), fileSectors = QVTestReadFile(dir / "file.dd");
    ASSERT_EQ(fileSectors.size(), 6u * 512);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), fileSectors.begin()));

    const std::vector<uint8> driver = QVTestReadFile(QVTestBuildPath("tests/roms/cfdriver.rom"));
    ASSERT_FALSE(driver.empty());
    CardBench c(false);
    kqrefptr<IQVDevice> disk = QVTestMakeHardDisk(img);
    c.Attach(disk.get());
    // 32,768 sectors: the drive's own translation is 63 sectors and 16 heads.
    const uint32 spt = 63, heads = 16;

    struct Run {
        const char* what;
        uint8 mode;  // bit 0 CHS, bit 1 16-bit
        uint32 lba, count;
        const std::vector<uint8>* expect;
    };
    const Run runs[] = {
        {"boot sector, LBA, 8-bit", 0, 0, 1, &boot},
        {"file, CHS, 8-bit", 1, first, 6, &fileSectors},
        {"boot sector, LBA, 16-bit", 2, 0, 1, &boot},
        {"file, CHS, 16-bit", 3, first, 6, &fileSectors},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.what);
        std::copy(driver.begin(), driver.end(), c.b.mRAM.begin() + 0x600);
        std::fill(c.b.mRAM.begin() + 0x2000, c.b.mRAM.begin() + 0x4000, 0xEE);
        uint8* zp = &c.b.mRAM[0x80];
        zp[0] = r.mode;
        if (r.mode & 1) {
            const uint32 track = r.lba / spt, cylinder = track / heads;
            zp[1] = (uint8)(r.lba % spt + 1);
            zp[2] = (uint8)cylinder;
            zp[3] = (uint8)(cylinder >> 8);
            zp[4] = (uint8)(track % heads);
        } else {
            for (int i = 0; i < 4; ++i)
                zp[1 + i] = (uint8)(r.lba >> (8 * i));
        }
        zp[5] = (uint8)r.count;
        zp[6] = 0x00;
        zp[7] = 0x20;
        c.b.RunCPU(0x600, 0x603, 2000000);
        EXPECT_EQ(zp[8], 0x50);  // status: ready, no error
        EXPECT_EQ(zp[9], 0x00);
        const bool wide = r.mode & 2;
        const uint32 bytes = r.count * (wide ? 256 : 512);
        EXPECT_EQ(zp[10], bytes / 256);
        // Through the 8-bit window a 16-bit transfer hands out the low byte of each word.
        std::vector<uint8> expect;
        for (size_t i = 0; i < r.expect->size(); i += wide ? 2 : 1)
            expect.push_back((*r.expect)[i]);
        EXPECT_TRUE(std::equal(expect.begin(), expect.end(), c.b.mRAM.begin() + 0x2000));
        EXPECT_EQ(c.b.mRAM[0x2000 + bytes], 0xEE);
    }
}

}  // namespace xelcf_test
