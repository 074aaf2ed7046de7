/*
 * Checks the Deflate and Deflate64 decoder against compressed fixtures and against streams
 * assembled here bit by bit. Token lists are written through BitWriter by the Put functions,
 * decoded by InflateAll, and compared with Expand, a plain expansion of the same tokens that
 * shares no code with the decoder. Hand-written headers produce codes that are unusual but legal,
 * or malformed in one chosen respect. The remaining tests cover truncated input, how far the
 * source is read, stored mode and the CRC.
 */
#include <base/crc.h>
#include <base/inflate.h>
#include <base/stream.h>

#include <gtest/gtest.h>
#include <support/testfiles.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace inflate_test {

// The register starts with all bits set and the result is inverted, as usual for CRC-32. Empty
// data therefore gives 0, which the stored-mode test expects.
uint32 CRCOf(const std::vector<uint8>& v) { return ~KQCRCTable::CRC32.Process(0xFFFFFFFF, v.data(), v.size()); }

// Deflate bit output: values LSB first, Huffman codes MSB first.
class BitWriter {
public:
    // Put(6, 3) writes the bits 0, 1, 1. Header fields and extra bits go this way.
    void Put(uint64 v, int n) {
        for (int i = 0; i < n; ++i)
            PutBit((uint32)(v >> i) & 1);
    }
    // PutCode(6, 3) writes 1, 1, 0. A decoder consumes a Huffman code bit by bit from its top, so
    // swapping this with Put would yield a different code.
    void PutCode(uint32 code, int len) {
        for (int i = len - 1; i >= 0; --i)
            PutBit((code >> i) & 1);
    }
    // Pads with zero bits up to the next byte boundary and adds nothing if already there.
    void Align() {
        while (mBit)
            PutBit(0);
    }
    // A partly filled last byte is included, its unused high bits being zero.
    const std::vector<uint8>& Bytes() const { return mOut; }

private:
    void PutBit(uint32 b) {
        // A byte is appended only when a bit needs it, so aligned output carries no empty trailing
        // byte.
        if (!mBit)
            mOut.push_back(0);
        mOut.back() |= (uint8)(b << mBit);
        mBit = (mBit + 1) & 7;
    }

    std::vector<uint8> mOut;
    // The position of the next bit in the last byte; 0 means that the next bit opens a new byte.
    int mBit = 0;
};

