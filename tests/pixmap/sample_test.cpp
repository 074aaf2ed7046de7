#include <pixmap/pixmap.h>
#include <pixmap/sample.h>

#include <base/half.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sample_test {

// The colour-space definitions of ITU-R BT.601 and BT.709 (Kr, Kb and the quantisation
// ranges) in double precision, independent of the fixed-point constants under test.
struct Model {
    double kr, kb;
};
constexpr Model kBT601{0.299, 0.114}, kBT709{0.2126, 0.0722};

void ModelToRGB(const Model& m, bool full, int y, int cb, int cr, int out[3]) {
    const double yl = full ? y / 255.0 : (y - 16) / 219.0;
    const double pb = (cb - 128) / (full ? 255.0 : 224.0);
    const double pr = (cr - 128) / (full ? 255.0 : 224.0);
    const double r = yl + 2 * (1 - m.kr) * pr;
    const double b = yl + 2 * (1 - m.kb) * pb;
    const double g = (yl - m.kr * r - m.kb * b) / (1 - m.kr - m.kb);
    const double c[3] = {r, g, b};
    for (int i = 0; i < 3; ++i)
        out[i] = (int)std::clamp(std::lround(c[i] * 255), 0l, 255l);
}

bool Near(uint32 rgb, const int want[3], int tolerance) {
    const int got[3] = {(int)(rgb >> 16) & 255, (int)(rgb >> 8) & 255, (int)rgb & 255};
    for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > tolerance)
            return false;
    return true;
}

void ExpectNear(uint32 rgb, const int want[3], int tolerance) {
    EXPECT_TRUE(Near(rgb, want, tolerance)) << std::hex << rgb << std::dec << " vs " << want[0] << "," << want[1] << ","
                                            << want[2];
}

TEST(ColourConversion, YCbCrToRGBFollowsBT601AndBT709) {
    for (int space = 0; space < 4; ++space) {
        const bool use709 = space & 1, full = space & 2;
        const Model& m = use709 ? kBT709 : kBT601;
        for (int y = 0; y < 256; y += 3)
            for (int cb = 0; cb < 256; cb += 3)
                for (int cr = 0; cr < 256; cr += 3) {
                    int want[3];
                    ModelToRGB(m, full, y, cb, cr, want);
                    const uint32 got = KQConvertYCbCrToRGB((uint8)y, (uint8)cb, (uint8)cr, use709, full);
                    if (!Near(got, want, 1))
                        FAIL() << "space " << space << " " << y << "," << cb << "," << cr << ": " << std::hex << got;
                }
    }
}

TEST(ColourConversion, YCbCrToRGBEdgeValues) {
    EXPECT_EQ(KQConvertYCbCrToRGB(16, 128, 128, false, false), 0x000000u);
    EXPECT_EQ(KQConvertYCbCrToRGB(235, 128, 128, false, false), 0xFFFFFFu);
    EXPECT_EQ(KQConvertYCbCrToRGB(0, 128, 128, false, false), 0x000000u);
    EXPECT_EQ(KQConvertYCbCrToRGB(255, 128, 128, true, false), 0xFFFFFFu);
    // Each sum is clamped before its bits are taken: no wrap into a neighbour.
    EXPECT_EQ(KQConvertYCbCrToRGB(64, 128, 228, false, true), 0xCC0040u);
    EXPECT_EQ(KQConvertYCbCrToRGB(64, 228, 128, false, true), 0x401EF1u);
    EXPECT_EQ(KQConvertYCbCrToRGB(255, 0, 0, false, false) & 0x00FF00, 0x00FF00u);
    // Green 1.164 * 239 - 1.205 * 127 = 125.2 while red and blue clamp at 255.
    EXPECT_EQ(KQConvertYCbCrToRGB(255, 255, 255, false, false), 0xFF7DFFu);
}

