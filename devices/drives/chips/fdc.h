// The floppy disk controller of the full-emulation drives and floppy boards: a WD179x/WD27xx/
// WD177x-family chip working on the physical sectors of a disk image (copies with their FDC
// status, rotational position and weak data).
//
// Registers (address AND 3): 0 status (read) / command (write), 1 track, 2 sector, 3 data.
// Commands: type I restore, seek, step, step in, step out (update flag, verify flag, step rate);
// type II read and write sector (multiple records, settle delay, side compare, deleted mark);
// type III read address, read track, write track; type IV force interrupt with its four
// conditions. Reading the data register clears the data request, reading the status register
// clears the interrupt request.
//
// Time runs on the scheduler the owner gives, at the scheduler's tick rate (SetRate, taken again
// at each reset and command). The disk
// turns at the given rpm while the owner keeps the spindle running; index pulses come from that
// rotation (automatic), from the owner (OnIndexPulse) or not at all. The head position belongs
// to the owner: a step pulse calls the step notification, and the owner answers with
// SetCurrentTrack. Byte times are 1 / (15,625 FM or 31,250 MFM bytes per second / clock
// factor), halved when the doubled rate is on; step, settle and spin-up times scale the same
// way. An idle controller schedules nothing unless index pulses must be counted.
#pragma once

#include <base/function.h>
#include <base/types.h>
#include <core/consoleoutput.h>
#include <core/scheduler.h>

#include <optional>
#include <vector>

class IQVDiskImage;
class QVDiskInterface;

// The family member on the board. Other values act as the 2793.
enum QVFDCType : uint8 {
    // 1450XLD: motor line and density input from the board, READY input, side compare.
    kQVFDCType_2793 = 2,
    // Black Box floppy board: own motor-on output with spin-up, 6/12/2/3 ms step rates, no
    // READY input (status bit 7 shows the motor), density input from the board.
    kQVFDCType_1772 = 3,
};

// How the first sectors of a double-density image (stored at 128 bytes) look on the disk.
enum QVFDCBootSectorMode : uint8 {
    kQVFDCBootSectorMode_Short = 0,  // 128-byte sectors (length code 0)
    kQVFDCBootSectorMode_Full = 1,   // full-size sectors: the 128 bytes, then zeros
};

// Which logical tracks of the image the second side holds, for a per-side track count N:
// side 0 cylinder c is logical track c; side 1 cylinder c is
enum QVFDCSideMapping : uint8 {
    kQVFDCSideMapping_XF551 = 0,    // 2N - 1 - c (the second side runs back from the last track)
    kQVFDCSideMapping_Percom = 1,   // N + c
    kQVFDCSideMapping_1450XLD = 2,  // N + c
    kQVFDCSideMapping_ATR8000 = 3,  // side 0 cylinder c is 2c, side 1 cylinder c is 2c + 1
};

class QVFDCEmulator final : public IQVSchedulerCallback {
public:
    // The interface id a device answers with its controller ('FDC ').
    static constexpr uint32 kTypeID = 0x46444320;

    QVFDCEmulator();
    ~QVFDCEmulator();

    QVFDCEmulator(const QVFDCEmulator&) = delete;
    QVFDCEmulator& operator=(const QVFDCEmulator&) = delete;

    void Init(QVScheduler* scheduler, float rpm, float clockFactor, QVFDCType type);
    // Cancels every event and forgets the scheduler, the image and the slot.
    void Shutdown();
    // Ends any command, clears the registers (sector 1), the requests and the interrupt
    // conditions, and turns a 1772's motor off.
    void Reset();

