// The high-level disk drive of one slot (D1: to D15:): answers disk commands on the serial bus
// without running drive firmware, with the reply timing of the chosen drive model, a model of
// the spinning disk (rotational position, motor, head steps, retries, phantom and weak
// sectors, drive sounds) and the extras of the Happy and Indus GT drives.
//
// diskemulator.cpp: lifecycle, command acceptance and dispatch, the reply primitives;
// diskemulatorrotation.cpp: motor, rotation, seek and locate, sounds;
// diskemulatorcommands.cpp: status, read, write, format, PERCOM;
// diskemulatorhappy.cpp: Happy and Indus GT commands;
// diskemulatorstate.cpp: save state and fingerprint.
#pragma once

#include <base/refcount.h>
#include <base/types.h>
#include <base/vector.h>
#include <core/devicesio.h>
#include <core/logchannel.h>
#include <core/scheduler.h>
#include <sio/disk.h>
#include <sio/diskprofile.h>

class IQVAudioSoundGroup;
class IQVObjectState;
class IQVSyncAudioSamplePlayer;
class QVDiskRotationTracer;

extern QVLogChannel g_QVLCDisk;
extern QVLogChannel g_QVLCDiskCmd;
extern QVLogChannel g_QVLCDiskXfer;

// Where finished commands go while a trace runs: one closed event per command, from the release
// of the command line to the end of the reply. letter is the command's active letter ('R' for a
// sector read), sector its auxiliary word.
class IQVDiskCommandTraceOutput {
public:
    virtual void AddCommandEvent(uint64 start, uint64 end, uint8 command, uint8 letter, uint32 sector) = 0;

protected:
    ~IQVDiskCommandTraceOutput() = default;
};

class QVDiskEmulator final : public IQVDeviceSIO, public IQVSchedulerCallback, public IQVDiskInterfaceClient {
public:
    static constexpr uint32 kBufferSize = 8208;
    static constexpr uint32 kHappyRAMSize = 8192;

    QVDiskEmulator();
    ~QVDiskEmulator();

    QVDiskEmulator(const QVDiskEmulator&) = delete;
    QVDiskEmulator& operator=(const QVDiskEmulator&) = delete;

    // ---- lifecycle (diskemulator.cpp) ---------------------------------------------------------
    void InitSIO(IQVDeviceSIOManager* manager) override;
    // samplePlayer may be null (no drive sounds).
    void Init(uint32 unit, QVDiskInterface* disk, QVScheduler* fast, QVScheduler* slow,
              IQVSyncAudioSamplePlayer* samplePlayer);
    void Shutdown();
    void Reset();
    void SetEnabled(bool enable);
    bool IsEnabled() const { return mbEnabled; }
    QVDiskEmulationMode GetEmulationMode() const { return mEmulationMode; }
    void SetEmulationMode(QVDiskEmulationMode mode);
    void Rename(uint32 unit) { mUnit = unit; }
    uint32 GetUnit() const { return mUnit; }
    void AbortCommand();
    void ComputeSupportedProfile();
    void DetectDensity();
    const QVDiskProfile& GetProfile() const { return *mpProfile; }

    // ---- inspection ---------------------------------------------------------------------------
    bool IsMotorRunning() const { return mpMotorOffEvent != nullptr; }
    bool IsCommandActive() const { return mbCommandActive; }
    uint8 GetFDCStatus() const { return mFDCStatus; }
    sint32 GetCurrentTrack() const { return mCurrentTrack; }
    uint32 GetRotationCount() const { return mRotationCount; }
    // Cycles after the index now, as if the motor had turned since the last update.
    uint32 GetUpdatedRotationalCounter() const;
    // The position at the last update (it stands while the motor is off).
    uint32 GetRotationalPosition() const { return mRotationalPosition % Revolution(); }
    const uint8* GetPERCOMBlock() const { return mPERCOM; }
    bool IsTrackBufferingEnabled() const { return mbTrackBuffering; }
    const uint8* GetHappyRAM() const { return mHappyRAM.data(); }
    uint32 GetCyclesPerBit() const { return mCyclesPerBit; }
    uint32 GetCyclesPerByte() const { return mCyclesPerByte; }

    // ---- phantom sectors (diskemulatorrotation.cpp) -------------------------------------------
    // sector is 1-based; -1 clears. False when the sector or copy does not exist.
    bool SetForcedPhantomSector(uint32 sector, uint32 phantomIndex, sint8 value);
    sint8 GetForcedPhantomSector(uint32 sector, uint32 phantomIndex) const;