TEST(ColourConversion, RGBToYCbCrFollowsBT601AndBT709) {
    for (int space = 0; space < 4; ++space) {
        const bool use709 = space & 1, full = space & 2;
        const Model& m = use709 ? kBT709 : kBT601;
        for (int r = 0; r < 256; r += 5)
            for (int g = 0; g < 256; g += 5)
                for (int b = 0; b < 256; b += 5) {
                    const double yl = (m.kr * r + (1 - m.kr - m.kb) * g + m.kb * b) / 255;
                    const double pb = (b / 255.0 - yl) / (2 * (1 - m.kb));
                    const double pr = (r / 255.0 - yl) / (2 * (1 - m.kr));
                    const int want[3] = {(int)std::lround(full ? 128 + 255 * pr : 128 + 224 * pr),
                                         (int)std::lround(full ? 255 * yl : 16 + 219 * yl),
                                         (int)std::lround(full ? 128 + 255 * pb : 128 + 224 * pb)};
                    const int clamped[3] = {std::min(want[0], 255), want[1], std::min(want[2], 255)};
                    const uint32 got = KQConvertRGBToYCbCr((uint8)r, (uint8)g, (uint8)b, use709, full);
                    if (!Near(got, clamped, 1))
                        FAIL() << "space " << space << " " << r << "," << g << "," << b << ": " << std::hex << got;
                }
    }
    EXPECT_EQ(KQConvertRGBToYCbCr(0xFF000000u), 0x801080u);  // black; the top byte is ignored
    EXPECT_EQ(KQConvertRGBToYCbCr(0x00FFFFFFu), 0x80EB80u);
    EXPECT_EQ(KQConvertRGBToYCbCr(0x123456), KQConvertRGBToYCbCr(0x12, 0x34, 0x56, false, false));
}

// A buffer of the format filled from a function of (plane, x, y) giving the byte.
template<class F>
void Fill(KQPixmapBuffer& px, int w, int h, int format, F byteAt) {
    px.init(w, h, format);
    const KQPixmapFormatInfo& info = KQPixmapGetInfo(format);
    const int rowBytes = (int)((w + info.blockWidth - 1) / info.blockWidth * info.bytesPerBlock);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < rowBytes; ++x)
            ((uint8*)px.data + px.pitch * y)[x] = byteAt(1, x, y);
    const int cw = -(-w >> info.chromaWidthShift) * info.bytesPerChromaSample, ch = -(-h >> info.chromaHeightShift);
    for (int plane = 2; plane <= 1 + info.chromaPlanes; ++plane)
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x)
                ((uint8*)(plane == 2 ? px.data2 : px.data3) + (plane == 2 ? px.pitch2 : px.pitch3) * y)[x] = byteAt(plane, x, y);
}

TEST(PixmapSample, PointSamplesOfPaletteRGBAndGreyFormats) {
    uint32 palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = 0xA0000000u | (uint32)i * 0x010203;
    struct Case {
        int format;
        uint8 bytes[4];
        int x;
        uint32 want;
    };
    const Case cases[] = {
        {kKQPixmapFormat_Pal1, {0x40}, 1, palette[1]},
        {kKQPixmapFormat_Pal1, {0x40}, 0, palette[0]},
        {kKQPixmapFormat_Pal2, {0x1B}, 2, palette[2]},
        {kKQPixmapFormat_Pal4, {0x3C}, 1, palette[0xC]},
        {kKQPixmapFormat_Pal4, {0x3C}, 0, palette[3]},
        {kKQPixmapFormat_Pal8, {9, 200}, 1, palette[200]},
        {kKQPixmapFormat_XRGB1555, {0xFF, 0x7F}, 0, 0xFFFFFF},
        {kKQPixmapFormat_XRGB1555, {0x00, 0x80}, 0, 0},
        {kKQPixmapFormat_XRGB1555, {0x21, 0x04}, 0, 0x080808},
        {kKQPixmapFormat_RGB565, {0xE0, 0x07}, 0, 0x00FF00},
        {kKQPixmapFormat_RGB565, {0x00, 0x04}, 0, 0x008200},
        {kKQPixmapFormat_RGB888, {1, 2, 3}, 0, 0x030201},
        {kKQPixmapFormat_XRGB8888, {1, 2, 3, 0xEE}, 0, 0xEE030201},
        {kKQPixmapFormat_ARGB8888, {1, 2, 3, 0x80}, 0, 0x80030201},
        {kKQPixmapFormat_Y8, {0}, 0, 0},
        {kKQPixmapFormat_Y8, {255}, 0, 0xFFFFFF},
        {kKQPixmapFormat_Y8, {235}, 0, 0xFFFFFF},
        {kKQPixmapFormat_Y8, {100}, 0, 97 * 0x010101},  // 84 * 255 / 219 = 97.8
        {kKQPixmapFormat_I8, {100}, 0, 100 * 0x010101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << KQPixmapGetInfo(c.format).name << " x " << c.x);
        KQPixmapBuffer px;
        px.init(8, 1, c.format);
        memcpy(px.data, c.bytes, (size_t)std::min<ptrdiff_t>(px.pitch, 4));
        px.palette = palette;
        EXPECT_EQ(KQPixmapSample(px, c.x, 0), c.want);
    }
}