    void SetSpeeds(float rpm, float clockFactor, bool doubledRate);
    void SetSide(bool side1);
    void SetDensity(bool mfm);
    void SetAutoIndexPulse(bool enabled) { SetAutoIndexPulse(enabled, false); }
    // withoutDisk: the pulses come with no disk in the drive too.
    void SetAutoIndexPulse(bool enabled, bool withoutDisk);
    // The external index input; its rising edge is an index pulse.
    void OnIndexPulse(bool level);
    // ready: the drive's READY line (ignored by the 1772).
    void SetDiskImage(IQVDiskImage* image, bool ready);
    // The slot: its write-protect state and the write-back of changed sectors.
    void SetDiskInterface(QVDiskInterface* slot);
    // When set, replaces the slot's write-protect state.
    void SetWriteProtectOverride(std::optional<bool> writeProtected);
    // The spindle: the disk turns (and automatic index pulses come) only while it runs.
    void SetMotorRunning(bool running);
    void SetDDBootSectorMode(QVFDCBootSectorMode mode);
    void SetSideMapping(QVFDCSideMapping mode, uint32 trackCount);
    // Where the owner's head is; odd half-tracks hold no data.
    void SetCurrentTrack(uint32 halfTrack, bool onTrack0);
    // Off: a sector is found as soon as it is looked for, with no rotational wait.
    void SetAccurateTimingEnabled(bool enabled);

    uint8 ReadByte(uint8 address);
    void WriteByte(uint8 address, uint8 value);
    uint8 DebugReadByte(uint8 address) const;

    // Step pulses (true: inward) and the 1772's motor-on output.
    void SetOnStep(kqfunction<void(bool)> fn) { mOnStep = std::move(fn); }
    void SetOnMotorChange(kqfunction<void(bool)> fn) { mOnMotorChange = std::move(fn); }
    // Called when INTRQ changes.
    void SetOnIrqChange(kqfunction<void(bool)> fn) { mOnIrqChange = std::move(fn); }

    bool GetIrqStatus() const { return mbIrq; }
    bool GetReadDrqStatus() const { return mbDrqRead; }
    bool GetWriteDrqStatus() const { return mbDrqWrite; }
    bool GetDrqStatus() const { return mbDrqRead || mbDrqWrite; }
    bool IsMotorOn() const { return mbMotorOut; }
    bool GetIndexLevel() const;

    void DumpStatus(QVConsoleOutput& out) const;

    void OnScheduledEvent(uint32 id) override;

private:
    enum State : uint8 {
        kState_Idle,
        kState_SpinUp,      // 1772: waiting for six index pulses
        kState_Step,        // type I: the next step or the end of stepping
        kState_Settle,      // settle delay before a verify or a sector search
        kState_Search,      // waiting for a matching ID field
        kState_ReadData,    // the next byte of a sector, an ID field or a track
        kState_ReadEnd,     // the CRC of a sector has passed
        kState_WriteStart,  // the ID field has passed: the first byte is asked for
        kState_WriteGate,   // the write gate: the first byte must be there
        kState_WriteData,   // the next byte to write
        kState_WriteEnd,    // the CRC of a written sector has passed
        kState_TrackIndex,  // read or write track: waiting for the index pulse
    };

    // An ID field on the current track as the head sees it.
    struct IdField {
        uint32 mPhysicalSector;
        uint32 mVirtualSector;
        float mRotPos;
        uint8 mTrack, mSide, mSector, mLengthCode;
        uint8 mFDCStatus;
        sint16 mWeakDataOffset;
        uint32 mSize;        // bytes in the data field
        uint32 mStoredSize;  // bytes the image keeps for the copy
    };

    static constexpr uint32 kEventState = 1;
    static constexpr uint32 kEventIndex = 2;

    bool Is1772() const { return mType == kQVFDCType_1772; }
    uint32 Now() const { return mpScheduler ? mpScheduler->GetTick() : 0; }

    // Rotation, in revolutions since an anchor.
    double GetRevolutions(uint32 tick) const;
    void AnchorRotation();
    bool IsAutoIndexActive() const;
    bool NeedIndexEvents() const;
    void UpdateIndexEvent();
    void OnIndexEdge();

    void UpdateTimings();
    void RefreshRate();
    uint32 MsToTicks(double ms) const;
    void ScheduleState(State state, uint32 ticks);
    // At mTransferTick + mTransferBase + bytes byte times.
    void ScheduleTransfer(State state, double bytes);

    void SetIrq(bool irq);
    void StartCommand(uint8 value);
    void ForceInterrupt(uint8 value);
    void EndCommand(uint8 statusBits);
    void RunState();

