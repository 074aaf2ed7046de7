// The drive's save-state record through the save-state document and back, resuming a
// bit-timed read from the middle, the checks that refuse records the drive never writes, and the
// determinism fingerprint.
#include "diskdrivebench.h"
#include "support/savestatedoc.h"

#include <core/randomfill.h>
#include <sio/diskdrive/disksavestate.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace diskdrivestate_test {

kqrefptr<QVSaveStateDisk> StateSave(const QVDiskEmulator& drive) {
    IQVObjectState* p = nullptr;
    drive.SaveState(&p);
    kqrefptr<QVSaveStateDisk> r(static_cast<QVSaveStateDisk*>(p));
    if (p)
        p->Release();
    return r;
}

// Bytes after `from` with their cycles counted from `origin`.
std::vector<SIOBenchByte> RepliesAfter(const DiskDriveBench& b, size_t from, uint64 origin) {
    std::vector<SIOBenchByte> v = b.mBench.Received(from);
    for (SIOBenchByte& x : v)
        x.mCycle -= origin;
    return v;
}

TEST(DiskDriveState, ResumesABitTimedReadFromTheMiddle) {
    // Saved at several points of an accurate 1050 read (before the sector is found, during the
    // latency, during the data), through the document, into a second drive with the same
    // disk at another time: the rest of the reply is the same, cycle for cycle.
    // A dry run gives the read's length from this start position.
    uint64 length = 0;
    {
        QVSetRandomizationSeeds(11);
        DiskDriveBench dry(kQVDiskEmulationMode_1050, true);
        dry.Mount(DiskDriveBench::MakeImage(720, 128).get());
        dry.Command(0x52, 0xBF, 0x02);
        const uint64 start = dry.Now();
        ASSERT_TRUE(dry.RunUntilIdle());
        length = dry.Now() - start;
    }
    for (uint64 saveAfter : {(uint64)3000, length / 10, length / 2, length - length / 10}) {
        SCOPED_TRACE(saveAfter);
        kqrefptr<QVDiskImage> image = DiskDriveBench::MakeImage(720, 128);
        QVSetRandomizationSeeds(11);
        DiskDriveBench a(kQVDiskEmulationMode_1050, true);
        a.Mount(image.get());
        a.Command(0x52, 0xBF, 0x02);
        a.Run(saveAfter);
        ASSERT_TRUE(a.mDrive.IsCommandActive());
        const std::string doc = QVTestSaveDocument(*StateSave(a.mDrive));
        const uint64 savedAt = a.Now();
        const size_t savedBytes = a.mBench.mPokey.mReceived.size();

        DiskDriveBench b(kQVDiskEmulationMode_1050, true);
        b.Mount(image.get());
        b.Run(777777);
        const uint64 loadedAt = b.Now();
        const size_t loadedBytes = b.mBench.mPokey.mReceived.size();
        b.mDrive.LoadState(*QVTestReadDocument<QVSaveStateDisk>(doc));
        EXPECT_TRUE(b.mDrive.IsCommandActive());

        ASSERT_TRUE(a.RunUntilIdle());
        ASSERT_TRUE(b.RunUntilIdle());
        a.Run(1000);
        b.RunTo(loadedAt + (a.Now() - savedAt));
        const std::vector<SIOBenchByte> ra = RepliesAfter(a, savedBytes, savedAt);
        ASSERT_FALSE(ra.empty());
        EXPECT_EQ(RepliesAfter(b, loadedBytes, loadedAt), ra);
        EXPECT_EQ(b.mDrive.GetFDCStatus(), a.mDrive.GetFDCStatus());
        EXPECT_EQ(b.mDrive.GetUpdatedRotationalCounter(), a.mDrive.GetUpdatedRotationalCounter());
        EXPECT_EQ(b.mDrive.IsMotorRunning(), a.mDrive.IsMotorRunning());
    }
}

