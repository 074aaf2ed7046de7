/*
 * Writes a zip archive front to back. For each member BeginFile emits a local header and hands out
 * the shared compressing stream, and EndFile completes that stream and appends the CRC and sizes.
 * Finalize then turns the DirEnt records gathered on the way into the central directory and end
 * record. Calls must therefore run BeginFile, content, EndFile for one member at a time, with
 * Finalize once at the end. Sizes and offsets are all derived from the output's Pos().
 */
#include <base/zipwriter.h>

#include <base/date.h>
#include <base/deflatestream.h>
#include <base/exception.h>
#include <base/string.h>
#include <base/text.h>
#include <base/vector.h>

namespace {

// Little-endian field writer for the fixed-size headers.
class KQZipHeader {
public:
    // Keeps the low 16 bits and drops the rest silently, so values have to be range-checked before
    // they get here.
    void U16(uint32 v) {
        mData[mLen++] = (uint8)v;
        mData[mLen++] = (uint8)(v >> 8);
    }

    // Low half first: 0x04034B50 comes out as the bytes 50 4B 03 04.
    void U32(uint32 v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }

    void WriteTo(IKQStream& out) const { out.Write(mData, (sint32)mLen); }

private:
    // Sized for the largest header, the 46-byte directory entry; the local header takes 30, the
    // end record 22 and the descriptor 12. The writers do not check the bound, so a longer header
    // needs a larger array.
    uint8 mData[46];
    uint32 mLen = 0;
};

class KQZipArchiveWriter final : public IKQZipArchiveWriter {
public:
    KQZipArchiveWriter(IKQStream& output, const KQZipWriterLimits& limits);

    IKQStream& BeginFile(const wchar_t* name, KQDeflateCompressionLevel level) override;
    void EndFile() override;
    void Finalize() override;

    struct DirEnt {
        KQStringA mName;  // UTF-8 bytes as written
        uint64 mLocalHeaderOffset = 0;
        uint64 mCompressedSize = 0;
        uint64 mUncompressedSize = 0;
        uint32 mCRC32 = 0;
        uint16 mFlags = 0;
        uint16 mMethod = 8;
    };

private:
    void CheckSize(uint64 value, const char* what) const;

