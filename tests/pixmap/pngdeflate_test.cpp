#include <pixmap/pngdeflate.h>

#include <base/crc.h>

#include "deflatewalker.h"
#include "pixmaptest.h"
#include "support/digesttool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// The whole zlib stream for the input, written in pieces of the given size.
std::vector<uint8> Compress(const std::vector<uint8>& in, bool quick, size_t piece = 100000) {
    auto enc = std::make_unique<KQPNGDeflateEncoder>();
    enc->Init(quick);
    for (size_t at = 0; at < in.size(); at += piece)
        enc->Write(in.data() + at, std::min(piece, in.size() - at));
    enc->Finish();
    const kqfastvector<uint8>& out = enc->GetOutput();
    return std::vector<uint8>(out.begin(), out.end());
}

// Walks the Deflate part, checking the zlib framing around it.
DeflateWalk WalkZlib(const std::vector<uint8>& z, const std::vector<uint8>& in) {
    EXPECT_GE(z.size(), 6u);
    EXPECT_EQ(z[0], 0x78);
    EXPECT_EQ(z[1], 0xDA);
    DeflateWalker walker;
    DeflateWalk w = walker.Walk(z.data() + 2, z.size() - 2);
    EXPECT_EQ(w.error, "");
    EXPECT_EQ(walker.BytesUsed() + 2 + 4, z.size());
    const uint32 adler = KQAdler32Checker::Adler32(in.data(), in.size());
    const uint8* tail = z.data() + z.size() - 4;
    EXPECT_EQ((uint32)tail[0] << 24 | tail[1] << 16 | tail[2] << 8 | tail[3], adler);
    EXPECT_TRUE(w.data == in);
    return w;
}

// Bytes with a skewed histogram: value k with probability about 2^-(k+1).
std::vector<uint8> Skewed(size_t n, uint32 seed) {
    const std::vector<uint8> noise = QVTestMakeBytes(n * 2, seed);
    std::vector<uint8> v(n);
    for (size_t i = 0; i < n; ++i) {
        const uint32 r = noise[2 * i] | noise[2 * i + 1] << 8;
        v[i] = (uint8)(r ? __builtin_ctz(r) : 16);
    }
    return v;
}

std::vector<uint8> Text(size_t n) {
    static const char* words[] = {"the ", "pixel ", "frame ", "colour ", "of ", "and ", "a ", "scanline ", "\n"};
    const std::vector<uint8> pick = QVTestMakeBytes(n, 77);
    std::vector<uint8> v;
    for (size_t i = 0; v.size() < n; ++i)
        for (const char* c = words[pick[i] % 9]; *c && v.size() < n; ++c)
            v.push_back((uint8)*c);
    return v;
}

// Filtered-image-like rows: a gradient with noise in its low bits.
std::vector<uint8> ImageRows(size_t n) {
    const std::vector<uint8> noise = QVTestMakeBytes(n, 5);
    std::vector<uint8> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = (uint8)((i % 1009) / 5 + (noise[i] & 3));
    return v;
}

struct Input {
    std::string name;
    std::vector<uint8> bytes;
};

std::vector<Input> Inputs() {
    std::vector<Input> v;
    v.push_back({"empty", {}});
    v.push_back({"one", {0x42}});
    v.push_back({"equal300", std::vector<uint8>(300, 0xAB)});
    v.push_back({"random100k", QVTestMakeBytes(100000, 1)});
    v.push_back({"skewed200k", Skewed(200000, 2)});
    v.push_back({"text150k", Text(150000)});
    v.push_back({"rows300k", ImageRows(300000)});
    v.push_back({"zeros1m", std::vector<uint8>(1 << 20, 0)});
    // Exactly one window of input, and one byte more.
    v.push_back({"window", ImageRows(KQPNGDeflateEncoder::kWindowSize)});
    v.push_back({"window1", ImageRows(KQPNGDeflateEncoder::kWindowSize + 1)});
    // Random data with repeats far apart: matches at every distance up to the window.
    std::vector<uint8> far = QVTestMakeBytes(200000, 9);
    for (size_t at = 40000; at + 300 < far.size(); at += 997)
        std::copy(far.begin() + (at - 1000 - (at * 7) % 31000), far.begin() + (at - 1000 - (at * 7) % 31000) + 40,
                  far.begin() + at);
    v.push_back({"far200k", far});
    return v;
}

