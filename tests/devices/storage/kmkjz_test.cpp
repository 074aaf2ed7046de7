// The KMK/JZ IDE interface on the memory bus: the register answers per board revision, the
// 16-bit data path, v1's and v2's flash and RAM windows, the SDX flash and the external
// cartridge, the interrupt, the buttons, the clock line, firmware reloads, and a FAT16 card made
// by mkfs.vfat read by the 6502 CompactFlash driver through $D110 with the device selected,
// compared with dd.
#include <devices/cartridge/cartbench.h>

#include <base/stream.h>
#include <core/consoleoutput.h>
#include <core/devicedefinitions.h>
#include <core/propertyset.h>
#include <devices/storage/harddisk.h>
#include <devices/storage/kmkjz.h>
#include <devices/storage/storagedevices.h>
#include <devices/storage/testharddisk.h>
#include <machine/irqcontroller.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace kmkjz_test {

using cartbench::Bench;

// Stands in for the PBI manager and keeps just a plain, non-owning pointer to the registered
// device. Removal clears it whichever device is passed. The IRQ calls do nothing, so interrupt
// tests look at QVIRQController instead.
class FakePBI final : public IQVDevicePBIManager {
public:
    void AddDevice(IQVPBIDevice* dev) override { mpDevice = dev; }
    void RemoveDevice(IQVPBIDevice*) override { mpDevice = nullptr; }
    void DeselectSelf(IQVPBIDevice*) override {}
    void AssertIRQ(uint8) override {}
    void NegateIRQ(uint8) override {}
    IQVPBIDevice* mpDevice = nullptr;
};

// Builds one board on a simulated bus. mpBoard is declared last, so it is released before the
// scheduler, memory, IRQ controller and PBI fake that were handed to it.
struct BoardBench {
    BoardBench(bool v2, const wchar_t* revision = L"d", uint32 id = 0) {
        QVBindStorageDeviceFactories();
        b.mScheduler.SetRate(3579545, 2);
        IQVDevice* device = nullptr;
        EXPECT_TRUE(QVGetBuiltInDeviceDefinition(v2 ? "kmkjzide2" : "kmkjzide")->mpFactory(QVPropertySet(), &device));
        // mpBoard has to take its reference before Release() drops the one the factory handed out;
        // the other way round, the board could be destroyed in between.
        mpBoard = static_cast<QVKMKJZIDE*>(device);
        device->Release();
        // The id and revision go in before Init(), so the board comes up as the requested model.
        // The revision is also passed to v1 boards.
        QVPropertySet settings;
        settings.SetUint32("id", id);
        settings.SetString("revision", revision);
        mpBoard->SetSettings(settings);
        mpBoard->InitScheduling(&b.mScheduler, nullptr);
        mpBoard->InitIndicators(static_cast<IQVDeviceIndicatorManager*>(&b.mIndicators));
        mpBoard->InitIRQSource(&mIRQ);
        mpBoard->InitPBI(&mPBI);
        mpBoard->InitCartridge(&b.mPort);
        mpBoard->InitMemMap(&b.mMemory);
        mpBoard->Init();
    }
    // Runs in the destructor body, while every object the board was given still exists.
    ~BoardBench() { mpBoard->Shutdown(); }

    // Disks fill the slots in the order they are attached: the first becomes device 0, the second
    // device 1.
    void Attach(IQVDevice* disk) { mpBoard->GetDeviceBusById(0)->AddChildDevice(disk); }
    // Reads the backing memory without going through the bus. A bus read that equals Ram() is how
    // the tests express that the board lets the access pass.
    uint8 Ram(uint32 a) const { return b.mRAM[a]; }

    Bench b;
    QVIRQController mIRQ;
    FakePBI mPBI;
    kqrefptr<QVKMKJZIDE> mpBoard;
};

