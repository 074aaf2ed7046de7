/*
 * Decodes Deflate, Deflate64 and stored data from a source stream into whatever amounts the caller
 * asks for. Compressed bytes go from the source into the input buffer, then into the bit reader's
 * accumulator; decoded bytes go into a ring window that is both the match history and the queue of
 * undelivered output. ReadData drains that queue and calls Inflate once it is empty, and Inflate
 * parses a block header or continues the current block. Init must run before the first read. The
 * zip streams add a check that the data ends at the expected size.
 */
#include <base/inflate.h>

#include <cstring>

KQDeflateDecompressionException::KQDeflateDecompressionException()
    : KQException("Decompression error while reading Deflate-compressed data.") {}

namespace nsKQDeflate {

// Indexed by symbol - 257: the length is the base here plus the extra bits counted in the next
// table. Symbol 266 has base 13 and one extra bit, so it means 13 or 14. The zeros at the end
// belong to invalid symbols, which InflateBlock recognises by a length below 3.
const uint16 len_tbl[32] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                            35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0,  0};
const uint8 len_bits_tbl[32] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 0, 0, 0};
// Deflate64 differs in symbol 285, which is base 3 with 16 extra bits instead of a fixed 258.
const uint16 len_tbl64[32] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                              35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3,   0,  0,  0};
const uint8 len_bits_tbl64[32] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,  2,
                                  3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16, 0, 0, 0};
