// The blit front end over all 37 x 37 pairs of formats, the YCbCr reference converters against
// the BT.601 formulas and their documented goldens, the pipeline against the reference
// converters, round trips against ffmpeg, and the cached blitter.
#include "pixmap/pixmaptest.h"

#include <pixmap/blt.h>
#include <pixmap/bltyuv.h>
#include <pixmap/createblitter.h>
#include <pixmap/spanutils.h>
#include <pixmap/uberblitter.h>

#include <base/memory.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace blt_test {

using Bytes = std::vector<uint8>;

// Every byte of the buffer (planes and palette).
void FillRandom(KQPixmapBuffer& px, std::mt19937& rng) {
    for (size_t i = 0; i < px.size(); ++i)
        ((uint8*)px.data)[i] = (uint8)rng();
}

// A smooth colour image in mid range (no channel clips in limited-range YCbCr), slope at most
// 2 a pixel, so that chroma subsampling costs little.
void FillSmooth(KQPixmapBuffer& px, int w, int h, int seed = 0) {
    px.init(w, h, kKQPixmapFormat_XRGB8888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8* p = QVTestRow(px, y) + 4 * x;
            p[0] = (uint8)(40 + (x * 2 + y + seed) % 170);
            p[1] = (uint8)(60 + (x + 2 * y + 3 * seed) % 140);
            p[2] = (uint8)(50 + (x + y + 5 * seed) % 150);
            p[3] = 0;
        }
}

// Channel widths of the RGB formats.
int Bits(int f, int channel) {
    if (f == kKQPixmapFormat_XRGB1555)
        return 5;
    if (f == kKQPixmapFormat_RGB565)
        return channel == 1 ? 6 : 5;
    return 8;
}

// A source image of the format: converted from a smooth colour image where a route exists,
// random bytes otherwise.
void MakeSource(KQPixmapBuffer& src, int format, int w, int h, std::mt19937& rng) {
    src.init(w, h, format);
    FillRandom(src, rng);
    KQPixmapBuffer colour;
    FillSmooth(colour, w, h);
    if (format != kKQPixmapFormat_XRGB8888 && KQPixmapIsBltPossible(format, kKQPixmapFormat_XRGB8888))
        ASSERT_TRUE(KQPixmapBlt(src, colour));
    else if (format == kKQPixmapFormat_XRGB8888)
        KQPixmapCopyPlanes(src, colour, w, h);
}

TEST(PixmapBltFront, EveryPairAgreesWithIsBltPossibleAndWritesNothingWithoutARoute) {
    std::mt19937 rng(37);
    const int w = 9, h = 5;
    int routed = 0;
    for (int s = 0; s < kKQPixmapFormatCount; ++s) {
        KQPixmapBuffer src;
        MakeSource(src, s, w, h, rng);
        for (int d = 0; d < kKQPixmapFormatCount; ++d) {
            KQPixmapBuffer dst;
            dst.init(w, h, d);
            if (dst.size())
                memset(dst.data, 0xA5, dst.size());
            const bool possible = KQPixmapIsBltPossible(d, s);
            const bool done = KQPixmapBlt(dst, src);
            EXPECT_EQ(done, possible) << KQPixmapGetInfo(s).name << " -> " << KQPixmapGetInfo(d).name;
            // No route into Null, the palettes or ARGB8888, out of Null or ARGB8888, or out of
            // XVYU except into 4:2:2; every other pair has one.
            const bool paletteOrNone = d <= kKQPixmapFormat_Pal8 || d == kKQPixmapFormat_ARGB8888;
            const bool noSource = s == kKQPixmapFormat_Null || s == kKQPixmapFormat_ARGB8888;
            const bool xvyu = s == kKQPixmapFormat_XVYU && d != kKQPixmapFormat_UYVY && d != kKQPixmapFormat_YUYV;
            EXPECT_EQ(done, s == d || !(paletteOrNone || noSource || xvyu)) << s << " -> " << d;
            if (!done && dst.size()) {
                EXPECT_EQ(KQMemCheck8(dst.data, 0xA5, dst.size()), nullptr) << s << " -> " << d;
            }
            routed += done;
        }
    }
    // The diagonal; Pal1-Pal8 into all 31 destinations; the 31 others into the 30 besides
    // themselves; less XVYU's 28 beyond 4:2:2.
    EXPECT_EQ(routed, 37 + 4 * 31 + 31 * 30 - 28);
}

