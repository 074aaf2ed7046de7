// The vocabulary every disk image shares: the geometry record, the physical and virtual
// sector records, the image format, timing, edit-event and interleave enumerations, and the
// free functions that derive a default geometry, convert it to and from a PERCOM block and
// place sectors on a track by an interleave pattern.
//
// A disk is addressed by virtual sectors (index 0 is sector 1). Each is backed by zero or more
// physical sectors: none means the sector is missing, several are phantom copies, as
// copy-protected disks have.
#pragma once

#include <base/function.h>
#include <base/types.h>

struct QVDiskGeometryInfo {
    uint16 mSectorSize;
    // Leading sectors that hold 128 bytes whatever the sector size.
    uint8 mBootSectorCount;
    uint32 mTotalSectorCount;
    uint8 mTrackCount;  // per side
    uint32 mSectorsPerTrack;
    uint8 mSideCount;
    bool mbMFM;
    bool mbHighDensity;
};

struct QVDiskPhysicalSectorInfo {
    uint32 mOffset;  // of the stored data in the image's data buffer
    sint32 mDiskOffset;  // in the image file; -1 when the sector has no place there
    uint16 mImageSize;  // bytes stored; may be below the physical size, or 0
    uint16 mPhysicalSize;  // size on the medium
    bool mbDirty;
    bool mbMFM;
    float mRotPos;  // fraction of a revolution from the index hole
    uint8 mFDCStatus;  // inverted: 0xFF means no error
    sint16 mWeakDataOffset;  // -1: no weak data; else where unstable data begins
};

struct QVDiskVirtualSectorInfo {
    uint32 mStartPhysSector;
    uint32 mNumPhysSectors;
};

enum QVDiskImageFormat : uint8 {
    kQVDiskImageFormat_None = 0,  // no savable source (new disk, archive contents)
    kQVDiskImageFormat_ATR = 1,
    kQVDiskImageFormat_XFD = 2,
    kQVDiskImageFormat_P2 = 3,
    kQVDiskImageFormat_P3 = 4,
    kQVDiskImageFormat_ATX = 5,
    kQVDiskImageFormat_DCM = 6,
};

enum QVDiskTimingMode : uint8 {
    kQVDiskTimingMode_Default = 0,
    kQVDiskTimingMode_Measured = 1,  // rotational positions come from the file
    kQVDiskTimingMode_PhantomOrder = 2,  // phantom copies carry no positions
};

// Passed to edit handlers with the virtual and the physical sector index.
enum QVDiskEditEvent : uint8 {
    kQVDiskEditEvent_PhysicalSectorAdded = 0,
    kQVDiskEditEvent_PhysicalSectorRemoving = 1,
};

enum QVDiskInterleave : uint8 {
    kQVDiskInterleave_Default = 0,
    kQVDiskInterleave_1_1,
    kQVDiskInterleave_SD_12_1,
    kQVDiskInterleave_SD_9_1,
    kQVDiskInterleave_SD_9_1_REV,
    kQVDiskInterleave_SD_5_1,
    kQVDiskInterleave_SD_4_1,
    kQVDiskInterleave_SD_2_1,
    kQVDiskInterleave_ED_13_1,
    kQVDiskInterleave_ED_12_1,
    kQVDiskInterleave_DD_16_1,
    kQVDiskInterleave_DD_15_1,
    kQVDiskInterleave_DD_9_1,
    kQVDiskInterleave_DD_7_1,
    kQVDiskInterleave_SD26_14_1,
    kQVDiskInterleave_DD26_23_1,
};

// The disk manager's labels of values 0 to 13; null for the others.
const char* QVDiskGetInterleaveLabel(QVDiskInterleave interleave);

QVDiskGeometryInfo QVDiskCreateDefaultGeometry(uint32 totalSectors, uint32 sectorSize, uint32 bootSectorCount);

void QVDiskConvertGeometryToPERCOM(uint8 percom[12], const QVDiskGeometryInfo& geometry);
// Leaves the high-density flag of the record as it was: PERCOM does not carry it.
void QVDiskConvertPERCOMToGeometry(QVDiskGeometryInfo& geometry, const uint8 percom[12]);

QVDiskInterleave QVDiskGetDefaultInterleave(const QVDiskGeometryInfo& geometry);

// Maps a virtual sector index (over the whole disk) to a rotational position.
kqfunction<float(uint32)> QVDiskGetInterleaveFn(QVDiskInterleave interleave, const QVDiskGeometryInfo& geometry);
