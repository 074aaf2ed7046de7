// The MyIDE adapters on the memory bus: which drive MyIDE's page reaches, MyIDE-II's CF power and
// reset control, its status register, the CPLD v2 mirror, the bank classes of both windows, the
// keyhole, flash programming through the left window, save states, and a FAT16 card made by
// mkfs.vfat read by the 6502 CompactFlash driver (roms/cfdriver.s) through each board's window,
// compared with what dd reads from the image.
#include <devices/cartridge/cartbench.h>

#include <base/stream.h>
#include <core/devicedefinitions.h>
#include <core/propertyset.h>
#include <core/serialization.h>
#include <devices/storage/harddisk.h>
#include <devices/storage/myide.h>
#include <devices/storage/storagedevices.h>
#include <devices/storage/testharddisk.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace myide_test {

using cartbench::Bench;

// Builds any of the MyIDE kinds on a simulated bus. mpBoard is declared after the bench, so it is
// released while the memory, scheduler and port it was given still exist.
struct BoardBench {
    explicit BoardBench(const char* kind, uint32 cpld = 0) {
        QVBindStorageDeviceFactories();
        b.mScheduler.SetRate(3579545, 2);
        IQVDevice* device = nullptr;
        EXPECT_TRUE(QVGetBuiltInDeviceDefinition(kind)->mpFactory(QVPropertySet(), &device));
        mpBoard = static_cast<QVMyIDEEmulator*>(device);
        // mpBoard already holds its own reference here, so this drops just the one from the
        // factory.
        device->Release();
        QVPropertySet settings;
        settings.SetUint32("cpldver", cpld);
        // The CPLD version is set before Init(), so the board is built up with the right register
        // map. Kinds other than myide2 receive the setting too.
        mpBoard->SetSettings(settings);
        mpBoard->InitScheduling(&b.mScheduler, nullptr);
        mpBoard->InitMemMap(&b.mMemory);
        mpBoard->InitIndicators(static_cast<IQVDeviceIndicatorManager*>(&b.mIndicators));
        mpBoard->InitCartridge(&b.mPort);
        mpBoard->Init();
    }
    ~BoardBench() { mpBoard->Shutdown(); }

    void Attach(IQVDevice* disk) { mpBoard->GetDeviceBusById(0)->AddChildDevice(disk); }
    // Looks at the backing memory directly; a bus read giving the same value is taken as the board
    // letting the access pass.
    uint8 Ram(uint32 a) const { return b.mRAM[a]; }

    Bench b;
    kqrefptr<QVMyIDEEmulator> mpBoard;
};

TEST(MyIDE, PageReachesTheSelectedDrive) {
    QVTestTempDir dir;
    for (const char* kind : {"myide-d5xx", "myide-d1xx"}) {
        SCOPED_TRACE(kind);
        BoardBench c(kind);
        // Character 7 of the kind is the digit after the "d": "myide-d5xx" gives '5' and page
        // $D500, the other kind $D100.
        const uint32 page = kind[7] == '5' ? 0xD500 : 0xD100;
        uint32 start = 0, end = 0;
        ASSERT_TRUE(c.mpBoard->GetMappedRange(0, start, end));
        EXPECT_EQ(start, page);
        EXPECT_EQ(c.b.Read(page + 7), 0xFF) << "no drive";
        // The kind is part of the file name, so the second round gets images of its own.
        kqrefptr<IQVDevice> d0 = QVTestMakeHardDisk(dir / (std::string(kind) + "a.img"), 2048);
        c.Attach(d0.get());
        EXPECT_EQ(c.b.Read(page + 7), 0x50);
        // The select bit with only slot 0 filled: the single drive answers for device 1 with 0.
        c.b.Write(page + 6, 0x10);
        EXPECT_EQ(c.b.Read(page + 7), 0x00);
        c.b.Write(page + 6, 0x00);
        EXPECT_EQ(c.b.Read(page + 7), 0x50);
        // With a second drive the select reads it; writes reach both.
        kqrefptr<IQVDevice> d1 = QVTestMakeHardDisk(dir / (std::string(kind) + "b.img"), 4096);
        c.Attach(d1.get());
        // Written while device 0 is selected and read back from each drive in turn, so both must
        // have stored it.
        c.b.Write(page + 2, 0x33);
        c.b.Write(page + 6, 0x10);
        EXPECT_EQ(c.b.Read(page + 2), 0x33);
        c.b.Write(page + 6, 0x00);
        EXPECT_EQ(c.b.Read(page + 2), 0x33);
    }
}