    // ---- save state, fingerprint, tracing (diskemulatorstate.cpp) -----------------------------
    void SaveState(IQVObjectState** out) const;
    // Throws QVSerializationCastException for another record and QVInvalidSaveStateException for
    // one the drive could never have written.
    void LoadState(const IQVObjectState& state);
    uint32 GetNetplayDeterminismFingerprint() const;
    // Null stops. The output must stay until then.
    void SetCommandTraceOutput(IQVDiskCommandTraceOutput* output) { mpCommandTrace = output; }
    // Null stops; the tracer is the caller's and must stay until then.
    void SetRotationTracer(QVDiskRotationTracer* tracer);

    // ---- IQVDeviceSIO -------------------------------------------------------------------------
    QVSIOCommandReply OnSerialBeginCommand(const QVDeviceSIOCommand& cmd) override;
    void OnSerialAbortCommand() override;
    void OnSerialReceiveComplete(uint32 id, const void* data, uint32 len, bool checksumOK) override;
    void OnSerialFence(uint32 id) override;
    QVSIOCommandReply OnSerialAccelCommand(const QVDeviceSIORequest& request) override;

    // ---- IQVSchedulerCallback -----------------------------------------------------------------
    void OnScheduledEvent(uint32 id) override;

    // ---- IQVDiskInterfaceClient ---------------------------------------------------------------
    void OnDiskChanging() override;
    void OnDiskChanged(bool mediaRemoved) override;
    void OnWriteModeChanged() override;
    void OnTimingModeChanged() override;
    void OnAudioModeChanged() override;
    bool IsImageSupported(const IQVDiskImage&) const override { return true; }

private:
    friend struct QVDiskEmulatorStateAccess;
    static constexpr uint32 kEndFence = 0xFFFFFFFF;
    static constexpr uint32 kMotorOffEvent = 1;

    // ---- dispatch and replies (diskemulator.cpp) ----------------------------------------------
    void ProcessCommand();
    void ProcessUnsupportedCommand();
    void EndCommand();
    void WaitForFence(uint32 id);
    void FoldAccelSkew();
    void SetRate(uint32 cyclesPerBit, uint32 cyclesPerByte);
    void SetSpeedByCommandFrame();
    void SetSpeedByTransfer();
    bool IsHappyHighSpeedLetter() const;
    void BeginTransferACKCmd();
    void BeginTransferACK();
    void BeginTransferComplete();
    void BeginTransferError();
    void BeginTransferNAKCommand();
    void BeginTransferNAKData();
    void SendResult(bool success, uint32 length);
    void Send(uint32 length);
    void BeginReceive(uint32 length);
    void WarpOrDelay(uint32 cycles, uint32 maximum);
    void WarpOrDelayFromStopBit(uint32 cycles);
    void QueueDelay(uint32 cycles);

    // ---- rotation, motor, seek (diskemulatorrotation.cpp) -------------------------------------
    void UpdateRotationalCounter();
    void WarpRotation(uint32 cycles);
    void SetRotationalPosition(uint32 position);
    void RandomizeRotation();
    bool TurnOnMotor(uint32 soundDelay);
    void TurnOffMotor();
    void ExtendMotorTimeoutBy(uint32 cycles);
    void SetMotorEvent();
    void ArmMotorEventIn(uint32 cycles);
    uint32 GetCyclesToReadSector(uint32 requestedSize, uint32 copySize) const;
    // Runs seek (state 10) and locate (11, 13-16); false for any other state.
    bool ProcessSeekAndLocate(bool write);
    void ProcessSeek(bool write);
    void ProcessLocate(bool write);
    void PlaySeekSound(uint32 start, uint32 steps, bool bump, uint32 bumpStart);
    void PlayStepSoundAt(uint32 delay, uint32 sample, float volume);
    void InitSectorInfoArrays();
    void AdvancePhantomCounter(uint32 sector, uint32 copyCount);
    // The physical sector of a copy; -1 when the sector or copy does not exist.
    sint32 FindPhysicalCopy(uint32 sector, uint32 phantomIndex) const;
    void ScrambleWeakBits(uint8* p, uint32 n);
    void ReadGeometry();
    uint32 GetTrackOfSector(uint32 sector) const;
    uint32 GetSeekTime(uint32 steps) const;

    // ---- commands (diskemulatorcommands.cpp) --------------------------------------------------
    void ProcessCommandStatus();
    void ProcessCommandRead();
    void ProcessCommandReadLocated();
    void ProcessCommandWrite();
    void ProcessCommandWriteLocated();
    void ProcessCommandFormat();
    void ProcessCommandFormatWrite();
    void ProcessCommandReadPERCOM();
    void ProcessCommandWritePERCOM();
    void ProcessCommandGetHighSpeedIndex();
    bool SetPERCOMData(const uint8* block);
    void ComputePERCOMBlockFromGeometry();
    void SetDensityFromPERCOM();
    void LogReadSector() const;
    const char* GetSectorErrorSuffix(const QVDiskPhysicalSectorInfo& info) const;