// Assigns codes in the canonical way: shorter codes first, and symbol order within a length.
// Lengths {1, 2, 2} give 0, 10 and 11 in binary. Lengths must be below 16, and a symbol of length
// 0 keeps a meaningless code 0 that must not be written.
std::vector<uint32> CanonicalCodes(const std::vector<uint8>& lengths) {
    uint32 count[16] = {}, next[16] = {};
    for (uint8 l : lengths)
        ++count[l];
    // Unused symbols take no code space; counting them would shift the first code of each length.
    count[0] = 0;
    for (int len = 1, code = 0; len < 16; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    std::vector<uint32> codes(lengths.size());
    for (size_t i = 0; i < lengths.size(); ++i)
        if (lengths[i])
            codes[i] = next[lengths[i]]++;
    return codes;
}

// A literal (length 0) or a match of `length` bytes at `value` bytes back.
struct Token {
    uint32 length;
    uint32 value;
};

// The four ranges are the fixed literal/length code of Deflate. 'a' (97) becomes 0x91 in 8 bits
// and end of block (256) becomes seven zero bits. Symbols 286 and 287 have codes too although they
// denote no length, which the malformed cases use.
void PutFixedSymbol(BitWriter& w, uint32 sym) {
    if (sym < 144)
        w.PutCode(0x30 + sym, 8);
    else if (sym < 256)
        w.PutCode(0x190 + sym - 144, 9);
    else if (sym < 280)
        w.PutCode(sym - 256, 7);
    else
        w.PutCode(0xC0 + sym - 280, 8);
}

// A fixed-Huffman block; Deflate64 codes lengths above 258 with symbol 285 (3 + 16 bits).
void PutFixedBlock(BitWriter& w, bool final, const std::vector<Token>& tokens, bool d64) {
    w.Put(final, 1);
    // Block type 1 selects the fixed codes, so no code lengths follow.
    w.Put(1, 2);
    for (const Token& t : tokens) {
        if (!t.length) {
            PutFixedSymbol(w, t.value);
            continue;
        }
        if (d64 && t.length > 258) {
            PutFixedSymbol(w, 285);
            // The longest match, 65538, stores 65535, the largest value that fits in 16 bits.
            w.Put(t.length - 3, 16);
        } else if (!d64 && t.length == 258)
            PutFixedSymbol(w, 285);
        else {
            // The search starts at symbol 284, leaving 285 to the branches above. Length 20 stops
            // at base 19 and is written as symbol 269 with extra value 1. A match must be at least
            // 3 long, or the index would run below the table.
            int i = 27;
            while (nsKQDeflate::len_tbl[i] > t.length)
                --i;
            PutFixedSymbol(w, 257 + i);
            w.Put(t.length - nsKQDeflate::len_tbl[i], nsKQDeflate::len_bits_tbl[i]);
        }
        // All 32 codes are searched even for plain Deflate, so a distance of 32769 deliberately
        // yields code 30, which is invalid there. Distances start at 1.
        int d = 31;
        while (nsKQDeflate::dist_tbl[d] > t.value)
            --d;
        // Fixed distance codes are five bits wide and equal to their symbol, but still go out from
        // the top bit.
        w.PutCode(d, 5);
        w.Put(t.value - nsKQDeflate::dist_tbl[d], nsKQDeflate::dist_bits_tbl[d]);
    }
    PutFixedSymbol(w, 256);
}

// Writes the bytes uncompressed. The length field has 16 bits, so n must not exceed 65535; with n
// equal to 0 the pointer is not read and may be null.
void PutStoredBlock(BitWriter& w, bool final, const uint8* p, uint32 n) {
    w.Put(final, 1);
    w.Put(0, 2);
    // The length starts on a byte boundary, wherever the three header bits ended.
    w.Align();
    w.Put(n, 16);
    // The length is repeated as its complement, which lets a decoder detect a damaged header.
    w.Put(~n & 0xFFFF, 16);
    for (uint32 i = 0; i < n; ++i)
        w.Put(p[i], 8);
}

// A dynamic block header whose code-length code gives symbols 0-15 four bits each.
void PutDynamicHeader(BitWriter& w, bool final, const std::vector<uint8>& lit, const std::vector<uint8>& dist) {
    // The counts are sent less 257 and less 1 in five bits each, so lit needs 257 to 288 entries
    // and dist 1 to 32. The upper ends exceed what plain Deflate allows, which some malformed
    // cases need.
    w.Put(final, 1);
    w.Put(2, 2);
    w.Put((uint32)lit.size() - 257, 5);
    w.Put((uint32)dist.size() - 1, 5);
    w.Put(19 - 4, 4);
    // Sixteen codes of four bits fill the code space exactly, so the canonical code of a length is
    // the length itself. That is why the loops below can write it directly; the repeat symbols 16
    // to 18 stay unused.
    for (int i = 0; i < 19; ++i)
        w.Put(nsKQDeflate::hclen_tbl[i] < 16 ? 4 : 0, 3);
    for (uint8 l : lit)
        w.PutCode(l, 4);
    for (uint8 l : dist)
        w.PutCode(l, 4);
}

// Copies one byte at a time, so a match may overlap its own output: 'a' followed by length 3 at
// distance 1 gives four 'a'. Distances must not reach before the start.
std::vector<uint8> Expand(const std::vector<Token>& tokens) {
    std::vector<uint8> out;
    for (const Token& t : tokens) {
        if (!t.length)
            out.push_back((uint8)t.value);
        else
            for (uint32 i = 0; i < t.length; ++i)
                out.push_back(out[out.size() - t.value]);
    }
    return out;
}

struct Lcg {
    uint64 state;
    uint32 operator()(uint32 m) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The low bits of a generator modulo a power of two repeat quickly, so the result comes
        // from the upper ones. m must not be 0.
        return (uint32)((state >> 33) % m);
    }
};

