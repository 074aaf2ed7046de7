// The pixmap resampler: the rectangle mapping goldens, refusals, and whole images in all five
// filter modes against the numpy model (tests/pixmap/data/resampler_model.py): enlarging and
// shrinking with and without the prefilter, mirrored and clipped rectangles, linear light and
// 4:2:0 chroma.
#include "pixmap/pixmaptest.h"

#include <pixmap/resampler.h>

#include <base/memory.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

namespace resampler_test {

using Bytes = std::vector<uint8>;
using Mode = nsKQPixmap::FilterMode;

// A smooth image with some detail: a slow gradient plus a small random texture.
void FillImage(KQPixmapBuffer& px, std::mt19937& rng) {
    const KQPixmapFormatInfo& info = KQPixmapGetInfo(px.format);
    const int bpp = info.bytesPerBlock;
    for (int y = 0; y < px.height; ++y)
        for (int x = 0; x < px.width * bpp; ++x)
            QVTestRow(px, y)[x] = (uint8)(30 + (x * 3 + y * 5) % 150 + rng() % 40);
    if (info.chromaPlanes) {
        const int cw = -(-px.width >> info.chromaWidthShift), ch = -(-px.height >> info.chromaHeightShift);
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                ((uint8*)px.data2)[y * px.pitch2 + x] = (uint8)(60 + x * 2 + rng() % 30);
                ((uint8*)px.data3)[y * px.pitch3 + x] = (uint8)(200 - y * 2 - rng() % 30);
            }
    }
}

struct Case {
    const char* name;
    int format;
    Mode h, v;
    bool interp;
    bool linear;
    int srcW, srcH, dstW, dstH;
    KQRect<float> dstRect, srcRect;  // empty: the whole image
    float sharpX = 1.0f, sharpY = 1.0f;
};

// One plane of a case for the model.
struct PlaneRun {
    std::string name;
    int channels, compare;
    Bytes got;  // the whole destination plane, stride w * channels
    int w, h;
    uint8 fill;
};

