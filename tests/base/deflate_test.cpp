/*
 * Checks a raw deflate compressor, its Huffman code builder and a write-only stream on top of it,
 * largely by letting independent programs decode the output. Inputs come from fixed seeds and one
 * text file, so a failure can be repeated. A helper drives the encoder through Init, Write and
 * Finish and gathers its output in a byte vector, which is compared with exact bytes or saved to a
 * temporary directory for python3 or gzip, so both must be installed. In the framing tests the
 * header goes to the memory stream before the compressed data and the trailer after finalizing.
 */
#include <support/testpaths.h>
#include <base/deflate.h>
#include <base/deflatestream.h>

#include <base/exception.h>
#include <base/inflate.h>
#include <base/stream.h>

#include <gtest/gtest.h>
#include <support/digesttool.h>
#include <support/testfiles.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace deflate_test {

using Bytes = std::vector<uint8>;

// A file that cannot be opened gives an empty vector, not an error, which is why
// EveryLevelInflatesWithZlib asserts the corpus size before using it.
Bytes ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The stream's destructor flushes and closes the file on return, so a command started afterwards
// reads the complete data.
void WriteFile(const std::string& path, const Bytes& data) {
    std::ofstream f(path, std::ios::binary);
    f.write((const char*)data.data(), (std::streamsize)data.size());
}

// About 114 KB of licence texts (GPL, LGPL, Apache, MPL, Artistic), the text corpus of these tests.
Bytes TextCorpus() {
    const std::string dir = std::filesystem::path(QVTestSourceDir(__FILE__)).string();
    return ReadFile(dir + "/data/licenses.txt");
}

// About 1.2 MB that exercise window slides, full symbol buffers and block choice: text pieces
// repeated at distances up to and beyond the window, incompressible stretches and long runs.
Bytes MixedInput() {
    const Bytes text = TextCorpus();
    const Bytes noise = QVTestMakeBytes(100000, 7);
    Bytes v;
    // A linear congruential generator with a fixed seed gives the same input on each run. Its low
    // bits repeat with short periods, so next() drops the lowest eight before the callers take
    // remainders.
    uint32 x = 12345;
    auto next = [&x] {
        x = x * 1103515245u + 12345u;
        return x >> 8;
    };
    while (v.size() < 1200000) {
        // Out of ten kinds, 0 to 5 add text, 6 and 7 a distant copy, 8 noise and 9 a run. While v
        // holds 40,000 bytes or fewer, kinds 6 and 7 fall through to noise, because a copy may
        // reach back 33,599 bytes and must not start before the beginning.
        const uint32 kind = next() % 10;
        if (kind < 6) {
            // Keeping 9,000 bytes free after the offset is enough, since the longest piece is 500
            // + 7,999 = 8,499 bytes. The corpus has to be larger than 9,000 bytes for this to
            // work.
            const size_t off = next() % (text.size() - 9000);
            v.insert(v.end(), text.begin() + off, text.begin() + off + 500 + next() % 8000);
        } else if (kind < 8 && v.size() > 40000) {
            // A copy from just inside or just outside the 32 KiB reach.
            const size_t back = 32000 + next() % 1600;
            // The start is fixed before the loop because v grows with each push. At least 32,000
            // bytes separate source and end, so the 600 copied bytes never overlap themselves. A
            // distance of 32,500 can become a match, while 33,000 is past deflate's limit of
            // 32,768.
            const size_t start = v.size() - back;
            for (size_t i = 0; i < 600; ++i)
                v.push_back(v[start + i]);
        } else if (kind < 9) {
            // The longest noise piece is 1,000 + 38,999 = 39,999 bytes, which fits in the 40,000
            // kept free after the offset.
            const size_t off = next() % (noise.size() - 40000);
            v.insert(v.end(), noise.begin() + off, noise.begin() + off + 1000 + next() % 39000);
        } else {
            v.insert(v.end(), 300 + next() % 3000, (uint8)next());
        }
    }
    // The size is tested before a piece is added, so the result can exceed 1,200,000 bytes by a
    // little less than 40,000.
    return v;
}

