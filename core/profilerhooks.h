// The host-activity profiler: while a native trace runs, the program's own components report
// what they are doing (regions of work, frame batches) through the global profiler pointer. The
// pointer is null otherwise, and producers call it only when it is set.
#pragma once

#include <base/types.h>

#include <cstdint>

// The kinds the native tracer records; other values are ignored.
enum QVProfileRegion : uint32 {
    kQVProfileRegion_Simulation = 2,
    kQVProfileRegion_NativeMessage = 3,
    kQVProfileRegion_WindowMessage = 4,   // argument: the message number
    kQVProfileRegion_DisplayPost = 5,     // argument: the frame number
    kQVProfileRegion_DisplayPresent = 7,  // argument: the frame number
};

enum QVProfileEvent : uint32 {
    kQVProfileEvent_Frames = 1,  // argument: the address of a QVProfileFrameRecord
};

// The frames [first, end) that ran from start to end (host ticks).
struct QVProfileFrameRecord {
    uint64 mStartTick;
    uint64 mEndTick;
    uint32 mFirstFrame;
    uint32 mEndFrame;
};

class IQVProfiler {
public:
    virtual void OnEvent(QVProfileEvent event) = 0;
    virtual void OnEventWithArg(QVProfileEvent event, uintptr_t arg) = 0;
    virtual void BeginRegion(QVProfileRegion region) = 0;
    virtual void BeginRegionWithArg(QVProfileRegion region, uintptr_t arg) = 0;
    virtual void EndRegion(QVProfileRegion region) = 0;

protected:
    ~IQVProfiler() = default;
};

extern IQVProfiler* g_pQVProfiler;