// Decodes a whole stream in reads of `chunk` bytes.
template<bool T64>
std::vector<uint8> InflateAll(const std::vector<uint8>& data, int chunk = 65536, uint32* crc = nullptr,
                              bool stored = false) {
    // Declared before the stream, so the source outlives the stream that reads from it.
    KQMemoryStream src(data.data(), (uint32)data.size());
    auto s = std::make_unique<KQInflateStream<T64>>();
    s->Init(&src, data.size(), stored);
    s->EnableCRC();
    std::vector<uint8> out, buf((size_t)chunk);
    for (;;) {
        const sint32 n = s->ReadData(buf.data(), chunk);
        // A short read is not the end; only a result of zero or less stops the loop. Errors leave
        // as exceptions, taking the output decoded so far with them.
        if (n <= 0)
            break;
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    EXPECT_EQ(s->Pos(), (sint64)out.size());
    if (crc)
        *crc = s->CRC();
    return out;
}

// Passes only for the decoder's own exception with its exact text; another exception type escapes
// and fails the test.
template<bool T64>
void ExpectDecompressionError(const std::vector<uint8>& data) {
    try {
        InflateAll<T64>(data);
        ADD_FAILURE() << "no exception";
    } catch (const KQDeflateDecompressionException& e) {
        EXPECT_STREQ(e.c_str(), "Decompression error while reading Deflate-compressed data.");
    }
}
TEST(Inflate, PythonZlibStreamsInAnyReadSize) {
    const std::vector<uint8> text = QVTestCompressFixture("text.txt");
    for (const char* name : {"text.z9.deflate", "text.fixed.deflate", "text.huff.deflate"}) {
        const std::vector<uint8> packed = QVTestCompressFixture(name);
        for (int chunk : {1, 7, 4096, 65536, 200000}) {
            if (chunk == 1 && packed.size() > 30000)
                continue;  // one byte per call is slow under the sanitizers; one stream is enough
            // The CRC has to come out the same however the reads divide the output.
            uint32 crc = 0;
            EXPECT_EQ(InflateAll<false>(packed, chunk, &crc), text) << name << " " << chunk;
            EXPECT_EQ(crc, CRCOf(text)) << name;
        }
    }
}

TEST(Inflate, ReadDataStopsAtTheEndAndReadThrows) {
    const std::vector<uint8> text = QVTestCompressFixture("text.txt");
    const std::vector<uint8> packed = QVTestCompressFixture("text.z9.deflate");
    KQMemoryStream src(packed.data(), (uint32)packed.size());
    auto s = std::make_unique<KQInflateStream<false>>();
    s->Init(&src, packed.size(), false);

    std::vector<uint8> buf(text.size() + 100);
    s->Read(buf.data(), 1000);
    // Empty and negative counts return 0 without consuming output, as the next read shows by
    // continuing at byte 1000.
    EXPECT_EQ(s->ReadData(buf.data() + 1000, 0), 0);
    EXPECT_EQ(s->ReadData(buf.data() + 1000, -3), 0);
    // The request is 100 bytes larger than what is left, so ReadData returns a short count instead
    // of throwing.
    EXPECT_EQ(s->ReadData(buf.data() + 1000, (sint32)buf.size() - 1000), (sint32)text.size() - 1000);
    EXPECT_TRUE(std::equal(text.begin(), text.end(), buf.begin()));
    EXPECT_EQ(s->ReadData(buf.data(), 10), 0);
    EXPECT_EQ(s->Pos(), (sint64)text.size());
    // The source was read exactly to the counted end.
    EXPECT_EQ(src.Pos(), (sint64)packed.size());

    // The first pass left the source at its end, so it is rewound before the same stream object is
    // initialised again.
    src.Seek(0);
    s->Init(&src, packed.size(), false);
    // Five bytes remain. Read must deliver the full count or throw, so asking for six fails where
    // ReadData would have returned five.
    s->Read(buf.data(), (sint32)text.size() - 5);
    EXPECT_THROW(s->Read(buf.data(), 6), KQDeflateDecompressionException);
}

TEST(Inflate, StoredBlocksAndStoredMode) {
    // Gives three full blocks and a final one of 17 bytes.
    std::vector<uint8> data(3 * 65535 + 17);
    Lcg rnd{7};
    for (uint8& b : data)
        b = (uint8)rnd(256);

    // An empty stored block, then blocks of 65535 bytes: more than the window.
    BitWriter w;
    // It is not marked final, so the decoder must go on to the next block rather than take zero
    // bytes for the end.
    PutStoredBlock(w, false, nullptr, 0);
    for (size_t pos = 0; pos < data.size(); pos += 65535) {
        const uint32 n = (uint32)std::min<size_t>(65535, data.size() - pos);
        PutStoredBlock(w, pos + n == data.size(), data.data() + pos, n);
    }
    uint32 crc = 0;
    // 10007 does not divide the block size, so reads straddle block boundaries.
    EXPECT_EQ(InflateAll<false>(w.Bytes(), 10007, &crc), data);
    EXPECT_EQ(crc, CRCOf(data));
    EXPECT_EQ(InflateAll<true>(w.Bytes(), 65536), data);

    // Stored mode copies any run unchanged.
    EXPECT_EQ(InflateAll<false>(data, 3000, &crc, true), data);
    EXPECT_EQ(crc, CRCOf(data));
    // Empty input is a valid empty result here, whereas in Deflate mode it lacks a final block and
    // is an error.
    EXPECT_TRUE(InflateAll<false>({}, 100, &crc, true).empty());
    EXPECT_EQ(crc, 0u);
}

TEST(Inflate, EndOfDataAtTheCountedLengthSpareBytesAndTruncation) {
    const std::vector<uint8> text = QVTestCompressFixture("text.txt");
    std::vector<uint8> packed = QVTestCompressFixture("text.z9.deflate");

    // Spare bytes after the final block are not examined.
    std::vector<uint8> padded = packed;
    // The counted length includes these bytes, so the final block has to end the output and not
    // the count.
    padded.insert(padded.end(), 1000, 0xA5);
    EXPECT_EQ(InflateAll<false>(padded), text);

    // Cut short anywhere: the error comes before the end is reported, and nothing decoded
    // from beyond the input is ever delivered.
    for (size_t cut : {size_t(1), size_t(2), size_t(9), packed.size() / 2, packed.size() - 2000}) {
        const std::vector<uint8> truncated(packed.begin(), packed.end() - (sint64)cut);
        KQMemoryStream src(truncated.data(), (uint32)truncated.size());
        auto s = std::make_unique<KQInflateStream<false>>();
        s->Init(&src, truncated.size(), false);
        std::vector<uint8> out, buf(4096);
        bool threw = false;
        try {
            for (;;) {
                const sint32 n = s->ReadData(buf.data(), 4096);
                // A return of 0 would present truncated data as complete, so the loop may be left
                // only by the exception.
                ASSERT_GT(n, 0) << "end reported for data cut by " << cut;
                out.insert(out.end(), buf.begin(), buf.begin() + n);
            }
        } catch (const KQDeflateDecompressionException&) {
            threw = true;
        }
        EXPECT_TRUE(threw);
        // The comparison below takes its length from out, so a longer output would make it read
        // past the end of text.
        ASSERT_LE(out.size(), text.size());
        EXPECT_TRUE(std::equal(out.begin(), out.end(), text.begin())) << cut;
    }

    // Cut inside the symbol that carries the output to the window's delivery mark: bits from
    // beyond the input decode into it, and nothing of it may be delivered.
    Lcg rnd{5};
    // 65023 literals come first, then matches that may reach far back.
    std::vector<Token> tokens;
    for (int i = 0; i < 65023; ++i)
        tokens.push_back({0, rnd(256)});
    for (int i = 0; i < 10; ++i)
        tokens.push_back({3 + rnd(256), 1 + rnd(30000)});
    BitWriter head;
    // Fixed codes do not depend on the content, so this shorter block has the same bits as the
    // full one up to the first match. Its size therefore locates that match in the full stream.
    PutFixedBlock(head, true, std::vector<Token>(tokens.begin(), tokens.begin() + 65023), false);
    const size_t markByte = head.Bytes().size() - 2;  // where the next symbol begins, about
    BitWriter w;
    PutFixedBlock(w, true, tokens, false);
    const std::vector<uint8> expected = Expand(tokens);
    // Ten cut points around the estimate cover the literals just before the match, the match
    // symbol and its extra bits.
    for (size_t cut = markByte - 2; cut < markByte + 8; ++cut) {
        const std::vector<uint8> part(w.Bytes().begin(), w.Bytes().begin() + (sint64)cut);
        KQMemoryStream src(part.data(), (uint32)part.size());
        auto s = std::make_unique<KQInflateStream<false>>();
        s->Init(&src, part.size(), false);
        std::vector<uint8> out, buf(1);  // single bytes: every produced byte is seen
        try {
            for (sint32 n; (n = s->ReadData(buf.data(), (sint32)buf.size())) > 0;)
                out.insert(out.end(), buf.begin(), buf.begin() + n);
            ADD_FAILURE() << "no exception";
        } catch (const KQDeflateDecompressionException&) {
        }
        EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin())) << cut;
    }

    // A counted length one short of the stream: the source is never read past it.
    std::vector<uint8> poisoned = packed;
    poisoned.insert(poisoned.end(), 64, 0xFF);
    KQMemoryStream src(poisoned.data(), (uint32)poisoned.size());
    auto s = std::make_unique<KQInflateStream<false>>();
    // The missing byte is present in the source, followed by 0xFF bytes, so reading ahead would
    // succeed unnoticed but for the position check below.
    s->Init(&src, packed.size() - 1, false);
    std::vector<uint8> buf(text.size());
    EXPECT_THROW(s->Read(buf.data(), (sint32)buf.size()), KQDeflateDecompressionException);
    EXPECT_EQ(src.Pos(), (sint64)packed.size() - 1);

    // A counted length beyond the source fails with the source's own error.
    KQMemoryStream shortSrc(packed.data(), (uint32)packed.size());
    // Reuses the stream that has just thrown, so Init must also clear a failed state.
    s->Init(&shortSrc, packed.size() + 10, false);
    EXPECT_THROW(s->Read(buf.data(), (sint32)buf.size()), KQIOReadPastEOFException);
}