TEST(PixmapSample, PositionsOutsideTakeTheNearestEdgePixel) {
    KQPixmapBuffer px;
    Fill(px, 3, 2, kKQPixmapFormat_I8, [](int, int x, int y) { return (uint8)(10 * y + x); });
    EXPECT_EQ(KQPixmapSample(px, -5, -5), 0u);
    EXPECT_EQ(KQPixmapSample(px, 7, -1), 2 * 0x010101u);
    EXPECT_EQ(KQPixmapSample(px, 1, 9), 11 * 0x010101u);
    EXPECT_EQ(KQPixmapSample(px, 1 << 30, 1 << 30), 12 * 0x010101u);
    KQPixmap empty = px;
    empty.width = 0;
    EXPECT_EQ(KQPixmapSample(empty, 0, 0), 0u);
}

TEST(PixmapSample, PlanarPointSamplesFilterChromaAtTheirOwnPositions) {
    // Luma 100 everywhere; chroma columns and rows distinct.
    const uint8 cb[2][3] = {{100, 140, 180}, {60, 90, 120}};
    const uint8 cr[2][3] = {{200, 180, 160}, {120, 110, 100}};
    auto fill = [&](int plane, int x, int y) -> uint8 {
        if (plane == 1)
            return 100;
        return plane == 2 ? cb[y % 2][x] : cr[y % 2][x];
    };

    KQPixmapBuffer yuv444;
    Fill(yuv444, 3, 2, kKQPixmapFormat_YUV444, fill);
    EXPECT_EQ(KQPixmapSample(yuv444, 2, 1), KQConvertYCbCrToRGB(100, 120, 100, false, false));

    // YUV420 6 x 4: chroma 3 x 2. (1, 0): halfway between chroma columns 0 and 1, row 0.
    KQPixmapBuffer yuv420;
    Fill(yuv420, 6, 4, kKQPixmapFormat_YUV420, fill);
    EXPECT_EQ(KQPixmapSample(yuv420, 1, 0), KQConvertYCbCrToRGB(100, 120, 190, false, false));
    // (2, 2): chroma column 1, row position 128: halfway between rows 0 and 1.
    EXPECT_EQ(KQPixmapSample(yuv420, 2, 2), KQConvertYCbCrToRGB(100, 115, 145, false, false));
    // (5, 3): past the neighbour limits: column 2, row 1 unblended.
    EXPECT_EQ(KQPixmapSample(yuv420, 5, 3), KQConvertYCbCrToRGB(100, 120, 100, false, false));
    // (4, 3): column position 512 is not below 6 * 128 - 256: no horizontal blend; row 1.
    EXPECT_EQ(KQPixmapSample(yuv420, 4, 3), KQConvertYCbCrToRGB(100, 120, 100, false, false));

    // YUV422 6 x 2: row position 256 y - 128; (0, 1): rows 0 and 1 blended at 128.
    KQPixmapBuffer yuv422;
    Fill(yuv422, 6, 2, kKQPixmapFormat_YUV422, fill);
    EXPECT_EQ(KQPixmapSample(yuv422, 0, 1), KQConvertYCbCrToRGB(100, 80, 160, false, false));
    // Rounded: (3, 1): columns 1 and 2 at 128, rows at 128: cb (140 + 180 + 90 + 120) / 4 = 132.5.
    EXPECT_EQ(KQPixmapSample(yuv422, 3, 1), KQConvertYCbCrToRGB(100, 133, 138, false, false));
}