TEST(PNGDeflate, EveryStreamInflatesToItsInput) {
    for (const Input& in : Inputs())
        for (bool quick : {false, true}) {
            SCOPED_TRACE(in.name + (quick ? " quick" : " best"));
            const std::vector<uint8> z = Compress(in.bytes, quick, quick ? 1000 : 65536 + 17);
            const DeflateWalk w = WalkZlib(z, in.bytes);
            ASSERT_FALSE(w.blocks.empty());
            EXPECT_TRUE(w.blocks.back().final);
            for (const WalkedBlock& b : w.blocks) {
                // Every block ends at 32,768 symbols or before.
                EXPECT_LE(b.symbols.size(), 32768u);
                if (b.type != 2)
                    continue;
                // HLIT 286, HDIST 30 and HCLEN 19 always; lengths within 15 and 7 bits.
                EXPECT_EQ(b.hlit, 286);
                EXPECT_EQ(b.hdist, 30);
                EXPECT_EQ(b.hclen, 19);
                EXPECT_LE(*std::max_element(b.litLengths.begin(), b.litLengths.end()), 15);
                EXPECT_LE(*std::max_element(b.distLengths.begin(), b.distLengths.end()), 15);
                EXPECT_LE(*std::max_element(b.codeLengthLengths.begin(), b.codeLengthLengths.end()), 7);
            }
        }
}

TEST(PNGDeflate, PythonZlibInflatesEveryStream) {
    if (!QVTestHavePython())
        GTEST_SKIP() << QV_PYTHON3 << " is not available";
    QVTestTempDir dir("qvdeflate");
    ASSERT_TRUE(dir.ok());
    int files = 0;
    for (const Input& in : Inputs())
        for (bool quick : {false, true}) {
            const std::string base = dir / (in.name + (quick ? "_quick" : "_best"));
            const std::vector<uint8> z = Compress(in.bytes, quick);
            FILE* f = fopen((base + ".z").c_str(), "wb");
            FILE* g = fopen((base + ".raw").c_str(), "wb");
            ASSERT_TRUE(f && g);
            fwrite(z.data(), 1, z.size(), f);
            if (!in.bytes.empty())
                fwrite(in.bytes.data(), 1, in.bytes.size(), g);
            fclose(f);
            fclose(g);
            ++files;
        }
    std::string out;
    EXPECT_EQ(QVTestRunPython("zlib_check.py", "'" + (dir / "") + "'", &out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(files, 22);
}

TEST(PNGDeflate, EqualBytesGiveALiteralThenMatchesAtDistanceOne) {
    const std::vector<uint8> in(300, 7);
    const DeflateWalk w = WalkZlib(Compress(in, false), in);
    ASSERT_EQ(w.blocks.size(), 1u);
    const std::vector<WalkedSymbol>& s = w.blocks[0].symbols;
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].literal, 7);
    EXPECT_EQ(s[1].length, 258);  // symbol 285
    EXPECT_EQ(s[1].distance, 1);
    EXPECT_EQ(s[2].length, 41);
    EXPECT_EQ(s[2].distance, 1);
    // So few symbols: the fixed code.
    EXPECT_EQ(w.blocks[0].type, 1);
}

TEST(PNGDeflate, MatchesAreAtLeastSixBytes) {
    // "abcde" recurs, but no six bytes do.
    std::vector<uint8> in;
    for (int i = 0; i < 200; ++i) {
        in.insert(in.end(), {'a', 'b', 'c', 'd', 'e'});
        in.push_back((uint8)i);
    }
    const DeflateWalk w = WalkZlib(Compress(in, false), in);
    for (const WalkedBlock& b : w.blocks)
        for (const WalkedSymbol& s : b.symbols)
            EXPECT_GE(s.literal, 0);

    // Six recurring bytes are matched.
    std::vector<uint8> six = QVTestMakeBytes(100, 3);
    six.insert(six.end(), six.begin() + 10, six.begin() + 16);
    const DeflateWalk w6 = WalkZlib(Compress(six, false), six);
    ASSERT_EQ(w6.blocks.back().symbols.back().length, 6);
    EXPECT_EQ(w6.blocks.back().symbols.back().distance, 90);
}