TEST(MyIDE, MyIDE2CFPowerAndStatus) {
    QVTestTempDir dir;
    BoardBench c("myide2");
    // The status bits follow from the values in this test: bit 7 is set with a card in, bit 5 with
    // power on and bit 6 once the latch is released. That takes 1Fh through 9Fh and BFh to FFh.
    EXPECT_EQ(c.b.Read(0xD508), 0x1F) << "no card";
    kqrefptr<IQVDevice> disk = QVTestMakeHardDisk(dir / "cf.img", 2048);
    c.Attach(disk.get());
    EXPECT_EQ(c.b.Read(0xD508), 0x9F) << "power off, latch set";
    EXPECT_EQ(c.b.Read(0xD507), 0xFF) << "IDE registers need power";
    // Bit 1 of $D50E switches the power on; the latch stays set until bit 0 is written as 1 too.
    c.b.Write(0xD50E, 0x02);
    EXPECT_EQ(c.b.Read(0xD508), 0xBF);
    c.b.Write(0xD50E, 0x03);
    // The status is read at $D50F here and at $D508 elsewhere; both addresses return it.
    EXPECT_EQ(c.b.Read(0xD50F), 0xFF) << "power on, latch released";
    EXPECT_EQ(c.b.Read(0xD507), 0x50);
    c.b.Write(0xD50E, 0x02);  // bit 0 clear: alternate registers (device control / alternate status)
    // With the alternate set in, register 6 is the alternate status, so the ready drive shows 50h
    // here instead of at register 7.
    EXPECT_EQ(c.b.Read(0xD506), 0x50);
    c.b.Write(0xD50E, 0x00);
    EXPECT_EQ(c.b.Read(0xD508), 0x9F) << "power off sets the latch again";
    EXPECT_EQ(c.b.Read(0xD510), c.Ram(0xD510)) << "$D510-$D57F pass";
}

TEST(MyIDE, MyIDE2CPLDv2MirrorsTheDataRegister) {
    QVTestTempDir dir;
    // The first two data bytes of IDENTIFY DEVICE: read twice at $D500 on CPLD 1, then at $D500
    // and $D55A on CPLD 2.
    std::vector<uint8> seen[2];
    for (uint32 cpld : {1u, 2u}) {
        SCOPED_TRACE(cpld);
        BoardBench c("myide2", cpld);
        QVPropertySet settings;
        c.mpBoard->GetSettings(settings);
        // The default 0 matches neither version, so a setting that was not kept can't pass.
        EXPECT_EQ(settings.GetUint32("cpldver", 0), cpld);
        kqrefptr<IQVDevice> disk = QVTestMakeHardDisk(dir / ("cf" + std::to_string(cpld) + ".img"), 2048);
        c.Attach(disk.get());
        // Power first with the latch still set, then the release; the drive doesn't answer
        // commands before both are done.
        c.b.Write(0xD50E, 0x02);
        c.b.Write(0xD50E, 0x03);
        c.b.Write(0xD506, 0xA0);
        c.b.Write(0xD507, 0xEC);  // IDENTIFY DEVICE
        c.b.RunScheduler(200000);
        ASSERT_EQ(c.b.Read(0xD507) & 0x08, 0x08);
        if (cpld == 1) {
            // This check comes while the data is waiting. A read that passes to RAM takes nothing
            // from the drive, so the two bytes collected below are still the first two.
            EXPECT_EQ(c.b.Read(0xD55A), c.Ram(0xD55A)) << "CPLD 1: $D540-$D57F pass";
        }
        seen[cpld - 1].push_back(c.b.Read(0xD500));
        // Every data read moves the drive on by one byte. The second byte therefore comes out
        // right at $D55A only if that address reaches the same data register as $D500.
        seen[cpld - 1].push_back(c.b.Read(cpld == 2 ? 0xD55A : 0xD500));
    }
    // The two boards have separate but equally sized images, and just the first IDENTIFY word is
    // compared.
    EXPECT_EQ(seen[0], seen[1]);
}