TEST(PixmapInterpolate, RGBFormatsBlendTheFourNeighbours) {
    KQPixmapBuffer px;
    px.init(2, 2, kKQPixmapFormat_XRGB8888);
    const uint32 pixels[4] = {0x00000000, 0xFF804020, 0x10FFFFFF, 0x20102030};
    for (int i = 0; i < 4; ++i)
        ((uint32*)((uint8*)px.data + px.pitch * (i / 2)))[i % 2] = pixels[i];
    // Centres give the pixels themselves.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(KQPixmapInterpolateSampleRGB24(px, 256 * (i % 2) + 128, 256 * (i / 2) + 128), pixels[i]);
    // At x = 0 nothing outside the image is blended in.
    EXPECT_EQ(KQPixmapInterpolateSampleRGB24(px, 0, 128), pixels[0]);
    // Midway along the top row: each byte a + ((b - a) * 128 + 128) >> 8, the top byte too.
    EXPECT_EQ(KQPixmapInterpolateSampleRGB24(px, 256, 128), 0x80402010u);
    // Three quarters down the right column, the shift flooring negative steps.
    const uint32 b1 = 0xFF804020, b3 = 0x20102030;
    uint32 want = 0;
    for (int s = 0; s < 32; s += 8) {
        const int a = (int)(b1 >> s & 255), b = (int)(b3 >> s & 255);
        want |= (uint32)(a + (((b - a) * 192 + 128) >> 8)) << s;
    }
    EXPECT_EQ(KQPixmapInterpolateSampleRGB24(px, 384, 128 + 192), want);

    // ARGB8888 is sampled as XRGB8888; the point sampler reaches the same result.
    KQPixmap argb = px;
    argb.format = kKQPixmapFormat_ARGB8888;
    EXPECT_EQ(KQPixmapInterpolateSampleRGB24(argb, 256, 128), 0x80402010u);
    EXPECT_EQ(KQPixmapSample(argb, 1, 1), pixels[3]);
}

TEST(PixmapInterpolate, GreyFormats) {
    KQPixmapBuffer y8;
    Fill(y8, 2, 1, kKQPixmapFormat_Y8, [](int, int x, int) { return (uint8)(x ? 235 : 16); });
    EXPECT_EQ(KQPixmapInterpolateSampleRGB24(y8, 128, 128), 0u);
    EXPECT_EQ(KQPixmapInterpolateSampleRGB24(y8, 384, 128), 0xFFFFFFu);
    // Midway: 125.5 in limited range, (125.5 - 16) * 255 / 219 = 127.5, rounded.
    EXPECT_EQ(KQPixmapInterpolateSampleRGB24(y8, 256, 128), 0x808080u);

    KQPixmapBuffer i8;
    Fill(i8, 2, 1, kKQPixmapFormat_I8, [](int, int x, int) { return (uint8)(x ? 201 : 0); });
    EXPECT_EQ(KQPixmapInterpolateSampleRGB24(i8, 256, 128), 0x656565u);  // 100.5 rounds up
    EXPECT_EQ(KQPixmapSample(i8, 1, 0), 201 * 0x010101u);

    KQPixmap null{};
    null.width = null.height = 1;
    EXPECT_EQ(KQPixmapInterpolateSampleRGB24(null, 128, 128), 0u);
}