TEST(PixmapBltFront, RGBRoundTripsAreExactWhereTheMiddleFormatIsAtLeastAsWide) {
    std::mt19937 rng(1);
    const int formats[] = {kKQPixmapFormat_XRGB1555, kKQPixmapFormat_RGB565, kKQPixmapFormat_RGB888,
                           kKQPixmapFormat_XRGB8888};
    for (int a : formats)
        for (int b : formats) {
            if (a == b || Bits(b, 0) < Bits(a, 0) || Bits(b, 1) < Bits(a, 1))
                continue;
            KQPixmapBuffer colour, src, mid, back;
            colour.init(13, 7, kKQPixmapFormat_XRGB8888);
            FillRandom(colour, rng);
            src.init(13, 7, a);
            mid.init(13, 7, b);
            back.init(13, 7, a);
            ASSERT_TRUE(KQPixmapBlt(src, colour));
            ASSERT_TRUE(KQPixmapBlt(mid, src));
            ASSERT_TRUE(KQPixmapBlt(back, mid));
            if (a == kKQPixmapFormat_XRGB8888) {  // the unused byte is not carried
                for (int y = 0; y < 7; ++y)
                    for (int x = 0; x < 13; ++x)
                        QVTestRow(src, y)[4 * x + 3] = 0;
            }
            EXPECT_EQ(QVTestPlaneBytes(back, 13, 7), QVTestPlaneBytes(src, 13, 7)) << a << " via " << b;
        }
}

// Decoded XRGB8888 channel values of an RGB image.
std::vector<int> Channels(const KQPixmap& px, int w, int h) {
    KQPixmapBuffer rgb;
    rgb.init(w, h, kKQPixmapFormat_XRGB8888);
    EXPECT_TRUE(KQPixmapBlt(rgb, px));
    std::vector<int> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                out.push_back(QVTestRow(rgb, y)[4 * x + c]);
    return out;
}

// The channels of a 16-bit RGB image in their own steps.
std::vector<int> Channels16(const KQPixmap& px, int w, int h) {
    const bool is565 = px.format == kKQPixmapFormat_RGB565;
    std::vector<int> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32 v = ((const uint16*)QVTestRow(px, y))[x];
            out.push_back((int)(v >> (is565 ? 11 : 10)) & 31);
            out.push_back((int)(v >> 5) & (is565 ? 63 : 31));
            out.push_back((int)v & 31);
        }
    return out;
}

int MaxDiff(const std::vector<int>& a, const std::vector<int>& b) {
    int m = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        m = std::max(m, std::abs(a[i] - b[i]));
    return a.size() == b.size() ? m : 1000;
}

TEST(PixmapBltFront, YCbCrRoundTripsAndGreyImages) {
    const int w = 14, h = 10;
    KQPixmapBuffer colour;
    FillSmooth(colour, w, h);
    const std::vector<int> want = Channels(colour, w, h);
    int checked = 0;
    for (int f = kKQPixmapFormat_UYVY; f <= kKQPixmapFormat_YUV420_709_FR; ++f) {
        const KQPixmapFormatInfo& info = KQPixmapGetInfo(f);
        if (f == kKQPixmapFormat_I8 || !KQPixmapIsBltPossible(kKQPixmapFormat_XRGB8888, f))
            continue;
        KQPixmapBuffer mid, back;
        mid.init(w, h, f);
        back.init(w, h, kKQPixmapFormat_XRGB8888);
        ASSERT_TRUE(KQPixmapBlt(mid, colour)) << info.name;
        ASSERT_TRUE(KQPixmapBlt(back, mid)) << info.name;
        EXPECT_LE(MaxDiff(Channels(back, w, h), want), 3) << info.name;
        ++checked;
    }
    EXPECT_EQ(checked, 24);

    // Grey: luma formats carry every level exactly through any YCbCr format of their range.
    KQPixmapBuffer limited, full;
    limited.init(w, h, kKQPixmapFormat_Y8);
    full.init(w, h, kKQPixmapFormat_I8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            QVTestRow(limited, y)[x] = (uint8)(16 + (x * 16 + y) % 220);
            QVTestRow(full, y)[x] = (uint8)((x * 19 + y * 3) & 255);
        }
    for (int f = kKQPixmapFormat_Y8; f <= kKQPixmapFormat_YUV420_709_FR; ++f) {
        const std::string name = KQPixmapGetInfo(f).name;
        const bool isFull = name.find("FR") != std::string::npos || f == kKQPixmapFormat_I8;
        const KQPixmapBuffer& grey = isFull ? full : limited;
        if (f == grey.format || f == kKQPixmapFormat_XVYU || f == kKQPixmapFormat_YUV422_16F)
            continue;
        KQPixmapBuffer mid, back;
        mid.init(w, h, f);
        back.init(w, h, grey.format);
        ASSERT_TRUE(KQPixmapBlt(mid, grey)) << name;
        ASSERT_TRUE(KQPixmapBlt(back, mid)) << name;
        EXPECT_EQ(QVTestPlaneBytes(back, w, h), QVTestPlaneBytes(grey, w, h)) << KQPixmapGetInfo(grey.format).name << " via " << name;
    }
}

