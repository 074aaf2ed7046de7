// The tape editor's decoders: the tape's FSK recordings read through a sync search or through
// a bit clock locked to the edges, and Turbo 2000 pulse recordings, into blocks of bytes with
// their bit centres, checksum positions and, where one flipped bit explains a bad checksum,
// that bit. They read the tape through the deck's filtered-bit cursors and run synchronously.
#pragma once

#include <base/types.h>

#include <string>
#include <vector>

class IQVCassetteImage;
class QVCassetteEmulator;
struct QVTapeSlidingWindowCursor;

struct TapeDecodedBlock {
    uint32 mSampleStart = 0;
    uint32 mSampleEnd = 0;
    // End of the part a valid checksum covers; the start until one is found.
    uint32 mSampleValidatedEnd = 0;
    // Bits per second; 0 for Turbo 2000.
    float mBaudRate = 0;
    uint32 mStartByte = 0;
    uint32 mByteCount = 0;
    uint32 mChecksumPos = 0;
    bool mbValid = false;
    // 0 none, else 1 + the bit a single flip would explain, and the value it has.
    uint8 mSuspiciousBit = 0;
    uint8 mSuspiciousBitValue = 0;
};

struct TapeDecodedByte {
    uint32 mStartSample = 0;
    // Offsets from the start of the centres of the start bit, data bits 0-7 and the stop bit.
    uint16 mBitSampleOffsets[10] = {};
    uint8 mData = 0;
    // Bit 0: the stop bit read 0.
    uint8 mFlags = 0;
};

// Blocks in tape order; each block's bytes are followed by one end record starting at its end.
struct TapeDecodedBlocks {
    std::vector<TapeDecodedBlock> mBlocks;
    std::vector<TapeDecodedByte> mBytes;
    uint32 mSampleStart = 0;
    uint32 mSampleEnd = 0;

    void Clear();
};

// Tape samples per bit and the PLL's period unit.
inline constexpr uint32 kTapeDecodePLLPeriod = 13636;  // 53.27 samples in 1/256 samples

class QVTapeDecoder {
public:
    // The cursors' settings come from the deck; bypassFSK selects the turbo data line.
    QVTapeDecoder(const QVCassetteEmulator& deck, const IQVCassetteImage& image, bool bypassFSK);

    void DecodeFSK(uint32 start, uint32 end, bool stopAtFramingError, TapeDecodedBlocks& blocks) const;
    void DecodeFSK2(uint32 start, uint32 end, bool stopAtFramingError, TapeDecodedBlocks& blocks) const;
    void DecodeT2000(uint32 start, uint32 end, TapeDecodedBlocks& blocks) const;

    // Looks for the one bit whose flip would make the sum of the block's first count bytes, with
    // 0x55 for each of missingSyncBytes, match checksum; stores it and the checksum byte's index.
    static bool TryIdentifySuspiciousBit(TapeDecodedBlocks& blocks, TapeDecodedBlock& block, uint32 missingSyncBytes,
                                         uint32 count, uint8 checksum);

    // Finds the checksum of a block of standard records (132 bytes or more).
    static void FindRecordChecksum(TapeDecodedBlocks& blocks, TapeDecodedBlock& block);

private:
    QVTapeSlidingWindowCursor SampleCursor() const;
    QVTapeSlidingWindowCursor BitCursor(uint32 window) const;
    // The smallest of base .. base + 4 whose standard re-encoding fits in length, else base + 5.
    float RefineBaudRate(uint32 blockStart, uint32 byteCount, uint32 baseRate, uint32 length) const;

    const QVCassetteEmulator& mDeck;
    const IQVCassetteImage& mImage;
    bool mbBypassFSK;
};

// The analysis the editor shows in its first decoded row.
class QVTapeAnalysis {
public:
    enum Decoder : uint8 { kDecoder_FSKSync = 0, kDecoder_FSKPLL = 1, kDecoder_T2000 = 2 };

    void Analyze(const QVTapeDecoder& decoder, uint32 start, uint32 end);
    void ReAnalyze(const QVTapeDecoder& decoder);
    void ReAnalyzeFlip(const QVTapeDecoder& decoder);
    bool HasDecodedData() const { return !mResults.mBlocks.empty(); }

    uint8 mDecoder = kDecoder_FSKSync;
    TapeDecodedBlocks mResults;
};

// The bytes of the blocks that overlap [selStart, selEnd) (or all, when that is empty) as
// lower-case hex pairs separated by spaces.
std::string TapeFormatDecodedData(const TapeDecodedBlocks& blocks, uint32 selStart, uint32 selEnd);
