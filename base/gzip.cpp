#include <base/gzip.h>

namespace {

constexpr uint8 kFlagHeaderCRC = 0x02;
constexpr uint8 kFlagExtra = 0x04;
constexpr uint8 kFlagName = 0x08;
constexpr uint8 kFlagComment = 0x10;

[[noreturn]] void ThrowInvalid() { throw KQException("The gzip compressed data is invalid."); }

}  // namespace

KQGUnzipStream::KQGUnzipStream(IKQStream* source, uint64 length) {
    Init(source, length);
}

KQGUnzipStream::~KQGUnzipStream() = default;

void KQGUnzipStream::Init(IKQStream* source, uint64 length) {
    mName.clear();

    uint8 header[10];
    source->Read(header, 10);
    if (header[0] != 0x1F || header[1] != 0x8B)
        throw KQException("Source stream is not in gzip format.");
    if (header[2] != 8)
        throw KQException("Gzip stream uses an unsupported compression method.");

    // Modification time, extra flags, operating system, the text flag and the reserved flag
    // bits are of no use here.
    const uint8 flags = header[3];
    uint64 count = 18;  // header and trailer

    if (flags & kFlagExtra) {
        uint8 xlen[2];
        source->Read(xlen, 2);
        uint32 left = xlen[0] | ((uint32)xlen[1] << 8);
        count += 2 + left;
        uint8 skip[256];
        while (left) {
            const uint32 n = left < 256 ? left : 256;
            source->Read(skip, (sint32)n);
            left -= n;
        }
    }

    if (flags & kFlagName) {
        for (;;) {
            char c;
            source->Read(&c, 1);
            ++count;
            if (!c)
                break;
            mName.push_back(c);
        }
    }

    if (flags & kFlagComment) {
        for (;;) {
            char c;
            source->Read(&c, 1);
            ++count;
            if (!c)
                break;
        }
    }

    if (flags & kFlagHeaderCRC) {
        uint8 hcrc[2];
        source->Read(hcrc, 2);
        count += 2;
    }

    if (length < count)
        ThrowInvalid();

    // The inflater's run includes the trailer, which is read from it once the final block
    // has ended; bytes after the trailer (further members) are ignored.
    KQInflateStream<false>::Init(source, length - count + 8, false);
    EnableCRC();
    mbTrailerChecked = false;
}

sint32 KQGUnzipStream::ReadData(void* buffer, sint32 n) {
    const sint32 got = KQInflateStream<false>::ReadData(buffer, n);
    if (got < n && !mbTrailerChecked)
        CheckTrailer();
    return got;
}

void KQGUnzipStream::CheckTrailer() {
    mbTrailerChecked = true;

    KQDeflateBitReader& br = mBits;
    br.Get(br.mBitCount & 7);
    if (br.BytesLeft() < 8)
        ThrowInvalid();

    uint8 trailer[8];
    br.readbytes(trailer, 8);
    auto load32 = [&](int at) {
        return trailer[at] | ((uint32)trailer[at + 1] << 8) | ((uint32)trailer[at + 2] << 16) |
               ((uint32)trailer[at + 3] << 24);
    };
    const uint32 crc = load32(0);
    const uint32 size = load32(4);

    SetExpectedCRC(crc);
    if (crc != CRC() || size != (uint32)mPos)
        ThrowInvalid();
}