// Where the table holds a reference converter and the pipeline also has a route, the two agree
// within one step of the destination's channels.
TEST(PixmapBltFront, PipelineAgreesWithTheReferenceConverters) {
    std::mt19937 rng(3);
    const KQPixmapBlitterTable& t = *KQPixmapGetBlitterTable();
    const int w = 12, h = 6;
    int compared = 0;
    for (int s = 1; s < kKQPixmapFormatCount; ++s)
        for (int d = 1; d < kKQPixmapFormatCount; ++d) {
            if (s == d || !t.table[s][d] || t.table[s][d] == KQPixmapBlt_UberblitAdapter)
                continue;
            KQPixmapBuffer src;
            MakeSource(src, s, w, h, rng);
            const kqautoptr<IKQPixmapBlitter> pipeline = KQPixmapCreateBlitter(KQPixmap(src), KQPixmap(src));
            KQPixmapBuffer viaTable, viaPipeline;
            viaTable.init(w, h, d);
            viaPipeline.init(w, h, d);
            const kqautoptr<IKQPixmapBlitter> b = KQPixmapCreateBlitter(viaPipeline, src);
            if (!b)
                continue;
            ASSERT_TRUE(KQPixmapBltDirect(viaTable, src, w, h));
            b->Blit(viaPipeline, src);
            SCOPED_TRACE(testing::Message() << KQPixmapGetInfo(s).name << " -> " << KQPixmapGetInfo(d).name);
            if (d == kKQPixmapFormat_XRGB1555 || d == kKQPixmapFormat_RGB565) {
                EXPECT_LE(MaxDiff(Channels16(viaTable, w, h), Channels16(viaPipeline, w, h)), 1);
            } else {
                const Bytes a = QVTestPlaneBytes(viaTable, w, h), p = QVTestPlaneBytes(viaPipeline, w, h);
                ASSERT_EQ(a.size(), p.size());
                int worst = 0;
                for (size_t i = 0; i < a.size(); ++i)
                    if (d != kKQPixmapFormat_XRGB8888 && d != kKQPixmapFormat_XVYU ? true : i % 4 != 3)
                        worst = std::max(worst, std::abs((int)a[i] - (int)p[i]));
                EXPECT_LE(worst, 1);
            }
            ++compared;
        }
    EXPECT_GT(compared, 40);
}

// The BT.601 limited-range formulas in double precision.
struct Ycc {
    double y, cb, cr;
};
Ycc Bt601(double r, double g, double b) {
    const double l = 0.299 * r + 0.587 * g + 0.114 * b;
    return {16 + 219 * l / 255, 128 + 224 * (b - l) / (1.772 * 255), 128 + 224 * (r - l) / (1.402 * 255)};
}
double Clamp255(double v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

TEST(PixmapYUVReference, PackedConvertersFollowTheBT601Formulas) {
    std::mt19937 rng(601);
    KQPixmapBuffer rgb, xvyu, y8;
    rgb.init(64, 16, kKQPixmapFormat_XRGB8888);
    FillRandom(rgb, rng);
    xvyu.init(64, 16, kKQPixmapFormat_XVYU);
    y8.init(64, 16, kKQPixmapFormat_Y8);
    ASSERT_TRUE(KQPixmapBlt(xvyu, rgb));
    ASSERT_TRUE(KQPixmapBlt(y8, rgb));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint8* p = QVTestRow(rgb, y) + 4 * x;
            const Ycc want = Bt601(p[2], p[1], p[0]);
            const uint8* q = QVTestRow(xvyu, y) + 4 * x;
            ASSERT_LE(std::fabs(q[1] - want.y), 1.0) << x << "," << y;
            ASSERT_LE(std::fabs(q[0] - want.cb), 1.0) << x << "," << y;
            ASSERT_LE(std::fabs(q[2] - want.cr), 1.0) << x << "," << y;
            ASSERT_EQ(q[3], 0);
            ASSERT_EQ(QVTestRow(y8, y)[x], q[1]);
        }

    // UYVY to RGB: the even pixel of each block uses the block's chroma as it is.
    KQPixmapBuffer uyvy, out;
    uyvy.init(64, 4, kKQPixmapFormat_UYVY);
    FillRandom(uyvy, rng);
    out.init(64, 4, kKQPixmapFormat_XRGB8888);
    ASSERT_TRUE(KQPixmapBlt(out, uyvy));
    for (int y = 0; y < 4; ++y)
        for (int k = 0; k < 32; ++k) {
            const uint8* b = QVTestRow(uyvy, y) + 4 * k;
            const double l = (b[1] - 16) * 255.0 / 219, cb = (b[0] - 128) * 255.0 / 224, cr = (b[2] - 128) * 255.0 / 224;
            const double want[3] = {Clamp255(l + 1.772 * cb), Clamp255(l - 0.344136 * cb - 0.714136 * cr),
                                    Clamp255(l + 1.402 * cr)};
            const uint8* p = QVTestRow(out, y) + 8 * k;
            // The tables round luma and each chroma term on its own: green sums three of them.
            for (int c = 0; c < 3; ++c)
                ASSERT_LE(std::fabs(p[c] - want[c]), c == 1 ? 1.5 : 1.0) << k << " channel " << c;
        }
}

