// Resampling nodes and the fixed-ratio span utilities: the documented goldens, and the general
// row and column nodes against a brute-force filter that runs the same integer stage over a row
// padded with its edge pixels (tap indices clamped), over random widths, offsets and steps.
#include "pixmap/pipelinetest.h"

#include <pixmap/genconv.h>
#include <pixmap/resamplenode.h>
#include <pixmap/spanutils.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace resamplenode_test {

using Bytes = std::vector<uint8>;
using nsKQPixmap::FilterMode;

TEST(PixmapSpanUtils, HorizontalGoldens) {
    namespace su = nsKQPixmapSpanUtils;
    using Fn = void (*)(uint8*, const uint8*, int);
    struct Case {
        const char* name;
        Fn fn;
        Bytes src;
        int w;
        Bytes want;
    };
    const Case cases[] = {
        {"expand2x_coaligned 4", su::horiz_expand2x_coaligned, {10, 20, 30}, 4, {10, 15, 20, 20}},
        {"expand2x_coaligned 5", su::horiz_expand2x_coaligned, {10, 20, 30}, 5, {10, 15, 20, 25, 30}},
        {"expand2x_coaligned 6", su::horiz_expand2x_coaligned, {10, 20, 30}, 6, {10, 15, 20, 25, 30, 30}},
        {"expand2x_centered", su::horiz_expand2x_centered, {10, 20, 30}, 5, {10, 13, 18, 23, 28}},
        {"expand4x_coaligned", su::horiz_expand4x_coaligned, {10, 20}, 8, {10, 13, 15, 18, 20, 20, 20, 20}},
        {"compress2x_coaligned 3", su::horiz_compress2x_coaligned, {10, 20, 30}, 3, {13, 28}},
        {"compress2x_coaligned 4", su::horiz_compress2x_coaligned, {10, 20, 30, 40}, 4, {13, 30}},
        {"compress2x_coaligned 1", su::horiz_compress2x_coaligned, {77}, 1, {77}},
        {"compress2x_centered", su::horiz_compress2x_centered, {10, 20, 30, 40, 50}, 5, {16, 35, 49}},
        {"compress4x_coaligned", su::horiz_compress4x_coaligned, {10, 20, 30, 40, 50}, 5, {14, 46}},
        {"realign_to_centered", su::horiz_realign_to_centered, {10, 20, 30}, 3, {13, 23, 30}},
        {"realign_to_coaligned", su::horiz_realign_to_coaligned, {10, 20, 30}, 3, {10, 18, 28}},
    };
    for (const Case& c : cases) {
        Bytes out(c.want.size() + 4, 0xEE);
        c.fn(out.data(), c.src.data(), c.w);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + (ptrdiff_t)c.want.size()), c.want) << c.name;
        EXPECT_EQ(out[c.want.size()], 0xEE) << c.name << " writes past its outputs";
    }
}

TEST(PixmapSpanUtils, VerticalGoldens) {
    namespace su = nsKQPixmapSpanUtils;
    const uint8 r0 = 0, r255 = 255, r16 = 16, r1 = 1;
    const uint8* pair[2] = {&r0, &r255};
    uint8 d = 0;
    su::vert_expand2x_centered(&d, pair, 1, 0);
    EXPECT_EQ(d, 64);
    su::vert_expand2x_centered(&d, pair, 1, 128);
    EXPECT_EQ(d, 191);
    const uint8 want4[] = {32, 96, 159, 223};
    for (int p = 0; p < 4; ++p) {
        su::vert_expand4x_centered(&d, pair, 1, (uint8)(p * 64));
        EXPECT_EQ(d, want4[p]) << p;
    }
    const uint8* four[4] = {&r0, &r255, &r16, &r1};
    su::vert_compress2x_centered(&d, four, 1, 0);
    EXPECT_EQ(d, 102);
    su::vert_compress2x_centered_fast(&d, four, 1, 0);
    EXPECT_EQ(d, 128);
}

