/*
 * Derives default disk geometries, converts them to and from 12-byte PERCOM blocks, and places
 * sectors around a track. A geometry, guessed from the sector count and size or read from a block,
 * selects a default interleave, and that selects a row of a constant pattern table. The table
 * yields a function from a disk-wide sector index to a fraction of a revolution. Nothing here
 * keeps mutable state, so the calls depend only on their arguments and need no order.
 */
#include <media/disk/diskgeometry.h>

namespace {

// Slot of the (k+1)-th sector of a track, for each interleave pattern with a table.
constexpr uint8 kTrackInterleaveSD_12_1[18] = {0, 13, 8, 3, 16, 11, 6, 1, 14, 9, 4, 17, 12, 7, 2, 15, 10, 5};
constexpr uint8 kTrackInterleaveSD_9_1_REV[18] = {8, 17, 7, 16, 6, 15, 5, 14, 4, 13, 3, 12, 2, 11, 1, 10, 9, 0};
constexpr uint8 kTrackInterleaveSD_5_1[18] = {4, 9, 14, 0, 5, 10, 15, 1, 6, 11, 16, 2, 7, 12, 17, 3, 8, 13};
constexpr uint8 kTrackInterleaveSD_4_1[18] = {3, 7, 11, 15, 0, 4, 8, 12, 16, 1, 5, 9, 13, 17, 2, 6, 10, 14};
constexpr uint8 kTrackInterleaveSD_2_1[18] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 1, 3, 5, 7, 9, 11, 13, 15, 17};
constexpr uint8 kTrackInterleaveED_13_1[26] = {0, 13, 1, 14, 2,  15, 3, 16, 4,  17, 5, 18, 6,
                                               19, 7, 20, 8, 21, 9, 22, 10, 23, 11, 24, 12, 25};
constexpr uint8 kTrackInterleaveED_12_1[26] = {11, 23, 8, 20, 5, 17, 2, 14, 0, 12, 24, 9, 21,
                                               6,  18, 3, 15, 1, 13, 25, 10, 22, 7, 19, 4, 16};
constexpr uint8 kTrackInterleaveDD_16_1[18] = {0, 16, 14, 12, 10, 8, 6, 4, 2, 1, 17, 15, 13, 11, 9, 7, 5, 3};
constexpr uint8 kTrackInterleaveDD_15_1[18] = {0, 15, 12, 9, 6, 3, 1, 16, 13, 10, 7, 4, 2, 17, 14, 11, 8, 5};
// Shared by the 9:1 single-density and the fast 9:1 double-density patterns.
constexpr uint8 kTrackInterleaveDD_9_1[18] = {0, 9, 1, 10, 2, 11, 3, 12, 4, 13, 5, 14, 6, 15, 7, 16, 8, 17};
constexpr uint8 kTrackInterleaveDD_7_1[18] = {0, 7, 14, 3, 10, 17, 6, 13, 2, 9, 16, 5, 12, 1, 8, 15, 4, 11};
constexpr uint8 kTrackInterleaveSD26_14_1[26] = {0, 14, 2,  16, 4, 18, 6, 20, 8, 22, 10, 24, 12,
                                                 1, 15, 3,  17, 5, 19, 7, 21, 9, 23, 11, 25, 13};
constexpr uint8 kTrackInterleaveDD26_23_1[26] = {0,  23, 20, 17, 14, 11, 8, 5,  2,  25, 22, 19, 16,
                                                 13, 10, 7,  4,  1,  24, 21, 18, 15, 12, 9, 6, 3};

// One revolution divided among the slots, a little short of a whole turn: 18 × 0.0531456 of
// a single-density track leaves a gap before the index hole.
constexpr float kStepSD = 0.0531456f;
// 18 slots cover about 0.946 of the turn here.
constexpr float kStepDD = 0.0525312f;
// 26 slots cover about 0.958 of the turn.
constexpr float kStepED = 0.036864f;

struct InterleavePattern {
    const char* mpLabel;
    const uint8* mpSlots;  // null: 1:1
    // Must equal the length of the mpSlots array, since the placement function reduces the sector
    // index modulo this count before it reads the array.
    uint32 mSlotCount;
    float mStep;
};

