// Ogg pages and packets for the Vorbis decoder, and the bit reader's slow paths.
//
// Only the capture pattern, the version and the CRC of a page are checked; its flags, granule
// position, serial and sequence numbers are ignored, and packets are cut by lacing values
// alone. A packet reaches the bit reader as windows of contiguous bytes: a window other than
// the last is longer than 32 bytes, so that the few bytes the reader has not merged when it
// nears a window's end (at most 12) fit into the carry area just before the page body, where
// they join the packet's bytes from the next page.
#include <media/audio/vorbisdecoder.h>

#include <media/audio/vorbiskernels.h>

#include <algorithm>
#include <cmath>
#include <cstring>

QVVorbisDecoder::QVVorbisDecoder() = default;
QVVorbisDecoder::~QVVorbisDecoder() = default;

void QVVorbisDecoder::Init(kqfunction<unsigned long(void*, unsigned long)> read) {
    mRead = std::move(read);
}

uint32 QVVorbisDecoder::ReadSource(void* dst, uint32 n) {
    if (!n)
        return 0;
    const unsigned long got = mRead(dst, n);
    return got < n ? (uint32)got : n;
}

bool QVVorbisDecoder::ReadPage() {
    if (mbEndOfStream)
        return false;

    if (ReadSource(mPageHeader, 27) < 27) {
        mbEndOfStream = true;
        return false;
    }

    if (memcmp(mPageHeader, "OggS", 4))
        throw QVVorbisException("Invalid page signature");
    if (mPageHeader[4] != 0)
        throw QVVorbisException("Invalid page version");

    const uint32 storedCRC = (uint32)mPageHeader[22] | ((uint32)mPageHeader[23] << 8) |
                             ((uint32)mPageHeader[24] << 16) | ((uint32)mPageHeader[25] << 24);
    memset(mPageHeader + 22, 0, 4);

    const uint8 segments = mPageHeader[26];
    uint8* segmentTable = mPageHeader + 27;
    if (ReadSource(segmentTable, segments) < segments)
        throw QVVorbisException("Error reading page segment table");

    uint32 bodyLength = 0;
    for (uint32 i = 0; i < segments; ++i)
        bodyLength += segmentTable[i];

    uint8* body = mPageBuffer + kCarrySize;
    if (ReadSource(body, bodyLength) < bodyLength)
        throw QVVorbisException("Error reading page data");

    mpPageData = body;
    mSegmentIndex = 0;
    mSegmentCount = segments;

    if (!mbCRCCheckingOff && QVVorbisComputeCRC(mPageHeader, 27 + (size_t)segments, body, bodyLength) != storedCRC)
        throw QVVorbisException("Checksum error");

    return true;
}

// The next run of lacing values of the current packet, read as a chunk of the page body.
bool QVVorbisDecoder::CollectRun() {
    while (mSegmentIndex >= mSegmentCount)
        if (!ReadPage())
            return false;

    const uint8* segmentTable = mPageHeader + 27;
    uint32 length = 0;
    while (mSegmentIndex < mSegmentCount) {
        const uint8 lacing = segmentTable[mSegmentIndex++];
        length += lacing;
        if (lacing < 255) {
            mbPacketComplete = true;
            break;
        }
    }

    mpChunk = mpPageData;
    mpPageData += length;
    mChunkRemaining = length;
    return true;
}

bool QVVorbisDecoder::BeginPacket() {
    mbPacketComplete = false;
    mbFinalWindowGiven = false;
    mChunkRemaining = 0;
    mCarried = 0;
    if (!CollectRun()) {
        mbPacketComplete = true;
        return false;
    }
    return true;
}