// The general rules of the compressions over random rows of every width, the fast inner
// loop included: every output equals the kernel over clamped indices.
Bytes RandomBytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (uint8& v : b)
        v = (uint8)rng();
    return b;
}

TEST(PixmapSpanUtils, CompressionsMatchTheirKernelsAtEveryWidth) {
    namespace su = nsKQPixmapSpanUtils;
    std::mt19937 rng(7);
    struct Kernel {
        void (*fn)(uint8*, const uint8*, int);
        int ratio, left;
        std::vector<int> weights;
        int shift;
    };
    const Kernel kernels[] = {{su::horiz_compress2x_coaligned, 2, 1, {1, 2, 1}, 2},
                              {su::horiz_compress2x_centered, 2, 1, {1, 3, 3, 1}, 3},
                              {su::horiz_compress4x_coaligned, 4, 2, {1, 4, 6, 4, 1}, 4},
                              {su::horiz_compress4x_centered, 4, 2, {1, 7, 21, 35, 35, 21, 7, 1}, 7}};
    // Widths past the vector paths' 16- and 18-byte blocks, with every tail length, at every
    // extension level.
    QVTestExtensionScope scope;
    for (long level : QVTestExtensionLevels()) {
        CPUEnableExtensions(level);
        for (const Kernel& k : kernels)
            for (int w = 1; w <= 80; ++w) {
                Bytes s((size_t)w);
                for (uint8& v : s)
                    v = (uint8)rng();
                const int n = (w + k.ratio - 1) / k.ratio;
                Bytes out((size_t)n);
                k.fn(out.data(), s.data(), w);
                for (int i = 0; i < n; ++i) {
                    int sum = 1 << (k.shift - 1);
                    for (size_t t = 0; t < k.weights.size(); ++t) {
                        const int at = std::clamp(k.ratio * i - k.left + (int)t, 0, w - 1);
                        sum += k.weights[t] * s[(size_t)at];
                    }
                    ASSERT_EQ(out[(size_t)i], sum >> k.shift)
                        << "ratio " << k.ratio << " w " << w << " i " << i << " extensions 0x" << std::hex << level;
                }
            }
        // The vertical (1 3 3 1) / 8 over four rows.
        for (int w = 1; w <= 80; ++w) {
            Bytes rows[4];
            for (Bytes& r : rows)
                r = RandomBytes(rng, (size_t)w);
            const uint8* p[4] = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data()};
            Bytes out((size_t)w);
            su::vert_compress2x_centered(out.data(), p, w, 0);
            for (int i = 0; i < w; ++i) {
                const size_t x = (size_t)i;
                ASSERT_EQ(out[x], (rows[0][x] + 3 * (rows[1][x] + rows[2][x]) + rows[3][x] + 4) >> 3)
                    << "w " << w << " i " << i << " extensions 0x" << std::hex << level;
            }
        }
    }
}

// Runs a one-source node over a byte or XRGB8888 image and returns its rows.
struct NodeRun {
    QVTestPipeline pipe;
    KQPixmapGenSrc* src;
    NodeRun(const Bytes& image, uint32 w, uint32 h, uint32 bpp) {
        src = QVTestBindSource(pipe, image.data(), (ptrdiff_t)(w * bpp), w, h, bpp == 1 ? 4 : 0x3009, w * bpp);
    }
    Bytes Rows(IKQPixmapGen* node, uint32 bpp) {
        return QVTestRunNode(node, 0, (size_t)node->GetWidth(0) * bpp, node->GetHeight(0));
    }
};

// The stage a node of this mode uses, built independently of the node's factory table.
template<class Row8, class Row32, class Filter>
IKQResamplerSeparableRowStage* MakeRow(uint32 bpp, const Filter& f) {
    if (bpp == 1)
        return new Row8(f);
    return new Row32(f);
}

