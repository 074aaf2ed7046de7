/*
 * Adapts the drive emulator to the simulator's service interface by forwarding to one embedded
 * drive, with downcasts recovering the concrete slot and drive types.
 */
#include <sio/diskdrive/diskdriveservice.h>

void QVDiskDriveService::Init(uint32 index, IQVDiskInterface* diskInterface, QVScheduler* fast, QVScheduler* slow,
                              IQVSyncAudioSamplePlayer* samplePlayer) {
    // A null or foreign interface casts to null, and the drive then attaches to no slot.
    mDrive.Init(index, dynamic_cast<QVDiskInterface*>(diskInterface), fast, slow, samplePlayer);
}

void QVDiskDriveService::LoadState(const IQVObjectState* state) {
    if (state)
        mDrive.LoadState(*state);
}

IQVDiskInterface* QVCreateDiskInterfaceService() { return new QVDiskInterface; }

IQVDiskEmulator* QVCreateDiskDriveService() { return new QVDiskDriveService; }

QVDiskEmulator* QVGetDiskDrive(IQVDiskEmulator* service) {
    QVDiskDriveService* drive = dynamic_cast<QVDiskDriveService*>(service);
    return drive ? &drive->GetDrive() : nullptr;
}
