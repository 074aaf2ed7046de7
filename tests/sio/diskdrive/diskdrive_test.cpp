// The high-level drive's command acceptance, replies and their cycle stamps, worked by hand from
// each model's timing row: the bus starts the reply queue when the command line is released
// (300 cycles after the frame's fifth byte here), and each byte delivered to POKEY is stamped
// with the cycle it starts; a byte occupies the model's cycles per byte.
#include "diskdrivebench.h"

#include <core/checksum.h>
#include <media/disk/diskimage.h>

namespace diskdrive_test {

constexpr uint64 kRelease = 300;

QVDeviceSIOCommand MakeCommand(uint8 device, uint8 command, uint8 aux1, uint8 aux2, bool standard,
                               uint32 cyclesPerBit) {
    QVDeviceSIOCommand c{};
    c.mDevice = device;
    c.mCommand = command;
    c.mAUX[0] = aux1;
    c.mAUX[1] = aux2;
    c.mCyclesPerBit = cyclesPerBit;
    c.mbStandardRate = standard;
    return c;
}

TEST(DiskDriveAccept, DisabledOtherUnitAndWrongRateAreDeclined) {
    DiskDriveBench b(kQVDiskEmulationMode_FastestPossible);
    b.Mount(DiskDriveBench::MakeImage(720, 128).get());
    QVDiskEmulator& d = b.mDrive;

    EXPECT_EQ(d.OnSerialBeginCommand(MakeCommand(0x32, 0x53, 0, 0, true, 93)), QVSIOCommandReply::Declined);
    // "fastest" takes high-speed frames at exactly 14 cycles per bit.
    EXPECT_EQ(d.OnSerialBeginCommand(MakeCommand(0x31, 0x53, 0, 0, false, 13)), QVSIOCommandReply::Declined);
    EXPECT_EQ(d.OnSerialBeginCommand(MakeCommand(0x31, 0x53, 0, 0, false, 15)), QVSIOCommandReply::Declined);
    EXPECT_FALSE(d.IsCommandActive());
    EXPECT_EQ(d.OnSerialBeginCommand(MakeCommand(0x31, 0x53, 0, 0, false, 14)), QVSIOCommandReply::Accepted);
    EXPECT_TRUE(d.IsCommandActive());
    // Replies to a high-speed frame go at the profile's high-speed-frame rate.
    EXPECT_EQ(d.GetCyclesPerBit(), 14u);
    EXPECT_EQ(d.GetCyclesPerByte(), 140u);
    b.RunUntilIdle();

    d.SetEnabled(false);
    EXPECT_EQ(d.OnSerialBeginCommand(MakeCommand(0x31, 0x53, 0, 0, true, 93)), QVSIOCommandReply::Declined);
    EXPECT_FALSE(d.IsCommandActive());

    DiskDriveBench b810(kQVDiskEmulationMode_810);
    EXPECT_EQ(b810.mDrive.OnSerialBeginCommand(MakeCommand(0x31, 0x53, 0, 0, false, 14)), QVSIOCommandReply::Declined);
}

struct ReplyCase {
    const char* mName;
    QVDiskEmulationMode mMode;
    uint8 mCommand, mAux1, mAux2;
    std::vector<uint8> mPrefix;           // the first bytes of the reply
    std::vector<uint64> mStamps;          // their cycles after the command line's release
};

TEST(DiskDriveReply, BytesAndStampsByModel) {
    // 810: ACK 1,052 after release, 949 cycles a byte, status Complete 734 - 93 after the ACK.
    // 1050: ACK 499, 983 a byte, status 519 - 91, read data delay capped at 1,000 (fast timing).
    // xf551: ACK 499, 934 a byte, status 1,987 - 93.
    // A bad sector number is NAKed at once; an unsupported command at the later of frame end +
    // NAK-after-frame and release + NAK-after-release.
    const ReplyCase cases[] = {
        {"810 status", kQVDiskEmulationMode_810, 0x53, 0, 0, {0x41, 0x43, 0x00, 0xEF, 0xE0, 0x00},
         {1052, 1052 + 949 + 641, 1052 + 949 + 641 + 949}},
        {"1050 status", kQVDiskEmulationMode_1050, 0x53, 0, 0, {0x41, 0x43, 0x10, 0xEF, 0xE0, 0x00},
         {499, 499 + 983 + 428, 499 + 983 + 428 + 983}},
        {"xf551 status", kQVDiskEmulationMode_XF551, 0x53, 0, 0, {0x41, 0x43, 0x00, 0xEF, 0xFE, 0x00},
         {499, 499 + 934 + 1894, 499 + 934 + 1894 + 934}},
        {"810 read 1", kQVDiskEmulationMode_810, 0x52, 1, 0, {0x41, 0x43, 0x01, 0x01},
         {1052, 1052 + 949 + 1000, 1052 + 949 + 1000 + 949}},
        {"1050 read 1", kQVDiskEmulationMode_1050, 0x52, 1, 0, {0x41, 0x43, 0x01, 0x01},
         {499, 499 + 983 + 1000, 499 + 983 + 1000 + 983}},
        {"810 read 0", kQVDiskEmulationMode_810, 0x52, 0, 0, {0x4E}, {0}},
        {"810 read 721", kQVDiskEmulationMode_810, 0x52, 0xD1, 0x02, {0x4E}, {0}},
        {"1050 read 0", kQVDiskEmulationMode_1050, 0x52, 0, 0, {0x4E}, {0}},
        {"810 $D2 needs bit-7 support", kQVDiskEmulationMode_810, 0xD2, 1, 0, {0x4E}, {1253 - kRelease}},
        {"810 $22 format ED", kQVDiskEmulationMode_810, 0x22, 0, 0, {0x4E}, {1253 - kRelease}},
        {"1050 PERCOM read", kQVDiskEmulationMode_1050, 0x4E, 0, 0, {0x4E}, {329}},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.mName);
        DiskDriveBench b(c.mMode);
        b.Mount(DiskDriveBench::MakeImage(720, 128).get());
        b.Do(c.mCommand, c.mAux1, c.mAux2);
        const std::vector<SIOBenchByte> reply = b.Reply();
        const std::vector<uint8> values = b.ReplyValues();
        ASSERT_GE(values.size(), c.mPrefix.size());
        EXPECT_EQ(std::vector<uint8>(values.begin(), values.begin() + (ptrdiff_t)c.mPrefix.size()), c.mPrefix);
        if (c.mPrefix.size() == 1) {
            EXPECT_EQ(values.size(), 1u);
        }
        for (size_t i = 0; i < c.mStamps.size(); ++i)
            EXPECT_EQ(reply[i].mCycle - (b.mFrameEnd + kRelease), c.mStamps[i]) << "byte " << i;
    }
}

