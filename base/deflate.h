// Raw Deflate (RFC 1951) encoder. Input is gathered in a 64 KiB window, matched with hash
// chains and coded in blocks, each written in the cheapest of its stored, fixed-Huffman and
// dynamic-Huffman forms. Everything it needs lives inside the one object (about 750 KB), so
// compressing never allocates; owners keep it on the heap.
#pragma once

#include <base/function.h>
#include <base/types.h>

// 0: greedy matching over at most 16 candidates per position (fast);
// 1: whole hash chains with lazy evaluation (thorough);
// 2: stored blocks only;
// 3: greedy matching over at most 2 candidates with a 14-bit hash, where only the last two
//    positions of a match longer than 8 bytes join the chains (fastest, for data with long runs
//    such as video deltas).
enum KQDeflateCompressionLevel : uint8 {
    kKQDeflateLevel_Quick = 0,
    kKQDeflateLevel_Best = 1,
    kKQDeflateLevel_Store = 2,
    kKQDeflateLevel_Fast = 3,
};

// Builds length-limited canonical Huffman codes from symbol frequencies.
class KQDeflateHuffmanTable {
public:
    KQDeflateHuffmanTable() { Init(); }

    // Zeroes the frequencies.
    void Init();

    // Computes the count of codes of each length and the order in which symbols receive them:
    // optimal lengths, then limited to maxLength with a complete code. Fewer than two used
    // symbols give one code of length 1 (symbol 0 when none is used).
    void BuildCode(int maxLength);

    // Sizes in bits of the counted symbols, without extra bits.
    uint32 GetOutputSize() const;
    uint32 GetStaticOutputSize() const;  // with the fixed literal/length code

    // Sum of the first n frequencies.
    uint32 GetCodeCount(int n) const;
    // Extra bits of the counted length symbols 265-284.
    uint32 GetLenExtraBits() const;

    // Writes the code length of each of the first n symbols and its canonical code, bit-reversed
    // for least-significant-bit-first output.
    void BuildEncodingTable(uint16* codes, uint8* lengths, int n);

    // Replace the built code by the fixed literal/length code (288 symbols) or the fixed
    // distance code (32 symbols of 5 bits) and write it out.
    void BuildStaticLengthEncodingTable(uint16* codes, uint8* lengths);
    void BuildStaticDistanceEncodingTable(uint16* codes, uint8* lengths);

    uint32 mFrequency[288];

private:
    uint16 mLengthCount[16];  // indexed by code length 1-15
    uint16 mSymbolOrder[288];
};

class KQDeflateEncoder {
public:
    using DataFunction = kqfunction<void(const void*, uint32)>;

    // Starts a stream. The input function (may be empty) sees every input byte once, in order,
    // before it is compressed; the output function receives the compressed bytes.
    void Init(KQDeflateCompressionLevel level, DataFunction input, DataFunction output);

    void Write(const void* data, size_t len);

    // Codes buffered input. Unless final, the last few hundred bytes stay for later matching.
    void Compress(bool final);
    // Closes the current block if it holds symbols; a final call with nothing buffered writes an
    // empty final block.
    void EndBlock(bool final);
    void ForceNewBlock();
    // Codes everything, closes the block, aligns the output to a byte (with an empty stored
    // block when needed) and hands all output over.
    void FlushToByteBoundary();
    // Codes everything, writes the final block and hands all output over.
    void Finish();

    void FlushBits();
    void FlushOutput();
    void FlushAsStoredBlock(bool final);
    void CompressStore(bool final);
    void TryShiftWindow();

    // Window positions start at 16 so that a stored position of 0 means "none".
    static constexpr uint32 kWindowBase = 16;
    static constexpr uint32 kWindowSize = 65535;
    static constexpr uint32 kMaxDistance = 32768;
    static constexpr uint32 kShift = 16384;
    static constexpr uint32 kMaxSymbols = 32768;
    static constexpr uint32 kLongPrefix = 5;

private:
    template<bool kLazy, uint32 kTries, uint32 kInsertAll, uint32 kHashBits>
    void Compress2(bool final);
    void Flush(bool final);
    void CommitPendingMatch();
    void InsertLong(uint32 pos);
    static void SlideChains(uint16* head, uint32 headCount, uint16* next);

    // The fast level: candidates per position, the longest match whose every position joins
    // the chains, and the hash width.
    static constexpr uint32 kFastTries = 2;
    static constexpr uint32 kFastInsertAll = 8;
    static constexpr uint32 kFastHashBits = 14;

    void PutBits(uint32 value, uint32 count) {
        mAccum |= (uint64)value << mBitCount;
        mBitCount += count;
        if (mBitCount >= 32)
            StoreWord();
    }
    void StoreWord();

    uint64 mAccum;
    uint32 mBitCount;

    uint32 mPos;
    uint32 mWindowFill;
    uint32 mBlockStart;
    uint32 mPendingLen;

    uint32 mSymbolCount;
    uint32 mMatchCount;

    uint32 mMaxDistance;
    uint32 mFedPos;
    KQDeflateCompressionLevel mLevel;

    DataFunction mInputFn;
    DataFunction mOutputFn;

    uint32 mOutputLevel;
    uint8 mOutputBuffer[4100];

    uint16 mLitCodes[288];
    uint8 mLitLengths[288];
    uint16 mDistCodes[32];
    uint8 mDistLengths[32];

    // Window bytes at kWindowBase .. kWindowBase + kWindowSize - 1, followed by slack so that
    // 8-byte compares near the end of the input stay inside the array.
    alignas(16) uint8 mWindow[kWindowBase + kWindowSize + 33];
    uint16 mHashNext[65536];  // indexed by position - kWindowBase
    uint16 mHashHead[65536];
    // The thorough level also chains positions by their first 5 bytes, so that once a match
    // of 4 is found the search skips the candidates that share only 3.
    uint16 mLongNext[65536];  // indexed by position - kWindowBase
    uint16 mLongHead[65536];

    uint8 mMatchLengths[kMaxSymbols];   // match length - 3
    uint16 mSymbols[kMaxSymbols + 1];   // literals, length symbols, and room for end-of-block
    uint16 mMatchDistances[kMaxSymbols];
};