// Indexed directly by QVDiskInterleave, so the rows must stay in the order of the enumeration's
// values. The last two have no label but are still usable patterns.
constexpr InterleavePattern kPatterns[16] = {
    {"Default", nullptr, 0, 0},
    {"1:1", nullptr, 0, 0},
    {"12:1 (810 rev. B SD)", kTrackInterleaveSD_12_1, 18, kStepSD},
    {"9:1 (SD)", kTrackInterleaveDD_9_1, 18, kStepSD},
    {"9:1 (SD improved)", kTrackInterleaveSD_9_1_REV, 18, kStepSD},
    {"5:1 (US Doubler SD fast)", kTrackInterleaveSD_5_1, 18, kStepSD},
    {"4:1 (Indus GT SuperSynchromesh)", kTrackInterleaveSD_4_1, 18, kStepSD},
    {"2:1 (SD)", kTrackInterleaveSD_2_1, 18, kStepSD},
    {"13:1 (ED)", kTrackInterleaveED_13_1, 26, kStepED},
    {"12:1 (ED improved)", kTrackInterleaveED_12_1, 26, kStepED},
    {"16:1 (815 DD)", kTrackInterleaveDD_16_1, 18, kStepDD},
    {"15:1 (XF551 DD)", kTrackInterleaveDD_15_1, 18, kStepDD},
    {"9:1 (XF551 DD fast)", kTrackInterleaveDD_9_1, 18, kStepDD},
    {"7:1 (US Doubler DD fast)", kTrackInterleaveDD_7_1, 18, kStepDD},
    {nullptr, kTrackInterleaveSD26_14_1, 26, 0.036096f},
    {nullptr, kTrackInterleaveDD26_23_1, 26, 0.035616f},
};

}  // namespace

const char* QVDiskGetInterleaveLabel(QVDiskInterleave interleave) {
    // The range test comes first because a value cast to the enumeration may lie beyond the table.
    return interleave < 16 ? kPatterns[interleave].mpLabel : nullptr;
}

QVDiskGeometryInfo QVDiskCreateDefaultGeometry(uint32 totalSectors, uint32 sectorSize, uint32 bootSectorCount) {
    const uint32 t = totalSectors;
    const uint32 s = sectorSize;

    QVDiskGeometryInfo g{};
    g.mTrackCount = 1;
    g.mSideCount = 1;
    g.mbMFM = s > 128;
    // Fallback for counts that no case below recognizes: the whole disk becomes one track. 1,000
    // sectors of 128 bytes with boot sectors end up as 1 track of 1,000.
    g.mSectorsPerTrack = t;
    g.mBootSectorCount = (uint8)bootSectorCount;
    g.mSectorSize = (uint16)s;
    g.mTotalSectorCount = t;

    bool twoSides = false;
    // The side count is not stored yet: the track total must first be computed over both sides and
    // then halved.
    const auto set = [&](uint32 perTrack, bool sides2, bool highDensity) {
        g.mSectorsPerTrack = perTrack;
        twoSides = sides2;
        g.mbHighDensity = highDensity;
    };

    if (bootSectorCount) {
        // Only exact, known counts match for 256-byte sectors; the 512-byte branch without boot
        // sectors works by upper limits instead.
        if (s == 256) {
            g.mbMFM = true;
            switch (t) {
                case 0: return g;
                case 720: set(18, false, false); break;
                case 1440:
                case 2880: set(18, true, false); break;
                case 2002: set(26, false, true); break;
                case 4004: set(26, true, true); break;
                case 4640: set(29, true, true); break;
                case 5760: set(36, true, true); break;
                default: break;
            }
        } else if (s == 128) {
            if (t <= 720)
                set(18, false, false);
            else if (t == 1040) {
                set(26, false, false);
                // The sector size test above gave false for 128-byte sectors, so this format has
                // to set the flag itself.
                g.mbMFM = true;  // enhanced density
            } else if (t == 1440 || t == 2880)
                set(18, true, false);
            else if (t == 2002)
                set(26, false, true);
            else if (t == 4004)
                set(26, true, true);
        } else if (!t) {
            return g;
        }
    } else if (s == 512) {
        g.mbMFM = true;
        if (t <= 320)
            set(8, false, false);
        else if (t <= 360)
            set(9, false, false);
        else if (t <= 1440)
            set(9, true, false);
        else if (t <= 2400)
            set(15, true, true);
        else if (t <= 2880)
            set(18, true, true);
    } else if (!t) {
        return g;
    }

    const uint32 perTrack = g.mSectorsPerTrack;
    // Rounds up so that a partly filled last track counts. The sum is 64 bits wide because in the
    // one-track fallback perTrack equals t, and nearly 2t could overflow 32 bits.
    uint8 tracks = perTrack ? (uint8)(((uint64)t + perTrack - 1) / perTrack) : 0;
    if (twoSides) {
        // Rounds up again: 400 sectors of 512 bytes at 9 per track need 45 tracks, hence 23 per
        // side. The total stays 400 although that layout has room for 414.
        tracks = (uint8)((tracks + 1) / 2);
        g.mSideCount = 2;
    }
    g.mTrackCount = tracks;
    return g;
}

