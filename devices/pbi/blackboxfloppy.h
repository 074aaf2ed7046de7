// The Black Box's floppy board, emulated at chip level: its own 6502 runs the board firmware
// ($1000-$1FFF) against 2 KB of RAM, a 1772-type floppy disk controller and two latches, and
// drives up to four floppy drives, each bound to one of the machine's disk slots. The computer
// talks to the board through a 6522 VIA in the Black Box's register page (IQVBlackBoxFloppyPort);
// port A crosses the transfer latch, port B selects the drive, side, density and clock and, with
// CB2 set, makes the index pulses by hand. The board CPU runs on the drive base's own scheduler
// and catches up with the computer before every VIA access; the VIA and the controller run on the
// machine scheduler. Emulation thread only.
#pragma once

#include <base/types.h>
#include <core/device.h>
#include <cpu/coproc/coproc6502.h>
#include <cpu/debugtargetbreakpoints.h>
#include <devices/drives/chips/fdc.h>
#include <devices/drives/chips/via6522.h>
#include <devices/drives/diskdriveaudioplayer.h>
#include <devices/drives/diskdrivedebugtarget.h>
#include <devices/pbi/blackbox.h>
#include <machine/machinedevices.h>
#include <sio/disk.h>

struct QVEnumLookupTable;
class IQVDiskDriveManager;
class QVFirmwareManager;
class QVIRQController;

enum QVBlackBoxFloppyType : uint8 {
    kQVBlackBoxFloppyType_FiveInch180K = 0,
    kQVBlackBoxFloppyType_FiveInch360K = 1,
    kQVBlackBoxFloppyType_FiveInch12M = 2,
    kQVBlackBoxFloppyType_ThreeInch360K = 3,
    kQVBlackBoxFloppyType_ThreeInch720K = 4,
    kQVBlackBoxFloppyType_ThreeInch144M = 5,
    kQVBlackBoxFloppyType_EightInch1M = 6,
    kQVBlackBoxFloppyTypeCount
};

// How the second side of an image lies over the physical tracks.
enum QVBlackBoxFloppyMappingType : uint8 {
    kQVBlackBoxFloppyMappingType_XF551 = 0,
    kQVBlackBoxFloppyMappingType_ATR8000 = 1,
    kQVBlackBoxFloppyMappingType_Percom = 2,
    kQVBlackBoxFloppyMappingTypeCount
};

template<class T>
const QVEnumLookupTable& QVGetEnumLookupTable();
template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVBlackBoxFloppyType>();
template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVBlackBoxFloppyMappingType>();

