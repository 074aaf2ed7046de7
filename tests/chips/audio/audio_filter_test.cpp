// The output path's DSP: the low-pass kernel and FIR, the level/difference filters and the
// polyphase resamplers, against numpy/scipy recomputations (audio_models.py) and the vector
// forms against the scalar ones.
#include "audiotestutil.h"

#include <chips/audio/audiofilter.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>

namespace audio_filter_test {

// The kernel recomputed with numpy: DC gain 1 and -6.0 dB at 15 kHz of the mixing rate, for
// the 8- and 16-tap designs.
TEST(AudioFilter, LowPassKernelMatchesTheDesign) {
    QVTestTempDir dir("audiokernel");
    const std::string path = dir / "kernels.txt";
    {
        // The inner scope makes the stream flush and close before the model opens the file;
        // without it the tail of the text could still sit in the buffer.
        std::ofstream f(path);
        // Nine significant digits carry a float through text without loss, so the model compares
        // the exact coefficients.
        f.precision(9);
        for (bool sixteen : {false, true}) {
            QVAudioFilter filter;
            // The cutoff is a fraction of the sampling rate: 0.23466833 x 63,920 samples a second
            // is 15,000 Hz.
            filter.SetLPF(0.23466833f, sixteen);
            f << 0.23466833f << " " << (sixteen ? 16 : 8);
            for (float k : filter.mKernel)
                f << " " << k;
            f << "\n";
        }
    }
    EXPECT_EQ(RunAudioModel("kernel " + path), "ok");
}

// The kernel holds one half of a symmetric filter: n coefficients span 2n - 1 inputs. The FIR
// functions overwrite their input, so the expected values are computed first from x, which stays
// untouched, and each form then runs on its own copy.
TEST(AudioFilter, VectorFIRMatchesScalarInPlace) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1, 1);
    for (bool sixteen : {false, true}) {
        QVAudioFilter filter;
        filter.SetLPF(0.2f, sixteen);
        // An output needs n - 1 samples on both sides of its centre, so the input is 2(n - 1)
        // longer than the output: 14 for 8 coefficients, 30 for 16.
        const size_t reach = sixteen ? 30 : 14;
        // The small counts lie around multiples of four, where a vector loop has to finish with a
        // remainder. A count of 0 compares nothing and checks just that the calls return.
        for (size_t count : {0, 1, 3, 4, 5, 17, 1067}) {
            std::vector<float> x(count + reach);
            for (float& v : x)
                v = dist(rng);
            // Straight from the definition, out of place.
            std::vector<float> want(count);
            const int n = sixteen ? 16 : 8;
            for (size_t i = 0; i < count; ++i) {
                // For n = 8 and i = 0 the centre is x[7], and the pairs run outwards from x[6] and
                // x[8] to x[0] and x[14].
                float acc = filter.mKernel[0] * x[i + n - 1];
                for (int j = 1; j < n; ++j)
                    acc += filter.mKernel[j] * (x[i + n - 1 - j] + x[i + n - 1 + j]);
                want[i] = acc;
            }
            std::vector<float> a = x, b = x;
            if (sixteen) {
                QVFilterComputeSymmetricFIR_16_32F(a.data(), count, filter.mKernel);
                QVFilterComputeSymmetricFIR_16_32F_Scalar(b.data(), count, filter.mKernel);
            } else {
                QVFilterComputeSymmetricFIR_8_32F(a.data(), count, filter.mKernel);
                QVFilterComputeSymmetricFIR_8_32F_Scalar(b.data(), count, filter.mKernel);
            }
            // The outputs sit at the front of the buffer, shifted n - 1 places from their centres.
            // What the calls leave beyond count is not compared. The float comparison allows 4
            // units in the last place, so the two forms may add in a different order.
            for (size_t i = 0; i < count; ++i) {
                ASSERT_FLOAT_EQ(a[i], want[i]) << count << " " << i;
                ASSERT_FLOAT_EQ(b[i], want[i]) << count << " " << i;
            }
        }
    }
}