void QVDiskConvertGeometryToPERCOM(uint8 percom[12], const QVDiskGeometryInfo& geometry) {
    percom[0] = geometry.mTrackCount;
    percom[1] = 1;  // step rate
    // Two-byte values go high byte first: 26 sectors per track become 0, 26, and a sector size of
    // 256 becomes 1, 0.
    percom[2] = (uint8)(geometry.mSectorsPerTrack >> 8);
    percom[3] = (uint8)geometry.mSectorsPerTrack;
    // Stored as sides minus one, so a single-sided disk has 0 here.
    percom[4] = (uint8)(geometry.mSideCount - 1);
    percom[5] = geometry.mbMFM ? 4 : 0;
    percom[6] = (uint8)(geometry.mSectorSize >> 8);
    percom[7] = (uint8)geometry.mSectorSize;
    percom[8] = 0xFF;  // drive present
    percom[9] = 0;
    percom[10] = 0;
    percom[11] = 0;
}

void QVDiskConvertPERCOMToGeometry(QVDiskGeometryInfo& geometry, const uint8 percom[12]) {
    geometry.mTrackCount = percom[0];
    geometry.mSectorSize = (uint16)(percom[6] * 256 + percom[7]);
    geometry.mSectorsPerTrack = (uint32)percom[2] * 256 + percom[3];
    geometry.mSideCount = (uint8)(percom[4] + 1);
    geometry.mbMFM = (percom[5] & 4) != 0;
    // The block has no field for boot sectors, so the count is inferred from the sector size just
    // decoded.
    geometry.mBootSectorCount = geometry.mSectorSize < 512 ? 3 : 0;
    // Needs the fields set above. It counts full tracks, so a total that did not fill its last
    // track comes back larger. Even 255 sides × 255 tracks × 65,535 sectors fits in 32 bits.
    geometry.mTotalSectorCount = (uint32)geometry.mSideCount * geometry.mTrackCount * geometry.mSectorsPerTrack;
}

QVDiskInterleave QVDiskGetDefaultInterleave(const QVDiskGeometryInfo& geometry) {
    if (geometry.mSectorSize >= 512)
        return kQVDiskInterleave_1_1;
    // Tested before the plain 256-byte case, which would otherwise also catch high-density disks
    // with that sector size.
    if (geometry.mbHighDensity)
        return geometry.mSectorSize < 256 ? kQVDiskInterleave_SD26_14_1 : kQVDiskInterleave_DD26_23_1;
    if (geometry.mSectorSize >= 256)
        return kQVDiskInterleave_DD_15_1;
    // Reached only with sectors below 256 bytes and no high density, such as the 1,040-sector disk
    // with 26 per track.
    if (geometry.mSectorsPerTrack >= 26)
        return kQVDiskInterleave_ED_13_1;
    return kQVDiskInterleave_SD_9_1;
}

kqfunction<float(uint32)> QVDiskGetInterleaveFn(QVDiskInterleave interleave, const QVDiskGeometryInfo& geometry) {
    if (interleave == kQVDiskInterleave_Default)
        interleave = QVDiskGetDefaultInterleave(geometry);

    // The range test must precede the table access. Rows without slots, and values beyond the
    // table, get evenly spaced sectors.
    if (interleave >= 16 || !kPatterns[interleave].mpSlots) {
        const uint32 n = geometry.mSectorsPerTrack;
        // A geometry without sectors per track has no track to place sectors on.
        if (!n)
            return [](uint32) { return 0.0f; };
        const float inv = 1.0f / (float)n;
        // With 18 sectors per track, index 20 is the third sector of the second track: 20 % 18 =
        // 2, at 2/18 of a turn.
        return [n, inv](uint32 index) { return (float)(index % n) * inv; };
    }

    const InterleavePattern& p = kPatterns[interleave];
    // Captures values and a pointer to a constant array, so the function may outlive the geometry.
    // The track length comes from the pattern, not the geometry: in the 12:1 pattern index 19
    // gives 19 % 18 = 1, slot 13, position 13 × 0.0531456 ≈ 0.691.
    return [slots = p.mpSlots, count = p.mSlotCount, step = p.mStep](uint32 index) {
        return (float)slots[index % count] * step;
    };
}