// Compresses with the encoder; writes go in pieces of `chunk` bytes, and the bytes that the
// input function is shown are collected in *seen.
Bytes Deflate(KQDeflateCompressionLevel level, const Bytes& in, size_t chunk = SIZE_MAX, Bytes* seen = nullptr) {
    Bytes out;
    // The output callback holds a reference to out, so out is declared before the encoder and
    // outlives it.
    auto enc = std::make_unique<KQDeflateEncoder>();
    KQDeflateEncoder::DataFunction input;
    if (seen)
        input = [seen](const void* p, uint32 n) { seen->insert(seen->end(), (const uint8*)p, (const uint8*)p + n); };
    enc->Init(level, input, [&out](const void* p, uint32 n) { out.insert(out.end(), (const uint8*)p, (const uint8*)p + n); });
    // With the default chunk of SIZE_MAX the first write takes the whole input, and adding the
    // chunk to i = 0 ends the loop. Empty input makes no Write call at all, so Init followed
    // directly by Finish is covered too. A chunk of 0 would never advance.
    for (size_t i = 0; i < in.size(); i += chunk)
        enc->Write(in.data() + i, std::min(chunk, in.size() - i));
    enc->Finish();
    return out;
}

// Python's zlib as the reference inflater. Arguments come in triples: compressed file,
// expected output, and 1 when the data must end with a final block (0 for a flushed prefix).
constexpr const char* kInflateCheck = R"(import sys, zlib
bad = []
for i in range(1, len(sys.argv), 3):
    comp = open(sys.argv[i], 'rb').read()
    want = open(sys.argv[i + 1], 'rb').read()
    try:
        d = zlib.decompressobj(-15)
        got = d.decompress(comp)
        if sys.argv[i + 2] == '1':
            ok = got == want and d.eof and not d.unused_data
        else:
            ok = got + d.flush(zlib.Z_SYNC_FLUSH) == want and not d.eof
    except zlib.error as e:
        ok = False
    if not ok:
        bad.append(sys.argv[i])
print(' '.join(bad))
)";

// One compressed stream and what it must inflate to. The name becomes part of two file names and
// of an unquoted shell command, so it has to be unique within a list and free of spaces. Set final
// to false for data cut off after a flush, where the decoder must not have seen a final block.
struct InflateCase {
    std::string name;
    Bytes compressed;
    Bytes expected;
    bool final = true;
};

// Empty when python's zlib inflates every case to its expected bytes, else the failing names.
std::string CheckWithZlib(const std::vector<InflateCase>& cases) {
    QVTestTempDir dir;
    if (!dir.ok())
        return "no temporary directory";
    // The temporary stream is destroyed at the end of this statement, so the script is closed on
    // disk before python3 starts.
    std::ofstream(dir / "check.py") << kInflateCheck;
    // The cases are joined into one command, so python3 starts once per list rather than once per
    // case.
    std::string cmd = "python3 " + (dir / "check.py");
    for (const InflateCase& c : cases) {
        WriteFile(dir / (c.name + ".deflate"), c.compressed);
        WriteFile(dir / (c.name + ".expected"), c.expected);
        cmd += " " + (dir / (c.name + ".deflate")) + " " + (dir / (c.name + ".expected")) + (c.final ? " 1" : " 0");
    }
    std::string out;
    const int rc = QVTestRunCommand(cmd, &out);
    // Trims the newline that print adds. If the output is blank, find_last_not_of returns npos,
    // npos + 1 wraps to 0 and the whole string is erased, which gives the empty result that means
    // success.
    out.erase(out.find_last_not_of(" \n") + 1);
    if (rc != 0)
        return "python3 failed: " + out;
    return out;
}

// Loops over this array cover the store level as well. Tests that need matches or a fall back to
// stored blocks name the other three levels themselves, as storing neither shrinks a run nor
// chooses between block types.
const KQDeflateCompressionLevel kLevels[] = {kKQDeflateLevel_Quick, kKQDeflateLevel_Best, kKQDeflateLevel_Store,
                                             kKQDeflateLevel_Fast};

// A video delta: zeros with a 3-byte "pixel" (and a zero fourth byte) every few dozen bytes.
Bytes SparseInput(size_t size, uint32 seed) {
    Bytes b(size, 0);
    std::mt19937 rng(seed);
    // Offsets start at a multiple of 4 from 0 to 252 and advance by 4 to 48 bytes, so pixels stay
    // aligned to four bytes. The first byte is at least 1, so a pixel is never entirely zero, and
    // the fourth byte is left at 0.
    for (size_t i = rng() % 64 * 4; i + 4 <= size; i += 4 * (1 + rng() % 12)) {
        b[i] = (uint8)(1 + rng() % 255);
        b[i + 1] = (uint8)rng();
        b[i + 2] = (uint8)rng();
    }
    return b;
}

