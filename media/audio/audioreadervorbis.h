// The Ogg Vorbis audio reader: a QVVorbisDecoder fed from a stream that stands at the start of
// the Ogg data, its output converted to 16-bit stereo frames.
#pragma once

#include <media/audio/audioreader.h>
#include <media/audio/vorbisdecoder.h>

class IKQRandomAccessStream;

class QVAudioReaderVorbis final : public IQVAudioReader, public KQAlignedObject<64> {
public:
    // Reads the headers and primes the decoder with the first audio packet; throws
    // QVVorbisException for a bad or unsupported stream and the stream's own read errors.
    explicit QVAudioReaderVorbis(IKQRandomAccessStream& stream);

    uint64 GetDataSize() const override { return mDataSize; }
    uint64 GetDataPos() const override { return mDataPos; }
    QVAudioFormatInfo GetFormatInfo() const override;
    uint32 ReadStereo16(sint16* dst, uint32 frames) override;

    using KQAlignedObject<64>::operator new;
    using KQAlignedObject<64>::operator delete;

private:
    unsigned long ReadSourceBytes(void* dst, unsigned long n);

    IKQRandomAccessStream& mStream;
    uint64 mDataPos = 0;
    uint64 mDataSize = 0;
    bool mbEndReached = false;
    QVVorbisDecoder mDecoder;
};

// A reader over the stream, owned by the caller.
IQVAudioReader* QVCreateAudioReaderVorbis(IKQRandomAccessStream& stream);
