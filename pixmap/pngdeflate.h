// The PNG writer's own zlib encoder: LZ77 over a 64 KiB window with six-byte hash chains and
// one-deep lazy matching, blocks of up to 32,768 symbols, each written as the smallest of a
// stored, a fixed-Huffman and a dynamic-Huffman block by an estimate of their sizes.
//
// The output is a complete zlib stream (header 0x78 0xDA, Deflate data, Adler-32). Quick mode
// only shortens the match distance to 1,024 bytes. All state lives in the one object (about
// 1.3 MB; keep it on the heap): compressing allocates nothing but output.
#pragma once

#include <base/crc.h>
#include <base/types.h>
#include <base/vector.h>

// Length-limited Huffman codes from symbol counts (literal/length, distance and code-length
// alphabets alike).
struct KQPNGHuffmanTable {
    KQPNGHuffmanTable() { Init(); }

    void Init();

    // Code lengths of at most maxBits for the counted symbols, by the in-place
    // minimum-redundancy method with a length limit. Fewer than three used symbols give two
    // codes of one bit (the second may go to an unused symbol). Consumes mHistogram.
    void BuildCode(int maxBits);

    // Gives the built code's symbols below count their length and canonical code (bit-reversed
    // for output least significant bit first); other entries are left as they were.
    void BuildEncodingTable(uint16* codes, int* lengths, int count);

    // The fixed codes: literal/length (8 bits for 0-143, 9 for 144-255, 7 for 256-279, 8 for
    // 280-287) and distance (5 bits).
    void BuildStaticLengthEncodingTable(uint16* codes, int* lengths);
    void BuildStaticDistanceEncodingTable(uint16* codes, int* lengths);

    // Bits for the counted symbols with the built code, and with the fixed literal/length code.
    uint32 GetOutputSize() const;
    uint32 GetStaticOutputSize() const;

    // Count of symbols 0 to n - 1.
    uint32 GetCodeCount(int n) const;

    sint32 mHistogram[288];
    sint32 mCounts[288];        // the histogram as counted, per symbol
    uint16 mLengthCounts[17];   // codes per length 1-16
    uint16 mSymbolOrder[288];   // by decreasing count, the smaller symbol first among equals
};

class KQPNGDeflateEncoder {
public:
    static constexpr uint32 kWindowSize = 65542;
    static constexpr uint32 kMaxSymbols = 32768;

    KQPNGDeflateEncoder();

    // Starts a stream: empty chains, the match distance (1,024 when quick, else 32,768) and the
    // zlib header in the output.
    void Init(bool quick);

    void Write(const void* data, size_t n);

    // Matches the buffered input; unless final, the last 264 bytes wait for more input.
    void Compress(bool final);
    void ForceNewBlock();
    // Closes the current block; an empty final block is written as an empty fixed block, so
    // that every stream ends with a final block.
    void EndBlock(bool final);
    // Codes the block arrays; with estimateOnly returns the estimated size in bits of the
    // chosen block type and writes nothing.
    uint32 Flush(uint32 symbols, uint32 matches, bool final, bool estimateOnly);
    // Codes everything, ends the last block and appends the Adler-32.
    void Finish();
    // Writes the waiting bits, the last byte padded with zeros.
    void FlushBits();
    // Bits written so far, waiting and estimated for the block in progress.
    uint64 EstimateOutputSize();

    const kqfastvector<uint8>& GetOutput() const { return mOutput; }

private:
    void PutBits(uint32 value, uint32 count) {
        mAccum |= (uint64)value << mBitCount;
        mBitCount += count;
        if (mBitCount >= 32)
            StoreWord();
    }
    void StoreWord();

    // Hash chains of every position, by its six bytes and by its first kLongBytes bytes (a
    // position goes in these once the input holds them all): heads by hash, links and hashes
    // by position modulo 32,768, and per hash the number of positions within the match distance
    // before the next position to go in.
    struct Chains {
        sint32 heads[65536];
        sint32 links[32768];
        uint16 hashes[32768];
        uint16 counts[65536];
    };

    // Hash of the six bytes at b.
    static sint32 Hash(const uint8* b) { return b[0] ^ (b[1] << 2) ^ (b[2] << 4) ^ (b[3] << 6) ^ (b[4] << 7) ^ (b[5] << 8); }
    sint32 Hash(sint32 pos) const { return Hash(mWindow + (pos - mWindowBase)); }
    // Puts position pos with hash h into chains; the one at the match distance leaves the count.
    void Link(Chains& chains, sint32 pos, sint32 h);
    // Puts a position, or the positions from to to - 1, into the chains.
    void Insert(sint32 pos, const uint8* b, sint32 runStart);
    void Insert(sint32 pos);
    void Insert(sint32 from, sint32 to);
    // Puts the positions up to last into the long chains.
    void LongCatchUp(sint32 last);
    // The longest match for position p within [lowest, p), avail bytes at most; 0 for none.
    uint32 FindMatch(sint32 p, sint32 lowest, uint32 avail, uint32& distance);
    void SettlePendingMatch();
    // Stored blocks of at most 65,535 bytes each for [mBlockStart, mPos).
    void WriteStored(bool final);
    void Rebase();

    uint64 mAccum = 0;
    uint32 mBitCount = 0;

    sint32 mPos = 0;
    uint32 mWindowFill = 0;
    sint32 mWindowBase = 0;
    sint32 mBlockStart = 0;
    uint32 mLengthExtraBits = 0;
    uint32 mPendingLength = 0;
    uint32 mSymbolCount = 0;
    uint32 mMatchCount = 0;
    sint32 mMaxDistance = 32768;

    kqfastvector<uint8> mOutput;
    KQAdler32Checker mAdler;

    uint16 mLitCodes[288];
    int mLitLengths[288];
    uint16 mDistCodes[32];
    int mDistLengths[32];

    // Input, plus slack for the 8-byte compares and the hashes at the end of the input.
    uint8 mWindow[kWindowSize + 64];
    Chains mSix;
    Chains mLong;
    static constexpr uint32 kLongBytes = 16;
    // Start of the run of equal bytes each position lies in, by position modulo 32,768.
    sint32 mRunStarts[32768];
    // The next position to go in the long chains, and its hash, rolled along from one position
    // to the next, when mLongRollValid.
    sint32 mLongNext = 0;
    uint32 mLongRoll = 0;
    bool mLongRollValid = false;

    uint16 mSymbols[kMaxSymbols + 1];
    uint8 mMatchLengths[kMaxSymbols];  // length - 3
    uint16 mMatchDistances[kMaxSymbols];
};
