/*
 * Reads PCM WAV data as 16-bit stereo frames, and picks a reader by a stream's first four bytes.
 * Init walks the chunks, noting the format and where the samples lie, then seeks there and selects
 * one of four conversion functions. ReadStereo16 reads straight on from that position, so Init
 * must have succeeded first and nothing else may move the stream between calls.
 */
#include <media/audio/audioreaderwav.h>

#include <media/audio/audioreaderflac.h>
#include <media/audio/audioreadervorbis.h>

#include <base/exception.h>
#include <base/stream.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

uint32 LoadLE32(const uint8* p) {
    return (uint32)p[0] | ((uint32)p[1] << 8) | ((uint32)p[2] << 16) | ((uint32)p[3] << 24);
}

uint16 LoadLE16(const uint8* p) {
    return (uint16)(p[0] | (p[1] << 8));
}

// Unsigned 8-bit samples: 128 is the centre.
sint16 Expand8(uint8 b) {
    // Flipping the top bit after the shift moves the centre to 0: 0 gives -32768, 128 gives 0 and
    // 255 gives 32512.
    return (sint16)(uint16)(((uint32)b << 8) ^ 0x8000);
}

void Convert8Mono(sint16* dst, const uint8* src, uint32 frames) {
    for (uint32 i = 0; i < frames; ++i)
        dst[2 * i] = dst[2 * i + 1] = Expand8(src[i]);
}

void Convert8Stereo(sint16* dst, const uint8* src, uint32 frames) {
    for (uint32 i = 0; i < 2 * frames; ++i)
        dst[i] = Expand8(src[i]);
}

void Convert16Mono(sint16* dst, const uint8* src, uint32 frames) {
    for (uint32 i = 0; i < frames; ++i)
        dst[2 * i] = dst[2 * i + 1] = (sint16)LoadLE16(src + 2 * i);
}

void Convert16Stereo(sint16* dst, const uint8* src, uint32 frames) {
    for (uint32 i = 0; i < 2 * frames; ++i)
        dst[i] = (sint16)LoadLE16(src + 2 * i);
}

bool MatchID(const uint8* p, const char* id) {
    return memcmp(p, id, 4) == 0;
}

// Up to n bytes; fewer only at the end of the stream.
uint32 ReadCounted(IKQRandomAccessStream& stream, void* dst, uint32 n) {
    uint32 got = 0;
    while (got < n) {
        // ReadData may deliver less than asked, so the loop goes on until n bytes are in or it
        // returns 0 or less.
        const sint32 r = stream.ReadData((uint8*)dst + got, (sint32)(n - got));
        if (r <= 0)
            break;
        got += (uint32)r;
    }
    return got;
}

}  // namespace