TEST(MyIDE, MyIDE2BankClassesAndKeyhole) {
    BoardBench c("myide2");
    uint8* ram = c.mpBoard->GetRAM();
    uint8* flash = c.mpBoard->GetFlash();
    flash[0x0000] = 0x11;
    EXPECT_EQ(c.b.Read(0xA000), 0x11) << "left bank 0: flash";
    EXPECT_EQ(c.b.Read(0x8000), c.Ram(0x8000)) << "right window off";
    // Drops the notifications from setup, so that the last entry checked below comes from the bank
    // changes made here.
    c.b.mSense.clear();
    // Bits 7-6 of $D50F choose the left window's class: 0 is flash, 1 writable RAM, 2 read-only
    // RAM and 3 off. 40h is therefore class 1, 80h class 2 and C0h class 3.
    c.b.Write(0xD50F, 0x40);
    c.b.Write(0xA000, 0x42);
    EXPECT_EQ(ram[0], 0x42) << "RAM, writable";
    c.b.Write(0xD50F, 0x80);
    c.b.Write(0xA000, 0x43);
    EXPECT_EQ(ram[0], 0x42) << "RAM, read-only";
    EXPECT_EQ(c.b.Read(0xA000), 0x42);
    c.b.Write(0xD50F, 0xC0);
    EXPECT_EQ(c.b.Read(0xA000), c.Ram(0xA000));
    EXPECT_EQ(c.mpBoard->GetLeftBank(), -1);
    // Must hold before back() is called, which is undefined on an empty container.
    ASSERT_FALSE(c.b.mSense.empty());
    EXPECT_FALSE(c.b.mSense.back()) << "the port hears that the left window went";
    // Right window: register 3, RAM writable (class 1 in bits 5-4).
    c.b.Write(0xD50A, 0x03);
    // D0h is 11 01 00 00 in binary: left window off, right window writable RAM, keyhole in RAM
    // mode.
    c.b.Write(0xD50F, 0xD0);
    // Bank numbers of 100h and up stand for RAM, so RAM bank 3 reads as 103h; a window that is off
    // gives -1.
    EXPECT_EQ(c.mpBoard->GetRightBank(), 0x103);
    c.b.Write(0x8001, 0x77);
    EXPECT_EQ(ram[3 * 0x2000 + 1], 0x77);
    // Keyhole at $0080 in RAM mode (bits 3-2 = 0).
    c.b.Write(0xD50C, 0x01);
    // $D50C holds the low and $D50D the high part of a page number in 128-byte units. Page 1
    // starts at 80h, so $D580 is RAM offset 80h and $D5FF is 80h + 7Fh = FFh.
    c.b.Write(0xD50D, 0x00);
    ram[0x80] = 0x5A;
    EXPECT_EQ(c.b.Read(0xD580), 0x5A);
    c.b.Write(0xD5FF, 0xA5);
    EXPECT_EQ(ram[0xFF], 0xA5);
    c.b.Write(0xD50F, 0xDC);  // keyhole mode 3: passes
    EXPECT_EQ(c.b.Read(0xD580), c.Ram(0xD580));
}

