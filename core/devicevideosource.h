// A composite video signal as a capture device samples it: the colour at a horizontal sample
// position of a 720 x 480 frame.
#pragma once

#include <base/types.h>
#include <core/deviceids.h>

class IQVDeviceVideoSource {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_VideoSource;

    // The colour 0xRRGGBB at horizontal position x (in 13.5 MHz sample units) on picture row y.
    virtual uint32 ReadVideoSample(float x, int y) const = 0;

protected:
    ~IQVDeviceVideoSource() = default;
};
