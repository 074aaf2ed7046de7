#include <pixmap/pixmap.h>
#include <pixmap/pngdeflate.h>
#include <pixmap/pngencoder.h>

#include <base/crc.h>

#include "deflatewalker.h"
#include "pixmaptest.h"
#include "support/digesttool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace pngdeflate_test {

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

uint32 Load32BE(const uint8* p) { return (uint32)p[0] << 24 | (uint32)p[1] << 16 | (uint32)p[2] << 8 | p[3]; }

// The bytes the PNG writer compresses for a picture (its filtered rows), read back from the
// IDAT data of the file it writes.
std::vector<uint8> FilteredRows(const KQPixmapBuffer& px) {
    std::unique_ptr<IKQImageEncoderPNG> enc(KQCreateImageEncoderPNG());
    const void* data;
    uint32 size;
    enc->Encode(px, data, size, false);
    const uint8* png = (const uint8*)data;
    std::vector<uint8> idat;
    for (size_t at = 8; at + 12 <= size;) {
        const uint32 len = Load32BE(png + at);
        if (!memcmp(png + at + 4, "IDAT", 4))
            idat.insert(idat.end(), png + at + 8, png + at + 8 + len);
        at += 12 + len;
    }
    EXPECT_GE(idat.size(), 6u);
    DeflateWalker walker;
    return walker.Walk(idat.data() + 2, idat.size() - 2).data;
}

// 336 x 240 thumbnails: one colour, a one-pixel checkerboard, noise, and a text screen (40 x 24
// characters of 8 x 8 glyphs inside a border, colour bars under the last four lines, a sprite).
std::vector<uint8> Thumbnail(int picture) {
    const std::vector<uint8> glyphs = QVTestMakeBytes(96 * 8, 31), text = QVTestMakeBytes(40 * 24, 32);
    const std::vector<uint8> noise = QVTestMakeBytes(336 * 240 * 3, 33);
    KQPixmapBuffer px;
    px.init(336, 240, kKQPixmapFormat_XRGB8888);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 336; ++x) {
            const uint8* r = &noise[(y * 336 + x) * 3];
            uint32 c = 0x3050A0;
            if (picture == 1) {
                c = (x ^ y) & 1 ? 0xFFFFFF : 0;
            } else if (picture == 2) {
                c = (uint32)r[0] << 16 | r[1] << 8 | r[2];
            } else if (picture == 3 && y >= 24 && y < 216 && x >= 8 && x < 328) {
                const int line = (y - 24) / 8, ch = text[line * 40 + (x - 8) / 8] % 96;
                const uint8 bits = ch < 24 ? 0 : glyphs[ch * 8 + (y - 24) % 8] & 0x7E;
                c = (bits >> (7 - (x - 8) % 8) & 1) ? 0xC8C8F0 : 0x283890;
                if (line >= 20)
                    c = (uint32)((y * 2) & 0xF0) * 0x010101 + 0x060200;
                if (x >= 100 && x < 116 && y >= 60 && y < 80 && (r[0] & 1))
                    c = 0xE04040;
            }
            ((uint32*)((uint8*)px.data + px.pitch * y))[x] = c;
        }
    return FilteredRows(px);
}

// Words and spaces in random order, with random capitals and digits.
std::vector<uint8> RandomText(size_t n, uint32 seed) {
    static const char* words[] = {"glyph", "row", "the", "colour", "border", "in", "line", "bars", "sprite", "of"};
    const std::vector<uint8> pick = QVTestMakeBytes(n, seed);
    std::vector<uint8> v;
    for (size_t i = 0; v.size() < n; ++i) {
        for (const char* c = words[pick[i] % 10]; *c && v.size() < n; ++c)
            v.push_back((uint8)(pick[i] & 0x80 && c == words[pick[i] % 10] ? *c - 32 : *c));
        if (v.size() < n)
            v.push_back(pick[i] % 13 == 0 ? (uint8)('0' + pick[i] % 10) : pick[i] % 7 == 0 ? '\n' : ' ');
    }
    return v;
}