TEST(DeflateTest, EmptyInputIsOneEmptyFixedBlock) {
    // The stream is ten bits: a final bit of 1, the two type bits for fixed codes, and the seven
    // zero bits of the end-of-block code. Packed from the low bit up, they give 0x03 and then
    // 0x00.
    for (auto level : kLevels)
        EXPECT_EQ(Deflate(level, {}), (Bytes{0x03, 0x00})) << int(level);
}

TEST(DeflateTest, EveryLevelInflatesWithZlib) {
    const Bytes text = TextCorpus();
    ASSERT_GT(text.size(), 100000u);

    const std::pair<const char*, Bytes> inputs[] = {
        {"text", text},
        {"random", QVTestMakeBytes(200000, 1)},
        {"run", Bytes(300000, 'A')},
        {"empty", {}},
        {"one", {'x'}},
        {"short", {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'd'}},
        {"mixed", MixedInput()},
        {"sparse", SparseInput(300000, 7)},
    };

    std::vector<InflateCase> cases;
    for (const auto& [name, data] : inputs) {
        // Appending the level number keeps the file names of one input apart, for example text
        // followed by a digit.
        for (auto level : kLevels)
            cases.push_back({std::string(name) + std::to_string(level), Deflate(level, data), data});
    }
    EXPECT_EQ(CheckWithZlib(cases), "");
}

TEST(DeflateTest, OwnInflaterReadsEveryLevel) {
    const std::pair<const char*, Bytes> inputs[] = {
        {"mixed", MixedInput()},
        {"run", Bytes(70000, 0)},
        {"empty", {}},
    };
    for (const auto& [name, data] : inputs) {
        for (auto level : kLevels) {
            SCOPED_TRACE(std::string(name) + std::to_string(level));
            const Bytes comp = Deflate(level, data);
            KQMemoryStream src(comp.data(), (uint32)comp.size());
            auto inflater = std::make_unique<KQInflateStream<false>>();
            inflater->Init(&src, comp.size(), false);
            // The buffer is one byte larger than the data, so the read must stop at the end of the
            // stream instead of at the end of the buffer. An inflater that produced extra bytes
            // would return a larger count. The spare byte is removed before comparing.
            Bytes got(data.size() + 1);
            EXPECT_EQ(inflater->ReadData(got.data(), (sint32)got.size()), (sint32)data.size());
            got.pop_back();
            EXPECT_TRUE(got == data);
        }
    }
}

TEST(DeflateTest, OutputAndInputFunctionIndependentOfWriteSizes) {
    const Bytes in = MixedInput();
    for (auto level : kLevels) {
        SCOPED_TRACE(int(level));
        Bytes seenWhole, seenPieces;
        const Bytes whole = Deflate(level, in, SIZE_MAX, &seenWhole);
        // Pieces of 4,093 bytes do not divide a power of two, so write boundaries drift against
        // the window and buffer sizes. The output must still match the single large write byte for
        // byte.
        EXPECT_EQ(Deflate(level, in, 4093, &seenPieces), whole);
        EXPECT_EQ(seenWhole, in);
        EXPECT_EQ(seenPieces, in);
    }
    // Single-byte writes through a few window slides.
    const Bytes head(in.begin(), in.begin() + 150000);
    EXPECT_EQ(Deflate(kKQDeflateLevel_Best, head, 1), Deflate(kKQDeflateLevel_Best, head));
}

TEST(DeflateTest, RunOfOneByteBecomesLongMatches) {
    // 1,000,000 bytes need at least 3,876 matches of at most 258 bytes; with one distance code
    // and a short length code each costs a couple of bits, so anything much above 1,000 bytes
    // means shorter matches.
    const Bytes in(1000000, 0x55);
    for (auto level : {kKQDeflateLevel_Quick, kKQDeflateLevel_Best, kKQDeflateLevel_Fast})
        EXPECT_LT(Deflate(level, in).size(), 1100u) << int(level);
}