// Incomplete codes that decode: a lone one-bit code, and an empty distance code.
TEST(Inflate, LoneOneBitCodeAndEmptyDistanceCode) {
    {
        // Literal 'a' (1 bit), end of block and length symbol 257 (2 bits each); the only
        // distance code is symbol 0 with one bit.
        std::vector<uint8> lit(258, 0);
        // One code of one bit and two of two bits fill the code space: 1/2 + 1/4 + 1/4. The codes
        // are 0 for 'a', 10 for 256 and 11 for 257.
        lit['a'] = 1;
        lit[256] = 2;
        lit[257] = 2;
        const std::vector<uint32> codes = CanonicalCodes(lit);
        BitWriter w;
        // The single distance code uses only half of its code space, which Deflate permits for one
        // code of one bit.
        PutDynamicHeader(w, true, lit, {1});
        w.PutCode(codes['a'], 1);
        w.PutCode(codes[257], 2);  // length 3
        w.PutCode(0, 1);  // distance 1
        w.PutCode(codes[256], 2);
        const std::vector<uint8> expected = {'a', 'a', 'a', 'a'};
        EXPECT_EQ(InflateAll<false>(w.Bytes()), expected);
    }
    {
        // No distance code at all in a block of literals; before it, a block whose
        // literal/length code is a lone one-bit code for end of block.
        std::vector<uint8> lonely(257, 0);
        // Only symbol 256 has a code, so the block can hold nothing but its end.
        lonely[256] = 1;
        std::vector<uint8> lit(257, 0);
        lit['x'] = 1;
        lit[256] = 1;
        const std::vector<uint32> codes = CanonicalCodes(lit);
        BitWriter w;
        // The header cannot announce zero distance codes; one code of length 0 says that there are
        // none.
        PutDynamicHeader(w, false, lonely, {0});
        w.PutCode(0, 1);
        PutDynamicHeader(w, true, lit, {0});
        w.PutCode(codes['x'], 1);
        w.PutCode(codes['x'], 1);
        w.PutCode(codes[256], 1);
        const std::vector<uint8> expected = {'x', 'x'};
        // The first block contributes nothing, and decoding must continue into the second.
        EXPECT_EQ(InflateAll<false>(w.Bytes()), expected);
        EXPECT_EQ(InflateAll<true>(w.Bytes()), expected);
    }
}

