// The SIDE and SIDE 2 cartridges on the memory bus: the banking of the SDX and top registers and
// the SDX switch, the SIDE 2 16 KB pair, the IDE registers with and without a card, the card
// change latch, the DS1305 clock driven pin by pin through $D5E2, flash programming, save
// states, and a FAT16 card made by mkfs.vfat read by the 6502 CompactFlash driver through
// $D5F0 and compared with dd.
#include <devices/cartridge/cartbench.h>

#include <core/devicedefinitions.h>
#include <core/propertyset.h>
#include <core/serialization.h>
#include <devices/storage/harddisk.h>
#include <devices/storage/side.h>
#include <devices/storage/storagedevices.h>
#include <devices/storage/testharddisk.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace side_test {

using cartbench::Bench;

// One cartridge wired to a cartbench machine. The device comes from its built-in definition, gets
// the bench's scheduler, memory, indicators and port before Init, and is then cold reset, so a
// test starts with the SDX switch on and no card attached.
struct SideBench {
    explicit SideBench(bool side2) {
        QVBindStorageDeviceFactories();
        b.mScheduler.SetRate(3579545, 2);
        IQVDevice* device = nullptr;
        EXPECT_TRUE(QVGetBuiltInDeviceDefinition(side2 ? "side2" : "side")->mpFactory(QVPropertySet(), &device));
        mpSide = static_cast<QVSIDEEmulator*>(device);
        // mpSide has taken its own reference by now, so this drops the one the factory handed over
        // and leaves mpSide as the owner.
        device->Release();
        mpSide->InitScheduling(&b.mScheduler, nullptr);
        mpSide->InitMemMap(&b.mMemory);
        mpSide->InitIndicators(static_cast<IQVDeviceIndicatorManager*>(&b.mIndicators));
        mpSide->InitCartridge(&b.mPort);
        mpSide->Init();
        // Each 8K bank of the flash starts with its number.
        for (uint32 bank = 0; bank < 64; ++bank)
            mpSide->GetFlash()[bank * 0x2000] = (uint8)bank;
        // Runs with no card on the bus, which is why the change latch at $D5F9 already reads $01
        // in the IDE test.
        mpSide->ColdReset();
    }
    // The device is shut down while the bench it was initialised with still exists; the members go
    // after this body.
    ~SideBench() { mpSide->Shutdown(); }

    void Attach(IQVDevice* disk) { mpSide->GetDeviceBusById(0)->AddChildDevice(disk); }
    void Detach(IQVDevice* disk) { mpSide->GetDeviceBusById(0)->RemoveChildDevice(disk); }
    uint8 Ram(uint32 a) const { return b.mRAM[a]; }

    // Declared before mpSide: members are destroyed in reverse order, so the device reference goes
    // first and the bench outlives it.
    Bench b;
    kqrefptr<QVSIDEEmulator> mpSide;
};