TEST(DeflateTest, IncompressibleBlockIsWrittenStored) {
    const Bytes in = QVTestMakeBytes(20000, 3);
    for (auto level : {kKQDeflateLevel_Quick, kKQDeflateLevel_Best, kKQDeflateLevel_Fast}) {
        SCOPED_TRACE(int(level));
        const Bytes out = Deflate(level, in);
        // One final stored block: header byte, LEN, NLEN, the bytes.
        ASSERT_EQ(out.size(), in.size() + 5);
        EXPECT_EQ(out[0], 0x01);
        // LEN is stored low byte first, so 20,000 (0x4E20) appears as 0x20, 0x4E. NLEN is its
        // one's complement, 65,535 - 20,000 = 45,535.
        EXPECT_EQ(out[1] | out[2] << 8, 20000);
        EXPECT_EQ(out[3] | out[4] << 8, 0xFFFF - 20000);
        EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin() + 5));
    }
}

TEST(DeflateTest, StoreLevelBlocksFollowTheWindow) {
    const Bytes in = QVTestMakeBytes(100000, 4);
    const Bytes out = Deflate(kKQDeflateLevel_Store, in);

    // A stored block of the full window, then one per slide of a quarter window, the rest,
    // and the empty final fixed block.
    ASSERT_EQ(out.size(), in.size() + 4 * 5 + 2);
    size_t pos = 0, src = 0;
    for (uint32 len : {65535u, 16384u, 16384u, 1697u}) {
        SCOPED_TRACE(len);
        // Zero means that the block is stored and not final. The final bit is set only in the
        // closing fixed block, so the encoder need not know in advance which data block is last.
        EXPECT_EQ(out[pos], 0x00);
        EXPECT_EQ(out[pos + 1] | out[pos + 2] << 8, (int)len);
        EXPECT_EQ(out[pos + 3] | out[pos + 4] << 8, (int)(0xFFFF ^ len));
        EXPECT_TRUE(std::equal(in.begin() + src, in.begin() + src + len, out.begin() + pos + 5));
        pos += 5 + len;
        src += len;
    }
    EXPECT_EQ(out[pos], 0x03);
    EXPECT_EQ(out[pos + 1], 0x00);
}

TEST(DeflateTest, FlushToByteBoundaryMakesEverythingDecodable) {
    const Bytes text = TextCorpus();
    const Bytes part1(text.begin(), text.begin() + 5000);
    const Bytes part2(text.begin() + 5000, text.begin() + 20000);

    std::vector<InflateCase> cases;
    for (auto level : kLevels) {
        SCOPED_TRACE(int(level));
        Bytes out;
        auto enc = std::make_unique<KQDeflateEncoder>();
        enc->Init(level, nullptr, [&out](const void* p, uint32 n) { out.insert(out.end(), (const uint8*)p, (const uint8*)p + n); });

        enc->Write(part1.data(), part1.size());
        enc->FlushToByteBoundary();
        // A copy is needed because the callback keeps appending to out while the encoder goes on
        // after the flush.
        const Bytes prefix = out;
        if (level == kKQDeflateLevel_Store) {
            // A stored block already ends on a byte: nothing is added.
            EXPECT_EQ(prefix.size(), part1.size() + 5);
        } else {
            // A Huffman block ends mid-byte here; an empty stored block follows.
            ASSERT_GT(prefix.size(), 4u);
            // These are the LEN of 0 and NLEN of 0xFFFF of the empty stored block. Its three
            // header bits share the preceding bits and padding, so only the last four bytes have a
            // fixed value.
            EXPECT_EQ(Bytes(prefix.end() - 4, prefix.end()), (Bytes{0x00, 0x00, 0xFF, 0xFF}));
        }

        // Already aligned: a second flush adds nothing.
        enc->FlushToByteBoundary();
        EXPECT_EQ(out.size(), prefix.size());

        // Writing goes on with the same encoder, so the flush must not end the stream. The case
        // named whole checks that both parts decode as one stream with a single final block.
        enc->Write(part2.data(), part2.size());
        enc->Finish();

        Bytes both = part1;
        both.insert(both.end(), part2.begin(), part2.end());
        cases.push_back({"prefix" + std::to_string(level), prefix, part1, false});
        cases.push_back({"whole" + std::to_string(level), out, both, true});
    }
    EXPECT_EQ(CheckWithZlib(cases), "");
}