TEST(MyIDE, MyIDE2ProgramsItsFlash) {
    BoardBench c("myide2");
    EXPECT_FALSE(c.mpBoard->IsFirmwarePresent());
    // Am29F040B: unlock $555 / $2AA, program; bank 1 at $A000 for the byte.
    c.b.Write(0xA555, 0xAA);
    c.b.Write(0xA2AA, 0x55);
    c.b.Write(0xA555, 0xA0);
    // Switching banks between the command and the data byte is allowed, as the bank register is
    // not part of the flash. $A010 then means 2000h + 10h = 2010h.
    c.b.Write(0xD508, 0x01);
    c.b.Write(0xA010, 0x3C);
    // While it programs, the chip returns the inverse of the data's bit 7. 3Ch has that bit clear,
    // so it reads as 1. The read must come before the scheduler runs on, or programming would be
    // over.
    EXPECT_EQ(c.b.Read(0xA010) & 0x80, 0x80) << "DQ7 while programming";
    c.b.RunScheduler(100);
    EXPECT_EQ(c.b.Read(0xA010), 0x3C);
    EXPECT_EQ(c.mpBoard->GetFlash()[0x2010], 0x3C);
    EXPECT_EQ(c.b.mIndicators.Count("SetFlashWriteActivity"), 1u);
    EXPECT_TRUE(c.mpBoard->IsFirmwarePresent());
    EXPECT_TRUE(c.mpBoard->IsWritableFirmwareDirty(0));
    KQStringW desc;
    EXPECT_TRUE(c.mpBoard->GetWritableFirmwareDesc(0, desc));
    EXPECT_EQ(desc, KQStringW(L"Cartridge ROM"));
    KQMemoryBufferStream out;
    c.mpBoard->SaveWritableFirmware(0, out);
    // The entire memory is written out, although one byte changed, and saving clears the dirty
    // flag.
    EXPECT_EQ(out.Length(), (sint64)QVMyIDEEmulator::kMemorySize);
    EXPECT_FALSE(c.mpBoard->IsWritableFirmwareDirty(0));
}

TEST(MyIDE, SaveStatesRoundTripAndRefuseTheOtherKind) {
    QVTestTempDir dir;
    BoardBench c("myide2");
    kqrefptr<IQVDevice> disk = QVTestMakeHardDisk(dir / "cf.img", 2048);
    c.Attach(disk.get());
    c.b.Write(0xD50E, 0x02);
    c.b.Write(0xD50E, 0x03);
    c.b.Write(0xD50A, 0x05);
    c.b.Write(0xD50F, 0x54);  // left RAM, right RAM writable, keyhole mode 1
    // Together with $D50D this sets keyhole page 123h: 23h is the low part and 01h the high part.
    c.b.Write(0xD50C, 0x23);
    c.b.Write(0xD50D, 0x01);
    c.mpBoard->GetRAM()[0x5000] = 0x99;
    QVSnapshotContext ctx;
    kqrefptr<IQVObjectState> state = c.mpBoard->SaveState(ctx);
    // The cast checks the state's type and gives null for another one, so the test must stop
    // before reading its fields.
    const auto* s = QVCastObjectState<QVSaveStateMyIDE2>(state.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mKeyholePage, 0x123);
    EXPECT_STREQ(s->mpRAM->GetDirectPackagingPath(), L"myide2-ram.bin");

    // The reset cuts the card's power, which the 9Fh below confirms. The FFh after loading must
    // therefore come from the saved state.
    c.mpBoard->ColdReset();
    EXPECT_EQ(c.b.Read(0xD508), 0x9F);
    c.mpBoard->LoadState(state.get(), ctx);
    EXPECT_EQ(c.b.Read(0xD508), 0xFF);
    EXPECT_EQ(c.mpBoard->GetRightBank(), 0x105);
    // Left bank 0 and right bank 5, each with the 100h that marks RAM.
    EXPECT_EQ(c.mpBoard->GetLeftBank(), 0x100);
    EXPECT_EQ(c.mpBoard->GetRAM()[0x5000], 0x99);
    // Page 123h times 128 is RAM offset 9180h, which shows at $D580 only if the page number was
    // restored.
    c.mpBoard->GetRAM()[0x123 * 128] = 0x31;
    EXPECT_EQ(c.b.Read(0xD580), 0x31) << "the keyhole offset came back";

    kqrefptr<QVSaveStateMyIDE> other(new QVSaveStateMyIDE);
    EXPECT_THROW(c.mpBoard->LoadState(other.get(), ctx), QVSerializationCastException);
    // The refusal is checked the other way round too: a plain MyIDE board must not take a MyIDE-II
    // state.
    BoardBench one("myide-d5xx");
    EXPECT_THROW(one.mpBoard->LoadState(state.get(), ctx), QVSerializationCastException);
    kqrefptr<IQVObjectState> oneState = one.mpBoard->SaveState(ctx);
    EXPECT_NE(QVCastObjectState<QVSaveStateMyIDE>(oneState.get()), nullptr);
}