    // ---- Happy and Indus GT (diskemulatorhappy.cpp) -------------------------------------------
    bool IsHappyRAMSector(bool write) const;
    void ProcessHappyRAMRead();
    void ProcessHappyRAMWrite();
    void ProcessHappyRAMWriteData();
    void ProcessCommandHappyConfig();
    void ProcessCommandHappyQuiet();
    void ProcessCommandHappyRAMTest();
    void ProcessCommandHappyHeadPosition();
    void ProcessCommandHappyRPMTest();
    void ProcessCommandIndusExecute();

    bool IsMode(QVDiskEmulationMode mode) const { return mEmulationMode == mode; }
    uint32 Now() const { return mpFastScheduler->GetTick(); }
    uint32 Revolution() const { return mpProfile->mCyclesPerDiskRotation; }
    IQVDiskImage* GetImage() const { return mpDiskInterface ? mpDiskInterface->GetDiskImage() : nullptr; }

    // Services.
    IQVDeviceSIOManager* mpSIOManager = nullptr;
    kqrefptr<IQVDeviceSIOInterface> mpSIO;
    QVScheduler* mpFastScheduler = nullptr;
    QVScheduler* mpSlowScheduler = nullptr;
    IQVSyncAudioSamplePlayer* mpSamplePlayer = nullptr;
    kqrefptr<IQVAudioSoundGroup> mpSpindleGroup;
    kqrefptr<IQVAudioSoundGroup> mpStepGroup;
    QVDiskInterface* mpDiskInterface = nullptr;
    IQVDiskCommandTraceOutput* mpCommandTrace = nullptr;
    QVDiskRotationTracer* mpRotationTracer = nullptr;

    uint32 mUnit = 0;
    bool mbEnabled = false;
    bool mbDriveSounds = false;
    bool mbAccurateSectorTiming = false;
    bool mbWriteEnabled = false;
    bool mbFormatAllowed = false;
    bool mbFrameHighSpeed = false;
    bool mbTransferHighSpeed = false;
    bool mbWaitingForFence = false;
    bool mbCommandActive = false;
    bool mbDataReceived = false;

    QVDiskEmulationMode mEmulationMode = kQVDiskEmulationMode_Generic;
    const QVDiskProfile* mpProfile;

    // Active command.
    uint8 mDeviceId = 0;
    uint8 mCommand = 0;
    uint8 mActiveCommand = 0;
    uint8 mCommandLetter = 0;  // the letter the command began with, for the trace
    uint32 mCommandState = 0;
    uint32 mSector = 0;
    uint32 mCommandStartTime = 0;
    float mRotationAtCommandStart = 0;
    uint32 mLastSectorShown = 0;

    uint32 mCyclesPerBit = 1;
    uint32 mCyclesPerByte = 1;
    uint32 mLastTransferLength = 0;
    uint32 mLastAccelTimeSkew = 0;

    bool mbErrorFlag = false;
    uint8 mFDCStatus = 0xDF;

    // Geometry of the mounted image.
    uint32 mTrackCount = 0;
    uint32 mSideCount = 0;
    uint32 mSectorsPerTrack = 0;
    bool mbMFM = false;
    bool mbHighDensity = false;
    uint32 mSectorSize = 128;
    uint32 mBootSectorCount = 0;
    uint32 mVirtualSectorCount = 0;
    bool mbPreciseTiming = false;
    uint8 mPERCOM[12] = {};

    // Rotation and head.
    uint32 mRotationalPosition = 0;
    uint32 mRotationCount = 0;
    uint32 mLastRotationUpdate = 0;
    sint32 mCurrentTrack = 0;
    sint32 mBufferedTrack = -1;
    uint32 mLastReadSector = 0;
    bool mbTrackBuffering = true;
    bool mbBuffered = false;
    bool mbBufferedReadTrack = false;
    bool mbBufferedReadError = false;
    bool mbBufferedWriteTrack = false;
    uint32 mMotorOffDeadline = 0;
    QVEvent* mpMotorOffEvent = nullptr;
    sint32 mCurrentPhysSector = -1;
    uint32 mLocatedPosition = 0;
    uint32 mSearchStartPosition = 0;
    float mRotationAtSearchStart = 0;
    uint32 mLocateExtra = 0;
    uint32 mWeakBitState = 1;
    kqfastvector<sint8> mForcedPhantoms;      // per physical sector
    kqfastvector<uint32> mPhantomCounters;    // per virtual sector

    // Happy RAM flag, or the Indus GT upload state.
    uint8 mHappyState = 0;

    kqfastvector<uint8> mSendBuffer;
    kqfastvector<uint8> mReceiveBuffer;
    kqfastvector<uint8> mHappyRAM;
};
