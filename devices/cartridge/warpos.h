// The Warp+ OS 32-in-1 switch: 32 kernels of 16 KB in a 512 KB ROM, one of them in place of the
// machine's kernel. A selection program running on the machine talks to the board over port B
// bit 7 of the PIA at 1,600 machine cycles a bit: three 8-N-1 frames ($55, the command, the
// command again) either pick a kernel, which the board stores and resets the machine into, or
// ($20) ask which one is picked, answered as three frames ($AA, the choice, the choice) on the
// same pin. Holding SELECT during a reset starts the last kernel whatever is stored. Emulation
// thread only.
#pragma once

#include <base/types.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <core/scheduler.h>
#include <machine/machinedevices.h>

#include <memory>

class IQVDevicePIA;
class IQVSystemController;
class QVFirmwareManager;

class QVWarpOSDevice final
    : public QVDeviceT<IQVDeviceScheduling, IQVDeviceFirmware, IQVDeviceSystemControl>,
      public IQVSchedulerCallback {
public:
    static constexpr uint32 kImageSize = 0x4000;
    static constexpr uint32 kImageCount = 32;
    static constexpr uint32 kFirmwareSize = kImageSize * kImageCount;
    static constexpr uint32 kBitCycles = 1600;
    static constexpr const char* kSelectionName = "Warp+ OS Selection";

    QVWarpOSDevice();
    ~QVWarpOSDevice() override;

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void Init() override;
    void Shutdown() override;
    void ColdReset() override { Reset(); }
    void WarmReset() override { Reset(); }

    void InitScheduling(QVScheduler* fast, QVScheduler* slow) override;
    void InitFirmware(QVFirmwareManager* firmware) override { mpFirmware = firmware; }
    bool ReloadFirmware() override;
    QVDeviceFirmwareStatus GetFirmwareStatus() const override { return mFirmwareStatus; }

    void InitSystemControl(IQVSystemController* controller) override { mpController = controller; }
    void SetROMLayers(QVMemoryLayer*, QVMemoryLayer*, QVMemoryLayer*, QVMemoryLayer*, QVMemoryLayer*,
                      const void*) override {
        InstallKernel();
    }
    void OnU1MBConfigPreLocked(bool) override {}

    void OnScheduledEvent(uint32 id) override;

    // The PIA's output callback (port B bit 7 is output bit 15).
    void OnPortOutput(uint32 outputState);
    // Shifts in the bits of the whole periods since the last sampling point.
    void UpdateInputShifter();

    void LoadNVRAM();
    void SaveNVRAM();

    uint8 GetActiveImage() const { return mActiveImage; }
    uint8 GetSelectedImage() const { return mSelectedImage; }
    uint8 GetLinkState() const { return mLinkState; }
    const uint8* GetFirmware() const { return mFirmware.get(); }

private:
    void Reset();
    void InstallKernel();
    void JudgeFrame();
    void SetLinkEvent(uint32 cycles);
    void DrivePB7(bool high);

    std::unique_ptr<uint8[]> mFirmware;
    QVDeviceFirmwareStatus mFirmwareStatus = kQVDeviceFirmwareStatus_Missing;
    uint8 mActiveImage = 31;
    uint8 mSelectedImage = 0;

    uint8 mLinkState = 0;
    bool mbPB7Level = true;  // the machine's PB7 output as last seen
    uint8 mCommand = 0;
    uint32 mShifter = 0;
    uint64 mSampleTime = 0;

    int mPIAInput = -1;
    int mPIAOutput = -1;
    IQVDevicePIA* mpPIA = nullptr;
    QVScheduler* mpScheduler = nullptr;
    QVEvent* mpEvent = nullptr;
    QVFirmwareManager* mpFirmware = nullptr;
    IQVSystemController* mpController = nullptr;
    IQVDeviceStorageManager* mpStorageManager = nullptr;
    QVDeviceVirtualStorage mStorage;
};

bool QVCreateDeviceWarpOS(const QVPropertySet& settings, IQVDevice** device);