// The fast level skips most of the positions inside matches and looks at fewer candidates, but
// on the data it is meant for it must stay close to the quick level.
TEST(DeflateTest, FastLevelKeepsCloseToQuickOnVideoDeltas) {
    const Bytes in = SparseInput(400000, 9);
    const size_t quick = Deflate(kKQDeflateLevel_Quick, in).size();
    const size_t fast = Deflate(kKQDeflateLevel_Fast, in).size();
    // This guards the comparison below: if quick itself compressed badly, a fast result close to
    // it would prove little. Fast may then be up to a quarter larger.
    EXPECT_LT(quick, in.size() / 4);
    EXPECT_LE(fast, quick * 5 / 4) << quick;
}

TEST(DeflateTest, RatioWithinTenPercentOfZlibLevel6) {
    const Bytes text = TextCorpus();
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    WriteFile(dir / "corpus.txt", text);

    std::string out;
    ASSERT_EQ(QVTestRunCommand("python3 -c \"import sys, zlib; c = zlib.compressobj(6, zlib.DEFLATED, -15); "
                  "d = open(sys.argv[1], 'rb').read(); print(len(c.compress(d) + c.flush()))\" " +
                      (dir / "corpus.txt"),
                  &out),
              0);
    // stoul stops at the newline after the printed length. The lower bound that follows rejects an
    // implausibly small reference size.
    const size_t zlibSize = std::stoul(out);
    ASSERT_GT(zlibSize, 10000u);

    EXPECT_LE(Deflate(kKQDeflateLevel_Best, text).size(), zlibSize * 11 / 10);
}

///////////////////////////////////////////////////////////////////////////////////////////////
// Huffman code construction

struct BuiltCode {
    uint8 lengths[288];
    uint16 codes[288];
};

// The list may hold at most 288 frequencies, the size of the result arrays. BuildCode has to run
// before BuildEncodingTable, which reads out the codes and lengths it assigned.
BuiltCode Build(const std::vector<uint32>& freq, int maxLength) {
    KQDeflateHuffmanTable t;
    for (size_t i = 0; i < freq.size(); ++i)
        t.mFrequency[i] = freq[i];
    t.BuildCode(maxLength);
    BuiltCode c;
    t.BuildEncodingTable(c.codes, c.lengths, (int)freq.size());
    return c;
}

// A code of length L uses 2^(16-L) of 65,536 units, so a complete prefix code sums to exactly
// 65,536. Lengths 1, 2 and 2 give 32,768 + 16,384 + 16,384. A smaller sum means unused codes, a
// larger one means that no such prefix code exists.
uint32 KraftSum(const BuiltCode& c, size_t n) {
    uint32 k = 0;
    for (size_t i = 0; i < n; ++i) {
        if (c.lengths[i])
            k += 1u << (16 - c.lengths[i]);
    }
    return k;
}

// Cost of an optimal (unlimited) Huffman code, by repeatedly merging the two lightest nodes.
uint64 OptimalCost(std::vector<uint64> w) {
    // Unused symbols get no code, so their zero weights must not take part in the merging.
    w.erase(std::remove(w.begin(), w.end(), 0), w.end());
    uint64 cost = 0;
    while (w.size() > 1) {
        std::sort(w.begin(), w.end(), std::greater<>());
        // Adding up the merged weights counts each symbol once per level of its depth, which is
        // its weight times its code length. Weights 2, 1, 1 merge to 2 and then 4, a cost of 6,
        // the same as 2*1 + 1*2 + 1*2.
        const uint64 s = w[w.size() - 1] + w[w.size() - 2];
        w.resize(w.size() - 2);
        w.push_back(s);
        cost += s;
    }
    return cost;
}

TEST(DeflateHuffmanTest, LimitedLengthsFormACompleteCode) {
    struct Case {
        const char* name;
        std::vector<uint32> freq;
        int maxLength;
    };
    std::vector<Case> cases;

    // The weights 1, 1, 2, 4 and so on up to 2^18 make the deepest possible tree. Without a limit
    // the 20 symbols would need lengths up to 19, and the first 19 of them up to 18, so both
    // limits must act.
    std::vector<uint32> doubling{1};
    for (int i = 1; i < 20; ++i)
        doubling.push_back(i == 1 ? 1 : doubling.back() * 2);
    cases.push_back({"doubling, 15", doubling, 15});
    cases.push_back({"doubling, 7", std::vector<uint32>(doubling.begin(), doubling.begin() + 19), 7});

    uint32 x = 99;
    for (int n = 0; n < 40; ++n) {
        // Odd rounds use 288 symbols with a limit of 15, even rounds 19 symbols with a limit of 7,
        // matching deflate's literal/length and code length alphabets. Even 288 weights of 2^23
        // add up to less than 2^32.
        std::vector<uint32> freq(n % 2 ? 288 : 19);
        for (auto& f : freq) {
            x = x * 1103515245u + 12345u;
            // Exponentially spread weights, some zero, so that limits are often hit.
            f = (x >> 28) < 3 ? 0 : 1u << ((x >> 8) % 24);
        }
        cases.push_back({"random", freq, n % 2 ? 15 : 7});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BuiltCode code = Build(c.freq, c.maxLength);
        EXPECT_EQ(KraftSum(code, c.freq.size()), 65536u);
        for (size_t i = 0; i < c.freq.size(); ++i) {
            EXPECT_LE(code.lengths[i], c.maxLength);
            EXPECT_EQ(code.lengths[i] != 0, c.freq[i] != 0) << i;
        }
    }
}