TEST(KMKJZ, RegistersAnswerOnlyWhileSelected) {
    BoardBench c(false);
    EXPECT_EQ(c.mPBI.mpDevice, static_cast<IQVPBIDevice*>(c.mpBoard.get()));
    EXPECT_EQ(c.b.Read(0xD117), c.Ram(0xD117));
    EXPECT_EQ(c.b.Read(0xD800), c.Ram(0xD800));
    c.mpBoard->SelectPBIDevice(true);
    EXPECT_EQ(c.b.Read(0xD1FF), c.Ram(0xD1FF)) << "the PBI select register passes";
    // One latch answers at several addresses: it is written at $D105 and read at $D10F here, and
    // the 16-bit test reads it at $D100.
    c.b.Write(0xD105, 0x5A);
    EXPECT_EQ(c.b.Read(0xD10F), 0x5A) << "the data latch";
    EXPECT_EQ(c.b.Read(0xD130), 0xFF);
    EXPECT_EQ(c.b.Read(0xD120) & 0x7F, 0x7F) << "clock bit 7, others set";
    // With a single drive in slot 0 and device 1 selected, device 0's drive answers 00h.
    QVTestTempDir dir;
    kqrefptr<IQVDevice> disk = QVTestMakeHardDisk(dir / "a.img", 2048);
    c.Attach(disk.get());
    // 50h is the ATA status of an idle, ready drive: DRDY (40h) plus DSC (10h), with BSY and DRQ
    // clear.
    EXPECT_EQ(c.b.Read(0xD117), 0x50);
    // The low digit of $D11x is the ATA register number: 6 is device/head, whose bit 4 selects
    // device 1, and 7 is status. $D11E is the alternate status, so it must agree with $D117.
    c.b.Write(0xD116, 0x10);
    EXPECT_EQ(c.b.Read(0xD117), 0x00);
    EXPECT_EQ(c.b.Read(0xD11E), 0x00);
}

TEST(KMKJZ, RevisionRegisterAnswers) {
    // Each row gives a board setup and the bytes expected at $D1F8, $D1FA, $D1FC and $D1FD. Id 1
    // gives mask 02h, inverted FDh, and the revision decides where it shows up. On revision e,
    // $D1FA has bit 4 low when write protect is off and bit 5 low when a drive is attached, so FFh
    // becomes CFh with both.
    struct Row {
        const wchar_t* rev;
        bool writeProtect, drive;
        uint8 f8, fa, fc, fd;
    };
    // Id 1: inverted id mask FDh.
    const Row rows[] = {
        {L"e", true, false, 0xFD, 0xFF, 0xFF, 0xFF}, {L"e", true, true, 0xFD, 0xDF, 0xFF, 0xFF},
        {L"e", false, false, 0xFD, 0xEF, 0xFF, 0xFF}, {L"e", false, true, 0xFD, 0xCF, 0xFF, 0xFF},
        {L"d", true, true, 0xFF, 0xFF, 0xFD, 0xFD},  {L"s", false, true, 0xFF, 0xFF, 0xFF, 0xFD},
        {L"c", true, true, 0xFF, 0xFF, 0xFF, 0xFF},
    };
    QVTestTempDir dir;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << (char)r.rev[0] << " wp " << r.writeProtect << " drive " << r.drive);
        BoardBench c(true, r.rev, 1);
        QVPropertySet settings;
        // Starts from the board's current settings, so the id and revision are still in the set
        // when the write protect change is applied. The empty default makes a missing revision
        // fail the comparison.
        c.mpBoard->GetSettings(settings);
        EXPECT_STREQ(settings.GetString("revision", L""), r.rev);
        settings.SetBool("writeprotect", r.writeProtect);
        c.mpBoard->SetSettings(settings);
        kqrefptr<IQVDevice> disk = QVTestMakeHardDisk(dir / "x.img", 2048);
        if (r.drive)
            c.Attach(disk.get());
        c.mpBoard->SelectPBIDevice(true);
        EXPECT_EQ(c.b.Read(0xD1F8), r.f8);
        EXPECT_EQ(c.b.Read(0xD1FA), r.fa);
        EXPECT_EQ(c.b.Read(0xD1FC), r.fc);
        EXPECT_EQ(c.b.Read(0xD1FD), r.fd);
        // Revision c offers no buttons; the other revisions report three, as bits 4 to 6.
        EXPECT_EQ(c.mpBoard->GetSupportedButtons(), r.rev[0] == L'c' ? 0u : 0x70u);
    }
}

