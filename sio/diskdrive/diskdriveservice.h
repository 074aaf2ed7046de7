// The disk slots and their high-level drives as the simulator's services: a service factory
// mixes these in to give the machine working D1: to D15: on the serial bus.
#pragma once

#include <machine/simservices.h>
#include <sio/diskdrive/diskemulator.h>

class QVDiskDriveService final : public IQVDiskEmulator {
public:
    QVDiskEmulator& GetDrive() { return mDrive; }

    void InitSIO(IQVDeviceSIOManager* sio) override { mDrive.InitSIO(sio); }
    // The interface must be the simulator's QVDiskInterface (from QVCreateDiskInterfaceService).
    void Init(uint32 index, IQVDiskInterface* diskInterface, QVScheduler* fast, QVScheduler* slow,
              IQVSyncAudioSamplePlayer* samplePlayer) override;
    void Reset() override { mDrive.Reset(); }
    void SetEnabled(bool enable) override { mDrive.SetEnabled(enable); }
    bool IsEnabled() const override { return mDrive.IsEnabled(); }
    void SaveState(IQVObjectState** out) const override { mDrive.SaveState(out); }
    void LoadState(const IQVObjectState* state) override;

private:
    QVDiskEmulator mDrive;
};

IQVDiskInterface* QVCreateDiskInterfaceService();
IQVDiskEmulator* QVCreateDiskDriveService();
// The drive behind a service made by QVCreateDiskDriveService; null for any other.
QVDiskEmulator* QVGetDiskDrive(IQVDiskEmulator* service);
