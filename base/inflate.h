// Inflate streams: read-only byte streams that decompress raw Deflate (RFC 1951) or Deflate64
// (zip method 9: 64 KiB distances, length symbol 285 = 3 + 16 extra bits, distance codes 30
// and 31) from a counted run of bytes of another stream, optionally keeping a CRC-32 of what
// they deliver. A stored mode copies the run unchanged, so that uncompressed zip members get
// the same interface and CRC check.
//
// Every buffer lives inside the object (a few hundred kilobytes), so streams are created on
// the heap and decoding never allocates. The source is not owned and must not be moved by
// anyone else while the stream reads from it.
#pragma once

#include <base/crc.h>
#include <base/exception.h>
#include <base/stream.h>
#include <base/types.h>

// Any malformed or truncated Deflate data.
class KQDeflateDecompressionException : public KQException {
public:
    KQDeflateDecompressionException();
};

// The format's tables, shared with the encoder.
namespace nsKQDeflate {
extern const uint16 len_tbl[32];  // length bases of symbols 257..287 (0 for 286 and 287)
extern const uint8 len_bits_tbl[32];
extern const uint16 len_tbl64[32];  // Deflate64: symbol 285 is 3 plus 16 extra bits
extern const uint8 len_bits_tbl64[32];
extern const uint16 dist_tbl[32];  // distance bases of codes 0..31 (30 and 31 are Deflate64's)
extern const uint8 dist_bits_tbl[32];
extern const uint8 hclen_tbl[19];  // order of the code-length code lengths
}  // namespace nsKQDeflate

// The input buffer: a 16-byte lead area that takes the unread tail of the previous fill,
// then up to 64 KiB read from the source in one exact Read.
struct KQDeflateBitReaderL2Buffer {
    static constexpr uint32 kLeadSize = 16;
    static constexpr uint32 kDataSize = 65536;

    void Init(IKQStream& source, uint64 length);

    // Moves the bytes from p to the fill to the end of the lead area, reads the next block of
    // the source and returns where p's byte now lies.
    const uint8* Refill(const uint8* p);

    // Throws when p lies beyond the valid bytes.
    void CheckEOF(const void* p) const;

    const uint8* End() const { return mData + mFill; }

    uint32 mFill;  // valid bytes in mData, lead area included
    uint64 mRemaining;  // source bytes not yet read
    IKQStream* mpSource;
    uint8 mData[kLeadSize + kDataSize];
};

// Bit input over the buffer. A refill loads 8 bytes at once and leaves 56 to 63 bits in the
// accumulator; the next bit of input is bit 0. Bytes past the valid fill may be loaded but are
// never used: consuming them is detected and throws.
struct KQDeflateBitReader {
    void Init(KQDeflateBitReaderL2Buffer& buffer);

    void Refill() {
        if (mpSrc >= mpSrcLimit)
            RefillBuffer();
        uint64 v;
        __builtin_memcpy(&v, mpSrc, 8);
        mAccum |= v << mBitCount;
        mpSrc += (63 - mBitCount) >> 3;
        mBitCount |= 56;
    }

    uint32 Get(uint32 n) {
        const uint32 v = (uint32)mAccum & ((1u << n) - 1);
        mAccum >>= n;
        mBitCount -= n;
        return v;
    }

    // Throws on truncated data, otherwise reads the next block of the source.
    void RefillBuffer();
    // Throws when bits past the valid bytes have been consumed.
    void CheckEOF() const;
    // Byte-aligned data (stored blocks and trailers).
    void readbytes(void* dst, size_t n);
    // Bytes left from the consumed position to the end of the counted input.
    uint64 BytesLeft() const;

    uint64 mAccum;
    uint32 mBitCount;
    const uint8* mpSrc;
    const uint8* mpSrcLimit;
    KQDeflateBitReaderL2Buffer* mpBuffer;
};

class IKQInflateStream : public IKQStream {
public:
    virtual ~IKQInflateStream() = default;