// The chroma a sampler used, read back from a constant-luma image whose Cr is 128 and whose
// Cb varies: blue minus luma grows with Cb.
TEST(PixmapInterpolate, YCbCrFormatsSiteTheirChroma) {
    // Each format's colour of a constant picture matches the BT model.
    struct Space {
        int format;
        const Model& m;
        bool full;
    };
    const Space spaces[] = {
        {kKQPixmapFormat_YUV444, kBT601, false},      {kKQPixmapFormat_YUV422_709, kBT709, false},
        {kKQPixmapFormat_YUV420_FR, kBT601, true},    {kKQPixmapFormat_YUV420_709_FR, kBT709, true},
        {kKQPixmapFormat_YUV422C, kBT601, false},     {kKQPixmapFormat_YUV420C, kBT601, false},
        {kKQPixmapFormat_UYVY_709, kBT709, false},    {kKQPixmapFormat_YUYV_FR, kBT601, true},
        {kKQPixmapFormat_UYVY_709_FR, kBT709, true},  {kKQPixmapFormat_XVYU, kBT601, false},
        {kKQPixmapFormat_NV12, kBT601, false},
    };
    const uint8 ycc[3] = {90, 170, 60};
    for (const Space& s : spaces) {
        SCOPED_TRACE(KQPixmapGetInfo(s.format).name);
        const int f = s.format;
        const bool uyvy = f == kKQPixmapFormat_UYVY_709 || f == kKQPixmapFormat_UYVY_709_FR;
        KQPixmapBuffer px;
        Fill(px, 5, 3, f, [&](int plane, int x, int) -> uint8 {
            if (plane == 3)
                return ycc[2];
            if (plane == 2)
                return f == kKQPixmapFormat_NV12 ? ycc[1 + x % 2] : ycc[1];
            if (f == kKQPixmapFormat_XVYU)
                return x % 4 == 0 ? ycc[1] : x % 4 == 1 ? ycc[0] : ycc[2];
            if (KQPixmapGetInfo(f).chunky) {
                const int k = x % 4;
                if (uyvy)
                    return k == 0 ? ycc[1] : k == 2 ? ycc[2] : ycc[0];
                return k == 1 ? ycc[1] : k == 3 ? ycc[2] : ycc[0];
            }
            return ycc[0];
        });
        int want[3];
        ModelToRGB(s.m, s.full, ycc[0], ycc[1], ycc[2], want);
        for (int x : {0, 300, 640, 1279})
            ExpectNear(KQPixmapInterpolateSampleRGB24(px, x, 400), want, 1);
    }
}

// Cb of the picture at a sampled position, recovered from the blue channel of a sample whose
// luma is 128 and Cr 128 in full range: blue = 128 + 1.772 (Cb - 128).
double RecoveredCb(uint32 rgb) { return 128 + ((int)(rgb & 255) - 128) / 1.772; }

