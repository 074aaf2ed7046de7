/*
 * Reads a classic zip archive through one shared random-access stream. Init finds the end record,
 * loads the central directory into mDirectory and leaves the member data alone; later calls
 * address a member by its index there, usually one found by FindFile. Content is reached in two
 * ways: OpenDecodedStream decodes while the caller reads, whereas ReadRawStream followed by
 * DecompressStream separates the file access from the decoding. Both check the directory entry
 * before they touch the stream, and OpenRawStream does the positioning for both.
 */
#include <base/ziparchive.h>
#include <base/crc.h>
#include <base/exception.h>
#include <base/inflate.h>
#include <base/stream.h>
#include <base/text.h>

#include <cstring>
#include <memory>

namespace {

// Signatures as little-endian values: 0x06054B50 is stored as the bytes 50 4B 05 06, "PK" followed
// by two type bytes.
constexpr uint32 kEndOfDirSignature = 0x06054B50;
constexpr uint32 kDirEntrySignature = 0x02014B50;
constexpr uint32 kLocalHeaderSignature = 0x04034B50;
constexpr uint32 kEndOfDirSize = 22;
constexpr uint32 kMaxCommentLength = 65535;
constexpr uint32 kLargeMemberSize = 0x18000000;

constexpr uint16 kFlagEncrypted = 0x0001;
constexpr uint16 kFlagUTF8 = 0x0800;

// The upper half of IBM code page 437, the encoding of names without the UTF-8 flag.
const uint16 kCP437HighTable[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

inline uint16 ZipLoad16(const uint8* p) { return (uint16)(p[0] | (p[1] << 8)); }
// The bytes are widened to uint32 before shifting, because a byte of 0x80 or more shifted left by
// 24 would not fit a signed int.
inline uint32 ZipLoad32(const uint8* p) {
    return p[0] | ((uint32)p[1] << 8) | ((uint32)p[2] << 16) | ((uint32)p[3] << 24);
}

[[noreturn]] void ThrowCRCError() { throw KQException("Read error on compressed data (CRC error)."); }

// T64 picks the Deflate64 decoder at compile time; callers see only the common interface. The
// declared size and CRC come from the directory entry, not from the local header.
template<bool T64>
std::unique_ptr<IKQInflateStream> NewZipStream(const KQZipArchive::FileInfoInternal& fi, IKQStream* source,
                                               uint64 length, bool stored) {
    auto stream = std::make_unique<KQZipStream<T64>>();
    stream->Init(source, length, stored);
    stream->SetExpectedSize(fi.mUncompressedSize);
    stream->EnableCRC();
    stream->SetExpectedCRC(fi.mCRC32);
    return stream;
}

// The decoding stream of a member, over `length` bytes of the source: it delivers exactly the
// size the directory declares, or fails.
std::unique_ptr<IKQInflateStream> NewMemberStream(const KQZipArchive::FileInfoInternal& fi, IKQStream* source,
                                                  uint64 length, bool stored) {
    // Method 9 is always packed, so the Deflate64 branch passes false for `stored`; only the other
    // branch has to tell stored data from Deflate.
    return fi.mbEnhancedDeflate ? NewZipStream<true>(fi, source, length, false)
                                : NewZipStream<false>(fi, source, length, stored);
}

}  // namespace

KQZipArchive::KQZipArchive() = default;
KQZipArchive::~KQZipArchive() = default;

void KQZipArchive::Init(IKQRandomAccessStream* stream) {
    mpStream = stream;
    mDirectory.clear();

    const sint64 length = stream->Length();
    if (length == 0)
        throw KQException("The .zip file is empty.");
    if (length < (sint64)kEndOfDirSize)
        throw KQException("The file is too short to be a .zip archive.");

    // Without an archive comment the end record is exactly the last 22 bytes, so this one read
    // usually avoids the search below.
    uint8 eod[kEndOfDirSize];
    stream->Seek(length - kEndOfDirSize);
    stream->Read(eod, kEndOfDirSize);

    if (ZipLoad32(eod) != kEndOfDirSignature) {
        // An archive comment follows the end record: search the last 64 KiB for a record
        // whose directory ends where the record begins, and whose directory offset holds a
        // directory entry.
        const uint32 span = (uint32)(length < (sint64)(kEndOfDirSize + kMaxCommentLength + 1)
                                         ? length
                                         : kEndOfDirSize + kMaxCommentLength + 1);
        // File position of tail[0], so a candidate at index i lies at base + i. A 1000-byte file
        // is searched whole with base 0; a longer one from at most 65558 bytes before its end.
        const sint64 base = length - span;
        kqfastvector<uint8> tail(span);
        stream->Seek(base);
        stream->Read(tail.data(), (sint32)span);

        bool found = false;
        // The bound keeps a whole 22-byte record inside the buffer, for the field loads and the
        // memcpy below. The scan runs forward, so the earliest candidate that passes the tests
        // wins.
        for (uint32 i = 0; i + kEndOfDirSize <= span; ++i) {
            const uint8* p = tail.data() + i;
            if (ZipLoad32(p) != kEndOfDirSignature)
                continue;
            const uint32 dirSize = ZipLoad32(p + 12);
            const uint32 dirOffset = ZipLoad32(p + 16);
            // The signature bytes may also occur by chance in data or in a comment. With a
            // directory at 1000 of 200 bytes, only a record at 1200 is accepted. The second test
            // keeps the 4-byte read below inside the file.
            if ((uint64)(uint32)(dirOffset + dirSize) != (uint64)(base + i) || (sint64)dirOffset + 4 > length)
                continue;

            uint8 sig[4];
            stream->Seek(dirOffset);
            stream->Read(sig, 4);
            if (ZipLoad32(sig) == kDirEntrySignature) {
                // Replaces the bytes read first, so that the code below need not know which way
                // the record was found.
                memcpy(eod, p, kEndOfDirSize);
                found = true;
                break;
            }
        }

        if (!found)
            throw KQException("Zip file has missing or bad central directory");
    }

    const uint32 count = ZipLoad16(eod + 10);
    const uint32 dirOffset = ZipLoad32(eod + 16);
    // The count is a 16-bit field, so at most 65535 entries are allocated. An exception in the
    // loop below leaves the later entries at their defaults.
    mDirectory.resize(count);
    stream->Seek(dirOffset);

    // An entry is 46 fixed bytes followed by the name, the extra field and the comment. Entries
    // carry no index, so each must be consumed to its exact length for the next one to be found.
    for (FileInfoInternal& fi : mDirectory) {
        uint8 h[46];
        stream->Read(h, 46);
        if (ZipLoad32(h) != kDirEntrySignature)
            throw KQException("Zip directory is bad");

        const uint16 flags = ZipLoad16(h + 8);
        const uint16 method = ZipLoad16(h + 10);
        fi.mCRC32 = ZipLoad32(h + 16);
        fi.mCompressedSize = ZipLoad32(h + 20);
        fi.mUncompressedSize = ZipLoad32(h + 24);
        const uint32 nameLength = ZipLoad16(h + 28);
        const uint32 extraLength = ZipLoad16(h + 30);
        const uint32 commentLength = ZipLoad16(h + 32);
        fi.mLocalHeaderOffset = ZipLoad32(h + 42);

        // An entry with another method or with encryption does not fail Init: it stays listed and
        // can be found, and CheckSupported refuses it when it is opened.
        fi.mbPacked = method == 8 || method == 9;
        fi.mbEnhancedDeflate = method == 9;
        // Encrypted data cannot be decoded here; reading it as plain data would hand out
        // garbage.
        fi.mbSupported = (method == 0 || fi.mbPacked) && !(flags & kFlagEncrypted);

        fi.mRawFileName.resize(nameLength);
        if (nameLength)
            stream->Read(fi.mRawFileName.data(), (sint32)nameLength);

        if (flags & kFlagUTF8)
            fi.mFileName = KQTextU8ToW(fi.mRawFileName.data(), (int)nameLength);
        else {
            fi.mFileName.resize(nameLength);
            wchar_t* dst = fi.mFileName.data();
            for (uint32 i = 0; i < nameLength; ++i) {
                const uint8 c = (uint8)fi.mRawFileName[i];
                // One byte gives one character, so the name keeps its length. Byte 0x82 takes
                // table entry 2, 0x00E9 (e with acute accent).
                dst[i] = c < 0x80 ? (wchar_t)c : (wchar_t)kCP437HighTable[c - 0x80];
            }
        }

        // The stream stands just after the name here; skipping the extra field and the comment
        // brings it to the next entry's signature.
        stream->Seek(stream->Pos() + extraLength + commentLength);
    }
}

// Linear scan in directory order, so the first of several equal names is found. Callers must
// filter out -1, since the methods that take an index use it without a range check.
int KQZipArchive::FindFile(const char* rawName) const {
    const KQStringSpanA name(rawName);
    for (size_t i = 0; i < mDirectory.size(); ++i)
        if (KQStringSpanA(mDirectory[i].mRawFileName.data(), mDirectory[i].mRawFileName.size()) == name)
            return (int)i;
    return -1;
}

int KQZipArchive::FindFile(const wchar_t* name, bool caseSensitive) const {
    const KQStringSpanW wanted(name);
    for (size_t i = 0; i < mDirectory.size(); ++i) {
        const KQStringSpanW have(mDirectory[i].mFileName.data(), mDirectory[i].mFileName.size());
        if (caseSensitive ? have == wanted : have.comparei(name) == 0)
            return (int)i;
    }
    return -1;
}

// Moves the stream all other members share, so a later open or read invalidates the position.
// Nothing marks the member's end: the caller must stop after mCompressedSize bytes.
IKQStream* KQZipArchive::OpenRawStream(int index) {
    const FileInfoInternal& fi = mDirectory[(size_t)index];
    uint8 h[30];
    mpStream->Seek(fi.mLocalHeaderOffset);
    mpStream->Read(h, 30);
    if (ZipLoad32(h) != kLocalHeaderSignature)
        throw KQException("Bad header for file in zip archive");

    // The local name and extra lengths are read afresh, as the extra field may differ from the one
    // in the directory. A header at 100 with a 5-byte name and 28 extra bytes puts the data at
    // 163. The cast keeps the sum from wrapping for offsets near 4 GiB.
    mpStream->Seek((sint64)fi.mLocalHeaderOffset + 30 + ZipLoad16(h + 26) + ZipLoad16(h + 28));
    return mpStream;
}

// allowLarge lifts only the first limit, which a member of exactly 0x18000000 bytes still meets.
// The 2 GiB bounds always hold, because sizes are later cast to sint32 for Read.
void KQZipArchive::CheckSize(const FileInfoInternal& fi, bool allowLarge) const {
    if ((!allowLarge && fi.mUncompressedSize > kLargeMemberSize) || fi.mCompressedSize >= 0x80000000 ||
        fi.mUncompressedSize >= 0x80000000)
        throw KQException("Zip file item is too large (%llu bytes).", (unsigned long long)fi.mUncompressedSize);
}

void KQZipArchive::CheckSupported(const FileInfoInternal& fi) const {
    if (!fi.mbSupported)
        throw KQException(L"Unsupported compression method in zip archive for file: %ls.", fi.mFileName.c_str());
}

IKQInflateStream* KQZipArchive::OpenDecodedStream(int index, bool allowLarge) {
    const FileInfoInternal& fi = mDirectory[(size_t)index];
    CheckSupported(fi);
    CheckSize(fi, allowLarge);

    // The arguments position the shared stream at the data before the decoder is built on it.
    // release() passes ownership to the caller.
    return NewMemberStream(fi, OpenRawStream(index), fi.mCompressedSize, !fi.mbPacked).release();
}

// A false result is not a failure: the buffer then holds packed bytes whose CRC is still
// unchecked, and DecompressStream has to follow.
bool KQZipArchive::ReadRawStream(int index, kqfastvector<uint8>& buffer, bool allowLarge) {
    const FileInfoInternal& fi = mDirectory[(size_t)index];
    CheckSupported(fi);
    CheckSize(fi, allowLarge);

    buffer.resize(fi.mCompressedSize);
    // A member without stored bytes needs no read, so its local header is not looked at either.
    if (fi.mCompressedSize) {
        IKQStream* source = OpenRawStream(index);
        source->Read(buffer.data(), (sint32)fi.mCompressedSize);
    }

    if (fi.mbPacked)
        return false;

    // Stored data is the content: a size that differs is a damaged directory entry.
    if (fi.mCompressedSize != fi.mUncompressedSize)
        throw KQDeflateDecompressionException();
    // CRC-32 starts from all ones and is complemented at the end, so an empty member must declare
    // a CRC of 0.
    if (~KQCRC32UpdateFast(0xFFFFFFFF, buffer.data(), buffer.size()) != fi.mCRC32)
        ThrowCRCError();
    return true;
}

void KQZipArchive::DecompressStream(int index, kqfastvector<uint8>& buffer) const {
    const FileInfoInternal& fi = mDirectory[(size_t)index];
    if (!fi.mbPacked)
        return;
    // The limit for large members was the caller's choice in ReadRawStream, so only the 2 GiB
    // bounds are repeated; the sint32 cast below relies on them.
    CheckSize(fi, true);

    KQMemoryStream source(buffer.data(), (uint32)buffer.size());
    const std::unique_ptr<IKQInflateStream> stream = NewMemberStream(fi, &source, buffer.size(), false);

    // The decoder still reads from `buffer`, so the content needs a second buffer. The swap comes
    // last: if decoding or the CRC check throws, the caller's packed bytes are still in place.
    kqfastvector<uint8> output(fi.mUncompressedSize);
    stream->Read(output.data(), (sint32)fi.mUncompressedSize);
    stream->VerifyCRC();
    buffer.swap(output);
}
