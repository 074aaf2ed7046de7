// The drive's rotation and timing model, with times worked by hand from the models' rows:
// 1050 (ACK 499, 983 cycles a byte, step 36,010, settle 35,795, one extra inward step,
// sector overhead 483, larger of the two sizes), 810 (ACK 1,052, 949 a byte, step 9,486, settle
// 17,898, overhead 9,192, smaller size), both 372,869 cycles a revolution. A 128-byte FM sector
// takes (128 x 14,891 + 64) >> 7 = 14,891 cycles to pass under the head.
#include "diskdrivebench.h"

#include <core/randomfill.h>
#include <media/disk/diskimage.h>

namespace diskdrivetiming_test {

constexpr uint64 kRev = 372869;
constexpr uint64 kFMSector = 14891;

// Adds a copy of the sector (0-based) filled with `fill`.
uint32 AddCopy(QVDiskImage& image, uint32 vsec, float rotPos, uint8 fdcStatus, uint8 fill, sint16 weak = -1) {
    QVDiskPhysicalSectorInfo info{};
    info.mImageSize = 128;
    info.mPhysicalSize = 128;
    info.mbMFM = false;
    info.mRotPos = rotPos;
    info.mFDCStatus = fdcStatus;
    info.mWeakDataOffset = weak;
    info.mDiskOffset = -1;
    std::vector<uint8> data(128, fill);
    return image.AddPhysicalSector(vsec, info, true, data.data(), data.size());
}

// Replaces every copy of the sector by one with the given status and weak offset.
void SetOnlyCopy(QVDiskImage& image, uint32 vsec, float rotPos, uint8 fdcStatus, sint16 weak = -1) {
    image.RemoveAllPhysicalSectorsForVirtualSector(vsec);
    AddCopy(image, vsec, rotPos, fdcStatus, (uint8)(vsec + 1), weak);
}

float CopyPosition(const IQVDiskImage& image, uint32 vsec) {
    for (const QVDiskImagePSecEntry& e : QVDiskImagePSecRange(image, vsec))
        return e.mInfo.mRotPos;
    return 0;
}

// Cycles from `p` to the copy's position, as the drive rounds it.
uint64 Latency(uint64 p, float rotPos) {
    uint64 t = (uint64)((float)kRev * rotPos + 0.5f);
    if (t < p)
        t += kRev;
    return t - p;
}

// The drive's head position at `at`, from its position at `now` with the motor turning.
uint64 PositionAt(const DiskDriveBench& b, uint64 at) {
    return (b.mDrive.GetUpdatedRotationalCounter() + (at - b.Now())) % kRev;
}

TEST(DiskDriveTiming, AccurateReadWaitsForTheSectorAndSpinUp) {
    for (bool motorOn : {true, false}) {
        SCOPED_TRACE(motorOn ? "motor on" : "motor off");
        DiskDriveBench b(kQVDiskEmulationMode_1050, true);
        kqrefptr<QVDiskImage> image = DiskDriveBench::MakeImage(720, 128);
        b.Mount(image.get());
        // The 1050 spins up on a disk change; let the motor stop for the second run.
        ASSERT_TRUE(b.mDrive.IsMotorRunning());
        if (!motorOn) {
            b.Run(12170453 + 1000);
            ASSERT_FALSE(b.mDrive.IsMotorRunning());
        }
        // Sector 703 lies on track 39, where the head rests after the disk change.
        const uint64 release = b.Now() + 1 + 5 * 930 + 300;
        const uint64 locate = release + 499 + 983 + (motorOn ? 5756 : 900642);
        // A stopped disk stands still: the command's first update freezes it where the motor
        // stopped, and it turns again from the spin-up on.
        const uint64 p = motorOn ? PositionAt(b, locate) : (b.mDrive.GetRotationalPosition() + (locate - release)) % kRev;
        const uint64 complete = locate + Latency(p, CopyPosition(*image, 702)) + kFMSector + 483;

        b.Do(0x52, 0xBF, 0x02);
        const std::vector<SIOBenchByte> r = b.Reply();
        ASSERT_EQ(r.size(), 2u + 129u);
        EXPECT_EQ(r[0].mCycle, release + 499);
        EXPECT_EQ(r[1], (SIOBenchByte{complete, 0x43}));
        EXPECT_EQ(r[2].mValue, 0xBF);
    }
}

TEST(DiskDriveTiming, SameSectorTwiceIsOneRevolutionApart) {
    DiskDriveBench b(kQVDiskEmulationMode_1050, true);
    b.Mount(DiskDriveBench::MakeImage(720, 128).get());
    b.Do(0x52, 0xC0, 0x02);
    const uint64 first = b.Reply()[1].mCycle;
    b.Do(0x52, 0xC0, 0x02);
    const uint64 second = b.Reply()[1].mCycle;
    EXPECT_EQ(second - first, kRev);
}

TEST(DiskDriveTiming, MissingSectorRetries) {
    // 810: four attempts (states 13-16), each miss 934,261 cycles, two more per retry, and in the
    // third a 43-step recalibration against the track 0 stop and 5 steps back to track 5.
    {
        DiskDriveBench b(kQVDiskEmulationMode_810, true, true);
        b.mDisk.SetDriveSoundsEnabled(true);
        kqrefptr<QVDiskImage> image = DiskDriveBench::MakeImage(720, 128);
        image->RemoveAllPhysicalSectorsForVirtualSector(99);
        b.Mount(image.get());
        const uint64 release = b.Now() + 1 + 5 * 930 + 300;
        const uint64 miss = 934261;
        const uint64 seek = 900642 + 34 * 9486 + 17898;  // spin-up, track 39 to 5
        const uint64 recalibrate = 43 * 9486 + 17898 + 5 * 9486 + 17898;
        const uint64 error = release + 1052 + 949 + seek + 3 * miss + 3 * miss + (3 * miss + recalibrate) + miss + 9192;
        b.Do(0x52, 100, 0);
        const std::vector<SIOBenchByte> r = b.Reply();
        ASSERT_EQ(r.size(), 2u + 129u);
        EXPECT_EQ(r[1], (SIOBenchByte{error, 0x45}));
        EXPECT_EQ(b.mDrive.GetFDCStatus(), 0xEF);
        // Step clicks: 34 steps of the seek, the recalibration's pattern (steps 0-4 below the
        // track, then two of every four), 5 back; accurate timing plays up to 80 of each.
        size_t steps = 0;
        for (const DiskBenchSound& s : b.mPlayer.mSounds)
            steps += s.mbStepGroup && s.mSample == 2;
        EXPECT_EQ(steps, 34u + (5u + 18u) + 5u);
    }
    // 1050: two attempts; a miss recalibrates by stepping out from the current track and back.
    {
        DiskDriveBench b(kQVDiskEmulationMode_1050, true);
        kqrefptr<QVDiskImage> image = DiskDriveBench::MakeImage(720, 128);
        image->RemoveAllPhysicalSectorsForVirtualSector(99);
        b.Mount(image.get());
        const uint64 release = b.Now() + 1 + 5 * 930 + 300;
        const uint64 miss = 842983;
        const uint64 seek = 5756 + 34 * 36010 + 35795;
        const uint64 bump = 5 * 36010 + 35795 + 6 * 36010 + 35795;
        const uint64 error = release + 499 + 983 + seek + (miss + bump + miss) + miss + kFMSector + 483;
        b.Do(0x52, 100, 0);
        const std::vector<SIOBenchByte> r = b.Reply();
        ASSERT_EQ(r.size(), 2u + 129u);
        EXPECT_EQ(r[1], (SIOBenchByte{error, 0x45}));
    }
}

TEST(DiskDriveTiming, FastTimingWarpsButStaysOnTheRotation) {
    // Without accurate timing the same 810 miss answers within a few thousand cycles.
    DiskDriveBench b(kQVDiskEmulationMode_810);
    kqrefptr<QVDiskImage> image = DiskDriveBench::MakeImage(720, 128);
    image->RemoveAllPhysicalSectorsForVirtualSector(99);
    b.Mount(image.get());
    const uint32 before = b.mDrive.GetRotationCount();
    b.Do(0x52, 100, 0);
    const std::vector<SIOBenchByte> r = b.Reply();
    ASSERT_EQ(r.size(), 2u + 129u);
    EXPECT_EQ(r[1].mValue, 0x45);
    EXPECT_EQ(r[1].mCycle - r[0].mCycle, 949u + 1000u);
    // The warps moved the disk on: every warp may add one revolution.
    EXPECT_GT(b.mDrive.GetRotationCount(), before);
}

TEST(DiskDrivePhantoms, FastSelectionAlternatesAndForcedValuesPick) {
    DiskDriveBench b(kQVDiskEmulationMode_1050);
    kqrefptr<QVDiskImage> image = DiskDriveBench::MakeImage(720, 128);
    AddCopy(*image, 9, 0.5f, 0xFF, 0xA5);
    b.Mount(image.get());
    std::vector<uint8> seen;
    for (int i = 0; i < 4; ++i) {
        const std::vector<uint8> r = b.Do(0x52, 10, 0);
        ASSERT_EQ(r.size(), 2u + 129u);
        seen.push_back(r[2]);
    }
    EXPECT_EQ(seen, (std::vector<uint8>{10, 0xA5, 10, 0xA5}));

    // Forcing copy 1 to value 0: the first read after the disk change returns it.
    b.Mount(image.get());
    EXPECT_TRUE(b.mDrive.SetForcedPhantomSector(10, 1, 0));
    EXPECT_EQ(b.mDrive.GetForcedPhantomSector(10, 1), 0);
    EXPECT_EQ(b.mDrive.GetForcedPhantomSector(10, 0), -1);
    EXPECT_EQ(b.Do(0x52, 10, 0)[2], 0xA5);
    // The last sector takes a value; nonexistent copies and sectors do not.
    EXPECT_TRUE(b.mDrive.SetForcedPhantomSector(720, 0, 3));
    EXPECT_EQ(b.mDrive.GetForcedPhantomSector(720, 0), 3);
    EXPECT_FALSE(b.mDrive.SetForcedPhantomSector(721, 0, 3));
    EXPECT_FALSE(b.mDrive.SetForcedPhantomSector(10, 2, 3));
    EXPECT_EQ(b.mDrive.GetForcedPhantomSector(0, 0), -1);
}

TEST(DiskDrivePhantoms, RotationalSearchTakesTheNearestCopyAhead) {
    DiskDriveBench b(kQVDiskEmulationMode_1050, true);
    kqrefptr<QVDiskImage> image = DiskDriveBench::MakeImage(720, 128);
    // Sector 703 (track 39, under the head): copies a quarter and three quarters round.
    image->RemoveAllPhysicalSectorsForVirtualSector(702);
    AddCopy(*image, 702, 0.25f, 0xFF, 0x25);
    AddCopy(*image, 702, 0.75f, 0xFF, 0x75);
    b.Mount(image.get());
    for (int i = 0; i < 3; ++i) {
        const uint64 locate = b.Now() + 1 + 5 * 930 + 300 + 499 + 983 + 5756;
        const uint64 p = PositionAt(b, locate);
        const uint8 expected = Latency(p, 0.25f) < Latency(p, 0.75f) ? 0x25 : 0x75;
        const std::vector<uint8> r = b.Do(0x52, 0xBF, 0x02);
        ASSERT_EQ(r.size(), 2u + 129u);
        EXPECT_EQ(r[2], expected) << i;
        b.Run(100000);
    }
}

TEST(DiskDriveSectors, FDCStatusWeakBitsAndErrors) {
    // The recorded status as each model reports it (the copy found at once, fast timing).
    struct Case {
        QVDiskEmulationMode mMode;
        uint8 mRecorded;
        uint8 mReported;
        uint8 mReply;
    } cases[] = {
        {kQVDiskEmulationMode_1050, 0xF7, 0xF7, 0x45},  // CRC error
        {kQVDiskEmulationMode_1050, 0xDF, 0xDF, 0x45},  // deleted sector
        {kQVDiskEmulationMode_810, 0xDF, 0x9F, 0x45},   // the 810 copies bit 5 into bit 6
        {kQVDiskEmulationMode_1050, 0xFB, 0xF9, 0x45},  // lost data
        {kQVDiskEmulationMode_810, 0xFB, 0xFC, 0x45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mRecorded);
        DiskDriveBench b(c.mMode);
        kqrefptr<QVDiskImage> image = DiskDriveBench::MakeImage(720, 128);
        SetOnlyCopy(*image, 19, 0.1f, c.mRecorded);
        b.Mount(image.get());
        const std::vector<uint8> r = b.Do(0x52, 20, 0);
        ASSERT_EQ(r.size(), 2u + 129u);
        EXPECT_EQ(r[1], c.mReply);
        EXPECT_EQ(r[2], 20);
        EXPECT_EQ(b.mDrive.GetFDCStatus(), c.mReported);
    }

    // Weak bits: from the offset on, each byte is XORed with the generator's low byte.
    DiskDriveBench b(kQVDiskEmulationMode_1050);
    kqrefptr<QVDiskImage> image = DiskDriveBench::MakeImage(720, 128);
    SetOnlyCopy(*image, 29, 0.3f, 0xF7, 100);
    b.Mount(image.get());
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<uint8> r = b.Do(0x52, 30, 0);
        ASSERT_EQ(r.size(), 2u + 129u);
        uint32 s = 1;
        for (int skip = 0; skip < pass * 28; ++skip)
            s = (s << 8) | (((s >> 23) ^ (s >> 20)) & 0xFF);
        for (int i = 0; i < 128; ++i) {
            uint8 expected = 30;
            if (i >= 100) {
                expected ^= (uint8)s;
                s = (s << 8) | (((s >> 23) ^ (s >> 20)) & 0xFF);
            }
            EXPECT_EQ(r[2 + i], expected) << "pass " << pass << " byte " << i;
        }
    }
}

