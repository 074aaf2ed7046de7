/*
 * Holds the Vorbis audio kernels to two standards: the SIMD and scalar forms must agree on the
 * same input, and results must match a rule worked out in the test itself, such as a bit-at-a-time
 * CRC or hand-computed cases. Kernels that work in place get separate copies of one input, and
 * comparing whole buffers with memcmp also catches stray writes. Random input comes from fixed
 * seeds, so a failure repeats. The CRC test also switches the process-wide CPU extension set,
 * through a scope object that puts it back.
 */
#include <media/audio/vorbiskernels.h>

#include <base/cpufeatures.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace vorbis_kernels_test {

// Bit-at-a-time Ogg CRC: polynomial 0x04C11DB7, top bit first, initial 0, no inversion.
uint32 BitwiseOggCRC(const uint8* p, size_t n) {
    uint32 crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= (uint32)p[i] << 24;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
    }
    return crc;
}

bool HaveClmulCRC() {
    // Both bits must be present, hence the comparison with need: a plain non-zero test would
    // accept a CPU that has just one of them.
    const long need = kKQCPUExtSSSE3 | kKQCPUExtCLMUL;
    return (CPUCheckForExtensions() & need) == need;
}

// Forces the enabled extension set for the scope.
class VorbisExtensionScope {
public:
    // The initializer reads the current set before the body changes it. The destructor then
    // restores it even when a failed ASSERT returns from the test early.
    explicit VorbisExtensionScope(long set) : mSaved(g_lCPUExtensionsEnabled) { CPUEnableExtensions(set); }
    ~VorbisExtensionScope() { CPUEnableExtensions(mSaved); }

private:
    long mSaved;
};

std::vector<float> RandomFloats(size_t n, uint32 seed, float range) {
    // The seed fixes the sequence, so two calls with the same arguments give equal vectors;
    // callers vary the seed to get unrelated data.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-range, range);
    std::vector<float> v(n);
    for (float& f : v)
        f = dist(rng);
    return v;
}
TEST(VorbisCRC, TableIsTheBytewiseCRC) {
    for (uint32 i = 0; i < 256; ++i) {
        const uint8 b = (uint8)i;
        ASSERT_EQ(QVVorbisCrcTable::sTable[i], BitwiseOggCRC(&b, 1)) << i;
    }
    // Worked by hand: byte 1 enters as 0x01000000, seven shifts bring it to 0x80000000, and the
    // eighth shifts that bit out and leaves just the polynomial.
    EXPECT_EQ(QVVorbisCrcTable::sTable[1], 0x04C11DB7u);
}

TEST(VorbisCRC, BothFormsAgreeForEveryLengthAndSplit) {
    std::mt19937 rng(66);
    std::vector<uint8> data(200);
    for (uint8& b : data)
        b = (uint8)rng();

    // Two empty pieces with null pointers are valid input and leave the initial value 0.
    EXPECT_EQ(QVVorbisComputeCRC(nullptr, 0, nullptr, 0), 0u);

    // Set 0 turns the extensions off, which gives the table form; the second set is whatever the
    // CPU reports.
    std::vector<long> sets{0};
    if (HaveClmulCRC())
        sets.push_back(CPUCheckForExtensions());
    else
        std::printf("carry-less multiply not available: only the table form runs\n");

    for (long set : sets) {
        VorbisExtensionScope scope(set);
        for (size_t len = 0; len <= 200; ++len) {
            const uint32 want = BitwiseOggCRC(data.data(), len);
            // The split runs from 0 to len inclusive, so either piece may be empty, and the second
            // piece starts at varying alignments. The sum must not depend on where the data is
            // cut.
            for (size_t split = 0; split <= len; ++split)
                ASSERT_EQ(QVVorbisComputeCRC(data.data(), split, data.data() + split, len - split), want)
                    << "set " << set << " length " << len << " split " << split;
        }
    }

    if (HaveClmulCRC()) {
        // Long runs through the four-lane loop, continued from a running value.
        std::vector<uint8> big(70000);
        for (uint8& b : big)
            b = (uint8)rng();
        // The lengths sit on and just beside 64-byte blocks as well as far above them, so both the
        // wide loop and its leftover bytes are covered. The non-zero start value shows that the
        // running CRC is folded in.
        for (size_t len : {64u, 65u, 127u, 1000u, 65025u, 70000u}) {
            const uint32 table = QVVorbisUpdateCRC_Scalar(0x12345678, big.data(), len);
            EXPECT_EQ(QVVorbisUpdateCRC_SSSE3_CLMUL(0x12345678, big.data(), len), table) << len;
        }
    }
}