class QVBlackBoxFloppyEmulator final : public QVDeviceT<IQVDeviceFirmware, IQVDeviceDiskDrive>,
                                       public QVDiskDriveDebugTargetControl,
                                       public IQVDiskInterfaceClient,
                                       public IQVBlackBoxFloppyPort {
public:
    static constexpr uint32 kDriveCount = 4;
    static constexpr uint32 kROMSize = 4096;
    static constexpr uint32 kRAMSize = 2048;
    // The innermost track the head reaches.
    static constexpr int kMaxTrack = 94;
    // Slow-scheduler ticks the fast-sync window stays open after the last access.
    static constexpr uint32 kFastSyncTicks = 3;
    // Board cycles between steps that play the step sound at full volume.
    static constexpr uint32 kFullStepVolumeCycles = 20000;
    static constexpr QVAudioSampleId kStepSample = 3;

    // VIA output word bits.
    enum : uint32 {
        kOutSelectMask = 0x0F00,
        kOutSide = 0x1000,      // PB4: 0 = side 1
        kOutDensity = 0x2000,   // PB5: 0 = MFM
        kOutClock = 0x4000,     // PB6: 1 = clock factor 0.96, 0 = 1.0 at the doubled rate
        kOutIndex = 0x8000,     // PB7: falling edges make the manual index
        kOutCA2 = 0x10000,
        kOutCB2 = 0x20000,      // 1 = manual index pulses
    };

    QVBlackBoxFloppyEmulator();
    ~QVBlackBoxFloppyEmulator() override;

    void* AsInterface(uint32 id) override;

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettings(QVPropertySet& settings) override;
    bool SetSettings(const QVPropertySet& settings) override;
    void Init() override;
    void Shutdown() override;
    void ColdReset() override;
    void WarmReset() override;

    // IQVDeviceFirmware
    void InitFirmware(QVFirmwareManager* firmware) override;
    bool ReloadFirmware() override;
    QVDeviceFirmwareStatus GetFirmwareStatus() const override {
        return mbFirmwareLoaded ? kQVDeviceFirmwareStatus_OK : kQVDeviceFirmwareStatus_Missing;
    }

    // IQVDeviceDiskDrive
    void InitDiskDrive(IQVDiskDriveManager* manager) override;
    IQVDiskInterfaceClient* GetDiskInterfaceClient(uint32 index) { return index < kDriveCount ? this : nullptr; }

    // IQVDiskInterfaceClient
    void OnDiskChanging() override {}
    void OnDiskChanged(bool mediaRemoved) override;
    void OnWriteModeChanged() override {}
    void OnTimingModeChanged() override;
    void OnAudioModeChanged() override;
    bool IsImageSupported(const IQVDiskImage&) const override { return true; }

    // IQVBlackBoxFloppyPort
    uint8 ReadByteVIA(uint8 address) override;
    void WriteByteVIA(uint8 address, uint8 value) override;
    uint8 DebugReadByteVIA(uint8 address) override { return mVIA.DebugReadByte(address); }

    void OnScheduledEvent(uint32 id) override;
    void Sync() override;

    // Inspection.
    int GetSelectedDrive() const { return mSelectedDrive; }
    int GetDriveTrack(uint32 drive) const { return drive < kDriveCount ? mDrives[drive].mTrack : 0; }
    bool IsFastSyncActive() const { return mFastSyncCounter > 0; }
    uint8 GetIndexEdgeCount() const { return mIndexEdgeCount; }
    uint32 GetVIAOutput() const { return mVIAOutput; }
    QVVIA6522Emulator& GetVIA() { return mVIA; }
    QVFDCEmulator& GetFDC() { return mFDC; }
    QVCoProc6502& GetCPU() { return mCPU; }
    const uint8* GetROM() const { return mROM; }
    uint8* GetRAM() { return mRAM; }
    float GetRotationRpm() const { return mRpm; }
    float GetClockFactor() const { return mClockFactor; }
    bool IsDoubledRate() const { return mbDoubledRate; }
    QVFDCSideMapping GetSideMapping() const { return mSideMapping; }
    uint32 GetSideMappingTracks() const { return mSideMappingTracks; }
    bool IsMotorOn() const { return mbMotorOn; }
    bool IsDiskPresent() const { return mbDiskPresent; }
    QVDiskDriveAudioPlayer& GetAudioPlayer() { return mAudioPlayer; }

    // The board CPU's memory, as the CPU sees it.
    uint8 ReadLatch(uint32 address);
    void WriteLatch(uint32 address, uint8 value);
    uint8 ReadStatus(uint32 address);
    uint8 ReadFDC(uint32 address);
    uint8 DebugReadFDC(uint32 address);
    void WriteFDC(uint32 address, uint8 value);
    uint8 GetStatusLatch() const;

private:
    struct Drive {
        QVDiskInterface* mpSlot = nullptr;
        int mTrack = 0;
        sint32 mSlotSetting = 0;
        uint8 mType = kQVBlackBoxFloppyType_FiveInch180K;
        uint8 mMapping = kQVBlackBoxFloppyMappingType_XF551;
    };

    // The board CPU as the drive base sees it.
    class Proxy final : public IQVDiskDriveDebugTargetProxy {
    public:
        explicit Proxy(QVBlackBoxFloppyEmulator& owner) : mOwner(owner) {}
        std::pair<const uint8* const*, uint8* const*> GetReadWriteMaps() const override;
        void SetHistoryBuffer(QVCPUHistoryEntry* ring) override { mOwner.mCPU.SetHistoryBuffer(ring); }
        uint32 GetHistoryCounter() const override { return mOwner.mCPU.GetHistoryCounter(); }
        uint32 GetTime() const override;
        uint32 GetStepStackLevel() const override { return (uint32)(0xFF - mOwner.mCPU.GetS()) << 24; }
        void GetExecState(QVCPUExecState& state) const override { mOwner.mCPU.GetExecState(state); }
        void SetExecState(const QVCPUExecState& state) override { mOwner.mCPU.SetExecState(state); }

    private:
        QVBlackBoxFloppyEmulator& mOwner;
    };

    static constexpr uint32 kEventFastSync = 3;

    void InitMemoryMap();
    void InitDiskInterfaceMappings();
    void ShutdownDiskInterfaceMappings();
    void RebindDrives();
    void SelectDrive(int drive);
    void UpdateHeadPosition();
    void UpdateSpeeds();
    void UpdateIndex();
    void UpdateRotationSound();
    static void OnVIAOutput(void* context, uint32 output);
    void OnVIAOutputChanged(uint32 output);
    void OnFDCStep(bool inward);
    void OnFDCMotorChange(bool on);
    void PulseCA1();
    void OpenFastSyncWindow();

    QVCoProc6502 mCPU;
    QVDebugTargetBreakpointsImplT<65536> mBreakpoints;
    Proxy mProxy{*this};
    QVVIA6522Emulator mVIA;
    QVFDCEmulator mFDC;
    QVDiskDriveAudioPlayer mAudioPlayer;

    alignas(8) uint8 mROM[kROMSize] = {};
    alignas(8) uint8 mRAM[kRAMSize] = {};
    alignas(8) uint8 mDummyRead[256];
    alignas(8) uint8 mDummyWrite[256] = {};
    // The handler pages of the board CPU's map (the map keeps their addresses).
    QVCoProcReadMemNode mLatchRead;
    QVCoProcWriteMemNode mLatchWrite;
    QVCoProcReadMemNode mStatusRead;
    QVCoProcReadMemNode mFDCRead;
    QVCoProcWriteMemNode mFDCWrite;
    // The debugger's view: 256 read and write pages.
    const uint8* mDebugReadPages[256] = {};
    uint8* mDebugWritePages[256] = {};

    uint32 mVIAOutput = 0x3FFFF;
    uint8 mIndexEdgeCount = 0;
    bool mbMotorOn = false;
    bool mbDriveSounds = false;
    bool mbDiskPresent = false;
    bool mbInitialised = false;
    bool mbInSync = false;

    int mSelectedDrive = -1;
    Drive mDrives[kDriveCount];
    uint32 mLastStepTime = 0;
    float mRpm = 300.0f;
    float mClockFactor = 1.0f;
    bool mbDoubledRate = false;
    QVFDCSideMapping mSideMapping = kQVFDCSideMapping_XF551;
    uint32 mSideMappingTracks = 40;

    uint32 mFastSyncCounter = 0;
    QVEvent* mpFastSyncEvent = nullptr;
    QVScheduler* mpSlowScheduler = nullptr;
    QVIRQController* mpIRQ = nullptr;
    uint32 mIRQMask = 0;
    bool mbIRQAsserted = false;
    IQVDiskDriveManager* mpDiskManager = nullptr;
    QVFirmwareManager* mpFirmwareManager = nullptr;
    bool mbFirmwareLoaded = false;
};

bool QVCreateDeviceBlackBoxFloppyEmulator(const QVPropertySet& settings, IQVDevice** device);