// The last two entries are for Deflate64 alone: 49153 plus 14 extra bits reaches 65536.
const uint16 dist_tbl[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                             49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                             2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
const uint8 dist_bits_tbl[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which a dynamic block sends the lengths of its code-length code. Rarely used
// lengths come last, so a header can leave them out.
const uint8 hclen_tbl[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

}  // namespace nsKQDeflate

namespace {

constexpr uint32 kPendingLimit = 0xFE00;  // leaves room in the window for the longest match

struct ReverseTable {
    uint8 v[256];
};

constexpr ReverseTable MakeReverseTable() {
    ReverseTable t{};
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        for (int b = 0; b < 8; ++b)
            if (i & (1 << b))
                r |= 0x80 >> b;
        t.v[i] = (uint8)r;
    }
    return t;
}

constexpr ReverseTable kReverse8 = MakeReverseTable();

// The low `len` bits of code, reversed (Huffman codes are sent most significant bit first).
inline uint32 ReverseCode(uint32 code, uint32 len) {
    // Reverses 15 bits, then drops the ones below the code. For code 110 with len 3 the table
    // gives 0x60, shifted to 0x3000, and the final shift by 12 leaves 011. len must be 1 to 15.
    const uint32 r15 = ((uint32)kReverse8.v[code & 0xFF] << 7) | (kReverse8.v[(code >> 8) & 0x7F] >> 1);
    return r15 >> (15 - len);
}

[[noreturn]] void ThrowDecompressionError() { throw KQDeflateDecompressionException(); }

// Builds the two-level decoding table of one alphabet. Codes of up to 10 bits resolve in the
// first level; for longer ones the first-level entry holds the mask of the longest code
// behind its prefix, and the second level is indexed by that many bits.
template<bool TWithLength, class TQuick, class TSecond>
void ExpandTable(const uint8* lengths, uint32 count, TQuick* quick, TSecond* second) {
    uint32 counts[16] = {};
    for (uint32 i = 0; i < count; ++i)
        ++counts[lengths[i]];
    // Length 0 marks an unused symbol, which must not push up the first code of length 1 below.
    counts[0] = 0;

    uint32 sum = 0, used = 0;
    for (uint32 len = 1; len <= 15; ++len) {
        // Each code of length len covers 2^(15 - len) of the 32768 possible 15-bit patterns, so a
        // complete code sums to exactly 32768. Lengths 1, 2, 2 give 16384 + 8192 + 8192.
        sum += counts[len] << (15 - len);
        used += counts[len];
    }

    if (sum != 32768) {
        // A lone code of one bit, and an empty code, are allowed: every index decodes that
        // symbol (or symbol 0) with length 1.
        uint16 sym = 0;
        if (used == 1 && counts[1] == 1) {
            while (lengths[sym] != 1)
                ++sym;
        } else if (used != 0)
            ThrowDecompressionError();

        for (uint32 i = 0; i < 1024; ++i)
            quick[i] = {sym, 1};
        return;
    }

    uint32 next[16];
    uint32 code = 0;
    for (uint32 len = 1; len <= 15; ++len) {
        // Computes the first canonical code of each length. Lengths 1, 2, 2 give next[1] = 0 and
        // next[2] = 2, hence the codes 0, 10 and 11.
        code = (code + counts[len - 1]) << 1;
        next[len] = code;
    }

    // Long codes OR their masks into the first level, so entries from the previous block have to
    // be cleared first.
    memset((void*)quick, 0, sizeof(TQuick) * 1024);
    for (uint32 sym = 0; sym < count; ++sym) {
        const uint32 len = lengths[sym];
        if (!len)
            continue;
        const uint32 rev = ReverseCode(next[len]++, len);
        if (len <= 10) {
            // The index bits above the code belong to whatever follows it, so the entry is
            // repeated for each of their values: a 3-bit code fills 128 entries.
            for (uint32 i = rev; i < 1024; i += 1u << len)
                quick[i] = {(uint16)sym, (uint16)len};
        } else {
            // The masks are all ones from the bottom, so ORing them keeps the longest. The
            // smallest is 2047, above any symbol, which lets the decoder tell a mask from a
            // symbol.
            quick[rev & 1023].mSymbol |= (uint16)((1u << len) - 1);
            // The literal table packs the length into the low 4 bits. The distance table stores
            // just the symbol, and the decoder looks its length up in mCodeLengths.
            const TSecond v = TWithLength ? (TSecond)(len | (sym << 4)) : (TSecond)sym;
            for (uint32 i = rev; i < 32768; i += 1u << len)
                second[i] = v;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Input

void KQDeflateBitReaderL2Buffer::Init(IKQStream& source, uint64 length) {
    mFill = kLeadSize;
    mRemaining = length;
    mpSource = &source;
}

// Moves the unread bytes to just before the lead boundary, so that they join the newly read data
// without a gap, and returns the new read position. Five unread bytes end up at lead - 5; a
// position 3 past the fill becomes lead + 3.
const uint8* KQDeflateBitReaderL2Buffer::Refill(const uint8* p) {
    // After the last block the accumulator may have run up to 7 bytes past the fill; the
    // offset is kept so that the consumed position stays comparable with the fill.
    const sintptr tail = End() - p;
    // A longer tail would not fit into the lead area, and a position past the fill while the
    // source still has bytes would skip over input.
    if (tail > (sintptr)kLeadSize || (tail < 0 && mRemaining))
        ThrowDecompressionError();

    uint8* const lead = mData + kLeadSize;
    if (tail > 0)
        memmove(lead - tail, p, (size_t)tail);
    mFill = kLeadSize;

    if (mRemaining) {
        const uint32 n = mRemaining < kDataSize ? (uint32)mRemaining : kDataSize;
        mpSource->Read(lead, (sint32)n);
        mFill += n;
        mRemaining -= n;
    }
    return lead - tail;
}

void KQDeflateBitReaderL2Buffer::CheckEOF(const void* p) const {
    if ((const uint8*)p > End())
        ThrowDecompressionError();
}

void KQDeflateBitReader::Init(KQDeflateBitReaderL2Buffer& buffer) {
    mAccum = 0;
    mBitCount = 0;
    mpBuffer = &buffer;
    mpSrc = buffer.mData + KQDeflateBitReaderL2Buffer::kLeadSize;
    mpSrcLimit = mpSrc;  // the first refill reads the source
}

void KQDeflateBitReader::RefillBuffer() {
    // Checked on the old position, before the buffer contents move.
    CheckEOF();
    KQDeflateBitReaderL2Buffer& buf = *mpBuffer;
    mpSrc = buf.Refill(mpSrc);

    // While source bytes remain the fill is the whole array. After the last read, stop at the
    // fill so that every load running into stale bytes passes through the check above.
    const uint8* const arrayLimit = buf.mData + sizeof(buf.mData) - 8;
    // The decoder loads 8 bytes at a time, so a load that starts below arrayLimit stays inside the
    // array.
    mpSrcLimit = buf.mRemaining || buf.End() > arrayLimit ? arrayLimit : buf.End();
}

void KQDeflateBitReader::CheckEOF() const {
    // mpSrc is ahead of the decoder by the whole bytes still in the accumulator. With 20 bits
    // unread, 2 bytes are given back, and the partly used byte counts as consumed.
    mpBuffer->CheckEOF(mpSrc - (mBitCount >> 3));
}

uint64 KQDeflateBitReader::BytesLeft() const {
    const sintptr inBuffer = mpBuffer->End() - (mpSrc - (mBitCount >> 3));
    // The position may lie past the fill after the last read, so a negative difference counts as
    // zero.
    return (inBuffer > 0 ? (uint64)inBuffer : 0) + mpBuffer->mRemaining;
}

void KQDeflateBitReader::readbytes(void* dst, size_t n) {
    uint8* d = (uint8*)dst;

    // In the middle of a source byte each output byte straddles two input bytes, so everything has
    // to go through the accumulator.
    if (mBitCount & 7) {
        while (n--) {
            Refill();
            *d++ = (uint8)Get(8);
        }
        CheckEOF();
        return;
    }

    // On a byte boundary, the whole bytes already loaded come first; they precede mpSrc in the
    // input.
    while (n && mBitCount) {
        *d++ = (uint8)Get(8);
        --n;
    }
    CheckEOF();
    if (!n)
        return;

    // The accumulator is empty: copy straight from the buffer.
    mAccum = 0;
    // This loop advances mpSrc without the accumulator, hence the clearing above: a refill leaves
    // bits beyond mBitCount that mirror the bytes at mpSrc, and the next refill would OR different
    // bytes over them.
    for (;;) {
        const sintptr avail = mpBuffer->End() - mpSrc;
        if (avail > 0) {
            const size_t take = n < (size_t)avail ? n : (size_t)avail;
            memcpy(d, mpSrc, take);
            d += take;
            mpSrc += take;
            n -= take;
            if (!n)
                return;
        }
        if (!mpBuffer->mRemaining)
            ThrowDecompressionError();
        RefillBuffer();
    }
}

// ---------------------------------------------------------------------------------------------
// Stream

template<bool T64>
KQInflateStream<T64>::KQInflateStream() {
    mBits.Init(mBuffer);
    mBuffer.mpSource = nullptr;
}

template<bool T64>
void KQInflateStream<T64>::Fail() {
    ThrowDecompressionError();
}

template<bool T64>
void KQInflateStream<T64>::Init(IKQStream* source, uint64 length, bool stored) {
    mBuffer.Init(*source, length);
    mBits.Init(mBuffer);
    mReadPos = 0;
    mWritePos = 0;
    mPending = 0;
    // State 0 expects a block header, 1 is inside a stored block and 2 inside a Huffman-coded one.
    mState = 0;
    mStoredRemaining = 0;
    mbFinalBlock = false;
    mbCRCEnabled = false;
    mCRC.Init();
    mCRC.mpTable = KQCRC32CanUseCLMUL() ? nullptr : &KQCRCTable::CRC32;
    mPos = 0;
    mHistoryStart = 0;

    // A stored member has no Deflate framing. It is treated as the body of one final stored block,
    // so no header is parsed.
    if (stored) {
        mStoredRemaining = (uint32)length;
        mbFinalBlock = true;
        mState = 1;
    }
}

template<bool T64>
const wchar_t* KQInflateStream<T64>::GetNameForError() {
    return mBuffer.mpSource ? mBuffer.mpSource->GetNameForError() : L"";
}

template<bool T64>
void KQInflateStream<T64>::Read(void* buffer, sint32 n) {
    // ReadData may return less at the end of the data; here a short read is an error.
    if (ReadData(buffer, n) != n)
        Fail();
}

template<bool T64>
void KQInflateStream<T64>::Write(const void*, sint32) {
    throw KQException("Zip streams are read-only.");
}

template<bool T64>
void KQInflateStream<T64>::VerifyCRC() const {
    // The CRC covers what has been decoded so far, so the comparison means something only after
    // the whole stream was read. Init switches it off, so enabling it has to come after Init.
    if (mbCRCEnabled && mCRC.CRC() != mExpectedCRC)
        throw KQException("Read error on compressed data (CRC error).");
}

template<bool T64>
sint32 KQInflateStream<T64>::ReadData(void* buffer, sint32 n) {
    uint8* dst = (uint8*)buffer;
    sint32 total = 0;

    while (n > 0) {
        if (mPending) {
            const uint32 take = (uint32)n < mPending ? (uint32)n : mPending;
            // The pending bytes may wrap around the end of the ring. With 10 bytes left before the
            // end and 25 to take, 10 are copied from mReadPos and 15 from the start.
            const uint32 first = kBufferSize - mReadPos < take ? kBufferSize - mReadPos : take;
            memcpy(dst, mWindow + mReadPos, first);
            memcpy(dst + first, mWindow, take - first);
            mReadPos = (mReadPos + take) & kBufferMask;
            mPending -= take;
            mPos += take;
            dst += take;
            total += (sint32)take;
            n -= (sint32)take;
            continue;
        }

        // Nothing is pending at this point, so all that Inflate adds begins here. That way the CRC
        // below takes in each decoded byte once, in order.
        const uint32 start = mWritePos;
        if (!Inflate())
            break;

        if (mbCRCEnabled && mPending) {
            const uint32 first = kBufferSize - start < mPending ? kBufferSize - start : mPending;
            mCRC.Process(mWindow + start, (int)first);
            mCRC.Process(mWindow, (int)(mPending - first));
        }
    }

    return total;
}

template<bool T64>
bool KQInflateStream<T64>::Inflate() {
    if (mState == 0) {
        if (mbFinalBlock) {
            // Spare bytes after the final block are allowed; running past the input is not.
            mBits.CheckEOF();
            return false;
        }
        ParseBlockHeader();
    }

    if (mState == 1)
        InflateStored();
    else
        InflateBlock();
    // True means progress, not output: an empty stored block adds nothing, and ReadData simply
    // calls again.
    return true;
}

template<bool T64>
void KQInflateStream<T64>::InflateStored() {
    while (mPending < kBufferSize) {
        if (!mStoredRemaining) {
            mState = 0;
            return;
        }
        // Each piece is limited by the block, by the free space in the ring and by the distance to
        // its end, so that readbytes gets one contiguous range.
        uint32 n = mStoredRemaining;
        if (n > kBufferSize - mPending)
            n = kBufferSize - mPending;
        if (n > kBufferSize - mWritePos)
            n = kBufferSize - mWritePos;
        mBits.readbytes(mWindow + mWritePos, n);
        mWritePos = (mWritePos + n) & kBufferMask;
        mPending += n;
        mStoredRemaining -= n;
    }
    // A block that ends just as the window fills leaves the loop without passing the check inside
    // it.
    if (!mStoredRemaining)
        mState = 0;
}

template<bool T64>
void KQInflateStream<T64>::ParseBlockHeader() {
    KQDeflateBitReader& br = mBits;
    br.Refill();
    mbFinalBlock = br.Get(1) != 0;
    const uint32 type = br.Get(2);

    if (type == 0) {
        // Input is loaded in whole bytes, so the bit count modulo 8 is what remains of the current
        // byte. Stored data starts at the next byte boundary.
        br.Get(br.mBitCount & 7);
        br.Refill();
        const uint32 len = br.Get(16);
        const uint32 nlen = br.Get(16);
        // The second field is the complement of the first: a length of 5 comes with 0xFFFA.
        if (len != (~nlen & 0xFFFF))
            Fail();
        mStoredRemaining = len;
        mState = 1;
        return;
    }

    if (type == 1) {
        // The fixed code. Entries 0 to 287 of mCodeLengths belong to literals and lengths, 288 to
        // 319 to distances; both parts form complete codes, as ExpandTable requires.
        memset(mCodeLengths, 8, 144);
        memset(mCodeLengths + 144, 9, 112);
        memset(mCodeLengths + 256, 7, 24);
        memset(mCodeLengths + 280, 8, 8);
        memset(mCodeLengths + 288, 5, 32);
    } else if (type == 2) {
        const uint32 hlit = br.Get(5) + 257;
        const uint32 hdist = br.Get(5) + 1;
        const uint32 hclen = br.Get(4) + 4;

        // Symbols 286 and 287 never occur in valid data, nor do distance codes 30 and 31
        // outside Deflate64.
        if (hlit > 286 || hdist > (T64 ? 32u : 30u))
            Fail();

        uint8 clLengths[19] = {};
        for (uint32 i = 0; i < hclen; ++i) {
            br.Refill();
            clLengths[nsKQDeflate::hclen_tbl[i]] = (uint8)br.Get(3);
        }

        // The code-length code, indexed by the next 8 bits; it must be complete (or empty).
        uint8 clCounts[8] = {};
        for (uint32 i = 0; i < 19; ++i)
            ++clCounts[clLengths[i]];
        uint32 clSum = 0;
        // The same completeness sum as in ExpandTable, here in units of 1/256 because the table
        // has 8 index bits.
        for (uint32 len = 1; len <= 7; ++len)
            clSum += (uint32)clCounts[len] << (8 - len);
        if (clSum != 256 && clSum != 0)
            Fail();

        QuickEntry clTable[256];
        if (!clSum) {
            for (QuickEntry& e : clTable)
                e = {0, 1};
        } else {
            uint32 next[8];
            uint32 code = 0;
            for (uint32 len = 1; len <= 7; ++len) {
                // clCounts[0] still holds the number of unused symbols, so it is left out for
                // length 1.
                code = (code + (len > 1 ? clCounts[len - 1] : 0)) << 1;
                next[len] = code;
            }
            for (uint32 sym = 0; sym < 19; ++sym) {
                const uint32 len = clLengths[sym];
                if (!len)
                    continue;
                for (uint32 i = ReverseCode(next[len]++, len); i < 256; i += 1u << len)
                    clTable[i] = {(uint16)sym, (uint16)len};
            }
        }

        uint8 lengths[288 + 32];
        const uint32 total = hlit + hdist;
        uint32 prev = 0;
        // Literal and distance lengths form one sequence, and a run may cross from the first group
        // into the second. They are separated only after the loop.
        for (uint32 i = 0; i < total;) {
            br.Refill();
            const QuickEntry e = clTable[br.mAccum & 0xFF];
            br.Get(e.mLength);

            if (e.mSymbol < 16) {
                prev = e.mSymbol;
                lengths[i++] = (uint8)prev;
                continue;
            }

            uint32 value = 0, run;
            // Symbol 16 repeats the previous length 3 to 6 times, 17 gives 3 to 10 zeros and 18
            // gives 11 to 138 zeros.
            if (e.mSymbol == 16) {
                value = prev;
                run = 3 + br.Get(2);
            } else if (e.mSymbol == 17)
                run = 3 + br.Get(3);
            else
                run = 11 + br.Get(7);
            // After a run of zeros a following symbol 16 repeats zero, not the length before the
            // run.
            prev = value;

            if (run > total - i)
                Fail();
            memset(lengths + i, (int)value, run);
            i += run;
        }

        // Spreads the lengths over the fixed layout and zeroes the unused entries, which would
        // otherwise keep lengths from an earlier block.
        memcpy(mCodeLengths, lengths, hlit);
        memset(mCodeLengths + hlit, 0, 288 - hlit);
        memcpy(mCodeLengths + 288, lengths + hlit, hdist);
        memset(mCodeLengths + 288 + hdist, 0, 32 - hdist);
    } else
        Fail();

    ExpandTable<true>(mCodeLengths, 288, mLitQuick, mLitSecond);
    ExpandTable<false>(mCodeLengths + 288, 32, mDistQuick, mDistSecond);
    mState = 2;
}

template<bool T64>
void KQInflateStream<T64>::InflateBlock() {
    const uint16* const lenBase = T64 ? nsKQDeflate::len_tbl64 : nsKQDeflate::len_tbl;
    const uint8* const lenBits = T64 ? nsKQDeflate::len_bits_tbl64 : nsKQDeflate::len_bits_tbl;

    uint8* const win = mWindow;
    uint32 wpos = mWritePos;
    uint32 pending = mPending;

    // Bytes produced before this call; distances may reach back no further than the output.
    const uint64 producedBefore = mPos - mHistoryStart + pending;
    const uint32 pendingBefore = pending;

    // The reader's state lives in locals during the loop. It has to be stored back before
    // RefillBuffer or CheckEOF runs, and reloaded after a refill.
    uint64 acc = mBits.mAccum;
    uint32 bits = mBits.mBitCount;
    const uint8* src = mBits.mpSrc;
    const uint8* limit = mBits.mpSrcLimit;

    auto refill = [&]() __attribute__((always_inline)) {
        if (src >= limit) [[unlikely]] {
            mBits.mAccum = acc;
            mBits.mBitCount = bits;
            mBits.mpSrc = src;
            mBits.RefillBuffer();
            src = mBits.mpSrc;
            limit = mBits.mpSrcLimit;
        }
        uint64 v;
        memcpy(&v, src, 8);
        acc |= v << bits;
        // Advances by the whole bytes that fit and leaves 56 to 63 valid bits. With 20 bits
        // present, 5 bytes are added, and 20 | 56 is the new count, 60. Bits loaded beyond the
        // count are ORed in again, unchanged, by the next refill.
        src += (63 - bits) >> 3;
        bits |= 56;
    };

    auto take = [&](uint32 n) __attribute__((always_inline)) {
        acc >>= n;
        bits -= n;
    };

    // Stopping at the limit leaves mState at 2, so the next Inflate call continues in the middle
    // of the block.
    while (pending < kPendingLimit) {
        refill();

        uint32 sym, len;
        const QuickEntry e = mLitQuick[acc & kQuickCodeMask];
        if (e.mSymbol < kQuickCodes) {
            sym = e.mSymbol;
            len = e.mLength;
        } else {
            // A value of kQuickCodes or more is the mask that selects the second-level entry.
            const uint16 s = mLitSecond[acc & e.mSymbol];
            sym = s >> 4;
            len = s & 15;
        }
        take(len);

        if (sym < 256) {
            win[wpos] = (uint8)sym;
            wpos = (wpos + 1) & kBufferMask;
            ++pending;
            continue;
        }

        if (sym == 256) {
            mState = 0;
            break;
        }

        const uint32 lsym = sym - 257;
        const uint32 lb = lenBits[lsym];
        const uint32 length = lenBase[lsym] + ((uint32)acc & ((1u << lb) - 1));
        take(lb);
        // The fixed code also assigns codes to symbols 286 and 287, whose base length is 0.
        if (length < 3)
            Fail();

        // A plain Deflate match takes at most 15 + 5 + 15 + 13 = 48 bits, which one refill covers.
        // Deflate64 can need 15 + 16 + 15 + 14 = 60, more than the 56 guaranteed.
        if constexpr (T64)
            refill();

        uint32 dsym;
        const QuickEntry d = mDistQuick[acc & kQuickCodeMask];
        if (d.mSymbol < kQuickCodes) {
            dsym = d.mSymbol;
            len = d.mLength;
        } else {
            dsym = mDistSecond[acc & d.mSymbol];
            len = mCodeLengths[288 + dsym];
        }
        take(len);
        // The fixed code has codes for these two symbols as well, so the limit on hdist in the
        // header does not rule them out.
        if (!T64 && dsym >= 30)
            Fail();

        const uint32 db = nsKQDeflate::dist_bits_tbl[dsym];
        // Symbol 5 has base 7 and one extra bit, so it means a distance of 7 or 8.
        const uint32 dist = nsKQDeflate::dist_tbl[dsym] + ((uint32)acc & ((1u << db) - 1));
        take(db);

        // The window starts empty: a distance reaching before the first byte is corrupt data.
        if (dist > wpos && producedBefore + (pending - pendingBefore) < dist)
            Fail();

        // The unsigned difference may wrap, and the mask brings it back into the ring: position 5
        // with distance 8 becomes kBufferSize - 3.
        const uint32 spos = (wpos - dist) & kBufferMask;
        // If source or destination crosses the end of the ring, each byte index is wrapped
        // separately.
        if (spos + length > kBufferSize || wpos + length > kBufferSize) {
            for (uint32 i = 0; i < length; ++i)
                win[(wpos + i) & kBufferMask] = win[(spos + i) & kBufferMask];
        } else {
            uint8* d8 = win + wpos;
            const uint8* s8 = win + spos;
            uint8* const end = d8 + length;

            // Block copies may write up to 15 bytes past the match: at the end of the ring into
            // the slack, elsewhere onto the oldest bytes, which are neither pending nor within
            // reach of a distance, and which are rewritten before they are delivered.
            if (dist == 1)
                memset(d8, *s8, length);
            else if (dist >= 16) {
                // A distance of at least the chunk size means that each chunk read has been
                // written in full and does not overlap its destination.
                do {
                    memcpy(d8, s8, 16);
                    d8 += 16;
                    s8 += 16;
                } while (d8 < end);
            } else if (dist >= 8) {
                do {
                    memcpy(d8, s8, 8);
                    d8 += 8;
                    s8 += 8;
                } while (d8 < end);
            } else {
                // Here the match may overlap its own output, and copying byte by byte repeats the
                // pattern: distance 3 over "abc" with length 7 yields "abcabca".
                while (d8 < end)
                    *d8++ = *s8++;
            }
        }

        wpos = (wpos + length) & kBufferMask;
        pending += length;
    }

    mBits.mAccum = acc;
    mBits.mBitCount = bits;
    mBits.mpSrc = src;
    mWritePos = wpos;
    mPending = pending;

    // Output decoded from bits past the end of the input is never delivered.
    mBits.CheckEOF();
}

// The member bodies are defined in this file, so both variants are instantiated here for other
// files to link against.
template class KQInflateStream<false>;
template class KQInflateStream<true>;

// ---------------------------------------------------------------------------------------------
// Zip member streams

template<bool T64>
sint32 KQZipStream<T64>::ReadData(void* buffer, sint32 n) {
    if (!mbSizeKnown)
        return KQInflateStream<T64>::ReadData(buffer, n);

    // mPos never passes the expected size because requests are cut to what is left: with 100
    // expected and 90 delivered, a request for 50 becomes 10.
    const uint64 left = mExpectedSize - this->mPos;
    const sint32 got = KQInflateStream<T64>::ReadData(buffer, (uint64)n > left ? (sint32)left : n);
    if (this->mPos == mExpectedSize)
        CheckEnd();
    return got;
}

template<bool T64>
void KQZipStream<T64>::CheckEnd() {
    if (mbEndChecked)
        return;
    // Set before reading, so the probe runs once even if it throws.
    mbEndChecked = true;
    uint8 beyond;
    // Calls the base version to get around the size cap. A byte beyond the expected size is an
    // error; otherwise this decodes up to the end of the final block, including its end-of-input
    // check.
    if (KQInflateStream<T64>::ReadData(&beyond, 1) > 0)
        this->Fail();
}

template<bool T64>
void KQZipStream<T64>::VerifyCRC() const {
    // Covers an empty member that was never read: position and expected size are both 0, so its
    // data is still decoded to the end before the CRC is compared.
    if (mbSizeKnown && this->mPos == mExpectedSize)
        const_cast<KQZipStream*>(this)->CheckEnd();
    KQInflateStream<T64>::VerifyCRC();
}

template class KQZipStream<false>;
template class KQZipStream<true>;
