// Drive models as constant records: which commands and serial rates a model accepts and how long
// each part of its work takes. The high-level drive keeps a pointer to the row of its mode.
// Times are machine cycles; the byte/bit pairs are what goes to the serial interface's
// SetTransferRate as cycles per bit and per byte.
#pragma once

#include <base/types.h>

class IQVDeviceSIOInterface;
struct QVEnumLookupTable;

enum QVDiskEmulationMode : uint8 {
    kQVDiskEmulationMode_Generic = 0,
    kQVDiskEmulationMode_FastestPossible = 1,
    kQVDiskEmulationMode_810 = 2,
    kQVDiskEmulationMode_1050 = 3,
    kQVDiskEmulationMode_XF551 = 4,
    kQVDiskEmulationMode_USDoubler = 5,
    kQVDiskEmulationMode_Speedy1050 = 6,
    kQVDiskEmulationMode_IndusGT = 7,
    kQVDiskEmulationMode_Happy1050 = 8,
    kQVDiskEmulationMode_1050Turbo = 9,
    kQVDiskEmulationMode_Generic57600 = 10,
    kQVDiskEmulationMode_Happy810 = 11,
};

constexpr uint32 kQVDiskEmulationModeCount = 12;

struct QVDiskProfile {
    // Status bit 7 follows the disk and reads of an empty drive fail at once.
    bool mbReportsMissingDisk;
    // Commands with bit 7 set (high-speed variants).
    bool mbSupportsCmdHighSpeed;
    // Command frames above the standard rate, within [mHighSpeedCmdFrameRateLo, Hi].
    bool mbSupportsCmdFrameHighSpeed;
    bool mbSupportsCmdPERCOM;
    bool mbSupportsCmdFormatSkewed;  // $66/$E6
    bool mbSupportsCmdFormatBoot;  // $A3
    bool mbSupportsCmdGetHighSpeedIndex;  // $3F
    uint8 mHighSpeedIndex;  // the POKEY divisor $3F returns
    uint8 mHighSpeedCmdFrameRateLo;
    uint8 mHighSpeedCmdFrameRateHi;

    uint32 mCyclesPerSIOByte;
    uint32 mCyclesPerSIOBit;
    uint32 mCyclesPerSIOByteHighSpeedFrame;
    uint32 mCyclesPerSIOBitHighSpeedFrame;
    uint32 mCyclesPerSIOByteHighSpeedData;
    uint32 mCyclesPerSIOBitHighSpeedData;

    uint32 mCyclesToACKSent;
    uint32 mCyclesToNAKFromFrameEnd;
    uint32 mCyclesToNAKFromDeassert;
    uint32 mCyclesPerDiskRotation;
    uint32 mCyclesPerTrackStep;
    uint32 mCyclesForHeadSettle;
    uint32 mCyclesSectorOverhead;
    // Delay between Complete/Error and the data frame: base + ((length * factor + 128) >> 8).
    uint32 mCyclesCEToDataFrameBase;
    uint32 mCyclesCEToDataFramePerByte;
    uint32 mCyclesCEToDataFrameHighSpeedDataBase;
    uint32 mCyclesCEToDataFrameHighSpeedDataPerByte;
    uint32 mCyclesCEToDataFrameHighSpeedFrameBase;
    uint32 mCyclesCEToDataFrameHighSpeedFramePerByte;
    uint32 mCyclesToStatusComplete;
    uint32 mCyclesToPERCOMReadComplete;
    uint32 mCyclesToMotorOff;
    // 0: no time-out.
    uint32 mReceiveByteTimeout;
    uint32 mReceiveFrameTimeout;

    bool mb1050StepSound;
    bool mb1050Retries;
    uint8 mExtraInwardSteps;
    bool mbUseLargerSectorSize;
    bool mbPERCOMSetsDensity;
    bool mbTrackBuffer;
    bool mbHappyBufferRule;
    bool mbSector1Unbuffered;
    bool mbCommandDeassertCheck;
    bool mbCommandInterruption;
    bool mbSpinOnDiskChange;
};

// The row of a mode; the mode must be below kQVDiskEmulationModeCount.
const QVDiskProfile& QVGetDiskProfile(QVDiskEmulationMode mode);
// The rows the Indus GT mode switches to after recognising its firmware uploads.
const QVDiskProfile& QVGetDiskProfileIndusGTSynchromesh();
const QVDiskProfile& QVGetDiskProfileIndusGTSuperSynchromesh();

enum QVDiskTransferSpeed : uint8 {
    kQVDiskTransferSpeed_Standard = 0,
    // Answering a command frame sent above the standard rate.
    kQVDiskTransferSpeed_HighSpeedFrame = 1,
    // High-speed data after a standard-rate frame (bit-7 commands).
    kQVDiskTransferSpeed_HighSpeedData = 2,
};

// Sets the interface's transfer rate to the profile's pair for the speed, zeros included.
void QVSetDiskProfileTransferRate(const QVDiskProfile& profile, QVDiskTransferSpeed speed, IQVDeviceSIOInterface& sio);

// Hands the profile's serial options to the drive's interface: the deassert check, command
// interruption, both receive time-outs (0 becomes none) and the standard transfer rate.
void QVApplyDiskProfileToSIO(const QVDiskProfile& profile, IQVDeviceSIOInterface& sio);

template<class T>
const QVEnumLookupTable& QVGetEnumLookupTable();
template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVDiskEmulationMode>();