TEST(DiskDriveState, ReloadingInPlaceKeepsTheFingerprint) {
    // A twin that reloads the state taken at the same moment runs on exactly as the original
    // (the rotation count is not saved, so only a drive with the same history can match it).
    for (uint64 saveAfter : {60000u, 380000u}) {
        SCOPED_TRACE(saveAfter);
        kqrefptr<QVDiskImage> image = DiskDriveBench::MakeImage(720, 128);
        QVSetRandomizationSeeds(5);
        DiskDriveBench a(kQVDiskEmulationMode_1050, true);
        QVSetRandomizationSeeds(5);
        DiskDriveBench b(kQVDiskEmulationMode_1050, true);
        for (DiskDriveBench* d : {&a, &b}) {
            d->Mount(image.get());
            d->Command(0x52, 0xBF, 0x02);
            d->Run(saveAfter);
        }
        b.mDrive.LoadState(*QVTestReadDocument<QVSaveStateDisk>(QVTestSaveDocument(*StateSave(a.mDrive))));
        ASSERT_TRUE(a.RunUntilIdle());
        ASSERT_TRUE(b.RunUntilIdle());
        EXPECT_EQ(a.Now(), b.Now());
        EXPECT_EQ(b.ReplyValues(), a.ReplyValues());
        EXPECT_EQ(b.mDrive.GetNetplayDeterminismFingerprint(), a.mDrive.GetNetplayDeterminismFingerprint());
    }
}

TEST(DiskDriveState, MotorAndRecordRoundTrip) {
    DiskDriveBench a(kQVDiskEmulationMode_1050);
    a.Mount(DiskDriveBench::MakeImage(720, 128).get());
    a.Run(12170453 - 1000000);
    kqrefptr<QVSaveStateDisk> rec = StateSave(a.mDrive);
    EXPECT_EQ(rec->mIdleTimer, 1000000u);
    EXPECT_EQ(rec->mActiveCommandId, 0);
    EXPECT_FALSE(rec->mpActiveCommand);
    const std::string doc = QVTestSaveDocument(*rec);

    DiskDriveBench b(kQVDiskEmulationMode_1050);
    b.Mount(DiskDriveBench::MakeImage(720, 128).get());
    b.Run(12345);
    b.mDrive.LoadState(*QVTestReadDocument<QVSaveStateDisk>(doc));
    // Save, load, save: the same document.
    EXPECT_EQ(QVTestSaveDocument(*StateSave(b.mDrive)), doc);
    b.Run(1000000 - 300);
    EXPECT_TRUE(b.mDrive.IsMotorRunning());
    b.Run(600);
    EXPECT_FALSE(b.mDrive.IsMotorRunning());

    // A state saved with the motor off loads with the motor off.
    const std::string stopped = QVTestSaveDocument(*StateSave(b.mDrive));
    DiskDriveBench c(kQVDiskEmulationMode_1050);
    c.Mount(DiskDriveBench::MakeImage(720, 128).get());
    ASSERT_TRUE(c.mDrive.IsMotorRunning());
    c.mDrive.LoadState(*QVTestReadDocument<QVSaveStateDisk>(stopped));
    EXPECT_FALSE(c.mDrive.IsMotorRunning());
}

TEST(DiskDriveState, BufferedReadKeepsItsFlags) {
    // The Happy 1050 buffers the track on the second read of a sector.
    DiskDriveBench a(kQVDiskEmulationMode_Happy1050, true);
    a.Mount(DiskDriveBench::MakeImage(720, 128).get());
    a.Do(0x52, 20, 0);
    a.Command(0x52, 20, 0);
    a.Run(10000);
    ASSERT_TRUE(a.mDrive.IsCommandActive());
    kqrefptr<QVSaveStateDisk> rec = StateSave(a.mDrive);
    EXPECT_TRUE(rec->mbActiveCommandBuffered);
    EXPECT_TRUE(rec->mbActiveCommandBufferedReadTrack);
    EXPECT_TRUE(QVTestReadDocument<QVSaveStateDisk>(QVTestSaveDocument(*rec))->mbActiveCommandBuffered);
}