TEST(DeflateHuffmanTest, UnlimitedCodesAreOptimal) {
    uint32 x = 5;
    for (int n = 0; n < 30; ++n) {
        std::vector<uint32> freq(288);
        std::vector<uint64> w;
        for (auto& f : freq) {
            x = x * 1103515245u + 12345u;
            // Weights within a factor of 20 keep every length far below the limit.
            f = (x >> 16) % 8 == 0 ? 0 : 50 + (x >> 20) % 950;
            w.push_back(f);
        }
        KQDeflateHuffmanTable t;
        std::copy(freq.begin(), freq.end(), t.mFrequency);
        t.BuildCode(15);
        // The expected value counts only code bits, so GetOutputSize must equal the sum of
        // frequency times length. Comparing costs rather than lengths is deliberate, since equal
        // weights allow several optimal sets of lengths.
        EXPECT_EQ(t.GetOutputSize(), OptimalCost(w));
    }
}

TEST(DeflateHuffmanTest, FewerThanTwoSymbolsGetOneCodeOfLengthOne) {
    std::vector<uint32> freq(30, 0);
    BuiltCode none = Build(freq, 15);
    // With no frequencies at all, symbol 0 still receives a one-bit code, so the table is never
    // empty.
    EXPECT_EQ(none.lengths[0], 1);
    EXPECT_EQ(std::count(none.lengths, none.lengths + 30, 0), 29);

    freq[17] = 40;
    BuiltCode one = Build(freq, 15);
    EXPECT_EQ(one.lengths[17], 1);
    EXPECT_EQ(std::count(one.lengths, one.lengths + 30, 0), 29);
}

TEST(DeflateHuffmanTest, FixedCodesAreRfcCodesBitReversed) {
    KQDeflateHuffmanTable t;
    uint16 codes[288];
    uint8 lengths[288];
    t.BuildStaticLengthEncodingTable(codes, lengths);

    // Deflate packs Huffman codes starting from their highest bit, while a bit writer fills bytes
    // from the lowest, so table entries are stored mirrored. The 8-bit code 0x30 (00110000)
    // becomes 0x0C (00001100).
    auto reversed = [](uint32 code, int len) {
        uint32 r = 0;
        for (int i = 0; i < len; ++i)
            r |= ((code >> i) & 1) << (len - 1 - i);
        return r;
    };
    // First code of each range of RFC 1951's fixed literal/length code.
    const struct {
        int sym, len;
        uint32 code;
    } firsts[] = {{0, 8, 0x30}, {143, 8, 0xBF}, {144, 9, 0x190}, {255, 9, 0x1FF}, {256, 7, 0}, {279, 7, 0x17}, {280, 8, 0xC0}, {287, 8, 0xC7}};
    // The entries are the two ends of the four ranges, so a wrong step inside a range shows at its
    // upper end: symbol 143 must have 0x30 + 143 = 0xBF.
    for (const auto& f : firsts) {
        EXPECT_EQ(lengths[f.sym], f.len) << f.sym;
        EXPECT_EQ(codes[f.sym], reversed(f.code, f.len)) << f.sym;
    }

    t.BuildStaticDistanceEncodingTable(codes, lengths);
    // A fixed distance code is the symbol number itself in five bits, so symbol 1 is stored as
    // 10000, or 16.
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(lengths[i], 5);
        EXPECT_EQ(codes[i], reversed(i, 5));
    }
}

///////////////////////////////////////////////////////////////////////////////////////////////
// Compressing stream

