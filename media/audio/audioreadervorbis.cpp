/*
 * Couples a Vorbis decoder to a byte stream: construction hands the decoder a read callback, then
 * parses the headers and takes one packet, after which ReadStereo16 drains decoded frames and
 * fetches another packet whenever none are left.
 */
#include <media/audio/audioreadervorbis.h>

#include <base/stream.h>

#include <algorithm>

QVAudioReaderVorbis::QVAudioReaderVorbis(IKQRandomAccessStream& stream) : mStream(stream) {
    mDataSize = (uint64)std::max<sint64>(0, stream.Length());
    mDecoder.Init([this](void* dst, unsigned long n) { return ReadSourceBytes(dst, n); });
    mDecoder.ReadHeaders();
    if (!mDecoder.ReadAudioPacket())
        mbEndReached = true;
}

unsigned long QVAudioReaderVorbis::ReadSourceBytes(void* dst, unsigned long n) {
    const uint64 left = mDataSize - mDataPos;
    // Capped by the bytes left, so mDataPos cannot pass mDataSize and the subtraction above cannot
    // wrap, and by the largest sint32, the type of Read's count. At the end of the data this gives
    // 0.
    const uint32 count = (uint32)std::min<uint64>({(uint64)n, left, 0x7FFFFFFFull});
    mDataPos += count;
    if (count)
        mStream.Read(dst, (sint32)count);
    return count;
}

QVAudioFormatInfo QVAudioReaderVorbis::GetFormatInfo() const {
    return {mDecoder.GetChannelCount(), mDecoder.GetSamplingRate()};
}

uint32 QVAudioReaderVorbis::ReadStereo16(sint16* dst, uint32 frames) {
    uint32 written = 0;
    while (written < frames && !mbEndReached) {
        const uint32 n = mDecoder.ReadInterleavedSamplesStereoS16(dst, frames - written);
        if (n) {
            dst += 2 * n;
            written += n;
        } else if (!mDecoder.ReadAudioPacket()) {
            mbEndReached = true;
        }
    }
    return written;
}

IQVAudioReader* QVCreateAudioReaderVorbis(IKQRandomAccessStream& stream) {
    return new QVAudioReaderVorbis(stream);
}
