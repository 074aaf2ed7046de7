// Ogg Vorbis decoder for tape recordings: one logical stream of one or two channels, fed by a
// read callback and never seeking. Ogg pages are cut into packets by their lacing values
// alone; the three header packets build the code books and the floor, residue, mapping and
// mode tables; each audio packet yields up to 4,096 float samples per channel, which the
// sample output reads out as 16-bit. All buffers are members of fixed size, so decoding
// allocates nothing per packet. Every failure throws QVVorbisException.
#pragma once

#include <base/aligned.h>
#include <base/exception.h>
#include <base/function.h>
#include <base/types.h>
#include <chips/audio/fft.h>

#include <cstring>
#include <vector>

class QVVorbisException : public KQException {
public:
    explicit QVVorbisException(const char* message) : KQException(message) {}
};

// A code book: its codes sorted for search, a 10-bit quick table, and the expanded vectors.
struct QVVorbisCodeBook {
    static constexpr uint16 kQuickSearch = 0xFFFF;
    static constexpr uint32 kQuickBits = 10;

    struct QuickEntry {
        uint16 mEntry;   // kQuickSearch: look the code up in the sorted lists
        uint16 mLength;
    };

    struct Lookup {
        uint32 mLength;
        uint32 mEntry;
    };

    uint32 mDimensions = 0;
    bool mbQuickComplete = false;  // every code is in the quick table
    QuickEntry mQuick[1u << kQuickBits];
    std::vector<uint32> mSortedCodes;    // left-aligned: first code bit in bit 31, ascending
    std::vector<uint32> mSortedEntries;
    std::vector<uint32> mSortedLengths;
    std::vector<float> mVectors;         // entries x dimensions, empty without lookup

    void BuildQuickTable();

    // peek: the next 32 stream bits, first in bit 0.
    Lookup DecodeIndexSlow(uint32 peek) const;
};

class QVVorbisDecoder;

// The window handed to the bit reader: a run of packet bytes with slack behind it.
struct QVVorbisPacketWindow {
    const uint8* mpStart;
    uint32 mLength;
    bool mbLast;
    uint32 mValid;  // last window only: bytes of the packet in it
};

class QVVorbisBitDecoderBase {
public:
    static QVVorbisPacketWindow RefillContinuePacket(QVVorbisDecoder& decoder, const uint8* pos);
};

// Reads a packet's bits least significant first, keeping 56 to 63 unread bits buffered.
class QVVorbisBitReader {
public:
    explicit QVVorbisBitReader(QVVorbisDecoder& decoder) : mDecoder(decoder) { Refill(); }

    // 0 to 32 bits.
    uint32 Read(uint32 n) {
        const uint32 v = (uint32)(mBits & ((1ull << n) - 1));
        Consume(n);
        return v;
    }

    bool ReadBit() { return Read(1) != 0; }

    // Up to 64 bits.
    uint64 ReadVar64(uint32 n) {
        if (n <= 32)
            return Read(n);
        const uint64 lo = Read(32);
        return lo | ((uint64)Read(n - 32) << 32);
    }

    // The 32-bit packed float: 21-bit mantissa, 10-bit exponent, sign.
    float ReadFloat();

    // The next 32 bits without consuming them.
    uint32 Peek32() const { return (uint32)mBits; }

    void Consume(uint32 n) {
        mBits >>= n;
        mBitCount -= n;
        Refill();
    }

    // More bits consumed than the packet holds.
    bool IsPastEnd() const { return mpPtr > mpEndLimit; }

    // Decodes one code of the book; its entry number.
    uint32 DecodeEntry(const QVVorbisCodeBook& book) {
        const QVVorbisCodeBook::QuickEntry q = book.mQuick[mBits & ((1u << QVVorbisCodeBook::kQuickBits) - 1)];
        if (q.mEntry != QVVorbisCodeBook::kQuickSearch) {
            Consume(q.mLength);
            return q.mEntry;
        }
        return DecodeEntrySlow(book);
    }

    // The same for a book whose quick table is complete.
    uint32 DecodeEntryQuick(const QVVorbisCodeBook& book) {
        const QVVorbisCodeBook::QuickEntry q = book.mQuick[mBits & ((1u << QVVorbisCodeBook::kQuickBits) - 1)];
        Consume(q.mLength);
        return q.mEntry;
    }

private:
    void Refill() {
        if (mpPtr >= mpRefillLimit)
            RefillSlow();
        uint64 next;
        memcpy(&next, mpPtr, 8);
        mBits |= next << mBitCount;
        mpPtr += (63 - mBitCount) >> 3;
        mBitCount |= 56;
    }