// Random literals and matches of every distance class through fixed blocks, with the window
// wrapping many times; checked against a plain LZ77 expansion.
template<bool T64>
void RandomTokenRoundTrip(uint64 seed) {
    Lcg rnd{seed};
    const uint32 maxDist = T64 ? 65536 : 32768;
    std::vector<Token> tokens;
    uint32 produced = 0;
    while (produced < 600000) {
        const uint32 kind = rnd(100);
        // The first 20 bytes are literals so that the overlapping copies below, up to 20 back,
        // cannot reach before the start.
        if (kind < 40 || produced < 20) {
            tokens.push_back({0, rnd(256)});
            ++produced;
            continue;
        }
        uint32 dist;
        if (kind < 60)
            dist = 1 + rnd(20);  // overlapping copies
        else if (kind < 90)
            dist = 1 + rnd(std::min(produced, 4096u));
        else
            dist = 1 + rnd(std::min(produced, maxDist));
        uint32 length = 3 + rnd(256);
        // About one match in fifty gets a length that only Deflate64 can express.
        if (T64 && rnd(50) == 0)
            length = 3 + rnd(65536);
        tokens.push_back({length, dist});
        produced += length;
    }

    BitWriter w;
    // Splitting the tokens into two blocks lets matches in the second refer to output of the
    // first, so history must survive a block boundary.
    const size_t half = tokens.size() / 2;
    PutFixedBlock(w, false, std::vector<Token>(tokens.begin(), tokens.begin() + (sint64)half), T64);
    PutFixedBlock(w, true, std::vector<Token>(tokens.begin() + (sint64)half, tokens.end()), T64);

    const std::vector<uint8> expected = Expand(tokens);
    uint32 crc = 0;
    const std::vector<uint8> out = InflateAll<T64>(w.Bytes(), 9973, &crc);
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
    EXPECT_EQ(crc, CRCOf(expected));
}