// Differences and back: with no leak and unit scale the input returns; with the leak and a
// gain, a constant decays by the coefficient per sample; DC removal leaves a step's change.
TEST(AudioFilter, LevelDifferenceRoundTrip) {
    std::vector<float> x(500);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(0.05f * (float)i) + (i > 200 ? 0.5f : 0.0f);
    QVAudioFilter f;
    // Without this the integrator would leak and the sum of the differences would drift away from
    // the input.
    f.mHighPassCoeff = 0;
    std::vector<float> y = x;
    // The split at 200 tests the carry: the first difference of the second call needs x[199]. A
    // wrong one would stay in the running sum and shift all samples from 200 on.
    f.PreFilterDiff(y.data(), 200);
    f.PreFilterDiff(y.data() + 200, 300);  // the last sample carries across calls
    f.PreFilterEdges(y.data(), 500, 0);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(y[i], x[i], 1e-5) << i;

    QVAudioFilter g;
    g.SetActiveMode(true);
    g.SetScale(2.0f);
    std::vector<float> step(100, 0.0f);
    // The input here is a list of level changes, so a single 1 followed by zeros means a level
    // held at 1. The first output is the full 2.0; the decay begins with the second.
    step[0] = 1.0f;
    g.PreFilterEdges(step.data(), 100, 0);
    for (size_t i = 0; i < 100; ++i)
        ASSERT_NEAR(step[i], 2.0 * std::pow(1.0 - QVAudioFilter::kActiveHighPass, (double)i), 1e-5);
    // The DC offset of a block is taken off the integrator.
    QVAudioFilter h;
    // With no leak the integrator keeps the correction, so the last sample shows it whole: 0 -
    // (-0.25) = 0.25.
    h.mHighPassCoeff = 0;
    std::vector<float> zero(4, 0.0f);
    h.PreFilterEdges(zero.data(), 4, -0.25f);
    EXPECT_FLOAT_EQ(zero[3], 0.25f);

    std::vector<float> dc(2000, 1.0f);
    QVAudioFilter k;
    // PreFilter takes levels rather than changes, and the default leak is left on. The first
    // sample passes in full; by the last about 0.28 remains, which the limit of 0.35 clears.
    k.PreFilter(dc.data(), 2000, 0);
    EXPECT_FLOAT_EQ(dc[0], 1.0f);
    EXPECT_LT(dc[1999], 0.35f);  // (1 - 0.00063413)^1999
}

TEST(AudioFilter, NormalizeKernel) {
    float k[4] = {1, 2, 3, 4};
    // The sum is 10 and the target 2, so the factor is 0.2 and the kernel becomes 0.2, 0.4, 0.6,
    // 0.8.
    QVFilterNormalizeKernel(k, 4, 2.0f);
    EXPECT_FLOAT_EQ(k[0] + k[1] + k[2] + k[3], 2.0f);
    EXPECT_FLOAT_EQ(k[3], 0.8f);
    // A length of 0 must leave the kernel as it was, whatever the target.
    QVFilterNormalizeKernel(k, 0, 5.0f);
    EXPECT_FLOAT_EQ(k[0], 0.2f);
}

// ---------------------------------------------------------------------------------------------
// Resamplers

TEST(AudioResampler, KernelTablesAreSymmetricAndScaled) {
    // There are 33 rows for 32 steps, because row 32 is row 0 moved on by one tap. Reversing time
    // turns phase p into 32 - p and tap j into 7 - j.
    for (int p = 0; p <= 32; ++p) {
        for (int j = 0; j < 8; ++j) {
            EXPECT_EQ(g_QVAudioResamplingKernel1[p][j], g_QVAudioResamplingKernel1[32 - p][7 - j]);
            EXPECT_FLOAT_EQ(g_QVAudioResamplingKernel2[p][j], g_QVAudioResamplingKernel1[p][j] * 32767.0f);
        }
    }
    EXPECT_EQ(g_QVAudioResamplingKernel1[0][3], 1.0f);
    EXPECT_EQ(g_QVAudioResamplingKernel1[32][4], 1.0f);
}

// Constants: 1.0 gives 32,765 to 32,767 by phase; 1.5 saturates to 32,767 and -1.5 to
// -32,768; a position with fraction 0 and no interpolation copies src[base + 3].
TEST(AudioResampler, ConstantsSaturateAndPlainPositionsCopy) {
    std::vector<float> ones(64, 1.0f), big(64, 1.5f), neg(64, -1.5f);
    std::vector<sint16> out(64);
    const uint64 step = 0x0A3D70A3;  // 0.04 of a sample: every phase
    QVFilterResampleMono16(out.data(), ones.data(), 32, 0, (sint64)step, true);
    for (sint16 v : std::vector<sint16>(out.begin(), out.begin() + 32)) {
        EXPECT_GE(v, 32765);
        EXPECT_LE(v, 32767);
    }
    QVFilterResampleMono16(out.data(), big.data(), 32, 0, (sint64)step, true);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(out[i], 32767);
    QVFilterResampleMono16(out.data(), neg.data(), 32, 0, (sint64)step, true);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(out[i], -32768);

    std::vector<float> ramp(64);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float)i / 100.0f;
    // Positions are 32.32 fixed point, so this step is exactly one sample. The returned position
    // is that of the next output, where a following block would go on.
    const uint64 end = QVFilterResampleMono16(out.data(), ramp.data(), 10, 0, (sint64)1 << 32, false);
    EXPECT_EQ(end, (uint64)10 << 32);
    // Results are rounded, not truncated: for i = 1, 0.04 x 32,767 = 1,310.68 gives 1,311.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(out[i], (sint16)std::lrint((float)(i + 3) / 100.0f * 32767.0f));
}