TEST(DiskDriveReply, StatusFrameBits) {
    // Enhanced density on a double-sided PERCOM: bits 6 and 7; 256-byte sectors: bit 5.
    DiskDriveBench b(kQVDiskEmulationMode_Generic);
    kqrefptr<QVDiskImage> image = DiskDriveBench::MakeImage(720, 128);
    b.Mount(image.get(), false);
    std::vector<uint8> percom = {40, 1, 0, 26, 1, 4, 1, 0, 0xFF, 0, 0, 0};
    b.Do(0x4F, 0, 0, &percom);
    std::vector<uint8> r = b.Do(0x53);
    ASSERT_EQ(r.size(), 7u);
    // Write protected (bit 3), motor on (generic spins on disk change), 256-byte, two sides, 26 spt;
    // the PERCOM write set FDC status $FF.
    EXPECT_EQ(r[2], 0x08 | 0x10 | 0x20 | 0x40 | 0x80);
    EXPECT_EQ(r[3], 0xFF);
    EXPECT_EQ(r[4], 0xE0);
}

TEST(DiskDriveReply, EmptyDrive) {
    // Status byte 1 bit 7 follows the disk only on models that sense it; reads of sectors 1-720
    // end in Error + 128 bytes, after two revolutions (capped at 1,000 cycles) on the 810.
    struct Case {
        QVDiskEmulationMode mMode;
        uint8 mFDC;
        uint64 mErrorAfterACK;
    } cases[] = {{kQVDiskEmulationMode_810, 0xEF, 949 + 1000}, {kQVDiskEmulationMode_1050, 0x6F, 983}};
    for (const Case& c : cases) {
        SCOPED_TRACE((int)c.mMode);
        DiskDriveBench b(c.mMode);
        std::vector<uint8> s = b.Do(0x53);
        ASSERT_EQ(s.size(), 7u);
        EXPECT_EQ(s[3], c.mFDC);
        std::vector<uint8> r = b.Do(0x52, 1, 0);
        ASSERT_EQ(r.size(), 2u + 129u);
        EXPECT_EQ(r[0], 0x41);
        EXPECT_EQ(r[1], 0x45);
        EXPECT_EQ(b.Reply()[1].mCycle - b.Reply()[0].mCycle, c.mErrorAfterACK);
        // Beyond 720 there is nothing to seek to: NAK.
        EXPECT_EQ(b.Do(0x52, 0xD1, 0x02), std::vector<uint8>{0x4E});
    }
}

