// Happy 810/1050 RAM and diagnostics, and the Indus GT's recognised code uploads.
#include "diskdrivebench.h"

namespace diskdrivehappy_test {

// A block of n bytes whose SIO checksum is c: zeros, then c.
std::vector<uint8> BlockWithChecksum(uint32 n, uint8 c) {
    std::vector<uint8> v(n, 0);
    v[n - 1] = c;
    return v;
}

const std::vector<uint8> kACKACKComplete = {0x41, 0x41, 0x43};

TEST(DiskDriveHappy, Happy1050RAMAndDiagnostics) {
    DiskDriveBench b(kQVDiskEmulationMode_Happy1050);
    b.Mount(DiskDriveBench::MakeImage(720, 128).get());

    std::vector<uint8> r = b.Do(0x52, 0x00, 0x80);
    ASSERT_EQ(r.size(), 2u + 129u);
    EXPECT_EQ(r[1], 0x43);
    EXPECT_EQ(std::vector<uint8>(r.begin() + 2, r.begin() + 130), std::vector<uint8>(128, 0));

    std::vector<uint8> code(128);
    for (size_t i = 0; i < code.size(); ++i)
        code[i] = (uint8)(i + 3);
    EXPECT_EQ(b.Do(0x57, 0x10, 0x80, &code), kACKACKComplete);
    r = b.Do(0x52, 0x10, 0x80);
    ASSERT_EQ(r.size(), 2u + 129u);
    EXPECT_EQ(std::vector<uint8>(r.begin() + 2, r.begin() + 130), code);
    EXPECT_EQ(b.mDrive.GetHappyRAM()[0x10], 3);

    // Diagnostics need uploaded code, announced by a write at $9600 or above.
    EXPECT_EQ(b.Do(0x54), std::vector<uint8>{0x4E});
    EXPECT_EQ(b.Do(0x57, 0x00, 0x96, &code), kACKACKComplete);
    r = b.Do(0x54);
    ASSERT_EQ(r.size(), 2u + 129u);
    EXPECT_EQ(std::vector<uint8>(r.begin() + 2, r.begin() + 130), std::vector<uint8>(128, 0));

    // Head position: $29 seeks to aux1 XOR $FF; track 40 does not exist.
    EXPECT_EQ(b.Do(0x29, 0xD7, 0), (std::vector<uint8>{0x41, 0x45}));
    EXPECT_EQ(b.Do(0x29, 0xD8, 0), (std::vector<uint8>{0x41, 0x43}));
    EXPECT_EQ(b.mDrive.GetCurrentTrack(), 39);
    EXPECT_EQ(b.Do(0x28, 0, 0), (std::vector<uint8>{0x41, 0x43}));
    EXPECT_EQ(b.mDrive.GetCurrentTrack(), 0);

    r = b.Do(0x2D);
    ASSERT_EQ(r.size(), 2u + 129u);
    EXPECT_EQ(r[2], 0x28);
    EXPECT_EQ(r[3], 0x1B);
    EXPECT_EQ(r[4], 0);

    // Configuration: track buffering follows aux1 & aux2 & $60 when aux1 has any of bits 2-7.
    EXPECT_EQ(b.Do(0x48, 0x60, 0x60), (std::vector<uint8>{0x41, 0x43}));
    EXPECT_FALSE(b.mDrive.IsTrackBufferingEnabled());
    b.Do(0x48, 0x03, 0x60);
    EXPECT_FALSE(b.mDrive.IsTrackBufferingEnabled());
    b.Do(0x48, 0x04, 0x00);
    EXPECT_TRUE(b.mDrive.IsTrackBufferingEnabled());

    ASSERT_TRUE(b.mDrive.IsMotorRunning());
    EXPECT_EQ(b.Do(0x51), (std::vector<uint8>{0x41, 0x43}));
    EXPECT_FALSE(b.mDrive.IsMotorRunning());

    // Beyond the RAM window: NAK, then Error and a sector.
    r = b.Do(0x52, 0x00, 0x98);
    ASSERT_EQ(r.size(), 2u + 129u);
    EXPECT_EQ(r[0], 0x4E);
    EXPECT_EQ(r[1], 0x45);

    // A reset clears the RAM and the flag.
    b.mDrive.Reset();
    EXPECT_EQ(b.mDrive.GetHappyRAM()[0x10], 0);
    EXPECT_EQ(b.Do(0x54), std::vector<uint8>{0x4E});
}

TEST(DiskDriveHappy, RAMTransfersStayInsideTheRAM) {
    // With 8,192-byte sectors only the transfer at offset 0 fits the 8 KB of RAM.
    DiskDriveBench b(kQVDiskEmulationMode_Happy1050);
    b.Mount(DiskDriveBench::MakeImage(6, 8192).get());
    std::vector<uint8> r = b.Do(0x52, 0x00, 0x80);
    ASSERT_EQ(r.size(), 2u + 8193u);
    EXPECT_EQ(r[1], 0x43);
    r = b.Do(0x52, 0x01, 0x80);
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(r[0], 0x4E);
    EXPECT_EQ(r[1], 0x45);
    EXPECT_EQ(b.Do(0x57, 0x01, 0x80)[0], 0x4E);
}

TEST(DiskDriveHappy, Happy810RAMWindow) {
    DiskDriveBench b(kQVDiskEmulationMode_Happy810);
    b.Mount(DiskDriveBench::MakeImage(720, 128).get());
    std::vector<uint8> code(128, 0x5A);
    // 2,048 to 4,992 address the RAM; 721 to 2,047 are refused.
    EXPECT_EQ(b.Do(0x57, 0x80, 0x0B, &code), kACKACKComplete);  // 2,944
    std::vector<uint8> r = b.Do(0x52, 0x80, 0x0B);
    ASSERT_EQ(r.size(), 2u + 129u);
    EXPECT_EQ(r[2], 0x5A);
    EXPECT_EQ(b.mDrive.GetHappyRAM()[2944 - 2048], 0x5A);
    EXPECT_EQ(b.Do(0x52, 0xD1, 0x02)[0], 0x4E);
    EXPECT_EQ(b.Do(0x57, 0x81, 0x13)[0], 0x4E);  // 4,993
    // Quiet answers 128 zero bytes on the 810; the RAM test is a 1050 command.
    r = b.Do(0x51);
    ASSERT_EQ(r.size(), 2u + 129u);
    EXPECT_EQ(r[2], 0);
    EXPECT_EQ(b.Do(0x54), std::vector<uint8>{0x4E});
}

TEST(DiskDriveIndus, VersionCheckAnswersOnce) {
    DiskDriveBench b(kQVDiskEmulationMode_IndusGT);
    b.Mount(DiskDriveBench::MakeImage(720, 128).get());
    const std::vector<uint8> check = BlockWithChecksum(25, 0x52);
    EXPECT_EQ(b.Do(0x58, 25, 0x01, &check), kACKACKComplete);
    std::vector<uint8> r = b.Do(0x58);
    ASSERT_EQ(r.size(), 2u + 3u);
    EXPECT_EQ(r[1], 0x43);
    EXPECT_EQ(r[2], 0x20);
    EXPECT_EQ(r[3], 0x01);
    EXPECT_EQ(b.Do(0x58), (std::vector<uint8>{0x41, 0x45}));
    // Aux words at $200 and up with bit 8 clear are refused.
    EXPECT_EQ(b.Do(0x58, 0, 0x02), std::vector<uint8>{0x4E});
    // Other models do not know $58.
    DiskDriveBench other(kQVDiskEmulationMode_1050);
    EXPECT_EQ(other.Do(0x58), std::vector<uint8>{0x4E});
}

TEST(DiskDriveIndus, SynchromeshUpload) {
    const uint8 blockSums[4] = {0x49, 0x22, 0xA0, 0xCF};
    const uint32 blockSizes[4] = {103, 256, 256, 256};
    for (int wrong = -1; wrong < 4; ++wrong) {
        SCOPED_TRACE(wrong);
        DiskDriveBench b(kQVDiskEmulationMode_IndusGT);
        b.Mount(DiskDriveBench::MakeImage(720, 128).get());
        const std::vector<uint8> loader = BlockWithChecksum(138, 0xEB);
        EXPECT_EQ(b.Do(0x58, 138, 0x01, &loader), kACKACKComplete);
        bool rejected = false;
        for (int i = 0; i < 4 && !rejected; ++i) {
            const std::vector<uint8> block = BlockWithChecksum(blockSizes[i], (uint8)(blockSums[i] + (i == wrong)));
            const std::vector<uint8> r = b.Do(0x58, 0, 0, &block);
            rejected = i == wrong;
            EXPECT_EQ(r, (std::vector<uint8>{0x41, 0x41, (uint8)(rejected ? 0x45 : 0x43)})) << i;
        }
        const std::vector<uint8> r = b.Do(0x58);
        if (wrong < 0) {
            EXPECT_EQ(r, (std::vector<uint8>{0x41, 0x43}));
            EXPECT_EQ(&b.mDrive.GetProfile(), &QVGetDiskProfileIndusGTSynchromesh());
            // A reset restores the drive's own timing.
            b.mDrive.Reset();
            EXPECT_EQ(&b.mDrive.GetProfile(), &QVGetDiskProfile(kQVDiskEmulationMode_IndusGT));
        } else {
            // The upload must start again from the loader.
            EXPECT_EQ(r, (std::vector<uint8>{0x41, 0x45}));
            EXPECT_EQ(&b.mDrive.GetProfile(), &QVGetDiskProfile(kQVDiskEmulationMode_IndusGT));
        }
    }
}

TEST(DiskDriveIndus, UnknownUploadIsAnError) {
    DiskDriveBench b(kQVDiskEmulationMode_IndusGT);
    b.Mount(DiskDriveBench::MakeImage(720, 128).get());
    const std::vector<uint8> code = BlockWithChecksum(25, 0x53);
    EXPECT_EQ(b.Do(0x58, 25, 0x01, &code), (std::vector<uint8>{0x41, 0x41, 0x45}));
}

}  // namespace diskdrivehappy_test