TEST(Inflate, RandomMatchesAgainstReferenceExpansion) {
    RandomTokenRoundTrip<false>(1);
    RandomTokenRoundTrip<true>(2);
}

// Deflate64's own codes: symbol 285 with 16 extra bits (matches of up to 65538 bytes) and
// distance codes 30 and 31 (up to 65536), over an output that wraps the 128 KiB window.
TEST(Inflate, Deflate64LongLengthsAndDistances) {
    Lcg rnd{99};
    std::vector<Token> tokens;
    // Exactly as many literals as the first distance below, which thus reaches the very first
    // byte.
    for (int i = 0; i < 300; ++i)
        tokens.push_back({0, rnd(256)});
    tokens.push_back({65538, 300});
    for (int i = 0; i < 200; ++i)
        tokens.push_back({0, rnd(256)});
    // Seven above the base of distance code 31, so the extra bits are not zero. The next match, at
    // 32769, is the base of code 30.
    tokens.push_back({65538, 49153 + 7});
    tokens.push_back({1000, 32769});
    // Two bytes longer than its distance, so the copy ends by repeating bytes that it has just
    // written.
    tokens.push_back({65538, 65536});
    tokens.push_back({40000, 1});
    tokens.push_back({65538, 65535});
    // The shortest length that needs the 16-bit form of symbol 285.
    tokens.push_back({259, 12345});
    tokens.push_back({65538, 65536});
    tokens.push_back({65537, 16});

    BitWriter w;
    PutFixedBlock(w, true, tokens, true);
    const std::vector<uint8> expected = Expand(tokens);
    // The tokens add up to 434986 bytes, against 393216 for three windows.
    ASSERT_GT(expected.size(), 3u * 131072);

    uint32 crc = 0;
    EXPECT_TRUE(InflateAll<true>(w.Bytes(), 65536, &crc) == expected);
    EXPECT_EQ(crc, CRCOf(expected));
    EXPECT_TRUE(InflateAll<true>(w.Bytes(), 100003) == expected);

    // Plain Deflate has no distance codes 30 and 31, and symbol 285 there means 258.
    ExpectDecompressionError<false>(w.Bytes());
}