TEST(DiskDriveRead, BootSectorsAre128Bytes) {
    DiskDriveBench b(kQVDiskEmulationMode_1050);
    b.Mount(DiskDriveBench::MakeImage(720, 256).get());
    EXPECT_EQ(b.Do(0x52, 3, 0).size(), 2u + 129u);
    std::vector<uint8> r = b.Do(0x52, 4, 0);
    ASSERT_EQ(r.size(), 2u + 257u);
    EXPECT_EQ(r[2], 4);
    EXPECT_EQ(r[257], 4);
    EXPECT_EQ(r[258], QVComputeSIOChecksum(r.data() + 2, 256));
}

TEST(DiskDriveWrite, WritesVerifiesAndRefusesProtectedDisks) {
    DiskDriveBench b(kQVDiskEmulationMode_1050);
    kqrefptr<QVDiskImage> image = DiskDriveBench::MakeImage(720, 128);
    b.Mount(image.get());
    std::vector<uint8> data(128);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (uint8)(i * 7);
    // The interface acknowledges the data frame itself.
    EXPECT_EQ(b.Do(0x57, 5, 0, &data), (std::vector<uint8>{0x41, 0x41, 0x43}));
    std::vector<uint8> back(128);
    image->ReadVirtualSector(4, back.data(), 128);
    EXPECT_EQ(back, data);
    EXPECT_EQ(b.mDrive.GetFDCStatus(), 0xFF);

    b.mDisk.SetWriteMode(kQVMediaWriteMode_ReadOnly);
    std::vector<uint8> other(128, 0x55);
    EXPECT_EQ(b.Do(0x50, 5, 0, &other), (std::vector<uint8>{0x41, 0x41, 0x45}));
    image->ReadVirtualSector(4, back.data(), 128);
    EXPECT_EQ(back, data);
    EXPECT_EQ(b.mDrive.GetFDCStatus(), 0xBF);
    std::vector<uint8> s = b.Do(0x53);
    ASSERT_EQ(s.size(), 7u);
    EXPECT_EQ(s[2] & 0x0C, 0x0C);  // error and write protect
    EXPECT_EQ(s[3], 0xBF);

    // A sector number beyond the disk: NAK at once.
    EXPECT_EQ(b.Do(0x57, 0xD1, 0x02), std::vector<uint8>{0x4E});
}

TEST(DiskDriveWrite, BadDataChecksumIsNAKedWithoutComplete) {
    DiskDriveBench b(kQVDiskEmulationMode_810);
    kqrefptr<QVDiskImage> image = DiskDriveBench::MakeImage(720, 128);
    b.Mount(image.get());
    b.Command(0x57, 9, 0);
    ASSERT_TRUE(b.RunUntilReplyBytes(1));
    b.Run(500);
    for (int i = 0; i < 128; ++i) {
        b.Run(930);
        b.mBench.Byte(0x11);
    }
    b.Run(930);
    b.mBench.Byte(0x12);  // wrong checksum
    ASSERT_TRUE(b.RunUntilIdle());
    b.Run(5000);
    EXPECT_EQ(b.ReplyValues(), (std::vector<uint8>{0x41, 0x4E}));
    std::vector<uint8> back(128);
    image->ReadVirtualSector(8, back.data(), 128);
    EXPECT_EQ(back[0], 9);
}