TEST(DiskDriveState, RefusesRecordsTheDriveNeverWrites) {
    DiskDriveBench a(kQVDiskEmulationMode_1050, true);
    a.Mount(DiskDriveBench::MakeImage(720, 128).get());
    a.Command(0x52, 0xBF, 0x02);
    a.Run(3000);
    const std::string active = QVTestSaveDocument(*StateSave(a.mDrive));
    ASSERT_NE(active.find("\"active_command_id\": 82"), std::string::npos) << active;
    ASSERT_NE(active.find("\"current_track\": 39"), std::string::npos) << active;

    const std::pair<const char*, const char*> edits[] = {
        {"\"fdc_status\": 495", "\"fdc_status\": 239"},   // a status without its marker
        {"\"current_track\": 39", "\"current_track\": 65535"},
        {"\"active_command_id\": 82", "\"active_command_id\": 90"},   // 'Z'
        {"\"active_command_state\": 10", "\"active_command_state\": 7"},
    };
    for (const auto& [from, to] : edits) {
        SCOPED_TRACE(to);
        EXPECT_THROW(QVTestReadDocument<QVSaveStateDisk>(QVTestReplaceText(active, from, to)), QVInvalidSaveStateException);
    }

    // Records made in memory are checked as well.
    DiskDriveBench b(kQVDiskEmulationMode_1050);
    kqrefptr<QVSaveStateDisk> rec(new QVSaveStateDisk);
    rec->mIdleTimer = 0x40000000;
    EXPECT_THROW(b.mDrive.LoadState(*rec), QVInvalidSaveStateException);
    rec->mIdleTimer = 0;
    rec->mActiveCommandId = 'R';
    EXPECT_THROW(b.mDrive.LoadState(*rec), QVInvalidSaveStateException) << "no serial command record";
    rec->mActiveCommandId = 0;
    rec->mRotationalPos = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(b.mDrive.LoadState(*rec), QVInvalidSaveStateException);
    rec->mRotationalPos = INFINITY;
    EXPECT_THROW(b.mDrive.LoadState(*rec), QVInvalidSaveStateException);
    rec->mRotationalPos = 2.25f;  // only the fraction counts
    b.mDrive.LoadState(*rec);
    EXPECT_EQ(b.mDrive.GetRotationalPosition(), (uint32)(372869 * 0.25 + 0.5));

    kqrefptr<QVSaveStateSioManager> other(new QVSaveStateSioManager);
    EXPECT_THROW(b.mDrive.LoadState(*other), QVSerializationCastException);
}

TEST(DiskDriveState, Fingerprint) {
    QVSetRandomizationSeeds(77);
    DiskDriveBench a(kQVDiskEmulationMode_1050);
    QVSetRandomizationSeeds(77);
    DiskDriveBench b(kQVDiskEmulationMode_1050);
    kqrefptr<QVDiskImage> image = DiskDriveBench::MakeImage(720, 128);
    a.Mount(image.get());
    b.Mount(image.get());
    a.Do(0x53);
    b.Do(0x53);
    ASSERT_EQ(a.Now(), b.Now());
    EXPECT_EQ(a.mDrive.GetNetplayDeterminismFingerprint(), b.mDrive.GetNetplayDeterminismFingerprint());

    // FNV-1a over position, rotation count, command letter, FDC status, track and last length.
    uint32 h = 0x811C9DC5;
    const auto add = [&](uint32 v, int n) {
        for (int i = 0; i < n; ++i) {
            h ^= (uint8)(v >> (8 * i));
            h *= 16777619u;
        }
    };
    add(a.mDrive.GetUpdatedRotationalCounter(), 4);
    add(a.mDrive.GetRotationCount(), 4);
    add(0, 1);
    add(a.mDrive.GetFDCStatus(), 1);
    add((uint32)a.mDrive.GetCurrentTrack(), 4);
    add(4, 4);  // the status frame
    EXPECT_EQ(a.mDrive.GetNetplayDeterminismFingerprint(), h);

    b.Run(1000);
    EXPECT_NE(a.mDrive.GetNetplayDeterminismFingerprint(), b.mDrive.GetNetplayDeterminismFingerprint());
    b.mDrive.SetEnabled(false);
    EXPECT_EQ(b.mDrive.GetNetplayDeterminismFingerprint(), 0u);
}

}  // namespace diskdrivestate_test