TEST(KMKJZ, SixteenBitDataPathReachesBothDrives) {
    QVTestTempDir dir;
    BoardBench c(false);
    kqrefptr<IQVDevice> d0 = QVTestMakeHardDisk(dir / "a.img", 2048), d1 = QVTestMakeHardDisk(dir / "b.img", 2048);
    c.Attach(d0.get());
    c.Attach(d1.get());
    c.mpBoard->SelectPBIDevice(true);
    // IDENTIFY DEVICE on device 0: words come out low byte at $D110, high byte in the latch.
    c.b.Write(0xD116, 0xA0);
    // ECh goes to the command register of device 0, as A0h has the device bit clear. The scheduler
    // must then run before the drive has its data ready.
    c.b.Write(0xD117, 0xEC);
    c.b.RunScheduler(200000);
    // Bit 3 is DRQ. Without it the data reads below would mean nothing, so the test stops here.
    ASSERT_EQ(c.b.Read(0xD117) & 0x08, 0x08);
    const uint8* buffer = c.mpBoard->GetDrive(0).GetTransferBuffer();
    for (int word = 0; word < 4; ++word) {
        // $D110 must be read first: that access fetches the whole word and leaves its high byte in
        // the latch at $D100. Word 1, for example, gives buffer[2] here and buffer[3] on the next
        // line.
        EXPECT_EQ(c.b.Read(0xD110), buffer[word * 2]) << word;
        EXPECT_EQ(c.b.Read(0xD100), buffer[word * 2 + 1]) << word;
    }
    // Register writes reach both drives; the select picks the one that answers.
    c.b.Write(0xD113, 0x77);
    EXPECT_EQ(c.b.Read(0xD113), 0x77);
    // B0h sets the device bit. The 77h was written while device 0 was selected, so reading it back
    // from device 1 shows that the write reached both.
    c.b.Write(0xD116, 0xB0);
    EXPECT_EQ(c.b.Read(0xD113), 0x77);
}

TEST(KMKJZ, FlashAndRAMWindows) {
    BoardBench v1(false);
    // This points at the board's live flash contents, so bytes can be planted without running a
    // programming sequence.
    uint8* fw = v1.mpBoard->GetFirmware();
    fw[0x000] = 0x11;
    fw[0x600] = 0x22;
    v1.mpBoard->SelectPBIDevice(true);
    EXPECT_EQ(v1.b.Read(0xD800), 0x11);
    // Brings the flash from offset 600h into the window at $D800. The data is 0 here and in the
    // later $D1C0 write that switches back, so the address and not the value picks the bank.
    v1.b.Write(0xD1A0, 0);
    EXPECT_EQ(v1.b.Read(0xD800), 0x22);
    // With this bank in, the RAM window at $DE00 starts at RAM offset 200h.
    v1.b.Write(0xDE00, 0x33);
    EXPECT_EQ(v1.mpBoard->GetRAM()[0x200], 0x33);
    v1.b.Write(0xD1C0, 0);
    EXPECT_EQ(v1.b.Read(0xD800), 0x11);
    v1.b.Write(0xD1FC, 0x01);  // v2 only
    EXPECT_EQ(v1.b.Read(0xD800), 0x11);
    v1.mpBoard->SelectPBIDevice(false);
    EXPECT_EQ(v1.b.Read(0xD800), v1.Ram(0xD800));

    BoardBench v2(true);
    // v2 banks its flash in 2K steps, so bank 3 starts at 3 * 2048 = 1800h.
    v2.mpBoard->GetFirmware()[3 * 2048] = 0x44;
    v2.mpBoard->SelectPBIDevice(true);
    v2.b.Write(0xD1FC, 0x03);
    EXPECT_EQ(v2.b.Read(0xD800), 0x44);
    v2.b.Write(0xD1A0, 0);  // v1 only
    EXPECT_EQ(v2.b.Read(0xD800), 0x44);
    // RAM is banked separately, in 512-byte steps: with bank 5 in, $DE01 is RAM offset 5 * 512 + 1
    // = 2561.
    v2.b.Write(0xD1FD, 0x05);
    v2.b.Write(0xDE01, 0x55);
    EXPECT_EQ(v2.mpBoard->GetRAM()[5 * 512 + 1], 0x55);

    // Am29F010 commands through the 2K banks: $5555 is bank 10 + $555, $2AAA bank 5 + $2AA.
    auto at = [&](uint32 offset, uint8 v) {
        // The bank must be set before the window is written. Offset 5555h gives bank 10 and
        // address $DD55, 2AAAh gives bank 5 and $DAAA. The bank writes fall between the flash
        // command cycles without breaking the sequence.
        v2.b.Write(0xD1FC, (uint8)(offset / 2048));
        v2.b.Write(0xD800 + offset % 2048, v);
    };
    // Two unlock cycles, the program command A0h, then the byte itself. Programming this kind of
    // flash can only turn 1 bits into 0, so the target must already have the bits of 3Ch set.
    at(0x5555, 0xAA);
    at(0x2AAA, 0x55);
    at(0x5555, 0xA0);
    at(0x0100, 0x3C);
    // Programming takes emulated time; until it has passed, the chip answers reads with status
    // rather than data.
    v2.b.RunScheduler(100);
    v2.b.Write(0xD1FC, 0);
    EXPECT_EQ(v2.b.Read(0xD900), 0x3C);
    EXPECT_EQ(v2.mpBoard->GetFirmware()[0x100], 0x3C);
    EXPECT_TRUE(v2.mpBoard->IsFirmwarePresent());
    EXPECT_TRUE(v2.mpBoard->IsWritableFirmwareDirty(0));
    // The three command cycles don't count as write activity, only the programmed byte does.
    EXPECT_EQ(v2.b.mIndicators.Count("SetFlashWriteActivity"), 1u);
}