TEST(DiskDrivePERCOM, RoundTripAndChecks) {
    DiskDriveBench b(kQVDiskEmulationMode_USDoubler);
    b.Mount(DiskDriveBench::MakeImage(720, 128).get());
    std::vector<uint8> r = b.Do(0x4E);
    ASSERT_EQ(r.size(), 2u + 13u);
    EXPECT_EQ(std::vector<uint8>(r.begin() + 2, r.begin() + 14),
              (std::vector<uint8>{40, 1, 0, 18, 0, 0, 0, 128, 0xFF, 0, 0, 0}));

    const std::vector<uint8> dd = {40, 1, 0, 18, 0, 4, 1, 0, 0xFF, 0, 0, 0};
    EXPECT_EQ(b.Do(0x4F, 0, 0, &dd), (std::vector<uint8>{0x41, 0x41, 0x43}));
    r = b.Do(0x4E);
    ASSERT_EQ(r.size(), 2u + 13u);
    EXPECT_EQ(std::vector<uint8>(r.begin() + 2, r.begin() + 14), dd);

    const std::vector<std::vector<uint8>> refused = {
        {0, 1, 0, 18, 0, 0, 0, 128, 0xFF, 0, 0, 0},     // no tracks
        {40, 1, 0, 0, 0, 0, 0, 128, 0xFF, 0, 0, 0},     // no sectors
        {40, 1, 0, 18, 2, 0, 0, 128, 0xFF, 0, 0, 0},    // three sides
        {255, 1, 1, 2, 1, 0, 0, 128, 0xFF, 0, 0, 0},    // 255 x 2 x 258 > 65,535 sectors
        {40, 1, 0, 18, 0, 0, 4, 0, 0xFF, 0, 0, 0},      // 1,024-byte sectors
    };
    for (const std::vector<uint8>& block : refused) {
        EXPECT_EQ(b.Do(0x4F, 0, 0, &block), (std::vector<uint8>{0x41, 0x41, 0x45}));
        r = b.Do(0x4E);
        ASSERT_EQ(r.size(), 2u + 13u);
        EXPECT_EQ(std::vector<uint8>(r.begin() + 2, r.begin() + 14), dd);
    }
}

TEST(DiskDrivePERCOM, XF551NormalisesToItsThreeFormats) {
    struct Case {
        std::vector<uint8> mIn;
        std::vector<uint8> mOut;  // as read back: byte 1 = 0, byte 8 = 1, byte 9 = $41
    } cases[] = {
        {{40, 1, 0, 26, 0, 4, 0, 128, 0xFF, 0, 0, 0}, {40, 0, 0, 26, 0, 4, 0, 128, 1, 0x41, 0, 0}},
        {{80, 3, 0, 18, 1, 4, 1, 0, 0xFF, 0, 0, 0}, {40, 0, 0, 18, 1, 4, 1, 0, 1, 0x41, 0, 0}},
        {{77, 3, 0, 9, 2, 0, 0, 128, 0xFF, 0, 0, 0}, {40, 0, 0, 18, 0, 0, 0, 128, 1, 0x41, 0, 0}},
    };
    for (const Case& c : cases) {
        DiskDriveBench b(kQVDiskEmulationMode_XF551);
        b.Mount(DiskDriveBench::MakeImage(720, 128).get());
        EXPECT_EQ(b.Do(0x4F, 0, 0, &c.mIn), (std::vector<uint8>{0x41, 0x41, 0x43}));
        std::vector<uint8> r = b.Do(0x4E);
        ASSERT_EQ(r.size(), 2u + 13u);
        EXPECT_EQ(std::vector<uint8>(r.begin() + 2, r.begin() + 14), c.mOut);
    }
}

TEST(DiskDriveFormat, EnhancedDensityAndProtection) {
    DiskDriveBench b(kQVDiskEmulationMode_1050);
    b.Mount(DiskDriveBench::MakeImage(720, 128).get());
    std::vector<uint8> r = b.Do(0x22);
    ASSERT_EQ(r.size(), 2u + 129u);
    EXPECT_EQ(r[0], 0x41);
    EXPECT_EQ(r[1], 0x43);
    EXPECT_EQ(std::vector<uint8>(r.begin() + 2, r.begin() + 130), std::vector<uint8>(128, 0xFF));
    IQVDiskImage* image = b.mDisk.GetDiskImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetVirtualSectorCount(), 1040u);
    EXPECT_EQ(image->GetSectorSize(), 128u);
    EXPECT_TRUE(image->GetGeometry().mbMFM);
    EXPECT_EQ(image->GetGeometry().mSectorsPerTrack, 26u);
    r = b.Do(0x53);
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[2] & 0x80, 0x80);

    // A single-density format on the 1050 goes back to 720 sectors.
    b.Do(0x21);
    EXPECT_EQ(b.mDisk.GetDiskImage()->GetVirtualSectorCount(), 720u);

    b.mDisk.SetWriteMode(kQVMediaWriteMode_ReadOnly);
    r = b.Do(0x21);
    ASSERT_EQ(r.size(), 2u + 129u);
    EXPECT_EQ(r[0], 0x41);
    EXPECT_EQ(r[1], 0x45);
    std::vector<uint8> expected(128, 0);
    expected[0] = expected[1] = 0xFF;
    EXPECT_EQ(std::vector<uint8>(r.begin() + 2, r.begin() + 130), expected);
    EXPECT_EQ(b.mDrive.GetFDCStatus(), 0xBF);
}