TEST(SIDE, BankingFollowsTheRegistersAndTheSwitch) {
    SideBench s(false);
    EXPECT_EQ(s.b.Read(0xA000), 0x00) << "SDX switch on: SDX bank 0";
    s.mpSide->SetSDXEnabled(false);
    EXPECT_EQ(s.b.Read(0xA000), 0x20) << "switch off: top bank $20";
    // The low bits of the top register count from flash bank $20: 5 selects $20 + 5 = $25, and the
    // marker at the start of that bank is what $A000 returns.
    s.b.Write(0xD5E4, 0x05);
    EXPECT_EQ(s.b.Read(0xA000), 0x25);
    s.b.Write(0xD5E4, 0x00);
    EXPECT_EQ(s.b.Read(0xA000), 0x20);
    EXPECT_EQ(s.b.Read(0xD5E4), 0xFF) << "SIDE does not read its top register back";
    s.b.Write(0xD5E4, 0x80);
    EXPECT_EQ(s.b.Read(0xA000), s.Ram(0xA000)) << "bit 7: top window off";
    EXPECT_FALSE(s.mpSide->IsLeftCartActive());
    s.mpSide->SetSDXEnabled(true);
    s.b.Write(0xD5E0, 0x07);
    EXPECT_EQ(s.b.Read(0xA000), 0x07) << "the SDX bank wins while the switch is on";
    // Bit 7 switches the SDX bank off, and the top register still holds $80 from above, so neither
    // window is left and the read falls through to RAM.
    s.b.Write(0xD5E0, 0x80);
    EXPECT_EQ(s.b.Read(0xA000), s.Ram(0xA000)) << "no SDX bank, top window off";
    s.b.Write(0xD5E1, 0x03);  // SIDE 2's SDX address: ignored
    // Compared with what RAM holds now, so the check does not depend on whether the write above
    // also landed in RAM.
    EXPECT_EQ(s.b.Read(0xD5E1), s.Ram(0xD5E1));
    EXPECT_EQ(s.b.Read(0x8000), s.Ram(0x8000)) << "no right window on SIDE";
    const char ident[] = {'S', 'I', 'D', 'E'};
    for (uint32 i = 0; i < 4; ++i)
        EXPECT_EQ(s.b.Read(0xD5FC + i), (uint8)ident[i]);
    // The identification bytes follow the SDX switch: with it off, $D5FC reads a space instead of
    // the S.
    s.mpSide->SetSDXEnabled(false);
    EXPECT_EQ(s.b.Read(0xD5FC), ' ');
    EXPECT_EQ(s.b.Read(0xD5F8), s.Ram(0xD5F8)) << "SIDE: not answered";
    EXPECT_EQ(s.b.Read(0xD5D0), s.Ram(0xD5D0)) << "below $D5E0 passes";
    // Button 2 resets the banking.
    s.mpSide->ActivateButton(QVSIDEEmulator::kButtonReset, true);
    // The top register held $80 until the button, so seeing bank $20 again shows that it was
    // cleared.
    EXPECT_EQ(s.b.Read(0xA000), 0x20);
}

TEST(SIDE, Side2PairAndRegisterReadBack) {
    SideBench s(true);
    s.mpSide->SetSDXEnabled(false);
    // Bit 6 asks for the 16 KB pair and the low bits for bank 1: $8000 shows the even bank $20 and
    // $A000 the odd bank $21.
    s.b.Write(0xD5E4, 0x41);
    EXPECT_EQ(s.b.Read(0xA000), 0x21);
    EXPECT_EQ(s.b.Read(0x8000), 0x20);
    EXPECT_EQ(s.b.Read(0xD5E4), 0x41);
    EXPECT_EQ(s.b.Read(0xD5F8), 0x32);
    // Written while the switch is off, so it shows nothing yet. It reads back whole as $45, but
    // once the switch is on only the low bits pick the bank, giving $05.
    s.b.Write(0xD5E1, 0x45);
    EXPECT_EQ(s.b.Read(0xD5E1), 0x45);
    s.mpSide->SetSDXEnabled(true);
    EXPECT_EQ(s.b.Read(0x8000), s.Ram(0x8000)) << "an SDX bank hides the pair";
    EXPECT_EQ(s.b.Read(0xA000), 0x05);
}

TEST(SIDE, SwitchDoesNotNotifyThePort) {
    SideBench s(false);
    s.b.Write(0xD5E4, 0x80);
    // Forgets the notifications made so far, so the check below covers the switch alone.
    s.b.mSense.clear();
    s.mpSide->SetSDXEnabled(false);
    EXPECT_TRUE(s.b.mSense.empty());
    EXPECT_FALSE(s.mpSide->IsLeftCartActive()) << "the port still believes the window is there";
    s.b.Write(0xD5E4, 0x81);  // another bank, window still off: now the port hears
    ASSERT_FALSE(s.b.mSense.empty());
    EXPECT_FALSE(s.b.mSense.back());
}

