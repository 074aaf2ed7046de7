/*
 * Pins down the resampling filters, the coefficient tables built from them, the splitting of a
 * span into edge regions, and the allocator for working memory. Coefficients are fixed point with
 * 16384 standing for 1.0, and source positions are 16.16 fixed point. Phase tables hold 256
 * sub-pixel offsets of one filter width each, while per-position records put the source index in
 * front of the taps. Expected values are literals or are recomputed from the filter's own float
 * output, so a change in rounding shows up.
 */
#include <pixmap/resamplefilter.h>
#include <pixmap/resamplestage.h>
#include <pixmap/steppedallocator.h>

#include <base/exception.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

namespace resamplefilter_test {

std::vector<sint32> IntTable(const IKQResamplerFilter& f) {
    std::vector<sint32> t(256 * (size_t)f.GetFilterWidth());
    KQResamplerGenerateTable(t.data(), f);
    return t;
}

// Phase p stands for an offset of p / 256 pixel, so 64 is a quarter and 128 a half.
std::vector<sint32> Phase(const std::vector<sint32>& t, int w, int p) {
    return std::vector<sint32>(t.begin() + p * w, t.begin() + (p + 1) * w);
}

using Taps = std::vector<sint32>;

TEST(ResamplerFilters, WidthsFollowTheScale) {
    struct Case {
        double scale;
        int linear, cubic, lanczos;
    };
    // The widths are twice the filter's radius divided by the scale, rounded up. At 0.3 the radii
    // 1, 2 and 3 become 3.33, 6.67 and 10, giving 8, 14 and 20 taps.
    for (const Case& c : {Case{1.0, 2, 4, 6}, Case{0.5, 4, 8, 12}, Case{0.3, 8, 14, 20}}) {
        EXPECT_EQ(KQResamplerLinearFilter(c.scale).GetFilterWidth(), c.linear) << c.scale;
        EXPECT_EQ(KQResamplerCubicFilter(c.scale, -0.6).GetFilterWidth(), c.cubic) << c.scale;
        EXPECT_EQ(KQResamplerLanczos3Filter(c.scale).GetFilterWidth(), c.lanczos) << c.scale;
    }
    for (double s : {0.1, 1.0, 4.0})
        EXPECT_EQ(KQResamplerSharpLinearFilter(s).GetFilterWidth(), 2);
}

TEST(ResamplerFilters, IntegerTableGoldens) {
    const auto linear = IntTable(KQResamplerLinearFilter(1.0));
    EXPECT_EQ(Phase(linear, 2, 0), (Taps{16384, 0}));
    EXPECT_EQ(Phase(linear, 2, 64), (Taps{12288, 4096}));
    EXPECT_EQ(Phase(linear, 2, 128), (Taps{8192, 8192}));
    EXPECT_EQ(Phase(linear, 2, 192), (Taps{4096, 12288}));
    // At half scale the taps sit at half distances and weigh 0.5, 1, 0.5 and 0. Dividing by their
    // sum of 2 gives 4096, 8192, 4096 and 0.
    EXPECT_EQ(Phase(IntTable(KQResamplerLinearFilter(0.5)), 4, 0), (Taps{4096, 8192, 4096, 0}));

    const auto cubic = IntTable(KQResamplerCubicFilter(1.0, -0.6));
    EXPECT_EQ(Phase(cubic, 4, 0), (Taps{0, 16384, 0, 0}));
    EXPECT_EQ(Phase(cubic, 4, 64), (Taps{-1382, 14285, 3942, -461}));
    // Halfway between pixels the inner taps weigh 0.575 and the outer ones -0.075, that is 9420.8
    // and -1228.8 before rounding.
    EXPECT_EQ(Phase(cubic, 4, 128), (Taps{-1229, 9421, 9421, -1229}));
    EXPECT_EQ(Phase(IntTable(KQResamplerCubicFilter(0.5, -0.6)), 8, 0), (Taps{-614, 0, 4710, 8192, 4710, 0, -614, 0}));

    const auto lanczos = IntTable(KQResamplerLanczos3Filter(1.0));
    EXPECT_EQ(Phase(lanczos, 6, 0), (Taps{0, 0, 16384, 0, 0, 0}));
    EXPECT_EQ(Phase(lanczos, 6, 128), (Taps{401, -2226, 10017, 10017, -2226, 401}));
    // Rounding leaves this phase one short, and nothing corrects it.
    const Taps p64 = Phase(lanczos, 6, 64);
    EXPECT_EQ(p64, (Taps{493, -2184, 14627, 4440, -1114, 121}));
    EXPECT_EQ(std::accumulate(p64.begin(), p64.end(), 0), 16383);
}

TEST(ResamplerFilters, SharpLinearKeepsTheNearerPixelLonger) {
    const auto plain = IntTable(KQResamplerSharpLinearFilter(1.0));
    EXPECT_EQ(plain, IntTable(KQResamplerLinearFilter(1.0)));
    const auto sharp = IntTable(KQResamplerSharpLinearFilter(2.0));
    EXPECT_EQ(Phase(sharp, 2, 0), (Taps{16384, 0}));
    EXPECT_EQ(Phase(sharp, 2, 64), (Taps{16384, 0}));    // 0.5 + 2 * 0.25 = 1
    EXPECT_EQ(Phase(sharp, 2, 96), (Taps{12288, 4096}));  // 0.5 + 2 * 0.125
    EXPECT_EQ(Phase(sharp, 2, 128), (Taps{8192, 8192}));
    // At 224 / 256 the formula gives 0.5 - 2 * 0.375 = -0.25, which is clamped to 0, so the second
    // pixel takes all the weight.
    EXPECT_EQ(Phase(sharp, 2, 224), (Taps{0, 16384}));
}

TEST(ResamplerFilters, FloatTablesSumToOneAndSincIsOneAtZero) {
    const KQResamplerLanczos3Filter lanczos(0.7);
    const int w = lanczos.GetFilterWidth();
    std::vector<float> bank(256 * (size_t)w), table(256 * (size_t)w);
    lanczos.GenerateFilterBank(bank.data());
    KQResamplerGenerateTableF(table.data(), lanczos);
    for (int p = 0; p < 256; ++p) {
        float sum = 0.0f;
        for (int k = 0; k < w; ++k)
            sum += bank[(size_t)(p * w + k)];
        const float r = 1.0f / sum;
        double total = 0;
        for (int k = 0; k < w; ++k) {
            // Exact equality holds only if the table is built the same way: a float sum in tap
            // order, one reciprocal, then a multiplication. Dividing each tap by the sum could
            // round differently.
            EXPECT_EQ(table[(size_t)(p * w + k)], bank[(size_t)(p * w + k)] * r);
            total += table[(size_t)(p * w + k)];
        }
        EXPECT_NEAR(total, 1.0, 1e-6);
    }
    EXPECT_EQ(KQResamplerLanczos3Filter(1.0).EvaluateFilter(0.0), 1.0);
    // Close to zero sin(x) / x must not lose its value to a tiny divisor, so 1e-12 has to give
    // exactly 1 as well.
    EXPECT_EQ(KQResamplerLanczos3Filter(1.0).EvaluateFilter(1e-12), 1.0);
    EXPECT_EQ(KQResamplerLanczos3Filter(1.0).EvaluateFilter(3.0), 0.0);
    EXPECT_NEAR(KQResamplerCubicFilter(1.0, -0.6).EvaluateFilter(1.5), -0.6 * (3.375 - 5 * 2.25 + 8 * 1.5 - 4), 1e-12);
}

TEST(ResamplerFilters, OvershootOnlyWhereATapLeavesUnity) {
    for (double scale : {1.0, 0.5, 0.3}) {
        const auto linear = IntTable(KQResamplerLinearFilter(scale));
        EXPECT_TRUE(KQResamplerFilterHasNoOvershoot(linear.data(), linear.size()));
        const auto cubic = IntTable(KQResamplerCubicFilter(scale, -0.6));
        EXPECT_FALSE(KQResamplerFilterHasNoOvershoot(cubic.data(), cubic.size()));
        const auto lanczos = IntTable(KQResamplerLanczos3Filter(scale));
        EXPECT_FALSE(KQResamplerFilterHasNoOvershoot(lanczos.data(), lanczos.size()));
    }
    // A single tap just above 1.0 counts as overshoot. With a count of 1 only the leading zero is
    // examined, so the result flips.
    const sint32 over[] = {0, 16385};
    EXPECT_FALSE(KQResamplerFilterHasNoOvershoot(over, 2));
    EXPECT_TRUE(KQResamplerFilterHasNoOvershoot(over, 1));
}

// Equal taps, an optional zero first: each rounds up, so the rounded sum overshoots.
class FlatFilter final : public IKQResamplerFilter {
public:
    FlatFilter(int width, bool zeroFirst) : mWidth(width), mZeroFirst(zeroFirst) {}
    sint32 GetFilterWidth() const override { return mWidth; }
    double EvaluateFilter(double) const override { return 1.0; }
    // The offset is ignored, so the rounding error is the same at each position and the
    // corrections can be worked out by hand.
    void GenerateFilter(float* dst, double) const override {
        for (int k = 0; k < mWidth; ++k)
            dst[k] = (mZeroFirst && k == 0) ? 0.0f : 1.0f;
    }

private:
    int mWidth;
    bool mZeroFirst;
};

TEST(ResamplerFilters, PerPositionRecordsSumExactly) {
    // Six equal taps round to 2731 each (16386): the first two non-zero taps give one back.
    sint32 rec[2][8];
    KQResamplerGenerateTable2(&rec[0][0], FlatFilter(7, true), 1, 5 << 16, 0);
    EXPECT_EQ(Taps(rec[0], rec[0] + 8), (Taps{5, 0, 2730, 2730, 2731, 2731, 2731, 2731}));
    // 16384 / 3 is 5461.33, which rounds down to a total of 16383, so one unit is added. The start
    // lies just above -3 and is floored to -3. The second record begins at entry 4, after one
    // index and three taps, one pixel further on.
    KQResamplerGenerateTable2(&rec[0][0], FlatFilter(3, false), 2, -3 * 65536 + 100, 65536);
    EXPECT_EQ(Taps(rec[0], rec[0] + 4), (Taps{-3, 5462, 5461, 5461}));  // 16383 + 1 on the first
    EXPECT_EQ(rec[0][4], -2);

    const KQResamplerCubicFilter cubic(0.7, -0.6);
    const int w = cubic.GetFilterWidth();
    // The start is about -1.88 pixels, so indices must round down to -2 with a fraction of 0.116
    // and not towards zero. The step is 65536 / 0.7, matching the filter's scale.
    const sint32 count = 300, u0 = -123457, dudx = 93623;
    std::vector<sint32> recs((size_t)count * (size_t)(w + 1));
    KQResamplerGenerateTable2(recs.data(), cubic, count, u0, dudx);
    std::vector<float> kernel((size_t)w);
    for (sint32 i = 0; i < count; ++i) {
        const sint32* r = &recs[(size_t)i * (size_t)(w + 1)];
        const sint32 u = u0 + i * dudx;
        EXPECT_EQ(r[0], u >> 16);
        EXPECT_EQ(std::accumulate(r + 1, r + 1 + w, 0), 16384) << i;
        cubic.GenerateFilter(kernel.data(), (u & 0xFFFF) / 65536.0);
        float sum = 0;
        for (float v : kernel)
            sum += v;
        for (int k = 0; k < w; ++k) {
            const sint32 rounded = (sint32)std::nearbyint(kernel[(size_t)k] * (16384.0f / sum));
            // A tap may be one off its rounded value, as that is how the total is brought to
            // 16384. Zero taps must stay zero and take no part in the correction.
            EXPECT_LE(std::abs(r[1 + k] - rounded), 1);
            if (!rounded) {
                EXPECT_EQ(r[1 + k], 0);
            }
        }
    }
    // A count of zero writes nothing, not even the index.
    sint32 untouched = 77;
    KQResamplerGenerateTable2(&untouched, cubic, 0, 0, 65536);
    EXPECT_EQ(untouched, 77);
}

TEST(ResamplerFilters, SwizzlePacksPairsIntoBothWords) {
    // 4660 and 22136 are 0x1234 and 0x5678, packed as 0x56781234 with the first tap in the low
    // half. The -2 shows that a negative low tap must be masked to 16 bits, or its sign would
    // overwrite the upper half.
    sint32 t[4] = {4660, 22136, -2, 3};
    KQResamplerSwizzleTable(t, 2);
    EXPECT_EQ((uint32)t[0], 22136u << 16 | 4660u);
    EXPECT_EQ(t[1], t[0]);
    EXPECT_EQ((uint32)t[2], 3u << 16 | 0xFFFEu);
    EXPECT_EQ(t[3], t[2]);
}

TEST(ResamplerAxis, RegionsOfASpan) {
    KQResamplerAxis a;
    a.Init(65536);
    // From -1.5 in steps of 1, the first taps land on -2, -1, 0 and so on. Two windows of 4 hang
    // over the left edge, the next 97 fit in pixels 0 to 99, and the last one, on 97 to 100, hangs
    // over the right.
    a.Compute(100, -98304, 100, 4);
    EXPECT_EQ((Taps{a.leadCopyCount, a.leadClipCount, a.activeCount, a.trailClipCount, a.trailCopyCount, a.dualClipCount}),
              (Taps{0, 2, 97, 1, 0, 0}));
    EXPECT_EQ(a.u, -98304);
    EXPECT_EQ(a.count, 100);

    a.Init(32768);
    // Six taps never fit in two pixels, so no position is active. The seven positions before the
    // first tap reaches pixel 1 count as clipped on both sides, and the last three only repeat
    // that pixel.
    a.Compute(10, -163840, 2, 6);
    EXPECT_EQ((Taps{a.leadCopyCount, a.leadClipCount, a.activeCount, a.trailClipCount, a.trailCopyCount, a.dualClipCount}),
              (Taps{0, 0, 0, 0, 3, 7}));

    // Enlarging from far beyond the edges: copies on both sides, u moved past the leading copy.
    a.Init(65536 / 4);
    a.Compute(400, -40 * 65536, 20, 4);
    EXPECT_EQ(a.leadCopyCount + a.leadClipCount + a.activeCount + a.trailClipCount + a.trailCopyCount, 400);
    EXPECT_GT(a.leadCopyCount, 0);
    EXPECT_GT(a.trailCopyCount, 0);
    // Leading copies end where the last tap passes pixel 0, at position -2. That is 152 steps of a
    // quarter pixel from -40, so u ends up at -2 * 65536.
    EXPECT_EQ(a.u, -40 * 65536 + a.leadCopyCount * (65536 / 4));
    // Every pixel's region agrees with where its taps land.
    for (sint32 i = 0; i < 400; ++i) {
        const sint64 x = -40LL * 65536 + (sint64)i * (65536 / 4);
        const sint64 first = x >> 16, last = first + 3;
        const int region = i < a.leadCopyCount                                    ? 0
                           : i < a.leadCopyCount + a.leadClipCount                ? 1
                           : i < a.leadCopyCount + a.leadClipCount + a.activeCount ? 2
                           : i < 400 - a.trailCopyCount                           ? 3
                                                                                  : 4;
        // A window counts as a copy as soon as its taps lie on or beyond the edge pixel, so the
        // bounds are last <= 0 and first >= 19 for 20 pixels.
        const int want = last <= 0 ? 0 : first < 0 ? 1 : last <= 19 ? 2 : first < 19 ? 3 : 4;
        EXPECT_EQ(region, want) << i;
    }

    // A zero step puts the whole span in one region.
    struct Still {
        sint32 x;
        int region;  // 0 lead copy, 1 lead clip, 2 active, 3 trail clip, 4 trail copy, 5 dual
    };
    // Region borders cannot be found by dividing by the step when it is zero. Against 10 pixels
    // and 4 taps the starts cover -10 to -7, -1 to 2, 1 to 4, 8 to 11 and 10 to 13.
    for (const Still& s : {Still{-10 * 65536, 0}, Still{-65536, 1}, Still{65536, 2}, Still{8 * 65536, 3},
                           Still{10 * 65536, 4}}) {
        a.Init(0);
        a.Compute(17, s.x, 10, 4);
        const sint32 regions[6] = {a.leadCopyCount, a.leadClipCount, a.activeCount, a.trailClipCount, a.trailCopyCount,
                                   a.dualClipCount};
        for (int r = 0; r < 6; ++r)
            EXPECT_EQ(regions[r], r == s.region ? 17 : 0) << s.x << " region " << r;
        EXPECT_EQ(a.u, s.x);
    }
    a.Init(0);
    a.Compute(5, -65536, 2, 6);
    EXPECT_EQ(a.dualClipCount, 5);
}

// A filter too wide for any memory: the tables refuse it with the library's exception.
class HugeFilter final : public IKQResamplerFilter {
public:
    // With 256 phases of 4-byte values this asks for about 2 TB.
    sint32 GetFilterWidth() const override { return 0x7FFFFFFE; }
    double EvaluateFilter(double) const override { return 1.0; }
    void GenerateFilter(float* dst, double) const override { dst[0] = 1.0f; }
};

TEST(ResamplerFilters, AllocationFailuresThrow) {
    sint32 dst[4] = {1, 2, 3, 4};
    EXPECT_THROW(KQResamplerGenerateTable(dst, HugeFilter()), KQAllocationFailedException);
    // The exception must come before the output is touched.
    EXPECT_EQ(dst[0], 1);
    const HugeFilter huge;
    EXPECT_THROW(KQResamplerRowStageSeparableTable8 stage(huge), KQAllocationFailedException);
    EXPECT_THROW(KQResamplerColStageSeparableTable32F stage(huge), KQAllocationFailedException);
}

TEST(SteppedAllocator, BlocksGrowByHalf) {
    KQSteppedAllocator a(100);
    uint8* p = (uint8*)a.allocate(40);
    EXPECT_EQ((uintptr_t)p % 16, 0u);
    // Requests are rounded up to multiples of 16, so 40 takes 48. The next block size is already
    // 150, half as much again as the 100 in use.
    EXPECT_EQ(a.GetRemaining(), 52u);  // 48 taken from 100
    EXPECT_EQ(a.GetNextBlockSize(), 150u);
    uint8* q = (uint8*)a.allocate(48);
    EXPECT_EQ(q, p + 48);
    EXPECT_EQ(a.GetRemaining(), 4u);
    // Only 4 bytes are left, so a new block of 150 is opened and 134 remain after this request.
    uint8* r = (uint8*)a.allocate(16);
    EXPECT_EQ(a.GetRemaining(), 134u);
    EXPECT_EQ(a.GetNextBlockSize(), 225u);
    // Writing both blocks to their usable extent shows that the older one is still valid after the
    // allocator has moved on.
    memset(p, 1, 96);
    memset(r, 2, 150);
    // A request larger than the next block gets a block of its own size.
    a.allocate(1000);
    EXPECT_EQ(a.GetRemaining(), 0u);
    a.clear();
    EXPECT_EQ(a.GetNextBlockSize(), 100u);
    EXPECT_EQ(a.GetRemaining(), 0u);
    a.allocate(1);
    EXPECT_EQ(a.GetRemaining(), 84u);
    EXPECT_THROW(a.allocate(SIZE_MAX / 2), KQAllocationFailedException);
    // Rounding this size up to a multiple of 16 would wrap round to 0 and look like a tiny
    // request, so it has to be refused.
    EXPECT_THROW(a.allocate(SIZE_MAX - 3), KQAllocationFailedException);
}

}  // namespace resamplefilter_test