TEST(DiskDriveFormat, XF551SingleDensityAndHighSpeedFormats) {
    DiskDriveBench b(kQVDiskEmulationMode_XF551);
    b.Mount(DiskDriveBench::MakeImage(720, 128).get());
    const std::vector<uint8> ed = {40, 1, 0, 26, 0, 4, 0, 128, 0xFF, 0, 0, 0};
    EXPECT_EQ(b.Do(0x4F, 0, 0, &ed), (std::vector<uint8>{0x41, 0x41, 0x43}));
    // $21 on an enhanced-density configuration formats single density.
    b.Do(0x21);
    EXPECT_EQ(b.mDisk.GetDiskImage()->GetVirtualSectorCount(), 720u);
    EXPECT_FALSE(b.mDisk.GetDiskImage()->GetGeometry().mbMFM);
    // $A2 answers at the high-speed data rate (451 cycles a byte), $A1 at the standard one.
    const std::pair<uint8, uint64> cases[] = {{0xA2, 451}, {0xA1, 934}};
    for (const auto& [command, perByte] : cases) {
        b.Do(command);
        const std::vector<SIOBenchByte> r = b.Reply();
        ASSERT_EQ(r.size(), 2u + 129u);
        EXPECT_EQ(r[1].mValue, 0x43);
        EXPECT_EQ(r[3].mCycle - r[2].mCycle, perByte) << (int)command;
    }
}

TEST(DiskDriveFormat, PERCOMGeometryTheImageRefusesIsAnError) {
    // One track of one sector is a legal PERCOM block, but a disk of 128-byte sectors needs room
    // for its three boot sectors: the format answers Error with FDC status $F7 instead of
    // throwing, and the disk stays as it was.
    DiskDriveBench b(kQVDiskEmulationMode_Generic);
    b.Mount(DiskDriveBench::MakeImage(720, 128).get());
    const std::vector<uint8> tiny = {1, 1, 0, 1, 0, 0, 0, 128, 0xFF, 0, 0, 0};
    EXPECT_EQ(b.Do(0x4F, 0, 0, &tiny), (std::vector<uint8>{0x41, 0x41, 0x43}));
    std::vector<uint8> r = b.Do(0x21);
    ASSERT_EQ(r.size(), 2u + 129u);
    EXPECT_EQ(r[0], 0x41);
    EXPECT_EQ(r[1], 0x45);
    EXPECT_EQ(b.mDrive.GetFDCStatus(), 0xF7);
    EXPECT_EQ(b.mDisk.GetDiskImage()->GetVirtualSectorCount(), 720u);
}

TEST(DiskDriveRate, HappyAndTurboSpeeds) {
    // $72 always reads at 47 cycles per bit, 564 a byte.
    {
        DiskDriveBench b(kQVDiskEmulationMode_Happy1050);
        b.Mount(DiskDriveBench::MakeImage(720, 128).get());
        b.Do(0x72, 2, 0);
        const std::vector<SIOBenchByte> r = b.Reply();
        ASSERT_EQ(r.size(), 2u + 129u);
        EXPECT_EQ(r[1].mValue, 0x43);
        EXPECT_EQ(r[3].mCycle - r[2].mCycle, 564u);
        EXPECT_EQ(b.mDrive.GetCyclesPerBit(), 47u);
    }
    // "1050turbo" with aux2 bit 7: sector $0101 at the high-speed-frame pair (25, 270).
    {
        DiskDriveBench b(kQVDiskEmulationMode_1050Turbo);
        b.Mount(DiskDriveBench::MakeImage(720, 128).get());
        b.Do(0x52, 0x01, 0x81);
        const std::vector<SIOBenchByte> r = b.Reply();
        ASSERT_EQ(r.size(), 2u + 129u);
        EXPECT_EQ(r[2].mValue, 0x01);  // sector 257 holds 257 & $FF
        EXPECT_EQ(r[3].mCycle - r[2].mCycle, 270u);
        EXPECT_EQ(b.mDrive.GetCyclesPerBit(), 25u);
    }
}

}  // namespace diskdrive_test
