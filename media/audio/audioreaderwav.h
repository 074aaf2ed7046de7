// The RIFF WAVE reader: 8- or 16-bit PCM, mono or stereo, at 8,000 Hz or more, delivered as
// 16-bit stereo frames. Also the reader chosen by a file's signature.
#pragma once

#include <media/audio/audioreader.h>

class IKQRandomAccessStream;

class QVAudioReaderWAV final : public IQVAudioReader {
public:
    explicit QVAudioReaderWAV(IKQRandomAccessStream& stream) : mStream(stream) {}

    // Walks the chunks from the stream's current position and stands at the samples; throws
    // KQException for a file that is not a WAV file or uses a format this reader does not take.
    void Init();

    uint64 GetDataSize() const override { return mDataSize; }
    uint64 GetDataPos() const override { return mDataPos; }
    QVAudioFormatInfo GetFormatInfo() const override { return {mChannels, mSampleRate}; }
    uint64 GetDeclaredFrames() const override { return mTotalFrames; }
    uint32 ReadStereo16(sint16* dst, uint32 count) override;

private:
    IKQRandomAccessStream& mStream;
    uint32 mChannels = 0;
    uint32 mSampleRate = 0;
    uint32 mBitsPerSample = 0;
    uint32 mBlockAlign = 0;
    uint32 mTotalFrames = 0;
    uint32 mFramesLeft = 0;
    uint64 mDataSize = 0;
    uint64 mDataPos = 0;
    void (*mpConvert)(sint16* dst, const uint8* src, uint32 frames) = nullptr;
};

// A ready reader owned by the caller; throws as Init does.
IQVAudioReader* QVCreateAudioReaderWAV(IKQRandomAccessStream& stream);

// Reads four bytes at the current position of a freshly opened stream, seeks back to 0 and
// creates the reader of that signature: "RIFF" WAV, "fLaC" FLAC (no MD5 check), "OggS" Ogg
// Vorbis. Null for a shorter stream or another signature; the chosen reader's errors pass on.
IQVAudioReader* QVCreateAudioReaderDetect(IKQRandomAccessStream& stream);
