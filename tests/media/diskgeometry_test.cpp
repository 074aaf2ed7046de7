/*
 * Pins down exact results of the disk geometry helpers: the layout derived from a sector count,
 * its 12-byte PERCOM form, and the angular placement of sectors on a track. Geometries come from
 * QVDiskCreateDefaultGeometry and are then fed to the PERCOM and interleave functions, so a change
 * in the size rules can also fail the later tests. Nothing is shared between the tests except the
 * constant table, which only the first one reads.
 */
#include <media/disk/diskgeometry.h>

#include <gtest/gtest.h>

#include <cstring>

namespace diskgeometry_test {

struct GeometryCase {
    // These three are the arguments of the call and are also expected back unchanged in the
    // result.
    uint32 total, size, boot;
    uint8 tracks;
    // Wider than the track count because a size without a rule of its own becomes one track
    // holding every sector, up to 65535 here.
    uint32 perTrack;
    uint8 sides;
    bool mfm, highDensity;
};

// The standard formats and the edges of each size rule.
const GeometryCase kGeometryCases[] = {
    {720, 128, 3, 40, 18, 1, false, false},     // single density
    {0, 128, 3, 0, 18, 1, false, false},
    {1040, 128, 3, 40, 26, 1, true, false},     // enhanced density is MFM
    {1440, 128, 3, 40, 18, 2, false, false},
    {2002, 128, 3, 77, 26, 1, false, true},
    {4004, 128, 3, 77, 26, 2, false, true},
    {1000, 128, 3, 1, 1000, 1, false, false},   // unusual: one track
    {720, 256, 3, 40, 18, 1, true, false},
    {1440, 256, 3, 40, 18, 2, true, false},
    {2880, 256, 3, 80, 18, 2, true, false},
    {2002, 256, 3, 77, 26, 1, true, true},
    {4004, 256, 3, 77, 26, 2, true, true},
    {4640, 256, 3, 80, 29, 2, true, true},
    {5760, 256, 3, 80, 36, 2, true, true},
    {0, 256, 3, 1, 0, 1, true, false},          // nothing to lay out
    {721, 256, 3, 1, 721, 1, true, false},
    {320, 512, 0, 40, 8, 1, true, false},
    {321, 512, 0, 36, 9, 1, true, false},
    {360, 512, 0, 40, 9, 1, true, false},
    {361, 512, 0, 21, 9, 2, true, false},
    {1440, 512, 0, 80, 9, 2, true, false},
    {1441, 512, 0, 49, 15, 2, true, true},
    {2400, 512, 0, 80, 15, 2, true, true},
    {2401, 512, 0, 67, 18, 2, true, true},
    {2880, 512, 0, 80, 18, 2, true, true},
    {2881, 512, 0, 1, 2881, 1, true, false},
    {0, 1024, 0, 1, 0, 1, true, false},
    {65535, 128, 3, 1, 65535, 1, false, false},
    {720, 128, 0, 1, 720, 1, false, false},     // boot sectors only in 128- and 256-byte rules
};
TEST(DiskGeometry, DefaultGeometryFollowsTheSizeRules) {
    for (const GeometryCase& c : kGeometryCases) {
        // The checks below don't stop at a failure, so the trace is what tells which row a message
        // belongs to.
        SCOPED_TRACE(testing::Message() << c.total << " x " << c.size << " boot " << c.boot);
        const QVDiskGeometryInfo g = QVDiskCreateDefaultGeometry(c.total, c.size, c.boot);
        EXPECT_EQ(g.mTrackCount, c.tracks);
        EXPECT_EQ(g.mSectorsPerTrack, c.perTrack);
        EXPECT_EQ(g.mSideCount, c.sides);
        EXPECT_EQ(g.mbMFM, c.mfm);
        EXPECT_EQ(g.mbHighDensity, c.highDensity);
        // The count stays as requested even when the layout has room for more: 361 sectors of 512
        // bytes need 361 / 18, rounded up to 21 tracks, which is 378 places, yet the total remains
        // 361.
        EXPECT_EQ(g.mTotalSectorCount, c.total);
        EXPECT_EQ(g.mSectorSize, c.size);
        EXPECT_EQ(g.mBootSectorCount, c.boot);
    }
}

TEST(DiskGeometry, PERCOMRoundTrip) {
    const QVDiskGeometryInfo sd = QVDiskCreateDefaultGeometry(720, 128, 3);
    uint8 percom[12];
    QVDiskConvertGeometryToPERCOM(percom, sd);
    // Two-byte values are stored high byte first: 0x00 0x12 is 18 sectors per track and 0x00 0x80
    // is 128 bytes per sector. The first byte, 0x28, is the 40 tracks.
    const uint8 expected[12] = {0x28, 0x01, 0x00, 0x12, 0x00, 0x00, 0x00, 0x80, 0xFF, 0x00, 0x00, 0x00};
    EXPECT_EQ(memcmp(percom, expected, 12), 0);

    QVDiskGeometryInfo back{};
    QVDiskConvertPERCOMToGeometry(back, percom);
    // The block stores no total, so it has to be rebuilt from the layout: 40 tracks × 18 sectors ×
    // 1 side = 720.
    EXPECT_EQ(back.mTotalSectorCount, 720u);
    // The boot count isn't stored either. It comes back as 3 for this 128-byte disk and as 0 for
    // the 512-byte one below.
    EXPECT_EQ(back.mBootSectorCount, 3);
    EXPECT_EQ(back.mSectorsPerTrack, 18u);
    EXPECT_FALSE(back.mbMFM);

    // PERCOM carries no data rate: the high-density flag of the record stays.
    const QVDiskGeometryInfo hd = QVDiskCreateDefaultGeometry(2880, 512, 0);
    QVDiskConvertGeometryToPERCOM(percom, hd);
    // The side count is stored less one, so two sides give 1 where the single-sided block above
    // has 0.
    EXPECT_EQ(percom[4], 1);
    // MFM gives 4 here, against 0 for the FM disk above.
    EXPECT_EQ(percom[5], 4);
    QVDiskGeometryInfo target{};
    target.mbHighDensity = true;
    QVDiskConvertPERCOMToGeometry(target, percom);
    EXPECT_TRUE(target.mbHighDensity);
    EXPECT_EQ(target.mTotalSectorCount, 2880u);
    EXPECT_EQ(target.mBootSectorCount, 0);
    // Repeated with the opposite value, since a conversion that always set the flag would pass the
    // first check.
    target.mbHighDensity = false;
    QVDiskConvertPERCOMToGeometry(target, percom);
    EXPECT_FALSE(target.mbHighDensity);
}

TEST(DiskGeometry, DefaultInterleaveAndPositions) {
    EXPECT_EQ(QVDiskGetDefaultInterleave(QVDiskCreateDefaultGeometry(720, 128, 3)), kQVDiskInterleave_SD_9_1);
    EXPECT_EQ(QVDiskGetDefaultInterleave(QVDiskCreateDefaultGeometry(1040, 128, 3)), kQVDiskInterleave_ED_13_1);
    EXPECT_EQ(QVDiskGetDefaultInterleave(QVDiskCreateDefaultGeometry(720, 256, 3)), kQVDiskInterleave_DD_15_1);
    // Has the same 128-byte sectors, 26 per track, as the 1040-sector disk above; only the
    // encoding and density flags tell the two apart.
    EXPECT_EQ(QVDiskGetDefaultInterleave(QVDiskCreateDefaultGeometry(2002, 128, 3)), kQVDiskInterleave_SD26_14_1);
    EXPECT_EQ(QVDiskGetDefaultInterleave(QVDiskCreateDefaultGeometry(2002, 256, 3)), kQVDiskInterleave_DD26_23_1);
    EXPECT_EQ(QVDiskGetDefaultInterleave(QVDiskCreateDefaultGeometry(2880, 512, 0)), kQVDiskInterleave_1_1);

    // Positions are single-precision products of the slot and the step, repeating every 18
    // (or 26) sectors whatever the track length.
    const QVDiskGeometryInfo sd = QVDiskCreateDefaultGeometry(720, 128, 3);
    // The default value is resolved through the geometry, here to the 9:1 single-density order.
    const kqfunction<float(uint32)> f = QVDiskGetInterleaveFn(kQVDiskInterleave_Default, sd);
    EXPECT_EQ(f(18), f(0));
    // Compared exactly, without tolerance, so the expected value must be the same float product.
    // Indices are zero-based: sector 1 sits in slot 9.
    EXPECT_EQ(f(1), 9.0f * 0.0531456f);
    EXPECT_EQ(f(17), 17.0f * 0.0531456f);

    const kqfunction<float(uint32)> rev = QVDiskGetInterleaveFn(kQVDiskInterleave_SD_9_1_REV, sd);
    EXPECT_EQ(rev(0), 8.0f * 0.0531456f);
    // Still given the single-density geometry: the step follows the requested interleave, not the
    // disk.
    const kqfunction<float(uint32)> dd = QVDiskGetInterleaveFn(kQVDiskInterleave_DD_9_1, sd);
    EXPECT_EQ(dd(1), 9.0f * 0.0525312f);
    const kqfunction<float(uint32)> ed = QVDiskGetInterleaveFn(kQVDiskInterleave_ED_12_1, sd);
    // Index 27 wraps at 26 to index 1, which lies in slot 23.
    EXPECT_EQ(ed(27), 23.0f * 0.036864f);
    const kqfunction<float(uint32)> hd = QVDiskGetInterleaveFn(kQVDiskInterleave_DD26_23_1, sd);
    EXPECT_EQ(hd(1), 23.0f * 0.035616f);

    // 1:1 takes the track length of the geometry; values past the table behave as 1:1.
    const kqfunction<float(uint32)> one = QVDiskGetInterleaveFn(kQVDiskInterleave_1_1, sd);
    // 19 wraps at the 18 sectors of this track to 1, one eighteenth of a turn.
    EXPECT_EQ(one(19), 1.0f * (1.0f / 18.0f));
    const kqfunction<float(uint32)> beyond = QVDiskGetInterleaveFn((QVDiskInterleave)40, sd);
    EXPECT_EQ(beyond(19), one(19));

    // A geometry with no sectors per track places nothing and never divides by zero.
    QVDiskGeometryInfo empty = QVDiskCreateDefaultGeometry(0, 512, 0);
    // Set by hand so that the check doesn't depend on what the size rules return for zero sectors.
    empty.mSectorsPerTrack = 0;
    EXPECT_EQ(QVDiskGetInterleaveFn(kQVDiskInterleave_1_1, empty)(5), 0.0f);

    EXPECT_STREQ(QVDiskGetInterleaveLabel(kQVDiskInterleave_DD_7_1), "7:1 (US Doubler DD fast)");
    // Not every interleave has a label, so callers must be ready for a null pointer.
    EXPECT_EQ(QVDiskGetInterleaveLabel(kQVDiskInterleave_SD26_14_1), nullptr);
}

}  // namespace diskgeometry_test