    IKQStream& mOutput;
    // Output positions around the current member's compressed data; their difference is its
    // compressed size.
    uint64 mDataStart = 0;
    uint64 mDataEnd = 0;
    uint16 mDosDate = 0;
    uint16 mDosTime = 0;
    kqvector<DirEnt> mDirectory;
    KQDeflateStream mStream;
    KQZipWriterLimits mLimits;
};

KQZipArchiveWriter::KQZipArchiveWriter(IKQStream& output, const KQZipWriterLimits& limits)
    : mOutput(output), mStream(output, kKQDeflateChecksum_CRC32, kKQDeflateLevel_Best), mLimits(limits) {
    KQGetZipDosDateTime(KQGetLocalDate(KQGetCurrentDate()), mDosDate, mDosTime);
}

// The limit itself is allowed: by default 0xFFFFFFFE passes and 0xFFFFFFFF throws. `what`
// completes the message.
void KQZipArchiveWriter::CheckSize(uint64 value, const char* what) const {
    if (value > mLimits.mMaxSize)
        throw KQException("Cannot write zip archive: the %s exceeds the limit of the zip format.", what);
}

IKQStream& KQZipArchiveWriter::BeginFile(const wchar_t* name, KQDeflateCompressionLevel level) {
    // Checked before anything is written or recorded. With the default limit 65534 members fit and
    // the next one is refused.
    if (mDirectory.size() >= mLimits.mMaxEntries)
        throw KQException("Cannot write zip archive: the %s exceeds the limit of the zip format.", "member count");

    const uint64 offset = (uint64)mOutput.Pos();
    CheckSize(offset, "archive size");

    // Separators become '/', and a '/' at the start or after another '/' is dropped.
    const KQStringA utf8 = KQTextWToU8(name, -1);
    KQStringA normalized;
    // Starting as true is what drops a leading slash: "\dir\\a.txt" becomes "dir/a.txt". Working
    // on bytes is sound because UTF-8 uses no byte below 0x80 inside a multi-byte character.
    bool afterSlash = true;
    bool nonAscii = false;
    for (size_t i = 0; i < utf8.size(); ++i) {
        char c = utf8[i];
        if (c == '\\')
            c = '/';
        if (c == '/') {
            if (afterSlash)
                continue;
            afterSlash = true;
        } else {
            afterSlash = false;
        }
        if ((uint8)c >= 0x80)
            nonAscii = true;
        normalized.push_back(c);
    }

    if (normalized.size() > 0xFFFF)
        throw KQException("Cannot write zip archive: the %s exceeds the limit of the zip format.", "member name");

    // Bit 3: sizes and CRC follow the data in a descriptor. Bits 1-2: the Deflate option
    // hint (01 maximum, 11 super fast). Bit 11: the name is UTF-8.
    uint16 flags;
    // Bit 3 is set in each case: 0x000C adds bit 2 (hint 10, fast), 0x000A adds bit 1 (hint 01),
    // and 0x0008 leaves the hint at 00.
    switch (level) {
        case kKQDeflateLevel_Quick:
        case kKQDeflateLevel_Fast:
        case kKQDeflateLevel_Store:
            flags = 0x000C;
            break;
        case kKQDeflateLevel_Best:
            flags = 0x000A;
            break;
        default:
            flags = 0x0008;
            break;
    }
    // Pure ASCII names read the same in code page 437 and UTF-8, so they do without the flag.
    if (nonAscii)
        flags |= 0x0800;

    KQZipHeader h;
    h.U32(0x04034B50);
    h.U16(20);
    h.U16(flags);
    h.U16(8);
    h.U16(mDosTime);
    h.U16(mDosDate);
    // CRC and both sizes are unknown until the content has been compressed; they stay zero here
    // and follow in the descriptor.
    h.U32(0);
    h.U32(0);
    h.U32(0);
    h.U16((uint32)normalized.size());
    h.U16(0);

    DirEnt& e = mDirectory.emplace_back();
    e.mLocalHeaderOffset = offset;
    e.mFlags = flags;
    e.mMethod = 8;

    h.WriteTo(mOutput);
    mOutput.Write(normalized.data(), (sint32)normalized.size());
    // Moved only after the bytes have been written; the name is needed again for the directory
    // entry.
    e.mName = std::move(normalized);

    // Taken after the header and name, so that neither counts towards the compressed size.
    mDataStart = (uint64)mOutput.Pos();
    mStream.Reset(level);
    return mStream;
}

void KQZipArchiveWriter::EndFile() {
    // Must precede Pos(), since completing the stream can still write compressed bytes. With data
    // from 35 to 135 the compressed size is 100.
    mStream.Finalize();
    mDataEnd = (uint64)mOutput.Pos();

    DirEnt& e = mDirectory.back();
    e.mCompressedSize = mDataEnd - mDataStart;
    e.mUncompressedSize = mStream.GetTotal();
    e.mCRC32 = mStream.CRC32();

    // These checks guard the 32-bit casts below. The data is already in the output by now, so a
    // failure leaves an incomplete archive behind.
    CheckSize(e.mCompressedSize, "compressed size of a member");
    CheckSize(e.mUncompressedSize, "size of a member");

    // The descriptor is written without the optional signature: CRC, compressed size, uncompressed
    // size.
    KQZipHeader h;
    h.U32(e.mCRC32);
    h.U32((uint32)e.mCompressedSize);
    h.U32((uint32)e.mUncompressedSize);
    h.WriteTo(mOutput);
}

void KQZipArchiveWriter::Finalize() {
    const uint64 dirStart = (uint64)mOutput.Pos();
    CheckSize(dirStart, "archive size");

    // Entries follow in BeginFile order and repeat the flags of their local headers; unlike there,
    // the CRC and sizes are now filled in.
    for (const DirEnt& e : mDirectory) {
        KQZipHeader h;
        h.U32(0x02014B50);
        h.U16(20);
        h.U16(20);
        h.U16(e.mFlags);
        h.U16(e.mMethod);
        h.U16(mDosTime);
        h.U16(mDosDate);
        h.U32(e.mCRC32);
        h.U32((uint32)e.mCompressedSize);
        h.U32((uint32)e.mUncompressedSize);
        h.U16((uint32)e.mName.size());
        h.U16(0);
        h.U16(0);
        h.U16(0);
        h.U16(0);
        h.U32(0);
        h.U32((uint32)e.mLocalHeaderOffset);
        h.WriteTo(mOutput);
        mOutput.Write(e.mName.data(), (sint32)e.mName.size());
    }

    const uint64 dirSize = (uint64)mOutput.Pos() - dirStart;
    CheckSize(dirSize, "central directory size");

    KQZipHeader h;
    h.U32(0x06054B50);
    h.U16(0);
    h.U16(0);
    // The count appears twice, for this disk and for the whole archive, which are the same in a
    // single-part archive.
    h.U16((uint32)mDirectory.size());
    h.U16((uint32)mDirectory.size());
    h.U32((uint32)dirSize);
    h.U32((uint32)dirStart);
    // No archive comment, so the record is exactly 22 bytes, which KQZipArchive::Init finds
    // without a search if nothing is written after it.
    h.U16(0);
    h.WriteTo(mOutput);
}

}  // namespace

IKQZipArchiveWriter* KQCreateZipArchiveWriter(IKQStream& output) {
    return new KQZipArchiveWriter(output, KQZipWriterLimits());
}

IKQZipArchiveWriter* KQCreateZipArchiveWriter(IKQStream& output, const KQZipWriterLimits& limits) {
    return new KQZipArchiveWriter(output, limits);
}

void KQGetZipDosDateTime(const KQExpandedDate& date, uint16& dosDate, uint16& dosTime) {
    uint32 year = date.mYear, month = date.mMonth, day = date.mDay;
    uint32 hour = date.mHour, minute = date.mMinute, second = date.mSecond;

    // The year field has 7 bits counted from 1980, hence 1980 + 127 = 2107. An earlier year would
    // wrap in the unsigned subtraction below.
    if (year < 1980) {
        year = 1980;
        month = 1;
        day = 1;
        hour = minute = second = 0;
    } else if (year > 2107) {
        year = 2107;
        month = 12;
        day = 31;
        hour = 23;
        minute = 59;
        second = 58;
    }

    // Year, month and day take 7, 4 and 5 bits: 15 March 2024 gives 44 << 9 | 3 << 5 | 15 =
    // 0x586F.
    dosDate = (uint16)(((year - 1980) << 9) | (month << 5) | day);
    // Seconds have only 5 bits and are stored halved, so odd ones round down: 13:45:30 and
    // 13:45:31 both give 0x6DAF.
    dosTime = (uint16)((hour << 11) | (minute << 5) | (second / 2));
}