IKQResamplerSeparableRowStage* RowStageFor(FilterMode mode, double cutoff, uint32 bpp) {
    switch (mode) {
        case nsKQPixmap::kFilterLinear:
            return MakeRow<KQResamplerRowStageSeparableTable8, KQResamplerRowStageSeparableTable32>(
                bpp, KQResamplerLinearFilter(cutoff));
        case nsKQPixmap::kFilterCubic:
            return MakeRow<KQResamplerRowStageSeparableTable8, KQResamplerRowStageSeparableTable32>(
                bpp, KQResamplerCubicFilter(cutoff, -0.6));
        case nsKQPixmap::kFilterLanczos3:
            return MakeRow<KQResamplerRowStageSeparableTable8, KQResamplerRowStageSeparableTable32>(
                bpp, KQResamplerLanczos3Filter(cutoff));
        default:
            if (bpp == 1)
                return new KQResamplerRowStageSeparablePoint8;
            return new KQResamplerRowStageSeparablePoint32;
    }
}

IKQResamplerSeparableColStage* ColStageFor(FilterMode mode, double cutoff, uint32 bpp) {
    switch (mode) {
        case nsKQPixmap::kFilterLinear:
            if (bpp == 1)
                return new KQResamplerColStageSeparableTable8(KQResamplerLinearFilter(cutoff));
            return new KQResamplerColStageSeparableTable32(KQResamplerLinearFilter(cutoff));
        case nsKQPixmap::kFilterCubic:
            if (bpp == 1)
                return new KQResamplerColStageSeparableTable8(KQResamplerCubicFilter(cutoff, -0.6));
            return new KQResamplerColStageSeparableTable32(KQResamplerCubicFilter(cutoff, -0.6));
        case nsKQPixmap::kFilterLanczos3:
            if (bpp == 1)
                return new KQResamplerColStageSeparableTable8(KQResamplerLanczos3Filter(cutoff));
            return new KQResamplerColStageSeparableTable32(KQResamplerLanczos3Filter(cutoff));
        default: return nullptr;
    }
}

