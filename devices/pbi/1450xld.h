// The 1450XLD's parallel-bus disk controller, "1450xldisk", answering the computer's disk
// handler itself. The handler (a 2 KB bus ROM, select bit $01) passes command frames one byte at
// a time: a write to $D110-$D113 sets the busy flag (status bit 0), which the controller clears
// once it has taken the byte; $D114-$D117 read its output register. The disk attention line
// from the 1400XL hardware starts a command. The controller serves slot D1: read (with the copy
// nearest the head and weak data), write, status and format, with the drive's timing: motor
// spin-up, head steps and settle, rotation and sector bodies. The full variants
// ("1450xldiskfull", "1450xltongdiskfull") run the board's own 8048 instead (FullEmulation,
// 1450xldfull.h): a host write only latches the byte. Emulation thread only.
#pragma once

#include <base/types.h>
#include <core/device.h>
#include <core/logchannel.h>
#include <core/scheduler.h>
#include <devices/drives/diskdriveaudioplayer.h>
#include <machine/machinedevices.h>
#include <machine/pbimanager.h>
#include <sio/disk.h>

#include <memory>

class QVFirmwareManager;
class QVMemoryLayer;
class QVMemoryManager;

extern QVLogChannel g_QVLC1450XLDisk;
extern QVLogChannel g_QVLC1450XLDiskIO;