TEST(PixmapInterpolate, ChromaSitingPerFormat) {
    // Cb ramps 32 per chroma sample: chroma column k holds 64 + 32 k.
    auto cbOf = [](int k) { return 64 + 32 * k; };
    struct Case {
        int format;
        int x;         // sampler position
        double wantCb;  // Cb at the chroma position that format uses
    };
    const Case cases[] = {
        // On-column siting: luma column 2 (centre 640) sits on chroma column 1.
        {kKQPixmapFormat_YUV422_FR, 640, cbOf(1)},
        {kKQPixmapFormat_YUV420_FR, 640, cbOf(1)},
        // Midway siting: a quarter of a chroma sample before column 1.
        {kKQPixmapFormat_YUV422C, 640, cbOf(1) - 8},
        // Packed 4:2:2 at x / 2 without the half-sample shift: 320 is group 1 and a quarter.
        {kKQPixmapFormat_UYVY_FR, 640, cbOf(1) + 8},
        {kKQPixmapFormat_YUYV_FR, 640, cbOf(1) + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(KQPixmapGetInfo(c.format).name);
        const bool limited = c.format == kKQPixmapFormat_YUV422C;
        const bool uyvy = c.format == kKQPixmapFormat_UYVY_FR;
        KQPixmapBuffer px;
        Fill(px, 8, 2, c.format, [&](int plane, int x, int) -> uint8 {
            if (plane == 2)
                return (uint8)cbOf(x);
            if (plane == 3)
                return 128;
            if (KQPixmapGetInfo(c.format).chunky) {
                const int k = x % 4;
                const bool isCb = uyvy ? k == 0 : k == 1, isCr = uyvy ? k == 2 : k == 3;
                return isCb ? (uint8)cbOf(x / 4) : isCr ? (uint8)128 : (uint8)128;
            }
            return 128;
        });
        const uint32 rgb = KQPixmapInterpolateSampleRGB24(px, c.x, 128);
        if (limited) {
            // Limited range: blue = 1.164 (Y - 16) + 2.017 (Cb - 128).
            const double cb = 128 + ((int)(rgb & 255) - 1.1643836 * (128 - 16) ) / 2.0172322;
            EXPECT_NEAR(cb, c.wantCb, 0.5);
        } else {
            EXPECT_NEAR(RecoveredCb(rgb), c.wantCb, 0.5);
        }
    }

    // NV12 rows: chroma row position y / 2 - 128. Cb 64 on chroma row 0, 192 on row 1.
    KQPixmapBuffer nv;
    Fill(nv, 4, 4, kKQPixmapFormat_NV12, [](int plane, int x, int y) -> uint8 {
        if (plane == 1)
            return 128;
        return x % 2 ? 128 : (uint8)(y ? 192 : 64);
    });
    // Luma row 2's centre (640): chroma row position 192, three quarters down.
    const uint32 rgb = KQPixmapInterpolateSampleRGB24(nv, 128, 640);
    const double cb = 128 + ((int)(rgb & 255) - 1.1643836 * (128 - 16)) / 2.0172322;
    EXPECT_NEAR(cb, 160, 0.5);
}

TEST(PixmapInterpolate, HalfPrecisionPlanes) {
    KQPixmapBuffer px;
    px.init(4, 2, kKQPixmapFormat_YUV422_16F);
    auto put = [](void* row, int x, float v) {
        const uint16 h = KQConvertFloatToHalf(&v);
        memcpy((uint8*)row + 2 * x, &h, 2);
    };
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x)
            put((uint8*)px.data + px.pitch * y, x, 126.0f / 255);
        for (int x = 0; x < 2; ++x) {
            put((uint8*)px.data2 + px.pitch2 * y, x, 128.0f / 255);
            put((uint8*)px.data3 + px.pitch3 * y, x, 200.0f / 255);
        }
    }
    int want[3];
    ModelToRGB(kBT601, false, 126, 128, 200, want);
    ExpectNear(KQPixmapInterpolateSampleRGB24(px, 300, 200), want, 1);

    // Weights are f / 255: a quarter-way position of 64 reaches 64 / 255 of the step.
    uint8 plane[4];
    float a = 0.0f, b = 1.0f;
    const uint16 ha = KQConvertFloatToHalf(&a), hb = KQConvertFloatToHalf(&b);
    memcpy(plane, &ha, 2);
    memcpy(plane + 2, &hb, 2);
    EXPECT_FLOAT_EQ(KQPixmapInterpolateSample16F(plane, 4, 2, 1, 128 + 64, 128), 64.0f / 255);
    EXPECT_FLOAT_EQ(KQPixmapInterpolateSample16F(plane, 4, 2, 1, 10000, 128), 1.0f);
}

TEST(PlaneFilters, BilinearValuesRoundedAndUnrounded) {
    // 3 x 2 bytes, interleaved with other bytes for the x2 and x4 forms.
    const uint8 samples[2][3] = {{0, 100, 255}, {50, 51, 0}};
    uint8 p1[2][3], p2[2][6], p4[2][12];
    memset(p2, 0xEE, sizeof p2);
    memset(p4, 0xEE, sizeof p4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            p1[y][x] = samples[y][x];
            p2[y][2 * x] = samples[y][x];
            p4[y][4 * x] = samples[y][x];
        }
    struct Case {
        int x, y;
        uint32 value;
    };
    const Case cases[] = {
        {128, 128, 0},
        {256, 128, 50 * 65536},
        // Halfway in both directions: (0 + 100 + 50 + 51) / 4 = 50.25.
        {256, 256, 50 * 65536 + 16384},
        // Beyond the last row and column: the last sample.
        {5000, 5000, 0},
        {640, 9999, 0},
        {640, -300, 255 * 65536},
        // x fraction 64: 100 + (255 - 100) * 64 / 256 = 138.75.
        {384 + 64, 128, (uint32)(100 * 65536 + 155 * 64 * 256)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(KQPixmapInterpolateSample8To24(p1, 3, 3, 2, c.x, c.y), c.value);
        EXPECT_EQ(KQPixmapInterpolateSample8x2To24(p2, 6, 3, 2, c.x, c.y), c.value);
        EXPECT_EQ(KQPixmapInterpolateSample8x4To24(p4, 12, 3, 2, c.x, c.y), c.value);
        EXPECT_EQ(KQPixmapInterpolateSample8(p1, 3, 3, 2, c.x, c.y), (c.value + 0x8000) >> 16);
    }
}

}  // namespace sample_test