std::vector<Input> SearchInputs() {
    std::vector<Input> v;
    static const char* const names[] = {"solid", "checkerboard", "noise", "frame"};
    for (int picture = 0; picture < 4; ++picture)
        v.push_back({names[picture], Thumbnail(picture)});
    v.push_back({"randomtext", RandomText(120000, 34)});
    return v;
}

// The symbols of the compressed blocks equal the expected parse; stored blocks stand for the
// symbols that cover their bytes (one symbol block may be stored in pieces).
void ExpectParse(const DeflateWalk& w, const std::vector<WalkedSymbol>& want) {
    auto bytes = [](const WalkedSymbol& s) { return s.literal >= 0 ? (size_t)1 : (size_t)s.length; };
    size_t at = 0, wantBytes = 0, streamBytes = 0;
    for (const WalkedBlock& b : w.blocks) {
        if (b.type == 0) {
            for (streamBytes += b.storedLength; at < want.size() && wantBytes < streamBytes; ++at)
                wantBytes += bytes(want[at]);
            continue;
        }
        ASSERT_EQ(wantBytes, streamBytes);
        for (const WalkedSymbol& got : b.symbols) {
            ASSERT_LT(at, want.size());
            const WalkedSymbol& s = want[at++];
            ASSERT_TRUE(got.literal == s.literal && got.length == s.length && got.distance == s.distance)
                << "symbol " << at - 1 << ": " << got.literal << "/" << got.length << "/" << got.distance << " want "
                << s.literal << "/" << s.length << "/" << s.distance;
            wantBytes += bytes(s);
            streamBytes += bytes(got);
        }
    }
    EXPECT_EQ(at, want.size());
}

// The parse from the longest match at each position (longest(p, distance) gives its length, 0
// for none): a match waits one position for a longer one (which turns it into a literal), else
// the input moves past it.
template <class Longest>
std::vector<WalkedSymbol> LazyParse(const std::vector<uint8>& in, Longest&& longest) {
    const int n = (int)in.size();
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

// The parse the encoder must make, found by brute force: at each position the longest match
// of 6 to 258 bytes within the distance, the nearest among equally long ones.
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
    return LazyParse(in, longest);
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
    // Stretches of the text screen's and the checkerboard's filtered rows, and text.
    const std::vector<uint8> frame = Thumbnail(3), checker = Thumbnail(1);
    inputs.emplace_back(frame.begin() + 60000, frame.begin() + 67000);
    inputs.emplace_back(frame.begin() + 200000, frame.begin() + 207000);
    inputs.emplace_back(checker.begin(), checker.begin() + 7000);
    inputs.push_back(RandomText(7000, 35));

    for (size_t i = 0; i < inputs.size(); ++i)
        for (bool quick : {false, true}) {
            SCOPED_TRACE(testing::Message() << "input " << i << (quick ? " quick" : " best"));
            const DeflateWalk w = WalkZlib(Compress(inputs[i], quick), inputs[i]);
            ExpectParse(w, ModelParse(inputs[i], quick ? 1024 : 32768));
        }
}