    // Keeps a CRC-32 of the data produced from now on.
    virtual void EnableCRC() = 0;
    virtual void SetExpectedCRC(uint32 crc) = 0;
    virtual uint32 CRC() const = 0;
    // Throws "Read error on compressed data (CRC error)." when CRC keeping is on and the CRC
    // differs from the expected one.
    virtual void VerifyCRC() const = 0;
};

template<bool T64>
class KQInflateStream : public IKQInflateStream {
public:
    static constexpr uint32 kBufferSize = T64 ? 131072 : 65536;
    static constexpr uint32 kBufferMask = kBufferSize - 1;
    static constexpr uint32 kQuickBits = 10;
    static constexpr uint32 kQuickCodes = 1 << kQuickBits;
    static constexpr uint32 kQuickCodeMask = kQuickCodes - 1;

    KQInflateStream();
    ~KQInflateStream() override = default;

    // Reads exactly `length` bytes of the source from its current position; with `stored`
    // the run is copied unchanged.
    void Init(IKQStream* source, uint64 length, bool stored);

    const wchar_t* GetNameForError() override;
    sint64 Pos() override { return (sint64)mPos; }
    // A short count throws KQDeflateDecompressionException.
    void Read(void* buffer, sint32 n) override;
    // Fewer bytes than asked only at the end of the data.
    sint32 ReadData(void* buffer, sint32 n) override;
    void Write(const void* buffer, sint32 n) override;

    void EnableCRC() override { mbCRCEnabled = true; }
    void SetExpectedCRC(uint32 crc) override { mExpectedCRC = crc; }
    uint32 CRC() const override { return mCRC.CRC(); }
    void VerifyCRC() const override;

protected:
    struct QuickEntry {
        uint16 mSymbol;  // the symbol, or from 1024 up the mask for the second level
        uint16 mLength;
    };

    bool Inflate();
    void InflateStored();
    void ParseBlockHeader();
    void InflateBlock();
    [[noreturn]] static void Fail();

    KQDeflateBitReader mBits;
    uint32 mReadPos = 0;
    uint32 mWritePos = 0;
    uint32 mPending = 0;  // produced, not yet delivered
    uint32 mState = 0;  // 0 between blocks, 1 stored block, 2 Huffman block
    uint32 mStoredRemaining = 0;
    bool mbFinalBlock = false;
    bool mbCRCEnabled = false;
    uint64 mPos = 0;  // bytes delivered
    uint64 mHistoryStart = 0;  // mPos where the history began; no distance reaches before it
    uint8 mWindow[kBufferSize + 32] = {};  // the ring, plus slack for block copies at its end
    QuickEntry mLitQuick[kQuickCodes] = {};
    QuickEntry mDistQuick[kQuickCodes] = {};
    uint8 mCodeLengths[288 + 32] = {};  // literal/length code lengths, then distance ones
    uint16 mLitSecond[32768] = {};  // code length in bits 0-3, symbol above
    uint8 mDistSecond[32768] = {};  // symbol; its length is in mCodeLengths
    KQCRCChecker mCRC{KQCRCTable::CRC32};
    uint32 mExpectedCRC = 0;
    KQDeflateBitReaderL2Buffer mBuffer = {};
};

extern template class KQInflateStream<false>;
extern template class KQInflateStream<true>;

// The streams the zip reader hands out for members; the PNG decoder uses the Deflate one.
//
// Given the size the member's directory entry declares, the stream delivers at most that many
// bytes, and once it has delivered them the data must end there: data that goes on is damage
// (KQDeflateDecompressionException), never a member cut to the declared size.
template<bool T64>
class KQZipStream : public KQInflateStream<T64> {
public:
    ~KQZipStream() override = default;

    void SetExpectedSize(uint64 size) {
        mExpectedSize = size;
        mbSizeKnown = true;
        mbEndChecked = false;
    }

    sint32 ReadData(void* buffer, sint32 n) override;
    // Also makes sure the data ends at the declared size when all of it has been delivered
    // (a member declared empty is never read).
    void VerifyCRC() const override;

private:
    void CheckEnd();

    uint64 mExpectedSize = 0;
    bool mbSizeKnown = false;
    bool mbEndChecked = false;
};

extern template class KQZipStream<false>;
extern template class KQZipStream<true>;
