// Zip archive reader: reads the central directory of a classic zip archive (16-bit entry
// counts, 32-bit sizes and offsets; no ZIP64) from a random-access stream and opens its
// members: raw stored bytes, or decompressing streams for stored, Deflate and Deflate64
// members. Only the central directory is trusted; a local header is used just to find where
// a member's data begins.
//
// The source stream is not owned and must outlive the archive and every stream opened from
// it. Opening and reading members moves that one stream, so callers serialise them; the
// directory queries and DecompressStream may run on several threads once Init is done.
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>

class IKQStream;
class IKQRandomAccessStream;
class IKQInflateStream;

class KQZipArchive {
public:
    struct FileInfoInternal {
        KQStringA mRawFileName;  // the name bytes as stored
        KQStringW mFileName;  // decoded: UTF-8 with flag bit 11, code page 437 without
        uint32 mCompressedSize = 0;
        uint32 mUncompressedSize = 0;
        uint32 mCRC32 = 0;
        bool mbPacked = false;  // Deflate or Deflate64
        bool mbEnhancedDeflate = false;  // Deflate64
        bool mbSupported = false;  // stored, Deflate or Deflate64, and not encrypted
        uint32 mLocalHeaderOffset = 0;
    };

    KQZipArchive();
    ~KQZipArchive();
    KQZipArchive(const KQZipArchive&) = delete;
    KQZipArchive& operator=(const KQZipArchive&) = delete;

    // Reads the directory; a failure leaves the archive unusable.
    void Init(IKQRandomAccessStream* stream);

    int GetFileCount() const { return (int)mDirectory.size(); }
    const FileInfoInternal& GetFileInfo(int index) const { return mDirectory[(size_t)index]; }

    // The first entry whose stored name has exactly these bytes, or -1.
    int FindFile(const char* rawName) const;
    // The first entry with this decoded name, optionally ignoring the case of ASCII letters.
    int FindFile(const wchar_t* name, bool caseSensitive) const;

    // Positions the archive's own stream at the member's first data byte and returns it; the
    // caller does not delete it.
    IKQStream* OpenRawStream(int index);

    // A new stream (owned by the caller) that decodes the member, with the CRC check armed:
    // call VerifyCRC after reading everything. It delivers no more than the declared
    // uncompressed size, and data that goes on beyond it fails the read (or VerifyCRC) with
    // KQDeflateDecompressionException. Members above 384 MiB need `allowLarge`.
    IKQInflateStream* OpenDecodedStream(int index, bool allowLarge);

    // Fills the buffer with the member's stored bytes; true when they are already the content
    // (a stored member, whose CRC and sizes are then checked).
    bool ReadRawStream(int index, kqfastvector<uint8>& buffer, bool allowLarge);

    // Replaces the stored bytes of a packed member (from ReadRawStream) by its content and
    // checks its CRC and that the data ends at the declared size; does nothing for a member
    // that is not packed. Does not touch the stream.
    void DecompressStream(int index, kqfastvector<uint8>& buffer) const;

private:
    void CheckSize(const FileInfoInternal& fi, bool allowLarge) const;
    void CheckSupported(const FileInfoInternal& fi) const;

    kqvector<FileInfoInternal> mDirectory;
    IKQRandomAccessStream* mpStream = nullptr;
};