// Every member, vector and scalar, against a double-precision copy of the table in python:
// within 1 LSB.
TEST(AudioResampler, MembersMatchADoublePrecisionModel) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(-0.7f, 0.7f);
    std::vector<float> src(3000), add(400);
    for (float& v : src)
        v = dist(rng);
    for (float& v : add)
        v = dist(rng) * 0.3f;
    // The right side adds twice what the left does, so swapped or shared add buffers show up. The
    // file carries add alone.
    std::vector<float> add2(add.size());
    for (size_t i = 0; i < add.size(); ++i)
        add2[i] = 2 * add[i];

    QVTestTempDir dir("audioresample");
    const std::string path = dir / "runs.txt";
    std::ofstream f(path);
    f.precision(9);
    for (float v : src)
        f << v << " ";
    f << "\n";
    for (float v : add)
        f << v << " ";
    f << "\n";

    // One line per run: name, position, step, interpolation flag, then the samples, interleaved
    // for stereo. Runs go out at once because the buffers are reused by the next call.
    auto write = [&](const char* name, uint64 pos, uint64 step, bool interp, const std::vector<sint16>& out) {
        f << name << " " << pos << " " << step << " " << (interp ? 1 : 0);
        for (sint16 v : out)
            f << " " << v;
        f << "\n";
    };

    const uint32 n = 300;
    // The steps are about 1/12, about 1/3, exactly 1 and 1.75 samples. The third start has
    // fraction 31/32, which a whole step keeps for the entire run; the fourth lies just below
    // 1/32. The furthest read stays near sample 530 of 3,000.
    for (const auto& [pos, step] : {std::pair<uint64, uint64>{0, 0x15555555}, {0x123456789ull, 0x5555555A},
                                    {(uint64)5 << 32 | 0xF8000000, 0x100000000ull}, {0x7FFFFFF, 0x1C0000000ull}}) {
        for (bool interp : {true, false}) {
            std::vector<sint16> mono(n), stereo(2 * n), scalar(2 * n);
            uint64 end = QVFilterResampleMono16(mono.data(), src.data(), n, pos, (sint64)step, interp);
            EXPECT_EQ(end, pos + n * step);
            write("mono", pos, step, interp, mono);

            QVFilterResampleMonoToStereo16(stereo.data(), src.data(), n, pos, (sint64)step, interp);
            write("m2s", pos, step, interp, stereo);
            QVFilterResampleStereo16(stereo.data(), src.data(), src.data(), n, pos, (sint64)step, interp);
            write("stereo", pos, step, interp, stereo);
            QVFilterResampleMonoToStereoAdd16(stereo.data(), src.data(), add.data(), add2.data(), n, pos,
                                              (sint64)step, interp);
            write("add", pos, step, interp, stereo);
            // The same source feeds both sides, so this must equal the mono-to-stereo result and
            // can share the name "add".
            QVFilterResampleStereoAdd16(stereo.data(), src.data(), src.data(), add.data(), add2.data(), n, pos,
                                        (sint64)step, interp);
            write("add", pos, step, interp, stereo);

            QVFilterResampleStereo16_Scalar(scalar.data(), src.data(), src.data(), add.data(), add2.data(), n, pos,
                                            (sint64)step, interp);
            write("add", pos, step, interp, scalar);
            // The template's flags are interpolation, stereo output and add buffers. It is used
            // here with interpolation on, so it is compared in those passes alone; without the
            // third flag the add pointers are null.
            if (interp) {
                QVFilterResampleMono16_Scalar<true, false, false>(mono.data(), src.data(), nullptr, nullptr, n, pos,
                                                                  (sint64)step);
                write("mono", pos, step, interp, mono);
                QVFilterResampleMono16_Scalar<true, true, false>(scalar.data(), src.data(), nullptr, nullptr, n, pos,
                                                                 (sint64)step);
                write("m2s", pos, step, interp, scalar);
                QVFilterResampleMono16_Scalar<true, true, true>(scalar.data(), src.data(), add.data(), add2.data(),
                                                                n, pos, (sint64)step);
                write("add", pos, step, interp, scalar);
            }
        }
    }
    // This stream is still in scope, so it has to be closed by hand before the model reads the
    // runs.
    f.close();
    EXPECT_EQ(RunAudioModel("resample " + path), "ok");
}

}  // namespace audio_filter_test
