/*
 * Records one drive's finished commands and its head activity as rows in a trace. Construction
 * builds both rows and then hooks them into the drive, which reports commands to AddCommandEvent
 * and rotation to the tracer that feeds the head row. Destruction unhooks them through the stored
 * reference, so the drive must outlive this object.
 */
#include <trace/diskdrivetrace.h>

#include <core/scheduler.h>
#include <trace/tracecollection.h>

namespace diskdrivetrace {

struct CommandEventArgs {
    uint8 mCommand;
    bool mbRead;
    uint32 mSector;
};

// Command 0x57 with sector 720 gives "57:720": the command is in hex, the sector in decimal.
void FormatCommandEvent(KQStringW& label, const void* args) {
    const CommandEventArgs& a = *(const CommandEventArgs*)args;
    if (a.mbRead)
        label.sprintf(L"Read %u", a.mSector);
    else
        label.sprintf(L"%02X:%u", a.mCommand, a.mSector);
}

constexpr uint32 kCommandColour = 0xA0FFC0;

}  // namespace diskdrivetrace

QVDiskDriveTraceChannels::QVDiskDriveTraceChannels(QVDiskEmulator& drive, QVScheduler& fastScheduler,
                                                   const QVTraceContext& context)
    : mDrive(drive) {
    wchar_t name[32];
    // Units count from 0, so unit 0 becomes "Disk 1".
    swprintf(name, 32, L"Disk %u", (unsigned)drive.GetUnit() + 1);
    QVTraceGroup* group = context.mpCollection->AddGroup(name, kQVTraceGroupType_Normal);
    mpCommands = group->AddFormattedChannel(context.mBaseTick, context.mSecondsPerTick, L"Commands");
    mpHead = std::make_unique<QVDiskHeadTraceChannel>(*group, context.mBaseTick, fastScheduler);
    mTracer.Init(&fastScheduler, drive.GetProfile().mCyclesPerDiskRotation, mpHead.get());
    drive.SetCommandTraceOutput(this);
    drive.SetRotationTracer(&mTracer);
}

QVDiskDriveTraceChannels::~QVDiskDriveTraceChannels() {
    // Both outputs are detached before the flush, so the drive no longer holds a pointer to the
    // tracer or to this object when they go away. The flush still needs mpHead, which lives until
    // the members are destroyed.
    mDrive.SetRotationTracer(nullptr);
    mDrive.SetCommandTraceOutput(nullptr);
    mTracer.Flush();
    mTracer.Shutdown();
}

void QVDiskDriveTraceChannels::AddCommandEvent(uint64 start, uint64 end, uint8 command, uint8 letter, uint32 sector) {
    void* args = mpCommands->AddRawFormattedTickEvent(start, end, diskdrivetrace::kCommandColour,
                                                      sizeof(diskdrivetrace::CommandEventArgs),
                                                      alignof(diskdrivetrace::CommandEventArgs),
                                                      diskdrivetrace::FormatCommandEvent);
    *(diskdrivetrace::CommandEventArgs*)args = diskdrivetrace::CommandEventArgs{command, letter == 'R', sector};
}