KQPixmap Wrap(void* data, int w, int h, ptrdiff_t pitch, int format) {
    return KQPixmap{data, nullptr, w, h, pitch, format, nullptr, 0, nullptr, 0};
}

TEST(PixmapYUVReference, DocumentedGoldens) {
    {  // Luma to RGB, clamped; the grey 16-bit words.
        uint8 y8[4] = {16, 235, 255, 0};
        uint32 rgb32[4];
        memset(rgb32, 0xFF, sizeof rgb32);
        KQPixmapBlt_Y8_to_XRGB8888_reference(rgb32, 16, y8, 4, 4, 1);
        EXPECT_EQ(rgb32[0], 0u);
        EXPECT_EQ(rgb32[1], 0x00FFFFFFu);
        EXPECT_EQ(rgb32[2], 0x00FFFFFFu);
        EXPECT_EQ(rgb32[3], 0u);
        uint16 w16 = 0;
        KQPixmapBlt_Y8_to_XRGB1555_reference(&w16, 2, &y8[2], 1, 1, 1);
        EXPECT_EQ(w16, 0x7FFF);
        KQPixmapBlt_Y8_to_RGB565_reference(&w16, 2, &y8[2], 1, 1, 1);
        EXPECT_EQ(w16, 0xFFFF);
    }
    {  // A UYVY block of white and black; the packed converter keeps the top byte.
        const uint8 block[4] = {128, 235, 128, 16};
        uint32 rgb32[2] = {0xAB000000u, 0xCD000000u};
        KQPixmapBlt_UYVY_to_XRGB8888_reference(rgb32, 8, block, 4, 2, 1);
        EXPECT_EQ(rgb32[0], 0xABFFFFFFu);
        EXPECT_EQ(rgb32[1], 0xCD000000u);
    }
    {  // RGB to XVYU: white, black, blue.
        const uint32 rgb32[3] = {0xFFFFFF, 0, 0xFF};
        uint8 out[12];
        KQPixmapBlt_XRGB8888_to_XVYU_reference(out, 12, rgb32, 12, 3, 1);
        EXPECT_EQ(Bytes(out, out + 8), (Bytes{128, 235, 128, 0, 128, 16, 128, 0}));
        EXPECT_EQ(out[8], 240);
    }
    {  // XVYU to UYVY at width 1: the pixel unfiltered. Width 3: the filtered block, then the last pixel.
        const uint8 px[12] = {10, 20, 30, 0, 50, 60, 70, 0, 90, 100, 110, 0};
        uint8 out[8];
        KQPixmapBlt_XVYU_to_UYVY_reference(out, 8, px, 12, 1, 1);
        EXPECT_EQ(Bytes(out, out + 4), (Bytes{10, 20, 30, 20}));
        KQPixmapBlt_XVYU_to_UYVY_reference(out, 8, px, 12, 3, 1);
        // Cb: A(10, A(10, 50)) = A(10, 30) = 20; Cr: A(30, A(30, 70)) = 40.
        EXPECT_EQ(Bytes(out, out + 8), (Bytes{20, 20, 40, 60, 90, 100, 110, 100}));
    }
    {  // UYVY width 3: pixel 1 averages the terms of blocks 0 and 1, pixel 2 uses block 1's.
        const uint8 blocks[8] = {60, 120, 200, 120, 200, 120, 60, 0};
        uint32 rgb32[3];
        KQPixmapBlt_UYVY_to_XRGB8888_reference(rgb32, 12, blocks, 8, 3, 1);
        uint32 single[2];
        const uint8 b0[4] = {60, 120, 200, 120}, b1[4] = {200, 120, 60, 120};
        KQPixmapBlt_UYVY_to_XRGB8888_reference(single, 8, b0, 4, 1, 1);
        EXPECT_EQ(rgb32[0] & 0xFFFFFF, single[0] & 0xFFFFFF);
        KQPixmapBlt_UYVY_to_XRGB8888_reference(single, 8, b1, 4, 1, 1);
        EXPECT_EQ(rgb32[2] & 0xFFFFFF, single[0] & 0xFFFFFF);
        // Red of pixel 1: the average of the two blocks' red terms on the same luma.
        const int r0 = 0xFF & (int)(rgb32[0] >> 16), r2 = 0xFF & (int)(rgb32[2] >> 16), r1 = 0xFF & (int)(rgb32[1] >> 16);
        EXPECT_LE(std::abs(2 * r1 - r0 - r2), 2);
    }
    {  // YUV420 4 x 3 decoded: luma row 2 takes 1/4 of chroma row 0 and 3/4 of row 1.
        KQPixmapBuffer yuv, rgb, ref;
        yuv.init(4, 3, kKQPixmapFormat_YUV420);
        memset(yuv.data, 126, yuv.size());
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                ((uint8*)yuv.data3)[y * yuv.pitch3 + x] = y ? 200 : 40;  // Cr
                ((uint8*)yuv.data2)[y * yuv.pitch2 + x] = 128;
            }
        rgb.init(4, 3, kKQPixmapFormat_XRGB8888);
        KQPixmapBlt_YUVPlanar_decode_reference(rgb, yuv, 4, 3);
        uint8 block[4] = {128, 126, (uint8)((40 + 3 * 200 + 2) >> 2), 126};
        uint32 want[2];
        KQPixmapBlt_UYVY_to_XRGB8888_reference(want, 8, block, 4, 1, 1);
        EXPECT_EQ(((const uint32*)QVTestRow(rgb, 2))[0], want[0] & 0xFFFFFF);
    }
    {  // YUV420 encode of one row: its chroma row is the compress of four copies of that row.
        KQPixmapBuffer rgb, yuv;
        rgb.init(6, 1, kKQPixmapFormat_XRGB8888);
        for (int x = 0; x < 6; ++x)
            ((uint32*)rgb.data)[x] = 0x102030u * (uint32)(x + 1);
        yuv.init(6, 1, kKQPixmapFormat_YUV420);
        KQPixmapBlt_YUVPlanar_encode_reference(yuv, rgb, 6, 1);
        uint8 y[6], cb[6], cr[6], cb2[3], cr2[3];
        ConvertRGB32ToYUVPlanar(y, cb, cr, rgb.data, 6);
        nsKQPixmapSpanUtils::horiz_compress2x_coaligned(cb2, cb, 6);
        nsKQPixmapSpanUtils::horiz_compress2x_coaligned(cr2, cr, 6);
        EXPECT_EQ(Bytes((uint8*)yuv.data, (uint8*)yuv.data + 6), Bytes(y, y + 6));
        EXPECT_EQ(Bytes((uint8*)yuv.data2, (uint8*)yuv.data2 + 3), Bytes(cb2, cb2 + 3));
        EXPECT_EQ(Bytes((uint8*)yuv.data3, (uint8*)yuv.data3 + 3), Bytes(cr2, cr2 + 3));
    }
    {  // 4:2:2 and the centred 4:2:2 exchange chroma unchanged; Y8 gives neutral 3 x 3 chroma.
        std::mt19937 rng(4);
        KQPixmapBuffer a, b;
        a.init(6, 3, kKQPixmapFormat_YUV422);
        FillRandom(a, rng);
        b.init(6, 3, kKQPixmapFormat_YUV422C);
        ASSERT_TRUE(KQPixmapBlt(b, a));
        EXPECT_EQ(QVTestPlaneBytes(b, 6, 3), QVTestPlaneBytes(a, 6, 3));
        KQPixmapBuffer grey, yuv;
        grey.init(5, 5, kKQPixmapFormat_Y8);
        FillRandom(grey, rng);
        yuv.init(5, 5, kKQPixmapFormat_YUV420);
        memset(yuv.data, 0, yuv.size());
        ASSERT_TRUE(KQPixmapBlt(yuv, grey));
        const Bytes all = QVTestPlaneBytes(yuv, 5, 5);
        EXPECT_EQ(Bytes(all.begin() + 25, all.end()), Bytes(18, 128));
    }
}

