// The 1450XLD controller board itself, for "1450xldiskfull" and "1450xltongdiskfull": its 8048
// runs the controller firmware (two 2 KB banks) against a 2793 floppy disk controller, 256 bytes
// of external RAM and the host latches. The 8048 runs on the drive-CPU base's own scheduler and
// catches up with the computer only when the computer touches the controller or the base's
// periodic event fires, one instruction-sized slice at a time so that drive events and 8048
// instructions interleave. The same object is the debugger's "Device MCU" target.
//
// Wiring: T0 busy, T1 disk attention, INT while the FDC's INTRQ is low; port 1 bits 0-1 the FDC
// register, bit 4 density (clear: MFM), bit 7 clear releases busy (and, set, lets host writes
// set it); port 2 bit 4 the motor, bits 6-7 the drive on the "TONG" board. Port 1 bits 3 and 5
// (standard) or 5 and 6 ("TONG") select the host latch, the RAM or the FDC for MOVX and INS;
// every MOVX write also lands in the output register the computer reads at $D114.
// Emulation thread only.
#pragma once

#include <devices/drives/chips/fdc.h>
#include <devices/drives/diskdrivedebugtarget.h>
#include <devices/pbi/1450xld.h>
#include <cpu/coproc/coproc8048.h>
#include <cpu/debugtargetbreakpoints.h>

class QV1450XLDiskDevice::FullEmulation final : public QVDiskDriveDebugTargetControl,
                                                public IQVDiskDriveDebugTargetProxy {
public:
    static constexpr uint32 kFirmwareSize = 4096;
    static constexpr double kClockHz = 666666.6875;
    static constexpr double kDisplayMultiplier = 15.0;
    // Drive cycles.
    static constexpr uint32 kStepSoundRestart = 50000;
    static constexpr uint32 kDiskChangeFirst = 1;
    static constexpr uint32 kDiskChangeStep = 50;
    static constexpr uint32 kColdResetTrack = 20;
    static constexpr uint32 kMaxTrack = 45;

    FullEmulation(QV1450XLDiskDevice& parent, bool tong);
    ~FullEmulation() override;

    void* AsInterface(uint32 id) override;

    void Init();
    void Shutdown();
    void ColdReset();
    void WarmReset();
    void Sync() override;

    // Loads the controller firmware of the board's type; true when the image changed.
    bool ReloadFirmware(QVFirmwareManager* firmware);
    QVDeviceFirmwareStatus GetFirmwareStatus() const { return mFirmwareStatus; }
    bool IsInitialized() const { return mbInitialized; }

    // A computer write to $D110-$D113 (the 8048 already caught up).
    void OnHostWrite(uint8 value);
    void UpdateDiskStatus();
    void OnDiskChanged(bool newDisk);
    void OnDiskChangeEvent();
    void SetAccurateTimingEnabled(bool enabled) { mFDC.SetAccurateTimingEnabled(enabled); }
    // Drive 0 selected and port 2 bit 4 set.
    bool IsMotorRunning() const { return mSelectedDrive == 0 && (mPort2 & 0x10); }

    QVFDCEmulator& GetFDC() { return mFDC; }
    QVCoProc8048& GetCore() { return mCore; }
    QVDebugTargetBreakpointsBase& GetBreakpoints() { return mBreakpoints; }
    uint8 GetPort1() const { return mPort1; }
    uint8 GetPort2() const { return mPort2; }
    uint8 GetHostLatch() const { return mHostLatch; }
    uint8 GetSelectedDrive() const { return mSelectedDrive; }
    uint32 GetDiskChangeCounter() const { return mDiskChangeCounter; }
    uint32 GetStepSoundCounter() const { return mStepSoundCounter; }
    const uint8* GetExternalRAM() const { return mXRAM; }

    // IQVDiskDriveDebugTargetProxy
    std::pair<const uint8* const*, uint8* const*> GetReadWriteMaps() const override { return {mReadPages, mWritePages}; }
    void SetHistoryBuffer(QVCPUHistoryEntry* ring) override { mCore.SetHistoryBuffer(ring); }
    uint32 GetHistoryCounter() const override { return mCore.GetHistoryCounter(); }
    uint32 GetTime() const override { return mCore.GetTick(); }
    uint32 GetStepStackLevel() const override { return (uint32)(mCore.GetPSW() & 7) << 29; }
    void GetExecState(QVCPUExecState& state) const override { mCore.GetExecState(state); }
    void SetExecState(const QVCPUExecState& state) override { mCore.SetExecState(state); }

private:
    // What port 1 selects for MOVX and INS.
    enum class Target : uint8 { kHost, kRAM, kFDC };
    Target Decode() const;
    uint32 GetIdleLoopCycles() const;

    uint8 OnXRAMRead(uint8 address);
    void OnXRAMWrite(uint8 address, uint8 value);
    uint8 OnBusRead();
    void OnPortWrite(uint8 port, uint8 value);
    void OnStep(bool inward);
    void BuildMemoryView();

    QV1450XLDiskDevice& mParent;
    const bool mbTONG;
    bool mbInitialized = false;
    QVDeviceFirmwareStatus mFirmwareStatus = kQVDeviceFirmwareStatus_Invalid;

    uint8 mPort1 = 0;
    uint8 mPort2 = 0;
    uint8 mHostLatch = 0;
    uint8 mSelectedDrive = 0;
    uint32 mDiskChangeCounter = 0;
    uint32 mLastStepTime = 0;
    uint32 mStepSoundCounter = 0;
    QVEvent* mpDiskChangeEvent = nullptr;

    QVCoProc8048 mCore;
    QVFDCEmulator mFDC;
    QVDebugTargetBreakpointsImplT<4096> mBreakpoints;

    uint8 mXRAM[256] = {};
    uint8 mFirmware[kFirmwareSize] = {};
    const uint8* mReadPages[256] = {};
    uint8* mWritePages[256] = {};
    uint8 mDummyPage[256] = {};
    uint8 mDiscardPage[256] = {};
};
