/*
 * Checks nearest and bilinear stretching between pixmaps, with edges given in 16.16 fixed point.
 * Small helpers write and read raw pixels, number a source by position, and prefill a destination
 * with 0xEE so that undrawn pixels can be told from drawn ones. The nearest tests recover from the
 * result which source pixel was taken; the bilinear ones compare blended colours, first with
 * hand-worked values and then with an external Python model. That last test draws its cases first,
 * saving the sources to files, runs the model once, and then reads its output in the same order as
 * the runs.
 */
#include <pixmap/pixmap.h>
#include <pixmap/stretchblt.h>

#include <base/memory.h>

#include "pixmaptest.h"
#include "support/digesttool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

namespace stretchblt_test {

// One whole pixel in 16.16 fixed point, so 3 * kOne / 2 is an edge at 1.5 pixels. A bare small
// number such as 5 is a tiny fraction of a pixel.
constexpr sint32 kOne = 65536;

uint32 Get(const KQPixmap& px, int x, int y) {
    const int bytes = KQPixmapGetInfo(px.format).bytesPerBlock;
    // Starts at zero because formats below four bytes fill only part of it; on a little-endian
    // machine those are the low bytes, which gives the plain pixel value.
    uint32 v = 0;
    memcpy(&v, QVTestRow(px, y) + x * bytes, bytes);
    return v;
}

void Put(const KQPixmap& px, int x, int y, uint32 v) {
    memcpy(QVTestRow(px, y) + x * KQPixmapGetInfo(px.format).bytesPerBlock, &v, KQPixmapGetInfo(px.format).bytesPerBlock);
}

// A source whose pixel values name their position.
void FillNumbered(KQPixmapBuffer& px, int w, int h, int format) {
    // The pixel at x, y holds 0x010203 * (16 * y + x + 1) before masking, so its low byte is 3 *
    // (x + 1) in row 0. The wider mask keeps bit 15 clear, which is the unused bit of XRGB1555.
    px.init(w, h, format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            Put(px, x, y, (uint32)(0x010203 * (16 * y + x + 1)) & (format == kKQPixmapFormat_Pal8 ? 0xFF : 0x7FFF7FFF));
}

void Clear(const KQPixmapBuffer& px) { memset((uint8*)px.data, 0xEE, px.size()); }

// A null result from the check means that no byte differs from the 0xEE that Clear() wrote.
bool Untouched(const KQPixmapBuffer& px) { return KQMemCheck8(px.data, 0xEE, px.size()) == nullptr; }

// The formats here differ, a pairing that would otherwise be refused, so success shows that the
// empty rectangle is recognised before the formats are looked at.
TEST(StretchBlt, EqualEdgesDrawNothingForAnyFormats) {
    KQPixmapBuffer src, dst;
    src.init(4, 4, kKQPixmapFormat_Y8);
    dst.init(4, 4, kKQPixmapFormat_RGB565);
    Clear(dst);
    EXPECT_TRUE(KQPixmapStretchBltNearest(dst, kOne, 0, kOne, 4 * kOne, src, 0, 0, kOne, kOne));
    EXPECT_TRUE(KQPixmapStretchBltNearest(dst, 0, 3, 4 * kOne, 3, src, 0, 0, kOne, kOne));
    // Bilinear decides before checking the source rectangle as well.
    EXPECT_TRUE(KQPixmapStretchBltBilinear(dst, 5, 0, 5, kOne, src, -1, -1, 99 * kOne, kOne));
    EXPECT_TRUE(Untouched(dst));
}

TEST(StretchBlt, NearestCopiesEqualSizesExactly) {
    for (int format : {kKQPixmapFormat_Pal8, kKQPixmapFormat_XRGB1555, kKQPixmapFormat_RGB565, kKQPixmapFormat_RGB888,
                       kKQPixmapFormat_XRGB8888}) {
        SCOPED_TRACE(KQPixmapGetInfo(format).name);
        KQPixmapBuffer src, dst;
        FillNumbered(src, 7, 5, format);
        dst.init(7, 5, format);
        ASSERT_TRUE(KQPixmapStretchBltNearest(dst, src));
        // Compares the seven pixels of each row and not whole buffers, so bytes between the end of
        // a row and the next one do not matter.
        for (int y = 0; y < 5; ++y)
            EXPECT_EQ(memcmp(QVTestRow(dst, y), QVTestRow(src, y), 7 * KQPixmapGetInfo(format).bytesPerBlock), 0);
    }
}

// Source column (or row) each destination pixel took, read back from numbered pixels.
std::vector<int> Columns(const KQPixmapBuffer& dst, int y) {
    std::vector<int> v;
    for (int x = 0; x < dst.width; ++x) {
        const uint32 p = Get(dst, x, y);
        // Undoes the numbering of row 0: column 4 holds 0x050A0F, whose low byte 15 gives 15 / 3 -
        // 1 = 4. The 0xEEEEEEEE test works only for four-byte pixels.
        v.push_back(p == 0xEEEEEEEE ? -1 : (int)(p & 0xFF) / 3 - 1);
    }
    return v;
}

TEST(StretchBlt, NearestSamplesByCentre) {
    struct Case {
        sint32 dx1, dx2, sx1, sx2;
        std::vector<int> want;  // source column of each of 6 destination columns, -1 undrawn
    };
    // A destination centre is mapped linearly into the source, rounded down and clamped to the
    // source's edge. For -2..7 over six columns the step is 1.5, the positions are -1.25, 0.25,
    // 1.75, 3.25, 4.75 and 6.25, and a source five wide gives 0, 0, 1, 3, 4, 4.
    const Case cases[] = {
        // 2 -> 4: positions 0.25, 0.75, 1.25, 1.75.
        {0, 4 * kOne, 0, 2 * kOne, {0, 0, 1, 1, -1, -1}},
        // Mirrored destination: the row reversed.
        {4 * kOne, 0, 0, 4 * kOne, {3, 2, 1, 0, -1, -1}},
        // A source rectangle reaching past both edges repeats the edge pixels.
        {0, 6 * kOne, -2 * kOne, 7 * kOne, {0, 0, 1, 3, 4, 4}},
        {6 * kOne, 0, -2 * kOne, 7 * kOne, {4, 4, 3, 1, 0, 0}},
        // Columns whose centres lie in (dx1, dx2]: 1.5 and 2.5 of (1.25, 3.0].
        {kOne + kOne / 4, 3 * kOne, 0, 2 * kOne, {-1, 0, 1, -1, -1, -1}},
        // A start on a pixel centre: that column is not drawn; the next one, a whole pixel on,
        // samples a whole pixel into the source.
        {kOne / 2, 4 * kOne + kOne / 2, 0, 4 * kOne, {-1, 1, 2, 3, 4, -1}},
        // A rectangle starting left of the destination: column 0 takes its own centre.
        {-2 * kOne, 4 * kOne, 0, 6 * kOne, {2, 3, 4, 4, -1, -1}},
        // Downscale at a fractional start: positions 1/3 + 0.75 + 1.5 k = 1.08, 2.58, 4.08, 5.58.
        {0, 4 * kOne, kOne / 3, kOne / 3 + 6 * kOne, {1, 2, 4, 4, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx1 << ".." << c.dx2 << " <- " << c.sx1 << ".." << c.sx2);
        KQPixmapBuffer src, dst;
        FillNumbered(src, 5, 1, kKQPixmapFormat_XRGB8888);
        // Two rows high although the rectangle covers only the first: row 1 must keep its fill,
        // which reads back as -1 throughout.
        dst.init(6, 2, kKQPixmapFormat_XRGB8888);
        Clear(dst);
        ASSERT_TRUE(KQPixmapStretchBltNearest(dst, c.dx1, 0, c.dx2, kOne, src, c.sx1, 0, c.sx2, kOne));
        EXPECT_EQ(Columns(dst, 0), c.want);
        EXPECT_EQ(Columns(dst, 1), std::vector<int>(6, -1));
    }

    // Rows mirror and repeat the same way.
    KQPixmapBuffer src, dst;
    FillNumbered(src, 1, 3, kKQPixmapFormat_RGB565);
    dst.init(1, 4, kKQPixmapFormat_RGB565);
    // The destination runs from row 4 up to 0 while the source runs from -1 to 3. Rows 0 to 3
    // therefore sample 2.5, 1.5, 0.5 and -0.5, and the last is clamped to row 0.
    ASSERT_TRUE(KQPixmapStretchBltNearest(dst, 0, 4 * kOne, kOne, 0, src, 0, -kOne, kOne, 3 * kOne));
    std::vector<uint32> rows;
    for (int y = 0; y < 4; ++y)
        rows.push_back(Get(dst, 0, y));
    EXPECT_EQ(rows, (std::vector<uint32>{Get(src, 0, 2), Get(src, 0, 1), Get(src, 0, 0), Get(src, 0, 0)}));
}

TEST(StretchBlt, RefusedFormatsAndRectangles) {
    KQPixmapBuffer a565, a1555, y8, y8b, x8888, s8888;
    a565.init(2, 2, kKQPixmapFormat_RGB565);
    a1555.init(2, 2, kKQPixmapFormat_XRGB1555);
    y8.init(2, 2, kKQPixmapFormat_Y8);
    y8b.init(2, 2, kKQPixmapFormat_Y8);
    x8888.init(2, 2, kKQPixmapFormat_XRGB8888);
    s8888.init(2, 2, kKQPixmapFormat_XRGB8888);
    Clear(a565);
    Clear(y8b);
    Clear(x8888);
    EXPECT_FALSE(KQPixmapStretchBltNearest(a565, a1555));
    EXPECT_FALSE(KQPixmapStretchBltNearest(y8b, y8));
    EXPECT_FALSE(KQPixmapStretchBltBilinear(a565, a565));
    // Bilinear needs the source rectangle inside the source.
    EXPECT_FALSE(KQPixmapStretchBltBilinear(x8888, 0, 0, kOne, kOne, s8888, 0, 0, 3 * kOne, kOne));
    EXPECT_FALSE(KQPixmapStretchBltBilinear(x8888, 0, 0, kOne, kOne, s8888, 0, -1, kOne, kOne));
    // An edge equal to the source's size still counts as inside.
    EXPECT_TRUE(KQPixmapStretchBltBilinear(x8888, 0, 0, kOne, kOne, s8888, 0, 0, 2 * kOne, 2 * kOne));
    EXPECT_TRUE(Untouched(a565));
    EXPECT_TRUE(Untouched(y8b));
}

TEST(StretchBlt, BilinearBlackToWhite) {
    for (int format : {kKQPixmapFormat_XRGB8888, kKQPixmapFormat_XRGB1555}) {
        KQPixmapBuffer src, dst;
        src.init(2, 1, format);
        Put(src, 0, 0, 0);
        Put(src, 1, 0, format == kKQPixmapFormat_XRGB8888 ? 0xFFFFFF : 0x7FFF);
        dst.init(4, 1, format);
        // Results are rounded to nearest: 255 * 64 / 256 = 63.75 gives 0x40 and 255 * 192 / 256 =
        // 191.25 gives 0xBF. With five bits, 31 * 8 / 32 = 7.75 gives 8 and 31 * 24 / 32 = 23.25
        // gives 23. Multiplying by 0x421 puts the same value into all three channels.
        ASSERT_TRUE(KQPixmapStretchBltBilinear(dst, src));
        // Filter positions -0.25, 0.25, 0.75, 1.25: black, weight 64 and 192 (8 and 24 of 32), white.
        if (format == kKQPixmapFormat_XRGB8888)
            EXPECT_EQ(std::vector<uint32>({Get(dst, 0, 0), Get(dst, 1, 0), Get(dst, 2, 0), Get(dst, 3, 0)}),
                      std::vector<uint32>({0, 0x404040, 0xBFBFBF, 0xFFFFFF}));
        else
            EXPECT_EQ(std::vector<uint32>({Get(dst, 0, 0), Get(dst, 1, 0), Get(dst, 2, 0), Get(dst, 3, 0)}),
                      std::vector<uint32>({0, 8 * 0x421, 23 * 0x421 + 0, 0x7FFF}));
    }
}

// Against the numpy model: random pictures, several rectangles, all in one run of the model.
TEST(StretchBlt, BilinearMatchesTheNumpyModel) {
    if (!QVTestHavePython())
        GTEST_SKIP() << QV_PYTHON3 << " is not available";
    // Lives until the end of the test, because the model opens the source files by path after all
    // the drawing is done.
    QVTestTempDir dir("qvstretch");
    ASSERT_TRUE(dir.ok());

    struct Case {
        int sw, sh, dw, dh;
        sint32 dx1, dy1, dx2, dy2, sx1, sy1, sx2, sy2;
    };
    // Covers equal size, enlarging, reducing, mirroring, fractional edges and a single source
    // pixel spread wide. Destination rectangles may leave the pixmap, but source edges must stay
    // within it or the bilinear call returns false.
    const Case cases[] = {
        {13, 9, 13, 9, 0, 0, 13 * kOne, 9 * kOne, 0, 0, 13 * kOne, 9 * kOne},
        {13, 9, 40, 23, 0, 0, 40 * kOne, 23 * kOne, 0, 0, 13 * kOne, 9 * kOne},
        {13, 9, 5, 4, 0, 0, 5 * kOne, 4 * kOne, 0, 0, 13 * kOne, 9 * kOne},
        {13, 9, 30, 20, 30 * kOne - 12345, 3 * kOne / 2, -5 * kOne, 25 * kOne, 77777, 2 * kOne + 5, 12 * kOne, 9 * kOne},
        {13, 9, 17, 17, 3 * kOne + 999, 17 * kOne, 14 * kOne, -kOne / 3, 12 * kOne, 0, kOne / 2, 8 * kOne + 1},
        {7, 5, 33, 3, 0, 0, 33 * kOne, 3 * kOne, 3 * kOne, kOne, 4 * kOne, 2 * kOne},
    };
    struct Run {
        int format;
        // Points into the cases array, which outlives the runs; the trace message below also
        // subtracts the array's start from it to get the case number.
        const Case* c;
        KQPixmapBuffer dst;
    };
    std::vector<std::unique_ptr<Run>> runs;
    std::ostringstream args;
    for (int format : {kKQPixmapFormat_XRGB8888, kKQPixmapFormat_XRGB1555})
        for (const Case& c : cases) {
            auto run = std::make_unique<Run>();
            run->format = format;
            run->c = &c;
            const std::vector<uint8> noise = QVTestMakeBytes((size_t)c.sw * c.sh * 4, (uint32)runs.size() + 1);
            KQPixmapBuffer src;
            src.init(c.sw, c.sh, format);
            // The model gets one 32-bit word per pixel in row order for both formats, without the
            // pixmap's own row layout.
            std::vector<uint32> words;
            for (int y = 0; y < c.sh; ++y)
                for (int x = 0; x < c.sw; ++x) {
                    uint32 v;
                    memcpy(&v, &noise[(y * c.sw + x) * 4], 4);
                    // Clears the bits outside the three channels, so the pixmap and the model's
                    // file hold the same value.
                    v &= format == kKQPixmapFormat_XRGB8888 ? 0xFFFFFF : 0x7FFF;
                    Put(src, x, y, v);
                    words.push_back(v);
                }
            const std::string path = dir / ("src" + std::to_string(runs.size()) + ".bin");
            FILE* f = fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            fwrite(words.data(), 4, words.size(), f);
            fclose(f);

            run->dst.init(c.dw, c.dh, format);
            Clear(run->dst);
            ASSERT_TRUE(KQPixmapStretchBltBilinear(run->dst, c.dx1, c.dy1, c.dx2, c.dy2, src, c.sx1, c.sy1, c.sx2, c.sy2));
            // The order is fixed by the model script: path, bits per channel, source size,
            // destination size, then the two rectangles. Arguments of all runs are joined into one
            // command line.
            args << " '" << path << "' " << (format == kKQPixmapFormat_XRGB8888 ? 8 : 5) << ' ' << c.sw << ' ' << c.sh << ' '
                 << c.dw << ' ' << c.dh << ' ' << c.dx1 << ' ' << c.dy1 << ' ' << c.dx2 << ' ' << c.dy2 << ' ' << c.sx1
                 << ' ' << c.sy1 << ' ' << c.sx2 << ' ' << c.sy2;
            runs.push_back(std::move(run));
        }
    std::string out;
    ASSERT_EQ(QVTestRunPython("stretch_model.py", args.str(), &out), 0) << out;

    // For each run the model prints a word per destination pixel in row order, either "-" for
    // undrawn or a hex colour, and then "=".
    std::istringstream model(out);
    for (const auto& run : runs) {
        const Case& c = *run->c;
        SCOPED_TRACE(testing::Message() << KQPixmapGetInfo(run->format).name << " case " << (run->c - cases));
        const int bits = run->format == kKQPixmapFormat_XRGB8888 ? 8 : 5;
        int drawn = 0;
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x) {
                std::string word;
                model >> word;
                const uint32 got = Get(run->dst, x, y);
                if (word == "-") {
                    // A 16-bit pixel fills only two bytes of the value read, so its untouched fill
                    // is 0xEEEE.
                    EXPECT_EQ(got, bits == 8 ? 0xEEEEEEEEu : 0xEEEEu) << x << "," << y;
                    continue;
                }
                ++drawn;
                const uint32 want = (uint32)std::stoul(word, nullptr, 16);
                for (int ch = 0; ch < 3; ++ch) {
                    // Channels are packed from bit 0 upwards: with five bits, 0x7C00 >> 10 gives
                    // 31 for channel 2. Each may differ from the model by one step.
                    const int g = (int)(got >> (bits * ch)) & ((1 << bits) - 1);
                    const int w = (int)(want >> (bits * ch)) & ((1 << bits) - 1);
                    EXPECT_LE(std::abs(g - w), 1) << x << "," << y << " channel " << ch << " model " << word;
                }
            }
        std::string end;
        model >> end;
        // The end mark must come exactly here; a surplus or missing word would shift the
        // comparison of the following runs.
        EXPECT_EQ(end, "=");
        // Without this, a run where the model reports only undrawn pixels would pass with no
        // colour compared.
        EXPECT_GT(drawn, 0);
    }
}

}  // namespace stretchblt_test