TEST(VorbisKernels, FloorLineFormsAgreeWithTheStepRule) {
    // The worked case: (0, 10) to (8, 18) over n = 4 multiplies v[0..3] by entries 10..13.
    float v[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    // The line rises 8 over 8 steps, so y is 10 + x. Drawing stops at n = 4, ahead of x1 = 8, so
    // the other four values must stay 1.
    QVVorbisRenderFloorLine(0, 10, 8, 18, v, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(v[i], g_QVVorbisInverseDbTable[10 + i]);
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(v[i], 1.0f);

    std::mt19937 rng(5);
    const uint32 kSize = 40000;
    const std::vector<float> base = RandomFloats(kSize, 77, 1.0f);
    for (int trial = 0; trial < 600; ++trial) {
        const uint32 x0 = rng() % 1200;
        // Cycles through short lines (1 to 30), middling ones (1 to 2000) and long ones (16000 to
        // 16799). The largest x1 is 1199 + 16799 = 17998, well inside the 40000 floats.
        const uint32 length = trial % 3 == 0 ? 1 + rng() % 30 : trial % 3 == 1 ? 1 + rng() % 2000 : 16000 + rng() % 800;
        const uint32 x1 = x0 + length;
        const uint32 y0 = rng() % 256, y1 = rng() % 256;
        // Each fourth trial cuts the line off: n lies between x0, where nothing is drawn, and x1 +
        // 4, just past the end. Otherwise n is the whole buffer and x1 ends the line.
        const uint32 n = trial % 4 == 0 ? x0 + rng() % (length + 5) : kSize;
        std::vector<float> a = base, b = base;
        QVVorbisRenderFloorLine_SSE2(x0, y0, x1, y1, a.data(), n);
        QVVorbisRenderFloorLine_Scalar(x0, y0, x1, y1, b.data(), n);
        ASSERT_EQ(memcmp(a.data(), b.data(), kSize * sizeof(float)), 0)
            << x0 << "," << y0 << " to " << x1 << "," << y1 << " n " << n;
    }

    // The last value drawn is one step before (x1, y1): the rule is the standard's integer walk.
    std::vector<float> ones(64, 1.0f);
    QVVorbisRenderFloorLine_Scalar(0, 0, 48, 255, ones.data(), 64);
    int prev = 0;
    for (uint32 x = 0; x < 48; ++x) {
        // Since the input was 1, each output is a table entry itself, and a binary search in the
        // ascending table turns it back into y. For x = 47 that is 255 * 47 / 48 = 249, rounded
        // down.
        const int y = (int)(std::lower_bound(g_QVVorbisInverseDbTable, g_QVVorbisInverseDbTable + 256, ones[x]) -
                            g_QVVorbisInverseDbTable);
        EXPECT_EQ(y, (int)(255 * x / 48)) << x;
        EXPECT_GE(y, prev);
        prev = y;
    }
    EXPECT_EQ(ones[48], 1.0f);
}

TEST(VorbisKernels, DecouplingFollowsTheSquarePolarRule) {
    struct Case {
        float m, a, wantM, wantA;
    };
    // The signs of m and a choose the case. With m = 1, a = 0.25, m stays and a becomes 1 - 0.25 =
    // 0.75; with a = -0.25, a takes the old m and m becomes 0.75. A zero m of either sign goes
    // with the negative ones.
    const Case cases[] = {
        {0.0f, 0.5f, 0.0f, 0.5f},   {1.0f, 0.25f, 1.0f, 0.75f}, {-1.0f, -0.25f, -0.75f, -1.0f},
        {-0.0f, 0.5f, -0.0f, 0.5f}, {0.0f, -0.5f, 0.5f, 0.0f},  {-0.0f, -0.5f, 0.5f, -0.0f},
        {1.0f, -0.25f, 0.75f, 1.0f}, {-1.0f, 0.25f, -1.0f, -0.75f},
    };
    for (int form = 0; form < 2; ++form) {
        float m[8], a[8];
        for (int i = 0; i < 8; ++i) {
            m[i] = cases[i].m;
            a[i] = cases[i].a;
        }
        (form ? QVVorbisDecoupleChannels_SSE2 : QVVorbisDecoupleChannels_Scalar)(m, a, 8);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(m[i], cases[i].wantM) << "form " << form << " case " << i;
            EXPECT_EQ(a[i], cases[i].wantA) << "form " << form << " case " << i;
            // EXPECT_EQ takes 0.0 and -0.0 as equal, so the sign of m needs its own check.
            EXPECT_EQ(std::signbit(m[i]), std::signbit(cases[i].wantM)) << "form " << form << " case " << i;
        }
    }

    for (uint32 n : {16u, 1023u, 4096u}) {
        std::vector<float> m1 = RandomFloats(n, n, 2.0f), a1 = RandomFloats(n, n + 1, 2.0f);
        // Plants zeros of both signs, which random data would hardly contain: index 7 gets 0.0 and
        // index 14 gets -0.0.
        for (uint32 i = 0; i < n; i += 7)
            m1[i] = (i & 8) ? -0.0f : 0.0f;
        std::vector<float> m2 = m1, a2 = a1;
        QVVorbisDecoupleChannels_SSE2(m1.data(), a1.data(), n);
        QVVorbisDecoupleChannels_Scalar(m2.data(), a2.data(), n);
        EXPECT_EQ(memcmp(m1.data(), m2.data(), n * sizeof(float)), 0);
        EXPECT_EQ(memcmp(a1.data(), a2.data(), n * sizeof(float)), 0);
    }
}

TEST(VorbisKernels, OverlapAndDeinterleaveFormsAgree) {
    for (size_t c : {16u, 64u, 1024u}) {
        std::vector<float> cur1 = RandomFloats(2 * c, (uint32)c, 1.0f), prev1 = RandomFloats(c, (uint32)c + 1, 1.0f);
        const std::vector<float> w = RandomFloats(2 * c, (uint32)c + 2, 1.0f);
        std::vector<float> cur2 = cur1, prev2 = prev1;
        // Both kernels overwrite cur and prev, so the formulas below need the untouched input.
        const std::vector<float> cur0 = cur1, prev0 = prev1;
        QVVorbisOverlapAdd_SSE2(cur1.data(), prev1.data(), w.data(), c);
        QVVorbisOverlapAdd_Scalar(cur2.data(), prev2.data(), w.data(), c);
        EXPECT_EQ(memcmp(cur1.data(), cur2.data(), 2 * c * sizeof(float)), 0) << c;
        EXPECT_EQ(memcmp(prev1.data(), prev2.data(), c * sizeof(float)), 0) << c;
        // The definition, for one pair.
        const size_t j = c / 3, k = 2 * c - 1 - j;
        // The first half of the current block is kept as the next call's prev. For c = 16, j is 5
        // and its mirror k is 26, so cur[5] becomes prev[5] * w[26] - w[5] * cur[26].
        EXPECT_EQ(prev2[j], cur0[j]);
        EXPECT_FLOAT_EQ(cur2[j], prev0[j] * w[k] - w[j] * cur0[k]);
        EXPECT_FLOAT_EQ(cur2[k], cur0[k] * w[k] + prev0[j] * w[j]);
    }

    const size_t count = 512;
    const std::vector<float> src = RandomFloats(count * 2, 9, 1.0f);
    std::vector<float> a1(count), b1(count), a2(count), b2(count);
    float* d1[2] = {a1.data(), b1.data()};
    float* d2[2] = {a2.data(), b2.data()};
    QVVorbisDeinterleaveResidue2_SSE2(d1, src.data(), count);
    QVVorbisDeinterleaveResidue2_Scalar(d2, src.data(), count);
    EXPECT_EQ(a1, a2);
    EXPECT_EQ(b1, b2);
    for (size_t k = 0; k < count; ++k) {
        ASSERT_EQ(a1[k], src[2 * k]);
        ASSERT_EQ(b1[k], src[2 * k + 1]);
    }

    std::vector<float> one(count);
    float* d3[1] = {one.data()};
    // With one channel there is nothing to separate, so the first 512 floats must come through
    // unchanged.
    QVVorbisDeinterleaveResidue(d3, src.data(), count, 1);
    EXPECT_EQ(memcmp(one.data(), src.data(), count * sizeof(float)), 0);
}

TEST(VorbisKernels, ConversionRoundsTiesToEvenAndClamps) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 0.5 and -0.5 are ties (16,383.5): to even. NaN takes the lower bound.
    const float in[] = {1.0f, -1.0f, 2.5f, -1.5f, 1.5f, 0.5f, -0.5f, 0.0f, inf, -inf, nan, 0.25f, -0.99999f, 1e-9f, 0.75f};
    // The scale is 32767 on both sides, so -32768 is not produced. For 0.75 the product 24575.25
    // rounds down, and for 0.25 the product 8191.75 rounds up to 8192.
    const sint16 want[] = {32767, -32767, 32767, -32767, 32767, 16384, -16384, 0, 32767, -32767, -32767,
                           8192, -32767, 0, 24575};
    // Fifteen values are no multiple of four or eight, so a vector loop has leftovers to handle.
    const size_t n = sizeof in / sizeof in[0];

    using Mono = void (*)(sint16*, const float*, size_t);
    for (Mono f : {QVVorbisConvertF32ToS16_SSE2, QVVorbisConvertF32ToS16_Scalar, QVVorbisConvertF32ToS16}) {
        sint16 out[n];
        f(out, in, n);
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(out[i], want[i]) << i;
    }

    // The paired forms, against the mono scalar form on random values beyond the range.
    const size_t m = 1003;
    // A range of 1.3 puts part of the samples beyond full scale, so clamping is compared as well
    // as rounding.
    const std::vector<float> left = RandomFloats(m, 1, 1.3f), right = RandomFloats(m, 2, 1.3f);
    std::vector<sint16> l(m), r(m);
    QVVorbisConvertF32ToS16_Scalar(l.data(), left.data(), m);
    QVVorbisConvertF32ToS16_Scalar(r.data(), right.data(), m);
    using Pair = void (*)(sint16*, const float*, const float*, size_t);
    for (Pair f : {QVVorbisConvertF32ToS16x2_SSE2, QVVorbisConvertF32ToS16x2_Scalar, QVVorbisConvertF32ToS16x2}) {
        std::vector<sint16> out(2 * m);
        f(out.data(), left.data(), right.data(), m);
        for (size_t i = 0; i < m; ++i) {
            ASSERT_EQ(out[2 * i], l[i]);
            ASSERT_EQ(out[2 * i + 1], r[i]);
        }
    }
    // These forms write each mono sample twice, so both stereo slots are checked against the same
    // l[i].
    for (Mono f : {QVVorbisConvertF32ToS16Rep2_SSE2, QVVorbisConvertF32ToS16Rep2_Scalar, QVVorbisConvertF32ToS16Rep2}) {
        std::vector<sint16> out(2 * m);
        f(out.data(), left.data(), m);
        for (size_t i = 0; i < m; ++i) {
            ASSERT_EQ(out[2 * i], l[i]);
            ASSERT_EQ(out[2 * i + 1], l[i]);
        }
    }
}

}  // namespace vorbis_kernels_test
