// The audio file reader interface through which tape recordings are read, whatever their
// format: interleaved 16-bit stereo frames at the file's own sample rate. Readers come from
// factory functions that return a ready reader or throw; the caller owns the reader and deletes
// it through this interface.
#pragma once

#include <base/types.h>

struct QVAudioFormatInfo {
    uint32 mChannels;
    uint32 mSampleRate;
};

class IQVAudioReader {
public:
    virtual ~IQVAudioReader() = default;

    // Size of the encoded audio data in bytes, and how much of it has been consumed, for
    // progress display.
    virtual uint64 GetDataSize() const = 0;
    virtual uint64 GetDataPos() const = 0;

    virtual QVAudioFormatInfo GetFormatInfo() const = 0;

    // The frames the file declares before any is decoded; 0 when it does not say.
    virtual uint64 GetDeclaredFrames() const { return 0; }

    // Writes up to count frames of two samples (left, right) and returns how many; fewer only
    // at the end of the data, 0 after it. A mono file delivers each sample in both channels.
    virtual uint32 ReadStereo16(sint16* dst, uint32 count) = 0;
};