// uvplaneblt: halving takes rows 2k - 1 .. 2k + 2; doubling the pairs (0, 0), (0, 1), (0, 1),
// (1, 2) at phases 192, 64, 192, 64.
TEST(PixmapYUVReference, ChromaPlaneConversionRows) {
    const uint8 src[4][2] = {{0, 0}, {80, 80}, {160, 160}, {240, 240}};
    uint8 half[2][2];
    uvplaneblt(&half[0][0], 2, kKQPixmapFormat_YUV420, &src[0][0], 2, kKQPixmapFormat_YUV422, 4, 4);
    EXPECT_EQ(half[0][0], (0 + 3 * 0 + 3 * 80 + 160 + 4) >> 3);
    EXPECT_EQ(half[1][1], (80 + 3 * 160 + 3 * 240 + 240 + 4) >> 3);
    // Six luma rows: three chroma rows 0, 80, 160 become six.
    uint8 dbl[6][2];
    uvplaneblt(&dbl[0][0], 2, kKQPixmapFormat_YUV422, &src[0][0], 2, kKQPixmapFormat_YUV420, 4, 6);
    const uint8 want[6] = {0, 20, 60, 100, 140, 160};
    for (int y = 0; y < 6; ++y)
        EXPECT_EQ(dbl[y][1], want[y]) << y;
}