TEST(DiskDriveMotor, DeadlineFollowsTheLastCommand) {
    DiskDriveBench b(kQVDiskEmulationMode_1050);
    b.Mount(DiskDriveBench::MakeImage(720, 128).get());
    const uint64 begin = b.Now() + 1 + 5 * 930 + 300;  // the seek restarts the motor timer here
    b.Command(0x52, 1, 0);
    ASSERT_TRUE(b.RunUntilIdle());
    const uint64 end = b.Now();
    const uint64 deadline = begin + 12170453 + (end - begin);
    b.RunTo(deadline - 300);
    EXPECT_TRUE(b.mDrive.IsMotorRunning());
    b.RunTo(deadline + 300);
    EXPECT_FALSE(b.mDrive.IsMotorRunning());
}

TEST(DiskDriveMotor, NeverStopsDuringACommand) {
    // An accurate 810 read of a missing sector takes about 10.5 million cycles, longer than the
    // 810's 5,476,704-cycle motor time-out: the motor-off event keeps re-arming meanwhile, and
    // the finished command pushes the deadline back by its own length.
    DiskDriveBench b(kQVDiskEmulationMode_810, true);
    kqrefptr<QVDiskImage> image = DiskDriveBench::MakeImage(720, 128);
    image->RemoveAllPhysicalSectorsForVirtualSector(0);
    b.Mount(image.get());
    const uint64 begin = b.Now() + 1 + 5 * 930 + 300;
    b.Command(0x52, 1, 0);
    while (b.mDrive.IsCommandActive()) {
        ASSERT_TRUE(b.mDrive.IsMotorRunning()) << b.Now();
        b.Run(1000);
    }
    const uint64 end = b.Now();
    ASSERT_GT(end - begin, 5476704u);
    const uint64 deadline = begin + 5476704 + (end - begin);
    b.RunTo(deadline - 1000);
    EXPECT_TRUE(b.mDrive.IsMotorRunning());
    b.RunTo(deadline + 300);
    EXPECT_FALSE(b.mDrive.IsMotorRunning());
}

TEST(DiskDriveRotation, SameSeedsSameStart) {
    uint32 positions[2];
    for (uint32& p : positions) {
        QVSetRandomizationSeeds(1234);
        DiskDriveBench b(kQVDiskEmulationMode_1050);
        p = b.mDrive.GetUpdatedRotationalCounter();
    }
    EXPECT_EQ(positions[0], positions[1]);
    QVSetRandomizationSeeds(99);
    DiskDriveBench other(kQVDiskEmulationMode_1050);
    EXPECT_NE(other.mDrive.GetUpdatedRotationalCounter(), positions[0]);
}

}  // namespace diskdrivetiming_test