TEST(PixmapResampleNodes, RowAndColumnNodesEqualTheClampedBruteForceFilter) {
    std::mt19937 rng(55);
    std::uniform_real_distribution<float> stepDist(0.1f, 3.5f);
    const FilterMode modes[] = {nsKQPixmap::kFilterPoint, nsKQPixmap::kFilterLinear, nsKQPixmap::kFilterCubic,
                                nsKQPixmap::kFilterLanczos3};
    int checked = 0;
    for (int iter = 0; iter < 160; ++iter) {
        const FilterMode mode = modes[iter % 4];
        const uint32 bpp = (iter / 4) % 2 ? 4 : 1;
        const uint32 n = 1 + rng() % 23;  // source size along the axis
        const uint32 other = 1 + rng() % 5;
        const float step = stepDist(rng);
        const float offset = std::uniform_real_distribution<float>(-3.0f, (float)n + 3.0f)(rng);
        const uint32 outN = 1 + rng() % 30;
        const double cutoff = step > 1.0f ? 1.0 / (double)step : 1.0;
        SCOPED_TRACE(testing::Message() << "mode " << mode << " bpp " << bpp << " n " << n << " offset " << offset
                                        << " step " << step << " out " << outN);

        const sint32 step16 = (sint32)((double)step * 65536.0);
        const Bytes image = RandomBytes(rng, (size_t)n * other * bpp);

        {  // Rows: n wide, `other` rows.
            NodeRun run(image, n, other, bpp);
            auto* node = run.pipe.Add<KQPixmapGenResampleRow>();
            ASSERT_TRUE(node->Init(run.src, 0, outN, offset, step, mode, -0.6f, false));
            const Bytes got = run.Rows(node, bpp);
            kqautoptr<IKQResamplerSeparableRowStage> stage(RowStageFor(mode, cutoff, bpp));
            const sint32 kw = stage->GetWindowSize();
            ASSERT_EQ(kw, node->GetKernelWidth());
            const sint32 u0 = (sint32)((double)offset * 65536.0) - kw * 32768 + 32768;
            for (uint32 y = 0; y < other; ++y)
                for (uint32 i = 0; i < outN; ++i) {
                    const sint32 u = u0 + (sint32)i * step16;
                    // The taps, clamped, laid out from tap 0 on.
                    Bytes taps((size_t)kw * bpp + 16);
                    for (sint32 t = 0; t < kw; ++t) {
                        const sint32 at = std::clamp((u >> 16) + t, 0, (sint32)n - 1);
                        memcpy(&taps[(size_t)t * bpp], &image[((size_t)y * n + (size_t)at) * bpp], bpp);
                    }
                    uint8 want[4];
                    stage->Process(want, taps.data(), 1, (uint32)u & 0xFFFF, (uint32)step16);
                    // B, G, R (copied edge pixels keep their X byte, filtered ones get 0).
                    const size_t at = ((size_t)y * outN + i) * bpp, cmp = bpp == 4 ? 3 : 1;
                    ASSERT_EQ(Bytes(want, want + cmp), Bytes(&got[at], &got[at + cmp])) << "row " << y << " x " << i;
                    ++checked;
                }
        }
        {  // Columns: `other` wide, n rows.
            NodeRun run(image, other, n, bpp);
            auto* node = run.pipe.Add<KQPixmapGenResampleCol>();
            ASSERT_TRUE(node->Init(run.src, 0, outN, offset, step, mode, -0.6f, false));
            const Bytes got = run.Rows(node, bpp);
            kqautoptr<IKQResamplerSeparableColStage> stage(ColStageFor(mode, cutoff, bpp));
            const sint32 kw = stage ? stage->GetWindowSize() : 1;
            ASSERT_EQ(kw, node->GetKernelWidth());
            const sint32 u0 = (sint32)((double)offset * 65536.0) - kw * 32768 + 32768;
            const size_t rowBytes = (size_t)other * bpp;
            for (uint32 i = 0; i < outN; ++i) {
                const sint32 u = u0 + (sint32)i * step16;
                Bytes want(rowBytes);
                if (!stage) {
                    const sint32 at = std::clamp(u >> 16, 0, (sint32)n - 1);
                    memcpy(want.data(), &image[(size_t)at * rowBytes], rowBytes);
                } else {
                    std::vector<const void*> rows((size_t)kw);
                    for (sint32 t = 0; t < kw; ++t)
                        rows[(size_t)t] = &image[(size_t)std::clamp((u >> 16) + t, 0, (sint32)n - 1) * rowBytes];
                    stage->Process(want.data(), rows.data(), other, u);
                }
                for (size_t b = 0; b < rowBytes; ++b) {
                    if (bpp == 1 || b % 4 != 3) {
                        ASSERT_EQ(got[i * rowBytes + b], want[b]) << "row " << i << " byte " << b;
                    }
                }
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 1000);
}

TEST(PixmapResampleNodes, DocumentedRegionsAndResults) {
    {  // One pixel stretched to ten with a cubic: all ten in the dual clip region, copies.
        const Bytes image{93};
        NodeRun run(image, 1, 1, 1);
        auto* node = run.pipe.Add<KQPixmapGenResampleRow>();
        ASSERT_TRUE(node->Init(run.src, 0, 10, 0.05f, 0.1f, nsKQPixmap::kFilterCubic, -0.6f, false));
        EXPECT_EQ(node->GetAxis().dualClipCount, 10);
        EXPECT_EQ(run.Rows(node, 1), Bytes(10, 93));
    }
    {  // Cubic 1:1 on 8 pixels: lead clip 1, active 5, trail clip 2; the output is the source.
        const Bytes image{5, 200, 17, 99, 0, 255, 31, 64};
        NodeRun run(image, 8, 1, 1);
        auto* node = run.pipe.Add<KQPixmapGenResampleRow>();
        ASSERT_TRUE(node->Init(run.src, 0, 8, 0.5f, 1.0f, nsKQPixmap::kFilterCubic, -0.6f, false));
        EXPECT_EQ(node->GetAxis().leadClipCount, 1);
        EXPECT_EQ(node->GetAxis().activeCount, 5);
        EXPECT_EQ(node->GetAxis().trailClipCount, 2);
        EXPECT_EQ(run.Rows(node, 1), image);
    }
    {  // Exact 2x linear enlargement at offset 0: the phase-zero stage, same as the general one.
        const Bytes image{10, 20, 30};
        for (bool interpolationOnly : {false, true}) {
            NodeRun run(image, 3, 1, 1);
            auto* node = run.pipe.Add<KQPixmapGenResampleRow>();
            ASSERT_TRUE(node->Init(run.src, 0, 6, 0.0f, 0.5f, nsKQPixmap::kFilterLinear, 0, interpolationOnly));
            EXPECT_NE(dynamic_cast<const KQResamplerRowStageSeparableLinear8_phaseZeroStepHalf*>(node->GetStage()),
                      nullptr);
            EXPECT_EQ(run.Rows(node, 1), (Bytes{10, 10, 15, 20, 25, 30}));
        }
    }
    {  // Stage choice: interpolation-only rows only while not shrinking.
        const Bytes image(16, 1);
        NodeRun run(image, 16, 1, 1);
        auto* plain = run.pipe.Add<KQPixmapGenResampleRow>();
        ASSERT_TRUE(plain->Init(run.src, 0, 8, 1.0f, 2.0f, nsKQPixmap::kFilterLinear, 0, true));
        EXPECT_NE(dynamic_cast<const KQResamplerRowStageSeparableLinear8*>(plain->GetStage()), nullptr);
        auto* wide = run.pipe.Add<KQPixmapGenResampleRow>();
        ASSERT_TRUE(wide->Init(run.src, 0, 8, 1.0f, 2.0f, nsKQPixmap::kFilterLinear, 0, false));
        EXPECT_NE(dynamic_cast<const KQResamplerRowStageSeparableTable8*>(wide->GetStage()), nullptr);
        EXPECT_EQ(wide->GetKernelWidth(), 4);
        auto* col = run.pipe.Add<KQPixmapGenResampleCol>();
        ASSERT_TRUE(col->Init(run.src, 0, 3, 0.5f, 0.5f, nsKQPixmap::kFilterPoint, 0, false));
        EXPECT_EQ(col->GetStage(), nullptr);
        EXPECT_EQ(col->GetKernelWidth(), 1);
    }
}

// A point row pass has no stage for four-float pixels: Init fails rather than producing nothing.
TEST(PixmapResampleNodes, PointRowOnFloatPixelsFailsItsInit) {
    QVTestPipeline pipe;
    std::vector<float> image(4 * 4, 0.5f);
    KQPixmapGenSrc* src = QVTestBindSource(pipe, image.data(), 64, 4, 1, 14, 64);
    auto* node = pipe.Add<KQPixmapGenResampleRow>();
    EXPECT_FALSE(node->Init(src, 0, 8, 0.5f, 0.5f, nsKQPixmap::kFilterPoint, 0, false));
}

TEST(PixmapResampleNodes, FixedRatioNodes) {
    // Vertical 2x: row 0, then (3 r0 + r1 + 2) >> 2, then (r0 + 3 r1 + 2) >> 2.
    const Bytes image{0, 100, 200, 40};  // one column, four rows
    {
        NodeRun run(image, 1, 4, 1);
        auto* node = run.pipe.Add<KQPixmapGenResampleCol_d2_pnqrtr_lin_u8>();
        node->Init(run.src, 0);
        ASSERT_EQ(node->GetHeight(0), 8);
        const Bytes got = run.Rows(node, 1);
        EXPECT_EQ(got[0], 0);
        EXPECT_EQ(got[1], (3 * 0 + 100 + 2) >> 2);
        EXPECT_EQ(got[2], (0 + 3 * 100 + 2) >> 2);
        EXPECT_EQ(got[7], 40);
    }
    {  // Vertical halving: (r[2y-1] + 3 r[2y] + 3 r[2y+1] + r[2y+2] + 4) >> 3, rows clamped.
        NodeRun run(image, 1, 4, 1);
        auto* node = run.pipe.Add<KQPixmapGenResampleCol_x2_phalf_lin_u8>();
        node->Init(run.src, 0);
        ASSERT_EQ(node->GetHeight(0), 2);
        EXPECT_EQ(run.Rows(node, 1), (Bytes{(uint8)((0 + 0 + 300 + 200 + 4) >> 3), (uint8)((100 + 600 + 120 + 40 + 4) >> 3)}));
    }
    {  // Vertical 4x in eighths, and the 4:1 reduction.
        NodeRun run(image, 1, 4, 1);
        auto* up = run.pipe.Add<KQPixmapGenResampleCol_d4_pn38_lin_u8>();
        up->Init(run.src, 0);
        auto* down = run.pipe.Add<KQPixmapGenResampleCol_x4_p1half_lin_u8>();
        down->Init(run.src, 0);
        const Bytes u = run.Rows(up, 1);
        ASSERT_EQ(u.size(), 16u);
        EXPECT_EQ(u[2], (7 * 0 + 100 + 4) >> 3);
        EXPECT_EQ(u[5], (0 + 7 * 100 + 4) >> 3);
        ASSERT_EQ(down->GetHeight(0), 1);
        const int w[8] = {1, 7, 21, 35, 35, 21, 7, 1};
        const int rows[8] = {0, 0, 0, 100, 200, 40, 40, 40};
        int sum = 64;
        for (int i = 0; i < 8; ++i)
            sum += w[i] * rows[i];
        EXPECT_EQ(run.Rows(down, 1), Bytes{(uint8)(sum >> 7)});
    }
    {  // Horizontal: sizes and the span rules.
        const Bytes row{10, 20, 30};
        NodeRun run(row, 3, 1, 1);
        auto* d2 = run.pipe.Add<KQPixmapGenResampleRow_d2_p0_lin_u8>();
        d2->Init(run.src, 0);
        auto* x2 = run.pipe.Add<KQPixmapGenResampleRow_x2_p0_lin_u8>();
        x2->Init(run.src, 0);
        auto* x4 = run.pipe.Add<KQPixmapGenResampleRow_x4_p0_lin_u8>();
        x4->Init(run.src, 0);
        auto* d4 = run.pipe.Add<KQPixmapGenResampleRow_d4_p0_lin_u8>();
        d4->Init(run.src, 0);
        EXPECT_EQ(run.Rows(d2, 1), (Bytes{13, 28}));
        EXPECT_EQ(run.Rows(x2, 1), (Bytes{10, 15, 20, 25, 30, 30}));
        EXPECT_EQ(run.Rows(x4, 1), (Bytes{10, 13, 15, 18, 20, 23, 25, 28, 30, 30, 30, 30}));
        EXPECT_EQ(run.Rows(d4, 1), (Bytes{(uint8)((10 * 11 + 4 * 20 + 30 + 8) >> 4)}));
    }
}

// A window-based node asked for a row older than any it holds since its cache was last reset
// computes that row instead of handing out a stale ring entry.
TEST(PixmapResampleNodes, WindowCacheRecomputesRowsOlderThanItHolds) {
    QVTestCountingGen gen(4, 40);
    gen.AddWindowRequest(-2, 0);
    gen.Start();
    gen.GetRow(10, 0);  // far jump: only row 10 computed
    const uint8* row9 = (const uint8*)gen.GetRow(9, 0);
    EXPECT_EQ(row9[0], 9);
    EXPECT_EQ(row9[3], 12);
    const uint8* row10 = (const uint8*)gen.GetRow(10, 0);
    EXPECT_EQ(row10[0], 10);
}

}  // namespace resamplenode_test