TEST(KMKJZ, SDXAndExternalCartridge) {
    BoardBench c(true);
    c.mpBoard->GetSDX()[0] = 0x66;
    // SDX banks are 8K, so bank 2 starts at 4000h.
    c.mpBoard->GetSDX()[2 * 0x2000] = 0x77;
    EXPECT_EQ(c.b.Read(0xA000), 0x66) << "SDX bank 0 after reset";
    EXPECT_TRUE(c.mpBoard->IsLeftCartActive());
    c.b.Write(0xD1FE, 0x02);  // taken while deselected too
    EXPECT_EQ(c.b.Read(0xA000), 0x77);
    // Bit 7 turns SDX off; bit 0 then decides about the external cartridge, which is on for 80h
    // and off for 81h. The bench has no cartridge plugged in behind the board, so $A000 shows RAM.
    c.b.Write(0xD1FE, 0x80);
    EXPECT_FALSE(c.mpBoard->IsSDXEnabled());
    EXPECT_TRUE(c.mpBoard->IsExternalCartEnabled());
    EXPECT_EQ(c.b.Read(0xA000), c.Ram(0xA000));
    c.b.Write(0xD1FE, 0x81);
    EXPECT_FALSE(c.mpBoard->IsSDXEnabled());
    EXPECT_FALSE(c.mpBoard->IsExternalCartEnabled());
    c.b.Write(0xD1FE, 0x00);
    EXPECT_TRUE(c.mpBoard->IsSDXEnabled());
    EXPECT_EQ(c.b.Read(0xA000), 0x66);
    // The SDX flash programs through the left window.
    c.b.Write(0xA555, 0xAA);
    // Bank 0 is in the window, so $A555 and $A2AA are chip offsets 555h and 2AAh, and $A010 is
    // offset 10h.
    c.b.Write(0xA2AA, 0x55);
    c.b.Write(0xA555, 0xA0);
    c.b.Write(0xA010, 0x12);
    c.b.RunScheduler(100);
    EXPECT_EQ(c.b.Read(0xA010), 0x12);
    // Index 1 is the SDX flash and index 0 the main firmware; each has its own dirty flag.
    EXPECT_TRUE(c.mpBoard->IsWritableFirmwareDirty(1));
    EXPECT_FALSE(c.mpBoard->IsFirmwarePresent()) << "SDX writes leave the firmware flag";

    // The SDX enable setting takes effect at cold reset.
    QVPropertySet settings;
    settings.SetBool("enablesdx", false);
    c.mpBoard->SetSettings(settings);
    c.mpBoard->ColdReset();
    EXPECT_FALSE(c.mpBoard->IsSDXEnabled());
}