    void StepNext();
    void EndStepping();
    void AfterSettle();
    void BeginSearch();
    void ContinueSearch();
    bool FindNextId(IdField& id, double& arrival, bool anyId);
    void CollectIds(std::vector<IdField>& ids) const;
    // The virtual sector behind a sector number on the head's cylinder and side, or -1.
    sint32 MapSector(uint32 cylinder, bool side1, uint32 sector) const;
    bool GetCylinder(uint32& cylinder) const;
    bool IsWriteProtected() const;
    bool IsReady() const;
    uint8 ComputeStatus() const;

    void BeginRead(const IdField& id, double arrival);
    void BeginReadAddress(const IdField& id, double arrival);
    void BeginReadTrack();
    void BuildTrack();
    void DeliverByte();
    void FinishRead();
    void BeginWrite(const IdField& id, double arrival);
    void TakeWriteByte();
    void FinishWrite();
    void FinishWriteTrack();
    uint32 GetTrackBytes() const;
    uint8 NextRandom();

    QVScheduler* mpScheduler = nullptr;
    QVEvent* mpStateEvent = nullptr;
    QVEvent* mpIndexEvent = nullptr;
    QVFDCType mType = kQVFDCType_2793;

    // Registers.
    uint8 mCommand = 0;
    uint8 mTrack = 0;
    uint8 mSector = 1;
    uint8 mData = 0;
    uint8 mStatus = 0;       // error bits of the last command, busy
    bool mbTypeIStatus = true;
    bool mbIrq = false;
    bool mbIrqLatched = false;  // force interrupt with I3: cleared only by $D0
    bool mbDrqRead = false;
    bool mbDrqWrite = false;
    uint8 mForceConditions = 0;
    bool mbHeadLoaded = false;
    bool mbSpinUpDone = false;
    bool mbMotorOut = false;
    uint32 mMotorIdleIndexCount = 0;

    State mState = kState_Idle;
    uint32 mIndexCount = 0;
    uint32 mStepCount = 0;
    bool mbStepInward = false;

    // Drive.
    IQVDiskImage* mpImage = nullptr;
    QVDiskInterface* mpSlot = nullptr;
    std::optional<bool> mWriteProtectOverride;
    bool mbReady = false;
    bool mbSpinning = false;
    bool mbAutoIndex = false;
    bool mbAutoIndexWithoutDisk = false;
    bool mbExternalIndex = false;
    bool mbSide1 = false;
    bool mbMFM = false;
    bool mbAccurateTiming = true;
    uint32 mHalfTrack = 0;
    bool mbTrack0 = true;
    QVFDCBootSectorMode mBootSectorMode = kQVFDCBootSectorMode_Short;
    QVFDCSideMapping mSideMapping = kQVFDCSideMapping_XF551;
    uint32 mMappedTracks = 40;

    // Speeds.
    float mRpm = 300.0f;
    float mClockFactor = 1.0f;
    bool mbDoubledRate = false;
    uint32 mRateNumerator = 0;
    uint32 mRateDenominator = 0;
    double mTicksPerSecond = 1.0;
    double mRevolutionTicks = 1.0;
    double mByteTicks = 1.0;
    double mTimeScale = 1.0;  // clock factor, halved at the doubled rate

    uint32 mRotAnchorTick = 0;
    double mRotAnchorRevs = 0.0;
    double mNextIndexRev = 0.0;

    // The transfer in progress.
    IdField mId{};
    std::vector<uint8> mBuffer;
    uint32 mBufferPos = 0;
    uint32 mBufferLen = 0;
    uint32 mTransferTick = 0;    // byte times count from here
    double mTransferBase = 0.0;  // ticks from mTransferTick to the start of the field
    uint8 mEndStatus = 0;  // status bits the transfer ends with
    double mFirstOffset = 0.0;  // byte times from the field start to the first byte
    double mTailBytes = 0.0;    // byte times from the last byte to the end
    bool mbTransferValid = false;  // mId still names a copy of the current image
    uint32 mRandom = 0x2545F491;

    kqfunction<void(bool)> mOnStep;
    kqfunction<void(bool)> mOnMotorChange;
    kqfunction<void(bool)> mOnIrqChange;
};