TEST(PixmapResampler, WholeImagesMatchTheNumpyModel) {
    if (!QVTestHavePython())
        GTEST_SKIP() << QV_PYTHON3 << " is not available";
    QVTestTempDir dir("qvresampler");
    ASSERT_TRUE(dir.ok());
    std::mt19937 rng(132);
    const KQRect<float> whole;
    const Case cases[] = {
        {"cubic up", kKQPixmapFormat_Y8, Mode::kFilterCubic, Mode::kFilterCubic, false, false, 37, 23, 61, 40, whole, whole},
        {"linear down prefiltered", kKQPixmapFormat_Y8, Mode::kFilterLinear, Mode::kFilterLinear, false, false, 64, 48, 23, 17, whole, whole},
        {"linear down plain", kKQPixmapFormat_Y8, Mode::kFilterLinear, Mode::kFilterLinear, true, false, 64, 48, 23, 17, whole, whole},
        {"cubic down plain", kKQPixmapFormat_I8, Mode::kFilterCubic, Mode::kFilterCubic, true, false, 50, 41, 21, 30, whole, whole},
        {"cubic down prefiltered", kKQPixmapFormat_XRGB8888, Mode::kFilterCubic, Mode::kFilterCubic, false, false, 50, 41, 21, 30, whole, whole},
        {"lanczos3 down", kKQPixmapFormat_Y8, Mode::kFilterLanczos3, Mode::kFilterLanczos3, false, false, 50, 40, 19, 31, whole, whole},
        {"lanczos3 up", kKQPixmapFormat_XRGB8888, Mode::kFilterLanczos3, Mode::kFilterLanczos3, false, false, 20, 14, 45, 33, whole, whole},
        {"point", kKQPixmapFormat_XRGB8888, Mode::kFilterPoint, Mode::kFilterPoint, false, false, 20, 15, 47, 33, whole, whole},
        {"sharp-linear", kKQPixmapFormat_XRGB8888, Mode::kFilterSharpLinear, Mode::kFilterSharpLinear, false, false, 33, 24, 80, 57, whole, whole, 1.5f, 2.0f},
        {"mixed axes", kKQPixmapFormat_Y8, Mode::kFilterPoint, Mode::kFilterLanczos3, false, false, 30, 30, 50, 13, whole, whole},
        {"mirrored", kKQPixmapFormat_Y8, Mode::kFilterCubic, Mode::kFilterLinear, false, false, 25, 20, 40, 30,
         KQRect<float>(40, 30, 0, 0), KQRect<float>(0, 0, 25, 20)},
        {"clipped", kKQPixmapFormat_Y8, Mode::kFilterLinear, Mode::kFilterCubic, false, false, 130, 95, 100, 80,
         KQRect<float>(-10, -3.5f, 110.3f, 90), KQRect<float>(0, 0, 120, 90)},
        {"inner rectangles", kKQPixmapFormat_XRGB8888, Mode::kFilterCubic, Mode::kFilterCubic, false, false, 40, 30, 50, 40,
         KQRect<float>(5.3f, 4.6f, 41.2f, 33.9f), KQRect<float>(2.5f, 1.25f, 35, 28)},
        {"linear light", kKQPixmapFormat_XRGB8888, Mode::kFilterCubic, Mode::kFilterLinear, false, true, 31, 22, 17, 40, whole, whole},
        {"4:2:0", kKQPixmapFormat_YUV420, Mode::kFilterCubic, Mode::kFilterCubic, false, false, 64, 48, 37, 29, whole, whole},
        {"4:4:4", kKQPixmapFormat_YUV444_709, Mode::kFilterLinear, Mode::kFilterLinear, false, false, 20, 16, 33, 27, whole, whole},
    };

    std::ostringstream lines;
    std::vector<PlaneRun> runs;
    for (const Case& c : cases) {
        KQPixmapBuffer src, dst;
        src.init(c.srcW, c.srcH, c.format);
        FillImage(src, rng);
        dst.init(c.dstW, c.dstH, c.format);
        const uint8 fill = 0x3C;
        memset(dst.data, fill, dst.size());

        KQPixmapResampler r;
        r.SetFilters(c.h, c.v, c.interp);
        r.SetLinear(c.linear);
        r.SetSharpnessFactors(c.sharpX, c.sharpY);
        const bool full = c.dstRect == whole;
        const KQRect<float> dr = full ? KQRect<float>(0, 0, (float)c.dstW, (float)c.dstH) : c.dstRect;
        const KQRect<float> sr = full ? KQRect<float>(0, 0, (float)c.srcW, (float)c.srcH) : c.srcRect;
        ASSERT_TRUE(r.Init(dr, (uint32)c.dstW, (uint32)c.dstH, c.format, sr, (uint32)c.srcW, (uint32)c.srcH, c.format))
            << c.name;
        r.Process(dst, src);

        const KQPixmapFormatInfo& info = KQPixmapGetInfo(c.format);
        struct Plane {
            const void* srcData;
            ptrdiff_t srcPitch;
            const void* dstData;
            ptrdiff_t dstPitch;
            int shiftX, shiftY;
            float bias;
        };
        std::vector<Plane> planes{{src.data, src.pitch, dst.data, dst.pitch, 0, 0, 0.0f}};
        if (info.chromaPlanes) {
            const float bias = info.chromaWidthShift ? 0.25f : 0.0f;
            planes.push_back({src.data2, src.pitch2, dst.data2, dst.pitch2, info.chromaWidthShift, info.chromaHeightShift, bias});
            planes.push_back({src.data3, src.pitch3, dst.data3, dst.pitch3, info.chromaWidthShift, info.chromaHeightShift, bias});
        }
        for (const Plane& p : planes) {
            const int channels = c.format == kKQPixmapFormat_XRGB8888 ? 4 : 1;
            const int sw = -(-c.srcW >> p.shiftX), sh = -(-c.srcH >> p.shiftY);
            const int dw = -(-c.dstW >> p.shiftX), dh = -(-c.dstH >> p.shiftY);
            Bytes srcBytes, dstBytes;
            for (int y = 0; y < sh; ++y)
                srcBytes.insert(srcBytes.end(), (const uint8*)p.srcData + y * p.srcPitch,
                                (const uint8*)p.srcData + y * p.srcPitch + sw * channels);
            for (int y = 0; y < dh; ++y)
                dstBytes.insert(dstBytes.end(), (const uint8*)p.dstData + y * p.dstPitch,
                                (const uint8*)p.dstData + y * p.dstPitch + dw * channels);
            const std::string path = dir / ("src" + std::to_string(runs.size()) + ".bin");
            FILE* f = fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            fwrite(srcBytes.data(), 1, srcBytes.size(), f);
            fclose(f);
            lines << (int)c.h << ' ' << (int)c.v << ' ' << c.interp << " -0.6 " << c.sharpX << ' ' << c.sharpY << ' '
                  << c.linear << ' ' << channels << ' ' << sw << ' ' << sh << ' ' << c.dstW << ' ' << c.dstH << ' '
                  << dr.left << ' ' << dr.top << ' ' << dr.right << ' ' << dr.bottom << ' ' << sr.left << ' ' << sr.top
                  << ' ' << sr.right << ' ' << sr.bottom << ' ' << p.shiftX << ' ' << p.shiftY << ' ' << p.bias << ' '
                  << path << '\n';
            runs.push_back({std::string(c.name) + (runs.empty() || p.shiftX + p.shiftY == 0 ? "" : " chroma"), channels,
                            channels == 4 ? 3 : 1, dstBytes, dw, dh, fill});
        }
    }
    const std::string caseFile = dir / "cases.txt";
    FILE* f = fopen(caseFile.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(lines.str().c_str(), f);
    fclose(f);
    std::string out;
    ASSERT_EQ(QVTestRunPython("resampler_model.py", "'" + caseFile + "'", &out), 0) << out;

    std::istringstream model(out);
    for (const PlaneRun& run : runs) {
        SCOPED_TRACE(run.name);
        int x0, y0, x1, y1;
        ASSERT_TRUE(model >> x0 >> y0 >> x1 >> y1);
        double worst = 0;
        for (int y = 0; y < run.h; ++y)
            for (int x = 0; x < run.w; ++x)
                for (int c = 0; c < run.channels; ++c) {
                    const uint8 got = run.got[((size_t)y * run.w + x) * run.channels + c];
                    const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
                    if (!inside) {
                        ASSERT_EQ(got, run.fill) << "outside the rectangle at " << x << "," << y;
                        continue;
                    }
                    double want;
                    ASSERT_TRUE(model >> want);
                    if (c >= run.compare)
                        continue;
                    want = want < 0 ? 0 : want > 255 ? 255 : want;
                    worst = std::max(worst, std::fabs(got - want));
                }
        // Two passes, each rounded to bytes, with 14-bit coefficients at 256 phases.
        EXPECT_LE(worst, 1.5);
    }
}

TEST(PixmapResampler, IdentitySizesCopyExactly) {
    std::mt19937 rng(9);
    for (int format : {kKQPixmapFormat_Y8, kKQPixmapFormat_XRGB8888, kKQPixmapFormat_YUV420})
        for (Mode mode : {Mode::kFilterPoint, Mode::kFilterLinear, Mode::kFilterCubic, Mode::kFilterLanczos3,
                          Mode::kFilterSharpLinear}) {
            KQPixmapBuffer src, dst;
            src.init(23, 18, format);
            FillImage(src, rng);
            dst.init(23, 18, format);
            memset(dst.data, 0, dst.size());
            ASSERT_TRUE(KQPixmapResample(dst, src, mode));
            EXPECT_EQ(QVTestPlaneBytes(dst, dst.width, dst.height), QVTestPlaneBytes(src, src.width, src.height)) << format << " mode " << mode;
        }
}

TEST(PixmapResampler, RectangleMappingAndRefusals) {
    KQPixmapResampler r;
    ASSERT_TRUE(r.Init(200, 100, kKQPixmapFormat_XRGB8888, 100, 50, kKQPixmapFormat_XRGB8888));
    EXPECT_EQ(r.GetLumaRect(), KQRect<int>(0, 0, 200, 100));
    ASSERT_TRUE(r.Init(KQRect<float>(-10, 0, 110, 100), 100, 100, kKQPixmapFormat_Y8, KQRect<float>(0, 0, 120, 100), 120,
                       100, kKQPixmapFormat_Y8));
    EXPECT_EQ(r.GetLumaRect(), KQRect<int>(0, 0, 100, 100));
    ASSERT_TRUE(r.Init(KQRect<float>(0.4f, 0, 9.6f, 1), 10, 1, kKQPixmapFormat_Y8, KQRect<float>(0, 0, 10, 1), 10, 1,
                       kKQPixmapFormat_Y8));
    EXPECT_EQ(r.GetLumaRect(), KQRect<int>(0, 0, 10, 1));
    ASSERT_TRUE(r.Init(32, 32, kKQPixmapFormat_YUV420, 64, 64, kKQPixmapFormat_YUV420));
    EXPECT_EQ(r.GetChromaRect(), KQRect<int>(0, 0, 16, 16));

    for (int format : {kKQPixmapFormat_YUV422_709, kKQPixmapFormat_UYVY, kKQPixmapFormat_YUV420_FR,
                       kKQPixmapFormat_RGB565})
        EXPECT_FALSE(r.Init(8, 8, format, 4, 4, format)) << format;
    EXPECT_FALSE(r.Init(8, 8, kKQPixmapFormat_Y8, 4, 4, kKQPixmapFormat_I8));
    // Point filtering in linear light has no stage: refused, and nothing is left to run.
    r.SetFilters(Mode::kFilterPoint, Mode::kFilterPoint, false);
    r.SetLinear(true);
    EXPECT_FALSE(r.Init(8, 8, kKQPixmapFormat_XRGB8888, 4, 4, kKQPixmapFormat_XRGB8888));
    KQPixmapBuffer src, dst;
    src.init(4, 4, kKQPixmapFormat_XRGB8888);
    memset(src.data, 0x77, src.size());
    dst.init(8, 8, kKQPixmapFormat_XRGB8888);
    memset(dst.data, 0x11, dst.size());
    r.Process(dst, src);
    EXPECT_EQ(KQMemCheck8(dst.data, 0x11, dst.size()), nullptr);

    // Different formats in the one-shot form: false, nothing written.
    KQPixmapBuffer grey;
    grey.init(8, 8, kKQPixmapFormat_Y8);
    memset(grey.data, 0x22, grey.size());
    EXPECT_FALSE(KQPixmapResample(grey, src, Mode::kFilterLinear));
    EXPECT_EQ(KQMemCheck8(grey.data, 0x22, grey.size()), nullptr);
}

TEST(PixmapResampler, SettersTakeEffectAtTheNextInit) {
    std::mt19937 rng(5);
    KQPixmapBuffer src, a, b;
    src.init(16, 16, kKQPixmapFormat_Y8);
    FillImage(src, rng);
    a.init(40, 40, kKQPixmapFormat_Y8);
    b.init(40, 40, kKQPixmapFormat_Y8);
    std::unique_ptr<IKQPixmapResampler> r(KQCreatePixmapResampler());
    r->SetFilters(Mode::kFilterPoint, Mode::kFilterPoint, false);
    ASSERT_TRUE(r->Init(40, 40, kKQPixmapFormat_Y8, 16, 16, kKQPixmapFormat_Y8));
    r->Process(a, src);
    r->SetFilters(Mode::kFilterCubic, Mode::kFilterCubic, false);
    r->Process(b, src);
    EXPECT_EQ(QVTestPlaneBytes(a, a.width, a.height), QVTestPlaneBytes(b, b.width, b.height));
    ASSERT_TRUE(r->Init(40, 40, kKQPixmapFormat_Y8, 16, 16, kKQPixmapFormat_Y8));
    r->Process(b, src);
    EXPECT_NE(QVTestPlaneBytes(a, a.width, a.height), QVTestPlaneBytes(b, b.width, b.height));
}

}  // namespace resampler_test