    void RefillSlow();
    uint32 DecodeEntrySlow(const QVVorbisCodeBook& book);

    uint64 mBits = 0;
    uint32 mBitCount = 0;
    const uint8* mpPtr = nullptr;
    const uint8* mpRefillLimit = nullptr;
    const uint8* mpEndLimit = nullptr;
    bool mbStarted = false;
    bool mbHadLastWindow = false;
    QVVorbisDecoder& mDecoder;
};

class QVVorbisDecoder : public KQAlignedObject<64> {
    friend class QVVorbisBitDecoderBase;

public:
    static constexpr uint32 kPageBodySize = 65025;   // 255 segments of 255 bytes
    static constexpr uint32 kCarrySize = 32;
    static constexpr uint32 kMaxBlock = 8192;
    static constexpr uint32 kChannelBufferSize = 4096;
    static constexpr uint32 kOverlapSize = 2048;
    static constexpr uint32 kMaxFloor1Values = 65;

    struct Floor0Info {
        uint8 mOrder;
        uint16 mRate;
        uint16 mBarkMapSize;
        uint8 mAmplitudeBits;
        uint8 mAmplitudeOffset;
        uint8 mBookCount;
        uint8 mBookBits;
        uint8 mBooks[16];
    };

    struct Floor1Info {
        static constexpr uint8 kNoBook = 0xFF;

        struct ClassInfo {
            uint8 mDimensions;
            uint8 mSubclassBits;
            uint8 mMasterBook;
            uint8 mSubclassBooks[8];  // kNoBook when absent
        };

        uint8 mPartitionCount;
        uint8 mValueCount;
        uint8 mMultiplier;
        uint8 mRangeBits;
        uint8 mPartitionClasses[31];
        ClassInfo mClasses[16];
        uint16 mX[kMaxFloor1Values];
        uint8 mSortedOrder[kMaxFloor1Values];
        uint16 mLowNeighbor[kMaxFloor1Values];
        uint16 mHighNeighbor[kMaxFloor1Values];
    };

    struct FloorInfo {
        uint8 mType;
        union {
            Floor0Info mFloor0;
            Floor1Info mFloor1;
        };
    };

    struct ResidueInfo {
        static constexpr uint16 kNoBook = 0x8000;

        uint8 mType;
        uint8 mClassifications;
        uint8 mClassBook;
        uint32 mPartitionSize;
        uint32 mBegin;
        uint32 mEnd;
        uint16 mBooks[64][8];
    };

    struct MappingInfo {
        struct Submap {
            uint8 mChannels;
            uint8 mFloor;
            uint8 mResidue;
        };

        uint8 mSubmapCount;
        uint8 mCouplingSteps;
        uint8 mCoupling[256][2];  // magnitude, angle
        uint8 mChannelSubmap[2];
        Submap mSubmaps[16];
    };

    struct ModeInfo {
        uint8 mBlockFlag;
        uint8 mMapping;
    };

    struct DecodedFloor1Info {
        uint8 mY[kMaxFloor1Values];
        uint8 mUsed[kMaxFloor1Values];
    };

    struct DecodedFloor0Info {
        float mAmplitudeTerm;
        float mOffsetTerm;
        float mCosines[255];
    };

    QVVorbisDecoder();
    ~QVVorbisDecoder();

    QVVorbisDecoder(const QVVorbisDecoder&) = delete;
    QVVorbisDecoder& operator=(const QVVorbisDecoder&) = delete;

    // The callback fills up to n bytes and returns how many; fewer means the source is dry.
    void Init(kqfunction<unsigned long(void*, unsigned long)> read);
    void DisableCRCChecking() { mbCRCCheckingOff = true; }

    void ReadHeaders();
    void ReadIdHeader();
    void ReadCommentHeader();
    void ReadSetupHeader();

    // Decodes the next audio packet; false when the stream ended before it began.
    bool ReadAudioPacket();

    uint32 ReadInterleavedSamplesS16(sint16* dst, uint32 frames);
    uint32 ReadInterleavedSamplesStereoS16(sint16* dst, uint32 frames);

    uint32 GetChannelCount() const { return mChannels; }
    uint32 GetSamplingRate() const { return mSamplingRate; }
    uint64 GetSamplesProduced() const { return mSamplesProduced; }
    uint32 GetSamplesAvailable() const { return mSamplesAvailable; }
    // The decoded floats of a channel that are waiting to be read out.
    const float* GetAvailableSamples(uint32 channel) const { return mChannelBuffers[channel] + mReadPosition; }