TEST(Inflate, MalformedStreamsThrow) {
    struct Case {
        // Each case is meant to break one rule and keep the rest valid, so that an unrelated error
        // does not hide a missing check. The bits appended after the fault keep the decoder from
        // failing merely for lack of input.
        const char* name;
        std::function<void(BitWriter&)> write;
        bool d64;
    };
    const Case cases[] = {
        {"empty input", [](BitWriter&) {}, false},
        {"block type 3", [](BitWriter& w) { w.Put(7, 3); w.Put(0, 16); }, false},
        {"stored length check",
         [](BitWriter& w) {
             w.Put(1, 3);
             w.Align();
             w.Put(5, 16);
             // The complement of 5 is 0xFFFA, so this is off by one. The five payload bytes follow
             // in full, leaving the check as the only reason to fail.
             w.Put(0xFFFB, 16);
             w.Put(0, 32);
             w.Put(0, 8);
         },
         false},
        {"288 literal/length codes, a complete code",
         [](BitWriter& w) {
             // 256 codes of 9 bits and 32 of 6 bits each take half the code space. The code is
             // thus complete, and only the count, above the 286 allowed, is wrong.
             std::vector<uint8> lit(288, 9);
             std::fill(lit.begin() + 256, lit.end(), 6);
             PutDynamicHeader(w, true, lit, {0});
             const std::vector<uint32> codes = CanonicalCodes(lit);
             w.PutCode(codes['a'], 9);
             w.PutCode(codes[256], 6);
         },
         false},
        {"31 distance codes in Deflate, a complete code",
         [](BitWriter& w) {
             std::vector<uint8> lit(257, 0);
             lit['a'] = 1;
             lit[256] = 1;
             // Thirty codes of 5 bits and one of 4 bits add up to exactly 1, so again only the
             // count is at fault: plain Deflate has 30 distance codes.
             std::vector<uint8> dist(31, 5);
             dist[30] = 4;
             PutDynamicHeader(w, true, lit, dist);
             const std::vector<uint32> codes = CanonicalCodes(lit);
             w.PutCode(codes['a'], 1);
             w.PutCode(codes[256], 1);
         },
         false},
        {"incomplete literal/length code",
         [](BitWriter& w) {
             // Two codes of two bits cover only half the code space. The exception for a single
             // one-bit code does not apply.
             std::vector<uint8> lit(257, 0);
             lit[256] = 2;
             lit['a'] = 2;
             PutDynamicHeader(w, true, lit, {1});
             w.Put(0, 32);
         },
         false},
        {"over-full distance code",
         [](BitWriter& w) {
             std::vector<uint8> lit(257, 0);
             lit[256] = 1;
             lit['a'] = 1;
             // Three one-bit codes claim 3/2 of the code space.
             PutDynamicHeader(w, true, lit, {1, 1, 1});
             w.Put(0, 32);
         },
         false},
        {"incomplete code-length code",
         [](BitWriter& w) {
             w.Put(1, 1);
             w.Put(2, 2);
             w.Put(0, 5);
             w.Put(0, 5);
             // Zero here means four code-length lengths, the minimum, for symbols 16, 17, 18 and
             // 0.
             w.Put(0, 4);
             // The lone one-bit code that is accepted for literals or distances is not accepted
             // for the code lengths.
             w.Put(1, 3);  // symbol 16 alone, one bit
             w.Put(0, 9);
             w.Put(0, 32);
         },
         false},
        {"run of lengths past the total",
         [](BitWriter& w) {
             // Code-length code: symbol 1 one bit (0), 17 and 18 two bits (10, 11).
             w.Put(1, 1);
             w.Put(2, 2);
             w.Put(0, 5);  // 257 literal/length codes
             w.Put(0, 5);  // 1 distance code
             // Symbol 1 is the 18th in transmission order, so 18 lengths are needed to reach it.
             w.Put(18 - 4, 4);
             for (int i = 0; i < 18; ++i) {
                 const uint8 sym = nsKQDeflate::hclen_tbl[i];
                 w.Put(sym == 1 ? 1 : sym == 17 || sym == 18 ? 2 : 0, 3);
             }
             w.PutCode(3, 2);  // 97 zeros
             // Symbol 18 repeats zero 11 times plus the 7-bit value: 11 + 86 = 97 covers symbols 0
             // to 96 and stops just before 'a'.
             w.Put(86, 7);
             w.PutCode(0, 1);  // 'a': 1
             w.PutCode(3, 2);  // 138 zeros
             // 11 + 127 = 138 zeros cover 98 to 235, and the next run, 11 + 9 = 20, covers 236 to
             // 255.
             w.Put(127, 7);
             w.PutCode(3, 2);  // 20 zeros
             w.Put(9, 7);
             w.PutCode(0, 1);  // end of block: 1
             w.PutCode(3, 2);  // 11 zeros where one length is left
             w.Put(0, 7);
             w.PutCode(0, 1);  // 'a', then end of block: valid data if the run were cut
             w.PutCode(1, 1);
         },
         false},
        {"length symbol 286",
         [](BitWriter& w) {
             w.Put(1, 1);
             w.Put(1, 2);
             PutFixedSymbol(w, 'a');
             PutFixedSymbol(w, 286);
             w.Put(0, 32);
         },
         false},
        {"distance before the start of the output",
         [](BitWriter& w) { PutFixedBlock(w, true, {{0, 'a'}, {3, 2}}, false); },
         false},
        {"Deflate64 distance before the start of the output",
         [](BitWriter& w) { PutFixedBlock(w, true, {{0, 'a'}, {0, 'b'}, {65538, 3}}, true); },
         true},
        {"distance code 30 in Deflate",
         [](BitWriter& w) {
             // Enough literals that 32769 bytes back is inside the output, so the distance code
             // itself must be refused and not the reach.
             std::vector<Token> t(40000, {0, 'q'});
             t.push_back({3, 32769});
             PutFixedBlock(w, true, t, false);
         },
         false},
        {"no final block", [](BitWriter& w) { PutFixedBlock(w, false, {{0, 'a'}}, false); }, false},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        c.write(w);
        if (c.d64)
            ExpectDecompressionError<true>(w.Bytes());
        else
            ExpectDecompressionError<false>(w.Bytes());
    }

    // Deflate64 accepts 32 distance codes.
    std::vector<uint8> lit(257, 0);
    lit['z'] = 1;
    lit[256] = 1;
    BitWriter w;
    // 32 codes of five bits fill the code space exactly, so the same kind of header that fails
    // above with 31 codes is valid in this format.
    PutDynamicHeader(w, true, lit, std::vector<uint8>(32, 5));
    const std::vector<uint32> codes = CanonicalCodes(lit);
    w.PutCode(codes['z'], 1);
    w.PutCode(codes[256], 1);
    EXPECT_EQ(InflateAll<true>(w.Bytes()), std::vector<uint8>{'z'});
}