// The search written out plainly: chains of every earlier position by its six-byte hash, walked
// from the nearest back to the distance limit; a candidate whose byte at the best length and
// whose first six bytes agree is extended byte by byte, only a strictly longer match replaces
// the best, and the walk stops at a match of every available byte. Quick enough for whole thumbnails, unlike ModelParse's brute force.
std::vector<WalkedSymbol> PlainChainParse(const std::vector<uint8>& in, int maxDistance) {
    const int n = (int)in.size();
    std::vector<int> head(65536, -1), link(in.size(), -1);
    auto hash = [&](int p) {
        return in[p] ^ (in[p + 1] << 2) ^ (in[p + 2] << 4) ^ (in[p + 3] << 6) ^ (in[p + 4] << 7) ^ (in[p + 5] << 8);
    };
    int inserted = 0;
    auto longest = [&](int p, int& distance) {
        // Every earlier position with six bytes goes in before the search.
        for (; inserted < std::min(p, n - 5); ++inserted) {
            link[inserted] = head[hash(inserted)];
            head[hash(inserted)] = inserted;
        }
        const int avail = std::min(n - p, 258);
        int best = 5;
        distance = 0;
        if (avail < 6)
            return 0;
        const int lowest = std::max(p - maxDistance, 0);
        for (int c = head[hash(p)]; c >= lowest; c = link[c]) {
            if (in[c + best] != in[p + best] || !std::equal(&in[c], &in[c] + 6, &in[p]))
                continue;
            int len = 6;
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
    return LazyParse(in, longest);
}

TEST(PNGDeflate, SearchFindsWhatThePlainChainWalkFinds) {
    std::vector<Input> inputs = SearchInputs();
    for (Input& in : Inputs())
        inputs.push_back(std::move(in));
    for (const Input& in : inputs)
        for (bool quick : {false, true}) {
            SCOPED_TRACE(in.name + (quick ? " quick" : " best"));
            const DeflateWalk w = WalkZlib(Compress(in.bytes, quick), in.bytes);
            ExpectParse(w, PlainChainParse(in.bytes, quick ? 1024 : 32768));
        }
}

// CRC-32 and size of every stream as the encoder wrote it with a plain walk of the chains (which
// also counts the extra bits of matches that lazy matching drops, and so decides block types).
TEST(PNGDeflate, StreamsStayByteForByte) {
    struct Golden {
        const char* name;
        bool quick;
        uint32 crc, size;
    };
    static const Golden goldens[] = {
        {"solid", false, 0xe33ed645, 538},
        {"solid", true, 0xe33ed645, 538},
        {"checkerboard", false, 0x91faec9b, 655},
        {"checkerboard", true, 0x65de93c4, 792},
        {"noise", false, 0x1030bed3, 242206},
        {"noise", true, 0x1030bed3, 242206},
        {"frame", false, 0xe2c032f7, 12076},
        {"frame", true, 0x1dbd6d29, 14034},
        {"randomtext", false, 0x7b3d6d7c, 26417},
        {"randomtext", true, 0x5d9a22ce, 34741},
        {"empty", false, 0xe4b74b7f, 8},
        {"empty", true, 0xe4b74b7f, 8},
        {"one", false, 0x37ee57b9, 9},
        {"one", true, 0x37ee57b9, 9},
        {"equal300", false, 0x6706f1f3, 12},
        {"equal300", true, 0x6706f1f3, 12},
        {"random100k", false, 0xbf8ebaa6, 100026},
        {"random100k", true, 0xbf8ebaa6, 100026},
        {"skewed200k", false, 0xa98a65eb, 60232},
        {"skewed200k", true, 0x30f88fc1, 58528},
        {"text150k", false, 0x41ed0e2, 20738},
        {"text150k", true, 0xa8a83148, 24862},
        {"rows300k", false, 0x504e170a, 263515},
        {"rows300k", true, 0xa44b5de5, 288596},
        {"zeros1m", false, 0x71cd5311, 1040},
        {"zeros1m", true, 0x71cd5311, 1040},
        {"window", false, 0xc12c13c8, 58811},
        {"window", true, 0x859c7841, 63037},
        {"window1", false, 0x3a006065, 58808},
        {"window1", true, 0x19d7bf1f, 63038},
        {"far200k", false, 0xc9ddc302, 194374},
        {"far200k", true, 0x16056d8a, 200041},
    };
    std::vector<Input> inputs = SearchInputs();
    for (Input& in : Inputs())
        inputs.push_back(std::move(in));
    size_t checked = 0;
    for (const Input& in : inputs)
        for (bool quick : {false, true}) {
            const std::vector<uint8> z = Compress(in.bytes, quick, 4099);
            const uint32 crc = ~KQCRCTable::CRC32.Process(0xFFFFFFFF, z.data(), z.size());
            const Golden* g = std::find_if(std::begin(goldens), std::end(goldens),
                                           [&](const Golden& g) { return in.name == g.name && quick == g.quick; });
            if (g == std::end(goldens)) {
                ADD_FAILURE() << "no golden: {\"" << in.name << "\", " << quick << ", 0x" << std::hex << crc << std::dec
                              << ", " << z.size() << "},";
                continue;
            }
            EXPECT_EQ(crc, g->crc) << in.name << (quick ? " quick" : " best");
            EXPECT_EQ(z.size(), g->size) << in.name << (quick ? " quick" : " best");
            ++checked;
        }
    EXPECT_EQ(checked, std::size(goldens));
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

}  // namespace pngdeflate_test