Bytes StreamBytes(KQMemoryBufferStream& s) {
    return Bytes(s.GetData(), s.GetData() + s.Length());
}

TEST(DeflateStreamTest, ZlibFramingWithAdler32AfterReset) {
    const Bytes text = TextCorpus();
    KQMemoryBufferStream mem;
    KQDeflateStream ds(mem, kKQDeflateChecksum_Adler32, kKQDeflateLevel_Quick);

    // Data from before the reset must not count.
    ds.Write(text.data(), 1000);
    ds.Finalize();
    // The first stream's output is dropped so that only the new header, data and trailer remain.
    // The compressing stream writes into the same memory stream, so the header must be in place
    // before the next Write.
    mem.Clear();

    const uint8 header[2] = {0x78, 0x01};
    mem.Write(header, 2);
    ds.Reset(kKQDeflateLevel_Quick);
    ds.Write(text.data() + 1000, 30000);
    ds.Write(text.data() + 31000, 0);
    // Lengths of zero and below must be ignored, leaving both the position and the checksum as
    // they were.
    ds.Write(text.data() + 31000, -5);
    EXPECT_EQ(ds.Pos(), 30000);
    ds.Finalize();
    const uint32 adler = ds.Adler32();
    // The zlib trailer stores the checksum high byte first, unlike the gzip trailer in the next
    // test.
    const uint8 trailer[4] = {uint8(adler >> 24), uint8(adler >> 16), uint8(adler >> 8), uint8(adler)};
    mem.Write(trailer, 4);

    // Python's zlib checks the header and the Adler-32 trailer.
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    WriteFile(dir / "z.bin", StreamBytes(mem));
    WriteFile(dir / "want.bin", Bytes(text.begin() + 1000, text.begin() + 31000));
    EXPECT_EQ(QVTestRunCommand("python3 -c \"import sys, zlib; sys.exit(zlib.decompress(open(sys.argv[1], 'rb').read()) != "
                  "open(sys.argv[2], 'rb').read())\" " +
                  (dir / "z.bin") + " " + (dir / "want.bin")),
              0);
}

TEST(DeflateStreamTest, GzipFramingWithCRC32PassesGzip) {
    const Bytes text = TextCorpus();
    KQMemoryBufferStream mem;
    const uint8 header[10] = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
    mem.Write(header, 10);

    KQDeflateStream ds(mem, kKQDeflateChecksum_CRC32, kKQDeflateLevel_Best);
    for (size_t i = 0; i < text.size(); i += 10000)
        ds.Write(text.data() + i, (sint32)std::min<size_t>(10000, text.size() - i));
    ds.Finalize();
    EXPECT_EQ(ds.Pos(), (sint64)text.size());

    const uint32 crc = ds.CRC32();
    const uint32 size = (uint32)text.size();
    // CRC and uncompressed length follow low byte first. gzip verifies both against the data it
    // decodes.
    const uint8 trailer[8] = {uint8(crc), uint8(crc >> 8), uint8(crc >> 16), uint8(crc >> 24),
                              uint8(size), uint8(size >> 8), uint8(size >> 16), uint8(size >> 24)};
    mem.Write(trailer, 8);

    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    WriteFile(dir / "t.gz", StreamBytes(mem));
    EXPECT_EQ(QVTestRunCommand("gzip -t " + (dir / "t.gz") + " 2>&1"), 0);
    // Decompressing replaces t.gz with t, so the integrity check has to run before it.
    EXPECT_EQ(QVTestRunCommand("gzip -d " + (dir / "t.gz")), 0);
    EXPECT_EQ(ReadFile(dir / "t"), text);
}

TEST(DeflateStreamTest, ReadingThrowsAndNameComesFromOutput) {
    KQMemoryBufferStream mem;
    KQDeflateStream ds(mem, kKQDeflateChecksum_None, kKQDeflateLevel_Store);
    uint8 buf[4];
    for (int which = 0; which < 2; ++which) {
        try {
            if (which)
                ds.ReadData(buf, 4);
            else
                ds.Read(buf, 4);
            // Reached only if the read returned normally. The loop tries Read first and ReadData
            // second, and both must throw the same message.
            ADD_FAILURE() << "no exception";
        } catch (const KQException& e) {
            EXPECT_STREQ(e.c_str(), "Deflate streams are write-only.");
        }
    }
    EXPECT_STREQ(ds.GetNameForError(), mem.GetNameForError());
}

}  // namespace deflate_test