TEST(MyIDE, DriverReadsAFat16CardThroughEachBoard) {
    if (QVTestRunCommand("command -v mkfs.vfat >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mkfs.vfat is not installed (scripts/setup.sh adds dosfstools)";
    QVTestTempDir dir;
    const std::string img = dir / "card.img";
    ASSERT_EQ(QVTestRunCommand("mkfs.vfat -C -F 16 -n QVCARD " + img + " 16384 >/dev/null 2>&1"), 0);
    ASSERT_EQ(QVTestRunCommand("dd if=" + img + " of=" + (dir / "head.dd") + " bs=512 count=3 status=none"), 0);
    const std::vector<uint8> head = QVTestReadFile(dir / "head.dd");
    ASSERT_EQ(head.size(), 3u * 512);

    struct Board {
        const char* kind;
        const char* driver;
        bool powerUp;
    };
    // myide2 has its IDE registers on the same page as myide-d5xx and so shares its driver, but
    // its card has to be powered up first.
    for (const Board& board : {Board{"myide-d5xx", "tests/roms/cfdriver_d500.rom", false},
                               Board{"myide-d1xx", "tests/roms/cfdriver_d100.rom", false},
                               Board{"myide2", "tests/roms/cfdriver_d500.rom", true}}) {
        SCOPED_TRACE(board.kind);
        const std::vector<uint8> driver = QVTestReadFile(QVTestBuildPath(board.driver));
        ASSERT_FALSE(driver.empty());
        BoardBench c(board.kind);
        kqrefptr<IQVDevice> disk = QVTestMakeHardDisk(img);
        c.Attach(disk.get());
        if (board.powerUp) {
            c.b.Write(0xD50E, 0x02);
            c.b.Write(0xD50E, 0x03);
        }
        std::copy(driver.begin(), driver.end(), c.b.mRAM.begin() + 0x600);
        // The marker fills $2000-$27FF, more than the 1536 bytes read, so that the byte after the
        // data can be checked as well.
        std::fill(c.b.mRAM.begin() + 0x2000, c.b.mRAM.begin() + 0x2800, 0xEE);
        uint8* zp = &c.b.mRAM[0x80];
        zp[0] = 0;  // LBA, 8-bit
        for (int i = 0; i < 4; ++i)
            zp[1 + i] = 0;
        // Three sectors, as many as dd copied, go to the buffer at $2000.
        zp[5] = 3;
        zp[6] = 0x00;
        zp[7] = 0x20;
        c.b.RunCPU(0x600, 0x603, 4000000);
        EXPECT_EQ(zp[8], 0x50);
        EXPECT_EQ(zp[10], 6);
        EXPECT_TRUE(std::equal(head.begin(), head.end(), c.b.mRAM.begin() + 0x2000));
        // The first byte after the three sectors, at $2600, must still hold the marker, so the
        // driver stored no more than was asked for.
        EXPECT_EQ(c.b.mRAM[0x2000 + head.size()], 0xEE);
    }
}

}  // namespace myide_test
