// The picture of an alternate video output as the window shows it in place of the computer's:
// the output's display area in the window's pixel format, and its pixel aspect ratio.
#pragma once

#include <pixmap/pixmap.h>

class IQVDeviceVideoOutput;

class QVAltOutputFrame {
public:
    // Brings the output's frame up to date and copies its display area (the whole frame buffer
    // when the area is empty or lies outside it) when anything changed since the last copy.
    // False, keeping nothing, while the output shows the computer's own video or has no picture.
    bool Update(IQVDeviceVideoOutput& output);

    // XRGB8888, valid after Update returned true.
    const KQPixmapBuffer& GetPixels() const { return mPixels; }
    double GetPixelAspectRatio() const { return mPixelAspectRatio; }

private:
    KQPixmapBuffer mPixels;
    double mPixelAspectRatio = 1.0;
    const IQVDeviceVideoOutput* mpLastOutput = nullptr;
    uint32 mLastLayoutChangeCount = 0;
    uint32 mLastChangeCount = 0;
};
