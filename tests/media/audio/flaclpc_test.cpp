// The vector LPC kernels against a sequential model of the decoder's arithmetic (32-bit wrapping
// sums for the narrow kernels, exact 64-bit sums for the medium one): every order 2 to 16,
// shifts 0 to 15, coefficient sets at the edges of each kernel's domain, valid subframes whose
// samples stay within their width, and damaged ones whose samples leave it.
#include <media/audio/audioreaderflac.h>

#include <base/cpufeatures.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace flaclpc_test {

using Kernel = void (*)(sint32*, uint32, const sint32*, int, int);

// samples[order + i] += prediction >> shift, one sample after another.
void Model(std::vector<sint32>& s, uint32 count, const std::vector<sint32>& c, int shift, bool wide) {
    const uint32 order = (uint32)c.size();
    for (uint32 i = 0; i < count; ++i) {
        sint32 prediction;
        if (wide) {
            sint64 sum = 0;
            for (uint32 j = 0; j < order; ++j)
                sum += (sint64)c[j] * s[i + j];
            prediction = (sint32)(sum >> shift);
        } else {
            uint32 sum = 0;
            for (uint32 j = 0; j < order; ++j)
                sum += (uint32)c[j] * (uint32)s[i + j];
            prediction = (sint32)sum >> shift;
        }
        s[i + order] = (sint32)((uint32)s[i + order] + (uint32)prediction);
    }
}

// Coefficients of `precision` bits whose magnitudes sum to at most `budget`.
std::vector<sint32> Coefficients(std::mt19937& rng, uint32 order, int precision, uint64 budget) {
    std::vector<sint32> c(order);
    const sint32 limit = (1 << (precision - 1)) - 1;
    uint64 left = budget;
    for (sint32& v : c) {
        const sint32 most = (sint32)std::min<uint64>((uint64)limit, left);
        v = most ? (sint32)(rng() % (uint32)(2 * most + 1)) - most : 0;
        left -= (uint64)(v < 0 ? -v : v);
    }
    return c;
}

struct Case {
    const char* name;
    Kernel kernel;
    bool wide;
    int width;      // sample width the kernel serves
    uint64 budget;  // bound on the coefficients' magnitude sum
    bool needsSSSE3;
};

TEST(FLACLPCKernels, EqualTheSequentialArithmetic) {
    const Case cases[] = {
        {"narrow SSE2 16-bit", QVFLACReconstructLPC_Narrow_SSE2, false, 16, (1u << 16) - 1, false},
        {"narrow SSE2 8-bit", QVFLACReconstructLPC_Narrow_SSE2, false, 8, (1u << 24) - 1, false},
        {"narrow SSSE3 16-bit", QVFLACReconstructLPC_Narrow_SSSE3, false, 16, (1u << 16) - 1, true},
        {"narrow SSSE3 12-bit", QVFLACReconstructLPC_Narrow_SSSE3, false, 12, (1u << 20) - 1, true},
        {"medium SSSE3 24-bit", QVFLACReconstructLPC_Medium_SSSE3, true, 24, 1u << 19, true},
        {"medium SSSE3 20-bit", QVFLACReconstructLPC_Medium_SSSE3, true, 20, 1u << 19, true},
    };
    const bool haveSSSE3 = (CPUCheckForExtensions() & kKQCPUExtSSSE3) != 0;
    std::mt19937 rng(1234);
    for (const Case& k : cases) {
        if (k.needsSSSE3 && !haveSSSE3) {
            ADD_FAILURE() << k.name << ": this processor lacks SSSE3";
            continue;
        }
        const sint32 half = 1 << (k.width - 1);
        for (uint32 order = 2; order <= 16; ++order)
            for (int shift = 0; shift <= 15; shift += 3)
                for (int variant = 0; variant < 4; ++variant) {
                    SCOPED_TRACE(testing::Message() << k.name << " order " << order << " shift " << shift << " variant "
                                                    << variant);
                    // Variant 0: the full budget in few coefficients; 1: 15-bit precision; 2, 3:
                    // random precisions.
                    const int precision = variant == 1 ? 15 : 2 + (int)(rng() % 14);
                    std::vector<sint32> c = Coefficients(rng, order, precision, k.budget);
                    if (variant == 0) {
                        c.assign(order, 0);
                        c[order - 1] = (sint32)std::min<uint64>(k.budget, 16383);
                        c[0] = -(sint32)std::min<uint64>(k.budget - (uint64)c[order - 1], 16384);
                    }
                    const uint32 count = 200;
                    // Valid: pick the samples within the width, derive the residuals.
                    std::vector<sint32> want(order + count);
                    for (sint32& v : want)
                        v = (sint32)(rng() % (uint32)(2 * half)) - half;
                    if (variant == 0)
                        for (uint32 i = 0; i < order + count; i += 7)
                            want[i] = (i & 8) ? -half : half - 1;
                    std::vector<sint32> residual = want;
                    for (uint32 i = 0; i < count; ++i) {
                        std::vector<sint32> window(want.begin() + i, want.begin() + i + order);
                        window.push_back(0);
                        Model(window, 1, c, shift, k.wide);
                        residual[order + i] = (sint32)((uint32)want[order + i] - (uint32)window[order]);
                    }
                    std::vector<sint32> got = residual;
                    k.kernel(got.data(), count, c.data(), shift, (int)order);
                    ASSERT_EQ(got, want) << "valid subframe";

                    // Damaged: random residuals drive the samples out of the width; the kernel
                    // still equals the arithmetic it stands for.
                    std::vector<sint32> damaged(order + count);
                    for (uint32 i = 0; i < order + count; ++i)
                        damaged[i] = i < order ? (sint32)(rng() % (uint32)(2 * half)) - half : (sint32)rng();
                    std::vector<sint32> model = damaged;
                    Model(model, count, c, shift, k.wide);
                    k.kernel(damaged.data(), count, c.data(), shift, (int)order);
                    ASSERT_EQ(damaged, model) << "damaged subframe";
                }
    }
}

TEST(FLACLPCKernels, OrdersOutsideTwoToSixteenChangeNothing) {
    std::vector<sint32> s(40, 5);
    const std::vector<sint32> c(32, 1);
    for (Kernel k : {QVFLACReconstructLPC_Narrow_SSE2, QVFLACReconstructLPC_Narrow_SSSE3,
                     QVFLACReconstructLPC_Medium_SSSE3})
        for (int order : {0, 1, 17, 32}) {
            k(s.data(), 8, c.data(), 0, order);
            EXPECT_EQ(s, std::vector<sint32>(40, 5)) << order;
        }
}

}  // namespace flaclpc_test