TEST(Inflate, CRCChecksAndReadOnly) {
    const std::vector<uint8> text = QVTestCompressFixture("text.txt");
    const std::vector<uint8> packed = QVTestCompressFixture("text.fixed.deflate");
    KQMemoryStream src(packed.data(), (uint32)packed.size());
    auto s = std::make_unique<KQZipStream<false>>();
    // Refers to the same object, so the calls below mix the concrete type and the interface while
    // acting on one state.
    IKQInflateStream* is = s.get();

    std::vector<uint8> buf(text.size());
    s->Init(&src, packed.size(), false);
    // Deliberately wrong: without a kept CRC there is nothing to compare, and verification has to
    // pass.
    s->SetExpectedCRC(0x12345678);
    s->Read(buf.data(), (sint32)buf.size());
    EXPECT_NO_THROW(is->VerifyCRC());  // CRC keeping was never enabled

    src.Seek(0);
    s->Init(&src, packed.size(), false);
    is->EnableCRC();
    // Flipping one bit guarantees a mismatch with correctly decoded data.
    is->SetExpectedCRC(CRCOf(text) ^ 1);
    s->Read(buf.data(), (sint32)buf.size());
    try {
        is->VerifyCRC();
        ADD_FAILURE() << "no exception";
    } catch (const KQException& e) {
        EXPECT_STREQ(e.c_str(), "Read error on compressed data (CRC error).");
    }
    // The data is not read again: a failed verification leaves the computed CRC intact, and only
    // the expectation changes.
    is->SetExpectedCRC(CRCOf(text));
    EXPECT_NO_THROW(is->VerifyCRC());
    EXPECT_EQ(is->CRC(), CRCOf(text));

    try {
        is->Write(buf.data(), 1);
        ADD_FAILURE() << "no exception";
    } catch (const KQException& e) {
        EXPECT_STREQ(e.c_str(), "Zip streams are read-only.");
    }
    // The stream reports the name of its source, so messages point at the underlying data.
    EXPECT_STREQ(is->GetNameForError(), src.GetNameForError());
}

// The streams keep their CRC with the folding routine wherever the processor runs it.
TEST(Inflate, CRCTakesTheFastRoutineTheProcessorHas) {
    // Derives from the stream to reach its CRC state. A null table pointer stands for the folding
    // routine.
    struct Probe : KQInflateStream<false> {
        const KQCRCTable* Table() const { return mCRC.mpTable; }
    };
    const std::vector<uint8> packed = QVTestCompressFixture("text.fixed.deflate");
    KQMemoryStream src(packed.data(), (uint32)packed.size());
    auto s = std::make_unique<Probe>();
    // EnableCRC is not called, so the routine must have been chosen by the time Init returns.
    s->Init(&src, packed.size(), false);
    EXPECT_EQ(s->Table(), KQCRC32CanUseCLMUL() ? nullptr : &KQCRCTable::CRC32);
}

}  // namespace inflate_test
