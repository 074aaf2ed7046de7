#include <base/gzip.h>

#include <base/stream.h>

namespace {

constexpr uint8 kFlagHeaderCRC = 0x02;
constexpr uint8 kFlagExtra = 0x04;
constexpr uint8 kFlagName = 0x08;
constexpr uint8 kFlagComment = 0x10;

[[noreturn]] void ThrowInvalid() { throw KQException("The gzip compressed data is invalid."); }

inline uint32 GzipLoad32(const uint8* p) {
    return p[0] | ((uint32)p[1] << 8) | ((uint32)p[2] << 16) | ((uint32)p[3] << 24);
}

// Reads the optional header fields that the flags announce through read(buffer, n), which
// transfers exactly n bytes or throws; the name goes to *name when one is given. Modification
// time, extra flags, operating system, the text flag and the reserved flag bits are of no use
// here. Returns the bytes of the whole header and the trailer.
template<class Read>
uint64 ReadHeaderFields(uint8 flags, Read&& read, KQStringA* name) {
    uint64 count = 18;  // the fixed header and the trailer

    if (flags & kFlagExtra) {
        uint8 xlen[2];
        read(xlen, 2);
        uint32 left = xlen[0] | ((uint32)xlen[1] << 8);
        count += 2 + left;
        uint8 skip[256];
        while (left) {
            const uint32 n = left < 256 ? left : 256;
            read(skip, n);
            left -= n;
        }
    }

    // The name and the comment end with a zero byte.
    for (const uint8 field : {kFlagName, kFlagComment}) {
        if (!(flags & field))
            continue;
        for (;;) {
            char c;
            read(&c, 1);
            ++count;
            if (!c)
                break;
            if (name && field == kFlagName)
                name->push_back(c);
        }
    }

    if (flags & kFlagHeaderCRC) {
        uint8 hcrc[2];
        read(hcrc, 2);
        count += 2;
    }
    return count;
}

void CheckMethod(const uint8* header) {
    if (header[2] != 8)
        throw KQException("Gzip stream uses an unsupported compression method.");
}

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
    CheckMethod(header);

    const uint64 count =
        ReadHeaderFields(header[3], [source](void* buffer, uint32 n) { source->Read(buffer, (sint32)n); }, &mName);
    if (length < count)
        ThrowInvalid();

    // The inflater's run is everything after the first header: this member's data and
    // trailer, and any members after it, which are read from the same run.
    KQInflateStream<false>::Init(source, length - count + 8, false);
    EnableCRC();
    mbEnded = false;
}

sint32 KQGUnzipStream::ReadData(void* buffer, sint32 n) {
    uint8* dst = (uint8*)buffer;
    sint32 total = 0;
    while (total < n && !mbEnded) {
        total += KQInflateStream<false>::ReadData(dst + total, n - total);
        if (total < n) {
            // This member's data has ended.
            CheckTrailer();
            mbEnded = !BeginNextMember();
        }
    }
    return total;
}

void KQGUnzipStream::CheckTrailer() {
    KQDeflateBitReader& br = mBits;
    br.Get(br.mBitCount & 7);
    if (br.BytesLeft() < 8)
        ThrowInvalid();

    uint8 trailer[8];
    br.readbytes(trailer, 8);
    const uint32 crc = GzipLoad32(trailer);
    const uint32 size = GzipLoad32(trailer + 4);

    SetExpectedCRC(crc);
    if (crc != CRC() || size != (uint32)(mPos - mHistoryStart))
        ThrowInvalid();
}

bool KQGUnzipStream::BeginNextMember() {
    KQDeflateBitReader& br = mBits;
    auto read = [&br](void* buffer, uint32 n) {
        if (br.BytesLeft() < n)
            ThrowInvalid();
        br.readbytes(buffer, n);
    };

    if (!br.BytesLeft())
        return false;

    // gzip itself ignores zero bytes after the last member (tape blocks are padded so); any
    // other byte must begin a member.
    uint8 header[10];
    read(header, 1);
    if (!header[0]) {
        for (uint64 left = br.BytesLeft(); left;) {
            uint8 chunk[256];
            const uint32 n = left < sizeof chunk ? (uint32)left : (uint32)sizeof chunk;
            read(chunk, n);
            for (uint32 i = 0; i < n; ++i)
                if (chunk[i])
                    ThrowInvalid();
            left -= n;
        }
        return false;
    }

    read(header + 1, 9);
    if (header[0] != 0x1F || header[1] != 0x8B)
        ThrowInvalid();
    CheckMethod(header);
    ReadHeaderFields(header[3], read, nullptr);

    // A member starts a new Deflate stream: nothing before it may be referred to, and its
    // CRC and length count from here. Everything produced so far has been delivered.
    mState = 0;
    mbFinalBlock = false;
    mReadPos = 0;
    mWritePos = 0;
    mCRC.Init();
    mHistoryStart = mPos;
    return true;
}

uint32 KQGUnzipSizeHint(IKQRandomAccessStream& source) {
    const sint64 length = source.Length();
    // A member is a 10-byte header, an empty final block and the 8-byte trailer at least.
    if (length < 20)
        return 0;
    const sint64 pos = source.Pos();
    uint8 size[4];
    source.Seek(length - 4);
    source.Read(size, 4);
    source.Seek(pos);
    return GzipLoad32(size);
}