QVVorbisPacketWindow QVVorbisDecoder::ContinuePacket(const uint8* pos) {
    uint8* body = mPageBuffer + kCarrySize;
    if (mbFinalWindowGiven)
        return {body, kPageBodySize, true, 0};

    mCarried = 0;
    if (pos) {
        const uint32 unread = pos < mpWindowEnd ? (uint32)(mpWindowEnd - pos) : 0;
        if (unread > kCarrySize)
            throw QVVorbisException("Overflow during packet switching");
        memmove(body - unread, pos, unread);
        mCarried = unread;
    }

    for (;;) {
        if (mChunkRemaining) {
            const uint32 n = mChunkRemaining;
            if (n + mCarried > kCarrySize) {
                QVVorbisPacketWindow window;
                if (!mCarried) {
                    window = {mpChunk, n, false, 0};
                } else {
                    memmove(body, mpChunk, n);
                    window = {body - mCarried, n + mCarried, false, 0};
                }
                mChunkRemaining = 0;
                mCarried = 0;
                mpWindowEnd = window.mpStart + window.mLength;
                return window;
            }

            memmove(body - mCarried - n, body - mCarried, mCarried);
            memcpy(body - n, mpChunk, n);
            mCarried += n;
            mChunkRemaining = 0;
        }

        if (mbPacketComplete)
            break;
        if (!CollectRun()) {
            mbPacketComplete = true;
            break;
        }
    }

    mbFinalWindowGiven = true;
    const QVVorbisPacketWindow window{body - mCarried, mCarried + kPageBodySize, true, mCarried};
    mpWindowEnd = window.mpStart + window.mLength;
    return window;
}

void QVVorbisDecoder::ReadFromPacket(void* dst, uint32 n) {
    uint8* d = (uint8*)dst;
    while (n) {
        if (!mChunkRemaining) {
            if (mbPacketComplete)
                throw QVVorbisException("Unexpected end of packet encountered");
            if (!CollectRun())
                mbPacketComplete = true;
            continue;
        }
        const uint32 take = std::min(n, mChunkRemaining);
        memcpy(d, mpChunk, take);
        d += take;
        mpChunk += take;
        mChunkRemaining -= take;
        n -= take;
    }
}

void QVVorbisDecoder::ReadCompletePacket(void* dst, uint32 n) {
    BeginPacket();
    ReadFromPacket(dst, n);
}

void QVVorbisDecoder::DiscardRemainingPacket() {
    while (!mbPacketComplete)
        ContinuePacket(nullptr);
    mChunkRemaining = 0;
}

// ---------------------------------------------------------------------------------------------
// Bit reader

QVVorbisPacketWindow QVVorbisBitDecoderBase::RefillContinuePacket(QVVorbisDecoder& decoder, const uint8* pos) {
    return decoder.ContinuePacket(pos);
}

void QVVorbisBitReader::RefillSlow() {
    const QVVorbisPacketWindow window = QVVorbisBitDecoderBase::RefillContinuePacket(mDecoder, mbStarted ? mpPtr : nullptr);
    mbStarted = true;
    mpPtr = window.mpStart;
    mpRefillLimit = window.mpStart + window.mLength - 12;
    if (!window.mbLast)
        mpEndLimit = window.mpStart + window.mLength;
    else if (!mbHadLastWindow)
        mpEndLimit = window.mpStart + window.mValid + 7;
    else
        mpEndLimit = window.mpStart - 1;  // past the end already: stays past it
    mbHadLastWindow |= window.mbLast;
}

uint32 QVVorbisBitReader::DecodeEntrySlow(const QVVorbisCodeBook& book) {
    const QVVorbisCodeBook::Lookup found = book.DecodeIndexSlow(Peek32());
    Consume(found.mLength);
    return found.mEntry;
}

float QVVorbisBitReader::ReadFloat() {
    const uint32 bits = Read(32);
    const uint32 mantissa = bits & 0x1FFFFF;
    const int exponent = (int)((bits >> 21) & 0x3FF);
    const int power = std::clamp(exponent - 788, -63, 63);
    const float value = ldexpf((float)mantissa, power);
    return (bits & 0x80000000) ? -value : value;
}
