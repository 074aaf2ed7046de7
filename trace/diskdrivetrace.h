// A high-level disk drive's rows in a trace: the group "Disk <n>" with the "Commands" channel
// (one closed event per finished command: "Read <sector>" for sector reads, "<command>:<aux>"
// for the others) and the "Disk head" channel that the drive's rotation tracer draws.
#pragma once

#include <sio/diskdrive/diskemulator.h>
#include <sio/diskrotationtracer.h>
#include <trace/disktrace.h>

#include <memory>

struct QVTraceContext;

class QVDiskDriveTraceChannels final : public IQVDiskCommandTraceOutput {
public:
    // Adds the group and its channels, and starts the drive's tracing.
    QVDiskDriveTraceChannels(QVDiskEmulator& drive, QVScheduler& fastScheduler, const QVTraceContext& context);
    // Stops the drive's tracing; the head row is complete up to now.
    ~QVDiskDriveTraceChannels();

    QVDiskDriveTraceChannels(const QVDiskDriveTraceChannels&) = delete;
    QVDiskDriveTraceChannels& operator=(const QVDiskDriveTraceChannels&) = delete;

    void AddCommandEvent(uint64 start, uint64 end, uint8 command, uint8 letter, uint32 sector) override;

    QVTraceChannelFormatted* GetCommandChannel() const { return mpCommands.get(); }

private:
    QVDiskEmulator& mDrive;
    kqrefptr<QVTraceChannelFormatted> mpCommands;
    std::unique_ptr<QVDiskHeadTraceChannel> mpHead;
    QVDiskRotationTracer mTracer;
};