void QVAudioReaderWAV::Init() {
    IKQRandomAccessStream& s = mStream;
    const wchar_t* name = s.GetNameForError();
    sint64 end = s.Length();
    sint64 pos = s.Pos();
    if (pos >= end)
        throw KQException(L"'%ls' is not a valid WAV file.", name);

    bool haveFormat = false;
    bool haveData = false;
    sint64 dataStart = 0;
    uint32 dataSize = 0;

    while (pos < end) {
        uint8 header[8];
        if (ReadCounted(s, header, 8) < 8)
            break;
        pos += 8;
        const uint32 size = LoadLE32(header + 4);
        // RIFF chunks are padded to even sizes; the pad byte is not counted in the size.
        sint64 next = pos + size + (size & 1);

        if (MatchID(header, "RIFF")) {
            if (size < 4)
                throw KQException(L"'%ls' is an invalid WAV file.", name);
            uint8 form[4];
            s.Read(form, 4);
            if (!MatchID(form, "WAVE"))
                throw KQException(L"'%ls' is not a WAV file.", name);
            // The walk now stops at the end of the RIFF body, or of the stream if that is nearer:
            // with the body at 8 and a size of 36, end is at most 44.
            end = std::min<sint64>(end, pos + size);
            pos += 4;
            // Skips the seek below, since the chunks to read lie inside this one; only the form
            // type has been consumed.
            continue;
        }

        if (MatchID(header, "fmt ")) {
            // A short record leaves the fields it does not reach at 0, which then fail the checks.
            uint8 record[18] = {};
            s.Read(record, (sint32)std::min<uint32>(size, 18));
            const uint32 tag = LoadLE16(record);
            const uint32 channels = LoadLE16(record + 2);
            const uint32 rate = LoadLE32(record + 4);
            const uint32 blockAlign = LoadLE16(record + 12);
            const uint32 bits = LoadLE16(record + 14);
            // Past this check the block size is 1, 2 or 4 bytes, which keeps the frame division
            // below from dividing by zero and bounds the buffer in ReadStereo16.
            if (tag != 1 || (bits != 8 && bits != 16) || channels < 1 || channels > 2 ||
                blockAlign != channels * bits / 8 || rate < 8000)
                throw KQException(L"'%ls' uses an unsupported WAV format.", name);
            mChannels = channels;
            mSampleRate = rate;
            mBitsPerSample = bits;
            mBlockAlign = blockAlign;
            haveFormat = true;
        } else if (MatchID(header, "data")) {
            // Only noted here, as the format chunk may still follow; if there are several data
            // chunks, the last one counts.
            dataStart = pos;
            dataSize = size;
            haveData = true;
        }

        pos = next;
        if (pos < end)
            s.Seek(pos);
    }

    if (!haveFormat || !haveData)
        throw KQException(L"'%ls' is not a valid WAV file.", name);

    s.Seek(dataStart);
    mDataSize = dataSize;
    mDataPos = 0;
    // Rounds down, so an incomplete last frame is not delivered: 10 bytes in blocks of 4 make 2
    // frames.
    mTotalFrames = mFramesLeft = dataSize / mBlockAlign;
    if (mBitsPerSample == 8)
        mpConvert = mChannels == 1 ? Convert8Mono : Convert8Stereo;
    else
        mpConvert = mChannels == 1 ? Convert16Mono : Convert16Stereo;
}

uint32 QVAudioReaderWAV::ReadStereo16(sint16* dst, uint32 count) {
    const uint32 n = std::min(count, mFramesLeft);
    mFramesLeft -= n;
    mDataPos += (uint64)n * mBlockAlign;

    constexpr uint32 kPiece = 1024;
    // Four bytes is the largest block, 16-bit stereo, so a full piece of 1024 frames fits.
    uint8 buffer[kPiece * 4];
    for (uint32 done = 0; done < n;) {
        const uint32 frames = std::min(kPiece, n - done);
        mStream.Read(buffer, (sint32)(frames * mBlockAlign));
        mpConvert(dst + 2 * done, buffer, frames);
        done += frames;
    }
    return n;
}

IQVAudioReader* QVCreateAudioReaderWAV(IKQRandomAccessStream& stream) {
    std::unique_ptr<QVAudioReaderWAV> reader(new QVAudioReaderWAV(stream));
    // If Init throws, the unique_ptr frees the reader; ownership passes to the caller only on
    // success.
    reader->Init();
    return reader.release();
}

IQVAudioReader* QVCreateAudioReaderDetect(IKQRandomAccessStream& stream) {
    uint8 sig[4];
    const uint32 got = ReadCounted(stream, sig, 4);
    // Done before the length check, so the stream is rewound even when null is returned, and the
    // chosen reader sees the signature again.
    stream.Seek(0);
    if (got < 4)
        return nullptr;
    if (MatchID(sig, "RIFF"))
        return QVCreateAudioReaderWAV(stream);
    if (MatchID(sig, "fLaC"))
        return QVCreateAudioReaderFLAC(stream, false);
    if (MatchID(sig, "OggS"))
        return QVCreateAudioReaderVorbis(stream);
    return nullptr;
}
