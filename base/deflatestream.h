// KQDeflateStream: a write-only stream that Deflate-compresses everything written to it into
// another stream, keeping an optional Adler-32 or CRC-32 of the uncompressed bytes. It writes
// no framing and no checksum itself: owners (zlib or zip framing) read the checksum after
// Finalize and write it where their format wants it.
#pragma once

#include <base/crc.h>
#include <base/deflate.h>
#include <base/stream.h>

enum KQDeflateChecksumMode : uint8 {
    kKQDeflateChecksum_None = 0,
    kKQDeflateChecksum_Adler32 = 1,
    kKQDeflateChecksum_CRC32 = 2,
};

class KQDeflateStream final : public IKQStream {
public:
    // The output is not owned and must outlive the stream.
    KQDeflateStream(IKQStream& output, KQDeflateChecksumMode mode, KQDeflateCompressionLevel level);
    ~KQDeflateStream();
    KQDeflateStream(const KQDeflateStream&) = delete;
    KQDeflateStream& operator=(const KQDeflateStream&) = delete;

    // Starts a new compressed stream at the given level; the count and checksum restart.
    void Reset(KQDeflateCompressionLevel level);

    const wchar_t* GetNameForError() override;
    // Uncompressed bytes written since the last Reset.
    sint64 Pos() override { return (sint64)mTotal; }
    void Read(void* buffer, sint32 n) override;
    sint32 ReadData(void* buffer, sint32 n) override;
    void Write(const void* buffer, sint32 n) override;

    // Ends the output on a byte boundary with everything written so far decodable.
    void FlushToByteBoundary();
    // Writes the final block.
    void Finalize();

    uint64 GetTotal() const { return mTotal; }
    uint32 CRC32() const { return mCRC.CRC(); }
    uint32 Adler32() const { return mAdler32.Adler32(); }

    void PreProcessInputAdler32(const void* data, uint32 len);
    void PreProcessInputCRC32(const void* data, uint32 len);
    void WriteOutput(const void* data, uint32 len);

private:
    IKQStream& mOutput;
    KQDeflateEncoder* mpEncoder = nullptr;
    uint64 mTotal = 0;
    KQDeflateCompressionLevel mLevel;
    KQDeflateChecksumMode mChecksumMode;
    KQCRCChecker mCRC;
    KQAdler32Checker mAdler32;
};
