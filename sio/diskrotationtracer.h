// Records, while a trace runs, which sector passes under a drive's head at every moment. The
// owner (whatever spins the disk) tells it when the head moves, the motor starts or stops, the
// disk changes or the rotational position jumps; every such call first emits the events up to
// now with the old state.
#pragma once

#include <base/refcount.h>
#include <base/types.h>
#include <base/vector.h>

class IQVDiskImage;
class QVScheduler;

// The "Disk head" row of a trace: one open event per sector as it arrives under the head,
// labelled "%u" with the sector number or "%u/%u" with the copy number as well.
class IQVDiskRotationTraceOutput {
public:
    // Ends the row's last event at the tick if it is open or ends later.
    virtual void TruncateLastEvent(uint64 tick) = 0;
    // copy: 0 for a sector with one copy, else the copy number from 1.
    virtual void AddSectorEvent(uint64 tick, uint32 colour, uint32 sector, uint32 copy) = 0;

protected:
    ~IQVDiskRotationTraceOutput() = default;
};

class QVDiskRotationTracer {
public:
    // Colours of the first sector of a revolution and of the others.
    static constexpr uint32 kFirstSectorColour = 0x4080FF;
    static constexpr uint32 kSectorColour = 0xA0FFC0;

    QVDiskRotationTracer();
    ~QVDiskRotationTracer();

    QVDiskRotationTracer(const QVDiskRotationTracer&) = delete;
    QVDiskRotationTracer& operator=(const QVDiskRotationTracer&) = delete;

    // The output must stay until Shutdown.
    void Init(QVScheduler* scheduler, uint32 revolution, IQVDiskRotationTraceOutput* output);
    void Shutdown();

    // Emits the events up to now.
    void Flush();
    void SetDiskImage(IQVDiskImage* image);
    // The sectors of the track changed.
    void InvalidateTrack();
    // -1: none.
    void SetTrack(sint32 track);
    void SetMotorRunning(bool running);
    // The head is now position cycles after the index.
    void Warp(uint32 position);

private:
    struct SectorEntry {
        uint32 mPosition;
        uint16 mSector;  // 0-based
        sint16 mOrdinal;  // -1: the sector has one copy
    };

    void RescanTrack();

    QVScheduler* mpScheduler = nullptr;
    IQVDiskRotationTraceOutput* mpOutput = nullptr;
    uint64 mLastFlushTime = 0;
    uint64 mRevolutionStartTime = 0;
    uint32 mRevolution = 1;
    sint32 mTrack = -1;
    sint32 mNextIndex = -1;
    bool mbTrackScanned = false;
    bool mbMotorRunning = false;
    kqfastvector<SectorEntry> mEntries;
    kqrefptr<IQVDiskImage> mpImage;
};