TEST(PNGDeflate, ALongerMatchOneByteLaterWins) {
    // At 'a' the best match is "abcdef" (6 bytes); at 'b', "bcdefghijklm" (12 bytes).
    std::vector<uint8> in = QVTestMakeBytes(50, 4);
    const std::string a = "abcdef", b = "bcdefghijklm", tail = "abcdefghijklm";
    in.insert(in.end(), a.begin(), a.end());
    in.push_back(0);
    const std::vector<uint8> gap = QVTestMakeBytes(50, 5);
    in.insert(in.end(), gap.begin(), gap.end());
    in.insert(in.end(), b.begin(), b.end());
    in.push_back(0x55);
    in.insert(in.end(), tail.begin(), tail.end());
    const DeflateWalk w = WalkZlib(Compress(in, false), in);
    const std::vector<WalkedSymbol>& s = w.blocks.back().symbols;
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s[s.size() - 2].literal, 'a');
    EXPECT_EQ(s.back().length, 12);
    EXPECT_EQ(s.back().distance, 14);
}

TEST(PNGDeflate, QuickModeReachesBackAtMost1024Bytes) {
    std::vector<uint8> in = QVTestMakeBytes(20000, 6);
    // Copies at distance 2,000 and at distance 600.
    std::copy(in.begin() + 1000, in.begin() + 1100, in.begin() + 3000);
    std::copy(in.begin() + 5000, in.begin() + 5100, in.begin() + 5600);
    auto distances = [&](bool quick) {
        std::vector<int> d;
        for (const WalkedBlock& b : WalkZlib(Compress(in, quick), in).blocks)
            for (const WalkedSymbol& s : b.symbols)
                if (s.literal < 0)
                    d.push_back(s.distance);
        return d;
    };
    EXPECT_EQ(distances(true), std::vector<int>{600});
    EXPECT_EQ(distances(false), (std::vector<int>{2000, 600}));
}

TEST(PNGDeflate, BlockTypesFollowTheEstimates) {
    // Random bytes: stored blocks, each within one 32,768-symbol block.
    const std::vector<uint8> noise = QVTestMakeBytes(100000, 8);
    const DeflateWalk wn = WalkZlib(Compress(noise, false), noise);
    ASSERT_EQ(wn.blocks.size(), 4u);
    for (const WalkedBlock& b : wn.blocks) {
        EXPECT_EQ(b.type, 0);
        EXPECT_LE(b.storedLength, 32768u);
    }
    // A short text: the fixed code (the dynamic tables alone cost more).
    const std::vector<uint8> shortText = Text(60);
    EXPECT_EQ(WalkZlib(Compress(shortText, false), shortText).blocks[0].type, 1);
    // A long skewed one: the dynamic code.
    const std::vector<uint8> skewed = Skewed(20000, 3);
    EXPECT_EQ(WalkZlib(Compress(skewed, false), skewed).blocks[0].type, 2);
}

