// The filter-kernel algebra: placement and offsets of every operation, the cubic taps, and
// resampling against a directly evaluated cubic interpolation.
#include <chips/video/filterkernel.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace filterkernel_test {

std::vector<float> Taps(const QVFilterKernel& k) {
    return std::vector<float>(k.mCoefficients.begin(), k.mCoefficients.end());
}

void ExpectKernel(const QVFilterKernel& k, sint32 offset, const std::vector<float>& taps) {
    EXPECT_EQ(k.mOffset, offset);
    ASSERT_EQ(Taps(k).size(), taps.size());
    for (size_t i = 0; i < taps.size(); ++i)
        EXPECT_FLOAT_EQ(k.mCoefficients[i], taps[i]) << "tap " << i;
}
TEST(FilterKernelTest, ConvolutionReversalAndScaling) {
    const QVFilterKernel a(-1, {1, 2, 3});
    const QVFilterKernel b(4, {1, -1, 2});
    ExpectKernel(a * QVFilterKernel(0, {1}), -1, {1, 2, 3});
    ExpectKernel(a * b, 3, {1, 1, 3, 1, 6});
    QVFilterKernel c = a;
    c *= b;
    ExpectKernel(c, 3, {1, 1, 3, 1, 6});
    ExpectKernel(a * 2.0f, -1, {2, 4, 6});

    // Mirrored about position 0: taps at -1..2 go to -2..1.
    const QVFilterKernel d(-1, {1, 2, 3, 4});
    ExpectKernel(~d, -2, {4, 3, 2, 1});
    ExpectKernel(~~d, -1, {1, 2, 3, 4});
}

TEST(FilterKernelTest, CubicTaps) {
    QVFilterKernel k;
    for (float A : {-0.5f, -0.75f, -1.0f}) {
        QVFilterKernelSetBicubic(k, 0.0f, A);
        ExpectKernel(k, -1, {0, 1, 0, 0});
    }
    // Halfway with A = -0.75: (-3/32, 19/32, 19/32, -3/32).
    QVFilterKernelSetBicubic(k, 0.5f, -0.75f);
    ExpectKernel(k, -1, {-0.09375f, 0.59375f, 0.59375f, -0.09375f});
    // The weights always sum to one; with A = -0.5 they also reproduce a straight line.
    for (float t = 0.0f; t < 1.0f; t += 0.125f) {
        float w[4];
        QVFilterKernelEvalCubic4(w, t, -0.75f);
        EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0f, 1e-6f);
        QVFilterKernelEvalCubic4(w, t, -0.5f);
        EXPECT_NEAR(-w[0] + w[2] + 2.0f * w[3], t, 1e-6f);
    }
}

TEST(FilterKernelTest, SumsTrimAndModulation) {
    const QVFilterKernel a(0, {1, 2});
    const QVFilterKernel b(5, {3, 4});
    ExpectKernel(a + b, 0, {1, 2, 0, 0, 0, 3, 4});
    ExpectKernel(a - b, 0, {1, 2, 0, 0, 0, -3, -4});
    ExpectKernel(b - a, 0, {-1, -2, 0, 0, 0, 3, 4});
    QVFilterKernel c = a;
    c += b;
    c -= QVFilterKernel(1, {2});
    ExpectKernel(c, 0, {1, 0, 0, 0, 0, 3, 4});

    ExpectKernel(QVFilterKernel(4, {0.00005f, 0.5f, 0.00009f}).trim(), 5, {0.5f});
    EXPECT_EQ(QVFilterKernel(2, {0.00001f, -0.00002f}).trim().Size(), 0);

    // The carrier tiles the line from its own offset, also left of it.
    const QVFilterKernel line(-3, {1, 1, 1, 1, 1, 1});
    ExpectKernel(line ^ QVFilterKernel(1, {10, 20, 30}), -3, {30, 10, 20, 30, 10, 20});
}

TEST(FilterKernelTest, EvaluateAndAccumulate) {
    const QVFilterKernel k(-1, {1, 2, 3});
    const float src[5] = {10, 20, 30, 40, 50};
    EXPECT_FLOAT_EQ(QVFilterKernelEvaluate(k, src + 2), 20 + 60 + 120);

    float dst[5] = {};
    QVFilterKernelAccumulate(k, dst + 2);
    QVFilterKernelAccumulate(k, dst + 2, 2.0f);
    QVFilterKernelAccumulateSub(k, dst + 1);
    const float expected[5] = {-1, 3 - 2, 6 - 3, 9, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(dst[i], expected[i]) << i;

    // Placed at 1 + offset -3 = -2, and at 3: only 0..limit-1 are touched.
    float w[6] = {};
    const QVFilterKernel wide(-3, {1, 2, 3, 4, 5});
    QVFilterKernelAccumulateWindow(wide, w, 1, 4, 1.0f);
    QVFilterKernelAccumulateWindow(wide, w, 6, 4, 10.0f);
    const float expectedWindow[6] = {3, 4, 5, 10, 0, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(w[i], expectedWindow[i]) << i;
}

TEST(FilterKernelTest, Decimation) {
    const QVFilterKernel k(-3, {1, 2, 3, 4, 5, 6, 7});  // positions -3..3
    ExpectKernel(QVFilterKernelSamplePoint(k, 0, 2), -1, {2, 4, 6});
    ExpectKernel(QVFilterKernelSamplePoint(k, 1, 2), -2, {1, 3, 5, 7});
    ExpectKernel(QVFilterKernelSamplePoint(k, 2, 4), -1, {2, 6});
    // No position of the kernel is on the grid: one zero coefficient.
    ExpectKernel(QVFilterKernelSamplePoint(QVFilterKernel(1, {5, 6}), 0, 4), 1, {0});
}

TEST(FilterKernelTest, CubicResamplingMatchesDirectInterpolation) {
    const QVFilterKernel k(-4, {0.5f, -1, 2, 3, -0.25f, 1, 4, -2, 0.75f});
    struct Case {
        float start, step;
    };
    for (const Case c : {Case{0.0f, 2.5f}, Case{0.0f, 0.625f}, Case{-0.5f, 0.625f}, Case{0.25f, 1.0f}}) {
        const QVFilterKernel r = QVFilterKernelSampleBicubic(k, c.start, c.step, -0.75f);
        EXPECT_EQ(r.mOffset, (sint32)std::ceil((float)(k.mOffset - 3 - c.start) / c.step));
        float x = (float)r.mOffset * c.step + c.start;
        for (sint32 m = 0; m < r.Size(); ++m, x += c.step) {
            // The cubic with A = -0.75 through four neighbours; the taps apply from floor(x)
            // on, so each coefficient interpolates the kernel at x + 1.
            const float base = std::floor(x);
            const float t = x - base;
            const float A = -0.75f;
            auto weight = [&](float d) {
                d = std::fabs(d);
                if (d < 1.0f)
                    return (A + 2) * d * d * d - (A + 3) * d * d + 1;
                if (d < 2.0f)
                    return A * d * d * d - 5 * A * d * d + 8 * A * d - 4 * A;
                return 0.0f;
            };
            float expected = 0.0f;
            for (int j = -1; j <= 2; ++j)
                expected += weight(t - (float)j) * k.At((sint32)base + 1 + j);
            EXPECT_NEAR(r.mCoefficients[(size_t)m], expected, 1e-5f) << "start " << c.start << " m " << m;
        }
        // The last sample lies below the end of the kernel, the next one would not.
        EXPECT_LT(x - c.step, (float)(k.mOffset + k.Size()));
        EXPECT_GE(x, (float)(k.mOffset + k.Size()));
    }
}

}  // namespace filterkernel_test