TEST(PixmapBltFront, CopiesClipsAndPalettes) {
    {  // Same format: UYVY width 5 copies 12 bytes a row; Pal1 width 10 two bytes.
        uint8 s[16], d[16];
        for (int i = 0; i < 16; ++i)
            s[i] = (uint8)(i + 1);
        memset(d, 0, sizeof d);
        ASSERT_TRUE(KQPixmapBlt(Wrap(d, 5, 1, 16, kKQPixmapFormat_UYVY), Wrap(s, 5, 1, 16, kKQPixmapFormat_UYVY)));
        EXPECT_EQ(d[11], 12);
        EXPECT_EQ(d[12], 0);
        memset(d, 0, sizeof d);
        KQPixmap pal1 = Wrap(s, 10, 1, 16, kKQPixmapFormat_Pal1);
        pal1.palette = (const uint32*)s;
        ASSERT_TRUE(KQPixmapBlt(Wrap(d, 10, 1, 16, kKQPixmapFormat_Pal1), pal1));
        EXPECT_EQ(d[1], 2);
        EXPECT_EQ(d[2], 0);
    }
    {  // Pal4 into RGB565 takes the palette converted; into XRGB8888 as it is.
        const uint32 palette[16] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00123456};
        uint8 idx[2] = {0x01, 0x23};
        KQPixmap src = Wrap(idx, 4, 1, 2, kKQPixmapFormat_Pal4);
        src.palette = palette;
        uint16 w565[4];
        ASSERT_TRUE(KQPixmapBlt(Wrap(w565, 4, 1, 8, kKQPixmapFormat_RGB565), src));
        EXPECT_EQ(w565[0], 0xF800);
        EXPECT_EQ(w565[1], 0x07E0);
        EXPECT_EQ(w565[3], ((0x12 >> 3) << 11) | ((0x34 >> 2) << 5) | (0x56 >> 3));
        uint32 w32[4];
        ASSERT_TRUE(KQPixmapBlt(Wrap(w32, 4, 1, 16, kKQPixmapFormat_XRGB8888), src));
        EXPECT_EQ(w32[3], 0x00123456u);
    }
    {  // Rectangle form: the destination clipped first, then the source.
        uint8 s[16], d[16];
        for (int i = 0; i < 16; ++i)
            s[i] = (uint8)(100 + i);
        memset(d, 0, sizeof d);
        ASSERT_TRUE(KQPixmapBlt(Wrap(d, 16, 1, 16, kKQPixmapFormat_Y8), -3, 0, Wrap(s, 16, 1, 16, kKQPixmapFormat_Y8),
                                2, 0, 10, 1));
        EXPECT_EQ(d[0], 105);
        EXPECT_EQ(d[6], 111);
        EXPECT_EQ(d[7], 0);
        memset(d, 0, sizeof d);
        ASSERT_TRUE(KQPixmapBlt(Wrap(d, 16, 1, 16, kKQPixmapFormat_Y8), 4, 0, Wrap(s, 16, 1, 16, kKQPixmapFormat_Y8),
                                -2, 0, 5, 1));
        EXPECT_EQ(Bytes(d, d + 8), (Bytes{0, 0, 0, 0, 0, 0, 100, 101}));
        EXPECT_EQ(d[9], 0);
        memset(d, 0, sizeof d);
        EXPECT_TRUE(KQPixmapBlt(Wrap(d, 16, 1, 16, kKQPixmapFormat_Y8), 20, 0, Wrap(s, 16, 1, 16, kKQPixmapFormat_Y8),
                                0, 0, 5, 1));
        EXPECT_EQ(KQMemCheck8(d, 0, 16), nullptr);
        // A conversion through the rectangle form: Y8 into XRGB8888 at an offset.
        uint32 rgb[4] = {};
        ASSERT_TRUE(KQPixmapBlt(Wrap(rgb, 4, 1, 16, kKQPixmapFormat_XRGB8888), 1, 0,
                                Wrap(s, 16, 1, 16, kKQPixmapFormat_Y8), 0, 0, 2, 1));
        EXPECT_EQ(rgb[0], 0u);
        EXPECT_NE(rgb[1], 0u);
        EXPECT_EQ(rgb[3], 0u);
    }
    {  // Different sizes: the top-left common area only.
        KQPixmapBuffer src, dst;
        src.init(6, 3, kKQPixmapFormat_RGB888);
        memset(src.data, 0x40, src.size());
        dst.init(4, 5, kKQPixmapFormat_XRGB8888);
        memset(dst.data, 0, dst.size());
        ASSERT_TRUE(KQPixmapBlt(dst, src));
        EXPECT_EQ(((uint32*)QVTestRow(dst, 2))[3], 0x404040u);
        EXPECT_EQ(((uint32*)QVTestRow(dst, 3))[0], 0u);
    }
    EXPECT_TRUE(KQPixmapIsBltPossible(kKQPixmapFormat_Null, kKQPixmapFormat_Null));
    EXPECT_FALSE(KQPixmapIsBltPossible(kKQPixmapFormat_XRGB8888, kKQPixmapFormat_XVYU));
    EXPECT_TRUE(KQPixmapIsBltPossible(kKQPixmapFormat_YUYV, kKQPixmapFormat_XVYU));
}

