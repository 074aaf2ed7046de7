// How the main CPU's 32-bit cycle stamps map onto frames, for tracing and profiling: the stamp
// at which the current frame began, the frame's number, and the machine cycles per frame of the
// video standard. The simulator provides it from ANTIC's frame timing.
#pragma once

#include <base/types.h>

struct QVCPUTimestampDecoder {
    uint32 mFrameTimestampBase = 0;
    uint32 mFrameCounter = 0;
    uint32 mCyclesPerFrame = 114 * 262;
};

class IQVCPUTimestampDecoderProvider {
public:
    virtual QVCPUTimestampDecoder GetTimestampDecoder() const = 0;

protected:
    ~IQVCPUTimestampDecoderProvider() = default;
};