    // Ogg pages and packets.
    bool ReadPage();
    bool BeginPacket();
    QVVorbisPacketWindow ContinuePacket(const uint8* pos);
    void ReadFromPacket(void* dst, uint32 n);
    void ReadCompletePacket(void* dst, uint32 n);
    void DiscardRemainingPacket();

private:
    bool CollectRun();
    uint32 ReadSource(void* dst, uint32 n);

    void ReadCodeBook(QVVorbisBitReader& reader, QVVorbisCodeBook& book);
    void ReadFloor0(QVVorbisBitReader& reader, Floor0Info& floor);
    void ReadFloor1(QVVorbisBitReader& reader, Floor1Info& floor);
    void ReadResidue(QVVorbisBitReader& reader, ResidueInfo& residue);
    void ReadMapping(QVVorbisBitReader& reader, MappingInfo& mapping);

    uint32 DecodeFloorCurves(QVVorbisBitReader& reader, const MappingInfo& mapping, uint32 half);
    bool DecodeFloorCurve0(QVVorbisBitReader& reader, const MappingInfo& mapping, FloorInfo& floor, uint32 channel);
    bool DecodeFloorCurve1(QVVorbisBitReader& reader, const MappingInfo& mapping, FloorInfo& floor, uint32 channel);
    void DecodeResidueVectors(QVVorbisBitReader& reader, const MappingInfo& mapping, uint32 half, uint32 mask);
    bool DecodeResidue0(QVVorbisBitReader& reader, const QVVorbisCodeBook& book, float* dst, uint32 count);
    bool DecodeResidue1(QVVorbisBitReader& reader, const QVVorbisCodeBook& book, float* dst, uint32 count);
    void DecoupleChannels(const MappingInfo& mapping, uint32 half);
    void RenderFloorCurve(const MappingInfo& mapping, uint32 channel, uint32 half);
    void RenderFloorCurve0(const Floor0Info& floor, const DecodedFloor0Info& decoded, float* v, uint32 half);
    void RenderFloorCurve1(const Floor1Info& floor, const DecodedFloor1Info& decoded, float* v, uint32 half);

    bool mbFirstPacket = true;
    uint8 mPrevBlockLong = 0;
    uint64 mSamplesProduced = 0;
    uint32 mSpectrumStart = 0;
    uint32 mSamplesAvailable = 0;
    uint32 mReadPosition = 0;
    uint8 mChannels = 1;
    uint32 mSamplingRate = 48000;
    uint32 mCodeBookCount = 0;
    uint8 mModeCount = 0;
    uint8 mModeBits = 0;
    uint8 mMappingCount = 0;
    uint8 mBlockExponents[2] = {};

    std::vector<QVVorbisCodeBook> mCodeBooks;
    std::vector<FloorInfo> mFloors;
    std::vector<ResidueInfo> mResidues;
    std::vector<ModeInfo> mModes;
    std::vector<MappingInfo> mMappings;
    size_t mCodeBookBytes = 0;  // sorted lists and vectors of all books

    const uint8* mpChunk = nullptr;
    uint32 mChunkRemaining = 0;
    bool mbPacketComplete = true;
    bool mbFinalWindowGiven = false;
    bool mbEndOfStream = false;
    const uint8* mpPageData = nullptr;
    uint8 mSegmentIndex = 0;
    uint8 mSegmentCount = 0;
    bool mbCRCCheckingOff = false;
    uint32 mCarried = 0;  // bytes at the end of the carry area
    const uint8* mpWindowEnd = nullptr;  // of the last window handed out

    std::vector<uint16> mClassVectors[2];
    union DecodedFloor {
        DecodedFloor0Info mFloor0;
        DecodedFloor1Info mFloor1;
    } mDecodedFloors[2];

    QVFFTBase mTransforms[2];  // short and long blocks
    QVFFTAllocator mTransformAllocator;
    kqfunction<unsigned long(void*, unsigned long)> mRead;

    uint8 mPageHeader[27 + 255];  // fixed header, then the segment table
    alignas(64) uint8 mPageBuffer[kCarrySize + kPageBodySize + 31];  // carry area, then the body
    alignas(64) float mResidueScratch[kMaxBlock];
    alignas(64) float mChannelBuffers[2][kChannelBufferSize];
    alignas(64) float mOverlap[2][kOverlapSize];
    alignas(64) float mWindows[2][kMaxBlock / 2];
};