TEST(SIDE, IDERegistersAndTheChangeLatch) {
    QVTestTempDir dir;
    SideBench s(true);
    EXPECT_EQ(s.b.Read(0xD5F7), 0xFF) << "no card";
    // A debug read of the same address gives a different value from the CPU read when there is no
    // card.
    EXPECT_EQ(s.b.mMemory.CPUDebugReadByte(0xD5F7), 0x01);
    EXPECT_EQ(s.b.Read(0xD5F9), 0x01) << "cold reset without a card";
    s.b.Write(0xD5F8, 0x01);  // releases reset, but without a card the drive stays held
    kqrefptr<IQVDevice> card = QVTestMakeHardDisk(dir / "cf.img", 2048);
    s.Attach(card.get());
    // The earlier write had no lasting effect without a card, so reset must be released again
    // after attaching.
    s.b.Write(0xD5F8, 0x01);
    // $50 is the ATA status with drive ready ($40) and seek complete ($10) set, busy clear.
    EXPECT_EQ(s.b.Read(0xD5F7), 0x50);
    s.b.Write(0xD5F2, 0x12);
    EXPECT_EQ(s.b.Read(0xD5F2), 0x12);
    EXPECT_EQ(s.b.Read(0xD5F9), 0x01) << "set until software clears it";
    s.b.Write(0xD5F9, 0x00);
    EXPECT_EQ(s.b.Read(0xD5F9), 0x00);
    s.b.Write(0xD5FA, 0x80);  // IDE off
    EXPECT_EQ(s.b.Read(0xD5F7), s.Ram(0xD5F7));
    s.b.Write(0xD5FA, 0x00);
    s.Detach(card.get());
    EXPECT_EQ(s.b.Read(0xD5F9), 0x01);
    EXPECT_EQ(s.b.Read(0xD5F7), 0xFF);
    s.b.Write(0xD5F9, 0x00);
    EXPECT_EQ(s.b.Read(0xD5F9), 0x01) << "cleared only with a card present";
}

// The DS1305 on $D5E2 (bit 0 chip enable, bit 1 NOT serial clock, bit 2 data in, bit 3 data
// out), clock idle low: the rising edge brings the chip's next bit, the falling edge latches ours.
uint8 SideClockByte(Bench& b, uint8 out) {
    uint8 in = 0;
    // Most significant bit first in both directions: $5A goes out as 0, 1, 0, 1, 1, 0, 1, 0.
    for (int i = 7; i >= 0; --i) {
        const uint8 d = (out >> i & 1) ? 0x04 : 0x00;
        // Bit 1 is inverted, so writing it as 0 raises the clock. The chip's bit can be read after
        // this write; our bit must stay unchanged in the next one, where the clock falls and
        // latches it.
        b.Write(0xD5E2, 0x01 | d);
        in = (uint8)(in << 1 | (b.Read(0xD5E2) >> 3 & 1));
        b.Write(0xD5E2, 0x03 | d);
    }
    return in;
}

TEST(SIDE, ClockRAMThroughTheBitLines) {
    SideBench s(false);
    auto transfer = [&](std::initializer_list<uint8> bytes) {
        std::vector<uint8> in;
        // Chip enable goes low and then high with the clock idle low, so each transfer starts
        // afresh with an address byte; dropping enable at the end closes it.
        s.b.Write(0xD5E2, 0x02);
        s.b.Write(0xD5E2, 0x03);
        for (uint8 v : bytes)
            in.push_back(SideClockByte(s.b, v));
        s.b.Write(0xD5E2, 0x02);
        return in;
    };
    transfer({0x8F, 0x00});  // control: clear write protect
    // Address $20 with the write bit $80 set. The address advances after each byte, so $5A goes to
    // $20 and $C3 to $21.
    transfer({0xA0, 0x5A, 0xC3});
    // The zeros only supply clocks for the reply. in[0] was shifted in while the address went out,
    // so the data starts at in[1].
    const std::vector<uint8> in = transfer({0x20, 0x00, 0x00});
    EXPECT_EQ(in[1], 0x5A);
    EXPECT_EQ(in[2], 0xC3);
    EXPECT_EQ(s.mpSide->GetClock().DebugReadRegister(0x21), 0xC3);
}