TEST(PNGDeflate, AnEmptyStreamEndsWithAnEmptyFixedBlock) {
    const std::vector<uint8> z = Compress({}, false);
    EXPECT_EQ(z, (std::vector<uint8>{0x78, 0xDA, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
    const DeflateWalk w = WalkZlib(z, {});
    ASSERT_EQ(w.blocks.size(), 1u);
    EXPECT_EQ(w.blocks[0].type, 1);
    EXPECT_TRUE(w.blocks[0].symbols.empty());
}

TEST(PNGDeflate, ACopyFinishesLikeTheOriginal) {
    const std::vector<uint8> in = ImageRows(150000);
    auto a = std::make_unique<KQPNGDeflateEncoder>();
    a->Init(false);
    a->Write(in.data(), 90000);
    auto b = std::make_unique<KQPNGDeflateEncoder>(*a);
    for (KQPNGDeflateEncoder* e : {a.get(), b.get()}) {
        e->Write(in.data() + 90000, in.size() - 90000);
        e->Finish();
    }
    EXPECT_TRUE(a->GetOutput().size() == b->GetOutput().size() &&
                std::equal(a->GetOutput().begin(), a->GetOutput().end(), b->GetOutput().begin()));
    EXPECT_EQ(std::vector<uint8>(a->GetOutput().begin(), a->GetOutput().end()), Compress(in, false));
}

TEST(PNGDeflate, EstimateCoversTheOutputSoFarAndChangesNothing) {
    const std::vector<uint8> in = QVTestMakeBytes(100000, 12);
    auto e = std::make_unique<KQPNGDeflateEncoder>();
    e->Init(false);
    e->Write(in.data(), 50000);
    e->EstimateOutputSize();
    e->Write(in.data() + 50000, in.size() - 50000);
    // Random bytes go stored: all but the last 264 bytes at 8 bits, plus the headers so far.
    const uint64 estimate = e->EstimateOutputSize();
    EXPECT_GE(estimate, 8u * (100000 - 264) + 16);
    EXPECT_LE(estimate, 8u * (100000 - 264) + 4 * 48);
    e->Finish();
    EXPECT_EQ(std::vector<uint8>(e->GetOutput().begin(), e->GetOutput().end()), Compress(in, false));
}

// The parse the encoder must make, found by brute force: at each position the longest match
// of 6 to 258 bytes within the distance, the nearest among equally long ones; a match waits one
// position for a longer one (which turns it into a literal), else the input moves past it.
std::vector<WalkedSymbol> ModelParse(const std::vector<uint8>& in, int maxDistance) {
    const int n = (int)in.size();
    auto longest = [&](int p, int& distance) {
        const int avail = std::min(n - p, 258);
        int best = 5;
        distance = 0;
        if (avail < 6)
            return 0;
        for (int c = p - 1; c >= std::max(p - maxDistance, 0); --c) {
            int len = 0;
            while (len < avail && in[c + len] == in[p + len])
                ++len;
            if (len > best) {
                best = len;
                distance = p - c;
                if (len == avail)
                    break;
            }
        }
        return distance ? best : 0;
    };
    std::vector<WalkedSymbol> out;
    int pending = 0;
    for (int p = 0; p < n;) {
        int distance;
        const int len = longest(p, distance);
        if (!pending) {
            out.push_back(len ? WalkedSymbol{-1, len, distance} : WalkedSymbol{in[p], 0, 0});
            pending = len;
            ++p;
        } else if (len > pending) {
            out.back() = WalkedSymbol{in[p - 1], 0, 0};
            out.push_back(WalkedSymbol{-1, len, distance});
            pending = len;
            ++p;
        } else {
            p += pending - 1;
            pending = 0;
        }
    }
    return out;
}

TEST(PNGDeflate, MatchesAreTheLongestAndNearest) {
    // Runs of equal bytes of every length between other bytes, long repeated phrases with
    // changes, and rows of zeros: the shapes the search takes short cuts through.
    std::vector<std::vector<uint8>> inputs;
    const std::vector<uint8> noise = QVTestMakeBytes(20000, 21);
    std::vector<uint8> runs;
    for (size_t i = 0; runs.size() < 7000; ++i) {
        runs.insert(runs.end(), 1 + noise[i] % 40 + (noise[i + 1] % 16 == 0 ? 200 : 0), noise[i + 2] % 3 ? 0 : noise[i + 3]);
        runs.push_back(noise[i + 4] & 3);
    }
    inputs.push_back(runs);
    std::vector<uint8> phrases;
    for (size_t i = 0; phrases.size() < 7000; ++i) {
        const size_t len = 60 + noise[i] % 120;
        for (size_t k = 0; k < len; ++k)
            phrases.push_back((uint8)("pixels of the frame in rows, "[k % 29] + (k == noise[i + 1] % len ? 1 : 0)));
    }
    inputs.push_back(phrases);
    std::vector<uint8> rows(7000, 0);
    for (size_t i = 0; i < rows.size(); i += 97)
        rows[i] = 2;
    for (size_t i = 30; i < rows.size(); i += 211)
        rows[i] = noise[i];
    inputs.push_back(rows);

    for (const std::vector<uint8>& in : inputs)
        for (bool quick : {false, true}) {
            SCOPED_TRACE(testing::Message() << "input " << in.size() << (quick ? " quick" : " best"));
            const DeflateWalk w = WalkZlib(Compress(in, quick), in);
            std::vector<WalkedSymbol> got;
            for (const WalkedBlock& b : w.blocks)
                got.insert(got.end(), b.symbols.begin(), b.symbols.end());
            const std::vector<WalkedSymbol> want = ModelParse(in, quick ? 1024 : 32768);
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_TRUE(got[i].literal == want[i].literal && got[i].length == want[i].length &&
                            got[i].distance == want[i].distance)
                    << "symbol " << i << ": " << got[i].literal << "/" << got[i].length << "/" << got[i].distance << " want "
                    << want[i].literal << "/" << want[i].length << "/" << want[i].distance;
        }
}

// Code lengths of each symbol from a built table.
std::vector<int> Lengths(KQPNGHuffmanTable& t, int count) {
    std::vector<uint16> codes(count);
    std::vector<int> lengths(count, 0);
    t.BuildEncodingTable(codes.data(), lengths.data(), count);
    return lengths;
}

// Sum of 2^-length over the code, in units of 2^-15.
int Kraft(const std::vector<int>& lengths) {
    int sum = 0;
    for (int len : lengths)
        if (len)
            sum += 1 << (15 - len);
    return sum;
}

TEST(PNGHuffman, CodeLengthsAreOptimalWithinTheLimit) {
    {
        KQPNGHuffmanTable t;
        const int counts[4] = {1, 1, 2, 4};
        for (int i = 0; i < 4; ++i)
            t.mHistogram[i] = counts[i];
        t.BuildCode(15);
        EXPECT_EQ(Lengths(t, 4), (std::vector<int>{3, 3, 2, 1}));
        EXPECT_EQ(t.GetOutputSize(), 3u + 3 + 4 + 4);
        EXPECT_EQ(t.GetCodeCount(3), 4u);
    }
    {
        // Equal counts: the smaller symbol gets the shorter code.
        KQPNGHuffmanTable t;
        for (int s : {5, 9, 200})
            t.mHistogram[s] = 10;
        t.BuildCode(15);
        const std::vector<int> l = Lengths(t, 288);
        EXPECT_EQ(l[5], 1);
        EXPECT_EQ(l[9], 2);
        EXPECT_EQ(l[200], 2);
    }
    // Fewer than three used symbols: two one-bit codes, an unused symbol taking the second.
    struct Small {
        std::vector<int> used;
        std::vector<int> coded;
    };
    for (const Small& c : {Small{{}, {0, 1}}, Small{{7}, {7, 0}}, Small{{0}, {0, 1}}, Small{{3, 30}, {3, 30}}}) {
        KQPNGHuffmanTable t;
        for (int s : c.used)
            t.mHistogram[s] = 5;
        t.BuildCode(15);
        const std::vector<int> l = Lengths(t, 32);
        for (int s = 0; s < 32; ++s)
            EXPECT_EQ(l[s], std::count(c.coded.begin(), c.coded.end(), s) ? 1 : 0) << s;
    }
    // Heavily skewed counts (Fibonacci) reach the limits and stay complete codes.
    for (int maxBits : {15, 7}) {
        for (int n : {19, 30, 286}) {
            SCOPED_TRACE(testing::Message() << n << " symbols, " << maxBits << " bits");
            KQPNGHuffmanTable t;
            uint32 a = 1, b = 1;
            for (int i = 0; i < n; ++i) {
                t.mHistogram[i] = (sint32)std::min<uint32>(a, 1u << 20);
                const uint32 c = a + b;
                a = b;
                b = c;
            }
            t.BuildCode(maxBits);
            const std::vector<int> l = Lengths(t, n);
            if (n > (1 << maxBits))
                continue;
            EXPECT_EQ(*std::max_element(l.begin(), l.end()), maxBits);
            EXPECT_EQ(Kraft(l), 1 << 15);
            // A larger count never gets a longer code; among equal counts the smaller symbol
            // never gets the longer one.
            for (int i = 1; i < n; ++i) {
                if (t.mCounts[i] > t.mCounts[i - 1])
                    EXPECT_LE(l[i], l[i - 1]) << i;
                else
                    EXPECT_GE(l[i], l[i - 1]) << i;
            }
        }
    }
}

}  // namespace