class QV1450XLDiskDevice final
    : public QVDeviceT<IQVDeviceFirmware, IQVDeviceMemMap, IQVDeviceDiskDrive, IQV1450XLDiskDevice>,
      public IQVPBIDevice,
      public IQVSchedulerCallback,
      public IQVDiskInterfaceClient {
public:
    static constexpr uint32 kFirmwareSize = 0x800;

    // Machine cycles.
    static constexpr uint32 kRevolution = 372869;  // 288 rpm
    static constexpr uint32 kStepCycles = 5369;
    static constexpr uint32 kSettleCycles = 309630;
    static constexpr uint32 kSpinUpCycles = 178977;
    static constexpr uint32 kSectorMFM = 8018;
    static constexpr uint32 kSectorFM = 16036;
    static constexpr uint32 kMissingAccurate = 1864345;  // five revolutions
    static constexpr uint32 kMissing = 37286;
    // Scan lines.
    static constexpr uint32 kReceiveTimeout = 1569;
    static constexpr uint32 kMotorOffDelay = 80069;
    static constexpr uint32 kResetDelay = 36109;

    // The board's 8048 with its floppy disk controller.
    class FullEmulation;

    explicit QV1450XLDiskDevice(bool fullEmulation = false, bool tong = false);
    ~QV1450XLDiskDevice() override;

    void* AsInterface(uint32 id) override;
    void GetDeviceInfo(QVDeviceInfo& info) override;
    void Init() override;
    void Shutdown() override;
    void ColdReset() override;
    void WarmReset() override;

    void InitFirmware(QVFirmwareManager* firmware) override;
    bool ReloadFirmware() override;
    QVDeviceFirmwareStatus GetFirmwareStatus() const override;

    void InitMemMap(QVMemoryManager* memory) override;
    bool GetMappedRange(uint32 index, uint32& start, uint32& end) const override;

    void InitDiskDrive(IQVDiskDriveManager* manager) override;
    void SetDiskAttn(bool asserted) override;

    void GetPBIDeviceInfo(QVPBIDeviceInfo& info) const override;
    void SelectPBIDevice(bool enable) override;
    bool IsPBIOverlayActive() const override { return mbSelected; }
    uint8 ReadPBIStatus(uint8 busValue, bool debugOnly) override;

    void OnScheduledEvent(uint32 id) override;

    void OnDiskChanging() override {}
    void OnDiskChanged(bool newDisk) override;
    void OnWriteModeChanged() override {}
    void OnTimingModeChanged() override;
    void OnAudioModeChanged() override { UpdateMotorIndication(); }
    bool IsImageSupported(const IQVDiskImage& image) const override;

    uint8 GetPhase() const { return mPhase; }
    bool IsBusy() const { return mbBusy; }
    uint8 GetDriveStatus() const { return mDriveStatus; }
    uint8 GetControllerStatus() const { return mControllerStatus; }
    uint32 GetHeadTrack() const { return mHeadTrack; }
    bool IsMotorRunning() const;
    uint8 GetOutput() const { return mOutput; }
    bool IsAttentionBypassed() const { return mbAttnBypass; }
    FullEmulation* GetFullEmulation() { return mpFull.get(); }
    uint32 GetWeakState() const { return mWeakState; }
    QVDiskDriveAudioPlayer& GetAudioPlayer() { return mAudioPlayer; }

    // Machine cycles as slow-scheduler scan lines: (c + 57) / 114, at least 1.
    static uint32 CyclesToLines(uint32 cycles);
    // The weak-data generator: output and next state.
    static uint8 WeakByte(uint32& state);
    // The serial bus checksum: an 8-bit sum with end-around carry.
    static uint8 Checksum(const uint8* data, uint32 length);

private:
    enum : uint8 {
        kPhaseReset = 0,
        kPhaseIdle = 1,
        kPhaseWaitAttn = 2,
        kPhaseCommand = 3,
        kPhaseWriteData = 6,
        kPhaseWriteGood = 7,
        kPhaseWriteBad = 8,
        kPhaseOperation = 9,
        kPhaseResultGood = 10,
        kPhaseResultBad = 11,
        kPhaseResultData = 12,
    };
    enum : uint32 {
        kEventReceiveTimeout = 1,
        kEventMotorOff = 2,
        kEventOperation = 3,
        kEventByteTransfer = 4,
        kEventDiskChange = 5,  // on the full emulation's own scheduler
    };
    enum class Pending : uint8 { kResult, kFormat };

    sint32 OnDebugRead(uint32 address);
    sint32 OnRead(uint32 address);
    bool OnWrite(uint32 address, uint8 value);

    uint64 Now() const;
    void ResetCommon();
    void StartReception();
    void EndCommand();
    void ProcessFrame();
    void SendResult(bool success, uint32 dataLength);
    void ScheduleResult(uint32 cycles, bool success, uint32 dataLength);
    void ScheduleOperationLines(uint32 lines);
    uint32 MotorOn();
    void UpdateMotorIndication();
    uint32 Seek(uint32 delay, uint32 track);
    void PlaySteps(uint32 start, uint32 steps);
    // The sector of the frame: false when it is missing (controller status $EF, the delay for
    // it charged); else the chosen physical copy and its rotational distance.
    bool LocateSector(uint32& delay, bool forWrite, uint32& physical, float& distance);
    void StartRead();
    void StartWrite();
    void StartFormat();
    void RunFormatPass();
    bool Accurate() const;
    bool DriveSounds() const;

    bool mbTONG = false;
    std::unique_ptr<FullEmulation> mpFull;

    bool mbDiskAttn = false;
    bool mbBusy = false;
    bool mbAttnBypass = true;
    bool mbSelected = false;
    uint8 mOutput = 0;
    uint32 mTransferIndex = 0;
    uint32 mTransferLength = 0;
    bool mbSuccess = false;
    uint8 mDriveStatus = 0;
    uint8 mControllerStatus = 0xFF;
    uint32 mWeakState = 0;
    uint32 mHeadTrack = 0;
    uint64 mMotorOnTime = 0;
    uint64 mLastTransferTime = 0;
    uint8 mPhase = kPhaseReset;
    uint32 mFormatPass = 0;
    Pending mPending = Pending::kResult;
    uint32 mPendingLength = 0;

    QVScheduler* mpScheduler = nullptr;
    QVScheduler* mpSlowScheduler = nullptr;
    QVEvent* mpByteEvent = nullptr;
    QVEvent* mpReceiveTimeoutEvent = nullptr;
    QVEvent* mpMotorOffEvent = nullptr;
    QVEvent* mpOperationEvent = nullptr;

    IQVDevicePBIManager* mpPBI = nullptr;
    QVFirmwareManager* mpFirmwareManager = nullptr;
    QVDeviceFirmwareStatus mFirmwareStatus = kQVDeviceFirmwareStatus_Missing;
    QVMemoryManager* mpMemory = nullptr;
    QVMemoryLayer* mpFirmwareLayer = nullptr;
    QVMemoryLayer* mpRegisterLayer = nullptr;
    QVDiskInterface* mpDisk = nullptr;

    // The command frame (device, command, aux1, aux2, checksum), then the data and its checksum.
    uint8 mFrame[5] = {};
    uint8 mBuffer[129] = {};

    QVDiskDriveAudioPlayer mAudioPlayer;
    uint8 mFirmware[kFirmwareSize] = {};
};

bool QVCreateDevice1450XLDisk(const QVPropertySet& settings, IQVDevice** device);
bool QVCreateDevice1450XLDiskFull(const QVPropertySet& settings, IQVDevice** device);
bool QVCreateDevice1450XLTongDiskFull(const QVPropertySet& settings, IQVDevice** device);