// The two-step route on its own: through XRGB8888 where XVYU has no second step, on rows wider
// than the stack scratch too; refused for planar pixmaps and palette sources.
TEST(PixmapBltFront, TwoStageRouteEqualsTheDirectOne) {
    std::mt19937 rng(2);
    for (int w : {7, 1500}) {
        KQPixmapBuffer src, direct, twoStage;
        src.init(w, 3, kKQPixmapFormat_XRGB1555);
        FillRandom(src, rng);
        direct.init(w, 3, kKQPixmapFormat_Y8);
        twoStage.init(w, 3, kKQPixmapFormat_Y8);
        ASSERT_TRUE(KQPixmapBltDirect(direct, src, w, 3));
        ASSERT_TRUE(KQPixmapBltTwoStage(twoStage, src, w, 3));
        KQPixmapBuffer wide;
        wide.init(w, 3, kKQPixmapFormat_XRGB8888);
        ASSERT_TRUE(KQPixmapBlt(wide, src));
        KQPixmapBuffer viaWide;
        viaWide.init(w, 3, kKQPixmapFormat_Y8);
        ASSERT_TRUE(KQPixmapBlt(viaWide, wide));
        EXPECT_EQ(QVTestPlaneBytes(twoStage, w, 3), QVTestPlaneBytes(viaWide, w, 3)) << w;
    }
    KQPixmapBuffer planar, rgb, pal;
    planar.init(4, 4, kKQPixmapFormat_YUV420);
    rgb.init(4, 4, kKQPixmapFormat_XRGB8888);
    pal.init(4, 4, kKQPixmapFormat_Pal8);
    EXPECT_FALSE(KQPixmapBltTwoStage(rgb, planar, 4, 4));
    EXPECT_FALSE(KQPixmapBltTwoStage(planar, rgb, 4, 4));
    EXPECT_FALSE(KQPixmapBltTwoStage(rgb, pal, 4, 4));
}