TEST(SIDE, ProgramsItsFlashAndSavesState) {
    QVTestTempDir dir;
    SideBench s(false);
    // SDX bank 0 at $A000: Am29F040B unlock $555 / $2AA, program at offset $100.
    s.b.Write(0xA555, 0xAA);
    s.b.Write(0xA2AA, 0x55);
    s.b.Write(0xA555, 0xA0);
    s.b.Write(0xA100, 0x3C);
    // While it programs, the flash returns the complement of data bit 7. $3C has that bit clear,
    // so it reads as set until the scheduler has run the operation to its end.
    EXPECT_EQ(s.b.Read(0xA100) & 0x80, 0x80) << "DQ7 while programming";
    s.b.RunScheduler(100);
    EXPECT_EQ(s.b.Read(0xA100), 0x3C);
    EXPECT_EQ(s.mpSide->GetFlash()[0x100], 0x3C);
    EXPECT_EQ(s.b.mIndicators.Count("SetFlashWriteActivity"), 1u);
    EXPECT_TRUE(s.mpSide->IsFirmwarePresent());
    EXPECT_TRUE(s.mpSide->IsWritableFirmwareDirty(0));

    kqrefptr<IQVDevice> card = QVTestMakeHardDisk(dir / "cf.img", 2048);
    s.Attach(card.get());
    s.b.Write(0xD5F8, 0x01);
    // Both bank registers get values that a cold reset does not leave, so the checks after
    // LoadState cannot pass on defaults.
    s.b.Write(0xD5E0, 0x09);
    s.b.Write(0xD5E4, 0x03);
    QVSnapshotContext ctx;
    kqrefptr<IQVObjectState> state = s.mpSide->SaveState(ctx);
    const auto* saved = QVCastObjectState<QVSaveStateSIDE>(state.get());
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->mCFControl, 0x01);
    s.mpSide->ColdReset();
    EXPECT_EQ(s.b.Read(0xA000), 0x00);
    s.mpSide->LoadState(state.get(), ctx);
    EXPECT_EQ(s.b.Read(0xA000), 0x09);
    EXPECT_EQ(s.b.Read(0xD5F7), 0x50) << "reset released again";
    // The top register was hidden behind the SDX bank; with the switch off its restored value
    // shows as $20 + 3 = $23.
    s.mpSide->SetSDXEnabled(false);
    EXPECT_EQ(s.b.Read(0xA000), 0x23);
    // A state object of another type must be refused with an exception.
    kqrefptr<QVSaveStateIDE> other(new QVSaveStateIDE);
    EXPECT_THROW(s.mpSide->LoadState(other.get(), ctx), QVSerializationCastException);
}

TEST(SIDE, DriverReadsAFat16Card) {
    if (QVTestRunCommand("command -v mkfs.vfat >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mkfs.vfat is not installed (scripts/setup.sh adds dosfstools)";
    QVTestTempDir dir;
    const std::string img = dir / "card.img";
    ASSERT_EQ(QVTestRunCommand("mkfs.vfat -C -F 16 -n QVSIDE " + img + " 16384 >/dev/null 2>&1"), 0);
    // The reference is taken by dd before any emulated drive opens the image.
    ASSERT_EQ(QVTestRunCommand("dd if=" + img + " of=" + (dir / "head.dd") + " bs=512 count=2 status=none"), 0);
    const std::vector<uint8> head = QVTestReadFile(dir / "head.dd");
    ASSERT_EQ(head.size(), 2u * 512);
    const std::vector<uint8> driver = QVTestReadFile(QVTestBuildPath("tests/roms/cfdriver_d5f0.rom"));
    ASSERT_FALSE(driver.empty());
    for (bool side2 : {false, true}) {
        SCOPED_TRACE(side2);
        SideBench s(side2);
        kqrefptr<IQVDevice> card = QVTestMakeHardDisk(img);
        s.Attach(card.get());
        s.b.Write(0xD5F8, 0x01);
        std::copy(driver.begin(), driver.end(), s.b.mRAM.begin() + 0x600);
        // Fills twice the 1024 bytes expected with $EE, so a match with the card's sectors must
        // come from the transfer.
        std::fill(s.b.mRAM.begin() + 0x2000, s.b.mRAM.begin() + 0x2800, 0xEE);
        // The driver's parameters lie in zero page from $80: five zero bytes, then 2 for the two
        // sectors compared below, then the destination $2000, low byte first.
        uint8* zp = &s.b.mRAM[0x80];
        std::fill(zp, zp + 5, 0);
        zp[5] = 2;
        zp[6] = 0x00;
        zp[7] = 0x20;
        s.b.RunCPU(0x600, 0x603, 4000000);
        EXPECT_EQ(zp[8], 0x50);
        EXPECT_EQ(zp[10], 4);
        EXPECT_TRUE(std::equal(head.begin(), head.end(), s.b.mRAM.begin() + 0x2000));
    }
}

}  // namespace side_test