TEST(KMKJZ, InterruptAndButtons) {
    BoardBench c(true, L"d", 2);
    c.mpBoard->ActivateButton(QVKMKJZIDE::kButtonSwitchDisks, true);
    EXPECT_FALSE(c.mpBoard->IsIRQAsserted()) << "the IRQ is not enabled";
    c.mpBoard->SelectPBIDevice(true);
    // Id 2 owns bit 2, so writing 04h to $D1F8 enables this board's interrupt, and writing 00h
    // later both disables and negates it.
    c.b.Write(0xD1F8, 0x04);
    c.mpBoard->ActivateButton(QVKMKJZIDE::kButtonSwitchDisks, true);
    EXPECT_TRUE(c.mpBoard->IsIRQAsserted());
    EXPECT_NE(c.mIRQ.GetAssertedMask(), 0u);
    // The board changes just its own bit of the status passed in: asserted turns 00h into 04h, and
    // negated turns FFh into FBh further down.
    EXPECT_EQ(c.mpBoard->ReadPBIStatus(0x00, false), 0x04);
    c.b.Write(0xD1F8, 0x00);
    EXPECT_FALSE(c.mpBoard->IsIRQAsserted());
    EXPECT_EQ(c.mIRQ.GetAssertedMask(), 0u);
    EXPECT_EQ(c.mpBoard->ReadPBIStatus(0xFF, false), 0xFB);
    c.mpBoard->ActivateButton(QVKMKJZIDE::kButtonWriteProtect, true);
    EXPECT_TRUE(c.mpBoard->IsButtonDepressed(QVKMKJZIDE::kButtonWriteProtect));
    EXPECT_EQ(c.b.Read(0xD1FC), 0xFB);

    KQStringW blurb;
    c.mpBoard->GetSettingsBlurb(blurb);
    EXPECT_EQ(blurb, KQStringW(L"ID 2 (rev D)"));
    // Collects the dump in one string, a newline after each line, so that whole lines can be
    // searched for.
    struct Lines final : QVConsoleOutput {
        void WriteLine(const char* line) override { text += line, text += '\n'; }
        std::string text;
    } out;
    c.mpBoard->DumpStatus(out);
    EXPECT_NE(out.text.find("KMK/JZ IDE v2 status:"), std::string::npos);
    EXPECT_NE(out.text.find("  IRQ status:            disabled (negated)"), std::string::npos);
}

TEST(KMKJZ, DriverReadsAFat16CardThroughThePBIWindow) {
    // A missing tool skips the test, while a failure of the tool itself further down fails it.
    if (QVTestRunCommand("command -v mkfs.vfat >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mkfs.vfat is not installed (scripts/setup.sh adds dosfstools)";
    QVTestTempDir dir;
    const std::string img = dir / "card.img";
    // The size is in 1K blocks, so this makes a 16 MB card image.
    ASSERT_EQ(QVTestRunCommand("mkfs.vfat -C -F 16 -n QVPBI " + img + " 16384 >/dev/null 2>&1"), 0);
    ASSERT_EQ(QVTestRunCommand("dd if=" + img + " of=" + (dir / "head.dd") + " bs=512 count=2 status=none"), 0);
    const std::vector<uint8> head = QVTestReadFile(dir / "head.dd");
    ASSERT_EQ(head.size(), 2u * 512);
    const std::vector<uint8> driver = QVTestReadFile(QVTestBuildPath("tests/roms/cfdriver_d110.rom"));
    ASSERT_FALSE(driver.empty());
    BoardBench c(true);
    kqrefptr<IQVDevice> disk = QVTestMakeHardDisk(img);
    c.Attach(disk.get());
    c.mpBoard->SelectPBIDevice(true);
    std::copy(driver.begin(), driver.end(), c.b.mRAM.begin() + 0x600);
    // Fills the target area with a marker, so the final comparison can't succeed on what was in
    // memory before.
    std::fill(c.b.mRAM.begin() + 0x2000, c.b.mRAM.begin() + 0x2800, 0xEE);
    uint8* zp = &c.b.mRAM[0x80];
    std::fill(zp, zp + 5, 0);
    // The driver takes its parameters from $80 on: five zero bytes for a read from the start of
    // the card, the sector count, then the buffer address $2000, low byte first. The count must
    // match the number of sectors dd copied.
    zp[5] = 2;
    zp[6] = 0x00;
    zp[7] = 0x20;
    c.b.RunCPU(0x600, 0x603, 4000000);
    EXPECT_EQ(zp[8], 0x50);
    // This value goes with the sector count: two sectors give 4 here, three give 6 in the MyIDE
    // test.
    EXPECT_EQ(zp[10], 4);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), c.b.mRAM.begin() + 0x2000));
}

}  // namespace kmkjz_test