// First use from several threads at once: the table is filled once and every thread converts
// through the filled table.
TEST(PixmapBltFront, ConcurrentFirstUseSeesTheFilledTable) {
    KQPixmapBuffer src;
    FillSmooth(src, 24, 10);
    std::vector<KQPixmapBuffer> out(6);
    std::vector<const KQPixmapBlitterTable*> tables(out.size());
    std::vector<int> done(out.size(), 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < out.size(); ++i) {
        out[i].init(24, 10, i % 2 ? kKQPixmapFormat_YUV420 : kKQPixmapFormat_NV12);
        threads.emplace_back([&, i] {
            tables[i] = KQPixmapGetBlitterTable();
            done[i] = KQPixmapBlt(out[i], src);
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(tables[i], tables[0]);
        EXPECT_TRUE(done[i]);
        EXPECT_EQ(QVTestPlaneBytes(out[i], 24, 10), QVTestPlaneBytes(out[i % 2], 24, 10)) << i;
    }
    EXPECT_EQ(tables[0], KQGetPixBltTableReference());
}

TEST(PixmapCachedBlitter, BuildsOnceForEqualFramesAndRetriesWhenNothingWasBuilt) {
    KQPixmapBuffer src, dst, wide;
    FillSmooth(src, 32, 16);
    dst.init(32, 16, kKQPixmapFormat_YUV420);
    KQPixmapBuffer ref;
    ref.init(32, 16, kKQPixmapFormat_YUV420);
    const kqautoptr<IKQPixmapBlitter> direct = KQPixmapCreateBlitter(ref, src);
    direct->Blit(ref, src);

    KQPixmapCachedBlitter cached;
    for (int frame = 0; frame < 5; ++frame) {
        memset(dst.data, 0, dst.size());
        cached.Blit(dst, src);
        EXPECT_EQ(QVTestPlaneBytes(dst, 32, 16), QVTestPlaneBytes(ref, 32, 16));
    }
    EXPECT_EQ(cached.GetBuildCount(), 1u);

    // Another pitch reuses the blitter; another width rebuilds it.
    KQPixmapBuffer padded;
    padded.init(40, 16, kKQPixmapFormat_XRGB8888);
    KQPixmap view = padded;
    view.width = 32;
    KQPixmapCopyPlanes(view, src, 32, 16);
    cached.Blit(dst, view);
    EXPECT_EQ(cached.GetBuildCount(), 1u);
    FillSmooth(wide, 30, 16);
    cached.Blit(dst, wide);
    EXPECT_EQ(cached.GetBuildCount(), 2u);
    cached.Invalidate();
    cached.Blit(dst, wide);
    EXPECT_EQ(cached.GetBuildCount(), 3u);

    // No route: nothing written, and the next call tries again.
    KQPixmapBuffer xvyu, out;
    xvyu.init(8, 2, kKQPixmapFormat_XVYU);
    memset(xvyu.data, 0x80, xvyu.size());
    out.init(8, 2, kKQPixmapFormat_XRGB8888);
    memset(out.data, 0x5A, out.size());
    KQPixmapCachedBlitter none;
    none.Blit(out, xvyu);
    none.Blit(out, xvyu);
    EXPECT_EQ(none.GetBuildCount(), 2u);
    EXPECT_EQ(KQMemCheck8(out.data, 0x5A, out.size()), nullptr);
}

// Our XRGB8888 -> YCbCr blits decoded by ffmpeg's rawvideo reader: within 3 of the source.
TEST(PixmapBltFront, FfmpegDecodesOurYCbCrWithinThree) {
    if (QVTestRunCommand("command -v ffmpeg >/dev/null") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    QVTestTempDir dir("qvbltff");
    ASSERT_TRUE(dir.ok());
    const int w = 48, h = 32;
    KQPixmapBuffer colour;
    FillSmooth(colour, w, h, 2);
    const std::vector<int> want = Channels(colour, w, h);
    struct Case {
        int format;
        const char* pixFmt;
    };
    for (const Case& c : {Case{kKQPixmapFormat_YUV420, "yuv420p"}, Case{kKQPixmapFormat_UYVY, "uyvy422"},
                          Case{kKQPixmapFormat_NV12, "nv12"}, Case{kKQPixmapFormat_YUYV, "yuyv422"}}) {
        KQPixmapBuffer yuv;
        yuv.init(w, h, c.format);
        ASSERT_TRUE(KQPixmapBlt(yuv, colour));
        const std::string in = dir / "in.yuv", out = dir / "out.rgb";
        const Bytes planes = QVTestPlaneBytes(yuv, w, h);
        FILE* f = fopen(in.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(planes.data(), 1, planes.size(), f);
        fclose(f);
        std::string log;
        ASSERT_EQ(QVTestRunCommand("ffmpeg -v error -y -f rawvideo -pix_fmt " + std::string(c.pixFmt) + " -s " +
                                       std::to_string(w) + "x" + std::to_string(h) + " -i '" + in +
                                       "' -sws_flags accurate_rnd+full_chroma_int+bitexact -f rawvideo -pix_fmt rgb24 '" + out + "' 2>&1",
                                   &log),
                  0)
            << log;
        const Bytes rgb = QVTestReadFile(out);
        ASSERT_EQ(rgb.size(), (size_t)(w * h * 3));
        std::vector<int> got;
        for (size_t i = 0; i < rgb.size(); i += 3) {  // rgb24 is R, G, B; ours B, G, R
            got.push_back(rgb[i + 2]);
            got.push_back(rgb[i + 1]);
            got.push_back(rgb[i]);
        }
        EXPECT_LE(MaxDiff(got, want), 3) << c.pixFmt;
    }
}

}  // namespace blt_test
